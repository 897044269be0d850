// Cube textures: loads from DDS cube maps (written by a python writer) read
// face by face through service entry 33 as a back end does, sharing by
// name, the white default for files that are no cube maps, a cube map that
// arrives part-way, creation from faces, the assertions, and a fuzz run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"

namespace {

using grtex::ArchiveName;
using grtex::Bytes;

using CubeTest = grtex::GrTexFileTest;
using CubeDeathTest = grtex::GrTexFileTest;

// The file name is joined to the pattern as a string literal, so it must be written as a literal.
// The escaped ".cpp" ends the name: "GrTex2d" does not match an assertion raised in
// GrTex2dStep.cpp.
#define EXPECT_CUBE_ASSERTS(file, check, ...) KV_EXPECT_ASSERTS(file "\\.cpp", check, __VA_ARGS__)

// Indexed by face number, as RGB without alpha. The six colours differ, so a swapped or repeated
// face shows. Every channel is 0 or 255, which DXT1's 5:6:5 colours hold exactly, so tests can
// compare without a tolerance.
const std::vector<uint32_t> kFaceColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

// Goes from handle to reference to id. Handles that share a texture give equal ids, which is how
// the tests tell sharing from separate loads.
uint32_t IdOf(HGrTextureCube cube)
{
    return GrTextureRefGetId(GrTextureGetRef(cube));
}

// The RGB colour of texel (0, 0) of every face at level, read through entry
// 33 in "ARGB 8888" as a back end reads a cube: faces 0 to 5 in order.
std::vector<uint32_t> FaceColours(uint32_t id, uint32_t level)
{
    ImgSize size;
    uint32_t levels, flags;
    GrDdiServices.textureGetInfo(id, &size, &levels, &flags);
    // Only the width is used, as cube faces are square. The floor of 1 keeps small levels valid: a
    // 16 wide cube has side 4 at level 2.
    const uint32_t side = std::max(size.width >> level, 1u);
    std::vector<uint32_t> colours;
    for (uint32_t face = 0; face < 6; ++face) {
        std::vector<uint32_t> pixels(size_t(side) * side, 0);
        const DdiTextureCubeBltArgs args = {reinterpret_cast<uint8_t*>(pixels.data()), IMG_FORMAT_ARGB_8888,
                                            side * 4, level};
        GrDdiServices.textureCubeBlt(id, face, &args);
        for (uint32_t p : pixels)
            EXPECT_EQ(p, pixels[0]) << "face " << face;   // every face is one colour
        // Alpha is cut off so that the result compares directly with kFaceColours; the next check
        // covers it separately.
        colours.push_back(pixels[0] & 0xFFFFFF);
        EXPECT_EQ(pixels[0] >> 24, 255u);
    }
    return colours;
}

TEST_F(CubeTest, ACubeMapLoadsAndIsReadFaceByFace)
{
    // Four levels are the full chain of an 8 x 8 face: 8, 4, 2 and 1.
    WriteLoose("sky.dds", grtex::MakeDxt1Dds(8, 8, 4, kFaceColours));
    Preload(Path("sky.dds"));
    const HGrTextureCube cube = GrTextureCubeLoad(Path("sky.dds").c_str(), 0);
    const uint32_t id = IdOf(cube);
    EXPECT_EQ(GrDdiServices.textureGetKind(id), GR_TEX_KIND_CUBE);
    // No device exists and no frame is run in this test, so the loose file must be complete
    // without the load pump.
    EXPECT_EQ(GrTextureIsReady(GrTextureGetRef(cube)), 1u);
    ImgSize size;
    uint32_t levels, flags;
    GrDdiServices.textureGetInfo(id, &size, &levels, &flags);
    EXPECT_EQ(size.width, 8u);
    EXPECT_EQ(levels, 4u);
    ImgFormat format;
    uint32_t bpp;
    GrDdiServices.textureGetFormat(id, 0, &format, &bpp);
    EXPECT_EQ(format, IMG_FORMAT_DXT1);
    // The largest level and the 1 x 1 level, the latter smaller than the 4 x 4 block that DXT1
    // stores it in.
    for (uint32_t level : {0u, 3u})
        EXPECT_EQ(FaceColours(id, level), kFaceColours) << level;

    // One reference for every load of the name (whatever its case).
    const HGrTextureCube again = GrTextureCubeLoad(Path("SKY.dds").c_str(), 0);
    EXPECT_EQ(GrTextureGetRef(again), GrTextureGetRef(cube));
    EXPECT_EQ(std::u16string(HandleGetTypeName(again)), u"HGrTextureCube");
    // The single-level flag is part of what a load is shared by: the same name with the flag gives
    // another texture with its own id.
    const HGrTextureCube single = GrTextureCubeLoad(Path("sky.dds").c_str(), GR_TEX_SINGLE_LEVEL);
    EXPECT_NE(IdOf(single), id);
    GrDdiServices.textureGetInfo(IdOf(single), &size, &levels, &flags);
    EXPECT_EQ(levels, 1u);
    for (HGrTextureCube c : {cube, again, single})
        HandleClose(c);
}

TEST_F(CubeTest, FilesThatAreNoCubeMapsShowTheWhiteDefault)
{
    // A valid DDS with one colour instead of six. It is 8 wide, so the width of 4 expected below
    // can only come from the default.
    WriteLoose("flat.dds", grtex::MakeDxt1Dds(8, 8, 1, {0x123456}));
    Preload(Path("flat.dds"));
    grtex::LogCapture log;
    const std::u16string flatPath = Path("flat.dds");
    const std::string name(flatPath.begin(), flatPath.end());
    const HGrTextureCube flat = GrTextureCubeLoad(Path("flat.dds").c_str(), 0);
    EXPECT_EQ(log.Count("Cube texture '" + name + "' format unrecognized"), 1u);
    ImgSize size;
    uint32_t levels, flags;
    GrDdiServices.textureGetInfo(IdOf(flat), &size, &levels, &flags);
    EXPECT_EQ(size.width, 4u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(FaceColours(IdOf(flat), 0), std::vector<uint32_t>(6, 0xFFFFFF));
    // A 4 x 4 DXT1 image is one block of 8 bytes, hence the buffer size and the pitch of 8.
    // Decoded it gives 16 texels of 4 bytes, the 64 values of 255 compared below.
    uint8_t block[8] = {};
    const DdiTextureCubeBltArgs asDxt1 = {block, IMG_FORMAT_DXT1, 8, 0};
    GrDdiServices.textureCubeBlt(IdOf(flat), 5, &asDxt1);
    EXPECT_EQ(grtex::SquishRgba(block, IMG_FORMAT_DXT1, 4, 4), Bytes(64, 255));

    const std::u16string nonePath = Path("none.dds");
    const std::string missing(nonePath.begin(), nonePath.end());
    const HGrTextureCube none = GrTextureCubeLoad(Path("none.dds").c_str(), 0);
    EXPECT_EQ(log.Count("Cube texture '" + missing + "' file not found"), 1u);
    EXPECT_EQ(FaceColours(IdOf(none), 0), std::vector<uint32_t>(6, 0xFFFFFF));
    HandleClose(flat);
    HandleClose(none);
}

TEST_F(CubeTest, AnArchiveCubeMapArrivesThroughTheCubePump)
{
    GrScopedDevice device;
    const uint32_t file = 0x3456;
    const HGrTextureCube cube = GrTextureCubeLoad(ArchiveName(file).c_str(), 0);
    // A file absent from the archive leaves the cube pending, unlike a missing loose file, which
    // is reported at once and shows the default.
    EXPECT_EQ(GrTextureIsReady(GrTextureGetRef(cube)), 0u);
    // Without an image a cube reads as white.
    EXPECT_EQ(FaceColours(IdOf(cube), 0), std::vector<uint32_t>(6, 0xFFFFFF));
    AddToArchive(file, grtex::MakeDxt1Dds(16, 16, 5, kFaceColours));
    Preload(ArchiveName(file));
    // The load itself was the first try, and the next comes on the tenth frame. Nine frames must
    // therefore leave the cube pending although the file is already there, and one more completes
    // it.
    Frames(device.Get(), 9);
    EXPECT_EQ(GrTextureIsReady(GrTextureGetRef(cube)), 0u);
    Frames(device.Get(), 1);
    EXPECT_EQ(GrTextureIsReady(GrTextureGetRef(cube)), 1u);
    EXPECT_EQ(FaceColours(IdOf(cube), 2), kFaceColours);
    HandleClose(cube);
}

TEST_F(CubeTest, CubesAreMadeFromFaces)
{
    // One level of each face given; the rest of the chain is built. First
    // copied from the caller's tables, then taking cube memory over.
    const ImgSize size = {8, 8};
    for (bool takeOver : {false, true}) {
        uint8_t*** const faces = ImgMemAllocCube(IMG_FORMAT_ARGB_8888, &size, 0);
        for (uint32_t f = 0; f < 6; ++f) {
            uint32_t* const pixels = reinterpret_cast<uint32_t*>(faces[f][0]);
            // Fills level 0 only, 8 x 8 = 64 texels. Alpha is set because FaceColours expects
            // opaque pixels.
            for (uint32_t i = 0; i < 64; ++i)
                pixels[i] = 0xFF000000u | kFaceColours[f];
        }
        const HGrTextureCube cube =
            GrTextureCubeCreate(faces, IMG_FORMAT_ARGB_8888, &size, 1, takeOver ? uint32_t(GR_TEX_TAKE_OVER) : 0u);
        // Without GR_TEX_TAKE_OVER the caller still owns the tables. Freeing them before the cube
        // is read back shows that the pixels were copied. With the flag the cube owns the memory,
        // and freeing it here would free it twice.
        if (!takeOver)
            MemFree(faces);
        ImgSize got;
        uint32_t levels, flags;
        GrDdiServices.textureGetInfo(IdOf(cube), &got, &levels, &flags);
        EXPECT_EQ(levels, 4u);
        // The flag only directs the creation and must not show up among the texture's own flags.
        EXPECT_EQ(flags & GR_TEX_TAKE_OVER, 0u);
        for (uint32_t level = 0; level < 4; ++level)
            EXPECT_EQ(FaceColours(IdOf(cube), level), kFaceColours) << level;
        HandleClose(cube);
    }
}

TEST_F(CubeDeathTest, ProgrammingErrorsAssert)
{
    const ImgSize size = {8, 8};
    uint8_t*** const faces = ImgMemAllocCube(IMG_FORMAT_ARGB_8888, &size, 0);
    EXPECT_CUBE_ASSERTS("GrTexCube", ".*GR_TEX_DYNAMIC.*",
                        GrTextureCubeCreate(faces, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_DYNAMIC));
    // One assertion covers the three flags, so its text names GR_TEX_CURSOR whichever of them is
    // passed.
    for (uint32_t flags : {uint32_t(GR_TEX_CURSOR), uint32_t(GR_TEX_TAKE_OVER), uint32_t(GR_TEX_DYNAMIC)})
        EXPECT_CUBE_ASSERTS("GrTexCube", ".*GR_TEX_CURSOR.*", GrTextureCubeLoad(u"sky.dds", flags));
    const ImgSize odd = {12, 8};
    EXPECT_CUBE_ASSERTS("GrTexCube", ".*IsPowerOfTwo.*",
                        GrTextureCubeCreate(faces, IMG_FORMAT_ARGB_8888, &odd, 1, 0));
    // Made without taking the faces over, so they are still freed separately at the end.
    const HGrTextureCube cube = GrTextureCubeCreate(faces, IMG_FORMAT_ARGB_8888, &size, 1, 0);
    // A cube is no 2-D texture, and has no level 9.
    EXPECT_CUBE_ASSERTS("GrTex2dStep", ".*GR_TEX_KIND_2D.*", GrTextureAdjust(cube, 0.1f, 1.0f, 0.0f, 1.0f, 1.0f));
    uint32_t pixel = 0;
    const DdiTextureBltArgs flat = {IMG_FORMAT_ARGB_8888, 4, 0};
    EXPECT_CUBE_ASSERTS("GrTex2d", ".*GR_TEX_KIND_2D.*",
                        GrDdiServices.textureBlt(IdOf(cube), reinterpret_cast<uint8_t*>(&pixel), &flat));
    // An 8 x 8 cube has levels 0 to 3. The one-pixel buffer is enough because the assertion must
    // fire before anything is written.
    const DdiTextureCubeBltArgs deep = {reinterpret_cast<uint8_t*>(&pixel), IMG_FORMAT_ARGB_8888, 4, 9};
    EXPECT_CUBE_ASSERTS("GrTexCube", "args->level < cube->levelCount", GrDdiServices.textureCubeBlt(IdOf(cube), 0, &deep));
    HandleClose(cube);
    MemFree(faces);
}

using CubeFuzzTest = grtex::GrTexFileTest;

TEST_F(CubeFuzzTest, MutatedCubeMapsLoadOrShowTheDefault)
{
    const std::vector<Bytes> seeds = {grtex::MakeDxt1Dds(8, 8, 2, kFaceColours),
                                      grtex::MakeDxt1Dds(16, 16, 1, kFaceColours)};
    uint32_t index = 0;
    uint32_t loaded = 0;
    grtex::LogCapture log;
    for (const Bytes& input : grtex::FuzzInputs(seeds, 29, 150)) {
        // Skips inputs that describe more than 4 MiB of image, which keeps the run's memory and
        // time bounded.
        if (grtex::DescribedBytes(input) > (4u << 20))
            continue;
        const std::string name = "c" + std::to_string(index) + ".dds";
        WriteLoose(name, input);
        // The index advances only here, after the name was built from it, so each input gets a
        // fresh name and never shares an earlier texture. Even indices load the whole chain, odd
        // ones a single level.
        const HGrTextureCube cube = GrTextureCubeLoad(Path(name).c_str(), index++ % 2 ? uint32_t(GR_TEX_SINGLE_LEVEL) : 0u);
        const uint32_t id = IdOf(cube);
        ImgSize size;
        uint32_t levels, flags;
        GrDdiServices.textureGetInfo(id, &size, &levels, &flags);   // completes the load
        ASSERT_EQ(GrTextureIsReady(GrTextureGetRef(cube)), 1u) << name;
        // Asked again because the first call may have been answered while the load was still
        // completing; the checks below need the final values.
        GrDdiServices.textureGetInfo(id, &size, &levels, &flags);
        ASSERT_GE(levels, 1u);
        ASSERT_LE(levels, ImgCalcLevelCount(&size));
        const uint32_t side = std::max(size.width >> (levels - 1), 1u);
        // Sized from width and height separately, for the smallest level the texture reports.
        std::vector<uint32_t> pixels(size_t(side) * std::max(size.height >> (levels - 1), 1u));
        const DdiTextureCubeBltArgs args = {reinterpret_cast<uint8_t*>(pixels.data()), IMG_FORMAT_ARGB_8888,
                                            side * 4, levels - 1};
        // The pixels are not compared, since a mutated file has no known picture; the reads only
        // have to succeed for all six faces.
        for (uint32_t face = 0; face < 6; ++face)
            GrDdiServices.textureCubeBlt(id, face, &args);
        // A width of 4 is taken as the white default. The seeds are 8 and 16 wide, so inputs whose
        // size survives mutation count as loaded.
        loaded += size.width != 4 ? 1 : 0;
        HandleClose(cube);
    }
    // Guards the test itself: if nearly every input were rejected, the loop would exercise little
    // but the default.
    EXPECT_GT(loaded, 20u);
}

}  // namespace
