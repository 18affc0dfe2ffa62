# QUIC feed throughput (messages/s, no message lost) and memory (per message on one connection,
# and across a reconnect), client as in the program against a forked QUIC server.
# Needs the feed test support (for the test certificates).
if(TARGET feed_test_support)
  add_executable(quic_feed_bench ${CMAKE_CURRENT_LIST_DIR}/quic_feed_bench.cpp)
  target_link_libraries(quic_feed_bench PRIVATE feed_test_support scanner_feed scanner_quic_server scanner_model)
  target_include_directories(quic_feed_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/feed)
  scanner_warnings(quic_feed_bench)
endif()
