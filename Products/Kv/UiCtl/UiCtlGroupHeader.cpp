// UiCtlGroupHeader: a group's header line: an expand button (child 0,
// "CheckOpen") and a clickable caption (child 1, "TxtName") laid out by the
// form "UiCtlGroupHeader". A template class: its instance keeps the two
// children.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// Builds a group's header line from an expand button and a caption, and makes both act as one
// switch. The expand button alone holds the open state: a click on the caption is passed to it as
// a click, and its on and off notifications are what tell the parent that the group was toggled.
// Requests from outside to read or set the state and the caption text are forwarded to the child
// concerned, once the instance exists.
constexpr uint32_t kCaptionStyle = 0x28000;
constexpr uint32_t kCaptionColour = 0xFFFFEAB8;
constexpr uint32_t kCaptionHover = 0xFFFFF5DF;
constexpr uint32_t kCaptionFlags = 16;
constexpr uint32_t kCaptionFont = 8;
constexpr uint32_t kCaptionClick = 5;
constexpr uint32_t kCaptionOwn = 8;

class CGroupHeader : public CtlInstanceOps {
public:
    // Both frames are set in OnAttach, and notifications are told apart by comparing against them.
    HFrame expand = 0;
    HFrame caption = 0;

    void OnAttach(const uintptr_t* param) override
    {
        // The creation parameter is a word holding the address of the caption text. Either the
        // word or the text may be missing, and the caption is then left without a text.
        const auto* const text = param != nullptr ? reinterpret_cast<const uint16_t*>(*param) : nullptr;
        expand = FrCreate(frame, 0, 0, UiCtlBtnExpandProc, 0, u"CheckOpen");
        caption = FrCreate(frame, kCaptionStyle, 1, CtlTextBtnProc, 0, u"TxtName");
        if (text != nullptr) CtlTextBtnSetText(caption, text);
        // These three settings are sent by address, so they point at file-level constants and not
        // at temporaries.
        FrSendMsg(caption, CTL_TEXTBTN_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kCaptionColour), nullptr);
        FrSendMsg(caption, CTL_TEXTBTN_MSG_HOVER, reinterpret_cast<uintptr_t>(&kCaptionHover), nullptr);
        FrSendMsg(caption, CTL_TEXTBTN_MSG_TEXT_FLAGS, reinterpret_cast<uintptr_t>(&kCaptionFlags), nullptr);
        FrSetFont(caption, kCaptionFont);
        // This changes the caption's mouse handling only; the expand button can still be clicked.
        if (FrTestStyle(frame, UI_CTL_GROUP_CAPTION_INERT) != 0) FrSetMouseFlags(caption, 0, 0xFFFFFFFFu);
        // Applied after both children are created, since the form lays them out.
        FrApplyForm(frame, u"UiCtlGroupHeader");
        // The button is hidden and not left out, so the messages that read or set the open state
        // still have a frame to go to. The caption is disabled because its clicks would otherwise
        // toggle the hidden button.
        if (FrTestStyle(frame, UI_CTL_GROUP_NO_EXPAND) != 0) {
            FrShow(expand, 0);
            FrEnable(caption, 0);
        }
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->frame == expand) {
            // The parent is told from here only, so a click on the button and a click on the
            // caption reach it by the same path, with 1 for open and 0 for closed.
            if (note->code == CTL_BTN_ON) FrNotifyParent(frame, UI_CTL_GROUP_TOGGLED, 1, 0);
            if (note->code == CTL_BTN_OFF) FrNotifyParent(frame, UI_CTL_GROUP_TOGGLED, 0, 0);
        } else if (note->frame == caption) {
            // The text button's clicks: code 5 with a zero argument, and code 6.
            if ((note->code == kCaptionClick && note->arg == 0) || note->code == FR_NOTIFY_CONTROL)
                FrSendMsg(expand, CTL_BTN_MSG_CLICK, 0, nullptr);
            // The caption's code 8 is handed to the parent with its argument and data unchanged.
            if (note->code == kCaptionOwn) FrNotifyParent(frame, UI_CTL_GROUP_CAPTION, note->arg, note->data);
        }
    }

    static void ClassInfo(FrClassInfo*) {}
};

} // namespace

uint32_t UiCtlGroupHeaderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The forwarding needs the two children, so it applies only to control messages and only when
    // the frame's private word is set. Before that the message goes to the ordinary instance
    // procedure.
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI && record->param != nullptr &&
        *record->param != 0) {
        const CGroupHeader* const header = UiCtlInstance<CGroupHeader>::Get(record);
        switch (record->message) {
        case UI_CTL_GROUP_MSG_GET_OPEN:
            // Without a place for the answer the button is not asked.
            if (out != nullptr) FrSendMsg(header->expand, CTL_BTN_MSG_GET_CHECK, 0, out);
            return 0;
        case UI_CTL_GROUP_MSG_GET_CAPTION:
            // The child's own result is returned here, while the other three requests return 0.
            return FrSendMsg(header->caption, CTL_TEXTBTN_MSG_GET_TEXT, arg, out);
        case UI_CTL_GROUP_MSG_SET_OPEN:
            FrSendMsg(header->expand, CTL_BTN_MSG_SET_CHECK, arg, nullptr);
            return 0;
        case UI_CTL_GROUP_MSG_SET_CAPTION:
            FrSendMsg(header->caption, CTL_TEXTBTN_MSG_SET_TEXT, arg, nullptr);
            return 0;
        default:
            break;
        }
    }
    return UiCtlInstance<CGroupHeader>::Proc(record, arg, out);
}
