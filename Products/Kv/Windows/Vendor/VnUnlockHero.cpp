// VnUnlockHero: the hero unlock panel, its hero list, the hero rows and the
// detail view with the hero's figure.
#include "Products/Kv/Windows/Vendor/VnUnlockHero.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/FileIdCheck.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"

namespace {

// Shows a page where the player picks a hero and unlocks it with points. Offers arrive as messages
// at the panel, which checks each id and passes the record down to the list, where it becomes a
// row that keeps its own copy. A selection travels the other way: the list pulls the block out of
// the chosen row, hands it to the detail view and then tells the panel the hero id. The panel
// holds the state that decides the unlock button: the selected hero, the one request under way and
// the bit set of unlocked heroes. Each frame procedure answers its own messages once its object is
// attached and passes the rest to the common handler.
constexpr uint32_t kTextStyle = 0x100;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kListViewStyle = 0x8100;
constexpr uint32_t kListContentStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST;
constexpr uint32_t kRowNameStyle = 0x8300, kRowPriceStyle = 0x20300, kRowTextEffects = 64;
// Text ids: the first prints a bare number given as argument 1, the second stands in for a
// profession out of range.
constexpr uint32_t kCountText = 4, kNoText = 3;
constexpr uint32_t kDetailStyle = 0x100;
constexpr uint32_t kDollStyle = GM_DOLL_STYLE_CLOSE;
constexpr uint32_t kDetailTextStyle = 0x9100, kDetailNameFont = 8, kDetailProfessionFont = 7;
constexpr uint32_t kDetailViewStyle = 0x8000;
constexpr uint32_t kProfessions = 11;
// The selecting list's notifications: a row let go, a row selected (argument: its child id).
constexpr uint32_t kSelectionLost = 7, kSelectionMade = 8;
// Layout sizes.
constexpr float kButtonWidth = 100, kDollWidth = 96, kDollExtra = 64, kDetailMax = 150;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame MakeText(HFrame parent, uint32_t style, int32_t id)
{
    return FrCreate(parent, style, id, CtlTextProc, 0, nullptr);
}

// The message carries the address of the by-value parameter, which dies when this call returns, so
// the receiver has to read the colour during the send.
void SetColour(HFrame text, uint32_t colour) { FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr); }

uint32_t Balance() { return CharCliGetCharTotal(VN_HERO_TOTAL); }

// The hero constant of an offered id (null: none, which the caller logs).
const ConstHeroRecord* HeroOf(uint32_t hero)
{
    // Id 0 means no hero, and the upper bound is tested before the table is read. Refresh relies
    // on the null for 0: with nothing selected it hides the price and disables the button.
    return hero != 0 && hero < CONST_HERO_COUNT ? ConstGetHero(hero) : nullptr;
}

EncodedText ProfessionName(uint32_t profession)
{
    // Professions 0 to 10 are looked up; 11 and above take text 3, so a bad value from an offer
    // never reaches the lookup.
    return TextEncodeId(profession < kProfessions ? ConstGetProfessionValueA(profession) : kNoText);
}

// The row ------------------------------------------------------------------------------------

class CVnUnlockHeroEntry : public CtlInstanceOps {
public:
    // Filled once on attach. After that only flags changes, when the row is told that its hero was
    // unlocked, and the list reads a copy of the block for the detail view.
    VnHeroBlock block = {};

    void OnAttach(const uintptr_t* param) override
    {
        // Two steps of indirection: param points at the creation parameter, and that word holds
        // the address of the offer record which Add passed in.
        const auto* const offer = param != nullptr ? reinterpret_cast<const ChCliHeroPoolEntry*>(*param) : nullptr;
        ED_ASSERT_MSG(offer != nullptr, "VnUnlockHeroEntry: no hero record");
        const ConstHeroRecord* const hero = HeroOf(offer->heroId);
        ED_ASSERT_MSG(hero != nullptr, "VnUnlockHeroEntry: a hero without its constant");
        // The order follows the fields of VnHeroBlock, where appearanceB stands before
        // appearanceA, so value6 is written before value5. The price comes from the hero constant
        // and not from the offer, and the mask drops all flag bits but 0x2.
        block = {offer->heroId, offer->value3, offer->value6, offer->value5, hero->value, offer->flags & VN_HERO_UNLOCKED};
        const HFrame name = MakeText(frame, kRowNameStyle, VN_HERO_ROW_NAME);
        FrSendMsg(name, CTL_TEXT_MSG_EFFECTS, kRowTextEffects, nullptr);
        CtlTextSetText(name, TextEncodeIdArgs(VN_HERO_TEXT_ROW, 10, TextEncodeId(hero->text[0]), 11,
                                              ProfessionName(block.profession), 0));
        SetColour(name, VN_HERO_COLOUR_NAME);
        const HFrame price = MakeText(frame, kRowPriceStyle, VN_HERO_ROW_PRICE);
        FrSendMsg(price, CTL_TEXT_MSG_EFFECTS, kRowTextEffects, nullptr);
        const HFrame selection = FrCreate(frame, 0, VN_HERO_ROW_SELECTION, GmCtlSelectionProc, 0, nullptr);
        FrSetOrder(selection, -1);
        // ShowPrice finds the price text by its child id, so it can run only after that child has
        // been created.
        ShowPrice();
        // The colour of the price depends on the balance, so each row listens for changes of the
        // character totals itself.
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
    }

    void ShowPrice()
    {
        const HFrame price = FrGetChildById(frame, VN_HERO_ROW_PRICE);
        // An unlocked row returns before the balance is looked at. A later change of the total
        // therefore writes the same owned text again and cannot bring the price back.
        if ((block.flags & VN_HERO_UNLOCKED) != 0) {
            CtlTextSetText(price, TextEncodeId(VN_HERO_TEXT_ROW_OWNED));
            SetColour(price, VN_HERO_COLOUR_OWNED);
            return;
        }
        CtlTextSetText(price, TextEncodeIdArgs(kCountText, 1, block.price, 0));
        // Having exactly the price is enough: at a price of 500, a balance of 499 gives the short
        // colour and 500 the normal one. Refresh in the panel tests the same limit with >=.
        SetColour(price, Balance() < block.price ? VN_HERO_COLOUR_SHORT : VN_HERO_COLOUR_PRICE);
    }

    // The entry procedure calls this with 0 for the normal message and 1 for the selected one.
    // Highlight and name colour change together here, so neither can lag behind the other.
    void Look(uint32_t selected)
    {
        FrSendMsg(FrGetChildById(frame, VN_HERO_ROW_SELECTION), GM_CTL_SELECTION_MSG_SELECTED, selected, nullptr);
        SetColour(FrGetChildById(frame, VN_HERO_ROW_NAME), selected != 0 ? VN_HERO_COLOUR_NAME_SELECTED : VN_HERO_COLOUR_NAME);
    }

    void OnMouseDown(uintptr_t arg) override { UiNotifyButtonClick(this, reinterpret_cast<const FrMouseRecord*>(arg)); }
    void OnMouseOver(uintptr_t entered) override
    {
        FrSendMsg(FrGetChildById(frame, VN_HERO_ROW_SELECTION), GM_CTL_SELECTION_MSG_HOVER, entered != 0 ? 1 : 0, nullptr);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        // The rectangle is left, top, right, bottom, and each inset adds to the ones before. A row
        // of 200 by 40 gives the highlight {0, 1, 200, 39} and then leaves {4, 3, 196, 37} for the
        // texts.
        float r[4] = {0, 0, size->width, size->height};
        MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, r, 1);
        MarginsPlace(FrGetChildById(frame, VN_HERO_ROW_SELECTION), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, r, 2);
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, r, 4);
        // The price is placed before the name because it takes its width out of the rectangle; the
        // name then fills what is left, after a gap of 4.
        MarginsPlace(FrGetChildById(frame, VN_HERO_ROW_PRICE), MARGINS_CENTRE | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, nullptr);
        MarginsInset(MARGINS_RIGHT, r, 4);
        MarginsPlace(FrGetChildById(frame, VN_HERO_ROW_NAME), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->width;
        // The 6 is the sum of the vertical insets in OnClientSize, 1 and 2 at the top and again at
        // the bottom. With a font height of 12 the row is 30 high and the name keeps 24, two full
        // lines. Change both places together.
        m->size[1] = 2 * FrGetFontHeight(FrGetChildById(frame, VN_HERO_ROW_NAME)) + 6;
    }
};

// The detail ---------------------------------------------------------------------------------

class CVnUnlockHeroDetail : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        const HFrame doll = FrCreate(frame, kDollStyle, VN_HERO_DETAIL_DOLL, GmDollProc, 0, nullptr);
        const GmDollFraming framing = {1, 1, 4};
        FrSendMsg(doll, GM_DOLL_MSG_FRAMING, Ptr(&framing), nullptr);
        const HFrame name = FrCreate(frame, kDetailTextStyle, VN_HERO_DETAIL_NAME, UiCtlStatProc, 0, nullptr);
        FrSetFont(name, kDetailNameFont);
        const HFrame profession = MakeText(frame, kDetailTextStyle, VN_HERO_DETAIL_PROFESSION);
        FrSetFont(profession, kDetailProfessionFont);
        // The view builds a text control as its scrolled content. Show therefore writes the
        // description to the view's content and not to the view itself.
        const CtlViewFrameDesc content = {kDetailViewStyle, CtlTextProc, 0};
        FrCreate(frame, 0, VN_HERO_DETAIL_TEXT, UiCtlViewProc, Ptr(&content), nullptr);
        // Nothing is selected yet. The call comes last because Hide walks over all four children.
        Hide();
    }

    void Hide() const
    {
        // The loop needs the detail ids to stay consecutive from the doll to the text. It hides
        // the children only; whether the detail frame itself is visible is decided by the list's
        // layout.
        for (int32_t id = VN_HERO_DETAIL_DOLL; id <= VN_HERO_DETAIL_TEXT; ++id) FrShow(FrGetChildById(frame, id), 0);
    }

    // Fills the children from the block and the hero's constant and then shows them. The block is
    // read only during the call, so the sender may keep it on its stack.
    void Show(const VnHeroBlock* block) const
    {
        ED_ASSERT_MSG(block != nullptr, "VnUnlockHeroDetail: no hero block");
        const ConstHeroRecord* const hero = HeroOf(block->hero);
        ED_ASSERT_MSG(hero != nullptr, "VnUnlockHeroDetail: a hero without its constant");
        const float position[3] = {0, 0, 0};
        // The appearance values are the figure's file ids from the server.
        const bool nameable = FileIdIsNameable(block->appearanceA) &&
                              (block->appearanceB == 0 || FileIdIsNameable(block->appearanceB));
        // The ids are tested before CompositeCreate is called. A value of 0 for appearanceB
        // passes, as the second file is optional, while appearanceA must always be a nameable id.
        if (const HComposite composite =
                nameable ? CompositeCreate(block->appearanceA, block->appearanceB, position, nullptr, nullptr) : nullptr) {
            FrSendMsg(FrGetChildById(frame, VN_HERO_DETAIL_DOLL), GM_DOLL_MSG_COMPOSITE, Ptr(&composite), nullptr);
            // The figure has been handed to the doll by now. Closing here gives up the handle this
            // function created, which would otherwise leak on each selection.
            HandleClose(composite);
        } else {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockHero: no figure for hero %u", block->hero);
        }
        CtlTextSetText(FrGetChildById(frame, VN_HERO_DETAIL_NAME), TextEncodeId(hero->text[0]));
        CtlTextSetText(FrGetChildById(frame, VN_HERO_DETAIL_PROFESSION), ProfessionName(block->profession));
        CtlTextSetText(CtlViewGetContent(FrGetChildById(frame, VN_HERO_DETAIL_TEXT)), TextEncodeId(hero->text[2]));
        // The children become visible after the texts have been set, so the view does not appear
        // with the texts of the hero shown before.
        for (int32_t id = VN_HERO_DETAIL_DOLL; id <= VN_HERO_DETAIL_TEXT; ++id) FrShow(FrGetChildById(frame, id), 1);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        // The doll is made 64 units taller than the detail view: at a height of 150 it gets 214,
        // starting at the top edge.
        MarginsSpec doll = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kDollWidth, size->height + kDollExtra, 0, 0, 0, 0};
        // The doll takes its 96 units from the left first, so name, profession and description
        // share the space to its right. The two headings then stack from the top, and the
        // description fills the rest below a gap of one font height.
        MarginsPlace(FrGetChildById(frame, VN_HERO_DETAIL_DOLL), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH, r, &doll);
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        MarginsPlace(FrGetChildById(frame, VN_HERO_DETAIL_NAME), top, r, nullptr);
        MarginsPlace(FrGetChildById(frame, VN_HERO_DETAIL_PROFESSION), top, r, nullptr);
        MarginsInset(MARGINS_TOP, r, FrGetFontHeight(frame));
        MarginsPlace(FrGetChildById(frame, VN_HERO_DETAIL_TEXT), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->width;
        // Asks for all the height on offer up to 150: 600 available gives 150, and 90 gives 90.
        m->size[1] = std::min(m->height, kDetailMax);
    }
};

// The list -----------------------------------------------------------------------------------

class CVnUnlockHeroList : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kDetailStyle, VN_HERO_LIST_DETAIL, VnUnlockHeroDetailProc, 0, nullptr);
        VnListView(frame, kListViewStyle, VN_HERO_LIST_VIEW, kListContentStyle, nullptr);
    }

    // The rows live in the view's content, not in the view. The result can be 0, which the callers
    // test before they use it.
    HFrame List() const { return CtlViewGetContent(FrGetChildById(frame, VN_HERO_LIST_VIEW)); }
    // Returns 0 when there is no list or no row for the hero: the variable starts at 0 and stays
    // so unless the list writes a frame into it.
    HFrame Row(uint32_t hero) const
    {
        HFrame row = 0;
        if (const HFrame list = List()) FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, hero, &row);
        return row;
    }
    // For ids that must already have a row, such as the current selection or a hero just reported
    // unlocked. Add uses Row instead, because there a missing row is the normal case.
    HFrame RowOrAssert(uint32_t hero) const
    {
        const HFrame row = Row(hero);
        ED_ASSERT_MSG(row != 0, "VnUnlockHeroList: no row for the hero");
        return row;
    }

    void Add(const ChCliHeroPoolEntry* offer) const
    {
        ED_ASSERT_MSG(offer != nullptr, "VnUnlockHeroList: no hero record");
        const HFrame list = List();
        if (list == 0) return;
        if (Row(offer->heroId) != 0) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockHero: hero %u offered twice", offer->heroId);
            return;
        }
        // The hero id becomes the child id of the row, so a selection reported by the list is
        // already the hero id and needs no table. The row copies what it needs from the offer and
        // keeps no pointer to it.
        CtlFrameListAddFrame(list, 0, int32_t(offer->heroId), VnUnlockHeroEntryProc, Ptr(offer));
    }

    // Asks the list for its current selection instead of trusting a notification, so one function
    // serves both a row selected and a row let go.
    void RefreshDetail() const
    {
        const HFrame detail = FrGetChildById(frame, VN_HERO_LIST_DETAIL);
        int32_t selected = 0;
        const HFrame list = List();
        if (list != 0 && CtlFrameListGetSelection(list, &selected) != 0) {
            VnHeroBlock block = {};
            // The block is filled from the row at this moment, so it carries the unlocked flag as
            // it stands now.
            FrSendMsg(RowOrAssert(uint32_t(selected)), VN_HERO_ROW_MSG_BLOCK, 0, &block);
            FrSendMsg(detail, VN_HERO_DETAIL_MSG_SHOW, Ptr(&block), nullptr);
        } else {
            FrSendMsg(detail, VN_HERO_DETAIL_MSG_HIDE, 0, nullptr);
        }
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != VN_HERO_LIST_VIEW) return;
        if (note->code == kSelectionMade || note->code == kSelectionLost) {
            int32_t selected = 0;
            const HFrame list = List();
            // A hero of 0 tells the panel that nothing is selected; real rows never have that id,
            // since HeroOf rejects it before a row is made.
            const uint32_t hero = list != 0 && CtlFrameListGetSelection(list, &selected) != 0 ? uint32_t(selected) : 0;
            RefreshDetail();
            FrNotifyParent(frame, VN_HERO_NOTIFY_SELECTED, hero, 0);
        } else if (note->code == FR_NOTIFY_CONTROL) {
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            // The same code 8 is compared at two levels. As note->code it is the list's own report
            // of a selection; inside the control record it comes from a row and is passed up as an
            // activation, which the panel turns into a click on the unlock button.
            if (entry != nullptr && entry->code == kSelectionMade) FrNotifyParent(frame, VN_HERO_NOTIFY_ACTIVATED, 0, 0);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        const HFrame detail = FrGetChildById(frame, VN_HERO_LIST_DETAIL);
        const float available[2] = {size->width, size->height};
        float wanted[2] = {0, 0};
        // The detail is measured before the decision, and its own limit of 150 counts here. With
        // 280 units of height, half is 140, less than the 150 wanted, so it is hidden; from 300 on
        // it is shown.
        FrMeasure(detail, available, wanted);
        // The detail takes the bottom only while the list keeps half the height.
        const bool fits = size->height / 2 >= wanted[1];
        FrShow(detail, fits ? 1 : 0);
        if (fits) {
            MarginsSpec desc = {MARGINS_SPEC_HEIGHT, 0, wanted[1], 0, 0, 0, 0};
            MarginsPlace(detail, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, &desc);
        }
        // Placed last so that the rows fill the full area, or what the detail left over when it
        // was shown.
        MarginsPlace(FrGetChildById(frame, VN_HERO_LIST_VIEW), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

// The panel ----------------------------------------------------------------------------------

class CVnUnlockHero : public CtlInstanceOps {
public:
    // The hero whose unlock was requested, 0 when no answer is awaited. It is kept apart from
    // selected because the player can pick another row before the answer comes.
    uint32_t pending = 0;
    // Follows the list's notifications, 0 for none. It is an id that once passed HeroOf, because
    // only such heroes get a row.
    uint32_t selected = 0;
    std::vector<uint32_t> unlocked;   // bit h of word h / 32

    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(param != nullptr && *param != 0, "VnUnlockHero: no open record");
        const HFrame help = FrCreate(frame, kTextStyle, VN_HERO_HELP, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(help, TextEncodeId(VN_HERO_TEXT_HELP));
        SetColour(MakeText(frame, kTextStyle, VN_HERO_BALANCE), VN_HERO_COLOUR_BALANCE);
        FrSetOrder(MakeText(frame, kTextStyle, VN_HERO_PRICE), 1);
        FrCreate(frame, 0, VN_HERO_LIST, VnUnlockHeroListProc, 0, nullptr);
        const HFrame unlock = FrCreate(frame, kButtonStyle, VN_HERO_BUTTON, UiCtlBtnProc, 0, nullptr);
        CtlButtonSetText(unlock, TextEncodeId(VN_HERO_TEXT_UNLOCK));
        const HFrame exit = FrCreate(frame, kButtonStyle, VN_HERO_EXIT, UiCtlBtnProc, 0, nullptr);
        CtlButtonSetText(exit, TextEncodeId(VN_EXIT_TEXT));
        ShowBalance();
        // With no hero selected this hides the price line and disables the unlock button, which is
        // the state the panel has to start in.
        Refresh();
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
        VnResultRegister(frame);
        FrRegisterMsg(frame, UI_MSG_HERO_LIST);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    bool IsUnlocked(uint32_t hero) const
    {
        // The word index is tested first, so a hero beyond the stored words counts as locked. Hero
        // 37 is bit 5 of word 1.
        return hero / 32 < unlocked.size() && (unlocked[hero / 32] & (1u << (hero % 32))) != 0;
    }
    void SetUnlocked(uint32_t hero)
    {
        // Grows just far enough: hero 37 makes the set two words long, and the new words start at
        // 0, which means locked.
        if (hero / 32 >= unlocked.size()) unlocked.resize(hero / 32 + 1, 0);
        unlocked[hero / 32] |= 1u << (hero % 32);
    }

    void ShowBalance() const
    {
        CtlTextSetText(Child(VN_HERO_BALANCE), TextEncodeIdArgs(VN_HERO_TEXT_BALANCE, 1, Balance(), 0));
    }

    // Derives the price line and the button from the selection, the unlocked set, the balance and
    // pending. Call it after a change to any of these, since nothing else updates the button.
    void Refresh() const
    {
        const ConstHeroRecord* const hero = HeroOf(selected);
        const HFrame price = Child(VN_HERO_PRICE);
        FrShow(price, hero != nullptr ? 1 : 0);
        // Stays false for no hero and for an unlocked one, so both leave the button disabled
        // without a test of their own.
        bool affordable = false;
        if (hero != nullptr && IsUnlocked(selected)) {
            CtlTextSetText(price, TextEncodeIdArgs(VN_HERO_TEXT_OWNED, 10, TextEncodeId(hero->text[0]), 0));
            SetColour(price, VN_HERO_COLOUR_OWNED);
        } else if (hero != nullptr) {
            affordable = Balance() >= hero->value;
            CtlTextSetText(price, TextEncodeIdArgs(VN_HERO_TEXT_PRICE, 1, hero->value, 0));
            SetColour(price, affordable ? VN_HERO_COLOUR_PRICE : VN_HERO_COLOUR_SHORT);
        }
        FrEnable(Child(VN_HERO_BUTTON), affordable && pending == 0 ? 1 : 0);
    }

    // Starts a request for the selected hero. Both asserts rest on Refresh, which enables the
    // button only for an affordable, locked hero with nothing pending.
    void Unlock()
    {
        ED_ASSERT_MSG(pending == 0, "VnUnlockHero: an unlock while one is pending");
        ED_ASSERT_MSG(selected != 0, "VnUnlockHero: an unlock without a hero");
        // Set before the request goes out, because OnResult ignores an answer that comes while
        // pending is 0.
        pending = selected;
        // The kind sits in the top byte and the hero in the bits below: hero 5 is sent as
        // 0x0E000005.
        CharCliSendRequest52(VN_HERO_REQUEST | selected);
        Refresh();
    }

    void OnOffers(const StateMsgHeroList* offers)
    {
        if (offers == nullptr || offers->count == 0) return;
        if (offers->entries == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockHero: %u hero offers without their records", offers->count);
            return;
        }
        // Adding a row runs other frames' code, which may destroy this panel, so its validity is
        // tested again before each step that touches it.
        for (uint32_t i = 0; i < offers->count && FrIsValid(frame) != 0; ++i) {
            const ChCliHeroPoolEntry& offer = offers->entries[i];
            // Offers are filtered here because the row asserts that the hero has a constant; one
            // bad record costs a log line and the others still get their rows.
            if (HeroOf(offer.heroId) == nullptr) {
                LogMsg(LOG_LEVEL_WARNING, "VnUnlockHero: offered hero %u has no hero record", offer.heroId);
                continue;
            }
            FrSendMsg(Child(VN_HERO_LIST), VN_HERO_LIST_MSG_ADD, Ptr(&offer), nullptr);
            // A repeated offer adds no row but may still report the hero unlocked.
            if ((offer.flags & VN_HERO_UNLOCKED) != 0 && FrIsValid(frame) != 0) {
                SetUnlocked(offer.heroId);
                // Sent after the add so that the row exists, as the list asserts that it does. An
                // offer without the flag never clears the bit.
                FrSendMsg(Child(VN_HERO_LIST), VN_HERO_LIST_MSG_UNLOCKED, offer.heroId, nullptr);
            }
        }
        if (FrIsValid(frame) != 0) Refresh();
    }

    // Takes both outcomes of a request. Answers for another kind of transaction, and answers while
    // nothing is pending, are dropped.
    void OnResult(uint32_t message, uintptr_t arg)
    {
        uint32_t words[2];
        if (!VnResultWords(message, arg, words) || words[0] != VN_KIND_UNLOCK_HERO || pending == 0) return;
        const uint32_t hero = pending;
        // Cleared before Refresh, which would otherwise keep the button disabled; the id is saved
        // first because the success path still needs it.
        pending = 0;
        if (message == VN_UI_SUCCEEDED) {
            SetUnlocked(hero);
            FrSendMsg(Child(VN_HERO_LIST), VN_HERO_LIST_MSG_UNLOCKED, hero, nullptr);
            Refresh();
            return;
        }
        Refresh();
        // The refusal is shown after the panel has returned to its idle state, so the player can
        // try again. The second word of the answer goes along to the dialog.
        VnShowRefusal(frame, VN_HERO_DIALOG, VN_KIND_UNLOCK_HERO, words[1]);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_HERO_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Unlock();
            break;
        case VN_HERO_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_HERO_LIST:
            if (note->code == VN_HERO_NOTIFY_SELECTED) {
                selected = uint32_t(note->arg);
                Refresh();
            } else if (note->code == VN_HERO_NOTIFY_ACTIVATED) {
                // An activated row presses the button instead of calling Unlock, so it takes the
                // same way as a click by the player.
                FrSendMsg(Child(VN_HERO_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float f = FrGetFontHeight(frame);
        float r[4] = {0, 0, size->width, size->height};
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        MarginsPlace(Child(VN_HERO_HELP), top, r, nullptr);
        MarginsInset(MARGINS_TOP, r, f);
        MarginsPlace(Child(VN_HERO_BALANCE), MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, f);
        // The buttons are placed in a copy, so that taking the exit button's width does not narrow
        // the area for the price and the list.
        float q[4] = {r[0], r[1], r[2], r[3]};
        MarginsSpec exit = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsPlace(Child(VN_HERO_EXIT), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, q, &exit);
        MarginsSpec unlock = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsPlace(Child(VN_HERO_BUTTON), MARGINS_BOTTOM | MARGINS_RIGHT, q, &unlock);
        // The height the unlock button received comes back in its spec. With a font height of 12
        // and a button of 24, the bottom edge moves up by 6 + 24 = 30.
        MarginsInset(MARGINS_BOTTOM, r, f * 0.5f + unlock.resultHeight);
        MarginsPlace(Child(VN_HERO_PRICE), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_BOTTOM, r, f);
        MarginsPlace(Child(VN_HERO_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

uint32_t VnUnlockHeroEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const row = UiCtlInstance<CVnUnlockHeroEntry>::Get(record);
        switch (record->message) {
        case VN_HERO_ROW_MSG_NORMAL: row->Look(0); return 0;
        case VN_HERO_ROW_MSG_SELECTED: row->Look(1); return 0;
        case VN_HERO_ROW_MSG_BLOCK:
            ED_ASSERT_MSG(out != nullptr, "VnUnlockHeroEntry: no block to copy into");
            *static_cast<VnHeroBlock*>(out) = row->block;
            return 0;
        case VN_HERO_ROW_MSG_UNLOCKED:
            // The flag is set before ShowPrice, which reads it to choose between the owned text
            // and the price.
            row->block.flags |= VN_HERO_UNLOCKED;
            row->ShowPrice();
            return 0;
        case VN_UI_CHAR_TOTAL:
            // The message reports changes of other character totals too; only total 11 pays for
            // heroes.
            if (FrUiArg<VN_UI_CHAR_TOTAL>(arg) == VN_HERO_TOTAL) row->ShowPrice();
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnUnlockHeroEntry>::Proc(record, arg, out);
}

uint32_t VnUnlockHeroDetailProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const detail = UiCtlInstance<CVnUnlockHeroDetail>::Get(record);
        if (record->message == VN_HERO_DETAIL_MSG_HIDE) {
            detail->Hide();
            return 0;
        }
        if (record->message == VN_HERO_DETAIL_MSG_SHOW) {
            detail->Show(reinterpret_cast<const VnHeroBlock*>(arg));
            return 0;
        }
    }
    return UiCtlInstance<CVnUnlockHeroDetail>::Proc(record, arg, out);
}

uint32_t VnUnlockHeroListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const list = UiCtlInstance<CVnUnlockHeroList>::Get(record);
        switch (record->message) {
        case VN_HERO_LIST_MSG_ADD: list->Add(reinterpret_cast<const ChCliHeroPoolEntry*>(arg)); return 0;
        case VN_HERO_LIST_MSG_BLOCK:
            ED_ASSERT_MSG(out != nullptr, "VnUnlockHeroList: no block to copy into");
            // The caller's buffer is passed straight on to the row, which does the copying.
            FrSendMsg(list->RowOrAssert(uint32_t(arg)), VN_HERO_ROW_MSG_BLOCK, 0, out);
            return 0;
        case VN_HERO_LIST_MSG_UNLOCKED:
            FrSendMsg(list->RowOrAssert(uint32_t(arg)), VN_HERO_ROW_MSG_UNLOCKED, 0, nullptr);
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnUnlockHeroList>::Proc(record, arg, out);
}

uint32_t VnUnlockHeroProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnUnlockHero>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        case UI_MSG_HERO_LIST: panel->OnOffers(FrUiArg<UI_MSG_HERO_LIST>(arg)); return 0;
        case VN_UI_CHAR_TOTAL:
            // Both calls are needed: the first rewrites the balance line, the second decides anew
            // whether the selected hero can be paid for.
            if (FrUiArg<VN_UI_CHAR_TOTAL>(arg) == VN_HERO_TOTAL) {
                panel->ShowBalance();
                panel->Refresh();
            }
            return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnUnlockHero>::Proc(record, arg, out);
}
