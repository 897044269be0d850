// The selection's shared state and the steps its entry units share. The
// entries live in several units, grouped as the avatar tests replace them
// (the frame calls, the manager's calls, the refresh, the slot queries, the
// game view's names), over the state of AvSelect.cpp.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapOverlay.h"

namespace IAgentView {
class CAvatar;
}

struct AvSelectState {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t hover = 0;
    uint32_t pendingFirst = 0;
    uint32_t autoNear = 0;
    uint32_t autoTarget = 0;
    float hold = 0;
    uint32_t countdown = 0;
    HGrTexture ringA = nullptr;
    HGrTexture ringB = nullptr;
    void* walkMarker = nullptr;
    uint32_t savedFirst = 0;
    uint32_t savedHover = 0;
};
AvSelectState& AvSelectStateRef();

// 1 when the id is 0 or has an avatar; otherwise logs "what" and gives 0
// (ids from data are checked before they reach the slots).
uint32_t AvSelectCheckData(uint32_t agent, const char* what);
// The state and the cycle to their start (ring textures loaded), and
// released (textures closed, walk marker gone, cycle emptied).
void AvSelectReset();
void AvSelectRelease();
// The avatar leaves the cycling list; the cycled target moves on.
void AvCycleDrop(IAgentView::CAvatar* avatar);
