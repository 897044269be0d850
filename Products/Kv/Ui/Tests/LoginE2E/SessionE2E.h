// SessionE2E: the fixture of the front end's end-to-end cases that run the
// real account session (the login dialogs, the rename prompt): the UI kit's
// harness over a copy of the packed archive (the session stores what it
// learns in it), the game state's end-to-end servers stepping the harness's
// context, pumping with the clock ticking, and the text of a message dialog.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2ESession.h"

class SessionE2E : public UiE2E {
protected:
    std::unique_ptr<StateE2EServers> servers;
    std::filesystem::path copy;

    // The packed archive (one pack a process), copied for this test.
    void StartUi(std::function<void()> build)
    {
        const std::string packed = PackArchive("actlogin", "", "", "");
        ASSERT_FALSE(packed.empty());
        copy = std::filesystem::path(::testing::TempDir()) /
               ("session-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                ".dat");
        std::filesystem::copy_file(packed, copy, std::filesystem::copy_options::overwrite_existing);
        Start(copy.string(), std::move(build), true);
    }
    void StartSession(const std::string& scenario)
    {
        // The servers step the context as the frames do (one turn, the
        // manual clock one frame on).
        servers = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
            context, [this](const std::function<void()>& f) { InContext([&] { f(); return 0; }); }, [] { Turn(); }});
        // The game server first: it sets the connection layer up for both sessions.
        ASSERT_TRUE(servers->StartServer(""));
        ASSERT_TRUE(servers->StartAuth(scenario));
    }
    bool PumpUntil(const std::function<bool()>& condition)
    {
        const UiE2EClockTicker ticker;
        return servers->PumpUntil(condition);
    }
    void StopSession()
    {
        const UiE2EClockTicker ticker;
        servers->Stop();
    }
    void TearDown() override
    {
        if (servers != nullptr && context != nullptr) StopSession();
        UiE2E::TearDown();
        servers.reset();
        std::error_code ignored;
        if (!copy.empty()) std::filesystem::remove(copy, ignored);
    }
    // The shown text of a message dialog (empty without one).
    std::u16string MessageText(HFrame dialog) const
    {
        return InContext([dialog] {
            HFrame text = FrGetChildById(FrGetChildById(FrGetChildById(FrGetChildById(dialog, 0), 1), 0), 0);
            std::u16string out;
            if (text == 0) return out;
            TArray<char16_t> chars;
            FrSendMsg(text, CTL_TEXTML_MSG_GET_DISPLAY, 0, &chars);
            for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
            return out;
        });
    }
};
