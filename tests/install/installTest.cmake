# Installs a build and builds a host against the installed tree (cmake -P script).
#
# Run by ctest (tests/install/CMakeLists.txt passes the variables below). Steps:
#   1. the default install into WORK_DIR/prefix: the module, its headers, the CMake package
#      and the .pc file, and (unless ORVEL_INSTALL_STANDINS) no stand-in;
#   2. the "standins" component into WORK_DIR/system, where it plays the host's own
#      libzulUtil.so.1 outside the module's prefix;
#   3. find_package(orvelControl) fails, naming libzulUtil.so.1, while none can be found;
#   4. tinyHost built with find_package against both prefixes, then run;
#   5. the stand-ins also into WORK_DIR/prefix, next to the module, and tinyHost built with
#      the flags of `pkg-config --cflags --libs orvelControl` alone, then run.
#
# Variables: BUILD_DIR, WORK_DIR, HOST_SOURCE_DIR, LIBDIR, INCLUDEDIR, STANDINS_BY_DEFAULT,
# GENERATOR, MAKE_PROGRAM, CXX, EXTRA_FLAGS (compile and link flags for the host, e.g. a
# sanitizer), PKG_CONFIG, READELF (optional).

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME installTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(BUILD_DIR WORK_DIR HOST_SOURCE_DIR LIBDIR INCLUDEDIR GENERATOR CXX)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "installTest: pkg-config not found (scripts/deps.sh installs it)")
endif()

set(prefix ${WORK_DIR}/prefix)
set(system ${WORK_DIR}/system)
set(ENV{DESTDIR} "")
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{CMAKE_PREFIX_PATH} "")

function(expect_file path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "installTest: ${path} was not installed")
  endif()
endfunction()

function(expect_no_file pattern what)
  file(GLOB found ${pattern})
  if(found)
    message(FATAL_ERROR "installTest: ${what} installed by default: ${found}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# ---- 1. default install ----
run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
expect_file(${prefix}/${LIBDIR}/liborvelControl.so)
foreach(header orvelControl.h singleton.h confMsgHandlerMgr.h confMsgHandler.h
               protocolHandler.h config.h onlineClientConf.h msgTransmit.h httpClient.h
               zulLogMessage.h zulMutexUtil.h threadAnnotations.h)
  expect_file(${prefix}/${INCLUDEDIR}/orvelControl/${header})
endforeach()
expect_file(${prefix}/${LIBDIR}/cmake/orvelControl/orvelControlConfig.cmake)
expect_file(${prefix}/${LIBDIR}/cmake/orvelControl/orvelControlConfigVersion.cmake)
expect_file(${prefix}/${LIBDIR}/pkgconfig/orvelControl.pc)
if(NOT STANDINS_BY_DEFAULT)
  expect_no_file(${prefix}/${LIBDIR}/libzulUtil* "the utility-library stand-in")
  expect_no_file(${prefix}/bin/* "the reference host")
endif()
if(READELF)
  run_step("readelf" ${READELF} -d ${prefix}/${LIBDIR}/liborvelControl.so)
  if(NOT step_output MATCHES "R(UN)?PATH\\)[^\n]*\\[\\$ORIGIN\\]")
    message(FATAL_ERROR "installTest: installed library's run path is not $ORIGIN:\n${step_output}")
  endif()
endif()

# ---- 2. the stand-ins, on request ----
run_step("install of the stand-ins"
         ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${system} --component standins)
expect_file(${system}/${LIBDIR}/libzulUtil.so.1)

set(host_configure ${CMAKE_COMMAND} -G ${GENERATOR} -S ${HOST_SOURCE_DIR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
if(MAKE_PROGRAM)
  list(APPEND host_configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

# ---- 3. no libzulUtil.so.1 to be found: the package says so ----
file(GLOB system_zul /lib/*/libzulUtil.so.1 /usr/lib/*/libzulUtil.so.1 /usr/lib/libzulUtil.so.1
     /usr/local/lib/libzulUtil.so.1)
if(NOT STANDINS_BY_DEFAULT AND NOT system_zul)
  set(ENV{CMAKE_PREFIX_PATH} ${prefix})
  execute_process(COMMAND ${host_configure} -B ${WORK_DIR}/noZul
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "libzulUtil.so.1 was found neither")
    message(FATAL_ERROR
            "installTest: find_package without libzulUtil.so.1 did not fail as it should (${rc}):\n${out}\n${err}")
  endif()
endif()

# ---- 4. find_package ----
set(cmake_host ${WORK_DIR}/cmakeHost)
set(ENV{CMAKE_PREFIX_PATH} "${prefix}:${system}")
run_step("configure of tinyHost" ${host_configure} -B ${cmake_host})
set(ENV{CMAKE_PREFIX_PATH} "")
run_step("build of tinyHost" ${CMAKE_COMMAND} --build ${cmake_host})
run_step("tinyHost (find_package)" ${cmake_host}/tinyHost)
if(NOT step_output MATCHES "tinyHost: ok")
  message(FATAL_ERROR "installTest: tinyHost (find_package) said: ${step_output}")
endif()

# ---- 5. pkg-config, with the stand-in next to the module ----
run_step("install of the stand-ins next to the module"
         ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component standins)
pkg_config_flags(${prefix} ${LIBDIR} pc_flags)
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
set(pc_host ${WORK_DIR}/pkgConfigHost)
run_step("pkg-config build of tinyHost"
         ${CXX} -std=c++17 -Wall -Wextra -Werror ${extra} ${HOST_SOURCE_DIR}/main.cpp
         ${pc_flags} -rdynamic -Wl,-rpath,${prefix}/${LIBDIR} -o ${pc_host})
run_step("tinyHost (pkg-config)" ${pc_host})
if(NOT step_output MATCHES "tinyHost: ok")
  message(FATAL_ERROR "installTest: tinyHost (pkg-config) said: ${step_output}")
endif()

message(STATUS "installTest: find_package and pkg-config hosts both ran")
