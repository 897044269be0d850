// The avatar end to end's record of the interface broadcasts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

struct AvE2EBroadcast {
    uint32_t id;
    uint32_t first;        // the record's first word (the agent)
    uint32_t words[3];     // the record's words (three for the status and
                           // professions messages, else the first alone)
};
extern std::vector<AvE2EBroadcast> g_avE2EBroadcasts;
// A frame that records the avatar messages 0x10000007, 0x10000008,
// 0x10000022, 0x10000009 (status) and 0x1000001d (professions) into
// g_avE2EBroadcasts, under a root frame made for it; and
// its end with the root.
HFrame AvE2EListen();
void AvE2EStopListening(HFrame frame);

// The map's prop and sight changes recorded by the gadget end to end
// (AvGadgetE2EProps.cpp), one text per call, e.g. "MapSightSetState(7,2)";
// and the text of five dye values in those records.
extern std::vector<std::string> g_avE2EProps;
std::string AvE2EDyeText(const float values[5]);

// The forwarders' end to end's record of the avatar interface's entries
// (AvForwardE2EWraps.cpp), one text per call while recording is on, e.g.
// "AvSetCharStatus 20 16".
extern std::vector<std::string> g_avE2EEntries;
extern bool g_avE2ERecording;
