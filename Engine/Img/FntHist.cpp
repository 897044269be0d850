// The coverage histogram.

#include "Engine/Img/FntHist.h"

#include "Base/rtl/Ed.h"
#include "Engine/Img/FntGlyph.h"

// Counts coverage values glyph by glyph, then answers peak and percentile queries on the finished
// counters. Each glyph is decoded twice: a bounded measuring pass comes first, so a malformed
// glyph adds nothing, while the counts of the glyphs before it stay when 0 is returned.
int FntHistBuild(uint32_t* counters, const uint8_t* begin, const uint8_t* end)
{
    ED_ASSERT(counters && begin && end && begin <= end);
    for (uint32_t v = 0; v < 256; ++v)
        counters[v] = 0;
    const uint8_t* glyph = begin;
    while (glyph < end) {
        // Only a glyph that decodes cleanly inside the range is counted.
        FntGlyph record;
        const uint32_t length =
            FntGlyphMeasure(&record, glyph, 0, 0, static_cast<uint32_t>(end - glyph));
        if (length == 0)
            return 0;
        FntRle decoder;
        FntRleOpen(&decoder, glyph, end);
        uint8_t value;
        uint32_t run;
        while (FntRleReadRun(&decoder, &value, &run))
            counters[value] += run;
        glyph = FntRleEnd(&decoder);
    }
    return 1;
}

uint8_t FntHistPeak(const uint32_t* counters, uint8_t from, uint8_t to)
{
    ED_ASSERT(counters);
    ED_ASSERT(from <= to);
    uint32_t best = from;
    // The counter is wider than the bounds because with to at 255 an 8-bit one would wrap and
    // never end.
    for (uint32_t v = from + 1u; v <= to; ++v) {
        if (counters[v] > counters[best])
            best = v;
    }
    return static_cast<uint8_t>(best);
}

uint8_t FntHistPercentile(const uint32_t* counters, uint8_t from, uint8_t to, uint32_t percent)
{
    ED_ASSERT(counters);
    ED_ASSERT(from <= to);
    uint32_t sum = 0;
    for (uint32_t v = from; v <= to; ++v)
        sum += counters[v];
    if (sum == 0)
        return from;
    // The second form keeps the product within 32 bits.
    uint32_t target = sum < 42949672u ? percent * sum / 100 : percent * (sum / 100);
    // Counters 10, 30, 60 at 50 percent: the target 50 drops to 40, then 10, and the third value
    // exceeds it.
    for (uint32_t v = from; v <= to; ++v) {
        if (counters[v] > target)
            return static_cast<uint8_t>(v);
        target -= counters[v];
    }
    // Reached when the target equals the whole sum, as for 100 percent of 50.
    return to;
}
