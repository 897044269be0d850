// Fonts and text styles: the three-level font table (font set, text size
// step, font index) with its pools of range file names and ranges, the font
// cache of the current set and step, the text style table, the frame's style
// index and the text scale factor.
//
// Invariants:
// - A definition with size 2 = 0 was never defined; FrDefineFont never
//   enters one with size 2 = 0, so every definition found by walking down
//   from an index is usable.
// - The cache is valid for the current set and step only: every change of
//   either empties it first. Entry i holds its own handle; an index above
//   the defined ones holds a duplicate of the entry it resolves to.
// - Style table entries always have a non-zero alpha (FrDefineTextStyle
//   asserts it, and entries made by growing are opaque white).
// Main event context's thread only.
#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrFont.h"

namespace {

// One font definition.
struct FontDef {
    uint32_t flagValue;
    uint32_t size1;
    uint32_t size2;         // line height; 0: never defined
    uint32_t rangeCount;
    uint32_t firstName;     // index into the name pool
    uint32_t firstRange;    // index into the range pool
};

struct FontStep {
    TArray<FontDef> defs{10};
};

struct FontSet {
    TArray<FontStep*> steps{16};
};

struct CacheEntry {
    HGrFont font;
    uint32_t flagValue;
    uint32_t height;        // pixels
};

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBuiltinHeight = 14;
constexpr int32_t kLowestStep = -9;

struct FontGlobals {
    TArray<FontSet*> sets{16};
    TArray<char16_t> names{128};
    TArray<FrFontRange> ranges{32};
    TArray<CacheEntry> cache{21};
    TArray<FrTextStyle> styles{16};
    uint32_t currentSet = 0;
    int32_t step = 0;
};

// Made on first use and never destroyed: the tables live until the process ends.
FontGlobals& G()
{
    static FontGlobals* globals = new FontGlobals();
    return *globals;
}

// The definitions of a set and step, null when there are none at all.
const TArray<FontDef>* Definitions(uint32_t set, int32_t step)
{
    const FontGlobals& g = G();
    if (set >= g.sets.Count() || g.sets[set]->steps.Empty()) set = 0;
    if (set >= g.sets.Count() || g.sets[set]->steps.Empty()) return nullptr;
    const TArray<FontStep*>& steps = g.sets[set]->steps;
    const int32_t last = static_cast<int32_t>(steps.Count()) - 1;
    const TArray<FontDef>& defs = steps[static_cast<uint32_t>(std::clamp(step, 0, last))]->defs;
    return defs.Empty() ? nullptr : &defs;
}

// Size 2 of font 0 of a set and step; 0 when it has none.
uint32_t BaseHeight(uint32_t set, int32_t step, const FontDef** def)
{
    const TArray<FontDef>* const defs = Definitions(set, step);
    *def = defs != nullptr ? &(*defs)[0] : nullptr;
    return *def != nullptr ? (*def)->size2 : 0;
}

// Builds cache entry j from its definition.
void Build(CacheEntry& entry, const FontDef& def)
{
    const FontGlobals& g = G();
    entry.flagValue = def.flagValue;
    entry.height = def.size2;
    if (def.rangeCount == 0) {
        entry.font = GrFontCreateBuiltin();
        return;
    }
    const uint32_t sizes[2] = {def.size1, def.size2};
    entry.font = GrFontCreate(0, sizes);
    if (entry.font == nullptr) return;   // no engine font: the definition's height stands
    const char16_t* name = g.names.Data() + def.firstName;
    for (uint32_t r = 0; r < def.rangeCount; ++r) {
        const FrFontRange& range = g.ranges[def.firstRange + r];
        if (*name != 0) GrFontAddRange(entry.font, range.first, range.end, name);
        name += StrLenW(name) + 1;
    }
    uint32_t size[2] = {0, 0};
    GrFontGetSize(entry.font, size);
    entry.height = size[1];
}

// Re-lays out the interface after the text scale or the fonts changed.
void Relayout()
{
    FrRecomputeScreenSize();
    FrRelayoutAll();
    FrCursorOnScreenSize();
}

} // namespace

// Font table ------------------------------------------------------------------------------------

void FrDefineFont(uint32_t set, uint32_t step, uint32_t index, uint32_t flagValue, const uint32_t* sizes,
                  uint32_t count, const char16_t* const* names, const FrFontRange* ranges)
{
    FontGlobals& g = G();
    ED_ASSERT_MSG(sizes != nullptr && sizes[1] != 0, "FrDefineFont: size 2 must be non-zero");
    ED_ASSERT_MSG(count == 0 || names != nullptr, "FrDefineFont: no range names");
    ED_ASSERT_MSG(count == 0 || ranges != nullptr, "FrDefineFont: no ranges");
    while (g.sets.Count() <= set) g.sets.Add(new FontSet());
    TArray<FontStep*>& steps = g.sets[set]->steps;
    while (steps.Count() <= step) steps.Add(new FontStep());
    TArray<FontDef>& defs = steps[step]->defs;
    if (defs.Count() <= index) defs.GrowZero(index + 1);
    FontDef& def = defs[index];
    ED_ASSERT_MSG(def.size2 == 0, "FrDefineFont: font defined twice");
    def.flagValue = flagValue;
    def.size1 = sizes[0];
    def.size2 = sizes[1];
    def.rangeCount = count;
    def.firstName = g.names.Count();
    def.firstRange = g.ranges.Count();
    for (uint32_t r = 0; r < count; ++r) {
        const char16_t* const name = names[r] != nullptr ? names[r] : u"";
        g.names.Append(name, StrLenW(name) + 1);
        g.ranges.Add(ranges[r]);
    }
}

void FrGetFont(uint32_t index, HGrFont* font, float* height, uint32_t* flagValue)
{
    FontGlobals& g = G();
    if (index >= g.cache.Count() || g.cache[index].font == nullptr) {
        if (g.cache.Count() <= index) g.cache.GrowZero(index + 1);
        uint32_t j = 0;
        const TArray<FontDef>* const defs = Definitions(g.currentSet, g.step);
        if (defs != nullptr) {
            j = std::min(index, defs->Count() - 1);
            while (j > 0 && (*defs)[j].size2 == 0) --j;
            ED_ASSERT_MSG((*defs)[j].size2 != 0, "FrGetFont: no font defined at or below the index");
            if (g.cache[j].font == nullptr) Build(g.cache[j], (*defs)[j]);
        } else if (g.cache[0].font == nullptr) {
            g.cache[0].font = GrFontCreateBuiltin();
            g.cache[0].flagValue = 0;
            g.cache[0].height = kBuiltinHeight;
        }
        if (j != index) {
            CacheEntry& entry = g.cache[index];
            const CacheEntry& source = g.cache[j];
            if (entry.font != nullptr) HandleClose(entry.font);
            entry.font = source.font != nullptr ? HandleDuplicate(source.font) : nullptr;
            entry.height = source.height;
            entry.flagValue = 0;
        }
    }
    const CacheEntry& entry = g.cache[index];
    if (font != nullptr) *font = entry.font != nullptr ? HandleDuplicate(entry.font) : nullptr;
    if (height != nullptr) *height = static_cast<float>(entry.height) * FrGetPixelUnit();
    if (flagValue != nullptr) *flagValue = entry.flagValue;
}

void FrFontCacheEmpty()
{
    FontGlobals& g = G();
    for (CacheEntry& entry : g.cache) {
        if (entry.font != nullptr) HandleClose(entry.font);
    }
    g.cache.Shrink(0);
}

void FrFontsReset()
{
    FontGlobals& g = G();
    FrFontCacheEmpty();
    for (FontSet* set : g.sets) {
        for (FontStep* step : set->steps) delete step;
        delete set;
    }
    g.sets.Shrink(0);
    g.names.Shrink(0);
    g.ranges.Shrink(0);
    for (FrTextStyle& style : g.styles) MemFree(const_cast<char16_t*>(style.name));
    g.styles.Shrink(0);
    g.currentSet = 0;
    g.step = 0;
}

void FrSetFontSet(uint32_t set, uint32_t flags)
{
    FontGlobals& g = G();
    if ((flags & FR_FONTSET_KEEP) == 0) {
        g.currentSet = set;
        FrFontCacheEmpty();
        Relayout();
    }
    FrNonClientRefreshTitles();
    const uint32_t words[2] = {set, (flags & FR_FONTSET_FLAG) != 0 ? 1u : 0u};
    FrBroadcast(FR_MSG_TEXT_SET, reinterpret_cast<uintptr_t>(words), nullptr);
}

void FrSetTextSizeStep(int32_t step)
{
    ED_ASSERT_MSG(step >= kLowestStep, "text size step below -9");
    G().step = step;
    FrFontCacheEmpty();
    Relayout();
}

int32_t FrGetTextSizeStep() { return G().step; }

uint32_t FrIsTextSizeAuto() { return 0; }

float FrGetTextScale()
{
    const FontGlobals& g = G();
    ED_ASSERT_MSG(g.step >= kLowestStep, "text size step below -9");
    if (g.step < 0) return 1.0f + 0.1f * static_cast<float>(g.step);
    const FontDef* current = nullptr;
    const FontDef* base = nullptr;
    const uint32_t height = BaseHeight(g.currentSet, g.step, &current);
    const uint32_t baseHeight = BaseHeight(0, 0, &base);
    // A set without a font 0 keeps the scale at 1 rather than shrinking the screen to nothing.
    if (current == base || baseHeight == 0 || height == 0) return 1.0f;
    return static_cast<float>(height) / static_cast<float>(baseHeight);
}

// Text styles -----------------------------------------------------------------------------------

void FrDefineTextStyle(uint32_t index, uint32_t font, uint32_t effects, uint32_t colour, const char16_t* name)
{
    FontGlobals& g = G();
    ED_ASSERT_MSG((colour >> 24) != 0, "FrDefineTextStyle: the colour's alpha must be non-zero");
    while (g.styles.Count() <= index) g.styles.Add(FrTextStyle{0, 0, kWhite, nullptr});
    FrTextStyle& style = g.styles[index];
    MemFree(const_cast<char16_t*>(style.name));
    style = {font, effects, colour, name != nullptr ? StrDupW(name) : nullptr};
}

FrTextStyle FrGetTextStyle(uint32_t index)
{
    const FontGlobals& g = G();
    if (g.styles.Empty()) return {0, 0, kWhite, nullptr};
    uint32_t k = std::min(index, g.styles.Count() - 1);
    while (k > 0 && (g.styles[k].colour >> 24) == 0) --k;
    ED_ASSERT_MSG((g.styles[k].colour >> 24) != 0, "FrGetTextStyle: no style");
    return g.styles[k];
}

int32_t FrFindTextStyle(const char16_t* name)
{
    ED_ASSERT_MSG(name != nullptr, "FrFindTextStyle: no name");
    const FontGlobals& g = G();
    for (uint32_t i = 0; i < g.styles.Count(); ++i) {
        const char16_t* const own = g.styles[i].name;
        if (own != nullptr && StrCmpNIW(own, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

// The frame's style -----------------------------------------------------------------------------

void FrTextInit(CFrame* frame, const CFrame* parent)
{
    frame->text.style = parent != nullptr ? parent->text.style : 0;
    frame->text.requests = 0;
}

void FrTextOnState(CFrame*, uint32_t, uint32_t) {}

void FrSetFont(HFrame frame, uint32_t style)
{
    CFrame* const record = FrResolve(frame);
    record->text.style = style;
    FrSendFrameMsg(record, FR_MSG_FONT, 0, nullptr);
}

uint32_t FrGetFontIndex(HFrame frame) { return FrResolve(frame)->text.style; }

float FrGetFontHeight(HFrame frame)
{
    return FrGetFontHeightOf(static_cast<int32_t>(FrResolve(frame)->text.style));
}

float FrGetFontHeightOf(int32_t style)
{
    ED_ASSERT_MSG(style != -1, "FrGetFontHeightOf: style -1 names no frame");
    float height = 0.0f;
    FrGetFont(FrGetTextStyle(static_cast<uint32_t>(style)).font, nullptr, &height, nullptr);
    return height;
}
