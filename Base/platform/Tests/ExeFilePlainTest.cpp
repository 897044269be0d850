// Plain disk files: background loads, the order of the writes and length
// changes that replace a content (checked on a recording executive, with
// the file's size on disk at every completed request), deletion while open,
// sharing, and the text form of loaded content.
#include "Base/platform/Tests/ExeFileTestSupport.h"

#include <sys/stat.h>

namespace {

constexpr uint64_t kNoLength = ~uint64_t(0);

class ExeFilePlainTest : public ExeFileTest {
protected:
    // Opens name for writing with its content loaded.
    ExeFilePlain* OpenLoaded(const std::string& name)
    {
        uint32_t error = 99;
        ExeFilePlain* file = ExeFileOpen(Path(name).c_str(), EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_LOAD, &error);
        EXPECT_EQ(error, 0u);
        return file;
    }
    static std::string Content(ExeFilePlain* file)
    {
        uint32_t size = 0;
        const void* data = ExeFileGetData(file, &size);
        std::string out = data != nullptr ? std::string(static_cast<const char*>(data), size) : "<null>";
        ExeFileUnpin(data);
        return out;
    }
    // The requests of the file after the load, as "w<offset>+<size>",
    // "f" (flush) or "f=<length>", in the order issued and completed, and
    // whether each was issued only after the one before had completed.
    std::vector<std::string> Requests(const std::string& name, bool* oneAtATime)
    {
        std::vector<std::string> issued;
        std::vector<std::string> completed;
        *oneAtATime = true;
        int inFlight = 0;
        for (const ExeFileIoEvent& e : ExeFileRecorder::Get().Events()) {
            if (e.path != Narrow(name) || e.kind == EXE_IO_READ)
                continue;
            std::string text = e.kind == EXE_IO_WRITE ? "w" + std::to_string(e.offset) + "+" + std::to_string(e.size)
                                                      : std::string("f");
            if (!e.completed && e.kind == EXE_IO_FLUSH && e.offset != kNoLength)
                text += "=" + std::to_string(e.offset);
            if (e.completed) {
                --inFlight;
                completed.push_back(text.substr(0, text.find('=')));
            } else {
                *oneAtATime = *oneAtATime && inFlight == 0;
                ++inFlight;
                issued.push_back(text);
            }
        }
        EXPECT_EQ(issued.size(), completed.size());
        return issued;
    }
    // The smallest size the file had on disk when one of its writes or flushes completed.
    uint64_t SmallestSizeSeen(const std::string& name)
    {
        uint64_t smallest = ~uint64_t(0);
        for (const ExeFileIoEvent& e : ExeFileRecorder::Get().Completed(Narrow(name)))
            if (e.kind != EXE_IO_READ)
                smallest = std::min(smallest, e.diskSize);
        return smallest;
    }
    // Waits until n writes and flushes of the file have completed.
    bool WaitCompleted(const std::string& name, size_t n)
    {
        return WaitUntil([&] {
            size_t done = 0;
            for (const ExeFileIoEvent& e : ExeFileRecorder::Get().Completed(Narrow(name)))
                done += e.kind != EXE_IO_READ ? 1 : 0;
            return done >= n;
        });
    }
};

// Growing with fit: the new tail first, a flush, then the old part; the
// file is never shorter than before.
TEST_F(ExeFilePlainTest, GrowWithFitExtendsFirst)
{
    const std::string old = Random(100, 1);
    const std::string grown = Random(150, 2);
    WriteAll(Narrow("a.bin"), old);
    ExeFilePlain* file = OpenLoaded("a.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(Content(file) == old);
    ExeFileRecorder::Get().Clear();
    ExeFileSetData(file, grown.data(), uint32_t(grown.size()), true);
    EXPECT_TRUE(Content(file) == grown);
    ExeFileClose(file);
    ASSERT_TRUE(AllClosed());
    bool oneAtATime = false;
    EXPECT_EQ(Requests("a.bin", &oneAtATime), (std::vector<std::string> {"w100+50", "f", "w0+100"}));
    EXPECT_TRUE(oneAtATime);
    EXPECT_GE(SmallestSizeSeen("a.bin"), 150u);
    EXPECT_TRUE(ReadAll(Narrow("a.bin")) == grown);
}

// Shrinking, with fit or without: the write, then the new length with a
// flush, while the file is still open.
TEST_F(ExeFilePlainTest, ShrinkSetsLengthWithTheWrite)
{
    for (const bool fit : {true, false}) {
        const std::string name = fit ? "fit.bin" : "plain.bin";
        WriteAll(Narrow(name), Random(100, 3));
        const std::string shorter = Random(60, 4);
        ExeFilePlain* file = OpenLoaded(name);
        ASSERT_NE(file, nullptr);
        ExeFileRecorder::Get().Clear();
        ExeFileSetData(file, shorter.data(), uint32_t(shorter.size()), fit);
        ASSERT_TRUE(WaitCompleted(name, 2));
        EXPECT_TRUE(ReadAll(Narrow(name)) == shorter) << fit;
        ExeFileClose(file);
        ASSERT_TRUE(AllClosed());
        bool oneAtATime = false;
        EXPECT_EQ(Requests(name, &oneAtATime), (std::vector<std::string> {"w0+60", "f=60"})) << fit;
        EXPECT_TRUE(oneAtATime);
    }
}

// Quick replacements queue behind each other and run strictly in order.
TEST_F(ExeFilePlainTest, QuickWritesRunInOrder)
{
    WriteAll(Narrow("q.bin"), "");
    ExeFilePlain* file = OpenLoaded("q.bin");
    ASSERT_NE(file, nullptr);
    const std::string a = Random(300, 5);
    const std::string b = Random(200, 6);
    const std::string c = Random(250, 7);
    const std::string d = Random(250, 8);
    ExeFileRecorder::Get().Clear();
    ExeFileSetData(file, a.data(), uint32_t(a.size()), false);
    ExeFileSetData(file, b.data(), uint32_t(b.size()), false);
    ExeFileSetData(file, c.data(), uint32_t(c.size()), true);
    ExeFileSetData(file, d.data(), uint32_t(d.size()), true);
    EXPECT_TRUE(Content(file) == d);
    ExeFileClose(file);
    ASSERT_TRUE(AllClosed());
    bool oneAtATime = false;
    EXPECT_EQ(Requests("q.bin", &oneAtATime),
              (std::vector<std::string> {"w0+300", "w0+200", "f=200", "w200+50", "f", "w0+200", "w0+250"}));
    EXPECT_TRUE(oneAtATime);
    EXPECT_TRUE(ReadAll(Narrow("q.bin")) == d);
}

// Growing without fit overwrites from the start; equal sizes just write.
TEST_F(ExeFilePlainTest, WritesWithoutFit)
{
    WriteAll(Narrow("n.bin"), Random(10, 9));
    ExeFilePlain* file = OpenLoaded("n.bin");
    ASSERT_NE(file, nullptr);
    ExeFileRecorder::Get().Clear();
    const std::string grown = Random(40, 10);
    const std::string same = Random(40, 11);
    ExeFileSetData(file, grown.data(), uint32_t(grown.size()), false);
    ExeFileSetData(file, same.data(), uint32_t(same.size()), false);
    ExeFileSetData(file, nullptr, 0, false);
    ExeFileClose(file);
    ASSERT_TRUE(AllClosed());
    bool oneAtATime = false;
    EXPECT_EQ(Requests("n.bin", &oneAtATime), (std::vector<std::string> {"w0+40", "w0+40", "f=0"}));
    EXPECT_TRUE(ReadAll(Narrow("n.bin")).empty());
}

// Loads: in the background, an empty file at once without a read, and a
// shared object per path.
TEST_F(ExeFilePlainTest, LoadsAndSharing)
{
    const std::string content = Random(100000, 12);
    WriteAll(Narrow("big.bin"), content);
    WriteAll(Narrow("empty.bin"), "");
    uint32_t error = 99;
    ExeFilePlain* big = ExeFileOpen(Path("big.bin").c_str(), EXE_FILE_OPEN_LOAD, &error);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(Content(big) == content);
    EXPECT_TRUE(ExeFileIsLoaded(big));
    EXPECT_EQ(ExeFileOpen(Path("BIG.bin").c_str(), 0, &error), big);
    ExeFileClose(big);
    ExeFileClose(big);

    ExeFileRecorder::Get().Clear();
    ExeFilePlain* empty = ExeFileOpen(Path("empty.bin").c_str(), EXE_FILE_OPEN_LOAD, &error);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(ExeFileIsLoaded(empty));
    uint32_t size = 7;
    const void* data = ExeFileGetData(empty, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    ExeFileUnpin(data);
    EXPECT_EQ(ExeFileRecorder::Get().CountIssued(Narrow("empty.bin"), EXE_IO_READ), 0u);
    ExeFileClose(empty);

    EXPECT_EQ(ExeFileOpen(Path("missing.bin").c_str(), EXE_FILE_OPEN_LOAD, &error), nullptr);
    EXPECT_EQ(error, 2u);
}

// A load whose read fails gives no content rather than zeros; a later write
// replaces it as usual.
TEST_F(ExeFilePlainTest, FailedReadGivesNoContent)
{
    WriteAll(Narrow("r.bin"), Random(5000, 13));
    ExeFileRecorder::Get().failReads = true;
    ExeFilePlain* file = OpenLoaded("r.bin");
    ASSERT_NE(file, nullptr);
    uint32_t size = 99;
    EXPECT_EQ(ExeFileGetData(file, &size), nullptr);
    EXPECT_EQ(size, 0u);
    ExeFileRecorder::Get().failReads = false;
    ExeFileSetData(file, "new", 3, true);
    EXPECT_EQ(Content(file), "new");
    ExeFileClose(file);
    ASSERT_TRUE(AllClosed());
    EXPECT_EQ(ReadAll(Narrow("r.bin")), "new");
}

// A file created for writing gets the user's normal permissions.
TEST_F(ExeFilePlainTest, CreatedWithNormalPermissions)
{
    ExeFilePlain* file = OpenLoaded("new.txt");
    ASSERT_NE(file, nullptr);
    ExeFileSetData(file, "hello", 5, true);
    ExeFileClose(file);
    ASSERT_TRUE(AllClosed());
    EXPECT_EQ(ReadAll(Narrow("new.txt")), "hello");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(Narrow("new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A file open in this process (either kind) is not deleted.
TEST_F(ExeFilePlainTest, DeleteWhileOpen)
{
    WriteAll(Narrow("d.bin"), "data");
    ExeFilePlain* file = ExeFileOpen(Path("d.bin").c_str(), 0, nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t error = 0;
    EXPECT_FALSE(ExeFileDelete(Path("d.bin").c_str(), &error));
    EXPECT_EQ(error, 5u);
    EXPECT_TRUE(std::filesystem::exists(Narrow("d.bin")));
    EXPECT_TRUE(ExeFileExists(Path("d.bin").c_str(), &error));
    ExeFileClose(file);
    ASSERT_TRUE(AllClosed());
    EXPECT_TRUE(ExeFileDelete(Path("d.bin").c_str(), &error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(std::filesystem::exists(Narrow("d.bin")));
    EXPECT_FALSE(ExeFileExists(Path("d.bin").c_str(), &error));
    EXPECT_EQ(error, 2u);
    EXPECT_FALSE(ExeFileExists(Path("").c_str(), &error));   // the folder itself
    EXPECT_FALSE(ExeFileDelete(Path("d.bin").c_str(), &error));
    EXPECT_EQ(error, 4u);
}

// The text form of loaded content. The ANSI conversion is checked against
// python3's code page 1252 (undefined bytes keep their value).
TEST_F(ExeFilePlainTest, ToText)
{
    auto text = [this](const std::string& bytes, bool* same) {
        WriteAll(Narrow("t.txt"), bytes);
        ExeFilePlain* file = ExeFileOpen(Path("t.txt").c_str(), EXE_FILE_OPEN_LOAD, nullptr);
        uint32_t size = 0;
        const void* data = ExeFileGetData(file, &size);
        uint32_t count = 0;
        const char16_t* out = ExeFileToText(data, size, &count);
        *same = static_cast<const void*>(out) == data;
        std::u16string result(out, count / 2);
        EXPECT_EQ(out[count / 2], 0);
        ExeFileUnpin(out);
        ExeFileClose(file);
        EXPECT_TRUE(AllClosed());
        return result;
    };
    bool same = false;
    EXPECT_EQ(text(std::string("\xFF\xFEh\0i\0", 6), &same), u"\xFEFFhi");
    EXPECT_TRUE(same);
    EXPECT_EQ(text(std::string("\xFE\xFF\0h\0i", 6), &same), u"\xFEFFhi");
    EXPECT_FALSE(same);
    EXPECT_EQ(text("abc", &same), u"\xFEFF" u"abc");
    EXPECT_FALSE(same);
    EXPECT_EQ(text("", &same), u"\xFEFF");
    EXPECT_EQ(text("\x80", &same), u"\xFEFF\x20AC");
    EXPECT_EQ(text(std::string("a\0b", 3), &same), std::u16string(u"\xFEFF" u"a\0b", 4));

    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    const std::string expected = KvRunPython(R"(
import sys
out = [0xFEFF]
for b in sys.stdin.buffer.read():
    try:
        out.append(ord(bytes([b]).decode('cp1252')))
    except UnicodeDecodeError:
        out.append(b)
print(' '.join('%04x' % u for u in out))
)",
                                             all);
    ASSERT_FALSE(expected.empty());
    std::string got;
    for (const char16_t unit : text(all, &same)) {
        char hex[8];
        snprintf(hex, sizeof(hex), "%04x ", unsigned(unit));
        got += hex;
    }
    got.back() = '\n';
    EXPECT_EQ(got, expected);
}

using ExeFilePlainDeathTest = ExeFilePlainTest;

TEST_F(ExeFilePlainDeathTest, MisuseAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("ExeFilePlain\\.cpp", ".*", {
        ExeFilePlain* file = ExeFileOpen(Path("x.bin").c_str(), EXE_FILE_OPEN_WRITE, nullptr);
        uint32_t size = 0;
        ExeFileGetData(file, &size);
    });
    KV_EXPECT_ASSERTS("ExeFilePlain\\.cpp", ".*", ExeFileClose(nullptr));
    KV_EXPECT_ASSERTS("ExeFileCore\\.cpp", ".*",
                      ExeFileOpen(Path("x.bin").c_str(), EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_NO_WRITE_TRY, nullptr));
}

} // namespace
