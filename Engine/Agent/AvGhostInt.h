// AvGhostInt: the ghost records and the module state shared by the ghost
// units (creation and setters, the frame pass, the agent index, sequences
// and the end callback). Each public group lives in its own unit so that a
// test can fake one group and link the others. Main game thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvGhostEnd.h"
#include "Engine/Model/Model.h"

enum : uint32_t {
    GHOST_MIDDLE = 0x1,      // positions from an avatar use the middle of its body
    GHOST_LOADING = 0x2,     // made even while the model file loads
    GHOST_FLAGS10 = 0x4,     // model flags 10 instead of 2
    GHOST_WATER = 0x8,       // sits on the water and is listed in the agent index
    GHOST_FADING = 0x10,     // passed to the animation update while the effects die down
    GHOST_BEAM = 0x20,       // stretched from the owner to the target
    GHOST_PLACE = 0x40,      // re-place the model at the next update
    GHOST_FOLLOW = 0x80,     // follows its owner
    GHOST_FACE = 0x100,      // faces its target
};

// Ghost event kinds (avatar trigger kinds with a callback).
enum : uint32_t {
    GHOST_EVENT_END_NOW = 11,
    GHOST_EVENT_TIME_UP = 12,
    GHOST_EVENT_STOP_EXTRAS = 17,
};
// The kind of the action records a kind-17 event carries (word 0: the
// sequence id to play).
enum : uint32_t { GHOST_RECORD_SEQUENCE = 28 };

struct CGhost {
    uint32_t owner = 0;
    uint32_t attachKey = 0;
    GhostEndProc endCallback = nullptr;
    Vec2 facing{1, 0};
    uint32_t flags = 0;
    HModel model = nullptr;
    uint32_t target = 0;
    Vec3 position{0, 0, 0};
    List events;             // the ghost's pending triggers, through their owner link
    uint32_t id = 0;         // fixed index of the record (the triggers carry it)
    uint32_t where = 0;      // 0 free, 1 active, 2 dead
};

struct GhostState {
    std::vector<CGhost*> records;   // every record ever made, by id
    std::vector<CGhost*> active;
    std::vector<CGhost*> dead;
    std::vector<CGhost*> spare;     // the free list (head = front)
    std::vector<std::pair<uint32_t, CGhost*>> index;   // water ghosts by agent
};

GhostState& GhostStateRef();
// A record filled for a new ghost of model (the ghost owns the handle) with
// its sequence started; appended to the active list.
CGhost* GhostNew(HModel model, uint32_t sequence, float duration, const Vec3& position, uint32_t flags);
// The agent's avatar position (middle of the body with GHOST_MIDDLE); 0
// when the agent has no avatar.
uint32_t GhostAvatarPoint(uint32_t agent, uint32_t flags, Vec3* out);
// A trigger of kind due after seconds linked into the ghost's events.
void GhostAddEvent(CGhost* ghost, uint32_t kind, float seconds);
// A kind-17 event due after seconds that plays each of the count sequence
// ids on the ghost's model (mode 0); its records are freed with the event.
void GhostAddSequenceStops(CGhost* ghost, float seconds, const uint32_t* sequences, uint32_t count);
// Removes every agent-index entry of the ghost.
void GhostIndexRemove(CGhost* ghost);
// Releases the ghost and moves it to the dead list.
void GhostKill(CGhost* ghost);
// Releases and frees every record (module shutdown).
void GhostFreeAll();
