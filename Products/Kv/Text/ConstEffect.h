// ConstEffect: the visual effect records of avatars, gadgets and weapons
// (effects, auras, NPC markers, glows, streaks) and the decoding of packed
// angles and scales.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_EFFECT_COUNT = 2077;
constexpr uint32_t CONST_AURA_COUNT = 44;
constexpr uint32_t CONST_NPC_BANG_COUNT = 8;
constexpr uint32_t CONST_GLOW_COUNT = 11;
constexpr uint32_t CONST_STREAK_COUNT = 9;

struct ConstEffectRecord {
    uint32_t id;
    uint32_t file;
    uint32_t value;
    uint32_t scale;
};

struct ConstAuraRecord {
    uint32_t id;
    uint32_t file;
    uint32_t scale;
};

// An NPC marker: id and the model file ids (plain, name flag 0x40, 0x80).
struct ConstNpcBangRecord {
    uint32_t id;
    uint32_t files[3];
};

// A glow: id and its colour's bytes (record bytes 4-6 red, green, blue).
struct ConstGlowRecord {
    uint32_t id;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t pad;
};

// A weapon streak: segment count, width (the trail's fade time in seconds),
// texture file id (0 none) and the colour word's bytes: hue, saturation and
// brightness adjustments and the starting alpha.
struct ConstStreakRecord {
    uint32_t segments;
    float width;
    uint32_t file;
    int8_t hue;
    int8_t saturation;
    int8_t brightness;
    uint8_t alpha;
};
static_assert(sizeof(ConstStreakRecord) == 16);
static_assert(sizeof(ConstGlowRecord) == 8);

const ConstEffectRecord* ConstGetEffect(uint32_t index);
const ConstAuraRecord* ConstGetAura(uint32_t index);
const ConstNpcBangRecord* ConstGetNpcBang(uint32_t index);
const ConstGlowRecord* ConstGetGlow(uint32_t index);
const ConstStreakRecord* ConstGetStreak(uint32_t index);

// An angle and two scales from three signed bytes: the angle a x 2 pi / 100,
// where a byte with bit 7 set is first raised by 100 (modulo 256) and read
// as signed again; the scales 1 + s1 / 100 and 1 + s2 / 100.
void ConstDecodeAngleScales(int8_t a, int8_t s1, int8_t s2, float* angle, float* scale1, float* scale2);
