/*
 * Shares one texture among many small rectangles. An allocation first asks the packer, a binary
 * tree of rectangles, for a leaf of the exact size, then makes the texture if it does not exist
 * yet, and wraps it in a fresh reference whose release callback leads back to the leaf. A record
 * ties reference, leaf and sheet together; it sits in the sheet's list while the rectangle is held
 * and in the spare array afterwards, ready for reuse. A sheet may die before its rectangles do,
 * and its destructor then cuts the records loose so that late releases no longer reach it.
 */
#include "Engine/Gr/GrSheet.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Img/ImgBltStretch.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Written into every node when it is made and checked whenever it is used.
constexpr uint32_t kNodeCheck = 0x5348544Eu;
// The spare array grows by this many entries whenever it is full: 0, 64, 128 and so on.
constexpr uint32_t kSpareGrowth = 64;

}  // namespace

// One handed-out rectangle: its node and its sheet (null once the sheet is gone).
struct GrSheetAlloc {
    GrSheetAlloc* prev;
    GrSheetAlloc* next;
    CIGrRectangleSheet::Node* node;
    CIGrTextureSheet* sheet;
};

// The packer ---------------------------------------------------------------------------

CIGrRectangleSheet::CIGrRectangleSheet(uint32_t width, uint32_t height)
    : total(width * height), freeArea(width * height)
{
    // The root starts at 0, 0, so its right and bottom are the sheet's width and height;
    // CIGrTextureSheet::Texture takes the texture size from there.
    root = NewNode(nullptr, 0, 0, width, height);
}

CIGrRectangleSheet::~CIGrRectangleSheet()
{
    FreeTree(root);
    MemPoolDestroy(&m_pool);
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::NewNode(Node* parent, uint32_t left, uint32_t top, uint32_t right,
                                                       uint32_t bottom)
{
    auto* const node = static_cast<Node*>(MemPoolAlloc(&m_pool, sizeof(Node), __FILE_NAME__));
    *node = {kNodeCheck, parent, nullptr, nullptr, 0, left, top, right, bottom};
    return node;
}

void CIGrRectangleSheet::FreeTree(Node* node)
{
    if (node == nullptr)
        return;
    FreeTree(node->first);
    FreeTree(node->second);
    MemPoolFree(&m_pool, node);
}

// Searches the tree below node for room and splits the first free leaf that is large enough until
// a leaf fits exactly. A dry run splits in the same way and only leaves the result unmarked, so
// its caller has to pass the leaf to Release to fold the splits back.
CIGrRectangleSheet::Node* CIGrRectangleSheet::Place(Node* node, uint32_t w, uint32_t h, bool dryRun)
{
    ED_ASSERT(node->check == kNodeCheck);
    if (node->first != nullptr || node->second != nullptr) {
        ED_ASSERT(node->first != nullptr && node->second != nullptr);
        // The child whose height equals h is tried first, which fills an existing row of that
        // height before another area is cut up.
        const bool firstFirst = h == node->first->bottom - node->first->top;
        Node* const a = firstFirst ? node->first : node->second;
        Node* const b = firstFirst ? node->second : node->first;
        Node* const found = Place(a, w, h, dryRun);
        return found != nullptr ? found : Place(b, w, h, dryRun);
    }
    const uint32_t width = node->right - node->left;
    const uint32_t height = node->bottom - node->top;
    if (node->used || width < w || height < h)
        return nullptr;
    if (width == w && height == h) {
        if (!dryRun)
            node->used = 1;
        return node;
    }
    // Decides whether to cut a column or a row. In an empty 256 x 256 sheet a 64 x 32 request
    // meets the root, which is no first child, so a 256 x 32 row is cut off the top; that row
    // matches in height, so a 64 x 32 column is cut from it and fits exactly. Neither cut can make
    // an empty child: a column is cut only when w is below the width, a row only when h is below
    // the height.
    const bool isFirstChild = node->parent != nullptr && node->parent->first == node;
    if (h == height || (isFirstChild && w != width)) {
        node->first = NewNode(node, node->left, node->top, node->left + w, node->bottom);
        node->second = NewNode(node, node->left + w, node->top, node->right, node->bottom);
    } else {
        node->first = NewNode(node, node->left, node->top, node->right, node->top + h);
        node->second = NewNode(node, node->left, node->top + h, node->right, node->bottom);
    }
    // The first child has the requested size in at least one direction, so after at most one more
    // split the leaf is exact. A free leaf that is large enough therefore never fails.
    return Place(node->first, w, h, dryRun);
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Insert(uint32_t w, uint32_t h)
{
    // A quick refusal only: enough free area may still be scattered over leaves that are each too
    // small, and then Place returns null.
    if (freeArea < w * h)
        return nullptr;
    Node* const node = Place(root, w, h, false);
    if (node != nullptr)
        freeArea -= w * h;
    return node;
}

void CIGrRectangleSheet::Release(Node* node)
{
    ED_ASSERT(node != nullptr && node->check == kNodeCheck);
    ED_ASSERT(node->first == nullptr && node->second == nullptr);
    // The leaf of a dry run arrives here unused, and its area was never taken off freeArea, so it
    // must not be added back.
    if (node->used) {
        freeArea += (node->right - node->left) * (node->bottom - node->top);
        ED_ASSERT(freeArea <= total);
        node->used = 0;
    }
    while (node->parent != nullptr) {
        Node* const parent = node->parent;
        Node* const other = parent->first == node ? parent->second : parent->first;
        // Merging stops at a sibling that is used or split. Looking at its first child is enough,
        // as children are made and removed in pairs.
        if (other->first != nullptr || other->used)
            break;
        // This frees node itself along with its sibling, so the climb goes on from parent.
        // Pointers to merged leaves are invalid from here on.
        MemPoolFree(&m_pool, parent->first);
        MemPoolFree(&m_pool, parent->second);
        parent->first = nullptr;
        parent->second = nullptr;
        node = parent;
    }
}

uint32_t CIGrRectangleSheet::CanFit(uint32_t w, uint32_t h)
{
    if (freeArea < w * h)
        return 0;
    if (w * h >= total / 4)
        return 1;
    Node* const node = Place(root, w, h, true);
    if (node == nullptr)
        return 0;
    // Folds back the splits the trial made; freeArea stays as it was because the leaf was never
    // marked used.
    Release(node);
    return 1;
}

// Sheets ---------------------------------------------------------------------------------

CIGrTextureSheet::CIGrTextureSheet(const ImgSize* size, ImgFormat newFormat, uint32_t newFlags)
    : flags(newFlags), format(newFormat), packer(size->width, size->height)
{
}

CIGrTextureSheet::~CIGrTextureSheet()
{
    // Gives back the count that Texture took for the sheet. Rectangle references are separate
    // objects and are not released here.
    if (texture != nullptr)
        GrTextureRefRelease(texture);
    for (uint32_t i = 0; i < spareCount; ++i)
        MemFree(spare[i]);
    MemFree(spare);
    // Rectangles still held outlive the sheet; their release frees their record alone.
    for (GrSheetAlloc* record = allocations; record != nullptr;) {
        GrSheetAlloc* const next = record->next;
        record->sheet = nullptr;
        record->prev = nullptr;
        record->next = nullptr;
        record = next;
    }
    allocations = nullptr;
}

CIGrTextureRef* CIGrTextureSheet::Texture()
{
    if (texture == nullptr) {
        // The sheet's flags pass on to the texture with the dynamic flag added. A single-level
        // sheet asks for 1 level, any other passes 0.
        auto* const object = new CIGrTexture2d(flags | GR_TEX_DYNAMIC);
        const ImgSize size = {packer.root->right, packer.root->bottom};
        object->Init(nullptr, format, &size, 0, (flags & GR_TEX_SINGLE_LEVEL) ? 1 : 0, false, nullptr);
        texture = GrTextureRefCreate(object, false);
        GrTextureRefAdd(texture);
    }
    return texture;
}

CIGrTextureRef* CIGrTextureSheet::Alloc(const ImgSize* size, GrTexelRect* rect)
{
    // The packer comes first, so a request that does not fit returns before a texture or a record
    // is made.
    CIGrRectangleSheet::Node* const node = packer.Insert(size->width, size->height);
    if (node == nullptr)
        return nullptr;
    if (rect != nullptr)
        *rect = {node->left, node->top, node->right, node->bottom};
    // The result is not needed; the call makes sure the member texture is set before it is read
    // below.
    Texture();
    GrSheetAlloc* record;
    if (spareCount > 0) {
        record = spare[--spareCount];
    } else {
        record = static_cast<GrSheetAlloc*>(MEM_ALLOC(sizeof(GrSheetAlloc), 0));
    }
    record->node = node;
    record->sheet = this;
    record->prev = nullptr;
    record->next = allocations;
    if (allocations != nullptr)
        allocations->prev = record;
    allocations = record;
    CIGrTextureRef* const reference = GrTextureRefCreate(texture->texture, false);
    // From here the record belongs to the callback, which takes it out of the list and gives the
    // leaf back to the packer. The returned reference carries no count yet; GrTextureSheetAddImage
    // adds one for its caller.
    GrTextureSetReleaseCallback(reference, GrTextureSheetFreeAlloc, record);
    return reference;
}

void GrTextureSheetFreeAlloc(CIGrTextureRef*, void* user)
{
    auto* const record = static_cast<GrSheetAlloc*>(user);
    CIGrTextureSheet* const sheet = record->sheet;
    // The sheet is gone, and with it the packer's pool, so record->node must not be touched. The
    // record is in no list and no spare array any more, which makes this the place to free it.
    if (sheet == nullptr) {
        MemFree(record);
        return;
    }
    // A record without a predecessor is the head of the list, so the sheet's own pointer has to
    // move on.
    if (record->prev != nullptr)
        record->prev->next = record->next;
    else
        sheet->allocations = record->next;
    if (record->next != nullptr)
        record->next->prev = record->prev;
    sheet->packer.Release(record->node);
    record->sheet = nullptr;
    // The record is kept for the next Alloc instead of being freed, so spareCount rises here and
    // falls there.
    if (sheet->spareCount == sheet->spareCapacity) {
        sheet->spareCapacity += kSpareGrowth;
        sheet->spare = static_cast<GrSheetAlloc**>(MEM_REALLOC(sheet->spare, sheet->spareCapacity * sizeof(GrSheetAlloc*), 0));
    }
    sheet->spare[sheet->spareCount++] = record;
}

namespace {

CIGrTextureSheet* Resolve(HGrTextureSheet sheet)
{
    auto* const object = HandleGetAs<CIGrTextureSheet>(sheet, GR_KEY_SHEET);
    ED_ASSERT(object != nullptr);
    return object;
}

HGrTexture MakeTextureHandle(CIGrTextureRef* reference)
{
    return HandleCreate(reference, u"HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

}  // namespace

CIGrTextureSheet* GrTextureSheetCreateObject(const ImgSize* size, ImgFormat format, uint32_t flags)
{
    ED_ASSERT(size != nullptr);
    return new CIGrTextureSheet(size, format, flags);
}

HGrTextureSheet GrTextureSheetCreate(const ImgSize* size)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(size != nullptr);
    return HandleCreate(GrTextureSheetCreateObject(size, IMG_FORMAT_ARGB_8888, 0x10110), u"HGrTextureSheet",
                        GR_KEY_SHEET, nullptr, nullptr);
}

// Null stands both for missing arguments and for a sheet without room for the size; rect is
// written only when a rectangle was found.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const ImgSize* size, GrTexelRect* rect)
{
    CIGrTextureSheet* const object = Resolve(sheet);
    if (object == nullptr || size == nullptr)
        return nullptr;
    CIGrTextureRef* const reference = object->Alloc(size, rect);
    return reference != nullptr ? MakeTextureHandle(reference) : nullptr;
}

CIGrTextureRef* GrTextureSheetAddImage(CIGrTextureSheet* sheet, const ImgSize* size, const uint8_t* const* pixels,
                                       ImgFormat format, const ImgSize* imageSize, uint32_t levelCount,
                                       GrTexelRect* rect)
{
    ED_ASSERT(sheet != nullptr && size != nullptr && pixels != nullptr && imageSize != nullptr);
    // The image may be larger than the rectangle; its top left part of the given size is what gets
    // copied.
    ED_ASSERT(imageSize->width >= size->width && imageSize->height >= size->height);
    ED_ASSERT(!(sheet->flags & GR_TEX_SINGLE_LEVEL) || levelCount == 1);
    GrTexelRect placed;
    CIGrTextureRef* const reference = sheet->Alloc(size, &placed);
    if (reference == nullptr)
        return nullptr;
    reference->RefAdd();
    if (rect != nullptr)
        *rect = placed;

    auto* const texture = static_cast<CIGrTexture2d*>(sheet->texture->texture);
    // The texture starts without an image in memory. The first call allocates one for the whole
    // texture, and later calls copy into that same image.
    const bool first = texture->image == nullptr;
    if (first)
        texture->image = ImgMemAlloc(texture->format, &texture->size, texture->levelCount, nullptr);
    // Neither side is read or written past its last level: a texture with 1 level and an image
    // with 3 copy 1.
    const uint32_t levels = texture->levelCount < levelCount ? texture->levelCount : levelCount;
    const ImgRect dstRect = {placed.left, placed.top, placed.right, placed.bottom};
    const ImgRect srcRect = {0, 0, size->width, size->height};
    GrImageBltRect(texture->image, nullptr, texture->format, &dstRect, &texture->size, pixels, nullptr, format,
                   &srcRect, imageSize, levels, 0);
    // After the first copy the whole image is new, so all of it is marked; later only the placed
    // rectangle has changed.
    if (first)
        texture->MarkReplaced();
    else
        texture->MarkChanged(placed);
    return reference;
}

uint32_t GrTextureSheetCanFit(HGrTextureSheet sheet, const ImgSize* size)
{
    CIGrTextureSheet* const object = Resolve(sheet);
    if (object == nullptr || size == nullptr)
        return 0;
    return object->packer.CanFit(size->width, size->height);
}

uint32_t GrTextureSheetIsFull(HGrTextureSheet sheet)
{
    CIGrTextureSheet* const object = Resolve(sheet);
    // freeArea falls by the exact size of each rectangle, so 0 means that used leaves cover the
    // whole sheet. A sheet with some area left may still refuse a given size, which is what
    // GrTextureSheetCanFit answers.
    return object != nullptr && object->packer.freeArea == 0 ? 1 : 0;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet)
{
    CIGrTextureSheet* const object = Resolve(sheet);
    if (object == nullptr)
        return nullptr;
    return MakeTextureHandle(object->Texture());
}
