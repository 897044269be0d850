// GuildInvitation: the incoming-invitations panel, the invitation lists and
// their rows.
#include "Products/Kv/Windows/Guild/GuildInvitation.h"

#include <algorithm>

#include "Base/platform/OsTime.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"

namespace {

// Shows received guild invitations as rows of a list and turns the list's buttons into guild
// requests or a journey to a guild hall. A press on a row goes up to the frame list; when the
// selection there changes, the buttons are worked out again from category, own rank, selection and
// running requests. Accept and decline start a transaction whose id marks the row and comes back
// in the result message. Rows and lists keep an invitation's slot rather than its record and look
// the record up again before acting on it, because it can be withdrawn in between.
constexpr uint32_t kHeaders[3] = {517, 530, 27727};
constexpr uint32_t kAcceptTravel = 518, kAccept = 528, kDecline = 529;
constexpr uint32_t kGuildLine = 510, kInviterLine = 522, kHours = 519, kMinutes = 520;
constexpr uint32_t kCreateTitle = 526, kCreate = 527;
constexpr uint32_t kHeaderStyle = 0x28000, kButtonStyle = 0x8000, kViewStyle = 0x8000, kListStyle = 0x6000;
constexpr uint32_t kGuildStyle = 0x20000, kInviterStyle = 0x20000, kTimeStyle = 0x22000;
constexpr uint32_t kSmallFont = 2, kTitleFont = 8;
constexpr uint32_t kCreateColour = 0xFFFFEAB8u;
constexpr uint32_t kLeaderRank = 5;
constexpr uint32_t kClicked = 6;
// Notifications: a row asks to be selected (7) or was double-clicked (8);
// the selecting list tells of a selection let go (7) or made (8).
constexpr uint32_t kSelectMe = 7, kDoubleClick = 8;
// Row messages: let go and selected.
constexpr uint32_t kRowLetGo = 64, kRowSelected = 65;
constexpr float kRowHeight = 40;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

bool HasKey(const GuCliKey& key)
{
    return std::any_of(key.begin(), key.end(), [](uint8_t b) { return b != 0; });
}

HFrame MakeText(HFrame parent, uint32_t style, int32_t id, const char16_t* name, uint32_t font)
{
    const HFrame text = FrCreate(parent, style, id, CtlTextProc, 0, name);
    FrSetMouseFlags(text, 0, ~0u);
    if (font != 0) FrSetFont(text, font);
    return text;
}

// The row ---------------------------------------------------------------------------------------

class CGuildInvitation : public CtlInstanceOps {
public:
    uint32_t slot = 0;
    uint32_t category = 0;
    // Text id 0 is not one GuildGuestCountdown returns (519 or 520), so the first Countdown sees a
    // difference and writes the text.
    GuildCountdown shown = {0, ~0u};
    bool formed = false;

    // The parameter holds the address of the invitation record, which is needed just while the row
    // is built: slot and category are copied, and OnTimer fetches the record anew by slot.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const invitation = param != nullptr ? reinterpret_cast<const GuCliInvitation*>(*param) : nullptr;
        ED_ASSERT_MSG(invitation != nullptr, "GuildInvitation: no invitation record");
        slot = invitation->slot;
        category = invitation->kind;
        const HFrame guild = MakeText(frame, kGuildStyle, GUILD_INVITE_ROW_GUILD, u"TxtGuild", 0);
        CtlTextSetText(guild, TextEncodeIdArgs(kGuildLine, 7, invitation->guildName, 8, invitation->tag, 0));
        const HFrame inviter = MakeText(frame, kInviterStyle, GUILD_INVITE_ROW_INVITER, u"TxtInviter", kSmallFont);
        CtlTextSetText(inviter, TextEncodeIdArgs(kInviterLine, 7, invitation->sender, 11,
                                                 ConstFormatDate(0, OsTimeDayMinuteToFileTime(invitation->value1)), 0));
        // Guest rows alone have a time text and a timer. Other rows lack the child, which is why
        // OnClientSize tests for it before laying it out.
        if (category == GUILD_INVITE_CAT_GUEST) {
            MakeText(frame, kTimeStyle, GUILD_INVITE_ROW_TIME, u"TxtTime", kSmallFont);
            Countdown(*invitation, TimeGetMs());
            FrSetTimer(frame, 0, GUILD_INVITE_REFRESH_S);
        }
        const HFrame select = FrCreate(frame, 0, GUILD_INVITE_ROW_SELECT, GmCtlSelectionProc, 0, u"Select");
        FrSetMouseFlags(select, 0, ~0u);
        FrSetOrder(select, 1);
        formed = FrApplyForm(frame, u"GuildInvitation") != 0;
        Selected(false);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The text is rewritten only when the hours or minutes changed.
    void Countdown(const GuCliInvitation& invitation, uint32_t now)
    {
        const GuildCountdown left = GuildGuestCountdown(invitation, now);
        if (left == shown) return;
        shown = left;
        CtlTextSetText(Child(GUILD_INVITE_ROW_TIME), TextEncodeIdArgs(left.text, 1, left.count, 0));
    }

    // The record may be gone when the timer fires; then the last text stays until the row is
    // removed. The timer is set again either way, for another look 30 seconds later.
    void OnTimer(const FrTimerMsg*) override
    {
        if (const GuCliInvitation* const invitation = GuCliGetInvitation(slot)) Countdown(*invitation, TimeGetMs());
        FrSetTimer(frame, 0, GUILD_INVITE_REFRESH_S);
    }

    void Selected(bool on) const
    {
        const uint32_t colour = on ? GUILD_INVITE_COLOUR_SELECTED : GUILD_INVITE_COLOUR;
        FrSendMsg(Child(GUILD_INVITE_ROW_GUILD), CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        FrSendMsg(Child(GUILD_INVITE_ROW_SELECT), GM_CTL_SELECTION_MSG_SELECTED, on ? 1 : 0, nullptr);
    }

    // The row does not select itself: it reports its slot to the frame list, which keeps the
    // selection and answers with messages 64 and 65. Presses of buttons other than 0 are ignored.
    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->button != 0) return;
        FrNotifyParent(frame, mouse->doubleClick != 0 ? kDoubleClick : kSelectMe, slot, 0);
    }

    // Without a form: the guild line and the inviter below it, the time at the right.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0 || formed) return;
        float r[4] = {0, 0, size->width, size->height};
        // The selection child is laid out before the inset of 4, so it covers the full row. The
        // time then takes its width from the right, and the two text lines share what is left of
        // r.
        if (const HFrame select = Child(GUILD_INVITE_ROW_SELECT))
            MarginsLay(select, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        MarginsLayInset(MARGINS_LEFT | MARGINS_RIGHT, r, 4, nullptr);
        if (const HFrame time = Child(GUILD_INVITE_ROW_TIME))
            MarginsLay(time, MARGINS_RIGHT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, nullptr);
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        MarginsLay(Child(GUILD_INVITE_ROW_GUILD), top, r, nullptr);
        MarginsLay(Child(GUILD_INVITE_ROW_INVITER), top, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // A width of 100000 or more is taken as no real limit and replaced by 300: an offer of 240
        // gives 240 by 40, an offer of 100000 gives 300 by 40.
        m->size[0] = m->width < 100000 ? m->width : 300;
        m->size[1] = kRowHeight;
    }
};

// The list --------------------------------------------------------------------------------------

class CGuildInvitationList : public CtlInstanceOps {
public:
    // Starts one past the last category, so that a missing parameter fails the assertion in
    // OnAttach instead of passing for category 0.
    uint32_t category = 3;
    uint32_t pending = 0;
    // The buttons the bound form was chosen for (none bound yet: {1, 0}
    // never happens, so it forces the first binding).
    GuildInviteButtons bound = {true, false};
    bool formed = false;

    void OnAttach(const uintptr_t* param) override
    {
        category = param != nullptr ? uint32_t(*param) : 3;
        ED_ASSERT_MSG(category <= GUILD_INVITE_CAT_JOIN, "GuildInvitationList: no such category");
        const HFrame header = FrCreate(frame, kHeaderStyle, GUILD_INVLIST_HEADER, UiCtlHeadingProc, 0, u"TxtHeader");
        CtlTextSetText(header, TextEncodeId(kHeaders[category]));
        UiCtlBtnCreate(frame, kButtonStyle, GUILD_INVLIST_ACCEPT,
                       category == GUILD_INVITE_CAT_GUEST ? kAcceptTravel : kAccept, u"BtnAccept");
        UiCtlBtnCreate(frame, kButtonStyle, GUILD_INVLIST_DECLINE, kDecline, u"BtnDecline");
        const CtlViewFrameDesc content = {kListStyle, CtlFrameListSelProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, GUILD_INVLIST_LIST, UiCtlViewProc, Ptr(&content), u"ListInvites");
        FrAddProc(view, UiCtlPanelProc, 0);
        for (const uint32_t id : {UI_MSG_GUILD_RANK, UI_MSG_GUILD_INVITATION_ADDED, UI_MSG_GUILD_INVITATION_REMOVED,
                                  UI_MSG_GUILD_RESULT})
            FrRegisterMsg(frame, id);
        uint32_t cursor = 0;
        while (const GuCliInvitation* invitation = GuCliNextInvitation(&cursor)) Add(*invitation);
        Buttons();
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Rows() const { return GuildInviteRows(frame); }

    // Both the first scan and the added message end here, so invitations of other categories and
    // slots that already have a row are dropped. The slot becomes the row's child id, by which
    // Selected, Start and Removed find it again.
    void Add(const GuCliInvitation& invitation) const
    {
        if (invitation.kind != category) return;
        const HFrame rows = Rows();
        if (rows == 0 || FrGetChildById(rows, int32_t(invitation.slot)) != 0) return;
        const CtlFrameListAdd add = {0, int32_t(invitation.slot), GuildInvitationProc, Ptr(&invitation)};
        FrSendMsg(rows, CTL_FRAMELIST_MSG_ADD, Ptr(&add), nullptr);
    }

    // The selected row, 0 when none.
    HFrame Selected() const
    {
        int32_t id = 0;
        return CtlFrameListGetSelection(Rows(), &id) != 0 ? FrGetChildById(Rows(), id) : 0;
    }

    // Brings the buttons in line with the state after a change of rank, rows, selection or
    // requests. Both need a selected row with no request on it, and accept also needs pending to
    // be 0. Say accepting slot 3 returned id 12: accept is then disabled whichever row is
    // selected, while decline is disabled for slot 3 but not for another row.
    void Buttons()
    {
        const GuildInviteButtons shown = GuildInviteButtonsShown(category, GuCliGetOwnRank(), GuildTravelPossible());
        const HFrame row = Selected();
        const bool rowPending = row != 0 && FrGetUserValue(row) != 0;
        const HFrame accept = Child(GUILD_INVLIST_ACCEPT), decline = Child(GUILD_INVLIST_DECLINE);
        FrShow(accept, shown.accept ? 1 : 0);
        FrShow(decline, shown.decline ? 1 : 0);
        FrEnable(accept, shown.accept && row != 0 && !rowPending && pending == 0 ? 1 : 0);
        FrEnable(decline, shown.decline && row != 0 && !rowPending ? 1 : 0);
        if (!(shown == bound)) {
            bound = shown;
            formed = FrApplyForm(frame, GuildInviteListForm(shown)) != 0;
        }
        FrRequestLayout(frame);
    }

    const GuCliInvitation* SelectedInvitation(const char* action) const
    {
        const HFrame row = Selected();
        const GuCliInvitation* const invitation = row != 0 ? GuCliGetInvitation(uint32_t(FrGetChildId(row))) : nullptr;
        // The server may have withdrawn it meanwhile.
        if (row != 0 && invitation == nullptr)
            LogMsg(LOG_LEVEL_WARNING, "Guild: %s an invitation the guild client no longer holds", action);
        return invitation;
    }

    void Accept()
    {
        if (pending != 0) return;
        const GuCliInvitation* const invitation = SelectedInvitation("accepting");
        if (invitation == nullptr) return;
        // Guest visits leave before Start: GuildInviteAcceptType gives 0 for them, and neither
        // pending nor the row's user value is set, so the same invitation can be used again.
        if (category == GUILD_INVITE_CAT_GUEST) {
            // A visit needs no guild request: the game travels to the hall.
            if (HasKey(invitation->key)) FrUiBroadcast<UI_MSG_TRAVEL_INSTANCE>(invitation->key.data());
            return;
        }
        Start(GuildInviteAcceptType(category), *invitation, true);
    }

    // Does not look at pending, so another invitation can be declined while an accept is still
    // running. Type 0 means the category has no decline request, as for guests.
    void Decline()
    {
        const GuCliInvitation* const invitation = SelectedInvitation("declining");
        if (invitation == nullptr || GuildInviteDeclineType(category) == 0) return;
        Start(GuildInviteDeclineType(category), *invitation, false);
    }

    // The transaction call may run handlers that destroy this list or drop the invitation. The
    // frame and the slot are therefore copied first, and the record is not touched after the call.
    void Start(uint32_t type, const GuCliInvitation& invitation, bool accepting)
    {
        const HFrame self = frame;
        const int32_t slot = int32_t(invitation.slot);
        const uint32_t id = GuildTransactionStart(type, invitation.slot, invitation.guildName);
        // A refusal inside the call completed the request already.
        if (id == 0 || FrIsValid(self) == 0) return;
        // The request is marked in two places: pending blocks accept for the whole list, the user
        // value blocks this row. The row is looked up again because it may have been removed
        // during the call.
        if (accepting) pending = id;
        if (const HFrame row = FrGetChildById(Rows(), slot)) FrSetUserValue(row, id);
        Buttons();
    }

    // A failed request may be tried again; a finished one no longer holds the
    // accept button of the other rows.
    void Result(uint32_t id, uint32_t code)
    {
        if (id == 0) return;
        if (pending == id) pending = 0;
        const HFrame rows = Rows();
        if (code != 0)
            for (HFrame row = FrGetRelated(rows, FR_REL_FIRST_CREATED); row != 0;
                 row = FrGetRelated(rows, FR_REL_NEXT_CREATED, row))
                if (FrGetUserValue(row) == id) FrSetUserValue(row, 0);
        Buttons();
    }

    // The message covers all categories, so a slot this list does not hold is passed over. Buttons
    // follows because the selected row may be the one that went. A running accept stays in pending
    // until its result clears it.
    void Removed(uint32_t slot)
    {
        const HFrame rows = Rows();
        if (rows != 0 && FrGetChildById(rows, int32_t(slot)) != 0) FrSendMsg(rows, CTL_FRAMELIST_MSG_REMOVE, slot, nullptr);
        Buttons();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case GUILD_INVLIST_ACCEPT:
            if (note->code == kClicked) Accept();
            return;
        case GUILD_INVLIST_DECLINE:
            if (note->code == kClicked) Decline();
            return;
        case GUILD_INVLIST_LIST:
            // FR_NOTIFY_CONTROL carries a notification from a row, passed on by the frame list. A
            // double-click presses the accept button, if shown and enabled, instead of calling
            // Accept, so it obeys the same rules as a press by hand. Codes 7 and 8 come from the
            // list itself and mean that the selection changed.
            if (note->code == FR_NOTIFY_CONTROL && note->arg != 0) {
                const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
                const HFrame accept = Child(GUILD_INVLIST_ACCEPT);
                if (entry->code == kDoubleClick && FrIsEnabled(accept) != 0 && FrIsShown(accept) != 0)
                    FrSendMsg(accept, CTL_BTN_MSG_CLICK, 0, nullptr);
            } else if (note->code == 7 || note->code == 8) {
                Buttons();
            }
            return;
        default: return;
        }
    }

    void OnGuildMsg(uint32_t message, uintptr_t arg)
    {
        switch (message) {
        case UI_MSG_GUILD_RANK: Buttons(); return;
        case UI_MSG_GUILD_INVITATION_ADDED: {
            const StateMsgGuildInvitation* const added = FrUiArg<UI_MSG_GUILD_INVITATION_ADDED>(arg);
            if (added != nullptr && added->invitation != nullptr) Add(*added->invitation);
            Buttons();
            return;
        }
        case UI_MSG_GUILD_INVITATION_REMOVED: {
            const auto* const words = FrUiArg<UI_MSG_GUILD_INVITATION_REMOVED>(arg);
            if (words != nullptr) Removed(words->w[0]);
            return;
        }
        case UI_MSG_GUILD_RESULT: {
            const auto* const words = FrUiArg<UI_MSG_GUILD_RESULT>(arg);
            if (words != nullptr) Result(words->w[0], words->w[1]);
            return;
        }
        default: return;
        }
    }

    // The header on top, the buttons in a row at the bottom, the rows between.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0 || formed) return;
        float r[4] = {0, 0, size->width, size->height};
        MarginsLay(Child(GUILD_INVLIST_HEADER), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        const HFrame accept = Child(GUILD_INVLIST_ACCEPT), decline = Child(GUILD_INVLIST_DECLINE);
        // Room for the buttons is set aside if at least one is shown. The strip takes 26 units
        // from r[1] and 4 more are left as a gap: from r[1] = 0 it spans 0 to 26 and the rows
        // begin at 30.
        if (FrIsShown(accept) != 0 || FrIsShown(decline) != 0) {
            MarginsSpec row = {};
            row.flags = MARGINS_SPEC_HEIGHT;
            row.height = 26;
            float buttons[4] = {r[0], r[1], r[2], r[1] + row.height};
            r[1] += row.height + 4;
            MarginsSpec wide = {};
            wide.flags = MARGINS_SPEC_WIDTH;
            wide.width = 100;
            if (FrIsShown(decline) != 0)
                MarginsLay(decline, MARGINS_RIGHT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, buttons, nullptr, &wide);
            MarginsLayInset(MARGINS_RIGHT, buttons, 4, nullptr);
            if (FrIsShown(accept) != 0)
                MarginsLay(accept, MARGINS_RIGHT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, buttons, nullptr, &wide);
        }
        if (r[3] > r[1]) MarginsLay(Child(GUILD_INVLIST_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

// The panel -------------------------------------------------------------------------------------

class CGuildInvitationsPanel : public CtlInstanceOps {
public:
    // Read once in OnAttach and used again by the layout, so both agree on which children exist.
    // Joining or leaving a guild changes nothing in a panel that is already attached.
    bool guilded = false;

    void OnAttach(const uintptr_t*) override
    {
        guilded = GuCliGetOwnGuildId() != 0;
        FrCreate(frame, 0, GUILD_PANEL_GUEST, GuildInvitationListProc, GUILD_INVITE_CAT_GUEST, u"InviteGuest");
        if (!guilded) {
            const HFrame title = MakeText(frame, 0x20300, GUILD_PANEL_CREATE_TITLE, u"TxtCreateTitle", kTitleFont);
            CtlTextSetText(title, TextEncodeId(kCreateTitle));
            FrSendMsg(title, CTL_TEXT_MSG_COLOUR, Ptr(&kCreateColour), nullptr);
            const HFrame create = FrCreate(frame, 0, GUILD_PANEL_CREATE, CtlTextMlProc, 0, u"TxtCreate");
            FrSetMouseFlags(create, 0, ~0u);
            CtlTextMlSetText(create, TextEncodeId(kCreate));
            FrCreate(frame, 0, GUILD_PANEL_JOIN, GuildInvitationListProc, GUILD_INVITE_CAT_JOIN, u"InviteMember");
        }
        formed = FrApplyForm(frame, guilded ? u"GuildInviteIncoming-Guilded" : u"GuildInviteIncoming-Unguilded") != 0;
    }

    bool formed = false;

    // Without a form: the founding note on top, then the lists sharing the rest.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0 || formed) return;
        float r[4] = {0, 0, size->width, size->height};
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        for (const int32_t id : {GUILD_PANEL_CREATE_TITLE, GUILD_PANEL_CREATE})
            if (const HFrame f = FrGetChildById(frame, id)) MarginsLay(f, top, r, nullptr);
        MarginsSpec half = {};
        half.flags = MARGINS_SPEC_HEIGHT;
        // The height is fixed before the loop, as r shrinks with the first list. With 600 left, an
        // unguilded player's two lists get 300 each; halving the rest anew would give 300 and 150.
        // A guilded player's single list gets all 600.
        half.height = (r[3] - r[1]) / (guilded ? 1 : 2);
        for (const int32_t id : {GUILD_PANEL_JOIN, GUILD_PANEL_GUEST})
            if (const HFrame f = FrGetChildById(frame, id)) MarginsLay(f, top, r, nullptr, &half);
    }
};

} // namespace

// value2 counts the minutes already used up when the clock read time; the minutes since then are
// added. A rest of 60 or more is shown in hours, rounded up. With value2 at 100 and 30 minutes
// passed, elapsed is 130, 350 minutes remain and (350 + 59) / 60 shows 6 hours; with 421 elapsed,
// 59 minutes are shown.
GuildCountdown GuildGuestCountdown(const GuCliInvitation& invitation, uint32_t now)
{
    // The unsigned difference stays right across the clock's wrap.
    const uint64_t elapsed = uint64_t(invitation.value2) + (now - invitation.time) / 60000u;
    // The comparison keeps the unsigned subtraction from wrapping once the time is up: 479 elapsed
    // leaves 1 minute, 480 or more leaves 0.
    const uint32_t remaining = elapsed <= GUILD_GUEST_MINUTES - 1 ? GUILD_GUEST_MINUTES - uint32_t(elapsed) : 0;
    if (remaining >= 60) return {kHours, (remaining + 59) / 60};
    return {kMinutes, remaining};
}

// Alliance invitations can be answered at rank 5 alone: at rank 4 both buttons are hidden. A guest
// invitation offers travel when that is possible and has no decline. The default branch, which
// serves invitations to join, shows both whatever the rank.
GuildInviteButtons GuildInviteButtonsShown(uint32_t category, uint32_t ownRank, bool travel)
{
    switch (category) {
    case GUILD_INVITE_CAT_ALLIANCE: return {ownRank == kLeaderRank, ownRank == kLeaderRank};
    case GUILD_INVITE_CAT_GUEST: return {travel, false};
    default: return {true, true};
    }
}

// Decline is tested first because GuildInviteButtonsShown gives no decline without accept, so it
// stands for both.
const char16_t* GuildInviteListForm(GuildInviteButtons shown)
{
    if (shown.decline) return u"GuildInvitationList-AcceptDecline";
    if (shown.accept) return u"GuildInvitationList-Accept";
    return u"GuildInvitationList";
}

uint32_t GuildInviteAcceptType(uint32_t category)
{
    return category == GUILD_INVITE_CAT_ALLIANCE ? uint32_t(GUILD_REQ_ACCEPT)
           : category == GUILD_INVITE_CAT_JOIN   ? uint32_t(GUILD_REQ_ACCEPT_ALLIANCE)
                                                 : 0u;
}

uint32_t GuildInviteDeclineType(uint32_t category)
{
    return category == GUILD_INVITE_CAT_ALLIANCE ? uint32_t(GUILD_REQ_DECLINE)
           : category == GUILD_INVITE_CAT_JOIN   ? uint32_t(GUILD_REQ_DECLINE_ALLIANCE)
                                                 : 0u;
}

HFrame GuildInviteRows(HFrame list)
{
    const HFrame view = FrGetChildById(list, GUILD_INVLIST_LIST);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

// Messages 64 and 65 are meant for rows, so they are handled ahead of the general dispatch. The
// attached check comes first because Get needs an instance to exist.
uint32_t GuildInvitationProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && (record->message == kRowLetGo || record->message == kRowSelected)) {
        UiCtlInstance<CGuildInvitation>::Get(record)->Selected(record->message == kRowSelected);
        return 0;
    }
    return UiCtlInstance<CGuildInvitation>::Proc(record, arg, out);
}

// The four messages are those registered in OnAttach; a new one has to be added there, here and in
// OnGuildMsg, or it does not reach its handler.
uint32_t GuildInvitationListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        switch (record->message) {
        case UI_MSG_GUILD_RANK:
        case UI_MSG_GUILD_INVITATION_ADDED:
        case UI_MSG_GUILD_INVITATION_REMOVED:
        case UI_MSG_GUILD_RESULT:
            UiCtlInstance<CGuildInvitationList>::Get(record)->OnGuildMsg(record->message, arg);
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildInvitationList>::Proc(record, arg, out);
}

uint32_t GuildInvitationsPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CGuildInvitationsPanel>::Proc(record, arg, out);
}
