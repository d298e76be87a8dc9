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
#      the flags of `pkg-config --cflags --libs orvelControl` alone, then run;
#   6. the module built again, as an agent builds it: against this tree's contracts named
#      as the agent's (ORVEL_HOST_CONTRACT_DIR) and the utility library of WORK_DIR/system,
#      outside the prefix (ORVEL_ZUL_LIBRARY), installed into WORK_DIR/agentPrefix; tinyHost
#      built with find_package given that prefix alone (and its contract folder, whose
#      digest must match), then with the flags of pkg-config alone, and run both times; a
#      consumer's own libzulUtil.so.1 in CMAKE_PREFIX_PATH wins over the remembered one.
#
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, HOST_SOURCE_DIR, LIBDIR, INCLUDEDIR,
# STANDINS_BY_DEFAULT, GENERATOR, MAKE_PROGRAM, CXX, EXTRA_FLAGS (compile and link flags for
# the host, e.g. a sanitizer), SANITIZE (ORVEL_SANITIZE of the calling build,
# comma-separated), PKG_CONFIG, READELF (optional).

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME installTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR BUILD_DIR WORK_DIR HOST_SOURCE_DIR LIBDIR INCLUDEDIR GENERATOR CXX)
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
               zulLogMessage.h zulMutexUtil.h zulMicroVmSandboxInfo.h threadAnnotations.h)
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

# ---- 6. built against an agent's utility library outside the prefix ----
set(agent_build ${WORK_DIR}/agentModule)
set(agent_prefix ${WORK_DIR}/agentPrefix)
set(agent_zul ${system}/${LIBDIR}/libzulUtil.so.1)
set(agent_headers ${SOURCE_DIR}/contracts ${SOURCE_DIR}/zulUtil/include)
string(REPLACE "," ";" SANITIZE "${SANITIZE}")
file(WRITE ${WORK_DIR}/agent-cache.cmake "set(ORVEL_SANITIZE \"${SANITIZE}\" CACHE STRING \"\")\n")
set(agent_configure ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX})
if(MAKE_PROGRAM)
  list(APPEND agent_configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run_step("configure of the module against an agent's utility library"
         ${agent_configure} -C ${WORK_DIR}/agent-cache.cmake -S ${SOURCE_DIR} -B ${agent_build}
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_HOST_CONTRACT_DIR=${SOURCE_DIR}/contracts
         -DORVEL_ZUL_INCLUDE_DIR=${SOURCE_DIR}/zulUtil/include -DORVEL_ZUL_LIBRARY=${agent_zul}
         -DORVEL_ZUL_SANDBOX_HEADER=zulMicroVmSandboxInfo.h)
run_step("build of that module" ${CMAKE_COMMAND} --build ${agent_build})
run_step("install of that module" ${CMAKE_COMMAND} --install ${agent_build} --prefix ${agent_prefix})
expect_no_file(${agent_prefix}/${LIBDIR}/libzulUtil* "a utility library")

# The header folders go through a cache file, since a list cannot pass as one argument.
file(WRITE ${WORK_DIR}/host-cache.cmake
     "set(TINYHOST_CONTRACT_DIRS \"${agent_headers}\" CACHE STRING \"\")\n")
set(agent_host ${WORK_DIR}/agentCmakeHost)
set(ENV{CMAKE_PREFIX_PATH} ${agent_prefix})
run_step("configure of tinyHost with the module's prefix alone"
         ${host_configure} -B ${agent_host} -C ${WORK_DIR}/host-cache.cmake
         -DORVEL_CONSUMER_CONTRACT_DIR=${SOURCE_DIR}/contracts)
run_step("build of tinyHost against that prefix" ${CMAKE_COMMAND} --build ${agent_host})
run_step("tinyHost (find_package, the remembered utility library)" ${agent_host}/tinyHost)
if(NOT step_output MATCHES "tinyHost: ok")
  message(FATAL_ERROR "installTest: tinyHost (remembered utility library) said: ${step_output}")
endif()

# The consumer's own library, in its CMAKE_PREFIX_PATH, wins.
set(own_zul ${WORK_DIR}/consumerZul)
file(REAL_PATH ${agent_zul} agent_zul_file)
file(MAKE_DIRECTORY ${own_zul}/lib)
file(COPY_FILE ${agent_zul_file} ${own_zul}/lib/libzulUtil.so.1)
set(ENV{CMAKE_PREFIX_PATH} "${agent_prefix}:${own_zul}")
run_step("configure of tinyHost with a utility library of its own"
         ${host_configure} -B ${WORK_DIR}/consumerZulHost -C ${WORK_DIR}/host-cache.cmake)
set(ENV{CMAKE_PREFIX_PATH} "")
file(STRINGS ${WORK_DIR}/consumerZulHost/CMakeCache.txt chosen
     REGEX "^orvelControl_ZULUTIL_LIBRARY:")
if(NOT chosen STREQUAL "orvelControl_ZULUTIL_LIBRARY:FILEPATH=${own_zul}/lib/libzulUtil.so.1")
  message(FATAL_ERROR "installTest: the package took ${chosen}, not the consumer's ${own_zul}/lib/libzulUtil.so.1")
endif()

# pkg-config alone: the .pc file gives the utility library's folder and run path.
pkg_config_flags(${agent_prefix} ${LIBDIR} agent_pc_flags)
list(TRANSFORM agent_headers PREPEND "-I" OUTPUT_VARIABLE agent_includes)
set(agent_pc_host ${WORK_DIR}/agentPkgConfigHost)
run_step("pkg-config build of tinyHost against the agent's module"
         ${CXX} -std=c++17 -Wall -Wextra -Werror ${extra} ${HOST_SOURCE_DIR}/main.cpp
         ${agent_includes} ${agent_pc_flags} -rdynamic -Wl,-rpath,${agent_prefix}/${LIBDIR}
         -o ${agent_pc_host})
run_step("tinyHost (pkg-config, the remembered utility library)" ${agent_pc_host})
if(NOT step_output MATCHES "tinyHost: ok")
  message(FATAL_ERROR "installTest: tinyHost (pkg-config, remembered utility library) said: ${step_output}")
endif()

message(STATUS "installTest: find_package and pkg-config hosts ran, with the stand-in beside "
               "the module and outside its prefix")
