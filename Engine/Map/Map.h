// Map: the current map of the world and its files.
#pragma once

#include <cstdint>

struct Array;

// Reports the progress of a map load or unpack: (code, user value, fraction 0-1).
typedef void (*MsProgressCallback)(uint32_t code, uint32_t user, float current);

// Unpacks a client map file as stored (chunk-file type 3) into the form the
// client loads and writes it into the archive under fileId itself; output
// (may be null) receives the unpacked bytes too. Non-zero on success.
uint32_t MapBloat(uint32_t fileId, uint32_t size, const void* data, Array* output, MsProgressCallback progress,
                  uint32_t user);
// Unpacks a terrain texture file ("ATTX") into output; the download service
// does not look at the result.
uint32_t MapBloatTerrainTexture(uint32_t size, const void* data, Array* output);
