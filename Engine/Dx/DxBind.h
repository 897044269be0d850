// DxBind: the Direct3D 8 run time, loaded at run time ("d3d8.dll",
// "Direct3DCreate8") and kept as one Direct3D object for the process,
// counted by the devices. Loading also enumerates the adapters (DxEnum.h).
#pragma once

#include <cstdint>

class IHostDirect3D8;

// The Direct3D object, loading the run time on first use; null when it
// cannot be loaded.
IHostDirect3D8* DxBindGet();
// Loads when needed and adds a reference (also when loading failed);
// 1 when the run time is loaded.
uint32_t DxBindAddRef();
// Drops a reference (one must be held); the last one unloads the run time.
void DxBindRelease();
// References held (for checks at the end of tests).
uint32_t DxBindRefCount();
