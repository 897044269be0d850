// Textures without files: the fallback formats, the services as a back end
// calls them, render targets and cursors, references and copy-on-write,
// change tracking into DDI_OP_UPDATE_TEXTURE, the work budget, and the
// modification steps (blits and their paths, level removal, unpacking,
// flips, channel changes, added levels), checked on the pixels a back end
// reads.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgBltStretch.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"

namespace {

using grtex::Bytes;
using grtex::IdOf;
using grtex::MakeTexture;
using grtex::NoiseArgb;
using grtex::ReadLevel;

// Builds the regular expression for the source file with an escaped dot, so "GrTex2d" matches a
// report from GrTex2d.cpp but not one from GrTex2dStep.cpp. The statement is variadic because the
// commas of a call's arguments would otherwise split it.
#define EXPECT_TEX_ASSERTS(file, check, ...) KV_EXPECT_ASSERTS(file "\\.cpp", check, __VA_ARGS__)

using TextureTest = grtex::GrTexFileTest;
using TextureDeathTest = grtex::GrTexFileTest;

// The pixels of a rectangle of an "ARGB 8888" level (w pixels a row).
Bytes Crop(const Bytes& level, uint32_t w, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    // The rectangle is half open and w is the row length of the whole level, not of the result.
    // For Crop(level, 32, 8, 16, 16, 24) the first row runs from byte (16 * 32 + 8) * 4 = 2080 to
    // 2112, and eight such rows give 256 bytes.
    Bytes out;
    for (uint32_t y = y0; y < y1; ++y)
        out.insert(out.end(), level.begin() + (size_t(y) * w + x0) * 4, level.begin() + (size_t(y) * w + x1) * 4);
    return out;
}

// Walks the candidates of every format from attempt 1 until IMG_FORMAT_NONE and compares the whole
// sequence, so a changed order fails as well as a missing or extra entry. Attempt 0 must give the
// format itself.
TEST_F(TextureTest, FormatCandidatesFollowTheFallbackLists)
{
    using F = ImgFormat;
    const F a8888 = IMG_FORMAT_ARGB_8888, x8888 = IMG_FORMAT_XRGB_8888, a4444 = IMG_FORMAT_ARGB_4444,
            a1555 = IMG_FORMAT_ARGB_1555, r888 = IMG_FORMAT_RGB_888, r565 = IMG_FORMAT_RGB_565,
            r555 = IMG_FORMAT_RGB_555, al88 = IMG_FORMAT_AL_88;
    const std::vector<F> noAlpha = {r565, r555, a1555, a4444, r888, x8888, a8888};
    const std::vector<F> lum = {al88, a4444, a8888};
    const std::vector<F> smooth = {a4444, a8888};
    // The rows stand in the order of the ImgFormat values, because the loop below indexes them by
    // format number. A new format needs its row at the same position, not at the end by habit.
    const std::vector<std::vector<F>> lists = {
        {a4444},                                       // ARGB 8888
        {r565, r555, a1555, a4444, r888, a8888},       // XRGB 8888
        {a8888},                                       // ARGB 4444
        {a4444, a8888},                                // ARGB 1555
        {a8888, r565, r555, a1555, a4444},             // RGB 888
        {r555, a1555, a4444, r888, x8888, a8888},      // RGB 565
        {a1555, r565, a4444, r888, x8888, a8888},      // RGB 555
        noAlpha,                                       // R 32F
        lum, lum, lum,                                 // AL 88, AL 44, AL 8
        {al88, r565, r555, a1555, a4444, r888, x8888, a8888},   // L 8
        smooth,                                        // A 8
        {a1555, a4444, a8888},                         // P 8
        {},                                            // VU 88
        {IMG_FORMAT_DXT3, a1555, a4444, a8888},        // DXT1
        smooth, smooth, smooth, smooth,                // DXT2 - DXT5
        {IMG_FORMAT_DXT5, a4444, a8888},               // DXTA
        noAlpha, noAlpha,                              // DXTL, DXTN
    };
    // Stops the test before lists[f] could run past the end when a format has been added without a
    // row.
    ASSERT_EQ(lists.size(), size_t(IMG_FORMAT_COUNT));
    for (uint32_t f = 0; f < IMG_FORMAT_COUNT; ++f) {
        std::vector<F> got;
        // The bound only keeps a list that never reaches IMG_FORMAT_NONE from looping forever. The
        // longest row, that of L 8, has eight entries, so the limit of 19 cuts no correct list
        // short.
        for (uint32_t attempt = 1; attempt < 20; ++attempt) {
            const F candidate = GrTextureFormatCandidate(F(f), attempt);
            if (candidate == IMG_FORMAT_NONE)
                break;
            got.push_back(candidate);
        }
        EXPECT_EQ(GrTextureFormatCandidate(F(f), 0), F(f));
        EXPECT_EQ(got, lists[f]) << "format " << f;
    }
}

// Calls the services through the GrDdiServices table, as a back end does, with ids in place of
// handles. It covers the format attempts of a filled texture, the fallback content of an empty
// one, and the validity of ids before and after their handles are closed.
TEST_F(TextureTest, ServicesAnswerABackEnd)
{
    const HGrTexture dxt = MakeTexture(NoiseArgb(8, 8, 1), 8, 8, 0, IMG_FORMAT_DXT1);
    const uint32_t id = IdOf(dxt);
    // Attempt 0 is the texture's own format and the others are the DXT1 row of the fallback lists
    // in order.
    const ImgFormat expected[] = {IMG_FORMAT_DXT1, IMG_FORMAT_DXT3, IMG_FORMAT_ARGB_1555, IMG_FORMAT_ARGB_4444,
                                  IMG_FORMAT_ARGB_8888};
    // A DXT1 block holds 16 pixels in 8 bytes, which makes 4 bits a pixel; a DXT3 block takes 16
    // bytes and so 8 bits.
    const uint32_t bits[] = {4, 8, 16, 16, 32};
    for (uint32_t attempt = 0; attempt < 5; ++attempt) {
        ImgFormat format;
        uint32_t bpp;
        ASSERT_EQ(GrDdiServices.textureGetFormat(id, attempt, &format, &bpp), 1u);
        EXPECT_EQ(format, expected[attempt]);
        EXPECT_EQ(bpp, bits[attempt]);
    }
    ImgFormat format;
    // Starts at a value no format has, so the zero checked below proves that the service writes
    // the output even when it reports that there are no more candidates.
    uint32_t bpp = 9;
    EXPECT_EQ(GrDdiServices.textureGetFormat(id, 5, &format, &bpp), 0u);
    EXPECT_EQ(bpp, 0u);
    EXPECT_EQ(GrDdiServices.textureGetKind(id), GR_TEX_KIND_2D);

    // An empty texture (no blit yet) is offered as 4 x 4 "DXT1" and reads
    // as opaque white.
    const ImgSize size = {32, 32};
    // Created as DXT5 with 32 x 32 pixels, yet neither that format nor that size is reported until
    // a blit has brought data.
    const HGrTexture empty = GrTextureCreate(IMG_FORMAT_DXT5, &size, 0, 0);
    const uint32_t emptyId = IdOf(empty);
    ASSERT_EQ(GrDdiServices.textureGetFormat(emptyId, 0, &format, &bpp), 1u);
    EXPECT_EQ(format, IMG_FORMAT_DXT1);
    ImgSize read;
    const Bytes white = ReadLevel(emptyId, 0, &read);
    EXPECT_EQ(read.width, 4u);
    EXPECT_EQ(white, Bytes(4 * 4 * 4, 0xFF));
    uint8_t block[8] = {};
    // The second field is the bytes from one row to the next, as in ReadLevel. For a compressed
    // format that is a row of blocks: 4 pixels across are one DXT1 block of 8 bytes.
    const DdiTextureBltArgs asDxt1 = {IMG_FORMAT_DXT1, 8, 0};
    GrDdiServices.textureBlt(emptyId, block, &asDxt1);
    EXPECT_EQ(grtex::SquishRgba(block, IMG_FORMAT_DXT1, 4, 4), Bytes(64, 0xFF));   // libsquish agrees

    // Valid: live ids only, never asserting.
    EXPECT_EQ(GrDdiServices.textureIsValid(id), 1u);
    // Neither zero nor an id far above those handed out here may count as live, and asking about
    // them must answer 0 instead of asserting.
    EXPECT_EQ(GrDdiServices.textureIsValid(0), 0u);
    EXPECT_EQ(GrDdiServices.textureIsValid(1000000), 0u);
    HandleClose(empty);
    EXPECT_EQ(GrDdiServices.textureIsValid(emptyId), 0u);
    HandleClose(dxt);
}

// Checks two special kinds of texture: a render target, whose resize must make the device drop
// what it holds, and a cursor, which accepts one size only and is kept as a single level.
TEST_F(TextureTest, RenderTargetsAndCursors)
{
    GrScopedDevice device;
    const ImgSize size = {64, 32};
    const HGrTexture target = GrTextureCreateTarget(&size, 1);
    const uint32_t id = IdOf(target);
    ImgSize got;
    uint32_t levels = 0, flags = 0;
    GrDdiServices.textureGetInfo(id, &got, &levels, &flags);
    EXPECT_EQ(got.width, 64u);
    EXPECT_EQ(got.height, 32u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(flags, 0x10130u);
    ImgFormat format;
    uint32_t bpp;
    GrDdiServices.textureGetFormat(id, 0, &format, &bpp);
    EXPECT_EQ(format, IMG_FORMAT_ARGB_8888);
    // A new size makes every holder re-create it.
    GrIdSetResident(device.Slot(), GR_KIND_TEXTURE, id);
    // The id was marked resident on the device's slot just before, so that the resize has a holder
    // to notify. Without a holder there would be no release for ExpectReplaced to find.
    const ImgSize bigger = {128, 64};
    GrTextureResizeTarget(target, &bigger, IMG_FORMAT_XRGB_8888);
    // The release is looked for in the records once the frame has ended, so this call has to stand
    // between the resize and ExpectReplaced.
    GrDeviceEndFrame(device.Get());
    grtex::ExpectReplaced(id);
    GrDdiServices.textureGetInfo(id, &got, &levels, &flags);
    EXPECT_EQ(got.width, 128u);
    HandleClose(target);

    // A cursor image must be 32 x 32; another size stays empty (and memory
    // handed over is freed: LeakSanitizer watches).
    grtex::LogCapture log;
    // The capture above must already exist here, because the line is written while the texture is
    // being made. The handle is still valid although the image was refused, and has to be closed
    // like the others.
    const HGrTexture small = MakeTexture(NoiseArgb(16, 16, 2), 16, 16, GR_TEX_CURSOR);
    EXPECT_EQ(log.Count("Cursor dimensions must be 32x32"), 1u);
    EXPECT_EQ(GrTextureIsReady(GrTextureGetRef(small)), 0u);
    GrDdiServices.textureGetInfo(IdOf(small), &got, &levels, &flags);
    // The refused cursor reports the same 4 pixel width as an empty texture, not the 16 pixels it
    // was offered.
    EXPECT_EQ(got.width, 4u);
    EXPECT_EQ(levels, 1u);
    const HGrTexture cursor = MakeTexture(NoiseArgb(32, 32, 3), 32, 32, GR_TEX_CURSOR);
    EXPECT_EQ(GrTextureIsReady(GrTextureGetRef(cursor)), 1u);
    GrDdiServices.textureGetInfo(IdOf(cursor), &got, &levels, &flags);
    EXPECT_EQ(levels, 1u);
    // The caller asked for GR_TEX_CURSOR alone; the single level and full detail flags come with
    // it. MakeTexture also passes GR_TEX_TAKE_OVER, which is not among the flags reported.
    EXPECT_EQ(flags, uint32_t(GR_TEX_CURSOR | GR_TEX_SINGLE_LEVEL | GR_TEX_FULL_DETAIL));
    HandleClose(small);
    HandleClose(cursor);
}

// A duplicate of a dynamic texture gets a reference of its own but shares the id, and with it the
// pixels, until one side is modified. A texture that is not dynamic can't diverge, so there both
// handles lead to one reference.
TEST_F(TextureTest, DuplicatesCopyOnWrite)
{
    const Bytes pixels = NoiseArgb(16, 16, 4);
    const HGrTexture first = MakeTexture(pixels, 16, 16, GR_TEX_DYNAMIC);
    const HGrTexture second = GrTextureDuplicate(first);
    EXPECT_NE(GrTextureGetRef(first), GrTextureGetRef(second));
    EXPECT_EQ(IdOf(first), IdOf(second));
    // The counter belongs to no particular texture, so the test compares with a baseline instead
    // of an absolute number.
    const uint32_t copies = GrTextureGetCopyCount();
    // The first write through a shared id makes the copy, so the count rises by one and the ids
    // part. The first handle must still read the untouched pixels.
    GrTextureAdjust(second, 0.1f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);
    ASSERT_NE(IdOf(first), IdOf(second));
    EXPECT_EQ(ReadLevel(IdOf(first), 0), pixels);
    // Brightness 0.1 adds 25.6 to every colour channel.
    const Bytes adjusted = ReadLevel(IdOf(second), 0);
    // Byte 3 of each pixel is alpha and has to stay as it was. A colour byte of 100 should become
    // 125.6, for which the tolerance accepts 125 or 126, and 240 would give 265.6 and is held at
    // 255.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const double want = i % 4 == 3 ? pixels[i] : std::min(255.0, pixels[i] + 25.6);
        ASSERT_NEAR(adjusted[i], want, 1.0) << i;
    }
    // The copy is the second handle's own now: no further copy.
    GrTextureAdjust(second, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);

    // A texture that is not dynamic shares one reference.
    const HGrTexture fixed = MakeTexture(pixels, 16, 16, 0);
    const HGrTexture again = GrTextureDuplicate(fixed);
    EXPECT_NE(fixed, again);
    EXPECT_EQ(GrTextureGetRef(fixed), GrTextureGetRef(again));
    // Every handle is closed on its own, the duplicates too, since TearDown fails a test that
    // leaves a 2-D texture alive.
    for (HGrTexture t : {first, second, fixed, again})
        HandleClose(t);
}

// A release callback whose user pointer is a uint32_t counter. The counter has to outlive the
// reference.
void CountRelease(CIGrTextureRef*, void* user)
{
    ++*static_cast<uint32_t*>(user);
}

// Follows one reference from its creation to its last release. The callback, the count of live
// textures and the validity of the id must all change at that last release and not earlier.
TEST_F(TextureTest, ReferencesWithoutHandles)
{
    // The debug display's form: the reference itself, held by the caller.
    const ImgSize size = {8, 8};
    uint8_t** const image = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    std::memset(image[0], 0x40, 8 * 8 * 4);
    // GR_TEX_TAKE_OVER is not passed, so the texture makes a copy and the image remains the
    // caller's to free.
    CIGrTextureRef* const ref = GrTextureCreateRef(image, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_SINGLE_LEVEL);
    const uint32_t id = GrTextureRefGetId(ref);
    EXPECT_EQ(GrTextureGetKind(ref), GR_TEX_KIND_2D);
    EXPECT_EQ(GrTextureIsReady(ref), 1u);
    EXPECT_EQ(ReadLevel(id, 0), Bytes(8 * 8 * 4, 0x40));
    MemFree(image);   // copied: the caller keeps its memory
    uint32_t released = 0;
    GrTextureSetReleaseCallback(ref, CountRelease, &released);
    // The reference is created with a count of one. This call makes it two, the first release
    // brings it back to one without a callback, and the second, after the live count is taken,
    // destroys the texture.
    GrTextureRefAdd(ref);
    GrTextureRefRelease(ref);
    EXPECT_EQ(released, 0u);
    // Read just before the last release, so the difference of one can only come from this texture.
    const uint32_t live = GrTexture2dCount();
    GrTextureRefRelease(ref);
    EXPECT_EQ(released, 1u);
    EXPECT_EQ(GrTexture2dCount(), live - 1);
    EXPECT_EQ(GrDdiServices.textureIsValid(id), 0u);
}

// Two separate blits in one frame must reach the back end as a single update whose rectangle
// encloses both. The test then makes sure that the rectangle is used up by the submission, and
// that replacing the texture makes it needless.
TEST_F(TextureTest, ChangesReachTheBackEndAsOneUnionRectangle)
{
    GrScopedDevice device;
    const HGrTexture dst = MakeTexture(NoiseArgb(64, 64, 5), 64, 64, GR_TEX_DYNAMIC);
    const HGrTexture src = MakeTexture(NoiseArgb(16, 16, 6), 16, 16, 0);
    const uint32_t id = IdOf(dst);
    GrIdSetResident(device.Slot(), GR_KIND_TEXTURE, id);
    ImgSize size;
    uint32_t levels, flags;
    GrDdiServices.textureGetInfo(id, &size, &levels, &flags);   // read: no longer replaced
    // The source is 16 x 16, so the first blit covers x 4 to 20 and y 8 to 24, the second x 32 to
    // 48 and y 40 to 56. The union is 4, 8, 48, 56, with right and bottom exclusive.
    const GrTexelPos a = {4, 8};
    const GrTexelPos b = {32, 40};
    GrTextureCopy(dst, &a, src, 0);
    GrTextureCopy(dst, &b, src, 0);
    GrDeviceEndFrame(device.Get());
    auto updates = ddirec::RecordsOf(DDI_OP_UPDATE_TEXTURE);
    // An ASSERT, because the next line reads updates[0].
    ASSERT_EQ(updates.size(), 1u);
    const DdiUpdateTexture update = updates[0].As<DdiUpdateTexture>();
    EXPECT_EQ(update.textureId, id);
    EXPECT_EQ(update.rect.left, 4u);
    EXPECT_EQ(update.rect.top, 8u);
    EXPECT_EQ(update.rect.right, 48u);
    EXPECT_EQ(update.rect.bottom, 56u);
    // Nothing is left for the next submission.
    ddirec::Reset();
    // The records were cleared just before, so an update found now would be the old rectangle sent
    // a second time.
    GrDeviceEndFrame(device.Get());
    EXPECT_TRUE(ddirec::RecordsOf(DDI_OP_UPDATE_TEXTURE).empty());

    // A whole replacement releases the id and keeps no rectangle.
    ddirec::Reset();
    // Removing a level changes the shape of the texture, which no rectangle can express. The copy
    // that follows would normally record one, and ExpectReplaced demands that only the release is
    // sent.
    GrTextureRemoveLevel(dst, 1);
    GrTextureCopy(dst, &a, src, 0);
    GrDeviceEndFrame(device.Get());
    grtex::ExpectReplaced(id);
    HandleClose(dst);
    HandleClose(src);
}

// A frame has room for 60 adjustments of this 8 x 8 texture. One more leaves the texture not ready
// until a later frame has run it.
TEST_F(TextureTest, TheBudgetQueuesTheSixtyFirstAdjustmentOfAFrame)
{
    const HGrTexture texture = MakeTexture(NoiseArgb(8, 8, 7), 8, 8, GR_TEX_DYNAMIC);
    const CIGrTextureRef* const ref = GrTextureGetRef(texture);
    // Starts a fresh budget, so that the work of creating the texture does not use up part of the
    // 60.
    GrTextureFrameBegin();
    for (int i = 0; i < 60; ++i) {
        GrTextureAdjust(texture, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
        ASSERT_EQ(GrTextureIsReady(ref), 1u) << i;
    }
    GrTextureAdjust(texture, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(GrTextureIsReady(ref), 0u);   // queued
    // The new frame renews the budget and the update then works off the queue, so both calls are
    // needed in this order.
    GrTextureFrameBegin();
    GrTextureFrameUpdate();
    EXPECT_EQ(GrTextureIsReady(ref), 1u);   // ran in the next frame

    // With throttling off, 200 adjustments in one frame, well over the limit of 60, must leave
    // nothing queued.
    GrTextureSetThrottle(0);
    GrTextureFrameBegin();
    for (int i = 0; i < 200; ++i)
        GrTextureAdjust(texture, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(GrTextureIsReady(ref), 1u);
    // The setting is not tied to the texture and would carry over into later code, so it is
    // switched back on here; SetUp does the same before each test.
    GrTextureSetThrottle(1);
    HandleClose(texture);
}

// The first blit gives an empty texture its real size. What the blit does not cover must be zero,
// and a device that holds the 4 x 4 fallback must be told to release it, not to update it.
TEST_F(TextureTest, ABlitIntoAnEmptyTextureAllocatesZeroFillsAndReplaces)
{
    GrScopedDevice device;
    const ImgSize size = {32, 32};
    const HGrTexture dst = GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, 0);
    const uint32_t id = IdOf(dst);
    GrIdSetResident(device.Slot(), GR_KIND_TEXTURE, id);
    ImgSize got;
    uint32_t levels, flags;
    GrDdiServices.textureGetInfo(id, &got, &levels, &flags);
    EXPECT_EQ(got.width, 4u);
    // No flags were passed to GrTextureCreate, yet the texture is dynamic. The blits that are to
    // fill it need that.
    EXPECT_EQ(flags & GR_TEX_DYNAMIC, uint32_t(GR_TEX_DYNAMIC));
    const Bytes pixels = NoiseArgb(8, 8, 8);
    const HGrTexture src = MakeTexture(pixels, 8, 8, 0);
    // The 8 x 8 source lands on x 8 to 16 and y 16 to 24, the same bounds as in the Crop below.
    const GrTexelPos pos = {8, 16};
    GrTextureCopy(dst, &pos, src, 0);
    GrDeviceEndFrame(device.Get());
    grtex::ExpectReplaced(id);

    const Bytes level = ReadLevel(id, 0, &got);
    ASSERT_EQ(got.width, 32u);
    EXPECT_EQ(Crop(level, 32, 8, 16, 16, 24), pixels);
    // Clears the blitted square in a copy of the level, 32 bytes in each of 8 rows, so that a
    // single comparison covers all the pixels around it. Any stray non-zero byte outside the
    // square fails.
    Bytes outside = level;
    for (uint32_t y = 16; y < 24; ++y)
        std::memset(&outside[(size_t(y) * 32 + 8) * 4], 0, 8 * 4);
    EXPECT_EQ(outside, Bytes(32 * 32 * 4, 0));
    HandleClose(dst);
    HandleClose(src);
}

// Blits with no overlap, on the destination or on the source side, and blits from a level that
// doesn't exist are dropped with a log line. They must not assert or touch a pixel.
TEST_F(TextureTest, BlitsOutsideTheDataChangeNothing)
{
    const HGrTexture dst = MakeTexture(NoiseArgb(16, 16, 9), 16, 16, GR_TEX_DYNAMIC);
    const HGrTexture src = MakeTexture(NoiseArgb(16, 16, 10), 16, 16, 0);
    const Bytes before = ReadLevel(IdOf(dst), 0);
    grtex::LogCapture log;
    // Column 16 is the first one outside a texture 16 pixels wide, the smallest offset at which
    // nothing overlaps.
    const GrTexelPos edge = {16, 0};
    GrTextureCopy(dst, &edge, src, 0);
    const GrTexelPos corner = {0, 0};
    // Starts at column 20 of a source 16 wide, so here it is the source rectangle that has no
    // data.
    const GrTexelRect beyond = {20, 0, 30, 16};
    GrTextureBlt(dst, &corner, src, &beyond, 0, 0);
    EXPECT_EQ(log.Count("ProcessBlt(): Rectangle entirely outside bounds"), 2u);
    const GrTexelRect all = {0, 0, 16, 16};
    // A 16 x 16 chain has the levels 16, 8, 4, 2 and 1, numbered 0 to 4. An offset of 5 is the
    // first beyond them.
    GrTextureBlt(dst, &corner, src, &all, 5, 0);
    EXPECT_EQ(log.Count("ProcessBlt(): Level offset beyond available level data"), 1u);
    EXPECT_EQ(ReadLevel(IdOf(dst), 0), before);
    HandleClose(dst);
    HandleClose(src);
}

// The dye painting's blits into "ARGB 8888": a mask's alpha written under the
// work texture's colour (mode 4), then the work texture blended over the
// texture on its own alpha (mode 3), each equal to the library's conversion
// of the same pixels. A blit no conversion serves is skipped with a line.
TEST_F(TextureTest, KeepingBlitsIntoArgbConvertAndUnservableOnesAreLogged)
{
    // An alpha argument of -1 makes alpha random as well. With constant alpha, a blit that kept or
    // took the wrong alpha could go unnoticed.
    const Bytes texturePixels = NoiseArgb(16, 16, 31, -1);
    const Bytes maskPixels = NoiseArgb(16, 16, 32, -1);
    const Bytes workPixels = NoiseArgb(16, 16, 33, -1);
    const HGrTexture texture = MakeTexture(texturePixels, 16, 16, GR_TEX_DYNAMIC);
    const HGrTexture mask = MakeTexture(maskPixels, 16, 16, 0);
    const HGrTexture work = MakeTexture(workPixels, 16, 16, GR_TEX_DYNAMIC);
    const ImgSize size = {16, 16};
    // Takes dst by value and returns it, so each call leaves its input intact. The conversion
    // needs the old destination pixels because both sets of flags keep a part of them.
    const auto convert = [&size](Bytes dst, const Bytes& src, uint32_t flags) {
        uint8_t* d[1] = {dst.data()};
        const uint8_t* s[1] = {src.data()};
        ImgBlt(d, nullptr, IMG_FORMAT_ARGB_8888, nullptr, s, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, flags,
               nullptr);
        return dst;
    };
    grtex::LogCapture log;
    const GrTexelPos origin = {0, 0};
    GrTextureCopy(work, &origin, mask, 4);
    const Bytes masked = convert(workPixels, maskPixels, IMG_BLT_PRESERVE_RGB);
    EXPECT_EQ(ReadLevel(IdOf(work), 0), masked);
    // The work texture now holds its own colours with the mask's alpha, so the expected result is
    // computed from masked and not from workPixels. The two blits can't be swapped.
    GrTextureCopy(texture, &origin, work, 3);
    const Bytes dyed = convert(texturePixels, masked, IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA);
    // Proves that the blend changes something. If it were the identity, the comparison after it
    // would pass even for a blit that did nothing.
    EXPECT_NE(dyed, texturePixels);
    EXPECT_EQ(ReadLevel(IdOf(texture), 0), dyed);
    EXPECT_TRUE(log.Lines().empty());

    // Blending while keeping alpha into "ARGB 4444" has no conversion, whole
    // or in part.
    const HGrTexture small = MakeTexture(texturePixels, 16, 16, GR_TEX_DYNAMIC, IMG_FORMAT_ARGB_4444);
    const Bytes before = ReadLevel(IdOf(small), 0);
    // The whole-texture copy and the partial blit below take different routes, GrImageBlt and
    // GrImageStretch. Each must log its own line and leave the pixels alone.
    GrTextureCopy(small, &origin, work, 3);
    const GrTexelRect part = {0, 0, 8, 8};
    GrTextureBlt(small, &origin, work, &part, 0, 3);
    EXPECT_EQ(log.Count("GrImageBlt(): No conversion from ARGB 8888 to ARGB 4444 with blit flags 3; the blit is "
                        "skipped"),
              1u);
    EXPECT_EQ(log.Count("GrImageStretch(): No conversion from ARGB 8888 to ARGB 4444 with blit flags 3; the blit "
                        "is skipped"),
              1u);
    EXPECT_EQ(ReadLevel(IdOf(small), 0), before);
    for (const HGrTexture t : {texture, mask, work, small})
        HandleClose(t);
}

// Trace callback of the stretcher; context points to the counter to raise. A count that stays zero
// shows that a blit did not go through the stretcher.
void CountSteps(void* context, const ImgBltStretchStep*)
{
    ++*static_cast<uint32_t*>(context);
}

// A blit may start at a lower level of the source. When that level has the size of the
// destination, the levels are copied whole, and otherwise the stretcher handles the rectangle. The
// trace tells the two routes apart.
TEST_F(TextureTest, ASourceLevelOfTheSameSizeCopiesWholeLevels)
{
    const HGrTexture src = MakeTexture(NoiseArgb(64, 64, 11), 64, 64, 0);
    const HGrTexture dst = MakeTexture(NoiseArgb(8, 8, 12), 8, 8, GR_TEX_DYNAMIC);
    const GrTexelPos origin = {0, 0};
    // The far edges lie beyond any level used here, so the blit has to cut the rectangle to the
    // data.
    const GrTexelRect all = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t steps = 0;
    ImgBltStretchSetTrace(CountSteps, &steps);
    // Level 3 of a 64 pixel source is 64 >> 3 = 8 pixels wide, the size of the destination. Its
    // four levels therefore take source levels 3 to 6.
    GrTextureBlt(dst, &origin, src, &all, 3, 0);
    EXPECT_EQ(steps, 0u);
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(ReadLevel(IdOf(dst), level), ReadLevel(IdOf(src), level + 3)) << level;
    // Level 2 is 16 x 16 and does not match. The destination gets the top left 8 x 8 pixels of it,
    // cut off and not scaled down.
    GrTextureBlt(dst, &origin, src, &all, 2, 0);
    // The trace holds a pointer to the local counter, so it must be removed before this function
    // returns.
    ImgBltStretchSetTrace(nullptr, nullptr);
    EXPECT_GT(steps, 0u);
    EXPECT_EQ(ReadLevel(IdOf(dst), 0), Crop(ReadLevel(IdOf(src), 2), 16, 0, 0, 8, 8));
    HandleClose(dst);
    HandleClose(src);
}

// Dropping a level moves the ones after it up by one. A texture that has nothing left to drop
// keeps its data and logs a line.
TEST_F(TextureTest, RemovingLevels)
{
    grtex::LogCapture log;
    // 4 x 4 pixels are a single DXT1 block, and removal is refused for it just as for the
    // single-level texture below. The expected count of two covers both.
    const HGrTexture dxt = MakeTexture(NoiseArgb(4, 4, 13), 4, 4, GR_TEX_DYNAMIC, IMG_FORMAT_DXT1);
    GrTextureRemoveLevel(dxt, 0);
    const HGrTexture single = MakeTexture(NoiseArgb(16, 16, 14), 16, 16, GR_TEX_DYNAMIC | GR_TEX_SINGLE_LEVEL);
    GrTextureRemoveLevel(single, 0);
    EXPECT_EQ(log.Count("ProcessRemoveLevel(): Attempted to remove last level"), 2u);

    const HGrTexture chain = MakeTexture(NoiseArgb(64, 64, 15), 64, 64, GR_TEX_DYNAMIC);
    // Read before the removal, because afterwards these pixels are level 0.
    const Bytes second = ReadLevel(IdOf(chain), 1);
    GrTextureRemoveLevel(chain, 0);
    ImgSize size;
    uint32_t levels, flags;
    GrDdiServices.textureGetInfo(IdOf(chain), &size, &levels, &flags);
    EXPECT_EQ(size.width, 32u);
    // 64 x 64 starts with seven levels, 64 down to 1, and six remain.
    EXPECT_EQ(levels, 6u);
    EXPECT_EQ(ReadLevel(IdOf(chain), 0), second);
    for (HGrTexture t : {dxt, single, chain})
        HandleClose(t);
}

TEST_F(TextureTest, UnpackFlipAndChannelSteps)
{
    // Unpack mode 1 keeps the lower mask of the alpha channel, stretched.
    const Bytes pixels = NoiseArgb(8, 4, 16, -1);
    const HGrTexture unpacked = MakeTexture(pixels, 8, 4, GR_TEX_DYNAMIC);
    GrTextureUnpack(unpacked, 7);
    const Bytes after = ReadLevel(IdOf(unpacked), 0);
    // Alpha below 128 is doubled and anything from 128 on becomes 255: 100 gives 200, 127 gives
    // 254 and 128 gives 255. The colour bytes stay as they are.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t a = pixels[i];
        ASSERT_EQ(after[i], i % 4 != 3 ? a : a < 128 ? 2 * a : 255) << i;
    }
    HandleClose(unpacked);

    // The steps no operation of this system queues, run directly.
    const auto words = [](std::initializer_list<float> values) {
        // Step parameters are 32-bit words, so a float is passed by its bit pattern. A plain
        // conversion would turn 0.5 into 0.
        std::vector<uint32_t> out;
        for (float v : values) {
            uint32_t w;
            std::memcpy(&w, &v, 4);
            out.push_back(w);
        }
        return out;
    };
    const Bytes opaque = NoiseArgb(8, 4, 17);
    const HGrTexture texture = MakeTexture(opaque, 8, 4, GR_TEX_DYNAMIC);
    // The steps below work on the object itself and not on the handle. The handle stays open until
    // the end of the test, which keeps the object alive.
    CIGrTexture2d* const object = GrTex2dResolve(texture);
    const uint32_t horizontal[1] = {1};
    GrTexStepExecute(GR_TEX_STEP_FLIP, object, nullptr, horizontal);
    // Column x must now hold the original column 7 - x of the same row, so column 0 shows the old
    // column 7.
    Bytes flipped = ReadLevel(IdOf(texture), 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(0, std::memcmp(&flipped[(y * 8 + x) * 4], &opaque[(y * 8 + 7 - x) * 4], 4));
    // A second flip restores the original order, so the channel checks below can compare with
    // opaque byte by byte.
    GrTexStepExecute(GR_TEX_STEP_FLIP, object, nullptr, horizontal);

    // Scale red by 0.5, blue by 2; brightness of green alone.
    const std::vector<uint32_t> scale = words({0.5f, 1.0f, 2.0f});
    GrTexStepExecute(GR_TEX_STEP_SCALE_CHANNELS, object, nullptr, scale.data());
    const Bytes scaled = ReadLevel(IdOf(texture), 0);
    // The parameters run red, green, blue, but the bytes of a pixel lie blue first. Byte 0 is
    // therefore the doubled one, where 200 is held at 255, and byte 2 the halved one.
    for (size_t i = 0; i < opaque.size(); i += 4) {
        ASSERT_NEAR(scaled[i], std::min(255.0, opaque[i] * 2.0), 1.0);
        ASSERT_EQ(scaled[i + 1], opaque[i + 1]);
        ASSERT_NEAR(scaled[i + 2], opaque[i + 2] * 0.5, 1.0);
    }
    const std::vector<uint32_t> channels = words({0.0f, -0.25f, 0.0f, 1.0f});
    GrTexStepExecute(GR_TEX_STEP_ADJUST_CHANNELS, object, nullptr, channels.data());
    const Bytes darker = ReadLevel(IdOf(texture), 0);
    // A brightness of -0.25 takes 64 from green, so 100 becomes 36 and 50 stops at 0. Green is
    // compared with opaque because the scaling left it alone, blue with scaled because this step
    // must not touch it.
    for (size_t i = 0; i < opaque.size(); i += 4) {
        ASSERT_NEAR(darker[i + 1], std::max(0.0, opaque[i + 1] - 64.0), 1.0);
        ASSERT_EQ(darker[i], scaled[i]);
    }

    // A larger level 0 in front: its halves must be the current size.
    grtex::LogCapture log;
    const Bytes top = NoiseArgb(16, 8, 18);
    // The parameters are format, width and height of the new level. Here only the format is wrong,
    // since 16 x 8 halves to the current 8 x 4.
    const uint32_t wrongFormat[3] = {IMG_FORMAT_XRGB_8888, 16, 8};
    GrTexStepExecute(GR_TEX_STEP_ADD_LEVEL, object, nullptr, wrongFormat, top.data());
    // Half of 32 x 8 is 16 x 4, which is not the current 8 x 4. The format is right, so only the
    // size can cause the refusal.
    const uint32_t wrongSize[3] = {IMG_FORMAT_ARGB_8888, 32, 8};
    GrTexStepExecute(GR_TEX_STEP_ADD_LEVEL, object, nullptr, wrongSize, top.data());
    EXPECT_EQ(log.Count("ProcessAddLevel(): Format mismatch"), 1u);
    EXPECT_EQ(log.Count("ProcessAddLevel(): Dimensions mismatch"), 1u);
    const uint32_t good[3] = {IMG_FORMAT_ARGB_8888, 16, 8};
    GrTexStepExecute(GR_TEX_STEP_ADD_LEVEL, object, nullptr, good, top.data());
    ImgSize size;
    uint32_t levels, flags;
    GrDdiServices.textureGetInfo(IdOf(texture), &size, &levels, &flags);
    EXPECT_EQ(size.width, 16u);
    // The 8 x 4 texture had the four levels 8, 4, 2 and 1, and the new one makes five. The refused
    // attempts must not have added any.
    EXPECT_EQ(levels, 5u);
    EXPECT_EQ(ReadLevel(IdOf(texture), 0), top);
    // The former level 0 has moved down by one with its pixels unchanged.
    EXPECT_EQ(ReadLevel(IdOf(texture), 1), darker);
    HandleClose(texture);
}

// Gives each level an alpha of its own, so the sampled value tells which level was read. A level
// number past the chain must be brought back to the last one.
TEST_F(TextureTest, SamplingBeyondTheChainSamplesTheLastLevel)
{
    // A "DXT5" image whose level l has alpha 40 l + 10 everywhere.
    const ImgSize size = {16, 16};
    uint8_t** const image = ImgMemAlloc(IMG_FORMAT_DXT5, &size, 0, nullptr);
    for (uint32_t level = 0; level < 5; ++level) {
        const uint64_t bytes = ImgCalcLevelBytes(IMG_FORMAT_DXT5, &size, level);
        // DXT5 blocks are 16 bytes, and the 2 x 2 and 1 x 1 levels still fill a whole block. With
        // both alpha end points equal and all indices zero, every pixel decodes to that one value.
        for (uint64_t at = 0; at < bytes; at += 16) {
            std::memset(image[level] + at, 0, 16);
            image[level][at] = image[level][at + 1] = uint8_t(40 * level + 10);
        }
    }
    // The texture takes over the image here, so the test must not free it.
    const HGrTexture texture = GrTextureCreateFromImage(image, IMG_FORMAT_DXT5, &size, 5, GR_TEX_TAKE_OVER);
    for (uint32_t level = 0; level < 5; ++level)
        EXPECT_EQ(GrTextureSampleAlpha(texture, 0.5f, 0.25f, level), 40 * level + 10);
    // Level 99 does not exist; the last one is level 4 with 40 * 4 + 10 = 170. The coordinates
    // 1.0, 1.0 also try the far edge.
    EXPECT_EQ(GrTextureSampleAlpha(texture, 1.0f, 1.0f, 99), 170);
    HandleClose(texture);
}

// Runs the same partial upload through the service and through ImgBltStretch directly. The two
// results must agree on all six levels, including the pixels around the rectangle.
TEST_F(TextureTest, ScaledUploadsMatchTheLibrarysStretch)
{
    const HGrTexture texture = MakeTexture(NoiseArgb(32, 32, 19), 32, 32, 0);
    const uint32_t id = IdOf(texture);
    imgtest::Image source(IMG_FORMAT_ARGB_8888, 32, 32, 6);
    // Takes the pixels from the texture itself, lower levels included, so that both sides start
    // from identical data.
    for (uint32_t level = 0; level < 6; ++level) {
        const Bytes pixels = ReadLevel(id, level);
        std::memcpy(source.block[level], pixels.data(), pixels.size());
    }
    imgtest::Image ours(IMG_FORMAT_ARGB_8888, 32, 32, 6);
    imgtest::Image theirs(IMG_FORMAT_ARGB_8888, 32, 32, 6);
    // Both targets get the same background, so a write outside the rectangle by one side shows up
    // as a difference.
    for (uint32_t level = 0; level < 6; ++level) {
        std::memset(ours.block[level], 0x11, ours.Bytes(level));
        std::memset(theirs.block[level], 0x11, theirs.Bytes(level));
    }
    const GrTexelPos pos = {8, 4};
    const GrTexelRect rect = {8, 4, 24, 20};
    GrDdiServices.textureBltScaled(id, ours.block, IMG_FORMAT_ARGB_8888, &pos, &ours.size, nullptr, &rect, 6);
    const ImgRect at = {8, 4, 8, 4};
    const ImgRect from = {8, 4, 24, 20};
    ImgBltStretch(theirs.block, nullptr, IMG_FORMAT_ARGB_8888, &at, &theirs.size, nullptr, source.block, nullptr,
                  IMG_FORMAT_ARGB_8888, &from, &source.size, nullptr, 6, 0, nullptr);
    for (uint32_t level = 0; level < 6; ++level)
        EXPECT_EQ(ours.Level(level), theirs.Level(level)) << level;
    // If neither side wrote anything, the comparisons above would pass on the background alone.
    // This line rules that out.
    EXPECT_NE(ours.Level(0), Bytes(ours.Bytes(0), 0x11));
    // An id that names nothing is ignored.
    GrDdiServices.textureBltScaled(1000000, ours.block, IMG_FORMAT_ARGB_8888, &pos, &ours.size, nullptr, &rect, 6);
    HandleClose(texture);
}

// Each case breaks one rule that callers have to keep, and names the source file and the check
// that must report it. A death test runs in a process of its own, so the failed assertion does not
// end this one.
TEST_F(TextureDeathTest, ProgrammingErrorsAssert)
{
    const ImgSize good = {16, 16};
    const ImgSize odd = {12, 16};
    EXPECT_TEX_ASSERTS("GrTex2d", ".*IsPaletteFormat.*", GrTextureCreate(IMG_FORMAT_P_8, &good, 0, 0));
    EXPECT_TEX_ASSERTS("GrTex2d", ".*GrTexSizeIsValid.*", GrTextureCreate(IMG_FORMAT_DXT1, &odd, 0, 0));
    // 16 x 16 pixels allow a chain of five levels, and asking for three of them is not accepted.
    EXPECT_TEX_ASSERTS("GrTex2d", ".*GR_TEX_LEVEL_COUNT.*", GrTextureCreate(IMG_FORMAT_DXT1, &good, 3, 0));
    EXPECT_TEX_ASSERTS("GrTex2d", ".*GR_TEX_TAKE_OVER.*", GrTextureLoad(u"a.tga", GR_TEX_TAKE_OVER));
    const HGrTexture fixed = MakeTexture(NoiseArgb(16, 16, 20), 16, 16, 0);
    // Only a dynamic texture may be modified; this one was made with flags 0.
    EXPECT_TEX_ASSERTS("GrTex2dStep", "object->flags & GR_TEX_DYNAMIC",
                       GrTextureAdjust(fixed, 0.1f, 1.0f, 0.0f, 1.0f, 1.0f));
    const HGrTexture dynamic = MakeTexture(NoiseArgb(16, 16, 21), 16, 16, GR_TEX_DYNAMIC);
    const GrTexelPos origin = {0, 0};
    EXPECT_TEX_ASSERTS("GrTex2dStep", "object != source", GrTextureCopy(dynamic, &origin, dynamic, 0));
    // The id is read while the handle is still open. After the close it names nothing, and
    // textureGetInfo asserts on such an id where textureIsValid would merely answer 0.
    const uint32_t id = IdOf(dynamic);
    HandleClose(dynamic);
    ImgSize size;
    uint32_t levels, flags;
    EXPECT_TEX_ASSERTS("GrId", "Dereferenced id object is null", GrDdiServices.textureGetInfo(id, &size, &levels, &flags));
    HandleClose(fixed);
}

}  // namespace
