#pragma once
// The text an OpenSSL memory BIO holds: certificates, names and times are printed into one.

#include <cstddef>
#include <string>

#include <openssl/bio.h>

namespace feed {

inline std::string memory_bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace feed
