# The Debian packages are built from debian/ (scripts/package.sh runs dpkg-buildpackage on
# a copy of the tree); this file only keeps the version of debian/changelog, which names
# the packages' version, the same as the project's: a configure stops when they differ.

set(_orvel_changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
if(EXISTS ${_orvel_changelog})
  file(STRINGS ${_orvel_changelog} _orvel_first LIMIT_COUNT 1)
  if(NOT _orvel_first MATCHES "^orvelcontrol \\(([^)]+)\\) ")
    message(FATAL_ERROR "debian/changelog does not open with \"orvelcontrol (VERSION) ...\": "
                        "${_orvel_first}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "debian/changelog's version ${CMAKE_MATCH_1} is not the project's "
                        "version ${PROJECT_VERSION}: add a changelog entry for it")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_orvel_changelog})
endif()
unset(_orvel_changelog)
unset(_orvel_first)
