// UiKit: the fixture and its step driver.
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Host/HostClock.h"
#include "Host/HostShell.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"

namespace {

// Prepares a frame library environment for each test and advances it by hand. SetUp resets the
// kit's fakes, switches the host clock to manual, reports a client size, creates an event context
// and initializes the frames on the fake graphics device. Step then moves the clock and passes a
// tick and a frame event directly to the frame library's handlers through Send. TearDown shuts the
// frames down first, then steps the context to its end and restores the clock and the fakes.
void Send(EvtHandler handler, uint32_t type, std::initializer_list<uint32_t> words)
{
    const std::vector<uint32_t> data(words);
    int32_t consumed = 0;
    // The size is in bytes, so one word gives 4. The event points at a local consumed flag and is
    // valid only during the handler call.
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, uint32_t(data.size() * 4), &consumed, nullptr};
    handler(&event, data.data());
}

} // namespace

std::vector<std::u16string> UiKitDrawnTexts(HFrame frame)
{
    std::vector<std::u16string> texts;
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        for (HGrModel model : models) {
            const GrFakeModel& rec = GrFakeModelRec(GrFakeIdOf(model));
            if (rec.isText) texts.push_back(rec.text);
        }
    }
    return texts;
}

void UiKitTest::SetUp()
{
    GrFakeReset();
    UiKitSessionReset();
    UiKitNeighboursReset();
    UiKitMap() = UiKitMapState {};
    HostShellRecord(true);
    FrFormsClear();
    HostClockUseManual(1000000);
    // Static, so the address given to EvtSetExeHooks stays valid after SetUp returns; TearDown
    // clears it with nullptr.
    static constexpr EvtExeHooks kHooks = {[](EvtPoolCallback) {}, [](EvtPoolCallback) {}, [] {}};
    EvtSetExeHooks(&kHooks);
    EvtInputReset();
    const uint32_t size[2] = {kWidth, kHeight};
    EvtInputUpdate(EVT_CLIENT_SIZE, sizeof(size), size);
    context = EvtCreateContext(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    PropSetContext(EvtContextProp(context));
    FrInitialize(GrFakeDevice());
    root = FrHandleOf(FrGetRoot());
    Step();
}

void UiKitTest::TearDown()
{
    FrShutdown();
    // The named textures would stay cached past the graphics fake's reset
    // and reach the next test as stale handles.
    FrFlushTextureCache();
    FrReleaseHandles();
    EXPECT_EQ(FrGetFrameCount(), 0u);
    PropSetContext(nullptr);
    if (context != nullptr) {
        EvtRequestQuit();
        // At most four steps are given to the quitting context. A step that returns 0 ends the
        // loop before its body runs, so the property context is cleared once more below.
        for (int i = 0; i < 4 && EvtContextStep(context, 0) != 0; ++i) PropSetContext(nullptr);
        PropSetContext(nullptr);
    }
    EvtSchedulerReset();
    EvtSetExeHooks(nullptr);
    EvtInputReset();
    HostClockUseSystem();
    HostShellRecord(false);
    UiKitSessionReset();
    UiKitNeighboursReset();
    UiKitMap() = UiKitMapState {};
    UiKitExtrasReset();
    GrFakeReset();
}

void UiKitTest::Step(uint32_t ms)
{
    HostClockAdvance(ms);
    Send(FrOnTick, EVT_TICK, {ms});
    // A frame event carries at least 1: Step(0) leaves the clock in place and sends tick 0 but
    // frame 1.
    Send(FrOnFrame, EVT_FRAME, {ms != 0 ? ms : 1});
}

void UiKitTest::Steps(uint32_t n, uint32_t ms)
{
    for (uint32_t i = 0; i < n; ++i) Step(ms);
}
