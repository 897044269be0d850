// UiCtlIme: see the header.
#include "Products/Kv/UiCtl/UiCtlIme.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Gives the input method windows and selectable text rows their look by layering procedures over
// the engine's. Each procedure first lets UiCtlArtClassMsg deal with class messages, naming its
// base control there, then answers the few look messages it knows and passes the others to the
// base. On attach the base runs first, and only then is the frame given its panel, caption or text
// effects. The candidate window ties the parts together, as its look record names the procedures
// for its buttons, items, text and scroll bar.
constexpr uint32_t kTextColour = 0xFFF0F0F0;
constexpr uint32_t kGrey = 0xFFA0A0A0;
constexpr uint32_t kSelectedText = 0xFFFFEAB8;
constexpr uint32_t kPanelVariant = UI_CTL_PANEL_VARIANT_2;
constexpr uint32_t kImeTextStyle = 17;
// Used as a bit number when testing the layers a build asks for, so layer 5 is bit 32.
constexpr uint32_t kSelectionLayer = 5;

// The page buttons' caption and insets (4 each side, the caption one unit
// lower right while pressed).
uint32_t PageButton(const FrMsgRecord* record, uintptr_t arg, void* out, const char16_t* caption)
{
    // Class messages concern the class and not one button, so they are finished here before the
    // frame is used.
    if (UiCtlArtClassMsg(record, arg, UiCtlSquareBtnProc)) return 0;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        // The label goes to the button the base sets up, so the base has to attach first.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        FrSendMsg(record->frame, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(caption), nullptr);
        return result;
    }
    case FR_MSG_INSETS: {
        // Pressed, the insets become 6, 2, 2, 6 for left, bottom, right and top instead of 4 each.
        // What is added on one side is taken off the other, so the caption area moves without
        // changing size.
        const float d = UiCtlArtQuery(record->frame, CTL_BTN_MSG_GET_PRESSED) != 0 ? 2.0f : 0.0f;
        UiCtlArtInsets(out, 4 + d, 4 - d, 4 - d, 4 + d, "UiCtlImeBtn: no insets out");
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t UiCtlImeReadingProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlImeReadingProc)) return 0;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        // The panel is pushed once the engine window has attached; the base's result is kept and
        // returned.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        FrAddProc(record->frame, UiCtlPanelProc, kPanelVariant);
        return result;
    }
    case FR_MSG_ELEMENT: {
        // The panel is the background.
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        // Only kind 0 is dropped; the window's other elements are still drawn by the engine.
        if (element != nullptr && element->kind == 0) return 0;
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlImeCandProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlImeCandProc)) return 0;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        FrAddProc(record->frame, UiCtlPanelProc, kPanelVariant);
        return result;
    }
    // Unlike the reading window, which drops a single element, this one drops the whole build
    // message.
    case FR_MSG_BUILD:
        // The panel above draws the window; the engine's own look is left out.
        return 0;
    case CTL_IME_MSG_PARAMS: {
        // The record is filled by position: next button before previous button, then item, scroll
        // bar and text procedures, then six numbers. A change in the field order of
        // CtlImeCandParams has to be followed here.
        auto* const params = static_cast<CtlImeCandParams*>(out);
        ED_ASSERT_MSG(params != nullptr, "UiCtlImeCand: no look record out");
        *params = CtlImeCandParams {UiCtlImeNextBtnProc, UiCtlImePrevBtnProc, UiCtlImeCandItemProc, UiCtlScrollProc,
                                    UiCtlImeTextProc, 2, 3, 6, 16, 60, 24};
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlImeNextBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return PageButton(record, arg, out, u">");
}

uint32_t UiCtlImePrevBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return PageButton(record, arg, out, u"<");
}

uint32_t UiCtlImeCandItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, UiCtlSelectableTextProc)) return 0;
    // Without a record the message passes unchanged to the base, whose drawing code is given the
    // text for a missing record.
    if (record->message == CTL_SELTEXT_MSG_NUMBER_RUN && arg != 0) {
        // The candidate's number is laid out with layout flag 1 as well.
        FrTextRecord run = *reinterpret_cast<const FrTextRecord*>(arg);
        // The flag is set on a copy because the incoming record is read-only. The copy lives on
        // this stack frame, which lasts for the whole base call below.
        run.layoutFlags |= 1;
        return FrCallBaseProc(record, reinterpret_cast<uintptr_t>(&run), out);
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlSelectableTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // This procedure is both the look of ordinary rows and the base of the candidate items, so a
    // change here shows in both.
    if (UiCtlArtClassMsg(record, arg, CtlTextSelectableProc)) return 0;
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_INSETS: {
        UiCtlArtInsets(out, 1, 0, 1, 2, "UiCtlSelectableText: no insets out");
        return 0;
    }
    case CTL_SELTEXT_MSG_TEXT_RUN:
    case CTL_SELTEXT_MSG_NUMBER_RUN: {
        const auto* const run = reinterpret_cast<const FrTextRecord*>(arg);
        // Disabled wins over selected: a disabled row is grey even while it is the selected one.
        const uint32_t colour = FrIsEnabled(frame) == 0                                    ? kGrey
                                : UiCtlArtQuery(frame, CTL_SELTEXT_MSG_IS_SELECTED) != 0 ? kSelectedText
                                                                                         : kTextColour;
        // 17 is 16 with bit 0 added, so numbers differ from entry texts in that one bit.
        const uint32_t align = record->message == CTL_SELTEXT_MSG_TEXT_RUN ? 16 : 17;
        UiCtlArtText(frame, run, colour, 4, align, "UiCtlSelectableText: no text record");
        return 0;
    }
    case CTL_SELTEXT_MSG_BACKGROUND: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        // The border is added only when the build asks for its layer; otherwise a rebuild of
        // another layer would add it a second time.
        if (build != nullptr && (build->layers & (1u << kSelectionLayer)) != 0) {
            const uint32_t selected = UiCtlArtQuery(frame, CTL_SELTEXT_MSG_IS_SELECTED);
            // The mouse has an effect only on rows that can be selected; a plain row under the
            // mouse gets 0.
            const uint32_t hot =
                UiCtlArtQuery(frame, CTL_SELTEXT_MSG_IS_SELECTABLE) != 0 && FrIsMouseOver(frame) != 0 ? 1 : 0;
            UiArtAddBorder(frame, build->frame, kSelectionLayer, selected, hot, nullptr);
        }
        // The base is not called, so its own background does not appear under this one.
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlImeTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlTextProc)) return 0;
    if (record->message == FR_MSG_ATTACH) {
        // The effects are sent to the text control after the base has attached it.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        FrSendMsg(record->frame, CTL_TEXT_MSG_EFFECTS, kImeTextStyle, nullptr);
        return result;
    }
    return FrCallBaseProc(record, arg, out);
}
