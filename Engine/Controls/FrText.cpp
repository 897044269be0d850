// Text layout: a text is broken into lines inside a rectangle (at white
// space, between CJK characters, never against the line-start and line-end
// rules of the two kinsoku lists), aligned, snapped to the pixel unit and
// turned into one engine text model per line. Layouts can flow into each
// other through the flow position of FrTextInfo.
//
// Invariants:
// - A layout keeps no state; its only allocations are the caller's arrays,
//   the glyph models and, past kStackLines lines, its line buffer (which
//   grows with the lines found, not with the limit).
// - Every line either consumes characters or is the designed empty first
//   line of a flow (the text moves below the indent), so breaking always
//   advances and ends within the line limit.
// Main event context's thread only.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrFont.h"

namespace {

// Characters that may not start a line.
constexpr char16_t kNoStart[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
// Characters that may not end a line (U+2019 is in both lists).
constexpr char16_t kNoEnd[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(std::size(kNoStart) == 71 && std::size(kNoEnd) == 23);
// Both are searched by bisection.
static_assert(std::is_sorted(std::begin(kNoStart), std::end(kNoStart)));
static_assert(std::is_sorted(std::begin(kNoEnd), std::end(kNoEnd)));

constexpr uint32_t kStackLines = 32;
constexpr float kTallest = 4194303.0f;
constexpr uint32_t kMostLines = 1000;

bool IsCjk(char16_t c)
{
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

bool MayNotStart(char16_t c) { return std::binary_search(std::begin(kNoStart), std::end(kNoStart), c); }
bool MayNotEnd(char16_t c) { return std::binary_search(std::begin(kNoEnd), std::end(kNoEnd), c); }

// What one layout works with.
struct Layout {
    HGrFont font;
    float h;                // line height, frame units
    uint32_t effects;
    uint32_t flags;         // layout flags
    const char16_t* text;   // the start of the whole text
};

// One line found by the breaker.
struct Line {
    const char16_t* start;
    uint32_t drawn;
    uint32_t consumed;
    float width;
};

float Measure(const Layout& l, const char16_t* p, uint32_t n, float width, uint32_t* fit)
{
    uint32_t count = 0;
    float measured = 0.0f;
    GrFontMeasure(l.font, p, static_cast<int32_t>(n), std::max(width, 0.0f), l.h, l.effects, &count, &measured);
    if (fit != nullptr) *fit = std::min(count, n);
    return measured;
}

// Breaks one line from p (n characters remain) in width W with an indent;
// returns where the next line starts.
const char16_t* BreakLine(const Layout& l, const char16_t* p, uint32_t n, float W, float indent, Line* line)
{
    uint32_t f = 0;
    const float fitWidth = Measure(l, p, n, W - indent, &f);
    line->start = p;
    line->width = fitWidth;
    if ((l.flags & FR_TEXT_ONE_LINE) != 0) {
        line->drawn = f;
        return p + f;
    }
    const char16_t* s = p + f;
    for (const char16_t* c = p; c < p + f; ++c) {
        if (*c == u'\n') {
            s = c;
            break;
        }
    }
    const char16_t* next;
    uint32_t drawn;
    if (*s == 0 || static_cast<uint32_t>(s - p) == n) {
        drawn = static_cast<uint32_t>(s - p);
        next = s;
    } else {
        // A newline always breaks; elsewhere the last opportunity at or
        // before s. A break at the line's own start only counts when it
        // consumes a white-space character, so every found break advances.
        const char16_t* b = nullptr;
        if (*s == u'\n') {
            b = s;
        } else {
            for (const char16_t* c = s; c >= p; --c) {
                if (!FrTextCanBreakBefore(l.text, c)) continue;
                if (c == p && *c > 0x20) continue;
                b = c;
                break;
            }
        }
        if (b != nullptr) {
            const char16_t* end = b;
            while (end > p && end[-1] <= 0x20) --end;
            drawn = static_cast<uint32_t>(end - p);
            next = *b <= 0x20 ? b + 1 : b;
        } else if (indent != 0.0f) {
            drawn = 0;   // the text moves whole below the flow's indent
            next = p;
        } else {
            drawn = static_cast<uint32_t>(s - p);
            next = s;
        }
    }
    line->drawn = drawn;
    if (drawn != f) line->width = drawn == 0 ? 0.0f : Measure(l, p, drawn, W - indent, nullptr);
    return next;
}

float Snap(float v, float u) { return u * std::nearbyint(v / u); }

} // namespace

uint32_t FrTextReduceEffects(uint32_t effects)
{
    constexpr uint32_t kExclusive[] = {0x01, 0x08, 0x40, 0x10};
    for (uint32_t bit : kExclusive) {
        if ((effects & bit) != 0) return (effects & ~(0x01u | 0x08u | 0x40u | 0x10u)) | bit;
    }
    return effects;
}

bool FrTextCanBreakBefore(const char16_t* start, const char16_t* position)
{
    const char16_t c = *position;
    if (position == start) return c <= 0x20;
    const char16_t before = position[-1];
    if (c > 0x20 && !IsCjk(c) && !IsCjk(before)) return false;
    return !MayNotStart(c) && !MayNotEnd(before);
}

const char16_t* FrTextNoStartChars(uint32_t* count)
{
    *count = static_cast<uint32_t>(std::size(kNoStart));
    return kNoStart;
}

const char16_t* FrTextNoEndChars(uint32_t* count)
{
    *count = static_cast<uint32_t>(std::size(kNoEnd));
    return kNoEnd;
}

void FrTextLayout(CFrame* frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
                  int32_t styleIndex, uint32_t effects, uint32_t colour, FrTextInfo* info, Array* models)
{
    ED_ASSERT_MSG(text != nullptr, "text layout: no text");
    ED_ASSERT_MSG(info != nullptr || models != nullptr, "text layout: neither an info record nor a model array");
    ED_ASSERT_MSG(rect != nullptr, "text layout: no rectangle");
    const uint32_t wanted = info != nullptr ? info->flags : 0;
    ED_ASSERT_MSG((wanted & FR_TEXTINFO_LINES) == 0 || info->lines != nullptr, "text layout: no line array");
    ED_ASSERT_MSG((wanted & FR_TEXTINFO_CONSUMED) == 0 || info->consumed != nullptr, "text layout: no count");
    ED_ASSERT_MSG((wanted & FR_TEXTINFO_RECT) == 0 || info->rect != nullptr, "text layout: no rectangle out");
    ED_ASSERT_MSG((wanted & FR_TEXTINFO_FLOW) == 0 || info->flow != nullptr, "text layout: no flow position");
    float* const flow = (wanted & FR_TEXTINFO_FLOW) != 0 ? info->flow : nullptr;

    // 1-2: style, font and effects.
    const FrTextStyle style =
        FrGetTextStyle(styleIndex == -1 ? frame->text.style : static_cast<uint32_t>(styleIndex));
    Layout l = {};
    uint32_t fontFlags = 0;
    FrGetFont(style.font, &l.font, &l.h, &fontFlags);
    ED_ASSERT_MSG(l.h != 0.0f, "text layout: font of no height");
    l.effects = FrTextReduceEffects(effects | style.effects | fontFlags);
    l.flags = layoutFlags;
    l.text = text;
    if ((colour >> 24) == 0) colour = style.colour;
    ED_ASSERT_MSG((colour >> 24) != 0, "text layout: style colour without alpha");

    // 3-5: the rectangle and the line limit.
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    if (flow != nullptr) y1 = std::max(y0, y1 + flow[1]);
    float W = x1 - x0;
    float H = y1 - y0;
    if (W < 0.0f || H < 0.0f) W = H = 0.0f;
    const float h = l.h;
    uint32_t limit = 1;
    if ((layoutFlags & FR_TEXT_ONE_LINE) == 0) {
        if (H > kTallest)
            limit = kMostLines;
        else
            limit = static_cast<uint32_t>(std::max(1L, std::lround((H + 2.0f) / (h + 2.0f))));
    }

    // 6: breaking.
    // Lines live on the stack; only long texts spill into the heap.
    Line stackLines[kStackLines];
    TArray<Line> heapLines(kStackLines);
    Line* lines = stackLines;
    uint32_t lineCount = 0;
    uint32_t remaining = count < 0 ? StrLenW(text) : static_cast<uint32_t>(count);
    const char16_t* p = text;
    uint32_t total = 0;
    while (lineCount < limit && remaining > 0 && *p != 0) {
        const float indent = lineCount == 0 && flow != nullptr ? flow[0] : 0.0f;
        Line line;
        const char16_t* const next = BreakLine(l, p, remaining, W, indent, &line);
        line.consumed = static_cast<uint32_t>(next - p);
        // Nothing fits a line without an indent: the rest of the text does not fit.
        if (line.consumed == 0 && indent == 0.0f) break;
        if (lineCount == kStackLines) {
            heapLines.Append(stackLines, kStackLines);
            lines = nullptr;
        }
        if (lines != nullptr)
            lines[lineCount] = line;
        else
            heapLines.Add(line);
        ++lineCount;
        remaining -= line.consumed;
        total += line.consumed;
        p = next;
    }

    // 7: info outputs.
    if ((wanted & FR_TEXTINFO_LINES) != 0) ArrayGrow(info->lines, sizeof(FrTextLine), info->lines->count + lineCount,
                                                     info->lines->count);
    if ((wanted & FR_TEXTINFO_CONSUMED) != 0) *info->consumed = total;
    float bound[4] = {x1, y1, x0, y0};

    // 8: the bottom of the first line.
    const float n = static_cast<float>(lineCount);
    float y;
    if ((layoutFlags & FR_TEXT_BOTTOM) != 0)
        y = y0 + (n - 1.0f) * (h + 2.0f);
    else if ((layoutFlags & FR_TEXT_VCENTRE) != 0)
        y = ((h + 2.0f) * n - 2.0f + y0 + y1) / 2.0f - h;
    else
        y = y1 - h;
    y = std::min(y, y1);

    // 9: the lines.
    if (lines == nullptr) lines = heapLines.Data();
    const float u = FrGetPixelUnit();
    for (uint32_t i = 0; i < lineCount; ++i) {
        const Line& line = lines[i];
        float x;
        if ((layoutFlags & FR_TEXT_RIGHT) != 0)
            x = x1 - line.width;
        else if ((layoutFlags & FR_TEXT_CENTRE) != 0)
            x = (x0 + x1) / 2.0f - line.width / 2.0f;
        else
            x = x0;
        if (flow != nullptr) {
            if (i == 0) {
                bound[0] = x;
                x += (layoutFlags & (FR_TEXT_RIGHT | FR_TEXT_CENTRE)) == FR_TEXT_CENTRE ? flow[0] / 2.0f : flow[0];
            } else {
                flow[1] -= 2.0f * u + h;
            }
            flow[0] = x + line.width - x0;
        }
        const float X = Snap(x, u);
        const float Y = Snap(y, u);
        const float lineRect[4] = {X, Y, X + line.width, Y + h};
        bound[0] = std::min(bound[0], lineRect[0]);
        bound[1] = std::min(bound[1], lineRect[1]);
        bound[2] = std::max(bound[2], lineRect[2]);
        bound[3] = std::max(bound[3], lineRect[3]);
        if ((wanted & FR_TEXTINFO_LINES) != 0) {
            const FrTextLine out = {line.start, line.drawn, line.consumed,
                                    {lineRect[0], lineRect[1], lineRect[2], lineRect[3]}};
            ArrayAdd(info->lines, sizeof(FrTextLine), &out);
        }
        if (models != nullptr) {
            const float origin[3] = {X, Y, 0.0f};
            const HGrModel model = GrFontBuildModel(l.font, line.start, static_cast<int32_t>(line.drawn), h, origin,
                                                    lineRect, &colour, l.effects);
            if (model != nullptr) ArrayAdd(models, sizeof(HGrModel), &model);
        }
        y -= 2.0f * u + h;
    }
    if ((wanted & FR_TEXTINFO_RECT) != 0) std::copy(bound, bound + 4, info->rect);
    if (l.font != nullptr) HandleClose(l.font);
}

void FrAddText(HFrame frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
               int32_t style, uint32_t effects, uint32_t colour, FrTextInfo* info, Array* models, uint32_t layer)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(text != nullptr, "FrAddText: no text");
    TArray<HGrModel> own(64);
    Array* const target = models != nullptr ? models : &own;
    const uint32_t before = target->count;
    FrTextLayout(record, text, count, rect, layoutFlags, style, effects, colour, info, target);
    const uint32_t added = target->count - before;
    if (added == 0) return;
    const auto* const built = static_cast<const HGrModel*>(target->data) + before;
    FrAddModels(frame, added, built, layer);
    // Without the caller's array the layer keeps the only handles.
    for (HGrModel model : own) HandleClose(model);
}

void FrAddTextRecord(HFrame frame, const FrTextRecord* record)
{
    ED_ASSERT_MSG(record != nullptr, "FrAddTextRecord: no record");
    FrAddText(frame, record->text, record->count, record->rect, record->layoutFlags, -1, record->effectFlags, 0,
              record->info, record->models, FR_LAYER_TEXT);
}

void FrBuildText(HFrame frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
                 int32_t style, uint32_t effects, uint32_t colour, FrTextInfo* info, Array* models)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(text != nullptr, "FrBuildText: no text");
    FrTextLayout(record, text, count, rect, layoutFlags, style, effects, colour, info, models);
}

void FrMeasureText(HFrame frame, const char16_t* text, int32_t count, const float* rect, uint32_t layoutFlags,
                   int32_t style, uint32_t effects, FrTextInfo* info, float* size)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(text != nullptr, "FrMeasureText: no text");
    ED_ASSERT_MSG(size != nullptr, "FrMeasureText: no size out");
    float bound[4];
    FrTextInfo own = info != nullptr ? *info : FrTextInfo{};
    if ((own.flags & FR_TEXTINFO_RECT) == 0) {
        own.flags |= FR_TEXTINFO_RECT;
        own.rect = bound;
    }
    FrTextLayout(record, text, count, rect, layoutFlags, style, effects, 0, &own, nullptr);
    const float* const r = own.rect;
    if (r[2] < r[0] || r[3] < r[1]) {
        size[0] = size[1] = 0.0f;
        return;
    }
    size[0] = r[2] - r[0];
    size[1] = r[3] - r[1];
}
