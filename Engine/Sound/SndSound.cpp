// SndSound: sound objects (not built yet in this step: no request makes one).
#include "Engine/Sound/SndInt.h"

CSoundImp* SndObjectStart(const char16_t*, uint32_t, const Vec3*, float) { return nullptr; }
void SndObjectSetHandle(CSoundImp*, CSoundImp**) {}
void SndObjectHandleClosed(CSoundImp*) {}
void SndObjectSetPosition(CSoundImp*, const Vec3*) {}
void SndObjectSetVolume(CSoundImp*, int32_t) {}
void SndObjectStop(CSoundImp*, uint32_t) {}
void SndObjectSetScriptValue(CSoundImp*, uint32_t, uint32_t) {}
float SndObjectGetLevel(CSoundImp*) { return 0; }
void SndObjectsReapplyChannel(uint32_t) {}
void SndObjectsReapplyAll() {}
void SndObjectsCollect() {}
void SndObjectsCull() {}
void SndObjectsAdvanceEnvelopes() {}
void SndObjectsFadeOutVoices(uint32_t) {}
void SndObjectsDeleteAll() {}
uint32_t SndObjectsActiveCount() { return 0; }
uint32_t SndObjectsPlayingSamples() { return 0; }
uint32_t SndObjectsPlayingStreams() { return 0; }
void SndCacheAdvance() {}
void SndCacheEvict() {}
void SndCacheDropDeviceData() {}
void SndCacheFree() {}
