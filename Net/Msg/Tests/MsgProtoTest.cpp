// The protocol registry (code-indexed tables, duplicate codes, the layout
// rules and field limits checked at registration, references held by
// connections), the traffic counters on the manual clock, and the
// connection slots of the property context.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgProp.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include "Base/platform/ExeTime.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t Accept(const void*, void*)
{
    return 1;
}

const uint32_t kCode40[] = {40, MsgInt(4)};

// Registers one receive layout under (id, side) and expects an assertion.
#define EXPECT_REGISTER_ASSERTS(check, id, side, ...)                                                    \
    do {                                                                                                  \
        static const uint32_t layout[] = {__VA_ARGS__};                                                   \
        const MsgHandlerEntry entry {layout, uint32_t(sizeof layout / 4), Accept};                        \
        KV_EXPECT_ASSERTS("Msg(Protocol)?\\.cpp", check, MsgRegisterProtocol(id, side, nullptr, 0, &entry, 1)); \
    } while (0)

TEST(MsgProto, TablesAreIndexedByCode)
{
    const MsgDef send {kCode40, 2};
    const MsgHandlerEntry receive {kCode40, 2, Accept};
    MsgRegisterProtocol(0x21, 0, &send, 1, &receive, 1);
    MsgProtocol* protocol = MsgProtocolAcquire(0x21, 0, nullptr);
    ASSERT_NE(protocol, nullptr);
    uint32_t sends = 0, handlers = 0;
    MsgProtocolGetCounts(protocol, &sends, &handlers);
    EXPECT_EQ(sends, 41u);
    EXPECT_EQ(handlers, 41u);
    ASSERT_NE(MsgProtocolGetHandler(protocol, 40), nullptr);
    EXPECT_EQ(MsgProtocolGetHandler(protocol, 40)->codes, kCode40);
    EXPECT_EQ(MsgProtocolGetHandler(protocol, 40)->handler, Accept);
    EXPECT_EQ(MsgProtocolGetHandler(protocol, 39), nullptr);
    EXPECT_EQ(MsgProtocolGetHandler(protocol, 41), nullptr);
    EXPECT_EQ(MsgProtocolGetDef(protocol, 40)->codes, kCode40);
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgProtocolGetDef: code not registered", MsgProtocolGetDef(protocol, 39));
    MsgProtocolRelease(protocol);

    // A later registration adds codes and grows the tables.
    const uint32_t code3[] = {3};
    const MsgHandlerEntry more {code3, 1, Accept};
    MsgRegisterProtocol(0x21, 0, nullptr, 0, &more, 1);
    uint32_t sendEntries = 0, handlerEntries = 0;
    MsgProtocolCountEntries(0x21, 0, &sendEntries, &handlerEntries);
    EXPECT_EQ(sendEntries, 1u);
    EXPECT_EQ(handlerEntries, 2u);

    MsgUnregisterProtocol(0x21, 0);
    EXPECT_EQ(MsgProtocolAcquire(0x21, 0, nullptr), nullptr);
    MsgUnregisterProtocol(0x21, 0);   // no longer there: nothing happens
}

TEST(MsgProto, ACodeMayBeRegisteredOncePerProtocol)
{
    const MsgDef send {kCode40, 2};
    const MsgHandlerEntry receive {kCode40, 2, Accept};
    // The same code in two protocols, and in two sides of one id.
    MsgRegisterProtocol(0x22, 0, &send, 1, &receive, 1);
    MsgRegisterProtocol(0x23, 0, &send, 1, &receive, 1);
    MsgRegisterProtocol(0x23, 1, &send, 1, &receive, 1);
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgRegisterProtocol: send code registered twice",
                      MsgRegisterProtocol(0x22, 0, &send, 1, nullptr, 0));
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgRegisterProtocol: receive code registered twice",
                      MsgRegisterProtocol(0x22, 0, nullptr, 0, &receive, 1));
    // Twice within one table.
    const MsgHandlerEntry twice[] = {{kCode40, 2, Accept}, {kCode40, 2, Accept}};
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgRegisterProtocol: receive code registered twice",
                      MsgRegisterProtocol(0x24, 0, nullptr, 0, twice, 2));
    MsgUnregisterProtocol(0x22, 0);
    MsgUnregisterProtocol(0x23, 0);
    MsgUnregisterProtocol(0x23, 1);
}

TEST(MsgProto, BrokenLayoutsAndMissingPartsAssertAtRegistration)
{
    EXPECT_REGISTER_ASSERTS("MsgLayoutSize: count without an array", 0x25, 0, 1, MsgInt(4), MsgCount(8));
    EXPECT_REGISTER_ASSERTS("MsgLayoutSize: second repeat", 0x25, 0, 1, MsgRepeat(2), MsgInt(1), MsgRepeat(2),
                            MsgInt(1));
    EXPECT_REGISTER_ASSERTS("MsgLayoutSize: string maximum", 0x25, 0, 1, MsgString(33));
    // 4 + 4096 + 4096 + 4 bytes: every field within its limit, the record over 8192.
    EXPECT_REGISTER_ASSERTS("MsgRegisterProtocol: record over 8192 bytes", 0x25, 0, 1, MsgBlob(4096),
                            MsgBlob(4096), MsgInt(4));
    // A repeat group whose nine entries go over the bound.
    EXPECT_REGISTER_ASSERTS("MsgRegisterProtocol: record over 8192 bytes", 0x25, 0, 1, MsgRepeat(8),
                            MsgBlob(1000));

    const uint32_t layout[] = {1, MsgInt(4)};
    const MsgHandlerEntry noHandler {layout, 2, nullptr};
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "entries\\[k\\]\\.handler",
                      MsgRegisterProtocol(0x25, 0, nullptr, 0, &noHandler, 1));
    const MsgDef noCodes {nullptr, 0};
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "defs\\[k\\]\\.codes && defs\\[k\\]\\.length",
                      MsgRegisterProtocol(0x25, 0, &noCodes, 1, nullptr, 0));
}

TEST(MsgProto, FieldLimitsFollowTheSideAndTheWideBit)
{
    const uint32_t blob1k[] = {1, MsgBlob(1024)};
    const MsgDef send {blob1k, 2};
    const MsgHandlerEntry receive {blob1k, 2, Accept};
    // The client sends at most 512 bytes per field, unless the id is wide.
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgLayoutSize: blob size", MsgRegisterProtocol(0x26, 0, &send, 1, nullptr, 0));
    MsgRegisterProtocol(0x26 | MSG_PROTOCOL_WIDE, 0, &send, 1, nullptr, 0);
    // It receives up to 4096; the opposite side the other way round.
    MsgRegisterProtocol(0x26, 0, nullptr, 0, &receive, 1);
    MsgRegisterProtocol(0x27, 1, &send, 1, nullptr, 0);
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgLayoutSize: blob size", MsgRegisterProtocol(0x27, 1, nullptr, 0, &receive, 1));
    MsgUnregisterProtocol(0x26 | MSG_PROTOCOL_WIDE, 0);
    MsgUnregisterProtocol(0x26, 0);
    MsgUnregisterProtocol(0x27, 1);
}

TEST(MsgProto, AConnectionKeepsItsProtocolAndFreezesItsTables)
{
    const uint32_t small[] = {5, MsgInt(1)};
    const uint32_t big[] = {6, MsgString(100)};
    const MsgHandlerEntry entries[] = {{small, 2, Accept}, {big, 2, Accept}};
    MsgRegisterProtocol(0x28, 0, nullptr, 0, entries, 2);
    uint32_t bound = 0;
    MsgProtocol* protocol = MsgProtocolAcquire(0x28, 0, &bound);
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(bound, 4u + 200);
    EXPECT_EQ(MsgProtocolGetId(protocol), 0x28u);
    EXPECT_EQ(MsgProtocolGetSide(protocol), 0u);
    MsgProtocolRelease(protocol);

    {
        KeyedConn keyed(0x28);
        ASSERT_TRUE(keyed.keyed);
        EXPECT_EQ(keyed.conn->recordBytes, 4u + 200);
        const MsgHandlerEntry another {kCode40, 2, Accept};
        KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgRegisterProtocol: protocol in use",
                          MsgRegisterProtocol(0x28, 0, nullptr, 0, &another, 1));
        // Removed from the registry, the protocol lives on with the connection.
        MsgUnregisterProtocol(0x28, 0);
        EXPECT_EQ(MsgProtocolAcquire(0x28, 0, nullptr), nullptr);
        EXPECT_EQ(keyed.Deliver({5, 0, 9}), 1u);
    }
    // Nothing opens for a protocol that is not registered.
    uint32_t size = 0;
    const void* params = MsgGetDhParams(&size);
    EXPECT_EQ(MsgConnOpen(nullptr, 0x28, nullptr, size, params, 0, nullptr), nullptr);
}

// Traffic counters on the manual clock, from a 512-ms boundary on.
class MsgPerfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostClockUseManual(1000000);
        const uint32_t now = ExeTimeGetMs();
        HostClockAdvance((512 - now % 512) % 512);
        MsgPerfReset();
    }
    void TearDown() override
    {
        MsgPerfReset();
        HostClockUseSystem();
    }
};

TEST_F(MsgPerfTest, RateIsTheTotalSinceTheOldestSlotWithinFourSeconds)
{
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECEIVED), 0u);
    MsgPerfAdd(MSG_PERF_RECEIVED, 500);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECEIVED), 0u);   // only the current slot
    HostClockAdvance(1024);
    MsgPerfAdd(MSG_PERF_RECEIVED, 6000);
    HostClockAdvance(300);   // still in the same slot
    MsgPerfAdd(MSG_PERF_RECEIVED, 4000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECEIVED), 10000u * 1000 / 1024);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECEIVED), 9765u);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 0u);

    // Five seconds without traffic.
    HostClockAdvance(5000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECEIVED), 0u);
    KV_EXPECT_ASSERTS("MsgPerf\\.cpp", "direction <= MSG_PERF_SENT", MsgPerfAdd(2, 1));
}

TEST_F(MsgPerfTest, SlotsWrapAndOldSlotsDropOutOfTheSpan)
{
    // One slot every 512 ms with 512 bytes each: 1000 bytes per second.
    for (int k = 0; k < 20; ++k) {
        MsgPerfAdd(MSG_PERF_SENT, 512);
        HostClockAdvance(512);
    }
    // Eight slots kept: the oldest lies 3584 ms before now, and the six
    // slots after it added 512 bytes each.
    MsgPerfAdd(MSG_PERF_SENT, 0);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 6u * 512 * 1000 / 3584);
}

TEST(MsgPropSlots, ConnectionSlotsOfTheContext)
{
    MsgProp* prop = static_cast<MsgProp*>(MsgPropCreate());
    void* const old = PropGetSlot(MSG_PROP_SLOT);
    PropSetSlot(MSG_PROP_SLOT, prop);
    EXPECT_EQ(MsgPropGet(), prop);
    CMsgConn* fake = reinterpret_cast<CMsgConn*>(uintptr_t(0x1000));
    CMsgConn* entries[2] = {nullptr, fake};
    ArrayAppend(&prop->connections, sizeof(CMsgConn*), entries, 2);
    KV_EXPECT_ASSERTS("MsgProp\\.cpp", "\\*entry == connection", MsgPropClearSlot(nullptr, 1));
    KV_EXPECT_ASSERTS("MsgProp\\.cpp", "index < ArrayCount\\(&prop->connections\\)", MsgPropClearSlot(fake, 2));
    MsgPropClearSlot(fake, 1);
    EXPECT_EQ(*static_cast<CMsgConn**>(ArrayAt(&prop->connections, sizeof(CMsgConn*), 1)), nullptr);
    PropSetSlot(MSG_PROP_SLOT, old);
    MsgPropDestroy(prop);
}

} // namespace
