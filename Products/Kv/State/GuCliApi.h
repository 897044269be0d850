// GuCliApi: the guild client (slot 15): the guilds the game server describes
// (by id and by key), the own guild with its rank, announcement and hall,
// its members, its event log, the world map's guild list, the own guild's
// alliance and the guild invitations. Requests carry a transaction id the
// interface chose; answers and refusals come back as UI_MSG_GUILD_RESULT
// {transaction, result}. Main event context's thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Controls/FrUiMsg.h"

// Refusal reasons of the client's own checks.
constexpr uint32_t GUILD_REFUSE_RANK = 25;
constexpr uint32_t GUILD_REFUSE_NO_INVITATION = 17;
// The guild hall map id of "no map".
constexpr uint32_t GUILD_NO_MAP = 877;
// Caps of the server-filled lists (a server cannot exhaust memory), and the
// guild ids (16-bit on the wire).
constexpr uint32_t GUILD_CAP_LIST = 65536;
constexpr uint32_t GUILD_CAP_ID = 65536;

using GuCliKey = std::array<uint8_t, 16>;

struct GuCliGuild {
    GuCliKey key{};
    uint32_t id = 0;
    uint32_t value1 = 0;
    uint32_t status = 0;
    char16_t name[32] = {};
    uint32_t value2 = 0;
    uint32_t faction = 0;
    uint32_t points = 0;
    uint32_t value3 = 0;
    char16_t tag[6] = {};
    uint32_t flags = 0;  // bit 0 in the own alliance, bit 1 long form, bits 2 and 3 from the server
    uint32_t cape[7] = {};
    uint32_t value4 = 7;
};

struct GuCliMember {
    char16_t name[20] = {};
    char16_t characterName[20] = {};
    char16_t thirdName[20] = {};
    char16_t text[64] = {};
    uint32_t valueA = 0;
    uint32_t changeTime = 0;
    uint32_t valueC = 0;
    uint32_t rank = 0;
    uint32_t online = 0;
    uint32_t slot = 0;
};

struct GuCliMemberUpdate {
    uint32_t flags = 0;
    char16_t characterName[20] = {};
    char16_t text[64] = {};
    uint32_t valueA = 0;
    uint32_t rank = 0;
    uint32_t online = 0;
};

struct GuCliEvent {
    uint32_t value = 0;
    char16_t text[64] = {};
    uint32_t position = 0;
};

struct GuCliMapGuild {
    uint32_t value = 0;
    uint32_t kind = 0;
    uint32_t value32 = 0;
    char16_t name[32] = {};
    char16_t tag[6] = {};
    uint32_t cape[7] = {};
    uint32_t id = 0;
};

struct GuCliAllianceGuild {
    uint32_t id = 0;
    uint32_t value = 0;
    uint32_t kind = 0;
    GuCliKey key{};
};

struct GuCliInvitation {
    char16_t guildName[32] = {};
    char16_t tag[6] = {};
    char16_t sender[32] = {};
    uint32_t value2 = 0;
    uint32_t time = 0;
    uint32_t value1 = 0;
    uint32_t slot = 0;
    uint32_t kind = 0;
    GuCliKey key{};
};

struct GuCliJoinedMsg {
    const char16_t* name;
    const char16_t* tag;
    uint32_t cape[7];
};

// A member changed: its record (as it is now), its old change time and online state.
struct GuCliMemberChangeMsg {
    const GuCliMember* member;
    uint32_t oldChangeTime;
    uint32_t oldOnline;
};

// The one-pointer records of UI_MSG_GUILD_ALLIANCE_ADDED,
// UI_MSG_GUILD_EVENT and UI_MSG_GUILD_MEMBER_ADDED.
struct GuCliAllianceMsg {
    const GuCliAllianceGuild* guild;
};
struct GuCliEventMsg {
    const GuCliEvent* event;
};
struct GuCliMemberNameMsg {
    const char16_t* name;
};

// UI_MSG_GUILD_INVITATION_ADDED: the invitation and its slot.
struct StateMsgGuildInvitation {
    const GuCliInvitation* invitation;
    uint32_t slot;
};

// UI_MSG_GUILD_ANNOUNCEMENT: the text and its author (empty without a text).
struct StateMsgGuildAnnouncement {
    const char16_t* text;
    const char16_t* author;
};

struct GuCliKeyHash {
    size_t operator()(const GuCliKey& key) const;
};

struct GuCliContext {
    // Alliance: the standalone record of the own guild, the list (the
    // leading guild first) and its records by key.
    std::unique_ptr<GuCliAllianceGuild> standalone;
    std::vector<std::unique_ptr<GuCliAllianceGuild>> alliance;
    std::unordered_map<GuCliKey, GuCliAllianceGuild*, GuCliKeyHash> allianceByKey;

    char16_t ownName[20] = {};
    uint32_t authLink = 0;
    uint32_t ownId = 0;
    GuCliKey ownKey{};
    uint32_t hallMap = GUILD_NO_MAP;
    char16_t announcement[256] = {};
    char16_t author[20] = {};
    uint32_t ownRank = 0;
    uint32_t highMark = 0;

    std::vector<GuCliMapGuild> mapGuilds;
    uint32_t mapKindCounts[2] = {};
    uint32_t mapValue8 = 0;
    uint32_t mapValue32 = 0;
    bool mapComplete = false;

    std::vector<std::unique_ptr<GuCliEvent>> events;

    uint32_t flaggedGuild = 0;
    std::vector<std::unique_ptr<GuCliGuild>> guilds;  // by id
    std::unordered_map<GuCliKey, GuCliGuild*, GuCliKeyHash> guildsByKey;

    std::vector<std::unique_ptr<GuCliInvitation>> invitations{1};  // slot 0 empty
    uint32_t invitationCounts[3] = {};
    std::vector<uint32_t> invitationFree;

    std::vector<std::unique_ptr<GuCliMember>> members{1};  // slot 0 empty
    uint32_t memberCount = 0;
    uint32_t rankCounts[6] = {};
    std::vector<uint32_t> memberFree;
    std::unordered_map<std::u16string, GuCliMember*> membersByName;

    std::unique_ptr<GuCliMemberUpdate> pending;
};

// The current property context's guild context (null: none).
GuCliContext* GuCliCtx();

// Queries (guild id 0 names the own guild; unknown ids give the neutral answer).
uint32_t GuCliGetOwnGuildId();
uint32_t GuCliGetOwnRank();
const char16_t* GuCliGetOwnMemberName();
const uint8_t* GuCliGetOwnGuildKey();
const GuCliGuild* GuCliGetGuild(uint32_t id);
const char16_t* GuCliGetGuildName(uint32_t id);
const char16_t* GuCliGetGuildTag(uint32_t id);
uint32_t GuCliGetGuildStatus(uint32_t id);
const uint32_t* GuCliGetGuildCape(uint32_t id);
void GuCliGetGuildFaction(uint32_t id, uint32_t* faction, uint32_t* points);
uint32_t GuCliGetGuildValue1(uint32_t id);
uint32_t GuCliGetGuildValue2(uint32_t id);
uint32_t GuCliGetGuildValue3(uint32_t id);
uint32_t GuCliGetGuildValue4(uint32_t id);
bool GuCliIsGuildInAlliance(uint32_t id);
bool GuCliGetGuildFlag2(uint32_t id);
uint32_t GuCliGetFlaggedGuild();
uint32_t GuCliGetGuildHallMap();
// The guild whose guild hall the current map is: the own guild when the map
// is its hall (GuCliGetGuildHallMap), else 0.
uint32_t GuCliGetHallGuildId();
const char16_t* GuCliGetAnnouncement();
const char16_t* GuCliGetAnnouncementAuthor();
bool GuCliHasAuthLink();
const GuCliMember* GuCliGetMemberByIndex(uint32_t slot);
const GuCliMember* GuCliNextMember(uint32_t* cursor);
uint32_t GuCliCountSeniorMembers();
const GuCliEvent* GuCliGetEvent(uint32_t n);
const GuCliMapGuild* GuCliFindMapGuild(uint32_t id);
uint32_t GuCliGetMapGuildValue();
// The guild that holds a location (a map id) on the world map: the entry of
// the map guild list keyed by that id (GuCliFindMapGuild), as {side (the
// entry's kind: 0 or 1), count (its 32-bit value), name, tag, cape, emblem
// index (cape word 5)}; false when the list has none or is still being
// received (it is sorted once complete).
struct GuCliLocationOwner {
    uint32_t side = 0;
    uint32_t count = 0;
    const char16_t* name = nullptr;
    const char16_t* tag = nullptr;
    const uint32_t* cape = nullptr;
    uint32_t emblem = 0;
};
constexpr uint32_t GUILD_CAPE_EMBLEM_WORD = 5;
bool GuCliFindLocationOwner(uint32_t location, GuCliLocationOwner* out);
// The 32-bit value of message 273 (the map guild list complete), which the
// world map compares with the thresholds of world-2 locations; 0 before it.
uint32_t GuCliGetBalanceValue();

// Alliance and invitation queries.
// The own guild hall's travel record (the 16-byte key of the guild hall
// travel request), null when none.
const uint8_t* GuCliGetAlliance();
uint32_t GuCliGetAllianceLeader();
bool GuCliIsAllianceLeader();
uint32_t GuCliGetAllianceKind(uint32_t id);
const uint8_t* GuCliGetAllianceGuildKey(uint32_t id);
const GuCliAllianceGuild* GuCliNextAllianceGuild(const GuCliAllianceGuild* previous);
void GuCliGetAllianceFaction(uint32_t* faction, uint32_t* points);
uint32_t GuCliGetInvitationCount(uint32_t kind);
const GuCliInvitation* GuCliGetInvitation(uint32_t slot);
const uint8_t* GuCliGetInvitationKey(uint32_t slot);
const GuCliInvitation* GuCliNextInvitation(uint32_t* cursor);

// Requests: sent, or refused with UI_MSG_GUILD_RESULT {transaction, reason}.
void GuCliRequest180(const char16_t* name, uint32_t transaction);
void GuCliRequest181(const char16_t* name, uint32_t transaction);
void GuCliRequest182(const char16_t* name, uint32_t kind, uint32_t transaction);
void GuCliRequest183(uint32_t slot, uint32_t transaction);
void GuCliRequest184(uint32_t slot, uint32_t transaction);
void GuCliRequest185(const char16_t* name, uint32_t transaction);
void GuCliRequest186(uint32_t value, uint32_t transaction);
void GuCliRequest187(const char16_t* name, uint32_t transaction);
void GuCliRequest188(uint32_t transaction);
void GuCliRequest189(uint32_t transaction);
void GuCliRequest190(const char16_t* name, uint32_t transaction);
void GuCliSetAnnouncement(const char16_t* text, uint32_t transaction);
void GuCliRequest192(const char16_t* name, uint32_t kind, uint32_t transaction);

// Everything back to the constructor's state, then UI_MSG_GUILD_LEFT.
void GuCliReset();
// The end and the start of a game on ctx (GuCliResetGame and
// GuCliBeginGame, declared with the map client's neighbours, run them on the
// current context).
void GuCliResetGameOf(GuCliContext* ctx);
void GuCliBeginGameOf(GuCliContext* ctx);
