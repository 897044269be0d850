// The reference scene on the recording back end: its first frame, decoded by
// ddi.py, against the listing the engine must send: the changes, the two
// lights, one draw batch with the scene's parts in sort order (the lit
// opaque box and disc, then the translucent parts farthest first), the
// post-processing passes with their targets, textures and constants (from
// the numpy model, Tests/gfxscene_model.py), and the end of the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcData.h"
#include "Engine/Gr/Tests/DdiRecorder.h"
#include "Engine/Gr/grint.h"
#include "TestSupport/KvTest.h"
#include "Tools/GfxScene/GfxScene.h"

namespace {

constexpr uint32_t kWidth = 256, kHeight = 192;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of `key=` in a decoded line.
std::string Field(const std::string& line, const std::string& key)
{
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

float FieldF(const std::string& line, const std::string& key)
{
    return std::stof(Field(line, key));
}

std::vector<float> Constant(uint32_t slot, const char* name)
{
    const uint32_t id = GrMatConstRegisterVector(name);
    uint32_t count = 0;
    const float* data = nullptr;
    GrDeviceSlotGetConstants(slot, &count, &data);
    if (id >= count)
        return {0, 0, 0, 0};
    return std::vector<float>(data + 4 * id, data + 4 * id + 4);
}

class GfxSceneListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EdSetCrashDialogHook(KvReportOnStderr);
        ddirec::Reset();
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        // What a qualified back end writes back: its capabilities and memory.
        GrDeviceSelectStateSet(device_, 2);
        GrDeviceSetState(device_, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(device_, 2, GR_STATE_HEIGHT, kHeight);
        GrDeviceSetState(device_, 2, GR_STATE_CAPS, 0x10000 | 0x800 | 0x4000);
        GrDeviceSetState(device_, 2, GR_STATE_VIDEO_MEMORY, 0x4000000);
    }
    void TearDown() override
    {
        GfxSceneDestroy(scene_);
        HandleCloseSafe(device_);
        EXPECT_FALSE(GrDeviceExists());
        ddirec::Reset();
    }
    HGrDevice device_ = nullptr;
    GfxScene* scene_ = nullptr;
};

TEST_F(GfxSceneListingTest, FirstFrame)
{
    const uint32_t slot = GrDevSlot(GrDevResolve(device_));

    // Each material record names its pass (the pass whose 'DX9S' chunk the
    // back end receives) with the constants the device holds meanwhile.
    const char* const passNames[POSTPROC_PASS_COUNT] = {
        "copy", "downsample", "blur-h", "blur-v", "motion", "bloom", "variant", "saturation", "tint", "distortion"};
    const std::vector<std::vector<const char*>> passConstants = {
        {"ScreenDimsInv"}, {"ScreenDimsInv"}, {"BlurParams"}, {"BlurParams"}, {"MotionBlur"}, {"BloomAmount"},
        {"BloomAmount"}, {"BloomAmount", "PostProcSaturation"},
        {"BloomAmount", "PostProcSaturation", "PostProcTintColor", "PostProcTintColorComp"}, {}};
    std::vector<std::string> materials;
    ddirec::Reset();
    // The scene is made and its first frame drawn.
    scene_ = GfxSceneCreate(GfxSceneOptions{});
    ASSERT_NE(scene_, nullptr);
    ASSERT_EQ(PostProcGetResults()->enabledMask, 0xFFFFFFFFu);
    ddirec::SetScript(DDI_OP_SET_MATERIAL, [&](const ddirec::Context& context, DdiRecord* record) {
        uint32_t definition = 0;
        std::memcpy(&definition, reinterpret_cast<const uint8_t*>(record) + 8, 4);
        const uint8_t* chunk =
            GrMaterialDefIsFile(definition)
                ? context.services->materialDefGetChunk(definition, GR_CHUNK_DX9S, nullptr, nullptr, nullptr)
                : nullptr;
        std::string line;
        for (uint32_t p = 0; chunk != nullptr && p < POSTPROC_PASS_COUNT; ++p) {
            const PostProcPass& pass = g_postProcPasses[p];
            uint32_t size = 0;
            std::memcpy(&size, chunk + 4, 4);
            if (size + 8 <= pass.size && std::memcmp(pass.bytes + pass.size - (size + 8), chunk, size + 8) == 0) {
                line = passNames[p];
                for (const char* name : passConstants[p]) {
                    char text[112];
                    const std::vector<float> v = Constant(slot, name);
                    std::snprintf(text, sizeof(text), " %s={%.5g,%.5g,%.5g,%.5g}", name, v[0], v[1], v[2], v[3]);
                    line += text;
                }
            }
        }
        materials.push_back(line);
        return 1u;
    });
    GfxSceneFrame(scene_);

    std::map<std::string, std::string> targets = {{"none", "back"}};
    for (uint32_t t = 1; t <= 3; ++t)
        targets[std::to_string(GrTextureGetId(PostProcGetTarget(t)))] = "T" + std::to_string(t);
    const char* const modelNames[] = {"?", "box", "disc", "text", "quad"};
    std::vector<std::string> listing, lights;
    std::string target = "back", pass, textures;
    size_t material = 0;
    uint32_t definitionFlags = 0;
    for (const std::string& line : ddirec::Decode()) {
        ASSERT_EQ(line.find("ERROR"), std::string::npos) << line;
        std::istringstream words(line);
        std::string op;
        words >> op;
        if (op == "APPLY_CHANGES") {
            listing.push_back("apply");
        } else if (op == "RESET_DEVICE") {
            listing.push_back("reset");
        } else if (op == "SET_RENDER_TARGET") {
            target = targets[Field(line, "texture")];
            if (target == "T3")
                target += Field(line, "flags") == "1" ? " with depth" : " without depth";
        } else if (op == "CLEAR") {
            listing.push_back("clear " + Field(line, "flags") + " " + Field(line, "colour") + " target " + target);
        } else if (op == "SET_LIGHT") {
            listing.push_back(std::string("light ") + Field(line, "slot") +
                              (Field(line, "kind") == "0" ? " directional" : " point"));
            lights.push_back(line);
        } else if (op == "DRAW_BATCH") {
            listing.push_back("batch");
        } else if (op == "SET_MATERIAL") {
            pass = material < materials.size() ? materials[material++] : "?";
            definitionFlags = uint32_t(std::stoul(Field(line, "flags"), nullptr, 16));
        } else if (op == "SET_TEXTURES") {
            uint32_t count = 0;
            const uint32_t* ids = nullptr;
            GrDdiServices.collageGetTextureIds(uint32_t(std::stoul(Field(line, "collage"))), &count, &ids);
            textures.clear();
            for (uint32_t i = 0; i < count; ++i)
                textures += (i ? " " : "") + (targets.count(std::to_string(ids[i])) ? targets[std::to_string(ids[i])]
                                                                                     : std::string("own"));
        } else if (op == "DRAW_GEOSET" || op == "DRAW_DYNASET") {
            if (!pass.empty()) {
                const size_t space = pass.find(' ');
                listing.push_back("pass " + pass.substr(0, space) + " target " + target + " textures " + textures +
                                  (space == std::string::npos ? "" : pass.substr(space)));
                continue;
            }
            const uint32_t tag = GrDdiServices.modelGetTag(uint32_t(std::stoul(Field(line, "model"))));
            listing.push_back(std::string("draw ") + (tag < 5 ? modelNames[tag] : "?") +
                              ((definitionFlags & 0x80000) ? " lit" : "") +
                              ((definitionFlags & 0x4000000) ? " translucent" : "") + " lights=" +
                              Field(line, "lights") + " textures " + textures + " target " + target);
        } else if (op == "END_FRAME") {
            listing.push_back("end frame");
        }
    }

    // Making post-processing's targets applies the device's settings (the
    // reset record); the first scene sends the changes.
    std::vector<std::string> expected = {
        "apply",
        "reset",
        // The scene target is cleared with its depth: it must have one.
        "clear 3 0xff203048 target T3 with depth",
        "light 0 directional",
        "light 1 point",
        "batch",
        "draw disc lit lights=0x00000003 textures own target T3 with depth",
        "draw box lit lights=0x00000003 textures own target T3 with depth",
        "draw quad translucent lights=0x00000000 textures own target T3 with depth",
        "draw text translucent lights=0x00000000 textures own target T3 with depth",
    };
    const std::string model = ReadFile(KV_SOURCE_DIR "/Tools/Tests/gfxscene_model.py");
    std::istringstream passes(KvRunPython(model, "constants 1 256 192\n"));
    for (std::string line; std::getline(passes, line);)
        if (!line.empty()) {
            expected.push_back("batch");
            expected.push_back(line);
        }
    ASSERT_GT(expected.size(), 10u) << "the model gave no passes";
    expected.push_back("end frame");
    EXPECT_EQ(listing, expected);

    // The lights as the back end receives them: colours of bytes / 255, the
    // sun's ambient colour, its direction of unit length, the lamp's place
    // and range.
    ASSERT_EQ(lights.size(), 2u);
    using namespace gfxscene;
    const float n = std::sqrt(kSunDirection[0] * kSunDirection[0] + kSunDirection[1] * kSunDirection[1] +
                              kSunDirection[2] * kSunDirection[2]);
    struct Expect {
        const char* key;
        float value;
    };
    const std::vector<Expect> sun = {{"r", 0xC0 / 255.0f}, {"g", 0xC0 / 255.0f}, {"b", 0xB0 / 255.0f},
                                     {"ambient_r", 0x30 / 255.0f}, {"ambient_g", 0x30 / 255.0f},
                                     {"ambient_b", 0x30 / 255.0f}, {"vx", kSunDirection[0] / n},
                                     {"vy", kSunDirection[1] / n}, {"vz", kSunDirection[2] / n}};
    for (const Expect& e : sun)
        EXPECT_NEAR(FieldF(lights[0], e.key), e.value, 1e-3f) << e.key;
    EXPECT_EQ(Field(lights[0], "far"), "inf");
    const std::vector<Expect> lamp = {{"r", 1.0f}, {"g", 0x80 / 255.0f}, {"b", 0x40 / 255.0f},
                                      {"ambient_r", 0}, {"vx", kLampPosition[0]}, {"vy", kLampPosition[1]},
                                      {"vz", kLampPosition[2]}, {"near", 0}, {"far", kLampRange}};
    for (const Expect& e : lamp)
        EXPECT_NEAR(FieldF(lights[1], e.key), e.value, 1e-5f) << e.key;
}

// The camera the model draws with is the engine's: the device view and
// projection of the 3-D models' view snapshot (as a back end reads them)
// put the box's corners, the disc's centre and the quad's corners where the
// model projects them, to a hundredth of a pixel.
TEST_F(GfxSceneListingTest, CameraMatchesTheModel)
{
    ddirec::Reset();
    scene_ = GfxSceneCreate(GfxSceneOptions{});
    ASSERT_NE(scene_, nullptr);
    GfxSceneFrame(scene_);
    uint32_t view = 0;
    for (const std::string& line : ddirec::Decode())
        if (line.find("DRAW_GEOSET") != std::string::npos && GrDdiServices.modelGetTag(uint32_t(std::stoul(
                                                                      Field(line, "model")))) == 1)
            view = uint32_t(std::stoul(Field(line, "view")));
    ASSERT_NE(view, 0u);
    GrMatrix4 viewMatrix{}, projection{};
    Vec3 eye{};
    GrDdiServices.viewGetDeviceMatrices(view, &viewMatrix, &projection, &eye);

    using namespace gfxscene;
    std::vector<std::array<float, 3>> points;
    for (uint32_t c = 0; c < 8; ++c)
        points.push_back({(c & 1) ? kBoxMax[0] : kBoxMin[0], (c & 2) ? kBoxMax[1] : kBoxMin[1],
                          (c & 4) ? kBoxMax[2] : kBoxMin[2]});
    points.push_back({kDiscCentre[0], kDiscCentre[1], kDiscCentre[2]});
    for (uint32_t c = 0; c < 4; ++c)
        points.push_back({kQuadRect[(c & 1) ? 2 : 0], kQuadY, kQuadRect[(c & 2) ? 3 : 1]});
    std::string input;
    std::vector<std::array<float, 2>> engine;
    for (const auto& p : points) {
        // Row vectors, as the device layout is used: clip = (p, 1) view projection.
        float v[4] = {}, c[4] = {};
        const float q[4] = {p[0], p[1], p[2], 1};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                v[j] += q[i] * viewMatrix.m[i][j];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                c[j] += v[i] * projection.m[i][j];
        engine.push_back({(c[0] / c[3] + 1) / 2 * kWidth, (1 - c[1] / c[3]) / 2 * kHeight});
        char text[96];
        std::snprintf(text, sizeof text, "%.6f %.6f %.6f\n", p[0], p[1], p[2]);
        input += text;
    }
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR + "/Tools/Tests')\n" + R"(
import gfxscene_pixels as gp
scene = gp.Scene(256, 192)
for line in sys.stdin:
    x, y = scene.project([float(w) for w in line.split()])
    print("%.6f %.6f" % (x, y))
)";
    std::istringstream model(KvRunPython(script, input));
    for (const auto& e : engine) {
        float x = -1, y = -1;
        ASSERT_TRUE(model >> x >> y);
        EXPECT_NEAR(x, e[0], 0.01f);
        EXPECT_NEAR(y, e[1], 0.01f);
    }
}

// Without post-processing's targets (capabilities lacking 0x800) the frame
// takes the plain path: the scene straight into the back buffer and, once
// the bloom shows, the fallback quad over it with the grey of the bloom
// amount. Every model drawn, the fallback quad included, has real
// transforms (a model's start zeroed, which would collapse it to a point).
TEST_F(GfxSceneListingTest, PlainPathWithTheFallbackQuad)
{
    GrDeviceSetState(device_, 2, GR_STATE_CAPS, 0x10000 | 0x4000);
    scene_ = GfxSceneCreate(GfxSceneOptions{});
    ASSERT_NE(scene_, nullptr);
    ASSERT_EQ(PostProcGetResults()->enabledMask, 0u);
    for (int frame = 1; frame < 10; ++frame)
        GfxSceneFrame(scene_);
    ddirec::Reset();
    GfxSceneFrame(scene_);   // frame 10
    const char* const names[] = {"fallback", "box", "disc", "text", "quad"};
    std::vector<std::string> draws;
    for (const std::string& line : ddirec::Decode()) {
        if (line.find("SET_RENDER_TARGET") != std::string::npos)
            draws.push_back("target " + Field(line, "texture"));
        if (line.find("DRAW_GEOSET") == std::string::npos && line.find("DRAW_DYNASET") == std::string::npos)
            continue;
        const uint32_t model = uint32_t(std::stoul(Field(line, "model")));
        const uint32_t tag = GrDdiServices.modelGetTag(model);
        std::string draw = std::string("draw ") + (tag < 5 ? names[tag] : "?");
        if (tag == 0)
            draw += " colour=" + Field(line, "colour");
        uint32_t count = 0;
        const GrMatrix4* matrices = nullptr;
        GrDdiServices.modelGetDeviceTransforms(model, 0, &count, &matrices);
        ASSERT_GE(count, 1u) << draw;
        float scale = 0;
        for (int i = 0; i < 3; ++i)
            scale += matrices[0].m[i][i];
        draws.push_back(draw + (scale > 0.5f ? "" : " collapsed"));
    }
    // c = min(255, floor(0.25 x bloom x 255 + 128)) with the bloom amount of
    // frame 10 (gfxscene_model.py): 0.0643 gives 132 = 0x84.
    const std::string model = ReadFile(KV_SOURCE_DIR "/Tools/Tests/gfxscene_model.py");
    const std::string bloom = KvRunPython(std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                                          "/Tools/Tests')\nimport math, gfxscene_model as gm\n"
                                          "b = float(gm.postproc_states(10)[-1]['bloom'])\n"
                                          "print('%02x' % min(255, math.floor(0.25 * b * 255 + 128)))\n");
    ASSERT_EQ(bloom.size(), 3u);
    const std::string grey = bloom.substr(0, 2);
    EXPECT_EQ(draws, (std::vector<std::string>{"draw disc", "draw box", "draw quad", "draw text",
                                               "draw fallback colour=0x" + grey + grey + grey + grey}));
}

}   // namespace
