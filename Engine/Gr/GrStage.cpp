// GrStage: the layer-to-stage compiler.
//
// Layers are taken in groups (GroupOf): a run of layers whose texture ops
// chain into one pass. Within a group four masks track what is still to be
// drawn (bit i = layer first + i): M0 textured layers, M1 texture-less
// layers, M2 layers with a combine of their own flags, M3 the one layer whose
// combine needs its own stage. Each round of a pass adds at most three
// records (the first stage, a texture, a combine); a pass ends when its limit
// is reached or its blend cannot take more, with a terminator record that
// carries the pass's frame-buffer blend.
//
// Invariants: a pass never holds more records than its limit; the passes
// before the wanted one are recomputed under the counts they came out with,
// so a back end that lowers one pass's limit sees the earlier passes
// unchanged. Every round either adds a record or ends the pass, so the
// compiler ends on any input.

#include "Engine/Gr/GrStage.h"

#include "Base/rtl/Ed.h"

namespace {

// Indexed by mode. Modes such as 3, 6 and 13 are their own converse, others come in pairs such as
// 9 with 10 and 11 with 12, and some lead to modes from 16 up, such as 1 to 18.
constexpr uint32_t kConverse[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, GR_BLEND_NONE};
// Flags that, once a record has them, are also set in the records after it.
constexpr uint32_t kCarried = GR_LAYER_CARRIED | GR_LAYER_NEW_PASS;
// Layers a group takes at most (the width of its masks).
constexpr uint32_t kGroupMax = 32;

struct Group {
    uint32_t size = 0;
    bool endsLayers = false;
    bool newPass = false;   // the group ended at a layer that starts a pass
    uint32_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
};

// Collects the longest run of layers from first that can share one set of masks. With ops 0, 3, 3,
// 4 and no flags, k0 is 1 and the base op is 3; layer 2 repeats it, layer 3 does not, and the
// group has size 3. None of the tests can stop at i = 0, so a group holds at least one layer and
// the caller always moves forward.
Group GroupOf(uint32_t n, const uint32_t* ops, const uint32_t* flags, uint32_t first)
{
    Group g;
    // A first op of 0 to 2 only opens the group, and the layer after it sets the op that the
    // others must repeat. Otherwise the first layer sets it itself.
    const uint32_t k0 = ops[first] <= 2 ? 1 : 0;
    bool haveOwn = false;
    uint32_t i = 0;
    for (; first + i < n && i < kGroupMax; ++i) {
        const uint32_t f = flags[first + i];
        const uint32_t op = ops[first + i];
        if (i > 0 && (f & GR_LAYER_NEW_PASS)) {
            g.newPass = true;
            break;
        }
        const uint32_t c = GrStageCombineMode(f);
        bool own = false;
        if (c != GR_BLEND_NONE) {
            // A combine with the same chainable mode as the base op can simply join the chain; any
            // other needs a stage of its own.
            const bool chained = first + k0 < n && c == ops[first + k0] && GrStageIsChainable(c);
            if (!chained) {
                own = true;
                // A group has room for one such layer. Past the first position its op also needs a
                // converse, because EmitFirst may draw it ahead of layer 0 and then has to turn
                // the op round.
                if (haveOwn || (i > 0 && GrStageConverse(op) == GR_BLEND_NONE))
                    break;
            }
        }
        if (i > k0) {
            const uint32_t base = ops[first + k0];
            // Without an opening layer the repeated op must be commutative as well.
            if (op != base || !GrStageIsChainable(op) || (k0 == 0 && !GrStageIsCommutative(op)))
                break;
        }
        const uint32_t bit = 1u << i;
        if (own)
            haveOwn = true;
        if (f & GR_LAYER_NO_TEXTURE) {
            ED_ASSERT(c != GR_BLEND_NONE);
            g.m1 |= bit;
        } else {
            g.m0 |= bit;
            if (c != GR_BLEND_NONE)
                g.m2 |= bit;
            // An M3 bit is therefore also set in M0 and M2, which EmitFirst asserts in part.
            if (own)
                g.m3 |= bit;
        }
    }
    g.size = i;
    g.endsLayers = first + i >= n;
    return g;
}

// The mask must not be 0, for which the builtin has no defined result.
uint32_t LowestBit(uint32_t mask)
{
    return uint32_t(__builtin_ctz(mask));
}

// Walks through the passes from the first layer on, keeping its place in first, pass and count.
// One pass may run over several groups, so count, blend and carried outlive a group, while g and
// conv are set afresh for each.
struct Compiler {
    uint32_t n = 0;
    const uint32_t* ops = nullptr;
    const uint32_t* flags = nullptr;
    uint32_t wanted = 0;
    uint32_t* limits = nullptr;
    GrLayerRecord* records = nullptr;
    uint32_t capacity = 0;   // limits[wanted] as given

    uint32_t pass = 0;
    uint32_t count = 0;
    uint32_t first = 0;
    // The frame-buffer blend that the terminator of the current pass will carry.
    uint32_t blend = 0;
    // The turned-round op for layer 0 when a later layer was drawn ahead of it, otherwise 0.
    uint32_t conv = 0;
    uint32_t carried = 0;
    Group g;

    void Emit(uint32_t colour, uint32_t alpha, uint32_t f, uint32_t i, bool textured, bool clearCombine)
    {
        // Records are stored for the wanted pass alone, but every pass is counted, since the
        // earlier ones must be worked through to find where the wanted one begins.
        if (pass == wanted && count < capacity) {
            GrLayerRecord& r = records[count];
            r.colourMode = colour;
            r.alphaMode = alpha;
            r.layerFlags = f | carried;
            r.texture = textured ? int32_t(first + i) : -1;
            r.pixelProgram = -1;
        }
        ++count;
        // Comes after the record is written, so a flag reaches later records and not earlier ones.
        carried |= f & kCarried;
        const uint32_t bit = 1u << i;
        if (textured)
            g.m0 &= ~bit;
        else
            g.m1 &= ~bit;
        if (clearCombine) {
            g.m2 &= ~bit;
            g.m3 &= ~bit;
        }
    }

    // Opens a pass with a layer that has both a texture and a combine, and settles both in one
    // record. Take ops 0, 3, the second layer with a combine of mode 13, and a limit of 8: layer 1
    // goes first with mode 13 and conv becomes 3, EmitTexture then adds layer 0 with mode 3, and
    // the terminator makes it 3 records.
    bool EmitFirst()
    {
        if (count != 0 || (g.m0 & g.m2) == 0)
            return false;
        uint32_t bit;
        // The M3 layer takes precedence, since its combine can be drawn only here, as the first
        // record of a pass.
        if (g.m3 != 0) {
            ED_ASSERT((g.m3 & (g.m3 - 1)) == 0 && (g.m3 & g.m0) != 0);
            bit = g.m3;
        } else {
            bit = 1u << LowestBit(g.m0 & g.m2);
        }
        const uint32_t i = LowestBit(bit);
        bool convChosen = false;
        if (i != 0 && ops[first] <= 2) {
            conv = GrStageConverse(ops[first + i]);
            ED_ASSERT(conv != GR_BLEND_NONE);
            convChosen = true;
            if (conv >= 16 && limits[pass] < 2)
                return false;
        }
        const uint32_t f = flags[first + i];
        const uint32_t colour = GrStageCombineMode(f);
        const bool coupled = (convChosen && GrStageIsAlphaCoupled(conv)) || GrStageIsAlphaCoupled(blend);
        Emit(colour, coupled ? colour : GR_BLEND_KEEP, f, i, true, true);
        return true;
    }

    bool EmitTexture()
    {
        // The last place within the limit is kept for the terminator.
        if (count + 1 >= limits[pass])
            return false;
        // The M3 layer is left to EmitFirst, if need be in a later pass.
        const uint32_t candidates = (g.m0 | g.m1) & ~g.m3;
        if (candidates == 0)
            return false;
        const uint32_t i = LowestBit(candidates);
        uint32_t colour = 0;
        if (count != 0) {
            const uint32_t op = ops[first + i];
            ED_ASSERT(!(op >= 3 && count == 1 && conv != 0));
            // Layer 0 with op 0 was overtaken when conv is set, so it joins with the converse of
            // the op it should have preceded.
            colour = op == 0 ? conv : op;
        }
        const uint32_t alpha = count == 0 && GrStageIsAlphaCoupled(blend) ? colour : GR_BLEND_KEEP;
        Emit(colour, alpha, flags[first + i], i, (g.m0 >> i) & 1, false);
        return true;
    }

    bool EmitCombine()
    {
        // A combine waits until the group's other textures are drawn. It also waits while an
        // overtaken layer 0 has yet to follow the first record.
        if (count + 1 >= limits[pass] || (g.m0 & ~g.m3) != 0 || (g.m2 & ~g.m3) == 0 || (conv != 0 && count == 1))
            return false;
        const uint32_t i = LowestBit(g.m2 & ~g.m3);
        const uint32_t f = flags[first + i];
        const uint32_t c = GrStageCombineMode(f);
        uint32_t colour = c;
        // The layer's texture went into an earlier pass, so nothing in this one is left to combine
        // with. The combine becomes the frame-buffer blend, and the record itself starts plainly
        // with mode 0.
        if (count == 0) {
            ED_ASSERT(c != GR_BLEND_NONE);
            colour = 0;
            blend = c;
        }
        const uint32_t alpha = count == 0 && GrStageIsAlphaCoupled(blend) ? colour : GR_BLEND_KEEP;
        Emit(colour, alpha, f, i, false, true);
        return true;
    }

    // Ends the pass when only the terminator still fits, when just the M3 layer is left and needs
    // a fresh first stage, or when the blend takes no further stages. Blends 0 to 2 may run on
    // into the next group, while 3 and 13 stop once their own group is drawn.
    bool PassEnds(uint32_t pending) const
    {
        return count + 1 >= limits[pass] || (g.m3 != 0 && (pending & ~g.m3) == 0) ||
               !(blend <= 3 || blend == 13) || ((blend == 3 || blend == 13) && pending == 0) ||
               (g.endsLayers && pending == 0) || (g.newPass && pending == 0) || (carried & GR_LAYER_NEW_PASS);
    }

    // Runs to the end of the wanted pass; false when the layers end first.
    bool Run(uint32_t* lastPass)
    {
        for (;;) {
            g = GroupOf(n, ops, flags, first);
            // A pass that runs on from the group before keeps the blend it began with.
            if (count == 0)
                blend = ops[first];
            conv = 0;
            for (;;) {
                // Each call stands before the "or", so all three are tried in every round whatever
                // the others returned.
                bool added = EmitFirst();
                added = EmitTexture() || added;
                added = EmitCombine() || added;
                const uint32_t pending = g.m0 | g.m2;
                const bool masks = (g.m0 | g.m1 | g.m2 | g.m3) != 0;
                // A round that adds nothing cannot make progress: end the pass.
                if (!PassEnds(pending) && (added || !masks)) {
                    if (masks)
                        continue;
                    // The group is used up but the pass is still open: the next group adds to the
                    // same records, with count unchanged.
                    first += g.size;
                    break;
                }
                Emit(blend, GR_BLEND_END, 0, 0, false, false);
                if (pass == wanted) {
                    ED_ASSERT(count <= capacity);
                    // The limit becomes the count in use, terminator included. A later call for a
                    // higher pass reads it as the limit of this one and must arrive at the same
                    // count, so passes are asked for in rising order with the same limits array.
                    limits[pass] = count;
                } else {
                    ED_ASSERT(count == limits[pass]);
                }
                // Whatever is left of the group is blended over this pass with the op of its last
                // layer. If a new group follows instead, the start of the outer loop replaces
                // this.
                blend = ops[first + g.size - 1];
                count = 0;
                conv = 0;
                // The request for a new pass is met by ending this one; the other carried flags
                // stay on for the passes that follow.
                carried &= ~GR_LAYER_NEW_PASS;
                g.newPass = false;
                const bool last = pending == 0 && g.endsLayers;
                *lastPass = last ? 1 : 0;
                if (pass == wanted)
                    return true;
                // The layers ran out before the wanted pass. lastPass has been set to 1 by then,
                // so the return value must be looked at first.
                if (last)
                    return false;
                ++pass;
                // Layers still set in the masks go into the next pass from the same group; with
                // none left, the next group begins.
                if (masks)
                    continue;
                first += g.size;
                break;
            }
        }
    }
};

}  // namespace

uint32_t GrStageConverse(uint32_t mode)
{
    return mode < 16 ? kConverse[mode] : GR_BLEND_NONE;
}

bool GrStageIsChainable(uint32_t mode)
{
    return mode == 3 || mode == 4 || mode == 6 || mode == 13;
}

bool GrStageIsCommutative(uint32_t mode)
{
    return mode == 3 || mode == 13;
}

// Tells when a mode makes the alpha operation follow the colour. A mode below 16 counts too when
// its converse is 16 or more, such as 1 with 18.
bool GrStageIsAlphaCoupled(uint32_t mode)
{
    return mode >= 16 || GrStageConverse(mode) >= 16 || mode == 11 || mode == 12;
}

bool GrStageHasStageOp(uint32_t mode)
{
    switch (mode) {
    case 0: case 3: case 5: case 6: case 7: case 11: case 13: case 14: case 15: case 16: case 19: case 21:
    case 22: case 23:
        return true;
    default:
        return false;
    }
}

// The order of the tests is the precedence: flags with both GR_LAYER_ADD and GR_LAYER_MODULATE
// give 3, not 13.
uint32_t GrStageCombineMode(uint32_t f)
{
    if (f & GR_LAYER_ADD)
        return 3;
    if (f & GR_LAYER_TEXTURE_ALPHA)
        return 7;
    if (f & GR_LAYER_MODULATE)
        return 13;
    if (f & GR_LAYER_MODULATE2X)
        return 14;
    return GR_BLEND_NONE;
}

bool GrStageCompile(uint32_t n, const uint32_t* ops, const uint32_t* layerFlags, uint32_t pass, uint32_t* limits,
                    GrLayerRecord* records, uint32_t* lastPass)
{
    ED_ASSERT(n > 0 && ops != nullptr && layerFlags != nullptr && limits != nullptr && records != nullptr &&
              lastPass != nullptr);
    *lastPass = 0;
    Compiler c;
    c.n = n;
    c.ops = ops;
    c.flags = layerFlags;
    c.wanted = pass;
    c.limits = limits;
    c.records = records;
    // Read before the run, which overwrites limits[pass] with the number of records used. The
    // records array must have room for this many.
    c.capacity = limits[pass];
    return c.Run(lastPass);
}

void GrStageComplete(GrLayerRecord* records, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        GrLayerRecord& r = records[k];
        r.argFlags = 0;
        r.pixelProgram = -1;
        r.vertexProgram = -1;
        const bool textured = r.texture >= 0;
        // The last record is the pass's terminator; its blend and alpha mode must stay as
        // compiled, so it gets no arguments.
        if (k + 1 < count) {
            const uint32_t f = r.layerFlags;
            // Without a texture the colour comes from the vertex or a constant; with neither there
            // is nothing to combine, and the mode falls back to GR_BLEND_KEEP.
            if (!textured) {
                if (f & GR_LAYER_VERTEX_COLOUR)
                    r.argFlags |= GR_ARG_COLOUR_VERTEX;
                else if (f & GR_LAYER_CONSTANT_COLOUR)
                    r.argFlags |= GR_ARG_COLOUR_CONSTANT;
                else
                    r.colourMode = GR_BLEND_KEEP;
            } else {
                r.argFlags |= GR_ARG_COLOUR_TEXTURE;
                // Only the first record chooses a second argument. When the layer names no colour
                // for it, mode 0 replaces the combine; for example, a first record with mode 13
                // and no colour flags ends up with mode 0.
                if (k == 0) {
                    if (f & GR_LAYER_VERTEX_COLOUR)
                        r.argFlags |= GR_ARG2_COLOUR_VERTEX;
                    else if (f & (GR_LAYER_CONSTANT_COLOUR | GR_LAYER_TEXTURE_ALPHA))
                        r.argFlags |= GR_ARG2_COLOUR_CONSTANT;
                    else
                        r.colourMode = 0;
                }
            }
            // The alpha side follows the same rules as the colour side, but only where the
            // compiler asked for an alpha operation.
            if (r.alphaMode != GR_BLEND_KEEP) {
                if (!textured) {
                    if (f & GR_LAYER_VERTEX_ALPHA)
                        r.argFlags |= GR_ARG_ALPHA_VERTEX;
                    else if (f & GR_LAYER_CONSTANT_ALPHA)
                        r.argFlags |= GR_ARG_ALPHA_CONSTANT;
                    else
                        r.alphaMode = GR_BLEND_KEEP;
                } else {
                    r.argFlags |= GR_ARG_ALPHA_TEXTURE;
                    if (k == 0) {
                        if (f & GR_LAYER_VERTEX_ALPHA)
                            r.argFlags |= GR_ARG2_ALPHA_VERTEX;
                        else if (f & GR_LAYER_CONSTANT_ALPHA)
                            r.argFlags |= GR_ARG2_ALPHA_CONSTANT;
                        else
                            r.alphaMode = 0;
                    }
                }
            }
        }
        // Includes the terminator, which therefore leaves with no texture, coordinates or
        // transform.
        if (!textured) {
            r.texture = -1;
            r.coordSource = GR_COORD_NONE;
            r.transform = -1;
        }
    }
}
