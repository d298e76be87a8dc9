# The flags of this tree's own targets, never of a project that takes the tree in:
#
#   ORVEL_WERROR=ON                     warnings are errors (the test command and CI; off
#                                       by default, so that a distribution's flags, such as
#                                       Debian's -Wdate-time, never break its build)
#   ORVEL_SANITIZE="address;undefined"  AddressSanitizer with UndefinedBehaviorSanitizer
#   ORVEL_SANITIZE=thread               ThreadSanitizer
#   ORVEL_THREAD_SAFETY=ON              clang's lock-discipline analysis (errors in our code
#                                       with ORVEL_WERROR)
#   ORVEL_BUILD_FUZZ=ON                 libFuzzer targets (clang; implies address;undefined
#                                       when no sanitizer is named)
#   ORVEL_CPPFLAGS                      preprocessor flags, CPPFLAGS of the first configure
#
# Every sanitizer and fuzz build makes RapidJSON's assertions abort (ORVEL_JSON_HARD_ASSERT),
# so that an unchecked access on odd input stops the run at once.
#
# They are the usage requirements of two interface targets, which every target that
# cmake/OrvelTargets.cmake's helpers make links privately: orvel_build_flags (sanitizers,
# analysis, file-name prefixes, CPPFLAGS) and orvel_warnings. The flags of the control
# module alone are orvel_module_flags()'s. None of them sets an optimisation level: that is
# the build type's (RelWithDebInfo by default, Release for the benchmark) or, with the build
# type None, the distribution's CXXFLAGS alone.

# Warnings are errors in our own code where we choose so (the presets, the test command,
# CI); off by default, so that a distribution's or an agent's own flags never stop a build.
option(ORVEL_WERROR "Make warnings in this tree's own code errors" OFF)

add_library(orvel_build_flags INTERFACE)
add_library(orvel_warnings INTERFACE)
target_compile_options(orvel_warnings INTERFACE -Wall -Wextra $<$<BOOL:${ORVEL_WERROR}>:-Werror>)

# CMake takes CXXFLAGS and LDFLAGS from the environment at the first configure (into
# CMAKE_CXX_FLAGS and the linker flags), but not CPPFLAGS, where dpkg-buildflags puts
# _FORTIFY_SOURCE: the same is done for it here, so that a package build's hardening
# reaches every target of ours.
if(NOT DEFINED CACHE{ORVEL_CPPFLAGS})
  set(ORVEL_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
      "Preprocessor flags of this tree's targets (CPPFLAGS at the first configure)")
endif()
separate_arguments(_orvel_cppflags UNIX_COMMAND "${ORVEL_CPPFLAGS}")
target_compile_options(orvel_build_flags INTERFACE ${_orvel_cppflags})
unset(_orvel_cppflags)

# No file of the build records where the source or the build folder lay: both are "."
# in file names that the compiler writes (__FILE__, debug information), so that two
# builds of one commit in two folders give the same files. The compiler tries the
# option given last first, so the folder that may lie inside the other comes last.
set(_orvel_prefix_dirs ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
string(LENGTH "${PROJECT_SOURCE_DIR}" _orvel_source_length)
string(LENGTH "${PROJECT_BINARY_DIR}" _orvel_binary_length)
if(_orvel_binary_length LESS _orvel_source_length)
  list(REVERSE _orvel_prefix_dirs)
endif()
list(REMOVE_DUPLICATES _orvel_prefix_dirs)
foreach(_orvel_dir IN LISTS _orvel_prefix_dirs)
  target_compile_options(orvel_build_flags INTERFACE "-ffile-prefix-map=${_orvel_dir}=.")
endforeach()
unset(_orvel_prefix_dirs)
unset(_orvel_source_length)
unset(_orvel_binary_length)
unset(_orvel_dir)

if(ORVEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVEL_BUILD_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(NOT ORVEL_SANITIZE)
    set(ORVEL_SANITIZE "address;undefined")
  endif()
  # Coverage feedback for the fuzzer from every module of the build; libFuzzer's own main is
  # linked into the fuzz targets alone (fuzz/CMakeLists.txt).
  target_compile_options(orvel_build_flags INTERFACE -fsanitize=fuzzer-no-link)
  set(ORVEL_JSON_HARD_ASSERT ON)
endif()

if(ORVEL_SANITIZE)
  string(REPLACE ";" "," _orvel_sanitizers "${ORVEL_SANITIZE}")
  target_compile_options(orvel_build_flags INTERFACE -fsanitize=${_orvel_sanitizers}
                         -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(orvel_build_flags INTERFACE -fsanitize=${_orvel_sanitizers})
  set(ORVEL_JSON_HARD_ASSERT ON)
  # RapidJSON 1.1.0's internal stack does pointer arithmetic on a null base before its
  # first allocation. That one check is switched off for RapidJSON's headers only; every
  # other check, and this one in our own code, stays on.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "undefined" IN_LIST ORVEL_SANITIZE)
    target_compile_options(orvel_build_flags INTERFACE
                           -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/ubsan-ignore.txt)
  endif()
  unset(_orvel_sanitizers)
endif()

if(ORVEL_JSON_HARD_ASSERT)
  target_compile_definitions(orvel_build_flags INTERFACE ORVEL_JSON_HARD_ASSERT)
endif()

if(ORVEL_THREAD_SAFETY)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVEL_THREAD_SAFETY needs clang")
  endif()
  # Errors in our own targets when orvel_warnings carries -Werror; other code of the
  # build (a foreign contract's) only warns.
  target_compile_options(orvel_build_flags INTERFACE -Wthread-safety -Wthread-safety-beta)
  # An agent's zul::CMutexUtil carries no annotation of ours, and clang rejects guards on
  # a mutex it does not know as a capability: against an agent's headers the annotations
  # are off, and the build is ThreadSanitizer's alone.
  if(ORVEL_ZUL_INCLUDE_DIR)
    target_compile_definitions(orvel_build_flags INTERFACE ORVEL_NO_THREAD_ANNOTATIONS)
  endif()
endif()

# orvel_module_flags(OBJECTS SHARED): the control module's calls to its own functions (the facade
# to the switch store, a push to the store and to the registry) go straight to them
# instead of through the PLT: the linker binds them inside the module, and the compiler
# may inline them within a file. No other module defines these functions, so none could
# interpose them; the standard library's template instances that the module carries are
# bound inside it too (the same code wherever they are). What is shared with the host stays
# interposable and is bound by the dynamic linker as before: every data symbol (the
# singleton statics, the logger's static, vtables, typeinfo) and the CSingleton<T>
# functions. The symbols keep their default visibility; the exports do not change.
# (Unquoted, a name is a pattern, where "?" stands for the "<" that a pattern may not hold;
# quoted, it would be taken literally.)
# OBJECTS is the module's object library, SHARED the library made of it.
function(orvel_module_flags objects shared)
  set(dynamic_list ${PROJECT_BINARY_DIR}/${shared}.dynamic-list)
  file(WRITE ${dynamic_list} "{\n  extern \"C++\" {\n    CSingleton?*;\n  };\n};\n")
  target_compile_options(${objects} PRIVATE -fno-semantic-interposition)
  target_link_options(${shared} PRIVATE
    LINKER:--dynamic-list-data,--dynamic-list-cpp-typeinfo,--dynamic-list=${dynamic_list})
  set_property(TARGET ${shared} APPEND PROPERTY LINK_DEPENDS ${dynamic_list})
endfunction()
