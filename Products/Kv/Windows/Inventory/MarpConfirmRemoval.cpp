// MarpConfirmRemoval: see the header. The dialog procedure is pushed on the
// frame once its creation is complete, so the dialog's border and close box
// sit above the question; the close box's close query reaches the instance
// as a refusal.
#include "Products/Kv/Windows/Inventory/MarpConfirmRemoval.h"

#include <algorithm>
#include <memory>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Puts a question about one item, worded by kind, above an OK and a Cancel button. Attaching
// copies the creation data and builds the question and buttons as child frames. OK, Cancel and the
// close box end in Answer, which notifies the parent with the item and then destroys the frame. A
// word and a pair can be stored in the dialog by message and read back while it lives; the dialog
// itself makes no use of them.
constexpr uint32_t kClassStyle = 0x30;
constexpr uint32_t kOkStyle = 0x9300;
constexpr uint32_t kCancelStyle = 0x8b00;
constexpr uint32_t kTextStyle = 0x300;
constexpr uint32_t kOkCaption = 32;
constexpr uint32_t kCancelCaption = 24;
constexpr uint32_t kNameFlags = 247;
constexpr uint32_t kNoneText = 3;
constexpr uint32_t kDialogFlags = 1;

// Indexed by kind. The 0 of kind 1 marks a kind without a question, which OnAttach asserts
// against.
constexpr uint32_t kTexts[MARP_REMOVAL_KINDS] = {78775, 0, 79421, 78776, 78777, 78778, 78779};

class CMarpConfirmRemoval : public CtlInstanceOps {
public:
    uint32_t item = 0;
    uint32_t kind = MARP_REMOVAL_KINDS;
    // Word and pair stay null until their set messages arrive, which tells a stored 0 from nothing
    // stored.
    std::unique_ptr<uint32_t> word;
    std::unique_ptr<uint32_t[]> pair;

    static void ClassInfo(FrClassInfo* info)
    {
        // Added to the style bits already there instead of replacing them.
        if (info->style != nullptr) *info->style |= kClassStyle;
    }

    void OnAttach(const uintptr_t* param) override
    {
        // param points to a word that in turn holds the address of the creation data. Only item
        // and kind are copied, so the data need not outlive the call.
        const auto* create =
            param != nullptr ? reinterpret_cast<const MarpConfirmRemovalCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(create != nullptr && create->item != 0, "MarpConfirmRemoval: no item");
        ED_ASSERT_MSG(create->kind < MARP_REMOVAL_KINDS, "MarpConfirmRemoval: kind out of range");
        const uint32_t text = MarpConfirmRemovalText(create->kind);
        ED_ASSERT_MSG(text != 0, "MarpConfirmRemoval: a kind without a question");
        item = create->item;
        kind = create->kind;
        Button(kOkStyle, MARP_REMOVAL_OK, kOkCaption);
        Button(kCancelStyle, MARP_REMOVAL_CANCEL, kCancelCaption);
        // Stays null when the item module supplies no name, and kNoneText then fills the
        // question's parameter.
        EncodedText name = nullptr;
        ItCliGetItemName(item, kNameFlags, 0, 0, &name, nullptr);
        const TextParam param10 = TextParam::Text(10, name != nullptr ? name : TextEncodeId(kNoneText));
        const HFrame question = FrCreate(frame, kTextStyle, MARP_REMOVAL_TEXT, CtlTextMlProc, 0, nullptr);
        if (question != 0) CtlTextMlSetText(question, TextEncodeIdPairs(text, &param10, 1));
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            *result = FrCallBaseProc(record, arg, out);
            // The base's handling of the message may already have ended the frame, so it is
            // checked before the procedure is added. Returning true keeps the base from being
            // called a second time.
            if (FrIsValid(frame) != 0) FrAddProc(frame, UiCtlDlgProc, kDialogFlags);
            return true;
        case MARP_REMOVAL_MSG_GET_ITEM:
            if (out != nullptr) *static_cast<uint32_t*>(out) = item;
            *result = 0;
            return true;
        case MARP_REMOVAL_MSG_GET_WORD:
            ED_ASSERT_MSG(word != nullptr, "MarpConfirmRemoval: no word was stored");
            if (out != nullptr) *static_cast<uint32_t*>(out) = *word;
            *result = 0;
            return true;
        case MARP_REMOVAL_MSG_GET_PAIR:
            ED_ASSERT_MSG(pair != nullptr, "MarpConfirmRemoval: no pair was stored");
            // out needs room for two 32-bit words.
            if (out != nullptr) std::copy_n(pair.get(), 2, static_cast<uint32_t*>(out));
            *result = 0;
            return true;
        case MARP_REMOVAL_MSG_SET_WORD:
            // Allocated at the first store and overwritten by later ones; arg is the value itself.
            if (word == nullptr) word = std::make_unique<uint32_t>();
            *word = static_cast<uint32_t>(arg);
            *result = 0;
            return true;
        case MARP_REMOVAL_MSG_SET_PAIR: {
            ED_ASSERT_MSG(arg != 0, "MarpConfirmRemoval: a pair without its words");
            if (pair == nullptr) pair = std::make_unique<uint32_t[]>(2);
            // arg is an address here. The two words are copied, so the sender's array may go after
            // the call.
            std::copy_n(reinterpret_cast<const uint32_t*>(arg), 2, pair.get());
            *result = 0;
            return true;
        }
        default:
            return false;
        }
    }

    void OnCloseQuery(uint32_t* refuse) override
    {
        // Closing is a refusal; the dialog goes by its own answer.
        if (refuse != nullptr) *refuse = 1;
        Answer(MARP_REMOVAL_NOTIFY_REFUSED);
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n == nullptr || n->code != CTL_BTN_CLICKED) return;
        // Answer can end this object, so no member may be touched after it returns.
        if (n->childId == MARP_REMOVAL_OK) Answer(MARP_REMOVAL_NOTIFY_OK);
        else if (n->childId == MARP_REMOVAL_CANCEL) Answer(MARP_REMOVAL_NOTIFY_REFUSED);
    }

    // The text at the top; one font height; the buttons in a row at the
    // right, Cancel rightmost.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr || msg->width == 0 || msg->height == 0) return;
        // The same rectangle is handed from call to call, so the order of the calls is the layout:
        // exchanging the last two would exchange the buttons.
        float rect[4] = {0, 0, msg->width, msg->height};
        Place(MARP_REMOVAL_TEXT, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, FrGetFontHeight(frame));
        Place(MARP_REMOVAL_CANCEL, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, nullptr);
        Place(MARP_REMOVAL_OK, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, nullptr);
    }

    // Width: the two buttons side by side; height: the taller button, the
    // text at that width and one font height.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        const float open[2] = {msg->width, msg->height};
        // Zeroed so that a child that does not exist adds nothing to the sums, since the Measure
        // helper then writes no size.
        float ok[2] = {}, cancel[2] = {}, text[2] = {};
        Measure(MARP_REMOVAL_OK, open, ok);
        Measure(MARP_REMOVAL_CANCEL, open, cancel);
        const float width = ok[0] + cancel[0];
        // The text is measured at the buttons' joint width because its height depends on it.
        // Buttons of 100 by 24 and 110 by 26, a text 60 high at width 210 and a font height of 16
        // give 210 by 26 + 60 + 16 = 102.
        const float atWidth[2] = {width, msg->height};
        Measure(MARP_REMOVAL_TEXT, atWidth, text);
        msg->size[0] = width;
        msg->size[1] = std::max(ok[1], cancel[1]) + text[1] + FrGetFontHeight(frame);
    }

private:
    void Button(uint32_t style, int32_t id, uint32_t caption)
    {
        const HFrame button = FrCreate(frame, style, id, UiCtlBtnProc, UI_CTL_BTN_MIN_100, nullptr);
        if (button != 0) CtlButtonSetText(button, TextEncodeId(caption));
    }

    void Place(int32_t id, uint32_t flags, float* rect, MarginsSpec* margins)
    {
        // A child that does not exist is skipped and leaves the rectangle as it was.
        if (const HFrame child = FrGetChildById(frame, id); child != 0) MarginsPlace(child, flags, rect, margins);
    }

    void Measure(int32_t id, const float* available, float* size)
    {
        if (const HFrame child = FrGetChildById(frame, id); child != 0) FrMeasure(child, available, size);
    }

    // Tells the parent, then goes (the parent's handler may have destroyed
    // the dialog already).
    void Answer(uint32_t code)
    {
        // The handle is copied because the object may be gone once the parent has been told; after
        // that only the local is used. Notifying before destroying also lets the parent's handler
        // still read the stored word or pair.
        const HFrame self = frame;
        FrNotifyParent(self, code, item, 0);
        if (FrIsValid(self) != 0) FrDestroy(self);
    }
};

} // namespace

// A kind out of range gives 0, the same answer as a kind without a question, so one test covers
// both.
uint32_t MarpConfirmRemovalText(uint32_t kind) { return kind < MARP_REMOVAL_KINDS ? kTexts[kind] : 0; }

uint32_t MarpConfirmRemovalProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CMarpConfirmRemoval>::Proc(record, arg, out);
}
