// Bitmap fonts: character ranges loaded on first use, the style metrics
// derived from their coverage, measuring with the layout pen, and text
// models rendered into band images packed into shared glyph-page sheets.

#include "Engine/Gr/GrFont.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/grint.h"
#include "Engine/Img/FntBand.h"
#include "Engine/Img/FntColor.h"
#include "Engine/Img/FntConv.h"
#include "Engine/Img/FntDefault.h"
#include "Engine/Img/FntGeo.h"
#include "Engine/Img/FntGlyph.h"
#include "Engine/Img/FntHash.h"
#include "Engine/Img/FntHist.h"
#include "Engine/Img/FntPen.h"
#include "Engine/Img/ImgMem.h"

namespace {

// GrFontPurge frees a loaded range only when its idle time is strictly greater than this.
constexpr uint32_t kPurgeAgeMs = 300000;
constexpr uint32_t kPageSide = 256;
constexpr uint32_t kTextOp = 7;
constexpr uint32_t kTextLayerValue = 410;
constexpr uint32_t kTextMaterialFlags = 992;
constexpr uint32_t kTextLayer = 6;
constexpr GrFvf kTextFvf = 0x101;

// Load treats RANGE_NOT_LOADED and RANGE_UNLOADED alike and reads the file for both. RANGE_FAILED
// is final: Load returns at once for it, so a bad file is tried and logged once rather than on
// every lookup. RANGE_RESIDENT marks data the range doesn't own, which is neither freed nor
// purged.
enum : uint32_t {
    RANGE_LOADED = 0,
    RANGE_FAILED = 1,
    RANGE_NOT_LOADED = 2,
    RANGE_RESIDENT = 3,
    RANGE_UNLOADED = 4,
};

// Each bit lets UpdateMetrics derive one value: the four coverage levels, the outline width and
// the space advance. A value whose bit is clear keeps its member initializer, except that the
// closing clamps may still raise levels 1 and 3.
enum : uint32_t {
    STYLE_LEVEL0 = 0x1,
    STYLE_LEVEL1 = 0x2,
    STYLE_LEVEL2 = 0x4,
    STYLE_LEVEL3 = 0x8,
    STYLE_OUTLINE = 0x10,
    STYLE_SPACE = 0x20,
};

enum : uint32_t {
    BUILD_BOLD = 0x1,
    BUILD_UNDERSCORE_MARKS = 0x2,
    BUILD_STRIKE = 0x80,
    BUILD_UNDERLINE_ROW = 0x100,
};

// Covers the half-open code range from first up to but not including end. The table holds one
// glyph record per character, and the records are read together with data, so the two are filled
// and dropped as a pair.
struct GrFontRange {
    uint32_t state;
    std::u16string path;
    uint32_t first;
    uint32_t lastUse;
    uint32_t end;
    const uint8_t* data;     // the glyph file (owned unless resident)
    uint32_t length;
    FntHash table;
};

// Written only by GrFontFrameUpdate, so every lookup between two updates stamps the same time on
// its range.
uint32_t g_fontClock = 0;

// The glyph pages every font shares; made by the first font, gone with the last.
struct GrGlyphCache {
    // Counts live fonts, not sheets: the constructor raises it and the destructor that brings it
    // to zero releases the sheets.
    uint32_t refs = 0;
    std::vector<CIGrTextureSheet*> sheets;
};
GrGlyphCache* g_glyphCache = nullptr;

class CGrFont;
// Head of a doubly linked list through prev and next, newest font first. GrFontPurge walks it to
// reach the ranges of every font.
CGrFont* g_fonts = nullptr;

uint32_t ConvertColour(ImgFormat format, uint32_t argb)
{
    return ImgFmtConvertPixel(format, IMG_FORMAT_ARGB_8888, argb);
}

bool IsLetter(uint32_t c)
{
    // 192 to 383 spans the accented Latin-1 letters and Latin Extended-A. The answer is passed on
    // to FntGlyphProfile, so it affects how a glyph is profiled and not whether it can be drawn.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 192 && c <= 383);
}

// One character of a laid-out line.
struct GrFontPlaced {
    // glyph and data point into the range's table and file bytes, so a placed character must not
    // outlive an unload of its range. Both are null for a character without a glyph, which still
    // has a width and can be underlined.
    uint32_t x;         // left of its glyph (or of the gap for a character without one)
    uint32_t right;     // its right edge
    const FntGlyph* glyph;
    const uint8_t* data;
    bool underline;
};

class CGrFont final : public CRefCounted {
public:
    CGrFont(uint32_t outlined, const uint32_t* cellSize)
    {
        cell = {cellSize[0], cellSize[1]};
        // An outlined font derives every metric. A plain one derives only the outline width and
        // space advance, and so keeps the levels 0, 255, 255, 255.
        styleFlags = outlined ? 0xFFFFFFFFu : (STYLE_OUTLINE | STYLE_SPACE);
        if (g_glyphCache == nullptr)
            g_glyphCache = new GrGlyphCache;
        ++g_glyphCache->refs;
        next = g_fonts;
        if (g_fonts != nullptr)
            g_fonts->prev = this;
        g_fonts = this;
    }

    ~CGrFont() override
    {
        for (GrFontRange* range : ranges) {
            Unload(range);
            delete range;
        }
        if (prev != nullptr)
            prev->next = next;
        else
            g_fonts = next;
        if (next != nullptr)
            next->prev = prev;
        // The last font takes the cache with it, and the null pointer makes the next font's
        // constructor build a fresh one.
        if (--g_glyphCache->refs == 0) {
            for (CIGrTextureSheet* sheet : g_glyphCache->sheets)
                sheet->RefRelease();
            delete g_glyphCache;
            g_glyphCache = nullptr;
        }
    }

    // Ranges are only ever appended, because each glyph stores its range's index and DataOf uses
    // it later. Where ranges overlap, Lookup's scan finds the one added first. Clearing the two
    // recent entries makes the next lookup go through that scan again.
    GrFontRange* AddRange(uint32_t first, uint32_t end, uint32_t state)
    {
        auto* const range = new GrFontRange{state, {}, first, g_fontClock, end, nullptr, 0, {}};
        FntHashInit(&range->table);
        ranges.push_back(range);
        recent[0] = recent[1] = nullptr;
        return range;
    }

    // Makes the range usable if it can, and reports the outcome only through state, which Search
    // checks afterwards. The bytes are copied so that the file can be closed at once.
    void Load(GrFontRange* range)
    {
        if (range->state == RANGE_FAILED || range->state == RANGE_LOADED || range->state == RANGE_RESIDENT)
            return;
        HFile file = FileOpen(range->path.c_str(), FILE_OPEN_READ, nullptr);
        const void* content = nullptr;
        uint32_t size = 0;
        if (file != nullptr)
            content = FileLoad(file, &size);
        if (content == nullptr) {
            if (file != nullptr)
                HandleClose(file);
            Fail(range);
            return;
        }
        // An empty file still gets one byte, so data is non-null and the range counts as loaded,
        // with no glyphs in it.
        auto* const bytes = static_cast<uint8_t*>(MEM_ALLOC(size != 0 ? size : 1, 0));
        std::memcpy(bytes, content, size);
        FileUnload(file, content);
        HandleClose(file);
        range->data = bytes;
        range->length = size;
        if (!Parse(range, false)) {
            // Drops the partly filled table and the copied bytes before the range is marked
            // failed, so data is null and UpdateMetrics passes over it.
            Unload(range);
            Fail(range);
            return;
        }
        range->state = RANGE_LOADED;
        // The levels and glyph profiles depend on all ranges that have data, so a newly loaded one
        // makes the whole font's metrics stale.
        metricsDirty = true;
    }

    // Enters every glyph record of the range's data into its table. A record
    // that runs past the data or a code point that reaches the range's end
    // is bad data from a file: false, and the caller fails the range.
    bool Parse(GrFontRange* range, bool resident)
    {
        const uint32_t index = RangeIndex(range);
        // A resident range's end isn't known yet, so its table is sized by the byte count. Each
        // accepted record takes at least one byte, which makes that an upper bound on the records.
        // A file range can hold at most end - first of them.
        FntHashSetSize(&range->table, (resident ? range->length : range->end - range->first) + 1);
        uint32_t offset = 0;
        uint32_t code = range->first;
        while (offset < range->length) {
            FntGlyph glyph = {};
            const uint32_t bytes = FntGlyphMeasure(&glyph, range->data, offset, index, range->length);
            // Records carry no code: the n-th record belongs to first + n. The 0xFFFF limit keeps
            // the cast to the table's 16-bit key from folding two characters into one.
            if (bytes == 0 || (!resident && code >= range->end) || code > 0xFFFF)
                return false;
            FntHashInsert(&range->table, static_cast<uint16_t>(code), &glyph);
            offset += bytes;
            ++code;
        }
        // GrFontCreateBuiltin adds its range with end equal to first. This gives it the real end,
        // without which Lookup would find no character in it.
        if (resident)
            range->end = code;
        return true;
    }

    void Fail(GrFontRange* range)
    {
        LogMsg(LOG_LEVEL_ERROR, "Failed to load font range 0x%x - 0x%x", range->first, range->end);
        range->state = RANGE_FAILED;
    }

    // Frees the table and owned bytes but leaves state alone; the caller sets the state that fits,
    // such as RANGE_UNLOADED after a purge. It reads state to decide ownership, so state must not
    // be changed to or from RANGE_RESIDENT beforehand.
    static void Unload(GrFontRange* range)
    {
        FntHashFree(&range->table);
        if (range->state != RANGE_RESIDENT)
            MemFree(const_cast<uint8_t*>(range->data));
        range->data = nullptr;
        range->length = 0;
    }

    uint32_t RangeIndex(const GrFontRange* range) const
    {
        for (uint32_t i = 0; i < ranges.size(); ++i)
            if (ranges[i] == range)
                return i;
        return 0;
    }

    // Loads on demand, then stamps the use time, even when the load failed or the character is
    // absent. The result points into the range's table and is valid until the range is unloaded.
    const FntGlyph* Search(GrFontRange* range, uint32_t c)
    {
        Load(range);
        range->lastUse = g_fontClock;
        if (range->state != RANGE_LOADED && range->state != RANGE_RESIDENT)
            return nullptr;
        FntHashEntry* const entry = FntHashFind(&range->table, static_cast<uint16_t>(c));
        return entry != nullptr ? &entry->glyph : nullptr;
    }

    // Returns null for a space, which Layout turns into a plain advance. Otherwise it tries the
    // two most recent ranges before the full scan, so text that alternates between two ranges
    // doesn't scan for every character. The first range that contains the code decides, even if it
    // has no glyph for it.
    const FntGlyph* Lookup(uint32_t c)
    {
        if (c == ' ' || c > 0xFFFF)
            return nullptr;
        auto contains = [c](const GrFontRange* r) { return r != nullptr && c >= r->first && c < r->end; };
        if (contains(recent[0]))
            return Search(recent[0], c);
        if (contains(recent[1])) {
            std::swap(recent[0], recent[1]);
            return Search(recent[0], c);
        }
        for (GrFontRange* range : ranges) {
            if (contains(range)) {
                recent[1] = recent[0];
                recent[0] = range;
                return Search(range, c);
            }
        }
        return nullptr;
    }

    const uint8_t* DataOf(const FntGlyph* glyph) const { return ranges[glyph->range]->data; }

    // Recomputes from every range that currently has data. The levels come first, then the
    // threshold from levels 0 and 1, and the glyph profiles last, because they are measured
    // against that threshold.
    void UpdateMetrics()
    {
        if (!metricsDirty)
            return;
        metricsDirty = false;
        if (styleFlags & (STYLE_LEVEL0 | STYLE_LEVEL1 | STYLE_LEVEL2 | STYLE_LEVEL3)) {
            if (styleFlags & STYLE_LEVEL2)
                levels[2] = 255;
            if (styleFlags & STYLE_LEVEL1)
                levels[1] = 0;
            if (styleFlags & STYLE_LEVEL3)
                levels[3] = 0;
            for (GrFontRange* range : ranges) {
                if (range->data == nullptr)
                    continue;
                uint32_t counters[256];
                FntHistBuild(counters, range->data, range->data + range->length);
                if (styleFlags & STYLE_LEVEL2) {
                    // Values 0 and 255 are left out, so empty and full coverage don't sway the
                    // result. The search for the peak starts at the median of the rest, and the
                    // lowest peak among the ranges becomes level 2.
                    const uint8_t middle = FntHistPercentile(counters, 1, 254, 50);
                    const uint8_t peak = FntHistPeak(counters, middle, 254);
                    if (peak < levels[2])
                        levels[2] = peak;
                }
                if (styleFlags & STYLE_LEVEL0)
                    levels[0] = 0;
                if (styleFlags & STYLE_LEVEL1) {
                    // Level 1 is taken from the values below level 2. With level 2 at 200 the
                    // percentile runs over 1 to 199; the clamps keep the upper bound from falling
                    // under 1.
                    const uint8_t to = levels[2] > 1 ? static_cast<uint8_t>(levels[2] - 1) : levels[2];
                    const uint8_t v = FntHistPercentile(counters, 1, to < 1 ? 1 : to, 90);
                    if (v > levels[1])
                        levels[1] = v;
                }
                if (styleFlags & STYLE_LEVEL3) {
                    // Level 3 is taken from the values above level 2, so 200 gives 201 to 255. At
                    // 255 the bound stays put, since adding one would wrap to 0 in the byte.
                    const uint8_t from = levels[2] == 255 ? 255 : static_cast<uint8_t>(levels[2] + 1);
                    const uint8_t v = FntHistPercentile(counters, from, 255, 95);
                    if (v > levels[3])
                        levels[3] = v;
                }
            }
        }
        // The initial levels 0 and 255 give a threshold of 127.
        threshold = (static_cast<uint32_t>(levels[0]) + levels[1]) / 2;
        if (levels[1] < levels[0])
            levels[1] = levels[0];
        if (levels[3] < levels[2])
            levels[3] = levels[2];
        for (GrFontRange* range : ranges) {
            if (range->data == nullptr)
                continue;
            // Every glyph is profiled again, including those of ranges loaded earlier, since the
            // threshold may have moved.
            uint16_t code = 0;
            for (FntHashEntry* e = FntHashNext(&range->table, nullptr, &code); e != nullptr;
                 e = FntHashNext(&range->table, e, &code))
                FntGlyphProfile(&e->glyph, range->data, &cell, threshold, IsLetter(code));
        }
        // A twenty-fourth of the cell height, rounded up: 24 gives 1 and 25 gives 2. The space
        // advance below is a quarter, also rounded up, so 24 gives 6.
        if (styleFlags & STYLE_OUTLINE)
            outlineWidth = (cell.height + 23) / 24;
        if (styleFlags & STYLE_SPACE)
            spaceAdvance = (cell.height + 3) / 4;
    }

    // Lays out up to length characters (-1: to the terminator) within limit
    // pixels: the characters placed (placed may be null), the count taken
    // (consumed underscores included) and the width reached.
    void Layout(const char16_t* text, int32_t length, uint32_t limit, uint32_t flags, uint32_t* count,
                uint32_t* width, std::vector<GrFontPlaced>* placed)
    {
        // The length is tested before the character is read, so text with a given length needs no
        // terminator.
        auto inText = [&](uint32_t i) { return (length < 0 || i < static_cast<uint32_t>(length)) && text[i] != 0; };
        // Every range the text needs is loaded first, so the metrics cover its glyphs.
        for (uint32_t i = 0; inText(i); ++i)
            Lookup(text[i]);
        UpdateMetrics();

        const uint32_t gapProfiled = (flags & BUILD_BOLD) ? outlineWidth + 1 : outlineWidth;
        const uint32_t gapPlain = (flags & BUILD_BOLD) ? 1 : 0;
        FntPen pen;
        FntPenClear(&pen);
        uint32_t taken = 0;
        uint32_t reached = 0;
        for (uint32_t i = 0; inText(i);) {
            uint32_t c = text[i];
            uint32_t consumed = 1;
            bool underline = false;
            if ((flags & BUILD_UNDERSCORE_MARKS) && c == '_') {
                // An underscore that ends the text marks nothing; it is counted as taken but
                // places no character. Two in a row give one underlined underscore.
                if (!inText(i + 1)) {
                    taken += 1;
                    break;
                }
                c = text[i + 1];
                consumed = 2;
                underline = true;
            }
            const FntGlyph* const glyph = Lookup(c);
            // The character is tried on a copy of the pen, so one that doesn't fit leaves neither
            // the pen nor the count changed. A mark and its character are refused together.
            FntPen next = pen;
            uint32_t x, right;
            if (glyph != nullptr) {
                const uint32_t gap = glyph->profile.profiled ? gapProfiled : gapPlain;
                x = FntPenPlace(&next, &glyph->profile, gap, 0);
                right = FntPenAdvance(&next, &glyph->profile, 0);
            } else {
                x = FntPenSkip(&next, spaceAdvance);
                right = next.position;
            }
            if (right > limit)
                break;
            pen = next;
            taken += consumed;
            // The width is the furthest right edge so far and not simply the last one, so it can't
            // shrink as characters are added.
            if (right > reached)
                reached = right;
            if (placed != nullptr)
                placed->push_back({x, right, glyph, glyph != nullptr ? DataOf(glyph) : nullptr, underline});
            i += consumed;
        }
        *count = taken;
        *width = reached;
    }

    CGrFont* prev = nullptr;
    CGrFont* next = nullptr;
    // Starts true so that the first layout derives the outline width and space advance even in a
    // font with no loaded range.
    bool metricsDirty = true;
    GrFontRange* recent[2] = {nullptr, nullptr};
    ImgSize cell;
    uint32_t styleFlags;
    uint8_t levels[4] = {0, 255, 255, 255};
    uint32_t outlineWidth = 0;
    uint32_t spaceAdvance = 0;
    uint32_t threshold = 0;
    std::vector<GrFontRange*> ranges;
};

CGrFont* Resolve(HGrFont font)
{
    auto* const object = HandleGetAs<CGrFont>(font, GR_KEY_FONT);
    ED_ASSERT(object != nullptr);
    return object;
}

HGrFont MakeHandle(CGrFont* font)
{
    return HandleCreate(font, u"HGrFont", GR_KEY_FONT, nullptr, nullptr);
}

// Places a page image into the first glyph-page sheet with room, making a
// new sheet when none has.
CIGrTextureRef* PlaceInCache(uint8_t** image, const ImgSize* imageSize, const ImgSize* request, GrTexelRect* rect)
{
    for (CIGrTextureSheet* sheet : g_glyphCache->sheets) {
        CIGrTextureRef* const reference =
            GrTextureSheetAddImage(sheet, request, image, IMG_FORMAT_ARGB_4444, imageSize, 1, rect);
        if (reference != nullptr)
            return reference;
    }
    const ImgSize side = {kPageSide, kPageSide};
    CIGrTextureSheet* const sheet = GrTextureSheetCreateObject(&side, IMG_FORMAT_ARGB_4444, GR_TEX_SINGLE_LEVEL);
    sheet->RefAdd();
    g_glyphCache->sheets.push_back(sheet);
    return GrTextureSheetAddImage(sheet, request, image, IMG_FORMAT_ARGB_4444, imageSize, 1, rect);
}

}  // namespace

HGrFont GrFontCreate(uint32_t outlined, const uint32_t* cellSize)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(cellSize != nullptr);
    if (cellSize == nullptr)
        return nullptr;
    return MakeHandle(new CGrFont(outlined, cellSize));
}

HGrFont GrFontCreateBuiltin()
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    uint32_t first = 0, length = 0;
    const uint8_t* data = nullptr;
    ImgSize cell = {};
    FntDefaultGetInfo(&first, &data, &length, &cell);
    const uint32_t cellSize[2] = {cell.width, cell.height};
    auto* const font = new CGrFont(0, cellSize);
    // The range starts empty, with end equal to first; Parse moves end once it has counted the
    // records.
    GrFontRange* const range = font->AddRange(first, first, RANGE_RESIDENT);
    range->data = data;
    range->length = length;
    // The built-in glyphs are the program's own data: a bad record is a build fault.
    const bool parsed = font->Parse(range, true);
    ED_ASSERT(parsed);
    return MakeHandle(font);
}

void GrFontAddRange(HGrFont font, uint32_t first, uint32_t end, const char16_t* path)
{
    CGrFont* const object = Resolve(font);
    if (object == nullptr || path == nullptr)
        return;
    object->AddRange(first, end, RANGE_NOT_LOADED)->path = path;
}

void GrFontGetSize(HGrFont font, uint32_t* out)
{
    CGrFont* const object = Resolve(font);
    out[0] = object != nullptr ? object->cell.width : 0;
    out[1] = object != nullptr ? object->cell.height : 0;
}

// Works in font pixels: maxWidth is scaled by cell height over scale, and the width reached is
// scaled back. With a cell height of 32, a scale of 0.25 and a maxWidth of 0.5 the limit is 64
// pixels, and 64 pixels reached give 0.5 again. Invalid arguments leave count and width unwritten.
void GrFontMeasure(HGrFont font, const char16_t* text, int32_t length, float maxWidth, float scale, uint32_t flags,
                   uint32_t* count, float* width)
{
    CGrFont* const object = Resolve(font);
    ED_ASSERT(text != nullptr);
    ED_ASSERT(scale > 0.0f);
    ED_ASSERT(count != nullptr || width != nullptr);
    if (object == nullptr || text == nullptr || !(scale > 0.0f) || (count == nullptr && width == nullptr))
        return;
    const double h = object->cell.height;
    // Adding half of scale before dividing by it adds 0.5, so the cast below rounds to the nearest
    // pixel.
    const double limit = (h * static_cast<double>(maxWidth) + scale / 2.0) / scale;
    uint32_t pixels;
    // The negated test also catches NaN. With the upper clamp it keeps the cast within range,
    // where a conversion from double is defined.
    if (!(limit >= 0.0))
        pixels = 0;
    else if (limit >= 4294967296.0)
        pixels = 0xFFFFFFFFu;
    else
        pixels = static_cast<uint32_t>(limit);
    uint32_t taken = 0, reached = 0;
    object->Layout(text, length, pixels, flags, &taken, &reached, nullptr);
    if (count != nullptr)
        *count = taken;
    if (width != nullptr)
        *width = object->cell.height != 0 ? scale * static_cast<float>(reached) / static_cast<float>(h) : 0.0f;
}

HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, int32_t length, float scale, const float* origin,
                          const float* clip, const uint32_t* colour, uint32_t flags)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    CGrFont* const object = Resolve(font);
    ED_ASSERT(text != nullptr);
    ED_ASSERT(scale > 0.0f);
    if (object == nullptr || text == nullptr || !(scale > 0.0f) || origin == nullptr || clip == nullptr ||
        colour == nullptr)
        return nullptr;

    // 1. The whole line, and the visible window cut into strips and pages.
    std::vector<GrFontPlaced> placed;
    uint32_t taken = 0, textWidth = 0;
    object->Layout(text, length, 0xFFFFFFFFu, flags, &taken, &textWidth, &placed);
    const uint32_t textHeight = object->cell.height;
    const ImgSize textSize = {textWidth, textHeight};
    const Vec2 position = {origin[0], origin[1]};
    const RectF clipRect = {clip[0], clip[1], clip[2], clip[3]};
    FntBand band;
    FntBandInit(&band, scale, &position, &clipRect, &textSize);
    uint32_t pageCount = 0;
    ImgSize fullSize, lastSize;
    FntBandLayoutPages(&band, &pageCount, &fullSize, &lastSize, nullptr, nullptr);

    // 2. One image per page and the colour table.
    std::vector<uint8_t**> pages(pageCount);
    std::vector<ImgSize> pageSizes(pageCount);
    for (uint32_t p = 0; p < pageCount; ++p) {
        pageSizes[p] = p + 1 == pageCount ? lastSize : fullSize;
        pages[p] = ImgMemAlloc(IMG_FORMAT_ARGB_4444, &pageSizes[p], 1, nullptr);
        // Two bytes per ARGB_4444 pixel. Zero is fully transparent, so the parts of a page that no
        // strip covers don't show.
        MemZero(pages[p][0], size_t(pageSizes[p].width) * pageSizes[p].height * 2);
    }
    FntColorSetConvert(ConvertColour);
    const uint8_t* const lv = object->levels;
    // Packs the levels in pairs, the lower-numbered one in the low byte. A plain font's levels
    // give 0xFF00 and 0xFFFF.
    const uint32_t* const table = FntColorGet(IMG_FORMAT_ARGB_4444, *colour, static_cast<uint16_t>(lv[0] | lv[1] << 8),
                                              static_cast<uint16_t>(lv[2] | lv[3] << 8));

    // 3. Each strip: glyph coverage, the line effects, converted into its page.
    const uint32_t underlineRow = textHeight >= 2 ? textHeight - 2 : 0;
    uint32_t stripCount = 0;
    // Per page, the lowest row its quads sample (the strip's margin row
    // below the text).
    std::vector<uint32_t> sampledBottom(pageCount, 0);
    // Runs until the band has no further strip. stripCount then holds the number of strips, which
    // FntGeoBuildQuads needs.
    for (;; ++stripCount) {
        ImgSize stripSize;
        FntStripRect rect;
        if (!FntBandGetStrip(&band, stripCount, &stripSize, &rect, nullptr))
            break;
        uint8_t* const coverage = FntBandClear(&band, &stripSize);
        const uint32_t pitch = stripSize.width;
        // Takes a row and columns in text pixels and fills only the part inside this strip. In a
        // strip from column 256 to 512, a fill from 200 to 300 writes 44 bytes at the start of the
        // row. A line that crosses several strips is completed piece by piece.
        auto fillRow = [&](uint32_t row, int64_t x0, int64_t x1) {
            if (row < static_cast<uint32_t>(rect.y0) || row >= static_cast<uint32_t>(rect.y1))
                return;
            const int64_t a = x0 > rect.x0 ? x0 : rect.x0;
            const int64_t b = x1 < rect.x1 ? x1 : rect.x1;
            if (a < b)
                std::memset(coverage + size_t(row - rect.y0) * pitch + (a - rect.x0), 255, size_t(b - a));
        };
        for (const GrFontPlaced& character : placed) {
            if (character.glyph != nullptr) {
                const ImgSize glyphSize = FntGlyphGetSize(character.glyph, character.data);
                const int64_t gx = character.x;
                // left and right are columns within the glyph. A glyph 20 wide at x 250, in a
                // strip from 256 to 512, gives 6 to 20 and lands at strip column 0; the strip
                // before it draws columns 0 to 5. The rows need no shift, because the strip's own
                // rows are used as the glyph's.
                const int64_t left = rect.x0 - gx > 0 ? rect.x0 - gx : 0;
                const int64_t right = rect.x1 - gx < glyphSize.width ? rect.x1 - gx : glyphSize.width;
                if (left < right) {
                    const FntClip glyphClip = {static_cast<uint32_t>(left), static_cast<uint32_t>(rect.y0),
                                               static_cast<uint32_t>(right), static_cast<uint32_t>(rect.y1)};
                    FntGlyphBlit(character.glyph, coverage + (gx + left - rect.x0), character.data, pitch,
                                 &glyphClip);
                }
            }
            if (character.underline && !(flags & BUILD_UNDERLINE_ROW))
                fillRow(underlineRow, character.x, character.right);
        }
        if (flags & BUILD_UNDERLINE_ROW) {
            bool any = false;
            for (const GrFontPlaced& character : placed)
                any = any || character.underline;
            if (any)
                fillRow(textHeight - 1, 0, textWidth);
        }
        if (flags & BUILD_STRIKE)
            fillRow(textHeight / 2, 0, textWidth);

        uint32_t page = 0;
        FntPos at;
        FntBandStripPos(&band, stripCount, &page, &at);
        ED_ASSERT(page < pageCount);
        const uint8_t* const levels0[1] = {band.levels[0]};
        FontConvert(pages[page], &at, pageSizes[page].width, levels0, &stripSize, 1, flags, table, 2);
        // The row just under this strip within its page, which is the margin row. Several strips
        // can share a page, so the largest value is kept.
        const uint32_t bottom = at.y + static_cast<uint32_t>(rect.y1 - rect.y0);
        if (bottom > sampledBottom[page])
            sampledBottom[page] = bottom;
    }

    // 4. The pages into the glyph-page cache. A single page keeps only the
    // rows its quads sample, from its top down to the margin row below the
    // text, in multiples of 4: a rectangle cut shorter would let the quads
    // show the rows of whatever lies below it in the sheet.
    std::vector<CIGrTextureRef*> references(pageCount, nullptr);
    std::vector<GrTexelRect> rects(pageCount);
    for (uint32_t p = 0; p < pageCount; ++p) {
        ImgSize request = pageSizes[p];
        if (pageCount == 1) {
            // Adding 4 before rounding down always gives more than the bottom row's index, so that
            // row is included: 24 and 27 both give 28. The request is only ever reduced, never
            // raised above the page height.
            const uint32_t h = (sampledBottom[p] + 4) & ~3u;
            if (h < request.height)
                request.height = h;
        }
        references[p] = PlaceInCache(pages[p], &pageSizes[p], &request, &rects[p]);
        MemFree(pages[p]);
    }

    // 5. The quads, their texture coordinates moved into each page's rectangle.
    TArray<FntVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> pageStarts;
    const Vec3 position3 = {origin[0], origin[1], 0.0f};
    const Vec2 clipMin = {clip[0], clip[1]};
    FntGeoBuildQuads(&position3, &clipMin, scale, &textSize, &band, stripCount, &vertices, &indices, &pageStarts);
    // Half a texel of a 256-pixel sheet. Left and right vertices alternate and are moved inwards
    // by it. All v values move down by it, so the lower edge of 24 rows at the top of a sheet
    // samples at 24.5, the centre of row 24. This is why the margin row must belong to the page's
    // rectangle.
    constexpr float kHalfTexel = 1.0f / 512.0f;
    static const float kOffsetU[4] = {kHalfTexel, -kHalfTexel, kHalfTexel, -kHalfTexel};
    for (uint32_t p = 0; p < pageCount; ++p) {
        for (uint32_t v = pageStarts[p]; v < pageStarts[p + 1]; ++v) {
            FntVertex& vertex = vertices[v];
            // Turns a page fraction into a sheet fraction. With a page 128 wide placed at left 64,
            // a u of 0.5 becomes 128/256 before the offset. The v % 4 lookup relies on each quad
            // starting at a multiple of 4.
            vertex.u = (static_cast<float>(pageSizes[p].width) * vertex.u + static_cast<float>(rects[p].left)) /
                           static_cast<float>(kPageSide) +
                       kOffsetU[v % 4];
            vertex.v = (static_cast<float>(pageSizes[p].height) * vertex.v + static_cast<float>(rects[p].top)) /
                           static_cast<float>(kPageSide) +
                       kHalfTexel;
        }
    }
    FntBandFree(&band);

    // 6, 7. A material and a geoset per page, one part each.
    std::vector<CGrIdObject*> geometry;
    std::vector<CGrMaterial*> materials;
    for (uint32_t p = 0; p < pageCount; ++p) {
        const uint32_t first = pageStarts[p];
        const uint32_t vertexCount = pageStarts[p + 1] - first;
        // A page that found no room or has no quads gets no part, so the model can have fewer
        // parts than there are pages.
        if (references[p] == nullptr || vertexCount == 0)
            continue;
        const uint32_t op = kTextOp, layerValue = kTextLayerValue;
        CGrMaterial* const material = GrMaterialCreateObject(1, &references[p], &op, &layerValue, nullptr, nullptr,
                                                             kTextMaterialFlags, 0);
        // A quad has 4 vertices and 6 indices, so a page that starts at vertex 40 starts at index
        // 60. Each geoset gets only its own page's vertices, so its indices must count from that
        // page's first vertex.
        const uint32_t indexCount = vertexCount / 4 * 6;
        CGrGeoset* const geoset = GrGeosetNew(vertexCount, kTextFvf, vertices.Data() + first, indexCount,
                                              indices.Data() + first / 4 * 6, 0);
        // If either object is missing, the other is released and the page skipped, which keeps
        // geometry and materials the same length and in step.
        if (material == nullptr || geoset == nullptr) {
            if (material != nullptr)
                GrMaterialRelease(material);
            if (geoset != nullptr)
                geoset->RefRelease();
            continue;
        }
        geometry.push_back(geoset);
        materials.push_back(material);
    }
    CGrModel* const model = GrModelCreateObject(static_cast<uint32_t>(geometry.size()), geometry.data(),
                                                materials.data(), nullptr, nullptr);
    // These references are dropped only after the model has been made from them, and before the
    // null check, so a failed model leaks nothing.
    for (CIGrTextureRef* reference : references)
        if (reference != nullptr)
            GrTextureRefRelease(reference);
    for (CGrMaterial* material : materials)
        GrMaterialRelease(material);
    for (CGrIdObject* geoset : geometry)
        geoset->RefRelease();
    vertices.Free();
    indices.Free();
    pageStarts.Free();
    if (model == nullptr)
        return nullptr;
    GrModelObjSetLayer(model, kTextLayer);
    // A model without parts, as from empty text, skips this reset.
    if (!geometry.empty())
        GrModelObjResetTransform(model, 0);
    HGrModel handle = HandleCreate(model, u"HGrModel", GR_KEY_MODEL, nullptr, nullptr);
    model->RefRelease();
    return handle;
}

void GrFontFrameUpdate()
{
    g_fontClock = TimeGetMs();
}

void GrFontPurge()
{
    for (CGrFont* font = g_fonts; font != nullptr; font = font->next)
        for (GrFontRange* range : font->ranges)
            if (range->state == RANGE_LOADED && g_fontClock - range->lastUse > kPurgeAgeMs) {
                CGrFont::Unload(range);
                range->state = RANGE_UNLOADED;
            }
}
