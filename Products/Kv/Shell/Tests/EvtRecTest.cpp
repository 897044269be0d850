// Recorded event streams: records are encoded as the file format says (an
// independent python decoder reads them back), the limit drops a recording,
// the password (only a stand-in for one given) and the creation pointer
// never reach a file, saved files are
// private to their owner, and the reader stops at short or invalid records.
#include "Products/Kv/Shell/EvtRec.h"

#include "Base/rtl/Log.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Event {
    uint32_t type;
    bool live;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed)
{
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// A session's worth of events of every kind of size, one larger than a block.
std::vector<Event> Script()
{
    return {
        {0, true, Bytes(4, 1)},      {20, true, Bytes(12, 2)},   {21, true, Bytes(12, 3)},
        {6, false, {}},              {30, true, Bytes(20000, 4)}, {30, false, Bytes(0, 0)},
        {26, true, Bytes(24, 5)},    {10, true, Bytes(40, 6)},    {35, false, Bytes(4, 7)},
        {36, false, Bytes(8, 8)},    {1, false, Bytes(4, 9)},     {2, false, Bytes(4, 10)},
        {30, true, Bytes(9000, 11)}, {33, false, {}},
    };
}

std::vector<uint8_t> Image(const EvtRecording& recording)
{
    std::vector<uint8_t> out(EVT_REC_HEADER_SIZE + EvtRecBytes(&recording));
    EvtRecCopyImage(&recording, out.data());
    return out;
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path TempDir()
{
    const fs::path dir = fs::temp_directory_path() / ("kv-evtrec-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Decodes a recorded event file the way the format is documented and prints
// one line per record: type, live, size, sum of the data bytes.
const char* kDecoder = R"(
import sys, struct
data = sys.stdin.buffer.read()
assert data[:4] == b'rtve', 'magic'
print('build', struct.unpack_from('<I', data, 4)[0])
fixed = {0:4,1:4,2:4,3:12,5:4,6:0,7:16,8:0,9:0,11:0,13:12,14:12,16:0,17:12,19:4,20:12,21:12,22:0,
         23:24,24:24,25:0,26:24,27:24,28:24,29:8,31:0,32:8,33:0,34:8,35:4,36:8}
pos = 8
while pos < len(data):
    b = data[pos]; t = b & 0x7f; live = b >> 7; pos += 1
    if t in fixed:
        n = fixed[t]
    else:
        n = struct.unpack_from('<H', data, pos)[0]; pos += 2
    body = data[pos:pos + n]; assert len(body) == n, 'short'
    pos += n
    print(t, live, n, sum(body))
)";

TEST(EvtRecTest, RecordsDecodeIndependentlyAndReadBack)
{
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    std::ostringstream expected;
    expected << "build 36202\n";
    for (const Event& e : Script()) {
        ASSERT_TRUE(EvtRecAppend(&recording, e.type, static_cast<uint32_t>(e.data.size()), e.data.data(), e.live));
        uint32_t sum = 0;
        for (uint8_t b : e.data)
            sum += b;
        expected << e.type << ' ' << (e.live ? 1 : 0) << ' ' << e.data.size() << ' ' << sum << '\n';
    }
    const std::vector<uint8_t> image = Image(recording);
    EXPECT_EQ(KvRunPython(kDecoder, std::string(image.begin(), image.end())), expected.str());

    // Our reader gives back the same records, in order, consuming every byte.
    uint32_t pos = EVT_REC_HEADER_SIZE;
    for (const Event& e : Script()) {
        EvtRecRecord record{};
        ASSERT_EQ(EvtRecRead(image.data() + pos, static_cast<uint32_t>(image.size()) - pos, &record), EVT_REC_READ_OK);
        EXPECT_EQ(record.type, e.type);
        EXPECT_EQ(record.live, e.live);
        ASSERT_EQ(record.size, e.data.size());
        EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.size), e.data);
        pos += record.length;
    }
    EXPECT_EQ(pos, image.size());
    EvtRecFree(&recording);
}

TEST(EvtRecTest, PassingTheLimitDropsTheRecording)
{
    EvtRecording recording{};
    EvtRecInit(&recording, 40);
    const std::vector<uint8_t> key = Bytes(12, 1);
    EXPECT_TRUE(EvtRecAppend(&recording, 20, 12, key.data(), true));    // 13 bytes
    EXPECT_TRUE(EvtRecAppend(&recording, 21, 12, key.data(), true));    // 26
    EXPECT_TRUE(EvtRecAppend(&recording, 3, 12, key.data(), true));     // 39
    EXPECT_TRUE(EvtRecAppend(&recording, 6, 0, nullptr, false));        // 40: exactly the limit
    EXPECT_FALSE(EvtRecAppend(&recording, 33, 0, nullptr, false));      // 41: past it
    EXPECT_EQ(EvtRecBytes(&recording), 0u);
    EvtRecFree(&recording);
}

TEST(EvtRecTest, PasswordAndCreationPointerAreNotRecorded)
{
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    std::vector<uint8_t> sync(EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_RECORD_SIZE);
    for (size_t i = 0; i < sync.size(); ++i)
        sync[i] = static_cast<uint8_t>(i % 251 + 1);
    const uint32_t extra = EVT_LOGIN_RECORD_SIZE;
    std::memcpy(sync.data() + 12, &extra, 4);
    ASSERT_TRUE(EvtRecAppend(&recording, 4, static_cast<uint32_t>(sync.size()), sync.data(), true));
    void* pointer = &recording;
    ASSERT_TRUE(EvtRecAppend(&recording, 19, sizeof(pointer), &pointer, true));
    // A time sync with other init data is recorded as it is.
    std::vector<uint8_t> other(EVT_TIME_SYNC_HEADER_SIZE + 600, 0x5A);
    std::memset(other.data() + 12, 0, 4);
    other[12] = 0x58;   // extra size 600
    other[13] = 0x02;
    ASSERT_TRUE(EvtRecAppend(&recording, 4, static_cast<uint32_t>(other.size()), other.data(), false));

    const std::vector<uint8_t> image = Image(recording);
    EvtRecRecord record{};
    uint32_t pos = EVT_REC_HEADER_SIZE;
    ASSERT_EQ(EvtRecRead(image.data() + pos, static_cast<uint32_t>(image.size() - pos), &record), EVT_REC_READ_OK);
    // The password given is recorded as the stand-in "*", the rest of its
    // field zero.
    std::vector<uint8_t> expected = sync;
    std::memset(expected.data() + EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_PASSWORD_OFFSET, 0, EVT_LOGIN_PASSWORD_SIZE);
    expected[EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_PASSWORD_OFFSET] = '*';
    ASSERT_EQ(record.size, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.size), expected);
    pos += record.length;
    ASSERT_EQ(EvtRecRead(image.data() + pos, static_cast<uint32_t>(image.size() - pos), &record), EVT_REC_READ_OK);
    EXPECT_EQ(record.type, 19u);
    EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.size), std::vector<uint8_t>(4, 0));
    pos += record.length;
    ASSERT_EQ(EvtRecRead(image.data() + pos, static_cast<uint32_t>(image.size() - pos), &record), EVT_REC_READ_OK);
    EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.size), other);
    EvtRecFree(&recording);
}

// A login record without a password keeps its empty field: a replay of a
// start without one shows the login screen as the start did.
TEST(EvtRecTest, AnEmptyPasswordStaysEmpty)
{
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    std::vector<uint8_t> sync(EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_RECORD_SIZE, 0x21);
    const uint32_t extra = EVT_LOGIN_RECORD_SIZE;
    std::memcpy(sync.data() + 12, &extra, 4);
    uint8_t* const password = sync.data() + EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_PASSWORD_OFFSET;
    std::memset(password, 0, 2);   // the terminator first; the bytes after it are stale
    ASSERT_TRUE(EvtRecAppend(&recording, 4, static_cast<uint32_t>(sync.size()), sync.data(), true));
    const std::vector<uint8_t> image = Image(recording);
    EvtRecRecord record{};
    ASSERT_EQ(EvtRecRead(image.data() + EVT_REC_HEADER_SIZE, static_cast<uint32_t>(image.size() - EVT_REC_HEADER_SIZE),
                         &record), EVT_REC_READ_OK);
    std::vector<uint8_t> expected = sync;
    std::memset(expected.data() + EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_PASSWORD_OFFSET, 0, EVT_LOGIN_PASSWORD_SIZE);
    EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.size), expected);
    EvtRecFree(&recording);
}

TEST(EvtRecTest, SavedFileIsTheImageAndPrivate)
{
    const fs::path dir = TempDir();
    const fs::path path = dir / "session.rtve";
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(100000, 'x');   // a longer file of the same name is replaced
    }
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    for (const Event& e : Script())
        ASSERT_TRUE(EvtRecAppend(&recording, e.type, static_cast<uint32_t>(e.data.size()), e.data.data(), e.live));
    const std::u16string wide(path.u16string());
    ASSERT_TRUE(EvtRecSave(&recording, wide.c_str()));
    EXPECT_EQ(ReadFile(path), Image(recording));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A file that cannot be made is skipped.
    const std::u16string missing((dir / "no-such-folder" / "x.rtve").u16string());
    EXPECT_FALSE(EvtRecSave(&recording, missing.c_str()));
    EvtRecFree(&recording);
    fs::remove_all(dir);
}

TEST(EvtRecTest, ReaderStopsAtShortAndInvalidRecords)
{
    const std::vector<uint8_t> bytes = {0x9E, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EvtRecRecord record{};
    // A variable record of 16 bytes: every cut inside it is short.
    for (uint32_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(EvtRecRead(bytes.data(), n, &record), EVT_REC_READ_SHORT) << n;
    ASSERT_EQ(EvtRecRead(bytes.data(), static_cast<uint32_t>(bytes.size()), &record), EVT_REC_READ_OK);
    EXPECT_EQ(record.type, 30u);
    EXPECT_TRUE(record.live);
    EXPECT_EQ(record.length, 19u);

    LogReader* reader = LogReaderOpen(0);
    const uint8_t invalid[] = {37, 0, 0, 0};
    EXPECT_EQ(EvtRecRead(invalid, sizeof(invalid), &record), EVT_REC_READ_INVALID);
    int32_t level = 0;
    const char16_t* line = LogReaderNext(reader, &level);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(level, 2);
    EXPECT_NE(std::u16string(line).find(u"Event log file invalid"), std::u16string::npos);
    LogReaderClose(reader);
    // Bit 7 does not make a type valid.
    const uint8_t high[] = {0xFF};
    EXPECT_EQ(EvtRecRead(high, 1, &record), EVT_REC_READ_INVALID);
}

TEST(EvtRecDeathTest, WrongSizesAndTypesAssert)
{
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    const uint8_t data[16] = {};
    KV_EXPECT_ASSERTS("EvtRec\\.cpp", ".*", EvtRecAppend(&recording, 20, 8, data, true));
    KV_EXPECT_ASSERTS("EvtRec\\.cpp", ".*", EvtRecAppend(&recording, 37, 0, nullptr, true));
    KV_EXPECT_ASSERTS("EvtRec\\.cpp", ".*", EvtRecAppend(&recording, 19, 2, data, true));
}

}  // namespace
