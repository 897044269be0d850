// The client's messages of the TLS handshake (see TlsClient.h).
#include "Services/Tls/TlsClient.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"

#include <cstring>

namespace {

// File-time units (100 ns) in one second.
constexpr uint64_t FILETIME_PER_SECOND = 10000000;

// High byte first, the order TLS uses on the wire: 0xC02F is added as C0, 2F. Bits above the low
// 16 are dropped.
void PutU16(TFArray<uint8_t>* out, uint32_t value)
{
    out->Add(static_cast<uint8_t>(value >> 8));
    out->Add(static_cast<uint8_t>(value));
}

} // namespace

// Whole seconds of the file-time clock: 25000000 units give 2. The cast keeps the low 32 bits,
// which fill the four time bytes of the client random.
uint32_t TlsClientHelloTime()
{
    return static_cast<uint32_t>(CoreTimeGetFileTime() / FILETIME_PER_SECOND);
}

CTlsClientSocket* TlsClientSocketCreate(ITlsNotify* owner, TlsRandomSource random)
{
    return new CTlsClientSocket(owner, random);
}

CTlsClientSocket::CTlsClientSocket(ITlsNotify* owner, TlsRandomSource random) : CTlsSocket(owner, random)
{
}

// Builds the ClientHello from the stored session id, the suite list and the collected extension
// bytes. With no session, two suites and no extensions the body is 2 + 32 + 1 + 2 + 4 + 2 = 43
// bytes.
void CTlsClientSocket::StartHandshake()
{
    // The handlers run before the body is built, so extension bytes they leave in m_extensionBytes
    // still get into this hello.
    for (TlsExtensionHandlerNode* node = m_extensionHandlers; node != nullptr; node = node->next)
        node->handler->OnStartHandshake(this);
    m_finishedFlags = 0;

    // The client random: the time, then fresh random bytes. Without them no
    // ClientHello leaves: a predictable random would weaken every key.
    uint8_t random[TLS_RANDOM_LENGTH] = {};
    const uint32_t seconds = TlsClientHelloTime();
    if (!m_random(TLS_RANDOM_LENGTH - 4, random + 4)) {
        CoreLogPrint(2, "TLS ClientHello not sent: the random source failed");
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_INTERNAL_ERROR);
        return;
    }
    random[0] = static_cast<uint8_t>(seconds >> 24);
    random[1] = static_cast<uint8_t>(seconds >> 16);
    random[2] = static_cast<uint8_t>(seconds >> 8);
    random[3] = static_cast<uint8_t>(seconds);
    // Stored only once the random source has succeeded. The key derivation must use the same 32
    // bytes that the server receives, or the two sides get different keys.
    std::memcpy(m_clientRandom, random, TLS_RANDOM_LENGTH);

    TFArray<uint8_t> body(256);
    body.Add(3);
    body.Add(3);
    body.Add(m_clientRandom, TLS_RANDOM_LENGTH);
    // The length fits one byte because SetSession limits the id. A length of 0 offers no session
    // to resume.
    body.Add(static_cast<uint8_t>(m_sessionId.Count()));
    if (m_sessionId.Count() != 0)
        body.Add(m_sessionId.Ptr(), m_sessionId.Count());
    // The list's length counts bytes, not suites: three suites give 6.
    PutU16(&body, 2 * m_cipherSuites.Count());
    for (uint32_t i = 0; i < m_cipherSuites.Count(); ++i)
        PutU16(&body, m_cipherSuites[i].cipherSuite);
    body.Add(1);   // one compression method: null
    body.Add(0);
    // Without extensions the whole block is left out, including its length field. The bytes are
    // cleared after use so that the next handshake does not repeat them.
    if (m_extensionBytes.Count() != 0) {
        PutU16(&body, m_extensionBytes.Count());
        body.Add(m_extensionBytes.Ptr(), m_extensionBytes.Count());
        m_extensionBytes.Clear();
    }
    SendHandshakeMessage(TLS_HANDSHAKE_CLIENT_HELLO, body.Ptr(), body.Count());
}

// Sets what the next StartHandshake offers for resumption. The steps are restricted because a
// running handshake relies on both values: OnServerHello compares the id, and the keys come from
// the master secret. An empty id makes the next handshake a full one.
void CTlsClientSocket::SetSession(const void* sessionId, uint32_t sessionIdBytes, const void* masterSecret,
                                  uint32_t masterSecretBytes)
{
    CORE_ASSERT_MSG(m_handshakeStep == HANDSHAKE_STEP_CLIENT_HELLO || m_handshakeStep == HANDSHAKE_STEP_COMPLETE,
                    "m_handshakeStep == HANDSHAKE_STEP_CLIENT_HELLO || m_handshakeStep == HANDSHAKE_STEP_COMPLETE");
    CORE_ASSERT_MSG(sessionIdBytes <= TLS_SESSION_ID_LENGTH, "sessionIdBytes <= TLS_SESSION_ID_LENGTH");
    CORE_ASSERT_MSG(masterSecretBytes == TLS_MASTER_SECRET_LENGTH, "masterSecretBytes == TLS_MASTER_SECRET_LENGTH");
    m_sessionId.Clear();
    if (sessionIdBytes != 0)
        m_sessionId.Add(static_cast<const uint8_t*>(sessionId), sessionIdBytes);
    std::memcpy(m_masterSecret, masterSecret, TLS_MASTER_SECRET_LENGTH);
}

// Checks the whole message before storing any of it, then chooses between resuming the stored
// session and a full handshake. False means that Fail has already been called with the matching
// alert.
bool CTlsClientSocket::OnServerHello(ITlsReader* reader)
{
    if (m_handshakeStep != HANDSHAKE_STEP_SERVER_HELLO) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
        return false;
    }
    // The reads are not checked one by one. Their pointers may be used only after the HasError
    // test below, which is why the version is compared after it.
    const uint8_t* version = reader->Read(2);
    const uint8_t* serverRandom = reader->Read(TLS_RANDOM_LENGTH);
    const uint8_t sessionIdBytes = reader->ReadU8();
    const uint8_t* sessionId = sessionIdBytes != 0 ? reader->Read(sessionIdBytes) : nullptr;
    const uint16_t cipherSuite = reader->ReadU16();
    const uint8_t compression = reader->ReadU8();
    // A hello may end after the compression byte. If more follows, it must be exactly one
    // extension block; bytes left over are a decode error.
    if (!reader->HasError() && reader->Remaining() != 0) {
        const uint16_t extensionBytes = reader->ReadU16();   // the extensions, skipped
        if (extensionBytes != 0)
            reader->Read(extensionBytes);
    }
    if (reader->HasError() || reader->Remaining() != 0 || sessionIdBytes > TLS_SESSION_ID_LENGTH) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_DECODE_ERROR);
        return false;
    }
    if (version[0] != 3 || version[1] != 3) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_PROTOCOL_VERSION);
        return false;
    }
    m_recordVersion[0] = version[0];
    m_recordVersion[1] = version[1];
    m_recordWriter.SetVersion(version[0], version[1]);
    std::memcpy(m_serverRandom, serverRandom, TLS_RANDOM_LENGTH);
    m_cipherSuite = cipherSuite;
    m_compression = compression;

    CipherSuiteEntry* entry = FindCipherSuite(cipherSuite);
    // An entry without a handshakeFactory cannot carry a full handshake, so choosing it fails like
    // an unknown suite.
    if (entry == nullptr || entry->handshakeFactory == nullptr) {
        CoreLogPrint(2, "TLS ServerHello names suite 0x%04X, which was not offered", cipherSuite);
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
        return false;
    }
    if (m_cipherFactory != nullptr)
        m_cipherFactory->Release();
    if (m_macFactory != nullptr)
        m_macFactory->Release();
    m_cipherFactory = entry->cipherFactory;
    m_macFactory = entry->macFactory;
    // TlsDeriveKeys releases the factories it is given, so the socket takes references of its own
    // here and leaves the entry's untouched.
    m_cipherFactory->AddRef();
    m_macFactory->AddRef();

    // Resumption needs a non-empty stored id that the server echoes byte for byte. The test for a
    // non-empty id also keeps memcmp away from the null sessionId of an empty answer.
    if (m_sessionId.Count() != 0 && m_sessionId.Count() == sessionIdBytes &&
        std::memcmp(m_sessionId.Ptr(), sessionId, sessionIdBytes) == 0) {
        // The server resumes the stored session: keys from its master secret.
        m_handshakeStep = HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC;
        // Possible already here: both randoms and the factories are set, and the master secret is
        // the one from SetSession.
        DeriveKeys();
        return true;
    }
    // The server chose a new session, so its id replaces the one offered. If it sent none, nothing
    // stays stored and a later hello offers no session.
    m_sessionId.Clear();
    if (sessionIdBytes != 0)
        m_sessionId.Add(sessionId, sessionIdBytes);
    delete m_handshakeNotify;
    // Created before the step moves on, because the two methods below rely on it once the step
    // lets their messages in.
    m_handshakeNotify = entry->handshakeFactory->CreateHandshake();
    m_handshakeStep = HANDSHAKE_STEP_SERVER_CERTIFICATE;
    return true;
}

// Also accepted while a certificate is still expected, so a server may leave that message out.
bool CTlsClientSocket::OnServerKeyExchange(ITlsReader* reader)
{
    if (m_handshakeStep != HANDSHAKE_STEP_SERVER_CERTIFICATE && m_handshakeStep != HANDSHAKE_STEP_SERVER_KEY_EXCHANGE) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
        return false;
    }
    CORE_ASSERT_MSG(m_handshakeNotify, "m_handshakeNotify");
    // Moved on before the handler runs; a second ServerKeyExchange then fails the step test.
    m_handshakeStep = HANDSHAKE_STEP_SERVER_CERTIFICATE_REQUEST;
    return m_handshakeNotify->OnServerKeyExchange(reader);
}

bool CTlsClientSocket::OnServerHelloDone(ITlsReader* reader)
{
    // The range test depends on the order of the step constants. It lets the server skip the
    // optional messages in between, so ServerHelloDone may follow the key exchange directly.
    if (m_handshakeStep < HANDSHAKE_STEP_SERVER_CERTIFICATE || m_handshakeStep > HANDSHAKE_STEP_SERVER_HELLO_DONE) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
        return false;
    }
    CORE_ASSERT_MSG(m_handshakeNotify, "m_handshakeNotify");
    m_handshakeStep = HANDSHAKE_STEP_CLIENT_CERTIFICATE;
    return m_handshakeNotify->OnServerHelloDone(reader);
}
