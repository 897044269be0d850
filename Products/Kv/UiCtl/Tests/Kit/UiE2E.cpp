/*
 * Runs the front end inside a test: an archive is opened, a device and a main event context are
 * made, and the scheduler is then turned by hand on a manual clock while input is injected into
 * the window. The handlers on the context are plain functions, so they share the file-wide g with
 * the fixture: BeforeFrame counts frames there, and CaptureProc looks there for a wanted picture.
 * Start has to come before anything that steps, clicks or captures. TearDown ends the context
 * before it closes the device and the archive.
 */
#include <chrono>
// UiE2E: see the header. Generalises the framework's own end-to-end test.
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/HostClock.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostPng.h"
#include "Host/HostWindow.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFrameMs = 16;
// Bounds the waiting loops, so a scheduler that stops drawing, or a context that never ends, fails
// the test instead of hanging it.
constexpr int kTurnBound = 20000;

// Start and TearDown replace the whole struct, so no count, path or callback passes from one test
// to the next. A capture path that is not empty is a request for a picture.
struct Harness {
    HGrDevice device = nullptr;
    std::function<void()> build;
    std::string capture;
    uint32_t frames = 0;
};
Harness g;

// The frame count goes up here, once a frame event; Frames waits on it, so this handler has to
// stay registered for any stepping to end.
void BeforeFrame(const EvtEvent*, const void* data)
{
    uint32_t ms = 0;
    // The event data comes untyped; copying four bytes assumes nothing about its alignment.
    std::memcpy(&ms, data, 4);
    TextCacheUpdate(ms);
    TextBufferRecycleAll();
    GrDeviceClear(g.device, 1, &UiE2E::kClearColour);
    GrDeviceFlush(g.device);
    ++g.frames;
}

void OnQuit(const EvtEvent*, const void*) { FrShutdown(); }

// The text cache asks for string blocks by file id: every block the test's
// texts need is in the archive; a request for a missing one is counted.
uint32_t g_missingBlocks = 0;
// Only counts, since it is called from within the text cache; TearDown turns a count above zero
// into a failure.
void OnLoadRequest(uint32_t fileId)
{
    if (!ArchiveStreamExists(nullptr, fileId, 0)) ++g_missingBlocks;
}

void CaptureNow()
{
    // Four bytes a pixel without row padding: 320 x 240 x 4 = 307200 bytes, which matches the row
    // length of 1280 given to the PNG writer.
    std::vector<uint8_t> pixels(size_t(UiE2E::kWidth) * UiE2E::kHeight * 4);
    const ImgSize size = {UiE2E::kWidth, UiE2E::kHeight};
    GrDeviceCaptureBackBuffer(g.device, IMG_FORMAT_ARGB_8888, &size, pixels.data());
    HostPngWrite(g.capture.c_str(), pixels.data(), int32_t(UiE2E::kWidth), int32_t(UiE2E::kHeight),
                 int32_t(UiE2E::kWidth * 4), HOST_PNG_BGRA);
    // Clearing the path ends the request: later steps write no picture, and Capture takes the
    // empty path as proof that a step was drawn.
    g.capture.clear();
}

// A frame of no size that hears the end of every drawn step.
uint32_t CaptureProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_DRAWN && !g.capture.empty()) CaptureNow();
    return FrCallBaseProc(record, arg, out);
}

// The order matters: the framework is started before frames or forms are used, and the form file
// is loaded before build runs, as build may create frames from it.
void Init(const EvtEvent*, const void*)
{
    FrInitialize(g.device);
    EvtRegisterHandler(EVT_FRAME, BeforeFrame, 1);
    EvtRegisterHandler(EVT_QUIT, OnQuit, 0);
    TextCacheSetLoadCallback(OnLoadRequest, 1024);
    // Our content has one language's string blocks: every language the
    // program registers (0-10 and 17) reads them, so a screen that decodes a
    // text in another language (the options window's language names) works.
    for (uint32_t language : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 17u})
        TextCacheSetLanguageFiles(language, CONST_LANGUAGE_FILE_COUNT, ConstGetLanguageFiles(0));
    TextSetLanguage(0);
    FrFormsClear();
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(96337, 0, name);
    FrLoadFormFile(name);
    const HFrame capture = FrCreate(0, 0, 0x7FFF, CaptureProc, 0, nullptr);
    FrRegisterMsg(capture, FR_MSG_DRAWN);
    if (g.build) g.build();
}

void NoCallback(EvtPoolCallback) {}
void NoQuit() {}
const EvtExeHooks kHooks = {NoCallback, NoCallback, NoQuit};

// Start runs for each test, but the initialiser of a static local runs once a process, so the font
// is defined a single time.
void DefineFontsOnce()
{
    static const bool defined = [] {
        const uint32_t sizes[2] = {8, 16};
        FrDefineFont(0, 0, 0, 0, sizes, 0, nullptr, nullptr);
        return true;
    }();
    (void)defined;
}

} // namespace

void UiE2EUseContext(CEvtContext* context) { PropSetContext(context != nullptr ? EvtContextProp(context) : nullptr); }

// The real-engine variant of the kit's function: a frame without the text control's procedure
// gives an empty list. The text is copied into the result before the array that holds it is freed.
std::vector<std::u16string> UiKitDrawnTexts(HFrame frame)
{
    std::vector<std::u16string> texts;
    if (FrHasProc(frame, CtlTextProc) != 0) {
        Array copy;
        ArrayInit(&copy);
        FrSendMsg(frame, CTL_TEXT_MSG_GET_DISPLAY, 0, &copy);
        if (copy.data != nullptr) texts.emplace_back(static_cast<const char16_t*>(copy.data));
        ArrayFree(&copy);
    }
    return texts;
}

// A key stands for one set of additions for the whole process: the first result is returned for it
// from then on, whatever additions come later. A failure is kept too, as an empty path, and is not
// tried again.
std::string UiE2E::PackArchive(const std::string& key, const std::string& addStrings, const std::string& addForms,
                               const std::string& addArt)
{
    static std::map<std::string, std::string> made;
    const auto found = made.find(key);
    if (found != made.end()) return found->second;
    // Keys of the same additions get the same files: the packer runs once a
    // process for each set of additions, into a folder no test opens, and
    // every key gets a copy of its archive (a test may open its own
    // writable).
    static std::map<std::string, std::string> packs;
    // The line breaks keep the three parts apart: "a" as strings gives "a\n\n", while "a" as forms
    // gives "\na\n".
    const std::string additions = addStrings + '\n' + addForms + '\n' + addArt;
    if (!packs.count(additions)) {
        const fs::path dir = fs::path(::testing::TempDir()) / ("ui-e2e-pack-" + std::to_string(packs.size()));
        fs::create_directories(dir);
        const std::string archive = (dir / "Kv.dat").string();
        // The build's pack cache: test programs packing the same content
        // share one run (UiPack.py --cache).
        std::string command = "/usr/bin/python3 '" KV_SOURCE_DIR "/Tools/UiPack.py' --archive '" + archive +
                              "' --kvarc '" KV_BINARY_DIR "/Tools/kvarc' --kvimg '" KV_BINARY_DIR
                              "/Tools/kvimg' --check --cache '" KV_BINARY_DIR "/ui-pack-cache'";
        if (!addStrings.empty()) command += " --add-strings '" + addStrings + "'";
        if (!addForms.empty()) command += " --add-forms '" + addForms + "'";
        if (!addArt.empty()) command += " --add-art '" + addArt + "'";
        // An entry is added even when the packer fails, so packs.size() gives each new set its own
        // folder number: 0, then 1, and so on.
        packs[additions] = KvRunCommand(command) == 0 ? archive : std::string();
    }
    std::string result;
    if (!packs[additions].empty()) {
        const fs::path dir = fs::path(::testing::TempDir()) / ("ui-e2e-" + key);
        fs::create_directories(dir);
        const std::string archive = (dir / "Kv.dat").string();
        std::error_code copied;
        // Replaces a file left in the folder by an earlier run. With the error code a failed copy
        // does not throw but leaves the result empty, which Start reports as "no archive".
        fs::copy_file(packs[additions], archive, fs::copy_options::overwrite_existing, copied);
        if (!copied) result = archive;
    }
    made[key] = result;
    return result;
}

// A failed ASSERT returns from Start only, not from the test body. Handles go into members as soon
// as they are made, so TearDown can close whatever exists by then.
void UiE2E::Start(const std::string& path, std::function<void()> build, bool writable)
{
    ASSERT_FALSE(path.empty()) << "no archive";
    uint32_t error = 0;
    archive = ArchiveOpen(fs::path(path).u16string().c_str(), writable ? FILE_OPEN_READ | FILE_OPEN_WRITE : FILE_OPEN_READ,
                          &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    g = Harness {};
    g.build = std::move(build);
    g_missingBlocks = 0;
    HostClockUseManual(1000000);
    EvtSetExeHooks(&kHooks);
    EvtSchedulerReset();
    EvtSetFrameRate(0);
    EvtInputReset();
    OsInputReset();
    HostInputReset();
    DefineFontsOnce();
    // Kept twice, because the handlers reach the device through g and have no fixture; it is one
    // handle and is closed once.
    device = g.device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSelectStateSet(device, 2);
    GrDeviceSetState(device, 2, GR_STATE_WIDTH, kWidth);
    GrDeviceSetState(device, 2, GR_STATE_HEIGHT, kHeight);
    ASSERT_TRUE(GrDeviceValidate(device));
    wnd = GrDeviceGetWindow(device);
    ASSERT_NE(wnd, nullptr);
    HostSetFocus(wnd);
    context = EvtCreateMainContext(Init, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    // Init registers the handler that counts frames, so two counted frames show that Init has run.
    Frames(2);
    ASSERT_EQ(InContext([] { return FrIsInitialized(); }), 1u);
}

void UiE2E::TearDown()
{
    if (context != nullptr) {
        InContext([] {
            FrShutdown();
            FrReleaseHandles();
            // InContext stores what the callable returns, so it needs a value even where there is
            // nothing to tell.
            return 0;
        });
        EvtRequestQuit();
        for (int i = 0; i < kTurnBound && EvtLiveContextCount() != 0; ++i) Turn();
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        context = nullptr;
    }
    if (g.device != nullptr) HandleClose(g.device);
    g.device = device = nullptr;
    HostMsg m;
    // Empties the message queue, so that input left by this test does not reach the next one.
    while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
    }
    OsInputReset();
    HostInputReset();
    EvtInputReset();
    EvtSchedulerReset();
    EvtSetExeHooks(nullptr);
    HostClockUseSystem();
    ArchiveSetDefault(nullptr);
    if (archive != nullptr) HandleClose(archive);
    archive = nullptr;
    g = Harness {};
    // The counter lies outside Harness and so outlives the reset of g just above.
    EXPECT_EQ(g_missingBlocks, 0u) << "a string block the texts need is missing from the archive";
}

void UiE2E::Turn()
{
    HostClockAdvance(kFrameMs);
    EvtSchedulerRun(ExeTimeGetMs(), 1);
}

// A turn need not draw a frame, so turns and frames are counted apart: at 5 frames with n = 2, it
// turns until the count is 7.
void UiE2E::Frames(uint32_t n)
{
    const uint32_t until = g.frames + n;
    for (int i = 0; i < kTurnBound && g.frames < until; ++i) Turn();
    ASSERT_GE(g.frames, until);
}

// done() is asked before the first frame, so a condition that already holds draws nothing. Giving
// up needs both limits passed: the number of frames and the real time.
bool UiE2E::FramesUntil(const std::function<bool()>& done, int frames)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    for (int i = 0;; ++i) {
        if (done()) return true;
        if (i >= frames && std::chrono::steady_clock::now() >= until) return false;
        Frames(1);
        // A failed ASSERT inside Frames leaves only Frames; without this test the loop would go on
        // after a stalled scheduler.
        if (::testing::Test::HasFatalFailure()) return false;
    }
}

std::array<float, 4> UiE2E::Outer(HFrame frame) const
{
    return InContext([&] {
        std::array<float, 4> r {};
        std::memcpy(r.data(), FrResolve(frame)->rect.outer, sizeof(r));
        return r;
    });
}

float UiE2E::PixelUnit() const
{
    // The root spans the screen in frame units (small windows show at least
    // 792 x 536 units).
    return InContext([] { return FrGetRoot()->rect.outer[2] / float(kWidth); });
}

// Frame y runs up and window y runs down, hence the flip. With 792 / 320 = 2.475 units a pixel,
// the point (100, 50) falls in column 40 and row 239 - 20 = 219.
std::array<int, 2> UiE2E::Pixel(float x, float y) const
{
    const float unit = PixelUnit();
    return {int(std::floor(x / unit)), int(kHeight) - 1 - int(std::floor(y / unit))};
}

// Move, press and release are each followed by frames, so the framework can handle one before the
// next arrives.
void UiE2E::Click(float x, float y)
{
    const std::array<int, 2> p = Pixel(x, y);
    const int32_t px = p[0], py = p[1];
    ASSERT_TRUE(HostInjectMouseMove(wnd, px, py));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, px, py, false));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, px, py, false));
    Frames();
}

void UiE2E::ClickRect(const float* rect) { Click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2); }

void UiE2E::Key(uint32_t vk)
{
    ASSERT_TRUE(HostInjectKey(wnd, vk, true, false));
    ASSERT_TRUE(HostInjectKey(wnd, vk, false, false));
    Frames();
}

void UiE2E::Type(const std::string& text)
{
    for (const char c : text) {
        // "@" is Shift and 2 on the Host's United States layout.
        const bool upper = (c >= 'A' && c <= 'Z') || c == '@';
        // Zero means no key was found; the ASSERT below then stops the typing, with the earlier
        // characters already sent.
        uint32_t vk = 0;
        if (c == '@') {
            vk = '2';
        } else if (upper || (c >= '0' && c <= '9')) {
            vk = uint32_t(c);
        } else if (c >= 'a' && c <= 'z') {
            // Letter keys have the codes of the capitals: 'b' gives 98 - 97 + 65 = 66, which is
            // 'B'.
            vk = uint32_t(c - 'a' + 'A');
        } else if (c == ' ') {
            vk = HOST_VK_SPACE;
        } else if (c == '.') {
            vk = HOST_VK_OEM_PERIOD;
        } else if (c == '\\') {
            vk = HOST_VK_OEM_5;   // the backslash key of the United States layout
        }
        ASSERT_NE(vk, 0u) << "Type: no key for '" << c << "'";
        if (upper) {
            ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, true, false));
        }
        ASSERT_TRUE(HostInjectKey(wnd, vk, true, false));
        ASSERT_TRUE(HostInjectKey(wnd, vk, false, false));
        // Shift is let go after its own character, so it cannot change the next one.
        if (upper) {
            ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, false, false));
        }
        Frames();
    }
}

std::string UiE2E::RunModel(const std::string& png, float unit, const std::vector<std::string>& art,
                            const std::string& samples)
{
    static uint32_t runs = 0;
    const fs::path in = fs::path(::testing::TempDir()) / ("ui-e2e-model-" + std::to_string(++runs) + ".json");
    std::string files;
    for (const std::string& path : art) files += (files.empty() ? "\"" : ", \"") + path + "\"";
    // The stream is a temporary: it closes at the end of this statement, so the file is complete
    // before the script reads it.
    std::ofstream(in) << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << unit
                      << ", \"clear\": " << kClearColour << ", \"art\": [" << files << "], \"samples\": ["
                      << samples << "]}";
    const std::string command =
        "/usr/bin/python3 '" KV_SOURCE_DIR "/Products/Kv/UiCtl/Tests/Kit/ui_model.py' < '" + in.string() + "' 2>&1";
    std::string out;
    // Other exit codes are not looked at: error output is joined to the text, so a script that
    // stops with a message also gives a result that is not empty.
    if (KvRunCommand(command, &out) == -1)
        out = "ui_model.py did not run";
    return out;
}

std::string UiE2E::Capture(const std::string& name)
{
    const std::string path = (fs::path(::testing::TempDir()) / ("ui-e2e-" + name + ".png")).string();
    g.capture = path;
    Frames(1);
    EXPECT_TRUE(g.capture.empty()) << "no step was drawn";
    return path;
}
