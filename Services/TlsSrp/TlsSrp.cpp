// The SRP suite table, its cipher and MAC factories, and the SRP side of
// the TLS handshake (see TlsSrp.h).
#include "Services/TlsSrp/TlsSrp.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Services/Crypt/Crypt.h"

#include <cstring>

// Offers SRP cipher suites on a TLS socket and turns the server's key exchange into a premaster
// secret. The setup functions load credentials into SRP clients, wrap each client in a handshake
// factory and pass the factories to TlsSrpAddSuites, which registers the table rows whose kind has
// a factory. A factory makes handshake objects that borrow its SRP client. In a handshake,
// OnServerKeyExchange computes the reply and the secret together, and OnServerHelloDone then sends
// the one and installs the other, so it fails unless the first step succeeded.
template <uint32_t keyBits>
ICrypt* CTlsCbcCipherFactory<keyBits>::CreateCipher(const void* key, uint32_t keyBytes)
{
    // The caller's length is what goes to the AES key, so this check ties it to the suite: 256 / 8
    // = 32 bytes, or 128 / 8 = 16.
    CORE_ASSERT(keyBytes == keyBits / 8);
    return CryptKeyCreateAes(keyBytes, key)->CreateCbc();
}

ICryptSignedDigest* CTlsHmacFactory::CreateMac()
{
    return CryptDigestCreateSha1()->CreateHmac();
}

namespace {

// Table rows and sockets hold plain pointers to these shared objects, so they need static
// lifetime.
CTlsCbcCipherFactory<128> g_aes128;
CTlsCbcCipherFactory<256> g_aes256;
CTlsHmacFactory g_hmacSha1;

} // namespace

// Rows are registered from top to bottom, AES-256 before AES-128 within each kind. The SHA256
// suites also use the SHA-1 HMAC for their records.
TlsSrpSuite TlsSrpSuiteTable[TLS_SRP_SUITE_COUNT] = {
    {TLS_SRP_KIND_SRP2, TLS_SRP_SHA_WITH_AES_256_CBC_SHA, &g_aes256, &g_hmacSha1},
    {TLS_SRP_KIND_SRP2, TLS_SRP_SHA_WITH_AES_128_CBC_SHA, &g_aes128, &g_hmacSha1},
    {TLS_SRP_KIND_SRP, TLS_SRP_SHA256_WITH_AES_256_CBC_SHA, &g_aes256, &g_hmacSha1},
    {TLS_SRP_KIND_SRP, TLS_SRP_SHA256_WITH_AES_128_CBC_SHA, &g_aes128, &g_hmacSha1},
    {TLS_SRP_KIND_SRP2_KV1, TLS_SRP_KV1_WITH_AES_256_CBC_SHA, &g_aes256, &g_hmacSha1},
    {TLS_SRP_KIND_SRP2_KV1, TLS_SRP_KV1_WITH_AES_128_CBC_SHA, &g_aes128, &g_hmacSha1},
};

// ---- Handshake factory ----

void* CTlsSrpClientHandshakeFactory::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void CTlsSrpClientHandshakeFactory::operator delete(void* block)
{
    MemBasicFree(block);
}

CTlsSrpClientHandshakeFactory::CTlsSrpClientHandshakeFactory(ITlsSocket* socket, ISrpClient* srp, ISrp2Client* srp2)
    : m_socket(socket), m_srp(srp), m_srp2(srp2)
{
    // Exactly one client must be set: the handshake tests only m_srp and otherwise calls through
    // m_srp2.
    CORE_ASSERT((srp != nullptr) != (srp2 != nullptr));
}

CTlsSrpClientHandshakeFactory::~CTlsSrpClientHandshakeFactory()
{
    // The factory owns its client, and deleting the null one does nothing. Handshakes keep the
    // same raw pointer, so the factory must outlive them.
    delete m_srp;
    delete m_srp2;
}

uint32_t CTlsSrpClientHandshakeFactory::Release()
{
    CORE_ASSERT_MSG(m_refCount.load() != 0, "m_refCount.count");
    // The decrement's own result decides the delete, and the local copy is returned because the
    // object may be gone by then.
    const uint32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

uint32_t CTlsSrpClientHandshakeFactory::AddRef()
{
    return ++m_refCount;
}

uint32_t CTlsSrpClientHandshakeFactory::GetRefCount() const
{
    return m_refCount.load();
}

ITlsHandshakeNotify* CTlsSrpClientHandshakeFactory::CreateHandshake()
{
    return new CTlsSrpClientHandshake(m_socket, m_srp, m_srp2);
}

// ---- Handshake ----

void* CTlsSrpClientHandshake::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void CTlsSrpClientHandshake::operator delete(void* block)
{
    MemBasicFree(block);
}

CTlsSrpClientHandshake::CTlsSrpClientHandshake(ITlsSocket* socket, ISrpClient* srp, ISrp2Client* srp2)
    : m_socket(socket), m_srp(srp), m_srp2(srp2)
{
}

CTlsSrpClientHandshake::~CTlsSrpClientHandshake()
{
    if (m_premasterSecret.Count() != 0)
        std::memset(m_premasterSecret.Ptr(), 0, m_premasterSecret.Count());
}

bool CTlsSrpClientHandshake::OnServerKeyExchange(ITlsReader* reader)
{
    // The SRP client receives the whole body and judges it; an empty message arrives there as null
    // with length 0.
    const uint32_t bytes = reader->Remaining();
    const uint8_t* body = bytes != 0 ? reader->Read(bytes) : nullptr;
    const bool ok =
        m_srp != nullptr
            ? m_srp->ProcessServerKeyExchange(&m_clientKeyExchange, &m_premasterSecret, bytes, body)
            : m_srp2->ProcessServerKeyExchange(&m_clientKeyExchange, &m_premasterSecret, bytes, body);
    if (!ok) {
        CoreLogPrint(2, "TLS ServerKeyExchange refused: the server's SRP values are not acceptable");
        // Empty buffers make OnServerHelloDone refuse to go on, even if the failed call had filled
        // one of them.
        m_clientKeyExchange.Clear();
        m_premasterSecret.Clear();
    }
    return ok;
}

bool CTlsSrpClientHandshake::OnServerHelloDone(ITlsReader*)
{
    // Without an accepted ServerKeyExchange there is no key to send.
    if (m_premasterSecret.Count() == 0 || m_clientKeyExchange.Count() == 0) {
        CoreLogPrint(2, "TLS ServerHelloDone before an SRP ServerKeyExchange");
        return false;
    }
    m_socket->SendHandshakeMessage(TLS_HANDSHAKE_CLIENT_KEY_EXCHANGE, m_clientKeyExchange.Ptr(),
                                   m_clientKeyExchange.Count());
    m_socket->SetPremasterSecret(m_premasterSecret.Ptr(), m_premasterSecret.Count());
    std::memset(m_premasterSecret.Ptr(), 0, m_premasterSecret.Count());
    return true;
}

// ---- Setup ----

void TlsSrpClientSetup(ITlsSocket* socket, const char* loginName, const char* password, TlsRandomSource random)
{
    ISrpClient* srp = SrpClientCreate(random);
    srp->SetCredentials(loginName, password);
    ISrp2Client* srp2 = Srp2ClientCreate(random);
    // The password goes in as text with -1 where the hash login passes a byte count.
    srp2->SetCredentials(loginName, password, -1);
    ISrp2Client* srp2Kv1 = Srp2ClientCreate(random);
    SrpKv1PasswordHash(srp2Kv1, loginName, password);

    TlsSrpAddSuites(socket, loginName, new CTlsSrpClientHandshakeFactory(socket, srp, nullptr),
                    new CTlsSrpClientHandshakeFactory(socket, nullptr, srp2),
                    new CTlsSrpClientHandshakeFactory(socket, nullptr, srp2Kv1));
}

void TlsSrpClientSetupHash(ITlsSocket* socket, const char* loginName, const void* hash, uint32_t hashBytes,
                           TlsRandomSource random)
{
    ISrp2Client* srp2Kv1 = Srp2ClientCreate(random);
    srp2Kv1->SetCredentials(loginName, hash, static_cast<int32_t>(hashBytes));
    // A hash can't feed the other two kinds, so their null factories leave just the two KV1 rows
    // on offer.
    TlsSrpAddSuites(socket, loginName, nullptr, nullptr, new CTlsSrpClientHandshakeFactory(socket, nullptr, srp2Kv1));
}

void TlsSrpAddSuites(ITlsSocket* socket, const char* loginName, CTlsSrpClientHandshakeFactory* srpFact,
                     CTlsSrpClientHandshakeFactory* srp2Fact, CTlsSrpClientHandshakeFactory* srp2Kv1Fact)
{
    CORE_ASSERT_MSG(srpFact || srp2Fact || srp2Kv1Fact, "srpFact || srp2Fact || srp2Kv1Fact");
    // srp_I has a one-byte length. Login names are shorter; a longer one
    // (user input) is cut, and the server then refuses the unknown name.
    size_t nameBytes = std::strlen(loginName);
    if (nameBytes > 255) {
        CoreLogPrint(2, "TLS SRP login name of %zu bytes cut to 255", nameBytes);
        nameBytes = 255;
    }
    // One length byte plus at most 255 name bytes, without a terminator: "alice" becomes 5 and
    // five letters, 6 bytes in all.
    uint8_t extension[256];
    extension[0] = static_cast<uint8_t>(nameBytes);
    std::memcpy(extension + 1, loginName, nameBytes);
    socket->AddExtension(TLS_EXTENSION_SRP, extension, static_cast<uint32_t>(nameBytes + 1));

    // Indexed by row.kind, so this order must match the TLS_SRP_KIND values.
    CTlsSrpClientHandshakeFactory* const byKind[3] = {srpFact, srp2Fact, srp2Kv1Fact};
    for (const TlsSrpSuite& row : TlsSrpSuiteTable) {
        CTlsSrpClientHandshakeFactory* factory = byKind[row.kind];
        // Both key sizes of a kind share one factory, and through it one SRP client.
        if (factory != nullptr)
            socket->AddCipherSuite(row.cipherSuite, factory, row.cipherFactory, row.macFactory);
    }
}
