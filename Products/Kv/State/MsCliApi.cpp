// The map and mission client's context (slot 17), the map state's queries
// and setters, the language report and the language requests.
#include "Products/Kv/State/MsCliApi.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/CharSummary.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiPref.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies a text into a fixed buffer of n units, cut to n - 1 (null: empty).
void CopyText(char16_t* out, uint32_t n, const char16_t* text)
{
    // Copies at most n - 1 units. With n = 20, the index stops at 19 even when the text is longer,
    // which leaves room for the terminator.
    uint32_t i = 0;
    if (text != nullptr)
        for (; i + 1 < n && text[i] != 0; ++i)
            out[i] = text[i];
    // Zeroes the whole tail and not just one unit, so nothing of a longer earlier text stays in
    // the buffer. A null text clears the buffer completely.
    std::fill(out + i, out + n, u'\0');
}

// The travel-type table: {flag, kind, travel type}, searched in order.
struct TravelRow {
    // Compared for equality with the caller's flag, so a flag other than 0 or 1 matches no row.
    uint8_t flag;
    uint8_t kind;
    uint8_t type;
};
// The first matching row wins, so the order matters: flag 0 with kind 13 gives 0, from the row
// that stands before {0, 13, 3}. Moving rows can change the answer for a kind that is listed twice
// under one flag.
constexpr TravelRow kTravelRows[] = {
    {0, 1, 5},  {0, 0, 5},  {0, 6, 5},   {0, 7, 5},   {0, 15, 5}, {0, 19, 15}, {0, 13, 0}, {0, 5, 3},
    {0, 8, 3},  {0, 9, 3},  {0, 10, 3},  {0, 11, 3},  {0, 13, 3}, {0, 4, 2},   {0, 12, 7}, {1, 20, 16},
    {1, 16, 6}, {1, 1, 6},  {1, 0, 6},   {1, 6, 6},   {1, 7, 6},  {1, 5, 4},   {1, 8, 4},  {1, 9, 4},
    {1, 11, 4}, {1, 2, 1},  {1, 14, 1},  {1, 18, 10}, {1, 3, 8},  {1, 12, 1},
};
// Lies above the largest type in the table, 16. Zero could not mean "none", because it is a real
// travel type there.
constexpr uint32_t kNoTravelType = 17;

} // namespace

// Context ---------------------------------------------------------------------------

void* MsCliContextCreate()
{
    // The score and team stores must be initialised before MsCliResetMapState, which clears both
    // of them.
    auto* ctx = new MsCliContext();
    MsnScoreInit(&ctx->scores);
    MsnTeamInit(&ctx->teams);
    MsCliResetMapState(ctx);
    return ctx;
}

// Accepts null. The objectives, scores and teams are released through their own functions first,
// while the context that holds them still exists.
void MsCliContextDestroy(void* context)
{
    auto* ctx = static_cast<MsCliContext*>(context);
    if (ctx == nullptr)
        return;
    MsCliObjectivesClear(ctx);
    MsnScoreClear(&ctx->scores);
    MsnTeamDestroy(&ctx->teams);
    delete ctx;
}

// Null while the slot holds no context. The setters test for that, and the plain queries go
// through Ctx() instead.
MsCliContext* MsCliCtx() { return static_cast<MsCliContext*>(PropGetSlot(CLI_SLOT_MISSION)); }

// Puts the per-map state back to "no map". It does not itself assign prevMapId, ownPlayer,
// charKey, frontEndText, missionValue or conn, so a new field that must not outlive a map has to
// be added here.
void MsCliResetMapState(MsCliContext* ctx)
{
    ctx->clock.reset();
    ctx->mapId = MSCLI_NO_MAP;
    // Any value but 1 marks the team table as not usable: Team() and MsCliGetInstanceTable assert
    // on instance type 1.
    ctx->instanceType = 2;
    ctx->region = -1;
    ctx->language = 18;
    CopyText(ctx->charName, 20, nullptr);
    // Also drops the two bits that MsCliLanguageReport waits for, so no report goes out until both
    // are set again.
    ctx->gameFlags = 0;
    ctx->mapFlags = 0;
    ctx->lastMatchRequest = 0;
    ctx->mapValue = 0;
    // Clearing alone would keep the capacity; shrink_to_fit asks for the memory to be given back
    // as well.
    ctx->accumulator.clear();
    ctx->accumulator.shrink_to_fit();
    MsCliSubStoresReset(ctx);
    MsnTeamClear(&ctx->teams);
    // This is the same clear that the context's destruction uses, so the store is initialised
    // again before its next use.
    MsnScoreClear(&ctx->scores);
    MsnScoreInit(&ctx->scores);
    MsCliObjectivesClear(ctx);
}

// Reads one word of a map's mission record by number; only 0, 1, 3 and 4 are served, and another
// number is a caller error. An id out of range gives 0 before the word is looked at. Since 0 is
// also a real map kind, a caller that must tell the two apart has to check the id itself, as
// MsCliGetTravelType does.
uint32_t MsCliMissionWord(uint32_t mapId, uint32_t word)
{
    if (mapId >= CONST_MISSION_COUNT)
        return 0;
    const ConstMissionRecord* record = ConstGetMission(mapId);
    switch (word) {
    case 0: return record->value0;
    case 1: return record->value1;
    case 3: return record->mapType;
    case 4: return record->flags;
    default: ED_ASSERT(false); return 0;
    }
}

uint32_t MsCliMapKindFlag(uint32_t mapId)
{
    if (mapId >= CONST_MISSION_COUNT)
        return 0;
    const uint32_t kind = MsCliMissionWord(mapId, 3);
    return kind == 2 || kind == 14 || kind == 18 ? 1 : 0;
}

// Queries ---------------------------------------------------------------------------

namespace {

// Every query answers its default without a context.
const MsCliContext& Ctx()
{
    // A read-only stand-by context, built at the first call. The queries can therefore return
    // references and text pointers that are valid even before the real context exists.
    static const MsCliContext kEmpty;
    const MsCliContext* ctx = MsCliCtx();
    return ctx != nullptr ? *ctx : kEmpty;
}

} // namespace

uint32_t MsCliGetMapId() { return Ctx().mapId; }
uint32_t MsCliGetPrevMapId() { return Ctx().prevMapId; }
int32_t MsCliGetDistrictRegion() { return Ctx().region; }
uint32_t MsCliGetDistrictLanguage() { return Ctx().language; }
uint32_t MsCliGetOwnPlayerNumber() { return Ctx().ownPlayer; }
// Kind 0 is ambiguous here: it is a real kind and also the answer for an id outside the mission
// table.
uint32_t MsCliGetMapKind() { return MsCliMissionWord(Ctx().mapId, 3); }
uint32_t MsCliGetMapWord1() { return MsCliMissionWord(Ctx().mapId, 1); }
uint32_t MsCliGetMapFlags() { return MsCliMissionWord(Ctx().mapId, 4); }
bool MsCliIsMapClass5() { return Ctx().mapId < CONST_MISSION_COUNT && MsCliMissionWord(Ctx().mapId, 0) == 5; }
bool MsCliIsInGame() { return (Ctx().mapFlags & MSCLI_MF_IN_GAME) != 0; }
bool MsCliIsMapFlag2() { return (Ctx().mapFlags & MSCLI_MF_SERVER2) != 0; }
bool MsCliIsMapFlag3() { return (Ctx().mapFlags & MSCLI_MF_SERVER3) != 0; }
// This bit lives in gameFlags, unlike the neighbouring ones in mapFlags. MsCliLanguageReport
// chooses its message by the same bit.
bool MsCliIsFlag0() { return (Ctx().gameFlags & MSCLI_GF_SERVER) != 0; }
bool MsCliIsObserving() { return (Ctx().mapFlags & MSCLI_MF_OBSERVING) != 0; }

// Tests the account's territory, not the district region that MsCliGetDistrictRegion returns.
bool MsCliIsRegion5Or6()
{
    const int32_t territory = GcGetAccountTerritory();
    return territory == 5 || territory == 6;
}

// True for any one of three cases: a map of kind 4, territory -2 on whatever map, or a combat
// instance whose map has flag 0x40000 or kind 6. A kind 6 map with instance type 2 and another
// territory therefore gives false.
bool MsCliChatFilterFlag()
{
    const uint32_t kind = MsCliGetMapKind();
    if (Ctx().mapId < CONST_MISSION_COUNT && kind == 4)
        return true;
    if (GcGetTerritory() == -2)
        return true;
    return Ctx().instanceType == 1 && ((MsCliGetMapFlags() & 0x40000) != 0 || kind == 6);
}

uint32_t MsCliGetTravelType(uint32_t mapId, uint32_t flag)
{
    // Without this check an unknown map would read as kind 0 and match the row {0, 0, 5}, giving
    // type 5 instead of none.
    if (mapId >= CONST_MISSION_COUNT)
        return kNoTravelType;
    const uint32_t kind = MsCliMissionWord(mapId, 3);
    // For example, a kind 1 map gives 5 with flag 0 and 6 with flag 1.
    for (const TravelRow& row : kTravelRows)
        if (row.flag == flag && row.kind == kind)
            return row.type;
    return kNoTravelType;
}

const char16_t* MsCliGetCharName() { return Ctx().charName; }

// Keeps at most 19 units; null empties the name. Without a context the call has no effect.
void MsCliSetCharName(const char16_t* name)
{
    if (MsCliContext* ctx = MsCliCtx())
        CopyText(ctx->charName, 20, name);
}

const uint8_t* MsCliGetCharacterRecord() { return Ctx().charKey; }

// The key must point to 16 readable bytes. Null is a caller error even when there is no context to
// store it in.
void MsCliSetCharacterRecord(const uint8_t key[16])
{
    ED_ASSERT(key != nullptr);
    if (MsCliContext* ctx = MsCliCtx())
        std::memcpy(ctx->charKey, key, 16);
}

const char16_t* MsCliGetFrontEndText() { return Ctx().frontEndText; }

// Keeps at most 63 units, and null empties the text.
void MsCliSetFrontEndText(const char16_t* text)
{
    if (MsCliContext* ctx = MsCliCtx())
        CopyText(ctx->frontEndText, 64, text);
}

uint32_t MsCliGetMapValue() { return Ctx().mapValue; }
uint32_t MsCliGetMissionValue() { return Ctx().missionValue; }

// The caller provides room for 24 bytes. Without a context they come from the default one.
void MsCliGetGameServerAddress(uint8_t out[24])
{
    ED_ASSERT(out != nullptr);
    std::memcpy(out, Ctx().conn.address, 24);
}

void MsCliPackCharRecord(const CharSummaryFields* record, Array* out) { CharSummaryWrite(record, out); }

uint32_t MsCliUnpackCharRecord(uint32_t size, const void* bytes, CharSummaryFields* record, uint32_t* error)
{
    return CharSummaryRead(size, bytes, record, error);
}

// The pointer leads into the context itself, so it must not be kept beyond the context's life.
const MsnTeam* MsCliGetInstanceTable()
{
    MsCliContext* ctx = MsCliCtx();
    ED_ASSERT(ctx != nullptr && ctx->instanceType == 1);
    return &ctx->teams;
}

// Unlike MsCliGetInstanceTable, this may be asked in any instance type and answers false without a
// context.
bool MsCliHasTeamKey(uint32_t key)
{
    MsCliContext* ctx = MsCliCtx();
    return ctx != nullptr && MsnTeamFind(&ctx->teams, key, 0) != nullptr;
}

namespace {

// The mission team at index; the table is only used in a combat instance.
const MsnTeamEntry* Team(uint32_t index)
{
    // Looks up by index, not by the key that MsCliHasTeamKey takes. The result can be null, so
    // each caller checks it.
    MsCliContext* ctx = MsCliCtx();
    ED_ASSERT(ctx != nullptr && ctx->instanceType == 1);
    return MsnTeamGet(&ctx->teams, index);
}

// A value of the team's player record (its first extra record) or guild
// record (its second); 0 for a team with neither or an unknown team.
template <class T>
uint32_t ExtraValue(uint32_t index, T MsnTeamExtra1::*player, T MsnTeamExtra2::*guild)
{
    // The player record is tested first, so it wins if both flags are set. A flag whose record is
    // null gives 0 and does not fall through to the guild record.
    const MsnTeamEntry* team = Team(index);
    if (team != nullptr && (team->flags & MSN_TEAM_FLAG_EXTRA1))
        return team->extra1 != nullptr ? team->extra1->*player : 0;
    if (team != nullptr && (team->flags & MSN_TEAM_FLAG_EXTRA2))
        return team->extra2 != nullptr ? team->extra2->*guild : 0;
    return 0;
}

} // namespace

const uint16_t* MsCliGetInstanceEntryName(uint32_t index)
{
    const MsnTeamEntry* team = Team(index);
    if (team == nullptr)
        return TextEncodeId(3);
    // Same precedence as in ExtraValue. A flagged team without its record gets an empty name, not
    // the plain team name.
    if (team->flags & MSN_TEAM_FLAG_EXTRA1)
        return TextEncodeIdArgs(8, 7, team->extra1 != nullptr ? team->extra1->name : u"", 0);
    if (!(team->flags & MSN_TEAM_FLAG_EXTRA2))
        return TextEncodeIdArgs(2656, 7, team->name, 0);
    const MsnTeamExtra2* guild = team->extra2;
    // The arguments are pairs of parameter number and value, closed by 0: parameter 7 is the name
    // and 8 the tag.
    return TextEncodeIdArgs(2654, 7, guild != nullptr ? guild->name : u"", 8, guild != nullptr ? guild->text : u"", 0);
}

uint32_t MsCliGetInstanceEntryValue(uint32_t index)
{
    const MsnTeamEntry* team = Team(index);
    // The stored value, without the range check that ColourIndex makes before it looks up a
    // colour.
    return team != nullptr ? team->value : 0;
}

uint32_t MsCliGetInstanceEntryFlags(uint32_t index)
{
    return ExtraValue(index, &MsnTeamExtra1::value1, &MsnTeamExtra2::value1);
}

uint32_t MsCliGetInstanceEntryValue2(uint32_t index)
{
    return ExtraValue(index, &MsnTeamExtra1::value2, &MsnTeamExtra2::value2);
}

const uint32_t* MsCliGetInstanceEntryExtra(uint32_t index)
{
    const MsnTeamEntry* team = Team(index);
    return team != nullptr && (team->flags & 4) && team->extra2 != nullptr ? team->extra2->words : nullptr;
}

uint32_t MsCliGetInstanceEntryKind(uint32_t index)
{
    const MsnTeamEntry* team = Team(index);
    return team != nullptr ? team->kind : 7;
}

// Adds to what keys already holds, and does nothing without a context. Teams that share a key each
// add it, so the list can hold duplicates.
void MsCliListInstanceEntries(std::vector<uint32_t>* keys)
{
    ED_ASSERT(keys != nullptr);
    const MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    for (const MsnTeamEntry* e = MsnTeamNext(&ctx->teams, nullptr); e != nullptr; e = MsnTeamNext(&ctx->teams, e))
        keys->push_back(e->key);
}

uint32_t MsCliGetScoreRemaining(uint32_t slot)
{
    MsCliContext* ctx = MsCliCtx();
    return ctx != nullptr ? MsnScoreGetTime(&ctx->scores, slot) : 0;
}

// Language --------------------------------------------------------------------------

void MsCliLanguageReport(MsCliContext* ctx)
{
    // Both bits are required, so this can be called after either one is set, in whichever order
    // they come. Nothing records that a report was sent: each further call with both bits set
    // sends again.
    const uint32_t both = MSCLI_GF_CONN_ANSWERED | MSCLI_GF_MAP_INFO;
    if ((ctx->gameFlags & both) != both)
        return;
    if (ctx->gameFlags & MSCLI_GF_SERVER) {
        MsMsgSend130();
        return;
    }
    MsMsgSend138(MsCliReportTextLanguage(PrefGetValue(10)), MsCliReportVoiceLanguage(PrefGetValue(11)));
}

// Values above 10 and the value 7 are reported as 0; for example 10 stays 10, while 7 and 11
// become 0.
uint32_t MsCliReportTextLanguage(uint32_t value) { return value > 10 || value == 7 ? 0 : value; }

uint32_t MsCliReportVoiceLanguage(uint32_t value) { return value > 10 || !LangIsValid(value) ? 0 : value; }

namespace {

// The send function is the only difference between the text and voice setters. A value above 10
// returns before anything is sent or invalidated.
void SetLanguage(uint32_t value, void (*send)(uint32_t))
{
    if (value > 10)
        return;
    MsCliContext* ctx = MsCliCtx();
    if (ctx != nullptr && (ctx->mapFlags & MSCLI_MF_IN_GAME))
        send(value);
    // Runs out of game too, where only the sending is skipped.
    MsCliManInvalidateCache();
}

} // namespace

void MsCliSetLanguage(uint32_t value) { SetLanguage(value, MsMsgSend141); }
void MsCliSetVoiceLanguage(uint32_t value) { SetLanguage(value, MsMsgSend142); }

void MsCliSendCreateCharacter(const char16_t* name, const uint8_t value[8])
{
    ED_ASSERT(value != nullptr);
    MsMsgSend132(name, value);
}

// Mission status texts --------------------------------------------------------------

namespace {

constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Must be tested before kWithName: -1 has every bit set, so it would pass for a marked text id.
constexpr int32_t kSkip = -1;
// Text ids with the team's name as parameter 10 are marked by this bit.
constexpr int32_t kWithName = 0x40000000;

enum StatusColour : uint8_t {
    kColourDefault,
    kColourRed,
    kColourWhite,
    kColourDefaultRedWhenOurs,
    kColourRedWhiteGreen,   // red when ours; else white when observing; else green
};

// The row is found by status number and the column by the viewer's relation to the team. kSkip in
// the chosen column means that nothing is shown.
struct StatusRow {
    int32_t observing;
    int32_t ours;
    int32_t notOurs;
    StatusColour colour;
};

// Status 4 while observing uses the not-observing columns (ours decides).
constexpr StatusRow kStatusRows[18] = {
    {kSkip, 2628, kSkip, kColourRed},
    {kSkip, 2629, kSkip, kColourRed},
    {2632 | kWithName, 2630, 2631, kColourDefault},
    {54520 | kWithName, 37712, 54519, kColourDefault},
    {kSkip, 2636, 2638 | kWithName, kColourDefault},
    {2635 | kWithName, 2633, 2634, kColourDefault},
    {2640 | kWithName, 2639, kSkip, kColourDefaultRedWhenOurs},
    {2641, 2641, 2641, kColourWhite},
    {2642, 2642, 2642, kColourWhite},
    {2645 | kWithName, 2643, 2644, kColourDefault},
    {28139, 28139, 28139, kColourDefault},
    {54747 | kWithName, 54746, 54745, kColourRedWhiteGreen},
    {58608, 58608, 58608, kColourRedWhiteGreen},
    {kSkip, kSkip, kSkip, kColourDefault},
    {2646, 2646, 2646, kColourWhite},
    {2647, 2647, 2647, kColourWhite},
    {2649 | kWithName, 2648, kSkip, kColourDefault},
    {2651 | kWithName, 2650, kSkip, kColourDefault},
};

// A colour index from the server that names no colour counts as none.
uint32_t ColourIndex(const MsnTeamEntry* team)
{
    // Keeps an out-of-range value from reaching the colour tables; a missing team also gives 0.
    return team != nullptr && team->value < CONST_COLOR_COUNT ? team->value : 0;
}

} // namespace

// Shows the centre text for a status. The team found by key settles the viewer's relation and the
// base colour, then the status row picks the text and may replace that colour. Status 6 for the
// player's own team while not observing, for example, takes text 2639 and turns the base green to
// red.
void MsCliStatusText(MsCliContext* ctx, uint32_t status, uint32_t key)
{
    if (status >= 18)
        return;
    const MsnTeamEntry* team = nullptr;
    // Key 0 means a status without a team and goes on; a key that no team has shows nothing.
    if (key != 0) {
        team = MsnTeamFind(&ctx->teams, key, 0);
        if (team == nullptr)
            return;
    }
    const bool observing = (ctx->mapFlags & MSCLI_MF_OBSERVING) != 0;
    const MsnTeamEntry* own = MsnTeamGet(&ctx->teams, PyCliGetOwnPartyId());
    // Compares keys and not entries, since several teams can have the same key. Without a team
    // this is false, so a player who is not observing gets the notOurs column.
    const bool ours = team != nullptr && own != nullptr && team->key == own->key;
    const uint32_t index = ColourIndex(team);

    uint32_t colour;
    if (observing && team != nullptr) {
        // Green is the colour for a team whose index is 0; another index asks the colour table.
        colour = kGreen;
        if (index != 0)
            ConstGetColorB(index, &colour);
    } else {
        // An observer reaches this only when there is no team, and then gets green.
        colour = ours || observing ? kGreen : kRed;
    }

    const StatusRow& row = kStatusRows[status];
    int32_t id;
    if (observing && status != 4)
        id = row.observing;
    else
        id = ours ? row.ours : row.notOurs;
    if (id == kSkip)
        return;
    switch (row.colour) {
    case kColourDefault: break;
    case kColourRed: colour = kRed; break;
    case kColourWhite: colour = kWhite; break;
    case kColourDefaultRedWhenOurs:
        if (ours)
            colour = kRed;
        break;
    case kColourRedWhiteGreen: colour = ours ? kRed : observing ? kWhite : kGreen; break;
    }

    EncodedText text;
    if (id & kWithName) {
        // Despite the mark's name, the text inserted is that of the team's colour, or text 3 for
        // index 0; team->name is not used.
        const EncodedText name = TextEncodeId(index != 0 ? ConstGetColorText(index) : 3);
        text = TextEncodeIdArgs(uint32_t(id & ~kWithName), 10, name, 0);
    } else {
        text = TextEncodeId(uint32_t(id));
    }
    EncodedText second = nullptr;
    if (status == 14)
        second = TextEncodeId(2653);
    if ((status == 16 || status == 17) && ours && !observing) {
        const uint32_t kind = MsCliGetMapKind();
        // Kind 0 also covers a map id outside the table, so no second line appears there either.
        if (kind != 0 && kind != 3 && kind != 16)
            second = TextEncodeIdArgs(2652, 1, ctx->missionValue, 0);
    }
    const StateMsgCentreText arg {text, second, 0, -1.0f, colour};
    StateMsgSend<UI_MSG_CENTRE_TEXT>(arg);
}
