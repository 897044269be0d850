// GmCtlSkImage: the skill icon control's module. For now the shared icon
// texture cache: one CTextureCache for the whole client, made by the first
// reference and destroyed with the last (the skill icon class and the
// front end's Game frame hold references). Main thread only.
#pragma once

class CTextureCache;

// Takes a reference to the shared cache, making it when none exists.
CTextureCache* GmCtlSkCacheAcquire();
// Drops a reference; the last one destroys the cache (every icon must be
// unlocked by then).
void GmCtlSkCacheRelease();
