# The helpers that make every target of this tree, in the manner of abseil's
# absl_cc_library: each call names the target's sources, dependencies and options where
# the target is made. Every target they make links orvel_build_flags and orvel_warnings
# privately (cmake/OrvelBuildFlags.cmake), so no target of ours builds without them.
#
#   orvel_cc_library(NAME name [SHARED | STATIC | OBJECT | INTERFACE]
#                    [SRCS files...] [DEPS targets...] [PRIVATE_DEPS targets...]
#                    [INCLUDES dirs...] [PRIVATE_INCLUDES dirs...]
#                    [DEFINES defs...] [PUBLIC_DEFINES defs...]
#                    [COPTS options...] [LINKOPTS options...])
#       A library (OBJECT when no kind is named). DEPS, INCLUDES and PUBLIC_DEFINES are
#       passed on to the targets that link it; the rest are the library's own.
#
#   orvel_cc_binary(NAME name SRCS files... [EXPORTS] [DEPS ...] [INCLUDES ...]
#                   [DEFINES ...] [COPTS ...] [LINKOPTS ...])
#       A program. EXPORTS exports its symbols, as every host of the module must, so that
#       the module binds to the host's contract definitions and singleton statics.
#
#   orvel_cc_test(NAME name SRCS files... [FAKE_HOST] [GMOCK] [DEPS ...] [INCLUDES ...]
#                 [DEFINES ...] [COPTS ...] [LINKOPTS ...] [TIMEOUT seconds]
#                 [LABELS labels...])
#       A GoogleTest program run by ctest under its own name. FAKE_HOST links the fake
#       host of tests/support (which needs the module named in DEPS) and exports the
#       program's symbols; GMOCK links GoogleMock too.

function(_orvel_cc_target_options name scope)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;INCLUDES;PRIVATE_INCLUDES;DEFINES;PUBLIC_DEFINES;COPTS;LINKOPTS" ${ARGN})
  if(ARG_DEPS)
    target_link_libraries(${name} ${scope} ${ARG_DEPS})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS} orvel_build_flags orvel_warnings)
  if(ARG_INCLUDES)
    target_include_directories(${name} ${scope} ${ARG_INCLUDES})
  endif()
  if(ARG_PRIVATE_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_PRIVATE_INCLUDES})
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  if(ARG_PUBLIC_DEFINES)
    target_compile_definitions(${name} ${scope} ${ARG_PUBLIC_DEFINES})
  endif()
  if(ARG_COPTS)
    target_compile_options(${name} PRIVATE ${ARG_COPTS})
  endif()
  if(ARG_LINKOPTS)
    target_link_options(${name} PRIVATE ${ARG_LINKOPTS})
  endif()
endfunction()

set(_ORVEL_CC_LISTS SRCS DEPS PRIVATE_DEPS INCLUDES PRIVATE_INCLUDES DEFINES PUBLIC_DEFINES COPTS
    LINKOPTS)

function(orvel_cc_library)
  cmake_parse_arguments(ARG "SHARED;STATIC;OBJECT;INTERFACE" "NAME" "${_ORVEL_CC_LISTS}" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${ARG_NAME} INTERFACE)
    if(ARG_DEPS)
      target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    endif()
    if(ARG_INCLUDES)
      target_include_directories(${ARG_NAME} INTERFACE ${ARG_INCLUDES})
    endif()
    if(ARG_PUBLIC_DEFINES)
      target_compile_definitions(${ARG_NAME} INTERFACE ${ARG_PUBLIC_DEFINES})
    endif()
    return()
  endif()
  set(kind OBJECT)
  foreach(k SHARED STATIC)
    if(ARG_${k})
      set(kind ${k})
    endif()
  endforeach()
  add_library(${ARG_NAME} ${kind} ${ARG_SRCS})
  _orvel_cc_target_options(${ARG_NAME} PUBLIC
    DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS} INCLUDES ${ARG_INCLUDES}
    PRIVATE_INCLUDES ${ARG_PRIVATE_INCLUDES} DEFINES ${ARG_DEFINES}
    PUBLIC_DEFINES ${ARG_PUBLIC_DEFINES} COPTS ${ARG_COPTS} LINKOPTS ${ARG_LINKOPTS})
endfunction()

function(orvel_cc_binary)
  cmake_parse_arguments(ARG "EXPORTS" "NAME" "${_ORVEL_CC_LISTS}" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  _orvel_cc_target_options(${ARG_NAME} PRIVATE
    DEPS ${ARG_DEPS} ${ARG_PRIVATE_DEPS} PRIVATE_INCLUDES ${ARG_INCLUDES} ${ARG_PRIVATE_INCLUDES}
    DEFINES ${ARG_DEFINES} ${ARG_PUBLIC_DEFINES} COPTS ${ARG_COPTS} LINKOPTS ${ARG_LINKOPTS})
  if(ARG_EXPORTS)
    set_target_properties(${ARG_NAME} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endfunction()

function(orvel_cc_test)
  cmake_parse_arguments(ARG "FAKE_HOST;GMOCK" "NAME;TIMEOUT" "${_ORVEL_CC_LISTS};LABELS" ${ARGN})
  set(deps ${ARG_DEPS})
  set(exports "")
  if(ARG_FAKE_HOST)
    list(PREPEND deps orvel_fake_host)
    set(exports EXPORTS)
  endif()
  if(ARG_GMOCK)
    list(APPEND deps GTest::gmock)
  endif()
  orvel_cc_binary(NAME ${ARG_NAME} ${exports} SRCS ${ARG_SRCS}
    DEPS ${deps} GTest::gtest GTest::gtest_main Threads::Threads INCLUDES ${ARG_INCLUDES}
    DEFINES ${ARG_DEFINES} COPTS ${ARG_COPTS} LINKOPTS ${ARG_LINKOPTS})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  if(ARG_TIMEOUT)
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
