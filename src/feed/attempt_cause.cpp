/*
 * Words a certificate refusal from a fault that is already classified, using the server name or
 * the library's text only where that fault calls for it.
 */
#include "feed/attempt_cause.h"

namespace feed {

std::string certificate_refused(CertificateFault fault, std::string_view server_name,
                                std::string_view library_words) {
    const std::string head = "certificate refused: ";
    switch (fault) {
        case CertificateFault::SelfSigned: return head + "it is self-signed, and not a trusted root";
        case CertificateFault::Untrusted: return head + "it does not lead to a trusted root";
        case CertificateFault::WrongName: return head + "it is not issued for " + std::string(server_name);
        case CertificateFault::OutsideDates: return head + "it is outside its validity dates (expired, or not valid yet)";
        // Leaves the switch so that the library's words follow the common opening.
        case CertificateFault::Other: break;
    }
    return head + std::string(library_words);
}

}  // namespace feed
