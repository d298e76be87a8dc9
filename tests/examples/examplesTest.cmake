# Builds the examples of examples/ as they stand against an installed tree and runs them
# (cmake -P script).
#
# Run by ctest (tests/examples/CMakeLists.txt passes the variables below). Steps:
#   1. examples/main.cpp is README.md's host block, byte for byte (the test
#      install_readme_host checks what that host prints);
#   2. this build installed into WORK_DIR/prefix with its stand-ins, as README.md's
#      commands do;
#   3. a copy of examples/ built with make in pkgconfig/, with PKG_CONFIG_PATH naming the
#      install, and run;
#   4. the same copy's cmake/ configured with CMAKE_PREFIX_PATH naming the install, built
#      and run.
# A run passes when it prints the host's six lines, from the reply to "mode: slow".
#
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, LIBDIR, CXX, GENERATOR, MAKE_PROGRAM,
# EXTRA_FLAGS (compile and link flags, e.g. a sanitizer's), MAKE (the make program).

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME examplesTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR BUILD_DIR WORK_DIR LIBDIR CXX GENERATOR MAKE)

# Stops the script unless the host at path printed the README host's lines.
function(expect_host_output what path)
  run_step("${what}" ${path})
  string(REGEX REPLACE "\n$" "" printed "${step_output}")
  string(REPLACE "\n" ";" printed "${printed}")
  list(LENGTH printed count)
  list(GET printed 0 first)
  list(GET printed -1 last)
  if(NOT count EQUAL 6 OR NOT first MATCHES "^reply T_MSG_MACHINE_INFO_RSP under t-1: \\{"
     OR NOT last STREQUAL "mode: slow")
    message(FATAL_ERROR "examplesTest: ${what} printed\n${step_output}\n${step_error}")
  endif()
endfunction()

# ---- 1. the README's host ----
file(READ ${SOURCE_DIR}/README.md readme)
file(READ ${SOURCE_DIR}/examples/main.cpp example)
set(marker "<!-- host skeleton: main.cpp -->\n```cpp\n")
string(FIND "${readme}" "${marker}${example}```" found)
if(found EQUAL -1)
  message(FATAL_ERROR "examplesTest: examples/main.cpp is not README.md's host block "
                      "(the ```cpp block after \"<!-- host skeleton: main.cpp -->\")")
endif()

# ---- 2. the installed tree ----
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(ENV{DESTDIR} "")
set(ENV{LD_LIBRARY_PATH} "")
run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run_step("install of the stand-ins"
         ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component standins)
file(COPY ${SOURCE_DIR}/examples DESTINATION ${WORK_DIR})
set(examples ${WORK_DIR}/examples)

# ---- 3. pkg-config and make ----
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run_step("make in examples/pkgconfig" ${MAKE} -C ${examples}/pkgconfig CXX=${CXX}
         "CXXFLAGS=-O2 -g -Werror ${EXTRA_FLAGS}" "LDFLAGS=${EXTRA_FLAGS}")
set(ENV{PKG_CONFIG_PATH} "")
expect_host_output("the pkg-config example" ${examples}/pkgconfig/myHost)

# ---- 4. the CMake project ----
set(configure ${CMAKE_COMMAND} -G ${GENERATOR} -S ${examples}/cmake -B ${WORK_DIR}/cmakeBuild
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=-Werror ${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
if(MAKE_PROGRAM)
  list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run_step("configure of examples/cmake" ${configure})
run_step("build of examples/cmake" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmakeBuild)
expect_host_output("the CMake example" ${WORK_DIR}/cmakeBuild/myHost)
message(STATUS "examplesTest: both examples built and ran")
