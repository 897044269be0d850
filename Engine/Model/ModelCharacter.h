// ModelCharacter: the composite player and model-instance calls that the
// front end's character models make: building a composite player from a
// packed appearance word, changing its appearance, items and parts, the
// local player's registration, and the instance calls for scale, linking,
// drawability, attach keys and playing a sequence by index.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Model/Model.h"

// A player composite (closed with HandleClose).
typedef HHandle HCompositePlayer;

// A new player composite of the appearance word at position (3 floats),
// with creation flags and texture resolution (0 full, 1 half); *model (when
// given) receives a new handle to its model, *scale its height scale. Null
// when none can be made.
HCompositePlayer CompositePlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                       const float* position, HModel* model, float* scale);
// Applies a new appearance word (null composite: the local player's): 1 when
// applied in place, 0 when profession, race or sex differ (nothing changes).
uint32_t CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale);
// Puts a composite item with its colour and dye on (null: the local player's).
void CompositeSetItem(HCompositePlayer composite, uint32_t compositeId, uint32_t colour, uint32_t dye);
// Sets equipment slot 0-8 to an item (0 empties it) with a dye.
void CompositeSetPart(HCompositePlayer composite, uint32_t slot, uint32_t item, uint32_t dye);
// Removes every item component (null: the local player's).
void CompositeRemoveAllItems(HCompositePlayer composite);
// Makes the composite the local player's (null: none).
void CompositeSetLocalPlayer(HCompositePlayer composite);

// The instance's uniform scale.
float ModelGetScale(HModel model);
// Links child to the parent's link location with key (options of the link).
void ModelLinkModels(HModel parent, uint32_t key, HModel child, uint32_t options);
// Removes child from the parent's link location with key.
void ModelUnlinkModels(HModel parent, uint32_t key, HModel child);
// 1 when the instance can be drawn (its file was read).
uint32_t ModelIsRenderable(HModel model);
// The skeleton's attach key: the link location a model goes to on a parent.
uint32_t ModelGetAttachKey(HModel model);
// Starts the sequence of index with slot flags.
void ModelSetSequence(HModel model, uint32_t index, uint32_t flags);
