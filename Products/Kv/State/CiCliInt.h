// CiCliInt: the cut-scene player's per-context record (property slot 12).
// Main context.
#pragma once

#include <cstdint>
#include <vector>

// The cut-scene actor's agent type.
constexpr uint32_t CICLI_AGENT_TYPE = 5;

struct CiCliContext {
    uint32_t actor = 0;            // the cut-scene actor's agent (type 5), 0 when none
    void* player = nullptr;        // the loaded cut-scene, null when none
    std::vector<uint8_t> data;     // script bytes gathered from message 250
};

// The current property context's record (null without one).
CiCliContext* CiCliCtx();
