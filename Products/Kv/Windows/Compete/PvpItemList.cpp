// PvpItemList: the PvP item and upgrade lists and their entries.
//
// A list owns a header text and a scrolling view whose content is a frame
// list kept in the list's order. Entries are children of the frame list with
// the PvP item or upgrade id as their child id; the held-item entry of a
// base list has id 0. The list alone knows the selection: it tells the old
// and the new entry their border state, so an entry never selects itself.
// Entries count their two text requests; once every entry added by the last
// rebuild has both texts, the list waits a quarter second and scrolls the
// selected entry into view (the entries' sizes are known by then).
#include "Products/Kv/Windows/Compete/PvpItemList.h"

#include <initializer_list>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

namespace {

constexpr uint32_t kHeaderFont = 8;
constexpr uint32_t kViewStyle = 0x8000;
constexpr uint32_t kNameStyle = 0x8300, kDescriptionStyle = 0x10300;
constexpr uint32_t kIconStyle = 2, kIconStyleLocked = 514;
constexpr uint32_t kLoadedBoth = 6;        // bits 1 and 2: text requests 1 and 2
// Width and height of the icon box. Lay() places the icon with this size, and OnMeasure() uses the
// height as the smallest height of an entry, 64 for a base item and 32 for an upgrade.
constexpr float kIconBase[2] = {52, 64}, kIconUpgrade[2] = {26, 32};
constexpr uint32_t kMaxProfession = 10, kMaxSlot = 8;
constexpr float kBorderGrowth = 2;

// The built records' words the lists read (docs/names.md): a PvP item's
// profession, chapter and kind mask ride in the upper bits of its flag word,
// above the icon's flag byte and the namer's bits.
constexpr uint32_t kItemPresent = 0, kItemType = 2, kItemFlags = 3;
// Word indexes into an upgrade record. They follow the record and not PvpUpgradeDesc, which lists
// the flags after the mask, so PvpUpgradeRead() maps one order to the other.
constexpr uint32_t kUpgradePresent = 0, kUpgradeFlags = 2, kUpgradeType = 3, kUpgradeChapter = 4, kUpgradeMask = 5,
                   kUpgradeProfession = 6, kUpgradeSort = 7;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The chapter set is a bit mask with one bit for each chapter: chapter 3 is open when bit 3 (value
// 8) is set. The range test comes first because shifting a 32-bit value by 32 or more is
// undefined.
bool ChapterOpen(uint32_t chapter) { return chapter < 32 && (MsCliGetChapterSet() & (1u << chapter)) != 0; }


EncodedText ChapterName(uint32_t chapter)
{
    return chapter < CONST_CHAPTER_COUNT ? TextEncodeId(ConstGetChapterName(chapter)) : TextEncodeId(PVP_TEXT_NO_TEXT);
}

// The equipment kinds -------------------------------------------------------------------------

struct KindRow {
    // The equipment slot this kind fills. Kinds 0 and 1 both use slot 0, so a slot alone does not
    // tell the kind.
    uint32_t slot;
    // Item types of the kind. Unused places are zero, so a search must stop at count.
    uint32_t types[5];
    uint32_t count;
    uint32_t upgradeType;
};
// Indexed by kind, so the order of the rows is part of the meaning of a kind number. No item type
// appears in two rows, which lets PvpKindOfType() return the first match.
constexpr KindRow kKinds[PVP_KIND_COUNT] = {
    {0, {5, 15, 26, 32, 35}, 5, 46}, {0, {2, 22, 27, 28, 36}, 5, 46}, {1, {12, 24, 39}, 3, 7}, {4, {16}, 1, 19},
    {2, {7}, 1, 16},                 {6, {13}, 1, 4},                 {3, {19}, 1, 13},       {5, {4}, 1, 46},
};

// The entry ------------------------------------------------------------------------------------

class CPvpEntry : public CtlInstanceOps {
public:
    // Set by MakeIcon(): true for upgrades, and for a PvP item when the agent meets its
    // requirement. The held-item entry keeps false, so code that reads this flag has to treat id 0
    // apart.
    bool usable = false;
    // PvP item id or upgrade id, depending on the upgrade field; it equals the entry's child id in
    // the frame list.
    uint32_t id = 0;
    // The real item shown by entry 0 of a base list, or 0 when the slot is empty. The list creates
    // its other entries with 0 here.
    uint32_t held = 0;
    // Bit n is set when the text with request key n is ready or is known to be absent. Both bits
    // together make kLoadedBoth.
    uint32_t loaded = 0;
    uint32_t upgrade = 0;
    uint32_t agent = 0;

    HFrame Child(int32_t child) const { return FrGetChildById(frame, child); }

    // The parameter is a word holding the address of the creation record. That record lives on the
    // stack of CPvpList::Add(), so its fields are copied here and the pointer is not kept.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const desc = param != nullptr ? reinterpret_cast<const PvpEntryCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(desc != nullptr, "PvpItemListEntry: no creation record");
        agent = desc->agent;
        id = desc->id;
        held = desc->held;
        upgrade = desc->upgrade;
        ED_ASSERT_MSG(!upgrade || id < CONST_PVP_ITEM_ENTRY_COUNT, "PvpItemListEntry: upgrade id beyond the table");
        const HFrame selection = FrCreate(frame, 0, PVP_ENTRY_BORDER, GmCtlSelectionProc, 0, nullptr);
        FrSetOrder(selection, -1);
        FrCreate(frame, kNameStyle, PVP_ENTRY_NAME, CtlTextProc, 0, nullptr);
        FrCreate(frame, kDescriptionStyle, PVP_ENTRY_DESCRIPTION, CtlTextProc, 0, nullptr);
        FrRegisterMsg(frame, UI_MSG_ACCT_UPGRADE);
        // The icon comes first because MakeIcon() works out the usable flag, which RefreshTexts()
        // reads to choose the description colour.
        MakeIcon();
        RefreshTexts();
    }

    // The upgrade test must stay first: for a base entry the id belongs to the PvP item table, and
    // PvpUpgradeIsLocked() asserts on ids beyond the upgrade table.
    bool Locked() const { return upgrade && PvpUpgradeIsLocked(id) != 0; }

    // The icon, its kind and value by entry, and the usable flag.
    void MakeIcon()
    {
        // The record starts out as that of an upgrade; the base branches below replace the kind,
        // and for the held item the id as well.
        GmCtlItemImageCreate icon = {Locked() ? kIconStyleLocked : kIconStyle, 0, id, GMCTL_ITEM_KIND_PVP_ENTRY};
        if (upgrade) {
            usable = true;
        } else if (id == 0) {
            icon.itemId = held;
            icon.kind = held != 0 ? GMCTL_ITEM_KIND_ITEM : GMCTL_ITEM_KIND_NONE;
        } else {
            icon.kind = GMCTL_ITEM_KIND_PVP_ITEM;
            usable = PvpItemRequirementMet(agent, id);
        }
        // The new icon takes the same child id, so the old one has to go first or
        // Child(PVP_ENTRY_ICON) would be ambiguous.
        if (const HFrame old = Child(PVP_ENTRY_ICON)) FrDestroy(old);
        const HFrame made = FrCreate(frame, 0, PVP_ENTRY_ICON, GmCtlItemImageProc, Ptr(&icon), nullptr);
        if (made != 0) FrSetMouseFlags(made, 0, ~0u);
    }

    void SetText(int32_t child, EncodedText text, uint32_t colour, uint32_t key)
    {
        // A missing text (an item without description) leaves its line out.
        const HFrame control = Child(child);
        FrShow(control, text != nullptr ? 1 : 0);
        if (text != nullptr) CtlTextSetText(control, text);
        FrSendMsg(control, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        // The bit is dropped before the text is requested. Dropping it afterwards could erase an
        // answer that arrived during the request. A missing text will never be answered, so its
        // bit is set at once and does not hold up the load count.
        loaded &= ~(1u << key);
        if (text != nullptr) FrRequestText(frame, text, key);
        else loaded |= 1u << key;
    }

    // Works out three things for the entry: its texts, whether its chapter is open, and the
    // colours. A closed chapter disables the whole entry and gives it a tip. A locked upgrade or
    // an unmet requirement changes colours but leaves the entry enabled.
    void RefreshTexts()
    {
        EncodedText name = nullptr, description = nullptr;
        bool available = true;
        uint32_t chapter = 0;
        uint32_t nameColour = PVP_COLOUR_NAME, descriptionColour = PVP_COLOUR_DESCRIPTION;
        if (upgrade) {
            const PvpUpgradeDesc desc = PvpUpgradeRead(id);
            chapter = desc.chapter;
            // Upgrade id 0 is the placeholder that Configure() adds to an empty upgrade list, so
            // it counts as available whatever chapter its record names.
            available = id == 0 || ChapterOpen(chapter);
            const bool locked = Locked();
            if (!available || locked) {
                nameColour = PVP_COLOUR_DISABLED;
                descriptionColour = PVP_COLOUR_LOCKED;
            }
            AcctCliGetPvpUpgradeName(id, 1, &name, &description);
        } else {
            if (id != 0) {
                chapter = PvpItemRead(id).chapter;
                // Chapter 0 counts as open for a PvP item without asking the chapter set.
                available = chapter == 0 || ChapterOpen(chapter);
                ItCliGetPvpItemName(id, 1, &name, &description);
            } else if (held != 0) {
                ItCliGetItemNameEx(held, 1, 0, &name, &description);
            } else {
                // With an empty slot there is a name but no description, so SetText() hides the
                // description line and marks it as loaded.
                name = TextEncodeId(PVP_TEXT_EMPTY_HELD);
            }
            if (!available) {
                nameColour = PVP_COLOUR_DISABLED;
                descriptionColour = PVP_COLOUR_LOCKED;
            } else if (id != 0 && !usable) {
                // The held item is left out by the id test: its usable flag is never set, and
                // without the test it would look unmet.
                descriptionColour = PVP_COLOUR_UNMET;
            }
        }
        FrEnable(frame, available ? 1 : 0);
        if (available) FrClearTip(frame);
        else {
            const EncodedText tip = TextEncodeIdArgs(PVP_TEXT_UNAVAILABLE, 10, ChapterName(chapter), 0);
            // The size is in bytes and includes the terminating zero: a tip of 10 characters gives
            // (10 + 1) * 2 = 22.
            FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
        }
        SetText(PVP_ENTRY_NAME, name, nameColour, 1);
        SetText(PVP_ENTRY_DESCRIPTION, description, descriptionColour, 2);
        // Reached with both bits set when neither text exists, for instance. No text answer will
        // follow then, so the list must be told here or its count would never be complete.
        if (loaded == kLoadedBoth) FrNotifyParent(frame, PVP_ENTRY_NOTIFY_LOADED, 0, 0);
    }

    void Refresh()
    {
        MakeIcon();
        RefreshTexts();
    }

    // A locked upgrade ignores selection changes and shows no border, although the list may still
    // hold its id as the selected one.
    void SetBorder(uint32_t state)
    {
        if (Locked()) return;
        FrSendMsg(Child(PVP_ENTRY_BORDER), GM_CTL_SELECTION_MSG_SELECTED, state != 0 ? 1 : 0, nullptr);
    }

    void OnTextReady(uintptr_t arg) override
    {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        if (ready == nullptr || ready->key > 2) return;
        // Remembering the earlier state makes the entry report just once per load. After key 1 the
        // value is 2, after key 2 it is 6 and the parent is told; a text delivered again finds 6
        // already there and stays silent.
        const bool before = loaded == kLoadedBoth;
        loaded |= 1u << ready->key;
        if (!before && loaded == kLoadedBoth) FrNotifyParent(frame, PVP_ENTRY_NOTIFY_LOADED, 0, 0);
    }

    // The entry does not change its own border. It passes its id up, the list's OnChildNotify()
    // calls Select(), and the border state comes back as PVP_ENTRY_MSG_BORDER. Modifier bit 0
    // chooses the second code, which this list treats like the first.
    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->over == 0 || mouse->button != 0) return;
        FrNotifyParent(frame, (mouse->modifiers & 1) != 0 ? PVP_ENTRY_NOTIFY_CHOSEN_MOD : PVP_ENTRY_NOTIFY_CHOSEN, id, 0);
    }

    // Unlike the selected state, hovering is also shown on a locked upgrade.
    void OnMouseOver(uintptr_t entered) override
    {
        FrSendMsg(Child(PVP_ENTRY_BORDER), GM_CTL_SELECTION_MSG_HOVER, entered != 0 ? 1 : 0, nullptr);
        FrInvalidate(frame);
    }

    // Top down inside a quarter font height: the icon at the left, then the
    // name and the description beside it.
    void Lay(float* r, float* total) const
    {
        // Serves both layout and measuring. Each step takes its share off the rectangle r, so the
        // order of the calls is the order on screen. A null total means the children are just
        // placed; otherwise the space used is added up in it.
        const float font = FrGetFontHeight(frame);
        MarginsLayInset(MARGINS_TOP | MARGINS_BOTTOM, r, font / 4, total);
        const float* size = upgrade ? kIconUpgrade : kIconBase;
        MarginsSpec icon = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, size[0], size[1], 0, 0, 0, 0};
        MarginsLay(Child(PVP_ENTRY_ICON), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, total, &icon);
        MarginsLayInset(MARGINS_LEFT, r, font / 2, total);
        // The texts are stacked in a copy of the rectangle with a total of their own. They stand
        // beside the icon, so their height must not simply be added to that of the icon.
        float texts[4] = {r[0], r[1], r[2], r[3]};
        float textTotal[2] = {0, 0};
        MarginsLay(Child(PVP_ENTRY_NAME), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, texts,
                   total != nullptr ? textTotal : nullptr);
        MarginsLay(Child(PVP_ENTRY_DESCRIPTION), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, texts,
                   total != nullptr ? textTotal : nullptr);
        if (total != nullptr) {
            total[0] += textTotal[0];
            const float inset = font / 2;
            // Just the part of the texts that is taller than the icon adds height, and not before
            // it exceeds half a font height. With font height 16 and a base icon of 64, texts of
            // 80 pass the limit of 72 and add 16, while texts of 70 add nothing.
            if (textTotal[1] > size[1] + inset) total[1] += textTotal[1] - size[1];
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // The highlight grows its border 2 units around its frame: inset by
        // as much, the whole border lies inside the entry.
        if (const HFrame border = Child(PVP_ENTRY_BORDER)) {
            float whole[4] = {r[0], r[1], r[2], r[3]};
            MarginsInset(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP | MARGINS_BOTTOM, whole, kBorderGrowth);
            MarginsPlace(border, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, whole, nullptr);
        }
        Lay(r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        float r[4];
        const FrMeasureMsg* const m = MarginsMeasureRect(arg, r);
        if (m == nullptr) return;
        Lay(r, m->size);
        const float* size = upgrade ? kIconUpgrade : kIconBase;
        // Keeps room for the icon when the texts are short or missing. The width has no such lower
        // limit.
        if (m->size[1] < size[1]) m->size[1] = size[1];
    }
};

// Answers the list's private messages. When handled comes back false, PvpItemEntryProc() passes
// the message on to the general control procedure.
uint32_t EntryMessage(CPvpEntry* entry, const FrMsgRecord* record, uintptr_t arg, void* out, bool* handled)
{
    *handled = true;
    switch (record->message) {
    case PVP_ENTRY_MSG_ID:
        if (out != nullptr) *static_cast<uint32_t*>(out) = entry->id;
        return 0;
    case PVP_ENTRY_MSG_BORDER: entry->SetBorder(uint32_t(arg)); return 0;
    case PVP_ENTRY_MSG_REFRESH: entry->Refresh(); return 0;
    case PVP_ENTRY_MSG_USABLE:
        if (out != nullptr) *static_cast<uint32_t*>(out) = entry->usable ? 1 : 0;
        return 0;
    // One message both reads and writes: with an out pointer it returns the held item, without one
    // it stores arg and rebuilds the entry. To clear the item, send 0 with a null out.
    case PVP_ENTRY_MSG_HELD:
        if (out != nullptr) {
            *static_cast<uint32_t*>(out) = entry->held;
        } else {
            entry->held = uint32_t(arg);
            entry->Refresh();
        }
        return 0;
    case UI_MSG_ACCT_UPGRADE: entry->RefreshTexts(); return 0;
    default: *handled = false; return 0;
    }
}

// The value starts at 0, so an entry that does not answer reads as id 0 or as not usable.
uint32_t EntryOf(HFrame entry, uint32_t message)
{
    uint32_t value = 0;
    FrSendMsg(entry, message, 0, &value);
    return value;
}

// The list ---------------------------------------------------------------------------------------

uint32_t BaseCompare(HFrame a, HFrame b)
{
    // The frame list hands over frames, not ids, so each comparison asks both entries for their id
    // and usable flag. The entries must therefore be refreshed before a sort if the agent's
    // attributes have changed.
    return PvpBaseOrder(EntryOf(a, PVP_ENTRY_MSG_ID), EntryOf(a, PVP_ENTRY_MSG_USABLE) != 0, EntryOf(b, PVP_ENTRY_MSG_ID),
                        EntryOf(b, PVP_ENTRY_MSG_USABLE) != 0);
}

uint32_t UpgradeCompare(HFrame a, HFrame b) { return PvpUpgradeOrder(EntryOf(a, PVP_ENTRY_MSG_ID), EntryOf(b, PVP_ENTRY_MSG_ID)); }

// One class serves both lists; the upgrade field, fixed at attach, decides which table is read and
// which entries are made. Configure() sets what is shown and calls Rebuild() when something
// differs, Select() moves the selection, and the pair expected and loadedCount decides when the
// list may scroll.
class CPvpList : public CtlInstanceOps {
public:
    uint32_t agent = 0;
    uint32_t kind = PVP_KIND_NONE;
    // Taken from the creation record and not part of the configuration, so it stays the same for
    // the life of the list.
    uint32_t mask = PVP_MASK_ALL;
    uint32_t itemType = PVP_ITEM_TYPE_ANY;
    // Number of entries whose texts must be ready before scrolling. It stays 0 while Rebuild() is
    // adding entries.
    uint32_t expected = 0;
    uint32_t profession = PVP_PROFESSION_ANY;
    uint32_t loadedCount = 0;
    // Child id of the selected entry, -1 for none. 0 is a real selection, the held item, so tests
    // must compare with >= 0.
    int32_t selected = -1;
    uint32_t upgrade = 0;
    uint32_t slot = PVP_SLOT_NONE;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const desc = param != nullptr ? reinterpret_cast<const PvpListCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(desc != nullptr, "PvpItemList: no creation record");
        agent = desc->agent;
        mask = desc->mask;
        upgrade = desc->upgrade;
        const HFrame header = FrCreate(frame, 0, PVP_LIST_HEADER, CtlTextProc, 0, nullptr);
        FrSetFont(header, kHeaderFont);
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, PVP_LIST_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
        // The content frame is made by the view, so it can be fetched only after the view exists.
        // The sort function is set while the list is still empty, before any entry needs a place.
        if (const HFrame list = CtlViewGetContent(view)) {
            const CtlFrameListSortFn order = upgrade ? UpgradeCompare : BaseCompare;
            FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, Ptr(reinterpret_cast<const void*>(order)), nullptr);
        }
        FrRegisterMsg(frame, UI_MSG_ATTRIB_RECORD);
        FrRegisterMsg(frame, UI_MSG_ACCT_UPGRADE);
        // Just the base list has a held-item entry, so an upgrade list has no use for inventory
        // messages.
        if (!upgrade) {
            FrRegisterMsg(frame, UI_MSG_ITEM_EQUIPPED);
            FrRegisterMsg(frame, UI_MSG_ITEM_LEFT_SLOT);
            FrRegisterMsg(frame, UI_MSG_ITEM_UNEQUIPPED);
        }
        Header();
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return CtlViewGetContent(Child(PVP_LIST_VIEW)); }
    // Returns 0 when there is no list or no entry with that id; callers test for it.
    HFrame Entry(uint32_t id) const
    {
        HFrame entry = 0;
        if (const HFrame list = List()) FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, id, &entry);
        return entry;
    }
    template <class F>
    void EachEntry(F f) const
    {
        const HFrame list = List();
        // The next entry is looked up after f has run, so f must not destroy the entry it is
        // given.
        for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e)) f(e);
    }

    void Header() const
    {
        const HFrame header = Child(PVP_LIST_HEADER);
        if (!upgrade) {
            CtlTextSetText(header, TextEncodeId(PVP_TEXT_BASE_HEADER));
            FrShow(header, 1);
            return;
        }
        const uint32_t text = GmGetItemTypeTextId(itemType, mask);
        // Where the type and mask have no text, the header is hidden instead of showing an empty
        // line.
        FrShow(header, text != PVP_TEXT_NO_TEXT ? 1 : 0);
        if (text != PVP_TEXT_NO_TEXT) CtlTextSetText(header, TextEncodeIdArgs(PVP_TEXT_UPGRADE_HEADER, 10, TextEncodeId(text), 0));
    }

    uint32_t HeldItem() const { return PvpHeldItem(agent, slot); }

    // The record is on the stack and is valid just for the duration of the call; the entry copies
    // it in OnAttach(). The id becomes the child id, by which Entry() finds it again.
    void Add(uint32_t id, uint32_t held)
    {
        const HFrame list = List();
        if (list == 0) return;
        const PvpEntryCreate desc = {agent, id, held, slot, upgrade};
        CtlFrameListAddFrame(list, 0, int32_t(id), upgrade ? PvpUpgradeEntryProc : PvpItemEntryProc, Ptr(&desc));
    }

    void Rebuild()
    {
        const HFrame list = List();
        if (list == 0) return;
        // The old selection and a pending scroll refer to entries about to be destroyed, so both
        // are dropped before the list is cleared.
        selected = -1;
        FrKillTimer(frame, PVP_LIST_SCROLL_TIMER);
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        uint32_t added = 0;
        loadedCount = 0;
        expected = 0;
        if (!upgrade) {
            // The held-item entry is made even for an empty slot, because OnItemMessage() needs it
            // later to receive a newly equipped item. CheckHeld() then hides it or, with nothing
            // selected, selects it.
            Add(0, HeldItem());
            ++added;
            CheckHeld();
            // An agent other than the player is offered PvP items for kinds 0 to 2; from kind 3 on
            // its list has just the held entry. The loop starts at 1 because id 0 is taken by that
            // entry.
            if (kind <= 2 || PvpIsPlayer(agent))
                for (uint32_t id = 1; id < CONST_PVP_ITEM_COUNT; ++id)
                    if (PvpBaseFilter(id, mask, kind, profession, slot)) {
                        Add(id, 0);
                        ++added;
                    }
        } else {
            for (uint32_t id = 1; id < CONST_PVP_ITEM_ENTRY_COUNT; ++id)
                if (PvpUpgradeFilter(id, mask, itemType, profession)) {
                    Add(id, 0);
                    ++added;
                }
        }
        // Every entry made here reports its texts once: the count to wait for.
        expected = added;
        // Entries without texts may have reported while they were being added, when expected was
        // still 0 and Loaded() could not match it. This call catches the case where all of them
        // are already done.
        StartScrollTimer();
    }

    void StartScrollTimer()
    {
        // Greater-or-equal is needed because a refreshed entry reports again, which can push the
        // count beyond expected. An expected count of 0 means there is nothing to scroll to.
        if (expected != 0 && loadedCount >= expected) FrSetTimer(frame, PVP_LIST_SCROLL_TIMER, PVP_LIST_SCROLL_DELAY);
    }

    void Configure(const PvpListConfig* c)
    {
        ED_ASSERT_MSG(c != nullptr, "PvpItemList: no configuration record");
        ED_ASSERT_MSG(c->slot <= kMaxSlot || c->slot == PVP_SLOT_NONE, "PvpItemList: slot beyond 8");
        ED_ASSERT_MSG(c->profession <= kMaxProfession || c->profession == PVP_PROFESSION_ANY,
                      "PvpItemList: profession beyond 10");
        // An unchanged configuration keeps the entries, the selection and the scroll position;
        // just the size and layout are requested again.
        const bool same = c->agent == agent && c->kind == kind && c->itemType == itemType && c->profession == profession &&
                          c->slot == slot;
        if (!same) {
            agent = c->agent;
            kind = c->kind;
            itemType = c->itemType;
            profession = c->profession;
            slot = c->slot;
            Header();
            Rebuild();
            uint32_t empty = 0;
            if (const HFrame list = List()) FrSendMsg(list, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
            // An upgrade list without a match gets one placeholder entry with id 0, so there is
            // something to select. It was not counted by Rebuild(), so expected goes from 0 to 1
            // and the timer condition is tested again.
            if (upgrade && empty != 0) {
                Add(0, 0);
                ++expected;
                StartScrollTimer();
            }
        }
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    bool Visible(HFrame entry) const
    {
        uint32_t shown = 0;
        if (const HFrame list = List()) FrSendMsg(list, CTL_FRAMELIST_MSG_IS_SHOWN, uint32_t(FrGetChildId(entry)), &shown);
        return shown != 0;
    }

    // Moves the selection and both borders. An id that is negative, absent or hidden falls back to
    // the first visible entry in order of creation, which need not be the topmost after sorting.
    // If nothing is visible, selected becomes -1 and no notification is sent.
    void Select(int32_t id, bool notify)
    {
        if (selected >= 0)
            if (const HFrame old = Entry(uint32_t(selected))) FrSendMsg(old, PVP_ENTRY_MSG_BORDER, 0, nullptr);
        HFrame entry = id >= 0 ? Entry(uint32_t(id)) : 0;
        if (entry == 0 || !Visible(entry)) {
            // The first visible entry instead; the parent hears of it.
            entry = 0;
            const HFrame list = List();
            for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e))
                if (Visible(e)) {
                    entry = e;
                    break;
                }
            // The caller asked for another id than the one it gets, so the parent is told even
            // when notify was false.
            notify = true;
        }
        selected = entry != 0 ? FrGetChildId(entry) : -1;
        if (entry != 0) FrSendMsg(entry, PVP_ENTRY_MSG_BORDER, 1, nullptr);
        if (notify && selected >= 0) FrNotifyParent(frame, PVP_LIST_NOTIFY_SELECTED, uint32_t(selected), 0);
    }

    // The held-item entry after an inventory change: hidden when its item
    // cannot be the base (a PvP-made item stripped of its base, or another
    // agent's item of a kind above 2), else shown and, with no selection
    // yet, selected.
    void CheckHeld()
    {
        const HFrame entry = Entry(0);
        if (entry == 0) return;
        uint32_t held = 0;
        FrSendMsg(entry, PVP_ENTRY_MSG_HELD, 0, &held);
        // An empty slot gives flags of 0, so it passes the first test and can stay as a selectable
        // entry.
        const uint32_t flags = PvpItemFlags(held);
        const bool unusable = ((flags & PVP_ITEM_FLAG_PVP) != 0 && (flags & PVP_ITEM_FLAG_STRIP) != 0) || (!PvpIsPlayer(agent) && kind > 2);
        const HFrame list = List();
        CtlFrameListShowFrame(list, 0, unusable ? 0 : 1);
        if (!unusable && selected < 0) {
            // The held entry is brought to the front before it is selected.
            CtlFrameListMoveFrame(list, 0, CTL_FRAMELIST_FIRST, 0);
            Select(0, false);
        }
    }

    void OnItemMessage(uint32_t message, uintptr_t arg)
    {
        const HFrame entry = Entry(0);
        if (entry == 0) return;
        uint32_t held = 0;
        FrSendMsg(entry, PVP_ENTRY_MSG_HELD, 0, &held);
        if (message == UI_MSG_ITEM_EQUIPPED) {
            const auto* const words = FrUiArg<UI_MSG_ITEM_EQUIPPED>(arg);
            // An equipped item is taken just while the entry is empty. When one item replaces
            // another, the removal message has to clear the entry first.
            if (words == nullptr || held != 0) return;
            // The words are inventory, item and slot; items for another agent or another slot do
            // not concern this list.
            if (words->w[0] != GmItemGetAgentInventory(agent) || words->w[2] != slot) return;
            FrSendMsg(entry, PVP_ENTRY_MSG_HELD, words->w[1], nullptr);
        } else {
            const uint32_t item = message == UI_MSG_ITEM_LEFT_SLOT ? FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg) != nullptr
                                                                         ? FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg)->w[1]
                                                                         : 0
                                  : FrUiArg<UI_MSG_ITEM_UNEQUIPPED>(arg) != nullptr ? FrUiArg<UI_MSG_ITEM_UNEQUIPPED>(arg)->w[1]
                                                                                    : 0;
            // Both removal messages may arrive for the same item. The first sets held to 0, so the
            // second no longer matches and is ignored.
            if (item == 0 || item != held) return;
            FrSendMsg(entry, PVP_ENTRY_MSG_HELD, 0, nullptr);
        }
        // Changing the held item refreshes the entry, which can send notifications upward. The
        // list's members are touched again just if its frame is still there.
        if (FrIsValid(frame) != 0) CheckHeld();
    }

    void Loaded()
    {
        ++loadedCount;
        // Equality starts the timer on the report that completes the count; later reports after a
        // refresh do not start it again.
        if (loadedCount == expected) StartScrollTimer();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != PVP_LIST_VIEW || note->code != FR_NOTIFY_CONTROL) return;
        // The frame list passes an entry's notification up through the view, wrapped in a record
        // with the entry's own code and argument.
        const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        if (entry == nullptr) return;
        switch (entry->code) {
        case PVP_ENTRY_NOTIFY_CHOSEN:
        case PVP_ENTRY_NOTIFY_CHOSEN_MOD: Select(int32_t(entry->arg), true); break;
        case PVP_ENTRY_NOTIFY_LOADED: Loaded(); break;
        case PVP_ENTRY_NOTIFY_AGENT:
            // Here the argument is the address of a variable that receives the agent, not a value.
            if (entry->arg != 0) *reinterpret_cast<uint32_t*>(entry->arg) = agent;
            break;
        default: break;
        }
    }

    void OnTimer(const FrTimerMsg* timer) override
    {
        // Without a selection this returns before the timer is stopped, so a scroll that is due is
        // not cancelled here.
        if (timer == nullptr || timer->id != int32_t(PVP_LIST_SCROLL_TIMER) || selected < 0) return;
        FrKillTimer(frame, PVP_LIST_SCROLL_TIMER);
        const HFrame view = Child(PVP_LIST_VIEW);
        const HFrame list = List();
        const HFrame entry = Entry(uint32_t(selected));
        if (view == 0 || list == 0 || entry == 0) return;
        // The entry's top at the view's top: its distance below the content's top.
        float pos[2] = {0, 0};
        FrGetPosFromTop(entry, pos);
        const float fromTop = pos[1];
        CtlViewSetVScroll(view, int32_t(fromTop));
    }

    void Lay(float* r, float* total) const
    {
        MarginsLay(Child(PVP_LIST_HEADER), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
        // A gap of one font height between header and view. The view comes last because it fills
        // whatever the earlier steps have left.
        MarginsLayInset(MARGINS_TOP, r, FrGetFontHeight(frame), total);
        MarginsLay(Child(PVP_LIST_VIEW), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        Lay(r, nullptr);
        // A new size can change the height of the entries and so the position of the selected one;
        // the scroll is repeated once all texts are loaded.
        if (selected >= 0) StartScrollTimer();
    }

    void RefreshAll() const
    {
        // The frames are collected first, so the walk does not depend on what a refresh does to
        // the list.
        std::vector<HFrame> entries;
        EachEntry([&](HFrame e) { entries.push_back(e); });
        for (const HFrame e : entries) FrSendMsg(e, PVP_ENTRY_MSG_REFRESH, 0, nullptr);
    }

    void Sort() const
    {
        if (const HFrame list = List()) FrSendMsg(list, CTL_FRAMELIST_MSG_SORT, 0, nullptr);
    }
};

} // namespace

// Records and rules ---------------------------------------------------------------------------

PvpItemDesc PvpItemRead(uint32_t id)
{
    // The id must lie within the PvP item table, as the record is read without a test. Of the flag
    // word, bits 16 to 23 are the profession, 24 to 27 the chapter and 28 to 31 the kind mask:
    // 0x12050000 gives profession 5, chapter 2 and mask 1.
    const ConstPvpItem* const r = ConstGetPvpItem(id);
    const uint32_t flags = r->w[kItemFlags];
    return {r->w[kItemPresent] != 0, r->w[kItemType], (flags >> 16) & 0xFF, (flags >> 24) & 0xF, flags >> 28};
}

PvpUpgradeDesc PvpUpgradeRead(uint32_t id)
{
    const ConstPvpItemEntry* const r = ConstGetPvpItemEntry(id);
    return {r->w[kUpgradePresent] != 0, r->w[kUpgradeType],       r->w[kUpgradeChapter], r->w[kUpgradeMask],
            r->w[kUpgradeFlags],        r->w[kUpgradeProfession], r->w[kUpgradeSort]};
}

uint32_t PvpKindSlot(uint32_t kind) { return kind < PVP_KIND_COUNT ? kKinds[kind].slot : PVP_SLOT_NONE; }

bool PvpKindHasType(uint32_t kind, uint32_t type)
{
    if (kind >= PVP_KIND_COUNT) return false;
    // Stops at count, since the zeros filling a shorter row would otherwise match type 0.
    for (uint32_t i = 0; i < kKinds[kind].count; ++i)
        if (kKinds[kind].types[i] == type) return true;
    return false;
}

uint32_t PvpKindUpgradeType(uint32_t kind) { return kind < PVP_KIND_COUNT ? kKinds[kind].upgradeType : PVP_ITEM_TYPE_ANY; }

uint32_t PvpKindOfType(uint32_t type)
{
    for (uint32_t kind = 0; kind < PVP_KIND_COUNT; ++kind)
        if (PvpKindHasType(kind, type)) return kind;
    return PVP_KIND_NONE;
}

// Tells whether an upgrade of type u may go on an item of type t; the first rule that names t
// decides. Type 12 takes 39 and 40 but not 37. A type in none of the sets, such as 46, takes just
// upgrades of its own type.
bool PvpUpgradeFits(uint32_t t, uint32_t u)
{
    const auto in = [](uint32_t v, std::initializer_list<uint32_t> set) {
        for (const uint32_t s : set)
            if (s == v) return true;
        return false;
    };
    if (t == PVP_ITEM_TYPE_ANY) return true;
    if (in(t, {2, 5, 15, 27, 32, 35, 36})) return in(u, {37, 38, 40});
    if (in(t, {4, 7, 13, 16, 19})) return u == 0;
    if (in(t, {12, 24, 39})) return in(u, {39, 40});
    if (in(t, {22, 26})) return in(u, {37, 40, 41});
    return u == t;
}

uint32_t PvpUpgradeIsLocked(uint32_t upgrade)
{
    ED_ASSERT_MSG(upgrade < CONST_PVP_ITEM_ENTRY_COUNT, "PvpItemInt: upgrade id beyond 389");
    uint32_t words = 0;
    const uint32_t* const bits = AcctCliGetPvpUpgradeBits(&words);
    // Without account data, or with a bit array too short for the id, the upgrade counts as
    // locked.
    if (bits == nullptr || upgrade / 32 >= words) return 1;
    // One bit per upgrade, set when unlocked: upgrade 70 is bit 6 of word 2.
    return (bits[upgrade / 32] & (1u << (upgrade % 32))) != 0 ? 0 : 1;
}

bool PvpBaseFilter(uint32_t id, uint32_t mask, uint32_t kind, uint32_t profession, uint32_t slot)
{
    const PvpItemDesc d = PvpItemRead(id);
    if (!d.present || !ChapterOpen(d.chapter) || (d.kindMask & mask) == 0) return false;
    // An item bound to no profession suits everyone. An agent whose profession is
    // PVP_PROFESSION_ANY gets just such items.
    if (d.profession != PVP_PROFESSION_ANY && d.profession != profession) return false;
    // The slot test alone would mix kinds 0 and 1, which share slot 0, so the type must also
    // belong to the kind.
    return ItCliGetTypeSlot(d.type) == slot && PvpKindHasType(kind, d.type);
}

// Locked upgrades are not filtered out; they stay in the list, and PvpUpgradeOrder() puts them
// last.
bool PvpUpgradeFilter(uint32_t id, uint32_t mask, uint32_t itemType, uint32_t profession)
{
    const PvpUpgradeDesc d = PvpUpgradeRead(id);
    if (!d.present || (d.flags & PVP_UPGRADE_HIDDEN) != 0 || !ChapterOpen(d.chapter) || (d.mask & mask) == 0) return false;
    if (d.profession != PVP_PROFESSION_ANY && d.profession != profession) return false;
    return PvpUpgradeFits(itemType, d.type);
}

bool PvpItemRequirementMet(uint32_t agent, uint32_t pvpItem)
{
    uint32_t attribute = 0, value = 0;
    // An item without a requirement is met by any agent. Where there is one, a missing attribute
    // record counts as unmet, and an equal level is enough: a requirement of 9 is met at level 9
    // but not at 8.
    if (ItCliGetItemRequirement(pvpItem, &attribute, &value) == 0) return true;
    const ChCliAttribRecord* const record = CharCliGetAttribute(agent, attribute);
    return record != nullptr && record->level >= int32_t(value);
}

uint32_t PvpItemFlags(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) ? model.itemFlags : 0;
}

// The test for 0 keeps an unset agent from matching when the player's own id is 0 too.
bool PvpIsPlayer(uint32_t agent) { return agent != 0 && agent == CharCliGetPlayerAgentId(); }

uint32_t PvpHeldItem(uint32_t agent, uint32_t slot)
{
    if (slot > kMaxSlot) return 0;
    uint32_t usable = 0;
    return ItCliGetEquippedItem(GmItemGetAgentInventory(agent), slot, &usable);
}

uint32_t PvpItemAgentProfession(uint32_t agent)
{
    if (agent == 0) return PVP_PROFESSION_ANY;
    const uint32_t profession = CharCliGetPrimaryProfession(agent);
    // A profession number beyond 10 is turned into PVP_PROFESSION_ANY, which keeps the result
    // within what Configure() accepts.
    return profession <= kMaxProfession ? profession : PVP_PROFESSION_ANY;
}

// Returns 1 when A belongs after B, else 0. The held item (id 0) comes first, then items whose
// requirement is met, then lower ids. A met item 5 stays before an unmet item 3, while with both
// met 3 comes first.
uint32_t PvpBaseOrder(uint32_t idA, bool metA, uint32_t idB, bool metB)
{
    if (idA == 0 || idB == 0) return idB == 0 && idA != 0 ? 1 : 0;
    if (metA != metB) return metB ? 1 : 0;
    return idA > idB ? 1 : 0;
}

uint32_t PvpUpgradeOrder(uint32_t idA, uint32_t idB)
{
    const bool lockedA = PvpUpgradeIsLocked(idA) != 0, lockedB = PvpUpgradeIsLocked(idB) != 0;
    // Unlocked upgrades come before locked ones; the record's sort word decides within each group.
    if (lockedA != lockedB) return lockedA ? 1 : 0;
    return PvpUpgradeRead(idA).sort > PvpUpgradeRead(idB).sort ? 1 : 0;
}

// Procedures ----------------------------------------------------------------------------------------

uint32_t PvpItemListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CPvpList>::Get(record);
        switch (record->message) {
        case PVP_LIST_MSG_SELECTED:
            if (out != nullptr) *static_cast<int32_t*>(out) = list->selected;
            return 0;
        case PVP_LIST_MSG_EMPTY: {
            // Starts at 1, so a list whose content frame does not exist is reported as empty.
            uint32_t empty = 1;
            if (const HFrame l = list->List()) FrSendMsg(l, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
            if (out != nullptr) *static_cast<uint32_t*>(out) = empty;
            return 0;
        }
        case PVP_LIST_MSG_SELECT: list->Select(int32_t(arg), false); return 0;
        case PVP_LIST_MSG_CONFIGURE: list->Configure(reinterpret_cast<const PvpListConfig*>(arg)); return 0;
        case PVP_LIST_MSG_REFRESH: list->RefreshAll(); return 0;
        case UI_MSG_ATTRIB_RECORD:
            if (!list->upgrade) {
                // The refresh must come before the sort: it renews each entry's usable flag, which
                // the base order reads.
                list->RefreshAll();
                list->Sort();
            }
            return 0;
        // The entries are registered for this message themselves and renew their own texts. The
        // order reads the lock bits straight from the account data, so it does not matter whether
        // they have done so yet.
        case UI_MSG_ACCT_UPGRADE: list->Sort(); return 0;
        case UI_MSG_ITEM_EQUIPPED:
        case UI_MSG_ITEM_LEFT_SLOT:
        case UI_MSG_ITEM_UNEQUIPPED: list->OnItemMessage(record->message, arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CPvpList>::Proc(record, arg, out);
}

uint32_t PvpItemEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        bool handled = false;
        const uint32_t result = EntryMessage(UiCtlInstance<CPvpEntry>::Get(record), record, arg, out, &handled);
        // Messages that are not the entry's own, such as creation, layout and mouse, go on to the
        // shared procedure, which calls the On... methods.
        if (handled) return result;
    }
    return UiCtlInstance<CPvpEntry>::Proc(record, arg, out);
}

// Both kinds of entry run the same code; the upgrade field of the creation record tells them
// apart.
uint32_t PvpUpgradeEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return PvpItemEntryProc(record, arg, out); }
