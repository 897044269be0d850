// ModelPreload: models announced before they are needed, so a later
// creation finds their data in the model cache.
#pragma once

#include <cstdint>

// Starts loading the model file name (an archive file's short name, or a
// path) into the preload cache: 1 when it is ready or cannot be loaded, 0
// while it is loading.
uint32_t ModelPreload(const char16_t* name);
// Frees every entry of the preload cache (model shutdown).
void ModelPreloadFlush();
// The preload cache's per-frame service (polls its background reads).
void ModelPreloadService();
