// The recording fakes of CommanderFakes.h. Linked before the libraries, so
// they stand in for the message layer's builders, the front end's web link,
// the HUD child controls and the avatars' queries.
#include "Products/Kv/GameView/Tests/Commander/CommanderFakes.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/GameView/GmAgentDoll.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/GameView/GmEffect.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"

// Replaces calls the windows under test make with versions that record what they are given or
// answer from tables a test fills in. Everything goes through the one CommanderFakes object
// returned here, built on first use and kept for the life of the process, so entries from one test
// stay until something clears them. Outgoing messages, links and child control messages are
// appended to its lists in call order. Queries about agents look up its maps and fall back to a
// fixed default for an agent that is not listed.
CommanderFakes& CommanderFake()
{
    static CommanderFakes fakes;
    return fakes;
}

namespace {

// Builds the text a test compares against: id 13 with 31 and 1 becomes "13(31,1)", and an empty
// list still gets its brackets, as in "39()".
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

// Records messages from FR_MSG_CONTROL up to but not including FR_MSG_UI and answers 0 without
// writing to out. Messages outside that range go to the base procedure, so ordinary frame handling
// still runs.
uint32_t ChildProc(const FrMsgRecord* record, uintptr_t arg, void* out, bool effects = false)
{
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) {
        std::string value;
        // The argument is read as a pointer to three words here, so the null test must come first;
        // a null one falls through to the last branch and is recorded as "0".
        if (record->message == GM_AGENT_DOLL_MSG_FRAMING && arg != 0) {
            const auto* w = reinterpret_cast<const uint32_t*>(arg);
            value = "{" + std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]) + "}";
        } else if (record->message == 84 && arg != 0) {
            const auto* w = reinterpret_cast<const uint32_t*>(arg);
            value = "{" + std::to_string(w[0]) + "," + std::to_string(w[1]) + "}";
        } else if (effects && record->message == GMEFFECT_MSG_ICON_SIZE) {
            // The cast drops the fraction, so 24.5 is recorded as "24"; a null pointer stays
            // distinguishable as "null".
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

// The caller must pass n words that can be read at arg. With n = 3 and words 0, 0, 14 the result
// is "{0,0,14}".
std::string Words(uintptr_t arg, int n)
{
    if (arg == 0) return "null";
    const auto* w = reinterpret_cast<const uint32_t*>(arg);
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i != 0 ? "," : "") + std::to_string(w[i]);
    return s + "}";
}

// The doll control: its messages with their records.
uint32_t DollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message < FR_MSG_CONTROL || record->message >= FR_MSG_UI) return FrCallBaseProc(record, arg, out);
    std::string value;
    switch (record->message) {
    case GM_DOLL_MSG_FRAMING:
    case GM_DOLL_MSG_ITEM: value = Words(arg, 3); break;
    case GM_DOLL_MSG_VIEW: value = Words(arg, 2); break;
    case GM_DOLL_MSG_COMPOSITE: {
        // The argument points to a handle, so it is read once to get the handle itself, which is
        // then only compared, not opened or closed.
        const void* const given = arg != 0 ? *reinterpret_cast<const HHandle*>(arg) : nullptr;
        value = arg == 0                                    ? "0"
                : given == CommanderFake().portraitComposite ? "composite"
                : given == CommanderFake().portraitModel     ? "model"
                                                              : "other";
        break;
    }
    // Only whether a pointer was given is recorded, so a test cannot tell one opacity from
    // another.
    case GM_DOLL_MSG_OPACITY: value = arg != 0 ? "alpha" : "null"; break;
    default: value = std::to_string(arg); break;
    }
    CommanderFake().childMsgs.push_back(std::to_string(FrGetChildId(record->frame)) + ":" +
                                        std::to_string(record->message) + ":" + value);
    return 0;
}

} // namespace

uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return DollProc(record, arg, out); }

// A portrait is a composite and its model, two handles of their own types.
uint32_t AvGetPortrait(uint32_t agent, HHandle* handle, HHandle* model)
{
    *handle = nullptr;
    *model = nullptr;
    // An agent without an entry reads as false, and the caller gets 0 with both handles already
    // null.
    if (!CommanderFake().portraits[agent]) return 0;
    *handle = HandleCreate(new CRefCounted, u"HComposite", 0, nullptr, nullptr);
    *model = HandleCreate(new CRefCounted, u"HModel", 0, nullptr, nullptr);
    // One pair is remembered, so a second portrait replaces it and the doll then records the
    // earlier agent's handles as "other".
    CommanderFake().portraitComposite = *handle;
    CommanderFake().portraitModel = *model;
    return 1;
}

uint32_t CharCliGetAgentValue(uint32_t agent)
{
    const auto it = CommanderFake().composites.find(agent);
    return it != CommanderFake().composites.end() ? it->second : 0;
}

uint32_t CharCliGetAgentValueA(uint32_t agent, uint32_t k)
{
    // Looking up an unlisted agent adds an empty list, so each index fails the size test below and
    // yields 0.
    const auto& words = CommanderFake().equipment[agent];
    return k < words.size() ? words[k].first : 0;
}

uint32_t CharCliGetAgentValueB(uint32_t agent, uint32_t k)
{
    const auto& words = CommanderFake().equipment[agent];
    return k < words.size() ? words[k].second : 0;
}

const uint32_t* CharCliGetAgentNameRecord(uint32_t agent)
{
    // One buffer serves all agents: the pointer stays valid after the return, but the next
    // successful call overwrites its contents.
    static uint32_t record[8];
    const auto it = CommanderFake().nameFlags.find(agent);
    if (it == CommanderFake().nameFlags.end()) return nullptr;
    std::fill(std::begin(record), std::end(record), 0u);
    record[4] = it->second;
    return record;
}

void CharMsgSend13(uint32_t a, uint32_t b) { Sent(13, {a, b}); }
void CharMsgSend14(uint32_t a, uint32_t b) { Sent(14, {a, b}); }
void CharMsgSend15(uint32_t a) { Sent(15, {a}); }
void CharMsgSend39() { Sent(39, {}); }
void CharMsgSend52(uint32_t a) { Sent(52, {a}); }
void CharMsgSend76(uint32_t a) { Sent(76, {a}); }

void UiOpenUrl(uint32_t linkId) { CommanderFake().links.push_back(linkId); }

// Passing true makes the icon size message read its argument as a float pointer; the other child
// controls record that number's argument as a plain value.
uint32_t GmEffectProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out, true); }
uint32_t GmSkBarProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out); }
uint32_t GmAgentStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out); }
uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ChildProc(record, arg, out); }

// Agents count as active unless marked otherwise, except agent 0, which never does.
bool AgIsActive(uint32_t agent) { return agent != 0 && !CommanderFake().inactive[agent]; }
// Tests for presence in the map, not the stored value, so a character with allegiance 0 still has
// type 219.
uint32_t AvGetType(uint32_t agent) { return CommanderFake().characters.count(agent) != 0 ? 219 : 512; }
uint32_t AvGetCharAllegiance(uint32_t agent)
{
    const auto it = CommanderFake().characters.find(agent);
    return it != CommanderFake().characters.end() ? it->second : 7;
}

CharCliName CharCliGetAgentName(uint32_t agent)
{
    const auto it = CommanderFake().names.find(agent);
    // Exactly one member of the result is set: encoded text for an unlisted agent, the plain name
    // otherwise.
    if (it == CommanderFake().names.end()) return CharCliName{nullptr, TextEncodeId(3)};
    // The pointer refers to the string held in the map, so it is good only until that name is
    // changed or removed.
    return CharCliName{it->second.c_str(), nullptr};
}

uint32_t CharCliGetAgentBundleItem(uint32_t agent)
{
    const auto it = CommanderFake().bundles.find(agent);
    return it != CommanderFake().bundles.end() ? it->second : 0;
}

// The item number itself becomes the text id, so different items give different names; the other
// two arguments have no effect.
EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t, uint32_t) { return TextEncodeId(item); }

// The roster label of an agent: a fixed text per agent.
EncodedText GmAgentProfessionText(uint32_t agent, bool) { return TextEncodeId(900 + agent); }
