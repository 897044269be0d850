// Fr: the frame framework's calls that other areas make (UI messages to the
// interface's frames, the key map) and its anchor record.
#pragma once

#include <cstdint>

// Anchor flags of a frame's anchor record.
enum : uint32_t {
    FR_ANCHOR_1 = 0x1,
    FR_ANCHOR_LEFT = 0x2,
    FR_ANCHOR_TOP = 0x4,
    FR_ANCHOR_RIGHT = 0x8,
    FR_ANCHOR_BOTTOM = 0x10,
};

// A frame's anchor record: anchor flags and four offsets.
struct FrameAnchor {
    uint32_t flags;
    float offsets[4];
};
static_assert(sizeof(FrameAnchor) == 20);

// Number of key slots of the key map.
constexpr uint32_t FR_KEY_SLOTS = 117;

// Delivers UI message id (>= 64) with arg to every frame registered for it;
// out may be null. Main context.
void FrBroadcastMsg(uint32_t id, const void* arg, void* out);
// Replaces the key map (count must be 117) and tells the frames. Main context.
void FrKeyMapSet(uint32_t count, const uint32_t* entries);
