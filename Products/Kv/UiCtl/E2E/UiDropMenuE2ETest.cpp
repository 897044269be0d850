// The drop menu and the plain tool tip on the real engine and the headless
// device, with input injected into the game window: a click opens the
// pop-up (its panel art matches the art writer's pixel model), hovering an
// entry colours its caption, a click on it reports the entry's value and
// closes the menu, a click outside closes it and a button click of the same
// tick does not reopen it; resting the pointer on a frame with a plain tip
// shows the tip with its text wrapped at 400 units; an elite skill's icon
// shows the skill picture under overlay cells 0 and 2 at the pixels of the
// pixel model (ui_model.py, kind "icon").
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Host/HostInput.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// String 90200 of the test's own strings.csv; both menu entries show it, so they differ by value
// alone.
constexpr uint32_t kDropE2ECaption = 90200;
// Root coordinates, because the owner frame sits at (0, 0): the menu covers x 60 to 220 and y 420
// to 460, with y growing upwards.
constexpr float kDropE2EMenuPos[2] = {60, 420}, kDropE2EMenuSize[2] = {160, 40};
constexpr float kDropE2ETippedPos[2] = {450, 60}, kDropE2ETippedSize[2] = {120, 80};

HFrame g_dropE2EOwner = 0, g_dropE2EMenu = 0, g_dropE2ETipped = 0;
// Pairs of {code, arg} in order of arrival. The first test compares the whole list once and later
// only its last element.
std::vector<std::pair<uint32_t, uintptr_t>> g_dropE2EHeard;
// The entries below point at this buffer from static initialisation on, so DropE2EBuild has to
// fill it before the menu can ask for its entries.
uint16_t g_dropE2ECaption[16];
std::vector<uint16_t> g_dropE2ETip;
// The values 31 and 32 are what a choice reports; with equal captions, only the value shows which
// entry was clicked.
UiCtlMenuEntry g_dropE2EEntries[2] = {{31, {nullptr, nullptr, 0, g_dropE2ECaption}},
                                      {32, {nullptr, nullptr, 0, g_dropE2ECaption}}};

// Plays the menu's client: it records what the menu reports and answers the fill request at once,
// inside the notification, by sending the entries back to the frame that asked.
uint32_t DropE2EOwnerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (note->frame == g_dropE2EMenu && note->code >= FR_NOTIFY_CONTROL) {
            g_dropE2EHeard.emplace_back(note->code, note->arg);
            if (note->code == UI_CTL_DROP_FILL)
                for (const UiCtlMenuEntry& entry : g_dropE2EEntries)
                    FrSendMsg(note->frame, UI_CTL_DROP_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), nullptr);
        }
        // Every child notification ends here, including those that were not recorded, so the base
        // procedure sees none of them.
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The owner's button: the front end's button as a toggle.
uint32_t DropE2EButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        // The base set here is where FrCallBaseProc leads afterwards; the toggle bit is added to
        // the class style with an OR, so the bits already there stay.
        auto* const info = reinterpret_cast<FrClassInfo*>(arg);
        info->base = UiCtlBtnProc;
        *info->style |= CTL_BTN_TOGGLE;
        return 0;
    }
    if (record->message == FR_MSG_CLASS_STARTUP || record->message == FR_MSG_CLASS_SHUTDOWN) return 0;
    return FrCallBaseProc(record, arg, out);
}

void DropE2EBuild()
{
    // File-scope state outlives a test, and the first test expects an exact list, so each build
    // starts with an empty one.
    g_dropE2EHeard.clear();
    const uint16_t* const caption = TextEncodeId(kDropE2ECaption);
    size_t n = 0;
    // Copies at most 15 units: the loop stops at n = 15, which leaves the last of the 16 places
    // for the terminator.
    for (; caption[n] != 0 && n + 1 < 16; ++n) g_dropE2ECaption[n] = caption[n];
    g_dropE2ECaption[n] = 0;
    std::u16string words;
    // 80 times 5 characters gives 400, far more than one line of 400 units holds, so the tip has
    // to wrap.
    for (int i = 0; i < 80; ++i) words += u"word ";
    g_dropE2ETip.clear();
    // The encoded text ends at a zero unit, where the loop stops; the push after it puts the
    // terminator back. With this copy the tip depends neither on the returned pointer nor on the
    // local string.
    for (const uint16_t* p = TextEncodeIdArgs(8, 7, words.c_str(), 0); *p != 0; ++p) g_dropE2ETip.push_back(*p);
    g_dropE2ETip.push_back(0);

    g_dropE2EOwner = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, DropE2EOwnerProc, 0, u"DropE2EScene");
    const float pos[2] = {0, 0}, size[2] = {780, 580};
    FrSetPos(g_dropE2EOwner, pos, size);
    // Static because its address goes to the menu as the creation argument and stays valid after
    // this function returns.
    static const UiCtlDropMenuCreate create{DropE2EButtonProc, 0};
    g_dropE2EMenu = FrCreate(g_dropE2EOwner, 0, 2, UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&create), u"Drop");
    FrSetPos(g_dropE2EMenu, kDropE2EMenuPos, kDropE2EMenuSize);
    g_dropE2ETipped = FrCreate(g_dropE2EOwner, 0, 3, UiCtlTipProc, 0, u"Tipped");
    FrSetPos(g_dropE2ETipped, kDropE2ETippedPos, kDropE2ETippedSize);
    // Taken after the last push_back, since a growing vector may move its storage and leave this
    // pointer dangling.
    FrSetTip(g_dropE2ETipped, 0, UiTipProc, g_dropE2ETip.data(), 0);
}

// A skill icon drawn into an image-list cell and shown by a frame.
constexpr uint32_t kIconE2ESkill = 932;   // an elite skill whose icon (2360228) the test's art holds
// 112 units square, twice the cell's 56 texels, so one texel covers exactly 2 units.
constexpr float kIconE2ERect[4] = {100, 100, 212, 212};
HFrameImageList g_iconE2EList = 0;

uint32_t IconE2EFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_BUILD && g_iconE2EList != 0)
        FrAddImageListItem(record->frame, kIconE2ERect, g_iconE2EList, 0, 2, nullptr);
    return FrCallBaseProc(record, arg, out);
}

// The list is created and its cell drawn before the frame exists, so the frame's first build
// already finds a list to show. The test that uses this scene closes the list and releases the
// icon state itself.
void IconE2EBuild()
{
    UiIconCreateOverlayList();
    g_iconE2EList = UiIconCreateImageList(0);
    const uint32_t cell = FrImageListAllocCell(g_iconE2EList);
    UiIconDrawSkill(g_iconE2EList, cell, kIconE2ESkill, 0);
    const HFrame frame = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, IconE2EFrameProc, 0, u"IconE2E");
    const float pos[2] = {0, 0}, size[2] = {400, 400};
    FrSetPos(frame, pos, size);
}

std::string DropE2EArchive()
{
    return UiE2E::PackArchive("uictl", KV_E2E_DIR "/strings.csv", KV_E2E_DIR "/forms.json", KV_E2E_DIR "/art.json");
}

// Helpers take root coordinates and turn them into window pixels with Pixel just before injecting.
// Those that use ASSERT return void, as gtest requires, and a failure there leaves only the
// helper.
class UiDropMenuE2E : public UiE2E {
protected:
    void Move(float x, float y)
    {
        const std::array<int, 2> p = Pixel(x, y);
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames();
    }
    // Press and release at a root point without drawing in between.
    void QueueClick(float x, float y)
    {
        const std::array<int, 2> p = Pixel(x, y);
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, p[0], p[1], false));
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, p[0], p[1], false));
    }
    // The pop-up exists as a child of the menu only while it is open, so the tests read 0 as
    // closed.
    HFrame List() const
    {
        return InContext([] { return FrGetChildById(g_dropE2EMenu, UI_CTL_DROP_LIST_ID); });
    }
    // Follows child ids down from the menu: {0} is the button, {1} the pop-up, {1, 0} its first
    // entry. Each call takes a new snapshot, because the pop-up comes and goes.
    std::array<float, 4> Rect(std::initializer_list<int32_t> path) const
    {
        const UiKitNode dump = InContext([] { return UiKitSnapshot(g_dropE2EMenu); });
        const UiKitNode* node = UiKitQuery(dump, path);
        EXPECT_NE(node, nullptr);
        // The node points into the local snapshot, so its numbers are copied out before that is
        // destroyed. A missing node fails the test and gives a zero rectangle.
        return node != nullptr ? std::array<float, 4>{node->rect[0], node->rect[1], node->rect[2], node->rect[3]}
                               : std::array<float, 4>{};
    }
    // Unlike a sample by fractions, this takes the point itself in root units; r only tells the
    // model where the whole picture lies.
    std::string Sample(const char* name, const std::array<float, 4>& r, float x, float y) const
    {
        const auto [px, py] = Pixel(x, y);
        char text[256];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"kind\": \"nine\", \"id\": %u, "
                      "\"rect\": [%g, %g, %g, %g]}",
                      name, px, py, UI_CTL_ART_TIP, r[0], r[1], r[2], r[3]);
        return text;
    }
    void ClickButton()
    {
        const std::array<float, 4> b = Rect({0});
        Click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
    }
};

// Walks one menu through its life in order: open and fill, hover, choose, reopen, dismiss from
// outside, open again. Each step starts from the state the previous one left.
TEST_F(UiDropMenuE2E, PopUpOpensColoursChoosesAndCloses)
{
    Start(DropE2EArchive(), DropE2EBuild);
    if (HasFatalFailure()) return;
    Frames(4);

    ClickButton();
    Frames(2);
    ASSERT_NE(List(), 0u) << "the click opened the menu";
    EXPECT_EQ(g_dropE2EHeard, (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_CTL_DROP_FILL, 0}}));
    const std::array<float, 4> list = Rect({1});
    // Guards the samples below: a pop-up this large keeps points 3 units inside its edges apart
    // from the opposite borders.
    ASSERT_GT(list[2] - list[0], 20.0f);
    ASSERT_GT(list[3] - list[1], 20.0f);
    const float midY = (list[1] + list[3]) / 2, midX = (list[0] + list[2]) / 2;
    const std::string samples = Sample("pop-up left border", list, list[0] + 3, midY) + ", " +
                                Sample("pop-up right border", list, list[2] - 3, midY) + ", " +
                                Sample("pop-up bottom border", list, midX, list[1] + 3);
    EXPECT_EQ(UiE2E::RunModel(Capture("drop-open"), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples),
              "");

    const std::array<float, 4> entry = Rect({1, 0});
    Move((entry[0] + entry[2]) / 2, (entry[1] + entry[3]) / 2);
    Frames(2);
    const uint32_t hovered = InContext([] {
        HFrame first = 0;
        // Both results start at 0, so if no entry or no text child answers, the colour stays 0 and
        // the comparison below shows it.
        FrSendMsg(FrGetChildById(g_dropE2EMenu, UI_CTL_DROP_LIST_ID), 69, 0, &first);
        uint32_t colour = 0;
        if (first != 0) FrSendMsg(FrGetChildById(first, 1), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    });
    EXPECT_EQ(hovered, UI_CTL_MENU_HOVER);

    ClickRect(entry.data());
    Frames(2);
    EXPECT_EQ(List(), 0u) << "choosing closes the menu";
    ASSERT_FALSE(g_dropE2EHeard.empty());
    // Only the last report counts here, as the fill request from the opening is still in the list.
    EXPECT_EQ(g_dropE2EHeard.back(), (std::pair<uint32_t, uintptr_t>{UI_CTL_DROP_CHOSEN, 31}));

    ClickButton();
    Frames(2);
    ASSERT_NE(List(), 0u);
    const std::array<float, 4> button = Rect({0});
    // Both clicks are queued before any frame runs, so they are handled in one tick. The point
    // (700, 30) is clear of the menu and of the tipped frame, which ends at x 570.
    QueueClick(700, 30);
    QueueClick((button[0] + button[2]) / 2, (button[1] + button[3]) / 2);
    Frames(2);
    EXPECT_EQ(List(), 0u) << "a click outside closes it; the button click of the same tick does not reopen it";
    ClickButton();
    Frames(2);
    EXPECT_NE(List(), 0u) << "a later click opens it again";
}

TEST_F(UiDropMenuE2E, RestingOnAFrameShowsItsPlainTipWrappedAt400)
{
    Start(DropE2EArchive(), DropE2EBuild);
    if (HasFatalFailure()) return;
    Frames(4);
    Move(kDropE2ETippedPos[0] + kDropE2ETippedSize[0] / 2, kDropE2ETippedPos[1] + kDropE2ETippedSize[1] / 2);
    HFrame tip = 0;
    // Steps one frame at a time and stops once the tip exists as a child of the root. The limit of
    // 600 turns a tip that never comes into a failed assertion instead of an endless loop.
    for (int i = 0; i < 600 && tip == 0; ++i) {
        Frames(1);
        tip = InContext([] { return FrGetChildById(0, FR_TIP_CHILD_ID); });
    }
    ASSERT_NE(tip, 0u) << "the tip appears while the pointer rests";
    // The text decodes asynchronously: wait until it is laid out.
    UiKitNode dump;
    const UiKitNode* text = nullptr;
    FramesUntil([&] {
        // Assigning the snapshot invalidates the pointer found in the previous one, so the query
        // has to follow every time.
        dump = InContext([tip] { return UiKitSnapshot(tip); });
        text = UiKitQuery(dump, {0});
        // Decoded, the long text fills most of the 400 units.
        return text != nullptr && text->rect[2] - text->rect[0] > 300.0f;
    });
    Frames(2);
    dump = InContext([tip] { return UiKitSnapshot(tip); });
    text = UiKitQuery(dump, {0});
    ASSERT_NE(text, nullptr);
    const float width = text->rect[2] - text->rect[0];
    EXPECT_LE(width, 400.0f);
    EXPECT_GT(width, 300.0f) << "a long text fills the 400 units";
    const float line = InContext([tip] { return FrGetFontHeight(FrGetChildById(tip, 0)); });
    // The line height comes from the text child's own font, so the check holds whatever size the
    // font has.
    EXPECT_GT(text->rect[3] - text->rect[1], 2 * line) << "wrapped over several lines";
}

TEST_F(UiDropMenuE2E, EliteSkillIconShowsTheSkillPictureUnderOverlayCell2)
{
    // Checked first, so that a change in the skill data shows up here and not as a puzzling pixel
    // mismatch.
    ASSERT_NE(ConstGetSkill(kIconE2ESkill)->flags & 0x4, 0u) << "the test's skill is elite";
    Start(DropE2EArchive(), IconE2EBuild);
    if (HasFatalFailure()) return;
    Frames(6);
    const std::string png = Capture("skill-icon");
    // Cell texels (u right, v down) in flat parts of both layers, clear of
    // the pictures' labels; the cell's 56 texels span the rectangle.
    constexpr float kTexels[][2] = {{8, 20}, {28, 30}, {48, 48}, {50, 16}, {20, 50}};
    const float perTexel = (kIconE2ERect[2] - kIconE2ERect[0]) / 56.0f;
    std::string samples;
    for (const auto& t : kTexels) {
        // Half a texel is added to hit its centre, and v counts down from the top edge while y
        // grows upwards. Texel (8, 20) gives x = 100 + 8.5 * 2 = 117 and y = 212 - 20.5 * 2 = 171.
        const auto [x, y] = Pixel(kIconE2ERect[0] + (t[0] + 0.5f) * perTexel, kIconE2ERect[3] - (t[1] + 0.5f) * perTexel);
        char text[320];
        std::snprintf(text, sizeof text,
                      "%s{\"name\": \"icon texel %g, %g\", \"x\": %d, \"y\": %d, \"kind\": \"icon\", \"id\": %u, "
                      "\"origin\": [4, 4], \"overlay\": %u, \"cells\": [%u, %u], \"rect\": [%g, %g, %g, %g]}",
                      samples.empty() ? "" : ", ", t[0], t[1], x, y, 2360228u, static_cast<uint32_t>(UI_ICON_ART_OVERLAY),
                      static_cast<uint32_t>(UI_ICON_OVERLAY_NORMAL), static_cast<uint32_t>(UI_ICON_OVERLAY_ELITE),
                      kIconE2ERect[0], kIconE2ERect[1], kIconE2ERect[2], kIconE2ERect[3]);
        samples += text;
    }
    // The frame ends at 400 in both directions, so this point must show the cleared background.
    const auto [cx, cy] = Pixel(700, 500);
    char clear[96];
    std::snprintf(clear, sizeof clear, ", {\"name\": \"outside the icon\", \"x\": %d, \"y\": %d, \"kind\": \"clear\"}",
                  cx, cy);
    samples += clear;
    EXPECT_EQ(UiE2E::RunModel(png, PixelUnit(),
                              {KV_SOURCE_DIR "/Tools/UiContent/art.json", KV_E2E_DIR "/art.json"}, samples),
              "");
    InContext([] {
        HandleClose(g_iconE2EList);
        // With the handle at 0, IconE2EFrameProc draws no image, so a later build of the frame
        // does not touch the closed list.
        g_iconE2EList = 0;
        UiIconReleaseAll();
        return 0;
    });
}

} // namespace
