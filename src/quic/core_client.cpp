// The client side of a Core: a connected UDP socket and the client's TLS session.

#include "quic/core.h"
#include "quic/core_setup.h"

namespace quic::detail {
using boost::asio::ip::udp;

// Prepares a client connection up to the point where packets can be built: socket and addresses
// first, then the TLS session and random connection IDs, then the ngtcp2 connection that uses
// them. The addresses must be set before the path is made from them, and the TLS session is
// attached once conn_ exists. The first failure ends the set-up with an error.
util::Result<void> Core::init_client(const ClientConfig& config, udp::socket socket) {
    socket_ = std::make_shared<udp::socket>(std::move(socket));
    connected_socket_ = true;
    boost::system::error_code error;
    const auto local = socket_->local_endpoint(error);
    if (error) return util::make_error("local address: " + error.message());
    local_ = SocketAddress::from(local);
    remote_ = SocketAddress::from(config.remote);
    remote_endpoint_ = config.remote;
    offered_alpn_ = config.tls.alpn;

    if (auto tls = init_client_tls(tls_, config.tls, &conn_ref_); !tls) return tls;

    ngtcp2_cid dcid{};
    ngtcp2_cid scid{};
    dcid.datalen = CID_LENGTH;
    scid.datalen = CID_LENGTH;
    // The destination ID is provisional: a QUIC server picks its own in its first reply.
    if (!random_bytes(dcid.data, dcid.datalen) || !random_bytes(scid.data, scid.datalen)) {
        return util::make_error("no random bytes for the connection IDs");
    }
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    apply_transport(config.transport, settings, params);
    handshake_timeout_ = config.transport.handshake_timeout;
    const ngtcp2_callbacks callbacks = make_callbacks(Role::Client);
    const ngtcp2_path path{local_.addr(), remote_.addr(), nullptr};
    if (int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks, &settings,
                                        &params, nullptr, this);
        rv != 0) {
        // flush() tests conn_ for null, so a failed creation must leave it null.
        conn_ = nullptr;
        return util::make_error(std::string("ngtcp2_conn_client_new: ") + ngtcp2_strerror(rv));
    }
    ngtcp2_conn_set_tls_native_handle(conn_, tls_.session);
    return {};
}

}  // namespace quic::detail
