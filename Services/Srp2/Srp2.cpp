// The RFC 5054 SRP client (see Srp2.h).
#include "Services/Srp2/Srp2.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Services/Crypt/BigUnsigned.h"
#include "Services/Tls/TlsReader.h"

#include <atomic>
#include <cstring>

namespace {

// Performs the client side of the SRP key exchange in TLS: it turns an identity and password into
// a stored hash, makes verifiers from that hash, and answers a ServerKeyExchange with the public
// value A and the premaster secret. The hash must be set first, as making a verifier or answering
// the server asserts that it is there. Numbers travel as big-endian bytes while BigUnsigned takes
// little-endian ones, so two helpers convert between them. The group values are computed once at
// load and then only read. Each client reuses one digest, so calls on the same client must not
// overlap.
std::atomic<bool> s_zeroScrambleForTests{false};

// The 1024-bit prime of RFC 5054's group, big-endian.
constexpr uint8_t kGroupNBe[SRP2_PAD_BYTES] = {
    0xEE, 0xAF, 0x0A, 0xB9, 0xAD, 0xB3, 0x8D, 0xD6, 0x9C, 0x33, 0xF8, 0x0A, 0xFA, 0x8F, 0xC5, 0xE8,
    0x60, 0x72, 0x61, 0x87, 0x75, 0xFF, 0x3C, 0x0B, 0x9E, 0xA2, 0x31, 0x4C, 0x9C, 0x25, 0x65, 0x76,
    0xD6, 0x74, 0xDF, 0x74, 0x96, 0xEA, 0x81, 0xD3, 0x38, 0x3B, 0x48, 0x13, 0xD6, 0x92, 0xC6, 0xE0,
    0xE0, 0xD5, 0xD8, 0xE2, 0x50, 0xB9, 0x8B, 0xE4, 0x8E, 0x49, 0x5C, 0x1D, 0x60, 0x89, 0xDA, 0xD1,
    0x5D, 0xC7, 0xD7, 0xB4, 0x61, 0x54, 0xD6, 0xB6, 0xCE, 0x8E, 0xF4, 0xAD, 0x69, 0xB1, 0x5D, 0x49,
    0x82, 0x55, 0x9B, 0x29, 0x7B, 0xCF, 0x18, 0x85, 0xC5, 0x29, 0xF5, 0x66, 0x66, 0x0E, 0x57, 0xEC,
    0x68, 0xED, 0xBC, 0x3C, 0x05, 0x72, 0x6C, 0xC0, 0x2F, 0xD4, 0xCB, 0xF4, 0x97, 0x6E, 0xAA, 0x9A,
    0xFD, 0x51, 0x38, 0xFE, 0x83, 0x76, 0x43, 0x5B, 0x9F, 0xC6, 0x1D, 0x2F, 0xC0, 0xEB, 0x06, 0xE3,
};
constexpr uint32_t kGenerator = 2;
// Bytes of the secret exponent a.
constexpr uint32_t kSecretBytes = 32;
// Bytes of SHA-1.
constexpr uint32_t kDigestBytes = 20;
// k x N has at most 1024 + 160 bits.
constexpr uint32_t kKnBytes = SRP2_PAD_BYTES + kDigestBytes;

// The group values every client shares, computed at load.
struct Srp2Group {
    uint8_t n[SRP2_PAD_BYTES];   // N, little-endian
    uint8_t k[kDigestBytes];     // k = SHA-1 (N | PAD(g)), big-endian
    uint8_t kn[kKnBytes];        // k x N, little-endian
};

Srp2Group s_group;

void Srp2GroupInit()
{
    for (uint32_t i = 0; i < SRP2_PAD_BYTES; ++i)
        s_group.n[i] = kGroupNBe[SRP2_PAD_BYTES - 1 - i];
    // PAD(g) is 127 zero bytes and then the byte 2, so that g fills the same 128 bytes as N in the
    // hash.
    uint8_t paddedG[SRP2_PAD_BYTES] = {};
    paddedG[SRP2_PAD_BYTES - 1] = kGenerator;
    Crypt::CCryptDigestSha1 digest;
    digest.Update(kGroupNBe, sizeof kGroupNBe);
    digest.Update(paddedG, sizeof paddedG);
    std::memcpy(s_group.k, digest.Final(), kDigestBytes);

    BigUnsigned n, k, kn;
    n.FromBytes(sizeof s_group.n, s_group.n);
    Srp2NumberFromBytes(&k, sizeof s_group.k, s_group.k);
    kn.Multiply(k, n);
    uint32_t bytes;
    const uint8_t* le = kn.ToBytes(&bytes);
    // s_group has static storage and starts as zeros, so a product shorter than 148 bytes leaves
    // zeros in the high bytes, which do not change the little-endian value.
    std::memcpy(s_group.kn, le, bytes < kKnBytes ? bytes : kKnBytes);
}

// Computed by a static initialiser: clients exist only after load.
const bool s_groupReady = (Srp2GroupInit(), true);

// A number over up to 64 words of the stack (it moves to the heap if it
// outgrows them); its words are wiped when it goes, as it may hold a secret.
class CSrp2Number : public BigUnsigned {
public:
    // 64 words hold 2048 bits, enough for the full product of two 1024-bit numbers.
    CSrp2Number() : BigUnsigned(m_stack, kStackWords) {}
    // Runs before the base destructor and while m_stack still exists, so the words are cleared
    // wherever they are at that moment.
    ~CSrp2Number() { ClearWords(); }
    // Not copyable: a copied base could end up pointing into the stack words of another object.
    CSrp2Number(const CSrp2Number&) = delete;
    CSrp2Number& operator=(const CSrp2Number&) = delete;

private:
    static constexpr uint32_t kStackWords = 64;
    uint32_t m_stack[kStackWords];
};

void LoadN(BigUnsigned* n)
{
    n->FromBytes(sizeof s_group.n, s_group.n);
}

// Reads one vector (prefix width by maxLength) as a big-endian number; false
// when it is missing or empty.
bool ReadNumber(ITlsReader* reader, uint32_t maxLength, BigUnsigned* number)
{
    // A maxLength of 0xFFFF means a two-byte length and 0xFF a one-byte length. For example, g
    // sent as 00 01 02 is one byte long and has the value 2.
    ITlsReader* vector = reader->ReadVector(maxLength);
    if (reader->HasError() || vector->HasError())
        return false;
    const uint32_t bytes = vector->Remaining();
    Srp2NumberFromBytes(number, bytes, vector->Read(bytes));
    return true;
}

class CSrp2Client final : public ISrp2Client {
public:
    explicit CSrp2Client(Srp2RandomSource random) : m_random(random) {}
    ~CSrp2Client() override;
    CSrp2Client(const CSrp2Client&) = delete;
    CSrp2Client& operator=(const CSrp2Client&) = delete;

    void SetCredentials(const char* identity, const void* password, int32_t bytes) override;
    void SetPasswordHash(const void* hash, uint32_t bytes) override;
    const uint8_t* GetPasswordHash(uint32_t* bytes) const override;
    bool MakeVerifier(TFArray<uint8_t>* salt, TFArray<uint8_t>* verifier) override;
    bool ProcessServerKeyExchange(TFArray<uint8_t>* clientKeyExchange, TFArray<uint8_t>* premasterSecret,
                                  uint32_t bytes, const void* data) override;
    void MakeVerifierForSalt(TFArray<uint8_t>* verifier, const void* salt, uint32_t saltBytes) override;

private:
    // x = H (BE bytes of s | m_hash), read big-endian.
    void ComputeX(BigUnsigned* x, const BigUnsigned& s);

    CSrp2Digest m_digest;
    TFArray<uint8_t> m_hash;
    Srp2RandomSource m_random;
};

CSrp2Client::~CSrp2Client()
{
    if (m_hash.Count() != 0)
        CoreMemWipe(m_hash.Ptr(), m_hash.Count());
}

void CSrp2Client::SetCredentials(const char* identity, const void* password, int32_t bytes)
{
    CORE_ASSERT(identity != nullptr && password != nullptr && bytes >= -1);
    // -1 means that the password is a zero-terminated string; any other count is taken as it is,
    // so binary passwords may contain zero bytes.
    const uint32_t passwordBytes =
        bytes == -1 ? static_cast<uint32_t>(std::strlen(static_cast<const char*>(password))) : uint32_t(bytes);
    m_digest.Reset();
    for (const char* p = identity; *p != '\0'; ++p) {
        // Only ASCII letters are lowered, so "Bob" and "bob" give the same hash while bytes
        // outside A to Z pass unchanged.
        const char lower = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
        m_digest.Update(&lower, 1);
    }
    m_digest.Update(":", 1);
    m_digest.Update(password, passwordBytes);
    // The digest's result is copied into m_hash before the Reset below, which must not come first.
    SetPasswordHash(m_digest.Final(), kDigestBytes);
    m_digest.Reset();
}

// Replaces the stored hash. The old bytes are wiped before the new ones are read, so hash must not
// point into m_hash, as the pointer from GetPasswordHash does. Zero bytes leave the client without
// a hash, and the methods that need one then assert.
void CSrp2Client::SetPasswordHash(const void* hash, uint32_t bytes)
{
    CORE_ASSERT(hash != nullptr || bytes == 0);
    if (m_hash.Count() != 0)
        CoreMemWipe(m_hash.Ptr(), m_hash.Count());
    m_hash.SetCount(0);
    m_hash.Add(static_cast<const uint8_t*>(hash), bytes);
}

// The pointer leads into m_hash itself: it holds only until the hash is next set or the client is
// deleted.
const uint8_t* CSrp2Client::GetPasswordHash(uint32_t* bytes) const
{
    *bytes = m_hash.Count();
    return m_hash.Ptr();
}

bool CSrp2Client::MakeVerifier(TFArray<uint8_t>* salt, TFArray<uint8_t>* verifier)
{
    CORE_ASSERT_MSG(m_hash.Count() != 0, "m_hash.Count()");
    salt->SetCount(SRP2_SALT_BYTES);
    std::memset(salt->Ptr(), 0, SRP2_SALT_BYTES);
    if (!m_random(SRP2_SALT_BYTES, salt->Ptr())) {
        CoreLogPrint(2, "SRP verifier not made: the random source failed");
        // Both outputs are emptied, so a caller cannot take a half-made salt or an older verifier
        // for a result.
        salt->SetCount(0);
        verifier->SetCount(0);
        return false;
    }
    MakeVerifierForSalt(verifier, salt->Ptr(), SRP2_SALT_BYTES);
    return true;
}

void CSrp2Client::ComputeX(BigUnsigned* x, const BigUnsigned& s)
{
    m_digest.Reset();
    // The salt is hashed as a number without padding, so its leading zero bytes drop out: 00 12 34
    // is hashed as 12 34. Verifiers and key exchanges both come through here and must keep to the
    // same form, or their x would differ.
    m_digest.UpdatePadded(s, 0);
    m_digest.Update(m_hash.Ptr(), m_hash.Count());
    m_digest.FinalNumber(x);
}

// Computes v = g^x mod N, with x taken from the salt and the stored hash. The verifier comes out
// big-endian without leading zeros, so it can be shorter than 128 bytes.
void CSrp2Client::MakeVerifierForSalt(TFArray<uint8_t>* verifier, const void* salt, uint32_t saltBytes)
{
    CORE_ASSERT_MSG(m_hash.Count() != 0, "m_hash.Count()");
    CSrp2Number s, x, n, v;
    Srp2NumberFromBytes(&s, saltBytes, salt);
    ComputeX(&x, s);
    LoadN(&n);
    v.ModExpWord(kGenerator, x, n);
    Srp2NumberToBytes(verifier, v);
}

// Checks the server's values, picks a secret a, and derives A, u, x and S in that order. The two
// outputs are written only at the very end, so each return of false leaves them as they were.
bool CSrp2Client::ProcessServerKeyExchange(TFArray<uint8_t>* clientKeyExchange, TFArray<uint8_t>* premasterSecret,
                                           uint32_t bytes, const void* data)
{
    CORE_ASSERT_MSG(m_hash.Count() != 0, "m_hash.Count()");
    CSrp2Number groupN, n, g, s, b;
    LoadN(&groupN);
    // N, g, s and B; bytes after B are not looked at.
    CTlsReader reader(data, data != nullptr ? bytes : 0);
    if (!ReadNumber(&reader, 0xFFFF, &n) || !ReadNumber(&reader, 0xFFFF, &g) || !ReadNumber(&reader, 0xFF, &s) ||
        !ReadNumber(&reader, 0xFFFF, &b)) {
        CoreLogPrint(2, "SRP key exchange refused: a short ServerKeyExchange (%u bytes)", bytes);
        return false;
    }
    // Compared as numbers, so leading zeros in the server's N or g make no difference. From here
    // on only groupN is used.
    if (BigUnsigned::Compare(n, groupN) != 0 || BigUnsigned::CompareWord(g, kGenerator) != 0) {
        CoreLogPrint(2, "SRP key exchange refused: the server's group is not the 1024-bit group with g = 2");
        return false;
    }
    // B must lie between 1 and N - 1. This also guarantees that B fits the 128 bytes it is padded
    // to below, as UpdatePadded asserts.
    if (b.Count() == 0 || BigUnsigned::Compare(b, groupN) >= 0) {
        CoreLogPrint(2, "SRP key exchange refused: B is zero or not below N");
        return false;
    }

    uint8_t secretBytes[kSecretBytes] = {};
    if (!m_random(sizeof secretBytes, secretBytes)) {
        CoreLogPrint(2, "SRP key exchange refused: the random source failed");
        return false;
    }
    CSrp2Number a, bigA, u, x, k, kn, t, base, exponent, secret;
    Srp2NumberFromBytes(&a, sizeof secretBytes, secretBytes);
    CoreMemWipe(secretBytes, sizeof secretBytes);
    bigA.ModExpWord(kGenerator, a, groupN);

    // u = SHA-1 (PAD(A) | PAD(B)). Both numbers are padded to 128 bytes, so an A of 127 bytes gets
    // one zero in front. u must be finished before ComputeX, which resets the same digest.
    m_digest.Reset();
    m_digest.UpdatePadded(bigA, SRP2_PAD_BYTES);
    m_digest.UpdatePadded(b, SRP2_PAD_BYTES);
    m_digest.FinalNumber(&u);
    if (s_zeroScrambleForTests.load())
        Srp2NumberFromBytes(&u, 0, nullptr);
    // With u = 0 the secret no longer depends on the password: refused.
    if (u.Count() == 0) {
        CoreLogPrint(2, "SRP key exchange refused: the scrambling value u is zero");
        return false;
    }
    ComputeX(&x, s);

    // S = (B + k N - k (g^x mod N)) ^ (u x + a) mod N; k N keeps the base non-negative.
    Srp2NumberFromBytes(&k, sizeof s_group.k, s_group.k);
    kn.FromBytes(sizeof s_group.kn, s_group.kn);
    t.ModExpWord(kGenerator, x, groupN);
    t.Multiply(k, t);
    // g^x mod N is below N, so k times it is below k N and the subtraction cannot go under zero.
    // With N = 23, k = 3, B = 4 and g^x mod N = 20: 4 + 69 - 60 = 13, the same as 4 - 60 modulo
    // 23.
    base.Add(b, kn);
    base.Subtract(base, t);
    base.Mod(base, groupN);
    // The exponent is not reduced: u and x have at most 160 bits each, so u x + a stays near 320
    // bits.
    exponent.Multiply(u, x);
    exponent.Add(exponent, a);
    secret.ModExp(base, exponent, groupN);

    // srp_A with its two-byte length, then S.
    TFArray<uint8_t> aBytes;
    Srp2NumberToBytes(&aBytes, bigA);
    // The length goes high byte first: an A of 128 bytes is preceded by 00 80.
    const uint8_t length[2] = {static_cast<uint8_t>(aBytes.Count() >> 8), static_cast<uint8_t>(aBytes.Count())};
    clientKeyExchange->SetCount(0);
    clientKeyExchange->Add(length, 2);
    clientKeyExchange->Add(aBytes.Ptr(), aBytes.Count());
    Srp2NumberToBytes(premasterSecret, secret);
    return true;
}

} // namespace

// The switch is shared by the whole process: it makes every client refuse its key exchange at the
// check of u until it is set back to false.
void Srp2ClientZeroScrambleForTests(bool zero)
{
    s_zeroScrambleForTests.store(zero);
}

// CSrp2Client inherits this operator and the delete below, so a client deleted through ISrp2Client
// goes back to the allocator it came from.
void* ISrp2Client::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void ISrp2Client::operator delete(void* block)
{
    MemBasicFree(block);
}

CSrp2Digest::CSrp2Digest() : m_digest(CryptDigestCreateSha1()) {}

CSrp2Digest::~CSrp2Digest()
{
    delete m_digest;
}

// Hashes the number big-endian, with zeros in front up to pad bytes; a pad of 0 adds none. The
// number must not be longer than a nonzero pad, since the unsigned difference would wrap. For pad
// = 128 and a number of 50 bytes, the 78 zeros go in as runs of 64 and 14.
void CSrp2Digest::UpdatePadded(const BigUnsigned& number, uint32_t pad)
{
    TFArray<uint8_t> temp;
    Srp2NumberToBytes(&temp, number);
    CORE_ASSERT_MSG(!pad || pad >= temp.Count(), "!pad || pad >= temp.Count()");
    static constexpr uint8_t kZeros[64] = {};
    for (uint32_t zeros = pad != 0 ? pad - temp.Count() : 0; zeros != 0;) {
        const uint32_t run = zeros < sizeof kZeros ? zeros : uint32_t(sizeof kZeros);
        m_digest->Update(kZeros, run);
        zeros -= run;
    }
    m_digest->Update(temp.Ptr(), temp.Count());
    if (temp.Count() != 0)
        CoreMemWipe(temp.Ptr(), temp.Count());
}

void CSrp2Digest::FinalNumber(BigUnsigned* number)
{
    Srp2NumberFromBytes(number, m_digest->GetDigestBytes(), m_digest->Final());
}

// The caller owns the client and deletes it. The random source is kept and called later, for each
// new salt and each secret a.
ISrp2Client* Srp2ClientCreate(Srp2RandomSource random)
{
    CORE_ASSERT(random != nullptr && s_groupReady);
    return new CSrp2Client(random);
}

// Hashes the password and then the lowered identity as UTF-16, and gives that hash to
// SetCredentials in place of the password. The stored hash is therefore SHA-1 over the lowered
// identity, a colon and the inner hash.
void SrpKv1PasswordHash(ISrp2Client* client, const char* identity, const char* password)
{
    CORE_ASSERT(client != nullptr && identity != nullptr && password != nullptr);
    // Every UTF-8 byte gives at most one UTF-16 unit.
    const size_t passwordBytes = std::strlen(password);
    const size_t identityBytes = std::strlen(identity);
    TFArray<char16_t> units;
    units.SetCount(static_cast<uint32_t>(passwordBytes + identityBytes + 2));
    const size_t passwordUnits = StrFromUtf8(units.Ptr(), passwordBytes + 1, password);
    // The identity starts where the password's units end, overwriting what lies there, so the two
    // are hashed without a separator. The two extra units leave each conversion room for a
    // terminator.
    char16_t* identityStart = units.Ptr() + passwordUnits;
    const size_t identityUnits = StrFromUtf8(identityStart, identityBytes + 1, identity);
    for (size_t i = 0; i < identityUnits; ++i) {
        if (identityStart[i] >= u'A' && identityStart[i] <= u'Z')
            identityStart[i] = static_cast<char16_t>(identityStart[i] - u'A' + u'a');
    }

    Crypt::CCryptDigestSha1 digest;
    const size_t total = passwordUnits + identityUnits;
    for (size_t i = 0; i < total; ++i) {
        // Each unit is split low byte first, whatever the byte order of the machine: U+00E9 is
        // hashed as E9 00.
        const uint8_t le[2] = {static_cast<uint8_t>(units.Ptr()[i]), static_cast<uint8_t>(units.Ptr()[i] >> 8)};
        digest.Update(le, 2);
    }
    CoreMemWipe(units.Ptr(), units.Count() * sizeof(char16_t));
    uint8_t hash[SRP2_KV1_HASH_BYTES];
    std::memcpy(hash, digest.Final(), sizeof hash);
    // The length is passed explicitly because the hash is binary and may contain a zero byte.
    client->SetCredentials(identity, hash, sizeof hash);
    CoreMemWipe(hash, sizeof hash);
}

// Writes the shortest big-endian form: the little-endian bytes 34 12 00 00 become 12 34, and zero
// becomes an empty array.
void Srp2NumberToBytes(TFArray<uint8_t>* out, const BigUnsigned& number)
{
    uint32_t bytes;
    const uint8_t* le = number.ToBytes(&bytes);
    while (bytes != 0 && le[bytes - 1] == 0)
        --bytes;
    out->SetCount(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        out->Ptr()[i] = le[bytes - 1 - i];
}

// Reads big-endian bytes: 00 12 34 skips one byte and passes on 34 12. No bytes, or only zeros,
// give the number zero, and data may be null when bytes is 0.
void Srp2NumberFromBytes(BigUnsigned* number, uint32_t bytes, const void* data)
{
    const auto* be = static_cast<const uint8_t*>(data);
    // Leading zeros dropped, the rest reversed into little-endian order.
    uint32_t skip = 0;
    while (skip < bytes && be[skip] == 0)
        ++skip;
    const uint32_t count = bytes - skip;
    TFArray<uint8_t> le;
    le.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        le.Ptr()[i] = be[bytes - 1 - i];
    number->FromBytes(count, le.Ptr());
    // The temporary copy may hold the secret a or a hash, so it is wiped before its memory is
    // released.
    if (count != 0)
        CoreMemWipe(le.Ptr(), count);
}
