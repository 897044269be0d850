// CommCli: the text channel client. It carries typed chat texts to the game
// server (message 93), keeps the last 16 it sent so that the server can ask
// for one to be passed on to the account session (message 252), shows lines
// in chat, and turns messaging result codes into game text ids. Main
// context.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// The string id of a messaging result code's text, 0 for a code with none.
uint32_t CommText(uint32_t result);
// Shows an encoded text as a line of chat channel channel: its player
// parameters (kinds 13-15) become the players' names, then
// UI_MSG_CHAT_LINE is raised. A text that is not a valid encoded text is
// logged and dropped.
void CommCliShowText(uint32_t channel, EncodedText text);
// Keeps a copy of text in the next of the 16 sent-text slots (the oldest is
// overwritten) and sends it to the game server with the agent it names.
void CommCliSendText(const char16_t* text, uint32_t agent);
// Empties the sent-text slots and starts again from slot 0 (the game ended).
void CommCliResetGame();
// Handler of server message 252 {slot}: the text sent from that slot goes
// to the account session (account message 17); a slot above 15 or an empty
// one is ignored. Always 1: the message is handled.
uint32_t CommCliMsgText(const void* record, void* user);
