// The selection tests' fixture and recording fakes: the look tests'
// character avatars with the real selection started; the map overlays made
// (each a line in g_selectKit.calls and a fake overlay of the avatar tests),
// the ghosts made from files (kept in g_selectKit.ghosts; the other ghost,
// projectile and streak calls of the character queues do nothing),
// their layer values, and the textures loaded (by file id; the files in
// g_selectKit.missing load as null).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/LookTests/AvLookKit.h"

// A ghost of the fakes: its model file, point, flags, whether its owner
// destroyed it and its end callback.
struct AvSelectGhost {
    uint32_t file = 0;
    Vec3 point{};
    uint32_t flags = 0;
    bool destroyed = false;
    void (*end)(void*) = nullptr;
};

struct AvSelectKit {
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<AvSelectGhost>> ghosts;   // every ghost made, in order
    bool ghostFails = false;                               // GhostCreateFromFile gives null
    std::set<uint32_t> missing;
    uint32_t openTextures = 0;
};
extern AvSelectKit g_selectKit;

class SelectTest : public LookTest {
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        g_selectKit = AvSelectKit{};
        g_anim.nameFlags = 0;
        AvSelectStartup();
        g_av.broadcasts.clear();
    }
    void TearDown() override
    {
        AvSelectShutdown();
        LookTest::TearDown();
        EXPECT_EQ(g_selectKit.openTextures, 0u);
    }

    // The selection broadcasts' records since the last call.
    static std::vector<std::vector<uint32_t>> Selections()
    {
        std::vector<std::vector<uint32_t>> out;
        for (const AvBroadcast& b : g_av.broadcasts)
            if (b.id == AV_MSG_SELECTION) out.push_back(b.words);
        g_av.broadcasts.clear();
        return out;
    }
};
