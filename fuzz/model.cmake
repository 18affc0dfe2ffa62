# libFuzzer target for the feed message decoder, message application and views (clang only).
# The model library is rebuilt here with the fuzzer's coverage and the sanitizers.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(WARNING "decode_fuzz needs clang (-DCMAKE_CXX_COMPILER=clang++); not built")
  return()
endif()

# The project's warning helper has a gcc-only option; the same set in clang's spelling.
set(model_fuzz_warnings -Wall -Wextra -Wpedantic -Wshadow)
set(model_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

get_target_property(model_fuzz_sources scanner_model SOURCES)
get_target_property(model_fuzz_deps scanner_model LINK_LIBRARIES)
add_library(scanner_model_fuzz STATIC ${model_fuzz_sources})
target_link_libraries(scanner_model_fuzz PUBLIC ${model_fuzz_deps})
target_compile_options(scanner_model_fuzz PRIVATE -fsanitize=fuzzer-no-link ${model_fuzz_flags})
target_compile_options(scanner_model_fuzz PRIVATE ${model_fuzz_warnings})

add_executable(decode_fuzz ${CMAKE_CURRENT_LIST_DIR}/decode_fuzz.cpp)
target_compile_options(decode_fuzz PRIVATE -fsanitize=fuzzer ${model_fuzz_flags})
target_link_options(decode_fuzz PRIVATE -fsanitize=fuzzer ${model_fuzz_flags})
target_link_libraries(decode_fuzz PRIVATE scanner_model_fuzz)
target_compile_options(decode_fuzz PRIVATE ${model_fuzz_warnings})
