// Recording fakes of the friend list's neighbours in the game-state tests:
// the text channel client (CommText with the client's result-code table,
// CommCliShowText), and the readable form of the friend list's UI messages
// that the tests' recorders write. The account session's GcSetOnlineStatus
// is faked by the unit tests only; the account test runs the real one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FriendRecord;

struct FriendFakes {
    std::vector<std::string> log;                 // "CommCliShowText(7)", "GcSetOnlineStatus(0)", UI messages ...
    std::vector<std::vector<uint16_t>> chat;      // each shown text's words, its terminator included
    std::vector<uint32_t> onlineStatus;           // GcSetOnlineStatus's arguments

    void Reset() { *this = FriendFakes{}; }
};

extern FriendFakes g_friendFakes;

// A name as ASCII (others '?').
std::string FriendAscii(const char16_t* text);
// "slot:name/character tType sStatus mMap" (names as ASCII, others '?').
std::string FriendDescribe(const FriendRecord* record);
// A friend UI message with its record: "added <record>", "failed",
// "removed <slot>", "changed <record> from tType sStatus"; "id <n>" for
// another message.
std::string FriendDescribeMsg(uint32_t id, const void* arg);
