// GmMapTagRules: see the header.
#include "Products/Kv/Windows/World/GmMapTagRules.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/GmMapKind.h"
#include "Products/Kv/Windows/World/GmMapRules.h"

namespace {

// Map kinds the rules tell apart.
constexpr uint32_t kKindExplorable = 2;
constexpr uint32_t kKindMission = 5;
constexpr uint32_t kKindMissionB = 6;
// Special locations with their own pictures.
constexpr uint32_t kSpecialPairA = 374, kSpecialPairB = 383;
// Both ends are inclusive: 756, 757 and 758 share one picture.
constexpr uint32_t kSpecialTrioFirst = 756, kSpecialTrioLast = 758;
// The side without a side base.
constexpr uint32_t kNoSide = 4;
constexpr uint32_t kTopLevel = 3;

// Collects layers in call order, so the order of the calls in the rule functions is the order of
// the finished stack. It keeps only a reference to the input, which must outlive it.
class Builder {
public:
    explicit Builder(const GmMapTagInput& in) : in_(in) {}

    // set n: its cell follows the hover state.
    void Set(uint32_t n) { Add({GM_MAP_TAG_CELL, n, in_.hover, 0}); }
    // The cell is fixed, so this layer looks the same hovered or not.
    void SetCell(uint32_t n, uint32_t cell) { Add({GM_MAP_TAG_CELL, n, cell, 0}); }
    void Pulse(uint32_t n) { Animated(n, 0); }
    void Animated(uint32_t n, uint32_t cell) { Add({GM_MAP_TAG_CELL, n, cell, 1}); }
    void SideBase()
    {
        // Neither layer comes from the shared sets, so both carry the set count, one past the last
        // valid index, in place of a set number.
        Add({GM_MAP_TAG_SIDE_BASE, GM_MAP_TAG_SET_COUNT, in_.hover, 0});
        Add({GM_MAP_TAG_EMBLEM, GM_MAP_TAG_SET_COUNT, in_.hover, 0});
    }
    void Placeholder() { Add({GM_MAP_TAG_PLACEHOLDER, 0, in_.hover, 0}); }

    GmMapTagLayers out;

private:
    void Add(const GmMapTagLayer& layer)
    {
        // The longest stack the rules build is six layers: world 2 at level 3, with side base,
        // emblem, three level pictures and either the base or the ring. The pulse cannot join
        // them, as it needs level 0 there. Recheck this limit when adding a layer.
        ED_ASSERT(out.count < GM_MAP_TAG_MAX_LAYERS);
        out.layers[out.count++] = layer;
    }
    const GmMapTagInput& in_;
};

// The location's bit of the first progress set (C while flag 4 is set, else
// A) and of the second (D, else B).
bool FirstBit(const GmMapTagInput& in) { return in.flag4 ? in.c : in.a; }
bool SecondBit(const GmMapTagInput& in) { return in.flag4 ? in.d : in.b; }
uint32_t ByFlag4(const GmMapTagInput& in, uint32_t set, uint32_t otherwise) { return in.flag4 ? set : otherwise; }

// The cells [low, high) of set 1 a kind takes in mode 1; false for none.
bool AltRange(uint32_t kind, uint32_t* low, uint32_t* high)
{
    // Both outputs stay untouched when false is returned, so the caller must test the result
    // before using them.
    switch (kind) {
    case 1: case 12: case 15: *low = 10; *high = 15; return true;
    case 4: *low = 15; *high = 16; return true;
    case 5: case 6: case 7: case 9: *low = 0; *high = 5; return true;
    case 13: case 19: *low = 5; *high = 10; return true;
    default: return false;
    }
}

void Standard(const GmMapTagInput& in, Builder& b)
{
    // The port picture wins over the kind and returns at once, so a port never shows progress or a
    // pulse here.
    if (in.mode & GM_MAP_TAG_MODE_PORT) {
        b.Set((in.mode & GM_MAP_TAG_MODE_ALT) ? 4 : 3);
        return;
    }
    if (in.mode & GM_MAP_TAG_MODE_ALT) {
        uint32_t low = 0, high = 0;
        // A kind without a range leaves the stack empty; it gets no placeholder, unlike an unknown
        // kind in mode 0.
        if (!AltRange(in.kind, &low, &high)) return;
        // The location id picks the cell, so a location keeps the same picture on each rebuild.
        // Location 23 of kind 1 takes 10 + 23 % 5 = 13; kind 4 has a single cell and always gets
        // 15.
        const uint32_t cell = low + in.location % (high - low);
        b.SetCell(1, cell);
        // The pulse uses the same cell number in set 2 as the picture in set 1, so the two sets
        // must stay matched cell by cell.
        if (GmMapTagHighlighted(in)) b.Animated(2, cell);
        return;
    }
    switch (in.kind) {
    case 1: case 12: case 15: b.Set(11); break;
    case kKindExplorable:
        // While flag 4 is clear this kind yields no layer at all.
        if (in.flag4) b.SetCell(49, in.e ? 0 : 1);
        break;
    case 4: b.Set(0); break;
    case kKindMission: {
        // Here the progress pictures go in before the base, the reverse of ProgressStack. With
        // flag 4 clear, the first bit set and the second clear, the stack is set 9 cell 0, then
        // set 7 at the hover cell, with no pulse.
        const bool first = FirstBit(in), second = SecondBit(in);
        if (second) b.SetCell(ByFlag4(in, 53, 10), 0);
        if (first) b.SetCell(ByFlag4(in, 52, 9), 0);
        if (in.flag4)
            b.Set(first && second ? 55 : 50);
        else
            b.Set(7);
        if (GmMapTagHighlighted(in)) b.Pulse(ByFlag4(in, 51, 8));
        break;
    }
    case 10: b.Set(12); break;
    case 11: b.Set(5); break;
    case 13: b.Set(13); break;
    // A set bit selects cell 1 here and for kind 18, while kind 2 above uses cell 0 for its set
    // bit.
    case 17: b.SetCell(ByFlag4(in, 56, 47), FirstBit(in) ? 1 : 0); break;
    case 18: b.SetCell(ByFlag4(in, 57, 48), FirstBit(in) ? 1 : 0); break;
    case 19: b.Set(6); break;
    default: b.Placeholder(); break;
    }
}

// The progress stack of a mission of worlds 2, 4 and 5: the base (while
// flag 4 is clear), the side base (world 2), one picture per level reached,
// the pulse and, while flag 4 is set, the closing ring.
struct Progress {
    // These five sets are read only while flag 4 is clear; otherwise sets 50 to 55 replace them in
    // every world.
    uint32_t base, level1, level2, level3, pulse;
    bool sideBase;
};

void ProgressStack(const GmMapTagInput& in, const Progress& p, Builder& b)
{
    if (!in.flag4) b.Set(p.base);
    if (p.sideBase && in.side != kNoSide) b.SideBase();
    // The level tests are cumulative: level 2 in world 2 with flag 4 clear adds sets 18 and 19
    // over base 16. The pulse needs level 0, so it never appears together with these pictures.
    if (in.level > 0) b.SetCell(ByFlag4(in, 52, p.level1), 0);
    if (in.level > 1) b.SetCell(ByFlag4(in, 53, p.level2), 0);
    if (in.level > 2) b.SetCell(ByFlag4(in, 54, p.level3), 0);
    if (GmMapTagHighlighted(in)) b.Pulse(ByFlag4(in, 51, p.pulse));
    if (in.flag4) b.Set(in.level == kTopLevel ? 55 : 50);
}

// A picture, then the side base when the location has a side.
void WithSide(const GmMapTagInput& in, uint32_t set, Builder& b)
{
    b.Set(set);
    if (in.side != kNoSide) b.SideBase();
}

void World2(const GmMapTagInput& in, Builder& b)
{
    switch (in.kind) {
    case 1: case 12: case 15: b.Set(21); break;
    // These kinds look the same as in the standard worlds, so their rules are kept in one place.
    case kKindExplorable: case 18: Standard(in, b); break;
    case kKindMission: case kKindMissionB: ProgressStack(in, {16, 18, 19, 20, 17, true}, b); break;
    case 7: case 9: WithSide(in, 15, b); break;
    case 10: WithSide(in, 22, b); break;
    case 13: WithSide(in, 23, b); break;
    default: b.Placeholder(); break;
    }
}

void World4(const GmMapTagInput& in, Builder& b)
{
    switch (in.kind) {
    case 1: b.Set(34); break;
    case kKindExplorable: case 18: Standard(in, b); break;
    case kKindMission: ProgressStack(in, {30, 31, 32, 33, 24, false}, b); break;
    case 9: b.Set(29); break;
    case 10: b.Set(35); break;
    case 13: b.Set(36); break;
    default: b.Placeholder(); break;
    }
}

void World5(const GmMapTagInput& in, Builder& b)
{
    // Kind 18 is not passed on to Standard here as it is in worlds 2 and 4, so it ends as a
    // placeholder.
    switch (in.kind) {
    case kKindExplorable: Standard(in, b); break;
    case kKindMission: ProgressStack(in, {39, 40, 41, 42, 24, false}, b); break;
    case 8: b.Set(37); break;
    case 9: b.Set(38); break;
    case 10: b.Set(43); break;
    case 13: b.Set(44); break;
    default: b.Placeholder(); break;
    }
}

void Special(const GmMapTagInput& in, Builder& b)
{
    // Only the alternative bit is tested; the port bit has no effect on a special location.
    const bool alt = (in.mode & GM_MAP_TAG_MODE_ALT) != 0;
    if (in.location == kSpecialPairA || in.location == kSpecialPairB) {
        // Set 27 holds one cell: its hovered look is that cell too.
        b.SetCell(alt ? 27 : 25, 0);
        b.Set(alt ? 28 : 26);
    } else if (in.location >= kSpecialTrioFirst && in.location <= kSpecialTrioLast) {
        b.Set(alt ? 46 : 45);
    } else {
        b.Placeholder();
    }
}

// Bit n of a progress set the server sent (absent words are clear).
bool BitOf(const std::vector<uint32_t>* set, uint32_t n)
{
    // The null and size tests must come before the indexing, since the set may be absent or
    // shorter than the location ids. Location 374 is bit 22 of word 11.
    return set != nullptr && n / 32 < set->size() && (((*set)[n / 32] >> (n % 32)) & 1) != 0;
}

} // namespace

bool GmMapTagHighlighted(const GmMapTagInput& in)
{
    // World 0 judges by the first progress bit, worlds 2, 4 and 5 by the level. Worlds 1 and 3
    // share the standard pictures but never highlight.
    switch (in.world) {
    case 0: return in.kind == kKindMission && !FirstBit(in);
    case 2: return (in.kind == kKindMission || in.kind == kKindMissionB) && in.level == 0;
    case 4: case 5: return in.kind == kKindMission && in.level == 0;
    default: return false;
    }
}

GmMapTagLayers GmMapTagLayersFor(const GmMapTagInput& in)
{
    Builder b(in);
    // Tested before the world, so a special location bypasses the world's rules entirely.
    if (in.flags & GM_MAP_TAG_FLAG_SPECIAL) {
        Special(in, b);
        return b.out;
    }
    switch (in.world) {
    case 0: case 1: case 3: Standard(in, b); break;
    // With a non-zero mode Standard returns from its port or alternative branch, so worlds 2, 4
    // and 5 share those icons and keep their own pictures for mode 0.
    case 2: if (in.mode != 0) Standard(in, b); else World2(in, b); break;
    case 4: if (in.mode != 0) Standard(in, b); else World4(in, b); break;
    case 5: if (in.mode != 0) Standard(in, b); else World5(in, b); break;
    default: b.Placeholder(); break;
    }
    return b.out;
}

// Takes a snapshot of the game state; the layer rules read nothing else, so a change in that state
// shows only after gathering again.
GmMapTagInput GmMapTagGather(uint32_t location, uint32_t tagMode, uint32_t hover)
{
    ED_ASSERT(location < CONST_MISSION_COUNT);
    const ConstMissionRecord* const record = ConstGetMission(location);
    GmMapTagInput in;
    in.location = location;
    in.world = record->value1;
    in.flags = record->flags;
    in.kind = GmGetMapKind(location);
    // Any tag mode other than 1 counts as normal. The port bit comes from the location's record,
    // so it can be set in either mode.
    in.mode = (tagMode == 1 ? uint32_t(GM_MAP_TAG_MODE_ALT) : 0u) |
              ((record->flags & GM_MAP_TAG_FLAG_PORT) ? uint32_t(GM_MAP_TAG_MODE_PORT) : 0u);
    // Reduced to 0 or 1 because the rules use it directly as a cell index.
    in.hover = hover != 0 ? 1 : 0;
    in.flag4 = PyCliIsFlag4();
    in.side = MapMissionAllegiance(location);
    // Flag 4 must already be filled in, as it chooses which source the level comes from.
    in.level = in.flag4 ? CharCliGetMapTagState(location) : CharCliGetMapTagState2(location);
    // All five bits are gathered whatever flag 4 says, and FirstBit and SecondBit choose later.
    // The getter numbers do not follow the letters: b reads Bits4, c Bits2 and d Bits3.
    in.a = BitOf(CharCliGetMapTagBits(), location);
    in.b = BitOf(CharCliGetMapTagBits4(), location);
    in.c = BitOf(CharCliGetMapTagBits2(), location);
    in.d = BitOf(CharCliGetMapTagBits3(), location);
    in.e = BitOf(CharCliGetMapTagBits5(), location);
    return in;
}
