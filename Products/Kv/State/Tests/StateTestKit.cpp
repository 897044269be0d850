// The game-state test kit: recording fakes and the notification recorder.
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "Products/Kv/State/Tests/StateKitMsgs.h"

#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndStop.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <gtest/gtest.h>

StateKit g_stateKit;

namespace {

std::string Call(const char* name, std::initializer_list<uint64_t> args)
{
    if (g_stateKit.quiet)
        return {};
    // Written in place: the stream benchmark records every call.
    std::string text;
    text.reserve(std::strlen(name) + 2 + 11 * args.size());
    text += name;
    text += '(';
    char digits[24];
    bool first = true;
    for (uint64_t a : args) {
        if (!first)
            text += ',';
        text.append(digits, std::to_chars(digits, digits + sizeof digits, a).ptr);
        first = false;
    }
    text += ')';
    return text;
}

// The character context's slot, registered as the program's game library does.
struct CSlotRegistrar {
    CSlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_CHARACTER, [] { return ChCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_CHARACTER, [](void* c) { ChCliContextDestroy(c); });
    }
};
const CSlotRegistrar kRegistrar;

// Record layouts of the ids the recorder copies: how many 32-bit fields,
// and whether a text pointer follows them (or, without fields, leads).
struct Layout {
    uint32_t words;
    bool text;
    bool value;         // the argument is the value itself
    uint32_t pointee = 0;  // words of the record a pointer after the first word points at, appended
};

// A pointee whose word count is the record's first word.
constexpr uint32_t kCounted = 0xFFFFFFFFu;

const std::map<uint32_t, Layout> kLayouts = {
    {UI_MSG_OWN_AGENT_COMMAND, {1, false, false}},
    {UI_MSG_AGENT_INIT_REPORTING, {0, false, false}},
    {UI_MSG_OWN_PLAYER, {1, false, false}},
    {UI_MSG_MINION_NAME, {1, true, false}},
    {UI_MSG_BUNDLE_EQUIPPED, {2, false, false}},
    {UI_MSG_BUNDLE_REMOVED, {1, false, false}},
    {UI_MSG_HENCHMAN_ADDED, {1, false, false}},
    {UI_MSG_HENCHMAN_REMOVED, {1, false, false}},
    {UI_MSG_PLAYER_LINK, {0, false, true}},
    {UI_MSG_OWN_STOPPED, {0, false, false}},
    {UI_MSG_PLAYER_TITLE, {2, false, false}},
    {UI_MSG_SKILL_REPLACED, {0, false, true}},
    {UI_MSG_MORALE, {2, false, false}},
    {UI_MSG_PROFESSION_BITS, {2, false, false}},
    {UI_MSG_PROFESSION, {3, false, false}},
    {UI_MSG_ATTRIB_HIDDEN, {2, false, false}},
    {UI_MSG_ATTRIB_POINTS, {2, false, false}},
    {UI_MSG_ATTRIB_VALUE2, {2, false, false}},
    {UI_MSG_ATTRIB_RECORD, {1, false, false, 5}},
    {UI_MSG_BUFF_SOURCE_ADDED, {1, false, false, 4}},
    {UI_MSG_BUFF_SOURCE_REMOVED, {2, false, false}},
    {UI_MSG_BUFF_TARGET_ADDED, {1, false, false, 6}},
    {UI_MSG_BUFF_TARGET_RENEWED, {3, false, false}},
    {UI_MSG_BUFF_TARGET_REMOVED, {0, false, true}},
    {UI_MSG_OBSERVER_RANKING, {1, false, false, kCounted}},
    {UI_MSG_SCORE_TABLE_SET, {0, false, false}},
    {UI_MSG_SCORE_TABLE_ROW, {1, false, false}},
    {UI_MSG_SKILL_COPY_ADDED, {3, false, false}},
    {UI_MSG_SKILL_COPY_REMOVED, {2, false, false}},
    {UI_MSG_KNOWN_SKILLS, {0, false, false}},
    {UI_MSG_SKILL_CHARGE_GAINED, {2, false, false}},
    {UI_MSG_SKILL_CHARGES, {1, false, false}},
    {UI_MSG_SKILL_BAR, {1, false, false}},
    {UI_MSG_SKILL_DISABLED, {3, false, false}},
    {UI_MSG_SKILL_WAITING, {4, false, false}},
    {UI_MSG_SKILL_ACTIVATION, {4, false, false}},
    {UI_MSG_SKILL_RECHARGE, {5, false, false}},
    // The map and mission client's (of the centre text and the map position
    // the first text only).
    {UI_MSG_CENTRE_TEXT, {0, true, false}},
    {UI_MSG_MAP_FLAGS, {0, false, false}},
    {UI_MSG_CLOCK_GONE, {0, false, false}},
    {UI_MSG_CLOCK, {2, true, false}},
    {UI_MSG_MAP_POSITION, {0, true, false}},
    {UI_MSG_OBJECTIVE_ADDED, {1, false, false}},
    {UI_MSG_OBJECTIVE_REMOVING, {1, false, false}},
    {UI_MSG_OBJECTIVE_CHANGED, {1, false, false}},
    {UI_MSG_DISTRICT_REGION, {0, false, true}},
    {UI_MSG_GAME_CLOSED, {1, false, false}},
    {UI_MSG_GAME_CONNECTING, {3, false, false}},
    {UI_MSG_TRAVEL_RESULT, {8, false, false}},
    // The item client's.
    {UI_MSG_ITEM_BAG_ATTACHED, {3, false, false}},
    {UI_MSG_ITEM_BAG_COMPACTED, {2, false, false}},
    {UI_MSG_ITEM_BAGS_SWAPPED, {3, false, false}},
    {UI_MSG_ITEM_BAG_DETACHED, {2, false, false}},
    {UI_MSG_ITEM_BAG_RESIZED, {3, false, false}},
    {UI_MSG_ITEM_ACTIVE_SET, {2, false, false}},
    {UI_MSG_ITEM_306, {2, false, false}},
    {UI_MSG_ITEM_SET_GIVEN, {2, false, false}},
    {UI_MSG_ITEM_GOLD, {2, false, false}},
    {UI_MSG_ITEM_STORAGE_GOLD, {2, false, false}},
    {UI_MSG_ITEM_IN_SLOT, {4, false, false}},
    {UI_MSG_ITEM_EQUIPPED, {4, false, false}},
    {UI_MSG_ITEM_SET_MASK, {3, false, false}},
    {UI_MSG_ITEM_LEFT_SLOT, {4, false, false}},
    {UI_MSG_ITEM_UNEQUIPPED, {3, false, false}},
    {UI_MSG_ITEM_300, {1, false, false}},
    {UI_MSG_ITEM_301, {2, false, false}},
    {UI_MSG_ITEM_337, {1, false, false}},
    {UI_MSG_ITEM_MERCHANT_LIST, {2, false, false}},
    // The account client's (of 0x100000c3 the text's first two units).
    {UI_MSG_TEMPLATE_ADDED, {0, false, true}},
    {UI_MSG_TEMPLATE_REMOVED, {0, false, true}},
    {UI_MSG_TEMPLATES_LISTED, {0, false, true}},
    {UI_MSG_TEMPLATE_REPLACED, {0, false, true}},
    {UI_MSG_ACCT_NOTICE_CLEARED, {1, false, false}},
    {UI_MSG_ACCT_UPGRADE_LOCKED, {1, false, false}},
    {UI_MSG_ACCT_SKILL_LOCKED, {1, false, false}},
    {UI_MSG_ACCT_NOTICE, {4, false, false}},
    {UI_MSG_ACCT_NOTICES, {0, false, false}},
    {UI_MSG_ACCT_UPGRADE, {1, false, false}},
    {UI_MSG_ACCT_SKILL, {2, false, false}},
    {UI_MSG_ACCT_SKILLS, {0, false, false}},
    {UI_MSG_ACCT_11, {1, false, false}},
    {UI_MSG_ACCT_UPGRADES_LOADED, {0, false, false}},
    {UI_MSG_ITEM_EXCHANGE_NEW, {1, false, false}},
    {UI_MSG_ITEM_EXCHANGE_OLD, {1, false, false}},
    {UI_MSG_ITEM_EQUIP_RECORD, {1, false, false}},
    {UI_MSG_ITEM_EXCHANGE_SAME, {1, false, false}},
    {UI_MSG_ITEM_345, {5, false, false}},
    {UI_MSG_ITEM_346, {0, false, false}},
    {UI_MSG_ITEM_347, {0, false, false}},
    {UI_MSG_ITEM_348, {0, false, false}},
    {UI_MSG_ITEM_349, {1, false, false}},
    {UI_MSG_ITEM_330, {3, false, false}},
    {UI_MSG_ITEM_CHANGED, {1, false, false}},
    {UI_MSG_ITEM_FILES_LOADED, {1, false, false}},
    {UI_MSG_ITEM_352, {5, false, false}},
    {UI_MSG_ITEM_351, {2, false, false}},
    {UI_MSG_ITEM_353, {0, false, false}},
    {UI_MSG_ITEM_354, {0, false, false}},
    {UI_MSG_ITEM_355, {1, false, false}},
    // The chat line of the character client and the text channel (the
    // encoded text's words, up to its terminator, as the text).
    {UI_MSG_CHAT_LINE, {1, true, false}},
    // The chat input's completion names (the array: its pointer as the
    // value) and the chat log's log-in notice.
    {0x1000007d, {0, false, true}},
    {0x10000144, {3, false, false}},
    // The hero store's (the pool entry's and the activated entry's first
    // words: hero id and agent id).
    {0x10000038, {2, false, false}},
    {0x10000039, {2, false, false}},
    // The guild and trade clients' messages of the end-to-end road (records
    // of names and texts: their pointer as the value).
    {0x100000c8, {0, false, true}},
    {0x100000ce, {1, false, false}},
    {0x100000d5, {0, false, true}},
    {0x100000d6, {1, false, false}},
    {0x100000d9, {0, false, true}},
    {0x10000101, {1, false, false}},
    {0x1000015e, {2, false, false}},
    {0x10000164, {0, false, false}},
    // The map and mission client's sub-stores: observed matches, feat
    // boards, tournaments (the reminder's record pointer as the value) and
    // the manifest's skill ids (count, then the ids).
    {0x1000010c, {0, false, false}},
    {0x10000084, {2, false, false}},
    {0x10000113, {0, false, false}},
    {0x10000159, {0, false, false}},
    {0x1000015a, {2, false, false}},
    {0x1000013a, {0, false, true}},
    {0x10000110, {1, false, false, kCounted}},
    // The party client's messages of the end-to-end road (the search
    // entries' records: their pointer as the value).
    {0x10000111, {2, false, false}},
    {0x1000011f, {0, false, false}},
    // The party's player messages of the busy-town stream ({party, entry}:
    // the party; {party, player}).
    {0x10000120, {1, false, false}},
    {0x10000121, {1, false, false}},
    {0x10000123, {1, false, false}},
    {0x10000125, {2, false, false}},
    {0x10000126, {1, false, false}},
    {0x10000114, {1, true, false}},
    {0x10000130, {0, false, true}},
    {0x10000131, {1, false, false}},
    // The cut-scene player's messages: the camera request and the title
    // (records of pointers: their address as the value), the interface's
    // event {a, b}, the begin's flag (the value), the caption (its text
    // leads), the start and the end (no record), the fade-out {seconds} and
    // the fade to a colour {seconds, colour, mode}.
    {0x1000006e, {0, false, true}},
    {0x10000074, {2, false, false}},
    {0x10000075, {0, false, true}},
    {0x10000076, {0, true, false}},
    {0x10000077, {0, false, true}},
    {0x10000079, {0, false, false}},
    {0x1000007a, {0, false, false}},
    {0x1000007b, {1, false, false}},
    {0x1000007c, {3, false, false}},
};

class CHandleObject : public CRefCounted {};

std::map<HHandle, uint32_t> g_handleTags;

void OnHandleClosed(HHandle handle)
{
    g_stateKit.calls.push_back(Call("Close", {g_handleTags[handle]}));
    g_handleTags.erase(handle);
}

} // namespace

CStateMsgRecorder::CStateMsgRecorder() { StateMsgAddObserver(0x10000000u, 0x1fffffffu, this); }
CStateMsgRecorder::~CStateMsgRecorder() { StateMsgRemoveObserver(this); }

void CStateMsgRecorder::OnStateMsg(uint32_t id, const void* arg)
{
    StateMsgCopy copy{id, {}, {}, 0};
    const auto layout = kLayouts.find(id);
    if (layout == kLayouts.end()) {
        ADD_FAILURE() << "the recorder does not know the record of 0x" << std::hex << id;
    } else if (layout->second.value) {
        copy.value = reinterpret_cast<uintptr_t>(arg);
    } else if (layout->second.words > 0 || layout->second.text) {
        EXPECT_NE(arg, nullptr) << "0x" << std::hex << id;
        if (arg != nullptr) {
            const auto* words = static_cast<const uint32_t*>(arg);
            copy.words.assign(words, words + layout->second.words);
            if (layout->second.pointee > 0) {
                const uint32_t* pointee = nullptr;
                std::memcpy(&pointee, static_cast<const char*>(arg) + sizeof(void*), sizeof(pointee));
                const uint32_t n = layout->second.pointee == kCounted ? words[0] : layout->second.pointee;
                if (n > 0) {
                    EXPECT_NE(pointee, nullptr) << "0x" << std::hex << id;
                }
                if (pointee != nullptr)
                    copy.words.insert(copy.words.end(), pointee, pointee + n);
            }
            if (layout->second.text) {
                // The text pointer follows the words (aligned), or leads a
                // record without words (the centre text, the map position).
                const size_t at = layout->second.words == 0 ? 0 : sizeof(void*);
                const char16_t* text = nullptr;
                std::memcpy(&text, static_cast<const char*>(arg) + at, sizeof(text));
                copy.text = text != nullptr ? text : u"";
            }
        }
    } else {
        EXPECT_EQ(arg, nullptr) << "0x" << std::hex << id;
    }
    messages.push_back(copy);
}

std::vector<uint32_t> CStateMsgRecorder::Ids() const { return StateKitIds(messages); }

std::vector<StateMsgCopy> CStateMsgRecorder::Of(uint32_t id) const { return StateKitOf(messages, id); }

CStateContext::CStateContext() : m_previous(PropGetContext()), m_context(PropCreate(0))
{
    PropSetContext(m_context);
}

CStateContext::~CStateContext()
{
    PropSetContext(m_previous);
    PropDestroy(m_context);
}

std::string StateKitCall(const char* name, std::initializer_list<uint64_t> args)
{
    return Call(name, args);
}

HHandle StateKitHandle(uint32_t tag)
{
    HHandle handle = HandleCreate(new CHandleObject(), u"HSound", 0, OnHandleClosed, nullptr);
    g_handleTags[handle] = tag;
    return handle;
}

// Fakes of the neighbours ------------------------------------------------------

void FrBroadcastMsg(uint32_t id, const void*, void*)
{
    g_stateKit.frameMsgs.push_back(id);
}

void SndStop(HHandle sound, uint32_t fadeMs)
{
    g_stateKit.calls.push_back(Call("SndStop", {g_handleTags[sound], fadeMs}));
}

// A sound without a position (the chat log's whisper sound): its name's two
// units and the flags.
HSound SndPlay(const char16_t* reference, uint32_t flags)
{
    g_stateKit.calls.push_back(Call("SndPlay", {reference[0], reference[0] != 0 ? reference[1] : 0u, flags}));
    return 0;
}

// A sound started at a position: a handle tagged with the sound number (the
// calls record the name's first unit, the flags, the position's bits and
// the range).
HSound SndPlay3d(const char16_t* reference, uint32_t flags, const Vec3* position, float range)
{
    g_stateKit.calls.push_back(Call("SndPlay3d", {reference[0], flags, std::bit_cast<uint32_t>(position->x),
                                                  std::bit_cast<uint32_t>(position->y),
                                                  std::bit_cast<uint32_t>(position->z),
                                                  std::bit_cast<uint32_t>(range)}));
    return StateKitHandle(++g_stateKit.sounds);
}

float MapGetAltitude(float, float, uint32_t, float search)
{
    return g_stateKit.altitude + search;
}

void AvCharCommand77(uint32_t agent, uint32_t a, uint32_t b)
{
    g_stateKit.calls.push_back(Call("AvCharCommand77", {agent, a, b}));
}

void AvResetPlayerRecord(uint32_t agent)
{
    g_stateKit.calls.push_back(Call("AvResetPlayerRecord", {agent}));
}

void PyCliAddMinion(uint32_t party, uint32_t agent)
{
    g_stateKit.calls.push_back(Call("PyCliAddMinion", {party, agent}));
}

void PyCliRemoveMinion(uint32_t party, uint32_t agent)
{
    g_stateKit.calls.push_back(Call("PyCliRemoveMinion", {party, agent}));
}

void AvEquipCharPart(uint32_t agent, uint32_t part, uint32_t item)
{
    g_stateKit.calls.push_back(Call("AvEquipCharPart", {agent, part, item}));
}

void AvUnequipCharPart(uint32_t agent, uint32_t part)
{
    g_stateKit.calls.push_back(Call("AvUnequipCharPart", {agent, part}));
}

bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    const auto it = g_stateKit.itemTypes.find(item);
    if (it == g_stateKit.itemTypes.end())
        return false;
    *out = ItCliItemModel{item + 1000, it->second, 0};
    return true;
}

namespace {

bool Vector(const std::map<uint32_t, std::array<float, 2>>& table, float* out, uint32_t agent)
{
    const auto it = table.find(agent);
    out[0] = it == table.end() ? 0 : it->second[0];
    out[1] = it == table.end() ? 0 : it->second[1];
    return it != table.end();
}

} // namespace

bool AgGetDirection(float* out, uint32_t agent) { return Vector(g_stateKit.direction, out, agent); }
bool AgGetVelocity(float* out, uint32_t agent) { return Vector(g_stateKit.velocity, out, agent); }

void AgMoveTo(uint32_t, const AgPoint* point, float factor, uint32_t mode, uint32_t sequence)
{
    g_stateKit.moves.push_back({*point, factor, mode, sequence});
}

void AgSetFacing(uint32_t agent, const float*, uint32_t mode)
{
    g_stateKit.calls.push_back(Call("AgSetFacing", {agent, mode}));
}

void AgRotateTo(uint32_t, uint32_t, float angle, float rate)
{
    g_stateKit.rotations.push_back({angle, rate});
}

void AgStopMove(uint32_t agent, uint32_t word) { g_stateKit.calls.push_back(Call("AgStopMove", {agent, word})); }
void AgStopTurn(uint32_t agent, uint32_t word) { g_stateKit.calls.push_back(Call("AgStopTurn", {agent, word})); }
void AgTrackRelease(uint32_t agent) { g_stateKit.calls.push_back(Call("AgTrackRelease", {agent})); }
bool AgTrackHolds(uint32_t agent) { return agent != 0 && agent == g_stateKit.trackHeld; }
void AgTrackReleaseAll() { g_stateKit.calls.push_back(Call("AgTrackReleaseAll", {})); }

void MapPathMove(const AgPoint*, const float*, uint32_t mode, uint32_t capacity, uint32_t* count, AgPoint* out)
{
    EXPECT_EQ(mode, 0u);
    *count = std::min<uint32_t>(capacity, static_cast<uint32_t>(g_stateKit.path.size()));
    std::copy(g_stateKit.path.begin(), g_stateKit.path.begin() + *count, out);
}

void MapPathFind(const AgPoint* start, const AgPoint*, float limit, uint32_t capacity, uint32_t* count, AgPoint* out)
{
    EXPECT_EQ(limit, 10000.0f);
    MapPathMove(start, nullptr, 0, capacity, count, out);
}

// The plain distance, bounded as the map bounds a route's.
float MapPathDistance(const AgPoint* a, const AgPoint* b, float maxDistance, uint32_t)
{
    return std::min(std::hypot(a->x - b->x, a->y - b->y), maxDistance + 1.0f);
}

bool MapGetRect(float* out)
{
    out[0] = out[1] = -1e6f;
    out[2] = out[3] = 1e6f;
    return true;
}

bool MapIsLoaded() { return true; }

// The rest of the current map's unit, which the ground queries of the
// footprints reach: the map in the property slot (none in these tests) and
// its id.
MapContext* MapGetCurrent() { return static_cast<MapContext*>(PropGetSlot(MAP_SLOT)); }
uint32_t MapGetId() { return 0; }
void MapSetId(uint32_t) {}

// The old route calls of the agents: no path data is loaded, so a position
// is on no path map, no route is found and nothing blocks.
uint32_t MapPathLocate(AgPoint*) { return 0; }
float MapPathTimeToBlock(const AgPoint*, const float*, float, const float*, AgPoint*, float*) { return 1.0e9f; }
uint32_t MapPathMove(const AgPoint*, const float*, uint32_t, AgPoint*) { return 0; }
uint32_t MapPathFind(const AgPoint*, const AgPoint*, float, uint32_t, AgPoint*) { return 0; }
float MapPathDistance(const AgPoint*, const AgPoint*, uint32_t) { return std::numeric_limits<float>::infinity(); }

void AvCharCommand60(uint32_t agent, uint32_t value)
{
    g_stateKit.calls.push_back(Call("AvCharCommand60", {agent, value}));
}

void AvCharCommand80(uint32_t agent, uint32_t value)
{
    g_stateKit.calls.push_back(Call("AvCharCommand80", {agent, value}));
}

void AvCharCommand178(uint32_t agent)
{
    g_stateKit.calls.push_back(Call("AvCharCommand178", {agent}));
}

uint32_t AgGetServerTime() { return g_stateKit.serverTime; }

void AgTimerScheduleServer(AgTimerLink* link, uint32_t dueTime)
{
    g_stateKit.queued[link] = dueTime;
}

void AgTimerUnschedule(AgTimerLink* link)
{
    g_stateKit.queued.erase(link);
}

bool AgIsActive(uint32_t agent) { return g_stateKit.active.count(agent) != 0; }

bool AgGetPosition(AgPoint* out, uint32_t agent)
{
    const auto it = g_stateKit.active.find(agent);
    *out = it == g_stateKit.active.end() ? AgPoint{0, 0, 0, 0} : it->second;
    return it != g_stateKit.active.end();
}

void StateKitRunTimers(uint32_t now)
{
    for (;;) {
        // The earliest due link (ties: the smaller key), as the agent clock's queue orders them.
        const void* next = nullptr;
        uint32_t due = 0;
        for (const auto& [link, time] : g_stateKit.queued) {
            const int32_t ahead = static_cast<int32_t>(time - now);
            if (ahead > 0)
                continue;
            if (next == nullptr || static_cast<int32_t>(time - due) < 0) {
                next = link;
                due = time;
            }
        }
        if (next == nullptr)
            break;
        g_stateKit.queued.erase(next);
        g_stateKit.serverTime = due;
        const_cast<AgTimerLink*>(static_cast<const AgTimerLink*>(next))->Fire();
    }
    g_stateKit.serverTime = now;
}

namespace {

// What the fake agent manager of a property context stands for.
struct CFakeAgentMgr {};

} // namespace

CAgentMgr* AgCreateManager()
{
    g_stateKit.managerEvents.push_back(PropGetSlot(CLI_SLOT_CHARACTER) != nullptr ? "create after character"
                                                                                 : "create");
    return reinterpret_cast<CAgentMgr*>(new CFakeAgentMgr());
}

void AgDestroyManager(CAgentMgr* manager)
{
    g_stateKit.managerEvents.push_back(PropGetSlot(CLI_SLOT_CHARACTER) != nullptr ? "destroy before character"
                                                                                 : "destroy");
    delete reinterpret_cast<CFakeAgentMgr*>(manager);
}
