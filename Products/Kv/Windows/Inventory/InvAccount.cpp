// InvAccount: the account storage window. Its panes (bags 7-15) are the
// pages of a page control, with the material storage (bag 5) as an optional
// last page; its tabs take dragged items (hovering half a second opens the
// pane, a drop stores the item there). Above the pages: the storage gold and
// the buttons that move gold between the character and the storage.
#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"

namespace {

// Shows the account storage and turns clicks, drags and prompt answers into requests to the item
// client. Gold takes one path: the window procedure or ChildNotify calls MoveGold, which requests
// the move at once or opens a prompt whose answer comes back to Answered. Items take another: a
// tab notifies the pages procedure, which finds the pane and hands it the item. Amounts are read
// from the item client at each use, never kept, and a tab asks for its page index whenever it
// needs it. The one shared state is the tab image list, which lives as long as the tab class.
constexpr uint32_t kPanes = 9;
// Equal to kPanes, so the material page follows the last possible pane however many panes the
// account has.
constexpr int32_t kMaterialPage = 9;
// Page i shows bag i + 7: page 0 is bag 7 and page 8 is bag 15.
constexpr uint32_t kFirstPaneBag = 7;
constexpr uint32_t kMaterialBag = 5;
// Indexed by page, with the material page's text last. TabPage never returns more than 9, which
// keeps the index inside these ten entries.
constexpr uint32_t kTips[kPanes + 1] = {47760, 47761, 47762, 47763, 87534, 87535, 87536, 87537, 87538, 18435};
constexpr uint32_t kPagesStyle = 0x8b00;
constexpr uint32_t kTabbedPage = 0x400;
constexpr uint32_t kSinglePageCaption = 18434;
constexpr uint32_t kButtonStyle = 0x8300;
constexpr uint32_t kGoldStyle = 0x4300;
constexpr uint32_t kAcceptGold = 5;
constexpr uint32_t kAcceptItem = 5;
constexpr uint32_t kNoMaterial = 41;
constexpr float kGoldHeight = 24, kButtonWidth = 120, kFontHeight = 16;
constexpr float kHoverSeconds = 0.5f;
constexpr float kTipOffset[2] = {10, 5};

// The tabs' notifications to the pages procedure.
enum : uint32_t {
    kTabStore = 9,      // arg: const uint32_t[2] {item, split}
    kTabAskPage = 18,   // data: uint32_t* page index
};

void SetTip(HFrame frame, uint32_t text)
{
    const EncodedText tip = TextEncodeId(text);
    // The size is in bytes and includes the terminator: a text of length 5 gives 12.
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
    FrSetTipParams(frame, 12, 3, kTipOffset);
}

void UpdateButtons(HFrame window)
{
    // A button needs gold on its source side and room on the other, so a full storage disables the
    // deposit even when gold is carried. The buttons must exist already, since they are found by
    // child id.
    const uint32_t carried = ItCliGetGold(), stored = ItCliGetGoldStorage();
    FrEnable(FrGetChildById(window, INV_ACCOUNT_DEPOSIT), carried != 0 && stored < GM_GOLD_STORAGE_MAX ? 1 : 0);
    FrEnable(FrGetChildById(window, INV_ACCOUNT_WITHDRAW), stored != 0 && carried < GM_GOLD_CARRIED_MAX ? 1 : 0);
}

// Moves gold: a deposit (true) or a withdrawal. One movable piece moves at
// once; more opens the amount prompt. Nothing movable (a request from the
// gold display while the button is disabled) does nothing.
void MoveGold(HFrame window, bool deposit)
{
    const uint32_t carried = ItCliGetGold(), stored = ItCliGetGoldStorage();
    // Limited by both what the source holds and what the target can still take, so the sums below
    // can neither go under zero nor over a maximum.
    const uint32_t most = deposit ? GmGoldMaxDeposit(carried, stored) : GmGoldMaxWithdraw(carried, stored);
    if (most == 0) {
        LogMsg(LOG_LEVEL_WARNING, "InvAccount: no gold can move %s (carried %u, stored %u)", deposit ? "into storage" : "out of storage",
               carried, stored);
        return;
    }
    // The request takes the two new totals, not the amount moved: with 1 carried and 40 stored, a
    // deposit asks for 0 and 41. The sum of both has to stay the same.
    if (most == 1) {
        if (deposit)
            ItCliRequestGoldSplit(carried - 1, stored + 1);
        else
            ItCliRequestGoldSplit(carried + 1, stored - 1);
        return;
    }
    const int32_t id = deposit ? INV_ACCOUNT_DEPOSIT_DIALOG : INV_ACCOUNT_WITHDRAW_DIALOG;
    // A prompt still open from an earlier click is replaced, so there is at most one for each
    // direction and its id stays unique.
    if (const HFrame old = FrGetChildById(window, id))
        FrDestroy(old);
    // The prompt's style names the side its maximum is taken from.
    const GmSplitParam prompt = deposit ? GmSplitParam{0, 798, 797} : GmSplitParam{0, 801, 800};
    // The parameter block is a local, so the prompt procedure must read it during this call. The
    // answer comes later as notification code 6 and ends up in Answered.
    FrCreate(window, deposit ? 0x400 : 0x800, id, GmGoldSplitProc, reinterpret_cast<uintptr_t>(&prompt), nullptr);
}

// The amount answered by a prompt, bounded by what may move now.
void Answered(bool deposit, uint32_t amount)
{
    // Read again because gold may have moved while the prompt was open. If 500 were carried at
    // opening and 300 now, an answer of 400 is dropped, not cut down to 300.
    const uint32_t carried = ItCliGetGold(), stored = ItCliGetGoldStorage();
    const uint32_t most = deposit ? GmGoldMaxDeposit(carried, stored) : GmGoldMaxWithdraw(carried, stored);
    // This test also protects the unsigned subtractions below, which would wrap to a huge total if
    // the amount exceeded its source.
    if (amount == 0 || amount > most) {
        LogMsg(LOG_LEVEL_WARNING, "InvAccount: a gold amount of %u cannot move (at most %u)", amount, most);
        return;
    }
    if (deposit)
        ItCliRequestGoldSplit(carried - amount, stored + amount);
    else
        ItCliRequestGoldSplit(carried + amount, stored - amount);
}

void AddPages(HFrame window, bool materials)
{
    const HFrame pages = FrGetChildById(window, INV_ACCOUNT_PAGES);
    // A server count above nine is cut to nine, the number of page indexes before the material
    // page.
    const uint32_t panes = std::min(ItCliGetStorageBagCount(), kPanes);
    if (panes == 0) {
        // The count comes from the server: a storage without panes shows no pages.
        LogMsg(LOG_LEVEL_WARNING, "InvAccount: the storage has no panes");
        return;
    }
    // The material page needs a tab to be reached, so it forces tabs even when there is a single
    // pane.
    const bool tabbed = materials || panes > 1;
    const uint32_t style = tabbed ? kTabbedPage : 0;
    // Read before pages are added, because a switch notification from the control overwrites the
    // preference through ChildNotify. A remembered page that is not there, such as 6 with three
    // panes, matches nothing and the control keeps its own choice.
    const int32_t remembered = int32_t(PrefGetValue(INV_PREF_STORAGE_PAGE));
    for (uint32_t i = 0; i < panes; ++i) {
        // A missing bag leaves a gap in the page indexes instead of moving later panes up, so the
        // offset between page and bag holds.
        if (ItCliGetBagId(int32_t(i + kFirstPaneBag)) == 0)
            continue;
        const HFrame page = CtlPageAddPage(pages, nullptr, style, int32_t(i), InvBagProc, i + kFirstPaneBag);
        if (!tabbed && page != 0)
            FrSetTitle(page, TextEncodeId(kSinglePageCaption));
        // Sent only once the page has been added, since the control cannot show an index it does
        // not have yet.
        if (remembered == int32_t(i))
            FrSendMsg(pages, CTL_PAGE_MSG_SHOW, i, nullptr);
    }
    // Panes the account lacks show as unavailable tabs; a single untabbed
    // pane has no tabs to show them on.
    if (tabbed)
        for (uint32_t i = panes; i < kPanes; ++i) {
            // Added without a procedure: the page exists only to give its tab a place, and the tab
            // is disabled right away.
            CtlPageAddPage(pages, nullptr, style, int32_t(i), nullptr, 0);
            FrSendMsg(pages, CTL_PAGE_MSG_DISABLE_TAB, i, nullptr);
        }
    if (materials) {
        CtlPageAddPage(pages, nullptr, kTabbedPage, kMaterialPage, InvElementBagProc, kMaterialBag);
        if (remembered == kMaterialPage)
            FrSendMsg(pages, CTL_PAGE_MSG_SHOW, kMaterialPage, nullptr);
    }
}

void Create(HFrame window, const InvAccountCreate* create)
{
    // The page control comes first because AddPages finds it by id, and UpdateButtons comes last
    // because it needs both buttons.
    FrCreate(window, kPagesStyle, INV_ACCOUNT_PAGES, InvAccountPagesProc, 0, u"Pages");
    AddPages(window, create != nullptr && create->materials != 0);
    FrCreate(window, kGoldStyle, INV_ACCOUNT_GOLD, GmGoldProc, 0, u"Gold");
    const HFrame deposit = FrCreate(window, kButtonStyle, INV_ACCOUNT_DEPOSIT, UiCtlBtnProc, UI_CTL_BTN_MIN_120, u"Deposit");
    CtlButtonSetText(deposit, TextEncodeId(796));
    const HFrame withdraw =
        FrCreate(window, kButtonStyle, INV_ACCOUNT_WITHDRAW, UiCtlBtnProc, UI_CTL_BTN_MIN_120, u"Withdraw");
    CtlButtonSetText(withdraw, TextEncodeId(799));
    FrSetMouseFlags(window, FR_MOUSE_DROP, 0);
    // Either amount can change the state of both buttons, so both broadcasts lead to
    // UpdateButtons.
    FrRegisterMsg(window, UI_MSG_ITEM_GOLD);
    FrRegisterMsg(window, UI_MSG_ITEM_STORAGE_GOLD);
    UpdateButtons(window);
}

void ChildNotify(HFrame window, const FrNotifyRecord* note)
{
    switch (note->childId) {
    case INV_ACCOUNT_PAGES:
        // Each page switch is remembered, whether it came from a click, a hovering drag or the
        // restoring in AddPages.
        if (note->code == CTL_PAGE_SWITCHED)
            PrefSetValue(INV_PREF_STORAGE_PAGE, uint32_t(note->arg));
        break;
    case INV_ACCOUNT_GOLD:
        // A coin drag of the stored gold ended over the character's side.
        if (note->code == 6 && note->data != 0 && reinterpret_cast<const uint32_t*>(note->data)[4] != 0)
            MoveGold(window, false);
        break;
    case INV_ACCOUNT_DEPOSIT:
    case INV_ACCOUNT_WITHDRAW:
        if (note->code == CTL_BTN_CLICKED)
            MoveGold(window, note->childId == INV_ACCOUNT_DEPOSIT);
        break;
    // The prompt's child id is what tells a deposit from a withdrawal, as both answer with the
    // same code and carry the amount in arg.
    case INV_ACCOUNT_DEPOSIT_DIALOG:
    case INV_ACCOUNT_WITHDRAW_DIALOG:
        if (note->code == 6)
            Answered(note->childId == INV_ACCOUNT_DEPOSIT_DIALOG, uint32_t(note->arg));
        break;
    default:
        break;
    }
}

// The stack from the top edge: gold, half a line, deposit, withdraw, a line, pages.
void Stack(HFrame window, float width, float height, bool place, float* total)
{
    // Vertical positions grow upwards, so the stack starts at the full height and subtracts. At
    // height 400 the gold display takes 376 to 400, and after a gap of 8 the deposit button's top
    // edge is at 368. With place false nothing moves and only the totals are worked out.
    float top = height, widest = 0;
    const auto put = [&](int32_t id, float h, float minWidth, float gapAfter) {
        const HFrame child = FrGetChildById(window, id);
        float size[2] = {0, 0};
        if (child != 0) {
            // The height offered is practically unlimited, so a child reports what it needs at
            // this width.
            const float available[2] = {width, 100000};
            FrMeasure(child, available, size);
        }
        // A fixed height overrides the measured one, and it is used up even when the child is
        // missing.
        if (h > 0)
            size[1] = h;
        size[0] = std::max(size[0], minWidth);
        widest = std::max(widest, size[0]);
        top -= size[1];
        if (place && child != 0) {
            const float pos[2] = {(width - size[0]) / 2, top};
            FrSetPos(child, pos, size);
        }
        top -= gapAfter;
    };
    put(INV_ACCOUNT_GOLD, kGoldHeight, 0, kFontHeight / 2);
    put(INV_ACCOUNT_DEPOSIT, 0, kButtonWidth, 0);
    put(INV_ACCOUNT_WITHDRAW, 0, kButtonWidth, kFontHeight);
    put(INV_ACCOUNT_PAGES, 0, 0, 0);
    // The height used is the distance from the start to the final top, so it does not depend on
    // the height passed in.
    if (total != nullptr) {
        total[0] = widest;
        total[1] = height - top;
    }
}

// The tab image list: ten 32 x 32 cells.
HFrameImageList s_tabList = 0;

// A tab keeps no instance (the page control may set its procedure again as
// tabs appear): its page index is asked of the pages procedure.
uint32_t TabPage(HFrame tab)
{
    // The pages procedure writes the answer into this local before FrNotifyParent returns. If
    // nothing answers, page 0 stands.
    uint32_t page = 0;
    FrNotifyParent(tab, kTabAskPage, 0, reinterpret_cast<uintptr_t>(&page));
    // The unsigned comparison also catches a negative page: -1 becomes 4294967295 and is cut to 9,
    // still a valid index for tips and pictures.
    return std::min<uint32_t>(page, kPanes);
}

// Goes through a simulated click so that the page control does the switch itself, with its usual
// notification.
void PressTab(HFrame tab) { FrSendMsg(tab, CTL_BTN_MSG_CLICK, 0, nullptr); }

} // namespace

uint32_t InvAccountWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame window = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH:
        // The attach argument points to a word that holds the creation pointer, hence the double
        // step. Without an argument the window opens without the material page.
        Create(window, arg != 0 ? reinterpret_cast<const InvAccountCreate*>(*reinterpret_cast<const uintptr_t*>(arg))
                                : nullptr);
        return 0;
    case FR_MSG_DRAG_OVER: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        // The acceptance field holds the address for the answer. Carried gold is accepted only
        // while some of it can be deposited; other drags get 0.
        if (drag != nullptr && drag->acceptance != 0)
            *reinterpret_cast<uint32_t*>(drag->acceptance) =
                drag->value == GM_GOLD_DRAG_CARRIED && GmGoldMaxDeposit(ItCliGetGold(), ItCliGetGoldStorage()) != 0
                    ? kAcceptGold
                    : 0;
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        // A drop acts as a press of the deposit button, so it runs through ChildNotify and
        // MoveGold like a click.
        if (drag != nullptr && drag->value == GM_GOLD_DRAG_CARRIED)
            FrSendMsg(FrGetChildById(window, INV_ACCOUNT_DEPOSIT), CTL_BTN_MSG_CLICK, 0, nullptr);
        return 0;
    }
    // Leaves the switch instead of returning, so the base procedure sees the notification as well.
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0)
            ChildNotify(window, reinterpret_cast<const FrNotifyRecord*>(arg));
        break;
    case FR_MSG_CLIENT_SIZE:
    case FR_MSG_MEASURE:
        if (InvStackMessage(record->message, arg, Stack, window))
            return 0;
        break;
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_STORAGE_GOLD:
        UpdateButtons(window);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The pages: the front end's page control, as high as its current page,
// whose tabs are InvAccountTabProc; a tab asks for its page and stores a
// dropped item into it.
class CPages : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlPageProc;
        // Added with OR so that style bits already set are kept.
        if (info->style != nullptr) *info->style |= CTL_PAGE_HEIGHT_OF_CURRENT;
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case CTL_PAGE_MSG_METRICS: {
            *result = FrCallBaseProc(record, arg, out);
            // The base has to fill in the metrics first, as the tab procedure is replaced only
            // where the base supplied one.
            auto* metrics = static_cast<CtlPageMetrics*>(out);
            if (metrics != nullptr && metrics->tabProc != nullptr)
                metrics->tabProc = InvAccountTabProc;
            return true;
        }
        case FR_MSG_CHILD_NOTIFY: {
            *result = 0;
            const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Tabs have negative child ids. Notifications from the pages themselves go on to the
            // base control.
            if (note == nullptr || note->childId >= 0)
                return false;
            const int32_t page = CtlPageGetPageOfTab(frame, note->childId);
            if (note->code == kTabAskPage) {
                if (note->data != 0)
                    *reinterpret_cast<uint32_t*>(note->data) = uint32_t(page);
                return true;
            }
            if (note->code == kTabStore) {
                HFrame pane = 0;
                // The pane stays 0 if the control has no such page, and the drop then does
                // nothing. Otherwise the tab's item and split pair is passed on by address,
                // unchanged.
                FrSendMsg(frame, CTL_PAGE_MSG_PAGE, uint32_t(page), &pane);
                if (pane != 0)
                    FrSendMsg(pane, INV_BAG_MSG_STORE, note->arg, nullptr);
                return true;
            }
            // Other tab notifications, clicks among them, must reach the base or the tabs would
            // stop switching pages.
            return false;
        }
        default:
            return false;
        }
    }
};

} // namespace

uint32_t InvAccountPagesProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPages>::Proc(record, arg, out);
}

uint32_t InvAccountTabProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, UiCtlPageTabProc);
    case FR_MSG_CLASS_STARTUP: {
        // Startup belongs to the class, not to a single tab, so one list serves every tab;
        // creating a second would lose the first handle.
        ED_ASSERT_MSG(s_tabList == 0, "InvAccount: the tab pictures exist");
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(277149, name);
        // A sheet of 128 x 128 holds four cells of 32 in each direction, 16 in all, of which the
        // first ten are used, one for each page index.
        const uint32_t cell[2] = {32, 32}, sheet[2] = {128, 128};
        s_tabList = FrImageListCreate(ImgFormat(19), 7, 410, cell, sheet, name, kPanes + 1);
        return 0;
    }
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlArtCloseList(&s_tabList);
        return 0;
    case FR_MSG_ATTACH:
        SetTip(record->frame, kTips[TabPage(record->frame)]);
        FrSetMouseFlags(record->frame, FR_MOUSE_DROP, 0);
        return 0;
    case FR_MSG_BUILD: {
        // The base builds first, then the picture is added, and only when layer 5 is being
        // rebuilt.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build != nullptr && (build->layers & (1u << 5)) != 0 && s_tabList != 0) {
            const float* c = build->client;
            // The picture is a square with the shorter side of the client area, moved 10 right and
            // 4 down from its top left. A client area of 43 x 32 gives side 32, from x 10 to 42
            // and y -4 to 28.
            const float side = std::min(c[2] - c[0], c[3] - c[1]);
            const float rect[4] = {c[0] + 10, c[3] - 4 - side, c[0] + 10 + side, c[3] - 4};
            FrAddImageListItem(record->frame, rect, s_tabList, TabPage(record->frame), 5, nullptr);
        }
        return result;
    }
    // Without insets the client area is the whole tab, which the picture's placement builds on.
    case FR_MSG_INSETS:
        if (out != nullptr)
            for (uint32_t i = 0; i < 4; ++i)
                static_cast<float*>(out)[i] = 0;
        return 0;
    case FR_MSG_MEASURE: {
        const auto* measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure != nullptr && measure->size != nullptr) {
            measure->size[0] = 43;
            measure->size[1] = 32;
        }
        return 0;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        if (drag == nullptr || drag->acceptance == 0)
            return 0;
        // A drag without data counts as item 0. Only the material tab looks at the item itself and
        // turns it down when its modifier value is 41; the other tabs take any item drag.
        const uint32_t item = drag->data != nullptr ? *static_cast<const uint32_t*>(drag->data) : 0;
        uint32_t accept = drag->value == INV_DRAG_ITEM ? kAcceptItem : 0;
        if (accept != 0 && TabPage(record->frame) == uint32_t(kMaterialPage) && ItCliGetItemModifier592(item) == kNoMaterial)
            accept = 0;
        *reinterpret_cast<uint32_t*>(drag->acceptance) = accept;
        return 0;
    }
    // A nonzero argument means a drag has come over the tab and starts the half second; zero means
    // it has left and cancels it.
    case FR_MSG_DROP_TARGET:
        if (arg != 0)
            FrSetTimer(record->frame, 0, kHoverSeconds);
        else
            FrKillTimer(record->frame, 0);
        return 0;
    case FR_MSG_TIMER:
        if (reinterpret_cast<const FrTimerMsg*>(arg)->id == 0) {
            // Stopped before the press so that one hover opens the pane once instead of every half
            // second.
            FrKillTimer(record->frame, 0);
            PressTab(record->frame);
        }
        return 0;
    case FR_MSG_DROP: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        if (drag == nullptr || drag->value != INV_DRAG_ITEM || drag->data == nullptr)
            return 0;
        const uint32_t split = (drag->modifiers & 0x4) != 0 ? 1 : 0;
        // With modifier bit 0x4 set the pane is opened before the item is handed over, so it is
        // already the current page when the store message arrives.
        if (split != 0)
            PressTab(record->frame);
        const uint32_t store[2] = {*static_cast<const uint32_t*>(drag->data), split};
        FrNotifyParent(record->frame, kTabStore, reinterpret_cast<uintptr_t>(store), 0);
        // A drop within the half second leaves the hover timer running; without this it would
        // switch the page after the item was stored.
        FrKillTimer(record->frame, 0);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
