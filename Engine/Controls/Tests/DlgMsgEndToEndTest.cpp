// End to end: a window holding a view whose content is a selecting frame
// list of 40 text entries, and a message dialog opened over it, run by the
// framework's UI step and driven through its mouse and key event handlers.
// Wheel turns scroll the list to its end; the window's arrow-key
// registrations move the selection and keep it in view; while the dialog
// is open its shade covers the screen and it keeps the keys to itself;
// Enter chooses its button, which reports 7 and closes it, and with it the
// shade and the key blocking end.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kKeyDown = 28;   // the down arrow (the up arrow is OS_KEY_UP)
constexpr int32_t kEntries = 40;
constexpr uint16_t kDialogText[] = {0x500, 0};

// The entries' encoded texts: 0x400 + i.
uint16_t g_texts[kEntries][2];
// The entries' highlight, as the list's selection messages left it.
std::vector<int32_t> g_highlighted;

// A text entry that shows its highlight: the list's 65 (selected) and 64
// (let go) are its own; the rest goes to the text control below it.
uint32_t EntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: reinterpret_cast<FrClassInfo*>(arg)->base = CtlTextProc; return 0;
    case 64:
    case 65: {
        const int32_t id = FrGetChildId(record->frame);
        if (record->message == 65) g_highlighted.push_back(id);
        else std::erase(g_highlighted, id);
        return 0;
    }
    default: return FrCallBaseProc(record, arg, out);
    }
}

class DlgMsgEndToEnd : public FrUiTest {
protected:
    void SetUp() override
    {
        Start();
        TextFakeReset();
        TextFakeAnswerAtOnce(true);
        DefineTestFont(0, 0, 0, 10);
        g_highlighted.clear();
        for (int32_t i = 0; i < kEntries; ++i) {
            g_texts[i][0] = uint16_t(0x400 + i);
            g_texts[i][1] = 0;
            TextFakeScript(0, g_texts[i][0], u"Entry " + std::u16string(1, char16_t(u'A' + i % 26)));
        }
        TextFakeScript(0, 0x500, u"Leave the list?");

        window = FrCreate(root, FR_STYLE_TOP_LEVEL, 1, RecProcAt(0), 0, nullptr);
        Place(window, 100, 100, 300, 200);
        const CtlViewFrameDesc list{0, CtlFrameListSelProc, 0};
        view = FrCreate(window, CTL_VIEW_VBAR_RIGHT, 2, CtlViewProc, reinterpret_cast<uintptr_t>(&list), nullptr);
        Place(view, 0, 0, 300, 200);
        content = CtlViewGetContent(view);
        for (int32_t i = 0; i < kEntries; ++i)
            CtlFrameListAddFrame(content, 0, i, EntryProc, reinterpret_cast<uintptr_t>(g_texts[i]));
        FrRegisterKey(window, kKeyDown, 0);
        FrRegisterKey(window, OS_KEY_UP, 0);
        Rec(0).handler = [this](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (record->message == FR_MSG_KEY_DOWN) {
                Arrow(reinterpret_cast<const FrKeyRecord*>(arg)->code);
                return 0;
            }
            if (record->message == FR_MSG_CHILD_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
                if (notify->frame == dialog && notify->code >= FR_NOTIFY_CONTROL) dialogCodes.push_back(notify->code);
            }
            return std::nullopt;
        };
        for (int i = 0; i < 3; ++i) Step(16);
    }
    void TearDown() override
    {
        TextFakeReset();
        FrUiTest::TearDown();
    }
    static void Place(HFrame frame, float x, float y, float w, float h)
    {
        const float pos[2] = {x, y};
        const float size[2] = {w, h};
        FrSetPos(frame, pos, size);
    }
    // The window's arrow keys: select the next or previous entry (the first
    // when none is selected) and scroll it into view.
    void Arrow(uint32_t key)
    {
        int32_t selected = 0;
        const bool any = CtlFrameListGetSelection(content, &selected) != 0;
        HFrame entry = 0;
        int32_t id = 0;
        const uint32_t mode = !any ? CTL_FRAMELIST_FIRST : key == kKeyDown ? CTL_FRAMELIST_NEXT : CTL_FRAMELIST_PREV;
        CtlFrameListGetAdjacentShown(content, mode, selected, &entry, &id);
        if (entry == 0) return;
        CtlSendMsg82(content, uint32_t(id));
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(entry, pos, size, nullptr, nullptr);
        const float rect[4] = {pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
        CtlViewScrollIntoView(view, rect);
    }
    static void Key(uint32_t key)
    {
        Send(FrKeyOnEvent, EVT_KEY_DOWN, {key, 0, 0});
        Send(FrKeyOnEvent, EVT_KEY_UP, {key, 0, 0});
        Step(16);
    }
    static uint32_t Word(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    // A wheel notch (120 away from the user, -120 toward) over root point (x, y), then 0.3 s of steps.
    static void Wheel(int32_t delta, float x, float y)
    {
        float screen[2];
        FrGetScreenSize(screen);
        Send(FrMouseOnEvent, EVT_MOUSE_MOVE, {5, 0, Word(x / screen[0]), Word(y / screen[1]), 0, 0});
        Step(16);
        Send(FrMouseOnEvent, EVT_WHEEL, {uint32_t(delta), 0, Word(x / screen[0]), Word(y / screen[1]), 0, 0});
        for (int i = 0; i < 20; ++i) Step(16);
    }
    // The entry lies wholly inside the view's visible area (root rectangles).
    bool InView(int32_t id) const
    {
        const float* e = FrResolve(FrGetChildById(content, id))->rect.outer;
        const float* v = FrResolve(FrGetChildById(view, CTL_VIEW_HOLDER))->rect.client;
        return e[1] >= v[1] && e[3] <= v[3];
    }
    int32_t Selected() const
    {
        int32_t id = -1;
        return CtlFrameListGetSelection(content, &id) != 0 ? id : -1;
    }

    HFrame window = 0, view = 0, content = 0, dialog = 0;
    std::vector<uint32_t> dialogCodes;
};

TEST_F(DlgMsgEndToEnd, WheelArrowsAndAModalDialog)
{
    const CtlViewMetrics start = CtlViewGetVScroll(view);
    ASSERT_GT(start.page, 0u) << "40 entries do not fit: a bar";
    EXPECT_TRUE(InView(0));
    EXPECT_FALSE(InView(kEntries - 1));

    // Wheel turns toward the user scroll down to the end, 32 a notch.
    int32_t last = -1;
    for (int i = 0; i < 40 && CtlViewGetVScroll(view).value != last; ++i) {
        last = CtlViewGetVScroll(view).value;
        Wheel(-120, 250, 200);
        const int32_t now = CtlViewGetVScroll(view).value;
        EXPECT_TRUE(now == last + 32 || now == start.max - int32_t(start.page) + 1) << now;
    }
    EXPECT_EQ(CtlViewGetVScroll(view).value, start.max - int32_t(start.page) + 1);
    EXPECT_TRUE(InView(kEntries - 1));
    EXPECT_FALSE(InView(0));

    // A modal dialog: its shade covers the screen and it keeps the keys.
    const uint32_t handles = HandleLiveCount();
    const DlgMsgCreate create{kDialogText};
    dialog = FrCreate(window, 0, 9, DlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    Place(dialog, 200, 200, 330, 130);
    Step(16);
    Step(16);
    TArray<HGrModel> layer0;
    FrContentAppendLayer(FrResolve(dialog), 0, &layer0);
    EXPECT_FALSE(layer0.Empty()) << "the shade";
    Key(kKeyDown);
    EXPECT_EQ(Selected(), -1) << "the window's arrow keys are blocked";

    // Enter chooses the dialog's only button: 7, and it closes.
    Key(OS_KEY_ENTER);
    EXPECT_EQ(dialogCodes, (std::vector<uint32_t>{7}));
    EXPECT_EQ(FrIsValid(dialog), 0u);
    Step(16);
    EXPECT_EQ(HandleLiveCount(), handles) << "the shade went with the dialog";

    // The arrows work again: the first entry is selected and scrolled into view.
    Key(kKeyDown);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(g_highlighted, (std::vector<int32_t>{0}));
    EXPECT_TRUE(InView(0));
    EXPECT_EQ(CtlViewGetVScroll(view).value, 0);
    Key(OS_KEY_UP);
    EXPECT_EQ(Selected(), 0) << "nothing before the first";
    // Down across the view's lower edge: each selected entry is brought into view.
    bool scrolled = false;
    for (int32_t i = 1; i < kEntries; ++i) {
        Key(kKeyDown);
        ASSERT_EQ(Selected(), i);
        EXPECT_TRUE(InView(i)) << i;
        scrolled = scrolled || CtlViewGetVScroll(view).value > 0;
    }
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(g_highlighted, (std::vector<int32_t>{kEntries - 1}));
    EXPECT_EQ(CtlViewGetVScroll(view).value, start.max - int32_t(start.page)) << "just far enough";
    // And back up across the upper edge.
    for (int32_t i = kEntries - 2; i >= 0; --i) {
        Key(OS_KEY_UP);
        EXPECT_TRUE(InView(i)) << i;
    }
    EXPECT_EQ(CtlViewGetVScroll(view).value, 0);
}

// The icon cell by style: 2 for 0x8000, else 0 for 0x20000, else 1; the
// module keeps its own reference to the list (closed by the quit event of
// the fixture's tear-down).
TEST_F(DlgMsgEndToEnd, IconCellsByStyle)
{
    const uint32_t cell[2] = {32, 32}, sheet[2] = {128, 32};
    const HFrameImageList icons = FrImageListCreate(IMG_FORMAT_ARGB_8888, 2, 0, cell, sheet, u"Icons.tga", 3);
    const uint32_t before = HandleLiveCount();
    DlgMsgSetIconList(icons);
    DlgMsgSetIconList(icons);
    EXPECT_EQ(HandleLiveCount(), before + 1) << "one kept reference, the earlier one closed";
    HandleClose(icons);
    KV_EXPECT_ASSERTS("DlgMsg\\.cpp", "DlgMsgSetIconList: no image list", DlgMsgSetIconList(0));

    struct Case {
        uint32_t style;
        uint32_t cell;
    } cases[] = {
        {DLG_MSG_ICON_2 | DLG_MSG_ICON_0 | DLG_MSG_ICON_1, 2},
        {DLG_MSG_ICON_0 | DLG_MSG_ICON_1, 0},
        {DLG_MSG_ICON_1, 1},
    };
    for (const Case& k : cases) {
        const DlgMsgCreate create{kDialogText};
        const HFrame d = FrCreate(window, k.style, 9, DlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        Place(d, 200, 200, 400, 150);
        Step(16);
        Step(16);
        const HFrame icon = FrGetChildById(d, DLG_MSG_ICON);
        ASSERT_NE(icon, 0u);
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(icon, pos, size, nullptr, nullptr);
        EXPECT_EQ(size[0], 56);
        EXPECT_EQ(size[1], 56);
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(icon), 5, &models);
        ASSERT_EQ(models.Count(), 1u) << k.style;
        const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(models[0]));
        const std::vector<float>& v = GrFakeGeosetRec(model.geosets.at(0)).vertices;
        float u = 1;
        for (size_t i = 3; i < v.size(); i += 5) u = std::min(u, v[i]);
        EXPECT_FLOAT_EQ(u, (float(k.cell) * 32 + 0.5f) / 128) << k.style;
        FrDestroy(d);
    }
}

} // namespace
