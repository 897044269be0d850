// UiCtlStat: a stat line: a label (child 0) at the left and a value
// (child 1, UiCtlStatValueProc) at the right, 5 units apart when measured.
// The value is an engine text on a small panel (UiCtlStatValueFrameProc).
#include <algorithm>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

constexpr uint32_t kLabelStyle = 0x20300;
constexpr uint32_t kValueStyle = 768;
// CStatValue::ClassInfo adds this to the 768 (0x300) given at creation, which makes 0x29300
// together.
constexpr uint32_t kValueClassStyle = 0x29000;
constexpr uint32_t kValueEffects = 64;
constexpr float kValueMinWidth = 23;
constexpr float kGap = 5;
// The value and the label are placed one after the other in the same rectangle. Each takes its
// width out of it, so whichever comes first decides what the second has left.
constexpr uint32_t kValuePlace = MARGINS_TAKE_WIDTH | MARGINS_RIGHT | MARGINS_CENTRE;
constexpr uint32_t kLabelPlace = MARGINS_TAKE_WIDTH | MARGINS_LEFT | MARGINS_CENTRE;
constexpr uint32_t kNumberId = 4;
constexpr uint32_t kNegativeId = 5;

// The message carries the address of the local parameter, so the text has to read the colour
// before FrSendMsg returns; the address is dead afterwards.
void SetColour(HFrame text, uint32_t colour)
{
    FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
}

} // namespace

uint32_t UiCtlStatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    const HFrame frame = record->frame;
    // The ids 0 and 1 must match those given to FrCreate in the attach step. Until then both
    // lookups give 0, hence the checks below.
    const HFrame label = FrGetChildById(frame, 0), value = FrGetChildById(frame, 1);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const HFrame l = FrCreate(frame, kLabelStyle, 0, CtlTextProc, 0, nullptr);
        SetColour(l, UI_CTL_STAT_LABEL_COLOUR);
        FrSetMouseFlags(l, 0, 0xFFFFFFFFu);
        const HFrame v = FrCreate(frame, kValueStyle, 1, UiCtlStatValueProc, 0, nullptr);
        FrSetMouseFlags(v, 0, 0xFFFFFFFFu);
        return 0;
    }
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 0, 2, 0, 2, "UiCtlStat: no insets out");
        return 0;
    case FR_MSG_CLIENT_SIZE: {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) break;
        float rect[4] = {0, 0, size->width, size->height};
        if (value != 0) MarginsPlace(value, kValuePlace, rect, nullptr);
        if (label != 0) MarginsPlace(label, kLabelPlace, rect, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) break;
        float rect[4] = {0, 0, measure->width, measure->height};
        if (value != 0) MarginsMeasure(value, kValuePlace, rect, measure->size, nullptr);
        // Measuring follows the order of the layout and adds the gap between the two: a value of
        // 30, the gap of 5 and a label of 60 come to 95 when the size starts at 0.
        MarginsInsetAndAccumulate(MARGINS_RIGHT, rect, kGap, measure->size);
        if (label != 0) MarginsMeasure(label, kLabelPlace, rect, measure->size, nullptr);
        return 0;
    }
    case UI_CTL_STAT_MSG_LABEL:
        if (label != 0) CtlTextSetDisplayText(label, reinterpret_cast<const char16_t*>(arg));
        return 0;
    case UI_CTL_STAT_MSG_VALUE_TEXT:
        if (value != 0) CtlTextSetDisplayText(value, reinterpret_cast<const char16_t*>(arg));
        return 0;
    case UI_CTL_STAT_MSG_VALUE: {
        // Cutting the argument to 32 bits before the signed conversion makes -5 arrive as -5
        // whether the sender widened it with sign bits or with zeros.
        const auto n = static_cast<int32_t>(static_cast<uint32_t>(arg));
        if (value == 0) return 0;
        // The magnitude of the most negative number does not fit: it is shown
        // as the largest one.
        const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        // The sign is carried by the choice of string id, and the number passed along is unsigned:
        // -12 becomes id 5 with 12, while 0 uses id 4 with 0.
        if (n < 0)
            CtlTextSetText(value, TextEncodeIdArgs(kNegativeId, 1, magnitude, 0));
        else
            CtlTextSetText(value, TextEncodeIdArgs(kNumberId, 1, magnitude, 0));
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The value: an engine text in the value colour and effects, at least
// kValueMinWidth wide, on the small panel.
class CStatValue : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlTextProc;
        if (info->style != nullptr) *info->style |= kValueClassStyle;
    }
    void OnAttach(const uintptr_t*)
    {
        SetColour(frame, UI_CTL_STAT_VALUE_COLOUR);
        FrSendMsg(frame, CTL_TEXT_MSG_EFFECTS, kValueEffects, nullptr);
        // Slot flags of 0 select none of the UI_CTL_PANEL bits when the frame procedure hands its
        // messages to UiCtlPanelProc.
        FrAddProc(frame, UiCtlStatValueFrameProc, 0);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_MEASURE) return false;
        *result = FrCallBaseProc(record, arg, out);
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        // Runs after the base has measured the text and touches the width alone: 12 is raised to
        // 23, 40 stays 40.
        if (measure != nullptr && measure->size != nullptr)
            measure->size[0] = std::max(measure->size[0], kValueMinWidth);
        return true;
    }
};

} // namespace

uint32_t UiCtlStatValueProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CStatValue>::Proc(record, arg, out);
}

uint32_t UiCtlStatValueFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    if (record->message == FR_MSG_INSETS) {
        // The panel has to write its insets before the second one is lowered by 2; the other three
        // stay as the panel set them.
        const uint32_t result = UiCtlPanelProc(record, arg, out);
        if (out != nullptr) static_cast<float*>(out)[1] -= 2;
        return result;
    }
    return UiCtlPanelProc(record, arg, out);
}
