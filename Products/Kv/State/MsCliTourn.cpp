// The tournament store: the double-buffered tournament lists (357-362), the
// entries (363-365), the stages with their games (366, 367), the queries,
// the stage request and the reminder.
#include "Products/Kv/State/MsCliTourn.h"

#include "Base/rtl/Time.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateRec.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>
#include <limits>

namespace {

// Keeps tournaments in two lists indexed by id, so that readers keep the old list while a new one
// arrives. 357 opens the spare list, 359 to 362 and 367 edit the one being built, and 358 makes it
// current. With no rebuild open, both indexes name the same list and edits reach readers at once.
// Entries and pending games exist once, outside the two lists. Most changes end by working out
// again which tournament, if any, the player should be reminded of.
constexpr uint32_t kNameMax = 64;
constexpr uint32_t kGameTagMax = 6;

// Copies at most max characters and then the terminator, so out must have room for max + 1.
void CopyCut(char16_t* out, uint32_t max, const char16_t* text)
{
    uint32_t n = 0;
    for (; n < max && text[n] != 0; ++n)
        out[n] = text[n];
    out[n] = 0;
}

// Returns the same list as Current unless a 357 is waiting for its 358.
MsCliTournList& Building(MsCliTournStore& s) { return s.lists[s.building]; }
MsCliTournList& Current(MsCliTournStore& s) { return s.lists[s.current]; }

MsCliTournament* At(MsCliTournList& list, uint32_t id)
{
    return id < list.byId.size() ? list.byId[id].get() : nullptr;
}

void Clear(MsCliTournList& list)
{
    list.byId.clear();
    list.count = 0;
}

void Remove(MsCliTournList& list, uint32_t id)
{
    // The slot must hold a tournament, because the count drops unconditionally. The vector keeps
    // its length, so other ids keep their places.
    list.byId[id].reset();
    --list.count;
}

// The first entry of id (and, when value is not 0, of that value), or -1.
int32_t FindEntry(const MsCliTournStore& s, uint32_t id, uint32_t value = 0)
{
    for (size_t i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].id == id && (value == 0 || s.entries[i].value == value))
            return int32_t(i);
    return -1;
}

// Removes an entry: the last one takes its place.
void RemoveEntry(MsCliTournStore& s, int32_t index)
{
    if (index < 0)
        return;
    // Cheap, but it changes the order of the entries, so an index from FindEntry is stale after a
    // removal.
    s.entries[size_t(index)] = s.entries.back();
    s.entries.pop_back();
}

// Broadcasts that the list may be read, unless a rebuild is open.
void ListCheck(const MsCliTournStore& s)
{
    if (s.building == s.current)
        StateMsgSend<UI_MSG_TOURNAMENT_LIST_READY>();
}

std::unique_ptr<MsCliTournament> Build(CStateRec& r)
{
    auto t = std::make_unique<MsCliTournament>();
    // Each read takes the next value of the record, so these lines cannot be reordered, including
    // the local startAgo in the middle.
    t->id = r.U();
    t->type = r.U();
    t->name = r.U();
    t->f4 = r.U();
    const uint32_t startAgo = r.U();
    t->f6 = r.U();
    t->f7 = r.U();
    t->startOffset = r.U();
    t->f9 = r.U();
    t->f10 = r.U();
    t->param1 = r.U();
    t->format = r.U();
    t->param2 = r.U();
    t->f14 = r.U();
    t->f15 = r.U();
    t->f16 = r.U();
    t->f17 = r.U();
    t->f18 = r.U();
    t->f19 = r.U();
    t->f20 = r.U();
    t->f21 = r.U();
    t->f22 = r.U();
    t->reminderKind = r.U();
    // Turns an age into a moment on the local clock, so that time left can be worked out later
    // without another message. With the clock at 1000 and startAgo 100, the base is 900.
    t->startBase = TimeGetSeconds() - startAgo;
    return t;
}

// 359, and the second half of 362: stores the record at its id.
void Store(MsCliTournStore& s, std::unique_ptr<MsCliTournament> t)
{
    MsCliTournList& list = Building(s);
    const uint32_t id = t->id;
    if (id >= list.byId.size())
        list.byId.resize(id + 1);
    // Only an empty slot adds to the count; a second record for the same id replaces the first,
    // and the stages held by the old one go with it.
    if (list.byId[id] == nullptr)
        ++list.count;
    list.byId[id] = std::move(t);
    ListCheck(s);
    MsCliUpdateTournamentReminder();
}

std::unique_ptr<MsCliTournGame> BuildGame(CStateRec& r)
{
    auto g = std::make_unique<MsCliTournGame>();
    g->g1 = r.U();
    // Up to 64 characters are accepted from the record but 31 are kept; the tag below is likewise
    // cut from 6 to 4.
    CopyCut(g->name, 31, r.S(kNameMax));
    CopyCut(g->tag, 4, r.S(kGameTagMax));
    const uint32_t g4 = r.U();
    // 0xFFFF on the wire stands for -1; other values are kept as they are.
    g->g4 = g4 == 0xFFFF ? -1 : int32_t(g4);
    g->g5 = r.U();
    g->g6 = r.U();
    g->g7 = r.U();
    g->g8 = r.U();
    g->g9 = r.U();
    g->g10 = r.U();
    g->g11 = r.U();
    g->g12 = r.U();
    g->g13 = r.U();
    g->g14 = r.U();
    g->g15 = r.U();
    g->g16 = r.U();
    g->g17 = r.U();
    g->g18 = r.U();
    g->g19 = r.U();
    g->g20 = r.U();
    return g;
}

// 367: the pending games become the stage's games.
void StoreStage(MsCliTournStore& s, uint32_t id, uint32_t stage, uint32_t version)
{
    MsCliTournament* t = At(Building(s), id);
    if (t == nullptr) {
        // The collected games must go even when their tournament is unknown, or they would be
        // added to the next stage that arrives.
        s.pending.clear();
        return;
    }
    // Stages may arrive in any order: stage 2 on an empty vector leaves 0 and 1 null, which the
    // readers check for.
    if (stage >= t->stages.size())
        t->stages.resize(stage + 1);
    auto& record = t->stages[stage];
    if (record == nullptr)
        record = std::make_unique<MsCliTournStage>();
    // MsCliRequestTournamentStage measures the age of the stage from this time and sends the
    // version back to the server.
    record->time = TimeGetMs();
    record->version = version;
    record->games.clear();
    uint32_t sequence = 0;
    for (auto& game : s.pending) {
        // Numbers the games from 1 in order of arrival, starting again for each stage.
        game->sequence = ++sequence;
        record->games.push_back(std::move(game));
    }
    s.pending.clear();
    const uint32_t arg[2] = {id, stage};
    StateMsgSend<UI_MSG_TOURNAMENT_STAGE>(arg);
}

// Entries 363-365.
void Entry(MsCliTournStore& s, uint32_t code, CStateRec& r)
{
    const uint32_t id = r.U();
    const uint32_t value = r.U();
    if (code == 364) {
        // A value of 0 acts as a wildcard in FindEntry, so such a 364 removes the first entry of
        // the id whatever its value.
        const int32_t index = FindEntry(s, id, value);
        if (index < 0)
            return;
        RemoveEntry(s, index);
    } else {
        const uint32_t status = r.U();
        const char16_t* name = r.S(kNameMax);
        MsCliTournEntry* entry = nullptr;
        if (code == 363) {
            // 363 always appends, even if the id already has an entry; lookups by id alone then
            // find the first one.
            entry = &s.entries.emplace_back();
            entry->id = id;
        } else {
            // 365 looks up by id only, since the value is among the fields it replaces. An unknown
            // id is ignored without an error.
            const int32_t index = FindEntry(s, id);
            if (index < 0)
                return;
            entry = &s.entries[size_t(index)];
        }
        entry->value = value;
        entry->status = status;
        CopyCut(entry->name, 31, name);
    }
    StateMsgSend<UI_MSG_TOURNAMENTS>();
    MsCliUpdateTournamentReminder();
}

void Refuse(uint32_t code, const char* reason) { StateProtocolError("MsCli", code, reason); }

// An id of 360-362 that the building list must hold; 0 when it does not
// (reported).
MsCliTournament* Held(MsCliTournStore& s, uint32_t code, uint32_t id)
{
    MsCliTournament* t = At(Building(s), id);
    if (t == nullptr)
        Refuse(code, "tournament not in the list being built");
    return t;
}

// The reminder text and style of tournament t for entry e; null when its
// reminder kind has none.
const uint16_t* ReminderText(const MsCliTournament& t, const MsCliTournEntry& e, uint32_t* style)
{
    // Holds the format with its two parameters for ConstHeroFormatText, used by kinds 2 and 3.
    const ConstMatchText match {t.format, t.param1, t.param2};
    switch (t.reminderKind) {
    case 1:
        *style = 4;
        return TextEncodeIdArgs(59884, 10, TextEncodeId(t.name), 0);
    case 2: {
        uint32_t id = 61782;
        *style = 5;
        // Status 1 wins over a pending party entry. With neither, the text stays 61782 in style 5;
        // a pending entry gives 59885 in style 6 when both party checks hold, otherwise in style
        // 4.
        if (e.status == 1) {
            id = 63053;
            *style = 4;
        } else if (PyCliIsEntryPending()) {
            id = 59885;
            *style = PyCliHasPendingRequest() && PyCliIsFlag7() ? 6 : 4;
        }
        return TextEncodeIdArgs(id, 1, t.param1, 2, t.param2, 10, TextEncodeId(t.name), 8,
                                static_cast<const char16_t*>(e.name), 12, ConstHeroFormatText(&match), 0);
    }
    case 3:
        *style = 4;
        return TextEncodeIdArgs(59901, 10, TextEncodeId(t.name), 12, ConstHeroFormatText(&match), 1, t.param1, 2,
                                t.param2, 0);
    default: return nullptr;
    }
}

bool StatusWanted(uint32_t status)
{
    // Rejects 0, 2, 3, 5 and anything above 12.
    switch (status) {
    case 1: case 4: case 6: case 7: case 8: case 9: case 10: case 11: case 12: return true;
    default: return false;
    }
}

} // namespace

void MsCliTournMsg(uint32_t code, const void* record)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliTournStore& s = ctx->tourn;
    CStateRec r(record);
    switch (code) {
    case 357:
        // Unequal indexes mean a rebuild is open. A second 357 is refused and the list under
        // construction is left as it is.
        if (s.building != s.current) {
            Refuse(code, "a new tournament list while one is being built");
            return;
        }
        s.building = 1 - s.current;
        Clear(Building(s));
        // Entries have no second copy, so they are gone for readers at once, while the old
        // tournaments stay readable until 358.
        s.entries.clear();
        return;
    case 358:
        if (s.building == s.current) {
            Refuse(code, "no tournament list being built");
            return;
        }
        // Frees the old list, so tournament pointers obtained from it end here. The index moves
        // next, and only then is the change announced, so handlers read the new list.
        Clear(Current(s));
        s.current = s.building;
        StateMsgSend<UI_MSG_TOURNAMENTS>();
        ListCheck(s);
        MsCliUpdateTournamentReminder();
        return;
    case 359:
    case 362: {
        std::unique_ptr<MsCliTournament> t = Build(r);
        // Checked before Store, which sizes the vector by id and would otherwise let one record
        // demand a huge allocation.
        if (t->id >= MSCLI_TOURN_ID_MAX) {
            Refuse(code, "tournament id out of range");
            return;
        }
        if (code == 362) {
            if (Held(s, code, t->id) == nullptr)
                return;
            // Remove takes one off the count and Store adds it back, so a replacement leaves it
            // unchanged.
            Remove(Building(s), t->id);
        }
        Store(s, std::move(t));
        return;
    }
    case 360:
    case 361: {
        const uint32_t id = r.U();
        MsCliTournament* t = Held(s, code, id);
        if (t == nullptr)
            return;
        // 361 keeps the tournament but drops its stages and its first entry; 360 removes the
        // tournament as well.
        if (code == 361)
            t->stages.clear();
        RemoveEntry(s, FindEntry(s, id));
        if (code == 360)
            Remove(Building(s), id);
        ListCheck(s);
        if (code == 361)
            MsCliUpdateTournamentReminder();
        return;
    }
    case 363:
    case 364:
    case 365: Entry(s, code, r); return;
    case 366:
        // Pending games pile up until a 367 claims them, so this limit bounds the memory they can
        // take.
        if (s.pending.size() >= MSCLI_TOURN_PENDING_MAX) {
            Refuse(code, "too many pending tournament games");
            return;
        }
        s.pending.push_back(BuildGame(r));
        return;
    case 367: {
        const uint32_t id = r.U();
        const uint32_t stage = r.U() & 0xFFFF;   // the wire's u16
        StoreStage(s, id, stage, r.U() & 0xFF);
        return;
    }
    default: return;
    }
}

void MsCliTournReset(MsCliTournStore* store)
{
    Clear(store->lists[0]);
    Clear(store->lists[1]);
    // Equal indexes also close a rebuild that was open, so a later 357 is accepted.
    store->current = 0;
    store->building = 0;
    store->reminderShown = false;
    store->entries.clear();
    store->pending.clear();
}

const MsCliTournament* MsCliGetTournament(uint32_t id)
{
    MsCliContext* ctx = MsCliCtx();
    return ctx == nullptr ? nullptr : At(Current(ctx->tourn), id);
}

const MsCliTournament* MsCliNextTournament(uint32_t* cursor)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return nullptr;
    const MsCliTournList& list = Current(ctx->tourn);
    // The cursor is the next id to try and starts at 0. With ids 2 and 5 held, the calls return 2
    // (cursor 3), 5 (cursor 6) and then null. Ids come out in ascending order.
    for (uint32_t i = *cursor; i < list.byId.size(); ++i) {
        if (list.byId[i] != nullptr) {
            *cursor = i + 1;
            return list.byId[i].get();
        }
    }
    *cursor = uint32_t(list.byId.size());
    return nullptr;
}

uint32_t MsCliGetTournamentCount()
{
    MsCliContext* ctx = MsCliCtx();
    return ctx == nullptr ? 0 : Current(ctx->tourn).count;
}

namespace {

const MsCliTournStage* StageOf(uint32_t id, uint32_t stage)
{
    // Reads the current list, so stages stored during a rebuild stay hidden until 358.
    const MsCliTournament* t = MsCliGetTournament(id);
    if (t == nullptr || stage >= t->stages.size())
        return nullptr;
    return t->stages[stage].get();
}

} // namespace

const MsCliTournGame* MsCliGetTournamentGame(uint32_t id, uint32_t stage, uint32_t index)
{
    const MsCliTournStage* s = StageOf(id, stage);
    return s == nullptr || index >= s->games.size() ? nullptr : s->games[index].get();
}

uint32_t MsCliGetTournamentGameCount(uint32_t id, uint32_t stage)
{
    const MsCliTournStage* s = StageOf(id, stage);
    return s == nullptr ? 0 : uint32_t(s->games.size());
}

uint32_t MsCliGetTournamentEntryValue(uint32_t id)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return 0;
    // 0 is returned for a missing entry and also for an entry whose value is 0.
    const int32_t index = FindEntry(ctx->tourn, id);
    return index < 0 ? 0 : ctx->tourn.entries[size_t(index)].value;
}

void MsCliRequestTournamentStage(uint32_t id, uint32_t stage)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliTournament* t = At(Current(ctx->tourn), id);
    if (t == nullptr)
        return;
    const uint32_t now = TimeGetMs();
    // Version 0 goes out when no stage is held or the held one is too old; otherwise the held
    // version is sent.
    uint32_t version = 0;
    MsCliTournStage* record = stage < t->stages.size() ? t->stages[stage].get() : nullptr;
    if (record != nullptr) {
        version = record->version;
        if (record->time != 0) {
            const uint32_t age = now - record->time;
            // Too soon after the last reply or request for this stage: nothing is sent and the
            // time is left alone, so repeated calls do not extend the wait.
            if (age < MSCLI_STAGE_SPACING_MS)
                return;
            if (age > MSCLI_STAGE_STALE_MS)
                version = 0;
        }
        record->time = now;
    }
    MsMsgSend143(id, stage, version);
}

void MsCliUpdateTournamentReminder()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliTournStore& s = ctx->tourn;
    const uint32_t kind = MsCliMissionWord(ctx->mapId, 3);
    // Leaving here sends nothing, so a reminder already shown stays up. During a rebuild this
    // matters: the entries were cleared by 357, and a full pass would withdraw the reminder for no
    // reason.
    if (s.building != s.current || Current(s).count == 0 || ctx->mapId >= MSCLI_NO_MAP || (kind != 4 && kind != 15))
        return;
    // The walk picks the tournament; its text is made once, for the winner.
    const uint32_t now = TimeGetSeconds();
    const MsCliTournament* bestT = nullptr;
    const MsCliTournEntry* bestE = nullptr;
    uint32_t bestLeft = std::numeric_limits<uint32_t>::max();
    for (const auto& slot : Current(s).byId) {
        if (slot == nullptr)
            continue;
        const MsCliTournament& t = *slot;
        const int32_t index = FindEntry(s, t.id);
        if (index < 0)
            continue;
        const MsCliTournEntry& e = s.entries[size_t(index)];
        // Type 1 needs kind 4 and type 0 needs kind 15; other types pass with either.
        if ((t.type == 1 && kind != 4) || (t.type == 0 && kind != 15))
            continue;
        // The signed difference makes a past start negative, which counts as 0 left. With base
        // 900, offset 400 and now 1000, 300 seconds remain; at 1400 the result is -100, so 0.
        const int32_t ahead = int32_t(t.startBase + t.startOffset - now);
        const uint32_t left = ahead > 0 ? uint32_t(ahead) : 0;
        // The smallest time left wins. On a tie the lower id stays, because the walk runs in id
        // order and an equal value does not replace it.
        if (left >= bestLeft || !StatusWanted(e.status) || t.reminderKind < 1 || t.reminderKind > 3)
            continue;
        bestT = &t;
        bestE = &e;
        bestLeft = left;
    }
    MsCliTournReminder best {nullptr, 0, 0, 0};
    if (bestT != nullptr) {
        best.text = ReminderText(*bestT, *bestE, &best.style);
        best.id = bestT->id;
        best.timeLeft = bestLeft;
    }
    if (best.text != nullptr) {
        StateMsgSend<UI_MSG_TOURNAMENT_REMINDER>(best);
        s.reminderShown = true;
    } else if (s.reminderShown) {
        const MsCliTournReminder none {nullptr, 0, 0, 0};
        StateMsgSend<UI_MSG_TOURNAMENT_REMINDER>(none);
        s.reminderShown = false;
    }
}
