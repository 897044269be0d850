// UiFolded: see the header.
#include "Products/Kv/UiCtl/UiFolded.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/Margins.h"

namespace {

// Control messages the row looks send: the text control's colour and the
// selection highlight's selected state.
constexpr uint32_t kMsgTextColour = 68;
constexpr uint32_t kMsgSelected = 65;

// Both looks of a row go through here. The colour is sent by address, valid only during the send,
// while the selected state is sent as the value itself. A row that lacks one of the two children
// is still updated for the other.
void ShowRow(const CtlInstanceOps* instance, uint32_t colour, uintptr_t selected)
{
    const HFrame text = FrGetChildById(instance->frame, 1);
    if (text != 0) FrSendMsg(text, kMsgTextColour, reinterpret_cast<uintptr_t>(&colour), nullptr);
    const HFrame highlight = FrGetChildById(instance->frame, 0);
    if (highlight != 0) FrSendMsg(highlight, kMsgSelected, selected, nullptr);
}

} // namespace

void UiLayoutListRow(const CtlInstanceOps* instance, const FrClientSizeMsg* msg)
{
    ED_ASSERT(instance != nullptr && msg != nullptr);
    const HFrame frame = instance->frame;
    float rect[4] = {0, 0, msg->width, msg->height};
    // The rectangle shrinks step by step, so the order is part of the layout. In a row 24 high the
    // highlight spans 2 to 22, and the contents after the second inset 4 to 20, with 4 free at the
    // left and right.
    MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, rect, 2);
    if (const HFrame highlight = FrGetChildById(frame, 0)) MarginsPlace(highlight, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
    MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, rect, 2);
    MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, rect, 4);
    // The extra child is placed before the text, because it takes its width from the right of the
    // rectangle and the text fills what is left, with a gap of 2 between them.
    if (const HFrame extra = FrGetChildById(frame, 2)) {
        MarginsPlace(extra, MARGINS_RIGHT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, rect, nullptr);
        MarginsInset(MARGINS_RIGHT, rect, 2);
    }
    if (const HFrame text = FrGetChildById(frame, 1)) MarginsPlace(text, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
}

void UiMeasureChild0(const CtlInstanceOps* instance, const FrMeasureMsg* msg)
{
    ED_ASSERT(instance != nullptr && msg != nullptr);
    const float available[2] = {msg->width, msg->height};
    // Without a child 0 the size in the message is left untouched.
    if (const HFrame child = FrGetChildById(instance->frame, 0)) FrMeasure(child, available, msg->size);
}

void UiMeasurePassSize(const CtlInstanceOps*, const FrMeasureMsg* msg)
{
    msg->size[0] = msg->width;
    msg->size[1] = msg->height;
}

void UiMeasureFixedHeight32(const CtlInstanceOps*, const FrMeasureMsg* msg)
{
    msg->size[0] = msg->width;
    msg->size[1] = 32.0f;
}

void FrMeasureFixed24(const CtlInstanceOps*, const FrMeasureMsg* msg)
{
    msg->size[0] = 24.0f;
    msg->size[1] = 24.0f;
}

void UiNotifyButtonClick(const CtlInstanceOps* instance, const FrMouseRecord* mouse)
{
    ED_ASSERT(instance != nullptr && mouse != nullptr);
    // Only button 0 counts, and only while the pointer is over the control. A double click reports
    // 8 in place of 7, not in addition to it.
    if (mouse->button != 0 || mouse->over == 0) return;
    FrNotifyParent(instance->frame, (mouse->doubleClick & 1) != 0 ? 8 : 7, 0, 0);
}

void FrNotifyParent6(const CtlInstanceOps* instance)
{
    ED_ASSERT(instance != nullptr);
    FrNotifyParent(instance->frame, 6, 0, 0);
}

void FrSendChildMsg64(const CtlInstanceOps* instance, uintptr_t value)
{
    ED_ASSERT(instance != nullptr);
    if (const HFrame child = FrGetChildById(instance->frame, 0)) FrSendMsg(child, FR_MSG_CONTROL, value, nullptr);
}

// The counterpart of UiCategoryShowHighlight. Each sets both the colour and the selected state, so
// either can be called whatever the row showed before.
void UiCategoryShowNormal(const CtlInstanceOps* instance)
{
    ED_ASSERT(instance != nullptr);
    ShowRow(instance, UI_ROW_COLOUR_NORMAL, 0);
}

void UiCategoryShowHighlight(const CtlInstanceOps* instance)
{
    ED_ASSERT(instance != nullptr);
    ShowRow(instance, UI_ROW_COLOUR_HIGHLIGHT, 1);
}

// Rises over the first tenth, holds at 1 and falls over the last tenth: 0.05 and 0.95 both give
// 0.5. The input is expected between 0 and 1; it is not clamped, so 1.2 would give -2.
float GmFadeEnvelope(float c)
{
    if (c <= 0.1f) return 10.0f * c;
    if (c <= 0.9f) return 1.0f;
    return 1.0f - 10.0f * (c - 0.9f);
}
