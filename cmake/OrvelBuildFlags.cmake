# Build-wide flags for the sanitizer, thread-safety and fuzz builds.
#
#   ORVEL_SANITIZE="address;undefined"  AddressSanitizer with UndefinedBehaviorSanitizer
#   ORVEL_SANITIZE=thread               ThreadSanitizer
#   ORVEL_THREAD_SAFETY=ON              clang's lock-discipline analysis (errors in our code)
#   ORVEL_BUILD_FUZZ=ON                 libFuzzer targets (clang; implies address;undefined
#                                       when no sanitizer is named)
#
# Every sanitizer and fuzz build makes RapidJSON's assertions abort (ORVEL_JSON_HARD_ASSERT),
# so that an unchecked access on odd input stops the run at once.

if(ORVEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVEL_BUILD_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(NOT ORVEL_SANITIZE)
    set(ORVEL_SANITIZE "address;undefined")
  endif()
  # Coverage feedback for the fuzzer from every module of the build; libFuzzer's own main is
  # linked into the fuzz targets alone (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(ORVEL_JSON_HARD_ASSERT ON)
endif()

if(ORVEL_SANITIZE)
  string(REPLACE ";" "," _orvel_sanitizers "${ORVEL_SANITIZE}")
  add_compile_options(-fsanitize=${_orvel_sanitizers} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_orvel_sanitizers})
  set(ORVEL_JSON_HARD_ASSERT ON)
  # RapidJSON 1.1.0's internal stack does pointer arithmetic on a null base before its
  # first allocation. That one check is switched off for RapidJSON's headers only; every
  # other check, and this one in our own code, stays on.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "undefined" IN_LIST ORVEL_SANITIZE)
    add_compile_options(-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/ubsan-ignore.txt)
  endif()
endif()

if(ORVEL_JSON_HARD_ASSERT)
  add_compile_definitions(ORVEL_JSON_HARD_ASSERT)
endif()

if(ORVEL_THREAD_SAFETY)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVEL_THREAD_SAFETY needs clang")
  endif()
  # Errors in our own targets, whose orvel_warnings carries -Werror; other code of the
  # build (GoogleTest's, a foreign contract's) only warns.
  add_compile_options(-Wthread-safety -Wthread-safety-beta)
  # An agent's zul::CMutexUtil carries no annotation of ours, and clang rejects guards on
  # a mutex it does not know as a capability: against an agent's headers the annotations
  # are off, and the build is ThreadSanitizer's alone.
  if(ORVEL_ZUL_INCLUDE_DIR)
    add_compile_definitions(ORVEL_NO_THREAD_ANNOTATIONS)
  endif()
endif()

# The control module's calls to its own functions (the facade to the switch store, a push
# to the store and to the registry) go straight to them instead of through the PLT: the
# linker binds them inside the module, and the compiler may inline them within a file. No
# other module defines these functions, so none could interpose them; the standard
# library's template instances that the module carries are bound inside it too (the same
# code wherever they are). What is shared with the host stays interposable and is bound by
# the dynamic linker as before: every data symbol (the singleton statics, the logger's
# static, vtables, typeinfo) and the CSingleton<T> functions. The symbols keep their
# default visibility; the exports do not change. (Unquoted, a name is a pattern, where "?"
# stands for the "<" that a pattern may not hold; quoted, it would be taken literally.)
set(_orvel_dynamic_list ${CMAKE_BINARY_DIR}/orvelControl.dynamic-list)
file(WRITE ${_orvel_dynamic_list} "{\n  extern \"C++\" {\n    CSingleton?*;\n  };\n};\n")
set(_orvel_is_module $<STREQUAL:$<TARGET_PROPERTY:NAME>,orvelControl>)
add_compile_options($<${_orvel_is_module}:-fno-semantic-interposition>)
add_link_options(
  $<${_orvel_is_module}:LINKER:--dynamic-list-data,--dynamic-list-cpp-typeinfo,--dynamic-list=${_orvel_dynamic_list}>)
unset(_orvel_is_module)
unset(_orvel_dynamic_list)
