# The warning set every project target is built with.
# In a unity build (the demo preset) each file is included from a batch file, and g++ then
# takes the types of its unnamed namespace, which coroutine frames hold, for types of a
# header that several units could see (-Wsubobject-linkage); each batch is one unit still.
function(scanner_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>
    $<$<BOOL:${SCANNER_WERROR}>:-Werror>)
endfunction()

# A project library: scanner_library(name SOURCES ... DEPS ...)
function(scanner_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC scanner_util ${ARG_DEPS})
  scanner_warnings(${name})
endfunction()

# A GoogleTest executable registered with CTest: scanner_test(name SOURCES ... DEPS ...
# [PROPERTIES ...]). Its tests are labelled `unit` unless PROPERTIES gives LABELS (`loopback`
# for tests against servers over loopback).
function(scanner_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  if(NOT "LABELS" IN_LIST ARG_PROPERTIES)
    list(APPEND ARG_PROPERTIES LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  scanner_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPERTIES})
endfunction()
