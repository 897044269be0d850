// The NPC dialogue window over the real frame framework, the front end's
// view and buttons and the character client's request checks: the push
// button of a kind-12 option, the order of server and link options, one
// answer per page (52 to a character, 76 to an object, none while the own
// character may not act), value 128, web-link options answered after the
// front end's report, the icon cells of each kind, hover and press looks,
// and the window's measure.
#include "Products/Kv/GameView/GmNpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/GameView/Tests/Commander/CommanderKit.h"
#include "Products/Kv/State/ChCliInt.h"

namespace {

// Opens a dialogue page, feeds it options and checks which answer reaches the recorded requests.
// Offer broadcasts a server option and Links reports the page text's links; both end up as option
// frames in the content of the window's view. Options, OptionOf and CellOf find those frames again
// by walking the content's children and reading their user value, which is the option's value.
// They all go through the window handle, so Open must come first, and a test that reopens the
// window destroys the old one itself.
constexpr uint32_t kSpeaker = 60;
constexpr int32_t kNpcRow = 42;

using NpcStrings = std::vector<std::string>;

class GmNpcTest : public CommanderTest {
protected:
    void SetUp() override
    {
        CommanderTest::SetUp();
        CommanderFake().names = {{kSpeaker, u"Old Tam"}};
        CommanderFake().characters = {{kSpeaker, 4}};
        HudFake().avatars = {kSpeaker, kOwn};
    }
    void TearDown() override
    {
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        CommanderTest::TearDown();
    }
    // Opens a page; cannotAct marks the own character as unable to act (its
    // status flag 0x10).
    void Open(uint32_t speakerKind = 1, uint32_t cannotAct = 0, EncodedText text = nullptr)
    {
        Enter(1);
        // The own character exists once Enter has run, and its flag must be set before the page
        // opens. If the character is missing, the assertion leaves Open without a window.
        if (cannotAct != 0) {
            auto* own = static_cast<CChCliChar*>(ChCliGetContext()->ownChar);
            ASSERT_NE(own, nullptr);
            own->statusFlags |= CHCLI_STATUS_CANNOT_ACT;
        }
        page = TextEncodeId(4321);
        // The record is a local passed by address, so it is good only until Open returns. A null
        // text selects the default page, while an empty text is passed on as it is.
        const GmNpcPage record{speakerKind, kSpeaker, text != nullptr ? text : page};
        window = FrCreate(parent, 0x20, kNpcRow, NpcInteractWindowProc, reinterpret_cast<uintptr_t>(&record),
                          u"NPCInteract");
        // The window may refuse the page and be gone already, so it is neither placed nor stepped
        // in that case.
        if (window == 0 || FrIsValid(window) == 0) return;
        const float pos[2] = {10, 10};
        const float size[2] = {290, 220};
        FrSetPos(window, pos, size);
        Step();
    }
    HFrame Body() const
    {
        HFrame body = 0;
        FrSendMsg(FrGetChildById(window, GM_NPC_CHILD_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &body);
        return body;
    }
    // A server option as the character client broadcasts it.
    void Offer(uint32_t kind, uint32_t value, uint32_t extra = 0, uint32_t caption = 5000)
    {
        // The caption's text id is the base plus the value, so options with different values get
        // different captions: value 9 shows text 5009.
        const ChCliTextNotice option{kind, reinterpret_cast<const char16_t*>(TextEncodeId(caption + value)), value, extra};
        FrUiBroadcast<GM_NPC_MSG_OPTION>(option);
        Step();
    }
    // The page text's links as its marked-up text reports them.
    void Links(const std::vector<std::pair<uint32_t, std::u16string>>& links)
    {
        // The strings are copied because the link records need writable pointers. All copies are
        // made before the first pointer is taken: a later push_back could move the strings and
        // leave earlier pointers dangling.
        std::vector<std::u16string> texts;
        for (const auto& l : links) texts.push_back(l.second);
        std::vector<CtlTextMlLink> list;
        for (size_t i = 0; i < links.size(); ++i) list.push_back({links[i].first, texts[i].data()});
        // With no links the record holds a null pointer and a count of 0.
        const CtlTextMlLinks record{list.empty() ? nullptr : list.data(), uint32_t(list.size())};
        FrNotifyParent(FrGetChildById(Body(), GM_NPC_BODY_CHILD_TEXT), 6, reinterpret_cast<uintptr_t>(&record), 0);
        Step();
    }
    // The options in layout order: "<child id>:<value>", checking that each
    // stands below the one before.
    NpcStrings Options()
    {
        NpcStrings out;
        // Holds the centre of the previous option. Up is the larger y here, so each option must
        // have a smaller y than the one before; the large start value lets the first one pass.
        float lastTop = 1e9f;
        const HFrame body = Body();
        for (HFrame c = FrGetRelated(body, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(body, FR_REL_NEXT_CREATED, c)) {
            const int32_t id = FrGetChildId(c);
            // The page text is a child of the same content frame and is not an option.
            if (id != GM_NPC_OPTION_SERVER && id != GM_NPC_OPTION_LINK) continue;
            float centre[2];
            Centre(c, centre);
            EXPECT_LT(centre[1], lastTop) << "option " << FrGetUserValue(c) << " is not below the one before";
            lastTop = centre[1];
            out.push_back(std::to_string(id) + ":" + std::to_string(FrGetUserValue(c)));
        }
        return out;
    }
    HFrame OptionOf(uint32_t value)
    {
        const HFrame body = Body();
        // The text child is skipped because its user value could equal the one sought. The first
        // match wins, so a test should give its options different values.
        for (HFrame c = FrGetRelated(body, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(body, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) != GM_NPC_BODY_CHILD_TEXT && FrGetUserValue(c) == value) return c;
        return 0;
    }
    int32_t CellOf(uint32_t value)
    {
        const HFrame image = FrGetChildById(OptionOf(value), GM_NPC_OPTION_CHILD_IMAGE);
        if (image == 0) return -1;
        // Stays -1 if the image does not answer, the same result as for an option without an
        // image, which is how the icon table marks a kind without a cell.
        int32_t cell = -1;
        FrSendMsg(image, CTL_IMAGELIST_MSG_GET_CELL, 0, &cell);
        return cell;
    }

    HFrame window = 0;
    EncodedText page = nullptr;
};

// Whether a live texture was loaded under the file id's name.
bool TextureLoaded(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    // Texture ids start at 1. A record whose texture is no longer alive does not count, even if
    // its name matches.
    for (uint32_t id = 1; id <= GrFakeCount('t'); ++id) {
        const GrFakeTexture& t = GrFakeTextureRec(id);
        if (t.alive && t.name == name) return true;
    }
    return false;
}

TEST_F(GmNpcTest, ServerOptionsStandNewestFirstThenLinkOptionsAndNewLinksReplaceOnlyLinks)
{
    Open();
    ASSERT_NE(window, HFrame(0));
    Offer(0, 1);
    Offer(1, 2);
    Offer(2, 3);
    // Links are stacked newest first as well: 127 is reported before 5 but stands below it.
    Links({{127, u"Trade"}, {5, u"Ask"}});
    EXPECT_EQ(Options(), (NpcStrings{"1:3", "1:2", "1:1", "2:5", "2:127"}));
    // Link icon kinds: 127 -> 26 (sheet B cell 14), anything else -> 11 (B 0).
    EXPECT_EQ(CellOf(127), 14);
    EXPECT_EQ(CellOf(5), 0);
    Links({{130, u"Leave"}});
    EXPECT_EQ(Options(), (NpcStrings{"1:3", "1:2", "1:1", "2:130"}));
    EXPECT_EQ(CellOf(130), 6);   // kind 21
    // A server option that arrives after the links still goes to the top of the list, not below
    // them.
    Offer(3, 4);
    EXPECT_EQ(Options(), (NpcStrings{"1:4", "1:3", "1:2", "1:1", "2:130"}));
}

TEST_F(GmNpcTest, AKindTwelveOptionBecomesThePushButtonBelowTheList)
{
    Open();
    Offer(0, 1);
    Offer(12, 9);
    // The kind-12 option has no frame among the options; it becomes a child of the window itself.
    EXPECT_EQ(Options(), (NpcStrings{"1:1"}));
    const HFrame button = FrGetChildById(window, GM_NPC_CHILD_BUTTON);
    ASSERT_NE(button, HFrame(0));
    float b[2], view[2];
    Centre(button, b);
    Centre(FrGetChildById(window, GM_NPC_CHILD_VIEW), view);
    // A smaller y is lower on the screen, so the button lies below the view.
    EXPECT_LT(b[1], view[1]);
    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(CommanderFake().sent, NpcStrings{"52(9)"});
}

TEST_F(GmNpcTest, OnlyTheFirstChoiceOfAPageIsSentToCharactersAndObjects)
{
    struct Case {
        uint32_t speakerKind;
        uint32_t cannotAct;
        NpcStrings sent;
    };
    // A speaker of kind 1 is answered with request 52 and one of kind 0 with 76. The last case has
    // an own character that may not act, so neither click sends anything.
    for (const Case& c : {Case{1, 0, {"52(1)"}}, Case{0, 0, {"76(1)"}}, Case{1, 1, {}}}) {
        SCOPED_TRACE(c.speakerKind * 100 + c.cannotAct);
        CommanderFake().sent.clear();
        Open(c.speakerKind, c.cannotAct);
        Offer(0, 1);
        Offer(0, 2);
        Click(OptionOf(1));
        // This second click must add nothing, since the page has already been answered. The window
        // nevertheless stays open, as the check below shows.
        Click(OptionOf(2));
        EXPECT_EQ(CommanderFake().sent, c.sent);
        EXPECT_NE(FrIsValid(window), 0u);
        FrDestroy(window);
        window = 0;
    }
}

TEST_F(GmNpcTest, ValueOneTwentyEightClosesWithoutSending)
{
    Open();
    // Value 128 is special to the window: choosing it closes the page and sends no request.
    Offer(0, 128);
    Click(OptionOf(128));
    EXPECT_EQ(FrIsValid(window), 0u);
    EXPECT_TRUE(CommanderFake().sent.empty());
}

TEST_F(GmNpcTest, AWebLinkOptionAnswersAfterTheFrontEndsReport)
{
    // Both reports lead to the same answer, so declining the link still answers the option.
    for (const uint32_t report : {uint32_t(GM_NPC_MSG_LINK_DECLINED), uint32_t(GM_NPC_MSG_LINK_OPENED)}) {
        SCOPED_TRACE(report);
        CommanderFake() = CommanderFakes{};
        // The line above wiped everything SetUp had put in the fakes, so the speaker's character
        // entry is put back before the page opens.
        CommanderFake().characters = {{kSpeaker, 4}};
        Open();
        Offer(28, 7, 3);
        Click(OptionOf(7));
        EXPECT_EQ(CommanderFake().links, std::vector<uint32_t>{3});
        // The click asks for link 3 and nothing more; the answer waits for the report.
        EXPECT_TRUE(CommanderFake().sent.empty());
        FrBroadcastMsg(report, nullptr, nullptr);
        // The report is repeated on purpose: the answer must have been sent once and not again.
        FrBroadcastMsg(report, nullptr, nullptr);
        EXPECT_EQ(CommanderFake().sent, NpcStrings{"52(7)"});
        FrDestroy(window);
        window = 0;
    }
}

TEST_F(GmNpcTest, AWebLinkIdOutsideTheRangeIsIgnored)
{
    Open();
    // 52 is the first id past the upper end of the range 1 to 51.
    Offer(28, 7, 52);
    Click(OptionOf(7));
    // No link was opened, so this report has no waiting option to answer.
    FrBroadcastMsg(GM_NPC_MSG_LINK_OPENED, nullptr, nullptr);
    EXPECT_TRUE(CommanderFake().links.empty());
    EXPECT_TRUE(CommanderFake().sent.empty());
    EXPECT_TRUE(HudLogged("outside 1-51"));
}

// Each icon kind against the window's table: sheet A kinds 0-10, 16, 17,
// 23; sheet B kinds 11, 13-15, 18-22, 24-26, 28; none for 12, 27 and
// anything else.
TEST_F(GmNpcTest, IconKindsTakeTheirSheetCells)
{
    // Sheet 0 stands for A and 1 for B; -1 means the kind has no icon.
    struct Case {
        uint32_t kind;
        int32_t sheet;
        int32_t cell;
    };
    const Case cases[] = {
        {0, 0, 20},  {1, 0, 12},  {2, 0, 14},  {3, 0, 2},   {4, 0, 16},  {5, 0, 8},   {6, 0, 10},  {7, 0, 6},
        {8, 0, 22},  {9, 0, 18},  {10, 0, 24}, {16, 0, 0},  {17, 0, 2},  {23, 0, 4},  {11, 1, 0},  {13, 1, 10},
        {14, 1, 12}, {15, 1, 2},  {18, 1, 4},  {19, 1, 20}, {20, 1, 18}, {21, 1, 6},  {22, 1, 8},  {24, 1, 10},
        {25, 1, 12}, {26, 1, 14}, {28, 1, 16}, {12, -1, -1}, {27, -1, -1}, {29, -1, -1}, {40, -1, -1},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const GmNpcIcon icon = GmNpcIconOf(c.kind);
        EXPECT_EQ(icon.sheet, c.sheet);
        if (c.sheet >= 0) EXPECT_EQ(int32_t(icon.cell), c.cell);
        // Kind 12 becomes the push button and so has no option in the list to look up.
        if (c.kind == 12) continue;
        // Adding 200 gives each kind a value of its own, and keeps all of them clear of 128, which
        // closes the window.
        Offer(c.kind, 200 + c.kind);
        EXPECT_EQ(CellOf(200 + c.kind), c.cell);
    }
}

// Hovered, the option's border and caption font change and its image child
// shows the icon's hovered cell (the odd cell after the icon's own: kind 0
// is sheet A's cell 20, so 21).
TEST_F(GmNpcTest, HoverAndPressChangeTheOptionsLook)
{
    Open();
    Offer(0, 1);
    const HFrame option = OptionOf(1);
    const HFrame caption = FrGetChildById(option, GM_NPC_OPTION_CHILD_CAPTION);
    EXPECT_EQ(FrGetFontIndex(caption), uint32_t(GM_NPC_CAPTION_FONT));
    EXPECT_EQ(CellOf(1), 20);
    EXPECT_TRUE(TextureLoaded(GM_NPC_ART_BORDER));
    // The hover border is loaded when it is first needed, so it must not be there yet.
    EXPECT_FALSE(TextureLoaded(GM_NPC_ART_BORDER_HOVER));
    float insets[4];
    FrGetInsets(option, insets);
    EXPECT_EQ((std::vector<float>(insets, insets + 4)), (std::vector<float>{4, 4, 4, 4}));
    // Press moves the pointer onto the option first, so the checks that follow see it hovered with
    // the button still held down.
    Press(option);
    EXPECT_EQ(FrGetFontIndex(caption), uint32_t(GM_NPC_CAPTION_FONT_HOVER));
    EXPECT_EQ(CellOf(1), 21);
    EXPECT_TRUE(TextureLoaded(GM_NPC_ART_BORDER_HOVER));
    FrGetInsets(option, insets);
    // {left, bottom, right, top}: 5 left, 3 top, 3 right, 5 bottom.
    EXPECT_EQ((std::vector<float>(insets, insets + 4)), (std::vector<float>{5, 5, 3, 3}));
    // The pointer leaves, the button goes up at the option's centre, and the second move takes the
    // pointer away again. After that the plain look must be back in full.
    MoveTo(1, 1);
    Release(option);
    MoveTo(1, 1);
    EXPECT_EQ(FrGetFontIndex(caption), uint32_t(GM_NPC_CAPTION_FONT));
    EXPECT_EQ(CellOf(1), 20);
    FrGetInsets(option, insets);
    EXPECT_EQ((std::vector<float>(insets, insets + 4)), (std::vector<float>{4, 4, 4, 4}));
}

TEST_F(GmNpcTest, TheWindowMeasuresAtLeast272WideAndItsViewAtMost350High)
{
    Open();
    // The offer is far larger than the window needs, so the limits measured here are the window's
    // own.
    const float offered[2] = {100000, 100000};
    float size[2], name[2], view[2], insets[4];
    FrMeasure(window, offered, size);
    EXPECT_GE(size[0], 272.0f);
    // Forty options make the view's own measure exceed 350, which is checked below; without that
    // the cap would not be tested.
    for (uint32_t v = 1; v <= 40; ++v) Offer(0, v);
    FrMeasure(window, offered, size);
    FrMeasure(FrGetChildById(window, GM_NPC_CHILD_NAME), offered, name);
    FrMeasure(FrGetChildById(window, GM_NPC_CHILD_VIEW), offered, view);
    FrGetInsets(window, insets);
    EXPECT_GT(view[1], 350.0f);
    // The height is the name, the capped view and the bottom and top insets. None of the options
    // is of kind 12, so no push button adds to it.
    EXPECT_FLOAT_EQ(size[1], name[1] + 350.0f + insets[1] + insets[3]);
}

TEST_F(GmNpcTest, AnEmptyPageShowsNoWindow)
{
    // The text consists of its terminator alone. The pointer is not null, so Open passes it on
    // instead of the default page.
    const uint16_t empty[1] = {0};
    Open(1, 0, empty);
    Step();
    // The child is looked up through the parent because the handle from creation may no longer be
    // valid.
    EXPECT_EQ(FrGetChildById(parent, kNpcRow), HFrame(0));
    EXPECT_TRUE(HudLogged("without text"));
}

} // namespace
