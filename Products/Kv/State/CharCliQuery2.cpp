// The character client's remaining queries: details and log entries, map
// mask and tag sets, own-character state, titles, single values, and the
// forwarders into the attribute, buff, skill, profession, morale, score and
// observer stores.
#include "Products/Kv/State/CharCliApi.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgTimer.h"
#include "Products/Kv/Text/CharData.h"

#include <algorithm>

namespace {

// Answers the client's questions about character state, mostly by reading the one shared context
// that Ctx() fetches anew on each call. Pointers and texts handed out from the context refer
// straight into its containers rather than to copies, so a caller should use them before the state
// changes again. Walks through lists keep their place in a cursor owned by the caller. Skill slot
// queries first pass the agent through BarAgent, which turns 0 into the own agent, and then go to
// the skill store; the other store queries hand their arguments on directly.
ChCliContext& Ctx()
{
    ChCliContext* const context = ChCliGetContext();
    ED_ASSERT(context != nullptr);
    return *context;
}

// Null while the context holds no own character, so callers test the result. The context itself
// has to exist, because Ctx() asserts it.
const CChCliChar* Own()
{
    return static_cast<const CChCliChar*>(Ctx().ownChar);
}

} // namespace

uint32_t CharCliGetQuestDetails(uint32_t quest, CharCliQuestDetails* out)
{
    // Callers must pass a quest that is in the quest list; an unknown id is an assertion, not a 0
    // result.
    const ChCliQuest* const entry = ChCliQuestFind(&Ctx(), quest);
    ED_ASSERT(entry != nullptr);
    // Bit 0 of the flags says whether the details can be read. While it is clear the function
    // returns 0 and leaves *out untouched, so the caller must not read it then.
    if ((entry->flags & 1) == 0)
        return 0;
    *out = CharCliQuestDetails{entry->detail1.c_str(), entry->detail2.c_str(), entry->third.c_str(), entry->value};
    return 1;
}

void CharCliGetQuestLogEntry(uint32_t id, const char16_t** text, uint32_t* flags)
{
    std::vector<ChCliQuestLogEntry>& log = Ctx().objectiveLog;
    // The binary search relies on the log being kept in ascending id order; an entry added out of
    // order could be missed.
    const auto it = std::lower_bound(log.begin(), log.end(), id,
                                     [](const ChCliQuestLogEntry& e, uint32_t key) { return e.id < key; });
    // lower_bound gives the first id that is not smaller, which need not be a match. With ids 3, 7
    // and 9, a search for 8 lands on 9, and only the id comparison tells the two apart.
    ED_ASSERT(it != log.end() && it->id == id);
    *text = it->text.c_str();
    *flags = it->flags;
}

void CharCliGetMapMaskInfo(uint32_t* words, uint32_t* width, uint32_t* height)
{
    // The word count is the length of the array that CharCliGetMapMask returns, so read both
    // without a state change in between.
    const ChCliContext& context = Ctx();
    *words = static_cast<uint32_t>(context.mapMask.size());
    *width = context.mapMaskWidth;
    *height = context.mapMaskHeight;
}

const uint32_t* CharCliGetMapMask() { return Ctx().mapMask.data(); }
const std::vector<uint32_t>* CharCliGetCompletedQuests() { return &Ctx().completedQuests; }
// The number in these names is not the index into locationTags: the plain name reads set 0, 4
// reads set 1, 2 and 3 read sets 2 and 3, and 5 and 6 read sets 4 and 5.
const std::vector<uint32_t>* CharCliGetMapTagBits() { return &Ctx().locationTags[0]; }
const std::vector<uint32_t>* CharCliGetMapTagBits4() { return &Ctx().locationTags[1]; }
const std::vector<uint32_t>* CharCliGetMapTagBits2() { return &Ctx().locationTags[2]; }
const std::vector<uint32_t>* CharCliGetMapTagBits3() { return &Ctx().locationTags[3]; }
const std::vector<uint32_t>* CharCliGetMapTagBits5() { return &Ctx().locationTags[4]; }
const std::vector<uint32_t>* CharCliGetMapTagBits6() { return &Ctx().locationTags[5]; }
const std::vector<uint32_t>* CharCliGetOpenMapBits() { return CharCliGetMapTagBits6(); }

void CharCliGetOwnDirection(float* out)
{
    const CChCliChar* const own = Own();
    // Without an own character the direction is the zero vector, so out is filled on both paths.
    out[0] = own != nullptr ? own->steer[0] : 0;
    out[1] = own != nullptr ? own->steer[1] : 0;
}

uint32_t CharCliOwnHasRecentFollow()
{
    const CChCliChar* const own = Own();
    return own != nullptr ? ChCliCharHasRecentFollow(own, AgGetServerTime()) : 0;
}

void CharCliSetPlayerHidden(uint32_t hidden)
{
    // Any nonzero argument is stored as 1.
    Ctx().playerHidden = hidden != 0 ? 1 : 0;
}

uint32_t CharCliIsPlayerHidden()
{
    return Ctx().playerHidden;
}

const ChCliNpcDef* CharCliGetMinionNpcDef(uint32_t agent)
{
    ChCliContext& context = Ctx();
    const ChCliMinion* const minion = ChCliAgentFind(context.minions, agent);
    // The name check has to come before the subtraction below: a value under CHCLI_NAME_NPC would
    // wrap around to a huge unsigned index.
    ED_ASSERT(minion != nullptr && ChCliIsNpcName(minion->value));
    const uint32_t n = minion->value - CHCLI_NAME_NPC;
    // A definition index past the table gives null instead of an assertion, so callers must handle
    // a minion whose definition is not there.
    return n < context.npcDefs.size() ? &context.npcDefs[n] : nullptr;
}

uint32_t CharCliNextDamageMonitorEntry(uint32_t* cursor, const char16_t** text, uint32_t* value)
{
    const ChCliContext& context = Ctx();
    // Start with a cursor of 0. With two entries the calls return 1, 1 and then 0, moving the
    // cursor to 1 and 2 and leaving it at 2; the final call also clears both outputs.
    if (*cursor >= context.damageMonitor.size()) {
        *text = nullptr;
        *value = 0;
        return 0;
    }
    // The cursor moves on as the entry is taken, so the next call continues behind it. Entries
    // removed between calls would shift the walk.
    const ChCliTextEntry& entry = context.damageMonitor[(*cursor)++];
    *text = entry.text.c_str();
    *value = entry.value;
    return 1;
}

const ChCliTitle* CharCliGetTitle(uint32_t n)
{
    ChCliContext& context = Ctx();
    // The index must be in range here, and the two text getters below inherit that rule.
    ED_ASSERT(n < context.titles.size());
    return &context.titles[n];
}

const char16_t* CharCliGetTitleText1(uint32_t n) { return CharCliGetTitle(n)->first.c_str(); }
const char16_t* CharCliGetTitleText2(uint32_t n) { return CharCliGetTitle(n)->second.c_str(); }

const ChCliTitleTrack* CharCliGetTitleTrack(uint32_t n)
{
    ChCliContext& context = Ctx();
    // Unlike CharCliGetTitleName, which tests the index first, direct callers have to stay below
    // CharCliGetTitleTrackCount themselves.
    ED_ASSERT(n < context.titleTracks.size());
    return &context.titleTracks[n];
}

uint32_t CharCliGetTitleTrackCount() { return uint32_t(Ctx().titleTracks.size()); }

namespace {

// Strings of the ranked title name: the style's head, the name with its rank,
// and the text that stands in for a damaged name.
constexpr uint32_t kTitleStyled = 10;
// Used when the style argument is 0; any other style picks the head above.
constexpr uint32_t kTitlePlain = 11;
constexpr uint32_t kTitleWithRank = 33146;
constexpr uint32_t kUnknownName = 3;

} // namespace

EncodedText CharCliGetTitleName(uint32_t n, uint32_t withRank, uint32_t style)
{
    // The track comes from the server (an agent's title): one past the
    // table names nothing.
    if (n >= CharCliGetTitleTrackCount()) {
        LogMsg(LOG_LEVEL_ERROR, "CharCliGetTitleName: track %u is beyond the %u tracks", n, CharCliGetTitleTrackCount());
        return TextEncodeId(kUnknownName);
    }
    const ChCliTitleTrack* const track = CharCliGetTitleTrack(n);
    EncodedText name = reinterpret_cast<EncodedText>(track->text.c_str());
    // An empty name without a rank is returned as it is, before the validity check, so it is not
    // replaced by the unknown-name text.
    if (withRank == 0 && track->text.empty())
        return name;
    // The name came from the server: check it before a text call reads it.
    if (!TextIsValidEncoded(name)) {
        // Only a nonempty name that fails the check is logged; an empty one that fails it is
        // replaced silently.
        if (!track->text.empty())
            LogMsg(LOG_LEVEL_ERROR, "CharCliGetTitleName (track %u): the name is not a valid text", n);
        name = TextEncodeId(kUnknownName);
    }
    // A valid name still points into the track's own text here, so it lasts only as long as that
    // text is unchanged.
    if (withRank == 0)
        return name;
    const EncodedText rank = CharCliFormatTitleRank(track->a, track->b);
    return TextAppendIdArgs(TextEncodeId(style != 0 ? kTitleStyled : kTitlePlain), kTitleWithRank, 10, name, 11,
                            rank, 0);
}

const ChCliCharInfo* CharCliGetCharInfo()
{
    const ChCliContext& context = Ctx();
    // The info record counts only once hasInfo is set; until then callers get null rather than
    // stale or default fields.
    return context.hasInfo ? &context.info : nullptr;
}

uint32_t CharCliGetFactionValue1() { return Ctx().faction[0]; }
uint32_t CharCliGetFactionValue2() { return Ctx().faction[1]; }
uint32_t CharCliGetFactionValue3() { return Ctx().faction[2]; }
uint32_t CharCliGetFactionValue4() { return Ctx().faction[3]; }
uint32_t CharCliGetGameValue() { return Ctx().gameValue; }
uint32_t CharCliGetFormationValue() { return Ctx().formation; }
// Returns the same field as CharCliGetFormationValue, not reduced to 0 or 1, so test it against
// zero.
uint32_t CharCliIsModeUnlocked() { return Ctx().formation; }
uint32_t CharCliGetEffectValue1() { return Ctx().effectValues[0]; }
uint32_t CharCliGetEffectValue2() { return Ctx().effectValues[1]; }

void CharCliGetLevelXpRange(uint32_t xp, uint32_t* start, uint32_t* next)
{
    CharDataGetLevelXpRange(xp, start, next);
}

// The argument order is swapped on the way: callers give the value or word first, while the
// CharData functions take the field first.
uint32_t CharCliPackCharField(uint32_t value, uint32_t field) { return CharDataPackField(field, value); }
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field) { return CharDataGetField(field, word); }

// Forwarders -------------------------------------------------------------------------------

const ChCliAttribRecord* CharCliGetAttribute(uint32_t agent, uint32_t attribute)
{
    // Valid attribute ids run from 0 to 45 inclusive.
    ED_ASSERT(attribute <= 45);
    return ChCliAttribGet(agent, attribute);
}
int32_t CharCliGetAttributePoints(uint32_t agent) { return ChCliAttribGetPoints(agent); }
uint32_t CharCliGetAttributeValue2(uint32_t agent) { return ChCliAttribGetValue2(agent); }
const ChCliAttribRecord* CharCliNextAttribute(uint32_t agent, uint32_t* cursor) { return ChCliAttribNext(agent, cursor); }
const ChCliBuffSource* CharCliNextBuffSource(uint32_t agent, uint32_t* cursor) { return ChCliBuffNextSource(agent, cursor); }
const ChCliBuffTarget* CharCliNextBuffTarget(uint32_t agent, uint32_t* cursor) { return ChCliBuffNextTarget(agent, cursor); }

namespace {

// The bar's agent: 0 stands for the own bar while effect flag bit 1 is set.
uint32_t BarAgent(uint32_t agent)
{
    if (agent != 0)
        return agent;
    ChCliContext& context = Ctx();
    // Agent 0 is a valid argument only while the flag is set, so callers must know that state
    // before they pass 0.
    ED_ASSERT((context.effectFlags & 2) != 0);
    return ChCliOwnAgent(&context);
}

} // namespace

void CharCliGetSkillBarSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy)
{
    ChCliSkillGetSlot(BarAgent(agent), slot, skill, copy);
}
uint32_t CharCliGetSkillShownCharge(uint32_t agent, uint32_t slot) { return ChCliSkillGetShownCharge(BarAgent(agent), slot); }
uint32_t CharCliIsSkillDisabled(uint32_t agent, uint32_t slot) { return ChCliSkillIsDisabled(BarAgent(agent), slot); }
uint32_t CharCliIsSkillWaiting(uint32_t agent, uint32_t slot) { return ChCliSkillIsWaiting(BarAgent(agent), slot); }
uint32_t CharCliIsSkillActive(uint32_t agent, uint32_t slot) { return ChCliSkillIsActive(BarAgent(agent), slot); }
uint32_t CharCliGetSkillRechargeLeft(uint32_t agent, uint32_t slot)
{
    return ChCliSkillGetRechargeLeft(BarAgent(agent), slot);
}
uint32_t CharCliHasSkillBar(uint32_t agent)
{
    // The agent is compared as given, without BarAgent, so 0 is not translated to the own agent
    // here or in CharCliGetSkillBarPlace.
    for (const ChCliSkillBar& bar : Ctx().skillBars)
        if (bar.agent == agent)
            return 1;
    return 0;
}
uint32_t CharCliGetSkillBarPlace(uint32_t agent)
{
    uint32_t place = 0;
    for (const ChCliSkillBar& bar : Ctx().skillBars) {
        // Places count from 1, which leaves 0 free to mean that the agent has no bar. An agent
        // whose bar is third in the list gets 3.
        ++place;
        if (bar.agent == agent)
            return place;
    }
    return 0;
}
// Passes on the store's count instead of a plain 0 or 1, so compare it with zero.
uint32_t CharCliIsSkillKnown(uint32_t skill) { return ChCliKnownSkillsCount(skill); }
uint32_t CharCliNextKnownSkill(uint32_t* cursor, uint32_t* skill, uint32_t* count)
{
    return ChCliKnownSkillsNext(cursor, skill, count);
}
uint32_t CharCliGetPrimaryProfession(uint32_t agent) { return ChCliProfessionGetPrimary(agent); }
uint32_t CharCliGetSecondaryProfession(uint32_t agent) { return ChCliProfessionGetSecondary(agent); }
uint32_t CharCliGetProfessionBits(uint32_t agent) { return ChCliProfessionGetBits(agent); }
uint32_t CharCliGetMorale(uint32_t agent) { return ChCliMoraleGet(agent); }
uint32_t CharCliGetScore(uint32_t* cursor) { return ChCliScoreNextSeries(cursor); }
void CharCliGetScoreColumn(uint32_t series, uint32_t column, std::vector<uint32_t>* out)
{
    ChCliScoreGetColumn(series, column, out);
}
void CharCliRecomputeObserver() { ChCliObserverRecompute(); }

const ChCliLinkRecord* CharCliGetPlayerLinkData(uint32_t n)
{
    const ChCliContext& context = Ctx();
    ED_ASSERT(n < context.players.size());
    const uint32_t link = context.players[n].link;
    // The link is itself an index into the players table. With 8 players, a link of 3 gives the
    // linked record of player 3, while 8 or more gives null; n, in contrast, must be valid.
    return link < context.players.size() ? &context.players[link].linked : nullptr;
}
