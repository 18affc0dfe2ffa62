// Stands in for the system resolver in an end-to-end test (loaded with LD_PRELOAD): a lookup of
// a name ending in "stalled.invalid" never comes back within the test, as a resolver with no
// network behind it would; it first touches the file named by STALLED_LOOKUP_MARK, so the test
// knows a lookup is pending. Every other lookup goes to the C library.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

struct addrinfo;

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    if (node != nullptr && std::strstr(node, "stalled.invalid") != nullptr) {
        if (const char* mark = std::getenv("STALLED_LOOKUP_MARK")) {
            const int fd = ::open(mark, O_CREAT | O_WRONLY, 0600);
            if (fd >= 0) ::close(fd);
        }
        ::sleep(120);
        return -3;  // EAI_AGAIN
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}
