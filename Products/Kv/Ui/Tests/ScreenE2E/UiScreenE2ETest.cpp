// Screenshots on the real engine (the Direct3D 9 back end on the headless
// device, 320 x 240): the numbering of the files in a folder, one shot for
// two key presses before a frame, the world settings raised for the shot and
// restored after it, the chat lines (this file's recording CommCliShowText),
// and the files themselves read back by python3's PIL: the JPEG at the
// device's size near the clear colour, the BMP (switch `bmp`, or a JPEG
// that cannot be written) equal to the captured back buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/MapContext.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiScreen.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

// The chat lines shown: channel and the encoded text's words (the test's
// objects come first).
struct ScreenChatLine {
    uint32_t channel;
    std::u16string words;
};
std::vector<ScreenChatLine> g_screenChat;

void CommCliShowText(uint32_t channel, EncodedText text)
{
    ScreenChatLine line{channel, {}};
    if (text != nullptr) line.words.assign(text, text + TextLength(text));
    g_screenChat.push_back(line);
}

namespace {

std::string g_userDir;

void ScreenUserDir(char16_t* out, uint32_t n)
{
    std::u16string wide(g_userDir.begin(), g_userDir.end());
    if (wide.size() + 1 > n) wide.clear();
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
}

std::string ScreenRun(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
        pclose(pipe);
    }
    return out;
}

std::u16string Words(EncodedText text) { return std::u16string(text, text + TextLength(text)); }
std::u16string SavedLine(const std::filesystem::path& file)
{
    const std::u16string path = file.u16string();
    return Words(TextEncodeIdArgs(1862, 7, path.c_str(), 0));
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

fs::path FreshFolder(const char* name)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("kvscreen-" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

std::string NextName(const fs::path& dir)
{
    char16_t out[UI_SCREEN_PATH_CHARS];
    const std::u16string wide = dir.u16string();
    if (!UiScreenMakePathIn(wide.c_str(), out)) return "(none)";
    return fs::path(Narrow(out)).filename().string();
}

TEST(UiScreenPath, NumbersFollowTheLargestThenTheLowestFree)
{
    struct Case {
        std::vector<std::string> present;
        const char* next;
    };
    const Case cases[] = {
        {{}, "kv001.jpg"},
        {{"kv001.jpg", "kv005.jpg"}, "kv006.jpg"},
        // Names are matched without regard to case; 999 taken means the lowest free number.
        {{"KV999.JPG"}, "kv001.jpg"},
        {{"kv001.jpg", "KV999.JPG", "kv002.bmp"}, "kv003.jpg"},
        // Not the pattern: too long, too short, another stem.
        {{"kv0100.jpg", "kv05.jpg", "xx007.jpg", "kv001.jpeg"}, "kv001.jpg"},
        // Three characters before the extension that are not a number count as none.
        {{"kvabc.jpg", "kv004.png"}, "kv005.jpg"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const fs::path dir = FreshFolder(("case" + std::to_string(index++)).c_str());
        for (const std::string& name : c.present) Touch(dir / name);
        EXPECT_EQ(NextName(dir), c.next) << "case " << index - 1;
    }
}

TEST(UiScreenPath, FolderIsCreatedAndAFullFolderFails)
{
    const fs::path base = FreshFolder("made");
    EXPECT_EQ(NextName(base / "a" / "Screens"), "kv001.jpg");
    EXPECT_TRUE(fs::is_directory(base / "a" / "Screens"));

    const fs::path full = FreshFolder("full");
    char name[16];
    for (uint32_t n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof name, "kv%03u.jpg", n);
        Touch(full / name);
    }
    EXPECT_EQ(NextName(full), "(none)");
    fs::remove(full / "kv500.jpg");
    EXPECT_EQ(NextName(full), "kv500.jpg");

    // A file where the folder should be.
    Touch(base / "file");
    EXPECT_EQ(NextName(base / "file"), "(none)");
}

void BuildNothing()
{
    GrDeviceSetState(FrGetDevice(), 0, GR_STATE_FRAME_LIMIT, 0);
    GrDeviceSetState(FrGetDevice(), 2, GR_STATE_FRAME_LIMIT, 0);
}

class UiScreenE2E : public UiE2E {
protected:
    void SetUp() override
    {
        g_screenChat.clear();
        g_userDir = FreshFolder(testing::UnitTest::GetInstance()->current_test_info()->name()).string();
        UiScreenSetUserDirSource(ScreenUserDir);
    }
    void TearDown() override
    {
        ParamSetFlag(PARAM_BMP, 0);
        UiScreenSetUserDirSource(nullptr);
        UiE2E::TearDown();
    }
    fs::path Screens() const { return fs::path(g_userDir) / "Screens"; }
    // The key's shot: begin, a drawn frame, finish (as the root does on its next frame).
    void Shot(uint32_t presses)
    {
        InContext([presses] {
            for (uint32_t i = 0; i < presses; ++i) UiScreenBegin(1);
            return 0;
        });
        Frames(1);
        InContext([] {
            UiScreenFinish();
            return 0;
        });
    }
    // PIL's reading of a file: "width height r g b" at (x, y), and the
    // largest channel difference from (r0, g0, b0) over the whole picture.
    static std::string Pil(const fs::path& file, uint32_t rgb)
    {
        char script[768];
        std::snprintf(script, sizeof script,
                      "/usr/bin/python3 -c \"import numpy as n; from PIL import Image; "
                      "i = Image.open('%s'); a = n.asarray(i.convert('RGB')).astype(int); "
                      "print(i.format, i.size[0], i.size[1], int(abs(a - [%u, %u, %u]).max()))\"",
                      file.c_str(), (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return ScreenRun(script);
    }
};

TEST_F(UiScreenE2E, TwoPressesTakeOneShotAndTheSettingsComeBack)
{
    Start(PackArchive("screen", "", "", ""), BuildNothing);
    if (HasFatalFailure()) return;
    InContext([] {
        MapSetDetailSetting(1, 1);
        MapSetDetailSetting(2, 2);
        AvSetShadowSetting(1);
        GrDeviceSetState(nullptr, 0, GR_STATE_TEXTURE_DETAIL, 2);
        GrDeviceSetState(nullptr, 2, GR_STATE_TEXTURE_DETAIL, 2);
        return 0;
    });
    Frames(2);

    InContext([] {
        UiScreenBegin(1);
        UiScreenBegin(1);
        EXPECT_TRUE(UiScreenIsPending());
        // Raised for the shot.
        EXPECT_EQ(MapGetDetailSetting(1), 3u);
        EXPECT_EQ(MapGetDetailSetting(2), 3u);
        EXPECT_EQ(AvGetShadowSetting(), 3u);
        EXPECT_EQ(GrDeviceGetStateOf(nullptr, 0, GR_STATE_TEXTURE_DETAIL), 0u);
        EXPECT_EQ(GrDeviceGetStateOf(nullptr, 2, GR_STATE_TEXTURE_DETAIL), 0u);
        return 0;
    });
    Frames(1);
    InContext([] {
        UiScreenFinish();
        EXPECT_FALSE(UiScreenIsPending());
        EXPECT_EQ(MapGetDetailSetting(1), 1u);
        EXPECT_EQ(MapGetDetailSetting(2), 2u);
        EXPECT_EQ(AvGetShadowSetting(), 1u);
        EXPECT_EQ(GrDeviceGetStateOf(nullptr, 0, GR_STATE_TEXTURE_DETAIL), 2u);
        EXPECT_EQ(GrDeviceGetStateOf(nullptr, 2, GR_STATE_TEXTURE_DETAIL), 2u);
        return 0;
    });

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Screens())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kv001.jpg"});
    ASSERT_EQ(g_screenChat.size(), 1u);
    EXPECT_EQ(g_screenChat[0].channel, 10u);
    EXPECT_EQ(g_screenChat[0].words, SavedLine(Screens() / "kv001.jpg"));

    // The JPEG: the device's size, the clear colour within JPEG tolerance.
    const uint32_t clear = UiE2E::kClearColour;
    int width = 0, height = 0, diff = 999;
    char format[16] = {};
    const std::string pil = Pil(Screens() / "kv001.jpg", clear);
    ASSERT_EQ(std::sscanf(pil.c_str(), "%15s %d %d %d", format, &width, &height, &diff), 4) << pil;
    EXPECT_STREQ(format, "JPEG");
    EXPECT_EQ(width, static_cast<int>(kWidth));
    EXPECT_EQ(height, static_cast<int>(kHeight));
    EXPECT_LE(diff, 8);

    // The next shot takes the next number.
    Shot(1);
    EXPECT_TRUE(fs::exists(Screens() / "kv002.jpg"));
}

TEST_F(UiScreenE2E, BmpSwitchAndAFailedJpegLeaveABmpOfTheCapture)
{
    Start(PackArchive("screen", "", "", ""), BuildNothing);
    if (HasFatalFailure()) return;
    Frames(2);
    const uint32_t clear = UiE2E::kClearColour;

    ParamSetFlag(PARAM_BMP, 1);
    Shot(1);
    ASSERT_TRUE(fs::exists(Screens() / "kv001.bmp"));
    EXPECT_FALSE(fs::exists(Screens() / "kv001.jpg"));
    ASSERT_EQ(g_screenChat.size(), 1u);
    EXPECT_EQ(g_screenChat[0].words, SavedLine(Screens() / "kv001.bmp"));
    // Lossless: every pixel is the captured clear colour.
    EXPECT_EQ(Pil(Screens() / "kv001.bmp", clear), "BMP 320 240 0\n");

    // A JPEG that cannot be written (a folder in its place) leaves a BMP of its number.
    ParamSetFlag(PARAM_BMP, 0);
    const fs::path blocked = FreshFolder("blocked");
    fs::create_directories(blocked / "kv007.jpg" / "in-the-way");
    std::u16string path = (blocked / "kv007.jpg").u16string();
    path.resize(UI_SCREEN_PATH_CHARS);
    EXPECT_TRUE(InContext([&path] { return UiScreenSave(path.data()); }));
    EXPECT_EQ(Narrow(path.c_str()), (blocked / "kv007.bmp").string());
    EXPECT_EQ(Pil(blocked / "kv007.bmp", clear), "BMP 320 240 0\n");
}

TEST_F(UiScreenE2E, NoFolderShowsTheFailureLine)
{
    Start(PackArchive("screen", "", "", ""), BuildNothing);
    if (HasFatalFailure()) return;
    Frames(2);
    Touch(Screens());   // a file where the folder should be
    Shot(1);
    ASSERT_EQ(g_screenChat.size(), 1u);
    EXPECT_EQ(g_screenChat[0].channel, 10u);
    EXPECT_EQ(g_screenChat[0].words, Words(TextEncodeId(1863)));
    EXPECT_FALSE(InContext([] { return UiScreenIsPending(); }));
}

} // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
