// The interface end to end on the real engine: the framework runs on a main
// event context as the client runs it, on the game window of a Direct3D 9
// device that the graphics engine makes on the Host's headless OpenGL
// device, with the real text system decoding the dialog's texts from string
// blocks that the test packs (Tools/StrPack.py) into an archive made with
// kvarc, and the dialog's layout read from the form file stored in the same
// archive as file 96337. Fonts have no range files, so the engine's built-in
// glyphs draw every text. Input only reaches the framework as the player's
// does: injected into the game window, whose procedure feeds the base
// layer's input queue, pumped by the context into mouse and key events.
//
// The scene: a modal dialog (a procedure over the group procedure) placed by
// the form, holding a marked-up text with a link, an edit with a hint (the
// first tab stop), a two-column list of five rows (a tab stop), OK (Enter)
// and Cancel (Escape); F2 then opens a message dialog with two buttons.
// The test clears the back buffer to a known colour before the framework
// draws; captures of drawn steps are compared at sample points with the
// colours ui_e2e_pixels.py derives from the controls' default element
// colours, the clear colour and the modal shade (never with earlier
// captures).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/HostClock.h"
#include "Host/HostInput.h"
#include "Host/HostPng.h"
#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/TextApi.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
// The manual clock moves by one frame's time a scheduler turn.
constexpr uint32_t kFrameMs = 16;
// Scheduler turns after which a condition waited on counts as never met
// (only keeps a fault from hanging the test).
constexpr int kTurnBound = 20000;
// The colour the test clears the back buffer to before the framework draws.
constexpr uint32_t kClearColour = 0xFF3060A0;
// The dialog's outer rectangle: 500 x 360, centred on the screen (modal).
constexpr float kDialogRect[4] = {262, 204, 762, 564};

// String ids (Engine/Controls/E2E/ui_e2e_data.py holds the strings).
enum : uint32_t {
    kStrText = 100, kStrHint = 101, kStrOk = 102, kStrCancel = 103,
    kStrClass = 110, kStrWeapon = 120,
    kStrMessage = 130, kStrKeep = 131, kStrBack = 132,
};
constexpr uint32_t kLinkId = 5;
constexpr uint32_t kRows = 5;

// Child ids of the dialog.
enum : int32_t { kTextId = 1, kEditId = 2, kListId = 3, kOkId = 4, kCancelId = 5 };
const std::map<std::string, int32_t> kControlIds = {
    {"Text", kTextId}, {"Edit", kEditId}, {"List", kListId}, {"Ok", kOkId}, {"Cancel", kCancelId}};

// A notification as the dialog or the top frame saw it: an argument that
// points to a record is kept as kRecord (its address differs between runs).
constexpr uintptr_t kRecord = ~uintptr_t(0);
struct Note {
    int32_t child;
    uint32_t code;
    uintptr_t arg;
    bool operator==(const Note&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Note& n)
{
    return out << "{" << n.child << ", " << n.code << ", " << n.arg << "}";
}

// What the scene's procedures and handlers share with the test.
struct Scene {
    HGrDevice device = nullptr;
    HFrame top = 0;       // a top-level frame that opens the message dialog on F2
    HFrame dialog = 0;
    HFrame message = 0;   // the message dialog
    std::vector<Note> dialogNotes;
    std::vector<Note> topNotes;
    uint32_t frames = 0;
    uint32_t drawn = 0;   // frames in which the UI step drew
    uint32_t textBlocksMissing = 0;
    std::string capture;   // where the next drawn step is captured (PNG), none when empty
};
Scene g;

// A copy of the encoded text of a string id (the text system's buffers are
// recycled every frame).
std::vector<uint16_t> Encoded(uint32_t id)
{
    const EncodedText text = TextEncodeId(id);
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

Note NoteOf(const FrNotifyRecord* n)
{
    return {n->childId, n->code, n->arg < 0x10000 ? n->arg : kRecord};
}

uint32_t DialogProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefGroupProc; return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code >= FR_NOTIFY_CONTROL) g.dialogNotes.push_back(NoteOf(n));
        const bool button = n->childId == kOkId || n->childId == kCancelId;
        if (button && n->code == CTL_BTN_CLICKED) {
            // OK or Cancel closes the dialog.
            const HFrame self = record->frame;
            FrCallBaseProc(record, arg, out);
            FrDestroy(self);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

void OpenMessage()
{
    const std::vector<uint16_t> text = Encoded(kStrMessage);
    const DlgMsgCreate create{text.data()};
    g.message = FrCreate(g.top, DLG_MSG_BUTTONS_C | DLG_MSG_BUTTONS_A, 9, DlgMsgProc,
                         reinterpret_cast<uintptr_t>(&create), nullptr);
    const std::vector<uint16_t> keep = Encoded(kStrKeep), back = Encoded(kStrBack);
    FrSendMsg(g.message, DLG_MSG_MSG_CAPTION_5, reinterpret_cast<uintptr_t>(keep.data()), nullptr);
    FrSendMsg(g.message, DLG_MSG_MSG_CAPTION_2, reinterpret_cast<uintptr_t>(back.data()), nullptr);
    // Sized as it measures itself with no bound (modal: centred).
    const float unbounded[2] = {0, 0}, pos[2] = {0, 0};
    float size[2] = {};
    FrMeasure(g.message, unbounded, size);
    FrSetPos(g.message, pos, size);
}

// The back buffer of the step being drawn, before its frame ends, as a PNG.
void CaptureNow()
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    const ImgSize size = {kWidth, kHeight};
    GrDeviceCaptureBackBuffer(g.device, IMG_FORMAT_ARGB_8888, &size, pixels.data());
    HostPngWrite(g.capture.c_str(), pixels.data(), int32_t(kWidth), int32_t(kHeight), int32_t(kWidth * 4), HOST_PNG_BGRA);
    g.capture.clear();
}

uint32_t TopProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_DRAWN:
        if (!g.capture.empty()) CaptureNow();
        break;
    case FR_MSG_KEY_DOWN:
        if (reinterpret_cast<const FrKeyRecord*>(arg)->code == OS_KEY_F1 + 1) {
            OpenMessage();
            return 1;
        }
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code >= FR_NOTIFY_CONTROL) g.topNotes.push_back(NoteOf(n));
        break;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

void BuildDialog()
{
    g.dialog = FrCreate(0, FR_STYLE_TOP_LEVEL | FR_STYLE_MODAL, 1, DialogProc, 0, u"Dialog");
    const std::vector<uint16_t> text = Encoded(kStrText);
    FrCreate(g.dialog, 0, kTextId, CtlTextMlProc, reinterpret_cast<uintptr_t>(text.data()), u"Text");
    const HFrame edit = FrCreate(g.dialog, CTL_STYLE_TAB_STOP, kEditId, CtlEditProc, 0, u"Edit");
    const std::vector<uint16_t> hint = Encoded(kStrHint);
    FrSendMsg(edit, CTL_EDIT_MSG_SET_HINT, reinterpret_cast<uintptr_t>(hint.data()), nullptr);

    static const float fractions[1] = {0.5f};
    static const CtlListColumns columns = {2, fractions, nullptr};
    const HFrame list = FrCreate(g.dialog, CTL_STYLE_TAB_STOP, kListId, CtlListProc,
                                 reinterpret_cast<uintptr_t>(&columns), u"List");
    for (uint32_t row = 0; row < kRows; ++row) {
        std::vector<uint16_t> first = Encoded(kStrClass + row), second = Encoded(kStrWeapon + row);
        CtlListCell cells[2] = {};
        cells[0].flags = cells[1].flags = CTL_LIST_CELL_TEXT;
        cells[0].text = reinterpret_cast<char16_t*>(first.data());
        cells[1].text = reinterpret_cast<char16_t*>(second.data());
        FrSendMsg(list, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(cells), nullptr);
    }
    const std::vector<uint16_t> ok = Encoded(kStrOk), cancel = Encoded(kStrCancel);
    FrCreate(g.dialog, CTL_BTN_ENTER, kOkId, CtlBtnProc, reinterpret_cast<uintptr_t>(ok.data()), u"Ok");
    FrCreate(g.dialog, CTL_BTN_ESCAPE, kCancelId, CtlBtnProc, reinterpret_cast<uintptr_t>(cancel.data()), u"Cancel");

    const float size[2] = {kDialogRect[2] - kDialogRect[0], kDialogRect[3] - kDialogRect[1]};
    const float pos[2] = {kDialogRect[0], kDialogRect[1]};
    FrSetPos(g.dialog, pos, size);
    FrApplyForm(g.dialog, u"Dialog");
    FrSetFocus(edit);
}

// Before the framework's own frame handler: the text cache's pass, the
// recycling of the text buffers (the front end's part of a frame), and the
// clear of the back buffer.
void BeforeFrame(const EvtEvent*, const void* data)
{
    uint32_t ms = 0;
    std::memcpy(&ms, data, 4);
    TextCacheUpdate(ms);
    TextBufferRecycleAll();
    // The clear opens the frame's scene; it is submitted (which closes the
    // scene) so that the UI step finds the device outside a scene, as it
    // finds it after the world's drawing.
    GrDeviceClear(g.device, 1, &kClearColour);
    GrDeviceFlush(g.device);
    ++g.frames;
}

// After the framework's frame handler: counts the steps that drew.
void AfterFrame(const EvtEvent*, const void*)
{
    float smoothed = 0;
    FrUiGetTimes(&smoothed, nullptr, nullptr);
    if (FrIsInitialized() != 0 && FrIsDrawing() != 0 && smoothed > 0) ++g.drawn;
}

// The session's end (also the end of a replayed one): the framework stops.
void OnQuit(const EvtEvent*, const void*)
{
    FrShutdown();
}

void OnLoadRequest(uint32_t fileId)
{
    // Every block the dialog needs is in the archive: a request for a file
    // the archive lacks is counted (the test fails on it).
    if (!ArchiveStreamExists(nullptr, fileId, 0)) ++g.textBlocksMissing;
}

void Init(const EvtEvent*, const void*)
{
    FrInitialize(g.device);
    EvtRegisterHandler(EVT_FRAME, BeforeFrame, 1);
    EvtRegisterHandler(EVT_FRAME, AfterFrame, -1);
    EvtRegisterHandler(EVT_QUIT, OnQuit, 0);
    TextCacheSetLoadCallback(OnLoadRequest, 1024);
    TextCacheSetLanguageFiles(0, CONST_LANGUAGE_FILE_COUNT, ConstGetLanguageFiles(0));
    TextSetLanguage(0);
    FrFormsClear();
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(96337, 0, name);
    FrLoadFormFile(name);
    // The frame that opens the message dialog (its parent): an empty frame
    // as large as the screen, below the dialog. (A frame of no size is never
    // visible and takes no keys, and the anchors of a child larger than its
    // parent leave it no size.)
    g.top = FrCreate(0, FR_STYLE_TOP_LEVEL, 2, TopProc, 0, nullptr);
    const float topPos[2] = {0, 0}, topSize[2] = {float(kWidth), float(kHeight)};
    FrSetPos(g.top, topPos, topSize);
    FrRegisterKey(g.top, OS_KEY_F1 + 1, 0);
    FrRegisterMsg(g.top, FR_MSG_DRAWN);
    BuildDialog();
}

void NoCallback(EvtPoolCallback) {}
void NoQuit() {}
const EvtExeHooks kHooks = {NoCallback, NoCallback, NoQuit};

// The test's data, made once per process in its own temporary folder (shards
// of this program run at once and must not write one another's files): the
// archive and the form model's rectangles of the controls.
struct Data {
    fs::path archive;
    std::map<int32_t, std::array<float, 4>> rects;
};
const Data& TestData()
{
    static const Data data = [] {
        Data d;
        const fs::path dir = fs::path(::testing::TempDir()) / "ui-e2e-data";
        std::ostringstream command;
        command << "python3 '" << KV_E2E_DIR << "/ui_e2e_data.py' '" << KV_SOURCE_DIR << "' '" << KV_BINARY_DIR
                << "/Tools/kvarc' '" << dir.string() << "'";
        for (int i = 0; i < 2; ++i) command << ' ' << kDialogRect[i];
        command << ' ' << kDialogRect[2] - kDialogRect[0] << ' ' << kDialogRect[3] - kDialogRect[1];
        FILE* const pipe = ::popen(command.str().c_str(), "r");
        if (pipe == nullptr) return d;
        char line[256];
        while (std::fgets(line, sizeof(line), pipe) != nullptr) {
            char key[32];
            std::array<float, 4> r {};
            if (std::sscanf(line, "rect %31s %f %f %f %f", key, &r[0], &r[1], &r[2], &r[3]) == 5)
                d.rects[kControlIds.at(key)] = r;
        }
        if (::pclose(pipe) == 0) d.archive = dir / "Kv.dat";
        return d;
    }();
    return data;
}

class UiE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Data& data = TestData();
        ASSERT_FALSE(data.archive.empty()) << "the test data could not be made";
        ASSERT_EQ(data.rects.size(), kControlIds.size());
        uint32_t error = 0;
        archive = ArchiveOpen(data.archive.u16string().c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);

        g = Scene {};
        HostClockUseManual(1000000);
        EvtSetExeHooks(&kHooks);
        EvtSchedulerReset();
        EvtSetFrameRate(0);
        EvtInputReset();
        OsInputReset();
        HostInputReset();
        DefineFontsOnce();
        MakeDevice();
        if (HasFatalFailure()) return;
        HostSetFocus(wnd);
        context = EvtCreateMainContext(Init, 0, nullptr, session.empty() ? nullptr : session.u16string().c_str());
        ASSERT_NE(context, nullptr);
        Frames(1);
        ASSERT_EQ(InContext([] { return FrIsInitialized(); }), 1u);
        uint32_t size[2] = {};
        EvtGetClientSize(&size[0], &size[1]);
        ASSERT_EQ(size[0], kWidth);
        ASSERT_EQ(size[1], kHeight);
        ASSERT_EQ(InContext([] { return FrGetPixelUnit(); }), 1.0f);
        // The texts arrive from the archive's blocks, read in the background
        // (the bound only keeps a fault from hanging the test).
        for (int i = 0; i < kTurnBound && !TextsArrived(); ++i) Turn();
        ASSERT_TRUE(TextsArrived());
        Frames();
    }

    void TearDown() override
    {
        if (context != nullptr) {
            InContext([] {
                FrShutdown();
                FrReleaseHandles();
                return 0;
            });
            EvtRequestQuit();
            RunToEnd();
        }
        CloseDevice();
        OsInputReset();
        HostInputReset();
        EvtInputReset();
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        HostClockUseSystem();
        ArchiveSetDefault(nullptr);
        if (archive != nullptr) HandleClose(archive);
        EXPECT_EQ(g.textBlocksMissing, 0u);
    }

    // The Direct3D 9 device through the engine, windowed at 1024 x 768.
    void MakeDevice()
    {
        g.device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(g.device, nullptr);
        // Windowed (state set 2); the device posts the window's first client
        // size, which the framework starts with.
        GrDeviceSelectStateSet(g.device, 2);
        GrDeviceSetState(g.device, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(g.device, 2, GR_STATE_HEIGHT, kHeight);
        ASSERT_TRUE(GrDeviceValidate(g.device));
        wnd = GrDeviceGetWindow(g.device);
        ASSERT_NE(wnd, nullptr);
    }
    static void CloseDevice()
    {
        if (g.device != nullptr) HandleClose(g.device);
        g.device = nullptr;
        // Closing the game window leaves its last messages (the quit among
        // them) in this thread's queue: what comes next starts without them.
        HostMsg m;
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
    }
    // A new device with the event scheduler and every input queue emptied:
    // what a replay starts from, with no input of the recorded session left.
    void RestartForReplay()
    {
        CloseDevice();
        EvtSchedulerReset();
        EvtInputReset();
        OsInputReset();
        HostInputReset();
        MakeDevice();
    }
    // Turns until every context has ended.
    static void RunToEnd()
    {
        for (int i = 0; i < kTurnBound && EvtLiveContextCount() != 0; ++i) Turn();
        ASSERT_EQ(EvtLiveContextCount(), 0u);
    }

    static void DefineFontsOnce()
    {
        // Font 0 with no range files: every glyph is the engine's own.
        static const bool defined = [] {
            const uint32_t sizes[2] = {8, 16};
            FrDefineFont(0, 0, 0, 0, sizes, 0, nullptr, nullptr);
            return true;
        }();
        (void)defined;
    }

    // One turn of the scheduler on this thread, the manual clock moving one
    // frame's time first: the main context pumps the window's input into
    // events and runs the tick and the frame (with the UI step).
    static void Turn()
    {
        HostClockAdvance(kFrameMs);
        EvtSchedulerRun(ExeTimeGetMs(), 1);
    }
    // Turns until n more frames were drawn.
    static void Frames(uint32_t n = 2)
    {
        const uint32_t until = g.frames + n;
        for (int i = 0; i < kTurnBound && g.frames < until; ++i) Turn();
        ASSERT_GE(g.frames, until);
    }

    // Runs f with the context's properties current (frame and text calls
    // made by the test between steps).
    template <typename F>
    auto InContext(F f) const -> decltype(f())
    {
        PropSetContext(EvtContextProp(context));
        auto result = f();
        PropSetContext(nullptr);
        return result;
    }

    HFrame Child(int32_t id) const
    {
        return InContext([&] { return FrGetChildById(g.dialog, id); });
    }
    std::array<float, 4> Outer(HFrame frame)
    {
        return InContext([&] {
            std::array<float, 4> r {};
            std::memcpy(r.data(), FrResolve(frame)->rect.outer, sizeof(r));
            return r;
        });
    }

    std::u16string TextDisplay()
    {
        return InContext([&] {
            Array copy;
            ArrayInit(&copy);
            FrSendMsg(FrGetChildById(g.dialog, kTextId), CTL_TEXTML_MSG_GET_DISPLAY, 0, &copy);
            std::u16string text(static_cast<const char16_t*>(copy.data));
            ArrayFree(&copy);
            return text;
        });
    }
    std::u16string Cell(int32_t row, int32_t column)
    {
        return InContext([&] {
            char16_t text[64] = {};
            CtlListCell cell = {};
            cell.flags = CTL_LIST_CELL_TEXT;
            cell.row = row;
            cell.column = column;
            cell.textCapacity = 64;
            cell.text = text;
            FrSendMsg(FrGetChildById(g.dialog, kListId), CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&cell),
                      nullptr);
            return std::u16string(text);
        });
    }
    bool TextsArrived() { return !TextDisplay().empty() && !Cell(kRows - 1, 1).empty(); }

    int32_t Selected()
    {
        return InContext([&] {
            int32_t row = -2;
            FrSendMsg(FrGetChildById(g.dialog, kListId), CTL_LIST_MSG_SELECTED, 0, &row);
            return row;
        });
    }
    std::u16string EditText()
    {
        return InContext([&] {
            char16_t text[64] = {};
            CtlEditGetText(FrGetChildById(g.dialog, kEditId), 64, text);
            return std::u16string(text);
        });
    }
    HFrame Focus() { return InContext([] { return FrGetFocus(); }); }

    // Input into the game window at a root position (pixel unit 1: y up
    // from the window's bottom edge).
    void MoveTo(float x, float y)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, int32_t(std::floor(x)), int32_t(kHeight - std::ceil(y))));
        Frames();
    }
    void Click(float x, float y)
    {
        MoveTo(x, y);
        const int32_t px = int32_t(std::floor(x)), py = int32_t(kHeight - std::ceil(y));
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, px, py, false));
        Frames();
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, px, py, false));
        Frames();
    }
    void ClickCentre(HFrame frame)
    {
        const std::array<float, 4> r = Outer(frame);
        Click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    }
    void Key(uint32_t vk, bool extended = false)
    {
        ASSERT_TRUE(HostInjectKey(wnd, vk, true, extended));
        ASSERT_TRUE(HostInjectKey(wnd, vk, false, extended));
        Frames();
    }

    // A root position inside the list's given row, found through the list's
    // own hit test down its middle column.
    bool RowPoint(int32_t row, float* x, float* y)
    {
        const HFrame list = Child(kListId);
        const std::array<float, 4> r = Outer(list);
        *x = r[0] + (r[2] - r[0]) * 0.25f;
        for (float py = r[3] - 1; py > r[1]; py -= 1) {
            const int32_t hit = InContext([&] {
                const float root[2] = {*x, py};
                float local[2] = {};
                FrMapPoint(0, root, list, local);
                CtlListHit h = {local[0], local[1], -1, -1};
                FrSendMsg(list, CTL_LIST_MSG_HIT, reinterpret_cast<uintptr_t>(&h), nullptr);
                return h.row;
            });
            if (hit == row) {
                // The row's middle: the next pixels down that still hit it.
                *y = py - 3;
                return true;
            }
        }
        return false;
    }

    // The codes a child raised, of those listed (hovering raises others).
    static std::vector<uint32_t> CodesOf(int32_t child, std::initializer_list<uint32_t> codes)
    {
        std::vector<uint32_t> out;
        for (const Note& n : g.dialogNotes) {
            if (n.child == child && std::find(codes.begin(), codes.end(), n.code) != codes.end())
                out.push_back(n.code);
        }
        return out;
    }
    // The notes without the marked-up text's "display text arrived" (9): the
    // string blocks are read in the background, so when the text arrives
    // among the other notes differs from run to run.
    static std::vector<Note> WithoutTextArrivals(std::vector<Note> notes)
    {
        std::erase_if(notes, [](const Note& n) { return n.child == kTextId && n.code == 9; });
        return notes;
    }
    static std::vector<Note> NotesOf(int32_t child)
    {
        std::vector<Note> out;
        for (const Note& n : g.dialogNotes) {
            if (n.child == child) out.push_back(n);
        }
        return out;
    }

    // The next drawn step captured into a PNG of the test's temporary folder.
    std::string Capture(const std::string& name)
    {
        const std::string path = (fs::path(::testing::TempDir()) / ("ui-e2e-" + name + ".png")).string();
        g.capture = path;
        Frames(1);
        EXPECT_TRUE(g.capture.empty()) << "no step was drawn";
        return path;
    }
    // A pixel of the window (x right, y down from the top) inside a root rectangle.
    static std::pair<int, int> PixelIn(const std::array<float, 4>& r, float fx, float fy)
    {
        const float x = r[0] + (r[2] - r[0]) * fx, y = r[1] + (r[3] - r[1]) * fy;
        return {int(std::floor(x)), int(kHeight) - 1 - int(std::floor(y))};
    }
    static std::string Sample(const std::string& name, std::pair<int, int> p, const std::string& kind)
    {
        return "{\"name\": \"" + name + "\", \"x\": " + std::to_string(p.first) + ", \"y\": " +
               std::to_string(p.second) + ", \"kind\": \"" + kind + "\"}";
    }
    // Runs the pixel model on a capture; the fields are JSON members after
    // the picture and the clear colour. Returns the model's output lines
    // (failures, and the span when asked for); empty output means a match.
    static std::string Model(const std::string& png, const std::string& fields, int* status = nullptr)
    {
        const fs::path in = fs::path(::testing::TempDir()) / "ui-e2e-model.json";
        std::ofstream(in) << "{\"png\": \"" << png << "\", \"clear\": " << kClearColour << ", " << fields << "}";
        const std::string command = "python3 '" KV_E2E_DIR "/ui_e2e_pixels.py' < '" + in.string() + "'";
        std::string out;
        const int rc = KvRunCommand(command, &out);
        if (rc == -1) return "cannot run the model";
        if (status != nullptr) *status = rc;
        return out;
    }
    std::string Samples(std::initializer_list<std::string> samples)
    {
        std::string out = "\"samples\": [";
        for (const std::string& s : samples) out += (out.back() == '[' ? "" : ", ") + s;
        return out + "]";
    }

    fs::path session;   // where the main context records the session (none when empty)
    HArchive archive = nullptr;
    HHostWnd wnd = nullptr;
    CEvtContext* context = nullptr;
};

// The dialog as it opens: its texts decoded from the archive's blocks, its
// controls where the form places them, the edit focused.
TEST_F(UiE2E, TheDialogOpensWithItsTextsDecodedAndPlacedByTheForm)
{
    EXPECT_EQ(TextDisplay(), u"Name your hero before you set out. <a=5>Read the rules</a><br>Choose a class below.");
    const char16_t* const classes[kRows] = {u"Archer", u"Knight", u"Healer", u"Mage", u"Scout"};
    const char16_t* const weapons[kRows] = {u"Bow", u"Sword", u"Staff", u"Wand", u"Dagger"};
    for (uint32_t row = 0; row < kRows; ++row) {
        EXPECT_EQ(Cell(int32_t(row), 0), classes[row]);
        EXPECT_EQ(Cell(int32_t(row), 1), weapons[row]);
    }
    EXPECT_EQ(Outer(g.dialog), (std::array<float, 4> {kDialogRect[0], kDialogRect[1], kDialogRect[2], kDialogRect[3]}));
    for (const auto& [id, rect] : TestData().rects) {
        const std::array<float, 4> outer = Outer(Child(id));
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(outer[i], rect[i], 0.5f) << "control " << id << " edge " << i;
    }
    EXPECT_EQ(Focus(), Child(kEditId));
    EXPECT_EQ(Selected(), -1);
    EXPECT_GT(g.frames, 0u);
}

// Mouse: a click on the third row selects it (17, then 8); a click on the
// link raises 7 with the link's id.
TEST_F(UiE2E, ClicksSelectARowAndFollowTheLink)
{
    float x = 0, y = 0;
    ASSERT_TRUE(RowPoint(2, &x, &y));
    g.dialogNotes.clear();
    Click(x, y);
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(CodesOf(kListId, {CTL_LIST_SELECTION, CTL_LIST_CLICK}), (std::vector<uint32_t> {CTL_LIST_SELECTION, CTL_LIST_CLICK}));

    // The link is a text button inside the marked-up text.
    const HFrame text = Child(kTextId);
    const HFrame link = InContext([&] {
        for (HFrame c = FrGetRelated(text, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(text, FR_REL_NEXT_CREATED, c)) {
            if (FrHasProc(c, CtlTextBtnProc) != 0) return c;
        }
        return HFrame(0);
    });
    ASSERT_NE(link, 0u);
    g.dialogNotes.clear();
    ClickCentre(link);
    EXPECT_EQ(NotesOf(kTextId), (std::vector<Note> {{kTextId, 7, kLinkId}}));
    EXPECT_EQ(FrIsValid(g.dialog), 1u);
}

// Keyboard: typing into the edit, Tab to the list, Down, and Enter, which
// OK registered with priority, reports OK although the list has the focus
// and closes the dialog.
TEST_F(UiE2E, KeysTypeTabSelectAndEnterChoosesOk)
{
    ClickCentre(Child(kEditId));
    EXPECT_EQ(Focus(), Child(kEditId));
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, true, false));
    Key('K');
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, false, false));
    for (uint32_t vk : {uint32_t('V'), uint32_t(HOST_VK_SPACE), uint32_t('4'), uint32_t('2')}) Key(vk);
    EXPECT_EQ(EditText(), u"Kv 42");

    Key(HOST_VK_TAB);
    EXPECT_EQ(Focus(), Child(kListId));
    g.dialogNotes.clear();
    Key(HOST_VK_DOWN, true);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(CodesOf(kListId, {CTL_LIST_SELECTION, CTL_LIST_CLICK}), (std::vector<uint32_t> {CTL_LIST_SELECTION}));

    g.dialogNotes.clear();
    const HFrame dialog = g.dialog;
    Key(HOST_VK_RETURN);
    EXPECT_EQ(NotesOf(kOkId), (std::vector<Note> {{kOkId, CTL_BTN_CLICKED, 0}}));
    EXPECT_TRUE(NotesOf(kCancelId).empty());
    EXPECT_EQ(InContext([&] { return FrIsValid(dialog); }), 0u);
}

// The message dialog: measured and laid out with its two buttons inside
// it; Escape reports 7 and closes it.
TEST_F(UiE2E, AMessageDialogLaysOutAndEscapeClosesIt)
{
    Key(HOST_VK_ESCAPE);
    EXPECT_EQ(NotesOf(kCancelId), (std::vector<Note> {{kCancelId, CTL_BTN_CLICKED, 0}}));
    EXPECT_TRUE(NotesOf(kOkId).empty());
    ASSERT_EQ(InContext([&] { return FrIsValid(g.dialog); }), 0u);

    Key(HOST_VK_F1 + 1);
    ASSERT_NE(g.message, 0u);
    Frames();
    // The message wraps at the base width; a dialog is at least 330 x 130.
    const std::array<float, 4> dialog = Outer(g.message);
    EXPECT_GE(dialog[2] - dialog[0], 330);
    EXPECT_LE(dialog[2] - dialog[0], 400);
    EXPECT_GE(dialog[3] - dialog[1], 130);
    HFrame buttons[2] = {};
    InContext([&] {
        buttons[0] = FrGetChildById(g.message, DLG_MSG_BUTTON_5);
        buttons[1] = FrGetChildById(g.message, DLG_MSG_BUTTON_2);
        return 0;
    });
    for (HFrame b : buttons) {
        ASSERT_NE(b, 0u);
        const std::array<float, 4> r = Outer(b);
        EXPECT_GE(r[2] - r[0], 120);
        EXPECT_GE(r[0], dialog[0]);
        EXPECT_LE(r[2], dialog[2]);
        EXPECT_GE(r[1], dialog[1]);
        EXPECT_LE(r[3], dialog[3]);
    }
    // A row from the right along the bottom: button 2, then button 5 before it.
    EXPECT_LT(Outer(buttons[0])[2], Outer(buttons[1])[0] + 0.5f) << "button 5 before button 2";
    EXPECT_NEAR(Outer(buttons[0])[1], Outer(buttons[1])[1], 0.5f);

    Key(HOST_VK_ESCAPE);
    EXPECT_EQ(g.topNotes, (std::vector<Note> {{9, DLG_MSG_CHOSE_2, 0}}));
    EXPECT_EQ(InContext([&] { return FrIsValid(g.message); }), 0u);
}

// Pixels: 0.3 s after the dialog opened, the capture shows the shaded
// clear colour outside it, the button faces, the focused edit, and glyphs
// on the marked-up text's first line and none between its lines.
TEST_F(UiE2E, PixelsOfTheOpenDialog)
{
    Frames(20);   // 0.32 s: the shade is at its full 51
    const std::string png = Capture("open");
    const std::array<float, 4> text = Outer(Child(kTextId));
    const float h = InContext([&] { return FrGetFontHeight(Child(kTextId)); });
    const int top = int(kHeight) - int(std::floor(text[3]));
    auto box = [&](int y0, int y1) {
        return "[" + std::to_string(int(text[0])) + ", " + std::to_string(y0) + ", " + std::to_string(int(text[2])) +
               ", " + std::to_string(y1) + "]";
    };
    const std::string bright = "\"bright\": [{\"name\": \"first line\", \"box\": " + box(top, top + int(h)) +
                               ", \"expect\": true}, {\"name\": \"between the lines\", \"box\": " +
                               box(top + int(h) + 1, top + int(h) + 2) + ", \"expect\": false}]";
    const std::string samples = Samples({
        Sample("outside, bottom left", {20, int(kHeight) - 20}, "shaded-clear"),
        Sample("outside, top right", {int(kWidth) - 20, 20}, "shaded-clear"),
        Sample("OK face", PixelIn(Outer(Child(kOkId)), 0.08f, 0.5f), "face"),
        Sample("Cancel face", PixelIn(Outer(Child(kCancelId)), 0.08f, 0.5f), "face"),
        Sample("focused edit", PixelIn(Outer(Child(kEditId)), 0.95f, 0.5f), "edit-focused"),
    });
    EXPECT_EQ(Model(png, samples + ", " + bright), "");
}

// Pixels: the face under the mouse, and the highlight of a clicked row.
TEST_F(UiE2E, PixelsFollowTheMouse)
{
    const std::array<float, 4> ok = Outer(Child(kOkId));
    MoveTo((ok[0] + ok[2]) / 2, (ok[1] + ok[3]) / 2);
    EXPECT_EQ(Model(Capture("hover"), Samples({Sample("OK face under the mouse", PixelIn(ok, 0.08f, 0.5f), "face-hover"),
                                               Sample("Cancel face", PixelIn(Outer(Child(kCancelId)), 0.08f, 0.5f), "face")})),
              "");
    float x = 0, y = 0;
    ASSERT_TRUE(RowPoint(2, &x, &y));
    Click(x, y);
    const std::array<float, 4> list = Outer(Child(kListId));
    const std::pair<int, int> row = {int(list[2]) - 6, int(kHeight) - 1 - int(std::floor(y))};
    EXPECT_EQ(Model(Capture("row"), Samples({Sample("third row highlighted", row, "layer4")})), "");
}

// Pixels: typed text widens the edit's bright span by the layout's width;
// Tab leaves the edit unfocused; Enter closes the dialog and its shade.
TEST_F(UiE2E, PixelsFollowTheKeys)
{
    const HFrame edit = Child(kEditId);
    ClickCentre(edit);
    const std::array<float, 4> r = Outer(edit);
    const std::string span = "\"span\": {\"box\": [" + std::to_string(int(r[0]) + 2) + ", " +
                             std::to_string(int(kHeight) - int(r[3]) + 2) + ", " + std::to_string(int(r[2]) - 2) + ", " +
                             std::to_string(int(kHeight) - int(r[1]) - 2) + "]}";
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, true, false));
    Key('K');
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, false, false));
    const std::string one = Model(Capture("typed-1"), span);
    for (uint32_t vk : {uint32_t('V'), uint32_t(HOST_VK_SPACE), uint32_t('4'), uint32_t('2')}) Key(vk);
    ASSERT_EQ(EditText(), u"Kv 42");
    const std::string five = Model(Capture("typed-5"), span);
    int before = 0, after = 0;
    ASSERT_EQ(std::sscanf(one.c_str(), "span %d", &before), 1) << one;
    ASSERT_EQ(std::sscanf(five.c_str(), "span %d", &after), 1) << five;
    const float grown = InContext([&] {
        const float big[4] = {0, 0, 1000, 100};
        float a[2] = {}, b[2] = {};
        FrMeasureText(edit, u"K", -1, big, FR_TEXT_ONE_LINE, -1, 0, nullptr, a);
        FrMeasureText(edit, u"Kv 42", -1, big, FR_TEXT_ONE_LINE, -1, 0, nullptr, b);
        return b[0] - a[0];
    });
    EXPECT_NEAR(float(after - before), grown, 2.0f);

    Key(HOST_VK_TAB);
    Key(HOST_VK_DOWN, true);
    float x = 0, y = 0;
    ASSERT_TRUE(RowPoint(0, &x, &y));
    const std::array<float, 4> list = Outer(Child(kListId));
    EXPECT_EQ(Model(Capture("tab"), Samples({Sample("edit without focus", PixelIn(r, 0.95f, 0.5f), "edit"),
                                             Sample("first row highlighted", {int(list[2]) - 6, int(kHeight) - 1 - int(std::floor(y))},
                                                    "layer4")})),
              "");
    Key(HOST_VK_RETURN);
    EXPECT_EQ(Model(Capture("closed"), Samples({Sample("outside", {20, int(kHeight) - 20}, "clear"),
                                                Sample("where the dialog was", {int(kWidth) / 2, int(kHeight) / 2}, "clear")})),
              "");
}

// Pixels: the message dialog's button faces where its layout put them.
TEST_F(UiE2E, PixelsOfTheMessageDialog)
{
    Key(HOST_VK_ESCAPE);
    Key(HOST_VK_F1 + 1);
    ASSERT_NE(g.message, 0u);
    Frames(20);
    HFrame buttons[2] = {};
    InContext([&] {
        buttons[0] = FrGetChildById(g.message, DLG_MSG_BUTTON_5);
        buttons[1] = FrGetChildById(g.message, DLG_MSG_BUTTON_2);
        return 0;
    });
    EXPECT_EQ(Model(Capture("message"), Samples({Sample("button 5 face", PixelIn(Outer(buttons[0]), 0.05f, 0.5f), "face"),
                                                 Sample("button 2 face", PixelIn(Outer(buttons[1]), 0.05f, 0.5f), "face"),
                                                 Sample("outside", {20, int(kHeight) - 20}, "shaded-clear")})),
              "");
    Key(HOST_VK_ESCAPE);
}

// Replay: the session recorded by the named main context, replayed by a
// playback context with a "Capture" folder in the current directory, makes
// the same choices (the same notifications in the same order) and writes
// one picture of the capture size per drawn step, or those of the steps a
// test selected.
class UiE2EReplay : public UiE2E {
protected:
    void SetUp() override
    {
        home = fs::path(::testing::TempDir()) / "ui-e2e-replay";
        fs::remove_all(home);
        fs::create_directories(home / "Capture");
        previous = fs::current_path();
        fs::current_path(home);
        session = home / "session.rtve";
        UiE2E::SetUp();
    }
    void TearDown() override
    {
        UiE2E::TearDown();
        fs::current_path(previous);
        fs::remove_all(home);
    }
    fs::path home, previous;
};

TEST_F(UiE2EReplay, ARecordedSessionReplaysToTheSameChoicesAndCapturesEveryDrawnStep)
{
    float x = 0, y = 0;
    ASSERT_TRUE(RowPoint(2, &x, &y));
    Click(x, y);
    ClickCentre(Child(kEditId));
    for (uint32_t vk : {uint32_t('K'), uint32_t('V')}) Key(vk);
    ASSERT_EQ(EditText(), u"kv");
    ASSERT_FALSE(NotesOf(kListId).empty());
    ASSERT_FALSE(NotesOf(kEditId).empty());
    EXPECT_TRUE(fs::is_empty(home / "Capture")) << "a live session captures nothing";

    // The session ends with the dialog open: its last step as the live
    // session drew it, and sample points in flat parts of it (the shade
    // outside, a button face, the highlighted row, the edit).
    const std::string liveCapture = Capture("live-last");
    const std::array<float, 4> list = Outer(Child(kListId));
    const std::vector<std::pair<int, int>> samples = {
        {20, int(kHeight) - 20}, {int(kWidth) - 20, 20}, PixelIn(Outer(Child(kOkId)), 0.2f, 0.5f),
        {int(list[2]) - 10, int(kHeight) - 1 - int(std::floor(y))}, PixelIn(Outer(Child(kEditId)), 0.9f, 0.5f)};

    // The quit ends the session and saves the recording.
    HostPostQuitMessage(0);
    RunToEnd();
    context = nullptr;
    ASSERT_TRUE(fs::exists(session));
    // What the session's frames told the dialog, up to their destruction at the end.
    const std::vector<Note> live = WithoutTextArrivals(g.dialogNotes);

    // Replayed on a new device with no input at all.
    ASSERT_NO_FATAL_FAILURE(RestartForReplay());
    g.dialogNotes.clear();
    g.drawn = 0;
    ASSERT_NE(EvtCreatePlaybackContext(Init, session.u16string().c_str()), nullptr);
    RunToEnd();
    EXPECT_EQ(FrIsInitialized(), 0u);
    EXPECT_EQ(WithoutTextArrivals(g.dialogNotes), live);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home / "Capture")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_GT(g.drawn, 0u);
    ASSERT_EQ(names.size(), g.drawn);
    for (size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%08zu.bmp", i);
        EXPECT_EQ(names[i], expected);
    }
    // The last picture matches the live capture at the sample points.
    std::string points = "\"points\": [";
    for (const auto& [px, py] : samples)
        points += (points.back() == '[' ? "[" : ", [") + std::to_string(px) + ", " + std::to_string(py) + "]";
    points += "]";
    EXPECT_EQ(Model(liveCapture, "\"other\": \"" + (home / "Capture" / names.back()).string() + "\", \"scale\": " +
                                     std::to_string(double(FR_CAPTURE_WIDTH) / kWidth) + ", " + points),
              "");
    // The pictures are BMP files of the capture size (ImageMagick reads them).
    for (const std::string& name : {names.front(), names.back()}) {
        const std::string command =
            "convert '" + (home / "Capture" / name).string() + "' -format '%m %w %h' info: 2>/dev/null";
        std::string out;
        if (FILE* const pipe = ::popen(command.c_str(), "r")) {
            char line[128];
            while (std::fgets(line, sizeof(line), pipe) != nullptr) out += line;
            ::pclose(pipe);
        }
        EXPECT_EQ(out, "BMP3 " + std::to_string(FR_CAPTURE_WIDTH) + " " + std::to_string(FR_CAPTURE_HEIGHT)) << name;
    }

    // Replayed again with a selection (the last step, the first, and a
    // number no step reaches): only the selected steps' pictures are
    // written, under their own numbers. The last is the same bytes as
    // before (playback runs on recorded times); the first is the same
    // picture size, its pixels free to differ: it is drawn while the
    // interface's textures still arrive on the archive's threads, which a
    // loaded machine makes later.
    const auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string first = bytes(home / "Capture" / names.front());
    const std::string last = bytes(home / "Capture" / names.back());
    ASSERT_FALSE(first.empty());
    fs::remove_all(home / "Capture");
    fs::create_directories(home / "Capture");
    ASSERT_NO_FATAL_FAILURE(RestartForReplay());
    const uint32_t chosen[] = {uint32_t(names.size() - 1), 0, uint32_t(names.size() + 5)};
    FrCaptureSelect(chosen, 3);
    g.drawn = 0;
    ASSERT_NE(EvtCreatePlaybackContext(Init, session.u16string().c_str()), nullptr);
    RunToEnd();
    FrCaptureSelect(nullptr, 0);
    EXPECT_EQ(g.drawn, names.size());
    std::vector<std::string> selected;
    for (const auto& entry : fs::directory_iterator(home / "Capture")) selected.push_back(entry.path().filename());
    std::sort(selected.begin(), selected.end());
    ASSERT_EQ(selected, (std::vector<std::string>{names.front(), names.back()}));
    // The BMP headers: file and pixel sizes.
    const std::string replayedFirst = bytes(home / "Capture" / names.front());
    ASSERT_GE(first.size(), 54u);
    EXPECT_EQ(replayedFirst.size(), first.size());
    EXPECT_EQ(replayedFirst.substr(0, 54), first.substr(0, 54)) << "the first step's picture";
    EXPECT_TRUE(bytes(home / "Capture" / names.back()) == last) << "the last step's picture";
}

}  // namespace

// Every case runs headless on Mesa's llvmpipe, whatever the machine has.
int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
