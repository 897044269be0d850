// GuKit: recording fakes of the guild client, the chat, the message dialog
// and the interface sound for the guild window's tests (linked before the
// libraries, beside the UI and windows' test kits). The guild client's
// requests are recorded with their arguments; a scripted refusal answers
// inside the call with the result broadcast, as the client's own rank check
// does.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Text/TextApi.h"

// A text the window showed: where, its first string id and its words.
struct GuKitShown {
    std::string where;       // "chat 10", "dialog 0", ...
    uint32_t id = 0;
    std::u16string words;    // the encoded words after the id (literals stay readable)
    bool Has(const std::u16string& part) const { return words.find(part) != std::u16string::npos; }
};

// Another guild the guild client describes (the own guild may have one too,
// under its id: its allegiance). Capes come from the UI kit's guild state
// (UiKitGuild(), the own guild's only).
struct GuKitGuild {
    std::u16string name, tag;
    uint32_t status = 0;
    uint32_t faction = 4, points = 0;
    uint8_t key[16] = {};
};

struct GuKitState {
    std::vector<std::string> requests;          // "182 Name 1 7": message, arguments, request id
    std::map<uint32_t, uint32_t> refuse;        // message -> result code answered inside the call
    std::vector<GuKitShown> shown;
    std::vector<uint32_t> sounds;               // file ids
    // The guild client's queries (guild id 0 and the own id name the own guild).
    bool ready = true;                          // GuCliHasAuthLink
    uint32_t ownGuild = 0;                      // GuCliGetOwnGuildId
    uint32_t ownRank = 0;                       // GuCliGetOwnRank
    std::u16string ownMember = u"Ada";          // GuCliGetOwnMemberName
    std::u16string guildName = u"Lamplighters", guildTag = u"LAMP";
    uint32_t status = 0;                        // GuCliGetGuildStatus
    bool flag2 = false;                         // GuCliGetGuildFlag2
    uint32_t values[5] = {0, 0, 0, 0, 7};       // GuCliGetGuildValue1..4 (index 1..4)
    uint32_t side = 4, score = 0;               // GuCliGetAllianceFaction
    uint8_t hallKey[16] = {};                   // GuCliGetAllianceGuildKey of the own guild
    // Mission records' type word (ConstGetMission answers zeros otherwise).
    std::map<uint32_t, uint32_t> missionType;
    std::map<uint32_t, uint32_t> sideNames;     // ConstGetCharTableValue
    // The members (GuCliNextMember walks them by id, GuCliGetMemberByIndex
    // answers them) and the alliance queries of the member menu.
    std::map<uint32_t, GuCliMember> members;
    bool allianceLeader = false;                // GuCliIsAllianceLeader
    // The alliance's records as GuCliNextAllianceGuild walks them (the
    // leading guild is the record of role 3; GuCliGetAllianceKind reads them).
    std::vector<GuCliAllianceGuild> alliance;
    uint32_t seniors = 1;                       // GuCliCountSeniorMembers
    // The event log (GuCliGetEvent) and the message of the day
    // (GuCliGetAnnouncement, GuCliGetAnnouncementAuthor); GuCliSetAnnouncement
    // is recorded as "191 text 0".
    std::vector<GuCliEvent> events;
    std::u16string motd, motdAuthor;
    // The invitations (GuCliNextInvitation walks them by slot,
    // GuCliGetInvitation answers them).
    std::map<uint32_t, GuCliInvitation> invitations;
    std::map<uint32_t, GuKitGuild> guilds;
};
GuKitState& GuKit();
void GuKitReset();
// The first string id and the words after it of an encoded text.
GuKitShown GuKitDescribe(const std::string& where, EncodedText text);
