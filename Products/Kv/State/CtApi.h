// Ct: the chat state that outlives the chat window. One instance each per
// process, main context's thread only, no locks.
//
//  - CtChatEdit: what the chat window stores here: the history of typed
//    lines (50, oldest first, with a recall cursor), the recent whisper
//    partners (8, most recent first, names compared on 20 characters), the
//    completion names (encoded texts, announced by UI message 0x1000007D)
//    and the two saved edit boxes.
//  - CtChatLog: the last 256 chat lines of every window, the account
//    session's whisper and messaging notifications (event 30, kinds 45-50)
//    turned into chat lines, the whisper sound for new partners, and chat
//    dumps ("ChatDumps/kvNNN.txt" below the user's folder).
//  - CtFilter: texts cleaned for display: the character filter of the game
//    text tables, then the words of the "ChatFilter" section of the
//    message-of-the-day file overwritten with '-'.
//  - CtParseWord: a name cut before its first word that opens with '(' or
//    '['.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

struct EvtEvent;

// Chat channels the chat modules use themselves.
enum : uint32_t {
    CT_CHANNEL_SYSTEM = 10,      // system replies
    CT_CHANNEL_MESSAGING = 13,   // messaging notices
    CT_CHANNEL_WHISPER = 14,     // received whispers
    CT_CHANNEL_UNLOGGED = 7,     // never logged
    CT_CHANNEL_END = 15,         // CtChatLogNext's channel at the end
};

constexpr uint32_t CT_HISTORY_MAX = 50;
constexpr uint32_t CT_WHISPER_NAMES_MAX = 8;
constexpr uint32_t CT_NAME_COMPARE_CHARS = 20;
constexpr uint32_t CT_LOG_LINES = 256;
constexpr uint32_t CT_PARTNER_QUIET_MS = 180000;

// CtApi --------------------------------------------------------------------------------

// Copies text into out (capacity n >= 1, asserted) up to the end of its last
// word before the end of the text or before the first word that begins with
// '(' or '['; white space after the last copied word is dropped. Returns the
// character that stopped the copy (0, '(' or '['), or 1 when the output
// filled up (n - 1 characters, terminated).
uint32_t CtParseWord(char16_t* out, const char16_t* text, uint32_t n);

// CtChatEdit ---------------------------------------------------------------------------

void CtChatEditInit();
void CtChatEditShutdown();
// The game view opened (sets the completion flag and rebuilds) or closed.
void CtChatEditEnterGame();
void CtChatEditLeaveGame();
// Rebuilds the completion names while the completion flag is set; raises
// UI_MSG_CHAT_NAMES only when they changed.
void CtChatEditRebuildNames();
// History: add a sent line (not empty), recall older / newer (null: nothing
// to recall), detach the recall cursor.
void CtChatEditAddHistory(const char16_t* line);
const char16_t* CtChatEditHistoryPrev();
const char16_t* CtChatEditHistoryNext();
void CtChatEditHistoryReset();
// Puts a whisper partner at the front of the recent names.
void CtChatEditAddWhisperName(const char16_t* name);
// The most recent whisper partner, null when there is none.
const char16_t* CtChatEditGetReplyName();
// Copies the completion names into out.
void CtChatEditGetNames(TArray<uint16_t>* out);
// The chat window's two edit boxes: saved text and focus flag.
void CtChatEditSaveText1(const char16_t* text, uint32_t focus);
void CtChatEditSaveText2(const char16_t* text, uint32_t focus);
uint32_t CtChatEditLoadText1(TArray<char16_t>* out);
uint32_t CtChatEditLoadText2(TArray<char16_t>* out);
// The event-30 handler (registered by CtChatEditInit): kinds 38 and 44
// rebuild the completion names.
void CtChatEditOnEvent(const EvtEvent* event, const void* data);

// CtChatLog ----------------------------------------------------------------------------

void CtChatLogCreate();
void CtChatLogDestroy();
// Stores a copy of the line unless no log exists or the channel is 7.
void CtChatLogAdd(EncodedText text, uint32_t channel);
// The next line from *cursor (0 starts at the oldest); null at the end with
// *channel 15, and null without a log.
EncodedText CtChatLogNext(uint32_t* cursor, uint32_t* channel);
// The hide preference's value of channel 0-14 (asserted); 0 without one.
uint32_t CtChatLogGetChannelPref(uint32_t channel);
// Saves the shown lines to the next free "ChatDumps/kvNNN.txt" once decoded.
void CtChatLogDump();
// The event-30 handler (registered while a log exists): kinds 45-50.
void CtChatLogOnEvent(const EvtEvent* event, const void* data);
// Writes a decoded dump text to the next free dump file and reports it in
// chat; the decoder's callback of CtChatLogDump. False when no file was
// written.
bool CtChatLogWriteDump(const char16_t* decoded);
// The user folder the dumps go below: InGetUserDir unless a test gives its own.
using CtUserDirFn = void (*)(char16_t* out, uint32_t n);
void CtChatLogSetUserDirSource(CtUserDirFn fn);

// CtFilter -----------------------------------------------------------------------------

// Filters text in place at level 0-3; with overwrite, then overwrites every
// occurrence of each listed word (A-Z without regard to case) with '-'.
void CtFilterText(uint32_t level, uint32_t overwrite, char16_t* text);
// Tests: forgets the word list, so the next overwrite loads it again.
void CtFilterReset();
