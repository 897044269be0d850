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

class CGrModel;
struct GrMatrix;
struct GrModelPart;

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

// Model-level operations ------------------------------------------------------------

// Builds the model's slot starts, transform map, slot matrices (zeroed),
// program, local bounds, slot spheres and dynamic bound links from the
// parts' geometry, and marks the combine pending.
void GrCombinerBuild(CGrModel* model, uint32_t partCount, GrModelPart* parts);
// Runs the program when the combine is pending, then updates the slot
// spheres and the parts' world bounds (called only when the combine is
// pending or the model has dynamic bound links). A bad instruction is
// reported and the program rebuilt; that run leaves the bounds alone.
void GrCombinerRun(CGrModel* model, uint32_t partCount, GrModelPart* parts, uint32_t tag);
// Logs the bad instruction at position (and the words around it) for the
// model of tag, and rebuilds the program.
void GrCombinerReportInvalid(CGrModel* model, uint32_t partCount, GrModelPart* parts, uint32_t position,
                             uint32_t tag);
// Copies every transform (by transform index) into a module-wide scratch
// array, and writes them back by index into the model's current map (as
// many as both have), marking the combine pending.
void GrCombinerSaveTransforms(const CGrModel* model);
void GrCombinerRestoreTransforms(CGrModel* model);
// The palettes of a part's geometry: their count, sizes, concatenated
// transform indices and the geometry's transform count.
void GrCombinerGetPalettes(const GrModelPart* part, uint32_t* paletteCount, const uint32_t** paletteSizes,
                           const uint32_t** transformIndices, uint32_t* transformCount);
