// The library's minimal-standard random generator and the in-place shuffle
// built on it (the order in which server addresses are tried).
//
// The generator is not the textbook one: its step wraps in 32 bits and
// folds values above 0x7FFFFFFF by adding 0x80000000 (not 0x7FFFFFFF). Its
// sequences are fixed as they are, so a seed always gives the same order.
#pragma once

#include <cstddef>
#include <cstdint>

struct RandomLcg {
    uint32_t seed;
    uint32_t value;   // the current value
};

// Seeds the generator; a seed of 0 stands for 123459876.
void RandomLcgSeed(RandomLcg* state, uint32_t seed);
// The next value, in 1 to 0x7FFFFFFF.
uint32_t RandomLcgNext(RandomLcg* state);

// Shuffles count elements of elementSize bytes in place with a generator
// seeded with seed: for i from 0 to count - 2, element i swaps with element
// i + (next value mod (count - i)). Returns count - 1; fewer than 2 elements
// stay as they are.
int32_t ShuffleArray(uint32_t seed, uint32_t count, size_t elementSize, void* elements);
