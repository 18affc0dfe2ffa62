# Screen drawing: one whole frame (header and body) over 10,000 rows.
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
target_link_libraries(ui_bench PRIVATE scanner_app benchmark::benchmark benchmark::benchmark_main)
scanner_warnings(ui_bench)
