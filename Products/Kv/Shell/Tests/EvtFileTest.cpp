// Playback files are outside data: a missing file, a file too short for the
// header, a file without the "rtve" header and a file of another build are
// refused with the message naming the file, logged at level 2; the process
// goes on, and no playback context is made.
#include "Products/Kv/Shell/EvtFile.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtRec.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes small files into a directory of its own and passes their paths to EvtFilePlayerCreate,
// checking both the returned pointer and the log lines of each call. Header builds the eight
// leading bytes, Write puts variants of them on disk, and LinesLoggedBy captures the log around
// one call. A refused path must give a null player and exactly one line, a good header a player
// and no line.
class EvtFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory, which TearDown deletes whole.
        dir_ = fs::temp_directory_path() / ("kv-evtfile-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path goes to a reader. An existing file of that name is truncated.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }

    fs::path dir_;
};

// Appends the build low byte first: 36202 is 0x8D6A, so the bytes after "rtve" are 6A 8D 00 00.
std::string Header(uint32_t build)
{
    std::string out = "rtve";
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(build >> (8 * i));
    return out;
}

struct Logged {
    std::string text;
    int32_t level;
};

// The lines logged while f runs.
template <class F>
std::vector<Logged> LinesLoggedBy(F f)
{
    LogReader* reader = LogReaderOpen(0);
    f();
    std::vector<Logged> lines;
    int32_t level = 0;
    for (const char16_t* line = LogReaderNext(reader, &level); line != nullptr; line = LogReaderNext(reader, &level)) {
        std::string narrow;
        for (const char16_t* c = line; *c != 0; ++c)
            narrow += static_cast<char>(*c < 0x80 ? *c : '?');
        lines.push_back({narrow, level});
    }
    LogReaderClose(reader);
    return lines;
}

TEST_F(EvtFileTest, BadFilesAreRefusedWithTheirMessages)
{
    struct Case {
        fs::path path;
        const char* message;
    };
    // The explicit length 2 keeps the zero byte that a plain literal would end at. The newer build
    // differs only above the low 16 bits (36202 + 65536 = 101738), so a 16-bit comparison would
    // wrongly accept it. For the directory either message will do.
    const Case cases[] = {
        {Write("foreign.rtve", Header(36201) + std::string("\x21\x00", 2)),
         "Incorrect build id for playback file '.*foreign\\.rtve': found 36201, expected 36202"},
        {Write("newer.rtve", Header(EVT_REC_BUILD + 0x10000)),
         "Incorrect build id for playback file '.*newer\\.rtve': found 101738, expected 36202"},
        {Write("headless.rtve", "rtv"), "Invalid playback file '.*headless\\.rtve'"},
        {Write("five.rtve", "rtve\x6a"), "Invalid playback file '.*five\\.rtve'"},
        {Write("empty.rtve", ""), "Invalid playback file '.*empty\\.rtve'"},
        {Write("magic.rtve", "evtr" + Header(EVT_REC_BUILD).substr(4)), "Invalid playback file '.*magic\\.rtve'"},
        {dir_ / "missing.rtve", "Failed to open playback file '.*missing\\.rtve'"},
        {dir_, "(Failed to open|Invalid) playback file '.*kv-evtfile-[0-9]+'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Starts non-null so that the null check below proves the call returned null.
        IEvtPlayer* player = reinterpret_cast<IEvtPlayer*>(1);
        const std::vector<Logged> lines =
            LinesLoggedBy([&] { player = EvtFilePlayerCreate(c.path.u16string().c_str()); });
        EXPECT_EQ(player, nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(std::regex_match(lines[0].text, std::regex(c.message))) << lines[0].text;
        EXPECT_EQ(lines[0].level, 2);
    }
}

TEST_F(EvtFileTest, AGoodHeaderMakesAPlayerWithoutALogLine)
{
    for (const std::string& bytes : {Header(EVT_REC_BUILD), Header(EVT_REC_BUILD) + std::string("\x21\x00", 2)}) {
        const fs::path good = Write("good.rtve", bytes);
        IEvtPlayer* player = nullptr;
        const std::vector<Logged> lines = LinesLoggedBy([&] { player = EvtFilePlayerCreate(good.u16string().c_str()); });
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(lines.empty()) << lines[0].text;
        int dummy = 0;
        // The context is really an int, so this holds only while Attach does not read through the
        // pointer.
        player->Attach(nullptr, reinterpret_cast<CEvtContext*>(&dummy));   // binding alone feeds nothing
        player->Destroy();
    }
}

}  // namespace
