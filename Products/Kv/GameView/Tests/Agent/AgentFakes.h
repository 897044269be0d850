// The agent panels' recording fakes: scripted avatars (type, flags,
// allegiance, bars, colour, marker, professions), the selection's current
// agent and its setting, the map and party queries the panels read, the
// character client's requests and names, the walk, the call-out key, and
// the front end's stat bar and drop menu as recording procedures (their
// messages 64 and up are kept; everything goes on to the base).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/Agent/AvChar.h"
#include "Engine/Controls/Fr.h"

struct AgentFakeAvatar {
    uint32_t type = 219;
    uint32_t flags = 0;
    uint32_t allegiance = 3;
    AvBarInfo health{1, 100, 0, 1, 0};
    AvBarInfo energy{1, 30, 0, 1, 0};
    uint32_t colourIndex = 0;
    uint32_t colour = 0xFFFF0000;
    uint32_t marker = 0;
    uint32_t primary = 0;
    uint32_t secondary = 0;
    uint32_t level = 0;
    uint32_t extra = 0;
    uint32_t entryValue = 0;
    uint32_t item = 0;
    std::u16string name;
};

// One message a recorded procedure received: the receiving frame's child
// id, the message and its argument (message 70's text copied).
struct AgentFakeMsg {
    int32_t childId;
    uint32_t message;
    uintptr_t arg;
    std::vector<uint16_t> text;
};

// One menu entry added: value, whether it is the disabled kind, its icon
// procedure and its caption.
struct AgentFakeEntry {
    uint32_t value;
    bool disabled;
    FrProc icon;
    std::vector<uint16_t> caption;
};

struct AgentFakes {
    std::map<uint32_t, AgentFakeAvatar> chars;   // agents with scripted avatars (AvExists from HudFake().avatars)
    uint32_t instanceType = 1;
    uint32_t mapFlags = 0;
    uint32_t mapKind = 0;                        // MsCliGetMapKind
    bool observing = false;
    bool callKey = false;
    uint32_t ownAgent = 0;                       // CharCliGetPlayerAgentId
    std::map<uint32_t, uint32_t> playerAgents;   // player -> agent
    std::map<uint32_t, std::u16string> playerNames;
    std::map<uint32_t, uint32_t> ownParty;       // player -> PyCliPartyQuery answer
    uint32_t weapon = 0;                         // the own equipment's slot 0
    uint32_t weaponFlags = 0;                    // its 32-bit item flags
    uint32_t bundle = 0;
    std::vector<std::string> calls;              // requests, walks, selection changes, "move order"
    std::vector<AgentFakeMsg> bars;              // stat bar messages 64 and up
    std::vector<AgentFakeEntry> menu;            // drop menu entries
    uint32_t refills = 0;                        // drop menu message 68
};
AgentFakes& AgentFake();
// Clears the fakes (the fixture's start).
void AgentFakeReset();
// The bar messages of one child id, in order, as {message, argument} pairs
// (the argument as a signed number).
std::vector<std::pair<uint32_t, int64_t>> AgentBarMsgs(int32_t childId);

// A spy pushed on a frame's procedure stack: it keeps the frame's control
// messages (64 and up, below the UI ids) with their argument (for 65 the
// pointed-to colour word) and passes them on.
void AgentSpyOn(HFrame frame);
std::vector<std::pair<uint32_t, uint32_t>>& AgentSpied();

// The fades asked for (FrFadeAlpha is recorded; the frame takes the end
// opacity at once).
struct AgentFakeFade {
    int32_t childId;
    uint32_t flags;
    float start, end, duration;
};
std::vector<AgentFakeFade>& AgentFades();
