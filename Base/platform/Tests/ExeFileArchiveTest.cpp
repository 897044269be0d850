// Archive file objects and their streams: the stored form of written
// streams, decoding once per load, corrupt streams and the repair they
// request, empty streams, sharing of objects between opens and kinds, the
// length a closed archive keeps, open streams at destruction, damaged
// stored bytes of every kind, and many threads at once.
#include "Base/platform/Tests/ExeFileTestSupport.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "TestSupport/KvWait.h"

#include <chrono>
#include <thread>

namespace {

uint32_t HeaderFlags(const std::string& path)
{
    const std::string bytes = ExeFileTest::ReadAll(path);
    uint32_t flags = 0;
    if (bytes.size() >= 32)
        memcpy(&flags, bytes.data() + 28, 4);
    return flags;
}

bool Logged(const std::vector<std::u16string>& lines, const std::u16string& text)
{
    for (const std::u16string& line : lines)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

// The compressed length the program's compressor gives these bytes.
uint32_t PackedSize(const std::string& data)
{
    std::string out(data.size(), '\0');
    uint32_t packed = 0;
    CmpCompress(out.data(), &packed, data.data(), uint32_t(data.size()), nullptr, 0, 0);
    return packed;
}

// 100 bytes whose compressed length satisfies want: random bytes, then a
// run of one repeated byte.
std::string HundredBytes(bool (*want)(uint32_t))
{
    for (uint32_t seed = 1; seed < 50; ++seed) {
        for (size_t random = 0; random <= 100; ++random) {
            std::string data = ExeFileTest::Random(random, seed) + std::string(100 - random, 'x');
            if (want(PackedSize(data)))
                return data;
        }
    }
    return {};
}

class ExeFileArchiveTest : public ExeFileTest {
protected:
    ExeFileArchive* Open(uint32_t flags = EXE_FILE_OPEN_WRITE, uint32_t* error = nullptr)
    {
        return ExeFileOpenArchive(Path("Kv.dat").c_str(), flags, error, nullptr);
    }
    std::string File() const { return Narrow("Kv.dat"); }
};

// A stream is stored compressed only when the compressed bytes and the
// 8-byte trailer fit in the original size; reading decodes once per load.
TEST_F(ExeFileArchiveTest, StoredFormAndSingleDecode)
{
    const std::string gainsTooLittle = HundredBytes([](uint32_t c) { return c < 100 && c + 8 > 100; });
    const std::string gainsEnough = HundredBytes([](uint32_t c) { return c + 8 <= 100 && c >= 40; });
    ASSERT_EQ(gainsTooLittle.size(), 100u);
    ASSERT_EQ(gainsEnough.size(), 100u);
    const uint32_t packed = PackedSize(gainsEnough);

    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 10, 0, gainsTooLittle);
    PutStream(archive, 11, 0, gainsEnough);
    PutStream(archive, 12, 0, gainsEnough, EXE_FILE_STORE_RAW);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());

    archive = Open();
    ASSERT_NE(archive, nullptr);
    std::map<uint32_t, uint32_t> stored;
    for (const ExeArchiveListRecord& r : ListOf(archive))
        stored[r.smallestId] = r.size;
    EXPECT_EQ(stored[10], 100u);
    EXPECT_EQ(stored[11], packed + 8);
    EXPECT_EQ(stored[12], 100u);

    // The stored bytes of 11 end in the trailer {8, 0x8001, 100}.
    uint32_t token = 0;
    ASSERT_TRUE(ExeFileOpenStream(archive, 11, 0, EXE_FILE_STREAM_LOAD, &token));
    {
        ExeFileGuard guard;
        uint32_t size = 0;
        uint32_t trailer = 0;
        ExeFileBuffer* buffer = ExeFilePinStored(archive, 11, 0, &size, &trailer);
        ASSERT_EQ(size, packed + 8);
        EXPECT_EQ(trailer, 8u);
        const std::string tail(reinterpret_cast<const char*>(ExeFileBufferData(buffer)) + packed, 8);
        EXPECT_EQ(tail, std::string("\x08\x00\x01\x80\x64\x00\x00\x00", 8));
        ExeFileBufferUnpin(buffer);
    }
    ExeFileRecorder::Get().decompressions = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t size = 0;
        const void* data = ExeFileGetStreamData(archive, 11, 0, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(data), size), gainsEnough);
        EXPECT_EQ(static_cast<const char*>(data)[size], 0);
        EXPECT_EQ(static_cast<const char*>(data)[size + 1], 0);
        ExeFileUnpin(data);
    }
    EXPECT_EQ(ExeFileRecorder::Get().decompressions.load(), 1u);
    ExeFileCloseStream(archive, 11, 0, &token);
    EXPECT_EQ(token, 0u);

    std::string data;
    ASSERT_TRUE(GetStream(archive, 10, 0, &data));
    EXPECT_EQ(data, gainsTooLittle);
    ASSERT_TRUE(GetStream(archive, 12, 0, &data));
    EXPECT_EQ(data, gainsEnough);
    // A new load decodes again; the raw streams never were.
    ASSERT_TRUE(GetStream(archive, 11, 0, &data));
    EXPECT_EQ(data, gainsEnough);
    EXPECT_EQ(ExeFileRecorder::Get().decompressions.load(), 2u);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// Opening a stream only starts its read; asking for the data waits for it.
TEST_F(ExeFileArchiveTest, LoadRunsInBackground)
{
    const std::string content = Random(20000, 8);
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 15, 0, content);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    archive = Open();
    ASSERT_NE(archive, nullptr);
    ExeFileRecorder::Get().holdReads = true;
    uint32_t token = 0;
    ASSERT_NE(ExeFileOpenStream(archive, 15, 0, EXE_FILE_STREAM_LOAD, &token), 0u);
    EXPECT_FALSE(ExeFileIsStreamLoaded(archive, 15, 0));
    // The reads are let go once this thread waits for the data.
    const uint32_t self = HostThreadGetCurrentId();
    std::thread release([self] {
        EXPECT_TRUE(HostThreadAwaitWaiting(self, kvtest::kWaitMs));
        ExeFileRecorder::Get().holdReads = false;
    });
    uint32_t size = 0;
    const void* data = ExeFileGetStreamData(archive, 15, 0, &size);
    release.join();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::string(static_cast<const char*>(data), size) == content);
    ExeFileUnpin(data);
    EXPECT_TRUE(ExeFileIsStreamLoaded(archive, 15, 0));
    ExeFileCloseStream(archive, 15, 0, &token);
    ExeFileCloseArchive(archive);
}

// With a throttle limit, a write waits until the buffer I/O in flight is
// below it: with a limit of one byte, each stream's data write is issued
// only after the one before completed.
TEST_F(ExeFileArchiveTest, ThrottleBoundsWritesInFlight)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    ExeFileRecorder::Get().Clear();
    ExeFileSetThrottle(1);
    for (uint32_t id = 1; id <= 20; ++id)
        PutStream(archive, id, 0, Random(10000, id), EXE_FILE_STORE_RAW);
    ExeFileSetThrottle(0);
    int inFlight = 0;
    int most = 0;
    for (const ExeFileIoEvent& e : ExeFileRecorder::Get().Events()) {
        if (e.path != File() || e.kind != EXE_IO_WRITE || e.now || e.size != 10000)
            continue;
        inFlight += e.completed ? -1 : 1;
        most = std::max(most, inFlight);
    }
    EXPECT_EQ(most, 1);
    for (uint32_t id = 1; id <= 20; ++id) {
        std::string data;
        ASSERT_TRUE(GetStream(archive, id, 0, &data));
        EXPECT_TRUE(data == Random(10000, id));
    }
    ExeFileCloseArchive(archive);
}

// Opening modes of a stream and their results.
TEST_F(ExeFileArchiveTest, OpenStreamFlags)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 20, 1, "present");
    uint32_t token = 0;
    EXPECT_EQ(ExeFileOpenStream(archive, 20, 1, 0, &token), 1u);
    EXPECT_EQ(ExeFileOpenStream(archive, 20, 2, 0, &token), 0u);
    EXPECT_EQ(ExeFileOpenStream(archive, 21, 0, EXE_FILE_STREAM_WRITE, &token), 1u);
    EXPECT_EQ(token, 0u);
    EXPECT_EQ(ExeFileOpenStream(archive, 21, 0, EXE_FILE_STREAM_LOAD, &token), 0u);
    EXPECT_EQ(token, 0u);
    EXPECT_EQ(ExeFileOpenStream(archive, 21, 0, EXE_FILE_STREAM_LOAD | EXE_FILE_STREAM_WRITE, &token), 1u);
    EXPECT_EQ(token, 0u);
    EXPECT_NE(ExeFileOpenStream(archive, 20, 1, EXE_FILE_STREAM_LOAD, &token), 0u);
    EXPECT_NE(token, 0u);
    EXPECT_TRUE(ExeFileStreamExists(archive, 20, 1));
    EXPECT_FALSE(ExeFileStreamExists(archive, 20, 0));
    ExeFileCloseStream(archive, 20, 1, &token);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// A stream whose stored bytes fail their CRC is an error for the caller,
// is logged, and marks a writable archive for repair at its next open.
TEST_F(ExeFileArchiveTest, CorruptStreamIsAnErrorAndRequestsRepair)
{
    const std::string content = Compressible(5000, 3);
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 7, 0, content);
    PutStream(archive, 8, 0, "kept intact");
    uint64_t offset = 0;
    for (const ExeArchiveListRecord& r : ListOf(archive))
        if (r.smallestId == 7)
            offset = r.offset;
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    ASSERT_NE(offset, 0u);

    std::string bytes = ReadAll(File());
    bytes[offset + 10] ^= 0x5A;
    WriteAll(File(), bytes);
    const std::string damaged = bytes;

    // Read-only: an error, nothing written.
    archive = Open(EXE_FILE_OPEN_NO_WRITE_TRY);
    ASSERT_NE(archive, nullptr);
    std::string data;
    auto lines = LinesLoggedBy([&] { EXPECT_FALSE(GetStream(archive, 7, 0, &data)); });
    EXPECT_TRUE(Logged(lines, u"File 0x7 stream 0x0 is corrupt"));
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    EXPECT_TRUE(ReadAll(File()) == damaged);
    EXPECT_EQ(HeaderFlags(File()) & ARCHIVE_FLAG_CORRUPT, 0u);

    // Writable: asked twice, an error both times; the header asks for repair.
    archive = Open();
    ASSERT_NE(archive, nullptr);
    uint32_t token = 0;
    ASSERT_TRUE(ExeFileOpenStream(archive, 7, 0, EXE_FILE_STREAM_LOAD, &token));
    for (int i = 0; i < 2; ++i) {
        uint32_t size = 99;
        lines = LinesLoggedBy([&] { EXPECT_EQ(ExeFileGetStreamData(archive, 7, 0, &size), nullptr); });
        EXPECT_EQ(size, 0u);
        EXPECT_TRUE(Logged(lines, u"File 0x7 stream 0x0 is corrupt"));
    }
    ExeFileCloseStream(archive, 7, 0, &token);
    ASSERT_TRUE(GetStream(archive, 8, 0, &data));
    EXPECT_EQ(data, "kept intact");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    EXPECT_NE(HeaderFlags(File()) & ARCHIVE_FLAG_CORRUPT, 0u);

    lines = LinesLoggedBy([&] { archive = Open(); });
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(Logged(lines, u"Repairing corrupt archive"));
    EXPECT_FALSE(ExeFileStreamExists(archive, 7, 0));
    ASSERT_TRUE(GetStream(archive, 8, 0, &data));
    EXPECT_EQ(data, "kept intact");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// A stream whose read fails is an error like a corrupt one.
TEST_F(ExeFileArchiveTest, FailedReadIsAnError)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 3, 0, Random(3000, 3));
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    archive = Open(EXE_FILE_OPEN_NO_WRITE_TRY);
    ASSERT_NE(archive, nullptr);
    ExeFileRecorder::Get().failReads = true;
    std::string data;
    const auto lines = LinesLoggedBy([&] { EXPECT_FALSE(GetStream(archive, 3, 0, &data)); });
    EXPECT_TRUE(Logged(lines, u"File 0x3 stream 0x0 is corrupt"));
    ExeFileRecorder::Get().failReads = false;
    ASSERT_TRUE(GetStream(archive, 3, 0, &data));
    EXPECT_TRUE(data == Random(3000, 3));
    ExeFileCloseArchive(archive);
}

// Requested repair (the front end's call after data proved corrupt).
TEST_F(ExeFileArchiveTest, RequestRepairOnlyWhenWritable)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 5, 0, "x");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    archive = Open(EXE_FILE_OPEN_NO_WRITE_TRY);
    ExeFileRequestRepair(archive, 1);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    EXPECT_EQ(HeaderFlags(File()) & ARCHIVE_FLAG_CORRUPT, 0u);
    archive = Open();
    ExeFileRequestRepair(archive, 0);
    EXPECT_EQ(HeaderFlags(File()) & ARCHIVE_FLAG_CORRUPT, 0u);
    ExeFileRequestRepair(archive, 1);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    EXPECT_NE(HeaderFlags(File()) & ARCHIVE_FLAG_CORRUPT, 0u);
}

// An empty stream is loaded at once, without a read.
TEST_F(ExeFileArchiveTest, EmptyStreamIssuesNoRead)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 9, 3, "");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    archive = Open();
    ASSERT_NE(archive, nullptr);
    ExeFileRecorder::Get().Clear();
    uint32_t token = 0;
    ASSERT_NE(ExeFileOpenStream(archive, 9, 3, EXE_FILE_STREAM_LOAD, &token), 0u);
    EXPECT_TRUE(ExeFileIsStreamLoaded(archive, 9, 3));
    uint32_t size = 1;
    const void* data = ExeFileGetStreamData(archive, 9, 3, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(static_cast<const char*>(data)[0], 0);
    ExeFileUnpin(data);
    EXPECT_EQ(ExeFileRecorder::Get().CountIssued(File(), EXE_IO_READ), 0u);
    ExeFileCloseStream(archive, 9, 3, &token);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// One object per path: a second open shares it, the other kind is refused.
TEST_F(ExeFileArchiveTest, SharingBetweenOpens)
{
    uint32_t error = 0;
    ExeFilePlain* plain = ExeFileOpen(Path("Kv.dat").c_str(), EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Open(EXE_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    EXPECT_EQ(Open(0, &error), nullptr);
    EXPECT_EQ(error, 5u);
    ExeFileClose(plain);
    ASSERT_TRUE(AllClosed());

    ExeFileArchive* first = Open(EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ExeFileOpen(Path("kv.DAT").c_str(), EXE_FILE_OPEN_LOAD, &error), nullptr);
    EXPECT_EQ(error, 5u);
    uint32_t deleteError = 0;
    EXPECT_FALSE(ExeFileDelete(Path("Kv.dat").c_str(), &deleteError));
    EXPECT_EQ(deleteError, 5u);

    ExeFileArchive* second = Open(0, &error);
    EXPECT_EQ(second, first);
    ExeFileCloseArchive(first);
    PutStream(second, 30, 0, "still working");
    std::string data;
    ASSERT_TRUE(GetStream(second, 30, 0, &data));
    EXPECT_EQ(data, "still working");
    ExeFileCloseArchive(second);
    ASSERT_TRUE(AllClosed());

    // A read-only object refuses a writing open with its open error.
    ExeFileArchive* readOnly = Open(EXE_FILE_OPEN_NO_WRITE_TRY, &error);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(error, 5u);
    EXPECT_EQ(Open(EXE_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    ExeFileCloseArchive(readOnly);
    ASSERT_TRUE(AllClosed());
    EXPECT_TRUE(ExeFileDelete(Path("Kv.dat").c_str(), &deleteError));
    EXPECT_EQ(deleteError, 0u);
}

// Opening failures: a missing file read-only, and a file holding no archive.
TEST_F(ExeFileArchiveTest, OpenFailures)
{
    uint32_t error = 0;
    EXPECT_EQ(Open(0, &error), nullptr);
    EXPECT_EQ(error, 2u);
    WriteAll(File(), std::string(4096, 'j'));
    EXPECT_EQ(Open(0, &error), nullptr);
    EXPECT_EQ(error, EXE_FILE_ERROR_NO_ARCHIVE);
    EXPECT_TRUE(ReadAll(File()) == std::string(4096, 'j'));
    {
        ExeFileGuard guard;
        EXPECT_TRUE(ExeFileTableEmpty());
    }
    // Writable, it becomes a new empty archive.
    ExeFileArchive* archive = Open(EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(ListOf(archive).empty());
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// A changed archive is cut to its end of space when closed; one that was
// only read (or opened writable and left unchanged) keeps its length.
TEST_F(ExeFileArchiveTest, LengthAtClose)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 40, 0, Random(3000, 4));
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    const std::string junk(64 * 1024, 'j');
    WriteAll(File(), ReadAll(File()) + junk);
    const size_t padded = ReadAll(File()).size();

    for (const uint32_t flags : {uint32_t(EXE_FILE_OPEN_NO_WRITE_TRY), uint32_t(EXE_FILE_OPEN_WRITE)}) {
        archive = Open(flags);
        ASSERT_NE(archive, nullptr);
        std::string data;
        ASSERT_TRUE(GetStream(archive, 40, 0, &data));
        ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
        EXPECT_EQ(ReadAll(File()).size(), padded) << flags;
    }

    archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 41, 0, "small");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    const size_t cut = ReadAll(File()).size();
    EXPECT_LT(cut, padded - junk.size() / 2);
    EXPECT_EQ(cut % ARCHIVE_BLOCK_SIZE, 0u);
    archive = Open();
    ASSERT_NE(archive, nullptr);
    std::string data;
    ASSERT_TRUE(GetStream(archive, 40, 0, &data));
    EXPECT_EQ(data, Random(3000, 4));
    ASSERT_TRUE(GetStream(archive, 41, 0, &data));
    EXPECT_EQ(data, "small");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// Ids: link, range and delete go to the store and survive a reopen.
TEST_F(ExeFileArchiveTest, IdsLinkAndDelete)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 100, 0, "content");
    EXPECT_TRUE(ExeFileLinkId(archive, 200, 100));
    EXPECT_FALSE(ExeFileLinkId(archive, 300, 999));
    uint32_t smallest = 0;
    uint32_t largest = 0;
    EXPECT_TRUE(ExeFileGetIdRange(archive, 200, &smallest, &largest));
    EXPECT_EQ(smallest, 100u);
    EXPECT_EQ(largest, 200u);
    EXPECT_FALSE(ExeFileGetIdRange(archive, 999, &smallest, &largest));
    EXPECT_EQ(smallest + largest, 0u);
    std::string data;
    ASSERT_TRUE(GetStream(archive, 200, 0, &data));
    EXPECT_EQ(data, "content");
    EXPECT_TRUE(ExeFileDeleteId(archive, 100));
    EXPECT_FALSE(ExeFileDeleteId(archive, 100));
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    archive = Open();
    EXPECT_FALSE(ExeFileStreamExists(archive, 100, 0));
    ASSERT_TRUE(GetStream(archive, 200, 0, &data));
    EXPECT_EQ(data, "content");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// A stream still held under the id it was written with is read through
// another id of its file after the first id is deleted (the download keeps
// an older version as a delta base this way: linked under a new id, the old
// id deleted, then opened and read under the new one).
TEST_F(ExeFileArchiveTest, StreamHeldUnderADeletedIdIsReadThroughTheFilesOtherId)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    const std::string content = Compressible(3000, 5);
    uint32_t writer = 0;
    ExeFileWriteStream(archive, 0x180, 0, content.data(), uint32_t(content.size()), 0, &writer);
    ASSERT_TRUE(ExeFileLinkId(archive, 0x80000180, 0x180));
    ASSERT_TRUE(ExeFileDeleteId(archive, 0x180));
    uint32_t reader = 0;
    ASSERT_NE(ExeFileOpenStream(archive, 0x80000180, 0, EXE_FILE_STREAM_LOAD, &reader), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ExeFileIsStreamLoaded(archive, 0x80000180, 0); }));
    uint32_t size = 0;
    const void* data = ExeFileGetStreamData(archive, 0x80000180, 0, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), content);
    ExeFileUnpin(data);
    ExeFileCloseStream(archive, 0x80000180, 0, &reader);
    ExeFileCloseStream(archive, 0x180, 0, &writer);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// A stream rewritten while its token is open keeps one record; reading it
// gives the new data.
TEST_F(ExeFileArchiveTest, RewriteWhileOpen)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    uint32_t token = 0;
    const std::string first = Compressible(4000, 1);
    const std::string second = Random(700, 2);
    ExeFileWriteStream(archive, 50, 0, first.data(), uint32_t(first.size()), 0, &token);
    ASSERT_NE(token, 0u);
    uint32_t size = 0;
    const void* old = ExeFileGetStreamData(archive, 50, 0, &size);
    ASSERT_NE(old, nullptr);
    ExeFileWriteStream(archive, 50, 0, second.data(), uint32_t(second.size()), 0, &token);
    // The pinned data stay valid after the replacement.
    EXPECT_EQ(std::string(static_cast<const char*>(old), size), first);
    ExeFileUnpin(old);
    const void* now = ExeFileGetStreamData(archive, 50, 0, &size);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(now), size), second);
    ExeFileUnpin(now);
    EXPECT_TRUE(ExeFileIsStreamLoaded(archive, 50, 0));
    ExeFileCloseStream(archive, 50, 0, &token);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// Stored bytes whose CRC holds but whose trailer or payload is damaged
// (as a faulty writer could leave them) decode or fail cleanly, never
// crash, and never give data of a wrong size.
TEST_F(ExeFileArchiveTest, DamagedStoredBytesFailCleanly)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    const std::string original = Compressible(3000, 9);
    std::string packed(original.size(), '\0');
    uint32_t c = 0;
    CmpCompress(packed.data(), &c, original.data(), uint32_t(original.size()), nullptr, 0, 0);
    packed.resize(c);
    std::mt19937 random(77);
    for (uint32_t round = 0; round < 300; ++round) {
        std::string payload = round % 3 == 0 ? Random(random() % 200, round) : packed;
        if (round % 3 == 1)
            payload[random() % payload.size()] ^= char(1 + random() % 255);
        uint32_t expanded = uint32_t(original.size() + (random() % 3) - 1);
        if (round % 10 == 0)
            expanded = 0x40000001u + random() % 1000;   // more than any stream may expand to
        else if (round % 10 == 5)
            expanded = 1 + random() % 65536;
        const uint16_t type = round % 7 == 0 ? uint16_t(0x8000 | random()) : TRAILER_UNCOMPRESSED_SIZE;
        const uint16_t length = round % 11 == 0 ? uint16_t(random() % 12) : 8;
        std::string stored = payload;
        stored.append(reinterpret_cast<const char*>(&length), 2);
        stored.append(reinterpret_cast<const char*>(&type), 2);
        stored.append(reinterpret_cast<const char*>(&expanded), 4);
        const uint32_t trailer = round % 13 == 0 ? uint32_t(stored.size()) : 8;
        {
            ExeFileGuard guard;
            ExeFileStoreStored(archive, 60 + round, 0, stored.data(), uint32_t(stored.size()), trailer);
        }
        uint32_t token = 0;
        ASSERT_NE(ExeFileOpenStream(archive, 60 + round, 0, EXE_FILE_STREAM_LOAD, &token), 0u);
        uint32_t size = 0;
        const void* data = ExeFileGetStreamData(archive, 60 + round, 0, &size);
        if (data != nullptr && type == TRAILER_UNCOMPRESSED_SIZE && length == 8 && trailer == 8) {
            EXPECT_EQ(size, expanded);
        }
        if (data != nullptr && payload == packed && expanded == original.size()) {
            EXPECT_EQ(std::string(static_cast<const char*>(data), size), original);
        }
        ExeFileUnpin(data);
        ExeFileCloseStream(archive, 60 + round, 0, &token);
    }
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// Eight threads write and read their own ids of one archive at once.
TEST_F(ExeFileArchiveTest, ThreadsOnDifferentIds)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t round = 0; round < 20; ++round) {
                const uint32_t id = 1000 + t * 100 + round % 4;
                const std::string content = round % 2 ? Compressible(2000 + round, t) : Random(300 + round, t);
                PutStream(archive, id, uint8_t(round % 3), content);
                std::string back;
                if (!GetStream(archive, id, uint8_t(round % 3), &back) || back != content)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    archive = Open();
    ASSERT_NE(archive, nullptr);
    std::string back;
    ASSERT_TRUE(GetStream(archive, 1000 + 7 * 100 + 3, 19 % 3, &back));
    EXPECT_EQ(back, Compressible(2000 + 19, 7));
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

using ExeFileArchiveDeathTest = ExeFileArchiveTest;

// Closing more often than opened while a stream is open: the report lists
// the open streams, then the process ends.
TEST_F(ExeFileArchiveDeathTest, DestroyWithOpenStream)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto overClose = [this] {
        ExeFileArchive* archive = Open();
        PutStream(archive, 5, 0, "open");
        ExeFileCloseArchive(archive);
        AllClosed();
        archive = Open();
        uint32_t token = 0;
        ExeFileOpenStream(archive, 5, 0, EXE_FILE_STREAM_LOAD, &token);
        for (int i = 0; i < 3; ++i)
            ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
    };
    KV_EXPECT_ASSERTS("ExeFileArchive\\.cpp", "archive destroyed with open streams", overClose());
    EXPECT_EXIT(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            overClose();
        },
        ::testing::ExitedWithCode(1), "\\*--> Open files <--\\*\r\nFile 0x5:0x0");
}

TEST_F(ExeFileArchiveDeathTest, MisuseAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("ExeFileArchive\\.cpp", ".*", ExeFileCloseArchive(nullptr));
    KV_EXPECT_ASSERTS("ExeFileArchive\\.cpp", ".*", ExeFileStreamExists(Open(), 0, 0));
    KV_EXPECT_ASSERTS("ExeFileArchive\\.cpp", ".*", {
        ExeFileArchive* archive = Open();
        uint32_t size = 0;
        ExeFileGetStreamData(archive, 5, 0, &size);
    });
    KV_EXPECT_ASSERTS("ExeFileArchive\\.cpp", "stream not open", {
        ExeFileArchive* archive = Open();
        ExeFileIsStreamLoaded(archive, 5, 0);
    });
}

} // namespace
