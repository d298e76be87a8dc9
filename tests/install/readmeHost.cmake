# Builds and runs the host skeleton that README.md shows, against an installed tree
# (cmake -P script).
#
# Run by ctest (tests/install/CMakeLists.txt passes the variables below). Steps:
#   1. the main.cpp of README.md: the ```cpp block right after the line
#      "<!-- host skeleton: main.cpp -->", taken as it stands;
#   2. this build installed into WORK_DIR/prefix with its stand-ins (--component
#      standins), as the Installing commands do;
#   3. the skeleton compiled with the flags of `pkg-config --cflags --libs orvelControl`;
#   4. the skeleton run, under VALGRIND when given (any error or definitely or indirectly
#      lost block fails), and its output checked line by line: the reply, the first push
#      with the listener's notification, the second push without it (the listener was
#      withdrawn), and the switch.
#
# Variables: README, BUILD_DIR, WORK_DIR, LIBDIR, CXX, EXTRA_FLAGS (compile and link flags,
# e.g. a sanitizer, whose own leak check then applies), PKG_CONFIG, VALGRIND (optional).

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME readmeHost)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(README BUILD_DIR WORK_DIR LIBDIR CXX)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "readmeHost: pkg-config not found (scripts/deps.sh installs it)")
endif()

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
pkg_config_flags(${prefix} ${LIBDIR} pc_flags)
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
# Every line, in order: a listener heard after its withdrawal, or a push applied twice,
# shows as a line too many or out of place.
string(REGEX REPLACE "\n$" "" printed "${step_output}")
string(REPLACE "\n" ";" printed "${printed}")
set(expected_lines
    "^reply T_MSG_MACHINE_INFO_RSP under t-1: \\{\"cmd_idx\":\"1\",\"iresult\":1,\"sresult\":\"success\",\"version\":\"1\\.0\\.0\",\"update_version\":\"\",\"machine_name\":\"my-machine\",.*\"os_version\":\"My OS 1\",\"ip_list\":\\[\"192\\.0\\.2\\.7\"\\],.*\\}$"
    "^online conf: 2 switches$"
    "^https: on$"
    "^listener: mode is fast$"
    "^online conf: 2 switches$"
    "^mode: slow$")
list(LENGTH printed printed_count)
list(LENGTH expected_lines expected_count)
if(NOT printed_count EQUAL expected_count)
  message(FATAL_ERROR "readmeHost: the README's host printed ${printed_count} lines, "
                      "expected ${expected_count}:\n${step_output}\n${step_error}")
endif()
foreach(index RANGE 1 ${expected_count})
  math(EXPR index "${index} - 1")
  list(GET printed ${index} line)
  list(GET expected_lines ${index} pattern)
  if(NOT line MATCHES "${pattern}")
    math(EXPR number "${index} + 1")
    message(FATAL_ERROR "readmeHost: line ${number} of the README's host is\n  ${line}\n"
                        "expected to match\n  ${pattern}\nall of it:\n${step_output}")
  endif()
endforeach()
# The module's one informational line goes to the default log on standard error, for the
# first push alone: the second has no "https_enable".
string(REGEX MATCHALL "\\[4\\] [^\n]*https usr conf:[^\n]*" https_lines "${step_error}")
list(LENGTH https_lines https_count)
if(NOT https_count EQUAL 1 OR NOT https_lines MATCHES "https usr conf:1$")
  message(FATAL_ERROR "readmeHost: not one log line \"https usr conf:1\" on standard error:\n"
                      "${step_error}")
endif()
if(launcher)
  message(STATUS "readmeHost: built, ran and left no leak under valgrind")
else()
  message(STATUS "readmeHost: built and ran")
endif()
