// GuildAlliance: the alliance page, its list, the categories by role and
// the guild rows.
#include "Products/Kv/Windows/Guild/GuildAlliance.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "Base/platform/OsTime.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Log.h"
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
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Guild/GuildCategory.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildInvitation.h"
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"

namespace {

// List, category and row messages.
enum : uint32_t {
    // These values overlap on purpose: 64 is an add to the list, a selection clear to a category
    // and a let-go to a row. A value has meaning only for the procedure of the frame it is sent
    // to, so the target of a send matters as much as the number.
    kListAdd = 64,
    kListRemove = 65,
    kListUpdate = 66,
    kListClear = 67,
    kListFlag = 68,
    kCatClearSelection = 64,
    kCatAdd = 66,
    kCatEmpty = 67,
    kCatRemove = 68,
    kCatUpdate = 70,
    kRowLetGo = 64,
    kRowSelected = 65,
    kRowSet = 66,
};
constexpr int32_t kListView = 0;
constexpr uint32_t kFirst = 1, kNext = 5;

constexpr uint32_t kButtonStyle = 0x8100, kViewStyle = 0x8000;
constexpr uint32_t kTabardStyle = 0x1900;
constexpr uint32_t kFactionStyle = 0x20000, kTextStyle = 0x20300;
constexpr uint32_t kSmallFont = 2, kTitleFont = 7;
constexpr uint32_t kTitleColour = 0xFFF0F0F0u, kTitleSelected = 0xFFFFEAB8u;
constexpr uint32_t kNoAllegiance = 4;
constexpr uint32_t kInviteStatus = 20, kTravelStatus = 40, kLeaderRank = 5;
constexpr float kButtonMinWidth = 150, kButtonHeight = 26, kRowHeight = 44, kTabardWidth = 22;
constexpr int32_t kOrderLast = 1;

// One button and its caption text id. The page walks this table both to create the buttons and to
// refresh them, while kButtonOrder places them, so a new button needs an entry in both tables and
// a rule in GuildAllyButtonState.
struct ButtonRow {
    int32_t id;
    uint32_t caption;
};
// Creation order: 6, 3, 4, then 5 and 7 when allowed.
constexpr ButtonRow kButtons[] = {{GUILD_ALLY_BTN_WITHDRAW, 509}, {GUILD_ALLY_BTN_REMOVE, 507}, {GUILD_ALLY_BTN_LEAVE, 565},
                                  {GUILD_ALLY_BTN_LEAVE_HALL, 512}, {GUILD_ALLY_BTN_TRAVEL, 508}};
// Placement from the right edge.
constexpr int32_t kButtonOrder[] = {GUILD_ALLY_BTN_TRAVEL, GUILD_ALLY_BTN_LEAVE_HALL, GUILD_ALLY_BTN_LEAVE,
                                    GUILD_ALLY_BTN_REMOVE, GUILD_ALLY_BTN_WITHDRAW};

// Packs a pointer into a message argument. Many callers pass the address of a local, which is
// valid only until the send or create call returns, so a receiver has to take what it needs before
// returning.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The row --------------------------------------------------------------------------------------

class CGuildAllianceMember : public CtlInstanceOps {
public:
    // The guild shown by the row, 0 until the first Set. It equals the row's child id in the
    // category, and the row's procedure compares it with guild messages to ignore those about
    // other guilds.
    uint32_t id = 0;

    // The creation argument holds the address of the guild record, so param is read as a pointer
    // to a pointer. Either level may be null; the row then keeps empty texts and id 0 until a
    // kRowSet arrives.
    void OnAttach(const uintptr_t* param) override
    {
        const HFrame tabard = FrCreate(frame, 0, GUILD_ALLY_ROW_TABARD, UiTabardProc, 0, u"Tabard");
        FrShow(tabard, 0);
        for (const auto& [child, style, font, name] :
             {std::tuple{GUILD_ALLY_ROW_FACTION, kFactionStyle, kSmallFont, u"TxtFaction"},
              std::tuple{GUILD_ALLY_ROW_TITLE, kTextStyle, kTitleFont, u"TxtTitle"},
              std::tuple{GUILD_ALLY_ROW_JOINED, kFactionStyle, kSmallFont, u"TxtJoinDate"}}) {
            const HFrame text = FrCreate(frame, style, child, CtlTextProc, 0, name);
            FrSetMouseFlags(text, 0, ~0u);
            FrSetFont(text, font);
        }
        const HFrame selection = FrCreate(frame, 0, GUILD_ALLY_ROW_SELECTION, GmCtlSelectionProc, 0, u"Selection");
        FrSetMouseFlags(selection, 0, ~0u);
        FrSetOrder(selection, kOrderLast);
        FrRegisterMsg(frame, UI_MSG_GUILD_LONG);
        FrRegisterMsg(frame, UI_MSG_GUILD_STORED);
        FrApplyForm(frame, u"GuildAllianceMember");
        // Gives the title its normal colour and the selection frame its off state, before the
        // record is filled in.
        Selected(false);
        const auto* const record = param != nullptr ? reinterpret_cast<const GuCliAllianceGuild*>(*param) : nullptr;
        if (record != nullptr) Set(*record);
    }

    HFrame Child(int32_t child) const { return FrGetChildById(frame, child); }

    // Fills the row at creation and again for each kRowSet, so it sets both the content and the
    // visibility of every part that can be absent.
    void Set(const GuCliAllianceGuild& record)
    {
        // The id has to be stored first, because Allegiance looks up the points and the cape
        // through it.
        id = record.id;
        Allegiance();
        const HFrame joined = Child(GUILD_ALLY_ROW_JOINED);
        // A value of 0 means there is no date, and the line is hidden below. Otherwise the value,
        // a count in minutes, becomes a file time for the date text; an invited guild gets text
        // 31678 and the other roles get 566.
        if (record.value != 0)
            CtlTextSetText(joined, TextEncodeIdArgs(record.kind == GUILD_ROLE_INVITED ? 31678u : 566u, 10,
                                                    ConstFormatDate(0, OsTimeDayMinuteToFileTime(record.value)), 0));
        FrShow(joined, record.value != 0 ? 1 : 0);
        // A null tag leads to the fallback, but an empty tag does not: a guild with a name and an
        // empty tag still uses text 510.
        const char16_t* const name = GuCliGetGuildName(id);
        const char16_t* const tag = GuCliGetGuildTag(id);
        // A guild the server described without a name or tag shows string 3.
        if (name == nullptr || tag == nullptr || name[0] == 0) {
            LogMsg(LOG_LEVEL_WARNING, "Guild: alliance guild %u has no name or tag", id);
            CtlTextSetText(Child(GUILD_ALLY_ROW_TITLE), TextEncodeId(3));
        } else {
            CtlTextSetText(Child(GUILD_ALLY_ROW_TITLE), TextEncodeIdArgs(510, 7, name, 8, tag, 0));
        }
        FrRequestLayout(frame);
    }

    // The allegiance points and the cape.
    void Allegiance() const
    {
        // The defaults stand if the lookup writes nothing, so the line then shows 0 points. This
        // method is separate from Set so that a guild message can refresh the points and the cape
        // without a full record.
        uint32_t allegiance = kNoAllegiance, points = 0;
        GuCliGetGuildFaction(id, &allegiance, &points);
        CtlTextSetText(Child(GUILD_ALLY_ROW_FACTION), TextEncodeIdArgs(34456, 1, points, 0));
        const HFrame tabard = Child(GUILD_ALLY_ROW_TABARD);
        const uint32_t* const cape = GuCliGetGuildCape(id);
        // The tabard is shown only with a cape to draw. Without one no set message is sent, and
        // the frame is hidden so an earlier cape does not stay visible.
        if (cape != nullptr) {
            const UiTabardSet set = {0, cape};
            FrSendMsg(tabard, UI_TABARD_MSG_SET, Ptr(&set), nullptr);
        }
        FrShow(tabard, cape != nullptr ? 1 : 0);
    }

    void Selected(bool on) const
    {
        const uint32_t colour = on ? kTitleSelected : kTitleColour;
        FrSendMsg(Child(GUILD_ALLY_ROW_TITLE), CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        FrSendMsg(Child(GUILD_ALLY_ROW_SELECTION), GM_CTL_SELECTION_MSG_SELECTED, on ? 1 : 0, nullptr);
    }

    // Handles button 0 only. The selection notice goes out before the double-click notice, so by
    // the time the page acts on a double click its selected guild is already this one.
    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->button != 0) return;
        // Both values are copied because the selection notice runs parent code that may destroy
        // this row. After it, only the locals are used, and the second notice is sent only if the
        // frame still exists.
        const HFrame self = frame;
        const uint32_t guild = id;
        FrNotifyParent(self, GUILD_NOTIFY_SELECT_ME, guild, 0);
        if (mouse->doubleClick != 0 && FrIsValid(self) != 0) FrNotifyParent(self, GUILD_NOTIFY_DOUBLE_CLICK, guild, 0);
    }

    // The cape at the left, the title and the allegiance line above the join date.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0) return;
        // The rectangle is left, bottom, right, top. For a row 300 by 44 the selection gets all of
        // it; the inset of 2 gives 2, 2, 298, 42; the cape takes 22 and the gap 4, so the text
        // starts at 28.
        float r[4] = {0, 0, size->width, size->height};
        MarginsLay(Child(GUILD_ALLY_ROW_SELECTION), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        MarginsLayInset(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP | MARGINS_BOTTOM, r, 2, nullptr);
        MarginsSpec cape = {};
        cape.flags = MARGINS_SPEC_WIDTH;
        cape.width = kTabardWidth;
        MarginsLay(Child(GUILD_ALLY_ROW_TABARD), MARGINS_LEFT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, r, nullptr, &cape);
        MarginsLayInset(MARGINS_LEFT, r, 4, nullptr);
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        float right[4] = {r[0], r[1], r[2], r[3]};
        MarginsLay(Child(GUILD_ALLY_ROW_FACTION), MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, right, nullptr);
        r[2] = right[2] - 4;
        MarginsLay(Child(GUILD_ALLY_ROW_TITLE), top, r, nullptr);
        // The title has taken its height from the top, so the join date is placed only if some
        // height remains.
        if (r[3] > r[1]) MarginsLay(Child(GUILD_ALLY_ROW_JOINED), top, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // An offer of 100000 or more counts as unbounded and is answered with 300. An offer of 280
        // gives 280 by 44, and one of 100000 gives 300 by 44.
        m->size[0] = m->width < 100000 ? m->width : 300;
        m->size[1] = kRowHeight;
    }
};

// The category ---------------------------------------------------------------------------------

uint32_t RowAfter(HFrame a, HFrame b)
{
    // The child id of a row is its guild id, which is how the sort gets at the names. The answer
    // is 1 only when both names are known and the first is greater within 32 characters; a guild
    // without a name is never reported as coming after another.
    const char16_t* const na = GuCliGetGuildName(uint32_t(FrGetChildId(a)));
    const char16_t* const nb = GuCliGetGuildName(uint32_t(FrGetChildId(b)));
    return na != nullptr && nb != nullptr && StrCmpNW(na, nb, 32) > 0 ? 1 : 0;
}

// The category of no role (before its creation parameter names one).
constexpr uint32_t kNoRole = 4;

// One role's heading with its guild rows. The base class supplies the header, the row list and the
// collapsed state; this class adds the row count, the title by role and, for the invited role, the
// note and the invite editor.
class CGuildAllianceCategory : public CGuildCategory {
public:
    // The number of rows, changed only by Add and Remove. The title and the kCatEmpty answer rely
    // on it, so code that adds or drops a row by another path must change it too.
    int32_t count = 0;

    CGuildAllianceCategory() : CGuildCategory(&GuildContext::allianceCollapsed, kNoRole) {}

    uint32_t Role() const { return key; }

    void OnAttach(const uintptr_t* param) override
    {
        // The key must be set before Title is called, since the caption is chosen by role. With
        // kNoRole the heading would be text 99835.
        key = param != nullptr ? uint32_t(*param) : kNoRole;
        MakeHeaderAndRows(Title(), &RowAfter);
        // Only the invited category has a note, so only it listens for the changes that can alter
        // the note: the own guild's record, rank, faction and status.
        if (Role() == GUILD_ROLE_INVITED) {
            for (const uint32_t id : {UI_MSG_GUILD_ALLIANCE_ADDED, UI_MSG_GUILD_RANK, UI_MSG_GUILD_FACTION, UI_MSG_GUILD_STATUS})
                FrRegisterMsg(frame, id);
            Note();
        }
        RestoreCollapsed();
    }

    EncodedText Title() const
    {
        const uint32_t role = Role();
        const uint32_t title = role == GUILD_ROLE_INVITED ? 506 : role == GUILD_ROLE_MEMBER ? 505 : role == GUILD_ROLE_LEADING ? 504 : 99835;
        // The count is added from two rows up. Three members give text 33692 wrapped around text
        // 505 and the number 3, while one member or none gives plain 505.
        if (count > 1) return TextEncodeIdArgs(33692, 10, TextEncodeId(title), 1, uint32_t(count), 0);
        return TextEncodeId(title);
    }

    void Retitle() const { FrSendMsg(Child(GUILD_ALLY_CAT_HEADER), UI_CTL_GROUP_MSG_SET_CAPTION, Ptr(Title()), nullptr); }

    // The invited category's note and, while inviting is allowed, the editor.
    void Note() const
    {
        // Decides the note afresh from the current state, so it can be called after any relevant
        // message. The tests run in order and the first that fails picks the text: a leading guild
        // with status 19 gets 33165 whatever its allegiance. An observer gets no note, and only
        // text 514 comes with the editor.
        const HFrame old = Child(GUILD_ALLY_CAT_NOTE);
        bool allowed = false;
        uint32_t text = 0;
        if (!MsCliIsObserving()) {
            if (!GuCliIsAllianceLeader()) {
                text = 33164;
            } else if (GuCliGetGuildStatus(0) < kInviteStatus) {
                text = 33165;
            } else {
                uint32_t allegiance = kNoAllegiance;
                GuCliGetGuildFaction(0, &allegiance, nullptr);
                allowed = allegiance != kNoAllegiance;
                text = allowed ? 514 : 33162;
            }
        }
        // Text 0 stands for no note. In the other cases an existing note frame is reused and only
        // its text changes, so repeated messages do not stack up frames.
        if (text == 0) {
            if (old != 0) FrDestroy(old);
        } else {
            HFrame note = old;
            if (note == 0) {
                note = FrCreate(frame, 0, GUILD_ALLY_CAT_NOTE, CtlTextMlProc, 0, nullptr);
                FrSendMsg(note, CTL_TEXTML_MSG_EFFECTS, 16, nullptr);
                FrSetMouseFlags(note, 0, ~0u);
            }
            CtlTextMlSetText(note, TextEncodeId(text));
        }
        const HFrame editor = Child(GUILD_ALLY_CAT_EDITOR);
        // The editor is created or destroyed only when the permission changes. While inviting
        // stays allowed the same frame remains, so a rank or status message does not throw away
        // what is being typed.
        if (allowed && editor == 0) FrCreate(frame, 0, GUILD_ALLY_CAT_EDITOR, GuildInviteEditProc, GUILD_INVITE_ALLIANCE, nullptr);
        else if (!allowed && editor != 0) FrDestroy(editor);
        FrRequestLayout(frame);
    }

    HFrame Row(uint32_t id) const { return FrGetChildById(Child(GUILD_ALLY_CAT_ROWS), int32_t(id)); }

    void Add(const GuCliAllianceGuild& record)
    {
        // A guild already listed here is refreshed instead of added, so it gets neither a second
        // row nor a second count.
        if (Update(record)) return;
        // The row takes the guild id as its child id, which Row, Remove and the sort depend on.
        // The record's address is passed on as the row's creation argument.
        const CtlFrameListAdd add = {0, int32_t(record.id), GuildAllianceMemberProc, Ptr(&record)};
        FrSendMsg(Child(GUILD_ALLY_CAT_ROWS), CTL_FRAMELIST_MSG_ADD, Ptr(&add), nullptr);
        ++count;
        Retitle();
        FrRequestLayout(frame);
    }

    bool Remove(uint32_t id)
    {
        // False means the guild is not in this category and nothing was changed. The list uses
        // this answer to find the category that holds a guild.
        if (Row(id) == 0) return false;
        FrSendMsg(Child(GUILD_ALLY_CAT_ROWS), CTL_FRAMELIST_MSG_REMOVE, id, nullptr);
        if (count > 0) --count;
        Retitle();
        FrRequestLayout(frame);
        return true;
    }

    // Refreshes an existing row and never creates one; false tells the caller to add it or look
    // elsewhere. The rows are sorted again because the new data can come with a different name,
    // while the title stays as the count has not changed.
    bool Update(const GuCliAllianceGuild& record) const
    {
        const HFrame row = Row(record.id);
        if (row == 0) return false;
        FrSendMsg(row, kRowSet, Ptr(&record), nullptr);
        FrSendMsg(Child(GUILD_ALLY_CAT_ROWS), CTL_FRAMELIST_MSG_SORT, 0, nullptr);
        return true;
    }

    // The header at least 20 high, the editor 24.
    float HeaderHeight() const override { return std::max(FrGetFontHeight(frame) + 4, 20.0f); }
    float EditorHeight() const override { return 24; }
};

// The list ---------------------------------------------------------------------------------------

class CGuildAllianceList : public CtlInstanceOps {
public:
    // The id of the chosen guild, 0 for none. The page keeps its own copy, so a change here has to
    // be reported with notice 7 or be matched by the page itself, as it is for a clear.
    uint32_t selected = 0;
    // Bit 0 set means the invited category stays even without rows, so that its note and editor
    // remain reachable.
    uint32_t flags = 0;

    void OnAttach(const uintptr_t*) override
    {
        // The categories live in a frame list that is the content of a scrolling view, two levels
        // below this frame, which is why List goes through GuildAllyCategories. The sort function
        // is set while the list is still empty, so it is in place for the first category.
        const CtlViewFrameDesc content = {0, CtlFrameListSelProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, kListView, UiCtlViewProc, Ptr(&content), nullptr);
        FrAddProc(view, UiCtlPanelProc, 0);
        FrSendMsg(List(), CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&GuildCategoryAfter), nullptr);
    }

    HFrame List() const { return GuildAllyCategories(frame); }

    HFrame Category(uint32_t role, bool make) const
    {
        // With make false the result is 0 for a role that has no category yet, and callers have to
        // test for that.
        return GuildCategoryIn(List(), role, make, GuildAllianceCategoryProc, GuildAllyCategoryKey(role));
    }

    void Add(const GuCliAllianceGuild* record) const
    {
        if (record == nullptr) return;
        if (const HFrame category = Category(record->kind, true)) FrSendMsg(category, kCatAdd, Ptr(record), nullptr);
    }

    void DropIfEmpty(HFrame category) const
    {
        // A category's child id is its role. The empty answer starts at 0, so a category that
        // gives no answer is kept. An empty invited category also stays while bit 0 of flags is
        // set.
        const uint32_t role = uint32_t(FrGetChildId(category));
        uint32_t empty = 0;
        FrSendMsg(category, kCatEmpty, 0, &empty);
        if (empty != 0 && !(role == GUILD_ROLE_INVITED && (flags & 1) != 0))
            FrSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE, role, nullptr);
    }

    void Remove(uint32_t id)
    {
        // A removal names only the guild, not its role, so the categories are asked in turn until
        // one reports that it had the row. The loop must end there: DropIfEmpty may remove the
        // very category that the next step would start from.
        for (HFrame category = FrGetRelated(List(), kFirst); category != 0; category = FrGetRelated(List(), kNext, category)) {
            uint32_t had = 0;
            FrSendMsg(category, kCatRemove, id, &had);
            if (had == 0) continue;
            // A removed guild cannot stay selected. Notice 7 with 0 lets the page drop its copy
            // and refresh its buttons.
            if (selected == id) {
                selected = 0;
                FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
                FrNotifyParent(frame, 7, 0, 0);
            }
            DropIfEmpty(category);
            return;
        }
    }

    void Update(const GuCliAllianceGuild* record)
    {
        if (record == nullptr) return;
        // Stays 0 both when the role has no category and when the category lacks the guild, and
        // both cases continue to the removal and the add. For an invited guild that becomes a
        // member, the member category answers 0, the row leaves the invited category and a new one
        // is made. If that guild was selected, the move clears the selection. A guild not listed
        // before is simply added.
        uint32_t had = 0;
        if (const HFrame category = Category(record->kind, false)) FrSendMsg(category, kCatUpdate, Ptr(record), &had);
        if (had != 0) return;
        // Its role changed: the guild moves to the other category.
        Remove(record->id);
        Add(record);
    }

    void Clear()
    {
        // No notice is sent here; the page resets its own selection when it asks for a clear.
        selected = 0;
        FrSendMsg(List(), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        // The clear also drops the invited category, so applying the unchanged flag again brings
        // it back when it is meant to stay.
        SetFlag(flags);
    }

    void SetFlag(uint32_t on)
    {
        // Any nonzero value is stored as 1. Turning the flag on creates the invited category at
        // once, and turning it off removes that category only if it has no guilds, so open
        // invitations stay listed.
        flags = on != 0 ? 1 : 0;
        if (on != 0) Category(GUILD_ROLE_INVITED, true);
        else if (const HFrame category = Category(GUILD_ROLE_INVITED, false)) DropIfEmpty(category);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // Notices from the categories arrive wrapped: the view reports a control notice whose
        // argument points to the inner entry with its own code and value. Anything else is
        // ignored.
        if (note == nullptr || note->childId != kListView || note->code != FR_NOTIFY_CONTROL || note->arg == 0) return;
        const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        // Translated for the page into two plain codes: 7 carries the newly selected guild and 6
        // the guild that was double-clicked.
        if (entry->code == GUILD_NOTIFY_ROW_CHOSEN) {
            selected = uint32_t(entry->arg);
            FrNotifyParent(frame, 7, selected, 0);
        } else if (entry->code == GUILD_NOTIFY_DOUBLE_CLICK) {
            FrNotifyParent(frame, 6, entry->arg, 0);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0) return;
        float r[4] = {0, 0, size->width, size->height};
        MarginsLay(FrGetChildById(frame, kListView), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

// The page -------------------------------------------------------------------------------------

class CGuildAlliancePage : public CtlInstanceOps {
public:
    uint32_t selected = 0;
    // The id of the request being waited for, 0 for none. While it is set no button is enabled and
    // Confirmed starts nothing; the matching result message clears it.
    uint32_t pending = 0;

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, 0x8000, GUILD_ALLY_LIST, GuildAllianceListProc, 0, u"ListAlliance");
        const HFrame tabard = FrCreate(frame, kTabardStyle, GUILD_ALLY_TABARD, UiTabardProc, 0, u"Tabard");
        FrSetOrder(tabard, kOrderLast);
        for (const ButtonRow& b : kButtons) {
            // These two buttons are created only if their condition holds when the page opens.
            // State later treats their existence as the answer, so the condition is not tested
            // again while the page lives.
            if (b.id == GUILD_ALLY_BTN_LEAVE_HALL && !GuildInOwnHall()) continue;
            if (b.id == GUILD_ALLY_BTN_TRAVEL && !GuildTravelPossible()) continue;
            UiCtlBtnCreate(frame, kButtonStyle, b.id, b.caption, nullptr);
        }
        for (const GuCliAllianceGuild* g = GuCliNextAllianceGuild(nullptr); g != nullptr; g = GuCliNextAllianceGuild(g))
            FrSendMsg(List(), kListAdd, Ptr(g), nullptr);
        Flag();
        Invites();
        // The page's copy of the selection is taken from the list before the first button refresh,
        // which depends on it.
        uint32_t chosen = 0;
        FrSendMsg(List(), GUILD_ALLY_LIST_MSG_SELECTED, 0, &chosen);
        selected = chosen;
        Buttons();
        Cape();
        for (const uint32_t id : {UI_MSG_GUILD_ALLIANCE_ADDED, UI_MSG_GUILD_ALLIANCE_REMOVED, UI_MSG_GUILD_ALLIANCE_CLEARED,
                                  UI_MSG_GUILD_RANK, UI_MSG_GUILD_LONG, UI_MSG_GUILD_STORED, UI_MSG_GUILD_INVITATION_ADDED,
                                  UI_MSG_GUILD_INVITATION_REMOVED, UI_MSG_GUILD_RESULT})
            FrRegisterMsg(frame, id);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return Child(GUILD_ALLY_LIST); }

    // Only the alliance leader who is not observing keeps an empty invited category, since that is
    // where inviting is done.
    void Flag() const { FrSendMsg(List(), kListFlag, !MsCliIsObserving() && GuCliIsAllianceLeader() ? 1 : 0, nullptr); }

    GuildAllyState State() const
    {
        // Collects everything the button rules need into plain values, so that
        // GuildAllyButtonState can decide without asking frames or the guild client.
        GuildAllyState s = {};
        s.selected = selected != 0;
        s.pending = pending != 0;
        s.leader = GuCliIsAllianceLeader();
        // The test for a selection keeps an own guild id of 0 from matching an empty selection.
        // Role and status are likewise 0 placeholders without a selection, so rules that enable a
        // button must also test selected.
        s.own = selected != 0 && selected == GuCliGetOwnGuildId();
        s.role = selected != 0 ? GuCliGetAllianceKind(selected) : 0;
        s.status = selected != 0 ? GuCliGetGuildStatus(selected) : 0;
        s.rank = GuCliGetOwnRank();
        s.inHall = Child(GUILD_ALLY_BTN_LEAVE_HALL) != 0;
        s.travel = Child(GUILD_ALLY_BTN_TRAVEL) != 0;
        return s;
    }

    void Buttons() const
    {
        const GuildAllyState state = State();
        for (const ButtonRow& b : kButtons) {
            const HFrame button = Child(b.id);
            if (button == 0) continue;
            const GuildAllyButton look = GuildAllyButtonState(b.id, state);
            FrShow(button, look.shown ? 1 : 0);
            FrEnable(button, look.enabled ? 1 : 0);
        }
        FrRequestLayout(frame);
    }

    // The incoming alliance invitations while the guild client holds some.
    void Invites() const
    {
        // The invitation list exists only while there are invitations, and the form is switched to
        // match after the list is created or destroyed. The last branch covers an opening page
        // with no invitations, which still needs its plain form. With a list already present only
        // the layout is renewed.
        const bool any = GuCliGetInvitationCount(GUILD_INVITE_CAT_ALLIANCE) != 0;
        const HFrame list = Child(GUILD_ALLY_INVITES);
        if (any && list == 0) {
            FrCreate(frame, 0, GUILD_ALLY_INVITES, GuildInvitationListProc, GUILD_INVITE_CAT_ALLIANCE, u"InviteList");
            FrApplyForm(frame, u"GuildAlliance-IncomingInvites");
        } else if (!any && list != 0) {
            FrDestroy(list);
            FrApplyForm(frame, u"GuildAlliance");
        } else if (list == 0) {
            FrApplyForm(frame, u"GuildAlliance");
        }
        FrRequestLayout(frame);
    }

    // The leading guild's cape, shown only when it has one.
    void Cape() const
    {
        const HFrame tabard = Child(GUILD_ALLY_TABARD);
        // Guild id 0 names the own guild when it leads.
        const uint32_t leader = GuCliGetAllianceLeader();
        const uint32_t* const cape = GuCliGetGuildCape(leader == GuCliGetOwnGuildId() ? 0 : leader);
        if (cape != nullptr) {
            const UiTabardSet set = {0, cape};
            FrSendMsg(tabard, UI_TABARD_MSG_SET, Ptr(&set), nullptr);
        }
        FrShow(tabard, cape != nullptr ? 1 : 0);
    }

    const char16_t* SelectedName() const
    {
        const char16_t* const name = GuCliGetGuildName(selected);
        return name != nullptr ? name : u"";
    }

    void Ask(uint32_t text, bool named, uint32_t type)
    {
        // The request type travels as the dialog's user value, and OnChildNotify reads it back
        // when the answer comes. No request starts until then.
        GuildAsk(frame, GUILD_ALLY_ASK, GUILD_ASK_STYLE, named ? TextEncodeIdArgs(text, 7, SelectedName(), 0) : TextEncodeId(text),
                 type);
    }

    void Confirmed(uint32_t type)
    {
        // One request at a time; without a selection there is nothing to do.
        if (pending != 0 || selected == 0) return;
        uint32_t id = 0;
        // Starting a request can run code that closes this page, so the frame handle is kept in a
        // local and checked before any member is touched again. The name is copied so that its
        // characters last through the call even if the guild's record changes.
        const HFrame self = frame;
        const std::u16string name = SelectedName();
        if (type == GUILD_REQ_ALLIANCE_KICK) {
            // The meaning of the second argument depends on the type: the guild id for a removal,
            // 0 for leaving, and the address of the guild's name for a withdrawal. The name comes
            // last in each case, and for leaving it is the leading guild's.
            id = GuildTransactionStart(type, selected, name.c_str());
        } else if (type == GUILD_REQ_LEAVE_ALLIANCE) {
            const char16_t* const leading = GuCliGetGuildName(GuCliGetAllianceLeader());
            id = GuildTransactionStart(type, 0, leading != nullptr ? leading : u"");
        } else if (type == GUILD_REQ_WITHDRAW_ALLIANCE) {
            id = GuildTransactionStart(type, Ptr(name.c_str()), name.c_str());
        }
        if (FrIsValid(self) == 0) return;
        // An id of 0 means no request was started, and the buttons then stay usable.
        pending = id;
        Buttons();
    }

    void Travel() const
    {
        const uint8_t* const key = selected != 0 ? GuCliGetAllianceGuildKey(selected) : nullptr;
        if (key == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "Guild: no hall travel record for alliance guild %u", selected);
            return;
        }
        FrUiBroadcast<UI_MSG_TRAVEL_INSTANCE>(key);
    }

    void Click(int32_t id) const
    {
        // A double click goes through the button itself, so it is bound by the same shown and
        // enabled rules as a direct click.
        const HFrame button = Child(id);
        if (button != 0 && FrIsShown(button) != 0 && FrIsEnabled(button) != 0) FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case GUILD_ALLY_LIST:
            if (note->code == 7) {
                selected = uint32_t(note->arg);
                Buttons();
            } else if (note->code == 6) {
                const HFrame hall = Child(GUILD_ALLY_BTN_LEAVE_HALL);
                // With the own guild selected inside its hall the leave button is shown and gets
                // the click; in the other cases it goes to the travel button, which Click ignores
                // if it is absent, hidden or disabled.
                Click(hall != 0 && FrIsShown(hall) != 0 ? GUILD_ALLY_BTN_LEAVE_HALL : GUILD_ALLY_BTN_TRAVEL);
            }
            return;
        case GUILD_ALLY_ASK:
            if (note->code == GUILD_ASK_YES || note->code == GUILD_ASK_NO) {
                const HFrame ask = Child(GUILD_ALLY_ASK);
                // The type must be read before the dialog is destroyed, as it is stored there. The
                // dialog is gone before the request starts, and a type of 0 starts nothing.
                const uint32_t type = ask != 0 ? FrGetUserValue(ask) : 0;
                if (ask != 0) FrDestroy(ask);
                if (note->code == GUILD_ASK_YES && type != 0) Confirmed(type);
            }
            return;
        default: break;
        }
        // Removing, leaving and withdrawing go through a question first, while the two travel
        // buttons act at once.
        if (note->code != CTL_BTN_CLICKED) return;
        switch (note->childId) {
        case GUILD_ALLY_BTN_REMOVE: Ask(612, true, GUILD_REQ_ALLIANCE_KICK); return;
        case GUILD_ALLY_BTN_LEAVE: Ask(597, false, GUILD_REQ_LEAVE_ALLIANCE); return;
        case GUILD_ALLY_BTN_WITHDRAW: Ask(1850, true, GUILD_REQ_WITHDRAW_ALLIANCE); return;
        case GUILD_ALLY_BTN_LEAVE_HALL: FrUiBroadcast<UI_MSG_TRAVEL_NO_MISSION>(); return;
        case GUILD_ALLY_BTN_TRAVEL: Travel(); return;
        default: return;
        }
    }

    void OnGuildMsg(uint32_t message, uintptr_t arg)
    {
        switch (message) {
        case UI_MSG_GUILD_ALLIANCE_ADDED: {
            const GuCliAllianceMsg* const added = FrUiArg<UI_MSG_GUILD_ALLIANCE_ADDED>(arg);
            if (added == nullptr || added->guild == nullptr) return;
            // The same message covers new and changed guilds, so it is sent as an update, which
            // adds the guild if no category has it.
            FrSendMsg(List(), kListUpdate, Ptr(added->guild), nullptr);
            // The own guild's record can change whether it leads the alliance, which affects both
            // the invited category and the buttons.
            if (added->guild->id == GuCliGetOwnGuildId()) {
                Flag();
                Buttons();
            }
            if (added->guild->kind == GUILD_ROLE_LEADING) Cape();
            return;
        }
        case UI_MSG_GUILD_ALLIANCE_REMOVED: {
            const auto* const words = FrUiArg<UI_MSG_GUILD_ALLIANCE_REMOVED>(arg);
            // The selection needs no handling here: if the removed guild was selected, the list
            // sends notice 7 and the buttons follow from that.
            if (words != nullptr) FrSendMsg(List(), kListRemove, words->w[0], nullptr);
            return;
        }
        case UI_MSG_GUILD_ALLIANCE_CLEARED:
            selected = 0;
            FrSendMsg(List(), kListClear, 0, nullptr);
            Buttons();
            return;
        case UI_MSG_GUILD_RANK:
            Flag();
            Buttons();
            return;
        case UI_MSG_GUILD_LONG:
        case UI_MSG_GUILD_STORED: {
            const auto* const words =
                message == UI_MSG_GUILD_LONG ? FrUiArg<UI_MSG_GUILD_LONG>(arg) : FrUiArg<UI_MSG_GUILD_STORED>(arg);
            // Only the leading guild's cape appears on the page; the rows handle these messages
            // for themselves.
            if (words != nullptr && words->w[0] == GuCliGetAllianceLeader()) Cape();
            return;
        }
        case UI_MSG_GUILD_INVITATION_ADDED:
        case UI_MSG_GUILD_INVITATION_REMOVED: Invites(); return;
        case UI_MSG_GUILD_RESULT: {
            const auto* const words = FrUiArg<UI_MSG_GUILD_RESULT>(arg);
            // Results of requests started elsewhere carry other ids and must not release the
            // buttons.
            if (words != nullptr && pending != 0 && words->w[0] == pending) {
                pending = 0;
                Buttons();
            }
            return;
        }
        default: return;
        }
    }

    // The cape behind everything; the shown buttons from the right along the
    // bottom, each at least 150 wide; the incoming invitations above them;
    // the list in what remains.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0) return;
        float r[4] = {0, 0, size->width, size->height};
        if (const HFrame tabard = Child(GUILD_ALLY_TABARD); tabard != 0 && FrIsShown(tabard) != 0)
            MarginsLay(tabard, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        float buttons[4] = {r[0], r[1], r[2], r[1] + kButtonHeight};
        bool any = false;
        for (const int32_t id : kButtonOrder) {
            const HFrame button = Child(id);
            if (button == 0 || FrIsShown(button) == 0) continue;
            float measured[2] = {0, 0};
            const float offered[2] = {100000.0f, kButtonHeight};
            FrMeasure(button, offered, measured);
            MarginsSpec wide = {};
            wide.flags = MARGINS_SPEC_WIDTH;
            wide.width = std::max(kButtonMinWidth, measured[0]);
            // Each button uses its width plus a gap of 4. At a width of 400 two buttons of 150
            // leave 92, too little for a third, and the loop ends, so kButtonOrder decides which
            // buttons get room first.
            if (buttons[2] - buttons[0] < wide.width) break;
            MarginsLay(button, MARGINS_RIGHT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, buttons, nullptr, &wide);
            MarginsLayInset(MARGINS_RIGHT, buttons, 4, nullptr);
            any = true;
        }
        // The strip of 30, button height and gap, is taken from the list's area only if a button
        // was placed.
        if (any) r[1] += kButtonHeight + 4;
        if (const HFrame invites = Child(GUILD_ALLY_INVITES)) {
            MarginsSpec tall = {};
            tall.flags = MARGINS_SPEC_HEIGHT;
            // At most 140 and at most half of what is left: 400 gives 140, while 200 gives 100, so
            // the list keeps at least half.
            tall.height = std::min(140.0f, (r[3] - r[1]) / 2);
            MarginsLay(invites, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr, &tall);
        }
        if (r[3] > r[1]) MarginsLay(List(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

GuildAllyButton GuildAllyButtonState(int32_t button, const GuildAllyState& s)
{
    // Enabling needs a selection and no request in progress. Neither condition is part of the
    // pending-free shown value, so a button turns grey during a request instead of disappearing.
    const bool a = s.selected && !s.pending;
    switch (button) {
    case GUILD_ALLY_BTN_REMOVE: {
        const bool shown = s.leader && !s.own && s.role != GUILD_ROLE_INVITED;
        return {shown, a && shown};
    }
    case GUILD_ALLY_BTN_LEAVE: {
        // Leaving is offered only for the own guild and only at rank 5. For the leading guild the
        // button is still shown but disabled.
        const bool shown = s.own && s.rank == kLeaderRank;
        return {shown, a && shown && s.role != GUILD_ROLE_LEADING};
    }
    case GUILD_ALLY_BTN_LEAVE_HALL: return {s.inHall && s.own, s.inHall && a && s.own};
    case GUILD_ALLY_BTN_WITHDRAW: {
        const bool shown = s.leader && s.role == GUILD_ROLE_INVITED;
        return {shown, a && shown};
    }
    case GUILD_ALLY_BTN_TRAVEL: {
        if (!s.travel) return {false, false};
        // Travel gives way to the leave button when the own guild is selected inside its hall. In
        // the other cases it is shown, but enabled only from status 40 and not for an invited
        // guild: status 39 leaves it grey.
        const bool shown = !(s.own && s.inHall);
        return {shown, a && shown && s.status >= kTravelStatus && s.role != GUILD_ROLE_INVITED};
    }
    default: return {false, false};
    }
}

// The complement reverses the order of the roles: 1 gives 0xFFFFFFFE and 2 gives 0xFFFFFFFD, so a
// higher role gets a lower key and no two roles share one.
uint32_t GuildAllyCategoryKey(uint32_t role) { return ~role; }

HFrame GuildAllyCategories(HFrame allianceList)
{
    const HFrame view = FrGetChildById(allianceList, kListView);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

uint32_t GuildAllianceMemberProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The instance is used only once CtlAttached accepts the record. Other messages, and those the
    // switch does not handle, go to the shared procedure at the end; the other procedures below
    // follow the same pattern.
    if (CtlAttached(record)) {
        auto* const row = UiCtlInstance<CGuildAllianceMember>::Get(record);
        switch (record->message) {
        case kRowLetGo:
        case kRowSelected: row->Selected(record->message == kRowSelected); return 0;
        case kRowSet:
            if (arg != 0) row->Set(*reinterpret_cast<const GuCliAllianceGuild*>(arg));
            return 0;
        case UI_MSG_GUILD_LONG:
        case UI_MSG_GUILD_STORED: {
            const auto* const words = record->message == UI_MSG_GUILD_LONG ? FrUiArg<UI_MSG_GUILD_LONG>(arg)
                                                                           : FrUiArg<UI_MSG_GUILD_STORED>(arg);
            if (words != nullptr && words->w[0] == row->id) row->Allegiance();
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CGuildAllianceMember>::Proc(record, arg, out);
}

uint32_t GuildAllianceCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const category = UiCtlInstance<CGuildAllianceCategory>::Get(record);
        // Writes a yes or no answer as 1 or 0 and allows for a sender that passed no place for it.
        auto answer = [out](bool value) {
            if (out != nullptr) *static_cast<uint32_t*>(out) = value ? 1 : 0;
        };
        switch (record->message) {
        case kCatClearSelection:
            FrSendMsg(category->Child(GUILD_ALLY_CAT_ROWS), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
            return 0;
        case kCatAdd:
            if (arg != 0) category->Add(*reinterpret_cast<const GuCliAllianceGuild*>(arg));
            return 0;
        case kCatEmpty: answer(category->count == 0); return 0;
        case kCatRemove: answer(category->Remove(uint32_t(arg))); return 0;
        case kCatUpdate: answer(arg != 0 && category->Update(*reinterpret_cast<const GuCliAllianceGuild*>(arg))); return 0;
        case UI_MSG_GUILD_ALLIANCE_ADDED: {
            const GuCliAllianceMsg* const added = FrUiArg<UI_MSG_GUILD_ALLIANCE_ADDED>(arg);
            // Other guilds' records do not affect the note, which depends only on the own guild.
            if (added != nullptr && added->guild != nullptr && added->guild->id == GuCliGetOwnGuildId()) category->Note();
            return 0;
        }
        case UI_MSG_GUILD_RANK:
        case UI_MSG_GUILD_FACTION:
        case UI_MSG_GUILD_STATUS: category->Note(); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildAllianceCategory>::Proc(record, arg, out);
}

uint32_t GuildAllianceListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CGuildAllianceList>::Get(record);
        switch (record->message) {
        case kListAdd: list->Add(reinterpret_cast<const GuCliAllianceGuild*>(arg)); return 0;
        case kListRemove: list->Remove(uint32_t(arg)); return 0;
        case kListUpdate: list->Update(reinterpret_cast<const GuCliAllianceGuild*>(arg)); return 0;
        case kListClear: list->Clear(); return 0;
        case kListFlag: list->SetFlag(uint32_t(arg)); return 0;
        case GUILD_ALLY_LIST_MSG_SELECTED:
            if (out != nullptr) *static_cast<uint32_t*>(out) = list->selected;
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildAllianceList>::Proc(record, arg, out);
}

uint32_t GuildAlliancePageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        switch (record->message) {
        case UI_MSG_GUILD_ALLIANCE_ADDED:
        case UI_MSG_GUILD_ALLIANCE_REMOVED:
        case UI_MSG_GUILD_ALLIANCE_CLEARED:
        case UI_MSG_GUILD_RANK:
        case UI_MSG_GUILD_LONG:
        case UI_MSG_GUILD_STORED:
        case UI_MSG_GUILD_INVITATION_ADDED:
        case UI_MSG_GUILD_INVITATION_REMOVED:
        // The cases repeat the messages registered in OnAttach. A message added there also has to
        // be added here and in OnGuildMsg, or it passes to the shared procedure instead.
        case UI_MSG_GUILD_RESULT: UiCtlInstance<CGuildAlliancePage>::Get(record)->OnGuildMsg(record->message, arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildAlliancePage>::Proc(record, arg, out);
}
