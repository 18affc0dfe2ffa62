/*
 * Issues a server certificate from a fresh test authority on the first call, saves it as PEM
 * files, and hands each later caller the same object.
 */
#include "sim_pki.h"

namespace sim_test {

const SimPki& sim_pki() {
    static const SimPki* made = [] {
        auto* pki = new SimPki{feed_test::make_ca("scanner-sim test CA"), {}, {}, {}};
        const auto leaf = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &pki->ca);
        pki->cert_file = pki->dir.write("cert.pem", leaf.cert_pem).string();
        pki->key_file = pki->dir.write("key.pem", leaf.key_pem).string();
        return pki;
    }();
    return *made;
}

}  // namespace sim_test
