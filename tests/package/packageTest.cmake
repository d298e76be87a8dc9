# Builds the Debian packages with scripts/package.sh and uses them as a host team with the
# packages alone would (cmake -P script).
#
# Run by ctest (tests/package/CMakeLists.txt passes the variables below). Steps:
#   1. scripts/package.sh into WORK_DIR/debs, its build in WORK_DIR/build; when lintian is
#      installed the script fails on any error or warning of it;
#   2. each package holds its own files: the library under its full version and its
#      SONAME link (liborvelcontrol2), the plain link, headers, CMake and pkg-config files
#      and both check scripts (liborvelcontrol-dev), orvel-host with its stand-in in a
#      private folder (orvel-host), and the control fields say what they depend on;
#   3. the three unpacked into WORK_DIR/root (dpkg-deb -x): the library has no run path;
#   4. tests/install/tinyHost built with find_package and with the flags of pkg-config
#      against that root alone and run with no LD_LIBRARY_PATH (the hosts give themselves
#      a run path to the unpacked folders, as a host of an unusual prefix does); the host
#      package's stand-in plays the agent's libzulUtil.so.1;
#   5. the unpacked check-host.sh and check-contracts.sh, as the CMake package and the
#      .pc file name them, pass for those hosts and the unpacked headers;
#   6. the unpacked orvel-host runs its demo with the module of the root (found through
#      LD_LIBRARY_PATH, which stands for the system folder) and the stand-in of its
#      private folder (through its own run path).
#
# Variables: SOURCE_DIR, WORK_DIR, HOST_SOURCE_DIR, GENERATOR, MAKE_PROGRAM, CXX, READELF,
# PKG_CONFIG, DPKG_DEB, VERSION, VERSION_MAJOR.

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME packageTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR WORK_DIR HOST_SOURCE_DIR GENERATOR CXX READELF PKG_CONFIG
                  DPKG_DEB VERSION VERSION_MAJOR)

set(ENV{LD_LIBRARY_PATH} "")
set(ENV{CMAKE_PREFIX_PATH} "")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{DESTDIR} "")
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 2)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# ---- 1. the packages ----
set(ENV{ORVEL_PACKAGE_BUILD_DIR} ${WORK_DIR}/build)
run_step("scripts/package.sh" bash ${SOURCE_DIR}/scripts/package.sh ${WORK_DIR}/debs)
find_program(lintian NAMES lintian)
if(lintian AND NOT step_output MATCHES "lintian: no error, no warning")
  message(FATAL_ERROR "packageTest: lintian did not pass the packages:\n${step_output}")
endif()
run_step("dpkg --print-architecture" dpkg --print-architecture)
string(STRIP "${step_output}" arch)
run_step("dpkg-architecture" dpkg-architecture -qDEB_HOST_MULTIARCH)
string(STRIP "${step_output}" multiarch)
set(libdir usr/lib/${multiarch})
set(runtime_deb ${WORK_DIR}/debs/liborvelcontrol${VERSION_MAJOR}_${VERSION}_${arch}.deb)
set(dev_deb ${WORK_DIR}/debs/liborvelcontrol-dev_${VERSION}_${arch}.deb)
set(host_deb ${WORK_DIR}/debs/orvel-host_${VERSION}_${arch}.deb)

# ---- 2. which file in which package ----
# package_files(DEB OUT): the paths the package holds, "./usr/..." one per item, with
# " -> TARGET" for a link.
function(package_files deb out_var)
  run_step("dpkg-deb -c ${deb}" ${DPKG_DEB} -c ${deb})
  string(REGEX REPLACE "[^\n]* \\./" "./" listing "${step_output}")
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  set(${out_var} "${listing}" PARENT_SCOPE)
endfunction()

function(expect_in_package deb)
  package_files(${deb} files)
  foreach(path IN LISTS ARGN)
    if(NOT "./${path}" IN_LIST files)
      message(FATAL_ERROR "packageTest: ${deb} lacks ${path}; it holds:\n${files}")
    endif()
  endforeach()
endfunction()

# control_field(DEB FIELD OUT)
function(control_field deb field out_var)
  run_step("dpkg-deb -f ${deb} ${field}" ${DPKG_DEB} -f ${deb} ${field})
  string(STRIP "${step_output}" value)
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

set(soname liborvelControl.so.${VERSION_MAJOR})
expect_in_package(${runtime_deb}
  "${libdir}/liborvelControl.so.${VERSION}"
  "${libdir}/${soname} -> liborvelControl.so.${VERSION}"
  "usr/share/doc/liborvelcontrol${VERSION_MAJOR}/copyright")
expect_in_package(${dev_deb}
  "${libdir}/liborvelControl.so -> ${soname}"
  "usr/include/orvelControl/orvelControl.h"
  "usr/include/orvelControl/zulMutexUtil.h"
  "${libdir}/cmake/orvelControl/orvelControlConfig.cmake"
  "${libdir}/pkgconfig/orvelControl.pc"
  "usr/share/orvelControl/check-contracts.sh"
  "usr/share/orvelControl/check-host.sh")
expect_in_package(${host_deb}
  "usr/bin/orvel-host"
  "${libdir}/orvel-host/libzulUtil.so.1 -> libzulUtil.so.1.0.0"
  "usr/share/man/man1/orvel-host.1.gz")
# The module and the stand-in each in one package only, and the stand-in never in the
# system library folder.
foreach(deb ${runtime_deb} ${dev_deb} ${host_deb})
  package_files(${deb} files)
  foreach(item IN LISTS files)
    string(REGEX REPLACE " -> .*$" "" path "${item}")
    if(path MATCHES "^\\./${libdir}/libzulUtil" OR
       (path MATCHES "liborvelControl\\.so\\.${VERSION_MAJOR}" AND NOT deb STREQUAL runtime_deb) OR
       (path MATCHES "libzulUtil" AND NOT deb STREQUAL host_deb))
      message(FATAL_ERROR "packageTest: ${deb} holds ${path}")
    endif()
  endforeach()
endforeach()

control_field(${runtime_deb} Depends depends)
if(NOT depends MATCHES "(^|, )libzulutil1(, |$)" OR NOT depends MATCHES "libc6 \\(>= ")
  message(FATAL_ERROR "packageTest: liborvelcontrol${VERSION_MAJOR} depends on \"${depends}\", "
                      "not on libzulutil1 and the C library")
endif()
foreach(deb ${dev_deb} ${host_deb})
  control_field(${deb} Depends depends)
  if(NOT depends MATCHES "(^|, )liborvelcontrol${VERSION_MAJOR} \\(= ${VERSION}\\)(, |$)")
    message(FATAL_ERROR "packageTest: ${deb} depends on \"${depends}\", not on "
                        "liborvelcontrol${VERSION_MAJOR} (= ${VERSION})")
  endif()
endforeach()
run_step("control files of the runtime package" ${DPKG_DEB} -e ${runtime_deb} ${WORK_DIR}/control)
file(READ ${WORK_DIR}/control/shlibs shlibs)
if(NOT shlibs STREQUAL "liborvelControl ${VERSION_MAJOR} liborvelcontrol${VERSION_MAJOR} (>= ${VERSION})\n")
  message(FATAL_ERROR "packageTest: the runtime package's shlibs file is \"${shlibs}\"")
endif()
file(READ ${WORK_DIR}/control/triggers triggers)
if(NOT triggers MATCHES "^activate-noawait ldconfig\n$" OR EXISTS ${WORK_DIR}/control/postinst)
  message(FATAL_ERROR "packageTest: the runtime package does not leave ldconfig to its trigger")
endif()

# ---- 3. the unpacked root ----
set(root ${WORK_DIR}/root)
foreach(deb ${runtime_deb} ${dev_deb} ${host_deb})
  run_step("dpkg-deb -x ${deb}" ${DPKG_DEB} -x ${deb} ${root})
endforeach()
run_step("readelf of the module" ${READELF} -d ${root}/${libdir}/liborvelControl.so.${VERSION})
if(step_output MATCHES "(RPATH|RUNPATH)")
  message(FATAL_ERROR "packageTest: the packaged module has a run path:\n${step_output}")
endif()

# ---- 4. hosts against the root alone ----
set(host_source ${WORK_DIR}/tinyHostSource)
file(COPY ${HOST_SOURCE_DIR}/ ${SOURCE_DIR}/tests/support/recordingTransmit.h
          ${SOURCE_DIR}/tests/support/testHostObjects.h
     DESTINATION ${host_source})
set(zul_dir ${root}/${libdir}/orvel-host)

# find_package: the root is the prefix; CMake gives the host a run path to the folders of
# the libraries it links.
set(cmake_host ${WORK_DIR}/cmakeHost)
set(configure ${CMAKE_COMMAND} -G ${GENERATOR} -S ${host_source} -B ${cmake_host}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_PREFIX_PATH=${root}/usr -DorvelControl_ZULUTIL_LIBRARY=${zul_dir}/libzulUtil.so.1)
if(MAKE_PROGRAM)
  list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run_step("configure of tinyHost against the packages" ${configure})
run_step("build of tinyHost against the packages" ${CMAKE_COMMAND} --build ${cmake_host})
run_step("tinyHost (find_package)" ${cmake_host}/tinyHost)
if(NOT step_output MATCHES "tinyHost: ok")
  message(FATAL_ERROR "packageTest: tinyHost (find_package) said: ${step_output}")
endif()
file(STRINGS ${cmake_host}/checkScripts.txt check_lines)
foreach(line IN LISTS check_lines)
  if(line MATCHES "^(CHECK_HOST|CHECK_CONTRACTS)=(.*)$")
    set(cmake_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()

# pkg-config: the .pc file of the root, its folder for the utility library added, as its
# text asks of a library outside the linker's path.
pkg_config_flags(${root} ${libdir} pc_flags)
set(ENV{PKG_CONFIG_PATH} ${root}/${libdir}/pkgconfig)
set(pc_host ${WORK_DIR}/pkgConfigHost)
run_step("pkg-config build of tinyHost against the packages"
         ${CXX} -std=c++17 -Wall -Wextra -Werror ${host_source}/main.cpp ${pc_flags}
         -L${zul_dir} -rdynamic -Wl,-rpath,${root}/${libdir}:${zul_dir} -o ${pc_host})
run_step("tinyHost (pkg-config)" ${pc_host})
if(NOT step_output MATCHES "tinyHost: ok")
  message(FATAL_ERROR "packageTest: tinyHost (pkg-config) said: ${step_output}")
endif()
foreach(variable host_check contract_check)
  run_step("pkg-config --variable=${variable}" ${PKG_CONFIG} --variable=${variable} orvelControl)
  string(STRIP "${step_output}" pc_${variable})
endforeach()

# ---- 5. the check scripts of the root ----
file(REAL_PATH ${root}/usr/share/orvelControl/check-host.sh check_host)
file(REAL_PATH ${root}/usr/share/orvelControl/check-contracts.sh check_contracts)
foreach(named cmake_CHECK_HOST pc_host_check cmake_CHECK_CONTRACTS pc_contract_check)
  file(REAL_PATH "${${named}}" path)
  if(NOT path STREQUAL check_host AND NOT path STREQUAL check_contracts)
    message(FATAL_ERROR "packageTest: ${named} names \"${${named}}\", not a script of the root")
  endif()
endforeach()
run_step("check-host.sh (find_package host)" bash ${cmake_CHECK_HOST} ${cmake_host}/tinyHost)
run_step("check-host.sh (pkg-config host)" bash ${pc_host_check} ${pc_host})
run_step("check-host.sh (orvel-host)" bash ${check_host} ${root}/usr/bin/orvel-host)
run_step("check-contracts.sh (the root's headers, through the .pc file)"
         bash ${pc_contract_check} ${root}/usr/include/orvelControl)
run_step("check-contracts.sh (the root's headers, the .pc file named)"
         bash ${cmake_CHECK_CONTRACTS} --pc ${root}/${libdir}/pkgconfig/orvelControl.pc
         ${root}/usr/include/orvelControl)

# ---- 6. the packaged orvel-host ----
set(ENV{LD_LIBRARY_PATH} ${root}/${libdir})
run_step("ldd of orvel-host" ldd ${root}/usr/bin/orvel-host)
string(FIND "${step_output}"
       "libzulUtil.so.1 => ${root}/usr/bin/../lib/${multiarch}/orvel-host/libzulUtil.so.1 " at)
if(at EQUAL -1)
  message(FATAL_ERROR "packageTest: orvel-host does not take the stand-in of its private folder:\n${step_output}")
endif()
run_step("orvel-host --demo" ${root}/usr/bin/orvel-host --demo)
set(ENV{LD_LIBRARY_PATH} "")
foreach(event "\"event\":\"init\",\"result\":true" "\"event\":\"send\",\"type\":\"T_MSG_MACHINE_INFO_RSP\""
              "\"event\":\"https\",\"enabled\":true" "\"event\":\"stopped\"")
  string(FIND "${step_output}" "${event}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "packageTest: orvel-host --demo printed no ${event}:\n${step_output}\n${step_error}")
  endif()
endforeach()

message(STATUS "packageTest: three packages, hosts built and run against them alone, "
               "their check scripts passed, orvel-host ran its demo")
