// The incoming side of the TLS 1.2 record layer.
//
// The record parser takes wire bytes in pieces of any size, assembles
// records {content type, version, 16-bit big-endian length, body}, opens
// protected ones (explicit IV, CBC, HMAC, RFC 5246 section 6.2) and hands
// their content to its notify: ChangeCipherSpec, alerts two bytes at a
// time, handshake messages assembled across records, application data.
// While paused it keeps whole records in order and handles them after
// Resume. Bad records are reported once through OnRecordError with the
// alert description (10, 20, 22 or 50); the parser then ignores every
// further byte. Version bytes of received records are not checked.
//
// The parser has no lock: one thread feeds it at a time. A notify may
// Pause and Resume it from inside its calls; Feed must not be called from
// inside them.
#pragma once

#include "Core/Collections/Array.h"
#include "Services/Tls/TlsReader.h"

#include <cstdint>
#include <deque>
#include <vector>

class ICrypt;
class ICryptSignedDigest;

// TLS content types.
enum : uint8_t {
    TLS_CONTENT_CHANGE_CIPHER_SPEC = 20,
    TLS_CONTENT_ALERT = 21,
    TLS_CONTENT_HANDSHAKE = 22,
    TLS_CONTENT_APPLICATION_DATA = 23,
};

// Alert descriptions the record layer raises.
enum : uint8_t {
    TLS_ALERT_UNEXPECTED_MESSAGE = 10,
    TLS_ALERT_BAD_RECORD_MAC = 20,
    TLS_ALERT_RECORD_OVERFLOW = 22,
    TLS_ALERT_DECODE_ERROR = 50,
};

// Bytes of a record header.
constexpr uint32_t TLS_RECORD_HEADER_BYTES = 5;
// The longest received record body (16384 + 2048).
constexpr uint32_t TLS_MAX_RECORD_BODY = 18432;
// The longest content written in one record.
constexpr uint32_t MAX_TLS_COMPRESSED_LENGTH = 17408;
// Content handed to SendRecords is cut into records of at most this much.
constexpr uint32_t TLS_MAX_PLAINTEXT = 16384;

// One direction's keys: MAC key, cipher in CBC mode and MAC (an HMAC), owned.
struct TlsProtection {
    TlsProtection() = default;
    ~TlsProtection();
    TlsProtection(const TlsProtection&) = delete;
    TlsProtection& operator=(const TlsProtection&) = delete;

    TFArray<uint8_t> macKey;
    ICrypt* cipher = nullptr;
    ICryptSignedDigest* mac = nullptr;
};

// What the record parser reports (the TLS socket implements it).
class ITlsRecordParserNotify {
public:
    // A received record is bad; description is the alert to raise.
    virtual void OnRecordError(uint8_t description) = 0;
    // One whole alert {level, description}.
    virtual void OnAlertRecord(uint8_t level, uint8_t description) = 0;
    // A ChangeCipherSpec record {1}.
    virtual void OnChangeCipherSpec() = 0;
    // One whole handshake message: its type, a reader over its body, and
    // its 4-byte header. Both are valid only during the call.
    virtual void OnHandshakeMessage(uint8_t type, ITlsReader* reader, const uint8_t* header,
                                    uint32_t headerBytes) = 0;
    // The content of an application-data record, valid during the call.
    virtual void OnApplicationData(uint8_t* bytes, uint32_t count) = 0;

protected:
    ~ITlsRecordParserNotify() = default;
};

class CTlsRecordParser {
public:
    explicit CTlsRecordParser(ITlsRecordParserNotify* notify);
    ~CTlsRecordParser();
    CTlsRecordParser(const CTlsRecordParser&) = delete;
    CTlsRecordParser& operator=(const CTlsRecordParser&) = delete;

    // Takes count wire bytes (all of them).
    void Feed(const uint8_t* bytes, uint32_t count);
    // Holds further records until Resume.
    void Pause();
    // Continues (asserts "m_paused"): the waiting alert and handshake bytes,
    // then the held records in order, while not paused again.
    void Resume();
    // Whether the parser is paused.
    bool IsPaused() const { return m_paused != 0; }
    // Whether records are opened with a read protection.
    bool IsSecure() const { return m_readProtection != nullptr; }
    // Installs the read protection (taking ownership; the previous one is
    // destroyed) and restarts the read sequence number at 0.
    void SetReadProtection(TlsProtection* protection);
    // Whether a bad record was reported (every later byte is ignored).
    bool HasFailed() const { return m_failed; }

private:
    struct QueuedRecord {
        uint8_t type;
        uint8_t versionMajor;
        uint8_t versionMinor;
        std::vector<uint8_t> body;
    };

    void Fail(uint8_t description);
    void Deliver(uint8_t type, uint8_t versionMajor, uint8_t versionMinor, uint8_t* body, uint32_t length);
    void Open(uint8_t type, uint8_t versionMajor, uint8_t versionMinor, uint8_t* body, uint32_t length);
    void Dispatch(uint8_t type, uint8_t* content, uint32_t length);
    void HandleAlerts();
    void HandleHandshake();
    void Drain();

    ITlsRecordParserNotify* m_notify;
    uint32_t m_paused = 0;
    uint8_t m_record[TLS_RECORD_HEADER_BYTES + TLS_MAX_RECORD_BODY];
    uint32_t m_received = 0;                 // bytes of m_record so far
    TlsProtection* m_readProtection = nullptr;
    TFArray<uint8_t> m_handshake;            // received, not yet parsed
    TFArray<uint8_t> m_alerts;               // received, not yet handled
    std::deque<QueuedRecord> m_queued;       // whole records held while paused
    uint64_t m_readSequence = 0;
    TFArray<uint8_t> m_plain;                // deciphered body
    uint32_t m_depth = 0;                    // > 0 while a notify call may be running
    bool m_failed = false;
};
