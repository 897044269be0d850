// GuildInviteEdit: the editor that invites a guild, a guest or a member by
// name (editor kind 0, 1, 2): an edit box, its cost in gold and the invite
// button; a short purse shows how much is missing, otherwise a question
// names the cost and, confirmed, starts the kind's guild request. Shared by
// the roster's invitee categories and the alliance page. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

enum : int32_t {
    GUILD_INVITE_BUTTON = 0,
    GUILD_INVITE_EDIT = 1,
    GUILD_INVITE_GOLD = 2,
    GUILD_INVITE_SHORT = 3,     // the message of a short purse
    GUILD_INVITE_ASK = 4,       // the question
};
enum : uint32_t {
    GUILD_INVITE_ALLIANCE = 0,
    GUILD_INVITE_GUEST = 1,
    GUILD_INVITE_MEMBER = 2,
};

struct GuildInviteRow {
    uint32_t cost;
    uint32_t shortText;
    uint32_t longestName;
    uint32_t request;
    uint32_t confirmText;
};
const GuildInviteRow& GuildInviteGetRow(uint32_t kind);

// The question of a guild request: a yes/no question (UiCtlDlgAskYesNo)
// replacing the child childId of parent; its user value is the request
// type. Notification 11 from it is yes, 9 no.
HFrame GuildAsk(HFrame parent, int32_t childId, uint32_t style, EncodedText text, uint32_t request);
constexpr uint32_t GUILD_ASK_STYLE = 610352, GUILD_ASK_MENU_STYLE = 675888;
constexpr uint32_t GUILD_ASK_YES = 11, GUILD_ASK_NO = 9;

// Parameter: the editor kind.
uint32_t GuildInviteEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);
