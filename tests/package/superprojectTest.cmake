# Builds tests/package/superproject, an agent's project that takes this tree in with
# FetchContent and hands it its utility library as a target (cmake -P script).
#
# Run by ctest (tests/package/CMakeLists.txt passes the variables below). Steps:
#   1. the agent's headers (tests/foreign's contract and utility headers) copied into
#      WORK_DIR/agent, with an inline function in zulStringUtil.h whose unused parameter
#      warns under -Wextra;
#   2. the project configured with ORVEL_ZUL_LIBRARY=zulUtil, its own target, and
#      ORVEL_WERROR=ON, and built: the agent's header stops nothing;
#   3. its host run: "foreignHost: ok";
#   4. its install: the module's runtime library (and SONAME link) is there, none of the
#      module's development files, and the installed module, run path included, holds no
#      path of the build folder; the installed host runs.
#
# Variables: SOURCE_DIR, WORK_DIR, GENERATOR, MAKE_PROGRAM, CXX, READELF.

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME superprojectTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR WORK_DIR GENERATOR CXX READELF VERSION VERSION_MAJOR)

set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 2)
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{DESTDIR} "")
file(REMOVE_RECURSE ${WORK_DIR})

# ---- 1. the agent's headers, one of them warning ----
set(agent ${WORK_DIR}/agent)
file(COPY ${SOURCE_DIR}/tests/foreign/contract/ DESTINATION ${agent}/contract)
file(COPY ${SOURCE_DIR}/tests/foreign/zulUtil/include/ DESTINATION ${agent}/zul)
file(READ ${agent}/zul/zulStringUtil.h header)
string(FIND "${header}" "namespace zul {" at)
if(at EQUAL -1)
  message(FATAL_ERROR "superprojectTest: zulStringUtil.h has no \"namespace zul {\"")
endif()
string(REPLACE "namespace zul {"
       "namespace zul {\ninline int ReservedProbe(int nReserved) { return 0; }" header "${header}")
file(WRITE ${agent}/zul/zulStringUtil.h "${header}")

# ---- 2. configure and build ----
set(build ${WORK_DIR}/build)
set(configure ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CMAKE_CURRENT_LIST_DIR}/superproject
    -B ${build} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DFOREIGN_DIR=${SOURCE_DIR}/tests/foreign -DAGENT_INCLUDE_DIR=${agent}
    -DORVEL_SOURCE_DIR=${SOURCE_DIR})
if(MAKE_PROGRAM)
  list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run_step("configure of the superproject" ${configure})
run_step("build of the superproject" ${CMAKE_COMMAND} --build ${build})

# ---- 3. the host ----
run_step("the superproject's host" ${build}/foreignHost)
if(NOT step_output MATCHES "foreignHost: ok")
  message(FATAL_ERROR "superprojectTest: the host said: ${step_output}")
endif()

# ---- 4. the install ----
set(prefix ${WORK_DIR}/prefix)
run_step("install of the superproject" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
set(expected bin/foreignHost lib/liborvelControl.so.${VERSION}
    lib/liborvelControl.so.${VERSION_MAJOR} lib/libzulUtil.so.1 lib/libzulUtil.so.1.4.2)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "superprojectTest: the install holds\n  ${installed}\nnot\n  ${expected}")
endif()
# The module's file: the superproject's own files are its own business.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${build}")
file(STRINGS ${prefix}/lib/liborvelControl.so.${VERSION} hits LIMIT_COUNT 1 REGEX "${pattern}")
if(hits)
  message(FATAL_ERROR "superprojectTest: the installed module holds the path ${build}")
endif()
run_step("readelf of the installed module" ${READELF} -d ${prefix}/lib/liborvelControl.so.${VERSION})
if(step_output MATCHES "R(UN)?PATH\\)[^\n]*\\[([^]\n]*)\\]" AND NOT CMAKE_MATCH_2 STREQUAL "$ORIGIN")
  message(FATAL_ERROR "superprojectTest: the installed module's run path is ${CMAKE_MATCH_2}")
endif()
run_step("the installed host" ${prefix}/bin/foreignHost)
if(NOT step_output MATCHES "foreignHost: ok")
  message(FATAL_ERROR "superprojectTest: the installed host said: ${step_output}")
endif()

message(STATUS "superprojectTest: built with the agent's warning header and its target "
               "library, ran, installed the runtime library alone, no build folder in it")
