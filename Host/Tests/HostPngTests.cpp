// PNG files: what the writer makes reads back in Pillow byte for byte, in
// every pixel layout and at sizes with odd row lengths; the reader expands
// files Pillow makes (palette with transparency, grey, 16-bit) to 8-bit RGB
// or RGBA; damaged files fail without a crash.
#include "Host/HostPng.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// The path depends on the name alone: the same name gives the same file again, so each test uses
// names of its own.
std::string TempPng(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("kv-png-") + name + ".png")).string();
}

// Two lowercase digits a byte, high half first, as Python's bytes.hex() prints them: 200 becomes
// "c8". The two texts can then be compared directly.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(HostPng, WrittenFilesReadBackInPillow)
{
    struct Case {
        int32_t width, height;
        HostPngPixels layout;
    };
    // A width of 17 gives RGB rows of 51 bytes, which is no multiple of 4. The large sizes hold
    // over two million bytes of random data that hardly compresses.
    const Case cases[] = {
        {1, 1, HOST_PNG_RGB}, {17, 3, HOST_PNG_RGB},  {17, 3, HOST_PNG_RGBA}, {17, 3, HOST_PNG_BGR},
        {5, 4, HOST_PNG_BGRA}, {1024, 768, HOST_PNG_RGB}, {1024, 768, HOST_PNG_BGRA},
    };
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " layout " + std::to_string(c.layout));
        const int32_t channels = c.layout == HOST_PNG_RGBA || c.layout == HOST_PNG_BGRA ? 4 : 3;
        // For 17 RGB pixels a row takes 51 bytes and the stride is 56. A writer that took rows as
        // packed would go wrong from the second row on.
        const int32_t stride = c.width * channels + 5;   // padded rows
        // The padding is filled with random bytes as well, so any of it that slips into the image
        // breaks the comparison.
        std::vector<uint8_t> pixels(size_t(stride) * size_t(c.height));
        for (uint8_t& b : pixels)
            b = uint8_t(random());
        // What Pillow must see: red, green, blue (, alpha) packed.
        std::vector<uint8_t> expect;
        // The file holds red first whatever the layout in memory, so for the BGR layouts the first
        // and third bytes trade places. Green and alpha keep theirs.
        const bool bgr = c.layout == HOST_PNG_BGR || c.layout == HOST_PNG_BGRA;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* p = pixels.data() + y * stride + x * channels;
                expect.push_back(bgr ? p[2] : p[0]);
                expect.push_back(p[1]);
                expect.push_back(bgr ? p[0] : p[2]);
                if (channels == 4)
                    expect.push_back(p[3]);
            }
        }
        const std::string path = TempPng("write");
        ASSERT_TRUE(HostPngWrite(path.c_str(), pixels.data(), c.width, c.height, stride, c.layout));
        // tobytes() returns packed rows, like expect. The printed mode also shows that alpha is
        // neither lost nor added.
        const std::string seen = KvRunPython("from PIL import Image\n"
                                             "im = Image.open('" + path + "')\n"
                                             "print(im.width, im.height, im.mode)\n"
                                             "print(im.tobytes().hex())\n");
        EXPECT_EQ(seen, std::to_string(c.width) + " " + std::to_string(c.height) + (channels == 4 ? " RGBA\n" : " RGB\n") +
                            Hex(expect) + "\n");
        // The reader takes no layout: it returns red first even for files written from BGR pixels,
        // so the same expected bytes serve.
        HostPngImage back;
        ASSERT_TRUE(HostPngRead(path.c_str(), &back));
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.pixels, expect);
        std::filesystem::remove(path);
    }
}

TEST(HostPng, ReaderExpandsOtherColourTypes)
{
    const std::string palette = TempPng("palette");
    const std::string grey = TempPng("grey16");
    // A palette image with a transparent entry and a 16-bit grey image.
    const std::string made = KvRunPython("from PIL import Image\n"
                                         "p = Image.new('P', (3, 2))\n"
                                         "p.putpalette([10, 20, 30, 200, 100, 50])\n"
                                         "p.putdata([0, 1, 0, 1, 1, 0])\n"
                                         "p.save('" + palette + "', transparency=1)\n"
                                         "g = Image.new('I;16', (2, 1))\n"
                                         "g.putdata([0x1234, 0xFFFF])\n"
                                         "g.save('" + grey + "')\n"
                                         "print('ok')\n");
    // The script prints "ok" as its last step, so both files were saved if it arrives.
    ASSERT_EQ(made, "ok\n");
    HostPngImage image;
    ASSERT_TRUE(HostPngRead(palette.c_str(), &image));
    EXPECT_EQ(image.channels, 4);
    EXPECT_EQ(image.width, 3);
    // Entry 0 is 10, 20, 30 and opaque, giving 0a141eff. Entry 1 is 200, 100, 50 and was saved as
    // the transparent one, giving c8643200. The order follows the indices 0 1 0, 1 1 0.
    EXPECT_EQ(Hex(image.pixels), "0a141eff" "c8643200" "0a141eff" "c8643200" "c8643200" "0a141eff");
    // The same image object is used again, so the read must replace the 24 bytes of the palette
    // image, not add to them.
    ASSERT_TRUE(HostPngRead(grey.c_str(), &image));
    EXPECT_EQ(image.channels, 3);
    // Grey is repeated in three channels and brought down to 8 bits: 0x1234 becomes 0x12 and
    // 0xFFFF becomes 0xff.
    EXPECT_EQ(Hex(image.pixels), "121212" "ffffff");
    std::filesystem::remove(palette);
    std::filesystem::remove(grey);
}

TEST(HostPng, BadArgumentsAndDamagedFilesFail)
{
    const uint8_t pixel[4] = {1, 2, 3, 4};
    const std::string path = TempPng("bad");
    // A width of 0 is refused.
    EXPECT_FALSE(HostPngWrite(path.c_str(), pixel, 0, 1, 3, HOST_PNG_RGB));
    EXPECT_FALSE(HostPngWrite(path.c_str(), pixel, 1, 1, 3, HOST_PNG_RGBA));   // stride shorter than a row
    EXPECT_FALSE(HostPngWrite("/nonexistent-folder/x.png", pixel, 1, 1, 3, HOST_PNG_RGB));
    // The two refused calls above must not leave an empty or partial file at the path.
    EXPECT_FALSE(std::filesystem::exists(path));

    // Random pixels hardly compress, so the file is mostly image data and most damage lands there.
    std::vector<uint8_t> big(64 * 64 * 3);
    std::mt19937 random(3);
    for (uint8_t& b : big)
        b = uint8_t(random());
    ASSERT_TRUE(HostPngWrite(path.c_str(), big.data(), 64, 64, 64 * 3, HOST_PNG_RGB));
    std::vector<uint8_t> file;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c = 0;
        // c is an int so that a byte 0xff is not taken for EOF.
        while ((c = std::fgetc(f)) != EOF)
            file.push_back(uint8_t(c));
        std::fclose(f);
    }
    // Cut and flipped copies: each read ends, successfully or not, without a crash.
    HostPngImage image;
    // Even trials cut the file to a random shorter length, possibly 0. Odd trials change four
    // bytes: XOR with 1 to 255 always alters the byte it hits.
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<uint8_t> damaged = file;
        if (trial % 2 == 0)
            damaged.resize(random() % damaged.size());
        else
            for (int n = 0; n < 4; ++n)
                damaged[random() % damaged.size()] ^= uint8_t(1 + random() % 255);
        // Opening with "wb" empties the file, so nothing of a longer earlier copy is left behind
        // the new bytes.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
        // A cut copy lacks at least its last byte and must fail. Changes may hit the same byte
        // twice and cancel out, so for flipped copies either result is accepted.
        if (trial % 2 == 0)
            EXPECT_FALSE(HostPngRead(path.c_str(), &image));
        else
            HostPngRead(path.c_str(), &image);
    }
    EXPECT_FALSE(HostPngRead("/nonexistent-folder/x.png", &image));
    std::filesystem::remove(path);
}

} // namespace
