// UiCtlDropMenuEntry: the default menu entry of UiCtlDropMenu (see its
// header). Child 0 is the icon, child 1 the caption; the caption's colour
// and the icon's highlight follow the entry's enabled and hovered state.
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"

namespace {

// Shows one menu line from an optional icon and an optional caption, and reports a click on it to
// the parent. Attaching creates the children that the record asks for; later code finds them by id
// and skips a missing one. Enable and mouse-over messages go through UpdateLook, which recolours
// the children and has the frame built again, while Arrange serves both sizing and placement.
constexpr int32_t kIconId = 0;
constexpr int32_t kCaptionId = 1;
constexpr uint32_t kIconStyle = 0x700;
constexpr uint32_t kCaptionStyle = 0x28200;
constexpr uint32_t kCaptionEffects = 64;
// Sent to whatever icon procedure the entry names, with 1 while hovered and 0 otherwise, so a
// custom one has to expect this message number.
constexpr uint32_t kIconMsgHighlight = 64;

bool Hovered(HFrame frame) { return FrIsEnabled(frame) != 0 && FrIsMouseOver(frame) != 0; }

void UpdateLook(HFrame frame)
{
    const bool enabled = FrIsEnabled(frame) != 0;
    const bool hot = Hovered(frame);
    const HFrame caption = FrGetChildById(frame, kCaptionId);
    if (caption != 0) {
        // Disabled is tested first: a disabled entry under the mouse stays 0xFFA0A0A0. The colour
        // is sent by the address of this local, which is valid just for the duration of the send.
        const uint32_t colour = !enabled ? UI_CTL_MENU_DISABLED : hot ? UI_CTL_MENU_HOVER : UI_CTL_MENU_NORMAL;
        FrSendMsg(caption, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    }
    const HFrame icon = FrGetChildById(frame, kIconId);
    if (icon != 0) FrSendMsg(icon, kIconMsgHighlight, hot ? 1 : 0, nullptr);
    FrInvalidate(frame);
}

// The arrangement of messages 45 and 46: 2 off both sides, the icon at the
// left, 4 more off the left, the caption filling the rest.
void Arrange(HFrame frame, float* rect, float* total)
{
    const HFrame icon = FrGetChildById(frame, kIconId);
    const HFrame caption = FrGetChildById(frame, kCaptionId);
    const uint32_t iconFlags = MARGINS_TAKE_WIDTH | MARGINS_LEFT | MARGINS_CENTRE;
    const uint32_t captionFlags = MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT;
    // Without a total the children are placed, otherwise their sizes are added up; keep the insets
    // of both branches equal, or the measured size will not fit the layout. For a width of 100 and
    // no icon, the rectangle shrinks to 2..98 and then 6..98, leaving the caption 92.
    if (total == nullptr) {
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, rect, 2);
        if (icon != 0) MarginsPlace(icon, iconFlags, rect, nullptr);
        MarginsInset(MARGINS_LEFT, rect, 4);
        if (caption != 0) MarginsPlace(caption, captionFlags, rect, nullptr);
    } else {
        MarginsInsetAndAccumulate(MARGINS_LEFT | MARGINS_RIGHT, rect, 2, total);
        if (icon != 0) MarginsMeasure(icon, iconFlags, rect, total, nullptr);
        MarginsInsetAndAccumulate(MARGINS_LEFT, rect, 4, total);
        // Measuring takes the caption's own width where placing fills what is left; filling here
        // would count the available width instead of the text's.
        if (caption != 0) MarginsMeasure(caption, MARGINS_LEFT | MARGINS_TAKE_WIDTH | MARGINS_CENTRE, rect, total,
                                         nullptr);
    }
}

} // namespace

uint32_t UiCtlMenuEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        // The border exists just while hovered, so it appears and goes through the invalidation in
        // UpdateLook.
        if ((build->layers & 1u) != 0 && Hovered(frame)) UiArtAddBorder(frame, build->client, 0, 1, 0, nullptr);
        return 0;
    }
    case FR_MSG_ATTACH: {
        const auto* const param = reinterpret_cast<const uintptr_t*>(arg);
        const auto* const fields = param != nullptr ? reinterpret_cast<const UiCtlMenuEntryFields*>(*param) : nullptr;
        if (fields != nullptr && fields->iconProc != nullptr)
            FrCreate(frame, kIconStyle, kIconId, fields->iconProc, fields->iconParam, nullptr);
        if (fields != nullptr && fields->caption != nullptr) {
            const HFrame caption = FrCreate(frame, kCaptionStyle, kCaptionId, CtlTextProc, 0, nullptr);
            CtlTextSetText(caption, fields->caption);
            FrSendMsg(caption, CTL_TEXT_MSG_EFFECTS, kCaptionEffects, nullptr);
        }
        // Must follow the creation of the children, so that an entry attached disabled has its
        // grey caption from the start.
        UpdateLook(frame);
        return 0;
    }
    case FR_MSG_ENABLE:
    case FR_MSG_MOUSE_OVER:
        UpdateLook(frame);
        return 0;
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 0, 2, 0, 2, "UiCtlMenuEntry: no insets out");
        return 0;
    case FR_MSG_MOUSE_UP: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // Letting go of button 0 outside the entry chooses nothing. Inside a drop menu this notice
        // arrives through the list and ends in Choose, which reads this frame's user value.
        if (mouse != nullptr && mouse->button == 0 && mouse->over != 0) FrNotifyParent(frame, FR_NOTIFY_CONTROL, 0, 0);
        return 0;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return 0;
        float rect[4] = {0, 0, size->width, size->height};
        Arrange(frame, rect, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) return 0;
        float rect[4] = {0, 0, measure->width, measure->height};
        Arrange(frame, rect, measure->size);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
