// The text channel client's sent-text slots: sending, overwriting the
// oldest, and message 252's forwarding of a slot to the account session.
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/CommCliInt.h"
#include "Products/Kv/State/Tests/ChCliKit.h"

#include <gtest/gtest.h>

namespace {

// Message 252's receive record: the code, then the slot.
uint32_t Send252(uint32_t slot)
{
    const uint32_t record[2] = {252, slot};
    return CommCliMsgText(record, nullptr);
}

class CommCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_chcliKit.Reset();
        CommCliRingClear();
    }
    void TearDown() override { CommCliRingClear(); }
};

TEST_F(CommCliTest, SlotsKeepTheWholeTextAndWrapAfterSixteen)
{
    const std::u16string longText(200, u'w');
    CommCliSendText(longText.c_str(), 7);
    ASSERT_EQ(g_chcliKit.sent93.size(), 1u);
    EXPECT_EQ(g_chcliKit.sent93[0].first.size(), 137u);
    EXPECT_EQ(g_chcliKit.sent93[0].second, 7u);
    EXPECT_EQ(Send252(0), 1u);  // handled: parsing goes on
    EXPECT_EQ(g_chcliKit.canned, std::vector<std::u16string>{longText});

    for (int i = 1; i < 16; ++i)
        CommCliSendText((u"t" + std::u16string(1, char16_t(u'a' + i))).c_str(), 0);
    CommCliSendText(u"seventeenth", 0);  // slot 0 again
    g_chcliKit.canned.clear();
    Send252(0);
    Send252(15);
    EXPECT_EQ(g_chcliKit.canned, (std::vector<std::u16string>{u"seventeenth", u"tp"}));

    // Slot 16 and beyond, and emptied slots, do nothing.
    g_chcliKit.canned.clear();
    Send252(16);
    Send252(0xFFFFFFFF);
    CommCliRingClear();
    Send252(0);
    Send252(15);
    EXPECT_TRUE(g_chcliKit.canned.empty());
    // After the reset sending starts again from slot 0.
    CommCliSendText(u"again", 0);
    Send252(0);
    EXPECT_EQ(g_chcliKit.canned, std::vector<std::u16string>{u"again"});
}

} // namespace
