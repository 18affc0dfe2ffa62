# Diff writer: bytes and time for a 200x60 frame with one cell and with every cell changed.
add_executable(tui_bench ${CMAKE_CURRENT_LIST_DIR}/tui_bench.cpp)
target_link_libraries(tui_bench PRIVATE scanner_tui benchmark::benchmark benchmark::benchmark_main)
scanner_warnings(tui_bench)
