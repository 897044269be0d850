// The map and mission client's sub-stores end to end on the login road (the
// account session and auth_server.py, the travel answer connecting the real
// game session to game_server.py), with a data archive of the test's own as
// the default archive: a mode-3 manifest arrives in its two phases, the download
// manager's fake gets its file ids with flags 9 and completes, the client
// sends 139 with the map's bit set and saves the cache as archive file 5,
// which a second property context reads back after the game's has ended; tournament and observed-match
// messages fill the stores the windows read.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliMan.h"
#include "Products/Kv/State/MsCliObserve.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/Text/ConstMission.h"

#include <random>
#include <string>

namespace {

class MsCliStoresE2E : public StateE2E {
protected:
    void SetUp() override
    {
        g_itKit.Reset();
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("kv-mscli-e2e-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        uint32_t error = 0;
        archive_ = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                               nullptr);
        ASSERT_NE(archive_, nullptr) << error;
        ArchiveSetDefault(archive_);
        StateE2E::SetUp();
        config_ = std::make_unique<CScopedConfigHome>();
    }
    void TearDown() override
    {
        StateE2E::TearDown();
        config_.reset();
        // After the game's context: a second property context (as at the
        // next run) reads the saved cache back from the archive.
        if (cacheMap_ != MSCLI_MAN_MAPS) {
            CStateContext second;
            EXPECT_TRUE(MsCliManCacheCheck(cacheMap_, cacheId_));
            EXPECT_FALSE(MsCliManCacheCheck(cacheMap_, cacheId_ + 1));
        }
        if (archive_ != nullptr) {
            ArchiveSetDefault(nullptr);
            HandleClose(archive_);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path dir_;
    HArchive archive_ = nullptr;
    std::unique_ptr<CScopedConfigHome> config_;   // where the reconnect record would go
    uint32_t cacheMap_ = MSCLI_MAN_MAPS;   // the manifest the cache must hold
    uint32_t cacheId_ = 0;
};

TEST_F(MsCliStoresE2E, ManifestCacheTournamentsAndObservedMatches)
{
    uint32_t map = 0;
    while (map < CONST_MISSION_COUNT && ConstGetMission(map)->mapType != 2)
        ++map;
    ASSERT_LT(map, CONST_MISSION_COUNT);
    const uint8_t key[16] = {4, 5, 6};
    ASSERT_TRUE(LoginAndPlay(map, key));
    // A town: instance type 0.
    Send(395, "1, " + std::to_string(map) + ", 0, 2, 3, 0");
    // Phase 1: file ids 5, 6 and 262; phase 0: no composites.
    Send(394, "1");
    Send(392, "null, [2, 0, 5, 0, 0, 0, 0, 254, 1, 0]");
    Send(394, "0");
    Send(393, "3, " + std::to_string(map) + ", 4242");
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(g_itKit.requests.size(), 1u);
    EXPECT_EQ(g_itKit.requests[0].ids, std::vector<uint32_t>({5, 6, 262}));
    EXPECT_EQ(g_itKit.requests[0].flags, 9u);
    EXPECT_EQ(g_itKit.calls, std::vector<std::string>({"DnAddCallback(0)"}));

    // The downloads complete: 139 with the map's bit.
    std::string bits(224, '0');
    const uint32_t byte = map >> 3;
    const char digits[] = "0123456789abcdef";
    bits[2 * byte] = digits[(1u << (map & 7)) >> 4];
    bits[2 * byte + 1] = digits[(1u << (map & 7)) & 15];
    Expect(139, "112, \"" + bits + "\"");
    Inside([] { ItKitCompleteDownloads(); });
    Pump();
    ASSERT_TRUE(Barrier()) << Transcript();

    cacheMap_ = map;
    cacheId_ = 4242;

    // Tournaments: a rebuilt list with an entry, then a stage of one game.
    Send(357);
    Send(359, "12, 2, 5000, 4, 0, 6, 7, 600, 9, 10, 11, 2, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 1");
    Send(363, "12, 77, 4, \"Ann\"");
    Send(358);
    Send(366, "1, \"Game one\", \"G1\", 65535, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20");
    Send(367, "12, 0, 3");
    // Observed matches: one match with one side, then the list is published.
    Send(398, "900, 1, 2, 3, 4, 5, [[3, 7, 1, 2, 3, 4, 5, 600, 8, \"Red\"]]");
    Send(399);
    ASSERT_TRUE(Barrier());
    Inside([&] {
        EXPECT_EQ(MsCliGetTournamentCount(), 1u);
        const MsCliTournament* t = MsCliGetTournament(12);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, 5000u);
        EXPECT_EQ(t->startOffset, 600u);
        EXPECT_EQ(MsCliGetTournamentEntryValue(12), 77u);
        ASSERT_EQ(MsCliGetTournamentGameCount(12, 0), 1u);
        const MsCliTournGame* g = MsCliGetTournamentGame(12, 0, 0);
        EXPECT_EQ(std::u16string(g->name), u"Game one");
        EXPECT_EQ(g->g4, -1);
        EXPECT_EQ(g->sequence, 1u);
        ASSERT_EQ(MsCliGetObservedMatchCount(), 1u);
        const MsCliObservedMatch* m = MsCliFindObservedMatch(900);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->sideCount, 1u);
        EXPECT_EQ(std::u16string(m->sides[0].name), u"Red");
        EXPECT_EQ(m->sides[0].value16, 600u);
    });
    EXPECT_FALSE(recorder.Of(UI_MSG_TOURNAMENT_STAGE).empty());
    EXPECT_FALSE(recorder.Of(UI_MSG_OBSERVED_MATCHES).empty());
    Inside([] {
        MsCliUnhookEvents();
        GcGameLeave();
    });
    Pump();
    EXPECT_TRUE(gcnet::LinesWith(Finish(), "error").empty()) << Transcript();
    EXPECT_TRUE(gcnet::LinesWith(FinishAuth(), "error").empty());
}

} // namespace
