# Builds and runs the host skeleton that README.md shows, against an installed tree
# (cmake -P script).
#
# Run by ctest (tests/install/CMakeLists.txt passes the variables below). Steps:
#   1. the main.cpp of README.md: the ```cpp block right after the line
#      "<!-- host skeleton: main.cpp -->", taken as it stands;
#   2. this build installed into WORK_DIR/prefix with its stand-ins (--component
#      standins), as the README's Installing block does;
#   3. the skeleton compiled with the flags of `pkg-config --cflags --libs orvelControl`;
#   4. the skeleton run, under VALGRIND when given (any error or definitely or indirectly
#      lost block fails), and its output checked for the reply, the push and the switch.
#
# Variables: README, BUILD_DIR, WORK_DIR, LIBDIR, CXX, EXTRA_FLAGS (compile and link flags,
# e.g. a sanitizer, whose own leak check then applies), PKG_CONFIG, VALGRIND (optional).

cmake_minimum_required(VERSION 3.25)

foreach(var README BUILD_DIR WORK_DIR LIBDIR CXX)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "readmeHost: ${var} is not set")
  endif()
endforeach()
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "readmeHost: pkg-config not found (scripts/deps.sh installs it)")
endif()

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readmeHost: ${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
  set(step_error "${err}" PARENT_SCOPE)
endfunction()

# ---- 1. the snippet ----
file(READ ${README} readme)
set(marker "<!-- host skeleton: main.cpp -->\n```cpp\n")
string(FIND "${readme}" "${marker}" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "readmeHost: README.md has no \"<!-- host skeleton: main.cpp -->\" "
                      "followed by a ```cpp block")
endif()
string(LENGTH "${marker}" marker_length)
math(EXPR begin "${begin} + ${marker_length}")
string(SUBSTRING "${readme}" ${begin} -1 rest)
string(FIND "${rest}" "\n```" end)
if(end EQUAL -1)
  message(FATAL_ERROR "readmeHost: the host skeleton's block in README.md does not end")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" 0 ${end} snippet)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/main.cpp "${snippet}")

# ---- 2. the installed tree ----
set(prefix ${WORK_DIR}/prefix)
set(ENV{DESTDIR} "")
set(ENV{LD_LIBRARY_PATH} "")
run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run_step("install of the stand-ins"
         ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component standins)

# ---- 3. the build ----
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run_step("pkg-config" ${PKG_CONFIG} --cflags --libs orvelControl)
string(STRIP "${step_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run_step("build of the README's host"
         ${CXX} -std=c++17 -Wall -Wextra -Werror ${extra} ${WORK_DIR}/main.cpp ${pc_flags}
         -rdynamic -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/myHost)

# ---- 4. the run ----
set(launcher "")
if(VALGRIND AND "${EXTRA_FLAGS}" STREQUAL "")
  set(launcher ${VALGRIND} --quiet --error-exitcode=99 --leak-check=full
      --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect)
endif()
run_step("the README's host" ${launcher} ${WORK_DIR}/myHost)
foreach(expected
        "reply T_MSG_MACHINE_INFO_RSP under t-1: {\"cmd_idx\":\"1\",\"iresult\":1,\"sresult\":\"success\",\"version\":\"1.0.0\",\"update_version\":\"\",\"machine_name\":\"my-machine\","
        "\"os_version\":\"My OS 1\",\"ip_list\":[\"192.0.2.7\"],"
        "online conf: 2 switches"
        "https: on"
        "mode: fast")
  string(FIND "${step_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "readmeHost: the README's host printed no \"${expected}\":\n"
                        "${step_output}\n${step_error}")
  endif()
endforeach()
# The module's one informational line goes to the default log on standard error.
if(NOT step_error MATCHES "\\[4\\] [^\n]*https usr conf:1")
  message(FATAL_ERROR "readmeHost: no log line \"https usr conf:1\" on standard error:\n"
                      "${step_error}")
endif()
if(launcher)
  message(STATUS "readmeHost: built, ran and left no leak under valgrind")
else()
  message(STATUS "readmeHost: built and ran")
endif()
