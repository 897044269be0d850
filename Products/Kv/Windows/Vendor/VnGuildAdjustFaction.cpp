// VnGuildAdjustFaction: the faction allegiance panel and its confirmation,
// in which the character's first name is typed again.
#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnGuildRegister.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnText.h"

namespace {

// Shows whether the character can give faction points to one of two factions, and sends that
// request once the first name has been typed as confirmation. Panel and confirmation are separate
// frames: the panel keeps the name and lends it out, while the confirmation compares the typed
// text and reports whether it matches. The name arrives after the page is built, through
// OnTextReady. Refresh derives the whole page from client state and the match and pending flags,
// so event handlers update what they know and then call it. An unknown faction kind leaves the
// page unbuilt, and handlers that need its children check for that.
constexpr VnFactionRecord kFactions[2] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};
// Bounds the table and also serves as the panel's value for not built, since no valid kind reaches
// it.
constexpr uint32_t kKinds = 2;
constexpr uint32_t kTextStyle = 0x300;
constexpr uint32_t kRequirementStyle = 0x2300, kRequirementFont = 3;
constexpr uint32_t kConfirmStyle = 0x300, kConfirmBackground = 4;
constexpr uint32_t kButtonStyle = 0x8300;
constexpr uint32_t kHeadingFont = 8;
constexpr uint32_t kEditStyle = 0x24BB00;
constexpr uint32_t kLayoutFont = 0;
constexpr float kButtonWidth = 120, kPanelMeasureWidth = 272;
// Flags.
constexpr uint32_t kMatch = 0x1, kPending = 0x2;
// The totals that decide the character's side.
constexpr uint32_t kSideTotal0 = 1, kSideTotal1 = 3;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame MakeButton(HFrame parent, int32_t id, uint32_t caption) { return UiCtlBtnCreate(parent, kButtonStyle, id, caption); }

// The alliance leader's guild name, empty when the guild client has none.
std::u16string LeaderName()
{
    const char16_t* const name = GuCliGetGuildName(GuCliGetAllianceLeader());
    return name != nullptr ? name : u"";
}

// The confirmation -----------------------------------------------------------------------------

class CVnGuildFactionConfirm : public CtlInstanceOps {
public:
    uint32_t faction = 0;

    void OnAttach(const uintptr_t* param) override
    {
        // The create word is the faction kind itself, not the address of a record as in the panel.
        // No parameter means kind 0.
        faction = param != nullptr ? uint32_t(*param) : 0;
        const VnFactionRecord& record = VnFactionOf(faction);
        const HFrame heading = FrCreate(frame, kTextStyle, VN_GFAC_CONFIRM_HEADING, CtlTextMlProc, 0, nullptr);
        FrSetFont(heading, kHeadingFont);
        FrSetMouseFlags(heading, 0, 0xFFFFFFFFu);
        CtlTextMlSetText(heading, TextEncodeId(record.heading));
        // Left without text here, because the prompt quotes the first name; SetName fills it in.
        const HFrame prompt = FrCreate(frame, kTextStyle, VN_GFAC_CONFIRM_PROMPT, CtlTextMlProc, 0, nullptr);
        FrSetMouseFlags(prompt, 0, 0xFFFFFFFFu);
        const HFrame edit = FrCreate(frame, kEditStyle, VN_GFAC_CONFIRM_EDIT, UiCtlEditProc, 0, nullptr);
        // Matches the buffer in Compare, which has room for this many characters and a terminator.
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, VN_GFAC_NAME_CHARS, nullptr);
        FrSendMsg(edit, CTL_EDIT_MSG_SET_HINT, Ptr(TextEncodeId(VN_GFAC_TEXT_HINT)), nullptr);
    }

    HFrame Edit() const { return FrGetChildById(frame, VN_GFAC_CONFIRM_EDIT); }
    // The last comparison is kept in the edit control's user value, 1 for a match and 0 otherwise,
    // so there is no second copy in this class.
    uint32_t Match() const { return FrGetUserValue(Edit()); }

    // Compares the entry with the first name; true when the state changed.
    bool Compare(const char16_t* name) const
    {
        char16_t typed[VN_GFAC_NAME_CHARS + 1] = {};
        CtlEditGetText(Edit(), VN_GFAC_NAME_CHARS + 1, typed);
        const uint32_t match = StrCmpNW(typed, name != nullptr ? name : u"", VN_GFAC_NAME_CHARS) == 0 ? 1 : 0;
        // Reports changes only, so the parent is not told again on each keystroke. For the name
        // Abc, typing Ab stays at 0 and returns false, Abc turns to 1 and returns true, and
        // deleting the c returns true again.
        if (match == Match()) return false;
        FrSetUserValue(Edit(), match);
        return true;
    }

    // Stores no name: it writes the prompt and compares once. The faction set in OnAttach selects
    // the prompt text.
    void SetName(const char16_t* name) const
    {
        // The names go into a markup text, so VnMarkupLiteral prepares them first; Compare gets
        // the raw name, because that is what the player types.
        const std::u16string first = VnMarkupLiteral(name), leader = VnMarkupLiteral(LeaderName().c_str());
        CtlTextMlSetText(FrGetChildById(frame, VN_GFAC_CONFIRM_PROMPT),
                         TextEncodeIdArgs(VnFactionOf(faction).prompt, 7, first.c_str(), 8, leader.c_str(), 0));
        // The name can arrive after something has been typed, so the entry is compared again. No
        // notification is sent; the panel asks for the match itself right after sending the name.
        Compare(name);
    }

    // Passes the frame's state on to the entry field, so typing stops while the panel has the
    // confirmation disabled.
    void OnEnable(uintptr_t enabled) override { FrEnable(Edit(), enabled != 0 ? 1 : 0); }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != VN_GFAC_CONFIRM_EDIT) return;
        if (note->code == CTL_EDIT_CHANGED) {
            // The parent writes the address of its own name buffer into this local during the
            // notification. Should it not answer, the pointer stays null and Compare takes it as
            // an empty name.
            const char16_t* name = nullptr;
            FrNotifyParent(frame, VN_GFAC_CONFIRM_NOTIFY_NAME, Ptr(&name), 0);
            // Compare must run first, because it stores the value that Match() then passes on. The
            // frame is tested before the second notification, as handlers may have ended it by
            // then.
            if (Compare(name) && FrIsValid(frame) != 0) FrNotifyParent(frame, VN_GFAC_CONFIRM_NOTIFY_MATCH, Match(), 0);
        } else if (note->code == CTL_EDIT_ENTER && Match() != 0) {
            FrNotifyParent(frame, VN_GFAC_CONFIRM_NOTIFY_ENTER, 0, 0);
        }
    }

    // One routine serves both passes, so that measured and actual layout agree: a null total
    // places the children, any other collects the size they need.
    void Arrange(float* r, float* total) const
    {
        const float g = FrGetFontHeightOf(int32_t(kLayoutFont));
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        MarginsLay(FrGetChildById(frame, VN_GFAC_CONFIRM_HEADING), top, r, total);
        MarginsLayInset(MARGINS_TOP, r, g, total);
        MarginsLay(FrGetChildById(frame, VN_GFAC_CONFIRM_PROMPT), top, r, total);
        MarginsLayInset(MARGINS_TOP, r, g, total);
        // Placing stretches the field across the full width; measuring leaves out the fill flag
        // and uses the field's own width.
        MarginsLay(Edit(), total != nullptr ? MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT : top, r, total);
        MarginsLayInset(MARGINS_TOP, r, g * 0.5f, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        Arrange(r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        float r[4] = {0, 0, m->width, m->height};
        Arrange(r, m->size);
    }
};

// The panel ------------------------------------------------------------------------------------

class CVnGuildAdjustFaction : public CtlInstanceOps {
public:
    // Empty until OnTextReady fills it. The confirmation receives its address, not a copy, so the
    // buffer has to stay in place as long as the panel lives.
    char16_t firstName[VN_GFAC_NAME_CHARS] = {};
    // Starts at 2, which Built() reads as not built; OnAttach replaces it once the record's kind
    // has been accepted.
    uint32_t faction = kKinds;
    // kMatch mirrors the confirmation's answer, and kPending lasts from Give until the result
    // arrives.
    uint32_t flags = 0;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorFactionRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnGuildAdjustFaction: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_GUILD_FACTION, "VnGuildAdjustFaction: an open record of another kind");
        // The faction kind comes from the server: another kind leaves the page empty.
        if (record->faction >= kKinds) {
            LogMsg(LOG_LEVEL_WARNING, "VnGuildAdjustFaction: faction kind %u is neither 0 nor 1", record->faction);
            // Returns before any child is created or message registered, with faction still 2. A
            // kind of 5, for instance, gives an empty page whose handlers do nothing.
            return;
        }
        // Set before the children are made, since Refresh at the end does nothing while Built() is
        // false.
        faction = record->faction;
        const VnFactionRecord& f = VnFactionOf(faction);
        const HFrame state = FrCreate(frame, kTextStyle, VN_GFAC_STATE, CtlTextMlProc, 0, nullptr);
        FrSetMouseFlags(state, 0, 0xFFFFFFFFu);
        const HFrame requirement = FrCreate(frame, kRequirementStyle, VN_GFAC_REQUIREMENT, CtlTextProc, 0, nullptr);
        FrSetFont(requirement, kRequirementFont);
        CtlTextSetText(requirement, TextEncodeIdArgs(f.requirement, 1, VN_GFAC_POINTS, 2, VN_GFAC_POINTS, 0));
        const HFrame confirm = FrCreate(frame, kConfirmStyle, VN_GFAC_CONFIRM, VnGuildFactionConfirmProc, faction, nullptr);
        FrAddProc(confirm, UiCtlPanelProc, kConfirmBackground);
        const HFrame give = MakeButton(frame, VN_GFAC_GIVE, VN_GFAC_TEXT_GIVE);
        // Disabled until Refresh finds every condition met, the typed name among them.
        FrEnable(give, 0);
        MakeButton(frame, VN_GFAC_EXIT, VN_EXIT_TEXT);
        if (FrIsValid(frame) == 0) return;
        // The name is encoded text, so the readable form is requested and comes back through
        // OnTextReady. A missing name is only logged, and the page is still shown.
        if (const EncodedText name = CharCliGetPlayerName(MsCliGetOwnPlayerNumber()); name != nullptr && *name != 0)
            FrRequestText(frame, name, 0);
        else
            LogMsg(LOG_LEVEL_WARNING, "VnGuildAdjustFaction: the own player has no name yet");
        Refresh();
        // Each of these messages announces a change that Refresh may depend on: character totals,
        // a result, or the guild and its faction.
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
        VnResultRegister(frame);
        FrRegisterMsg(frame, UI_MSG_GUILD_JOINED);
        FrRegisterMsg(frame, UI_MSG_GUILD_LEFT);
        FrRegisterMsg(frame, UI_MSG_GUILD_FACTION);
    }

    bool Built() const { return faction < kKinds; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // Recomputes texts, visibility and enabled states from scratch, so it can be called after any
    // change and in any order.
    void Refresh()
    {
        if (!Built()) return;
        const VnFactionRecord& f = VnFactionOf(faction);
        const bool inGuild = GuCliGetOwnGuildId() != 0;
        uint32_t allySide = VN_GFAC_NO_SIDE, score = 0;
        GuCliGetAllianceFaction(&allySide, &score);
        const uint32_t side = VnFactionCharacterSide();
        const uint32_t points = CharCliGetCharTotal(f.total);
        // First stage: in a guild, the character's side is this faction or undecided, and the
        // alliance's side is this faction. That alone shows the requirement line.
        const bool e1 = inGuild && (side == VN_GFAC_NO_SIDE || side == faction) && allySide == faction;
        // Second stage: with enough points too, the confirmation and the give button appear.
        const bool e2 = e1 && points >= VN_GFAC_POINTS;
        const std::u16string first = VnMarkupLiteral(firstName), leader = VnMarkupLiteral(LeaderName().c_str());
        CtlTextMlSetText(Child(VN_GFAC_STATE),
                         TextEncodeIdArgs(VnFactionStateText(faction, inGuild, allySide, side, points), 1, score, 2,
                                          points, 3, VN_GFAC_POINTS, 7, first.c_str(), 8, leader.c_str(), 0));
        const bool pending = (flags & kPending) != 0;
        bool relayout = false;
        auto show = [&](HFrame child, bool shown) {
            // Must be read before FrShow changes it. The layout is requested once at the end, and
            // only if some child really changed.
            if ((FrIsShown(child) != 0) != shown) relayout = true;
            FrShow(child, shown ? 1 : 0);
        };
        show(Child(VN_GFAC_REQUIREMENT), e1);
        show(Child(VN_GFAC_CONFIRM), e2);
        FrEnable(Child(VN_GFAC_CONFIRM), e2 && !pending ? 1 : 0);
        show(Child(VN_GFAC_GIVE), e2);
        // Visibility depends on e2 alone, while enabling also needs the typed name and no request
        // under way; the button therefore stays visible but disabled until then.
        FrEnable(Child(VN_GFAC_GIVE), e2 && (flags & kMatch) != 0 && !pending ? 1 : 0);
        if (relayout) FrRequestLayout(frame);
    }

    void OnTextReady(uintptr_t arg) override
    {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        if (!Built() || ready == nullptr || ready->text == nullptr) return;
        CtParseWord(firstName, ready->text, VN_GFAC_NAME_CHARS);
        const HFrame confirm = Child(VN_GFAC_CONFIRM);
        // Order matters: SetName compares the entry with the new name, and only then does the next
        // message fetch a valid match.
        FrSendMsg(confirm, VN_GFAC_CONFIRM_MSG_NAME, Ptr(firstName), nullptr);
        uint32_t match = 0;
        FrSendMsg(confirm, VN_GFAC_CONFIRM_MSG_MATCH, 0, &match);
        flags = match != 0 ? flags | kMatch : flags & ~kMatch;
        Refresh();
    }

    void Give()
    {
        ED_ASSERT_MSG((flags & kPending) == 0, "VnGuildAdjustFaction: a give while pending");
        // Set before Refresh so that the button and the entry are disabled before the request goes
        // out, which rules out a second one.
        flags |= kPending;
        Refresh();
        CharCliSendRequest46(0, faction, VN_GFAC_POINTS);
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        uint32_t words[2];
        // A result that this panel is not waiting for is dropped, as is one for another vendor
        // kind.
        if (!VnResultWords(message, arg, words) || words[0] != VN_KIND_GUILD_FACTION || (flags & kPending) == 0) return;
        flags &= ~kPending;
        // Runs for success and refusal alike, as both end the pending state. Only a refusal goes
        // on to show a dialog, with words[1] as its reason.
        Refresh();
        if (message != VN_UI_REFUSED) return;
        VnShowRefusal(frame, VN_GFAC_DIALOG, VN_KIND_GUILD_FACTION, words[1]);
    }

    void OnTotal(uint32_t total)
    {
        if (!Built()) return;
        const VnFactionRecord& f = VnFactionOf(faction);
        // Ignores totals that cannot alter the page. Totals 1 and 3 are included because
        // VnFactionCharacterSide compares them.
        if (total == f.total || total == f.otherTotal || total == kSideTotal0 || total == kSideTotal1) Refresh();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || !Built()) return;
        switch (note->childId) {
        case VN_GFAC_GIVE:
            if (note->code == CTL_BTN_CLICKED) Give();
            break;
        case VN_GFAC_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_GFAC_CONFIRM:
            if (note->code == VN_GFAC_CONFIRM_NOTIFY_NAME) {
                // The argument is the address of the confirmation's local pointer, filled while
                // the notification is still running.
                auto* const out = reinterpret_cast<const char16_t**>(note->arg);
                ED_ASSERT_MSG(out != nullptr, "VnGuildAdjustFaction: no room for the first name");
                *out = firstName;
            } else if (note->code == VN_GFAC_CONFIRM_NOTIFY_MATCH) {
                flags = note->arg != 0 ? flags | kMatch : flags & ~kMatch;
                Refresh();
            } else if (note->code == VN_GFAC_CONFIRM_NOTIFY_ENTER) {
                // Enter goes through the button and not straight to Give, so it takes the same
                // route as a mouse click.
                FrSendMsg(Child(VN_GFAC_GIVE), CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            break;
        default: break;
        }
    }

    void Arrange(float* r, float* total) const
    {
        const float g = FrGetFontHeightOf(int32_t(kLayoutFont));
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        MarginsLay(Child(VN_GFAC_STATE), top, r, total);
        MarginsLayInset(MARGINS_TOP, r, g, total);
        // Hidden parts are left out together with their gap, which is why Refresh asks for a new
        // layout when visibility changes.
        if (FrIsShown(Child(VN_GFAC_REQUIREMENT)) != 0) {
            MarginsLay(Child(VN_GFAC_REQUIREMENT), top, r, total);
            MarginsLayInset(MARGINS_TOP, r, g, total);
        }
        // Both buttons use up this copy from the right, Exit outermost, so they stand side by
        // side; r then loses only the height of the taller one.
        float q[4] = {r[0], r[1], r[2], r[3]};
        float a = 0;
        for (const int32_t id : {VN_GFAC_EXIT, VN_GFAC_GIVE}) {
            const HFrame button = Child(id);
            if (button == 0 || FrIsShown(button) == 0) continue;
            MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
            float size[2] = {0, 0};
            MarginsLay(button, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, q, total != nullptr ? size : nullptr, &desc);
            // The button's height comes from a different place in each pass: from size when
            // measuring, from the spec's result when placing.
            a = std::max(a, total != nullptr ? size[1] : desc.resultHeight);
        }
        MarginsLayInset(MARGINS_BOTTOM, r, a, total);
        // Comes after the button strip has been cut from the bottom, so the confirmation gets only
        // the space between the texts and the buttons.
        if (FrIsShown(Child(VN_GFAC_CONFIRM)) != 0) MarginsLay(Child(VN_GFAC_CONFIRM), top, r, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || !Built()) return;
        float r[4] = {0, 0, size->width, size->height};
        Arrange(r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr || !Built()) return;
        // Measures at a fixed width of 272 and not at the width offered, so the height of the
        // wrapped texts does not vary with the caller.
        float r[4] = {0, 0, kPanelMeasureWidth, m->height};
        Arrange(r, m->size);
    }
};

} // namespace

// A kind outside the table is a programming error here, so values from the server must be checked
// first, as the panel's OnAttach does. The reference points into a constant table and stays valid.
const VnFactionRecord& VnFactionOf(uint32_t kind)
{
    ED_ASSERT_MSG(kind < kKinds, "VnFactionOf: a faction kind other than 0 or 1");
    return kFactions[kind];
}

uint32_t VnFactionCharacterSide()
{
    const uint32_t a = CharCliGetCharTotal(kSideTotal0), b = CharCliGetCharTotal(kSideTotal1);
    // The larger total decides: 500 against 300 gives side 0 and 300 against 500 gives 1. A tie,
    // including 0 against 0, counts as no side, which Refresh accepts for either faction.
    return a > b ? 0 : b > a ? 1 : VN_GFAC_NO_SIDE;
}

// The first obstacle wins: a character on the other side is told so even without a guild, then
// come the missing guild and the alliance's side. Only after those do the points choose between
// low, some and enough, where exactly VN_GFAC_POINTS is already enough.
uint32_t VnFactionStateText(uint32_t kind, bool inGuild, uint32_t allianceSide, uint32_t characterSide, uint32_t points)
{
    const VnFactionRecord& f = VnFactionOf(kind);
    if (characterSide != VN_GFAC_NO_SIDE && characterSide != kind) return f.stateOtherChar;
    if (!inGuild) return f.stateNoGuild;
    if (allianceSide != kind) return f.stateOtherAlly;
    if (points < VN_GFAC_LOW) return f.stateLow;
    if (points >= VN_GFAC_POINTS) return f.stateEnough;
    return f.stateSome;
}

uint32_t VnGuildFactionConfirmProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The two private messages need an existing instance, so they are handled only when VnAttached
    // accepts the record; the rest goes to the general Proc.
    if (VnAttached(record)) {
        auto* const confirm = UiCtlInstance<CVnGuildFactionConfirm>::Get(record);
        if (record->message == VN_GFAC_CONFIRM_MSG_MATCH) {
            ED_ASSERT_MSG(out != nullptr, "VnGuildFactionConfirm: no answer word");
            *static_cast<uint32_t*>(out) = confirm->Match();
            return 0;
        }
        if (record->message == VN_GFAC_CONFIRM_MSG_NAME) {
            confirm->SetName(reinterpret_cast<const char16_t*>(arg));
            return 0;
        }
    }
    return UiCtlInstance<CVnGuildFactionConfirm>::Proc(record, arg, out);
}

uint32_t VnGuildAdjustFactionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnGuildAdjustFaction>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        case VN_UI_CHAR_TOTAL: panel->OnTotal(FrUiArg<VN_UI_CHAR_TOTAL>(arg)); return 0;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_LEFT:
        // Guild changes carry nothing the panel reads from arg; Refresh asks the guild client for
        // the current state.
        case UI_MSG_GUILD_FACTION: panel->Refresh(); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnGuildAdjustFaction>::Proc(record, arg, out);
}
