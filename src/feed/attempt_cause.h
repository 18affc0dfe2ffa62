#pragma once
// Why an attempt ended, as a value beside its description: a diagnosis chooses its advice from
// this, never from the description's words. Both transports give the same cause for the same
// fault, and word it alike.

#include <string>
#include <string_view>
#include <variant>

namespace feed {

// What was wrong with the server's certificate. When several things are, the first in this
// order is named, for both transports: the chain, then the name, then the dates.
enum class CertificateFault {
    SelfSigned,    // the server's own certificate signed itself, and it is not a trusted root
    Untrusted,     // the chain leads to no trusted root
    WrongName,     // not issued for the URL's host name or address
    OutsideDates,  // expired, or not valid yet
    Other,         // refused for another reason (the library's words say which)
};

namespace cause {
// Each compares equal to another of its kind with the same contents.
struct Unspecified {      // nothing to add to the step and the description
    bool operator==(const Unspecified&) const = default;
};
struct TimedOut {         // the step had no answer within its time
    bool operator==(const TimedOut&) const = default;
};
struct Refused {          // nothing listens at that address and port
    bool operator==(const Refused&) const = default;
};
struct Unreachable {      // no route to that address
    bool operator==(const Unreachable&) const = default;
};
struct Reset {            // the peer reset or closed the connection in the middle of the step
    bool operator==(const Reset&) const = default;
};
struct Certificate {      // the server's certificate was refused
    CertificateFault fault = CertificateFault::Other;
    bool operator==(const Certificate&) const = default;
};
struct HttpStatus {       // the WebSocket upgrade was answered with this status instead of 101
    unsigned code = 0;
    bool operator==(const HttpStatus&) const = default;
};
struct ProtocolError {    // the peer answered, but not in the protocol that the step expects
    bool operator==(const ProtocolError&) const = default;
};
struct KeyRefused {       // the QUIC authentication reply refused the API key
    bool operator==(const KeyRefused&) const = default;
};
}  // namespace cause

using Cause = std::variant<cause::Unspecified, cause::TimedOut, cause::Refused, cause::Unreachable, cause::Reset,
                           cause::Certificate, cause::HttpStatus, cause::ProtocolError, cause::KeyRefused>;

// "certificate refused: it is self-signed, and not a trusted root", the same words over both
// transports; `server_name` is the name or address the certificate had to be valid for, and
// `library_words` the TLS library's verdict, used for CertificateFault::Other only.
std::string certificate_refused(CertificateFault fault, std::string_view server_name,
                                std::string_view library_words);

}  // namespace feed
