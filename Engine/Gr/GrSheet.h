// GrSheet: texture sheets. A sheet is one 2-D texture whose area is handed
// out in rectangles; each rectangle reaches its user as an ordinary texture
// reference on the sheet's texture together with its position, and returns
// to the sheet when the last holder of that reference lets go. Render-target
// sheets ("HGrTextureSheet", key 'grts') are drawn into by their users; the
// font page cache makes image sheets without a handle and copies rendered
// text into them.
//
// The rectangles are packed by CIGrRectangleSheet, a space-partitioning
// packer whose inner nodes have exactly two children. Everything runs on the
// device's thread; no locks.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

class CIGrTextureRef;

// The packer. Leaves are free or used; releasing a leaf merges it with its
// free sibling, up the tree.
class CIGrRectangleSheet {
public:
    struct Node {
        uint32_t check;
        Node* parent;
        Node* first;
        Node* second;
        uint32_t used;
        uint32_t left, top, right, bottom;   // right and bottom exclusive
    };

    CIGrRectangleSheet(uint32_t width, uint32_t height);
    ~CIGrRectangleSheet();
    CIGrRectangleSheet(const CIGrRectangleSheet&) = delete;
    CIGrRectangleSheet& operator=(const CIGrRectangleSheet&) = delete;

    // A used leaf of exactly w x h, or null when none can be made.
    Node* Insert(uint32_t w, uint32_t h);
    // Frees a leaf and merges free siblings upwards.
    void Release(Node* node);
    // Whether a w x h rectangle could be inserted now (a trial that is undone).
    uint32_t CanFit(uint32_t w, uint32_t h);

    uint32_t total;
    uint32_t freeArea;
    Node* root;

private:
    Node* Place(Node* node, uint32_t w, uint32_t h, bool dryRun);
    Node* NewNode(Node* parent, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
    void FreeTree(Node* node);
    MemPool m_pool;
};

struct GrSheetAlloc;

// The object behind an "HGrTextureSheet".
class CIGrTextureSheet final : public CRefCounted {
public:
    CIGrTextureSheet(const ImgSize* size, ImgFormat format, uint32_t flags);
    ~CIGrTextureSheet() override;

    // A new reference (count 0) on the sheet's texture for a fresh w x h
    // rectangle, written to rect; null when no rectangle of the size is free.
    CIGrTextureRef* Alloc(const ImgSize* size, GrTexelRect* rect);
    // The sheet's texture, made on first use.
    CIGrTextureRef* Texture();

    GrSheetAlloc* allocations = nullptr;   // records still holding a rectangle (doubly linked)
    uint32_t flags;
    ImgFormat format;
    CIGrRectangleSheet packer;
    GrSheetAlloc** spare = nullptr;
    uint32_t spareCount = 0;
    uint32_t spareCapacity = 0;
    CIGrTextureRef* texture = nullptr;
    bool hasImage = false;   // an image was copied in (the texture holds pixels)
};

// A render-target sheet of ARGB 8888 (flags 0x10110).
HGrTextureSheet GrTextureSheetCreate(const ImgSize* size);
// The sheet object without a handle (count 0).
CIGrTextureSheet* GrTextureSheetCreateObject(const ImgSize* size, ImgFormat format, uint32_t flags);
// A "HGrTexture" on a new w x h rectangle (written to rect), or null.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const ImgSize* size, GrTexelRect* rect);
// Allocates like GrTextureSheetAlloc and copies min(texture levels,
// levelCount) levels of the image (imageSize at least size) into the new
// rectangle; the reference comes with one count for the caller.
CIGrTextureRef* GrTextureSheetAddImage(CIGrTextureSheet* sheet, const ImgSize* size, const uint8_t* const* pixels,
                                       ImgFormat format, const ImgSize* imageSize, uint32_t levelCount,
                                       GrTexelRect* rect);
// 1 when a rectangle of the size could be allocated now.
uint32_t GrTextureSheetCanFit(HGrTextureSheet sheet, const ImgSize* size);
// 1 when no area is free.
uint32_t GrTextureSheetIsFull(HGrTextureSheet sheet);
// A new "HGrTexture" on the sheet's own texture reference.
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
// Returns the rectangle of a sheet reference (the release callback; the
// font page cache calls it directly too).
void GrTextureSheetFreeAlloc(CIGrTextureRef* reference, void* user);
