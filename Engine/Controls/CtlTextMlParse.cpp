// The marked-up text parser (see CtlTextMl.h).
//
// The walk keeps a stack of the open pair tags and recomputes the text state
// from the control's defaults and the stack whenever a pair tag opens or
// closes. Every problem is logged at level 2 with a context: the text from
// the problem on, cut after its first '>' and at most 256 characters long.
// Main event context's thread only.
#include "Engine/Controls/CtlTextMl.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Token.h"

namespace CtlTextMl {
namespace {

// Turns a marked-up text into a sequence of Sink calls in one pass from left to right. Markup
// finds each '<', matches the tag name and lets ConvertParamSeries read the parameters into a
// Params, whose mask tells which ones were given. Pair tags then change the stack, from which
// Recompute derives the new State; images go through MarkupTagImage, and the remaining tags act at
// once. The value readers move the cursor only on success, so the caller still knows where a bad
// value starts and can skip it. Only the two token tables outlive a walk.
constexpr uint32_t kContextChars = 256;
// Longest name accepted after '@' or '$'; ConvertParamUnsigned sizes its copy buffer by it.
constexpr uint32_t kMaxNameChars = 80;

// A table built on first use and freed at exit.
struct Table {
    TokenTable table;
    Table(std::initializer_list<TokenTableEntry> entries) {
        TokenTableInit(&table, uint32_t(entries.size()), entries.begin());
    }
    ~Table() { TokenTableFree(&table); }
};

// Some names begin alike (b, br, brx), so Markup has to ask for the longest match; with a shorter
// one <brx> could be taken for <b>.
const TokenTable& Tags()
{
    static const Table t{{u"br", TAG_BR},         {u"brx", TAG_BRX}, {u"img", TAG_IMG},       {u"p", TAG_P},
                         {u"quote", TAG_QUOTE},   {u"a", TAG_A},     {u"b", TAG_B},           {u"c", TAG_C},
                         {u"font", TAG_FONT},     {u"indent", TAG_INDENT}, {u"li", TAG_LI},  {u"u", TAG_U},
                         {u"s", TAG_S}};
    return t.table;
}

// The names include their '=', so a match leaves the cursor on the first character of the value.
// The bare "=" stands for the value written straight after the tag name: for <img=3 size=(32,32)>
// the series starts at "=3" and stores 3 as PARAM_VALUE.
const TokenTable& ParamNames()
{
    static const Table t{{u"halign=", PARAM_HALIGN},     {u"artSize=", PARAM_ART_SIZE},
                         {u"consumeV=", PARAM_CONSUME_V}, {u"fileId=", PARAM_FILE_ID},
                         {u"color=", PARAM_COLOR},        {u"size=", PARAM_SIZE},
                         {u"hoverColor=", PARAM_HOVER_COLOR}, {u"textFlow=", PARAM_TEXT_FLOW},
                         {u"viewPos=", PARAM_VIEW_POS},   {u"viewSize=", PARAM_VIEW_SIZE},
                         {u"=", PARAM_VALUE}};
    return t.table;
}

struct NamedColourEntry {
    const char16_t* name;
    uint32_t colour;
};
// Every entry needs a non-zero colour, because NamedColour returns 0 for an unknown name; the
// opaque alpha 0xFF ensures it.
constexpr NamedColourEntry kNamedColours[] = {
    {u"CinName", 0xFFFFD373},      {u"ItemCommon", 0xFFFFFFFF},   {u"ItemEnhance", 0xFFA0F5F8},
    {u"ItemUncommon", 0xFFB38AEC}, {u"ItemRare", 0xFFFFD24F},     {u"ItemUnique", 0xFF00FF00},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"ItemDull", 0xFFA0A0A0},    {u"ItemBasic", 0xFFFFFFFF},
    {u"ItemBonus", 0xFFA0F5F8},    {u"ItemAssign", 0xFF6CC16D},   {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemRestrict", 0xFFF67D4D}, {u"ItemSell", 0xFFFFFF00},     {u"Label", 0xFFFFEAB8},
    {u"Quest", 0xFF00FF00},        {u"SkillDull", 0xFFA0A0A0},    {u"Warning", 0xFFED0002},
};
static_assert(sizeof(kNamedColours) / sizeof(kNamedColours[0]) == 18);

enum class Kind { Alignment, Coordinate, Unsigned, Colour };

// Selects the reader and the error message for a parameter. PARAM_VALUE counts as Unsigned even
// though it is a colour in <c>: what it means depends on the tag, which ConvertParamSeries is not
// told.
Kind KindOf(uint32_t param)
{
    switch (param) {
    case PARAM_HALIGN: return Kind::Alignment;
    case PARAM_ART_SIZE:
    case PARAM_SIZE:
    case PARAM_VIEW_POS:
    case PARAM_VIEW_SIZE: return Kind::Coordinate;
    case PARAM_COLOR:
    case PARAM_HOVER_COLOR: return Kind::Colour;
    default: return Kind::Unsigned;
    }
}

// The terminator is not a space, so the loops that skip spaces stop at the end of the text.
bool IsSpace(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }
// Counting the terminator as an end keeps the skipping loops inside the text.
bool EndsValue(char16_t c) { return c == 0 || c == u'>' || IsSpace(c); }

// The terminator gives -1 like any other non-hex character, which is what ends the digit loops in
// ConvertParamUnsigned.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The log context of a problem at from.
struct Context {
    // The extra character is for the terminator when the text is cut at the limit.
    char16_t text[kContextChars + 1];
    explicit Context(const char16_t* from) {
        uint32_t n = 0;
        while (n < kContextChars && from[n] != 0) {
            text[n] = from[n];
            if (from[n++] == u'>') break;
        }
        text[n] = 0;
    }
};

// The format must contain exactly one %S, filled with the context. The temporary Context lives
// until LogMsg has returned, so its text is valid for that call only.
void LogAt(const char* format, const char16_t* at) { LogMsg(LOG_LEVEL_ERROR, format, Context(at).text); }

const char16_t* SkipToValueEnd(const char16_t* p)
{
    while (!EndsValue(*p)) ++p;
    return p;
}

// Past a failed coordinate: past its ')' when one comes before the tag's
// end, else up to the '>' (so that the second number is not read as a name).
const char16_t* SkipCoordinate(const char16_t* p)
{
    const char16_t* q = p;
    while (*q != 0 && *q != u'>' && *q != u')') ++q;
    // For "(32 x) halign=left" the result is just past the ')', and the series goes on with
    // halign.
    return *q == u')' ? q + 1 : SkipToValueEnd(p);
}

bool ReadAlignment(const char16_t** cursor, uint32_t* out)
{
    static constexpr struct {
        const char16_t* name;
        uint32_t length;
        uint32_t value;
    } kNames[] = {{u"center", 6, ALIGN_CENTER}, {u"left", 4, ALIGN_LEFT}, {u"right", 5, ALIGN_RIGHT}};
    for (const auto& n : kNames) {
        // The character after the name is read only when the name matched, so the read stays
        // inside the text. It must end the value: "left" is accepted, "leftmost" is not.
        if (StrCmpNIW(*cursor, n.name, n.length) == 0 && EndsValue((*cursor)[n.length])) {
            *out = n.value;
            *cursor += n.length;
            return true;
        }
    }
    return false;
}

// Brightens one 8-bit channel by 30 and returns it in its place with the other bits zero. Without
// the clamp a channel above 225 would carry into the neighbouring one.
uint32_t AddClamped(uint32_t colour, uint32_t shift)
{
    const uint32_t c = std::min<uint32_t>(((colour >> shift) & 0xFFu) + 30u, 255u);
    return c << shift;
}

// An open pair tag.
struct OpenTag {
    // The tag and its parameters are kept for as long as the tag is open, because Recompute reads
    // them again on each later change of the stack.
    uint32_t first;    // tag id
    Params second;
};

// Applies the open tags from the outermost to the innermost, so an inner tag overrides an outer
// one. Starting again from the defaults, instead of undoing one tag, lets tags close in any order:
// after <c=#FF0000><c=#00FF00></c> the outer red is in force again.
State Recompute(const State& defaults, const TArray<OpenTag>& stack)
{
    State s = defaults;
    for (const auto& [tag, p] : stack) {
        const bool hasValue = (p.mask & (1u << PARAM_VALUE)) != 0;
        switch (tag) {
        case TAG_A:
            s.inLink = 1;
            // A link without a number is still a link (inLink is 1), only without an id. Colours
            // the tag does not give stay those of the enclosing link or of the defaults.
            s.linkId = hasValue ? p.value : ~0u;
            if ((p.mask & (1u << PARAM_COLOR)) != 0) {
                s.linkColour = p.color;
                // A link colour also sets the hover colour, a brighter version with the same
                // alpha: 0xFFF0C010 gives 0xFFFFDE2E, where red 240 + 30 is clamped to 255.
                s.linkHoverColour = (p.color & 0xFF000000u) | AddClamped(p.color, 16) | AddClamped(p.color, 8) |
                                    AddClamped(p.color, 0);
            }
            // Tested after the link colour, so an explicit hover colour replaces the derived one
            // whatever their order in the tag.
            if ((p.mask & (1u << PARAM_HOVER_COLOR)) != 0) s.linkHoverColour = p.hoverColor;
            break;
        case TAG_B: s.effects |= EFFECT_BOLD; break;
        case TAG_U: s.effects |= EFFECT_UNDERLINE; break;
        case TAG_S: s.effects |= EFFECT_STRIKE; break;
        // Without a usable value <c> means opaque white, not the colour that was in force before.
        case TAG_C: s.textColour = hasValue ? p.value : 0xFFFFFFFFu; break;
        // The number has to fit an int32_t. A missing or larger one selects the control's own
        // style, not that of an enclosing <font>.
        case TAG_FONT: s.style = hasValue && p.value <= 0x7FFFFFFFu ? int32_t(p.value) : -1; break;
        case TAG_INDENT:
        // The indent is a nesting depth: both tags add one level, and closing one takes its level
        // away again through the recomputation.
        case TAG_LI: ++s.indent; break;
        default: break;
        }
    }
    return s;
}

// Depends on the order of the tag ids: the pair tags must stay contiguous from TAG_A to TAG_S. A
// new pair tag needs an id inside this range and a case in Recompute.
bool IsPairTag(uint32_t tag) { return tag >= TAG_A && tag <= TAG_S; }

}  // namespace

// The name need not be terminated, as it usually lies inside a tag. Comparing the lengths first
// keeps a mere prefix such as "Item" from matching "ItemRare".
uint32_t NamedColour(const char16_t* name, uint32_t length)
{
    for (const NamedColourEntry& e : kNamedColours) {
        if (StrLenW(e.name) == length && StrCmpNIW(e.name, name, length) == 0) return e.colour;
    }
    return 0;
}

// The first characters decide the form, with decimal as the last choice. Characters left behind a
// complete number, as in "12ab", stay at the cursor, and ConvertParamSeries then reads them as the
// next parameter name.
int ConvertParamUnsigned(const char16_t** cursor, uint32_t* value)
{
    ED_ASSERT(cursor != nullptr && *cursor != nullptr && value != nullptr);
    const char16_t* p = *cursor;
    if (*p == u'#') {
        uint32_t v = 0;
        // Exactly six digits are read, and the loop leaves at the first bad one, so a value cut
        // short by the end of the text is not read past it. Alpha cannot be written and is set to
        // 0xFF: #32F00d becomes 0xFF32F00D.
        for (uint32_t i = 1; i <= 6; ++i) {
            const int d = HexDigit(p[i]);
            if (d < 0) {
                LogAt("CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                      "should be a set of six hex digits. Both upper and lower case letters are accepted. Example "
                      "of a correct number: \"#32F00d\". Context: \"%S\".",
                      p);
                return 0;
            }
            v = v << 4 | uint32_t(d);
        }
        *value = 0xFF000000u | v;
        *cursor = p + 7;
        return 1;
    }
    if (*p == u'@' || *p == u'$') {
        const char16_t* name = p + 1;
        uint32_t n = 0;
        while (!EndsValue(name[n])) {
            // Gives up at the 81st character, so n is at most 80 below and copy has room for its
            // terminator.
            if (++n > kMaxNameChars) return -1;
        }
        if (n == 0) return -1;
        if (*p == u'@') {
            const uint32_t colour = NamedColour(name, n);
            if (colour == 0) return -1;
            *value = colour;
        } else {
            // The style lookup takes no length, so the name is cut out of the tag into a
            // terminated copy.
            char16_t copy[kMaxNameChars + 1];
            for (uint32_t i = 0; i < n; ++i) copy[i] = name[i];
            copy[n] = 0;
            const int32_t style = FrFindTextStyle(copy);
            if (style < 0) return -1;
            *value = uint32_t(style);
        }
        *cursor = name + n;
        return 1;
    }
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        uint32_t v = 0;
        uint32_t n = 0;
        for (int d; (d = HexDigit(p[2 + n])) >= 0; ++n) {
            // A ninth digit is a failure; shifting it in would push the first one out. Leading
            // zeros count too, so 0x000000001 is refused.
            if (n == 8) return 0;
            v = v << 4 | uint32_t(d);
        }
        if (n == 0) return 0;
        *value = v;
        *cursor = p + 2 + n;
        return 1;
    }
    // Kept in 64 bits so that the check after each digit sees the true value: at most 0xFFFFFFFF
    // times ten plus nine, which cannot wrap.
    uint64_t v = 0;
    uint32_t n = 0;
    for (; p[n] >= u'0' && p[n] <= u'9'; ++n) {
        v = v * 10 + uint32_t(p[n] - u'0');
        if (v > 0xFFFFFFFFu) return 0;
    }
    if (n == 0) return 0;
    const char16_t* end = p + n;
    // "1,337" yields 1. The rest is passed over, since ",337" would otherwise be read as a
    // parameter name.
    if (*end == u',' || *end == u'.') {
        LogAt("CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for "
              "an unsigned integer. If this is because of a numerical substitution being made during text "
              "decoding, please use \"[nosep]\" to remove these digit serperators. Context: \"%S\".",
              p);
        // The number ends at the separator; the rest of the value is passed over.
        end = SkipToValueEnd(end);
    }
    *value = uint32_t(v);
    *cursor = end;
    return 1;
}

// The numbers are plain decimal digits without sign or fraction: "(1.5, 2)" fails at the '.',
// "(-1, 2)" at the '-'. Spaces may surround each number inside the parentheses. On a failure the
// cursor stays where it was, but out may already hold the first numbers.
bool ConvertParamCoordinateFloat(const char16_t** cursor, uint32_t count, float* out)
{
    ED_ASSERT(cursor != nullptr && *cursor != nullptr && out != nullptr && count > 0);
    const char16_t* start = *cursor;
    const char16_t* p = start;
    if (*p != u'(') {
        LogAt("CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
              "Example: \"(200, 100)\" Context: \"%S\".",
              start);
        return false;
    }
    ++p;
    for (uint32_t i = 0; i < count; ++i) {
        while (IsSpace(*p)) ++p;
        uint64_t v = 0;
        uint32_t n = 0;
        // Testing v before each further digit stops the loop soon after 32 bits are exceeded, so a
        // long row of digits cannot wrap the 64-bit value.
        for (; p[n] >= u'0' && p[n] <= u'9' && v <= 0xFFFFFFFFu; ++n) v = v * 10 + uint32_t(p[n] - u'0');
        if (n == 0 || v > 0xFFFFFFFFu) {
            LogMsg(LOG_LEVEL_ERROR,
                   "CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                   "dimension(s) could be parsed out. Context: \"%S\".",
                   count, i, Context(start).text);
            return false;
        }
        out[i] = float(v);
        p += n;
        while (IsSpace(*p)) ++p;
        // The last number is followed by ')' and not by ',', which is checked after the loop.
        if (i + 1 == count) break;
        // "(200)" with a count of 2 ends here and logs that only 1 dimension was found; another
        // character in place of the ',' gets the delimiter message below.
        if (*p == u')' || *p == u'>' || *p == 0) {
            LogMsg(LOG_LEVEL_ERROR,
                   "CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                   "dimension(s) could be parsed out. Context: \"%S\".",
                   count, i + 1, Context(start).text);
            return false;
        }
        if (*p != u',') {
            LogAt("CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not "
                  "be found. Context: \"%S\".",
                  start);
            return false;
        }
        ++p;
    }
    if (*p != u')') {
        LogMsg(LOG_LEVEL_ERROR,
               "CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the coordinate's "
               "end was not found after %u dimensions were parsed out. Context: \"%S\".",
               count, count, Context(start).text);
        return false;
    }
    *cursor = p + 1;
    return true;
}

// Reads name and value pairs until the tag ends. A bad pair is logged and skipped, so the good
// ones around it still count; the result is false only when the text ends first.
bool ConvertParamSeries(const char16_t** cursor, const char16_t* tag, Params* params)
{
    ED_ASSERT(cursor != nullptr && *cursor != nullptr && tag != nullptr && params != nullptr);
    *params = Params{};
    const char16_t* p = *cursor;
    for (;;) {
        while (IsSpace(*p)) ++p;
        if (*p == 0) {
            *cursor = p;
            return false;
        }
        if (*p == u'>') {
            *cursor = p + 1;
            return true;
        }
        const char16_t* name = p;
        int32_t id = -1;
        // The first good value of a parameter wins: its mask bit sends a repetition into this
        // branch, where id tells it from an unknown name. A parameter whose value failed has no
        // bit yet and may be given again.
        if (TokenTableMatchLongest(&ParamNames(), &p, &id) == 0 || (params->mask & (1u << id)) != 0) {
            if (id >= 0) {
                LogAt("CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                      "Context: \"%S\".",
                      tag);
            }
            LogAt("CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%S\".", name);
            // The name starts on a character that does not end a value, so this skip moves at
            // least one character and the loop makes progress.
            p = SkipToValueEnd(name);
            continue;
        }
        const char16_t* value = p;
        bool ok = false;
        uint32_t number = 0;
        // Values are read into locals first, so a coordinate that fails at its second number
        // leaves params untouched.
        float pair[2] = {};
        switch (KindOf(uint32_t(id))) {
        case Kind::Alignment:
            // Written straight into params, and only when a name matched, which is why the switch
            // that stores the values has no case for it.
            ok = ReadAlignment(&p, &params->halign);
            if (!ok) {
                LogAt("CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%S\".",
                      value);
            }
            break;
        case Kind::Coordinate:
            ok = ConvertParamCoordinateFloat(&p, 2, pair);
            if (!ok) {
                LogAt("CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%S\".",
                      value);
            }
            break;
        case Kind::Colour:
        case Kind::Unsigned: {
            const int r = ConvertParamUnsigned(&p, &number);
            ok = r == 1;
            // Both kinds use the same reader and differ only in the message. <c=@Nope> gives -1
            // and is logged as an invalid colour, although PARAM_VALUE is of kind Unsigned.
            if (r == 0 && KindOf(uint32_t(id)) == Kind::Unsigned) {
                LogAt("CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%S\".",
                      value);
            } else if (!ok) {
                LogAt("CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%S\".", value);
            }
            break;
        }
        }
        if (!ok) {
            // A coordinate may contain spaces, so the plain skip would stop inside it: for "(32
            // x)" it would go on with "x)" as a name.
            p = KindOf(uint32_t(id)) == Kind::Coordinate ? SkipCoordinate(value) : SkipToValueEnd(p);
            continue;
        }
        // Set only after a successful read; the bit is what tells a parameter given as 0 from one
        // that is absent.
        params->mask |= 1u << id;
        switch (id) {
        case PARAM_ART_SIZE: params->artSize[0] = pair[0], params->artSize[1] = pair[1]; break;
        case PARAM_SIZE: params->size[0] = pair[0], params->size[1] = pair[1]; break;
        case PARAM_VIEW_POS: params->viewPos[0] = pair[0], params->viewPos[1] = pair[1]; break;
        case PARAM_VIEW_SIZE: params->viewSize[0] = pair[0], params->viewSize[1] = pair[1]; break;
        case PARAM_CONSUME_V: params->consumeV = number; break;
        case PARAM_FILE_ID: params->fileId = number; break;
        case PARAM_COLOR: params->color = number; break;
        case PARAM_HOVER_COLOR: params->hoverColor = number; break;
        case PARAM_TEXT_FLOW: params->textFlow = number; break;
        case PARAM_VALUE: params->value = number; break;
        default: break;
        }
    }
}

// Checks the source first, then the placement size, then all dimensions; a failed check returns
// without calling the sink. The two warnings only log. When an index and a file id are both given,
// the index is used.
void MarkupTagImage(const State& state, const Params& params, const char16_t* tag, uint32_t imageCount,
                    const HGrMaterial* images, Sink* sink)
{
    const auto has = [&params](uint32_t param) { return (params.mask & (1u << param)) != 0; };
    if (has(PARAM_VIEW_SIZE) && !has(PARAM_ART_SIZE)) {
        LogAt("CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
              "specifying the artwork size. Context: \"%S\".",
              tag);
    }
    if (has(PARAM_FILE_ID) && has(PARAM_VALUE)) {
        LogAt("CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and a "
              "file ID. Only one will be used. Context: \"%S\".",
              tag);
    }
    const bool byIndex = has(PARAM_VALUE);
    if (byIndex) {
        // With an imageCount of 0 each index fails here, so images may be null in that case.
        if (params.value >= imageCount) {
            LogMsg(LOG_LEVEL_ERROR,
                   "CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image "
                   "filenames have been specified (max image index = %u). Context: \"%S\".",
                   params.value, imageCount, imageCount > 0 ? imageCount - 1 : 0u, Context(tag).text);
            return;
        }
    } else if (has(PARAM_FILE_ID)) {
        // Without a default archive (tools, tests) no file exists.
        if (params.fileId == 0 || ArchiveGetDefaultNative() == nullptr ||
            !ArchiveStreamExists(nullptr, params.fileId, 0)) {
            LogMsg(LOG_LEVEL_ERROR,
                   "CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist in "
                   "this client's archive. Context: \"%S\".",
                   params.fileId, Context(tag).text);
            return;
        }
    } else {
        LogAt("CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
              "specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%S\".",
              tag);
        return;
    }
    if (!has(PARAM_SIZE)) {
        LogAt("CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
              "\"size=(32,32)\" Context: \"%S\".",
              tag);
        return;
    }
    Image image{};
    image.halign = has(PARAM_HALIGN) ? params.halign : ALIGN_LEFT;
    image.consumeV = has(PARAM_CONSUME_V) ? params.consumeV : 0;
    image.textFlow = has(PARAM_TEXT_FLOW) ? params.textFlow : 1;
    for (int i = 0; i < 2; ++i) {
        image.size[i] = params.size[i];
        // Sizes not given fall back to the placement size: <img=0 size=(32,32)> gets artSize and
        // viewSize (32, 32) and viewPos (0, 0).
        image.artSize[i] = has(PARAM_ART_SIZE) ? params.artSize[i] : params.size[i];
        image.viewPos[i] = has(PARAM_VIEW_POS) ? params.viewPos[i] : 0.0f;
        image.viewSize[i] = has(PARAM_VIEW_SIZE) ? params.viewSize[i] : params.size[i];
    }
    for (int i = 0; i < 2; ++i) {
        // The coordinate reader accepts no sign, so in a parsed tag it is a 0 that fails here.
        // viewPos is not tested, since 0 is a valid position.
        if (image.size[i] <= 0 || image.artSize[i] <= 0 || image.viewSize[i] <= 0) {
            LogAt("CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. "
                  "Context: \"%S\".",
                  tag);
            return;
        }
    }
    // Made only once the tag is known to be sound.
    if (byIndex) {
        // The duplicate gives this path a handle of its own, so that the single close after the
        // callback suits both paths and the caller keeps its handles. A null entry passes the
        // index check and reaches the sink as a null material.
        image.material = images[params.value] != nullptr ? HandleDuplicate(images[params.value]) : nullptr;
    } else {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdEncode(params.fileId, 0, name);
        image.material = FrTextureMaterial(name, 7, 410);
    }
    sink->Picture(state, image);
    HandleCloseSafe(image.material);
}

// Each round handles one text run or one tag and moves p forward by at least one character. Only
// Text can stop the walk early. Tags still open at the end of the text are not closed for the
// sink: no last StateChanged is sent.
void Markup(const State& defaults, const char16_t* text, uint32_t imageCount, const HGrMaterial* images, Sink* sink)
{
    ED_ASSERT(text != nullptr && sink != nullptr);
    ED_ASSERT(imageCount == 0 || images != nullptr);
    TArray<OpenTag> stack{3};
    State state = defaults;
    const char16_t* p = text;
    while (*p != 0) {
        if (*p != u'<') {
            // The run is handed over as a pointer into the caller's text with a length; it has no
            // terminator of its own.
            const char16_t* run = p;
            while (*p != 0 && *p != u'<') ++p;
            if (!sink->Text(state, run, uint32_t(p - run))) return;
            continue;
        }
        // Keeps the '<' for the log contexts while p moves on through the tag.
        const char16_t* tag = p++;
        const bool closing = *p == u'/';
        if (closing) ++p;
        int32_t id = -1;
        // An unknown name such as <xyz> drops everything up to and including the next '>', or the
        // rest of the text when there is none.
        if (TokenTableMatchLongest(&Tags(), &p, &id) == 0) {
            LogAt("CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%S\".", tag);
            while (*p != 0 && *p != u'>') ++p;
            if (*p == u'>') ++p;
            continue;
        }
        Params params;
        // Also run for closing tags, because it is what moves p past the '>'.
        if (!ConvertParamSeries(&p, tag, &params)) {
            // Cut off by the end of the text: dropped.
            LogAt("CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%S\".", tag);
            break;
        }
        const uint32_t t = uint32_t(id);
        if (IsPairTag(t)) {
            if (closing) {
                uint32_t i = stack.Count();
                while (i > 0 && stack[i - 1].first != t) --i;
                // A closing tag without an open partner changes nothing, and the sink hears
                // nothing of it.
                if (i == 0) continue;
                // The search found the innermost open tag of this kind, which need not be the last
                // one. The later tags move down one place and keep their order for Recompute: for
                // <b><u></b> i is 1, <u> moves from place 1 to 0 and stays open.
                stack.MoveRange(i - 1, i, stack.Count() - i);
                stack.Shrink(stack.Count() - 1);
            } else {
                // Called before the tag goes onto the stack, so the bullet gets the state without
                // the item's own indentation.
                if (t == TAG_LI) sink->Bullet(state);
                stack.Add({t, params});
            }
            const State before = state;
            state = Recompute(defaults, stack);
            // Sent for each pair tag that opened or closed, even when both states hold the same
            // values, as for a <b> inside a <b>.
            sink->StateChanged(before, state);
            continue;
        }
        if (closing) continue;   // </br> and the like mean nothing
        switch (t) {
        case TAG_BR:
        case TAG_BRX:
        case TAG_P: sink->Break(state, t); break;
        case TAG_IMG: MarkupTagImage(state, params, tag, imageCount, images, sink); break;
        case TAG_QUOTE: {
            const uint32_t rest = StrLenW(p);
            const bool counted = (params.mask & (1u << PARAM_VALUE)) != 0;
            // The count limits how many characters pass unparsed: <quote=5>a<b>cd hands over
            // "a<b>c" and the walk goes on at "d". Without a count, or with one beyond the end,
            // the whole rest is literal.
            const uint32_t n = counted && params.value < rest ? params.value : rest;
            // <quote=0> or a quote at the very end has nothing to pass on, and Text is promised a
            // count above 0.
            if (n > 0 && !sink->Text(state, p, n)) return;
            p += n;
            break;
        }
        default: break;
        }
    }
}

}  // namespace CtlTextMl
