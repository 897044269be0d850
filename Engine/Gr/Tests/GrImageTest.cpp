// The engine's image calls: decoding by content of ImageMagick's files
// against python3-pil, palette images, format-only queries, cube maps, encoding by
// extension (djpeg reads the JPEG), mip building and halving against numpy,
// the ATEX expansion through the real calls, the argument assertions, and a
// fuzz run over random and mutated files.

#include "Engine/Gr/GrImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBmp.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgPcx.h"
#include "Engine/Img/ImgPsd.h"
#include "Engine/Img/ImgTga.h"
#include "TestSupport/KvTest.h"

#if defined(__SANITIZE_ADDRESS__)
// Feeds small pictures and files to the GrImage calls and judges the results by something other
// than the calls under test: python3-pil, numpy, djpeg, a separate block decoder or bytes computed
// by hand. Pictures are brought to RGBA before they are compared, since the formats differ in
// layout. Loaded images are released through GrImageFree by a holder, cube maps through MemFree.
// Several tests fill the output arguments with wrong values first, so that a call which leaves
// them alone on failure is noticed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace {

using grtex::Bytes;
using imgtest::Image;
using imgtest::TempDir;

// The check text is matched as a regular expression, so operators such as || must be escaped in
// it, and .* stands for the parts of a condition a test leaves open. The file name pins the
// assertion to GrImage.cpp, so that one raised deeper in the codecs does not count.
#define EXPECT_IMAGE_ASSERTS(check, ...) KV_EXPECT_ASSERTS("GrImage\\.cpp", check, __VA_ARGS__)

// An image in image memory from GrImage calls, freed with the holder.
struct Owned {
    uint8_t** image = nullptr;
    // Runs after a refused load too, when the pointer is still null. Keep one holder for each
    // image, since a copy would free the same image twice.
    ~Owned() { GrImageFree(image); }
};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on every
// platform and run.
Bytes NoiseRgb(uint32_t pixels, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes rgb(size_t(pixels) * 3);
    for (uint8_t& b : rgb)
        b = uint8_t(random());
    return rgb;
}

// Fills level 0 of an "ARGB 8888" image with a smooth opaque grey picture
// (grey keeps a block's colours on one line, which block codecs code well).
void FillSmooth(Image& image)
{
    const uint32_t width = image.size.width;
    const uint32_t height = image.size.height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image.block[0] + (size_t(y) * width + x) * 4;
            // The sum cannot wrap: x < width keeps the first term at 159 or less and y < height
            // keeps the second at 94 or less, so the brightest value possible is 253.
            p[0] = p[1] = p[2] = uint8_t((x * 160 / width) + (y * 95 / height));
            p[3] = 255;
        }
}

// numpy: repeated 2 x 2 box averages of an RGBA level (a side of 1 stays 1)
// against our levels; prints the largest difference of each level.
std::vector<int> BoxErrors(const Bytes& level0, uint32_t width, uint32_t height, const std::vector<Bytes>& levels)
{
    // The input is the width, the height, level 0 in hex and then one hex word for each level, in
    // order from level 1. The reference stays in floating point from level to level, so its own
    // rounding never adds up. Sides must be powers of two, because an odd side above 1 leaves
    // halves of different lengths that cannot be added.
    static const char* const kScript = R"(
import sys, numpy as np
lines = sys.stdin.read().split()
w, h = int(lines[0]), int(lines[1])
cur = np.frombuffer(bytes.fromhex(lines[2]), np.uint8).reshape(h, w, 4).astype(np.float64)
out = []
for hexlevel in lines[3:]:
    if cur.shape[0] > 1: cur = (cur[0::2] + cur[1::2]) / 2
    if cur.shape[1] > 1: cur = (cur[:, 0::2] + cur[:, 1::2]) / 2
    ours = np.frombuffer(bytes.fromhex(hexlevel), np.uint8).reshape(cur.shape).astype(np.float64)
    out.append(int(np.abs(ours - cur).max()))
print(' '.join(map(str, out)))
)";
    const auto hex = [](const Bytes& b) {
        static const char* digits = "0123456789abcdef";
        std::string s;
        for (uint8_t v : b) {
            s += digits[v >> 4];
            s += digits[v & 15];
        }
        return s;
    };
    std::string input = std::to_string(width) + " " + std::to_string(height) + " " + hex(level0);
    for (const Bytes& level : levels)
        input += " " + hex(level);
    std::istringstream output(KvRunPython(kScript, input));
    std::vector<int> errors;
    // Reading stops at the first thing that is not a number, so a script that breaks off yields
    // fewer entries than levels. Callers therefore check the count before they look at the values.
    for (int e; output >> e;)
        errors.push_back(e);
    return errors;
}

TEST(ImageTest, DecodesFilesOfEveryReaderByContent)
{
    // ImageMagick writes the same picture in every format it shares with us.
    TempDir dir;
    const Bytes rgb = NoiseRgb(8 * 4, 5);
    Bytes ppm = {'P', '6', '\n', '8', ' ', '4', '\n', '2', '5', '5', '\n'};
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    dir.Write("in.ppm", ppm);
    for (const char* type : {"bmp", "pcx", "dcx", "psd", "tga", "dds"}) {
        SCOPED_TRACE(type);
        const std::string name = std::string("out.") + type;
        // The DDS is requested without compression because the pixels are compared exactly, and
        // two block decoders may round the same block differently.
        const std::string extra = std::string(type) == "dds" ? "-define dds:compression=none " : "";
        bool ok = false;
        // The type before the colon makes ImageMagick choose the writer by that word and not by
        // the file's name.
        imgtest::Shell("convert '" + (dir.path / "in.ppm").string() + "' " + extra + type + ":'" +
                           (dir.path / name).string() + "' 2>/dev/null",
                       &ok);
        ASSERT_TRUE(ok);
        const Bytes file = dir.Read(name);
        Owned owned;
        ImgFormat format;
        ImgSize size;
        uint32_t levels;
        ASSERT_EQ(GrImageLoad(uint32_t(file.size()), file.data(), &owned.image, nullptr, &format, &size, &levels), 1u);
        ASSERT_EQ(size.width, 8u);
        ASSERT_EQ(size.height, 4u);
        // Only a lower bound, as the writer of the file decides whether it stores smaller levels
        // as well.
        EXPECT_GE(levels, 1u);
        // python3-pil reads the same file.
        EXPECT_EQ(grtex::RgbaOf(owned.image[0], format, 8, 4), imgtest::PilRgba(dir, name));
    }
    // Nothing, a short or an unknown file decode to nothing.
    const Bytes junk = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    for (const Bytes& bad : {Bytes{}, Bytes{'D', 'D'}, junk}) {
        Owned owned;
        // The outputs start with values that no failed load may leave behind, so the checks below
        // prove that the call resets them.
        ImgFormat format = IMG_FORMAT_DXT1;
        ImgSize size = {1, 1};
        uint32_t levels = 9;
        EXPECT_EQ(GrImageLoad(uint32_t(bad.size()), bad.data(), &owned.image, nullptr, &format, &size, &levels), 0u);
        EXPECT_EQ(owned.image, nullptr);
        EXPECT_EQ(format, IMG_FORMAT_NONE);
        // The three values are unsigned and small, so a sum of zero means that each of them is
        // zero.
        EXPECT_EQ(size.width + size.height + levels, 0u);
    }
    ImgFormat format = IMG_FORMAT_DXT1;
    EXPECT_EQ(GrImageLoadFile((dir.path / "missing.tga").u16string().c_str(), nullptr, nullptr, &format, nullptr,
                              nullptr),
              0u);
    EXPECT_EQ(format, IMG_FORMAT_NONE);
}

TEST(ImageTest, PaletteImagesAreConvertedUnlessThePaletteIsAsked)
{
    // A colour-mapped TGA with a 32-bit colour map, written by hand.
    const auto tga = [](const uint32_t* palette) {
        Bytes file = {0, 1, 1, 0, 0, 0, 1, 32, 0, 0, 0, 0, 4, 0, 4, 0, 8, 0x20};
        // Each entry goes out low byte first, so a 0xAARRGGBB value lies in the file as blue,
        // green, red, alpha.
        for (uint32_t i = 0; i < 256; ++i)
            file.insert(file.end(), {uint8_t(palette[i]), uint8_t(palette[i] >> 8), uint8_t(palette[i] >> 16),
                                     uint8_t(palette[i] >> 24)});
        // The sixteen pixels use entries 0, 7, 14 and so on up to 105. Entry 21, the one made
        // translucent in two of the cases, is therefore really used, by pixel 3.
        for (uint32_t i = 0; i < 16; ++i)
            file.push_back(uint8_t(i * 7));
        return file;
    };
    // The odd factor gives each of the 256 entries its own colour and mostly different channels:
    // entry 7 is 0x071523, so swapped channels or a wrong index would show.
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i * 0x010305u & 0xFFFFFF);
    const struct {
        const char* name;
        uint32_t translucent;   // entry given alpha 0x80, or 256 for none
        bool wantPalette;
        ImgFormat expected;
    } cases[] = {
        {"opaque", 256, false, IMG_FORMAT_RGB_888},
        {"translucent entry", 21, false, IMG_FORMAT_ARGB_8888},
        {"palette asked", 21, true, IMG_FORMAT_P_8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t entries[256];
        std::memcpy(entries, palette, sizeof entries);
        if (c.translucent < 256)
            entries[c.translucent] = (entries[c.translucent] & 0xFFFFFF) | 0x80000000u;
        const Bytes file = tga(entries);
        Owned owned;
        uint32_t* outPalette = nullptr;
        ImgFormat format;
        ImgSize size;
        uint32_t levels;
        // Passing an address for the palette is the request to keep the indices; with null the
        // reader's palette image has to be converted before it is returned.
        ASSERT_EQ(GrImageLoad(uint32_t(file.size()), file.data(), &owned.image, c.wantPalette ? &outPalette : nullptr,
                              &format, &size, &levels),
                  1u);
        ASSERT_EQ(format, c.expected);
        EXPECT_EQ(c.wantPalette, outPalette != nullptr);
        if (outPalette != nullptr) {
            EXPECT_EQ(0, std::memcmp(outPalette, entries, sizeof entries));
        }
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t entry = entries[i * 7];
            const uint8_t* p = owned.image[0];
            switch (format) {
            case IMG_FORMAT_P_8: EXPECT_EQ(p[i], i * 7); break;
            // The pixel is put together from blue, green and red in memory order. The entry's
            // alpha is masked off because this format has nowhere to keep it.
            case IMG_FORMAT_RGB_888: EXPECT_EQ(p[i * 3] | p[i * 3 + 1] << 8 | p[i * 3 + 2] << 16, entry & 0xFFFFFF); break;
            default: EXPECT_EQ(p[i * 4] | p[i * 4 + 1] << 8 | p[i * 4 + 2] << 16 | uint32_t(p[i * 4 + 3]) << 24, entry);
            }
        }
        // A format-only query of a palette file reports the converted format too.
        ImgFormat only = IMG_FORMAT_NONE;
        ASSERT_EQ(GrImageLoad(uint32_t(file.size()), file.data(), nullptr, nullptr, &only, nullptr, nullptr), 1u);
        // The query passes no palette address, so even the case that got P_8 above must report
        // ARGB 8888 here: the answer depends on the palette's alpha and on what this call asks
        // for.
        EXPECT_EQ(only, c.translucent < 256 ? IMG_FORMAT_ARGB_8888 : IMG_FORMAT_RGB_888);
    }
}

#if defined(__SANITIZE_ADDRESS__)
size_t g_bigAllocations = 0;
size_t g_bigThreshold = 0;
// Once installed, this runs for every allocation in the process, so it must not allocate itself. A
// threshold of zero switches the counting off, and the test sets one only around the calls it
// measures.
void CountBig(const volatile void*, size_t size)
{
    if (g_bigThreshold != 0 && size >= g_bigThreshold)
        ++g_bigAllocations;
}
void IgnoreFree(const volatile void*) {}
#endif

TEST(ImageTest, FormatOnlyQueryOfABlockFileAllocatesNothing)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are counted through AddressSanitizer's hooks";
#else
    TempDir dir;
    bool ok = false;
    imgtest::Shell("convert -size 256x128 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel "
                   "-define dds:compression=dxt5 DDS:'" +
                       (dir.path / "a.dds").string() + "'",
                   &ok);
    ASSERT_TRUE(ok);
    const Bytes file = dir.Read("a.dds");
    // The hooks stay in place for the rest of the process. The static makes a repeated run of the
    // test reuse them instead of installing them again.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountBig, IgnoreFree) != 0;
    ASSERT_TRUE(installed);
    // Level 0 alone takes 256 x 128 bytes.
    g_bigAllocations = 0;
    g_bigThreshold = 256 * 128;
    ImgFormat format;
    ImgSize size;
    uint32_t levels;
    ASSERT_EQ(GrImageLoad(uint32_t(file.size()), file.data(), nullptr, nullptr, &format, &size, &levels), 1u);
    const size_t queried = g_bigAllocations;
    Owned owned;
    ASSERT_EQ(GrImageLoad(uint32_t(file.size()), file.data(), &owned.image, nullptr, &format, &size, &levels), 1u);
    // The counter is not reset between the two loads, so the query's share is subtracted. The
    // expected 1 means that the decoding load makes a single allocation of at least level 0's
    // size.
    const size_t decoded = g_bigAllocations - queried;
    g_bigThreshold = 0;
    EXPECT_EQ(queried, 0u);
    EXPECT_EQ(decoded, 1u);
    EXPECT_EQ(format, IMG_FORMAT_DXT5);
    EXPECT_EQ(size.width, 256u);
    EXPECT_EQ(size.height, 128u);
    EXPECT_EQ(levels, file[28] | uint32_t(file[29]) << 8);   // the header's mip count
#endif
}

TEST(ImageTest, CubeMapsDecodeOnlyFromCubeFiles)
{
    // Each face has its own colour, so exchanged faces would show. The channels are all 0 or 255,
    // which the 5:6:5 colours of DXT1 hold without loss, so the comparison can be exact.
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    const Bytes cube = grtex::MakeDxt1Dds(8, 8, 2, colours);
    ASSERT_FALSE(cube.empty());
    uint8_t*** faces = nullptr;
    ImgFormat format;
    ImgSize size;
    uint32_t levels;
    ASSERT_EQ(GrImageLoadCube(uint32_t(cube.size()), cube.data(), &faces, &format, &size, &levels), 1u);
    EXPECT_EQ(format, IMG_FORMAT_DXT1);
    EXPECT_EQ(levels, 2u);
    for (uint32_t f = 0; f < 6; ++f) {
        const Bytes rgba = grtex::SquishRgba(faces[f][0], IMG_FORMAT_DXT1, 8, 8);
        const uint32_t rgb = uint32_t(rgba[0]) << 16 | rgba[1] << 8 | rgba[2];
        EXPECT_EQ(rgb, colours[f]) << "face " << f;
    }
    // A single call releases the cube map; the faces and levels are not freed one by one.
    MemFree(faces);
    // A plain DDS is no cube map, not even for a format-only query.
    const Bytes plain = grtex::MakeDxt1Dds(8, 8, 1, {0xFFFFFF});
    format = IMG_FORMAT_DXT1;
    EXPECT_EQ(GrImageLoadCube(uint32_t(plain.size()), plain.data(), &faces, &format, &size, &levels), 0u);
    // The pointer still held the cube freed above, so finding null proves that the refused call
    // cleared it.
    EXPECT_EQ(faces, nullptr);
    EXPECT_EQ(format, IMG_FORMAT_NONE);
    EXPECT_EQ(GrImageLoadCube(uint32_t(cube.size()), cube.data(), nullptr, &format, nullptr, nullptr), 1u);
    EXPECT_EQ(format, IMG_FORMAT_DXT1);
}

class ImageSaveTest : public grtex::GrTexFileTest {};

TEST_F(ImageSaveTest, EncodesByExtension)
{
    Image argb(IMG_FORMAT_ARGB_8888, 16, 8);
    FillSmooth(argb);
    Image dxt(IMG_FORMAT_DXT1, 16, 8);
    // The codecs take different pixel formats, so the one smooth picture is converted once for
    // each format that the table needs.
    GrImageBlt(dxt.block, nullptr, IMG_FORMAT_DXT1, argb.block, nullptr, IMG_FORMAT_ARGB_8888, &argb.size, 1, 0);
    Image xrgb(IMG_FORMAT_XRGB_8888, 16, 8);
    GrImageBlt(xrgb.block, nullptr, IMG_FORMAT_XRGB_8888, argb.block, nullptr, IMG_FORMAT_ARGB_8888, &argb.size, 1, 0);
    Image rgb(IMG_FORMAT_RGB_888, 16, 8);
    GrImageBlt(rgb.block, nullptr, IMG_FORMAT_RGB_888, argb.block, nullptr, IMG_FORMAT_ARGB_8888, &argb.size, 1, 0);
    // A raw file has no header, so its first bytes are those of the picture: a pixel of 0 and one
    // of 1 * 160 / 16 = 10, three bytes each. The explicit length keeps the zero bytes in the
    // string.
    const std::string raw(reinterpret_cast<const char*>(rgb.block[0]), 6);
    // The paths cover upper and mixed case, folders, a dot that belongs to a folder and not to the
    // name, and a bare "tga" without a dot, which still selects that encoder. TGA has no signature
    // at its start, so its magic is left empty.
    const struct {
        const char16_t* path;
        const Image* image;
        bool written;
        std::string magic;   // the file's first bytes
    } cases[] = {
        {u"a.atex", &dxt, true, "ATEX"},     {u"A.ATTX", &dxt, true, "ATTX"},       {u"c/b.bmp", &xrgb, true, "BM"},
        {u"d.dcx", &rgb, true, "\xB1\x68\xDE\x3A"}, {u"e.dds", &argb, true, "DDS "}, {u"f.jpg", &xrgb, true, "\xFF\xD8"},
        {u"g.pcx", &rgb, true, "\x0A"},     {u"h.psd", &rgb, true, "8BPS"},        {u"i.RAW", &rgb, true, raw},
        {u"j.rle", &xrgb, true, "BM"},       {u"k.Tga", &rgb, true, ""},            {u"l.gif", &rgb, false, ""},
        {u"dir.v2/name", &rgb, false, ""},   {u"tga", &rgb, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        TArray<uint8_t> out;
        // A small hint is set beforehand so that the value of 65536 found later must come from the
        // save call.
        out.hint = 7;
        const uint32_t result =
            GrImageSave(&out, c.path, c.image->block, nullptr, c.image->format, &c.image->size, c.image->levels);
        EXPECT_EQ(result, c.written ? 1u : 0u);
        if (!c.written)
            continue;
        EXPECT_EQ(out.hint, 65536u);
        ASSERT_GE(out.Count(), c.magic.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), c.magic.size()), c.magic);
    }
}

TEST_F(ImageSaveTest, SaveFileWritesJpegAndNothingForAnUnknownExtension)
{
    Image argb(IMG_FORMAT_ARGB_8888, 32, 16);
    FillSmooth(argb);
    Image xrgb(IMG_FORMAT_XRGB_8888, 32, 16);
    GrImageBlt(xrgb.block, nullptr, IMG_FORMAT_XRGB_8888, argb.block, nullptr, IMG_FORMAT_ARGB_8888, &argb.size, 1, 0);
    // The same picture encoded in memory gives the bytes that the file must hold, so both entry
    // points are tied to one encoding.
    TArray<uint8_t> expected;
    ASSERT_EQ(GrImageSave(&expected, u"x.jpg", xrgb.block, nullptr, xrgb.format, &xrgb.size, 1), 1u);
    // An older, longer file of the name is replaced, not overwritten in part.
    WriteLoose("shot.JPG", Bytes(200000, 0x55));
    ASSERT_EQ(GrImageSaveFile(Path("shot.JPG").c_str(), xrgb.block, nullptr, xrgb.format, &xrgb.size, 1), 1u);
    const Bytes want(expected.begin(), expected.end());
    ASSERT_EQ(DiskOnceWritten("shot.JPG", want), want);
    bool ok = false;
    const Bytes ppm = imgtest::Shell("djpeg -pnm '" + (m_dir / "shot.JPG").string() + "'", &ok);
    ASSERT_TRUE(ok);
    // The eleven characters are the P6 line, the size line and the start of the maximum value 255.
    // An independent decoder thus confirms the size and that the JPEG is in colour.
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + 11), "P6\n32 16\n25");

    EXPECT_EQ(GrImageSaveFile(Path("shot.gif").c_str(), xrgb.block, nullptr, xrgb.format, &xrgb.size, 1), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "shot.gif"));
    // A folder that does not exist cannot take the file.
    EXPECT_EQ(GrImageSaveFile(Path("no/such/dir/a.bmp").c_str(), xrgb.block, nullptr, xrgb.format, &xrgb.size, 1),
              0u);
}

TEST(ImageTest, MipsAreBuiltByHalvingThroughArgb)
{
    // In "ARGB 8888" the levels are built in place: exact box averages.
    Image argb(IMG_FORMAT_ARGB_8888, 64, 16, 0);
    argb.Fill(3);
    // With alpha at 255 everywhere its average is 255 at every level, so any difference that numpy
    // reports comes from the colours.
    for (uint32_t i = 3; i < 64 * 16 * 4; i += 4)
        argb.block[0][i] = 255;
    // Building starts at level 1, because level 0 is the source and has to be filled already.
    GrImageBuildMips(argb.block, nullptr, IMG_FORMAT_ARGB_8888, &argb.size, 1, 0, 0.0f);
    std::vector<Bytes> levels;
    // A 64 x 16 image has seven levels. The short side reaches 1 at level 4 and stays there, which
    // is why each shift is held at 1 or more: level 5 is 2 x 1.
    for (uint32_t level = 1; level < 7; ++level)
        levels.push_back(grtex::RgbaOf(argb.block[level], IMG_FORMAT_ARGB_8888, std::max(64u >> level, 1u),
                                       std::max(16u >> level, 1u)));
    std::vector<int> errors = BoxErrors(grtex::RgbaOf(argb.block[0], IMG_FORMAT_ARGB_8888, 64, 16), 64, 16, levels);
    ASSERT_EQ(errors.size(), 6u);
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LE(errors[i], 1) << "level " << i + 1;

    // A block image goes through "ARGB 8888" and back: the chain of 256 x 64
    // has 9 levels, 8 of them built from level 1 on.
    Image grey(IMG_FORMAT_ARGB_8888, 256, 64);
    FillSmooth(grey);
    Image dxt(IMG_FORMAT_DXT1, 256, 64, 0);
    ASSERT_EQ(ImgCalcLevelCount(&dxt.size), 9u);
    GrImageBlt(dxt.block, nullptr, IMG_FORMAT_DXT1, grey.block, nullptr, IMG_FORMAT_ARGB_8888, &grey.size, 1, 0);
    // The levels are cleared first, so that a level the call fails to build stays at zero and
    // cannot pass by what it held before.
    for (uint32_t level = 1; level < 9; ++level)
        std::memset(dxt.block[level], 0, ImgCalcLevelBytes(IMG_FORMAT_DXT1, &dxt.size, level));
    GrImageBuildMips(dxt.block, nullptr, IMG_FORMAT_DXT1, &dxt.size, 1, 0, 0.0f);
    levels.clear();
    for (uint32_t level = 1; level < 9; ++level)
        levels.push_back(grtex::SquishRgba(dxt.block[level], IMG_FORMAT_DXT1, std::max(256u >> level, 1u),
                                           std::max(64u >> level, 1u)));
    // The reference starts from the decoded level 0 and not from the grey original, so the loss of
    // the first compression does not count as an error of the mip building. The wider tolerance is
    // for the levels' own compression.
    errors = BoxErrors(grtex::SquishRgba(dxt.block[0], IMG_FORMAT_DXT1, 256, 64), 256, 64, levels);
    ASSERT_EQ(errors.size(), 8u);
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LE(errors[i], 24) << "level " << i + 1;
    // Nothing to build from the end of the chain.
    const Bytes last = dxt.Level(8);
    // The last level has index 8, so a start of 9 lies just past the chain; the call must accept
    // it and leave the image as it is.
    GrImageBuildMips(dxt.block, nullptr, IMG_FORMAT_DXT1, &dxt.size, 9, 0, 0.0f);
    EXPECT_EQ(dxt.Level(8), last);
}

TEST(ImageTest, ResizeOfAnExactHalvingIsTheBoxAverage)
{
    const uint32_t w = 32, h = 16;
    const Bytes rgb = NoiseRgb(w * h, 9);
    Image src(IMG_FORMAT_RGB_888, w, h);
    for (uint32_t i = 0; i < w * h; ++i) {
        // The noise is in red, green, blue order while RGB 888 keeps blue first in memory, so the
        // outer two bytes change places.
        src.block[0][i * 3] = rgb[i * 3 + 2];
        src.block[0][i * 3 + 1] = rgb[i * 3 + 1];
        src.block[0][i * 3 + 2] = rgb[i * 3];
    }
    Image dst(IMG_FORMAT_XRGB_8888, w / 2, h / 2);
    GrImageResize(dst.block[0], nullptr, IMG_FORMAT_XRGB_8888, &dst.size, src.block[0], nullptr, IMG_FORMAT_RGB_888,
                  &src.size, 0.0f);
    Bytes rgba(size_t(w) * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        rgba[i * 4] = rgb[i * 3];
        rgba[i * 4 + 1] = rgb[i * 3 + 1];
        rgba[i * 4 + 2] = rgb[i * 3 + 2];
        // Neither format has alpha, so the reference is opaque, to match the 255 that the
        // converted result is expected to carry.
        rgba[i * 4 + 3] = 255;
    }
    Bytes ours = grtex::RgbaOf(dst.block[0], IMG_FORMAT_XRGB_8888, w / 2, h / 2);
    const std::vector<int> errors = BoxErrors(rgba, w, h, {ours});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_LE(errors[0], 1);
}

TEST(ImageTest, AtexExpansionRunsOnTheEngineCalls)
{
    Image argb(IMG_FORMAT_ARGB_8888, 64, 32);
    for (uint32_t i = 0; i < 64 * 32; ++i)
        std::memcpy(argb.block[0] + i * 4, "\x80\x80\x80\xFF", 4);
    Image top(IMG_FORMAT_DXT1, 64, 32, 1);
    GrImageBlt(top.block, nullptr, IMG_FORMAT_DXT1, argb.block, nullptr, IMG_FORMAT_ARGB_8888, &argb.size, 1, 0);
    TArray<uint8_t> file;
    ASSERT_TRUE(ImgAtexSave(top.block, nullptr, IMG_FORMAT_DXT1, &top.size, 1, &file));

    TArray<uint8_t> whole;
    // Without a state pointer the expansion runs to its end within this one call.
    ASSERT_EQ(GrImageExpandAtex(file.Count(), file.Data(), &whole, nullptr), 1u);
    TArray<uint8_t> stepwise;
    ImgAtexBloatState* state = nullptr;
    uint32_t calls = 0;
    // The state starts null, carries the work from call to call and is null again when the file is
    // finished. The limit of 100 calls keeps a state that is never cleared from hanging the test.
    do {
        ASSERT_EQ(GrImageExpandAtex(file.Count(), file.Data(), &stepwise, &state), 1u);
        ++calls;
    } while (state != nullptr && calls < 100);
    // More than one call is required, as otherwise the stepwise path would not have been tried at
    // all.
    EXPECT_GT(calls, 1u);
    EXPECT_EQ(Bytes(whole.begin(), whole.end()), Bytes(stepwise.begin(), stepwise.end()));

    ImgFormat format;
    ImgSize size;
    uint32_t levels;
    ASSERT_TRUE(ImgAtexGetInfo(whole.Data(), whole.Count(), &format, &size, &levels));
    // Halving 64 x 32 down to 1 x 1 passes through sides of 64, 32, 16, 8, 4, 2 and 1, hence seven
    // levels from a file that held one.
    EXPECT_EQ(levels, 7u);
    Image out(format, size.width, size.height, levels);
    ImgAtexLoad(whole.Data(), whole.Count(), format, &size, levels, out.block, nullptr);
    // The top level must come through with its blocks unchanged, not decoded and compressed again.
    EXPECT_EQ(out.Level(0), top.Level(0));
    // The picture is one grey: every built level shows it.
    for (uint32_t level = 1; level < levels; ++level) {
        const Bytes rgba = grtex::SquishRgba(out.block[level], format, std::max(64u >> level, 1u),
                                             std::max(32u >> level, 1u));
        // One channel of each pixel is enough for a grey picture. The margin of 8 covers the 5-bit
        // colours of DXT1, where 0x80 becomes 16 and expands to 132.
        for (size_t i = 0; i < rgba.size(); i += 4)
            ASSERT_NEAR(rgba[i], 0x80, 8) << "level " << level;
    }

    // Only "ATEX" data of more than 3 bytes is expanded.
    TArray<uint8_t> none;
    EXPECT_EQ(GrImageExpandAtex(3, file.Data(), &none, nullptr), 0u);
    Bytes attx(file.begin(), file.end());
    attx[3] = 'T';
    EXPECT_EQ(GrImageExpandAtex(uint32_t(attx.size()), attx.data(), &none, nullptr), 0u);
    EXPECT_EQ(none.Count(), 0u);
}

TEST(ImageDeathTest, ArgumentErrorsAssert)
{
    Image dxt(IMG_FORMAT_DXT5, 16, 16);
    Image argb(IMG_FORMAT_ARGB_8888, 16, 16);
    FillSmooth(argb);
    // A start of x0 = 2 lies inside a 4 x 4 block, and a block format can only be written from a
    // block's edge.
    const ImgRect at2 = {2, 0, 2, 0};
    const ImgRect whole = {0, 0, 16, 16};
    EXPECT_IMAGE_ASSERTS("dstRect->x0 % b == 0 && dstRect->y0 % b == 0",
                         GrImageBltRect(dxt.block, nullptr, IMG_FORMAT_DXT5, &at2, &dxt.size, argb.block, nullptr,
                                        IMG_FORMAT_ARGB_8888, &whole, &argb.size, 0, 0));
    EXPECT_IMAGE_ASSERTS("start > 0", GrImageBuildMips(argb.block, nullptr, argb.format, &argb.size, 0, 0, 0.0f));
    // The pixels of this format are only indices, so a conversion without a palette has no colours
    // to read.
    Image p8(IMG_FORMAT_P_8, 16, 16);
    EXPECT_IMAGE_ASSERTS(".*palette != nullptr.*", GrImageBlt(argb.block, nullptr, IMG_FORMAT_ARGB_8888, p8.block,
                                                            nullptr, IMG_FORMAT_P_8, &argb.size, 1, 0));
    EXPECT_IMAGE_ASSERTS("out != nullptr",
                         GrImageSave(nullptr, u"a.tga", argb.block, nullptr, argb.format, &argb.size, 1));
    // Asking for the palette without the image is refused, since the indices that give it a
    // meaning would not be returned.
    uint32_t* palette = nullptr;
    const uint8_t data[4] = {};
    EXPECT_IMAGE_ASSERTS("outPalette == nullptr \\|\\| outImage != nullptr",
                         GrImageLoad(4, data, nullptr, &palette, nullptr, nullptr, nullptr));
    const ImgSize empty = {0, 4};
    EXPECT_IMAGE_ASSERTS(".*dstSize->width != 0.*", GrImageResize(argb.block[0], nullptr, IMG_FORMAT_ARGB_8888, &empty,
                                                                  argb.block[0], nullptr, argb.format, &argb.size, 0.5f));
}

TEST(ImageFuzzTest, RandomAndMutatedFilesDecodeOrAreRefused)
{
    uint32_t decoded = 0;
    uint32_t cubes = 0;
    for (const Bytes& input : grtex::FuzzInputs(grtex::FuzzSeeds(), 17, 120)) {
        // A changed header can describe a huge picture, so inputs described as larger than 4 MiB
        // are passed over to keep memory and time bounded.
        if (grtex::DescribedBytes(input) > (4u << 20))
            continue;
        const Bytes file = input;   // an exact-size copy, so that ASan sees reads past the end
        const uint32_t n = uint32_t(file.size());
        Owned owned;
        uint32_t* palette = nullptr;
        ImgFormat format;
        ImgSize size;
        uint32_t levels;
        if (GrImageLoad(n, file.data(), &owned.image, &palette, &format, &size, &levels)) {
            ++decoded;
            ASSERT_NE(owned.image, nullptr);
            // The palette was asked for, so it must come back exactly when the image stays
            // indexed; any other format has to leave the pointer null.
            ASSERT_EQ(palette != nullptr, format == IMG_FORMAT_P_8);
            ASSERT_LE(levels, ImgCalcLevelCount(&size));
        }
        Owned converted;
        GrImageLoad(n, file.data(), &converted.image, nullptr, &format, &size, &levels);
        // This holds whether or not the load succeeds: a decoded palette image has been converted,
        // and a refused file reports no format.
        EXPECT_NE(format, IMG_FORMAT_P_8);
        // The result is not looked at. The call is here to run the path without an image over
        // damaged files, where a bad read would stop the test.
        GrImageLoad(n, file.data(), nullptr, nullptr, &format, &size, &levels);
        uint8_t*** faces = nullptr;
        if (GrImageLoadCube(n, file.data(), &faces, &format, &size, &levels)) {
            ++cubes;
            ASSERT_NE(faces, nullptr);
        }
        // Also reached when the file was no cube map, with faces then null. The pointer is
        // declared anew for each input, so no cube is freed twice.
        MemFree(faces);
    }
    // The mutations keep a good share of the files readable.
    EXPECT_GT(decoded, 300u);
    EXPECT_GT(cubes, 10u);
}

}  // namespace
