# Resident memory before, at the peak of and after two bursts (very long messages; a snapshot of
# a million rows replaced by one of two), applied as the feed applies them.
add_executable(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
target_link_libraries(memory_bench PRIVATE scanner_model)
scanner_warnings(memory_bench)
