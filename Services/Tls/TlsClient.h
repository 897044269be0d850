// The TLS 1.2 client socket: ClientHello, ServerHello and the client's side
// of the key exchange over CTlsSocket (TlsSocket.h).
//
// Use: TlsClientSocketCreate; install GetFilter() on the connection with
// its SetFilter; offer suites and the SRP extension (TlsSrpClientSetup);
// StartHandshake. The outcome arrives through the owner's ITlsNotify.
#pragma once

#include "Services/Tls/TlsSocket.h"

class CTlsClientSocket final : public CTlsSocket {
public:
    // A client socket in its initial state (step 0, count 0, no session).
    CTlsClientSocket(ITlsNotify* owner, TlsRandomSource random);

    // Sends the ClientHello (seconds since 1601 and 28 random bytes as the
    // client random); without fresh random bytes fails with alert 80 instead.
    void StartHandshake() override;
    // Stores a session for an abbreviated handshake: step 0 or 13, at most
    // 32 identifier bytes, exactly 48 secret bytes (assertions).
    void SetSession(const void* sessionId, uint32_t sessionIdBytes, const void* masterSecret,
                    uint32_t masterSecretBytes) override;
    bool OnServerHello(ITlsReader* reader) override;
    bool OnServerKeyExchange(ITlsReader* reader) override;
    bool OnServerHelloDone(ITlsReader* reader) override;

private:
    ~CTlsClientSocket() override = default;

    TFArray<uint8_t> m_sessionId{TLS_SESSION_ID_LENGTH};
};

// A new client socket for owner; random mixes random bytes into a buffer
// (CoreRandomFill). Its count is 0: it lives until its connection closes.
CTlsClientSocket* TlsClientSocketCreate(ITlsNotify* owner, TlsRandomSource random);
// The client random's first four bytes: whole seconds since 1601-01-01 UTC
// (low 32 bits) of the system time.
uint32_t TlsClientHelloTime();
