// The recording fakes of CommanderFakes.h. Linked before the libraries, so
// they stand in for the message layer's builders, the front end's web link,
// the HUD child controls and the avatars' queries.
#include "Products/Kv/GameView/Tests/Commander/CommanderFakes.h"

#include <string>

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/GameView/GmAgentDoll.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/GameView/GmEffect.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"

CommanderFakes& CommanderFake()
{
    static CommanderFakes fakes;
    return fakes;
}

namespace {

void Sent(uint32_t id, std::initializer_list<uint32_t> args)
{
    std::string s = std::to_string(id) + "(";
    bool first = true;
    for (const uint32_t a : args) {
        s += (first ? "" : ",") + std::to_string(a);
        first = false;
    }
    CommanderFake().sent.push_back(s + ")");
}

uint32_t ChildProc(const FrMsgRecord* record, uintptr_t arg, void* out, bool effects = false)
{
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) {
        std::string value;
        if (record->message == GM_AGENT_DOLL_MSG_FRAMING && arg != 0) {
            const auto* w = reinterpret_cast<const uint32_t*>(arg);
            value = "{" + std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]) + "}";
        } else if (record->message == 84 && arg != 0) {
            const auto* w = reinterpret_cast<const uint32_t*>(arg);
            value = "{" + std::to_string(w[0]) + "," + std::to_string(w[1]) + "}";
        } else if (effects && record->message == GMEFFECT_MSG_ICON_SIZE) {
            value = arg != 0 ? std::to_string(int(*reinterpret_cast<const float*>(arg))) : "null";
        } else {
            value = std::to_string(arg);
        }
        CommanderFake().childMsgs.push_back(std::to_string(FrGetChildId(record->frame)) + ":" +
                                            std::to_string(record->message) + ":" + value);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

void CharMsgSend13(uint32_t a, uint32_t b) { Sent(13, {a, b}); }
void CharMsgSend14(uint32_t a, uint32_t b) { Sent(14, {a, b}); }
void CharMsgSend15(uint32_t a) { Sent(15, {a}); }
void CharMsgSend39() { Sent(39, {}); }
void CharMsgSend52(uint32_t a) { Sent(52, {a}); }
void CharMsgSend76(uint32_t a) { Sent(76, {a}); }

void UiOpenUrl(uint32_t linkId) { CommanderFake().links.push_back(linkId); }

uint32_t GmEffectProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out, true); }
uint32_t GmSkBarProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out); }
uint32_t GmAgentStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out); }
uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out); }

bool AgIsActive(uint32_t agent) { return agent != 0 && !CommanderFake().inactive[agent]; }
uint32_t AvGetType(uint32_t agent) { return CommanderFake().characters.count(agent) != 0 ? 219 : 512; }
uint32_t AvGetCharAllegiance(uint32_t agent)
{
    const auto it = CommanderFake().characters.find(agent);
    return it != CommanderFake().characters.end() ? it->second : 7;
}

CharCliName CharCliGetAgentName(uint32_t agent)
{
    const auto it = CommanderFake().names.find(agent);
    if (it == CommanderFake().names.end()) return CharCliName{nullptr, TextEncodeId(3)};
    return CharCliName{it->second.c_str(), nullptr};
}

uint32_t CharCliGetAgentBundleItem(uint32_t agent)
{
    const auto it = CommanderFake().bundles.find(agent);
    return it != CommanderFake().bundles.end() ? it->second : 0;
}

EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t, uint32_t) { return TextEncodeId(item); }

// The roster label of an agent: a fixed text per agent.
EncodedText GmAgentProfessionText(uint32_t agent, bool) { return TextEncodeId(900 + agent); }
