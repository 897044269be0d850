// GuildRoster: page 0 of the guild window, the guild's members in
// collapsible categories by member kind (GuildMemberCategory), each member a
// row (GuildMember) with its action menu, status line and tooltip. The rules
// the controls follow are exposed here for their tests. Main context.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Guild/GuildCategory.h"

// Member kinds (the own rank uses the same scale).
enum : uint32_t {
    GUILD_KIND_INVITED = 1,
    GUILD_KIND_GUEST = 2,
    GUILD_KIND_MEMBER = 3,
    GUILD_KIND_OFFICER = 4,
    GUILD_KIND_LEADER = 5,
};
// Text colours of the rows.
constexpr uint32_t GUILD_COLOUR_ONLINE = 0xFFFFEAB8u;
constexpr uint32_t GUILD_COLOUR_OFFLINE = 0xFFA0A0A0u;
// The roster's refresh period of the offline durations.
constexpr float GUILD_ROSTER_REFRESH_S = 60;

// Children of the roster page and the rows (a category's: GuildCategory.h).
enum : int32_t {
    GUILD_ROSTER_MEMBERS = 0,
    GUILD_ROSTER_TABARD = 1,
    GUILD_ROW_MENU = 0,
    GUILD_ROW_NAME = 1,
    GUILD_ROW_STATUS = 2,
    GUILD_ROW_HIGHLIGHT = 4,
};
// Children of the member tooltip: the character's name, the member name
// (when it differs), the join date, the second text, the note (members
// only, when not empty) and the online status (members only).
enum : int32_t {
    GUILD_TIP_HEADER = 0,
    GUILD_TIP_MEMBER_NAME = 1,
    GUILD_TIP_JOINED = 2,
    GUILD_TIP_SECOND = 3,
    GUILD_TIP_NOTE = 4,
    GUILD_TIP_STATUS = 5,
};
// Member list messages the window and its tests send: clear the selection;
// the selected member id (0: none) into a uint32_t.
enum : uint32_t {
    GUILD_LIST_MSG_CLEAR_SELECTION = 69,
    GUILD_LIST_MSG_SELECTED = 71,
};
// Notifications of the member list to its parent: a double click on the
// selected member (arg: member id) and a changed selection (arg: member id
// or 0).
enum : uint32_t {
    GUILD_LIST_DOUBLE_CLICK = 6,
    GUILD_LIST_SELECTION = 7,
};
// The status icons of the rows' menu buttons: 32 x 16 cells on 64 x 32.
constexpr uint32_t GUILD_ART_STATUS_ICONS = 151338;
constexpr float GUILD_ICON_WIDTH = 32, GUILD_ICON_HEIGHT = 16;

// Seconds a member has been offline at the clock reading now (0: online, or
// no offline time reported); the clock's wrap is harmless.
uint32_t GuildMemberOfflineSeconds(const GuCliMember& member, uint32_t now);
// Whether a belongs after b in a category (online first by character name;
// offline with a reported time before those without, by the duration's unit
// then count, equal durations by character name).
bool GuildMemberAfter(const GuCliMember& a, const GuCliMember& b, uint32_t now);
// The categories' order key: kind 5, 4, 3, 1, 2, others last.
uint32_t GuildCategoryKey(uint32_t kind);
// The category title of a kind with its member and online counts.
EncodedText GuildCategoryTitle(uint32_t kind, uint32_t members, uint32_t online);
// The status line of a member: its text and colour.
EncodedText GuildMemberStatusText(const GuCliMember& member, uint32_t now, uint32_t* colour);
// Whether a row's menu button is enabled.
bool GuildMenuButtonEnabled(const GuCliMember& member, uint32_t ownRank, const char16_t* ownName);

// One entry of the member menu.
struct GuildMenuItem {
    uint32_t group;
    uint32_t action;      // the request type, or 19 for a whisper
    uint32_t text;
    bool enabled;
    bool named;           // parameter 7 = the character name (else the guild name, or none)
    bool guildNamed;
};
constexpr uint32_t GUILD_ACTION_WHISPER = 19;
// The member menu of a member for the own rank, the own name, whether the own
// guild leads an alliance holding another guild, and the count of members of
// kinds 3-5.
std::vector<GuildMenuItem> GuildMemberMenu(const GuCliMember& member, uint32_t ownRank, const char16_t* ownName,
                                           bool leadsWiderAlliance, uint32_t seniorMembers);

// The frame list of a member list's categories (inside its scroll view;
// child id = member kind).
HFrame GuildMemberListFrames(HFrame memberList);

// The status text id of an online status 0..3 (larger values read as 3).
uint32_t GuildStatusTextId(uint32_t online);
// The icon cell of a menu button: 0 enabled, 2 disabled.
uint32_t GuildMemberIconCell(uint32_t enabled);

// The menu button's look: the front end's button drawn with the status icon.
uint32_t GuildMemberIconProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The member tooltip; its parameter is the member id.
uint32_t GuildMemberTipProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildMemberListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildMemberCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GuildMemberProc(const FrMsgRecord* record, uintptr_t arg, void* out);
