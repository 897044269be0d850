// Preference storage: the account and character records (built records read
// by an independent python decoder, hand-made records of every version
// applied, the size limit, malformed and mutated records) and the local
// profile in a temporary archive (read and written by python's configparser).
#include "Products/Kv/Shell/PrData.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/Shell/Tests/PrefFakes.h"
#include "TestSupport/KvTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Global because the log sink is a plain function and cannot carry state. SetUp empties it, and
// tests that loop over cases empty it again before each case.
std::vector<std::string> g_log;

// Narrows each UTF-16 unit to one char. Units above 0xFF lose their upper half, so search the
// captured lines for ASCII fragments.
void CaptureLog(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* c = text; *c != 0; ++c) line += char(*c);
    g_log.push_back(line);
}

// Looks through everything captured since the last clear, so a check that something was not logged
// needs a clear before the call it is about.
bool Logged(const std::string& part)
{
    for (const std::string& line : g_log)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::string LogText()
{
    std::string text;
    for (const std::string& line : g_log) text += line + "\n";
    return text;
}

// Record pieces ---------------------------------------------------------------------------------------

void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

// Low byte first, as the records store their 16-bit numbers: 1000 gives E8 03.
Bytes U16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// The length counts the content without the three header bytes. Chunk('k', {1, 7, 0x55}) gives
// 'k', 3, 0, 1, 7, 0x55.
Bytes Chunk(char tag, const Bytes& content)
{
    Bytes out = {uint8_t(tag)};
    Append(&out, U16(uint32_t(content.size())));
    Append(&out, content);
    return out;
}

// The parts are joined with no framing of their own, so the same helper builds chunked records and
// the older ones made of bare items.
Bytes Record(uint32_t version, std::initializer_list<Bytes> parts)
{
    Bytes out = U16(version);
    for (const Bytes& part : parts) Append(&out, part);
    return out;
}

// Id i is bit i % 8 of byte i / 8: id 58 in an 8-byte set is bit 2 of byte 7. Ids must be below 8
// * n, since nothing here checks the index.
Bytes IdSet(const std::vector<uint32_t>& ids, uint32_t n)
{
    Bytes set(n, 0);
    for (uint32_t id : ids) set[id / 8] |= uint8_t(1u << (id % 8));
    return set;
}

uint32_t FlagId(uint32_t index) { return PrConstFlag(index)->recordId; }
uint32_t WindowId(uint32_t index) { return PrConstWindow(index)->recordId; }

std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

Bytes Build(uint32_t store)
{
    TArray<uint8_t> out;
    PrefBuildRecord(store, &out);
    return Bytes(out.begin(), out.end());
}

void Parse(uint32_t store, const Bytes& record) { PrefParseRecord(store, uint32_t(record.size()), record.data()); }

PrefWindowRecord Window(uint32_t flags, float x0, float y0, float x1, float y1) { return {flags, x0, y0, x1, y1}; }

// Floats are compared exactly. That works because records carry whole numbers, so callers must
// expect rounded offsets.
void ExpectWindow(uint32_t index, const PrefWindowRecord& want)
{
    const PrefWindowRecord& got = g_pref.windows[index];
    EXPECT_EQ(got.flags, want.flags) << "window " << index;
    EXPECT_EQ(got.x0, want.x0) << "window " << index;
    EXPECT_EQ(got.y0, want.y0) << "window " << index;
    EXPECT_EQ(got.x1, want.x1) << "window " << index;
    EXPECT_EQ(got.y1, want.y1) << "window " << index;
}

// Compares bytes, which is stricter than comparing fields: 0.0 and -0.0 would count as different.
bool IsDefaultWindow(uint32_t index)
{
    PrefWindowRecord def;
    PrefDefaultWindow(index, &def);
    return std::memcmp(&def, &g_pref.windows[index], sizeof(def)) == 0;
}

// An independent reader of the record format: one line per entry.
const char* const kDecoder = R"(
import sys, struct
data = bytes.fromhex(sys.stdin.read().strip())
print('version', struct.unpack_from('<H', data)[0])
pos = 2
def ids(mask):
    return [i for i in range(8 * len(mask)) if mask[i // 8] >> (i % 8) & 1]
while pos < len(data):
    tag = chr(data[pos]); length = struct.unpack_from('<H', data, pos + 1)[0]
    body = data[pos + 3:pos + 3 + length]; pos += 3 + length
    print('chunk', tag, length)
    if tag == 'f' and body[0]:
        n = body[0]; m = body[1:1 + n]; v = body[1 + n:1 + 2 * n]
        print('f n', n)
        for i in ids(m): print('f', i, v[i // 8] >> (i % 8) & 1)
    elif tag == 'k':
        for j in range(body[0]): print('k', body[1 + 2 * j], body[2 + 2 * j])
    elif tag == 's':
        p = 0
        while p < len(body):
            count = body[p]
            print('s', count, body[p + 1:p + 1 + 2 * count].decode('utf-16-le').split('\0')[0].encode().hex())
            p += 1 + 2 * count
    elif tag == 'v' and body[0]:
        n = body[0]; acc = int.from_bytes(body[1 + n:], 'little'); bit = 0
        print('v n', n)
        for i in ids(body[1:1 + n]):
            w = acc >> bit & 3; bit += 2
            print('v', i, w, acc >> bit & ((1 << (4 << w)) - 1)); bit += 4 << w
        print('v bytes', len(body) - 1 - n, (bit + 7) // 8)
    elif tag == 'w' and body[0]:
        n = body[0]; p = 1 + n
        for i in ids(body[1:1 + n]):
            f = body[p]; p += 1; pairs = []
            for short in (f & 0x20, f & 0x40):
                if short: a, b = struct.unpack_from('<bB', body, p); p += 2
                else: a, b = struct.unpack_from('<hH', body, p); p += 4
                pairs.append((a, b))
            flags = (f & 1) | (f & 0x1e) << 1
            out = []
            for (a, b), lo, hi in ((pairs[0], 4, 16), (pairs[1], 8, 32)):
                if flags & lo: out += [a, a + b]
                elif flags & hi: out += [a + b, a]
                else: out += [a, b - a]
            print('w', i, flags, out[0], out[2], out[1], out[3], 'short' if f & 0x20 else 'long', 'short' if f & 0x40 else 'long')
)";

// Sends the record as hex text through the script's standard input and splits its output into
// lines, one per entry.
std::vector<std::string> Decode(const Bytes& record)
{
    std::istringstream lines(KvRunPython(kDecoder, Hex(record)));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

// rfind with position 0 tests only the start of the line. Callers pass a trailing space, as in "v
// ", so that "version 8" is not taken for a value line.
std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// A fresh store at its defaults, log lines captured.
class PrDataTest : public ::testing::Test {
protected:
    // The fakes are reset before the defaults are loaded. Broadcasts are cleared and the sink
    // added last, so a test sees only the messages and log lines it causes itself.
    void SetUp() override
    {
        PrefFakesReset();
        g_pref.initialised = true;
        PrefResetWindowDefaults();
        PrefResetAccountDefaults();
        PrefResetCharacterDefaults();
        PrefResetLocalDefaults();
        gPrefFakes.broadcasts.clear();
        g_log.clear();
        LogAddSink(CaptureLog);
    }
    // The sink must go before the next test's SetUp adds it again.
    void TearDown() override { LogRemoveSink(CaptureLog); }
};

// The local profile's tests use an archive, whose file I/O starts the
// executive's worker threads: each runs in a child process of its own, so no
// later fork-style death test forks a process that has them.
class PrDataProfileTest : public PrDataTest {
protected:
    // Runs scenario with a new, empty archive as the default one. Failures inside the child do not
    // reach the parent by themselves, so the child turns them into exit code 1 and the parent
    // expects 0.
    template <typename Scenario>
    void InArchive(Scenario scenario)
    {
        // In this style the child starts the test program afresh and runs the test up to this
        // statement, so SetUp and anything before InArchive happens again there.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                std::random_device random;
                m_dir = fs::temp_directory_path() / ("kv-prdata-" + std::to_string(random()));
                fs::create_directories(m_dir);
                uint32_t error = 0;
                const HArchive archive =
                    ArchiveOpen((m_dir / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
                if (archive != nullptr) {
                    ArchiveSetDefault(archive);
                    // A fatal assertion in scenario returns from the lambda only, so the archive
                    // is still closed and the directory removed.
                    scenario();
                    // Unset before the handle is closed, so the default does not refer to a closed
                    // archive.
                    ArchiveSetDefault(nullptr);
                    HandleClose(archive);
                } else {
                    // Recorded instead of exiting at once, so the directory is still removed
                    // before the exit code is worked out.
                    ADD_FAILURE() << "archive not opened: " << error;
                }
                std::error_code ignored;
                fs::remove_all(m_dir, ignored);
                std::fflush(stdout);
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The profile file's bytes as kept in the archive.
    static Bytes ProfileBytes()
    {
        const HFile file = FileOpenId(3, FILE_OPEN_READ, nullptr);
        // An absent profile gives an empty vector, which callers have to check before indexing.
        if (file == nullptr) return {};
        uint32_t size = 0;
        const auto* content = static_cast<const uint8_t*>(FileLoad(file, &size));
        // The content is copied because FileUnload below gives the loaded block back.
        Bytes bytes = content == nullptr ? Bytes() : Bytes(content, content + size);
        if (content != nullptr) FileUnload(file, content);
        HandleClose(file);
        return bytes;
    }
    // Returns void because ASSERT_NE needs that. A failed open ends this helper but not its
    // caller.
    static void WriteProfileBytes(const Bytes& bytes)
    {
        const HFile file = FileOpenId(3, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        // Closed here so that the file is complete before PrefReadLocal opens it.
        HandleClose(file);
    }

    // Set inside the child process only; in the parent it stays empty.
    fs::path m_dir;
};

// Building ------------------------------------------------------------------------------------------

TEST_F(PrDataTest, AccountRecordReadsBackThroughAnIndependentDecoder)
{
    // Pairs of value and code. Value 0 is set to 1 below, so the record has to hold 200.
    gPrefFakes.codeTables[0] = {{0, 0}, {1, 200}, {2, 2}};
    // Flag 21 is on by default and flag 22 off, so these two lines move one flag in each
    // direction.
    PrefLoadFlag(21, 0);
    PrefLoadFlag(22, 1);
    PrefLoadFlag(37, 5);  // any non-zero word is on
    // Width codes: 0-7 in 4 bits, 8-127 in 8, 128-32767 in 16, larger in 32.
    PrefLoadValue(3, 7);
    // 8 would fit in 4 bits but already takes the 8-bit width. In the same way 32768 below would
    // fit in 16 bits but takes 32.
    PrefLoadValue(4, 8);
    PrefLoadValue(5, 32768);
    PrefLoadValue(6, 0xFFFFFFFFu);
    PrefLoadValue(29, 128);
    PrefLoadValue(0, 1);  // code-mapped: the record holds its code
    PrefLoadString(1, u"Slot \u00e9");
    // Slots left at zero are not written, so the record holds two pairs, for slots 0 and 116.
    uint32_t keys[PREF_KEYS] = {};
    keys[0] = 0x41;
    keys[116] = 0x1FF;  // only the low byte is kept
    PrefLoadKeyMap(keys);
    // Anchored left, so the pair is the left edge and the distance: 10.4 rounds to 10 and 300 - 10
    // = 290. That is above 255, so the horizontal pair needs the long form, while the vertical 0,
    // 0 stays short.
    const PrefWindowRecord left = Window(1 | 4, 10.4f, 0, 300, 0);
    PrefLoadWindow(1, &left);
    // Anchored right and top, so each pair starts from the second edge: 40 with 100 - 40 = 60, and
    // 20 with 200 - 20 = 180. Both fit the short form.
    const PrefWindowRecord right = Window(1 | 0x10 | 0x20, 100, 200, 40, 20);
    PrefLoadWindow(2, &right);
    // Without an anchor the second number is the sum of both: -500 + 1000 = 500 and 1000 - 20 =
    // 980. The first numbers do not fit a signed byte, so both pairs are long.
    const PrefWindowRecord wide = Window(1, -500, 1000, 1000, -20);
    PrefLoadWindow(3, &wide);
    const PrefWindowRecord hidden = Window(2, 0, 0, 0, 0);  // default place, hidden
    PrefLoadWindow(4, &hidden);

    // The nine account values take 138 bits, a 2-bit width code plus the number for each, which
    // fill 18 bytes. The "v bytes" line below checks this.
    const Bytes record = Build(PREF_STORE_ACCOUNT);
    const std::vector<std::string> lines = Decode(record);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "version 8");
    std::vector<std::string> chunks = LinesStarting(lines, "chunk");
    ASSERT_EQ(chunks.size(), 5u);
    // Position 6 follows "chunk " and is the tag, so this fixes the order of the chunks.
    for (size_t c = 0; c < chunks.size(); ++c) EXPECT_EQ(chunks[c][6], "fksvw"[c]);

    // Flags: every account flag by record id, n = 12.
    std::vector<std::string> flags;
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (PrConstFlag(i)->store == PREF_STORE_ACCOUNT) order.push_back(i);
    // The decoder reports flags in mask order, which is by record id and not by table index.
    std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) { return FlagId(a) < FlagId(b); });
    // 12 mask bytes cover the ids 0 to 95.
    flags.push_back("f n 12");
    for (uint32_t i : order) flags.push_back("f " + std::to_string(FlagId(i)) + (g_pref.flags[i] ? " 1" : " 0"));
    EXPECT_EQ(LinesStarting(lines, "f "), flags);
    EXPECT_THAT(flags, ::testing::Contains("f 5 1"));   // flag 22
    EXPECT_THAT(flags, ::testing::Contains("f 9 0"));   // flag 21
    EXPECT_THAT(flags, ::testing::Contains("f 79 1"));  // flag 37

    EXPECT_EQ(LinesStarting(lines, "k "), (std::vector<std::string>{"k 0 65", "k 116 255"}));
    // The count is 7 for six characters because it includes the terminator. The decoder prints the
    // text as UTF-8, hence C3 A9 for the last letter.
    EXPECT_EQ(LinesStarting(lines, "s "), (std::vector<std::string>{"s 7 " + Hex({'S', 'l', 'o', 't', ' ', 0xC3, 0xA9})}));
    // Values by record id: 0 -> 27 (code 200), 3-6 -> 29-32, 16-18 -> 24-26, 29 -> 33.
    EXPECT_EQ(LinesStarting(lines, "v "),
              (std::vector<std::string>{"v n 8", "v 24 0 0", "v 25 0 0", "v 26 0 0", "v 27 2 200", "v 29 0 7",
                                        "v 30 1 8", "v 31 3 32768", "v 32 3 4294967295", "v 33 2 128",
                                        "v bytes 18 18"}));
    // Windows: shown at the default place left out; offsets rounded.
    const std::vector<std::string> windows = LinesStarting(lines, "w ");
    std::vector<std::string> expected = {
        "w " + std::to_string(WindowId(4)) + " 0 0 0 0 0 short short",
        "w " + std::to_string(WindowId(3)) + " 1 -500 1000 1000 -20 long long",
        "w " + std::to_string(WindowId(1)) + " 5 10 0 300 0 long short",
        "w " + std::to_string(WindowId(2)) + " 49 100 200 40 20 short short",
    };
    // The hidden ones at their default place are written too (they come back hidden).
    for (uint32_t i = 50; i < PREF_WINDOWS; ++i)
        if (PrConstWindow(i)->store == PREF_STORE_ACCOUNT) expected.push_back("w " + std::to_string(WindowId(i)) + " 0 0 0 0 0 short short");
    // Compared without order, because the expected lines are listed by table index and the record
    // has them by id.
    EXPECT_THAT(windows, ::testing::UnorderedElementsAreArray(expected));
}

// Fills the store with random content, builds both records, returns to the defaults and applies
// the records. The fixed seed gives the same content on each run.
TEST_F(PrDataTest, RecordsRoundTripTheirStores)
{
    // Value 17 is set to 4 below, travels as 9 and must be mapped back to 4.
    gPrefFakes.codeTables[17] = {{0, 3}, {1, 1}, {4, 9}};
    // A store with every kind away from its defaults.
    std::mt19937 random(3);
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) PrefLoadFlag(i, random() % 2);
    // Shifting by 0 to 31 bits varies the size of the numbers, so that different widths come up.
    for (uint32_t i : {3u, 4u, 5u, 6u, 29u}) PrefLoadValue(i, uint32_t(random()) >> (random() % 32));
    PrefLoadValue(17, 4);
    PrefLoadString(1, u"1,2,3 \u4e2d");
    uint32_t keys[PREF_KEYS];
    // Kept below 256 because a record holds one byte per key, and a larger word would not come
    // back equal.
    for (uint32_t& k : keys) k = random() % 256;
    PrefLoadKeyMap(keys);
    // Placements the record can hold: the second number of each pair is
    // unsigned and below 65536.
    const auto axis = [&](uint32_t flags, uint32_t lowBit, uint32_t highBit, float* o0, float* o1) {
        // a may be negative and d may not, matching the signed first and unsigned second number of
        // a pair. The edges are then derived from the two: a = -50 and d = 300 give -50, 250 with
        // the low anchor, 250, -50 with the high one and -50, 350 with none.
        const int a = int(random() % 401) - 200;
        const int d = int(random() % 30000);
        if (flags & lowBit) {
            *o0 = float(a);
            *o1 = float(a + d);
        } else if (flags & highBit) {
            *o0 = float(a + d);
            *o1 = float(a);
        } else {
            *o0 = float(a);
            *o1 = float(d - a);
        }
    };
    for (uint32_t i = 0; i < 40; ++i) {
        // The mask 0x3D leaves out bit 2, the default placement, so each of these windows has a
        // placement of its own to write.
        PrefWindowRecord w = Window(random() & 0x3D, 0, 0, 0, 0);
        axis(w.flags, 4, 0x10, &w.x0, &w.x1);
        axis(w.flags, 8, 0x20, &w.y0, &w.y1);
        PrefLoadWindow(i, &w);
    }
    // A full copy, needed because the resets below overwrite the store.
    const PrefState before = g_pref;
    const Bytes account = Build(PREF_STORE_ACCOUNT);
    const Bytes character = Build(PREF_STORE_CHARACTER);
    // Beyond the limit windows would be left out, and the comparison below would fail for that
    // reason instead.
    EXPECT_LE(account.size(), PREF_RECORD_MAX_SIZE);

    // Back to the defaults, so that equal content afterwards can only come from the records.
    PrefResetWindowDefaults();
    PrefResetAccountDefaults();
    PrefResetCharacterDefaults();
    Parse(PREF_STORE_ACCOUNT, account);
    Parse(PREF_STORE_CHARACTER, character);
    EXPECT_FALSE(Logged("Pref:")) << LogText();
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        // Local flags are left out: neither record carries them.
        if (PrConstFlag(i)->store != PREF_STORE_LOCAL) {
            EXPECT_EQ(g_pref.flags[i], before.flags[i]) << "flag " << i;
        }
    }
    for (uint32_t i : {3u, 4u, 5u, 6u, 17u, 29u}) EXPECT_EQ(g_pref.values[i], before.values[i]) << "value " << i;
    EXPECT_EQ(std::u16string(g_pref.texts[1]), before.texts[1]);
    EXPECT_EQ(0, std::memcmp(g_pref.keyMap, before.keyMap, sizeof(keys)));
    // Windows come back with their placements; the default-placement bit is
    // not kept, which only matters for the ones at their default place.
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i) {
        if (PrConstWindow(i)->store != PREF_STORE_ACCOUNT) continue;
        PrefWindowRecord want = before.windows[i];
        // Only a window with both bits set, shown at its default place, is left out of the record
        // and keeps bit 2 from the defaults. A hidden one with flags 2 is written and comes back
        // as 0.
        if ((want.flags & 3) != 3) want.flags &= ~2u;
        ExpectWindow(i, want);
    }
    // Only whole stores travel: the character record holds no texts, values or windows.
    const std::vector<std::string> lines = Decode(character);
    // The two records count their versions separately: 5 here, 8 for the account. The 17 bytes of
    // flags are a count byte, 8 bytes of mask and 8 of values; the empty value and window chunks
    // keep their zero count byte.
    EXPECT_EQ(lines[0], "version 5");
    EXPECT_EQ(LinesStarting(lines, "chunk"),
              (std::vector<std::string>{"chunk f 17", "chunk s 0", "chunk v 1", "chunk w 1"}));
}

TEST_F(PrDataTest, AccountRecordStaysWithinTheServersLimit)
{
    // Every account window away from its place in long form: far over 1,024 bytes.
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i) {
        // No offset fits a signed byte, so each entry takes 9 bytes: one for its flags and two
        // long pairs of 4.
        const PrefWindowRecord w = Window(1, 1000.0f + float(i), -2000, 5000, 3000);
        PrefLoadWindow(i, &w);
    }
    // The longest text, which a count byte cannot hold with its terminator.
    std::u16string text(255, u'x');
    // 255 characters and the terminator make 256, one more than the count byte can say. The text
    // is cut to 254, which gives a count of 255.
    PrefLoadString(1, text.c_str());
    const PrefState before = g_pref;
    const Bytes record = Build(PREF_STORE_ACCOUNT);
    EXPECT_LE(record.size(), PREF_RECORD_MAX_SIZE);
    // The lower bound shows that windows are dropped one by one as needed and not all together: an
    // entry is 9 bytes, so little room may stay unused.
    EXPECT_GT(record.size(), PREF_RECORD_MAX_SIZE - 40);
    EXPECT_TRUE(Logged("left out of the record"));
    EXPECT_TRUE(Logged("cut to 254"));

    // Windows missing from the record keep what is in the store, so they have to be at their
    // defaults before it is applied.
    PrefResetWindowDefaults();
    Parse(PREF_STORE_ACCOUNT, record);
    EXPECT_EQ(std::u16string(g_pref.texts[1]), std::u16string(254, u'x'));
    // The windows of the lowest indexes are kept; the rest fell back to defaults.
    uint32_t kept = 0;
    // Counts the unbroken run of restored windows from index 0. The last loop then requires
    // defaults for the rest, so a gap in the run would fail there.
    while (kept < PREF_WINDOWS && !IsDefaultWindow(kept)) {
        ExpectWindow(kept, before.windows[kept]);
        ++kept;
    }
    EXPECT_GT(kept, 30u);
    for (uint32_t i = kept; i < PREF_WINDOWS; ++i) EXPECT_TRUE(IsDefaultWindow(i)) << "window " << i;
}

// Applying ------------------------------------------------------------------------------------------

TEST_F(PrDataTest, ReceivedAccountRecordsFollowTheirVersion)
{
    // The content is 25 bytes: the mask size, the mask and the values. Flag 23 has record id 3, so
    // mask and values both start with 0x08.
    const Bytes flagsOn23 = Chunk('f', [] {
        Bytes c = {12};
        Append(&c, IdSet({FlagId(23)}, 12));
        Append(&c, IdSet({FlagId(23)}, 12));
        return c;
    }());
    struct Case {
        const char* name;
        Bytes record;
        uint32_t flag23;  // flag 23 (record id 3) starts at 0
        bool ignored;
    };
    // Versions 1 to 8 are accepted. Up to version 3 the record is made of bare items, from version
    // 4 on of chunks. The version 4 record with a cut chunk header is dropped as a whole: its good
    // flag chunk is not applied either.
    const Case cases[] = {
        {"version 9", Record(9, {flagsOn23}), 0, true},
        {"version 0", Record(0, {flagsOn23}), 0, true},
        {"too short", Bytes{8}, 0, true},
        {"version only", Record(8, {}), 0, false},
        {"unknown chunk skipped", Record(8, {Chunk('x', {1, 2, 3, 4, 5}), flagsOn23}), 1, false},
        {"version 5 chunks", Record(5, {flagsOn23}), 1, false},
        {"version 4 with a broken chunk frame", Record(4, {flagsOn23, Bytes{'x', 9}}), 0, true},
        // Version 1: 'f' + one word, 0x0008 -> mask 0x78, values 0x48 (ids 3 and 6).
        {"version 1 flag word", Record(1, {Bytes{'f', 0x08, 0x00}}), 1, false},
        {"version 1 flag word off", Record(1, {Bytes{'f', 0x40, 0x00}, Bytes{'k', 0}}), 0, false},
        {"version 1 unknown item", Record(1, {Bytes{'f', 0x08, 0x00}, Bytes{'s', 0}}), 0, true},
        {"version 1 missing bytes", Record(1, {Bytes{'f', 0x08}}), 0, true},
        {"version 2 mask and values", Record(2, {Bytes{'f', 0x08, 0, 0x08, 0}}), 1, false},
        {"version 3 items", Record(3, {Bytes{'f', 2, 0x08, 0, 0x08, 0, 's', 0}}), 1, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because Logged would otherwise still find an earlier case's
        // message.
        g_log.clear();
        PrefLoadFlag(23, 0);
        PrefLoadFlag(47, 1);  // record id 4: in the version-1 mask, off
        PrefLoadFlag(48, 0);  // record id 6: a character flag, never taken from an account record
        Parse(PREF_STORE_ACCOUNT, c.record);
        EXPECT_EQ(g_pref.flags[23], c.flag23) << c.name;
        EXPECT_EQ(Logged("ignored"), c.ignored) << c.name;
        EXPECT_EQ(g_pref.flags[48], 0u) << c.name;
        // The case name decides the expectation here: names starting with "version 1 flag word"
        // expect flag 47 off. Keep that prefix when renaming or adding cases.
        EXPECT_EQ(g_pref.flags[47], std::string(c.name).rfind("version 1 flag word", 0) == 0 ? 0u : 1u) << c.name;
    }
    // An empty record may come with a null pointer. The last case above logs no "ignored", so the
    // message found here is from this call.
    PrefParseRecord(PREF_STORE_ACCOUNT, 0, nullptr);
    EXPECT_TRUE(Logged("ignored"));
}

TEST_F(PrDataTest, WindowEntriesDecodeAsWritten)
{
    // F = 0x61: shown, no anchor bits, both pairs short; horizontal -3, 40.
    const uint32_t id = WindowId(5);
    // The mask size is a multiple of 4 bytes, just large enough for the id: id 49 needs 8 bytes.
    Bytes w = {uint8_t(4 * (id / 32 + 1))};
    Append(&w, IdSet({id}, w[0]));
    Append(&w, {0x61, 0xFD, 40, 5, 7});
    Parse(PREF_STORE_ACCOUNT, Record(8, {Chunk('w', w)}));
    // With no anchor bit the second edge is the second number minus the first: 40 - (-3) = 43 and
    // 7 - 5 = 2.
    ExpectWindow(5, Window(1, -3, 5, 43, 2));
    ASSERT_FALSE(gPrefFakes.broadcasts.empty());
    EXPECT_EQ(gPrefFakes.broadcasts.back().id, PREF_MSG_WINDOW);
    EXPECT_EQ(gPrefFakes.broadcasts.back().index, 5u);

    // Long forms and the anchor bits: F bit 1 left, 2 bottom, 3 right, 4 top.
    struct Case {
        Bytes entry;
        PrefWindowRecord want;
    };
    // The anchor bits sit one place lower in an entry than in the store, so 0x02 | 0x04 becomes 4
    // | 8. In the third case 0x8000 and 0xFFFF are the extremes of the long form, -32768 and
    // 65535, giving 65535 + 32768 = 98303. In the fourth 0xFE is read unsigned, so 254 - 126 =
    // 128.
    const Case cases[] = {
        {{0x02 | 0x04, 0x18, 0xFC, 0x10, 0x00, 0x9C, 0xFF, 0xE8, 0x03}, Window(4 | 8, -1000, -100, -984, 900)},
        {{0x08 | 0x10 | 0x60, 10, 20, 0x82, 7}, Window(0x10 | 0x20, 30, -119, 10, -126)},
        {{0x01 | 0x40, 0x00, 0x80, 0xFF, 0xFF, 1, 2}, Window(1, -32768, 1, 98303, 1)},
        {{0x01 | 0x20, 0x7E, 0xFE, 0x00, 0x00, 0x00, 0x00}, Window(1, 126, 0, 128, 0)},
    };
    for (const Case& c : cases) {
        Bytes chunk = {uint8_t(4 * (id / 32 + 1))};
        Append(&chunk, IdSet({id}, chunk[0]));
        Append(&chunk, c.entry);
        // Every case goes to the same window, so each entry has to replace the one before it
        // completely, the shown bit included.
        Parse(PREF_STORE_ACCOUNT, Record(8, {Chunk('w', chunk)}));
        ExpectWindow(5, c.want);
    }
}

// Each older version resets a fixed list of windows once its record has been applied. The lists do
// not add up: a version 4 record resets 17 and 55 but not 6, which belongs to version 5.
TEST_F(PrDataTest, OlderAccountVersionsResetTheirOwnWindows)
{
    const uint32_t touched[] = {6, 17, 54, 55, 72};
    struct Case {
        uint32_t version;
        std::vector<uint32_t> reset;
    };
    const Case cases[] = {{3, {}}, {4, {17, 55}}, {5, {6}}, {6, {72}}, {7, {54}}, {8, {}}};
    // A template with an empty flag chunk. Its version byte is filled in for each case below.
    const Bytes empty = Record(0, {Chunk('f', {0})});
    for (const Case& c : cases) {
        g_log.clear();
        const PrefWindowRecord moved = Window(1 | 4, 11, 12, 13, 14);
        for (uint32_t i : touched) PrefLoadWindow(i, &moved);
        Bytes record = empty;
        record[0] = uint8_t(c.version);
        // Version 3 has no chunk lengths, so it needs a flag item of its own with a zero count.
        if (c.version == 3) record = Record(3, {Bytes{'f', 0}});
        Parse(PREF_STORE_ACCOUNT, record);
        EXPECT_FALSE(Logged("ignored"));
        for (uint32_t i : touched) {
            const bool reset = std::find(c.reset.begin(), c.reset.end(), i) != c.reset.end();
            EXPECT_EQ(IsDefaultWindow(i), reset) << "version " << c.version << " window " << i;
        }
        // A walk that fails resets nothing.
        for (uint32_t i : touched) PrefLoadWindow(i, &moved);
        // A tag with nothing after it is incomplete both as a chunk and as a version 3 item, so
        // one extra byte breaks every case.
        record.push_back('k');
        Parse(PREF_STORE_ACCOUNT, record);
        for (uint32_t i : touched) EXPECT_FALSE(IsDefaultWindow(i)) << "version " << c.version << " window " << i;
    }
}

TEST_F(PrDataTest, VersionThreeItemsBecomeChunksAndHideWindows44To72)
{
    // Windows 43 and 44 shown with short pairs; 72 with long ones; 73 shown.
    std::vector<uint32_t> indexes = {43, 44, 72, 73};
    // Entries follow the mask from the lowest id up, so they have to be written in id order and
    // not in index order.
    std::sort(indexes.begin(), indexes.end(), [](uint32_t a, uint32_t b) { return WindowId(a) < WindowId(b); });
    std::vector<uint32_t> ids;
    for (uint32_t i : indexes) ids.push_back(WindowId(i));
    // A mask of 16 bytes, enough for the ids 0 to 127.
    Bytes items = {'w', 16};
    Append(&items, IdSet(ids, 16));
    for (uint32_t i : indexes) {
        if (i == 72)
            Append(&items, {0x01, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40, 0x00});
        else
            Append(&items, {0x61, uint8_t(i), 5, 6, 7});
    }
    // Count 3 covers "Ok" and its terminator, two bytes each.
    Append(&items, {'s', 3, 'O', 0, 'k', 0, 0, 0});
    Append(&items, {'k', 1, 7, 0x55});
    Parse(PREF_STORE_ACCOUNT, Record(3, {items}));
    EXPECT_FALSE(Logged("ignored")) << LogText();
    ExpectWindow(43, Window(1, 43, 6, 5 - 43, 1));
    // The entry has its shown bit set, as those of 43 and 73 do, yet 44 and 72 come out hidden
    // with their placement kept. The four windows lie on both sides of each end of the range.
    ExpectWindow(44, Window(0, 44, 6, 5 - 44, 1));
    ExpectWindow(72, Window(0, 16, 48, 32 - 16, 64 - 48));
    ExpectWindow(73, Window(1, 73, 6, 5 - 73, 1));
    EXPECT_EQ(std::u16string(g_pref.texts[1]), u"Ok");
    EXPECT_EQ(g_pref.keyMap[7], 0x55u);
}

TEST_F(PrDataTest, MalformedChunksKeepWhatWasApplied)
{
    // The mask names flags 22 and 23 and the values only 23, so the chunk turns one off and the
    // other on. Both changes must survive the broken chunk that follows.
    const Bytes flags = Chunk('f', [] {
        Bytes c = {12};
        Append(&c, IdSet({FlagId(23), FlagId(22)}, 12));
        Append(&c, IdSet({FlagId(23)}, 12));
        return c;
    }());
    struct Case {
        const char* name;
        Bytes tail;
        uint32_t key3;  // key slot 3 after the record (starts at 0)
    };
    // A current record is applied piece by piece, so even the good pair inside a broken key chunk
    // stays: slot 3 becomes 9. In the value case the mask asks for 64 values, but the single byte
    // 0x03 begins with width code 3, which needs 32 more bits.
    const Case cases[] = {
        {"key slot 117 after a good pair", Chunk('k', {2, 3, 9, 117, 1}), 9},
        {"incomplete key pair", Chunk('k', {2, 3, 9, 4}), 9},
        {"text shorter than its count", Chunk('s', {5, 'a', 0}), 0},
        {"value stream past the end", Chunk('v', {8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}), 0},
        {"incomplete window entry", Chunk('w', {4, 0xFF, 0xFF, 0xFF, 0xFF, 0x61, 1}), 0},
        {"chunk header cut", Bytes{'f', 1}, 0},
        {"skipped chunk longer than the record", Bytes{'q', 50, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        // Both flags start opposite to what the chunk sets, so a chunk that was not applied would
        // show.
        PrefLoadFlag(23, 0);
        PrefLoadFlag(22, 1);
        uint32_t keys[PREF_KEYS] = {};
        PrefLoadKeyMap(keys);
        const PrefState before = g_pref;
        g_log.clear();
        Bytes record = Record(8, {flags, c.tail});
        Parse(PREF_STORE_ACCOUNT, record);
        EXPECT_EQ(g_pref.flags[23], 1u) << c.name;
        EXPECT_EQ(g_pref.flags[22], 0u) << c.name;
        EXPECT_EQ(g_pref.keyMap[3], c.key3) << c.name;
        EXPECT_TRUE(Logged("malformed")) << c.name;
        // No case may change the text, including the one whose text claims 5 units and brings one
        // and a half.
        EXPECT_EQ(std::u16string(g_pref.texts[1]), before.texts[1]) << c.name;
    }
}

TEST_F(PrDataTest, CharacterRecordsOfEveryVersion)
{
    // Character flags 11-16 have record ids 36, 58, 10-13; 48 and 49 ids 6 and 7.
    struct Case {
        const char* name;
        Bytes record;
        std::vector<uint32_t> on, off;  // flags after the record (all start at the other value)
        bool ignored;
    };
    // The mask names flags 11, 12, 48, 49 and the account's 23, and the values turn on 12, 49 and
    // 23. Flag 23 has to stay off all the same, as a character record may not set it.
    Bytes v5 = {8};
    Append(&v5, IdSet({36, 58, 6, 7, 3}, 8));
    Append(&v5, IdSet({58, 7, 3}, 8));
    // Versions 2 to 5 are accepted. In version 4 the mask 0x0440 names ids 6 and 10 and the values
    // 0x0040 turn on id 6 only, so flag 48 goes on and 13 off. In version 3 the word 0x2080 turns
    // on ids 7 and 13, flags 49 and 16.
    const Case cases[] = {
        {"version 5", Record(5, {Chunk('f', v5), Chunk('v', {0}), Chunk('w', {0})}), {12, 49}, {11, 48}, false},
        {"version 6", Record(6, {Chunk('f', v5)}), {}, {}, true},
        {"version 1", Record(1, {Bytes{1}}), {}, {}, true},
        // Version 4: 'f' + mask + values, key pairs and window entries dropped.
        {"version 4",
         Record(4, {Bytes{'f', 0x40, 0x04, 0x40, 0x00, 'k', 1, 2, 3, 'w', 2, 9, 0x61, 1, 2, 3, 4, 9, 0x01, 1, 2, 3, 4, 5,
                          6, 7, 8}}),
         {48}, {13},
         false},
        {"version 4 bad window", Record(4, {Bytes{'f', 0x40, 0x04, 0x40, 0x00, 'w', 1, 9, 0x01, 1}}), {}, {}, true},
        // Version 3: 'f' + values, which are also the mask.
        {"version 3", Record(3, {Bytes{'f', 0x80, 0x20, 'k', 0}}), {49, 16}, {}, false},
        // Version 2: a byte of choices and key pairs; its flags are the account's.
        {"version 2", Record(2, {Bytes{0x01, 4, 5, 6, 7}}), {}, {}, false},
        {"version 2 odd pair", Record(2, {Bytes{0x01, 4, 5, 6}}), {}, {}, true},
    };
    for (const Case& c : cases) {
        for (uint32_t i : c.on) PrefLoadFlag(i, 0);
        for (uint32_t i : c.off) PrefLoadFlag(i, 1);
        PrefLoadFlag(23, 0);  // record id 3: an account flag
        const PrefState before = g_pref;
        g_log.clear();
        Parse(PREF_STORE_CHARACTER, c.record);
        EXPECT_EQ(Logged("ignored"), c.ignored) << c.name;
        for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
            uint32_t want = before.flags[i];
            if (std::find(c.on.begin(), c.on.end(), i) != c.on.end()) want = 1;
            if (std::find(c.off.begin(), c.off.end(), i) != c.off.end()) want = 0;
            // Compares every flag, so one changed by mistake fails as well as one not changed.
            EXPECT_EQ(g_pref.flags[i], want) << c.name << " flag " << i;
        }
        // The version 4 and 2 records carry key pairs, which must not reach the key map.
        EXPECT_EQ(0, std::memcmp(g_pref.keyMap, before.keyMap, sizeof(g_pref.keyMap))) << c.name;
    }
}

// Applies 3000 damaged records, made from a current one and a version 3 one in turn. The main
// check is that each call returns; the fixed seed makes a failing round repeatable.
TEST_F(PrDataTest, MutatedRecordsNeverCrash)
{
    for (uint32_t i = 0; i < 30; ++i) {
        const PrefWindowRecord w = Window(1 | ((i % 4) << 2), float(i * 37), float(i) - 15, 700, -3);
        PrefLoadWindow(i, &w);
    }
    PrefLoadString(1, u"abc");
    const Bytes account = Build(PREF_STORE_ACCOUNT);
    // The window mask names 8 ids and the 40 bytes after it form 8 short entries of 5 bytes, so
    // the record is complete before it is damaged.
    const Bytes older = Record(3, {Bytes{'f', 2, 1, 2, 3, 4, 'k', 1, 5, 6, 's', 1, 'a', 0, 'w', 4, 0xFF, 0, 0, 0}, Bytes(40, 0x61)});
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
        Bytes record = round % 2 ? account : older;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % record.size();
            switch (random() % 3) {
            case 0: record[at] = uint8_t(random()); break;
            case 1: record.resize(at); break;
            default: record.insert(record.begin() + long(at), uint8_t(random())); break;
            }
            // An emptied record ends the edits, since the next round would take random() % 0.
            if (record.empty()) break;
        }
        // Sets the version to 0 to 8 in every fifth round, so that the readers of other versions
        // are reached too.
        if (!record.empty() && round % 5 == 0) record[0] = uint8_t(random() % 9);
        const uint32_t store = random() % 2;
        PrefParseRecord(store, uint32_t(record.size()), record.empty() ? nullptr : record.data());
        // Whatever a record claims, the stored text must stay terminated within 255 characters.
        ASSERT_LE(std::u16string(g_pref.texts[1]).size(), 255u);
    }
}

// The local profile -------------------------------------------------------------------------------------

TEST_F(PrDataProfileTest, LocalProfileIsUtf16WithSectionPrefs)
{
    InArchive([&] {
        // No profile yet: everything stays as it is, silently.
        const PrefState start = g_pref;
        // A missing profile is a normal first start, so nothing may change and nothing may be
        // logged.
        PrefReadLocal();
        EXPECT_EQ(0, std::memcmp(&start, &g_pref, sizeof(g_pref)));
        EXPECT_TRUE(g_log.empty()) << LogText();
        PrefLoadFlag(54, 1);     // SoundEax
        PrefLoadFlag(65, 0);     // VerticalSync
        PrefLoadOption(6, 3);    // UiScale: choice index 3 (value 2)
        PrefLoadValue(14, 1920); // ScreenSizeX
        PrefLoadValue(8, 229376);
        PrefLoadString(0, u"me@example.org");
        // The assertion returns from the scenario only, and InArchive still cleans up and reports
        // the failure.
        ASSERT_TRUE(PrefWriteLocal());
        const Bytes file = ProfileBytes();
        ASSERT_GE(file.size(), 2u);
        // FF FE is the byte order mark of little-endian UTF-16.
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xFE);
        // Python's own parser reads the file. optionxform = str keeps the case of the keys, which
        // are lowered by default, and without interpolation a percent sign has no special meaning.
        const std::string oracle = KvRunPython(
            "import sys, configparser\n"
            "text = bytes.fromhex(sys.stdin.read().strip()).decode('utf-16-le').lstrip('\\ufeff')\n"
            "c = configparser.ConfigParser(interpolation=None); c.optionxform = str\n"
            "c.read_string(text)\n"
            "print(c.sections())\n"
            "p = c['prefs']\n"
            "print(p['SoundEax'], p['VerticalSync'], p['UiScale'], p['ScreenSizeX'], p['FullscreenGamma'], p['Email'])\n"
            "print('Windowed' in p, 'SlotOrder' in p, len(p))\n",
            Hex(file));
        std::ostringstream want;
        // Counts the named local entries of all four tables, so the profile must have exactly one
        // key for each. Every comparison adds 0 or 1.
        uint32_t keys = 0;
        for (uint32_t i = 0; i < PREF_FLAGS; ++i) keys += PrConstFlag(i)->store == PREF_STORE_LOCAL && PrConstFlag(i)->name;
        for (uint32_t i = 0; i < PREF_OPTIONS; ++i) keys += PrConstOption(i)->store == PREF_STORE_LOCAL && PrConstOption(i)->name;
        for (uint32_t i = 0; i < PREF_VALUES; ++i) keys += PrConstValue(i)->store == PREF_STORE_LOCAL && PrConstValue(i)->name;
        for (uint32_t i = 0; i < PREF_STRINGS; ++i) keys += PrConstText(i)->store == PREF_STORE_LOCAL && PrConstText(i)->name;
        // UiScale is written as its choice index 3, not as the value 2 behind it. SlotOrder must
        // be absent.
        want << "['prefs']\n1 0 3 1920 229376 me@example.org\nTrue False " << keys << "\n";
        EXPECT_EQ(oracle, want.str());

        // Read back over other values.
        PrefLoadFlag(54, 0);
        // Different from what was saved, so the values checked below can only come from the file.
        PrefLoadFlag(65, 1);
        PrefLoadOption(6, 0);
        PrefLoadValue(14, 640);
        PrefLoadString(0, u"");
        PrefReadLocal();
        EXPECT_EQ(g_pref.flags[54], 1u);
        EXPECT_EQ(g_pref.flags[65], 0u);
        EXPECT_EQ(g_pref.options[6], 3u);
        EXPECT_EQ(g_pref.values[14], 1920u);
        EXPECT_EQ(std::u16string(g_pref.texts[0]), u"me@example.org");
        EXPECT_FALSE(Logged("Failed"));
    });
}

TEST_F(PrDataProfileTest, LocalProfileFromOutsideIsValidated)
{
    InArchive([&] {
        // Written by python: a flag word kept as read, values through their
        // clamps, an option beyond its list ignored, a long text cut.
        const std::string hex = KvRunPython(
            "text = '[other]\\r\\nScreenSizeX=2000\\r\\n[prefs]\\r\\nSoundEax=7\\r\\nScreenSizeX=320\\r\\n"
            "VolMusic=40\\r\\nUiScale=9\\r\\nShaderQuality=1\\r\\nEmail=' + 'e' * 300 + '\\r\\n'\n"
            "print(('\\ufeff' + text).encode('utf-16-le').hex())\n");
        // Without this an empty script output would go on as an empty profile and fail less
        // clearly.
        ASSERT_FALSE(hex.empty());
        Bytes bytes;
        // i + 1 < hex.size() also drops the line break that print adds after the last pair.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        WriteProfileBytes(bytes);
        PrefLoadOption(6, 1);
        PrefReadLocal();
        EXPECT_EQ(g_pref.flags[54], 7u);
        // 320 is raised to the minimum of 640. The 2000 under [other] must not be taken, as only
        // [prefs] counts.
        EXPECT_EQ(g_pref.values[14], 640u);
        EXPECT_EQ(g_pref.values[27], 40u);
        // 9 is outside the list, so the choice 1 set before the read stays.
        EXPECT_EQ(g_pref.options[6], 1u);
        EXPECT_EQ(g_pref.options[3], 1u);
        EXPECT_EQ(std::u16string(g_pref.texts[0]), std::u16string(255, u'e'));
        EXPECT_TRUE(Logged("out of range"));
    });
}

// The realm's assembled archive (Tools/Realm/content.py), named by
// KV_CONTENT_ARCHIVE: the realm's content test runs this test with it. The
// start-up's preference load reads the realm's device and window size.
TEST_F(PrDataTest, AssembledArchiveGivesTheRealmsPreferences)
{
    const char* path = std::getenv("KV_CONTENT_ARCHIVE");
    if (path == nullptr || *path == 0) GTEST_SKIP() << "KV_CONTENT_ARCHIVE names no assembled archive";
    const std::string archivePath(path);
    // The child starts the program again and runs this test from the top, so it reads the
    // environment variable for itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            uint32_t error = 0;
            const HArchive archive =
                ArchiveOpen(fs::path(archivePath).u16string().c_str(), FILE_OPEN_READ, &error, nullptr);
            if (archive != nullptr) {
                ArchiveSetDefault(archive);
                // SetUp marked the store as initialised. This takes that back so that the real
                // start-up load runs.
                g_pref.initialised = false;
                PrefInitializeStore();
                auto value = [](std::u16string_view name) {
                    // Entries without a profile key have a null name, which must be tested before
                    // it is compared with a string view.
                    for (uint32_t i = 0; i < PREF_VALUES; ++i)
                        if (PrConstValue(i)->name != nullptr && PrConstValue(i)->name == name) return g_pref.values[i];
                    ADD_FAILURE() << "no value named as asked";
                    return ~0u;
                };
                EXPECT_EQ(value(u"LastDevice"), 1u);
                EXPECT_EQ(value(u"WindowSizeX"), 1024u);
                EXPECT_EQ(value(u"WindowSizeY"), 768u);
                EXPECT_EQ(value(u"Language"), 0u);
                EXPECT_FALSE(Logged("Failed")) << LogText();
                ArchiveSetDefault(nullptr);
                HandleClose(archive);
            } else {
                ADD_FAILURE() << archivePath << " not opened: " << error;
            }
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Reading without an archive is silent and changes nothing, while saving returns false and logs
// the failure, so a caller can tell that the preferences were not kept.
TEST_F(PrDataTest, WithoutAnArchiveTheProfileIsNeitherReadNorSaved)
{
    const PrefState start = g_pref;
    PrefReadLocal();
    EXPECT_EQ(0, std::memcmp(&start, &g_pref, sizeof(g_pref)));
    EXPECT_TRUE(g_log.empty()) << LogText();
    EXPECT_FALSE(PrefWriteLocal());
    EXPECT_TRUE(Logged("Failed to write preferences file to archive."));
}

} // namespace
