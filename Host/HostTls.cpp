// The secure channel on OpenSSL (see HostTls.h).
#include "Host/HostTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdint>

// Runs a blocking TLS client over a socket the caller has connected, with one OpenSSL context and
// one connection object per session. HostTlsConnect fixes trust, minimum version and expected peer
// identity before the handshake, and returns a session only when all of it succeeds. HostTlsSend
// and HostTlsRecv then work on that session until HostTlsClose ends it. Failures come back as null
// or -1, without OpenSSL's reason.
struct HostTlsSession {
    SSL_CTX* context;
    SSL* ssl;
};

namespace {

// Accepts a half-built session, so the failure paths of HostTlsConnect can share it.
void Free(HostTlsSession* session)
{
    if (session->ssl != nullptr)
        SSL_free(session->ssl);
    if (session->context != nullptr)
        SSL_CTX_free(session->context);
    delete session;
    ERR_clear_error();
}

} // namespace

HostTlsSession* HostTlsConnect(HostSocket s, const char* hostName, const char* caFile)
{
    if (s == HOST_INVALID_SOCKET || s > static_cast<HostSocket>(INT32_MAX) || hostName == nullptr)
        return nullptr;
    auto* session = new HostTlsSession{SSL_CTX_new(TLS_client_method()), nullptr};
    if (session->context == nullptr) {
        Free(session);
        return nullptr;
    }
    // Set on the context before SSL_new, because the connection copies these settings when it is
    // created.
    SSL_CTX_set_min_proto_version(session->context, TLS1_2_VERSION);
    SSL_CTX_set_verify(session->context, SSL_VERIFY_PEER, nullptr);
    const int trusted = caFile != nullptr ? SSL_CTX_load_verify_locations(session->context, caFile, nullptr)
                                          : SSL_CTX_set_default_verify_paths(session->context);
    session->ssl = trusted == 1 ? SSL_new(session->context) : nullptr;
    // A numeric address is checked against the certificate's addresses and
    // is not sent as the server name; a name is both.
    in_addr numeric{};
    const bool isAddress = inet_pton(AF_INET, hostName, &numeric) == 1;
    const bool named = session->ssl != nullptr &&
                       (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), hostName) == 1
                                  : SSL_set_tlsext_host_name(session->ssl, hostName) == 1 &&
                                        SSL_set1_host(session->ssl, hostName) == 1);
    if (!named || SSL_set_fd(session->ssl, static_cast<int>(s)) != 1 || SSL_connect(session->ssl) != 1 ||
        SSL_get_verify_result(session->ssl) != X509_V_OK) {
        Free(session);
        return nullptr;
    }
    return session;
}

int32_t HostTlsSend(HostTlsSession* session, const void* data, int32_t len)
{
    if (session == nullptr || len < 0)
        return -1;
    if (len == 0)
        return 0;
    size_t written = 0;
    return SSL_write_ex(session->ssl, data, static_cast<size_t>(len), &written) == 1 &&
                   written == static_cast<size_t>(len)
               ? len
               : -1;
}

int32_t HostTlsRecv(HostTlsSession* session, void* buffer, int32_t len)
{
    if (session == nullptr || len <= 0)
        return -1;
    size_t got = 0;
    if (SSL_read_ex(session->ssl, buffer, static_cast<size_t>(len), &got) == 1)
        return static_cast<int32_t>(got);
    // SSL_read_ex returned 0, and SSL_get_error needs that result to tell the peer's closing alert
    // from a failure. It also reads the error queue, so the queue is cleared only afterwards.
    const int error = SSL_get_error(session->ssl, 0);
    ERR_clear_error();
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

void HostTlsClose(HostTlsSession* session)
{
    if (session == nullptr)
        return;
    SSL_shutdown(session->ssl);
    Free(session);
}
