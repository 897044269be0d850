// GmTrade: the player trade window (see the header).
//
// Invariants:
// - At most one request waits for its answer (transaction non-zero); every
//   action that would start another is ignored, a dropped item is given back.
// - While a request waits, the player's controls are disabled; they come back
//   when its answer arrives unless a queued removal starts the next request.
// - A request the trade client refuses to start is handled as a failed
//   answer (logged): nothing is left waiting and the controls come back.
// - The head of the removal queue stays until its removal is answered; an
//   entry 0 stands for a lowered gold amount and only makes a submitted or
//   accepted offer withdraw.
#include "Products/Kv/GameView/GmTrade.h"

#include <algorithm>
#include <deque>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmGoldEdit.h"
#include "Products/Kv/GameView/GmItemNeighbour.h"
#include "Products/Kv/GameView/GmTradeCart.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/TrdCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// The requests (transactions).
enum : uint32_t {
    // kNone marks the idle window. Each other value needs a case both in Begin, which starts the
    // request, and in OnReply, which applies its answer.
    kNone = 0,
    kCancel = 1,
    kAccept = 2,
    kWithdrawAccept = 3,
    kAddItem = 4,
    kRemoveItem = 5,
    kSubmit = 6,
    kWithdrawOffer = 7,
};

// Flags.
enum : uint32_t {
    // Traced through OnBroadcast: a first submission gives 0x2, its withdrawal 0x1, and a second
    // submission 0x3. Bit 0x1 stays set from the first withdrawal on, so every later submission
    // shows the warning text.
    kPartnerChanged = 0x1,
    kPartnerSubmitted = 0x2,
};

// Control messages of the children.
enum : uint32_t {
    // Numbers repeat across the groups because each control class reads its own messages: 64 adds
    // an item in a cart, sets the amount of a gold display and is kGoldEditFollow in the gold
    // edit. The name must match the child it is sent to.
    kCartAdd = 64,
    kCartKeep = 65,
    kCartEmpty = 66,
    kCartGiveBack = 67,
    kCartLock = 68,
    kCartComplete = 69,
    kGoldAmount = 64,
    kGoldEditFollow = 64,
    kGoldEditGet = 65,
    kShyWatch = 72,
};
// DlgTradeGetState sends this to read the state from outside; OnMessage answers it.
constexpr uint32_t kMsgState = 67;

// Create registers the frame for each of these, and OnBroadcast has a case for each. A new
// broadcast needs both.
constexpr uint32_t kBroadcasts[] = {
    UI_MSG_TRADE_ENDED, UI_MSG_TRADE_PARTNER_GOLD, UI_MSG_TRADE_CLOSED, UI_MSG_TRADE_477,   UI_MSG_TRADE_PARTNER_EMPTIED,
    UI_MSG_TRADE_ANSWER_3, UI_MSG_TRADE_473,     UI_MSG_TRADE_REFUSED, UI_MSG_TRADE_ACCEPTED,
};

constexpr uint32_t kClosedSound = 134907;
constexpr uint32_t kCompletedSound = 134909;
constexpr uint32_t kWarnColour = 0xFFFC423B;
constexpr float kButtonWidth = 100.0f;
constexpr float kGoldHeight = 14.0f;

struct CTrade : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t flags = 0;
    // The latest number from UI_MSG_TRADE_473, shown as a parameter of the partner's modifying
    // text. It is stored even while that text is hidden or not yet built.
    uint32_t partnerProgress = 0;
    uint32_t partner = 0;
    // Items taken out of the player's cart, oldest first, waiting for RunQueue. Notices may add
    // entries while a request waits; they are worked off after its answer.
    std::deque<uint32_t> removeQueue;
    uint32_t state = GM_TRADE_STATE_PROMPT;
    // The request now waiting. Begin sets it and OnReply clears it; handlers that start a request
    // test it first, because Begin asserts that it is kNone.
    uint32_t transaction = kNone;
};


uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame Child(const CTrade* t, int32_t id) { return FrGetChildById(t->frame, id); }

// A missing child is skipped here and in Show and Send, so callers may name a control of the
// prompt or the panel without knowing which of the two is built.
void Enable(const CTrade* t, int32_t id, bool on)
{
    if (const HFrame child = Child(t, id); child != 0)
        FrEnable(child, on ? 1 : 0);
}

void Show(const CTrade* t, int32_t id, bool on)
{
    if (const HFrame child = Child(t, id); child != 0)
        FrShow(child, on ? 1 : 0);
}

void Send(const CTrade* t, int32_t id, uint32_t message, uintptr_t arg)
{
    if (const HFrame child = Child(t, id); child != 0)
        FrSendMsg(child, message, arg, nullptr);
}

void PlayFile(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    UiPlaySound(name, 0);
}

// The partner's name; a partner the character client does not name (the
// server's player table lacks it) is named by text 3, and logged.
EncodedText PartnerName(const CTrade* t)
{
    if (const EncodedText name = CharCliGetPlayerName(t->partner); name != nullptr)
        return name;
    LogMsg(LOG_LEVEL_ERROR, "GmTrade: trade partner %u has no name", t->partner);
    return TextEncodeId(3);
}

// The texts used with this take the partner's name as parameter 10.
EncodedText WithName(const CTrade* t, uint32_t text)
{
    const TextParam name = TextParam::Text(10, PartnerName(t));
    return TextEncodeIdPairs(text, &name, 1);
}

HFrame MakeText(const CTrade* t, uint32_t style, int32_t id, const char16_t* name, EncodedText text)
{
    return FrCreate(t->frame, style, id, CtlTextProc, Ptr(text), name);
}

HFrame MakeButton(const CTrade* t, int32_t id, const char16_t* name, uint32_t caption)
{
    return UiCtlBtnCreate(t->frame, 0x8300, id, caption, name);
}

// Partner side and buttons ----------------------------------------------------------------

EncodedText ModifyingText(const CTrade* t)
{
    // Parameter 10 is the name and 1 the progress number. Once the partner has withdrawn a
    // submitted offer, text 1105 replaces 73528.
    const TextParam params[2] = {TextParam::Text(10, PartnerName(t)), TextParam::Number(1, t->partnerProgress)};
    return TextEncodeIdPairs((t->flags & kPartnerChanged) != 0 ? 1105 : 73528, params, 2);
}

// Accept needs three things at once: the player's offer is submitted, the partner's is too, and no
// request waits. Call this after a change to any of them, or the button keeps its old state.
void UpdateAccept(const CTrade* t)
{
    Enable(t, GM_TRADE_BTN_ACCEPT,
           t->state == GM_TRADE_STATE_SUBMITTED && (t->flags & kPartnerSubmitted) != 0 && t->transaction == kNone);
}

// Brings the partner's half in line with the flags and the offer held by the trade client. Either
// the modifying text shows, or the title, gold and cart do.
void RefreshPartner(const CTrade* t)
{
    const bool submitted = (t->flags & kPartnerSubmitted) != 0;
    Show(t, GM_TRADE_TXT_PARTNER_MODIFYING, !submitted);
    Show(t, GM_TRADE_TXT_PARTNER_OFFER, submitted);
    Show(t, GM_TRADE_GOLD_PARTNER, submitted);
    Show(t, GM_TRADE_CART_PARTNER, submitted);
    Show(t, GM_TRADE_TXT_WARN_MODIFIED, submitted && (t->flags & kPartnerChanged) != 0);
    uint32_t gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetPartnerOffer(&gold, &count, &items);
    Send(t, GM_TRADE_GOLD_PARTNER, kGoldAmount, gold);
    // The cart is emptied and filled again from the whole offer. Without the emptying, a second
    // refresh would add the same items once more.
    Send(t, GM_TRADE_CART_PARTNER, kCartEmpty, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry[2] = {items[i].item, items[i].quantity};
        Send(t, GM_TRADE_CART_PARTNER, kCartAdd, Ptr(entry));
    }
    if (const HFrame text = Child(t, GM_TRADE_TXT_PARTNER_MODIFYING); text != 0)
        CtlTextSetText(text, ModifyingText(t));
    // Arrange leaves out hidden children, so switching the two views changes the rows and needs a
    // new layout.
    FrRequestLayout(t->frame);
}

void BuildPrompt(CTrade* t)
{
    MakeText(t, 0x10300, GM_TRADE_TXT_PROMPT, u"TxtPrompt", WithName(t, 1108));
    MakeButton(t, GM_TRADE_BTN_VIEW, u"BtnView", 1109);
    MakeButton(t, GM_TRADE_BTN_DECLINE, u"BtnDecline", 19);
}

// Builds the trade controls, either at once for a trade the player began or after the prompt was
// answered. The state must already be GM_TRADE_STATE_COMPOSING, since UpdateAccept reads it.
void BuildPanel(CTrade* t)
{
    MakeButton(t, GM_TRADE_BTN_MODIFY, u"BtnModify", 1107);
    MakeButton(t, GM_TRADE_BTN_CANCEL, u"BtnCancel", 24);
    MakeButton(t, GM_TRADE_BTN_ACCEPT, u"BtnAccept", 35);
    MakeText(t, 0x8300, GM_TRADE_TXT_PARTNER_OFFER, u"TxtPartnerOffer", WithName(t, 1104));
    FrCreate(t->frame, 0x20300, GM_TRADE_GOLD_PARTNER, GmGoldProc, 0, u"GoldPartner");
    if (const HFrame modifying = MakeText(t, 0x9300, GM_TRADE_TXT_PARTNER_MODIFYING, u"TxtPartnerModifying",
                                          ModifyingText(t));
        modifying != 0)
        FrAddProc(modifying, UiCtlTipProc, 0);
    if (const HFrame warn = FrCreate(t->frame, 0x9300, GM_TRADE_TXT_WARN_MODIFIED, UiCtlShyTextProc,
                                     Ptr(TextEncodeId(40466)), u"TxtWarnModified");
        warn != 0) {
        // The colour is passed by address, while the effects value below is passed directly.
        const uint32_t colour = kWarnColour;
        FrSendMsg(warn, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        FrSendMsg(warn, CTL_TEXT_MSG_EFFECTS, 8, nullptr);
        FrSetOrder(warn, 1);
        // The watched cart is named by its child id, not by a handle: it is created only further
        // down.
        FrSendMsg(warn, kShyWatch, GM_TRADE_CART_PARTNER, nullptr);
        FrAddProc(warn, UiCtlTipProc, 0);
    }
    MakeText(t, 0x8300, GM_TRADE_TXT_PLAYER_OFFER, u"TxtPlayerOffer", TextEncodeId(1106));
    FrCreate(t->frame, 0x1300, GM_TRADE_GOLD_PLAYER, GmGoldEditProc, 0, u"GoldEditPlayer");
    FrCreate(t->frame, 0x700, GM_TRADE_CART_PARTNER, GmTradeCartProc, 0, u"CartPartner");
    FrCreate(t->frame, 0x300, GM_TRADE_CART_PLAYER, GmTradeCartProc, 0, u"CartPlayer");
    // These two run after all children exist, because messages to missing children are dropped.
    // They also catch up with partner broadcasts that came during the prompt, when only the flags
    // and the progress number were recorded.
    UpdateAccept(t);
    RefreshPartner(t);
}

// Requests ---------------------------------------------------------------------------------

void OnReply(CTrade* t, bool success);

// Starts a request; false when the trade client refused to start it (then
// handled as a failed answer).
bool Begin(CTrade* t, uint32_t transaction, uint32_t a = 0, uint32_t b = 0)
{
    ED_ASSERT_MSG(t->transaction == kNone, "GmTrade: m_tradeTransaction is pending");
    // Marked before the trade client is called: OnReply ignores an answer that finds kNone here.
    t->transaction = transaction;
    // The prompt and the panel have different controls, so each state disables its own set.
    // OnReply turns them back on.
    if (t->state != GM_TRADE_STATE_PROMPT) {
        Send(t, GM_TRADE_CART_PLAYER, kCartLock, 1);
        Enable(t, GM_TRADE_GOLD_PLAYER, false);
        Enable(t, GM_TRADE_BTN_ACCEPT, false);
        Enable(t, GM_TRADE_BTN_CANCEL, false);
        Enable(t, GM_TRADE_BTN_MODIFY, false);
    } else {
        Enable(t, GM_TRADE_BTN_VIEW, false);
        Enable(t, GM_TRADE_BTN_DECLINE, false);
    }
    uint32_t started = 0;
    switch (transaction) {
    case kCancel: started = TrdCliCancel(); break;
    case kAccept: started = TrdCliAccept(); break;
    case kWithdrawAccept: started = TrdCliWithdrawAccept(); break;
    case kAddItem: started = TrdCliOfferItem(a, b); break;
    case kRemoveItem: started = TrdCliRemoveItem(a); break;
    case kSubmit: started = TrdCliSubmitOffer(a); break;
    case kWithdrawOffer: started = TrdCliWithdrawOffer(); break;
    default: ED_ASSERT_MSG(false, "GmTrade: No valid case for switch variable 'transaction'"); break;
    }
    if (started != 0)
        return true;
    // A start result of 0 means that no answer will come, so the failure is played through OnReply
    // at once. For a refused kAddItem, for example, this sends kCartGiveBack to the player's cart.
    LogMsg(LOG_LEVEL_ERROR, "GmTrade: the trade client did not start request %u; handled as refused", transaction);
    OnReply(t, false);
    return false;
}

// The quantity of item in the player's offer (0 when it is not offered).
uint32_t OfferedQuantity(uint32_t item)
{
    uint32_t gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetOffer(&gold, &count, &items);
    for (uint32_t i = 0; i < count; ++i)
        if (items[i].item == item)
            return items[i].quantity;
    return 0;
}

uint32_t OfferedGold()
{
    uint32_t gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetOffer(&gold, &count, &items);
    return gold;
}

// Takes the next step towards an empty queue, one request at a time. Removing needs the composing
// state, so a submitted or accepted offer is withdrawn first, and the answer leads back here
// through OnReply. Example: item 7 leaves the cart while submitted; kWithdrawOffer succeeds, the
// state is composing, kRemoveItem starts for 7, and its answer empties the queue. The offer then
// has to be submitted again.
void RunQueue(CTrade* t)
{
    if (t->removeQueue.empty() || t->transaction != kNone)
        return;
    switch (t->state) {
    case GM_TRADE_STATE_COMPOSING:
        // Zeros have done their work once the offer is open again, so they are dropped without a
        // request. With [0, 9] in the queue, the 0 goes and the removal of 9 starts.
        while (!t->removeQueue.empty() && t->removeQueue.front() == 0)
            t->removeQueue.pop_front();
        if (!t->removeQueue.empty())
            Begin(t, kRemoveItem, t->removeQueue.front(), OfferedQuantity(t->removeQueue.front()));
        break;
    case GM_TRADE_STATE_SUBMITTED:
        Begin(t, kWithdrawOffer);
        break;
    case GM_TRADE_STATE_ACCEPTED:
        Begin(t, kWithdrawAccept);
        break;
    default:
        LogMsg(LOG_LEVEL_ERROR, "GmTrade: removals queued in state %u; dropped", t->state);
        t->removeQueue.clear();
        break;
    }
}

// The end of the window: the parent is told when asked, the chat notes it,
// the window goes and the trade-closed sound plays.
void CloseTrade(CTrade* t, bool notify)
{
    // The handle is copied first because it is needed for the calls that follow the notice to the
    // parent; after FrDestroy nothing here reads t.
    const HFrame frame = t->frame;
    if (notify)
        FrNotifyParent(frame, GM_TRADE_NOTIFY_ENDED, 0, 0);
    CommCliShowText(10, TextEncodeId(1113));
    FrDestroy(frame);
    PlayFile(kClosedSound);
}

// Applies the answer to the waiting request: moves the state, clears the transaction, then either
// closes the window, lets the queue start the next request, or gives the controls back. An answer
// with nothing waiting is ignored.
void OnReply(CTrade* t, bool success)
{
    if (t->transaction == kNone)
        return;
    // Kept because a successful cancel overwrites the state, and the parent is told of the end
    // only when the window was past the prompt.
    const uint32_t previous = t->state;
    switch (t->transaction) {
    case kCancel:
        if (success)
            t->state = GM_TRADE_STATE_CLOSING;
        break;
    case kAccept:
        if (success)
            t->state = GM_TRADE_STATE_ACCEPTED;
        break;
    // Both withdrawals lead straight to composing: taking back an acceptance also reopens the
    // offer, without a stop at submitted.
    case kWithdrawAccept:
    case kWithdrawOffer:
        if (success)
            t->state = GM_TRADE_STATE_COMPOSING;
        break;
    case kAddItem:
        // The cart has been holding the dropped item until this answer; it now keeps it or gives
        // it back.
        Send(t, GM_TRADE_CART_PLAYER, success ? kCartKeep : kCartGiveBack, 0);
        break;
    case kRemoveItem:
        // The head goes on failure too, so a refused removal is not tried again and the entries
        // behind it get their turn.
        if (!t->removeQueue.empty())
            t->removeQueue.pop_front();
        break;
    case kSubmit:
        if (success)
            t->state = GM_TRADE_STATE_SUBMITTED;
        break;
    default:
        ED_ASSERT_MSG(false, "GmTrade: No valid case for switch variable 'm_tradeTransaction'");
        break;
    }
    // This must come before RunQueue, which does nothing while a request is marked as waiting.
    t->transaction = kNone;
    if (t->state == GM_TRADE_STATE_CLOSING) {
        CloseTrade(t, previous != GM_TRADE_STATE_PROMPT);
        return;
    }
    RunQueue(t);
    // The queue has started another request, so the controls stay disabled until that one is
    // answered.
    if (t->transaction != kNone)
        return;
    if (t->state == GM_TRADE_STATE_PROMPT) {
        Enable(t, GM_TRADE_BTN_VIEW, true);
        Enable(t, GM_TRADE_BTN_DECLINE, true);
        return;
    }
    // The same button submits the offer while composing (text 1107) and withdraws it once
    // submitted or accepted (text 1102). The caption has to follow the state because OnNotify
    // chooses the action by state.
    if (const HFrame modify = Child(t, GM_TRADE_BTN_MODIFY); modify != 0) {
        if (t->state == GM_TRADE_STATE_COMPOSING)
            CtlButtonSetText(modify, TextEncodeId(1107));
        else if (t->state == GM_TRADE_STATE_SUBMITTED || t->state == GM_TRADE_STATE_ACCEPTED)
            CtlButtonSetText(modify, TextEncodeId(1102));
    }
    // The cart and the gold field open only while composing, whereas Cancel and Modify come back
    // in every panel state reached here.
    Send(t, GM_TRADE_CART_PLAYER, kCartLock, t->state == GM_TRADE_STATE_COMPOSING ? 0 : 1);
    Enable(t, GM_TRADE_GOLD_PLAYER, t->state == GM_TRADE_STATE_COMPOSING);
    Enable(t, GM_TRADE_BTN_CANCEL, true);
    Enable(t, GM_TRADE_BTN_MODIFY, true);
    UpdateAccept(t);
}

// Accepting ---------------------------------------------------------------------------------

EncodedText Joined(EncodedText list, EncodedText name, uint32_t separator)
{
    // The first name starts the list without a separator, so three names get two separators
    // between them.
    if (list == nullptr)
        return name;
    return TextConcat(TextAppendId(list, separator), name);
}

// Accepts at once when none of the partner's items needs attention. Otherwise it lists them in a
// yes/no dialog, and the acceptance starts from the GM_TRADE_CONFIRM notice in OnNotify.
void ReviewAndAccept(CTrade* t)
{
    uint32_t gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetPartnerOffer(&gold, &count, &items);
    EncodedText extra = nullptr;    // items with their own extra text
    EncodedText flagged = nullptr;  // items with model flag 0x40000000
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t item = items[i].item;
        ItCliItemModel model{};
        // The model flag takes precedence: an item with both the flag and extra text appears only
        // in the flagged list. An item whose model cannot be read counts as not flagged but may
        // still be listed for its extra text.
        const bool listed = ItCliGetItemModel(item, &model) && (model.itemFlags & 0x40000000) != 0;
        if (!listed && !ItCliHasItemExtra(item))
            continue;
        EncodedText name = ItCliGetItemNameSimple(item, 0, 0);
        if (name == nullptr)
            name = TextEncodeId(3);
        EncodedText& list = listed ? flagged : extra;
        list = Joined(list, name, 2);
    }
    if (extra == nullptr && flagged == nullptr) {
        Begin(t, kAccept);
        return;
    }
    EncodedText text = nullptr;
    // Each list becomes one paragraph followed by text 2 twice, which sets it apart from the next
    // paragraph or from the closing text 77620.
    const auto append = [&text](uint32_t id, EncodedText list) {
        const TextParam param = TextParam::Text(10, list);
        EncodedText part = TextEncodeIdPairs(id, &param, 1);
        part = TextAppendId(TextAppendId(part, 2), 2);
        text = text == nullptr ? part : TextConcat(text, part);
    };
    if (extra != nullptr)
        append(1110, extra);
    if (flagged != nullptr)
        append(77619, flagged);
    text = TextAppendId(text, 77620);
    UiCtlDlgAskYesNo(t->frame, GM_TRADE_CONFIRM, 0xA5030, text);
}

// The chat lines of a completed trade -------------------------------------------------------

EncodedText OfferList(uint32_t gold, uint32_t count, const TrdCliItem* items)
{
    // Stays null until the first name is joined, so an offer of nothing gives null; Report skips
    // such an offer beforehand.
    EncodedText list = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        ItCliItemModel model{};
        // Model flag 0x80000 selects the name form that is given the quantity. Other items, and
        // those whose model cannot be read, are named without it.
        const bool stack = ItCliGetItemModel(items[i].item, &model) && (model.itemFlags & 0x80000) != 0;
        EncodedText name = stack ? ItCliGetItemNameSimple(items[i].item, 1027, items[i].quantity)
                                 : ItCliGetItemNameSimple(items[i].item, 1, 0);
        if (name == nullptr)
            name = TextEncodeId(3);
        list = Joined(list, name, 9);
    }
    if (gold != 0)
        list = Joined(list, ItCliFormatGold(gold, true), 9);
    return list;
}

void Report(const CTrade* t)
{
    // The partner's offer is written first with text 1100, then the player's with 1101. A side
    // that gave neither gold nor items gets no line.
    for (const bool partner : {true, false}) {
        uint32_t gold = 0, count = 0;
        const TrdCliItem* items = nullptr;
        if (partner)
            TrdCliGetPartnerOffer(&gold, &count, &items);
        else
            TrdCliGetOffer(&gold, &count, &items);
        if (gold == 0 && count == 0)
            continue;
        const TextParam params[2] = {TextParam::Text(10, PartnerName(t)),
                                     TextParam::Text(11, OfferList(gold, count, items))};
        CommCliShowText(10, TextEncodeIdPairs(partner ? 1100 : 1101, params, 2));
    }
}

// Messages ----------------------------------------------------------------------------------

void Create(CTrade* t, const uint32_t* param)
{
    // param holds two words, {incoming, partner}. A null param counts as a trade begun by the
    // player, with partner 0.
    const bool incoming = param != nullptr && param[0] != 0;
    // Set before anything is built, because the prompt, the panel and the title all put the
    // partner's name in their texts.
    t->partner = param != nullptr ? param[1] : 0;
    for (uint32_t id : kBroadcasts)
        FrRegisterMsg(t->frame, id);
    if (incoming) {
        t->state = GM_TRADE_STATE_PROMPT;
        BuildPrompt(t);
    } else {
        t->state = GM_TRADE_STATE_COMPOSING;
        BuildPanel(t);
    }
    FrSetTitle(t->frame, WithName(t, 1099));
}

void OnNotify(CTrade* t, const FrNotifyRecord* n)
{
    switch (n->childId) {
    case GM_TRADE_BTN_VIEW:
        if (n->code != CTL_BTN_CLICKED)
            return;
        if (t->state != GM_TRADE_STATE_PROMPT) {
            LogMsg(LOG_LEVEL_ERROR, "GmTrade: the prompt was answered in state %u", t->state);
            return;
        }
        // The state changes before the panel is built, since building reads it. The loop below
        // then destroys every child whose id lies from GM_TRADE_TXT_PROMPT to GM_TRADE_BTN_VIEW,
        // so a control given an id in that range goes with the prompt.
        t->state = GM_TRADE_STATE_COMPOSING;
        for (int32_t id = GM_TRADE_TXT_PROMPT; id <= GM_TRADE_BTN_VIEW; ++id)
            if (const HFrame child = Child(t, id); child != 0)
                FrDestroy(child);
        BuildPanel(t);
        FrNotifyParent(t->frame, GM_TRADE_NOTIFY_VIEWED, 0, 0);
        return;
    // Both buttons ask the frame to close instead of starting the cancel here; the request itself
    // is begun under FR_MSG_CLOSE_QUERY.
    case GM_TRADE_BTN_DECLINE:
    case GM_TRADE_BTN_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrClose(t->frame);
        return;
    case GM_TRADE_BTN_MODIFY:
        if (n->code != CTL_BTN_CLICKED || t->transaction != kNone)
            return;
        switch (t->state) {
        case GM_TRADE_STATE_COMPOSING: {
            // The gold is read from the edit field only at submission, which is why changes of the
            // amount while composing need no request.
            uint32_t gold = 0;
            if (const HFrame edit = Child(t, GM_TRADE_GOLD_PLAYER); edit != 0)
                FrSendMsg(edit, kGoldEditGet, 0, &gold);
            Begin(t, kSubmit, gold);
            return;
        }
        case GM_TRADE_STATE_SUBMITTED:
            Begin(t, kWithdrawOffer);
            return;
        case GM_TRADE_STATE_ACCEPTED:
            Begin(t, kWithdrawAccept);
            return;
        default:
            LogMsg(LOG_LEVEL_ERROR, "GmTrade: the offer cannot change in state %u", t->state);
            return;
        }
    case GM_TRADE_BTN_ACCEPT:
        if (n->code == CTL_BTN_CLICKED && t->transaction == kNone)
            ReviewAndAccept(t);
        return;
    case GM_TRADE_CART_PLAYER:
        // Code 6 brings a dropped item as {item, quantity}. Only one request may wait, so during
        // another one the item goes straight back to its place.
        if (n->code == 6 && n->arg != 0) {
            const auto* entry = reinterpret_cast<const uint32_t*>(n->arg);
            if (t->transaction != kNone)
                Send(t, GM_TRADE_CART_PLAYER, kCartGiveBack, 0);
            else
                Begin(t, kAddItem, entry[0], entry[1]);
        } else if (n->code == 7 && n->arg != 0 && t->state != GM_TRADE_STATE_COMPLETING) {
            // The cart's record {item, quantity} of the emptied slot.
            t->removeQueue.push_back(reinterpret_cast<const uint32_t*>(n->arg)[0]);
            // Does nothing while a request waits; the entry is then picked up by OnReply. While
            // completing, emptied slots are not queued at all, so they cause no withdrawal.
            RunQueue(t);
        }
        return;
    case GM_TRADE_GOLD_PLAYER:
        // A change matters only after the offer was submitted. With the queue already holding an
        // entry, a withdrawal is on its way and a second marker would add nothing.
        if (n->code != GM_GOLD_EDIT_CHANGED || t->state == GM_TRADE_STATE_COMPOSING ||
            t->state == GM_TRADE_STATE_COMPLETING || !t->removeQueue.empty())
            return;
        // Only an amount below the submitted one forces a withdrawal. With 100 gold offered, a
        // change to 100 or 150 is ignored, while 60 queues a 0 and the offer is withdrawn.
        if (static_cast<uint32_t>(n->arg) >= OfferedGold())
            return;
        t->removeQueue.push_back(0);
        RunQueue(t);
        return;
    case GM_TRADE_CONFIRM:
        // Tested again because another request may have started while the dialog was open.
        if (n->code == DLG_MSG_CHOSE_6 && t->transaction == kNone)
            Begin(t, kAccept);
        return;
    default:
        return;
    }
}

// Returns true when the window is gone.
bool OnBroadcast(CTrade* t, uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_TRADE_ENDED:
        // Closes whatever request is waiting. As after a cancel, the parent hears of it only when
        // the prompt had been left.
        CloseTrade(t, t->state != GM_TRADE_STATE_PROMPT);
        return true;
    case UI_MSG_TRADE_PARTNER_GOLD:
        // During the prompt only the flag is kept; BuildPanel shows the offer later.
        t->flags |= kPartnerSubmitted;
        if (t->state != GM_TRADE_STATE_PROMPT) {
            UpdateAccept(t);
            RefreshPartner(t);
        }
        return false;
    case UI_MSG_TRADE_CLOSED: {
        const HFrame frame = t->frame;
        // This broadcast stands for a completed trade, unlike UI_MSG_TRADE_ENDED. The chat lines
        // come first because they read the partner from t, which must not be used once the frame
        // is destroyed.
        Report(t);
        FrNotifyParent(frame, GM_TRADE_NOTIFY_ENDED, 0, 0);
        FrDestroy(frame);
        PlayFile(kCompletedSound);
        return true;
    }
    case UI_MSG_TRADE_477:
        CommCliShowText(10, WithName(t, 1103));
        return false;
    case UI_MSG_TRADE_PARTNER_EMPTIED:
        // The partner's offer is open again: submitted goes off and changed comes on, so 0x2 or
        // 0x3 both become 0x1.
        t->flags = (t->flags & ~(kPartnerChanged | kPartnerSubmitted)) | kPartnerChanged;
        // The player's acceptance falls with the partner's offer, but the player's own offer stays
        // submitted. The player has to accept again once the partner has resubmitted.
        if (t->state == GM_TRADE_STATE_ACCEPTED)
            t->state = GM_TRADE_STATE_SUBMITTED;
        if (t->state != GM_TRADE_STATE_PROMPT) {
            RefreshPartner(t);
            UpdateAccept(t);
        }
        return false;
    case UI_MSG_TRADE_ANSWER_3:
        // Set before the two messages below, so that slots emptied or gold lowered from now on are
        // no longer taken for changes of the offer.
        t->state = GM_TRADE_STATE_COMPLETING;
        Send(t, GM_TRADE_CART_PLAYER, kCartComplete, 1);
        Send(t, GM_TRADE_GOLD_PLAYER, kGoldEditFollow, 0);
        UpdateAccept(t);
        return false;
    case UI_MSG_TRADE_473:
        if (arg != 0)
            t->partnerProgress = FrUiArg<UI_MSG_TRADE_473>(arg)->w[0];
        // A submitted partner's modifying text is hidden, so only the number is stored;
        // RefreshPartner writes it into the text later.
        if (t->state != GM_TRADE_STATE_PROMPT && (t->flags & kPartnerSubmitted) == 0)
            if (const HFrame text = Child(t, GM_TRADE_TXT_PARTNER_MODIFYING); text != 0)
                CtlTextSetText(text, ModifyingText(t));
        return false;
    case UI_MSG_TRADE_REFUSED:
    case UI_MSG_TRADE_ACCEPTED: {
        // Copied because a successful cancel destroys the window inside OnReply; the result is
        // worked out from the handle without touching t.
        const HFrame frame = t->frame;
        OnReply(t, id == UI_MSG_TRADE_ACCEPTED);
        return FrIsValid(frame) == 0 || FrIsDestroying(frame) != 0;
    }
    default:
        return false;
    }
}

// Layout: the rows of the prompt or the panel, top down.
void Arrange(const CTrade* t, float* rect, float* total)
{
    const float spacing = FrGetFontHeight(t->frame) / 2.0f;
    // Gives 0 for a child that is missing or hidden. The code below skips such a child, so it
    // takes no space.
    const auto shown = [t](int32_t id) -> HFrame {
        const HFrame child = Child(t, id);
        return child != 0 && FrIsShown(child) != 0 ? child : 0;
    };
    // One walk serves both passes: with total it measures and adds up the needed size, without it
    // the children are placed. Sharing the order of rows keeps the measured size and the layout in
    // step.
    const auto place = [total](HFrame child, uint32_t flags, float* r, MarginsSpec* margins) {
        if (child == 0)
            return;
        if (total != nullptr)
            MarginsMeasure(child, flags, r, total, margins);
        else
            MarginsPlace(child, flags, r, margins);
    };
    const auto inset = [total](uint32_t side, float* r, float amount) {
        if (total != nullptr)
            MarginsInsetAndAccumulate(side, r, amount, total);
        else
            MarginsInset(side, r, amount);
    };
    // Buttons are at least 100 wide; a longer caption may make one wider.
    MarginsSpec button{MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
    if (t->state == GM_TRADE_STATE_PROMPT && Child(t, GM_TRADE_TXT_PROMPT) != 0) {
        place(shown(GM_TRADE_TXT_PROMPT), 304, rect, nullptr);
        inset(MARGINS_TOP, rect, spacing);
        place(shown(GM_TRADE_BTN_DECLINE), 152, rect, &button);
        place(shown(GM_TRADE_BTN_VIEW), 152, rect, &button);
        return;
    }
    // The partner's title and gold on one row.
    if (const HFrame title = shown(GM_TRADE_TXT_PARTNER_OFFER); title != 0) {
        float available[2] = {rect[2] - rect[0], rect[3] - rect[1]};
        float size[2] = {};
        FrMeasure(title, available, size);
        MarginsSpec height{MARGINS_SPEC_HEIGHT, 0, std::max(size[1], kGoldHeight), 0, 0, 0, 0};
        // The title works on a copy of the remaining rectangle, because the gold control stands on
        // the same row and must start from the same top edge.
        float row[4] = {rect[0], rect[1], rect[2], rect[3]};
        place(title, 20, row, &height);
        MarginsSpec gold{MARGINS_SPEC_HEIGHT, 0, kGoldHeight, 0, 0, 0, 0};
        place(shown(GM_TRADE_GOLD_PARTNER), 280, rect, &gold);
        inset(MARGINS_TOP, rect, spacing);
    }
    place(shown(GM_TRADE_TXT_PARTNER_MODIFYING), 304, rect, nullptr);
    if (const HFrame cart = shown(GM_TRADE_CART_PARTNER); cart != 0) {
        place(cart, 276, rect, nullptr);
        // The warning lies over the partner's cart with the same position and size. It therefore
        // adds nothing when measuring, and is set only after the cart has been placed.
        if (const HFrame warn = shown(GM_TRADE_TXT_WARN_MODIFIED); warn != 0 && total == nullptr) {
            float pos[2] = {}, size[2] = {};
            FrGetGeometry(cart, pos, size, nullptr, nullptr);
            FrSetPos(warn, pos, size);
        }
    }
    inset(MARGINS_TOP, rect, spacing);
    {
        const HFrame title = shown(GM_TRADE_TXT_PLAYER_OFFER);
        const HFrame gold = shown(GM_TRADE_GOLD_PLAYER);
        float available[2] = {rect[2] - rect[0], rect[3] - rect[1]};
        float a[2] = {}, b[2] = {};
        if (title != 0)
            FrMeasure(title, available, a);
        if (gold != 0)
            FrMeasure(gold, available, b);
        // Title and gold edit share this copy for the same row; rect itself moves down once, by
        // the taller of the two, in the inset below.
        float row[4] = {rect[0], rect[1], rect[2], rect[3]};
        if (total == nullptr) {
            if (title != 0)
                MarginsPlace(title, 20, row, nullptr);
            if (gold != 0)
                MarginsPlace(gold, 24, row, nullptr);
        }
        inset(MARGINS_TOP, rect, std::max(a[1], b[1]));
        // The row was not measured through the helper, so its width is added by hand. A title of
        // 80 by 16 and a gold edit of 60 by 14 take 16 of height and ask for a width of at least
        // 140.
        if (total != nullptr)
            total[0] = std::max(total[0], a[0] + b[0]);
    }
    inset(MARGINS_TOP, rect, spacing);
    place(shown(GM_TRADE_CART_PLAYER), 276, rect, nullptr);
    place(shown(GM_TRADE_BTN_CANCEL), 152, rect, &button);
    place(shown(GM_TRADE_BTN_MODIFY), 152, rect, &button);
    place(shown(GM_TRADE_BTN_ACCEPT), 408, rect, &button);
}

void CTrade::OnAttach(const uintptr_t* param)
{
    // param points to a word that holds the address of the two creation words, hence the double
    // indirection.
    Create(this, param != nullptr ? *reinterpret_cast<const uint32_t* const*>(param) : nullptr);
}

// What it handles ends here, without the base; a notice, size or measure
// without its record goes on to the base.
bool CTrade::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CTrade* const t = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_ACTIVATE:
        return true;
    case FR_MSG_CLOSE_QUERY:
        if (out != nullptr)
            *static_cast<uint32_t*>(out) = 1;
        // Closing only asks for a cancel; the window is destroyed when the successful answer
        // reaches OnReply. If another request is waiting, the attempt is dropped and not
        // remembered.
        if (t->transaction == kNone)
            Begin(t, kCancel);
        return true;
    case FR_MSG_CHILD_NOTIFY:
        if (arg == 0) return false;
        OnNotify(t, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        return CtlOnClientSize(arg, [t](float w, float h) {
            float rect[4] = {0, 0, w, h};
            Arrange(t, rect, nullptr);
        });
    case FR_MSG_MEASURE:
        return CtlOnMeasure(arg, [t](const FrMeasureMsg* m) {
            float rect[4] = {0, 0, m->width, m->height};
            // Cleared first because Arrange accumulates into it.
            m->size[0] = m->size[1] = 0;
            Arrange(t, rect, m->size);
        });
    case GM_TRADE_MSG_VIEW:
        // Presses the View button as the player would, so the same path in OnNotify runs. Once the
        // panel is built the button is gone and the message has no effect.
        Send(t, GM_TRADE_BTN_VIEW, CTL_BTN_MSG_CLICK, 0);
        return true;
    case GM_TRADE_MSG_BUSY:
        // Answers from the partner flags, not from the waiting request: 1 as soon as the partner
        // has submitted or withdrawn an offer.
        if (out != nullptr)
            *static_cast<uint32_t*>(out) = t->flags != 0 ? 1 : 0;
        return true;
    case GM_TRADE_MSG_PARTNER:
        if (out != nullptr)
            *static_cast<uint32_t*>(out) = t->partner;
        return true;
    case kMsgState:
        if (out != nullptr)
            *static_cast<uint32_t*>(out) = t->state;
        return true;
    default:
        // Lower messages not handled above go to the base. Those from FR_MSG_UI up end here even
        // when OnBroadcast has no case for them.
        if (record->message < FR_MSG_UI) return false;
        // The window may be destroyed during this call, so nothing after it may use t.
        OnBroadcast(t, record->message, arg);
        return true;
    }
}

} // namespace

uint32_t DlgTradeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CTrade>::Proc(record, arg, out);
}

uint32_t DlgTradeGetState(HFrame window)
{
    // The answer for a null or invalid window, which callers cannot tell from a window that is
    // really closing.
    uint32_t state = GM_TRADE_STATE_CLOSING;
    if (window != 0 && FrIsValid(window) != 0)
        FrSendMsg(window, kMsgState, 0, &state);
    return state;
}
