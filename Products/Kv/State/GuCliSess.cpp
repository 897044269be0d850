// The guild client's context (slot 15), its queries, its requests and its
// messages (the guild group, server codes 268-298, requests 180-192): the
// guild table, the own guild, members, the event log, the map guild list,
// the alliance and the invitations.
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/GuCli.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateRec.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Products/Kv/Game/GuMsg.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>
#include <cstring>

namespace {

// The announcement's chat line: string 532 (7 = author, 8 = text) on channel 10.
constexpr uint32_t kAnnouncementString = 532;
constexpr uint32_t kAnnouncementChannel = 10;
constexpr uint32_t kLeaderRank = 5;
// Valid member ranks are 0 to 5, one counter each in rankCounts. Messages 285 and 291 refuse
// higher ranks, because a stored rank is used as an index into that array.
constexpr uint32_t kRanks = 6;
// The kind of a leading alliance record. Message 268 puts such a record at the front of the list,
// and message 270 gives this kind to the standalone record.
constexpr uint32_t kAllianceLeading = 3;
// The faction queries answer this for an unknown guild. It differs from 0, which is the faction a
// new guild record starts with.
constexpr uint32_t kUnknownFaction = 4;

// A message refused: reported, and nothing changes.
void Refuse(uint32_t code, const char* reason)
{
    StateProtocolError("GuCli", code, reason);
}

// Runs a handler's body on the current context and the message's fields;
// without a context the message is dropped. The message is always taken,
// refused or not.
template <class Body>
uint32_t WithContext(const void* record, Body body)
{
    return StateRecWith(GuCliCtx(), record, body);
}

// A slot of a table for a new record: the last freed one, else a new slot
// while the table is below its cap; false (the message refused with the
// reason) when it is full.
template <typename T>
bool TakeSlot(std::vector<std::unique_ptr<T>>& table, std::vector<uint32_t>& free, uint32_t code, const char* full,
              uint32_t* slot)
{
    // Freed slots are reused newest first: after slots 3 and then 7 are freed, the next record
    // gets 7. A table at its cap can therefore still take records as long as it has freed slots.
    if (!free.empty()) {
        *slot = free.back();
        free.pop_back();
        return true;
    }
    if (table.size() >= GUILD_CAP_LIST) {
        Refuse(code, full);
        return false;
    }
    *slot = static_cast<uint32_t>(table.size());
    // The new slot holds null until the caller moves its record in.
    table.emplace_back();
    return true;
}

// A text of a slot of srcMax units into dst of dstMax (cut, terminated).
template <size_t N>
void CopyText(char16_t (&dst)[N], const char16_t* src, size_t srcMax = N)
{
    size_t n = 0;
    // One unit of dst stays free for the terminator. With N = 20 and srcMax = 20 at most 19 units
    // are copied; with N = 32 and srcMax = 20, as for an invitation's sender, all 20 fit.
    const size_t limit = std::min(N - 1, srcMax);
    if (src != nullptr)
        for (; n < limit && src[n] != 0; ++n)
            dst[n] = src[n];
    // The whole rest of the array is zeroed, so a shorter text leaves nothing of a longer one
    // behind. A null src gives an empty text.
    std::fill(dst + n, dst + N, u'\0');
}

// The record reader hands out fields one after another, so this must be called exactly where the
// layout has its Blob(16). A skipped or swapped read shifts every field after it.
GuCliKey ReadKey(CStateRec& r)
{
    GuCliKey key;
    std::memcpy(key.data(), r.B(16), 16);
    return key;
}

void ReadCape(CStateRec& r, uint32_t cape[7])
{
    for (int i = 0; i < 7; ++i)
        cape[i] = r.U();
}

// Id 0 stands for the own guild. Without an own guild ownId is 0 too, and the lookup ends at table
// slot 0, which stays empty because GuildSlotOf refuses id 0; the answer is then null.
GuCliGuild* Guild(GuCliContext* ctx, uint32_t id)
{
    if (ctx == nullptr)
        return nullptr;
    if (id == 0)
        id = ctx->ownId;
    return id < ctx->guilds.size() ? ctx->guilds[id].get() : nullptr;
}

const GuCliGuild* Guild(uint32_t id) { return Guild(GuCliCtx(), id); }

// The guild of a message's id (0 names none), or null with the message
// refused.
GuCliGuild* KnownGuild(GuCliContext* ctx, uint32_t id, uint32_t code)
{
    // Id 0 is caught here because Guild would turn it into the own guild, and a message without a
    // guild would then change the own one.
    GuCliGuild* guild = id != 0 ? Guild(ctx, id) : nullptr;
    if (guild == nullptr)
        Refuse(code, "unknown guild");
    return guild;
}

// The next record of slots at or after *cursor; *cursor moves past it.
template <typename T>
const T* NextInSlots(const std::vector<std::unique_ptr<T>>& slots, uint32_t* cursor)
{
    // Freed slots are skipped. With slots {null, A, null, B} and a cursor of 0, the calls give A
    // (cursor 2), B (cursor 4) and then null (cursor 4).
    for (uint32_t slot = *cursor; slot < slots.size(); ++slot) {
        if (slots[slot] != nullptr) {
            *cursor = slot + 1;
            return slots[slot].get();
        }
    }
    *cursor = static_cast<uint32_t>(slots.size());
    return nullptr;
}

// A value of the guild of id, or otherwise when it is unknown.
uint32_t GuildValueOr(uint32_t id, uint32_t GuCliGuild::*field, uint32_t otherwise)
{
    const GuCliGuild* g = Guild(id);
    return g != nullptr ? g->*field : otherwise;
}

// What get(context) gives on the current context, or otherwise without one.
template <class T, class Get>
T ContextValueOr(Get get, T otherwise)
{
    // The getter runs only when there is a context, so the lambdas passed by the queries can use
    // their reference without a check.
    const GuCliContext* ctx = GuCliCtx();
    return ctx != nullptr ? T(get(*ctx)) : otherwise;
}

// A field of the current context, or otherwise without one.
template <class T>
T ContextValueOr(T GuCliContext::*field, T otherwise)
{
    return ContextValueOr<T>([field](const GuCliContext& ctx) { return ctx.*field; }, otherwise);
}

// Members ------------------------------------------------------------------------------------

void RemoveMember(GuCliContext* ctx, GuCliMember* member)
{
    // Copied first, because the member is destroyed before the slot is announced. The name and the
    // rank are likewise used before the reset below.
    const uint32_t slot = member->slot;
    ctx->memberFree.push_back(slot);
    ctx->membersByName.erase(member->name);
    --ctx->memberCount;
    --ctx->rankCounts[member->rank];
    ctx->members[slot].reset();
    // Sent last, so a receiver that queries the members finds the slot empty and the counts
    // already lowered.
    StateMsgSend<UI_MSG_GUILD_MEMBER_REMOVED>({slot});
}

// Empties the table without announcing single members. The free list must go with it, or TakeSlot
// would hand out slots beyond the shortened table; the resize brings back the empty slot 0.
void ClearMembers(GuCliContext* ctx)
{
    ctx->members.clear();
    ctx->members.resize(1);
    ctx->memberFree.clear();
    ctx->membersByName.clear();
    ctx->memberCount = 0;
    std::fill(std::begin(ctx->rankCounts), std::end(ctx->rankCounts), 0u);
}

// Invitations ----------------------------------------------------------------------------------

void DropInvitation(GuCliContext* ctx, uint32_t slot)
{
    // The counter is picked by the record's kind, so this has to come before the reset.
    --ctx->invitationCounts[ctx->invitations[slot]->kind];
    ctx->invitations[slot].reset();
    ctx->invitationFree.push_back(slot);
}

// Dropping an invitation only empties its slot and never shortens the table, so the loop can go on
// by index and the other invitations keep their slot numbers.
void RemoveInvitationsOfKind(GuCliContext* ctx, uint32_t kind, bool announce)
{
    for (uint32_t slot = 1; slot < ctx->invitations.size(); ++slot) {
        if (ctx->invitations[slot] != nullptr && ctx->invitations[slot]->kind == kind) {
            DropInvitation(ctx, slot);
            if (announce)
                StateMsgSend<UI_MSG_GUILD_INVITATION_REMOVED>({slot});
        }
    }
}

// Like ClearMembers: the records, the free list and the counts are emptied together, slot 0 comes
// back empty, and no invitation is announced as removed.
void ClearInvitations(GuCliContext* ctx)
{
    ctx->invitations.clear();
    ctx->invitations.resize(1);
    ctx->invitationFree.clear();
    std::fill(std::begin(ctx->invitationCounts), std::end(ctx->invitationCounts), 0u);
}

// Alliance -------------------------------------------------------------------------------------

void BroadcastAllianceRecord(const GuCliAllianceGuild* record)
{
    StateMsgSend<UI_MSG_GUILD_ALLIANCE_ADDED>(GuCliAllianceMsg{record});
}

// The single removal of a list record.
void RemoveAllianceRecord(GuCliContext* ctx, GuCliAllianceGuild* record)
{
    // The id is read from the record, which is destroyed at the end of this method.
    StateMsgSend<UI_MSG_GUILD_ALLIANCE_REMOVED>({record->id});
    // While a leading record is in the list it stands in for the standalone record, which message
    // 268 announced as removed. When the leading record goes, the standalone one is announced
    // again.
    if (record->kind == kAllianceLeading && ctx->standalone != nullptr)
        BroadcastAllianceRecord(ctx->standalone.get());
    // The map holds plain pointers to records the list owns, so its entry goes before the list
    // frees the record.
    ctx->allianceByKey.erase(record->key);
    // The record must be in the list, since erasing the end position is not allowed. Both callers
    // take it from allianceByKey, whose pointers all refer to list records.
    const auto at = std::find_if(ctx->alliance.begin(), ctx->alliance.end(),
                                 [&](const auto& r) { return r.get() == record; });
    ctx->alliance.erase(at);
}

// Drops the standalone record as well, which suits leaving the guild. Message 269 clears only the
// list and its map when the own guild leaves an alliance.
void ClearAlliance(GuCliContext* ctx)
{
    ctx->alliance.clear();
    ctx->allianceByKey.clear();
    ctx->standalone.reset();
    StateMsgSend<UI_MSG_GUILD_ALLIANCE_CLEARED>();
}

// The alliance records of the guild's key take its id; it is then in the alliance.
void AttachAlliance(GuCliContext* ctx, GuCliGuild* guild)
{
    bool found = false;
    // Keys outlast ids here: GuCliResetGameOf sets the ids of these records to 0 and empties the
    // guild table, and each guild described afterwards gives its records their id again.
    if (const auto at = ctx->allianceByKey.find(guild->key); at != ctx->allianceByKey.end()) {
        at->second->id = guild->id;
        found = true;
    }
    if (ctx->standalone != nullptr && ctx->standalone->key == guild->key) {
        ctx->standalone->id = guild->id;
        found = true;
    }
    if (found)
        guild->flags |= 1;
}

// The guild table ---------------------------------------------------------------------------------

void UnlinkGuild(GuCliContext* ctx, GuCliGuild* guild)
{
    // The key may already lead to another record, when the same guild was stored under a second
    // id. Only an entry that still points to this guild is erased, so the newer one survives.
    const auto at = ctx->guildsByKey.find(guild->key);
    if (at != ctx->guildsByKey.end() && at->second == guild)
        ctx->guildsByKey.erase(at);
}

// The map points into records the table owns, so both are always emptied together.
void ClearGuilds(GuCliContext* ctx)
{
    ctx->guilds.clear();
    ctx->guildsByKey.clear();
}

// The slot of id, the table grown to hold it.
std::unique_ptr<GuCliGuild>& GuildSlot(GuCliContext* ctx, uint32_t id)
{
    // Growing moves only the owning pointers, not the guild records, so the pointers in
    // guildsByKey stay valid. A reference returned earlier by this method does not survive the
    // growth.
    if (ctx->guilds.size() <= id)
        ctx->guilds.resize(id + 1);
    return ctx->guilds[id];
}

// Leaving the own guild (271 and 295).
void LeaveGuild(GuCliContext* ctx)
{
    // Only what belongs to membership is reset: the guild table and the invitations stay.
    // UI_MSG_GUILD_LEFT is left to the callers, which still have state of their own to change
    // before it.
    ctx->ownKey = {};
    ctx->ownId = 0;
    ctx->hallMap = GUILD_NO_MAP;
    // Clearing the first unit is enough, since the queries hand these arrays out as terminated
    // texts.
    ctx->announcement[0] = 0;
    ctx->author[0] = 0;
    ctx->ownRank = 0;
    ClearAlliance(ctx);
    ctx->events.clear();
    ClearMembers(ctx);
}

void TakeOwnName(GuCliContext* ctx) { CopyText(ctx->ownName, MsCliGetCharName()); }

// Creates the update on first use. Messages 287, 289, 290 and 291 each fill a part of it, in any
// order, and message 288 names the member it applies to and drops it.
GuCliMemberUpdate* Pending(GuCliContext* ctx)
{
    if (ctx->pending == nullptr)
        ctx->pending = std::make_unique<GuCliMemberUpdate>();
    return ctx->pending.get();
}

// Requests ---------------------------------------------------------------------------------------

bool Allowed(uint32_t transaction, bool allowed)
{
    // A refusal is answered here under the caller's transaction, so the request methods simply
    // send nothing when this returns false.
    if (!allowed)
        StateMsgSend<UI_MSG_GUILD_RESULT>({transaction, GUILD_REFUSE_RANK});
    return allowed;
}

uint32_t OwnRank() { return GuCliGetOwnRank(); }
// Ranks 4 and 5 pass; rank 3 does not, although GuCliCountSeniorMembers counts it.
bool Officer() { return OwnRank() > 3; }
bool Leader() { return OwnRank() > 4; }

// Slot 0, a freed slot, a slot past the end and a missing context all give null and the same
// refusal.
const GuCliInvitation* InvitationOrRefuse(uint32_t slot, uint32_t transaction)
{
    const GuCliInvitation* invitation = GuCliGetInvitation(slot);
    if (invitation == nullptr)
        StateMsgSend<UI_MSG_GUILD_RESULT>({transaction, GUILD_REFUSE_NO_INVITATION});
    return invitation;
}

} // namespace

size_t GuCliKeyHash::operator()(const GuCliKey& key) const { return HashKeyFromBytes(key.data(), key.size()); }

// Context ------------------------------------------------------------------------------------------

void* GuCliContextCreate() { return new GuCliContext(); }

void GuCliContextDestroy(void* context) { delete static_cast<GuCliContext*>(context); }

GuCliContext* GuCliCtx() { return static_cast<GuCliContext*>(PropGetSlot(CLI_SLOT_GUILD)); }

// Announces twice: ClearAlliance reports the alliance as cleared, and UI_MSG_GUILD_LEFT follows.
// Members, events and invitations vanish with the assignment, without messages of their own.
void GuCliReset()
{
    GuCliContext* ctx = GuCliCtx();
    if (ctx == nullptr)
        return;
    ClearAlliance(ctx);
    // Everything else as the constructor leaves it (the alliance is empty).
    *ctx = GuCliContext();
    // Sent after the assignment, so that a receiver that queries the client sees the empty state.
    StateMsgSend<UI_MSG_GUILD_LEFT>();
}

// Guild ids are dropped together with the guild table, while the alliance records keep their keys
// for AttachAlliance. Members, events, invitations, the own key and the announcement stay, and
// nothing is announced.
void GuCliResetGameOf(GuCliContext* ctx)
{
    if (ctx == nullptr)
        return;
    ctx->ownId = 0;
    ctx->ownRank = 0;
    for (auto& record : ctx->alliance)
        record->id = 0;
    if (ctx->standalone != nullptr)
        ctx->standalone->id = 0;
    ClearGuilds(ctx);
}

// Clears only the own id and rank. Until message 270 sets them again, queries for id 0 find no
// guild and the rank checks refuse.
void GuCliBeginGameOf(GuCliContext* ctx)
{
    if (ctx == nullptr)
        return;
    ctx->ownId = 0;
    ctx->ownRank = 0;
}

// Queries -------------------------------------------------------------------------------------------

uint32_t GuCliGetOwnGuildId() { return ContextValueOr(&GuCliContext::ownId, 0u); }

uint32_t GuCliGetOwnRank() { return ContextValueOr(&GuCliContext::ownRank, 0u); }

// An empty name counts as none, so callers get null and never an empty text.
const char16_t* GuCliGetOwnMemberName()
{
    const GuCliContext* ctx = GuCliCtx();
    return ctx != nullptr && ctx->ownName[0] != 0 ? ctx->ownName : nullptr;
}

const uint8_t* GuCliGetOwnGuildKey()
{
    return ContextValueOr<const uint8_t*>([](const GuCliContext& ctx) { return ctx.ownKey.data(); }, nullptr);
}

const GuCliGuild* GuCliGetGuild(uint32_t id) { return Guild(id); }

const char16_t* GuCliGetGuildName(uint32_t id)
{
    const GuCliGuild* g = Guild(id);
    return g != nullptr ? g->name : nullptr;
}

const char16_t* GuCliGetGuildTag(uint32_t id)
{
    const GuCliGuild* g = Guild(id);
    return g != nullptr ? g->tag : nullptr;
}

uint32_t GuCliGetGuildStatus(uint32_t id) { return GuildValueOr(id, &GuCliGuild::status, 0); }

// A known guild has a cape to show only from status 20 on: at status 19 the answer is null even
// though the cape words are stored.
const uint32_t* GuCliGetGuildCape(uint32_t id)
{
    const GuCliGuild* g = Guild(id);
    return g != nullptr && g->status >= 20 ? g->cape : nullptr;
}

// Either output may be null when the caller does not want it. An unknown guild gives faction 4 and
// 0 points.
void GuCliGetGuildFaction(uint32_t id, uint32_t* faction, uint32_t* points)
{
    const GuCliGuild* g = Guild(id);
    if (faction != nullptr)
        *faction = g != nullptr ? g->faction : kUnknownFaction;
    if (points != nullptr)
        *points = g != nullptr ? g->points : 0;
}

uint32_t GuCliGetGuildValue1(uint32_t id) { return GuildValueOr(id, &GuCliGuild::value1, 0); }

uint32_t GuCliGetGuildValue2(uint32_t id) { return GuildValueOr(id, &GuCliGuild::value2, 0); }

uint32_t GuCliGetGuildValue3(uint32_t id) { return GuildValueOr(id, &GuCliGuild::value3, 0); }

// The neutral answer 7 is also the value a guild has when only the short form, message 278,
// described it.
uint32_t GuCliGetGuildValue4(uint32_t id) { return GuildValueOr(id, &GuCliGuild::value4, 7); }

bool GuCliIsGuildInAlliance(uint32_t id) { return (GuildValueOr(id, &GuCliGuild::flags, 0) & 1) != 0; }

// The mask 4 is bit 2, which FinishGuild sets from bit 0 of the message's flag byte.
bool GuCliGetGuildFlag2(uint32_t id) { return (GuildValueOr(id, &GuCliGuild::flags, 0) & 4) != 0; }

uint32_t GuCliGetFlaggedGuild() { return ContextValueOr(&GuCliContext::flaggedGuild, 0u); }

uint32_t GuCliGetGuildHallMap()
{
    const GuCliContext* ctx = GuCliCtx();
    const GuCliGuild* own = ctx != nullptr && ctx->ownId != 0 ? Guild(ctx->ownId) : nullptr;
    // Two conditions guard the hall: the own guild must be in the table, and its status must be at
    // least 40. Otherwise the answer is GUILD_NO_MAP, whatever message 292 stored.
    return own != nullptr && own->status >= 40 ? ctx->hallMap : GUILD_NO_MAP;
}

uint32_t GuCliGetHallGuildId()
{
    // The client knows one guild hall, the own guild's: another guild's hall
    // (a guest's visit) names no guild.
    const uint32_t hall = GuCliGetGuildHallMap();
    const GuCliContext* ctx = GuCliCtx();
    // The context needs no null check: without one the hall is GUILD_NO_MAP, and the first
    // condition already fails. That condition also keeps a current map 877 from matching when
    // there is no hall.
    return hall != GUILD_NO_MAP && hall == MsCliGetMapId() ? ctx->ownId : 0;
}

const char16_t* GuCliGetAnnouncement()
{
    return ContextValueOr<const char16_t*>([](const GuCliContext& ctx) { return ctx.announcement; }, u"");
}

const char16_t* GuCliGetAnnouncementAuthor()
{
    const GuCliContext* ctx = GuCliCtx();
    if (ctx == nullptr)
        return u"";
    // Without a text the author is hidden: the announcement returned in its place is the empty
    // text at that moment.
    return ctx->announcement[0] != 0 ? ctx->author : ctx->announcement;
}

bool GuCliHasAuthLink()
{
    return ContextValueOr([](const GuCliContext& ctx) { return ctx.authLink != 0; }, false);
}

const GuCliMember* GuCliGetMemberByIndex(uint32_t slot)
{
    return ContextValueOr<const GuCliMember*>(
        [slot](const GuCliContext& ctx) { return slot < ctx.members.size() ? ctx.members[slot].get() : nullptr; },
        nullptr);
}

// Start with a cursor of 0; the empty slot 0 is skipped like a freed one. Without a context the
// cursor is left as it was.
const GuCliMember* GuCliNextMember(uint32_t* cursor)
{
    return ContextValueOr<const GuCliMember*>(
        [cursor](const GuCliContext& ctx) { return NextInSlots(ctx.members, cursor); }, nullptr);
}

uint32_t GuCliCountSeniorMembers()
{
    // Adds the counters of ranks 3, 4 and 5. They are kept current by messages 285, 286 and 288,
    // so no walk over the members is needed.
    return ContextValueOr(
        [](const GuCliContext& ctx) { return ctx.rankCounts[3] + ctx.rankCounts[4] + ctx.rankCounts[5]; }, 0u);
}

// Events are only appended or cleared together, so n equals the position stored in the event.
const GuCliEvent* GuCliGetEvent(uint32_t n)
{
    return ContextValueOr<const GuCliEvent*>(
        [n](const GuCliContext& ctx) { return n < ctx.events.size() ? ctx.events[n].get() : nullptr; }, nullptr);
}

const GuCliMapGuild* GuCliFindMapGuild(uint32_t id)
{
    const GuCliContext* ctx = GuCliCtx();
    if (ctx == nullptr)
        return nullptr;
    // A binary search, valid only on a list sorted by id, which message 273 takes care of. If an
    // id occurs twice, the entry received first is found, because that sort is stable.
    const auto at = std::lower_bound(ctx->mapGuilds.begin(), ctx->mapGuilds.end(), id,
                                     [](const GuCliMapGuild& g, uint32_t v) { return g.id < v; });
    return at != ctx->mapGuilds.end() && at->id == id ? &*at : nullptr;
}

bool GuCliFindLocationOwner(uint32_t location, GuCliLocationOwner* out)
{
    // The list is sorted (searchable) only once it is complete.
    const GuCliContext* ctx = GuCliCtx();
    const GuCliMapGuild* const entry = ctx != nullptr && ctx->mapComplete ? GuCliFindMapGuild(location) : nullptr;
    if (entry == nullptr) return false;
    // On success name, tag and cape point into the map guild list, so they hold only until the
    // next list starts to arrive. On failure out is left untouched.
    out->side = entry->kind;
    out->count = entry->value32;
    out->name = entry->name;
    out->tag = entry->tag;
    out->cape = entry->cape;
    out->emblem = entry->cape[GUILD_CAPE_EMBLEM_WORD];
    return true;
}

uint32_t GuCliGetMapGuildValue() { return ContextValueOr(&GuCliContext::mapValue8, 0u); }

uint32_t GuCliGetBalanceValue() { return ContextValueOr(&GuCliContext::mapValue32, 0u); }

uint32_t GuCliGetAllianceLeader()
{
    const GuCliContext* ctx = GuCliCtx();
    if (ctx == nullptr)
        return 0;
    // Message 268 inserts a leading record at the front, so looking at the first one is enough.
    // When no leading record is there, the standalone record answers, which names the own guild.
    if (!ctx->alliance.empty() && ctx->alliance.front()->kind == kAllianceLeading)
        return ctx->alliance.front()->id;
    return ctx->standalone != nullptr ? ctx->standalone->id : 0;
}

bool GuCliIsAllianceLeader()
{
    const uint32_t own = GuCliGetOwnGuildId();
    // The test against 0 is needed because the leader's id is also 0 when there is no alliance
    // record, and two zeros would otherwise match.
    return own != 0 && GuCliGetOwnRank() == kLeaderRank && GuCliGetAllianceLeader() == own;
}

namespace {

const GuCliAllianceGuild* AllianceRecord(uint32_t id)
{
    const GuCliContext* ctx = GuCliCtx();
    if (ctx == nullptr)
        return nullptr;
    if (id == 0)
        id = ctx->ownId;
    // List records come before the standalone one, so in an alliance the own guild is reported
    // with the kind the server gave it, not with the leading kind of its standalone record.
    for (const auto& record : ctx->alliance)
        if (record->id == id)
            return record.get();
    return ctx->standalone != nullptr && ctx->standalone->id == id ? ctx->standalone.get() : nullptr;
}

} // namespace

uint32_t GuCliGetAllianceKind(uint32_t id)
{
    const GuCliAllianceGuild* record = AllianceRecord(id);
    return record != nullptr ? record->kind : 0;
}

const uint8_t* GuCliGetAllianceGuildKey(uint32_t id)
{
    const GuCliAllianceGuild* record = AllianceRecord(id);
    return record != nullptr ? record->key.data() : nullptr;
}

const uint8_t* GuCliGetAlliance()
{
    const GuCliContext* ctx = GuCliCtx();
    if (ctx == nullptr || ctx->ownId == 0)
        return nullptr;
    // The key of the own guild's alliance record is preferred; the key from message 270 answers
    // when no record has the own id.
    const uint8_t* const hall = GuCliGetAllianceGuildKey(ctx->ownId);
    return hall != nullptr ? hall : ctx->ownKey.data();
}

const GuCliAllianceGuild* GuCliNextAllianceGuild(const GuCliAllianceGuild* previous)
{
    const GuCliContext* ctx = GuCliCtx();
    if (ctx == nullptr)
        return nullptr;
    // Null starts the walk. With an empty list the standalone record is the only step: it is not
    // found in the list below, so the next call returns null.
    if (previous == nullptr)
        return !ctx->alliance.empty() ? ctx->alliance.front().get() : ctx->standalone.get();
    // Stops one short of the end, because the last record has no successor. The walk finds its
    // place by pointer, so previous must not have been removed meanwhile if the walk is to
    // continue.
    for (size_t i = 0; i + 1 < ctx->alliance.size(); ++i)
        if (ctx->alliance[i].get() == previous)
            return ctx->alliance[i + 1].get();
    return nullptr;
}

void GuCliGetAllianceFaction(uint32_t* faction, uint32_t* points)
{
    uint32_t f = kUnknownFaction, p = 0;
    GuCliContext* ctx = GuCliCtx();
    if (ctx != nullptr && ctx->alliance.empty()) {
        // The standalone record's id is 0 between games, and Guild would read 0 as the own guild,
        // so the id is tested as well.
        if (ctx->standalone != nullptr)
            if (const GuCliGuild* g = Guild(ctx, ctx->standalone->id); g != nullptr && ctx->standalone->id != 0) {
                f = g->faction;
                p = g->points;
            }
    } else if (ctx != nullptr) {
        const GuCliAllianceGuild* first = ctx->alliance.front().get();
        // Without a known first guild there is no faction to compare with, so the answer stays
        // unknown with 0 points.
        if (const GuCliGuild* lead = first->id != 0 ? Guild(ctx, first->id) : nullptr) {
            f = lead->faction;
            for (const auto& record : ctx->alliance) {
                const GuCliGuild* g = record->id != 0 ? Guild(ctx, record->id) : nullptr;
                // Only records of kind 2 or 3 with the first guild's faction add points. If the
                // first has kind 3 and 100 points, a kind 2 guild of that faction 50 and a kind 1
                // guild 30, the sum is 150.
                if (record->kind > 1 && g != nullptr && g->faction == f)
                    p += g->points;
            }
        }
    }
    if (faction != nullptr)
        *faction = f;
    if (points != nullptr)
        *points = p;
}

uint32_t GuCliGetInvitationCount(uint32_t kind)
{
    const GuCliContext* ctx = GuCliCtx();
    // The bound matches the three counters; message 281 lets no invitation of a higher kind in.
    return ctx != nullptr && kind < 3 ? ctx->invitationCounts[kind] : 0;
}

const GuCliInvitation* GuCliGetInvitation(uint32_t slot)
{
    const GuCliContext* ctx = GuCliCtx();
    return ctx != nullptr && slot < ctx->invitations.size() ? ctx->invitations[slot].get() : nullptr;
}

const uint8_t* GuCliGetInvitationKey(uint32_t slot)
{
    const GuCliInvitation* invitation = GuCliGetInvitation(slot);
    return invitation != nullptr ? invitation->key.data() : nullptr;
}

const GuCliInvitation* GuCliNextInvitation(uint32_t* cursor)
{
    const GuCliContext* ctx = GuCliCtx();
    return ctx != nullptr ? NextInSlots(ctx->invitations, cursor) : nullptr;
}

// Requests ---------------------------------------------------------------------------------------

void GuCliRequest180(const char16_t* name, uint32_t t)
{
    if (Allowed(t, Leader()))
        GuMsgSend180(t, name);
}

void GuCliRequest181(const char16_t* name, uint32_t t)
{
    if (Allowed(t, OwnRank() == kLeaderRank))
        GuMsgSend181(t, name);
}

void GuCliRequest182(const char16_t* name, uint32_t kind, uint32_t t)
{
    // Kind 0 needs rank 5, kinds 1 and 2 need rank 4 or 5, and a higher kind is refused at every
    // rank.
    const bool allowed = kind == 0 ? Leader() : (kind == 1 || kind == 2) && Officer();
    if (Allowed(t, allowed))
        GuMsgSend182(t, name, kind);
}

void GuCliRequest183(uint32_t slot, uint32_t t)
{
    if (const GuCliInvitation* invitation = InvitationOrRefuse(slot, t))
        GuMsgSend183(t, invitation->key.data(), invitation->kind);
}

void GuCliRequest184(uint32_t slot, uint32_t t)
{
    if (const GuCliInvitation* invitation = InvitationOrRefuse(slot, t))
        GuMsgSend184(t, invitation->key.data(), invitation->kind);
}

void GuCliRequest185(const char16_t* name, uint32_t t)
{
    if (Allowed(t, Officer()))
        GuMsgSend185(t, name);
}

void GuCliRequest186(uint32_t value, uint32_t t)
{
    if (Allowed(t, Leader()))
        GuMsgSend186(t, value);
}

void GuCliRequest187(const char16_t* name, uint32_t t)
{
    if (Allowed(t, Officer()))
        GuMsgSend187(t, name);
}

// Any member may send it: the request has no rank check.
void GuCliRequest188(uint32_t t)
{
    GuMsgSend188(t);
}

void GuCliRequest189(uint32_t t)
{
    // Sent only when another guild leads. With no alliance the standalone record makes the own
    // guild the leader, and without a guild both ids are 0, so nothing is sent in either case.
    if (GuCliGetAllianceLeader() != GuCliGetOwnGuildId())
        GuMsgSend189(t);
}

void GuCliRequest190(const char16_t* name, uint32_t t)
{
    if (Allowed(t, Officer()))
        GuMsgSend190(t, name);
}

void GuCliSetAnnouncement(const char16_t* text, uint32_t t)
{
    if (Allowed(t, Officer()))
        GuMsgSend191(t, text);
}

void GuCliRequest192(const char16_t* name, uint32_t kind, uint32_t t)
{
    if (Allowed(t, Officer()))
        GuMsgSend192(t, kind, name);
}

// Messages ----------------------------------------------------------------------------------------

// Message 268 (guild): Int(2), Blob(16), Int(1), Int(4).
uint32_t GuCliMsg268(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const uint32_t id = r.U();
        const GuCliKey key = ReadKey(r);
        const uint32_t kind = r.U();
        const uint32_t value = r.U();
        // Id 0 must not fall back to the own guild here. An unknown guild is only logged, and this
        // happens before anything changes.
        GuCliGuild* guild = id != 0 ? Guild(ctx, id) : nullptr;
        if (guild == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "Guild: %d Rank: %d", static_cast<int>(id), static_cast<int>(kind));
            return;
        }
        if (kind == 2)
            RemoveInvitationsOfKind(ctx, 0, true);
        // A key has at most one list record. A repeated message, for example with a new kind,
        // replaces the old record, and the old one is announced as removed first.
        if (const auto at = ctx->allianceByKey.find(key); at != ctx->allianceByKey.end())
            RemoveAllianceRecord(ctx, at->second);
        auto added = std::make_unique<GuCliAllianceGuild>();
        added->id = id;
        added->value = value;
        added->kind = kind;
        added->key = key;
        // Taken before the move below, which leaves added empty.
        GuCliAllianceGuild* raw = added.get();
        if (kind == kAllianceLeading) {
            // The leading record now represents the alliance, so the standalone one is withdrawn
            // from the interface. It stays in the context, and RemoveAllianceRecord announces it
            // again later.
            if (ctx->standalone != nullptr)
                StateMsgSend<UI_MSG_GUILD_ALLIANCE_REMOVED>({ctx->standalone->id});
            ctx->alliance.insert(ctx->alliance.begin(), std::move(added));
        } else {
            ctx->alliance.push_back(std::move(added));
        }
        // Done after the insertion, so the map refers only to a record the list owns.
        ctx->allianceByKey[key] = raw;
        BroadcastAllianceRecord(raw);
        guild->flags |= 1;
    });
}

// Message 269 (guild): Blob(16).
uint32_t GuCliMsg269(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const GuCliKey key = ReadKey(r);
        // The guild may be missing from the table, or the record from the alliance; each side is
        // handled by itself.
        if (const auto g = ctx->guildsByKey.find(key); g != ctx->guildsByKey.end())
            g->second->flags &= ~1u;
        GuCliAllianceGuild* found = nullptr;
        if (const auto at = ctx->allianceByKey.find(key); at != ctx->allianceByKey.end())
            found = at->second;
        else if (ctx->standalone != nullptr && ctx->standalone->key == key)
            found = ctx->standalone.get();
        if (found == nullptr)
            return;
        // The own guild leaving ends the whole list for this client, not just one record. One
        // cleared message covers it, and the standalone record is then announced as the only one
        // left.
        if (found->id == ctx->ownId) {
            ctx->alliance.clear();
            ctx->allianceByKey.clear();
            StateMsgSend<UI_MSG_GUILD_ALLIANCE_CLEARED>();
            if (ctx->standalone != nullptr)
                BroadcastAllianceRecord(ctx->standalone.get());
            return;
        }
        if (found == ctx->standalone.get())
            return;  // the standalone record only leaves with the own guild
        RemoveAllianceRecord(ctx, found);
    });
}

// Message 270 (guild): Int(2), Blob(16), Int(1).
uint32_t GuCliMsg270(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const uint32_t id = r.U();
        const GuCliKey key = ReadKey(r);
        const uint32_t rank = r.U();
        // Checked before any state changes: joining a guild that was not described yet is refused
        // and leaves the old membership in place. Message 278 or 279 must therefore come first.
        const GuCliGuild* guild = KnownGuild(ctx, id, 270);
        if (guild == nullptr)
            return;
        ctx->ownId = id;
        ctx->ownKey = key;
        ctx->ownRank = rank;
        RemoveInvitationsOfKind(ctx, 2, false);
        TakeOwnName(ctx);
        // Stands for the guild on its own and counts as its own leader, so the leader query
        // answers before any alliance record arrives.
        ctx->standalone = std::make_unique<GuCliAllianceGuild>();
        ctx->standalone->id = id;
        ctx->standalone->kind = kAllianceLeading;
        ctx->standalone->key = key;
        // Name and tag point into the guild record and are meant for the duration of the send,
        // while the cape is copied.
        GuCliJoinedMsg joined{guild->name, guild->tag, {}};
        std::copy(std::begin(guild->cape), std::end(guild->cape), joined.cape);
        StateMsgSend<UI_MSG_GUILD_JOINED>(joined);
    });
}

// Message 271 (guild): no field.
uint32_t GuCliMsg271(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec&) {
        // The membership is cleared before the own name is read again and before the message goes
        // out.
        LeaveGuild(ctx);
        TakeOwnName(ctx);
        StateMsgSend<UI_MSG_GUILD_LEFT>();
    });
}

// Message 272 (guild): Int(2), Int(1) x2, Int(4), String(32), String(6), Int(1) x5, Int(2), Int(1).
uint32_t GuCliMsg272(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        GuCliMapGuild entry;
        entry.id = r.U();
        entry.value = r.U();
        entry.kind = r.U();
        entry.value32 = r.U();
        CopyText(entry.name, r.S(32), 32);
        CopyText(entry.tag, r.S(6), 6);
        ReadCape(r, entry.cape);
        // Kind indexes the two counters below. The check comes before a finished list is cleared,
        // so a refused entry does not cost the old list.
        if (entry.kind > 1)
            return Refuse(272, "kind above 1");
        // The first entry after a completed list starts a new one. Until then the old list stays
        // searchable, and no separate start message is needed.
        if (ctx->mapComplete) {
            ctx->mapGuilds.clear();
            ctx->mapKindCounts[0] = ctx->mapKindCounts[1] = 0;
            ctx->mapComplete = false;
        }
        if (ctx->mapGuilds.size() >= GUILD_CAP_LIST)
            return Refuse(272, "map guild list full");
        ctx->mapGuilds.push_back(entry);
        ++ctx->mapKindCounts[entry.kind];
    });
}

// Message 273 (guild): Int(4), Int(1).
uint32_t GuCliMsg273(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        ctx->mapValue32 = r.U();
        ctx->mapValue8 = r.U();
        ctx->mapComplete = true;
        // Entries arrive in any order, and GuCliFindMapGuild needs them ascending by id. The sort
        // comes before the announcement, so a receiver can search at once.
        std::stable_sort(ctx->mapGuilds.begin(), ctx->mapGuilds.end(),
                         [](const GuCliMapGuild& a, const GuCliMapGuild& b) { return a.id < b.id; });
        StateMsgSend<UI_MSG_GUILD_MAP_LIST>();
    });
}

// Message 274 (guild): no field.
uint32_t GuCliMsg274(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec&) {
        // Only the first of these messages reconnects; later ones just announce. GuCliReset sets
        // the field back to 0, which allows a reconnect again.
        if (ctx->authLink == 0)
            GcAuthReconnect(GC_CONN_MODE_DEFAULT);
        ctx->authLink = 1;
        StateMsgSend<UI_MSG_GUILD_AUTH_LINK>();
    });
}

namespace {

// Messages 275 and 292: a value of the own guild, kept in the context when
// there is one and announced either way.
template <uint32_t UiMsg>
uint32_t KeepAndAnnounce(const void* record, uint32_t GuCliContext::*field)
{
    // Read before the context is looked up, so the value can be announced even when there is
    // nowhere to store it.
    const uint32_t value = CStateRec(record).U();
    if (GuCliContext* ctx = GuCliCtx())
        ctx->*field = value;
    StateMsgSend<UiMsg>({value});
    return 1;
}

// Messages 276, 283, 294: a value of a known guild, announced for the own one.
template <uint32_t UiMsg>
uint32_t GuildValue(const void* record, uint32_t code, uint32_t GuCliGuild::*field)
{
    return WithContext(record, [code, field](GuCliContext* ctx, CStateRec& r) {
        const uint32_t id = r.U();
        const uint32_t value = r.U();
        GuCliGuild* guild = KnownGuild(ctx, id, code);
        if (guild == nullptr)
            return;
        guild->*field = value;
        // Other guilds' values change silently, since the announced message carries only the value
        // and could not say which guild it means.
        if (id == ctx->ownId)
            StateMsgSend<UiMsg>({value});
    });
}

// Messages 278 and 279 end alike: the flag byte, the hash, the alliance.
void FinishGuild(GuCliContext* ctx, GuCliGuild* guild, uint32_t flagByte)
{
    // Moves bits 0 and 1 of the byte to bits 2 and 3: a byte of 1 adds 4, 2 adds 8 and 3 adds 12.
    // Bits 0 and 1 of the flags have other uses and are not touched here.
    guild->flags |= ((flagByte & 1) << 2) | ((flagByte & 2) << 2);
    ctx->guildsByKey[guild->key] = guild;
    if (flagByte & 2)
        ctx->flaggedGuild = guild->id;
    // Needs the guild's id and key already stored, because it matches by key and copies the id
    // into the alliance records.
    AttachAlliance(ctx, guild);
}

// Messages 287, 289, 290 and 291 (code): one part of the pending member
// update, marked in its flags. A part with a reason to refuse it is reported
// and leaves the update as it was; without a context the message is dropped.
template <class Set>
uint32_t PendingPart(uint32_t code, uint32_t flag, const char* refused, Set set)
{
    if (GuCliContext* ctx = GuCliCtx()) {
        // Tested before Pending, so a refused part does not create an update either.
        if (refused != nullptr) {
            Refuse(code, refused);
            return 1;
        }
        GuCliMemberUpdate* update = Pending(ctx);
        set(update);
        update->flags |= flag;
    }
    return 1;
}

} // namespace

// Message 275 (guild): Int(1).
uint32_t GuCliMsg275(const void* record, void*)
{
    return KeepAndAnnounce<UI_MSG_GUILD_RANK>(record, &GuCliContext::ownRank);
}

// Message 276 (guild): Int(2), Int(4).
uint32_t GuCliMsg276(const void* record, void*)
{
    return GuildValue<UI_MSG_GUILD_VALUE3>(record, 276, &GuCliGuild::value3);
}

// Message 277 (guild): Int(4), String(64).
uint32_t GuCliMsg277(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        auto event = std::make_unique<GuCliEvent>();
        event->value = r.U();
        CopyText(event->text, r.S(64), 64);
        // Checked before the event is stored, so a full log keeps its old entries and drops the
        // new one.
        if (ctx->events.size() >= GUILD_CAP_LIST)
            return Refuse(277, "event log full");
        // The size before the append is the index the event gets: the first event has position 0.
        event->position = static_cast<uint32_t>(ctx->events.size());
        ctx->events.push_back(std::move(event));
        StateMsgSend<UI_MSG_GUILD_EVENT>(GuCliEventMsg{ctx->events.back().get()});
    });
}

namespace {

// The fields of messages 278 and 279 (the long form adds value 4 after the
// status and values 3, 2 and 1 after the faction points).
struct GuildFields {
    uint32_t id = 0;
    GuCliKey key{};
    const char16_t* name = nullptr;
    const char16_t* tag = nullptr;
    uint32_t status = 0;
    uint32_t value4 = 7;
    uint32_t cape[7] = {};
    uint32_t faction = 0;
    uint32_t points = 0;
    uint32_t value3 = 0;
    uint32_t value2 = 0;
    uint32_t value1 = 0;
    uint32_t flagByte = 0;
};

// The reads must follow the message layout exactly, with the long form's extra fields in their
// places. In the short form value 4 keeps its default 7 and values 1 to 3 stay 0.
GuildFields ReadGuild(CStateRec& r, bool longForm)
{
    GuildFields f;
    f.id = r.U();
    f.key = ReadKey(r);
    f.name = r.S(32);
    f.tag = r.S(6);
    f.status = r.U();
    if (longForm)
        f.value4 = r.U();
    ReadCape(r, f.cape);
    f.faction = r.U();
    f.points = r.U();
    if (longForm) {
        f.value3 = r.U();
        f.value2 = r.U();
        f.value1 = r.U();
    }
    f.flagByte = r.U();
    return f;
}

// Stores the fields both forms carry.
void SetGuild(GuCliGuild* guild, const GuildFields& f)
{
    guild->id = f.id;
    guild->key = f.key;
    guild->status = f.status;
    guild->faction = f.faction;
    guild->points = f.points;
    std::copy(f.cape, f.cape + 7, guild->cape);
    CopyText(guild->name, f.name, 32);
    CopyText(guild->tag, f.tag, 6);
}

// The table slot of a guild id of message 278 or 279: null (the message
// refused) for an id out of range.
std::unique_ptr<GuCliGuild>* GuildSlotOf(GuCliContext* ctx, uint32_t id, uint32_t code)
{
    // Slot 0 stays empty because id 0 means the own guild elsewhere. The upper bound limits the
    // table to ids 1 to 65535, so one message cannot make it grow without limit.
    if (id == 0 || id >= GUILD_CAP_ID) {
        Refuse(code, "guild id out of range");
        return nullptr;
    }
    return &GuildSlot(ctx, id);
}

} // namespace

// Message 278 (guild): Int(2), Blob(16), String(32), String(6), Int(1) x6, Int(2), Int(1) x2, Int(4), Int(1).
uint32_t GuCliMsg278(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const GuildFields f = ReadGuild(r, false);
        std::unique_ptr<GuCliGuild>* const slot = GuildSlotOf(ctx, f.id, 278);
        if (slot == nullptr)
            return;
        // Must run before SetGuild overwrites the key, since UnlinkGuild searches by the old one.
        // With the same key, the values 1, 2 and 4 and the flags of an earlier long form are kept.
        if (*slot != nullptr && (*slot)->key != f.key) {
            // Another guild took the id: the values only the long form carries go.
            UnlinkGuild(ctx, slot->get());
            (*slot)->value4 = 7;
            (*slot)->flags = 0;
            (*slot)->value1 = 0;
            (*slot)->value2 = 0;
        } else if (*slot == nullptr) {
            *slot = std::make_unique<GuCliGuild>();
        }
        GuCliGuild* guild = slot->get();
        SetGuild(guild, f);
        guild->value3 = 0;
        FinishGuild(ctx, guild, f.flagByte);
        StateMsgSend<UI_MSG_GUILD_STORED>({f.id});
    });
}

// Message 279 (guild): Int(2), Blob(16), String(32), String(6), Int(1) x7, Int(2), Int(1) x2, Int(4) x4, Int(1).
uint32_t GuCliMsg279(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const GuildFields f = ReadGuild(r, true);
        std::unique_ptr<GuCliGuild>* const slot = GuildSlotOf(ctx, f.id, 279);
        if (slot == nullptr)
            return;
        // A change of guild under the same id needs no special case here: the long form writes
        // every field of the record.
        if (*slot == nullptr)
            *slot = std::make_unique<GuCliGuild>();
        GuCliGuild* guild = slot->get();
        // Done while the record still has its old key; FinishGuild enters it again under the new
        // one. For a fresh record this normally finds nothing to erase.
        UnlinkGuild(ctx, guild);
        SetGuild(guild, f);
        // Assigned, not added, so the bits of an earlier description go. FinishGuild puts back the
        // flag byte's bits and, if the key has an alliance record, bit 0.
        guild->flags = 2;
        guild->value1 = f.value1;
        guild->value2 = f.value2;
        guild->value3 = f.value3;
        guild->value4 = f.value4;
        FinishGuild(ctx, guild, f.flagByte);
        StateMsgSend<UI_MSG_GUILD_LONG>({f.id});
    });
}

// Message 280 (guild): Int(2), Int(1), Int(4).
uint32_t GuCliMsg280(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const uint32_t id = r.U();
        const uint32_t faction = r.U();
        const uint32_t points = r.U();
        GuCliGuild* guild = KnownGuild(ctx, id, 280);
        if (guild == nullptr)
            return;
        guild->faction = faction;
        guild->points = points;
        if (id == ctx->ownId)
            StateMsgSend<UI_MSG_GUILD_FACTION>({faction, points});
    });
}

// Message 281 (guild): Blob(16), String(32), String(6), String(20), Int(4) x2, Int(1).
uint32_t GuCliMsg281(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        auto invitation = std::make_unique<GuCliInvitation>();
        invitation->key = ReadKey(r);
        CopyText(invitation->guildName, r.S(32), 32);
        CopyText(invitation->tag, r.S(6), 6);
        CopyText(invitation->sender, r.S(20), 20);
        invitation->value1 = r.U();
        invitation->value2 = r.U();
        invitation->kind = r.U();
        invitation->time = TimeGetMs();
        // Kind indexes the three counters, so it is checked before a slot is taken; a refusal
        // leaves the table and the counts alone.
        if (invitation->kind > 2)
            return Refuse(281, "invitation kind above 2");
        uint32_t slot;
        if (!TakeSlot(ctx->invitations, ctx->invitationFree, 281, "invitation slots full", &slot))
            return;
        invitation->slot = slot;
        ++ctx->invitationCounts[invitation->kind];
        // Reads go through the table from here on, because the local pointer is empty after the
        // move.
        ctx->invitations[slot] = std::move(invitation);
        StateMsgSend<UI_MSG_GUILD_INVITATION_ADDED>(StateMsgGuildInvitation{ctx->invitations[slot].get(), slot});
    });
}

// Message 282 (guild): Blob(16), Int(1).
uint32_t GuCliMsg282(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const GuCliKey key = ReadKey(r);
        const uint32_t kind = r.U();
        // Key and kind together identify an invitation, since one guild can send several kinds.
        // Only the lowest matching slot is removed by one message.
        for (uint32_t slot = 1; slot < ctx->invitations.size(); ++slot) {
            const GuCliInvitation* inv = ctx->invitations[slot].get();
            if (inv != nullptr && inv->key == key && inv->kind == kind) {
                DropInvitation(ctx, slot);
                StateMsgSend<UI_MSG_GUILD_INVITATION_REMOVED>({slot});
                break;
            }
        }
    });
}

// Message 283 (guild): Int(2), Int(4).
uint32_t GuCliMsg283(const void* record, void*)
{
    return GuildValue<UI_MSG_GUILD_VALUE1>(record, 283, &GuCliGuild::value1);
}

// Message 284 (guild): Int(2), Int(1).
uint32_t GuCliMsg284(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const uint32_t id = r.U();
        const uint32_t status = r.U();
        GuCliGuild* guild = KnownGuild(ctx, id, 284);
        if (guild == nullptr)
            return;
        guild->status = status;
        // Announced for every known guild, with its id, unlike the values that are announced for
        // the own guild only.
        StateMsgSend<UI_MSG_GUILD_STATUS>({id, status});
    });
}

// Message 285 (guild): String(20) x3, String(64), Int(4) x4, Int(1).
uint32_t GuCliMsg285(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        auto member = std::make_unique<GuCliMember>();
        CopyText(member->name, r.S(20), 20);
        CopyText(member->characterName, r.S(20), 20);
        CopyText(member->thirdName, r.S(20), 20);
        CopyText(member->text, r.S(64), 64);
        // This field is not stored, but it has to be read to reach the next one.
        r.U();
        member->valueA = r.U();
        member->valueC = r.U();
        member->online = r.U();
        member->rank = r.U();
        member->changeTime = TimeGetMs();
        // A member without a character name is shown under the account-independent first name of
        // the record.
        if (member->characterName[0] == 0)
            CopyText(member->characterName, member->name);
        // Refused before the old record is removed, so a bad message does not lose a member
        // already known.
        if (member->rank >= kRanks)
            return Refuse(285, "rank above 5");
        // A second message for a name replaces the member. Its slot was just freed and is on top
        // of the free list, so the new record gets the same slot, and the counts do not count it
        // twice.
        if (const auto old = ctx->membersByName.find(member->name); old != ctx->membersByName.end())
            RemoveMember(ctx, old->second);
        uint32_t slot;
        if (!TakeSlot(ctx->members, ctx->memberFree, 285, "member table full", &slot))
            return;
        member->slot = slot;
        GuCliMember* raw = member.get();
        ctx->members[slot] = std::move(member);
        ctx->membersByName[raw->name] = raw;
        ++ctx->memberCount;
        ++ctx->rankCounts[raw->rank];
        StateMsgSend<UI_MSG_GUILD_MEMBER_ADDED>(GuCliMemberNameMsg{raw->name});
    });
}

// Message 286 (guild): String(20).
uint32_t GuCliMsg286(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        // Copied into a terminated local first, so the name is cut in the same way as the one
        // message 285 used as key.
        char16_t name[20];
        CopyText(name, r.S(20), 20);
        if (const auto at = ctx->membersByName.find(name); at != ctx->membersByName.end())
            RemoveMember(ctx, at->second);
    });
}

// Message 287 (guild): String(20).
uint32_t GuCliMsg287(const void* record, void*)
{
    CStateRec r(record);
    const char16_t* name = r.S(20);
    return PendingPart(287, 1, nullptr,
                       [name](GuCliMemberUpdate* update) { CopyText(update->characterName, name, 20); });
}

// Message 288 (guild): String(20).
uint32_t GuCliMsg288(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        char16_t name[20];
        CopyText(name, r.S(20), 20);
        const auto at = ctx->membersByName.find(name);
        if (at == ctx->membersByName.end())
            return;
        if (ctx->pending == nullptr)
            return Refuse(288, "no pending member update");
        GuCliMember* member = at->second;
        const GuCliMemberUpdate& update = *ctx->pending;
        // Built before the update is applied, so it keeps the old change time and online state,
        // while its pointer shows the receiver the new values.
        const GuCliMemberChangeMsg change{member, member->changeTime, member->online};
        if (update.flags & 1)
            CopyText(member->characterName, update.characterName);
        if (update.flags & 2)
            CopyText(member->text, update.text);
        // Value A and the online state arrive together in message 290, and only this part renews
        // the change time.
        if (update.flags & 4) {
            member->valueA = update.valueA;
            member->online = update.online;
            member->changeTime = TimeGetMs();
        }
        if (update.flags & 8) {
            // The counters move with the rank: one member going from 2 to 4 lowers counter 2 and
            // raises counter 4. Message 291 has already refused ranks above 5.
            --ctx->rankCounts[member->rank];
            member->rank = update.rank;
            ++ctx->rankCounts[member->rank];
        }
        StateMsgSend<UI_MSG_GUILD_MEMBER_CHANGED>(change);
        // Dropped once applied, so that the next update starts without flags of this one.
        ctx->pending.reset();
    });
}

// Message 289 (guild): Int(4), String(64).
uint32_t GuCliMsg289(const void* record, void*)
{
    CStateRec r(record);
    // Skips the leading Int, which is not stored, to reach the text.
    r.U();
    const char16_t* text = r.S(64);
    return PendingPart(289, 2, nullptr, [text](GuCliMemberUpdate* update) { CopyText(update->text, text, 64); });
}

// Message 290 (guild): Int(4) x2.
uint32_t GuCliMsg290(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t valueA = r.U();
    const uint32_t online = r.U();
    return PendingPart(290, 4, nullptr, [valueA, online](GuCliMemberUpdate* update) {
        update->valueA = valueA;
        update->online = online;
    });
}

// Message 291 (guild): Int(1).
uint32_t GuCliMsg291(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t rank = r.U();
    // The rank is checked here because message 288 uses it as an index without another test.
    return PendingPart(291, 8, rank >= kRanks ? "rank above 5" : nullptr,
                       [rank](GuCliMemberUpdate* update) { update->rank = rank; });
}

// Message 292 (guild): Int(2).
uint32_t GuCliMsg292(const void* record, void*)
{
    return KeepAndAnnounce<UI_MSG_GUILD_HALL>(record, &GuCliContext::hallMap);
}

// Message 293 (guild): String(256), String(20).
uint32_t GuCliMsg293(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const char16_t* text = r.S(256);
        const char16_t* author = r.S(20);
        CopyText(ctx->announcement, text, 256);
        CopyText(ctx->author, author, 20);
        // An empty text clears the announcement: it produces no chat line, but the message below
        // still goes out, with an empty author.
        if (ctx->announcement[0] != 0)
            CommCliShowText(kAnnouncementChannel,
                            TextEncodeIdArgs(kAnnouncementString, 7, ctx->author, 8, ctx->announcement, 0));
        StateMsgSend<UI_MSG_GUILD_ANNOUNCEMENT>(
            StateMsgGuildAnnouncement{ctx->announcement, ctx->announcement[0] != 0 ? ctx->author : u""});
    });
}

// Message 294 (guild): Int(2), Int(4).
uint32_t GuCliMsg294(const void* record, void*)
{
    return GuildValue<UI_MSG_GUILD_VALUE2>(record, 294, &GuCliGuild::value2);
}

// Message 295 (guild): no field.
uint32_t GuCliMsg295(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec&) {
        // Does what message 271 does, except for reading the own name again, and also clears the
        // high mark and the invitations, which outlast a plain leave.
        LeaveGuild(ctx);
        ctx->highMark = 0;
        ClearInvitations(ctx);
        StateMsgSend<UI_MSG_GUILD_LEFT>();
    });
}

// Message 296 (guild): Int(4), Int(1).
uint32_t GuCliMsg296(const void* record, void*) { return StateMsgRelay<UI_MSG_GUILD_RESULT, RecU, RecU>(record); }

// Message 297 (guild): Int(4).
uint32_t GuCliMsg297(const void* record, void*)
{
    return WithContext(record, [](GuCliContext* ctx, CStateRec& r) {
        const uint32_t value = r.U();
        // The mark only rises until a 0 resets it: after 5 and 3 it is 5, after 0 it is 0, and a
        // following 3 makes it 3.
        ctx->highMark = value == 0 ? 0 : std::max(ctx->highMark, value);
    });
}

// Message 298 (guild): no field.
uint32_t GuCliMsg298(const void* record, void*) { return StateMsgRelay<UI_MSG_GUILD_298>(record); }
