#pragma once
// A test authority and a "localhost"/127.0.0.1 certificate for scanner-sim's wss and QUIC.

#include <string>

#include "test_certs.h"

namespace sim_test {

struct SimPki {
    feed_test::KeyAndCert ca;
    feed_test::TempDir dir;
    std::string cert_file;
    std::string key_file;
};

// Made once per test program.
const SimPki& sim_pki();

}  // namespace sim_test
