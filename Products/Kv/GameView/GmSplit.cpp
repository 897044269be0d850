// GmSplit: the gold and item prompts (see the header).
//
// Both are modal top-level dialogs centred on their parent. A prompt closes
// itself by destroying its frame as the last thing it does with a message.
#include "Products/Kv/GameView/GmSplit.h"

#include <cstdio>
#include <iterator>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmGoldEdit.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Asks for an amount of gold or a number of items from a stack and hands the answer to the parent
// as a notification. On attach each prompt builds its children, places them by a form and centres
// itself; afterwards the children's notifications drive it. The gold prompt leaves amount and
// maximum to its edit control and asks for them by message. The item prompt keeps both itself,
// writes the value back into its field, and follows the item through two registered broadcasts. OK
// answers and then closes; Cancel closes without an answer.
constexpr uint32_t kPromptStyles = FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL;
constexpr uint32_t kCancelText = 24;
constexpr uint32_t kGoldMaxText = 963;
constexpr uint32_t kItemMaxText = 962;
constexpr float kWidth = 280, kHeight = 120;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The argument is the address of the creation parameter, which in turn holds the pointer to the
// caller's record, hence two steps. Without a record the create functions use 0 for its texts and
// its item.
const GmSplitParam* ParamOf(uintptr_t arg) { return arg != 0 ? *reinterpret_cast<const GmSplitParam* const*>(arg) : nullptr; }

void Centre(HFrame frame)
{
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(FrGetParent(frame), pos, size, nullptr, nullptr);
    // A parent of 800 by 600 puts the prompt at (260, 240); one smaller than the prompt gives
    // negative positions.
    const float at[2] = {(size[0] - kWidth) / 2, (size[1] - kHeight) / 2};
    const float own[2] = {kWidth, kHeight};
    FrSetPos(frame, at, own);
}

void MakePrompt(HFrame frame, uint32_t text)
{
    FrCreate(frame, 0, 0, CtlTextProc, text != 0 ? Ptr(TextEncodeId(text)) : 0, u"TxtPrompt");
}

// A skin button; caption 0 leaves it without a caption.
HFrame MakeButton(HFrame frame, uint32_t style, int32_t id, const char16_t* name, uint32_t caption)
{
    if (caption != 0)
        return UiCtlBtnCreate(frame, style, id, caption, name);
    return FrCreate(frame, style, id, UiCtlBtnProc, 0, name);
}

// Both prompts: the plain frame with the prompt's styles.
void PromptClassInfo(FrClassInfo* info)
{
    info->base = CtlDefProc;
    // Added to the creator's styles instead of replacing them: CreateGold later tests the frame
    // for 0x400 and 0x800 to pick the style of the edit.
    if (info->style != nullptr)
        *info->style |= kPromptStyles;
}

// The gold prompt -------------------------------------------------------------------------------

void CaptionGoldMax(HFrame prompt, uint32_t maximum)
{
    const EncodedText money = ItCliFormatGold(maximum, true);
    CtlButtonSetText(FrGetChildById(prompt, GM_GOLD_SPLIT_MAX), TextEncodeIdArgs(kGoldMaxText, 10, money, 0));
}

void CreateGold(HFrame frame, const GmSplitParam* p)
{
    FrAddProc(frame, UiCtlDlgProc, 0);
    MakePrompt(frame, p != nullptr ? p->textPrompt : 0);
    MakeButton(frame, 0x8000, GM_GOLD_SPLIT_MAX, u"BtnMax", 0);
    // OK starts disabled and is enabled once the edit reports an amount other than 0 or the Max
    // button sets one.
    FrEnable(MakeButton(frame, 0x9000, GM_GOLD_SPLIT_OK, u"BtnOk", p != nullptr ? p->textOk : 0), 0);
    MakeButton(frame, 0x8800, GM_GOLD_SPLIT_CANCEL, u"BtnCancel", kCancelText);
    const uint32_t editStyle = FrTestStyle(frame, 0x400) != 0 ? GM_GOLD_EDIT_DEPOSIT
                               : FrTestStyle(frame, 0x800) != 0 ? GM_GOLD_EDIT_WITHDRAW
                                                                : GM_GOLD_EDIT_CARRIED;
    const HFrame edit = FrCreate(frame, editStyle, GM_GOLD_SPLIT_EDIT, GmGoldEditProc, 0, u"GoldEdit");
    // The edit owns the limit, so it has to exist before the Max button can be captioned. Later
    // changes arrive as GM_GOLD_EDIT_MAX_CHANGED.
    uint32_t maximum = 0;
    FrSendMsg(edit, GM_GOLD_EDIT_MSG_GET_MAX, 0, &maximum);
    CaptionGoldMax(frame, maximum);
    const FrFormControlDef controls[] = {
        {GM_GOLD_SPLIT_PROMPT, 12, 8, 256, 40, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_SPLIT_EDIT, 48, 52, 184, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_SPLIT_MAX, 12, 84, 80, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_SPLIT_OK, 100, 84, 80, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_SPLIT_CANCEL, 188, 84, 80, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
    };
    const uint32_t design[2] = {uint32_t(kWidth), uint32_t(kHeight)};
    FrDefineForm(frame, u"GmGoldSplit", design, uint32_t(std::size(controls)), controls);
    Centre(frame);
    FrSetFocus(edit);
}

void GoldNotify(HFrame prompt, const FrNotifyRecord* n)
{
    const HFrame ok = FrGetChildById(prompt, GM_GOLD_SPLIT_OK);
    const HFrame edit = FrGetChildById(prompt, GM_GOLD_SPLIT_EDIT);
    uint32_t amount = 0;
    switch (n->childId) {
    case GM_GOLD_SPLIT_EDIT:
        if (n->code == GM_GOLD_EDIT_CHANGED)
            FrEnable(ok, n->arg != 0 ? 1 : 0);
        else if (n->code == GM_GOLD_EDIT_MAX_CHANGED)
            CaptionGoldMax(prompt, uint32_t(n->arg));
        else if (n->code == GM_GOLD_EDIT_BELOW_MIN)
            FrDestroy(prompt);
        return;
    case GM_GOLD_SPLIT_MAX:
        if (n->code != CTL_BTN_CLICKED)
            return;
        FrSendMsg(edit, GM_GOLD_EDIT_MSG_SET_TO_MAX, 0, nullptr);
        // A maximum of 0 leaves nothing to confirm.
        FrSendMsg(edit, GM_GOLD_EDIT_MSG_GET, 0, &amount);
        FrEnable(ok, amount != 0 ? 1 : 0);
        return;
    case GM_GOLD_SPLIT_OK:
        if (n->code != CTL_BTN_CLICKED)
            return;
        // The amount is read from the edit at the click, as the prompt keeps no copy. An amount of
        // 0 closes the prompt without notifying the parent.
        FrSendMsg(edit, GM_GOLD_EDIT_MSG_GET, 0, &amount);
        if (amount != 0)
            FrNotifyParent(prompt, GM_SPLIT_NOTIFY_DONE, amount, 0);
        // The parent may have destroyed the prompt while handling the notification, so the handle
        // is checked before it is used again.
        if (FrIsValid(prompt) != 0)
            FrDestroy(prompt);
        return;
    case GM_GOLD_SPLIT_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrDestroy(prompt);
        return;
    default:
        return;
    }
}

// The item prompt -------------------------------------------------------------------------------

struct CItemSplit : public CtlInstanceOps {
    uint32_t item = 0;
    uint32_t value = 1;
    // Starts at the largest value so that the first SetMax in CreateItem sees a change and
    // captions the button; with 0 here an empty stack would make it return early.
    uint32_t max = ~0u;
    uint32_t words[2] = {};
};

// After creation the value changes only here, which keeps the stored value, the field's text and
// the OK button in step.
void SetValue(CItemSplit* s, uint32_t v)
{
    s->value = v;
    // For 0 the buffer stays empty and the field goes blank. Sixteen characters hold the ten
    // digits of the largest value and the terminator.
    char digits[16] = {};
    if (v != 0)
        std::snprintf(digits, sizeof digits, "%u", v);
    char16_t text[16] = {};
    for (uint32_t i = 0; digits[i] != 0; ++i)
        text[i] = char16_t(digits[i]);
    FrSendMsg(FrGetChildById(s->frame, GM_ITEM_SPLIT_EDIT), CTL_EDIT_MSG_SET_TEXT, Ptr(text), nullptr);
    FrEnable(FrGetChildById(s->frame, GM_ITEM_SPLIT_OK), v != 0 ? 1 : 0);
}

void SetMax(CItemSplit* s, uint32_t n)
{
    if (n == s->max)
        return;
    s->max = n;
    CtlButtonSetText(FrGetChildById(s->frame, GM_ITEM_SPLIT_MAX), TextEncodeIdArgs(kItemMaxText, 1, n, 0));
    // The limit only ever lowers the value: 7 chosen of 10 becomes 4 when the stack shrinks to 4,
    // and stays 4 when it grows again. At 0 SetValue also disables OK.
    if (s->value > n)
        SetValue(s, n);
}

// The field's text read as a decimal number: the digits up to the first
// other character (a leading zero is no octal prefix, "0x" no hexadecimal
// one: a player's "010" means ten).
uint32_t ReadDecimal(HFrame field, bool* tooBig)
{
    // One character more than the 15 asked for, so that a zero is left at the end to stop the loop
    // below even on a full text.
    char16_t text[16] = {};
    FrSendMsg(field, CTL_EDIT_MSG_GET_TEXT, 15, text);
    // 64 bits let the check below see the overflow: before each step n is at most 0xFFFFFFFF, and
    // ten times that plus 9 still fits. The text "4294967296" is reported as too big.
    uint64_t n = 0;
    *tooBig = false;
    for (uint32_t i = 0; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + uint32_t(text[i] - u'0');
        if (n > 0xFFFFFFFFull) {
            *tooBig = true;
            return 0;
        }
    }
    return uint32_t(n);
}

void CreateItem(CItemSplit* s, const GmSplitParam* p)
{
    const HFrame frame = s->frame;
    s->item = p != nullptr ? p->item : 0;
    FrAddProc(frame, UiCtlDlgProc, 0);
    MakePrompt(frame, p != nullptr ? p->textPrompt : 0);
    FrSendMsg(FrCreate(frame, CTL_EDIT_DIGITS, GM_ITEM_SPLIT_EDIT, UiCtlEditProc, 0, u"EditValue"), CTL_EDIT_MSG_SET_MAX,
              8, nullptr);
    const CtlScrollRange range{0, 1};
    FrSendMsg(FrCreate(frame, CTL_SCROLL_ARROWS_ONLY, GM_ITEM_SPLIT_SPINNER, UiCtlScrollProc, 0, u"Spinner"),
              CTL_SCROLL_MSG_SET_RANGE, Ptr(&range), nullptr);
    MakeButton(frame, 0x89000, GM_ITEM_SPLIT_OK, u"BtnOk", p != nullptr ? p->textOk : 0);
    MakeButton(frame, 0x88000, GM_ITEM_SPLIT_MAX, u"BtnMax", 0);
    MakeButton(frame, 0x88800, GM_ITEM_SPLIT_CANCEL, u"BtnCancel", kCancelText);
    for (int32_t id : {GM_ITEM_SPLIT_OK, GM_ITEM_SPLIT_MAX, GM_ITEM_SPLIT_CANCEL})
        FrSetProcFlags(FrGetChildById(frame, id), UiCtlBtnProc, 1, 0);
    const FrFormControlDef controls[] = {
        {GM_ITEM_SPLIT_PROMPT, 12, 8, 256, 40, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_ITEM_SPLIT_EDIT, 92, 52, 80, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_ITEM_SPLIT_SPINNER, 172, 52, 16, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_ITEM_SPLIT_OK, 12, 84, 80, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_ITEM_SPLIT_MAX, 100, 84, 80, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_ITEM_SPLIT_CANCEL, 188, 84, 80, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
    };
    const uint32_t design[2] = {uint32_t(kWidth), uint32_t(kHeight)};
    FrDefineForm(frame, u"GmItemSplit", design, uint32_t(std::size(controls)), controls);
    Centre(frame);
    // The opener asks only for stacks of two or more; one that shrank since
    // is still asked about, up to what it holds.
    const uint32_t quantity = ItCliGetItemQuantity(s->item);
    if (quantity < 2)
        LogMsg(LOG_LEVEL_WARNING, "GmItemSplit: item %u holds %u; the prompt asks for at most that", s->item, quantity);
    // The maximum goes first and may already pull the initial value 1 down to 0. A stack of 250
    // starts with maximum 250 and 1 in the field; an empty one starts blank with OK disabled.
    SetMax(s, quantity);
    SetValue(s, quantity != 0 ? 1 : 0);
    FrRegisterMsg(frame, UI_MSG_ITEM_CHANGED);
    FrRegisterMsg(frame, UI_MSG_ITEM_LEFT_SLOT);
    FrSetFocus(FrGetChildById(frame, GM_ITEM_SPLIT_EDIT));
}

void ItemNotify(CItemSplit* s, const FrNotifyRecord* n)
{
    const HFrame frame = s->frame;
    switch (n->childId) {
    case GM_ITEM_SPLIT_EDIT:
        if (n->code == CTL_EDIT_CHANGED) {
            bool tooBig = false;
            const uint32_t v = ReadDecimal(FrGetChildById(frame, GM_ITEM_SPLIT_EDIT), &tooBig);
            // An entry that is too large puts the previous value back into the field: with a
            // maximum of 20 and 2 chosen, "25" returns to 2. An emptied field reads as 0, which
            // disables OK.
            SetValue(s, tooBig || v > s->max ? s->value : v);
        }
        return;
    case GM_ITEM_SPLIT_SPINNER: {
        // Signed and wider than the value, so that a step down from 0 gives -1 and is refused
        // instead of wrapping to 4294967295.
        int64_t v = s->value;
        if (n->code == CTL_SCROLL_LINE_ZERO)
            ++v;
        else if (n->code == CTL_SCROLL_LINE_MAX)
            --v;
        else
            return;
        // Steps outside 1 to max are ignored, so stepping down stops at 1, while a step up from a
        // blank field gives 1.
        if (v != 0 && v > 0 && v <= int64_t(s->max))
            SetValue(s, uint32_t(v));
        return;
    }
    case GM_ITEM_SPLIT_OK:
        if (n->code == CTL_BTN_CLICKED && s->value != 0) {
            // The answer lives on this function's stack, so the parent has to read both words
            // while it handles the notification.
            const uint32_t answer[2] = {s->item, s->value};
            FrNotifyParent(frame, GM_SPLIT_NOTIFY_DONE, Ptr(answer), 0);
            if (FrIsValid(frame) != 0)
                FrDestroy(frame);
        }
        return;
    case GM_ITEM_SPLIT_MAX:
        if (n->code == CTL_BTN_CLICKED) {
            SetValue(s, s->max);
            FrSetFocus(FrGetChildById(frame, GM_ITEM_SPLIT_EDIT));
        }
        return;
    case GM_ITEM_SPLIT_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrDestroy(frame);
        return;
    default:
        return;
    }
}

} // namespace

namespace {

// The gold prompt keeps no state of its own: its edit and buttons do.
class CGoldSplit : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { PromptClassInfo(info); }
    void OnAttach(const uintptr_t* param) { CreateGold(frame, ParamOf(reinterpret_cast<uintptr_t>(param))); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        if (record->message != FR_MSG_CHILD_NOTIFY || arg == 0) return false;
        // The prompt may be destroyed inside this call, and its instance with it; the result is
        // therefore set before, and no member is touched afterwards.
        GoldNotify(frame, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    }
};

// The item prompt: the item, the value chosen within its quantity and the
// caller's two words.
class CItemSplitCtl : public CItemSplit {
public:
    static void ClassInfo(FrClassInfo* info) { PromptClassInfo(info); }
    void OnAttach(const uintptr_t* param) { CreateItem(this, ParamOf(reinterpret_cast<uintptr_t>(param))); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY:
            if (arg == 0) return false;
            ItemNotify(this, reinterpret_cast<const FrNotifyRecord*>(arg));
            return true;
        case GM_ITEM_SPLIT_MSG_GET_WORDS:
            if (out != nullptr) {
                auto* given = static_cast<uint32_t*>(out);
                given[0] = words[0];
                given[1] = words[1];
            }
            return true;
        case GM_ITEM_SPLIT_MSG_SET_WORDS:
            if (arg != 0) {
                const auto* given = reinterpret_cast<const uint32_t*>(arg);
                words[0] = given[0];
                words[1] = given[1];
            }
            return true;
        case UI_MSG_ITEM_CHANGED:
            // The quantity is read anew from the item state, not from the message; SetMax then
            // lowers a chosen value that no longer fits.
            if (arg != 0 && FrUiArg<UI_MSG_ITEM_CHANGED>(arg)->w[0] == item) SetMax(this, ItCliGetItemQuantity(item));
            return true;
        case UI_MSG_ITEM_LEFT_SLOT:
            // This message is matched by its word 1, the change message above by its word 0. Once
            // the item has left its slot there is nothing to split, so the prompt closes without
            // an answer.
            if (arg != 0 && FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg)->w[1] == item) FrDestroy(frame);
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmGoldSplitProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CGoldSplit>::Proc(record, arg, out);
}

uint32_t GmItemSplitProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CItemSplitCtl>::Proc(record, arg, out);
}
