// PvpItemCreate: the PvP item creation window and its tab pages.
//
// The window is built only for a character with player flag 11. Creation
// waits for two things: the account's unlock data (broadcast 0x100000F9
// sets the enabled flag) and the selected agent's equipment record (the
// item client's answer to request 126, broadcast 0x100000F7); the create
// button is enabled when both are there. Every tab page is one equipment
// kind; the dye chosen on any tab is set on all eight.
#include "Products/Kv/Windows/Compete/PvpItemCreate.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmPosseRoster.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Compete/PvpItemList.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"

// Lets the player put together a PvP item from a base item, up to three upgrades and a dye, and
// sends the creation request to the item client. The window holds the roster, the buttons and the
// pages, one page per equipment kind, and it talks to the pages by messages: it pushes the agent,
// refreshes and the dye down and asks for the current selection. A page reports a changed
// selection or dye through the page control, which relays it together with the page's id. What the
// lists preselect comes from the agent's equipment record, which is requested first and read when
// its broadcast arrives.
const uint32_t kPvpDyes[PVP_DYE_COUNT] = {9, 2, 3, 4, 5, 6, 7, 8};

namespace {

constexpr uint32_t kCreateStyle = 0x8100, kEquipStyle = 0x2100, kTabsStyle = 0x100, kNoteStyle = 0x100;
constexpr uint32_t kAskStyle = 0x95030, kStopStyle = 0xA2030;
constexpr uint32_t kTextYes = PVP_TEXT_CREATE, kTextNo = 26, kTextOk = 23;
constexpr uint32_t kCaptions[PVP_KIND_COUNT] = {54107, 54108, 50509, 54109, 54110, 54111, 54112, 54113};
constexpr uint32_t kEquipFlag = 0, kBagFlag = 255;
// Word 0 of a record is the entry count, followed by seven entries of seven words, 50 words in
// all. In an entry, word 0 is the slot, word 1 the base item, word 2 the number of upgrades, and
// the upgrades start at word 3.
constexpr uint32_t kRecordEntries = 7, kEntryWords = 7, kRecordWords = 1 + kRecordEntries * kEntryWords;
// Bounds the upgrade words read from a record entry to words 3 to 5, whatever count the entry
// states.
constexpr uint32_t kMaxUpgrades = 3;
constexpr float kCreateWidth = 120;
constexpr uint32_t kProfessionNoDyeA = 6, kProfessionNoDyeB = 9;
// This array and the masks below run in parallel: the same index gives an upgrade list and the
// mask of the upgrades it offers, so the two must keep the same order.
constexpr int32_t kUpgradeLists[3] = {PVP_TAB_UPGRADE_A, PVP_TAB_UPGRADE_B, PVP_TAB_UPGRADE_C};
constexpr uint32_t kUpgradeMasks[3] = {PVP_MASK_UPGRADE_A, PVP_MASK_UPGRADE_B, PVP_MASK_UPGRADE_C};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// No item, or an item whose model cannot be read, gives the any type, which callers must not take
// for a match.
uint32_t TypeOf(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) ? model.type : PVP_ITEM_TYPE_ANY;
}


// The tab page ---------------------------------------------------------------------------------

class CPvpTab : public CtlInstanceOps {
public:
    uint32_t kind = PVP_KIND_NONE;
    uint32_t agent = 0;
    // True while SetColour drives the picker, so that the picker's notification is not passed on
    // as a choice of the user.
    bool applying = false;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const desc = param != nullptr ? reinterpret_cast<const PvpTabCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(desc != nullptr, "PvpItemCreate: no tab record");
        // The values are copied into members because the record is a local of the window's
        // creation loop and does not outlive the message that creates the page.
        agent = desc->agent;
        kind = desc->kind;
        const HFrame label = FrCreate(frame, 0, PVP_TAB_LABEL, CtlTextProc, 0, nullptr);
        CtlTextSetText(label, TextEncodeId(PVP_TEXT_LABEL));
        const PvpListCreate base = {agent, PVP_MASK_ALL, 0};
        const HFrame baseList = FrCreate(frame, 0, PVP_TAB_BASE, PvpItemListProc, Ptr(&base), nullptr);
        FrSetOrder(baseList, 1);
        for (uint32_t i = 0; i < 3; ++i) {
            const PvpListCreate list = {agent, kUpgradeMasks[i], 1};
            // The upgrade lists start hidden; FillUpgrades shows those that have something to
            // offer.
            FrCreate(frame, FR_STYLE_HIDDEN, kUpgradeLists[i], PvpItemListProc, Ptr(&list), nullptr);
        }
        const GmCtlColorPickCreate picker = {kPvpDyes, 0, 0, PVP_DYE_COUNT, 1, 0};
        FrCreate(frame, 0, PVP_TAB_PICKER, GmCtlColorPickProc, Ptr(&picker), nullptr);
        // Comes last because it shows or hides the picker, which has to exist by then.
        SetAgent(agent);
    }

    bool PickerShown() const
    {
        const HFrame picker = Child(PVP_TAB_PICKER);
        return picker != 0 && FrIsShown(picker) != 0;
    }

    void SetAgent(uint32_t value)
    {
        agent = value;
        const uint32_t profession = PvpItemAgentProfession(agent);
        // The picker is hidden for an agent that is not a player on every kind above 2, and on
        // kind 3 for the two professions named above. A non-player agent therefore has a picker on
        // kinds 0 to 2 only.
        const bool hidden = (!PvpIsPlayer(agent) && kind > 2) ||
                            (kind == 3 && (profession == kProfessionNoDyeA || profession == kProfessionNoDyeB));
        FrShow(Child(PVP_TAB_PICKER), hidden ? 0 : 1);
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Translates the picker's position into a dye: position 0 gives 9 and position 1 gives 2. A
    // hidden picker, no choice or a position outside the table gives 0, so a tab without a picker
    // asks for no dye.
    uint32_t Colour() const
    {
        if (!PickerShown()) return 0;
        int32_t index = -1;
        FrSendMsg(Child(PVP_TAB_PICKER), GM_COLOR_PICK_MSG_GET, 0, &index);
        return index >= 0 && uint32_t(index) < PVP_DYE_COUNT ? kPvpDyes[index] : 0;
    }

    // The window's dye: the picker's choice raises its notification, which
    // must not travel back to the window as a new choice.
    void SetColour(uint32_t colour)
    {
        // Stops when nothing would change. A hidden picker reports 0, so a real dye is still
        // passed to it and is in place if the picker is shown later.
        if (Colour() == colour) return;
        applying = true;
        // The dye is turned back into its position in the table; a dye that is not there, such as
        // 0, selects nothing.
        for (uint32_t i = 0; i < PVP_DYE_COUNT; ++i)
            if (kPvpDyes[i] == colour) FrSendMsg(Child(PVP_TAB_PICKER), GM_COLOR_PICK_MSG_SELECT, i, nullptr);
        // The messages above may have led to the frame's destruction, and then the member must not
        // be written.
        if (FrIsValid(frame) != 0) applying = false;
    }

    // Gives -1 for a missing list or one without a selection, while 0 is a selection of its own.
    // FillUpgrades depends on the difference; Selection treats both as nothing.
    static int32_t SelectedOf(HFrame list)
    {
        int32_t id = -1;
        if (list != 0) FrSendMsg(list, PVP_LIST_MSG_SELECTED, 0, &id);
        return id;
    }

    PvpSelection Selection() const
    {
        PvpSelection s = {};
        const int32_t base = SelectedOf(Child(PVP_TAB_BASE));
        s.base = base > 0 ? uint32_t(base) : 0;
        for (uint32_t i = 0; i < 3; ++i) {
            const HFrame list = Child(kUpgradeLists[i]);
            // A hidden list counts as 0, so that a choice it still holds does not end up in the
            // request.
            const int32_t id = list != 0 && FrIsShown(list) != 0 ? SelectedOf(list) : 0;
            s.upgrades[i] = id > 0 ? uint32_t(id) : 0;
        }
        s.colour = Colour();
        return s;
    }

    // The upgrade lists for an item type, each preselecting the first given
    // upgrade of its mask; a list left without selection selects 0, an
    // empty one is hidden.
    void FillUpgrades(const PvpListConfig& config, const uint32_t* preselect, uint32_t count)
    {
        for (uint32_t i = 0; i < 3; ++i) {
            const HFrame list = Child(kUpgradeLists[i]);
            ED_ASSERT_MSG(list != 0, "PvpItemCreate: an upgrade list is missing");
            // An earlier call may have hidden the list as empty, so each one is shown again before
            // it is configured and tested.
            FrShow(list, 1);
            FrSendMsg(list, PVP_LIST_MSG_CONFIGURE, Ptr(&config), nullptr);
            // The range test stands before the table read and protects it. The loop ends at the
            // first upgrade that fits the list's mask, so a second one of the same mask is
            // ignored.
            for (uint32_t k = 0; k < count; ++k)
                if (preselect[k] < CONST_PVP_ITEM_ENTRY_COUNT && (PvpUpgradeRead(preselect[k]).mask & kUpgradeMasks[i]) != 0) {
                    FrSendMsg(list, PVP_LIST_MSG_SELECT, preselect[k], nullptr);
                    break;
                }
            // Asked only after the preselection; a list that already has a selection keeps it.
            if (SelectedOf(list) < 0) FrSendMsg(list, PVP_LIST_MSG_SELECT, 0, nullptr);
            uint32_t empty = 0;
            FrSendMsg(list, PVP_LIST_MSG_EMPTY, 0, &empty);
            if (empty != 0) FrShow(list, 0);
        }
        // Needed because the number of visible upgrade lists decides how the page is divided.
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Fills the page from the agent's equipment record. The base list is configured for every type
    // of the kind, while the upgrade lists are narrowed to the type of the recorded item.
    void Refresh()
    {
        const uint32_t profession = PvpItemAgentProfession(agent);
        // Without a known profession the lists keep what they show.
        if (profession == PVP_PROFESSION_ANY) return;
        const uint32_t slot = PvpKindSlot(kind);
        const PvpListConfig base = {agent, kind, PVP_ITEM_TYPE_ANY, profession, slot};
        FrSendMsg(Child(PVP_TAB_BASE), PVP_LIST_MSG_CONFIGURE, Ptr(&base), nullptr);
        uint32_t record[kRecordWords] = {};
        const uint32_t inventory = GmItemGetAgentInventory(agent);
        // A record that cannot be read is treated like one without a matching entry: -1 leads to
        // the lists of the kind's default type with nothing preselected.
        const int32_t picked = ItCliGetEquipRecord(inventory, record) != 0 ? PvpEquipRecordPick(record, kind) : -1;
        uint32_t baseItem = 0;
        if (picked >= 0) {
            // The picked index counts entries, not words. Entry 2 starts at word 1 + 2 * 7 = 15,
            // so its base item is word 16 and its upgrades begin at word 18.
            const uint32_t* const entry = &record[1 + uint32_t(picked) * kEntryWords];
            baseItem = entry[1];
            // An entry without a base item has no type to read, so the kind supplies it.
            const uint32_t type = baseItem != 0 ? PvpItemRead(baseItem).type : PvpKindUpgradeType(kind);
            const PvpListConfig config = {agent, kind, type, profession, slot};
            FillUpgrades(config, &entry[3], entry[2] < kMaxUpgrades ? entry[2] : kMaxUpgrades);
        } else {
            // Nothing recorded for the kind: the lists of its upgrade type.
            const PvpListConfig config = {agent, kind, PvpKindUpgradeType(kind), profession, slot};
            FillUpgrades(config, nullptr, 0);
        }
        const uint32_t heldFlags = PvpItemFlags(PvpHeldItem(agent, slot));
        // When the held item carries both flags, no base item is preselected; the upgrade lists
        // keep what the record gave them.
        if ((heldFlags & PVP_ITEM_FLAG_PVP) != 0 && (heldFlags & PVP_ITEM_FLAG_STRIP) != 0) baseItem = 0;
        FrSendMsg(Child(PVP_TAB_BASE), PVP_LIST_MSG_SELECT, baseItem, nullptr);
    }

    // A new base item changes which upgrades fit, so the three lists are configured again without
    // preselection. For id 0 the type and the slot come from the kind.
    void BaseChosen(uint32_t id)
    {
        const uint32_t profession = PvpItemAgentProfession(agent);
        const uint32_t type = id != 0 ? PvpItemRead(id).type : PvpKindUpgradeType(kind);
        const uint32_t slot = id != 0 ? ItCliGetTypeSlot(type) : PvpKindSlot(kind);
        // Values outside these ranges leave the upgrade lists as they are, but the window is still
        // told of the change below.
        if (profession <= 10 && (slot <= 8 || slot == PVP_SLOT_NONE)) {
            const PvpListConfig config = {agent, kind, type, profession, slot};
            FillUpgrades(config, nullptr, 0);
        }
        FrNotifyParent(frame, PVP_TAB_NOTIFY_CHANGED, 0, 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // The picker and the lists report under the same code, so one test filters both; the child
        // id then tells them apart.
        if (note == nullptr || note->code != PVP_LIST_NOTIFY_SELECTED) return;
        switch (note->childId) {
        case PVP_TAB_PICKER: {
            // Breaks the loop between the window and the pages: a dye set by the window is not
            // sent back to it.
            if (applying) break;
            const uint32_t index = uint32_t(note->arg);
            FrNotifyParent(frame, PVP_TAB_NOTIFY_COLOUR, index < PVP_DYE_COUNT ? kPvpDyes[index] : 0, 0);
            break;
        }
        case PVP_TAB_BASE: BaseChosen(uint32_t(note->arg)); break;
        case PVP_TAB_UPGRADE_A:
        case PVP_TAB_UPGRADE_B:
        case PVP_TAB_UPGRADE_C: FrNotifyParent(frame, PVP_TAB_NOTIFY_CHANGED, 0, 0); break;
        default: break;
        }
    }

    bool Shown(int32_t id) const
    {
        const HFrame child = Child(id);
        return child != 0 && FrIsShown(child) != 0;
    }

    // Works on a copy of the rectangle, so that one child does not take room from the next and all
    // of them can be placed from the same area.
    void Place(int32_t id, uint32_t flags, const float* r, float width, float height) const
    {
        const HFrame child = Child(id);
        if (child == 0) return;
        float box[4] = {r[0], r[1], r[2], r[3]};
        MarginsSpec size = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, width, height, 0, 0, 0, 0};
        MarginsPlace(child, flags, box, &size);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r) || r[2] <= 0 || r[3] <= 0) return;
        const float font = FrGetFontHeight(frame);
        MarginsPlace(Child(PVP_TAB_LABEL), MARGINS_TOP | MARGINS_LEFT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, font);
        const float width = r[2] - r[0], height = r[3] - r[1];
        // Two cells and a gap of one font height fill the area: with a width of 400 and a font
        // height of 16, each cell is 192 wide and 16 remain between them.
        const float cellW = width / 2 - font / 2, cellH = height / 2 - font / 2;
        if (cellW <= 0 || cellH <= 0) return;
        const bool picker = Shown(PVP_TAB_PICKER);
        uint32_t upgrades = 0;
        // Counted before anything is placed, because the number of visible upgrade lists decides
        // the shape of both columns.
        for (const int32_t id : kUpgradeLists) upgrades += Shown(id) ? 1 : 0;
        float pickerH = 0;
        if (picker) {
            pickerH = cellH / 10;
            float strip[4] = {r[0], r[1], r[0] + cellW, r[1] + pickerH};
            MarginsPlace(Child(PVP_TAB_PICKER), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, strip, nullptr);
        }
        // The base list: one cell at the upper left, or the left column.
        if (upgrades == 3 || picker) {
            const float h = picker && upgrades != 3 ? height - pickerH - font / 2 : cellH;
            Place(PVP_TAB_BASE, MARGINS_TOP | MARGINS_LEFT, r, cellW, h);
        } else {
            Place(PVP_TAB_BASE, MARGINS_LEFT | MARGINS_FILL_HEIGHT, r, cellW, height);
        }
        uint32_t placed = 0;
        for (const int32_t id : kUpgradeLists) {
            if (!Shown(id)) continue;
            if (placed == 0) {
                // A single upgrade list takes the whole right column. With two, the first goes to
                // the upper right and the second to the lower right; a third goes to the lower
                // left.
                if (upgrades < 2) Place(id, MARGINS_RIGHT | MARGINS_FILL_HEIGHT, r, cellW, height);
                else Place(id, MARGINS_TOP | MARGINS_RIGHT, r, cellW, cellH);
            } else if (placed == 1) {
                Place(id, MARGINS_BOTTOM | MARGINS_RIGHT, r, cellW, cellH);
            } else {
                float lower[4] = {r[0], r[1], r[2], r[3]};
                if (picker) lower[1] += pickerH + font / 2;
                Place(id, MARGINS_BOTTOM | MARGINS_LEFT, lower, cellW, cellH);
            }
            ++placed;
        }
    }
};

// The window -----------------------------------------------------------------------------------

class CPvpWindow : public CtlInstanceOps {
public:
    // Set when the account's unlock data is there and not cleared again while the window lives.
    bool enabled = false;
    // Stays false for a character without the flag, in which case no children exist and the layout
    // has nothing to place.
    bool built = false;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The roster holds the selection, so it is asked each time; without a roster the answer is 0.
    uint32_t Agent() const
    {
        uint32_t agent = 0;
        if (const HFrame roster = Child(PVP_WINDOW_ROSTER)) FrSendMsg(roster, GM_POSSE_MSG_AGENT, 0, &agent);
        return agent;
    }
    uint32_t Inventory() const { return GmItemGetAgentInventory(Agent()); }
    bool InventoryReady() const { return ItCliHasEquipRecord(Inventory()); }

    // Calls f for each page that exists. The handle is reset to 0 on every round, so a page the
    // control does not have is passed over and does not repeat the one before.
    template <class F>
    void EachPage(F f) const
    {
        const HFrame tabs = Child(PVP_WINDOW_TABS);
        for (int32_t page = 0; page < int32_t(PVP_KIND_COUNT); ++page) {
            HFrame frame = 0;
            FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, uint32_t(page), &frame);
            if (frame != 0) f(page, frame);
        }
    }

    // The -1 for no current page may go straight into Page, which turns it into a null frame
    // without asking the control.
    int32_t CurrentPage() const
    {
        int32_t page = -1;
        FrSendMsg(Child(PVP_WINDOW_TABS), CTL_PAGE_MSG_CURRENT, 0, &page);
        return page;
    }
    HFrame Page(int32_t page) const
    {
        HFrame f = 0;
        if (page >= 0) FrSendMsg(Child(PVP_WINDOW_TABS), CTL_PAGE_MSG_PAGE, uint32_t(page), &f);
        return f;
    }

    void OnAttach(const uintptr_t*) override
    {
        if (CharCliIsOwnPlayerFlag11() == 0) return;
        built = true;
        const HFrame roster = FrCreate(frame, 0, PVP_WINDOW_ROSTER, GmPosseRosterProc, 0, nullptr);
        FrSetOrder(roster, 1);
        const HFrame create = UiCtlBtnCreate(frame, kCreateStyle, PVP_WINDOW_CREATE, PVP_TEXT_CREATE);
        // Disabled from the start; CheckCreate enables it when the unlock data and the record are
        // both there.
        FrEnable(create, 0);
        const HFrame equip = UiCtlBtnCreate(frame, kEquipStyle, PVP_WINDOW_EQUIP, PVP_TEXT_EQUIP);
        // Equipping is the default, so a new item goes to the kind's slot unless the player clears
        // the check.
        FrSendMsg(equip, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
        const HFrame tabs = FrCreate(frame, kTabsStyle, PVP_WINDOW_TABS, UiCtlPageProc, 0, nullptr);
        const uint32_t agent = Agent();
        for (uint32_t kind = 0; kind < PVP_KIND_COUNT; ++kind) {
            // Both records are locals and need to last only for the message, because the new page
            // copies what it needs while it is created.
            const PvpTabCreate desc = {agent, kind};
            const CtlPageAdd add = {TextEncodeId(kCaptions[kind]), 0, int32_t(kind), PvpItemTabProc, Ptr(&desc)};
            FrSendMsg(tabs, CTL_PAGE_MSG_ADD, Ptr(&add), nullptr);
            // Building a page may end in the window's destruction, and then nothing further may be
            // created in it.
            if (FrIsValid(frame) == 0) return;
        }
        const HFrame note = FrCreate(frame, kNoteStyle | FR_STYLE_HIDDEN, PVP_WINDOW_NOTE, CtlTextProc, 0, nullptr);
        CtlTextSetText(note, TextEncodeId(PVP_TEXT_NOTE));
        RequestRecord();
        FrRegisterMsg(frame, UI_MSG_ACCT_UPGRADES_LOADED);
        FrRegisterMsg(frame, UI_MSG_ITEM_EQUIP_RECORD);
        // The data may have been loaded before the window opened, and then the broadcast has
        // already passed, so the state is asked for directly.
        if (AcctCliIsPvpUpgradeTableLoaded() != 0) Enable();
        // Comes before CheckButtons, which reads the selection of the page that is current by
        // then.
        ShowEquipment();
        CheckButtons();
    }

    void RequestRecord() const
    {
        if (const uint32_t inventory = Inventory()) ItCliRequestEquipRecord(inventory);
    }

    void Enable()
    {
        // Stored even when the record is still missing, so that the two answers may come in either
        // order: a record that arrives later refreshes the pages in OnRecord, and one that arrived
        // earlier is used here.
        enabled = true;
        if (!InventoryReady()) return;
        EachPage([](int32_t, HFrame page) { FrSendMsg(page, PVP_TAB_MSG_REFRESH, 0, nullptr); });
        CheckCreate();
    }

    void OnRecord()
    {
        // Without the unlock data the pages are not filled yet; Enable catches up on it when the
        // data comes.
        if (!enabled) return;
        EachPage([](int32_t, HFrame page) { FrSendMsg(page, PVP_TAB_MSG_REFRESH, 0, nullptr); });
        CheckCreate();
        CheckButtons();
    }

    // Also the way back after Create has disabled the button: a new record, a click on the equip
    // button, a closed stop dialog and a change of agent all lead here.
    void CheckCreate() const { FrEnable(Child(PVP_WINDOW_CREATE), enabled && InventoryReady() ? 1 : 0); }

    void CheckButtons()
    {
        const bool player = PvpIsPlayer(Agent());
        // Starts empty, so a missing page counts as one without a base item.
        PvpSelection s = {};
        if (const HFrame page = Page(CurrentPage())) FrSendMsg(page, PVP_TAB_MSG_SELECTION, 0, &s);
        // The equip button and the note take turns in the same corner. The button needs a player
        // agent and a chosen base item; in any other case the note is shown.
        const bool equip = player && s.base != 0;
        const HFrame button = Child(PVP_WINDOW_EQUIP);
        FrShow(button, equip ? 1 : 0);
        FrEnable(button, player ? 1 : 0);
        FrShow(Child(PVP_WINDOW_NOTE), equip ? 0 : 1);
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // The tab of the item the agent wields (slot 0, else slot 1).
    void ShowEquipment() const
    {
        uint32_t item = PvpHeldItem(Agent(), 0);
        if (item == 0) item = PvpHeldItem(Agent(), 1);
        const uint32_t type = TypeOf(item);
        // Page 3 is the fallback when the agent holds nothing or the held type belongs to none of
        // the kinds 0 to 2. Those are tried in order and the first match wins.
        uint32_t page = 3;
        for (uint32_t kind = 0; kind < 3; ++kind)
            if (item != 0 && PvpKindHasType(kind, type)) {
                page = kind;
                break;
            }
        FrSendMsg(Child(PVP_WINDOW_TABS), CTL_PAGE_MSG_SHOW, page, nullptr);
    }

    // The pages only take over the agent here; their lists are filled again when the requested
    // record arrives in OnRecord. CheckCreate disables the button if the new agent's record is not
    // there yet.
    void AgentChosen(uint32_t agent)
    {
        RequestRecord();
        EachPage([agent](int32_t, HFrame page) { FrSendMsg(page, PVP_TAB_MSG_AGENT, agent, nullptr); });
        CheckButtons();
        ShowEquipment();
        CheckCreate();
    }

    void Ask(int32_t id, uint32_t style, uint32_t text, bool twoButtons)
    {
        // Removes a dialog still open under the same id, so that repeated clicks do not pile up
        // dialogs.
        if (const HFrame old = Child(id)) FrDestroy(old);
        const DlgMsgCreate create{TextEncodeId(text)};
        const HFrame dialog = FrCreate(frame, style, id, UiCtlDlgMsgProc, Ptr(&create), nullptr);
        // Creation may fail or the dialog may be gone already; neither the procedure nor the
        // captions can be added then.
        if (dialog == 0 || FrIsValid(dialog) == 0) return;
        FrAddProc(dialog, UiCtlDlgProc, 0);
        // The caption numbers match the codes the dialog reports: the window acts on choice 6 of
        // the question and on choice 5 of the plain message, and choice 4 has no handler, so
        // declining changes nothing.
        if (twoButtons) {
            FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_6, Ptr(TextEncodeId(kTextYes)), nullptr);
            FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_4, Ptr(TextEncodeId(kTextNo)), nullptr);
        } else {
            FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_5, Ptr(TextEncodeId(kTextOk)), nullptr);
        }
    }

    // Reads the page, the selection and the agent anew on each call, also after the question was
    // answered. With confirmed set, the checks of the held item are skipped, so the question is
    // not asked twice.
    void Create(bool confirmed)
    {
        const int32_t kind = CurrentPage();
        const HFrame page = Page(kind);
        if (page == 0) return;
        PvpSelection s = {};
        FrSendMsg(page, PVP_TAB_MSG_SELECTION, 0, &s);
        const uint32_t agent = Agent();
        const uint32_t inventory = GmItemGetAgentInventory(agent);
        const HFrame equip = Child(PVP_WINDOW_EQUIP);
        uint32_t pushed = 0;
        FrSendMsg(equip, CTL_BTN_MSG_GET_CHECK, 0, &pushed);
        // A hidden button counts as equipping, whatever its check says. Only a visible button with
        // its check cleared sends the item to the bag, with the no-slot value and the bag flag.
        const bool equipping = FrIsShown(equip) == 0 || pushed != 0;
        ED_ASSERT_MSG(uint32_t(kind) < PVP_KIND_COUNT, "PvpItemCreate: equipment kind beyond 7");
        const uint32_t slot = equipping ? PvpKindSlot(uint32_t(kind)) : PVP_SLOT_NONE;
        const uint32_t flag = equipping ? kEquipFlag : kBagFlag;
        if (!confirmed && equipping) {
            const uint32_t held = PvpHeldItem(agent, slot);
            const uint32_t flags = PvpItemFlags(held);
            // A held item that is not a PvP item is replaced only after the player agrees.
            if (held != 0 && (flags & PVP_ITEM_FLAG_PVP) == 0) {
                Ask(PVP_WINDOW_ASK_DIALOG, kAskStyle, PVP_TEXT_ASK_REPLACE, true);
                return;
            }
            // Here the request is refused and not asked about: the held PvP item carries the strip
            // flag and a base item is chosen. Without a base item the request goes ahead.
            if (held != 0 && (flags & PVP_ITEM_FLAG_STRIP) != 0 && s.base != 0) {
                Ask(PVP_WINDOW_STOP_DIALOG, kStopStyle, PVP_TEXT_STOPPED, false);
                return;
            }
        }
        uint16_t upgrades[kMaxUpgrades] = {};
        uint32_t count = 0;
        // Closes the gaps, so that the request gets the chosen upgrades in a row: a selection of
        // 0, 12 and 7 becomes 12 and 7 with a count of 2.
        for (const uint32_t u : s.upgrades)
            if (u != 0) upgrades[count++] = uint16_t(u);
        ED_ASSERT_MSG(s.base < CONST_PVP_ITEM_COUNT, "PvpItemCreate: base item beyond 339");
        for (uint32_t i = 0; i < count; ++i)
            ED_ASSERT_MSG(upgrades[i] < CONST_PVP_ITEM_ENTRY_COUNT, "PvpItemCreate: upgrade beyond 389");
        ED_ASSERT_MSG(slot <= PVP_SLOT_NONE, "PvpItemCreate: slot beyond 9");
        ItCliRequestPvpItem(inventory, s.base, count, upgrades, s.colour, slot, flag);
        // Prevents a second request for the same click; a later call of CheckCreate, for instance
        // when a new record arrives, enables the button again.
        FrEnable(Child(PVP_WINDOW_CREATE), 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case PVP_WINDOW_ROSTER:
            if (note->code == GM_POSSE_NOTIFY_SELECTED) AgentChosen(uint32_t(note->arg));
            break;
        case PVP_WINDOW_CREATE:
            if (note->code == CTL_BTN_CLICKED) Create(false);
            break;
        case PVP_WINDOW_EQUIP:
            if (note->code == CTL_BTN_CLICKED) CheckCreate();
            break;
        case PVP_WINDOW_TABS:
            if (note->code == CTL_PAGE_RELAYED) {
                const auto* const relayed = reinterpret_cast<const CtlPageNotify*>(note->arg);
                if (relayed == nullptr) break;
                if (relayed->code == PVP_TAB_NOTIFY_COLOUR) {
                    const uint32_t colour = uint32_t(relayed->arg);
                    // The page that reported the dye already shows it and is left out. The others
                    // take it through SetColour, which keeps their own notifications from starting
                    // another round.
                    const int32_t from = relayed->pageId;
                    EachPage([&](int32_t id, HFrame page) {
                        if (id != from) FrSendMsg(page, PVP_TAB_MSG_COLOUR, colour, nullptr);
                    });
                } else if (relayed->code == PVP_TAB_NOTIFY_CHANGED) {
                    CheckButtons();
                }
            } else if (note->code == CTL_PAGE_SWITCHED) {
                // The new page has its own selection, so the choice between the equip button and
                // the note is made again.
                CheckButtons();
            }
            break;
        case PVP_WINDOW_STOP_DIALOG:
            if (note->code == DLG_MSG_CHOSE_5) CheckCreate();
            break;
        case PVP_WINDOW_ASK_DIALOG:
            // Runs the creation again from the start, this time past the checks of the held item.
            if (note->code == DLG_MSG_CHOSE_6) Create(true);
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!built || !MarginsClientRect(arg, r)) return;
        const float half = FrGetFontHeight(frame) / 2;
        MarginsPlace(Child(PVP_WINDOW_ROSTER), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, half);
        float inner[4] = {r[0], r[1], r[2], r[3]};
        MarginsInset(MARGINS_LEFT | MARGINS_BOTTOM, inner, half);
        const HFrame equip = Child(PVP_WINDOW_EQUIP);
        const HFrame left = FrIsShown(equip) != 0 ? equip : Child(PVP_WINDOW_NOTE);
        // The corner control is placed in a copy and takes no room. The create button then takes
        // its height off the inner rectangle, and the pages fill what is left, so they have to be
        // placed last.
        float corner[4] = {inner[0], inner[1], inner[2], inner[3]};
        MarginsPlace(left, MARGINS_BOTTOM | MARGINS_LEFT, corner, nullptr);
        MarginsSpec width = {MARGINS_SPEC_WIDTH, kCreateWidth, 0, 0, 0, 0, 0};
        MarginsPlace(Child(PVP_WINDOW_CREATE), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, inner, &width);
        MarginsPlace(Child(PVP_WINDOW_TABS), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, inner, nullptr);
    }
};

} // namespace

// Finds the first entry of the kind's slot whose ids lie within the tables and whose item suits
// the kind. Returns the entry's index or -1; the caller's array must hold the full 50 words.
int32_t PvpEquipRecordPick(const uint32_t* record, uint32_t kind)
{
    const uint32_t slot = PvpKindSlot(kind);
    // A count larger than the record can hold is cut to 7, so that the loop stays inside the
    // array.
    const uint32_t count = record[0] < kRecordEntries ? record[0] : kRecordEntries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* const e = &record[1 + i * kEntryWords];
        if (e[0] != slot) continue;
        // Has to come before the type lookup below, which reads the item table at this index. A
        // bad entry is logged and passed over, and a later entry of the same slot can still match.
        if (e[1] >= CONST_PVP_ITEM_COUNT) {
            LogMsg(LOG_LEVEL_WARNING, "PvpItemCreate: the equipment record names PvP item %u, beyond the table", e[1]);
            continue;
        }
        const uint32_t upgrades = e[2] < kMaxUpgrades ? e[2] : kMaxUpgrades;
        bool beyond = false;
        for (uint32_t k = 0; k < upgrades; ++k) beyond = beyond || e[3 + k] >= CONST_PVP_ITEM_ENTRY_COUNT;
        if (beyond) {
            LogMsg(LOG_LEVEL_WARNING, "PvpItemCreate: the equipment record names an upgrade beyond the table");
            continue;
        }
        // Several kinds may share a slot, so the item's type decides. An entry without a base item
        // has no type and is accepted for any kind of that slot.
        if (e[1] == 0 || PvpKindHasType(kind, PvpItemRead(e[1]).type)) return int32_t(i);
    }
    return -1;
}

uint32_t PvpItemTabProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const tab = UiCtlInstance<CPvpTab>::Get(record);
        switch (record->message) {
        case PVP_TAB_MSG_REFRESH: tab->Refresh(); return 0;
        case PVP_TAB_MSG_SELECTION:
            // The whole selection is copied out; a caller that passes no target gets no selection
            // and no error.
            if (out != nullptr) *static_cast<PvpSelection*>(out) = tab->Selection();
            return 0;
        case PVP_TAB_MSG_AGENT: tab->SetAgent(uint32_t(arg)); return 0;
        case PVP_TAB_MSG_COLOUR: tab->SetColour(uint32_t(arg)); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CPvpTab>::Proc(record, arg, out);
}

// The account and record broadcasts go to the window's own methods, and only when the instance is
// attached; all other messages take the instance's usual path.
uint32_t PvpItemCreateWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const window = UiCtlInstance<CPvpWindow>::Get(record);
        switch (record->message) {
        case UI_MSG_ACCT_UPGRADES_LOADED: window->Enable(); return 0;
        case UI_MSG_ITEM_EQUIP_RECORD: window->OnRecord(); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CPvpWindow>::Proc(record, arg, out);
}
