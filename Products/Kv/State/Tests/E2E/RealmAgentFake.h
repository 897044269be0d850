// The end-to-end tests' agent layer: a recording fake of the agent
// messages' handlers (codes 19-36). It keeps what each message said and
// plays the agent manager's part for the character client: an agent of
// type 1 is made by the registered factory and told it was created, its
// server value and its removal; its position and allegiance answer the test
// kit's agent queries.
#pragma once

#include <cstdint>
#include <vector>

struct RealmAgentLog {
    struct Created {
        uint32_t agent;
        uint32_t typeWord;
        uint32_t type;
        float x;
        float y;
        float speed;
    };
    struct Point {
        uint32_t agent;
        float x;
        float y;
    };
    std::vector<Created> created;          // 21
    std::vector<uint32_t> removed;         // 22
    std::vector<Point> moves;              // 30: the targets
    std::vector<Point> placed;             // 33
    std::vector<uint32_t> stopped;         // 29
    uint32_t ticks = 0;                    // 19
    uint32_t resets = 0;                   // 20
    uint32_t others = 0;                   // every other agent message

};

extern RealmAgentLog g_realmAgents;

// Empties the log and forgets every agent made (call before each test).
void RealmAgentReset();
