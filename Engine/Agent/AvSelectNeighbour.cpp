// The selection's part the avatar base and the manager call: ring overlays,
// display suspension, an avatar going away and its leaving the cycling list.
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvSelectInt.h"
#include "Engine/Map/MapOverlayMake.h"

HMapOverlay AvSelectMakeRing(uint32_t kind, float radius)
{
    ED_ASSERT(kind <= 2);
    const AvSelectState& s = AvSelectStateRef();
    HGrTexture texture = kind == 0 ? s.ringB : s.ringA;
    if (texture == nullptr) return nullptr;  // logged when it failed to load
    if (kind == 0) {
        // A turning ring.
        const uint32_t flags = 18;
        HMapOverlay o = MapOverlayCreate(radius, &texture, 1, &flags);
        const MapOverlayLayerValue turn{0, 6, 0.7853982f};
        if (o != nullptr) MapOverlaySetLayerValues(o, 1, &turn);
        return o;
    }
    if (kind == 1) {
        // Two layers of the same texture, the first pulsing in size.
        const HGrTexture textures[2] = {texture, texture};
        const uint32_t flags[2] = {6, 6};
        HMapOverlay o = MapOverlayCreate(radius, textures, 2, flags);
        const MapOverlayLayerValue scale{0, 3, 0.25f};
        if (o != nullptr) MapOverlaySetLayerValues(o, 1, &scale);
        return o;
    }
    const uint32_t flags = 2;
    return MapOverlayCreate(radius, &texture, 1, &flags);
}

// Suspending keeps the first slot and the hover target aside and clears
// them (before the display counts as suspended); resuming restores those
// still selectable (after it is active again).
void AvSelectSuspend(uint32_t suspend)
{
    AvSelectState& s = AvSelectStateRef();
    if (suspend) {
        s.savedFirst = s.first;
        s.savedHover = s.hover;
        AvSelectSet(0, 0);
        AvSelectSetHover(0);
        return;
    }
    const uint32_t first = s.savedFirst, hover = s.savedHover;
    s.savedFirst = s.savedHover = 0;
    if (AvSelectIsSelectable(first)) AvSelectSet(first, 0);
    if (AvSelectIsSelectable(hover)) AvSelectSetHover(hover);
}

// A character leaving the first slot waits there for its next avatar.
void AvSelectDrop(uint32_t agent, uint32_t isCharacter)
{
    if (agent == 0) return;
    AvSelectState& s = AvSelectStateRef();
    if (agent == s.first) {
        AvSelectSet(0, s.second);
        if (isCharacter) s.pendingFirst = agent;
    }
    if (agent == s.second) AvSelectSet(s.first, 0);
    if (agent == s.hover) s.hover = 0;
}

void AvCycleRemove(IAgentView::CAvatar* avatar) { AvCycleDrop(avatar); }
