# QUIC feed tests (included from this folder's CMakeLists.txt): URL parsing and the auth
# request as units; the QUIC layer and the feed against in-process servers over loopback;
# scanner-sim's QUIC side and its scenarios.

scanner_test(quic_unit_test SOURCES quic_url_test.cpp quic_protocol_test.cpp DEPS scanner_feed)

if(TARGET feed_test_support)
  add_library(quic_test_support STATIC quic_test_server.cpp)
  target_link_libraries(quic_test_support PUBLIC feed_test_support scanner_feed scanner_quic_server scanner_model)
  scanner_warnings(quic_test_support)

  scanner_test(quic_feed_test SOURCES quic_feed_test.cpp quic_connection_test.cpp DEPS quic_test_support
    PROPERTIES LABELS loopback TIMEOUT 120)
  scanner_test(quic_sim_test SOURCES quic_sim_test.cpp DEPS quic_test_support PROPERTIES LABELS loopback TIMEOUT 120)
  # Time limits on opening a connection and on what the client writes, over both transports.
  scanner_test(opening_limit_test SOURCES opening_limit_test.cpp DEPS quic_test_support
    PROPERTIES LABELS loopback TIMEOUT 120)
  # In network and mount namespaces of its own, where a dead address and a hosts file are the
  # test's (root; skips otherwise).
  scanner_test(address_choice_test SOURCES address_choice_test.cpp DEPS quic_test_support
    PROPERTIES LABELS loopback TIMEOUT 120)
endif()
