// The SRP cipher suites of the TLS client: for one login it creates the SRP
// clients, wraps each in a handshake factory, offers the socket the SRP
// extension with the login name and the suites of a fixed table, and runs
// the SRP side of the handshake once the server has chosen a suite.
//
// Suites, in the order offered:
//   0xC020  AES-256-CBC, HMAC-SHA1, RFC 5054 SRP (SHA-1), password as given
//   0xC01D  AES-128-CBC, HMAC-SHA1, as above
//   0xFF02  AES-256-CBC, HMAC-SHA1, the library's SHA-256 SRP
//   0xFF01  AES-128-CBC, HMAC-SHA1, as above
//   0xFF04  AES-256-CBC, HMAC-SHA1, RFC 5054 SRP with the earlier login
//           method's password hash in place of the password
//   0xFF03  AES-128-CBC, HMAC-SHA1, as above
// A password login offers all six, a hash login only 0xFF04 and 0xFF03.
#pragma once

#include "Services/Srp/Srp.h"
#include "Services/Srp2/Srp2.h"
#include "Services/Tls/TlsSocket.h"

#include <atomic>
#include <cstdint>

// Which SRP client a suite uses.
enum : uint32_t {
    TLS_SRP_KIND_SRP = 0,       // the library's SHA-256 SRP
    TLS_SRP_KIND_SRP2 = 1,      // RFC 5054 SRP with the password
    TLS_SRP_KIND_SRP2_KV1 = 2,  // RFC 5054 SRP with the earlier method's hash
};

// The suite numbers.
enum : uint16_t {
    TLS_SRP_SHA_WITH_AES_256_CBC_SHA = 0xC020,
    TLS_SRP_SHA_WITH_AES_128_CBC_SHA = 0xC01D,
    TLS_SRP_SHA256_WITH_AES_256_CBC_SHA = 0xFF02,
    TLS_SRP_SHA256_WITH_AES_128_CBC_SHA = 0xFF01,
    TLS_SRP_KV1_WITH_AES_256_CBC_SHA = 0xFF04,
    TLS_SRP_KV1_WITH_AES_128_CBC_SHA = 0xFF03,
};

// One row of the suite table.
struct TlsSrpSuite {
    uint32_t kind;   // TLS_SRP_KIND_*
    uint16_t cipherSuite;
    ITlsCipherFactory* cipherFactory;
    ITlsMacFactory* macFactory;
};

// Rows of the suite table.
constexpr uint32_t TLS_SRP_SUITE_COUNT = 6;
// The suite table, in the order offered (factories filled at load).
extern TlsSrpSuite TlsSrpSuiteTable[TLS_SRP_SUITE_COUNT];

// AES in CBC mode with keyBits-bit keys; a static object (counting does nothing).
template <uint32_t keyBits>
class CTlsCbcCipherFactory final : public ITlsCipherFactory {
public:
    uint32_t Release() override { return 1; }
    uint32_t AddRef() override { return 1; }
    uint32_t GetRefCount() const override { return 1; }
    // A new AES key of key bytes wrapped in CBC mode.
    ICrypt* CreateCipher(const void* key, uint32_t keyBytes) override;
    // 16 or 32.
    uint32_t GetKeyBytes() override { return keyBits / 8; }
};

// HMAC over a new SHA-1 digest; a static object (counting does nothing).
class CTlsHmacFactory final : public ITlsMacFactory {
public:
    uint32_t Release() override { return 1; }
    uint32_t AddRef() override { return 1; }
    uint32_t GetRefCount() const override { return 1; }
    // A new HMAC-SHA1 without key.
    ICryptSignedDigest* CreateMac() override;
};

// Wraps one SRP client (owned) for the suites of its kind.
class CTlsSrpClientHandshakeFactory final : public ITlsHandshakeFactory {
public:
    // Exactly one of srp and srp2 is given; the count starts at 0.
    CTlsSrpClientHandshakeFactory(ITlsSocket* socket, ISrpClient* srp, ISrp2Client* srp2);
    // Release asserts "m_refCount.count" and destroys the factory (and its client) at 0.
    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override;
    // A new CTlsSrpClientHandshake sharing the SRP client.
    ITlsHandshakeNotify* CreateHandshake() override;

    // Factories live on the library's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

private:
    ~CTlsSrpClientHandshakeFactory() override;

    ITlsSocket* m_socket;
    ISrpClient* m_srp;
    ISrp2Client* m_srp2;
    std::atomic<uint32_t> m_refCount{0};
};

// The SRP side of one handshake.
class CTlsSrpClientHandshake final : public ITlsHandshakeNotify {
public:
    // Uses (does not own) the factory's SRP client: exactly one of srp and srp2.
    CTlsSrpClientHandshake(ITlsSocket* socket, ISrpClient* srp, ISrp2Client* srp2);
    // Wipes the premaster secret.
    ~CTlsSrpClientHandshake() override;
    // The whole body to the SRP client: false when it refuses the values.
    bool OnServerKeyExchange(ITlsReader* reader) override;
    // Sends the ClientKeyExchange, then sets the premaster secret; true.
    // False (nothing sent) when no ServerKeyExchange was accepted before.
    bool OnServerHelloDone(ITlsReader* reader) override;

    // Handshake objects live on the library's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

private:
    ITlsSocket* m_socket;
    ISrpClient* m_srp;     // not owned
    ISrp2Client* m_srp2;   // not owned
    TFArray<uint8_t> m_clientKeyExchange{256};
    TFArray<uint8_t> m_premasterSecret{256};
};

// A password login: login name and password are NUL-terminated UTF-8.
// Offers the SRP extension and all six suites.
void TlsSrpClientSetup(ITlsSocket* socket, const char* loginName, const char* password, TlsRandomSource random);
// A login with the earlier login method's password hash (hashBytes bytes):
// offers the SRP extension and 0xFF04, 0xFF03.
void TlsSrpClientSetupHash(ITlsSocket* socket, const char* loginName, const void* hash, uint32_t hashBytes,
                           TlsRandomSource random);
// Offers the SRP extension (12: one length byte, the login name as given,
// cut to 255 bytes) and, in table order, each suite whose kind has a
// factory. Asserts that at least one is given ("srpFact || srp2Fact ||
// srp2Kv1Fact").
void TlsSrpAddSuites(ITlsSocket* socket, const char* loginName, CTlsSrpClientHandshakeFactory* srpFact,
                     CTlsSrpClientHandshakeFactory* srp2Fact, CTlsSrpClientHandshakeFactory* srp2Kv1Fact);
