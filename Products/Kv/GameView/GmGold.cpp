// GmGold: the gold amount display and its coin icons (see the header).
//
// A sum shows as a platinum number (a thousand gold each) and a gold number,
// each followed by its coin. The numbers are text controls; string 4 puts
// its numeric parameter as it stands. Displays of the carried or stored gold
// follow the item client's broadcasts; a display that only compares the sum
// with the player's gold recolours on the same broadcasts.
#include "Products/Kv/GameView/GmGold.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmCursor.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

constexpr uint32_t kNumberStyle = 0x2A300;
constexpr uint32_t kNumberFont = 16;
constexpr uint32_t kNumberText = 4;
constexpr uint32_t kLabelText = 31685;
constexpr uint32_t kGoldTip = 765;
constexpr uint32_t kPlatinumTip = 766;
constexpr uint32_t kCoinLayer = 5;
// Layout and Measure both use the smaller of this and the offered height, so coins shrink in a low
// frame but never grow past 32. The drag picture uses the full size.
constexpr float kCoinSize = 32;
constexpr float kGap = 4;
constexpr float kNumberY = -1;

// Held from class startup to class shutdown. Each coin takes a duplicate of the handle, so closing
// a coin's handle leaves this one open.
HFrameImageList g_coins = 0;

struct CGold {
    // The sum last shown, kept so that ApplyColour can compare it again when only the player's
    // gold has changed.
    uint32_t amount = 0;
};

struct CCoin {
    uint32_t cell = 0;
    // The coin's own duplicate, or 0 when it was created without images; closed at detach.
    HFrameImageList list = 0;
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The display ------------------------------------------------------------------------------------

void SetNumber(HFrame number, EncodedText text)
{
    FrSendMsg(number, CTL_TEXT_MSG_SET_TEXT, Ptr(text), nullptr);
}

void ApplyColour(HFrame frame, const CGold* g)
{
    uint32_t available = 0;
    // With neither red style the function returns without sending a colour, so the numbers keep
    // the one MakeNumber gave them. The comparison below is strict: with 500 available, a sum of
    // 500 keeps the normal colour and 501 turns red.
    if (FrTestStyle(frame, GM_GOLD_RED_CARRIED) != 0)
        available = ItCliGetGold();
    else if (FrTestStyle(frame, GM_GOLD_RED_TOTAL) != 0)
        available = ItCliGetGold() + ItCliGetGoldStorage();
    else
        return;
    // The numbers turn red; the label keeps its colour.
    const uint32_t colour = available < g->amount ? GM_GOLD_COLOUR_SHORT : GM_GOLD_COLOUR;
    for (int32_t id : {GM_GOLD_CHILD_GOLD, GM_GOLD_CHILD_PLATINUM})
        if (const HFrame number = FrGetChildById(frame, id))
            FrSendMsg(number, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
}

// Every change of the sum passes through here: creation, the amount message and the followed
// broadcasts. The sum is stored first because ApplyColour reads it from the instance.
void ShowAmount(HFrame frame, CGold* g, uint32_t amount)
{
    g->amount = amount;
    const HFrame platinum = FrGetChildById(frame, GM_GOLD_CHILD_PLATINUM);
    const HFrame platinumCoin = FrGetChildById(frame, GM_GOLD_CHILD_PLATINUM_COIN);
    const HFrame gold = FrGetChildById(frame, GM_GOLD_CHILD_GOLD);
    FrShow(gold, 1);
    FrShow(FrGetChildById(frame, GM_GOLD_CHILD_GOLD_COIN), 1);
    // A labelled display has no platinum part: 12345 stands as one undivided number before the
    // label.
    if (FrTestStyle(frame, GM_GOLD_LABELLED) != 0) {
        FrShow(platinum, 0);
        FrShow(platinumCoin, 0);
        SetNumber(gold, TextEncodeIdArgs(kNumberText, 1, amount, 0));
    } else {
        // 12345 shows as 12 platinum and 345 gold, and 1000 as 1 and 0. At 999 the platinum pair
        // is hidden unless the style forces it, and then it reads 0.
        const uint32_t shown = amount >= 1000 || FrTestStyle(frame, GM_GOLD_ALWAYS_PLATINUM) != 0 ? 1 : 0;
        FrShow(platinum, shown);
        FrShow(platinumCoin, shown);
        SetNumber(gold, TextEncodeIdArgs(kNumberText, 1, amount % 1000, 0));
        SetNumber(platinum, TextEncodeIdArgs(kNumberText, 1, amount / 1000, 0));
    }
    ApplyColour(frame, g);
    // The width depends on the digits and on whether the platinum pair is shown, so the frame has
    // to be measured again.
    FrInvalidateSize(frame);
}

HFrame MakeNumber(HFrame frame, int32_t id)
{
    const HFrame number = FrCreate(frame, kNumberStyle, id, CtlTextProc, 0, nullptr);
    FrSetFont(number, kNumberFont);
    const uint32_t colour = GM_GOLD_COLOUR;
    FrSendMsg(number, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
    return number;
}

void MakeCoin(HFrame frame, int32_t id, uint32_t style, uint32_t cell, uint32_t tip)
{
    // This parameter lives only for this call; the coin's attach copies the cell and duplicates
    // the list handle instead of keeping the pointer.
    const GmGoldCoin param{cell, g_coins};
    const HFrame coin = FrCreate(frame, style, id, GmGoldCoinProc, Ptr(&param), nullptr);
    const EncodedText text = TextEncodeId(tip);
    // The size is in bytes and counts one unit beyond the text's length: a length of 10 gives 22.
    FrSetTip(coin, 0, UiTipProc, text, uint32_t((TextLength(text) + 1) * sizeof(uint16_t)));
}

void Create(HFrame frame, CGold* g)
{
    // ApplyColour tests the carried style first, so with both set the total would never be
    // compared.
    ED_ASSERT_MSG(FrTestStyle(frame, GM_GOLD_RED_CARRIED | GM_GOLD_RED_TOTAL) !=
                      (GM_GOLD_RED_CARRIED | GM_GOLD_RED_TOTAL),
                  "GmGold: styles 0x8000 and 0x10000 together");
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    MakeNumber(frame, GM_GOLD_CHILD_PLATINUM);
    MakeNumber(frame, GM_GOLD_CHILD_GOLD);
    if (FrTestStyle(frame, GM_GOLD_LABELLED) != 0) {
        const HFrame label = MakeNumber(frame, GM_GOLD_CHILD_LABEL);
        SetNumber(label, TextEncodeId(kLabelText));
    }
    // A coin can be dragged only when the display itself follows the player's gold; if both follow
    // styles are set, carried wins. A style of 0 makes the coin disable itself at attach.
    uint32_t coinStyle = 0;
    if (FrTestStyle(frame, GM_GOLD_NO_DRAG) == 0) {
        if (FrTestStyle(frame, GM_GOLD_CARRIED) != 0)
            coinStyle = GM_GOLD_COIN_DRAGS_CARRIED;
        else if (FrTestStyle(frame, GM_GOLD_STORED) != 0)
            coinStyle = GM_GOLD_COIN_DRAGS_STORED;
    }
    MakeCoin(frame, GM_GOLD_CHILD_PLATINUM_COIN, coinStyle, 0, kPlatinumTip);
    MakeCoin(frame, GM_GOLD_CHILD_GOLD_COIN, coinStyle, 1, kGoldTip);
    // Registration covers the amount shown as well as the amount compared. A display of stored
    // gold that reddens against carried gold registers for both broadcasts, and comparing with the
    // total needs both too.
    if (FrTestStyle(frame, GM_GOLD_CARRIED | GM_GOLD_RED_CARRIED | GM_GOLD_RED_TOTAL) != 0)
        FrRegisterMsg(frame, UI_MSG_ITEM_GOLD);
    if (FrTestStyle(frame, GM_GOLD_STORED | GM_GOLD_RED_TOTAL) != 0)
        FrRegisterMsg(frame, UI_MSG_ITEM_STORAGE_GOLD);
    // A display that follows neither amount starts at 0 and waits for GM_GOLD_MSG_AMOUNT.
    uint32_t amount = 0;
    if (FrTestStyle(frame, GM_GOLD_CARRIED) != 0)
        amount = ItCliGetGold();
    else if (FrTestStyle(frame, GM_GOLD_STORED) != 0)
        amount = ItCliGetGoldStorage();
    ShowAmount(frame, g, amount);
}

// {key, amount}
void GoldChanged(HFrame frame, CGold* g, uint32_t id, const FrUiWords<2>* gold)
{
    const uint32_t follows = id == UI_MSG_ITEM_GOLD ? GM_GOLD_CARRIED : GM_GOLD_STORED;
    // A followed broadcast carries the new amount, and ShowAmount recolours as well; without a
    // payload the old amount stays. In the other case the sum is unchanged and only the comparison
    // may turn out differently, as when storage gold changes under a carried display that reddens
    // against the total.
    if (FrTestStyle(frame, follows) != 0) {
        if (gold != nullptr)
            ShowAmount(frame, g, gold->w[1]);
        return;
    }
    ApplyColour(frame, g);
}

// A shown child's width (axis 0) or height (axis 1) for an offer of any
// width and of height s; 0 for no child or a hidden one.
float Measured(HFrame child, float s, int axis)
{
    // Returning 0 here lets Layout and Measure add up the widths without asking which parts exist.
    if (child == 0 || FrIsShown(child) == 0)
        return 0;
    float size[2];
    CtlMeasureOffer(child, 100000, s, size);
    return size[axis];
}

float MeasuredWidth(HFrame child, float s) { return Measured(child, s, 0); }
float MeasuredHeight(HFrame child, float s) { return Measured(child, s, 1); }

void Place(HFrame child, float x, float y, float w, float h)
{
    // The label exists only in the labelled style, so callers may pass a missing child.
    if (child == 0)
        return;
    const float pos[2] = {x, y};
    const float size[2] = {w, h};
    FrSetPos(child, pos, size);
}

void Layout(HFrame frame, float width, float height)
{
    const float s = std::min(height, kCoinSize);
    const HFrame platinum = FrGetChildById(frame, GM_GOLD_CHILD_PLATINUM);
    const HFrame platinumCoin = FrGetChildById(frame, GM_GOLD_CHILD_PLATINUM_COIN);
    const HFrame gold = FrGetChildById(frame, GM_GOLD_CHILD_GOLD);
    const HFrame goldCoin = FrGetChildById(frame, GM_GOLD_CHILD_GOLD_COIN);
    const HFrame label = FrGetChildById(frame, GM_GOLD_CHILD_LABEL);
    const bool withPlatinum = FrIsShown(platinum) != 0;
    const float wPlatinum = MeasuredWidth(platinum, s);
    const float wGold = MeasuredWidth(gold, s);
    const float wLabel = MeasuredWidth(label, s);
    // With s 32, platinum 20 wide, gold 30 wide and no label, the x positions are platinum 0, its
    // coin 20, gold 56 and its coin 86, ending at 118.
    if (FrTestStyle(frame, GM_GOLD_FROM_LEFT) != 0) {
        float x = 0;
        if (withPlatinum) {
            Place(platinum, x, kNumberY, wPlatinum, s);
            x += wPlatinum;
            Place(platinumCoin, x, 0, s, s);
            x += s + kGap;
        }
        Place(gold, x, kNumberY, wGold, s);
        x += wGold;
        Place(goldCoin, x, 0, s, s);
        x += s;
        Place(label, x, 0, wLabel, s);
        return;
    }
    // The same parts are placed from the right edge backwards, label first. With those widths in a
    // frame 200 wide, the gold coin is at 168, gold at 138, the platinum coin at 102 and platinum
    // at 82.
    float x = width - wLabel;
    Place(label, x, 0, wLabel, s);
    x -= s;
    Place(goldCoin, x, 0, s, s);
    x -= wGold;
    Place(gold, x, kNumberY, wGold, s);
    if (withPlatinum) {
        x -= kGap + s;
        Place(platinumCoin, x, 0, s, s);
        x -= wPlatinum;
        Place(platinum, x, kNumberY, wPlatinum, s);
    }
}

// The width must be the sum of the parts and gaps that Layout places, or the row would not fit the
// size asked for. A change to one needs the same change in the other.
void Measure(HFrame frame, const FrMeasureMsg* msg)
{
    const float s = std::min(msg->height, kCoinSize);
    const HFrame platinum = FrGetChildById(frame, GM_GOLD_CHILD_PLATINUM);
    const HFrame gold = FrGetChildById(frame, GM_GOLD_CHILD_GOLD);
    const HFrame label = FrGetChildById(frame, GM_GOLD_CHILD_LABEL);
    float width = 0;
    if (FrIsShown(gold) != 0)
        width += MeasuredWidth(gold, s) + s + MeasuredWidth(label, s);
    if (FrIsShown(platinum) != 0)
        width += s + MeasuredWidth(platinum, s) + kGap;
    // The height is at least the coin's, and more when a text is taller.
    const float height = std::max({s, MeasuredHeight(gold, s), MeasuredHeight(platinum, s), MeasuredHeight(label, s)});
    msg->size[0] = width;
    msg->size[1] = height;
}

// The coin icon ----------------------------------------------------------------------------------

// Whether the coin's gold is there to drag: 0 when it drags nothing.
uint32_t DragKind(HFrame coin)
{
    // The result is 0 both for a coin without a drag style and for one whose gold is used up, so
    // callers need a single test.
    if (FrTestStyle(coin, GM_GOLD_COIN_DRAGS_CARRIED) != 0)
        return ItCliGetGold() != 0 ? uint32_t(GM_GOLD_DRAG_CARRIED) : 0u;
    if (FrTestStyle(coin, GM_GOLD_COIN_DRAGS_STORED) != 0)
        return ItCliGetGoldStorage() != 0 ? uint32_t(GM_GOLD_DRAG_STORED) : 0u;
    return 0;
}

void RefreshCursor(HFrame coin)
{
    // Called at attach, on the gold broadcasts and after a drag, so that the grab cursor appears
    // only while a press would start a drag.
    if (DragKind(coin) != 0)
        GmCursorImage(coin, GM_CURSOR_GRAB, 7, 14);
    else
        FrClearCursor(coin);
}

void CoinPressed(HFrame coin, const CCoin* c, const FrMouseRecord* mouse)
{
    if (mouse == nullptr || mouse->button != 0)
        return;
    // The amount is asked for again at the press, so an empty purse starts no drag.
    const uint32_t kind = DragKind(coin);
    if (kind == 0)
        return;
    // The picture follows the pointer with the grabbed point under it.
    const GmGoldCoin image{c->cell, c->list};
    const float size[2] = {kCoinSize, kCoinSize};
    const float offset[2] = {mouse->x, mouse->y};
    FrCreateDragImage(0, GmGoldCoinProc, Ptr(&image), size, offset);
    FrBeginDrag(coin, mouse->button, 0, kind, nullptr, 0);
}

} // namespace

void GmGoldMakeCoinImages(HFrameImageList* list, uint32_t flags, const char* twice)
{
    // The list must be 0 on entry, since a handle already there would be overwritten and never
    // closed.
    ED_ASSERT_MSG(*list == 0, twice);
    const uint32_t cell[2] = {32, 32};
    // The sheet holds two cells side by side: cell 0 is used for the platinum coin and cell 1 for
    // the gold coin.
    const uint32_t sheet[2] = {64, 32};
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(GM_GOLD_COIN_ART, name);
    *list = FrImageListCreate(ImgFormat(2), 7, flags, cell, sheet, name, 2);
}

void GmGoldCloseCoinImages(HFrameImageList* list)
{
    // Clearing the handle after the close lets GmGoldMakeCoinImages accept the same variable
    // again.
    HandleCloseSafe(*list);
    *list = 0;
}

uint32_t GmGoldProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    // The images have to exist before a display is created, because MakeCoin hands the shared list
    // to its coins; a coin given 0 draws nothing.
    case FR_MSG_CLASS_STARTUP:
        GmGoldMakeCoinImages(&g_coins, 18, "GmGold: the coin images made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        GmGoldCloseCoinImages(&g_coins);
        return 0;
    case FR_MSG_ATTACH: {
        ED_ASSERT_MSG(record->param != nullptr && *record->param == 0, "GmGold: created twice");
        auto* g = new CGold();
        *record->param = Ptr(g);
        // The instance is already in the frame's slot here, so a message that arrives while the
        // children are made can find it.
        Create(record->frame, g);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CGold>(record);
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // A drag ends at the coin, but the owner knows only the display, so the notification is
        // passed one level up with its argument. Other notifications go to the base procedure.
        if (n != nullptr && n->code == GM_GOLD_NOTIFY_DRAG_END &&
            (n->childId == GM_GOLD_CHILD_GOLD_COIN || n->childId == GM_GOLD_CHILD_PLATINUM_COIN)) {
            FrNotifyParent(record->frame, GM_GOLD_NOTIFY_DRAG_END, n->arg, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        Layout(record->frame, msg->width, msg->height);
        return 0;
    }
    case FR_MSG_MEASURE:
        Measure(record->frame, reinterpret_cast<const FrMeasureMsg*>(arg));
        return 0;
    case GM_GOLD_MSG_AMOUNT:
        if (CGold* g = CtlInstanceOf<CGold>(record))
            ShowAmount(record->frame, g, uint32_t(arg));
        return 0;
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_STORAGE_GOLD:
        if (CGold* g = CtlInstanceOf<CGold>(record))
            GoldChanged(record->frame, g, record->message,
                        FrUiArgOf<UI_MSG_ITEM_GOLD, UI_MSG_ITEM_STORAGE_GOLD>(record->message, arg));
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmGoldCoinProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        ED_ASSERT_MSG(record->param != nullptr && *record->param == 0, "GmGoldCoin: created twice");
        // The argument points to the creation parameter's pointer, hence the extra dereference.
        // Without a parameter the coin keeps cell 0 and no list.
        const auto* param = arg != 0 ? *reinterpret_cast<const GmGoldCoin* const*>(arg) : nullptr;
        auto* c = new CCoin();
        *record->param = Ptr(c);
        if (param != nullptr) {
            c->cell = param->cell;
            c->list = param->list != 0 ? HandleDuplicate(param->list) : 0;
        }
        // Both broadcasts are registered whichever gold the coin drags; RefreshCursor asks
        // DragKind, which looks at the right amount.
        if (FrTestStyle(record->frame, GM_GOLD_COIN_DRAGS_CARRIED | GM_GOLD_COIN_DRAGS_STORED) != 0) {
            FrRegisterMsg(record->frame, UI_MSG_ITEM_GOLD);
            FrRegisterMsg(record->frame, UI_MSG_ITEM_STORAGE_GOLD);
            RefreshCursor(record->frame);
        } else {
            FrEnable(record->frame, 0);
        }
        break;
    }
    case FR_MSG_DETACH:
        // The handle is closed first, because the instance that holds it is gone after the delete.
        if (const CCoin* c = CtlInstanceOf<CCoin>(record)) HandleCloseSafe(c->list);
        CtlInstanceDelete<CCoin>(record);
        break;
    case FR_MSG_BUILD: {
        const CCoin* c = CtlInstanceOf<CCoin>(record);
        if (c == nullptr || c->list == 0)
            break;
        float pos[2] = {};
        float size[2] = {};
        FrGetGeometry(record->frame, pos, size, nullptr, nullptr);
        // The rectangle starts at 0 and spans the frame's own size, so the picture follows the
        // size Layout gave the coin.
        const float rect[4] = {0, 0, size[0], size[1]};
        FrAddImageListItem(record->frame, rect, c->list, c->cell, kCoinLayer, nullptr);
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        if (const CCoin* c = CtlInstanceOf<CCoin>(record))
            CoinPressed(record->frame, c, reinterpret_cast<const FrMouseRecord*>(arg));
        return 0;
    case FR_MSG_DRAG_END:
        // The drag is over: the cursor is set again from the gold now present, the picture made in
        // CoinPressed is removed, and the display is told so that it can inform its parent.
        RefreshCursor(record->frame);
        FrDestroyDragImage();
        FrNotifyParent(record->frame, GM_GOLD_NOTIFY_DRAG_END, arg, 0);
        return 0;
    case FR_MSG_DRAG_MOVE:
        if (arg != 0)
            GmCursorDragFeedback(record->frame, reinterpret_cast<const FrDragRecord*>(arg)->acceptance != 0);
        return 0;
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_STORAGE_GOLD:
        RefreshCursor(record->frame);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
