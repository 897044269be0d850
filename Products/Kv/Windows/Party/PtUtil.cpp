// PtUtil: the party controls' shared functions (see the header).
#include "Products/Kv/Windows/Party/PtUtil.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstMission.h"

namespace {

// The party UI messages every party window follows.
constexpr uint32_t kPartyMessages[] = {
    UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMEN_CLEARED,
    UI_MSG_PARTY_HERO_ADDED,     UI_MSG_PARTY_HERO_REMOVED,     UI_MSG_PARTY_PLAYER_ADDED,
    UI_MSG_PARTY_PLAYER_REMOVED, UI_MSG_PARTY_EXTRA_COUNT,
};

// Indexed by n, the lower rank coming first: n 2 gets 0, then 0, 1, 4 and 3 follow. An n of 5 or
// more gets kLastSortRank, which is above the ranks in the table.
constexpr uint32_t kSortRanks[] = {1, 2, 0, 4, 3};
constexpr uint32_t kLastSortRank = 5;
constexpr uint32_t kCategoryTexts[] = {57782, 57784, 57785, 57786, 57833};

// Map kinds of a battle outpost, and the territory of the second kind.
constexpr uint32_t kBattleMapKinds[] = {4, 15};
constexpr int32_t kSecondTerritory = 2;

// Agent-row style bits taken from the parent and given to the row.
enum : uint32_t {
    // The parent's bits don't keep their places in the row's style: 0x800 becomes 0x40000 and
    // 0x1000 becomes 0x80000, while 0x400 stays as it is.
    kParentOnlyFlagged = 0x400,
    kParentBit800 = 0x800,
    kParentBit1000 = 0x1000,
    kRowBase = 0x11A000,
    kRowOnlyFlagged = 0x400,
    kRowBit800 = 0x40000,
    kRowBit1000 = 0x80000,
};

// The party client's id of a party index (0: the own party).
uint32_t PartyId(uint32_t party) { return party == 0 ? PyCliGetOwnPartyId() : party; }

bool InPartyWithPlayer(uint32_t party, uint32_t player) { return PyCliFindPartyPlayer(party, player, nullptr); }

} // namespace

uint32_t PtPartySizeNoHenchmen(uint32_t party)
{
    return PyCliGetPartyPlayerCount(party) + PyCliGetPartyHeroCount(party) + PyCliGetPartyExtraCount(party);
}

uint32_t PtPartySize(uint32_t party) { return PtPartySizeNoHenchmen(party) + PyCliGetPartyMemberCount(party); }

// k counts entries of the own party's player list and is not a player number; the entry supplies
// the number for the name lookup.
EncodedText PtPartyPlayerName(uint32_t k)
{
    const PyCliPlayer* const entry = PyCliGetPartyPlayer(0, k);
    ED_ASSERT_MSG(entry != nullptr, "PtPartyPlayerName: no such player entry");
    return entry != nullptr ? CharCliGetPlayerName(entry->player) : TextEncodeId(PT_NO_TEXT);
}

uint32_t PtMissionPartyLimit()
{
    // The id is compared with the table size before the lookup, so an id past the table yields 0.
    // Callers must read 0 as no known limit.
    const uint32_t map = MsCliGetMapId();
    if (map >= CONST_MISSION_COUNT)
        return 0;
    // Word 6: the size the entry check compares the party with.
    return ConstGetMission(map)->party[0];
}

bool PtIsOutpostMode() { return (MsCliGetMapFlags() & PT_MAP_FLAG_NO_FORMATION) == 0; }

bool PtIsSecondTerritory() { return GcGetTerritory() == kSecondTerritory; }

// A player's character is judged by its owner's party membership, another character by its own
// agent id. *player is written before the party tests, so it can be set although the result is
// false; for an NPC it is left untouched.
bool PtIsInvitable(uint32_t agent, uint32_t* player)
{
    if (AvIsCharacter(agent) == 0)
        return false;
    const uint32_t owner = AvGetPlayerOwner(agent);
    if (owner != 0) {
        if (player != nullptr)
            *player = owner;
        if (InPartyWithPlayer(0, owner))
            return false;
        // An invited party holds the player as much as the own one does, so a player in a party
        // that already has an invitation is turned down too.
        std::vector<uint32_t> invited;
        PyCliGetInvitationsSent(&invited);
        for (const uint32_t party : invited)
            if (InPartyWithPlayer(party, owner))
                return false;
        return true;
    }
    // A named NPC (name record flag bit 4) may join.
    if (AvIsCharPartyNpc(agent) == 0)
        return false;
    return !PyCliFindPartyMember(0, agent, nullptr);
}

bool PtIsPartyMapKind()
{
    const uint32_t kind = MsCliGetMapKind();
    // The bound on kind comes first because shifting a 32-bit value by 32 or more is undefined.
    // Kind 9 finds its bit set in 0x9BF3, kind 10 finds it clear.
    return kind < 32 && (PT_PARTY_MAP_KINDS >> kind & 1) != 0 && (MsCliGetMapFlags() & PT_MAP_FLAG_NO_PARTY) == 0;
}

bool PtIsBattleMapKind()
{
    const uint32_t kind = MsCliGetMapKind();
    return (kind == kBattleMapKinds[0] || kind == kBattleMapKinds[1]) && MsCliGetInstanceType() == 0;
}

EncodedText PtInstanceEntryTitle(uint32_t party)
{
    // The instance table is read by real party id, so index 0 has to be turned into the own
    // party's id first.
    const uint32_t index = PartyId(party);
    const EncodedText name = MsCliGetInstanceEntryName(index);
    const uint32_t flags = MsCliGetInstanceEntryFlags(index);
    if (flags == 0)
        return name;
    return TextEncodeIdArgs(PT_ENTRY_TITLE_FLAGGED, 1, flags, 10, name, 0);
}

uint32_t PtSortRank(uint32_t n) { return n < std::size(kSortRanks) ? kSortRanks[n] : kLastSortRank; }

uint32_t PtCategoryTextId(uint32_t n) { return n < std::size(kCategoryTexts) ? kCategoryTexts[n] : PT_NO_TEXT; }

bool PtIsPartyMessage(uint32_t message)
{
    // PtRegisterPartyMessages walks the same table, so a message added there is both registered
    // and recognised.
    for (const uint32_t id : kPartyMessages)
        if (id == message)
            return true;
    return false;
}

void PtRegisterPartyMessages(HFrame frame)
{
    for (const uint32_t id : kPartyMessages)
        FrRegisterMsg(frame, id);
}

// The cast has to come before the shift, which would otherwise push all 32 bits out. The pair 3
// and 0x12345678 gives 0x312345678.
uint64_t PtPackPair(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

void PtUnpackPair(uint64_t value, uint32_t* high, uint32_t* low)
{
    if (high != nullptr)
        *high = uint32_t(value >> 32);
    if (low != nullptr)
        *low = uint32_t(value);
}

uint32_t PtAgentRowStyle(HFrame frame)
{
    // With all three parent bits set the result is 0x1DA400; bits 0x300 stay clear for the callers
    // to add.
    uint32_t style = kRowBase;
    if (FrTestStyle(frame, kParentOnlyFlagged) != 0)
        style |= kRowOnlyFlagged;
    if (FrTestStyle(frame, kParentBit800) != 0)
        style |= kRowBit800;
    if (FrTestStyle(frame, kParentBit1000) != 0)
        style |= kRowBit1000;
    return style;
}

bool PtCentreOnLeft(HFrame frame)
{
    float size[2] = {}, root[2] = {};
    FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
    FrGetGeometry(0, nullptr, root, nullptr, nullptr);
    const float centre[2] = {size[0] / 2, size[1] / 2};
    float mapped[2] = {};
    // The centre is computed in the frame's own coordinates and mapped to the root (frame 0), so a
    // nested frame is judged by its place on the screen. With a root 800 wide, a centre at 400
    // still counts as left.
    FrMapPoint(frame, centre, 0, mapped);
    return mapped[0] <= root[0] / 2;
}

