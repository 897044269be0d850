// The roster page on the UI kit: categories in the order 5, 4, 3, 1, 2 with
// the invitee categories by rank; rows in the member order; a changed kind
// moving its row; durations refreshed by the minute timer on the manual
// clock; a double click whispering to an online member; collapsed
// categories kept in the context; the withdraw action of the member menu
// starting its request.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"
#include "Products/Kv/Windows/Guild/GuildRoster.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"

namespace {

// Drives the guild roster page, the member list and the member tooltip through frame messages,
// with the guild client replaced by the state that GuKit() holds. A test fills the kit's members
// and rank, opens the page, then edits the kit and sends the matching state message, since an edit
// to the kit announces nothing by itself. Results are read back as child ids, drawn texts, icon
// quads and the kit's request list. The fixture creates the context and the request tracker before
// the page and takes the page down first. The globals here and further down collect what the
// recording procs receive, so they have to be cleared before use.
std::vector<std::u16string> g_whispers;

// Records whispers in place of a real receiver. The name is copied into a string because the test
// looks at it after the message has returned, and a null name becomes an empty entry so that such
// a whisper still shows in the list.
uint32_t WhisperProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_FRIENDS_MSG_WHISPER) {
        const char16_t* name = FrUiArg<GM_FRIENDS_MSG_WHISPER>(arg);
        g_whispers.push_back(name != nullptr ? name : u"");
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Puts one member into the kit, where rank doubles as the kind and so as the category id. The name
// goes into both name fields and is cut at 19 characters. The report time is now, so the given
// minutes count from this call. An id used twice replaces the earlier member, and a page already
// open learns nothing until a state message is sent.
void AddMember(uint32_t id, const char16_t* name, uint32_t kind, uint32_t online, uint32_t minutes = 0)
{
    GuCliMember m;
    for (uint32_t i = 0; name[i] != 0 && i < 19; ++i) m.characterName[i] = m.name[i] = name[i];
    m.rank = kind;
    m.online = online;
    m.valueA = minutes;
    m.changeTime = TimeGetMs();
    m.slot = id;
    GuKit().members[id] = m;
}

// Entries of a frame list in list order.
std::vector<int32_t> Entries(HFrame list)
{
    std::vector<int32_t> ids;
    // Relation 1 yields the starting entry and relation 5 the one after e. A zero handle ends the
    // walk, so a list without entries gives an empty vector.
    for (HFrame e = FrGetRelated(list, 1); e != 0; e = FrGetRelated(list, 5, e)) ids.push_back(FrGetChildId(e));
    return ids;
}

class GuildRosterTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        GuKitReset();
        g_whispers.clear();
        // The context and the tracker have to exist before Open, as the page keeps its collapsed
        // categories in the one and sends its requests through the other.
        GuildContextCreate();
        GuildTransactionCreate();
        GuKit().ownGuild = 12;
        GuKit().ownMember = u"Ada";
        whisper = FrCreate(root, 0, 9, WhisperProc, 0, nullptr);
        // The whisper is a broadcast, so the frame has to register for it; being a child of the
        // root is not enough.
        FrRegisterMsg(whisper, GM_FRIENDS_MSG_WHISPER);
    }
    void TearDown() override
    {
        // A test may have destroyed the page itself, leaving zero or an old handle, so both are
        // checked. The page goes before the tracker and the context it works with.
        if (page != 0 && FrIsValid(page) != 0) FrDestroy(page);
        GuildTransactionDestroy();
        GuildContextDestroy();
        UiKitTest::TearDown();
    }
    // Builds the page at a fixed size and steps once so that the tests read it laid out. It
    // overwrites the page handle without destroying the old frame, so a test that opens twice
    // destroys the first page itself.
    void Open()
    {
        page = FrCreate(root, 0, 1, GuildRosterProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 230};
        FrSetPos(page, pos, size);
        Step();
    }
    HFrame Categories() const { return GuildMemberListFrames(FrGetChildById(page, GUILD_ROSTER_MEMBERS)); }
    // The kind is the category's child id. The lookups here start from the page each time and keep
    // no handles, so a row that has moved is found under its new kind and no longer under the old
    // one.
    HFrame Category(uint32_t kind) const { return FrGetChildById(Categories(), int32_t(kind)); }
    HFrame Rows(uint32_t kind) const { return FrGetChildById(Category(kind), GUILD_CATEGORY_ROWS); }
    HFrame Row(uint32_t kind, uint32_t id) const { return FrGetChildById(Rows(kind), int32_t(id)); }
    // Joins the drawn texts of the row's status cell with nothing between them. Each character is
    // narrowed to a char, which suits the kit's plain "T<id>{...}" form.
    std::string Status(uint32_t kind, uint32_t id) const
    {
        const std::vector<std::u16string> texts = UiKitDrawnTexts(FrGetChildById(Row(kind, id), GUILD_ROW_STATUS));
        std::string out;
        for (const std::u16string& t : texts) out += std::string(t.begin(), t.end());
        return out;
    }

    HFrame whisper = 0;
    // Zero means no page is open.
    HFrame page = 0;
};

TEST_F(GuildRosterTest, CategoriesByKindAndRank)
{
    struct Case {
        uint32_t rank;
        std::vector<int32_t> categories;
    };
    // The members are of kinds 3 and 5, so those two categories appear at each rank, and 4 is
    // missing because nobody has it. Ranks 4 and 5 also show 1 and 2, although both are empty.
    const Case cases[] = {{3, {5, 3}}, {4, {5, 3, 1, 2}}, {5, {5, 3, 1, 2}}};
    AddMember(1, u"Ada", 3, 1);
    AddMember(2, u"Lea", 5, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        GuKit().ownRank = c.rank;
        Open();
        EXPECT_EQ(Entries(Categories()), c.categories);
        // The rank differs per case, so each case gets a fresh page; clearing the handle keeps
        // TearDown from looking at a destroyed one.
        FrDestroy(page);
        page = 0;
    }
    // An invited member's category with rank 3 stays only while it has rows.
    GuKit().ownRank = 3;
    AddMember(3, u"Inv", 1, 0);
    AddMember(4, u"Off", 4, 1);
    Open();
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{5, 4, 3, 1}));
    GuKit().members.erase(3);
    // The 3 is the member's id, not a kind. Inv was the only row of category 1, so that category
    // goes, while 4 stays because of Off.
    StateMsgSend<UI_MSG_GUILD_MEMBER_REMOVED>({3});
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{5, 4, 3}));
}

TEST_F(GuildRosterTest, RowsInMemberOrderAndKindChangesMoveThem)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Zed", 3, 1);
    AddMember(2, u"Amy", 3, 1);
    AddMember(3, u"Bob", 3, 0);              // nothing reported
    AddMember(4, u"Cat", 3, 0, 3 * 1440);    // 3 days
    AddMember(5, u"Dan", 3, 0, 2 * 1440);    // 2 days
    Open();
    // Online members come first by name, Amy before Zed. The offline ones follow with the shortest
    // absence first: Dan with 2 days, Cat with 3, and Bob last because zero minutes means no
    // report rather than a recent visit.
    EXPECT_EQ(Entries(Rows(3)), (std::vector<int32_t>{2, 1, 5, 4, 3}));
    // Zed becomes an officer: the row moves and both titles count again.
    GuKit().members[1].rank = 4;
    // The message points at the kit's own entry, so the new rank has to be stored there before it
    // is sent.
    GuCliMemberChangeMsg changed = {&GuKit().members[1], 0, 1};
    StateMsgSend<UI_MSG_GUILD_MEMBER_CHANGED>(changed);
    EXPECT_EQ(Entries(Rows(3)), (std::vector<int32_t>{2, 5, 4, 3}));
    EXPECT_EQ(Entries(Rows(4)), (std::vector<int32_t>{1}));
    Step();
    // Collects the texts of a category header from a snapshot, walking the tree with a stack.
    // Children come out last first, so the checks search for fragments and not for a whole string.
    // The space after each text keeps a match from running across two of them.
    const auto title = [&](uint32_t kind) {
        std::string out;
        std::vector<const UiKitNode*> todo;
        // The stack holds pointers into this snapshot, so it has to stay alive until the walk
        // ends.
        const UiKitNode header = UiKitSnapshot(FrGetChildById(Category(kind), GUILD_CATEGORY_HEADER));
        todo.push_back(&header);
        while (!todo.empty()) {
            const UiKitNode* node = todo.back();
            todo.pop_back();
            for (const std::u16string& t : node->texts) out += std::string(t.begin(), t.end()) + " ";
            for (const UiKitNode& child : node->children) todo.push_back(&child);
        }
        return out;
    };
    // 35880 {10 title, 1 online, 2 members} (numbers are written plus 0x100):
    // one online of four, one of one.
    EXPECT_NE(title(3).find("T35880"), std::string::npos) << title(3);
    EXPECT_NE(title(3).find("0101 0101"), std::string::npos) << title(3);
    // The first word names the parameter and the second is its value: 0102 is the member count and
    // 0104 is 4, for Amy, Dan, Cat and Bob. In the check above, 0101 0101 is the online count of
    // 1, which is Amy.
    EXPECT_NE(title(3).find("0102 0104"), std::string::npos) << title(3);
    EXPECT_NE(title(4).find("0102 0101"), std::string::npos) << title(4);
}

TEST_F(GuildRosterTest, MinuteTimerAdvancesTheDurations)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Old", 3, 0, 1440);   // a day
    Open();
    const std::string before = Status(3, 1);
    EXPECT_NE(before.find("T1635{0101 0101"), std::string::npos) << before;
    // 25 hours pass between the report and the clock the roster reads (the
    // kit's event clock stands still, so the report moves back instead; the
    // unsigned difference crosses the wrap). Nothing changes before the
    // minute timer runs; it runs after a minute of interface time.
    GuKit().members[1].changeTime = TimeGetMs() - 25u * 3600u * 1000u;
    // One second is short of the timer's minute, so the old text has to stand even though the
    // report time has already moved.
    Step(1000);
    EXPECT_EQ(Status(3, 1), before);
    Step(60000);
    // 25 hours are 1500 minutes; with the 1440 reported that makes 2940, past the 2880 of two
    // days, so the day count goes from 0101 to 0102.
    const std::string after = Status(3, 1);
    EXPECT_NE(after.find("T1635{0101 0102"), std::string::npos) << after;
}

TEST_F(GuildRosterTest, DoubleClickWhispersToOnlineMembersOnly)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Onn", 3, 1);
    AddMember(2, u"Off", 3, 0);
    Open();
    FrMouseRecord click = {};
    click.doubleClick = 1;
    // The click goes straight to the row's frame, with no pointer position involved. Both rows get
    // the same record, and the exact comparison below fails if the offline row adds even an empty
    // name.
    FrSendFrameMsg(FrLookup(Row(3, 2)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&click), nullptr);
    FrSendFrameMsg(FrLookup(Row(3, 1)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&click), nullptr);
    EXPECT_EQ(g_whispers, std::vector<std::u16string>{u"Onn"});
}

TEST_F(GuildRosterTest, CollapsedCategoriesSurviveInTheContext)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Mem", 3, 1);
    Open();
    FrNotifyRecord note = {};
    EXPECT_NE(FrIsShown(Rows(3)), 0u);
    // Raises the header's notification 6 to the category, which toggles its rows.
    FrNotifyParent(FrGetChildById(Category(3), GUILD_CATEGORY_HEADER), 6, 0, 0);
    EXPECT_EQ(FrIsShown(Rows(3)), 0u);
    // The context keeps one bit per kind, so collapsing category 3 alone gives 1 << 3, which is 8.
    EXPECT_EQ(GuildContextGet()->memberCollapsed, 1u << 3);
    // Only the page is destroyed. The context lives from SetUp to TearDown, so the second page
    // finds the bit and opens with the rows hidden.
    FrDestroy(page);
    Open();
    EXPECT_EQ(FrIsShown(Rows(3)), 0u);
    (void)note;
}

TEST_F(GuildRosterTest, WithdrawFromTheMemberMenuStartsItsRequest)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Ada", 4, 1);
    AddMember(7, u"Newbie", 1, 0);
    Open();
    const HFrame menu = FrGetChildById(Row(1, 7), GUILD_ROW_MENU);
    ASSERT_NE(menu, 0u);
    EXPECT_NE(FrIsEnabled(menu), 0u);
    // The 18 is both the menu choice and the request type. The row keeps it as the user value of
    // the question frame, child 3, until the answer comes.
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 18, 0);
    // Asked first: nothing is sent before the yes.
    EXPECT_TRUE(GuKit().requests.empty());
    const HFrame ask = FrGetChildById(Row(1, 7), 3);
    ASSERT_NE(ask, 0u);
    EXPECT_EQ(FrGetUserValue(ask), 18u);
    FrNotifyParent(ask, GUILD_ASK_YES, 0, 0);
    // The words are client message 192, the member's name, the 2 that goes with type 18, and
    // transaction id 1, since this is the first request the new tracker has started.
    EXPECT_EQ(GuKit().requests, std::vector<std::string>{"192 Newbie 2 1"});
    EXPECT_EQ(FrGetChildById(Row(1, 7), 3), 0u);
    // No: nothing is sent.
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 18, 0);
    // The first question was removed with its answer, so the new one is looked up again. The count
    // stays at the one request from the yes.
    FrNotifyParent(FrGetChildById(Row(1, 7), 3), GUILD_ASK_NO, 0, 0);
    EXPECT_EQ(GuKit().requests.size(), 1u);
}

} // namespace

namespace {

TEST_F(GuildRosterTest, InviteeCategoriesCarryTheirEditorWhereInvitingIsAllowed)
{
    struct Case {
        uint32_t rank, status;
        bool memberEditor, guestEditor;
    };
    // Status 40 and 39 sit on either side of the guest editor's threshold at the same rank. The
    // member editor shows in all three cases, so the status does not hold it back here.
    const Case cases[] = {{4, 40, true, true}, {4, 39, true, false}, {5, 80, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rank) + "/" + std::to_string(c.status));
        GuKit().ownRank = c.rank;
        GuKit().status = c.status;
        Open();
        const HFrame invitedEditor = FrGetChildById(Category(1), GUILD_CATEGORY_EDITOR);
        const HFrame guestEditor = FrGetChildById(Category(2), GUILD_CATEGORY_EDITOR);
        EXPECT_EQ(invitedEditor != 0, c.memberEditor);
        EXPECT_EQ(guestEditor != 0, c.guestEditor);
        if (invitedEditor != 0) EXPECT_EQ(FrHasProc(invitedEditor, GuildInviteEditProc), 1u);
        // The note belongs to the guest category whether or not the editor is there.
        EXPECT_NE(FrGetChildById(Category(2), GUILD_CATEGORY_NOTE), 0u);
        FrDestroy(page);
        page = 0;
    }
    // The guild's status reaching 40 brings the guest editor.
    GuKit().ownRank = 4;
    GuKit().status = 10;
    Open();
    EXPECT_EQ(FrGetChildById(Category(2), GUILD_CATEGORY_EDITOR), 0u);
    GuKit().status = 45;
    // 12 is the own guild set in SetUp. The kit's status is raised before the message, so the
    // roster sees 45 both in the message and in the client's state.
    StateMsgSend<UI_MSG_GUILD_STATUS>({12, 45});
    EXPECT_NE(FrGetChildById(Category(2), GUILD_CATEGORY_EDITOR), 0u);
}

} // namespace

// The rows' menu buttons, tooltips and the selection across categories.
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/Text/TextApi.h"

namespace guild_roster_rows {

// Gives the file name that a numeric art id encodes to, which is the form the fake renderer
// records for its textures. It returns a string because the buffer is local.
std::u16string ArtName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return name;
}

// The texture coordinates where the quads of the status icon start in each
// content layer of a frame: {layer, u, v}.
std::vector<std::array<float, 3>> IconQuads(HFrame frame)
{
    std::vector<std::array<float, 3>> out;
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        for (HGrModel model : models) {
            const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
            // Models without a material or a texture cannot be the icon, and reading their first
            // element would go out of range.
            if (m.materials.empty()) continue;
            const GrFakeMaterial& material = GrFakeMaterialRec(m.materials[0]);
            if (material.textures.empty() || GrFakeTextureRec(material.textures[0]).name != ArtName(GUILD_ART_STATUS_ICONS))
                continue;
            const GrFakeGeoset& g = GrFakeGeosetRec(m.geosets.at(0));
            // The start values lie far above any texture coordinate, so the first vertex replaces
            // them. The layer is stored as a float to share the array with u and v.
            std::array<float, 3> quad = {float(layer), 1e9f, 1e9f};
            // A vertex is five floats with u and v in the last two, so they are read at 3 and 4,
            // then 8 and 9, and so on. The smallest of each is the corner where the quad starts on
            // the sheet.
            for (size_t i = 3; i + 1 < g.vertices.size(); i += 5) {
                quad[1] = std::min(quad[1], g.vertices[i]);
                quad[2] = std::min(quad[2], g.vertices[i + 1]);
            }
            out.push_back(quad);
        }
    }
    return out;
}

// Where the framework's image list puts a cell of the icons' sheet.
std::array<float, 2> CellOrigin(uint32_t cell)
{
    // Cells of 32 by 16 on a 64 by 32 sheet make two columns and two rows. Taking the origin from
    // the framework's own image list keeps the expected coordinates in step with how it lays out
    // cells.
    const uint32_t size[2] = {32, 16}, sheet[2] = {64, 32};
    const HFrameImageList list =
        FrImageListCreate(IMG_FORMAT_ARGB_8888, 7, 0, size, sheet, ArtName(GUILD_ART_STATUS_ICONS).c_str(), 3);
    float cellSize[2], origin[2];
    // Only the origin is wanted, so the cell's handle is closed at once, and the list's handle
    // after it.
    HandleClose(FrImageListGetCell(list, cell, cellSize, origin));
    HandleClose(list);
    return {origin[0], origin[1]};
}

std::string Texts(HFrame frame)
{
    std::string out;
    for (const std::u16string& t : UiKitDrawnTexts(frame)) out += std::string(t.begin(), t.end());
    return out;
}

// Notifications a member list raised to its parent.
std::vector<std::array<uintptr_t, 3>> g_notes;

uint32_t ListParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes below FR_NOTIFY_CONTROL are swallowed without being recorded, so g_notes holds
        // just the notes a control defines for itself.
        if (note->code >= FR_NOTIFY_CONTROL) g_notes.push_back({note->code, note->arg, note->data});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

using GuildRosterRowsTest = GuildRosterTest;

TEST_F(GuildRosterRowsTest, MenuButtonsDrawTheStatusIconOfTheirState)
{
    // Rank 3: the own row and online members have a menu, an offline member
    // of the same kind has none until the rank rises.
    GuKit().ownRank = 3;
    AddMember(9, u"Ada", 3, 1);
    AddMember(2, u"Bob", 3, 0);
    Open();
    // Asks the drop menu for the button inside it, which is the frame that draws the icon. The
    // handle starts at zero so that a message left unanswered reads as no button.
    const auto button = [&](uint32_t id) {
        HFrame b = 0;
        FrSendMsg(FrGetChildById(Row(3, id), GUILD_ROW_MENU), UI_CTL_DROP_MSG_BUTTON, 0, &b);
        return b;
    };
    const auto quads = [&](uint32_t, uint32_t cell) {
        const std::array<float, 2> at = CellOrigin(cell);
        // The icon is expected exactly twice, once in layer 1 and once in layer 2, both from the
        // same cell. Since the whole list is compared, an extra or missing quad fails too.
        return std::vector<std::array<float, 3>>{{1, at[0], at[1]}, {2, at[0], at[1]}};
    };
    ASSERT_NE(button(9), 0u);
    EXPECT_EQ(IconQuads(button(9)), quads(9, 0));
    EXPECT_EQ(IconQuads(button(2)), quads(2, 2)) << "disabled";
    GuKit().ownRank = 4;
    // The kit's rank is changed first and then announced. Bob's icon goes from cell 2 to cell 0 on
    // the open page, without building it again.
    StateMsgSend<UI_MSG_GUILD_RANK>({4});
    Step();
    EXPECT_EQ(IconQuads(button(2)), quads(2, 0)) << "enabled by the rank";
}

TEST_F(GuildRosterRowsTest, TooltipShowsTheMemberByKindAndFollowsChanges)
{
    struct Case {
        uint32_t kind, online, minutes;
        const char16_t* login;   // the member name; the character is "Kim"
        const char16_t* note;
        std::vector<std::string> want;   // what each child 0-5 shows ("" = no child)
    };
    // Each entry is only the start of the child's text. In the second case the login differs from
    // Kim, so child 1 appears, the note fills child 4, and 90 minutes offline change the status
    // text. Kinds 1 and 2 show neither note nor status, even where a note is stored.
    const Case cases[] = {
        {3, 1, 0, u"Kim", u"", {"T8{", "", "T554{", "T555{", "", "T557{"}},
        {3, 0, 90, u"KimLogin", u"hi", {"T8{", "T559{", "T554{", "T555{", "T8{", "T38395{"}},
        {4, 0, 0, u"Kim", u"x", {"T8{", "", "T554{", "T555{", "T8{", "T557{"}},
        {1, 0, 0, u"Kim", u"x", {"T8{", "", "T553{", "T555{", "", ""}},
        {2, 1, 0, u"Kim", u"", {"T8{", "", "T553{", "T555{", "", ""}},
    };
    uint32_t id = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        AddMember(id, u"Kim", c.kind, c.online, c.minutes);
        GuCliMember& m = GuKit().members[id];
        std::u16string(c.login).copy(m.name, 19);
        // copy writes no terminator, so it is set by hand; AddMember had put Kim into this field.
        m.name[std::u16string(c.login).size()] = 0;
        std::u16string(c.note).copy(m.text, 63);
        // The tip is given the address of the id, not its value, so id is raised only after the
        // tip is destroyed.
        const HFrame tip = FrCreate(root, 0, 20, GuildMemberTipProc, reinterpret_cast<uintptr_t>(&id), nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 200};
        FrSetPos(tip, pos, size);
        Step();
        for (int32_t child = GUILD_TIP_HEADER; child <= GUILD_TIP_STATUS; ++child) {
            const HFrame f = FrGetChildById(tip, child);
            if (c.want[size_t(child)].empty()) {
                EXPECT_EQ(f, 0u) << "child " << child;
            } else {
                ASSERT_NE(f, 0u) << "child " << child;
                // rfind with position 0 can match only at the very start, which makes this a
                // prefix test.
                EXPECT_EQ(Texts(f).rfind(c.want[size_t(child)], 0), 0u) << "child " << child << ": " << Texts(f);
            }
        }
        FrDestroy(tip);
        ++id;
    }
    // A note written later appears when the member's change comes, not before.
    uint32_t first = 3;
    const HFrame tip = FrCreate(root, 0, 20, GuildMemberTipProc, reinterpret_cast<uintptr_t>(&first), nullptr);
    const float pos[2] = {0, 0}, size[2] = {300, 200};
    FrSetPos(tip, pos, size);
    Step();
    EXPECT_EQ(FrGetChildById(tip, GUILD_TIP_NOTE), 0u);
    // Member 3 comes from the first case, whose note is empty. The text is written to the kit
    // without a message, so a step alone must not bring it up.
    std::u16string(u"new note").copy(GuKit().members[3].text, 63);
    Step();
    EXPECT_EQ(FrGetChildById(tip, GUILD_TIP_NOTE), 0u);
    GuCliMemberChangeMsg other = {&GuKit().members[4], 0, 0};
    StateMsgSend<UI_MSG_GUILD_MEMBER_CHANGED>(other);
    EXPECT_EQ(FrGetChildById(tip, GUILD_TIP_NOTE), 0u) << "another member's change";
    GuCliMemberChangeMsg changed = {&GuKit().members[3], 0, 1};
    StateMsgSend<UI_MSG_GUILD_MEMBER_CHANGED>(changed);
    EXPECT_NE(FrGetChildById(tip, GUILD_TIP_NOTE), 0u);
    // The member gone: the tip keeps what it shows.
    GuKit().members.erase(3);
    Step(31000);
    EXPECT_NE(FrGetChildById(tip, GUILD_TIP_HEADER), 0u);
    FrDestroy(tip);
}

TEST_F(GuildRosterRowsTest, OneSelectionAcrossCategories)
{
    GuKit().ownRank = 4;
    AddMember(9, u"Ada", 4, 1);
    AddMember(1, u"Bob", 3, 1);
    AddMember(2, u"Cat", 3, 0);
    // SetUp clears the whispers but not these notes, so the test empties them itself.
    g_notes.clear();
    const HFrame parent = FrCreate(root, 0, 30, ListParentProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {300, 230};
    FrSetPos(parent, pos, size);
    // The list is created on its own under a recording parent, because the roster page would
    // otherwise receive its notifications.
    const HFrame list = FrCreate(parent, 0x8000, 0, GuildMemberListProc, 0, nullptr);
    FrSetPos(list, pos, size);
    // Message 65 hands over one member by pointer and 66 follows once all are in. Further down, 67
    // removes a member by id.
    for (auto& [id, member] : GuKit().members) FrSendMsg(list, 65, reinterpret_cast<uintptr_t>(&member), nullptr);
    FrSendMsg(list, 66, 0, nullptr);
    Step();
    const auto rows = [&](uint32_t kind) {
        HFrame category = 0;
        FrSendMsg(GuildMemberListFrames(list), CTL_FRAMELIST_MSG_FRAME, kind, &category);
        return FrGetChildById(category, GUILD_CATEGORY_ROWS);
    };
    const auto press = [&](uint32_t kind, uint32_t id, uint32_t twice) {
        FrMouseRecord click = {};
        click.doubleClick = twice;
        FrSendFrameMsg(FrLookup(FrGetChildById(rows(kind), int32_t(id))), FR_MSG_MOUSE_DOWN,
                       reinterpret_cast<uintptr_t>(&click), nullptr);
    };
    const auto selected = [&] {
        CtlFrameListSelection s = {};
        FrSendMsg(list, GUILD_LIST_MSG_SELECTED, 0, &s);
        return std::array<int32_t, 2>{int32_t(s.selected), s.childId};
    };
    // Asks one category's row list for its own selection, with -1 for none. Together with the
    // list's answer this shows whether an old selection lingers in another category.
    const auto rowSelection = [&](uint32_t kind) {
        int32_t child = -1;
        return CtlFrameListGetSelection(rows(kind), &child) != 0 ? child : -1;
    };
    EXPECT_EQ(selected(), (std::array<int32_t, 2>{0, 0}));
    press(3, 2, 0);
    EXPECT_EQ(selected(), (std::array<int32_t, 2>{1, 2}));
    EXPECT_EQ(rowSelection(3), 2);
    // The officer's row takes the selection from the members' category.
    press(4, 9, 0);
    EXPECT_EQ(selected(), (std::array<int32_t, 2>{1, 9}));
    EXPECT_EQ(rowSelection(3), -1);
    EXPECT_EQ(rowSelection(4), 9);
    // A double click goes up as the list's 6 with the member.
    press(3, 1, 1);
    EXPECT_EQ(rowSelection(4), -1);
    using Note = std::array<uintptr_t, 3>;
    // Each selection note carries the member's id and a 1. Moving from 2 to 9 across categories
    // raises a single note, with no clearing note between, and a double click selects before it
    // reports itself.
    const std::vector<Note> want = {{GUILD_LIST_SELECTION, 2, 1}, {GUILD_LIST_SELECTION, 9, 1},
                                    {GUILD_LIST_SELECTION, 1, 1}, {GUILD_LIST_DOUBLE_CLICK, 1, 0}};
    EXPECT_EQ(g_notes, want);
    // The selected member's removal ends the selection; so does message 69.
    GuKit().members.erase(1);
    FrSendMsg(list, 67, 1, nullptr);
    EXPECT_EQ(selected(), (std::array<int32_t, 2>{0, 0}));
    // Losing the selected member is reported as a selection note with id 0 and flag 0.
    EXPECT_EQ(g_notes.back(), (Note{GUILD_LIST_SELECTION, 0, 0}));
    press(3, 2, 0);
    FrSendMsg(list, GUILD_LIST_MSG_CLEAR_SELECTION, 0, nullptr);
    EXPECT_EQ(selected(), (std::array<int32_t, 2>{0, 0}));
    EXPECT_EQ(rowSelection(3), -1);
    FrDestroy(parent);
}

TEST_F(GuildRosterRowsTest, TheCapeIsDrawnAfterTheMembers)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Ada", 4, 1);
    Open();
    // Sibling order is drawing order: a child made later (a question, say)
    // still comes before the cape.
    const HFrame later = FrCreate(page, 0, 7, [](const FrMsgRecord* r, uintptr_t a, void* o) { return FrCallBaseProc(r, a, o); },
                                  0, nullptr);
    // The first check makes sure the new child really is the newest; the second shows that the
    // tabard still ends the sibling order in spite of that.
    EXPECT_EQ(FrGetRelated(page, FR_REL_LAST_CREATED, 0), later);
    EXPECT_EQ(FrGetRelated(page, FR_REL_LAST_SIBLING_ORDER, 0), FrGetChildById(page, GUILD_ROSTER_TABARD));
}

TEST_F(GuildRosterRowsTest, CategoryCountsFollowAdditionsAndRemovalsOnly)
{
    GuKit().ownRank = 4;
    AddMember(9, u"Ada", 4, 1);
    AddMember(5, u"Ida", 1, 0);
    Open();
    // Steps before reading, so that a count changed by a message has reached the caption. The
    // buffer is zeroed, so the length stops at the end of the text.
    const auto title = [&](uint32_t kind) {
        // The label as shown (the kit decodes a text to "T<id>{params}").
        Step();
        char16_t text[128] = {};
        CtlTextBtnBuffer buffer = {text, 128};
        FrSendMsg(FrGetChildById(Category(kind), GUILD_CATEGORY_HEADER), UI_CTL_GROUP_MSG_GET_CAPTION,
                  reinterpret_cast<uintptr_t>(&buffer), nullptr);
        return std::string(text, text + std::char_traits<char16_t>::length(text));
    };
    const std::string one = title(1);
    EXPECT_EQ(one.rfind("T33692{", 0), 0u) << one;
    // A member change that keeps the kind, a removal of a member the roster
    // never had and the rank's refresh leave the count alone.
    GuCliMemberChangeMsg same = {&GuKit().members[5], 0, 0};
    StateMsgSend<UI_MSG_GUILD_MEMBER_CHANGED>(same);
    StateMsgSend<UI_MSG_GUILD_MEMBER_REMOVED>({44});
    StateMsgSend<UI_MSG_GUILD_RANK>({4});
    EXPECT_EQ(title(1), one);
    AddMember(6, u"Ivo", 1, 0);
    // An addition names the member while a removal gives the id, so the new member has to be in
    // the kit before the message for the roster to find it.
    StateMsgSend<UI_MSG_GUILD_MEMBER_ADDED>(GuCliMemberNameMsg{GuKit().members[6].name});
    const std::string two = title(1);
    EXPECT_NE(two, one);
    GuKit().members.erase(6);
    StateMsgSend<UI_MSG_GUILD_MEMBER_REMOVED>({6});
    EXPECT_EQ(title(1), one);
    GuKit().members.erase(5);
    StateMsgSend<UI_MSG_GUILD_MEMBER_REMOVED>({5});
    // The second removal names a row that is already gone and must not be counted again.
    StateMsgSend<UI_MSG_GUILD_MEMBER_REMOVED>({5});
    // Empty (the officer keeps the category): the bare title, no count.
    EXPECT_EQ(title(1), "T35881{}");
}

} // namespace guild_roster_rows
