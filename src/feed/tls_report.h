#pragma once
// What a finished TLS handshake (or a refused one) tells a diagnosis: version, cipher, the
// name sent, the peer's chain and the verifier's verdict in OpenSSL's words.

#include <openssl/ssl.h>

#include "feed/attempt_observer.h"

namespace feed {

StepReport tls_report(SSL* ssl_handle, bool ok);

}  // namespace feed
