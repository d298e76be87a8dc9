# Build-wide flags for the sanitizer, thread-safety and fuzz builds.

if(ORVEL_SANITIZE)
  string(REPLACE ";" "," _orvel_sanitizers "${ORVEL_SANITIZE}")
  add_compile_options(-fsanitize=${_orvel_sanitizers} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_orvel_sanitizers})
  set(ORVEL_JSON_HARD_ASSERT ON)
  # RapidJSON 1.1.0's internal stack does pointer arithmetic on a null base before its
  # first allocation; that one check is switched off for its headers only.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "undefined" IN_LIST ORVEL_SANITIZE)
    add_compile_options(-fsanitize-blacklist=${PROJECT_SOURCE_DIR}/cmake/ubsan-ignore.txt)
  endif()
endif()

if(ORVEL_BUILD_FUZZ)
  set(ORVEL_JSON_HARD_ASSERT ON)
endif()

if(ORVEL_JSON_HARD_ASSERT)
  add_compile_definitions(ORVEL_JSON_HARD_ASSERT)
endif()

if(ORVEL_THREAD_SAFETY)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVEL_THREAD_SAFETY needs clang")
  endif()
  add_compile_options(-Wthread-safety -Wthread-safety-beta -Werror)
endif()
