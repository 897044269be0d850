// CompassAIControl: see the header.
#include "Products/Kv/Windows/World/CompassAIControl.h"

#include <cmath>

#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/World/Compass.h"

namespace {

// The sectors of the four slots by c = a / |(a, b)|, each open at both ends;
// the clear button's sector follows.
constexpr float kSectors[] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f, 0.887481f};
constexpr uint32_t kTipStrings[] = {24, 51741, 50495, 51766, 50496, 50496, 50496};

} // namespace

bool CompassButtonRing(float x, float y, float w, float h)
{
    const float a = x / w - 0.5f, b = y / h - 0.5f;
    const float r2 = a * a + b * b;
    return r2 > COMPASS_RING_INNER && r2 < COMPASS_RING_OUTER && b < 0;
}

CompassButtonHit CompassButtonHitTest(float x, float y, float w, float h, bool anyPlaced)
{
    if (!CompassButtonRing(x, y, w, h)) return {COMPASS_SLOT_NONE, false};
    const float a = x / w - 0.5f, b = y / h - 0.5f;
    return CompassButtonElementOf(a / std::sqrt(a * a + b * b), anyPlaced);
}

CompassButtonHit CompassButtonElementOf(float c, bool anyPlaced)
{
    for (uint32_t slot = 0; slot < 4; ++slot)
        if (kSectors[slot] < c && c < kSectors[slot + 1]) return {slot, false};
    if (kSectors[4] < c && c < kSectors[5]) return {COMPASS_SLOT_NONE, anyPlaced};
    return {COMPASS_SLOT_NONE, false};
}

uint32_t CompassFlagAvailable(uint32_t slot)
{
    if (MsCliGetInstanceType() == 0) return 0;
    const uint32_t heroes = CompassHeroCount();
    if (slot >= 1 && slot <= COMPASS_HERO_SLOTS) return heroes >= slot ? 1 : 0;
    if (slot != COMPASS_SLOT_PARTY) return 0;
    if (heroes != 0) return 1;
    const uint32_t party = PyCliGetOwnPartyId();
    return PyCliIsFlag7() && (PyCliGetPartyMemberCount(party) != 0 || PyCliGetPartyHeroCount(party) != 0) ? 1 : 0;
}

uint32_t CompassButtonCell(uint32_t slot, bool usable, bool hovered, bool armed, bool placed)
{
    if (!usable) return COMPASS_CELL_UNUSABLE + slot;
    if (hovered) return (placed || armed ? COMPASS_CELL_HOVERED_ACTIVE : COMPASS_CELL_HOVERED) + slot;
    if (armed) return COMPASS_CELL_ARMED + slot;
    if (placed) return COMPASS_CELL_PLACED + slot;
    return slot;
}

uint32_t CompassClearCell(bool anyPlaced, bool hovered)
{
    if (!anyPlaced) return COMPASS_CELL_CLEAR_INERT;
    return hovered ? COMPASS_CELL_CLEAR_HOVERED : COMPASS_CELL_CLEAR;
}

uint32_t CompassTipIndex(bool clearHovered, uint32_t element, bool placed, bool leader)
{
    if (clearHovered) return COMPASS_TIP_CLEAR;
    if (element >= COMPASS_SLOT_NONE) return COMPASS_TIP_NONE;
    if (placed) return COMPASS_TIP_PLACED;
    if (element == COMPASS_SLOT_PARTY) return leader ? COMPASS_TIP_PARTY_LEADER : COMPASS_TIP_PARTY;
    return COMPASS_TIP_PARTY_LEADER + element;
}

uint32_t CompassTipString(uint32_t index) { return index < COMPASS_TIP_NONE ? kTipStrings[index] : 0; }

CompassTipPlace CompassTipPlacement(float mappedX, float screenWidth, float w, float h)
{
    if (mappedX > screenWidth / 4) return {{w / 4, h * 0.1f}, 3, 12};
    return {{-w / 4, h * 0.1f}, 5, 10};
}
