// GmTradeCart: see the header.
//
// The slots are filled in order: slots 0 to count - 1 hold items, the rest
// are empty. A slot keeps its item and quantity itself and hands them to the
// item icon control under it, which draws them (the icon is the slot's base
// procedure where the windows' controls are linked; without them a slot is
// a plain frame that still holds its item).
//
// The cart's requests come from outside: a stack's quantity prompt may be
// answered after the cart became read-only, and the item client may forget
// an item between its drop and its addition. Such an addition is refused
// with a log line. A frozen cart keeps its slots when asked to remove one.
#include "Products/Kv/GameView/GmTradeCart.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrBuild.h"
#include "Products/Kv/GameView/GmCursor.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"


namespace {

constexpr const char* kModule = "GmTradeCart";
constexpr uint32_t kSummaryStyle = 0x300;
constexpr uint32_t kListStyle = 0x300;
constexpr int32_t kSummaryOrder = 21;
constexpr uint32_t kSummaryPlace = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;   // 0x130
constexpr uint32_t kListPlace = MARGINS_TOP | MARGINS_FILL_WIDTH;                            // 0x30
constexpr uint32_t kSlotPlace = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH;             // 0x94
constexpr uint32_t kAllSides = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP;
constexpr uint32_t kVeilColour = 0x80FFFFFFu;
// The build pass names its layers by bits and FrAddImage takes the layer's number, so this is 1 <<
// kVeilLayer (1 << 8 = 0x100). The two change together.
constexpr uint32_t kVeilLayerBit = 0x100;
constexpr uint32_t kVeilLayer = 8;
constexpr uint32_t kSummaryStart = 1;
constexpr uint32_t kSummaryJoin = 8;
constexpr uint32_t kSummaryOne = 75295;
constexpr uint32_t kNameFlags = 255;
constexpr uint32_t kItemFlagNoTrade = 0x100;
// GmTradeCartAccepts presets the bag number to this value. If it still stands after the query, the
// item is not a bag.
constexpr uint32_t kNotBag = 16;
// Bit of CCart::flags that Empty tests. Every removal goes through Empty, so this one bit holds
// the whole cart.
constexpr uint32_t kFrozen = 0x2;

// One cart's own state. Items and quantities are not kept here: they live in the slot frames and
// are read back by message, so the slots and count have to be changed together.
struct CCart : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t flags = 0;
    bool readOnly = false;
    // Number of filled slots, and so also the index of the next free one. Add and Empty are the
    // places that change it after Create.
    uint32_t count = 0;
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame SlotFrame(const CCart* c, uint32_t index)
{
    return FrGetChildById(FrGetChildById(c->frame, GM_TRADE_CART_CHILD_SLOTS), int32_t(index));
}

// Reads a word from a slot. A missing frame, or one that does not answer, gives 0, which the
// callers take for an empty slot.
uint32_t SlotWord(HFrame slot, uint32_t message)
{
    uint32_t word = 0;
    if (slot != 0) FrSendMsg(slot, message, 0, &word);
    return word;
}
uint32_t SlotItem(HFrame slot) { return SlotWord(slot, GMCTL_ITEM_MSG_GET_ITEM); }
uint32_t SlotQuantity(HFrame slot) { return SlotWord(slot, GMCTL_ITEM_MSG_GET_COUNT); }

// Item 0 with quantity 0 empties the slot. The item goes first: the slot clears its quantity for
// item 0 but keeps the old one for any other item, so the second message is what replaces it.
void SetSlot(HFrame slot, uint32_t item, uint32_t quantity)
{
    const GmCtlItemImageItem record{0, item, GMCTL_ITEM_KIND_ITEM};
    FrSendMsg(slot, GMCTL_ITEM_MSG_SET_ITEM, Ptr(&record), nullptr);
    FrSendMsg(slot, GMCTL_ITEM_MSG_SET_COUNT, quantity, nullptr);
}

// The index of the filled slot holding the item, or the count when none does.
uint32_t FindItem(const CCart* c, uint32_t item)
{
    for (uint32_t i = 0; i < c->count; ++i)
        if (SlotItem(SlotFrame(c, i)) == item) return i;
    // The count lies just past the last filled slot, so callers test for "not found" with i <
    // count or i == count.
    return c->count;
}

// Builds the whole line anew from the slots, so it has to run after count and the slots are up to
// date. With count 0 just the start string remains.
void RefreshSummary(const CCart* c)
{
    const HFrame summary = FrGetChildById(c->frame, GM_TRADE_CART_CHILD_SUMMARY);
    if (summary == 0) return;
    EncodedText text = TextEncodeId(kSummaryStart);
    for (uint32_t i = 0; i < c->count; ++i) {
        const HFrame slot = SlotFrame(c, i);
        const uint32_t quantity = SlotQuantity(slot);
        EncodedText name = nullptr;
        ItCliGetItemName(SlotItem(slot), kNameFlags, quantity, 0, &name, nullptr);
        // An item the item client no longer knows is named by string 3.
        if (name == nullptr) name = TextEncodeId(3);
        // The separator goes before every item but the first: three items give two separators and
        // none at the end.
        if (i != 0) {
            const TextParam gap = TextParam::String(7, u". ");
            text = TextAppendIdPairs(text, kSummaryJoin, &gap, 1);
        }
        // A single item's name is wrapped in a string of its own. For a larger quantity the name
        // is appended as it came, since the quantity was already handed to ItCliGetItemName.
        if (quantity == 1) {
            const TextParam p = TextParam::Text(10, name);
            text = TextAppendIdPairs(text, kSummaryOne, &p, 1);
        } else {
            text = TextConcat(text, name);
        }
    }
    CtlTextMlSetText(summary, text);
}

void OpenPrompt(CCart* c, uint32_t item)
{
    // There is one prompt at a time under a fixed child id. Dropping a second stack while the
    // first question is open discards that question, and the first item is not added.
    if (const HFrame old = FrGetChildById(c->frame, GM_TRADE_CART_CHILD_PROMPT); old != 0) FrDestroy(old);
    const GmSplitParam param{item, GM_TRADE_CART_PROMPT_OK, GM_TRADE_CART_PROMPT_TEXT};
    FrCreate(c->frame, 0, GM_TRADE_CART_CHILD_PROMPT, GmItemSplitProc, Ptr(&param), nullptr);
}

// Adds the item to the next free slot; quantity 0 takes the item's own and
// asks for a part of a stack first. 1 when added.
uint32_t Add(CCart* c, uint32_t item, uint32_t quantity, bool tell)
{
    // Only additions by the player (tell set) are held to the read-only state. The trade window
    // fills the partner's cart by message with tell false, and that cart is read-only by its
    // style.
    if (tell && c->readOnly) {
        LogMsg(LOG_LEVEL_ERROR, "%s: the player's item %u reached a read-only cart; refused", kModule, item);
        return 0;
    }
    // A full cart refuses without a log line. This comes before the quantity question, so no
    // prompt opens for an item that has no slot to go to.
    if (c->count >= GM_TRADE_CART_CAPACITY) return 0;
    if (quantity == 0) {
        quantity = ItCliGetItemQuantity(item);
        if (quantity == 0) {
            LogMsg(LOG_LEVEL_ERROR, "%s: item %u is not known; it is not added", kModule, item);
            return 0;
        }
        // Returning 0 here means "not yet". For a stack of 25, the first call opens the prompt and
        // leaves the slots alone. An answer of 10 comes back through ChildNotify as Add(item, 10,
        // true), which skips this block and fills the slot after passing the read-only and
        // capacity checks again.
        if (quantity > 1) {
            OpenPrompt(c, item);
            return 0;
        }
    }
    const HFrame slot = SlotFrame(c, c->count);
    ED_ASSERT_MSG(slot != 0, "GmTradeCart: a missing slot frame");
    SetSlot(slot, item, quantity);
    // Counted before the parent is told, so a parent that queries or changes the cart from its
    // handler finds the new slot included.
    ++c->count;
    if (tell) {
        const uint32_t note[2] = {item, quantity};
        FrNotifyParent(c->frame, GM_TRADE_CART_NOTIFY_ADDED, Ptr(note), 0);
    }
    if (FrIsValid(c->frame) != 0) RefreshSummary(c);
    return 1;
}

// Empties slot i; nothing while frozen or when it is empty. True when emptied.
bool Empty(CCart* c, uint32_t index, bool tell)
{
    // Additions do not look at this flag; freezing holds back removals alone.
    if ((c->flags & kFrozen) != 0) return false;
    const HFrame slot = SlotFrame(c, index);
    const uint32_t item = SlotItem(slot);
    if (item == 0) return false;
    const uint32_t quantity = SlotQuantity(slot);
    SetSlot(slot, 0, 0);
    // Empty does not close a gap. It suits the last filled slot as it is; for any other slot the
    // caller has to move the later items forward, as Remove does.
    --c->count;
    if (tell) {
        const uint32_t note[2] = {item, quantity};
        FrNotifyParent(c->frame, GM_TRADE_CART_NOTIFY_REMOVED, Ptr(note), 0);
    }
    if (FrIsValid(c->frame) != 0) RefreshSummary(c);
    return true;
}

// Empties slot i (telling the parent) and moves the following items one
// slot forward. A frozen cart keeps everything.
void Remove(CCart* c, uint32_t index)
{
    // Empty has told the parent by now, and the parent may have closed the cart in response, so
    // the frame is checked before its slots are touched.
    if (!Empty(c, index, true) || FrIsValid(c->frame) == 0) return;
    // The limit is the capacity, not count, because Empty has already lowered count. With A, B, C,
    // D in slots 0 to 3, removing slot 1 makes count 3; C moves to slot 1, D to slot 2, and slot 3
    // is cleared. A loop up to count would leave D behind. The first empty slot ends the run.
    for (uint32_t j = index + 1; j < GM_TRADE_CART_CAPACITY; ++j) {
        const HFrame from = SlotFrame(c, j);
        const uint32_t item = SlotItem(from);
        if (item == 0) break;
        const uint32_t quantity = SlotQuantity(from);
        ED_ASSERT_MSG(quantity != 0, "GmTradeCart: a moved slot without a quantity");
        SetSlot(SlotFrame(c, j - 1), item, quantity);
        SetSlot(from, 0, 0);
    }
    // Empty refreshed the summary while the gap was still open, so it is built once more with the
    // items in their final places.
    RefreshSummary(c);
}

// An item the cart does not hold is passed over, so inventory broadcasts about other items do no
// harm here.
void RemoveItem(CCart* c, uint32_t item)
{
    if (item == 0) return;
    if (const uint32_t i = FindItem(c, item); i < c->count) Remove(c, i);
}

void EmptyAll(CCart* c)
{
    // Going from the last slot down leaves the filled slots without a gap after each step, so
    // nothing has to be moved: with count 3 the order is 2, 1, 0. The frame is checked on each
    // pass because the parent is told in between.
    for (uint32_t i = c->count; i-- > 0;)
        if (FrIsValid(c->frame) != 0) Empty(c, i, true);
}

void DropLast(CCart* c)
{
    // Goes through Empty, so a frozen cart keeps its last item too.
    if (c->count != 0) Empty(c, c->count - 1, false);
}

// The row of slots: placed from the left at the upper edge.
void RowLayout(const HFrame* entries, uint32_t count, const FrClientSizeMsg* size)
{
    float rect[4] = {0, 0, size->width, size->height};
    for (uint32_t i = 0; i < count; ++i) MarginsPlace(entries[i], kSlotPlace, rect, nullptr);
}

// Uses the same placement and order as RowLayout. A change to one belongs in the other as well, or
// the row's measured size no longer fits its slots.
void RowMeasure(const HFrame* entries, uint32_t count, const FrMeasureMsg* measure)
{
    float rect[4] = {0, 0, measure->width, measure->height};
    float total[2] = {0, 0};
    for (uint32_t i = 0; i < count; ++i) MarginsMeasure(entries[i], kSlotPlace, rect, total, nullptr);
    measure->size[0] = total[0];
    measure->size[1] = total[1];
}

void Create(CCart* c)
{
    const HFrame frame = c->frame;
    // The style gives the starting state only; GM_TRADE_CART_MSG_READ_ONLY may change it later
    // without touching the style.
    c->readOnly = FrTestStyle(frame, GM_TRADE_CART_STYLE_READ_ONLY) != 0;
    const HFrame summary = FrCreate(frame, kSummaryStyle, GM_TRADE_CART_CHILD_SUMMARY, CtlTextMlProc, 0, nullptr);
    if (summary != 0) FrSetOrder(summary, kSummaryOrder);
    const HFrame list = FrCreate(frame, kListStyle, GM_TRADE_CART_CHILD_SLOTS, CtlFrameListProc, 0, nullptr);
    if (list != 0) {
        FrSendMsg(list, CTL_FRAMELIST_MSG_LAYOUT_FN, Ptr(reinterpret_cast<const void*>(&RowLayout)), nullptr);
        FrSendMsg(list, CTL_FRAMELIST_MSG_MEASURE_FN, Ptr(reinterpret_cast<const void*>(&RowMeasure)), nullptr);
        // The child ids 0 to 6 given here are the slot indexes that SlotFrame looks up and that
        // SlotRequest receives back as the asking slot.
        for (uint32_t i = 0; i < GM_TRADE_CART_CAPACITY; ++i)
            CtlFrameListAddFrame(list, 0, int32_t(i), GmTradeCartSlotProc, 0);
    }
    // Registers for the inventory broadcasts that OnMessage turns into removals or redraws.
    for (const uint32_t id : {UI_ICON_MSG_ITEM_FORGOTTEN, UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_LEFT_SLOT}) FrRegisterMsg(frame, id);
    // Puts every slot into the empty state, matching count 0, before the first summary is built.
    for (uint32_t i = 0; i < GM_TRADE_CART_CAPACITY; ++i)
        if (const HFrame slot = SlotFrame(c, i); slot != 0) SetSlot(slot, 0, 0);
    c->count = 0;
    RefreshSummary(c);
}

// A missing child measures as 0 by 0, so the cart's size still comes out from what is there.
void Measured(HFrame child, const FrMeasureMsg* m, float* size)
{
    size[0] = size[1] = 0;
    if (child == 0) return;
    const float offer[2] = {m->width, m->height};
    FrMeasure(child, offer, size);
}

void Measure(const CCart* c, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    const float font = FrGetFontHeight(c->frame);
    float list[2] = {};
    float summary[2] = {};
    Measured(FrGetChildById(c->frame, GM_TRADE_CART_CHILD_SLOTS), m, list);
    Measured(FrGetChildById(c->frame, GM_TRADE_CART_CHILD_SUMMARY), m, summary);
    // Room for the gaps that Layout leaves: half a font height on the left and on the right, and
    // three halves in height (bottom, top, and between summary and slots). With font height 16, a
    // row of 364 by 64 and a summary 20 high, the cart asks for 380 by 108.
    m->size[0] = list[0] + font;
    m->size[1] = list[1] + summary[1] + 1.5f * font;
}

void Layout(const CCart* c, const FrClientSizeMsg* m)
{
    if (m == nullptr) return;
    const float half = FrGetFontHeight(c->frame) / 2;
    float rect[4] = {0, 0, m->width, m->height};
    MarginsInset(kAllSides, rect, half);
    // The summary is placed first and takes its height from the top of the rectangle; the slots
    // get what is left below it.
    if (const HFrame summary = FrGetChildById(c->frame, GM_TRADE_CART_CHILD_SUMMARY); summary != 0)
        MarginsPlace(summary, kSummaryPlace, rect, nullptr);
    // A second inset at the top alone, the gap between the summary and the slot row.
    MarginsInset(MARGINS_TOP, rect, half);
    if (const HFrame list = FrGetChildById(c->frame, GM_TRADE_CART_CHILD_SLOTS); list != 0)
        MarginsPlace(list, kListPlace, rect, nullptr);
}

// The read-only veil: white at half opacity over the slots' area (the frame
// less the summary and half a font height at the top).
void Build(const CCart* c, const FrBuildRecord* b)
{
    // Skipped unless the pass builds the veil's layer. readOnly is read on each build, so changing
    // it takes effect with the next redraw.
    if (!c->readOnly || b == nullptr || (b->layers & kVeilLayerBit) == 0) return;
    float summary[2] = {0, 0};
    if (const HFrame s = FrGetChildById(c->frame, GM_TRADE_CART_CHILD_SUMMARY); s != 0) {
        const float offer[2] = {b->width, b->height};
        FrMeasure(s, offer, summary);
    }
    // The rectangle starts at the bottom edge, so this is its upper end. With height 108, a
    // summary of 20 and font height 16 it is 108 - 20 - 8 = 80. In a frame too low for any slot
    // area the value is not positive and no veil is drawn.
    const float top = b->height - summary[1] - FrGetFontHeight(c->frame) / 2;
    if (top <= 0) return;
    const float rect[4] = {0, 0, b->width, top};
    const HGrMaterial veil = GrBuildSolidMaterialEx(&kVeilColour, 0, 0);
    if (veil == nullptr) return;
    const float extent[2] = {1, 1};
    const float origin[2] = {0, 0};
    FrAddImage(c->frame, rect, veil, extent, origin, kVeilLayer, nullptr);
    // The material is made anew for each build, and this closes the cart's own handle to it.
    HandleClose(veil);
}

// Answers a slot's question while the slot is still waiting in Ask: the answer goes straight into
// the word whose address came as data.
void SlotRequest(CCart* c, const CtlFrameListEntryNotify* e)
{
    auto* const answer = reinterpret_cast<uint32_t*>(e->data);
    switch (e->code) {
    case GM_TRADE_SLOT_ASK_READ_ONLY:
        if (answer != nullptr) *answer = c->readOnly ? 1 : 0;
        return;
    case GM_TRADE_SLOT_ASK_ABSENT:
        if (answer != nullptr) *answer = FindItem(c, uint32_t(e->arg)) == c->count ? 1 : 0;
        return;
    case GM_TRADE_SLOT_CHANGE:
        // Asked again here although the slots check before they act, because the cart may turn
        // read-only during a drag. The item then stays even if it is let go over nothing.
        if (c->readOnly) return;
        // Quantity 0 lets Add look up the item's own and ask about a stack. Argument 0 removes the
        // slot that sent the request, known by its child id.
        if (e->arg != 0)
            Add(c, uint32_t(e->arg), 0, true);
        else if (e->childId >= 0)
            Remove(c, uint32_t(e->childId));
        return;
    default:
        return;
    }
}

void ChildNotify(CCart* c, const FrNotifyRecord* n)
{
    if (n == nullptr || n->code != FR_NOTIFY_CONTROL || n->arg == 0) return;
    if (n->childId == GM_TRADE_CART_CHILD_PROMPT) {
        const auto* const answer = reinterpret_cast<const uint32_t*>(n->arg);
        // The answer is {item, quantity}. Quantity 0 has to be dropped here, because Add takes 0
        // as "ask for it" and would open the prompt again.
        if (answer[1] != 0) Add(c, answer[0], answer[1], true);
    } else if (n->childId == GM_TRADE_CART_CHILD_SLOTS) {
        SlotRequest(c, reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg));
    }
}

const uint32_t* Words(uintptr_t arg) { return reinterpret_cast<const uint32_t*>(arg); }

} // namespace

// Rests on the item client's present knowledge of the item, so the answer can change between two
// calls; the slot asks while the drag hovers and again at the drop.
bool GmTradeCartAccepts(uint32_t kind, uint32_t item, bool readOnly)
{
    if ((kind != GM_TRADE_CART_DROP_ITEM && kind != GM_TRADE_CART_DROP_BAG_ITEM) || readOnly || item == 0) return false;
    if (!ItCliIsBagValid(int32_t(ItCliGetItemBagNumber(item)))) return false;
    ItCliItemModel model{};
    if (!ItCliGetItemModel(item, &model) || (model.itemFlags & kItemFlagNoTrade) != 0) return false;
    if (kind == GM_TRADE_CART_DROP_BAG_ITEM) {
        // The preset tells the two outcomes apart: a bag gets its own number written over it, and
        // any other value than the preset refuses the drop.
        uint32_t bag = kNotBag;
        uint32_t held = 0;
        ItCliGetBagItemInfo(item, &bag, &held);
        if (bag != kNotBag) return false;
    }
    return true;
}

namespace {

void CCart::OnAttach(const uintptr_t*) { Create(this); }

// Its notices, size, measure, own messages and the item broadcasts end
// here, without the base; its drawing goes on to the base.
bool CCart::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CCart* const c = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        Build(c, reinterpret_cast<const FrBuildRecord*>(arg));
        return false;
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(c, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        Layout(c, reinterpret_cast<const FrClientSizeMsg*>(arg));
        return true;
    case FR_MSG_MEASURE:
        Measure(c, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    case GM_TRADE_CART_MSG_ADD: {
        const uint32_t added = arg != 0 ? Add(c, Words(arg)[0], Words(arg)[1], false) : 0;
        if (out != nullptr) *static_cast<uint32_t*>(out) = added;
        *result = added;
        return true;
    }
    case GM_TRADE_CART_MSG_ACCEPTED:
        return true;
    case GM_TRADE_CART_MSG_EMPTY:
        EmptyAll(c);
        return true;
    case GM_TRADE_CART_MSG_DROP_LAST:
        DropLast(c);
        return true;
    case GM_TRADE_CART_MSG_READ_ONLY:
        // A prompt that is already open is left alone; its answer is refused later in Add. The
        // redraw brings the veil in or takes it away.
        c->readOnly = arg != 0;
        FrInvalidate(c->frame);
        return true;
    case GM_TRADE_CART_MSG_FREEZE:
        if (arg != 0)
            c->flags |= kFrozen;
        else
            c->flags &= ~kFrozen;
        return true;
    case UI_MSG_ITEM_LEFT_SLOT:
        // {key, item, bag, slot}
        if (const auto* left = FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg); left != nullptr) RemoveItem(c, left->w[1]);
        return true;
    case UI_MSG_ITEM_CHANGED:
    case UI_ICON_MSG_ITEM_FORGOTTEN:
        if (const auto* changed = FrUiArgOf<UI_MSG_ITEM_CHANGED, UI_ICON_MSG_ITEM_FORGOTTEN>(record->message, arg);
            changed != nullptr) {
            const uint32_t item = changed->w[0];
            // Item 0 is turned into "not found" at once, so it cannot match a slot that reads as
            // empty.
            const uint32_t i = item != 0 ? FindItem(c, item) : c->count;
            if (i < c->count) {
                // A placed item leaves the cart. Any other change keeps the item and only redraws
                // its slot.
                if (ItCliIsItemPlaced(item))
                    Remove(c, i);
                else
                    FrInvalidate(SlotFrame(c, i));
            }
        }
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t GmTradeCartProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCart>::Proc(record, arg, out);
}

// The slots -------------------------------------------------------------------------------

namespace {

constexpr uint32_t kPressed = 0x1;
constexpr uint32_t kDragging = 0x2;
// Squared, so no root is needed: a drag starts 3 units from the press. A move of (2, 2) gives 8
// and is still a click; (3, 0) gives 9 and starts the drag.
constexpr float kDragDistanceSq = 9.0f;
constexpr uint32_t kEffectAccept = 3;
constexpr uint32_t kDroppedOnNothing = 5;
constexpr float kSlotSize[2] = {52, 64};
// Three quarters of the slot's size (52 x 0.75 = 39, 64 x 0.75 = 48), with the hot spot below at
// its centre. The three constants belong together.
constexpr float kDragImageSize[2] = {39, 48};
constexpr float kDragImageHotSpot[2] = {19.5f, 24};

// A slot's own state. press has a meaning only while kPressed is set; display is the full set of
// display flags last sent to the icon, kept so that single bits can be changed.
struct CSlot : public CtlInstanceOps {
    float press[2] = {0, 0};
    uint32_t flags = 0;
    uint32_t display = 0;
    uint32_t item = 0;
    uint32_t quantity = 0;
};

// Asks the cart (through the row): the answer word, 0 when nobody answers.
uint32_t Ask(const CSlot* s, uint32_t code, uint32_t item)
{
    uint32_t answer = 0;
    FrNotifyParent(s->frame, code, item, Ptr(&answer));
    return answer;
}

bool ReadOnly(const CSlot* s) { return Ask(s, GM_TRADE_SLOT_ASK_READ_ONLY, 0) != 0; }

// The message replaces all flags at once, so callers start from s->display and add or clear their
// own bit.
void SetDisplay(CSlot* s, uint32_t display)
{
    s->display = display;
    FrSendMsg(s->frame, GMCTL_ITEM_MSG_SET_STYLE, display, nullptr);
    FrInvalidate(s->frame);
}

uint32_t DraggedItem(const FrDragRecord* drag)
{
    return drag != nullptr && drag->data != nullptr ? *static_cast<const uint32_t*>(drag->data) : 0;
}

// Expects a drag record that is not null; both callers check it first. The second question refuses
// an item the cart already holds. An item dragged from a cart has kind 7, which GmTradeCartAccepts
// refuses, so slots cannot be reordered by dragging.
bool Acceptable(const CSlot* s, const FrDragRecord* drag)
{
    const uint32_t item = DraggedItem(drag);
    return GmTradeCartAccepts(uint32_t(drag->value), item, ReadOnly(s)) &&
           Ask(s, GM_TRADE_SLOT_ASK_ABSENT, item) != 0;
}

void StartDrag(CSlot* s)
{
    FrDestroyDragImage();
    // The icon control may be absent from the program. The drag then runs without an image.
    if (&GmCtlItemImageProc != nullptr) {
        const GmCtlItemImageCreate icon{GM_TRADE_SLOT_SHOW_QUANTITY, 0, s->item, GMCTL_ITEM_KIND_ITEM};
        if (const HFrame image = FrCreateDragImage(0, GmCtlItemImageProc, Ptr(&icon), kDragImageSize,
                                                   kDragImageHotSpot);
            image != 0)
            FrSendMsg(image, GMCTL_ITEM_MSG_SET_COUNT, s->quantity, nullptr);
    }
    const uint32_t item = s->item;
    FrBeginDrag(s->frame, 0, 0, GM_TRADE_CART_DRAG_KIND, &item, sizeof item);
    SetDisplay(s, s->display | GM_TRADE_SLOT_DRAGGING);
    // Keeps MouseMove from starting a second drag while this one runs.
    s->flags |= kDragging;
}

void DragEnded(CSlot* s, const FrDragRecord* drag)
{
    FrDestroyDragImage();
    FrClearCursor(s->frame);
    SetDisplay(s, s->display & ~GM_TRADE_SLOT_DRAGGING);
    // Only a drop on nothing takes the item out; released over some other target, it stays. The
    // dragging look is cleared first, because the removal may move the next item into this very
    // slot.
    if (drag != nullptr && drag->acceptance == kDroppedOnNothing) Ask(s, GM_TRADE_SLOT_CHANGE, 0);
    s->flags &= ~kDragging;
}

void DragMoved(const CSlot* s, const FrDragRecord* drag)
{
    GmCursorDragFeedback(s->frame, drag != nullptr && drag->acceptance != 0);
}

void Drop(CSlot* s, const FrDragRecord* drag)
{
    const uint32_t item = DraggedItem(drag);
    // An empty slot has item 0, so a drag without data is stopped by the first comparison. The
    // acceptance test is repeated because the cart may have changed since the last hover. The item
    // goes to the next free slot, not to the one it was dropped on.
    if (drag != nullptr && item != s->item && item != 0xFFFFFFFFu && Acceptable(s, drag))
        Ask(s, GM_TRADE_SLOT_CHANGE, item);
    // The highlight goes whether or not the item was taken, provided the slot still exists after
    // the request.
    if (FrIsValid(s->frame) != 0) SetDisplay(s, s->display & ~GM_TRADE_SLOT_DROP_HIGHLIGHT);
}

void MouseDown(CSlot* s, const FrMouseRecord* m)
{
    if (m == nullptr || m->button != 0 || ReadOnly(s)) return;
    // With this modifier the click removes the item at once. No press is recorded, so moving the
    // mouse afterwards starts no drag.
    if ((m->modifiers & 0x1) != 0) {
        Ask(s, GM_TRADE_SLOT_CHANGE, 0);
        return;
    }
    s->press[0] = m->x;
    s->press[1] = m->y;
    s->flags |= kPressed;
}

void MouseMove(CSlot* s, const FrMouseRecord* m)
{
    // A read-only cart needs no test here: MouseDown records no press on it.
    if (m == nullptr || (s->flags & kPressed) == 0 || (s->flags & kDragging) != 0 || s->item == 0) return;
    const float dx = m->x - s->press[0];
    const float dy = m->y - s->press[1];
    if (dx * dx + dy * dy >= kDragDistanceSq) StartDrag(s);
}

} // namespace

namespace {

// A cart slot: the item image showing its quantity, taking drops; it drags
// its item out, accepts the items the cart takes and keeps its item and
// quantity for the image's queries.
class CCartSlot : public CSlot {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        // Messages the slot does not handle go to the item image control, which does the drawing.
        info->base = GmItemImageProc();
        info->baseParam = 0;
    }
    void OnAttach(const uintptr_t*)
    {
        SetDisplay(this, GM_TRADE_SLOT_SHOW_QUANTITY);
        FrSetMouseFlags(frame, FR_MOUSE_DROP, 0);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        CSlot* const s = this;
        switch (record->message) {
        case FR_MSG_MOUSE_DOWN:
            MouseDown(s, reinterpret_cast<const FrMouseRecord*>(arg));
            return true;
        case FR_MSG_MOUSE_MOVE:
            MouseMove(s, reinterpret_cast<const FrMouseRecord*>(arg));
            return true;
        case FR_MSG_MOUSE_UP:
            // Both bits are cleared, so a press that never became a drag cannot start one on a
            // later move.
            flags &= ~(kPressed | kDragging);
            return true;
        case FR_MSG_DRAG_END:
            DragEnded(s, reinterpret_cast<const FrDragRecord*>(arg));
            return true;
        case FR_MSG_DRAG_MOVE:
            DragMoved(s, reinterpret_cast<const FrDragRecord*>(arg));
            return true;
        case FR_MSG_DROP_TARGET:
            // arg tells whether a drag is entering or leaving. On leaving, the highlight is
            // cleared without asking the cart.
            SetDisplay(s, arg != 0 && !ReadOnly(s) ? display | GM_TRADE_SLOT_DROP_HIGHLIGHT
                                                   : display & ~GM_TRADE_SLOT_DROP_HIGHLIGHT);
            return true;
        case FR_MSG_DRAG_OVER: {
            const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            // In this message acceptance holds the address of the word to fill in, while at the
            // end of the drag it holds the outcome itself. Leaving the word untouched means the
            // drop is not accepted.
            if (drag != nullptr && drag->acceptance != 0 && Acceptable(s, drag))
                *reinterpret_cast<uint32_t*>(drag->acceptance) = kEffectAccept;
            return true;
        }
        case FR_MSG_DROP:
            Drop(s, reinterpret_cast<const FrDragRecord*>(arg));
            return true;
        case FR_MSG_MEASURE:
            // The base measures first and its size is then overwritten, so every slot has the same
            // size with or without an icon.
            FrCallBaseProc(record, arg, out);
            if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                m->size[0] = kSlotSize[0];
                m->size[1] = kSlotSize[1];
            }
            return true;
        case GMCTL_ITEM_MSG_GET_ITEM:
            if (out != nullptr) *static_cast<uint32_t*>(out) = item;
            *result = item;
            return true;
        case GMCTL_ITEM_MSG_GET_COUNT:
            if (out != nullptr) *static_cast<uint32_t*>(out) = quantity;
            *result = quantity;
            return true;
        // The slot keeps the number before passing it on, so GET_COUNT can answer from here
        // whatever the base does with it.
        case GMCTL_ITEM_MSG_SET_COUNT:
            quantity = uint32_t(arg);
            FrCallBaseProc(record, arg, out);
            FrInvalidate(frame);
            return true;
        case GMCTL_ITEM_MSG_SET_ITEM:
            if (const auto* const given = reinterpret_cast<const GmCtlItemImageItem*>(arg); given != nullptr) {
                item = given->itemId;
                // An emptied slot must not report an old quantity. For any other item the quantity
                // stays until the SET_COUNT message that SetSlot sends next.
                if (item == 0) quantity = 0;
            }
            FrCallBaseProc(record, arg, out);
            FrInvalidate(frame);
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmTradeCartSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCartSlot>::Proc(record, arg, out);
}
