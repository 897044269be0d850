// TemplatesWindowParts: what the template windows share: buttons, edit
// boxes, the notice that the character left, texts and chat lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"

namespace templates_parts {

constexpr uint32_t kChatChannel = 10;
constexpr uint32_t kTextLiteral = 8, kTextNothing = 3;
constexpr uint32_t kButtonClicked = 6;
constexpr uint32_t kCaptionOpen = 59775, kCaptionUp = 27;

// A front-end push button with a caption string id.
HFrame Button(HFrame parent, uint32_t style, int32_t id, uint32_t caption);
void SetCaption(HFrame button, uint32_t caption);
void Press(HFrame button);
// A front-end edit box of at most chars characters.
HFrame Edit(HFrame parent, uint32_t style, int32_t id, uint32_t chars);
std::u16string EditText(HFrame edit, uint32_t chars);
// A text control showing a string id.
HFrame Label(HFrame parent, uint32_t style, int32_t id, EncodedText text);
// The notice that the window's character left (string id with {10: name}).
HFrame Notice(HFrame parent, int32_t id, uint32_t text, EncodedText name);
EncodedText Literal(const char16_t* text);
// A kept copy of an encoded text (empty: none).
std::vector<uint16_t> Keep(EncodedText text);
// The agent's name, kept.
std::vector<uint16_t> AgentName(uint32_t agent);
// A chat line in the windows' channel.
void Chat(EncodedText text);
// Compares names without regard to case (A-Z).
bool SameName(const std::u16string& a, const std::u16string& b);
// Places the buttons of a window's bottom row from the right (each at least
// 100 wide): right ones with 0x89 in order, left ones with 0x85; answers
// the row's height.
float ButtonRow(float* r, const std::vector<HFrame>& right, const std::vector<HFrame>& left, float* total);
// The rest of the load and save windows' layout (a step run twice, to
// measure with total and to place without): the summary on top, a gap, the
// notice over what is left and the list filling it; measuring adds the
// list's height and sets the window's default height.
void SummaryAndList(HFrame window, HFrame summary, float gap, HFrame notice, HFrame list, float* r, float* total);
// Message 45 for a window whose layout sets its default size while it
// measures: lay(rect, total) measures, then lay(rect, nullptr) places.
template <class Lay>
void MeasureThenPlace(uintptr_t arg, Lay&& lay)
{
    float r[4];
    if (!MarginsClientRect(arg, r)) return;
    float measure[4] = {r[0], r[1], r[2], r[3]};
    float total[2] = {};
    lay(measure, total);
    lay(r, static_cast<float*>(nullptr));
}

// The selection of a template list (TEMPLATES_LIST_MSG_SELECTION); no
// template ({0, 1}) when the list answers nothing.
TemplatesListSelection ListSelection(HFrame list);

// The procedure of a template window bound to W whose interface messages
// Ids W::OnUiMsg(message, arg) answers alone, without the base procedure.
template <class W, uint32_t... Ids>
uint32_t WindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && ((record->message == Ids) || ...)) {
        UiCtlInstance<W>::Get(record)->OnUiMsg(record->message, arg);
        return 0;
    }
    return UiCtlInstance<W>::Proc(record, arg, out);
}

}  // namespace templates_parts
