// UiCtlSkin: see the header.
#include "Products/Kv/UiCtl/UiCtlSkin.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Index order of a frame rectangle. L and B are the smaller coordinates and R and T the larger
// ones, so shrinking a rectangle adds to the first two and subtracts from the last two, as the
// drop list does for its highlight.
enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

constexpr uint32_t kOpHighlight = 14;
constexpr uint32_t kHighlightFlags = 0x100000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGrey = 0xFFA0A0A0;
// Same colour bytes as kWhite with 0x80 in the top byte. The panel passes it for UI_CTL_PANEL_HALF
// and passes 0 otherwise.
constexpr uint32_t kHalfWhite = 0x80FFFFFF;
// Two style bits, 0x100000 and 0x1000. UiCtlBtnTexture tests the mask against zero, so either bit
// alone selects the keys look.
constexpr uint32_t kKeysStyle = 0x101000;

// The image lists belong to the classes, not to single controls: they are made on class start-up,
// shared by the controls of that class while drawing, and closed on class shutdown. Zero means the
// list does not exist.
HFrameImageList g_checkBox = 0;
HFrameImageList g_arrowsV = 0;
HFrameImageList g_arrowsH = 0;
HFrameImageList g_expand = 0;

// A texture quad over rect, texels {0, 0} to {u, v}.
void Quad(HFrame frame, const float* rect, uint32_t id, uint32_t size, const float* origin, const float* extent,
          uint32_t op, uint32_t texFlags, uint32_t layer, HGrModel* model)
{
    // One size serves both sides, so this helper suits square textures only.
    const uint32_t tex[2] = {size, size};
    FrAddTexture(frame, rect, UiCtlArtName(id).text, tex, origin, extent, op, texFlags, layer, model);
}

// The hover highlight over rect: the highlight texture added on top.
void Highlight(HFrame frame, const float* rect, uint32_t layer)
{
    const float origin[2] = {0, 0}, extent[2] = {32, 32};
    Quad(frame, rect, UI_CTL_ART_HIGHLIGHT, 32, origin, extent, kOpHighlight, kHighlightFlags, layer, nullptr);
}

// Checked and pressed share one look: a toggled button stays in its active texture and insets
// after the mouse is released. The pressed query is made only when the check query gives zero.
bool Active(HFrame frame)
{
    return UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0 || UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0;
}

// The element record of message 1 when it draws that kind, else null.
const FrElementRecord* ElementOfKind(uintptr_t arg, uint32_t kind)
{
    // A null record and a record of another kind give the same null, so a caller needs one test
    // before it draws or leaves the message to the base.
    const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
    return element != nullptr && element->kind == kind ? element : nullptr;
}

// Border art of the size over an element's rectangle.
void ElementBorder(HFrame frame, const FrElementRecord* element, uint32_t id, uint32_t width = 32, uint32_t height = 32)
{
    // The layer and model come from the element record, which keeps the art in the place the
    // engine chose for that element. The default suits 32 x 32 art; the scroll thumb passes 16 x
    // 16 and the drop list 128 x 32.
    UiCtlArtBorder(frame, element->rect, id, width, height, element->layer, element->model);
}

// A check box's metrics for the engine button: {box width, box height, gap}.
void BoxMetrics(void* out, float width, float height, float gap, const char* what)
{
    // The out pointer must have room for three floats, since they are written in one go with no
    // size to check against.
    auto* const metrics = static_cast<float*>(out);
    ED_ASSERT_MSG(metrics != nullptr, what);
    metrics[0] = width;
    metrics[1] = height;
    metrics[2] = gap;
}

// The caption run of a button in the front end's colours.
void Caption(HFrame frame, const FrTextRecord* run)
{
    ED_ASSERT_MSG(run != nullptr, "UiCtlBtn: no caption record");
    // The conditional operator binds last, so the whole "or" picks the colour: a disabled frame is
    // grey, and so is an enabled one whose run has bit 0 of value set. The record is read here,
    // hence the assertion above it.
    const uint32_t colour = FrIsEnabled(frame) == 0 || (run->value & 1) != 0 ? kGrey : kWhite;
    UiCtlArtText(frame, run, colour, 0, 0x40, "UiCtlBtn: no caption record");
}

// The square page button of the candidate window (base: UiCtlBtnProc).
class SquareBtn : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        // The base is the skinned button, not the engine's, so messages this class leaves alone
        // still get the skin's caption colours. That proc reads its parameter as look bits, and
        // zero asks for none of them.
        info->base = UiCtlBtnProc;
        info->baseParam = 0;
    }

    // The drawing and the look requests, answered without the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        // Returning true claims the message with the result 0 set above; returning false leaves it
        // to the base.
        switch (record->message) {
        case FR_MSG_ELEMENT: {
            const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
            if (element == nullptr) return false;
            // Pressed wins over hover, and an idle button draws no face. True is returned in that
            // case too, because otherwise the base would draw its own face.
            if (element->kind == 0) {
                if (UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0)
                    ElementBorder(frame, element, UI_CTL_ART_PANEL);
                else if (FrIsMouseOver(frame) != 0)
                    ElementBorder(frame, element, UI_CTL_ART_PANEL_1);
                return true;
            }
            // An unchecked button still claims the element, so the base does not put its check box
            // cell there. The mark goes to FR_LAYER_IMAGE instead of the element's own layer.
            if (element->kind == 1) {
                if (UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0) {
                    const float origin[2] = {32, 0}, extent[2] = {32, 32};
                    Quad(frame, element->rect, UI_CTL_ART_SQUARE_CHECK, 64, origin, extent, 7, 0, FR_LAYER_IMAGE,
                         element->model);
                }
                return true;
            }
            return false;
        }
        case FR_MSG_INSETS: {
            // Pressing turns the insets from 10, 10, 10, 10 into 12, 8, 8, 12. The first and third
            // still add up to 20, as do the second and fourth, so the content moves by two without
            // changing size.
            const float d = UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0 ? 2.0f : 0.0f;
            UiCtlArtInsets(out, 10 + d, 10 - d, 10 - d, 10 + d, "UiCtlSquareBtn: no insets out");
            return true;
        }
        // Answered here so that the 18, 18, 4 of UiCtlBtnProc does not apply; the box is as large
        // as the 32 x 32 piece drawn for the check mark.
        case CTL_BTN_MSG_BOX_METRICS:
            BoxMetrics(out, 32, 32, 8, "UiCtlSquareBtn: no metrics out");
            return true;
        default:
            return false;
        }
    }
};

// The scroll bar (base: the engine scroll bar): its arrows, track and thumb.
class Scroll : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlScrollProc; }
    static void ClassStartup()
    {
        // A 64 x 16 texture holds four 16 x 16 cells in a row, numbered 0 to 3. Element relies on
        // that count when it picks a cell.
        UiCtlArtMakeList(&g_arrowsV, UI_CTL_ART_SCROLL_ARROWS_V, 16, 16, 64, 16, 4, "UiCtlScroll: arrows made twice");
        UiCtlArtMakeList(&g_arrowsH, UI_CTL_ART_SCROLL_ARROWS_H, 16, 16, 64, 16, 4, "UiCtlScroll: arrows made twice");
    }
    static void ClassShutdown()
    {
        UiCtlArtCloseList(&g_arrowsV);
        UiCtlArtCloseList(&g_arrowsH);
    }

    // The drawing and the metrics, answered without the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT: return Element(reinterpret_cast<const FrElementRecord*>(arg));
        case CTL_SCROLL_MSG_METRICS: {
            auto* const metrics = static_cast<float*>(out);
            ED_ASSERT_MSG(metrics != nullptr, "UiCtlScroll: no metrics out");
            // Two floats, equal to the side of an arrow cell and of the track texture, so a change
            // here would scale that art.
            metrics[0] = 16;
            metrics[1] = 16;
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool Element(const FrElementRecord* element)
    {
        // Kinds 1 and 2 are the arrows, 3 the track and 4 the thumb. Anything else goes to the
        // engine scroll bar, so the default case of the switch below stands for kind 4 alone.
        if (element == nullptr || element->kind < 1 || element->kind > 4) return false;
        const bool horizontal = FrTestStyle(frame, CTL_SCROLL_HORIZONTAL) != 0;
        // The answer is compared with the arrow's own element kind: 1 means the kind 1 arrow is
        // held and 2 the kind 2 arrow, so at most one of them shows as pressed.
        const uint32_t pressed = UiCtlArtQuery(frame, CTL_SCROLL_MSG_GET_PRESSED);
        const HFrameImageList arrows = horizontal ? g_arrowsH : g_arrowsV;
        switch (element->kind) {
        case 1:
            // Pressing adds 2 to the cell: this arrow uses cells 1 and 3, the other one 0 and 2.
            // Without a list nothing is drawn, yet the element still counts as answered.
            if (arrows != 0) FrAddImageListItem(frame, element->rect, arrows, pressed == 1 ? 3 : 1, element->layer,
                                                element->model);
            break;
        case 2:
            if (arrows != 0) FrAddImageListItem(frame, element->rect, arrows, pressed == 2 ? 2 : 0, element->layer,
                                                element->model);
            break;
        case 3: {
            const float origin[2] = {0, 0}, extent[2] = {16, 16};
            // The whole 16 x 16 texture is laid over the track as one quad, whatever the track's
            // length.
            Quad(frame, element->rect, horizontal ? UI_CTL_ART_SCROLL_TRACK_H : UI_CTL_ART_SCROLL_TRACK_V, 16, origin,
                 extent, 7, 0, element->layer, element->model);
            break;
        }
        default:
            ElementBorder(frame, element, horizontal ? UI_CTL_ART_SCROLL_THUMB_H : UI_CTL_ART_SCROLL_THUMB_V, 16, 16);
            break;
        }
        return true;
    }
};

// The expand or collapse toggle (base: UiCtlBtnProc): a check box that
// toggles on the press.
class BtnExpand : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlBtnProc;
        info->baseParam = 0;
        // The bits are added to the style with "or", so bits already set there are kept. The style
        // pointer may be null, in which case nothing is added.
        if (info->style != nullptr) *info->style |= CTL_BTN_TOGGLE | CTL_BTN_CLICK_ON_PRESS;
    }
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_expand, UI_CTL_ART_EXPAND, 16, 16, 32, 32, 4, "UiCtlBtnExpand: made twice");
    }
    static void ClassShutdown()
    {
        ED_ASSERT_MSG(g_expand != 0, "UiCtlBtnExpand: released without a set-up");
        UiCtlArtCloseList(&g_expand);
    }

    // The drawing and the insets, answered without the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT: {
            // Only the face is drawn here. Other kinds, the check mark among them, go on to
            // UiCtlBtnProc.
            const FrElementRecord* const element = ElementOfKind(arg, 0);
            if (element == nullptr) return false;
            // Bit 1 of the cell is the check and bit 0 the hover: a checked toggle under the mouse
            // gives 2 + 1 = 3, the last of the four cells that a 32 x 32 texture of 16 x 16 cells
            // holds.
            const uint32_t cell =
                (UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0 ? 2 : 0) + (FrIsMouseOver(frame) != 0 ? 1 : 0);
            FrAddImageListItem(frame, element->rect, g_expand, cell, element->layer, element->model);
            return true;
        }
        case FR_MSG_INSETS:
            UiCtlArtInsets(out, 0, 0, 0, 0, "UiCtlBtnExpand: no insets out");
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Maps a state to one of the six check box cells. Enabled boxes use 0 to 3: checked adds 2 and
// pressed adds 1, so checked and pressed gives 3. Disabled boxes ignore pressed and run the other
// way round, 4 for checked and 5 for unchecked.
uint32_t UiCtlBtnCheckCell(uint32_t enabled, uint32_t checked, uint32_t pressed)
{
    if (enabled == 0) return checked != 0 ? 4 : 5;
    return (checked != 0 ? 2 : 0) + (pressed != 0 ? 1 : 0);
}

// The order of the tests sets the priority. The alternative look comes first and ignores the
// style; then disabled, which has one texture whether or not the keys bits are set; then the keys
// look; then the plain button. Active matters only while the button is enabled.
uint32_t UiCtlBtnTexture(uint32_t param, uint32_t style, uint32_t enabled, uint32_t active)
{
    if ((param & UI_CTL_BTN_ALT_LOOK) != 0)
        return enabled == 0 ? UI_CTL_ART_BTN_ALT_DISABLED : active != 0 ? UI_CTL_ART_BTN_ALT_ACTIVE : UI_CTL_ART_BTN_ALT;
    if (enabled == 0) return UI_CTL_ART_BTN_DISABLED;
    if ((style & kKeysStyle) != 0) return active != 0 ? UI_CTL_ART_BTN_KEYS_ACTIVE : UI_CTL_ART_BTN_KEYS;
    return active != 0 ? UI_CTL_ART_BTN_ACTIVE : UI_CTL_ART_BTN;
}

// Skin over the engine button. The look bits are read from the record's flags and the frame bit
// from its style. A case that returns has replaced the engine's answer, while one that breaks lets
// the engine button handle the message as well.
uint32_t UiCtlBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        // The creation parameter is the skin's bits: the engine button gets none.
        return CtlClassInfo(arg, CtlBtnProc, 0);
    case FR_MSG_CLASS_STARTUP:
        // Six cells of 21 take 126 of the 128 texels in a row, so they fit side by side;
        // UiCtlBtnCheckCell returns indices into this row.
        UiCtlArtMakeList(&g_checkBox, UI_CTL_ART_CHECK_BOX, 21, 21, 128, 32, 6, "UiCtlBtn: check box made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlArtCloseList(&g_checkBox);
        return 0;
    case FR_MSG_ATTACH:
        UiCtlArtParam(record, arg, UiCtlBtnProc);
        break;
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        if (element == nullptr) break;
        if (element->kind == 0) {
            // Without the framed style the face is claimed but left empty, so the engine's face
            // does not appear either. The insets case differs: there an unframed button keeps the
            // engine's values.
            if ((record->style & UI_CTL_BTN_FRAMED) == 0) return 0;
            const uint32_t id =
                UiCtlBtnTexture(record->flags, record->style, FrIsEnabled(frame), Active(frame) ? 1 : 0);
            ElementBorder(frame, element, id);
            // Added after the border and in the same layer, on the element's full rectangle. A
            // disabled button under the mouse gets it too, since only the hover is tested.
            if (FrIsMouseOver(frame) != 0) Highlight(frame, element->rect, element->layer);
            return 0;
        }
        // If the list does not exist, the engine button draws its own check mark instead.
        if (element->kind == 1 && g_checkBox != 0) {
            const uint32_t cell = UiCtlBtnCheckCell(FrIsEnabled(frame), UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK),
                                                    UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED));
            FrAddImageListItem(frame, element->rect, g_checkBox, cell, element->layer, element->model);
            return 0;
        }
        break;
    }
    case FR_MSG_INSETS: {
        if ((record->style & UI_CTL_BTN_FRAMED) == 0) break;
        // Active moves the content by one unit and keeps its size. The normal look goes from 10,
        // 11, 10, 9 to 11, 10, 9, 10, where both opposite pairs still add up to 20. The
        // alternative look changes only the second and fourth values, 5 and 6 to 4 and 7, a sum of
        // 11 either way.
        const bool active = Active(frame);
        if ((record->flags & UI_CTL_BTN_ALT_LOOK) != 0)
            UiCtlArtInsets(out, 6, active ? 4 : 5, 8, active ? 7 : 6, "UiCtlBtn: no insets out");
        else
            UiCtlArtInsets(out, active ? 11 : 10, active ? 10 : 11, active ? 9 : 10, active ? 10 : 9,
                      "UiCtlBtn: no insets out");
        return 0;
    }
    case FR_MSG_MEASURE: {
        // The base must run first, because it supplies the size that is then raised. With
        // UI_CTL_BTN_MIN_100 a width of 80 becomes 100 and one of 130 stays. If both bits are set,
        // 120 wins. The height is left as measured, and the base's result is handed back.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        const float least = (record->flags & UI_CTL_BTN_MIN_120) != 0   ? 120.0f
                            : (record->flags & UI_CTL_BTN_MIN_100) != 0 ? 100.0f
                                                                        : 0.0f;
        if (measure != nullptr && measure->size != nullptr) measure->size[0] = std::max(measure->size[0], least);
        return result;
    }
    // Replaces the engine's caption drawing, so the grey and white of Caption apply to framed and
    // unframed buttons alike.
    case CTL_BTN_MSG_CAPTION_RUN:
        Caption(frame, reinterpret_cast<const FrTextRecord*>(arg));
        return 0;
    case CTL_BTN_MSG_BOX_METRICS:
        BoxMetrics(out, 18, 18, 4, "UiCtlBtn: no metrics out");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlSquareBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<SquareBtn>::Proc(record, arg, out);
}

uint32_t UiCtlPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The class messages are dealt with first, and nothing below sees them. The panel names no
    // base control, hence the null.
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_ATTACH:
        UiCtlArtParam(record, arg, UiCtlPanelProc);
        break;
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        const uint32_t p = record->flags;
        const uint32_t colour = (p & UI_CTL_PANEL_HALF) != 0 ? kHalfWhite : 0;
        // The alternative panel draws in layer 9 and the others in layer 0. The mask in layers
        // tells which layers are being built, so a border is added only when its own bit is set;
        // drawing regardless could add it during a build of some other layer. The message then
        // goes on to the base in either case.
        if ((p & UI_CTL_PANEL_ALT) != 0) {
            if ((build->layers & (1u << 9)) != 0)
                UiCtlArtBorder(record->frame, build->frame, UI_CTL_ART_PANEL_ALT, 32, 32, 9, nullptr, colour);
        } else if ((build->layers & 1u) != 0) {
            // The plain variant's border mode 4 is the stretched nine-part
            // image, which is what every border here draws.
            const uint32_t id = (p & UI_CTL_PANEL_PLAIN) != 0       ? UI_CTL_ART_PANEL_PLAIN
                                : (p & UI_CTL_PANEL_VARIANT_1) != 0 ? UI_CTL_ART_PANEL_1
                                : (p & UI_CTL_PANEL_VARIANT_2) != 0 ? UI_CTL_ART_PANEL_2
                                : (p & UI_CTL_PANEL_VARIANT_4) != 0 ? UI_CTL_ART_PANEL_4
                                                                    : UI_CTL_ART_PANEL;
            // When several variant bits are set, the first in the chain above wins: plain, then 1,
            // 2 and 4, with the standard panel when none is set. The half bit is independent and
            // combines with each of them.
            UiCtlArtBorder(record->frame, build->frame, id, 32, 32, 0, nullptr, colour);
        }
        break;
    }
    case FR_MSG_INSETS: {
        const uint32_t p = record->flags;
        // The alternative panel sets no insets of its own and takes the base's answer.
        if ((p & UI_CTL_PANEL_ALT) != 0) break;
        if ((p & UI_CTL_PANEL_PLAIN) != 0)
            UiCtlArtInsets(out, 4, 9, 4, 10, "UiCtlPanel: no insets out");
        else
            UiCtlArtInsets(out, 6, 4, 6, 4, "UiCtlPanel: no insets out");
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlScrollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Scroll>::Proc(record, arg, out);
}

uint32_t UiCtlBtnExpandProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<BtnExpand>::Proc(record, arg, out);
}

// Open is tested first, so an open list shows the open texture even if it is disabled.
uint32_t UiCtlDropListTexture(uint32_t open, uint32_t enabled)
{
    if (open != 0) return UI_CTL_ART_DROP_OPEN;
    return enabled != 0 ? UI_CTL_ART_DROP : UI_CTL_ART_DROP_DISABLED;
}

uint32_t UiCtlDropListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlDropListProc)) return 0;
    // Read only after the class messages have been dealt with, as those concern the class and not
    // one control.
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ELEMENT: {
        const FrElementRecord* const element = ElementOfKind(arg, 0);
        if (element == nullptr) break;
        ElementBorder(frame, element, UiCtlDropListTexture(CtlDropListIsOpen(frame) ? 1 : 0, FrIsEnabled(frame)), 128, 32);
        if (FrIsMouseOver(frame) != 0) {
            const float* const r = element->rect;
            // Pulls the highlight in by three units on each side, so the outer rim of the border
            // stays unlit: {0, 0, 100, 24} becomes {3, 3, 97, 21}.
            const float inner[4] = {r[L] + 3, r[B] + 3, r[R] - 3, r[T] - 3};
            Highlight(frame, inner, element->layer);
        }
        return 0;
    }
    // The element case reads both states while it draws, so a change of either must cause a redraw
    // or the old texture and highlight would stay. The message still goes on to the engine list.
    case FR_MSG_ENABLE:
    case FR_MSG_MOUSE_OVER:
        FrInvalidate(frame);
        break;
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 14, 9, 36, 11, "UiCtlDropList: no insets out");
        return 0;
    case CTL_DROP_LIST_MSG_METRICS: {
        auto* const metrics = static_cast<CtlDropListMetrics*>(out);
        ED_ASSERT_MSG(metrics != nullptr, "UiCtlDropList: no metrics out");
        // This hooks the skin into the popup: the engine drop list is given UiCtlDropListFrameProc
        // for it, which draws the frame art on top of UiCtlListProc's behaviour.
        metrics->popupProc = UiCtlDropListFrameProc;
        metrics->xShift = 4;
        metrics->widthChange = -4;
        metrics->yShiftLow = 5;
        metrics->yShiftHigh = -5;
        return 0;
    }
    case CTL_DROP_LIST_MSG_TEXT:
        UiCtlArtText(frame, reinterpret_cast<const FrTextRecord*>(arg), FrIsEnabled(frame) != 0 ? kWhite : kGrey, 4, 0x10,
            "UiCtlDropList: no text record");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlDropListFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, UiCtlListProc)) return 0;
    switch (record->message) {
    case FR_MSG_ELEMENT:
        // Only the face is replaced; the remaining kinds are drawn by UiCtlListProc.
        if (const FrElementRecord* const element = ElementOfKind(arg, 0); element != nullptr) {
            ElementBorder(record->frame, element, UI_CTL_ART_DROP_FRAME);
            return 0;
        }
        break;
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 4, 4, 4, 2, "UiCtlDropListFrame: no insets out");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlPageProc)) return 0;
    switch (record->message) {
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 0, 0, 0, 0, "UiCtlPage: no insets out");
        return 0;
    case CTL_PAGE_MSG_METRICS: {
        // Both branches assign the whole structure, so nothing the caller left in it survives.
        // With tabs, the two procs given here are what bring UiCtlPagePanelProc and
        // UiCtlPageTabProc into play.
        auto* const metrics = static_cast<CtlPageMetrics*>(out);
        ED_ASSERT_MSG(metrics != nullptr, "UiCtlPage: no metrics out");
        // Without tabs the engine page keeps its own look: seven zeros.
        if (arg != 0) {
            *metrics = CtlPageMetrics {nullptr, nullptr, 0, 0, 0, 0, 0};
            return 0;
        }
        *metrics = CtlPageMetrics {UiCtlPagePanelProc, UiCtlPageTabProc, 8, 0, -2, 26, 0};
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlPagePanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        // The border is added first and the base then gets the same build message, unlike the
        // insets below, which replace the base's answer.
        UiCtlArtBuildBorder(record->frame, arg, UI_CTL_ART_PAGE_PANEL);
        break;
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 8, 8, 8, 12, "UiCtlPagePanel: no insets out");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlPageTabProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ELEMENT: {
        // A tab draws no check mark, and its border (message 8) stands for
        // the engine button's face.
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        // Kinds 0 and 1 are claimed without drawing; higher kinds and a null record go on to the
        // base.
        if (element != nullptr && element->kind <= 1) return 0;
        break;
    }
    case FR_MSG_BUILD:
        // The texture follows the check state at the time of the build, so a change of selection
        // shows only once the tab is built again.
        UiCtlArtBuildBorder(frame, arg,
                    UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0 ? UI_CTL_ART_PAGE_TAB_SELECTED : UI_CTL_ART_PAGE_TAB);
        break;
    case FR_MSG_INSETS:
        // Selecting a tab changes the second and fourth insets from 2 and 14 to 4 and 12. Both
        // pairs add up to 16, so the caption shifts by two and its room stays the same.
        if (UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0)
            UiCtlArtInsets(out, 16, 4, 16, 12, "UiCtlPageTab: no insets out");
        else
            UiCtlArtInsets(out, 16, 2, 16, 14, "UiCtlPageTab: no insets out");
        return 0;
    case CTL_BTN_MSG_CAPTION_RUN:
        // The colour depends on the enabled state alone; unlike Caption, this does not look at bit
        // 0 of the run's value.
        UiCtlArtText(frame, reinterpret_cast<const FrTextRecord*>(arg), FrIsEnabled(frame) != 0 ? kWhite : kGrey, 0, 0x40,
            "UiCtlPageTab: no caption record");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Makes a button with no look bits, as the creation parameter is 0, and then gives it the caption,
// which is a text id that gets encoded and not a finished string. Returns 0 when there is no
// frame, so callers must check before using it.
HFrame UiCtlBtnCreate(HFrame parent, uint32_t style, int32_t id, uint32_t caption, const char16_t* name)
{
    const HFrame button = FrCreate(parent, style, id, UiCtlBtnProc, 0, name);
    // A parent destroyed while the button was being made gives no frame.
    if (button != 0) CtlButtonSetText(button, TextEncodeId(caption));
    return button;
}
