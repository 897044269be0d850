// Random numbers: the Park-Miller "minimal standard" generator (multiplier
// 48271, modulus 2^31 - 1) with the servers' own sign step, so sequences
// from a given seed match theirs exactly.
//
// The plain functions draw from the generator in slot 0 of the current
// property context (or of the default context), which every context gets
// from its slot constructor, seeded with 0. Modules that must reproduce a
// sequence from a seed keep a RandomGen of their own.
#pragma once

#include <cstdint>

// A generator (8 bytes).
struct RandomGen {
    uint32_t seed;
    uint32_t state;
};
static_assert(sizeof(RandomGen) == 8);

// The seed that replaces 0 (and the state that replaces a state of 0).
constexpr uint32_t RANDOM_ZERO_SEED = 123459876u;

// Seeds the current context's generator: seed = state = value, or
// RANDOM_ZERO_SEED for 0.
void RandomSeed(uint32_t value);
// The current context's next state, 1 to 2^31 - 1.
uint32_t RandomGet();
// low + next mod (high - low): a value in [low, high). high must differ
// from low.
int32_t RandomRange(int32_t low, int32_t high);
// next x F1 (F1: the float with bits 0x2FFFFFF7, just below 2^-31): a float
// in [0, 1).
float RandomGetFloat();
// low + RandomGetFloat() x (high - low).
float RandomRangeFloat(float low, float high);

// The same on an explicit generator (not null).
void RandomSeed(RandomGen* gen, uint32_t value);
// Advances the generator and returns its new state (1 to 2^31 - 1).
uint32_t RandomNextState(RandomGen* gen);
// next x 2^-31 as a float.
float RandomNextFloat(RandomGen* gen);
// low + next mod (high - low + 1): a value in [low, high] (sound scripts).
// The range must not be the whole 32-bit range.
int32_t RandomRangeInclusive(RandomGen* gen, int32_t low, int32_t high);
