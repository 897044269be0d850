// The map's line-of-sight seam for the sound tests: a recording fake with
// scripted answers. No map is loaded unless a test says so.
#pragma once

#include <vector>

#include "Base/rtl/Math.h"

namespace mapfake {

struct SightCall {
    Vec3 from;
    Vec3 to;
    uint32_t flags;
};

inline bool g_loaded = false;
inline bool g_hit = false;
inline float g_fraction = 1.0f;
inline std::vector<SightCall> g_calls;

inline void Reset()
{
    g_loaded = false;
    g_hit = false;
    g_fraction = 1.0f;
    g_calls.clear();
}

// Calls that tested the segment to this point.
inline size_t CallsTo(const Vec3& to)
{
    size_t n = 0;
    for (const SightCall& c : g_calls)
        if (c.to.x == to.x && c.to.y == to.y && c.to.z == to.z) ++n;
    return n;
}

} // namespace mapfake
