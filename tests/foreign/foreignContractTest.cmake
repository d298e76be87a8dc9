# Builds the module against another agent's contracts and runs that agent's host with it
# (cmake -P script, run by ctest; tests/foreign/CMakeLists.txt passes the variables).
# Steps, each in its own folder under WORK_DIR:
#   1. zulUtil/  the agent's utility library libzulUtil.so.1;
#   2. NAME/module/  this tree's module, configured with ORVEL_HOST_CONTRACT_DIR (and the
#                utility headers and library), built and installed into NAME/prefix/; the
#                install holds the public headers and none of the agent's;
#   3. NAME/host/    the agent's host, built against NAME/prefix/ alone and run:
#                "foreignHost: ok".
# Steps 2 and 3 run for two agents: "plain", whose utility headers do not define
# zul::CMicroVmSandboxInfo, and "sandbox", whose headers do (named with
# ORVEL_ZUL_SANDBOX_HEADER; a configure without the option must stop and name it).
# The folders are kept between runs, so a second run builds only what changed.
#
# Variables: SOURCE_DIR, FOREIGN_DIR, WORK_DIR, GENERATOR, MAKE_PROGRAM, CXX, SANITIZE
# (ORVEL_SANITIZE of the calling build, comma-separated), EXTRA_FLAGS (compile and link
# flags for the agent's library and host, e.g. the sanitizers).

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME foreignContractTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR FOREIGN_DIR WORK_DIR GENERATOR CXX)
string(REPLACE "," ";" SANITIZE "${SANITIZE}")

set(ENV{DESTDIR} "")
set(ENV{LD_LIBRARY_PATH} "")
set(ENV{CMAKE_PREFIX_PATH} "")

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

# ---- 2. and 3., once per agent ----
# agent_module(NAME ZUL_INCLUDE_DIR [CONFIGURE_ARGS...]): this tree's module configured
# against the agent's contracts (ORVEL_HOST_CONTRACT_DIR, the utility headers of
# ZUL_INCLUDE_DIR and the library), built in WORK_DIR/NAME/module and installed into
# WORK_DIR/NAME/prefix, which must hold the public headers and none of the agent's.
# The sanitizer list goes through a cache file, since a list cannot pass as one argument.
file(WRITE ${WORK_DIR}/module-cache.cmake
     "set(ORVEL_SANITIZE \"${SANITIZE}\" CACHE STRING \"\")\n")
function(agent_module name zul_include)
  set(module_build ${WORK_DIR}/${name}/module)
  set(prefix ${WORK_DIR}/${name}/prefix)
  run_step("configure of the module against the ${name} agent's contracts"
           ${CMAKE_COMMAND} ${generator} -C ${WORK_DIR}/module-cache.cmake
           -S ${SOURCE_DIR} -B ${module_build} -DCMAKE_BUILD_TYPE=RelWithDebInfo
           -DORVEL_HOST_CONTRACT_DIR=${FOREIGN_DIR}/contract
           -DORVEL_ZUL_INCLUDE_DIR=${zul_include}
           -DORVEL_ZUL_LIBRARY=${zul_library} ${ARGN})
  run_step("build of the ${name} agent's module" ${CMAKE_COMMAND} --build ${module_build})
  file(REMOVE_RECURSE ${prefix})
  run_step("install of the ${name} agent's module"
           ${CMAKE_COMMAND} --install ${module_build} --prefix ${prefix})

  set(headers ${prefix}/include/orvelControl)
  foreach(header orvelControl.h singleton.h confMsgHandlerMgr.h protocolHandler.h
                 threadAnnotations.h)
    if(NOT EXISTS ${headers}/${header})
      message(FATAL_ERROR "foreignContractTest: the ${name} install lacks ${header}")
    endif()
  endforeach()
  # The agent's own headers stay the agent's: an installed copy of ours would shadow them.
  foreach(header confMsgHandler.h msgTransmit.h httpClient.h config.h onlineClientConf.h
                 zulLogMessage.h zulMutexUtil.h zulStringUtil.h zulFileUtil.h
                 zulGetTickClock.h zulMicroVmSandboxInfo.h logLevels.h)
    if(EXISTS ${headers}/${header})
      message(FATAL_ERROR
              "foreignContractTest: the ${name} install ships a contract header, ${header}")
    endif()
  endforeach()
  file(GLOB installed_zul ${prefix}/lib*/libzulUtil* ${prefix}/lib/*/libzulUtil*)
  if(installed_zul)
    message(FATAL_ERROR
            "foreignContractTest: the ${name} install ships a utility library: ${installed_zul}")
  endif()
endfunction()

# agent_host(NAME ZUL_INCLUDE_DIR [HOST_ARGS...]): the agent's host, built in
# WORK_DIR/NAME/host with the utility headers of ZUL_INCLUDE_DIR against
# WORK_DIR/NAME/prefix alone (the package knows where the agent's libzulUtil.so.1 is),
# with the package comparing the host's contract and utility headers with the module's,
# and run with HOST_ARGS. A debug build, so that the host's RapidJSON code is emitted out
# of line and exported.
function(agent_host name zul_include)
  set(host_build ${WORK_DIR}/${name}/host)
  run_step("configure of the ${name} agent's host" ${CMAKE_COMMAND} ${generator} ${flags}
           -S ${FOREIGN_DIR}/host -B ${host_build} -DCMAKE_BUILD_TYPE=Debug
           -DCMAKE_PREFIX_PATH=${WORK_DIR}/${name}/prefix
           -DFOREIGN_ZUL_INCLUDE_DIR=${zul_include}
           -DORVEL_CONSUMER_CONTRACT_DIR=${FOREIGN_DIR}/contract
           -DORVEL_CONSUMER_ZUL_INCLUDE_DIR=${zul_include})
  run_step("build of the ${name} agent's host" ${CMAKE_COMMAND} --build ${host_build})

  find_program(NM nm)
  if(NM)
    run_step("nm of the host" ${NM} -D -C --defined-only ${host_build}/foreignHost)
    if(NOT step_output MATCHES "rapidjson::GenericValue<[^\n]*::Accept<")
      message(FATAL_ERROR "foreignContractTest: the host exports no RapidJSON code of its own")
    endif()
  endif()

  run_step("the ${name} agent's host" ${host_build}/foreignHost ${ARGN})
  if(NOT step_output MATCHES "foreignHost: ok")
    message(FATAL_ERROR "foreignContractTest: the ${name} agent's host said: ${step_output}")
  endif()
  message(STATUS "foreignContractTest: ${name}: ${step_output}")
endfunction()

# The plain agent: its utility headers know no zul::CMicroVmSandboxInfo, so the module
# compiles its own, which finds no sandbox id file here: the reply carries no id.
agent_module(plain ${FOREIGN_DIR}/zulUtil/include)
agent_host(plain ${FOREIGN_DIR}/zulUtil/include)

# A host whose contract headers have moved on since the module was built (one virtual
# added ahead of AddHandler): find_package stops, naming the header and both digests.
set(stale_contract ${WORK_DIR}/stale/contract)
file(REMOVE_RECURSE ${stale_contract})
file(COPY ${FOREIGN_DIR}/contract/ DESTINATION ${stale_contract})
file(READ ${stale_contract}/msgTransmit.h transmit)
string(REPLACE "    virtual bool AddHandler("
               "    virtual void Pause() = 0;\n    virtual bool AddHandler(" stale "${transmit}")
if(stale STREQUAL transmit)
  message(FATAL_ERROR "foreignContractTest: msgTransmit.h has no AddHandler to put a virtual before")
endif()
file(WRITE ${stale_contract}/msgTransmit.h "${stale}")
execute_process(COMMAND ${CMAKE_COMMAND} ${generator} -S ${FOREIGN_DIR}/host
                        -B ${WORK_DIR}/stale/host -DCMAKE_PREFIX_PATH=${WORK_DIR}/plain/prefix
                        -DORVEL_CONSUMER_CONTRACT_DIR=${stale_contract}
                        -DORVEL_CONSUMER_ZUL_INCLUDE_DIR=${FOREIGN_DIR}/zulUtil/include
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps its messages
file(READ ${WORK_DIR}/plain/prefix/lib/pkgconfig/orvelControl.pc pc)
string(REGEX MATCH "contract_digest=([0-9a-f]+)" _ "${pc}")
set(built_digest "${CMAKE_MATCH_1}")
# The digest covers the host contracts, the agent's confMsgHandler.h and the utility
# headers, in that order.
set(stale_lines "")
foreach(header msgTransmit.h httpClient.h config.h onlineClientConf.h confMsgHandler.h)
  file(SHA256 ${stale_contract}/${header} sum)
  string(APPEND stale_lines "${sum}  contract/${header}\n")
endforeach()
foreach(header zulLogMessage.h zulMutexUtil.h zulStringUtil.h zulFileUtil.h zulGetTickClock.h)
  file(SHA256 ${FOREIGN_DIR}/zulUtil/include/${header} sum)
  string(APPEND stale_lines "${sum}  zul/${header}\n")
endforeach()
string(SHA256 stale_digest "${stale_lines}")
string(FIND "${err}" "built against them: ${stale_contract}/msgTransmit.h;" named)
if(rc EQUAL 0 OR built_digest STREQUAL "" OR named EQUAL -1 OR err MATCHES "/config\\.h"
   OR NOT err MATCHES "digest ${stale_digest}" OR NOT err MATCHES "digest ${built_digest}")
  message(FATAL_ERROR "foreignContractTest: a host with a changed msgTransmit.h was not "
                      "stopped with both digests (${built_digest} built, ${stale_digest} "
                      "the host's), naming that header alone (${rc}):\n${out}\n${err}")
endif()

# The sandbox agent: the plain agent's utility headers and a zulMicroVmSandboxInfo.h of its
# own, which its zulFileUtil.h includes, so that the module's includes bring the agent's
# class in. Unnamed, the configure stops and names the option; named, the module compiles
# the agent's class (not its own header of that name), whose fixed id the reply carries.
set(sandbox_include ${WORK_DIR}/sandbox/include)
file(REMOVE_RECURSE ${sandbox_include})
file(COPY ${FOREIGN_DIR}/zulUtil/include/ ${FOREIGN_DIR}/sandboxAgent/zulMicroVmSandboxInfo.h
     DESTINATION ${sandbox_include})
file(APPEND ${sandbox_include}/zulFileUtil.h "#include \"zulMicroVmSandboxInfo.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} ${generator} -S ${SOURCE_DIR}
                        -B ${WORK_DIR}/sandbox/unnamed
                        -DORVEL_HOST_CONTRACT_DIR=${FOREIGN_DIR}/contract
                        -DORVEL_ZUL_INCLUDE_DIR=${sandbox_include}
                        -DORVEL_ZUL_LIBRARY=${zul_library}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps its messages
if(rc EQUAL 0 OR NOT err MATCHES "zulMicroVmSandboxInfo.h defines zul::CMicroVmSandboxInfo"
   OR NOT err MATCHES "-DORVEL_ZUL_SANDBOX_HEADER=zulMicroVmSandboxInfo.h")
  message(FATAL_ERROR "foreignContractTest: an agent header that defines the sandbox class "
                      "did not stop the configure (${rc}):\n${out}\n${err}")
endif()
agent_module(sandbox ${sandbox_include} -DORVEL_ZUL_SANDBOX_HEADER=zulMicroVmSandboxInfo.h)
agent_host(sandbox ${sandbox_include} foreign-sandbox-07)
