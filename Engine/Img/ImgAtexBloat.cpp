// ImgAtexBloat: completes the level chain of a texture that the file servers
// deliver with its top level only. The stored levels are converted to
// "ARGB 8888", each missing level is scaled down from the one above it,
// converted back into the texture's format, and the whole chain is written as
// an ATEX file. The images go through the graphics engine's image calls, as
// every image the engine loads and saves does.

#include "Engine/Img/ImgAtex.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Filter sharpness of the scaling between levels.
constexpr float kResizeFilter = 1.0f;

ImgSize LevelSize(const ImgSize& size, uint32_t level)
{
    const uint32_t w = size.width >> level, h = size.height >> level;
    return {w ? w : 1, h ? h : 1};
}

void FreeState(ImgAtexBloatState* state)
{
    if (state->argb != state->image)
        GrImageFree(state->argb);
    GrImageFree(state->image);
    MemFree(state);
}

// Step 1: loads the texture. The data comes from the file servers: a texture
// whose "ARGB 8888" work image cannot exist is refused like undecodable data.
// A texture that carries several levels gets the rest of its chain built.
ImgAtexBloatState* Load(uint32_t bytes, const uint8_t* data)
{
    auto* state = static_cast<ImgAtexBloatState*>(MemAlloc(sizeof(ImgAtexBloatState), MEM_FLAG_ZERO, __FILE_NAME__,
                                                           __LINE__));
    const bool loaded = GrImageLoad(bytes, data, &state->image, nullptr, &state->format, &state->size,
                                    &state->storedLevels) != 0;
    if (!loaded || state->image == nullptr || state->storedLevels == 0 ||
        !ImgMemCheckSize(IMG_FORMAT_ARGB_8888, &state->size, 0, false)) {
        NopVoid();   // debug trace "DnBloat: load failed"
        state->argb = nullptr;
        FreeState(state);
        return nullptr;
    }
    state->totalLevels = GrImageGetLevelCount(&state->size);
    if (state->storedLevels > state->totalLevels)
        state->storedLevels = state->totalLevels;
    state->nextBuild = state->storedLevels;
    state->nextConvert = state->storedLevels;
    if (state->format == IMG_FORMAT_ARGB_8888)
        state->argb = state->image;
    return state;
}

// Step 2: the stored levels in "ARGB 8888".
void MakeArgb(ImgAtexBloatState* state)
{
    state->argb = GrImageAlloc(IMG_FORMAT_ARGB_8888, &state->size, 0, nullptr);
    GrImageBlt(state->argb, nullptr, IMG_FORMAT_ARGB_8888, state->image, nullptr, state->format, &state->size,
               state->storedLevels, 0);
}

// Step 3, one level: scales the level above down into the next level.
void BuildLevel(ImgAtexBloatState* state)
{
    const uint32_t i = state->nextBuild++;
    const ImgSize above = LevelSize(state->size, i - 1);
    const ImgSize below = LevelSize(state->size, i);
    GrImageResize(state->argb[i], nullptr, IMG_FORMAT_ARGB_8888, &below, state->argb[i - 1], nullptr,
                  IMG_FORMAT_ARGB_8888, &above, kResizeFilter);
}

// Step 4, one level: converts a built level back into the texture's format.
void ConvertLevel(ImgAtexBloatState* state)
{
    const uint32_t i = state->nextConvert++;
    const ImgSize size = LevelSize(state->size, i);
    GrImageBlt(state->image + i, nullptr, state->format, state->argb + i, nullptr, IMG_FORMAT_ARGB_8888, &size, 1, 0);
}

// Steps 5 and 6: writes the chain and frees everything.
bool Finish(ImgAtexBloatState* state, Array* out)
{
    const bool saved = GrImageSave(out, u"atex", state->image, nullptr, state->format, &state->size,
                                   state->totalLevels) != 0;
    if (!saved)
        NopVoid();   // debug trace "DnBloat: save failed"
    FreeState(state);
    return saved;
}

enum class Next { More, Save, Failed };

// One step after the load.
Next Step(ImgAtexBloatState* state)
{
    if (state->argb == nullptr) {
        MakeArgb(state);
        return state->argb ? Next::More : Next::Failed;
    }
    if (state->nextBuild < state->totalLevels)
        BuildLevel(state);
    else if (state->format != IMG_FORMAT_ARGB_8888 && state->nextConvert < state->totalLevels)
        ConvertLevel(state);
    else
        return Next::Save;
    return Next::More;
}

// Ends the work after a step: saves, or frees without saving.
bool End(ImgAtexBloatState* state, Next next, Array* out)
{
    if (next == Next::Save)
        return Finish(state, out);
    FreeState(state);
    return false;
}

}  // namespace

bool ImgAtexBloat(uint32_t bytes, const uint8_t* data, Array* out, ImgAtexBloatState** holder)
{
    ED_ASSERT(out != nullptr);
    if (holder == nullptr) {
        ImgAtexBloatState* state = Load(bytes, data);
        if (state == nullptr)
            return false;
        Next next;
        while ((next = Step(state)) == Next::More) {
        }
        return End(state, next, out);
    }
    if (*holder == nullptr) {
        *holder = Load(bytes, data);
        return *holder != nullptr;
    }
    ImgAtexBloatState* state = *holder;
    const Next next = Step(state);
    if (next == Next::More)
        return true;
    *holder = nullptr;
    return End(state, next, out);
}
