// The outgoing side of the TLS record layer and the key derivation (see Tls.h).
#include "Services/Tls/Tls.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeSocket.h"
#include "Services/Crypt/Crypt.h"
#include "Services/Tls/TlsPrf.h"

#include <cstring>

namespace {

// Big-endian, as the MAC input needs it: 258 becomes six zero bytes, then 1 and 2. The loop fills
// from the last byte because each step takes the lowest byte left.
void PutU64(uint8_t* out, uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

} // namespace

CTlsRecordWriter::CTlsRecordWriter(TlsRandomSource random) : m_random(random)
{
    SyncLockInit(&m_lock);
}

// The socket and the parser are not owned, so only the protection is destroyed here.
CTlsRecordWriter::~CTlsRecordWriter()
{
    delete m_writeProtection;
    SyncLockDestroy(&m_lock);
}

void CTlsRecordWriter::SetVersion(uint8_t major, uint8_t minor)
{
    m_version[0] = major;
    m_version[1] = minor;
}

// Records already written keep the old keys and later ones use the new. A null protection returns
// the writer to plain records. The argument must not be the protection already installed, since
// that one is deleted first.
void CTlsRecordWriter::SetWriteProtection(TlsProtection* protection)
{
    CSyncLockScope scope(&m_lock);
    delete m_writeProtection;
    m_writeProtection = protection;
    // The peer counts from 0 under new keys too; any other start would make its MAC check fail.
    m_writeSequence = 0;
}

// Holding the lock over the whole loop keeps another thread's records from landing between the
// pieces. WriteRecord takes the same lock again, so the lock has to be re-entrant. 40000 bytes
// leave as 16384, 16384 and 7232; a count of 0 writes no record and returns true.
bool CTlsRecordWriter::SendRecords(uint8_t type, const void* bytes, uint32_t count)
{
    CSyncLockScope scope(&m_lock);
    const auto* in = static_cast<const uint8_t*>(bytes);
    bool ok = true;
    while (count != 0) {
        const uint32_t piece = count < TLS_MAX_PLAINTEXT ? count : TLS_MAX_PLAINTEXT;
        // The call stands before "&& ok" so that a failed piece does not skip the later ones; the
        // result stays false.
        ok = WriteRecord(type, in, piece) && ok;
        in += piece;
        count -= piece;
    }
    return ok;
}

bool CTlsRecordWriter::WriteRecord(uint8_t type, const void* bytes, uint32_t dataBytes)
{
    CORE_ASSERT(dataBytes <= MAX_TLS_COMPRESSED_LENGTH);
    CSyncLockScope scope(&m_lock);
    const uint32_t count = dataBytes;
    if (m_failed)
        return false;
    if (m_writeProtection == nullptr)
        return WritePlain(type, bytes, count);

    ICrypt* cipher = m_writeProtection->cipher;
    ICryptSignedDigest* mac = m_writeProtection->mac;
    const uint32_t block = cipher->GetBlockBytes();
    const uint32_t macBytes = mac->GetDigestBytes();

    // The IV first: without fresh random bytes no record may go out.
    uint8_t iv[32] = {};
    CORE_ASSERT(block <= sizeof iv);
    // This comes before the sequence number is used and before anything is encrypted, so a failure
    // leaves no half-built record. The source XORs into the buffer, hence the zeroed array.
    if (!m_random(block, iv)) {
        CoreLogPrint(2, "TLS record not sent: the random source failed; closing the connection");
        // Permanent: nothing in the writer resets it. WritePlain tests it too, so alerts are
        // refused as well, and Flush drops what was gathered.
        m_failed = true;
        if (m_parser != nullptr && !m_parser->IsPaused())
            m_parser->Pause();
        if (m_socket != nullptr)
            m_socket->Close();
        return false;
    }

    // This header is MAC input and is not sent. Its length is that of the content alone, while the
    // header WritePlain sends counts IV, MAC and padding too.
    uint8_t header[13];
    PutU64(header, m_writeSequence++);
    header[8] = type;
    header[9] = m_version[0];
    header[10] = m_version[1];
    header[11] = static_cast<uint8_t>(count >> 8);
    header[12] = static_cast<uint8_t>(count);
    mac->SetKey(m_writeProtection->macKey.Ptr(), m_writeProtection->macKey.Count());
    mac->Update(header, sizeof header);
    if (count != 0)
        mac->Update(bytes, count);

    // 1 to block bytes of padding, each holding the padding length, the
    // last one being the length byte itself.
    const uint32_t padding = block - ((count + macBytes + 1) % block);
    // With AES and SHA-1, 5 bytes of content give padding 6 and 5 + 20 + 6 + 1 = 32 bytes. With 11
    // bytes the remainder is 0, so padding is 16 and the total 48.
    const uint32_t plainBytes = count + macBytes + padding + 1;
    m_plain.SetCount(plainBytes);
    uint8_t* plain = m_plain.Ptr();
    if (count != 0)
        std::memcpy(plain, bytes, count);
    std::memcpy(plain + count, mac->Final(), macBytes);
    std::memset(plain + count + macBytes, static_cast<int>(padding), padding + 1);

    cipher->SetInitVector(block, iv);
    cipher->Encrypt(&m_cipher, plainBytes, plain);
    // The receiver needs the IV to decrypt the first block, so it travels in clear before the
    // ciphertext.
    m_body.SetCount(block + plainBytes);
    std::memcpy(m_body.Ptr(), iv, block);
    std::memcpy(m_body.Ptr() + block, m_cipher.Ptr(), plainBytes);
    return WritePlain(type, m_body.Ptr(), m_body.Count());
}

bool CTlsRecordWriter::WritePlain(uint8_t type, const void* bytes, uint32_t count)
{
    CORE_ASSERT(count <= 0xFFFF);
    CORE_ASSERT(m_socket != nullptr);
    CSyncLockScope scope(&m_lock);
    if (m_failed)
        return false;
    uint8_t record[TLS_RECORD_HEADER_BYTES + TLS_PLAIN_COPY_LIMIT];
    record[0] = type;
    record[1] = m_version[0];
    record[2] = m_version[1];
    record[3] = static_cast<uint8_t>(count >> 8);
    record[4] = static_cast<uint8_t>(count);
    // True here means only that the record is stored; a send failure shows up in the result of
    // Uncork or Flush.
    if (m_corked != 0) {
        m_gathered.Add(record, TLS_RECORD_HEADER_BYTES);
        if (count != 0)
            m_gathered.Add(static_cast<const uint8_t*>(bytes), count);
        return true;
    }
    // 49 bytes still go as one buffer, 50 as two. An AES and SHA-1 record with up to 10 bytes of
    // content has a 48-byte body and so fits.
    if (count <= TLS_PLAIN_COPY_LIMIT) {
        if (count != 0)
            std::memcpy(record + TLS_RECORD_HEADER_BYTES, bytes, count);
        return m_socket->Send(TLS_RECORD_HEADER_BYTES + count, record);
    }
    const SocketBuffer buffers[2] = {{TLS_RECORD_HEADER_BYTES, record}, {count, bytes}};
    return m_socket->Send(2, buffers);
}

void CTlsRecordWriter::Cork()
{
    CSyncLockScope scope(&m_lock);
    ++m_corked;
}

// Corks nest: an inner Uncork sends nothing and returns true.
bool CTlsRecordWriter::Uncork()
{
    CSyncLockScope scope(&m_lock);
    CORE_ASSERT(m_corked != 0);
    --m_corked;
    return m_corked != 0 || Flush();
}

bool CTlsRecordWriter::Flush()
{
    CSyncLockScope scope(&m_lock);
    if (m_gathered.Count() == 0)
        return true;
    bool ok = false;
    if (!m_failed && m_socket != nullptr)
        ok = m_socket->Send(m_gathered.Count(), m_gathered.Ptr());
    // Cleared even when the send failed, so these records are not sent a second time.
    m_gathered.Clear();
    return ok;
}

void TlsDeriveKeys(TlsPrf* prf, const uint8_t* masterSecret, const uint8_t* serverRandom,
                   const uint8_t* clientRandom, bool isClient, ITlsCipherFactory** cipherFactory,
                   ITlsMacFactory** macFactory, TlsProtection** pendingReadSecurity,
                   TlsProtection** pendingWriteSecurity)
{
    prf->SetSecret(masterSecret, TLS_MASTER_SECRET_LENGTH);
    prf->AddLabel("key expansion");
    prf->AddSeed(serverRandom, TLS_RANDOM_LENGTH);
    prf->AddSeed(clientRandom, TLS_RANDOM_LENGTH);
    // Both pointers are overwritten below without deleting what they held.
    CORE_ASSERT_MSG(!*pendingReadSecurity && !*pendingWriteSecurity,
                    "!m_pendingReadSecurity && !m_pendingWriteSecurity");

    TlsProtection* records[2] = {new TlsProtection, new TlsProtection};
    // Each Generate call takes the next bytes of one PRF stream, so the two loops must not be
    // merged. With 20-byte MAC keys and 16-byte cipher keys, the MAC keys are bytes 0-19 and
    // 20-39, the cipher keys 40-55 and 56-71.
    for (TlsProtection* record : records) {
        record->mac = (*macFactory)->CreateMac();
        record->macKey.SetCount(record->mac->GetDigestBytes());
        prf->Generate(record->macKey.Ptr(), record->macKey.Count());
    }
    const uint32_t keyBytes = (*cipherFactory)->GetKeyBytes();
    uint8_t key[64];
    CORE_ASSERT(keyBytes <= sizeof key);
    for (TlsProtection* record : records) {
        prf->Generate(key, keyBytes);
        record->cipher = (*cipherFactory)->CreateCipher(key, keyBytes);
    }
    std::memset(key, 0, sizeof key);

    *pendingWriteSecurity = isClient ? records[0] : records[1];
    *pendingReadSecurity = isClient ? records[1] : records[0];
    (*cipherFactory)->Release();
    (*macFactory)->Release();
    *cipherFactory = nullptr;
    *macFactory = nullptr;
}
