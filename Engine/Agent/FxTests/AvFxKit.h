// The ghost, projectile and streak tests' fixture: the look tests' real
// character avatars over fake models, the effect fakes reset, and a frame
// that advances the triggers and runs the ghosts', projectiles' and
// streaks' passes into one draw list.
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Agent/AvGhostInt.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/FxTests/AvFxFakes.h"
#include "Engine/Agent/LookTests/AvLookKit.h"

class FxTest : public LookTest {
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        AvFxFakesReset();
    }
    void TearDown() override
    {
        GhostShutdown();
        AvProjShutdown();
        StreakShutdown();
        drawn_.Free();
        LookTest::TearDown();
    }

    // One frame of dt seconds; the draw list is kept until the next frame.
    const TArray<HHandle>& Frame(float dt)
    {
        g_look.updated.clear();
        g_look.updateFlags.clear();
        drawn_.Shrink(0);
        AvTriggerAdvance(dt);
        GhostUpdateAll(dt, &drawn_);
        AvProjDraw(&drawn_, dt);
        StreakUpdateAll(&drawn_, dt);
        return drawn_;
    }

    // Whether the fake model was animated into the draw list in the last
    // frame, and with which update flags.
    static bool Updated(HModel model, uint32_t* flags = nullptr)
    {
        for (size_t i = 0; i < g_look.updated.size(); ++i)
            if (g_look.updated[i] == AvFakeModelOf(model)) {
                if (flags) *flags = g_look.updateFlags[i];
                return true;
            }
        return false;
    }

    // The file-id name of a model file ModelCreate can make.
    static std::u16string ModelFile(uint32_t id)
    {
        g_look.modelFiles[id] = true;
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdName(id, name);
        return name;
    }

    TArray<HHandle> drawn_;
};
