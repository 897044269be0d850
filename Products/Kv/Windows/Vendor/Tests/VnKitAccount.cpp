// VnKit: the recording fakes of the hero unlock, account name and guild
// services' neighbours: their requests, the own player's names, the account
// name in use, the own guild and its alliance, the hero figure and the chat.
#include <memory>
#include <string>

#include "Engine/Model/ModelCompositeNpc.h"
#include "Products/Kv/GameView/GmAgentDoll.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Makes recorded names readable in a failed comparison. A unit of 128 or more becomes '?', so two
// names that differ only there look alike in the calls; null gives an empty string.
std::string Ascii(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += *text < 128 ? char(*text) : '?';
    return out;
}

// Writes an encoded text as decimal words with single spaces between them, stopping at the zero
// word. Null and an empty text both give an empty string.
std::string Words(EncodedText text)
{
    std::string out;
    for (const uint16_t* w = text; w != nullptr && *w != 0; ++w) out += (out.empty() ? "" : " ") + std::to_string(*w);
    return out;
}

} // namespace

// A refused request returns before it is recorded, so a test sees both the false answer and no
// call.
bool CharCliSendRequest52(uint32_t value)
{
    if (VnKit().refuseRequests) return false;
    VnKit().calls.push_back("request52 " + std::to_string(value));
    return true;
}
void CharCliSendRequest46(uint32_t a, uint32_t b, uint32_t c)
{
    VnKit().calls.push_back("request46 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}
// The values follow their count, so kind 2, price 100 and the two values 5 and 6 read "request45 2
// 100 2 5 6". With null values the call ends after the count.
void CharCliSendRequest45(uint32_t kind, uint32_t price, uint32_t count, const uint32_t* values)
{
    std::string call = "request45 " + std::to_string(kind) + " " + std::to_string(price) + " " + std::to_string(count);
    for (uint32_t i = 0; i < count && values != nullptr; ++i) call += " " + std::to_string(values[i]);
    VnKit().calls.push_back(call);
}
// A design is read as exactly seven words, so the caller's array must hold that many; null leaves
// the price alone.
void CharCliSendRequest49(uint32_t price, const uint32_t* design)
{
    std::string call = "request49 " + std::to_string(price);
    for (uint32_t i = 0; i < 7 && design != nullptr; ++i) call += " " + std::to_string(design[i]);
    VnKit().calls.push_back(call);
}
// The parts are joined by spaces without quotes, so a name of two words runs on into the tag:
// "register 100 Iron Wolves IRON".
void CharCliSendGuildRegister(uint32_t value, const char16_t* name, const char16_t* tag)
{
    VnKit().calls.push_back("register " + std::to_string(value) + " " + Ascii(name) + " " + Ascii(tag));
}
void CharCliSendRequest71(uint32_t kind, const char16_t* name)
{
    VnKit().calls.push_back("request71 " + std::to_string(kind) + " " + Ascii(name));
}

bool CharCliOwnIsStanding() { return VnKit().standing; }

uint32_t MsCliGetOwnPlayerNumber() { return VnKit().ownPlayer; }
// Number 0 gets no name even when the kit's own player is set to 0. The pointer leads into the
// kit's string, so it lasts until playerName is changed or reset.
const char16_t* CharCliGetPlayerName2(uint32_t n)
{
    return n == VnKit().ownPlayer && n != 0 ? VnKit().playerName.c_str() : nullptr;
}
// The same name wrapped as argument 7 of text 8; the final 0 ends the argument list.
EncodedText CharCliGetPlayerName(uint32_t n)
{
    if (n != VnKit().ownPlayer || n == 0) return nullptr;
    return TextEncodeIdArgs(8, 7, VnKit().playerName.c_str(), 0);
}
const ChCliCharInfo* CharCliGetCharInfo()
{
    // One record serves each call and is refilled from the kit, so a pointer kept from an earlier
    // call shows the newer name.
    static ChCliCharInfo info;
    if (!VnKit().hasCharInfo) return nullptr;
    info.name = VnKit().accountName;
    return &info;
}

uint32_t GuCliGetOwnGuildId() { return VnKit().ownGuild; }
uint32_t GuCliGetOwnRank() { return VnKit().ownRank; }

// The agent doll of the cape designer: its agent, view and cape are recorded.
uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The three recorded messages are answered here and do not reach the base; their pointers are
    // read at once and not kept.
    switch (record->message) {
    case GM_AGENT_DOLL_MSG_AGENT: VnKit().calls.push_back("doll agent " + std::to_string(arg)); return 0;
    case GM_AGENT_DOLL_MSG_VIEW: {
        const auto* const view = reinterpret_cast<const GmDollView*>(arg);
        VnKit().calls.push_back("doll view " + std::to_string(view->preset) + " " + std::to_string(view->jump));
        return 0;
    }
    case GM_AGENT_DOLL_MSG_CAPE: {
        const auto* const cape = reinterpret_cast<const uint32_t*>(arg);
        std::string call = "doll cape";
        for (int i = 0; i < 7 && cape != nullptr; ++i) call += " " + std::to_string(cape[i]);
        VnKit().calls.push_back(call);
        return 0;
    }
    default: return FrCallBaseProc(record, arg, out);
    }
}
const char16_t* GuCliGetGuildName(uint32_t id)
{
    // Looked up with find, since indexing the map would add an empty name for an unknown id and
    // turn the null answer into an empty text.
    const auto found = VnKit().guildNames.find(id);
    return found != VnKit().guildNames.end() ? found->second.c_str() : nullptr;
}
uint32_t GuCliGetAllianceLeader() { return VnKit().allianceLeader; }
// Either output may be null when the caller wants just the other value.
void GuCliGetAllianceFaction(uint32_t* faction, uint32_t* points)
{
    if (faction != nullptr) *faction = VnKit().allianceFaction;
    if (points != nullptr) *points = VnKit().alliancePoints;
}

void CommCliShowText(uint32_t channel, EncodedText text)
{
    VnKit().calls.push_back("chat " + std::to_string(channel) + " " + Words(text));
}

HComposite CompositeCreate(uint32_t fileId, uint32_t secondId, const float*, HModel* model, float* scale)
{
    // No composite is made: the file ids are recorded, and the outputs are still written, with a
    // null model and a scale of 1, so the caller does not read unset values.
    VnKit().calls.push_back("composite " + std::to_string(fileId) + " " + std::to_string(secondId));
    if (model != nullptr) *model = nullptr;
    if (scale != nullptr) *scale = 1;
    return nullptr;
}

// The doll: its framing is recorded; everything else goes to the base.
uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // A framing message with a zero argument has nothing to read, so it goes on to the base
    // unrecorded.
    if (record->message == GM_DOLL_MSG_FRAMING && arg != 0) {
        const auto* const framing = reinterpret_cast<const GmDollFraming*>(arg);
        VnKit().calls.push_back("doll framing " + std::to_string(framing->interaction) + " " +
                                std::to_string(framing->cursor) + " " + std::to_string(framing->preset));
        return 0;
    }
    // Answered with 0 here, so the base does not see composite messages.
    if (record->message == GM_DOLL_MSG_COMPOSITE) return 0;
    return FrCallBaseProc(record, arg, out);
}
