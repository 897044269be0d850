// The TLS 1.2 socket: the handshake protocol over the record layer, plugged
// into one connection of the socket service as its filter.
//
// Bytes the connection's user writes go out as application-data records
// (held back until the handshake is complete); received records are checked,
// deciphered and handed to the connection's user as plain bytes. The key
// exchange is delegated to the handshake objects the offered cipher suites
// bring with them (ITlsHandshakeFactory). Every protocol failure is fatal:
// the socket reports it to its owner (ITlsNotify::OnError), which answers
// with SendAlert; the record layer then stays paused. Only the first fatal
// failure is reported. What the socket writes while it handles one batch
// of received bytes (a flight of handshake records, buffered data) leaves
// in one send, so that no Nagle delay falls inside a flight.
//
// StartHandshake runs on the caller's thread before the server can send
// anything, and the handshake on the connection's notification thread. The
// user's Send may come on any thread at any time: the send lock orders it
// with the end of the handshake (data sent before the end is held back and
// leaves first), and the record writer has a lock of its own. Neither lock
// is held while the user or the owner is called.
#pragma once

#include "Core/Basics/RefCount.h"
#include "Services/VeyrSocket/VeyrSocket.h"
#include "Services/Crypt/Crypt.h"
#include "Services/Tls/Tls.h"
#include "Services/Tls/TlsPrf.h"
#include "Services/Tls/TlsReader.h"
#include "Services/Tls/TlsRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class ITlsExtensionEvent;
class ITlsSocket;

// Steps of the handshake: the message expected next.
enum : int32_t {
    HANDSHAKE_STEP_CLIENT_HELLO = 0,
    HANDSHAKE_STEP_SERVER_HELLO = 1,
    HANDSHAKE_STEP_SERVER_CERTIFICATE = 2,
    HANDSHAKE_STEP_SERVER_KEY_EXCHANGE = 3,
    HANDSHAKE_STEP_SERVER_CERTIFICATE_REQUEST = 4,
    HANDSHAKE_STEP_SERVER_HELLO_DONE = 5,
    HANDSHAKE_STEP_CLIENT_CERTIFICATE = 6,
    HANDSHAKE_STEP_CLIENT_KEY_EXCHANGE = 7,
    HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY = 8,
    HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC = 9,
    HANDSHAKE_STEP_CLIENT_FINISHED = 10,
    HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC = 11,
    HANDSHAKE_STEP_SERVER_FINISHED = 12,
    HANDSHAKE_STEP_COMPLETE = 13,
};

// Handshake message types.
enum : uint8_t {
    TLS_HANDSHAKE_HELLO_REQUEST = 0,
    TLS_HANDSHAKE_CLIENT_HELLO = 1,
    TLS_HANDSHAKE_SERVER_HELLO = 2,
    TLS_HANDSHAKE_CERTIFICATE = 11,
    TLS_HANDSHAKE_SERVER_KEY_EXCHANGE = 12,
    TLS_HANDSHAKE_CERTIFICATE_REQUEST = 13,
    TLS_HANDSHAKE_SERVER_HELLO_DONE = 14,
    TLS_HANDSHAKE_CERTIFICATE_VERIFY = 15,
    TLS_HANDSHAKE_CLIENT_KEY_EXCHANGE = 16,
    TLS_HANDSHAKE_FINISHED = 20,
};

// Alert levels and the descriptions the handshake raises (RFC 5246).
enum : uint8_t {
    TLS_ALERT_LEVEL_WARNING = 1,
    TLS_ALERT_LEVEL_FATAL = 2,
    TLS_ALERT_HANDSHAKE_FAILURE = 40,
    TLS_ALERT_PROTOCOL_VERSION = 70,
    TLS_ALERT_INTERNAL_ERROR = 80,
};

// Bytes of a session identifier at most.
constexpr uint32_t TLS_SESSION_ID_LENGTH = 32;
// Bytes of the Finished verify data.
constexpr uint32_t TLS_VERIFY_DATA_LENGTH = 12;
// The ClientHello extension that carries the SRP login name (RFC 5054).
constexpr uint16_t TLS_EXTENSION_SRP = 12;

// What the socket tells its owner. Calls come from the thread that drives
// the socket (the connection's notification thread, or StartHandshake's).
class ITlsNotify {
public:
    // An alert was received (every one; a fatal one has closed the connection).
    virtual void OnAlert(uint8_t level, uint8_t description) = 0;
    // This side detected a failure; the owner answers with SendAlert (level, description).
    virtual void OnError(uint8_t level, uint8_t description) = 0;
    // This side's keys are ready; the owner answers with StartExtensionEvents.
    virtual void OnReadyToFinish() = 0;
    // Both Finished messages are exchanged; buffered data has been sent.
    virtual void OnHandshakeComplete() = 0;

protected:
    ~ITlsNotify() = default;
};

// The key exchange of one handshake, made by the negotiated suite's factory.
class ITlsHandshakeNotify {
public:
    // Takes the ServerKeyExchange body; false refuses it (the handshake fails).
    virtual bool OnServerKeyExchange(ITlsReader* reader) = 0;
    // Takes the ServerHelloDone: sends the ClientKeyExchange and sets the premaster secret.
    virtual bool OnServerHelloDone(ITlsReader* reader) = 0;
    virtual ~ITlsHandshakeNotify() = default;
};

// Makes a suite's key-exchange objects.
class ITlsHandshakeFactory : public IRefCount {
public:
    // A new handshake object; the socket owns and deletes it.
    virtual ITlsHandshakeNotify* CreateHandshake() = 0;
};

// A handler of one ClientHello extension. This library registers none; the
// hooks exist for handlers that take part in the handshake.
class ITlsExtensionHandler {
public:
    // A ClientHello is about to be built.
    virtual void OnStartHandshake(ITlsSocket* socket) = 0;
    // A handshake message was received; true when the handler accepts it.
    virtual bool OnHandshakeMessage(ITlsSocket* socket, uint8_t type, ITlsReader* reader) = 0;
    // This side's ChangeCipherSpec is due: the handler sees the session's
    // parameters and continues with the socket's NextExtensionEvent.
    virtual void OnExtensionEvent(ITlsSocket* socket, uint16_t cipherSuite, uint8_t compression,
                                  const uint8_t* masterSecret) = 0;

protected:
    ~ITlsExtensionHandler() = default;
};

// One node of the socket's extension-handler list.
struct TlsExtensionHandlerNode {
    uint16_t type;
    ITlsExtensionHandler* handler;
    TlsExtensionHandlerNode* next;
};

// A walk over the extension handlers that ends in Finish.
class ITlsExtensionEvent {
public:
    virtual ~ITlsExtensionEvent() = default;
    // Visits one handler.
    virtual void OnHandler(TlsExtensionHandlerNode* node) = 0;
    // No handler is left: calls Finish.
    virtual void OnDone() = 0;
    // Ends the event (for the socket's own event: its ChangeCipherSpec and Finished).
    virtual void Finish() = 0;
};

// The TLS socket as its owner and its handshake objects use it.
class ITlsSocket {
public:
    // The socket's filter interface, to install on the connection (null for a null socket).
    virtual IVeyrSocketFilter* GetFilter() = 0;
    // Sends one handshake message (asserts the step matches the type) and
    // adds it to the handshake digests.
    virtual void SendHandshakeMessage(uint8_t type, const void* bytes, uint32_t count) = 0;
    // Derives the master secret and the keys from the premaster secret.
    virtual void SetPremasterSecret(const void* bytes, uint32_t count) = 0;
    // Reports a protocol failure: pauses the record layer (fatal) and calls
    // the owner's OnError. Only the first fatal failure is reported.
    virtual void Fail(uint8_t level, uint8_t description) = 0;
    // Sends an alert; a fatal one also closes the connection and pauses the record layer.
    virtual void SendAlert(uint8_t level, uint8_t description) = 0;
    // The owner's answer to OnReadyToFinish: runs the extension handlers,
    // then sends ChangeCipherSpec and Finished. Asserts the record layer paused.
    virtual void StartExtensionEvents() = 0;
    // Continues the running extension event with the next handler.
    virtual void NextExtensionEvent() = 0;
    // Ends the running extension event at once (asserts one runs).
    virtual void CancelExtensionEvent() = 0;
    // Offers a suite (asserts it is new), taking one reference on each factory.
    virtual void AddCipherSuite(uint16_t cipherSuite, ITlsHandshakeFactory* handshakeFactory,
                                ITlsCipherFactory* cipherFactory, ITlsMacFactory* macFactory) = 0;
    // Appends one ClientHello extension {type, length, data}.
    virtual void AddExtension(uint16_t type, const void* bytes, uint32_t count) = 0;
    // Appends an extension handler (not owned).
    virtual void AddExtensionHandler(uint16_t type, ITlsExtensionHandler* handler) = 0;
    // Sends the ClientHello. Without fresh random bytes none is sent and
    // the handshake fails with a fatal internal-error alert (80).
    virtual void StartHandshake() = 0;
    // Asks the next ClientHello for an abbreviated handshake (client only).
    virtual void SetSession(const void* sessionId, uint32_t sessionIdBytes, const void* masterSecret,
                            uint32_t masterSecretBytes) = 0;
    // Server operations: not provided (assertions).
    virtual void AcceptHandshake() = 0;
    virtual void AcceptSession() = 0;
    virtual bool SupportsCipherSuite(uint16_t cipherSuite) = 0;
    // Handlers of received handshake messages; true when accepted.
    virtual bool OnClientHello(ITlsReader* reader) = 0;
    virtual bool OnServerHello(ITlsReader* reader) = 0;
    virtual bool OnClientKeyExchange(ITlsReader* reader) = 0;
    virtual bool OnServerKeyExchange(ITlsReader* reader) = 0;
    virtual bool OnServerHelloDone(ITlsReader* reader) = 0;

protected:
    ~ITlsSocket() = default;
};

// The protocol for both roles as far as a client needs it; the client's
// messages are added by CTlsClientSocket (TlsClient.h). Created with a
// reference count of 0; it destroys itself when its connection closes
// (OnDisconnect), whatever its count, or at its last Release.
class CTlsSocket : public ITlsSocket, public IVeyrSocketFilter, public ITlsRecordParserNotify {
public:
    // A socket for owner (no reference held) drawing random bytes from random.
    CTlsSocket(ITlsNotify* owner, TlsRandomSource random);
    CTlsSocket(const CTlsSocket&) = delete;
    CTlsSocket& operator=(const CTlsSocket&) = delete;

    // IRefCount: Release asserts "m_refCount.count" and destroys at 0.
    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override;

    // IVeyrSocketFilter.
    // Stores the three (asserts none is set yet).
    void Attach(IVeyrSocket* socket, IVeyrSocketNotify* notify, ISocket* platformSocket) override;
    // Sends each buffer as application data once complete, else buffers it; true.
    bool Send(ISocket* platformSocket, uint32_t count, const SocketBuffer* buffers) override;
    // Gives every byte to the record layer; *consumed = bytes; true.
    bool OnData(IVeyrSocketNotify* notify, IVeyrSocket* socket, uint32_t bytes, uint8_t* data,
                uint32_t* consumed) override;
    // Tells notify, then destroys the socket.
    void OnDisconnect(IVeyrSocketNotify* notify, IVeyrSocket* socket) override;

    // ITlsSocket.
    IVeyrSocketFilter* GetFilter() override;
    void SendHandshakeMessage(uint8_t type, const void* bytes, uint32_t count) override;
    void SetPremasterSecret(const void* bytes, uint32_t count) override;
    void Fail(uint8_t level, uint8_t description) override;
    void SendAlert(uint8_t level, uint8_t description) override;
    void StartExtensionEvents() override;
    void NextExtensionEvent() override;
    void CancelExtensionEvent() override;
    void AddCipherSuite(uint16_t cipherSuite, ITlsHandshakeFactory* handshakeFactory, ITlsCipherFactory* cipherFactory,
                        ITlsMacFactory* macFactory) override;
    void AddExtension(uint16_t type, const void* bytes, uint32_t count) override;
    void AddExtensionHandler(uint16_t type, ITlsExtensionHandler* handler) override;
    void StartHandshake() override;   // stub here
    void SetSession(const void* sessionId, uint32_t sessionIdBytes, const void* masterSecret,
                    uint32_t masterSecretBytes) override;   // stub here
    void AcceptHandshake() override;
    void AcceptSession() override;
    bool SupportsCipherSuite(uint16_t cipherSuite) override;
    bool OnClientHello(ITlsReader* reader) override;
    bool OnServerHello(ITlsReader* reader) override;
    bool OnClientKeyExchange(ITlsReader* reader) override;
    bool OnServerKeyExchange(ITlsReader* reader) override;
    bool OnServerHelloDone(ITlsReader* reader) override;

    // ITlsRecordParserNotify.
    void OnRecordError(uint8_t description) override;
    void OnAlertRecord(uint8_t level, uint8_t description) override;
    void OnChangeCipherSpec() override;
    void OnHandshakeMessage(uint8_t type, ITlsReader* reader, const uint8_t* header, uint32_t headerBytes) override;
    void OnApplicationData(uint8_t* bytes, uint32_t count) override;

    // Diagnostics and tests.
    int32_t GetHandshakeStep() const { return m_handshakeStep; }   // HANDSHAKE_STEP_*
    uint16_t GetCipherSuite() const { return m_cipherSuite; }      // the negotiated suite (0 before)
    const uint8_t* GetMasterSecret() const { return m_masterSecret; }   // 48 bytes
    const uint8_t* GetClientRandom() const { return m_clientRandom; }   // 32 bytes

    // Sockets live on the library's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

protected:
    ~CTlsSocket() override;

    // The socket's own extension event: visits the handlers, then sends
    // this side's ChangeCipherSpec and Finished.
    class ChangeCipherSpecExtensionEvent final : public ITlsExtensionEvent {
    public:
        explicit ChangeCipherSpecExtensionEvent(CTlsSocket* socket) : m_socket(socket) {}
        void OnHandler(TlsExtensionHandlerNode* node) override;
        void OnDone() override;
        void Finish() override;

    private:
        CTlsSocket* m_socket;
    };

    struct CipherSuiteEntry {
        uint16_t cipherSuite;
        ITlsHandshakeFactory* handshakeFactory;   // one reference each, until released
        ITlsCipherFactory* cipherFactory;
        ITlsMacFactory* macFactory;
    };

    // The offered entry for a suite, or null.
    CipherSuiteEntry* FindCipherSuite(uint16_t cipherSuite);
    // Sends this side's ChangeCipherSpec and Finished (the event's Finish).
    void SendChangeCipherSpecAndFinished();
    // Checks the peer's Finished.
    bool OnFinished(ITlsReader* reader);
    // The end of the handshake: frees its state, sends buffered data, tells the owner.
    void CompleteHandshake();
    // Pauses the record layer unless it already is.
    void PauseParser();
    // Sends count bytes as application-data records.
    void SendApplicationData(const void* bytes, uint32_t count);
    // Verify data = PRF (master secret, label, digest's final value), 12 bytes;
    // the running digest itself goes on.
    void MakeVerifyData(uint8_t out[TLS_VERIFY_DATA_LENGTH], const char* label,
                        const Crypt::CCryptDigestSha256& digest);
    // Derives the keys from the master secret (pending read and write protections).
    void DeriveKeys();
    // Hands the pending read protection to the record layer.
    void InstallPendingRead();

    ITlsNotify* m_owner;
    TlsRandomSource m_random;
    uint8_t m_recordVersion[2] = {3, 3};
    int32_t m_handshakeStep = HANDSHAKE_STEP_CLIENT_HELLO;
    ITlsHandshakeNotify* m_handshakeNotify = nullptr;
    uint32_t m_finishedFlags = 0;   // bit 0: ours sent; bit 1: the peer's verified
    uint8_t m_clientRandom[TLS_RANDOM_LENGTH] = {};
    uint8_t m_serverRandom[TLS_RANDOM_LENGTH] = {};
    uint8_t m_masterSecret[TLS_MASTER_SECRET_LENGTH] = {};
    ITlsCipherFactory* m_cipherFactory = nullptr;
    ITlsMacFactory* m_macFactory = nullptr;
    uint16_t m_cipherSuite = 0;
    uint8_t m_compression = 0;
    TFArray<uint8_t> m_extensionBytes{256};
    TFArray<CipherSuiteEntry> m_cipherSuites;   // in the order added
    TlsExtensionHandlerNode* m_extensionHandlers = nullptr;
    CTlsRecordParser m_recordParser;
    ChangeCipherSpecExtensionEvent m_changeCipherSpecEvent;
    uint32_t m_role = 0;   // 0: client
    IVeyrSocket* m_veyrSocket = nullptr;
    ISocket* m_socket = nullptr;
    IVeyrSocketNotify* m_veyrSocketNotify = nullptr;
    CTlsRecordWriter m_recordWriter;   // holds the current write protection and sequence number
    TlsProtection* m_pendingReadSecurity = nullptr;
    TlsProtection* m_pendingWriteSecurity = nullptr;
    TlsPrf m_prf;
    Crypt::CCryptDigestSha256 m_handshakeDigest;       // every handshake message
    Crypt::CCryptDigestSha256 m_handshakeDigestPeer;   // every one but received Finished messages
    SyncLock m_sendLock;              // m_bufferedData and m_sendDirect
    TFArray<uint8_t> m_bufferedData{1024};
    bool m_sendDirect = false;        // the handshake is complete and the held-back data has left
    ITlsExtensionEvent* m_extensionEvent = nullptr;
    TlsExtensionHandlerNode* m_nextExtensionHandler = nullptr;
    std::atomic<uint32_t> m_refCount{0};
    bool m_fatalReported = false;   // a fatal failure was reported to the owner
};
