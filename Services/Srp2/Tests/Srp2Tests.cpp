// The RFC 5054 SRP client against the RFC's own test vectors (appendix B),
// with Python as the oracle for the salts and the earlier login method's hash.
#include "Services/Srp2/Srp2.h"

#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostRandom.h"
#include "Services/Crypt/BigUnsigned.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits a byte after dropping the spaces, so "BEB2 5379" gives BE B2 53 79. The loop
// needs a full pair, so a lone last digit is ignored, and std::stoul throws when a pair does not
// start with a hex digit.
Bytes FromHex(std::string hex)
{
    std::erase(hex, ' ');
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes two lower-case digits a byte, high half first: 0xA5 gives "a5". The RFC constants are in
// upper case with spaces, so they go through Lower before a comparison.
std::string ToHex(const uint8_t* data, size_t bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

std::string ToHex(const TFArray<uint8_t>& data)
{
    return ToHex(data.Ptr(), data.Count());
}

// Brings an RFC constant into the form ToHex gives. The cast to unsigned char is needed because
// std::tolower is undefined for negative values other than EOF.
std::string Lower(std::string hex)
{
    std::erase(hex, ' ');
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// RFC 5054, appendix A (1024-bit group) and appendix B.
const char kN[] = "EEAF0AB9 ADB38DD6 9C33F80A FA8FC5E8 60726187 75FF3C0B 9EA2314C 9C256576 D674DF74 96EA81D3 383B4813"
                  "D692C6E0 E0D5D8E2 50B98BE4 8E495C1D 6089DAD1 5DC7D7B4 6154D6B6 CE8EF4AD 69B15D49 82559B29 7BCF1885"
                  "C529F566 660E57EC 68EDBC3C 05726CC0 2FD4CBF4 976EAA9A FD5138FE 8376435B 9FC61D2F C0EB06E3";
// The salt is 16 bytes. Its first byte is not zero, so reading it as a number loses nothing;
// SaltIsHashedAsItsNumber covers the other case.
const char kSalt[] = "BEB25379 D1A8581E B5A72767 3A2441EE";
const char kV[] = "7E273DE8 696FFC4F 4E337D05 B4B375BE B0DDE156 9E8FA00A 9886D812 9BADA1F1 822223CA 1A605B53 0E379BA4"
                  "729FDC59 F105B478 7E5186F5 C671085A 1447B52A 48CF1970 B4FB6F84 00BBF4CE BFBB1681 52E08AB5 EA53D15C"
                  "1AFF87B2 B9DA6E04 E058AD51 CC72BFC9 033B564E 26480D78 E955A5E2 9E7AB245 DB2BE315 E2099AFB";
// The client's secret exponent, 32 bytes. The tests hand it to the client through s_nextRandom,
// which is what makes the public value and the premaster secret predictable.
const char kA[] = "60975527 035CF2AD 1989806F 0407210B C81EDC04 E2762A56 AFD529DD DA2D4393";
const char kPublicA[] = "61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B"
                        "2D1A5358 A2CF1B6E 0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03"
                        "E1327F44 BE087EF0 6530E69F 66615261 EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36"
                        "72FAC47B 0769447B";
// The server's public value. Its top byte BD is below N's EE, so it passes the check B < N.
const char kB[] = "BD0C6151 2C692C0C B6D041FA 01BB152D 4916A1E7 7AF46AE1 05393011 BAF38964 DC46A067 0DD125B9 5A981652"
                  "236F99D9 B681CBF8 7837EC99 6C6DA044 53728610 D0C6DDB5 8B318885 D7D82C7F 8DEB75CE 7BD4FBAA 37089E6F"
                  "9C6059F3 88838E7A 00030B33 1EB76840 910440B1 B27AAEAE EB4012B7 D7665238 A8E3FB00 4B117B58";
// The scrambling value is a SHA-1 result, 20 bytes. Its first byte is CE, so the number form drops
// no leading zero.
const char kU[] = "CE38B959 3487DA98 554ED47D 70A7AE5F 462EF019";
const char kPremaster[] = "B0DC82BA BCF30674 AE450C02 87745E79 90A3381F 63B387AA F271A10D 233861E3 59B48220 F7C4693C"
                          "9AE12B0A 6F67809F 0876E2D0 13800D6C 41BB59B6 D5979B5C 00A172B4 A2A5903A 0BDCAF8A 709585EB"
                          "2AFAFA8F 3499B200 210DCC1F 10EB3394 3CD67FC8 8A2F39A4 BE5BEC4E C0A3212D C346D7E4 74B29EDE"
                          "8A469FFE CA686E5A";
// RFC 5054's 1536-bit group.
const char kN1536[] = "9DEF3CAF B939277A B1F12A86 17A47BBB DBA51DF4 99AC4C80 BEEEA961 4B19CC4D 5F4F5F55 6E27CBDE"
                      "51C6A94B E4607A29 1558903B A0D0F843 80B655BB 9A22E8DC DF028A7C EC67F0D0 8134B1C8 B9798914"
                      "9B609E0B E3BAB63D 47548381 DBC5B1FC 764E3F4B 53DD9DA1 158BFD3E 2B9C8CF5 6EDF0195 39349627"
                      "DB2FD53D 24B7C486 65772E43 7D6C7F8C E442734A F7CCB7AE 837C264A E3A9BEB8 7F8A2FE9 B8B5292E"
                      "5A021FFF 5E91479E 8CE7A28C 2442C6F3 15180F93 499A234D CF76E3FE D135F9BB";

// The bytes the next draw of the test's random source mixes in.
Bytes s_nextRandom;
// Calls of FixedRandom so far. A test that checks the count sets it to 0 first, since it carries
// over from one test to the next.
int s_draws = 0;

// Follows the XOR contract of Srp2RandomSource, so the caller gets exactly s_nextRandom only if
// its buffer starts as zeros. The bytes are not used up: a second draw mixes in the same ones
// until a test sets others.
bool FixedRandom(size_t bytes, void* buffer)
{
    ++s_draws;
    // A failed expectation does not stop the function, so the loop below is bounded by both sizes.
    // For an exchange this also pins the secret's length, as the tests supply 32 bytes.
    EXPECT_EQ(bytes, s_nextRandom.size());
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < bytes && i < s_nextRandom.size(); ++i)
        out[i] ^= s_nextRandom[i];
    return true;
}

// Deleting through the interface runs the virtual destructor and the class's own operator delete,
// the counterpart of the operator new that puts clients on the library's heap.
struct ClientDeleter {
    void operator()(ISrp2Client* client) const { delete client; }
};
using ClientPtr = std::unique_ptr<ISrp2Client, ClientDeleter>;

// The count -1 makes the client take the password up to its NUL. Tests that need a password with a
// byte count, or a client without credentials, call Srp2ClientCreate themselves.
ClientPtr NewClient(const char* identity, const char* password, Srp2RandomSource random = FixedRandom)
{
    ClientPtr client(Srp2ClientCreate(random));
    client->SetCredentials(identity, password, -1);
    return client;
}

// Writes the size as prefixBytes big-endian bytes and then the value: 128 bytes with a prefix of 2
// start with 00 80. A size too large for the prefix keeps just its low bytes, so the caller must
// choose a wide enough one.
void Append(Bytes* out, const Bytes& value, uint32_t prefixBytes)
{
    for (uint32_t i = prefixBytes; i-- > 0;)
        out->push_back(static_cast<uint8_t>(value.size() >> (8 * i)));
    out->insert(out->end(), value.begin(), value.end());
}

// A ServerKeyExchange body: N, g, s, B.
Bytes ServerKeyExchange(const Bytes& n, const Bytes& g, const Bytes& salt, const Bytes& b)
{
    Bytes out;
    Append(&out, n, 2);
    Append(&out, g, 2);
    // The salt's length takes one byte where the other three fields have two, so a salt here can
    // be at most 255 bytes long.
    Append(&out, salt, 1);
    Append(&out, b, 2);
    return out;
}

// The body is 280 bytes: N's length at 0 and N at 2, g's length at 130 and g at 132, the salt's
// length at 133 and the salt at 134, B's length at 150 and B at 152. The refusal and fuzz tests
// use these offsets as plain numbers, so a change of layout or of a field's size must be carried
// over to them.
Bytes AppendixB()
{
    return ServerKeyExchange(FromHex(kN), {2}, FromHex(kSalt), FromHex(kB));
}

// Fixing the random draw to the RFC's secret makes the whole exchange deterministic, so both
// outputs can be compared byte for byte with the published values.
TEST(Srp2Client, KeyExchangeMatchesRfc5054AppendixB)
{
    ClientPtr client = NewClient("alice", "password123");
    TFArray<uint8_t> clientKeyExchange, premaster;
    const Bytes message = AppendixB();
    s_nextRandom = FromHex(kA);
    s_draws = 0;
    ASSERT_TRUE(client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(message.size()),
                                                 message.data()));
    EXPECT_EQ(s_draws, 1);
    // The body is srp_A with its two-byte length: 0080 is 128, the size of the public value.
    EXPECT_EQ(ToHex(clientKeyExchange), "0080" + Lower(kPublicA));
    EXPECT_EQ(ToHex(premaster), Lower(kPremaster));

    // Bytes after B are not looked at.
    Bytes longer = message;
    longer.push_back(0x55);
    TFArray<uint8_t> again;
    // s_nextRandom still holds the same secret, so the second exchange on this client must give
    // the same premaster secret. It also shows that a client can be used again after a completed
    // exchange.
    ASSERT_TRUE(client->ProcessServerKeyExchange(&clientKeyExchange, &again, uint32_t(longer.size()), longer.data()));
    EXPECT_EQ(ToHex(again), Lower(kPremaster));
}

// No random bytes are involved here: the verifier follows from identity, password and salt alone,
// so three clients set up in different ways must agree on it.
TEST(Srp2Client, VerifierMatchesRfc5054AppendixB)
{
    ClientPtr client = NewClient("alice", "password123");
    TFArray<uint8_t> verifier;
    const Bytes salt = FromHex(kSalt);
    client->MakeVerifierForSalt(&verifier, salt.data(), uint32_t(salt.size()));
    EXPECT_EQ(ToHex(verifier), Lower(kV));
    // The identity is hashed in lower case.
    ClientPtr upper = NewClient("ALICE", "password123");
    upper->MakeVerifierForSalt(&verifier, salt.data(), uint32_t(salt.size()));
    EXPECT_EQ(ToHex(verifier), Lower(kV));
    // A password given with its length may hold any bytes.
    ClientPtr counted(Srp2ClientCreate(FixedRandom));
    // The count 11 covers "password123" and leaves XYZ out. If the client read on to the NUL
    // instead, the verifier would differ.
    counted->SetCredentials("Alice", "password123XYZ", 11);
    counted->MakeVerifierForSalt(&verifier, salt.data(), uint32_t(salt.size()));
    EXPECT_EQ(ToHex(verifier), Lower(kV));
}

// u = SHA-1 (PAD(A) | PAD(B)) with the padding of the digest object.
TEST(Srp2Digest, PaddedNumbersGiveRfc5054U)
{
    BigUnsigned a, b, u;
    const Bytes aBytes = FromHex(kPublicA), bBytes = FromHex(kB);
    Srp2NumberFromBytes(&a, uint32_t(aBytes.size()), aBytes.data());
    Srp2NumberFromBytes(&b, uint32_t(bBytes.size()), bBytes.data());
    CSrp2Digest digest;
    // Both values already fill 128 bytes (their first bytes are 61 and BD), so no zero bytes are
    // added for these vectors. The order matters: hashing B before A gives another u.
    digest.UpdatePadded(a, SRP2_PAD_BYTES);
    digest.UpdatePadded(b, SRP2_PAD_BYTES);
    digest.FinalNumber(&u);
    TFArray<uint8_t> uBytes;
    Srp2NumberToBytes(&uBytes, u);
    EXPECT_EQ(ToHex(uBytes), Lower(kU));
}

// Each case spoils one property of a good message, apart from the empty body. Besides the result,
// the test checks that the refusal comes before the random draw, leaves the outputs as they were
// and logs one line.
TEST(Srp2Client, RefusedServerValuesProduceNothing)
{
    const Bytes n = FromHex(kN), salt = FromHex(kSalt), b = FromHex(kB);
    Bytes nPlusOne = n;
    // N ends in E3, so adding 1 to the last byte gives E4 without a carry, and the result is N + 1
    // as a number.
    nPlusOne.back() += 1;
    const Bytes good = AppendixB();
    // In the two shortened messages, dropping one byte leaves B's length field at 128 with 127
    // bytes behind it, while dropping 130 removes the two length bytes and all 128 bytes of B, so
    // the body ends after the salt.
    const struct {
        const char* what;
        Bytes message;
    } refused[] = {
        {"the 1536-bit group", ServerKeyExchange(FromHex(kN1536), {2}, salt, b)},
        {"g = 5", ServerKeyExchange(n, {5}, salt, b)},
        {"B = 0", ServerKeyExchange(n, {2}, salt, {0})},
        {"B of no bytes", ServerKeyExchange(n, {2}, salt, {})},
        {"B = N", ServerKeyExchange(n, {2}, salt, n)},
        {"B = N + 1", ServerKeyExchange(n, {2}, salt, nPlusOne)},
        {"B cut short", Bytes(good.begin(), good.end() - 1)},
        {"no B", Bytes(good.begin(), good.end() - 130)},
        {"empty", {}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ClientPtr client = NewClient("alice", "password123");
        TFArray<uint8_t> clientKeyExchange, premaster;
        // Marker bytes tell an untouched array from one that was cleared or partly written; with
        // empty arrays the checks below could not see the difference.
        clientKeyExchange.Add(0xAA);
        premaster.Add(0xBB);
        s_nextRandom = FromHex(kA);
        s_draws = 0;
        coretest::LogCapture log;
        EXPECT_FALSE(client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(c.message.size()),
                                                      c.message.data()));
        const auto lines = log.Take();
        // An ASSERT, because the next lines index lines[0] and must not run on an empty list.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, 2);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the line begins with this text. The reason after it may differ from case to case.
        EXPECT_EQ(lines[0].text.rfind("SRP key exchange refused: ", 0), 0u) << lines[0].text;
        EXPECT_EQ(s_draws, 0);
        EXPECT_EQ(ToHex(clientKeyExchange), "aa");
        EXPECT_EQ(ToHex(premaster), "bb");
    }
}

// u = 0 would make the premaster secret independent of the password.
TEST(Srp2Client, ZeroScrambleEndsTheExchange)
{
    const Bytes good = AppendixB();
    // The switch outlives this client and would affect later exchanges, so it must be turned off
    // again. The check of the exchange is an EXPECT for that reason: an ASSERT would leave the
    // test before the reset.
    Srp2ClientZeroScrambleForTests(true);
    ClientPtr client = NewClient("alice", "password123");
    TFArray<uint8_t> clientKeyExchange, premaster;
    s_nextRandom = FromHex(kA);
    coretest::LogCapture log;
    EXPECT_FALSE(
        client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(good.size()), good.data()));
    Srp2ClientZeroScrambleForTests(false);
    EXPECT_EQ(clientKeyExchange.Count() + premaster.Count(), 0u);
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "SRP key exchange refused: the scrambling value u is zero");
    // The same message and secret now succeed, which shows that the refusal came from the zero u
    // alone and that the switch is really off.
    ClientPtr again = NewClient("alice", "password123");
    s_nextRandom = FromHex(kA);
    EXPECT_TRUE(again->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(good.size()), good.data()));
}

// Python's model of x for salts with leading zero bytes: the salt is hashed
// as the number it encodes.
TEST(Srp2Client, SaltIsHashedAsItsNumber)
{
    // The model hashes the two bytes 01 02 for the salt 00 01 02, and "bob" for the identity
    // "Bob". Hashing the salt as it was sent would give a different x and so a different verifier.
    const char kScript[] = R"PY(
import hashlib
N = int('EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3', 16)
inner = hashlib.sha1(b'bob:pw').digest()
x = int(hashlib.sha1(bytes([1, 2]) + inner).hexdigest(), 16)
v = pow(2, x, N)
print(v.to_bytes((v.bit_length() + 7) // 8, 'big').hex())
)PY";
    const std::string expected = KvRunPython(kScript);
    ASSERT_FALSE(expected.empty()) << "python3 did not answer";
    ClientPtr client = NewClient("Bob", "pw");
    TFArray<uint8_t> verifier;
    const uint8_t salt[] = {0, 1, 2};
    client->MakeVerifierForSalt(&verifier, salt, sizeof salt);
    // Python's print ends its output with a newline, so one is added to the client's side before
    // comparing.
    EXPECT_EQ(ToHex(verifier) + "\n", expected);
}

// The earlier login method's hash, then the inner hash over it, against Python.
TEST(SrpKv1PasswordHash, MatchesPython)
{
    const char kScript[] = R"PY(
import hashlib, sys
def ascii_lower(s):
    return ''.join(c.lower() if 'A' <= c <= 'Z' else c for c in s)
for line in sys.stdin.buffer.read().decode('utf-8').splitlines():
    ident, pw = line.split('\t')
    kv1 = hashlib.sha1((pw + ascii_lower(ident)).encode('utf-16-le')).digest()
    print(kv1.hex(), hashlib.sha1(ascii_lower(ident).encode() + b':' + kv1).hexdigest())
)PY";
    // The identities separate ASCII lower-casing from Unicode lower-casing, and the non-ASCII text
    // checks the step from UTF-8 to UTF-16. The euro sign, for instance, is three bytes in UTF-8
    // but the single unit 20AC, hashed as AC 20.
    const struct {
        const char* identity;
        const char* password;
    } cases[] = {
        {"alice", "password123"},
        {"Alice.Smith@Example.COM", "Pass Word"},
        {"\xC3\x84rger\xC3\x96", "p\xC3\xA4ss"},                 // Ä and Ö keep their case
        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xE2\x82\xAC" "1"},   // Cyrillic; a three-byte password character
        {"Z", ""},
    };
    // One line a case, identity and password parted by a tab, so neither may hold a tab or a line
    // break. An empty password still leaves the tab, and the script's split gives two fields.
    std::string input;
    for (const auto& c : cases)
        input += std::string(c.identity) + "\t" + c.password + "\n";
    std::istringstream expected(KvRunPython(kScript, input));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity);
        std::string kv1, inner;
        // The answers are read in the order the cases were written, two words a case, so both
        // loops must walk the table the same way.
        ASSERT_TRUE(expected >> kv1 >> inner) << "python3 did not answer";
        // The hash as the client's password: the client's stored hash is
        // SHA-1 (lower-cased identity | ":" | hash).
        ClientPtr client(Srp2ClientCreate(FixedRandom));
        SrpKv1PasswordHash(client.get(), c.identity, c.password);
        uint32_t bytes = 0;
        const uint8_t* hash = client->GetPasswordHash(&bytes);
        EXPECT_EQ(ToHex(hash, bytes), inner);
        // The same through a hash login, which supplies the 20 bytes itself.
        const Bytes given = FromHex(kv1);
        ClientPtr hashLogin(Srp2ClientCreate(FixedRandom));
        // The length is passed because a hash is raw bytes: with -1 the client would stop at the
        // first zero byte, or read past the end if there is none.
        hashLogin->SetCredentials(c.identity, given.data(), int32_t(given.size()));
        hash = hashLogin->GetPasswordHash(&bytes);
        EXPECT_EQ(ToHex(hash, bytes), inner);
    }
}

// The salt is random, so there is no fixed value to compare with. Instead the verifier is made a
// second time from the returned salt, which shows that the pair belongs together.
TEST(Srp2Client, MakeVerifierDrawsAnEightByteSalt)
{
    ClientPtr client = NewClient("alice", "password123", CoreRandomFill);
    TFArray<uint8_t> salt, verifier, again;
    ASSERT_TRUE(client->MakeVerifier(&salt, &verifier));
    EXPECT_EQ(salt.Count(), 8u);
    client->MakeVerifierForSalt(&again, salt.Ptr(), salt.Count());
    EXPECT_EQ(ToHex(verifier), ToHex(again));
}

// A failing random source must not yield a guessable secret or salt.
TEST(Srp2Client, RandomSourceFailureRefusesTheExchange)
{
    // CoreRandomFill is needed here, as the failure switch below acts on the host's random source
    // and FixedRandom reports success on each call.
    ClientPtr client = NewClient("alice", "password123", CoreRandomFill);
    const Bytes message = AppendixB();
    TFArray<uint8_t> salt, verifier, clientKeyExchange, premaster;
    // Both results are kept in variables so that the source works again before anything is
    // checked; a failed check then cannot leave it switched off for later tests.
    HostRandomSetFailure(true);
    const bool verifierMade = client->MakeVerifier(&salt, &verifier);
    const bool taken = client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(message.size()),
                                                        message.data());
    HostRandomSetFailure(false);
    EXPECT_FALSE(verifierMade);
    EXPECT_EQ(salt.Count() + verifier.Count(), 0u);
    EXPECT_FALSE(taken);
    EXPECT_EQ(clientKeyExchange.Count() + premaster.Count(), 0u);
    // With the source back the same client completes.
    EXPECT_TRUE(client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(message.size()),
                                                 message.data()));
}

// EXPECT_EXIT runs its statement in a child process, which must end with exit code 1. The empty
// pattern accepts whatever the child prints, so the assertion's text is looked up in the report
// folder instead.
TEST(Srp2ClientDeathTest, MisuseAsserts)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            ClientPtr client(Srp2ClientCreate(FixedRandom));
            TFArray<uint8_t> verifier;
            const uint8_t salt[8] = {};
            client->MakeVerifierForSalt(&verifier, salt, sizeof salt);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): m_hash.Count()\r\n"), std::string::npos) << reports.Report();
    // 0x12345 needs the three bytes 01 23 45, one more than the pad of 2, so the padding check
    // must stop it.
    EXPECT_EXIT(
        {
            BigUnsigned n(0x12345u);
            CSrp2Digest digest;
            digest.UpdatePadded(n, 2);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !pad || pad >= temp.Count()\r\n"), std::string::npos)
        << reports.Report();
}

} // namespace

namespace {

// Random and mutated ServerKeyExchange bodies: every one ends in an answer,
// never a crash or a sanitizer report; only a changed salt or a B still
// below N may be accepted.
TEST(Srp2ClientFuzz, MutatedServerKeyExchange)
{
    const Bytes good = AppendixB();
    // The seed is fixed and std::mt19937 gives the same sequence everywhere, so a failing round
    // can be repeated. Adding or removing a draw changes the data of the rounds after it.
    std::mt19937 random(5054);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 160; ++round) {
        Bytes data = good;
        switch (round % 6) {
        case 0:   // random bytes of a random length
            // Lengths run from 0 to 299, so a random body can also be longer than the 280 bytes of
            // the good one.
            data.resize(random() % 300);
            for (auto& byte : data)
                byte = static_cast<uint8_t>(random());
            break;
        case 1:   // cut anywhere
            // The remainder is at most 279, so at least the last byte of B is missing.
            data.resize(random() % data.size());
            break;
        case 2: {   // one of the four length fields changed
            // Offsets 0 and 1 are N's length, 130 and 131 g's, 133 the salt's and 150 and 151 B's.
            // The new byte may equal the old one or merely shorten B, so such a round can also be
            // accepted.
            const size_t fields[] = {0, 1, 130, 131, 133, 150, 151};
            data[fields[random() % 7]] = static_cast<uint8_t>(random());
            break;
        }
        case 3:   // a byte of N or g changed
            // Offsets 2 to 132 run from N's first byte through g's length to g. XOR with a value
            // from 1 to 255 makes sure that the byte really changes.
            data[2 + random() % 131] ^= static_cast<uint8_t>(1 + random() % 255);
            break;
        case 4:   // B's top byte at or above N's
            // Gives EF to FF. N starts with EE and B has the same length, so B is larger than N
            // whatever its other bytes are.
            data[152] = static_cast<uint8_t>(0xEF + random() % 17);
            break;
        default:   // a byte of the salt or B changed (accepted)
            // Of the 26 rounds that come here, 5, 35, 65, 95, 125 and 155 change one byte from the
            // salt on, B's length included. The other 20 cut the body to at most one byte.
            if (round % 30 == 5)
                data[134 + random() % (data.size() - 134)] ^= static_cast<uint8_t>(1 + random() % 255);
            else
                data.resize(random() % 2);
            break;
        }
        ClientPtr client = NewClient("alice", "password123");
        TFArray<uint8_t> clientKeyExchange, premaster;
        s_nextRandom = FromHex(kA);
        if (client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(data.size()), data.data())) {
            ++accepted;
            // The client's public value depends on its secret and the group, not on the salt or B.
            // The secret is fixed and other groups are refused, so each accepted round must give
            // the same body.
            EXPECT_EQ(ToHex(clientKeyExchange), "0080" + Lower(kPublicA));
        } else {
            ++refused;
            EXPECT_EQ(clientKeyExchange.Count() + premaster.Count(), 0u);
        }
    }
    EXPECT_GT(accepted, 0);
    // The cut bodies (27 rounds), changed N or g (27), large B (26) and bodies of at most one byte
    // (20) make 100 refusals. The random bodies and changed length fields must supply the rest.
    EXPECT_GT(refused, 100);
}

} // namespace

namespace {

// Python plays the server of a hash login: its verifier is made from the
// earlier login method's hash, and its S comes from the server's side of
// the equation, (A v^u)^b. The client's premaster secret must match.
TEST(Srp2Client, HashLoginAgreesWithAPythonServer)
{
    // Each input line carries both sides' secrets, and each output line has the server's message,
    // the expected client body and S. The message keeps the salt's leading zero bytes, while x is
    // hashed over the salt as a number, so 00 01 ... 07 counts as seven bytes there.
    const char kScript[] = R"PY(
import hashlib, sys
N = int('EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3', 16)
def be(n, pad=0):
    return n.to_bytes(max(pad, (n.bit_length() + 7) // 8), 'big')
def h(b):
    return int(hashlib.sha1(b).hexdigest(), 16)
def vec(b, width):
    return len(b).to_bytes(width, 'big') + b
def ascii_lower(s):
    return ''.join(c.lower() if 'A' <= c <= 'Z' else c for c in s)
k = h(be(N) + be(2, 128))
for line in sys.stdin.buffer.read().decode('utf-8').splitlines():
    ident, pw, salt, ahex, bhex = line.split('\t')
    salt = bytes.fromhex(salt)
    kv1 = hashlib.sha1((pw + ascii_lower(ident)).encode('utf-16-le')).digest()
    x = h(be(int.from_bytes(salt, 'big')) + hashlib.sha1(ascii_lower(ident).encode() + b':' + kv1).digest())
    v = pow(2, x, N)
    a = int(ahex, 16)
    b = int(bhex, 16)
    A = pow(2, a, N)
    B = (k * v + pow(2, b, N)) % N
    u = h(be(A, 128) + be(B, 128))
    S = pow(A * pow(v, u, N) % N, b, N)
    print((vec(be(N), 2) + vec(b'\x02', 2) + vec(salt, 1) + vec(be(B), 2)).hex(), vec(be(A), 2).hex(), be(S).hex())
)PY";
    const struct {
        const char* identity;
        const char* password;
        const char* salt;
    } cases[] = {
        {"Alice", "password123", "0001020304050607"},   // leading zero salt bytes are not hashed
        {"\xC3\x89lodie.MARTIN", "mot de passe \xC3\xA9t\xC3\xA9", "ff"},
    };
    // The fixed seed keeps the secrets the same in each run, so a mismatch can be reproduced.
    std::mt19937 random(1);
    std::vector<Bytes> secrets;
    std::string input;
    for (const auto& c : cases) {
        // The client's secret must be 32 bytes, the size FixedRandom expects the client to draw.
        // The server's b goes to Python alone; the client sees it only through B.
        Bytes a(32), b(32);
        for (auto& byte : a)
            byte = static_cast<uint8_t>(random());
        for (auto& byte : b)
            byte = static_cast<uint8_t>(random());
        // Kept in case order, because the second loop feeds secrets[i] to the client that answers
        // message i. With another secret the client would not reach the A and S that Python
        // computed.
        secrets.push_back(a);
        input += std::string(c.identity) + "\t" + c.password + "\t" + c.salt + "\t" + ToHex(a.data(), a.size()) +
                 "\t" + ToHex(b.data(), b.size()) + "\n";
    }
    std::istringstream expected(KvRunPython(kScript, input));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].identity);
        std::string message, clientKeyExchangeHex, premasterHex;
        ASSERT_TRUE(expected >> message >> clientKeyExchangeHex >> premasterHex) << "python3 did not answer";
        ClientPtr client(Srp2ClientCreate(FixedRandom));
        SrpKv1PasswordHash(client.get(), cases[i].identity, cases[i].password);
        const Bytes body = FromHex(message);
        TFArray<uint8_t> clientKeyExchange, premaster;
        s_nextRandom = secrets[i];
        ASSERT_TRUE(client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(body.size()),
                                                     body.data()));
        EXPECT_EQ(ToHex(clientKeyExchange), clientKeyExchangeHex);
        // The client works from its password hash and secret, Python from the verifier and b. The
        // values agree only if both derive the same x, k and u, so one differing hash input shows
        // up here.
        EXPECT_EQ(ToHex(premaster), premasterHex);
    }
}

} // namespace
