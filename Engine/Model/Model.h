// Model: model files, the model cache and the composite characters.
#pragma once

#include <cstdint>

// Sets the model module's global flag.
void ModelSetFlag(uint32_t value);
// Non-zero raises, zero lowers the counter that defers animation updates.
void ModelDeferUpdates(uint32_t flag);
// Frees the composite cache and the models.
void ModelShutdown();
// Loads the composite-character data file by its archive id; a file that
// cannot be opened or parsed is an assertion.
void CpsLoadData(uint32_t fileId);
// Unpacks a packed model file (the content of stream 0 of fileId) and
// writes the unpacked streams into the archive under fileId itself. With a
// state slot it may stop early, leaving its state in *state; it is then
// called again with the same file, data and slot until *state is null.
// Non-zero on success.
uint32_t MdlBloat(uint32_t fileId, uint32_t size, const void* data, void** state);
