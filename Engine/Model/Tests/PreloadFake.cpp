// The preload cache of the model unit tests: an empty stand-in (nothing is
// ever preloaded there), so that the cache's shutdown links without the
// instances the real preload cache creates; the real one is tested end to
// end (E2E/MdlClusterE2ETest.cpp).
#include "Engine/Model/ModelPreload.h"

uint32_t ModelPreload(const char16_t*) { return 1; }
void ModelPreloadFlush() {}
void ModelPreloadService() {}
