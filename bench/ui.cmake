# Screen drawing: one whole frame (header and body) over 10,000 rows, from the reference
# snapshot when it is there, else from generated rows of the same kind.
get_filename_component(ui_bench_snapshot "${PROJECT_SOURCE_DIR}/../shared/data/snapshot-10k.json" ABSOLUTE)
set(SCANNER_BENCH_SNAPSHOT "${ui_bench_snapshot}" CACHE FILEPATH
    "Snapshot message text the benchmarks decode (skipped when absent)")

add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
target_link_libraries(ui_bench PRIVATE scanner_app benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(ui_bench PRIVATE SCANNER_BENCH_SNAPSHOT="${SCANNER_BENCH_SNAPSHOT}")
scanner_warnings(ui_bench)
