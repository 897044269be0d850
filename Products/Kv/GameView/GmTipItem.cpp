// GmTipItem: the item tooltips (see GmTip.h).
//
// One instance type serves the seven procedures: it keeps the record's words
// and the kind of tip, builds the children on create, refills them when the
// item client reports a change of one of its items, and lays out and
// measures name/description pairs. Every procedure names the shared tooltip
// panel as its base and passes every message on to it.
#include "Products/Kv/GameView/GmTip.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/GameView/GmTipBind.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// Fills, lays out and measures the item tooltips behind seven procedures that differ only in three
// template arguments: the kind of tip, the item mode and the number of record words. On attachment
// the words are copied into the instance, and Build makes the text children, fills them and,
// except for type tips, registers for item changes. A later change comes in through TipBroadcast
// and runs Fill again for the pairs that show that item. Children are found by id: name 1 over
// description 0, and in pair tips name 3 over description 2, while a stack tip uses 2 for its
// stack line. Layout and Measure add the same spacing between blocks and have to be changed
// together.
enum class TipKind { Type, Item, Pair, Quantity, Stack };

constexpr uint32_t kTextStyle = 0x300;
// Shown in place of a missing or empty name or description, so that a refill replaces the old text
// even when the item module gives none.
constexpr uint32_t kEmptyText = 1;
// The bag number at which OwnerLevel gives up before it asks for an inventory.
constexpr uint32_t kNotInBag = 16;
// Bounds the type before the item info table is read: 0 to 40 pass.
constexpr uint32_t kTypeCount = 41;
constexpr float kMaxWidth = 400;
constexpr float kGap = 5;

struct CTipItem : public GmTipOps {
    void TipLayout(const FrClientSizeMsg* size) override;
    bool TipMeasure(uintptr_t arg) override;
    void TipBroadcast(uint32_t id, uintptr_t arg) override;
    TipKind kind = TipKind::Item;
    uint32_t mode = 0;       // item tips: 0 item, 1 PvP item, 2 the account's PvP item
    // Words beyond those the kind reads stay 0. Word 0 is the item or type; the name flags are
    // word 1 in item tips but word 2 in pair, quantity and stack tips.
    uint32_t words[3] = {};  // the record
};

bool IsEmpty(EncodedText text) { return text == nullptr || text[0] == 0; }

HFrame Child(const CTipItem* tip, int32_t id) { return FrGetChildById(tip->frame, id); }

// The level of the agent that owns the bag the item lies in (0: none known).
uint32_t OwnerLevel(uint32_t item)
{
    // Each step needs the one before it: a bag, then an agent for its inventory, then a character,
    // since the level is asked only of a character. Any failure gives 0.
    if (ItCliGetItemBagNumber(item) == kNotInBag) return 0;
    const uint32_t agent = GmItemGetInventoryAgent(ItCliGetItemInventory(item));
    if (agent == 0 || AvIsCharacter(agent) == 0) return 0;
    return AvGetCharLevel(agent);
}

// Names the pair (n, d) after the item in the mode.
void FillPair(const CTipItem* tip, int32_t n, int32_t d, uint32_t mode, uint32_t item, uint32_t flags,
              uint32_t quantity, uint32_t ownerLevel)
{
    EncodedText name = nullptr;
    EncodedText desc = nullptr;
    // Only mode 0 uses the quantity and the owner level; the two PvP modes drop them. Both texts
    // start as null, so a lookup that sets neither ends in the fallback text.
    switch (mode) {
    case 0: ItCliGetItemName(item, flags, quantity, ownerLevel, &name, &desc); break;
    case 1: ItCliGetPvpItemName(item, flags, &name, &desc); break;
    default: AcctCliGetPvpUpgradeName(item, flags, &name, &desc); break;
    }
    if (const HFrame child = Child(tip, n); child != 0) {
        FrSetFont(child, GMTIP_ITEM_NAME_FONT);
        CtlTextMlSetText(child, IsEmpty(name) ? TextEncodeId(kEmptyText) : name);
    }
    if (const HFrame child = Child(tip, d); child != 0)
        CtlTextMlSetText(child, IsEmpty(desc) ? TextEncodeId(kEmptyText) : desc);
}

void FillStackLine(const CTipItem* tip)
{
    const uint32_t item = tip->words[0];
    const uint32_t stack = tip->words[1];
    // Whole stacks only, and OnAttach asserts that the divisor is not 0. With stacks of 250, a
    // quantity of 520 gives n = 2 and text 1060 with both numbers; a quantity of 249 gives n = 0
    // and text 1061, which takes the stack size alone. The argument lists are pairs of a tag and a
    // value, ended by 0.
    const uint32_t n = ItCliGetItemQuantity(item) / stack;
    const EncodedText plain = ItCliGetItemNameSimple(item, tip->words[2], 0);
    const EncodedText line = n != 0 ? TextEncodeIdArgs(1060, 10, plain, 1, n, 2, stack, 0)
                                    : TextEncodeIdArgs(1061, 10, plain, 1, stack, 0);
    if (const HFrame child = Child(tip, 2); child != 0) CtlTextMlSetText(child, line);
}

// Fills the texts of the pair(s) that show item (every pair when item is
// ~0u, as on create).
void Fill(const CTipItem* tip, uint32_t item)
{
    const bool all = item == ~0u;
    const uint32_t* const w = tip->words;
    switch (tip->kind) {
    case TipKind::Type: {
        const uint32_t type = w[0];
        // The type comes straight from the owner's record, so it is checked before
        // ConstGetItemInfoA is read. A type of 41 or more is logged and both lines stay without
        // text.
        if (type >= kTypeCount) {
            LogMsg(LOG_LEVEL_ERROR, "GmTipItem: item type %u is not in the type table", type);
            return;
        }
        if (const HFrame name = Child(tip, 1); name != 0) {
            FrSetFont(name, GMTIP_ITEM_NAME_FONT);
            CtlTextMlSetText(name, ItCliGetItemTypeName(type));
        }
        const uint32_t text = (ConstGetItemInfoA(type)->kind & 1) != 0 ? 2458 : 2457;
        if (const HFrame fixed = Child(tip, 0); fixed != 0) CtlTextMlSetText(fixed, TextEncodeId(text));
        return;
    }
    case TipKind::Item:
        if (all || item == w[0]) {
            // The owner's level is looked up again at each refill, and only for mode 0 under the
            // tip style; otherwise FillPair gets level 0.
            const bool owner = tip->mode == 0 && FrTestStyle(tip->frame, GMTIP_ITEM_OWNER_LEVEL) != 0;
            FillPair(tip, 1, 0, tip->mode, w[0], w[1], 0, owner ? OwnerLevel(w[0]) : 0);
        }
        return;
    case TipKind::Pair:
        // Two separate tests rather than an else, so a tip that compares an item with itself
        // refills both pairs.
        if (all || item == w[0]) FillPair(tip, 1, 0, 0, w[0], w[2], 0, 0);
        if (all || item == w[1]) FillPair(tip, 3, 2, 0, w[1], w[2], 0, 0);
        return;
    case TipKind::Quantity:
        // The record holds the quantity before the flags, while FillPair takes the flags first,
        // hence w[2] ahead of w[1].
        if (all || item == w[0]) FillPair(tip, 1, 0, 0, w[0], w[2], w[1], 0);
        return;
    case TipKind::Stack:
        if (all || item == w[0]) {
            // The name is asked for with quantity 0, since the count belongs to the line below.
            // That line depends on the item's quantity, so it is rebuilt with the pair on each
            // change.
            FillPair(tip, 1, 0, 0, w[0], w[2], 0, 0);
            FillStackLine(tip);
        }
        return;
    }
}

// Plain texts get the text style and have their mouse flags set; the stack line is made with style
// 0 and keeps the mouse flags it was created with.
void MakeText(const CTipItem* tip, int32_t id, bool plain = true)
{
    const HFrame text = FrCreate(tip->frame, plain ? kTextStyle : 0, id, CtlTextMlProc, 0, nullptr);
    if (plain) FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
}

void Build(CTipItem* tip)
{
    MakeText(tip, 1);
    MakeText(tip, 0);
    if (tip->kind == TipKind::Pair) {
        MakeText(tip, 3);
        MakeText(tip, 2);
    }
    if (tip->kind == TipKind::Stack) MakeText(tip, 2, false);
    // Has to follow the creation of the children, because Fill looks them up by id and skips the
    // ones it does not find.
    Fill(tip, ~0u);
    // A type tip holds a type number, not an item id, so an item change can't concern it.
    if (tip->kind != TipKind::Type) FrRegisterMsg(tip->frame, UI_MSG_ITEM_CHANGED);
}

// Layout --------------------------------------------------------------------------------

void PlacePair(const CTipItem* tip, int32_t n, int32_t d, float* rect)
{
    if (const HFrame name = Child(tip, n); name != 0)
        MarginsPlace(name, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, rect, nullptr);
    MarginsInset(MARGINS_TOP, rect, kGap);
    if (const HFrame desc = Child(tip, d); desc != 0)
        MarginsPlace(desc, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, rect, nullptr);
}

void Layout(const CTipItem* tip, const FrClientSizeMsg* size)
{
    float rect[4] = {0, 0, size->width, size->height};
    PlacePair(tip, 1, 0, rect);
    const float font = FrGetFontHeight(tip->frame);
    if (tip->kind == TipKind::Pair) {
        // Half a line parts two pairs, a whole line parts the stack line; Measure counts the same
        // distances.
        MarginsInset(MARGINS_TOP, rect, font * 0.5f);
        PlacePair(tip, 3, 2, rect);
    } else if (tip->kind == TipKind::Stack) {
        MarginsInset(MARGINS_TOP, rect, font);
        if (const HFrame line = Child(tip, 2); line != 0)
            MarginsPlace(line, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, rect, nullptr);
    }
}

// Callers pass what remains after earlier blocks, which can be negative, so the height is raised
// to 0 before measuring. The result is cut to the space given, and a missing child measures 0 by
// 0.
void MeasureAt(HFrame frame, float width, float height, float* out)
{
    out[0] = out[1] = 0;
    if (frame == 0) return;
    const float available[2] = {width, std::max(0.0f, height)};
    FrMeasure(frame, available, out);
    out[0] = std::min(out[0], width);
    out[1] = std::min(out[1], std::max(0.0f, height));
}

void MeasurePair(const CTipItem* tip, int32_t n, int32_t d, float width, float height, float* out)
{
    float name[2];
    MeasureAt(Child(tip, n), width, height, name);
    float desc[2];
    MeasureAt(Child(tip, d), width, height - name[1], desc);
    // The gap shrinks before the texts do, and goes when the description has no height. With
    // height 100, a name of 20 and a description of 78, only 2 of the 5 are left, and the pair
    // measures exactly 100.
    const float gap = desc[1] != 0 ? std::min(kGap, std::max(0.0f, height - name[1] - desc[1])) : 0;
    out[0] = std::min(std::max(name[0], desc[0]), width);
    out[1] = std::min(name[1] + gap + desc[1], height);
}

void Measure(const CTipItem* tip, const FrMeasureMsg* measure)
{
    // Long descriptions wrap at 400 even when the owner offers more room.
    const float width = std::min(measure->width, kMaxWidth);
    const float height = measure->height;
    float a[2];
    MeasurePair(tip, 1, 0, width, height, a);
    const float font = FrGetFontHeight(tip->frame);
    if (tip->kind == TipKind::Pair) {
        float b[2];
        // The height passed here may be negative, and MeasurePair then returns that negative
        // height, which keeps the sum below within the limit. With height 100, a first pair of 95
        // and a font height of 20, the second pair gets -5 and the total is 95 - 5 + 10 = 100.
        MeasurePair(tip, 3, 2, width, height - a[1] - font * 0.5f, b);
        measure->size[0] = std::max(a[0], b[0]);
        measure->size[1] = a[1] + b[1] + font * 0.5f;
    } else if (tip->kind == TipKind::Stack) {
        float line[2];
        MeasureAt(Child(tip, 2), width, height - a[1] - font, line);
        measure->size[0] = std::min(std::max(a[0], line[0]), width);
        measure->size[1] = std::min(a[1] + font + line[1], height);
    } else {
        measure->size[0] = a[0];
        measure->size[1] = a[1];
    }
}

// The shared procedure -------------------------------------------------------------------

void CTipItem::TipLayout(const FrClientSizeMsg* size) { Layout(this, size); }

bool CTipItem::TipMeasure(uintptr_t arg)
{
    return CtlOnMeasure(arg, [this](const FrMeasureMsg* m) { Measure(this, m); });
}

void CTipItem::TipBroadcast(uint32_t id, uintptr_t arg)
{
    // Word 0 of the message is the changed item; Fill compares it with the tip's own items and
    // does nothing when none match.
    if (id == UI_MSG_ITEM_CHANGED && arg != 0) Fill(this, FrUiArg<UI_MSG_ITEM_CHANGED>(arg)->w[0]);
}

// A tip of the kind and item mode reading that many words of its record,
// built on attachment.
template <TipKind Kind, uint32_t Mode, uint32_t Words>
class CTipItemOf : public CTipItem {
public:
    void OnAttach(const uintptr_t* param) override
    {
        const uint32_t* const data = TipRecord<uint32_t>(param);
        // Word 1 is read only for stack tips, as the kind is tested first; a type record has just
        // one word.
        ED_ASSERT_MSG(Kind != TipKind::Stack || data[1] != 0, "GmTipItem: a stack size of 0");
        kind = Kind;
        mode = Mode;
        // The tip keeps its own copy, so later refills don't depend on the owner's record. Kind,
        // mode and words must all be set before Build, which reads them.
        std::copy(data, data + Words, words);
        Build(this);
    }
};

// Each combination of arguments is its own instance class, so the procedure alone fixes how the
// record is read. Words must match the record its owners pass: a larger count would read past its
// end.
template <TipKind Kind, uint32_t Mode, uint32_t Words>
uint32_t TipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CTipItemOf<Kind, Mode, Words>>::Proc(record, arg, out);
}

} // namespace

uint32_t GmTipItemTypeProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc<TipKind::Type, 0, 1>(r, a, o); }
uint32_t GmTipItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc<TipKind::Item, 0, 2>(r, a, o); }
uint32_t GmTipPvpItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc<TipKind::Item, 1, 2>(r, a, o); }
uint32_t GmTipAcctPvpItemProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return TipProc<TipKind::Item, 2, 2>(r, a, o);
}
uint32_t GmTipItemPairProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc<TipKind::Pair, 0, 3>(r, a, o); }
uint32_t GmTipItemQuantityProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return TipProc<TipKind::Quantity, 0, 3>(r, a, o);
}
uint32_t GmTipItemStackProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return TipProc<TipKind::Stack, 0, 3>(r, a, o);
}
