// Model: model files, the model cache and the composite characters.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"

struct Array;

// A model instance (closed with HandleClose).
typedef HHandle HModel;

// The keep-cache switch (the client sets 1 at start-up): with 0 the model
// cache is flushed whenever the last model instance ends.
void ModelSetKeepCache(uint32_t value);
// Non-zero raises, zero lowers the counter that defers animation updates.
void ModelDeferUpdates(uint32_t flag);
// The model subsystem's shutdown: frees the preload cache, then every
// lingering model file and the shared texture resources.
void ModelShutdown();
// Loads the composite data file (archive file 13290); a bad or missing file
// is logged and leaves the composite tables empty. Once, at start-up.
void CompositeInitialize();
// Empties the composite texture caches and drops the local player
// composite (the quit handler's call).
void CompositeShutdown();
// Unpacks a packed model file (the content of stream 0 of fileId) and
// writes the unpacked streams into the archive under fileId itself. With a
// state slot it may stop early, leaving its state in *state; it is then
// called again with the same file, data and slot until *state is null.
// Non-zero on success.
uint32_t MdlBloat(uint32_t fileId, uint32_t size, const void* data, void** state);

// Loads the model file name (wide string, not empty) through the model
// cache and makes a new instance at position (3 floats) with the creation
// flags (low byte; the interface's 3-D model control passes 0x32) and six
// blit textures (null: none; the instance keeps duplicates). A file that
// cannot be read still gives an instance: the placeholder.
HModel ModelCreate(const char16_t* name, const float* position, uint32_t flags, const HGrTexture* textures);
// The same with creation flags 0 and no textures.
HModel ModelCreate(const char16_t* name, const float* position);
// Advances the model's animation by seconds and, with an array (of
// HGrModel), appends the graphics models of its current state (null: the
// model advances without drawing). The handles stay the model's: they are
// valid until its next update or its release, and the caller does not close
// them. flags: 1 leave the alpha alone while an impostor shows, 2 keep the
// level of detail, 4 hide the particle clouds, 8 append nothing of the
// model itself, 0x10 hide the static parts. Returns the model's flag word.
uint32_t ModelUpdateAnimation(HModel model, Array* models, float seconds, uint32_t flags);
// Starts the model's animation sequence with that id (an unknown id plays
// its alias, else the first sequence), blending from the current one (flag
// 2: afresh; flag 0x10 with the sequence already playing only stores the
// new flags); nothing when the model has no sequences. Returns the model's
// flag word.
uint32_t ModelSetSequenceById(HModel model, uint32_t sequenceId, uint32_t flags);
