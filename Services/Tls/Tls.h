// The outgoing side of the TLS 1.2 record layer and the key derivation.
//
// CTlsRecordWriter writes records to the platform socket: plain ones, and
// protected ones under the current write protection with an explicit IV
// from the random source, HMAC and CBC padding (RFC 5246 section 6.2).
// When the random source fails, nothing is written: the writer closes the
// platform socket as after a fatal failure, pauses the record parser it is
// tied to, and refuses every later record, rather than send a predictable IV.
//
// TlsDeriveKeys turns the master secret into the two directions' MAC keys
// and cipher keys (RFC 5246's key_block without fixed IVs).
#pragma once

#include "Core/Basics/RefCount.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Services/Tls/TlsRecord.h"

#include <cstddef>
#include <cstdint>

class ICrypt;
class ICryptSignedDigest;
class ISocket;
class TlsPrf;

// Bytes of the master secret.
constexpr uint32_t TLS_MASTER_SECRET_LENGTH = 48;
// Bytes of the client and server randoms.
constexpr uint32_t TLS_RANDOM_LENGTH = 32;
// Plain records with at most this much content are copied behind their header and sent as one buffer.
constexpr uint32_t TLS_PLAIN_COPY_LIMIT = 49;

// Mixes bytes random bytes into buffer (XOR); false when the source failed
// (the buffer is then unchanged). CoreRandomFill is one.
using TlsRandomSource = bool (*)(size_t bytes, void* buffer);

// Makes a suite's ciphers (in CBC mode) from key bytes.
class ITlsCipherFactory : public IRefCount {
public:
    // A new cipher keyed with keyBytes bytes of key; the caller owns it.
    virtual ICrypt* CreateCipher(const void* key, uint32_t keyBytes) = 0;
    // The key length the cipher takes.
    virtual uint32_t GetKeyBytes() = 0;
};

// Makes a suite's MACs.
class ITlsMacFactory : public IRefCount {
public:
    // A new HMAC still without key; the caller owns it.
    virtual ICryptSignedDigest* CreateMac() = 0;
};

// The writer is used by the connection's notification thread (handshake
// records, alerts, flights) and by the user's thread (application data), so
// each call holds its lock; it calls nothing but the platform socket (and
// pauses the parser) meanwhile.
class CTlsRecordWriter {
public:
    explicit CTlsRecordWriter(TlsRandomSource random);
    ~CTlsRecordWriter();
    CTlsRecordWriter(const CTlsRecordWriter&) = delete;
    CTlsRecordWriter& operator=(const CTlsRecordWriter&) = delete;

    // The platform socket records go to (no reference held).
    void SetSocket(ISocket* socket) { m_socket = socket; }
    // The parser paused when the writer fails (may be null).
    void SetParser(CTlsRecordParser* parser) { m_parser = parser; }
    // The record version written in every header.
    void SetVersion(uint8_t major, uint8_t minor);
    // Installs the write protection (taking ownership; the previous one is
    // destroyed); the write sequence number restarts at 0.
    void SetWriteProtection(TlsProtection* protection);
    // Whether records are written under a protection.
    bool IsSecure() const { return m_writeProtection != nullptr; }
    // Whether the random source failed and the connection was closed.
    bool HasFailed() const { return m_failed; }

    // Writes count bytes as records of at most 16384 bytes of content.
    bool SendRecords(uint8_t type, const void* bytes, uint32_t count);
    // Writes one record (count at most 17408), protected when a write
    // protection is installed. False when nothing could be written.
    bool WriteRecord(uint8_t type, const void* bytes, uint32_t dataBytes);
    // Writes one record without protection: the platform socket's result
    // (true while corked: the record is gathered).
    bool WritePlain(uint8_t type, const void* bytes, uint32_t count);
    // Gathers the records written until the matching Uncork, so that a
    // flight of records leaves in one send (no Nagle stall between them).
    void Cork();
    // Ends one Cork (asserts one is open); the last one sends what was
    // gathered. The socket's result, true when nothing was gathered.
    bool Uncork();
    // Sends what was gathered now (before a close), staying corked.
    bool Flush();

private:
    SyncLock m_lock;
    TlsRandomSource m_random;
    ISocket* m_socket = nullptr;
    CTlsRecordParser* m_parser = nullptr;
    uint8_t m_version[2] = {3, 3};
    TlsProtection* m_writeProtection = nullptr;
    uint64_t m_writeSequence = 0;
    TFArray<uint8_t> m_plain;     // content, MAC and padding of the record being written
    TFArray<uint8_t> m_cipher;    // its ciphertext
    TFArray<uint8_t> m_body;      // IV and ciphertext
    uint32_t m_corked = 0;        // open Cork calls
    TFArray<uint8_t> m_gathered{1024};   // whole records waiting for the last Uncork
    bool m_failed = false;
};

// Derives the keys after the master secret is set: the PRF over (master
// secret, "key expansion", server random | client random) gives the first
// record's MAC key, the second's MAC key, the first's cipher key and the
// second's cipher key, in this order. For a client the first record is the
// pending write protection and the second the pending read protection (a
// server: the other way round). Asserts that neither pending protection
// exists; releases both factories and clears the caller's pointers.
void TlsDeriveKeys(TlsPrf* prf, const uint8_t* masterSecret, const uint8_t* serverRandom,
                   const uint8_t* clientRandom, bool isClient, ITlsCipherFactory** cipherFactory,
                   ITlsMacFactory** macFactory, TlsProtection** pendingReadSecurity,
                   TlsProtection** pendingWriteSecurity);
