// Crypt: SHA-1 against the published vectors and python3's hashlib (in the
// hash call's word order), RC4 keys against RFC 6229 and python3's
// cryptography package, the key derivation against a model that reads the
// protocol header, handles, and the assertions.

#include "Base/rtl/CptApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/CptRc4.h"
#include "Base/rtl/CptSha.h"
#include "Services/CryptAccel/CptAccel.h"
#include "TestSupport/KvTest.h"

namespace {

// The file pattern is an argument here because the misuse checks below are expected from several
// source files; both patterns are regular expressions, so dots and bars in them are escaped.
#define EXPECT_ASSERTS(file, check, ...) KV_EXPECT_ASSERTS(file, check, __VA_ARGS__)

using Bytes = std::vector<uint8_t>;

// Writes two lowercase digits per byte with no separators, the form Python's hex() prints, so
// results compare as plain strings. Zero bytes give an empty string.
std::string ToHex(const uint8_t* p, size_t n) {
    std::string out;
    // Two digits and the terminating null that snprintf writes.
    char text[3];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(text, sizeof(text), "%02x", p[k]);
        out += text;
    }
    return out;
}
std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// Returns the digest bytes exactly as CptHash stores them. A digest in the standard order has to
// pass through ReverseWords before it is compared with this.
std::string HashHex(const void* bytes, uint32_t length) {
    uint8_t out[CPT_HASH_BYTES];
    CptHash(CPT_ALG_HASH, out, length, bytes);
    return ToHex(out, sizeof(out));
}

// The hash call's order from a standard digest: each 4-byte group reversed.
std::string ReverseWords(const std::string& standardHex) {
    // Eight hex digits make one word and two make a byte, so each word is read from its last pair
    // to its first: "84983e44" becomes "443e9884". The length must be a multiple of 8, as the 40
    // digits of a SHA-1 digest are; with a partial last group substr would start past the end and
    // throw.
    std::string out;
    for (size_t w = 0; w < standardHex.size(); w += 8)
        for (size_t b = 8; b > 0; b -= 2)
            out += standardHex.substr(w + b - 2, 2);
    return out;
}

// Takes the generator by reference, one draw per byte, so each call moves the caller's sequence
// on. Adding or reordering calls in a test changes all the data drawn after them.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (uint8_t& b : out)
        b = uint8_t(rng());
    return out;
}

// Runs check once on the portable rounds and once on the processor's SHA
// instructions (where it has them).
template <typename F>
void OnBothShaPaths(F check) {
    // Passing false only lifts the restriction. On a processor without the instructions both
    // passes take the portable rounds, and the trace label shows which path a failure came from.
    for (const bool portable : {true, false}) {
        Crypt::CryptForcePortable(portable);
        SCOPED_TRACE(Crypt::CryptUseShaInstructions() ? "SHA instructions" : "portable rounds");
        check();
    }
    // A failed ASSERT inside check returns from check alone, so this line is still reached and
    // later tests start unrestricted.
    Crypt::CryptForcePortable(false);
}

// The published FIPS 180 / RFC 3174 vectors, in the hash call's order.
TEST(CptHash, PublishedVectors) {
    OnBothShaPaths([] {
        // Written out already in the call's order, so this case pins the order without relying on
        // ReverseWords: the standard a9993e36 appears as 363e99a9.
        EXPECT_EQ(HashHex("abc", 3), "363e99a96a81064771253eba6cc250789dd8d09c");
        // 56 bytes: with the 0x80 marker and the 8-byte length they no longer fit one 64-byte
        // block, so the padding spills into a second.
        const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
        EXPECT_EQ(HashHex(m448.data(), uint32_t(m448.size())), ReverseWords("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
        // 1000000 is exactly 15625 blocks of 64, so the padding fills a block of its own.
        const std::string million(1000000, 'a');
        EXPECT_EQ(HashHex(million.data(), uint32_t(million.size())),
                  ReverseWords("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
        // Null is accepted only because the length is zero; CptDeath below expects an assertion
        // for null with length 3.
        EXPECT_EQ(HashHex(nullptr, 0), ReverseWords("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    });
}

// Every length around the block and padding boundaries, plus the long
// vectors, against python3's hashlib.
TEST(CptHash, MatchesHashlib) {
    std::mt19937 rng(1133);
    std::vector<Bytes> messages;
    // 55 bytes is the longest message whose padding fits the same block (55 + 1 + 8 = 64). Running
    // to 200 crosses that limit and the block edge three times each, at 55, 119 and 183 and at 64,
    // 128 and 192.
    for (size_t n = 0; n <= 200; ++n)
        messages.push_back(RandomBytes(rng, n));
    messages.push_back(Bytes(1000000, 'a'));
    // 1024 whole blocks and one byte over.
    messages.push_back(RandomBytes(rng, 65537));
    // One line per message. The empty message becomes a blank line, which the script still reads
    // and hashes, so the output keeps one digest per message in the same order.
    std::string input;
    for (const Bytes& m : messages)
        input += ToHex(m) + "\n";
    // The slice with step -1 reverses each 4-byte group, giving the hash call's order directly;
    // the results need no ReverseWords.
    const std::string out = KvRunPython(R"PY(
import hashlib, sys
for line in sys.stdin:
    d = hashlib.sha1(bytes.fromhex(line.strip())).digest()
    print(b''.join(d[k:k + 4][::-1] for k in range(0, 20, 4)).hex())
)PY",
                                        input);
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::vector<std::string> expected;
    std::istringstream lines(out);
    for (std::string line; lines >> line;)
        expected.push_back(line);
    // Must stop the test on a mismatch, since the loop below indexes expected by message number.
    ASSERT_EQ(expected.size(), messages.size());
    OnBothShaPaths([&] {
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(HashHex(messages[i].data(), uint32_t(messages[i].size())), expected[i])
                << "length " << messages[i].size();
    });
}

// The digest of the whole buffer is the reference, so this test shows only that splitting changes
// nothing; the tests above check the digest itself.
TEST(CptHash, PiecesGiveTheSameDigest) {
    std::mt19937 rng(7);
    const Bytes m = RandomBytes(rng, 200);
    const std::string whole = HashHex(m.data(), uint32_t(m.size()));
    // Two pieces split at every position.
    for (uint32_t cut = 0; cut <= m.size(); ++cut) {
        // At cut 0 the first piece is empty and at cut 200 the second is, both with non-null
        // pointers.
        const void* pointers[] = {m.data(), m.data() + cut};
        const uint32_t lengths[] = {cut, uint32_t(m.size()) - cut};
        uint8_t out[CPT_HASH_BYTES];
        CptHashList(CPT_ALG_HASH, out, 2, pointers, lengths);
        EXPECT_EQ(ToHex(out, sizeof(out)), whole) << "cut " << cut;
    }
    // Many pieces of random sizes, empty null pieces among them.
    for (int round = 0; round < 50; ++round) {
        std::vector<const void*> pointers;
        std::vector<uint32_t> lengths;
        for (uint32_t at = 0; at < m.size();) {
            // About one round in four adds an empty null piece without moving the position, so the
            // real pieces still cover the message exactly once.
            if (rng() % 4 == 0) {
                pointers.push_back(nullptr);
                lengths.push_back(0);
            }
            // Sizes run from 0 to 69, so a piece may be empty or longer than a 64-byte block. A
            // zero draw just leads to another round, and the minimum keeps the last piece inside
            // the message.
            const uint32_t n = std::min<uint32_t>(uint32_t(m.size()) - at, rng() % 70);
            pointers.push_back(m.data() + at);
            lengths.push_back(n);
            at += n;
        }
        uint8_t out[CPT_HASH_BYTES];
        CptHashList(CPT_ALG_HASH, out, uint32_t(pointers.size()), pointers.data(), lengths.data());
        EXPECT_EQ(ToHex(out, sizeof(out)), whole);
    }
}

// Keystream of a fresh key: the crypt of zeros.
Bytes Keystream(const Bytes& key, uint32_t length) {
    // RC4 XORs its stream onto the input, so zeros come out as the stream itself. A new key per
    // call makes the result start at stream offset 0.
    const HCryptKey handle = CptKeyCreate(CPT_ALG_KEY, uint32_t(key.size()), key.data());
    TArray<uint8_t> out;
    const Bytes zeros(length);
    CptKeyCrypt(handle, &out, length, zeros.data());
    HandleClose(handle);
    return Bytes(out.begin(), out.end());
}

// RFC 6229: keystream bytes at the listed offsets for two of its keys.
TEST(CptKey, Rfc6229Keystream) {
    struct Vector {
        uint32_t offset;
        const char* hex;
    };
    const Bytes key40 = {0x01, 0x02, 0x03, 0x04, 0x05};
    const Vector vectors40[] = {
        {0, "b2396305f03dc027ccc3524a0a1118a8"},    {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},  {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {496, "42b7d0cdd918a8a33dd51781c81f4041"},  {512, "6459844432a7da923cfb3eb4980661f6"},
        {4096, "ff25b58995996707e51fbdf08b34d875"},
    };
    // 4112 is 4096 + 16, just enough for the last listed offset.
    const Bytes stream40 = Keystream(key40, 4112);
    for (const Vector& v : vectors40)
        EXPECT_EQ(ToHex(stream40.data() + v.offset, 16), v.hex) << "offset " << v.offset;

    // The 32 key bytes count up from 0x01 to 0x20.
    Bytes key256;
    for (uint8_t k = 1; k <= 32; ++k)
        key256.push_back(k);
    EXPECT_EQ(ToHex(Keystream(key256, 16)), "eaa6bd25880bf93d3f5d1e4ca2611d91");
}

TEST(CptKey, RandomKeysMatchCryptography) {
    std::mt19937 rng(6229);
    std::vector<std::pair<Bytes, Bytes>> cases;   // key, plain text
    // The lengths mix sizes the Python package accepts with ones it does not. At 256 the key
    // schedule uses each key byte once; at 300 the last 44 are not reached. The "1 +" keeps the
    // text non-empty, because the script splits each line into exactly two fields. The two
    // arguments may draw from rng in either order, which is harmless as the expected output is
    // computed from the stored pairs.
    for (uint32_t n : {1u, 2u, 5u, 7u, 8u, 10u, 16u, 20u, 24u, 31u, 32u, 64u, 255u, 256u, 300u})
        cases.emplace_back(RandomBytes(rng, n), RandomBytes(rng, 1 + rng() % 1500));
    std::string input;
    for (const auto& c : cases)
        input += ToHex(c.first) + " " + ToHex(c.second) + "\n";
    // Prints one line of cipher text per case in input order; the loop below reads them back in
    // step with cases.
    const std::string out = KvRunPython(R"PY(
import sys, warnings
warnings.simplefilter('ignore')
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import ARC4
from cryptography.hazmat.primitives.ciphers import Cipher
def plain_rc4(key, text):
    s, j = list(range(256)), 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    out, i, j = bytearray(), 0, 0
    for b in text:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 255])
    return bytes(out)
for line in sys.stdin:
    key, text = (bytes.fromhex(x) for x in line.split())
    # The package takes only its listed key sizes; others get a plain loop.
    if len(key) * 8 in ARC4.key_sizes:
        print(Cipher(ARC4(key), mode=None).encryptor().update(text).hex())
    else:
        print(plain_rc4(key, text).hex())
)PY",
                                        input);
    ASSERT_FALSE(out.empty()) << "python3 with the cryptography package did not run";
    std::istringstream lines(out);
    for (const auto& c : cases) {
        std::string expected;
        ASSERT_TRUE(lines >> expected);
        // In pieces, so the state carries over between calls; pieces short
        // and long take the byte table and the widened one in turn.
        const HCryptKey key = CptKeyCreate(CPT_ALG_KEY, uint32_t(c.first.size()), c.first.data());
        std::string got;
        TArray<uint8_t> out;
        for (uint32_t at = 0; at < c.second.size();) {
            // Pieces of 1 to 400 bytes; at least one byte per round guarantees that the loop ends.
            const uint32_t n = std::min<uint32_t>(uint32_t(c.second.size()) - at, 1 + rng() % 400);
            CptKeyCrypt(key, &out, n, c.second.data() + at);
            // Each call replaces the array's contents instead of appending, which is why the
            // pieces are gathered in got.
            EXPECT_EQ(out.Count(), n);
            got += ToHex(out.Data(), n);
            at += n;
        }
        HandleClose(key);
        EXPECT_EQ(got, expected) << "key length " << c.first.size();
    }
}

TEST(CptKey, SameMaterialSameStreamAndRoundTrip) {
    std::mt19937 rng(3);
    const Bytes material = RandomBytes(rng, 20);
    const Bytes text = RandomBytes(rng, 1000);
    // Two handles from the same bytes must each keep their own stream position: crypting with a
    // first must not shift what b produces.
    const HCryptKey a = CptKeyCreate(CPT_ALG_KEY, 20, material.data());
    const HCryptKey b = CptKeyCreate(CPT_ALG_KEY, 20, material.data());
    TArray<uint8_t> ca, cb, back;
    CptKeyCrypt(a, &ca, uint32_t(text.size()), text.data());
    CptKeyCrypt(b, &cb, uint32_t(text.size()), text.data());
    EXPECT_EQ(Bytes(ca.begin(), ca.end()), Bytes(cb.begin(), cb.end()));
    EXPECT_NE(Bytes(ca.begin(), ca.end()), text);
    HandleClose(a);
    HandleClose(b);

    // Decrypting is the same XOR, but it needs the stream from its start, so a new key is made;
    // one that had already crypted would be 1000 bytes further on.
    const HCryptKey c = CptKeyCreate(CPT_ALG_KEY, 20, material.data());
    CptKeyCrypt(c, &back, ca.Count(), ca.Data());
    EXPECT_EQ(Bytes(back.begin(), back.end()), text);
    HandleClose(c);

    // In place: the input is the out array's own storage.
    const HCryptKey d = CptKeyCreate(CPT_ALG_KEY, 20, material.data());
    // ca still holds the cipher text from key a, so a fresh stream turns it back into the plain
    // text.
    CptKeyCrypt(d, &ca, ca.Count(), ca.Data());
    EXPECT_EQ(Bytes(ca.begin(), ca.end()), text);
    // A zero length empties the array.
    CptKeyCrypt(d, &ca, 0, nullptr);
    EXPECT_EQ(ca.Count(), 0u);
    HandleClose(d);
    // Expects no live handle at all, not just that a to d are closed, so a handle left open by an
    // earlier test in the same process could also fail here.
    EXPECT_EQ(HandleLiveCount(), 0u);
}

TEST(CptKey, HandleCarriesTypeName) {
    const uint8_t k[] = {9};
    const HCryptKey key = CptKeyCreate(CPT_ALG_KEY, 1, k);
    // Wrapped in a string so that the characters are compared, not the pointers.
    EXPECT_EQ(std::u16string(HandleGetTypeName(key)), u"HCryptKey");
    // The two handles are closed separately, and each close gives up only its own hold on the key.
    const HCryptKey copy = HandleDuplicate(key);
    HandleClose(key);
    // The duplicate keeps the object alive and crypts on.
    TArray<uint8_t> out;
    const uint8_t zero = 0;
    CptKeyCrypt(copy, &out, 1, &zero);
    EXPECT_EQ(out.Count(), 1u);
    HandleClose(copy);
}

// The derivation's repetition and folding, which do not depend on the
// mixing constants.
TEST(CptKeyDerive, RepeatsAndFolds) {
    // Uses EXPECT for the count because a fatal ASSERT cannot be used in a function that returns a
    // value.
    auto derive = [](const Bytes& in) {
        TArray<uint8_t> out;
        CptKeyDerive(CPT_ALG_KEY, uint32_t(in.size()), in.data(), &out);
        EXPECT_EQ(out.Count(), CPT_KEY_MATERIAL_BYTES);
        return Bytes(out.begin(), out.end());
    };
    std::mt19937 rng(20);
    // Eight bytes fill the 20 as 8 + 8 + 4, so the last repeat is cut short; the hand-built input
    // must derive the same material.
    const Bytes eight = RandomBytes(rng, 8);
    Bytes repeated;
    for (uint32_t k = 0; k < 20; ++k)
        repeated.push_back(eight[k % 8]);
    EXPECT_EQ(derive(eight), derive(repeated));

    // Bytes past the twentieth are XORed back from the start: byte 20 onto byte 0, up to byte 24
    // onto byte 4.
    const Bytes longer = RandomBytes(rng, 25);
    Bytes folded(longer.begin(), longer.begin() + 20);
    for (uint32_t k = 20; k < 25; ++k)
        folded[k - 20] ^= longer[k];
    EXPECT_EQ(derive(longer), derive(folded));
    // A 20-byte input is neither repeated nor folded, so any difference from the input comes from
    // mixing.
    EXPECT_NE(derive(folded), folded);   // the mixing step runs
}

// The whole derivation against a model that takes the mixing constants and
// steps from the protocol header, as the servers do.
TEST(CptKeyDerive, MatchesModelFromHeader) {
    std::mt19937 rng(1);
    std::vector<Bytes> inputs;
    // Below, at and above 20 bytes. 40 folds exactly one full pass; 101 folds 81 bytes, four full
    // passes and one more byte onto byte 0.
    for (uint32_t n : {1u, 3u, 8u, 19u, 20u, 21u, 25u, 40u, 64u, 101u})
        inputs.push_back(RandomBytes(rng, n));
    std::string input;
    for (const Bytes& in : inputs)
        input += ToHex(in) + "\n";
    // The header path is pasted in as a Python string ahead of the script. The pattern takes only
    // defines whose line ends after a plain decimal or hex number, so a trailing comment on a
    // mixing constant would hide it and the lookup would fail. The word roles rotate with the
    // step: step 0 adds into word 4 and rotates word 1, step 1 adds into word 0 and rotates word
    // 2. Even steps use the bit choice, odd ones the XOR.
    const std::string script = std::string("HEADER = '") + KV_SOURCE_DIR + "/Base/rtl/ProtoParams.h'\n" + R"PY(
import re, struct, sys
c = {}
for line in open(HEADER):
    m = re.match(r'#define (\w+) (0x[0-9A-Fa-f]+|\d+)u?\s*$', line)
    if m:
        c[m.group(1)] = int(m.group(2), 0)
M = 0xFFFFFFFF
rol = lambda x, n: ((x << n) | (x >> (32 - n))) & M
for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    k = bytearray(data[i % len(data)] for i in range(20))
    for i in range(20, len(data)):
        k[i % 20] ^= data[i]
    w = list(struct.unpack('<5I', bytes(k)))
    for s in range(c['PROTO_KEY_MIX_STEPS']):
        t = s % 5
        a, b, cc, d = w[t], w[(t + 1) % 5], w[(t + 2) % 5], w[(t + 3) % 5]
        f = ((b & cc) | (~b & d)) & M if s % 2 == 0 else b ^ cc ^ d
        w[(t + 4) % 5] = (w[(t + 4) % 5] + rol(a, 5) + f + c['PROTO_KEY_MIX_K%d' % s]) & M
        w[(t + 1) % 5] = rol(b, 30)
    print(struct.pack('<5I', *w).hex())
)PY";
    const std::string out = KvRunPython(script, input);
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    for (const Bytes& in : inputs) {
        std::string expected;
        ASSERT_TRUE(lines >> expected);
        TArray<uint8_t> material;
        CptKeyDerive(CPT_ALG_KEY, uint32_t(in.size()), in.data(), &material);
        EXPECT_EQ(ToHex(material.Data(), material.Count()), expected) << "length " << in.size();
    }
}

// An empty counted object to put behind handles that are not keys.
struct OtherObject : CRefCounted {};

TEST(CptDeath, MisuseAsserts) {
    const uint8_t k[] = {1, 2, 3};
    // The other arguments are valid, so only the algorithm can trip the check.
    EXPECT_ASSERTS("CptApi\\.cpp", "algorithm == CPT_ALG_HASH", {
        uint8_t out[20];
        CptHash(CPT_ALG_KEY, out, 3, k);
    });
    // Here the algorithm is right, and the null pointer is caught in the hash code, hence the
    // other file name.
    EXPECT_ASSERTS("CptSha\\.cpp", "bytes \\|\\| !length", {
        uint8_t out[20];
        CptHash(CPT_ALG_HASH, out, 3, nullptr);
    });
    // The hash's own identifier is refused for a key, just as the unknown 7 is on the next line.
    EXPECT_ASSERTS("CptApi\\.cpp", "algorithm == CPT_ALG_KEY", CptKeyCreate(CPT_ALG_HASH, 3, k));
    EXPECT_ASSERTS("CptApi\\.cpp", "algorithm == CPT_ALG_KEY", CptKeyCreate(7, 3, k));
    // The pointer is valid, so the zero length alone is at fault.
    EXPECT_ASSERTS("CptApi\\.cpp", "length >= 1", CptKeyCreate(CPT_ALG_KEY, 0, k));
    EXPECT_ASSERTS("CptApi\\.cpp", "keyBytes", CptKeyCreate(CPT_ALG_KEY, 3, nullptr));
    EXPECT_ASSERTS("CptApi\\.cpp", "length >= 1", {
        TArray<uint8_t> out;
        CptKeyDerive(CPT_ALG_KEY, 0, k, &out);
    });
    EXPECT_ASSERTS("CptApi\\.cpp", "algorithm == CPT_ALG_KEY", {
        TArray<uint8_t> out;
        CptKeyDerive(2, 3, k, &out);
    });
    // A handle of another kind: with a key it fails the key check, without
    // one the type-name check.
    EXPECT_ASSERTS("Handle\\.cpp", ".*", {
        const HHandle other = HandleCreate(new OtherObject, u"HFile", HandleKey("file"), nullptr, nullptr);
        TArray<uint8_t> out;
        CptKeyCrypt(other, &out, 1, k);
    });
    // Without a handle key the object gets as far as the type-name comparison, where "HProfile"
    // does not match "HCryptKey".
    EXPECT_ASSERTS("CptApi\\.cpp", "StrCmpNW.*", {
        const HHandle other = HandleCreate(new OtherObject, u"HProfile", HANDLE_KEY_NONE, nullptr, nullptr);
        TArray<uint8_t> out;
        CptKeyCrypt(other, &out, 1, k);
    });
}

}  // namespace
