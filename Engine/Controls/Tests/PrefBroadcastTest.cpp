// End to end with the shell's real preference store: its setters broadcast
// UI messages 0x1000013D and 0x1000013F, which reach the frames registered for
// them, in registration order, and nothing once they unregister. The store
// runs on an event context stepped by hand under the manual Host clock; its
// other neighbours are the empty-path fakes of PrefNeighbourFakes.cpp.

#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"

#include "Base/platform/ExeTime.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/Shell/Pref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The hook drops its callback, so pool work handed to it never runs.
void NoPool(EvtPoolCallback) {}
void NoQuit() {}
constexpr EvtExeHooks kHooks = {NoPool, NoPool, NoQuit};

// One delivery as the handler saw it. The fields of the other message kind stay zero or null.
struct Received {
    HFrame frame;
    uint32_t msg;
    uint32_t index;
    uint32_t value;                     // flag messages
    // Copied inside the handler, so it keeps the contents as they were at delivery.
    PrefWindowRecord window;            // window messages
    // The address the message carried, kept to check which record it points to.
    const PrefWindowRecord* record;     // window messages
};

class PrefBroadcast : public FrTest {
protected:
    void SetUp() override
    {
        FrTest::SetUp();
        // The manual clock is set before start is read, because both steps of the context are
        // timed from start.
        HostClockUseManual(7000000);
        EvtSetExeHooks(&kHooks);
        start = ExeTimeGetMs();
        context = EvtCreateContext(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        EvtContextStep(context, start);
        PropSetContext(nullptr);
        // Zeroed before the store initializes, so that no preference of an earlier test carries
        // over.
        std::memset(&g_pref, 0, sizeof(g_pref));
        PrefInitializeStore();
        // Frames created with RecProcAt(0) share this handler, so received holds the deliveries to
        // different frames in one list, in order of arrival.
        Rec(0).handler = [this](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (r->message == PREF_MSG_FLAG) {
                const auto* msg = reinterpret_cast<const PrefMsgValue*>(arg);
                received.push_back({r->frame, r->message, msg->index, msg->value, {}, nullptr});
            } else if (r->message == PREF_MSG_WINDOW) {
                const auto* msg = reinterpret_cast<const PrefMsgWindow*>(arg);
                received.push_back({r->frame, r->message, msg->index, 0, *msg->record, msg->record});
            }
            return std::nullopt;
        };
    }

    void TearDown() override
    {
        // The quit runs with the context's properties current, and the context gets one more step
        // before the scheduler is reset.
        Inside([] { EvtQuitContext(); });
        EvtContextStep(context, start + 1);
        PropSetContext(nullptr);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        HostClockUseSystem();
        std::memset(&g_pref, 0, sizeof(g_pref));
        FrTest::TearDown();
    }

    // Runs f as a handler of the context would.
    template <typename F>
    void Inside(F f)
    {
        PropSetContext(EvtContextProp(context));
        f();
        PropSetContext(nullptr);
    }

    // Keeps the order of arrival and any repeats, so comparing with an exact list checks order and
    // number of deliveries together.
    std::vector<HFrame> Frames(uint32_t msg) const
    {
        std::vector<HFrame> out;
        for (const Received& r : received) {
            if (r.msg == msg) out.push_back(r.frame);
        }
        return out;
    }

    uint32_t start = 0;
    CEvtContext* context = nullptr;
    std::vector<Received> received;
};

TEST_F(PrefBroadcast, SettersReachTheRegisteredFramesInOrder)
{
    const HFrame a = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    const HFrame b = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    const HFrame c = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    // b registers before a although it was created later, so the expected {b, a} tells
    // registration order from creation order.
    FrRegisterMsg(b, PREF_MSG_FLAG);
    FrRegisterMsg(a, PREF_MSG_FLAG);
    FrRegisterMsg(c, PREF_MSG_WINDOW);
    FrRegisterMsg(a, PREF_MSG_WINDOW);

    // The opposite of the stored state, so the setter is given a real change.
    const uint32_t flag = g_pref.flags[5] != 0 ? 0 : 1;
    Inside([&] { PrefSetFlag(5, flag); });
    ASSERT_EQ(Frames(PREF_MSG_FLAG), (std::vector<HFrame>{b, a}));
    for (const Received& r : received) {
        EXPECT_EQ(r.index, 5u);
        EXPECT_EQ(r.value, flag);
    }
    EXPECT_TRUE(Frames(PREF_MSG_WINDOW).empty());

    received.clear();
    PrefWindowRecord record = {};
    // Starting from the stored record leaves x0 and y1 as the only differences.
    PrefGetWindow(7, &record);
    record.x0 += 123.0f;
    record.y1 += 45.0f;
    Inside([&] { EXPECT_EQ(PrefSetWindow(7, &record), 0); });
    ASSERT_EQ(Frames(PREF_MSG_WINDOW), (std::vector<HFrame>{c, a}));
    for (const Received& r : received) {
        EXPECT_EQ(r.index, 7u);
        // The message must point to the store's own entry, not to the caller's record.
        EXPECT_EQ(r.record, &g_pref.windows[7]);
        EXPECT_EQ(std::memcmp(&r.window, &record, sizeof(record)), 0);
    }
    EXPECT_TRUE(Frames(PREF_MSG_FLAG).empty());

    // Unregistered (and destroyed) frames receive nothing more.
    received.clear();
    FrUnregisterMsg(a, PREF_MSG_FLAG);
    FrUnregisterMsg(b, PREF_MSG_FLAG);
    // c never unregisters: destroying it must be enough to end its window messages.
    FrDestroy(c);
    Inside([&] { PrefSetFlag(5, flag != 0 ? 0 : 1); });
    EXPECT_TRUE(received.empty());
    record.x0 += 1.0f;
    Inside([&] { PrefSetWindow(7, &record); });
    // a gave up only the flag message, so it still receives this one.
    EXPECT_EQ(Frames(PREF_MSG_WINDOW), (std::vector<HFrame>{a}));
}

} // namespace
