// The hero and henchman pages and the hero chooser on the UI kit: rows made
// profession by profession (none for profession 0 or above 10), a new hero
// appended at the end, the in-party markers following the activations and
// the own party's henchmen only, the row colours, and the chooser's items,
// visibility and request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Party/PtSearchHero.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace ptsearchherotest {

// The primary profession travels in value3, which decides a row's place in the page. Agent 0 is
// used for heroes that are not in the party.
ChCliHeroPoolEntry PoolHero(uint32_t hero, uint32_t primary, uint32_t agent = 0)
{
    ChCliHeroPoolEntry h{};
    h.heroId = hero;
    h.agentId = agent;
    h.level = 5;
    h.value3 = primary;
    return h;
}

// Pages read the kit when they are created, so each test sets the pool, the active heroes or the
// henchmen first and then makes the page.
class PtSearchHeroTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        UiKitMap() = UiKitMapState();
        // The map number leads to missions[7], whose first party value is the size limit the
        // chooser compares with.
        UiKitMap().mapId = 7;
        PtKit().ownParty = 40;
        PtKit().parties[40];
        PtKit().missions[7].party[0] = 4;
    }

    // The rows are not direct children of the page: its view holds the list as content and has to
    // be asked for it.
    static HFrame List(HFrame page)
    {
        HFrame list = 0;
        FrSendMsg(FrGetChildById(page, PT_SEARCH_PAGE_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &list);
        return list;
    }
    // Walks the rows in creation order, so comparing the result also checks the order in which
    // they were made.
    static std::vector<uint32_t> Rows(HFrame page)
    {
        std::vector<uint32_t> ids;
        const HFrame list = List(page);
        for (HFrame r = FrGetRelated(list, FR_REL_FIRST_CREATED); r != 0; r = FrGetRelated(list, FR_REL_NEXT_CREATED, r))
            ids.push_back(uint32_t(FrGetChildId(r)));
        return ids;
    }
    // A missing row counts as unmarked, so a test that expects false also passes when there is no
    // such row.
    static bool Marked(HFrame page, uint32_t id)
    {
        const HFrame row = FrGetChildById(List(page), int32_t(id));
        return row != 0 && FrIsShown(FrGetChildById(row, PT_SEARCH_ROW_MARKER)) != 0;
    }
    static uint32_t NameColour(HFrame page, uint32_t id)
    {
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(FrGetChildById(List(page), int32_t(id)), PT_SEARCH_ROW_NAME), CTL_TEXT_MSG_GET_COLOUR, 0,
                  &colour);
        return colour;
    }
};

TEST_F(PtSearchHeroTest, HeroRowsByProfessionWithMarkersThatFollowActivation)
{
    // Covers both edges of the range, 0 and 11 outside and 10 inside, and has two heroes of
    // profession 3 to show their order.
    PtKit().pool = {PoolHero(11, 3, 501), PoolHero(12, 1), PoolHero(13, 0), PoolHero(14, 11), PoolHero(15, 3),
                    PoolHero(16, 10)};
    PtKit().active = {ChCliActiveHero{11, 501, 0, 0, 0, 0, 0, 0, 0}};
    const HFrame page = FrCreate(root, 0, 5, PtSearchHeroListProc, 0, nullptr);
    // Profession 1 gives 12, profession 3 gives 11 and then 15 in pool order, and profession 10
    // gives 16.
    EXPECT_EQ(Rows(page), (std::vector<uint32_t>{12, 11, 15, 16})) << "professions 1-10 in order; 0 and 11 get none";
    EXPECT_TRUE(Marked(page, 11));
    EXPECT_FALSE(Marked(page, 12));

    const ChCliActiveHero h15 = {15, 502, 0, 0, 0, 0, 0, 0, 0}, h11 = {11, 501, 0, 0, 0, 0, 0, 0, 0};
    FrUiBroadcast<UI_MSG_HERO_ACTIVATED>(h15);
    FrUiBroadcast<UI_MSG_HERO_DEACTIVATED>(h11);
    const ChCliActiveHero h13 = {13, 503, 0, 0, 0, 0, 0, 0, 0};
    FrUiBroadcast<UI_MSG_HERO_ACTIVATED>(h13);   // no row: logged and skipped
    // 15 gained the marker and 11 lost it on a page that was not made again, so the markers follow
    // the messages.
    EXPECT_TRUE(Marked(page, 15));
    EXPECT_FALSE(Marked(page, 11));

    // A hero added to the pool goes to the end, whatever its profession.
    PtKit().pool.push_back(PoolHero(17, 1));
    // The hero enters the pool before the broadcast, which passes a reference to that stored
    // entry.
    FrUiBroadcast<UI_MSG_HERO_DATA_ADDED>(PtKit().pool.back());
    // By profession 17 would stand next to 12; sorting happens only while the page is being made.
    EXPECT_EQ(Rows(page).back(), 17u);
}

TEST_F(PtSearchHeroTest, HenchmanMarkersFollowTheOwnPartyOnly)
{
    PtKit().henchmanIds = {901, 902, 903};
    // 902 is in the own party before the page exists, so its marker must come from creation and
    // not from a message.
    PtKit().parties[40].henchmen = {{902, {}, 0, 0}};
    const HFrame page = FrCreate(root, 0, 5, PtSearchHenchmanListProc, 0, nullptr);
    EXPECT_EQ(Rows(page), (std::vector<uint32_t>{901, 902, 903}));
    EXPECT_TRUE(Marked(page, 902));

    const PyCliHenchman h901 = {901, {}, 0, 0};
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_ADDED>(PyCliUiEntry{41, &h901});
    EXPECT_FALSE(Marked(page, 901)) << "another party's henchman";
    // Party 0 stands for the own party, so the same henchman that was ignored under 41 is now
    // marked.
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_ADDED>(PyCliUiEntry{0, &h901});
    EXPECT_TRUE(Marked(page, 901));
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_REMOVED>({41, 902, 0, 0});
    // The removal named party 41, so the marker of the own party's henchman has to survive it.
    EXPECT_TRUE(Marked(page, 902));
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_REMOVED>({0, 902, 0, 0});
    EXPECT_FALSE(Marked(page, 902));
    FrUiBroadcast<UI_MSG_PARTY_HENCHMEN_CLEARED>({0, 0, 0, 0});
    // Clearing the party takes away the last marker; the rows themselves stay.
    EXPECT_FALSE(Marked(page, 901));
    // Unlike the party messages above, this one takes the henchman off the page, so the row goes
    // and not just a marker.
    FrUiBroadcast<UI_MSG_HENCHMAN_REMOVED>(StateMsgAgent{903});
    EXPECT_EQ(Rows(page), (std::vector<uint32_t>{901, 902}));
}

TEST_F(PtSearchHeroTest, RowColoursByPartyAndSelection)
{
    PtKit().pool = {PoolHero(11, 1, 501), PoolHero(12, 1)};
    PtKit().active = {ChCliActiveHero{11, 501, 0, 0, 0, 0, 0, 0, 0}};
    const HFrame page = FrCreate(root, 0, 5, PtSearchHeroListProc, 0, nullptr);
    // The list selects its first row: hero 11, in the party.
    EXPECT_EQ(NameColour(page, 11), 0xFFB4B4B4u);
    // Hero 12 is neither in the party nor selected, the ordinary colour.
    EXPECT_EQ(NameColour(page, 12), 0xFFF0F0F0u);
    FrSendMsg(List(page), CTL_FRAMELIST_MSG_SEL_SET, 12, nullptr);
    // Selecting 12 changes both rows: 11 falls back to the darker grey of an unselected party
    // member, and 12 gets the colour of a selected hero outside the party.
    EXPECT_EQ(NameColour(page, 11), 0xFFA0A0A0u);
    EXPECT_EQ(NameColour(page, 12), 0xFFFFEAB8u);
    // The marker uses the same two greys as the name of a hero in the party, unselected and
    // selected.
    EXPECT_EQ(PtSearchMarkerColour(false), 0xFFA0A0A0u);
    EXPECT_EQ(PtSearchMarkerColour(true), 0xFFB4B4B4u);
}

TEST_F(PtSearchHeroTest, TheChooserListsHeroesOutsideThePartyAndAddsTheChosenOne)
{
    // 11 is already in the party and 14 has no profession, so both are left out. Hero 12 is
    // disabled below and is still expected in the list.
    PtKit().pool = {PoolHero(11, 2, 501), PoolHero(12, 2), PoolHero(13, 1), PoolHero(14, 0)};
    PtKit().active = {ChCliActiveHero{11, 501, 0, 0, 0, 0, 0, 0, 0}};
    PtKit().disabledHeroes = {12};
    const HFrame chooser = FrCreate(root, 0, 5, PtHeroChooserProc, 0, nullptr);
    const HFrame list = FrGetChildById(chooser, PT_CHOOSER_LIST);
    uint32_t count = 0;
    FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
    ASSERT_EQ(count, 3u) << "the none item, hero 13 (profession 1), hero 12 (profession 2)";
    std::vector<uint32_t> values;
    // The record carries the item's index in and its value out, so it has to be set up afresh for
    // each item.
    for (int32_t i = 0; i < int32_t(count); ++i) {
        CtlDropListValue v = {i, 0};
        FrSendMsg(list, CTL_DROP_LIST_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&v), nullptr);
        values.push_back(v.value);
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 13, 12}));
    EXPECT_NE(FrIsShown(list), 0u);

    // The notification's argument is the item's index, not a hero: 0 is the none item, and 1 is
    // hero 13 by the values just read.
    FrNotifyParent(list, CTL_DROP_LIST_CHANGED, 0, 0);
    FrNotifyParent(list, CTL_DROP_LIST_CHANGED, 1, 0);
    EXPECT_EQ(PtKit().requests, (std::vector<std::string>{"22 13"})) << "the none item sends nothing";

    // A party message about another party changes nothing; about the own one it re-checks.
    PtKit().parties[40].players = {{3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    // The entry pointer can be null here because the chooser looks at the party's state and not at
    // the entry.
    FrUiBroadcast<UI_MSG_PARTY_PLAYER_ADDED>(PyCliUiEntry{41, nullptr});
    EXPECT_NE(FrIsShown(list), 0u);
    FrUiBroadcast<UI_MSG_PARTY_PLAYER_ADDED>(PyCliUiEntry{0, nullptr});
    EXPECT_NE(FrIsShown(list), 0u) << "3 players and 0 heroes of the party: below 4";
    PtKit().parties[40].heroes = {{501, 3, 0, 0, 0, 0}};
    FrUiBroadcast<UI_MSG_PARTY_HERO_ADDED>(PyCliUiEntry{0, nullptr});
    // 3 players and 1 hero reach the mission's limit of 4, and the list hides as soon as the sum
    // is no longer below it.
    EXPECT_EQ(FrIsShown(list), 0u) << "the party is full";
}

// Asks the rule directly without making a chooser, so each case depends only on the kit's numbers.
TEST_F(PtSearchHeroTest, TheChooserShowsBelowThePartyAndHeroLimits)
{
    struct Case {
        uint32_t players, limit, active, heroLimit;
        bool shown;
    };
    // 4 players of 4 fill the party, and a limit of 0 leaves no room for anyone. 3 active heroes
    // of 3 hide the chooser and 2 of 3 do not. With 7 active it is hidden although the hero limit
    // is 9.
    const Case cases[] = {
        {1, 4, 0, 7, true},  {4, 4, 0, 7, false}, {1, 8, 7, 9, false},
        {1, 8, 3, 3, false}, {1, 8, 2, 3, true},  {1, 0, 0, 7, false},
    };
    for (const Case& c : cases) {
        PtKit().parties[40].players.assign(c.players, PyCliPlayer{3, 0, 0});
        PtKit().missions[7].party[0] = c.limit;
        // Blank heroes are enough, since the cases vary only how many are active.
        PtKit().active.assign(c.active, ChCliActiveHero{});
        PtKit().heroLimit = c.heroLimit;
        EXPECT_EQ(PtHeroChooserShown(), c.shown)
            << c.players << " players, limit " << c.limit << ", " << c.active << " active of " << c.heroLimit;
    }
}

} // namespace ptsearchherotest
