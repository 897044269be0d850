// AvSound: the avatars' 3-D sounds.
//
// Sounds are archive files named by file id (stream 0). Play flags: 0x41 for
// a plain one-shot (0x2041 for the player's own), and 1 (0x2001) for sounds
// whose script values are set once they are started. Every started sound's
// handle is closed at once: the sound plays on without it.
//
// The crowd window is a ring of four buckets of 1.5 s; the oldest bucket's
// index and the window's start time (on the trigger clock) move together,
// so bucket (oldest + b) mod 4 always counts the events between start +
// 1.5 b and start + 1.5 (b + 1), and the total is the sum of the four.
#include "Engine/Agent/AvSound.h"

#include <bit>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Sound/Snd.h"

namespace {

constexpr uint32_t kPlain = 0x41;
constexpr uint32_t kPlainOwn = 0x2041;
constexpr uint32_t kScripted = 0x1;
constexpr uint32_t kScriptedOwn = 0x2001;

constexpr uint32_t kCategories = 7;
constexpr uint32_t kClassBits = 10;
// File ids by class bit (rows 0x1 .. 0x200) and category 1-7 (columns).
constexpr uint32_t kCategoryFiles[kClassBits][kCategories] = {
    {79815, 78310, 78959, 175238, 205556, 205645, 80405},
    {87269, 111855, 78970, 175249, 205567, 205656, 79041},
    {79822, 78332, 78981, 175260, 205578, 205667, 79050},
    {79828, 78343, 78986, 175271, 205589, 205678, 79504},
    {175198, 175210, 175220, 175272, 205590, 205679, 175316},
    {89729, 111855, 111856, 175283, 205601, 205690, 111857},
    {79839, 78354, 79008, 175294, 205612, 205701, 79085},
    {79840, 78522, 79019, 175300, 205623, 205712, 79096},
    {175204, 175214, 175221, 175311, 205634, 205723, 175320},
    {79839, 78354, 79008, 175294, 205612, 205701, 79085},
};

constexpr uint32_t kIndices = 15;
// The crowd sound and the fallback hit sound of each index (0: none).
constexpr uint32_t kCrowdFiles[kIndices] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027, 0, 0, 0, 0, 0, 0, 0};
// Indices 1 to 7 hold 0 here, so a hit in that range whose class has no category entry stays
// silent.
constexpr uint32_t kFallbackFiles[kIndices] = {0,      0,      0,      0,      0,      0,      0,      0,
                                               111858, 107746, 111859, 107738, 111861, 107742, 111860};
constexpr uint32_t kEventFile = 230194;
constexpr uint32_t kSwishFile = 301114;
constexpr uint32_t kCastFile = 276806;

// The model's hit sound keys of class bit number h: key A, then key B, then
// the default key.
constexpr uint32_t kClassKeys[kClassBits][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
constexpr uint32_t kDefaultClassKey = 0x371374D6;

constexpr uint32_t kModelKeys[6] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};

constexpr uint32_t kWeaponKeys[240] = {
#include "Engine/Agent/AvSoundWeaponKeys.inc"
};

// Movement sounds by kind, for the flags 0x20, 0x2, 0x200, 0x40 in order.
constexpr uint32_t kMoveFlags[4] = {0x20, 0x2, 0x200, 0x40};
// Rows are the kind. The columns must keep the order of kMoveFlags, since one loop index reads
// both.
constexpr uint32_t kMoveFiles[2][4] = {{230139, 230040, 230106, 230073}, {230128, 230029, 230095, 230062}};

// Script values.
constexpr uint32_t kStrongValue = 0xD2064289;
constexpr uint32_t kDownValue = 0xD204D98E;
constexpr uint32_t kSwishValue = 0xF604410C;
constexpr uint32_t kCastA = 0x590BA63D;
constexpr uint32_t kCastC = 0x590BC47E;
constexpr uint32_t kCastB = 0x590BC668;

constexpr float kCrowdWindow = 6.0f;

// The hash link is embedded, so the table points into the entries array and the array has to
// outlive the table.
struct CategoryEntry {
    uint32_t key;   // category << 16 | class bit
    uint32_t file;
    HashEntry entry;
};

struct AvSoundState {
    Hash table;
    CategoryEntry* entries = nullptr;
    // Borrowed by PickModelSound for one call at a time and left empty between calls.
    TArray<const char16_t*> scratch;
    float width = kCrowdWindow / 4;
    float reciprocal = 4 / kCrowdWindow;
    uint32_t counts[4] = {};
    uint32_t oldest = 0;
    double start = 0;
    uint32_t total = 0;
};

AvSoundState& S()
{
    // Built on the first call. The crowd window's default values already work then, so
    // AvSoundCountEvent does not depend on AvSoundStartup.
    static AvSoundState s;
    return s;
}

uint32_t Flags(uint32_t own, bool scripted)
{
    return scripted ? (own ? kScriptedOwn : kScripted) : (own ? kPlainOwn : kPlain);
}

HSound PlayFile(uint32_t file, uint32_t flags, const Vec3& position, float range)
{
    // The extra zeroed element keeps the name terminated even when FILE_ID_NAME_CHARS characters
    // are written.
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdName(file, name);
    return SndPlay3d(name, flags, &position, range);
}

void Close(HSound sound)
{
    if (sound) HandleClose(sound);
}

// A random variant of the model's sounds under key: null when it lists none.
const char16_t* PickModelSound(HModel model, uint32_t key)
{
    AvSoundState& s = S();
    ED_ASSERT(s.scratch.Count() == 0);
    if (model == nullptr) return nullptr;
    ModelGetEventSounds(model, key, &s.scratch);
    const uint32_t n = s.scratch.Count();
    // A single variant uses up no random number. The pointer is copied out before the scratch
    // array is emptied, which the assertion above expects on the next call.
    const char16_t* name = n == 0 ? nullptr : n == 1 ? s.scratch[0] : s.scratch[RandomGet() % n];
    s.scratch.Shrink(0);
    return name;
}

uint32_t HighestBit(uint32_t bits)
{
    // For 0x200 this is 31 - 22 = 9. No bits at all gives 0, the same answer as bit 0 alone.
    return bits == 0 ? 0 : 31u - static_cast<uint32_t>(std::countl_zero(bits));
}

} // namespace

void AvSoundStartup()
{
    AvSoundState& s = S();
    ED_ASSERT(s.entries == nullptr);
    HashInit(&s.table, static_cast<int32_t>(offsetof(CategoryEntry, entry)), 8);
    s.entries = static_cast<CategoryEntry*>(MEM_ALLOC(sizeof(CategoryEntry) * kCategories * kClassBits, MEM_FLAG_ZERO));
    uint32_t n = 0;
    for (uint32_t category = 1; category <= kCategories; ++category)
        for (uint32_t bit = 0; bit < kClassBits; ++bit) {
            CategoryEntry* e = &s.entries[n++];
            // The shifts bind before the or: category 3 with bit 4 gives 0x30010, the key
            // AvSoundCategoryFile(3, 0x10) rebuilds to find file 175220.
            e->key = category << 16 | 1u << bit;
            e->file = kCategoryFiles[bit][category - 1];
            HashEntryInit(&s.table, e);
            HashAdd(&s.table, e, HashKey32(e->key));
        }
    s.width = kCrowdWindow / 4;
    s.reciprocal = 1.0f / s.width;
    for (uint32_t& c : s.counts) c = 0;
    s.oldest = 0;
    s.start = 0;
    s.total = 0;
}

void AvSoundShutdown()
{
    AvSoundState& s = S();
    if (s.entries == nullptr) return;
    // The table goes first, because its links lie inside the memory freed next.
    HashDestroy(&s.table);
    MemFree(s.entries);
    // A null pointer marks the module as stopped: lookups then answer 0, a second shutdown returns
    // early, and startup may run again.
    s.entries = nullptr;
    s.scratch.Shrink(0);
    s.scratch.Free();
}

uint32_t AvSoundCategoryFile(uint32_t category, uint32_t classBit)
{
    AvSoundState& s = S();
    if (s.entries == nullptr) return 0;
    const auto* e = static_cast<const CategoryEntry*>(HashFind(&s.table, category << 16 | classBit));
    return e ? e->file : 0;
}

uint32_t AvSoundPickClass(uint32_t bits)
{
    ED_ASSERT(bits != 0);
    const uint32_t k = static_cast<uint32_t>(std::popcount(bits));
    if (k >= 2) {
        const uint32_t r = RandomGet() % k;
        // Each pass clears the lowest set bit, so r passes leave the chosen bit lowest. For bits
        // 0x15 and r = 1, 0x15 becomes 0x14 and the return below isolates 0x4.
        for (uint32_t i = 0; i < r; ++i) bits &= bits - 1;
    }
    return bits & (~bits + 1);
}

uint32_t AvSoundWeaponKey(uint32_t n)
{
    ED_ASSERT(n < 240);
    return kWeaponKeys[n];
}

// Finds the event's bucket from its distance to the window start, first sliding the window forward
// if the event lies past its end, then counts it. The answer includes the event itself, so it is
// at least 1.
uint32_t AvSoundCountEvent(double clock)
{
    AvSoundState& s = S();
    const double d = clock - s.start;
    int64_t b = 0;
    // A clock before the window (a new trigger clock) restarts it too.
    if (d < 0 || d >= 8.0 * s.width) {
        s.start = clock;
        for (uint32_t& c : s.counts) c = 0;
        s.total = 0;
    } else {
        b = static_cast<int64_t>(d * s.reciprocal);
        // Each turn drops the oldest bucket and makes it the newest. With d = 7 s, b is 4: one
        // bucket goes, the start moves by 1.5 s and the event lands in bucket 3. The count must
        // leave the total before it is zeroed, and be zeroed before the index moves on.
        while (b >= 4) {
            s.start += s.width;
            s.total -= s.counts[s.oldest];
            s.counts[s.oldest] = 0;
            s.oldest = (s.oldest + 1) % 4;
            --b;
        }
    }
    ++s.counts[(s.oldest + static_cast<uint32_t>(b)) % 4];
    return ++s.total;
}

void AvSoundCrowdState(uint32_t counts[4], double* start)
{
    const AvSoundState& s = S();
    // Reading does not slide the window, so the counts are those left by the last counted event.
    for (uint32_t i = 0; i < 4; ++i) counts[i] = s.counts[(s.oldest + i) % 4];
    *start = s.start;
}

void AvSoundPlayHit(HModel model, uint32_t index, uint32_t classBits, const Vec3& position, float range,
                    uint32_t strong, uint32_t targetDown, uint32_t own)
{
    // Every hit is counted, even one that ends up silent, so the crowd total follows hits and not
    // sounds played.
    const uint32_t events = AvSoundCountEvent(AvTriggerClock());
    // From the 16th event in the window on, one hit in six on average adds the crowd sound. It
    // comes on top of the hit's own sound, and with the plain flags even when own is set.
    if (events > 15 && index < kIndices && kCrowdFiles[index] != 0 && RandomGet() % 6 == 0)
        Close(PlayFile(kCrowdFiles[index], kPlain, position, range));
    const uint32_t soundClass = AvSoundPickClass(classBits);
    HSound sound = nullptr;
    if (index != 0) {
        // The table covers 1 to 7 only; 8 to 14 go straight to the fallback row, and 15 or more
        // finds no file and makes no sound.
        uint32_t file = index <= kCategories ? AvSoundCategoryFile(index, soundClass) : 0;
        if (file == 0 && index < kIndices) file = kFallbackFiles[index];
        if (file != 0) sound = PlayFile(file, Flags(own, true), position, range);
    } else {
        // soundClass has one bit, so h is its row in kClassKeys. Key A, key B and the default key
        // are tried in turn until the model lists a sound; a class bit above 0x200 has no row and
        // goes to the default key at once.
        const uint32_t h = HighestBit(soundClass);
        const char16_t* name = nullptr;
        if (h < kClassBits) name = PickModelSound(model, kClassKeys[h][0]);
        if (name == nullptr && h < kClassBits) name = PickModelSound(model, kClassKeys[h][1]);
        if (name == nullptr) name = PickModelSound(model, kDefaultClassKey);
        if (name != nullptr) {
            // The model's own sound wins; only when none of its keys gives one does the file of
            // category 3 stand in.
            sound = SndPlay3d(name, Flags(own, true), &position, range);
        } else if (const uint32_t file = AvSoundCategoryFile(3, soundClass)) {
            sound = PlayFile(file, Flags(own, true), position, range);
        }
    }
    if (sound == nullptr) return;
    // Script values need the open handle, so they are set between the start and the close.
    if (strong) SndSetScriptValue(sound, kStrongValue, 1);
    if (targetDown) SndSetScriptValue(sound, kDownValue, 1);
    HandleClose(sound);
}

void AvSoundPlayMove(uint32_t kind, uint32_t surfaceFlags, const Vec3& position, uint32_t own)
{
    // The player's own movement is heard from detail 1 up, that of others from detail 2.
    if (SndGetQuality() < (own ? 1 : 2)) return;
    if (kind > 1) return;
    // The first match in table order wins: surface flags 0x22 play the 0x20 sound, not the 0x2
    // one. With none of the four set nothing plays.
    for (uint32_t i = 0; i < 4; ++i)
        if (surfaceFlags & kMoveFlags[i]) {
            Close(PlayFile(kMoveFiles[kind][i], Flags(own, false), position, 0));
            return;
        }
}

void AvSoundPlaySwish(const Vec3& from, const Vec3& to, float duration, uint32_t own)
{
    const Vec3 at{from.x + (to.x - from.x) * 0.9f, from.y + (to.y - from.y) * 0.9f, from.z + (to.z - from.z) * 0.9f};
    const HSound sound = PlayFile(kSwishFile, Flags(own, true), at, 0);
    if (sound == nullptr) return;
    // The script value is the duration less 0.22, times 1000, and never below 100: a duration of
    // 0.5 gives about 280, while 0.3 gives 100. Comparing before the cast keeps negative results
    // out of the unsigned value.
    const float ms = (duration - 0.22f) * 1000.0f;
    const int32_t value = ms > 100.0f ? static_cast<int32_t>(ms) : 100;
    SndSetScriptValue(sound, kSwishValue, static_cast<uint32_t>(value));
    HandleClose(sound);
}

void AvSoundPlayEvent(uint32_t index, const Vec3& position, uint32_t own)
{
    ED_ASSERT(index == 0);
    Close(PlayFile(kEventFile, Flags(own, false), position, 0));
}

void AvSoundPlayAt(const char16_t* name, const Vec3& position, uint32_t own)
{
    Close(SndPlay3d(name, Flags(own, false), &position, 0));
}

void AvSoundPlayWeapon(HModel model, uint32_t index, uint32_t a, uint32_t b, const Vec3& position, uint32_t own)
{
    ED_ASSERT(b != 0);
    if (a == 0) a = 2;
    // Two indices per a and twenty keys per b: a = 1, b = 1, index 0 is key 0, and a = 2, b = 3,
    // index 1 is 4 + 60 + 1 - 22 = 43. Keys stay distinct only for a from 1 to 10; a = 11 would
    // run into the next b.
    const uint32_t n = 2 * a + 20 * b + index - 22;
    // The arithmetic is unsigned, so a result below 0 wraps to a huge number and is refused here
    // as well.
    if (n >= 240) return;
    if (const char16_t* name = PickModelSound(model, kWeaponKeys[n]))
        Close(SndPlay3d(name, Flags(own, false), &position, 0));
}

void AvSoundPlayModelKey(HModel model, uint32_t key, const Vec3& position, uint32_t own)
{
    ED_ASSERT(key < 6);
    if (const char16_t* name = PickModelSound(model, kModelKeys[key]))
        Close(SndPlay3d(name, Flags(own, false), &position, 0));
}

void AvSoundPlayCast(uint32_t a, uint32_t b, uint32_t c, const Vec3& position, uint32_t own)
{
    const HSound sound = PlayFile(kCastFile, Flags(own, true), position, 0);
    if (sound == nullptr) return;
    SndSetScriptValue(sound, kCastA, a);
    SndSetScriptValue(sound, kCastC, c);
    // The bit number is passed, not the mask: b = 0x14 sends 4. A b of 0 sends 0, just as b = 1
    // does.
    SndSetScriptValue(sound, kCastB, HighestBit(b));
    HandleClose(sound);
}

uint32_t AvSoundIndexOfType(uint32_t type)
{
    // The listed types map to 8 to 14, the range AvSoundPlayHit serves from its fallback files;
    // the default 3 falls in its category table.
    switch (type) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}
