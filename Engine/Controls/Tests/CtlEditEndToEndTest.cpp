// End to end through the shell's real input path: a Host window whose
// procedure feeds the base layer's input queue, the shell's input-method
// layer bound to it with the Host's scripted Japanese input method, and a
// main event context running the framework. Injected keys fill an edit,
// Ctrl+C and Ctrl+V go through the Host clipboard, a scripted composition
// shows its clause marks, and the candidate list opens the edit's candidate
// window with numbered items; choosing the third with the mouse reaches the
// input method (the engine fake hands the device's input-method commands to
// the shell's ImeCommand, as the back end does), whose result is committed
// into the edit.
#include <cstring>
#include <string>
#include <vector>

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsClipboard.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Host/HostExecKeys.h"
#include "Host/HostIme.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Shell/ImeInput.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr HHostKbLayout kJapanese = 0xE0010411u;

HostLResult Proc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (OsPostWindowMsg(wnd, message, wParam, lParam) != 0) return 0;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

void Init(const EvtEvent*, const void*) { FrInitialize(GrFakeDevice()); }

// The key codes an edit receives.
std::vector<uint32_t> g_keys;
uint32_t KeyRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_KEY_DOWN) g_keys.push_back(reinterpret_cast<const FrKeyRecord*>(arg)->code);
    return FrCallBaseProc(record, arg, out);
}

void NoCallback(EvtPoolCallback) {}
void NoQuit() {}
const EvtExeHooks kHooks = {NoCallback, NoCallback, NoQuit};

class CtlEditEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecReset();
        GrFakeReset();
        FrFormsClear();
        EvtSetExeHooks(&kHooks);
        EvtSchedulerReset();
        EvtSetFrameRate(0);
        EvtInputReset();
        HostImeReset();
        OsInputReset();
        HostInputReset();
        HostImeSwitchLayout(nullptr, kJapanese, "imjp.ime");
        static const bool registered = [] {
            const HostWndClass cls = {"CtlEditEndToEnd", Proc, 0, 0};
            return HostRegisterClass(&cls);
        }();
        ASSERT_TRUE(registered);
        ImeInitialize();
        wnd = HostCreateWindow(0, "CtlEditEndToEnd", "", 0, 0, 0, kWidth, kHeight, nullptr, nullptr);
        ASSERT_NE(wnd, nullptr);
        ImeAttachWindow(wnd);
        HostSetFocus(wnd);
        GrFakeSetImeWindow(wnd);
        context = EvtCreateMainContext(Init, 0, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        Turn();
        ASSERT_EQ(FrIsInitialized(), 1u);
        InContext([&] {
            DefineTestFont(0, 0, 0, 10);
            edit = FrCreate(0, CTL_EDIT_IME, 7, CtlEditProc, 0, nullptr);
            SetPos(edit, 100, 300, 300, 24);
            FrSetFocus(edit);
        });
        Turn();
    }

    void TearDown() override
    {
        PropSetContext(EvtContextProp(context));
        FrShutdown();
        FrReleaseHandles();
        PropSetContext(nullptr);
        EvtRequestQuit();
        for (int i = 0; i < 1000 && EvtLiveContextCount() != 0; ++i) Turn();
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        GrFakeSetImeWindow(nullptr);
        ImeShutdown(wnd);
        HostMsg m;
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
        HostDestroyWindow(wnd);
        HostKeySetState(HOST_VK_CONTROL, false);
        OsInputReset();
        HostInputReset();
        HostImeReset();
        EvtInputReset();
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        RecReset();
        GrFakeReset();
    }

    static void Turn()
    {
        for (int i = 0; i < 4; ++i) EvtSchedulerRun(ExeTimeGetMs(), 1);
    }

    template <typename F>
    void InContext(F f)
    {
        PropSetContext(EvtContextProp(context));
        f();
        FrDrainLayoutQueue();
        FrContentUpdate(0);
        FrDrainLayoutQueue();
        PropSetContext(nullptr);
    }

    // Navigation keys are extended keys.
    void Press(uint32_t vk, bool extended = false)
    {
        ASSERT_TRUE(HostInjectKey(wnd, vk, true, extended));
        ASSERT_TRUE(HostInjectKey(wnd, vk, false, extended));
        Turn();
    }
    void Ctrl(uint32_t vk)
    {
        ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_CONTROL, true, false));
        Press(vk);
        ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_CONTROL, false, false));
        Turn();
    }
    std::u16string Text()
    {
        char16_t buffer[128] = {};
        InContext([&] { CtlEditGetText(edit, 128, buffer); });
        return buffer;
    }
    // Clicks the middle of a frame.
    void Click(HFrame frame)
    {
        float screen[2] = {}, size[2] = {}, root[2] = {};
        InContext([&] {
            FrGetScreenSize(screen);
            FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
            const float middle[2] = {size[0] / 2 - 2, size[1] / 2 - 2};
            FrMapPoint(frame, middle, 0, root);
        });
        const auto px = int32_t(root[0] / screen[0] * kWidth + 0.5f);
        const auto py = int32_t((1.0f - root[1] / screen[1]) * kHeight + 0.5f);
        ASSERT_TRUE(HostInjectMouseMove(wnd, px, py));
        Turn();
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, px, py, false));
        Turn();
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, px, py, false));
        Turn();
    }

    HHostWnd wnd = nullptr;
    CEvtContext* context = nullptr;
    HFrame edit = 0;
};

TEST_F(CtlEditEndToEnd, KeysClipboardCompositionAndTheCandidateWindow)
{
    for (uint32_t vk : {'K', 'A', 'N', 'A'}) Press(vk);
    EXPECT_EQ(Text(), u"kana");

    // Shift+Home selects, Ctrl+C copies through the Host clipboard, End and Ctrl+V paste.
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, true, false));
    Press(HOST_VK_HOME, true);
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, false, false));
    Turn();
    Ctrl('C');
    TArray<char16_t> copied;
    OsClipboardGetText(100, &copied);
    EXPECT_EQ(std::u16string(copied.Data()), u"kana");
    Press(HOST_VK_END, true);
    Ctrl('V');
    EXPECT_EQ(Text(), u"kanakana");
    uint32_t mirrored = 0;
    EXPECT_EQ(std::u16string(ImeCompGetText(&mirrored)), u"kanakana") << "the edit hands its text to the input method";

    // The input method opens and composes two clauses after the text.
    ASSERT_TRUE(HostImeSetOpen(wnd, true, 1));
    Turn();
    const uint8_t attributes[4] = {1, 1, 0, 0};
    const uint32_t bounds[3] = {0, 2, 4};
    ASSERT_TRUE(HostImeCompose(wnd, u"\u306b\u307b\u3093\u3054", 4, attributes, bounds, 2));
    Turn();
    EXPECT_EQ(Text(), u"kanakana\u306b\u307b\u3093\u3054");
    std::vector<uint32_t> marks;
    InContext([&] {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(edit), FR_LAYER_IMAGE, &models);
        for (HGrModel model : models) {
            const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
            marks.push_back(GrFakeTextureRec(GrFakeMaterialRec(m.materials.at(0)).textures.at(0)).colour);
        }
    });
    EXPECT_EQ(marks, (std::vector<uint32_t> {0xFF64C864u, 0x80C8C832u})) << "target clause, then the other";

    // The candidate list opens the candidate window with numbered items.
    const std::u16string candidates[5] = {u"\u65e5\u672c\u8a9e", u"\u4e8c\u672c\u8a9e", u"\u306b\u307b\u3093\u3054",
                                          u"\u30cb\u30db\u30f3\u30b4", u"\u65e5\u672c\u5fa1"};
    const char16_t* strings[5];
    for (int i = 0; i < 5; ++i) strings[i] = candidates[i].c_str();
    ASSERT_TRUE(HostImeShowCandidates(wnd, strings, 5, 0, 9));
    Turn();
    HFrame cand = 0, third = 0;
    std::vector<int32_t> numbers;
    std::u16string thirdText;
    InContext([&] {
        cand = FrGetChildById(edit, 1);
        if (cand == 0) return;
        for (int32_t k = 0; k < 5; ++k) {
            CtlTextSelectableNumber number = {};
            FrSendMsg(FrGetChildById(cand, CTL_IMECAND_FIRST_ITEM + k), CTL_SELTEXT_MSG_GET_NUMBER, 0, &number);
            numbers.push_back(number.number);
        }
        third = FrGetChildById(cand, CTL_IMECAND_FIRST_ITEM + 2);
        TArray<char16_t> text;
        CtlTextSelectableGetText(third, &text);
        thirdText = text.Data();
    });
    ASSERT_NE(cand, 0u);
    EXPECT_EQ(numbers, (std::vector<int32_t> {1, 2, 3, 4, 5}));
    EXPECT_EQ(thirdText, candidates[2]);

    // Choosing the third item with the mouse selects candidate 2 and closes the list.
    const uint32_t before = HostImeNotifyCount();
    Click(third);
    std::vector<std::pair<uint32_t, uint32_t>> notified;
    for (uint32_t i = before; i < HostImeNotifyCount(); ++i)
        notified.push_back({HostImeNotifyAt(i).action, HostImeNotifyAt(i).value});
    EXPECT_EQ(notified, (std::vector<std::pair<uint32_t, uint32_t>> {{HOST_NI_SELECTCANDIDATESTR, 2},
                                                                      {HOST_NI_CLOSECANDIDATE, 0}}));
    InContext([&] { cand = FrGetChildById(edit, 1); });
    EXPECT_EQ(cand, 0u) << "the closed list destroyed the candidate window";

    // The input method commits the chosen candidate into the edit.
    ASSERT_TRUE(HostImeResult(wnd, candidates[2].c_str()));
    Turn();
    EXPECT_EQ(Text(), u"kanakana" + candidates[2]);

    // A side-by-side page with a selection has page buttons; the next-page
    // button presses Page Down in the game window, which reaches the edit.
    const std::u16string page = u"a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0";
    HFrame next = 0;
    InContext([&] {
        FrAddProc(edit, KeyRecorder, 0);
        const FrImeWordsRecord record = {{0, 20, 1, 3, 0, 10, 10, 0}, page.data(), uint32_t(page.size() * 2)};
        FrSendFrameMsg(FrResolve(edit), 18, reinterpret_cast<uintptr_t>(&record), nullptr);
        next = FrGetChildById(FrGetChildById(edit, 1), CTL_IMECAND_NEXT);
    });
    ASSERT_NE(next, 0u);
    Turn();
    g_keys.clear();
    Click(next);
    Turn();
    EXPECT_EQ(g_keys, (std::vector<uint32_t> {26})) << "Page Down";

    // A password edit's text reaches neither the input method nor the clipboard.
    const std::u16string mirror = ImeCompGetText(&mirrored);
    InContext([&] {
        edit = FrCreate(0, CTL_EDIT_PASSWORD, 8, CtlEditProc, 0, nullptr);
        SetPos(edit, 100, 200, 300, 24);
        FrSetFocus(edit);
    });
    Turn();
    for (uint32_t vk : {'P', 'W'}) Press(vk);
    EXPECT_EQ(Text(), u"pw");
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, true, false));
    Press(HOST_VK_HOME, true);
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_SHIFT, false, false));
    Ctrl('C');
    copied.Shrink(0);
    OsClipboardGetText(100, &copied);
    EXPECT_EQ(std::u16string(copied.Data()), u"kana");
    EXPECT_EQ(std::u16string(ImeCompGetText(&mirrored)), mirror);
}

} // namespace
