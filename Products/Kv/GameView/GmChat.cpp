// GmChat: the chat window, its tabs, filters and states, and the input line
// (composition, keys, checks, sending, recall, whispers, inserted texts).
// See GmChat.h.
#include "Products/Kv/GameView/GmChat.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmCoreAction.h"
#include "Products/Kv/GameView/GmScreen.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/GmChatText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// The forms in DefineForms refer to the children by these ids, so a control must be created under
// its id for a form to place it.
enum : int32_t {
    kChildState = 0,
    kChildMessage = 1,
    kChildName = 2,
    kChildFilters = 3,
    kChildLog = 4,
    kChildTabs = 5,
};

// Notifications the edits raise to the chat frame (GmChatEditProc).
enum : uint32_t {
    kNotifyColour = 12,   // data: uint32_t* colour out
    kNotifyKey = 13,      // arg: const FrKeyRecord*
};

// Edit message 79: a warning text id (99835 removes the panel).
constexpr uint32_t kEditMsgWarning = 79;
// The typed text's colour depends on the tab and the faults, so SetState asks for a redraw, in
// which GmChatEditProc fetches the colour again.
constexpr uint32_t kEditMsgInvalidate = 78;

constexpr uint32_t kKeyEsc = 9;
constexpr uint32_t kKeyEnter = 20;
constexpr uint32_t kKeyPadEnter = 105;
constexpr uint32_t kKeyTab = 22;
constexpr uint32_t kKeyUp = 31;
constexpr uint32_t kKeyDown = 28;
constexpr uint32_t kChatModShift = 4;

constexpr uint32_t kHintFirstUse = 728;
constexpr uint32_t kHintWhisper = 729;
constexpr uint32_t kHintName = 730;
constexpr uint32_t kTextTooLong = 63457;
constexpr uint32_t kChatUnlogged = 7;

// State of the chat window. Control enters through OnMessage (keys, window messages, broadcasts)
// and ChildNotify (the children's notices), and both change the layout through SetState. The typed
// text isn't kept here: the edits hold it and EditText reads it when needed, so code that sets a
// text has to call UpdateMax or CheckInput to bring the length limit and the faults back in step.
struct CChat : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // Stays 0 until a line first goes to CommCliSendText. The tab is then saved once, which covers
    // a window whose tab was never switched and so never saved by SetState.
    uint32_t sentOnce = 0;
    // Mode and tab start at their none values, so the first SetState sees a change in both.
    // RebuildTabs also takes GMCHAT_UNSET to mean that the window isn't set up yet.
    uint32_t mode = GMCHAT_UNSET;
    uint32_t tab = GMCHAT_TAB_NONE;
    // A procedure slot reserved by ChatCreate. SetState puts GmChatPassProc in it unless the mode
    // is GMCHAT_OPEN, when it empties the slot.
    uint32_t procSlot = 0;
    // The faults found by the last CheckInput. While this isn't 0, Enter in the message edit sends
    // nothing.
    uint32_t filterFlags = 0;
    // Taken as 1 until a guild broadcast says otherwise; at 0, RebuildTabs disables the tabs with
    // flag 2.
    uint32_t inGuild = 1;
};

HFrame ChatChild(const CChat* c, int32_t id) { return FrGetChildById(c->frame, id); }

std::u16string EditText(HFrame edit)
{
    if (edit == 0) return {};
    const uint32_t length = CtlEditGetLength(edit);
    // One more than the length, for the terminator. The resize below then cuts at the first null,
    // so size() is the number of characters typed.
    std::u16string text(length + 1, u'\0');
    CtlEditGetText(edit, length + 1, text.data());
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// SendInput clears the preference after a line has been dealt with, which ends the hint.
bool FirstUseHint() { return MsCliGetInstanceType() == 0 && PrefGetFlag(GMCHAT_PREF_FIRST_USE) != 0; }

bool TabAvailable(const CChat* c, uint32_t tab)
{
    const HFrame tabs = ChatChild(c, kChildTabs);
    if (tabs == 0 || tab >= GMCHAT_TAB_COUNT) return false;
    // Both answers start at 0, so a page that doesn't exist, or a message left unanswered, counts
    // as not available.
    HFrame page = 0;
    FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, tab, &page);
    if (page == 0) return false;
    uint32_t enabled = 0;
    FrSendMsg(tabs, CTL_PAGE_MSG_TAB_ENABLED, tab, &enabled);
    return enabled != 0;
}

uint32_t FindTab(const CChat* c, uint32_t tab)
{
    if (TabAvailable(c, tab)) return tab;
    // The fallback goes by tab number, not by the display order of kGmChatTabOrder: if tab 3 is
    // disabled and 0 is enabled, 0 is taken.
    for (uint32_t t = 0; t < GMCHAT_TAB_COUNT; ++t)
        if (TabAvailable(c, t)) return t;
    ED_ASSERT(false);
    return 0;
}

void SetHint(HFrame edit, uint32_t id)
{
    if (edit == 0) return;
    FrSendMsg(edit, CTL_EDIT_MSG_SET_HINT, id != 0 ? reinterpret_cast<uintptr_t>(TextEncodeId(id)) : 0, nullptr);
}

void UpdateMax(const CChat* c)
{
    const HFrame message = ChatChild(c, kChildMessage);
    if (message == 0 || c->tab >= GMCHAT_TAB_COUNT) return;
    // The limit depends on the length of the whisper name as well as on the tab, so a change of
    // either needs this call.
    const uint32_t nameLength = static_cast<uint32_t>(EditText(ChatChild(c, kChildName)).size());
    FrSendMsg(message, CTL_EDIT_MSG_SET_MAX, GmChatMessageMax(c->tab, nameLength), nullptr);
}

void CheckInput(CChat* c)
{
    if (c->tab >= GMCHAT_TAB_COUNT) return;
    const HFrame edit = ChatChild(c, kChildMessage);
    const std::u16string typed = EditText(edit);
    const uint32_t channel = GmChatGetTabChannel(c->tab);
    // The filter flag decides for channels 3, 11 and 12, and only when not observing. Other
    // channels, and these three while observing, count as unrestricted.
    const bool unrestricted =
        (channel == 3 || channel == 11 || channel == 12) && !MsCliIsObserving() ? MsCliChatFilterFlag() : true;
    char16_t checked[GMCHAT_LINE_MAX];
    uint32_t faults = 0;
    const int32_t territory = GcGetTerritory();
    // The check writes its result to a separate buffer, so the edit's text stays as typed. A
    // negative territory is passed as 0.
    GmChatTextCheck(checked, typed.c_str(), GMCHAT_LINE_MAX, territory >= 0 ? uint32_t(territory) : 0, unrestricted,
                    &faults);
    // The places to mark come from comparing the typed text with the checked copy. An empty list
    // is sent too, which replaces marks left by earlier text.
    const std::vector<uint32_t> marks = GmChatCheckMarks(typed.c_str(), checked);
    if (edit != 0) CtlEditSetMarks(edit, static_cast<uint32_t>(marks.size()), marks.empty() ? nullptr : marks.data());
    // Typing on with the same faults sends no new warning, so the panel isn't set again at each
    // character.
    if (faults != c->filterFlags) {
        c->filterFlags = faults;
        if (edit != 0) FrSendMsg(edit, kEditMsgWarning, GmChatWarningText(faults), nullptr);
    }
}

void SetState(CChat* c, uint32_t mode, uint32_t tab)
{
    // An unchanged pair does no work. RebuildTabs therefore has to bring a new tab control up to
    // date by itself.
    if (mode == c->mode && tab == c->tab) return;
    ED_ASSERT(mode <= GMCHAT_TYPING);
    ED_ASSERT(tab < GMCHAT_TAB_COUNT);
    // Repeats the assertions as a real test, so values out of range change nothing when assertions
    // don't stop.
    if (mode > GMCHAT_TYPING || tab >= GMCHAT_TAB_COUNT) return;
    const bool input = mode != GMCHAT_CLOSED;
    const bool whisper = tab == GMCHAT_TAB_WHISPER;
    const char16_t* form = u"";
    uint32_t hint = 0;
    if (input) {
        form = whisper ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly";
        hint = whisper ? kHintWhisper : (FirstUseHint() ? kHintFirstUse : 0);
    }
    // Of the two modes with input, only GMCHAT_OPEN shows the filters. The name edit needs the
    // whisper tab as well, and the log stays shown even when the window is closed.
    FrShow(ChatChild(c, kChildFilters), mode == GMCHAT_OPEN);
    FrShow(ChatChild(c, kChildMessage), input);
    FrShow(ChatChild(c, kChildName), input && whisper);
    FrShow(ChatChild(c, kChildTabs), input);
    FrShow(ChatChild(c, kChildLog), 1);
    FrSendMsg(ChatChild(c, kChildLog), GMCHAT_LOG_MSG_ACTIVE, mode == GMCHAT_OPEN ? 1 : 0, nullptr);
    if (form[0] != 0) FrApplyForm(c->frame, form);
    // Only an open window takes the pointer over its own area; in the other modes GmChatPassProc
    // answers its hit tests with 0.
    FrSetProc(c->frame, c->procSlot, mode == GMCHAT_OPEN ? nullptr : GmChatPassProc, 0);
    FrInvalidate(c->frame);
    FrInvalidateSize(c->frame);
    FrSendMsg(ChatChild(c, kChildState), GMCHAT_BTN_MSG_STATE, mode, nullptr);
    FrSendMsg(ChatChild(c, kChildTabs), GMCHAT_PAGE_MSG_STATE, mode, nullptr);
    SetHint(ChatChild(c, kChildMessage), hint);
    FrSendMsg(ChatChild(c, kChildMessage), kEditMsgInvalidate, 0, nullptr);
    const uint32_t oldMode = c->mode;
    const uint32_t oldTab = c->tab;
    // Stored before the calls below: UpdateMax and CheckInput read c->tab, and if showing the page
    // raises a switch notice, the SetState it leads to finds nothing changed and returns.
    c->mode = mode;
    c->tab = tab;
    UpdateMax(c);
    CheckInput(c);
    if (tab != oldTab) FrSendMsg(ChatChild(c, kChildTabs), CTL_PAGE_MSG_SHOW, tab, nullptr);
    if (mode != oldMode) PrefSetValue(GMCHAT_PREF_STATE, mode);
    // On the first call oldTab is GMCHAT_TAB_NONE and nothing is saved, so a tab that FindTab had
    // to fall back on at creation doesn't overwrite the stored choice.
    if (tab != oldTab && oldTab != GMCHAT_TAB_NONE) PrefSetValue(GMCHAT_PREF_TAB, tab);
}

// The forms of the window, defined by code: the log fills the window above
// the input row; the tabs sit above the input row.
// Registers the three forms. A definition also applies its form, so each is
// applied to the chat window itself (the caller applies the base form after);
// frame 0 would bind the interface's root to the chat's form.
void DefineForms(HFrame frame)
{
    // Each control gives x, y, width and height in this 400 by 260 design, with y counted from the
    // top. In the message form the log ends at 188, the tabs at 208, the filters at 232, and the
    // input row runs from 236 to 260.
    const uint32_t design[2] = {400, 260};
    constexpr uint32_t kAll = FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_TOP | FR_FORM_BOTTOM | FR_FORM_BY_ID;
    // Leaves out the top edge, so a row follows the window's width and bottom but keeps its
    // height, while the log, tied to all four edges, takes up the change in height.
    constexpr uint32_t kRow = FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_BOTTOM | FR_FORM_BY_ID;
    const FrFormControlDef base[] = {
        {kChildLog, 24, 0, 376, 260, kAll, 0, 0},
        {kChildState, 0, 236, 24, 24, FR_FORM_LEFT | FR_FORM_BOTTOM | FR_FORM_BY_ID, 0, 0},
    };
    // The number before the array is its count of rows (2, 5 and 6 for the three forms) and has to
    // change along with the array.
    FrDefineForm(frame, u"GmChat", design, 2, base);
    const FrFormControlDef message[] = {
        {kChildLog, 24, 0, 376, 188, kAll, 0, 0},
        {kChildTabs, 24, 188, 376, 20, kRow, 0, 0},
        {kChildFilters, 24, 208, 376, 24, kRow, 0, 0},
        {kChildMessage, 24, 236, 376, 24, kRow, 0, 0},
        {kChildState, 0, 236, 24, 24, FR_FORM_LEFT | FR_FORM_BOTTOM | FR_FORM_BY_ID, 0, 0},
    };
    FrDefineForm(frame, u"GmChat-MessageOnly", design, 5, message);
    // The input row is shared here: the name takes 24 to 144 and the message 144 to 400.
    const FrFormControlDef named[] = {
        {kChildLog, 24, 0, 376, 188, kAll, 0, 0},
        {kChildTabs, 24, 188, 376, 20, kRow, 0, 0},
        {kChildFilters, 24, 208, 376, 24, kRow, 0, 0},
        {kChildName, 24, 236, 120, 24, FR_FORM_LEFT | FR_FORM_BOTTOM | FR_FORM_BY_ID, 0, 0},
        {kChildMessage, 144, 236, 256, 24, kRow, 0, 0},
        {kChildState, 0, 236, 24, 24, FR_FORM_LEFT | FR_FORM_BOTTOM | FR_FORM_BY_ID, 0, 0},
    };
    FrDefineForm(frame, u"GmChat-NameAndMessage", design, 6, named);
}

void RebuildTabs(CChat* c)
{
    uint32_t noted = GMCHAT_TAB_NONE;
    uint32_t shown = 1;
    if (const HFrame old = ChatChild(c, kChildTabs); old != 0) {
        // Stays negative if the old control has no current page, and noted then keeps the none
        // value. The page and the shown flag must be read before the control is destroyed.
        int32_t current = -1;
        FrSendMsg(old, CTL_PAGE_MSG_CURRENT, 0, &current);
        if (current >= 0) noted = uint32_t(current);
        shown = FrIsShown(old);
        FrDestroy(old);
    }
    const HFrame tabs = FrCreate(c->frame, 0, kChildTabs, GmChatPageProc, 0, u"Tabs");
    FrSetOrder(tabs, -1);
    FrApplyForm(c->frame, u"GmChat");
    const bool observing = MsCliIsObserving();
    // A page is added for each tab, with the tab number as its id. Tabs that can't be used are
    // disabled afterwards rather than left out, so tab numbers stay usable as page ids.
    for (const uint32_t tab : kGmChatTabOrder)
        CtlPageAddPage(tabs, TextEncodeId(GmChatGetTabCaption(tab, observing)), 0, int32_t(tab), nullptr, 0);
    for (const uint32_t tab : kGmChatTabOrder) {
        // Flag 1 rules a tab out while observing, flag 2 while not in a guild.
        const uint32_t flags = GmChatGetTabFlags(tab);
        if (((flags & 1) != 0 && observing) || ((flags & 2) != 0 && c->inGuild == 0))
            FrSendMsg(tabs, CTL_PAGE_MSG_DISABLE_TAB, tab, nullptr);
    }
    if (noted < GMCHAT_TAB_COUNT && TabAvailable(c, noted)) FrSendMsg(tabs, CTL_PAGE_MSG_SHOW, noted, nullptr);
    FrShow(tabs, shown);
    // Skipped when called from ChatCreate, which makes its first SetState only after the tabs
    // exist.
    if (c->mode != GMCHAT_UNSET) {
        const uint32_t mode = c->mode;
        // If the window's tab has just been disabled, for example by leaving a guild, FindTab
        // gives another one and SetState switches to it and shows it.
        const uint32_t tab = FindTab(c, c->tab);
        // The new page control shows no tab yet: select the window's tab in it.
        if (tab == c->tab) FrSendMsg(tabs, CTL_PAGE_MSG_SHOW, tab, nullptr);
        SetState(c, mode, tab);
        // SetState answers nothing when neither changed; the new control
        // still needs the state and the shown flag of the mode.
        FrSendMsg(tabs, GMCHAT_PAGE_MSG_STATE, mode, nullptr);
        FrShow(tabs, mode != GMCHAT_CLOSED);
    }
}

void FocusInput(CChat* c, uint32_t tab)
{
    const HFrame name = ChatChild(c, kChildName);
    // A whisper needs a name first, so an empty name edit gets the focus before the message does.
    if (tab == GMCHAT_TAB_WHISPER && EditText(name).empty())
        FrSetFocus(name);
    else
        FrSetFocus(ChatChild(c, kChildMessage));
}

// Actions that need the input line bring a closed window up to typing only; an open window stays
// open.
uint32_t OpenMode(const CChat* c) { return c->mode == GMCHAT_CLOSED ? GMCHAT_TYPING : c->mode; }

void StartWhisper(CChat* c, const char16_t* name)
{
    if (!TabAvailable(c, GMCHAT_TAB_WHISPER)) return;
    SetState(c, OpenMode(c), GMCHAT_TAB_WHISPER);
    const HFrame message = ChatChild(c, kChildMessage);
    const HFrame nameEdit = ChatChild(c, kChildName);
    CtlEditSetText(message, u"");
    // A name given by the caller replaces the one in the edit. Without one, a name already there
    // stays, and an empty edit gets the reply name. The outcome decides whether the focus goes to
    // the message or to the name.
    bool found = !EditText(nameEdit).empty();
    if (name != nullptr && name[0] != 0) {
        char16_t cut[GMCHAT_NAME_MAX + 1];
        // Takes one word of the name, cut to fit GMCHAT_NAME_MAX characters and the terminator.
        CtParseWord(cut, name, GMCHAT_NAME_MAX + 1);
        CtlEditSetText(nameEdit, cut);
        found = cut[0] != 0;
    } else if (!found) {
        if (const char16_t* reply = CtChatEditGetReplyName(); reply != nullptr && reply[0] != 0) {
            CtlEditSetText(nameEdit, reply);
            found = true;
        }
    }
    // The name's length and the message may both have changed by now, so the limit and the faults
    // are worked out again.
    UpdateMax(c);
    CheckInput(c);
    FrSetFocus(found ? message : nameEdit);
}

void SelectTab(CChat* c, uint32_t tab)
{
    if (!TabAvailable(c, tab)) return;
    // The whisper tab has a name to fill in as well, so it goes the same way as a whisper started
    // from elsewhere.
    if (tab == GMCHAT_TAB_WHISPER) {
        StartWhisper(c, nullptr);
        return;
    }
    SetState(c, OpenMode(c), tab);
    const HFrame message = ChatChild(c, kChildMessage);
    CtlEditSetText(message, u"");
    FrSetFocus(message);
}

void OpenCommand(CChat* c)
{
    SetState(c, OpenMode(c), c->tab);
    const HFrame message = ChatChild(c, kChildMessage);
    CtlEditSetText(message, u"/");
    // The caret goes behind the slash with nothing selected, so the next characters continue the
    // command instead of replacing it.
    CtlEditSetSelection(message, 1, 1);
    FrSetFocus(message);
}

void SendInput(CChat* c)
{
    const std::u16string message = EditText(ChatChild(c, kChildMessage));
    const std::u16string name = EditText(ChatChild(c, kChildName));
    const std::u16string line = GmChatComposeLine(c->tab, message.c_str(), name.c_str());
    // Tested before the history is touched, so an empty or blank line is neither remembered nor
    // sent.
    if (message.empty() || GmChatIsBlankLine(line)) return;
    // The history gets the text as typed, not the composed line, so a recalled message can be sent
    // on whichever tab is current by then.
    CtChatEditAddHistory(message.c_str());
    // Both are tried on the typed text, developer commands first. A command that either accepts
    // ends here and isn't sent.
    if (!GmChatRunDevCommand(message.c_str()) && !GmChatRunLocalCommand(message.c_str())) {
        uint32_t agent = 0;
        // The current agent goes along only with text that starts with a slash, and only if an
        // agent is selected; otherwise 0 is sent.
        if (message[0] == u'/' && AvSelectGetFirst() != 0) agent = AvSelectGetCurrent();
        if (c->sentOnce == 0) {
            PrefSetValue(GMCHAT_PREF_TAB, c->tab);
            c->sentOnce = 1;
        }
        CommCliSendText(line.c_str(), agent);
    }
    if (FirstUseHint()) {
        PrefSetFlag(GMCHAT_PREF_FIRST_USE, 0);
        SetHint(ChatChild(c, kChildMessage), 0);
    }
}

void Escape(CChat* c, HFrame edit)
{
    CtlEditSetText(edit, u"");
    CtChatEditHistoryReset();
    FrSetFocus(0);
    // MessageKey comes here after sending, too. A window opened just for typing then closes, while
    // a fully open one stays.
    if (c->mode == GMCHAT_TYPING) SetState(c, GMCHAT_CLOSED, c->tab);
}

// An empty edit turns Shift with a tab's key into the tab; the character the
// key makes then reaches the chat frame, which drops it.
void DefaultKey(CChat* c, HFrame edit, const FrKeyRecord* key)
{
    // Once the edit holds text, Shift with a tab's key is ordinary typing, as in a capital letter.
    if (!EditText(edit).empty() || (key->modifiers & kChatModShift) == 0) return;
    const uint32_t tab = GmChatGetKeyTab(key->code);
    if (tab >= GMCHAT_TAB_COUNT) return;
    SelectTab(c, tab);
    // SelectTab has just given an edit the focus; without the capture the key's character would be
    // typed into it. The FR_MSG_CHAR case of OnMessage ends the capture.
    FrKeyCapture(c->frame, 5);
}

void Recall(CChat* c, const char16_t* line)
{
    // With no line from the history, the edit, its caret and the faults stay as they are.
    if (line == nullptr) return;
    CtlEditSetText(ChatChild(c, kChildMessage), line);
    const uint32_t n = static_cast<uint32_t>(std::char_traits<char16_t>::length(line));
    CtlEditSetSelection(ChatChild(c, kChildMessage), n, n);
    CheckInput(c);
}

void MessageKey(CChat* c, HFrame edit, const FrKeyRecord* key)
{
    switch (key->code) {
    case kKeyEsc: Escape(c, edit); break;
    case kKeyEnter:
    case kKeyPadEnter:
        // With faults in the text Enter neither sends nor clears, so the player can correct what
        // is there.
        if (c->filterFlags != 0) break;
        SendInput(c);
        Escape(c, edit);
        break;
    case kKeyTab: FrSetFocus(ChatChild(c, kChildName)); break;
    case kKeyUp: Recall(c, CtChatEditHistoryPrev()); break;
    case kKeyDown: Recall(c, CtChatEditHistoryNext()); break;
    default: DefaultKey(c, edit, key); break;
    }
}

void NameKey(CChat* c, HFrame edit, const FrKeyRecord* key)
{
    switch (key->code) {
    case kKeyEsc: Escape(c, edit); break;
    case kKeyEnter:
    case kKeyPadEnter:
        // Enter moves on to the message once there is a name, and leaves the input line as Esc
        // does when there is none.
        if (EditText(edit).empty())
            Escape(c, edit);
        else
            FrSetFocus(ChatChild(c, kChildMessage));
        break;
    case kKeyTab: FrSetFocus(ChatChild(c, kChildMessage)); break;
    default: DefaultKey(c, edit, key); break;
    }
}

void InsertText(CChat* c, const char16_t* text)
{
    if (text == nullptr) return;
    // Opens the whole window, unlike OpenMode, which would go to typing.
    if (c->mode == GMCHAT_CLOSED) SetState(c, GMCHAT_OPEN, c->tab);
    const HFrame edit = ChatChild(c, kChildMessage);
    std::u16string message = EditText(edit);
    const size_t length = std::char_traits<char16_t>::length(text);
    // Refused as a whole rather than cut, so no partial text is inserted. A total of exactly
    // GMCHAT_INSERT_MAX characters still fits.
    if (message.size() + length > GMCHAT_INSERT_MAX) {
        CommCliShowText(kChatUnlogged, TextEncodeId(kTextTooLong));
        return;
    }
    message += text;
    CtlEditSetText(edit, message.c_str());
    UpdateMax(c);
    CheckInput(c);
}

void SaveInputs(HFrame edit, bool name)
{
    const std::u16string text = EditText(edit);
    // Called when an edit reports its destruction. Text and focus are saved together, and
    // RestoreEdit hands them to the edit of the next chat window.
    const uint32_t focus = FrHasFocus(edit);
    if (name)
        CtChatEditSaveText2(text.c_str(), focus);
    else
        CtChatEditSaveText1(text.c_str(), focus);
}

void RestoreEdit(HFrame edit, uint32_t (*load)(TArray<char16_t>*), const char16_t* fallback)
{
    TArray<char16_t> saved;
    const uint32_t focus = load(&saved);
    // The fallback is used when nothing, or an empty text, was saved.
    const char16_t* text = saved.Count() > 0 && saved[0] != 0 ? saved.Data() : fallback;
    if (text == nullptr) return;
    CtlEditSetText(edit, text);
    // Only a saved text gets its focus back, with the caret at its end; a fallback text doesn't
    // draw the focus to the edit.
    if (focus != 0 && saved.Count() > 0 && saved[0] != 0) {
        const uint32_t n = static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
        FrSetFocus(edit);
        CtlEditSetSelection(edit, n, n);
    }
    saved.Free();
}

void HandNames(HFrame name)
{
    if (name == 0) return;
    TArray<uint16_t> names;
    CtChatEditGetNames(&names);
    // The set only points into names, so names must stay allocated until the message has returned.
    const CtlEditAutoCompleteSet set{names.Data(), names.Count()};
    FrSendMsg(name, CTL_AUTOCOMPLETE_MSG_SET, reinterpret_cast<uintptr_t>(&set), nullptr);
    names.Free();
}

void ChatCreate(CChat* c)
{
    const HFrame f = c->frame;
    FrCreate(f, 0x4000, kChildState, GmChatBtnProc, 0, u"BtnStateSwitch");
    const HFrame message = FrCreate(f, 0x808000, kChildMessage, UiCtlEditProc, 0, u"EditMessage");
    FrAddProc(message, GmChatEditProc, 0);
    const HFrame name = FrCreate(f, 0x124B800, kChildName, UiCtlAutoEditProc, 0, u"EditName");
    FrAddProc(name, GmChatEditProc, 0);
    FrSendMsg(name, CTL_EDIT_MSG_SET_MAX, GMCHAT_NAME_MAX + 1, nullptr);
    SetHint(name, kHintName);
    FrCreate(f, 0, kChildFilters, GmChatFilterProc, 0, u"Filters");
    const HFrame log = FrCreate(f, 0, kChildLog, GmChatLogProc, 0, u"Log");
    FrSetOrder(log, -1);
    FrShow(log, 0);
    // Defining a form applies it too, so this comes after the controls it places have been
    // created; the tabs follow in RebuildTabs.
    DefineForms(f);
    FrApplyForm(f, u"GmChat");

    // Restored before the state is chosen: the whisper test below looks at the name, and the first
    // SetState measures and checks both texts.
    RestoreEdit(message, CtChatEditLoadText1, nullptr);
    RestoreEdit(name, CtChatEditLoadText2, CtChatEditGetReplyName());
    RebuildTabs(c);

    FrAddProc(f, UiCtlPanelProc, 4);
    // Reserved empty, so that SetState can put the pass-through procedure in and take it out at a
    // fixed place. It must exist before the first SetState.
    c->procSlot = FrAddProc(f, nullptr, 0);

    uint32_t state = PrefGetValue(GMCHAT_PREF_STATE);
    // Stored values may be out of range: a state above GMCHAT_TYPING becomes closed, and a tab at
    // or above the count becomes 0.
    if (state > GMCHAT_TYPING) state = GMCHAT_CLOSED;
    uint32_t tab = PrefGetValue(GMCHAT_PREF_TAB);
    // A whisper tab without anyone to whisper to isn't brought back; tab 0 is tried instead.
    if (tab == GMCHAT_TAB_WHISPER && EditText(name).empty()) tab = 0;
    tab = FindTab(c, tab < GMCHAT_TAB_COUNT ? tab : 0);
    // The first-use hint sits in the message edit, which a closed window hides, so the input line
    // is opened to show it.
    if (state == GMCHAT_CLOSED && FirstUseHint()) state = GMCHAT_TYPING;
    SetState(c, state, tab);
    HandNames(name);

    for (uint32_t t = 0; t < GMCHAT_TAB_COUNT; ++t) FrRegisterKey(f, GmChatGetTabKey(t), FR_KEY_SHIFT);
    FrRegisterKey(f, GMCHAT_ACTION_COMMAND, FR_KEY_ANY_MODIFIERS);
    // These are the broadcasts that OnMessage has cases for; a case added there needs its id here
    // as well.
    for (const uint32_t id : {uint32_t(UI_MSG_CHAT_NAMES), uint32_t(GMCHAT_BC_GUILD_SET), uint32_t(GMCHAT_BC_GUILD_CLEARED),
                              uint32_t(GMCHAT_BC_PREF_FLAG), uint32_t(GMCHAT_BC_INSERT_TEXT)})
        FrRegisterMsg(f, id);
}

void ChildNotify(CChat* c, const FrNotifyRecord* n)
{
    switch (n->childId) {
    case kChildState:
        if (n->code != FR_NOTIFY_CONTROL) break;
        // The button switches between closed and open. A window that is only typing closes, and
        // the next press opens it fully.
        if (c->mode == GMCHAT_CLOSED)
            SetState(c, GMCHAT_OPEN, c->tab);
        else if (c->mode == GMCHAT_OPEN || c->mode == GMCHAT_TYPING)
            SetState(c, GMCHAT_CLOSED, c->tab);
        break;
    case kChildMessage:
    case kChildName: {
        const bool name = n->childId == kChildName;
        if (n->code == FR_NOTIFY_DESTROYED) {
            SaveInputs(n->frame, name);
        } else if (n->code == CTL_EDIT_CHANGED) {
            // A longer or shorter name changes the room left for the message.
            if (name) UpdateMax(c);
            CheckInput(c);
        } else if (n->code == kNotifyColour && !name) {
            // The answer goes back through the pointer in data. The name edit gets none, so its
            // colour stays 0 and the base draws its text.
            const std::u16string text = EditText(n->frame);
            if (auto* colour = reinterpret_cast<uint32_t*>(n->data); colour != nullptr && c->tab < GMCHAT_TAB_COUNT)
                *colour = GmChatGetTypedColor(c->tab, c->filterFlags, text.c_str());
        } else if (n->code == kNotifyKey && n->arg != 0) {
            const auto* key = reinterpret_cast<const FrKeyRecord*>(n->arg);
            if (name)
                NameKey(c, n->frame, key);
            else
                MessageKey(c, n->frame, key);
        }
        break;
    }
    case kChildLog:
        if (n->code == FR_NOTIFY_CONTROL) StartWhisper(c, reinterpret_cast<const char16_t*>(n->arg));
        break;
    case kChildTabs:
        if (n->code == CTL_PAGE_SWITCHED && n->arg < GMCHAT_TAB_COUNT) {
            // Switching by the tab control keeps the mode and the typed text, which SetState then
            // checks for the new tab's channel.
            SetState(c, c->mode, uint32_t(n->arg));
            FocusInput(c, uint32_t(n->arg));
        }
        break;
    default:
        break;
    }
}

void CChat::OnAttach(const uintptr_t*) { ChatCreate(this); }

// Every message it handles ends here, without the base (its measure
// included); keys it does not take go on to the base.
bool CChat::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CChat* const c = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHAR:
        // The prefix character of a tab key typed into an empty edit.
        FrKeyCaptureRelease(record->frame);
        return true;
    case FR_MSG_KEY_DOWN: {
        const auto* key = reinterpret_cast<const FrKeyRecord*>(arg);
        if (key == nullptr) return false;
        if (key->code == GMCHAT_ACTION_COMMAND) {
            OpenCommand(c);
            return true;
        }
        // Tab keys pressed in an edit are handled by DefaultKey instead, which takes them only
        // while that edit is empty.
        if (const uint32_t tab = GmChatGetKeyTab(key->code); tab < GMCHAT_TAB_COUNT && (key->modifiers & kChatModShift) != 0) {
            SelectTab(c, tab);
            return true;
        }
        return false;
    }
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(c, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_MEASURE:
        return true;
    case GMCHAT_MSG_CLOSE:
        // Until the first SetState the tab is out of range, and passing it on would trip the
        // assertion there.
        if (c->tab < GMCHAT_TAB_COUNT) SetState(c, GMCHAT_CLOSED, c->tab);
        return true;
    case GMCHAT_MSG_FOCUS: {
        const HFrame name = ChatChild(c, kChildName);
        const HFrame message = ChatChild(c, kChildMessage);
        // Only a shown edit gets the focus, so a closed window leaves the focus where it is.
        if (FrIsShown(name) != 0 && EditText(name).empty())
            FrSetFocus(name);
        else if (FrIsShown(message) != 0)
            FrSetFocus(message);
        return true;
    }
    case GMCHAT_MSG_IS_CLOSED:
        if (out != nullptr) *static_cast<uint32_t*>(out) = c->mode == GMCHAT_CLOSED ? 1 : 0;
        return true;
    case GMCHAT_MSG_OPEN:
    case GMCHAT_MSG_OPEN_TYPING:
        // Acts on a closed window only, so a request to type never reduces an open window to its
        // input line.
        if (c->mode == GMCHAT_CLOSED)
            SetState(c, record->message == GMCHAT_MSG_OPEN ? GMCHAT_OPEN : GMCHAT_TYPING, c->tab);
        return true;
    case GMCHAT_MSG_WHISPER:
        StartWhisper(c, reinterpret_cast<const char16_t*>(arg));
        return true;
    case UI_MSG_CHAT_NAMES:
        HandNames(ChatChild(c, kChildName));
        return true;
    case GMCHAT_BC_GUILD_SET:
    case GMCHAT_BC_GUILD_CLEARED:
        c->inGuild = record->message == GMCHAT_BC_GUILD_SET ? 1 : 0;
        // Guild membership decides which tabs are enabled, and the control is built again to apply
        // it.
        RebuildTabs(c);
        return true;
    case GMCHAT_BC_PREF_FLAG: {
        const PrefMsgValue* pref = FrUiArg<GMCHAT_BC_PREF_FLAG>(arg);
        if (pref != nullptr && (pref->index == 4 || (pref->index >= 7 && pref->index <= 10))) RebuildTabs(c);
        return true;
    }
    case GMCHAT_BC_INSERT_TEXT:
        InsertText(c, FrUiArg<GMCHAT_BC_INSERT_TEXT>(arg));
        return true;
    default:
        return false;
    }
}

}  // namespace

uint32_t GmChatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CChat>::Proc(record, arg, out);
}

uint32_t GmChatPassProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // This procedure is added to a frame that already has its class, so class messages end here
    // and don't reach the procedures beneath it again.
    if (record->message >= FR_MSG_CLASS_INFO && record->message <= FR_MSG_CLASS_SHUTDOWN) return 0;
    switch (record->message) {
    // The window's own procedures draw nothing while this is in place. The children are frames
    // with procedures of their own and are still drawn and hit.
    case FR_MSG_BUILD:
        return 0;
    case FR_MSG_HIT_CLIENT:
    case FR_MSG_HIT_OUTER:
        if (out != nullptr) *static_cast<uint32_t*>(out) = 0;
        return 0;
    default:
        return FrCallBaseProc(record, arg, out);
    }
}

uint32_t GmChatEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message >= FR_MSG_CLASS_INFO && record->message <= FR_MSG_CLASS_SHUTDOWN) return 0;
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_KEY_DOWN:
        // The chat sees the key before the edit does. Its handling may destroy this edit, so the
        // frame is tested before the key goes on to the base.
        FrNotifyParent(frame, kNotifyKey, arg, 0);
        if (FrIsValid(frame) == 0) return 0;
        break;
    case FR_MSG_CLIENT_SIZE: {
        const HFrame panel = FrGetChildById(frame, 0x1000000);
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (panel != 0 && size != nullptr) {
            float measured[2] = {0, 0};
            // The warning wraps at a width of 400 and may be as tall as it needs.
            const float available[2] = {400, 100000};
            FrMeasure(panel, available, measured);
            const float centre[2] = {size->width / 2, size->height / 2};
            float pos[2], rootSize[2];
            GmScreenPoint(frame, centre, pos, rootSize);
            // The panel opens towards the middle of the screen. With a root 1000 wide, an edit 256
            // wide centred at 300 gets the panel at x 256, its right edge; centred at 800, a panel
            // 200 wide goes to x -200 and ends at the left edge. The height works the same way.
            const float at[2] = {pos[0] < rootSize[0] / 2 ? size->width : -measured[0],
                                 pos[1] < rootSize[1] / 2 ? size->height : -measured[1]};
            FrSetPos(panel, at, measured);
        }
        break;
    }
    case CTL_EDIT_MSG_TEXT_RUN: {
        // Stays 0 when the chat gives no colour, and the base then draws the run. The edit is
        // tested again because the notice runs the chat's code first.
        uint32_t colour = 0;
        FrNotifyParent(frame, kNotifyColour, 0, reinterpret_cast<uintptr_t>(&colour));
        const auto* run = reinterpret_cast<const FrTextRecord*>(arg);
        if (colour != 0 && run != nullptr && FrIsValid(frame) != 0) {
            FrAddText(frame, run->text, run->count, run->rect, run->layoutFlags, int32_t(FrGetFontIndex(frame)),
                      run->effectFlags, colour, run->info, run->models, 6);
            return 0;
        }
        break;
    }
    case kEditMsgInvalidate:
        FrInvalidate(frame);
        return 0;
    case kEditMsgWarning: {
        HFrame panel = FrGetChildById(frame, 0x1000000);
        if (arg == GMCHAT_NO_WARNING) {
            if (panel != 0) FrDestroy(panel);
            return 0;
        }
        // One panel serves successive warnings; it is created for the first and only gets a new
        // text after that.
        if (panel == 0) {
            panel = FrCreate(frame, 288, 0x1000000, CtlTextMlProc, 0, nullptr);
            FrAddProc(panel, GmHintTextProc, 0);
        }
        if (panel != 0) CtlTextMlSetText(panel, TextEncodeId(uint32_t(arg)));
        // The text may have changed the panel's size; it is measured and placed again in the
        // FR_MSG_CLIENT_SIZE case.
        FrRequestLayout(frame);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The filter bar: six check buttons, one a channel group, whose checks
// follow the channels' hide preferences.
class CFilterBar : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        const bool observing = MsCliIsObserving();
        for (uint32_t b = 0; b < 6; ++b) {
            const HFrame btn = FrCreate(frame, 0x2000, int32_t(b), UiCtlBtnProc,
                                        reinterpret_cast<uintptr_t>(TextEncodeId(GmChatGetFilterCaption(b, observing))),
                                        nullptr);
            // The preference says hidden and the check says shown, so they are opposites: a flag
            // of 0 gives a checked button. A channel without a preference (0) is left unchecked.
            const uint32_t pref = GmChatGetChannelHidePref(GmChatGetFilterChannel(b));
            FrSendMsg(btn, CTL_BTN_MSG_SET_CHECK, pref != 0 && PrefGetFlag(pref) == 0 ? 1 : 0, nullptr);
        }
    }
    void OnClientSize(uintptr_t arg) override
    {
        CtlOnClientSize(arg, [this](float w, float h) {
            // Each button gets a sixth of the bar: at a width of 240 they are 40 wide and start at
            // 0, 40, 80, 120, 160 and 200.
            const float width = w * 0.16666667f;
            for (uint32_t b = 0; b < 6; ++b) {
                const float pos[2] = {width * float(b), 0};
                const float extent[2] = {width, h};
                FrSetPos(FrGetChildById(frame, int32_t(b)), pos, extent);
            }
        });
    }
    // A button's check ends here; any other notice goes on to the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        if (record->message != FR_MSG_CHILD_NOTIFY) return false;
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The child ids are the button numbers 0 to 5, so the id gives the filter's channel
        // directly.
        if (n == nullptr || n->childId < 0 || n->childId >= 6) return false;
        if (n->code != CTL_BTN_ON && n->code != CTL_BTN_OFF) return false;
        const uint32_t pref = GmChatGetChannelHidePref(GmChatGetFilterChannel(uint32_t(n->childId)));
        ED_ASSERT(pref != 0);
        // Turning a button on clears the hide flag. The bar keeps no state of its own, and the
        // next one built reads its checks from these preferences.
        if (pref != 0) PrefSetFlag(pref, n->code == CTL_BTN_ON ? 0 : 1);
        return true;
    }
};

}  // namespace

uint32_t GmChatFilterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CFilterBar>::Proc(record, arg, out);
}
