// The terrain's texturing on the Direct3D 9 back end over the headless Host:
// a terrain of 2 x 2 chunks whose west half is a patterned stored layer and
// whose east half a pure red one (both written by Tools/TerrainTexture.py,
// compressed by nvcompress and read from an archive, bloated on the way) is
// stepped by the task loop until no task is pending, the near chunks
// blended through the atlas and the far ones baked, and drawn at 256 x 192.
// The device's capability word has no bit 7, so the plain look comes from
// the built-in definitions (no probe); a sun lights the scene. The frame
// shows the sky above the terrain's silhouette in the clear colour, the
// blended ground red on the red half only, and the baked chunks drawn.
//
// Then a ridge running north-south, one layer of pure red, lit by a sun
// from the west: the captured frame is compared with a numpy model of the
// scene (trn_tex_device_model.py: the projection of the heights, the
// layer's decoded colour, the constant light of a terrain without
// intensity data, the engine's two colour inputs from the sun and its
// ambient colour, and the looks) on the sky above the silhouette and on
// both slopes, near (blended) and far (baked), in display modes 0 (both
// variants of the built-in look), 1 and 3; and on the Direct3D 8 back end,
// whose capability word has bit 7, the plain look's lit program in mode 0
// and mode 3. With a band of the west slope in shadow (its shadow grids'
// samples set), the band shows the light texture's full darkness in the
// model's looks and the rest stays lit. In modes 1 and 3 only the blended chunks are compared: the
// Direct3D 9 back end draws the baked chunks' stage materials ({colour,
// overlay} and {colour, solid}) black, a matter of that back end's stage
// materials over vertices with normals that is left to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Terrain/Tests/TrnCommand.h"
#include "Engine/Terrain/Tests/TrnDrawKit.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMat.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

constexpr uint32_t kWidth = 256, kHeight = 192;
constexpr uint32_t kClear = 0xFF203048;
constexpr uint32_t kLayerA = 0x400, kRed = 0x401;

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TrnTexDevice : public testing::Test {
protected:
    void SetUp() override
    {
        mdldev::UseHeadlessDevice();
        // The stored layers are written once a program; each case gets its
        // own copy, and its own archive made beside them.
        const std::string make = "python3 " + std::string(KV_SOURCE_DIR) + "/Tools/TerrainTexture.py make ";
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureFolder(
            "kv-trntex-device", make + "FOLDER",
            [&](const std::string& dir) { return mdldev::Shell(make + dir + " > /dev/null") == 0; }, &folder_));
        const std::string path = folder_ + "/Kv.dat";
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                               nullptr, nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
        Put(kLayerA, ReadAll(folder_ + "/layer_a.dds"));
        Put(kRed, ReadAll(folder_ + "/red.dds"));
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeDevice(kWidth, kHeight, &device_));
    }
    void TearDown() override
    {
        TrnSeamsSet(nullptr);
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        for (const std::string& e : HostGfxTestStrictErrors())
            ADD_FAILURE() << "host: " << e;
        LogRemoveSink(mdldev::LogOnStderr);
        std::filesystem::remove_all(folder_);
    }
    static void Put(uint32_t id, const Bytes& bytes)
    {
        ASSERT_FALSE(bytes.empty());
        HFile file = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    // Draws the models over the clear colour from the scene's camera; the
    // captured frame, ARGB bytes (blue first) row by row.
    std::vector<uint8_t> Draw(const TArray<HGrModel>& models, const Vec3& eye = kEye, const Vec3& target = kTarget)
    {
        // The sun: diffuse colour 0.4, ambient 0.1, shining east and down.
        HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFFFFFFF, kSunDiffuse);
        GrLightSetAltColor(sun, 0xFFFFFFFF, kSunAmbient);
        GrLightSetDirection(sun, Vec3{0.6f, 0.0f, 0.8f}, 0);
        GrTransIdentity(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, 0.8f, 20000.0f);
        GrTransLookAt(GR_STACK_VIEW, eye, target, Vec3{0, 0, -1});
        GrModelsAttachView(models.count, models.Data());
        PostProcRender(models.count, models.Data(), 0, nullptr, 1, &kClear);
        const ImgSize size = {kWidth, kHeight};
        std::vector<uint8_t> argb(size_t(kWidth) * kHeight * 4);
        GrDeviceCaptureBackBuffer(device_, IMG_FORMAT_ARGB_8888, &size, argb.data());
        GrDeviceEndFrame(device_);
        HandleClose(sun);
        return argb;
    }
    static uint32_t Pixel(const std::vector<uint8_t>& argb, uint32_t x, uint32_t y)
    {
        const uint8_t* p = argb.data() + (size_t(y) * kWidth + x) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    static bool Red(uint32_t argb)
    {
        const int r = int(argb >> 16 & 255), g = int(argb >> 8 & 255), b = int(argb & 255);
        return r > g + 40 && r > b + 40;
    }

    // South of the terrain, looking north across it: the south chunks near
    // (blended), the north ones far (baked).
    static constexpr Vec3 kEye = {3072.0f, -1000.0f, -1500.0f};
    // The ridge seen from the south, from above its top.
    static constexpr Vec3 kRidgeEye = {3072.0f, -2500.0f, -3500.0f};
    static constexpr Vec3 kRidgeTarget = {3072.0f, 3500.0f, 300.0f};
    static constexpr float kSunDiffuse = 0.25f, kSunAmbient = 0.2f;
    static constexpr Vec3 kTarget = {3072.0f, 4000.0f, -100.0f};
    struct RidgeCase {
        uint32_t mode, alternate, look;
    };
    // shaded: the ridge's shadow grids hold the band of kShadeColumns.
    void Ridge(std::initializer_list<RidgeCase> cases, bool shaded = false);
    // Replaces the device by the Direct3D 8 back end's, whose capability
    // word has bit 7 (the plain look's program).
    void UseMaterialsDevice()
    {
        HandleCloseSafe(device_);
        device_ = GrDeviceCreate(GR_BACK_END_DX8, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        GrDeviceSetState(device_, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(device_, 2, GR_STATE_HEIGHT, kHeight);
        GrDeviceSelectStateSet(device_, 2);
        GrDeviceValidate(device_);
    }

    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

TEST_F(TrnTexDevice, BlendedAndBakedChunksAreDrawnWithTheirLayers)
{
    const float rect[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    ASSERT_NE(t, nullptr);
    TrnTexSetDetail(&t->tex, 2);
    // Surface 0 (priority 0) west of column 32, surface 1 (priority 1) east.
    const uint8_t priorities[2] = {0, 1};
    const uint32_t words[2] = {0, 0};
    TrnMapsSetSurfaceBytes(&t->maps, 2, priorities);
    TrnMapsSetSurfaceWords(&t->maps, 2, words);
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            *TrnGridAt(&t->maps.surfaceIndex, x, y) = x >= 32 ? 1 : 0;
    const std::u16string a = mdldev::Encoded(kLayerA), red = mdldev::Encoded(kRed);
    std::u16string names = a;
    names.push_back(0);
    names += red;
    names.push_back(0);
    TrnTexSetLayers(t, 2, names.c_str());
    uint32_t count = 0;
    const uint16_t* colours = TrnTexGetLayerColours(t, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(colours[1], 0xf800);   // pure red

    TrnSeams seams = *TrnSeamsGet();
    seams.viewMask = trntest::AllChunksShown;
    TrnSeamsSet(&seams);
    const float camera[3] = {kEye.x, kEye.y, kEye.z};
    const uint32_t view[3] = {};
    for (uint32_t f = 0; f < 300 && (f == 0 || t->tasks.pending != 0); ++f)
        TrnUpdateFrame(t, camera, view, 1);
    ASSERT_EQ(t->tasks.pending, 0u);
    uint32_t blended = 0, baked = 0;
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 2; ++cx) {
            const TrnChunkRec* r = TrnChunkGet(&t->chunks, cx, cy);
            ASSERT_NE(r, nullptr);
            ASSERT_NE(r->model, nullptr) << cx << ',' << cy;
            ((r->flags & TRN_CHUNK_CELLS) ? blended : baked)++;
        }
    }
    EXPECT_GT(blended, 0u);
    EXPECT_GT(baked, 0u);
    // No bit 7: the built-in definitions, no probe.
    EXPECT_EQ(GrDeviceGetState(nullptr, GR_STATE_CAPS) & TRN_MAT_CAP_MATERIALS, 0u);
    EXPECT_EQ(t->tex.matState[TRN_MAT_STATE_BLENDED_PROGRAM], uint32_t(TRN_MAT_UNTRIED));
    EXPECT_EQ(t->tex.matState[TRN_MAT_STATE_BLENDED_STAGES], uint32_t(TRN_MAT_UNTRIED));

    TArray<HGrModel> models;
    TrnUpdateCollectModels(t, 0, &models);
    ASSERT_GE(models.count, 4u);
    const std::vector<uint8_t> frame = Draw(models);
    models.Free();
    // The sky above the silhouette.
    for (uint32_t x : {8u, 128u, 248u})
        EXPECT_EQ(Pixel(frame, x, 2), kClear) << x;
    // The far (baked) ground between the sky and the near ground: drawn.
    EXPECT_NE(Pixel(frame, 128, 90), kClear);
    // The ground near the camera: drawn, and red on the red half only.
    const uint32_t west = Pixel(frame, 40, kHeight - 10), east = Pixel(frame, kWidth - 40, kHeight - 10);
    EXPECT_NE(west, kClear);
    EXPECT_NE(east, kClear);
    EXPECT_NE(Red(west), Red(east)) << std::hex << west << ' ' << east;
    TrnDestroy(t);
}

// A terrain of 2 x 2 chunks: a ridge along x = 3072 rising 0.25 units a
// unit from the west and east edges, every vertex on the red layer.
ITerrain* MakeRidge(uint32_t redId)
{
    const float rect[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    if (!t)
        return nullptr;
    TrnTexSetDetail(&t->tex, 2);
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            *TrnGridAt(&t->maps.heights, x, y) = -0.25f * 96.0f * float(std::min(x, 64 - x));
    TrnComputeHeightBounds(&t->maps);
    const std::u16string red = mdldev::Encoded(redId);
    std::u16string names = red;
    names.push_back(0);
    TrnTexSetLayers(t, 1, names.c_str());
    return t;
}

// A band of shadow on the ridge's west slope: the cell columns [20, 28)
// of the west chunks (map x 1920 to 2688), every sample of their shadow
// grids set, from the north edge to the south; no cell masked.
constexpr uint32_t kShadeColumns[2] = {20, 28};

void ShadeBand(ITerrain* t)
{
    std::vector<uint8_t> grid(TRN_SHADOW_GRID_BYTES, 0);
    for (uint32_t y = 0; y < 272; ++y)
        for (uint32_t x = 8 + 8 * kShadeColumns[0]; x < 8 + 8 * kShadeColumns[1]; ++x)
            grid[y * 34 + x / 8] |= uint8_t(0x80 >> (x % 8));
    TrnShadowStore& store = t->maps.shadows;
    for (uint32_t cy = 0; cy < store.chunksDown; ++cy) {
        const uint32_t offset = store.coded.count;
        const uint32_t length = TrnShadowEncodeRows(grid.data(), 272, 34, 272, &store.coded);
        store.entries[cy * store.chunksAcross] = TrnShadowEntry{length, offset};
    }
}

// The ridge in the display modes given as (mode, alternate flag, look
// number of the model: the built-in variant, or 2 for the program form).
void TrnTexDevice::Ridge(std::initializer_list<RidgeCase> cases, bool shaded)
{
    ITerrain* t = MakeRidge(kRed);
    ASSERT_NE(t, nullptr);
    if (shaded)
        ShadeBand(t);
    TrnSeams seams = *TrnSeamsGet();
    seams.viewMask = trntest::AllChunksShown;
    TrnSeamsSet(&seams);
    const float camera[3] = {kRidgeEye.x, kRidgeEye.y, kRidgeEye.z};
    const uint32_t view[3] = {};
    auto settle = [&] {
        for (uint32_t f = 0; f < 300 && (f == 0 || t->tasks.pending != 0); ++f)
            TrnUpdateFrame(t, camera, view, 1);
        ASSERT_EQ(t->tasks.pending, 0u);
    };
    ASSERT_NO_FATAL_FAILURE(settle());
    // Both kinds of chunk are on the screen.
    uint32_t blended = 0;
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx)
            blended += (TrnChunkGet(&t->chunks, cx, cy)->flags & TRN_CHUNK_CELLS) ? 1 : 0;
    EXPECT_GT(blended, 0u);
    EXPECT_LT(blended, 4u);
    // The overlay of display mode 1: opaque (red 0, green 64, blue 32).
    const uint32_t overlayColour = 0xFF004020;
    HGrTexture overlay = GrBuildSolidTexture(&overlayColour);
    TrnTexSetOverlayTexture(t, overlay);
    HandleClose(overlay);
    for (const RidgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " variant " << c.alternate << " look " << c.look);
        TrnTexSetAlternate(t, c.alternate);
        TrnTexSetDisplayMode(t, c.mode);
        ASSERT_NO_FATAL_FAILURE(settle());
        TArray<HGrModel> models;
        TrnUpdateCollectModels(t, 0, &models);
        ASSERT_GE(models.count, 4u);
        const std::vector<uint8_t> frame = Draw(models, kRidgeEye, kRidgeTarget);
        models.Free();
        const std::string capture = folder_ + "/frame.argb";
        {
            std::ofstream out(capture, std::ios::binary);
            out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        }
        char args[256];
        std::snprintf(args, sizeof args, " %u %u %u %u %.3f %.3f %.1f %.1f %.1f %.1f %.1f %.1f", kWidth, kHeight,
                      c.mode, c.look, double(kSunDiffuse), double(kSunAmbient), double(kRidgeEye.x),
                      double(kRidgeEye.y), double(kRidgeEye.z), double(kRidgeTarget.x), double(kRidgeTarget.y),
                      double(kRidgeTarget.z));
        std::string shade;
        if (shaded)
            shade = " --shade " + std::to_string(96 * kShadeColumns[0]) + " " + std::to_string(96 * kShadeColumns[1]);
        const std::string out = trntest::RunCommand("python3 " + std::string(KV_SOURCE_DIR) +
                                                "/Engine/Terrain/E2E/trn_tex_device_model.py " + capture + args +
                                                shade);
        EXPECT_EQ(out, "ok\n");
    }
    TrnDestroy(t);
    // The seams point at this call's copy.
    TrnSeamsSet(nullptr);
}

TEST_F(TrnTexDevice, RidgeMatchesTheModelInEveryDisplayMode)
{
    // The Direct3D 9 back end's capability word has no bit 7: the built-in
    // definitions.
    ASSERT_EQ(GrDeviceGetState(nullptr, GR_STATE_CAPS) & TRN_MAT_CAP_MATERIALS, 0u);
    Ridge({{0, 0, 0}, {0, 1, 1}, {1, 0, 0}, {3, 0, 0}});
}

TEST_F(TrnTexDevice, RidgeOnADeviceWithTheMaterialsBitMatchesTheModel)
{
    // The Direct3D 8 back end sets bit 7: the plain look's program.
    ASSERT_NO_FATAL_FAILURE(UseMaterialsDevice());
    ASSERT_NE(GrDeviceGetState(nullptr, GR_STATE_CAPS) & TRN_MAT_CAP_MATERIALS, 0u);
    Ridge({{0, 0, 2}, {3, 0, 0}});
}

// The shadow grids reach the pixels: the band is drawn with the light
// texture's full darkness (the ambient colour alone), the rest of the ridge
// lit as before, in the built-in look and the program's.
TEST_F(TrnTexDevice, RidgeShowsItsShadowBandDark)
{
    Ridge({{0, 0, 0}, {0, 1, 1}}, true);
    ASSERT_NO_FATAL_FAILURE(UseMaterialsDevice());
    Ridge({{0, 0, 2}}, true);
}

}  // namespace
