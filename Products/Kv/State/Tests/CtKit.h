// The chat modules' test kit: recording fakes of their neighbours in the
// account session (GcLogin, GcGetFriend, the message-of-the-day state) and
// the flag preferences (PrefGetFlag); the whisper sound (SndPlay) is
// recorded by the state kit (StateTestKit.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Products/Kv/Session/Gc.h"

struct CtKit {
    std::vector<std::string> calls;               // "GcLogin(stored,1)"
    std::map<uint32_t, uint32_t> prefFlags;       // PrefGetFlag's answers (absent: 0)
    std::vector<GcFriendRecord> friends;          // what GcGetFriend finds, by identifier
    int32_t motdState = 0;                        // GcGetMotdState's answer

    void Reset() { *this = CtKit{}; }
};

extern CtKit g_ctKit;
