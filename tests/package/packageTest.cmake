# Builds the evaluation set of Debian packages (debian/, through scripts/package.sh) and
# uses them as a host team with the packages alone would (cmake -P script).
#
# Run by ctest (tests/package/CMakeLists.txt passes the variables below). Steps:
#   1. scripts/package.sh into WORK_DIR/debs, its build in WORK_DIR/build: dpkg-buildpackage
#      -us -uc -b, then lintian -I over the .changes, which must report no error, no
#      warning and no hardening tag;
#   2. each package holds its own files: the library under its full version and its
#      SONAME link (liborvelcontrol2), the plain link, our public headers alone, CMake and
#      pkg-config files and both check scripts (liborvelcontrol-dev), orvel-host and its
#      manual page (orvel-host), the stand-in libzulUtil.so.1
#      (orvelcontrol-standin-zulutil) and the stand-in headers in a folder of their own
#      (orvelcontrol-standin-dev); the runtime and development packages are Multi-Arch:
#      same, every ELF package has its -dbgsym package, and the control fields say what
#      they depend on and which contracts they were built against;
#   3. the packages unpacked into WORK_DIR/root (dpkg-deb -x): the library has no run path,
#      the .pc file normal paths (prefix=/usr);
#   4. tests/install/tinyHost built with find_package and with the flags of pkg-config
#      (the root given as the prefix, for /usr) against that root alone and run with no
#      LD_LIBRARY_PATH (the hosts give themselves a run path to the unpacked folders, as a
#      host of an unusual prefix does);
#   5. the unpacked check-host.sh and check-contracts.sh, as the CMake package and the
#      .pc file name them, pass for those hosts and the unpacked headers;
#   6. the unpacked orvel-host runs its demo with the module and the stand-in of the root
#      (found through LD_LIBRARY_PATH, which stands for the system folder).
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
if(NOT step_output MATCHES "lintian: no error, no warning, no hardening tag")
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
set(zul_deb ${WORK_DIR}/debs/orvelcontrol-standin-zulutil_${VERSION}_${arch}.deb)
set(standin_dev_deb ${WORK_DIR}/debs/orvelcontrol-standin-dev_${VERSION}_${arch}.deb)
set(all_debs ${runtime_deb} ${dev_deb} ${host_deb} ${zul_deb} ${standin_dev_deb})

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
  "usr/include/orvelControl/confMsgHandlerMgr.h"
  "usr/include/orvelControl/threadAnnotations.h"
  "${libdir}/cmake/orvelControl/orvelControlConfig.cmake"
  "${libdir}/pkgconfig/orvelControl.pc"
  "usr/libexec/orvelControl/check-contracts.sh"
  "usr/libexec/orvelControl/check-host.sh")
expect_in_package(${host_deb}
  "usr/bin/orvel-host"
  "usr/share/man/man1/orvel-host.1.gz")
expect_in_package(${zul_deb}
  "${libdir}/libzulUtil.so.1 -> libzulUtil.so.1.0.0")
expect_in_package(${standin_dev_deb}
  "${libdir}/libzulUtil.so -> libzulUtil.so.1"
  "usr/include/orvelcontrol-standins/msgTransmit.h"
  "usr/include/orvelcontrol-standins/zulMutexUtil.h"
  "${libdir}/pkgconfig/orvelcontrol-standins.pc")
# The module in one package only, the stand-in library in its own; no contract or utility
# header beside ours.
foreach(deb IN LISTS all_debs)
  package_files(${deb} files)
  foreach(item IN LISTS files)
    string(REGEX REPLACE " -> .*$" "" path "${item}")
    if((path MATCHES "liborvelControl\\.so\\.${VERSION_MAJOR}" AND NOT deb STREQUAL runtime_deb) OR
       (path MATCHES "^\\./${libdir}/libzulUtil\\.so\\.1" AND NOT deb STREQUAL zul_deb) OR
       (path MATCHES "libzulUtil" AND NOT deb MATCHES "standin") OR
       path MATCHES "^\\./usr/include/orvelControl/(zul|msgTransmit|config|httpClient|onlineClientConf)")
      message(FATAL_ERROR "packageTest: ${deb} holds ${path}")
    endif()
  endforeach()
endforeach()

# Fields: Multi-Arch, a -dbgsym package of every ELF package, the contracts named.
foreach(deb ${runtime_deb} ${dev_deb} ${zul_deb} ${standin_dev_deb})
  control_field(${deb} Multi-Arch multi_arch)
  if(NOT multi_arch STREQUAL "same")
    message(FATAL_ERROR "packageTest: ${deb} is Multi-Arch \"${multi_arch}\", not same")
  endif()
endforeach()
foreach(name liborvelcontrol${VERSION_MAJOR} orvel-host orvelcontrol-standin-zulutil)
  if(NOT EXISTS ${WORK_DIR}/debs/${name}-dbgsym_${VERSION}_${arch}.deb AND
     NOT EXISTS ${WORK_DIR}/debs/${name}-dbgsym_${VERSION}_${arch}.ddeb)
    message(FATAL_ERROR "packageTest: no -dbgsym package of ${name}")
  endif()
endforeach()
control_field(${runtime_deb} Provides provides)
if(NOT provides MATCHES "(^|, )orvelcontrol-contract-[0-9a-f]+(, |$)")
  message(FATAL_ERROR "packageTest: liborvelcontrol${VERSION_MAJOR} provides \"${provides}\", "
                      "no orvelcontrol-contract-<digest>")
endif()
control_field(${runtime_deb} Description description)
if(NOT description MATCHES "Stand-in contracts, for evaluation only")
  message(FATAL_ERROR "packageTest: the runtime package does not say it was built against "
                      "the stand-ins:\n${description}")
endif()

control_field(${runtime_deb} Depends depends)
if(NOT depends MATCHES "(^|, )orvelcontrol-standin-zulutil \\(>= ${VERSION}\\)(, |$)" OR
   NOT depends MATCHES "libc6 \\(>= ")
  message(FATAL_ERROR "packageTest: liborvelcontrol${VERSION_MAJOR} depends on \"${depends}\", "
                      "not on the stand-in's package and the C library")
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
if(NOT triggers MATCHES "(^|\n)activate-noawait ldconfig\n" OR EXISTS ${WORK_DIR}/control/postinst)
  message(FATAL_ERROR "packageTest: the runtime package does not leave ldconfig to its trigger")
endif()

# ---- 3. the unpacked root ----
set(root ${WORK_DIR}/root)
foreach(deb IN LISTS all_debs)
  run_step("dpkg-deb -x ${deb}" ${DPKG_DEB} -x ${deb} ${root})
endforeach()
run_step("readelf of the module" ${READELF} -d ${root}/${libdir}/liborvelControl.so.${VERSION})
if(step_output MATCHES "(RPATH|RUNPATH)")
  message(FATAL_ERROR "packageTest: the packaged module has a run path:\n${step_output}")
endif()
file(STRINGS ${root}/${libdir}/pkgconfig/orvelControl.pc pc_prefix REGEX "^prefix=")
if(NOT pc_prefix STREQUAL "prefix=/usr")
  message(FATAL_ERROR "packageTest: the packaged .pc file has ${pc_prefix}, not prefix=/usr")
endif()

# ---- 4. hosts against the root alone ----
set(host_source ${WORK_DIR}/tinyHostSource)
file(COPY ${HOST_SOURCE_DIR}/ ${SOURCE_DIR}/tests/support/recordingTransmit.h
          ${SOURCE_DIR}/tests/support/testHostObjects.h
     DESTINATION ${host_source})
set(zul_dir ${root}/${libdir})

# find_package: the root is the prefix; CMake gives the host a run path to the folders of
# the libraries it links.
set(cmake_host ${WORK_DIR}/cmakeHost)
set(configure ${CMAKE_COMMAND} -G ${GENERATOR} -S ${host_source} -B ${cmake_host}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_PREFIX_PATH=${root}/usr)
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

# pkg-config: the .pc files of the root, whose prefix /usr stands for the root.
set(ENV{PKG_CONFIG_PATH} ${root}/${libdir}/pkgconfig)
run_step("pkg-config" ${PKG_CONFIG} --define-variable=prefix=${root}/usr --cflags --libs orvelControl)
string(STRIP "${step_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(pc_host ${WORK_DIR}/pkgConfigHost)
run_step("pkg-config build of tinyHost against the packages"
         ${CXX} -std=c++17 -Wall -Wextra -Werror ${host_source}/main.cpp ${pc_flags}
         -rdynamic -Wl,-rpath,${root}/${libdir} -o ${pc_host})
run_step("tinyHost (pkg-config)" ${pc_host})
if(NOT step_output MATCHES "tinyHost: ok")
  message(FATAL_ERROR "packageTest: tinyHost (pkg-config) said: ${step_output}")
endif()
foreach(variable host_check contract_check)
  run_step("pkg-config --variable=${variable}" ${PKG_CONFIG} --define-variable=prefix=${root}/usr
           --variable=${variable} orvelControl)
  string(STRIP "${step_output}" pc_${variable})
endforeach()

# ---- 5. the check scripts of the root ----
file(REAL_PATH ${root}/usr/libexec/orvelControl/check-host.sh check_host)
file(REAL_PATH ${root}/usr/libexec/orvelControl/check-contracts.sh check_contracts)
foreach(named cmake_CHECK_HOST pc_host_check cmake_CHECK_CONTRACTS pc_contract_check)
  file(REAL_PATH "${${named}}" path)
  if(NOT path STREQUAL check_host AND NOT path STREQUAL check_contracts)
    message(FATAL_ERROR "packageTest: ${named} names \"${${named}}\", not a script of the root")
  endif()
endforeach()
run_step("check-host.sh (find_package host)" bash ${cmake_CHECK_HOST} ${cmake_host}/tinyHost)
run_step("check-host.sh (pkg-config host)" bash ${pc_host_check} ${pc_host})
run_step("check-host.sh (orvel-host)" bash ${check_host} ${root}/usr/bin/orvel-host)
run_step("check-contracts.sh (the root's stand-in headers, the .pc file named)"
         bash ${cmake_CHECK_CONTRACTS} --pc ${root}/${libdir}/pkgconfig/orvelControl.pc
         ${root}/usr/include/orvelcontrol-standins)

# ---- 6. the packaged orvel-host ----
set(ENV{LD_LIBRARY_PATH} ${root}/${libdir})
run_step("orvel-host --demo" ${root}/usr/bin/orvel-host --demo)
set(ENV{LD_LIBRARY_PATH} "")
foreach(event "\"event\":\"init\",\"result\":true" "\"event\":\"send\",\"type\":\"T_MSG_MACHINE_INFO_RSP\""
              "\"event\":\"https\",\"enabled\":true" "\"event\":\"stopped\"")
  string(FIND "${step_output}" "${event}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "packageTest: orvel-host --demo printed no ${event}:\n${step_output}\n${step_error}")
  endif()
endforeach()

message(STATUS "packageTest: the evaluation packages, hosts built and run against them alone, "
               "their check scripts passed, orvel-host ran its demo")
