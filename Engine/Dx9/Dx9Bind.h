// Dx9Bind: the Direct3D 9 run time, loaded at run time ("d3d9.dll",
// "Direct3DCreate9") and kept as one Direct3D object for the process,
// counted by the devices. Loading also builds the adapter table (Dx9Enum.h).
#pragma once

#include <cstdint>

class IHostDirect3D9;

// Loads when needed and adds a reference, also when loading failed (every
// acquire is paired with one release); 1 when the object exists.
uint32_t Dx9BindAcquire();
// Drops a reference (one must be held); the last one unloads the run time.
void Dx9BindRelease();
// The Direct3D object, loading the run time when absent, without counting;
// null when it cannot be loaded.
IHostDirect3D9* Dx9BindGet();
// References held.
uint32_t Dx9BindRefCount();
