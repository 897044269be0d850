// The path maps of a loaded map under the game state's real code: the path
// map of env_pixel_fixtures.py in its stored form (flat ground over
// (0, 0)-(3072, 3072), a collision wall polygon PATH_WALL, an authored
// checksum that is not the built path data's) goes through the map's bloat
// and import and is made current.
// - Message 356: the real handler (MsCliMsg356) keeps the server's map
//   flags and logs the out-of-sync line, which it does not on a map without
//   path data.
// - The key walk: the character client's keyboard move (ChCliCharMoveKeys)
//   routes through the real MapPathMove and hands its legs to a real agent
//   that walks them on the agent clock; every position on the way lies in
//   the map's rectangle and outside the wall polygon, a walk in the open
//   reaches its end, and a walk into the wall stops at its face.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Map/Tests/MapLogLines.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCli.h"
#include "Products/Kv/State/MsCliInt.h"
#include "TestSupport/KvTest.h"

namespace {

const char16_t kOutOfSync[] =
    u"Client pathing data out of sync with server.  You may observe your character 'warping' during movement.";
// env_pixel_fixtures.py's path map: its rectangle and wall polygon.
constexpr float kRect[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
constexpr float kWall[4] = {1000.0f, 600.0f, 1100.0f, 2400.0f};

using maptest::LogLines;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Send356(uint32_t flags)
{
    const uint32_t record[2] = {356, flags};
    EXPECT_EQ(MsCliMsg356(record, nullptr), 1u);
}

// Walkable: in the map's rectangle and not strictly inside the wall
// polygon (its faces are the walkable ground's edge).
bool Walkable(const AgPoint& p)
{
    const bool inRect = p.x >= kRect[0] && p.x <= kRect[2] && p.y >= kRect[1] && p.y <= kRect[3];
    const bool inWall = p.x > kWall[0] + 0.5f && p.x < kWall[2] - 0.5f && p.y > kWall[1] + 0.5f &&
                        p.y < kWall[3] - 0.5f;
    return inRect && !inWall;
}

class PathStateE2E : public testing::Test {
protected:
    static std::string& Folder()
    {
        static std::string folder;
        return folder;
    }
    static void TearDownTestSuite()
    {
        if (!Folder().empty())
            std::filesystem::remove_all(Folder());
        Folder().clear();
    }
    void SetUp() override
    {
        if (Folder().empty()) {
            std::string pattern = "/tmp/kv-path-state-XXXXXX";
            const char* const dir = mkdtemp(pattern.data());
            ASSERT_NE(dir, nullptr);
            // Only the two maps: the fixtures' archive is not needed here.
            const std::string here = std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E";
            const std::string command =
                "python3 -c \"import os, sys; sys.path.insert(0, '" + here +
                "'); import env_pixel_fixtures as F; M = F.MapWrite; d = sys.argv[1]; "
                "open(os.path.join(d, 'path.stored'), 'wb').write(M.Map(F.path_desc()).stored()); "
                "open(os.path.join(d, 'overlay.map'), 'wb').write(M.Map(F.overlay_desc()).unpacked())\" " +
                dir;
            const int status = KvRunCommand(command);
            if (status != 0)
                std::filesystem::remove_all(dir);
            ASSERT_EQ(status, 0);
            Folder() = dir;
        }
        previous_ = PropGetContext();
        context_ = PropCreate(PROP_FLAG_BARE);
        PropSetContext(context_);
    }
    void TearDown() override
    {
        MapSetCurrent(nullptr);   // releases the map
        PropSetContext(previous_);
        PropDestroy(context_);
    }
    // The stored path map, unpacked, loaded and made current.
    MapContext* LoadPathMap()
    {
        const std::vector<uint8_t> stored = ReadFile(Folder() + "/path.stored");
        EXPECT_FALSE(stored.empty());
        TArray<uint8_t> unpacked;
        if (stored.empty() || !MapDataBloat(u"pathstate", 0, uint32_t(stored.size()), stored.data(), 2, nullptr,
                                            &unpacked, nullptr, 0))
            return nullptr;
        MapContext* const map = MapDataImport(0, u"pathstate", unpacked.count, unpacked.Data(), nullptr);
        if (map)
            MapSetCurrent(map);
        return map;
    }

    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
};

TEST_F(PathStateE2E, Message356LogsTheOutOfSyncLineOnALoadedMapWhosePathDataDiffers)
{
    void* const mission = MsCliContextCreate();
    ASSERT_NE(mission, nullptr);
    PropSetSlot(CLI_SLOT_MISSION, mission);

    // A map without path data: nothing to be out of step with.
    const std::vector<uint8_t> plain = ReadFile(Folder() + "/overlay.map");
    ASSERT_FALSE(plain.empty());
    MapContext* const map = MapDataImport(0, u"plain", uint32_t(plain.size()), plain.data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    {
        LogLines log;
        Send356(0);
        EXPECT_EQ(log.Count(kOutOfSync), 0u);
    }

    MapContext* const pathMap = LoadPathMap();
    ASSERT_NE(pathMap, nullptr);
    ASSERT_NE(pathMap->pathMaps, nullptr);
    EXPECT_EQ(MapPathDataMatches(), 0u);
    {
        LogLines log;
        Send356(6);
        EXPECT_EQ(log.Count(kOutOfSync), 1u);
    }
    const auto* ctx = static_cast<const MsCliContext*>(mission);
    EXPECT_FALSE(ctx->mapFlags & MSCLI_MF_SERVER0);
    EXPECT_TRUE(ctx->mapFlags & MSCLI_MF_SERVER2);
    EXPECT_TRUE(ctx->mapFlags & MSCLI_MF_SERVER3);

    PropSetSlot(CLI_SLOT_MISSION, nullptr);
    MsCliContextDestroy(mission);
}

// The walking character: arrivals start its next leg, as the client's
// notification does.
CChCliChar* g_walker = nullptr;

void OnWalkerNotification(const AgNotification* n)
{
    if (g_walker && n->kind == CHCLI_NOTIFY_ARRIVED && n->agent == g_walker->agent) {
        AgPoint at{};
        AgGetPosition(&at, n->agent);
        ChCliCharOnArrived(g_walker, n->value, &at, 0);
    }
}

AgFactoryResult WalkerFactory(uint32_t, uint32_t, uint32_t)
{
    return AgFactoryResult{OnWalkerNotification, nullptr};
}

TEST_F(PathStateE2E, TheKeyWalkFollowsTheRealPathMovesAndStaysOnTheWalkableGround)
{
    MapContext* const map = LoadPathMap();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->pathMaps, nullptr);
    CAgentMgr* const mgr = AgCreateManager();
    PropSetSlot(AG_MGR_SLOT, mgr);
    AgSetMapBounds(kRect);
    AgRegisterType(1, WalkerFactory);
    void* const chars = ChCliContextCreate();
    ASSERT_NE(chars, nullptr);
    PropSetSlot(CLI_SLOT_CHARACTER, chars);
    auto* const context = static_cast<ChCliContext*>(chars);

    struct Case {
        const char* name;
        AgPoint start;
        float direction[2];
        float distance;
        AgPoint end;   // where the walk ends (x unset: at the wall's west face, x = 1000)
    };
    const Case cases[] = {
        {"in the open", {300, 1500, 0, 0}, {0, 1}, 300, {300, 1800, 0, 0}},
        {"into the wall", {800, 1500, 0, 0}, {1, 0}, 600, {kWall[0], 1500, 0, 0}},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgCreateRecord record;
        record.id = id;
        record.agentType = 1;
        record.flags = 0;
        record.speed = 200.0f;
        record.speedFactor = 1.0f;
        record.radius = 20.0f;
        record.innerRadius = 10.0f;
        record.position = c.start;
        record.legEnd = record.finalTarget = AgPointUnset();
        ASSERT_TRUE(AgCreateBoth(record));
        CChCliChar* const walker = ChCliCharCreate(context, id, 0);
        g_walker = walker;
        const float move[2] = {c.direction[0] * c.distance, c.direction[1] * c.distance};
        ASSERT_EQ(ChCliCharMoveKeys(context, walker, &c.start, c.direction, move, 1), 1u);
        for (const AgPoint& p : walker->way)
            if (!std::isinf(p.x))
                EXPECT_TRUE(Walkable(p)) << p.x << ", " << p.y;
        // The agent walks its legs: at most twice the time the whole move
        // takes at its speed, in steps of 50 ms of the agent clock.
        const CAgent* const agent = AgFind(mgr, 1, id);
        ASSERT_NE(agent, nullptr);
        AgPoint at = c.start;
        for (uint32_t ms = 0; ms < 2 * 1000 * uint32_t(c.distance / record.speed) + 1000 && agent->Moving();
             ms += 50) {
            AgTimerAdvance(&mgr->tables[1].queue, 50);
            AgGetPosition(&at, id);
            EXPECT_TRUE(Walkable(at)) << at.x << ", " << at.y;
        }
        EXPECT_FALSE(agent->Moving());
        AgGetPosition(&at, id);
        EXPECT_NEAR(at.x, c.end.x, 25.0f);
        EXPECT_NEAR(at.y, c.end.y, 25.0f);
        EXPECT_LE(at.x, kWall[0]);
        g_walker = nullptr;
        ChCliCharDestroy(context, walker);
        ++id;
    }

    PropSetSlot(CLI_SLOT_CHARACTER, nullptr);
    ChCliContextDestroy(chars);
    AgDestroyManager(mgr);
    PropSetSlot(AG_MGR_SLOT, nullptr);
}

}  // namespace
