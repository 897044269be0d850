// UiCtlPanel: see the header.
#include "Products/Kv/UiCtl/UiCtlPanel.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"

namespace {

// Draws the light panel, the hint panel, the banner text and the header bar as procedures that can
// sit on a frame. Build messages add borders and fills for the layers asked for and then continue
// to the base. The two closable panels share their inset, hit-test and close-box handling through
// ClosablePanelMsg, which takes its numbers from a ClosablePanel record. Their close-box images
// are made at class startup and closed at class shutdown, and a panel shows a box only if its
// creation flags ask for one.
enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

constexpr uint32_t kBannerFont = 8;
constexpr uint32_t kBannerStyle = 16;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The close boxes: the light panel's, and the hint panel's three (default,
// variant 1, variant 2).
HFrameImageList g_tipClose = 0;
// Indexed by the result of HintList. Variants 1 and 2 load the same art but own separate lists, so
// each is closed on its own.
HFrameImageList g_hintClose[3] = {};

// What the light panel and the hint panel answer alike: parameter bit 0
// gives them a close box at a place of their own (from the frame's right
// and top edges), which raises the top inset, answers the hit test with
// code 2 and is built again when its state changes.
struct ClosablePanel {
    // The same order as the arguments of UiCtlArtInsets; topWithBox replaces top when the panel
    // has a close box.
    float left, bottom, right, top, topWithBox;   // the insets
    // Added to the frame's right and top edges, so the values are negative and the box keeps its
    // place when the panel is resized.
    float x0, x1, y0, y1;                          // the close box
    const char* noInsets;                          // the assertions' texts
    const char* noHit;
};
// In a frame of 0, 0, 200, 100 the box covers 180 to 196 across and 80 to 96 upward, which is 16
// by 16, the size of its image cell.
constexpr ClosablePanel kTip{7, 9, 7, 9, 20, -20, -4, -20, -4, "UiCtlTip: no insets out", "UiCtlTip: no hit record"};
// In the same frame this box covers 182 to 198 across and 74 to 90 upward, lower than the light
// panel's, hence the larger top inset of 26.
constexpr ClosablePanel kHint{10, 12, 10, 12, 26, -18, -2, -26, -10, "UiCtlHint: no insets out",
                              "UiCtlHint: no hit record"};

bool HasCloseBox(const FrMsgRecord* record) { return (record->flags & UI_CTL_PANEL_CLOSE_BOX) != 0; }

// The close box's cell of list in its layer, when the build asks for that
// layer and the panel has a box.
void BuildCloseBox(const FrMsgRecord* record, const FrBuildRecord* build, const ClosablePanel& panel,
                   HFrameImageList list, uint32_t cell)
{
    // Drawing needs all three: the layer in this build, the flag on this panel and a list that was
    // made.
    if ((build->layers & (1u << UI_CTL_DLG_LAYER_CLOSE_BOX)) == 0 || !HasCloseBox(record) || list == 0) return;
    const float* const r = build->frame;
    // The hit test uses the same four offsets, so the clickable area matches the picture.
    const float box[4] = {r[R] + panel.x0, r[T] + panel.y0, r[R] + panel.x1, r[T] + panel.y1};
    FrAddImageListItem(record->frame, box, list, cell, UI_CTL_DLG_LAYER_CLOSE_BOX, nullptr);
}

// Messages 13 (insets), 15 (hit test) and 35 (close-box state); true when
// the message is answered without the base.
bool ClosablePanelMsg(const FrMsgRecord* record, uintptr_t arg, void* out, const ClosablePanel& panel)
{
    const bool closeBox = HasCloseBox(record);
    switch (record->message) {
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, panel.left, panel.bottom, panel.right, closeBox ? panel.topWithBox : panel.top,
                       panel.noInsets);
        return true;
    case FR_MSG_HIT_OUTER: {
        // The message counts as answered even without a box; the hit code is left as the caller
        // set it.
        if (!closeBox) return true;
        const auto* const hit = reinterpret_cast<const FrHitTestMsg*>(arg);
        ED_ASSERT_MSG(hit != nullptr && hit->code != nullptr, panel.noHit);
        // Outside the box the code is not touched either, so only a hit on the box writes it.
        if (UiCtlDlgInCloseBox(hit, panel.x0, panel.x1, panel.y0, panel.y1)) *hit->code = UI_CTL_DLG_HIT_CLOSE;
        return true;
    }
    case FR_MSG_NC_STATE:
        UiCtlDlgCloseBoxState(record->frame, arg);
        // The state change has been noted, but the base must see the message too, so it is not
        // reported as answered.
        return false;
    default:
        return false;
    }
}

uint32_t HintList(uint32_t param)
{
    // Variant 1 wins if both bits are set, and neither bit gives the default list 0.
    return (param & UI_CTL_HINT_VARIANT_1) != 0 ? 1 : (param & UI_CTL_HINT_VARIANT_2) != 0 ? 2 : 0;
}

} // namespace

uint32_t UiCtlTipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        // No base control is named, so the procedure can be used as a frame of its own or pushed
        // on another.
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
        UiCtlArtAttachFramed(record, arg, UiCtlTipProc);
        return FrCallBaseProc(record, arg, out);
    }
    if (ClosablePanelMsg(record, arg, out, kTip)) return 0;
    // Read only after the attach branch, since attaching is what sets up the word the colour is
    // kept in.
    const uint32_t colour = UiCtlArtColour(record);
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        const float* const r = build->frame;
        // The top byte is the alpha: 0x80000000 counts as filled, 0x00FFFFFF does not. The same
        // test selects the border's art below.
        const bool filled = (colour >> 24) != 0;
        if ((build->layers & (1u << UI_CTL_DLG_LAYER_FILL)) != 0 && filled) {
            // The fill stays 2 units inside the frame on each side, under the border.
            const float fill[4] = {r[L] + 2, r[B] + 2, r[R] - 2, r[T] - 2};
            CtlAddSolid(frame, fill, colour, UI_CTL_DLG_LAYER_FILL, nullptr);
        }
        if ((build->layers & (1u << UI_CTL_DLG_LAYER_BORDER)) != 0)
            UiCtlArtBorder(frame, r, filled ? UI_CTL_ART_TIP_FILLED : UI_CTL_ART_TIP, 32, 32, UI_CTL_DLG_LAYER_BORDER,
                           nullptr);
        BuildCloseBox(record, build, kTip, g_tipClose, UiCtlDlgCloseBoxCell(build->ncPart, build->ncState));
        break;
    }
    case UI_CTL_DLG_MSG_COLOUR:
        // Stores the new colour; the message then goes on to the base like the others.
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
        // Attach is handled before the shared messages below, which read the flags for this frame.
        UiCtlArtParam(record, arg, UiCtlHintProc);
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    if (ClosablePanelMsg(record, arg, out, kHint)) return 0;
    const HFrame frame = record->frame;
    const uint32_t p = record->flags;
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        const float* const r = build->frame;
        if ((build->layers & (1u << UI_CTL_DLG_LAYER_BORDER)) != 0) {
            // The order of the tests must agree with HintList, or a panel with both bits would get
            // the border of one variant and the close box of another.
            const uint32_t id = (p & UI_CTL_HINT_VARIANT_1) != 0   ? UI_CTL_ART_HINT_1
                                : (p & UI_CTL_HINT_VARIANT_2) != 0 ? UI_CTL_ART_HINT_2
                                                                   : UI_CTL_ART_HINT;
            UiCtlArtBorder(frame, r, id, 32, 32, UI_CTL_DLG_LAYER_BORDER, nullptr);
        }
        // Either value naming the close box makes it hot. The hint's lists have two cells, so 0
        // and 1 are the whole range.
        const bool hot = build->ncPart == UI_CTL_DLG_HIT_CLOSE || build->ncState == UI_CTL_DLG_HIT_CLOSE;
        BuildCloseBox(record, build, kHint, g_hintClose[HintList(p)], hot ? 1 : 0);
        break;
    }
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
        // The base attaches first, because colour, effects and font are settings of the text
        // control it sets up.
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
        // The text itself is still built by the base, after the banner's border was added.
        break;
    }
    case FR_MSG_INSETS:
        // Answered without the base, so the text keeps clear of the border by these amounts.
        UiCtlArtInsets(out, 12, 8, 12, 8, "UiCtlBannerText: no insets out");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlHeaderBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // No base control is passed: the bar is a border only, and whatever it does not draw is left
    // to the frame's other procedures.
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_BUILD: UiCtlArtBuildBorder(record->frame, arg, UI_CTL_ART_HEADER_BAR); break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
