# Builds the packages of the agent route, as an agent team does, against tests/foreign's
# contracts and utility library, and uses them with the packages alone (cmake -P script).
#
# Run by ctest (tests/package/CMakeLists.txt passes the variables below). Steps:
#   1. scripts/package.sh with dpkg-shlibdeps missing from PATH stops at once, naming it,
#      and builds nothing;
#   2. the agent's libzulUtil.so.1 built in WORK_DIR/zulUtil, outside every system folder;
#   3. scripts/package.sh with the agent's options, twice, naming another utility package
#      each time (no LD_LIBRARY_PATH): each run's runtime package depends on its own
#      run's package alone, provides orvelcontrol-contract-<digest of the agent's headers>
#      and lintian reports no error, warning or hardening tag; only the module's two
#      packages (and the -dbgsym one) are built;
#   4. the packages unpacked into WORK_DIR/root: our public headers alone (none of the
#      stand-ins' or the agent's), no utility library, and no file holding a path of the
#      build machine (the source tree, the work folder);
#   5. the agent's host (tests/foreign/host) built against the root through find_package
#      (its header folders and its library named by the variables a consumer sets) and
#      through pkg-config, and run: "foreignHost: ok".
#
# Variables: SOURCE_DIR, WORK_DIR, GENERATOR, MAKE_PROGRAM, CXX, PKG_CONFIG, DPKG_DEB,
# VERSION, VERSION_MAJOR.

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME agentPackageTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR WORK_DIR GENERATOR CXX PKG_CONFIG DPKG_DEB VERSION VERSION_MAJOR)

set(ENV{LD_LIBRARY_PATH} "")
set(ENV{CMAKE_PREFIX_PATH} "")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 2)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(foreign ${SOURCE_DIR}/tests/foreign)
set(package_sh ${SOURCE_DIR}/scripts/package.sh)

# ---- 1. a tool missing ----
# A PATH of every program of this machine but dpkg-shlibdeps.
set(path_dir ${WORK_DIR}/path)
file(WRITE ${WORK_DIR}/path.sh [=[
mkdir -p "$1"
for p in /usr/local/bin/* /usr/local/sbin/* /usr/bin/* /usr/sbin/*; do
    n=${p##*/}
    [ "$n" = dpkg-shlibdeps ] || [ -e "$1/$n" ] || ln -s "$p" "$1/$n"
done
]=])
run_step("a PATH without dpkg-shlibdeps" bash ${WORK_DIR}/path.sh ${path_dir})
set(ENV{ORVEL_PACKAGE_BUILD_DIR} ${WORK_DIR}/noToolBuild)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${path_dir} bash ${package_sh}
                        ${WORK_DIR}/noToolDebs
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "package.sh: dpkg-shlibdeps is missing" OR
   EXISTS ${WORK_DIR}/noToolBuild OR EXISTS ${WORK_DIR}/noToolDebs)
  message(FATAL_ERROR "agentPackageTest: package.sh without dpkg-shlibdeps did not stop at "
                      "once naming it (${rc}):\n${out}\n${err}")
endif()

# ---- 2. the agent's utility library ----
set(generator -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX})
if(MAKE_PROGRAM)
  list(APPEND generator -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
set(zul_build ${WORK_DIR}/zulUtil)
run_step("configure of the agent's utility library" ${CMAKE_COMMAND} ${generator}
         -S ${foreign}/zulUtil -B ${zul_build} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run_step("build of the agent's utility library" ${CMAKE_COMMAND} --build ${zul_build})
set(zul_library ${zul_build}/libzulUtil.so.1)

# ---- 3. two runs, two utility packages ----
run_step("dpkg --print-architecture" dpkg --print-architecture)
string(STRIP "${step_output}" arch)
run_step("dpkg-architecture" dpkg-architecture -qDEB_HOST_MULTIARCH)
string(STRIP "${step_output}" multiarch)
set(libdir usr/lib/${multiarch})
set(options -DORVEL_HOST_CONTRACT_DIR=${foreign}/contract
    -DORVEL_ZUL_INCLUDE_DIR=${foreign}/zulUtil/include -DORVEL_ZUL_LIBRARY=${zul_library})
set(ENV{ORVEL_PACKAGE_BUILD_DIR} ${WORK_DIR}/build)
set(debs ${WORK_DIR}/debs)
foreach(zul_package agent-zulutil-first agent-zulutil-second)
  run_step("scripts/package.sh, the agent route with ${zul_package}"
           bash ${package_sh} ${debs} ${options} --zul-package ${zul_package})
  if(NOT step_output MATCHES "lintian: no error, no warning, no hardening tag")
    message(FATAL_ERROR "agentPackageTest: lintian did not pass the packages:\n${step_output}")
  endif()
  set(runtime_deb ${debs}/liborvelcontrol${VERSION_MAJOR}_${VERSION}_${arch}.deb)
  run_step("dpkg-deb -f" ${DPKG_DEB} -f ${runtime_deb} Depends)
  string(STRIP "${step_output}" depends)
  if(NOT depends MATCHES "(^|, )${zul_package}(, |$)" OR depends MATCHES "agent-zulutil-first.*agent-zulutil-second|standin")
    message(FATAL_ERROR "agentPackageTest: the run with ${zul_package} gave a module that "
                        "depends on \"${depends}\"")
  endif()
endforeach()
file(GLOB built RELATIVE ${debs} ${debs}/*.deb ${debs}/*.ddeb)
list(SORT built)
set(expected liborvelcontrol-dev_${VERSION}_${arch}.deb
    liborvelcontrol${VERSION_MAJOR}-dbgsym_${VERSION}_${arch}.deb
    liborvelcontrol${VERSION_MAJOR}_${VERSION}_${arch}.deb)
if(NOT built STREQUAL expected)
  message(FATAL_ERROR "agentPackageTest: the agent route gave ${built}, not ${expected}")
endif()
# The digest of the agent's headers, as check-contracts.sh and the CMake package take it.
include(${SOURCE_DIR}/cmake/orvelControlContractDigest.cmake)
set(entries contract/msgTransmit.h contract/httpClient.h contract/config.h
    contract/onlineClientConf.h contract/confMsgHandler.h zul/zulLogMessage.h
    zul/zulMutexUtil.h zul/zulStringUtil.h zul/zulFileUtil.h zul/zulGetTickClock.h)
orvelControl_contract_paths("${entries}" ${foreign}/contract ${foreign}/zulUtil/include paths)
orvelControl_contract_sums("${entries}" "${paths}" sums missing)
orvelControl_contract_digest("${sums}" digest)
string(SUBSTRING "${digest}" 0 16 short)
run_step("dpkg-deb -f" ${DPKG_DEB} -f ${runtime_deb} Provides)
string(STRIP "${step_output}" provides)
if(NOT provides STREQUAL "orvelcontrol-contract-${short}")
  message(FATAL_ERROR "agentPackageTest: the module provides \"${provides}\", not "
                      "orvelcontrol-contract-${short} of the agent's headers")
endif()

# ---- 4. nothing of the agent's, nothing of this machine ----
set(root ${WORK_DIR}/root)
foreach(deb IN LISTS expected)
  run_step("dpkg-deb -x ${deb}" ${DPKG_DEB} -x ${debs}/${deb} ${root})
  run_step("dpkg-deb -e ${deb}" ${DPKG_DEB} -e ${debs}/${deb} ${root}/DEBIAN-${deb})
endforeach()
file(GLOB headers RELATIVE ${root}/usr/include/orvelControl ${root}/usr/include/orvelControl/*)
list(SORT headers)
if(NOT headers STREQUAL "confMsgHandlerMgr.h;orvelControl.h;protocolHandler.h;singleton.h;threadAnnotations.h")
  message(FATAL_ERROR "agentPackageTest: the headers packaged are ${headers}, not our public "
                      "ones less the agent's confMsgHandler.h")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
foreach(file IN LISTS files)
  if(file MATCHES "libzulUtil|/include/orvelcontrol-standins/")
    message(FATAL_ERROR "agentPackageTest: the packages hold ${file}")
  endif()
  if(IS_SYMLINK ${file})
    continue()
  endif()
  foreach(path ${SOURCE_DIR} ${WORK_DIR})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
    file(STRINGS ${file} hits LIMIT_COUNT 1 REGEX "${pattern}")
    if(hits)
      message(FATAL_ERROR "agentPackageTest: ${file} holds the path ${path}")
    endif()
  endforeach()
endforeach()

# ---- 5. the agent's host against the root ----
set(host_build ${WORK_DIR}/cmakeHost)
run_step("configure of the agent's host against the packages" ${CMAKE_COMMAND} ${generator}
         -S ${foreign}/host -B ${host_build} -DCMAKE_BUILD_TYPE=Debug
         -DCMAKE_PREFIX_PATH=${root}/usr -DorvelControl_ZULUTIL_LIBRARY=${zul_library}
         -DORVEL_CONSUMER_CONTRACT_DIR=${foreign}/contract
         -DORVEL_CONSUMER_ZUL_INCLUDE_DIR=${foreign}/zulUtil/include)
run_step("build of the agent's host against the packages" ${CMAKE_COMMAND} --build ${host_build})
run_step("the agent's host (find_package)" ${host_build}/foreignHost)
if(NOT step_output MATCHES "foreignHost: ok")
  message(FATAL_ERROR "agentPackageTest: the agent's host (find_package) said: ${step_output}")
endif()

set(ENV{PKG_CONFIG_PATH} ${root}/${libdir}/pkgconfig)
run_step("pkg-config" ${PKG_CONFIG} --define-variable=prefix=${root}/usr --cflags --libs orvelControl)
string(STRIP "${step_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
find_path(rapidjson_dir rapidjson/document.h PATHS /usr/include /usr/local/include REQUIRED)
set(pc_host ${WORK_DIR}/pkgConfigHost)
run_step("pkg-config build of the agent's host"
         ${CXX} -std=c++17 -g -Wall -Wextra -Werror -I${foreign}/contract
         -I${foreign}/zulUtil/include -I${rapidjson_dir} -DRAPIDJSON_48BITPOINTER_OPTIMIZATION=0
         -DRAPIDJSON_HAS_STDSTRING=1 ${foreign}/host/main.cpp ${pc_flags} -L${zul_build}
         -rdynamic -Wl,-rpath,${root}/${libdir}:${zul_build} -o ${pc_host})
run_step("the agent's host (pkg-config)" ${pc_host})
if(NOT step_output MATCHES "foreignHost: ok")
  message(FATAL_ERROR "agentPackageTest: the agent's host (pkg-config) said: ${step_output}")
endif()

message(STATUS "agentPackageTest: the agent route's packages hold nothing of the agent's nor "
               "of this machine, depend on each run's utility package, and host the agent")
