# Builds tests/package/consumer, a project that takes this tree in, once with FetchContent
# from the local folder and once with add_subdirectory (cmake -P script).
#
# Run by ctest (tests/package/CMakeLists.txt passes the variables below). For each route,
# in WORK_DIR/<route>:
#   1. the project is configured without a build type and built: its source with a
#      warning compiles, since none of the module's flags reach it;
#   2. the module's tree left alone what is the project's: the build type, the output
#      folders, the folder's compile and link options and definitions, compile commands;
#   3. no test, program or target of the module's tree but the module and its stand-in is
#      configured: ctest lists the project's one test, and the tree's folders define no
#      target that builds anything but orvelControl and zulUtil;
#   4. the project's test runs its host, which says "tinyHost: ok".
#
# Variables: SOURCE_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR, MAKE_PROGRAM, CXX.

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME sourceTreeTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR WORK_DIR CONSUMER_DIR GENERATOR CXX)

set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 2)
set(ENV{CMAKE_BUILD_TYPE} "")
set(ENV{LD_LIBRARY_PATH} "")
file(REMOVE_RECURSE ${WORK_DIR})

foreach(route fetchcontent subdirectory)
  set(dir ${WORK_DIR}/${route})
  # ---- 1. configure and build ----
  set(configure ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CONSUMER_DIR} -B ${dir}
      -DCMAKE_CXX_COMPILER=${CXX} -DORVEL_ROUTE=${route} -DORVEL_SOURCE_DIR=${SOURCE_DIR}
      -DTINYHOST_SOURCE_DIR=${SOURCE_DIR}/tests/install/tinyHost
      -DTRANSMIT_DIR=${SOURCE_DIR}/tests/support)
  if(MAKE_PROGRAM)
    list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
  endif()
  run_step("configure (${route})" ${configure})
  run_step("build (${route})" ${CMAKE_COMMAND} --build ${dir})
  if(NOT step_output MATCHES "leftovers\\.cpp")
    message(FATAL_ERROR "sourceTreeTest: the build (${route}) did not compile leftovers.cpp:\n${step_output}")
  endif()

  # ---- 2. left alone ----
  file(READ ${dir}/configured.txt left)
  foreach(line "build_type=" "runtime_output=" "library_output=" "archive_output="
               "compile_options=" "link_options=" "definitions=" "compile_commands=")
    if(NOT left MATCHES "(^|\n)${line}\n")
      message(FATAL_ERROR "sourceTreeTest: the module's tree set ${line}... for the project "
                          "(${route}):\n${left}")
    endif()
  endforeach()
  file(STRINGS ${dir}/CMakeCache.txt cached_type REGEX "^CMAKE_BUILD_TYPE:")
  if(NOT cached_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]*=$")
    message(FATAL_ERROR "sourceTreeTest: the project's cache holds ${cached_type} (${route})")
  endif()
  if(EXISTS ${dir}/compile_commands.json)
    message(FATAL_ERROR "sourceTreeTest: compile commands were written for the project (${route})")
  endif()

  # ---- 3. nothing but the module ----
  run_step("ctest -N (${route})" ${CMAKE_CTEST_COMMAND} --test-dir ${dir} -N)
  if(NOT step_output MATCHES "Test +#1: consumer_host\n" OR NOT step_output MATCHES "Total Tests: 1\n")
    message(FATAL_ERROR "sourceTreeTest: the project's tests are not its one test (${route}):\n${step_output}")
  endif()
  if(NOT left MATCHES "(^|\n)orvel_targets=orvelControl;orvel_module;zulUtil\n")
    message(FATAL_ERROR "sourceTreeTest: the module's tree built more than the module and "
                        "its stand-in (${route}):\n${left}")
  endif()

  # ---- 4. the host ----
  run_step("ctest (${route})" ${CMAKE_CTEST_COMMAND} --test-dir ${dir} --output-on-failure)
endforeach()

message(STATUS "sourceTreeTest: both routes built the module alone and ran the project's host")
