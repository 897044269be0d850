// GrTex2d: 2-D textures: creation, loading by name and reloads, change
// tracking, and the back-end services that read their pixels (see
// GrTex2d.h). The modification steps are in GrTex2dStep.cpp.
//
// Invariants:
// - A texture is in the changed list exactly while it holds a changed
//   rectangle; a replaced texture holds none until a back end has read its
//   description again.
// - A render target never has an image. A texture whose load failed has
//   processing off and shows the white default for good.
// - A texture without an image reports 4 x 4, one level, "DXT1", so that a
//   back end always has something to show (render targets excepted).

#include "Engine/Gr/GrTex2d.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgSample.h"

namespace {

// Raised by the constructor and lowered by the destructor, so clones and textures held only by
// queued steps count as well; GrTexture2dCount reports it.
uint32_t g_live = 0;

GrTexFileTable g_files(u"Texture '%s' file not found", u"Texture '%s' format unrecognized",
                       u"Texture '%s' dimensions too small", u"Texture '%s' dimensions not a power of two");

// The textures holding a changed rectangle.
struct ChangedList {
    // Entries are linked through a link at their very start, hence offset 0; the object handed
    // back by ListHead is therefore the GrTexListEntry itself.
    ChangedList() { ListSetLinkOffset(&list, 0); }
    List list;
};
ChangedList g_changed;

constexpr uint32_t kCursorSide = 32;

bool IsPaletteFormat(ImgFormat format)
{
    return (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) != 0;
}

CIGrTexture* MakeTexture(uint32_t flags)
{
    return new CIGrTexture2d(flags);
}

// A new texture with its first reference, as GrTextureCreateFromImage makes it.
CIGrTextureRef* CreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                uint32_t flags)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(image != nullptr);
    ED_ASSERT(format < IMG_FORMAT_COUNT && !IsPaletteFormat(format));
    ED_ASSERT(size != nullptr && GrTexSizeIsValid(size));
    ED_ASSERT(levelCount > 0);
    auto* const texture = new CIGrTexture2d(flags);
    // The given count is passed both as the levels available in image and as the levels requested.
    // With GR_TEX_TAKE_OVER the caller must not touch image afterwards: Init has either kept it or
    // freed it.
    texture->Init(image, format, size, levelCount, levelCount, (flags & GR_TEX_TAKE_OVER) != 0, nullptr);
    return GrTextureRefCreate(texture, !(flags & GR_TEX_DYNAMIC));
}

HGrTexture MakeHandle(CIGrTextureRef* reference)
{
    return HandleCreate(reference, u"HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

}  // namespace

// The texture object ---------------------------------------------------------------------

CIGrTexture2d::CIGrTexture2d(uint32_t newFlags) : CIGrTexture(newFlags)
{
    ListLinkInit(&queued.link);
    queued.texture = this;
    ListLinkInit(&changed.link);
    changed.texture = this;
    ++g_live;
}

// Queued steps are discarded before the image is freed, because they refer to this texture and its
// pixels. The changed entry is embedded in the object, so it must leave the global list before the
// memory goes away, or GrTextureFlushChanges would walk into it.
CIGrTexture2d::~CIGrTexture2d()
{
    GrTexStepDiscardAll(this);
    MemFree(image);
    image = nullptr;
    if (file != nullptr)
        GrTexFileDestroy(file);
    ED_ASSERT(g_live != 0);
    --g_live;
    ListUnlink(&g_changed.list, &changed);
}

// Gives the texture its format, size and pixels, whether at creation, after a load or for the
// default. A null source is allowed and leaves the image null while still making the texture
// ready. It must not run while an image is held, since the old one would be lost. With takeOver,
// source belongs to this call on every path: it is adopted or freed.
void CIGrTexture2d::Init(uint8_t** source, ImgFormat newFormat, const ImgSize* newSize, uint32_t available,
                         uint32_t requested, bool takeOver, bool* refused, uint32_t fixedLevels)
{
    ED_ASSERT(image == nullptr);
    ED_ASSERT(newSize != nullptr);
    if (refused != nullptr)
        *refused = false;
    if ((flags & GR_TEX_CURSOR) && (newSize->width != kCursorSide || newSize->height != kCursorSide)) {
        LogMsgW(LOG_LEVEL_ERROR, u"Cursor dimensions must be %ux%u", kCursorSide, kCursorSide);
        // Memory handed over is the texture's to free, even when refused.
        if (source != nullptr && takeOver)
            MemFree(source);
        return;
    }

    const uint32_t levels = LevelCountFor(newSize, requested, fixedLevels);
    // A render target ignores pixels it is given; if they were handed over they are still freed
    // below.
    const bool withImage = source != nullptr && !IsRenderTarget();
    // Adoption requires the memory to be laid out for exactly the format, size and level count the
    // texture will keep; otherwise the pixels are copied into a fresh allocation.
    const bool adopt = withImage && takeOver && ImgMemIsValid(source, newFormat, newSize, levels, false);
    if (refused != nullptr)
        *refused = takeOver && source != nullptr && !adopt;
    format = newFormat;
    size = *newSize;
    levelCount = levels;
    if (adopt) {
        image = source;
    } else if (withImage) {
        image = ImgMemAlloc(newFormat, newSize, levels, nullptr);
        // Only levels present on both sides are copied. With 2 available and 5 kept, 2 are copied
        // here and the fill below builds the other 3; with 5 available and 1 kept, just the top
        // one is copied.
        GrImageBlt(image, nullptr, newFormat, source, nullptr, newFormat, newSize, available < levels ? available : levels,
                   0);
    }
    // This has to follow the copy, which still reads source.
    if (source != nullptr && takeOver && !adopt)
        MemFree(source);
    // Adopted memory passes through here too. With nothing available there is no level to build
    // the others from, so the fill is skipped.
    if (image != nullptr && available > 0 && available < levels)
        GrImageFillLevels(image, newFormat, newSize, available, levels);

    // The texture is marked ready and replaced before its waiting steps run. Rectangles those
    // steps report are then ignored by MarkChanged, as the whole texture will be read again
    // anyway.
    ready = true;
    MarkReplaced();
    if (firstStep != nullptr)
        GrTexStepRunQueue(this, false);
}

// Makes the back ends read the whole texture again. Releasing the id once is enough until the
// replaced flag is cleared, so repeated calls do nothing. A rectangle collected earlier is dropped
// because the full read covers it.
void CIGrTexture2d::MarkReplaced()
{
    if (replaced)
        return;
    replaced = true;
    ListUnlink(&g_changed.list, &changed);
    GrIdRelease(GR_KIND_TEXTURE, Id());
}

// Being linked in the list is what makes changedRect valid: the first change stores its rectangle
// and links the entry, later ones widen it. For example, (0, 0, 8, 8) followed by (16, 4, 24, 12)
// gives (0, 0, 24, 12), including texels neither change touched.
void CIGrTexture2d::MarkChanged(const GrTexelRect& rect)
{
    if (replaced)
        return;
    if (ListIsLinked(&g_changed.list, &changed)) {
        changedRect.left = rect.left < changedRect.left ? rect.left : changedRect.left;
        changedRect.top = rect.top < changedRect.top ? rect.top : changedRect.top;
        changedRect.right = rect.right > changedRect.right ? rect.right : changedRect.right;
        changedRect.bottom = rect.bottom > changedRect.bottom ? rect.bottom : changedRect.bottom;
        return;
    }
    changedRect = rect;
    ListLink(&g_changed.list, &changed, LIST_LINK_BEFORE, nullptr);
}

// DiscardImage drops the pixels without clearing ready, so a texture can look idle and still have
// none. Code that needs pixels has to ask this separately from IsIdle.
bool CIGrTexture2d::NeedsReload() const
{
    return (flags & GR_TEX_RELOADABLE) && image == nullptr && processing;
}

// Puts the file back in the load queue. With attempt set and the file object present, the read is
// also tried right away; otherwise it is left to the file pump. The image may still be null on
// return, so callers must test it again.
void CIGrTexture2d::StartReload(bool attempt)
{
    ED_ASSERT(file != nullptr);
    ready = false;
    GrTexFileRequeue(file);
    if (attempt && file->file != nullptr)
        GrTexFileAttempt(file, true, nullptr);
}

// Gives a pointer into the texture's own image, valid only until that image is freed or changed.
// Without pixels it reports null, IMG_FORMAT_NONE and the size of level n of a 4 x 4 chain, and n
// is not checked against levelCount.
void CIGrTexture2d::GetLevel(uint32_t n, const uint8_t** pixels, ImgFormat* levelFormat, ImgSize* levelSize)
{
    ED_ASSERT(!IsRenderTarget());
    if (NeedsReload())
        StartReload(true);
    if (image == nullptr) {
        *pixels = nullptr;
        *levelFormat = IMG_FORMAT_NONE;
        *levelSize = GrTexLevelSize({4, 4}, n);
        return;
    }
    ED_ASSERT(n < levelCount);
    *pixels = image[n];
    *levelFormat = format;
    *levelSize = GrTexLevelSize(size, n);
}

uint8_t** CIGrTexture2d::GetImage()
{
    ED_ASSERT(!IsRenderTarget());
    if (NeedsReload())
        StartReload(true);
    return image;
}

// Valid only for an idle texture whose pixels can be read from its file again. Format, size and
// ready stay as they are; the next reader that finds NeedsReload true starts the reload.
void CIGrTexture2d::DiscardImage()
{
    // A texture showing the default after a failed load keeps it.
    if (!processing)
        return;
    ED_ASSERT(firstStep == nullptr);
    ED_ASSERT(flags & GR_TEX_RELOADABLE);
    ED_ASSERT(!(flags & (GR_TEX_KEEP_IMAGE | GR_TEX_DYNAMIC)));
    ED_ASSERT(file != nullptr);
    MemFree(image);
    image = nullptr;
}

// The clone starts without pixels and receives them through a copy step. If this texture is idle
// the copy runs at once; otherwise it is queued behind the steps already waiting here, so that the
// clone sees their results.
CIGrTexture* CIGrTexture2d::Clone(uint32_t cloneFlags)
{
    ED_ASSERT(!(flags & GR_TEX_RELOADABLE));
    auto* const clone = new CIGrTexture2d(cloneFlags);
    clone->processing = processing;
    if (IsIdle())
        GrTexStepExecute(GR_TEX_STEP_COPY, clone, this, nullptr);
    else
        GrTexStepQueue(GR_TEX_STEP_COPY, clone, this, nullptr, 0);
    return clone;
}

// The load comes first, because the queued steps work on the pixels it delivers.
void CIGrTexture2d::Finish()
{
    CompletePendingLoad();
    GrTexStepRunQueue(this, true);
}

// Pending work is completed before describing, so that the back end gets the final size and level
// count. The reload check comes afterwards because an idle texture may have had its image
// discarded.
void CIGrTexture2d::GetDescription(ImgSize* outSize, uint32_t* outLevelCount, uint32_t* outFlags)
{
    if (!IsIdle()) {
        CompletePendingLoad();
        GrTexStepRunQueue(this, true);
    }
    if (NeedsReload())
        StartReload(true);
    Describe(outSize, outLevelCount, outFlags);
}

// The DXT1 answer matches the 4 x 4 description of a texture without pixels. A render target has
// no image either, but reports its real format.
ImgFormat CIGrTexture2d::GetFormat()
{
    if (NeedsReload())
        StartReload(true);
    return image != nullptr || IsRenderTarget() ? format : IMG_FORMAT_DXT1;
}

// Returns false, changing nothing, when several references are attached; the texture must then not
// be modified in place. With at most one attached, the tie to its file is given up before the
// change.
bool CIGrTexture2d::MakeExclusive()
{
    if (attachCount > 1)
        return false;
    if (file != nullptr)
        GrTexFileForget(file);
    return true;
}

// Neither finishes queued work nor reloads a discarded image, so the caller must make sure the
// pixels are present and current.
bool CIGrTexture2d::SaveToFile(const char16_t* path)
{
    ED_ASSERT(image != nullptr);
    return GrImageSaveFile(path, image, nullptr, format, &size, levelCount) != 0;
}

// Works only on data and out and leaves the texture's own members alone; InitDecoded applies the
// result later.
void CIGrTexture2d::Decode(const uint8_t* data, uint32_t bytes, GrTexDecoded* out)
{
    uint8_t** decoded = nullptr;
    GrImageLoad(bytes, data, &decoded, nullptr, &out->format, &out->size, &out->levelCount);
    out->image = decoded;
}

void CIGrTexture2d::InitDecoded(GrTexDecoded* decoded)
{
    // A decoded file holds the whole chain; a texture keeping fewer levels
    // (single level) copies what it keeps and frees the rest.
    Init(static_cast<uint8_t**>(decoded->image), decoded->format, &decoded->size, decoded->levelCount, 0, true,
         nullptr);
    // Init has adopted or freed this memory, so the pointer is cleared to keep it from being freed
    // a second time.
    decoded->image = nullptr;
}

void CIGrTexture2d::InitDefault()
{
    // Casting away const is acceptable because takeOver is false below: Init copies the shared
    // block and never keeps or frees it.
    uint8_t* levels[1] = {const_cast<uint8_t*>(g_grTexWhiteBlock)};
    const ImgSize whiteSize = {4, 4};
    Init(levels, IMG_FORMAT_DXT1, &whiteSize, 1, 0, false, nullptr, 1);
}

void CIGrTexture2d::MergeFlags(uint32_t newFlags)
{
    // A dynamic or kept image cannot be dropped and read again, so the reloadable flag goes. If
    // the pixels are already gone, the reload must be queued before the flag is cleared, since
    // NeedsReload would answer false afterwards and nothing would bring them back.
    if ((flags & GR_TEX_RELOADABLE) && (newFlags & (GR_TEX_DYNAMIC | GR_TEX_KEEP_IMAGE))) {
        if (processing && image == nullptr)
            StartReload(false);
        flags &= ~GR_TEX_RELOADABLE;
    }
    flags |= newFlags;
}

void CIGrTexture2d::OnLastDetach()
{
    GrTexStepDiscardTrailing(this);
}

// The kind check is what makes the downcast valid, as a reference may also be attached to a cube
// texture.
CIGrTexture2d* GrTex2dResolve(HGrTexture texture)
{
    CIGrTextureRef* const reference = GrTextureGetRef(texture);
    ED_ASSERT(reference->texture->GetKind() == GR_TEX_KIND_2D);
    return static_cast<CIGrTexture2d*>(reference->texture);
}

// Creation ---------------------------------------------------------------------------------

HGrTexture GrTextureCreate(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t flags)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(format < IMG_FORMAT_COUNT && !IsPaletteFormat(format));
    ED_ASSERT(size != nullptr && GrTexSizeIsValid(size));
    ED_ASSERT(levelCount == 0 || (flags & GR_TEX_LEVEL_COUNT));
    auto* const texture = new CIGrTexture2d(flags | GR_TEX_DYNAMIC);
    // Without a source the texture becomes ready but has no image, so until its first blit back
    // ends are told 4 x 4 rather than the requested size.
    texture->Init(nullptr, format, size, 0, levelCount, false, nullptr);
    return MakeHandle(GrTextureRefCreate(texture, false));
}

HGrTexture GrTextureCreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                    uint32_t flags)
{
    return MakeHandle(CreateFromImage(image, format, size, levelCount, flags));
}

CIGrTextureRef* GrTextureCreateRef(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                   uint32_t flags)
{
    CIGrTextureRef* const reference = CreateFromImage(image, format, size, levelCount, flags);
    // A new reference starts at count 0. No handle holds this one, so the caller's count is added
    // here.
    reference->RefAdd();
    return reference;
}

HGrTexture GrTextureCreateTargetEx(const ImgSize* size, ImgFormat format, uint32_t option)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(size != nullptr && format < IMG_FORMAT_COUNT);
    // Both values combine GR_TEX_RENDER_TARGET, GR_TEX_LEVEL_COUNT and GR_TEX_FULL_DETAIL (0x10000
    // + 0x100 + 0x10); option adds GR_TEX_PRELOAD (0x200). The level count flag goes with the
    // single level requested from Init.
    auto* const texture = new CIGrTexture2d(option != 0 ? 0x10310 : 0x10110);
    texture->Init(nullptr, format, size, 0, 1, false, nullptr);
    return MakeHandle(GrTextureRefCreate(texture, false));
}

HGrTexture GrTextureCreateTarget(const ImgSize* size, uint32_t alpha)
{
    return GrTextureCreateTargetEx(size, alpha ? IMG_FORMAT_ARGB_8888 : IMG_FORMAT_XRGB_8888, 0);
}

HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags)
{
    ED_ASSERT(name != nullptr);
    ED_ASSERT(!(flags & GR_TEX_TAKE_OVER));
    return GrTexLoad(&g_files, name, flags, u"HGrTexture", MakeTexture);
}

// Render targets and queries ----------------------------------------------------------------

void GrTextureResizeTarget(HGrTexture texture, const ImgSize* size, ImgFormat format)
{
    CIGrTexture2d* const object = GrTex2dResolve(texture);
    ED_ASSERT(object->IsRenderTarget());
    ED_ASSERT(size != nullptr && format < IMG_FORMAT_COUNT);
    object->size = *size;
    object->format = format;
    // The id is released directly, not through MarkReplaced, so the release happens even when the
    // replaced flag is already set. The new size and format are stored first, ready for the next
    // description.
    GrIdRelease(GR_KIND_TEXTURE, object->Id());
}

uint8_t GrTextureSampleAlpha(HGrTexture texture, float u, float v, uint32_t level)
{
    CIGrTexture2d* const object = GrTex2dResolve(texture);
    // A discarded image is requested first; this clears ready, so the idle test below then also
    // completes a reload that is still pending.
    if (object->NeedsReload())
        object->StartReload(true);
    if (!object->IsIdle()) {
        object->CompletePendingLoad();
        object->Finish();
    }
    // Without pixels the texture counts as fully opaque.
    if (object->image == nullptr)
        return 255;
    // With 4 levels, a request for level 9 samples level 3.
    const uint32_t n = level < object->levelCount ? level : object->levelCount - 1;
    const ImgSize levelSize = GrTexLevelSize(object->size, n);
    return uint8_t(ImgSampleAlpha(object->image[n], object->format, &levelSize, u, v));
}

// Per frame and per submission ------------------------------------------------------------

void GrTextureFrameUpdate()
{
    // Files are pumped before steps, so that steps waiting for a load can run in the frame in
    // which it completes.
    GrTexFilePump(&g_files);
    GrTexStepPump();
}

void GrTextureFlushChanges()
{
    while (auto* const entry = static_cast<GrTexListEntry*>(ListHead(&g_changed.list))) {
        // Unlinking ends the loop and closes this union: the next MarkChanged starts a new
        // rectangle. changedRect itself is untouched by it and can still be sent.
        ListUnlink(&g_changed.list, entry);
        GrIdSendTextureData(entry->texture->Id(), &entry->texture->changedRect);
    }
}

uint32_t GrTexture2dCount()
{
    return g_live;
}

// Back-end services -------------------------------------------------------------------------

void DdiTextureBlt(uint32_t id, uint8_t* dst, const DdiTextureBltArgs* args)
{
    ED_ASSERT(dst != nullptr && args != nullptr);
    CIGrTexture* const texture = GrTexFromId(id);
    ED_ASSERT(texture->GetKind() == GR_TEX_KIND_2D);
    const uint8_t* pixels = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {0, 0};
    // May start a reload and may still return null pixels, which GrTexBltLevel has to accept.
    static_cast<CIGrTexture2d*>(texture)->GetLevel(args->level, &pixels, &format, &size);
    GrTexBltLevel(dst, args->format, args->pitch, pixels, format, size, args->level);
}

void DdiTextureBltScaled(uint32_t id, uint8_t* const* dstLevels, ImgFormat format, const GrTexelPos* pos,
                         const ImgSize* dstSize, const uint32_t* dstPitches, const GrTexelRect* srcRect,
                         uint32_t levelCount)
{
    ED_ASSERT(dstLevels != nullptr && pos != nullptr && dstSize != nullptr && srcRect != nullptr);
    // Looked up with GrIdFind, since an id that names no texture is allowed here and leaves the
    // destination untouched.
    CIGrTexture* const texture = static_cast<CIGrTexture*>(GrIdFind(GR_KIND_TEXTURE, id));
    if (texture == nullptr)
        return;
    ED_ASSERT(texture->GetKind() == GR_TEX_KIND_2D);
    auto* const object = static_cast<CIGrTexture2d*>(texture);
    // Fetched before format, size and level count are read below, because a reload started here
    // can set them anew.
    uint8_t** const image = object->GetImage();
    if (image == nullptr)
        return;
    const ImgRect rect = {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    GrImageStretch(dstLevels, format, dstSize, dstPitches, pos->x, pos->y, image, object->format, &object->size,
                   object->levelCount, &rect, levelCount, 0);
}
