// Shared support of the tests of the running framework (the UI step, the
// cursors): an event context made current on the test's thread, a client
// size reported as the window pump would, FrInitialize with the engine
// fake's device, and the handlers called with event records as the context
// dispatches them.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <initializer_list>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "TestSupport/KvTest.h"

// Runs a shell command (an outside tool used as an oracle) and returns its standard output.
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    KvRunCommand(command, &out);
    return out;
}

class FrUiTest : public ::testing::Test {
public:
    // What the window pump's client-size event leaves in the input state.
    static void ReportClientSize(uint32_t width, uint32_t height)
    {
        const uint32_t size[2] = {width, height};
        EvtInputUpdate(EVT_CLIENT_SIZE, sizeof(size), size);
    }

protected:
    // Starts the framework on a new context (flags: EVT_CONTEXT_PLAYBACK or 0)
    // whose window reports the client size given.
    // caps: the device's capability word (0x10: a hardware cursor).
    void Start(uint32_t flags = 0, uint32_t width = 1024, uint32_t height = 768, uint32_t caps = 0)
    {
        RecReset();
        GrFakeReset();
        GrFakeSetCaps(caps);
        FrFormsClear();
        static constexpr EvtExeHooks kHooks = {[](EvtPoolCallback) {}, [](EvtPoolCallback) {}, [] {}};
        EvtSetExeHooks(&kHooks);
        EvtInputReset();
        ReportClientSize(width, height);
        context = EvtCreateContext(flags, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetContext(EvtContextProp(context));
        FrInitialize(GrFakeDevice());
        root = FrHandleOf(FrGetRoot());
    }

    void TearDown() override
    {
        for (int i = 0; i < kRecProcs; ++i) Rec(i).handler = nullptr;
        FrShutdown();
        FrReleaseHandles();
        EXPECT_EQ(FrGetFrameCount(), 0u);
        PropSetContext(nullptr);
        if (context != nullptr) {
            EvtRequestQuit();
            for (int i = 0; i < 4 && EvtContextStep(context, 0) != 0; ++i) PropSetContext(nullptr);
            PropSetContext(nullptr);
        }
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        EvtInputReset();
        RecReset();
        GrFakeReset();
    }

    // Calls a handler with an event record of the words given.
    static void Send(EvtHandler handler, uint32_t type, std::initializer_list<uint32_t> words)
    {
        const std::vector<uint32_t> data(words);
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, type, uint32_t(data.size() * 4), &consumed, nullptr};
        handler(&event, data.data());
    }
    static void Tick(uint32_t ms) { Send(FrOnTick, EVT_TICK, {ms}); }
    static void Frame(uint32_t word = 16) { Send(FrOnFrame, EVT_FRAME, {word}); }
    static void Step(uint32_t ms)
    {
        Tick(ms);
        Frame(ms != 0 ? ms : 1);
    }
    static void ClientSize(uint32_t width, uint32_t height) { Send(FrOnClientSize, EVT_CLIENT_SIZE, {width, height}); }

    CEvtContext* context = nullptr;
    HFrame root = 0;
};
