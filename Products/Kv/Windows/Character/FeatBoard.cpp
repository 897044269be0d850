// FeatBoard: the feat board window and its category pages.
#include <algorithm>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Agent/AgAvatar.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliFeat.h"
#include "Products/Kv/Text/ConstFeat.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Character/FeatWindows.h"

namespace {

// Shows one feat board at a time, with a page for each category. A notice message leads to Open,
// which stores the board number and calls Refresh; a page switch and the timer call Refresh again.
// Refresh requests the entries of the current page only. The answer arrives later as
// UI_MSG_FEAT_BOARD, and Fill then empties the page it names and sends it the entries one by one.
// The stored board number ties the steps together, as answers for another board are ignored.
constexpr uint32_t kDescriptionStyle = 0x300, kPagesStyle = 0x300, kPageStyle = 0x8000;
constexpr uint32_t kHeaderStyle = 0x9300, kListStyle = 0x1300;
constexpr uint32_t kPlainText = 8;
constexpr int32_t kTimer = 0;

struct Category {
    uint32_t caption;
    uint32_t header;
};
// Indexed by category number, which is also the page's child id. The window uses the captions for
// its pages, and each category page picks its own header from here.
constexpr Category kCategories[FEAT_CATEGORIES] = {{31715, 32232}, {31843, 32233}, {58890, 58891}};

class CFeatBoard : public CtlInstanceOps {
public:
    // Open stores only numbers it has checked against the feat table, and a refused number leaves
    // the board shown before in place.
    uint32_t board = FEAT_NO_BOARD;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kDescriptionStyle, FEAT_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
        const HFrame pages = FrCreate(frame, kPagesStyle, FEAT_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        for (uint32_t category = 0; category < FEAT_CATEGORIES; ++category) {
            // Lives for one turn of the loop, so the address passed below is good only during the
            // call. The category in it becomes the creation parameter of the page inside the view.
            const CtlViewFrameDesc content = {0, FeatCategoryPageProc, category};
            CtlPageAddPage(pages, TextEncodeId(kCategories[category].caption), kPageStyle, int32_t(category),
                           UiCtlViewProc, reinterpret_cast<uintptr_t>(&content));
        }
        FrRegisterMsg(frame, UI_MSG_NOTICE_119_2);
        FrRegisterMsg(frame, UI_MSG_FEAT_BOARD);
    }

    void Open(uint32_t agent, uint32_t shown)
    {
        // The board comes from the server: a number past the table opens nothing.
        if (shown >= CONST_FEAT_COUNT) {
            LogMsg(LOG_LEVEL_WARNING, "FeatBoard: board %u is beyond the %u boards", shown, CONST_FEAT_COUNT);
            return;
        }
        // Stored before Refresh runs, because the request is made from this field.
        board = shown;
        // With no agent or an inactive one the window keeps its present title. An encoded name is
        // used as it is; a plain one must first be wrapped in a text.
        if (agent != 0 && AgIsActive(agent)) {
            const CharCliName name = CharCliGetAgentName(agent);
            if (name.encoded != nullptr) FrSetTitle(frame, name.encoded);
            else if (name.plain != nullptr) FrSetTitle(frame, TextEncodeIdArgs(kPlainText, 7, name.plain, 0));
        }
        CtlTextMlSetText(Child(FEAT_CHILD_DESCRIPTION), TextEncodeId(ConstGetFeat(board)->name));
        Refresh();
    }

    int32_t CurrentCategory() const
    {
        // Stays at -1 when the page control reports no page, and Refresh then sends no request.
        int32_t page = -1;
        FrSendMsg(Child(FEAT_CHILD_PAGES), CTL_PAGE_MSG_CURRENT, 0, &page);
        return page;
    }

    void Refresh()
    {
        // Stopping the timer here and starting it below gives a full interval after each refresh,
        // whatever caused it. It is started even when nothing could be requested, so the next turn
        // tries again.
        FrKillTimer(frame, kTimer);
        const int32_t category = CurrentCategory();
        if (board < CONST_FEAT_COUNT && category >= 0) MsCliRequestFeatBoard(board, uint32_t(category));
        FrSetTimer(frame, kTimer, FEAT_REFRESH_SECONDS);
    }

    void Fill(uint32_t category) const
    {
        // The category comes with the server's answer: only the three pages exist.
        if (category >= FEAT_CATEGORIES) {
            LogMsg(LOG_LEVEL_WARNING, "FeatBoard: category %u of board %u has no page", category, board);
            return;
        }
        HFrame view = 0;
        FrSendMsg(Child(FEAT_CHILD_PAGES), CTL_PAGE_MSG_PAGE, category, &view);
        // The page control returns the scrolling view; the category page that takes the messages
        // is that view's content.
        const HFrame page = view != 0 ? CtlViewGetContent(view) : 0;
        ED_ASSERT_MSG(page != 0, "FeatBoard: a category page is missing");
        if (page == 0) return;
        // Each answer replaces the whole list. Without this step the timed refreshes would add the
        // same entries again and again.
        FrSendMsg(page, FEAT_PAGE_MSG_CLEAR, 0, nullptr);
        // The number of entries is not known beforehand: the index rises from 0 until the client
        // has no more, so a board without entries leaves the page empty.
        for (uint32_t index = 0;; ++index) {
            const MsCliFeatEntry* const entry = MsCliGetFeatEntry(board, category, index);
            if (entry == nullptr) break;
            FrSendMsg(page, FEAT_PAGE_MSG_ADD, reinterpret_cast<uintptr_t>(entry), nullptr);
        }
    }

    void OnMessageUi(uint32_t id, uintptr_t arg)
    {
        if (id == UI_MSG_NOTICE_119_2) {
            if (const auto* const open = FrUiArg<UI_MSG_NOTICE_119_2>(arg); open != nullptr) Open(open->a, open->b);
        } else if (id == UI_MSG_FEAT_BOARD) {
            const auto* const done = FrUiArg<UI_MSG_FEAT_BOARD>(arg);
            // An answer may come after another board was opened, and is then dropped. It fills the
            // page it names, not the current one: if the player moves from page 0 to page 1 first,
            // a late answer for page 0 still lands on page 0.
            if (done != nullptr && done->boardId == board) Fill(done->page);
        }
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // Only the current page is requested, so a page just switched to needs its own request at
        // once instead of waiting for the timer.
        if (note != nullptr && note->childId == FEAT_CHILD_PAGES && note->code == CTL_PAGE_SWITCHED) Refresh();
    }

    void OnTimer(const FrTimerMsg* timer) override
    {
        if (timer != nullptr && timer->id == kTimer) Refresh();
    }

    void Lay(float* r, float* total) const
    {
        MarginsLay(Child(FEAT_CHILD_DESCRIPTION), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
        // Leaves one line of the window's font between the description and the pages.
        MarginsLayInset(MARGINS_TOP, r, FrGetFontHeight(frame), total);
        // Placed last because it takes all the space that is left.
        MarginsLay(Child(FEAT_CHILD_PAGES), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }

    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
};

class CFeatCategoryPage : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // A missing parameter becomes the first number past the valid ones, so it fails the same
        // check as a bad category. The header and list are still created then, only without a
        // caption.
        const uint32_t category = param != nullptr ? uint32_t(*param) : FEAT_CATEGORIES;
        ED_ASSERT_MSG(category < FEAT_CATEGORIES, "FeatCategoryPage: no such category");
        const HFrame header = FrCreate(frame, kHeaderStyle, FEAT_PAGE_HEADER, UiCtlStatProc, 0, nullptr);
        // The caption goes to the label inside the header control, its child 0, not to the header
        // itself.
        if (const HFrame label = FrGetChildById(header, 0); label != 0 && category < FEAT_CATEGORIES)
            CtlTextSetText(label, TextEncodeId(kCategories[category].header));
        FrCreate(frame, kListStyle, FEAT_PAGE_LIST, CtlFrameListProc, 0, nullptr);
    }

    void Add(const MsCliFeatEntry* entry) const
    {
        if (entry == nullptr) return;
        // The entry's index serves as child id in the list, and the entry's address is passed on
        // as the row's creation parameter.
        CtlFrameListAddFrame(Child(FEAT_PAGE_LIST), 0, int32_t(entry->index), FeatEntryProc,
                             reinterpret_cast<uintptr_t>(entry));
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }

    void Lay(float* r, float* total) const
    {
        MarginsLay(Child(FEAT_PAGE_HEADER), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
        // The list takes its own height below the header and is not stretched to the page, so the
        // page grows with its entries.
        MarginsLay(Child(FEAT_PAGE_LIST), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }

    void OnMeasure(uintptr_t arg) override
    {
        // The page is the content of a view and can be longer than the window, so it is measured
        // with MARGINS_UNBOUNDED, unlike the board itself.
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); }, MARGINS_UNBOUNDED);
    }
};

} // namespace

uint32_t FeatBoardWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_NOTICE_119_2 || record->message == UI_MSG_FEAT_BOARD) {
        // Both messages need the window's instance and are dropped while its word is not set.
        if (record->param != nullptr && *record->param != 0)
            UiCtlInstance<CFeatBoard>::Get(record)->OnMessageUi(record->message, arg);
        return 0;
    }
    return UiCtlInstance<CFeatBoard>::Proc(record, arg, out);
}

uint32_t FeatCategoryPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FEAT_PAGE_MSG_ADD || record->message == FEAT_PAGE_MSG_CLEAR) {
        if (record->param == nullptr || *record->param == 0) return 0;
        CFeatCategoryPage* const page = UiCtlInstance<CFeatCategoryPage>::Get(record);
        if (record->message == FEAT_PAGE_MSG_ADD) page->Add(reinterpret_cast<const MsCliFeatEntry*>(arg));
        else FrSendMsg(page->Child(FEAT_PAGE_LIST), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        return 0;
    }
    return UiCtlInstance<CFeatCategoryPage>::Proc(record, arg, out);
}
