// The location tag rules as tables: for a location's world, kind, mode bits,
// hover, the party's flag 4, its side and the player's progress, the layer
// list its tag shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/Windows/World/GmMapTagRules.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace gm_map_tag_rules_test {

namespace {

using Layers = std::vector<GmMapTagLayer>;

// Layer shorthands: cell n of set s, a pulse of set s, the side base pair
// and the placeholder square, with the hover state h.
GmMapTagLayer Cell(uint32_t s, uint32_t c) { return {GM_MAP_TAG_CELL, s, c, 0}; }
// The cell defaults to 0 for pulses that use a set's first cell; mode 1 passes the cell that its
// steady layer shows.
GmMapTagLayer Pulse(uint32_t s, uint32_t c = 0) { return {GM_MAP_TAG_CELL, s, c, 1}; }
// Set 58 is one past the last image set, 57, so this layer cannot be mistaken for a plain cell.
// The hover state travels in the cell field.
GmMapTagLayer Base(uint32_t h) { return {GM_MAP_TAG_SIDE_BASE, 58, h, 0}; }
GmMapTagLayer Emblem(uint32_t h) { return {GM_MAP_TAG_EMBLEM, 58, h, 0}; }
GmMapTagLayer Placeholder(uint32_t h) { return {GM_MAP_TAG_PLACEHOLDER, 0, h, 0}; }

// Takes just the first count entries, so whatever the array holds beyond them plays no part in a
// comparison.
Layers ToVector(const GmMapTagLayers& l) { return Layers(l.layers, l.layers + l.count); }

// Turns layers into text so that a failed comparison prints both whole lists. Order counts,
// because the text follows the list: a side base after its emblem would not match.
std::string Show(const Layers& layers)
{
    std::string s;
    for (const GmMapTagLayer& l : layers)
        s += "(" + std::to_string(l.kind) + "," + std::to_string(l.set) + "," + std::to_string(l.cell) + "," +
             std::to_string(l.animated) + ")";
    // An empty list gets a word of its own, so that a failure message does not show a blank.
    return s.empty() ? "none" : s;
}

struct Case {
    const char* what;
    GmMapTagInput in;
    Layers expected;
};

// Fills in what each location needs and leaves the rest at the input type's defaults. The rows
// rely on these being mode 0, no hover, flag 4 clear, level 0, no side and no progress sets.
GmMapTagInput In(uint32_t world, uint32_t kind)
{
    GmMapTagInput in;
    in.location = 100;
    in.world = world;
    in.kind = kind;
    return in;
}

// Works on a copy and returns it, so a changed input can be written as one expression inside a
// table row.
template <typename F>
GmMapTagInput With(GmMapTagInput in, F change)
{
    change(in);
    return in;
}

} // namespace

// Each row feeds one input to the rules and compares the full layer list. The port and special
// rows reuse worlds and kinds that have rules of their own, which shows that those two cases are
// decided before the world's rule.
TEST(GmMapTagRules, LayersByWorldKindModeAndProgress)
{
    const auto flag4 = [](GmMapTagInput& i) { i.flag4 = true; };
    // In worlds 2, 4 and 5 a mission's stack grows with its level. With flag 4 set, level 1 gives
    // set 52, level 2 adds 53, and level 3 adds 54 and 55. Ring 50 closes the stack below level 3,
    // and at level 0 pulse 51 stands under it. With flag 4 clear each world uses its own sets and
    // no ring.
    const Case cases[] = {
        // World 2's progress stack.
        {"w2 k5 level 3, flag 4, no side", With(In(2, 5), [](GmMapTagInput& i) { i.flag4 = true; i.level = 3; }),
         {Cell(52, 0), Cell(53, 0), Cell(54, 0), Cell(55, 0)}},
        {"w2 k5 level 3, flag 4, side 1",
         With(In(2, 5), [](GmMapTagInput& i) { i.flag4 = true; i.level = 3; i.side = 1; }),
         {Base(0), Emblem(0), Cell(52, 0), Cell(53, 0), Cell(54, 0), Cell(55, 0)}},
        {"w2 k6 level 2, flag 4, side 0, hovered",
         With(In(2, 6), [](GmMapTagInput& i) { i.flag4 = true; i.level = 2; i.side = 0; i.hover = 1; }),
         {Base(1), Emblem(1), Cell(52, 0), Cell(53, 0), Cell(50, 1)}},
        {"w2 k5 level 0 highlighted, flag 4 clear", With(In(2, 5), [](GmMapTagInput& i) { i.hover = 1; }),
         {Cell(16, 1), Pulse(17)}},
        {"w2 k6 level 0, flag 4: pulse 51, ring 50", With(In(2, 6), flag4), {Pulse(51), Cell(50, 0)}},
        {"w2 k9 side 1", With(In(2, 9), [](GmMapTagInput& i) { i.side = 1; }), {Cell(15, 0), Base(0), Emblem(0)}},
        {"w2 k7 no side", In(2, 7), {Cell(15, 0)}},
        {"w2 k10 side 0", With(In(2, 10), [](GmMapTagInput& i) { i.side = 0; }), {Cell(22, 0), Base(0), Emblem(0)}},
        {"w2 k13", In(2, 13), {Cell(23, 0)}},
        {"w2 k12", In(2, 12), {Cell(21, 0)}},
        {"w2 k18 takes the standard rule", With(In(2, 18), [](GmMapTagInput& i) { i.a = true; }), {Cell(48, 1)}},
        {"w2 k4 has no rule", In(2, 4), {Placeholder(0)}},
        // World 4.
        {"w4 k5 level 0 highlighted, flag 4 clear", In(4, 5), {Cell(30, 0), Pulse(24)}},
        {"w4 k5 level 1, flag 4", With(In(4, 5), [](GmMapTagInput& i) { i.flag4 = true; i.level = 1; }),
         {Cell(52, 0), Cell(50, 0)}},
        {"w4 k5 level 2, flag 4 clear", With(In(4, 5), [](GmMapTagInput& i) { i.level = 2; }),
         {Cell(30, 0), Cell(31, 0), Cell(32, 0)}},
        {"w4 k1", In(4, 1), {Cell(34, 0)}},
        {"w4 k9", In(4, 9), {Cell(29, 0)}},
        {"w4 k10", With(In(4, 10), [](GmMapTagInput& i) { i.hover = 1; }), {Cell(35, 1)}},
        {"w4 k13", In(4, 13), {Cell(36, 0)}},
        {"w4 k2 with flag 4 takes the standard rule", With(In(4, 2), flag4), {Cell(49, 1)}},
        {"w4 k7 has no rule", In(4, 7), {Placeholder(0)}},
        // World 5.
        {"w5 k8", In(5, 8), {Cell(37, 0)}},
        {"w5 k9", In(5, 9), {Cell(38, 0)}},
        {"w5 k10", In(5, 10), {Cell(43, 0)}},
        {"w5 k13", In(5, 13), {Cell(44, 0)}},
        {"w5 k5 level 3, flag 4 clear: no ring", With(In(5, 5), [](GmMapTagInput& i) { i.level = 3; }),
         {Cell(39, 0), Cell(40, 0), Cell(41, 0), Cell(42, 0)}},
        {"w5 k5 level 0, flag 4", With(In(5, 5), flag4), {Pulse(51), Cell(50, 0)}},
        {"w5 k1 has no rule", In(5, 1), {Placeholder(0)}},
        // The standard rule (worlds 0, 1, 3).
        {"w0 k2 flag 4 clear: nothing", In(0, 2), {}},
        {"w0 k2 flag 4, not in E", With(In(0, 2), flag4), {Cell(49, 1)}},
        {"w0 k2 flag 4, in E", With(In(0, 2), [](GmMapTagInput& i) { i.flag4 = true; i.e = true; }), {Cell(49, 0)}},
        {"w0 k5 unvisited: highlighted", With(In(0, 5), [](GmMapTagInput& i) { i.hover = 1; }),
         {Cell(7, 1), Pulse(8)}},
        {"w0 k5 in A and B", With(In(0, 5), [](GmMapTagInput& i) { i.a = i.b = true; }),
         {Cell(10, 0), Cell(9, 0), Cell(7, 0)}},
        {"w0 k5 in B only", With(In(0, 5), [](GmMapTagInput& i) { i.b = true; }), {Cell(10, 0), Cell(7, 0), Pulse(8)}},
        {"w0 k5 flag 4, in C and D", With(In(0, 5), [](GmMapTagInput& i) { i.flag4 = i.c = i.d = true; }),
         {Cell(53, 0), Cell(52, 0), Cell(55, 0)}},
        {"w0 k5 flag 4, in C only (A and B ignored)",
         With(In(0, 5), [](GmMapTagInput& i) { i.flag4 = i.c = i.b = true; }), {Cell(52, 0), Cell(50, 0)}},
        {"w1 k5 is never highlighted", In(1, 5), {Cell(7, 0)}},
        {"w1 k17 flag 4, in C", With(In(1, 17), [](GmMapTagInput& i) { i.flag4 = i.c = true; }), {Cell(56, 1)}},
        {"w1 k17 flag 4 clear, C ignored", With(In(1, 17), [](GmMapTagInput& i) { i.c = true; }), {Cell(47, 0)}},
        {"w3 k18 in A", With(In(3, 18), [](GmMapTagInput& i) { i.a = true; }), {Cell(48, 1)}},
        {"w3 k18 flag 4", With(In(3, 18), flag4), {Cell(57, 0)}},
        {"w0 k15", In(0, 15), {Cell(11, 0)}},
        {"w0 k4", In(0, 4), {Cell(0, 0)}},
        {"w0 k10", In(0, 10), {Cell(12, 0)}},
        {"w0 k11", In(0, 11), {Cell(5, 0)}},
        {"w0 k13", In(0, 13), {Cell(13, 0)}},
        {"w0 k19", With(In(0, 19), [](GmMapTagInput& i) { i.hover = 1; }), {Cell(6, 1)}},
        {"w3 k99 has no rule, hovered", With(In(3, 99), [](GmMapTagInput& i) { i.hover = 1; }), {Placeholder(1)}},
        // A port (mode bit 1) in any world.
        {"w4 k5 port", With(In(4, 5), [](GmMapTagInput& i) { i.mode = GM_MAP_TAG_MODE_PORT; }), {Cell(3, 0)}},
        {"w2 k5 port in mode 1",
         With(In(2, 5), [](GmMapTagInput& i) { i.mode = GM_MAP_TAG_MODE_PORT | GM_MAP_TAG_MODE_ALT; i.hover = 1; }),
         {Cell(4, 1)}},
        // Special locations.
        {"special 374, mode 0", With(In(0, 5), [](GmMapTagInput& i) { i.location = 374; i.flags = GM_MAP_TAG_FLAG_SPECIAL; }),
         {Cell(25, 0), Cell(26, 0)}},
        {"special 383, mode 0, hovered",
         With(In(2, 5), [](GmMapTagInput& i) { i.location = 383; i.flags = GM_MAP_TAG_FLAG_SPECIAL; i.hover = 1; }),
         {Cell(25, 0), Cell(26, 1)}},
        {"special 383, mode 1, hovered: set 27 has one cell",
         With(In(2, 5), [](GmMapTagInput& i) {
             // World 2's kind 5 at level 0 would pulse, and mode 1 would pick from set 1; the
             // special flag overrides both. Hover moves set 28 to cell 1 while set 27 stays at
             // cell 0.
             i.location = 383; i.flags = GM_MAP_TAG_FLAG_SPECIAL; i.mode = GM_MAP_TAG_MODE_ALT; i.hover = 1; }),
         {Cell(27, 0), Cell(28, 1)}},
        {"special 756", With(In(4, 5), [](GmMapTagInput& i) { i.location = 756; i.flags = GM_MAP_TAG_FLAG_SPECIAL; }),
         {Cell(45, 0)}},
        {"special 758, mode 1",
         With(In(4, 5), [](GmMapTagInput& i) { i.location = 758; i.flags = GM_MAP_TAG_FLAG_SPECIAL; i.mode = 1; }),
         {Cell(46, 0)}},
        {"another special", With(In(0, 5), [](GmMapTagInput& i) { i.location = 759; i.flags = GM_MAP_TAG_FLAG_SPECIAL; }),
         {Placeholder(0)}},
        {"world 6", In(6, 5), {Placeholder(0)}},
    };
    // Comparing the texts checks count, order and all four fields of each layer in one step.
    for (const Case& c : cases)
        EXPECT_EQ(Show(ToVector(GmMapTagLayersFor(c.in))), Show(c.expected)) << c.what;
}

// Mode 1 shows a cell of set 1 picked by the location id within its kind's
// range (and the same cell of set 2, pulsing, while highlighted); kinds
// without a range show nothing.
TEST(GmMapTagRules, ModeOneCellsComeFromTheKindsRange)
{
    // The range includes low and excludes high, so high - low is the number of cells to choose
    // from.
    struct Row {
        uint32_t kind, low, high;
    };
    // Kind 4 has a single cell: 15 + location % 1 is 15 for any id. The other ranges hold five
    // cells each, and together they cover cells 0 to 15.
    const Row ranges[] = {{1, 10, 15}, {12, 10, 15}, {15, 10, 15}, {4, 15, 16}, {5, 0, 5},
                          {6, 0, 5},   {7, 0, 5},    {9, 0, 5},    {13, 5, 10}, {19, 5, 10}};
    for (const Row& r : ranges) {
        for (const uint32_t location : {0u, 3u, 7u, 876u}) {
            // World 1 is used because kind 5 is not highlighted there. In world 0 the same input
            // would add a pulse of set 2 and break the single-layer expectation.
            GmMapTagInput in = In(1, r.kind);
            in.location = location;
            in.mode = GM_MAP_TAG_MODE_ALT;
            in.hover = 1;   // mode 1 cells do not follow the hover state
            // For kind 1, location 7 gives 10 + 7 % 5 = 12, and location 876 gives 10 + 876 % 5 =
            // 11.
            const uint32_t cell = r.low + location % (r.high - r.low);
            EXPECT_EQ(Show(ToVector(GmMapTagLayersFor(in))), Show({Cell(1, cell)}))
                << "kind " << r.kind << " location " << location;
        }
    }
    for (const uint32_t kind : {2u, 3u, 8u, 10u, 11u, 17u, 18u}) {
        GmMapTagInput in = In(0, kind);
        in.mode = GM_MAP_TAG_MODE_ALT;
        // Needed to make kind 2 a real check: with flag 4 clear it shows nothing in mode 0 either,
        // but with the flag set mode 0 gives a cell of set 49. An empty list is then due to mode
        // 1.
        in.flag4 = true;
        EXPECT_EQ(GmMapTagLayersFor(in).count, 0u) << "kind " << kind;
    }
    // Highlighted: world 0's unvisited mission, world 2's kind 6 at level 0.
    GmMapTagInput w0 = In(0, 5);
    // 7 % 5 is 2, so the steady cell and the pulse must both be cell 2.
    w0.location = 7;
    w0.mode = GM_MAP_TAG_MODE_ALT;
    EXPECT_EQ(Show(ToVector(GmMapTagLayersFor(w0))), Show({Cell(1, 2), Pulse(2, 2)}));
    GmMapTagInput w2 = In(2, 6);
    // 9 % 5 is 4. Kind 6 shares the range 0 to 5 with kind 5 and, unlike in world 0, is
    // highlighted in world 2 at level 0.
    w2.location = 9;
    w2.mode = GM_MAP_TAG_MODE_ALT;
    EXPECT_EQ(Show(ToVector(GmMapTagLayersFor(w2))), Show({Cell(1, 4), Pulse(2, 4)}));
    // One level of progress ends the highlight. The pulse goes, while the steady cell stays
    // because it depends on the location id and the kind alone.
    w2.level = 1;
    EXPECT_EQ(Show(ToVector(GmMapTagLayersFor(w2))), Show({Cell(1, 4)}));
}

// Checks the highlight decision by itself, apart from the layers that it adds to a tag.
TEST(GmMapTagRules, HighlightByWorld)
{
    struct Row {
        uint32_t world, kind, level;
        // The row has no field for B, which does not end a highlight: the table above keeps the
        // pulse for a location in B only.
        bool a, c, flag4, highlighted;
    };
    // In world 0 flag 4 selects which set counts as visited: A while it is clear, C while it is
    // set, so being in A with the flag set still leaves the mission highlighted. Worlds 2, 4 and 5
    // go by level 0 instead, and the first world-2 row sets A, C and the flag to show that they
    // are ignored there. Worlds 1, 3 and 6 give no highlight.
    const Row rows[] = {
        {0, 5, 0, false, false, false, true},  {0, 5, 0, true, false, false, false},
        {0, 5, 0, true, false, true, true},    {0, 5, 0, false, true, true, false},
        {0, 6, 0, false, false, false, false}, {1, 5, 0, false, false, false, false},
        {3, 5, 0, false, false, false, false}, {2, 5, 0, true, true, true, true},
        {2, 6, 0, false, false, false, true},  {2, 6, 1, false, false, false, false},
        {4, 5, 0, false, false, false, true},  {4, 6, 0, false, false, false, false},
        {5, 5, 0, false, false, true, true},   {5, 5, 3, false, false, false, false},
        {6, 5, 0, false, false, false, false},
    };
    for (const Row& r : rows) {
        // A fresh input per row keeps one row's level and sets out of the next.
        GmMapTagInput in = In(r.world, r.kind);
        in.level = r.level;
        in.a = r.a;
        in.c = r.c;
        in.flag4 = r.flag4;
        EXPECT_EQ(GmMapTagHighlighted(in), r.highlighted)
            << "world " << r.world << " kind " << r.kind << " level " << r.level << " a " << r.a << " c " << r.c
            << " flag4 " << r.flag4;
    }
}

} // namespace gm_map_tag_rules_test
