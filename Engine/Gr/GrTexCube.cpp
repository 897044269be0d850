// GrTexCube: cube textures (see GrTexCube.h).

#include "Engine/Gr/GrTexCube.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"

namespace {

constexpr uint32_t kFaces = 6;

uint32_t g_live = 0;

// The order must match the problem values GR_TEX_NOT_FOUND to GR_TEX_NOT_POWER_OF_TWO, which index
// these messages.
GrTexFileTable g_files(u"Cube texture '%s' file not found", u"Cube texture '%s' format unrecognized",
                       u"Cube texture '%s' dimensions too small",
                       u"Cube texture '%s' dimensions not a power of two");

// A cube is filled once by Init and has no step queue, so ready alone tells whether it can be
// used. The operations for discarding, finishing, exclusive use and saving do nothing or return
// false.
class CIGrTextureCube final : public CIGrTexture {
public:
    explicit CIGrTextureCube(uint32_t newFlags) : CIGrTexture(newFlags) { ++g_live; }
    ~CIGrTextureCube() override;

    void DiscardImage() override {}
    CIGrTexture* Clone(uint32_t) override
    {
        ED_FAIL("Cube textures are not cloned");
    }
    void Finish() override {}
    void GetDescription(ImgSize* outSize, uint32_t* outLevelCount, uint32_t* outFlags) override;
    // Without faces the answer is DXT1, matching the white block that DdiTextureCubeBlt then
    // supplies. A render target has no faces either but reports its real format.
    ImgFormat GetFormat() override { return faces != nullptr || IsRenderTarget() ? format : IMG_FORMAT_DXT1; }
    uint32_t GetKind() const override { return GR_TEX_KIND_CUBE; }
    bool IsReady() const override { return ready; }
    bool MakeExclusive() override { return false; }
    bool SaveToFile(const char16_t*) override { return false; }
    void Decode(const uint8_t* data, uint32_t bytes, GrTexDecoded* out) override;
    void InitDecoded(GrTexDecoded* decoded) override;
    void InitDefault() override;
    bool HasImage() const override { return faces != nullptr; }
    void MergeFlags(uint32_t newFlags) override { flags |= newFlags; }

    void Init(uint8_t** const* source, ImgFormat newFormat, const ImgSize* newSize, uint32_t available,
              uint32_t requested, bool takeOver, uint32_t fixedLevels = 0);

    uint8_t*** faces = nullptr;
};

CIGrTextureCube::~CIGrTextureCube()
{
    // One MemFree covers the whole cube image, whether Init allocated it or adopted it.
    MemFree(faces);
    faces = nullptr;
    if (file != nullptr)
        GrTexFileDestroy(file);
    ED_ASSERT(g_live != 0);
    --g_live;
}

// Gives the cube its size, format and faces, by adopting the caller's memory, copying it, or
// keeping none for a render target or a null source. It may run only while faces is null.
void CIGrTextureCube::Init(uint8_t** const* source, ImgFormat newFormat, const ImgSize* newSize, uint32_t available,
                           uint32_t requested, bool takeOver, uint32_t fixedLevels)
{
    ED_ASSERT(faces == nullptr);
    const uint32_t levels = LevelCountFor(newSize, requested, fixedLevels);

    uint8_t*** const block = const_cast<uint8_t***>(source);
    const bool withImage = source != nullptr && !IsRenderTarget();
    // Adoption needs memory laid out for exactly this format, size and level count. A block with
    // fewer levels than the texture wants is therefore tested against the full count and copied if
    // it does not fit.
    const bool adopt = withImage && takeOver && ImgMemIsValidCube(block, newFormat, newSize, levels);
    format = newFormat;
    size = *newSize;
    levelCount = levels;
    if (adopt) {
        faces = block;
    } else if (withImage) {
        faces = ImgMemAllocCube(newFormat, newSize, levels);
        for (uint32_t face = 0; face < kFaces; ++face)
            GrImageBlt(faces[face], nullptr, newFormat, source[face], nullptr, newFormat, newSize,
                       available < levels ? available : levels, 0);
    }
    // With takeOver the memory belongs to the texture in every case, so what was not adopted is
    // freed, but only after the copy above has read it. This includes a render target's unused
    // image.
    if (source != nullptr && takeOver && !adopt)
        MemFree(block);
    // Example: an 8 x 8 cube given 1 level but wanting 4 has levels 1 to 3 of each face filled.
    // Adopted memory gets the same treatment as copied memory.
    if (faces != nullptr && available > 0 && available < levels)
        for (uint32_t face = 0; face < kFaces; ++face)
            GrImageFillLevels(faces[face], newFormat, newSize, available, levels);
    ready = true;
    MarkReplaced();
}

void CIGrTextureCube::GetDescription(ImgSize* outSize, uint32_t* outLevelCount, uint32_t* outFlags)
{
    // Finishes an open load at once, so the caller gets the file's real size where possible rather
    // than the state before loading.
    if (!ready)
        CompletePendingLoad();
    Describe(outSize, outLevelCount, outFlags);
}

void CIGrTextureCube::Decode(const uint8_t* data, uint32_t bytes, GrTexDecoded* out)
{
    // GrImageLoadCube needs a typed pointer while out->image is untyped. It starts null so that
    // content that gives no cube leaves a null image.
    uint8_t*** decoded = nullptr;
    GrImageLoadCube(bytes, data, &decoded, &out->format, &out->size, &out->levelCount);
    out->image = decoded;
}

void CIGrTextureCube::InitDecoded(GrTexDecoded* decoded)
{
    // A requested count of 0 leaves the number of levels to the flags and the size. Init takes the
    // memory over, so the pointer is cleared afterwards to keep the caller from freeing it again.
    Init(static_cast<uint8_t***>(decoded->image), decoded->format, &decoded->size, decoded->levelCount, 0, true);
    decoded->image = nullptr;
}

void CIGrTextureCube::InitDefault()
{
    uint8_t* levels[1] = {const_cast<uint8_t*>(g_grTexWhiteBlock)};
    // All six faces point to the same level table, which works because takeOver is false: Init
    // copies the block for each face and does not free the static data.
    uint8_t** const table[kFaces] = {levels, levels, levels, levels, levels, levels};
    const ImgSize whiteSize = {4, 4};
    // The fixed count of 1 overrides the flags; the full chain of a 4 x 4 image would have 3
    // levels.
    Init(table, IMG_FORMAT_DXT1, &whiteSize, 1, 0, false, 1);
}

CIGrTexture* MakeCube(uint32_t flags)
{
    return new CIGrTextureCube(flags);
}

bool IsPowerOfTwo(uint32_t value)
{
    // A power of two has one bit set, so clearing the lowest bit leaves 0: 8 & 7 is 0, but 12 & 11
    // is 8. Zero would pass that test and is excluded first.
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

HGrTextureCube GrTextureCubeCreate(uint8_t** const* faces, ImgFormat format, const ImgSize* size,
                                   uint32_t levelCount, uint32_t flags)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(faces != nullptr);
    ED_ASSERT(format < IMG_FORMAT_COUNT && !(ImgFmtGetFlags(format) & IMG_FMT_PALETTE));
    ED_ASSERT(size != nullptr && size->width > 3 && size->height > 3 && IsPowerOfTwo(size->width) &&
              IsPowerOfTwo(size->height));
    ED_ASSERT(levelCount > 0);
    ED_ASSERT(!(flags & GR_TEX_DYNAMIC));
    auto* const cube = new CIGrTextureCube(flags);
    // levelCount is both what the faces hold and what is requested, but the request counts only
    // with GR_TEX_LEVEL_COUNT. Otherwise the flags or size decide, and missing levels are filled.
    cube->Init(faces, format, size, levelCount, levelCount, (flags & GR_TEX_TAKE_OVER) != 0);
    return HandleCreate(GrTextureRefCreate(cube, true), u"HGrTextureCube", GR_KEY_TEXTURE, nullptr, nullptr);
}

HGrTextureCube GrTextureCubeLoad(const char16_t* name, uint32_t flags)
{
    ED_ASSERT(name != nullptr);
    ED_ASSERT(!(flags & (GR_TEX_CURSOR | GR_TEX_TAKE_OVER | GR_TEX_DYNAMIC)));
    // MakeCube is called only when the name has no record to share; a shared cube has the new
    // flags merged in instead.
    return GrTexLoad(&g_files, name, flags, u"HGrTextureCube", MakeCube);
}

void GrTextureCubeFrameUpdate()
{
    GrTexFilePump(&g_files);
}

void DdiTextureCubeBlt(uint32_t id, uint32_t face, const DdiTextureCubeBltArgs* args)
{
    ED_ASSERT(args != nullptr && args->pixels != nullptr);
    ED_ASSERT(face < kFaces);
    CIGrTexture* const texture = GrTexFromId(id);
    ED_ASSERT(texture->GetKind() == GR_TEX_KIND_CUBE);
    auto* const cube = static_cast<CIGrTextureCube*>(texture);
    ED_ASSERT(!cube->IsRenderTarget());
    // The level is checked only when faces exist. A cube without them passes null pixels, which
    // makes GrTexBltLevel use the white block, so a back end gets an image before the file has
    // loaded.
    if (cube->faces != nullptr) {
        ED_ASSERT(args->level < cube->levelCount);
        GrTexBltLevel(args->pixels, args->format, args->pitch, cube->faces[face][args->level], cube->format,
                      GrTexLevelSize(cube->size, args->level), args->level);
    } else {
        GrTexBltLevel(args->pixels, args->format, args->pitch, nullptr, IMG_FORMAT_NONE, {0, 0}, args->level);
    }
}

uint32_t GrTextureCubeCount()
{
    return g_live;
}
