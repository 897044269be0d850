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

// Playing sequences (the slot flags: 0x2 cut, 0x4 play once, 0x10 keep the
// time of a sequence that already plays).
// Starts sequence index in the playing slot.
void ModelSetSequence(HModel model, uint32_t index, uint32_t flags);
// Blends sequence index over the playing one from start offset for duration
// seconds, ramping in and out, at weight in (0, 1].
void ModelBlendSequence(HModel model, uint32_t index, float start, float duration, float rampIn, float rampOut,
                        float weight);
// Keyed layers: the deformer of the first sequence with id at weight, its
// removal, and a new weight for it (clamped to [0, 1]).
void ModelAddDeformer(HModel model, uint32_t id, float weight, uint32_t flags);
void ModelRemoveDeformer(HModel model, uint32_t id);
void ModelSetLayerWeight(HModel model, uint32_t id, float weight);
// Appends the id of every sequence in sequence order.
void ModelListSequences(HModel model, TArray<uint32_t>* ids);
