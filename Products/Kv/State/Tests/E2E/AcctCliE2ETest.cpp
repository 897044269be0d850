// The item requests and the account client end to end over a game session
// with game_server.py: a move request reaches the server with the bag id
// and slot the inventory gives; the server's upgrade table arrives and is
// committed; a skill template saved, unloaded and listed again reads back
// equal (in a temporary user folder).
#include "Products/Kv/State/Tests/E2E/StateE2E.h"
#include "Products/Kv/State/Tests/AcctCliTestFolder.h"
#include "Products/Kv/State/Tests/ItCliKit.h"

#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

class AcctCliE2E : public StateE2E {
protected:
    void SetUp() override
    {
        g_itKit.Reset();
        ASSERT_FALSE(m_folder.root.empty());
        StateE2E::SetUp();
    }
    CAcctCliTestFolder m_folder;
};

} // namespace

TEST_F(AcctCliE2E, AMoveRequestTheUpgradeTableAndASavedTemplate)
{
    ASSERT_TRUE(Enter());
    std::string name;
    Inside([&] { name = ItKitJsonText(TextEncodeId(1234)); });
    Send(314, "1, 0");
    Send(309, "1, 1, 0, 10, 2, 0");  // main bag 0: 2 slots
    Send(309, "1, 1, 1, 11, 3, 0");  // main bag 1: 3 slots
    for (uint32_t id : {7u, 8u, 9u})
        Send(343, std::to_string(id) + ", 5000, 0, 0, 0, 0, 0, 0, 0, 10, 1, " + name + ", []");
    Send(308, "1, 7, 10, 0");
    Send(308, "1, 8, 10, 1");
    ASSERT_TRUE(Barrier());

    // Bag 0 is full: the first free bag is bag 1.
    uint32_t sent = 0;
    Inside([&] { sent = ItCliMoveItemToSlot(9, -1, 2); });
    EXPECT_EQ(sent, 1u);
    Pump();
    Expect(107, "9, 11, 2");
    ASSERT_TRUE(Barrier());

    // The server's upgrade table: staged, then committed.
    Send(15, "3, [[11], [12]]");
    Send(15, "8, [[13]]");
    ASSERT_TRUE(Barrier());
    Inside([] { EXPECT_EQ(AcctCliIsPvpUpgradeTableLoaded(), 0u); });
    recorder.messages.clear();
    Send(16, "");
    Send(14, "9, 1, [[14]]");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(recorder.Of(UI_MSG_ACCT_UPGRADES_LOADED).size(), 1u);
    Inside([] {
        EXPECT_EQ(AcctCliIsPvpUpgradeTableLoaded(), 1u);
        const AcctCliContext* ctx = AcctCliCtx();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(ctx->upgrades.entries.size(), 3u);
        EXPECT_EQ(ctx->upgrades.values, (std::vector<uint32_t>{11, 12, 13, 14}));
    });

    // A skill template saved, unloaded and listed again reads back equal.
    SkillTemplate skills{};
    skills.primary = 2;
    skills.secondary = 0;
    Inside([&] {
        uint32_t code = 0;
        ASSERT_EQ(AcctCliSaveSkillTemplate(0, u"Team\\Build", &skills, &code), 1u);
        AcctCliUnloadTemplates(0);
        AcctCliLoadTemplates(0);
        uint32_t cursor = 0;
        ASSERT_EQ(AcctCliNextTemplateInFolder(0, u"Team\\", &cursor), 1u);
        EXPECT_EQ(std::u16string(AcctCliGetTemplateName(cursor)), u"Build");
        SkillTemplate read{};
        EXPECT_EQ(AcctCliGetSkillTemplate(cursor, &read, &code), 1u);
        EXPECT_EQ(std::memcmp(&read, &skills, sizeof(read)), 0);
    });
    const auto transcript = Finish();
    for (const std::string& line : transcript)
        EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
}
