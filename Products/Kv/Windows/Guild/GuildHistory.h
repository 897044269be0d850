// GuildHistory: page 1 of the guild window's navigation panel (the status
// page, GuildStatusPageProc, declared in GuildWindow.h): the guild's message
// of the day with its editor (GuildMotdProc), which players of rank 4 and 5
// may change, above the guild's history of events (GuildHistoryProc), the
// newest on top. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Children of the status page, the history and the message of the day.
enum : int32_t {
    GUILD_STATUS_MOTD = 0,
    GUILD_STATUS_HISTORY = 1,
    GUILD_HISTORY_TITLE = 0,
    GUILD_HISTORY_EVENTS = 1,
    GUILD_MOTD_TITLE = 0,
    GUILD_MOTD_AUTHOR = 1,
    GUILD_MOTD_EDIT = 2,
    GUILD_MOTD_BTN_EDIT = 3,
    GUILD_MOTD_BTN_CANCEL = 4,
    GUILD_MOTD_BTN_SUBMIT = 5,
};
// The longest message of the day in characters.
constexpr uint32_t GUILD_MOTD_LONGEST = 256;

// The line of a history event: string 31279 with the event's date (packed:
// low 16 bits days since 1900-01-01, high 16 bits the minute of the day) and
// its text. A text that is not a valid encoded text is shown as it stands.
EncodedText GuildHistoryLine(uint32_t packedDate, const char16_t* text);

// The frame list of a history's events (inside its scroll view), newest first.
HFrame GuildHistoryEventFrames(HFrame history);

uint32_t GuildHistoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildMotdProc(const FrMsgRecord* record, uintptr_t arg, void* out);
