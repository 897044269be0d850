// ConstEffect: effect records and packed angles.
#include "Products/Kv/Text/ConstEffect.h"

#include <numbers>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Hands out records of the constant effect tables by index and turns signed bytes into an angle
// and two scales. The index is a table position and is not compared with the record's id.
const ConstEffectRecord* ConstGetEffect(uint32_t index) {
    ED_ASSERT(index < CONST_EFFECT_COUNT);
    return &kConstEffects[index];
}

const ConstAuraRecord* ConstGetAura(uint32_t index) {
    ED_ASSERT(index < CONST_AURA_COUNT);
    return &kConstAuras[index];
}

const ConstNpcBangRecord* ConstGetNpcBang(uint32_t index) {
    ED_ASSERT(index < CONST_NPC_BANG_COUNT);
    return &kConstNpcBangs[index];
}

const ConstGlowRecord* ConstGetGlow(uint32_t index) {
    ED_ASSERT(index < CONST_GLOW_COUNT);
    return &kConstGlows[index];
}

const ConstStreakRecord* ConstGetStreak(uint32_t index) {
    ED_ASSERT(index < CONST_STREAK_COUNT);
    return &kConstStreaks[index];
}

// The angle byte counts hundredths of a turn. For a = -25 the byte is 231, adding 100 wraps to 75,
// and the angle is three quarters of a turn; -128 becomes -28 and stays negative. A scale byte of
// -50 gives 0.5.
void ConstDecodeAngleScales(int8_t a, int8_t s1, int8_t s2, float* angle, float* scale1, float* scale2) {
    ED_ASSERT(angle != nullptr && scale1 != nullptr && scale2 != nullptr);
    int32_t turn = a;
    if (a < 0)
        turn = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(a) + 100));
    *angle = static_cast<float>(turn) * 2.0f * std::numbers::pi_v<float> / 100.0f;
    *scale1 = 1.0f + static_cast<float>(s1) / 100.0f;
    *scale2 = 1.0f + static_cast<float>(s2) / 100.0f;
}
