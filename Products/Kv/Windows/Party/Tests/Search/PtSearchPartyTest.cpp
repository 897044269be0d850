// The party search row on the UI kit: its size, district and description
// texts by the entry and the own party (tables of the string ids the row
// must choose), a typed description kept literal, the chat filter run again
// on a level change, the request icon and tip status line, the colours, and
// the tooltip's side of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Party/PtSearchParty.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"
#include "Products/Kv/Windows/Party/Tests/Search/PtSearchKit.h"

namespace ptsearchpartytest {

// Creates single search rows, in list form or tip form, and checks which texts, icon cell, colours
// and tip parameters come out. Tests set the store, the own entry and the own party before
// creating a row, then read its children by id. Tables of cases give each case a fresh entry id
// and destroy its row at the end; earlier entries stay in the store but are not looked at again.
// Texts are compared in encoded form, so a failure points to a string id or an argument.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Copies the encoded text by its TextLength without decoding it; null gives an empty string.
std::u16string Words(EncodedText text)
{
    return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text), TextLength(text)) : u"";
}

class PtSearchPartyTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        PtSearchKitReset();
        PrefInitialize();
        UiKitMap() = UiKitMapState();
        UiKitMap().mapId = 7;
        UiKitMap().districtRegion = 1;
        UiKitMap().districtLanguage = 0;
        UiKitSession().currentTerritory = 0;
        PtKit().ownParty = 40;
        PtKit().parties[40].players = {{3, 0, 0}};
        // This is the party limit of 4 that the size table counts against; the index matches mapId
        // 7 above.
        PtKit().missions[7].party[0] = 4;
    }
    void TearDown() override
    {
        UiKitSession().currentTerritory = -3;
        UiKitTest::TearDown();
    }

    // The creation argument is the address of a local, so it is good just while FrCreate runs. The
    // entry must already be in the store by then, and the frame's child id equals the entry id.
    HFrame Row(uint32_t id, bool tip = false)
    {
        uint32_t entry = id;
        return FrCreate(root, tip ? PT_PARTY_TIP_STYLE : 0, int32_t(id), PtSearchPartyProc, Ptr(&entry), nullptr);
    }
    // Trailing zeros are trimmed because the returned count may include them, while the expected
    // strings from Words are measured with TextLength.
    static std::u16string MlText(HFrame row, int32_t child)
    {
        TArray<char16_t> text;
        FrSendMsg(FrGetChildById(row, child), CTL_TEXTML_MSG_GET_TEXT, 0, &text);
        std::u16string s(text.Data() != nullptr ? text.Data() : u"", text.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    static bool Shown(HFrame row, int32_t child) { return FrIsShown(FrGetChildById(row, child)) != 0; }
};

// The own players plus the entry's size of 2 are held against the limit 4: 1 + 2 = 3 is below, 2 +
// 2 = 4 is equal and 3 + 2 = 5 is above. An extra count switches to another set of ids, and there
// the tip form has ids of its own, such as 57787 against 57788 in the list. The own entry takes
// the "below" text even with 3 players, since its size is not added to the party again.
TEST_F(PtSearchPartyTest, SizeTextByFitAndColumn)
{
    struct Case {
        uint32_t ownPlayers, size, extra;
        bool own, tip;
        uint32_t id;
    };
    // Limit 4: below, equal and above it, without and with the extra count.
    const Case cases[] = {
        {1, 2, 0, false, false, 52271}, {2, 2, 0, false, false, 52272}, {3, 2, 0, false, false, 52273},
        {1, 2, 5, false, true, 57787},  {2, 2, 5, false, true, 57789},  {3, 2, 5, false, true, 57791},
        {1, 2, 5, false, false, 57788}, {2, 2, 5, false, false, 57790}, {3, 2, 5, false, false, 57792},
        {3, 2, 0, true, false, 52271},  {3, 2, 5, true, true, 57787},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        ++id;
        PtKit().parties[40].players.assign(c.ownPlayers, PyCliPlayer{3, 0, 0});
        PyCliSearchEntry e = PtSearchKitEntry(id, 1, 0, c.size);
        e.f5 = c.extra;
        PtSearchKitPut(e);
        // No case has id 99, so the entry counts as somebody else's.
        PtSearchKit().own = c.own ? id : 99;
        const HFrame row = Row(id, c.tip);
        const EncodedText size = TextEncodeIdArgs(c.id, 1, c.size, 2, 4u, 3, c.extra, 0);
        // The tip form wraps the same size text as argument 10 of text 57778.
        EXPECT_EQ(MlText(row, PT_PARTY_SIZE), Words(c.tip ? TextEncodeIdArgs(57778, 10, size, 0) : size))
            << c.ownPlayers << " + " << c.size << " of 4, extra " << c.extra << (c.own ? ", own" : "") << (c.tip ? ", tip" : "");
        FrDestroy(row);
    }
}

// In territory 2, district 1 gives text 57762 and district 3 gives 57761. In territory 0 the first
// of these entries gives 52270, and 52269 once its language differs or it is the own entry. The
// language names follow no single offset: 0 and 4 give 57796 and 57800, but 17 gives 57806 in the
// list and 2572 in the tip.
TEST_F(PtSearchPartyTest, DistrictTextByTerritoryAndLanguage)
{
    struct Case {
        int32_t territory;
        uint32_t district, language;
        bool own, tip;
        uint32_t id, languageId;
    };
    // The current district: region 1, language 0.
    const Case cases[] = {
        {2, 1, 0, false, false, 57762, 57796}, {0, 1, 0, false, false, 52270, 57796}, {2, 3, 0, false, false, 57761, 57796},
        {0, 1, 4, false, false, 52269, 57800}, {0, 1, 0, true, false, 52269, 57796},  {0, 1, 17, false, false, 52269, 57806},
        {0, 1, 17, false, true, 52269, 2572},  {0, 1, 12, false, false, 52269, 99835}, {0, 1, 10, false, true, 52269, 58781},
        {0, 1, 8, false, true, 52269, 57795},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        ++id;
        UiKitSession().currentTerritory = c.territory;
        PyCliSearchEntry e = PtSearchKitEntry(id, 1, c.language);
        e.f2 = c.district;
        PtSearchKitPut(e);
        // The ids start at 11, so 0 matches no entry.
        PtSearchKit().own = c.own ? id : 0;
        const HFrame row = Row(id, c.tip);
        const EncodedText district = TextEncodeIdArgs(c.id, 10, TextEncodeId(c.languageId), 1, c.district, 0);
        EXPECT_EQ(MlText(row, PT_PARTY_DISTRICT), Words(c.tip ? TextEncodeIdArgs(57776, 10, district, 0) : district))
            << "territory " << c.territory << ", district " << c.district << ", language " << c.language;
        FrDestroy(row);
    }
}

// An empty description with no flags hides the line. With flag 1 set, the line text is 64056, or
// 64898 and 64057 in the two cases with flag4, depending on whether the entry is the own one. A
// typed description is nested twice: the literal goes into a wrapper, 57736 in the list and 57775
// in the tip, and that goes into the line text.
TEST_F(PtSearchPartyTest, DescriptionLineKeepsTypedMarkupLiteral)
{
    struct Case {
        std::u16string description;
        uint32_t flags;
        bool own, flag4, tip;
        uint32_t line;   // 0: hidden
        uint32_t wrapper;
    };
    const Case cases[] = {
        {u"", 0, false, false, false, 0, 0},
        {u"", 1, false, false, false, 64056, 0},
        {u"", 1, true, true, false, 64898, 0},
        {u"", 1, false, true, true, 64057, 0},
        {u"four", 0, false, false, false, 8, 57736},
        {u"four", 1, false, false, true, 64056, 57775},
        {u"<a=1 color=@Quest>x</a>", 0, false, false, false, 8, 57736},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        ++id;
        PyCliSearchEntry e = PtSearchKitEntry(id, 1);
        e.f7 = c.flags;
        // The entry starts zeroed, so the characters after the copied ones already end the
        // message.
        for (size_t i = 0; i < c.description.size(); ++i) e.message[i] = c.description[i];
        PtSearchKitPut(e);
        PtSearchKit().own = c.own ? id : 0;
        PtKit().flag4 = c.flag4;
        const HFrame row = Row(id, c.tip);
        SCOPED_TRACE(std::string(c.description.begin(), c.description.end()) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(Shown(row, PT_PARTY_DESCRIPTION), c.line != 0);
        if (c.line != 0 && c.description.empty()) {
            EXPECT_EQ(MlText(row, PT_PARTY_DESCRIPTION), Words(TextEncodeId(c.line)));
        } else if (c.line != 0) {
            // The typed text is one literal run: "<quote=N>" counts its characters.
            const std::string n = std::to_string(c.description.size());
            // For "four" this builds "<quote=4>four". The markup case is 23 characters long, so
            // its tags fall inside the counted run and stay plain text.
            const std::u16string literal = u"<quote=" + std::u16string(n.begin(), n.end()) + u">" + c.description;
            const EncodedText inner = TextEncodeIdArgs(c.wrapper, 7, literal.c_str(), 0);
            EXPECT_EQ(MlText(row, PT_PARTY_DESCRIPTION), Words(TextEncodeIdArgs(c.line, 10, inner, 0)));
        }
        FrDestroy(row);
    }
    EXPECT_EQ(PtPartyLiteral(u"<a=1 color=@Quest>x</a>", 32), u"<quote=23><a=1 color=@Quest>x</a>");
    // The number is the length after cutting: "abc" with a limit of 2 is announced as 2 and copied
    // as "ab".
    EXPECT_EQ(PtPartyLiteral(u"abc", 2), u"<quote=2>ab") << "never beyond the field's characters";
}

// Entries 11 and 12 have a one-letter message; 13 has neither message nor flags, so its
// description is hidden.
TEST_F(PtSearchPartyTest, ChatFilterRunsOverShownDescriptionsAndAgainOnALevelChange)
{
    PyCliSearchEntry a = PtSearchKitEntry(11, 1), b = PtSearchKitEntry(12, 1), c = PtSearchKitEntry(13, 1);
    a.message[0] = u'x';
    b.message[0] = u'y';
    for (const PyCliSearchEntry& e : {a, b, c}) PtSearchKitPut(e);
    Row(11);
    Row(12);
    Row(13);
    // The count so far is taken as a base, since the first check sets just a lower bound; the
    // broadcast must then add exactly 2.
    const uint32_t first = PtSearchKit().filterRuns;
    EXPECT_GE(first, 2u) << "each shown description is filtered once decoded";
    FrUiBroadcast<UI_MSG_CHAT_FILTER>({1});
    EXPECT_EQ(PtSearchKit().filterRuns - first, 2u) << "the two shown descriptions, not the hidden one";
}

// The request states build on one another: the first case sets incoming (cell 0), the second adds
// outgoing so both hold (cell 2), the third clears incoming and leaves outgoing (cell 1), and the
// last clears every bit and hides the icon.
TEST_F(PtSearchPartyTest, RequestIconAndTipStatusFollowTheRequestState)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1));
    const HFrame row = Row(11);
    const HFrame tip = Row(11, true);
    EXPECT_FALSE(Shown(row, PT_PARTY_ICON)) << "no request: no icon";
    EXPECT_FALSE(Shown(tip, PT_PARTY_STATUS));
    EXPECT_EQ(FrGetChildById(tip, PT_PARTY_ICON), 0u) << "the tip form has no icon";
    EXPECT_NE(FrHasTip(row), 0u);
    struct Case {
        uint32_t set, clear;
        int32_t cell;
        uint32_t status;
    };
    const Case cases[] = {{PT_REQUEST_IN, 0, 0, 57770}, {PT_REQUEST_OUT, 0, 2, 57772}, {0, PT_REQUEST_IN, 1, 57771},
                          {0, ~0u, -1, 0}};
    uint32_t state = 0;
    for (const Case& c : cases) {
        const PtPartyRequests q = {11, 1, c.set, c.clear};
        FrSendMsg(row, PT_PARTY_MSG_REQUESTS, Ptr(&q), nullptr);
        // Mirrors the expected result of the message: the clear bits go first, then the set bits
        // are added.
        state = c.set | (state & ~c.clear);
        EXPECT_EQ(Shown(row, PT_PARTY_ICON), c.cell >= 0) << "state " << state;
        if (c.cell >= 0) {
            int32_t cell = -1;
            FrSendMsg(FrGetChildById(row, PT_PARTY_ICON), CTL_IMAGELIST_MSG_GET_CELL, 0, &cell);
            EXPECT_EQ(cell, c.cell) << "state " << state;
        }
        // The tip form reads the store's request sets when it is made.
        PtSearchKit().incoming.clear();
        // Both sets are emptied and refilled from the tracked state, otherwise a request cleared
        // in this case would still show in the new tip.
        PtSearchKit().outgoing.clear();
        if (state & PT_REQUEST_IN) PtSearchKit().incoming.insert(11);
        if (state & PT_REQUEST_OUT) PtSearchKit().outgoing.insert(11);
        const HFrame made = Row(11, true);
        EXPECT_EQ(Shown(made, PT_PARTY_STATUS), c.status != 0) << "state " << state;
        if (c.status != 0) {
            TArray<char16_t> text;
            FrSendMsg(FrGetChildById(made, PT_PARTY_STATUS), CTL_TEXT_MSG_GET_TEXT, 0, &text);
            const std::u16string words(text.Data(), text.Count());
            // Just the leading part is compared, as long as the expected encoded text, so
            // characters after it in the returned buffer don't matter.
            EXPECT_EQ(words.substr(0, TextLength(TextEncodeIdArgs(c.status, 7, u"Lead", 0))),
                      Words(TextEncodeIdArgs(c.status, 7, u"Lead", 0)));
        }
        FrDestroy(made);
    }
}

// The own entry has its own pair of greys, A0A0A0 and a lighter B4B4B4 when selected, and so
// doesn't take the FFEAB8 of other selected rows. The descriptions are hidden here, as the entries
// have no message or flags, but their colour must change with the rest.
TEST_F(PtSearchPartyTest, ColoursBySelectionAndOwnEntry)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1));
    PtSearchKitPut(PtSearchKitEntry(12, 1));
    PtSearchKit().own = 12;
    const HFrame other = Row(11), own = Row(12);
    struct Case {
        HFrame row;
        uint32_t message, colour;
    };
    const Case cases[] = {{other, PT_PARTY_MSG_DESELECT, 0xFFF0F0F0u}, {own, PT_PARTY_MSG_DESELECT, 0xFFA0A0A0u},
                          {other, PT_PARTY_MSG_SELECT, 0xFFFFEAB8u},   {own, PT_PARTY_MSG_SELECT, 0xFFB4B4B4u}};
    for (const Case& c : cases) {
        FrSendMsg(c.row, c.message, 0, nullptr);
        uint32_t name = 0, size = 0, description = 0;
        FrSendMsg(FrGetChildById(c.row, PT_PARTY_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, &name);
        FrSendMsg(FrGetChildById(c.row, PT_PARTY_SIZE), CTL_TEXTML_MSG_GET_TEXT_COLOUR, 0, &size);
        FrSendMsg(FrGetChildById(c.row, PT_PARTY_DESCRIPTION), CTL_TEXTML_MSG_GET_TEXT_COLOUR, 0, &description);
        EXPECT_EQ(name, c.colour);
        EXPECT_EQ(size, c.colour);
        EXPECT_EQ(description, c.colour);
        EXPECT_EQ(PtKit().looks[FrGetChildById(c.row, PT_PARTY_HIGHLIGHT)].selected, c.message == PT_PARTY_MSG_SELECT ? 1u : 0u);
    }
}

// The rows are 100 wide, so the centre lies 50 right of x. If the root were 800 wide, x = 350
// would put the centre at 400, exactly on the middle, and still give {5, 10}; x = 351 gives {3,
// 12}.
TEST_F(PtSearchPartyTest, TooltipOpensTowardsTheScreensMiddle)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1));
    const HFrame row = Row(11);
    // Hides the fixture's root frame inside this test, which is why the row is created beforehand
    // through Row.
    float root[2] = {};
    FrGetGeometry(0, nullptr, root, nullptr, nullptr);
    struct Case {
        float x;
        std::pair<uint32_t, uint32_t> params;
    };
    // The row's centre well left of the root's middle, exactly on it, and right of it.
    const Case cases[] = {{10, {5, 10}}, {root[0] / 2 - 50, {5, 10}}, {root[0] / 2 - 49, {3, 12}}};
    for (const Case& c : cases) {
        const float pos[2] = {c.x, 100}, size[2] = {100, 24};
        FrSetPos(row, pos, size);
        Step();
        // Indexing the map adds {0, 0} for a frame without a recorded call, which matches no case
        // and so fails.
        EXPECT_EQ(PtSearchKit().tipParams[row], c.params) << "row at " << c.x;
    }
}

} // namespace ptsearchpartytest
