// Shared by the terrain tests that draw chunks on the real graphics engine:
// the texturing's finish as a plain grey material of the chunk's form, and a
// view mask that shows every chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTexTask.h"

namespace trntest {

inline uint32_t g_plainMaterials = 0;

// The texturing's finish: the chunk takes its light texture and a plain
// material of its form (counted).
inline bool PlainMaterialFinish(ITerrain* t, TrnChunkRec* rec, int64_t* budget)
{
    // The light texture the earlier states made goes to the chunk.
    TrnTexTakeLight(t, rec, budget);
    const uint32_t grey = 0xff808080, op = 0;
    HGrTexture tex = GrBuildSolidTexture(&grey);
    HandleCloseSafe(rec->pendingMaterial);
    rec->pendingMaterial = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 0);
    HandleCloseSafe(tex);
    if (rec->flags & TRN_CHUNK_CELLS)
        rec->flags |= TRN_CHUNK_MATERIAL_CELLS;
    else
        rec->flags &= ~TRN_CHUNK_MATERIAL_CELLS;
    ++g_plainMaterials;
    return true;
}

// The map's view mask with every bit set.
inline const uint32_t* AllChunksShown(uint32_t, uint32_t)
{
    static const std::vector<uint32_t> mask(17, 0x1ffff);
    return mask.data();
}

}  // namespace trntest
