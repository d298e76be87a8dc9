# Builds the Debian packages three times and compares them byte for byte (cmake -P script).
#
# Run by ctest (tests/package/CMakeLists.txt passes the variables below). Steps:
#   1. the tree's files (those git tracks, or would, as they stand) copied into
#      WORK_DIR/a and WORK_DIR/second-folder, names of different lengths, and the same
#      files as `git archive` output, with no .git, unpacked into WORK_DIR/archive;
#   2. in each, scripts/package.sh, under the umasks 022, 002 and 077, with no
#      SOURCE_DATE_EPOCH in the environment: the time comes from debian/changelog;
#   3. every package of the three runs the same byte for byte, and the module's build_time
#      is debian/changelog's time;
#   4. no file of the packages, nor of their control parts, holds the path of any of the
#      folders.
#
# Variables: SOURCE_DIR, WORK_DIR, GIT, DPKG_DEB, VERSION, VERSION_MAJOR.

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME reproducibleTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR WORK_DIR GIT DPKG_DEB VERSION VERSION_MAJOR)

set(ENV{DESTDIR} "")
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 2)
unset(ENV{SOURCE_DATE_EPOCH})

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# ---- 1. two copies and an archive ----
run_step("git ls-files" ${GIT} -C ${SOURCE_DIR} ls-files --cached --others --exclude-standard)
string(REGEX REPLACE "\n$" "" files "${step_output}")
string(REPLACE "\n" ";" files "${files}")
set(copies ${WORK_DIR}/a ${WORK_DIR}/second-folder)
foreach(copy IN LISTS copies)
  foreach(file IN LISTS files)
    if(EXISTS ${SOURCE_DIR}/${file})  # a file deleted but not yet committed is left out
      get_filename_component(dir ${copy}/${file} DIRECTORY)
      file(COPY ${SOURCE_DIR}/${file} DESTINATION ${dir})
    endif()
  endforeach()
endforeach()
# The archive of the files as they stand: a tree written from an index of the first
# copy's own, so that the source's index is left alone.
set(archive ${WORK_DIR}/archive)
set(ENV{GIT_INDEX_FILE} ${WORK_DIR}/archive.index)
list(GET copies 0 first)
set(ENV{GIT_WORK_TREE} ${first})
run_step("git add (archive index)" ${GIT} --git-dir=${SOURCE_DIR}/.git add -A)
run_step("git write-tree" ${GIT} --git-dir=${SOURCE_DIR}/.git write-tree)
string(STRIP "${step_output}" tree)
unset(ENV{GIT_INDEX_FILE})
unset(ENV{GIT_WORK_TREE})
run_step("git archive" ${GIT} --git-dir=${SOURCE_DIR}/.git archive --format=tar
         --output=${WORK_DIR}/archive.tar ${tree})
file(MAKE_DIRECTORY ${archive})
file(ARCHIVE_EXTRACT INPUT ${WORK_DIR}/archive.tar DESTINATION ${archive})
if(EXISTS ${archive}/.git)
  message(FATAL_ERROR "reproducibleTest: the archive holds .git")
endif()

# ---- 2. the builds ----
set(trees ${copies} ${archive})
set(umasks 022 002 077)
foreach(tree umask IN ZIP_LISTS trees umasks)
  set(ENV{ORVEL_PACKAGE_BUILD_DIR} ${tree}/build-package)
  run_step("scripts/package.sh in ${tree} (umask ${umask})"
           bash -c "umask ${umask} && exec bash \"$0\" \"$1\"" ${tree}/scripts/package.sh
           ${tree}/debs)
endforeach()

# ---- 3. the same packages ----
file(GLOB debs RELATIVE ${first}/debs ${first}/debs/*.deb ${first}/debs/*.ddeb)
list(LENGTH debs deb_count)
if(deb_count LESS 8)
  message(FATAL_ERROR "reproducibleTest: ${first}/debs holds ${deb_count} packages: ${debs}")
endif()
foreach(tree IN LISTS trees)
  foreach(deb IN LISTS debs)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first}/debs/${deb}
                            ${tree}/debs/${deb} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "reproducibleTest: ${deb} differs between ${first} and ${tree}")
    endif()
  endforeach()
endforeach()
run_step("the changelog's time" dpkg-parsechangelog -l ${SOURCE_DIR}/debian/changelog -STimestamp)
string(STRIP "${step_output}" epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP month "%b" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP rest "%Y %H:%M:%S" UTC)
unset(ENV{SOURCE_DATE_EPOCH})
string(REGEX REPLACE "^0" " " day "${day}")  # __DATE__ pads the day with a blank
set(build_time "${month} ${day} ${rest}")
run_step("dpkg --print-architecture" dpkg --print-architecture)
string(STRIP "${step_output}" arch)
set(unpacked ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked}/runtime ${unpacked}/all)
run_step("dpkg-deb -x of the runtime package" ${DPKG_DEB} -x
         ${first}/debs/liborvelcontrol${VERSION_MAJOR}_${VERSION}_${arch}.deb ${unpacked}/runtime)
file(GLOB_RECURSE library ${unpacked}/runtime/*/liborvelControl.so.${VERSION})
file(READ ${library} library HEX)
string(HEX "${build_time}" build_time_hex)
string(TOLOWER "${build_time_hex}" build_time_hex)
string(FIND "${library}" "${build_time_hex}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "reproducibleTest: the module's build_time is not \"${build_time}\", "
                      "the time of debian/changelog")
endif()

# ---- 4. no folder's path in the packages ----
set(count 0)
foreach(deb IN LISTS debs)
  run_step("dpkg-deb -x ${deb}" ${DPKG_DEB} -x ${first}/debs/${deb} ${unpacked}/all)
  run_step("dpkg-deb -e ${deb}" ${DPKG_DEB} -e ${first}/debs/${deb} ${unpacked}/DEBIAN-${deb})
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${unpacked}/all/* ${unpacked}/DEBIAN-*/*)
foreach(file IN LISTS installed)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  math(EXPR count "${count} + 1")
  foreach(path IN LISTS trees ITEMS ${SOURCE_DIR})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
    file(STRINGS ${file} hits LIMIT_COUNT 1 REGEX "${pattern}")
    if(hits)
      message(FATAL_ERROR "reproducibleTest: ${file} holds the path ${path}")
    endif()
  endforeach()
endforeach()
if(count LESS 40)
  message(FATAL_ERROR "reproducibleTest: only ${count} packaged files were scanned")
endif()

message(STATUS "reproducibleTest: two folders and an archive, under three umasks, gave the "
               "same ${deb_count} packages; ${count} packaged files hold no folder's path")
