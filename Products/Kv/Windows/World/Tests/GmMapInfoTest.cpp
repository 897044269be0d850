// The outpost information and travel panel on the UI kit (graphics engine's
// recording fake, manual clock) with the windows' kit scripting the mission
// records, the chapters and open maps, the guild client's holders and the
// default district: which children and form each kind of location gets, the
// port list and the port it describes, the holder's description with the
// names other players typed kept literal, the cape, the destination it
// answers, its buttons and the wedge toward the tag.
//
// The three forms are registered here with distinct design sizes, so the
// panel's measured size (the form's and the dialog's border) tells which one
// it applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapInfo.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace gm_map_info_test {

namespace {

// Location() names a location kName + id, so 300 becomes string 5301 and a title shows which
// location is described. The description string is shared, so it can't tell two locations apart.
constexpr uint32_t kName = 5001, kDesc = 5002;

// What the parent heard: notification codes.
std::vector<uint32_t>& Notes()
{
    // The list outlives a single test, which is why SetUp clears it.
    static std::vector<uint32_t> notes;
    return notes;
}

// Keeps codes from child 5, the id Open() gives the panel, and drops those below
// FR_NOTIFY_CONTROL. Every message still goes on to the base procedure, whether it was noted or
// not.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == 5 && n->code >= FR_NOTIFY_CONTROL) Notes().push_back(n->code);
    }
    return FrCallBaseProc(record, arg, out);
}

// The encoded texts the description view was given (message 75), recorded
// by a procedure pushed on top of it.
std::vector<std::vector<uint16_t>>& Texts()
{
    static std::vector<std::vector<uint16_t>> texts;
    return texts;
}

// Copies the words out while the message is being handled, so a later comparison doesn't depend on
// the sender's buffer. A null text is passed on without being recorded.
uint32_t TextRecorderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_TEXTML_MSG_SET_TEXT && arg != 0) {
        const auto* const t = reinterpret_cast<const uint16_t*>(arg);
        Texts().emplace_back(t, t + TextLength(t));
    }
    return FrCallBaseProc(record, arg, out);
}

// Cuts the text with the same TextLength as the recorder, so expected and recorded texts can be
// compared as plain vectors.
std::vector<uint16_t> Words(EncodedText t) { return std::vector<uint16_t>(t, t + TextLength(t)); }

// Reads a text control's own content, unlike Texts(), which holds what was sent. Copying stops at
// the first zero or at the end of the array, so a terminator never reaches the comparison.
std::vector<uint16_t> StoredText(HFrame frame)
{
    TArray<char16_t> chars;
    CtlTextGetText(frame, &chars);
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(uint16_t(chars[i]));
    return out;
}

} // namespace

// A test scripts its records with Location(), then calls Open(), then questions the panel through
// Choice(), Width() or Description(). The panel takes child id 5 under the parent, so a test that
// opens several destroys one before opening the next.
class GmMapInfoTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        WinKitReset();
        WinKitWorldReset();
        Notes().clear();
        Texts().clear();
        parent = FrCreate(root, 0, 9, ParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(parent, pos, size);
        // The three forms, told apart by their design sizes.
        const struct {
            const char16_t* name;
            uint32_t size[2];
        } forms[] = {{u"GmMapInfo", {200, 150}}, {u"GmMapInfo-GuildHall", {210, 150}}, {u"GmMapInfo-UsingPortList", {220, 150}}};
        for (const auto& f : forms) {
            // The scratch frame serves just to register the form and is destroyed at once. The
            // panels opened later find the form by its name.
            const HFrame scratch = FrCreate(root, 0, 1, nullptr, 0, nullptr);
            const FrFormControlDef title = {GM_MAP_INFO_TITLE, 0, 0, 100, 20, FR_FORM_LEFT | FR_FORM_TOP, 0, 0};
            FrDefineForm(scratch, f.name, f.size, 1, &title);
            FrDestroy(scratch);
        }
        FrDrainLayoutQueue();
    }
    void TearDown() override
    {
        // The frames go before the kit's scripted world is reset, so no panel is left standing on
        // records that have been cleared. Tests that leave their panel open rely on this step for
        // its cleanup.
        FrDestroy(parent);
        UiKitTest::TearDown();
        WinKitWorldReset();
        WinKitReset();
    }
    // Starts from the record ConstGetMission returns and overwrites the fields set here, so the
    // rest keep their values. The id must have a record, since the pointer is read unchecked.
    // Calling it again for the same id replaces the scripted record, which lets a loop reuse 300.
    static void Location(uint32_t id, uint32_t world, uint32_t kind = 0, uint32_t flags = 0, uint32_t held = 0,
                         uint32_t linked = CONST_MISSION_NONE)
    {
        ConstMissionRecord r = *ConstGetMission(id);
        r.value1 = world;
        r.mapType = kind;
        r.flags = flags;
        r.value10 = held;
        r.linked = linked;
        r.point[0] = 100;
        r.point[1] = 100;
        r.name = kName + id;
        r.desc = kDesc;
        WinKitWorld().missions[id] = r;
        // The location is also marked as an open map, so no test has to do that separately.
        WinKitSetBit(&WinKitWorld().openMaps, id);
    }
    HFrame Open(uint32_t location, float x = 10, float y = 10)
    {
        // The parameter is a local handed over by address, so it is valid just until Open()
        // returns.
        const GmMapInfoParam param = {location, x, y};
        info = FrCreate(parent, 0, 5, GmMapInfoProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        const float zero[2] = {0, 0};
        float size[2] = {};
        // The frame is given exactly the size it measured, which lets Width() reveal the form that
        // was applied.
        FrMeasure(info, zero, size);
        const float pos[2] = {100, 60};
        FrSetPos(info, pos, size);
        FrDrainLayoutQueue();
        // The recorder goes on after creation and layout, so the texts set while the panel was
        // being built are not in Texts(). Description() therefore forces a refresh.
        FrAddProc(FrGetChildById(info, GM_MAP_INFO_DESC), TextRecorderProc, 0);
        return info;
    }
    GmMapInfoChoice Choice() const
    {
        // Zeroed first, so a panel that doesn't answer shows up as location 0 and not as stray
        // memory.
        GmMapInfoChoice c = {};
        FrSendMsg(info, GM_MAP_INFO_MSG_CHOICE, 0, &c);
        return c;
    }
    float Width() const
    {
        float size[2] = {};
        FrGetGeometry(info, nullptr, size, nullptr, nullptr);
        return size[0];
    }
    // The description after a refresh (the guild module's owners changed).
    std::vector<uint16_t> Description() const
    {
        // Earlier texts are dropped before the broadcast, so the result can come just from this
        // refresh. If several texts are set the last one counts, and if none is set the result is
        // empty.
        Texts().clear();
        FrBroadcastMsg(UI_MSG_GUILD_MAP_LIST, nullptr, nullptr);
        return Texts().empty() ? std::vector<uint16_t>{} : Texts().back();
    }

    // info is the panel opened last. Destroying it doesn't clear the handle, so it must not be
    // used again until the next Open().
    HFrame parent = 0, info = 0;
};

TEST_F(GmMapInfoTest, EachKindOfLocationGetsItsChildrenAndForm)
{
    struct Case {
        const char* name;
        uint32_t kind, flags;
        float formWidth;     // beyond the plain form's
        bool district, ports;
    };
    // The plain mission has to come first, because its width is the baseline for the others. The
    // border cancels out in the subtraction: 210 - 200 gives 10 for the guild hall, and 220 - 200
    // gives 20 for the port.
    const Case cases[] = {
        {"a mission", 0, 0, 0, true, false},
        {"a guild hall", 4, 0, 10, false, false},
        {"a port", 0, 0x10000, 20, true, true},
    };
    float plain = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Location(300, 2, c.kind, c.flags);
        Open(300);
        if (c.formWidth == 0) plain = Width();
        EXPECT_GT(plain, 0);
        EXPECT_FLOAT_EQ(Width() - plain, c.formWidth);
        EXPECT_EQ(FrGetChildById(info, GM_MAP_INFO_DISTRICT) != 0, c.district);
        for (int32_t id : {GM_MAP_INFO_GAP_PORTS, GM_MAP_INFO_PORTS, GM_MAP_INFO_PORTS_TEXT})
            EXPECT_EQ(FrGetChildById(info, id) != 0, c.ports) << id;
        for (int32_t id : {GM_MAP_INFO_BORDER_THUMB, GM_MAP_INFO_CANCEL, GM_MAP_INFO_TRAVEL, GM_MAP_INFO_THUMB,
                           GM_MAP_INFO_TABARD, GM_MAP_INFO_DESC, GM_MAP_INFO_TITLE})
            EXPECT_NE(FrGetChildById(info, id), 0u) << id;
        FrDestroy(info);
    }
}

TEST_F(GmMapInfoTest, APortListsTheOtherWorldsPortsAndDescribesTheSelectedOne)
{
    // Chapters 1-5 open; their entries spread over worlds 1 and 2.
    std::vector<uint32_t> entries;
    for (uint32_t n = 5; n >= 1; --n) {
        // Chapters may share an entry, so duplicates are skipped. Otherwise a second Location()
        // call would move the same entry to another world while it still stood in the expected
        // list.
        const uint32_t e = ConstGetChapterEntry(n);
        if (e != CONST_MISSION_NONE && std::find(entries.begin(), entries.end(), e) == entries.end()) entries.push_back(e);
    }
    // Two distinct entries are the minimum that puts one in world 1 and one in world 2.
    ASSERT_GE(entries.size(), 2u);
    // 0x3E is binary 111110: bits 1 to 5 are set for chapters 1 to 5, and bit 0 is clear.
    WinKitWorld().chapterAccess = 0x3E;
    std::vector<uint32_t> others;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Even positions go to world 1 and odd ones to world 2, the port's own. With five distinct
        // entries, positions 0, 2 and 4 are expected as rows.
        const uint32_t world = i % 2 == 0 ? 1 : 2;
        Location(entries[i], world);
        if (world != 2) others.push_back(entries[i]);
    }
    const uint32_t zero = ConstGetChapterEntry(0);
    // Chapter 0's entry is put in the port's own world, where it would not count as another
    // world's port.
    if (zero != CONST_MISSION_NONE) Location(zero, 2);
    const uint32_t port = 300;
    Location(port, 2, 0, 0x10000);
    Open(port);
    HFrame content = 0;
    const HFrame list = FrGetChildById(info, GM_MAP_INFO_PORTS);
    FrSendMsg(list, CTL_VIEW_MSG_GET_CONTENT, 0, &content);
    ASSERT_NE(content, 0u);
    std::vector<uint32_t> rows;
    // The rows are the children of the list's content frame, and their child ids are the location
    // ids. Both lists are sorted before comparing, so the order of the rows is not tested.
    for (HFrame c = FrGetRelated(content, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(content, FR_REL_NEXT_CREATED, c))
        rows.push_back(uint32_t(FrGetChildId(c)));
    std::sort(rows.begin(), rows.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(rows, others);
    // The first row is selected and described: its title, its destination.
    const uint32_t first = Choice().location;
    EXPECT_NE(std::find(others.begin(), others.end(), first), others.end());
    EXPECT_EQ(StoredText(FrGetChildById(info, GM_MAP_INFO_TITLE)), Words(TextEncodeId(kName + first)));
    // Selecting another row describes it.
    if (others.size() >= 2) {
        // Picks a row other than the selected one, so the answer and the title must really change.
        // With a single row this part is skipped.
        const uint32_t second = others[0] != first ? others[0] : others[1];
        FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, second, nullptr);
        EXPECT_EQ(Choice().location, second);
        EXPECT_EQ(StoredText(FrGetChildById(info, GM_MAP_INFO_TITLE)), Words(TextEncodeId(kName + second)));
    }
}

TEST_F(GmMapInfoTest, APortWithoutAnotherWorldsPortDescribesItself)
{
    Location(300, 2, 0, 0x10000);
    Open(300);
    EXPECT_EQ(Choice().location, 300u);
}

TEST_F(GmMapInfoTest, TheHoldersDescriptionKeepsTypedNamesLiteralAndShowsTheCape)
{
    const uint32_t held = 300;
    // The last argument goes into value10, which makes the location one that can be held. No owner
    // is scripted yet, which gives the unknown holder case.
    Location(held, 2, 0, 0, 1);
    Open(held);
    // Held without a known holder: string 693, the paragraph and the description; no cape.
    TArray<uint16_t> expected;
    TextBufferAppendId(&expected, GM_MAP_INFO_UNKNOWN_STRING);
    TextBufferAppendId(&expected, GM_MAP_INFO_PARAGRAPH_STRING);
    TextBufferAppendId(&expected, kDesc);
    EXPECT_EQ(Description(), Words(expected.Data()));
    EXPECT_FALSE(FrIsShown(FrGetChildById(info, GM_MAP_INFO_TABARD)));
    struct Case {
        uint32_t side;
        uint32_t sideText;
    };
    // Sides 0 and 1 get their string id from the character table, while side 3 is used as the
    // string id itself.
    const Case cases[] = {{0, ConstGetCharTableValue(0)}, {1, ConstGetCharTableValue(1)}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        // The owner changes while the panel is open. The broadcast in Description() is what makes
        // the panel read it again.
        WinKitWorld().owners[held] = {c.side, 1};
        WinKitWorldState::OwnerDetails details;
        // Name and tag both contain markup on purpose. The expected text puts a quote with the
        // exact length in front of each: the name has 23 characters and the tag T<c> has 4, hence
        // quote=23 and quote=4.
        details.name = u"<a=1 color=@Quest>x</a>";
        details.tag = u"T<c>";
        details.count = 12;
        details.cape = {1, 2, 3, 4, 5, 6, 7};
        WinKitWorld().ownerDetails[held] = details;
        const EncodedText holder = TextEncodeIdArgs(GM_MAP_INFO_HOLDER_STRING, 7, u"<quote=23><a=1 color=@Quest>x</a>", 8,
                                                    u"<quote=4>T<c>", 0);
        TArray<uint16_t> want;
        // The holder text is itself encoded and is nested as parameter 10 of the held string, so
        // the order of building matters: holder first, then the line around it.
        const TextParam first[] = {TextParam::Text(10, holder)};
        TextBufferAppendIdPairs(&want, GM_MAP_INFO_HELD_STRING, first, 1);
        TextBufferAppendId(&want, GM_MAP_INFO_LINE_STRING);
        const TextParam second[] = {TextParam::Text(11, TextEncodeId(c.sideText)), TextParam::Number(1, 12)};
        TextBufferAppendIdPairs(&want, GM_MAP_INFO_SIDE_STRING, second, 2);
        TextBufferAppendId(&want, GM_MAP_INFO_PARAGRAPH_STRING);
        TextBufferAppendId(&want, kDesc);
        EXPECT_EQ(Description(), Words(want.Data()));
        EXPECT_TRUE(FrIsShown(FrGetChildById(info, GM_MAP_INFO_TABARD)));
    }
    // A location nobody can hold: the description alone.
    FrDestroy(info);
    Location(301, 2);
    Open(301);
    EXPECT_EQ(Description(), Words(TextEncodeId(kDesc)));
}

TEST_F(GmMapInfoTest, TheDestinationFollowsTheDefaultsAndTheDistrictChooser)
{
    Location(300, 2);
    Open(300);
    GmMapInfoChoice c = Choice();
    EXPECT_EQ(c.location, 300u);
    EXPECT_EQ(c.region, WinKitWorld().districtRegion);
    EXPECT_EQ(c.language, WinKitWorld().districtLanguage);
    EXPECT_EQ(c.district, 0);
    // The whole list is compared, so the default district must have been asked for exactly once,
    // and for this location.
    EXPECT_EQ(WinKitWorld().districtAsked, std::vector<uint32_t>{300});
    const DistrictRecord chosen = {300, 5, 9, 14};
    // Stands in for a pick in the chooser: the notification comes from the district child and
    // carries the record's address. The values 5, 9 and 14 differ from one another, so swapped
    // fields would be noticed.
    FrNotifyParent(FrGetChildById(info, GM_MAP_INFO_DISTRICT), FR_NOTIFY_CONTROL, reinterpret_cast<uintptr_t>(&chosen), 0);
    c = Choice();
    EXPECT_EQ(c.region, 5);
    EXPECT_EQ(c.language, 9u);
    EXPECT_EQ(c.district, 14);
    // Travel raises 6; Cancel closes the panel.
    FrNotifyParent(FrGetChildById(info, GM_MAP_INFO_TRAVEL), FR_NOTIFY_CONTROL, 0, 0);
    // Comparing the whole list also shows that the district pick before it did not reach the
    // parent as a control notification.
    EXPECT_EQ(Notes(), std::vector<uint32_t>{GM_MAP_INFO_NOTIFY_TRAVEL});
    FrNotifyParent(FrGetChildById(info, GM_MAP_INFO_CANCEL), FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(FrIsValid(info), 0u);
}

TEST_F(GmMapInfoTest, TheWedgeIsDrawnOnlyTowardAPointOutsideThePanel)
{
    Location(300, 2);
    struct Case {
        const char* name;
        float x, y;       // the parent's coordinates; the panel stands at (100, 60)-(300, 210)
        bool drawn;
    };
    // The y axis points up, so y = 10 lies below the panel's lower edge at 60. In the third case x
    // = 20 lies left of the edge at 100, while (200, 130) is within both ranges.
    const Case cases[] = {
        {"inside", 200, 130, false},
        {"below", 200, 10, true},
        {"left", 20, 130, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(300, c.x, c.y);
        // Drawing calls from opening the panel are dropped, so the count covers the one repaint
        // forced below.
        WinKit().grCalls.clear();
        FrInvalidate(info);
        Step();
        size_t wedges = 0;
        // A wedge is recognised by its colour in the first word of a solid texture call, so solid
        // textures of other colours are not counted.
        for (const WinKitGrCall& call : WinKit().grCalls)
            wedges += call.fn == "GrBuildSolidTexture" && call.words[0] == GM_MAP_INFO_WEDGE_COLOUR ? 1 : 0;
        EXPECT_EQ(wedges, c.drawn ? 1u : 0u);
        FrDestroy(info);
    }
}

} // namespace gm_map_info_test
