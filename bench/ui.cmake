# Screen drawing: one whole frame (header and body) over 10,000 rows of the reference snapshot.
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
target_link_libraries(ui_bench PRIVATE scanner_app benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(ui_bench PRIVATE SCANNER_BENCH_SNAPSHOT="${bench_snapshot}")
add_dependencies(ui_bench bench_snapshot)
scanner_warnings(ui_bench)
