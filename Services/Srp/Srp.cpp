// The SHA-256 SRP client (see Srp.h).
#include "Services/Srp/Srp.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Services/Crypt/BigUnsigned.h"
#include "Services/Crypt/Crypt.h"

#include <atomic>
#include <cstring>

namespace {
// Read once in each exchange, just after u is hashed. It is process-wide, so while it is set it
// ends every client's exchange, not just one client's.
std::atomic<bool> s_zeroScrambleForTests{false};
} // namespace

namespace {

// The 1024-bit prime of RFC 5054's group, most significant word first.
constexpr uint32_t kGroupWords = 32;
// The words stand most significant first, while every byte form in this code is little-endian;
// SrpGroupInit therefore reverses their order.
constexpr uint32_t kGroupN[kGroupWords] = {
    0xEEAF0AB9, 0xADB38DD6, 0x9C33F80A, 0xFA8FC5E8, 0x60726187, 0x75FF3C0B, 0x9EA2314C, 0x9C256576,
    0xD674DF74, 0x96EA81D3, 0x383B4813, 0xD692C6E0, 0xE0D5D8E2, 0x50B98BE4, 0x8E495C1D, 0x6089DAD1,
    0x5DC7D7B4, 0x6154D6B6, 0xCE8EF4AD, 0x69B15D49, 0x82559B29, 0x7BCF1885, 0xC529F566, 0x660E57EC,
    0x68EDBC3C, 0x05726CC0, 0x2FD4CBF4, 0x976EAA9A, 0xFD5138FE, 0x8376435B, 0x9FC61D2F, 0xC0EB06E3,
};
constexpr uint32_t kGenerator = 2;
// Bytes of the secret exponent a.
constexpr uint32_t kSecretBytes = 32;

// The group values every client shares, computed at load.
struct SrpGroup {
    uint8_t n[kGroupWords * 4];   // LE bytes of N
    uint8_t k[32];                // LE bytes of k
    uint8_t hnXorHg[32];          // SHA-256 (LE bytes of N) XOR SHA-256 (LE bytes of g)
};

// Written once by SrpGroupInit and only read afterwards, so clients share it without a lock.
SrpGroup s_group;

// Works by shifts, so the bytes come out the same on any host: 1 gives 01 00 00 00.
void PutLe32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* in)
{
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

void SrpGroupInit()
{
    // The last table word goes first: 0xC0EB06E3 fills n[0] to n[3] as E3 06 EB C0, and the top
    // word ends at n[124].
    for (uint32_t i = 0; i < kGroupWords; ++i)
        PutLe32(s_group.n + 4 * i, kGroupN[kGroupWords - 1 - i]);
    uint8_t g[4];
    PutLe32(g, kGenerator);

    uint8_t digest[32];
    const uint32_t kBytes[2] = {sizeof s_group.n, sizeof g};
    const void* const kPieces[2] = {s_group.n, g};
    // k is the hash of N followed by g, where g takes a whole word (02 00 00 00), so 132 bytes are
    // hashed. The server must use the same width or its k differs.
    CryptSha256Pieces(digest, 2, kBytes, kPieces);
    SrpDigestNumber(s_group.k, digest);

    uint8_t hg[32];
    // digest can be reused now that k is taken from it. The same two arrays serve again: a count
    // of 1 hashes N alone, and starting one entry later hashes g alone.
    CryptSha256Pieces(digest, 1, kBytes, kPieces);
    CryptSha256Pieces(hg, 1, kBytes + 1, kPieces + 1);
    for (uint32_t i = 0; i < 32; ++i)
        s_group.hnXorHg[i] = digest[i] ^ hg[i];
}

// Computed by a static initialiser: clients exist only after load.
const bool s_groupReady = (SrpGroupInit(), true);

// A number over up to 64 words of the stack (it moves to the heap if it
// outgrows them); its words are wiped when it goes, as it may hold a secret.
class CSrpNumber : public BigUnsigned {
public:
    // The base is constructed before m_stack and receives only its address. m_stack has no
    // initialiser, so nothing overwrites the words after the base has been set up.
    CSrpNumber() : BigUnsigned(m_stack, kStackWords) {}
    // Runs while m_stack still exists and before the base destructor, so the words are cleared
    // wherever the number holds them at that time.
    ~CSrpNumber() { ClearWords(); }
    CSrpNumber(const CSrpNumber&) = delete;
    CSrpNumber& operator=(const CSrpNumber&) = delete;

private:
    // Twice kGroupWords: the full product of two numbers below N, 2048 bits, fits without the
    // heap.
    static constexpr uint32_t kStackWords = 64;
    uint32_t m_stack[kStackWords];
};

void LoadN(BigUnsigned* n)
{
    n->FromBytes(sizeof s_group.n, s_group.n);
}

// Hn over count pieces: SHA-256 read as a number.
void HashNumber(BigUnsigned* out, uint32_t count, const uint32_t* bytes, const void* const* pieces)
{
    uint8_t digest[32];
    uint8_t le[32];
    CryptSha256Pieces(digest, count, bytes, pieces);
    // Digest bytes 0 to 3 land in le[28] to le[31], which makes the first word the most
    // significant one.
    SrpDigestNumber(le, digest);
    out->FromBytes(sizeof le, le);
}

// Appends a 32-bit little-endian length and the bytes.
void AppendField(TFArray<uint8_t>* out, uint32_t bytes, const void* data)
{
    uint8_t length[4];
    PutLe32(length, bytes);
    out->Add(length, 4);
    // A number that is zero has no bytes; its field is then just the length 0.
    if (bytes != 0)
        out->Add(static_cast<const uint8_t*>(data), bytes);
}

// Reads one {32-bit little-endian length, bytes} field; false when it does not fit.
bool ReadField(const uint8_t** cursor, uint32_t* left, const uint8_t** field, uint32_t* fieldBytes)
{
    // Must come before the length is read, and it also keeps *left - 4 below from wrapping under
    // zero.
    if (*left < 4)
        return false;
    const uint32_t length = GetLe32(*cursor);
    // Compares with what is left instead of adding 4 to the length: for 0xFFFFFFFF that sum would
    // wrap to 3 and pass. On success the field points into the caller's buffer, and on failure no
    // output has changed.
    if (length > *left - 4)
        return false;
    *field = *cursor + 4;
    *fieldBytes = length;
    *cursor += 4 + length;
    *left -= 4 + length;
    return true;
}

// The step the client waits for. SetIdentityHash enters ST_SALT_B, accepted key data leads on to
// ST_M2, and everything else ends in ST_DONE.
enum SrpState : uint32_t {
    ST_SALT_B = 0,
    ST_M2 = 2,
    ST_DONE = 3,
};

class CSrpClient final : public ISrpClient {
public:
    explicit CSrpClient(SrpRandomSource random) : m_random(random) {}
    ~CSrpClient() override;
    CSrpClient(const CSrpClient&) = delete;
    CSrpClient& operator=(const CSrpClient&) = delete;

    void SetCredentials(const char* identity, const char* password) override;
    void SetIdentityHash(const char* identity, const void* hash, uint32_t bytes) override;
    const uint8_t* GetPasswordHash(uint32_t* bytes) const override;
    bool MakeVerifier(TFArray<uint8_t>* salt, TFArray<uint8_t>* verifier) override;
    bool ProcessKeyData(bool* done, TFArray<uint8_t>* message, uint32_t bytes, const void* data) override;
    const uint8_t* GetSessionKey(uint32_t* bytes) const override;
    void MakeVerifierForSalt(TFArray<uint8_t>* verifier, const void* salt, uint32_t saltBytes) override;
    bool ProcessServerKeyExchange(TFArray<uint8_t>* clientKeyExchange, TFArray<uint8_t>* premasterSecret,
                                  uint32_t bytes, const void* data) override;

private:
    // x = Hn (LE bytes of s | H(I:P)).
    void ComputeX(BigUnsigned* x, const BigUnsigned& s) const;
    // Parses the salt and B, draws a, makes A (kept) and S; false when refused.
    bool ComputeSecret(uint32_t bytes, const void* data, BigUnsigned* s, BigUnsigned* b, BigUnsigned* secret);
    // The server's salt and B: A and M1 into *message.
    bool ProcessSaltAndB(TFArray<uint8_t>* message, uint32_t bytes, const void* data);
    // The server's proof M2.
    bool ProcessProof(uint32_t bytes, const void* data);
    // Forgets the proof and the key of an exchange that did not complete.
    void WipeExchange();

    // A new client counts as finished, so key data that arrives before any credentials is refused.
    uint32_t m_state = ST_DONE;
    SrpRandomSource m_random;
    uint8_t m_identityHash[SRP_HASH_BYTES] = {};
    uint8_t m_passwordHash[SRP_HASH_BYTES] = {};
    // Kept between the two ProcessKeyData calls, because the server's proof is a hash that covers
    // A as well.
    BigUnsigned m_a;   // A, the client's public value
    // The client's own proof, kept because the expected M2 is computed over it.
    uint8_t m_m1[SRP_HASH_BYTES] = {};
    uint8_t m_key[SRP_SESSION_KEY_BYTES] = {};
};

CSrpClient::~CSrpClient()
{
    CoreMemWipe(m_passwordHash, sizeof m_passwordHash);
    // m_a is a plain BigUnsigned, not a CSrpNumber, so its words have to be cleared by hand.
    m_a.ClearWords();
    CoreMemWipe(m_m1, sizeof m_m1);
    CoreMemWipe(m_key, sizeof m_key);
}

void CSrpClient::SetCredentials(const char* identity, const char* password)
{
    CORE_ASSERT(identity != nullptr && password != nullptr);
    uint8_t hash[SRP_HASH_BYTES];
    // The three pieces are hashed as one text: "alice" and "password123" give the lengths 5, 1 and
    // 11, with no terminating zeros included.
    const uint32_t bytes[3] = {static_cast<uint32_t>(std::strlen(identity)), 1,
                               static_cast<uint32_t>(std::strlen(password))};
    const void* const pieces[3] = {identity, ":", password};
    CryptSha256Pieces(hash, 3, bytes, pieces);
    // SetIdentityHash copies the hash into the client, so the local copy can be wiped straight
    // after.
    SetIdentityHash(identity, hash, sizeof hash);
    CoreMemWipe(hash, sizeof hash);
}

void CSrpClient::SetIdentityHash(const char* identity, const void* hash, uint32_t bytes)
{
    CORE_ASSERT(identity != nullptr);
    // Any other length is a caller's mistake; an all-zero hash would be a
    // password everyone knows.
    CORE_ASSERT(bytes == SRP_HASH_BYTES && hash != nullptr);
    // Setting credentials again puts even a finished client back to waiting for a salt and B.
    m_state = ST_SALT_B;
    const uint32_t identityBytes = static_cast<uint32_t>(std::strlen(identity));
    const void* const pieces[1] = {identity};
    CryptSha256Pieces(m_identityHash, 1, &identityBytes, pieces);
    std::memcpy(m_passwordHash, hash, SRP_HASH_BYTES);
}

const uint8_t* CSrpClient::GetPasswordHash(uint32_t* bytes) const
{
    *bytes = SRP_HASH_BYTES;
    // Points into the client, so it is valid only while the client lives and changes with the next
    // credentials.
    return m_passwordHash;
}

bool CSrpClient::MakeVerifier(TFArray<uint8_t>* salt, TFArray<uint8_t>* verifier)
{
    // Neither this method nor MakeVerifierForSalt changes the state, so the client can still run
    // its exchange afterwards.
    CORE_ASSERT(m_state == ST_SALT_B);
    salt->SetCount(SRP_SALT_BYTES);
    // The source XORs into the buffer; starting from zeros makes the salt exactly what the source
    // gave.
    std::memset(salt->Ptr(), 0, SRP_SALT_BYTES);
    if (!m_random(SRP_SALT_BYTES, salt->Ptr())) {
        CoreLogPrint(2, "SRP verifier not made: the random source failed");
        salt->SetCount(0);
        verifier->SetCount(0);
        return false;
    }
    MakeVerifierForSalt(verifier, salt->Ptr(), SRP_SALT_BYTES);
    return true;
}

void CSrpClient::ComputeX(BigUnsigned* x, const BigUnsigned& s) const
{
    uint32_t saltBytes;
    // The salt is hashed as the words of a number, not as the bytes received: 6 bytes with a
    // non-zero top part become 8, zero words at the top are dropped, and a salt of zero adds
    // nothing to the hash.
    const uint8_t* salt = s.ToBytes(&saltBytes);
    const uint32_t bytes[2] = {saltBytes, SRP_HASH_BYTES};
    const void* const pieces[2] = {salt, m_passwordHash};
    HashNumber(x, 2, bytes, pieces);
}

void CSrpClient::MakeVerifierForSalt(TFArray<uint8_t>* verifier, const void* salt, uint32_t saltBytes)
{
    CORE_ASSERT_MSG(m_state == ST_SALT_B, "state == ST_SALT_B");
    CSrpNumber s, x, n, v;
    s.FromBytes(saltBytes, salt);
    ComputeX(&x, s);
    LoadN(&n);
    v.ModExpWord(kGenerator, x, n);
    uint32_t bytes;
    const uint8_t* le = v.ToBytes(&bytes);
    verifier->SetCount(0);
    verifier->Add(le, bytes);
}

bool CSrpClient::ComputeSecret(uint32_t bytes, const void* data, BigUnsigned* s, BigUnsigned* b, BigUnsigned* secret)
{
    const uint8_t* cursor = static_cast<const uint8_t*>(data);
    uint32_t left = bytes;
    const uint8_t* salt;
    const uint8_t* serverB;
    uint32_t saltBytes, serverBBytes;
    // The null test comes first, so ReadField never sees a null cursor. The two fields must fill
    // the data exactly: an 8-byte salt and a 128-byte B need 4 + 8 + 4 + 128 = 144 bytes.
    if (data == nullptr || !ReadField(&cursor, &left, &salt, &saltBytes) ||
        !ReadField(&cursor, &left, &serverB, &serverBBytes) || left != 0) {
        CoreLogPrint(2, "SRP key data refused: malformed salt and B (%u bytes)", bytes);
        return false;
    }
    CSrpNumber n;
    LoadN(&n);
    s->FromBytes(saltBytes, salt);
    b->FromBytes(serverBBytes, serverB);
    // Count is 0 both for an empty B and for one made of zero bytes. B below N is also what lets a
    // single added N keep the base non-negative further down.
    if (b->Count() == 0 || BigUnsigned::Compare(*b, n) >= 0) {
        CoreLogPrint(2, "SRP key data refused: B is zero or not below N");
        return false;
    }

    // Zeroed because the source XORs its bytes in.
    uint8_t secretBytes[kSecretBytes] = {};
    if (!m_random(sizeof secretBytes, secretBytes)) {
        CoreLogPrint(2, "SRP exchange refused: the random source failed");
        return false;
    }
    CSrpNumber a;
    a.FromBytes(sizeof secretBytes, secretBytes);
    CoreMemWipe(secretBytes, sizeof secretBytes);
    m_a.ModExpWord(kGenerator, a, n);

    uint32_t aBytes, bBytes;
    const uint8_t* aLe = m_a.ToBytes(&aBytes);
    const uint8_t* bLe = b->ToBytes(&bBytes);
    CSrpNumber u, x, k, t, base, exponent;
    const uint32_t uBytes[2] = {aBytes, bBytes};
    const void* const uPieces[2] = {aLe, bLe};
    // u covers A and then B; the server must hash them in the same order and byte form to reach
    // the same secret.
    HashNumber(&u, 2, uBytes, uPieces);
    if (s_zeroScrambleForTests.load())
        u.FromBytes(0, nullptr);
    // With u = 0 the secret no longer depends on the password: a peer that
    // steers the exchange there learns nothing it should, so it ends here.
    if (u.Count() == 0) {
        CoreLogPrint(2, "SRP key data refused: the scrambling value u is zero");
        return false;
    }
    ComputeX(&x, *s);

    // t = k * (g^x mod N) mod N; the base B - t is kept non-negative mod N.
    k.FromBytes(sizeof s_group.k, s_group.k);
    // t first holds g^x mod N, the same value as the verifier, and is then multiplied by k.
    t.ModExpWord(kGenerator, x, n);
    t.ModMultiply(k, t, n);
    // Both numbers are below N, so one added N is enough. With N = 23, B = 5 and t = 9, the base
    // is 5 + 23 - 9 = 19, which is -4 mod 23.
    if (BigUnsigned::Compare(*b, t) < 0) {
        base.Add(*b, n);
        base.Subtract(base, t);
    } else {
        base.Subtract(*b, t);
    }
    // u * x + a is left unreduced: u and x have at most 256 bits each, so the sum stays small, and
    // reducing an exponent mod N would change the result.
    exponent.Multiply(u, x);
    exponent.Add(exponent, a);
    secret->ModExp(base, exponent, n);
    return true;
}

bool CSrpClient::ProcessSaltAndB(TFArray<uint8_t>* message, uint32_t bytes, const void* data)
{
    CSrpNumber s, b, secret;
    if (!ComputeSecret(bytes, data, &s, &b, &secret))
        return false;
    uint32_t secretBytes;
    const uint8_t* secretLe = secret.ToBytes(&secretBytes);
    // The key must be made before M1, which is hashed over it.
    SrpInterleave(m_key, secretBytes, secretLe);

    uint32_t saltBytes, aBytes, bBytes;
    const uint8_t* saltLe = s.ToBytes(&saltBytes);
    const uint8_t* aLe = m_a.ToBytes(&aBytes);
    const uint8_t* bLe = b.ToBytes(&bBytes);
    const uint32_t pieceBytes[6] = {32, SRP_HASH_BYTES, saltBytes, aBytes, bBytes, SRP_SESSION_KEY_BYTES};
    // The order is fixed by the protocol. With an 8-byte salt and full-length A and B the hash
    // covers 32 + 32 + 8 + 128 + 128 + 64 = 392 bytes.
    const void* const pieces[6] = {s_group.hnXorHg, m_identityHash, saltLe, aLe, bLe, m_key};
    CryptSha256Pieces(m_m1, 6, pieceBytes, pieces);

    uint8_t one[4];
    PutLe32(one, 1);
    // The answer is A's field, M1's field and a closing word 1: 132 + 36 + 4 = 172 bytes for a
    // 128-byte A.
    message->SetCount(0);
    AppendField(message, aBytes, aLe);
    AppendField(message, SRP_HASH_BYTES, m_m1);
    message->Add(one, 4);
    return true;
}

bool CSrpClient::ProcessProof(uint32_t bytes, const void* data)
{
    const auto* proof = static_cast<const uint8_t*>(data);
    // The size is tested before GetLe32 reads, so the four length bytes are known to exist; a
    // proof is exactly 36 bytes.
    if (data == nullptr || bytes != 4 + SRP_HASH_BYTES || GetLe32(proof) != SRP_HASH_BYTES) {
        CoreLogPrint(2, "SRP proof refused: malformed (%u bytes)", bytes);
        return false;
    }
    uint32_t aBytes;
    const uint8_t* aLe = m_a.ToBytes(&aBytes);
    uint8_t expected[SRP_HASH_BYTES];
    const uint32_t pieceBytes[3] = {aBytes, SRP_HASH_BYTES, SRP_SESSION_KEY_BYTES};
    const void* const pieces[3] = {aLe, m_m1, m_key};
    CryptSha256Pieces(expected, 3, pieceBytes, pieces);
    // The comparison takes the same time wherever the first difference lies, so timing does not
    // tell how much of a proof matched.
    if (!CryptEqualConstTime(expected, proof + 4, SRP_HASH_BYTES)) {
        CoreLogPrint(2, "SRP proof refused: the server's proof is wrong");
        return false;
    }
    return true;
}

void CSrpClient::WipeExchange()
{
    CoreMemWipe(m_m1, sizeof m_m1);
    CoreMemWipe(m_key, sizeof m_key);
}

bool CSrpClient::ProcessKeyData(bool* done, TFArray<uint8_t>* message, uint32_t bytes, const void* data)
{
    // The exchange is marked finished before any data is looked at, so every refusal leaves it
    // ended; only an accepted salt and B reopen it for the proof.
    const uint32_t state = m_state;
    m_state = ST_DONE;
    *done = true;
    if (state == ST_SALT_B && ProcessSaltAndB(message, bytes, data)) {
        m_state = ST_M2;
        *done = false;
        return true;
    }
    if (state == ST_M2 && ProcessProof(bytes, data)) {
        message->SetCount(0);
        return true;
    }
    if (state != ST_SALT_B && state != ST_M2)
        CoreLogPrint(2, "SRP key data refused: no exchange is waiting for it");
    // Also reached by a call after a completed exchange, which wipes that exchange's key: take the
    // session key before passing in more data. *message is left as it was.
    WipeExchange();
    return false;
}

const uint8_t* CSrpClient::GetSessionKey(uint32_t* bytes) const
{
    *bytes = SRP_SESSION_KEY_BYTES;
    // Filled as soon as salt and B are accepted, before the server has proved anything; rely on it
    // only once ProcessKeyData has returned true with *done set.
    return m_key;
}

bool CSrpClient::ProcessServerKeyExchange(TFArray<uint8_t>* clientKeyExchange, TFArray<uint8_t>* premasterSecret,
                                          uint32_t bytes, const void* data)
{
    if (m_state != ST_SALT_B) {
        CoreLogPrint(2, "SRP key exchange refused: no exchange is waiting for it");
        return false;
    }
    // This form has a single step and makes no M1 or session key. Being set before the data is
    // parsed, the state ends the exchange on refusal too, with both output arrays untouched.
    m_state = ST_DONE;
    CSrpNumber s, b, secret;
    if (!ComputeSecret(bytes, data, &s, &b, &secret))
        return false;
    uint32_t aBytes, secretBytes;
    const uint8_t* aLe = m_a.ToBytes(&aBytes);
    const uint8_t* secretLe = secret.ToBytes(&secretBytes);
    clientKeyExchange->SetCount(0);
    AppendField(clientKeyExchange, aBytes, aLe);
    premasterSecret->SetCount(0);
    AppendField(premasterSecret, secretBytes, secretLe);
    return true;
}

} // namespace

void* ISrpClient::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void ISrpClient::operator delete(void* block)
{
    // Must stay paired with the allocator in operator new. The virtual destructor makes a delete
    // through the interface arrive here.
    MemBasicFree(block);
}

ISrpClient* SrpClientCreate(SrpRandomSource random)
{
    // s_groupReady is still false if another file's static initialiser gets here before this
    // file's, so a client cannot be made over an empty group.
    CORE_ASSERT(random != nullptr && s_groupReady);
    return new CSrpClient(random);
}

void SrpDigestNumber(uint8_t output[32], const uint8_t digest[32])
{
    // Word i of the digest (little-endian) is word 7 - i of the number.
    for (uint32_t word = 0; word < 8; ++word)
        std::memcpy(output + 4 * word, digest + 4 * (7 - word), 4);
}

void SrpInterleave(uint8_t output[SRP_SESSION_KEY_BYTES], uint32_t bytes, const void* data)
{
    const auto* start = static_cast<const uint8_t*>(data);
    uint32_t n = bytes;
    // The input is little-endian, so the bytes dropped here are the least significant ones of S.
    while (n > 4 && *start == 0) {
        ++start;
        --n;
    }
    // With an odd length the first remaining byte is not hashed: for 5 bytes, even takes bytes 4
    // and 2 and odd takes 3 and 1. With no input both digests are those of an empty text.
    const uint32_t half = n / 2;
    Crypt::CCryptDigestSha256 even, odd;
    for (uint32_t i = 0; i < half; ++i) {
        even.Update(start + n - 1 - 2 * i, 1);
        odd.Update(start + n - 2 - 2 * i, 1);
    }
    const uint8_t* e = even.Final();
    const uint8_t* f = odd.Final();
    for (uint32_t i = 0; i < 32; ++i) {
        output[2 * i] = e[i];
        output[2 * i + 1] = f[i];
    }
}

void SrpClientZeroScrambleForTests(bool zero)
{
    s_zeroScrambleForTests.store(zero);
}
