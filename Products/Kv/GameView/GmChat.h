// GmChat: the chat window of the heads-up display (the game view's child 12)
// and what it shares with the rest of the game view.
//
// - GmChatProc: the chat frame. Children: 0 the state button
//   (GmChatBtnProc), 1 the message edit and 2 the name edit (both with
//   GmChatEditProc pushed on top), 3 the channel filter buttons
//   (GmChatFilterProc), 4 the chat log (GmChatLogProc, GmChatLog.cpp), 5 the
//   channel tabs (GmChatPageProc). Four states: 0 closed (only the log, no
//   border, clicks pass through), 1 open, 2 typing (no filters, clicks pass
//   through), 3 not yet set.
// - The channel tables that the log and the input line share.
// - The composition of a typed line, the commands the client runs itself,
//   and the formatting of a log line's user words (template links).
// Main context's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Key action whose held key turns a use or a click into a call to the party.
constexpr unsigned GMCHAT_ACTION_CALL_TARGET = 148;
// Key action that opens the input with a command started.
constexpr unsigned GMCHAT_ACTION_COMMAND = 192;

// True when some key the key map binds to the key action is down at this
// moment (the game view's held-key tests).
bool GmChatIsActionHeld(uint32_t action);

// True while the player plays (not observing) and some key the key map binds
// to key action 148 is down at this moment.
bool GmChatIsAction148Held();

// Messages of the chat frame.
enum : uint32_t {
    GMCHAT_MSG_CLOSE = 64,
    GMCHAT_MSG_FOCUS = 65,
    GMCHAT_MSG_IS_CLOSED = 66,   // out: uint32_t, 1 when closed
    GMCHAT_MSG_OPEN = 67,
    GMCHAT_MSG_OPEN_TYPING = 68,
    GMCHAT_MSG_WHISPER = 69,     // arg: a name (may be null)
};

// States and tabs.
enum : uint32_t {
    GMCHAT_CLOSED = 0,
    GMCHAT_OPEN = 1,
    GMCHAT_TYPING = 2,
    GMCHAT_UNSET = 3,
    GMCHAT_TAB_WHISPER = 5,
    GMCHAT_TAB_NONE = 6,
    GMCHAT_TAB_COUNT = 6,
};

// Numeric preferences: the state and the tab; flag preference 47: the
// first-use hint.
constexpr uint32_t GMCHAT_PREF_STATE = 1;
constexpr uint32_t GMCHAT_PREF_TAB = 2;
constexpr uint32_t GMCHAT_PREF_FIRST_USE = 47;

// The line limit, terminator included, and the inserted text's limit.
constexpr uint32_t GMCHAT_LINE_MAX = 122;
constexpr uint32_t GMCHAT_INSERT_MAX = 120;
constexpr uint32_t GMCHAT_NAME_MAX = 20;
constexpr uint32_t GMCHAT_RECALL_MAX = 50;

// The channel tables ---------------------------------------------------------------------

// The channel of a tab type 0-5 (an assertion otherwise).
uint32_t GmChatGetTabChannel(uint32_t tab);
// The prefix character of a channel, 0 for a channel without one.
char16_t GmChatGetChannelPrefix(uint32_t channel);
// The key code (with Shift) of a tab 0-5, and the tab of a key code (6 for
// other keys).
uint32_t GmChatGetTabKey(uint32_t tab);
uint32_t GmChatGetKeyTab(uint32_t key);
// A tab's flags: bit 0 hidden while observing, bit 1 hidden outside a guild.
uint32_t GmChatGetTabFlags(uint32_t tab);
// A tab's caption text id (the observer's caption while observing).
uint32_t GmChatGetTabCaption(uint32_t tab, bool observing);
// The tabs in the order the page control lists them.
extern const uint32_t kGmChatTabOrder[GMCHAT_TAB_COUNT];
// The channel of filter button 0-5 and its caption.
uint32_t GmChatGetFilterChannel(uint32_t button);
uint32_t GmChatGetFilterCaption(uint32_t button, bool observing);
// The hide flag preference of a channel, 0 when it has none.
uint32_t GmChatGetChannelHidePref(uint32_t channel);
// The two ARGB colours of a channel (link and text), 0xFFCCCCCC for a code
// outside 0-14, and the log's factor.
uint32_t GmChatGetChannelColor1(uint32_t channel);
uint32_t GmChatGetChannelColor2(uint32_t channel);
float GmChatGetChannelFactor(uint32_t channel);
// The colour of the typed text: white for a failed check or a "/" line,
// else the tab's.
uint32_t GmChatGetTypedColor(uint32_t tab, uint32_t filterFlags, const char16_t* message);

// Composition and commands ------------------------------------------------------------------

// The composed line of a typed message: the message unchanged when it
// begins with a channel prefix or "/", else the tab's prefix, on tab 5 the
// name and a comma, then the message.
std::u16string GmChatComposeLine(uint32_t tab, const char16_t* message, const char16_t* name);
// Whether nothing but blanks (9-13, 32) follows the line's first character.
bool GmChatIsBlankLine(const std::u16string& line);
// The message edit's maximum length (terminator included) on a tab with a
// name of that length.
uint32_t GmChatMessageMax(uint32_t tab, uint32_t nameLength);
// Splits a "/" line into its command word (up to the first blank, at most
// 121 characters) and its argument (after the blanks that follow it).
// False when the message does not begin with "/".
bool GmChatSplitCommand(const char16_t* message, std::u16string* word, std::u16string* argument);
// Runs the message as a developer command (only while the map's flag 3 is
// set) or a client command; each answers whether it took the line.
bool GmChatRunDevCommand(const char16_t* message);
bool GmChatRunLocalCommand(const char16_t* message);
// The warning text of the check's fault flags (99835: no warning).
uint32_t GmChatWarningText(uint32_t filterFlags);
constexpr uint32_t GMCHAT_NO_WARNING = 99835;
// The check's marks: 1 where the checked copy differs from the typed text
// (and past the copy's end), 0 elsewhere; empty when nothing changed.
std::vector<uint32_t> GmChatCheckMarks(const char16_t* typed, const char16_t* checked);

// The log's formatting ------------------------------------------------------------------------

// One template link of a formatted line.
struct GmChatLink {
    uint32_t id;
    std::u16string code;
    std::u16string name;
    uint32_t kind;   // 0 skills, 1 equipment
};
// What the formatting asks of its surroundings: the kind a code decodes to
// (2 and above: not a template), the label of a kind, and the chat filter
// over a user's run in place (null: none).
struct GmChatFormatHooks {
    uint32_t (*kindOf)(const char16_t* code);
    std::u16string (*label)(uint32_t kind);
    void (*filter)(char16_t* text);
};
// Formats a line's text of the channel: the paragraph pass (channel 11) and
// the template pass; the user's runs go through the filter before they are
// wrapped. A text without "<quote>" comes back unchanged and makes no link.
std::u16string GmChatFormatLine(const std::u16string& text, uint32_t channel, const GmChatFormatHooks& hooks,
                                std::vector<GmChatLink>* links);

// Frame procedures ------------------------------------------------------------------------------

uint32_t GmChatProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmChatEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmChatFilterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmChatPassProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The log (GmChatLog.cpp).
uint32_t GmChatLogProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmChatLogLineProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmChatLogContentProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmChatBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The state button's picture: arg the chat state (GMCHAT_CLOSED shows cell 0).
constexpr uint32_t GMCHAT_BTN_MSG_STATE = 75;
uint32_t GmChatPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The tab bar's chat state (arg), kept to redraw it on a change.
constexpr uint32_t GMCHAT_PAGE_MSG_STATE = 73;

// Messages of the log panel and its lines.
enum : uint32_t {
    GMCHAT_LOG_MSG_ACTIVE = 64,        // arg: active flag
    GMCHAT_LINE_MSG_FORMAT = 64,
    GMCHAT_LINE_MSG_FADED = 65,        // out: uint32_t
    GMCHAT_LINE_MSG_SET_FADED = 66,    // arg: flag
    GMCHAT_LINE_MSG_SET_TEXT = 67,     // arg: const GmChatLineText*
    GMCHAT_LINE_MSG_LINKS = 68,        // out: std::vector<GmChatLink> (tests and the window)
};
struct GmChatLineText {
    const uint16_t* text;   // encoded
    uint32_t channel;
};
// The text of link 1 (the sender's name) in a line's marked-up text: the
// characters between its tag and "</a>", other tags dropped, "<quote=N>"
// runs taken literally, at most 255 characters; empty without link 1.
std::u16string GmChatLinkOneText(const std::u16string& text);
// The log's line frames in list order (oldest first).
std::vector<HFrame> GmChatLogLines(HFrame log);
// The seconds a line stays, and its fade.
constexpr float GMCHAT_LINE_HOLD = 18.5f;
constexpr float GMCHAT_LINE_FADE = 2.5f;
constexpr uint32_t GMCHAT_LOG_LINES = 256;
