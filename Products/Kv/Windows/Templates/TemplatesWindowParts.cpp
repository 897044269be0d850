// TemplatesWindowParts: see the header.
#include "Products/Kv/Windows/Templates/TemplatesWindowParts.h"

#include <algorithm>
#include <cmath>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace templates_parts {

namespace {
// Helpers that template windows use to create controls, pass text to and from them, and lay out
// their button row and list. They keep no state between calls: frames, rectangles and totals
// belong to the caller. In the layout helpers a non-null total means measure and null means place,
// so a caller runs the same steps once for each pass.
constexpr uint32_t kNoticeStyle = 0x9080, kNoticeMouse = 17, kNoticeColour = 0xFFFC423Bu;
constexpr float kButtonMinWidth = 100;
constexpr float kListHeight = 120;
}  // namespace

HFrame Button(HFrame parent, uint32_t style, int32_t id, uint32_t caption)
{
    return UiCtlBtnCreate(parent, style, id, caption);
}

void SetCaption(HFrame button, uint32_t caption)
{
    FrSendMsg(button, CTL_BTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(TextEncodeId(caption)), nullptr);
}

void Press(HFrame button)
{
    // A missing or disabled button ignores the press, so callers need no check of their own.
    if (button != 0 && FrIsEnabled(button) != 0) FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
}

HFrame Edit(HFrame parent, uint32_t style, int32_t id, uint32_t chars)
{
    const HFrame edit = FrCreate(parent, style, id, UiCtlEditProc, 0, nullptr);
    // The limit is chars + 1, the same size as the buffer EditText reads into, which leaves room
    // for the terminator.
    FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, chars + 1, nullptr);
    return edit;
}

std::u16string EditText(HFrame edit, uint32_t chars)
{
    std::u16string text(chars + 1, u'\0');
    CtlEditGetText(edit, uint32_t(text.size()), text.data());
    // Cuts the zero padding: with chars 20 and "abc" typed, the 21 units shrink to 3.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

HFrame Label(HFrame parent, uint32_t style, int32_t id, EncodedText text)
{
    const HFrame label = FrCreate(parent, style, id, CtlTextProc, 0, nullptr);
    CtlTextSetText(label, text);
    return label;
}

HFrame Notice(HFrame parent, int32_t id, uint32_t text, EncodedText name)
{
    const HFrame notice = FrCreate(parent, kNoticeStyle, id, CtlTextProc, 0, nullptr);
    FrAddProc(notice, UiCtlTipProc, 0);
    FrSetMouseFlags(notice, kNoticeMouse, 0);
    FrSetOrder(notice, 1);
    FrSendMsg(notice, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kNoticeColour), nullptr);
    CtlTextSetText(notice, TextEncodeIdArgs(text, 10, name, 0));
    // The notice gets its place only in the parent's layout, so one created later needs a new
    // pass.
    FrRequestLayout(parent);
    return notice;
}

EncodedText Literal(const char16_t* text) { return TextEncodeIdArgs(kTextLiteral, 7, text != nullptr ? text : u"", 0); }

std::vector<uint16_t> Keep(EncodedText text)
{
    if (text == nullptr) return {};
    // The extra element keeps the terminator, so data() can serve as an encoded text again.
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

std::vector<uint16_t> AgentName(uint32_t agent)
{
    const CharCliName name = CharCliGetAgentName(agent);
    // The encoded name wins; a plain one goes through Literal first, so callers get the encoded
    // form either way.
    if (name.encoded != nullptr) return Keep(name.encoded);
    if (name.plain != nullptr) return Keep(Literal(name.plain));
    return {};
}

void Chat(EncodedText text) { CommCliShowText(kChatChannel, text); }

bool SameName(const std::u16string& a, const std::u16string& b)
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    // The size test comes first because std::equal would otherwise read past the end of a shorter
    // b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
               return lower(x) == lower(y);
           });
}

float ButtonRow(float* r, const std::vector<HFrame>& right, const std::vector<HFrame>& left, float* total)
{
    float tallest = 0;
    // Buttons use up this copy; r stays as it was, so the caller must take the returned height off
    // itself.
    float row[4] = {r[0], r[1], r[2], r[3]};
    const auto place = [&](HFrame button, uint32_t flags) {
        // Absent or hidden buttons take up neither width nor height.
        if (button == 0 || FrIsShown(button) == 0) return;
        MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonMinWidth, 0, 0, 0, 0, 0};
        float probe[4] = {row[0], row[1], row[2], row[3]};
        float size[2] = {};
        MarginsMeasure(button, flags, probe, size, &desc);
        tallest = std::max(tallest, size[1]);
        if (total == nullptr) {
            MarginsSpec again = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonMinWidth, 0, 0, 0, 0, 0};
            MarginsPlace(button, flags, row, &again);
        } else {
            // Measuring places nothing, so the row is narrowed by hand. Widths of 100 and 130 add
            // 230 to total[0]; total[1] is left to the caller.
            MarginsInset((flags & MARGINS_RIGHT) != 0 ? MARGINS_RIGHT : MARGINS_LEFT, row, size[0]);
            total[0] += size[0];
        }
    };
    // The first button in right ends up outermost, and the left ones share what remains.
    for (const HFrame b : right) place(b, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH);
    for (const HFrame b : left) place(b, MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_TAKE_WIDTH);
    return tallest;
}

void SummaryAndList(HFrame window, HFrame summary, float gap, HFrame notice, HFrame list, float* r, float* total)
{
    MarginsLay(summary, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
    MarginsLayInset(MARGINS_TOP, r, gap, total);
    if (notice != 0 && total == nullptr) {
        // The notice is placed in a copy, so it lies over the list's area without shrinking it.
        float over[4] = {r[0], r[1], r[2], r[3]};
        MarginsPlace(notice, MARGINS_TOP | MARGINS_FILL_WIDTH, over, nullptr);
    }
    if (total != nullptr) {
        total[1] += kListHeight;
        // Heights added to total after this call miss the default size, so this step comes last. A
        // total of 80.6 becomes 200.6 with the list and rounds to 201.
        const int32_t size[2] = {0, int32_t(std::lround(total[1]))};
        FrSetDefSize(window, size);
        return;
    }
    MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
}

TemplatesListSelection ListSelection(HFrame list)
{
    // Preset because a list that answers nothing leaves it untouched; {0, 0} would instead mean
    // the ".." folder.
    TemplatesListSelection s = {0, 1};
    FrSendMsg(list, TEMPLATES_LIST_MSG_SELECTION, 0, &s);
    return s;
}

}  // namespace templates_parts
