// DnBloat: unpacking of downloaded files by kind.
#include "Products/Kv/Content/DnBloat.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"

#include <cstring>

namespace {

// The array reference accepts four-letter literals only (four characters and the zero), which
// matches the four bytes compared; the size test keeps memcmp inside the data.
bool StartsWith(uint32_t size, const void* data, const char (&magic)[5])
{
    return size >= 4 && std::memcmp(data, magic, 4) == 0;
}

} // namespace

uint32_t DnBloatGetType(uint32_t size, const void* data)
{
    if (size < 4 || data == nullptr)
        return DN_BLOAT_PLAIN;
    // The chunk-file type is tested first; the texture marks are looked at only for types without
    // a case here.
    switch (RiffGetType(size, data)) {
    case 1:
        return DN_BLOAT_SERVER_MAP;
    case 2:
        return DN_BLOAT_MODEL;
    case 3:
        return DN_BLOAT_CLIENT_MAP;
    case 4:
    case 6:
    case 7:
        return DN_BLOAT_INVALID;
    case 5:
        return DN_BLOAT_MODEL_IMPOSTOR;
    case 8:
        return DN_BLOAT_SOUND_SCRIPTS;
    default:
        break;
    }
    if (StartsWith(size, data, "ATEX"))
        return DN_BLOAT_TEXTURE;
    if (StartsWith(size, data, "ATTX"))
        return DN_BLOAT_TERRAIN_TEXTURE;
    return DN_BLOAT_PLAIN;
}

uint32_t DnBloatGetFlags(uint32_t size, const void* data)
{
    return DnBloatGetType(size, data) == DN_BLOAT_CLIENT_MAP ? DN_BLOAT_FLAG_OWNER | DN_BLOAT_FLAG_DEFERRABLE : 0;
}

void DnBloatUnpack(uint32_t fileId, uint32_t size, const void* data, uint32_t* error, Array* output,
                   void** continuation)
{
    ED_ASSERT(error != nullptr && output != nullptr);
    *error = 0;
    const uint32_t kind = DnBloatGetType(size, data);
    uint32_t ok = 1;
    switch (kind) {
    case DN_BLOAT_PLAIN:
    case DN_BLOAT_SOUND_SCRIPTS:
        return;
    case DN_BLOAT_TEXTURE: {
        // The slot is untyped, so its state goes through a typed local and is written back after
        // the call, for the next slice to continue from.
        auto* state = continuation != nullptr ? static_cast<ImgAtexBloatState*>(*continuation) : nullptr;
        ok = GrImageExpandAtex(size, static_cast<const uint8_t*>(data), output,
                               continuation != nullptr ? &state : nullptr);
        if (continuation != nullptr)
            *continuation = state;
        break;
    }
    case DN_BLOAT_CLIENT_MAP:
        ok = MapBloat(fileId, size, data, nullptr, nullptr, 0);
        break;
    case DN_BLOAT_MODEL:
    case DN_BLOAT_MODEL_IMPOSTOR:
        ok = MdlBloat(fileId, size, data, continuation);
        break;
    case DN_BLOAT_TERRAIN_TEXTURE:
        // Gives no result, so ok keeps its initial 1.
        MapBloatTerrainTexture(size, data, output);
        break;
    default:
        // A server map or a chunk-file type the client has no use for.
        LogMsg(LOG_LEVEL_ERROR, "DnBloat: file %#x is a chunk file of type %u, which the client cannot store", fileId,
               RiffGetType(size, data));
        *error = 1;
        return;
    }
    // Tested before ok: a state left in the slot means the work is unfinished, so neither the
    // result nor the output is judged yet.
    if (continuation != nullptr && *continuation != nullptr)
        return;
    if (ok == 0) {
        *error = 1;
        return;
    }
    // An output that is shorter than the input or does not begin with the input's bytes is only
    // logged; *error stays 0. An empty output is not compared.
    if (output->count != 0 && (output->count < size || std::memcmp(output->data, data, size) != 0))
        LogMsg(LOG_LEVEL_ERROR, "Bloating mismatch %#x type %u", fileId, kind);
}
