# Feed ingest: scanner-sim pushes 50-row updates as fast as the WebSocket client reads them while
# a frame is drawn off-screen every 100 ms; prints messages/s and rows/s. Needs the feed test
# support (tests on) and scanner-sim (tools on). The whole program's CPU: scripts/measure_cpu.sh.
if(TARGET feed_test_support AND TARGET scanner_app)
  add_executable(feed_ingest_bench ${CMAKE_CURRENT_LIST_DIR}/feed_ingest_bench.cpp)
  target_link_libraries(feed_ingest_bench PRIVATE feed_test_support scanner_app)
  target_include_directories(feed_ingest_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/feed)
  scanner_warnings(feed_ingest_bench)
endif()
