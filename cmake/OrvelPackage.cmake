# Debian packages of the install components (scripts/package.sh builds them):
#
#   liborvelcontrol2     component runtime: liborvelControl.so.<version> and its SONAME
#                        link, with a shlibs file and the ldconfig trigger
#   liborvelcontrol-dev  component development: the link liborvelControl.so, the headers,
#                        the CMake package, the .pc file and the check scripts
#   orvel-host           component host: the reference host with its private stand-in
#
# Each package carries its copyright file and changelog in share/doc/<package>/, which the
# components install as well. The runtime package's dependencies come from the library
# (dpkg-shlibdeps) and ORVEL_DEB_ZUL_PACKAGE, the agent's package of libzulUtil.so.1, which
# dpkg-shlibdeps cannot find; the others depend on the runtime package of their version.
# With SOURCE_DATE_EPOCH set, the changelog's date and the packages' timestamps are that
# time, so that two builds of one commit give packages of the same contents.

set(ORVEL_DEB_ZUL_PACKAGE "libzulutil1" CACHE STRING
    "The agent's Debian package that holds libzulUtil.so.1 (empty: no such dependency)")
set(ORVEL_DEB_MAINTAINER "liborvelControl developers <liborvelcontrol@users.noreply.example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(_orvel_deb_runtime liborvelcontrol${PROJECT_VERSION_MAJOR})
set(_orvel_deb_dev liborvelcontrol-dev)
set(_orvel_deb_host orvel-host)

# ---- the files Debian asks of every package ----
set(_orvel_deb_dir ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${_orvel_deb_dir})
string(TIMESTAMP _orvel_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${_orvel_deb_dir}/changelog
     "orvelcontrol (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Version ${PROJECT_VERSION} of liborvelControl.so.\n\n"
     " -- ${ORVEL_DEB_MAINTAINER}  ${_orvel_deb_date}\n")
find_program(ORVEL_GZIP gzip REQUIRED)
# gzip -n leaves out the file's name and time, so that the file depends on its text alone.
function(orvel_deb_gzip source target)
  execute_process(COMMAND ${ORVEL_GZIP} -9nc ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${source} failed")
  endif()
endfunction()
orvel_deb_gzip(${_orvel_deb_dir}/changelog ${_orvel_deb_dir}/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/orvel-host.1)

set(_orvel_host_exclude "")
if(NOT ORVEL_INSTALL_STANDINS)
  set(_orvel_host_exclude EXCLUDE_FROM_ALL)
endif()
foreach(_orvel_component runtime development host)
  if(_orvel_component STREQUAL "runtime")
    set(_orvel_package ${_orvel_deb_runtime})
  elseif(_orvel_component STREQUAL "development")
    set(_orvel_package ${_orvel_deb_dev})
  elseif(TARGET orvel-host)
    set(_orvel_package ${_orvel_deb_host})
  else()
    continue()
  endif()
  set(_orvel_exclude "")
  if(_orvel_component STREQUAL "host")
    set(_orvel_exclude ${_orvel_host_exclude})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_orvel_deb_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_orvel_package}
          COMPONENT ${_orvel_component} ${_orvel_exclude})
endforeach()
if(TARGET orvel-host)
  orvel_deb_gzip(${PROJECT_SOURCE_DIR}/packaging/orvel-host.1 ${_orvel_deb_dir}/orvel-host.1.gz)
  install(FILES ${_orvel_deb_dir}/orvel-host.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT host ${_orvel_host_exclude})
endif()

# ---- CPack ----
set(CPACK_PACKAGE_NAME orvelcontrol)
set(CPACK_PACKAGE_VENDOR "liborvelControl developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET orvel-host)
  list(APPEND CPACK_COMPONENTS_ALL host)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A native version: the packages are made from this tree by its own developers.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps must find every library a file needs; these of the build belong to no
# installed package, so it leaves them out of the dependencies, which name them instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_orvel_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${ORVEL_DEB_ZUL_PACKAGE}")
# The shlibs file: a program linked against this version needs this version or a later
# one of the same SONAME. Written here rather than by CPack, which would declare the
# host package's private stand-in as well. The ldconfig trigger takes the place of
# maintainer scripts that call ldconfig: naming a postinst and a postrm that do not exist
# keeps CPack from writing those (it warns that it leaves them out).
file(WRITE ${_orvel_deb_dir}/shlibs
     "liborvelControl ${PROJECT_VERSION_MAJOR} ${_orvel_deb_runtime} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_orvel_deb_dir}/shlibs
    ${PROJECT_SOURCE_DIR}/packaging/triggers
    ${_orvel_deb_dir}/no-maintainer-script/postinst ${_orvel_deb_dir}/no-maintainer-script/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION [=[control module of the host agent
liborvelControl.so answers the server's machine-information request with a
JSON report of the machine, applies the client configuration that the server
pushes, and offers the agent's other modules a switch query and a registry of
configuration listeners. It owns no thread: the agent's host process drives it
through the class COrvelControl.]=])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${_orvel_deb_dev})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_orvel_deb_runtime} (= ${PROJECT_VERSION})")
# check-host.sh reads symbol tables with nm, check-contracts.sh the .pc file with pkg-config.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "binutils, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [=[control module of the host agent - development files
The headers, the link liborvelControl.so, the CMake package
(find_package(orvelControl) gives the target orvel::control) and the
pkg-config file of liborvelControl.so, with check-contracts.sh, which compares
a host's header folders with those the module was built against, and
check-host.sh, which checks that a host's files give the module what it binds
to.]=])

set(CPACK_DEBIAN_HOST_PACKAGE_NAME ${_orvel_deb_host})
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "${_orvel_deb_runtime} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_HOST_DESCRIPTION [=[reference host of the control module liborvelControl.so
orvel-host starts the module, carries out JSON lines of input (requests,
pushes, switch queries, listeners) and writes one JSON event per line;
orvel-host --demo runs a built-in session. It brings a stand-in of the utility
library libzulUtil.so.1 in a folder of its own, which no other program
searches.]=])

include(CPack)

unset(_orvel_deb_runtime)
unset(_orvel_deb_dev)
unset(_orvel_deb_host)
unset(_orvel_deb_dir)
unset(_orvel_deb_date)
unset(_orvel_component)
unset(_orvel_package)
unset(_orvel_exclude)
unset(_orvel_host_exclude)
