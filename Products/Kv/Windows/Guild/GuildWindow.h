// GuildWindow: the "Guild" game window (registry row 14, GuildWindowProc)
// and its navigation panel (GuildNavProc): the guild's name and tag, the
// status line, the guild hall travel button and the four pages (roster,
// status, incoming invitations, alliance). A player without a guild sees
// the incoming-invitations panel instead. The window owns the request
// tracker (GuildTransaction) while it is open and rebuilds its panel when
// the guild client reports new guild state. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the window and of the navigation panel.
enum : int32_t {
    GUILD_WINDOW_PANEL = 0,
    GUILD_NAV_NAME = 0,
    GUILD_NAV_STATUS = 1,
    GUILD_NAV_TRAVEL = 2,
    GUILD_NAV_PAGES = 3,
};
// The pages (page ids of the tab control).
enum : int32_t {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INVITATIONS = 2,
    GUILD_PAGE_ALLIANCE = 3,
};
constexpr uint32_t GUILD_PANEL_STYLE = 128;
// The status value from which a guild has a hall to travel to.
constexpr uint32_t GUILD_HALL_STATUS = 40;
// The map kind of a guild hall.
constexpr uint32_t GUILD_MAP_KIND_HALL = 4;

uint32_t GuildWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildNavProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The pages the navigation panel holds (GuildRoster.cpp and the pages of the
// invitations, status and alliance parts).
uint32_t GuildRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildStatusPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The incoming-invitations panel and an invitation list (parameter: its
// category), GuildInvitation.cpp.
uint32_t GuildInvitationsPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildInvitationListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildAlliancePageProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The window's rules, for its pages and tests.
// Whether travel is possible from the current map (the mission record's type
// word of the current map, or of the previous map while observing, is not 1).
bool GuildTravelPossible();
// Whether the player stands in the own guild hall.
bool GuildInOwnHall();
