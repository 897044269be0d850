// Texture sheets: the packer's splits and merges, allocation through
// handles, the fit query, and images copied into their rectangles as a back
// end reads them.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "Engine/Img/ImgMem.h"

namespace {

using SheetTest = grtex::GrTexFileTest;
using SheetDeathTest = grtex::GrTexFileTest;

// Brings the packer's nodes and the texel rectangles to one comparable type. Right and bottom are
// exclusive: a 64 by 32 rectangle at the origin is {0, 0, 64, 32}, and its neighbour starts at 64.
struct Rect {
    uint32_t l, t, r, b;
    bool operator==(const Rect&) const = default;
};

Rect Of(const CIGrRectangleSheet::Node* n) { return {n->left, n->top, n->right, n->bottom}; }
Rect Of(const GrTexelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST_F(SheetTest, PackerSplitsRowThenColumnAndMergesOnRelease)
{
    CIGrRectangleSheet packer(256, 256);
    CIGrRectangleSheet::Node* const a = packer.Insert(64, 32);
    ASSERT_NE(a, nullptr);
    // The root split into a row of the requested height and the rest...
    CIGrRectangleSheet::Node* const row = packer.root->first;
    EXPECT_EQ(Of(row), (Rect{0, 0, 256, 32}));
    EXPECT_EQ(Of(packer.root->second), (Rect{0, 32, 256, 256}));
    // ...then the row into the rectangle and the rest of the row.
    EXPECT_EQ(Of(a), (Rect{0, 0, 64, 32}));
    EXPECT_EQ(Of(row->second), (Rect{64, 0, 256, 32}));
    // The rest of the row already has the requested height, so this request needs only a column
    // split and lands at 64, right beside the first.
    CIGrRectangleSheet::Node* const b = packer.Insert(64, 32);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Of(b), (Rect{64, 0, 128, 32}));
    EXPECT_EQ(packer.freeArea, 256u * 256 - 2 * 64 * 32);

    // The row can merge only when both rectangles are free again. The area alone would not prove
    // the merge, since split pieces also add up to 65536; the 256 by 256 insert at the end
    // succeeds only in an undivided root. The node pointers are not used after this point.
    packer.Release(b);
    packer.Release(a);
    EXPECT_EQ(packer.root->first, nullptr) << "released halves merge back into the root";
    EXPECT_EQ(packer.freeArea, 256u * 256);
    EXPECT_NE(packer.Insert(256, 256), nullptr);
}

TEST_F(SheetTest, FullSheetRefusesAndCanFitAnswers)
{
    const ImgSize side = {256, 256};
    HGrTextureSheet sheet = GrTextureSheetCreate(&side);
    const ImgSize quarter = {128, 128}, one = {1, 1}, small = {16, 16};
    EXPECT_EQ(GrTextureSheetCanFit(sheet, &quarter), 1u);
    EXPECT_EQ(GrTextureSheetCanFit(sheet, &small), 1u);
    // The small trial was undone: the whole sheet still fits.
    GrTexelRect rect = {};
    HGrTexture whole = GrTextureSheetAlloc(sheet, &side, &rect);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Of(rect), (Rect{0, 0, 256, 256}));
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 1u);
    // With no area left even a single texel is refused, and the refusal is a null handle rather
    // than an assertion.
    EXPECT_EQ(GrTextureSheetAlloc(sheet, &one, &rect), nullptr);
    EXPECT_EQ(GrTextureSheetCanFit(sheet, &quarter), 0u);
    // Closing the rectangle's handle gives its area back.
    HandleClose(whole);
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 0u);
    whole = GrTextureSheetAlloc(sheet, &side, &rect);
    EXPECT_NE(whole, nullptr);
    // A rectangle's texture is the sheet's texture; it outlives the sheet.
    HGrTexture texture = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(grtex::IdOf(texture), grtex::IdOf(whole));
    // The sheet is closed first, while two handles to its texture are still open, so the id check
    // below shows that these keep the texture alive.
    HandleClose(sheet);
    EXPECT_NE(grtex::IdOf(whole), GR_ID_NONE);
    HandleClose(texture);
    HandleClose(whole);
}

TEST_F(SheetTest, AddImageCopiesIntoItsRectangle)
{
    const ImgSize side = {64, 64}, size = {16, 8};
    CIGrTextureSheet* sheet = GrTextureSheetCreateObject(&side, IMG_FORMAT_ARGB_8888, 0x20);
    // The test takes its own reference, which RefRelease gives back at the end.
    sheet->RefAdd();
    uint8_t** image = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    // The bytes wrap at 256, so byte 0 is 1, byte 1 is 8 and byte 37 is 260 - 256 = 4.
    // Neighbouring bytes differ, which exposes a copy that is shifted by a byte or a texel.
    for (uint32_t i = 0; i < 16 * 8 * 4; ++i)
        image[0][i] = static_cast<uint8_t>(i * 7 + 1);
    GrTexelRect first = {}, second = {};
    CIGrTextureRef* a = GrTextureSheetAddImage(sheet, &size, image, IMG_FORMAT_ARGB_8888, &size, 1, &first);
    CIGrTextureRef* b = GrTextureSheetAddImage(sheet, &size, image, IMG_FORMAT_ARGB_8888, &size, 1, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Of(second), (Rect{16, 0, 32, 8}));
    ImgSize levelSize = {};
    const grtex::Bytes level = grtex::ReadLevel(GrTextureRefGetId(a), 0, &levelSize);
    ASSERT_EQ(levelSize.width, 64u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16 * 4; ++x) {
            // A sheet row is 64 x 4 = 256 bytes and an image row 16 x 4 = 64. For y = 1, x = 0
            // this compares sheet byte 256 + 16 x 4 = 320 with image byte 64. The row needs no
            // offset because second.top is 0.
            ASSERT_EQ(level[(size_t(y) * 64) * 4 + second.left * 4 + x], image[0][y * 64 + x]) << x << "," << y;
        }
    MemFree(image);
    GrTextureRefRelease(a);
    GrTextureRefRelease(b);
    // This has to be read before RefRelease, which may destroy the sheet.
    EXPECT_EQ(sheet->packer.freeArea, 64u * 64);
    sheet->RefRelease();
}

TEST_F(SheetDeathTest, TwoLevelsIntoASingleLevelSheetAssert)
{
    const ImgSize side = {64, 64}, size = {8, 8};
    CIGrTextureSheet* sheet = GrTextureSheetCreateObject(&side, IMG_FORMAT_ARGB_8888, 0x20);
    // The image really has two levels, so the level count passed below is true and only the
    // sheet's own rule is broken.
    uint8_t** image = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &size, 2, nullptr);
    KV_EXPECT_ASSERTS("GrSheet\\.cpp", ".*levelCount == 1.*",
                      GrTextureSheetAddImage(sheet, &size, image, IMG_FORMAT_ARGB_8888, &size, 2, nullptr));
    MemFree(image);
    // No reference was taken in this test, so the sheet is deleted directly.
    delete sheet;
}

}  // namespace
