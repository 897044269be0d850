// VnUnlockSkill: the skill unlock panel.
#include "Products/Kv/Windows/Vendor/VnUnlockSkill.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnLearnSkill.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnProfessionButton.h"
#include "Products/Kv/Windows/Vendor/VnRewardPoints.h"

namespace {

constexpr uint32_t kSummaryStyle = 0x500, kFramedParam = 8;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kListStyle = 0x100;
// The price display starts hidden; OnSelection shows it once a skill that can be unlocked is
// selected.
constexpr uint32_t kBalanceStyle = 0x900, kPriceStyle = 0x500 | FR_STYLE_HIDDEN;
constexpr uint32_t kHelpStyle = 0x100;
constexpr uint32_t kProfessionStyle = uint32_t(CTL_BTN_RADIO) | 0x100;
// Style of the profession button that is created first. OnAttach counts down, so this is the one
// with index 9, not index 0.
constexpr uint32_t kProfessionFirstStyle = kProfessionStyle | CTL_BTN_GROUP;
// Profession of each button by index. The last two are swapped: button 8 stands for profession 10
// and button 9 for profession 9, so a button index can't be turned into a profession by adding 1.
constexpr uint32_t kProfessions[VN_USKILL_PROFESSIONS] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
constexpr uint32_t kHighestProfession = 10;
// Word 5 of the own player record: the player's profession.
constexpr uint32_t kRecordProfession = 5;
// The skill list's selection changed (its notification 8, the SkillListItem as its data).
constexpr uint32_t kSelectionChanged = 8;
// Layout.
constexpr float kButtonWidth = 100, kSummaryMinList = 250;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Panel state behind VnUnlockSkillProc. Checking a profession button empties the list and sends a
// request; the offer that comes in fills the list through OnOffer. A selected row sets the price
// kind and amount on the points display, and Refresh asks that display whether the player can pay
// before it enables the unlock button. Unlock sends the request and marks it pending, which keeps
// the button disabled until the result has been handled. Rows hold skills in display form, so
// Unlock converts the skill back to request form.
class CVnUnlockSkill : public CtlInstanceOps {
public:
    // Its pending field is nonzero while an unlock is awaiting its result. Unlock sets it and
    // Refresh reads it. No method of this class sets it back to 0; the record goes to
    // VnResultHandle by address.
    VnPending result = {VN_KIND_UNLOCK_SKILL, VN_USKILL_DIALOG, VN_USKILL_SOUND, 0};

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The parameter points to a word that holds the address of the open record, hence the double
    // step. The children are built first, then the own profession is preselected, and the messages
    // are registered last, when every child their handlers use exists.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorOpenRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnUnlockSkill: no open record");
        ED_ASSERT_MSG(record->kind == VN_KIND_UNLOCK_SKILL, "VnUnlockSkill: an open record of another kind");
        const HFrame summary = FrCreate(frame, kSummaryStyle, VN_USKILL_SUMMARY, VnAccountFeaturesSummaryProc, 0, nullptr);
        FrAddProc(summary, UiCtlPanelProc, kFramedParam);
        UiCtlBtnCreate(frame, kButtonStyle, VN_USKILL_BUTTON, VN_USKILL_TEXT_UNLOCK);
        UiCtlBtnCreate(frame, kButtonStyle, VN_USKILL_EXIT, VN_EXIT_TEXT);
        const HFrame list = FrCreate(frame, kListStyle, VN_USKILL_LIST, GmCtlSkListProc, 0, nullptr);
        FrSendMsg(list, GMCTL_SKLIST_MSG_AGENT, CharCliGetPlayerAgentId(), nullptr);
        FrSendMsg(list, GMCTL_SKLIST_MSG_KIND, VN_USKILL_LIST_KIND, nullptr);
        FrCreate(frame, kBalanceStyle, VN_USKILL_BALANCE, VnRewardPointsProc, 0, nullptr);
        FrCreate(frame, kPriceStyle, VN_USKILL_PRICE, VnRewardPointsProc, 0, nullptr);
        const HFrame help = FrCreate(frame, kHelpStyle, VN_USKILL_HELP, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(help, TextEncodeId(VN_USKILL_TEXT_HELP));
        // Counts down, so the button with the highest id is created first and carries the group
        // style. The unsigned test i-- > 0 runs the body for 9 down to 0 and then stops.
        for (uint32_t i = VN_USKILL_PROFESSIONS; i-- > 0;) {
            const uint32_t style = i == VN_USKILL_PROFESSIONS - 1 ? kProfessionFirstStyle : kProfessionStyle;
            const HFrame button = FrCreate(frame, style, VN_USKILL_PROFESSION + int32_t(i), VnProfessionButtonProc, 0, nullptr);
            FrSendMsg(button, VN_PROFESSION_MSG_SET, kProfessions[i], nullptr);
        }
        // Creating the children and sending to them can run other code, so the frame is checked
        // before anything more is done with it.
        if (FrIsValid(frame) == 0) return;
        // Without a player record the profession falls back to VN_PROFESSION_NONE. If no table
        // entry matches, no button is checked here.
        const uint32_t* const own = CharCliGetPlayerRecord(MsCliGetOwnPlayerNumber());
        const uint32_t profession = own != nullptr ? own[kRecordProfession] : VN_PROFESSION_NONE;
        for (uint32_t i = VN_USKILL_PROFESSIONS; i-- > 0;)
            if (kProfessions[i] == profession) {
                FrSendMsg(Child(VN_USKILL_PROFESSION + int32_t(i)), CTL_BTN_MSG_SET_CHECK, 1, nullptr);
                break;
            }
        Refresh();
        SetHeading(profession);
        VnResultRegister(frame);
        FrRegisterMsg(frame, UI_MSG_ACCOUNT_VALUE);
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
        FrRegisterMsg(frame, UI_MSG_LIST_A_B);
        FrRegisterMsg(frame, UI_MSG_ACCT_SKILL);
    }

    // Puts the profession's name into the caption of the skill list. The range check comes before
    // ConstGetProfessionValueA, so that lookup gets 0 to 10 at most; for a larger value the old
    // caption stays.
    void SetHeading(uint32_t profession) const
    {
        // The own record's profession comes from the server.
        if (profession > kHighestProfession) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockSkill: profession %u has no heading", profession);
            return;
        }
        const EncodedText heading =
            TextEncodeIdArgs(VN_USKILL_TEXT_HEADING, 10, TextEncodeId(ConstGetProfessionValueA(profession)), 0);
        FrSendMsg(Child(VN_USKILL_LIST), GMCTL_SKLIST_MSG_CAPTION, Ptr(heading), nullptr);
    }

    // Asks the list for its selected row. The result starts as {0, 0}, so a skill of 0 means that
    // nothing is selected.
    SkillListItem Selected() const
    {
        SkillListItem selected = {0, 0};
        FrSendMsg(Child(VN_USKILL_LIST), GMCTL_SKLIST_MSG_SELECTED, 0, &selected);
        return selected;
    }

    // Enables the unlock button when no unlock is pending, a skill is selected, bit 0 of its extra
    // is clear and the price display reports that the price can be paid. The answer depends on the
    // kind and amount last sent to that display, so those must be set first. Call this after any
    // change to one of these inputs.
    void Refresh() const
    {
        const SkillListItem selected = Selected();
        uint32_t canPay = 0;
        if (result.pending == 0 && selected.skill != 0 && (selected.extra & 1) == 0)
            FrSendMsg(Child(VN_USKILL_PRICE), VN_POINTS_MSG_CAN_PAY, 0, &canPay);
        FrEnable(Child(VN_USKILL_BUTTON), canPay != 0 ? 1 : 0);
    }

    // Brings the credit summary and the price display in line with the selection. A null item,
    // skill 0 or a row with bit 0 of extra set has no price: both displays get the kind NONE and
    // the price is hidden. Refresh comes last because it queries the price display set up here.
    void OnSelection(const SkillListItem* item) const
    {
        const HFrame price = Child(VN_USKILL_PRICE), summary = Child(VN_USKILL_SUMMARY);
        if (item == nullptr || item->skill == 0 || (item->extra & 1) != 0) {
            FrSendMsg(summary, VN_CREDITS_MSG_KIND, VN_PRICE_KIND_NONE, nullptr);
            FrSendMsg(price, VN_POINTS_MSG_KIND, VN_PRICE_KIND_NONE, nullptr);
            FrShow(price, 0);
        } else {
            uint32_t points = 0, kind = VN_PRICE_KIND_NONE;
            VnUnlockSkillPrice(item->skill, &points, &kind);
            FrSendMsg(summary, VN_CREDITS_MSG_KIND, kind, nullptr);
            FrSendMsg(price, VN_POINTS_MSG_KIND, kind, nullptr);
            FrSendMsg(price, VN_POINTS_MSG_AMOUNT, points, nullptr);
            FrShow(price, 1);
        }
        Refresh();
    }

    // Switches the list to another profession. The rows and the price are cleared at once, so
    // nothing of the former profession can be unlocked while the new offer is on its way.
    void OnProfession(HFrame button) const
    {
        uint32_t profession = VN_PROFESSION_NONE;
        FrSendMsg(button, VN_PROFESSION_MSG_GET, 0, &profession);
        FrSendMsg(Child(VN_USKILL_LIST), GMCTL_SKLIST_MSG_CLEAR, 0, nullptr);
        OnSelection(nullptr);
        // The profession goes into bits 16 to 23: profession 10 adds 0x000A0000. Unlock uses the
        // low 16 bits of the same request for the skill instead.
        CharCliSendRequest52(VN_USKILL_REQUEST | ((profession & 0xFF) << 16));
        SetHeading(profession);
    }

    // Must be called with a skill selected and no unlock pending; Refresh keeps the button
    // disabled otherwise. Pending is set only if the request was accepted for sending, since a
    // refused one would bring no result to end the wait. The closing Refresh then disables the
    // button.
    void Unlock()
    {
        ED_ASSERT_MSG(result.pending == 0, "VnUnlockSkill: an unlock while one is pending");
        const SkillListItem selected = Selected();
        ED_ASSERT_MSG(selected.skill != 0, "VnUnlockSkill: an unlock without a skill");
        // The character client refuses while the character may not act: the panel stays idle.
        if (CharCliSendRequest52(VN_USKILL_REQUEST | (VnSkillRequestForm(selected.skill) & 0xFFFF))) result.pending = 1;
        Refresh();
    }

    // Adds one offered skill as a row. The check is made on the offered id, before its conversion
    // to display form, and lets through 1 to CONST_SKILL_COUNT - 1. One bad id costs its own row,
    // not the rest of the offer.
    void Add(uint32_t skill, uint32_t extra) const
    {
        if (skill == 0 || skill >= CONST_SKILL_COUNT) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockSkill: offered skill %u is not in the skill table; left out", skill);
            return;
        }
        const SkillListItem entry = {VnSkillDisplayForm(skill), extra};
        FrSendMsg(Child(VN_USKILL_LIST), GMCTL_SKLIST_MSG_ADD, Ptr(&entry), nullptr);
    }

    // Replaces the rows with those of the offer: list A holds the skills already unlocked, list B
    // those still to be had. An offer of another kind is dropped before the list is touched. A
    // null list is accepted if its count is 0.
    void OnOffer(const StateMsgListsAB* offer) const
    {
        if (offer == nullptr || offer->a != VN_KIND_UNLOCK_SKILL) return;
        FrSendMsg(Child(VN_USKILL_LIST), GMCTL_SKLIST_MSG_CLEAR, 0, nullptr);
        if ((offer->countA != 0 && offer->listA == nullptr) || (offer->countB != 0 && offer->listB == nullptr)) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockSkill: a skill offer without its lists");
            return;
        }
        for (uint32_t i = 0; i < offer->countA; ++i) Add(offer->listA[i], VN_USKILL_UNLOCKED);
        for (uint32_t i = 0; i < offer->countB; ++i) Add(offer->listB[i], 0);
        Refresh();
    }

    // Marks a listed skill as unlocked by removing its row and adding it again with the new extra.
    // Rows are looked up by display form, so the id is converted first. A count of 0 means the
    // skill is not in the list now shown, and nothing is added.
    void OnUnlocked(const FrUiWords<2>* unlocked) const
    {
        if (unlocked == nullptr) return;
        const uint32_t skill = VnSkillDisplayForm(unlocked->w[0]);
        const HFrame list = Child(VN_USKILL_LIST);
        uint32_t count = 0;
        FrSendMsg(list, GMCTL_SKLIST_MSG_COUNT, skill, &count);
        if (count == 0) return;
        FrSendMsg(list, GMCTL_SKLIST_MSG_REMOVE, skill, nullptr);
        const SkillListItem entry = {skill, VN_USKILL_UNLOCKED};
        FrSendMsg(list, GMCTL_SKLIST_MSG_ADD, Ptr(&entry), nullptr);
        Refresh();
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        // The frame is tested after the result was handled, as it may be gone by then; Refresh
        // would otherwise reach for its children.
        if (VnResultHandle(frame, &result, message, arg) && FrIsValid(frame) != 0) Refresh();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId >= VN_USKILL_PROFESSION && note->childId < VN_USKILL_PROFESSION + int32_t(VN_USKILL_PROFESSIONS)) {
            // Only the button that turns on matters. The one that turns off in the same switch
            // must not start a request of its own.
            if (note->code == CTL_BTN_ON) OnProfession(note->frame);
            return;
        }
        switch (note->childId) {
        case VN_USKILL_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Unlock();
            break;
        case VN_USKILL_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_USKILL_LIST:
            if (note->code == kSelectionChanged) OnSelection(reinterpret_cast<const SkillListItem*>(note->data));
            break;
        default: break;
        }
    }

    // Each step takes its share out of r, so the order sets the layout: the fixed controls first,
    // then the summary if enough height remains, and the list gets whatever is left.
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r) || r[2] == 0 || r[3] == 0) return;
        VnPlaceUnlockFrame(frame,
                           {VN_USKILL_HELP, VN_USKILL_BALANCE, VN_USKILL_PROFESSION, VN_USKILL_PROFESSIONS, 12,
                            VN_USKILL_EXIT, VN_USKILL_BUTTON, VN_USKILL_PRICE},
                           r);
        VnPlaceSummary(Child(VN_USKILL_SUMMARY), r, kSummaryMinList);
        MarginsPlace(Child(VN_USKILL_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

// Lays out the controls around a list and leaves the list's space in r (left, top, right, bottom).
// From the top come the help, the balance and the row of group buttons; from the bottom the exit
// and unlock buttons with the price above them. The group buttons must have consecutive ids
// starting at ids.firstGroup.
void VnPlaceUnlockFrame(HFrame panel, const VnUnlockFrameIds& ids, float* r)
{
    const auto child = [panel](int32_t id) { return FrGetChildById(panel, id); };
    MarginsPlace(child(ids.help), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
    MarginsInset(MARGINS_TOP, r, FrGetFontHeight(panel) * 0.5f);
    MarginsPlace(child(ids.balance), MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, r, nullptr);
    MarginsInset(MARGINS_TOP, r, 4);
    // Placing the buttons side by side eats into the left edge, so the rectangle is saved,
    // restored after the row and then shortened by the tallest button. With a top of 100, buttons
    // 32 high and a gap of 12, the next control starts at 144.
    const float s[4] = {r[0], r[1], r[2], r[3]};
    float m = 0;
    for (int32_t id = ids.firstGroup; id < ids.firstGroup + int32_t(ids.groups); ++id) {
        MarginsSpec desc = {0, 0, 0, 0, 0, 0, 0};
        MarginsPlace(child(id), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &desc);
        MarginsInset(MARGINS_LEFT, r, 4);
        m = std::max(m, desc.resultHeight);
    }
    std::copy(s, s + 4, r);
    MarginsInset(MARGINS_TOP, r, m);
    MarginsInset(MARGINS_TOP, r, ids.groupsGap);
    const float t[4] = {r[0], r[1], r[2], r[3]};
    float g = 0;
    // Exit is placed first and so ends up rightmost, with the unlock button to its left. The
    // rectangle is saved and restored as for the group buttons, this time giving up height at the
    // bottom.
    for (const int32_t id : {ids.exit, ids.button}) {
        MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsPlace(child(id), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, &desc);
        g = std::max(g, desc.resultHeight);
    }
    std::copy(t, t + 4, r);
    MarginsInset(MARGINS_BOTTOM, r, g);
    MarginsPlace(child(ids.price), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, r, nullptr);
    MarginsInset(MARGINS_BOTTOM, r, 5);
}

// Places the summary at the bottom of r if it has content and at least minimum height remains
// above it; returns whether it is shown. For example, with 300 high, a summary of 60 and the gap
// of 2, 238 remain: below a minimum of 250, so the summary is hidden and r gets its 300 back.
bool VnPlaceSummary(HFrame summary, float* r, float minimum)
{
    const float u[4] = {r[0], r[1], r[2], r[3]};
    // Starts as 1, so a summary that gives no answer counts as empty and is hidden.
    uint32_t empty = 1;
    FrSendMsg(summary, VN_CREDITS_MSG_EMPTY, 0, &empty);
    FrShow(summary, empty == 0 ? 1 : 0);
    if (empty != 0) return false;
    MarginsPlace(summary, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
    MarginsInset(MARGINS_BOTTOM, r, 2);
    if (r[3] - r[1] >= minimum) return true;
    std::copy(u, u + 4, r);
    FrShow(summary, 0);
    return false;
}

uint32_t VnUnlockSkillProfession(uint32_t button)
{
    ED_ASSERT_MSG(button < VN_USKILL_PROFESSIONS, "VnUnlockSkill: a profession button past the tenth");
    return kProfessions[button];
}

void VnUnlockSkillPrice(uint32_t skill, uint32_t* points, uint32_t* priceKind)
{
    // The range test guards the table lookup. A skill outside the table gets the ordinary price
    // and price kind.
    const bool elite = skill < CONST_SKILL_COUNT && (ConstGetSkill(skill)->flags & CONST_SKILL_FLAG_ELITE) != 0;
    *points = elite ? VN_USKILL_POINTS_ELITE : VN_USKILL_POINTS;
    *priceKind = elite ? VN_PRICE_KIND_SKILL_ELITE : VN_PRICE_KIND_SKILL;
}

// Handles the panel's own messages once VnAttached accepts the record, since they need the
// instance; everything else goes on to the common instance procedure.
uint32_t VnUnlockSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnUnlockSkill>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        // A changed account value can fill or empty the credit summary, so a new layout is
        // requested and VnPlaceSummary decides again whether it is shown.
        case UI_MSG_ACCOUNT_VALUE: FrInvalidateSize(panel->frame); return 0;
        case VN_UI_CHAR_TOTAL:
            // Of the character totals only the points total bears on whether the price can be
            // paid; others are ignored.
            if (FrUiArg<VN_UI_CHAR_TOTAL>(arg) == VN_POINTS_TOTAL) panel->Refresh();
            return 0;
        case UI_MSG_LIST_A_B: panel->OnOffer(FrUiArg<UI_MSG_LIST_A_B>(arg)); return 0;
        case UI_MSG_ACCT_SKILL: panel->OnUnlocked(FrUiArg<UI_MSG_ACCT_SKILL>(arg)); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnUnlockSkill>::Proc(record, arg, out);
}
