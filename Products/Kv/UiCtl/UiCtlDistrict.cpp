// UiCtlDistrict: see the header.
#include "Products/Kv/UiCtl/UiCtlDistrict.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Session/District.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/Territory.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LangApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiDistrictCounts.h"
#include "Products/Kv/UiCtl/UiLanguage.h"

namespace {

// The empty choice. The list control resets its shown district to this so that the next Show finds
// a difference and rebuilds the items.
constexpr DistrictRecord kNone{DISTRICT_NO_MAP, DISTRICT_NO_TERRITORY, DISTRICT_NO_LANGUAGE, DISTRICT_NO_NUMBER};
// One past the regions 0 to 5, the dialog's answer when no region is chosen.
constexpr uint32_t kNoRegion = 6;

// Strings.
constexpr uint32_t kTextItem = 68159, kTextPlace = 68160, kTextAnyDistrict = 68155, kTextDistrictN = 68157;
constexpr uint32_t kTextDialogItem = 68165, kTextQuestion = 1144, kTextYes = 25, kTextNo = 26;
constexpr uint32_t kTextAcceptTravel = 687, kTextAccept = 35, kTextCancel = 24, kTextUnknown = 3;

// Children.
constexpr int32_t kChildList = 0, kChildDialog = 1, kChildConfirm = 2;
// Children of the dialog. The numbers overlap those of the list control above, which is fine
// because the two sets have different parents.
constexpr int32_t kChildAccept = 0, kChildCancel = 1, kChildDistricts = 2, kChildLanguages = 3, kChildRegions = 4;
constexpr uint32_t kListStyle = 768, kAcceptStyle = 0x9300, kCancelStyle = 0x8B00, kConfirmStyle = 0x95000;
// With the travel bit the list control asks and then broadcasts the travel itself; without it the
// choice goes to the parent as code 6. The full-width bit stretches the list, and on the dialog it
// picks the accept button's travel wording.
constexpr uint32_t kStyleTravel = 0x800, kStyleFullWidth = 0x400;
constexpr float kListHeight = 150.0f;

// Busy bits of the district list.
enum : uint32_t {
    // One bit for each thing the list waits for. The list is disabled while at least one is set,
    // so waits may overlap and end in a different order.
    kBusyCounts = 1u << 0,
    kBusyTravel = 1u << 1,
    kBusyDialog = 1u << 2,
    kBusyConfirm = 1u << 3,
};

// Notifications of the dialog and the confirmation.
enum : uint32_t {
    kDlgAccepted = 64,
    kDlgCancelled = 65,
    kDlgChanged = 66,
    kConfirmYes = 11,
    kConfirmNo = 9,
};

// The territories an account may be offered, in the order the rules walk them.
constexpr int32_t kTerritoryWalk[] = {0, 2, 1, 4, 3, 6, 5, TERRITORY_INTERNATIONAL};
// The order of the dialog's region list.
constexpr int32_t kRegionOrder[] = {0, 4, 3, 1, 2, 5};
// Indexed by region number, not by the place in kRegionOrder. Regions 1, 2 and 3 share one label
// and are told apart by the language put next to it.
constexpr uint32_t kRegionLabel[] = {68161, 68162, 68162, 68162, 68163, 68164};

bool KnownTerritory(int32_t t) { return (t >= 0 && t <= 6) || t == TERRITORY_INTERNATIONAL; }

// Has to hold before a language is used to look up a count; DISTRICT_NO_LANGUAGE and other odd
// values may reach this point.
uint32_t CountsIndexOk(uint32_t language) { return language < UI_DISTRICT_COUNTS; }

// The number of districts offered for (map, territory, language): the
// cached count (at least 1) when the cache has counts, else 1.
uint32_t ShownCount(uint32_t map, int32_t territory, uint32_t language)
{
    // Without counts, district 1 is still offered. A known count of 0 is raised to 1 too, and
    // SentDistrict corrects that when the choice is sent.
    if (UiDistrictCountsGetState(map, territory) == UI_DISTRICT_NONE || !CountsIndexOk(language)) return 1;
    return std::max<uint32_t>(1, UiDistrictCountsGet(map, territory, language));
}

// The district number sent for a choice: 0 when the cache knows that the
// language has no districts.
int32_t SentDistrict(const DistrictRecord& r)
{
    // District 1 of a language with a cached count of 0 goes out as 0, any district. Without
    // cached counts the number goes out as chosen.
    if (r.district > 0 && UiDistrictCountsGetState(r.map, r.territory) != UI_DISTRICT_NONE &&
        CountsIndexOk(r.language) && UiDistrictCountsGet(r.map, r.territory, r.language) == 0)
        return 0;
    return r.district;
}

std::vector<int32_t> LanguagesOf(int32_t territory)
{
    uint32_t count = 0;
    const int32_t* const list = DistrictRegionLanguages(territory, &count);
    return std::vector<int32_t>(list, list + count);
}

uint32_t DistrictLanguage(int32_t territory, uint32_t language)
{
    // Turns a wished language into the one used for districts of the territory. Records have to go
    // through this before their languages are compared, as NoOtherChoice does.
    return uint32_t(DistrictLanguageForRegion(territory, int32_t(language)));
}

bool InAccountGroup(int32_t territory) { return TerritorySameGroup(GcGetAccountTerritory(), territory) != 0; }

EncodedText RegionLabel(int32_t region)
{
    // The range test also covers region -1, which UiDistrictRegionOf gives for an unknown
    // territory.
    return TextEncodeId(region >= 0 && region < 6 ? kRegionLabel[region] : kTextUnknown);
}

EncodedText PlaceText(int32_t territory, uint32_t language)
{
    const int32_t region = UiDistrictRegionOf(territory);
    // The international region and an unknown one show their label alone; the others show the
    // label with the language name.
    if (region == 5 || region < 0) return RegionLabel(region);
    const EncodedText name = TextEncodeId(LangGetNameTextId(UiDistrictShownLanguage(territory, language)));
    return TextEncodeIdArgs(kTextPlace, 10, RegionLabel(region), 11, name, 0);
}

EncodedText ItemText(const DistrictItem& item)
{
    if (item.kind == DISTRICT_ITEM_DIALOG) return TextEncodeId(kTextDialogItem);
    const EncodedText place = PlaceText(item.territory, item.language);
    // The texts nest: the place and the "any" or numbered district text become parameters 10 and
    // 11 of the item text.
    const EncodedText which = item.kind == DISTRICT_ITEM_ANY ? TextEncodeId(kTextAnyDistrict)
                                                             : TextEncodeIdArgs(kTextDistrictN, 1, item.district, 0);
    return TextEncodeIdArgs(kTextItem, 10, place, 11, which, 0);
}

// The item of a district: kind 3, or kind 0 for district 0.
DistrictItem ItemOf(const DistrictRecord& r)
{
    // A district of 0 or below becomes the any-district item, so a record without a number still
    // has an item to select.
    if (r.district <= 0) return {r.territory, r.language, DISTRICT_ITEM_ANY, 0};
    return {r.territory, r.language, DISTRICT_ITEM_ONE, uint32_t(r.district)};
}

// A district from the session made safe to show: an unknown territory or a
// district number beyond the item value's range is logged and shown as the
// any-district item of the account's territory.
DistrictRecord Checked(const DistrictRecord& in)
{
    DistrictRecord r = in;
    if (!KnownTerritory(r.territory)) {
        LogMsg(LOG_LEVEL_ERROR, "UiCtlDistrict: territory %d is unknown; the list shows any district", r.territory);
        // Territory 0 is the last resort when the account's own territory is unknown as well.
        r.territory = KnownTerritory(GcGetAccountTerritory()) ? GcGetAccountTerritory() : 0;
        r.district = 0;
    }
    // The packed item value has 12 bits for the number, so a larger one would come back as another
    // district: 4097 would decode as 1.
    if (r.district >= DISTRICT_NUMBER_LIMIT || r.district < DISTRICT_NO_NUMBER) {
        LogMsg(LOG_LEVEL_ERROR, "UiCtlDistrict: district %d is out of range; the list shows any district", r.district);
        r.district = 0;
    }
    // Comes last because the territory may just have been replaced and the language has to suit
    // the new one.
    r.language = DistrictLanguage(r.territory, r.language);
    return r;
}

int32_t Chosen(HFrame list)
{
    // Stays -1, no choice, when the list does not fill it in.
    int32_t index = -1;
    FrSendMsg(list, CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&index), nullptr);
    return index;
}

uint32_t ItemCount(HFrame list)
{
    uint32_t count = 0;
    FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
    return count;
}

void AddItem(HFrame list, EncodedText text, uint32_t value)
{
    CtlDropListAddItem(list, reinterpret_cast<const char16_t*>(text), value);
}

HFrame CreateList(HFrame parent, int32_t id, bool tall)
{
    const HFrame list = FrCreate(parent, kListStyle, id, UiCtlDropListProc, 0, nullptr);
    if (list != 0 && tall) {
        float height = kListHeight;
        FrSendMsg(list, CTL_DROP_LIST_MSG_MAX_HEIGHT, reinterpret_cast<uintptr_t>(&height), nullptr);
    }
    return list;
}

// Selects the last item whose value the predicate accepts; false when none.
template <class P>
bool SelectLast(HFrame list, P accept)
{
    // Runs from the end, so of two items with the same value the later one is selected. An empty
    // list starts at -1 and gives false.
    for (int32_t i = int32_t(ItemCount(list)) - 1; i >= 0; --i) {
        if (accept(CtlDropListGetItemValue(list, i))) {
            FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uint32_t(i), nullptr);
            return true;
        }
    }
    return false;
}

bool SelectValue(HFrame list, uint32_t value)
{
    return SelectLast(list, [value](uint32_t v) { return v == value; });
}

// The district list ------------------------------------------------------------------

class DistrictList : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        // Attaching makes the list child, sets its enabled state and then registers for the
        // broadcasts that end a wait. The items come later, with the control message that brings
        // the current district.
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        CreateList(frame, kChildList, true);
        UpdateEnabled(true);
        for (const uint32_t id : {UI_MSG_PARTY_REQUEST_DONE, UI_MSG_PARTY_CHANGED, UI_MSG_DISTRICT_COUNTS,
                                  UI_MSG_DISTRICT_NO_TRAVEL})
            FrRegisterMsg(frame, id);
    }
    void OnDetach() {}
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HFrame List() const { return FrGetChildById(frame, kChildList); }
    void SetBusy(uint32_t set, uint32_t clear);
    void UpdateEnabled(bool force);
    void Rebuild();
    void AddAny(HFrame list, int32_t territory, uint32_t language);
    bool NoOtherChoice() const;
    void Show(const DistrictRecord& r);
    void ShowCurrent() { Show(m_current); }
    void OnList(const FrNotifyRecord* n);
    void Choose(const DistrictRecord& choice, bool dialog);
    void Travel(const DistrictRecord& r);
    void Layout(const FrClientSizeMsg* size);

    // The district last given by the control message. ShowCurrent goes back to it when a choice is
    // cancelled or a travel ends.
    DistrictRecord m_current = kNone;
    // The district the list displays, which differs from m_current while a choice is being made or
    // travelled to.
    DistrictRecord m_shown = kNone;
    uint32_t m_busy = 0;
};

void DistrictList::SetBusy(uint32_t set, uint32_t clear)
{
    const uint32_t before = m_busy;
    // Clearing is applied after setting, so a bit given in both ends up clear.
    m_busy = (m_busy | set) & ~clear;
    // The child is touched only on the change between idle and busy. With the travel bit set,
    // adding the counts bit changes nothing for the list.
    if ((before == 0) != (m_busy == 0)) UpdateEnabled(true);
}

void DistrictList::UpdateEnabled(bool)
{
    // The list needs both the control itself enabled and no wait running, so enabling the control
    // during a wait leaves the list disabled.
    if (const HFrame list = List(); list != 0) FrEnable(list, FrIsEnabled(frame) != 0 && m_busy == 0 ? 1 : 0);
}

void DistrictList::AddAny(HFrame list, int32_t territory, uint32_t language)
{
    const DistrictItem item{territory, language, DISTRICT_ITEM_ANY, 0};
    AddItem(list, ItemText(item), DistrictItemValue(item));
}

bool DistrictList::NoOtherChoice() const
{
    // The bounds test has to come first, since it guards the mission lookup by map id. On a map of
    // type 19 an account that may use the international territory is offered nothing else.
    if (m_current.map < CONST_MISSION_COUNT && ConstGetMission(m_current.map)->mapType == 19 &&
        InAccountGroup(TERRITORY_INTERNATIONAL))
        return true;
    // Looks for one pair of territory and language, open to the account, that differs from the
    // current one. The first such pair ends the walk with false.
    for (const int32_t t : kTerritoryWalk) {
        if (!InAccountGroup(t)) continue;
        for (const int32_t language : LanguagesOf(t)) {
            if (t != m_current.territory || DistrictLanguage(t, uint32_t(language)) != m_current.language)
                return false;
        }
    }
    return true;
}

void DistrictList::Rebuild()
{
    const HFrame list = List();
    if (list == 0) return;
    // The choice is kept as a decoded value and not as an index, because clearing and refilling
    // moves the items.
    const int32_t chosen = Chosen(list);
    const bool hadChoice = chosen >= 0;
    const DistrictItem before = hadChoice ? DistrictItemDecode(CtlDropListGetItemValue(list, chosen)) : DistrictItem{};
    FrSendMsg(list, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);

    const DistrictRecord& c = m_current;
    // Items are added in display order: any district, the numbered ones, the current and shown
    // districts if not yet covered, other languages, another territory, and last the dialog.
    AddAny(list, c.territory, c.language);
    const uint32_t count = ShownCount(c.map, c.territory, c.language);
    for (uint32_t n = 1; n <= count; ++n) {
        const DistrictItem item{c.territory, c.language, DISTRICT_ITEM_ONE, n};
        AddItem(list, ItemText(item), DistrictItemValue(item));
    }
    // The session may be in a district beyond the cached count. With 3 counted and the current one
    // 5, the list gets 1, 2, 3 and 5, so the fallback selection below has an item to find.
    if (c.district > int32_t(count)) {
        const DistrictItem item = ItemOf(c);
        AddItem(list, ItemText(item), DistrictItemValue(item));
    }
    const DistrictRecord& s = m_shown;
    // Gives the shown district an item when the ones above do not cover it: another territory or
    // language, or a number above the count that is not the current one. Show relies on this when
    // it selects the district after the rebuild. The map test leaves out the empty choice.
    if (s.map != DISTRICT_NO_MAP &&
        (s.territory != c.territory || s.language != c.language || (s.district > int32_t(count) && s.district != c.district))) {
        const DistrictItem item = ItemOf(s);
        AddItem(list, ItemText(item), DistrictItemValue(item));
    }
    const uint32_t text = uint32_t(UiLanguageGet(UI_LANG_TEXT));
    for (const int32_t language : LanguagesOf(c.territory)) {
        // Of the territory's other languages, just language 0 and the player's text language get
        // an item here; the rest are reached through the dialog.
        if (uint32_t(language) != c.language && (language == 0 || uint32_t(language) == text))
            AddAny(list, c.territory, uint32_t(language));
    }
    if (!NoOtherChoice()) {
        const int32_t account = GcGetAccountTerritory();
        if (c.territory == TERRITORY_INTERNATIONAL) {
            // From the international territory the list offers a way back, taken from two stored
            // preferences, 6 as the territory and 5 as the language.
            int32_t t = int32_t(PrefGetValue(6));
            uint32_t l = PrefGetValue(5);
            // The stored pair is used only if the territory is a known one in the account's group
            // and the language is one DistrictLanguage leaves unchanged. Otherwise the account's
            // own territory is offered with the text language, or language 0 if that is negative.
            if ((t > 6 && t != TERRITORY_INTERNATIONAL) || t < TERRITORY_INTERNATIONAL || t == -1 || l > 10 ||
                TerritorySameGroup(account, t) == 0 || DistrictLanguage(t, l) != l) {
                t = account;
                l = DistrictLanguage(account, uint32_t(std::max(UiLanguageGet(UI_LANG_TEXT), 0)));
            }
            if (KnownTerritory(t)) AddAny(list, t, l);
        } else if (TerritorySameGroup(account, TERRITORY_INTERNATIONAL) != 0) {
            // The opposite direction: from a home territory the international one is offered if
            // the account's group allows it.
            AddAny(list, TERRITORY_INTERNATIONAL, DistrictLanguage(TERRITORY_INTERNATIONAL, 0));
        }
        // The placeholders for territory and language do not fit their 8 bits in full, which does
        // no harm: OnList looks only at the kind of this item.
        const DistrictItem dialog{DISTRICT_NO_TERRITORY, DISTRICT_NO_LANGUAGE, DISTRICT_ITEM_DIALOG, 0};
        AddItem(list, ItemText(dialog), DistrictItemValue(dialog));
    }

    bool found = false;
    if (hadChoice) {
        // Finds the former choice among the new items. Dialog items match by kind alone,
        // any-district items by place, numbered ones by number as well, so district 2 stays
        // selected when the count grows from 3 to 5.
        found = SelectLast(list, [&before](uint32_t v) {
            const DistrictItem i = DistrictItemDecode(v);
            if (i.kind != before.kind) return false;
            if (i.kind == DISTRICT_ITEM_DIALOG) return true;
            return i.territory == before.territory && i.language == before.language &&
                   (i.kind == DISTRICT_ITEM_ANY || i.district == before.district);
        });
    }
    // Reached when nothing was chosen before or when the former choice has no item any more.
    if (!found) found = SelectValue(list, DistrictItemValue(ItemOf(c)));
    if (!found) LogMsg(LOG_LEVEL_ERROR, "UiCtlDistrict: the current district has no item");
}

void DistrictList::Show(const DistrictRecord& r)
{
    const HFrame list = List();
    if (list == 0) return;
    // Does nothing for a district that is already shown. A caller that needs a rebuild regardless
    // has to reset m_shown first, as the control message does.
    if (!(r == m_shown)) {
        // Set before Rebuild, which reads it to add an item for this district.
        m_shown = r;
        Rebuild();
        // Needed after Rebuild, which by itself goes back to the choice the list had before.
        if (!SelectValue(list, DistrictItemValue(ItemOf(r))))
            LogMsg(LOG_LEVEL_ERROR, "UiCtlDistrict: the shown district has no item");
    }
}

void DistrictList::Travel(const DistrictRecord& r)
{
    const DistrictRecord sent{r.map, r.territory, r.language, SentDistrict(r)};
    FrUiBroadcast<UI_MSG_DISTRICT_TRAVEL>(sent);
    // The list stays disabled until a finished party request, a party change with nothing pending
    // or a no-travel message clears this bit.
    SetBusy(kBusyTravel, 0);
}

void DistrictList::Choose(const DistrictRecord& choice, bool dialog)
{
    // The choice is shown before it is confirmed. Cancelling the dialog or answering no puts the
    // current district back.
    Show(choice);
    if (dialog) {
        ED_ASSERT_MSG(FrGetChildById(frame, kChildDialog) == 0, "UiCtlDistrict: a second district dialog");
        // 1040 is 16 plus 1024, and 1024 is the full-width bit, which the dialog reads at attach
        // to put the travel wording on its accept button.
        const uint32_t style = (FrTestStyle(frame, kStyleTravel) != 0) ? 1040u : 16u;
        const HFrame d = FrCreate(frame, style, kChildDialog, UiCtlDistrictDlgProc, 0, nullptr);
        if (d == 0 || FrIsValid(d) == 0) return;
        // The dialog's lists are empty until this message. It carries the map, which the dialog
        // has no other source for, and the place to start from.
        FrSendMsg(d, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(&choice), nullptr);
        SetBusy(kBusyDialog, 0);
        return;
    }
    if (FrTestStyle(frame, kStyleTravel) == 0) {
        const DistrictRecord sent{choice.map, choice.territory, choice.language, SentDistrict(choice)};
        // The record is a local, so the parent has to copy it before the notification returns.
        FrNotifyParent(frame, 6, reinterpret_cast<uintptr_t>(&sent), 0);
        return;
    }
    const DistrictRecord here{MsCliGetMapId(), GcGetTerritory(), MsCliGetDistrictLanguage(), MsCliGetDistrictRegion()};
    // Choosing the district the player is already in asks nothing and sends nothing.
    if (choice == here) return;
    // The question holds no district. The yes answer travels to m_shown, which the Show above has
    // set to this choice.
    const DlgMsgCreate create{TextEncodeId(kTextQuestion)};
    const HFrame confirm =
        FrCreate(frame, kConfirmStyle, kChildConfirm, UiCtlDlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    if (confirm == 0 || FrIsValid(confirm) == 0) return;
    FrAddProc(confirm, UiCtlDlgProc, 0);
    FrSendMsg(confirm, DLG_MSG_MSG_CAPTION_6, reinterpret_cast<uintptr_t>(TextEncodeId(kTextYes)), nullptr);
    FrSendMsg(confirm, DLG_MSG_MSG_CAPTION_4, reinterpret_cast<uintptr_t>(TextEncodeId(kTextNo)), nullptr);
    SetBusy(kBusyConfirm, 0);
}

void DistrictList::OnList(const FrNotifyRecord* n)
{
    const HFrame list = List();
    if (list == 0) return;
    if (n->code == CTL_DROP_LIST_OPENED) {
        // The list is closed at once so that it does not appear with old items. It opens again
        // below after a rebuild, or, if the counts have to be requested, when their message
        // arrives.
        FrSendMsg(list, CTL_DROP_LIST_MSG_CLOSE, 0, nullptr);
        const uint32_t state = UiDistrictCountsGetState(m_current.map, m_current.territory);
        if (state != UI_DISTRICT_USABLE) {
            UiDistrictCountsRequest(m_current.map, m_current.territory);
            SetBusy(kBusyCounts, 0);
        } else {
            Rebuild();
            FrSendMsg(list, CTL_DROP_LIST_MSG_OPEN, 0, nullptr);
        }
        return;
    }
    // A negative index means no item is chosen and must not reach the item lookup.
    if (n->code != CTL_DROP_LIST_CHANGED || int32_t(n->arg) < 0) return;
    const DistrictItem item = DistrictItemDecode(CtlDropListGetItemValue(list, int32_t(n->arg)));
    switch (item.kind) {
    case DISTRICT_ITEM_ANY: Choose({m_current.map, item.territory, item.language, 0}, false); break;
    // Item values hold no map, so the choice takes the map of the current district.
    case DISTRICT_ITEM_ONE: Choose({m_current.map, item.territory, item.language, int32_t(item.district)}, false); break;
    case DISTRICT_ITEM_DIALOG:
        // The dialog starts from the current territory and language with any district.
        Choose({m_current.map, m_current.territory, m_current.language, 0}, true);
        break;
    default: break;
    }
}

void DistrictList::Layout(const FrClientSizeMsg* size)
{
    const HFrame list = List();
    if (list == 0 || size == nullptr) return;
    const float available[2] = {size->width, size->height};
    float measured[2] = {0, 0};
    FrMeasure(list, available, measured);
    // With the full-width style the measured height is kept and only the width is replaced.
    if (FrTestStyle(frame, kStyleFullWidth) != 0) measured[0] = size->width;
    const float pos[2] = {0, 0};
    FrSetPos(list, pos, measured);
}

bool DistrictList::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_ENABLE: UpdateEnabled(true); return false;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n == nullptr) return true;
        if (n->childId == kChildList) {
            OnList(n);
        } else if (n->childId == kChildDialog) {
            if (n->code == kDlgAccepted && n->arg != 0) {
                // Copied first, because the argument points at a local of the dialog's Report that
                // ends with the notification.
                const DistrictRecord r = *reinterpret_cast<const DistrictRecord*>(n->arg);
                // The dialog's bit is cleared before Travel sets the travel bit; each wait ends
                // its own bit.
                SetBusy(0, kBusyDialog);
                if (FrTestStyle(frame, kStyleTravel) != 0) {
                    Show(r);
                    Travel(r);
                } else {
                    const DistrictRecord sent{r.map, r.territory, r.language, SentDistrict(r)};
                    FrNotifyParent(frame, 6, reinterpret_cast<uintptr_t>(&sent), 0);
                }
            } else if (n->code == kDlgCancelled) {
                SetBusy(0, kBusyDialog);
                // Takes back what the dialog's change notifications had shown in the list.
                ShowCurrent();
            } else if (n->code == kDlgChanged && n->arg != 0) {
                // Each change in the dialog is mirrored in the list, while the dialog's busy bit
                // stays set.
                Show(*reinterpret_cast<const DistrictRecord*>(n->arg));
            }
        } else if (n->childId == kChildConfirm) {
            if (n->code == kConfirmYes) {
                SetBusy(0, kBusyConfirm);
                Travel(m_shown);
            } else if (n->code == kConfirmNo) {
                SetBusy(0, kBusyConfirm);
                ShowCurrent();
            }
        }
        return true;
    }
    case FR_MSG_CLIENT_SIZE: Layout(reinterpret_cast<const FrClientSizeMsg*>(arg)); return true;
    case FR_MSG_MEASURE: {
        auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The size goes to the message's out when there is one, else to the place named in the
        // record.
        float* const size = static_cast<float*>(out) != nullptr ? static_cast<float*>(out) : m->size;
        const HFrame list = List();
        float measured[2] = {0, 0};
        if (list != 0) {
            const float available[2] = {m->width, m->height};
            FrMeasure(list, available, measured);
        }
        // Takes the whole offered width and lets the list decide just the height.
        size[0] = m->width;
        size[1] = measured[1];
        return true;
    }
    case FR_MSG_CONTROL:
        if (arg != 0) {
            m_current = Checked(*reinterpret_cast<const DistrictRecord*>(arg));
            // Forces Show to rebuild even when the same district is set again.
            m_shown = kNone;
            Show(m_current);
        }
        return true;
    case UI_MSG_PARTY_REQUEST_DONE:
    case UI_MSG_DISTRICT_NO_TRAVEL:
        SetBusy(0, kBusyTravel);
        ShowCurrent();
        return false;
    case UI_MSG_PARTY_CHANGED:
        // A party change while something is still pending does not end the travel wait.
        if (const PyCliUiPending* pending = FrUiArg<UI_MSG_PARTY_CHANGED>(arg); pending != nullptr && pending->pending == 0) {
            SetBusy(0, kBusyTravel);
            ShowCurrent();
        }
        return false;
    case UI_MSG_DISTRICT_COUNTS: {
        // {map, territory}
        const auto* const counts = FrUiArg<UI_MSG_DISTRICT_COUNTS>(arg);
        // Counts are taken only for the current map and territory and only while this list waits
        // for them, so an answer to another control's request does not open it.
        if (counts != nullptr && counts->w[0] == m_current.map && int32_t(counts->w[1]) == m_current.territory &&
            (m_busy & kBusyCounts) != 0) {
            // The order matters: the list is enabled, then filled with the new counts, and only
            // then opened.
            SetBusy(0, kBusyCounts);
            Rebuild();
            if (const HFrame list = List(); list != 0) FrSendMsg(list, CTL_DROP_LIST_MSG_OPEN, 0, nullptr);
        }
        return false;
    }
    default: return false;
    }
}

// The district dialog ----------------------------------------------------------------

class DistrictDialog : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        *info->style |= 0x20;
        info->base = UiCtlDlgProc;
        info->baseParam = 0;
    }
    void OnAttach(const uintptr_t*)
    {
        const uint32_t accept = FrTestStyle(frame, kStyleFullWidth) != 0 ? kTextAcceptTravel : kTextAccept;
        const HFrame a = FrCreate(frame, kAcceptStyle, kChildAccept, UiCtlBtnProc, 0, nullptr);
        if (a != 0) CtlButtonSetText(a, TextEncodeId(accept));
        const HFrame c = FrCreate(frame, kCancelStyle, kChildCancel, UiCtlBtnProc, 0, nullptr);
        if (c != 0) CtlButtonSetText(c, TextEncodeId(kTextCancel));
        CreateList(frame, kChildDistricts, true);
        CreateList(frame, kChildLanguages, false);
        CreateList(frame, kChildRegions, false);
        // The lists are still empty here, so all three start out disabled.
        UpdateEnabled();
        FrRegisterMsg(frame, UI_MSG_DISTRICT_COUNTS);
    }
    void OnDetach() {}
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    int32_t Value(int32_t id, int32_t none) const;
    DistrictRecord Choice() const;
    void UpdateEnabled();
    void FillRegions(int32_t select);
    void FillLanguages(int32_t select);
    void FillDistricts(int32_t select);
    void ShowLanguages();
    void Report(uint32_t code);
    void Measure(const FrMeasureMsg* m, float* size);
    void Layout(const FrClientSizeMsg* size);

    // The greatest width measured so far for each list. Measure only raises them, so a column
    // keeps its width when shorter texts are listed; Layout reads them for the first two.
    float m_width[3] = {0, 0, 0};   // districts, languages, regions
    // Set by the control message and not changed by the user's choices, as the dialog picks a
    // district on a given map.
    uint32_t m_map = DISTRICT_NO_MAP;
    // True from the request for counts until the matching answer; all three lists are disabled
    // meanwhile.
    bool m_waiting = false;
};

int32_t DistrictDialog::Value(int32_t id, int32_t none) const
{
    const HFrame list = Child(id);
    if (list == 0) return none;
    const int32_t chosen = Chosen(list);
    // Callers pass a value no item has as the answer for a missing list or an empty choice.
    return chosen < 0 ? none : int32_t(CtlDropListGetItemValue(list, chosen));
}

DistrictRecord DistrictDialog::Choice() const
{
    const int32_t region = Value(kChildRegions, int32_t(kNoRegion));
    const int32_t language = Value(kChildLanguages, int32_t(DISTRICT_NO_LANGUAGE));
    const int32_t district = Value(kChildDistricts, DISTRICT_NO_NUMBER);
    int32_t territory = DISTRICT_NO_TERRITORY;
    // Region and language together name the territory: region 3 with language 6 is territory 3.
    // With one of them missing there is no territory, and then no district language either.
    if (region != int32_t(kNoRegion) && language != int32_t(DISTRICT_NO_LANGUAGE))
        territory = UiDistrictTerritoryOf(region, uint32_t(language));
    const uint32_t districtLanguage = territory == DISTRICT_NO_TERRITORY || language == int32_t(DISTRICT_NO_LANGUAGE)
                                          ? DISTRICT_NO_LANGUAGE
                                          : DistrictLanguage(territory, uint32_t(language));
    return {m_map, territory, districtLanguage, district};
}

void DistrictDialog::UpdateEnabled()
{
    for (const int32_t id : {kChildDistricts, kChildLanguages, kChildRegions}) {
        // A list with fewer than two items offers no choice, so it is disabled. This has to be
        // called again after each refill.
        if (const HFrame list = Child(id); list != 0) FrEnable(list, !m_waiting && ItemCount(list) >= 2 ? 1 : 0);
    }
}

void DistrictDialog::FillRegions(int32_t select)
{
    const HFrame list = Child(kChildRegions);
    if (list == 0) return;
    // Read before the clear, which drops the choice.
    const int32_t previous = Value(kChildRegions, -1);
    FrSendMsg(list, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
    bool offered[6] = {};
    for (const int32_t t : kTerritoryWalk) {
        // UiDistrictRegionOf gives 0 to 5 for all the territories in the walk, so the index stays
        // inside the array.
        if (InAccountGroup(t)) offered[UiDistrictRegionOf(t)] = true;
    }
    for (const int32_t region : kRegionOrder) {
        if (offered[region]) AddItem(list, RegionLabel(region), uint32_t(region));
    }
    // The region asked for comes first, then the former one, then that of the player's territory,
    // and at last the first item.
    const int32_t want = select >= 0 ? select : previous;
    if (want >= 0 && SelectValue(list, uint32_t(want))) return;
    const int32_t own = UiDistrictRegionOf(GcGetTerritory());
    if (own < 0 || !SelectValue(list, uint32_t(own))) {
        LogMsg(LOG_LEVEL_ERROR, "UiCtlDistrict: the region of territory %d is not offered", GcGetTerritory());
        if (ItemCount(list) != 0) FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
    }
}

void DistrictDialog::FillLanguages(int32_t select)
{
    const HFrame list = Child(kChildLanguages);
    if (list == 0) return;
    const int32_t previous = Value(kChildLanguages, -1);
    const int32_t region = Value(kChildRegions, int32_t(kNoRegion));
    FrSendMsg(list, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
    if (region == 5) {
        AddItem(list, TextEncodeId(kTextUnknown), 0);
    } else {
        std::vector<uint32_t> languages;
        // Region 3 covers territories 1, 3 and 4, so an account open to all of them is offered
        // languages 1, 6 and 8.
        for (int32_t t = 6; t >= 0; --t) {
            if (UiDistrictRegionOf(t) != region || !InAccountGroup(t)) continue;
            for (const int32_t l : LanguagesOf(t)) languages.push_back(UiDistrictShownLanguage(t, uint32_t(l)));
        }
        // Sorting brings equal languages together for unique, which removes just neighbours.
        // Territories 5 and 6, for instance, show each of their languages as 7, which leaves one
        // item.
        std::sort(languages.begin(), languages.end());
        languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
        for (const uint32_t l : languages) AddItem(list, TextEncodeId(LangGetNameTextId(l)), l);
    }
    const int32_t want = select >= 0 ? select : previous;
    // Falls back to the first language when the wanted one is not offered in this region.
    if ((want < 0 || !SelectValue(list, uint32_t(want))) && ItemCount(list) != 0)
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
}

void DistrictDialog::FillDistricts(int32_t select)
{
    const HFrame list = Child(kChildDistricts);
    if (list == 0) return;
    const int32_t previous = Value(kChildDistricts, -1);
    // Depends on the region and language chosen now, so those two lists have to be filled first.
    const DistrictRecord c = Choice();
    FrSendMsg(list, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
    AddItem(list, TextEncodeId(kTextAnyDistrict), 0);
    const uint32_t count = c.territory == DISTRICT_NO_TERRITORY ? 1 : ShownCount(m_map, c.territory, c.language);
    for (uint32_t n = 1; n <= count; ++n) AddItem(list, TextEncodeIdArgs(kTextDistrictN, 1, n, 0), n);
    // A requested number above the count still gets an item: 7 with a count of 3 lists any, 1, 2,
    // 3 and 7. On a refill with -1 it is not added again, and the choice falls back to any
    // district.
    if (select > int32_t(count)) AddItem(list, TextEncodeIdArgs(kTextDistrictN, 1, uint32_t(select), 0), uint32_t(select));
    const int32_t want = select >= 0 ? select : previous;
    // Value 0, any district, was added first and so can be selected whatever the counts are.
    if (want < 0 || !SelectValue(list, uint32_t(want))) SelectValue(list, 0);
}

void DistrictDialog::ShowLanguages()
{
    const HFrame list = Child(kChildLanguages);
    if (list == 0) return;
    const uint32_t shown = Value(kChildRegions, int32_t(kNoRegion)) != 5 ? 1 : 0;
    // The size is invalidated only when the visibility changes, because Measure and Layout leave
    // out a hidden language list.
    if ((FrIsShown(list) != 0) != (shown != 0)) {
        FrShow(list, shown);
        FrInvalidateSize(frame);
    }
}

void DistrictDialog::Report(uint32_t code)
{
    // The record lives just for the length of the notification; a receiver that keeps it has to
    // copy it.
    const DistrictRecord c = Choice();
    FrNotifyParent(frame, code, reinterpret_cast<uintptr_t>(&c), 0);
}

void DistrictDialog::Measure(const FrMeasureMsg* m, float* size)
{
    const float available[2] = {m->width, m->height};
    float lists = 0, listHeight = 0, buttons = 0, buttonHeight = 0;
    const int32_t ids[3] = {kChildDistricts, kChildLanguages, kChildRegions};
    for (int i = 0; i < 3; ++i) {
        const HFrame list = Child(ids[i]);
        if (list == 0) continue;
        float s[2] = {0, 0};
        FrMeasure(list, available, s);
        // Done before the hidden list is skipped, so its width is ready when it is shown again.
        m_width[i] = std::max(m_width[i], s[0]);
        if (ids[i] == kChildLanguages && FrIsShown(list) == 0) continue;
        lists += m_width[i];
        listHeight = std::max(listHeight, s[1]);
    }
    for (const int32_t id : {kChildAccept, kChildCancel}) {
        const HFrame b = Child(id);
        if (b == 0) continue;
        float s[2] = {0, 0};
        FrMeasure(b, available, s);
        buttons += s[0];
        buttonHeight = std::max(buttonHeight, s[1]);
    }
    // Two rows, lists above buttons: the width is that of the wider row, the height the sum of the
    // tallest list and the tallest button.
    size[0] = std::max(buttons, lists);
    size[1] = listHeight + buttonHeight;
}

void DistrictDialog::Layout(const FrClientSizeMsg* size)
{
    if (size == nullptr) return;
    float rect[4] = {0, 0, size->width, size->height};
    float buttonHeight = 0;
    // Both buttons are placed from the right and take their width off the rectangle, so cancel,
    // placed first, ends up rightmost with accept to its left.
    for (const int32_t id : {kChildCancel, kChildAccept}) {
        const HFrame b = Child(id);
        if (b == 0) continue;
        MarginsSpec placed{};
        MarginsPlace(b, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, &placed);
        buttonHeight = std::max(buttonHeight, placed.resultHeight);
    }
    // Starts from the full client area again, since the buttons used up width of the other
    // rectangle, and then gives up the height of the button row.
    float row[4] = {0, 0, size->width, size->height};
    MarginsInset(MARGINS_BOTTOM, row, buttonHeight);
    const int32_t ids[2] = {kChildDistricts, kChildLanguages};
    for (int i = 0; i < 2; ++i) {
        const HFrame list = Child(ids[i]);
        if (list == 0 || FrIsShown(list) == 0) continue;
        // Uses the width kept by Measure, so a measure has to come before the layout. Districts go
        // to the right edge, languages next to them.
        MarginsSpec width{MARGINS_SPEC_WIDTH, m_width[i], 0, 0, 0, 0, 0};
        MarginsPlace(list, MARGINS_RIGHT | MARGINS_TOP | MARGINS_TAKE_WIDTH, row, &width);
    }
    // Placed last, as the regions fill the width the other lists left over.
    if (const HFrame regions = Child(kChildRegions); regions != 0)
        MarginsPlace(regions, MARGINS_TOP | MARGINS_FILL_WIDTH, row, nullptr);   // 48
}

bool DistrictDialog::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n == nullptr) return false;
        switch (n->childId) {
        case kChildRegions:
            if (n->code != CTL_DROP_LIST_CHANGED) return true;
            // The refills run from region to language to district because each reads the choice of
            // the one before. Report comes last, when the three agree again.
            FillLanguages(-1);
            FillDistricts(-1);
            ShowLanguages();
            UpdateEnabled();
            Report(kDlgChanged);
            return true;
        case kChildLanguages:
            if (n->code != CTL_DROP_LIST_CHANGED) return true;
            FillDistricts(-1);
            UpdateEnabled();
            Report(kDlgChanged);
            return true;
        case kChildDistricts:
            if (n->code == CTL_DROP_LIST_CHANGED) {
                Report(kDlgChanged);
            } else if (n->code == CTL_DROP_LIST_OPENED) {
                const HFrame list = Child(kChildDistricts);
                // Works as in the list control: close at once, then open again with fresh items or
                // after the counts have arrived.
                FrSendMsg(list, CTL_DROP_LIST_MSG_CLOSE, 0, nullptr);
                const DistrictRecord c = Choice();
                // Without a territory there are no counts to ask for, and the list opens with any
                // district and district 1.
                if (c.territory != DISTRICT_NO_TERRITORY &&
                    UiDistrictCountsGetState(m_map, c.territory) != UI_DISTRICT_USABLE) {
                    UiDistrictCountsRequest(m_map, c.territory);
                    m_waiting = true;
                    UpdateEnabled();
                } else {
                    FillDistricts(-1);
                    UpdateEnabled();
                    FrSendMsg(list, CTL_DROP_LIST_MSG_OPEN, 0, nullptr);
                }
            }
            return true;
        case kChildAccept:
        case kChildCancel: {
            if (n->code != 6) return true;
            if (n->childId == kChildAccept) {
                const DistrictRecord c = Choice();
                // Accepting needs all four parts of the choice, since the receiver shows and sends
                // them as a complete district.
                ED_ASSERT_MSG(c.map != DISTRICT_NO_MAP && c.territory != DISTRICT_NO_TERRITORY &&
                                  c.language != DISTRICT_NO_LANGUAGE && c.district != DISTRICT_NO_NUMBER,
                              "UiCtlDistrict: an accept with a part of the choice missing");
                Report(kDlgAccepted);
            } else {
                FrNotifyParent(frame, kDlgCancelled, 0, 0);
            }
            // The notification may already have led the parent to destroy this dialog, so its
            // handle is tested first.
            if (FrIsValid(frame) != 0) FrDestroy(frame);
            return true;
        }
        default: return false;
        }
    }
    case FR_MSG_CLIENT_SIZE:
        // The base dialog handles the size first and the children are placed after it. True is
        // returned because the base has been called here already.
        FrCallBaseProc(record, arg, out);
        Layout(reinterpret_cast<const FrClientSizeMsg*>(arg));
        return true;
    case FR_MSG_MEASURE: {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        Measure(m, static_cast<float*>(out) != nullptr ? static_cast<float*>(out) : m->size);
        return true;
    }
    case FR_MSG_CONTROL:
        if (arg != 0) {
            const DistrictRecord r = Checked(*reinterpret_cast<const DistrictRecord*>(arg));
            m_map = r.map;
            // Same order as after a change of region, but with the values of the record given
            // instead of the former choices.
            FillRegions(UiDistrictRegionOf(r.territory));
            // The list holds shown languages, not district languages: for territory 4 the item to
            // select is 8 whatever the record's language is.
            FillLanguages(int32_t(UiDistrictShownLanguage(r.territory, r.language)));
            FillDistricts(r.district);
            ShowLanguages();
            UpdateEnabled();
        }
        return true;
    case UI_MSG_DISTRICT_COUNTS: {
        const auto* const counts = FrUiArg<UI_MSG_DISTRICT_COUNTS>(arg);
        const DistrictRecord c = Choice();
        // An answer for another map or territory leaves the dialog waiting.
        if (m_waiting && counts != nullptr && counts->w[0] == m_map && int32_t(counts->w[1]) == c.territory) {
            m_waiting = false;
            UpdateEnabled();
            // The new counts can change the number of items, so the enabled state is worked out
            // again after the refill and before the list opens.
            FillDistricts(-1);
            UpdateEnabled();
            if (const HFrame list = Child(kChildDistricts); list != 0)
                FrSendMsg(list, CTL_DROP_LIST_MSG_OPEN, 0, nullptr);
        }
        return false;
    }
    default: return false;
    }
}

} // namespace

uint32_t DistrictItemValue(const DistrictItem& item)
{
    // From the top: 8 bits of territory, 8 of language, 4 of kind and 12 of district. Territory 2,
    // language 3, kind 3 and district 5 pack to 0x02033005. Larger values lose their upper bits,
    // which is why Checked limits the district beforehand.
    return (uint32_t(uint8_t(int8_t(item.territory))) << 24) | ((item.language & 0xFF) << 16) |
           ((item.kind & 0xF) << 12) | (item.district & 0xFFF);
}

DistrictItem DistrictItemDecode(uint32_t value)
{
    // The step through int8_t brings back the sign of a negative territory: 0xFE becomes -2 and
    // not 254.
    return {int32_t(int8_t(uint8_t(value >> 24))), (value >> 16) & 0xFF, (value >> 12) & 0xF, value & 0xFFF};
}

int32_t UiDistrictRegionOf(int32_t territory)
{
    // Territories 1, 3 and 4 share region 3, so the way back in UiDistrictTerritoryOf needs the
    // language as well. The other regions have one territory each.
    switch (territory) {
    case 0: return 0;
    case 1:
    case 3:
    case 4: return 3;
    case 2: return 4;
    case 5: return 2;
    case 6: return 1;
    case TERRITORY_INTERNATIONAL: return 5;
    default: return -1;
    }
}

int32_t UiDistrictTerritoryOf(int32_t region, uint32_t language)
{
    switch (region) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    // These are the languages UiDistrictShownLanguage gives for territories 1, 3 and 4; another
    // language names no territory in this region.
    case 3: return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : DISTRICT_NO_TERRITORY;
    case 4: return 2;
    case 5: return TERRITORY_INTERNATIONAL;
    default: return DISTRICT_NO_TERRITORY;
    }
}

uint32_t UiDistrictShownLanguage(int32_t territory, uint32_t language)
{
    // These territories are shown under one fixed language whatever language is passed in; the
    // others keep theirs. The two switches have to stay in step, or a choice in the dialog would
    // lead to the wrong territory.
    switch (territory) {
    case 1: return 1;
    case 3: return 6;
    case 4: return 8;
    case 5:
    case 6: return 7;
    default: return language;
    }
}

uint32_t UiCtlDistrictProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<DistrictList>::Proc(record, arg, out);
}

uint32_t UiCtlDistrictDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<DistrictDialog>::Proc(record, arg, out);
}
