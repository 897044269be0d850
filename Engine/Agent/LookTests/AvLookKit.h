// The look tests' fixture: the animation tests' real character avatars over
// fake models, with the agent sounds and music started and the look fakes
// (sound system, model sounds, composites, downloads) reset.
#pragma once

#include "Engine/Agent/AnimTests/AvAnimKit.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvMusic.h"
#include "Engine/Agent/AvSound.h"
#include "Engine/Agent/LookTests/AvLookFakes.h"

class LookTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        AvLookFakesReset();
        AvMapStartup();
        AvCharStartup();
        AvSoundStartup();
        AvMusicStartup();
    }
    void TearDown() override
    {
        for (uint32_t id : lookIds_)
            if (CAvatar* a = AvManagerGetChar(id)) AvManagerRemove(a);
        lookIds_.clear();
        AvMusicShutdown();
        AvSoundShutdown();
        AvCharShutdown();
        AvMapShutdown();
        AnimTest::TearDown();
        AvPoolsShutdown();
    }

    // The map started again as one of this instance type and map id.
    void Map(uint32_t instance, uint32_t mapId)
    {
        AvMapShutdown();
        g_av.instanceType = instance;
        g_av.mapId = mapId;
        AvMapStartup();
    }

    // A character avatar of a new agent at (x, y) with allegiance category
    // (set after creation), player number and level.
    CCharAvatar* LookChar(uint32_t id, float x, float y, uint32_t category = 2, uint32_t player = 0, uint8_t level = 1)
    {
        CCharAvatar* c = MakeChar(id, MakeModel(u"look", {}), player, x, y);
        lookIds_.push_back(id);
        c->allegiance = static_cast<uint8_t>(category);
        c->copy.level = level;
        return c;
    }

    std::vector<uint32_t> lookIds_;
};
