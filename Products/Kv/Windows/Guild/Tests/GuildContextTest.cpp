// The guild window's context: zero at creation and after a reset, kept
// between uses, gone after destruction.
#include <gtest/gtest.h>

#include "Products/Kv/Windows/Guild/GuildContext.h"

TEST(GuildContextTest, CreateKeepResetDestroy)
{
    ASSERT_FALSE(GuildContextExists());
    GuildContextCreate();
    ASSERT_TRUE(GuildContextExists());
    EXPECT_EQ(GuildContextGet()->page, 0u);
    GuildContextGet()->page = 3;
    GuildContextGet()->memberCollapsed = 1u << 4;
    GuildContextGet()->allianceCollapsed = 1u << 2;
    EXPECT_EQ(GuildContextGet()->page, 3u);
    GuildContextReset();
    EXPECT_EQ(GuildContextGet()->page, 0u);
    EXPECT_EQ(GuildContextGet()->memberCollapsed, 0u);
    EXPECT_EQ(GuildContextGet()->allianceCollapsed, 0u);
    GuildContextDestroy();
    EXPECT_FALSE(GuildContextExists());
    GuildContextReset();   // nothing to reset
    EXPECT_FALSE(GuildContextExists());
}
