// UiChSelect: the character selection screen and its sort control (see the
// header).
//
// The slot list is built afresh on every rebuild: the account's listed
// characters (summary first word 0) sorted by name with exact 16-bit
// comparison, then empty slots up to the capacity (2 + the account's extra
// slot unlock), then put in the chosen order: by name (1), grouped with the
// campaign-free characters first (2), or the player's custom order kept in
// text preference 1 (0). Requests that must not overlap (delete, play)
// disable the screen under a network wait dialog until their result (or
// the dialog's cancel) arrives.
#include "Products/Kv/Ui/UiChSelect.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiChInfo.h"
#include "Products/Kv/Ui/UiChModel.h"
#include "Products/Kv/Ui/UiChPrompt.h"
#include "Products/Kv/Ui/UiChSummary.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Keeps the selected name as the state the rest of the screen follows: SetSelection brings the
// information panel, the restriction notice, the buttons, the parent and the selector in line with
// it. Rebuild refills the parent and the selector from the session's list and then restores the
// selection. Play either enters at once or sends a request whose result event leads to EnterGame,
// which hands the parent a complete record. A notification or child creation may destroy the
// frame, so methods keep its handle in a local and test it before they touch members again. The
// functions at the end convert the custom order between slot numbers, bytes and preference text.
constexpr uint32_t kNameChars = 20;
// A selection can also be set by message, so its buffer takes more than the 20 units of a
// summary's name field; longer text is cut at 64.
constexpr uint32_t kSelectedChars = 64;
constexpr float kFade = 0.25f;
constexpr float kExtraFade = 0.5f;
constexpr uint32_t kClickSound = 175328;
constexpr uint32_t kPanelTexture = 296984;
constexpr uint32_t kStatusRename = 107;
constexpr uint32_t kTypeDelete = 12;
constexpr uint32_t kTypePlay = 17;
// These two numbers index different stores: 0 is read with PrefGetOption and holds the chosen
// order, 1 is read with PrefGetString and holds the custom slots.
constexpr uint32_t kOrderPref = 0;
constexpr uint32_t kOrderText = 1;
constexpr const char16_t* kForm = u"UiCharSelect";

// The "StatusOverride" items: caption and value.
constexpr uint32_t kStatusItems[4][2] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

// A name field filled to its capacity has no terminator, so the scan stops at the capacity as
// well. The view points into the caller's storage and must not outlive it.
std::u16string_view NameOf(const char16_t* name, uint32_t capacity)
{
    uint32_t n = 0;
    while (n < capacity && name[n] != 0) ++n;
    return {name, n};
}

std::u16string_view NameOf(const GcCharSummary& s) { return NameOf(s.name, kNameChars); }

// All 20 units take part, and a zero sorts before everything else, so "Ann" comes before "Anna".
// Case matters: "Zoe" comes before "adam", because Z is 90 and a is 97.
bool ByName(const GcCharSummary& a, const GcCharSummary& b)
{
    // Exact 16-bit comparison of the name units.
    return std::lexicographical_compare(a.name, a.name + kNameChars, b.name, b.name + kNameChars,
                                        [](char16_t x, char16_t y) { return uint16_t(x) < uint16_t(y); });
}

// A default entry is an empty slot: its zeroed summary has no first name unit. slotOrder is filled
// in for the custom order only.
struct Entry {
    int32_t slotOrder = -1;
    GcCharSummary summary{};
    bool IsCharacter() const { return summary.name[0] != 0; }
};

void ClickSound()
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kClickSound, name);
    UiPlaySound(name, 0);
}

// The information panel's background: a quad of texture 296984 over the
// panel's rectangle made 36 units taller.
uint32_t PanelBackgroundProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_BUILD) {
        float pos[2], size[2], parent[2];
        uint32_t flags = 0;
        FrGetGeometry(record->frame, pos, size, parent, &flags);
        // A panel 300 wide and 200 high gets a quad of 300 by 236. The quad is added before the
        // message goes on to the base procedure.
        const float rect[4] = {0, 0, size[0], size[1] + 36};
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(kPanelTexture, name);
        const uint32_t texSize[2] = {128, 128};
        const float src[2] = {0, 0}, srcSize[2] = {128, 128};
        FrAddTexture(record->frame, rect, name, texSize, src, srcSize, 7, 18, 7, nullptr);
    }
    return FrCallBaseProc(record, arg, out);
}

class ChSelect : public CtlInstanceOps {
public:
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    void OnBuildContent(uintptr_t) override
    {
        float pos[2], size[2], parent[2];
        uint32_t flags = 0;
        FrGetGeometry(frame, pos, size, parent, &flags);
        const float rect[4] = {0, 0, size[0], size[1]};
        UiArtAddPanelBand(frame, rect, 0);
    }
    // The buttons depend on the screen's enabled state, so disabling it for a request and enabling
    // it afterwards both pass through here.
    void OnEnable(uintptr_t) override { UpdateButtons(); }
    void OnShow(uintptr_t shown) override
    {
        if (const HFrame selector = Child(UI_CHSEL_SELECTOR)) FrShow(selector, shown != 0 ? 1 : 0);
    }
    void OnChildNotify(const FrNotifyRecord* n) override;
    void OnOsEvent(uintptr_t arg) override;

private:
    uint32_t characterCount = 0;
    uint32_t flags = 0;
    // Empty means no selection. The extra unit keeps the text terminated even when all 64 are
    // used, since the buffer is zeroed before each copy.
    char16_t selectedName[kSelectedChars + 1] = {};
    // The last known slot: it answers UI_CHSELECT_MSG_CHOSEN and stands in for the selector's
    // index when a character is created and the selector reports none.
    int32_t selectedSlot = 0;
    uint32_t slotCapacity = 2;
    int32_t sortOrder = 0;
    uint32_t extraCount = 0;   // the counter children 3 and 4 keep

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    bool HasSelection() const { return selectedName[0] != 0; }
    void Create();
    HFrame Button(int32_t id, uint32_t style, uint32_t text, const char16_t* name);
    void Title();
    void Rebuild(int32_t order);
    std::vector<Entry> Collect();
    void ApplyOrder(int32_t order, std::vector<Entry>& entries);
    void SetSelection(const char16_t* name, bool notify);
    void UpdateButtons();
    void UpdateRestriction();
    void UpdateSlotCount();
    void Play();
    void EnterGame(const char16_t* name);
    void OnDeleted(const char16_t* name);
    void OnRenamed(const UiChRenameDone* done);
    void RefreshAccount();
    void Fade(int32_t id, bool in, bool fromStart);
    void FadeExtra(int32_t id, bool in);
    void OnExtraNotify(const FrNotifyRecord* n);
    // A prompt that closes after starting a request (the delete prompt
    // confirms, then destroys itself) leaves the screen disabled while the
    // request's wait dialog is up.
    void EnableUnlessWaiting()
    {
        if (Child(UI_CHSEL_DELETE_WAIT) == 0 && Child(UI_CHSEL_PLAY_WAIT) == 0) FrEnable(frame, 1);
    }
};

bool ChSelect::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CREATED:
        return CtlAfterBase(record, arg, out, result, [this] { Create(); });
    case UI_MSG_CHAPTERS_CHANGED: RefreshAccount(); return true;
    case UI_CHSELECT_MSG_CHOSEN:
        if (out != nullptr) *static_cast<int32_t*>(out) = selectedSlot;
        return true;
    // Selects a name and plays it at once, without telling the parent about the selection. A null
    // or empty name only clears the selection, and the frame is tested first because SetSelection
    // can end with it destroyed.
    case 65: {
        const HFrame self = frame;
        SetSelection(reinterpret_cast<const char16_t*>(arg), false);
        if (FrIsValid(self) != 0 && HasSelection()) Play();
        return true;
    }
    case UI_CHSELECT_MSG_CHOOSE_NAME: SetSelection(reinterpret_cast<const char16_t*>(arg), false); return true;
    default: return false;
    }
}

HFrame ChSelect::Button(int32_t id, uint32_t style, uint32_t text, const char16_t* name)
{
    const HFrame b = FrCreate(frame, style, id, UiCtlBtnProc, 0, name);
    if (FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(text));
    return b;
}

// Kept apart from Create because RefreshAccount destroys the title and makes a new one.
void ChSelect::Title()
{
    FrCreate(frame, 0x9000, UI_CHSEL_TITLE, UiCtlBannerTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(452)),
             u"Title");
}

void ChSelect::Create()
{
    const HFrame self = frame;
    FrSetMouseFlags(self, 0, 0xFFFFFFFFu);
    Title();
    Button(UI_CHSEL_LOGOUT, 0x88800, 450, u"Logout");
    // Play and create each exist twice. UpdateButtons shows the first of each pair while a
    // character is selected and the NOCHAR one while none is.
    Button(UI_CHSEL_PLAY, 0x188000, 451, u"Play");
    Button(UI_CHSEL_PLAY_NOCHAR, 0x88000, 451, u"PlayNoChar");
    Button(UI_CHSEL_CREATE, 0x88000, 447, u"CharCreate");
    Button(UI_CHSEL_CREATE_NOCHAR, 0x188000, 447, u"CharCreateNoChar");
    Button(UI_CHSEL_DELETE, 0x88002, 448, u"CharDelete");
    Button(UI_CHSEL_EDIT_ACCOUNT, 0x88000, 449, u"EditAcct");
    const HFrame status = FrCreate(self, 0, UI_CHSEL_STATUS, UiCtlDropListProc, 0, u"StatusOverride");
    if (FrIsValid(self) == 0) return;
    if (FrIsValid(status) != 0) {
        for (const auto& item : kStatusItems) {
            const CtlDropListItem add{reinterpret_cast<const char16_t*>(TextEncodeId(item[0])), item[1]};
            FrSendMsg(status, CTL_DROP_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
        }
        FrSendMsg(status, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
    }
    const HFrame selector = FrCreate(self, 0, UI_CHSEL_SELECTOR, UiChSelectorProc, 0, u"Selector");
    if (FrIsValid(selector) != 0) FrSetOrder(selector, -1);
    const HFrame sort = FrCreate(self, 0x300, UI_CHSEL_SORT, UiChSortProc, 0, u"Sort");
    if (FrIsValid(sort) != 0) FrSetOrder(sort, 2);
    const HFrame count = FrCreate(self, 0x1000, UI_CHSEL_SLOT_COUNT, CtlTextProc, 0, u"SlotCount");
    if (FrIsValid(count) != 0) FrSendMsg(count, CTL_TEXT_MSG_EFFECTS, 8, nullptr);
    if (FrIsValid(self) == 0) return;

    // With no name kept, the first Rebuild selects the session's current character if it is
    // listed.
    selectedName[0] = 0;
    // The children have to exist by now, since Rebuild fills the selector and the slot count
    // through messages to them.
    Rebuild(PrefGetOption(kOrderPref));
    if (FrIsValid(self) == 0) return;
    LogMsg(LOG_LEVEL_WARNING, "UiChSelect: %u characters in %u slots", characterCount, slotCapacity);
    FrFadeAlpha(self, FR_FADE_FROM_START, 0.0f, 1.0f, kFade);
    // A new account goes straight on to character creation.
    if (characterCount == 0) {
        if (const HFrame create = Child(UI_CHSEL_CREATE)) FrSendMsg(create, CTL_BTN_MSG_CLICK, 0, nullptr);
        // The click can make the parent replace this screen, so the form and the registrations
        // follow only while the frame is still there.
        if (FrIsValid(self) == 0) return;
    }
    FrApplyForm(self, kForm);
    FrRegisterMsg(self, UI_MSG_CHAPTERS_CHANGED);
    FrRegisterMsg(self, FR_MSG_OS_EVENT);
}

// Walks the session's list until an index is refused, skipping entries with a non-zero status
// without stopping at them. The result keeps the session's order, so the callers sort it.
std::vector<Entry> ChSelect::Collect()
{
    std::vector<Entry> entries;
    GcCharSummary summary{};
    for (uint32_t index = 0; GcGetCharacter(index, &summary) != 0; ++index) {
        if (summary.status != 0) continue;
        Entry e;
        e.summary = summary;
        // The name is read within its field: an unterminated one is cut.
        entries.push_back(e);
    }
    return entries;
}

// Collects and orders the entries, clears the parent and the selector, hands both the same entries
// one by one, and finally restores the selection. It can be called again at any later change of
// the list.
void ChSelect::Rebuild(int32_t order)
{
    const HFrame self = frame;
    sortOrder = order;
    std::vector<Entry> entries = Collect();
    characterCount = uint32_t(entries.size());
    // characterCount has to be set first because the slot text shows it, and the call refreshes
    // slotCapacity, which the padding below depends on.
    UpdateSlotCount();
    // The name order comes first in every mode: the stored custom bytes refer to positions in it,
    // and the grouping keeps it within each group.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return ByName(a.summary, b.summary); });
    while (entries.size() < slotCapacity) entries.push_back(Entry{});
    ApplyOrder(order, entries);

    FrNotifyParent(self, UI_CHSEL_NOTE_CLEAR, 0, 0);
    if (FrIsValid(self) == 0) return;
    if (const HFrame selector = Child(UI_CHSEL_SELECTOR)) FrSendMsg(selector, UI_CHSELECTOR_MSG_CLEAR, 0, nullptr);
    for (const Entry& e : entries) {
        // An empty slot is announced with both pointers null, so the parent and the selector
        // receive one entry for each slot in the same order.
        UiChSelectAdd add{nullptr, nullptr};
        if (e.IsCharacter()) {
            add.summary = &e.summary;
            add.model = UiChModelCreate();
            // A new model starts at count 0. This reference carries it through both calls, so a
            // receiver that takes and drops its own reference cannot destroy it before the other
            // has seen it.
            if (add.model != nullptr) UiChModelAddRef(add.model);
        }
        FrNotifyParent(self, UI_CHSEL_NOTE_ADD, reinterpret_cast<uintptr_t>(&add), 0);
        if (FrIsValid(self) != 0)
            if (const HFrame selector = Child(UI_CHSEL_SELECTOR))
                FrSendMsg(selector, UI_CHSELECTOR_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
        // The release comes before the validity test, so the reference is given back even when the
        // frame was destroyed on the way.
        if (add.model != nullptr) UiChModelRelease(add.model);
        if (FrIsValid(self) == 0) return;
    }

    // The selection: kept, else the session's current character when listed.
    char16_t name[kSelectedChars + 1] = {};
    if (HasSelection()) {
        // The name is copied out because SetSelection clears selectedName before it reads its
        // argument; passing the member itself would select nothing.
        std::memcpy(name, selectedName, sizeof name);
    } else {
        GcCharSummary current{};
        GcGetCharacterByName(nullptr, &current);
        if (current.name[0] != 0 && current.status == 0) {
            const std::u16string_view n = NameOf(current);
            std::copy(n.begin(), n.end(), name);
        }
    }
    // The parent was cleared above, so it is told the selection again even when the name has not
    // changed.
    SetSelection(name[0] != 0 ? name : nullptr, true);
    if (FrIsValid(self) == 0) return;
    int32_t index = -1;
    if (const HFrame selector = Child(UI_CHSEL_SELECTOR)) FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECTED, 0, &index);
    // A selector without a selected entry leaves -1, which is kept as slot 0.
    selectedSlot = index < 0 ? 0 : index;
}

void ChSelect::ApplyOrder(int32_t order, std::vector<Entry>& entries)
{
    // The entries arrive sorted by name with the empty slots behind them, which is already order
    // 1. A value other than 1 and 2 falls through to the custom order.
    if (order == 1) return;
    if (order == 2) {
        // Ranks an entry: 0 campaign-free, 1 other characters, 2 characters whose summary cannot
        // be decoded, 3 empty slots. The size is tested before decoding, so a size larger than the
        // data field never reaches the decoder.
        auto group = [](const Entry& e) {
            if (!e.IsCharacter()) return 3;
            UiChSummary decoded;
            UiChSummaryInit(&decoded, 0);
            uint32_t error = 0;
            if (e.summary.size > sizeof e.summary.data ||
                UiChSummaryDecode(&decoded, e.summary.size, e.summary.data, &error) == 0 || error != 0)
                return 2;
            return decoded.campaignFree != 0 ? 0 : 1;
        };
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return group(a) < group(b); });
        return;
    }
    bool rewrite = false;
    // slots[k] is the place of the k-th entry in name order. Stored bytes 2, 1 give the slots 1,
    // 0, so the second name is shown first.
    const std::vector<int32_t> slots =
        UiChCustomSlots(UiChOrderRead(), characterCount, uint32_t(entries.size()), &rewrite);
    for (size_t k = 0; k < entries.size(); ++k) entries[k].slotOrder = slots[k];
    // Saved only when the stored bytes did not fit the present list; the repaired order then
    // becomes the stored one.
    if (rewrite) UiChOrderWrite(UiChCustomBytes(slots, characterCount, uint32_t(entries.size())));
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.slotOrder < b.slotOrder; });
}

void ChSelect::Fade(int32_t id, bool in, bool fromStart)
{
    const HFrame child = Child(id);
    if (child == 0) return;
    // A child just created fades in from 0, while an existing one goes on from its present
    // opacity, so selecting another character does not make it blink. A missing child is skipped.
    if (in) FrFadeAlpha(child, fromStart ? uint32_t(FR_FADE_FROM_START) : 0u, 0.0f, 1.0f, kFade);
    else FrFadeAlpha(child, FR_FADE_FROM_START, 1.0f, 0.0f, kFade);
}

// Children 3 and 4 fade from wherever their opacity stands.
void ChSelect::FadeExtra(int32_t id, bool in)
{
    if (const HFrame child = Child(id)) FrFadeAlpha(child, 0, in ? 0.0f : 1.0f, in ? 1.0f : 0.0f, kExtraFade);
}

// Children 3 and 4: child 3's code 6 brings child 4 in and takes itself
// out; its code 7 sets the counter and shows child 3 while it is not 0;
// child 4's code 8 counts one down (a non-zero argument), shows child 3
// while the counter is above 0 and takes child 4 out.
void ChSelect::OnExtraNotify(const FrNotifyRecord* n)
{
    if (n->childId == UI_CHSEL_EXTRA_A && n->code == 6) {
        FadeExtra(UI_CHSEL_EXTRA_B, true);
        FadeExtra(UI_CHSEL_EXTRA_A, false);
    } else if (n->childId == UI_CHSEL_EXTRA_A && n->code == 7) {
        extraCount = uint32_t(n->arg);
        if (extraCount != 0) FadeExtra(UI_CHSEL_EXTRA_A, true);
    } else if (n->childId == UI_CHSEL_EXTRA_B && n->code == 8) {
        // The counter is unsigned, so the test for 0 keeps it from wrapping round.
        if (n->arg != 0 && extraCount > 0) --extraCount;
        FadeExtra(UI_CHSEL_EXTRA_A, extraCount > 0);
        FadeExtra(UI_CHSEL_EXTRA_B, false);
    }
}

// Replaces the selection and updates what depends on it. A null or empty name clears it, and name
// must not point into selectedName, which is zeroed first. Callers pass notify as false when the
// parent needs no selection notice.
void ChSelect::SetSelection(const char16_t* name, bool notify)
{
    const HFrame self = frame;
    std::memset(selectedName, 0, sizeof selectedName);
    if (name != nullptr) {
        const std::u16string_view n = NameOf(name, kSelectedChars);
        std::copy(n.begin(), n.end(), selectedName);
    }
    if (HasSelection()) {
        HFrame info = Child(UI_CHSEL_INFO);
        // The panel is made at the first selection with the name as its creation parameter. Later
        // selections only send it the new name, and the flag decides where its fade starts.
        const bool created = info == 0;
        if (created) {
            info = FrCreate(self, 0, UI_CHSEL_INFO, UiChInfoProc, reinterpret_cast<uintptr_t>(selectedName), u"Info");
            if (FrIsValid(self) == 0) return;
            if (FrIsValid(info) != 0) {
                FrAddProc(info, PanelBackgroundProc, 0);
                FrSetOrder(info, 1);
                FrApplyForm(self, kForm);
            }
        } else {
            FrSendMsg(info, UI_CHINFO_MSG_SHOW, reinterpret_cast<uintptr_t>(selectedName), nullptr);
        }
        Fade(UI_CHSEL_INFO, true, created);
        // The check asks the information panel for the character's data, so it has to run after
        // the panel has been given the new name.
        UpdateRestriction();
    } else {
        // Both children stay alive and are only faded out, ready for the next selection.
        Fade(UI_CHSEL_INFO, false, false);
        Fade(UI_CHSEL_RESTRICT, false, false);
        flags &= ~2u;
    }
    UpdateButtons();
    if (notify) {
        // The parent receives a pointer into selectedName, which holds this name only until the
        // next change of selection.
        FrNotifyParent(self, UI_CHSEL_NOTE_SELECTED, HasSelection() ? reinterpret_cast<uintptr_t>(selectedName) : 0, 0);
        if (FrIsValid(self) == 0) return;
    }
    if (const HFrame selector = Child(UI_CHSEL_SELECTOR))
        FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, HasSelection() ? reinterpret_cast<uintptr_t>(selectedName) : 0,
                  nullptr);
}

// Shows a notice when the account lacks what the selected character needs. A campaign-free
// character is checked by its profession against the chapter set, another by its campaign against
// the chapter access.
void ChSelect::UpdateRestriction()
{
    const HFrame info = Child(UI_CHSEL_INFO);
    if (info == 0) return;
    // These values stand when the panel leaves a query unanswered: not valid and profession 11
    // both mean that no restriction is shown.
    uint32_t valid = 0, campaignFree = 0, campaign = 0, profession = 11;
    FrSendMsg(info, UI_CHINFO_MSG_VALID, 0, &valid);
    FrSendMsg(info, UI_CHINFO_MSG_CAMPAIGN_FREE, 0, &campaignFree);
    FrSendMsg(info, UI_CHINFO_MSG_CAMPAIGN, 0, &campaign);
    FrSendMsg(info, UI_CHINFO_MSG_PROFESSION, 0, &profession);
    bool restricted = false;
    uint32_t check = campaign;
    if (valid != 0 && profession != 11) {
        check = campaignFree != 0 ? ConstGetProfessionValue(profession) : campaign;
        const uint32_t held = campaignFree != 0 ? MsCliGetChapterSet() : MsCliGetChapterAccess();
        // Each bit of held stands for one number. With held 5 (binary 101), check 2 finds its bit
        // set and is allowed, while check 1 is restricted. Numbers from 32 up are caught first,
        // because shifting a 32-bit value that far is undefined.
        restricted = check >= 32 || ((held >> check) & 1) == 0;
    }
    if (!restricted) {
        flags &= ~2u;
        Fade(UI_CHSEL_RESTRICT, false, false);
        return;
    }
    flags |= 2u;
    // Numbers 1 to 5 put the chapter's text into the message, 0 has a message of its own, and
    // anything else gets the general one, so ConstGetChapterValueB is asked only within 1 to 5.
    EncodedText text = check >= 1 && check <= 5 ? TextEncodeIdArgs(459, 10, TextEncodeId(ConstGetChapterValueB(check)), 0)
                       : check == 0             ? TextEncodeId(85984)
                                                : TextEncodeId(1260);
    HFrame notice = Child(UI_CHSEL_RESTRICT);
    const bool created = notice == 0;
    if (created) {
        notice = FrCreate(frame, 0, UI_CHSEL_RESTRICT, CtlTextProc, reinterpret_cast<uintptr_t>(text), u"TxtCharRestrict");
        if (FrIsValid(notice) == 0) return;
        FrAddProc(notice, UiCtlHintProc, 2);
        FrSetOrder(notice, 1);
        FrApplyForm(frame, kForm);
    } else {
        // An existing notice is given the new text, since two restricted characters in a row may
        // lack different chapters.
        FrSendMsg(notice, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
    }
    Fade(UI_CHSEL_RESTRICT, true, created);
}

// Works everything out afresh from the enabled state, the selection and the counts, so it has to
// be called after a change to any of them.
void ChSelect::UpdateButtons()
{
    const bool e = FrIsEnabled(frame) != 0;
    const bool s = HasSelection();
    auto set = [&](int32_t id, bool shown, bool enabled) {
        const HFrame child = Child(id);
        if (child == 0) return;
        FrShow(child, shown ? 1 : 0);
        FrEnable(child, enabled ? 1 : 0);
    };
    // With 2 characters in 2 slots both create buttons are disabled. The NOCHAR play button, shown
    // only without a selection, is disabled whenever it is visible, because enabling it needs a
    // selection.
    const bool canCreate = e && characterCount < slotCapacity;
    set(UI_CHSEL_PLAY, s, e && s);
    set(UI_CHSEL_PLAY_NOCHAR, !s, e && s);
    set(UI_CHSEL_CREATE, s, canCreate);
    set(UI_CHSEL_CREATE_NOCHAR, !s, canCreate);
    set(UI_CHSEL_DELETE, true, e && characterCount > 0 && s);
    set(UI_CHSEL_EDIT_ACCOUNT, true, e);
    set(UI_CHSEL_LOGOUT, true, e);
    if (const HFrame status = Child(UI_CHSEL_STATUS)) FrEnable(status, e && s ? 1 : 0);
}

// Overwrites slotCapacity, so a caller that needs the old value must use it first. A feature count
// of 3 gives 5 slots.
void ChSelect::UpdateSlotCount()
{
    slotCapacity = 2 + GcGetFeatureCount(1);
    if (const HFrame count = Child(UI_CHSEL_SLOT_COUNT))
        FrSendMsg(count, CTL_TEXT_MSG_SET_TEXT,
                  reinterpret_cast<uintptr_t>(TextEncodeIdArgs(41843, 1, slotCapacity, 2, characterCount, 0)), nullptr);
}

// Needs a selection. A blocking server status ends in a prompt or an error, the session's current
// character enters at once, and another character has to be requested first.
void ChSelect::Play()
{
    ED_ASSERT_MSG(HasSelection(), "UiChSelect: play without a selection");
    const HFrame self = frame;
    GcCharSummary summary{};
    GcGetCharacterByName(selectedName, &summary);
    // A non-zero server status keeps the character from being played. Status 107 opens the rename
    // prompt, and the others are shown as an error.
    if (summary.serverStatus != 0) {
        if (summary.serverStatus == kStatusRename) UiChRenameOpen(self, selectedName);
        else UiErrorShowCode(self, UI_CHSEL_ERROR, summary.serverStatus);
        return;
    }
    GcCharSummary current{};
    GcGetCharacterByName(nullptr, &current);
    // The session already has this character, so there is no result to wait for.
    if (current.name[0] != 0 && NameOf(current) == NameOf(selectedName, kSelectedChars)) {
        EnterGame(selectedName);
        return;
    }
    FrEnable(self, 0);
    // The wait child must exist before the request is sent: OnOsEvent takes a play result only
    // while it is there.
    FrCreate(self, 0, UI_CHSEL_PLAY_WAIT, DlgNetCancel, 0, nullptr);
    if (FrIsValid(self) == 0) return;
    const uint32_t words[2] = {0, 0};
    FrUiBroadcast<UI_MSG_PLAYING>(words);
    if (FrIsValid(self) == 0) return;
    GcPlayCharacter(selectedName);
}

void ChSelect::EnterGame(const char16_t* name)
{
    GcCharSummary summary{};
    GcGetCharacterByName(name, &summary);
    // The list may have changed since the request (a stored summary, event
    // 36): a character that is no longer there is not played.
    if (summary.name[0] == 0 || NameOf(summary) != NameOf(name, kSelectedChars)) {
        LogMsg(LOG_LEVEL_ERROR, "UiChSelect: the character to play is no longer listed");
        return;
    }
    int32_t chosen = 0;
    uint32_t statusValue = 0;
    if (const HFrame status = Child(UI_CHSEL_STATUS)) {
        // The list is asked twice, first for the chosen entry and then for that entry's value,
        // because the two differ: the first item carries 1 and the last carries 0.
        FrSendMsg(status, CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&chosen), nullptr);
        CtlDropListValue value{chosen, 0};
        FrSendMsg(status, CTL_DROP_LIST_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&value), nullptr);
        statusValue = value.value;
    }
    // The four items carry the values 0 to 3, and without the list the value stays 0.
    ED_ASSERT_MSG(statusValue < 4, "UiChSelect: status override out of range");
    UiChPlayRecord record{};
    std::memcpy(record.id, summary.value, sizeof record.id);
    std::memcpy(record.name, summary.name, sizeof record.name);
    // The size is capped at the record's data field, so a reader that goes by size stays within
    // the record.
    record.size = std::min<uint32_t>(summary.size, sizeof record.data);
    std::memcpy(record.data, summary.data, sizeof record.data);
    record.statusOverride = statusValue;
    // The record lives on the stack, so the parent has to copy it before the notification returns.
    FrNotifyParent(frame, UI_CHSEL_NOTE_PLAY, reinterpret_cast<uintptr_t>(&record), 0);
}

void ChSelect::OnChildNotify(const FrNotifyRecord* n)
{
    const HFrame self = frame;
    if (n->code == 6 && n->childId != 0) ClickSound();
    switch (n->childId) {
    case UI_CHSEL_LOGOUT:
        if (n->code == 6) FrNotifyParent(self, UI_CHSEL_NOTE_LOGOUT, 0, 0);
        break;
    case UI_CHSEL_PLAY:
    case UI_CHSEL_PLAY_NOCHAR:
        if (n->code == 6 && HasSelection()) Play();
        break;
    case UI_CHSEL_CREATE:
    case UI_CHSEL_CREATE_NOCHAR: {
        if (n->code != 6) break;
        int32_t index = -1;
        if (const HFrame selector = Child(UI_CHSEL_SELECTOR)) FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECTED, 0, &index);
        // The new character goes into the slot the selector has selected, or into the last known
        // one when it reports -1.
        if (index == -1) index = selectedSlot;
        FrNotifyParent(self, UI_CHSEL_NOTE_CREATE, uintptr_t(index), 0);
        // With the name forgotten, a following Rebuild can turn to the session's current character
        // instead of the old selection.
        if (FrIsValid(self) != 0) std::memset(selectedName, 0, sizeof selectedName);
        break;
    }
    case UI_CHSEL_DELETE:
        if (n->code == 6 && HasSelection()) UiChDeleteOpen(self, selectedName);
        break;
    case UI_CHSEL_EDIT_ACCOUNT:
        if (n->code == 6) FrNotifyParent(self, UI_CHSEL_NOTE_EDIT_ACCOUNT, 0, 0);
        break;
    case UI_CHSEL_DELETE_PROMPT:
        // Codes 2 and 3 disable and enable the screen around the prompt. Code 6 puts up the delete
        // wait, which makes a later code 3 leave the screen disabled.
        if (n->code == 2) FrEnable(self, 0);
        else if (n->code == 3) EnableUnlessWaiting();
        else if (n->code == 6 && n->arg != 0) {
            // The argument points to the sender's text, so the name is copied before the calls
            // below and used from the copy.
            char16_t name[kNameChars + 1] = {};
            const std::u16string_view v = NameOf(reinterpret_cast<const char16_t*>(n->arg), kNameChars);
            std::copy(v.begin(), v.end(), name);
            FrEnable(self, 0);
            FrCreate(self, 0, UI_CHSEL_DELETE_WAIT, DlgNetCancel, 0, nullptr);
            // The request follows the wait child, because a delete result that finds no wait child
            // is dropped.
            if (FrIsValid(self) != 0) GcDeleteCharacter(name);
        }
        break;
    case UI_CHSEL_RENAME_PROMPT:
        if (n->code == 2) FrEnable(self, 0);
        else if (n->code == 3) EnableUnlessWaiting();
        else if (n->code == 6 && n->arg != 0) OnRenamed(reinterpret_cast<const UiChRenameDone*>(n->arg));
        break;
    case UI_CHSEL_SELECTOR:
        if (n->code == 7 && n->arg != 0) {
            // The note and its name are copied first, since SetSelection sends messages back to
            // the selector that owns them.
            const UiChSelectorNote note = *reinterpret_cast<const UiChSelectorNote*>(n->arg);
            char16_t name[kNameChars + 1] = {};
            if (note.name != nullptr) {
                const std::u16string_view v = NameOf(note.name, kNameChars);
                std::copy(v.begin(), v.end(), name);
            }
            SetSelection(note.name != nullptr ? name : nullptr, true);
            if (FrIsValid(self) == 0) return;
            // The selector's -1 is stored as slot 0, so the create path always has a slot to pass
            // on.
            selectedSlot = note.slot == -1 ? 0 : note.slot;
            if (note.activate != 0) {
                // Activating an entry clicks the matching button, so it takes the same path as a
                // press by the player: play for a character, create for an empty slot.
                const HFrame button = Child(note.name != nullptr ? UI_CHSEL_PLAY : UI_CHSEL_CREATE);
                if (button != 0) FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
            }
        }
        break;
    case UI_CHSEL_SORT:
        if (n->code == 6) {
            // The choice is stored before the list is rebuilt, so the next screen opens in the
            // same order.
            PrefSetOption(kOrderPref, int32_t(n->arg));
            Rebuild(int32_t(n->arg));
        }
        break;
    case UI_CHSEL_DELETE_WAIT:
        // Only the request is cancelled here. The wait child stays, and the result event removes
        // it and enables the screen again.
        if (n->code == 7) GcCancelRequestType(kTypeDelete);
        break;
    case UI_CHSEL_PLAY_WAIT:
        if (n->code == 7) GcCancelRequestType(kTypePlay);
        break;
    case UI_CHSEL_EXTRA_A:
    case UI_CHSEL_EXTRA_B: OnExtraNotify(n); break;
    default: break;
    }
}

// words[0] is the event's code and words[2] the size of its data, which is checked before a result
// is copied out.
void ChSelect::OnOsEvent(uintptr_t arg)
{
    const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
    if (event == nullptr) return;
    const HFrame self = frame;
    const uint32_t code = event->words[0];
    switch (code) {
    case 20:
    case GC_NOTIFY_ACCOUNT_UPDATE: RefreshAccount(); break;
    case GC_NOTIFY_DELETE_CHARACTER: {
        if (Child(UI_CHSEL_DELETE_WAIT) == 0) break;   // not this screen's request
        if (event->words[2] < sizeof(GcName20Record) || event->data == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "UiChSelect: delete result of %u bytes", event->words[2]);
            break;
        }
        GcName20Record r{};
        std::memcpy(&r, event->data, sizeof r);
        // The wait child goes before the screen is enabled, and the validity test follows because
        // either step may end with this frame destroyed.
        FrDestroy(Child(UI_CHSEL_DELETE_WAIT));
        FrEnable(self, 1);
        if (FrIsValid(self) == 0) return;
        if (r.result == GC_RESULT_OK) {
            char16_t name[kNameChars + 1] = {};
            const std::u16string_view v = NameOf(r.name, kNameChars);
            std::copy(v.begin(), v.end(), name);
            OnDeleted(name);
        } else if (r.result != GC_RESULT_CANCELLED) {
            UiErrorShow(self, UI_CHSEL_ERROR, event);
        }
        break;
    }
    case GC_NOTIFY_PLAY_CHARACTER: {
        if (Child(UI_CHSEL_PLAY_WAIT) == 0) break;
        if (event->words[2] < sizeof(uint32_t) || event->data == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "UiChSelect: play result of %u bytes", event->words[2]);
            break;
        }
        uint32_t result = 0;
        std::memcpy(&result, event->data, sizeof result);
        FrDestroy(Child(UI_CHSEL_PLAY_WAIT));
        FrEnable(self, 1);
        if (FrIsValid(self) == 0) return;
        if (result == GC_RESULT_OK) {
            // Only the result code is read from the event, so the name comes from the current
            // selection, and EnterGame checks that it is still listed.
            if (HasSelection()) EnterGame(selectedName);
        } else if (result != GC_RESULT_CANCELLED) {
            UiErrorShow(self, UI_CHSEL_ERROR, event);
        }
        break;
    }
    // A stored summary can change the list itself, so everything is rebuilt in the order now
    // shown.
    case GC_NOTIFY_STORE_SUMMARY: Rebuild(sortOrder); break;
    default: break;
    }
}

// Removes the character from the parent and the selector, takes its place out of the stored custom
// order and then rebuilds. The stored order has to be corrected before Rebuild reads it, or each
// name behind the deleted one would take its neighbour's slot.
void ChSelect::OnDeleted(const char16_t* name)
{
    const HFrame self = frame;
    if (characterCount == 0) {
        // The session reported a delete this screen does not list.
        LogMsg(LOG_LEVEL_ERROR, "UiChSelect: a deleted character while none is listed");
        return;
    }
    FrNotifyParent(self, UI_CHSEL_NOTE_DELETED, reinterpret_cast<uintptr_t>(name), 0);
    if (FrIsValid(self) == 0) return;
    if (const HFrame selector = Child(UI_CHSEL_SELECTOR)) {
        FrSendMsg(selector, UI_CHSELECTOR_MSG_REMOVE, reinterpret_cast<uintptr_t>(name), nullptr);
        if (FrIsValid(self) == 0) return;
    }
    // Cleared directly rather than through SetSelection, so the parent gets no selection notice
    // before Rebuild makes a new selection.
    std::memset(selectedName, 0, sizeof selectedName);
    UpdateButtons();
    Fade(UI_CHSEL_INFO, false, false);
    Fade(UI_CHSEL_RESTRICT, false, false);

    // The custom order without the deleted character: its slot is taken out
    // and every other character keeps its own.
    std::vector<Entry> entries = Collect();
    Entry gone;
    const std::u16string_view v = NameOf(name, kNameChars);
    std::copy(v.begin(), v.end(), gone.summary.name);
    // The stored bytes were written while this character was still listed, one for each name in
    // order. It is put back by name alone so that bytes and names line up again.
    entries.push_back(gone);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return ByName(a.summary, b.summary); });
    // Counted before the empty slots are added, with the deleted character included.
    const uint32_t characters = uint32_t(entries.size());
    while (entries.size() < slotCapacity) entries.push_back(Entry{});
    bool rewrite = false;
    std::vector<int32_t> slots = UiChCustomSlots(UiChOrderRead(), characters, uint32_t(entries.size()), &rewrite);
    for (size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].IsCharacter() && NameOf(entries[k].summary) == v) {
            // For the slots 2, 0, 1 and the second name deleted, 2, 1 remain. The freed slot 0
            // belongs to no character, so the next Rebuild gives it to an empty entry and the
            // others stay where they were.
            slots.erase(slots.begin() + std::ptrdiff_t(k));
            break;
        }
    }
    UiChOrderWrite(UiChCustomBytes(slots, characters - 1, uint32_t(slots.size())));

    --characterCount;
    if (characterCount == 0) {
        // With nobody left to select, the selection is cleared and the parent is asked to start
        // creating a character in slot 0.
        SetSelection(nullptr, false);
        if (FrIsValid(self) == 0) return;
        FrNotifyParent(self, UI_CHSEL_NOTE_CREATE, 0, 0);
        if (FrIsValid(self) == 0) return;
    }
    Rebuild(sortOrder);
}

void ChSelect::OnRenamed(const UiChRenameDone* done)
{
    const HFrame self = frame;
    Fade(UI_CHSEL_INFO, false, false);
    char16_t newName[kNameChars + 1] = {};
    const std::u16string_view v = NameOf(done->newName, kNameChars);
    std::copy(v.begin(), v.end(), newName);
    UiChSelectRenamed names{};
    std::memcpy(names.oldName, done->oldName, sizeof names.oldName);
    std::memcpy(names.newName, done->newName, sizeof names.newName);
    // The parent is not notified of the selection here, since it still knows the old name; the
    // notification below gives it both names.
    SetSelection(newName, false);
    if (FrIsValid(self) == 0) return;
    FrNotifyParent(self, UI_CHSEL_NOTE_RENAMED, reinterpret_cast<uintptr_t>(&names), 0);
    if (FrIsValid(self) == 0) return;
    if (const HFrame selector = Child(UI_CHSEL_SELECTOR))
        FrSendMsg(selector, UI_CHSELECTOR_MSG_RENAME, reinterpret_cast<uintptr_t>(&names), nullptr);
}

void ChSelect::RefreshAccount()
{
    const HFrame self = frame;
    if (const HFrame title = Child(UI_CHSEL_TITLE)) FrDestroy(title);
    Title();
    FrApplyForm(self, kForm);
    // The new capacity is kept apart from slotCapacity until the missing slots have been added:
    // going from 2 to 4 adds two empty entries. When it has not grown the loop adds nothing, and
    // the listed characters are left alone.
    const uint32_t capacity = 2 + GcGetFeatureCount(1);
    for (uint32_t slot = slotCapacity; slot < capacity; ++slot) {
        UiChSelectAdd add{nullptr, nullptr};
        FrNotifyParent(self, UI_CHSEL_NOTE_ADD, reinterpret_cast<uintptr_t>(&add), 0);
        if (FrIsValid(self) == 0) return;
        if (const HFrame selector = Child(UI_CHSEL_SELECTOR))
            FrSendMsg(selector, UI_CHSELECTOR_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
    }
    // Comes after the loop because it replaces the old capacity the loop starts from; the create
    // buttons then follow the new one.
    UpdateSlotCount();
    UpdateButtons();
}

// The sort control: a caption and a drop list of the three orders.
class Sort : public CtlInstanceOps {
public:
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [&] {
            const HFrame list = FrCreate(frame, 0x300, 0, UiCtlDropListProc, 0, nullptr);
            if (FrIsValid(list) != 0) {
                const uint32_t captions[3] = {33901, 33903, 34767};
                // The position of a caption is the order number that ApplyOrder understands, and
                // it is also stored as the item's value.
                for (uint32_t order = 0; order < 3; ++order) {
                    const CtlDropListItem add{reinterpret_cast<const char16_t*>(TextEncodeId(captions[order])), order};
                    FrSendMsg(list, CTL_DROP_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
                }
                const int32_t order = PrefGetOption(kOrderPref);
                // A stored value outside 0 to 2 shows the first item, in line with ApplyOrder,
                // which treats it as the custom order.
                FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uintptr_t(order >= 0 && order < 3 ? order : 0), nullptr);
            }
            const HFrame caption =
                FrCreate(frame, 0x2300, 1, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(36213)), nullptr);
            if (FrIsValid(caption) != 0) FrSetFont(caption, 8);
        });
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        // The list's codes above 5 go to the parent unchanged, so the selection screen receives
        // the chosen order as code 6 of the sort control itself.
        if (n->childId == 0 && n->code > 5) FrNotifyParent(frame, n->code, n->arg, n->data);
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Arrange(r, t); });
    }

    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Arrange(r, t); });
    }

private:
    // The caption at the left, centred vertically; half a font height; the
    // drop list at the left, top-aligned.
    void Arrange(float* rect, float* total)
    {
        const float available[2] = {rect[2] - rect[0], rect[3] - rect[1]};
        float x = rect[0];
        auto place = [&](int32_t id, bool centre) {
            const HFrame child = FrGetChildById(frame, id);
            if (child == 0) return;
            float size[2] = {0, 0};
            FrMeasure(child, available, size);
            // One routine serves both messages: with a total it only adds up widths and keeps the
            // greatest height, without one it positions the children.
            if (total != nullptr) {
                total[0] += size[0];
                total[1] = std::max(total[1], size[1]);
            } else {
                // The list's far edge is put on rect[3]. In an area from 0 to 40, a caption 20
                // high starts at 10 and a list 24 high starts at 16.
                const float y = centre ? rect[1] + (available[1] - size[1]) / 2 : rect[3] - size[1];
                const float pos[2] = {x, y};
                FrSetPos(child, pos, size);
            }
            x += size[0];
        };
        // The caption has to be placed first, because x moves on by its width and the gap before
        // the list is placed.
        place(1, true);
        const float gap = FrGetFontHeight(frame) / 2;
        x += gap;
        if (total != nullptr) total[0] += gap;
        place(0, false);
    }
};

} // namespace

// Turns stored bytes, each a slot number plus 1, into a permutation of 0 to count - 1. Zero,
// out-of-range and repeated bytes are dropped and their entries get the lowest free slots. With
// stored 3, 3 and a count of 3, the first entry takes slot 2, the second byte is a repeat, and the
// result is 2, 0, 1.
std::vector<int32_t> UiChCustomSlots(const std::vector<uint8_t>& stored, uint32_t characters, uint32_t count,
                                     bool* rewrite)
{
    std::vector<int32_t> slots(count, -1);
    std::vector<bool> taken(count, false);
    // Fewer bytes than characters also asks for a rewrite, even when each byte present is usable.
    bool inconsistent = stored.size() < characters;
    const size_t n = std::min<size_t>(stored.size(), count);
    for (size_t k = 0; k < n; ++k) {
        const int32_t v = int32_t(stored[k]) - 1;
        if (v >= 0 && uint32_t(v) < count && !taken[size_t(v)]) {
            slots[k] = v;
            taken[size_t(v)] = true;
        } else {
            inconsistent = true;
        }
    }
    // Entries without a slot and free slots are equal in number, so next stays below count, and it
    // never has to go back because slots are only taken here.
    int32_t next = 0;
    for (size_t k = 0; k < count; ++k) {
        if (slots[k] != -1) continue;
        while (taken[size_t(next)]) ++next;
        slots[k] = next;
        taken[size_t(next)] = true;
    }
    if (rewrite != nullptr) *rewrite = inconsistent;
    return slots;
}

std::vector<uint8_t> UiChCustomBytes(const std::vector<int32_t>& slots, uint32_t characters, uint32_t count)
{
    // The length is even, for the two bytes a unit holds, and leaves at least one zero unit at the
    // end: a count of 4 gives 6 bytes and 5 gives 8. Bytes for empty slots stay 0.
    std::vector<uint8_t> bytes(count + ((count & 1) != 0 ? 3 : 2), 0);
    for (uint32_t k = 0; k < characters && k < slots.size(); ++k) {
        // A slot equal to count is allowed because OnDeleted passes a list one shorter than the
        // slots it numbers. The limit of 254 keeps the value plus 1 within a byte, and the added 1
        // keeps 0 free as the end mark.
        ED_ASSERT_MSG(slots[k] >= 0 && uint32_t(slots[k]) <= count && slots[k] < 255,
                      "UiChSelect: custom slot above the entry count");
        bytes[k] = uint8_t(slots[k] + 1);
    }
    return bytes;
}

// Unpacks each unit low byte first and stops at the first zero byte. The units 0x0102 and 0x0003
// give 2, 1, 3, which are the slots 1, 0, 2. A null preference gives an empty list, which
// UiChCustomSlots turns into name order.
std::vector<uint8_t> UiChOrderRead()
{
    std::vector<uint8_t> bytes;
    const char16_t* text = PrefGetString(kOrderText);
    if (text == nullptr) return bytes;
    for (uint32_t i = 0; i < 256; ++i) {
        const auto unit = uint16_t(text[i]);
        const uint8_t low = uint8_t(unit & 0xFF), high = uint8_t(unit >> 8);
        if (low == 0) break;
        bytes.push_back(low);
        if (high == 0) break;
        bytes.push_back(high);
    }
    return bytes;
}

void UiChOrderWrite(const std::vector<uint8_t>& bytes)
{
    // Two bytes a unit, the first low; the buffer ends with a zero unit.
    std::u16string text;
    // The limit of 255 units leaves room for the terminator within the 256 units UiChOrderRead
    // looks at.
    for (size_t i = 0; i + 1 < bytes.size() && text.size() < 255; i += 2)
        text.push_back(char16_t(uint16_t(bytes[i]) | uint16_t(bytes[i + 1]) << 8));
    while (!text.empty() && text.back() == 0) text.pop_back();
    PrefSetString(kOrderText, text.c_str());
}

uint32_t UiChSelectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ChSelect>::Proc(record, arg, out);
}

uint32_t UiChSortProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Sort>::Proc(record, arg, out);
}
