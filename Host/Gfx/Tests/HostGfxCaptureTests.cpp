// Captures: render targets of 1×1, 17×3 and 1024×768, RGB (X8R8G8B8) and
// RGBA (A8R8G8B8), written as PNG files that Pillow reads back byte for
// byte; and every available format as a 32×32 tile of a 256×256 target,
// captured, with each tile's centre checked by the numpy model.
#include "HostGfxTestSupport.h"

#include "Host/Gfx/HostGfxProfile.h"

#include <filesystem>
#include <cstring>
#include <random>

#include <unistd.h>

namespace {

// A file of this process only: test processes of other builds run at the
// same time on a shared machine.
std::string TempPng(const std::string& name)
{
    // The process id keeps runs apart, but the same name asked for twice in one process gives the
    // same path. Each loop pass in the capture test therefore deletes its file before the next
    // pass writes that path again.
    return (std::filesystem::temp_directory_path() /
            ("kv-gfx-" + name + "-" + std::to_string(getpid()) + ".png"))
        .string();
}

// A render target holding random pixels, copied 1:1 from a managed texture.
void FillTarget(HostGfxCore* core, CHostGfxSurface* target, std::mt19937& random, std::vector<uint8_t>* bgra)
{
    // The source texture takes the target's own size, because the stretch at the end is only a 1:1
    // copy when both sizes agree. The gtest ASSERT macros need a function returning void, so the
    // pixels go back through bgra.
    const uint32_t w = target->Width(), h = target->Height();
    GfxRef<CHostGfxTexture> source;
    ASSERT_EQ(CHostGfxTexture::Create(core, false, w, h, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &source),
              HOST_S_OK);
    HostD3dLockedRect locked {};
    ASSERT_EQ(source->LockRect(0, 0, &locked, nullptr, 0), HOST_S_OK);
    // After this the vector holds exactly w * h * 4 packed bytes, whatever a previous call left in
    // it.
    bgra->clear();
    for (uint32_t y = 0; y < h; ++y) {
        // Rows in the locked texture are pitch bytes apart, which may be more than w * 4, while
        // bgra is packed without padding. At 17 pixels wide a row contributes 68 bytes to bgra.
        uint8_t* row = static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
        // All four channels are random, in the memory order blue, green, red, alpha of a
        // little-endian A8R8G8B8 texel.
        for (uint32_t i = 0; i < w * 4; ++i) {
            row[i] = uint8_t(random());
            bgra->push_back(row[i]);
        }
    }
    ASSERT_EQ(source->UnlockRect(0, 0), HOST_S_OK);
    GfxRef<CHostGfxSurface> level;
    ASSERT_EQ(source->GetSurface(0, 0, &level), HOST_S_OK);
    // Null rectangles take both surfaces whole, and point filtering at equal size carries each
    // texel to one pixel without blending it with its neighbours.
    ASSERT_EQ(HostGfxBlitStretch(level.get(), nullptr, target, nullptr, HOST_D3DTEXF_POINT), HOST_S_OK);
}

TEST_F(GfxTest, CapturesReadBackIdenticallyInPillow)
{
    // The width of 17 is there for row handling: an RGB row is 51 bytes, not a multiple of four,
    // so padding left in the file's rows would shift the pixels Pillow returns.
    const struct {
        uint32_t w, h, format;
    } kCases[] = {{1, 1, HOST_D3DFMT_X8R8G8B8},   {1, 1, HOST_D3DFMT_A8R8G8B8},     {17, 3, HOST_D3DFMT_X8R8G8B8},
                  {17, 3, HOST_D3DFMT_A8R8G8B8},  {1024, 768, HOST_D3DFMT_X8R8G8B8}, {1024, 768, HOST_D3DFMT_A8R8G8B8}};
    // The fixed seed repeats the same bytes on every run, so a failure can be reproduced. The
    // generator runs on from case to case, which gives equal sizes different pixels.
    std::mt19937 random(11);
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " format " + std::to_string(c.format));
        GfxRef<CHostGfxSurface> target;
        ASSERT_EQ(CHostGfxSurface::CreateRenderTarget(core_, c.w, c.h, c.format, false, &target), HOST_S_OK);
        std::vector<uint8_t> bgra;
        FillTarget(core_, target.get(), random, &bgra);
        const bool alpha = c.format == HOST_D3DFMT_A8R8G8B8;
        std::vector<uint8_t> expect;
        // PNG stores red first, so each BGRA group is swapped, and the fourth byte is dropped for
        // X8R8G8B8. The 204 bytes of a 17×3 target become 153 expected bytes for RGB and stay 204
        // for RGBA.
        for (size_t i = 0; i < bgra.size(); i += 4) {
            expect.push_back(bgra[i + 2]);
            expect.push_back(bgra[i + 1]);
            expect.push_back(bgra[i]);
            if (alpha)
                expect.push_back(bgra[i + 3]);
        }
        // The back buffer path captures the same way.
        HostGfxCoreSetBackBuffer(core_, target.get());
        const std::string path = TempPng("capture");
        ASSERT_TRUE(HostGfxCaptureBackBuffer(core_, path.c_str()));
        // The back buffer is cleared before target goes out of scope at the end of the pass. It
        // also leaves the core without one for the last check of the test.
        HostGfxCoreSetBackBuffer(core_, nullptr);
        const std::string seen = KvRunPython("from PIL import Image\n"
                                             "im = Image.open('" + path + "')\n"
                                             "print(im.width, im.height, im.mode)\n"
                                             "print(im.tobytes().hex())\n");
        // JsonHex returns a quoted string, so substr skips the opening quote and keeps two digits
        // per byte. For 1×1 RGB that is 6 digits, and the whole expected text is "1 1 RGB", a line
        // break and those digits.
        EXPECT_EQ(seen, std::to_string(c.w) + " " + std::to_string(c.h) + (alpha ? " RGBA\n" : " RGB\n") +
                            JsonHex(expect.data(), expect.size()).substr(1, expect.size() * 2) + "\n");
        std::filesystem::remove(path);
    }
    // With no back buffer set, the capture must report failure.
    EXPECT_FALSE(HostGfxCaptureBackBuffer(core_, TempPng("none").c_str()));
}

TEST_F(GfxTest, EveryFormatAsATileOfACapturedTarget)
{
    // The order fixes each tile's place. The 19 formats fill two rows of eight and three tiles of
    // the third row.
    const uint32_t kFormats[] = {
        HOST_D3DFMT_A8R8G8B8, HOST_D3DFMT_X8R8G8B8, HOST_D3DFMT_R8G8B8, HOST_D3DFMT_R5G6B5, HOST_D3DFMT_X1R5G5B5,
        HOST_D3DFMT_A1R5G5B5, HOST_D3DFMT_A4R4G4B4, HOST_D3DFMT_X4R4G4B4, HOST_D3DFMT_A8,   HOST_D3DFMT_L8,
        HOST_D3DFMT_A8L8,     HOST_D3DFMT_A4L4,     HOST_D3DFMT_V8U8,     HOST_D3DFMT_R32F, HOST_D3DFMT_DXT1,
        HOST_D3DFMT_DXT2,     HOST_D3DFMT_DXT3,     HOST_D3DFMT_DXT4,     HOST_D3DFMT_DXT5,
    };
    // An 8×8 texture stretched to 32×32 gives each texel a 4×4 block of pixels. Eight is also a
    // multiple of the 4×4 DXT block, so compressed levels consist of whole blocks.
    const uint32_t tile = 32, size = 8;
    GfxRef<CHostGfxSurface> target;
    ASSERT_EQ(CHostGfxSurface::CreateRenderTarget(core_, 256, 256, HOST_D3DFMT_A8R8G8B8, false, &target), HOST_S_OK);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(HostGfxBlitClear(target.get(), nullptr, grey), HOST_S_OK);
    std::mt19937 random(13);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::string tiles;
    uint32_t index = 0;
    for (uint32_t format : kFormats) {
        // Every format the profile offers as a texture.
        ASSERT_EQ(HostGfxProfileCheckFormat(&core_->profile, &core_->features, 0, HOST_D3DRTYPE_TEXTURE, format),
                  HOST_S_OK)
            << format;
        GfxRef<CHostGfxTexture> texture;
        ASSERT_EQ(CHostGfxTexture::Create(core_, false, size, size, 1, 0, format, HOST_D3DPOOL_MANAGED, &texture),
                  HOST_S_OK);
        HostD3dLockedRect locked {};
        ASSERT_EQ(texture->LockRect(0, 0, &locked, nullptr, 0), HOST_S_OK);
        const uint32_t bytes = HostGfxFormatLevelBytes(texture->Info(), size, size);
        uint8_t* bits = static_cast<uint8_t*>(locked.bits);
        for (uint32_t i = 0; i < bytes; ++i)
            bits[i] = uint8_t(random());
        // Random bits read as a float could be NaN, infinite or far outside the target's range.
        // R32F texels are therefore overwritten with values from 0 to 1.
        if (format == HOST_D3DFMT_R32F)
            for (uint32_t i = 0; i < bytes / 4; ++i) {
                const float v = unit(random);
                std::memcpy(bits + 4 * i, &v, 4);
            }
        // The copy is taken before the unlock, since the locked pointer may not be used
        // afterwards. The model decodes these same bytes.
        const std::vector<uint8_t> data(bits, bits + bytes);
        ASSERT_EQ(texture->UnlockRect(0, 0), HOST_S_OK);
        GfxRef<CHostGfxSurface> level;
        ASSERT_EQ(texture->GetSurface(0, 0, &level), HOST_S_OK);
        // Tiles run left to right, then down: index 9 gives x = 32 and y = 32.
        const int32_t x = int32_t(index % 8 * tile), y = int32_t(index / 8 * tile);
        const HostD3dRect dest {x, y, x + int32_t(tile), y + int32_t(tile)};
        ASSERT_EQ(HostGfxBlitStretch(level.get(), nullptr, target.get(), &dest, HOST_D3DTEXF_POINT), HOST_S_OK);
        tiles += std::string(tiles.empty() ? "" : ",") + "{\"format\":" + std::to_string(format) +
                 ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(size) +
                 ",\"height\":" + std::to_string(size) + ",\"pitch\":" + std::to_string(locked.pitch) +
                 ",\"data\":" + JsonHex(data.data(), data.size()) + "}";
        index++;
    }
    const std::string path = TempPng("tiles");
    ASSERT_TRUE(HostGfxCaptureSurface(target.get(), path.c_str()));
    // The model gets the raw texels, pitch and position of each tile along with the PNG path, so
    // it decodes the formats by itself and answers "ok" when the tiles agree.
    EXPECT_EQ(GfxModel("{\"checks\":[{\"kind\":\"tiles\",\"png\":\"" + path + "\",\"tile\":" + std::to_string(tile) +
                       ",\"tiles\":[" + tiles + "]}]}"),
              "ok\n");
    std::filesystem::remove(path);
}

} // namespace
