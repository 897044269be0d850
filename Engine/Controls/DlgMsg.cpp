// The message dialog (see DlgMsg.h).
//
// Layout, in the client rectangle (y upward): the buttons in a row from the
// right along the bottom (2, 5, 4, 6, each at least 120 wide); above them
// the icon (56 x 56) at the top-left, the check box at the bottom-left and
// the message filling the rest from the top. Measuring walks the same steps
// on a rectangle of the base width and adds the parts up.
// Main event context's thread only.
#include "Engine/Controls/DlgMsg.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

constexpr uint32_t kTextStyle = 0x8300;    // vertical bar at the right; re-measures and re-lays out the dialog
constexpr uint32_t kCheckStyle = 0x2300;   // toggle; re-measures and re-lays out the dialog
constexpr uint32_t kEnterEscape = 0x89B00; // 4.5 times as wide as high, no box, Enter and Escape
// The four button styles share the bits of kPlain, 0x88300. Adding 0x1000 gives kEnter, adding
// 0x800 gives kEscape, and adding both gives kEnterEscape, 0x89B00.
constexpr uint32_t kEnter = 0x89300;
constexpr uint32_t kEscape = 0x88B00;
constexpr uint32_t kPlain = 0x88300;

constexpr float kMinButtonWidth = 120;
constexpr float kIconSize = 56;
constexpr float kMargin = 10;
constexpr float kIconGap = 20;
// The two minimums bound only what Measure reports. Layout works with whatever client size it is
// given, even a smaller one.
constexpr float kMinWidth = 330;
constexpr float kMinHeight = 130;

// Layout and Measure share these placements, so a change here moves a part and alters its measured
// size together.
constexpr uint32_t kButtonPlace = MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH;
constexpr uint32_t kIconPlace = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH;
constexpr uint32_t kCheckPlace = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_TAKE_HEIGHT;
constexpr uint32_t kTextPlace = MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_HEIGHT;

// The buttons in the order of the row, from the right.
constexpr int32_t kRowOrder[4] = {DLG_MSG_BUTTON_2, DLG_MSG_BUTTON_5, DLG_MSG_BUTTON_4, DLG_MSG_BUTTON_6};

// The marked-up text's notification of a chosen link (argument: its id).
constexpr uint32_t kLinkChosen = 7;

// The module's own handle, 0 before DlgMsgSetIconList and again after the quit event. While it is
// 0, ShowIcon leaves the icon child without a picture.
HFrameImageList g_icons = 0;

void OnQuit(const EvtEvent*, const void*)
{
    HandleCloseSafe(g_icons);
    g_icons = 0;
}

class Dialog : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlDefGroupProc;
        *info->style |= FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL;
    }
    void OnAttach(const uintptr_t* param);
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    // For the two check box messages, which are valid only with style 0x800. The result can still
    // be 0 if the child itself is gone, so both callers test it.
    HFrame CheckBox() const
    {
        ED_ASSERT_MSG(FrTestStyle(frame, DLG_MSG_CHECK_BOX) != 0, "DlgMsgProc: the dialog has no check box");
        return Child(DLG_MSG_CHECK);
    }
    void CreateButtons();
    void ShowIcon(HFrame icon) const;
    void SetText(const uint16_t* text) const;
    void SetCaption(int32_t child, const uint16_t* text) const;
    void Created();
    void ChildNotify(const FrNotifyRecord* notify);
    void Layout(float width, float height) const;
    void Measure(const FrMeasureMsg* measure) const;
};

// Creates the children and then fills in the message text. Creating a child can run code that
// destroys the dialog, so the frame is tested after each step and the rest is dropped once it is
// gone. The handle is copied to a local so that these tests need not read the object.
void Dialog::OnAttach(const uintptr_t* param)
{
    const HFrame self = frame;
    if (FrTestStyle(self, DLG_MSG_ICON_2 | DLG_MSG_ICON_1 | DLG_MSG_ICON_0) != 0) {
        const HFrame icon = FrCreate(self, 0, DLG_MSG_ICON, CtlImgProc, 0, nullptr);
        if (FrIsValid(self) == 0) return;
        if (FrIsValid(icon) != 0) ShowIcon(icon);
    }
    // The view gets a pointer to this local, which is good only until the method returns.
    const CtlViewFrameDesc content{0, CtlTextMlProc, 0};
    FrCreate(self, kTextStyle, DLG_MSG_TEXT, CtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    if (FrIsValid(self) == 0) return;
    CreateButtons();
    if (FrIsValid(self) == 0) return;
    if (FrTestStyle(self, DLG_MSG_CHECK_BOX) != 0) {
        FrCreate(self, kCheckStyle, DLG_MSG_CHECK, CtlBtnProc, 0, nullptr);
        if (FrIsValid(self) == 0) return;
    }
    // The parameter is a pointer to the word that holds the DlgMsgCreate address. The pointer, the
    // word and the text may each be null, and the message then stays empty. The text comes last
    // because SetText looks up the view by its child id.
    const auto* create = param != nullptr ? reinterpret_cast<const DlgMsgCreate*>(*param) : nullptr;
    if (create != nullptr && create->text != nullptr) SetText(create->text);
}

// Picks the buttons and their keys from the style bits. Style 0x2400 gives 5 (Enter) and 2
// (Escape), and 0x5400 gives 6 (Enter), 4 (no key) and 2 (Escape). With 0x5000 there is no button
// 2, so 4 takes Escape. A single button answers both keys. Creation order does not decide the
// place in the row; kRowOrder does.
void Dialog::CreateButtons()
{
    struct Button {
        int32_t id;
        uint32_t style;
    };
    Button buttons[3] = {};
    uint32_t count = 0;
    const bool c = FrTestStyle(frame, DLG_MSG_BUTTONS_C) != 0;
    const bool a = FrTestStyle(frame, DLG_MSG_BUTTONS_A) != 0;
    // Both bits are needed: 0x1000 or 0x4000 alone counts as neither and leads to a single button,
    // unless 0x2000 and 0x400 are both set.
    const bool three = FrTestStyle(frame, DLG_MSG_BUTTONS_D | DLG_MSG_BUTTONS_B) == (DLG_MSG_BUTTONS_D | DLG_MSG_BUTTONS_B);
    if (c && a) {
        buttons[count++] = {DLG_MSG_BUTTON_5, kEnter};
        buttons[count++] = {DLG_MSG_BUTTON_2, kEscape};
    } else if (!three) {
        buttons[count++] = {c ? DLG_MSG_BUTTON_5 : DLG_MSG_BUTTON_2, kEnterEscape};
    } else if (a) {
        buttons[count++] = {DLG_MSG_BUTTON_6, kEnter};
        buttons[count++] = {DLG_MSG_BUTTON_4, kPlain};
        buttons[count++] = {DLG_MSG_BUTTON_2, kEscape};
    } else {
        buttons[count++] = {DLG_MSG_BUTTON_6, kEnter};
        buttons[count++] = {DLG_MSG_BUTTON_4, kEscape};
    }
    for (uint32_t i = 0; i < count; ++i) {
        FrCreate(frame, buttons[i].style, buttons[i].id, CtlBtnProc, 0, nullptr);
        if (FrIsValid(frame) == 0) return;
    }
}

void Dialog::ShowIcon(HFrame icon) const
{
    if (g_icons == 0) return;
    // If several icon bits are set, 0x8000 wins, then 0x20000. So 0x18000 shows cell 2 and 0x30000
    // shows cell 0.
    const uint32_t cell = FrTestStyle(frame, DLG_MSG_ICON_2) != 0   ? 2
                          : FrTestStyle(frame, DLG_MSG_ICON_0) != 0 ? 0
                                                                    : 1;
    CtlImgImage image{};
    image.image = FrImageListGetCell(g_icons, cell, image.uvSize, image.uvOrigin);
    FrImageListGetCellSize(g_icons, image.size);
    FrSendMsg(icon, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), nullptr);
    // The cell's image handle belongs to this method, so it is closed once the message has been
    // sent.
    HandleCloseSafe(image.image);
}

// Sends the text to the view, child 1, although the message is one of the text control inside it.
// A null text keeps the current message.
void Dialog::SetText(const uint16_t* text) const
{
    if (text == nullptr) return;
    if (const HFrame view = Child(DLG_MSG_TEXT); view != 0) FrSendMsg(view, CTL_TEXTML_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

// Ignores a button the style did not create, so a caller may set captions without checking which
// buttons exist. Also used for the check box.
void Dialog::SetCaption(int32_t child, const uint16_t* text) const
{
    const HFrame button = Child(child);
    if (button == 0 || text == nullptr) return;
    CtlButtonSetText(button, text);
}

void Dialog::Created()
{
    // Starts as nulls, so if nothing answers the message no procedure is pushed.
    DlgMsgSkins skins{};
    FrSendMsg(frame, DLG_MSG_MSG_SKINS, 0, &skins);
    if (FrIsValid(frame) == 0) return;
    if (skins.buttonProc != nullptr) {
        // The ids 2 to 6 take in the check box, 3, as well as the buttons. Ids without a child are
        // skipped.
        for (int32_t id = DLG_MSG_BUTTON_2; id <= DLG_MSG_BUTTON_6; ++id) {
            if (const HFrame child = Child(id); child != 0) FrAddProc(child, skins.buttonProc, 0);
            if (FrIsValid(frame) == 0) return;
        }
    }
    if (skins.textProc != nullptr) {
        if (const HFrame text = Child(DLG_MSG_TEXT); text != 0) FrAddProc(text, skins.textProc, 0);
    }
}

// Turns a child's notification into the dialog's own code for the parent. A link or a button then
// closes the dialog unless it stays open, while the check box only reports its state.
void Dialog::ChildNotify(const FrNotifyRecord* notify)
{
    uint32_t code = 0;
    uintptr_t arg = 0;
    switch (notify->childId) {
    case DLG_MSG_TEXT:
        // The numbers overlap: 7 from the text means a link and goes to the parent as 6, whereas 7
        // sent to the parent means button 2.
        if (notify->code != kLinkChosen) return;
        code = DLG_MSG_LINK;
        arg = notify->arg;
        break;
    case DLG_MSG_CHECK:
        if (notify->code == CTL_BTN_ON || notify->code == CTL_BTN_OFF)
            FrNotifyParent(frame, DLG_MSG_CHECKED, notify->code == CTL_BTN_ON ? 1 : 0, 0);
        return;
    case DLG_MSG_BUTTON_2: code = DLG_MSG_CHOSE_2; break;
    case DLG_MSG_BUTTON_4: code = DLG_MSG_CHOSE_4; break;
    case DLG_MSG_BUTTON_5: code = DLG_MSG_CHOSE_5; break;
    case DLG_MSG_BUTTON_6: code = DLG_MSG_CHOSE_6; break;
    default: return;
    }
    // Buttons raise other codes too, and only a click counts as a choice. The text's code was
    // already checked above.
    if (notify->childId != DLG_MSG_TEXT && notify->code != CTL_BTN_CLICKED) return;
    // The parent may destroy the dialog while handling the notification, so the handle is kept in
    // a local and tested before the style is read and the frame destroyed.
    const HFrame self = frame;
    FrNotifyParent(self, code, arg, 0);
    if (FrIsValid(self) != 0 && FrTestStyle(self, DLG_MSG_STAYS_OPEN) == 0) FrDestroy(self);
}

// Places the parts one after another, with r as the space still free (left, bottom, right, top).
// Measure repeats these steps in the same order, so change both together or the measured size will
// no longer fit the layout.
void Dialog::Layout(float width, float height) const
{
    float r[4] = {0, 0, width, height};
    float tallest = 0;
    for (int32_t id : kRowOrder) {
        const HFrame button = Child(id);
        if (button == 0) continue;
        MarginsSpec desc{MARGINS_SPEC_WIDTH_AT_LEAST, kMinButtonWidth, 0, 0, 0, 0, 0};
        MarginsPlace(button, kButtonPlace, r, &desc);
        tallest = std::max(tallest, desc.resultHeight);
    }
    // Placing the row used up r from the right. The other parts need the full width again, less
    // the height of the tallest button.
    r[0] = 0;
    r[1] = 0;
    r[2] = width;
    r[3] = height;
    MarginsInset(MARGINS_BOTTOM, r, tallest);
    const HFrame icon = Child(DLG_MSG_ICON);
    if (icon != 0) {
        MarginsSpec desc{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kIconSize, kIconSize, 0, 0, 0, 0};
        MarginsPlace(icon, kIconPlace, r, &desc);
        MarginsInset(MARGINS_LEFT, r, kMargin);
    }
    const HFrame check = Child(DLG_MSG_CHECK);
    float gap = 14;
    if (check != 0) {
        MarginsInset(MARGINS_BOTTOM, r, kMargin);
        MarginsPlace(check, kCheckPlace, r, nullptr);
        gap = 16;
    }
    // The text comes last because it gets what is left. The gap below it is 14 above the buttons,
    // or 16 above a check box, which has its own margin of 10 over the buttons.
    MarginsInset(MARGINS_BOTTOM, r, gap);
    MarginsInset(MARGINS_TOP, r, kMargin);
    if (icon != 0) MarginsInset(MARGINS_RIGHT, r, kIconGap);
    if (const HFrame text = Child(DLG_MSG_TEXT); text != 0) MarginsPlace(text, kTextPlace, r, nullptr);
}

// Works out the wanted size at a fixed base width, reading only the height from the request. An
// icon widens the base, from 360 to 400 or from 560 to 600.
void Dialog::Measure(const FrMeasureMsg* measure) const
{
    const HFrame icon = Child(DLG_MSG_ICON);
    float base = FrTestStyle(frame, DLG_MSG_WIDE) != 0 ? 560 : 360;
    if (icon != 0) base += 40;
    const float height = measure->height;
    float r[4] = {0, 0, base, height};
    float row[2] = {}, iconSize[2] = {}, checkRow[2] = {}, margins[2] = {}, text[2] = {};
    for (int32_t id : kRowOrder) {
        const HFrame button = Child(id);
        if (button == 0) continue;
        MarginsSpec desc{MARGINS_SPEC_WIDTH_AT_LEAST, kMinButtonWidth, 0, 0, 0, 0, 0};
        MarginsMeasure(button, kButtonPlace, r, row, &desc);
    }
    r[0] = 0;
    r[1] = 0;
    r[2] = base;
    r[3] = height;
    MarginsInset(MARGINS_BOTTOM, r, row[1]);
    if (icon != 0) {
        MarginsSpec desc{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kIconSize, kIconSize, 0, 0, 0, 0};
        MarginsMeasure(icon, kIconPlace, r, iconSize, &desc);
        MarginsInsetAndAccumulate(MARGINS_LEFT, r, kMargin, margins);
    }
    const HFrame check = Child(DLG_MSG_CHECK);
    float gap = 14;
    if (check != 0) {
        // This margin counts towards checkRow, not margins, because the check box row is added
        // below the taller of icon and text.
        MarginsInsetAndAccumulate(MARGINS_BOTTOM, r, kMargin, checkRow);
        MarginsMeasure(check, kCheckPlace, r, checkRow, nullptr);
        gap = 16;
    }
    MarginsInsetAndAccumulate(MARGINS_BOTTOM, r, gap, margins);
    MarginsInsetAndAccumulate(MARGINS_TOP, r, kMargin, margins);
    if (icon != 0) MarginsInsetAndAccumulate(MARGINS_RIGHT, r, kIconGap, margins);
    if (const HFrame t = Child(DLG_MSG_TEXT); t != 0) MarginsMeasure(t, kTextPlace, r, text, nullptr);

    // Icon and text stand side by side, so their widths add up and the greater height counts. Take
    // a row of 240 x 30, an icon of 56 x 56, a text of 200 x 80, margins of 30 x 24 and no check
    // box. The width is max(240, 0, 286) = 286, raised to 330, and the height is max(56, 104) + 0
    // + 30 = 134.
    const float w = std::max({row[0], checkRow[0], text[0] + margins[0] + iconSize[0]});
    const float h = std::max(iconSize[1], text[1] + margins[1]) + checkRow[1] + row[1];
    measure->size[0] = std::max(w, kMinWidth);
    measure->size[1] = std::max(h, kMinHeight);
}

// Messages that change the look break out of the switch to the redraw at the end; the others
// return directly. After Created and ChildNotify the result is true exactly when the frame no
// longer exists.
bool Dialog::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CREATED: Created(); return FrIsValid(record->frame) == 0;
    case FR_MSG_CHILD_NOTIFY: {
        const HFrame self = frame;
        ChildNotify(reinterpret_cast<const FrNotifyRecord*>(arg));
        return FrIsValid(self) == 0;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        Layout(size->width, size->height);
        return false;
    }
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); return true;
    case DLG_MSG_MSG_GET_CHECK: {
        ED_ASSERT_MSG(out != nullptr, "DlgMsgProc: no out word for the check box state");
        const HFrame check = CheckBox();
        // Stays 0 if the child is not found, so the caller's word is written in either case.
        uint32_t state = 0;
        if (check != 0) FrSendMsg(check, CTL_BTN_MSG_GET_CHECK, 0, &state);
        *static_cast<uint32_t*>(out) = state;
        return true;
    }
    case DLG_MSG_MSG_SET_CHECK:
        // Any nonzero argument is passed on as 1.
        if (const HFrame check = CheckBox(); check != 0) FrSendMsg(check, CTL_BTN_MSG_SET_CHECK, arg != 0 ? 1 : 0, nullptr);
        return true;
    case DLG_MSG_MSG_SET_TEXT: SetText(reinterpret_cast<const uint16_t*>(arg)); break;
    case DLG_MSG_MSG_CAPTION_2: SetCaption(DLG_MSG_BUTTON_2, reinterpret_cast<const uint16_t*>(arg)); break;
    case DLG_MSG_MSG_CAPTION_CHECK: SetCaption(DLG_MSG_CHECK, reinterpret_cast<const uint16_t*>(arg)); break;
    case DLG_MSG_MSG_CAPTION_4: SetCaption(DLG_MSG_BUTTON_4, reinterpret_cast<const uint16_t*>(arg)); break;
    case DLG_MSG_MSG_CAPTION_5: SetCaption(DLG_MSG_BUTTON_5, reinterpret_cast<const uint16_t*>(arg)); break;
    case DLG_MSG_MSG_CAPTION_6: SetCaption(DLG_MSG_BUTTON_6, reinterpret_cast<const uint16_t*>(arg)); break;
    case DLG_MSG_MSG_SET_ICON:
        // The icon child exists only if the dialog was created with one of the three icon styles;
        // otherwise the picture is ignored.
        if (const HFrame icon = Child(DLG_MSG_ICON); icon != 0) FrSendMsg(icon, CTL_IMG_MSG_SET_IMAGE, arg, nullptr);
        break;
    default: return false;
    }
    // A text, caption or icon changed: redraw.
    FrInvalidate(frame);
    return true;
}

} // namespace

uint32_t DlgMsgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Dialog>::Proc(record, arg, out);
}

// The caller keeps its own handle. Dialogs already open keep their picture, since the list is read
// only while a dialog is being created.
void DlgMsgSetIconList(HFrameImageList list)
{
    ED_ASSERT_MSG(list != 0, "DlgMsgSetIconList: no image list");
    // Duplicated before the old handle is closed, so passing the list already in use does not
    // release it in between.
    const HFrameImageList kept = HandleDuplicate(list);
    HandleCloseSafe(g_icons);
    g_icons = kept;
    // Removing the handler first keeps repeated calls from registering it twice.
    EvtUnregisterHandler(EVT_QUIT, OnQuit);
    EvtRegisterHandler(EVT_QUIT, OnQuit, 0);
}
