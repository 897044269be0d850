// The image control (stretch, fit and fill against an independent numpy
// model, point mapping, texture transforms, notifications) and the
// image-list control.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives the image and image-list controls through messages and checks what they draw, using the
// records of the fake graphics device. The fixture owns one green material, which the image tests
// put into the CtlImgImage that they pass to the control as its creation parameter. Geometry is
// read back only after Update, since layout and model building happen there. The first test
// compares quads and point mapping with numbers from a Python script; the others use hand-worked
// values, recorded transform calls, notification codes and handle counts.
class CtlImg : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        const uint32_t green = 0xFF00FF00;
        material = GrBuildSolidMaterialEx(&green, 0, 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, so the material goes while the base fixture is still
        // standing.
        HandleClose(material);
        CtlTest::TearDown();
    }
    // The image pointer travels as the creation parameter; null makes a control without an image.
    // The frame sits at the parent's origin, so frame coordinates run from 0 to w and 0 to h.
    HFrame Image(uint32_t style, float w, float h, const CtlImgImage* image)
    {
        const HFrame f = FrCreate(parent, style, 1, CtlImgProc, reinterpret_cast<uintptr_t>(image), nullptr);
        SetPos(f, 0, 0, w, h);
        return f;
    }
    static std::array<float, 2> Map(HFrame f, uint32_t message, float a, float b)
    {
        const float in[2] = {a, b};
        // Starts at -1 so that a message nobody answers can't pass for the (0, 0) that a control
        // without an image has to write.
        std::array<float, 2> out = {-1, -1};
        FrSendMsg(f, message, reinterpret_cast<uintptr_t>(in), out.data());
        return out;
    }
    HGrMaterial material = nullptr;
};

TEST_F(CtlImg, StretchFitAndFillAgainstTheModel)
{
    // Fields are style, frame width and height, image width and height, uv origin, uv size. The
    // seventh case is thus a 100 x 200 frame with a 100 x 100 image showing u from 0.25 to 0.75
    // and the full v range.
    const char* cases[] = {
        "0 200 100 100 100 0 0 1 1",        "0x2000 200 100 100 100 0 0 1 1", "0x2000 100 200 100 100 0 0 1 1",
        "0x1000 200 100 100 100 0 0 1 1",   "0x1000 100 200 100 100 0 0 1 1", "0x800 200 100 100 100 0 0 1 1",
        "0x800 100 200 100 100 0.25 0 0.5 1", "0x2000 300 100 64 32 0 0 1 1", "0x800 120 240 64 32 0 0.5 1 0.5",
    };
    // The script runs once on all cases joined by newlines. Its answers are consumed in the same
    // order, twelve numbers per case, so both loops must walk the array alike.
    std::string input;
    for (const char* c : cases) input += std::string(c) + "\n";
    std::ifstream file(KV_SOURCE_DIR "/Engine/Controls/Tests/imggeom.py");
    std::stringstream script;
    script << file.rdbuf();
    std::istringstream expected(KvRunPython(script.str(), input));
    // With no output the extractions below would fail and leave want without expected values.
    ASSERT_FALSE(expected.str().empty()) << "the model did not run";
    for (const char* c : cases) {
        std::istringstream fields(c);
        std::string styleText;
        float W, H;
        CtlImgImage image{material, {}, {}, {}};
        fields >> styleText >> W >> H >> image.size[0] >> image.size[1] >> image.uvOrigin[0] >> image.uvOrigin[1] >>
            image.uvSize[0] >> image.uvSize[1];
        // Base 0 lets stoul accept both the plain "0" and the hexadecimal styles.
        const HFrame f = Image(uint32_t(std::stoul(styleText, nullptr, 0)), W, H, &image);
        Update();
        // Values 0 to 7 are the quad as x0, y0, x1, y1, u0, v0, u1, v1; values 8 to 11 are the
        // corners of the mapping rectangle.
        float want[12];
        for (float& v : want) expected >> v;
        const std::vector<uint32_t> models = LayerModels(f, 5);
        ASSERT_EQ(models.size(), 1u) << c;
        const GrFakeGeoset& quad = GrFakeGeosetRec(GrFakeModelRec(models[0]).geosets.at(0));
        // Four vertices of five floats: x and y at offsets 0 and 1, u and v at 3 and 4. Vertex 3
        // therefore starts at 15 and its v is element 19.
        ASSERT_EQ(quad.vertices.size(), 20u);
        // Vertex 0: (x0, y0) with (u0, v1); vertex 3: (x1, y1) with (u1, v0).
        const float got[8] = {quad.vertices[0],  quad.vertices[1],  quad.vertices[15], quad.vertices[16],
                              quad.vertices[3],  quad.vertices[19], quad.vertices[18], quad.vertices[4]};
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << c << " value " << i;
        // The mapping rectangle: (u, v) = (0, 1) is its (x0, y0), (1, 0) its (x1, y1).
        const auto low = Map(f, CTL_IMG_MSG_TO_FRAME, 0, 1);
        const auto high = Map(f, CTL_IMG_MSG_TO_FRAME, 1, 0);
        EXPECT_NEAR(low[0], want[8], 1e-4) << c;
        EXPECT_NEAR(low[1], want[9], 1e-4) << c;
        EXPECT_NEAR(high[0], want[10], 1e-4) << c;
        EXPECT_NEAR(high[1], want[11], 1e-4) << c;
        FrDestroy(f);
    }
}

TEST_F(CtlImg, PointMappingAndEmptyControls)
{
    CtlImgImage image{material, {0, 0}, {1, 1}, {100, 50}};
    const HFrame f = Image(0, 200, 100, &image);
    Update();
    // Style 0 stretches the image over the whole 200 x 100 frame, so x = 0.5 * 200 and y = (1 - 0)
    // * 100.
    EXPECT_EQ(Map(f, CTL_IMG_MSG_TO_FRAME, 0.5f, 0), (std::array<float, 2>{100, 100})) << "v = 0 maps to y1";
    EXPECT_EQ(Map(f, CTL_IMG_MSG_TO_FRAME, 0.25f, 1), (std::array<float, 2>{50, 0})) << "v = 1 maps to y0";
    // The inverse mapping: u = 50 / 200 and v = 1 - 25 / 100.
    EXPECT_EQ(Map(f, CTL_IMG_MSG_TO_IMAGE, 50, 25), (std::array<float, 2>{0.25f, 0.75f}));
    const float available[2] = {500, 500};
    float size[2] = {};
    FrMeasure(f, available, size);
    // The measured size is the image's own 100 x 50, neither the 500 on offer nor the frame's 200
    // x 100.
    EXPECT_EQ(size[0], 100.0f);
    EXPECT_EQ(size[1], 50.0f);

    const HFrame empty = Image(0, 50, 50, nullptr);
    Update();
    EXPECT_TRUE(LayerModels(empty, 5).empty());
    EXPECT_EQ(Map(empty, CTL_IMG_MSG_TO_IMAGE, 10, 10), (std::array<float, 2>{0, 0}));
}

TEST_F(CtlImg, TextureTransformsAndNotifications)
{
    CtlImgImage image{material, {0, 0}, {1, 1}, {10, 10}};
    const HFrame f = Image(0, 20, 20, &image);
    // Each entry pairs an index with a 3 x 4 matrix. The first shifts u by 0.5 and v by 0.25, the
    // second doubles both.
    const CtlImgTransform t[2] = {{0, {{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0}}},
                                  {1, {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}}}};
    const CtlImgTransforms all{2, t};
    FrSendMsg(f, CTL_IMG_MSG_TRANSFORMS, reinterpret_cast<uintptr_t>(&all), nullptr);
    // Cleared after the message and before Update, so the two calls counted below come from the
    // update itself.
    GrFakeCalls().clear();
    Update();
    const auto set = GrFakeCallsOf("GrModelSetTexTransform");
    ASSERT_EQ(set.size(), 2u);
    const uint32_t model = LayerModels(f, 5).at(0);
    EXPECT_EQ(set[0].ids, (std::vector<uint64_t>{model, 0}));
    // The matrix is recorded row by row, four values each: row 0, column 3 is value 3, and row 1,
    // column 3 is value 7.
    EXPECT_EQ(set[0].values[3], 0.5f);
    EXPECT_EQ(set[0].values[7], 0.25f);
    EXPECT_EQ(set[1].ids, (std::vector<uint64_t>{model, 1}));
    EXPECT_EQ(set[1].values[0], 2.0f);
    // A transform left on the stack would show here, for instance as the 0.5 shift of the first
    // entry.
    EXPECT_EQ(GrFakeTop(GR_STACK_TEXTURE).m[0][3], 0.0f) << "the texture stack is left as it was";

    FrSendFrameMsg(FrResolve(f), FR_MSG_MOUSE_OVER, 1, nullptr);
    FrMouseRecord mouse = {0, 0, 1, 1, 1, 1, 0};
    FrSendFrameMsg(FrResolve(f), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    EXPECT_EQ(CodesOf(f), (std::vector<uint32_t>{6, 7}));
}

TEST_F(CtlImg, ImageListHandsOutAReferenceEachTime)
{
    const uint32_t cellSize[2] = {16, 16};
    const HFrameImageList list = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 7, 0, cellSize);
    const uint32_t cell = FrImageListAllocCell(list);
    const ImgSize pictureSize = {16, 16};
    const HGrTexture picture = GrTextureCreate(IMG_FORMAT_ARGB_8888, &pictureSize, 0, 0);
    const uint32_t origin[2] = {0, 0};
    FrImageListBlit(list, cell, picture, origin, 0, 0);
    HandleClose(picture);
    // The cell index becomes signed because -1 stands for no cell, as the end of this test uses
    // it.
    CtlImageListCell create{list, int32_t(cell)};
    const HFrame f = FrCreate(parent, 0, 0, CtlImageListProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    SetPos(f, 0, 0, 16, 16);
    HandleClose(list);   // the control holds its own reference
    EXPECT_EQ(CtlImageListGetCell(f), int32_t(cell));
    // Counted after the creator's reference is closed, so the two Get calls alone account for the
    // difference.
    const uint32_t live = HandleLiveCount();
    const CtlImageListCell a = CtlImageListGet(f);
    const CtlImageListCell b = CtlImageListGet(f);
    EXPECT_EQ(HandleLiveCount(), live + 2) << "one more reference each time";
    // Each Get hands its caller a reference to close, even when both name the same list.
    HandleClose(a.list);
    HandleClose(b.list);
    const float available[2] = {100, 100};
    float size[2] = {};
    FrMeasure(f, available, size);
    EXPECT_EQ(size[0], 16.0f);
    Update();
    EXPECT_EQ(LayerModels(f, 5).size(), 1u);
    // Setting cell -1 empties the control: after the next update its image layer holds no model.
    FrSendMsg66(f, uintptr_t(-1));
    Update();
    EXPECT_TRUE(LayerModels(f, 5).empty());
}

}  // namespace
