// The TLS socket's handshake protocol and its filter side (see TlsSocket.h).
#include "Services/Tls/TlsSocket.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <cstring>

namespace {

// Runs a TLS handshake as a step machine and filters application data between the platform socket
// and the connection's notify. OnData feeds wire bytes to the record parser, which calls back with
// handshake messages, alerts and content; SendHandshakeMessage frames, hashes and sends the
// outgoing messages. Both directions move m_handshakeStep. SetPremasterSecret derives protections
// that stay pending until the ChangeCipherSpec of their direction. The parser is paused while
// progress waits for keys or for the owner, and after a fatal failure. Data sent before completion
// is buffered under m_sendLock.
constexpr uint32_t FLAG_SENT_FINISHED = 1;
// The two flags let whichever Finished comes second, sent or received, complete the handshake.
// CompleteHandshake clears both.
constexpr uint32_t FLAG_PEER_FINISHED = 2;

// Both ends are included. Ranges are used where optional messages may have been skipped, so that
// more than one step is acceptable.
bool StepIn(int32_t step, int32_t first, int32_t last)
{
    return step >= first && step <= last;
}

} // namespace

void* CTlsSocket::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void CTlsSocket::operator delete(void* block)
{
    MemBasicFree(block);
}

CTlsSocket::CTlsSocket(ITlsNotify* owner, TlsRandomSource random)
    : m_owner(owner), m_random(random), m_recordParser(this), m_changeCipherSpecEvent(this), m_recordWriter(random)
{
    SyncLockInit(&m_sendLock);
}

CTlsSocket::~CTlsSocket()
{
    delete m_handshakeNotify;
    for (uint32_t i = 0; i < m_cipherSuites.Count(); ++i) {
        CipherSuiteEntry& entry = m_cipherSuites[i];
        // CompleteHandshake releases the handshake factories early and nulls them, so this is for
        // entries whose handshake never completed. The cipher and MAC factories are held until
        // here.
        if (entry.handshakeFactory != nullptr)
            entry.handshakeFactory->Release();
        entry.cipherFactory->Release();
        entry.macFactory->Release();
    }
    if (m_cipherFactory != nullptr)
        m_cipherFactory->Release();
    if (m_macFactory != nullptr)
        m_macFactory->Release();
    // Each pending pointer is nulled when its object is handed to the parser or the writer, so
    // what is left here was never installed.
    delete m_pendingReadSecurity;
    delete m_pendingWriteSecurity;
    while (m_extensionHandlers != nullptr) {
        TlsExtensionHandlerNode* next = m_extensionHandlers->next;
        delete m_extensionHandlers;
        m_extensionHandlers = next;
    }
    std::memset(m_masterSecret, 0, sizeof m_masterSecret);
    SyncLockDestroy(&m_sendLock);
}

uint32_t CTlsSocket::Release()
{
    // Release is for holders that called AddRef first: a count of zero on entry asserts instead of
    // wrapping round.
    CORE_ASSERT_MSG(m_refCount.load() != 0, "m_refCount.count");
    const uint32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

uint32_t CTlsSocket::AddRef()
{
    return ++m_refCount;
}

uint32_t CTlsSocket::GetRefCount() const
{
    return m_refCount.load();
}

// ---- The filter side ----

void CTlsSocket::Attach(IVeyrSocket* socket, IVeyrSocketNotify* notify, ISocket* platformSocket)
{
    // The three pointers must still be null, so one object serves one connection.
    CORE_ASSERT_MSG(!m_veyrSocket && !m_veyrSocketNotify && !m_socket,
                    "!m_veyrSocket && !m_veyrSocketNotify && !m_socket");
    m_veyrSocket = socket;
    m_veyrSocketNotify = notify;
    m_socket = platformSocket;
    m_recordWriter.SetSocket(platformSocket);
    m_recordWriter.SetParser(&m_recordParser);
}

bool CTlsSocket::Send(ISocket* platformSocket, uint32_t count, const SocketBuffer* buffers)
{
    CORE_ASSERT_MSG(platformSocket == m_socket, "sock == m_socket");
    // CompleteHandshake sends the buffered bytes and sets m_sendDirect under this same lock.
    // Without it, new data could overtake older buffered data, or be added to the buffer after it
    // was emptied and stay there.
    CSyncLockScope scope(&m_sendLock);
    for (uint32_t i = 0; i < count; ++i) {
        if (buffers[i].bytes == 0)
            continue;
        // Before completion the bytes are only stored, and the call still answers true, so success
        // here does not mean that anything has been sent.
        if (m_sendDirect)
            SendApplicationData(buffers[i].data, buffers[i].bytes);
        else
            m_bufferedData.Add(static_cast<const uint8_t*>(buffers[i].data), buffers[i].bytes);
    }
    return true;
}

bool CTlsSocket::OnData(IVeyrSocketNotify*, IVeyrSocket*, uint32_t bytes, uint8_t* data, uint32_t* consumed)
{
    // What the received records make this side write (a flight of
    // handshake records, data) leaves in one send.
    m_recordWriter.Cork();
    // Feed keeps an unfinished record itself, so the whole count is reported as consumed and the
    // caller must not present these bytes again.
    m_recordParser.Feed(data, bytes);
    m_recordWriter.Uncork();
    *consumed = bytes;
    return true;
}

void CTlsSocket::OnDisconnect(IVeyrSocketNotify* notify, IVeyrSocket* socket)
{
    CORE_ASSERT_MSG(m_veyrSocket == socket && m_veyrSocketNotify == notify,
                    "m_veyrSocket == socket && m_veyrSocketNotify == notify");
    // The notify is told first, while this object still exists. The delete goes ahead whatever the
    // reference count, so nothing may touch the object after this call.
    notify->OnDisconnect(socket);
    delete this;
}

IVeyrSocketFilter* CTlsSocket::GetFilter()
{
    return this;
}

void CTlsSocket::SendApplicationData(const void* bytes, uint32_t count)
{
    m_recordWriter.SendRecords(TLS_CONTENT_APPLICATION_DATA, bytes, count);
}

// ---- Outgoing handshake messages ----

void CTlsSocket::SendHandshakeMessage(uint8_t type, const void* bytes, uint32_t count)
{
    // The switch asserts that the message may be sent now and moves on to the step after it,
    // before any byte is written. The step read here is the one before that move.
    const int32_t step = m_handshakeStep;
    switch (type) {
    case TLS_HANDSHAKE_CLIENT_HELLO:
        // The complete step is accepted as well, which starts another handshake on the same
        // connection.
        CORE_ASSERT_MSG(step == HANDSHAKE_STEP_CLIENT_HELLO || step == HANDSHAKE_STEP_COMPLETE,
                        "m_handshakeStep == HANDSHAKE_STEP_CLIENT_HELLO || m_handshakeStep == HANDSHAKE_STEP_COMPLETE");
        m_handshakeStep = HANDSHAKE_STEP_SERVER_HELLO;
        break;
    case TLS_HANDSHAKE_SERVER_HELLO:
        CORE_ASSERT_MSG(step == HANDSHAKE_STEP_SERVER_HELLO, "m_handshakeStep == HANDSHAKE_STEP_SERVER_HELLO");
        m_handshakeStep = HANDSHAKE_STEP_SERVER_CERTIFICATE;
        break;
    case TLS_HANDSHAKE_CERTIFICATE:
        CORE_ASSERT_MSG(step == HANDSHAKE_STEP_SERVER_CERTIFICATE || step == HANDSHAKE_STEP_CLIENT_CERTIFICATE,
                        "m_handshakeStep == HANDSHAKE_STEP_SERVER_CERTIFICATE || "
                        "m_handshakeStep == HANDSHAKE_STEP_CLIENT_CERTIFICATE");
        // Both sides can send a Certificate, so the current step tells whose it is: after the
        // server's comes the server key exchange, after the client's the client key exchange.
        m_handshakeStep = step == HANDSHAKE_STEP_SERVER_CERTIFICATE ? HANDSHAKE_STEP_SERVER_KEY_EXCHANGE
                                                                     : HANDSHAKE_STEP_CLIENT_KEY_EXCHANGE;
        break;
    case TLS_HANDSHAKE_SERVER_KEY_EXCHANGE:
        CORE_ASSERT_MSG(StepIn(step, HANDSHAKE_STEP_SERVER_CERTIFICATE, HANDSHAKE_STEP_SERVER_KEY_EXCHANGE),
                        "m_handshakeStep >= HANDSHAKE_STEP_SERVER_CERTIFICATE && "
                        "m_handshakeStep <= HANDSHAKE_STEP_SERVER_KEY_EXCHANGE");
        m_handshakeStep = HANDSHAKE_STEP_SERVER_CERTIFICATE_REQUEST;
        break;
    case TLS_HANDSHAKE_CERTIFICATE_REQUEST:
        CORE_ASSERT_MSG(StepIn(step, HANDSHAKE_STEP_SERVER_CERTIFICATE, HANDSHAKE_STEP_SERVER_CERTIFICATE_REQUEST),
                        "m_handshakeStep >= HANDSHAKE_STEP_SERVER_CERTIFICATE && "
                        "m_handshakeStep <= HANDSHAKE_STEP_SERVER_CERTIFICATE_REQUEST");
        m_handshakeStep = HANDSHAKE_STEP_SERVER_HELLO_DONE;
        break;
    case TLS_HANDSHAKE_SERVER_HELLO_DONE:
        CORE_ASSERT_MSG(StepIn(step, HANDSHAKE_STEP_SERVER_CERTIFICATE, HANDSHAKE_STEP_SERVER_HELLO_DONE),
                        "m_handshakeStep >= HANDSHAKE_STEP_SERVER_CERTIFICATE && "
                        "m_handshakeStep <= HANDSHAKE_STEP_SERVER_HELLO_DONE");
        m_handshakeStep = HANDSHAKE_STEP_CLIENT_CERTIFICATE;
        break;
    case TLS_HANDSHAKE_CERTIFICATE_VERIFY:
        CORE_ASSERT_MSG(step == HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY,
                        "m_handshakeStep == HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY");
        m_handshakeStep = HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC;
        break;
    case TLS_HANDSHAKE_CLIENT_KEY_EXCHANGE:
        CORE_ASSERT_MSG(StepIn(step, HANDSHAKE_STEP_CLIENT_CERTIFICATE, HANDSHAKE_STEP_CLIENT_KEY_EXCHANGE),
                        "m_handshakeStep >= HANDSHAKE_STEP_CLIENT_CERTIFICATE && "
                        "m_handshakeStep <= HANDSHAKE_STEP_CLIENT_KEY_EXCHANGE");
        // CertificateVerify is optional. SendChangeCipherSpecAndFinished accepts this step as well
        // as the following one, so a client without a certificate can go straight on.
        m_handshakeStep = HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY;
        break;
    case TLS_HANDSHAKE_FINISHED:
        CORE_ASSERT_MSG(step == HANDSHAKE_STEP_CLIENT_FINISHED || step == HANDSHAKE_STEP_SERVER_FINISHED,
                        "m_handshakeStep == HANDSHAKE_STEP_CLIENT_FINISHED || "
                        "m_handshakeStep == HANDSHAKE_STEP_SERVER_FINISHED");
        // If the peer's Finished is already in, this one is the second and ends the handshake.
        // Otherwise the peer's ChangeCipherSpec comes next: the server's when a client finishes
        // first, the client's when a server does.
        if ((m_finishedFlags & FLAG_PEER_FINISHED) != 0)
            m_handshakeStep = HANDSHAKE_STEP_COMPLETE;
        else
            m_handshakeStep = step == HANDSHAKE_STEP_CLIENT_FINISHED ? HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC
                                                                     : HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC;
        break;
    default:
        CORE_ASSERT_FAIL("a handshake message type this side never sends");
    }

    // The length field of the header has three bytes. A body of 300 bytes is written as 00 01 2C.
    CORE_ASSERT(count <= 0xFFFFFF);
    TFArray<uint8_t> message(count + 4);
    const uint8_t header[4] = {type, static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(count)};
    message.Add(header, 4);
    if (count != 0)
        message.Add(static_cast<const uint8_t*>(bytes), count);
    // Outgoing messages enter both digests, Finished included. The sender has made its verify data
    // before this point, so its own Finished is not covered by it, but a Finished that the peer
    // sends afterwards does cover it.
    m_handshakeDigest.Update(message.Ptr(), message.Count());
    m_handshakeDigestPeer.Update(message.Ptr(), message.Count());
    m_recordWriter.SendRecords(TLS_CONTENT_HANDSHAKE, message.Ptr(), message.Count());
}

// ---- Keys ----

void CTlsSocket::SetPremasterSecret(const void* bytes, uint32_t count)
{
    // Both randoms must be in place before this call, and their order, client then server, is part
    // of the derivation: swapped, the two sides would get different secrets.
    m_prf.SetSecret(bytes, count);
    m_prf.AddLabel("master secret");
    m_prf.AddSeed(m_clientRandom, TLS_RANDOM_LENGTH);
    m_prf.AddSeed(m_serverRandom, TLS_RANDOM_LENGTH);
    m_prf.Generate(m_masterSecret, TLS_MASTER_SECRET_LENGTH);
    // DeriveKeys uses m_prf again, so the master secret has to be complete by now.
    DeriveKeys();

    const bool isClient = m_role == 0;
    // True when this side's ChangeCipherSpec is the next thing due, which for a client means that
    // its ClientKeyExchange has been sent.
    const bool readyToFinish =
        isClient ? StepIn(m_handshakeStep, HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY, HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC)
                 : m_handshakeStep == HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC;
    if (readyToFinish) {
        // The pause comes before the call because the owner may answer with StartExtensionEvents
        // from inside it, and that asserts a paused parser.
        PauseParser();
        m_owner->OnReadyToFinish();
    } else if (m_recordParser.IsPaused()) {
        // This covers a peer's ChangeCipherSpec that arrived before the secret and paused the
        // parser. The protection must go in before Resume, since the records held meanwhile were
        // written under it.
        InstallPendingRead();
        m_recordParser.Resume();
    }
}

void CTlsSocket::DeriveKeys()
{
    // The results go to the pending members, so records in both directions keep their present
    // protection until the matching ChangeCipherSpec.
    TlsDeriveKeys(&m_prf, m_masterSecret, m_serverRandom, m_clientRandom, m_role == 0, &m_cipherFactory,
                  &m_macFactory, &m_pendingReadSecurity, &m_pendingWriteSecurity);
}

void CTlsSocket::InstallPendingRead()
{
    // The parser owns the protection once it is set, hence the null afterwards. With nothing
    // pending, the current protection and its sequence number are left alone.
    if (m_pendingReadSecurity != nullptr) {
        m_recordParser.SetReadProtection(m_pendingReadSecurity);
        m_pendingReadSecurity = nullptr;
    }
}

void CTlsSocket::PauseParser()
{
    // The pause is a flag, not a count: several reasons to wait may share it, and a single Resume
    // ends them all.
    if (!m_recordParser.IsPaused())
        m_recordParser.Pause();
}

void CTlsSocket::MakeVerifyData(uint8_t out[TLS_VERIFY_DATA_LENGTH], const char* label,
                                const Crypt::CCryptDigestSha256& digest)
{
    // Final ends a digest, so a copy is finished here and the running one can still take later
    // messages. SetSecret below restarts m_prf, which discards whatever stream it was producing.
    Crypt::CCryptDigestSha256 copy(digest);
    const uint8_t* hash = copy.Final();
    m_prf.SetSecret(m_masterSecret, TLS_MASTER_SECRET_LENGTH);
    m_prf.AddLabel(label);
    m_prf.AddSeed(hash, copy.GetDigestBytes());
    const uint32_t outBytes = TLS_VERIFY_DATA_LENGTH;
    CORE_ASSERT_MSG(outBytes == TLS_VERIFY_DATA_LENGTH, "outBytes == TLS_VERIFY_DATA_LENGTH");
    m_prf.Generate(out, outBytes);
}

// ---- Failures and alerts ----

void CTlsSocket::Fail(uint8_t level, uint8_t description)
{
    if (level == TLS_ALERT_LEVEL_FATAL) {
        // One fatal failure ends the connection; a message refused by its
        // handler and then by nobody is not reported a second time, so the
        // owner sends one fatal alert per failure (a kept difference, see
        // docs/deviations.md).
        if (m_fatalReported) {
            CoreLogPrint(3, "TLS failure %u after a fatal one: not reported", description);
            return;
        }
        // Besides muting later reports, this flag stops SendChangeCipherSpecAndFinished from
        // resuming the parser that is paused here.
        m_fatalReported = true;
        PauseParser();
    }
    CoreLogPrint(2, "TLS handshake failure: level %u, alert %u (step %d)", level, description, m_handshakeStep);
    // No alert is sent from here. The owner learns the level and description and can pass them to
    // SendAlert.
    m_owner->OnError(level, description);
}

void CTlsSocket::SendAlert(uint8_t level, uint8_t description)
{
    const uint8_t alert[2] = {level, description};
    // Before Attach there is no platform socket, so nothing is written.
    if (m_socket != nullptr)
        m_recordWriter.WriteRecord(TLS_CONTENT_ALERT, alert, sizeof alert);
    if (level == TLS_ALERT_LEVEL_FATAL) {
        // The writer may be corked, as it is during OnData, so the alert is flushed before Close
        // ends the connection.
        m_recordWriter.Flush();
        if (m_socket != nullptr)
            m_socket->Close();
        PauseParser();
    }
}

void CTlsSocket::OnRecordError(uint8_t description)
{
    Fail(TLS_ALERT_LEVEL_FATAL, description);
}

void CTlsSocket::OnAlertRecord(uint8_t level, uint8_t description)
{
    CoreLogPrint(level == TLS_ALERT_LEVEL_FATAL ? 2 : 3, "TLS alert received: level %u, description %u", level,
                 description);
    m_owner->OnAlert(level, description);
    // The peer's fatal alert is not answered with another one. Output already waiting in the
    // writer is flushed, and then the connection is closed.
    if (level == TLS_ALERT_LEVEL_FATAL) {
        PauseParser();
        m_recordWriter.Flush();
        if (m_socket != nullptr)
            m_socket->Close();
    }
}

// ---- Incoming records ----

void CTlsSocket::OnChangeCipherSpec()
{
    const bool isClient = m_role == 0;
    // A client accepts this record at exactly one step. A server accepts two, because the client
    // may have left out CertificateVerify.
    if (isClient ? m_handshakeStep != HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC
                 : !StepIn(m_handshakeStep, HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY,
                           HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC)) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
        return;
    }
    m_handshakeStep = isClient ? HANDSHAKE_STEP_SERVER_FINISHED : HANDSHAKE_STEP_CLIENT_FINISHED;
    // From here on the peer's records are protected. If the secret is not known yet, the parser
    // has to stop, or it would take the next record as plain content; SetPremasterSecret installs
    // the keys and resumes it.
    if (m_pendingReadSecurity != nullptr)
        InstallPendingRead();
    else
        PauseParser();   // until the keys exist
}

void CTlsSocket::OnHandshakeMessage(uint8_t type, ITlsReader* reader, const uint8_t* header, uint32_t headerBytes)
{
    // The body is located and hashed before any handler runs. A handler may send a reply at once,
    // and that reply must follow this message in the digests.
    const uint32_t bodyBytes = reader->Remaining();
    const uint8_t* body = reader->Peek();
    m_handshakeDigest.Update(header, headerBytes);
    if (bodyBytes != 0)
        m_handshakeDigest.Update(body, bodyBytes);
    // The peer computes its verify data over the messages before its own Finished, so that message
    // is kept out of the digest OnFinished checks. It does enter m_handshakeDigest, because a
    // Finished this side sends later has to cover it.
    if (type != TLS_HANDSHAKE_FINISHED) {
        m_handshakeDigestPeer.Update(header, headerBytes);
        if (bodyBytes != 0)
            m_handshakeDigestPeer.Update(body, bodyBytes);
    }

    bool accepted = false;
    switch (type) {
    case TLS_HANDSHAKE_CLIENT_HELLO: accepted = OnClientHello(reader); break;
    case TLS_HANDSHAKE_SERVER_HELLO: accepted = OnServerHello(reader); break;
    case TLS_HANDSHAKE_SERVER_KEY_EXCHANGE: accepted = OnServerKeyExchange(reader); break;
    case TLS_HANDSHAKE_SERVER_HELLO_DONE: accepted = OnServerHelloDone(reader); break;
    case TLS_HANDSHAKE_CLIENT_KEY_EXCHANGE: accepted = OnClientKeyExchange(reader); break;
    case TLS_HANDSHAKE_FINISHED: accepted = OnFinished(reader); break;
    default: break;   // HelloRequest, Certificate, CertificateRequest, CertificateVerify, unknown
    }
    for (TlsExtensionHandlerNode* node = m_extensionHandlers; node != nullptr; node = node->next) {
        // The method above, or the previous handler, may have moved the reader, so each handler
        // gets it from the start.
        reader->Rewind();
        // The handler call stands to the left of the || so that it runs even when the message is
        // already accepted. The other way round, later handlers would miss such messages.
        accepted = node->handler->OnHandshakeMessage(this, type, reader) || accepted;
    }
    // A type without a case above, such as Certificate, passes when at least one extension handler
    // accepts it.
    if (!accepted)
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_UNEXPECTED_MESSAGE);
}

bool CTlsSocket::OnFinished(ITlsReader* reader)
{
    const bool isClient = m_role == 0;
    if (m_handshakeStep != (isClient ? HANDSHAKE_STEP_SERVER_FINISHED : HANDSHAKE_STEP_CLIENT_FINISHED)) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
        return false;
    }
    const uint8_t* received = reader->Read(TLS_VERIFY_DATA_LENGTH);
    if (received == nullptr) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_DECODE_ERROR);
        return false;
    }
    uint8_t expected[TLS_VERIFY_DATA_LENGTH];
    // The label names the sender, so a client checks with the server's label and a server with the
    // client's.
    MakeVerifyData(expected, isClient ? "server finished" : "client finished", m_handshakeDigestPeer);
    // The comparison takes the same time wherever the bytes differ, so its duration does not tell
    // how many of them matched.
    if (CryptEqualConstTime(expected, received, TLS_VERIFY_DATA_LENGTH) == 0) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_BAD_RECORD_MAC);
        return false;
    }
    m_finishedFlags |= FLAG_PEER_FINISHED;
    // With this side's Finished already sent, the handshake is over. Otherwise the peer finished
    // first and this side still owes its ChangeCipherSpec and Finished, so the parser waits until
    // the owner has started them.
    if ((m_finishedFlags & FLAG_SENT_FINISHED) != 0) {
        m_handshakeStep = HANDSHAKE_STEP_COMPLETE;
        CompleteHandshake();
    } else {
        m_handshakeStep = isClient ? HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC : HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC;
        PauseParser();
        m_owner->OnReadyToFinish();
    }
    return true;
}

void CTlsSocket::OnApplicationData(uint8_t* bytes, uint32_t count)
{
    if (m_handshakeStep != HANDSHAKE_STEP_COMPLETE && !m_recordParser.IsSecure()) {
        Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_UNEXPECTED_MESSAGE);
        return;
    }
    uint32_t consumed = 0;
    if (m_veyrSocketNotify != nullptr)
        m_veyrSocketNotify->OnData(m_veyrSocket, count, bytes, &consumed);
}

// ---- This side's ChangeCipherSpec and Finished ----

void CTlsSocket::StartExtensionEvents()
{
    // Visits the extension handlers one by one and then sends ChangeCipherSpec and Finished. The
    // parser must be paused, because the visit can stretch over several calls and no incoming
    // record may change the handshake step meanwhile.
    CORE_ASSERT_MSG(m_recordParser.IsPaused(), "m_recordParser.IsPaused()");
    CORE_ASSERT_MSG(!m_extensionEvent, "!m_extensionEvent");
    m_extensionEvent = &m_changeCipherSpecEvent;
    m_nextExtensionHandler = m_extensionHandlers;
    NextExtensionEvent();
}

void CTlsSocket::NextExtensionEvent()
{
    CORE_ASSERT_MSG(m_extensionEvent, "m_extensionEvent");
    // Each call makes one move, and OnHandler does not go on by itself, so a handler can finish
    // its work later and the next call continues. With two handlers, the first call reaches one,
    // the second the other, and the third ends in OnDone.
    TlsExtensionHandlerNode* node = m_nextExtensionHandler;
    if (node != nullptr) {
        // The next node is stored before the handler runs, since NextExtensionEvent may be called
        // again from inside it.
        m_nextExtensionHandler = node->next;
        m_extensionEvent->OnHandler(node);
    } else {
        m_extensionEvent->OnDone();
    }
}

void CTlsSocket::CancelExtensionEvent()
{
    CORE_ASSERT_MSG(m_extensionEvent, "m_extensionEvent");
    // Cancelling skips the handlers not yet visited but does not abandon the handshake: Finish
    // still sends ChangeCipherSpec and Finished.
    m_extensionEvent->Finish();
}

void CTlsSocket::ChangeCipherSpecExtensionEvent::OnHandler(TlsExtensionHandlerNode* node)
{
    node->handler->OnExtensionEvent(m_socket, m_socket->m_cipherSuite, m_socket->m_compression,
                                    m_socket->m_masterSecret);
}

void CTlsSocket::ChangeCipherSpecExtensionEvent::OnDone()
{
    Finish();
}

void CTlsSocket::ChangeCipherSpecExtensionEvent::Finish()
{
    // The event is cleared before sending, because sending can complete the handshake and call the
    // owner, and StartExtensionEvents asserts that no event is in progress.
    m_socket->m_extensionEvent = nullptr;
    m_socket->m_nextExtensionHandler = nullptr;
    m_socket->SendChangeCipherSpecAndFinished();
}

void CTlsSocket::SendChangeCipherSpecAndFinished()
{
    const bool isClient = m_role == 0;
    if (isClient)
        CORE_ASSERT_MSG(StepIn(m_handshakeStep, HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY,
                               HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC),
                        "m_handshakeStep == HANDSHAKE_STEP_CLIENT_CERTIFICATE_VERIFY || "
                        "m_handshakeStep == HANDSHAKE_STEP_CLIENT_CHANGE_CIPHER_SPEC");
    else
        CORE_ASSERT_MSG(m_handshakeStep == HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC,
                        "m_handshakeStep == HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC");
    // The step must be set before SendHandshakeMessage, which asserts it for a Finished message.
    m_handshakeStep = isClient ? HANDSHAKE_STEP_CLIENT_FINISHED : HANDSHAKE_STEP_SERVER_FINISHED;

    m_recordWriter.Cork();   // ChangeCipherSpec and Finished in one send
    const uint8_t changeCipherSpec = 1;
    // The order matters: ChangeCipherSpec leaves under the old protection, and the new one applies
    // from the next record, which is Finished.
    m_recordWriter.WriteRecord(TLS_CONTENT_CHANGE_CIPHER_SPEC, &changeCipherSpec, 1);
    m_recordWriter.SetWriteProtection(m_pendingWriteSecurity);
    m_pendingWriteSecurity = nullptr;

    uint8_t verifyData[TLS_VERIFY_DATA_LENGTH];
    // The verify data is made before SendHandshakeMessage adds this Finished to the digest, since
    // it must cover the earlier messages only.
    MakeVerifyData(verifyData, isClient ? "client finished" : "server finished", m_handshakeDigest);
    SendHandshakeMessage(TLS_HANDSHAKE_FINISHED, verifyData, sizeof verifyData);
    m_finishedFlags |= FLAG_SENT_FINISHED;

    // This holds when the peer's Finished came first; otherwise OnFinished completes the handshake
    // later. The writer is still corked, so buffered application data can leave together with
    // Finished.
    if (m_handshakeStep == HANDSHAKE_STEP_COMPLETE)
        CompleteHandshake();
    m_recordWriter.Uncork();
    // A writer that could not send (no random bytes for an IV) has closed
    // the connection and keeps the parser paused.
    if (m_recordParser.IsPaused() && !m_recordWriter.HasFailed() && !m_fatalReported)
        m_recordParser.Resume();
}

void CTlsSocket::CompleteHandshake()
{
    CORE_ASSERT_MSG(m_handshakeStep == HANDSHAKE_STEP_COMPLETE, "m_handshakeStep == HANDSHAKE_STEP_COMPLETE");
    // Both digests start empty again, so a further handshake on this connection hashes its own
    // messages only.
    m_handshakeDigest.Reset();
    m_handshakeDigestPeer.Reset();
    delete m_handshakeNotify;
    m_handshakeNotify = nullptr;
    for (uint32_t i = 0; i < m_cipherSuites.Count(); ++i) {
        CipherSuiteEntry& entry = m_cipherSuites[i];
        if (entry.handshakeFactory != nullptr) {
            entry.handshakeFactory->Release();
            entry.handshakeFactory = nullptr;
        }
    }
    m_finishedFlags = 0;
    {
        // Older bytes go out first and the flag is set afterwards, in one locked section, so a
        // Send on another thread comes either wholly before the switch or wholly after it.
        CSyncLockScope scope(&m_sendLock);
        if (m_bufferedData.Count() != 0)
            SendApplicationData(m_bufferedData.Ptr(), m_bufferedData.Count());
        // The swap hands the buffer's storage to a local array that is destroyed at the end of the
        // block, since the buffer is no longer needed.
        TFArray<uint8_t> empty;
        m_bufferedData.Swap(empty);
        m_sendDirect = true;
    }
    // The owner is called after the lock is released and with direct sending on, so it can call
    // Send from inside.
    m_owner->OnHandshakeComplete();
}

// ---- Offers ----

CTlsSocket::CipherSuiteEntry* CTlsSocket::FindCipherSuite(uint16_t cipherSuite)
{
    // Answers null for a suite that was not added. The pointer leads into the array, so it must
    // not be kept across AddCipherSuite, which can move the entries.
    for (uint32_t i = 0; i < m_cipherSuites.Count(); ++i) {
        if (m_cipherSuites[i].cipherSuite == cipherSuite)
            return &m_cipherSuites[i];
    }
    return nullptr;
}

void CTlsSocket::AddCipherSuite(uint16_t cipherSuite, ITlsHandshakeFactory* handshakeFactory,
                                ITlsCipherFactory* cipherFactory, ITlsMacFactory* macFactory)
{
    CORE_ASSERT_MSG(!FindCipherSuite(cipherSuite), "!m_cipherSuites.Find(cipherSuite)");
    CORE_ASSERT(handshakeFactory && cipherFactory && macFactory);
    // The entry holds its own reference to each factory, so the caller may release its references
    // after this call.
    handshakeFactory->AddRef();
    cipherFactory->AddRef();
    macFactory->AddRef();
    m_cipherSuites.Add(CipherSuiteEntry{cipherSuite, handshakeFactory, cipherFactory, macFactory});
}

void CTlsSocket::AddExtension(uint16_t type, const void* bytes, uint32_t count)
{
    // The extension is stored ready for the wire: type 12 with 5 bytes of data becomes 00 0C 00 05
    // and then the data. Both fields are 16 bits wide, hence the limit.
    CORE_ASSERT(count <= 0xFFFF);
    const uint8_t header[4] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                               static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    m_extensionBytes.Add(header, 4);
    if (count != 0)
        m_extensionBytes.Add(static_cast<const uint8_t*>(bytes), count);
}

void CTlsSocket::AddExtensionHandler(uint16_t type, ITlsExtensionHandler* handler)
{
    // The node goes to the end, so handlers are called in the order they were added. Following the
    // links rather than the nodes makes an empty list need no special case. The handler must stay
    // valid for as long as the socket can call it.
    auto* node = new TlsExtensionHandlerNode{type, handler, nullptr};
    TlsExtensionHandlerNode** tail = &m_extensionHandlers;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
}

// ---- What a client socket adds, or a server would ----

void CTlsSocket::StartHandshake()
{
    // Calling a role method on a socket that does not implement it is a programming error, so
    // these assert. The client socket overrides StartHandshake and SetSession.
    CORE_ASSERT_FAIL("StartHandshake unimplemented");
}

void CTlsSocket::SetSession(const void*, uint32_t, const void*, uint32_t)
{
    CORE_ASSERT_FAIL("SetSession unimplemented");
}

void CTlsSocket::AcceptHandshake()
{
    CORE_ASSERT_FAIL("AcceptHandshake unimplemented");
}

void CTlsSocket::AcceptSession()
{
    CORE_ASSERT_FAIL("AcceptSession unimplemented");
}

bool CTlsSocket::SupportsCipherSuite(uint16_t)
{
    CORE_ASSERT_FAIL("SupportsCipherSuite unimplemented");
}

bool CTlsSocket::OnClientHello(ITlsReader*)
{
    // A message meant for the other role comes from the peer, so it ends in an alert instead of an
    // assertion. The client overrides the three server message methods, which leaves it this
    // default for ClientHello and ClientKeyExchange.
    Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
    return false;
}

bool CTlsSocket::OnServerHello(ITlsReader*)
{
    Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
    return false;
}

bool CTlsSocket::OnClientKeyExchange(ITlsReader*)
{
    Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
    return false;
}

bool CTlsSocket::OnServerKeyExchange(ITlsReader*)
{
    Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
    return false;
}

bool CTlsSocket::OnServerHelloDone(ITlsReader*)
{
    // The false below makes OnHandshakeMessage fail again unless an extension handler accepts the
    // message, but the owner hears only of this first failure.
    Fail(TLS_ALERT_LEVEL_FATAL, TLS_ALERT_HANDSHAKE_FAILURE);
    return false;
}
