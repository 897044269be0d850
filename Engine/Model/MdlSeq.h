// MdlSeq: the animation sequences of model instances: the two slots (A
// playing, B its blend partner), their advance in model time with looping
// or holding, the cross-fade when the sequence changes, the explicit blend
// of a second sequence, the per-bone deformers, the sound and spawn events
// the skeleton ties to sequence times, the children that follow their
// parent's sequence, and the process-wide sequence aliases. The public
// calls are declared in Model.h and ModelSequence.h; this header holds
// what the model update (MdlAnim) calls.
//
// Invariants:
// - A slot's sequence is -1 (none) or an index below the skeleton's
//   sequence count; sequences are sorted by id, so lookups by id bisect.
// - The deformer list is sorted by bone index.
// - An advance fires each event of the window it covers once: the windows
//   of consecutive advances meet without overlapping.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "Engine/Model/MdlInstance.h"

// Slot flags.
enum : uint32_t {
    MDL_SLOT_AT_END = 0x1,
    MDL_SLOT_CUT = 0x2,
    MDL_SLOT_ONCE = 0x4,
    MDL_SLOT_FROZEN = 0x8,
    MDL_SLOT_KEEP_TIME = 0x10,
};
// The default cross-fade of a sequence change (0.2 s) and the length a
// looping sequence must exceed for the cross-fade at its loop point.
constexpr int32_t MDL_SEQ_FADE_UNITS = 20000;

// The blend weight of an explicit blend after elapsed e of duration d with
// ramp-in i and ramp-out o: rising over the ramp-in, falling over the
// ramp-out, 1 between.
float MdlBlendWeight(int32_t elapsed, int32_t duration, int32_t rampIn, int32_t rampOut);
// Advances the model's sequences by units (slot A, the blend partner, the
// loop cross-fade, the deformers), firing the events passed; returns the
// weight of slot B for the pose.
float MdlSeqAdvance(CModelInstance* model, int32_t units);
// Starts sequence index (< count) on the model with the slot flags, with
// the cross-fade of a change, and passes it on to the following children.
void MdlSeqStart(CModelInstance* model, uint32_t index, uint32_t flags);
// The index of the sequence with id (aliases followed once), else 0; -1
// when the model has no sequence.
int32_t MdlSeqFindById(const CModelInstance* model, uint32_t id);
// Frees the alias table (process exit; tests).
void MdlSeqFreeAliases();
