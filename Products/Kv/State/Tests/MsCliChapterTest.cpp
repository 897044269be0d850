// The account's chapter sets: which mask copies they read, set 1 for normal
// and set 2 for PvP characters, kept until a reset and announced on change.
#include <gtest/gtest.h>

#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/MsCliKit.h"

namespace {

class Changes : public IStateObserver {
public:
    Changes() { StateMsgAddObserver(UI_MSG_CHAPTERS_CHANGED, UI_MSG_CHAPTERS_CHANGED, this); }
    ~Changes() { StateMsgRemoveObserver(this); }
    void OnStateMsg(uint32_t, const void*) override { ++count; }
    uint32_t count = 0;
};

uint32_t CountChanged(const Changes& rec) { return rec.count; }

TEST(MsCliChapters, AdjustedMasksGiveNormalAndPvpSetsKeptUntilReset)
{
    g_msKit.Reset();
    Changes rec;
    // The login's copies open nothing; the adjusted ones open chapter 4 for
    // both kinds (features 0x20000).
    g_msKit.access[0] = 0x3F;
    g_msKit.features[1] = 0x20000;
    MsCliResetChapters();
    EXPECT_EQ(MsCliGetChapterAccess(), 0x11u);
    EXPECT_EQ(MsCliGetChapterSet(), 0x11u);
    EXPECT_EQ(CountChanged(rec), 1u);

    // The masks change, the sets stay until the next reset: features high
    // bit 0x1 opens chapter 4 for PvP characters only.
    g_msKit.features[1] = 0x1ull << 32;
    EXPECT_EQ(MsCliGetChapterAccess(), 0x11u);
    MsCliResetChapters();
    EXPECT_EQ(MsCliGetChapterAccess(), 0u);
    EXPECT_EQ(MsCliGetChapterSet(), 0x11u);
    EXPECT_EQ(CountChanged(rec), 2u);

    // A reset that changes nothing announces nothing.
    MsCliResetChapters();
    EXPECT_EQ(CountChanged(rec), 2u);

    // Chapters 1-3 of access bits 0-2 for both kinds; access bit 3 opens
    // chapter 1 for PvP characters only.
    g_msKit.access[1] = 0x7;
    g_msKit.features[1] = 0;
    MsCliResetChapters();
    EXPECT_EQ(MsCliGetChapterAccess(), 0xFu);
    EXPECT_EQ(MsCliGetChapterSet(), 0xFu);
    g_msKit.access[1] = 0x8;
    MsCliResetChapters();
    EXPECT_EQ(MsCliGetChapterAccess(), 0u);
    EXPECT_EQ(MsCliGetChapterSet(), 0x3u);
    EXPECT_EQ(CountChanged(rec), 4u);
    g_msKit.Reset();
    MsCliResetChapters();
}

} // namespace
