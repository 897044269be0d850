// UiCtlDlg: see the header.
#include "Products/Kv/UiCtl/UiCtlDlg.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Indexes of a rectangle's edges in a float array. Vertical positions grow upward, so the top edge
// holds the larger value and growing a frame outward adds to the top and subtracts from the
// bottom.
enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

constexpr uint32_t kHitResizeBoth = 6;
constexpr uint32_t kHitResizeW = 9;
constexpr uint32_t kHitResizeH = 10;
constexpr uint32_t kHitMove = 12;
constexpr uint32_t kLayerTitle = 3;
constexpr uint32_t kTitleColour = 0xFFDCDCDC;
constexpr uint32_t kTintColour = 0x50FFFFFF;
constexpr uint32_t kTitleChars = 64;

// The close box's cells, shared by every dialog from the class start to the
// framework's shutdown.
HFrameImageList g_closeBox = 0;

// The flags with the title style forced by either resize bit.
uint32_t Effective(uintptr_t flags)
{
    // Bits above the low eight are dropped. Callers run stored flags through here before testing
    // them, since a resizable dialog may be stored without its title bit.
    uint32_t f = static_cast<uint32_t>(flags) & 0xFF;
    if ((f & (UI_CTL_DLG_RESIZE_W | UI_CTL_DLG_RESIZE_H)) != 0) f |= UI_CTL_DLG_TITLE;
    return f;
}

// The close box's offsets from the frame's top-right corner.
void CloseBoxOffsets(uint32_t f, float* i1, float* i2)
{
    // Both offsets give the box's right and top edges; the box extends 16 units left and down from
    // there. With a title it spans w-24 to w-8 and h-18 to h-2. Without one it spans h-14 to h+2,
    // reaching two units above the frame.
    const bool title = (f & UI_CTL_DLG_TITLE) != 0;
    *i1 = title ? -8.0f : -10.0f;
    *i2 = title ? -2.0f : 2.0f;
}

// Space between the frame's edges and its contents. A normal titled dialog gets a top inset of 10
// + 20 = 30, a compact one 3 + 20 = 23. A close box without a title sets the top to 16 in either
// size, replacing the earlier value.
void Insets(uint32_t f, float* out)
{
    const bool compact = (f & UI_CTL_DLG_COMPACT) != 0;
    out[L] = compact ? 9 : 14;
    out[B] = compact ? 10 : 16;
    out[R] = compact ? 9 : 14;
    out[T] = compact ? 3 : 10;
    if ((f & UI_CTL_DLG_TITLE) != 0)
        out[T] += 20;
    else if ((f & UI_CTL_DLG_CLOSE_BOX) != 0)
        out[T] = 16;
}

// Tests run from the corner grip to the close box to the title strip, and the first match wins.
// When none matches, the code is left as the sender set it.
void HitTest(uint32_t f, const FrHitTestMsg* hit)
{
    const float x = hit->x, y = hit->y, w = hit->width, h = hit->height;
    const uint32_t resize = f & (UI_CTL_DLG_RESIZE_W | UI_CTL_DLG_RESIZE_H);
    // The grip is the bottom-right corner, 28 wide and 24 high; which resize bits are set decides
    // the direction reported.
    if (resize != 0 && x >= w - 28 && x < w && y >= 0 && y < 24) {
        *hit->code = resize == UI_CTL_DLG_RESIZE_W ? kHitResizeW : resize == UI_CTL_DLG_RESIZE_H ? kHitResizeH : kHitResizeBoth;
        return;
    }
    if ((f & UI_CTL_DLG_CLOSE_BOX) != 0) {
        float i1 = 0, i2 = 0;
        CloseBoxOffsets(f, &i1, &i2);
        // The offsets are the ones Build draws with, so the clickable square stays under the
        // picture. Change both through CloseBoxOffsets.
        if (UiCtlDlgInCloseBox(hit, i1 - 16, i1, i2 - 16, i2)) {
            *hit->code = UI_CTL_DLG_HIT_CLOSE;
            return;
        }
    }
    // The strip is 20 high, matching the amount Insets adds for a title. It comes after the close
    // box, which lies partly inside it and would otherwise start a move.
    if ((f & UI_CTL_DLG_TITLE) != 0 && x >= 0 && x < w && y >= h - 20 && y < h) *hit->code = kHitMove;
}

uint32_t BodyTexture(uint32_t f, uint32_t colour)
{
    const uint32_t resize = f & (UI_CTL_DLG_RESIZE_W | UI_CTL_DLG_RESIZE_H);
    if (resize == 0) return UI_CTL_DLG_ART_BODY;
    // A background colour with nonzero alpha picks the filled art before the resize direction is
    // looked at, so all three resize styles share it.
    if ((colour >> 24) != 0) return UI_CTL_DLG_ART_RESIZE_FILLED;
    if (resize == UI_CTL_DLG_RESIZE_W) return UI_CTL_DLG_ART_RESIZE_W;
    if (resize == UI_CTL_DLG_RESIZE_H) return UI_CTL_DLG_ART_RESIZE_H;
    return UI_CTL_DLG_ART_RESIZE_BOTH;
}

void Build(HFrame frame, uint32_t f, uint32_t colour, const FrBuildRecord* build)
{
    const float* const r = build->frame;
    // The art overhangs the frame by 3 at the sides, 5 below and 12 above.
    const float art[4] = {r[L] - 3, r[B] - 5, r[R] + 3, r[T] + 12};
    // A bit mask of the layers to rebuild. Each part is added just when its own layer is asked
    // for.
    const uint32_t layers = build->layers;
    const bool title = (f & UI_CTL_DLG_TITLE) != 0;
    // An untitled dialog is one bordered piece and ignores the background colour; the tint style
    // affects this branch alone.
    if (!title) {
        if ((layers & (1u << UI_CTL_DLG_LAYER_BORDER)) != 0)
            UiCtlArtBorder(frame, art, UI_CTL_DLG_ART_PLAIN, 128, 128, UI_CTL_DLG_LAYER_BORDER, nullptr,
                           (f & UI_CTL_DLG_TINTED) != 0 ? kTintColour : 0);
    } else {
        // The band is 32 high and starts 12 above the frame, so it ends 20 below the frame's top,
        // where the title strip ends and the body art begins.
        const float band[4] = {art[L], art[T] - 32, art[R], art[T]};
        const float body[4] = {art[L], art[B], art[R], art[T] - 32};
        if ((layers & (1u << UI_CTL_DLG_LAYER_BORDER)) != 0)
            UiCtlArtBorder(frame, band, UI_CTL_DLG_ART_TITLE, 128, 32, UI_CTL_DLG_LAYER_BORDER, nullptr);
        if ((layers & (1u << UI_CTL_DLG_LAYER_FILL)) != 0 && (colour >> 24) != 0) {
            // The fill is pulled in from the body art's sides and bottom but meets the title band.
            // Relative to the frame it starts 7 in from each side and 9 above the bottom.
            const float fill[4] = {body[L] + 10, body[B] + 14, body[R] - 10, body[T]};
            CtlAddSolid(frame, fill, colour, UI_CTL_DLG_LAYER_FILL, nullptr);
        }
        if ((layers & (1u << UI_CTL_DLG_LAYER_BORDER)) != 0)
            UiCtlArtBorder(frame, body, BodyTexture(f, colour), 128, 128, UI_CTL_DLG_LAYER_BORDER, nullptr);
    }
    if ((layers & (1u << kLayerTitle)) != 0 && title) UiCtlDlgDrawTitle(frame, f, r);
    // The shared list is zero before class startup, in which case the box is left out.
    if ((layers & (1u << UI_CTL_DLG_LAYER_CLOSE_BOX)) != 0 && (f & UI_CTL_DLG_CLOSE_BOX) != 0 && g_closeBox != 0) {
        const uint32_t cell = UiCtlDlgCloseBoxCell(build->ncPart, build->ncState);
        float i1 = 0, i2 = 0;
        CloseBoxOffsets(f, &i1, &i2);
        const float box[4] = {r[R] + i1 - 16, r[T] + i2 - 16, r[R] + i1, r[T] + i2};
        FrAddImageListItem(frame, box, g_closeBox, cell, UI_CTL_DLG_LAYER_CLOSE_BOX, nullptr);
    }
}

} // namespace

// The four bounds are offsets from the right and top edges, low ends included and high ends
// excluded. For a titled dialog of 200 by 100, the box covers x from 176 up to 192 and y from 82
// up to 98.
bool UiCtlDlgInCloseBox(const FrHitTestMsg* hit, float x0, float x1, float y0, float y1)
{
    const float w = hit->width, h = hit->height;
    return hit->x >= w + x0 && hit->x < w + x1 && hit->y >= h + y0 && hit->y < h + y1;
}

void UiCtlDlgCloseBoxState(HFrame frame, uintptr_t arg)
{
    const auto* const words = reinterpret_cast<const uint32_t*>(arg);
    // The second word is read as a mask indexed by hit code. Just the close box's layer is
    // invalidated, so the border and title are not rebuilt for a hover or press.
    if (words != nullptr && (words[1] & (1u << UI_CTL_DLG_HIT_CLOSE)) != 0)
        FrInvalidateLayers(frame, 1u << UI_CTL_DLG_LAYER_CLOSE_BOX);
}

// Cell 0 is the resting look, 1 hovered, 2 pressed while hovered. A press whose pointer has left
// the box falls back to 0.
uint32_t UiCtlDlgCloseBoxCell(uint32_t pressed, uint32_t hovered)
{
    if (hovered != UI_CTL_DLG_HIT_CLOSE) return 0;
    return pressed == UI_CTL_DLG_HIT_CLOSE ? 2 : 1;
}

void UiCtlDlgFormatTitle(const char16_t* title, const char16_t* hint, char16_t* out)
{
    // "%s  [%s]" cut to the buffer, terminator included.
    uint32_t n = 0;
    // The pieces share n, so the limit covers the whole text: at most 63 characters and the
    // terminator. A null string adds nothing. Title "Map" with hint "M" gives "Map  [M]"; a long
    // title can cut off the hint or its closing bracket.
    const auto put = [&](const char16_t* s) {
        for (; s != nullptr && *s != 0 && n + 1 < kTitleChars; ++s) out[n++] = *s;
    };
    put(title);
    if (hint != nullptr && hint[0] != 0) {
        put(u"  [");
        put(hint);
        put(u"]");
    }
    out[n] = 0;
}

void UiCtlDlgDrawTitle(HFrame frame, uint32_t flags, const float* rect)
{
    char16_t text[kTitleChars];
    UiCtlDlgFormatTitle(FrGetTitle(frame), FrGetTitleHint(frame), text);
    // The close box's left edge is 24 from the right, so a margin of 28 keeps the text clear of
    // it.
    const float right = (flags & UI_CTL_DLG_CLOSE_BOX) != 0 ? 28.0f : 16.0f;
    const float band[4] = {rect[L] + 16, rect[T] - 20, rect[R] - right, rect[T]};
    FrAddText(frame, text, -1, band, 0x14, 1, 0x40, kTitleColour, nullptr, nullptr, kLayerTitle);
}

// Runs on attach and again when the preference changes, so the key is also unregistered when a
// condition no longer holds. All three conditions are needed to register it.
void UiCtlDlgUpdateCloseKey(HFrame frame, uint32_t hasCloseBox, uint32_t closeKeyAllowed)
{
    if (hasCloseBox != 0 && closeKeyAllowed != 0 && PrefGetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY) == 0)
        FrRegisterKey(frame, UI_CTL_DLG_CLOSE_KEY, 0);
    else
        FrUnregisterKey(frame, UI_CTL_DLG_CLOSE_KEY, 0);
}

uint32_t UiCtlDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Class messages are answered before the frame and flags of the record are read, and do not
    // reach the base procedure.
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP:
        UiCtlArtMakeList(&g_closeBox, UI_CTL_DLG_ART_CLOSE_BOX, 16, 16, 64, 16, 4, "UiCtlDlg: close box made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlArtCloseList(&g_closeBox);
        return 0;
    case FR_MSG_CLASS_INFO:
        return 0;
    default:
        break;
    }
    // The flags are the slot's flags (FrAddProc), or the creation parameter
    // when the dialog procedure is the frame's own (FrCreate): then they are
    // copied into the slot's flags on create. The private word keeps the
    // background colour.
    const HFrame frame = record->frame;
    if (record->message == FR_MSG_ATTACH) {
        const uint32_t f = Effective(UiCtlArtAttachFramed(record, arg, UiCtlDlgProc));
        UiCtlDlgUpdateCloseKey(frame, f & UI_CTL_DLG_CLOSE_BOX, (f & UI_CTL_DLG_NO_CLOSE_KEY) == 0);
        // Without this registration the preference case below would not hear of changes made while
        // the dialog is open.
        FrRegisterMsg(frame, PREF_MSG_FLAG);
        return FrCallBaseProc(record, arg, out);
    }
    const uint32_t f = Effective(record->flags);
    const uint32_t colour = UiCtlArtColour(record);
    switch (record->message) {
    // Insets and outer hits are answered completely here. Most other cases break out of the switch
    // so that the base procedure still sees the message.
    case FR_MSG_INSETS: {
        auto* const insets = static_cast<float*>(out);
        ED_ASSERT_MSG(insets != nullptr, "UiCtlDlg: no insets out");
        Insets(f, insets);
        return 0;
    }
    case FR_MSG_HIT_OUTER: {
        const auto* const hit = reinterpret_cast<const FrHitTestMsg*>(arg);
        ED_ASSERT_MSG(hit != nullptr && hit->code != nullptr, "UiCtlDlg: no hit record");
        HitTest(f, hit);
        return 0;
    }
    case FR_MSG_BUILD:
        Build(frame, f, colour, reinterpret_cast<const FrBuildRecord*>(arg));
        break;
    case FR_MSG_KEY_DOWN: {
        const auto* const key = reinterpret_cast<const FrKeyRecord*>(arg);
        if (key != nullptr && key->code == UI_CTL_DLG_CLOSE_KEY) {
            // The close may destroy the frame: nothing of it is touched after.
            FrClose(frame);
            return 0;
        }
        break;
    }
    case FR_MSG_NC_STATE:
        UiCtlDlgCloseBoxState(frame, arg);
        break;
    case FR_MSG_MOVE_END:
    case FR_MSG_SIZE_END:
        // The end of a move or a resize announces the frame to listeners, unless the style opts
        // out.
        if ((f & UI_CTL_DLG_NO_PLACEMENT) == 0) {
            HFrame placed = frame;
            FrUiBroadcast<UI_CTL_DLG_MSG_PLACED>({placed});
        }
        break;
    case PREF_MSG_FLAG: {
        const PrefMsgValue* const change = FrUiArg<PREF_MSG_FLAG>(arg);
        // The message covers other preference flags too, so the index is checked first.
        if (change != nullptr && change->index == UI_CTL_DLG_PREF_NO_CLOSE_KEY)
            UiCtlDlgUpdateCloseKey(frame, f & UI_CTL_DLG_CLOSE_BOX, (f & UI_CTL_DLG_NO_CLOSE_KEY) == 0);
        break;
    }
    case UI_CTL_DLG_MSG_COLOUR:
        UiCtlArtSetColour(record, arg);
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The engine message dialog with the front end's button and text view.
class CDlgMsg : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = DlgMsgProc; }
    // Returning true with the result set marks the message as answered; false leaves it unhandled
    // here.
    bool OnMessage(const FrMsgRecord* record, uintptr_t, void* out, uint32_t* result)
    {
        if (record->message != DLG_MSG_MSG_SKINS) return false;
        auto* const skins = static_cast<DlgMsgSkins*>(out);
        ED_ASSERT_MSG(skins != nullptr, "UiCtlDlgMsg: no skins out");
        skins->buttonProc = UiCtlBtnProc;
        skins->textProc = UiCtlViewProc;
        *result = 0;
        return true;
    }
};

} // namespace

uint32_t UiCtlDlgMsgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDlgMsg>::Proc(record, arg, out);
}

uint32_t UiCtlViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, CtlViewProc);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    // The view asks which procedure its scroll bar should use, and the answer is written through
    // out.
    case CTL_VIEW_MSG_BAR_SKIN: {
        auto* const proc = static_cast<FrProc*>(out);
        ED_ASSERT_MSG(proc != nullptr, "UiCtlView: no skin out");
        *proc = UiCtlScrollProc;
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Returns the new dialog, or 0 when it could not be made or did not survive its creation. An
// existing child with the same id is destroyed first, so asking again replaces the open question.
HFrame UiCtlDlgAskYesNo(HFrame parent, int32_t id, uint32_t style, EncodedText text)
{
    if (const HFrame old = FrGetChildById(parent, id); old != 0) FrDestroy(old);
    const DlgMsgCreate create{text};
    const HFrame dialog = FrCreate(parent, style, id, UiCtlDlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    // A nonzero handle is not enough: the frame may already be gone when FrCreate returns, so it
    // is checked before anything is attached or sent.
    if (dialog == 0 || FrIsValid(dialog) == 0) return 0;
    // The dialog look is added on top of the message dialog with no style bits: no title, close
    // box or close key.
    FrAddProc(dialog, UiCtlDlgProc, 0);
    FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_6, reinterpret_cast<uintptr_t>(TextEncodeId(UI_CTL_DLG_TEXT_YES)), nullptr);
    FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_4, reinterpret_cast<uintptr_t>(TextEncodeId(UI_CTL_DLG_TEXT_NO)), nullptr);
    return dialog;
}
