// VnLearnSkill: the skill trainer panel and the skill forms.
#include "Products/Kv/Windows/Vendor/VnLearnSkill.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

// Lists the skills of an open record, prices the next one and requests the selected one. OnAttach
// builds the children and fills the list before it registers for broadcasts. Learn sends the
// request and sets pending, which blocks further requests until OnLearned sees that skill arrive
// or OnRefused clears it. These paths end in Refresh, which works out the cost line and the accept
// button anew from the selection, pending, the character totals and the gold. Skill ids occur in a
// listed and a requested form, and the two conversion functions at the end must be applied on the
// matching side.
constexpr uint32_t kButtonStyle = 0x88000;
constexpr uint32_t kCostColour = 0xFFF0F0F0;
// The skill list's rebuild triggers and the trainer's list kind.
constexpr uint32_t kListTriggers = 0xFFFFFFFD;
constexpr uint32_t kListKind = 3;
// The selection changed (the list's notification 8).
constexpr uint32_t kSelectionChanged = 8;
constexpr uint32_t kProfessions = 11;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Gives null for an id outside the table, so callers test the pointer and need no range check of
// their own.
const ConstSkillRecord* SkillOf(uint32_t skill) { return skill < CONST_SKILL_COUNT ? ConstGetSkill(skill) : nullptr; }

EncodedText ProfessionName(uint32_t profession)
{
    // Professions 0 to 10 have a table entry; a larger value falls back to text 3 and does not
    // index the table.
    return TextEncodeId(profession < kProfessions ? ConstGetProfessionValueA(profession) : 3);
}

class CVnLearnSkill : public CtlInstanceOps {
public:
    uint32_t pending = 0;   // the skill asked for, in its request form (0: none)
    // Decided once in OnAttach. AddOffer and OnLearned must use the same form, or a learned skill
    // would not be found under the id it was listed with.
    bool displayForm = false;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // The create parameter points at a word that holds the record's address. The record is
        // read only during attach and no pointer to it is kept in the panel.
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorLearnRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnLearnSkill: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_LEARN_SKILL, "VnLearnSkill: an open record of another kind");
        displayForm = VnSkillDisplayFormApplies();

        const HFrame accept = UiCtlBtnCreate(frame, kButtonStyle, VN_LEARN_ACCEPT, VN_LEARN_TEXT_ACCEPT, u"BtnAccept");
        // Off until Refresh has checked the selection, price and points.
        FrEnable(accept, 0);
        UiCtlBtnCreate(frame, kButtonStyle, VN_LEARN_CANCEL, VN_EXIT_TEXT, u"BtnCancel");
        const HFrame list = FrCreate(frame, 0, VN_LEARN_LIST, GmCtlSkListProc, 0, u"ListStock");
        FrSendMsg(list, GMCTL_SKLIST_MSG_TRIGGERS, kListTriggers, nullptr);
        FrSendMsg(list, GMCTL_SKLIST_MSG_AGENT, CharCliGetPlayerAgentId(), nullptr);
        FrSendMsg(list, GMCTL_SKLIST_MSG_KIND, kListKind, nullptr);
        const HFrame cost = FrCreate(frame, 0, VN_LEARN_COST, CtlTextMlProc, 0, u"TxtCost");
        FrSendMsg(cost, CTL_TEXTML_MSG_TEXT_COLOUR, Ptr(&kCostColour), nullptr);
        // If the panel's frame is not valid by now, the form, the offer and the registrations are
        // all skipped.
        if (FrIsValid(frame) == 0) return;
        FrApplyForm(frame, u"VnLearnSkill");
        // Filled before Refresh, which asks the list for its selection, and before the
        // registrations below, so that the handlers work on a complete list.
        AddOffer(record);
        Refresh();
        SetCaption();
        VnResultRegister(frame);
        FrRegisterMsg(frame, UI_MSG_PROFESSION);
        FrRegisterMsg(frame, UI_MSG_SKILL_COPY_ADDED);
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
        FrRegisterMsg(frame, VN_UI_GOLD);
    }

    // One entry per offered pair, in the record's order.
    void AddOffer(const VendorLearnRecord* record) const
    {
        // An empty offer is normal and passes silently, even without a pair pointer; a count
        // without pairs is logged.
        if (record->count == 0) return;
        if (record->pairs == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnLearnSkill: %u offered skills without their list", record->count);
            return;
        }
        const HFrame list = Child(VN_LEARN_LIST);
        for (uint32_t i = 0; i < record->count; ++i) {
            // The pairs lie flat in one array: entry 3 has its skill in word 6 and its flag in
            // word 7.
            const uint32_t skill = record->pairs[2 * i];
            const ConstSkillRecord* const constant = SkillOf(skill);
            // Id 0 must not be listed, because a selected skill of 0 means no selection in Refresh
            // and Learn. A bad entry is left out and the rest still follow.
            if (skill == 0 || constant == nullptr) {
                LogMsg(LOG_LEVEL_WARNING, "VnLearnSkill: offered skill %u is not in the skill table; left out", skill);
                continue;
            }
            // The flag alone gives 4, which leaves bit 1 clear and the skill learnable. A known
            // skill adds 3, so a flagged and known one has 7, and bit 1 makes Refresh disable the
            // button.
            uint32_t extra = record->pairs[2 * i + 1] != 0 ? VN_LEARN_EXTRA_FLAGGED : 0;
            // Skills with the repeat flag are not marked as known here, so they stay learnable.
            // Knowledge is tested with the offered id, before any conversion to the display form.
            if ((constant->flags & CONST_SKILL_FLAG_REPEAT) == 0 && CharCliIsSkillKnown(skill) != 0)
                extra |= VN_LEARN_EXTRA_KNOWN;
            const SkillListItem entry = {displayForm ? VnSkillDisplayForm(skill) : skill, extra};
            FrSendMsg(list, GMCTL_SKLIST_MSG_ADD, Ptr(&entry), nullptr);
        }
    }

    void SetCaption() const
    {
        const uint32_t agent = CharCliGetPlayerAgentId();
        const uint32_t primary = CharCliGetPrimaryProfession(agent), secondary = CharCliGetSecondaryProfession(agent);
        const EncodedText caption =
            secondary != 0 ? TextEncodeIdArgs(VN_LEARN_TEXT_CAPTION2, 10, ProfessionName(primary), 11,
                                              ProfessionName(secondary), 0)
                           : TextEncodeIdArgs(VN_LEARN_TEXT_CAPTION1, 10, ProfessionName(primary), 0);
        FrSendMsg(Child(VN_LEARN_LIST), GMCTL_SKLIST_MSG_CAPTION, Ptr(caption), nullptr);
    }

    SkillListItem Selected() const
    {
        // Preset to zero so that a list which writes nothing back reads as no selection.
        SkillListItem selected = {0, 0};
        FrSendMsg(Child(VN_LEARN_LIST), GMCTL_SKLIST_MSG_SELECTED, 0, &selected);
        return selected;
    }

    // The price of the next skill, the cost line and the accept button.
    void Refresh() const
    {
        const SkillListItem selected = Selected();
        const uint32_t points = CharCliGetCharTotal(VN_LEARN_TOTAL_POINTS);
        // The price depends on the points already used, not on the selected skill: with total 14
        // at 20 and total 13 at 3, it is the price for 17.
        const uint32_t gold = CharCliGetSkillPrice(CharCliGetCharTotal(VN_LEARN_TOTAL_ALL) - points);
        // Gold equal to the price is enough, but at least one unspent point is needed too. The
        // pending test keeps the button off between a request and its answer.
        const bool enabled = selected.skill != 0 && pending == 0 && (selected.extra & 1) == 0 &&
                             ItCliGetGold() >= gold && points != 0;
        FrEnable(Child(VN_LEARN_ACCEPT), enabled ? 1 : 0);
        TArray<uint16_t> line;
        VnAppendCostLine(&line, gold, 1, true);
        CtlTextMlSetText(Child(VN_LEARN_COST), TextEncodeIdArgs(VN_LEARN_TEXT_COST, 10, line.Data(), 0));
    }

    // Both asserts rest on Refresh, which enables the button only with a selection and no pending
    // request. Any change to the conditions there must keep these two.
    void Learn()
    {
        ED_ASSERT_MSG(pending == 0, "VnLearnSkill: learning while a request is pending");
        const SkillListItem selected = Selected();
        ED_ASSERT_MSG(selected.skill != 0, "VnLearnSkill: learning without a skill");
        // The list may show the linked variant, while the request and pending need the skill it
        // stands for.
        const uint32_t skill = VnSkillRequestForm(selected.skill);
        // The character client refuses while the character may not act: the panel stays idle.
        if (CharCliSendRequest52(VN_LEARN_REQUEST | skill)) pending = skill;
        Refresh();
    }

    void OnLearned(const StateMsgSkillCopy* learned)
    {
        if (learned == nullptr || learned->skill == VN_LEARN_SKILL_IGNORED) return;
        // The broadcast's id is turned into the listed form for the list lookups only; the
        // comparison with pending below uses the id as received.
        const uint32_t listed = displayForm ? VnSkillDisplayForm(learned->skill) : learned->skill;
        const HFrame list = Child(VN_LEARN_LIST);
        uint32_t count = 0;
        FrSendMsg(list, GMCTL_SKLIST_MSG_COUNT, listed, &count);
        // A skill that is not on the list is not added. A listed one is removed and added again
        // with the known bits, which also drops the offer's flag bit.
        if (count != 0) {
            FrSendMsg(list, GMCTL_SKLIST_MSG_REMOVE, listed, nullptr);
            const SkillListItem known = {listed, VN_LEARN_EXTRA_KNOWN};
            FrSendMsg(list, GMCTL_SKLIST_MSG_ADD, Ptr(&known), nullptr);
        }
        // A skill gained in another way updates the list but neither ends the pending request nor
        // plays the sound.
        if (pending != 0 && learned->skill == pending) {
            pending = 0;
            VnPlaySound(VN_LEARN_SOUND);
        }
        Refresh();
    }

    void OnRefused(uintptr_t arg)
    {
        uint32_t words[2];
        // Refusals meant for other vendor kinds are ignored, so they cannot clear this panel's
        // request.
        if (!VnResultWords(VN_UI_REFUSED, arg, words) || words[0] != VN_KIND_LEARN_SKILL) return;
        // Cleared before Refresh, which would otherwise leave the button disabled.
        pending = 0;
        Refresh();
        VnShowRefusal(frame, VN_LEARN_DIALOG, VN_KIND_LEARN_SKILL, words[1]);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_LEARN_ACCEPT:
            if (note->code == CTL_BTN_CLICKED) Learn();
            break;
        case VN_LEARN_CANCEL:
            // The panel does not close itself; it asks its parent to.
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_LEARN_LIST:
            if (note->code == kSelectionChanged) Refresh();
            break;
        default: break;
        }
    }
};

} // namespace

// An id outside the table, or without a link, comes back unchanged. If 100 links to 200 without
// the flag, 100 is shown as 200. The link is followed once, not as a chain.
uint32_t VnSkillDisplayForm(uint32_t skill)
{
    const ConstSkillRecord* const record = SkillOf(skill);
    if (record == nullptr || record->linked == CONST_SKILL_NONE || (record->flags & CONST_SKILL_FLAG_USE_LINKED) != 0)
        return skill;
    return record->linked;
}

// The mirror of the display form, with the flag test reversed. If 200 carries the flag and links
// to 100, then 200 is requested as 100, while 100 without the flag stays 100.
uint32_t VnSkillRequestForm(uint32_t skill)
{
    const ConstSkillRecord* const record = SkillOf(skill);
    if (record == nullptr || record->linked == CONST_SKILL_NONE || (record->flags & CONST_SKILL_FLAG_USE_LINKED) == 0)
        return skill;
    return record->linked;
}

bool VnSkillDisplayFormApplies()
{
    return (MsCliGetMapFlags() & VN_SKILL_DISPLAY_MAP_FLAG) != 0 || MsCliGetMapKind() == VN_SKILL_DISPLAY_MAP_KIND;
}

uint32_t VnLearnSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The panel object is used only once attached; until then, and for messages not listed here,
    // the instance template takes over.
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnLearnSkill>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED: panel->OnRefused(arg); return 0;
        // Nothing is done on success: the list, pending and the sound follow from the skill
        // broadcast handled in OnLearned.
        case VN_UI_SUCCEEDED: return 0;
        case UI_MSG_PROFESSION: {
            const StateMsgProfession* const changed = FrUiArg<UI_MSG_PROFESSION>(arg);
            // Only the player's own agent counts. The caption with the professions is written once
            // at attach, and a change closes the panel instead of rewriting it.
            if (changed != nullptr && changed->agent == CharCliGetPlayerAgentId())
                FrNotifyParent(panel->frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            return 0;
        }
        case UI_MSG_SKILL_COPY_ADDED: panel->OnLearned(FrUiArg<UI_MSG_SKILL_COPY_ADDED>(arg)); return 0;
        case VN_UI_CHAR_TOTAL:
            // Only the unspent points trigger a refresh; a change of total 14 alone is picked up
            // at the next one.
            if (FrUiArg<VN_UI_CHAR_TOTAL>(arg) == VN_LEARN_TOTAL_POINTS) panel->Refresh();
            return 0;
        case VN_UI_GOLD: panel->Refresh(); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnLearnSkill>::Proc(record, arg, out);
}
