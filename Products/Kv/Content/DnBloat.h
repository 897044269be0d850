// DnBloat: unpacking of downloaded files. Some game files travel packed and
// are expanded before they are stored; the kind of a file comes from its
// first bytes (the chunk-file type of a "ffyv" file, else "ATEX" or "ATTX")
// and names the module whose unpacker expands it. The storing side
// (FcArchive) calls it for every file it stores and uses the flags to decide
// on which thread a file may be unpacked.
//
// Downloaded data decides the kind, so nothing here asserts on it: a kind
// the client cannot store (a server map, an unknown chunk-file type) is an
// unpack error with a log line, and the storing side fetches the file again.
#pragma once

#include <cstdint>

struct Array;

// File kinds.
enum : uint32_t {
    DN_BLOAT_PLAIN = 0,             // anything else, or under 4 bytes: stored unchanged
    DN_BLOAT_TEXTURE = 1,           // "ATEX": GrImageExpandAtex, output in the array, may work in slices
    DN_BLOAT_SERVER_MAP = 2,        // chunk file of type 1: refused (unpack error)
    DN_BLOAT_CLIENT_MAP = 3,        // chunk file of type 3: MapBloat, writes the archive itself
    DN_BLOAT_MODEL = 4,             // chunk file of type 2: MdlBloat, may work in slices
    DN_BLOAT_MODEL_IMPOSTOR = 5,    // chunk file of type 5: MdlBloat, may work in slices
    DN_BLOAT_TERRAIN_TEXTURE = 6,   // "ATTX": MapBloatTerrainTexture, output in the array, always a success
    DN_BLOAT_SOUND_SCRIPTS = 7,     // chunk file of type 8: stored unchanged
    DN_BLOAT_INVALID = 8,           // chunk file of type 4, 6 or 7: refused (unpack error)
};

// DnBloatGetFlags.
enum : uint32_t {
    DN_BLOAT_FLAG_OWNER = 1,        // unpack only on the owning event context
    DN_BLOAT_FLAG_DEFERRABLE = 2,   // may wait while the download mode defers such files
};

// The kind (DN_BLOAT_*) of size bytes of data.
uint32_t DnBloatGetType(uint32_t size, const void* data);
// DN_BLOAT_FLAG_OWNER | DN_BLOAT_FLAG_DEFERRABLE for a client map, else 0.
uint32_t DnBloatGetFlags(uint32_t size, const void* data);
// Unpacks a downloaded file: *error gets 1 when its unpacker failed or the
// kind cannot be stored, else 0. Textures and terrain textures write their
// unpacked form into output (left empty when there is none: the file is
// stored as it came); maps and models write the archive themselves. With a
// continuation slot (null before the first call) textures and models may
// stop early, leaving their state in *continuation: the call is then repeated
// later with the same file, data, output and slot until *continuation is null.
void DnBloatUnpack(uint32_t fileId, uint32_t size, const void* data, uint32_t* error, Array* output,
                   void** continuation);
