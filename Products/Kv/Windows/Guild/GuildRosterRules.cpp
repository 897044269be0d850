// GuildRosterRules: the roster's order, titles, status lines and menus.
#include <algorithm>

#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Windows/Guild/GuildRoster.h"

namespace {

// Pure decision code for the roster: each function works out an order, a text, a colour or a menu
// from a GuCliMember and the values passed in, and keeps no state between calls. Offline time
// feeds two paths, the sort in GuildMemberAfter and the status line in GuildMemberStatusText, so
// both take the same clock reading. The button test and the menu share one idea of the own row, a
// name match through Same.
constexpr uint32_t kStatusTexts[4] = {493, 494, 492, 491};
constexpr uint32_t kTextNotReported = 493;
constexpr uint32_t kOfficerRank = 4;

// Names are compared over the record's 20 characters.
constexpr uint32_t kNameChars = 20;

// A null on either side counts as no match, so without an own name every row is treated as
// somebody else's.
bool Same(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr) return false;
    return StrCmpNW(a, b, kNameChars) == 0;
}

} // namespace

uint32_t GuildMemberOfflineSeconds(const GuCliMember& member, uint32_t now)
{
    // Only valueA is tested here; both callers in this file check online first. The clock runs in
    // milliseconds and valueA in minutes: valueA 5 read 3000 ms after changeTime gives 3 + 300 =
    // 303 seconds.
    if (member.valueA == 0) return 0;
    // The unsigned difference stays right across the clock's wrap.
    return (now - member.changeTime) / 1000 + 60 * member.valueA;
}

bool GuildMemberAfter(const GuCliMember& a, const GuCliMember& b, uint32_t now)
{
    const bool onlineA = a.online != 0, onlineB = b.online != 0;
    // When the two differ, a goes after b exactly when b is the online one; the reported test
    // below has the same shape.
    if (onlineA != onlineB) return onlineB;
    if (!onlineA) {
        const bool reportedA = a.valueA != 0, reportedB = b.valueA != 0;
        if (reportedA != reportedB) return reportedB;
        if (reportedA) {
            uint32_t unitA = 0, countA = 0, unitB = 0, countB = 0;
            TimeSplitDuration(GuildMemberOfflineSeconds(a, now), &unitA, &countA);
            TimeSplitDuration(GuildMemberOfflineSeconds(b, now), &unitB, &countB);
            // Only unit and count are compared, so durations that split to the same pair fall
            // through to the name, like online members do.
            if (unitA != unitB) return unitA > unitB;
            if (countA != countB) return countA > countB;
        }
    }
    // Strictly greater, so equal names answer false in both directions and neither belongs after
    // the other.
    return StrCmpNW(a.characterName, b.characterName, kNameChars) > 0;
}

// The clamp keeps the index inside the four entries: 7 reads entry 3, text 491.
uint32_t GuildStatusTextId(uint32_t online) { return kStatusTexts[std::min<uint32_t>(online, 3)]; }

uint32_t GuildMemberIconCell(uint32_t enabled) { return enabled != 0 ? 0 : 2; }

uint32_t GuildCategoryKey(uint32_t kind)
{
    switch (kind) {
    case GUILD_KIND_LEADER: return 0;
    case GUILD_KIND_OFFICER: return 1;
    case GUILD_KIND_MEMBER: return 2;
    case GUILD_KIND_INVITED: return 3;
    case GUILD_KIND_GUEST: return 4;
    default: return 5;
    }
}

EncodedText GuildCategoryTitle(uint32_t kind, uint32_t members, uint32_t online)
{
    uint32_t title = 0;
    switch (kind) {
    case GUILD_KIND_INVITED: title = 35881; break;
    case GUILD_KIND_GUEST: title = 36692; break;
    case GUILD_KIND_MEMBER: title = 36696; break;
    case GUILD_KIND_OFFICER: title = 36699; break;
    default: title = 36697; break;
    }
    // The leader's category and an empty one get the bare title. Otherwise the arguments are
    // number and value pairs closed by 0: 3 online of 12 members passes 1 = 3 and 2 = 12.
    if (kind == GUILD_KIND_LEADER || members == 0) return TextEncodeId(title);
    if (kind == GUILD_KIND_INVITED) return TextEncodeIdArgs(33692, 10, TextEncodeId(title), 1, members, 0);
    return TextEncodeIdArgs(35880, 10, TextEncodeId(title), 1, online, 2, members, 0);
}

EncodedText GuildMemberStatusText(const GuCliMember& member, uint32_t now, uint32_t* colour)
{
    if (member.online != 0) {
        *colour = GUILD_COLOUR_ONLINE;
        return TextEncodeId(GuildStatusTextId(member.online));
    }
    *colour = GUILD_COLOUR_OFFLINE;
    if (member.valueA == 0) return TextEncodeId(kTextNotReported);
    // The count of the largest unit (string 1635), not the clock form.
    return ConstFormatTime(GuildMemberOfflineSeconds(member, now));
}

bool GuildMenuButtonEnabled(const GuCliMember& member, uint32_t ownRank, const char16_t* ownName)
{
    // An officer (4) gets the button for an offline member (3) but not for another offline
    // officer, as 4 < 4 fails.
    return member.online != 0 || (ownRank > 3 && member.rank < ownRank) || Same(member.characterName, ownName);
}

std::vector<GuildMenuItem> GuildMemberMenu(const GuCliMember& member, uint32_t ownRank, const char16_t* ownName,
                                           bool leadsWiderAlliance, uint32_t seniorMembers)
{
    std::vector<GuildMenuItem> items;
    const uint32_t kind = member.rank;
    // Action values are GuildRequest numbers, except for the whisper. A leader looking at an
    // online officer gets 19, 13, 2 and 1, in that order; an officer looking at another officer
    // gets the whisper at most.
    if (!Same(member.characterName, ownName)) {
        if (member.online != 0) items.push_back({0, GUILD_ACTION_WHISPER, 443, true, true, false});
        if (kind == GUILD_KIND_INVITED && ownRank > 3) items.push_back({1, 18, 548, true, true, false});
        if (kind != GUILD_KIND_INVITED && ownRank >= kOfficerRank) {
            if (kind == GUILD_KIND_MEMBER) items.push_back({2, 16, 568, true, true, false});
            if (kind == GUILD_KIND_GUEST && kind < ownRank) items.push_back({2, 11, 563, true, true, false});
            if ((kind == GUILD_KIND_MEMBER || kind == GUILD_KIND_OFFICER) && kind < ownRank)
                items.push_back({2, 13, 562, true, true, false});
            if (kind > GUILD_KIND_GUEST && ownRank == GUILD_KIND_LEADER) items.push_back({2, 2, 561, true, true, false});
            if (kind == GUILD_KIND_OFFICER && ownRank == GUILD_KIND_LEADER) items.push_back({2, 1, 560, true, true, false});
        }
        return items;
    }
    // Own ranks 1 and 2 match neither branch and leave the menu empty. A leader gets the enabled
    // entry only without a wider alliance and with at most one senior member; the alliance text
    // wins when both obstacles apply.
    if (ownRank == GUILD_KIND_MEMBER || ownRank == GUILD_KIND_OFFICER) items.push_back({3, 15, 564, true, false, false});
    else if (ownRank == GUILD_KIND_LEADER) {
        if (leadsWiderAlliance) items.push_back({3, 3, 1852, false, false, true});
        else if (seniorMembers > 1) items.push_back({3, 3, 641, false, false, true});
        else items.push_back({3, 3, 567, true, false, false});
    }
    return items;
}
