// GmChatLog: the chat window's log (child 4), its state button (child 0) and
// its tab strip (child 5). See GmChat.h.
//
// The log is a scrolling view (child 0) over a frame list of lines; each
// line holds a marked-up text (child 0) whose format hook turns template
// codes in the user's words into links. At most 256 lines exist; then the
// oldest is reused. A line fades 18.5 s after it was set unless the log is
// active (the window open).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"

namespace {

// The labels are requested with keys 0 (skills) and 1 (equipment), the same numbers as
// GmChatLink::kind, so the answer's key, the index into CLog::labels and the kind of a link must
// stay aligned.
constexpr uint32_t kLabelSkills = 75648;
constexpr uint32_t kLabelEquip = 75647;
// The line strings take the sender as argument 7 when it is plain text or as argument 10 when it
// is already encoded, and the message body as argument 11.
constexpr uint32_t kStringLine = 1643;
constexpr uint32_t kStringTagged = 2067;
constexpr uint32_t kStringObserver = 1644;
constexpr uint32_t kStringGuild = 36304;
constexpr uint32_t kStringMessaging = 57736;
// Broadcasts on this channel are dropped in LogOnBroadcast before a line is made.
constexpr uint32_t kLogUnlogged = 7;
constexpr uint32_t kChannelMessaging = 13;
constexpr uint32_t kStateArt = 143014;

// Notifications a line raises (through the list and the view).
constexpr uint32_t kLineAskLabel = 40;   // arg: LabelAsk*
// The name belongs to the clicked line's handler and lives only while the notification runs, so a
// receiver that needs it later must copy it.
constexpr uint32_t kLineName = 41;       // arg: const char16_t*

// A question passed up by address: the asker owns the string behind out, and LogNotify fills it
// before the notification returns. If nobody answers, the string stays empty.
struct LabelAsk {
    uint32_t kind;
    std::u16string* out;
};

// The log receives chat broadcasts, turns each into an encoded text and hands it to a CLine
// through AddLine. Questions and clicks travel the other way, from the line through the list and
// the view into LogNotify.
struct CLog : CtlInstanceOps {
    // Grows to 256 and then stays there, because a full log moves its oldest line to the end
    // instead of creating or deleting one.
    int32_t lineCount = 0;
    uint32_t active = 0;
    // Indexed by link kind. Both are empty until FR_MSG_TEXT_READY delivers them, so lines
    // formatted earlier are formatted again at that point.
    std::u16string labels[2];
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// One line of the log. It keeps what its text control cannot: the channel needed for formatting,
// the faded mark and the links the last formatting produced.
struct CLine : CtlInstanceOps {
    uint32_t channel = 3;
    // Only a mark that the hold time is over. Setting it changes neither alpha nor visibility;
    // LogSetActive reads it to decide which lines stay when the log becomes inactive.
    uint32_t faded = 0;
    std::vector<GmChatLink> links;
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

HFrame ViewOf(const CLog* log) { return FrGetChildById(log->frame, 0); }
// Gives 0 while there is no view, which AddLine and GmChatLogLines treat as an empty log.
HFrame ListOf(const CLog* log)
{
    const HFrame view = ViewOf(log);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

// A nonzero preference hides the channel. Codes from 15 up skip the lookup and count as shown.
bool ChannelShown(uint32_t channel) { return channel >= 15 || CtChatLogGetChannelPref(channel) == 0; }

// The channel is read from the frame's user value, so AddLine must store it there before the first
// call. Asking for visible is only a wish: the channel preference can still hide the line.
void ShowLine(HFrame line, bool visible)
{
    FrShow(line, visible && ChannelShown(FrGetUserValue(line)) ? 1 : 0);
}

// The line being formatted: the label hook asks its log through it.
HFrame g_formatting = 0;

uint32_t KindOf(const char16_t* code) { return AcctCliGetTemplateCodeKind(code); }

// The notification is answered before it returns, so the local string can be filled through its
// address. Outside LineFormat no line is set and the label comes back empty.
std::u16string LabelOf(uint32_t kind)
{
    std::u16string label;
    LabelAsk ask{kind, &label};
    if (g_formatting != 0) FrNotifyParent(g_formatting, kLineAskLabel, reinterpret_cast<uintptr_t>(&ask), 0);
    return label;
}

// Levels above 3 are treated as 3. The text is changed in place, as GmChatFormatHooks::filter
// expects.
void FilterRun(char16_t* text) { CtFilterText(std::min<uint32_t>(PrefGetChatFilterLevel(), 3), 1, text); }

// Adds or recycles a line and sets its channel, text, mark, visibility and timer. History lines
// start faded and with alpha 0, so they do not pop up over a closed window but appear once
// LogSetActive sets their alpha to 1.
void AddLine(CLog* log, uint32_t channel, const uint16_t* text, bool history)
{
    const HFrame list = ListOf(log);
    if (list == 0 || text == nullptr) return;
    ED_ASSERT(log->lineCount <= int32_t(GMCHAT_LOG_LINES));
    HFrame line = 0;
    if (log->lineCount < int32_t(GMCHAT_LOG_LINES)) {
        line = CtlFrameListAddFrame(list, 0, log->lineCount, GmChatLogLineProc, 0);
        if (line == 0) return;
        FrSetMouseFlags(line, 0, 0xFFFFFFFFu);
        ++log->lineCount;
    } else {
        // The log is full, so the oldest line is taken from the front and reused at the end.
        int32_t first = -1;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &line, &first);
        ED_ASSERT(line != 0);
        if (line == 0) return;
        const HFrame view = ViewOf(log);
        const CtlViewMetrics v = CtlViewGetVScroll(view);
        // A reader who has scrolled up would see the text jump when the oldest line leaves the
        // top, so the scroll value drops by that line's height. With max 999 and page 200 the end
        // is 800: at value 500 and a height of 14.4 the value becomes 486, while at 800 nothing is
        // adjusted. A hidden line is not compensated.
        if (log->active != 0 && FrIsShown(line) != 0 && v.value < v.max - int32_t(v.page) + 1) {
            float pos[2], size[2], parentSize[2];
            uint32_t flags = 0;
            FrGetGeometry(line, pos, size, parentSize, &flags);
            CtlViewSetVScroll(view, v.value - int32_t(std::lround(size[1])));
        }
        const CtlFrameListMove move{FrGetChildId(line), CTL_FRAMELIST_LAST, 0};
        FrSendMsg(list, CTL_FRAMELIST_MSG_MOVE, reinterpret_cast<uintptr_t>(&move), nullptr);
    }
    // Must come before ShowLine, which reads the channel from here. A reused line would otherwise
    // be judged by its previous channel.
    FrSetUserValue(line, channel);
    const GmChatLineText set{text, channel};
    FrSendMsg(line, GMCHAT_LINE_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(&set), nullptr);
    // A recycled line may still carry the mark and the zero alpha of its former text, so the mark,
    // the visibility and the alpha are all set anew.
    FrSendMsg(line, GMCHAT_LINE_MSG_SET_FADED, history ? 1 : 0, nullptr);
    ShowLine(line, true);
    FrSetAlpha(line, history ? 0.0f : 1.0f);
    // An inactive log jumps to the newest line. An active one is left alone here, and LogNotify
    // follows the end only if the reader was already there.
    if (log->active == 0) {
        const CtlViewMetrics v = CtlViewGetVScroll(ViewOf(log));
        CtlViewSetVScroll(ViewOf(log), v.max);
    }
    // The timer carries the line's child id, which the timer handler uses to find the line again
    // through the list.
    FrSetTimer(log->frame, FrGetChildId(line), GMCHAT_LINE_HOLD);
}

// GmChatLogLines collects the frames first, so the function runs over a fixed list. It is a plain
// function pointer, so callers pass lambdas without captures and reach state through the log
// argument.
void ForEachLine(const CLog* log, void (*fn)(const CLog*, HFrame))
{
    for (const HFrame line : GmChatLogLines(log->frame)) fn(log, line);
}

// Switches between the open window, where every line of a shown channel is visible at full alpha,
// and the closed one, where only lines still within their hold time remain.
void LogSetActive(CLog* log, uint32_t active)
{
    // Stored before the loop below, because the lambda reads the new value from the log.
    log->active = active;
    const HFrame view = ViewOf(log);
    const HFrame content = ListOf(log);
    if (active != 0) {
        FrSetMouseFlags(view, 0x11, 0x28);
        FrSetMouseFlags(content, 0x11, 0x28);
    } else {
        // With the mouse flags cleared on both the list and the view, clicks over the closed log
        // pass through.
        FrSetMouseFlags(content, 0, 0xFFFFFFFFu);
        FrSetMouseFlags(view, 0, 0xFF);
    }
    FrSendMsg(view, CTL_VIEW_MSG_SHOW_BARS, active, nullptr);
    ForEachLine(log, [](const CLog* l, HFrame line) {
        if (l->active != 0) {
            FrSetAlpha(line, 1.0f);
            ShowLine(line, true);
        } else {
            // A line that is not yet faded stays visible here; its running timer will fade it
            // later. One whose time ran out while the window was open is hidden at once.
            uint32_t faded = 0;
            FrSendMsg(line, GMCHAT_LINE_MSG_FADED, 0, &faded);
            ShowLine(line, faded == 0);
        }
    });
}

// Encoded text of a plain name.
EncodedText Literal(const char16_t* text) { return TextEncodeIdArgs(0, 7, text != nullptr ? text : u"", 0); }

// Each chat message is reduced to one encoded text and a channel for AddLine. Messages with a null
// record or channel 7 are ignored, and the composed kinds also need a line text.
void LogOnBroadcast(CLog* log, uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_CHAT_LINE: {
        const StateMsgChatLine* m = FrUiArg<UI_MSG_CHAT_LINE>(arg);
        if (m != nullptr && m->channel != kLogUnlogged) AddLine(log, m->channel, m->line, false);
        break;
    }
    case UI_MSG_CHAT_TAGGED: {
        const StateMsgChatTagged* m = FrUiArg<UI_MSG_CHAT_TAGGED>(arg);
        if (m == nullptr || m->channel == kLogUnlogged || m->line == nullptr) break;
        // The tag is plain text, so it is wrapped as an encoded literal before it can serve as
        // argument 10.
        const EncodedText name = Literal(m->tag);
        AddLine(log, m->channel, TextEncodeIdArgs(kStringLine, 10, name, 11, EncodedText(m->line), 0), false);
        break;
    }
    case UI_MSG_CHAT_NAMED: {
        const StateMsgChatNamed* m = FrUiArg<UI_MSG_CHAT_NAMED>(arg);
        if (m == nullptr || m->channel == kLogUnlogged || m->line == nullptr) break;
        const char16_t* sender = m->name != nullptr ? m->name : u"";
        EncodedText text;
        // With a tag, the name is built in two steps: sender and tag go into one string, and that
        // result becomes argument 10 of the line string. Without a tag the sender goes in directly
        // as argument 7. A null sender counts as an empty name.
        if (m->tag != nullptr && m->tag[0] != 0) {
            const EncodedText name = TextEncodeIdArgs(kStringTagged, 7, sender, 8, m->tag, 0);
            text = TextEncodeIdArgs(kStringLine, 10, name, 11, EncodedText(m->line), 0);
        } else {
            text = TextEncodeIdArgs(kStringLine, 7, sender, 11, EncodedText(m->line), 0);
        }
        AddLine(log, m->channel, text, false);
        break;
    }
    case UI_MSG_CHAT_PLAYER: {
        const StateMsgChatPlayer* m = FrUiArg<UI_MSG_CHAT_PLAYER>(arg);
        if (m == nullptr || m->channel == kLogUnlogged || m->line == nullptr) break;
        // Channel 11 gets the observer string only while observing; otherwise it falls through to
        // the ordinary line string. Channel 1 takes the guild string in either case.
        const uint32_t string = m->channel == 11 && MsCliIsObserving() ? kStringObserver
                                : m->channel == 1                      ? kStringGuild
                                                                       : kStringLine;
        // A player the client does not know is named by an empty literal; a
        // text made for it here would lie in the block the line is encoded
        // into.
        const EncodedText name = CharCliGetPlayerName(m->player);
        const EncodedText text = name != nullptr ? TextEncodeIdArgs(string, 10, name, 11, EncodedText(m->line), 0)
                                                 : TextEncodeIdArgs(string, 7, u"", 11, EncodedText(m->line), 0);
        AddLine(log, m->channel, text, false);
        break;
    }
    // The stored text is not rebuilt. Each line tells its text control to filter again, which
    // leads back to LineFormat with the current labels and filter level.
    case GMCHAT_BC_REFORMAT:
        ForEachLine(log, [](const CLog*, HFrame line) { FrSendMsg(line, GMCHAT_LINE_MSG_FORMAT, 0, nullptr); });
        break;
    case GMCHAT_BC_PREF_FLAG: {
        const PrefMsgValue* pref = FrUiArg<GMCHAT_BC_PREF_FLAG>(arg);
        // Only flag preferences 4 to 10 lead to a new visibility check; other indices leave the
        // lines untouched.
        if (pref == nullptr || pref->index < 4 || pref->index > 10) break;
        // Faded lines return at full alpha too. Their mark is kept, so the next switch to inactive
        // hides them again.
        ForEachLine(log, [](const CLog*, HFrame line) {
            FrSetAlpha(line, 1.0f);
            ShowLine(line, true);
        });
        break;
    }
    default:
        break;
    }
}

// Accepts notifications only from child 0, the view. They are either a size change of the view
// itself or a line's notification that the list has wrapped with its own code and argument.
void LogNotify(CLog* log, const FrNotifyRecord* n)
{
    if (n == nullptr || n->childId != 0) return;
    if (n->code == CTL_VIEW_SIZE_CHANGED) {
        const auto* s = reinterpret_cast<const CtlViewSizeChanged*>(n->arg);
        // Keeps the newest line in view only if the end was in view before, or if the old page was
        // 0 and there was no position to keep. With old max 999 and page 200, value 800 counts as
        // the end, so a new max of 1049 scrolls to 850; value 799 stays put.
        if (s != nullptr && (s->oldV.page == 0 || s->oldV.value >= s->oldV.max - int32_t(s->oldV.page) + 1))
            CtlViewSetVScroll(ViewOf(log), s->newV.max - int32_t(s->newV.page) + 1);
        return;
    }
    if (n->code != FR_NOTIFY_CONTROL) return;
    const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
    if (entry == nullptr) return;
    if (entry->code == kLineAskLabel) {
        const auto* ask = reinterpret_cast<const LabelAsk*>(entry->arg);
        ED_ASSERT(ask != nullptr && ask->kind <= 1 && ask->out != nullptr);
        // The label may still be empty at this point, in which case the line is formatted again
        // when the text arrives.
        if (ask != nullptr && ask->kind <= 1 && ask->out != nullptr) *ask->out = log->labels[ask->kind];
    } else if (entry->code == kLineName) {
        // The clicked name goes on to the log's own parent as a plain control notification,
        // without the list's wrapping.
        FrNotifyParent(log->frame, FR_NOTIFY_CONTROL, entry->arg, 0);
    }
}

// Builds the view and its list, then replays the stored chat, then asks for labels and registers
// for messages. The replay needs the list, so the view comes first.
void BuildLog(CLog* log)
{
    const HFrame frame = log->frame;
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    const CtlViewFrameDesc content{0, CtlFrameListProc, 0};
    const HFrame view = FrCreate(frame, 0x24880, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    // Without a view nothing is requested or registered, so the log stays empty and receives none
    // of the broadcasts registered below.
    if (view == 0 || FrIsValid(view) == 0) return;
    // Pushed on top of the list's own procedure to give the content its left-over space through
    // the insets.
    if (const HFrame list = CtlViewGetContent(view); list != 0) FrAddProc(list, GmChatLogContentProc, 0);
    uint32_t cursor = 0;
    uint32_t channel = 0;
    // The replay runs before the log registers for chat messages, so the stored lines precede
    // those that arrive by broadcast.
    for (EncodedText text = CtChatLogNext(&cursor, &channel); text != nullptr; text = CtChatLogNext(&cursor, &channel))
        AddLine(log, channel, text, true);
    FrRequestText(frame, TextEncodeId(kLabelSkills), 0);
    FrRequestText(frame, TextEncodeId(kLabelEquip), 1);
    for (const uint32_t id : {uint32_t(FR_MSG_TEXT_SET), uint32_t(UI_MSG_CHAT_LINE), uint32_t(UI_MSG_CHAT_TAGGED),
                              uint32_t(UI_MSG_CHAT_NAMED), uint32_t(UI_MSG_CHAT_PLAYER), uint32_t(GMCHAT_BC_REFORMAT),
                              uint32_t(GMCHAT_BC_PREF_FLAG)})
        FrRegisterMsg(frame, id);
}

// Link 1 is the sender's name and is reported upwards; other ids are looked up among the template
// links of the last formatting.
void LineLinkClicked(CLine* line, uint32_t id)
{
    const HFrame text = FrGetChildById(line->frame, 0);
    if (id == 1) {
        TArray<char16_t> display;
        FrSendMsg(text, CTL_TEXTML_MSG_GET_DISPLAY, 0, &display);
        // The count includes the terminator, hence the minus one; an empty array gives an empty
        // string.
        const std::u16string all(display.Data(), display.Count() > 0 ? display.Count() - 1 : 0);
        display.Free();
        const std::u16string name = GmChatLinkOneText(all);
        FrNotifyParent(line->frame, kLineName, reinterpret_cast<uintptr_t>(name.c_str()), 0);
        return;
    }
    // Works on a copy, since a receiver of the broadcast could cause this line to be formatted
    // again, which rewrites line->links during the loop. The record also borrows its name pointer
    // from this copy.
    const std::vector<GmChatLink> links = line->links;
    for (const GmChatLink& link : links) {
        if (link.id != id) continue;
        ED_ASSERT(link.kind <= 1);
        // The template window request of a code link (no character: the code itself).
        TemplatesCodeRequest record{0, link.kind, TArray<char16_t>(128), link.name.c_str()};
        // One character more than the size, so that the terminator is copied along.
        record.code.Append(link.code.c_str(), static_cast<uint32_t>(link.code.size() + 1));
        FrUiBroadcast<GMCHAT_BC_TEMPLATE_LINK>(record);
        record.code.Free();
    }
}

// The text control lends its buffer for the duration of the notification; the formatted text
// replaces the content in place, and the links found on the way replace those of the line.
void LineFormat(CLine* line, TArray<char16_t>* text)
{
    if (text == nullptr) return;
    const std::u16string source(text->Data(), std::char_traits<char16_t>::length(text->Data()));
    // The previous line is restored afterwards, so a formatting that starts inside another one
    // does not leave the outer one asking through the wrong line.
    const HFrame previous = g_formatting;
    g_formatting = line->frame;
    const std::u16string result =
        GmChatFormatLine(source, line->channel, GmChatFormatHooks{KindOf, LabelOf, FilterRun}, &line->links);
    g_formatting = previous;
    // Emptied first, then filled including the terminator, because the length above is found by
    // searching for it.
    text->Shrink(0);
    text->Append(result.c_str(), static_cast<uint32_t>(result.size() + 1));
}

}  // namespace

// The text of link 1 in a marked-up text: the characters between its tag and
// the closing tag, other tags dropped and "<quote=N>" runs taken literally.
std::u16string GmChatLinkOneText(const std::u16string& text)
{
    // For "<a=1>Ann</a>: hi" the scan starts after the first ">" and stops at "</a>", giving
    // "Ann". A start tag without ">" gives an empty result.
    const size_t start = text.find(u"<a=1");
    if (start == std::u16string::npos) return {};
    size_t p = text.find(u'>', start);
    std::u16string out;
    if (p == std::u16string::npos) return out;
    ++p;
    while (p < text.size() && out.size() < 255) {
        if (text.compare(p, 4, u"</a>") == 0) break;
        // The N characters after the tag are copied without looking for tags, so "<quote=3>a<b"
        // yields "a<b". A count past the end is cut to what is left and moves the position beyond
        // the text, which ends the loop. A malformed quote tag falls through and is dropped like
        // other tags.
        if (text.compare(p, 7, u"<quote=") == 0) {
            size_t q = p + 7;
            uint32_t n = 0;
            while (q < text.size() && text[q] >= u'0' && text[q] <= u'9') n = n * 10 + (text[q++] - u'0');
            if (q < text.size() && text[q] == u'>') {
                out.append(text, q + 1, std::min<size_t>(n, text.size() - q - 1));
                p = q + 1 + n;
                continue;
            }
        }
        if (text[p] == u'<') {
            const size_t close = text.find(u'>', p);
            // A "<" that is never closed ends the name; what was collected so far is kept.
            if (close == std::u16string::npos) break;
            p = close + 1;
            continue;
        }
        out.push_back(text[p++]);
    }
    // The loop checks the length only between steps, so a single quoted run can overshoot the
    // limit and is cut here.
    if (out.size() > 255) out.resize(255);
    return out;
}

// Walks the list by asking for the neighbour of the last id until no frame comes back. The result
// is a snapshot of handles, empty when the log has no view.
std::vector<HFrame> GmChatLogLines(HFrame log)
{
    std::vector<HFrame> out;
    const HFrame view = FrGetChildById(log, 0);
    const HFrame list = view != 0 ? CtlViewGetContent(view) : 0;
    if (list == 0) return out;
    HFrame line = 0;
    int32_t id = -1;
    CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &line, &id);
    while (line != 0) {
        out.push_back(line);
        HFrame next = 0;
        int32_t nextId = -1;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &next, &nextId);
        line = next;
        id = nextId;
    }
    return out;
}

namespace {

void CLog::OnAttach(const uintptr_t*) { BuildLog(this); }

// Every message it handles ends here, without the base.
bool CLog::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CLog* const log = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        LogNotify(log, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_TEXT_READY: {
        const auto* ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        ED_ASSERT(ready != nullptr && ready->key <= 1);
        if (ready == nullptr || ready->key > 1) return true;
        // The key is the link kind. A null text clears the label, and all lines are formatted
        // again because their links may show the old one.
        log->labels[ready->key] = ready->text != nullptr ? ready->text : u"";
        ForEachLine(log, [](const CLog*, HFrame line) { FrSendMsg(line, GMCHAT_LINE_MSG_FORMAT, 0, nullptr); });
        return true;
    }
    case FR_MSG_TIMER: {
        const auto* timer = reinterpret_cast<const FrTimerMsg*>(arg);
        if (timer == nullptr) return true;
        // The timer serves once per line text. Its id is the line's child id, which the list turns
        // back into a frame, or into 0 if there is none.
        FrKillTimer(record->frame, timer->id);
        HFrame line = 0;
        FrSendMsg(ListOf(log), CTL_FRAMELIST_MSG_FRAME, uint32_t(timer->id), &line);
        if (line == 0) return true;
        // The mark is set even while the log is active, so the line vanishes when the window
        // closes. Only an inactive log plays the visible fade.
        FrSendMsg(line, GMCHAT_LINE_MSG_SET_FADED, 1, nullptr);
        if (log->active == 0) FrFadeAlpha(line, 0, 1.0f, 0.0f, GMCHAT_LINE_FADE);
        return true;
    }
    case FR_MSG_TEXT_SET:
        // The labels are requested again under the same keys; the answers come back as
        // FR_MSG_TEXT_READY and reformat the lines.
        FrRequestText(record->frame, TextEncodeId(kLabelSkills), 0);
        FrRequestText(record->frame, TextEncodeId(kLabelEquip), 1);
        return true;
    case GMCHAT_LOG_MSG_ACTIVE:
        LogSetActive(log, arg != 0 ? 1 : 0);
        return true;
    default:
        // Everything from FR_MSG_UI up counts as handled, including codes that LogOnBroadcast
        // ignores.
        if (record->message >= FR_MSG_UI) {
            LogOnBroadcast(log, record->message, arg);
            return true;
        }
        return false;
    }
}

}  // namespace

uint32_t GmChatLogProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CLog>::Proc(record, arg, out);
}

namespace {

// Creates the text control as child 0, the id under which OnMessage, LineFormat's notifications
// and LineLinkClicked all expect it.
void CLine::OnAttach(const uintptr_t*)
{
    const HFrame text = FrCreate(frame, 0x200, 0, CtlTextMlProc, 0, nullptr);
    FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
    FrSendMsg(text, CTL_TEXTML_MSG_FILTER, 1, nullptr);
    FrSendMsg(text, CTL_TEXTML_MSG_EFFECTS, 24, nullptr);
    FrSendMsg(text, CTL_TEXTML_MSG_LINK_FLAGS, 24, nullptr);
    // Given in memory order; on a little-endian machine the four bytes read as 0xFFFF0000, an
    // opaque red in ARGB.
    const uint8_t hoverBytes[4] = {0, 0, 255, 255};
    uint32_t hover = 0;
    std::memcpy(&hover, hoverBytes, sizeof hover);
    FrSendMsg(text, CTL_TEXTML_MSG_LINK_HOVER, reinterpret_cast<uintptr_t>(&hover), nullptr);
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
}

// Every message it handles ends here, without the base; the measure asks
// the base first.
bool CLine::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CLine* const line = this;
    *result = 0;
    const HFrame text = FrGetChildById(record->frame, 0);
    switch (record->message) {
    case FR_MSG_INSETS:
        if (auto* insets = static_cast<float*>(out); insets != nullptr) {
            const uint32_t language = TextGetLanguage();
            insets[0] = insets[1] = insets[2] = 0;
            // Languages 1, 6, 7 and 8 get 6 units in the fourth inset, the others 2.
            insets[3] = language == 1 || (language >= 6 && language <= 8) ? 6.0f : 2.0f;
        }
        return true;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n == nullptr || n->childId != 0) return true;
        // Two codes matter from the text control: + 2 lends the text for formatting, + 1 reports
        // the id of a clicked link.
        if (n->code == FR_NOTIFY_CONTROL + 2)
            LineFormat(line, reinterpret_cast<TArray<char16_t>*>(n->arg));
        else if (n->code == FR_NOTIFY_CONTROL + 1)
            LineLinkClicked(line, uint32_t(n->arg));
        return true;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size != nullptr && text != 0) {
            const float pos[2] = {0, 0};
            const float extent[2] = {size->width, size->height};
            FrSetPos(text, pos, extent);
        }
        return true;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The base answers first and the text's own measure then writes the size, so the line is
        // as tall as its text needs at the given width.
        FrCallBaseProc(record, arg, out);
        if (m != nullptr && m->size != nullptr && text != 0) {
            const float available[2] = {m->width, m->height};
            FrMeasure(text, available, m->size);
        }
        return true;
    }
    case FR_MSG_TEXT_SET:
        // A changed text setting can change the line's height, so its size must be measured again
        // before the new layout.
        FrInvalidateSize(record->frame);
        FrRequestLayout(record->frame);
        return true;
    case GMCHAT_LINE_MSG_FORMAT:
        FrSendMsg(text, CTL_TEXTML_MSG_REFILTER, 0, nullptr);
        return true;
    case GMCHAT_LINE_MSG_FADED:
        if (out != nullptr) *static_cast<uint32_t*>(out) = line->faded;
        return true;
    case GMCHAT_LINE_MSG_SET_FADED:
        line->faded = arg != 0 ? 1 : 0;
        return true;
    case GMCHAT_LINE_MSG_SET_TEXT: {
        const auto* set = reinterpret_cast<const GmChatLineText*>(arg);
        if (set == nullptr || set->text == nullptr) return true;
        // Stored before the text is set, because formatting reads the channel from the line.
        line->channel = set->channel;
        EncodedText shown = set->text;
        // The server may send an empty line: the messaging prefix then stands alone.
        if (set->channel == kChannelMessaging) {
            const EncodedText prefix = TextEncodeId(kStringMessaging);
            shown = set->text[0] != 0 ? TextConcat(prefix, set->text) : prefix;
        }
        // The colours are passed by the address of these locals, and both are set before the text
        // that uses them.
        const uint32_t link = GmChatGetChannelColor1(set->channel);
        const uint32_t colour = GmChatGetChannelColor2(set->channel);
        FrSendMsg(text, CTL_TEXTML_MSG_LINK_COLOUR, reinterpret_cast<uintptr_t>(&link), nullptr);
        FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        CtlTextMlSetText(text, shown);
        return true;
    }
    case GMCHAT_LINE_MSG_LINKS:
        if (out != nullptr) *static_cast<std::vector<GmChatLink>*>(out) = line->links;
        return true;
    default:
        return false;
    }
}

}  // namespace

uint32_t GmChatLogLineProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CLine>::Proc(record, arg, out);
}

// Sits on top of the list's procedure and changes only its insets. The class messages are answered
// here with 0 and do not reach the procedure below.
uint32_t GmChatLogContentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message >= FR_MSG_CLASS_INFO && record->message <= FR_MSG_CLASS_SHUTDOWN) return 0;
    if (record->message == FR_MSG_INSETS) {
        if (auto* insets = static_cast<float*>(out); insets != nullptr) {
            insets[0] = 12;
            insets[1] = insets[2] = insets[3] = 0;
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// A control shown after the chat state: it keeps the state last given and
// redraws when another comes.
class CStateShown : public CtlInstanceOps {
protected:
    // An unchanged state causes no redraw, so the owner can send it repeatedly at no cost.
    void ShowState(uintptr_t arg)
    {
        if (arg == state) return;
        state = uint32_t(arg);
        FrInvalidate(frame);
    }
    // Differs from closed, open and typing, so the first real state always triggers a redraw.
    uint32_t state = GMCHAT_UNSET;
};

// The state button: a picture of the chat state (cell 0 closed, 1 open).
class CBtn : public CStateShown {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlBtnProc; }
    void OnAttach(const uintptr_t*) override
    {
        // The image list belongs to this instance and is closed in OnDetach.
        UiCtlArtMakeList(&images, kStateArt, 40, 32, 64, 64, 2, "GmChatBtn: images made twice");
    }
    void OnDetach() override { UiCtlArtCloseList(&images); }
    // The button's own look: no element and no insets of the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT:
        case FR_MSG_INSETS:
            return true;
        case FR_MSG_BUILD:
            Build(reinterpret_cast<const FrBuildRecord*>(arg));
            return true;
        case GMCHAT_BTN_MSG_STATE:
            ShowState(arg);
            return true;
        default:
            return false;
        }
    }

private:
    void Build(const FrBuildRecord* build) const
    {
        // Draws nothing before the first state arrives, when the build does not include layer 5,
        // or without images. The item below goes into that same layer 5.
        if (state == GMCHAT_UNSET || build == nullptr || (build->layers & (1u << 5)) == 0 || !images) return;
        float pos[2], size[2], parentSize[2];
        uint32_t flags = 0;
        FrGetGeometry(frame, pos, size, parentSize, &flags);
        const float rect[4] = {0, 0, size[0], size[1]};
        // Typing shares cell 1 with open; the picture is stretched over the whole frame.
        FrAddImageListItem(frame, rect, images, state == GMCHAT_CLOSED ? 0 : 1, 5, nullptr);
    }

    HFrameImageList images{};
};
}  // namespace

uint32_t GmChatBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CBtn>::Proc(record, arg, out);
}

namespace {
constexpr uint32_t kTabArt = 134756;

// The chat tab's look: a bordered texture over the tab instead of the front
// end's tab, no insets.
uint32_t ChatTabProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_BUILD:
        // If the border is not built, the message falls through to the base so that the tab still
        // gets its normal look.
        if (UiCtlArtBuildBorder(record->frame, arg, kTabArt)) return 0;
        break;
    case FR_MSG_INSETS:
        if (auto* insets = static_cast<float*>(out); insets != nullptr) insets[0] = insets[1] = insets[2] = insets[3] = 0;
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The tab strip: the front end's page control that keeps the chat state and
// draws its tabs with its own look.
class CPage : public CStateShown {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlPageProc; }
    void OnAttach(const uintptr_t*) override { FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case CTL_PAGE_MSG_METRICS:
            *result = FrCallBaseProc(record, arg, out);
            // The base fills the metrics first; replacing the tab procedure before that call could
            // be overwritten. Only requests with argument 0 are changed, and the base's result is
            // returned as it is.
            if (auto* metrics = static_cast<CtlPageMetrics*>(out); metrics != nullptr && arg == 0)
                metrics->tabProc = ChatTabProc;
            return true;
        case GMCHAT_PAGE_MSG_STATE:
            *result = 0;
            ShowState(arg);
            return true;
        default:
            return false;
        }
    }
};

}  // namespace

uint32_t GmChatPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPage>::Proc(record, arg, out);
}
