// The game-state modules' test kit: recording fakes of the neighbours the
// modules call (frames, avatars, sounds, the mission and party clients), a
// notification recorder that copies every record during its broadcast, and
// a property context whose game-state slots are built as in the program.
#pragma once

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgType.h"
#include "Products/Kv/State/StateMsg.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Every call of a fake, printed with its arguments ("AvCharCommand77(9,3,2)").
struct StateKit {
    std::vector<std::string> calls;
    std::vector<uint32_t> frameMsgs;       // ids handed to FrBroadcastMsg
    uint32_t instanceType = 0;             // MsCliGetInstanceType's answer
    std::vector<uint32_t> teamKeys;        // MsCliFindInstanceEntry: team n's key
    std::vector<uint32_t> teamParties;     // ... and its party id
    std::map<uint32_t, uint32_t> itemTypes;  // ItCliGetItemModel: item -> type (model = item + 1000)
    std::map<uint32_t, std::array<float, 2>> direction;  // AgGetDirection by agent
    std::map<uint32_t, std::array<float, 2>> velocity;   // AgGetVelocity by agent
    std::vector<AgPoint> path;             // MapPathMove's answer (the route distance is the plain one)
    std::vector<std::array<float, 2>> sent57;  // CharMsgSend57's {angle, rate}
    struct Move {
        AgPoint point;
        float factor;
        uint32_t mode;
        uint32_t sequence;
    };
    std::vector<Move> moves;               // AgMoveTo
    struct Rotate {
        float angle;
        float rate;
    };
    std::vector<Rotate> rotations;         // AgRotateTo
    uint32_t serverTime = 0;               // AgGetServerTime
    std::map<uint32_t, AgPoint> active;    // AgIsActive / AgGetPosition by agent
    uint32_t trackHeld = 0;                // the agent AgTrackHolds answers true for
    std::map<const void*, uint32_t> queued;  // AgTimerScheduleServer: link -> due time
    // The agent manager (slot 2) of each property context: "create" and
    // "destroy", with " after character" / " before character" when the
    // character context (slot 11) already or still existed.
    std::vector<std::string> managerEvents;

    // Characters: the avatars that exist (AvGetCharAvatar), the agents'
    // types and per-agent data (AgGetAgentInfo), allegiance words, relations
    // (CharCliGetAgentRelation), pets (CharCliGetPet), whether avatar display
    // is suspended, and the factories registered by type.
    std::map<uint32_t, bool> avatars;
    std::map<uint32_t, std::pair<uint32_t, void*>> agentInfo;
    std::map<uint32_t, uint32_t> allegiance;
    std::map<uint32_t, uint32_t> relation;
    std::map<uint32_t, bool> pets;
    bool suspended = false;
    std::map<uint32_t, AgFactory> factories;
    std::vector<std::u16string> preloaded;  // ModelPreload's names
    uint32_t firstSelected = 0;            // AvSelectGetFirst's answer
    bool holdQueuedCalls = false;          // AvQueueCall keeps the callbacks in queuedCalls
    std::vector<void (*)()> queuedCalls;
    uint32_t sounds = 0;                   // SndPlay3d: handles made (tags 1, 2, ...)
    float altitude = 0;                    // MapGetAltitude: the ground (plus the search start)
    bool quiet = false;                    // calls recorded without their texts (a benchmark's)

    // Clears every record and answer.
    void Reset() { *this = StateKit{}; }
};

extern StateKit g_stateKit;

// One recorded broadcast, its record copied: the 32-bit fields in words,
// the text a pointer field points at in text.
struct StateMsgCopy {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text;
    uintptr_t value;  // the argument itself (messages that pass a value)
};

// Records every UI message of the game-state ids while alive.
class CStateMsgRecorder : public IStateObserver {
public:
    CStateMsgRecorder();
    ~CStateMsgRecorder();
    void OnStateMsg(uint32_t id, const void* arg) override;
    // The ids received, in order.
    std::vector<uint32_t> Ids() const;
    // The messages received with id.
    std::vector<StateMsgCopy> Of(uint32_t id) const;

    std::vector<StateMsgCopy> messages;
};

// A property context built with every registered slot constructor (the
// character context in slot 11), current for the scope.
class CStateContext {
public:
    CStateContext();
    ~CStateContext();
    PropContext* Get() const { return m_context; }

private:
    PropContext* m_previous;
    PropContext* m_context;
};

// The agent clock reaches now: fires every queued link due by then in due
// order (AgGetServerTime answers each one's due time while it runs), then
// the clock reads now.
void StateKitRunTimers(uint32_t now);

// "name(a,b,...)", as the fakes record their calls.
std::string StateKitCall(const char* name, std::initializer_list<uint64_t> args);

// A handle whose closing is recorded as "Close(<tag>)" in g_stateKit.calls.
HHandle StateKitHandle(uint32_t tag);
