// Lines of the built-in font drawn end to end: the fonts build the text
// models, the Direct3D 9 back end draws them on the Host's headless OpenGL
// device, and the back buffer read back is checked by font_draw.py against
// a numpy model of the same lines, whose glyphs the image library's glyph
// oracle decodes from the font's bytes and whose layout the model makes
// itself. Punctuation after lower-case letters, a period ending a line, and
// letters whose text rectangles have other, heavily inked texts packed
// right below them in the glyph-page sheet are drawn.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/Tests/GrFontTestUtil.h"
#include "Engine/Img/FntDefault.h"
#include "Host/HostPng.h"
#include "Host/HostWindow.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWidth = 512, kHeight = 160;
constexpr uint32_t kClear = 0xFF000000u;

struct Line {
    std::u16string text;
    int x, y;   // bottom-left in window pixels, y up from the bottom
};

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text)
        out += static_cast<char>(c);   // the lines are ASCII
    return out;
}

std::string Hex(const uint8_t* data, uint32_t length)
{
    std::string out;
    char byte[3];
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", data[i]);
        out += byte;
    }
    return out;
}

// The top-left of a one-part text model's rectangle in its glyph-page sheet
// (the texture coordinates less the half-texel offsets).
std::pair<uint32_t, uint32_t> SheetCorner(HGrModel handle)
{
    CGrModel* const model = GrModelFromHandle(handle);
    auto* const geoset = static_cast<CGrGeoset*>(GrModelGetPartGeometry(model, 0));
    const float* const v = reinterpret_cast<const float*>(geoset->vertices->bytes.Data());
    return {static_cast<uint32_t>((v[3] - 1.0f / 512) * 256 + 0.5f),
            static_cast<uint32_t>((v[4] - 1.0f / 512) * 256 + 0.5f)};
}

class FontDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSelectStateSet(device, 2);
        GrDeviceSetState(device, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(device, 2, GR_STATE_HEIGHT, kHeight);
        ASSERT_TRUE(GrDeviceValidate(device));
        font = GrFontCreateBuiltin();
        ASSERT_NE(font, nullptr);
    }

    void TearDown() override
    {
        for (HGrModel model : models)
            HandleClose(model);
        if (font != nullptr)
            HandleClose(font);
        if (device != nullptr)
            HandleClose(device);
        // Closing the window leaves its last messages in this thread's queue.
        HostMsg m;
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
    }

    // A white text model of a line, its bottom-left at origin, at one pixel
    // a texel (the line height is the cell height).
    HGrModel Build(const std::u16string& text, float x, float y)
    {
        uint32_t cell[2];
        GrFontGetSize(font, cell);
        const float origin[2] = {x, y};
        const float clip[4] = {-10000.0f, -10000.0f, 10000.0f, 10000.0f};
        const uint32_t white = 0xFFFFFFFFu;
        const HGrModel model =
            GrFontBuildModel(font, text.c_str(), -1, static_cast<float>(cell[1]), origin, clip, &white, 0);
        EXPECT_NE(model, nullptr);
        if (model != nullptr)
            models.push_back(model);
        return model;
    }

    // Draws the models in window pixels (y up) over the clear colour and
    // reads the back buffer (B, G, R, A rows from the top).
    std::vector<uint8_t> Draw(const std::vector<HGrModel>& drawn)
    {
        grfont::AttachInPixels(static_cast<uint32_t>(drawn.size()), drawn.data(), float(kWidth), float(kHeight));
        GrDeviceClear(device, 1, &kClear);
        GrDeviceRender(device, static_cast<uint32_t>(drawn.size()), drawn.data(), 0);
        EXPECT_TRUE(GrDeviceFlush(device));
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        const ImgSize size = {kWidth, kHeight};
        EXPECT_EQ(GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &size, pixels.data()), 1u);
        return pixels;
    }

    // Runs font_draw.py on a capture of the lines; its failure lines.
    static std::string Model(const std::vector<uint8_t>& pixels, const std::vector<Line>& lines)
    {
        const fs::path dir = fs::path(::testing::TempDir());
        const fs::path raw = dir / "gr-font-draw.bgra", in = dir / "gr-font-draw.json";
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()),
                                                   static_cast<std::streamsize>(pixels.size()));
        // The same picture to look at when the model finds a difference.
        HostPngWrite((dir / "gr-font-draw.png").c_str(), pixels.data(), int32_t(kWidth), int32_t(kHeight),
                     int32_t(kWidth * 4), HOST_PNG_BGRA);
        uint32_t first = 0, length = 0;
        const uint8_t* data = nullptr;
        ImgSize cell = {};
        FntDefaultGetInfo(&first, &data, &length, &cell);
        std::string json = "{\"capture\": \"" + raw.string() + "\", \"width\": " + std::to_string(kWidth) +
                           ", \"height\": " + std::to_string(kHeight) + ", \"data\": \"" + Hex(data, length) +
                           "\", \"first\": " + std::to_string(first) + ", \"cell\": [" + std::to_string(cell.width) +
                           ", " + std::to_string(cell.height) + "], \"lines\": [";
        for (size_t i = 0; i < lines.size(); ++i)
            json += std::string(i ? ", " : "") + "{\"text\": \"" + Utf8(lines[i].text) +
                    "\", \"x\": " + std::to_string(lines[i].x) + ", \"y\": " + std::to_string(lines[i].y) + "}";
        json += "]}";
        std::ofstream(in) << json;
        const std::string command = "python3 '" KV_GR_E2E_DIR "/font_draw.py' < '" + in.string() + "' 2>&1";
        std::string out;
        const int status = KvRunCommand(command, &out);
        if (status == -1)
            return "the model did not run";
        if (status != 0)
            out += "the model failed";
        return out;
    }

    HGrDevice device = nullptr;
    HGrFont font = nullptr;
    std::vector<HGrModel> models;
};

TEST_F(FontDraw, PunctuationAndLettersLandWhereTheModelPutsThem)
{
    const std::vector<Line> lines = {
        {u"tbCSB .,; t.b,C;", 6, 98},
        {u"Name set out. Read", 6, 66},
        {u"a,b.c;e. below.", 6, 34},
        {u"x.", 6, 4},
        // Wider than one strip of 256 columns: two strips stacked in one page.
        {u"Strips: set out. Read the rules, choose a class; below, x.", 6, 130},
    };
    std::vector<HGrModel> drawn;
    for (const Line& line : lines)
        drawn.push_back(Build(line.text, float(line.x), float(line.y)));
    // Heavily inked lines packed after them into the same sheet, drawn off
    // the window: their rows must not show under the lines above.
    for (int i = 0; i < 6; ++i)
        Build(u"|||||||||||||||||||||||||||||||||||||||", 1000.0f, 1000.0f);
    ASSERT_FALSE(HasFailure());
    // The check needs a heavy line packed right below a drawn one in the
    // sheet (same left, the next rectangle down; a page of two strips is
    // 64 rows high).
    bool below = false;
    for (HGrModel line : drawn) {
        const std::pair<uint32_t, uint32_t> a = SheetCorner(line);
        for (size_t i = drawn.size(); i < models.size(); ++i) {
            const std::pair<uint32_t, uint32_t> b = SheetCorner(models[i]);
            below = below || (b.first == a.first && b.second > a.second && b.second <= a.second + 64);
        }
    }
    ASSERT_TRUE(below) << "no heavy line lies below a drawn one in the sheet";
    EXPECT_EQ(Model(Draw(drawn), lines), "");
}

}  // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
