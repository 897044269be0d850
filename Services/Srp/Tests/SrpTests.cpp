// The SHA-256 SRP client against an independent Python model of the same
// exchange, which also plays the server (its S comes from the server's side
// of the equation, so both sides must agree).
#include "Services/Srp/Srp.h"

#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostRandom.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A last single digit is ignored, and an empty text gives no bytes. Missing model output therefore
// shows up as empty arrays, which the tests check for.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const uint8_t* data, size_t bytes)
{
    // Lower-case digits, to match what Python's hex() prints.
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

std::string ToHex(const Bytes& data)
{
    return ToHex(data.data(), data.size());
}

Bytes ToBytes(const TFArray<uint8_t>& array)
{
    return Bytes(array.Ptr(), array.Ptr() + array.Count());
}

// The bytes the next draw of the test's random source mixes in.
Bytes s_nextRandom;
int s_draws = 0;

// Stands in for a real source and XORs in the same way, so the client's secret equals s_nextRandom
// only if the client zeroed its buffer first. The size check fails the test when a draw asks for
// another number of bytes than was prepared.
bool FixedRandom(size_t bytes, void* buffer)
{
    ++s_draws;
    EXPECT_EQ(bytes, s_nextRandom.size());
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < bytes && i < s_nextRandom.size(); ++i)
        out[i] ^= s_nextRandom[i];
    return true;
}

// The delete goes through the interface, so it uses the virtual destructor and the class's own
// operator delete.
struct ClientDeleter {
    void operator()(ISrpClient* client) const { delete client; }
};
using ClientPtr = std::unique_ptr<ISrpClient, ClientDeleter>;

ClientPtr NewClient(const char* identity, const char* password, SrpRandomSource random = FixedRandom)
{
    ClientPtr client(SrpClientCreate(random));
    // Leaves the client waiting for a salt and B, ready for either form of exchange.
    client->SetCredentials(identity, password);
    return client;
}

// The model: numbers as little-endian 32-bit words, digests read as eight
// little-endian words with the first most significant. For each input line
// "identity password salt a b" (hex salt and exponents, a as 32 LE bytes)
// it prints the server's key data, the client's expected answer, K, the
// server's proof message, the verifier and the TLS premaster secret.
const char kModel[] = R"PY(
import hashlib, sys
N = int('EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3', 16)
def le(n):
    return n.to_bytes(4 * ((n.bit_length() + 31) // 32), 'little')
def sha(b):
    return hashlib.sha256(b).digest()
def hn(b):
    d = sha(b)
    n = 0
    for i in range(8):
        n = (n << 32) | int.from_bytes(d[4 * i:4 * i + 4], 'little')
    return n
def field(b):
    return len(b).to_bytes(4, 'little') + b
def interleave(t):
    while len(t) > 4 and t[0] == 0:
        t = t[1:]
    n = len(t)
    h = n // 2
    e = sha(bytes(t[n - 1 - 2 * i] for i in range(h)))
    f = sha(bytes(t[n - 2 - 2 * i] for i in range(h)))
    return bytes(x for pair in zip(e, f) for x in pair)
g4 = (2).to_bytes(4, 'little')
k = hn(le(N) + g4)
hnxorhg = bytes(x ^ y for x, y in zip(sha(le(N)), sha(g4)))
for line in sys.stdin:
    if not line.strip():
        continue
    ident, pw, salt, ahex, bhex = line.split()
    salt = bytes.fromhex(salt)
    s = int.from_bytes(salt, 'little')
    hip = sha((ident + ':' + pw).encode())
    x = hn(le(s) + hip)
    v = pow(2, x, N)
    a = int.from_bytes(bytes.fromhex(ahex), 'little')
    b = int.from_bytes(bytes.fromhex(bhex), 'little')
    A = pow(2, a, N)
    B = (k * v + pow(2, b, N)) % N
    u = hn(le(A) + le(B))
    S = pow(A * pow(v, u, N) % N, b, N)
    assert S == pow((B - k * pow(2, x, N)) % N, u * x + a, N)
    K = interleave(le(S))
    M1 = sha(hnxorhg + sha(ident.encode()) + le(s) + le(A) + le(B) + K)
    M2 = sha(le(A) + M1 + K)
    print(' '.join(z.hex() for z in [field(salt) + field(le(B)), field(le(A)) + field(M1) + (1).to_bytes(4, 'little'),
                                     K, field(M2), le(v), field(le(A)), field(le(S))]))
)PY";

// The first seven arrays are the model's output in the order it prints them; salt and a are the
// inputs that the client side of a test needs again.
struct Expected {
    Bytes keyData, answer, key, proof, verifier, clientKeyExchange, premaster;
    Bytes salt, a;
};

// The model splits its input lines at white space, so neither text may contain any, nor be empty.
struct Case {
    const char* identity;
    const char* password;
    std::string salt;
};

std::vector<Expected> RunModel(const std::vector<Case>& cases)
{
    // A fixed seed gives the same exponents in every run. All cases draw from one sequence, so
    // inserting a case changes the exponents of those after it.
    std::mt19937 random(5054);
    std::ostringstream input;
    std::vector<Expected> out(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // 32 bytes is the size of the client's own draw, and FixedRandom checks it.
        Bytes a(32), b(32);
        for (auto& byte : a)
            byte = static_cast<uint8_t>(random());
        for (auto& byte : b)
            byte = static_cast<uint8_t>(random());
        out[i].a = a;
        out[i].salt = FromHex(cases[i].salt);
        input << cases[i].identity << ' ' << cases[i].password << ' ' << cases[i].salt << ' ' << ToHex(a) << ' '
              << ToHex(b) << '\n';
    }
    // One Python process answers all the cases, one output line for each input line.
    std::istringstream lines(KvRunPython(kModel, input.str()));
    for (auto& expected : out) {
        // If the output ends early, the remaining strings stay empty and so do the arrays made
        // from them.
        std::string fields[7];
        for (auto& f : fields)
            lines >> f;
        expected.keyData = FromHex(fields[0]);
        expected.answer = FromHex(fields[1]);
        expected.key = FromHex(fields[2]);
        expected.proof = FromHex(fields[3]);
        expected.verifier = FromHex(fields[4]);
        expected.clientKeyExchange = FromHex(fields[5]);
        expected.premaster = FromHex(fields[6]);
    }
    return out;
}

const std::vector<Case>& ModelCases()
{
    // The salts cover the padding to whole words: 7 bytes are hashed as 8, 10 bytes as 12, and the
    // single zero byte as none at all. The colons in the second password check that identity and
    // password are joined without any escaping.
    static const std::vector<Case> cases = {
        {"alice", "password123", "bef98b548bc670bf"},
        {"Bob.Smith", "S3cret:with:colons", "01020304050607"},
        // A 6-byte salt whose top two bytes are not both zero is hashed as 8 bytes.
        {"carol", "pw", "1122334455667788990a"},
        {"dave", "pw", "112233445566"},
        // An 8-byte salt whose top four bytes are zero is hashed as 4.
        {"erin", "pw", "1122334400000000"},
        {"frank", "p", "00"},
    };
    return cases;
}

const std::vector<Expected>& ModelResults()
{
    // Built on first use and shared by all tests, so Python runs this model only once per process.
    // Entry i belongs to entry i of ModelCases.
    static const std::vector<Expected> results = RunModel(ModelCases());
    return results;
}

TEST(SrpClient, ExchangeMatchesTheModel)
{
    const auto& cases = ModelCases();
    const auto& results = ModelResults();
    ASSERT_FALSE(results.front().keyData.empty()) << "python3 did not answer";
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].identity);
        const Expected& e = results[i];
        ClientPtr client = NewClient(cases[i].identity, cases[i].password);
        TFArray<uint8_t> message;
        // Starts with the opposite of the expected value, so the check below proves that the
        // client wrote it.
        bool done = true;
        // Must be set before the call, as the client draws its exponent while it handles the salt
        // and B.
        s_nextRandom = e.a;
        ASSERT_TRUE(client->ProcessKeyData(&done, &message, uint32_t(e.keyData.size()), e.keyData.data()));
        EXPECT_FALSE(done);
        // Compares the whole answer at once: A, the proof M1 and the closing word.
        EXPECT_EQ(ToHex(ToBytes(message)), ToHex(e.answer));
        // A's length field is whole words.
        uint32_t aLength;
        std::memcpy(&aLength, message.Ptr(), 4);
        EXPECT_EQ(aLength % 4, 0u);

        ASSERT_TRUE(client->ProcessKeyData(&done, &message, uint32_t(e.proof.size()), e.proof.data()));
        EXPECT_TRUE(done);
        EXPECT_EQ(message.Count(), 0u);
        uint32_t keyBytes = 0;
        // The key has to be compared before the refused call below, because that call wipes it.
        const uint8_t* key = client->GetSessionKey(&keyBytes);
        ASSERT_EQ(keyBytes, 64u);
        EXPECT_EQ(ToHex(key, keyBytes), ToHex(e.key));
        // The exchange is over: further data is refused.
        EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(e.proof.size()), e.proof.data()));
    }
}

TEST(SrpClient, VerifierAndTlsKeyExchangeMatchTheModel)
{
    const auto& cases = ModelCases();
    const auto& results = ModelResults();
    ASSERT_FALSE(results.front().keyData.empty()) << "python3 did not answer";
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].identity);
        const Expected& e = results[i];
        ClientPtr client = NewClient(cases[i].identity, cases[i].password);
        TFArray<uint8_t> verifier;
        // Making a verifier does not use up the exchange, so the same client goes on to the TLS
        // step.
        client->MakeVerifierForSalt(&verifier, e.salt.data(), uint32_t(e.salt.size()));
        EXPECT_EQ(ToHex(ToBytes(verifier)), ToHex(e.verifier));

        TFArray<uint8_t> clientKeyExchange, premaster;
        s_nextRandom = e.a;
        ASSERT_TRUE(client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(e.keyData.size()),
                                                     e.keyData.data()));
        EXPECT_EQ(ToHex(ToBytes(clientKeyExchange)), ToHex(e.clientKeyExchange));
        // The premaster secret is the field holding S itself, without the interleaved hash, so
        // this checks the modular arithmetic directly.
        EXPECT_EQ(ToHex(ToBytes(premaster)), ToHex(e.premaster));
        // One exchange only.
        EXPECT_FALSE(client->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(e.keyData.size()),
                                                      e.keyData.data()));
    }
}

TEST(SrpClient, PasswordHashIsOfIdentityColonPasswordAsGiven)
{
    ClientPtr client = NewClient("Alice", "Pass");
    uint32_t bytes = 0;
    const uint8_t* hash = client->GetPasswordHash(&bytes);
    ASSERT_EQ(bytes, 32u);
    // The name and password keep their capitals, which shows that the client does not change case.
    // The line break is added because print ends its output with one.
    EXPECT_EQ(ToHex(hash, bytes) + "\n",
              KvRunPython("import hashlib; print(hashlib.sha256(b'Alice:Pass').hexdigest())"));
}

// Builds the same field as the client's AppendField. The length is copied straight from memory,
// which gives little-endian bytes only on a little-endian host. Empty input gives four zero bytes.
Bytes Field(const Bytes& bytes)
{
    Bytes out(4);
    const uint32_t length = uint32_t(bytes.size());
    std::memcpy(out.data(), &length, 4);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Takes the first array by value, so the caller's data stays intact for the next case.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes LeN()
{
    const Bytes be = FromHex("EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576"
                             "D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD1"
                             "5DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC"
                             "68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3");
    // The hex text has the most significant byte first; reading it backwards gives the 128
    // little-endian bytes of N.
    return Bytes(be.rbegin(), be.rend());
}

TEST(SrpClient, RefusedKeyDataEndsTheExchange)
{
    const Expected& good = ModelResults().front();
    ASSERT_FALSE(good.keyData.empty());
    const Bytes salt = good.salt;
    Bytes nPlusOne = LeN();
    // The lowest byte of N is 0xE3, so adding one gives 0xE4 and no carry is needed.
    nPlusOne[0] += 1;
    Bytes longLength = good.keyData;
    // A length of 0xFFFFFFFF: had the client added 4 to it in 32 bits, the sum would wrap to 3 and
    // look as if it fitted.
    longLength[0] = longLength[1] = longLength[2] = longLength[3] = 0xFF;
    const struct {
        const char* what;
        Bytes data;
    } refused[] = {
        {"one byte after B", Concat(good.keyData, {0})},
        {"B cut short", Bytes(good.keyData.begin(), good.keyData.end() - 1)},
        {"salt length past the end", longLength},
        {"no B", Field(salt)},
        {"empty", {}},
        {"B = 0 without bytes", Concat(Field(salt), Field({}))},
        {"B = 0 in four bytes", Concat(Field(salt), Field({0, 0, 0, 0}))},
        {"B = N", Concat(Field(salt), Field(LeN()))},
        {"B = N + 1", Concat(Field(salt), Field(nPlusOne))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ClientPtr client = NewClient("alice", "password123");
        TFArray<uint8_t> message;
        // Starts as false so that the check for true below shows the client set it, even though
        // the data was refused.
        bool done = false;
        s_nextRandom = good.a;
        coretest::LogCapture log;
        EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(c.data.size()), c.data.data()));
        const auto lines = log.Take();
        // Each refusal logs exactly one line, whichever check catches it; the prefix is shared by
        // the malformed and the out-of-range cases.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, 2);
        EXPECT_EQ(lines[0].text.rfind("SRP key data refused: ", 0), 0u) << lines[0].text;
        EXPECT_TRUE(done);
        EXPECT_EQ(message.Count(), 0u);
        // The exchange has ended: good data no longer helps.
        EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(good.keyData.size()), good.keyData.data()));

        // A fresh client is needed, since the refusal above has already ended the first one's
        // exchange.
        ClientPtr tls = NewClient("alice", "password123");
        TFArray<uint8_t> clientKeyExchange, premaster;
        EXPECT_FALSE(tls->ProcessServerKeyExchange(&clientKeyExchange, &premaster, uint32_t(c.data.size()),
                                                   c.data.data()));
        EXPECT_EQ(clientKeyExchange.Count() + premaster.Count(), 0u);
    }
}

// u = 0 would make the secret independent of the password: both the client's
// own exchange and its TLS form end there.
TEST(SrpClient, ZeroScrambleEndsTheExchange)
{
    const Expected& good = ModelResults().front();
    ASSERT_FALSE(good.keyData.empty());
    // The switch acts on every client in the process, so it is cleared again below before the
    // second client runs.
    SrpClientZeroScrambleForTests(true);
    ClientPtr client = NewClient("alice", "password123");
    TFArray<uint8_t> message;
    bool done = false;
    s_nextRandom = good.a;
    coretest::LogCapture log;
    EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(good.keyData.size()), good.keyData.data()));
    EXPECT_TRUE(done);
    EXPECT_EQ(message.Count(), 0u);
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // The exact text matters here: the data itself is good, so any other line would mean that the
    // exchange ended for a different reason.
    EXPECT_EQ(lines[0].text, "SRP key data refused: the scrambling value u is zero");
    SrpClientZeroScrambleForTests(false);
    // The same data with the real u goes through.
    ClientPtr again = NewClient("alice", "password123");
    s_nextRandom = good.a;
    done = false;
    EXPECT_TRUE(again->ProcessKeyData(&done, &message, uint32_t(good.keyData.size()), good.keyData.data()));
}

TEST(SrpClient, RefusedProofEndsTheExchange)
{
    const Expected& good = ModelResults().front();
    ASSERT_FALSE(good.proof.empty());
    Bytes flipped = good.proof;
    // Changes the very last bit-carrying byte of the proof, so a comparison that stopped early
    // would let it through.
    flipped.back() ^= 1;
    Bytes wrongLength = good.proof;
    // The total stays at 36 bytes, so only the check of the length field can refuse this one.
    wrongLength[0] = 31;
    const struct {
        const char* what;
        Bytes data;
    } refused[] = {
        {"35 bytes", Bytes(good.proof.begin(), good.proof.end() - 1)},
        {"37 bytes", Concat(good.proof, {0})},
        {"length field 31", wrongLength},
        {"one bit of M2 changed", flipped},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ClientPtr client = NewClient("alice", "password123");
        TFArray<uint8_t> message;
        bool done = true;
        s_nextRandom = good.a;
        // Each case first needs an accepted salt and B, since a proof is looked at only by a
        // client that has sent its own.
        ASSERT_TRUE(client->ProcessKeyData(&done, &message, uint32_t(good.keyData.size()), good.keyData.data()));
        EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(c.data.size()), c.data.data()));
        EXPECT_TRUE(done);
        // A key the server never proved is not handed out.
        uint32_t keyBytes;
        const uint8_t* key = client->GetSessionKey(&keyBytes);
        // 64 wiped bytes, written as 128 zero digits.
        EXPECT_EQ(ToHex(key, keyBytes), std::string(128, '0'));
        // Even the right proof comes too late once a wrong one has ended the exchange.
        EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(good.proof.size()), good.proof.data()));
    }
}

TEST(SrpClient, KeyDataBeforeCredentialsIsRefused)
{
    const Expected& good = ModelResults().front();
    // Made without NewClient, so no credentials are set and the client is still in its initial
    // finished state. Both calls are refused before any random bytes are drawn.
    ClientPtr client(SrpClientCreate(FixedRandom));
    TFArray<uint8_t> message, premaster;
    bool done = false;
    EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(good.keyData.size()), good.keyData.data()));
    EXPECT_TRUE(done);
    EXPECT_FALSE(client->ProcessServerKeyExchange(&message, &premaster, uint32_t(good.keyData.size()),
                                                  good.keyData.data()));
}

// The session key's interleave, against the model's, including the dropping
// of leading zero bytes and an odd length.
TEST(SrpInterleave, MatchesTheModel)
{
    // Unlike the larger model, this script does not skip blank lines, because an empty input is
    // one of the cases and needs its own line of output.
    const char kScript[] = R"PY(
import hashlib, sys
def sha(b):
    return hashlib.sha256(b).digest()
for line in sys.stdin:
    t = bytes.fromhex(line.strip())
    while len(t) > 4 and t[0] == 0:
        t = t[1:]
    n = len(t)
    h = n // 2
    e = sha(bytes(t[n - 1 - 2 * i] for i in range(h)))
    f = sha(bytes(t[n - 2 - 2 * i] for i in range(h)))
    print(bytes(x for pair in zip(e, f) for x in pair).hex())
)PY";
    std::mt19937 random(17);
    std::vector<Bytes> inputs;
    for (size_t length : {128u, 127u, 64u, 5u}) {
        Bytes b(length);
        // Setting the lowest bit keeps every byte from being zero, so the only zeros are those
        // placed on purpose below.
        for (auto& byte : b)
            byte = static_cast<uint8_t>(random() | 1);
        inputs.push_back(b);
    }
    // 128 bytes shrink to 126, still an even length.
    inputs[0][0] = inputs[0][1] = 0;   // two leading zeros are dropped before splitting
    // 64 bytes shrink to 63, so the first of the remaining bytes is left out of both digests.
    inputs[2][0] = 0;                  // one, leaving an odd length
    // Just one zero goes, leaving the four bytes 0, 0, 0 and 7.
    inputs.push_back({0, 0, 0, 0, 7}); // zeros are dropped only while more than 4 bytes remain
    // Already at four bytes, so nothing is dropped, although all of them are zero.
    inputs.push_back({0, 0, 0, 0});
    // Both halves are empty, and the key is the digest of no data interleaved with itself.
    inputs.push_back({});
    std::string input;
    for (const auto& b : inputs)
        input += ToHex(b) + "\n";
    std::istringstream expected(KvRunPython(kScript, input));
    for (const auto& b : inputs) {
        std::string line;
        // Reads one line for each input, in the order they were sent; a missing line stops the
        // test instead of comparing with an empty text.
        ASSERT_TRUE(std::getline(expected, line)) << "python3 did not answer";
        uint8_t key[64];
        SrpInterleave(key, uint32_t(b.size()), b.data());
        EXPECT_EQ(ToHex(key, 64), line) << ToHex(b);
    }
    // Dropping really happens: with the zeros kept, the key would differ.
    uint8_t withZeros[64], withoutZeros[64];
    SrpInterleave(withZeros, uint32_t(inputs[0].size()), inputs[0].data());
    SrpInterleave(withoutZeros, uint32_t(inputs[0].size() - 2), inputs[0].data() + 2);
    EXPECT_EQ(ToHex(withZeros, 64), ToHex(withoutZeros, 64));
}

TEST(SrpClient, MakeVerifierDrawsAnEightByteSalt)
{
    // Uses the library's real source, as FixedRandom would supply 32 bytes where the salt needs 8.
    ClientPtr client = NewClient("alice", "password123", CoreRandomFill);
    TFArray<uint8_t> salt, verifier, again;
    ASSERT_TRUE(client->MakeVerifier(&salt, &verifier));
    EXPECT_EQ(salt.Count(), 8u);
    // The salt differs in every run, so the result is checked by making the verifier again from
    // the salt that was returned.
    client->MakeVerifierForSalt(&again, salt.Ptr(), salt.Count());
    EXPECT_EQ(ToBytes(verifier), ToBytes(again));
    // Verifiers are whole words and at most 128 bytes long. More than 100 leaves room for up to
    // six zero words at the top, far more than chance will give.
    EXPECT_GT(verifier.Count(), 100u);
}

// A failing random source must not yield a guessable secret or salt.
TEST(SrpClient, RandomSourceFailureRefusesTheExchange)
{
    const Expected& good = ModelResults().front();
    ClientPtr client = NewClient("alice", "password123", CoreRandomFill);
    // A second client is needed because the refused key data ends the first one's exchange.
    ClientPtr tls = NewClient("alice", "password123", CoreRandomFill);
    TFArray<uint8_t> salt, verifier, message, clientKeyExchange, premaster;
    bool done = false;
    HostRandomSetFailure(true);
    // The results are kept in variables so that the source works again before anything is checked.
    // A failed MakeVerifier leaves the state alone, so the same client still gets as far as the
    // draw in ProcessKeyData.
    const bool verifierMade = client->MakeVerifier(&salt, &verifier);
    const bool keyDataTaken =
        client->ProcessKeyData(&done, &message, uint32_t(good.keyData.size()), good.keyData.data());
    const bool keyExchangeTaken = tls->ProcessServerKeyExchange(&clientKeyExchange, &premaster,
                                                                uint32_t(good.keyData.size()), good.keyData.data());
    HostRandomSetFailure(false);
    EXPECT_FALSE(verifierMade);
    // Both arrays must be empty, so no zero salt or verifier made from it is left for a caller to
    // store.
    EXPECT_EQ(salt.Count() + verifier.Count(), 0u);
    EXPECT_FALSE(keyDataTaken);
    EXPECT_TRUE(done);
    EXPECT_EQ(message.Count(), 0u);
    EXPECT_FALSE(keyExchangeTaken);
    EXPECT_EQ(clientKeyExchange.Count() + premaster.Count(), 0u);
}

TEST(SrpClientDeathTest, MisuseAsserts)
{
    coretest::ScopedReportFolder reports;
    // 33 bytes, so that the case with a length of 33 does not point past the array.
    const uint8_t hash[33] = {};
    // EXPECT_EXIT runs its block in a child process, so the assertion ends the child and the test
    // goes on to read the report it left.
    EXPECT_EXIT(
        {
            ClientPtr client(SrpClientCreate(FixedRandom));
            client->SetIdentityHash("alice", hash, 31);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): bytes == SRP_HASH_BYTES && hash != nullptr\r\n"),
              std::string::npos)
        << reports.Report();
    // One byte too many is a mistake as well: the hash is not cut to size.
    EXPECT_EXIT(
        {
            ClientPtr client(SrpClientCreate(FixedRandom));
            client->SetIdentityHash("alice", hash, 33);
        },
        ::testing::ExitedWithCode(1), "");
    // No credentials are set here, so the client is not in the state that making a verifier
    // asserts.
    EXPECT_EXIT(
        {
            ClientPtr client(SrpClientCreate(FixedRandom));
            TFArray<uint8_t> verifier;
            client->MakeVerifierForSalt(&verifier, hash, 8);
        },
        ::testing::ExitedWithCode(1), "");
    // This text is the message handed to CORE_ASSERT_MSG, not the asserted expression itself,
    // which names m_state.
    EXPECT_NE(reports.Report().find("Fatal error (0): state == ST_SALT_B\r\n"), std::string::npos) << reports.Report();
}

} // namespace

namespace {

// Random and mutated key data and proofs: every one ends in an answer, never
// a crash or a sanitizer report; mutations that keep the fields' shape (a
// changed salt or B) may be accepted, the rest are refused.
TEST(SrpClientFuzz, MutatedKeyDataAndProofs)
{
    const Expected& good = ModelResults().front();
    ASSERT_FALSE(good.keyData.empty());
    // The fixed seed makes a failing round repeat exactly, and it keeps the two counts at the end
    // stable.
    std::mt19937 random(132);
    int accepted = 0, refused = 0;
    // 160 rounds give each of the eight remainders 20 turns.
    for (int round = 0; round < 160; ++round) {
        Bytes data = good.keyData;
        switch (round % 8) {
        case 0:   // random bytes of a random length
            data.resize(random() % 200);
            for (auto& byte : data)
                byte = static_cast<uint8_t>(random());
            break;
        case 1:   // cut anywhere
            // The remainder is always below the full size, so at least one byte is missing and the
            // data can never be accepted.
            data.resize(random() % data.size());
            break;
        case 2:   // a length field changed
        case 3: {
            // The salt's length starts at 0 and B's length right after the salt, at 4 + 8 = 12 for
            // the 8-byte salt used here.
            const size_t at = round % 8 == 2 ? 0 : 4 + good.salt.size();
            data[at + random() % 4] = static_cast<uint8_t>(random());
            break;
        }
        case 4:   // bytes added at the end
            // Adds 1 to 8 bytes, which the client refuses because they are left over after B.
            data.resize(data.size() + 1 + random() % 8, static_cast<uint8_t>(random()));
            break;
        case 5:   // the top bytes of B raised to N or beyond
            // The last byte is the top byte of B. The top byte of N is 0xEE, so 0xFF lifts a
            // full-length B above it.
            data.back() = 0xFF;
            break;
        default:   // one byte anywhere changed (a few of these are accepted)
            // True in rounds 6, 38, 70, 102 and 134 only. The XOR value is 1 to 255, so the chosen
            // byte really changes, and a hit in the salt or in B can still be accepted.
            if (round % 32 == 6)
                data[random() % data.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            else
                data[random() % 4] = 0xFF;
            break;
        }
        ClientPtr client = NewClient("alice", "password123");
        TFArray<uint8_t> message;
        bool done = false;
        s_nextRandom = good.a;
        if (client->ProcessKeyData(&done, &message, uint32_t(data.size()), data.data())) {
            ++accepted;
            EXPECT_FALSE(done);
            // 0 to 39 bytes, a range that includes the correct size of 36.
            Bytes proof(random() % 40);
            for (auto& byte : proof)
                byte = static_cast<uint8_t>(random());
            // Gives the proof a valid length field, so that one of 36 bytes gets past the shape
            // checks and is refused by the comparison of the digests.
            if (proof.size() >= 4)
                proof[0] = 32, proof[1] = proof[2] = proof[3] = 0;
            EXPECT_FALSE(client->ProcessKeyData(&done, &message, uint32_t(proof.size()), proof.data()));
        } else {
            ++refused;
        }
        // Holds on both paths: the exchange is over after refused key data as well as after a
        // refused proof.
        EXPECT_TRUE(done);
    }
    EXPECT_GT(accepted, 0);
    // Cuts, added bytes, a raised B and the 35 spoiled salt lengths make 20 + 20 + 20 + 35 = 95
    // refusals; the rest must come from the random data and the changed length fields.
    EXPECT_GT(refused, 100);
}

} // namespace
