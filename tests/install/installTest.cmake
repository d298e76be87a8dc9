# Installs a build and builds a host against the installed tree (cmake -P script).
#
# Run by ctest (tests/install/CMakeLists.txt passes the variables below). The host is
# tests/install/tinyHost with its transmitter, HTTP client and listener
# (tests/support/recordingTransmit.h and testHostObjects.h), copied beside it into
# WORK_DIR/tinyHostSource, so that it builds from that folder and the
# installed tree alone. Steps:
#   1. the default install into WORK_DIR/prefix: the module (liborvelControl.so.<major>,
#      its SONAME, and the link liborvelControl.so), its headers, the CMake package, the
#      .pc file and check-contracts.sh, and (unless ORVEL_INSTALL_STANDINS) no stand-in;
#   2. the "standins" component into WORK_DIR/system, where it plays the host's own
#      libzulUtil.so.1 outside the module's prefix;
#   3. find_package(orvelControl) fails, naming libzulUtil.so.1, while none can be found;
#   4. tinyHost built with find_package against both prefixes, then run; it records the
#      module by its SONAME;
#   5. the stand-ins also into WORK_DIR/prefix, next to the module, and tinyHost built with
#      the flags of `pkg-config --cflags --libs orvelControl` alone, then run; once more
#      calling nothing in libzulUtil.so.1 and linked with --as-needed, so that the module
#      finds the stand-in next to itself;
#   6. the module built again, as an agent builds it: against this tree's contracts named
#      as the agent's (ORVEL_HOST_CONTRACT_DIR) and the utility library of WORK_DIR/system,
#      outside the prefix (ORVEL_ZUL_LIBRARY), installed into WORK_DIR/agentPrefix; its run
#      path holds that library's folder. tinyHost built with find_package given that prefix
#      alone (and its header folders, whose sums must match), then with the flags of
#      pkg-config alone, and run both times; a consumer's own libzulUtil.so.1 in
#      CMAKE_PREFIX_PATH wins over the remembered one;
#   7. hosts that call nothing in libzulUtil.so.1, against that prefix alone, through
#      find_package and through pkg-config, each linked with the compiler's default flags
#      and with -Wl,--as-needed written out, run without LD_LIBRARY_PATH: the module finds
#      the library by its own run path;
#   8. a utility header changed after the module was built (a member added to
#      zul::CMutexUtil): find_package is not found, naming zulMutexUtil.h, and so does
#      check-contracts.sh for the .pc file, which passes for the module's own headers.
#
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, HOST_SOURCE_DIR, LIBDIR, INCLUDEDIR,
# VERSION_MAJOR, STANDINS_BY_DEFAULT, GENERATOR, MAKE_PROGRAM, CXX, EXTRA_FLAGS (compile and
# link flags for the host, e.g. a sanitizer), SANITIZE (ORVEL_SANITIZE of the calling build,
# comma-separated), PKG_CONFIG, READELF.

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME installTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR BUILD_DIR WORK_DIR HOST_SOURCE_DIR LIBDIR INCLUDEDIR VERSION_MAJOR
                  GENERATOR CXX)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "installTest: pkg-config not found (scripts/deps.sh installs it)")
endif()
if(NOT READELF)
  message(FATAL_ERROR "installTest: readelf not found (binutils; scripts/deps.sh installs it)")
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

# dynamic_entries(FILE OUT): the lines of `readelf -d FILE`.
function(dynamic_entries file out_var)
  run_step("readelf of ${file}" ${READELF} -d ${file})
  set(${out_var} "${step_output}" PARENT_SCOPE)
endfunction()

# expect_no_zul_dependency(FILE): FILE records no dependency of its own on libzulUtil.so.1,
# so that it runs only if the module finds the library by itself.
function(expect_no_zul_dependency file)
  dynamic_entries(${file} entries)
  if(entries MATCHES "NEEDED\\)[^\n]*\\[libzulUtil\\.so\\.1\\]")
    message(FATAL_ERROR "installTest: ${file} needs libzulUtil.so.1 itself, so it cannot show "
                        "that the module finds it:\n${entries}")
  endif()
endfunction()

# run_tiny_host(WHAT FILE): runs the host FILE, which must say "tinyHost: ok".
function(run_tiny_host what file)
  run_step("tinyHost (${what})" ${file})
  if(NOT step_output MATCHES "tinyHost: ok")
    message(FATAL_ERROR "installTest: tinyHost (${what}) said: ${step_output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(host_source ${WORK_DIR}/tinyHostSource)
file(COPY ${HOST_SOURCE_DIR}/ ${SOURCE_DIR}/tests/support/recordingTransmit.h
          ${SOURCE_DIR}/tests/support/testHostObjects.h
     DESTINATION ${host_source})

# ---- 1. default install ----
run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(soname liborvelControl.so.${VERSION_MAJOR})
expect_file(${prefix}/${LIBDIR}/${soname})
if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/liborvelControl.so)
  message(FATAL_ERROR "installTest: ${prefix}/${LIBDIR}/liborvelControl.so is not a link to ${soname}")
endif()
file(READ_SYMLINK ${prefix}/${LIBDIR}/liborvelControl.so link_target)
if(NOT link_target STREQUAL soname)
  message(FATAL_ERROR "installTest: liborvelControl.so links to ${link_target}, not ${soname}")
endif()
expect_file(${prefix}/libexec/orvelControl/check-contracts.sh)
foreach(header orvelControl.h singleton.h confMsgHandlerMgr.h confMsgHandler.h
               protocolHandler.h threadAnnotations.h)
  expect_file(${prefix}/${INCLUDEDIR}/orvelControl/${header})
endforeach()
# The stand-in contract and utility headers are the component standins' alone.
expect_no_file(${prefix}/${INCLUDEDIR}/orvelControl/zul* "a utility header")
expect_no_file(${prefix}/${INCLUDEDIR}/orvelControl/msgTransmit.h "a contract header")
expect_file(${prefix}/${LIBDIR}/cmake/orvelControl/orvelControlConfig.cmake)
expect_file(${prefix}/${LIBDIR}/cmake/orvelControl/orvelControlConfigVersion.cmake)
expect_file(${prefix}/${LIBDIR}/pkgconfig/orvelControl.pc)
if(NOT STANDINS_BY_DEFAULT)
  expect_no_file(${prefix}/${LIBDIR}/libzulUtil* "the utility-library stand-in")
  expect_no_file(${prefix}/bin/* "the reference host")
endif()
dynamic_entries(${prefix}/${LIBDIR}/${soname} entries)
if(NOT entries MATCHES "R(UN)?PATH\\)[^\n]*\\[\\$ORIGIN\\]")
  message(FATAL_ERROR "installTest: installed library's run path is not $ORIGIN:\n${entries}")
endif()
if(NOT entries MATCHES "SONAME\\)[^\n]*\\[liborvelControl\\.so\\.${VERSION_MAJOR}\\]")
  message(FATAL_ERROR "installTest: installed library's SONAME is not ${soname}:\n${entries}")
endif()

# ---- 2. the stand-ins, on request ----
run_step("install of the stand-ins"
         ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${system} --component standins)
expect_file(${system}/${LIBDIR}/libzulUtil.so.1)
foreach(header config.h onlineClientConf.h msgTransmit.h httpClient.h zulLogMessage.h
               zulMutexUtil.h zulMicroVmSandboxInfo.h)
  expect_file(${system}/${INCLUDEDIR}/orvelcontrol-standins/${header})
endforeach()
expect_file(${system}/${LIBDIR}/pkgconfig/orvelcontrol-standins.pc)

set(host_configure ${CMAKE_COMMAND} -G ${GENERATOR} -S ${host_source}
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
run_tiny_host("find_package" ${cmake_host}/tinyHost)
# A host records the module by its SONAME, so it never loads another major version.
dynamic_entries(${cmake_host}/tinyHost entries)
if(NOT entries MATCHES "NEEDED\\)[^\n]*\\[liborvelControl\\.so\\.${VERSION_MAJOR}\\]")
  message(FATAL_ERROR "installTest: tinyHost does not need ${soname}:\n${entries}")
endif()

# ---- 5. pkg-config, with the stand-in next to the module ----
run_step("install of the stand-ins next to the module"
         ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component standins)
pkg_config_flags(${prefix} ${LIBDIR} pc_flags)
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
set(pc_host ${WORK_DIR}/pkgConfigHost)
set(compile ${CXX} -std=c++17 -Wall -Wextra -Werror ${extra} ${host_source}/main.cpp)
run_step("pkg-config build of tinyHost"
         ${compile} ${pc_flags} -rdynamic -Wl,-rpath,${prefix}/${LIBDIR} -o ${pc_host})
run_tiny_host("pkg-config" ${pc_host})
# Calling nothing in the utility library and linked with --as-needed (ahead of the
# libraries, whose linking it governs), the host needs it not: the module finds the
# stand-in next to itself.
run_step("pkg-config build of tinyHost without the utility library"
         ${compile} -DTINYHOST_WITHOUT_ZUL -Wl,--as-needed ${pc_flags} -rdynamic
         -Wl,-rpath,${prefix}/${LIBDIR} -o ${pc_host}NoZul)
expect_no_zul_dependency(${pc_host}NoZul)
run_tiny_host("pkg-config, no utility library of its own" ${pc_host}NoZul)

# ---- 6. built against an agent's utility library outside the prefix ----
set(agent_build ${WORK_DIR}/agentModule)
set(agent_prefix ${WORK_DIR}/agentPrefix)
set(agent_zul ${system}/${LIBDIR}/libzulUtil.so.1)
set(agent_headers ${SOURCE_DIR}/standins/contracts ${SOURCE_DIR}/standins/zulUtil/include)
string(REPLACE "," ";" SANITIZE "${SANITIZE}")
file(WRITE ${WORK_DIR}/agent-cache.cmake "set(ORVEL_SANITIZE \"${SANITIZE}\" CACHE STRING \"\")\n")
set(agent_configure ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX})
if(MAKE_PROGRAM)
  list(APPEND agent_configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run_step("configure of the module against an agent's utility library"
         ${agent_configure} -C ${WORK_DIR}/agent-cache.cmake -S ${SOURCE_DIR} -B ${agent_build}
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_HOST_CONTRACT_DIR=${SOURCE_DIR}/standins/contracts
         -DORVEL_ZUL_INCLUDE_DIR=${SOURCE_DIR}/standins/zulUtil/include -DORVEL_ZUL_LIBRARY=${agent_zul}
         -DORVEL_ZUL_SANDBOX_HEADER=zulMicroVmSandboxInfo.h)
run_step("build of that module" ${CMAKE_COMMAND} --build ${agent_build})
run_step("install of that module" ${CMAKE_COMMAND} --install ${agent_build} --prefix ${agent_prefix})
expect_no_file(${agent_prefix}/${LIBDIR}/libzulUtil* "a utility library")
# The module's run path: its own folder, then the one of the library it was built against.
dynamic_entries(${agent_prefix}/${LIBDIR}/${soname} entries)
string(REGEX MATCH "RUNPATH\\)[^\n]*\\[([^\n]*)\\]" _ "${entries}")
if(NOT CMAKE_MATCH_1 STREQUAL "$ORIGIN:${system}/${LIBDIR}")
  message(FATAL_ERROR "installTest: the agent's module has not the run path "
                      "$ORIGIN:${system}/${LIBDIR}:\n${entries}")
endif()

# The header folders go through a cache file, since a list cannot pass as one argument.
file(WRITE ${WORK_DIR}/host-cache.cmake
     "set(TINYHOST_CONTRACT_DIRS \"${agent_headers}\" CACHE STRING \"\")\n")
set(agent_host ${WORK_DIR}/agentCmakeHost)
set(ENV{CMAKE_PREFIX_PATH} ${agent_prefix})
set(consumer_dirs -DORVEL_CONSUMER_CONTRACT_DIR=${SOURCE_DIR}/standins/contracts
    -DORVEL_CONSUMER_ZUL_INCLUDE_DIR=${SOURCE_DIR}/standins/zulUtil/include)
run_step("configure of tinyHost with the module's prefix alone"
         ${host_configure} -B ${agent_host} -C ${WORK_DIR}/host-cache.cmake ${consumer_dirs})
run_step("build of tinyHost against that prefix" ${CMAKE_COMMAND} --build ${agent_host})
run_tiny_host("find_package, the remembered utility library" ${agent_host}/tinyHost)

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
         ${compile} ${agent_includes} ${agent_pc_flags} -rdynamic
         -Wl,-rpath,${agent_prefix}/${LIBDIR} -o ${agent_pc_host})
run_tiny_host("pkg-config, the remembered utility library" ${agent_pc_host})

# ---- 7. hosts that need nothing of the utility library themselves ----
# The compiler's default link (with --as-needed, unless sanitizers are on), and that flag
# written out; no LD_LIBRARY_PATH. The hosts' own run paths name the library's folder, but
# serve only their own dependencies, of which it is none.
foreach(variant default as-needed)
  set(link_flags "${EXTRA_FLAGS}")
  set(pc_link "")
  if(variant STREQUAL "as-needed")
    string(APPEND link_flags " -Wl,--as-needed")
    set(pc_link -Wl,--as-needed)
  endif()
  set(quiet_host ${WORK_DIR}/quietCmakeHost-${variant})
  set(ENV{CMAKE_PREFIX_PATH} ${agent_prefix})
  run_step("configure of a host without the utility library (${variant})"
           ${host_configure} -B ${quiet_host} -C ${WORK_DIR}/host-cache.cmake ${consumer_dirs}
           -DTINYHOST_WITHOUT_ZUL=ON "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}")
  set(ENV{CMAKE_PREFIX_PATH} "")
  run_step("build of that host (${variant})" ${CMAKE_COMMAND} --build ${quiet_host})
  set(quiet_pc_host ${WORK_DIR}/quietPkgConfigHost-${variant})
  run_step("pkg-config build of a host without the utility library (${variant})"
           ${compile} -DTINYHOST_WITHOUT_ZUL ${agent_includes} ${pc_link} ${agent_pc_flags}
           -rdynamic -Wl,-rpath,${agent_prefix}/${LIBDIR} -o ${quiet_pc_host})
  if(variant STREQUAL "as-needed")
    expect_no_zul_dependency(${quiet_host}/tinyHost)
    expect_no_zul_dependency(${quiet_pc_host})
  endif()
  run_tiny_host("find_package, no utility library of its own, ${variant} link"
                ${quiet_host}/tinyHost)
  run_tiny_host("pkg-config, no utility library of its own, ${variant} link" ${quiet_pc_host})
endforeach()

# ---- 8. a utility header changed since the module was built ----
set(changed_zul ${WORK_DIR}/changedZul)
file(COPY ${SOURCE_DIR}/standins/zulUtil/include/ DESTINATION ${changed_zul})
file(READ ${changed_zul}/zulMutexUtil.h mutex_header)
string(REPLACE "    pthread_mutex_t m_mutex;\n" "    pthread_mutex_t m_mutex;\n    int m_nOwnerDepth;\n"
               changed "${mutex_header}")
if(changed STREQUAL mutex_header)
  message(FATAL_ERROR "installTest: zulMutexUtil.h has no m_mutex to add a member after")
endif()
file(WRITE ${changed_zul}/zulMutexUtil.h "${changed}")
set(ENV{CMAKE_PREFIX_PATH} ${agent_prefix})
execute_process(COMMAND ${host_configure} -B ${WORK_DIR}/changedZulHost
                        -C ${WORK_DIR}/host-cache.cmake
                        -DORVEL_CONSUMER_CONTRACT_DIR=${SOURCE_DIR}/standins/contracts
                        -DORVEL_CONSUMER_ZUL_INCLUDE_DIR=${changed_zul}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(ENV{CMAKE_PREFIX_PATH} "")
string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps its messages
string(FIND "${err}" "built against them: ${changed_zul}/zulMutexUtil.h;" named)
if(rc EQUAL 0 OR named EQUAL -1 OR err MATCHES "zulLogMessage.h")
  message(FATAL_ERROR "installTest: find_package with a changed zulMutexUtil.h was not "
                      "refused, naming that header alone (${rc}):\n${out}\n${err}")
endif()

# The same comparison for a pkg-config consumer: the script the .pc file names.
set(ENV{PKG_CONFIG_PATH} ${agent_prefix}/${LIBDIR}/pkgconfig)
run_step("pkg-config --variable=contract_check"
         ${PKG_CONFIG} --variable=contract_check orvelControl)
string(STRIP "${step_output}" check_contracts)
run_step("check-contracts.sh with the module's headers"
         bash ${check_contracts} ${SOURCE_DIR}/standins/contracts ${SOURCE_DIR}/standins/zulUtil/include)
execute_process(COMMAND bash ${check_contracts} ${SOURCE_DIR}/standins/contracts ${changed_zul}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" "\n  ${changed_zul}/zulMutexUtil.h: differs\n" named)
if(NOT rc EQUAL 1 OR named EQUAL -1 OR out MATCHES "zulLogMessage.h")
  message(FATAL_ERROR "installTest: check-contracts.sh with a changed zulMutexUtil.h did not "
                      "fail naming that header alone (${rc}):\n${out}\n${err}")
endif()

message(STATUS "installTest: find_package and pkg-config hosts ran, with the stand-in beside "
               "the module and outside its prefix, and without a dependency of their own on it")
