// UiCtlPanel: see the header.
#include "Products/Kv/UiCtl/UiCtlPanel.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"

namespace {

enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

constexpr uint32_t kHitClose = 2;
constexpr uint32_t kLayerFill = 0;
constexpr uint32_t kLayerBorder = 1;
constexpr uint32_t kLayerCloseBox = 2;
constexpr uint32_t kBannerFont = 8;
constexpr uint32_t kBannerStyle = 16;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The close boxes: the light panel's, and the hint panel's three (default,
// variant 1, variant 2).
HFrameImageList g_tipClose = 0;
HFrameImageList g_hintClose[3] = {};

// The close-box hit test of a panel: the box spans [w + x0, w + x1) by
// [h + y0, h + y1); a hit writes code 2, anything else keeps the preset code.
void HitCloseBox(const FrHitTestMsg* hit, float x0, float x1, float y0, float y1, const char* what)
{
    ED_ASSERT_MSG(hit != nullptr && hit->code != nullptr, what);
    const float w = hit->width, h = hit->height;
    if (hit->x >= w + x0 && hit->x < w + x1 && hit->y >= h + y0 && hit->y < h + y1) *hit->code = kHitClose;
}

// Message 35: the close box's hover or pressed state changed.
void CloseBoxChanged(HFrame frame, uintptr_t arg)
{
    const auto* const words = reinterpret_cast<const uint32_t*>(arg);
    if (words != nullptr && (words[1] & (1u << kHitClose)) != 0) FrInvalidateLayers(frame, 1u << kLayerCloseBox);
}

uint32_t HintList(uint32_t param)
{
    return (param & UI_CTL_HINT_VARIANT_1) != 0 ? 1 : (param & UI_CTL_HINT_VARIANT_2) != 0 ? 2 : 0;
}

} // namespace

uint32_t UiCtlTipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        return 0;
    case FR_MSG_CLASS_STARTUP:
        UiCtlArtMakeList(&g_tipClose, UI_CTL_DLG_ART_CLOSE_BOX, 16, 16, 64, 16, 4, "UiCtlTip: close box made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlArtCloseList(&g_tipClose);
        return 0;
    default:
        break;
    }
    const HFrame frame = record->frame;
    if (record->message == FR_MSG_ATTACH) {
        // The private word keeps the background colour (0: no fill).
        UiCtlArtParam(record, arg, UiCtlTipProc);
        if (record->param != nullptr) *record->param = 0;
        return FrCallBaseProc(record, arg, out);
    }
    const bool closeBox = (record->flags & UI_CTL_PANEL_CLOSE_BOX) != 0;
    const uint32_t colour = record->param != nullptr ? static_cast<uint32_t>(*record->param) : 0;
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        const float* const r = build->frame;
        const bool filled = (colour >> 24) != 0;
        if ((build->layers & (1u << kLayerFill)) != 0 && filled) {
            const float fill[4] = {r[L] + 2, r[B] + 2, r[R] - 2, r[T] - 2};
            CtlAddSolid(frame, fill, colour, kLayerFill, nullptr);
        }
        if ((build->layers & (1u << kLayerBorder)) != 0)
            UiCtlArtBorder(frame, r, filled ? UI_CTL_ART_TIP_FILLED : UI_CTL_ART_TIP, 32, 32, kLayerBorder, nullptr);
        if ((build->layers & (1u << kLayerCloseBox)) != 0 && closeBox && g_tipClose != 0) {
            const float box[4] = {r[R] - 20, r[T] - 20, r[R] - 4, r[T] - 4};
            FrAddImageListItem(frame, box, g_tipClose, UiCtlDlgCloseBoxCell(build->ncPart, build->ncState),
                               kLayerCloseBox, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 7, 9, 7, closeBox ? 20 : 9, "UiCtlTip: no insets out");
        return 0;
    case FR_MSG_HIT_OUTER:
        if (closeBox)
            HitCloseBox(reinterpret_cast<const FrHitTestMsg*>(arg), -20, -4, -20, -4, "UiCtlTip: no hit record");
        return 0;
    case FR_MSG_NC_STATE:
        CloseBoxChanged(frame, arg);
        break;
    case UI_CTL_DLG_MSG_COLOUR:
        UiCtlArtSetColour(record, arg);
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlHintProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        return 0;
    case FR_MSG_CLASS_STARTUP:
        UiCtlArtMakeList(&g_hintClose[0], UI_CTL_ART_HINT_CLOSE, 16, 16, 32, 16, 2, "UiCtlHint: made twice");
        UiCtlArtMakeList(&g_hintClose[1], UI_CTL_ART_HINT_CLOSE_ALT, 16, 16, 32, 16, 2, "UiCtlHint: made twice");
        UiCtlArtMakeList(&g_hintClose[2], UI_CTL_ART_HINT_CLOSE_ALT, 16, 16, 32, 16, 2, "UiCtlHint: made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        for (HFrameImageList& list : g_hintClose) UiCtlArtCloseList(&list);
        return 0;
    case FR_MSG_ATTACH:
        UiCtlArtParam(record, arg, UiCtlHintProc);
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    const HFrame frame = record->frame;
    const uint32_t p = record->flags;
    const bool closeBox = (p & UI_CTL_PANEL_CLOSE_BOX) != 0;
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        const float* const r = build->frame;
        if ((build->layers & (1u << kLayerBorder)) != 0) {
            const uint32_t id = (p & UI_CTL_HINT_VARIANT_1) != 0   ? UI_CTL_ART_HINT_1
                                : (p & UI_CTL_HINT_VARIANT_2) != 0 ? UI_CTL_ART_HINT_2
                                                                   : UI_CTL_ART_HINT;
            UiCtlArtBorder(frame, r, id, 32, 32, kLayerBorder, nullptr);
        }
        const HFrameImageList list = g_hintClose[HintList(p)];
        if ((build->layers & (1u << kLayerCloseBox)) != 0 && closeBox && list != 0) {
            const bool hot = build->ncPart == kHitClose || build->ncState == kHitClose;
            const float box[4] = {r[R] - 18, r[T] - 26, r[R] - 2, r[T] - 10};
            FrAddImageListItem(frame, box, list, hot ? 1 : 0, kLayerCloseBox, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 10, 12, 10, closeBox ? 26 : 12, "UiCtlHint: no insets out");
        return 0;
    case FR_MSG_HIT_OUTER:
        if (closeBox)
            HitCloseBox(reinterpret_cast<const FrHitTestMsg*>(arg), -18, -2, -26, -10, "UiCtlHint: no hit record");
        return 0;
    case FR_MSG_NC_STATE:
        CloseBoxChanged(frame, arg);
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlBannerTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlTextProc)) return 0;
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        const uint32_t white = kWhite;
        FrSendMsg(frame, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&white), nullptr);
        FrSendMsg(frame, CTL_TEXT_MSG_EFFECTS, kBannerStyle, nullptr);
        FrSetFont(frame, kBannerFont);
        return result;
    }
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & (1u << 2)) != 0)
            UiCtlArtBorder(frame, build->frame, UI_CTL_ART_BANNER, 512, 32, 2, nullptr);
        break;
    }
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 12, 8, 12, 8, "UiCtlBannerText: no insets out");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlHeaderBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_BUILD: UiCtlArtBuildBorder(record->frame, arg, UI_CTL_ART_HEADER_BAR); break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
