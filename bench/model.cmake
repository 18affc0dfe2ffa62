# Scanner data: decoding the 10,000-row reference snapshot (beside a bare simdjson parse of
# the same text), applying it and the time the lock is held, one 100-row update hot and after
# the wait between a busy feed's messages, and the views against the plain sort.
add_executable(model_bench ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp)
target_link_libraries(model_bench PRIVATE scanner_model benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(model_bench PRIVATE SCANNER_BENCH_SNAPSHOT="${bench_snapshot}")
add_dependencies(model_bench bench_snapshot)
target_link_libraries(model_bench PRIVATE simdjson::simdjson)
scanner_warnings(model_bench)
