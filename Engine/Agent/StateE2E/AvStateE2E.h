// The avatar end to end's record of the interface broadcasts.
#pragma once

#include <cstdint>
#include <string>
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

// The map's prop and sight changes recorded by the gadget end to end
// (AvGadgetE2EProps.cpp), one text per call, e.g. "MapSightSetState(7,2)";
// and the text of five dye values in those records.
extern std::vector<std::string> g_avE2EProps;
std::string AvE2EDyeText(const float values[5]);
