#pragma once
// Why a connection ended, as values beside its close reason's words: what a program that
// explains a failure chooses its advice from.

#include <string>

namespace quic {

enum class Ending {
    Open,                // not ended
    ClosedHere,          // this side closed it, or gave up on a failure of its own
    ClosedByPeer,        // the peer closed it (during the handshake: refused it)
    IdleTimeout,         // nothing arrived for the idle timeout
    HandshakeTimeout,    // the handshake had no answer in time
    Unreachable,         // the kernel reported that nothing listens at the remote address
    CertificateRefused,  // this side refused the server's certificate
    ProtocolRefused,     // this side refused what the peer sent: its TLS, its application
                         // protocol, its QUIC version, a protocol violation
    Dropped,             // the connection was dropped without a close (a stateless reset)
};

// What was wrong with a refused certificate. When several things are, the first in this order:
// the chain, the name, the dates.
enum class CertificateProblem { None, SelfSigned, Untrusted, WrongName, OutsideDates, Other };

// A connection that did not open: the words, and why.
struct ConnectFailure {
    std::string description;
    Ending ending = Ending::ClosedHere;
    CertificateProblem certificate = CertificateProblem::None;
};

}  // namespace quic
