// Cube maps: faces 0-5 are +X, −X, +Y, −Y, +Z, −Z; every texel of every
// face has its own colour, and directions along the axes, edges and
// corners (each nudged so one axis is the major one) read the face and
// texel the public face table gives (numpy model). Faces upload unflipped.
#include "HostGfxTestSupport.h"

#include <cstring>

namespace {

TEST_F(GfxTest, DirectionsReadTheFaceAndTexelOfThePublicTable)
{
    const uint32_t edge = 8;
    GfxRef<CHostGfxTexture> cube;
    ASSERT_EQ(CHostGfxTexture::Create(core_, true, edge, edge, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &cube),
              HOST_S_OK);
    ASSERT_TRUE(cube->IsCube());
    std::string faces;
    uint32_t pitch = 0;
    for (uint32_t face = 0; face < 6; ++face) {
        HostD3dLockedRect locked {};
        ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), HOST_S_OK);
        pitch = uint32_t(locked.pitch);
        uint8_t* bits = static_cast<uint8_t*>(locked.bits);
        for (uint32_t y = 0; y < edge; ++y) {
            for (uint32_t x = 0; x < edge; ++x) {
                uint8_t* p = bits + y * pitch + x * 4;
                p[0] = uint8_t(y * 30 + 5);    // blue: the row
                p[1] = uint8_t(x * 30 + 5);    // green: the column
                p[2] = uint8_t(face * 40 + 3);   // red: the face
                p[3] = 255;
            }
        }
        faces += std::string(faces.empty() ? "" : ",") + JsonHex(bits, size_t(pitch) * edge);
        ASSERT_EQ(cube->UnlockRect(face, 0), HOST_S_OK);
    }
    // The 26 directions of the unit cube's faces, edges and corners; each
    // nonzero axis in turn made the major one, zero axes moved off the
    // texel boundary at the face's centre.
    std::vector<float> dirs;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z) {
                const int base[3] = {x, y, z};
                if (x == 0 && y == 0 && z == 0)
                    continue;
                for (int major = 0; major < 3; ++major) {
                    if (base[major] == 0)
                        continue;
                    const float offsets[3] = {0.07f, -0.11f, 0.13f};
                    for (int k = 0; k < 3; ++k)
                        dirs.push_back(base[k] == 0 ? offsets[k] : float(base[k]) * (k == major ? 1.05f : 1.0f));
                }
            }
    ASSERT_EQ(dirs.size(), 54u * 3);
    std::vector<float> got;
    ASSERT_TRUE(HostGfxTestSample(cube.get(), dirs.data(), uint32_t(dirs.size() / 3), 0, &got));
    EXPECT_EQ(GfxModel("{\"checks\":[{\"kind\":\"cube\",\"edge\":" + std::to_string(edge) + ",\"pitch\":" +
                       std::to_string(pitch) + ",\"faces\":[" + faces + "],\"dirs\":" + JsonList(dirs) +
                       ",\"got\":" + JsonList(got) + "}]}"),
              "ok\n");
    // The face order by itself: the +Y axis reads face 2.
    const float up[3] = {0.01f, 1.0f, 0.02f};
    ASSERT_TRUE(HostGfxTestSample(cube.get(), up, 1, 0, &got));
    EXPECT_NEAR(got[0], (2 * 40 + 3) / 255.0f, 1e-6f);
}

TEST_F(GfxTest, CubeFacesAreLockedAndDirtiedOneByOne)
{
    GfxRef<CHostGfxTexture> cube;
    ASSERT_EQ(CHostGfxTexture::Create(core_, true, 4, 4, 0, 0, HOST_D3DFMT_L8, HOST_D3DPOOL_MANAGED, &cube), HOST_S_OK);
    EXPECT_EQ(cube->LevelCount(), 3u);
    HostD3dLockedRect locked {};
    EXPECT_EQ(cube->LockRect(6, 0, &locked, nullptr, 0), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->AddDirtyRect(6, nullptr), HOST_D3DERR_INVALIDCALL);
    // A non-square cube cannot exist.
    GfxRef<CHostGfxTexture> bad;
    EXPECT_EQ(CHostGfxTexture::Create(core_, true, 8, 4, 1, 0, HOST_D3DFMT_L8, HOST_D3DPOOL_MANAGED, &bad),
              HOST_D3DERR_INVALIDCALL);
    // Level surfaces of faces read their own face.
    for (uint32_t face = 0; face < 6; ++face) {
        ASSERT_EQ(cube->LockRect(face, 1, &locked, nullptr, 0), HOST_S_OK);
        std::memset(locked.bits, int(face * 50), size_t(locked.pitch) * 2);
        ASSERT_EQ(cube->UnlockRect(face, 1), HOST_S_OK);
    }
    for (uint32_t face = 0; face < 6; ++face) {
        GfxRef<CHostGfxSurface> surface;
        ASSERT_EQ(cube->GetSurface(face, 1, &surface), HOST_S_OK);
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(HostGfxReadPixels8(surface.get(), nullptr, &rgba));
        ASSERT_EQ(rgba.size(), 16u);
        EXPECT_EQ(rgba[0], face * 50);
        EXPECT_EQ(rgba[3], 255);
    }
}

} // namespace
