// A client TLS socket wired to fakes, and the server's half of a handshake
// built from the record layer, for the handshake's tests.
//
// The client socket writes to a recording platform socket; its owner
// answers OnError with SendAlert and OnReadyToFinish with
// StartExtensionEvents, as the authentication client does. It offers one
// suite whose key exchange is a fake: a ServerKeyExchange is accepted when
// its body starts with 'K', and ServerHelloDone sends the ClientKeyExchange
// "CKE" and sets a fixed premaster secret. The server side reads what the
// client wrote with its own record parser, keeps the handshake transcript,
// derives the keys and writes its ChangeCipherSpec, Finished and data with
// its own record writer.
#pragma once

#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Services/Tls/Tests/TlsTestSupport.h"
#include "Services/Tls/TlsClient.h"
#include "Services/Tls/TlsPrf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tlshs {

using namespace tlstest;

constexpr uint16_t kSuite = 0xC01D;

// AES-128 in CBC mode; a static object.
class CAes128Factory final : public ITlsCipherFactory {
public:
    uint32_t Release() override { return 1; }
    uint32_t AddRef() override { return 1; }
    uint32_t GetRefCount() const override { return 1; }
    ICrypt* CreateCipher(const void* key, uint32_t keyBytes) override
    {
        return CryptKeyCreateAes(keyBytes, key)->CreateCbc();
    }
    uint32_t GetKeyBytes() override { return 16; }
};

// HMAC-SHA1; a static object.
class CHmacSha1Factory final : public ITlsMacFactory {
public:
    uint32_t Release() override { return 1; }
    uint32_t AddRef() override { return 1; }
    uint32_t GetRefCount() const override { return 1; }
    ICryptSignedDigest* CreateMac() override { return CryptDigestCreateSha1()->CreateHmac(); }
};

inline CAes128Factory g_aes128;
inline CHmacSha1Factory g_hmacSha1;

inline Bytes Premaster()
{
    return Bytes(48, 0x5A);
}

class CFakeHandshake final : public ITlsHandshakeNotify {
public:
    explicit CFakeHandshake(ITlsSocket* socket) : m_socket(socket) {}
    bool OnServerKeyExchange(ITlsReader* reader) override
    {
        return reader->Remaining() != 0 && reader->Peek()[0] == 'K';
    }
    bool OnServerHelloDone(ITlsReader*) override
    {
        m_socket->SendHandshakeMessage(16, "CKE", 3);
        const Bytes premaster = Premaster();
        m_socket->SetPremasterSecret(premaster.data(), static_cast<uint32_t>(premaster.size()));
        return true;
    }

private:
    ITlsSocket* m_socket;
};

// Counts its references; never deletes itself (the test owns it).
class CFakeHandshakeFactory final : public ITlsHandshakeFactory {
public:
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(refs); }
    ITlsHandshakeNotify* CreateHandshake() override
    {
        ++created;
        return new CFakeHandshake(socket);
    }

    ITlsSocket* socket = nullptr;
    int refs = 0;
    int created = 0;
};

// The TLS socket's owner and the connection's user in one.
class COwner final : public ITlsNotify, public IVeyrSocketNotify {
public:
    void OnAlert(uint8_t level, uint8_t description) override
    {
        events.push_back("alert " + std::to_string(level) + " " + std::to_string(description));
    }
    void OnError(uint8_t level, uint8_t description) override
    {
        events.push_back("error " + std::to_string(level) + " " + std::to_string(description));
        tls->SendAlert(level, description);
    }
    void OnReadyToFinish() override
    {
        events.push_back("ready");
        tls->StartExtensionEvents();
    }
    void OnHandshakeComplete() override { events.push_back("complete"); }

    bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return true; }
    void OnConnectFailed(const VeyrConnectInfo*) override {}
    bool OnAccept(IVeyrSocket*, const VeyrAcceptInfo*) override { return false; }
    void OnListenStopped() override {}
    void OnDisconnect(IVeyrSocket*) override { events.push_back("disconnect"); }
    bool OnData(IVeyrSocket*, uint32_t bytes, uint8_t* data, uint32_t* consumed) override
    {
        this->data.append(reinterpret_cast<const char*>(data), bytes);
        *consumed = 0;   // the socket must not look at it
        return true;
    }

    CTlsClientSocket* tls = nullptr;
    std::vector<std::string> events;
    std::string data;
};

class CHarness {
public:
    explicit CHarness(TlsRandomSource random = CoreRandomFill) : m_serverWriter(CoreRandomFill)
    {
        tls = TlsClientSocketCreate(&owner, random);
        tls->AddRef();   // the test's own reference, dropped in the destructor
        owner.tls = tls;
        factory.socket = tls;
        tls->GetFilter()->Attach(nullptr, &owner, &wire);
        tls->AddCipherSuite(kSuite, &factory, &g_aes128, &g_hmacSha1);
        m_serverWriter.SetSocket(&m_serverOut);
        m_serverNotify.hook = [this](const std::string& line) { OnServerSaw(line); };
    }
    ~CHarness()
    {
        delete m_serverRead;
        delete m_serverWrite;
        if (tls != nullptr)
            tls->Release();
    }
    CHarness(const CHarness&) = delete;
    CHarness& operator=(const CHarness&) = delete;

    // The client's ClientHello, read by the server side (once).
    void Start()
    {
        if (m_started)
            return;
        m_started = true;
        tls->StartHandshake();
        Pump();
    }

    // The server reads what the client wrote since the last call.
    void Pump()
    {
        if (wire.sent.size() > m_read) {
            m_serverParser.Feed(wire.sent.data() + m_read, static_cast<uint32_t>(wire.sent.size() - m_read));
            m_read = wire.sent.size();
        }
    }

    // Lines the server side saw ("hs 1 ...", "ccs", "data ...", "alert 2 40", ...).
    const std::vector<std::string>& ServerSaw() const { return m_serverNotify.events; }

    // Hands wire bytes to the client, as the connection does.
    void ToClient(const Bytes& bytes)
    {
        uint32_t consumed = 0;
        Bytes copy = bytes;
        tls->GetFilter()->OnData(&owner, nullptr, static_cast<uint32_t>(copy.size()), copy.data(), &consumed);
        EXPECT_EQ(consumed, copy.size());
        Pump();
    }

    // A handshake message from the server, added to the transcript.
    Bytes ServerMessage(uint8_t type, const Bytes& body)
    {
        const Bytes message = Handshake(type, body);
        m_transcript.Update(message.data(), static_cast<uint32_t>(message.size()));
        if (type == 2 && body.size() >= 34)
            std::memcpy(m_serverRandom, body.data() + 2, 32);
        return message;
    }

    // ServerHello {version, random, session identifier, suite, null compression} and extra bytes.
    Bytes ServerHelloBody(uint8_t major = 3, uint8_t minor = 3, uint16_t suite = kSuite, const Bytes& extra = {},
                          const Bytes& sessionId = {})
    {
        Bytes body = {major, minor};
        for (int i = 0; i < 32; ++i)
            body.push_back(static_cast<uint8_t>(0x30 + i));
        body.push_back(static_cast<uint8_t>(sessionId.size()));
        body.insert(body.end(), sessionId.begin(), sessionId.end());
        body.push_back(static_cast<uint8_t>(suite >> 8));
        body.push_back(static_cast<uint8_t>(suite));
        body.push_back(0);
        body.insert(body.end(), extra.begin(), extra.end());
        return body;
    }

    // ServerHello, ServerKeyExchange and ServerHelloDone as one record.
    Bytes ServerFlight(const Bytes& serverHelloBody, const Bytes& keyExchange = {'K', 'X'})
    {
        Bytes messages = ServerMessage(2, serverHelloBody);
        const Bytes ske = ServerMessage(12, keyExchange);
        const Bytes done = ServerMessage(14, {});
        messages.insert(messages.end(), ske.begin(), ske.end());
        messages.insert(messages.end(), done.begin(), done.end());
        return Record(22, messages);
    }

    // Up to the client's Finished: ClientHello (unless sent), the server's
    // flight; the server checks the client's Finished. True when it was right.
    bool RunToClientFinished()
    {
        Start();
        ToClient(ServerFlight(ServerHelloBody()));
        return m_clientFinishedOk;
    }

    // The server's ChangeCipherSpec and Finished (verify data with byte
    // flipAt changed, -1 for none; cut or padded to length bytes).
    Bytes ServerFinished(int flipAt = -1, size_t length = 12)
    {
        m_serverOut.sent.clear();
        const uint8_t ccs = 1;
        m_serverWriter.WriteRecord(20, &ccs, 1);
        m_serverWriter.SetWriteProtection(m_serverWrite);
        m_serverWrite = nullptr;
        Bytes verify = VerifyData("server finished");
        if (flipAt >= 0)
            verify[static_cast<size_t>(flipAt)] ^= 0x01;
        verify.resize(length);
        const Bytes finished = ServerMessage(20, verify);
        m_serverWriter.WriteRecord(22, finished.data(), static_cast<uint32_t>(finished.size()));
        return m_serverOut.sent;
    }

    // Records from the server under its current write protection.
    Bytes ServerRecords(uint8_t type, const std::string& content)
    {
        m_serverOut.sent.clear();
        m_serverWriter.SendRecords(type, content.data(), static_cast<uint32_t>(content.size()));
        return m_serverOut.sent;
    }

    // A whole handshake; true when the client completed it.
    bool RunFullHandshake()
    {
        if (!RunToClientFinished())
            return false;
        ToClient(ServerFinished());
        return tls->GetHandshakeStep() == HANDSHAKE_STEP_COMPLETE;
    }

    COwner owner;
    CRecordingSocket wire;       // what the client wrote
    CFakeHandshakeFactory factory;
    CTlsClientSocket* tls = nullptr;

    // Resumes a session: the server's keys from this master secret (48 bytes).
    void UseMaster(const Bytes& master)
    {
        std::memcpy(m_master, master.data(), 48);
        DeriveKeys();
    }

    // Whether the client's Finished had the right verify data.
    bool ClientFinishedOk() const { return m_clientFinishedOk; }

private:
    // The master secret and keys once the client's key exchange is seen.
    void MakeKeys()
    {
        const Bytes premaster = Premaster();
        TlsPrf prf;
        prf.SetSecret(premaster.data(), static_cast<uint32_t>(premaster.size()));
        prf.AddLabel("master secret");
        prf.AddSeed(m_clientRandom, 32);
        prf.AddSeed(m_serverRandom, 32);
        prf.Generate(m_master, 48);
        DeriveKeys();
    }

    void DeriveKeys()
    {
        TlsPrf prf;
        ITlsCipherFactory* cipher = &g_aes128;
        ITlsMacFactory* mac = &g_hmacSha1;
        TlsProtection* read = nullptr;
        TlsProtection* write = nullptr;
        TlsDeriveKeys(&prf, m_master, m_serverRandom, m_clientRandom, false, &cipher, &mac, &read, &write);
        m_serverRead = read;
        m_serverWrite = write;
    }

    Bytes VerifyData(const char* label)
    {
        Crypt::CCryptDigestSha256 copy(m_transcript);
        const uint8_t* hash = copy.Final();
        TlsPrf prf;
        prf.SetSecret(m_master, 48);
        prf.AddLabel(label);
        prf.AddSeed(hash, 32);
        Bytes out(12);
        prf.Generate(out.data(), 12);
        return out;
    }

    void OnServerSaw(const std::string& line)
    {
        if (line.rfind("hs ", 0) != 0) {
            if (line == "ccs" && m_serverRead != nullptr) {
                m_serverParser.SetReadProtection(m_serverRead);
                m_serverRead = nullptr;
            }
            return;
        }
        const size_t space = line.find(' ', 3);
        const int type = std::stoi(line.substr(3, space - 3));
        const Bytes body = FromHex(line.substr(space + 1));
        if (type == 20)
            m_clientFinishedOk = body == VerifyData("client finished");
        const Bytes message = Handshake(static_cast<uint8_t>(type), body);
        m_transcript.Update(message.data(), static_cast<uint32_t>(message.size()));
        if (type == 1 && body.size() >= 34)
            std::memcpy(m_clientRandom, body.data() + 2, 32);
        if (type == 16)
            MakeKeys();
    }

    CRecordingNotify m_serverNotify;
    CTlsRecordParser m_serverParser{&m_serverNotify};
    CRecordingSocket m_serverOut;
    CTlsRecordWriter m_serverWriter;
    size_t m_read = 0;
    Crypt::CCryptDigestSha256 m_transcript;
    uint8_t m_clientRandom[32] = {};
    uint8_t m_serverRandom[32] = {};
    uint8_t m_master[48] = {};
    TlsProtection* m_serverRead = nullptr;
    TlsProtection* m_serverWrite = nullptr;
    bool m_clientFinishedOk = false;
    bool m_started = false;
};

} // namespace tlshs
