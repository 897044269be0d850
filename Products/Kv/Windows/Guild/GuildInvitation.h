// GuildInvitation: the lists of invitations the player or the player's
// guild received (GuildInvitationListProc, parameter = category: 0 alliance
// invitations for the own guild, 1 guest invitations to visit a guild hall,
// 2 invitations to join a guild) with their accept and decline buttons, the
// invitation rows (GuildInvitationProc, with the guest countdown) and the
// incoming-invitations panel (GuildInvitationsPanelProc): page 2 of the
// navigation panel, and the window's panel for a player without a guild.
// Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/GuCliApi.h"

// Invitation categories.
enum : uint32_t {
    GUILD_INVITE_CAT_ALLIANCE = 0,
    GUILD_INVITE_CAT_GUEST = 1,
    GUILD_INVITE_CAT_JOIN = 2,
};
// Children of the panel, the list and a row.
enum : int32_t {
    GUILD_PANEL_CREATE_TITLE = 0,
    GUILD_PANEL_CREATE = 1,
    GUILD_PANEL_JOIN = 2,
    GUILD_PANEL_GUEST = 3,
    GUILD_INVLIST_HEADER = 0,
    GUILD_INVLIST_LIST = 1,
    GUILD_INVLIST_ACCEPT = 2,
    GUILD_INVLIST_DECLINE = 3,
    GUILD_INVITE_ROW_GUILD = 0,
    GUILD_INVITE_ROW_INVITER = 1,
    GUILD_INVITE_ROW_TIME = 2,
    GUILD_INVITE_ROW_SELECT = 3,
};
// The colours of a row's guild line, unselected and selected.
constexpr uint32_t GUILD_INVITE_COLOUR = 0xFFF0F0F0u, GUILD_INVITE_COLOUR_SELECTED = 0xFFFFEAB8u;
// How long a guest invitation lasts, and how often the rows count down.
constexpr uint32_t GUILD_GUEST_MINUTES = 480;
constexpr float GUILD_INVITE_REFRESH_S = 30;

// The guest countdown of an invitation at the clock reading now: the text
// id (519 hours, 520 minutes) and its number. The clock's wrap is harmless.
struct GuildCountdown {
    uint32_t text;
    uint32_t count;
    bool operator==(const GuildCountdown&) const = default;
};
GuildCountdown GuildGuestCountdown(const GuCliInvitation& invitation, uint32_t now);

// Which buttons a list shows for its category and the own rank (travel:
// whether travel is possible from the current map).
struct GuildInviteButtons {
    bool accept;
    bool decline;
    bool operator==(const GuildInviteButtons&) const = default;
};
GuildInviteButtons GuildInviteButtonsShown(uint32_t category, uint32_t ownRank, bool travel);
// The form a list binds for the buttons it shows.
const char16_t* GuildInviteListForm(GuildInviteButtons shown);
// The request types of accepting and declining (0: none for the category).
uint32_t GuildInviteAcceptType(uint32_t category);
uint32_t GuildInviteDeclineType(uint32_t category);

// The frame list of a list's rows (inside its scroll view; child id = the
// invitation slot; a row's user value is the id of the request pending on it).
HFrame GuildInviteRows(HFrame list);

uint32_t GuildInvitationsPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildInvitationProc(const FrMsgRecord* record, uintptr_t arg, void* out);
