// Post-processing: the smoother against an independent numpy model, the
// parameters' activation and fade-out, the device qualification with the
// plain path and its brightening quad, and the pass chain on the recording
// back end with stand-in pass materials (amat.py images): pass order,
// target changes, resizes and a zero-size back buffer; the authored pass
// materials as a back end receives them, decoded by dx9s.py.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcData.h"
#include "Engine/Gr/PostProcInt.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

class PostProcTest : public grtex::GrTexFileTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and, in TearDown, goes down last, so the post-processing
        // work sits inside its lifetime.
        grtex::GrTexFileTest::SetUp();
        for (uint32_t p = 0; p < POSTPROC_PASS_COUNT; ++p)
            m_authored[p] = g_postProcPasses[p];
    }

    void TearDown() override
    {
        // Runs even when a failed ASSERT left a test before its own PostProcShutdown; after a test
        // that got that far it is a second call in a row. It comes before the table is restored,
        // so the passes end while their entries still point at the bytes they were set up with.
        PostProcShutdown();
        for (uint32_t p = 0; p < POSTPROC_PASS_COUNT; ++p)
            g_postProcPasses[p] = m_authored[p];
        grtex::GrTexFileTest::TearDown();
    }

    // Stand-in pass materials: one-texture passes and two-texture compositions.
    void StandInPasses()
    {
        // The table entries set below are raw pointers into these two members, so the vectors must
        // not be changed or freed while the passes are in use. Calling this again, as the loop
        // over unqualified devices does, replaces the bytes and then sets every pointer anew.
        m_one = Image("minimal");
        m_two = Image("two_textures");
        for (uint32_t p = 0; p < POSTPROC_PASS_COUNT; ++p) {
            const bool two = p >= POSTPROC_PASS_BLOOM;
            g_postProcPasses[p].bytes = two ? m_two.data() : m_one.data();
            g_postProcPasses[p].size = uint32_t(two ? m_two.size() : m_one.size());
        }
    }

    static grtex::Bytes Image(const std::string& name)
    {
        // The script is read as text and run with one request line, "image" and the name. The
        // reply is a word, a space and the image as hex digits, ended by a newline.
        std::ifstream file(std::string(KV_SOURCE_DIR "/Engine/Gr/Tests/amat.py"));
        std::stringstream script;
        script << file.rdbuf();
        const std::string out = KvRunPython(script.str(), "image " + name + "\n");
        const std::string hex = out.substr(out.find(' ') + 1);
        grtex::Bytes bytes;
        // Takes two digits per byte, so "4d41" gives 0x4d and 0x41. Testing i + 1 keeps the pair
        // inside the string, and the newline ends the image.
        for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
            bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }

    // Writes the four values that the tests use to steer qualification and target sizes. It can be
    // called again on a live device: the pass chain test does so to change the back-buffer size
    // between renders.
    static void Qualify(HGrDevice device, uint32_t caps, uint32_t memory, uint32_t w = 800, uint32_t h = 600)
    {
        // A device with no state set selected reports an index of GR_STATE_SETS or more. Set 0 is
        // selected first so that the index read next is a valid one to write to.
        if (GrDeviceGetStateSet(device) >= GR_STATE_SETS)
            GrDeviceSelectStateSet(device, 0);
        const uint32_t set = GrDeviceGetStateSet(device);
        GrDeviceSetState(device, set, GR_STATE_CAPS, caps);
        GrDeviceSetState(device, set, GR_STATE_VIDEO_MEMORY, memory);
        GrDeviceSetState(device, set, GR_STATE_WIDTH, w);
        GrDeviceSetState(device, set, GR_STATE_HEIGHT, h);
    }

    // The render-target ids the recorded records switch to.
    static std::vector<uint32_t> TargetIds()
    {
        // The ids keep the order of recording, so a test can compare the whole sequence of
        // switches. A switch to the back buffer appears as GR_ID_NONE.
        std::vector<uint32_t> ids;
        for (const ddirec::Exec& exec : ddirec::RecordsOf(DDI_OP_SET_RENDER_TARGET))
            ids.push_back(exec.Word(8));
        return ids;
    }

    grtex::Bytes m_one, m_two;
    // Copy of the table as it stood before the test, pointers and sizes only.
    PostProcPass m_authored[POSTPROC_PASS_COUNT] = {};
};

// A set of caps that qualifies. The unqualified cases each change one thing: they clear 0x800,
// clear 0x4000 or add 0x80, so a qualifying device needs the first two and must not have the
// third.
constexpr uint32_t kGoodCaps = 0x10000 | 0x800 | 0x4000;
// The least video memory that qualifies: the tests pass with this value and expect one less to be
// refused.
constexpr uint32_t kMemory = 0x2000000;

TEST_F(PostProcTest, SmootherMatchesAnIndependentModel)
{
    // The two components have targets of opposite sign and different size but share one time
    // constant, so a mix-up between components would show in the output.
    PostProcSmoother s;
    s.timeConstant = 0.7f;
    s.target[0] = 1.0f;
    s.target[1] = -2.0f;
    std::string values;
    // The step length cycles through 0.05, 0.10, 0.15 and 0.20, three rounds in all, so the result
    // must hold for uneven frame times and not just a fixed one.
    for (int i = 0; i < 12; ++i) {
        PostProcSmootherStep(&s, 2, 0.05f * float(i % 4 + 1));
        values += std::to_string(s.current[0]) + " " + std::to_string(s.current[1]) + "\n";
    }
    // The model is a critically damped spring with w = 2 / T, where k approximates exp(-x) by a
    // cubic series. First step for target 1: x = 0.05 x 2 / 0.7 = 0.1429, k = 0.8669, ch = -1 and
    // tmp = -0.1429, so the value becomes 1 - 1.1429 x 0.8669, about 0.0093. Everything stays in
    // float32, because double precision could change the printed digits.
    const std::string script = R"(
import numpy as np
T = np.float32(0.7); cur = np.zeros(2, np.float32); tgt = np.array([1, -2], np.float32); vel = np.zeros(2, np.float32)
out = []
for i in range(12):
    dt = np.float32(0.05) * np.float32(i % 4 + 1)
    w = np.float32(2) / T; x = w * dt
    k = np.float32(1) / (np.float32(1) + x + x * x / np.float32(2) + x * x * x / np.float32(6))
    ch = cur - tgt; tmp = (vel + w * ch) * dt
    vel = (vel - w * tmp) * k; cur = tgt + (ch + tmp) * k
    out.append("%f %f" % (cur[0], cur[1]))
print("\n".join(out))
)";
    // Compared as text: std::to_string and "%f" both print six decimals, and print adds the final
    // newline that the last line of values also has.
    EXPECT_EQ(KvRunPython(script), values);
}

// A reset brings every smoother to rest: the same calls after a reset give
// the same results as the first time, whatever moved before.
TEST_F(PostProcTest, ResetLeavesNothingMoving)
{
    // Samples two values that move over time, after setting bloom, tint and fade together. The
    // second run starts from whatever the first left behind, so any velocity or current value that
    // the reset misses changes its numbers.
    auto run = [] {
        PostProcReset();
        PostProcSetBloom(0.6f);
        PostProcSetTint(0xFFFF9060u, 0.35f, 0.8f);
        PostProcFadeIn(0.5f);
        std::vector<float> out;
        for (int i = 0; i < 5; ++i) {
            PostProcUpdate(1.0f / 30.0f);
            out.push_back(PostProcGetResults()->fade);
            out.push_back(PostProcGetResults()->bloomAmount);
        }
        return out;
    };
    // Compared exactly, without a tolerance: the same steps from the same state must give the same
    // floats.
    const std::vector<float> first = run();
    EXPECT_EQ(run(), first);
}

TEST_F(PostProcTest, ParametersActivateFadeAndReset)
{
    PostProcReset();
    PostProcFadeIn(0.5f);
    PostProcSetMotionBlur(0.6f, 1.2f);
    // A step of zero length takes in the new parameters without moving time on.
    PostProcUpdate(0.0f);
    // An inactive motion blur jumps to its values (at full weight only once faded in).
    EXPECT_EQ(PostProcGetResults()->parameterFlags, uint32_t(POSTPROC_MOTION_BLUR));
    // 200 steps of 0.05 make 10, twenty times the fade time of 0.5, so both the fade and the
    // smoothers have settled before the value is read.
    for (int i = 0; i < 200; ++i)
        PostProcUpdate(0.05f);
    EXPECT_NEAR(PostProcGetResults()->motion[0], 0.6f, 1e-3f);
    // A second call only moves the target: the strength eases toward it.
    PostProcSetMotionBlur(0.0f, 1.0f);
    // A single step must land strictly between the old value 0.6 and the new target 0. Reaching 0
    // would mean a jump, staying at 0.6 would mean the second call was lost.
    PostProcUpdate(0.05f);
    const float eased = PostProcGetResults()->motion[0];
    EXPECT_GT(eased, 0.0f);
    EXPECT_LT(eased, 0.6f);

    // A tint of strength 0 with saturation 0.5 is still visible.
    PostProcSetTint(0xFF8040C0u, 0.0f, 0.5f);
    for (int i = 0; i < 200; ++i)
        PostProcUpdate(0.05f);
    // frameFlags tells what the frame will show, so it must hold the tint although its strength is
    // 0: the saturation alone changes the picture. The red byte of the colour is 0x80, hence 128 /
    // 255 below.
    EXPECT_TRUE(PostProcGetResults()->frameFlags & POSTPROC_TINT);
    EXPECT_NEAR(PostProcGetResults()->tintColour[0], 128.0f / 255, 1e-3f);

    // Fading out at once ends every effect at the next update.
    PostProcFadeOut(0.0f);
    // The fade-out call alone is not enough; the flags are recomputed by this update.
    PostProcUpdate(0.05f);
    EXPECT_EQ(PostProcGetResults()->parameterFlags, 0u);
    EXPECT_EQ(PostProcGetResults()->frameFlags, 0u);
}

TEST_F(PostProcTest, UnqualifiedDevicesTakeThePlainPathWithTheBrighteningQuad)
{
    struct Case {
        uint32_t caps, memory;
    };
    for (const Case& c : {Case{kGoodCaps & ~0x800u, kMemory}, Case{kGoodCaps & ~0x4000u, kMemory},
                          Case{kGoodCaps, kMemory - 1}, Case{kGoodCaps | 0x80, kMemory}}) {
        // A new device for each case, so no state carries over from the one before.
        GrScopedDevice device;
        StandInPasses();
        Qualify(device.Get(), c.caps, c.memory);
        PostProcInit();
        // Initialisation still succeeds on such a device; only the mask of enabled effects is
        // empty.
        EXPECT_EQ(PostProcIsInitialized(), 1u);
        EXPECT_EQ(PostProcGetResults()->enabledMask, 0u) << std::hex << c.caps;
        PostProcShutdown();
    }
    // The grey of the quad.
    EXPECT_EQ(PostProcGreyOf(0.0f, 0), 128u);
    // The amount adds 255 / 4 = 63.75 to the neutral 128, and the sum 191.75 is cut, not rounded.
    EXPECT_EQ(PostProcGreyOf(1.0f, 0), 191u);   // floor(63.75 + 128)
    // The second argument halves the addition to 31.875.
    EXPECT_EQ(PostProcGreyOf(1.0f, 1), 159u);   // floor(31.875 + 128)
    // 3 x 63.75 + 128 is 319.25, which is held at 255 so that it fits a colour byte.
    EXPECT_EQ(PostProcGreyOf(3.0f, 0), 255u);

    // Bloom on an unqualified device: one clear, the scene and the quad, no targets.
    GrScopedDevice device;
    // No caps at all but enough memory, so the caps alone force the plain path.
    Qualify(device.Get(), 0, kMemory);
    PostProcInit();
    PostProcReset();
    PostProcFadeIn(0.1f);
    PostProcSetBloom(1.0f);
    for (int i = 0; i < 100; ++i)
        PostProcUpdate(0.05f);
    // Drops the records made by the setup, so the counts below belong to the one render.
    ddirec::Reset();
    const uint32_t black = 0;
    PostProcRender(0, nullptr, 0, nullptr, 1, &black);
    EXPECT_TRUE(TargetIds().empty());
    // ASSERT, because the next line indexes the first record and there must be one.
    ASSERT_EQ(ddirec::RecordsOf(DDI_OP_CLEAR).size(), 1u);
    EXPECT_EQ(ddirec::RecordsOf(DDI_OP_CLEAR)[0].Word(8), 3u);
    // The render is given no models of its own, so the only geoset drawn can be the quad.
    EXPECT_EQ(ddirec::RecordsOf(DDI_OP_DRAW_GEOSET).size(), 1u) << "the brightening quad";
    PostProcShutdown();
}

TEST_F(PostProcTest, PassChainOrderTargetsAndResizes)
{
    GrScopedDevice device;
    StandInPasses();
    Qualify(device.Get(), kGoodCaps, kMemory);
    PostProcInit();
    ASSERT_EQ(PostProcGetResults()->enabledMask, 0xFFFFFFFFu);
    // Targets are numbered from 1 to 3, and number 0 has no texture.
    ASSERT_NE(PostProcGetTarget(3), nullptr);
    EXPECT_EQ(PostProcGetTarget(0), nullptr);
    PostProcReset();
    PostProcFadeIn(0.1f);
    PostProcSetBloom(0.5f);
    for (int i = 0; i < 100; ++i)
        PostProcUpdate(0.05f);
    // The ids are read before the render, while the targets still have the size they got for 800 x
    // 600.
    const uint32_t t1 = grtex::IdOf(PostProcGetTarget(1)), t2 = grtex::IdOf(PostProcGetTarget(2)),
                   t3 = grtex::IdOf(PostProcGetTarget(3));
    ddirec::Reset();
    const uint32_t black = 0;
    PostProcRender(0, nullptr, 0, nullptr, 1, &black);
    // Scene into 3, downsample into 1, blur 1 -> 2 -> 1 -> 2 -> 1, compose into the back buffer.
    EXPECT_EQ(TargetIds(), (std::vector<uint32_t>{t3, t1, t2, t1, t2, t1, GR_ID_NONE}));

    // A larger back buffer resizes the targets on the next render.
    Qualify(device.Get(), kGoodCaps, kMemory, 1024, 768);
    // Changing the state does nothing to the targets by itself; they are resized inside this call,
    // so their ids are looked up again afterwards.
    PostProcRender(0, nullptr, 0, nullptr, 1, &black);
    ImgSize size = {};
    uint32_t levels = 0, flags = 0;
    DdiTextureGetInfo(grtex::IdOf(PostProcGetTarget(1)), &size, &levels, &flags);
    // Targets 1 and 2 are a quarter of the back buffer each way: 1024 / 4 = 256 and 768 / 4 = 192.
    // Target 3 has the full size.
    EXPECT_EQ(size.width, 256u);
    EXPECT_EQ(size.height, 192u);
    DdiTextureGetInfo(grtex::IdOf(PostProcGetTarget(3)), &size, &levels, &flags);
    EXPECT_EQ(size.width, 1024u);

    // A zero-size back buffer runs no pass, on this render or the next.
    Qualify(device.Get(), kGoodCaps, kMemory, 0, 0);
    ddirec::Reset();
    PostProcRender(0, nullptr, 0, nullptr, 1, &black);
    // Rendering twice checks the state that the first zero-size render leaves behind, not just the
    // change of size itself.
    PostProcRender(0, nullptr, 0, nullptr, 1, &black);
    EXPECT_TRUE(TargetIds().empty());
    // One clear per render: the plain part of the frame still runs without the passes.
    EXPECT_EQ(ddirec::RecordsOf(DDI_OP_CLEAR).size(), 2u);
    PostProcShutdown();
}

// The 4 floats of a named constant on the device (zeros when never set).
std::vector<float> ConstantOf(const GrScopedDevice& device, const char* name)
{
    // Looking a name up registers it if need be, so the id can lie beyond the constants that this
    // device holds. That case is answered with zeros below.
    const uint32_t id = GrMatConstRegisterVector(name);
    uint32_t count = 0;
    const float* data = nullptr;
    GrDeviceSlotGetConstants(device.Slot(), &count, &data);
    if (id >= count)
        return {0, 0, 0, 0};
    // Each id covers four floats, so id 2 is floats 8 to 11. They are copied out, so a later
    // render cannot change a result already taken.
    return std::vector<float>(data + 4 * id, data + 4 * id + 4);
}

TEST_F(PostProcTest, ComposeChoiceAndMotionBlurPath)
{
    GrScopedDevice device;
    StandInPasses();
    Qualify(device.Get(), kGoodCaps, kMemory);
    PostProcInit();
    ASSERT_EQ(PostProcGetResults()->enabledMask, 0xFFFFFFFFu);
    PostProcReset();
    PostProcFadeIn(0.1f);
    // Tint of strength 0, saturation 0.5: the bloom-and-saturation pass, no tint colour.
    PostProcSetTint(0xFF336699u, 0.0f, 0.5f);
    for (int i = 0; i < 100; ++i)
        PostProcUpdate(0.05f);
    const uint32_t black = 0;
    PostProcRender(0, nullptr, 0, nullptr, 0, &black);
    // Saturation reaches the pass as v x 0.98 + 0.008, so 0.5 gives 0.498.
    EXPECT_NEAR(ConstantOf(device, "PostProcSaturation")[0], 0.5f * 0.98f + 0.008f, 1e-5f);
    // Zeros show that the tint pass did not run. This has to be checked before any tint is
    // rendered on this device, because constants keep their last value.
    EXPECT_EQ(ConstantOf(device, "PostProcTintColor"), (std::vector<float>{0, 0, 0, 0}));
    // With strength the tint pass sets its colour and complement.
    PostProcSetTint(0xFF336699u, 0.5f, 0.5f);
    // The effect is already active, so strength and colour ease toward the new values and need
    // these steps to settle.
    for (int i = 0; i < 200; ++i)
        PostProcUpdate(0.05f);
    PostProcRender(0, nullptr, 0, nullptr, 0, &black);
    const std::vector<float> tint = ConstantOf(device, "PostProcTintColor");
    const std::vector<float> comp = ConstantOf(device, "PostProcTintColorComp");
    // The colour is ordered alpha, red, green, blue, while the constant starts with red: 0x33 /
    // 255 = 0.2. The strength follows in the fourth float, and the complement's blue is 1 - 0x99 /
    // 255 = 0.4.
    EXPECT_NEAR(tint[0], 0x33 / 255.0f, 1e-3f);
    EXPECT_NEAR(tint[3], 0.5f, 1e-3f);
    EXPECT_NEAR(comp[2], 1.0f - 0x99 / 255.0f, 1e-3f);

    // Motion blur alone: the scene and the pass on the back buffer, then a copy into target 3.
    PostProcReset();
    PostProcFadeIn(0.1f);
    PostProcSetMotionBlur(0.5f, 1.1f);
    for (int i = 0; i < 100; ++i)
        PostProcUpdate(0.05f);
    // Reset after the updates, so the missing target switches and the single copy describe this
    // frame alone.
    ddirec::Reset();
    PostProcRender(0, nullptr, 0, nullptr, 0, &black);
    EXPECT_TRUE(TargetIds().empty());
    EXPECT_EQ(ddirec::RecordsOf(DDI_OP_COPY_TO_TEXTURE).size(), 1u);
    const std::vector<float> motion = ConstantOf(device, "MotionBlur");
    // For the scale 1.1 the expected numbers equal (1.1 - 1) / 2 = 0.05 and 1 - 2 x 0.05 = 0.9.
    // The fourth float is the strength as set.
    EXPECT_NEAR(motion[0], 0.05f, 1e-4f);
    EXPECT_NEAR(motion[1], 0.9f, 1e-4f);
    EXPECT_NEAR(motion[3], 0.5f, 1e-4f);
    PostProcShutdown();
}

// A tint while the variant bloom is asked for (the pre-game scene's variant
// with a map environment's default tint, both values from outside code and
// files): the frame composes with the tint pass and its colour, no
// assertion; without the tint the variant pass runs.
TEST_F(PostProcTest, TintOverTheVariantBloomComposesWithTheTintPass)
{
    GrScopedDevice device;
    StandInPasses();
    Qualify(device.Get(), kGoodCaps, kMemory);
    PostProcInit();
    ASSERT_EQ(PostProcGetResults()->enabledMask, 0xFFFFFFFFu);
    PostProcReset();
    PostProcSetParams(1, 0.5f);
    // Unlike the tints set in the other tests, this one needs no fade-in: a single update shows it
    // at its full strength of 0.6.
    PostProcSetDefaultTint(0xFF204080u, 0.6f, 0.9f);
    PostProcUpdate(0.05f);
    // Both conditions are asserted first, since the test means nothing unless the tint and the
    // variant really are requested in the same frame. bloomVariant stays 1 even though the tint
    // pass is the one that composes.
    ASSERT_NE(PostProcGetResults()->frameFlags & POSTPROC_TINT, 0u);
    ASSERT_EQ(PostProcGetResults()->bloomVariant, 1u);
    const uint32_t black = 0;
    ddirec::Reset();
    PostProcRender(0, nullptr, 0, nullptr, 0, &black);
    const std::vector<float> tint = ConstantOf(device, "PostProcTintColor");
    ASSERT_EQ(tint.size(), 4u);
    EXPECT_NEAR(tint[0], 0x20 / 255.0f, 1e-3f);
    EXPECT_NEAR(tint[2], 0x80 / 255.0f, 1e-3f);
    EXPECT_NEAR(tint[3], 0.6f, 1e-3f);
    PostProcShutdown();
}

}  // namespace

// Each authored pass material loads, and its 'DX9S' chunk, taken through
// entry 26 as a back end takes it, decodes (dx9s.py, with d3dtok.py's
// disassembler and checker) to one "high" technique for vertex shader 1.1
// and pixel shader 2.0 with one pass over the pass's textures, bilinear
// clamped, and programs whose listings are their sources.
TEST_F(PostProcTest, AuthoredPassMaterialsCarryTheirPrograms)
{
    // What the decoder should print for one pass. The constant strings begin with a space because
    // they are appended straight after "shader 0" or "shader 1", and an empty string means the
    // program has no constants.
    struct Case {
        uint32_t pass;
        const char* vertex;
        const char* pixel;
        const char* vertexConstants;
        const char* pixelConstants;
        const char* renderStates;
        uint32_t textures;
    };
    // Shared by the tint and distortion passes, which use the same pixel program and differ in
    // their vertex programs.
    const char* tint = " BloomAmount=0/1 PostProcSaturation=1/1 PostProcTintColor=2/1 PostProcTintColorComp=3/1";
    const Case cases[] = {
        {POSTPROC_PASS_COPY, "quad.vsh", "copy.psh", " ScreenDimsInv=0/1", "", "-", 1},
        {POSTPROC_PASS_DOWNSAMPLE, "downsample.vsh", "downsample.psh", " ScreenDimsInv=0/1", "", "-", 1},
        {POSTPROC_PASS_BLUR_H, "blur_x.vsh", "blur.psh", " ScreenDimsInv=0/1 BlurParams=1/1", "", "-", 1},
        {POSTPROC_PASS_BLUR_V, "blur_y.vsh", "blur.psh", " ScreenDimsInv=0/1 BlurParams=1/1", "", "-", 1},
        {POSTPROC_PASS_MOTION, "motion.vsh", "motion.psh", " ScreenDimsInv=0/1 MotionBlur=1/1", " MotionBlur=0/1",
         "19=5 20=6 27=1", 1},
        {POSTPROC_PASS_BLOOM, "quad2.vsh", "bloom.psh", " ScreenDimsInv=0/1", " BloomAmount=0/1", "-", 2},
        {POSTPROC_PASS_BLOOM_VARIANT, "quad2.vsh", "bloom_variant.psh", " ScreenDimsInv=0/1", " BloomAmount=0/1", "-",
         2},
        {POSTPROC_PASS_BLOOM_SATURATION, "quad2.vsh", "bloom_saturation.psh", " ScreenDimsInv=0/1",
         " BloomAmount=0/1 PostProcSaturation=1/1", "-", 2},
        {POSTPROC_PASS_BLOOM_TINT, "quad2.vsh", "bloom_tint.psh", " ScreenDimsInv=0/1", tint, "-", 2},
        {POSTPROC_PASS_DISTORTION, "distortion.vsh", "bloom_tint.psh", " ScreenDimsInv=0/1 DistortAFT=1/1", tint, "-",
         2},
    };
    // A file that cannot be opened reads as empty text, so the check names it instead of leaving
    // only a mismatch in the long comparison.
    auto source = [](const std::string& name) {
        std::ifstream file(std::string(KV_SOURCE_DIR "/Tools/PostProcPasses/") + name);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_FALSE(text.str().empty()) << name;
        return text.str();
    };
    std::ifstream file(std::string(KV_SOURCE_DIR "/Engine/Gr/Tests/dx9s.py"));
    std::stringstream script;
    // The script runs from text rather than as a file with arguments, so its argument, the Tools
    // directory, is put in place by a line ahead of it.
    script << "import sys\nsys.argv[1:] = ['" KV_SOURCE_DIR "/Tools']\n" << file.rdbuf();

    // Stops here when the pass data is absent, before any table entry is used to create a
    // material.
    ASSERT_TRUE(PostProcPassDataPresent());
    GrScopedDevice device;
    const HGrTexture textures[2] = {grtex::MakeTexture(grtex::NoiseArgb(8, 8, 1), 8, 8, 0),
                                    grtex::MakeTexture(grtex::NoiseArgb(8, 8, 2), 8, 8, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        const PostProcPass& pass = g_postProcPasses[c.pass];
        // Both textures are offered but only the first c.textures are counted, so one-texture
        // passes take just the first.
        const HGrMaterial material = GrMaterialCreateFromData(pass.size, pass.bytes, c.textures, textures, 0, nullptr,
                                                              992);
        ASSERT_NE(material, nullptr);
        GrMaterialRenderInfo info{};
        GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
        const uint8_t* chunk =
            GrDdiServices.materialDefGetChunk(info.definitionId, GR_CHUNK_DX9S, nullptr, nullptr, nullptr);
        ASSERT_NE(chunk, nullptr);
        uint32_t size = 0;
        // The chunk's length field sits at byte 4 and leaves out the 8-byte header, so size + 8
        // bytes are sent. A size of 100 gives 108 bytes, or 216 hex digits.
        std::memcpy(&size, chunk + 4, 4);
        std::string hex;
        for (uint32_t i = 0; i < size + 8; ++i) {
            // Two digits and the terminating zero.
            char byte[3];
            std::snprintf(byte, sizeof(byte), "%02x", chunk[i]);
            hex += byte;
        }
        // The expected text is assembled in the order in which the decoder prints: textures,
        // technique, pass, then the pixel and the vertex program. Any extra or missing line fails
        // the comparison.
        std::string expected = "textures " + std::to_string(c.textures) + "\n";
        for (uint32_t t = 0; t < c.textures; ++t)
            expected += "texture " + std::to_string(t) + " 1=3 2=3 5=2 6=2 7=0\n";
        // The versions carry the major number in the high byte: 0x0101 is vertex shader 1.1 and
        // 0x0200 is pixel shader 2.0.
        expected += "technique high 0x0101 0x0200 1\n";
        // "ps 0 vs 1" refers to the shader numbers in the two blocks that follow.
        expected += std::string("pass ") + c.renderStates + " textures " + (c.textures == 2 ? "0 1" : "0") +
                    " ps 0 vs 1 stages 0\n";
        // The source file must match the disassembly to the letter, including the newline at its
        // end that puts "end, valid" on its own line.
        expected += std::string("shader 0") + c.pixelConstants + "\n" + source(c.pixel) + "end, valid\n";
        expected += std::string("shader 1") + c.vertexConstants + "\n" + source(c.vertex) + "end, valid\n";
        EXPECT_EQ(KvRunPython(script.str(), hex + "\n"), expected);
        HandleClose(material);
    }
    // The textures are closed after the loop, once every material made from them has been closed.
    HandleClose(textures[0]);
    HandleClose(textures[1]);
}

// A post-processed frame with the authored passes, end to end: the records
// as ddi.py decodes them (render targets, the textures each pass samples)
// with, at each material record, the pass whose 'DX9S' chunk the back end
// receives through entry 26 and the device's constants that pass names.
TEST_F(PostProcTest, AuthoredFrameListing)
{
    GrScopedDevice device;
    Qualify(device.Get(), kGoodCaps, kMemory);
    PostProcInit();
    ASSERT_EQ(PostProcGetResults()->enabledMask, 0xFFFFFFFFu);
    PostProcReset();
    PostProcFadeIn(0.1f);
    PostProcSetBloom(0.5f);
    // 20 units of time, longer than in the other tests, because the bloom amount is printed to
    // five significant digits and must have settled that far.
    for (int i = 0; i < 400; ++i)
        PostProcUpdate(0.05f);
    const uint32_t black = 0;
    // This first render is left out of the listing, so the records that build the models do not
    // appear in it.
    PostProcRender(0, nullptr, 0, nullptr, 1, &black);   // makes the pass models

    // Indexed by pass number, as is passConstants, so both must follow the order of the
    // enumerators. The empty lists belong to tint and distortion, which do not appear in this
    // frame.
    const char* const passNames[POSTPROC_PASS_COUNT] = {
        "copy", "downsample", "blur-h", "blur-v", "motion", "bloom", "variant", "saturation", "tint", "distortion"};
    const std::vector<std::vector<const char*>> passConstants = {
        {"ScreenDimsInv"}, {"ScreenDimsInv"}, {"ScreenDimsInv", "BlurParams"}, {"ScreenDimsInv", "BlurParams"},
        {"ScreenDimsInv", "MotionBlur"}, {"ScreenDimsInv", "BloomAmount"}, {"ScreenDimsInv", "BloomAmount"},
        {"ScreenDimsInv", "BloomAmount", "PostProcSaturation"}, {}, {}};
    std::vector<std::string> materials;
    ddirec::Reset();
    // Called as each material record arrives, which is the moment to read the constants: the next
    // pass may overwrite them, and after the render only the last values would be left.
    ddirec::SetScript(DDI_OP_SET_MATERIAL, [&](const ddirec::Context& context, DdiRecord* record) {
        uint32_t definition = 0;
        std::memcpy(&definition, reinterpret_cast<const uint8_t*>(record) + 8, 4);
        const uint8_t* chunk =
            context.services->materialDefGetChunk(definition, GR_CHUNK_DX9S, nullptr, nullptr, nullptr);
        // Stays as it is when no pass matches, so an unknown material shows up in the listing.
        std::string line = "pass ?";
        for (uint32_t p = 0; chunk != nullptr && p < POSTPROC_PASS_COUNT; ++p) {
            const PostProcPass& pass = g_postProcPasses[p];
            uint32_t size = 0;
            std::memcpy(&size, chunk + 4, 4);
            // The pass is recognised by comparing bytes at the end of its image: an image of 500
            // bytes and a chunk of 92 + 8 start the comparison at 400. If the chunk is larger than
            // the image this subtraction wraps, so the size test below must stay ahead of the
            // memcmp.
            const uint32_t at = pass.size - (size + 8);   // the chunk is the image's last
            if (size + 8 <= pass.size && std::memcmp(pass.bytes + at, chunk, size + 8) == 0) {
                line = std::string("pass ") + passNames[p];
                for (const char* name : passConstants[p]) {
                    char text[96];
                    const std::vector<float> v = ConstantOf(device, name);
                    std::snprintf(text, sizeof(text), " %s={%.5g,%.5g,%.5g,%.5g}", name, v[0], v[1], v[2], v[3]);
                    line += text;
                }
            }
        }
        materials.push_back(line);
        return 1u;
    });
    PostProcRender(0, nullptr, 0, nullptr, 1, &black);

    // Ids are turned into names so that the listing does not depend on the numbers handed out. The
    // decoder writes the back buffer as "none".
    std::map<std::string, std::string> names = {{"none", "back"}};
    for (uint32_t t = 1; t <= 3; ++t)
        names[std::to_string(grtex::IdOf(PostProcGetTarget(t)))] = "T" + std::to_string(t);
    // Cuts one value out of a decoded line. The leading space in the search keeps a key from
    // matching the tail of a longer one; the + 2 skips that space and the equals sign. For the
    // last field the second find gives npos, and substr then runs to the end of the line.
    auto field = [](const std::string& line, const std::string& key) {
        const size_t at = line.find(" " + key + "=");
        const size_t start = at + key.size() + 2;
        return at == std::string::npos ? std::string() : line.substr(start, line.find(' ', start) - start);
    };
    std::vector<std::string> listing;
    // The nth material line in the decoded text belongs to the nth entry gathered by the callback,
    // since both follow the order of recording.
    size_t material = 0;
    for (const std::string& line : ddirec::Decode()) {
        if (line.find("SET_RENDER_TARGET") != std::string::npos) {
            listing.push_back("target " + names[field(line, "texture")]);
        } else if (line.find("CLEAR") != std::string::npos) {
            listing.push_back("clear " + field(line, "flags"));
        } else if (line.find("SET_MATERIAL") != std::string::npos) {
            listing.push_back(material < materials.size() ? materials[material++] : "pass missing");
        } else if (line.find("SET_TEXTURES") != std::string::npos) {
            uint32_t count = 0;
            const uint32_t* ids = nullptr;
            // The record names a collage, not the textures themselves, so the ids are fetched
            // through the same services a back end uses.
            GrDdiServices.collageGetTextureIds(uint32_t(std::stoul(field(line, "collage"))), &count, &ids);
            std::string textures = "textures";
            for (uint32_t i = 0; i < count; ++i)
                textures += " " + names[std::to_string(ids[i])];
            listing.push_back(textures);
        } else if (line.find("DRAW_GEOSET") != std::string::npos) {
            listing.push_back("draw");
        }
    }
    // v = 0.5 x 0.98 + 0.008; the quarter targets are 200 x 150.
    EXPECT_EQ(listing, (std::vector<std::string>{
                           "target T3",
                           "clear 3",
                           "target T1",
                           "pass downsample ScreenDimsInv={0.00125,0.0016667,0,0}",
                           "textures T3",
                           "draw",
                           "target T2",
                           "pass blur-h ScreenDimsInv={0.00125,0.0016667,0,0} BlurParams={0.005,0.0066667,0,1}",
                           "textures T1",
                           "draw",
                           "target T1",
                           "pass blur-v ScreenDimsInv={0.00125,0.0016667,0,0} BlurParams={0.005,0.0066667,0,1}",
                           "textures T2",
                           "draw",
                           "target T2",
                           "pass blur-h ScreenDimsInv={0.00125,0.0016667,0,0} BlurParams={0.005,0.0066667,0,1}",
                           "textures T1",
                           "draw",
                           "target T1",
                           "pass blur-v ScreenDimsInv={0.00125,0.0016667,0,0} BlurParams={0.005,0.0066667,0,1}",
                           "textures T2",
                           "draw",
                           "target back",
                           "pass bloom ScreenDimsInv={0.00125,0.0016667,0,0} BloomAmount={0.498,0.498,0.498,0.498}",
                           "textures T3 T1",
                           "draw",
                       }));
    // Comes last, because the names in the listing were read from the live targets.
    PostProcShutdown();
}
