// GuildTransaction: the guild window's request tracker. Every guild action
// that changes something on the server is numbered (1, 2, 3, ... while the
// window is open, never reused), started in the guild client with its
// number, and completed by the guild client's result broadcast
// (UI_MSG_GUILD_RESULT {request id, result code}): the success line in the
// chat or the failure dialog. A refusal inside the guild client's own call
// (rank too low, no such invitation) completes the request before the start
// returns. One tracker exists while the guild window is open. Main context.
#pragma once

#include <cstdint>

enum GuildRequest : uint32_t {
    GUILD_REQ_LEAVE_LEADERSHIP = 1,    // 180 {name}
    GUILD_REQ_KICK_OFFICER = 2,        // 181 {name}
    GUILD_REQ_LEAVE = 3,               // 188
    GUILD_REQ_ACCEPT = 4,              // 183 {invitation}
    GUILD_REQ_ACCEPT_ALLIANCE = 5,     // 183 {invitation}
    GUILD_REQ_INVITE_ALLIANCE = 6,     // 182 {name, kind 0}
    GUILD_REQ_DECLINE = 7,             // 184 {invitation}
    GUILD_REQ_DECLINE_ALLIANCE = 8,    // 184 {invitation}
    GUILD_REQ_INVITE_GUEST = 9,        // 182 {name, kind 1}
    GUILD_REQ_INVITE_MEMBER = 10,      // 182 {name, kind 2}
    GUILD_REQ_KICK_GUEST = 11,         // 185 {name}
    GUILD_REQ_ALLIANCE_KICK = 12,      // 186 {guild id}
    GUILD_REQ_KICK_MEMBER = 13,        // 187 {name}
    GUILD_REQ_LEAVE_ALLIANCE = 14,     // 189
    GUILD_REQ_LEAVE_SELF = 15,         // 188
    GUILD_REQ_PROMOTE = 16,            // 190 {name}
    GUILD_REQ_WITHDRAW_ALLIANCE = 17,  // 192 {name, kind 0}
    GUILD_REQ_WITHDRAW_MEMBER = 18,    // 192 {name, kind 2}
};
constexpr uint32_t GUILD_REQ_FIRST = 1, GUILD_REQ_LAST = 18;

// The chat channel of the success lines and the sound of an accepted alliance.
constexpr uint32_t GUILD_CHAT_CHANNEL = 10;
constexpr uint32_t GUILD_SOUND_ALLIANCE = 134892;

// The tracker of the open guild window (creating a second is an assertion).
void GuildTransactionCreate();
void GuildTransactionDestroy();
bool GuildTransactionExists();

// Starts a request: argument is a name text (const char16_t*, as uintptr_t)
// for the name types, an invitation slot for 4, 5, 7 and 8, a guild id for
// 12, and 0 for 3, 14 and 15; name (may be null) is the name the outcome
// shows. Answers the request id, or 0 when the request already finished
// inside the call. Type outside 1..18 or a start without a tracker is an
// assertion.
uint32_t GuildTransactionStart(uint32_t type, uintptr_t argument, const char16_t* name);
// A result {request id, result code}; an id that is not pending (or no
// tracker) is ignored.
void GuildTransactionComplete(uint32_t id, uint32_t code);

// The texts (exposed for the pages that describe requests).
uint32_t GuildSuccessTextId(uint32_t type);
// The failure text of a pair, or 0 for the generic text 617 (code not 11
// and no entry of the type).
uint32_t GuildFailureTextId(uint32_t type, uint32_t code);
// The name of a request type (0..18).
uint32_t GuildRequestNameId(uint32_t type);
