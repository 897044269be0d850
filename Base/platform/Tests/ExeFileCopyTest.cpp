// The archive copy: what is skipped, the stored bytes moving unchanged,
// ids and the temporary id of each file, progress and cancelling, and
// source streams that fail their check.
#include "Base/platform/Tests/ExeFileTestSupport.h"

namespace {

constexpr uint32_t kTop = 0x80000000u;

// One file to put in an archive: its ids (the first is written, the
// others linked) and its streams.
struct FileSetup {
    std::vector<uint32_t> ids;
    std::map<uint8_t, std::string> streams;
};

struct Progress {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    size_t stopAt = size_t(-1);   // the call (0-based) that cancels

    static uint32_t Call(void* user, uint64_t copied, uint64_t total)
    {
        auto* self = static_cast<Progress*>(user);
        self->calls.emplace_back(copied, total);
        return self->calls.size() - 1 == self->stopAt ? 0 : 1;
    }
};

class ExeFileCopyTest : public ExeFileTest {
protected:
    void Build(const std::string& name, const std::vector<FileSetup>& files)
    {
        ExeFileArchive* archive = ExeFileOpenArchive(Path(name).c_str(), EXE_FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        for (const FileSetup& file : files) {
            for (const auto& [stream, content] : file.streams)
                PutStream(archive, file.ids[0], stream, content);
            for (size_t i = 1; i < file.ids.size(); ++i)
                EXPECT_TRUE(ExeFileLinkId(archive, file.ids[i], file.ids[0]));
        }
        ExeFileCloseArchive(archive);
        ASSERT_TRUE(AllClosed());
    }
    ExeFileArchive* Open(const std::string& name)
    {
        return ExeFileOpenArchive(Path(name).c_str(), EXE_FILE_OPEN_WRITE, nullptr, nullptr);
    }
    // Copies src.dat into dst.dat; the list as the copy left it.
    std::vector<ExeArchiveListRecord> Copy(Progress* progress, uint32_t* cancelled)
    {
        ExeFileArchive* source = Open("src.dat");
        ExeFileArchive* destination = Open("dst.dat");
        EXPECT_NE(source, nullptr);
        EXPECT_NE(destination, nullptr);
        TArray<ExeArchiveListRecord> list;
        ExeFileListArchive(source, &list);
        ExeFileRecorder::Get().Clear();
        ExeFileCopyArchive(source, destination, &list, Progress::Call, progress, cancelled);
        std::vector<ExeArchiveListRecord> out(list.begin(), list.end());
        list.Free();
        ExeFileCloseArchive(source);
        ExeFileCloseArchive(destination);
        EXPECT_TRUE(AllClosed());
        return out;
    }
    // The stored bytes of each stream by (largest id, stream).
    std::map<std::pair<uint32_t, uint8_t>, std::string> Stored(const std::string& name)
    {
        ExeFileArchive* archive = Open(name);
        std::map<std::pair<uint32_t, uint8_t>, std::string> out;
        const std::vector<ExeArchiveListRecord> list = ListOf(archive);
        ExeFileCloseArchive(archive);
        EXPECT_TRUE(AllClosed());
        const std::string bytes = ReadAll(Narrow(name));
        for (const ExeArchiveListRecord& r : list)
            out[{r.largestId, r.stream}] = bytes.substr(r.offset, r.size);
        return out;
    }
    // Every id range of the archive, as {smallest, largest} per file.
    std::vector<std::pair<uint32_t, uint32_t>> Files(const std::string& name)
    {
        ExeFileArchive* archive = Open(name);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const ExeArchiveListRecord& r : ListOf(archive))
            if (out.empty() || out.back() != std::make_pair(r.smallestId, r.largestId))
                out.emplace_back(r.smallestId, r.largestId);
        ExeFileCloseArchive(archive);
        EXPECT_TRUE(AllClosed());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Read(const std::string& name, uint32_t id, uint8_t stream)
    {
        ExeFileArchive* archive = Open(name);
        std::string data = "<absent>";
        GetStream(archive, id, stream, &data);
        ExeFileCloseArchive(archive);
        EXPECT_TRUE(AllClosed());
        return data;
    }
};

// A file named by 100 and 200 arrives with both ids, its stored bytes
// unchanged (nothing decompressed), with progress for every stream.
TEST_F(ExeFileCopyTest, CopiesStoredBytesAndIds)
{
    const std::string text = Compressible(6000, 1);
    const std::string noise = Random(777, 2);
    Build("src.dat", {{{100, 200}, {{0, text}, {1, noise}}}, {{300}, {{0, "third"}, {2, ""}}}});
    Build("dst.dat", {});
    Progress progress;
    uint32_t cancelled = 9;
    const auto list = Copy(&progress, &cancelled);
    EXPECT_EQ(cancelled, 0u);
    EXPECT_EQ(ExeFileRecorder::Get().decompressions.load(), 0u);

    uint64_t total = 0;
    std::map<uint32_t, int> lasts;
    for (const ExeArchiveListRecord& r : list) {
        EXPECT_TRUE(r.flags & EXE_FILE_COPY);
        total += r.size;
        lasts[r.largestId] += (r.flags & EXE_FILE_COPY_LAST) ? 1 : 0;
    }
    EXPECT_EQ(lasts, (std::map<uint32_t, int> {{200, 1}, {300, 1}}));
    ASSERT_EQ(progress.calls.size(), 4u);
    EXPECT_EQ(progress.calls.back(), std::make_pair(total, total));

    EXPECT_EQ(Files("dst.dat"), (std::vector<std::pair<uint32_t, uint32_t>> {{100, 200}, {300, 300}}));
    const auto source = Stored("src.dat");
    const auto copied = Stored("dst.dat");
    EXPECT_TRUE(source == copied);
    EXPECT_LT(copied.at({200, 0}).size(), text.size());   // stored compressed
    EXPECT_EQ(Read("dst.dat", 100, 0), text);
    EXPECT_EQ(Read("dst.dat", 200, 1), noise);
    EXPECT_EQ(Read("dst.dat", 300, 0), "third");
    EXPECT_EQ(Read("dst.dat", 300, 2), "");
}

// Copying into an archive that holds everything: nothing is written and no
// progress is reported.
TEST_F(ExeFileCopyTest, NothingToCopy)
{
    Build("src.dat", {{{1, 2}, {{0, "one"}, {4, "four"}}}, {{7}, {{0, Compressible(3000, 3)}}}});
    std::filesystem::copy_file(Narrow("src.dat"), Narrow("dst.dat"));
    const std::string before = ReadAll(Narrow("dst.dat"));
    Progress progress;
    uint32_t cancelled = 9;
    const auto list = Copy(&progress, &cancelled);
    EXPECT_EQ(cancelled, 0u);
    EXPECT_TRUE(progress.calls.empty());
    for (const ExeArchiveListRecord& r : list)
        EXPECT_EQ(r.flags & EXE_FILE_COPY, 0);
    EXPECT_EQ(ExeFileRecorder::Get().CountIssued(Narrow("dst.dat"), EXE_IO_WRITE), 0u);
    EXPECT_EQ(ExeFileRecorder::Get().CountIssued(Narrow("dst.dat"), EXE_IO_FLUSH), 0u);
    EXPECT_TRUE(ReadAll(Narrow("dst.dat")) == before);
}

// Returning 0 from the first progress call copies one stream and stops; the
// stream left under its temporary id is removed.
TEST_F(ExeFileCopyTest, CancelAtFirstProgress)
{
    Build("src.dat", {{{10}, {{0, Random(900, 4)}, {1, Random(800, 5)}}}, {{20}, {{0, Random(700, 6)}}}});
    Build("dst.dat", {{{5}, {{0, "kept"}}}});
    Progress progress;
    progress.stopAt = 0;
    uint32_t cancelled = 0;
    Copy(&progress, &cancelled);
    EXPECT_EQ(cancelled, 1u);
    EXPECT_EQ(progress.calls.size(), 1u);
    size_t reads = 0;
    size_t writes = 0;
    for (const ExeFileIoEvent& e : ExeFileRecorder::Get().Events()) {
        reads += !e.completed && !e.now && e.kind == EXE_IO_READ && e.path == Narrow("src.dat");
        writes += !e.completed && e.kind == EXE_IO_WRITE && e.path == Narrow("dst.dat") && e.size == 900;
    }
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(Files("dst.dat"), (std::vector<std::pair<uint32_t, uint32_t>> {{5, 5}}));
    EXPECT_EQ(Read("dst.dat", 5, 0), "kept");
}

// A file whose largest id has bit 31 set keeps that id.
TEST_F(ExeFileCopyTest, TopBitIdIsKept)
{
    Build("src.dat", {{{5, kTop | 0x10}, {{0, "top"}}}, {{6, kTop | 0x10 | 0x100}, {{0, "other"}}}});
    Build("dst.dat", {});
    Progress progress;
    uint32_t cancelled = 0;
    Copy(&progress, &cancelled);
    EXPECT_EQ(Files("dst.dat"),
              (std::vector<std::pair<uint32_t, uint32_t>> {{5, kTop | 0x10}, {6, kTop | 0x110}}));
    EXPECT_EQ(Read("dst.dat", kTop | 0x10, 0), "top");
    EXPECT_EQ(Read("dst.dat", 6, 0), "other");
}

// A copied file replaces the destination's older version named by its
// smallest id; a file whose smallest id and stream the destination holds
// is skipped even when its content differs.
TEST_F(ExeFileCopyTest, ReplacesOlderVersionAndSkipsHeld)
{
    Build("src.dat", {{{100, 200}, {{0, "new"}}}, {{300}, {{0, "source"}}}});
    Build("dst.dat", {{{100}, {{5, "old stream"}}}, {{300}, {{0, "held"}}}});
    Progress progress;
    uint32_t cancelled = 0;
    Copy(&progress, &cancelled);
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(Files("dst.dat"), (std::vector<std::pair<uint32_t, uint32_t>> {{100, 200}, {300, 300}}));
    EXPECT_EQ(Read("dst.dat", 100, 0), "new");
    EXPECT_EQ(Read("dst.dat", 100, 5), "<absent>");
    EXPECT_EQ(Read("dst.dat", 300, 0), "held");
}

// A destination stream held open while the copy takes its id away (the
// destination's file keeps its other id) keeps its old content for its
// holder; the stream opened after the copy reads the new file, and closing
// the old holder leaves the new one alone.
TEST_F(ExeFileCopyTest, StreamHeldAcrossTheReplacement)
{
    Build("src.dat", {{{100, 200}, {{0, "new"}}}});
    Build("dst.dat", {{{50, 100}, {{0, "old"}}}});
    ExeFileArchive* destination = Open("dst.dat");
    ExeFileArchive* source = Open("src.dat");
    ASSERT_NE(destination, nullptr);
    ASSERT_NE(source, nullptr);
    auto data = [&] {
        uint32_t size = 0;
        const void* bytes = ExeFileGetStreamData(destination, 100, 0, &size);
        std::string out = bytes != nullptr ? std::string(static_cast<const char*>(bytes), size) : "<null>";
        ExeFileUnpin(bytes);
        return out;
    };
    uint32_t before = 0;
    ASSERT_NE(ExeFileOpenStream(destination, 100, 0, EXE_FILE_STREAM_LOAD, &before), 0u);
    EXPECT_EQ(data(), "old");

    TArray<ExeArchiveListRecord> list;
    ExeFileListArchive(source, &list);
    Progress progress;
    uint32_t cancelled = 1;
    ExeFileCopyArchive(source, destination, &list, Progress::Call, &progress, &cancelled);
    list.Free();
    EXPECT_EQ(cancelled, 0u);

    uint32_t after = 0;
    ASSERT_NE(ExeFileOpenStream(destination, 100, 0, EXE_FILE_STREAM_LOAD, &after), 0u);
    EXPECT_EQ(data(), "new");
    ExeFileCloseStream(destination, 100, 0, &before);
    EXPECT_EQ(data(), "new");
    ExeFileCloseStream(destination, 100, 0, &after);
    ExeFileCloseArchive(source);
    ExeFileCloseArchive(destination);
    ASSERT_TRUE(AllClosed());
    EXPECT_EQ(Read("dst.dat", 100, 0), "new");
    EXPECT_EQ(Read("dst.dat", 200, 0), "new");
    EXPECT_EQ(Read("dst.dat", 50, 0), "old");
}

// A source stream that fails its check is not copied, and the file keeps the
// destination's version; other files still arrive.
TEST_F(ExeFileCopyTest, CorruptSourceKeepsDestination)
{
    const std::string text = Compressible(5000, 7);
    Build("src.dat", {{{100, 200}, {{0, text}, {1, "second"}}}, {{300}, {{0, "fine"}}}});
    Build("dst.dat", {{{50, 100}, {{0, "old version"}}}});
    {
        ExeFileArchive* source = Open("src.dat");
        uint64_t offset = 0;
        for (const ExeArchiveListRecord& r : ListOf(source))
            if (r.largestId == 200 && r.stream == 0)
                offset = r.offset;
        ExeFileCloseArchive(source);
        ASSERT_TRUE(AllClosed());
        std::string bytes = ReadAll(Narrow("src.dat"));
        bytes[offset + 20] ^= 0x11;
        WriteAll(Narrow("src.dat"), bytes);
    }
    Progress progress;
    uint32_t cancelled = 0;
    Copy(&progress, &cancelled);
    EXPECT_EQ(cancelled, 0u);
    EXPECT_EQ(Files("dst.dat"), (std::vector<std::pair<uint32_t, uint32_t>> {{50, 100}, {300, 300}}));
    EXPECT_EQ(Read("dst.dat", 100, 0), "old version");
    EXPECT_EQ(Read("dst.dat", 300, 0), "fine");
}

using ExeFileCopyDeathTest = ExeFileCopyTest;

TEST_F(ExeFileCopyDeathTest, ArgumentsAreChecked)
{
    // Nothing runs the executive in this process: a later death test forks it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("ExeFileCopy\\.cpp", ".*", {
        ExeFileArchive* source = Open("src.dat");
        TArray<ExeArchiveListRecord> empty;
        uint32_t cancelled = 0;
        Progress progress;
        ExeFileCopyArchive(source, Open("dst.dat"), &empty, Progress::Call, &progress, &cancelled);
    });
    KV_EXPECT_ASSERTS("ExeFileCopy\\.cpp", ".*", {
        Build("src.dat", {{{1}, {{0, "x"}}}});
        ExeFileArchive* source = Open("src.dat");
        TArray<ExeArchiveListRecord> list;
        ExeFileListArchive(source, &list);
        Progress progress;
        ExeFileCopyArchive(source, Open("dst.dat"), &list, Progress::Call, &progress, nullptr);
    });
}

} // namespace
