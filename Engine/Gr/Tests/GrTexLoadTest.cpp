// Textures loaded by name from loose files in a temporary folder and from a
// test archive: sharing by name, case and single-level flag, the white
// default after file problems, archive files that arrive part-way, the load
// pump's pace and its 64 KiB limit, reloads of discarded images, steps that
// wait for a loading source, a fuzz run, and an end-to-end run in which the
// recording back end reads a composed texture through the services and the
// result is written as BMP and TGA for ImageMagick and numpy.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"

namespace {

using grtex::ArchiveName;
using grtex::Bytes;
using grtex::IdOf;
using grtex::MakeTga;
using grtex::MakeTexture;
using grtex::NoiseArgb;
using grtex::ReadLevel;

using TextureLoadTest = grtex::GrTexFileTest;

Bytes Noise(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = uint8_t(random());
    return out;
}

// The "ARGB 8888" words (B, G, R, 255) of RGB pixels.
Bytes ArgbOf(const Bytes& rgb)
{
    Bytes out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.insert(out.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 255});
    return out;
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

bool IsReady(HGrTexture texture)
{
    return GrTextureIsReady(GrTextureGetRef(texture)) != 0;
}

void Describe(HGrTexture texture, ImgSize* size, uint32_t* levels, uint32_t* flags)
{
    GrDdiServices.textureGetInfo(IdOf(texture), size, levels, flags);
}

// The white default: 4 x 4, one level, "DXT1", opaque white to libsquish.
void ExpectWhiteDefault(HGrTexture texture)
{
    ImgSize size;
    uint32_t levels, flags;
    Describe(texture, &size, &levels, &flags);
    EXPECT_EQ(size.width, 4u);
    EXPECT_EQ(size.height, 4u);
    EXPECT_EQ(levels, 1u);
    ImgFormat format;
    uint32_t bpp;
    GrDdiServices.textureGetFormat(IdOf(texture), 0, &format, &bpp);
    EXPECT_EQ(format, IMG_FORMAT_DXT1);
    uint8_t block[8] = {};
    const DdiTextureBltArgs args = {IMG_FORMAT_DXT1, 8, 0};
    GrDdiServices.textureBlt(IdOf(texture), block, &args);
    EXPECT_EQ(grtex::SquishRgba(block, IMG_FORMAT_DXT1, 4, 4), Bytes(64, 255));
}

TEST_F(TextureLoadTest, LoadsShareByNameIgnoringCaseAndBySingleLevelFlag)
{
    const Bytes rgb = Noise(8 * 8 * 3, 1);
    WriteLoose("Tex.tga", MakeTga(8, 8, rgb));
    Preload(Path("Tex.tga"));
    const HGrTexture first = GrTextureLoad(Path("Tex.tga").c_str(), 0);
    ASSERT_TRUE(IsReady(first));
    EXPECT_EQ(ReadLevel(IdOf(first), 0), ArgbOf(rgb));
    ImgSize size;
    uint32_t levels, flags;
    Describe(first, &size, &levels, &flags);
    EXPECT_EQ(levels, 4u);   // the chain is built from the file's one level

    const HGrTexture same = GrTextureLoad(Path("Tex.tga").c_str(), 0);
    EXPECT_EQ(GrTextureGetRef(same), GrTextureGetRef(first));   // the owner reference, again
    const HGrTexture folded = GrTextureLoad(Path("tex.TGA").c_str(), 0);
    EXPECT_EQ(IdOf(folded), IdOf(first));
    const HGrTexture single = GrTextureLoad(Path("Tex.tga").c_str(), GR_TEX_SINGLE_LEVEL);
    EXPECT_NE(IdOf(single), IdOf(first));
    Describe(single, &size, &levels, &flags);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(ReadLevel(IdOf(single), 0), ArgbOf(rgb));

    // A dynamic load makes the shared texture dynamic, on a reference of its own.
    const HGrTexture dynamic = GrTextureLoad(Path("TEX.tga").c_str(), GR_TEX_DYNAMIC);
    EXPECT_EQ(IdOf(dynamic), IdOf(first));
    EXPECT_NE(GrTextureGetRef(dynamic), GrTextureGetRef(first));
    Describe(first, &size, &levels, &flags);
    EXPECT_EQ(flags & (GR_TEX_DYNAMIC | GR_TEX_KEEP_IMAGE), uint32_t(GR_TEX_DYNAMIC));
    // Changing it copies: the others keep the file's pixels.
    GrTextureAdjust(dynamic, -0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NE(IdOf(dynamic), IdOf(first));
    EXPECT_EQ(ReadLevel(IdOf(first), 0), ArgbOf(rgb));
    // A texture changed through its only reference leaves the name table
    // first: a new load of the name reads the file again.
    WriteLoose("Dyn.tga", MakeTga(8, 8, rgb));
    Preload(Path("Dyn.tga"));
    const HGrTexture alone = GrTextureLoad(Path("Dyn.tga").c_str(), GR_TEX_DYNAMIC);
    const uint32_t before = IdOf(alone);
    GrTextureAdjust(alone, -0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(IdOf(alone), before);   // changed in place, no copy
    const HGrTexture later = GrTextureLoad(Path("Dyn.tga").c_str(), GR_TEX_DYNAMIC);
    EXPECT_NE(IdOf(later), before);
    EXPECT_EQ(ReadLevel(IdOf(later), 0), ArgbOf(rgb));
    for (HGrTexture t : {first, same, folded, single, dynamic, alone, later})
        HandleClose(t);
}

TEST_F(TextureLoadTest, AMissingLooseFileShowsTheWhiteDefaultAndIsTriedAgain)
{
    grtex::LogCapture log;
    const std::u16string name = Path("none.dds");
    const std::string line = "Texture '" + Narrow(name) + "' file not found";
    const HGrTexture first = GrTextureLoad(name.c_str(), GR_TEX_DYNAMIC);
    EXPECT_EQ(log.Count(line), 1u);
    EXPECT_TRUE(IsReady(first));
    ExpectWhiteDefault(first);
    // A failed texture ignores changes.
    GrTextureAdjust(first, -0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
    ExpectWhiteDefault(first);
    const HGrTexture second = GrTextureLoad(name.c_str(), 0);
    EXPECT_EQ(log.Count(line), 2u);
    EXPECT_NE(IdOf(second), IdOf(first));
    HandleClose(first);
    HandleClose(second);
}

TEST_F(TextureLoadTest, FileProblemsShowTheWhiteDefault)
{
    const struct {
        std::string name;   // loose file, or "#id" for an archive file
        Bytes file;
        std::string line;
    } cases[] = {
        {"small.tga", MakeTga(2, 8, Noise(2 * 8 * 3, 2)), "Texture '@' dimensions too small"},
        {"odd.tga", MakeTga(12, 16, Noise(12 * 16 * 3, 3)), "Texture '@' dimensions not a power of two"},
        {"junk.tga", Noise(300, 4), "Texture '@' format unrecognized"},
        {"#4660", MakeTga(16, 2, Noise(16 * 2 * 3, 5)), "Texture '0x001234' dimensions too small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string name;
        if (c.name[0] == '#') {
            AddToArchive(4660, c.file);
            name = ArchiveName(4660);
        } else {
            WriteLoose(c.name, c.file);
            name = Path(c.name);
        }
        Preload(name);
        grtex::LogCapture log;
        const HGrTexture texture = GrTextureLoad(name.c_str(), 0);
        std::string line = c.line;
        if (const size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, Narrow(name));
        EXPECT_EQ(log.Count(line), 1u);
        ExpectWhiteDefault(texture);
        HandleClose(texture);
    }
}

TEST_F(TextureLoadTest, AMissingArchiveFileStaysPendingAndIsRetriedEveryTenFrames)
{
    GrScopedDevice device;
    grtex::LogCapture log;
    const uint32_t id = 0x2345;
    const HGrTexture texture = GrTextureLoad(ArchiveName(id).c_str(), 0);
    EXPECT_FALSE(IsReady(texture));
    ImgSize size;
    uint32_t levels, flags;
    Describe(texture, &size, &levels, &flags);
    EXPECT_EQ(size.width, 4u);
    Frames(device.Get(), 5);
    // The file arrives part-way; the record was tried at its load only.
    const Bytes rgb = Noise(16 * 16 * 3, 6);
    AddToArchive(id, MakeTga(16, 16, rgb));
    Preload(ArchiveName(id));
    for (uint32_t frame = 6; frame < 10; ++frame) {
        Frames(device.Get(), 1);
        GrTextureFinish(texture);   // completes only a file already open
        ASSERT_FALSE(IsReady(texture)) << frame;
    }
    Frames(device.Get(), 1);
    EXPECT_TRUE(IsReady(texture));
    EXPECT_EQ(ReadLevel(IdOf(texture), 0), ArgbOf(rgb));
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("Texture"), std::string::npos) << line;
    HandleClose(texture);
}

TEST_F(TextureLoadTest, ThePumpStopsAfterTheCallThatRead64KiB)
{
    GrScopedDevice device;
    std::vector<HGrTexture> textures;
    for (uint32_t id : {0x501u, 0x502u, 0x503u})
        textures.push_back(GrTextureLoad(ArchiveName(id).c_str(), 0));
    Frames(device.Get(), 1);
    for (uint32_t id : {0x501u, 0x502u, 0x503u}) {
        const Bytes file = MakeTga(128, 128, Noise(128 * 128 * 3, id));   // 49170 bytes
        AddToArchive(id, file);
        Preload(ArchiveName(id));
    }
    Frames(device.Get(), 8);
    for (HGrTexture t : textures)
        ASSERT_FALSE(IsReady(t));
    Frames(device.Get(), 1);   // two files: 98340 bytes
    EXPECT_TRUE(IsReady(textures[0]));
    EXPECT_TRUE(IsReady(textures[1]));
    EXPECT_FALSE(IsReady(textures[2]));
    Frames(device.Get(), 1);
    EXPECT_TRUE(IsReady(textures[2]));
    for (HGrTexture t : textures)
        HandleClose(t);
}

TEST_F(TextureLoadTest, ADiscardedImageIsReadAgainWhenNeeded)
{
    GrScopedDevice device;
    const Bytes rgb = Noise(16 * 16 * 3, 7);
    WriteLoose("model.tga", MakeTga(16, 16, rgb));
    Preload(Path("model.tga"));
    const HGrTexture texture = GrTextureLoad(Path("model.tga").c_str(), GR_TEX_RELOADABLE);
    const uint32_t id = IdOf(texture);
    ASSERT_TRUE(IsReady(texture));
    GrIdSetResident(device.Slot(), GR_KIND_TEXTURE, id);
    ImgSize size;
    uint32_t levels, flags;
    Describe(texture, &size, &levels, &flags);
    EXPECT_EQ(levels, 5u);
    GrDdiServices.textureDiscardImage(id);   // the back end has uploaded it

    // Asked again, it reports the 4 x 4 stand-in until the pump has read the file.
    uint32_t frames = 0;
    for (; frames < 20; ++frames) {
        Describe(texture, &size, &levels, &flags);
        if (size.width != 4)
            break;
        EXPECT_EQ(levels, 1u);
        ddirec::Reset();
        Frames(device.Get(), 1);
    }
    EXPECT_GT(frames, 0u);
    EXPECT_LE(frames, 10u);
    EXPECT_EQ(size.width, 16u);
    EXPECT_EQ(levels, 5u);
    EXPECT_EQ(ReadLevel(id, 0), ArgbOf(rgb));
    // The completed reload replaced the content: every holder drops its copy.
    Frames(device.Get(), 1);
    grtex::ExpectReplaced(id);
    HandleClose(texture);
}

TEST_F(TextureLoadTest, ABlitFromALoadingSourceRunsWhenFirstInBothQueues)
{
    GrScopedDevice device;
    const Bytes original = NoiseArgb(16, 16, 8);
    const HGrTexture dst = MakeTexture(original, 16, 16, GR_TEX_DYNAMIC);
    const HGrTexture first = GrTextureLoad(ArchiveName(0x601).c_str(), 0);
    const HGrTexture second = GrTextureLoad(ArchiveName(0x602).c_str(), 0);
    const GrTexelPos origin = {0, 0};
    GrTextureCopy(dst, &origin, second, 0);   // waits for the second source
    GrTextureCopy(dst, &origin, first, 0);    // then this one
    EXPECT_FALSE(IsReady(dst));

    // The first source arrives: its copy is first in its queue, not in dst's.
    const Bytes rgb1 = Noise(16 * 16 * 3, 9);
    AddToArchive(0x601, MakeTga(16, 16, rgb1));
    Preload(ArchiveName(0x601));
    Frames(device.Get(), 10);
    ASSERT_TRUE(GrTex2dResolve(first)->ready);
    EXPECT_FALSE(IsReady(first));   // ready, but its step waits
    EXPECT_FALSE(IsReady(dst));
    EXPECT_EQ(ReadLevel(IdOf(dst), 0), original);

    // The second arrives: both copies run, in order.
    AddToArchive(0x602, MakeTga(16, 16, Noise(16 * 16 * 3, 10)));
    Preload(ArchiveName(0x602));
    Frames(device.Get(), 10);
    ASSERT_TRUE(IsReady(second));
    EXPECT_TRUE(IsReady(first));
    EXPECT_TRUE(IsReady(dst));
    EXPECT_EQ(ReadLevel(IdOf(dst), 0), ArgbOf(rgb1));
    for (HGrTexture t : {dst, first, second})
        HandleClose(t);
}

TEST_F(TextureLoadTest, ClosingTheLastHandleDropsTheStepsQueuedIntoIt)
{
    const HGrTexture source = GrTextureLoad(ArchiveName(0x701).c_str(), 0);
    const HGrTexture dst = MakeTexture(NoiseArgb(16, 16, 11), 16, 16, GR_TEX_DYNAMIC);
    const GrTexelPos origin = {0, 0};
    GrTextureCopy(dst, &origin, source, 0);
    GrTextureAdjust(dst, 0.1f, 1.0f, 0.0f, 1.0f, 1.0f);
    const CIGrTexture2d* const loading = GrTex2dResolve(source);
    ASSERT_NE(loading->firstStep, nullptr);
    HandleClose(dst);
    EXPECT_EQ(loading->firstStep, nullptr);
    HandleClose(source);
}

TEST_F(TextureLoadTest, AComposedTextureReachesTheBackEndAndImageMagick)
{
    GrScopedDevice device;
    const uint32_t canvasId = 0x801;
    const uint32_t stampId = 0x802;
    const HGrTexture canvas = GrTextureLoad(ArchiveName(canvasId).c_str(), GR_TEX_DYNAMIC);
    const HGrTexture stamp = GrTextureLoad(ArchiveName(stampId).c_str(), 0);
    Frames(device.Get(), 3);

    // A TGA and a "DXT1" DDS that ImageMagick writes arrive.
    const Bytes rgb = Noise(32 * 32 * 3, 12);
    AddToArchive(canvasId, MakeTga(32, 32, rgb));
    Bytes ppm = {'P', '6', '\n', '1', '6', ' ', '1', '6', '\n', '2', '5', '5', '\n'};
    const Bytes stampRgb = Noise(16 * 16 * 3, 13);
    ppm.insert(ppm.end(), stampRgb.begin(), stampRgb.end());
    WriteLoose("stamp.ppm", ppm);
    bool ok = false;
    imgtest::Shell("convert '" + (m_dir / "stamp.ppm").string() + "' -define dds:compression=dxt1 "
                   "-define dds:mipmaps=0 DDS:'" + (m_dir / "stamp.dds").string() + "'",
                   &ok);
    ASSERT_TRUE(ok);
    std::ifstream in(m_dir / "stamp.dds", std::ios::binary);
    const Bytes dds{std::istreambuf_iterator<char>(in), {}};
    AddToArchive(stampId, dds);
    Preload(ArchiveName(canvasId));
    Preload(ArchiveName(stampId));
    Frames(device.Get(), 7);
    ASSERT_TRUE(IsReady(canvas));
    ASSERT_TRUE(IsReady(stamp));
    const GrTexelPos at = {8, 8};
    GrTextureCopy(canvas, &at, stamp, 0);

    // The back end uploads what it is told the frame touches, as a back end
    // does: size (34), a format it supports (35), the level (31).
    std::map<uint32_t, Bytes> uploaded;
    ddirec::SetScript(DDI_OP_TOUCH_TEXTURES, [&](const ddirec::Context& context, DdiRecord* record) {
        auto* const touch = reinterpret_cast<DdiTouchTextures*>(record);
        const uint32_t* const words = DdiTouchedWords(touch);
        for (uint32_t w = 0; w < touch->wordCount; ++w)
            for (uint32_t b = 0; b < 32; ++b) {
                if (!(words[w] >> b & 1))
                    continue;
                const uint32_t id = 32 * w + b;
                ImgSize size;
                uint32_t levels, flags;
                context.services->textureGetInfo(id, &size, &levels, &flags);
                ImgFormat format = IMG_FORMAT_NONE;
                uint32_t bpp = 0;
                for (uint32_t attempt = 0; context.services->textureGetFormat(id, attempt, &format, &bpp); ++attempt)
                    if (format == IMG_FORMAT_ARGB_8888)
                        break;
                EXPECT_EQ(format, IMG_FORMAT_ARGB_8888);
                Bytes pixels(size_t(size.width) * size.height * 4);
                const DdiTextureBltArgs args = {format, size.width * 4, 0};
                context.services->textureBlt(id, pixels.data(), &args);
                uploaded[id] = pixels;
                GrIdSetResident(context.slot, GR_KIND_TEXTURE, id);
            }
        return uint32_t(DDI_OK);
    });
    GrDeviceTouchTextures(device.Get(), 1, &canvas);
    ASSERT_EQ(uploaded.count(IdOf(canvas)), 1u);
    const Bytes argb = uploaded[IdOf(canvas)];
    ASSERT_EQ(argb.size(), 32u * 32 * 4);

    // Written as TGA (ARGB) and BMP (XRGB).
    const ImgSize size = {32, 32};
    const uint8_t* const levels[1] = {argb.data()};
    Bytes xrgb(argb.size());
    uint8_t* const xrgbLevels[1] = {xrgb.data()};
    GrImageBlt(xrgbLevels, nullptr, IMG_FORMAT_XRGB_8888, levels, nullptr, IMG_FORMAT_ARGB_8888, &size, 1, 0);
    const uint8_t* const xrgbConst[1] = {xrgb.data()};
    for (const auto& [name, image, format] :
         {std::tuple{std::string("result.tga"), levels, IMG_FORMAT_ARGB_8888},
          std::tuple{std::string("result.bmp"), xrgbConst, IMG_FORMAT_XRGB_8888}}) {
        TArray<uint8_t> expected;
        ASSERT_EQ(GrImageSave(&expected, grtex::Wide(name).c_str(), image, nullptr, format, &size, 1), 1u);
        ASSERT_EQ(GrImageSaveFile(Path(name).c_str(), image, nullptr, format, &size, 1), 1u);
        const Bytes want(expected.begin(), expected.end());
        ASSERT_EQ(DiskOnceWritten(name, want), want);
    }

    // numpy composes the expected picture from the TGA's pixels and the DDS
    // as python3-pil decodes it.
    static const char* const kScript = R"(
import sys, numpy as np
from PIL import Image
canvas_hex, dds = sys.stdin.read().split()
canvas = np.frombuffer(bytes.fromhex(canvas_hex), np.uint8).reshape(32, 32, 3)
stamp = np.asarray(Image.open(dds).convert('RGB'))
out = np.dstack([canvas, np.full((32, 32), 255, np.uint8)])
out[8:24, 8:24, :3] = stamp
sys.stdout.write(out.tobytes().hex())
)";
    std::string canvasHex;
    for (uint8_t v : rgb) {
        static const char* digits = "0123456789abcdef";
        canvasHex += digits[v >> 4];
        canvasHex += digits[v & 15];
    }
    const std::string hex = KvRunPython(kScript, canvasHex + " " + (m_dir / "stamp.dds").string());
    ASSERT_EQ(hex.size(), 32u * 32 * 4 * 2);
    Bytes expected;
    for (size_t i = 0; i < hex.size(); i += 2)
        expected.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    for (const char* name : {"result.tga", "result.bmp"}) {
        const Bytes read = imgtest::Shell("convert '" + (m_dir / name).string() +
                                          "[0]' -auto-orient -depth 8 rgba:- 2>/dev/null");
        ASSERT_EQ(read.size(), expected.size()) << name;
        // Outside the stamp the TGA's pixels pass unchanged; inside, block
        // decoders may round an interpolated colour differently by 1.
        for (size_t i = 0; i < read.size(); ++i) {
            const size_t x = i / 4 % 32;
            const size_t y = i / 128;
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            ASSERT_LE(std::abs(int(read[i]) - int(expected[i])), inside ? 1 : 0)
                << name << " x " << x << " y " << y << " channel " << i % 4;
        }
    }
    for (HGrTexture t : {canvas, stamp})
        HandleClose(t);
}

using TextureLoadFuzzTest = grtex::GrTexFileTest;

TEST_F(TextureLoadFuzzTest, RandomAndMutatedFilesLoadOrShowTheDefault)
{
    const uint32_t flagSets[] = {0, GR_TEX_SINGLE_LEVEL, GR_TEX_DYNAMIC, GR_TEX_RELOADABLE};
    uint32_t index = 0;
    uint32_t loaded = 0;
    grtex::LogCapture log;
    for (const Bytes& input : grtex::FuzzInputs(grtex::FuzzSeeds(), 23, 25)) {
        if (grtex::DescribedBytes(input) > (4u << 20))
            continue;
        const std::string name = "f" + std::to_string(index) + ".bin";
        WriteLoose(name, input);
        const HGrTexture texture = GrTextureLoad(Path(name).c_str(), flagSets[index++ % 4]);
        GrTextureFinish(texture);
        ASSERT_TRUE(IsReady(texture)) << name;
        ImgSize size;
        uint32_t levels, flags;
        Describe(texture, &size, &levels, &flags);
        ASSERT_GE(size.width, 4u);
        ASSERT_GE(levels, 1u);
        ASSERT_LE(levels, ImgCalcLevelCount(&size));
        ReadLevel(IdOf(texture), levels - 1);
        loaded += size.width != 4 || size.height != 4 ? 1 : 0;
        HandleClose(texture);
    }
    EXPECT_GT(loaded, 50u);
}

}  // namespace
