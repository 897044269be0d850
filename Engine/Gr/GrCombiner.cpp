// GrCombiner: compiling and running the combine program (see GrCombiner.h).
#include "Engine/Gr/GrCombiner.h"

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrMatrix.h"

uint32_t GrCombinerCompile(uint32_t paletteCount, const uint32_t* paletteSizes, const uint32_t* indices,
                           uint32_t transformCount, TArray<int32_t>* map, TArray<int32_t>* program)
{
    ED_ASSERT(paletteCount != 0);
    TArray<uint32_t> keys;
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
    uint32_t slots = paletteCount, alone = 0;
    for (uint32_t t = transformCount; t-- > 0;) {
        if (keys[t] <= (1u << 24)) {
            ++alone;
            continue;
        }
        if ((*map)[t] == -1) {
            (*map)[t] = static_cast<int32_t>(slots++);
            continue;
        }
        for (uint32_t lower = 0; lower < t; ++lower) {
            if ((*map)[lower] == (*map)[t]) {
                (*map)[t] = static_cast<int32_t>(slots++);
                break;
            }
        }
    }
    ED_ASSERT(alone <= paletteCount && paletteCount <= references);

    program->Shrink(0);
    for (uint32_t n = 4; n >= 1; --n) {
        at = indices;
        for (uint32_t g = 0; g < paletteCount; ++g) {
            const uint32_t c = paletteSizes[g];
            if (c == n && !(c == 1 && (*map)[at[0]] == static_cast<int32_t>(g))) {
                program->Add(static_cast<int32_t>(g));
                for (uint32_t i = 0; i < c; ++i)
                    program->Add((*map)[at[i]]);
            }
            at += c;
        }
        program->Add(-1);
    }
    ED_ASSERT(program->Count() == references - 2 * alone + paletteCount + 4);
    return slots;
}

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
            if (static_cast<uint32_t>(d) >= slotCount || pos + n >= program.Count())
                return static_cast<int32_t>(pos);
            for (uint32_t i = 1; i <= n; ++i) {
                if (static_cast<uint32_t>(program[pos + i]) >= slotCount)
                    return static_cast<int32_t>(pos);
            }
            GrMatrix out{};
            for (uint32_t i = 1; i <= n; ++i) {
                const GrMatrix& s = slots[program[pos + i]];
                for (uint32_t r = 0; r < 3; ++r)
                    for (uint32_t c = 0; c < 4; ++c)
                        out.m[r][c] += s.m[r][c];
                out.flags |= s.flags;
            }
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
