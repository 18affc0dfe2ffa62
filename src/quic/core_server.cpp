// The server side of a Core: routed by its endpoint, with the server's TLS session.

#include <gnutls/gnutls.h>

#include "quic/core.h"
#include "quic/core_setup.h"

namespace quic::detail {
using boost::asio::ip::udp;

namespace {

// Keeps the raw ClientHello, so tests can check what a client offers.
int client_hello_hook(gnutls_session_t session, unsigned, unsigned, unsigned incoming, const gnutls_datum_t* message) {
    // Neither cast is checked, so the session's user pointer must be an ngtcp2_crypto_conn_ref
    // whose user_data was stored as a Core*.
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    // GnuTLS sets incoming to nonzero for received messages, so only those are kept; returning 0
    // lets the handshake go on either way.
    if (ref != nullptr && incoming != 0 && message != nullptr) {
        static_cast<Core*>(ref->user_data)->on_client_hello(message->data, message->size);
    }
    return 0;
}


}  // namespace

util::Result<void> Core::init_server(const ServerConfig& config, std::shared_ptr<udp::socket> socket,
                                     std::weak_ptr<RouteTable> routes, const udp::endpoint& local,
                                     const udp::endpoint& remote, const ngtcp2_pkt_hd& initial) {
    socket_ = std::move(socket);
    routes_ = std::move(routes);
    local_ = SocketAddress::from(local);
    remote_ = SocketAddress::from(remote);
    remote_endpoint_ = remote;

    if (auto tls = init_server_tls(tls_, config.tls, &conn_ref_, client_hello_hook); !tls) return tls;

    ngtcp2_cid scid{};
    // Short-header packets carry no ID length, and EndpointCore::dispatch decodes them with
    // CID_LENGTH, so an ID issued here must have exactly that length.
    scid.datalen = CID_LENGTH;
    if (!random_bytes(scid.data, scid.datalen)) return util::make_error("no random bytes for the connection ID");
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    apply_transport(config.transport, settings, params);
    handshake_timeout_ = config.transport.handshake_timeout;
    // The client compares this parameter with the destination ID of its first packet and gives up
    // the connection if it is absent or different.
    params.original_dcid = initial.dcid;
    params.original_dcid_present = 1;
    params.stateless_reset_token_present = 1;
    if (!random_bytes(params.stateless_reset_token, sizeof(params.stateless_reset_token))) {
        return util::make_error("no random bytes for the stateless reset token");
    }
    const ngtcp2_callbacks callbacks = make_callbacks(Role::Server);
    const ngtcp2_path path{local_.addr(), remote_.addr(), nullptr};
    // The IDs swap roles: the client's source ID becomes the destination of packets sent from
    // here, and scid is this side's own.
    if (int rv = ngtcp2_conn_server_new(&conn_, &initial.scid, &scid, &path, initial.version, &callbacks, &settings,
                                        &params, nullptr, this);
        rv != 0) {
        conn_ = nullptr;
        return util::make_error(std::string("ngtcp2_conn_server_new: ") + ngtcp2_strerror(rv));
    }
    ngtcp2_conn_set_tls_native_handle(conn_, tls_.session);
    // Two keys are needed: the client addresses its first packets to the ID it invented and
    // switches to scid once it has seen a reply.
    register_id(cid_key(initial.dcid.data, initial.dcid.datalen));
    register_id(cid_key(scid.data, scid.datalen));
    return {};
}

}  // namespace quic::detail
