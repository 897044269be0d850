// AttribBtns: the attribute list's decrease and increase buttons. Each is a
// frame holding an engine button (child 0) whose look is drawn by
// AttribBtnDrawProc from one shared picture of both columns' four states;
// the caption is the points the click refunds or costs.
#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/UiCtl/GmCharAttrib.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Shows one attribute's refund or cost on a button and turns a click into a request to the
// character client. The creation parameter names the agent and attribute; the derived class reads
// the record and decides whether the button is shown, usable and what number it bears. A click
// changes nothing on screen by itself: the points and record messages lead back to Refresh, which
// reads the state again. The draw procedure knows only the button frame, so it learns the column
// from the frame's user value. All buttons draw from one image list that lives from class startup
// to class shutdown.
constexpr uint32_t kButtonStyle = 0x8080;
constexpr uint32_t kNumber = 4;
// A record with this cost has a rank that cannot rise, so it must never be compared or shown as a
// number of points.
constexpr int32_t kNoCost = -1;
// The shared picture: 32 x 32 cells on a 128 x 64 sheet, four states of each column.
constexpr uint32_t kArt = 109042, kArtCells = 8;
constexpr uint32_t kArtFormat = IMG_FORMAT_DXT3, kArtOp = 7, kArtFlags = 18;
constexpr float kSide = 32;
constexpr uint32_t kStateNormal = 0, kStateHover = 1, kStatePressed = 2, kStateDisabled = 3;
constexpr uint32_t kCaptionLayout = 5, kCaptionEffects = 0x40;
constexpr uint32_t kCaptionDisabled = 0xFFA0A0A0, kCaptionHover = 0xFFFFF5DF, kCaptionNormal = 0xFFF0F0F0;

HFrameImageList g_art = 0;

// The base of both buttons: the agent and attribute, and the operations
// each column fills in.
class CAttribBtn : public CtlInstanceOps {
public:
    uint32_t agent = 0;
    uint32_t attribute = 0;

    virtual void Refresh() = 0;
    virtual uint32_t Column() const = 0;
    virtual void Click() = 0;
    virtual void SetUpTip() = 0;

    HFrame Button() const { return FrGetChildById(frame, 0); }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter is a slot that holds the address of an AttribRowParam. Both fields are
        // copied, so the caller's record need not outlive the creation.
        const auto* const p = param != nullptr ? reinterpret_cast<const AttribRowParam*>(*param) : nullptr;
        ED_ASSERT_MSG(p != nullptr, "AttribBtn: no agent and attribute");
        // If the run goes on past the assert, the frame stays without a button and without
        // messages.
        if (p == nullptr) return;
        agent = p->agent;
        attribute = p->attribute;
        const HFrame button = FrCreate(frame, kButtonStyle, 0, CtlBtnProc, 0, nullptr);
        // The column is set before the draw procedure is added, because that procedure picks the
        // picture cell and the caption offset from it.
        FrSetUserValue(button, Column());
        FrAddProc(button, AttribBtnDrawProc, 0);
        Refresh();
        SetUpTip();
        FrRegisterMsg(frame, UI_MSG_ATTRIB_POINTS);
        FrRegisterMsg(frame, UI_MSG_ATTRIB_RECORD);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // Only child 0's click counts; its other notifications are dropped.
        if (note != nullptr && note->childId == 0 && note->code == CTL_BTN_CLICKED) Click();
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float pos[2] = {0, 0}, extent[2] = {size->width, size->height};
        // The button fills the frame whatever its size, while the picture keeps its 32 units and
        // is centred at drawing time.
        FrSetPos(Button(), pos, extent);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = kSide;
        m->size[1] = kSide;
    }

    void OnMessageUi(uint32_t id, uintptr_t arg)
    {
        if (id == UI_MSG_ATTRIB_POINTS) {
            // A change of free points can make any attribute affordable, so the agent alone is
            // compared. A record message concerns one attribute, so that is compared as well.
            if (const auto* m = FrUiArg<UI_MSG_ATTRIB_POINTS>(arg); m != nullptr && m->agent == agent) Refresh();
        } else if (id == UI_MSG_ATTRIB_RECORD) {
            const auto* m = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg);
            if (m != nullptr && m->record != nullptr && m->agent == agent && m->record->attribute == attribute) Refresh();
        }
    }

protected:
    void Show(bool shown, bool enabled, uint32_t points) const
    {
        // Showing acts on the whole frame but enabling on the inner button, because StateOf asks
        // the button whether it is enabled.
        FrShow(frame, shown ? 1 : 0);
        FrEnable(Button(), enabled ? 1 : 0);
        CtlButtonSetText(Button(), TextEncodeIdArgs(kNumber, 1, points, 0));
    }
    void Tip(uint32_t kind, float offset) const
    {
        const GmTipCharAttribParam tip = {agent, attribute};
        FrSetTip(Button(), kind, GmTipCharAttribProc, &tip, sizeof tip);
        const float at[2] = {offset, 0};
        FrSetTipParams(Button(), 10, 5, at);
    }
};

class CAttribBtnDec final : public CAttribBtn {
public:
    // Shown while points were bought; usable outside an instance of type 0
    // only where the map allows it.
    void Refresh() override
    {
        const ChCliAttribRecord* const r = CharCliGetAttribute(agent, attribute);
        // Without a record the button keeps its last look; the next matching message tries again.
        if (r == nullptr) return;
        Show(r->level != 0, MsCliGetInstanceType() == 0 || MsCliIsFlag0(), r->refund);
    }
    uint32_t Column() const override { return 0; }
    void Click() override { CharCliDecreaseAttribute(agent, attribute); }
    void SetUpTip() override { Tip(GM_TIP_ATTRIB_LOWER, -13.0f); }
};

class CAttribBtnInc final : public CAttribBtn {
public:
    // Shown while the rank can rise; usable while the free points pay for it.
    void Refresh() override
    {
        const ChCliAttribRecord* const r = CharCliGetAttribute(agent, attribute);
        if (r == nullptr) return;
        // The cost is tested before each use: -1 would count as affordable and, once cast, would
        // read 4294967295. With a cost of 4 and 3 free points the button is shown, disabled, with
        // the caption 4.
        Show(r->cost != kNoCost, r->cost != kNoCost && CharCliGetAttributePoints(agent) >= r->cost,
             r->cost != kNoCost ? uint32_t(r->cost) : 0);
    }
    uint32_t Column() const override { return 1; }
    void Click() override { CharCliIncreaseAttribute(agent, attribute); }
    void SetUpTip() override { Tip(GM_TIP_ATTRIB_RAISE, -46.0f); }
};

template <class C>
uint32_t ButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_ATTRIB_POINTS || record->message == UI_MSG_ATTRIB_RECORD) {
        // The slot holds the instance, and a zero there means that none exists, so the message is
        // dropped.
        if (record->param != nullptr && *record->param != 0)
            UiCtlInstance<C>::Get(record)->OnMessageUi(record->message, arg);
        return 0;
    }
    return UiCtlInstance<C>::Proc(record, arg, out);
}

uint32_t StateOf(HFrame button)
{
    // The order decides the look: disabled wins over pressed, and pressed over hover. Keyboard
    // focus looks the same as the mouse.
    if (FrIsEnabled(button) == 0) return kStateDisabled;
    // Starts at 0, so a button that leaves the message unanswered counts as not pressed.
    uint32_t pressed = 0;
    FrSendMsg(button, CTL_BTN_MSG_GET_PRESSED, 0, &pressed);
    if (pressed != 0) return kStatePressed;
    return FrIsMouseOver(button) != 0 || FrHasFocus(button) != 0 ? kStateHover : kStateNormal;
}

// The 32 x 32 square centred in a rectangle {x0, y0, x1, y1}.
void Centred(const float* rect, float* out)
{
    // For {0, 0, 40, 36} the corner is (4, 2) and the result {4, 2, 36, 34}. A rectangle under 32
    // gives a square that hangs over its edges evenly.
    const float x = (rect[0] + rect[2] - kSide) / 2, y = (rect[1] + rect[3] - kSide) / 2;
    out[0] = x;
    out[1] = y;
    out[2] = x + kSide;
    out[3] = y + kSide;
}

void DrawCaption(HFrame button, const FrTextRecord* run)
{
    const uint32_t state = StateOf(button);
    // Hover is asked again here because StateOf reports a pressed button as pressed only, and its
    // caption keeps the hover colour and shift.
    const bool disabled = state == kStateDisabled, over = FrIsMouseOver(button) != 0 || FrHasFocus(button) != 0;
    const uint32_t colour = disabled ? kCaptionDisabled : over ? kCaptionHover : kCaptionNormal;
    // The caption moves with the picture's state. Under the mouse, a pressed increase button gets
    // (-1, -3) and a decrease button (-1, -1). Disabled, the increase button gets (-1, -3) and the
    // decrease button (-1, -1).
    float dx = over && !disabled ? -1.0f : 0.0f, dy = -1.0f;
    if (FrGetUserValue(button) == 0) {
        if (disabled) dx -= 1;
    } else {
        dy = state == kStatePressed ? -3.0f : -2.0f;
        if (disabled) {
            dx -= 1;
            dy -= 1;
        }
    }
    float rect[4];
    Centred(run->rect, rect);
    // Both edges move by the same amount, so the text area stays 32 wide and high.
    rect[0] += dx;
    rect[2] += dx;
    rect[1] += dy;
    rect[3] += dy;
    FrAddText(button, run->text, run->count, rect, run->layoutFlags + kCaptionLayout, -1,
              run->effectFlags + kCaptionEffects, colour, run->info, run->models, 6);
}

} // namespace

// Increase and pressed gives 2 + 4 = 6. Columns 0 and 1 with states 0 to 3 cover cells 0 to 7, all
// that the list has.
uint32_t AttribBtnCell(uint32_t column, uint32_t state) { return state + 4 * column; }

uint32_t AttribBtnDecProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return ButtonProc<CAttribBtnDec>(record, arg, out);
}

uint32_t AttribBtnIncProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return ButtonProc<CAttribBtnInc>(record, arg, out);
}

uint32_t AttribBtnDrawProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP:
        // A list that exists is kept, so a repeated startup does not create a second one.
        if (g_art == 0) {
            const uint32_t cell[2] = {uint32_t(kSide), uint32_t(kSide)}, sheet[2] = {128, 64};
            g_art = FrImageListCreate(ImgFormat(kArtFormat), kArtOp, kArtFlags, cell, sheet, UiCtlArtName(kArt).text,
                                      kArtCells);
        }
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        if (g_art != 0) HandleClose(g_art);
        // Cleared so that a later startup loads the picture again and no drawing uses the closed
        // handle.
        g_art = 0;
        return 0;
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        if (element == nullptr || element->kind != 0) break;
        if (g_art != 0) {
            float rect[4];
            Centred(element->rect, rect);
            // The clamp keeps the cell within the eight even if the user value is larger than 1.
            const uint32_t column = std::min(FrGetUserValue(record->frame), 1u);
            FrAddImageListItem(record->frame, rect, g_art, AttribBtnCell(column, StateOf(record->frame)), element->layer,
                               element->model);
        }
        // The base is not called for this element, so the engine's own button look does not
        // appear, even when there is no picture.
        return 0;
    }
    case CTL_BTN_MSG_CAPTION_RUN:
        // The run is drawn here in place of the base's caption, with the colour and offset of the
        // current state.
        if (const auto* run = reinterpret_cast<const FrTextRecord*>(arg); run != nullptr) DrawCaption(record->frame, run);
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}
