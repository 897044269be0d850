// GuildHistory: the status page, the history of events and the message of
// the day with its editor.
#include "Products/Kv/Windows/Guild/GuildHistory.h"

#include <string>

#include "Base/platform/OsTime.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"

namespace {

// GuildHistoryLine fills this text's argument 10 with the date and argument 11 with the event's
// text.
constexpr uint32_t kEventLine = 31279;
constexpr uint32_t kHistoryTitle = 577, kMotdTitle = 580;
constexpr uint32_t kAuthorLine = 579, kEditingLine = 578;
constexpr uint32_t kCaptionEdit = 18, kCaptionSubmit = 23, kCaptionCancel = 24;
constexpr uint32_t kTitleFont = 8;
constexpr uint32_t kTextStyle = 0x20300, kAuthorStyle = 0x32000;
constexpr uint32_t kButtonStyle = 0x8000, kEditStyle = 0xB8000, kViewStyle = 0x8000;
constexpr uint32_t kClicked = 6;
// The lowest rank that sees the Edit, Submit and Cancel buttons. Falling below it also ends an
// edit in progress.
constexpr uint32_t kEditorRank = 4;
constexpr float kEventInset = 4;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame MakeText(HFrame parent, uint32_t style, int32_t id, const char16_t* name)
{
    const HFrame text = FrCreate(parent, style, id, CtlTextProc, 0, name);
    FrSetMouseFlags(text, 0, ~0u);
    return text;
}

// An event row's text sits 4 units below the one above.
uint32_t EventRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Only the request for insets is answered here. Everything else goes on to the text control's
    // procedure, which this one is stacked on by FrAddProc in Add.
    if (record->message == FR_MSG_INSETS && out != nullptr) {
        CtlSetInsets(static_cast<float*>(out), 0, kEventInset, 0, kEventInset);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The history ----------------------------------------------------------------------------------

class CGuildHistory : public CtlInstanceOps {
public:
    // True once a form has placed the children; OnClientSize then leaves their positions alone.
    bool formed = false;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame title = MakeText(frame, kTextStyle, GUILD_HISTORY_TITLE, u"TxtTitle");
        CtlTextSetText(title, TextEncodeId(kHistoryTitle));
        FrSetFont(title, kTitleFont);
        // This description lives on the stack, so its address is good only until OnAttach returns.
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        FrCreate(frame, kViewStyle, GUILD_HISTORY_EVENTS, UiCtlViewProc, Ptr(&content), u"ListEvents");
        formed = FrApplyForm(frame, u"GuildHistory") != 0;
        // Reads the stored events from index 0 until the client returns null. As Add puts each one
        // in front, events 0, 1, 2 end up from top to bottom as 2, 1, 0.
        for (uint32_t n = 0;; ++n) {
            const GuCliEvent* const event = GuCliGetEvent(n);
            if (event == nullptr) break;
            Add(*event);
        }
        // From here on new events arrive one by one through GuildHistoryProc and Added, using the
        // same Add as the loop above.
        FrRegisterMsg(frame, UI_MSG_GUILD_EVENT);
    }

    // A new row in front of the others: the newest event is on top.
    void Add(const GuCliEvent& event) const
    {
        const HFrame list = GuildHistoryEventFrames(frame);
        if (list == 0) return;
        // The event's position doubles as the row's child id, which the move to the front below
        // needs to name the row.
        const int32_t id = int32_t(event.position);
        const HFrame row = CtlFrameListAddFrame(list, kTextStyle, id, CtlTextProc, 0);
        if (row == 0) return;
        FrAddProc(row, EventRowProc, 0);
        FrSetMouseFlags(row, 0, ~0u);
        CtlTextSetText(row, GuildHistoryLine(event.value, event.text));
        CtlFrameListMoveFrame(list, id, CTL_FRAMELIST_FIRST, 0);
    }

    // Handles the broadcast of a single new event. A broadcast without its record is logged and
    // dropped, and the rows already shown stay as they are.
    void Added(uintptr_t arg) const
    {
        const GuCliEventMsg* const added = FrUiArg<UI_MSG_GUILD_EVENT>(arg);
        if (added == nullptr || added->event == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "Guild: an event broadcast without its record");
            return;
        }
        Add(*added->event);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0) return;
        // Without a form: the title on top, the events below.
        if (formed) return;
        float r[4] = {0, 0, size->width, size->height};
        // The title takes its height off the rectangle, so the events below can fill whatever is
        // left of it.
        MarginsLay(FrGetChildById(frame, GUILD_HISTORY_TITLE), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r,
                   nullptr);
        MarginsLay(FrGetChildById(frame, GUILD_HISTORY_EVENTS), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

// The message of the day ----------------------------------------------------------------------

class CGuildMotd : public CtlInstanceOps {
public:
    bool formed = false;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame title = MakeText(frame, kTextStyle, GUILD_MOTD_TITLE, u"TxtTitle");
        CtlTextSetText(title, TextEncodeId(kMotdTitle));
        FrSetFont(title, kTitleFont);
        UiCtlBtnCreate(frame, kButtonStyle, GUILD_MOTD_BTN_EDIT, kCaptionEdit, u"BtnEdit");
        UiCtlBtnCreate(frame, kButtonStyle, GUILD_MOTD_BTN_SUBMIT, kCaptionSubmit, u"BtnSubmit");
        UiCtlBtnCreate(frame, kButtonStyle, GUILD_MOTD_BTN_CANCEL, kCaptionCancel, u"BtnCancel");
        const HFrame edit = FrCreate(frame, kEditStyle, GUILD_MOTD_EDIT, UiCtlEditProc, 0, u"EditMessage");
        // The limit is one more than the longest message, the same size as the buffer in Submit,
        // which has to hold the terminating zero too.
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, GUILD_MOTD_LONGEST + 1, nullptr);
        MakeText(frame, kAuthorStyle, GUILD_MOTD_AUTHOR, u"TxtAuthor");
        formed = FrApplyForm(frame, u"GuildMotd") != 0;
        FrRegisterMsg(frame, UI_MSG_GUILD_ANNOUNCEMENT);
        FrRegisterMsg(frame, UI_MSG_GUILD_RANK);
        // Needs all the children above, since it shows, enables and locks them by id. The page
        // starts out read-only with the stored message in it.
        Mode(false);
        Show(GuCliGetAnnouncement(), GuCliGetAnnouncementAuthor());
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // Editing exactly while Cancel is enabled.
    bool Editing() const
    {
        // There is no separate editing flag: Mode switches Cancel on and off, and this reads it
        // back. Hiding the button doesn't matter here, only whether it is enabled.
        const HFrame cancel = Child(GUILD_MOTD_BTN_CANCEL);
        return cancel != 0 && FrIsEnabled(cancel) != 0;
    }

    // Two independent things are set here: the rank decides whether the three buttons are shown,
    // and editing decides which of them are enabled. The rank is read afresh on each call, so
    // calling Mode(Editing()) brings the buttons up to date without leaving the current mode.
    void Mode(bool editing) const
    {
        const bool editor = GuCliGetOwnRank() >= kEditorRank;
        for (const int32_t id : {GUILD_MOTD_BTN_EDIT, GUILD_MOTD_BTN_SUBMIT, GUILD_MOTD_BTN_CANCEL})
            FrShow(Child(id), editor ? 1 : 0);
        FrEnable(Child(GUILD_MOTD_BTN_SUBMIT), editing ? 1 : 0);
        FrEnable(Child(GUILD_MOTD_BTN_CANCEL), editing ? 1 : 0);
        FrEnable(Child(GUILD_MOTD_BTN_EDIT), editing ? 0 : 1);
        // One edit control serves both for reading and for writing the message; outside editing it
        // is locked instead of being replaced by a text.
        FrSendMsg(Child(GUILD_MOTD_EDIT), CTL_EDIT_MSG_SET_READ_ONLY, editing ? 0 : 1, nullptr);
    }

    // A null or empty author blanks the line, so no author text is left standing without a name.
    void Author(const char16_t* author) const
    {
        const HFrame line = Child(GUILD_MOTD_AUTHOR);
        if (author != nullptr && author[0] != 0) CtlTextSetText(line, TextEncodeIdArgs(kAuthorLine, 7, author, 0));
        else CtlTextSetText(line, TextEncodeId(TEXT_ID_NONE));
    }

    // A null text is shown as an empty one, which also clears the message shown before.
    void Show(const char16_t* text, const char16_t* author) const
    {
        CtlEditSetText(Child(GUILD_MOTD_EDIT), text != nullptr ? text : u"");
        Author(author);
    }

    // Switches the mode first, so that announcements arriving from now on no longer replace the
    // text, then starts from the client's stored message. The author line tells that the message
    // is being edited until Cancel or Submit writes it again.
    void Edit() const
    {
        Mode(true);
        CtlEditSetText(Child(GUILD_MOTD_EDIT), GuCliGetAnnouncement() != nullptr ? GuCliGetAnnouncement() : u"");
        CtlTextSetText(Child(GUILD_MOTD_AUTHOR), TextEncodeId(kEditingLine));
        FrSetFocus(Child(GUILD_MOTD_EDIT));
    }

    // Gives up the focus only when the edit control holds it, so focus that has moved elsewhere is
    // not taken away.
    void ReleaseFocus() const
    {
        if (FrHasFocus(Child(GUILD_MOTD_EDIT)) != 0) FrSetFocus(0);
    }

    // Drops the typed text by reading the message back from the client. That also brings in an
    // announcement that arrived during the edit and was not shown then.
    void Cancel() const
    {
        Mode(false);
        Show(GuCliGetAnnouncement(), GuCliGetAnnouncementAuthor());
        ReleaseFocus();
    }

    void Submit() const
    {
        // One character more than the longest message, for the terminating zero.
        std::u16string text(GUILD_MOTD_LONGEST + 1, u'\0');
        CtlEditGetText(Child(GUILD_MOTD_EDIT), uint32_t(text.size()), text.data());
        // Cuts the buffer at the first zero. Without this the string would keep its full length
        // and the check for an empty text below could never be true.
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        // The guild client refuses a player below rank 4 itself.
        GuCliSetAnnouncement(text.c_str(), 0);
        if (FrIsValid(frame) == 0) return;
        Mode(false);
        // Shows the player's own name at once instead of waiting for the broadcast, or no author
        // when the message was cleared. Editing has ended by now, so a later announcement
        // overwrites both text and author.
        Author(text.empty() ? nullptr : GuCliGetOwnMemberName());
        ReleaseFocus();
    }

    // Lets Enter and Escape in the edit control act through the buttons, so the keys obey the same
    // rules as the mouse. While nothing is being edited Submit and Cancel are disabled, and for a
    // player below rank 4 they are hidden; in both cases the key does nothing.
    void Click(int32_t id) const
    {
        const HFrame button = Child(id);
        if (button != 0 && FrIsEnabled(button) != 0 && FrIsShown(button) != 0)
            FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case GUILD_MOTD_BTN_EDIT:
            if (note->code == kClicked) Edit();
            return;
        case GUILD_MOTD_BTN_CANCEL:
            if (note->code == kClicked) Cancel();
            return;
        case GUILD_MOTD_BTN_SUBMIT:
            if (note->code == kClicked) Submit();
            return;
        case GUILD_MOTD_EDIT:
            // The edit control's keys are turned into button clicks here rather than calling
            // Submit or Cancel directly, which would pass by the checks in Click.
            if (note->code == CTL_EDIT_ENTER) Click(GUILD_MOTD_BTN_SUBMIT);
            else if (note->code == CTL_EDIT_ESCAPE) Click(GUILD_MOTD_BTN_CANCEL);
            return;
        default: return;
        }
    }

    void OnGuildMsg(uint32_t message, uintptr_t arg) const
    {
        if (message == UI_MSG_GUILD_ANNOUNCEMENT) {
            // The text being edited is the player's until submitted or cancelled.
            const StateMsgGuildAnnouncement* const changed = FrUiArg<UI_MSG_GUILD_ANNOUNCEMENT>(arg);
            // An announcement skipped here is not lost, because Cancel reads the client's current
            // message again.
            if (changed != nullptr && !Editing()) Show(changed->text, changed->author);
            return;
        }
        const auto* const rank = FrUiArg<UI_MSG_GUILD_RANK>(arg);
        // The rank carried by the message is preferred; the client's own value is used when the
        // message has no record.
        const uint32_t now = rank != nullptr ? rank->w[0] : GuCliGetOwnRank();
        // A player who drops from rank 4 to 3 while editing loses the draft and sees the stored
        // message again. This has to come before Mode below, which would otherwise hide Cancel and
        // leave the text open for writing.
        if (now < kEditorRank && Editing()) Cancel();
        // Keeps the current mode and only refreshes which buttons are shown, so a change of rank
        // that still allows editing doesn't disturb the draft.
        Mode(Editing());
    }

    // Without a form: title, edit, author line and the buttons in a row.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0 || formed) return;
        float r[4] = {0, 0, size->width, size->height};
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        MarginsLay(Child(GUILD_MOTD_TITLE), top, r, nullptr);
        MarginsSpec row = {};
        row.flags = MARGINS_SPEC_HEIGHT;
        row.height = 24;
        // Sets aside a strip 24 units high for the buttons before the remaining rectangle moves
        // down past it. If the title ends at 20, the strip runs from 20 to 44 and the rest begins
        // at 44.
        float buttons[4] = {r[0], r[1], r[2], r[1] + row.height};
        r[1] += row.height;
        // The author line takes its height from the bottom first, because the edit control after
        // it fills all that remains.
        MarginsLay(Child(GUILD_MOTD_AUTHOR), MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsLay(Child(GUILD_MOTD_EDIT), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        MarginsSpec button = {};
        button.flags = MARGINS_SPEC_WIDTH;
        button.width = 80;
        // Each button takes 80 units off the left of the strip, so they stand in the order of this
        // list.
        for (const int32_t id : {GUILD_MOTD_BTN_EDIT, GUILD_MOTD_BTN_SUBMIT, GUILD_MOTD_BTN_CANCEL})
            MarginsLay(Child(id), MARGINS_LEFT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, buttons, nullptr, &button);
    }
};

// The status page ------------------------------------------------------------------------------

class CGuildStatusPage : public CtlInstanceOps {
public:
    // Creates the two parts with their own procedures and stacks the panel procedure on each. The
    // parts look after their own messages, so the page itself only has to arrange them.
    void OnAttach(const uintptr_t*) override
    {
        const HFrame motd = FrCreate(frame, 0, GUILD_STATUS_MOTD, GuildMotdProc, 0, u"MOTD");
        FrAddProc(motd, UiCtlPanelProc, 0);
        const HFrame history = FrCreate(frame, 0, GUILD_STATUS_HISTORY, GuildHistoryProc, 0, u"History");
        FrAddProc(history, UiCtlPanelProc, 0);
        formed = FrApplyForm(frame, u"GuildStatus") != 0;
    }

    // Without a form: the message of the day above the history.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width <= 0 || formed) return;
        float r[4] = {0, 0, size->width, size->height};
        MarginsSpec half = {};
        half.flags = MARGINS_SPEC_HEIGHT;
        // With a height of 300 the message of the day gets 150, and the history fills what is left
        // below it.
        half.height = size->height / 2;
        MarginsLay(FrGetChildById(frame, GUILD_STATUS_MOTD), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r,
                   nullptr, &half);
        MarginsLay(FrGetChildById(frame, GUILD_STATUS_HISTORY), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    // Set by OnAttach when the form was applied; the fallback layout above runs only while this is
    // false.
    bool formed = false;
};

} // namespace

// Builds one row of the history from a packed date and the event's text. Valid encoded text is
// nested in the line as it is; anything else is wrapped as plain characters, so a malformed text
// is never decoded. An empty or null text also takes the plain path, but without a warning, and
// yields a line with the date and an empty text.
EncodedText GuildHistoryLine(uint32_t packedDate, const char16_t* text)
{
    // The event's text comes from the server: bounded and checked first.
    uint16_t words[65] = {};
    // Copies at most 64 characters into 65 zeroed words, so the last word stays zero and ends the
    // text. A text of 100 characters is cut after the first 64.
    for (uint32_t i = 0; i < 64 && text != nullptr && text[i] != 0; ++i) words[i] = uint16_t(text[i]);
    const EncodedText date = ConstFormatDate(0, OsTimeDayMinuteToFileTime(packedDate));
    // The check runs on the bounded copy, not on the caller's text, so an encoded text that became
    // invalid by being cut is caught here as well.
    if (words[0] != 0 && TextIsValidEncoded(words)) return TextEncodeIdArgs(kEventLine, 10, date, 11, EncodedText(words), 0);
    if (words[0] != 0) LogMsg(LOG_LEVEL_WARNING, "Guild: a history event's text is not an encoded text; shown as it stands");
    const char16_t* const plain = reinterpret_cast<const char16_t*>(words);
    // The inner text carries the characters as its argument 7, and the result takes the place of
    // the event's text in argument 11.
    return TextEncodeIdArgs(kEventLine, 10, date, 11, TextEncodeIdArgs(8, 7, plain, 0), 0);
}

// The rows are children of the view's content frame, not of the view, so adding or looking up a
// row has to go through here. The result is 0 when the view doesn't exist.
HFrame GuildHistoryEventFrames(HFrame history)
{
    const HFrame view = FrGetChildById(history, GUILD_HISTORY_EVENTS);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

// The event broadcast is taken here and goes no further, but only while an instance is attached,
// since Added works on that instance. Everything else, creation included, goes to the shared
// instance procedure.
uint32_t GuildHistoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_GUILD_EVENT && CtlAttached(record)) {
        UiCtlInstance<CGuildHistory>::Get(record)->Added(arg);
        return 0;
    }
    return UiCtlInstance<CGuildHistory>::Proc(record, arg, out);
}

// Both guild broadcasts go to OnGuildMsg, which tells them apart by message number. As with the
// history, they are handled only while an instance is attached.
uint32_t GuildMotdProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if ((record->message == UI_MSG_GUILD_ANNOUNCEMENT || record->message == UI_MSG_GUILD_RANK) && CtlAttached(record)) {
        UiCtlInstance<CGuildMotd>::Get(record)->OnGuildMsg(record->message, arg);
        return 0;
    }
    return UiCtlInstance<CGuildMotd>::Proc(record, arg, out);
}

uint32_t GuildStatusPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CGuildStatusPage>::Proc(record, arg, out);
}
