// AgType: the agent types and their factories. A module that owns a kind of
// agent registers the factory of its type in the current property context's
// agent manager; when the server creates an agent of that type the factory
// makes the module's per-agent data and names the callback that receives
// the agent's notifications, in order, from created (kind 0) to removed
// (kind 1), after which the module forgets the agent.
#pragma once

#include <cstdint>

// One notification as the callback receives it.
struct AgNotification {
    uint32_t kind;        // 0 created, 1 removed, 2 server value, 3 allegiance changed,
                          // 4 move stopped, 5 arrived, 6 turn stopped, 7 turn finished
    uint32_t agent;
    uint32_t type;
    void* data;           // the per-agent data the factory returned
    uint32_t other;       // other agent id, 0 for none
    uint32_t otherType;
    void* otherData;
    uint32_t value;       // server value, new allegiance or the move or turn word
};

using AgNotifyCallback = void (*)(const AgNotification* notification);

// What a factory returns: the agent's notification callback (not null) and
// its per-agent data (owned by the module, may be null).
struct AgFactoryResult {
    AgNotifyCallback callback;
    void* data;
};

// Called with the agent id, its type word and a reserved 0.
using AgFactory = AgFactoryResult (*)(uint32_t agent, uint32_t typeWord, uint32_t reserved);

// Registers the factory of agent type 1-8 in the current property context's
// agent manager; a second registration replaces the first. Main context.
void AgRegisterType(uint32_t type, AgFactory factory);
