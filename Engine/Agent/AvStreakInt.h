// AvStreakInt: the streak object and the list shared by the streak units.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Agent/AvStreak.h"
#include "Products/Kv/Text/ConstEffect.h"

// One vertex of a segment (vertex format 265: position, colour, one
// texture coordinate pair).
struct AvStreakVertex {
    float x, y, z;
    uint32_t colour;   // only the alpha byte (the top one) carries the fade
    float u, v;
};
static_assert(sizeof(AvStreakVertex) == 24);

class CStreak : public CRefCounted {
public:
    CStreak() = default;
    ~CStreak() override;

    float age = 0;
    const ConstStreakRecord* row = nullptr;
    uint8_t startAlpha = 0;
    float rate = 0;              // segments per second
    HHandle vertexSet = nullptr; // HGrDynaset
    float alphaLoss = 0;         // per second
    float fadeTime = 0;
    HHandle model = nullptr;     // HGrModel
    Vec3 prevA{}, prevB{}, curA{}, curB{};
    int32_t last = -1;
    Vec3 boundsMax{-__builtin_huge_valf(), -__builtin_huge_valf(), -__builtin_huge_valf()};
    Vec3 boundsMin{__builtin_huge_valf(), __builtin_huge_valf(), __builtin_huge_valf()};
    uint32_t allocated = 0;
    HModel source = nullptr;
    uint32_t emitted = 0;
};

struct AvStreakState {
    std::vector<CStreak*> live;        // each holds one reference
    std::vector<uint32_t> freeSegments;
};

AvStreakState& AvStreakStateRef();
// Advances one streak by seconds; true when it has finished.
bool AvStreakUpdate(CStreak* streak, float seconds);
