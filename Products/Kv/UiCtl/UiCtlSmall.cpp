// UiCtlSmall: the separator, toggle box, panel button, heading, title band,
// focus-dropping edit box, plus button and the auto-complete edit skin (see
// UiCtlSmall.h). The group header, shy text, bullet and stat line have
// modules of their own.
#include "Products/Kv/UiCtl/UiCtlSmall.h"

#include <algorithm>

#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlIme.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

constexpr uint32_t kTexOp = 7;
constexpr uint32_t kIgnoreMouse = 0xFFFFFFFFu;

// Answers a measure request through the size pointer carried in the message; a null message or
// null size pointer is ignored.
void WriteSize(uintptr_t arg, float width, float height)
{
    const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (measure == nullptr || measure->size == nullptr) return;
    measure->size[0] = width;
    measure->size[1] = height;
}

// Separator ----------------------------------------------------------------------------

void BuildSeparator(HFrame frame, uint32_t style, const FrBuildRecord* build)
{
    if ((build->layers & 1u) == 0) return;
    const bool vertical = (style & UI_CTL_SEPARATOR_VERTICAL) != 0;
    const float* const c = build->client;
    const float w = c[2] - c[0], h = c[3] - c[1];
    // A vertical separator is first laid out lying down, with width and height exchanged: a client
    // of 1 x 100 gives a rectangle 100 wide and 1 high, which the transform below stands up.
    const float r[4] = {c[0], c[1], c[0] + (vertical ? h : w), c[1] + (vertical ? w : h)};
    HGrModel model = nullptr;
    if ((style & UI_CTL_SEPARATOR_BAR) != 0) {
        // The bar overshoots its client by 7 at the start and 8 at the end, so 0 to 100 is drawn
        // from -7 to 108. Widening comes before the turn, hence a vertical bar grows along its
        // height.
        const float rect[4] = {r[0] - 7, r[1], r[2] + 8, r[3]};
        const float insets[4] = {5, 0, 5, 0};
        const uint32_t size[2] = {32, 16};
        FrAddTextureBorderEx(frame, rect, insets, UiCtlArtName(UI_CTL_ART_SEPARATOR_BAR).text, size, kTexOp, 0, 0,
                             &model);
    } else {
        const uint32_t id = (style & UI_CTL_SEPARATOR_LIGHT) != 0 ? UI_CTL_ART_SEPARATOR_LIGHT : UI_CTL_ART_SEPARATOR;
        const uint32_t size[2] = {32, 4};
        const float src[2] = {0, 0}, srcSize[2] = {32, 1};
        FrAddTexture(frame, r, UiCtlArtName(id).text, size, src, srcSize, kTexOp, 0, 0, &model);
    }
    if (model == nullptr) return;
    if (vertical) {
        // (x, y) -> (y + 0.5, x + 0.5): the horizontal picture stands upright.
        GrTransLoadAxes(GR_STACK_MODEL, Vec4{0, 1, 0, 0.5f}, Vec4{1, 0, 0, 0.5f}, Vec4{0, 0, 1, 0});
        // The model takes its transform from the GR_STACK_MODEL stack, so the axes must be loaded
        // first. With them the point (100, 0) lands on (0.5, 100.5).
        GrModelSetTransform(model, 0);
    }
    // The handle received through model belongs to this function and has to be closed for both
    // directions.
    HandleClose(model);
}

// Toggle box ----------------------------------------------------------------------------

enum : uint32_t {
    kToggleHighlight = 0x1,
    kToggleOn = 0x2,
};

// Both flags share one word: the highlight flag is set by message, while the on flag changes by
// message or by click. A click notifies the parent but Set does not, so a parent can set the
// toggle from its own handler without being called back.
class CToggle : public CtlInstanceOps {
public:
    uint32_t state = 0;
    uint32_t image = 0;

    void OnAttach(const uintptr_t* param) override
    {
        image = param != nullptr ? static_cast<uint32_t>(*param) : 0;
        if (FrTestStyle(frame, UI_CTL_TOGGLE_NO_BOX) != 0) FrSetMouseFlags(frame, 0, kIgnoreMouse);
    }

    void OnMouseUp(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // A release counts as a click just when it is button 0 and the pointer is still over the
        // frame.
        if (mouse == nullptr || mouse->button != 0 || mouse->over == 0) return;
        // The flag flips before the parent hears of it, so the code describes the new state: 0x1
        // becomes 0x3 and sends 7, 0x3 becomes 0x1 and sends 6.
        state ^= kToggleOn;
        FrInvalidate(frame);
        FrNotifyParent(frame, (state & kToggleOn) != 0 ? 7 : 6, 0, 0);
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        const bool on = (state & kToggleOn) != 0;
        const float* const r = build->client;
        // Mask bits 1, 2 and 4 stand for layers 0, 1 and 2, the numbers passed to FrDrawElement.
        // The on flag affects the parts in all three, so changing it invalidates the whole frame.
        if ((build->layers & 1u) != 0 && FrTestStyle(frame, UI_CTL_TOGGLE_NO_BOX) == 0)
            FrDrawElement(frame, on ? 1 : 2, 0, r, 0, nullptr);
        if ((build->layers & 2u) != 0) FrDrawElement(frame, on ? 4 : 5, image, r, 1, nullptr);
        // The highlight shows for the message flag or for the pointer, but not while the toggle is
        // on.
        const bool hot = (state & kToggleHighlight) != 0 || FrIsMouseOver(frame) != 0;
        if ((build->layers & 4u) != 0 && !on && hot) FrDrawElement(frame, 3, 0, r, 2, nullptr);
    }

    void OnMouseOver(uintptr_t) override { FrInvalidateLayers(frame, 4u); }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr) return;
        // The side is the smallest of the offered width, the offered height and 24: 40 x 18 gives
        // 18 x 18, 100 x 50 gives 24 x 24.
        const float side = std::min({measure->width, measure->height, 24.0f});
        WriteSize(arg, side, side);
    }

    void Set(uint32_t bit, bool on)
    {
        const uint32_t next = on ? state | bit : state & ~bit;
        if (next == state) return;
        state = next;
        FrInvalidate(frame);
    }

    static void ClassInfo(FrClassInfo*) {}
};

// Panel button ----------------------------------------------------------------------------

constexpr uint32_t kPanelButtonStyle = 0x280;
constexpr uint32_t kPanelButtonMouse = 17;

// Auto-complete skin's suggestion frame: true when the list opens downward
// (the frame's centre lies above its parent's).
bool OpensDownward(HFrame frame)
{
    float pos[2] = {}, size[2] = {}, parent[2] = {};
    uint32_t anchors = 0;
    FrGetGeometry(frame, pos, size, parent, &anchors);
    // The y axis grows upwards. A frame at 400 with height 100 in a parent 600 high has its centre
    // at 450, beyond 300, so the result is true; a centre exactly in the middle gives false.
    return pos[1] + size[1] / 2 > parent[1] / 2;
}

} // namespace

uint32_t UiCtlSeparatorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    const uint32_t style = record->style;
    const float u = FrGetPixelUnit();
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrSetMouseFlags(record->frame, 0, kIgnoreMouse);
        return 0;
    case FR_MSG_BUILD:
        BuildSeparator(record->frame, style, reinterpret_cast<const FrBuildRecord*>(arg));
        return 0;
    case FR_MSG_INSETS:
        if ((style & UI_CTL_SEPARATOR_BAR) != 0)
            UiCtlArtInsets(out, 0, 0, 0, 0, "UiCtlSeparator: no insets out");
        else if ((style & UI_CTL_SEPARATOR_VERTICAL) != 0)
            UiCtlArtInsets(out, 3 * u, 0, 3 * u, 0, "UiCtlSeparator: no insets out");
        else
            UiCtlArtInsets(out, 0, 3 * u, 0, 4 * u, "UiCtlSeparator: no insets out");
        return 0;
    case FR_MSG_MEASURE: {
        // Thickness is the one dimension asked for; the length is reported as 0 and has to come
        // from the parent's layout.
        const float thickness = (style & UI_CTL_SEPARATOR_BAR) != 0 ? 12 * u : u;
        if ((style & UI_CTL_SEPARATOR_VERTICAL) != 0)
            WriteSize(arg, thickness, 0);
        else
            WriteSize(arg, 0, thickness);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlToggleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const uint32_t id = record->message;
    // Other small controls use the same message numbers with other meanings, so a sender must know
    // it is talking to a toggle. The parameter word holds the instance; while it is 0 the message
    // falls through to the instance procedure.
    if ((id == UI_CTL_TOGGLE_MSG_HIGHLIGHT || id == UI_CTL_TOGGLE_MSG_IMAGE || id == UI_CTL_TOGGLE_MSG_SET) &&
        record->param != nullptr && *record->param != 0) {
        CToggle* const toggle = UiCtlInstance<CToggle>::Get(record);
        if (id == UI_CTL_TOGGLE_MSG_HIGHLIGHT) toggle->Set(kToggleHighlight, arg != 0);
        if (id == UI_CTL_TOGGLE_MSG_SET) toggle->Set(kToggleOn, arg != 0);
        if (id == UI_CTL_TOGGLE_MSG_IMAGE && toggle->image != static_cast<uint32_t>(arg)) {
            toggle->image = static_cast<uint32_t>(arg);
            FrInvalidate(record->frame);
        }
        return 0;
    }
    if (id == FR_MSG_MEASURE && record->param != nullptr && *record->param != 0) {
        UiCtlInstance<CToggle>::Get(record)->OnMeasure(arg);
        return 0;
    }
    return UiCtlInstance<CToggle>::Proc(record, arg, out);
}

// The panel stands in for one inner button, its child 0: control messages go down to the button,
// most of its notifications go up as the panel's own, and the button's measured size is reported
// as the panel's.
uint32_t UiCtlPanelButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, UiCtlTipProc)) return 0;
    const HFrame frame = record->frame;
    const HFrame button = FrGetChildById(frame, 0);
    const uint32_t id = record->message;
    if (id >= FR_MSG_CONTROL && id < FR_MSG_UI) return button != 0 ? FrSendMsg(button, id, arg, out) : 0;
    switch (id) {
    case FR_MSG_ATTACH: {
        const uintptr_t param = arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : 0;
        // The upper style bits pass through to the button while the low ten are replaced: a panel
        // style of 0x8123 creates a button of style 0x8280.
        const uint32_t style = (record->style & ~0x3FFu) | kPanelButtonStyle;
        const HFrame child = FrCreate(frame, style, 0, UiCtlBtnProc, param, nullptr);
        if (child != 0) FrSetProcFlags(child, UiCtlBtnProc, 1, 0);
        return 0;
    }
    case FR_MSG_ENABLE:
        if (button != 0) FrEnable(button, arg != 0 ? 1 : 0);
        // The mouse flags of panel and button are switched together with the enabled state; the
        // base still gets the message afterwards.
        FrSetMouseFlags(frame, arg != 0 ? kPanelButtonMouse : 0, kIgnoreMouse);
        if (button != 0) FrSetMouseFlags(button, arg != 0 ? kPanelButtonMouse : 0, kIgnoreMouse);
        break;
    case FR_MSG_INSETS: {
        // The base has to fill the four insets before each is reduced by 2, so 6 becomes 4.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        if (out != nullptr)
            for (uint32_t i = 0; i < 4; ++i) static_cast<float*>(out)[i] -= 2;
        return result;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes above the mouse-down one go on to the panel's parent with their argument and data;
        // the others are left to the base.
        if (note != nullptr && note->code > FR_NOTIFY_MOUSE_DOWN) {
            FrNotifyParent(frame, note->code, note->arg, note->data);
            return 0;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (button != 0 && measure != nullptr && measure->size != nullptr) {
            const float available[2] = {measure->width, measure->height};
            FrMeasure(button, available, measure->size);
        }
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlHeadingProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlTextProc)) return 0;
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrSetFont(record->frame, 8);
        return 0;
    case FR_MSG_INSETS: {
        // Depends on the font chosen at attach: a height of 18 gives 9. The base then receives the
        // out buffer already filled.
        const float half = (record->style & UI_CTL_HEADING_SPACED) != 0 ? FrGetFontHeight(record->frame) / 2 : 0;
        UiCtlArtInsets(out, 0, half, 0, half, "UiCtlHeading: no insets out");
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlTitleBandProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, nullptr)) return 0;
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        const float* const r = build->frame;
        if ((build->layers & 1u) != 0) {
            // Measured from the outer frame rectangle, whose r[3] is the top edge: the band
            // reaches 20 into the frame and 12 beyond it. A frame of {0, 0, 200, 100} gets the
            // band {5, 80, 195, 112}.
            const float band[4] = {r[0] + 5, r[3] - 20, r[2] - 5, r[3] + 12};
            const uint32_t size[2] = {128, 32};
            FrAddTextureBorder(frame, band, UiCtlArtName(UI_CTL_ART_TITLE_BAND).text, size, kTexOp, 0, 0, nullptr);
        }
        const char16_t* const title = FrGetTitle(frame);
        if ((build->layers & 8u) != 0 && title != nullptr && title[0] != 0) {
            const float rect[4] = {r[0] + 32, r[3] - 20, r[2] - 32, r[3]};
            FrAddText(frame, title, -1, rect, 20, 1, 64, 0xFFDCDCDC, nullptr, nullptr, 3);
        }
        break;
    }
    case FR_MSG_INSETS:
        // Reserves the 20 units that the band covers inside the frame, so the two numbers have to
        // change together.
        UiCtlArtInsets(out, 0, 0, 0, 20, "UiCtlTitleBand: no insets out");
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlEditBlurProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, UiCtlEditProc)) return 0;
    if (record->message == FR_MSG_ATTACH) {
        UiCtlArtParam(record, arg, UiCtlEditBlurProc);
        return 0;
    }
    if (record->message == FR_MSG_OWN_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (note != nullptr && note->code >= 9 && note->code <= 11) {
            // Codes 9, 10 and 11 map to bits 1, 2 and 4. With flags 0x2, code 10 keeps the focus
            // while 9 and 11 drop it. The base sees the notification either way, after the focus
            // change.
            const uint32_t keep = 1u << (note->code - 9);
            if ((record->flags & keep) == 0) FrSetFocus(0);
        }
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The plus button: the front end's button in its other look, captioned "+",
// 16 units wider than its caption.
class CPlusButton : public CtlInstanceOps {
public:
    // Style bit 0x8000 is UI_CTL_BTN_FRAMED, without which the button skin draws no background.
    // The style pointer can be null, hence the check.
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlBtnProc;
        if (info->style != nullptr) *info->style |= 0x8000;
        info->baseParam |= UI_CTL_BTN_ALT_LOOK;
    }
    void OnAttach(const uintptr_t*) { CtlButtonSetText(frame, TextEncodeIdArgs(8, 7, u"+", 0)); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        // The base must measure the caption first; the extra 16 then turns a width of 14 into 30.
        if (record->message != FR_MSG_MEASURE) return false;
        *result = FrCallBaseProc(record, arg, out);
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure != nullptr && measure->size != nullptr) measure->size[0] += 16;
        return true;
    }
};

} // namespace

uint32_t UiCtlPlusButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPlusButton>::Proc(record, arg, out);
}

uint32_t UiCtlAutoEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (UiCtlArtClassMsg(record, arg, CtlEditAutoCompleteProc)) return 0;
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrAddProc(record->frame, UiCtlEditBoxProc, 0);
        return 0;
    case UI_CTL_AUTO_MSG_LOOK:
        if (out != nullptr)
            *static_cast<CtlEditAutoCompleteParams*>(out) = {UiCtlSelectableTextProc, UiCtlSuggestFrameProc, 1.0f,
                                                             -1.0f, 0.0f, 0.0f, 100.0f};
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Has no class step of its own: a message it does not answer, class messages included, goes to
// UiCtlViewProc.
uint32_t UiCtlSuggestFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        if (element == nullptr || element->kind != 0) break;
        float rect[4] = {element->rect[0], element->rect[1], element->rect[2], element->rect[3]};
        // Exchanging the lower and upper edges turns the border art over, so one texture serves
        // both directions: {0, 0, 100, 40} becomes {0, 40, 100, 0}.
        if (OpensDownward(record->frame)) std::swap(rect[1], rect[3]);
        const uint32_t size[2] = {32, 32};
        FrAddTextureBorder(record->frame, rect, UiCtlArtName(UI_CTL_ART_SUGGEST).text, size, kTexOp, 0,
                           element->layer, element->model);
        return 0;
    }
    case FR_MSG_INSETS:
        // The narrower inset of 2 changes sides with the direction, in step with the turned border
        // above.
        if (OpensDownward(record->frame))
            UiCtlArtInsets(out, 4, 2, 4, 4, "UiCtlSuggestFrame: no insets out");
        else
            UiCtlArtInsets(out, 4, 4, 4, 2, "UiCtlSuggestFrame: no insets out");
        return 0;
    default:
        break;
    }
    return UiCtlViewProc(record, arg, out);
}
