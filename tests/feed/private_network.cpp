/*
 * Puts the calling thread into network and mount namespaces of its own and then swaps the hosts
 * file inside them. The namespaces have to be entered first: the bind mount over /etc/hosts stays
 * out of the machine's view only after that. Both steps report failure as text, with an empty
 * string for success.
 */
#include "private_network.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace feed_test {

bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string enter_private_network() {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return std::string("no private network namespace (needs root): ") + std::strerror(errno);
    }
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    if (!run_quietly("ip link set lo up")) return "could not bring loopback up in the private namespace (ip)";
    if (!run_quietly("nft add table inet test") ||
        !run_quietly("nft add chain inet test input '{ type filter hook input priority 0; }'") ||
        !run_quietly("nft add chain inet test output '{ type filter hook output priority 0; }'")) {
        return "nftables is not available in the private namespace";
    }
    return {};
}

std::string use_hosts_file(const std::string& hosts_text) {
    // A hosts file put in place before goes first; the machine's own is never touched.
    static bool replaced = false;
    // Detached lazily, so a reader that still has the old file open does not block the swap.
    if (replaced) ::umount2("/etc/hosts", MNT_DETACH);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("test-hosts-" + std::to_string(::getpid()));
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the mount.
    std::ofstream(file) << hosts_text;
    const int mounted = ::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr);
    // Saved at once, because the remove below may change errno.
    const int error = errno;
    // The mount keeps the file's contents after its name is gone.
    std::filesystem::remove(file);
    if (mounted != 0) return std::string("cannot put a hosts file in place: ") + std::strerror(error);
    replaced = true;
    return {};
}

}  // namespace feed_test
