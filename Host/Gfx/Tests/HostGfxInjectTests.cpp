// Instrumentation: scripted exceptions and results happen on the calls they
// name, in order; every call and state change is counted (no filtering);
// the call log; predicates; a reset clears everything.
#include "HostGfxTestSupport.h"

#include <cstring>

namespace {

// What a front-end method does first.
HostHResult Present()
{
    return HostGfxInjectCall("Present", {0, 0, 0, 0});
}

TEST(GfxInject, ScriptsRunInTheOrderOfTheCalls)
{
    HostGfxTestReset();
    HostGfxTestThrow("Present", 1);
    HostGfxTestFail("Present", 2, HostHResult(HOST_E_FAIL));
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        try {
            const HostHResult hr = Present();
            seen.push_back(hr == HostHResult(0x80004005u) ? "E_FAIL" : hr == HOST_S_OK ? "ok" : "other");
        } catch (const HostGfxFault& fault) {
            seen.push_back(std::string("fault in ") + fault.Method());
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string> {"fault in Present", "E_FAIL", "ok"}));
    EXPECT_EQ(HostGfxTestCallCount("Present"), 3u);
    HostGfxTestReset();
}

TEST(GfxInject, IdenticalCallsAndStatesCountEachTime)
{
    HostGfxTestReset();
    HostGfxTestCallLog(true);
    EXPECT_EQ(HostGfxInjectCall("SetRenderState", {HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE}), HOST_S_OK);
    EXPECT_EQ(HostGfxInjectCall("SetRenderState", {HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE}), HOST_S_OK);
    HostGfxInjectState(HOST_GFX_STATE_RENDER, HOST_D3DRS_CULLMODE);
    HostGfxInjectState(HOST_GFX_STATE_RENDER, HOST_D3DRS_CULLMODE);
    HostGfxInjectState(HOST_GFX_STATE_STAGE, 1u << 16 | HOST_D3DTSS_COLOROP);
    EXPECT_EQ(HostGfxTestCallCount("SetRenderState"), 2u);
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_RENDER, HOST_D3DRS_CULLMODE), 2u);
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_STAGE, 1u << 16 | HOST_D3DTSS_COLOROP), 1u);
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_SAMPLER, HOST_D3DRS_CULLMODE), 0u);
    HostGfxInjectCall("Lock", {0, 16, HOST_D3DLOCK_DISCARD | HOST_D3DLOCK_NOSYSLOCK});
    EXPECT_EQ(HostGfxTestCallLogText(), "SetRenderState(22, 1)\nSetRenderState(22, 1)\nLock(0, 16, 0x2800)\n");
    HostGfxTestReset();
    EXPECT_EQ(HostGfxTestCallCount("SetRenderState"), 0u);
    EXPECT_EQ(HostGfxTestCallLogText(), "");
}

// Counts belong to the method's text, whichever string carries it, and run
// on without a break when a script starts watching the calls; state
// numbers at the ends of their range count apart, kind by kind.
TEST(GfxInject, CountsFollowTheMethodsTextAndRunOnUnderScripts)
{
    HostGfxTestReset();
    const char copy[] = "Present";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(HostGfxInjectCall(i == 1 ? copy : "Present", {}), HOST_S_OK);
    EXPECT_EQ(HostGfxTestCallCount("Present"), 3u);
    EXPECT_EQ(HostGfxTestCallCount(copy), 3u);
    HostGfxTestFail("Present", 5, HostHResult(HOST_E_FAIL));
    EXPECT_EQ(HostGfxInjectCall(copy, {}), HOST_S_OK);                          // the fourth
    EXPECT_EQ(HostGfxInjectCall("Present", {}), HostHResult(HOST_E_FAIL));      // the fifth
    EXPECT_EQ(HostGfxTestCallCount("Present"), 5u);
    const uint32_t ends[2] = {0u, 0xFFFFFFFFu};
    for (uint32_t kind = HOST_GFX_STATE_RENDER; kind <= HOST_GFX_STATE_PS_CONSTANT; ++kind)
        for (uint32_t e = 0; e < 2; ++e)
            for (uint32_t n = 0; n <= kind * 2 + e; ++n)
                HostGfxInjectState(HostGfxStateKind(kind), ends[e]);
    for (uint32_t kind = HOST_GFX_STATE_RENDER; kind <= HOST_GFX_STATE_PS_CONSTANT; ++kind)
        for (uint32_t e = 0; e < 2; ++e)
            EXPECT_EQ(HostGfxTestStateCount(HostGfxStateKind(kind), ends[e]), kind * 2 + e + 1) << kind << " " << e;
    HostGfxTestReset();
    EXPECT_EQ(HostGfxTestCallCount("Present"), 0u);
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_PS_CONSTANT, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(HostGfxInjectCall(copy, {}), HOST_S_OK);
    EXPECT_EQ(HostGfxTestCallCount("Present"), 1u);
    // Another text at the address of one counted before counts as itself.
    char reused[] = "Present";
    EXPECT_EQ(HostGfxInjectCall(reused, {}), HOST_S_OK);
    std::memcpy(reused, "Release", sizeof reused);
    EXPECT_EQ(HostGfxInjectCall(reused, {}), HOST_S_OK);
    EXPECT_EQ(HostGfxTestCallCount("Present"), 2u);
    EXPECT_EQ(HostGfxTestCallCount("Release"), 1u);
    HostGfxTestReset();
}

TEST(GfxInject, PredicatesPickTheCallsTheyDescribe)
{
    HostGfxTestReset();
    // DRIVERINTERNALERROR on a lock of more than 1 KB only.
    HostGfxTestFailWhen(
        "Lock", [](const HostGfxCall& call) { return call.count >= 2 && call.args[1] > 1024; },
        HOST_D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(HostGfxInjectCall("Lock", {0, 512, 0}), HOST_S_OK);
    EXPECT_EQ(HostGfxInjectCall("Lock", {0, 4096, 0}), HOST_D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(HostGfxInjectCall("Unlock"), HOST_S_OK);
    // Every call of a method (nth 0).
    HostGfxTestFail("CreateVertexBuffer", 0, HostHResult(HOST_E_OUTOFMEMORY));
    EXPECT_EQ(HostGfxInjectCall("CreateVertexBuffer"), HostHResult(0x8007000Eu));
    EXPECT_EQ(HostGfxInjectCall("CreateVertexBuffer"), HostHResult(HOST_E_OUTOFMEMORY));
    HostGfxTestReset();
    EXPECT_EQ(HostGfxInjectCall("CreateVertexBuffer"), HOST_S_OK);
    HostGfxTestReset();
}

TEST(GfxInject, StrictModeKeepsReportsOnlyWhenOn)
{
    HostGfxTestReset();
    HostGfxTestSetStrict(false);
    HostGfxStrict("first %d", 1);
    EXPECT_TRUE(HostGfxTestStrictErrors().empty());
    HostGfxTestSetStrict(true);
    HostGfxStrict("second %d", 2);
    HostGfxStrict("second %d", 2);
    EXPECT_EQ(HostGfxTestStrictErrors(), (std::vector<std::string> {"second 2", "second 2"}));
    // Logged once per distinct text.
    EXPECT_EQ(HostGfxTestLogText(), "strict: first 1\nstrict: second 2\n");
    {
        KvScopedEnv strict("HOST_GFX_STRICT", "1");
        HostGfxTestReset();
        EXPECT_TRUE(HostGfxStrictOn());
    }
    HostGfxTestReset();
    EXPECT_FALSE(HostGfxStrictOn());
}

} // namespace
