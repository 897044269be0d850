// TrnTexTask: the program's texture-task states 1 to 4 and the hand-over of
// a chunk's light texture, reached through the update's seams.
#include "Engine/Terrain/TrnTexTask.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Terrain/TrnBlend.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnLight.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt).
extern decltype(GrTextureCreateFromImage) GrTextureCreateFromImage __attribute__((weak));

bool TrnTexStep(ITerrain* t, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget)
{
    ED_ASSERT(t && chunk && task && budget);
    switch (task->step) {
    case 1:
        return TrnShadowDecodeStep(t, chunk, task, budget);
    case 2:
        return TrnLightStep(t, chunk, task, budget);
    default:
        ED_ASSERT(task->step == 3 || task->step == 4);
        // Without the layer list (the layers and their priorities) there is
        // nothing to bake: the chunk goes on to its material state.
        if (!t->tex.priority || !t->tex.layerObjects) {
            task->step = 5;
            task->extra = 0;
            return true;
        }
        return task->step == 3 ? TrnBlendBakeStep(t, chunk, task, budget) : TrnBlendBakeLowerLevels(t, chunk, task, budget);
    }
}

bool TrnTexTakeLight(ITerrain* t, TrnChunkRec* chunk, int64_t* budget)
{
    ED_ASSERT(t && chunk && budget);
    TrnTexState& tex = t->tex;
    if (tex.pendingLight) {
        HGrTexture texture = nullptr;
        if (GrTextureCreateFromImage) {
            const ImgSize size{tex.pendingLightSide, tex.pendingLightSide};
            uint32_t levels = 0;
            for (uint32_t s = tex.pendingLightSide; s >= 1; s /= 2)
                ++levels;
            texture = GrTextureCreateFromImage(tex.pendingLight, IMG_FORMAT_DXT5, &size, levels, GR_TEX_TAKE_OVER);
            tex.pendingLight = nullptr;
        }
        if (texture) {
            HandleCloseSafe(chunk->chunkTexture);
            chunk->chunkTexture = texture;
        }
    }
    TrnTexFreePending(&tex);
    return true;
}
