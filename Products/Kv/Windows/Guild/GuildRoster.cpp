// GuildRoster: the roster page, its member list, the member categories and
// the member rows.
#include "Products/Kv/Windows/Guild/GuildRoster.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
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
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"

namespace {

// Member list messages.
enum : uint32_t {
    // The three sets of numbers overlap: 64 adds a member when sent to the list, clears the
    // selection when sent to a category and lets go of a row. A number has meaning only together
    // with the frame it is sent to.
    kListAdd = 64,
    // Adds without renewing the category's title. Filling the page sends this for each member and
    // then kListTitles once, so titles are not rebuilt for every row.
    kListAddQuiet = 65,
    kListTitles = 66,
    kListRemove = 67,
    kListUpdate = 68,
    kListFlag = 70,
    kListDurations = 72,
};
// Member category messages (64 also: let go by the member list).
enum : uint32_t {
    kCatClearSelection = 64,
    // Answered through the out pointer with 1 or 0, as are kCatRemove and kCatUpdate, where 1
    // means that the category held the member.
    kCatEmpty = 66,
    kCatAdd = 67,
    kCatAddQuiet = 68,
    kCatTitle = 69,
    kCatRemove = 70,
    kCatUpdate = 71,
    kCatDurations = 73,
};
// Member row messages (64 and 65: let go and selected by its list).
enum : uint32_t {
    kRowLetGo = 64,
    kRowSelected = 65,
    // Answers with the online state the row last displayed, which can differ from the record once
    // a change has come in. The category corrects its online count from it.
    kRowOnline = 66,
    kRowSet = 67,
    kRowStatus = 68,
};
constexpr int32_t kListView = 0;
constexpr int32_t kRowAsk = 3;   // the question of a menu action
// Walking a frame list's entries in list order.
constexpr uint32_t kFirst = 1, kNext = 5;
constexpr uint32_t kListStyle = 0;
constexpr uint32_t kViewStyle = 0x8000;
// The cape control: the other cape variant on the overlay stage.
constexpr uint32_t kTabardStyle = UI_TABARD_STYLE_VARIANT | UI_TABARD_STYLE_OVERLAY;
constexpr float kTabardWidth = 64, kTabardGap = 8;
constexpr int32_t kOrderLast = 1;
constexpr uint32_t kTextStyle = 0x20300;
constexpr uint32_t kMenuStyle = 768;
constexpr uint32_t kMenuFill = UI_CTL_DROP_FILL, kMenuChosen = UI_CTL_DROP_CHOSEN;
constexpr float kButtonWidth = 32, kButtonHeight = 16, kStatusMinWidth = 100;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Looks a member up by slot and logs when there is none. The result may be null, so callers check
// it; the second argument just tells the log which step asked.
const GuCliMember* MemberOf(uint32_t id, const char* where)
{
    // Member ids are the guild client's slots (slot 0 holds none).
    const GuCliMember* const member = GuCliGetMemberByIndex(id);
    // A server broadcast may race a removal: the row is skipped.
    if (member == nullptr) LogMsg(LOG_LEVEL_WARNING, "Guild: %s: member %u is no longer held", where, id);
    return member;
}

// Leaves room for the text and for the button with 2 to spare. A font height of 12 gives max(16,
// 18) = 18, one of 20 gives max(24, 18) = 24.
float RowHeight(HFrame frame) { return std::max(FrGetFontHeight(frame) + 4, kButtonHeight + 2); }

// The member row ------------------------------------------------------------------------------

class CGuildMember : public CtlInstanceOps {
public:
    // The slot of the member. The row keeps this and not the record's address, and looks the
    // record up again whenever it needs it.
    uint32_t id = 0;
    uint32_t kind = 0;
    // The online state on display; ~0u means that nothing was shown yet, which kRowOnline reports
    // as not online.
    uint32_t shownOnline = ~0u;
    // The offline duration on display, as unit and count. Status compares them with new values to
    // leave an unchanged text alone.
    uint32_t shownUnit = ~0u, shownCount = ~0u;

    // The parameter carries the member record that the category put into its add request. The kind
    // is read before the children are made, because it decides which of them exist.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const member = param != nullptr ? reinterpret_cast<const GuCliMember*>(*param) : nullptr;
        ED_ASSERT_MSG(member != nullptr, "GuildMember: no member record");
        kind = member->rank;
        // The selection highlight first, behind the rest.
        const HFrame highlight = FrCreate(frame, 0, GUILD_ROW_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        FrSetMouseFlags(highlight, 0, ~0u);
        const UiCtlDropMenuCreate menu = {GuildMemberIconProc, 0};
        FrCreate(frame, kMenuStyle, GUILD_ROW_MENU, UiCtlDropMenuProc, Ptr(&menu), nullptr);
        const HFrame name = FrCreate(frame, kTextStyle, GUILD_ROW_NAME, CtlTextProc, 0, nullptr);
        FrSetMouseFlags(name, 0, ~0u);
        // An invited member's row has no status text. The choice holds for the row's life: a
        // member whose kind changes is moved to another category, where a new row is made.
        if (kind != GUILD_KIND_INVITED) {
            const HFrame status = FrCreate(frame, kTextStyle, GUILD_ROW_STATUS, CtlTextProc, 0, nullptr);
            FrSetMouseFlags(status, 0, ~0u);
        }
        FrRegisterMsg(frame, UI_MSG_GUILD_RANK);
        Set(*member);
    }

    HFrame Child(int32_t child) const { return FrGetChildById(frame, child); }

    // Takes over a record, both at creation and on kRowSet. The children must exist by then, since
    // the name, the button and the status are filled in here.
    void Set(const GuCliMember& member)
    {
        id = member.slot;
        kind = member.rank;
        // The tip is handed the id alone and reads the member's record itself when it opens.
        FrSetTip(frame, 0, GuildMemberTipProc, &id, sizeof id);
        CtlTextSetText(Child(GUILD_ROW_NAME), TextEncodeIdArgs(8, 7, member.characterName, 0));
        RefreshButton();
        // Forced, because the record may differ in ways that the online state and the duration do
        // not show.
        Status(TimeGetMs(), true);
    }

    // Whether the menu is of use depends on the own rank as well as on the member, so this runs
    // after a new record and again on each rank message. The enabled state also picks the icon's
    // cell.
    void RefreshButton() const
    {
        const GuCliMember* const member = MemberOf(id, "row");
        if (member == nullptr) return;
        FrEnable(Child(GUILD_ROW_MENU),
                 GuildMenuButtonEnabled(*member, GuCliGetOwnRank(), GuCliGetOwnMemberName()) ? 1 : 0);
    }

    void Colour(int32_t child, uint32_t colour) const
    {
        if (const HFrame text = Child(child)) FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
    }

    // Renews the status text and the colours. The timer calls it unforced, and then an unchanged
    // online state and duration end it early, so most ticks of a long absence set no text.
    void Status(uint32_t now, bool forced)
    {
        const GuCliMember* const member = MemberOf(id, "row");
        if (member == nullptr) return;
        uint32_t unit = 0, count = 0;
        // For an online member, or one with valueA 0, unit and count stay 0, so the comparison
        // below rests on the online state alone.
        if (member->online == 0 && member->valueA != 0)
            TimeSplitDuration(GuildMemberOfflineSeconds(*member, now), &unit, &count);
        if (!forced && member->online == shownOnline && unit == shownUnit && count == shownCount) return;
        shownOnline = member->online;
        shownUnit = unit;
        shownCount = count;
        uint32_t colour = 0;
        const EncodedText text = GuildMemberStatusText(*member, now, &colour);
        // An invited member's name keeps its default colour; such a row has no status text to
        // colour either.
        if (kind != GUILD_KIND_INVITED) Colour(GUILD_ROW_NAME, colour);
        if (const HFrame status = Child(GUILD_ROW_STATUS)) {
            CtlTextSetText(status, text);
            Colour(GUILD_ROW_STATUS, colour);
        }
    }

    // A press of button 0 selects the row; a double click is also reported upward and then opens a
    // whisper if the member is online.
    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->button != 0) return;
        // The parent may destroy this row while it handles a notification. The frame and the id
        // are therefore copied to locals, and the frame's validity is tested after each
        // notification before going on.
        const HFrame self = frame;
        const uint32_t member_id = id;
        FrNotifyParent(self, GUILD_NOTIFY_SELECT_ME, 0, 0);
        if (mouse->doubleClick == 0 || FrIsValid(self) == 0) return;
        FrNotifyParent(self, GUILD_NOTIFY_DOUBLE_CLICK, member_id, 0);
        if (FrIsValid(self) == 0) return;
        const GuCliMember* const member = MemberOf(member_id, "row");
        if (member != nullptr && member->online != 0)
            FrUiBroadcast<GM_FRIENDS_MSG_WHISPER>(member->characterName);
    }

    void Highlight(uint32_t message, uint32_t on) const
    {
        if (const HFrame highlight = Child(GUILD_ROW_HIGHLIGHT)) FrSendMsg(highlight, message, on, nullptr);
    }

    // Runs when the drop menu asks to be filled, so the items match the ranks and the member's
    // state at that moment.
    void FillMenu() const
    {
        const GuCliMember* const member = MemberOf(id, "menu");
        if (member == nullptr) return;
        const HFrame menu = Child(GUILD_ROW_MENU);
        const char16_t* const guild = GuCliGetGuildName(0);
        uint32_t lastGroup = ~0u;
        // True for the alliance leader when the alliance has at least two guilds: the inner call
        // gives the first guild, the outer one the guild after it. With one guild or none the
        // outer call gives null.
        const bool wider = GuCliIsAllianceLeader() && GuCliNextAllianceGuild(GuCliNextAllianceGuild(nullptr)) != nullptr;
        for (const GuildMenuItem& item :
             GuildMemberMenu(*member, GuCliGetOwnRank(), GuCliGetOwnMemberName(), wider, GuCliCountSeniorMembers())) {
            // A separator goes in where the group changes. Groups 1, 1, 2 give one, before the
            // third item; the start value ~0u keeps one from going above the first.
            if (lastGroup != ~0u && item.group != lastGroup) FrSendMsg(menu, UI_CTL_DROP_MSG_ADD_SEPARATOR, 0, nullptr);
            lastGroup = item.group;
            // A text that names the member comes before one that names the guild, and the rest
            // take no argument. Without a guild name an empty string is used, so the text still
            // gets its argument.
            const EncodedText text = item.named ? TextEncodeIdArgs(item.text, 7, member->characterName, 0)
                                     : item.guildNamed ? TextEncodeIdArgs(item.text, 7, guild != nullptr ? guild : u"", 0)
                                                       : TextEncodeId(item.text);
            // The action serves as the entry's id and comes back in the menu's chosen
            // notification, where it is passed to Choose.
            const UiCtlMenuEntry entry = {item.action, {nullptr, nullptr, 0, text}};
            FrSendMsg(menu, item.enabled ? UI_CTL_DROP_MSG_ADD : UI_CTL_DROP_MSG_ADD_DISABLED, Ptr(&entry), nullptr);
        }
    }

    // Gives the text id of the question for an action. 0 means that the action has no question,
    // and Choose then does nothing.
    static uint32_t AskText(uint32_t action)
    {
        switch (action) {
        case 1: return 608;
        case 2: return 609;
        case 3: return 640;
        case 11: return 611;
        case 13: return 613;
        case 15: return 614;
        case 16: return 615;
        case 18: return 616;
        default: return 0;
        }
    }

    // These two actions concern the player's own membership, so their question takes no member
    // name and their request carries the guild's name.
    static bool Leaving(uint32_t action) { return action == GUILD_REQ_LEAVE || action == GUILD_REQ_LEAVE_SELF; }

    // A whisper at once; any other action after its question.
    void Choose(uint32_t action) const
    {
        // The member is looked up again, since it may have been removed or gone offline while the
        // menu was open.
        const GuCliMember* const member = MemberOf(id, "menu");
        if (member == nullptr) return;
        if (action == GUILD_ACTION_WHISPER) {
            if (member->online != 0) FrUiBroadcast<GM_FRIENDS_MSG_WHISPER>(member->characterName);
            return;
        }
        const uint32_t text = AskText(action);
        if (text == 0) return;
        // The action travels as the question's user value. OnChildNotify reads it back when the
        // answer comes, so the row itself need not remember what was asked.
        GuildAsk(frame, kRowAsk, GUILD_ASK_MENU_STYLE,
                 Leaving(action) ? TextEncodeId(text) : TextEncodeIdArgs(text, 7, member->characterName, 0), action);
    }

    // Runs after a yes. The request identifies the member by member->name, although the question
    // displayed characterName.
    void Confirmed(uint32_t action) const
    {
        const GuCliMember* const member = MemberOf(id, "menu");
        if (member == nullptr) return;
        // Leaving sends nothing but names the own guild.
        if (Leaving(action)) GuildTransactionStart(action, 0, GuCliGetGuildName(0));
        else GuildTransactionStart(action, Ptr(member->name), member->name);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == kRowAsk && (note->code == GUILD_ASK_YES || note->code == GUILD_ASK_NO)) {
            const HFrame ask = Child(kRowAsk);
            // The action has to be read before the question is destroyed, as it is stored there.
            // The question closes on either answer, and a no drops the action.
            const uint32_t action = ask != 0 ? FrGetUserValue(ask) : 0;
            if (ask != 0) FrDestroy(ask);
            if (note->code == GUILD_ASK_YES && action != 0) Confirmed(action);
            return;
        }
        if (note->childId != GUILD_ROW_MENU) return;
        if (note->code == kMenuFill) FillMenu();
        else if (note->code == kMenuChosen) Choose(uint32_t(note->arg));
    }

    // Cuts the row up from both ends. At width 300 the button and its gap take 34 and leave 266; a
    // status 100 wide and its gap take 108, so the name gets 158.
    void Lay(float width)
    {
        // Button left (0x86), status right at least 100 wide (0x8a), the name
        // in what is left (6), all centred on the row's height.
        float r[4] = {0, 0, width, RowHeight(frame)};
        MarginsSpec button = {};
        button.flags = MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT;
        button.width = kButtonWidth;
        button.height = kButtonHeight;
        const uint32_t centre = MARGINS_CENTRE;
        if (const HFrame highlight = Child(GUILD_ROW_HIGHLIGHT)) MarginsLay(highlight, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        // Below 34 there is no room for the button and its gap, so just the highlight is laid.
        if (r[2] - r[0] < kButtonWidth + 2) return;
        MarginsLay(Child(GUILD_ROW_MENU), centre | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, nullptr, &button);
        MarginsLayInset(MARGINS_LEFT, r, 2, nullptr);
        // The status is placed when more than 108 is free, which is its least width plus the gap;
        // otherwise the name gets the whole remainder.
        if (const HFrame status = Child(GUILD_ROW_STATUS); status != 0 && r[2] - r[0] > kStatusMinWidth + 8) {
            MarginsSpec wide = {};
            wide.flags = MARGINS_SPEC_WIDTH_AT_LEAST;
            wide.width = kStatusMinWidth;
            MarginsLay(status, centre | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, nullptr, &wide);
            MarginsLayInset(MARGINS_RIGHT, r, 8, nullptr);
        }
        if (r[2] > r[0]) MarginsLay(Child(GUILD_ROW_NAME), centre | MARGINS_LEFT, r, nullptr);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size != nullptr && size->width > 0) Lay(size->width);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // A width of 100000 or more stands for an unbounded offer, and the row then asks for 200
        // so as not to claim all of it.
        m->size[0] = m->width < 100000 ? m->width : 200;
        m->size[1] = RowHeight(frame);
    }
};

// The member category -----------------------------------------------------------------------

uint32_t RowAfter(HFrame a, HFrame b)
{
    // A row's child id is its member's slot, as Add sets it, so the frames being sorted lead
    // straight to their records.
    const GuCliMember* const ma = MemberOf(uint32_t(FrGetChildId(a)), "order");
    const GuCliMember* const mb = MemberOf(uint32_t(FrGetChildId(b)), "order");
    // A row whose member is gone sorts behind one whose member is still held.
    if (ma == nullptr || mb == nullptr) return ma == nullptr ? 1 : 0;
    // The current time is part of the comparison, so the order can change without any record
    // changing; Durations sorts again for that reason.
    return GuildMemberAfter(*ma, *mb, TimeGetMs()) ? 1 : 0;
}

// The category of no kind (before its creation parameter names one).
constexpr uint32_t kNoKind = 6;

// Shows the members of one kind under a header. It counts its rows itself: the counts feed the
// title, and a member count of 0 tells the list that the category may go.
class CGuildMemberCategory : public CGuildCategory {
public:
    int32_t members = 0;
    // Counts the members that are online according to their rows. It has to change together with
    // what the rows display, or the title drifts from the rows.
    int32_t online = 0;

    CGuildMemberCategory() : CGuildCategory(&GuildContext::memberCollapsed, kNoKind) {}

    uint32_t Kind() const { return key; }

    // The key is set first, because the title and the question whether this is an invitee category
    // both depend on it. The title starts with zero counts and is renewed by Title once members
    // are in.
    void OnAttach(const uintptr_t* param) override
    {
        key = param != nullptr ? uint32_t(*param) : kNoKind;
        MakeHeaderAndRows(GuildCategoryTitle(Kind(), 0, 0), &RowAfter);
        // Just the invitee categories follow rank and guild status, since these decide the note's
        // text and whether the editor is offered.
        if (Invitees()) {
            FrRegisterMsg(frame, UI_MSG_GUILD_RANK);
            FrRegisterMsg(frame, UI_MSG_GUILD_STATUS);
            Note();
        }
        RestoreCollapsed();
    }

    bool Invitees() const { return Kind() == GUILD_KIND_INVITED || Kind() == GUILD_KIND_GUEST; }

    // The note of an invitee category and, where inviting is allowed, the
    // invite editor (guests are invited with editor kind 1, members with 2).
    void Note()
    {
        const HFrame oldNote = Child(GUILD_CATEGORY_NOTE);
        // An observer can invite nobody, so the note and the editor both go, including those made
        // earlier.
        if (MsCliIsObserving()) {
            if (oldNote != 0) FrDestroy(oldNote);
            if (const HFrame editor = Child(GUILD_CATEGORY_EDITOR)) FrDestroy(editor);
            return;
        }
        const uint32_t rank = GuCliGetOwnRank();
        uint32_t text = 0;
        bool allowed = false;
        if (Kind() == GUILD_KIND_INVITED) {
            // Inviting members takes officer rank or higher; below that the note has another text
            // and there is no editor.
            allowed = rank >= GUILD_KIND_OFFICER;
            text = allowed ? 516 : 36693;
        } else if (rank <= GUILD_KIND_MEMBER) {
            text = 36694;
        } else {
            // Guests need a rank above member and a guild status of at least 40. An officer at
            // status 39 reads text 36695 and gets no editor; at 40 it is text 515 with the editor.
            allowed = GuCliGetGuildStatus(0) >= 40;
            text = allowed ? 515 : 36695;
        }
        HFrame note = oldNote;
        // The note is made once and later calls just change its text, so the effects are set a
        // single time.
        if (note == 0) {
            note = FrCreate(frame, 0, GUILD_CATEGORY_NOTE, CtlTextMlProc, 0, nullptr);
            FrSendMsg(note, CTL_TEXTML_MSG_EFFECTS, 16, nullptr);
        }
        CtlTextMlSetText(note, TextEncodeId(text));
        const HFrame editor = Child(GUILD_CATEGORY_EDITOR);
        // An editor that is still allowed is left alone, so a rank or status message does not wipe
        // a name being typed. It is made or destroyed just when the permission changes.
        if (allowed && editor == 0)
            FrCreate(frame, 0, GUILD_CATEGORY_EDITOR, GuildInviteEditProc,
                     Kind() == GUILD_KIND_INVITED ? GUILD_INVITE_MEMBER : GUILD_INVITE_GUEST, nullptr);
        else if (!allowed && editor != 0)
            FrDestroy(editor);
        FrRequestLayout(frame);
    }

    // Kept apart from Add, Remove and Update so that the caller decides when to rebuild the
    // caption, which lets a quiet fill put it off to the end.
    void Title() const
    {
        FrSendMsg(Child(GUILD_CATEGORY_HEADER), UI_CTL_GROUP_MSG_SET_CAPTION,
                  Ptr(GuildCategoryTitle(Kind(), uint32_t(members), uint32_t(online))), nullptr);
    }

    // Asks the row list for the frame of a member. The result stays 0 if the list has none, and
    // Remove and Update take that as "not in this category".
    HFrame Row(uint32_t id) const
    {
        HFrame row = 0;
        FrSendMsg(Child(GUILD_CATEGORY_ROWS), CTL_FRAMELIST_MSG_FRAME, id, &row);
        return row;
    }

    void Add(const GuCliMember& member)
    {
        // The slot becomes the row's id, which Row, Remove and RowAfter rely on. The record's
        // address goes along as the creation parameter that CGuildMember::OnAttach reads.
        const CtlFrameListAdd add = {0, int32_t(member.slot), GuildMemberProc, Ptr(&member)};
        FrSendMsg(Child(GUILD_CATEGORY_ROWS), CTL_FRAMELIST_MSG_ADD, Ptr(&add), nullptr);
        ++members;
        if (member.online != 0) ++online;
        FrRequestLayout(frame);
    }

    // Returns false and changes nothing if the member is not here, which lets the list try one
    // category after another.
    bool Remove(uint32_t id)
    {
        const HFrame row = Row(id);
        if (row == 0) return false;
        uint32_t wasOnline = 0;
        // Has to come before the removal, as the displayed state is gone with the row. With 5
        // members and 2 online, removing an online row leaves 4 and 1.
        FrSendMsg(row, kRowOnline, 0, &wasOnline);
        FrSendMsg(Child(GUILD_CATEGORY_ROWS), CTL_FRAMELIST_MSG_REMOVE, id, nullptr);
        // Counts never fall below zero, whatever the server sent.
        if (members > 0) --members;
        if (wasOnline != 0 && online > 0) --online;
        FrRequestLayout(frame);
        return true;
    }

    bool Update(const GuCliMember& member)
    {
        const HFrame row = Row(member.slot);
        if (row == 0) return false;
        uint32_t wasOnline = 0;
        // The old state is read before kRowSet, which overwrites it; the other way round the
        // online count would not move.
        FrSendMsg(row, kRowOnline, 0, &wasOnline);
        FrSendMsg(row, kRowSet, Ptr(&member), nullptr);
        // The new data may belong in another place in the order, so the rows are sorted after the
        // row has taken it over.
        FrSendMsg(Child(GUILD_CATEGORY_ROWS), CTL_FRAMELIST_MSG_SORT, 0, nullptr);
        // Adds the difference between the new and the displayed state: offline to online gives +1,
        // online to offline -1, and no change gives 0.
        online += (member.online != 0 ? 1 : 0) - (wasOnline != 0 ? 1 : 0);
        if (online < 0) online = 0;
        return true;
    }

    // Passes one time value to the rows so that their durations agree, then sorts, because the
    // order depends on time as well.
    void Durations(uint32_t now) const
    {
        const HFrame rows = Child(GUILD_CATEGORY_ROWS);
        for (HFrame row = FrGetRelated(rows, kFirst); row != 0; row = FrGetRelated(rows, kNext, row)) FrSendMsg(row, kRowStatus, now, nullptr);
        FrSendMsg(rows, CTL_FRAMELIST_MSG_SORT, 0, nullptr);
    }

    void ClearSelection() const { FrSendMsg(Child(GUILD_CATEGORY_ROWS), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr); }

    // The header and the editor are one row high.
    float HeaderHeight() const override { return RowHeight(frame); }
    float EditorHeight() const override { return RowHeight(frame); }
};

// The member list -----------------------------------------------------------------------------

class CGuildMemberList : public CtlInstanceOps {
public:
    // Bit 0 keeps the two invitee categories in place even when they hold no rows; SetFlag sets it
    // and Keep reads it.
    uint32_t flags = 0;
    bool selected = false;
    // The slot of the selected member, held at 0 while nothing is selected.
    uint32_t selectedId = 0;

    // Changes of the selection go through here, so the stored state and what the parent is told
    // stay the same.
    void Selection(bool on, uint32_t id)
    {
        selected = on;
        selectedId = on ? id : 0;
        FrNotifyParent(frame, GUILD_LIST_SELECTION, selectedId, on ? 1 : 0);
    }

    // The selection exists on two levels, the rows inside a category and the categories in the
    // list, and both are cleared. The parent hears of it only if something was selected before.
    void ClearSelection()
    {
        const bool was = selected;
        Each(kCatClearSelection, 0);
        FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
        if (was) Selection(false, 0);
    }

    // The view passes the categories' notifications on as the selecting
    // list relays them (6 with the category's own code inside).
    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != kListView || note->code != FR_NOTIFY_CONTROL || note->arg == 0) return;
        const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        // The entry's argument is the id of the chosen member, relayed unchanged from the
        // category.
        if (entry->code == GUILD_NOTIFY_ROW_CHOSEN) Selection(true, uint32_t(entry->arg));
        else if (entry->code == GUILD_NOTIFY_DOUBLE_CLICK) FrNotifyParent(frame, GUILD_LIST_DOUBLE_CLICK, entry->arg, 0);
    }

    void OnAttach(const uintptr_t*) override
    {
        // The categories scroll in a view when they are taller than the page.
        const CtlViewFrameDesc content = {kListStyle, CtlFrameListSelProc, 0};
        FrCreate(frame, kViewStyle, kListView, UiCtlViewProc, Ptr(&content), nullptr);
        // Gives the list its order for categories, so one created later takes its place without
        // the caller choosing a position.
        FrSendMsg(List(), CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&GuildCategoryAfter), nullptr);
    }

    HFrame View() const { return FrGetChildById(frame, kListView); }
    HFrame List() const { return GuildMemberListFrames(frame); }

    // Finds the category of a kind, whose child id is that kind. Without make the result may be 0,
    // which callers test.
    HFrame Category(uint32_t kind, bool make) const
    {
        return GuildCategoryIn(List(), kind, make, GuildMemberCategoryProc, GuildCategoryKey(kind));
    }

    // The member's kind picks the category, which is created if this is its first member. The
    // titled flag decides whether the caption is rebuilt at once.
    void Add(const GuCliMember* member, bool titled)
    {
        ED_ASSERT_MSG(member != nullptr, "GuildMemberList: no member record");
        const HFrame category = Category(member->rank, true);
        if (category != 0) FrSendMsg(category, titled ? kCatAdd : kCatAddQuiet, Ptr(member), nullptr);
    }

    // An invitee category holds the note and the editor, so while the flag is set it stays even
    // without a single row.
    bool Keep(uint32_t kind) const
    {
        return (kind == GUILD_KIND_INVITED || kind == GUILD_KIND_GUEST) && (flags & 1) != 0;
    }

    void DropIfEmpty(HFrame category)
    {
        const uint32_t kind = uint32_t(FrGetChildId(category));
        uint32_t empty = 0;
        FrSendMsg(category, kCatEmpty, 0, &empty);
        // The category's child id is its kind, so the kind also serves as the entry to remove from
        // the list.
        if (empty != 0 && !Keep(kind)) FrSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE, kind, nullptr);
    }

    // The id alone does not tell the category, so each is asked in turn until one answers that it
    // had the member. An unknown id passes through without effect.
    void Remove(uint32_t id)
    {
        for (HFrame category = FrGetRelated(List(), kFirst); category != 0; category = FrGetRelated(List(), kNext, category)) {
            uint32_t had = 0;
            FrSendMsg(category, kCatRemove, id, &had);
            if (had != 0) {
                // The selection ends before the category may be dropped, so the parent is not left
                // with a member whose row is gone.
                if (selected && selectedId == id) {
                    FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
                    Selection(false, 0);
                }
                DropIfEmpty(category);
                // Leaves the loop at once, since the category just handled may have been destroyed
                // and can no longer lead to the next.
                return;
            }
        }
    }

    void Update(const GuCliMember* member)
    {
        if (member == nullptr) return;
        uint32_t had = 0;
        // Looks without making a category, because the member may still be listed under its old
        // kind. A positive answer means the row was updated in place.
        if (const HFrame category = Category(member->rank, false)) FrSendMsg(category, kCatUpdate, Ptr(member), &had);
        if (had != 0) return;
        // Its kind changed: it moves to the category of the new kind.
        Remove(member->slot);
        Add(member, true);
    }

    // The flag is stored before the categories are touched, because DropIfEmpty asks Keep, which
    // reads it. Turning it on makes both invitee categories; turning it off drops those without
    // rows and leaves the others.
    void SetFlag(uint32_t on)
    {
        flags = on != 0 ? flags | 1 : flags & ~1u;
        for (const uint32_t kind : {GUILD_KIND_INVITED, GUILD_KIND_GUEST}) {
            if (on != 0) Category(kind, true);
            else if (const HFrame category = Category(kind, false)) DropIfEmpty(category);
        }
    }

    // The next category is taken from the current one after the message has been handled, so a
    // message sent this way must not remove the category that gets it.
    void Each(uint32_t message, uintptr_t arg) const
    {
        for (HFrame category = FrGetRelated(List(), kFirst); category != 0; category = FrGetRelated(List(), kNext, category))
            FrSendMsg(category, message, arg, nullptr);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0) return;
        float r[4] = {0, 0, size->width, size->height};
        MarginsLay(View(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

// The roster page -------------------------------------------------------------------------------

class CGuildRoster : public CtlInstanceOps {
public:
    // The members go in quietly and the titles are built once afterwards. Later changes arrive as
    // messages through OnGuildMsg, so this is the one full pass that builds rows.
    void OnAttach(const uintptr_t*) override
    {
        const HFrame list = FrCreate(frame, 0x8000, GUILD_ROSTER_MEMBERS, GuildMemberListProc, 0, u"Members");
        // The cape is drawn after the members (ordered last among the children).
        const HFrame tabard = FrCreate(frame, kTabardStyle, GUILD_ROSTER_TABARD, UiTabardProc, 0, u"Tabard");
        FrSetOrder(tabard, kOrderLast);
        FrApplyForm(frame, u"GuildRoster");
        uint32_t cursor = 0;
        while (const GuCliMember* member = GuCliNextMember(&cursor)) FrSendMsg(list, kListAddQuiet, Ptr(member), nullptr);
        FrSendMsg(list, kListTitles, 0, nullptr);
        Flag();
        for (const uint32_t id : {UI_MSG_GUILD_MEMBER_ADDED, UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_CHANGED,
                                  UI_MSG_GUILD_RANK, UI_MSG_GUILD_LONG})
            FrRegisterMsg(frame, id);
        Cape();
        FrSetTimer(frame, 0, GUILD_ROSTER_REFRESH_S);
    }

    HFrame List() const { return FrGetChildById(frame, GUILD_ROSTER_MEMBERS); }
    HFrame Tabard() const { return FrGetChildById(frame, GUILD_ROSTER_TABARD); }

    // The own guild's cape beside the members, shown only when it has one.
    void Cape() const
    {
        const HFrame tabard = Tabard();
        if (tabard == 0) return;
        const uint32_t* const cape = GuCliGetGuildCape(0);
        // Without a cape the control is hidden and not destroyed, so a later change of the guild
        // can show it again. The layout is renewed either way, as the members get the space.
        if (cape != nullptr) {
            const UiTabardSet set = {0, cape};
            FrSendMsg(tabard, UI_TABARD_MSG_SET, Ptr(&set), nullptr);
        }
        FrShow(tabard, cape != nullptr ? 1 : 0);
        FrRequestLayout(frame);
    }

    // The invitee categories are held open for officers and above, and not while observing. It
    // runs again on each rank message, so a promotion or demotion shows at once.
    void Flag() const
    {
        const bool show = !MsCliIsObserving() && GuCliGetOwnRank() >= GUILD_KIND_OFFICER;
        FrSendMsg(List(), kListFlag, show ? 1 : 0, nullptr);
    }

    void OnGuildMsg(uint32_t message, uintptr_t arg) const
    {
        switch (message) {
        case UI_MSG_GUILD_MEMBER_ADDED: {
            const GuCliMemberNameMsg* const added = FrUiArg<UI_MSG_GUILD_MEMBER_ADDED>(arg);
            if (added == nullptr || added->name == nullptr) return;
            // The message carries a name and no record, so the client's members are walked to find
            // the record the list needs.
            uint32_t cursor = 0;
            while (const GuCliMember* member = GuCliNextMember(&cursor)) {
                bool same = true;
                // Compares up to 20 characters and stops at the end of the member's name. "Ann"
                // against "Anna" fails at index 3, where the terminator meets a letter; equal
                // names stop there with same still true.
                for (uint32_t i = 0; i < 20 && same; ++i) {
                    same = member->name[i] == added->name[i];
                    if (member->name[i] == 0) break;
                }
                if (same) {
                    FrSendMsg(List(), kListAdd, Ptr(member), nullptr);
                    return;
                }
            }
            LogMsg(LOG_LEVEL_WARNING, "Guild: an added member the guild client does not hold");
            return;
        }
        case UI_MSG_GUILD_MEMBER_REMOVED: {
            const auto* const words = FrUiArg<UI_MSG_GUILD_MEMBER_REMOVED>(arg);
            // The first word is the member's id. The record may already be gone, so nothing is
            // looked up here and the list searches its categories by id.
            if (words != nullptr) FrSendMsg(List(), kListRemove, words->w[0], nullptr);
            return;
        }
        case UI_MSG_GUILD_MEMBER_CHANGED: {
            const GuCliMemberChangeMsg* const changed = FrUiArg<UI_MSG_GUILD_MEMBER_CHANGED>(arg);
            if (changed != nullptr && changed->member != nullptr) FrSendMsg(List(), kListUpdate, Ptr(changed->member), nullptr);
            return;
        }
        // The page sees just to the categories here; the rows and the invitee categories are
        // registered for the rank message themselves.
        case UI_MSG_GUILD_RANK: Flag(); return;
        case UI_MSG_GUILD_LONG: {
            const auto* const words = FrUiArg<UI_MSG_GUILD_LONG>(arg);
            // The message can concern another guild, whose cape is not shown on this page.
            if (words != nullptr && words->w[0] == GuCliGetOwnGuildId()) Cape();
            return;
        }
        default: return;
        }
    }

    void OnTimer(const FrTimerMsg*) override
    {
        // Keeps the offline durations and the order they give up to date while no message comes
        // in; the timer is then set again for the next round.
        FrSendMsg(List(), kListDurations, TimeGetMs(), nullptr);
        FrSetTimer(frame, 0, GUILD_ROSTER_REFRESH_S);
    }

    // The cape at the top right (at most 64 x 128), the members in the rest.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0) return;
        float r[4] = {0, 0, size->width, size->height};
        // A hidden cape takes no width. With one 64 wide on a page of 400, the gap of 8 leaves 328
        // for the members.
        if (const HFrame tabard = Tabard(); tabard != 0 && FrIsShown(tabard) != 0) {
            float wanted[2] = {0, 0};
            UiTabardMeasure(kTabardWidth, size->height, wanted);
            MarginsSpec desc = {};
            desc.flags = MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT;
            desc.width = wanted[0];
            desc.height = wanted[1];
            MarginsLay(tabard, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, nullptr, &desc);
            MarginsLayInset(MARGINS_RIGHT, r, kTabardGap, nullptr);
        }
        if (r[2] > r[0]) MarginsLay(List(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

// Reaches through the scrolling view to the frame list whose entries are the categories. Gives 0
// if the member list has no view.
HFrame GuildMemberListFrames(HFrame memberList)
{
    const HFrame view = FrGetChildById(memberList, kListView);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

uint32_t GuildMemberProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The private messages need the instance, so they are handled once it is attached; creation
    // and the rest go to the shared dispatch at the end.
    if (CtlAttached(record)) {
        auto* const row = UiCtlInstance<CGuildMember>::Get(record);
        switch (record->message) {
        case kRowOnline:
            // The start value ~0u counts as not online, so a row that has displayed nothing yet
            // does not lower the category's online count.
            if (out != nullptr) *static_cast<uint32_t*>(out) = row->shownOnline != 0 && row->shownOnline != ~0u ? 1 : 0;
            return 0;
        case kRowSet:
            if (arg != 0) row->Set(*reinterpret_cast<const GuCliMember*>(arg));
            return 0;
        case kRowStatus: row->Status(uint32_t(arg), false); return 0;
        case kRowLetGo:
        case kRowSelected: row->Highlight(GM_CTL_SELECTION_MSG_SELECTED, record->message == kRowSelected ? 1 : 0); return 0;
        // Breaks and does not return, so the shared dispatch still gets the mouse message after
        // the highlight has changed.
        case FR_MSG_MOUSE_OVER: row->Highlight(GM_CTL_SELECTION_MSG_HOVER, arg != 0 ? 1 : 0); break;
        case UI_MSG_GUILD_RANK: row->RefreshButton(); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildMember>::Proc(record, arg, out);
}

uint32_t GuildMemberCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const category = UiCtlInstance<CGuildMemberCategory>::Get(record);
        // Writes the yes or no into the sender's word. Senders that want no answer pass null, as
        // Each does, so the pointer is tested.
        auto answer = [out](bool value) {
            if (out != nullptr) *static_cast<uint32_t*>(out) = value ? 1 : 0;
        };
        switch (record->message) {
        case kCatEmpty: answer(category->members == 0); return 0;
        case kCatAdd:
        case kCatAddQuiet:
            if (arg != 0) category->Add(*reinterpret_cast<const GuCliMember*>(arg));
            // The loud variant rebuilds the caption after the counts have changed; the quiet one
            // leaves it for a later kCatTitle.
            if (record->message == kCatAdd) category->Title();
            return 0;
        case kCatTitle: category->Title(); return 0;
        case kCatRemove: {
            const bool had = category->Remove(uint32_t(arg));
            if (had) category->Title();
            answer(had);
            return 0;
        }
        case kCatUpdate: {
            // A null record is answered like a member not found, and the caption is left alone in
            // both cases.
            const bool had = arg != 0 && category->Update(*reinterpret_cast<const GuCliMember*>(arg));
            if (had) category->Title();
            answer(had);
            return 0;
        }
        case kCatDurations: category->Durations(uint32_t(arg)); return 0;
        case kCatClearSelection: category->ClearSelection(); return 0;
        case UI_MSG_GUILD_RANK:
        case UI_MSG_GUILD_STATUS:
            // Categories of other kinds have no note or editor to renew, so the message ends here
            // for them.
            if (category->Invitees()) category->Note();
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildMemberCategory>::Proc(record, arg, out);
}

uint32_t GuildMemberListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CGuildMemberList>::Get(record);
        switch (record->message) {
        case kListAdd:
        case kListAddQuiet: list->Add(reinterpret_cast<const GuCliMember*>(arg), record->message == kListAdd); return 0;
        case kListTitles: list->Each(kCatTitle, 0); return 0;
        case kListRemove: list->Remove(uint32_t(arg)); return 0;
        case kListUpdate: list->Update(reinterpret_cast<const GuCliMember*>(arg)); return 0;
        case kListFlag: list->SetFlag(uint32_t(arg)); return 0;
        case kListDurations: list->Each(kCatDurations, arg); return 0;
        case GUILD_LIST_MSG_CLEAR_SELECTION: list->ClearSelection(); return 0;
        case GUILD_LIST_MSG_SELECTED:
            // The caller supplies the structure and gets a copy of the selection; the id in it is
            // 0 while the first field says that nothing is selected.
            if (out != nullptr) *static_cast<CtlFrameListSelection*>(out) = {list->selected ? 1u : 0u, int32_t(list->selectedId)};
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildMemberList>::Proc(record, arg, out);
}

uint32_t GuildRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        switch (record->message) {
        case UI_MSG_GUILD_MEMBER_ADDED:
        case UI_MSG_GUILD_MEMBER_REMOVED:
        case UI_MSG_GUILD_MEMBER_CHANGED:
        case UI_MSG_GUILD_RANK:
        // Guild messages end here and do not reach the shared dispatch, which handles the rest,
        // such as attaching, sizing and the timer.
        case UI_MSG_GUILD_LONG: UiCtlInstance<CGuildRoster>::Get(record)->OnGuildMsg(record->message, arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildRoster>::Proc(record, arg, out);
}
