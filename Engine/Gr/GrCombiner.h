// GrCombiner: the combine program of a model's transform slots. Each palette
// of a model's geometry names one to four transform indices and is drawn with
// the mean of those transforms. Compiling gives every palette a slot of its
// own and every transform index a slot where the caller's transform is kept,
// and writes a program of i32 words in four sections (4-, 3-, 2-source blends,
// then copies: d, s1..sn per instruction, each section ended by -1) that
// fills the palette slots from the transform slots. Running it once after
// transforms changed leaves one finished matrix per palette slot.
//
// Program length: R - 2 N1 + P + 4 (P palettes, R transform references, N1
// transform indices whose best palette names them alone).
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct GrMatrix;

// Compiles the program for palettes given as their sizes (1..4, paletteCount
// of them in slot order) and the concatenated transform indices. Fills the
// transform map (transform index -> slot, transformCount entries) and the
// program, and returns the number of slot matrices the model needs.
uint32_t GrCombinerCompile(uint32_t paletteCount, const uint32_t* paletteSizes, const uint32_t* indices,
                           uint32_t transformCount, TArray<int32_t>* map, TArray<int32_t>* program);
// Runs the program over the slot matrices: each blend averages all twelve
// numbers of its sources and ORs their flags. Returns -1, or the position of
// the destination word of the first instruction naming a slot outside the
// matrices (interpretation stops there).
int32_t GrCombinerExecute(const TArray<int32_t>& program, GrMatrix* slots, uint32_t slotCount);
