# The contracts the module is compiled against: the host's (transmitter, HTTP client,
# CConfig, COnlineClientConf, the listener interface, the singleton template) and the
# utility library's (the zul*.h headers and libzulUtil.so.1).
#
# By default they are this tree's own rendering: src/platform/ and include/, with the
# stand-in of libzulUtil.so.1 built from zulUtil/. An agent builds the module against its
# own declarations and library instead with one option:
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
#                                  folders)
#
# Against the agent's contracts only the module is built (and installed): the tests, the
# reference host and the benchmarks define or call our own contracts and stand-in.
#
# Sets ORVEL_OWN_CONTRACTS (ON when the contracts are this tree's), ORVEL_ZUL_TARGET (the
# target of libzulUtil.so.1 the module links), ORVEL_CONTRACT_INCLUDE_DIRS (the agent's
# folders, which go on the include path ahead of ours, so that the agent's header of a
# name wins over this tree's) and ORVEL_AGENT_HEADERS (the headers of include/ that the
# agent has its own of).

set(ORVEL_HOST_CONTRACT_DIR "" CACHE PATH
    "Folder of the agent's own host contract headers (empty: this tree's)")
set(ORVEL_ZUL_INCLUDE_DIR "" CACHE PATH
    "Folder of the agent's utility headers (empty: ORVEL_HOST_CONTRACT_DIR)")
set(ORVEL_ZUL_LIBRARY "" CACHE FILEPATH
    "The agent's libzulUtil.so.1 (empty: looked for next to its headers)")

# Host contract headers the module includes, and the utility headers.
set(ORVEL_HOST_CONTRACT_HEADERS msgTransmit.h httpClient.h config.h onlineClientConf.h)
set(ORVEL_HOST_OPTIONAL_HEADERS confMsgHandler.h singleton.h)
set(ORVEL_ZUL_HEADERS zulLogMessage.h zulMutexUtil.h zulStringUtil.h zulFileUtil.h
    zulGetTickClock.h)

if(NOT ORVEL_HOST_CONTRACT_DIR)
  if(ORVEL_ZUL_INCLUDE_DIR OR ORVEL_ZUL_LIBRARY)
    message(FATAL_ERROR
            "ORVEL_ZUL_INCLUDE_DIR and ORVEL_ZUL_LIBRARY go with ORVEL_HOST_CONTRACT_DIR: the "
            "agent's utility library is used with the agent's host contracts")
  endif()
  set(ORVEL_OWN_CONTRACTS ON)
  set(ORVEL_ZUL_TARGET zulUtil)
  set(ORVEL_CONTRACT_INCLUDE_DIRS "")
  set(ORVEL_AGENT_HEADERS "")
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
if(NOT EXISTS "${ORVEL_ZUL_LIBRARY}")
  message(FATAL_ERROR "ORVEL_ZUL_LIBRARY: ${ORVEL_ZUL_LIBRARY} does not exist")
endif()

# The headers' folder goes with ORVEL_CONTRACT_INCLUDE_DIRS, not with this target: an
# imported target's folders are system folders, searched after all of ours.
add_library(orvel_agent_zul SHARED IMPORTED)
set_target_properties(orvel_agent_zul PROPERTIES IMPORTED_LOCATION "${ORVEL_ZUL_LIBRARY}")
set(ORVEL_ZUL_TARGET orvel_agent_zul)

set(ORVEL_CONTRACT_INCLUDE_DIRS "${_orvel_host_dir}" "${_orvel_zul_dir}")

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
