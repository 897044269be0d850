// GuKit: the guild window's recording fakes.
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/textint.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

// Keeps the low byte of each UTF-16 unit, so ASCII names stay readable in the recorded strings; a
// null text gives an empty string.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (const char16_t* c = text; c != nullptr && *c != 0; ++c) out += char(*c);
    return out;
}

// Joins the message number, the arguments and the request id into one line. The arguments must
// bring their own leading space: message 186 with " 20" and id 2 gives "186 20 2", and empty
// arguments for message 188 with id 1 give "188 1".
void Request(uint32_t message, const std::string& args, uint32_t t)
{
    // Recorded before the refusal is looked up, so a refused request is in the list too, and
    // handlers of the broadcast already find it there.
    GuKit().requests.push_back(std::to_string(message) + args + " " + std::to_string(t));
    const auto refused = GuKit().refuse.find(message);
    // The result goes out before the request function returns, so a caller must have noted its
    // request id by then. The entry stays in the map: further requests of this number are refused
    // until the test takes it out.
    if (refused != GuKit().refuse.end()) StateMsgSend<UI_MSG_GUILD_RESULT>({t, refused->second});
}

// The leading space separates the name from the message number. A null name leaves just that
// space.
std::string Name(const char16_t* name) { return " " + Narrow(name); }

} // namespace

// One state for the whole test program, built on first use. The fakes hand out pointers into its
// strings, maps and vectors, so changing those members can invalidate what a caller still holds.
GuKitState& GuKit()
{
    static GuKitState state;
    return state;
}

// Assigns a fresh state in place: a reference from GuKit() remains usable, but pointers into the
// old strings and containers do not.
void GuKitReset() { GuKit() = GuKitState(); }

// The text must be non-null and end with a zero unit, because the end is found by walking to that
// terminator.
GuKitShown GuKitDescribe(const std::string& where, EncodedText text)
{
    GuKitShown shown;
    shown.where = where;
    const uint16_t* end = text;
    while (*end != 0) ++end;
    uint64_t key = 0;
    // The range handed to the reader includes the terminator, hence end + 1. The key is read
    // because the call asks for it, and is then dropped.
    const uint16_t* after = TextReadIdKey(text, end + 1, TEXT_LENIENT, &shown.id, &key);
    // If the reader gives no position, the loop starts at the end and the words stay empty.
    for (const uint16_t* w = after != nullptr ? after : end; w < end; ++w) shown.words += char16_t(*w);
    return shown;
}

void GuCliRequest180(const char16_t* name, uint32_t t) { Request(180, Name(name), t); }
void GuCliRequest181(const char16_t* name, uint32_t t) { Request(181, Name(name), t); }
void GuCliRequest182(const char16_t* name, uint32_t kind, uint32_t t)
{
    Request(182, Name(name) + " " + std::to_string(kind), t);
}
void GuCliRequest183(uint32_t slot, uint32_t t) { Request(183, " " + std::to_string(slot), t); }
void GuCliRequest184(uint32_t slot, uint32_t t) { Request(184, " " + std::to_string(slot), t); }
void GuCliRequest185(const char16_t* name, uint32_t t) { Request(185, Name(name), t); }
void GuCliRequest186(uint32_t value, uint32_t t) { Request(186, " " + std::to_string(value), t); }
void GuCliRequest187(const char16_t* name, uint32_t t) { Request(187, Name(name), t); }
void GuCliRequest188(uint32_t t) { Request(188, "", t); }
void GuCliRequest189(uint32_t t) { Request(189, "", t); }
void GuCliRequest190(const char16_t* name, uint32_t t) { Request(190, Name(name), t); }
// The kind stands between name and request id: guild Gamma, kind 0, request 1 is recorded as "192
// Gamma 0 1".
void GuCliRequest192(const char16_t* name, uint32_t kind, uint32_t t)
{
    Request(192, Name(name) + " " + std::to_string(kind), t);
}

// Chat lines and dialogs go into the same list, so a test can also check the order in which they
// appeared.
void CommCliShowText(uint32_t channel, EncodedText text)
{
    GuKit().shown.push_back(GuKitDescribe("chat " + std::to_string(channel), text));
}

// The text is recorded even without a parent; the last two parameters are ignored.
HFrame UiCreateMessageDlg(HFrame parent, int32_t childId, EncodedText text, uint32_t, uint32_t)
{
    GuKit().shown.push_back(GuKitDescribe("dialog " + std::to_string(childId), text));
    if (parent == 0) return 0;
    // A bare frame that leaves every message to the base procedure. It exists so that the dialog
    // can be found under the parent by its child id.
    return FrCreate(parent, 0, childId, [](const FrMsgRecord* r, uintptr_t a, void* o) { return FrCallBaseProc(r, a, o); },
                    0, nullptr);
}

// Characters 300 and 258, for example, give (258 - 256) * 65280 + 300 - 255 = 130605. A null or
// empty name is recorded as 0, so the call still counts.
void UiPlaySound(const char16_t* name, uint32_t)
{
    // The short name of a file id: its two characters give the id back.
    const uint32_t id = name != nullptr && name[0] != 0 ? (uint32_t(name[1]) - 256) * 65280 + uint32_t(name[0]) - 255 : 0;
    GuKit().sounds.push_back(id);
}

namespace {

// Id 0 means the own guild even while the player has none; the queries then answer from the
// state's own-guild fields.
bool Own(uint32_t id) { return id == 0 || (GuKit().ownGuild != 0 && id == GuKit().ownGuild); }

// Also finds the own guild's record: with own guild 12, ids 0 and 12 both look up guilds[12]. Null
// when the test has not described the guild.
const GuKitGuild* Other(uint32_t id)
{
    const auto found = GuKit().guilds.find(Own(id) ? GuKit().ownGuild : id);
    return found != GuKit().guilds.end() ? &found->second : nullptr;
}

} // namespace

bool GuCliHasAuthLink() { return GuKit().ready; }
uint32_t GuCliGetOwnGuildId() { return GuKit().ownGuild; }
uint32_t GuCliGetOwnRank() { return GuKit().ownRank; }
const char16_t* GuCliGetOwnMemberName() { return GuKit().ownMember.c_str(); }
// The own name comes from guildName, not from a record in guilds. An undescribed guild gives null,
// which differs from an empty name.
const char16_t* GuCliGetGuildName(uint32_t id)
{
    if (Own(id)) return GuKit().guildName.c_str();
    return Other(id) != nullptr ? Other(id)->name.c_str() : nullptr;
}
const char16_t* GuCliGetGuildTag(uint32_t id)
{
    if (Own(id)) return GuKit().guildTag.c_str();
    return Other(id) != nullptr ? Other(id)->tag.c_str() : nullptr;
}
uint32_t GuCliGetGuildStatus(uint32_t id)
{
    if (Own(id)) return GuKit().status;
    return Other(id) != nullptr ? Other(id)->status : 0;
}
// The own guild is read from its record in guilds here, unlike its name and status. Without a
// record the answer is faction 4 and 0 points, the defaults of GuKitGuild. Either output pointer
// may be null.
void GuCliGetGuildFaction(uint32_t id, uint32_t* faction, uint32_t* points)
{
    const GuKitGuild* const g = Other(id);
    if (faction != nullptr) *faction = g != nullptr ? g->faction : 4;
    if (points != nullptr) *points = g != nullptr ? g->points : 0;
}
uint32_t GuCliGetAllianceLeader()
{
    for (const GuCliAllianceGuild& g : GuKit().alliance)
        if (g.kind == 3) return g.id;
    return 0;
}
// Id 0 is not taken as the own guild here; a guild outside the list gives 0.
uint32_t GuCliGetAllianceKind(uint32_t id)
{
    for (const GuCliAllianceGuild& g : GuKit().alliance)
        if (g.id == id) return g.kind;
    return 0;
}
uint32_t GuCliGetInvitationCount(uint32_t kind)
{
    uint32_t n = 0;
    for (const auto& [slot, invitation] : GuKit().invitations) n += invitation.kind == kind ? 1 : 0;
    return n;
}
bool GuCliGetGuildFlag2(uint32_t id) { return Own(id) && GuKit().flag2; }
uint32_t GuCliGetGuildValue1(uint32_t id) { return Own(id) ? GuKit().values[1] : 0; }
uint32_t GuCliGetGuildValue2(uint32_t id) { return Own(id) ? GuKit().values[2] : 0; }
uint32_t GuCliGetGuildValue3(uint32_t id) { return Own(id) ? GuKit().values[3] : 0; }
// Other guilds answer 7, which is also the default of values[4] for the own guild.
uint32_t GuCliGetGuildValue4(uint32_t id) { return Own(id) ? GuKit().values[4] : 7; }
// Reads side and score, which are set apart from the faction and points in the guild records.
void GuCliGetAllianceFaction(uint32_t* faction, uint32_t* points)
{
    if (faction != nullptr) *faction = GuKit().side;
    if (points != nullptr) *points = GuKit().score;
}
const uint8_t* GuCliGetAllianceGuildKey(uint32_t id)
{
    if (Own(id)) return GuKit().hallKey;
    return Other(id) != nullptr ? Other(id)->key : nullptr;
}
// This, GuCliGetAlliance and the own-guild case of GuCliGetAllianceGuildKey return the same bytes,
// so a test cannot tell from the key which one was asked.
const uint8_t* GuCliGetOwnGuildKey() { return GuKit().hallKey; }
const uint8_t* GuCliGetAlliance() { return GuKit().hallKey; }

// The result is never null, but it is one shared record cleared on each call: read it before
// asking for another mission.
const ConstMissionRecord* ConstGetMission(uint32_t mission)
{
    static ConstMissionRecord record;
    record = ConstMissionRecord{};
    const auto found = GuKit().missionType.find(mission);
    if (found != GuKit().missionType.end()) record.value1 = found->second;
    return &record;
}

uint32_t ConstGetCharTableValue(uint32_t index)
{
    const auto found = GuKit().sideNames.find(index);
    return found != GuKit().sideNames.end() ? found->second : 0;
}

const GuCliMember* GuCliGetMemberByIndex(uint32_t slot)
{
    const auto found = GuKit().members.find(slot);
    return found != GuKit().members.end() ? &found->second : nullptr;
}

// With members in slots 2 and 5, a cursor of 0 gives slot 2 and becomes 3, then gives slot 5 and
// becomes 6, then gives null and stays 6.
const GuCliMember* GuCliNextMember(uint32_t* cursor)
{
    // As the guild client walks its slots: the cursor is the next slot to look at.
    const auto next = GuKit().members.lower_bound(*cursor);
    if (next == GuKit().members.end()) return nullptr;
    *cursor = next->first + 1;
    return &next->second;
}

bool GuCliIsAllianceLeader() { return GuKit().allianceLeader; }
uint32_t GuCliCountSeniorMembers() { return GuKit().seniors; }

// The position comes from pointer arithmetic, so previous must point into the current alliance
// vector. Growing or replacing that vector during a walk breaks it.
const GuCliAllianceGuild* GuCliNextAllianceGuild(const GuCliAllianceGuild* previous)
{
    const std::vector<GuCliAllianceGuild>& records = GuKit().alliance;
    const size_t index = previous == nullptr ? 0 : size_t(previous - records.data()) + 1;
    return index < records.size() ? &records[index] : nullptr;
}

const GuCliEvent* GuCliGetEvent(uint32_t n) { return n < GuKit().events.size() ? &GuKit().events[n] : nullptr; }
const char16_t* GuCliGetAnnouncement() { return GuKit().motd.c_str(); }
const char16_t* GuCliGetAnnouncementAuthor() { return GuKit().motdAuthor.c_str(); }
// Just records the request; motd keeps its old text until the test changes it.
void GuCliSetAnnouncement(const char16_t* text, uint32_t t) { Request(191, Name(text), t); }

const GuCliInvitation* GuCliGetInvitation(uint32_t slot)
{
    const auto found = GuKit().invitations.find(slot);
    return found != GuKit().invitations.end() ? &found->second : nullptr;
}

// Walks slots as GuCliNextMember does and returns invitations of every kind, so a caller wanting
// one kind must filter.
const GuCliInvitation* GuCliNextInvitation(uint32_t* cursor)
{
    const auto next = GuKit().invitations.lower_bound(*cursor);
    if (next == GuKit().invitations.end()) return nullptr;
    *cursor = next->first + 1;
    return &next->second;
}
