// The developer text-style and sound dialogs.
#include "Products/Kv/GameView/DlgDev.h"

#include <algorithm>
#include <cstdio>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Text/ConstTxtStyle.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiTabard.h"

// Implements two developer dialogs: one lists text styles and colour names as sample rows, the
// other edits sound distance settings and category levels with sliders. Tables drive the rows,
// while the edited values live in file-level arrays that outlast the dialogs. A slider change
// arrives in OnChildNotify, which maps the child id back to a table index, stores the clamped
// value and rewrites the text beside it; a setting also goes on to the sound engine as part of the
// distance model. The text builders need no frame, so they can be called without a dialog.
const DlgDevSoundSetting DLG_DEV_SOUND_SETTINGS[DLG_DEV_SETTING_COUNT] = {
    {"FallOff", 0, 1000, 100},
    {"MinDist", 0, 100, 30},
    {"MaxDist", 1, 10000, 1200},
    {"DefDist", 1, 500, 90},
};

// The position here is the index into g_levels and fixes the child ids of the row, so inserting a
// name shifts the rows after it.
const char* const DLG_DEV_SOUND_CATEGORIES[DLG_DEV_CATEGORY_COUNT] = {
    "default", "fires", "watfall", "shrine", "skillb", "skills", "skillw", "axehit",
    "hamhit", "swohit", "arrhit", "maghit", "woosh", "plyvoc", "monvoc", "ambloop",
    "ambone", "feet", "chamhit", "caxehit", "cmaghit", "carrhit", "speech",
};

namespace {

// Indexed by style number; the bound of 12 is repeated in DlgDevStyleName.
constexpr const char* kStyleNames[12] = {
    "BODY", "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL", "CONTROL_DISABLED", "CONTROL_HIGHLIGHT",
    "TITLEBAR", "HEADER_1", "HEADER_2", "BANNER_SUB", "BANNER", "CINECAPTION",
};
// Indexed by font number, whose order differs from the styles: index 2 is TITLEBAR here but
// BODY_DEEMPHASIS above.
constexpr const char* kFontNames[8] = {
    "BODY", "BODY_EMPHASIS", "TITLEBAR", "HEADER_1", "HEADER_2", "CINECAPTION", "BANNER_SUB", "BANNER",
};
struct EffectName {
    uint32_t bit;
    const char* name;
};
// Single bits in rising order, which is also the order in which DlgDevDescribeEffects prints the
// names.
constexpr EffectName kEffects[9] = {
    {0x1, "Bold"}, {0x2, "Hotkey"}, {0x4, "Inverse"}, {0x8, "Outline"}, {0x10, "Shadow"},
    {0x20, "Shadow Inverse"}, {0x40, "Shadow Soft"}, {0x80, "Strikeout"}, {0x100, "Underline"},
};
constexpr const char* kColourNames[DLG_DEV_COLOUR_COUNT] = {
    "@CinName", "@ItemCommon", "@ItemEnhance", "@ItemUncommon", "@ItemRare", "@ItemUnique", "@ItemDull",
    "@ItemBasic", "@ItemBonus", "@ItemAssign", "@ItemCustom", "@ItemRestrict", "@Label", "@Quest", "@Warning",
};

constexpr uint32_t kTextStyle = 0;
constexpr uint32_t kViewStyle = 0x8380;
constexpr uint32_t kLabelStyleFirst = 0x28000;
constexpr uint32_t kLabelStyle = 0x8000;
constexpr uint32_t kValueStyle = 0x8000;
constexpr uint32_t kDescriptionColour = 0xFFC7F0FE;   // alpha 255, red 199, green 240, blue 254
constexpr uint32_t kSampleString = 41;
constexpr uint32_t kPlainString = 8;
constexpr uint32_t kMarkupFont = 9;

// The settings and levels, kept for the life of the program.
int32_t g_settings[DLG_DEV_SETTING_COUNT] = {100, 30, 1200, 90};
// Each level stays within -4000 to 0, the range of its slider.
int32_t g_levels[DLG_DEV_CATEGORY_COUNT] = {};
// Live sound dialogs, either 0 or 1; the constructor and destructor of SoundDialog assert this.
uint32_t g_soundDialogs = 0;

// Copies each char to one UTF-16 unit without decoding, so the text must be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Plain text as string 8 with the text as literal parameter 7.
EncodedText Plain(const std::string& text)
{
    const std::u16string wide = Wide(text);
    return TextEncodeIdArgs(kPlainString, 7, wide.c_str(), 0);
}

// The format must consume exactly one double; a result longer than 63 characters is cut.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string LevelText(int32_t level) { return std::to_string(level); }

// Does nothing for a zero frame, so a child lookup can be passed in directly.
void SetValueText(HFrame frame, const std::string& text)
{
    if (frame != 0) CtlTextSetText(frame, Plain(text));
}

// The text-style dialog ---------------------------------------------------------------------------

void AddRow(HFrame list, FrProc proc, uintptr_t param, HFrame* made)
{
    // The descriptor sits on the stack and is passed by address. The list writes the new row's
    // handle to child, which starts at 0 so that callers can tell when no row was made.
    const CtlFrameListAdd add{kTextStyle, -1, proc, param};
    HFrame child = 0;
    FrSendMsg(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), &child);
    if (made != nullptr) *made = child;
}

// Nests a frame list inside a scrolling view that has child id 0, the id by which the measure
// message later finds it. Each style gives two rows, a sample and its description; the colour rows
// follow.
void BuildTextDialog(HFrame frame)
{
    const CtlViewFrameDesc content{0, CtlFrameListProc, 0};
    const HFrame view = FrCreate(frame, kViewStyle, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    // Without a valid view the list is 0 and the rows are skipped, but the dialog procedure and
    // the title are still set.
    const HFrame list = FrIsValid(view) != 0 ? CtlViewGetContent(view) : 0;
    if (list != 0) {
        for (uint32_t i = 0; i < DLG_DEV_STYLE_COUNT; ++i) {
            HFrame sample = 0;
            AddRow(list, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(kSampleString)), &sample);
            // The style index serves directly as the font number, here and in the height lookup
            // below.
            if (sample != 0) FrSetFont(sample, i);
            HFrame description = 0;
            const std::string text = DlgDevDescribeStyle(i, FrGetFontHeightOf(int32_t(i)));
            AddRow(list, CtlTextProc, reinterpret_cast<uintptr_t>(Plain(text)), &description);
            if (description != 0) {
                const uint32_t colour = kDescriptionColour;
                FrSendMsg(description, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
            }
        }
        for (const char* colour : kColourNames) {
            char markup[128];
            // The name is used twice, as the colour to apply and as the visible text, so each row
            // shows its own name in its own colour. The longest name has 13 characters and gives
            // 34 in all, well inside the buffer.
            std::snprintf(markup, sizeof markup, "<c=%s>%s</c>", colour, colour);
            HFrame row = 0;
            AddRow(list, CtlTextMlProc, reinterpret_cast<uintptr_t>(Plain(markup)), &row);
            if (row != 0) FrSetFont(row, kMarkupFont);
        }
    }
    FrAddProc(frame, UiCtlDlgProc, DLG_DEV_TEXT_DIALOG_FLAGS);
    FrSetTitle(frame, TextEncodeIdArgs(kPlainString, 7, u"DlgDevText", 0));
}

// The sound dialog -----------------------------------------------------------------------------

class SoundDialog : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlTipProc;
        // The flag is added to the style so that bits already set survive; the pointer may be
        // null.
        if (info->style != nullptr) *info->style |= FR_STYLE_TOP_LEVEL;
    }

    SoundDialog()
    {
        ED_ASSERT(g_soundDialogs == 0 && "DlgDevSound: a second sound dialog");
        ++g_soundDialogs;
    }
    ~SoundDialog() override
    {
        ED_ASSERT(g_soundDialogs == 1);
        g_soundDialogs = 0;
    }

    // Handles only creation: the base runs first and its result is returned, then the children are
    // built. Returning false leaves other messages to the caller.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message == FR_MSG_CREATED) {
            *result = FrCallBaseProc(record, arg, out);
            // The frame is tested again after the base call, since children can only be made on a
            // frame that still exists.
            if (FrIsValid(frame) != 0) Build();
            return true;
        }
        return false;
    }

    // Child ids come in threes: label, slider, value text. A slider therefore has remainder 1 and
    // its text is the next id. Child 4 gives index 1, MinDist, with its text at 5; a category
    // offset of 7 gives k = 2, watfall, with its text at offset 8.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->code != CTL_SLIDER_CHANGED) return;
        // Levels are negative but travel as unsigned: -4000 is sent as 4294963296, and this cast
        // brings it back.
        const int32_t value = int32_t(n->arg);
        if (n->childId >= DLG_DEV_SOUND_FIRST_CATEGORY) {
            const int32_t k = (n->childId - DLG_DEV_SOUND_FIRST_CATEGORY) / 3;
            if ((n->childId - DLG_DEV_SOUND_FIRST_CATEGORY) % 3 != 1 || k >= int32_t(DLG_DEV_CATEGORY_COUNT)) return;
            g_levels[k] = std::clamp(value, -4000, 0);
            SetValueText(Child(n->childId + 1), LevelText(g_levels[k]));
            return;
        }
        if (n->childId > DLG_DEV_SOUND_DEF_MAX || n->childId % 3 != 1) return;
        const uint32_t index = uint32_t(n->childId / 3);
        // Keeps ids beyond the setting rows from indexing the tables.
        if (index >= DLG_DEV_SETTING_COUNT) return;
        const DlgDevSoundSetting& s = DLG_DEV_SOUND_SETTINGS[index];
        g_settings[index] = std::clamp(value, s.minimum, s.maximum);
        SetValueText(Child(n->childId + 1), DlgDevSoundSettingText(index, g_settings[index]));
        // The derived texts are computed from MinDist, MaxDist and DefDist, so a FallOff change
        // leaves them as they are.
        if (index != DLG_DEV_SOUND_FALLOFF) WriteDerived();
        ApplyDistanceModel();
    }

    // Scales the stored whole numbers for the engine: the starting values 100, 30, 1200 and 90
    // become 1.0, 0.3, 12.0 and 1080.0. A slider change is what triggers it; opening the dialog or
    // calling DlgDevSoundReset does not.
    static void ApplyDistanceModel()
    {
        SndSetDistanceModel(float(g_settings[0]) * 0.01f, float(g_settings[1]) * 0.01f,
                            float(g_settings[2]) * 0.01f, float(g_settings[3]) * 12.0f);
    }

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void Label(int32_t id, const char* name, bool first) const
    {
        FrCreate(frame, first ? kLabelStyleFirst : kLabelStyle, id, CtlTextProc,
                 reinterpret_cast<uintptr_t>(Plain(name)), nullptr);
    }

    void Slider(int32_t id, int32_t minimum, int32_t maximum, int32_t value) const
    {
        const HFrame s = FrCreate(frame, 0, id, UiSliderProc, 0, nullptr);
        if (s == 0 || FrIsValid(s) == 0) return;
        const int32_t range[2] = {minimum, maximum};
        // The range goes first, so the slider already has its limits when the value arrives.
        FrSendMsg(s, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
        FrSendMsg(s, CTL_SLIDER_MSG_SET_VALUE, uint32_t(value), nullptr);
    }

    void Value(int32_t id, const std::string& text) const
    {
        FrCreate(frame, kValueStyle, id, CtlTextProc, reinterpret_cast<uintptr_t>(Plain(text)), nullptr);
    }

    // Both texts are rewritten together because DefDist is a factor in each.
    void WriteDerived() const
    {
        SetValueText(Child(DLG_DEV_SOUND_DEF_MIN), DlgDevSoundDerivedText(false));
        SetValueText(Child(DLG_DEV_SOUND_DEF_MAX), DlgDevSoundDerivedText(true));
    }

    // Creates the children from the stored values, so a reopened dialog shows the last edits. The
    // id scheme must match the arithmetic in OnChildNotify, and Layout comes last because it
    // places these ids.
    void Build()
    {
        FrSetTitle(frame, TextEncodeIdArgs(kPlainString, 7, u"DlgDevSound", 0));
        for (uint32_t i = 0; i < DLG_DEV_SETTING_COUNT; ++i) {
            const DlgDevSoundSetting& s = DLG_DEV_SOUND_SETTINGS[i];
            const int32_t base = int32_t(3 * i);
            Label(base, s.name, i == 0);
            Slider(base + 1, s.minimum, s.maximum, g_settings[i]);
            Value(base + 2, DlgDevSoundSettingText(i, g_settings[i]));
        }
        Value(DLG_DEV_SOUND_DEF_MIN, DlgDevSoundDerivedText(false));
        Value(DLG_DEV_SOUND_DEF_MAX, DlgDevSoundDerivedText(true));
        for (uint32_t k = 0; k < DLG_DEV_CATEGORY_COUNT; ++k) {
            const int32_t base = DLG_DEV_SOUND_FIRST_CATEGORY + int32_t(3 * k);
            g_levels[k] = std::clamp(g_levels[k], -4000, 0);
            Label(base, DLG_DEV_SOUND_CATEGORIES[k], false);
            Slider(base + 1, -4000, 0, g_levels[k]);
            Value(base + 2, LevelText(g_levels[k]));
        }
        if (FrIsValid(frame) != 0) Layout();
    }

    // Rows 24 units high from y = 24: the settings, the two derived texts,
    // then the categories; the frame is as high as its rows plus 24.
    void Layout() const
    {
        // Holds three controls for each setting and category row and one for each derived text:
        // with 4 settings and 23 categories that is 12 + 2 + 69 = 83.
        FrFormControlDef controls[DLG_DEV_SOUND_FORM_CONTROLS] = {};
        uint32_t n = 0;
        int32_t y = 24;
        // Places one id triple and moves y down. The columns touch: 20 + 64 = 84, 84 + 256 = 340
        // and 340 + 64 = 404, which is the form's width.
        auto row = [&](int32_t first) {
            controls[n++] = {first, 20, y, 64, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0};
            controls[n++] = {first + 1, 84, y, 256, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0};
            controls[n++] = {first + 2, 340, y, 64, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0};
            y += 24;
        };
        for (int32_t i = 0; i < int32_t(DLG_DEV_SETTING_COUNT); ++i) row(3 * i);
        for (int32_t id : {DLG_DEV_SOUND_DEF_MIN, DLG_DEV_SOUND_DEF_MAX}) {
            controls[n++] = {id, 20, y, 192, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0};
            y += 24;
        }
        for (int32_t k = 0; k < int32_t(DLG_DEV_CATEGORY_COUNT); ++k) row(DLG_DEV_SOUND_FIRST_CATEGORY + 3 * k);
        // The constant must change together with the tables and the controls per row, as it also
        // sizes the array filled above.
        ED_ASSERT(n == DLG_DEV_SOUND_FORM_CONTROLS);
        // With 4 settings, 2 derived texts and 23 categories, y ends at 24 + 29 * 24 = 720 and the
        // height is 744. The frame size below must stay equal to this design size.
        const uint32_t design[2] = {404, uint32_t(y + 24)};
        FrDefineForm(frame, u"GmView-DlgDevSound", design, n, controls);
        const float size[2] = {404.0f, float(y + 24)};
        FrSetSize(frame, size);
    }
};

} // namespace

const char* DlgDevStyleName(uint32_t index) { return index < 12 ? kStyleNames[index] : "?"; }
const char* DlgDevFontName(uint32_t font) { return font < 8 ? kFontNames[font] : "?"; }

// Clears each known bit as it prints it, so what is left decides between a comma and the closing
// bracket. 0x11 gives "0x11 (Bold, Shadow)", 0x201 gives "0x201 (Bold, ?)" because no name covers
// 0x200, and 0 prints without a list.
std::string DlgDevDescribeEffects(uint32_t bits)
{
    char text[48];
    std::snprintf(text, sizeof text, "    * Effects: %#x", bits);
    std::string out = text;
    if (bits != 0) {
        out += " (";
        uint32_t left = bits;
        for (const EffectName& e : kEffects) {
            if ((left & e.bit) == 0) continue;
            left &= ~e.bit;
            out += e.name;
            out += left == 0 ? ")" : ", ";
        }
        if (left != 0) out += "?)";
    }
    return out + "\n";
}

std::string DlgDevDescribeColour(uint32_t red, uint32_t green, uint32_t blue)
{
    char text[96];
    std::snprintf(text, sizeof text, "    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", red, green, blue, red, green, blue);
    return text;
}

// Joins the style, font, effects, colour and height lines, ending with a blank line. The font name
// comes from the style's own font field, not from the index, which must be below
// DLG_DEV_STYLE_COUNT.
std::string DlgDevDescribeStyle(uint32_t index, float fontHeight)
{
    ED_ASSERT(index < DLG_DEV_STYLE_COUNT);
    const ConstTextStyle* style = ConstGetTextStyle(index);
    char text[256];
    std::snprintf(text, sizeof text, "    * Style: %s (%d)\n    * Font: %s (%d)\n", DlgDevStyleName(index),
                  int(index), DlgDevFontName(style->font), int(style->font));
    std::string out = text;
    out += DlgDevDescribeEffects(style->flags);
    out += DlgDevDescribeColour(style->red, style->green, style->blue);
    std::snprintf(text, sizeof text, "    * Height: %.1f\n\n", double(fontHeight));
    return out + text;
}

// Returns the stored whole number, before the scaling that ApplyDistanceModel applies.
int32_t DlgDevSoundGetSetting(uint32_t index)
{
    ED_ASSERT(index < DLG_DEV_SETTING_COUNT);
    return g_settings[index];
}

int32_t DlgDevSoundGetLevel(uint32_t category)
{
    ED_ASSERT(category < DLG_DEV_CATEGORY_COUNT);
    return g_levels[category];
}

// The unit depends on the setting: FallOff 100 reads "1.00", DefDist 90 reads "90'" and MinDist 30
// reads "30%". The unsigned casts rely on the settings' minimums not being negative.
std::string DlgDevSoundSettingText(uint32_t index, int32_t value)
{
    char text[32];
    switch (index) {
    case DLG_DEV_SOUND_FALLOFF: std::snprintf(text, sizeof text, "%.2f", double(value) * 0.01); break;
    case DLG_DEV_SOUND_DEFDIST: std::snprintf(text, sizeof text, "%u'", uint32_t(value)); break;
    default: std::snprintf(text, sizeof text, "%u%%", uint32_t(value)); break;
    }
    return text;
}

// Takes MinDist or MaxDist as a percentage of DefDist. The starting values give 90 * 30 * 0.01 =
// 27.00 for the minimum and 90 * 1200 * 0.01 = 1080.00 for the maximum.
std::string DlgDevSoundDerivedText(bool maximum)
{
    const double def = double(g_settings[DLG_DEV_SOUND_DEFDIST]);
    const double factor = double(g_settings[maximum ? DLG_DEV_SOUND_MAXDIST : DLG_DEV_SOUND_MINDIST]);
    return Format(maximum ? "DefMaxDist: %.2f'" : "DefMinDist: %.2f'", def * factor * 0.01);
}

// Restores the stored values only; sliders and texts of an open dialog are not rewritten here.
void DlgDevSoundReset()
{
    for (uint32_t i = 0; i < DLG_DEV_SETTING_COUNT; ++i) g_settings[i] = DLG_DEV_SOUND_SETTINGS[i].start;
    std::fill(std::begin(g_levels), std::end(g_levels), 0);
}

namespace {

// The text dialog: a top-level frame with no base, built once it exists and
// measured as its view; every message ends here.
class CTextDialog : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        if (info->style != nullptr) *info->style |= FR_STYLE_TOP_LEVEL;
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        if (record->message == FR_MSG_CREATED) {
            BuildTextDialog(frame);
        } else if (record->message == FR_MSG_MEASURE) {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
            // The view exists only after the creation message has been handled; before that the
            // size is left untouched.
            const HFrame view = FrGetChildById(frame, 0);
            if (m != nullptr && m->size != nullptr && view != 0) {
                const float available[2] = {m->width, m->height};
                FrMeasure(view, available, m->size);
            }
        }
        return true;
    }
};

} // namespace

uint32_t DlgDevTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CTextDialog>::Proc(record, arg, out);
}

// Only one frame may use this procedure at a time, because the SoundDialog constructor asserts
// that no other is alive.
uint32_t DlgDevSoundProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<SoundDialog>::Proc(record, arg, out);
}
