// VnQuantity: the quantity editor and the vendors' prices. The editor's
// value always satisfies step <= value <= maximum (unless the maximum is
// below the step, when the value is the maximum) and is a whole number of
// steps or the maximum. A value the clamp maps to the current one changes
// nothing: neither the field nor the owner hears of it.
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

namespace {

constexpr uint32_t kLabelStyle = 0xA000;
constexpr uint32_t kLabelText = 1044;
constexpr uint32_t kEditStyle = CTL_EDIT_DIGITS;
// "%u" of at most nine digits and the terminator.
constexpr uint32_t kEditChars = 10;
constexpr uint32_t kSpinnerStyle = CTL_SCROLL_ARROWS_ONLY;
constexpr int32_t kSpinnerRange[2] = {0, 1};
// The spinner's arrows: its line toward the maximum is a step down here.
constexpr uint32_t kSpinnerDown = CTL_SCROLL_LINE_MAX;
constexpr uint32_t kSpinnerUp = CTL_SCROLL_LINE_ZERO;
// The run-time's float rounding covers values up to this one.
constexpr float kRoundMax = 4194303.0f;
// Skill points are character total 13; the separator of a cost line text 9.
constexpr uint32_t kSkillPointsTotal = 13;
constexpr uint32_t kPointsText = 2507;
constexpr uint32_t kSeparatorText = 9;

class CVnQuantity : public CtlInstanceOps {
public:
    uint32_t step = 1;
    uint32_t maximum = 1;
    uint32_t value = 1;

    void OnAttach(const uintptr_t* param) override
    {
        VnTextCreate(frame, kLabelStyle, VN_QUANTITY_LABEL, kLabelText, u"TxtLabel");
        const HFrame edit = FrCreate(frame, kEditStyle, VN_QUANTITY_EDIT, UiCtlEditProc, 0, u"Edit");
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, kEditChars, nullptr);
        const HFrame spinner = FrCreate(frame, kSpinnerStyle, VN_QUANTITY_SPINNER, UiCtlScrollProc, 0, u"Spinner");
        FrSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(kSpinnerRange), nullptr);
        FrApplyForm(frame, u"VnQuantity");
        const auto* const create = param != nullptr ? reinterpret_cast<const VnQuantityCreate*>(*param) : nullptr;
        if (create != nullptr) {
            SetStep(create->step);
            maximum = create->maximum;
            value = VnQuantityClamp(create->value, step, maximum);
        }
        Show();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == VN_QUANTITY_EDIT) {
            switch (note->code) {
            case CTL_EDIT_CHANGED: {
                char16_t text[kEditChars] = {};
                FrSendMsg(note->frame, CTL_EDIT_MSG_GET_TEXT, kEditChars, text);
                // Typing changes the value but not the field: the player's
                // text stays until the editing ends.
                Change(VnQuantityClamp(StrToUIntW(text, nullptr, 10), step, maximum), false);
                break;
            }
            case CTL_EDIT_FOCUS_LOST: Show(); break;
            case CTL_EDIT_ENTER:
            case CTL_EDIT_ESCAPE:
            case CTL_EDIT_TAB:
                if (FrHasFocus(note->frame) != 0) FrSetFocus(0);   // the keyboard goes back to the game
                break;
            default: break;
            }
        } else if (note->childId == VN_QUANTITY_SPINNER) {
            if (note->code == kSpinnerDown) Change(VnQuantityStepped(value, -1, step, maximum), true);
            else if (note->code == kSpinnerUp) Change(VnQuantityStepped(value, +1, step, maximum), true);
        }
    }

    void SetStep(uint32_t wanted)
    {
        ED_ASSERT_MSG(wanted != 0, "VnQuantity: a step of 0");
        step = wanted;
    }

    // The player's change to a value already clamped or stepped (a step may
    // end on the maximum, which need not be a whole number of steps): the
    // owner hears of it.
    void Change(uint32_t next, bool show)
    {
        if (next == value) return;
        value = next;
        if (show) Show();
        FrNotifyParent(frame, VN_QUANTITY_NOTIFY_CHANGED, value, 0);
    }

    // The owner's changes: clamped and shown, no notification.
    void Set(uint32_t wanted)
    {
        const uint32_t clamped = VnQuantityClamp(wanted, step, maximum);
        if (clamped == value) return;
        value = clamped;
        Show();
    }

    void Show() const
    {
        ED_ASSERT_MSG(value <= VN_QUANTITY_SHOWN_MAX, "VnQuantity: the value does not fit the field");
        char16_t text[kEditChars];
        StrPrintfW(text, kEditChars, u"%u", value);
        FrSendMsg(FrGetChildById(frame, VN_QUANTITY_EDIT), CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text),
                  nullptr);
    }
};

// Appends a part wrapped in the warning colour.
void AppendWarning(TArray<uint16_t>* buffer, const TArray<uint16_t>& part)
{
    TextBufferAppendIdArgs(buffer, 8, 7, u"<c=@Warning>", 0);
    TextBufferConcat(buffer, part.Data());
    TextBufferAppendIdArgs(buffer, 8, 7, u"</c>", 0);
}

void AppendPart(TArray<uint16_t>* buffer, const TArray<uint16_t>& part, bool affordable, bool warn)
{
    if (warn && !affordable)
        AppendWarning(buffer, part);
    else
        TextBufferConcat(buffer, part.Data());
}

} // namespace

uint32_t VnQuantityClamp(uint32_t wanted, uint32_t step, uint32_t maximum)
{
    ED_ASSERT_MSG(step != 0, "VnQuantity: a step of 0");
    if (wanted > maximum) return maximum;
    if (wanted < step) return step < maximum ? step : maximum;
    return wanted / step * step;
}

uint32_t VnQuantityStepped(uint32_t value, int32_t direction, uint32_t step, uint32_t maximum)
{
    if (direction > 0) {
        const uint32_t up = value + step;
        return up < value ? maximum : VnQuantityClamp(up, step, maximum);
    }
    return value < step ? VnQuantityClamp(step, step, maximum) : VnQuantityClamp(value - step, step, maximum);
}

uint32_t VnQuantityProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record) && record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) {
        auto* const editor = UiCtlInstance<CVnQuantity>::Get(record);
        switch (record->message) {
        case VN_QUANTITY_MSG_GET:
            if (out != nullptr) *static_cast<uint32_t*>(out) = editor->value;
            return 0;
        case VN_QUANTITY_MSG_STEP: editor->SetStep(uint32_t(arg)); return 0;
        case VN_QUANTITY_MSG_MAX:
            editor->maximum = uint32_t(arg);
            editor->Set(editor->value);
            return 0;
        case VN_QUANTITY_MSG_SET: editor->Set(uint32_t(arg)); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnQuantity>::Proc(record, arg, out);
}

uint32_t VnBuyPrice(uint32_t value, float factor)
{
    const float price = float(value) * factor * 2.0f;
    if (!(price >= -0.5f)) return VN_PRICE_NONE;   // not a number, or below zero
    if (price <= kRoundMax) return MathRoundToUInt(price);
    // Past the run-time's range every float is a whole number or a half:
    // the same rounding (ties to even) in double precision.
    const double rounded = std::nearbyint(double(price));
    return rounded > double(VN_PRICE_NONE) ? VN_PRICE_NONE : uint32_t(rounded);
}

uint32_t VnTotalPrice(uint32_t unit, uint32_t quantity)
{
    const uint64_t total = uint64_t(unit) * quantity;
    return total > VN_PRICE_NONE ? VN_PRICE_NONE : uint32_t(total);
}

bool VnAppendPointsCost(TArray<uint16_t>* buffer, uint32_t points, EncodedText separator, bool warn)
{
    if (points == 0) return true;
    const bool affordable = CharCliGetCharTotal(kSkillPointsTotal) >= points;
    TArray<uint16_t> part;
    TextBufferEncodeIdArgs(&part, kPointsText, 1, points, 0);
    AppendPart(buffer, part, affordable, warn);
    if (separator != nullptr && separator[0] != 0) TextBufferConcat(buffer, separator);
    return affordable;
}

bool VnAppendGoldCost(TArray<uint16_t>* buffer, uint32_t gold, bool warn)
{
    const bool affordable = ItCliGetGold() >= gold;
    TArray<uint16_t> part;
    TextBufferConcat(&part, ItCliFormatGold(gold, true));
    AppendPart(buffer, part, affordable, warn);
    return affordable;
}

bool VnAppendCostLine(TArray<uint16_t>* buffer, uint32_t gold, uint32_t points, bool warn)
{
    const bool pointsPaid = VnAppendPointsCost(buffer, points, TextEncodeId(kSeparatorText), warn);
    const bool goldPaid = VnAppendGoldCost(buffer, gold, warn);
    return pointsPaid && goldPaid;
}
