// The incoming side of the TLS record layer (see TlsRecord.h).
#include "Services/Tls/TlsRecord.h"

#include "Core/Basics/Assert.h"
#include "Services/Crypt/Crypt.h"

#include <cstring>

namespace {

// All ones when a <= b, else zero, without a branch (both below 2^31).
uint32_t CtLessEq(uint32_t a, uint32_t b)
{
    return static_cast<uint32_t>(0) - (((b - a) >> 31) ^ 1u);
}

// All ones when a == b, else zero, without a branch.
uint32_t CtEqual(uint32_t a, uint32_t b)
{
    const uint32_t x = a ^ b;
    return static_cast<uint32_t>(0) - (((x | (0u - x)) >> 31) ^ 1u);
}

void PutU64(uint8_t* out, uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// Removes the first count bytes of an array.
void RemoveFront(TFArray<uint8_t>* bytes, uint32_t count)
{
    const uint32_t rest = bytes->Count() - count;
    if (rest != 0 && count != 0)
        std::memmove(bytes->Ptr(), bytes->Ptr() + count, rest);
    bytes->SetCount(rest);
}

} // namespace

TlsProtection::~TlsProtection()
{
    delete cipher;
    delete mac;
    if (macKey.Count() != 0)
        std::memset(macKey.Ptr(), 0, macKey.Count());
}

CTlsRecordParser::CTlsRecordParser(ITlsRecordParserNotify* notify) : m_notify(notify)
{
}

CTlsRecordParser::~CTlsRecordParser()
{
    delete m_readProtection;
}

void CTlsRecordParser::SetReadProtection(TlsProtection* protection)
{
    delete m_readProtection;
    m_readProtection = protection;
    m_readSequence = 0;
}

void CTlsRecordParser::Pause()
{
    m_paused = 1;
}

void CTlsRecordParser::Resume()
{
    CORE_ASSERT(m_paused);
    m_paused = 0;
    // Inside a notify call the running loop goes on with what waits.
    if (m_depth != 0)
        return;
    ++m_depth;
    Drain();
    --m_depth;
}

void CTlsRecordParser::Fail(uint8_t description)
{
    // One report; everything after a bad record is ignored.
    if (m_failed)
        return;
    m_failed = true;
    m_queued.clear();
    m_notify->OnRecordError(description);
}

void CTlsRecordParser::Feed(const uint8_t* bytes, uint32_t count)
{
    CORE_ASSERT(m_depth == 0);
    ++m_depth;
    while (count != 0 && !m_failed) {
        if (m_received < TLS_RECORD_HEADER_BYTES) {
            uint32_t take = TLS_RECORD_HEADER_BYTES - m_received;
            if (take > count)
                take = count;
            std::memcpy(m_record + m_received, bytes, take);
            m_received += take;
            bytes += take;
            count -= take;
            if (m_received < TLS_RECORD_HEADER_BYTES)
                break;
        }
        const uint32_t length = (static_cast<uint32_t>(m_record[3]) << 8) | m_record[4];
        if (length > TLS_MAX_RECORD_BODY) {
            Fail(TLS_ALERT_RECORD_OVERFLOW);
            break;
        }
        const uint32_t have = m_received - TLS_RECORD_HEADER_BYTES;
        uint32_t take = length - have;
        if (take > count)
            take = count;
        std::memcpy(m_record + m_received, bytes, take);
        m_received += take;
        bytes += take;
        count -= take;
        if (m_received == TLS_RECORD_HEADER_BYTES + length) {
            m_received = 0;
            Deliver(m_record[0], m_record[1], m_record[2], m_record + TLS_RECORD_HEADER_BYTES, length);
        }
    }
    --m_depth;
}

void CTlsRecordParser::Deliver(uint8_t type, uint8_t versionMajor, uint8_t versionMinor, uint8_t* body,
                               uint32_t length)
{
    if (m_paused || !m_queued.empty()) {
        m_queued.push_back({type, versionMajor, versionMinor, std::vector<uint8_t>(body, body + length)});
    } else {
        Open(type, versionMajor, versionMinor, body, length);
    }
    // A Resume inside a notify call left waiting work to this loop.
    if (!m_paused && !m_failed)
        Drain();
}

void CTlsRecordParser::Drain()
{
    HandleAlerts();
    HandleHandshake();
    while (!m_paused && !m_failed && !m_queued.empty()) {
        QueuedRecord record = std::move(m_queued.front());
        m_queued.pop_front();
        Open(record.type, record.versionMajor, record.versionMinor, record.body.data(),
             static_cast<uint32_t>(record.body.size()));
    }
}

void CTlsRecordParser::Open(uint8_t type, uint8_t versionMajor, uint8_t versionMinor, uint8_t* body,
                            uint32_t length)
{
    if (m_readProtection == nullptr) {
        Dispatch(type, body, length);
        return;
    }
    ICrypt* cipher = m_readProtection->cipher;
    ICryptSignedDigest* mac = m_readProtection->mac;
    const uint32_t block = cipher->GetBlockBytes();
    const uint32_t macBytes = mac->GetDigestBytes();
    // IV, then a non-zero number of whole cipher blocks.
    if (length <= block || (length - block) % block != 0) {
        Fail(TLS_ALERT_BAD_RECORD_MAC);
        return;
    }
    const uint32_t cipherBytes = length - block;
    cipher->SetInitVector(block, body);
    cipher->Decrypt(&m_plain, cipherBytes, body + block);
    uint8_t* plain = m_plain.Ptr();

    // Padding and MAC are checked without branches or work that depend on
    // the padding (the countermeasure to padding-timing attacks): a bad
    // padding is taken as none, the MAC is computed all the same, and the
    // bytes a shorter padding leaves to the content are made up for by
    // hashing as many into a discarded MAC. One failure covers both.
    if (cipherBytes < macBytes + 1) {   // too short for any MAC: a fact of the length alone
        Fail(TLS_ALERT_BAD_RECORD_MAC);
        return;
    }
    uint32_t padding = plain[cipherBytes - 1];
    uint32_t good = CtLessEq(padding + 1 + macBytes, cipherBytes);
    padding &= good;   // a padding too long for the record counts as none
    // Every byte that may be padding is looked at; those that are must equal it.
    const uint32_t scan = cipherBytes - 1 < 255 ? cipherBytes - 1 : 255;
    for (uint32_t i = 1; i <= scan; ++i) {
        const uint32_t inPadding = CtLessEq(i, padding);
        good &= ~inPadding | CtEqual(plain[cipherBytes - 1 - i], padding);
    }
    padding &= good;
    const uint32_t contentBytes = cipherBytes - 1 - padding - macBytes;

    uint8_t header[13];
    PutU64(header, m_readSequence++);
    header[8] = type;
    header[9] = versionMajor;
    header[10] = versionMinor;
    header[11] = static_cast<uint8_t>(contentBytes >> 8);
    header[12] = static_cast<uint8_t>(contentBytes);
    mac->SetKey(m_readProtection->macKey.Ptr(), m_readProtection->macKey.Count());
    mac->Update(header, sizeof header);
    if (contentBytes != 0)
        mac->Update(plain, contentBytes);
    uint8_t computed[64];
    CORE_ASSERT(macBytes <= sizeof computed);
    std::memcpy(computed, mac->Final(), macBytes);
    // The hashing a shorter padding would have cost: content and these
    // padding + 1 bytes always add up to the same count.
    mac->SetKey(m_readProtection->macKey.Ptr(), m_readProtection->macKey.Count());
    mac->Update(header, sizeof header);
    mac->Update(plain, padding + 1);
    (void)mac->Final();
    const bool macOk = CryptEqualConstTime(computed, plain + contentBytes, macBytes) == 1;
    if (!macOk || good == 0) {
        Fail(TLS_ALERT_BAD_RECORD_MAC);
        return;
    }
    Dispatch(type, plain, contentBytes);
}

void CTlsRecordParser::Dispatch(uint8_t type, uint8_t* content, uint32_t length)
{
    switch (type) {
    case TLS_CONTENT_CHANGE_CIPHER_SPEC:
        if (length == 1 && content[0] == 1)
            m_notify->OnChangeCipherSpec();
        else
            Fail(TLS_ALERT_DECODE_ERROR);
        break;
    case TLS_CONTENT_ALERT:
        if (length != 0)
            m_alerts.Add(content, length);
        HandleAlerts();
        break;
    case TLS_CONTENT_HANDSHAKE:
        if (length != 0)
            m_handshake.Add(content, length);
        HandleHandshake();
        break;
    case TLS_CONTENT_APPLICATION_DATA:
        m_notify->OnApplicationData(content, length);
        break;
    default:
        Fail(TLS_ALERT_UNEXPECTED_MESSAGE);
        break;
    }
}

void CTlsRecordParser::HandleAlerts()
{
    uint32_t done = 0;
    while (!m_paused && !m_failed && m_alerts.Count() - done >= 2) {
        const uint8_t level = m_alerts[done];
        const uint8_t description = m_alerts[done + 1];
        done += 2;
        m_notify->OnAlertRecord(level, description);
    }
    RemoveFront(&m_alerts, done);
}

void CTlsRecordParser::HandleHandshake()
{
    // Each message is counted as parsed before its notify call, and the
    // buffer only shrinks after the loop, so the reader stays valid through
    // a Pause and Resume inside the call.
    uint32_t done = 0;
    while (!m_paused && !m_failed && m_handshake.Count() - done >= 4) {
        const uint8_t* header = m_handshake.Ptr() + done;
        const uint32_t bodyBytes =
            (static_cast<uint32_t>(header[1]) << 16) | (static_cast<uint32_t>(header[2]) << 8) | header[3];
        if (m_handshake.Count() - done - 4 < bodyBytes)
            break;
        done += 4 + bodyBytes;
        CTlsReader reader(header + 4, bodyBytes);
        m_notify->OnHandshakeMessage(header[0], &reader, header, 4);
    }
    RemoveFront(&m_handshake, done);
}
