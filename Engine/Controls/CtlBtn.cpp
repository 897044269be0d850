// The button control (see CtlBtn.h).
//
// The caption array holds either a ready display text (label start 0) or an
// encoded text with its terminator, followed, once message 48 delivered it,
// by its display text (label start = its index); label start -1 means an
// encoded caption still waiting, or no caption. The mnemonic key registered
// for the drawn caption is kept, so that every change of the caption
// releases exactly what was registered. The instance lives in the frame's
// procedure slot (CtlInstance).
// Main event context's thread only.
#include "Engine/Controls/CtlBtn.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Token.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Turns the messages of one frame into a push, toggle or radio button, with Handle deciding for
// each message what changes and whether the base sees it too. An encoded caption is stored and
// sent off for decoding; when the text comes back it is appended, the layout is requested and the
// mnemonic registered. Build sends the caption to the frame as a message, which CaptionRun draws
// unless another procedure takes it. Mouse, keys and the click message all end in Click, which
// updates the check state and notifies the parent. Messages and notifications can run code that
// destroys the frame, so FrIsValid is asked before the instance is used again.
constexpr uint32_t STATE_CHECKED = 0x1;
constexpr uint32_t STATE_BLINK = 0x2;     // caption hidden
constexpr uint32_t STATE_PRESSED = 0x4;

constexpr uint32_t kImageLayerBit = 1u << FR_LAYER_IMAGE;
constexpr uint32_t kTextLayerBit = 1u << FR_LAYER_TEXT;
constexpr uint32_t kKeyCodes = 117;
constexpr uint32_t kUnderlineEffect = 0x2;

struct Button : CtlInstanceOps {
    uint32_t state = 0;
    TArray<char16_t> caption{128};
    int32_t labelStart = -1;
    HFrameImageList images = nullptr;
    // Which image of the list is drawn.
    uint32_t cell = 0;
    // The blink interval, where 0 also means that the button is not blinking.
    float blink = 0.0f;
    uint32_t mnemonic = 0;      // registered key, 0: none

    // Names the procedure that receives the messages for which Handle returns true.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// Only toggle and radio buttons can have a box, and CTL_BTN_NO_BOX takes it away from them.
bool HasBox(HFrame frame)
{
    return FrTestStyle(frame, CTL_BTN_TOGGLE | CTL_BTN_RADIO) != 0 && FrTestStyle(frame, CTL_BTN_NO_BOX) == 0;
}

// The mnemonic ----------------------------------------------------------------------------------

void ReleaseMnemonic(HFrame frame, Button* b)
{
    // Nothing is registered, so a repeated release does nothing.
    if (b->mnemonic == 0) return;
    // These two calls must mirror the two registrations in RegisterMnemonic, flags included.
    FrUnregisterKey(frame, b->mnemonic, 0);
    FrUnregisterKey(frame, b->mnemonic, FR_KEY_PRIORITY | FR_KEY_ALT);
    b->mnemonic = 0;
}

// The mnemonic is the character after the first underscore: "Save _as" finds 'a', folds it to 'A'
// (65) and registers that key both plain and with Alt. An underscore at the very end is followed
// by the terminator, which is neither digit nor letter, so no key is registered.
void RegisterMnemonic(HFrame frame, Button* b)
{
    ReleaseMnemonic(frame, b);
    if (b->labelStart < 0) return;
    const char16_t* const label = b->caption.Data() + b->labelStart;
    const char16_t* mark = label;
    while (*mark != 0 && *mark != u'_') ++mark;
    if (*mark == 0) return;
    char16_t c = mark[1];
    // Only a to z are folded. Accented letters such as U+00E9 (233) lie beyond kKeyCodes and are
    // refused below.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    const bool digit = c >= u'0' && c <= u'9';
    // Only characters with a key code of their own can be pressed.
    if ((!digit && StrIsLetterW(c) == 0) || c >= kKeyCodes) return;
    b->mnemonic = c;
    FrRegisterKey(frame, c, 0);
    FrRegisterKey(frame, c, FR_KEY_PRIORITY | FR_KEY_ALT);
}

// Caption ---------------------------------------------------------------------------------------

void SetEncoded(HFrame frame, Button* b, const uint16_t* text)
{
    // The words and the label start are in place before the request, so the decoded text would be
    // handled correctly even if it arrived during the call.
    CtlStoreEncoded(&b->caption, text);
    b->labelStart = -1;
    FrRequestText(frame, text, 0);
}

void CaptionChanged(HFrame frame, Button* b)
{
    FrInvalidateLayers(frame, kTextLayerBit);
    FrRequestLayout(frame);
    // Reads the caption through labelStart, so both must be final before CaptionChanged is called.
    RegisterMnemonic(frame, b);
}

// Clicking --------------------------------------------------------------------------------------

bool IsButton(HFrame frame) { return FrHasProc(frame, CtlBtnProc) != 0; }

void Redraw(HFrame frame)
{
    FrInvalidate(frame);
    FrRequestLayout(frame);
}

// Unchecks the other radio buttons of the clicked one's group.
void UncheckGroup(HFrame frame)
{
    const HFrame parent = FrGetParent(frame);
    // A button with CTL_BTN_GROUP starts a group. For siblings A (group), B, C, D (group), a click
    // on C unchecks B and A going back and stops at A; going forward it stops at D without
    // touching it. A clicked button that starts its group has nothing before it to uncheck. Going
    // back, frames that are not buttons are skipped; going forward, the first one ends the group.
    if (FrTestStyle(frame, CTL_BTN_GROUP) == 0) {
        for (HFrame s = FrGetRelated(parent, FR_REL_PREV_CREATED, frame); s != 0;
             s = FrGetRelated(parent, FR_REL_PREV_CREATED, s)) {
            if (!IsButton(s)) continue;
            // The set-check message does not notify the parent, so the other buttons go off
            // silently.
            FrSendMsg(s, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
            if (FrTestStyle(s, CTL_BTN_GROUP) != 0) break;
        }
    }
    for (HFrame s = FrGetRelated(parent, FR_REL_NEXT_CREATED, frame); s != 0;
         s = FrGetRelated(parent, FR_REL_NEXT_CREATED, s)) {
        if (!IsButton(s) || FrTestStyle(s, CTL_BTN_GROUP) != 0) break;
        FrSendMsg(s, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
    }
}

void Click(HFrame frame, Button* b)
{
    // Covers every route into a click, whether by mouse, key or message.
    if (FrIsEnabledTree(frame) == 0) return;
    if (FrTestStyle(frame, CTL_BTN_TOGGLE) != 0) {
        b->state ^= STATE_CHECKED;
        const bool on = (b->state & STATE_CHECKED) != 0;
        Redraw(frame);
        FrNotifyParent(frame, on ? CTL_BTN_ON : CTL_BTN_OFF, 0, 0);
        // The parent's handler may have destroyed the frame, and b with it.
        if (FrIsValid(frame) == 0) return;
    } else if (FrTestStyle(frame, CTL_BTN_RADIO) != 0) {
        const bool wasOn = (b->state & STATE_CHECKED) != 0;
        // A radio button that is already on sends no second CTL_BTN_ON, but the click notification
        // below still goes out.
        if (!wasOn) {
            b->state |= STATE_CHECKED;
            Redraw(frame);
            FrNotifyParent(frame, CTL_BTN_ON, 0, 0);
            if (FrIsValid(frame) == 0) return;
        }
        UncheckGroup(frame);
        if (FrIsValid(frame) == 0) return;
    }
    // Sent last, because the instance may be gone afterwards. The callers of Click don't touch b
    // after it returns either.
    FrNotifyParent(frame, CTL_BTN_CLICKED, 0, 0);
}

// Drawing and measuring -------------------------------------------------------------------------

void DrawFace(HFrame frame, const Button* b, const FrElementRecord* element)
{
    uint32_t colour = 0xFF404040u;
    // Checked or pressed takes precedence over the mouse-over colour.
    if ((b->state & (STATE_CHECKED | STATE_PRESSED)) != 0)
        colour = 0xFF8080FFu;
    else if (FrIsMouseOver(frame) != 0)
        colour = 0xFF808080u;
    const float rect[4] = {element->rect[0] + 1.0f, element->rect[1] + 1.0f, element->rect[2] - 1.0f,
                           element->rect[3] - 1.0f};
    CtlAddSolid(frame, rect, colour, element->layer, element->model);
}

// Box metrics {height, width, gap}, asked of the frame's top procedure.
void BoxMetrics(HFrame frame, float* metrics)
{
    // Zeroed first because Button's own answer writes nothing. The question goes through the frame
    // so that another procedure can supply the sizes.
    metrics[0] = metrics[1] = metrics[2] = 0.0f;
    FrSendMsg(frame, CTL_BTN_MSG_BOX_METRICS, 0, metrics);
}

void Build(HFrame frame, Button* b, const FrBuildRecord* build)
{
    float metrics[3];
    BoxMetrics(frame, metrics);
    if (FrIsValid(frame) == 0) return;
    const bool box = HasBox(frame);
    const float H = build->height;
    float image[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // An image list takes the place of the box. Either one starts at the left edge and is centred
    // vertically: a cell 16 high in a frame 24 high runs from 4 to 20.
    if (b->images != nullptr) {
        float cell[2];
        FrImageListGetCellSize(b->images, cell);
        image[1] = (H - cell[1]) / 2.0f;
        image[2] = cell[0];
        image[3] = (H + cell[1]) / 2.0f;
    } else if (box) {
        image[1] = (H - metrics[0]) / 2.0f;
        image[2] = metrics[1];
        image[3] = (H + metrics[0]) / 2.0f;
    }
    if ((build->layers & kImageLayerBit) != 0) {
        if (b->images != nullptr)
            FrAddImageListItem(frame, image, b->images, b->cell, FR_LAYER_IMAGE, nullptr);
        else if (box)
            FrDrawElement(frame, 1, 0, image, FR_LAYER_IMAGE, nullptr);
        if (FrIsValid(frame) == 0) return;
    }
    // An encoded caption that is still waiting has no display text, so nothing is drawn for it.
    if ((build->layers & kTextLayerBit) != 0 && b->labelStart != -1) {
        // The caption begins after the image or box, and the gap is added only for buttons with a
        // box. With neither, it gets the full width.
        const float rect[4] = {image[2] + (box ? metrics[2] : 0.0f), 0.0f, build->width, H};
        const uint32_t blink = (b->state & STATE_BLINK) != 0 ? 1 : 0;
        // Sent as a message and not drawn directly, so another procedure can draw the caption its
        // own way. Captions beside a box are not centred horizontally.
        FrSendTextMsg(frame, CTL_BTN_MSG_CAPTION_RUN, b->caption.Data() + b->labelStart, -1, rect,
                      box ? FR_TEXT_VCENTRE : FR_TEXT_VCENTRE | FR_TEXT_CENTRE, kUnderlineEffect, blink, nullptr,
                      nullptr);
    }
}

void CaptionRun(HFrame frame, const Button* b, const FrTextRecord* run)
{
    ED_ASSERT_MSG(run != nullptr, "CtlBtnProc: no caption run");
    // The hidden half of a blink draws nothing, but Measure ignores it, so the button keeps its
    // size.
    if ((b->state & STATE_BLINK) != 0) return;
    uint32_t colour = 0xFFDCDCDCu;
    // Disabled is tested first, so a disabled button does not light up under the mouse.
    if (FrIsEnabledTree(frame) == 0)
        colour = 0xFF808080u;
    else if (FrIsMouseOver(frame) != 0)
        colour = 0xFFFFFFFFu;
    FrAddText(frame, run->text, run->count, run->rect, run->layoutFlags, -1, run->effectFlags, colour, run->info,
              run->models, FR_LAYER_TEXT);
}

void Measure(HFrame frame, const Button* b, const FrMeasureMsg* msg)
{
    float metrics[3];
    BoxMetrics(frame, metrics);
    if (FrIsValid(frame) == 0) return;
    const bool box = HasBox(frame);
    float size[2] = {0.0f, 0.0f};
    // Without display text the size comes from the image cell, or else from a square as high as
    // the font.
    if (b->labelStart == -1) {
        if (b->images != nullptr) {
            FrImageListGetCellSize(b->images, size);
        } else {
            size[0] = size[1] = FrGetFontHeight(frame);
        }
    } else {
        const float available[4] = {0.0f, 0.0f, msg->width, msg->height};
        const uint32_t flags = FR_TEXT_VCENTRE | FR_TEXT_CENTRE | (box ? FR_TEXT_ONE_LINE : 0u);
        FrMeasureText(frame, b->caption.Data() + b->labelStart, -1, available, flags, -1, kUnderlineEffect, nullptr,
                      size);
    }
    static constexpr float kMinimum[4] = {1.0f, 3.0f, 4.5f, 6.0f};
    // The two width style bits pick how many times wider than high the button must be at least. A
    // 30 by 16 caption with factor 4.5 becomes 72 wide. The box is added afterwards: with a box 20
    // high, 18 wide and a gap of 4, the result is 94 by 20.
    size[0] = std::max(size[0], kMinimum[FrTestStyle(frame, CTL_BTN_WIDTH_MASK) >> 18] * size[1]);
    if (box) {
        size[0] += metrics[1] + metrics[2];
        size[1] = std::max(size[1], metrics[0]);
    }
    msg->size[0] = size[0];
    msg->size[1] = size[1];
}

// Blinking --------------------------------------------------------------------------------------

void Blink(HFrame frame, Button* b, const float* interval)
{
    if (interval != nullptr && b->blink == 0.0f) {
        b->state ^= STATE_BLINK;
        b->blink = *interval;
        FrSetTimer(frame, 0, b->blink);
    } else if (interval == nullptr && b->blink != 0.0f) {
        b->state ^= STATE_BLINK;
        FrKillTimer(frame, 0);
        b->blink = 0.0f;
    } else if (interval != nullptr) {
        // Already blinking: only the interval changes, and it takes effect when the running timer
        // next expires.
        b->blink = *interval;
    }
    FrInvalidateLayers(frame, kTextLayerBit);
}

// Attaching -------------------------------------------------------------------------------------

void RegisterStyleKeys(HFrame frame)
{
    // These keys arrive as FR_MSG_KEY_DOWN, the same path as the mnemonic.
    if (FrTestStyle(frame, CTL_BTN_ESCAPE) != 0) FrRegisterKey(frame, 9, FR_KEY_PRIORITY);
    if (FrTestStyle(frame, CTL_BTN_ENTER) != 0) {
        FrRegisterKey(frame, 20, FR_KEY_PRIORITY);
        FrRegisterKey(frame, 105, FR_KEY_PRIORITY);
        FrRegisterKey(frame, 21, 0);
    }
    if (FrTestStyle(frame, CTL_BTN_KEYS) != 0) {
        FrRegisterKey(frame, 20, 0);
        FrRegisterKey(frame, 105, 0);
        FrRegisterKey(frame, 21, 0);
    }
}

// Handles a message for the instance; false when the message ends here (not passed on).
bool Handle(const FrMsgRecord* record, Button* b, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case CTL_BTN_MSG_CLICK:
        // Ignored while the mouse holds the button down.
        if ((b->state & STATE_PRESSED) == 0) Click(frame, b);
        return false;
    case CTL_BTN_MSG_SET_CHECK: {
        const uint32_t checked = arg != 0 ? STATE_CHECKED : 0;
        // Setting the state it already has causes no redraw, and in neither case is the parent
        // told.
        if ((b->state & STATE_CHECKED) != checked) {
            b->state ^= STATE_CHECKED;
            Redraw(frame);
        }
        return false;
    }
    case CTL_BTN_MSG_GET_CHECK:
    case CTL_BTN_MSG_GET_PRESSED:
        ED_ASSERT_MSG(out != nullptr, "CtlBtnProc: no out word");
        *static_cast<uint32_t*>(out) =
            (b->state & (record->message == CTL_BTN_MSG_GET_CHECK ? STATE_CHECKED : STATE_PRESSED)) != 0 ? 1 : 0;
        return false;
    case CTL_BTN_MSG_SET_CELL:
        b->cell = static_cast<uint32_t>(arg);
        // Every cell has the list's one cell size, so a new index needs no layout, unlike a new
        // list.
        FrInvalidateLayers(frame, kImageLayerBit);
        return false;
    case CTL_BTN_MSG_SET_IMAGES: {
        const auto images = reinterpret_cast<HFrameImageList>(arg);
        const HFrameImageList old = b->images;
        // Duplicated before the old handle is closed, so setting the list that is already in use
        // does not lose it.
        b->images = images != nullptr ? HandleDuplicate(images) : nullptr;
        if (old != nullptr) HandleClose(old);
        FrInvalidateLayers(frame, kImageLayerBit);
        FrRequestLayout(frame);
        return false;
    }
    case CTL_BTN_MSG_SET_TEXT:
        ED_ASSERT_MSG(arg != 0, "CtlBtnProc: no encoded caption");
        // The old key is released now, or it would go on clicking the button while the new caption
        // is being decoded.
        ReleaseMnemonic(frame, b);
        SetEncoded(frame, b, reinterpret_cast<const uint16_t*>(arg));
        return false;
    case CTL_BTN_MSG_BLINK:
        Blink(frame, b, reinterpret_cast<const float*>(arg));
        return false;
    case CTL_BTN_MSG_SET_LABEL: {
        ED_ASSERT_MSG(arg != 0, "CtlBtnProc: no caption");
        const auto* const text = reinterpret_cast<const char16_t*>(arg);
        ReleaseMnemonic(frame, b);
        b->caption.Shrink(0);
        b->caption.Append(text, StrLenW(text) + 1);
        // Label start 0 marks a caption with no encoded source, which the text messages below
        // leave alone.
        b->labelStart = 0;
        CaptionChanged(frame, b);
        return false;
    }
    case CTL_BTN_MSG_CAPTION_RUN:
        CaptionRun(frame, b, reinterpret_cast<const FrTextRecord*>(arg));
        return false;
    case CTL_BTN_MSG_BOX_METRICS:
        return false;   // zeros unless a procedure above answers
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        // Only the face is drawn here; other elements go on to the base.
        if (element->kind != 0) return true;
        DrawFace(frame, b, element);
        return false;
    }
    case FR_MSG_BUILD:
        Build(frame, b, reinterpret_cast<const FrBuildRecord*>(arg));
        return true;
    case FR_MSG_ENABLE:
    case FR_MSG_FOCUS:
    case FR_MSG_MOUSE_OVER:
    case FR_MSG_SHOW:
        // Face and caption colours depend on the enabled and mouse-over states, so the whole frame
        // is redrawn.
        FrInvalidate(frame);
        return true;
    case FR_MSG_INSETS: {
        auto* const insets = static_cast<float*>(out);
        ED_ASSERT_MSG(insets != nullptr, "CtlBtnProc: no insets out");
        std::fill(insets, insets + 4, 4.0f);
        return false;
    }
    case FR_MSG_KEY_DOWN:
        // The key itself is not examined: every key that reaches the button counts as a click.
        Click(frame, b);
        return true;
    case FR_MSG_MOUSE_DOWN: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse->button != 0 || FrIsEnabledTree(frame) == 0) return true;
        b->state |= STATE_PRESSED;
        FrInvalidate(frame);
        // With this style the click comes on the press, and the release below does not click
        // again.
        if (FrTestStyle(frame, CTL_BTN_CLICK_ON_PRESS) != 0) Click(frame, b);
        return true;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if ((mouse->captured & 1) == 0) return true;
        const uint32_t pressed = mouse->over != 0 ? STATE_PRESSED : 0;
        // While the mouse is captured, dragging off the button lifts it and dragging back presses
        // it again, so a release outside does not click.
        if ((b->state & STATE_PRESSED) != pressed) {
            b->state ^= STATE_PRESSED;
            FrInvalidate(frame);
        }
        return true;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse->button != 0 || (b->state & STATE_PRESSED) == 0) return true;
        // Cleared before Click, because the instance may not survive it and because a click
        // message sent by the parent's handler would otherwise be ignored.
        b->state &= ~STATE_PRESSED;
        FrInvalidate(frame);
        if (mouse->over != 0 && FrTestStyle(frame, CTL_BTN_CLICK_ON_PRESS) == 0) Click(frame, b);
        return true;
    }
    case FR_MSG_MEASURE:
        Measure(frame, b, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    case FR_MSG_FONT:
        // The caption is laid out in the new font as well as the face redrawn.
        FrInvalidateLayers(frame, 1u | kTextLayerBit);
        FrRequestLayout(frame);
        return true;
    case FR_MSG_TEXT_READY: {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        // A ready caption set meanwhile is not replaced by a late decode.
        if (b->caption.Empty() || b->labelStart == 0) return true;
        // A display text from an earlier decode is cut off first. With 10 encoded words the new
        // text starts at index 10, and a second decode shrinks the array back to 10 before
        // appending.
        if (b->labelStart > 0) b->caption.Shrink(static_cast<uint32_t>(b->labelStart));
        b->labelStart = static_cast<int32_t>(b->caption.Count());
        b->caption.Append(ready->text, StrLenW(ready->text) + 1);
        CaptionChanged(frame, b);
        return true;
    }
    case FR_MSG_TIMER:
        if (reinterpret_cast<const FrTimerMsg*>(arg)->id == 0 && b->blink != 0.0f) {
            b->state ^= STATE_BLINK;
            // The timer is set again at each expiry, using the current interval.
            FrSetTimer(frame, 0, b->blink);
            FrInvalidateLayers(frame, kTextLayerBit);
        }
        return true;
    case FR_MSG_TEXT_SET:
        if (b->caption.Empty() || b->labelStart == 0) return true;
        // Drops the decoded text but keeps the encoded words before it, which are then requested
        // again. Until the answer comes the button has neither caption nor mnemonic.
        if (b->labelStart > 0) {
            ReleaseMnemonic(frame, b);
            b->caption.Shrink(static_cast<uint32_t>(b->labelStart));
            b->labelStart = -1;
        }
        CtlRequestStored(frame, &b->caption, 0);
        return true;
    default:
        return true;
    }
}

} // namespace

void Button::OnAttach(const uintptr_t* param)
{
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    RegisterStyleKeys(frame);
    // The creation parameter is an optional encoded caption; 0 creates a button without one.
    if (param != nullptr && *param != 0) SetEncoded(frame, this, reinterpret_cast<const uint16_t*>(*param));
}

void Button::OnDetach()
{
    // Keys can be released only while the frame still exists, but the image list is the button's
    // own handle and is closed in either case.
    if (FrIsValid(frame) != 0) ReleaseMnemonic(frame, this);
    if (images != nullptr) HandleClose(images);
    images = nullptr;
}

bool Button::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    // The two results have opposite senses: Handle returns true to pass a message on, OnMessage
    // returns true when it ends here.
    return !Handle(record, this, arg, out);
}

uint32_t CtlBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Button>::Proc(record, arg, out);
}

void CtlButtonSetText(HFrame frame, const uint16_t* text)
{
    ED_ASSERT_MSG(frame != 0, "CtlButtonSetText: no frame");
    ED_ASSERT_MSG(text != nullptr, "CtlButtonSetText: no text");
    FrSendMsg(frame, CTL_BTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

// Takes plain text, which is copied and shown without decoding. A decode that is still under way
// for an earlier caption will not replace it.
void CtlButtonSetLabel(HFrame frame, const char16_t* text)
{
    ED_ASSERT_MSG(frame != 0, "CtlButtonSetLabel: no frame");
    ED_ASSERT_MSG(text != nullptr, "CtlButtonSetLabel: no text");
    FrSendMsg(frame, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(text), nullptr);
}
