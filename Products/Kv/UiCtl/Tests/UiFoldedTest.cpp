// The shared one-line helpers, on the kit's framework: one table of rows
// (measures, notifications, looks) over a small row control, the row
// layout, and the fade envelope.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiFolded.h"

namespace {

// What the row's children received: control messages with their argument.
struct Received {
    int32_t child;
    uint32_t message;
    uintptr_t arg;
    bool operator==(const Received&) const = default;
};
// Appended by ChildProc in arrival order, and compared whole, so the tests check order and absence
// as well as content.
std::vector<Received> g_received;
std::vector<std::array<uint32_t, 2>> g_notes;   // {code, arg} reaching the row's parent
// Every frame running ChildProc answers a measure with this size, so child 2 in ListRowLayout is
// 70 wide too.
std::array<float, 2> g_child0Size = {70, 18};

uint32_t ChildProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message >= FR_MSG_CONTROL) {
        // Message 68 passes a pointer to its value, so the value is read here during the call; the
        // table can then expect 0xFFF0F0F0 rather than an address.
        const uintptr_t value = record->message == 68 ? *reinterpret_cast<const uint32_t*>(arg) : arg;
        g_received.push_back({FrGetChildId(record->frame), record->message, value});
        return 0;
    }
    if (record->message == FR_MSG_MEASURE) {
        auto* size = static_cast<float*>(out);
        size[0] = g_child0Size[0];
        size[1] = g_child0Size[1];
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes below FR_NOTIFY_CONTROL are left out of the record, but every notification still
        // goes on to the base proc.
        if (n->code >= FR_NOTIFY_CONTROL) g_notes.push_back({n->code, uint32_t(n->arg)});
    }
    return FrCallBaseProc(record, arg, out);
}

class UiFolded : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        g_received.clear();
        g_notes.clear();
        parent = FrCreate(0, 0, 1, ParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 200};
        FrSetPos(parent, pos, size);
        row = FrCreate(parent, 0, 5, nullptr, 0, nullptr);
        const float rowPos[2] = {10, 20}, rowSize[2] = {200, 32};
        FrSetPos(row, rowPos, rowSize);
        // Child 2 is left out on purpose: ListRowLayout first checks the row without it and then
        // creates it.
        for (int32_t id : {0, 1}) FrCreate(row, 0, id, ChildProc, 0, nullptr);
        Step();
        // The helpers are called directly with this instance, and its frame is what makes them act
        // on the row.
        instance.frame = row;
        // Cleared again after the Step, so that control messages sent while the frames were being
        // set up don't count.
        g_received.clear();
    }
    void TearDown() override
    {
        instance.frame = 0;
        UiKitTest::TearDown();
    }
    HFrame parent = 0, row = 0;
    CtlInstanceOps instance;
};

TEST_F(UiFolded, HelpersAsOneTable)
{
    // Each variant differs from press in few fields: twice only in the second (1), right in the
    // first (2) and sixth (4), outside in the fifth and sixth (both 0).
    const FrMouseRecord press = {0, 0, 5, 5, 1, 1, 0}, twice = {0, 1, 5, 5, 1, 1, 0}, right = {2, 0, 5, 5, 1, 4, 0},
                        outside = {0, 0, 5, 5, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void()> call;
        std::array<float, 2> size;   // the measure's answer to an offer of 150 x 90 (-1: not a measure)
        std::vector<std::array<uint32_t, 2>> notes;
        std::vector<Received> received;
    };
    std::array<float, 2> measured = {};
    auto measure = [&](void (*handler)(const CtlInstanceOps*, const FrMeasureMsg*)) {
        // The handler is captured by value because the parameter is gone once measure returns,
        // while measured and the fixture outlive the table.
        return [&, handler] {
            // Zeroed before each call, so a handler that writes nothing fails instead of passing
            // on the size left by the row before.
            measured = {0, 0};
            const FrMeasureMsg msg = {150, 90, measured.data()};
            handler(&instance, &msg);
        };
    };
    const Case cases[] = {
        {"UiMeasureChild0", measure(UiMeasureChild0), {70, 18}, {}, {}},
        {"UiMeasurePassSize", measure(UiMeasurePassSize), {150, 90}, {}, {}},
        {"UiMeasureFixedHeight32", measure(UiMeasureFixedHeight32), {150, 32}, {}, {}},
        {"FrMeasureFixed24", measure(FrMeasureFixed24), {24, 24}, {}, {}},
        {"click", [&] { UiNotifyButtonClick(&instance, &press); }, {-1, -1}, {{7, 0}}, {}},
        {"double click", [&] { UiNotifyButtonClick(&instance, &twice); }, {-1, -1}, {{8, 0}}, {}},
        {"right button", [&] { UiNotifyButtonClick(&instance, &right); }, {-1, -1}, {}, {}},
        {"not over the row", [&] { UiNotifyButtonClick(&instance, &outside); }, {-1, -1}, {}, {}},
        {"FrNotifyParent6", [&] { FrNotifyParent6(&instance); }, {-1, -1}, {{6, 0}}, {}},
        {"FrSendChildMsg64", [&] { FrSendChildMsg64(&instance, 1); }, {-1, -1}, {}, {{0, 64, 1}}},
        {"UiCategoryShowNormal", [&] { UiCategoryShowNormal(&instance); }, {-1, -1}, {},
         {{1, 68, 0xFFF0F0F0}, {0, 65, 0}}},
        {"UiCategoryShowHighlight", [&] { UiCategoryShowHighlight(&instance); }, {-1, -1}, {},
         {{1, 68, 0xFFFFEAB8}, {0, 65, 1}}},
    };
    for (const Case& c : cases) {
        g_notes.clear();
        g_received.clear();
        c.call();
        // Only the size check is skipped for -1; the two records are compared for every row, so a
        // measure must also send and notify nothing.
        if (c.size[0] >= 0) {
            EXPECT_EQ(measured, c.size) << c.name;
        }
        EXPECT_EQ(g_notes, c.notes) << c.name;
        EXPECT_EQ(g_received, c.received) << c.name;
    }

    // The fade envelope: in over the first tenth, out over the last.
    const std::array<float, 2> fades[] = {{0, 0}, {0.05f, 0.5f}, {0.1f, 1}, {0.5f, 1}, {0.9f, 1}, {0.95f, 0.5f}, {1, 0}};
    // The tolerance is needed because values such as 0.05 and 0.95 have no exact float form, so
    // the slopes only come close to 0.5.
    for (const auto& [c, b] : fades) EXPECT_NEAR(GmFadeEnvelope(c), b, 1e-5f) << c;
}

TEST_F(UiFolded, ListRowLayout)
{
    // Without child 2: child 0 over the row less 2 at the bottom and top;
    // child 1 less 4 more at the bottom and top and 4 at the sides.
    const FrClientSizeMsg msg = {200, 32, {0, 0, 200, 32}};
    // The size message is built by hand and must match the row's 200 x 32 from SetUp, since the
    // expected edges derive from it.
    UiLayoutListRow(&instance, &msg);
    UiKitNode dump = UiKitSnapshot(row);
    const float x = 10, y = 20;
    // The snapshot's rects include the row's own position (10, 20), hence x and y in the expected
    // edges: child 0 runs from (10, 22) to (210, 50).
    EXPECT_EQ(std::vector<float>(UiKitQuery(dump, {0})->rect, UiKitQuery(dump, {0})->rect + 4),
              (std::vector<float>{x, y + 2, x + 200, y + 30}));
    EXPECT_EQ(std::vector<float>(UiKitQuery(dump, {1})->rect, UiKitQuery(dump, {1})->rect + 4),
              (std::vector<float>{x + 4, y + 4, x + 196, y + 28}));

    // Child 2 takes its measured width at the right, then 2 more off the right.
    FrCreate(row, 0, 2, ChildProc, 0, nullptr);
    UiLayoutListRow(&instance, &msg);
    dump = UiKitSnapshot(row);
    // Only the measured width counts: 206 - 70 = 136 is the left edge, while the height spans 24
    // to 48 and not the measured 18.
    EXPECT_EQ(std::vector<float>(UiKitQuery(dump, {2})->rect, UiKitQuery(dump, {2})->rect + 4),
              (std::vector<float>{x + 196 - 70, y + 4, x + 196, y + 28}));
    // Child 1 now ends at 134, which is 2 short of child 2's left edge at 136.
    EXPECT_EQ(std::vector<float>(UiKitQuery(dump, {1})->rect, UiKitQuery(dump, {1})->rect + 4),
              (std::vector<float>{x + 4, y + 4, x + 196 - 70 - 2, y + 28}));
}

} // namespace
