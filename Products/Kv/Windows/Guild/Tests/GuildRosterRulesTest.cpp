// The roster's rules: the member order checked against an independent
// python model of the duration split (years, months, weeks, days, hours,
// minutes, seconds) over one table of members, the clock's wrap included;
// the category order and titles; the status line; the menu button's rule
// and the member menu by rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/Windows/Guild/GuildRoster.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Fills both name fields alike, with at most 19 characters, and stores the id as the slot, which
// is how the tests recognise members after sorting. The minutes are those already offline at the
// time of the report.
GuCliMember Member(uint32_t id, const char16_t* name, uint32_t online, uint32_t minutes, uint32_t reportedAt,
                   uint32_t kind = GUILD_KIND_MEMBER)
{
    GuCliMember m;
    for (uint32_t i = 0; name[i] != 0 && i < 19; ++i) m.characterName[i] = m.name[i] = name[i];
    m.online = online;
    m.valueA = minutes;
    m.changeTime = reportedAt;
    m.rank = kind;
    m.slot = id;
    return m;
}

// Sorts by plain tuples: online members first, then offline ones by their largest whole unit and
// its count, then those with nothing reported; names break ties. The unit runs from 6 for years
// down to 1 for minutes and 0 for seconds. What is left below the largest unit is dropped, so 25
// and 47 hours are both one day and go by name, Abe before Dan.
const char* kOrderModel = R"(
import sys
UNITS = [31556926, 2629744, 604800, 86400, 3600, 60]
def split(s):
    for i, size in enumerate(UNITS):
        if s >= size:
            return 6 - i, s // size
    return 0, s
now = None
rows = []
for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == 'now':
        now = int(f[1]); continue
    ident, online, minutes, at, name = int(f[0]), int(f[1]), int(f[2]), int(f[3]), f[4]
    if online:
        key = (0, 0, 0, 0, name)
    elif minutes == 0:
        key = (1, 1, 0, 0, name)
    else:
        secs = ((now - at) % (1 << 32)) // 1000 + 60 * minutes
        unit, count = split(secs)
        key = (1, 0, unit, count, name)
    rows.append((key, ident))
print(' '.join(str(i) for _, i in sorted(rows)))
)";

TEST(GuildRosterRulesTest, MemberOrderFollowsThePythonModel)
{
    // now sits just past the clock's wrap for the members reported before it.
    const uint32_t now = 5000;
    // 4096 ms before the wrap, so 9096 ms before now. Hal comes to 60 + 9 seconds, one minute. Ivy
    // was reported 61000 ms earlier still, which makes 70 whole seconds on top of 59 minutes: 3610
    // seconds, one hour.
    const uint32_t beforeWrap = 0xFFFFF000u;
    const std::vector<GuCliMember> members = {
        Member(1, u"Zed", 1, 0, 0),
        Member(2, u"Amy", 2, 0, 0),
        Member(3, u"Cat", 0, 0, 0),                     // offline, nothing reported
        Member(4, u"Bob", 0, 0, 0),
        Member(5, u"Dan", 0, 25 * 60, now),             // 25 h: 1 day
        Member(6, u"Abe", 0, 47 * 60, now),             // 47 h: 1 day as well
        Member(7, u"Eve", 0, 3 * 1440, now),            // 3 days
        Member(8, u"Fay", 0, 5 * 1440, now),            // 5 days
        Member(9, u"Gus", 0, 14 * 1440, now),           // 2 weeks
        Member(10, u"Hal", 0, 1, beforeWrap),           // 1 min, plus the time across the wrap
        Member(11, u"Ivy", 0, 59, beforeWrap - 61000),  // 59 min + 65 s: 1 hour
        Member(12, u"Jon", 0, 400 * 1440, now),         // a year
        Member(13, u"Kim", 0, 40 * 1440, now),          // a month
        Member(14, u"Lee", 3, 0, 0),
    };
    std::ostringstream input;
    input << "now " << now << "\n";
    for (const GuCliMember& m : members) {
        std::string name;
        for (const char16_t* c = m.characterName; *c != 0; ++c) name += char(*c);
        input << m.slot << " " << m.online << " " << m.valueA << " " << m.changeTime << " " << name << "\n";
    }
    const std::string expected = KvRunPython(kOrderModel, input.str());
    ASSERT_FALSE(expected.empty());

    std::vector<GuCliMember> sorted = members;
    // The arguments are swapped on purpose: the sort asks whether a comes before b, and the rule
    // answers whether its first member comes after its second. The lambda can name now without
    // capturing it only because it is a constant with a constant initialiser.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GuCliMember& a, const GuCliMember& b) { return GuildMemberAfter(b, a, now); });
    std::string got;
    for (const GuCliMember& m : sorted) got += (got.empty() ? "" : " ") + std::to_string(m.slot);
    // The model ends its line with a newline, which the joined ids lack.
    EXPECT_EQ(got + "\n", expected);
    // Strictly ordered: no member is after itself.
    for (const GuCliMember& m : members) EXPECT_FALSE(GuildMemberAfter(m, m, now));
}

TEST(GuildRosterRulesTest, OfflineSecondsAcrossTheWrap)
{
    // The report is 5000 ms old at clock 4000, as 1000 ms lie before the wrap. That gives 5
    // seconds plus the 2 reported minutes, 125 in all. An online member has 0 whatever the clock
    // says.
    const GuCliMember m = Member(1, u"Hal", 0, 2, 0xFFFFFC18u);   // 1000 ms before the wrap
    EXPECT_EQ(GuildMemberOfflineSeconds(m, 4000), 5u + 120u);
    EXPECT_EQ(GuildMemberOfflineSeconds(Member(2, u"On", 1, 0, 0), 4000), 0u);
}

TEST(GuildRosterRulesTest, CategoryKeysAndTitles)
{
    // Kinds do not sort by number: 1 comes before 2, while 5, 4 and 3 go downwards. The unknown
    // kind 9 must end up last.
    std::vector<uint32_t> kinds = {1, 2, 3, 4, 5, 9};
    std::stable_sort(kinds.begin(), kinds.end(), [](uint32_t a, uint32_t b) { return GuildCategoryKey(a) < GuildCategoryKey(b); });
    EXPECT_EQ(kinds, (std::vector<uint32_t>{5, 4, 3, 1, 2, 9}));

    struct Case {
        uint32_t kind, members, online;
        uint32_t id;
    };
    const Case cases[] = {{5, 1, 1, 36697}, {4, 0, 0, 36699}, {4, 3, 2, 35880}, {1, 2, 0, 33692}, {2, 0, 0, 36692},
                          {3, 5, 0, 35880}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Only the outer text id is compared. Kinds 3 and 4 share 35880 when they have members,
        // while an empty kind 4 has a text of its own.
        EXPECT_EQ(GuKitDescribe("", GuildCategoryTitle(c.kind, c.members, c.online)).id, c.id);
    }
}

TEST(GuildRosterRulesTest, StatusLineAndColour)
{
    uint32_t colour = 0;
    EXPECT_EQ(GuKitDescribe("", GuildMemberStatusText(Member(1, u"A", 2, 0, 0), 0, &colour)).id, 492u);
    EXPECT_EQ(colour, GUILD_COLOUR_ONLINE);
    EXPECT_EQ(GuKitDescribe("", GuildMemberStatusText(Member(1, u"A", 0, 0, 0), 0, &colour)).id, 493u);
    EXPECT_EQ(colour, GUILD_COLOUR_OFFLINE);
    // 1440 minutes with report and clock both at 0 make exactly one day, so the line switches from
    // the plain offline text 493 to the one with a duration.
    EXPECT_EQ(GuKitDescribe("", GuildMemberStatusText(Member(1, u"A", 0, 1440, 0), 0, &colour)).id, 1635u);
    EXPECT_EQ(colour, GUILD_COLOUR_OFFLINE);
}

TEST(GuildRosterRulesTest, MenuButtonAndMenuByRank)
{
    struct Case {
        uint32_t kind, online, ownRank;
        bool self, wider;
        uint32_t seniors;
        bool button;
        std::vector<uint32_t> actions;   // in menu order
    };
    // An offline member of equal rank leaves nothing to do, so the button is off, while the same
    // member online offers action 19. Offline members still get a menu when the viewer's rank
    // allows managing them. The last row shows that the button and the menu are separate rules:
    // one's own entry has the button on even though the menu is empty.
    const Case cases[] = {
        {3, 1, 3, false, false, 1, true, {19}},
        {3, 0, 3, false, false, 1, false, {}},
        {3, 0, 4, false, false, 1, true, {16, 13}},
        {4, 0, 4, false, false, 1, false, {}},
        {4, 1, 5, false, false, 1, true, {19, 13, 2, 1}},
        {2, 0, 4, false, false, 1, true, {11}},
        {1, 0, 4, false, false, 1, true, {18}},
        {1, 0, 3, false, false, 1, false, {}},
        {3, 0, 3, true, false, 1, true, {15}},
        {5, 1, 5, true, true, 3, true, {3}},
        {5, 1, 5, true, false, 3, true, {3}},
        {5, 1, 5, true, false, 1, true, {3}},
        {2, 1, 2, true, false, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.ownRank) + (c.self ? " self" : ""));
        // One's own entry is recognised by name, so the member is called Ada, like the viewer,
        // exactly when the case says self.
        const GuCliMember m = Member(1, c.self ? u"Ada" : u"Bea", c.online, 0, 0, c.kind);
        EXPECT_EQ(GuildMenuButtonEnabled(m, c.ownRank, u"Ada"), c.button);
        const std::vector<GuildMenuItem> menu = GuildMemberMenu(m, c.ownRank, u"Ada", c.wider, c.seniors);
        std::vector<uint32_t> actions;
        for (const GuildMenuItem& item : menu) actions.push_back(item.action);
        EXPECT_EQ(actions, c.actions);
    }
    // The leader's own leave: disabled with 1852 or 641, else 567.
    const GuCliMember self = Member(1, u"Ada", 1, 0, 0, 5);
    // With both conditions met, the wider flag decides the text: 1852 and not 641. Without it, a
    // count of 3 gives 641, and a count of 1 leaves the entry enabled with 567.
    EXPECT_EQ(GuildMemberMenu(self, 5, u"Ada", true, 3)[0].text, 1852u);
    EXPECT_FALSE(GuildMemberMenu(self, 5, u"Ada", true, 3)[0].enabled);
    EXPECT_EQ(GuildMemberMenu(self, 5, u"Ada", false, 3)[0].text, 641u);
    EXPECT_EQ(GuildMemberMenu(self, 5, u"Ada", false, 1)[0].text, 567u);
    EXPECT_TRUE(GuildMemberMenu(self, 5, u"Ada", false, 1)[0].enabled);
}

} // namespace
