// GrCombiner: compiling and running the combine program (see GrCombiner.h).
#include "Engine/Gr/GrCombiner.h"

#include <cstdio>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModelInt.h"

namespace {

// Module-wide scratch: the concatenated palettes of a build and the saved
// transforms of a geometry change. Reused from call to call.
TArray<uint32_t> g_sizes{64};
TArray<uint32_t> g_indices{64};
TArray<GrMatrix> g_saved{16};
// Scratch of a compile: the best key of each transform index and the
// lowest index of each palette.
TArray<uint32_t> g_keys{64};
TArray<uint32_t> g_lowest{64};

}  // namespace

// Slots 0 to paletteCount - 1 receive the finished palettes, and map tells which slot holds each
// source transform beforehand. A source is parked, where possible, in the slot of the last palette
// that reads it, so running the program in place overwrites it only after its last use. Sources
// that find no such slot get extra ones at the end. The return value is the total slot count.
uint32_t GrCombinerCompile(uint32_t paletteCount, const uint32_t* paletteSizes, const uint32_t* indices,
                           uint32_t transformCount, TArray<int32_t>* map, TArray<int32_t>* program)
{
    ED_ASSERT(paletteCount != 0);
    TArray<uint32_t>& keys = g_keys;
    keys.Grow(transformCount, transformCount);
    map->Grow(transformCount, transformCount);
    for (uint32_t t = 0; t < transformCount; ++t) {
        keys[t] = 0xFFFFFFFFu;
        (*map)[t] = -1;
    }
    // The best palette of each transform index: the fewest indices, then the
    // highest slot.
    uint32_t references = 0;
    const uint32_t* at = indices;
    for (uint32_t g = 0; g < paletteCount; ++g) {
        const uint32_t n = paletteSizes[g];
        ED_ASSERT(n >= 1 && n <= 4);
        // The size sits above bit 24 and the slot is subtracted, so one unsigned comparison orders
        // by size first and then prefers the higher slot. Size 2 at slot 1 gives 0x1FFFFFF, which
        // beats size 2 at slot 0 (0x2000000) but not size 1 at slot 0 (0x1000000).
        const uint32_t key = (n << 24) - g;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t t = at[i];
            ED_ASSERT(t < transformCount);
            if (key < keys[t]) {
                keys[t] = key;
                (*map)[t] = static_cast<int32_t>(g);
            }
        }
        at += n;
        references += n;
    }
    // The lowest transform index whose best palette is each palette: the
    // walk below changes only indices above the one it looks at, so this
    // answers "does a lower index share the palette" for every step.
    TArray<uint32_t>& lowest = g_lowest;
    lowest.Grow(paletteCount, paletteCount);
    for (uint32_t g = 0; g < paletteCount; ++g)
        lowest[g] = 0xFFFFFFFFu;
    for (uint32_t t = transformCount; t-- > 0;)
        if ((*map)[t] != -1)
            lowest[static_cast<uint32_t>((*map)[t])] = t;
    uint32_t slots = paletteCount, alone = 0;
    for (uint32_t t = transformCount; t-- > 0;) {
        // A key this small means a palette made of this index alone. The transform already sits in
        // its final slot there and no other index can claim it, so it needs neither an extra slot
        // nor an instruction.
        if (keys[t] <= (1u << 24)) {
            ++alone;
            continue;
        }
        // One slot can park one source: the lowest index keeps it and the others move to new
        // slots. Unreferenced indices get a slot too, so no map entry is left at -1 and a
        // transform can be stored for every index.
        if ((*map)[t] == -1 || lowest[static_cast<uint32_t>((*map)[t])] < t)
            (*map)[t] = static_cast<int32_t>(slots++);
    }
    ED_ASSERT(alone <= paletteCount && paletteCount <= references);

    program->Shrink(0);
    // Larger palettes must run first, and equal sizes in ascending slot order. This matches the
    // choice of best palette above: any other reader of a parked source runs before the palette
    // that overwrites it.
    for (uint32_t n = 4; n >= 1; --n) {
        at = indices;
        for (uint32_t g = 0; g < paletteCount; ++g) {
            const uint32_t c = paletteSizes[g];
            // A single-index palette whose source is parked in its own slot would be a copy onto
            // itself. A second palette with the same single index still needs its copy.
            if (c == n && !(c == 1 && (*map)[at[0]] == static_cast<int32_t>(g))) {
                program->Add(static_cast<int32_t>(g));
                for (uint32_t i = 0; i < c; ++i)
                    program->Add((*map)[at[i]]);
            }
            at += c;
        }
        // Ends the group of this size, and is written even when the group is empty because the
        // executor counts the groups to know the operand count.
        program->Add(-1);
    }
    // Each palette takes one word plus its indices, each skipped copy saves two, and there are
    // four end marks. Palettes {0} and {0, 1} give 3 - 2 + 2 + 4 = 7 words: -1 -1 1 0 1 -1 -1.
    ED_ASSERT(program->Count() == references - 2 * alone + paletteCount + 4);
    return slots;
}

// Returns -1 on success, otherwise the position of the bad instruction, with earlier results
// already written. Running consumes the sources, since palettes overwrite slots they were parked
// in; transforms must be stored again before another run.
int32_t GrCombinerExecute(const TArray<int32_t>& program, GrMatrix* slots, uint32_t slotCount)
{
    static const float kScale[5] = {0.0f, 1.0f, 0.5f, 0.33333334f, 0.25f};
    uint32_t pos = 0;
    for (uint32_t n = 4; n >= 1; --n) {
        for (;;) {
            if (pos >= program.Count())
                return static_cast<int32_t>(pos);
            const int32_t d = program[pos];
            if (d == -1) {
                ++pos;
                break;
            }
            // The casts turn negative words into huge values, so a stray negative fails the same
            // range test as a slot that is too large.
            if (static_cast<uint32_t>(d) >= slotCount || pos + n >= program.Count())
                return static_cast<int32_t>(pos);
            for (uint32_t i = 1; i <= n; ++i) {
                if (static_cast<uint32_t>(program[pos + i]) >= slotCount)
                    return static_cast<int32_t>(pos);
            }
            // The sum is built apart from the slots because the destination may also be one of the
            // operands.
            GrMatrix out{};
            for (uint32_t i = 1; i <= n; ++i) {
                const GrMatrix& s = slots[program[pos + i]];
                for (uint32_t r = 0; r < 3; ++r)
                    for (uint32_t c = 0; c < 4; ++c)
                        out.m[r][c] += s.m[r][c];
                out.flags |= s.flags;
            }
            // Palettes are plain averages with equal weights; a single operand is copied unscaled.
            if (n > 1) {
                for (uint32_t r = 0; r < 3; ++r)
                    for (uint32_t c = 0; c < 4; ++c)
                        out.m[r][c] *= kScale[n];
            }
            slots[d] = out;
            pos += n + 1;
        }
    }
    return -1;
}

void GrCombinerGetPalettes(const GrModelPart* part, uint32_t* paletteCount, const uint32_t** paletteSizes,
                           const uint32_t** transformIndices, uint32_t* transformCount)
{
    if (part->dynamic != nullptr) {
        GrDynGetPalettes(part->dynamic, paletteSizes, transformIndices);
        *paletteCount = part->dynamic->subPartCount;
        *transformCount = part->dynamic->transformCount;
        return;
    }
    ED_ASSERT(part->geoset != nullptr);
    GrGeosetGetGroupArrays(part->geoset, paletteSizes, transformIndices);
    *paletteCount = GrGeosetGetGroupCount(part->geoset);
    *transformCount = GrGeosetGetRefBound(part->geoset);
}

void GrCombinerBuild(CGrModel* model, uint32_t partCount, GrModelPart* parts)
{
    g_sizes.Shrink(0);
    g_indices.Shrink(0);
    uint32_t transforms = 0;
    // Running totals with one entry more than there are parts: palette counts 2, 0, 3 give 0, 2,
    // 2, 5. Part j owns the slots from entry j up to, but not including, entry j + 1.
    model->slotStarts.Shrink(0);
    model->slotStarts.Add(0);
    for (uint32_t j = 0; j < partCount; ++j) {
        uint32_t count = 0, partTransforms = 0;
        const uint32_t* sizes = nullptr;
        const uint32_t* indices = nullptr;
        GrCombinerGetPalettes(&parts[j], &count, &sizes, &indices, &partTransforms);
        // Transform indices are shared by all parts and are not offset per part, so the largest
        // bound covers them all.
        transforms = partTransforms > transforms ? partTransforms : transforms;
        for (uint32_t k = 0; k < count; ++k) {
            g_sizes.Add(sizes[k]);
            g_indices.Append(indices, sizes[k]);
            indices += sizes[k];
        }
        model->slotStarts.Add(model->slotStarts.Back() + count);
    }
    const uint32_t palettes = g_sizes.Count();
    ED_ASSERT(palettes != 0);
    const uint32_t slotCount =
        GrCombinerCompile(palettes, g_sizes.Data(), g_indices.Data(), transforms, &model->map, &model->program);
    // The slots start over here, so transforms stored before a rebuild survive only through
    // GrCombinerSaveTransforms and GrCombinerRestoreTransforms.
    model->slots.Shrink(0);
    model->slots.GrowZero(slotCount);

    model->localBounds.Shrink(0);
    model->localBounds.GrowZero(palettes);
    model->spheres.Shrink(0);
    model->spheres.GrowZero(palettes);
    model->dynLinks.Shrink(0);
    for (uint32_t j = 0; j < partCount; ++j) {
        const uint32_t start = model->slotStarts[j];
        const uint32_t end = model->slotStarts[j + 1];
        if (start == end)
            continue;
        if (parts[j].dynamic != nullptr) {
            GrDynGetSubPartBounds(parts[j].dynamic, &model->localBounds[start]);
            model->dynLinks.Add(GrDynBoundLink{parts[j].dynamic, start});
        } else {
            GrGeosetGetGroupBounds(parts[j].geoset, &model->localBounds[start]);
        }
        for (uint32_t i = start; i < end; ++i)
            model->spheres[i] = GrBoundSphere(model->localBounds[i]);
    }
    model->combinePending = 1;
}

void GrCombinerRun(CGrModel* model, uint32_t partCount, GrModelPart* parts, uint32_t tag)
{
    ED_ASSERT(model->combinePending || !model->dynLinks.Empty());
    // Without a pending combine the slots still hold the palettes of the last run, and only the
    // bounds are worked out again.
    if (model->combinePending) {
        // Cleared before executing, because the rebuild after a failure sets it again and that
        // request must survive.
        model->combinePending = 0;
        const int32_t bad = GrCombinerExecute(model->program, model->slots.Data(), model->slots.Count());
        if (bad >= 0) {
            GrCombinerReportInvalid(model, partCount, parts, static_cast<uint32_t>(bad), tag);
            return;
        }
    }
    for (const GrDynBoundLink& link : model->dynLinks)
        model->localBounds[link.slot] = link.source->bounds;
    const uint32_t palettes = model->spheres.Count();
    ED_ASSERT(palettes != 0 && palettes == model->localBounds.Count());
    for (uint32_t i = palettes; i-- > 0;) {
        const GrMatrix& m = model->slots[i];
        GrSphere sphere = GrBoundSphere(model->localBounds[i]);
        // Without rotation or scale, moving the centre is enough. Otherwise the radius grows by
        // the largest scale, so the sphere still encloses the part under uneven scaling.
        if (m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE)) {
            sphere.centre = GrMatrixTransformPoint(&m, sphere.centre);
            sphere.radius *= GrMatrixMaxScale(&m);
        } else {
            sphere.centre = Vec3Add(sphere.centre, Vec3{m.m[0][3], m.m[1][3], m.m[2][3]});
        }
        model->spheres[i] = sphere;
    }
    TArray<GrBound> around{8};
    for (uint32_t j = 0; j < partCount; ++j) {
        const uint32_t start = model->slotStarts[j];
        const uint32_t end = model->slotStarts[j + 1];
        if (start == end)
            continue;
        const GrMatrix& m = model->slots[start];
        // A single palette that only translates keeps its exact local box, just moved. Other parts
        // get the union of cubes around their spheres, which is looser but holds under any
        // rotation.
        if (end - start == 1 && !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            parts[j].world = model->localBounds[start];
            parts[j].world.centre = Vec3Add(parts[j].world.centre, Vec3{m.m[0][3], m.m[1][3], m.m[2][3]});
            continue;
        }
        around.Shrink(0);
        for (uint32_t i = start; i < end; ++i) {
            const GrSphere& s = model->spheres[i];
            around.Add(GrBound{s.centre, s.radius, {s.radius, s.radius, s.radius}});
        }
        GrBoundUnion(&parts[j].world, around.Count(), around.Data());
    }
}

// Logs the program first, as the rebuild at the end replaces it.
void GrCombinerReportInvalid(CGrModel* model, uint32_t partCount, GrModelPart* parts, uint32_t position,
                             uint32_t tag)
{
    const uint32_t length = model->program.Count();
    LogMsg(LOG_LEVEL_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", position, length, tag);
    std::string line;
    uint32_t first = 0, last = length;
    if (length < 8) {
        line = "GrCombiner: All instructions: ";
    } else {
        line = "GrCombiner: Instructions: ";
        // Prints up to eight words from the bad position, clipped to the end: position 15 of 20
        // prints words 15 to 19. The position may equal the length when the program ends early,
        // and then no words follow.
        first = position < length ? position : length;
        last = first + 8 < length ? first + 8 : length;
    }
    char word[16];
    for (uint32_t i = first; i < last; ++i) {
        std::snprintf(word, sizeof word, "%08x ", static_cast<uint32_t>(model->program[i]));
        line += word;
    }
    LogMsg(LOG_LEVEL_ERROR, "%s", line.c_str());
    GrCombinerBuild(model, partCount, parts);
}

// Saves by transform index rather than by slot, since a rebuild may assign different slots. The
// one buffer serves all models, so a save must be restored before another model saves.
void GrCombinerSaveTransforms(const CGrModel* model)
{
    const uint32_t n = model->map.Count();
    g_saved.Shrink(0);
    g_saved.GrowZero(n);
    for (uint32_t i = 0; i < n; ++i)
        g_saved[i] = model->slots[static_cast<uint32_t>(model->map[i])];
}

void GrCombinerRestoreTransforms(CGrModel* model)
{
    // The new geometry may use more or fewer transforms: surplus saved ones are dropped, and
    // additional ones keep what the build left in their slots.
    const uint32_t n = g_saved.Count() < model->map.Count() ? g_saved.Count() : model->map.Count();
    for (uint32_t i = 0; i < n; ++i)
        model->slots[static_cast<uint32_t>(model->map[i])] = g_saved[i];
    model->combinePending = 1;
}
