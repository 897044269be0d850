// The property slots of the game-state modules: creating a property context
// (as an event context does) creates each module's context in its slot, and
// destroying it hands each context back to its module, in reverse order.
#include "Products/Kv/Game/Tests/CliContextFake.h"
#include "Products/Kv/Game/Tests/CliFakeLog.h"

#include "Base/rtl/Prop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CliContextTest, SlotsCreateAndDestroyTheModuleContexts)
{
    struct Slot {
        uint32_t slot;
        const char* module;
    };
    const Slot slots[] = {{10, "AcctCli"}, {11, "ChCli"}, {12, "CiCli"}, {14, "GdCli"}, {15, "GuCli"}, {16, "ItCli"},
                          {17, "MsCli"},   {19, "PyCli"}, {22, "TrdCli"}};
    CliFakeClear();
    PropContext* context = PropCreate(PROP_FLAG_INTERACTIVE);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(CliFakeCalls(), (std::vector<std::string>{"AcctCliCreate", "ChCliCreate", "CiCliCreate", "GdCliCreate", "GuCliCreate", "ItCliCreate",
                                                        "MsCliCreate", "PyCliCreate", "TrdCliCreate"}));
    for (const Slot& s : slots)
        EXPECT_EQ(context->slots[s.slot], CliFakeContextOf(s.module)) << s.module;
    CliFakeClear();
    PropDestroy(context);
    EXPECT_EQ(CliFakeCalls(),
              (std::vector<std::string>{"TrdCliDestroy ok", "PyCliDestroy ok", "MsCliDestroy ok", "ItCliDestroy ok", "GuCliDestroy ok",
                                        "GdCliDestroy ok", "CiCliDestroy ok", "ChCliDestroy ok", "AcctCliDestroy ok"}));
}

// A bare property context (the file cache's own) builds no module context.
TEST(CliContextTest, BareContextBuildsNone)
{
    CliFakeClear();
    PropContext* context = PropCreate(PROP_FLAG_BARE);
    ASSERT_NE(context, nullptr);
    PropDestroy(context);
    EXPECT_TRUE(CliFakeCalls().empty());
}

} // namespace
