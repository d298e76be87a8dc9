# Installation: what a host team needs to build a host around liborvelControl.so.
#
#   cmake --install build --prefix DIR [--component COMPONENT]
#
# installs, under DIR, by component (LIBDIR is lib, or lib/<multiarch> for the prefix /usr):
#   runtime
#     LIBDIR/liborvelControl.so.<version>     the module (RUNPATH: see below)
#     LIBDIR/liborvelControl.so.<major>       its SONAME, the name a linked host records, a
#                                             link to the file above
#   development
#     LIBDIR/liborvelControl.so               a link to the SONAME, for -lorvelControl
#     include/orvelControl/*.h                the public headers (less those the agent has
#                                             its own of), in one folder; never a contract
#                                             or utility header
#     LIBDIR/cmake/orvelControl/              the CMake package: find_package(orvelControl)
#                                             gives the imported target orvel::control
#     LIBDIR/pkgconfig/orvelControl.pc        the same for pkg-config
#     libexec/orvelControl/check-contracts.sh compares a consumer's header folders with the
#                                             digest the .pc file records
#     libexec/orvelControl/check-host.sh      checks that a host's files give the module what
#                                             it binds to
#   host (the reference host, with its own stand-in of the utility library)
#     bin/orvel-host
#     LIBDIR/orvel-host/libzulUtil.so.1       found by orvel-host's run path alone
#   standins (for trying the module out on a machine without the agent's library)
#     LIBDIR/libzulUtil.so.1                  beside the module, which finds it there, with
#                                             the link libzulUtil.so
#     include/orvelcontrol-standins/*.h       the stand-in host contract and utility headers
#     LIBDIR/pkgconfig/orvelcontrol-standins.pc  their pkg-config file, which orvelControl.pc
#                                             of such a build requires
#     bin/orvel-host
# Without --component, runtime and development are installed; host and standins as well
# when ORVEL_INSTALL_STANDINS is ON. The stand-in never comes by default, so that it never
# shadows the host's real libzulUtil.so.1.
#
# A module built against an agent's libzulUtil.so.1 file (ORVEL_ZUL_LIBRARY) for a prefix
# outside the system folders remembers where that library lay: its run path holds that
# folder after $ORIGIN, the package looks there after the module's own folder, and the .pc
# file gives its folder as -L and as run path. For the system folders (the packages) and for
# a library that is a target of a superproject nothing of the build machine is recorded:
# the library is found where the agent's own packages put it. Both
# record the sums and the digest of the headers whose layout or inline code the module
# compiles in (orvelControlContractDigest.cmake), which the package compares with a
# consumer's own when it names their folders (ORVEL_CONSUMER_CONTRACT_DIR,
# ORVEL_CONSUMER_ZUL_INCLUDE_DIR), and check-contracts.sh for a pkg-config consumer.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvelControl)
set(ORVEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(ORVEL_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/orvelControl)

# A project that takes this tree in installs the module with its own install; our
# development files only when it asks for them (ORVEL_INSTALL_DEVELOPMENT).
if(ORVEL_INSTALL_DEVELOPMENT)
  install(TARGETS orvelControl
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                  NAMELINK_COMPONENT development
          FILE_SET HEADERS DESTINATION ${ORVEL_INSTALL_HEADERDIR} COMPONENT development)
  set(_orvel_development "")
else()
  install(TARGETS orvelControl
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
  set(_orvel_development EXCLUDE_FROM_ALL)
endif()

# ---- what the package remembers of the build ----
# The install's library folder is a system one when the loader searches it by default
# (/usr/lib/x86_64-linux-gnu for the prefix /usr): a library there carries no run path, as
# Debian's policy asks. The prefix given at configure time decides; `cmake --install
# --prefix` does not change it.
set(ORVEL_SYSTEM_LIBDIR OFF)
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES OR
   CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
  set(ORVEL_SYSTEM_LIBDIR ON)
endif()

# The agent's utility library, remembered by an install outside the system folders; none
# for the stand-in, which must not stand in for the host's own library, none for the
# system folders, where the agent's packages put theirs, and none for a target.
set(ORVEL_PACKAGE_ZUL_LIBRARY "")
if(NOT ORVEL_OWN_CONTRACTS AND NOT ORVEL_SYSTEM_LIBDIR AND NOT TARGET "${ORVEL_ZUL_LIBRARY}")
  get_filename_component(ORVEL_PACKAGE_ZUL_LIBRARY "${ORVEL_ZUL_LIBRARY}" ABSOLUTE)
endif()

# The module's run path outside the system folders: a libzulUtil.so.1 next to it first,
# then the folder of the agent's library it was built against, then the system's search
# path. A host's own run path serves only the host's own dependencies, and a host that
# calls nothing in the library records none on it when linked with --as-needed, so the
# module must find the library by itself. A system folder is left out: the loader searches
# it anyway. In a system folder the module has no run path: the install removes it.
#
# The build tree's files carry their install run path already (with a system folder, the
# one for the build tree alone), and the install edits it where it must: left to rewrite
# it, CMake would give the build tree's files a run path that ends in an empty entry,
# which the loader reads as the current directory.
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
if(ORVEL_SYSTEM_LIBDIR)
  install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:orvelControl>\")"
          COMPONENT runtime)
endif()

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
# The check scripts are helper programs of the development files: where Debian puts those.
set(ORVEL_INSTALL_SCRIPTDIR ${CMAKE_INSTALL_LIBEXECDIR}/orvelControl)
set(ORVEL_INSTALL_STANDIN_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/orvelcontrol-standins)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/orvelControlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/orvelControlConfig.cmake
  INSTALL_DESTINATION ${ORVEL_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR ORVEL_INSTALL_HEADERDIR ORVEL_INSTALL_SCRIPTDIR
            ORVEL_INSTALL_STANDIN_HEADERDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/install/orvelControlConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/orvelControlConfig.cmake
              ${PROJECT_BINARY_DIR}/install/orvelControlConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/orvelControlContractDigest.cmake
        DESTINATION ${ORVEL_INSTALL_CMAKEDIR} COMPONENT development ${_orvel_development})

# ---- pkg-config ----
# Outside the system folders the prefix is found from the .pc file's own place, so the file
# stays right for any --prefix given at install time and for a moved tree; in them (the
# packages) it is the prefix itself, which gives normal paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "orvelControl.pc needs a relative CMAKE_INSTALL_LIBDIR")
endif()
if(ORVEL_SYSTEM_LIBDIR)
  set(ORVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(ORVEL_PC_PREFIX "\${pcfiledir}")
  string(REPLACE "/" ";" _orvel_pc_parts "${ORVEL_INSTALL_PKGCONFIGDIR}")
  foreach(_orvel_part IN LISTS _orvel_pc_parts)
    string(APPEND ORVEL_PC_PREFIX "/..")
  endforeach()
  unset(_orvel_pc_parts)
  unset(_orvel_part)
endif()
# Where the contract and utility headers come from: with this tree's contracts the
# stand-ins' own .pc file; with an agent's, the agent's pkg-config package when it has one
# (ORVEL_PC_REQUIRES), or else the host's own include path and the library by its file
# name, since a runtime install may have no libzulUtil.so link; its folder as -L and run
# path when the install remembers one.
set(ORVEL_PC_REQUIRES "" CACHE STRING
    "The agent's pkg-config package of its contract headers and libzulUtil.so.1, which orvelControl.pc requires (empty: none)")
if(ORVEL_OWN_CONTRACTS)
  set(ORVEL_PC_REQUIRES_LINE "Requires: orvelcontrol-standins")
elseif(ORVEL_PC_REQUIRES)
  set(ORVEL_PC_REQUIRES_LINE "Requires: ${ORVEL_PC_REQUIRES}")
else()
  set(ORVEL_PC_REQUIRES_LINE "")
endif()
set(ORVEL_PC_ZUL_FLAGS "")
if(NOT ORVEL_PC_REQUIRES_LINE)
  set(ORVEL_PC_ZUL_FLAGS "-l:libzulUtil.so.1")
endif()
if(ORVEL_PACKAGE_ZUL_LIBRARY)
  get_filename_component(_orvel_zul_dir "${ORVEL_PACKAGE_ZUL_LIBRARY}" DIRECTORY)
  get_filename_component(_orvel_zul_name "${ORVEL_PACKAGE_ZUL_LIBRARY}" NAME)
  set(ORVEL_PC_ZUL_FLAGS "-L${_orvel_zul_dir} -Wl,-rpath,${_orvel_zul_dir} -l:${_orvel_zul_name}")
  unset(_orvel_zul_dir)
  unset(_orvel_zul_name)
endif()
list(JOIN ORVEL_CONTRACT_DIGEST_HEADERS " " ORVEL_PC_CONTRACT_HEADERS)
list(JOIN ORVEL_CONTRACT_SUMS " " ORVEL_PC_CONTRACT_SUMS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/orvelControl.pc.in
               ${PROJECT_BINARY_DIR}/install/orvelControl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/orvelControl.pc
        DESTINATION ${ORVEL_INSTALL_PKGCONFIGDIR} COMPONENT development ${_orvel_development})
# What the Debian packages record of the contracts (debian/rules reads it): the digest, and
# the folder of the agent's library for dpkg-shlibdeps.
set(_orvel_zul_libdir "")
if(NOT ORVEL_OWN_CONTRACTS AND NOT TARGET "${ORVEL_ZUL_LIBRARY}")
  get_filename_component(_orvel_zul_libdir "${ORVEL_ZUL_LIBRARY}" ABSOLUTE)
  get_filename_component(_orvel_zul_libdir "${_orvel_zul_libdir}" DIRECTORY)
endif()
file(WRITE ${PROJECT_BINARY_DIR}/orvel-contracts.txt
     "own_contracts=${ORVEL_OWN_CONTRACTS}\ndigest=${ORVEL_CONTRACT_DIGEST}\n"
     "zul_libdir=${_orvel_zul_libdir}\n")
unset(_orvel_zul_libdir)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/check-contracts.sh
                 ${PROJECT_SOURCE_DIR}/scripts/check-host.sh
        DESTINATION ${ORVEL_INSTALL_SCRIPTDIR} COMPONENT development ${_orvel_development})

# ---- the reference host and the stand-in, only on request ----
if(ORVEL_INSTALL_STANDINS)
  set(_orvel_standins_all "")
else()
  set(_orvel_standins_all EXCLUDE_FROM_ALL)
endif()
# orvel-host finds the stand-in of its own install (component host) in a folder that only
# its run path names, where it can never stand in for an agent's libzulUtil.so.1; else the
# one beside the module (component standins). A system library folder never gets the
# stand-in, where every process would take it: there the component standins puts it into
# orvel-host's folder too.
set(ORVEL_INSTALL_HOST_LIBDIR ${CMAKE_INSTALL_LIBDIR}/orvel-host)
if(TARGET zulUtil AND ORVEL_OWN_CONTRACTS)
  install(TARGETS zulUtil
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT standins
          ${_orvel_standins_all})
  # The stand-in headers in a folder of their own, which only the stand-ins' .pc file and
  # the CMake package of a build against them name: a host of the agent's never sees them.
  set(_orvel_standin_headers "")
  foreach(_orvel_header IN LISTS ORVEL_HOST_CONTRACT_HEADERS)
    list(APPEND _orvel_standin_headers ${PROJECT_SOURCE_DIR}/standins/contracts/${_orvel_header})
  endforeach()
  foreach(_orvel_header IN LISTS ORVEL_ZUL_HEADERS ITEMS zulMicroVmSandboxInfo.h)
    list(APPEND _orvel_standin_headers ${PROJECT_SOURCE_DIR}/standins/zulUtil/include/${_orvel_header})
  endforeach()
  install(FILES ${_orvel_standin_headers} DESTINATION ${ORVEL_INSTALL_STANDIN_HEADERDIR}
          COMPONENT standins ${_orvel_standins_all})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orvelcontrol-standins.pc.in
                 ${PROJECT_BINARY_DIR}/install/orvelcontrol-standins.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/orvelcontrol-standins.pc
          DESTINATION ${ORVEL_INSTALL_PKGCONFIGDIR} COMPONENT standins ${_orvel_standins_all})
  unset(_orvel_standin_headers)
  unset(_orvel_header)
  if(TARGET orvel-host)
    install(TARGETS zulUtil
            LIBRARY DESTINATION ${ORVEL_INSTALL_HOST_LIBDIR} COMPONENT host NAMELINK_SKIP
            ${_orvel_standins_all})
  endif()
endif()
# orvel-host's run path: its own stand-in's folder, then, outside the system folders, the
# module's, and from the build tree's bin/, the build's lib/. Installed into the system
# folders it keeps the first alone.
if(TARGET orvel-host)
  set(_orvel_host_rpath "$ORIGIN/../${ORVEL_INSTALL_HOST_LIBDIR}")
  set(_orvel_installed_rpath "${_orvel_host_rpath}")
  if(NOT ORVEL_SYSTEM_LIBDIR)
    list(APPEND _orvel_host_rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib" OR ORVEL_SYSTEM_LIBDIR)
    list(APPEND _orvel_host_rpath "$ORIGIN/../lib")  # the build tree's lib/
  endif()
  set_target_properties(orvel-host PROPERTIES
    INSTALL_RPATH "${_orvel_host_rpath}" BUILD_WITH_INSTALL_RPATH ON)
  foreach(_orvel_component host standins)
    install(TARGETS orvel-host
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${_orvel_component}
            ${_orvel_standins_all})
    if(ORVEL_SYSTEM_LIBDIR)
      install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:orvel-host>\" NEW_RPATH \"${_orvel_installed_rpath}\")"
              COMPONENT ${_orvel_component} ${_orvel_standins_all})
    endif()
  endforeach()
  unset(_orvel_host_rpath)
  unset(_orvel_installed_rpath)
  unset(_orvel_component)
endif()
# Its manual page, dated from SOURCE_DATE_EPOCH when set (string(TIMESTAMP) takes it).
if(TARGET orvel-host)
  string(TIMESTAMP _orvel_man_date "%Y-%m-%d" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/orvel-host.1.in
                 ${PROJECT_BINARY_DIR}/install/orvel-host.1 @ONLY)
  foreach(_orvel_component host standins)
    install(FILES ${PROJECT_BINARY_DIR}/install/orvel-host.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${_orvel_component}
            ${_orvel_standins_all})
  endforeach()
  unset(_orvel_man_date)
  unset(_orvel_component)
endif()
unset(_orvel_standins_all)
unset(_orvel_development)
