# Builds the tree in two folders with SOURCE_DATE_EPOCH set and compares what comes out
# (cmake -P script).
#
# Run by ctest (tests/package/CMakeLists.txt passes the variables below). Steps:
#   1. the tree's files (those git tracks, or would, as they stand) copied into
#      WORK_DIR/a and WORK_DIR/second-folder, names of different lengths;
#   2. in each, scripts/package.sh as a RelWithDebInfo build, so that the build folder's
#      files keep their debug information, with one SOURCE_DATE_EPOCH;
#   3. the two builds' libraries and orvel-host the same byte for byte, and the packages
#      too; the module's build_time is SOURCE_DATE_EPOCH's time;
#   4. each build installed whole (every component, unstripped) outside its folder: no
#      installed file, nor any file of the packages, holds the path of either source or
#      build folder.
#
# Variables: SOURCE_DIR, WORK_DIR, GIT, DPKG_DEB, VERSION, VERSION_MAJOR.

cmake_minimum_required(VERSION 3.25)

set(SCRIPT_NAME reproducibleTest)
include(${CMAKE_CURRENT_LIST_DIR}/../support/scriptSteps.cmake)

require_variables(SOURCE_DIR WORK_DIR GIT DPKG_DEB VERSION VERSION_MAJOR)

set(ENV{DESTDIR} "")
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 2)
# 2025-12-22 10:40:00 UTC: a day of two digits, which __DATE__ writes as the time format
# below does.
set(epoch 1766400000)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP build_time "%b %d %Y %H:%M:%S" UTC)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# ---- 1. two copies ----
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

# ---- 2. the builds ----
foreach(copy IN LISTS copies)
  set(ENV{ORVEL_PACKAGE_BUILD_DIR} ${copy}/build-package)
  run_step("scripts/package.sh in ${copy}"
           bash ${copy}/scripts/package.sh ${copy}/debs -DCMAKE_BUILD_TYPE=RelWithDebInfo)
endforeach()
list(GET copies 0 first)
list(GET copies 1 second)

# ---- 3. the same files ----
function(expect_same what relative)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first}/${relative}
                          ${second}/${relative} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "reproducibleTest: ${what} differ between ${first}/${relative} and "
                        "${second}/${relative}")
  endif()
endfunction()
expect_same("the libraries" build-package/lib/liborvelControl.so.${VERSION})
expect_same("the stand-ins" build-package/lib/libzulUtil.so.1.0.0)
expect_same("the orvel-host programs" build-package/bin/orvel-host)
file(GLOB debs RELATIVE ${first}/debs ${first}/debs/*.deb)
list(LENGTH debs deb_count)
if(NOT deb_count EQUAL 3)
  message(FATAL_ERROR "reproducibleTest: ${first}/debs holds ${deb_count} packages: ${debs}")
endif()
foreach(deb IN LISTS debs)
  expect_same("the packages" debs/${deb})
endforeach()
file(READ ${first}/build-package/lib/liborvelControl.so.${VERSION} library HEX)
string(HEX "${build_time}" build_time_hex)
string(TOLOWER "${build_time_hex}" build_time_hex)
string(FIND "${library}" "${build_time_hex}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "reproducibleTest: the module's build_time is not \"${build_time}\", "
                      "the time of SOURCE_DATE_EPOCH=${epoch}")
endif()

# ---- 4. no folder's path in what is installed ----
set(scanned "")
foreach(copy IN LISTS copies)
  get_filename_component(name ${copy} NAME)
  set(prefix ${WORK_DIR}/installed-${name})
  foreach(component runtime development host standins)
    run_step("install of ${component} from ${copy}" ${CMAKE_COMMAND} --install
             ${copy}/build-package --prefix ${prefix} --component ${component})
  endforeach()
  set(unpacked ${WORK_DIR}/unpacked-${name})
  file(GLOB copy_debs ${copy}/debs/*.deb)
  foreach(deb IN LISTS copy_debs)
    run_step("dpkg-deb -x ${deb}" ${DPKG_DEB} -x ${deb} ${unpacked})
    run_step("dpkg-deb -e ${deb}" ${DPKG_DEB} -e ${deb} ${unpacked}/DEBIAN)
  endforeach()
  list(APPEND scanned ${prefix} ${unpacked})
endforeach()
set(count 0)
foreach(dir IN LISTS scanned)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false ${dir}/*)
  foreach(file IN LISTS installed)
    if(IS_SYMLINK ${file})
      continue()
    endif()
    math(EXPR count "${count} + 1")
    foreach(copy IN LISTS copies)
      foreach(path ${copy} ${copy}/build-package)
        string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
        file(STRINGS ${file} hits LIMIT_COUNT 1 REGEX "${pattern}")
        if(hits)
          message(FATAL_ERROR "reproducibleTest: ${file} holds the path ${path}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(count LESS 40)
  message(FATAL_ERROR "reproducibleTest: only ${count} installed files were scanned")
endif()

message(STATUS "reproducibleTest: two builds in two folders gave the same library, host and "
               "packages; ${count} installed files hold neither folder's path")
