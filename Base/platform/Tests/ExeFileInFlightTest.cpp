// Objects released while their I/O is still in flight, and streams that an
// id's deletion takes away while they are open: the recording executive
// holds a write's completion back until the holders have let go, so the
// completion runs last, every time. Under the address sanitizer a record or
// buffer released once too often fails here at once.
#include "Base/platform/Tests/ExeFileTestSupport.h"

namespace {

class ExeFileInFlightTest : public ExeFileTest {
protected:
    ExeFileArchive* Open() { return ExeFileOpenArchive(Path("Kv.dat").c_str(), EXE_FILE_OPEN_WRITE, nullptr, nullptr); }

    // The whole data of an open stream, read through its record.
    static std::string Data(ExeFileArchive* archive, uint32_t id, uint8_t stream)
    {
        uint32_t size = 0;
        const void* data = ExeFileGetStreamData(archive, id, stream, &size);
        std::string out = data != nullptr ? std::string(static_cast<const char*>(data), size) : "<null>";
        ExeFileUnpin(data);
        return out;
    }

    // Waits until every queued request of the archive has completed (so no
    // record is kept alive by its write any more).
    bool WaitIdle()
    {
        const std::string path = Narrow("Kv.dat");
        return WaitUntil([&] {
            size_t issued = 0;
            size_t completed = 0;
            for (const ExeFileIoEvent& e : ExeFileRecorder::Get().Events()) {
                if (e.path != path || e.now)
                    continue;
                (e.completed ? completed : issued) += 1;
            }
            return issued == completed;
        });
    }

    // Lets held completions run.
    static void Release()
    {
        ExeFileRecorder::Get().holdWrites = false;
        ExeFileRecorder::Get().holdReads = false;
    }
};

// A stream open with a token is deleted with its id, written again through
// the same token and closed before the write completes; other ids may be
// written in between (taking the entries the deletion freed). The write's
// completion comes last. The token's reference, the write's reference and
// the new content must all end up where they belong.
TEST_F(ExeFileInFlightTest, WriteAfterDeleteThenCloseBeforeCompletion)
{
    struct Case {
        const char* name;
        uint32_t openFlags;     // of the stream: with the load flag the token is set at once
        bool otherBetween;      // write id 6 between the delete and the write
    };
    const Case cases[] = {
        {"token from the load", EXE_FILE_STREAM_LOAD | EXE_FILE_STREAM_WRITE, false},
        {"token from the load, entry reused", EXE_FILE_STREAM_LOAD | EXE_FILE_STREAM_WRITE, true},
        {"token from the write", EXE_FILE_STREAM_WRITE, false},
        {"token from the write, entry reused", EXE_FILE_STREAM_WRITE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(Narrow("Kv.dat"), ignored);
        const std::string old = Random(3000, 1);
        const std::string fresh = Random(2000, 2);
        const std::string other = Random(1000, 3);
        ExeFileArchive* archive = Open();
        ASSERT_NE(archive, nullptr);
        PutStream(archive, 4, 0, "neighbour");
        PutStream(archive, 5, 0, old);

        uint32_t token = 0;
        ASSERT_NE(ExeFileOpenStream(archive, 5, 0, c.openFlags, &token), 0u);
        if (token != 0) {
            EXPECT_TRUE(Data(archive, 5, 0) == old);
        }
        ASSERT_TRUE(ExeFileDeleteId(archive, 5));
        if (c.otherBetween)
            PutStream(archive, 6, 0, other);

        ExeFileRecorder::Get().holdWrites = true;
        ExeFileWriteStream(archive, 5, 0, fresh.data(), uint32_t(fresh.size()), EXE_FILE_STORE_RAW, &token);
        ASSERT_NE(token, 0u);
        // The writer reads what it wrote.
        EXPECT_TRUE(Data(archive, 5, 0) == fresh);
        ExeFileCloseStream(archive, 5, 0, &token);
        EXPECT_EQ(token, 0u);
        ExeFileCloseArchive(archive);
        Release();
        ASSERT_TRUE(AllClosed());

        archive = Open();
        ASSERT_NE(archive, nullptr);
        std::string data;
        ASSERT_TRUE(GetStream(archive, 5, 0, &data));
        EXPECT_TRUE(data == fresh);
        ASSERT_TRUE(GetStream(archive, 4, 0, &data));
        EXPECT_EQ(data, "neighbour");
        EXPECT_EQ(GetStream(archive, 6, 0, &data), c.otherBetween);
        if (c.otherBetween) {
            EXPECT_TRUE(data == other);
        }
        ExeFileCloseArchive(archive);
        ASSERT_TRUE(AllClosed());
    }
}

// A stream open for reading when its id is deleted keeps its content for
// its holder; a file written afterwards that gets the freed entry is read
// as itself, never through the deleted stream's record.
TEST_F(ExeFileInFlightTest, DeletedStreamKeepsItsRecordOutOfTheWay)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 5, 0, "deleted content");
    uint32_t held = 0;
    ASSERT_NE(ExeFileOpenStream(archive, 5, 0, EXE_FILE_STREAM_LOAD, &held), 0u);
    ASSERT_TRUE(ExeFileDeleteId(archive, 5));
    EXPECT_FALSE(ExeFileStreamExists(archive, 5, 0));
    // Ids written after the deletion, read while 5 is still held.
    for (uint32_t id = 6; id < 10; ++id) {
        PutStream(archive, id, 0, "file " + std::to_string(id));
        ASSERT_TRUE(WaitIdle());
        uint32_t token = 0;
        ASSERT_NE(ExeFileOpenStream(archive, id, 0, EXE_FILE_STREAM_LOAD, &token), 0u);
        EXPECT_EQ(Data(archive, id, 0), "file " + std::to_string(id));
        ExeFileCloseStream(archive, id, 0, &token);
    }
    EXPECT_TRUE(ExeFileIsStreamLoaded(archive, 5, 0));
    EXPECT_EQ(Data(archive, 5, 0), "deleted content");
    ExeFileCloseStream(archive, 5, 0, &held);

    // The same through a link that moves an id away from its only file.
    PutStream(archive, 20, 0, "linked away");
    PutStream(archive, 21, 0, "target");
    ASSERT_NE(ExeFileOpenStream(archive, 20, 0, EXE_FILE_STREAM_LOAD, &held), 0u);
    ASSERT_TRUE(ExeFileLinkId(archive, 20, 21));
    PutStream(archive, 22, 0, "after the link");
    ASSERT_TRUE(WaitIdle());
    std::string data;
    ASSERT_TRUE(GetStream(archive, 22, 0, &data));
    EXPECT_EQ(data, "after the link");
    ASSERT_TRUE(GetStream(archive, 20, 0, &data));
    EXPECT_EQ(data, "target");
    ExeFileCloseStream(archive, 20, 0, &held);
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// One id of a file with two ids is deleted while open, then written as a
// new file and closed before the write completes: the token still holds the
// record it was taken on (the other id's), and the new file's record goes
// with its write.
TEST_F(ExeFileInFlightTest, WriteAfterDeletingOneOfTwoIds)
{
    ExeFileArchive* archive = Open();
    ASSERT_NE(archive, nullptr);
    PutStream(archive, 30, 0, "shared");
    ASSERT_TRUE(ExeFileLinkId(archive, 31, 30));
    uint32_t token = 0;
    ASSERT_NE(ExeFileOpenStream(archive, 30, 0, EXE_FILE_STREAM_LOAD | EXE_FILE_STREAM_WRITE, &token), 0u);
    ASSERT_TRUE(ExeFileDeleteId(archive, 30));
    ExeFileRecorder::Get().holdWrites = true;
    ExeFileWriteStream(archive, 30, 0, "own", 3, EXE_FILE_STORE_RAW, &token);
    ExeFileCloseStream(archive, 30, 0, &token);
    ExeFileCloseArchive(archive);
    Release();
    ASSERT_TRUE(AllClosed());

    archive = Open();
    ASSERT_NE(archive, nullptr);
    std::string data;
    ASSERT_TRUE(GetStream(archive, 30, 0, &data));
    EXPECT_EQ(data, "own");
    ASSERT_TRUE(GetStream(archive, 31, 0, &data));
    EXPECT_EQ(data, "shared");
    ExeFileCloseArchive(archive);
    ASSERT_TRUE(AllClosed());
}

// A plain file closed with its write held back closes after the write, with
// the new content on disk; until then its path is still in use.
TEST_F(ExeFileInFlightTest, PlainFileClosedBeforeItsWriteCompletes)
{
    WriteAll(Narrow("p.bin"), "old content that is longer");
    ExeFilePlain* file = ExeFileOpen(Path("p.bin").c_str(), EXE_FILE_OPEN_LOAD | EXE_FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t size = 0;
    ExeFileUnpin(ExeFileGetData(file, &size));
    ExeFileRecorder::Get().holdWrites = true;
    ExeFileSetData(file, "new", 3, true);
    ExeFileClose(file);
    uint32_t error = 0;
    EXPECT_FALSE(ExeFileDelete(Path("p.bin").c_str(), &error));
    EXPECT_EQ(error, 5u);
    Release();
    ASSERT_TRUE(AllClosed());
    EXPECT_EQ(ReadAll(Narrow("p.bin")), "new");
}

} // namespace
