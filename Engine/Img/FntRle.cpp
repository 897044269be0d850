// The glyph run-length decoder.

#include "Engine/Img/FntRle.h"

#include "Base/rtl/Ed.h"

const uint8_t FNT_RLE_LEVELS[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

namespace {

constexpr uint8_t kModeTwoLevel = 0;
constexpr uint8_t kModeLevels = 1;
constexpr uint8_t kModeTwoLevelInk = 15;

// Marks the glyph malformed: from now on the decoder has no pixels left, so
// every reader stops without touching the data again.
void Fail(FntRle* d)
{
    d->failed = 1;
    d->pixelsLeft = 0;
    d->runLeft = 0;
}

uint32_t ReadSmall(FntRle* d)
{
    const uint32_t n = FntRleReadNibble(d);
    if (n < 8)
        return n;
    return (n & 7) | (FntRleReadNibble(d) << 3);
}

// A run length: n + 1, plus every following nibble while the last one added
// was 15. Stops adding once the length passes the pixels left, which makes
// the run malformed anyway (and bounds the reading).
uint32_t ReadLength(FntRle* d)
{
    uint32_t nibble = FntRleReadNibble(d);
    uint32_t length = nibble + 1;
    while (nibble == 15 && length <= d->pixelsLeft && !d->failed) {
        nibble = FntRleReadNibble(d);
        length += nibble;
    }
    return length;
}

// Reads the run after the one used up; pixels must be left.
void NextRun(FntRle* d)
{
    uint32_t length = 1;
    if (d->mode == kModeLevels) {
        const uint32_t level = FntRleReadNibble(d);
        d->value = FNT_RLE_LEVELS[level];
        if (level == 0 || level == 15)
            length = ReadLength(d);
    } else {
        d->value = static_cast<uint8_t>(255 - d->value);
        length = ReadLength(d);
    }
    if (d->failed)
        return;
    if (length > d->pixelsLeft) {
        // Measured data never codes a run past its pixels.
        ED_ASSERT_MSG(d->end != nullptr, "run longer than the pixels left");
        Fail(d);
        return;
    }
    d->runLeft = length;
}

}  // namespace

int FntRleOpen(FntRle* d, const uint8_t* address, const uint8_t* end)
{
    ED_ASSERT(d && address);
    d->cursor = address;
    d->phase = 0;
    d->end = end;
    d->failed = 0;
    d->pixelsLeft = 0;
    d->runLeft = 0;
    d->value = 0;
    d->top = ReadSmall(d);
    d->width = ReadSmall(d) + 1;
    d->height = ReadSmall(d) + 1;
    d->mode = static_cast<uint8_t>(FntRleReadNibble(d));
    if (d->failed) {
        d->width = d->height = 0;
        return 0;
    }
    if (d->mode != kModeTwoLevel && d->mode != kModeLevels && d->mode != kModeTwoLevelInk) {
        // Measured data never holds another mode.
        ED_ASSERT_MSG(end != nullptr, "bad glyph mode");
        Fail(d);
        return 0;
    }
    d->pixelsLeft = d->width * d->height;
    // The first run of the two-level modes is 0 (mode 0) or 255 (mode 15);
    // NextRun flips the value before each run.
    d->value = d->mode == kModeTwoLevel ? 255 : 0;
    NextRun(d);
    return d->failed ? 0 : 1;
}

uint32_t FntRleReadNibble(FntRle* d)
{
    if (d->end && d->cursor >= d->end) {
        Fail(d);
        return 0;
    }
    if (d->phase == 0) {
        d->phase = 1;
        return *d->cursor & 15u;
    }
    d->phase = 0;
    return *d->cursor++ >> 4;
}

int FntRleReadPixel(FntRle* d, uint8_t* value)
{
    if (d->pixelsLeft == 0)
        return 0;
    ED_ASSERT(d->runLeft != 0);
    *value = d->value;
    --d->runLeft;
    --d->pixelsLeft;
    if (d->runLeft == 0 && d->pixelsLeft != 0)
        NextRun(d);
    return 1;
}

int FntRleReadRun(FntRle* d, uint8_t* value, uint32_t* length)
{
    if (d->pixelsLeft == 0)
        return 0;
    ED_ASSERT(d->runLeft != 0);
    ED_ASSERT(d->runLeft <= d->pixelsLeft);
    *value = d->value;
    *length = d->runLeft;
    d->pixelsLeft -= d->runLeft;
    d->runLeft = 0;
    if (d->pixelsLeft != 0)
        NextRun(d);
    return 1;
}

int FntRleSkip(FntRle* d, uint32_t n)
{
    while (n != 0) {
        if (d->pixelsLeft == 0)
            return 0;
        ED_ASSERT(d->runLeft != 0);
        ED_ASSERT(d->runLeft <= d->pixelsLeft);
        const uint32_t take = n < d->runLeft ? n : d->runLeft;
        d->runLeft -= take;
        d->pixelsLeft -= take;
        n -= take;
        if (d->runLeft == 0 && d->pixelsLeft != 0)
            NextRun(d);
    }
    return 1;
}

const uint8_t* FntRleEnd(const FntRle* d)
{
    return d->cursor + d->phase;
}

int FntRleFailed(const FntRle* d)
{
    return d->failed;
}
