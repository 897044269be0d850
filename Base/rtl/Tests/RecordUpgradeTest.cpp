// Record upgrade chain: the record reached and its version for complete,
// broken and failing chains. Each test step checks that it is given a record
// of its own version, rewrites the 2-byte version and appends the version
// number it upgraded from, so the output shows which steps ran in which order.
#include "Base/rtl/RecordUpgrade.h"

#include "Base/rtl/Array.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Trace {
    uint32_t failFrom = 0xFFFFFFFF;  // the step from this version fails
    std::vector<uint32_t> ran;
};

uint32_t Step(uint32_t size, const void* data, void* context, Array* out)
{
    auto* trace = static_cast<Trace*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(ArrayCount(out), 0u);  // the output arrives empty
    if (size < 2) return 0;
    const uint32_t version = bytes[0] | bytes[1] << 8;
    trace->ran.push_back(version);
    if (version == trace->failFrom) {
        const uint8_t junk = 0xEE;  // a failing step may leave partial output
        ArrayAdd(out, 1, &junk);
        return 0;
    }
    const uint8_t head[2] = {uint8_t(version + 1), 0};
    ArrayAppend(out, 1, head, 2);
    ArrayAppend(out, 1, bytes + 2, size - 2);
    const uint8_t mark = uint8_t(version);
    ArrayAdd(out, 1, &mark);
    return 1;
}

TEST(RecordUpgradeTest, ChainsStopAtMissingOrFailingSteps)
{
    const RecordUpgradeStep full[8] = {nullptr, Step, Step, Step, Step, Step, Step, Step};
    const RecordUpgradeStep gap6[8] = {nullptr, Step, Step, Step, Step, Step, nullptr, Step};
    struct Case {
        const char* name;
        const RecordUpgradeStep* table;
        uint32_t from, to, failFrom;
        uint32_t reached;
        std::vector<uint8_t> output;
    };
    const Case cases[] = {
        {"at target: copied", full, 8, 8, 0xFFFFFFFF, 8, {8, 0, 0xAA}},
        {"whole chain", full, 5, 8, 0xFFFFFFFF, 8, {8, 0, 0xAA, 5, 6, 7}},
        {"step from 6 missing", gap6, 5, 8, 0xFFFFFFFF, 6, {6, 0, 0xAA, 5}},
        {"first step fails", full, 5, 8, 5, 5, {5, 0, 0xAA}},
        {"step into the caller's array fails", full, 1, 8, 3, 3, {3, 0, 0xAA, 1, 2}},
        {"step into the temporary fails", full, 1, 8, 2, 2, {2, 0, 0xAA, 1}},
        {"no step from 0", full, 0, 8, 0xFFFFFFFF, 0, {0, 0, 0xAA}},
    };
    for (const Case& c : cases) {
        Trace trace;
        trace.failFrom = c.failFrom;
        const uint8_t input[3] = {uint8_t(c.from), 0, 0xAA};
        TArray<uint8_t> out;
        const uint8_t stale[4] = {1, 2, 3, 4};
        out.Append(stale, 4);  // whatever the caller's Array held is replaced
        EXPECT_EQ(RecordUpgrade(3, input, c.from, c.to, c.table, &trace, &out), c.reached) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.output) << c.name;
    }
}

TEST(RecordUpgradeDeathTest, FromAboveToAsserts)
{
    const RecordUpgradeStep table[2] = {Step, Step};
    const uint8_t input[2] = {2, 0};
    KV_EXPECT_ASSERTS("RecordUpgrade.cpp", "from <= to", TArray<uint8_t> out;
                      RecordUpgrade(2, input, 2, 1, table, nullptr, &out));
}

} // namespace
