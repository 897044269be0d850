// The 3-D model control, drawn by the running framework's UI step: its own
// camera, perspective, light and fog around its own render only; replacing
// and dropping the light; models that cannot be made or yield nothing; and
// the drag model, which shows its model only once it has one and never takes
// the mouse.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// What one draw of the control calls, in order.
const std::vector<std::string> kDrawCalls = {
    "ModelUpdateAnimation", "GrTransPush",    "GrTransIdentity",      "GrTransPush",    "GrTransIdentity",
    "GrTransLookAt",        "GrTransIdentity", "GrTransFrustum",      "GrModelsSetLightZone", "GrDeviceClear",
    "GrLightEnable",        "GrDevicePushFog", "GrDeviceSetFog",      "GrDeviceSetFadeRange", "GrDeviceRender",
    "GrLightDisable",       "GrDevicePopFog",  "GrTransPop",          "GrTransPop",
};

// Runs the control over a plain frame and judges it from the recorded graphics calls and the fake
// model and light records. SetUp gives the control a camera but neither light nor model, and it
// draws only once it has both, so each test adds them in the order it needs. The call log keeps
// growing over the steps of a test, so counts taken from it cover everything since the start.
class Ctl3dModel : public FrUiTest {
protected:
    void SetUp() override
    {
        Start();
        ModelFakeReset();
        // A plain frame under the control, drawn by the draw list.
        below = FrCreate(root, 0, 1, FrDefaultElementProc, 0, nullptr);
        // This frame spans 50 to 350 on both axes and the control 100 to 300 by 100 to 250, so the
        // control lies wholly inside it and both have something to render in the same step.
        SetPos(below, 50, 50, 300, 300);
        control = FrCreate(root, FR_STYLE_CLIP | FR_STYLE_MEASURE_PARENT, 2, Ctl3dModelProc, 0, nullptr);
        SetPos(control, 100, 100, 200, 150);
        const float eye[3] = {0, -300, 50};
        const float target[3] = {0, 0, 50};
        Ctl3dModelSetEye(control, eye);
        FrSendMsg(control, CTL_3D_MODEL_MSG_TARGET, reinterpret_cast<uintptr_t>(target), nullptr);
    }
    void TearDown() override
    {
        FrUiTest::TearDown();
        ModelFakeReset();
    }
    // Here a is the main intensity and b the alternate one. Each call replaces the light the
    // control had, and passing 0 for both leaves it without one.
    void Light(float a = 0.75f, float b = 0.1f)
    {
        const float direction[3] = {1, -1, -1};
        Ctl3dModelSetLight(control, direction, 0x00FF8040u, a, 0x00102030u, b);
    }
    // The calls of each draw of the control: from its animation update to its last pop.
    static std::vector<std::vector<GrFakeCall>> Draws()
    {
        std::vector<std::vector<GrFakeCall>> draws;
        const std::vector<GrFakeCall>& calls = GrFakeCalls();
        for (size_t i = 0; i < calls.size(); ++i) {
            // An update by 0 is the one made while loading a model, so it does not start a draw.
            // Only an update that advances the animation does.
            if (calls[i].fn != "ModelUpdateAnimation" || calls[i].values[0] == 0.0f) continue;
            // The slice is cut by count, not by looking for the last pop. An extra or missing call
            // therefore shifts the names and fails the comparison with kDrawCalls, and a draw cut
            // short by the end of the log gives a shorter slice.
            draws.emplace_back(calls.begin() + i, calls.begin() + std::min(calls.size(), i + kDrawCalls.size()));
        }
        return draws;
    }
    static std::vector<std::string> Names(const std::vector<GrFakeCall>& calls)
    {
        std::vector<std::string> names;
        for (const GrFakeCall& c : calls) names.push_back(c.fn);
        return names;
    }

    HFrame below = 0, control = 0;
};

// Loads one model, takes two steps and checks each draw call by call, then walks the whole log to
// see that the light reaches no other render.
TEST_F(Ctl3dModel, DrawsWithItsOwnCameraAndALightOnlyAroundItsOwnRender)
{
    Light();
    Ctl3dModelSetModel(control, u"Hero.mdl");
    ASSERT_EQ(ModelFakeCount(), 1u);
    const ModelFakeRecord& model = ModelFakeRec(1);
    EXPECT_EQ(model.name, u"Hero.mdl");
    EXPECT_EQ(model.value, 0x32u);   // creation flags 0x02 | 0x10 | 0x20
    EXPECT_EQ(model.textures, nullptr);
    EXPECT_EQ(model.position[0] + model.position[1] + model.position[2], 0.0f);
    EXPECT_EQ(model.updates, (std::vector<float> {0.0f})) << "loading fills the models without advancing";
    const uint32_t gr = model.grModels.at(0);
    EXPECT_EQ(GrFakeModelRec(gr).transform, 0u);
    EXPECT_EQ(GrFakeModelRec(gr).transformMatrix.m[0][0], 1.0f) << "the identity of stack 2";
    EXPECT_EQ(GrFakeModelRec(gr).transformMatrix.m[0][3], 0.0f);

    // Light records are numbered from 1 in the order the lights were made, as the model records
    // are.
    const GrLightFakeRecord& light = GrLightFakeRec(1);
    EXPECT_EQ(GrLightZoneFakeRec(light.zone).zone, 1u) << "zone created with the value 1";
    EXPECT_EQ(light.colour, 0xFF8040u);
    EXPECT_EQ(light.intensity, 0.75f);
    EXPECT_EQ(light.altColour, 0x102030u);
    EXPECT_EQ(light.altIntensity, 0.1f);
    EXPECT_EQ(light.direction[0], 1.0f);
    EXPECT_EQ(light.direction[2], -1.0f);
    EXPECT_FALSE(light.enabled) << "off until the control draws";

    // Two steps are taken so that the second draw also has to set up everything anew and match the
    // first.
    Step(16);
    Step(16);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u) << GrFakeDump();
    for (const auto& draw : draws) {
        // This has to be an assertion: the checks below index the draw up to 18, and matching all
        // 19 names guarantees that those entries exist.
        ASSERT_EQ(Names(draw), kDrawCalls) << GrFakeDump();
        EXPECT_EQ(draw[1].ids, (std::vector<uint64_t> {GR_STACK_PROJECTION}));
        EXPECT_EQ(draw[3].ids, (std::vector<uint64_t> {GR_STACK_VIEW}));
        EXPECT_EQ(draw[5].values, (std::vector<float> {0, -300, 50, 0, 0, 50, 0, 0, -1})) << "eye, target, up";
        const std::vector<float>& frustum = draw[7].values;
        EXPECT_EQ(frustum[4], 1000.0f);
        // Half of 30 degrees is 15, and 1000 times its tangent is about 267.95. Only the length of
        // the diagonal is fixed here, not how it divides between the two values.
        EXPECT_NEAR(std::hypot(frustum[2], frustum[3]), 1000.0f * std::tan(0.5235988f / 2), 0.01f)
            << "a 30-degree field of view across the diagonal";
        EXPECT_EQ(draw[8].ids, (std::vector<uint64_t> {light.zone, gr}));
        EXPECT_EQ(draw[9].ids, (std::vector<uint64_t> {2, 0})) << "depth cleared";
        EXPECT_EQ(draw[12].values, (std::vector<float> {0, 0})) << "no fog";
        EXPECT_EQ(draw[14].ids, (std::vector<uint64_t> {gr}));
        // The two pops name the stacks in the order they were pushed, projection and then view,
        // one level each. With different stacks the order need not be reversed.
        EXPECT_EQ(draw[17].ids, (std::vector<uint64_t> {GR_STACK_PROJECTION, 1}));
        EXPECT_EQ(draw[18].ids, (std::vector<uint64_t> {GR_STACK_VIEW, 1}));
    }
    EXPECT_EQ(GrFakeModelRec(gr).views, 2u);
    // One update comes from loading and one from each of the two steps.
    EXPECT_EQ(ModelFakeRec(1).updates.size(), 3u);

    // Every other render of the step runs with the light off, and draws the frame below.
    bool lit = false;
    uint32_t others = 0;
    for (const GrFakeCall& call : GrFakeCalls()) {
        if (call.fn == "GrLightEnable") lit = true;
        if (call.fn == "GrLightDisable") lit = false;
        if (call.fn != "GrDeviceRender") continue;
        const bool ours = call.ids == std::vector<uint64_t> {gr};
        // The equality works both ways: the control's render must fall between enable and disable,
        // and no other render may. The flag starts false, so renders ahead of the first enable are
        // covered as well.
        EXPECT_EQ(ours, lit);
        if (!ours) ++others;
    }
    // Without another render in the log, the loop would have shown nothing about the light staying
    // off elsewhere.
    EXPECT_GT(others, 0u);
    EXPECT_FALSE(GrLightFakeRec(1).enabled);

    Ctl3dModelSequence(control, 7, 2);
    EXPECT_EQ(ModelFakeRec(1).sequences, (std::vector<std::pair<uint32_t, uint32_t>> {{7, 2}}));
}

// Sets the model before the light, the reverse of the test above, and follows how many lights and
// zones are alive as the light is replaced, dropped, restored and finally destroyed with its
// control.
TEST_F(Ctl3dModel, ReplacingTheLightKeepsOneAliveAndNoLightSkipsDrawing)
{
    Ctl3dModelSetModel(control, u"Hero.mdl");
    Light();
    Light(0.5f, 0.5f);
    // Two lights were made but one is alive, so the first was released along with its zone. The
    // zone still alive is the one the second light uses.
    EXPECT_EQ(GrLightFakeCount('l'), 2u);
    EXPECT_EQ(GrLightFakeLiveCount('l'), 1u);
    EXPECT_EQ(GrLightFakeLiveCount('z'), 1u);
    EXPECT_EQ(GrLightZoneFakeRec(GrLightFakeRec(2).zone).alive, true);

    Light(0.0f, 0.0f);
    EXPECT_EQ(GrLightFakeLiveCount('l'), 0u) << "both intensities 0: no light";
    Step(16);
    // The model is still loaded here. As a draw is recognised by its advancing update, an empty
    // list also means that the animation stood still.
    EXPECT_TRUE(Draws().empty()) << "nothing is drawn without a light";
    EXPECT_TRUE(GrFakeCallsOf("GrDevicePushFog").empty());

    Light();
    Step(16);
    // The log still holds the step without a light, so a count of 1 shows that only the step after
    // the light came back drew.
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(GrLightFakeLiveCount('l'), 1u);
    EXPECT_EQ(GrLightFakeLiveCount('z'), 1u);

    FrDestroy(control);
    EXPECT_EQ(GrLightFakeLiveCount('l'), 0u);
    EXPECT_EQ(GrLightFakeLiveCount('z'), 0u);
    EXPECT_EQ(ModelFakeLiveCount(), 0u);
}

// Takes the control through a failed load, a model with nothing to draw and a model with two
// parts, without recreating it, so that each load also has to recover from the one before.
TEST_F(Ctl3dModel, AModelThatCannotBeMadeOrDrawnLeavesTheControlWithoutOne)
{
    Light();
    ModelFakeFailNext();
    Ctl3dModelSetModel(control, u"Missing.mdl");
    // A sequence sent while there is no model must stop in the control and not reach the model
    // functions.
    Ctl3dModelSequence(control, 3, 0);
    EXPECT_TRUE(GrFakeCallsOf("ModelSetSequenceById").empty());
    Step(16);
    EXPECT_TRUE(Draws().empty());

    ModelFakeSetGrModels(0);
    Ctl3dModelSetModel(control, u"Empty.mdl");
    // The failed load left no record, so the empty model is the first one counted.
    EXPECT_EQ(ModelFakeCount(), 1u);
    EXPECT_EQ(ModelFakeLiveCount(), 0u) << "a model with nothing to draw is released";
    Step(16);
    EXPECT_TRUE(Draws().empty());

    ModelFakeSetGrModels(2);
    Ctl3dModelSetModel(control, u"Pair.mdl");
    // Setting the same name again makes a new model instead of keeping the old one. After the
    // empty model and the first pair this is the third record, the one read below.
    Ctl3dModelSetModel(control, u"Pair.mdl");
    EXPECT_EQ(ModelFakeLiveCount(), 1u) << "the old model is released";
    Step(16);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<uint32_t>& gr = ModelFakeRec(3).grModels;
    // Both parts go into a single render call, in the order in which the model lists them.
    EXPECT_EQ(draws[0][14].ids, (std::vector<uint64_t> {gr[0], gr[1]}));
}

// The fixture owns one handle to the quad. A test that closes it early sets it to null, so that
// TearDown does not close it a second time.
class CtlDragModel : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        model = ModelFakeQuad(10);
    }
    void TearDown() override
    {
        HandleCloseSafe(model);
        CtlTest::TearDown();
    }
    HGrModel model = nullptr;
};

TEST_F(CtlDragModel, ShowsItsModelOnceItHasOneAndNeverTakesTheMouse)
{
    const HFrame drag = FrCreate(parent, 0, 9, CtlDragModelProc, 0, nullptr);
    SetPos(drag, 0, 0, 40, 40);
    Update();
    EXPECT_TRUE(LayerModels(drag, 4).empty());
    EXPECT_EQ(FrSetMouseFlags(drag, 0, 0), 0u) << "no mouse flags at all";

    // The message carries the address of a handle, not the handle itself.
    FrSendMsg(drag, CTL_DRAG_MODEL_MSG_SET, reinterpret_cast<uintptr_t>(&model), nullptr);
    Update();
    // The id is read while the handle is open, because the record is still looked up by it after
    // the handle is gone.
    const uint32_t id = GrFakeIdOf(model);
    EXPECT_EQ(LayerModels(drag, 4), (std::vector<uint32_t> {id}));
    HandleClose(model);
    model = nullptr;
    EXPECT_TRUE(GrFakeModelRec(id).alive) << "the drag model holds its own handle";

    const HGrModel none = nullptr;
    // The address of a null handle clears the model. The test's own handle is already closed, so
    // the drag model held the last one and the quad goes with it.
    FrSendMsg(drag, CTL_DRAG_MODEL_MSG_SET, reinterpret_cast<uintptr_t>(&none), nullptr);
    Update();
    EXPECT_TRUE(LayerModels(drag, 4).empty());
    EXPECT_FALSE(GrFakeModelRec(id).alive);
}

TEST_F(CtlDragModel, TheCreationParameterGivesTheModel)
{
    // The creation parameter is also the address of a handle, so the model shows without any
    // message being sent.
    const HFrame drag = FrCreate(parent, 0, 9, CtlDragModelProc, reinterpret_cast<uintptr_t>(&model), nullptr);
    SetPos(drag, 0, 0, 40, 40);
    Update();
    EXPECT_EQ(LayerModels(drag, 4), (std::vector<uint32_t> {GrFakeIdOf(model)}));
    const uint32_t id = GrFakeIdOf(model);
    HandleClose(model);
    model = nullptr;
    FrDestroy(drag);
    // A content update runs between destroying the frame and looking at the record, so the release
    // is checked once that update is done.
    FrContentUpdate(0);
    EXPECT_FALSE(GrFakeModelRec(id).alive) << "destroying the frame releases the model";
}

} // namespace
