// Glyph records: measuring, drawing and profiling one encoded glyph.

#include "Engine/Img/FntGlyph.h"

#include <cstddef>

#include "Base/rtl/Ed.h"

namespace {

// Works on coded glyphs through a decoder on the stack. Measuring comes first: it decodes within a
// bound and returns the length a caller needs to step to the next glyph. The size, blit and
// profile calls then open the same bytes without a bound, so a record whose measurement returned 0
// must not reach them. The record keeps only an offset, so they need the same data pointer that
// was measured.
uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t Max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// Opens a glyph that measured cleanly.
void OpenMeasured(FntRle* decoder, const FntGlyph* record, const uint8_t* data)
{
    ED_ASSERT(record && data);
    FntRleOpen(decoder, data + record->offset, nullptr);
}

}  // namespace

uint32_t FntGlyphMeasure(FntGlyph* record, const uint8_t* data, uint32_t offset, uint32_t range, uint32_t length)
{
    ED_ASSERT(record && data);
    record->offset = offset;
    record->range = range;
    if (offset >= length)
        return 0;
    const uint8_t* const start = data + offset;
    FntRle decoder;
    if (!FntRleOpen(&decoder, start, data + length))
        return 0;
    // Asking for more pixels than a glyph can hold returns 0 even for a good glyph, so the failure
    // flag decides.
    FntRleSkip(&decoder, 0xFFFFFFFFu);
    if (FntRleFailed(&decoder))
        return 0;
    // A half-read last byte counts whole: 7 nibbles give 4 bytes.
    return static_cast<uint32_t>(FntRleEnd(&decoder) - start);
}

ImgSize FntGlyphGetSize(const FntGlyph* record, const uint8_t* data)
{
    FntRle decoder;
    OpenMeasured(&decoder, record, data);
    return ImgSize{decoder.width, decoder.height};
}

void FntGlyphBlit(const FntGlyph* record, uint8_t* destination, const uint8_t* data, uint32_t pitch,
                  const FntClip* clip)
{
    ED_ASSERT(destination && clip);
    FntRle decoder;
    OpenMeasured(&decoder, record, data);
    const uint32_t top = decoder.top;
    const uint32_t width = decoder.width;

    const uint32_t firstRow = Max(top, clip->y0);
    const uint32_t left = clip->x0;
    // The outer Max keeps the unsigned width from wrapping when the clip lies right of the glyph:
    // width 10 with a clip of 12 to 20 gives right 12 and visibleWidth 0. The rows below work
    // alike.
    const uint32_t right = Max(Min(clip->x1, width), left);
    const uint32_t bottom = Max(Min(clip->y1, top + decoder.height), firstRow);
    const uint32_t visibleWidth = right - left;
    const uint32_t visibleRows = bottom - firstRow;
    if (visibleWidth == 0 || visibleRows == 0)
        return;

    // Clip rows above the glyph are stepped over: top 5 with y0 2 starts 3 rows down.
    uint8_t* row = destination + static_cast<size_t>(firstRow - clip->y0) * pitch;
    // Pixels can only be read in order, so hidden ones are passed: width 10, 2 hidden rows and
    // left 3 skip 23.
    if (!FntRleSkip(&decoder, (firstRow - top) * width + left))
        return;
    for (uint32_t y = 0; y < visibleRows; ++y) {
        for (uint32_t x = 0; x < visibleWidth; ++x) {
            uint8_t pixel;
            if (!FntRleReadPixel(&decoder, &pixel))
                return;
            // Empty pixels of this glyph must not erase a neighbour that overlaps it.
            if (pixel > row[x])
                row[x] = pixel;
        }
        // Passes the rest of this row and the hidden start of the next. After the last row the
        // pixels may run out, which does no harm.
        FntRleSkip(&decoder, width - visibleWidth);
        row += pitch;
    }
}

void FntGlyphProfile(FntGlyph* record, const uint8_t* data, const ImgSize* cell, uint32_t threshold, int letter)
{
    ED_ASSERT(cell);
    FntRle decoder;
    OpenMeasured(&decoder, record, data);
    if (letter) {
        FntProfileAnalyse(&record->profile, &decoder, decoder.top, cell->height - decoder.top - decoder.height,
                          threshold);
    } else {
        const ImgSize size = {decoder.width, decoder.height};
        FntProfileFull(&record->profile, &size);
    }
}

void FntProfileAnalyse(FntProfile* profile, FntRle* decoder, uint32_t top, uint32_t bottomGap, uint32_t threshold)
{
    ED_ASSERT(profile && decoder);
    // The sum is the cell height (modulo 2^32 when the glyph overhangs the
    // cell); rows at or below the cell's bottom count in the last band.
    const uint32_t total = top + decoder->height + bottomGap;
    // These start values make a band without ink end with maximum below minimum, hence width 0.
    // Its left stays 0xFFFFFFFF, so readers must test the width first.
    uint32_t minColumn[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t maxColumn[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < decoder->height; ++i) {
        // With a cell of 21 rows, row 5 gives 20 / 21 = band 0 and row 6 gives 24 / 21 = band 1.
        const uint32_t band = total ? Min((top + i) * 4 / total, 3) : 3;
        for (uint32_t j = 0; j < decoder->width; ++j) {
            uint8_t pixel;
            if (!FntRleReadPixel(decoder, &pixel))
                break;
            if (pixel >= threshold) {
                minColumn[band] = Min(minColumn[band], j);
                maxColumn[band] = Max(maxColumn[band], j);
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        profile->left[k] = minColumn[k];
        profile->width[k] = maxColumn[k] >= minColumn[k] ? maxColumn[k] - minColumn[k] + 1 : 0;
    }
    profile->profiled = 1;
}

void FntProfileFull(FntProfile* profile, const ImgSize* size)
{
    ED_ASSERT(profile && size);
    // The bands are filled although profiled is 0: FntPenPlace reads them when forced, and
    // FntPenAdvance uses width[0].
    for (int k = 0; k < 4; ++k) {
        profile->left[k] = 0;
        profile->width[k] = size->width;
    }
    profile->profiled = 0;
}
