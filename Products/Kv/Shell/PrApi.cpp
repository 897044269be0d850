// PrApi: the preference store in memory. Reads are plain array accesses;
// changes broadcast their UI message and schedule a delayed write of their
// store, so a burst of changes (a dragged window, a moved slider) makes one
// record or profile write. Pending writes are also made when the main context
// quits, so a change made just before quitting is not lost.
#include "Products/Kv/Shell/PrInt.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/PrData.h"
#include "Products/Kv/State/CharCli.h"

// Holds every preference in one global state and keeps it in step with the user interface and
// three stores. Setters pass a change to a Store helper, which drops it when nothing differs, and
// then to PrefScheduleWrite, which marks the store dirty and arms its timer. WriteTimer, or
// PrefFlush on quit, writes the store and clears its pending state. The PrefLoad functions use the
// same helpers but schedule nothing, so loading defaults or records causes no write back.
// PrefInitializeStore has to run before the functions that check for it.
PrefState g_pref;

namespace {

// Milliseconds, indexed by the kind of change: 3 seconds for kind 0 and 2 minutes for kind 1.
constexpr uint32_t kWriteDelays[2] = {3000, 120000};

void CheckInitialised() { ED_ASSERT(g_pref.initialised); }

template <uint32_t Id>
void Broadcast(uint32_t index, uint32_t value)
{
    FrUiBroadcast<Id>(PrefMsgValue{index, value});
}

void BroadcastWindow(uint32_t index)
{
    // The message points at the live slot rather than a copy, so the record must be stored before
    // this is called.
    const PrefMsgWindow msg = {index, &g_pref.windows[index]};
    FrUiBroadcast<PREF_MSG_WINDOW>(msg);
}

// Stores flag index when its truth differs; true when it was stored.
bool StoreFlag(uint32_t index, uint32_t value)
{
    ED_ASSERT(index < PREF_FLAGS);
    // Every nonzero value counts as on: setting 2 over a stored 1 is no change, and the slot keeps
    // its 1.
    if ((g_pref.flags[index] != 0) == (value != 0)) return false;
    g_pref.flags[index] = value;
    Broadcast<PREF_MSG_FLAG>(index, value);
    return true;
}

bool StoreWindow(uint32_t index, const PrefWindowRecord* record)
{
    ED_ASSERT(index < PREF_WINDOWS);
    ED_ASSERT(record != nullptr);
    // The comparison rounds coordinates, so a move of a fraction of a unit within the same rounded
    // position is dropped and the old record stays.
    if (PrefWindowEqual(&g_pref.windows[index], record)) return false;
    g_pref.windows[index] = *record;
    BroadcastWindow(index);
    return true;
}

// Returns true when the text was stored. Unlike flags and windows, a changed text sends no UI
// message.
bool StoreString(uint32_t index, const char16_t* text)
{
    ED_ASSERT(index < PREF_STRINGS);
    ED_ASSERT(text != nullptr);
    const bool caseSensitive = (PrConstText(index)->flags & PREF_STRING_CASE) != 0;
    // For a text without PREF_STRING_CASE, such as text 0, a new spelling that differs only in
    // upper and lower case is no change, and the old spelling is kept.
    const int cmp = caseSensitive ? StrCmpNW(g_pref.texts[index], text) : StrCmpNIW(g_pref.texts[index], text);
    if (cmp == 0) return false;
    StrCopyW(g_pref.texts[index], text, PREF_STRING_CHARS);
    return true;
}

// The pairs of code-mapped value index (never empty).
const PrefCodePair* CodePairs(uint32_t index, uint32_t* count)
{
    // Preset to null and zero so that the assertion below catches a table function that fills in
    // nothing. The index must belong to a code-mapped value, as codeTable is called without a
    // check.
    const PrefCodePair* pairs = nullptr;
    *count = 0;
    PrConstValue(index)->codeTable(index, &pairs, count);
    ED_ASSERT(pairs != nullptr && *count != 0);
    return pairs;
}

// Binary search in codeMap, which is kept sorted by recordId. Returns the first position whose id
// is not below recordId, possibly codeCount, so callers must test the entry there before using it.
uint32_t CodeMapFind(uint32_t recordId)
{
    uint32_t lo = 0;
    uint32_t hi = g_pref.codeCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        // With ids 24, 26, 27 and a search for 25, mid 1 (26) sets hi to 1, mid 0 (24) sets lo to
        // 1, and the result 1 is where 25 belongs.
        if (g_pref.codeMap[mid].recordId < recordId)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Keeps the code map in step with code-mapped value index now holding value.
void UpdateCodeMap(uint32_t index, uint32_t value)
{
    uint32_t count = 0;
    const PrefCodePair* const pairs = CodePairs(index, &count);
    uint32_t i = 0;
    while (i < count && static_cast<uint32_t>(pairs[i].value) != value) ++i;
    // A code-mapped value must be one that its table lists, otherwise it has no code to record.
    ED_ASSERT(i < count);
    const uint32_t code = static_cast<uint32_t>(pairs[i].code);
    const uint32_t recordId = PrConstValue(index)->recordId;
    const uint32_t at = CodeMapFind(recordId);
    const bool present = at < g_pref.codeCount && g_pref.codeMap[at].recordId == recordId;
    // A code equal to its value needs no entry, because PrefGetValueCode falls back to the stored
    // value when it finds none. An entry left from an earlier value has to go, or the old code
    // would be returned.
    if (code == value) {
        if (present) {
            // Closes the gap and keeps the order: removing entry 1 of 4 moves entries 2 and 3 down
            // by one.
            std::memmove(&g_pref.codeMap[at], &g_pref.codeMap[at + 1],
                         (g_pref.codeCount - at - 1) * sizeof(PrefCodeEntry));
            --g_pref.codeCount;
        }
    } else if (present) {
        g_pref.codeMap[at].code = code;
    } else {
        ED_ASSERT(g_pref.codeCount < PREF_CODE_MAPPED);
        // Entries from the insertion point on move up by one, so the new id lands in sorted
        // position and CodeMapFind keeps working.
        std::memmove(&g_pref.codeMap[at + 1], &g_pref.codeMap[at], (g_pref.codeCount - at) * sizeof(PrefCodeEntry));
        g_pref.codeMap[at] = {recordId, code};
        ++g_pref.codeCount;
    }
}

// Stores value index through its clamp rule and code map; schedules a write
// when asked.
void StoreValue(uint32_t index, uint32_t value, bool write)
{
    ED_ASSERT(index < PREF_VALUES);
    const PrefValueDef* const def = PrConstValue(index);
    // Clamping comes before the comparison, so an out-of-range request that clamps to the current
    // value counts as no change.
    if (def->clamp != nullptr) value = def->clamp(value);
    if (value == g_pref.values[index]) return;
    g_pref.values[index] = value;
    if (def->codeTable != nullptr) UpdateCodeMap(index, value);
    if (write) PrefScheduleWrite(def->store, PREF_CHANGE_SETTING);
}

void WriteTimer(const EvtEvent*, const void* data);

void QuitHandler(const EvtEvent*, const void*)
{
    // Forgotten before the flush, so that a later context, even one at the same address, gets its
    // own quit handler.
    g_pref.quitContext = nullptr;
    PrefFlush();
}

// Makes sure the current context flushes pending writes when it quits.
void WatchQuit()
{
    CEvtContext* const context = EvtGetContext();
    // Without a context there is nothing to register with, and a context already watched must not
    // get the handler a second time.
    if (context == nullptr || context == g_pref.quitContext) return;
    g_pref.quitContext = context;
    // Ahead of the shell's own quit handler, while the sessions still run.
    EvtRegisterHandler(EVT_QUIT, QuitHandler, 1);
}

// Writes store s now; false when the write failed and must be retried.
bool WriteStore(uint32_t store)
{
    // The profile lives in the data archive: with none open there is nowhere
    // to save it yet, so the change stays pending.
    if (store == PREF_STORE_LOCAL) return ArchiveGetDefaultNative() != nullptr && PrefWriteLocal();
    Array record;
    ArrayInit(&record);
    // The account and character stores are each sent as one whole record built from the current
    // state, not as single changes.
    PrefBuildRecord(store, &record);
    if (store == PREF_STORE_ACCOUNT)
        GcStorePreferences(record.count, record.data);
    else
        CharCliSendPrefsBlock(record.count, record.data);
    ArrayFree(&record);
    // The server stores report success once the record is handed over; a retry can come from the
    // local profile alone.
    return true;
}

void WriteTimer(const EvtEvent*, const void* data)
{
    uint32_t store = 0;
    // The timer's data carries the store index it was set with; copying the bytes makes no
    // assumption about their alignment.
    std::memcpy(&store, data, sizeof(store));
    ED_ASSERT(g_pref.armed != 0);
    // A timer that arrives after its store was cleared is ignored.
    if (store >= PREF_STORES || (g_pref.armed & (1u << store)) == 0) return;
    const bool written = WriteStore(store);
    // Clearing has to come before the retry is scheduled. With the old pendingSince still in place
    // the elapsed time would use up the delay, and the failed write would be repeated at once
    // instead of after a full wait.
    PrefClearPending(store);
    // A profile that could not be saved keeps its change pending and is tried
    // again after the settings delay.
    if (!written) PrefScheduleWrite(store, PREF_CHANGE_SETTING);
}

void KillTimer(uint32_t store)
{
    // Resets and flushes may run with no current context, and then there is no timer to remove.
    if (EvtGetContext() != nullptr) EvtKillTimer(WriteTimer, store);
}

} // namespace

// Internal -----------------------------------------------------------------------------

uint32_t PrefGetWriteDelay(uint32_t kind)
{
    ED_ASSERT(kind < 2);
    return kWriteDelays[kind];
}

void PrefScheduleWrite(uint32_t store, uint32_t kind)
{
    ED_ASSERT(store < PREF_STORES);
    // During playback changes stay in memory: the store is not even marked dirty, so PrefFlush
    // does not write them either.
    if (EvtIsPlayback()) return;
    const uint32_t now = TimeGetMs();
    const uint32_t bit = 1u << store;
    uint32_t elapsed = 0;
    // The first change since the last write starts the clock and later ones keep it, so a steady
    // stream of changes cannot put the write off without end.
    if ((g_pref.dirty & bit) == 0) {
        g_pref.pendingSince[store] = now;
        g_pref.dirty |= bit;
    } else {
        // Unsigned subtraction gives the right span even when the millisecond counter wraps
        // between the two readings.
        elapsed = now - g_pref.pendingSince[store];
    }
    const uint32_t full = PrefGetWriteDelay(kind);
    // With a full delay of 3000, a first change arms 3000 ms; a second one 1000 ms later has 2000
    // left and still fires 3000 ms after the first. Once the full delay has passed, the remainder
    // is 0.
    const uint32_t delay = elapsed < full ? full - elapsed : 0;
    // The shorter delay wins, so an urgent change brings forward a slow one: with 120000 armed, a
    // change of the 3000 kind made 1000 ms later arms 2000. PREF_NOT_ARMED must be at least as
    // large as every delay for this to work.
    const uint32_t d = g_pref.armedDelay[store] < delay ? g_pref.armedDelay[store] : delay;
    // The old timer goes first, so each store has one timer running.
    EvtKillTimer(WriteTimer, store);
    // The timer takes float seconds and truncates them to ms: a quarter ms
    // more keeps float rounding from losing a whole ms.
    EvtSetTimer(WriteTimer, store, static_cast<float>((static_cast<double>(d) + 0.25) * 0.001));
    g_pref.armedDelay[store] = d;
    g_pref.armed |= bit;
    WatchQuit();
}

// Forgets a store's pending change without writing it. The timer itself is left alone, so callers
// that may have one running also call KillTimer.
void PrefClearPending(uint32_t store)
{
    ED_ASSERT(store < PREF_STORES);
    g_pref.armedDelay[store] = PREF_NOT_ARMED;
    g_pref.pendingSince[store] = TimeGetMs();
    g_pref.dirty &= ~(1u << store);
    g_pref.armed &= ~(1u << store);
}

uint32_t PrefFindAllowedIndex(uint32_t option, int32_t value)
{
    const PrefOptionDef* const def = PrConstOption(option);
    ED_ASSERT(def->count != 0);
    for (uint32_t i = 0; i < def->count; ++i)
        if (def->allowed[i] == value) return i;
    // A value outside the list becomes the first choice. For the list -1, 0, 1, 2 the value 1
    // gives index 2 and the value 5 gives index 0, which stands for -1.
    return 0;
}

void PrefLoadFlag(uint32_t index, uint32_t value) { StoreFlag(index, value); }

void PrefLoadOption(uint32_t index, uint32_t choice)
{
    ED_ASSERT(index < PREF_OPTIONS);
    // The choice is stored unchecked; PrefOptionValue deals with one beyond the list when it is
    // read.
    g_pref.options[index] = choice;
}

// Still applies the clamp rule and the code map, but schedules no write and sends no UI message.
void PrefLoadValue(uint32_t index, uint32_t value) { StoreValue(index, value, false); }

void PrefSetValueFromCode(uint32_t index, uint32_t code)
{
    ED_ASSERT(index < PREF_VALUES);
    if (PrConstValue(index)->codeTable != nullptr) {
        uint32_t count = 0;
        const PrefCodePair* const pairs = CodePairs(index, &count);
        // A code that the table does not list gives the first pair's value, the same one the
        // account defaults use.
        uint32_t value = static_cast<uint32_t>(pairs[0].value);
        for (uint32_t i = 0; i < count; ++i) {
            if (static_cast<uint32_t>(pairs[i].code) == code) {
                value = static_cast<uint32_t>(pairs[i].value);
                break;
            }
        }
        code = value;
    }
    StoreValue(index, code, false);
}

void PrefLoadString(uint32_t index, const char16_t* text) { StoreString(index, text); }

void PrefLoadWindow(uint32_t index, const PrefWindowRecord* record) { StoreWindow(index, record); }

// Replaces the key map in memory only. Callers that need the controls to follow must call
// FrKeyMapSet afterwards.
void PrefLoadKeyMap(const uint32_t* entries)
{
    ED_ASSERT(entries != nullptr);
    if (std::memcmp(g_pref.keyMap, entries, sizeof(g_pref.keyMap)) != 0)
        std::memcpy(g_pref.keyMap, entries, sizeof(g_pref.keyMap));
}

uint32_t PrefGetValueCode(uint32_t index)
{
    ED_ASSERT(index < PREF_VALUES);
    if (PrConstValue(index)->codeTable != nullptr) {
        const uint32_t recordId = PrConstValue(index)->recordId;
        const uint32_t at = CodeMapFind(recordId);
        // A missing entry means that code and value are the same, so the stored value below is the
        // answer.
        if (at < g_pref.codeCount && g_pref.codeMap[at].recordId == recordId) return g_pref.codeMap[at].code;
    }
    return g_pref.values[index];
}

uint32_t PrefGetChoice(uint32_t index)
{
    ED_ASSERT(index < PREF_OPTIONS);
    return g_pref.options[index];
}

bool PrefIsCodeMapped(uint32_t index) { return PrConstValue(index)->codeTable != nullptr; }

void PrefInitializeStore()
{
    if (g_pref.initialised) return;
    // Set first, so that handlers reached by the broadcasts of the loads below can already use the
    // checked functions. A second call returns early.
    g_pref.initialised = true;
    // Puts PREF_NOT_ARMED into each armed delay; a zero left there would win the minimum in
    // PrefScheduleWrite and make every write immediate.
    for (uint32_t s = 0; s < PREF_STORES; ++s) PrefClearPending(s);
    PrefResetWindowDefaults();
    PrefResetAccountDefaults();
    PrefResetCharacterDefaults();
    PrefResetLocalDefaults();
    // Without a data archive there is no profile: the defaults stand.
    if (ArchiveGetDefaultNative() != nullptr) PrefReadLocal();
}

int32_t PrefOptionValue(uint32_t index)
{
    const PrefOptionDef* const def = PrConstOption(index);
    ED_ASSERT(def->count != 0);
    // A choice index read from a profile may lie beyond the list: it reads as
    // the first allowed value rather than outside the list.
    const uint32_t choice = g_pref.options[index];
    return def->allowed[choice < def->count ? choice : 0];
}

// The API ------------------------------------------------------------------------------

void PrefSetFlag(uint32_t index, uint32_t value)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_FLAGS);
    if (StoreFlag(index, value)) PrefScheduleWrite(PrConstFlag(index)->store, PREF_CHANGE_SETTING);
}

void PrefSetOption(uint32_t index, int32_t value)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_OPTIONS);
    // A value that is not allowed is not refused but stored as the first choice.
    const uint32_t choice = PrefFindAllowedIndex(index, value);
    if (choice == g_pref.options[index]) return;
    g_pref.options[index] = choice;
    PrefScheduleWrite(PrConstOption(index)->store, PREF_CHANGE_SETTING);
}

void PrefSetValue(uint32_t index, uint32_t value)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_VALUES);
    const PrefValueDef* const def = PrConstValue(index);
    // Values without PREF_VALUE_CHECKED are clamped silently in StoreValue; checked ones are
    // reported first and then clamped in the same way.
    if ((def->flags & PREF_VALUE_CHECKED) != 0 && def->clamp != nullptr) {
        const uint32_t clamped = def->clamp(value);
        if (clamped != value) {
            LogMsg(LOG_LEVEL_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", index, value, clamped);
            ED_FAIL("Pref: Client value out of range");
        }
    }
    StoreValue(index, value, true);
    // Sent even when nothing changed and with the stored value, so a control that asked for an
    // out-of-range value learns what it became.
    Broadcast<PREF_MSG_VALUE>(index, g_pref.values[index]);
}

void PrefSetString(uint32_t index, const char16_t* text)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_STRINGS);
    ED_ASSERT(text != nullptr);
    if (StoreString(index, text)) PrefScheduleWrite(PrConstText(index)->store, PREF_CHANGE_SETTING);
}

void PrefGetWindow(uint32_t index, PrefWindowRecord* out)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_WINDOWS);
    ED_ASSERT(out != nullptr);
    *out = g_pref.windows[index];
}

// Returns 0 when the record was stored and 1 when it equals the current one, in which case nothing
// is broadcast or scheduled.
int PrefSetWindow(uint32_t index, const PrefWindowRecord* record)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_WINDOWS);
    if (!StoreWindow(index, record)) return 1;
    PrefScheduleWrite(PrConstWindow(index)->store, PREF_CHANGE_WINDOW);
    return 0;
}

void PrefShowWindow(uint32_t index, bool shown)
{
    ED_ASSERT(index < PREF_WINDOWS);
    PrefWindowRecord& record = g_pref.windows[index];
    if (((record.flags & PREF_WINDOW_SHOWN) != 0) == shown) return;
    // The bit is known to differ here, so flipping it gives the wanted state and leaves position
    // and anchor bits alone.
    record.flags ^= PREF_WINDOW_SHOWN;
    PrefScheduleWrite(PrConstWindow(index)->store, PREF_CHANGE_WINDOW);
    BroadcastWindow(index);
}

uint32_t PrefIsWindowShown(uint32_t index)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_WINDOWS);
    // The result is the flag bit itself, so test it for nonzero rather than comparing it with 1.
    return g_pref.windows[index].flags & PREF_WINDOW_SHOWN;
}

bool PrefIsWindowDefault(uint32_t index)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_WINDOWS);
    PrefWindowRecord def;
    PrefDefaultWindow(index, &def);
    return PrefWindowEqual(&g_pref.windows[index], &def);
}

// Goes through PrefSetWindow and is therefore written later, unlike PrefResetWindowDefaults, which
// only loads.
void PrefResetWindow(uint32_t index)
{
    PrefWindowRecord def;
    PrefDefaultWindow(index, &def);
    PrefSetWindow(index, &def);
}

bool PrefWindowEqual(const PrefWindowRecord* a, const PrefWindowRecord* b)
{
    // Flags must match exactly, coordinates after rounding: 10.2 and 10.4 are equal, 10.4 and 10.6
    // are not.
    return a->flags == b->flags && MathRoundToInt(a->x0) == MathRoundToInt(b->x0) &&
           MathRoundToInt(a->y0) == MathRoundToInt(b->y0) && MathRoundToInt(a->x1) == MathRoundToInt(b->x1) &&
           MathRoundToInt(a->y1) == MathRoundToInt(b->y1);
}

namespace {

// Record flag bits 1-5 and their anchor flags. The stored records keep their
// bits: the record's "bottom" bit 0x8 is the anchor's top edge and its "top"
// bit 0x20 the anchor's bottom edge.
struct FlagMap {
    uint32_t record;
    uint32_t anchor;
};
constexpr FlagMap kFlagMap[5] = {
    {PREF_WINDOW_DEFAULT, FR_ANCHOR_FORM},  {PREF_WINDOW_LEFT, FR_ANCHOR_LEFT}, {PREF_WINDOW_BOTTOM, FR_ANCHOR_TOP},
    {PREF_WINDOW_RIGHT, FR_ANCHOR_RIGHT},   {PREF_WINDOW_TOP, FR_ANCHOR_BOTTOM},
};
// Bits 1 to 5, the five record flags of the table; the shown bit lies outside it.
constexpr uint32_t kAnchorBits = 0x3E;

} // namespace

void PrefWindowToAnchor(const PrefWindowRecord* record, FrAnchorRecord* out)
{
    std::memset(out, 0, sizeof(*out));
    for (const FlagMap& m : kFlagMap)
        if ((record->flags & m.record) != 0) out->flags |= m.anchor;
    // The two y values change places, in line with the swapped top and bottom flags.
    // PrefMakeWindowRecord makes the reverse exchange, and the two must stay in step.
    out->x1 = record->x0;
    out->y1 = record->y1;
    out->x2 = record->x1;
    out->y2 = record->y0;
}

void PrefMakeWindowRecord(uint32_t index, const FrAnchorRecord* anchor, PrefWindowRecord* out)
{
    CheckInitialised();
    ED_ASSERT(index < PREF_WINDOWS);
    *out = g_pref.windows[index];
    // The copy of the stored record supplies the bits an anchor does not carry, such as shown;
    // just the anchor bits are rebuilt. The result is not stored here.
    out->flags &= ~kAnchorBits;
    for (const FlagMap& m : kFlagMap)
        if ((anchor->flags & m.anchor) != 0) out->flags |= m.record;
    out->x0 = anchor->x1;
    out->y1 = anchor->y1;
    out->x1 = anchor->x2;
    out->y0 = anchor->y2;
}

const uint32_t* PrefGetKeyMap()
{
    CheckInitialised();
    // Points at the live map, so later key changes show through it.
    return g_pref.keyMap;
}

void PrefSetKeyMap(uint32_t count, const uint32_t* entries)
{
    CheckInitialised();
    ED_ASSERT(count == PREF_KEYS);
    ED_ASSERT(entries != nullptr);
    if (std::memcmp(g_pref.keyMap, entries, sizeof(g_pref.keyMap)) == 0) return;
    std::memcpy(g_pref.keyMap, entries, sizeof(g_pref.keyMap));
    PrefScheduleWrite(PREF_STORE_ACCOUNT, PREF_CHANGE_SETTING);
    FrKeyMapSet(PREF_KEYS, g_pref.keyMap);
}

uint32_t PrefGetChatFilterLevel()
{
    CheckInitialised();
    const int32_t territory = GcGetAccountTerritory();
    // These two territories force level 3 whatever the flags say, and PrefSetChatFilterLevel
    // cannot set that level.
    if (territory == 5 || territory == 6) return 3;
    if (g_pref.flags[2] != 0) return 2;
    if (g_pref.flags[3] == 0) return 1;
    return 0;
}

void PrefSetChatFilterLevel(uint32_t level)
{
    ED_ASSERT(level <= 2);
    // Level 2 is flag 2, level 0 is flag 3, and level 1 is neither. Both are written each time so
    // that the flag of the former level is turned off.
    PrefSetFlag(2, level == 2 ? 1 : 0);
    PrefSetFlag(3, level == 0 ? 1 : 0);
}

void PrefRecommendGraphicsFrom(uint32_t caps, uint32_t videoMemory, uint32_t l19, uint32_t l20, PrefGraphics* out)
{
    // Rounds to the nearest megabyte, so a card reporting 63.5 MB counts as 64 and passes the
    // limit for postProcess.
    const uint32_t mb = (videoMemory + 0x80000u) >> 20;
    const bool c40 = (caps & 0x40) != 0;
    const bool c1000 = (caps & 0x1000) != 0;
    const bool c100000 = (caps & 0x100000) != 0;
    // For caps 0x101040, 64 MB and both levels 1, the results are texFilterMode 0, postProcess 1,
    // reflections 2, shadowQuality 2, terrainQuality 3 and textureLod 0.
    out->texFilterMode = c1000 && c100000 && l19 >= 2 ? 1 : 0;
    out->postProcess = c1000 && mb >= 64 && c100000 && l19 >= 1 ? 1 : 0;
    if (c40 && mb >= 32)
        out->reflections = l20 < 1 ? 1 : l20 < 2 ? 2 : 3;
    else
        out->reflections = 0;
    out->shadowQuality = mb > 32 && l20 >= 1 ? 2 : 1;
    if (mb >= 16 && c40 && (l19 != 0 || l20 != 0))
        out->terrainQuality = mb > 32 && c1000 ? 3 : 2;
    else
        out->terrainQuality = 1;
    out->textureLod = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

void PrefRecommendGraphics(bool fromDevice, PrefGraphics* out)
{
    ED_ASSERT(out != nullptr);
    uint32_t caps = 0;
    uint32_t memory = 0;
    // Without a device these levels stay 1, so texFilterMode comes out 0 and reflections at most
    // 2.
    uint32_t l19 = 1;
    uint32_t l20 = 1;
    if (fromDevice) {
        caps = GrDeviceGetState(nullptr, 18);
        memory = GrDeviceGetState(nullptr, 23);
        l19 = GrDeviceGetState(nullptr, 19);
        l20 = GrDeviceGetState(nullptr, 20);
    } else {
        GrDeviceQueryCaps(0, 0, 0, nullptr, &caps, &memory);
    }
    PrefRecommendGraphicsFrom(caps, memory, l19, l20, out);
}

void PrefResetServerStores()
{
    CheckInitialised();
    for (uint32_t s = PREF_STORE_ACCOUNT; s <= PREF_STORE_CHARACTER; ++s) {
        // Pending changes are dropped, not written, so they cannot reach the next account or
        // character. The loop relies on the two server stores having consecutive numbers.
        PrefClearPending(s);
        KillTimer(s);
    }
    PrefResetWindowDefaults();
    PrefResetAccountDefaults();
    PrefResetCharacterDefaults();
}

void PrefLoadAccountRecord(uint32_t size, const void* data)
{
    CheckInitialised();
    ED_ASSERT(size != 0 || data == nullptr);
    PrefParseRecord(PREF_STORE_ACCOUNT, size, data);
    // Parsing may have loaded a new key map into memory, and the controls do not follow until it
    // is passed on.
    FrKeyMapSet(PREF_KEYS, g_pref.keyMap);
}

void PrefLoadCharacterRecord(uint32_t size, const void* data)
{
    CheckInitialised();
    ED_ASSERT(size != 0 || data == nullptr);
    PrefParseRecord(PREF_STORE_CHARACTER, size, data);
}

void PrefFlush()
{
    if (!g_pref.initialised) return;
    for (uint32_t s = 0; s < PREF_STORES; ++s) {
        if ((g_pref.dirty & (1u << s)) == 0) continue;
        // The timer is removed before the write so that it does not fire later for a change
        // already written.
        KillTimer(s);
        WriteStore(s);
        PrefClearPending(s);
    }
}
