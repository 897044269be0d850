// Content layers and opacity, the blinking layer, the modal shade, the flat
// frame order and the draw list, read from the engine fake's records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "TestSupport/KvTest.h"

namespace {

// The statement is variadic so that calls with commas between their arguments pass through the
// macro whole.
#define EXPECT_CONTENT_ASSERTS(check, ...) KV_EXPECT_ASSERTS("FrContent\\.cpp", check, __VA_ARGS__)

// Global because the log sink is a plain function and cannot reach the fixture; SetUp empties it,
// so each test sees only its own lines.
std::vector<std::string> g_log;

// Each UTF-16 unit is narrowed to one char, which keeps ASCII intact; other characters would not
// compare reliably.
void CaptureLog(int32_t, const char16_t* text)
{
    g_log.emplace_back(text, text + StrLenW(text));
}

// Looks through everything logged since SetUp, so a line from an earlier step of the same test
// also counts. A check that a message came again would have to clear g_log first.
bool Logged(const std::string& part)
{
    return std::any_of(g_log.begin(), g_log.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// What a test frame builds: per layer, the outlines (their rectangles) it
// adds when message 8 names the layer.
using Content = std::map<uint32_t, std::vector<Rect4>>;

// Runs frames whose content is a table of rectangles and holds each test to a strict balance:
// after tear-down the live handle count must be what it was before set-up, so a test that receives
// a model or creates an image list must close it.
class FrContent : public FrLayoutTest {
protected:
    void SetUp() override
    {
        // Counted before the base fixture creates anything, so that what it makes and later
        // releases cancels out in the comparison at tear-down.
        m_handles = HandleLiveCount();
        FrLayoutTest::SetUp();
        g_log.clear();
        LogAddSink(CaptureLog);
        // Lets the root finish its first build, so a test's own updates start from a settled tree.
        Update(0);
    }
    void TearDown() override
    {
        // The order matters: frames go first and release their models, then the texture cache
        // gives up the textures it keeps, and only then are handles counted. Counting earlier
        // would report cached textures as leaks.
        FrLayoutTest::TearDown();
        LogRemoveSink(CaptureLog);
        FrFlushTextureCache();
        EXPECT_EQ(HandleLiveCount(), m_handles) << "a model or frame handle was left open";
        EXPECT_EQ(GrFakeLiveCount('m'), 0u);
        EXPECT_EQ(GrFakeLiveCount('a'), 0u);
    }

    // A frame of procedure n at (x, y) of w x h under parent, building content.
    HFrame Frame(int n, HFrame parent, float x, float y, float w, float h, Content content, uint32_t style = 0)
    {
        // Content, build counter and handler all belong to the procedure number and not to the
        // frame, so two frames of one test need different values of n. The handler reads the table
        // at each build and not at creation.
        m_content[n] = std::move(content);
        Rec(n).handler = [this, n](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (record->message != FR_MSG_BUILD) return std::nullopt;
            // Counts build messages, not layers: a first build that fills layers 4 and 6 adds 1.
            ++m_builds[n];
            const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
            for (const auto& [layer, rects] : m_content[n]) {
                // The mask names the layers wanted now, and adding to another one asserts. With
                // 0x40, layer 6 gives 0x40 >> 6 & 1 = 1 and is filled, while layer 4 gives 4 & 1 =
                // 0 and is skipped.
                if ((build->layers >> layer & 1) == 0) continue;
                for (const Rect4& r : rects) FrAddOutline(record->frame, r.data(), 0xFF000000u | layer, ~0u, layer, nullptr);
            }
            return 0;
        };
        const HFrame frame = FrCreate(parent, style, 0, RecProcAt(n), 0, nullptr);
        // Size and layout come before the caller's next Update, because a frame with an empty
        // client rectangle is not built at all.
        SetPos(frame, x, y, w, h);
        FrDrainLayoutQueue();
        return frame;
    }

    static void Update(float dt) { FrContentUpdate(dt); }

    std::map<int, Content> m_content;
    std::map<int, int> m_builds;
    uint32_t m_handles = 0;
};

// The fake ids of a layer's models (the shade first for layer 0).
std::vector<uint64_t> LayerIds(HFrame frame, uint32_t layer)
{
    // The ids keep the order in which the layer hands out its models, so the results can be
    // compared with a render batch directly.
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    std::vector<uint64_t> ids;
    for (HGrModel model : models) ids.push_back(GrFakeIdOf(model));
    return ids;
}

// The fake's record can still be read after the model is closed, which is how a test sees alive
// turn false. Ids are 64 bits wide in the call records and 32 bits here, hence the cast.
const GrFakeModel& Model(uint64_t id) { return GrFakeModelRec(uint32_t(id)); }

// The render batches and viewports of the last draw.
std::vector<std::string> DrawCalls()
{
    // Keeps the two kinds of call in the order they were made and drops the rest, so the expected
    // lists show which viewport each batch was drawn under.
    std::vector<std::string> out;
    for (const GrFakeCall& call : GrFakeCalls()) {
        std::string line;
        if (call.fn == "GrDeviceRender") {
            line = "render";
            for (uint64_t id : call.ids) line += " " + std::to_string(id);
        } else if (call.fn == "GrDeviceSetViewport") {
            line = "viewport";
            char text[64];
            for (float v : call.values) {
                // %g drops trailing zeros, so 0.25 and 1 appear as \"0.25\" and \"1\" in the
                // expected strings.
                std::snprintf(text, sizeof text, " %g", double(v));
                line += text;
            }
        } else {
            continue;
        }
        out.push_back(line);
    }
    return out;
}

std::string Dump(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::vector<std::string> Draw(float elapsed = 0.016f)
{
    // Cleared first, so the returned lines belong to this draw alone.
    GrFakeCalls().clear();
    FrDraw(elapsed);
    return DrawCalls();
}

std::string Ids(const std::vector<uint64_t>& ids)
{
    // Joined by single spaces, as DrawCalls writes them, so \"render \" plus this string equals a
    // whole batch line.
    std::string out;
    for (uint64_t id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
}

// Rebuilding ------------------------------------------------------------------------------------

TEST_F(FrContent, LayersAreBuiltOnceAndOnlyWhileBeingBuilt)
{
    const HFrame frame = Frame(0, 0, 100, 100, 200, 100, {{4, {{0, 0, 10, 10}}}, {6, {{0, 0, 20, 20}}}});
    Update(0);
    EXPECT_EQ(m_builds[0], 1);
    EXPECT_EQ(LayerIds(frame, 4).size(), 1u);
    EXPECT_EQ(LayerIds(frame, 6).size(), 1u);
    const uint64_t layer4 = LayerIds(frame, 4)[0];
    // Only the invalid layers are rebuilt: layer 6's model is replaced, 4's stays.
    FrInvalidateLayers(frame, 1u << 6);
    Update(0);
    EXPECT_EQ(m_builds[0], 2);
    EXPECT_EQ(LayerIds(frame, 4)[0], layer4);
    // Ids are handed out one after another and the content map is walked in layer order, so the
    // first layer 6 model is the one right after layer 4's.
    EXPECT_FALSE(Model(layer4 + 1).alive) << "the old layer-6 model was closed";
    EXPECT_EQ(Model(LayerIds(frame, 4)[0]).views, 1u) << "attached to its view once";

    // Adding to a layer outside the build mask, or outside any build, asserts.
    m_content[0] = {{5, {{0, 0, 1, 1}}}};
    // This handler ignores the mask and adds to layer 5, while only layer 4 is invalidated below,
    // so the build has to assert.
    Rec(0).handler = [](const FrMsgRecord* record, uintptr_t, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_BUILD) return std::nullopt;
        const float r[4] = {0, 0, 1, 1};
        FrAddOutline(record->frame, r, ~0u, ~0u, 5, nullptr);
        return 0;
    };
    FrInvalidateLayers(frame, 1u << 4);
    EXPECT_CONTENT_ASSERTS("layer is not being built", Update(0));
    // Layer 4 itself is refused here because no build is running, whatever its state.
    const float r[4] = {0, 0, 1, 1};
    EXPECT_CONTENT_ASSERTS("layer is not being built", FrAddOutline(frame, r, ~0u, ~0u, 4, nullptr));
}

TEST_F(FrContent, SelfInvalidationIsRebuiltInTheSameTickAndLogged)
{
    const HFrame frame = Frame(0, 0, 0, 0, 100, 100, {});
    int builds = 0;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t, void*) -> std::optional<uint32_t> {
        // The count is raised for build messages only, as && tests the message first. The first
        // build marks layer 4 again, 0x10 or 16 in the log line, and the second leaves it alone,
        // so one Update makes two builds.
        if (record->message == FR_MSG_BUILD && ++builds == 1) FrInvalidateLayers(record->frame, 0x10);
        return std::nullopt;
    };
    Update(0);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(Logged("Frame: Cyclical model invalidation detected (layers:16)"));
    // A frame that never stops is cut short, not looped on forever.
    Rec(0).handler = [](const FrMsgRecord* record, uintptr_t, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_BUILD) FrInvalidateLayers(record->frame, 0x10);
        return std::nullopt;
    };
    // The previous handler left the frame fully built, so it must be invalidated for the endless
    // one to be called at all.
    FrInvalidate(frame);
    Update(0);
    EXPECT_TRUE(Logged("the rest waits for the next update"));
    // With the handler gone, the invalidation left over from the cut-off loop is worked off here
    // and does not start the loop again.
    Rec(0).handler = nullptr;
    Update(0);
}

TEST_F(FrContent, HiddenOrEmptyFramesHoldNoModelsAndRebuildWhenShown)
{
    const HFrame frame = Frame(0, 0, 0, 0, 100, 100, {{4, {{0, 0, 10, 10}}}});
    Update(0);
    ASSERT_EQ(LayerIds(frame, 4).size(), 1u);
    // The second argument of FrSetState holds the bits to set and the third those to clear; the
    // frame is shown again below with the two swapped.
    FrSetState(FrResolve(frame), FR_STATE_HIDDEN, 0, 0);
    Update(0);
    EXPECT_TRUE(LayerIds(frame, 4).empty());
    // As the mask still names every layer, showing the frame is enough to bring the models back,
    // with no call to invalidate.
    EXPECT_EQ(FrResolve(frame)->content.invalid, FR_LAYERS_ALL) << "the invalid mask stays";
    FrSetState(FrResolve(frame), 0, FR_STATE_HIDDEN, 0);
    Update(0);
    EXPECT_EQ(LayerIds(frame, 4).size(), 1u);

    // An empty client rectangle: nothing is built.
    const int before = m_builds[0];
    // Zero in one direction is enough to make the rectangle empty; the height stays 100.
    const float size[2] = {0, 100};
    FrSetSize(frame, size);
    FrDrainLayoutQueue();
    Update(0);
    EXPECT_EQ(m_builds[0], before);
    EXPECT_TRUE(LayerIds(frame, 4).empty());
}

TEST_F(FrContent, AddOperationsSnapRectanglesAndHandOutModels)
{
    HGrModel kept = nullptr;
    // These two start as a non-null value so that finding nullptr later proves the add operation
    // wrote to them, even when it made no model.
    HGrModel empty = reinterpret_cast<HGrModel>(1);
    HGrModel missing = reinterpret_cast<HGrModel>(1);
    GrFakeFailTexture(u"Missing.tga");
    const HFrame frame = Frame(0, 0, 0, 0, 100, 100, {});
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_BUILD) return std::nullopt;
        const uint32_t tex[2] = {32, 16};
        const float pos[2] = {0, 0}, size[2] = {32, 16};
        // Traced through the rounding: 0.005 gives 0, 1.2 gives ceil(1.19) = 2, 10.01 gives 10 and
        // 20.5 gives ceil(20.49) = 21. The 0.01 keeps a tiny excess from adding a pixel.
        const float rect[4] = {0.005f, 1.2f, 10.01f, 20.5f};
        FrAddTexture(record->frame, rect, u"Skin.tga", tex, pos, size, 0, 0, 4, &kept);
        // Left and right are both 5, so the rectangle has no width and yields no model.
        const float flat[4] = {5, 5, 5, 9};
        FrAddTexture(record->frame, flat, u"Skin.tga", tex, pos, size, 0, 0, 4, &empty);
        FrAddTexture(record->frame, rect, u"Missing.tga", tex, pos, size, 0, 0, 4, &missing);
        // One model may be in two layers at once; a count of 0 with a null array is accepted and
        // adds nothing.
        FrAddModels(record->frame, 1, &kept, 6);
        FrAddModels(record->frame, 0, nullptr, 6);
        return 0;
    };
    Update(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(Logged("Missing.tga"));
    EXPECT_EQ(LayerIds(frame, 4), (std::vector<uint64_t>{GrFakeIdOf(kept)}));
    EXPECT_EQ(LayerIds(frame, 6), (std::vector<uint64_t>{GrFakeIdOf(kept)}));
    // Every coordinate c becomes ceil(c - 0.01) in whole pixels.
    const GrFakeGeoset& geoset = GrFakeGeosetRec(Model(GrFakeIdOf(kept)).geosets[0]);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    // A vertex takes five floats, of which the first two are x and y; the loop gathers their
    // bounding box.
    for (size_t v = 0; v < geoset.vertices.size(); v += 5) {
        x0 = std::min(x0, geoset.vertices[v]);
        x1 = std::max(x1, geoset.vertices[v]);
        y0 = std::min(y0, geoset.vertices[v + 1]);
        y1 = std::max(y1, geoset.vertices[v + 1]);
    }
    EXPECT_EQ((Rect4 {x0, y0, x1, y1}), (Rect4 {0, 2, 10, 21}));
    // The model handed out is a reference of the test's own, beside those the layers hold; left
    // open, it would fail the handle count at tear-down.
    HandleClose(kept);
    // The handler refers to locals of this test, so it must be gone before they are.
    Rec(0).handler = nullptr;
}

TEST_F(FrContent, TheDefaultElementProcDrawsTheBackgroundInItsLayerColour)
{
    // No handler is set, so what layer 0 holds can come only from the default procedure below the
    // recording one.
    Rec(1).base = FrDefaultElementProc;
    const HFrame frame = FrCreate(0, 0, 0, RecProcAt(1), 0, nullptr);
    SetPos(frame, 10, 10, 50, 40);
    FrDrainLayoutQueue();
    Update(0);
    const std::vector<uint64_t> background = LayerIds(frame, 0);
    ASSERT_EQ(background.size(), 1u) << GrFakeDump();
    const GrFakeMaterial& material = GrFakeMaterialRec(Model(background[0]).materials[0]);
    EXPECT_EQ(GrFakeTextureRec(material.textures[0]).colour, 0xFF000000u);
    EXPECT_EQ(material.flags, 0x3E0u);
}

// Opacity -----------------------------------------------------------------------------------------

TEST_F(FrContent, FadesContinueFromTheCurrentOpacity)
{
    const HFrame frame = Frame(0, 0, 0, 0, 100, 100, {{4, {{0, 0, 10, 10}}}});
    Update(0);
    const uint64_t model = LayerIds(frame, 4)[0];
    FrFadeAlpha(frame, 0, 1.0f, 0.0f, 1.0f);
    Update(0.5f);
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.5f);
    // Half opacity is 0.5 * 255 = 127.5, rounded up to 128.
    EXPECT_EQ(Model(model).alpha, 128u);
    // Restarted halfway over 2 s: no jump, then half the speed.
    FrFadeAlpha(frame, 0, 1.0f, 0.0f, 2.0f);
    Update(0);
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.5f);
    Update(0.5f);
    // The second fade also names 1 to 0, but takes over at 0.5 and moves 1 / 2 a second: 0.5 - 0.5
    // * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.25f);
    // Flag 4 starts from the start; duration 0 ends at the next tick.
    FrFadeAlpha(frame, FR_FADE_FROM_START, 0.8f, 0.3f, 0.0f);
    // The start value holds at once, before any update has run.
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.8f);
    Update(0);
    // An update of 0 seconds is enough to finish a fade of duration 0.
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.3f);
    EXPECT_EQ(FrResolve(frame)->content.fadeList, 0u) << "the fade ended";
}

TEST_F(FrContent, OpacityZeroHidesAndReleasesModelsAndRaisingItRebuilds)
{
    const HFrame frame = Frame(0, 0, 0, 0, 100, 100, {{4, {{0, 0, 10, 10}}}});
    Update(0);
    FrSetAlpha(frame, 0.0f);
    // The state bit changes inside FrSetAlpha, but the models are released and rebuilt only by the
    // next Update; the checks around each call rely on that.
    EXPECT_NE(FrResolve(frame)->state & FR_STATE_TRANSPARENT, 0u);
    Update(0);
    EXPECT_TRUE(LayerIds(frame, 4).empty());
    FrSetAlpha(frame, 0.6f);
    EXPECT_EQ(FrResolve(frame)->state & FR_STATE_TRANSPARENT, 0u);
    Update(0);
    ASSERT_EQ(LayerIds(frame, 4).size(), 1u);
    // 0.6 * 255 = 153. The rebuilt model must start with it, as no further opacity change follows
    // to set it.
    EXPECT_EQ(Model(LayerIds(frame, 4)[0]).alpha, 153u) << "new models take the effective opacity";
}

TEST_F(FrContent, OwnAlphaFramesGetMessage27AndTopLevelChildrenKeepTheirOpacity)
{
    const HFrame parent = Frame(0, 0, 0, 0, 300, 300, {{4, {{0, 0, 10, 10}}}});
    const HFrame own = Frame(1, parent, 0, 0, 50, 50, {{4, {{0, 0, 10, 10}}}});
    const HFrame top = Frame(2, parent, 60, 60, 50, 50, {{4, {{0, 0, 10, 10}}}}, FR_STYLE_TOP_LEVEL);
    Update(0);
    // From here on the frame's opacity is reported by message and no longer written into its
    // models. The calls come before the handler is set, so only the parent's change is recorded.
    FrSetOwnAlpha(own, 1);
    FrSetAlpha(own, 0.5f);
    std::vector<float> received;
    Rec(1).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_OPACITY) received.push_back(*reinterpret_cast<const float*>(arg));
        return std::nullopt;
    };
    FrSetAlpha(parent, 0.4f);
    // The message carries the parent's opacity times the frame's own, about 0.2, and arrives
    // during FrSetAlpha with no update between. The product is written in the same order so that
    // the floats match exactly.
    EXPECT_EQ(received, (std::vector<float>{0.4f * 0.5f}));
    EXPECT_EQ(Model(LayerIds(own, 4)[0]).alpha, 255u) << "its models keep their alpha";
    EXPECT_EQ(Model(LayerIds(parent, 4)[0]).alpha, 102u);
    EXPECT_EQ(Model(LayerIds(top, 4)[0]).alpha, 255u) << "a top-level child keeps its own opacity";
    Rec(1).handler = nullptr;
}

TEST_F(FrContent, AFadeWithFlagZeroDestroysTheFrameAtTheNextTick)
{
    const HFrame frame = Frame(0, 0, 0, 0, 100, 100, {{4, {{0, 0, 10, 10}}}});
    Update(0);
    FrFadeAlpha(frame, FR_FADE_DESTROY | FR_FADE_FOCUS, 1.0f, 0.2f, 0.1f);
    // The whole duration passes in this step, so the fade is at its end, yet the frame lives until
    // the next update; even one of 0 seconds then destroys it.
    Update(0.1f);
    EXPECT_EQ(FrIsValid(frame), 1u);
    EXPECT_EQ(FrGetFocus(), frame) << "focus first";
    Update(0);
    EXPECT_EQ(FrIsValid(frame), 0u);
    EXPECT_EQ(GrFakeLiveCount('m'), 0u);
}

TEST_F(FrContent, TheModalShadeDarkensToTwentyPercentOverAQuarterSecond)
{
    const HFrame modal = Frame(0, 0, 100, 100, 200, 100, {}, FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL);
    Update(0);
    const std::vector<uint64_t> layer0 = LayerIds(modal, 0);
    ASSERT_EQ(layer0.size(), 1u) << "the shade before the frame's own layer 0";
    // The reference is read again after each update below, so the shade has to remain the same
    // model while its alpha changes.
    const GrFakeModel& shade = Model(layer0[0]);
    // Over the whole root (1024 x 768), in the root's client view.
    const GrFakeGeoset& geoset = GrFakeGeosetRec(shade.geosets[0]);
    // Vertex 3, at five floats a vertex, is the corner farthest from the origin, so its x and y
    // give the shade's full size and not the dialog's 200 by 100.
    EXPECT_FLOAT_EQ(geoset.vertices[5 * 3 + 0], 1024.0f);
    EXPECT_FLOAT_EQ(geoset.vertices[5 * 3 + 1], 768.0f);
    const GrFakeMaterial& material = GrFakeMaterialRec(shade.materials[0]);
    EXPECT_EQ(material.sortOrder, 10u);
    EXPECT_EQ(GrFakeTextureRec(material.textures[0]).colour, 0xFF000000u);
    std::vector<uint32_t> alphas;
    // With x as the part of the quarter second still to go, the opacity is 0.2 - 0.2 * x * x.
    // Halfway that is 0.15, or 38 of 255; at the end it is 0.2, or 51, and a further second
    // changes nothing.
    for (float dt : {0.0f, 0.125f, 0.125f, 1.0f}) {
        Update(dt);
        alphas.push_back(shade.alpha);
    }
    EXPECT_EQ(alphas, (std::vector<uint32_t>{0, 38, 51, 51}));
}

// The blinking layer 7 --------------------------------------------------------------------------

TEST_F(FrContent, TheFocusFramesLayerSevenBlinksAndOthersStartHidden)
{
    const HFrame focus = Frame(0, 0, 0, 0, 100, 100, {{7, {{0, 0, 1, 10}}}});
    const HFrame other = Frame(1, 0, 200, 0, 100, 100, {{7, {{0, 0, 1, 10}}}});
    Update(0);
    const uint64_t caret = LayerIds(focus, 7)[0];
    EXPECT_EQ(Model(caret).shown, 0u);
    EXPECT_EQ(Model(LayerIds(other, 7)[0]).shown, 0u);
    // Gaining focus shows the layer at once and losing it hides it at once; neither waits for an
    // update.
    FrSetState(FrResolve(focus), FR_STATE_FOCUS, 0, 0);
    std::vector<uint32_t> shown = {Model(caret).shown};
    // The steps end at 0.3, 0.6, 0.9 and 1.2 s. The first is too short to flip, 0.6 hides the
    // layer, 0.9 leaves it hidden and 1.2 shows it, so losing the focus afterwards has something
    // to hide.
    for (int i = 0; i < 4; ++i) {
        Update(0.3f);
        shown.push_back(Model(caret).shown);
    }
    // Shown at focus; the phase flips once more than 0.5 s went by.
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 1, 0, 0, 1}));
    EXPECT_EQ(Model(LayerIds(other, 7)[0]).shown, 0u);
    FrSetState(FrResolve(focus), 0, FR_STATE_FOCUS, 0);
    EXPECT_EQ(Model(caret).shown, 0u);
}

// Frame order and draw list -----------------------------------------------------------------------

TEST_F(FrContent, SiblingsOfOneOrderValueShareALevelAndBatchByLayerRank)
{
    // The two children use different layer numbers on purpose: batches pair them by rank among a
    // frame's filled layers, so a's 4 goes with b's 5 and a's 6 with b's 8.
    const HFrame parent = Frame(0, 0, 0, 0, 400, 300, {{4, {{0, 0, 5, 5}}}});
    const HFrame a = Frame(1, parent, 0, 0, 100, 100, {{4, {{0, 0, 5, 5}}}, {6, {{0, 0, 6, 6}}}});
    const HFrame b = Frame(2, parent, 100, 0, 100, 100, {{5, {{0, 0, 5, 5}}}, {8, {{0, 0, 6, 6}}}});
    Update(0);
    const std::string p4 = Ids(LayerIds(parent, 4));
    const std::string a4 = Ids(LayerIds(a, 4)), a6 = Ids(LayerIds(a, 6));
    const std::string b5 = Ids(LayerIds(b, 5)), b8 = Ids(LayerIds(b, 8));
    std::vector<std::string> calls = Draw();
    // One viewport for the root's level, then the batches: the parent alone,
    // then the children's first non-empty layers, then their second ones.
    std::vector<std::string> renders;
    for (const std::string& line : calls) {
        if (line.rfind("render", 0) == 0) renders.push_back(line);
    }
    EXPECT_EQ(renders, (std::vector<std::string>{"render " + p4, "render " + a4 + " " + b5, "render " + a6 + " " + b8}))
        << Dump(calls);
    // Drawing ends by restoring the viewport to the whole screen.
    EXPECT_EQ(calls.back(), "viewport 0 0 1 1");

    // A sibling with another order value draws above the whole subtree before it.
    const HFrame grandchild = Frame(3, a, 0, 0, 50, 50, {{4, {{0, 0, 1, 1}}}});
    // b now leaves the level it shared with a, so nothing of b may be batched before the
    // grandchild, which belongs to a's subtree.
    FrSetOrder(b, 1);
    Update(0);
    calls = Draw();
    renders.clear();
    for (const std::string& line : calls) {
        if (line.rfind("render", 0) == 0) renders.push_back(line);
    }
    const std::string g4 = Ids(LayerIds(grandchild, 4));
    EXPECT_EQ(renders, (std::vector<std::string>{"render " + p4, "render " + a4, "render " + a6, "render " + g4,
                                                 "render " + b5, "render " + b8}))
        << Dump(calls);
    // The flat order: ascending levels; a hidden frame leaves with its subtree.
    uint32_t count = 0;
    CFrame* const* order = FrFrameOrderGet(&count);
    std::vector<HFrame> frames;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            EXPECT_LE(order[i - 1]->cache.level, order[i]->cache.level);
        }
        frames.push_back(FrHandleOf(order[i]));
    }
    EXPECT_EQ(frames, (std::vector<HFrame>{root, parent, a, grandchild, b}));
    FrSetState(FrResolve(a), FR_STATE_HIDDEN, 0, 0);
    // Fetched again after the state change, with no update between: hiding a takes effect in the
    // order itself, and the new list and count replace the earlier ones.
    order = FrFrameOrderGet(&count);
    frames.clear();
    for (uint32_t i = 0; i < count; ++i) frames.push_back(FrHandleOf(order[i]));
    EXPECT_EQ(frames, (std::vector<HFrame>{root, parent, b}));
    FrSetState(FrResolve(a), 0, FR_STATE_HIDDEN, 0);
    Update(0);
    // Draws once more so that the list holds the models of all the frames shown again before their
    // cached flags are checked.
    Draw();

    // Every model the list holds is cached; clearing the list uncaches them.
    for (HGrModel model : FrDrawListModels()) EXPECT_EQ(Model(GrFakeIdOf(model)).cached, 1u);
    // The id is taken before the clear, because afterwards the list no longer offers the model to
    // look up.
    const uint32_t id = GrFakeIdOf(FrDrawListModels()[0]);
    FrDrawListClear();
    EXPECT_EQ(Model(id).cached, 0u);
}

TEST_F(FrContent, TheInterfaceSwitchCountsAndKeepsUnmarkedChildren)
{
    const HFrame window = Frame(0, 0, 0, 0, 400, 300, {{4, {{0, 0, 5, 5}}}});
    const HFrame keep = Frame(1, window, 0, 0, 100, 100, {{4, {{0, 0, 5, 5}}}});
    // Unmarked, the child is still drawn while its parent disappears, so hiding the interface does
    // not simply drop whole subtrees.
    FrSetInterfaceFrame(keep, 0);
    Update(0);
    const std::string w4 = Ids(LayerIds(window, 4)), k4 = Ids(LayerIds(keep, 4));
    auto renders = [] {
        std::vector<std::string> out;
        for (const std::string& line : Draw()) {
            if (line.rfind("render", 0) == 0) out.push_back(line);
        }
        return out;
    };
    EXPECT_EQ(renders(), (std::vector<std::string>{"render " + w4, "render " + k4}));
    // Each hide needs its own show: two hides followed by one show still leave the interface off,
    // and the second show brings it back.
    FrShowInterface(0);
    FrShowInterface(0);
    EXPECT_EQ(FrIsInterfaceShown(), 0u);
    EXPECT_EQ(renders(), (std::vector<std::string>{"render " + k4}));
    FrShowInterface(1);
    EXPECT_EQ(FrIsInterfaceShown(), 0u);
    EXPECT_EQ(renders(), (std::vector<std::string>{"render " + k4}));
    FrShowInterface(1);
    EXPECT_EQ(FrIsInterfaceShown(), 1u);
    EXPECT_EQ(renders(), (std::vector<std::string>{"render " + w4, "render " + k4}));
}

TEST_F(FrContent, CustomDrawAndViewportsFollowTheClipRectangles)
{
    const HFrame view = Frame(0, 0, 256, 192, 512, 384, {{4, {{0, 0, 5, 5}}}}, FR_STYLE_CLIP);
    Update(0);
    std::vector<FrViewportRecord> received;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_CUSTOM_DRAW) received.push_back(*reinterpret_cast<const FrViewportRecord*>(arg));
        return std::nullopt;
    };
    const std::vector<std::string> calls = Draw(0.02f);
    ASSERT_EQ(received.size(), 1u) << Dump(calls);
    EXPECT_FLOAT_EQ(received[0].elapsed, 0.02f);
    // The rectangle as parts of the 1024 by 768 screen: 256 / 1024 and 192 / 768 give 0.25, and
    // the far edges 768 / 1024 and 576 / 768 give 0.75.
    EXPECT_EQ((Rect4 {received[0].viewport[0], received[0].viewport[1], received[0].viewport[2],
                      received[0].viewport[3]}),
              (Rect4 {0.25f, 0.25f, 0.75f, 0.75f}));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "viewport 0.25 0.25 0.75 0.75"), calls.end()) << Dump(calls);
    // Once per draw; none while state 0x1000 is set.
    Draw();
    EXPECT_EQ(received.size(), 2u);
    FrEnableCustomDraw(view, 0);
    Draw();
    EXPECT_EQ(received.size(), 2u);
    FrEnableCustomDraw(view, 1);

    // A clip rectangle that went off screen after the list was built: the
    // viewport is refused and logged, drawing goes on.
    float* const clip = FrResolve(view)->rect.clip;
    // The clip rectangle is written directly, past the layout, so the existing draw list stays in
    // use with a frame that is now off screen. It must be put back before the test ends.
    const Rect4 saved = {clip[0], clip[1], clip[2], clip[3]};
    clip[0] = 1100;
    clip[2] = 1200;
    Draw();
    // 1100 / 1024 is 1.074219, while the right edge, 1200 / 1024, is held to 1. The left edge then
    // lies beyond the right one, which makes the viewport invalid.
    EXPECT_TRUE(Logged("FrCache: ignored invalid client viewport rect (1.074219,0.250000,1.000000,0.750000)"))
        << (g_log.empty() ? "" : g_log.back());
    // Built again with the frame off screen, it adds no command at all.
    FrFrameOrderDrop();
    const std::vector<std::string> offScreen = Draw();
    // The third message came from the draw with the refused viewport; the rebuilt list sends none.
    EXPECT_EQ(received.size(), 3u) << "the earlier draw still sent message 43";
    // (Its layer 9 pass sets the whole-frame viewport, the screen, as any frame's.)
    for (const FrDrawCommand& command : FrDrawListCommands()) {
        // For these two kinds index points into the list's frames, so it is looked up only for
        // them.
        if (command.kind == 1 || command.kind == 2) {
            EXPECT_NE(FrDrawListFrames()[command.index], FrResolve(view));
        }
    }
    EXPECT_EQ(std::count_if(offScreen.begin(), offScreen.end(),
                            [](const std::string& line) { return line.rfind("render", 0) == 0; }),
              0);
    std::copy(saved.begin(), saved.end(), clip);
    Rec(0).handler = nullptr;
}

} // namespace

namespace {

TEST_F(FrContent, PerspectiveSpansTheDiagonalOfTheFrameRectangle)
{
    const HFrame frame = Frame(0, 0, 0, 0, 200, 100, {});
    GrFakeCalls().clear();
    FrSetPerspective(frame, 1.0f, 10.0f);
    const auto frustum = GrFakeCallsOf("GrTransFrustum");
    ASSERT_EQ(frustum.size(), 1u) << GrFakeDump();
    // The angle of 1 radian spans the diagonal, so half of it at distance 10 is tan(0.5) * 10,
    // about 5.46. For a 2 to 1 rectangle the half height is that divided by sqrt(5), about 2.44,
    // and the half width twice as much.
    const double h = std::tan(0.5) * 10.0 / std::sqrt(5.0);
    const std::vector<double> expected = {-2 * h, -h, 2 * h, h, 10.0};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(frustum[0].values[i], expected[i], 1e-5) << i;
    EXPECT_EQ(GrFakeCallsOf("GrTransIdentity")[0].ids[0], uint64_t(GR_STACK_PROJECTION));
    // An empty rectangle leaves the identity.
    const float none[2] = {0, 0};
    FrSetSize(frame, none);
    FrDrainLayoutQueue();
    GrFakeCalls().clear();
    FrSetPerspective(frame, 1.0f, 10.0f);
    EXPECT_TRUE(GrFakeCallsOf("GrTransFrustum").empty());
    // The projection is still reset when the rectangle is empty, so no earlier matrix stays in
    // force.
    EXPECT_EQ(GrFakeCallsOf("GrTransIdentity").size(), 1u);
}

// Three top-level windows over 40 ticks of 1/64 s: a modal one with its
// shade, one fading out over 0.25 s with flag bit 0, and one with a
// nine-part border and two image-list icons. Every tick's render batches and
// viewports are checked, and the shade's and the fading window's alpha.
TEST_F(FrContent, ThreeWindowsRunFortyTicks)
{
    const uint32_t cell[2] = {16, 16};
    const HFrameImageList icons = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 0, 0, cell);
    const ImgSize size = {16, 16};
    const HGrTexture picture = GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, 0);
    const uint32_t origin[2] = {0, 0};
    // Two cells are filled because the bordered window draws items 0 and 1 of the list.
    for (int i = 0; i < 2; ++i) FrImageListBlit(icons, FrImageListAllocCell(icons), picture, origin, 0, 0);
    HandleClose(picture);

    const HFrame modal = Frame(0, 0, 300, 200, 400, 300, {{4, {{0, 0, 40, 20}}}}, FR_STYLE_MODAL | FR_STYLE_TOP_LEVEL);
    const HFrame fading = Frame(1, 0, 20, 20, 200, 150, {{4, {{0, 0, 30, 30}}}}, FR_STYLE_TOP_LEVEL);
    const HFrame bordered = Frame(2, 0, 600, 400, 300, 200, {}, FR_STYLE_TOP_LEVEL);
    Rec(2).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_BUILD) return std::nullopt;
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        const uint32_t tex[2] = {32, 32};
        // This handler adds to layers 2 and 4 without looking at the mask, which holds only while
        // the window is built in full. Invalidating one layer alone would make the other add
        // assert.
        FrAddTextureBorder(record->frame, build->frame, u"Border.tga", tex, 0, 0, 2, nullptr);
        for (uint32_t c = 0; c < 2; ++c) {
            // The icons are as large as their 16 by 16 cells: x runs from 10 to 26 for the first
            // and from 30 to 46 for the second.
            const float r[4] = {10.0f + 20 * c, 10, 26.0f + 20 * c, 26};
            FrAddImageListItem(record->frame, r, icons, c, 4, nullptr);
        }
        return 0;
    };
    FrFadeAlpha(fading, FR_FADE_DESTROY, 1.0f, 0.0f, 0.25f);

    // 1/64 is exact in binary, so 16 ticks add up to exactly 0.25 s and the fade ends on tick 16
    // with no rounding to shift it.
    const float dt = 1.0f / 64;
    std::string shade, m4, f4, n2, n4;
    for (int tick = 1; tick <= 40; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        Update(dt);
        GrFakeCalls().clear();
        FrDraw(dt);
        // The ids are taken once and compared on all 40 ticks, so the test also fails if a
        // window's models are rebuilt along the way.
        if (tick == 1) {
            const std::vector<uint64_t> layer0 = LayerIds(modal, 0);
            ASSERT_EQ(layer0.size(), 1u);
            shade = std::to_string(layer0[0]);
            m4 = Ids(LayerIds(modal, 4));
            f4 = Ids(LayerIds(fading, 4));
            n2 = Ids(LayerIds(bordered, 2));
            n4 = Ids(LayerIds(bordered, 4));
            ASSERT_EQ(LayerIds(bordered, 4).size(), 2u) << GrFakeDump();
        }
        // Levels: the root, then each top-level window above the ones before.
        std::vector<std::string> expected = {"viewport 0 0 1 1", "render " + shade, "render " + m4};
        // On tick 16 the opacity reaches 0 and the models are released, so the batch is missing
        // one tick before the frame itself is gone.
        if (tick < 16) expected.push_back("render " + f4);
        for (const std::string& line : {"render " + n2, "render " + n4, std::string("viewport 0 0 1 1")})
            expected.push_back(line);
        EXPECT_EQ(DrawCalls(), expected) << Dump(DrawCalls());

        const double t = tick / 64.0;
        // x is the part of the shade's quarter second still to go, never below 0. On tick 8 it is
        // 0.5, giving 0.15 * 255 or 38; from tick 16 on the alpha stays at 51.
        const double x = std::max(0.0, (0.25 - t) * 4);
        EXPECT_EQ(Model(std::stoul(shade)).alpha, uint32_t(std::lround((0.2 - 0.2 * x * x) * 255)));
        if (tick < 16) {
            // A straight line from 1 to 0: on tick 4, 0.0625 s of 0.25 s have passed, leaving 0.75
            // * 255 = 191.25, or 191.
            EXPECT_EQ(Model(std::stoul(f4)).alpha, uint32_t(std::lround((1 - t / 0.25) * 255)));
        }
        // Hidden at opacity 0 (tick 16), destroyed at the next tick.
        EXPECT_EQ(FrIsValid(fading), tick <= 16 ? 1u : 0u);
    }
    Rec(2).handler = nullptr;
    // The fading window has already destroyed itself, so only these two remain. After them no
    // model may be left, the shade included.
    FrDestroy(modal);
    FrDestroy(bordered);
    HandleClose(icons);
    EXPECT_EQ(GrFakeLiveCount('m'), 0u);
}

} // namespace
