# libFuzzer targets for terminal input and drawing (clang only): the key decoder, and arbitrary
# text drawn into a buffer and written as a diff. The sources are compiled here with the fuzzer's
# coverage, so this works in the model-only fuzz build too.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(WARNING "the terminal fuzzers need clang (-DCMAKE_CXX_COMPILER=clang++); not built")
  return()
endif()
find_package(ICU ${SCANNER_MIN_ICU} REQUIRED COMPONENTS uc)

set(terminal_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(terminal_fuzz_warnings -Wall -Wextra -Wpedantic -Wshadow)

add_executable(key_decoder_fuzz ${CMAKE_CURRENT_LIST_DIR}/key_decoder_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/term/key_decoder.cpp ${PROJECT_SOURCE_DIR}/src/util/utf8.cpp)
add_executable(draw_fuzz ${CMAKE_CURRENT_LIST_DIR}/draw_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/tui/buffer.cpp ${PROJECT_SOURCE_DIR}/src/tui/width.cpp
  ${PROJECT_SOURCE_DIR}/src/util/utf8.cpp ${PROJECT_SOURCE_DIR}/src/tui/renderer.cpp
  ${PROJECT_SOURCE_DIR}/src/tui/line_writer.cpp ${PROJECT_SOURCE_DIR}/src/tui/block.cpp
  ${PROJECT_SOURCE_DIR}/src/tui/table.cpp
  ${PROJECT_SOURCE_DIR}/src/tui/drawn_text.cpp)
# What utf8.cpp links, taken from its library.
get_target_property(utf8_fuzz_deps scanner_utf8 LINK_LIBRARIES)
foreach(target key_decoder_fuzz draw_fuzz)
  target_link_libraries(${target} PRIVATE ${utf8_fuzz_deps})
  target_compile_options(${target} PRIVATE ${terminal_fuzz_flags} ${terminal_fuzz_warnings})
  target_link_options(${target} PRIVATE ${terminal_fuzz_flags})
endforeach()
