// SHA-1, SHA-256 and HMAC: the examples of FIPS 180 (including a million
// "a" fed in random pieces), the HMAC cases of RFC 2202 and RFC 4231, random
// messages and keys against Python's hashlib and hmac, the one-call helpers,
// the digests' behaviour after Final, the constant-time comparison, and the
// assertions of misuse.
#include "Services/Crypt/Crypt.h"

#include "Core/Tests/CoreTestSupport.h"
#include "Services/Crypt/Tests/CryptTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport/KvTest.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <sstream>

namespace {

using namespace crypttest;

using CptShaPaths = CryptPaths;

// These are 56 bytes, the shortest length whose padding needs a second block: the closing 0x80
// byte and the 8-byte length bring it to 65, one more than a 64-byte block holds.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// Runs once for each value of the fixture's parameter, so the same expected digests must come from
// the dispatched path and from the portable one.
TEST_P(CptShaPaths, Fips180Examples)
{
    struct Case {
        std::string message;
        const char* sha1;
        const char* sha256;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    // Each case makes new digests, because a SHA-1 object is closed once Final has been called on
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DigestPtr sha1(CryptDigestCreateSha1());
        DigestPtr sha256(CryptDigestCreateSha256());
        EXPECT_EQ(sha1->GetDigestBytes(), 20u);
        EXPECT_EQ(sha256->GetDigestBytes(), 32u);
        EXPECT_EQ(sha1->GetBlockBytes(), 64u);
        EXPECT_EQ(sha256->GetBlockBytes(), 64u);
        EXPECT_EQ(Digest(sha1.get(), Text(c.message)), c.sha1);
        EXPECT_EQ(Digest(sha256.get(), Text(c.message)), c.sha256);

        uint8_t out1[20];
        // The one-call helper must agree with the object that was fed through Update.
        CryptSha1Buffer(out1, static_cast<uint32_t>(c.message.size()), c.message.data());
        EXPECT_EQ(ToHex(out1, 20), c.sha1);
        // The pieces helper: the message cut in three.
        const size_t third = c.message.size() / 3;
        // For the 56-byte message third is 18 and the pieces are 18, 18 and 20 bytes, the last
        // taking the remainder. For "abc" they are 1 byte each, and for the empty message all
        // three are empty.
        const void* pieces[] = {c.message.data(), c.message.data() + third, c.message.data() + 2 * third};
        const uint32_t sizes[] = {static_cast<uint32_t>(third), static_cast<uint32_t>(third),
                                  static_cast<uint32_t>(c.message.size() - 2 * third)};
        uint8_t out256[32];
        CryptSha256Pieces(out256, 3, sizes, pieces);
        EXPECT_EQ(ToHex(out256, 32), c.sha256);
    }
}

// An empty update from a null buffer adds nothing, also in the middle of a
// partial block (it must not copy from the null buffer either).
TEST(CptSha, EmptyNullUpdatesAddNothing)
{
    DigestPtr sha1(CryptDigestCreateSha1());
    DigestPtr sha256(CryptDigestCreateSha256());
    for (ICryptDigest* digest : {static_cast<ICryptDigest*>(sha1.get()), static_cast<ICryptDigest*>(sha256.get())}) {
        // This null update meets a digest that has been fed nothing, while the one after "ab"
        // meets a block that already holds two bytes.
        digest->Update(nullptr, 0);
        digest->Update("ab", 2);
        digest->Update(nullptr, 0);
        digest->Update("c", 1);
    }
    // The expected values are those of "abc", since "ab" and "c" are the only bytes that count.
    EXPECT_EQ(ToHex(sha1->Final(), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ToHex(sha256->Final(), 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_P(CptShaPaths, MillionAInRandomPieces)
{
    const std::string a(1000000, 'a');
    DigestPtr sha1(CryptDigestCreateSha1());
    DigestPtr sha256(CryptDigestCreateSha256());
    // The seed is fixed and the standard defines the output of mt19937, so a failing sequence of
    // pieces comes back on the next run.
    std::mt19937 rng(11);
    for (size_t at = 0; at < a.size();) {
        // A piece has 0 to 299 bytes, so it may stay inside a block, cross a block boundary or
        // span several whole blocks. A draw of 0 makes an empty update and leaves the position
        // alone, and the minimum cuts the last piece to what is left.
        const size_t n = std::min<size_t>(a.size() - at, rng() % 300);
        sha1->Update(a.data() + at, static_cast<uint32_t>(n));
        sha256->Update(a.data() + at, static_cast<uint32_t>(n));
        at += n;
    }
    EXPECT_EQ(ToHex(sha1->Final(), 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(ToHex(sha256->Final(), 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CptSha, AfterFinal)
{
    const Bytes abc = Text("abc");
    // SHA-1 is closed by Final; Final again gives the same bytes; Reset reopens it.
    Crypt::CCryptDigestSha1 sha1;
    const std::string first = Digest(&sha1, abc);
    EXPECT_TRUE(sha1.IsComplete());
    // A repeated Final must not pad and hash the finished state once more, or this value would
    // differ from the first.
    EXPECT_EQ(ToHex(sha1.Final(), 20), first);
    sha1.Reset();
    EXPECT_FALSE(sha1.IsComplete());
    EXPECT_EQ(Digest(&sha1, abc), first);

    // SHA-256 stays open after Final (the handshake digest is read, then fed
    // on): later updates are accepted, and Reset starts a correct digest again.
    Crypt::CCryptDigestSha256 sha256;
    EXPECT_EQ(Digest(&sha256, abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(sha256.IsComplete());
    sha256.Update(abc.data(), 3);
    // This result is not compared. The step takes the object beyond its first digest, so that the
    // Reset below has leftover state to clear.
    sha256.Final();
    sha256.Reset();
    EXPECT_EQ(Digest(&sha256, abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_P(CptShaPaths, Rfc2202AndRfc4231)
{
    struct Case {
        Bytes key;
        Bytes data;
        const char* sha1;     // RFC 2202, empty where it has no such case
        const char* sha256;   // RFC 4231, empty where it has no such case
    };
    // The key is the bytes 0x01 to 0x19, which is 25 in decimal.
    Bytes key25;
    for (uint8_t i = 1; i <= 25; ++i)
        key25.push_back(i);
    // The 80-byte and 131-byte keys are longer than the 64-byte block, so HMAC has to replace them
    // with their digest. The shorter keys are used directly, padded with zeros.
    const Case cases[] = {
        {Bytes(20, 0x0b), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Text("Jefe"), Text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key25, Bytes(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Bytes(20, 0x0c), Text("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04",
         "a3b6167473100ee06e0c796c2955552b"},
        {Bytes(80, 0xaa), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112", ""},
        {Bytes(80, 0xaa), Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", ""},
        {Bytes(131, 0xaa), Text("Test Using Larger Than Block-Size Key - Hash Key First"), "",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes(131, 0xaa),
         Text("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
              "to be hashed before being used by the HMAC algorithm."),
         "", "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToHex(c.data));
        // An empty expected string starts with its terminating zero, so the test skips the
        // algorithm for which the table has no value.
        if (*c.sha1) {
            EXPECT_EQ(Hmac(CryptDigestCreateSha1(), c.key, c.data), c.sha1);
        }
        if (*c.sha256) {
            const std::string mac = Hmac(CryptDigestCreateSha256(), c.key, c.data);
            // The truncated case compares the first 32 hex digits. For the others the expected
            // text has all 64 digits, so substr returns the whole MAC.
            EXPECT_EQ(mac.substr(0, std::strlen(c.sha256)), c.sha256);   // case 5 is truncated to 128 bits
        }
    }
}

TEST(CptHmac, LongKeyEqualsItsDigestAndTheObjectIsReused)
{
    // 100 bytes exceed the 64-byte block of both digests, which forces the key to be hashed first.
    const Bytes key = Random(100, 12);
    const Bytes data = Random(77, 13);
    for (bool use256 : {false, true}) {
        SCOPED_TRACE(use256);
        DigestPtr digest(use256 ? CryptDigestCreateSha256() : CryptDigestCreateSha1());
        // Digest returns hex text, so it is turned back into the 20 or 32 raw bytes that serve as
        // the short key.
        const Bytes hashed = FromHex(Digest(digest.get(), key));
        std::unique_ptr<Crypt::CCryptHmac, CryptDeleter> mac(
            (use256 ? CryptDigestCreateSha256() : CryptDigestCreateSha1())->CreateHmac());
        mac->SetKey(key.data(), 100);
        const std::string long_ = Digest(mac.get(), data);
        // Final again returns the kept result.
        EXPECT_EQ(ToHex(mac->Final(), mac->GetDigestBytes()), long_);
        // The same object restarted with the digest as key gives the same MAC.
        mac->SetKey(hashed.data(), static_cast<uint32_t>(hashed.size()));
        // No Reset is needed after the earlier Final, because SetKey alone reopens the object for
        // a new message.
        EXPECT_EQ(Digest(mac.get(), data), long_);
        // And again with an empty message.
        mac->SetKey(key.data(), 100);
        const std::string empty = Digest(mac.get(), Bytes());
        // If SetKey left the kept result of the previous message in place, the empty message would
        // return that MAC. This check catches it.
        EXPECT_NE(empty, long_);
        // A new object keyed with the digest confirms the empty-message MAC independently of the
        // reused one.
        EXPECT_EQ(Hmac(use256 ? CryptDigestCreateSha256() : CryptDigestCreateSha1(), hashed, Bytes()), empty);
    }
}

TEST_P(CptShaPaths, RandomMessagesMatchPythonHashlibAndHmac)
{
    std::ostringstream input;
    std::vector<std::string> expected;
    std::mt19937 rng(14);
    for (uint32_t i = 0; i < 12; ++i) {
        // Key lengths run from 0 to 149, so they can fall on either side of the 64-byte block. The
        // separate seed ranges, 400 and up for keys and 500 and up for data, keep the two streams
        // different.
        const Bytes key = Random(rng() % 150, 400 + i);
        // The first round always has an empty message, since random lengths alone would rarely
        // produce one.
        const Bytes data = Random(i == 0 ? 0 : rng() % 3000, 500 + i);
        DigestPtr sha1(CryptDigestCreateSha1());
        DigestPtr sha256(CryptDigestCreateSha256());
        // The digests are fed in random pieces.
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min<size_t>(data.size() - at, rng() % 200);
            sha1->Update(data.data() + at, static_cast<uint32_t>(n));
            sha256->Update(data.data() + at, static_cast<uint32_t>(n));
            at += n;
        }
        // Each line holds the key and the data in hex. An empty value is written as "-", because
        // Python's split() would drop an empty field and the unpacking into two names would then
        // fail.
        input << (key.empty() ? "-" : ToHex(key)) << ' ' << (data.empty() ? "-" : ToHex(data)) << '\n';
        // The order and the single spaces must match the script's print call, as whole lines are
        // compared: SHA-1, SHA-256, HMAC-SHA-1, HMAC-SHA-256.
        expected.push_back(ToHex(sha1->Final(), 20) + ' ' + ToHex(sha256->Final(), 32) + ' ' +
                           Hmac(CryptDigestCreateSha1(), key, data) + ' ' +
                           Hmac(CryptDigestCreateSha256(), key, data));
    }
    // In a raw string the '\n' reaches Python as an escape sequence instead of breaking the line.
    // The script skips the empty string that split leaves after the last newline.
    const std::string script = R"(
import sys, hashlib, hmac
for line in sys.stdin.read().split('\n'):
    if not line: continue
    key, data = (b'' if x == '-' else bytes.fromhex(x) for x in line.split())
    print(hashlib.sha1(data).hexdigest(), hashlib.sha256(data).hexdigest(),
          hmac.new(key, data, 'sha1').hexdigest(), hmac.new(key, data, 'sha256').hexdigest())
)";
    std::istringstream output(KvRunPython(script, input.str()));
    std::string line;
    for (const std::string& ours : expected) {
        // The assertion stops the test when Python printed too few lines, instead of comparing
        // against a line that was not read.
        ASSERT_TRUE(std::getline(output, line));
        EXPECT_EQ(line, ours);
    }
}

TEST(CptSha, EqualConstTime)
{
    const Bytes a = Random(48, 15);
    Bytes b = a;
    EXPECT_EQ(CryptEqualConstTime(a.data(), b.data(), 48), 1);
    // With length 0 there is nothing to differ, so the answer is 1.
    EXPECT_EQ(CryptEqualConstTime(a.data(), b.data(), 0), 1);
    // Only the lowest bit of the last byte changes. All 48 bytes then compare as different, while
    // the first 47 are still equal, which shows that the length is respected at its end.
    b[47] ^= 0x01;
    EXPECT_EQ(CryptEqualConstTime(a.data(), b.data(), 48), 0);
    EXPECT_EQ(CryptEqualConstTime(a.data(), b.data(), 47), 1);
    b = a;
    // Now the first byte differs in its highest bit and 47 equal bytes follow, so a comparison
    // that kept only its latest byte would wrongly report equality.
    b[0] ^= 0x80;
    EXPECT_EQ(CryptEqualConstTime(a.data(), b.data(), 48), 0);
}

TEST(CptShaDeathTest, MisuseIsFatal)
{
    struct Case {
        // The text is used as a regular expression, which is why the bars of "||" are escaped in
        // the table.
        const char* text;
        std::function<void()> misuse;
    };
    // Static storage lets the lambdas use the bytes without capturing them.
    static const Bytes data = Random(16, 16);
    const Case cases[] = {
        {"!m_complete",
         [] {
             // This case needs SHA-1, since a SHA-256 digest accepts updates after Final.
             ICryptDigest* sha1 = CryptDigestCreateSha1();
             sha1->Final();
             sha1->Update(data.data(), 1);
         }},
        {"buffer \\|\\| !bytes", [] { CryptDigestCreateSha1()->Update(nullptr, 1); }},
        {"CCryptHmac must be initialized with a key", [] { CryptDigestCreateSha256()->CreateHmac()->Reset(); }},
        {"m_initialized && !m_complete", [] { CryptDigestCreateSha256()->CreateHmac()->Update(data.data(), 1); }},
        {"m_initialized && !m_complete",
         [] {
             ICryptSignedDigest* mac = CryptDigestCreateSha1()->CreateHmac();
             // With the key set the object is initialized, so it is the completed half of the
             // condition that fails here. In the case above it is the missing key, under the same
             // assertion text.
             mac->SetKey(data.data(), 16);
             mac->Final();
             mac->Update(data.data(), 1);
         }},
        {"m_initialized", [] { CryptDigestCreateSha1()->CreateHmac()->Final(); }},
    };
    coretest::ScopedReportFolder reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The misuse runs in a child process that must end with exit code 1. The stderr pattern is
        // empty and matches anything, because the message is looked for in the report file
        // instead.
        EXPECT_EXIT(c.misuse(), ::testing::ExitedWithCode(1), "");
        const std::string report = reports.Report();
        // The prefix and the line end pin the text on both sides, so the "m_initialized" case
        // cannot be satisfied by a report of "m_initialized && !m_complete".
        EXPECT_THAT(report, ::testing::ContainsRegex(std::string("Fatal error \\(0\\): ") + c.text + "\r\n"));
        // Two cases expect the same text, so a report left behind by one could make the next pass
        // without writing its own.
        std::filesystem::remove(reports.ReportPath());
    }
}

// The instructions and the portable code keep the same chaining state: a
// message whose pieces alternate between them digests as it does on one.
TEST(CptSha, PathsContinueEachOther)
{
    // This is 2379 bytes, 37 whole blocks and a tail of 11.
    const Bytes message = Random(64 * 37 + 11, 5);
    for (const bool sha256 : {false, true}) {
        DigestPtr whole(sha256 ? CryptDigestCreateSha256() : CryptDigestCreateSha1());
        // The reference digest is computed entirely on the portable code.
        Crypt::CryptForcePortable(true);
        const std::string expected = Digest(whole.get(), message);
        DigestPtr mixed(sha256 ? CryptDigestCreateSha256() : CryptDigestCreateSha1());
        size_t at = 0;
        bool portable = false;
        // The sizes grow as 1, 67, 265, 859, and the last piece is cut from 2641 to the remaining
        // 1187. The first, third and fifth pieces allow the instructions, the others force the
        // portable code, and the path changes in the middle of a partial block.
        for (size_t piece = 1; at < message.size(); piece = piece * 3 + 64, portable = !portable) {
            const size_t n = std::min(piece, message.size() - at);
            Crypt::CryptForcePortable(portable);
            mixed->Update(message.data() + at, static_cast<uint32_t>(n));
            at += n;
        }
        // The padding is done with the instructions allowed again. This also restores the
        // process-wide switch, which no fixture does for a plain TEST.
        Crypt::CryptForcePortable(false);
        EXPECT_EQ(ToHex(mixed->Final(), mixed->GetDigestBytes()), expected) << (sha256 ? "SHA-256" : "SHA-1");
    }
}

// The instructions are used exactly when the kernel lists them for the
// processor, and the switch turns them off.
TEST(CptSha, InstructionsFollowTheProcessorFlags)
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(info, line)) {
        // This tests for a line that starts with "flags". Only the first such line is read, so one
        // processor's list stands for all.
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string word; words >> word;)
                flags.insert(word);
            break;
        }
    }
    if (flags.empty())
        GTEST_SKIP() << "no processor flags in /proc/cpuinfo";
    const bool ssse3 = flags.count("ssse3") != 0;
    // SHA also needs SSE4.1 while AES needs only SSSE3 besides its own flag, the same conditions
    // that the cpuid detection applies.
    EXPECT_EQ(Crypt::CryptUseShaInstructions(), ssse3 && flags.count("sse4_1") && flags.count("sha_ni"));
    EXPECT_EQ(Crypt::CryptUseAesInstructions(), ssse3 && flags.count("aes"));
    Crypt::CryptForcePortable(true);
    EXPECT_FALSE(Crypt::CryptUseShaInstructions());
    EXPECT_FALSE(Crypt::CryptUseAesInstructions());
    // The switch is shared by the whole process, so it must be put back for the tests that run
    // afterwards.
    Crypt::CryptForcePortable(false);
}

// Bool() supplies false and true, which CryptPathName turns into the suffixes "Dispatched" and
// "Portable".
INSTANTIATE_TEST_SUITE_P(Paths, CptShaPaths, ::testing::Bool(), CryptPathName);

} // namespace
