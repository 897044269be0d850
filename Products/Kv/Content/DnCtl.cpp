// The download windows' controls, the built-in pictures and the DXT1 block
// decoder they are drawn with.
//
// Pictures are decompressed once, when their control is made, and decoded
// block by block on every paint straight into the canvas; only whole 4 x 4
// blocks are drawn, so a rectangle that is not a multiple of 4 leaves its
// right and bottom remainder untouched. Every pixel write checks the
// window's size (DnCanvasPixel is reached only inside it).
#include "Products/Kv/Content/DnCtl.h"

#include "Base/compress/CmpApi.h"
#include "Base/platform/OsLocale.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The picture data (DnCtlPictures.cpp, made by Tools/DnPictureGen.py).
extern const DnPicture kDnPictureBanner;
extern const DnPicture kDnPictureBannerTraditional;
extern const DnPicture kDnPictureShade;
extern const DnPicture kDnPictureFolder;
extern const DnPicture kDnPictureLogo;

// DnPattern repeats these by column, which gives vertical stripes: two pixels of the darker grey,
// then two of the lighter.
const uint32_t kDnPatternColours[DN_PATTERN_COUNT] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};

namespace {

// Null for a position outside the canvas, which callers take as "skip this pixel". Controls may
// therefore reach past the window's edges.
uint8_t* At(DnCanvas* canvas, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || uint32_t(x) >= canvas->rowLength || uint32_t(y) >= canvas->height)
        return nullptr;
    return DnCanvasPixel(canvas, x, y, nullptr);
}

// 5- and 6-bit channels widened by bit replication.
uint32_t Widen5(uint32_t v)
{
    // Copying the top bits into the low ones makes the range end exactly at 255: 31 gives 248 | 7
    // = 255, and 16 gives 128 | 4 = 132.
    return (v << 3) | (v >> 2);
}

uint32_t Widen6(uint32_t v)
{
    // The same for 6 bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
    return (v << 2) | (v >> 4);
}

// Calls put(x, y, bgr of the block pixel, opaque mask bit) for every pixel
// of the whole blocks that tile the control's rectangle.
template <typename Put>
void TileBlocks(const DnImage* image, Put put)
{
    const DnPicture* picture = image->picture;
    if (image->data == nullptr || picture == nullptr || picture->width < 4 || picture->height < 4)
        return;
    const uint32_t blockColumns = picture->width / 4;
    const uint32_t blockRows = picture->height / 4;
    const auto* blocks = static_cast<const uint8_t*>(image->data);
    uint8_t bgr[16 * 3];
    for (int32_t row = 0; 4 * (row + 1) <= image->height; ++row) {
        for (int32_t column = 0; 4 * (column + 1) <= image->width; ++column) {
            // The remainders repeat the picture over a larger rectangle. An 8 x 8 picture has 2 x
            // 2 blocks, so row 3, column 2 uses block (3 % 2) * 2 + 0 = 2.
            const size_t index = size_t(uint32_t(row) % blockRows) * blockColumns + uint32_t(column) % blockColumns;
            // A block takes 8 bytes; one that would end beyond the data is skipped, not read.
            if ((index + 1) * 8 > image->size)
                continue;
            const uint32_t opaque = DnDecodeDxt1Block(blocks + index * 8, bgr);
            // Pixels run left to right, then down: pixel 6 is at x 2, y 1 of the block.
            // Transparent ones are not passed on, so the canvas shows through.
            for (int32_t i = 0; i < 16; ++i)
                if ((opaque >> i & 1u) != 0)
                    put(image->rect.left + column * 4 + i % 4, image->rect.top + row * 4 + i / 4, bgr + i * 3);
        }
    }
}

} // namespace

DnControl::DnControl(uint32_t controlId, const DnRect& r, uint32_t controlFlags, const void* bytes, uint32_t byteCount)
    : flags(controlFlags), id(controlId), rect(r), width(r.right - r.left), height(r.bottom - r.top)
{
    SetData(bytes, byteCount);
}

DnControl::~DnControl()
{
    MemFree(data);
}

// The control keeps its own copy, so the caller's buffer may go afterwards. Null bytes empty the
// block whatever the count. An update of the same size reuses the block, so a progress bar's new
// value needs no allocation.
void DnControl::SetData(const void* bytes, uint32_t byteCount)
{
    if (bytes == nullptr)
        byteCount = 0;
    if (byteCount != size) {
        if (byteCount == 0) {
            MemFree(data);
            data = nullptr;
        } else {
            data = MemRealloc(data, byteCount, 0, __FILE_NAME__, __LINE__);
        }
        size = byteCount;
    }
    if (byteCount != 0)
        std::memmove(data, bytes, byteCount);
}

// The pointer leads into the control's block and holds only until the next SetData.
const char* DnControl::Text() const
{
    // A text block ends with its zero; anything else is not shown as text.
    if (data == nullptr || size == 0 || static_cast<const char*>(data)[size - 1] != 0)
        return nullptr;
    return static_cast<const char*>(data);
}

// A block of under 4 bytes reads as 0. The copy avoids any demand on the block's alignment.
uint32_t DnControl::Value() const
{
    uint32_t value = 0;
    if (data != nullptr && size >= sizeof value)
        std::memcpy(&value, data, sizeof value);
    return value;
}

// ---- Buttons, fills, frames ---------------------------------------------------------------

DnButton::DnButton(uint32_t controlId, const DnRect& r, uint32_t faceColour, uint32_t textColourIn,
                   uint32_t extraFlags, const char* text)
    : DnControl(controlId, r, extraFlags | DN_CTL_PUSH | DN_CTL_TAB_STOP, text,
                text != nullptr ? uint32_t(std::strlen(text) + 1) : 0u),
      face(faceColour), textColour(textColourIn)
{
}

void DnButton::Draw(DnCanvas* canvas)
{
    if (width < 2 || height < 2)
        return;
    const bool pressed = (flags & DN_CTL_PRESSED) != 0;
    const bool isDefault = (flags & DN_CTL_DEFAULT) != 0;
    // Edge widths by state: 1 light and 2 dark when up, 2 and 2 when pressed, 1 and 1 for a
    // pressed default button. The light edge's shift also turns from 64 to -64 when pressed, so
    // both edges go dark.
    const int32_t light = pressed && !isDefault ? 2 : 1;
    const int32_t dark = pressed && isDefault ? 1 : 2;
    // A default button gives up one pixel on each side of its face for the black border drawn
    // below.
    DnRect faceRect = rect;
    if (isDefault)
        faceRect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    DnCanvasBevel(canvas, face, faceRect, light, dark, pressed ? -64 : 64, -64);
    if (isDefault)
        DnCanvasBorder(canvas, 0xFF000000u, rect, 1);
    if (const char* text = Text()) {
        // The text moves one pixel right and down with the pressed face.
        const int32_t p = pressed ? 1 : 0;
        DnCanvasText(canvas, text, {rect.left + p, rect.top + p, rect.right - 1 + p, rect.bottom - 1 + p}, textColour,
                     DN_TEXT_CENTER | DN_TEXT_VCENTER);
    }
    // The focus frame lies 4 pixels inside, so more than 8 are needed for anything to remain: a
    // width of 9 leaves 1.
    if ((flags & DN_CTL_FOCUSED) != 0 && width > 8 && height > 8)
        DnCanvasDotted(canvas, 0xFF000000u, {rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4});
}

DnFill::DnFill(uint32_t controlId, const DnRect& r, uint32_t c) : DnControl(controlId, r, 0, nullptr, 0), colour(c) {}

void DnFill::Draw(DnCanvas* canvas)
{
    DnCanvasFill(canvas, colour, rect);
}

DnFrame::DnFrame(uint32_t controlId, const DnRect& r, uint32_t c) : DnControl(controlId, r, 0, nullptr, 0), colour(c) {}

void DnFrame::Draw(DnCanvas* canvas)
{
    DnCanvasBorder(canvas, colour, rect, 2);
}

// ---- The light sweep ----------------------------------------------------------------------

DnShine::DnShine(uint32_t controlId, const DnRect& r, uint32_t peakColour, uint32_t lowColour, uint32_t highColour)
    : DnControl(controlId, r, 0, nullptr, 0), peak(peakColour), low(lowColour), high(highColour)
{
}

// Lightens a diagonal band whose place is the control's value; 0 or no data draws nothing. Pixels
// are changed where they stand on the canvas, so whatever the sweep passes over must be drawn
// before it.
void DnShine::Draw(DnCanvas* canvas)
{
    const uint32_t s = Value();
    if (data == nullptr || s == 0)
        return;
    int32_t steps[64][3];
    for (int32_t k = 0; k < 64; ++k)
        for (int32_t c = 0; c < 3; ++c) {
            // Step k is k/63 of the way from high to peak, per channel. A pixel equal to high
            // therefore reaches peak exactly at the full step. The steps are signed, as a channel
            // of peak may lie below that of high.
            const int32_t delta = int32_t(peak >> (8 * c) & 0xFFu) - int32_t(high >> (8 * c) & 0xFFu);
            steps[k][c] = delta * k / 63;
        }
    const int64_t pos = s;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Equal x + y lie on one diagonal. At value 200 the band covers the sums 73 to 199,
            // with its centre at 136.
            const int64_t sum = x + y;
            if (!(pos - 128 < sum && sum < pos))
                continue;
            uint8_t* p = At(canvas, rect.left + x, rect.top + y);
            if (p == nullptr)
                continue;
            bool inside = true;
            // Only pixels with all three channels between low and high are lit, so pictures or
            // text in other colours keep theirs.
            for (int32_t c = 0; c < 3; ++c)
                inside = inside && p[c] >= (low >> (8 * c) & 0xFFu) && p[c] <= (high >> (8 * c) & 0xFFu);
            if (!inside)
                continue;
            // Distance from the centre, which picks the strength. At value 200, sum 136 has
            // distance 0 and gets the full step 63, sum 100 has 36 and gets step 27, and sum 73
            // has 63 and gets step 0, no change.
            const int64_t d = std::min<int64_t>(sum > pos - 64 ? sum - (pos - 64) : (pos - 64) - sum, 63);
            const int32_t* step = steps[63 - d];
            for (int32_t c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::clamp(p[c] + step[c], 0, 255));
        }
    }
}

// ---- Pictures -----------------------------------------------------------------------------

uint32_t DnDecodeDxt1Block(const uint8_t block[8], uint8_t bgr[16 * 3])
{
    // Both end colours are little-endian 16-bit values with blue in the low 5 bits, green in the
    // middle 6 and red in the top 5; the output keeps that blue, green, red order.
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    uint32_t colours[4][3];
    const uint32_t ends[2] = {c0, c1};
    for (int e = 0; e < 2; ++e) {
        colours[e][0] = Widen5(ends[e] & 0x1Fu);
        colours[e][1] = Widen6(ends[e] >> 5 & 0x3Fu);
        colours[e][2] = Widen5(ends[e] >> 11 & 0x1Fu);
    }
    // The order of the end colours selects the mode: a greater first colour gives two blends
    // between them, otherwise there is one blend and a transparent entry.
    const bool fourColours = c1 < c0;
    for (int c = 0; c < 3; ++c) {
        if (fourColours) {
            // The added 1 rounds to the nearest value: ends of 255 and 0 give 170 here and 85 for
            // the next entry.
            colours[2][c] = (2 * colours[0][c] + colours[1][c] + 1) / 3;
            colours[3][c] = (colours[0][c] + 2 * colours[1][c] + 1) / 3;
        } else {
            colours[2][c] = (colours[0][c] + colours[1][c] + 1) >> 1;
            colours[3][c] = 0;
        }
    }
    const uint32_t indices =
        uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
    uint32_t opaque = 0;
    for (int i = 0; i < 16; ++i) {
        // Two bits per pixel, lowest first: pixel 5 uses bits 10 and 11.
        const uint32_t index = indices >> (2 * i) & 3u;
        for (int c = 0; c < 3; ++c)
            bgr[i * 3 + c] = static_cast<uint8_t>(colours[index][c]);
        // Index 3 is transparent only in the three-colour mode. Its bytes are still written, as
        // black, so callers must go by the mask.
        if (fourColours || index != 3)
            opaque |= 1u << i;
    }
    return opaque;
}

// The caller owns the returned buffer and releases it with MemFree. Null means the data did not
// decompress to the picture.
uint8_t* DnPictureDecompress(const DnPicture* picture)
{
    ED_ASSERT(picture != nullptr);
    auto* out = static_cast<uint8_t*>(MemAlloc(picture->size, 0, __FILE_NAME__, __LINE__));
    if (picture->compressedSize > picture->size ||
        !CmpDecompress(out, picture->size, picture->compressed, picture->compressedSize, nullptr, 0)) {
        LogMsg(LOG_LEVEL_ERROR, "DnCtl: a built-in picture (%ux%u) is corrupt", picture->width, picture->height);
        MemFree(out);
        return nullptr;
    }
    return out;
}

DnImage::DnImage(uint32_t controlId, const DnRect& r, const DnPicture* pic)
    : DnControl(controlId, r, 0, nullptr, 0), picture(pic)
{
    // The decompressed buffer is temporary, since SetData makes the control's own copy. After a
    // failure the control stays without data and TileBlocks draws nothing.
    uint8_t* bytes = DnPictureDecompress(pic);
    if (bytes != nullptr)
        SetData(bytes, pic->size);
    MemFree(bytes);
}

void DnImage::Draw(DnCanvas* canvas)
{
    TileBlocks(this, [canvas](int32_t x, int32_t y, const uint8_t* bgr) {
        if (uint8_t* p = At(canvas, x, y))
            std::memcpy(p, bgr, 3);
    });
}

DnShade::DnShade(uint32_t controlId, const DnRect& r, const DnPicture* pic) : DnImage(controlId, r, pic) {}

void DnShade::Draw(DnCanvas* canvas)
{
    // Multiplies the canvas by the picture, rounding to nearest: 200 under a shade of 128 gives
    // (25600 + 128) / 255 = 100. White leaves a pixel as it is and black turns it black.
    TileBlocks(this, [canvas](int32_t x, int32_t y, const uint8_t* bgr) {
        if (uint8_t* p = At(canvas, x, y))
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] * uint32_t(bgr[c]) + 128u) / 255u);
    });
}

// ---- Pattern, bars, texts -----------------------------------------------------------------

DnPattern::DnPattern(uint32_t controlId, const DnRect& r, uint32_t count, const uint32_t* colours)
    : DnControl(controlId, r, 0, colours, colours != nullptr ? count * 4 : 0)
{
}

void DnPattern::Draw(DnCanvas* canvas)
{
    const uint32_t count = size / 4;
    // At least one whole colour is required, because the column below is reduced modulo count.
    ED_ASSERT(data != nullptr && count >= 1);
    const auto* colours = static_cast<const uint32_t*>(data);
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            if (uint8_t* p = At(canvas, x, y)) {
                // Counted from the control's left edge, so the first colour starts there wherever
                // the control is placed.
                const uint32_t colour = colours[uint32_t(x - rect.left) % count];
                p[0] = uint8_t(colour);
                p[1] = uint8_t(colour >> 8);
                p[2] = uint8_t(colour >> 16);
            }
}

DnBar::DnBar(uint32_t controlId, const DnRect& r, uint32_t c, uint32_t value)
    : DnControl(controlId, r, 0, &value, sizeof value), colour(c)
{
}

void DnBar::Draw(DnCanvas* canvas)
{
    // The value is in 4096ths and is cut off at a full bar: 2048 on a width of 324 fills 162
    // pixels. The 64-bit product cannot overflow.
    const uint32_t v = std::min(Value(), 4096u);
    DnCanvasFill(canvas, colour, {rect.left, rect.top, rect.left + int32_t((int64_t(width) * v) >> 12), rect.bottom});
}

DnPercentBar::DnPercentBar(uint32_t controlId, const DnRect& r, uint32_t bar, uint32_t text, uint32_t value)
    : DnControl(controlId, r, 0, &value, sizeof value), barColour(bar), textColour(text)
{
}

void DnPercentBar::Draw(DnCanvas* canvas)
{
    const uint32_t v = std::min(Value(), 100u);
    DnCanvasBorder(canvas, barColour, rect, 2);
    // The fill lies inside the 2-pixel border and is rounded to nearest. For a bar from 28 to 484,
    // 50 percent fills (452 * 50 + 50) / 100 = 226 pixels and so ends at 256, while 100 ends at
    // 482, on the border's inner edge.
    const int32_t innerRight =
        std::min(rect.left + 2 + int32_t((int64_t(width - 4) * v + 50) / 100), rect.right - 2);
    if (rect.left + 2 < innerRight && rect.top + 2 < rect.bottom - 2)
        DnCanvasFill(canvas, barColour, {rect.left + 2, rect.top + 2, innerRight, rect.bottom - 2});
    // Room for "100%" and its zero, which is enough because v is at most 100.
    char figure[5];
    std::snprintf(figure, sizeof figure, "%u%%", v);
    DnCanvasText(canvas, figure, rect, textColour, DN_TEXT_CENTER | DN_TEXT_VCENTER | DN_TEXT_BOLD);
}

DnLabel::DnLabel(uint32_t controlId, const DnRect& r, uint32_t c, uint32_t flagsOfText, const char* text)
    : DnControl(controlId, r, 0, text, text != nullptr ? uint32_t(std::strlen(text) + 1) : 0u), colour(c),
      textFlags(flagsOfText)
{
}

void DnLabel::Draw(DnCanvas* canvas)
{
    if (const char* text = Text())
        DnCanvasText(canvas, text, rect, colour, textFlags);
}

DnLink::DnLink(uint32_t controlId, const DnRect& r, uint32_t normal, uint32_t focus, uint32_t flagsOfText,
               uint32_t extraFlags, const char* text)
    : DnControl(controlId, r, extraFlags | DN_CTL_PUSH | DN_CTL_HOVER_FOCUS | DN_CTL_TAB_STOP, text,
                text != nullptr ? uint32_t(std::strlen(text) + 1) : 0u),
      normalColour(normal), focusColour(focus), textFlags(flagsOfText)
{
}

void DnLink::Draw(DnCanvas* canvas)
{
    // Focus chooses the colour and hovering adds the underline, so the two can show independently.
    if (const char* text = Text())
        DnCanvasText(canvas, text, rect, (flags & DN_CTL_FOCUSED) != 0 ? focusColour : normalColour,
                     textFlags | ((flags & DN_CTL_HOVERED) != 0 ? uint32_t(DN_TEXT_UNDERLINE) : 0u));
}

// ---- Placement and the built-in pictures ------------------------------------------------

namespace {

// Centres a length on an area, then keeps it within 0 to bound. An area from 100 to 300 and a
// length of 101 give 150 to 251; with a bound of 220 that moves back to 119 to 220. A length of
// 300 cannot fit there, so it starts at 0 and is cut to 220.
void CentreAxis(int32_t areaStart, int32_t areaLength, int32_t length, int32_t bound, int32_t* start, int32_t* end)
{
    int32_t a = areaStart + (areaLength >> 1) - length / 2;
    int32_t b = a + length;
    if (b > bound) {
        a = bound - length;
        b = bound;
    }
    // Runs after the upper limit, so the start wins when the length is too big; the second limit
    // on b then does the cutting.
    if (a < 0) {
        b -= a;
        a = 0;
        b = std::min(b, bound);
    }
    *start = a;
    *end = b;
}

} // namespace

// The result is in the coordinates of bounds, whose origin is 0, 0; the area may lie partly
// outside it.
void DnRectCentre(DnRect* out, const DnRect& area, DnSize size, DnSize bounds)
{
    CentreAxis(area.left, area.right - area.left, int32_t(size.width), int32_t(bounds.width), &out->left, &out->right);
    CentreAxis(area.top, area.bottom - area.top, int32_t(size.height), int32_t(bounds.height), &out->top, &out->bottom);
}

const DnPicture* DnPictureBanner()
{
    // Traditional Chinese systems (code page group 3) with a Traditional
    // Chinese user (language group 6) get the full-window variant.
    if (OsGetAnsiLanguage() == 3 && OsGetUserLanguage() == 6)
        return &kDnPictureBannerTraditional;
    return &kDnPictureBanner;
}

const DnPicture* DnPictureShade()
{
    // Like the other built-in pictures, a constant that lives as long as the program: callers
    // neither free it nor need to test for null.
    return &kDnPictureShade;
}

const DnPicture* DnPictureFolder()
{
    return &kDnPictureFolder;
}

const DnPicture* DnPictureLogo()
{
    return &kDnPictureLogo;
}
