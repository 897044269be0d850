// ModelSequence: what the avatars read of a model's animation sequences,
// and the process-wide table of sequence aliases.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Model/Model.h"

// A sequence's id, length in seconds and extra value.
struct ModelSequenceState {
    uint32_t id;
    float length;
    uint32_t extra;
};

// An event of a sequence: its key and its time in seconds.
struct ModelSequenceMarker {
    uint32_t key;
    float time;
};

// A sequence id and the id to use when a model has no sequence with it.
struct ModelSequenceAlias {
    uint32_t id;
    uint32_t fallback;
};

// The index of the first sequence with id and the number of consecutive
// sequences with it (count 0 when the model has none).
void ModelGetSequenceInfo(HModel model, uint32_t id, uint32_t* first, uint32_t* count);
// The state of sequence index; returns its extra value.
uint32_t ModelGetSequenceState(HModel model, uint32_t index, ModelSequenceState* out);
// The events of sequence index in file order and their count; null and 0
// for an index out of range.
const ModelSequenceMarker* ModelGetSequenceMarkers(HModel model, uint32_t index, uint32_t* count);
// Builds the process-wide alias table from count pairs; once per process.
void ModelInitSequenceAliases(uint32_t count, const ModelSequenceAlias* pairs);

// Starts sequence index (< the sequence count; a model without sequences
// ignores the call) with slot flags (0x1 start at the end, 0x2 cut: no
// cross-fade, 0x4 play once and hold, 0x8 frozen, 0x10 keep the time when
// it is already playing).
void ModelSetSequence(HModel model, uint32_t index, uint32_t flags);
// Blends sequence index in as slot B from start + offset for duration
// seconds, its weight rising over rampIn and falling over rampOut (their
// sum at most the duration), scaled by weight (0 < weight <= 1); ignored
// while an explicit blend runs.
void ModelBlendSequence(HModel model, uint32_t index, float offset, float duration, float rampIn, float rampOut,
                        float weight);
// Plays the per-bone deformer of the first sequence with id (variant 0)
// with weight (clamped to [0, 1]) and slot flags (0x10: keep the time of
// records already playing).
void ModelAddDeformer(HModel model, uint32_t id, float weight, uint32_t flags);
// Removes the deformer records of the first sequence with id.
void ModelRemoveDeformer(HModel model, uint32_t id);
// Sets the time of the deformer records of the first sequence with id to
// start + fraction x length (fraction clamped to [0, 1]).
void ModelSetDeformerPosition(HModel model, uint32_t id, float fraction);
// Sets the weight (clamped to [0, 1]) of the deformer records of the first
// sequence with id.
void ModelSetLayerWeight(HModel model, uint32_t id, float weight);
// Appends the id of every sequence of the model in order.
void ModelListSequences(HModel model, TArray<uint32_t>* ids);
