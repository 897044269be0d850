// AvCharAnim: the character animation sets and their cache.
#include "Engine/Agent/AvCharAnim.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"

namespace {

// Stands for no group, both in the alternative column of the action table and in an answer of
// AvSeqLookup.
constexpr uint32_t N = 0xffffffffu;
constexpr uint32_t kSlots = AV_CHAR_STANCES * AV_CHAR_ACTIONS;
// A set released this long ago is dropped by a sweep; sweeps run at most
// this often.
constexpr uint32_t kIdleMs = 60000;
constexpr uint32_t kSweepMs = 15000;
// The run key of a fidget lies in letter index 4 of its group.
constexpr uint32_t kFidgetBase = 0x30000000u;

} // namespace

// Rows: group, alternative, priority, then words 3-7.
const AvCharActionRow CharActionTable[AV_CHAR_ACTIONS] = {
    {0x33e48df5, N, 0, 0, 0, 0, 0, 0},          {0x33e48d3c, N, 0, 0, 0, 0, 0, 0},
    {0x33e46f23, N, 0, 0, 0, 0, 0, 0},          {0x3712868a, N, 1, 0, 0, 0, 0x20, 0},
    {0x372f7bdc, N, 10, 0, 0, 0, 0, 4},         {0x370d234d, 0x33e3fea7, 10, 0, 0, 0, 0, 4},
    {0x33e46e31, N, 10, 0, 0, 0, 0, 4},         {0x37128598, N, 11, 0, 0, 0, 0x20, 4},
    {0x31b7057b, N, 18, 0, 0, 0, 0, 4},         {0x372f7cce, N, 18, 0, 0, 0, 0, 4},
    {0x300025fb, N, 18, 0, 0, 0, 0, 4},         {0x370d243f, N, 18, 0, 0, 0, 0, 4},
    {0xfffffffd, N, 20, 0, 2, 0, 0, 4},         {0xfffffffd, N, 20, 0, 2, 0, 0, 0},
    {0x3001ce8e, N, 30, 0, 0, 0, 0, 4},         {0x30022d0d, N, 30, 0, 0, 0, 0, 4},
    {0x33bbd495, N, 30, 0, 0, 0, 0, 4},         {0x365be353, N, 40, 0, 8, 0, 0, 0},
    {0x337428c9, N, 40, 0, 8, 0, 0, 0},         {0x3712c1c2, N, 40, 0, 8, 0, 0, 0},
    {0x372c6088, N, 40, 0, 8, 0, 0, 0},         {0x365bd0e4, N, 40, 0, 8, 0, 0, 0},
    {0x37136d6f, N, 40, 0, 8, 0, 0, 0},         {0x372d0c35, N, 40, 0, 8, 0, 0, 0},
    {0x365bea51, N, 40, 0, 8, 0, 0, 0},         {0x304ed229, N, 40, 0, 8, 0, 0, 0},
    {0x304fef53, N, 40, 0, 8, 0, 0, 0},         {0x371386dc, N, 40, 0, 8, 0, 0, 0},
    {0x372d25a2, N, 40, 0, 8, 0, 0, 0},         {0x35a3bf31, 0, 40, 0, 8, 0, 0, 0},
    {0x365bf223, 0x37316ac3, 40, 0, 8, 0, 0, 0}, {0x36ff1a97, N, 40, 0, 8, 0, 0, 0},
    {0x304fef10, N, 40, 0, 8, 0, 0, 0},         {0x35b1c59c, N, 50, 0, 0, 0, 0, 4},
    {0x33d7112b, 0x300f0b66, 50, 0, 0x400, 0, 0, 4}, {0x3712868a, N, 110, 0, 0, 0x20, 0, 0},
    {0x30321b82, N, 110, 0, 1, 0, 0, 0},        {0x3158bd67, N, 110, 0, 1, 0, 0, 0},
    {0x36557af2, N, 110, 0, 1, 0, 0, 0},        {0x3719e6e0, N, 110, 0, 1, 0, 0, 0},
    {0x305ea15b, N, 110, 0, 0, 0, 0, 0},        {0x337c96c1, N, 120, 0, 0, 0x20, 0, 4},
    {0x3001dcfe, N, 120, 0, 0, 0x20, 0, 4},     {0x3011e7b1, N, 120, 0, 0, 0x20, 0, 4},
    {0x34d2901f, N, 120, 1, 0, 0x20, 0, 4},     {0xfffffffc, N, 120, 0, 0, 0, 0, 4},
    {0x34249693, N, 120, 0, 1, 0, 0, 4},        {0x35621277, N, 120, 0, 1, 0, 0, 4},
    {0x30398267, N, 120, 0, 1, 0, 0, 4},        {0x3160244c, N, 120, 0, 1, 0, 0, 4},
    {0x305009be, N, 120, 0, 1, 0, 0, 4},        {0x3176aba3, N, 120, 0, 1, 0, 0, 4},
    {0x37306e37, 0x30500ff1, 120, 0, 1, 0, 0, 4}, {0x338019b5, N, 180, 0, 0, 0, 0, 4},
    {0x36738a6d, N, 180, 0, 0, 0, 0, 4},        {0x338019b5, 0x36d2d133, 200, 0, 0x410, 0, 0, 4},
    {0x3001eff5, N, 201, 0, 0x410, 0, 0, 4},    {0x33e47bf0, N, 200, 0, 0x410, 0, 0, 0},
    {0x33d7112b, 0x300f0b66, 201, 0, 0x410, 0, 0, 4}, {0xfffffffe, N, 300, 0, 0, 0, 0, 4},
    {0xfffffffe, N, 300, 0, 0, 0, 0, 0},        {0x30213bc4, N, 500, 0, 0, 0, 0, 7},
    {0x30213bc4, N, 500, 0, 0x400, 0, 0, 4},
};

// The preference bytes are row numbers of this table, not letters, so reordering rows means
// rewriting every list: row 0 ('u') begins with 1, which is 's'. A row never lists itself.
const AvCharStanceRow CharStanceTable[AV_CHAR_STANCES] = {
    {'u', 19, {1, 9, 5, 3, 4, 8, 7}}, {'s', 17, {9, 5, 0, 3, 4, 8, 7}}, {'w', 20, {1, 9, 5, 0, 3, 4, 7}},
    {'h', 7, {4, 2, 1, 9, 0, 8, 7}},  {'b', 1, {1, 2, 9, 0, 3, 8, 7}},  {'t', 18, {1, 7, 8, 0, 4, 3, 9}},
    {'p', 14, {3, 4, 0, 1, 8, 7, 9}}, {'r', 16, {1, 2, 8, 9, 0, 4, 3}}, {'c', 2, {7, 1, 2, 9, 0, 3, 4}},
    {'d', 3, {1, 2, 5, 0, 3, 8, 4}},  {'y', 22, {3, 8, 2, 1, 0, 7, 9}}, {'a', 0, {5, 1, 8, 2, 7, 3, 9}},
};

// Must stay in ascending order, because IsFidgetKey does a binary search.
const uint32_t CharFidgetKeys[6] = {0x3036f616, 0x313ac9d1, 0x358f8a7b, 0x48a1b171, 0x5e4178ff, 0xbec590c6};

namespace {

// Both containers are intrusive: their links lie inside CCharAnimSet, so a set must leave both
// before its memory goes.
struct AnimCache {
    Hash hash;
    List idle;
    uint32_t lastSweep = 0;
    bool ready = false;
};

// The containers need their member offsets before any use, so every access goes through here and
// the first one sets them up.
AnimCache& Cache()
{
    static AnimCache cache;
    if (!cache.ready) {
        HashInit(&cache.hash, offsetof(CCharAnimSet, hashEntry), 8);
        ListInitAt(&cache.idle, offsetof(CCharAnimSet, idleLink));
        cache.ready = true;
    }
    return cache;
}

// Undoes AvCharAnimGetSet: the set came from MemAlloc and placement new, so the destructor is
// called by hand before MemFree. Unlinking comes first because both links live in the memory being
// freed.
void Destroy(CCharAnimSet* set)
{
    AnimCache& c = Cache();
    ListUnlink(&c.idle, set);
    HashRemove(&c.hash, set);
    set->~CCharAnimSet();
    MemFree(set);
}

// Drops the sets idle for more than a minute, at most every 15 s. Times are
// compared as unsigned differences, so the clock's wrap is harmless.
void Sweep()
{
    // Runs only from a get or a release, so an idle set can stay far longer than a minute when
    // neither is called.
    AnimCache& c = Cache();
    if (ListIsEmpty(&c.idle)) return;
    const uint32_t now = TimeGetMs();
    if (now - c.lastSweep < kSweepMs) return;
    c.lastSweep = now;
    auto* set = ListHeadT<CCharAnimSet>(&c.idle);
    while (set) {
        // The successor is read first, since Destroy frees the link it is read from.
        auto* next = ListNextT<CCharAnimSet>(&c.idle, set);
        if (now - set->releaseTime > kIdleMs) {
            ED_ASSERT(set->refs == 1);
            Destroy(set);
        }
        set = next;
    }
}

// The run index of the lower bound of key, or runs.Count().
uint32_t LowerBound(const CCharAnimSet* set, uint32_t key)
{
    // Needs runs in ascending key order, which Build takes over from the order of
    // ModelListSequences. With keys 10, 20, 30 and key 20, the range 0..3 shrinks to 0..1 and then
    // to 1..1, giving 1.
    uint32_t lo = 0, hi = set->runs.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (set->runs[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The run of exactly key, or -1.
int32_t FindRun(const CCharAnimSet* set, uint32_t key)
{
    const uint32_t i = LowerBound(set, key);
    return i < set->runs.Count() && set->runs[i].key == key ? static_cast<int32_t>(i) : -1;
}

bool IsFidgetKey(uint32_t key)
{
    return std::binary_search(std::begin(CharFidgetKeys), std::end(CharFidgetKeys), key);
}

// Collapses equal neighbouring keys into runs and leaves every slot unresolved. Keys 5, 5, 9
// become the runs {5, 0, 2} and {9, 2, 1}, so a run's first and count address the model's sequence
// list directly.
void Build(CCharAnimSet* set, HModel model, const char16_t* name, uint32_t wantFidgets)
{
    StrCopyW(set->name, name, 260);
    TArray<uint32_t> keys(64);
    ModelListSequences(model, &keys);
    ModelListLinkKeys(model, &set->linkKeys);
    // AvCharAnimHasLinkKey searches this array by halves and relies on the sort.
    std::sort(set->linkKeys.Data(), set->linkKeys.Data() + set->linkKeys.Count());
    for (uint32_t i = 0; i < keys.Count();) {
        uint32_t end = i + 1;
        while (end < keys.Count() && keys[end] == keys[i]) ++end;
        const uint32_t key = keys[i];
        set->runs.Add(AvCharRun{key, i, end - i});
        // The remainder test is a cheap filter that spares most keys the table search.
        if (wantFidgets && (key - kFidgetBase) % 23 == 4 && IsFidgetKey(key)) set->fidgetKeys.Add(key);
        i = end;
    }
    // Slots hold run indices in 16 bits.
    ED_ASSERT(set->runs.Count() <= 0xffff);
    // The zero fill matters: 0 is what AvCharAnimResolve reads as unresolved.
    set->slots.GrowZero(kSlots);
}

// Resolves a slot: the run index, or 255.
uint16_t ResolveSlot(CCharAnimSet* set, uint32_t stance, uint32_t action)
{
    // The primary group is tried through all three levels before the alternative gets a turn, and
    // within a level the stance matters most: own stance, then its preferences, then the rest. A
    // more specific level in a foreign stance therefore beats a later level in the own stance.
    const AvCharActionRow& row = CharActionTable[action];
    const AvCharStanceRow& own = CharStanceTable[stance];
    const uint32_t groups[2] = {row.group, row.alt};
    for (uint32_t group : groups) {
        if (group == N) continue;
        for (uint32_t level = 0; level < 3; ++level) {
            const uint32_t g = AvSeqLookup(group, level);
            if (g == N) continue;
            // Eight is the own stance plus its seven preferences. With bit 0 of ownStance set,
            // level 0 accepts the own stance alone, and the wider search starts at level 1.
            const uint32_t n = level == 0 && (row.ownStance & 1) ? 1 : 8;
            bool tried[AV_CHAR_STANCES] = {};
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t s = k == 0 ? stance : own.prefs[k - 1];
                tried[s] = true;
                const int32_t run = FindRun(set, AvCharGroupKey(g, CharStanceTable[s].letterIndex));
                if (run >= 0) return static_cast<uint16_t>(run);
            }
            if (n == 1) continue;
            // The four stances outside the preference list come last, in table order.
            for (uint32_t s = 0; s < AV_CHAR_STANCES; ++s) {
                if (tried[s]) continue;
                const int32_t run = FindRun(set, AvCharGroupKey(g, CharStanceTable[s].letterIndex));
                if (run >= 0) return static_cast<uint16_t>(run);
            }
        }
    }
    // This answer is stored in the slot too, so a fruitless search is not repeated.
    return AV_CHAR_SLOT_NONE;
}

} // namespace

uint32_t AvCharLetterIndex(char letter)
{
    const int c = letter;
    // Expects a lower-case letter. Each step closes a gap left by a letter without an index of its
    // own: 'k' gives 10 - 1 = 9, the same as 'j', and 'v' gives 21 - 2 - 4 = 15, the same as 'q'.
    int index = c - 'a';
    if (c > 'j') --index;
    if (c > 'u') --index;
    if (c > 'y') --index;
    if (c == 'v') index -= 4;
    if (c == 'z') --index;
    return static_cast<uint32_t>(index);
}

uint32_t AvCharGroupKey(uint32_t group, uint32_t letterIndex)
{
    // Neighbouring groups lie 23 keys apart and letter indices run from 0 to 22, so they do not
    // overlap. Modulo 2^32, group 0x30000000 with index 4 gives 0x50000000 + 4 - 0x20000000 =
    // 0x30000004, which is why Build looks for remainder 4 from kFidgetBase.
    return 23u * group + letterIndex - 0x20000000u;
}

CCharAnimSet* AvCharAnimGetSet(HModel model, uint32_t wantFidgets)
{
    AnimCache& c = Cache();
    Sweep();
    char16_t name[260] = {};
    ModelGetFileName(model, 260, name);
    const uint32_t hash = StrHashIW(name);
    for (void* e = HashFindFirst(&c.hash, hash); e; e = HashFindNext(&c.hash, e)) {
        auto* set = static_cast<CCharAnimSet*>(e);
        // Different names can share a hash, so the name decides.
        if (StrCmpNIW(set->name, name) != 0) continue;
        // Done for held sets as well as idle ones; an idle set goes from one reference to two and
        // must leave the list, or a sweep could destroy it in use.
        ListUnlink(&c.idle, set);
        ++set->refs;
        return set;
    }
    auto* set = new (MemAlloc(sizeof(CCharAnimSet), 0, "AvCharAnim", __LINE__)) CCharAnimSet;
    ListLinkInitAt(set, offsetof(CCharAnimSet, idleLink));
    HashEntryInit(&c.hash, set);
    Build(set, model, name, wantFidgets);
    HashAdd(&c.hash, set, hash);
    // One reference for the cache and one for the caller.
    set->refs = 2;
    return set;
}

void AvCharAnimReleaseSet(CCharAnimSet* set)
{
    AnimCache& c = Cache();
    Sweep();
    ED_ASSERT(set->refs >= 2);
    // Going from 3 to 2 leaves another holder; going from 2 to 1 leaves only the cache, and the
    // set becomes idle.
    if (--set->refs > 1) return;
    set->releaseTime = TimeGetMs();
    ListLink(&c.idle, set, LIST_LINK_BEFORE, nullptr);
}

void AvCharAnimShutdown()
{
    AnimCache& c = Cache();
    // Destroy unlinks the head, so each pass sees a new one and the loop ends.
    while (auto* set = ListHeadT<CCharAnimSet>(&c.idle)) {
        ED_ASSERT(set->refs == 1);
        Destroy(set);
    }
    // A set still held by an avatar outlives the avatars' shutdown: that is
    // a programming error of the caller.
    ED_ASSERT(HashFirst(&c.hash) == nullptr);
}

uint32_t AvCharAnimResolve(CCharAnimSet* set, uint32_t stance, uint32_t action, uint32_t* key, uint32_t* index)
{
    ED_ASSERT(stance < AV_CHAR_STANCES && action < AV_CHAR_ACTIONS);
    // Stance 2 with action 5 uses slot 2 + 12 * 5 = 62.
    uint16_t& slot = set->slots[stance + AV_CHAR_STANCES * action];
    // Run 0 is stored as 0 and so resolved again on the next request, with
    // the same result.
    uint16_t run = slot;
    if (run == 0) {
        run = ResolveSlot(set, stance, action);
        slot = run;
    }
    if (run == AV_CHAR_SLOT_NONE) {
        *key = AV_CHAR_NO_KEY;
        *index = 0;
        return 0;
    }
    // The slot fixes the run, but the variant is drawn anew on each call: first 4 and count 3 give
    // 4, 5 or 6. A run of one draws no random number.
    const AvCharRun& r = set->runs[run];
    *key = r.key;
    *index = r.count < 2 ? r.first : r.first + RandomGet() % r.count;
    return 1;
}

uint32_t AvCharAnimFindGroup(CCharAnimSet* set, uint32_t stance, uint32_t group, uint32_t* index)
{
    ED_ASSERT(stance < AV_CHAR_STANCES);
    const AvCharStanceRow& s = CharStanceTable[stance];
    // Looks the group up as given, without AvSeqLookup levels or the slot cache, and takes the
    // run's first sequence rather than a random one.
    const uint32_t letters[4] = {s.letterIndex, CharStanceTable[s.prefs[0]].letterIndex,
                                 CharStanceTable[s.prefs[1]].letterIndex, AvCharLetterIndex('u')};
    for (uint32_t letter : letters) {
        const int32_t run = FindRun(set, AvCharGroupKey(group, letter));
        if (run < 0) continue;
        *index = set->runs[static_cast<uint32_t>(run)].first;
        return 1;
    }
    *index = 0;
    return 0;
}

uint32_t AvCharAnimRandomFidget(CCharAnimSet* set)
{
    // Also keeps the modulo below from dividing by zero.
    if (set->fidgetKeys.Empty()) return AV_CHAR_NO_KEY;
    return set->fidgetKeys[RandomGet() % set->fidgetKeys.Count()];
}

uint32_t AvCharAnimHasLinkKey(CCharAnimSet* set, uint32_t key)
{
    const uint32_t* b = set->linkKeys.Data();
    return std::binary_search(b, b + set->linkKeys.Count(), key) ? 1 : 0;
}

void AvCharActionFlags(uint32_t current, uint32_t action, uint32_t* set, uint32_t* clear)
{
    ED_ASSERT(action < AV_CHAR_ACTIONS);
    // Going from action 12 (held 2) to 17 (held 8) sets 8 and clears 0x20 | 2 = 0x22. The same bit
    // can be in both results, as between two actions that hold 8, so the order in which the caller
    // applies them matters.
    const AvCharActionRow& row = CharActionTable[action];
    *set = row.held | row.setAtStart;
    *clear = (row.keep & 0x20) ? 0 : 0x20;
    // The bound lets 63, no current action, through without reading past the table.
    if (current < AV_CHAR_ACTIONS) *clear |= CharActionTable[current].held;
}

uint32_t AvCharAnimCount()
{
    // Counts idle sets too, since they stay in the hash until destroyed.
    return HashCount(&Cache().hash);
}

uint32_t AvCharAnimIdleCount()
{
    return ListCount(&Cache().idle);
}
