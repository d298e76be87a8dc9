# Builds the module against another agent's contracts and runs that agent's host with it
# (cmake -P script, run by ctest; tests/foreign/CMakeLists.txt passes the variables).
# Steps, each in its own folder under WORK_DIR:
#   1. zulUtil/  the agent's utility library libzulUtil.so.1;
#   2. module/   this tree's module, configured with ORVEL_HOST_CONTRACT_DIR (and the
#                utility headers and library), built and installed into prefix/; the
#                install holds the public headers and none of the agent's;
#   3. host/     the agent's host, built against prefix/ and run: "foreignHost: ok".
# The folders are kept between runs, so a second run builds only what changed.
#
# Variables: SOURCE_DIR, FOREIGN_DIR, WORK_DIR, GENERATOR, MAKE_PROGRAM, CXX, SANITIZE
# (ORVEL_SANITIZE of the calling build, comma-separated), EXTRA_FLAGS (compile and link
# flags for the agent's library and host, e.g. the sanitizers).

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR FOREIGN_DIR WORK_DIR GENERATOR CXX)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "foreignContractTest: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" SANITIZE "${SANITIZE}")

set(ENV{DESTDIR} "")
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{CMAKE_PREFIX_PATH} "")

# Runs a command; stops the test with its output when the exit status is not 0.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "foreignContractTest: ${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(generator -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX})
if(MAKE_PROGRAM)
  list(APPEND generator -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
set(flags "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
          "-DCMAKE_SHARED_LINKER_FLAGS=${EXTRA_FLAGS}")

# ---- 1. the agent's utility library ----
set(zul_build ${WORK_DIR}/zulUtil)
run_step("configure of the utility library" ${CMAKE_COMMAND} ${generator} ${flags}
         -S ${FOREIGN_DIR}/zulUtil -B ${zul_build} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run_step("build of the utility library" ${CMAKE_COMMAND} --build ${zul_build})
set(zul_library ${zul_build}/libzulUtil.so.1)
if(NOT EXISTS ${zul_library})
  message(FATAL_ERROR "foreignContractTest: the build gave no ${zul_library}")
endif()

# ---- 2. the module against the agent's contracts ----
# The sanitizer list goes through a cache file, since a list cannot pass as one argument.
set(module_build ${WORK_DIR}/module)
set(prefix ${WORK_DIR}/prefix)
file(WRITE ${WORK_DIR}/module-cache.cmake
     "set(ORVEL_SANITIZE \"${SANITIZE}\" CACHE STRING \"\")\n")
run_step("configure of the module against the agent's contracts"
         ${CMAKE_COMMAND} ${generator} -C ${WORK_DIR}/module-cache.cmake
         -S ${SOURCE_DIR} -B ${module_build} -DCMAKE_BUILD_TYPE=RelWithDebInfo
         -DORVEL_HOST_CONTRACT_DIR=${FOREIGN_DIR}/contract
         -DORVEL_ZUL_INCLUDE_DIR=${FOREIGN_DIR}/zulUtil/include
         -DORVEL_ZUL_LIBRARY=${zul_library})
run_step("build of the module" ${CMAKE_COMMAND} --build ${module_build})
file(REMOVE_RECURSE ${prefix})
run_step("install of the module" ${CMAKE_COMMAND} --install ${module_build} --prefix ${prefix})

set(headers ${prefix}/include/orvelControl)
foreach(header orvelControl.h singleton.h confMsgHandlerMgr.h protocolHandler.h
               threadAnnotations.h)
  if(NOT EXISTS ${headers}/${header})
    message(FATAL_ERROR "foreignContractTest: the install lacks ${header}")
  endif()
endforeach()
# The agent's own headers stay the agent's: an installed copy of ours would shadow them.
foreach(header confMsgHandler.h msgTransmit.h httpClient.h config.h onlineClientConf.h
               zulLogMessage.h zulMutexUtil.h zulStringUtil.h zulFileUtil.h zulGetTickClock.h
               logLevels.h)
  if(EXISTS ${headers}/${header})
    message(FATAL_ERROR "foreignContractTest: the install ships a contract header, ${header}")
  endif()
endforeach()
file(GLOB installed_zul ${prefix}/lib*/libzulUtil* ${prefix}/lib/*/libzulUtil*)
if(installed_zul)
  message(FATAL_ERROR "foreignContractTest: the install ships a utility library: ${installed_zul}")
endif()

# ---- 3. the agent's host ----
# A debug build, so that the host's RapidJSON code is emitted out of line and exported.
set(host_build ${WORK_DIR}/host)
run_step("configure of the host" ${CMAKE_COMMAND} ${generator} ${flags}
         -S ${FOREIGN_DIR}/host -B ${host_build} -DCMAKE_BUILD_TYPE=Debug
         -DCMAKE_PREFIX_PATH=${prefix} -DorvelControl_ZULUTIL_LIBRARY=${zul_library})
run_step("build of the host" ${CMAKE_COMMAND} --build ${host_build})

find_program(NM nm)
if(NM)
  run_step("nm of the host" ${NM} -D -C --defined-only ${host_build}/foreignHost)
  if(NOT step_output MATCHES "rapidjson::GenericValue<[^\n]*::Accept<")
    message(FATAL_ERROR "foreignContractTest: the host exports no RapidJSON code of its own")
  endif()
endif()

run_step("the host" ${host_build}/foreignHost)
if(NOT step_output MATCHES "foreignHost: ok")
  message(FATAL_ERROR "foreignContractTest: the host said: ${step_output}")
endif()
message(STATUS "foreignContractTest: ${step_output}")
