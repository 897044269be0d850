// The avatar end to end's record of the interface broadcasts.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"

struct AvE2EBroadcast {
    uint32_t id;
    uint32_t first;  // the record's first word (the agent)
};
extern std::vector<AvE2EBroadcast> g_avE2EBroadcasts;
// A frame that records the avatar messages 0x10000007, 0x10000008 and
// 0x10000022 into g_avE2EBroadcasts, under a root frame made for it; and
// its end with the root.
HFrame AvE2EListen();
void AvE2EStopListening(HFrame frame);
