# The warning set every project target is built with.
# In a unity build (the demo preset) each file is included from a batch file, and g++ then
# takes the types of its unnamed namespace, which coroutine frames hold, for types of a
# header that several units could see (-Wsubobject-linkage); each batch is one unit still.
#
# g++ 14 and later report -Wmismatched-new-delete on Asio's coroutine frames, a false positive:
# a frame is allocated by its class's own operator new and freed by the matching operator delete
# (Asio's awaitable_frame_base, both through its thread-local recycling allocator); once the new
# is inlined, g++ pairs the aligned_alloc inside it against the class's delete, which it does not
# see through (seen with g++ 16 and Boost 1.92 on quic_feed.cpp's coroutines). Off for those
# compilers only: g++ 12 and clang, which CI builds too, keep the check everywhere.
set(scanner_gnu_frame_false_positive
  "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,14>>")
function(scanner_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    $<${scanner_gnu_frame_false_positive}:-Wno-mismatched-new-delete>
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
