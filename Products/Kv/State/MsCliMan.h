// MsCliMan: the download manifests of the map and mission client. The game
// server sends a map's manifest in two phases (delta-coded lists of item
// composite ids, phase 0, and archive file ids, phase 1); the client expands
// the composites into file ids, hands them to the download manager with the
// mode's priority and, when they are in, remembers per map which manifest it
// holds. That memory, the manifest cache, is archive file 5 (a chunk file of
// kind 4), so that the next game asks only for the manifests it lacks. Main
// event context's thread (the download manager calls the done callback
// there too).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Engine/Controls/FrUiMsg.h"

// UI message {count, pointer to the ids}: the skill ids a mode-0 manifest of
// a combat instance brought, once its files are in.

// The cache file: archive file id, chunk-file kind, and its maps.
constexpr uint32_t MSCLI_MAN_CACHE_FILE = 5;
constexpr uint32_t MSCLI_MAN_CACHE_KIND = 4;
constexpr uint32_t MSCLI_MAN_MAPS = 877;
constexpr uint32_t MSCLI_MAN_BITS = 112;
// A cache older than a day (file-time units) is cleared at its load.
constexpr uint64_t MSCLI_MAN_CACHE_AGE = 864000000000ull;
// The most bytes one manifest phase collects; beyond it the phase is refused.
constexpr uint32_t MSCLI_MAN_PHASE_MAX = 1u << 20;

struct MsCliManSkillArg {
    uint32_t count;
    const uint32_t* ids;
};

// Decodes one manifest phase into ids (appended): u16 count (0: no ids),
// u32 first id, then per further id a byte below 254 (adds it + 1), 254 and
// a u16 (adds it + 255) or 255 and a u32 (adds it, modulo 2^32). false for a
// buffer cut short (one byte, a count with fewer than 6 bytes, a 254 or 255
// without its bytes); ids may then hold a part.
bool MsCliManDecode(const uint8_t* bytes, uint32_t size, std::vector<uint32_t>* ids);

// Whether the cache (loaded first when it is not) holds manifest id for map;
// its known bit is not looked at. False for a map id out of range.
bool MsCliManCacheCheck(uint32_t map, uint32_t id);

// The manifest-done callback the download manager runs.
void MsCliManOnDone();

// The state in the map and mission context -----------------------------------------------------------

struct MsCliManCache {
    uint32_t ids[MSCLI_MAN_MAPS] {};
    uint8_t bits[MSCLI_MAN_BITS] {};
    uint64_t time = 0;
    bool loaded = false;
    bool changed = true;
};

struct MsCliManState {
    std::vector<uint8_t> phase[2];
    uint32_t currentPhase = 2;
    uint32_t pendingMap = 877;
    uint32_t pendingManifest = 0;
    uint32_t mode = 4;
    std::deque<uint32_t> pendingMaps;
    std::vector<uint32_t> skillList;
    MsCliManCache cache;
};

// The map-state reset's part: no phase, no pending manifest, mode 4.
void MsCliManReset(MsCliManState* state);
