#pragma once
// Networks as they are, without touching the machine's own: this test process in network and
// mount namespaces of its own (root only), where nftables drops what a test says and a hosts
// file of the test's gives names their addresses.

#include <string>

namespace feed_test {

// Runs a shell command, its output dropped; true when it succeeded.
bool run_quietly(const std::string& command);

// Moves the calling thread, and every thread it starts from then on, into a network namespace
// of its own with loopback up, an empty nftables table "inet test" with chains "input" and
// "output", and a mount namespace of its own. Call it before any thread of the test starts.
// Returns why not when that is not possible here (the test then skips), or an empty text.
std::string enter_private_network();

// Names resolve through this hosts text instead of /etc/hosts (a bind mount in the private
// mount namespace). Returns why not, or an empty text.
std::string use_hosts_file(const std::string& hosts_text);

}  // namespace feed_test
