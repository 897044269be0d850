// The interface art on the kit's framework over the graphics engine's
// recording fake: the loading bar's geometry against a Python model of its
// description, the quad geoset's format and corners, the border styles, the
// panel's insets, and the cells the chrome and state buttons draw.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiArt.h"

namespace {

// What the art frame draws on its next build.
std::function<void(HFrame)> g_draw;

// Runs the installed g_draw on a build message, then passes the message on to the base procedure
// whatever it was. The emptiness test matters because Draw(nullptr) is used for a plain host
// frame, and calling an empty std::function throws.
uint32_t ArtProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_BUILD && g_draw) g_draw(record->frame);
    return FrCallBaseProc(record, arg, out);
}

// Gives the texture name that a file id encodes to, so tests can compare the ids in UiArt.h with
// the names the fake recorded.
std::u16string NameOf(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return name;
}

// The texture name of a model's first material.
std::u16string TextureOf(HGrModel model)
{
    const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
    // A model without materials or textures yields an empty name, so a comparison fails in the
    // test instead of indexing an empty vector.
    if (m.materials.empty()) return u"";
    const GrFakeMaterial& material = GrFakeMaterialRec(m.materials[0]);
    return material.textures.empty() ? u"" : GrFakeTextureRec(material.textures[0]).name;
}

// The models of every content layer of a frame.
std::vector<HGrModel> ModelsOf(HFrame frame)
{
    std::vector<HGrModel> out;
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        for (HGrModel model : models) out.push_back(model);
    }
    return out;
}

// Draw leaves its callback installed after it returns, so a later rebuild of an art frame runs it
// again. Whatever the callback captures by reference must live as long as the frame can still be
// built.
class UiArtTest : public UiKitTest {
protected:
    void TearDown() override
    {
        // The test body's locals are already gone here, so the callback that may refer to them is
        // dropped before the base class tears the frames down.
        g_draw = nullptr;
        UiKitTest::TearDown();
    }
    // Builds a 400 x 300 art frame drawing with draw.
    HFrame Draw(std::function<void(HFrame)> draw)
    {
        // Set before the frame exists, so the first build finds it.
        g_draw = std::move(draw);
        const HFrame frame = FrCreate(0, 0, 1, ArtProc, 0, u"UiArtTest");
        const float pos[2] = {0, 0}, size[2] = {400, 300};
        FrSetPos(frame, pos, size);
        Step();
        return frame;
    }
};

std::vector<double> Model(float w, float h, float unit)
{
    // std::to_string writes six decimals: 1000 reaches the script as 1000.000000, and the pixel
    // unit is rounded to a millionth, well inside the 1e-4 tolerance of the comparison.
    const std::string command = "/usr/bin/python3 '" KV_UICTL_TESTS_DIR "/ui_art_model.py' " + std::to_string(w) + " " +
                                std::to_string(h) + " " + std::to_string(unit);
    // Reading stops at the first token that is not a number. A script that cannot run just leaves
    // too few values, which the caller's size check reports.
    std::vector<double> values;
    if (FILE* const pipe = ::popen(command.c_str(), "r")) {
        double v = 0;
        while (std::fscanf(pipe, "%lf", &v) == 1) values.push_back(v);
        ::pclose(pipe);
    }
    return values;
}

TEST_F(UiArtTest, LoadingBarMatchesTheModel)
{
    for (const float size : {1000.0f, 600.0f, 800.0f}) {
        SCOPED_TRACE(size);
        // Calls from the previous size would otherwise still be recorded, and the check for
        // exactly one geoset would fail on the second pass.
        GrFakeCalls().clear();
        const float extent[2] = {size, 200};
        const HFrame frame = Draw([&](HFrame f) { UiArtBuildLoadingBar(f, extent, 5); });
        const std::vector<GrFakeCall> made = GrFakeCallsOf("GrGeosetCreate");
        ASSERT_EQ(made.size(), 1u);
        const GrFakeGeoset& geoset = GrFakeGeosetRec(uint32_t(made[0].ids[0]));
        const std::vector<double> want = Model(size, 200, FrGetPixelUnit());
        // The script prints one flat list: 40 vertex floats, then 18 indices. Asserting the length
        // first keeps the loops below in bounds.
        ASSERT_EQ(want.size(), 40u + 18u) << "the Python model ran";
        ASSERT_EQ(geoset.vertices.size(), 40u);
        for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(geoset.vertices[i], want[i], 1e-4) << "value " << i;
        ASSERT_EQ(geoset.indices.size(), 18u);
        // Indices follow the vertices, so index 0 is want[40]. They are compared exactly, unlike
        // the vertices.
        for (size_t i = 0; i < 18; ++i) EXPECT_EQ(geoset.indices[i], uint16_t(want[40 + i])) << "index " << i;

        const std::vector<HGrModel> models = ModelsOf(frame);
        ASSERT_EQ(models.size(), 1u);
        const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(models[0]));
        EXPECT_EQ(model.layer, 5u);
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
        EXPECT_EQ(material.ops, (std::vector<uint32_t> {7}));
        EXPECT_EQ(material.layerFlags, (std::vector<uint32_t> {18}));
        EXPECT_EQ(material.flags, 992u);
        const GrFakeTexture& texture = GrFakeTextureRec(material.textures.at(0));
        EXPECT_EQ(texture.name, NameOf(UI_ART_LOADING_BAR));
        EXPECT_EQ(texture.flags, 32u);
        // The next pass creates its frame with the same parent and id, so this one is removed and
        // stepped away first.
        FrDestroy(frame);
        Step();
    }
}

TEST_F(UiArtTest, QuadFormatAndCorners)
{
    // The three values share bit 0 and add one bit per texture layer from bit 8 up: for two
    // layers, 0x100 + 0x200 + 1 = 0x301.
    EXPECT_EQ(UiArtQuadFormat(1), 0x101u);
    EXPECT_EQ(UiArtQuadFormat(2), 0x301u);
    EXPECT_EQ(UiArtQuadFormat(3), 0x701u);
    const float size[2] = {40, 20};
    const float origins[2][2] = {{0.25f, 0.5f}, {0, 0}};
    const float extents[2][2] = {{0.5f, 0.25f}, {1, 1}};
    // Four corners of seven floats: x, y, z, then a u, v pair for each of the two layers.
    float v[4 * 7];
    UiArtQuadVertices(size, 2, origins, extents, v);
    // v grows as y falls: in the first layer v is 0.5 at y = 20 and 0.5 + 0.25 = 0.75 at y = 0,
    // while u runs from 0.25 to 0.25 + 0.5 = 0.75.
    const float want[4 * 7] = {
        0,  20, 0, 0.25f, 0.5f,  0, 0,   // first corner: the origins
        40, 20, 0, 0.75f, 0.5f,  1, 0,
        0,  0,  0, 0.25f, 0.75f, 0, 1,
        40, 0,  0, 0.75f, 0.75f, 1, 1,   // last corner: origin plus extent
    };
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_FLOAT_EQ(v[i], want[i]) << i;

    // With one layer, the second origin and extent are left out and a vertex shrinks to five
    // floats.
    const HGrGeoset geoset = UiArtBuildQuad(size, 1, origins, extents);
    ASSERT_NE(geoset, nullptr);
    const GrFakeGeoset& made = GrFakeGeosetRec(GrFakeIdOf(geoset));
    EXPECT_EQ(made.format, 0x101u);
    // The two triangles share the edge between corners 1 and 2 and wind the same way, so both face
    // the same side.
    EXPECT_EQ(made.indices, (std::vector<uint16_t> {0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(made.vertices, (std::vector<float> {0, 20, 0, 0.25f, 0.5f, 40, 20, 0, 0.75f, 0.5f, 0, 0, 0, 0.25f,
                                                  0.75f, 40, 0, 0, 0.75f, 0.75f}));
    HandleClose(geoset);
}

TEST_F(UiArtTest, BorderStylesAndPanelInsets)
{
    struct Case {
        uint32_t selected, status, art;   // art 0: nothing
    };
    const Case cases[] = {{0, 0, 0}, {0, 1, UI_ART_BORDER_0}, {1, 0, UI_ART_BORDER_1}, {1, 1, UI_ART_BORDER_2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << " " << c.status);
        // A non-null start value, so a null afterwards proves that UiArtAddBorder wrote it.
        HGrModel model = reinterpret_cast<HGrModel>(1);
        float xs[2] = {1e9f, -1e9f};
        const HFrame frame = Draw([&](HFrame f) {
            const float rect[4] = {100, 100, 200, 150};
            UiArtAddBorder(f, rect, 2, c.selected, c.status, &model);
            if (model == nullptr) return;
            const GrFakeGeoset& g = GrFakeGeosetRec(GrFakeModelRec(GrFakeIdOf(model)).geosets.at(0));
            // Steps over whole vertices of x, y, z, u, v, so i lands on each x. The rectangle's
            // 100 to 200 grown by 2 should span 98 to 202.
            for (size_t i = 0; i < g.vertices.size(); i += 5) {
                xs[0] = std::min(xs[0], g.vertices[i]);
                xs[1] = std::max(xs[1], g.vertices[i]);
            }
        });
        if (c.art == 0) {
            EXPECT_EQ(model, nullptr);
            EXPECT_TRUE(ModelsOf(frame).empty());
        } else {
            ASSERT_EQ(ModelsOf(frame).size(), 1u);
            EXPECT_EQ(TextureOf(ModelsOf(frame)[0]), NameOf(c.art));
            // Grown by 2 on each side, to the pixel.
            EXPECT_NEAR(xs[0], 98, FrGetPixelUnit());
            EXPECT_NEAR(xs[1], 202, FrGetPixelUnit());
        }
        FrDestroy(frame);
        Step();
    }

    const HFrame panel = FrCreate(0, 0, 2, UiArtPanelProc, 0, u"Panel");
    float insets[4] = {};
    FrGetInsets(panel, insets);
    // Copied into std::array because comparing the raw arrays would compare their addresses.
    EXPECT_EQ((std::array<float, 4> {insets[0], insets[1], insets[2], insets[3]}),
              (std::array<float, 4> {8, 10, 16, 14}));   // left, bottom, right, top
    const float pos[2] = {10, 10}, size[2] = {200, 100};
    FrSetPos(panel, pos, size);
    Step();
    const std::vector<HGrModel> drawn = ModelsOf(panel);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(TextureOf(drawn[0]), NameOf(UI_ART_PANEL));
}

// The texture coordinates of the top-left corner of the cell a button face
// draws ({-1, -1}: none).
std::array<float, 2> Face(HFrame button, uint32_t art)
{
    for (HGrModel model : ModelsOf(button)) {
        if (TextureOf(model) != NameOf(art)) continue;
        const GrFakeGeoset& g = GrFakeGeosetRec(GrFakeModelRec(GrFakeIdOf(model)).geosets.at(0));
        // Taking the smallest u and v separately finds the top-left corner whatever order the
        // vertices come in.
        std::array<float, 2> uv = {1e9f, 1e9f};
        // In a five-float vertex u sits at offset 3 and v at 4.
        for (size_t i = 3; i + 1 < g.vertices.size(); i += 5) {
            uv[0] = std::min(uv[0], g.vertices[i]);
            uv[1] = std::min(uv[1], g.vertices[i + 1]);
        }
        return uv;
    }
    return {-1, -1};
}

// Where the framework puts cell of an image list of the art's cells over its
// sheet: the origin its quad starts at.
std::array<float, 2> Cell(uint32_t art, uint32_t cell)
{
    const bool chrome = art == UI_ART_CHROME_BUTTONS;
    // Six 21-pixel cells take 126 of the chrome sheet's 128 pixels; the 64 x 32 sheet has room for
    // two rows of two 32 x 16 cells, of which three are used.
    const uint32_t cellSize[2] = {chrome ? 21u : 32u, chrome ? 21u : 16u};
    const uint32_t sheet[2] = {chrome ? 128u : 64u, 32};
    const HFrameImageList list =
        FrImageListCreate(IMG_FORMAT_ARGB_8888, 7, 0, cellSize, sheet, NameOf(art).c_str(), chrome ? 6 : 3);
    float size[2], origin[2];
    // The expected origin is asked of the framework, not written down as a number. The material
    // comes along with it and is closed unused.
    const HGrMaterial material = FrImageListGetCell(list, cell, size, origin);
    HandleClose(material);
    HandleClose(list);
    return {origin[0], origin[1]};
}

// Copies the bits of the float and does not convert its value: 0.5 becomes 0x3F000000, not 0.
// Event words are integers, so coordinates travel this way.
uint32_t FloatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A mouse event of the input layer at the centre of a frame.
void Mouse(uint32_t type, uint32_t button, HFrame frame, uint32_t buttons)
{
    // The frame must have been laid out by a Step before this, since its client rectangle is read
    // here. The centre is sent as a fraction of the screen: 250 on a screen 1000 wide is 0.25.
    const float* const r = FrResolve(frame)->rect.client;
    float screen[2];
    FrGetScreenSize(screen);
    const uint32_t words[6] = {button, 0, FloatWord((r[0] + r[2]) / 2 / screen[0]),
                               FloatWord((r[1] + r[3]) / 2 / screen[1]), buttons, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof words, &consumed, nullptr};
    FrMouseOnEvent(&event, words);
}

TEST_F(UiArtTest, ButtonsDrawTheirStateCells)
{
    const HFrame host = Draw(nullptr);
    struct Chrome {
        uint32_t style, cell;   // the pressed cell
    };
    // Each style owns a pair of neighbouring cells, normal then pressed: 0 and 1, 4 and 5, 2 and
    // 3. That is why the resting face is checked against cell - 1.
    for (const Chrome& c : {Chrome {0, 1}, Chrome {UI_ART_CHROME_MINIMISE, 5}, Chrome {UI_ART_CHROME_RESTORE, 3}}) {
        SCOPED_TRACE(c.style);
        const HFrame button = FrCreate(host, c.style, 3, UiArtChromeButtonProc, 0, u"Chrome");
        const float pos[2] = {10, 10}, size[2] = {21, 21};
        FrSetPos(button, pos, size);
        Step();
        EXPECT_EQ(Face(button, UI_ART_CHROME_BUTTONS), Cell(UI_ART_CHROME_BUTTONS, c.cell - 1));
        // The pointer is moved onto the button before the press, and the Step after it lets the
        // new face be drawn before Face reads it.
        Mouse(EVT_MOUSE_MOVE, 5, button, 0);
        Mouse(EVT_BUTTON_DOWN, 0, button, 1);
        Step();
        EXPECT_EQ(Face(button, UI_ART_CHROME_BUTTONS), Cell(UI_ART_CHROME_BUTTONS, c.cell));
        // Released before the frame goes, so the next style does not start with the button held.
        Mouse(EVT_BUTTON_UP, 0, button, 0);
        FrDestroy(button);
        Step();
    }

    const HFrame state = FrCreate(host, CTL_BTN_TOGGLE, 4, UiArtStateButtonProc, 0, u"State");
    float measured[2] = {};
    const float available[2] = {200, 200};
    FrMeasure(state, available, measured);
    float insets[4];
    FrGetInsets(state, insets);
    // The measured size includes the insets; without left and right, bottom and top, it must equal
    // one 32 x 16 cell.
    EXPECT_EQ((std::array<float, 2> {measured[0] - insets[0] - insets[2], measured[1] - insets[1] - insets[3]}),
              (std::array<float, 2> {32, 16}));
    const float pos[2] = {50, 50}, size[2] = {32, 16};
    FrSetPos(state, pos, size);
    Step();
    EXPECT_EQ(Face(state, UI_ART_STATE_BUTTON), Cell(UI_ART_STATE_BUTTON, 0));
    FrSendMsg(state, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    // The check message is followed by an explicit invalidate; the enable and mouse steps below
    // expect the redraw without one.
    FrInvalidate(state);
    Step();
    EXPECT_EQ(Face(state, UI_ART_STATE_BUTTON), Cell(UI_ART_STATE_BUTTON, 1));
    // The button is still checked here, so cell 2 shows that disabled wins over checked.
    FrEnable(state, 0);
    Step();
    EXPECT_EQ(Face(state, UI_ART_STATE_BUTTON), Cell(UI_ART_STATE_BUTTON, 2));
    // Unchecked before it is enabled again, so cell 1 below can come from the hover alone and not
    // from the check.
    FrSendMsg(state, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
    FrEnable(state, 1);
    Mouse(EVT_MOUSE_MOVE, 5, state, 0);
    Step();
    EXPECT_EQ(Face(state, UI_ART_STATE_BUTTON), Cell(UI_ART_STATE_BUTTON, 1)) << "hovered";
    Mouse(EVT_BUTTON_DOWN, 0, state, 1);
    Step();
    EXPECT_EQ(Face(state, UI_ART_STATE_BUTTON), Cell(UI_ART_STATE_BUTTON, 1)) << "pressed";
    Mouse(EVT_BUTTON_UP, 0, state, 0);
}

} // namespace
