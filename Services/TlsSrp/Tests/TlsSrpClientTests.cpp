// The SRP suites on a client TLS socket wired to a recording platform
// socket: the ClientHello of a password and of a hash login, the RFC 5054
// appendix B exchange through the socket (ClientKeyExchange and master
// secret against Python), refused server values, a ServerHelloDone without
// key exchange, the random source failing, references on the factories,
// and mutated ServerKeyExchange messages.
#include "Services/Tls/Tests/TlsHandshakeHarness.h"
#include "Services/TlsSrp/TlsSrp.h"

#include "Core/Tests/CoreTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace {

using namespace tlstest;
using Events = std::vector<std::string>;

// Drops the spaces, so the constants below can keep the grouping of eight digits used in print.
// Adjacent literals join without a space between them, which does no harm because only the digits
// reach FromHex.
Bytes Hex(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (c != ' ')
            digits += c;
    }
    return FromHex(digits);
}

// RFC 5054, appendix A (1024-bit group) and appendix B.
const Bytes kN = Hex("EEAF0AB9 ADB38DD6 9C33F80A FA8FC5E8 60726187 75FF3C0B 9EA2314C 9C256576 D674DF74 96EA81D3 383B4813"
                     "D692C6E0 E0D5D8E2 50B98BE4 8E495C1D 6089DAD1 5DC7D7B4 6154D6B6 CE8EF4AD 69B15D49 82559B29 7BCF1885"
                     "C529F566 660E57EC 68EDBC3C 05726CC0 2FD4CBF4 976EAA9A FD5138FE 8376435B 9FC61D2F C0EB06E3");
const Bytes kSalt = Hex("BEB25379 D1A8581E B5A72767 3A2441EE");
// Exactly 32 bytes long: AppendixRandom picks this value by the size of the draw and indexes it up
// to that size.
const Bytes kSecretA = Hex("60975527 035CF2AD 1989806F 0407210B C81EDC04 E2762A56 AFD529DD DA2D4393");
// The A that belongs to kSecretA and kN. The client can only arrive at it when its secret draw
// really gave kSecretA.
const Bytes kPublicA = Hex("61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B"
                           "2D1A5358 A2CF1B6E 0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03"
                           "E1327F44 BE087EF0 6530E69F 66615261 EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36"
                           "72FAC47B 0769447B");
const Bytes kB = Hex("BD0C6151 2C692C0C B6D041FA 01BB152D 4916A1E7 7AF46AE1 05393011 BAF38964 DC46A067 0DD125B9 5A981652"
                     "236F99D9 B681CBF8 7837EC99 6C6DA044 53728610 D0C6DDB5 8B318885 D7D82C7F 8DEB75CE 7BD4FBAA 37089E6F"
                     "9C6059F3 88838E7A 00030B33 1EB76840 910440B1 B27AAEAE EB4012B7 D7665238 A8E3FB00 4B117B58");
// Kept as text, unlike its neighbours, because it is handed to Python in hex. It is the S that
// both sides reach from kSecretA, kB, kSalt and the login "alice"/"password123".
const char kPremaster[] = "B0DC82BA BCF30674 AE450C02 87745E79 90A3381F 63B387AA F271A10D 233861E3 59B48220 F7C4693C"
                          "9AE12B0A 6F67809F 0876E2D0 13800D6C 41BB59B6 D5979B5C 00A172B4 A2A5903A 0BDCAF8A 709585EB"
                          "2AFAFA8F 3499B200 210DCC1F 10EB3394 3CD67FC8 8A2F39A4 BE5BEC4E C0A3212D C346D7E4 74B29EDE"
                          "8A469FFE CA686E5A";
// RFC 5054's 1536-bit group.
const Bytes kN1536 =
    Hex("9DEF3CAF B939277A B1F12A86 17A47BBB DBA51DF4 99AC4C80 BEEEA961 4B19CC4D 5F4F5F55 6E27CBDE"
        "51C6A94B E4607A29 1558903B A0D0F843 80B655BB 9A22E8DC DF028A7C EC67F0D0 8134B1C8 B9798914"
        "9B609E0B E3BAB63D 47548381 DBC5B1FC 764E3F4B 53DD9DA1 158BFD3E 2B9C8CF5 6EDF0195 39349627"
        "DB2FD53D 24B7C486 65772E43 7D6C7F8C E442734A F7CCB7AE 837C264A E3A9BEB8 7F8A2FE9 B8B5292E"
        "5A021FFF 5E91479E 8CE7A28C 2442C6F3 15180F93 499A234D CF76E3FE D135F9BB");

// Writes a big-endian length and then the field. With prefix 2 the 128 bytes of kN start with 00
// 80; with any other prefix only the low length byte is written, so such a field must stay within
// 255 bytes.
void Append(Bytes* out, const Bytes& field, int prefix)
{
    if (prefix == 2)
        out->push_back(static_cast<uint8_t>(field.size() >> 8));
    out->push_back(static_cast<uint8_t>(field.size()));
    out->insert(out->end(), field.begin(), field.end());
}

// The field order is fixed by RFC 5054: N, g, salt, B, where only the salt has a one-byte length.
// With kN, a one-byte g, kSalt and kB the body is 130 + 3 + 17 + 130 = 280 bytes.
Bytes SrpServerKeyExchange(const Bytes& n, const Bytes& g, const Bytes& salt, const Bytes& b)
{
    Bytes out;
    Append(&out, n, 2);
    Append(&out, g, 2);
    Append(&out, salt, 1);
    Append(&out, b, 2);
    return out;
}

// Draws of 32 bytes (the secret exponent) give appendix B's a; others a pattern.
bool AppendixRandom(size_t bytes, void* buffer)
{
    auto* out = static_cast<uint8_t*>(buffer);
    // The bytes are XORed into what the buffer already holds, so a 32-byte draw yields exactly
    // kSecretA only if the buffer was zero before. The other pattern counts up from 0xC0 and wraps
    // to 0 at index 64.
    for (size_t i = 0; i < bytes; ++i)
        out[i] ^= bytes == 32 ? kSecretA[i] : static_cast<uint8_t>(0xC0 + i);
    return true;
}

// A client TLS socket offering the SRP suites of one login.
class CSrpSocket {
public:
    // Builds a socket that is ready for StartHandshake: the suites have to be set up first, since
    // the ClientHello lists them. An empty hash selects the password login; with a hash given, the
    // password is ignored. The same random source serves the socket and the SRP clients.
    CSrpSocket(const char* login, const char* password, const Bytes& hash = {},
               TlsRandomSource random = AppendixRandom)
    {
        tls = TlsClientSocketCreate(&owner, random);
        tls->AddRef();
        owner.tls = tls;
        tls->GetFilter()->Attach(nullptr, &owner, &wire);
        if (hash.empty())
            TlsSrpClientSetup(tls, login, password, random);
        else
            TlsSrpClientSetupHash(tls, login, hash.data(), static_cast<uint32_t>(hash.size()), random);
    }
    // Gives back the reference taken in the constructor. The owner and the wire are members and
    // are destroyed only after this body, so both still exist while the socket lets go of them.
    ~CSrpSocket() { tls->Release(); }

    void ToClient(const Bytes& bytes)
    {
        // The filter gets a buffer of its own, so the caller's bytes stay unchanged whatever is
        // done to them. Several calls may carry the pieces of one record, as the fuzz test does.
        Bytes copy = bytes;
        uint32_t consumed = 0;
        tls->GetFilter()->OnData(&owner, nullptr, static_cast<uint32_t>(copy.size()), copy.data(), &consumed);
    }

    // The handshake messages the client wrote while its records were plain: {type, body}.
    std::vector<std::pair<uint8_t, Bytes>> Sent() const
    {
        std::vector<std::pair<uint8_t, Bytes>> out;
        size_t at = 0;
        const Bytes& s = wire.sent;
        // Walks whole records: type at 0, length at 3 and 4, content from 5. The message body
        // starts at 9, after the four-byte handshake header, and runs to the end of the record, so
        // this relies on the client writing one message per record. Alerts are stepped over and do
        // not count as messages.
        while (at + 5 <= s.size()) {
            const size_t length = (s[at + 3] << 8) | s[at + 4];
            if (s[at] == 22 && length >= 4)
                out.push_back({s[at + 5], Bytes(s.begin() + static_cast<long>(at + 9),
                                                s.begin() + static_cast<long>(at + 5 + length))});
            // Type 20 is ChangeCipherSpec. The Finished after it is also a type 22 record, but
            // encrypted, so reading on would add a message with a meaningless type and spoil the
            // counts the tests compare.
            if (s[at] == 20)
                break;   // protected from here on
            at += 5 + length;
        }
        return out;
    }

    tlshs::COwner owner;
    CRecordingSocket wire;
    CTlsClientSocket* tls;
};

// A fixed message, so a test can build it again to learn the server random: 0x50 to 0x6F, after
// four header bytes and two version bytes. The session id is empty, compression is null and there
// is no extensions block.
Bytes ServerHello(uint16_t suite)
{
    Bytes body = {3, 3};
    for (int i = 0; i < 32; ++i)
        body.push_back(static_cast<uint8_t>(0x50 + i));
    body.insert(body.end(), {0, static_cast<uint8_t>(suite >> 8), static_cast<uint8_t>(suite), 0});
    return Handshake(2, body);
}

// Puts all messages into one record, so the client has to separate them itself. An empty
// keyExchange still sends a ServerKeyExchange with no body; withKeyExchange = false leaves the
// message out altogether.
Bytes ServerFlight(uint16_t suite, const Bytes& keyExchange, bool withKeyExchange = true)
{
    Bytes messages = ServerHello(suite);
    if (withKeyExchange) {
        const Bytes ske = Handshake(12, keyExchange);
        messages.insert(messages.end(), ske.begin(), ske.end());
    }
    const Bytes done = Handshake(14, {});
    messages.insert(messages.end(), done.begin(), done.end());
    return Record(22, messages);
}

struct ClientHello {
    Bytes version, random, sessionId, suites, compression, extensions;
    size_t leftOver = 0;
};

ClientHello ParseClientHello(const Bytes& body)
{
    ClientHello out;
    size_t at = 0;
    // Both ends are clamped to the body, so a short message gives short or empty pieces instead of
    // reading past the end. A missing length byte then makes at() throw, which fails the test.
    auto take = [&](size_t n) {
        Bytes piece(body.begin() + static_cast<long>(std::min(at, body.size())),
                    body.begin() + static_cast<long>(std::min(at + n, body.size())));
        at += n;
        return piece;
    };
    out.version = take(2);
    out.random = take(32);
    out.sessionId = take(take(1).at(0));
    const Bytes suitesLength = take(2);
    out.suites = take((suitesLength.at(0) << 8) | suitesLength.at(1));
    out.compression = take(take(1).at(0));
    const Bytes extensionsLength = take(2);
    out.extensions = take((extensionsLength.at(0) << 8) | extensionsLength.at(1));
    // The position may have run past the end of a short body; the comparison keeps the unsigned
    // subtraction from wrapping to a huge count.
    out.leftOver = at < body.size() ? body.size() - at : 0;
    return out;
}

TEST(TlsSrpClient, ClientHelloOfPasswordAndHashLogins)
{
    // The first four bytes of the client random carry the time as seconds since 1601, cut to 32
    // bits. Python works the count out independently from its own clock.
    const char kSeconds[] = R"PY(
import datetime
print(int((datetime.datetime.now(datetime.timezone.utc) -
           datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)).total_seconds()) & 0xFFFFFFFF)
)PY";
    // The suites are compared as one string, so their order of preference counts as well as their
    // presence. A hash login offers only the last two.
    const struct {
        const char* what;
        std::string login;
        Bytes hash;
        std::string suites;
    } cases[] = {
        {"password login", "Alice.Smith", {}, "c03da156be28b8c3943b5981"},
        {"hash login", "BOB", Bytes(20, 0x42), "ff04ff03"},
        {"a name of 300 bytes, cut to 255", std::string(300, 'n'), {}, "c03da156be28b8c3943b5981"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSrpSocket s(c.login.c_str(), "password123", c.hash);
        s.tls->StartHandshake();
        const std::string python = KvRunPython(kSeconds);
        ASSERT_FALSE(python.empty()) << "python3 did not answer";
        const auto sent = s.Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, 1);
        const ClientHello hello = ParseClientHello(sent[0].second);
        EXPECT_EQ(ToHex(hello.version), "0303");
        const uint32_t seconds = (uint32_t(hello.random[0]) << 24) | (hello.random[1] << 16) |
                                 (hello.random[2] << 8) | hello.random[3];
        // Python reads the clock after the hello was written and needs time to start, so the two
        // counts may differ a little.
        EXPECT_LE(std::llabs(static_cast<long long>(std::stoul(python)) - seconds), 2);
        EXPECT_EQ(ToHex(hello.random.data() + 4, 28), ToHex(s.tls->GetClientRandom() + 4, 28));
        EXPECT_EQ(hello.sessionId, Bytes{});
        EXPECT_EQ(ToHex(hello.suites), c.suites);
        EXPECT_EQ(ToHex(hello.compression), "00");
        // One extension: type 12, its length, a one-byte length and the name as given.
        const std::string name = c.login.substr(0, 255);
        // The outer length counts the inner length byte too: "BOB" gives 00 0c 00 04 03 and the
        // name, while the name cut to 255 bytes gives 00 0c 01 00 ff.
        Bytes extension = {0, 12, static_cast<uint8_t>((name.size() + 1) >> 8), static_cast<uint8_t>(name.size() + 1),
                           static_cast<uint8_t>(name.size())};
        extension.insert(extension.end(), name.begin(), name.end());
        EXPECT_EQ(ToHex(hello.extensions), ToHex(extension));
        EXPECT_EQ(hello.leftOver, 0u);
    }
}

// Appendix B through the socket: the ClientKeyExchange carries A, and the
// master secret is the PRF of S and both randoms, as Python computes it.
TEST(TlsSrpClient, AppendixBExchangeGivesAAndTheMasterSecret)
{
    // The TLS 1.2 PRF written out with SHA-256. Two rounds give 64 bytes, of which the first 48
    // are the master secret. Both suites share it, as their SHA-1 is only the record MAC.
    const char kMaster[] = R"PY(
import hmac, hashlib, sys
premaster, seed = [bytes.fromhex(x) for x in sys.stdin.read().split()]
def p_sha256(secret, seed, n):
    out, a = b'', seed
    while len(out) < n:
        a = hmac.new(secret, a, hashlib.sha256).digest()
        out += hmac.new(secret, a + seed, hashlib.sha256).digest()
    return out[:n]
print(p_sha256(premaster, b'master secret' + seed, 48).hex())
)PY";
    for (const uint16_t suite : {uint16_t(0xC020), uint16_t(0xC01D)}) {
        SCOPED_TRACE(suite);
        CSrpSocket s("alice", "password123");
        s.tls->StartHandshake();
        s.ToClient(ServerFlight(suite, SrpServerKeyExchange(kN, {2}, kSalt, kB)));
        EXPECT_EQ(s.owner.events, (Events{"ready"}));
        const auto sent = s.Sent();
        ASSERT_EQ(sent.size(), 2u);
        ASSERT_EQ(sent[1].first, 16);
        Bytes expected;
        Append(&expected, kPublicA, 2);
        EXPECT_EQ(ToHex(sent[1].second), ToHex(expected));

        const Bytes hello = ServerHello(suite);
        const Bytes serverRandom(hello.begin() + 6, hello.begin() + 38);
        // The client random comes first in the seed; the other order would give a different
        // secret.
        const std::string seed = ToHex(s.tls->GetClientRandom(), 32) + ToHex(serverRandom);
        const std::string master = KvRunPython(kMaster, ToHex(Hex(kPremaster)) + " " + seed + "\n");
        ASSERT_FALSE(master.empty()) << "python3 did not answer";
        // Python's print ends its line with a newline, so one is added to our side.
        EXPECT_EQ(ToHex(s.tls->GetMasterSecret(), 48) + "\n", master);
    }
}

// Refused SRP values end the handshake with alert 10 before any ClientKeyExchange.
TEST(TlsSrpClient, RefusedServerValuesSendNoClientKeyExchange)
{
    // kN ends in E3, so adding one to the last byte needs no carry. The result is 1 modulo N: a
    // client that only refused B when B mod N is zero would accept it, so this case covers the
    // range of B as well.
    Bytes nPlusOne = kN;
    nPlusOne.back() += 1;
    // In "B cut short" the length in front of B still says 128 while 127 bytes follow, though the
    // handshake header matches the shortened body. The fault can therefore be found only by
    // reading the fields.
    const struct {
        const char* what;
        uint16_t suite;
        Bytes keyExchange;
        bool withKeyExchange;
    } cases[] = {
        {"the 1536-bit group", 0xC01D, SrpServerKeyExchange(kN1536, {2}, kSalt, kB), true},
        {"B = 0", 0xC01D, SrpServerKeyExchange(kN, {2}, kSalt, {0}), true},
        {"B = N", 0xC01D, SrpServerKeyExchange(kN, {2}, kSalt, kN), true},
        {"B = N + 1", 0xC020, SrpServerKeyExchange(kN, {2}, kSalt, nPlusOne), true},
        {"g = 5", 0xFF04, SrpServerKeyExchange(kN, {5}, kSalt, kB), true},
        {"B cut short", 0xC01D, [] { Bytes m = SrpServerKeyExchange(kN, {2}, kSalt, kB); m.pop_back(); return m; }(), true},
        {"empty", 0xFF03, {}, true},
        {"the library's SRP given RFC 5054 values", 0xFF01, SrpServerKeyExchange(kN, {2}, kSalt, kB), true},
        {"ServerHelloDone without a key exchange", 0xC01D, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSrpSocket s("alice", "password123");
        s.tls->StartHandshake();
        s.ToClient(ServerFlight(c.suite, c.keyExchange, c.withKeyExchange));
        EXPECT_EQ(s.owner.events, (Events{"error 2 10"}));
        const auto sent = s.Sent();
        ASSERT_EQ(sent.size(), 1u);   // the ClientHello only
        EXPECT_EQ(s.wire.closes, 1);
        // The alert went out as the last record.
        ASSERT_GE(s.wire.sent.size(), 7u);
        // The literal is split in the middle of a byte; joined, it reads 15 03 03 00 02 02 0a: an
        // alert record of two bytes, level 2 (fatal), description 10.
        EXPECT_EQ(ToHex(Bytes(s.wire.sent.end() - 7, s.wire.sent.end())), "15030300020" "20a");
    }
}

TEST(TlsSrpClient, RandomSourceFailureSendsNoClientHello)
{
    CSrpSocket s("alice", "password123", {}, FailingRandom);
    s.tls->StartHandshake();
    EXPECT_EQ(s.owner.events, (Events{"error 2 80"}));
    EXPECT_TRUE(s.Sent().empty());
    // The whole output is compared, not just its end, so the alert must be the only record. 0x50
    // is description 80, internal_error.
    EXPECT_EQ(ToHex(s.wire.sent), "1503030002" "0250");
}

// Each offered suite holds one reference on its factory; the socket lets go
// of them when it goes.
TEST(TlsSrpClient, SuitesHoldTheirFactories)
{
    const struct {
        const char* what;
        bool srp, srp2, kv1;
        std::string suites;
    } cases[] = {
        {"all three", true, true, true, "c03da156be28b8c3943b5981"},
        {"the library's SRP", true, false, false, "ff02ff01"},
        {"RFC 5054 only", false, true, false, "c020c01d"},
        {"hash only", false, false, true, "ff04ff03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tlshs::COwner owner;
        CRecordingSocket wire;
        CTlsClientSocket* tls = TlsClientSocketCreate(&owner, AppendixRandom);
        tls->AddRef();
        tls->GetFilter()->Attach(nullptr, &owner, &wire);
        // Returns null for a factory that is not wanted, which TlsSrpAddSuites accepts as long as
        // one of the three is given. The extra reference keeps the factory alive past the socket,
        // so its count can still be read then.
        auto make = [&](bool wanted, bool library) -> CTlsSrpClientHandshakeFactory* {
            if (!wanted)
                return nullptr;
            auto* f = library ? new CTlsSrpClientHandshakeFactory(tls, SrpClientCreate(AppendixRandom), nullptr)
                              : new CTlsSrpClientHandshakeFactory(tls, nullptr, Srp2ClientCreate(AppendixRandom));
            f->AddRef();   // the test's own
            return f;
        };
        CTlsSrpClientHandshakeFactory* factories[3] = {make(c.srp, true), make(c.srp2, false), make(c.kv1, false)};
        TlsSrpAddSuites(tls, "carol", factories[0], factories[1], factories[2]);
        for (auto* f : factories) {
            if (f != nullptr) {
                // One reference is the test's own and two come from the suites, as each factory
                // serves two of them.
                EXPECT_EQ(f->GetRefCount(), 3u);
            }
        }
        tls->StartHandshake();
        // Skips the five-byte record header and the four-byte handshake header. If nothing was
        // sent, the empty body makes the parser throw.
        EXPECT_EQ(ToHex(ParseClientHello(wire.sent.size() > 9 ? Bytes(wire.sent.begin() + 9, wire.sent.end()) : Bytes{})
                            .suites),
                  c.suites);
        // Drops the last reference to the socket, and its suites go with it. Only the test's
        // reference to each factory should remain, and the Release below then ends the factory.
        tls->Release();
        for (auto* f : factories) {
            if (f != nullptr) {
                EXPECT_EQ(f->GetRefCount(), 1u);
                EXPECT_EQ(f->Release(), 0u);
            }
        }
    }
}

TEST(TlsSrpClientDeathTest, SuitesWithoutAnyFactoryAssert)
{
    // This style runs the test binary anew for the child instead of only forking, which is the
    // sound choice when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CORE_EXPECT_ASSERTS("srpFact || srp2Fact || srp2Kv1Fact", {
        CSrpSocket s("alice", "pw");
        TlsSrpAddSuites(s.tls, "alice", nullptr, nullptr, nullptr);
    });
    // A new factory starts with a count of zero, so a Release without an AddRef before it must hit
    // the assertion.
    CORE_EXPECT_ASSERTS("m_refCount.count", {
        auto* f = new CTlsSrpClientHandshakeFactory(nullptr, nullptr, Srp2ClientCreate(AppendixRandom));
        f->Release();
    });
}

// Mutated ServerHello and ServerKeyExchange messages reach the real SRP
// clients in random pieces: no crash, at most one fatal error, and a
// ClientKeyExchange only after an acceptable key exchange.
TEST(TlsSrpFuzzTest, MutatedServerKeyExchange)
{
    // The fixed seed makes each run produce the same mutations, so a failing round can be
    // repeated.
    std::mt19937 rng(5054);
    const uint16_t suites[] = {0xC020, 0xC01D, 0xFF02, 0xFF01, 0xFF04, 0xFF03};
    for (int round = 0; round < 120; ++round) {
        CSrpSocket s("alice", "password123");
        s.tls->StartHandshake();
        Bytes flight = ServerFlight(suites[rng() % 6], SrpServerKeyExchange(kN, {2}, kSalt, kB));
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < edits; ++i) {
            // The five-byte record header is spared, so its length no longer fits after an
            // insertion or erasure. One byte too few leaves the client waiting for the rest of the
            // record; one too many is left over as the start of a next record.
            const size_t at = 5 + rng() % (flight.size() - 5);
            switch (rng() % 3) {
            // The mask is 1 to 255 and never 0, so this edit always changes the byte.
            case 0: flight[at] ^= static_cast<uint8_t>(1 + rng() % 255); break;
            case 1: flight.erase(flight.begin() + static_cast<long>(at)); break;
            default: flight.insert(flight.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
            }
        }
        size_t at = 0;
        // Feeding goes on after an error too, which is what puts the limit of one fatal error to
        // the test. Pieces of 1 to 200 bytes split headers and messages at arbitrary places.
        while (at < flight.size()) {
            const size_t take = std::min<size_t>(1 + rng() % 200, flight.size() - at);
            s.ToClient(Bytes(flight.begin() + static_cast<long>(at), flight.begin() + static_cast<long>(at + take)));
            at += take;
        }
        int errors = 0;
        for (const std::string& e : s.owner.events)
            errors += e.rfind("error 2 ", 0) == 0 ? 1 : 0;
        EXPECT_LE(errors, 1);
        const bool ready = !s.owner.events.empty() && s.owner.events.back() == "ready";
        // Ready means the ClientHello and a ClientKeyExchange. Otherwise, whether the client
        // refused the flight or still waits for bytes, only the ClientHello may have gone out.
        EXPECT_EQ(s.Sent().size(), ready ? 2u : 1u);
    }
}

} // namespace
