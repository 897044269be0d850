// Recording fakes of the friend list's neighbours in the game-state tests:
// the text channel client (CommText with the client's result-code table,
// CommCliShowText) and the account session's GcSetOnlineStatus. Every call
// is appended to g_friendLog, in order with whatever the test adds itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FriendFakes {
    std::vector<std::string> log;                 // "CommCliShowText(7)", "GcSetOnlineStatus(0)", ...
    std::vector<std::vector<uint16_t>> chat;      // each shown text's words, its terminator included
    std::vector<uint32_t> onlineStatus;           // GcSetOnlineStatus's arguments
    int32_t onlineStatusResult = 0;               // what GcSetOnlineStatus answers

    void Reset() { *this = FriendFakes{}; }
};

extern FriendFakes g_friendFakes;
