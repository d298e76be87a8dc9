# The contracts the module is compiled against: the host's (transmitter, HTTP client,
# CConfig, COnlineClientConf, the listener interface, the singleton template) and the
# utility library's (the zul*.h headers and libzulUtil.so.1).
#
# By default they are this tree's own rendering: standins/contracts/ and include/, with the
# stand-in of libzulUtil.so.1 built from standins/zulUtil/ and its headers in
# standins/zulUtil/include/. An agent builds the module against its own declarations and library instead with one
# option:
#
#   -DORVEL_HOST_CONTRACT_DIR=DIR  the folder of the agent's msgTransmit.h, httpClient.h,
#                                  config.h and onlineClientConf.h. Its confMsgHandler.h
#                                  and singleton.h, when it has them, are taken instead of
#                                  ours. The utility headers and the library are looked
#                                  for there too, unless named with:
#   -DORVEL_ZUL_INCLUDE_DIR=DIR    the folder of zulLogMessage.h, zulMutexUtil.h,
#                                  zulStringUtil.h, zulFileUtil.h, zulGetTickClock.h
#                                  (default: ORVEL_HOST_CONTRACT_DIR)
#   -DORVEL_ZUL_LIBRARY=FILE       the agent's libzulUtil.so.1 (default: found in the
#                                  headers' folders, their ../lib, or the system's library
#                                  folders), or the name of a target of the project that
#                                  takes this tree in and builds the library itself
#   -DORVEL_ZUL_SANDBOX_HEADER=H   the agent's header that defines zul::CMicroVmSandboxInfo
#                                  (a name looked for in the utility and host folders, or
#                                  a full path), when its utility headers define the class;
#                                  without it the module compiles its own copy
#                                  (standins/zulUtil/include/zulMicroVmSandboxInfo.h), and an agent
#                                  header that defines the class stops the configure.
#
# Against the agent's contracts only the module is built (and installed): the tests, the
# reference host and the benchmarks define or call our own contracts and stand-in.
#
# Sets ORVEL_OWN_CONTRACTS (ON when the contracts are this tree's), ORVEL_ZUL_TARGET (the
# target of libzulUtil.so.1 the module links), ORVEL_CONTRACT_INCLUDE_DIRS (the contract
# folders, which go on the include path ahead of include/, so that the agent's header of a
# name wins over this tree's), ORVEL_AGENT_HEADERS (the headers of include/ that the agent
# has its own of), ORVEL_ZUL_SANDBOX_INCLUDE (what the module includes for
# zul::CMicroVmSandboxInfo) and, for the digest that the installed package records of every
# header whose layout or inline code the module compiles in (orvelControlContractDigest.cmake),
# ORVEL_CONTRACT_DIGEST_HEADERS ("contract/NAME" for a header of the host contract folder,
# "zul/NAME" for one of the utility headers' folder) with ORVEL_CONTRACT_DIGEST_PATHS (the
# files the module was built with, in the same order).

set(ORVEL_HOST_CONTRACT_DIR "" CACHE PATH
    "Folder of the agent's own host contract headers (empty: this tree's)")
set(ORVEL_ZUL_INCLUDE_DIR "" CACHE PATH
    "Folder of the agent's utility headers (empty: ORVEL_HOST_CONTRACT_DIR)")
set(ORVEL_ZUL_LIBRARY "" CACHE FILEPATH
    "The agent's libzulUtil.so.1 (empty: looked for next to its headers)")
set(ORVEL_ZUL_SANDBOX_HEADER "" CACHE STRING
    "The agent's header that defines zul::CMicroVmSandboxInfo (empty: the module's own copy)")

# Host contract headers the module includes, and the utility headers.
set(ORVEL_HOST_CONTRACT_HEADERS msgTransmit.h httpClient.h config.h onlineClientConf.h)
set(ORVEL_HOST_OPTIONAL_HEADERS confMsgHandler.h singleton.h)
set(ORVEL_ZUL_HEADERS zulLogMessage.h zulMutexUtil.h zulStringUtil.h zulFileUtil.h
    zulGetTickClock.h)

if(NOT ORVEL_HOST_CONTRACT_DIR)
  if(ORVEL_ZUL_INCLUDE_DIR OR ORVEL_ZUL_LIBRARY OR ORVEL_ZUL_SANDBOX_HEADER)
    message(FATAL_ERROR
            "ORVEL_ZUL_INCLUDE_DIR, ORVEL_ZUL_LIBRARY and ORVEL_ZUL_SANDBOX_HEADER go with "
            "ORVEL_HOST_CONTRACT_DIR: the agent's utility library is used with the agent's "
            "host contracts")
  endif()
  set(ORVEL_OWN_CONTRACTS ON)
  set(ORVEL_ZUL_TARGET zulUtil)
  set(ORVEL_CONTRACT_INCLUDE_DIRS "${PROJECT_SOURCE_DIR}/standins/contracts")
  set(ORVEL_AGENT_HEADERS "")
  set(ORVEL_ZUL_SANDBOX_INCLUDE zulMicroVmSandboxInfo.h)
  # Installed together in one folder, which a consumer names for both.
  list(TRANSFORM ORVEL_HOST_CONTRACT_HEADERS PREPEND "contract/" OUTPUT_VARIABLE _orvel_contract)
  list(TRANSFORM ORVEL_ZUL_HEADERS PREPEND "zul/" OUTPUT_VARIABLE _orvel_zul)
  set(ORVEL_CONTRACT_DIGEST_HEADERS ${_orvel_contract} ${_orvel_zul} zul/zulMicroVmSandboxInfo.h)
  list(TRANSFORM ORVEL_HOST_CONTRACT_HEADERS PREPEND "${PROJECT_SOURCE_DIR}/standins/contracts/"
       OUTPUT_VARIABLE _orvel_contract)
  list(TRANSFORM ORVEL_ZUL_HEADERS PREPEND "${PROJECT_SOURCE_DIR}/standins/zulUtil/include/"
       OUTPUT_VARIABLE _orvel_zul)
  set(ORVEL_CONTRACT_DIGEST_PATHS ${_orvel_contract} ${_orvel_zul}
      "${PROJECT_SOURCE_DIR}/standins/zulUtil/include/zulMicroVmSandboxInfo.h")
  unset(_orvel_contract)
  unset(_orvel_zul)
  return()
endif()

set(ORVEL_OWN_CONTRACTS OFF)
get_filename_component(_orvel_host_dir "${ORVEL_HOST_CONTRACT_DIR}" ABSOLUTE)
if(ORVEL_ZUL_INCLUDE_DIR)
  get_filename_component(_orvel_zul_dir "${ORVEL_ZUL_INCLUDE_DIR}" ABSOLUTE)
else()
  set(_orvel_zul_dir "${_orvel_host_dir}")
endif()

# Every header the module includes must be the agent's: a missing one would otherwise be
# taken from this tree without a word.
set(_orvel_missing "")
foreach(_orvel_header IN LISTS ORVEL_HOST_CONTRACT_HEADERS)
  if(NOT EXISTS "${_orvel_host_dir}/${_orvel_header}")
    list(APPEND _orvel_missing "${_orvel_host_dir}/${_orvel_header}")
  endif()
endforeach()
foreach(_orvel_header IN LISTS ORVEL_ZUL_HEADERS)
  if(NOT EXISTS "${_orvel_zul_dir}/${_orvel_header}")
    list(APPEND _orvel_missing "${_orvel_zul_dir}/${_orvel_header}")
  endif()
endforeach()
if(_orvel_missing)
  list(JOIN _orvel_missing "\n  " _orvel_missing)
  message(FATAL_ERROR "The agent's contract headers lack:\n  ${_orvel_missing}")
endif()

# The agent's headers that replace ones of include/, left out of the install.
set(ORVEL_AGENT_HEADERS "")
foreach(_orvel_header IN LISTS ORVEL_HOST_OPTIONAL_HEADERS)
  if(EXISTS "${_orvel_host_dir}/${_orvel_header}")
    list(APPEND ORVEL_AGENT_HEADERS ${_orvel_header})
  endif()
endforeach()

# zul::CMicroVmSandboxInfo: the agent's own when it has one, since a second definition
# beside the agent's is a redefinition in the module's build and two definitions of
# GetSandboxId() in one process.
if(ORVEL_ZUL_SANDBOX_HEADER)
  if(IS_ABSOLUTE "${ORVEL_ZUL_SANDBOX_HEADER}")
    set(ORVEL_ZUL_SANDBOX_INCLUDE "${ORVEL_ZUL_SANDBOX_HEADER}")
  elseif(EXISTS "${_orvel_zul_dir}/${ORVEL_ZUL_SANDBOX_HEADER}")
    set(ORVEL_ZUL_SANDBOX_INCLUDE "${_orvel_zul_dir}/${ORVEL_ZUL_SANDBOX_HEADER}")
  else()
    set(ORVEL_ZUL_SANDBOX_INCLUDE "${_orvel_host_dir}/${ORVEL_ZUL_SANDBOX_HEADER}")
  endif()
  if(NOT EXISTS "${ORVEL_ZUL_SANDBOX_INCLUDE}")
    message(FATAL_ERROR "ORVEL_ZUL_SANDBOX_HEADER: ${ORVEL_ZUL_SANDBOX_HEADER} is in neither "
                        "${_orvel_zul_dir} nor ${_orvel_host_dir}")
  endif()
else()
  file(GLOB _orvel_agent_all_headers "${_orvel_zul_dir}/*.h" "${_orvel_host_dir}/*.h")
  list(REMOVE_DUPLICATES _orvel_agent_all_headers)
  foreach(_orvel_header IN LISTS _orvel_agent_all_headers)
    # A definition, not a declaration: the name followed by a base list, a brace or the
    # line's end.
    file(STRINGS "${_orvel_header}" _orvel_definition
         REGEX "class[ \t]+CMicroVmSandboxInfo([ \t]+final)?([ \t]*[:{].*)?[ \t]*$")
    if(_orvel_definition)
      get_filename_component(_orvel_name "${_orvel_header}" NAME)
      message(FATAL_ERROR
              "${_orvel_header} defines zul::CMicroVmSandboxInfo, of which the module has a "
              "copy of its own; name the agent's header instead: "
              "-DORVEL_ZUL_SANDBOX_HEADER=${_orvel_name}")
    endif()
  endforeach()
  set(ORVEL_ZUL_SANDBOX_INCLUDE "${PROJECT_SOURCE_DIR}/standins/zulUtil/include/zulMicroVmSandboxInfo.h")
  unset(_orvel_agent_all_headers)
  unset(_orvel_definition)
  unset(_orvel_name)
endif()

if(NOT ORVEL_ZUL_LIBRARY)
  get_filename_component(_orvel_host_parent "${_orvel_host_dir}" DIRECTORY)
  get_filename_component(_orvel_zul_parent "${_orvel_zul_dir}" DIRECTORY)
  find_library(_orvel_found_zul NAMES libzulUtil.so.1
               HINTS "${_orvel_host_dir}" "${_orvel_zul_dir}" "${_orvel_host_parent}/lib"
                     "${_orvel_zul_parent}/lib")
  if(NOT _orvel_found_zul)
    message(FATAL_ERROR
            "libzulUtil.so.1 was found neither next to the agent's headers nor in the "
            "library path; name it with -DORVEL_ZUL_LIBRARY=FILE")
  endif()
  set(ORVEL_ZUL_LIBRARY "${_orvel_found_zul}" CACHE FILEPATH
      "The agent's libzulUtil.so.1 (empty: looked for next to its headers)" FORCE)
  unset(_orvel_found_zul CACHE)
endif()
if(TARGET "${ORVEL_ZUL_LIBRARY}")
  # A superproject's own target: linked as it is, built before the module.
  set(ORVEL_ZUL_TARGET "${ORVEL_ZUL_LIBRARY}")
elseif(NOT EXISTS "${ORVEL_ZUL_LIBRARY}")
  message(FATAL_ERROR "ORVEL_ZUL_LIBRARY: ${ORVEL_ZUL_LIBRARY} is neither a file nor a target "
                      "defined before this tree is added")
else()
  add_library(orvel_agent_zul SHARED IMPORTED)
  set_target_properties(orvel_agent_zul PROPERTIES IMPORTED_LOCATION "${ORVEL_ZUL_LIBRARY}")
  set(ORVEL_ZUL_TARGET orvel_agent_zul)
endif()

set(ORVEL_CONTRACT_INCLUDE_DIRS "${_orvel_host_dir}" "${_orvel_zul_dir}")

# What the digest covers: the host contracts with the agent's singleton.h and
# confMsgHandler.h, the utility headers and the agent's sandbox header, each by the folder
# a consumer names for it. A sandbox header given by a full path elsewhere counts as one of
# the utility headers. The module's own sandbox copy is not the agent's and is left out.
set(ORVEL_CONTRACT_DIGEST_HEADERS "")
set(ORVEL_CONTRACT_DIGEST_PATHS "")
foreach(_orvel_header IN LISTS ORVEL_HOST_CONTRACT_HEADERS ORVEL_AGENT_HEADERS)
  list(APPEND ORVEL_CONTRACT_DIGEST_HEADERS "contract/${_orvel_header}")
  list(APPEND ORVEL_CONTRACT_DIGEST_PATHS "${_orvel_host_dir}/${_orvel_header}")
endforeach()
foreach(_orvel_header IN LISTS ORVEL_ZUL_HEADERS)
  list(APPEND ORVEL_CONTRACT_DIGEST_HEADERS "zul/${_orvel_header}")
  list(APPEND ORVEL_CONTRACT_DIGEST_PATHS "${_orvel_zul_dir}/${_orvel_header}")
endforeach()
if(ORVEL_ZUL_SANDBOX_HEADER)
  get_filename_component(_orvel_name "${ORVEL_ZUL_SANDBOX_INCLUDE}" NAME)
  get_filename_component(_orvel_folder "${ORVEL_ZUL_SANDBOX_INCLUDE}" DIRECTORY)
  if(_orvel_folder STREQUAL _orvel_host_dir AND NOT _orvel_folder STREQUAL _orvel_zul_dir)
    set(_orvel_entry "contract/${_orvel_name}")
  else()
    set(_orvel_entry "zul/${_orvel_name}")
  endif()
  if(NOT _orvel_entry IN_LIST ORVEL_CONTRACT_DIGEST_HEADERS)  # e.g. the agent's zulFileUtil.h
    list(APPEND ORVEL_CONTRACT_DIGEST_HEADERS "${_orvel_entry}")
    list(APPEND ORVEL_CONTRACT_DIGEST_PATHS "${ORVEL_ZUL_SANDBOX_INCLUDE}")
  endif()
  unset(_orvel_entry)
  unset(_orvel_name)
  unset(_orvel_folder)
endif()

message(STATUS "Contracts: the agent's, from ${_orvel_host_dir} and ${_orvel_zul_dir}; "
               "${ORVEL_ZUL_LIBRARY}. Only the module is built.")
foreach(_orvel_option ORVEL_BUILD_TESTS ORVEL_BUILD_HOST ORVEL_BUILD_BENCH ORVEL_BUILD_FUZZ
                      ORVEL_INSTALL_STANDINS)
  set(${_orvel_option} OFF)
endforeach()

unset(_orvel_host_dir)
unset(_orvel_zul_dir)
unset(_orvel_host_parent)
unset(_orvel_zul_parent)
unset(_orvel_missing)
unset(_orvel_header)
unset(_orvel_option)
