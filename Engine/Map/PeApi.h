// PeApi: the binding of the third-party path-finding library
// "PathEngine.dll" (Host/HostPathEngine.h) for a map's "PathEngine" chunk:
// a ground mesh that, while loaded, answers the map's altitude, path and
// movement queries (PeHasMesh and the others of MapParts.h) in place of
// the map's own path data. The library is taken only as a module the
// Host's loader has registered, never from a file; without it the binding
// stays without a mesh. Main thread only.
#pragma once

#include <cstdint>

struct PeBinding;

// The library's interface (ordinal 1) with a new error handler and the
// agent shape (0, 10), (10, 3), (10, -3), (0, -10), (-10, -3), (-10, 3);
// a binding without library when the module or its export is missing.
PeBinding* PeCreate();
// A fresh binding whose library loads a mesh from the chunk body (format
// "tok", the body's size), then makes the collision and path-finding
// preprocessing for the shape. Null, logged, when the library is there and
// the mesh does not load; without the library, a binding without a mesh.
PeBinding* PeImport(uint32_t size, const uint8_t* data);
// Releases the mesh and the shape, deletes the error handler and frees the
// library. Null is accepted.
void PeDestroy(PeBinding* binding);
