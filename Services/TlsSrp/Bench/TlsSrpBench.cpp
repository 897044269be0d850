// A full TLS-SRP handshake (suite 0xC020, user "alice") against one
// loopback gnutls-serv: our client over the socket service beside GnuTLS's
// client library over a blocking socket. Each iteration connects, completes
// the handshake and closes the connection. CPU time is the whole process's
// (our client works on the platform's threads); the server runs apart.
#include "Host/HostSocket.h"
#include "Services/TlsSrp/Tests/TlsTestSupport.h"

#include <benchmark/benchmark.h>
#include <gnutls/gnutls.h>

#include <cstring>

namespace {

using namespace tlssrptest;

const char kPriority[] =
    "NORMAL:-KX-ALL:+SRP:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-CBC:-MAC-ALL:+SHA1";

CGnutlsSrpServer& Server()
{
    static CGnutlsSrpServer server("alice", "password123", CGnutlsSrpServer::Aes256());
    return server;
}

// nagle: range(0) 1 keeps the Nagle delay on the connection, 0 switches it off.
void BM_OurClientHandshake(benchmark::State& state)
{
    StartPlatform();
    TlsLoginOptions options;
    options.nagle = state.range(0) != 0;
    const uint16_t port = Server().Port();
    if (port == 0) {
        state.SkipWithError("gnutls-serv did not start");
        return;
    }
    for (auto _ : state) {
        CTlsLogin login(options);
        login.Connect(port);
        if (!login.WaitFor("complete") || login.CipherSuite() != 0xC020) {
            state.SkipWithError("handshake failed");
            break;
        }
        login.Disconnect();
    }
}
BENCHMARK(BM_OurClientHandshake)->ArgName("nagle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

ssize_t Push(gnutls_transport_ptr_t socket, const void* data, size_t bytes)
{
    const int32_t sent = HostSocketSend(static_cast<HostSocket>(reinterpret_cast<uintptr_t>(socket)), data,
                                        static_cast<int32_t>(bytes));
    return sent < 0 ? -1 : sent;
}

ssize_t Pull(gnutls_transport_ptr_t socket, void* data, size_t bytes)
{
    const int32_t got = HostSocketRecv(static_cast<HostSocket>(reinterpret_cast<uintptr_t>(socket)), data,
                                       static_cast<int32_t>(bytes));
    return got < 0 ? -1 : got;
}

// One connection and handshake of GnuTLS's client; true when it completed with 0xC020.
bool GnutlsHandshake(uint16_t port, gnutls_srp_client_credentials_t credentials)
{
    const HostSocket socket = HostSocketCreateTcp();
    if (socket == HOST_INVALID_SOCKET)
        return false;
    HostSocketSetOptInt(socket, HOST_IPPROTO_TCP, HOST_TCP_NODELAY, 1);
    uint8_t address[16] = {2, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 127, 0, 0, 1};
    bool ok = HostSocketConnect(socket, address, sizeof address) == 0;
    gnutls_session_t session = nullptr;
    if (ok) {
        gnutls_init(&session, GNUTLS_CLIENT);
        gnutls_priority_set_direct(session, kPriority, nullptr);
        gnutls_credentials_set(session, GNUTLS_CRD_SRP, credentials);
        gnutls_transport_set_ptr(session, reinterpret_cast<gnutls_transport_ptr_t>(static_cast<uintptr_t>(socket)));
        gnutls_transport_set_push_function(session, Push);
        gnutls_transport_set_pull_function(session, Pull);
        int result;
        do {
            result = gnutls_handshake(session);
        } while (result < 0 && gnutls_error_is_fatal(result) == 0);
        ok = result == 0 && gnutls_cipher_get(session) == GNUTLS_CIPHER_AES_256_CBC &&
             gnutls_kx_get(session) == GNUTLS_KX_SRP;
        gnutls_deinit(session);
    }
    HostSocketClose(socket);
    return ok;
}

void BM_GnutlsClientHandshake(benchmark::State& state)
{
    const uint16_t port = Server().Port();
    if (port == 0) {
        state.SkipWithError("gnutls-serv did not start");
        return;
    }
    gnutls_global_init();
    gnutls_srp_client_credentials_t credentials;
    gnutls_srp_allocate_client_credentials(&credentials);
    gnutls_srp_set_client_credentials(credentials, "alice", "password123");
    for (auto _ : state) {
        if (!GnutlsHandshake(port, credentials)) {
            state.SkipWithError("handshake failed");
            break;
        }
    }
    gnutls_srp_free_client_credentials(credentials);
    gnutls_global_deinit();
}
BENCHMARK(BM_GnutlsClientHandshake)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
