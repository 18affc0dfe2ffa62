#pragma once
// What a finished TLS handshake (or a refused one) tells a diagnosis: version, cipher, the
// name sent, the peer's chain and the verifier's verdict in OpenSSL's words, and the fault the
// verdict names.

#include <openssl/ssl.h>

#include "feed/attempt_cause.h"
#include "feed/attempt_observer.h"

namespace feed {

StepReport tls_report(SSL* ssl_handle, bool ok);

// The fault that OpenSSL's verification result (not X509_V_OK) names.
CertificateFault certificate_fault(long verify_result);

}  // namespace feed
