// GuildAlliance: page 3 of the guild window's navigation panel
// (GuildAlliancePageProc, declared in GuildWindow.h): the guilds of the own
// guild's alliance in collapsible categories by role (leading guild,
// members, invited guilds; GuildAllianceCategoryProc) with a row per guild
// (GuildAllianceMemberProc), the leading guild's cape behind them, the
// alliance action buttons, the alliance invite editor for the leader and the
// list of incoming alliance invitations while there are some. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Windows/Guild/GuildCategory.h"

// Alliance roles.
enum : uint32_t {
    GUILD_ROLE_INVITED = 1,
    GUILD_ROLE_MEMBER = 2,
    GUILD_ROLE_LEADING = 3,
};
// Children of the page, a category and a row.
enum : int32_t {
    GUILD_ALLY_LIST = 0,
    GUILD_ALLY_TABARD = 1,
    GUILD_ALLY_INVITES = 2,
    GUILD_ALLY_BTN_REMOVE = 3,
    GUILD_ALLY_BTN_LEAVE = 4,
    GUILD_ALLY_BTN_LEAVE_HALL = 5,
    GUILD_ALLY_BTN_WITHDRAW = 6,
    GUILD_ALLY_BTN_TRAVEL = 7,
    GUILD_ALLY_ASK = 8,
    GUILD_ALLY_CAT_HEADER = GUILD_CATEGORY_HEADER,
    GUILD_ALLY_CAT_EDITOR = GUILD_CATEGORY_EDITOR,
    GUILD_ALLY_CAT_ROWS = GUILD_CATEGORY_ROWS,
    GUILD_ALLY_CAT_NOTE = GUILD_CATEGORY_NOTE,
    GUILD_ALLY_ROW_SELECTION = 0,
    GUILD_ALLY_ROW_TABARD = 1,
    GUILD_ALLY_ROW_FACTION = 2,
    GUILD_ALLY_ROW_TITLE = 3,
    GUILD_ALLY_ROW_JOINED = 4,
};
// The alliance list's message: the selected guild id (0: none) into a uint32_t.
constexpr uint32_t GUILD_ALLY_LIST_MSG_SELECTED = 69;

// What the page's buttons show and allow for a state.
struct GuildAllyState {
    bool selected;       // a guild is selected
    bool pending;        // a request is pending
    bool leader;         // the player leads the alliance
    bool own;            // the selected guild is the own guild
    uint32_t role;       // the selected guild's role
    uint32_t status;     // the selected guild's status value
    uint32_t rank;       // the own rank
    bool inHall;         // button 5 exists (the player stands in the own hall)
    bool travel;         // button 7 exists (travel is possible)
};
struct GuildAllyButton {
    bool shown;
    bool enabled;
    bool operator==(const GuildAllyButton&) const = default;
};
// The state of button 3..7 (a button the page did not make is neither).
GuildAllyButton GuildAllyButtonState(int32_t button, const GuildAllyState& state);
// The category key of a role (its bitwise complement: role 3 first).
uint32_t GuildAllyCategoryKey(uint32_t role);

// The frame list of the alliance list's categories (inside its scroll view;
// child id = role).
HFrame GuildAllyCategories(HFrame allianceList);

uint32_t GuildAllianceListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildAllianceCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildAllianceMemberProc(const FrMsgRecord* record, uintptr_t arg, void* out);
