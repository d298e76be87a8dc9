# Installation: what a host team needs to build a host around liborvelControl.so.
#
#   cmake --install build --prefix DIR
#
# installs, under DIR:
#   lib/liborvelControl.so.<major>         the module, its SONAME the file's name (RUNPATH
#                                          $ORIGIN, see below)
#   lib/liborvelControl.so                 the name hosts link and the agent's processes
#                                          load, a link to the file above
#   include/orvelControl/*.h               the public headers and, when the module was built
#                                          against this tree's contracts, the host and
#                                          utility contract headers, in one folder
#   lib/cmake/orvelControl/                the CMake package: find_package(orvelControl)
#                                          gives the imported target orvel::control
#   lib/pkgconfig/orvelControl.pc          the same for pkg-config
#   share/orvelControl/check-contracts.sh  compares a consumer's header folders with the
#                                          digest the .pc file records
#
# A module built against an agent's libzulUtil.so.1 (ORVEL_ZUL_LIBRARY) remembers where that
# library lay: its run path holds that folder after $ORIGIN, the package looks there after
# the module's own folder, and the .pc file gives its folder as -L and as run path. Both
# record the sums and the digest of the headers whose layout or inline code the module
# compiles in (orvelControlContractDigest.cmake), which the package compares with a
# consumer's own when it names their folders (ORVEL_CONSUMER_CONTRACT_DIR,
# ORVEL_CONSUMER_ZUL_INCLUDE_DIR), and check-contracts.sh for a pkg-config consumer.
#
# The utility-library stand-in (libzulUtil.so.1) and the reference host (orvel-host) are
# not installed by default, so that they never shadow the host's real libzulUtil.so.1.
# They form the install component "standins", which is installed
#   - with everything else when ORVEL_INSTALL_STANDINS is ON, or
#   - on request: cmake --install build --prefix DIR --component standins

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvelControl)
set(ORVEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(ORVEL_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/orvelControl)

install(TARGETS orvelControl
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module)

# The headers include one another by file name alone, so they all go into one folder.
# The contract headers go along only when they are ours: a module built against an agent's
# contracts is used with the agent's own headers, which must not be shadowed.
if(ORVEL_OWN_CONTRACTS)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ ${PROJECT_SOURCE_DIR}/contracts/
                    ${PROJECT_SOURCE_DIR}/zulUtil/include/
          DESTINATION ${ORVEL_INSTALL_HEADERDIR} COMPONENT module
          FILES_MATCHING PATTERN "*.h")
else()
  file(GLOB _orvel_public_headers ${PROJECT_SOURCE_DIR}/include/*.h)
  foreach(_orvel_header IN LISTS ORVEL_AGENT_HEADERS)
    list(REMOVE_ITEM _orvel_public_headers ${PROJECT_SOURCE_DIR}/include/${_orvel_header})
  endforeach()
  install(FILES ${_orvel_public_headers}
          DESTINATION ${ORVEL_INSTALL_HEADERDIR} COMPONENT module)
  unset(_orvel_public_headers)
  unset(_orvel_header)
endif()

# ---- what the package remembers of the build ----
# The agent's utility library; none for the stand-in, which must not stand in for the
# host's own library.
if(ORVEL_OWN_CONTRACTS)
  set(ORVEL_PACKAGE_ZUL_LIBRARY "")
else()
  get_filename_component(ORVEL_PACKAGE_ZUL_LIBRARY "${ORVEL_ZUL_LIBRARY}" ABSOLUTE)
endif()

# The module's run path: a libzulUtil.so.1 next to it first, then the folder of the agent's
# library it was built against, then the system's search path. A host's own run path
# serves only the host's own dependencies, and a host that calls nothing in the library
# records none on it when linked with --as-needed (this compiler's default), so the module
# must find the library by itself. A system folder is left out: the loader searches it
# anyway. The build tree's files carry their install run path already: left to rewrite it
# at install time, CMake would pad the build run path with an empty entry, which the loader
# reads as the current directory.
set(_orvel_rpath "$ORIGIN")
if(ORVEL_PACKAGE_ZUL_LIBRARY)
  get_filename_component(_orvel_zul_dir "${ORVEL_PACKAGE_ZUL_LIBRARY}" DIRECTORY)
  if(NOT _orvel_zul_dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES AND
     NOT _orvel_zul_dir IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
    list(APPEND _orvel_rpath "${_orvel_zul_dir}")
  endif()
  unset(_orvel_zul_dir)
endif()
set_target_properties(orvelControl PROPERTIES INSTALL_RPATH "${_orvel_rpath}"
                      BUILD_WITH_INSTALL_RPATH ON)
unset(_orvel_rpath)

# The sums and digest of the headers the module compiles in, taken anew whenever one of
# them changes.
include(${PROJECT_SOURCE_DIR}/cmake/orvelControlContractDigest.cmake)
orvelControl_contract_sums("${ORVEL_CONTRACT_DIGEST_HEADERS}" "${ORVEL_CONTRACT_DIGEST_PATHS}"
                           ORVEL_CONTRACT_SUMS _orvel_missing)
if(_orvel_missing)
  message(FATAL_ERROR "The module's contract headers lack: ${_orvel_missing}")
endif()
orvelControl_contract_digest("${ORVEL_CONTRACT_SUMS}" ORVEL_CONTRACT_DIGEST)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVEL_CONTRACT_DIGEST_PATHS})
unset(_orvel_missing)

# ---- CMake package ----
# Written by hand rather than exported: the module's link dependency on libzulUtil.so.1
# must resolve to the host's library, which is found when the package is loaded, not to
# the stand-in target of this build.
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/orvelControlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/orvelControlConfig.cmake
  INSTALL_DESTINATION ${ORVEL_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR ORVEL_INSTALL_HEADERDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/install/orvelControlConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/orvelControlConfig.cmake
              ${PROJECT_BINARY_DIR}/install/orvelControlConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/orvelControlContractDigest.cmake
        DESTINATION ${ORVEL_INSTALL_CMAKEDIR} COMPONENT module)

# ---- pkg-config ----
# The prefix is found from the .pc file's own place, so the file stays right for any
# --prefix given at install time and for a moved tree.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "orvelControl.pc needs a relative CMAKE_INSTALL_LIBDIR")
endif()
set(ORVEL_PC_TO_PREFIX "")
string(REPLACE "/" ";" _orvel_pc_parts "${ORVEL_INSTALL_PKGCONFIGDIR}")
foreach(_orvel_part IN LISTS _orvel_pc_parts)
  string(APPEND ORVEL_PC_TO_PREFIX "/..")
endforeach()
unset(_orvel_pc_parts)
unset(_orvel_part)
# The agent's utility library by its file name, since a runtime install may have no
# libzulUtil.so link; its folder as -L and run path when the build names one.
set(ORVEL_PC_ZUL_FLAGS "-l:libzulUtil.so.1")
if(ORVEL_PACKAGE_ZUL_LIBRARY)
  get_filename_component(_orvel_zul_dir "${ORVEL_PACKAGE_ZUL_LIBRARY}" DIRECTORY)
  get_filename_component(_orvel_zul_name "${ORVEL_PACKAGE_ZUL_LIBRARY}" NAME)
  set(ORVEL_PC_ZUL_FLAGS "-L${_orvel_zul_dir} -Wl,-rpath,${_orvel_zul_dir} -l:${_orvel_zul_name}")
  unset(_orvel_zul_dir)
  unset(_orvel_zul_name)
endif()
list(JOIN ORVEL_CONTRACT_DIGEST_HEADERS " " ORVEL_PC_CONTRACT_HEADERS)
list(JOIN ORVEL_CONTRACT_SUMS " " ORVEL_PC_CONTRACT_SUMS)
set(ORVEL_INSTALL_SCRIPTDIR ${CMAKE_INSTALL_DATADIR}/orvelControl)
configure_file(${PROJECT_SOURCE_DIR}/cmake/orvelControl.pc.in
               ${PROJECT_BINARY_DIR}/install/orvelControl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/orvelControl.pc
        DESTINATION ${ORVEL_INSTALL_PKGCONFIGDIR} COMPONENT module)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/check-contracts.sh
        DESTINATION ${ORVEL_INSTALL_SCRIPTDIR} COMPONENT module)

# ---- stand-ins, only on request ----
if(ORVEL_INSTALL_STANDINS)
  set(_orvel_standins_all "")
else()
  set(_orvel_standins_all EXCLUDE_FROM_ALL)
endif()
if(TARGET zulUtil)
  install(TARGETS zulUtil
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT standins NAMELINK_SKIP
          ${_orvel_standins_all})
endif()
if(TARGET orvel-host)
  set(_orvel_host_rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib")
    list(APPEND _orvel_host_rpath "$ORIGIN/../lib")  # the build tree's lib/
  endif()
  set_target_properties(orvel-host PROPERTIES
    INSTALL_RPATH "${_orvel_host_rpath}" BUILD_WITH_INSTALL_RPATH ON)
  unset(_orvel_host_rpath)
  install(TARGETS orvel-host
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT standins
          ${_orvel_standins_all})
endif()
unset(_orvel_standins_all)
