// AES and its modes: the known answers of FIPS-197 appendix C and of NIST SP
// 800-38A (CBC and CFB128), chaining across calls, any division of the
// cipher-feedback stream, the key lengths, random data checked against
// python3-cryptography and `openssl enc`, and the assertions of misuse.
#include "Services/Crypt/Crypt.h"

#include "Core/Tests/CoreTestSupport.h"
#include "Services/Crypt/Tests/CryptTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport/KvTest.h"

#include <filesystem>
#include <functional>
#include <sstream>

namespace {

using namespace crypttest;

using CptAesPaths = CryptPaths;

// Holds AES and its CBC and cipher-feedback modes, all used through ICrypt, to published answers,
// to Python and openssl, and to a second cipher written out by hand. AesMode gives a mode object
// ready with key and vector, and Apply runs one call and returns the output as hex, so results are
// compared as strings. A mode object carries its chaining state from call to call; the tests
// therefore take a new object, or set the vector again, wherever a stream has to begin afresh. The
// CptAesPaths tests run once for each value of the parameter given at the end.
const Bytes kSp800Key128 = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kSp800Key256 = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kSp800Vector = FromHex("000102030405060708090a0b0c0d0e0f");
// Four whole blocks, so one text serves CBC, which takes no partial block, and cipher feedback,
// and both have to chain beyond the first block.
const Bytes kSp800Plain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

TEST_P(CptAesPaths, Fips197AppendixCBothDirections)
{
    struct Case {
        const char* key;
        const char* cipher;
    };
    // One case for each permitted key length, all over the same plaintext block.
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = FromHex(c.key);
        CryptPtr aes(CryptKeyCreateAes(static_cast<uint32_t>(key.size()), key.data()));
        EXPECT_EQ(aes->GetBlockBytes(), 16u);
        EXPECT_EQ(aes->GetInitVectorBytes(), 0u);
        EXPECT_EQ(Apply(aes.get(), true, plain), c.cipher);
        // Deciphering has round keys of its own, so a correct Encrypt proves nothing about it.
        EXPECT_EQ(Apply(aes.get(), false, FromHex(c.cipher)), ToHex(plain));
        // Whole blocks are independent (code book): two equal blocks give two equal blocks.
        Bytes twice = plain;
        // With chaining, the second half would differ from the first.
        twice.insert(twice.end(), plain.begin(), plain.end());
        EXPECT_EQ(Apply(aes.get(), true, twice), std::string(c.cipher) + c.cipher);
    }
}

TEST_P(CptAesPaths, Sp800_38aKnownAnswers)
{
    struct Case {
        bool cbc;
        // Points at the constants above, which outlive the test.
        const Bytes* key;
        const char* cipher;
    };
    const Case cases[] = {
        {true, &kSp800Key128,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {true, &kSp800Key256,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {false, &kSp800Key128,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {false, &kSp800Key256,
         "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
         "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        CryptPtr encipher = AesMode(c.cbc, *c.key, kSp800Vector);
        EXPECT_EQ(encipher->GetInitVectorBytes(), 16u);
        // Cipher feedback accepts any byte count and so reports a unit of 1, although its vector
        // is still a full 16-byte block.
        EXPECT_EQ(encipher->GetBlockBytes(), c.cbc ? 16u : 1u);
        EXPECT_EQ(Apply(encipher.get(), true, kSp800Plain), c.cipher);
        // A second object is needed: after the call above, the first one chains from the last
        // ciphertext block and no longer from the vector.
        CryptPtr decipher = AesMode(c.cbc, *c.key, kSp800Vector);
        EXPECT_EQ(Apply(decipher.get(), false, FromHex(c.cipher)), ToHex(kSp800Plain));
    }
}

TEST_P(CptAesPaths, CbcContinuesTheChainAcrossCalls)
{
    const Bytes first(kSp800Plain.begin(), kSp800Plain.begin() + 16);
    const Bytes second(kSp800Plain.begin() + 16, kSp800Plain.begin() + 32);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());

    CryptPtr once = AesMode(true, kSp800Key128, kSp800Vector);
    const std::string whole = Apply(once.get(), true, both);
    CryptPtr split = AesMode(true, kSp800Key128, kSp800Vector);
    // Kept in a statement of its own. The operands of + may be evaluated in either order, so two
    // Apply calls in one expression could run the second block first and break the chain.
    const std::string part1 = Apply(split.get(), true, first);
    EXPECT_EQ(part1 + Apply(split.get(), true, second), whole);

    const Bytes cipher = FromHex(whole);
    CryptPtr decipher = AesMode(true, kSp800Key128, kSp800Vector);
    const Bytes c1(cipher.begin(), cipher.begin() + 16);
    const Bytes c2(cipher.begin() + 16, cipher.end());
    // The second deciphering call needs c1 as its chaining value, which the object must have kept
    // from this one.
    const std::string back1 = Apply(decipher.get(), false, c1);
    EXPECT_EQ(back1 + Apply(decipher.get(), false, c2), ToHex(both));
}

TEST_P(CptAesPaths, CipherFeedbackIsTheSameHoweverTheBytesAreSplit)
{
    // Twenty-five bytes are one block and nine bytes more. Split as 5 and 20, the second call must
    // first use the 11 keystream bytes left over, then 9 from the next block.
    const Bytes plain = Random(25, 7);
    CryptPtr once = AesMode(false, kSp800Key256, kSp800Vector);
    const std::string whole = Apply(once.get(), true, plain);

    CryptPtr split = AesMode(false, kSp800Key256, kSp800Vector);
    const Bytes head(plain.begin(), plain.begin() + 5);
    const Bytes tail(plain.begin() + 5, plain.end());
    // Taken separately for the same reason as in the CBC test: the head must go through before the
    // tail.
    const std::string headCipher = Apply(split.get(), true, head);
    EXPECT_EQ(headCipher + Apply(split.get(), true, tail), whole);

    CryptPtr decipher = AesMode(false, kSp800Key256, kSp800Vector);
    EXPECT_EQ(Apply(decipher.get(), false, FromHex(whole)), ToHex(plain));

    // Random divisions of a longer stream, both directions, against one call.
    const Bytes data = Random(1000, 8);
    CryptPtr reference = AesMode(false, kSp800Key128, kSp800Vector);
    const std::string expected = Apply(reference.get(), true, data);
    // Made once, outside the loop, so the rounds go on through one sequence and cut the data
    // differently.
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) {
        // New objects in each round bring both streams back to the vector.
        CryptPtr enc = AesMode(false, kSp800Key128, kSp800Vector);
        CryptPtr dec = AesMode(false, kSp800Key128, kSp800Vector);
        std::string cipher;
        std::string back;
        for (size_t at = 0; at < data.size();) {
            // A piece has 0 to 39 bytes, capped by what is left. A draw of 0 makes an empty call,
            // which must not disturb the stream; at stays put and the loop draws again.
            const size_t n = std::min<size_t>(data.size() - at, rng() % 40);
            const Bytes piece(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
            const std::string c = Apply(enc.get(), true, piece);
            cipher += c;
            // Deciphers each piece as soon as it is made, so both registers pass through the same
            // splits.
            back += Apply(dec.get(), false, FromHex(c));
            at += n;
        }
        EXPECT_EQ(cipher, expected);
        EXPECT_EQ(back, ToHex(data));
    }
}

TEST_P(CptAesPaths, ModesMatchPythonCryptographyAndOpenssl)
{
    // Random keys of each size, vectors and messages; python3-cryptography
    // enciphers CBC and CFB, `openssl enc` enciphers CFB again.
    std::ostringstream input;
    std::vector<std::string> expected;
    const uint32_t keySizes[] = {16, 24, 32};
    for (uint32_t i = 0; i < 6; ++i) {
        // The index modulo 3 uses each key length twice over the six cases.
        const Bytes key = Random(keySizes[i % 3], 100 + i);
        const Bytes vector = Random(16, 200 + i);
        // The lengths are 1, 8, 15, 22, 29 and 36 blocks, so CBC gets whole blocks and also longer
        // runs.
        const Bytes plain = Random(16 * (1 + i * 7), 300 + i);
        CryptPtr cbc = AesMode(true, key, vector);
        CryptPtr cfb = AesMode(false, key, vector);
        // Even the shortest message keeps 13 bytes. An empty one would leave the script three
        // fields to unpack instead of four.
        const Bytes odd(plain.begin(), plain.end() - 3);   // CFB takes any length
        input << ToHex(key) << ' ' << ToHex(vector) << ' ' << ToHex(plain) << ' ' << ToHex(odd) << '\n';
        std::string line = Apply(cbc.get(), true, plain) + ' ';
        line += Apply(cfb.get(), true, odd) + ' ';
        // Adds no text, so the line ends with the space after the CFB result, ready for the
        // script's third field.
        line += Apply(cfb.get(), true, Bytes());   // an empty call gives nothing
        expected.push_back(line);
    }
    // Each input line gives one output line: CBC, CFB, and whether openssl agrees. The key length
    // picks the tool's cipher name, so 16 bytes give aes-128-cfb, and check=True turns a failed
    // openssl run into an error instead of a wrong comparison.
    const std::string script = R"(
import sys, subprocess, warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
for line in sys.stdin.read().split('\n'):
    if not line: continue
    key, iv, plain, odd = (bytes.fromhex(x) for x in line.split())
    e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    cbc = e.update(plain) + e.finalize()
    e = Cipher(algorithms.AES(key), modes.CFB(iv)).encryptor()
    cfb = e.update(odd) + e.finalize()
    name = 'aes-%d-cfb' % (len(key) * 8)
    tool = subprocess.run(['openssl', 'enc', '-' + name, '-K', key.hex(), '-iv', iv.hex()],
                          input=odd, capture_output=True, check=True).stdout
    print(cbc.hex(), cfb.hex(), 'same' if tool == cfb else 'openssl-differs')
)";
    std::istringstream output(KvRunPython(script, input.str()));
    std::string line;
    for (const std::string& ours : expected) {
        // Ends the test if the script printed fewer lines than there are cases.
        ASSERT_TRUE(std::getline(output, line));
        // "same" completes the expected line, so a single comparison covers both modes and the
        // openssl check.
        EXPECT_EQ(line, ours + "same");
    }
}

// A toy 8-byte block cipher (each byte plus its index plus the key byte), to
// drive the modes over a key object other than AES.
class CToyKey final : public ICrypt {
public:
    // The same mapping with the sign reversed, which takes away what Encrypt added.
    void Decrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override
    {
        Map(output, bytes, source, -1);
    }
    void Encrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override
    {
        Map(output, bytes, source, 1);
    }
    // Half the AES block, so a mode that took 16 bytes for granted would fail here.
    uint32_t GetBlockBytes() const override { return 8; }
    uint32_t GetInitVectorBytes() const override { return 0; }
    // Uses the first key byte and ignores the length, so one byte is enough.
    void SetKey(uint32_t, const void* key) override { m_key = *static_cast<const uint8_t*>(key); }
    void SetInitVector(uint32_t, const void*) override {}
    // Static, so the test can work out expected values without a cipher object. The index counts
    // within the block: byte 0x10 at i = 9 with key 0x21 gives 0x10 + 1 + 0x21 = 0x32, and sign -1
    // leads back to 0x10.
    static uint8_t Step(uint8_t b, uint32_t i, uint8_t key, int sign)
    {
        // The sum is formed as int and cut to a byte, so it wraps modulo 256 and stays reversible:
        // 250 + 33 = 283 is stored as 27, and 27 - 33 wraps back to 250.
        return static_cast<uint8_t>(b + sign * (static_cast<int>(i % 8) + key));
    }

private:
    void Map(TFArray<uint8_t>* output, uint32_t bytes, const void* source, int sign)
    {
        const uint8_t* in = static_cast<const uint8_t*>(source);
        // The output has to have its full size before the loop stores by index.
        output->SetCount(bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            (*output)[i] = Step(in[i], i, m_key, sign);
    }
    uint8_t m_key = 0;
};

TEST(CptAes, ModesOverAnotherKeyObject)
{
    const uint8_t key = 0x21;
    // Eight bytes, because a mode takes its vector length from the block of the key object it
    // wraps.
    const Bytes vector = Random(8, 30);
    const Bytes plain = Random(24, 31);
    // The modes written out over the toy cipher.
    std::string cbc;
    std::string cfb;
    // For CBC, chain begins as the vector; each block is XORed into it and enciphered, and the
    // result is both the output and the next chaining value.
    Bytes chain = vector;
    Bytes shift = vector;
    // Cipher feedback enciphers the vector before any data, so shift enters the loop holding the
    // first keystream block.
    for (uint32_t i = 0; i < 8; ++i)
        shift[i] = CToyKey::Step(shift[i], i, key, 1);
    for (size_t at = 0; at < plain.size(); at += 8) {
        for (uint32_t i = 0; i < 8; ++i)
            chain[i] = CToyKey::Step(static_cast<uint8_t>(chain[i] ^ plain[at + i]), i, key, 1);
        cbc += ToHex(chain);
        // The XOR turns the keystream in shift into ciphertext. That has to be written out before
        // the next loop enciphers it into the keystream for the following block.
        for (uint32_t i = 0; i < 8; ++i)
            shift[i] = static_cast<uint8_t>(shift[i] ^ plain[at + i]);
        cfb += ToHex(shift);
        for (uint32_t i = 0; i < 8; ++i)
            shift[i] = CToyKey::Step(shift[i], i, key, 1);
    }
    for (bool useCbc : {true, false}) {
        SCOPED_TRACE(useCbc);
        // The mode object made from it takes ownership, so the toy is not deleted here.
        ICrypt* toy = new CToyKey;
        // The two calls return pointers to unrelated final classes; without the casts to ICrypt*
        // the conditional would have no common type.
        CryptPtr mode(useCbc ? static_cast<ICrypt*>(toy->CreateCbc()) : static_cast<ICrypt*>(toy->CreateOfb()));
        // The key must come before the vector, because the cipher-feedback mode enciphers the
        // vector as soon as it is set.
        mode->SetKey(1, &key);
        EXPECT_EQ(mode->GetInitVectorBytes(), 8u);
        mode->SetInitVector(8, vector.data());
        EXPECT_EQ(Apply(mode.get(), true, plain), useCbc ? cbc : cfb);
        // Enciphering has moved the chaining state on; setting the vector again brings the object
        // back to the start so that it can decipher its own output.
        mode->SetInitVector(8, vector.data());
        EXPECT_EQ(Apply(mode.get(), false, FromHex(useCbc ? cbc : cfb)), ToHex(plain));
    }
}

TEST_P(CptAesPaths, KeyLengths)
{
    const Bytes key24 = Random(24, 1);
    CryptPtr aes(CryptKeyCreateAes(24, key24.data()));
    const Bytes block = Random(16, 2);
    // A 24-byte key has no case among the SP 800-38A answers above, so a round trip covers it here
    // as well.
    EXPECT_EQ(Apply(aes.get(), false, FromHex(Apply(aes.get(), true, block))), ToHex(block));

    // SetKey again replaces the schedule: the object then equals a fresh one.
    const Bytes key16 = Random(16, 3);
    // Goes from a 192-bit key to a 128-bit one, that is from 12 rounds to 10, so round keys or a
    // round count left over from the longer schedule would show in the output.
    aes->SetKey(16, key16.data());
    CryptPtr fresh(CryptKeyCreateAes(16, key16.data()));
    EXPECT_EQ(Apply(aes.get(), true, block), Apply(fresh.get(), true, block));
}

TEST(CptAesDeathTest, MisuseIsFatal)
{
    struct Case {
        // The text expected in the report: a message, or the asserted condition as it is spelled
        // in the source.
        const char* text;
        std::function<void()> misuse;
    };
    // Static, because the lambdas capture nothing and may still name objects of static duration.
    static const Bytes key = Random(32, 4);
    static const Bytes data = Random(32, 5);
    const Case cases[] = {
        {"AES key must be 128, 192, or 256 bits", [] { CryptKeyCreateAes(20, key.data()); }},
        {"CKeyAes does not have an initialization vector",
         [] { CryptKeyCreateAes(16, key.data())->SetInitVector(16, data.data()); }},
        {"!(sourceBytes % BLOCK_SIZE)",
         [] {
             TFArray<uint8_t> out;
             // One byte short of a block, with a valid key, so the length is the one rule broken.
             CryptKeyCreateAes(16, key.data())->Encrypt(&out, 15, data.data());
         }},
        {"m_initVector.Count()",
         [] {
             TFArray<uint8_t> out;
             // A whole block, so that the missing vector is what stops the call.
             CryptKeyCreateAes(16, key.data())->CreateCbc()->Encrypt(&out, 16, data.data());
         }},
        {"!(sourceBytes % m_crypt->GetBlockBytes())",
         [] {
             TFArray<uint8_t> out;
             // The vector is set here and 17 bytes break the block rule. The condition names
             // m_crypt, so it is the mode that must object, before its key object does.
             AesMode(true, Bytes(key.begin(), key.begin() + 16), Random(16, 6))->Decrypt(&out, 17, data.data());
         }},
        {"initVectorBytes == GetInitVectorBytes()",
         [] { CryptKeyCreateAes(16, key.data())->CreateCbc()->SetInitVector(8, data.data()); }},
        {"initVectorBytes == GetInitVectorBytes()",
         [] { CryptKeyCreateAes(16, key.data())->CreateOfb()->SetInitVector(15, data.data()); }},
        {"m_shift.Count()",
         [] {
             TFArray<uint8_t> out;
             // Three bytes are a legal count for cipher feedback, which leaves the missing vector
             // as the cause.
             CryptKeyCreateAes(16, key.data())->CreateOfb()->Encrypt(&out, 3, data.data());
         }},
    };
    coretest::ScopedReportFolder reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Exit code 1 says only that the child ended fatally; the report read next tells which
        // assertion did it.
        EXPECT_EXIT(c.misuse(), ::testing::ExitedWithCode(1), "");
        const std::string report = reports.Report();
        EXPECT_NE(report.find(std::string("Fatal error (0): ") + c.text + "\r\n"), std::string::npos) << report;
        // Two cases expect the same text. A report left behind by the first could satisfy the
        // second even if its own assertion never fired.
        std::filesystem::remove(reports.ReportPath());
    }
}

// Bool() supplies false and true, so each TEST_P above runs twice, with CryptPathName naming the
// runs. The toy-cipher test and the death test take no parameter and run once.
INSTANTIATE_TEST_SUITE_P(Paths, CptAesPaths, ::testing::Bool(), CryptPathName);

} // namespace
