// The avatar end to end's shared start: the game session enters
// game_server.py on a hand-stepped, pinned main context (as the program's
// main context), the map is a bare map record with the rectangle, and the
// avatars start on it with a frame listening to their messages. The own
// player (agent 10) and an NPC (agent 20, NPC 1 of the own allegiance) are
// made by the server's messages as in the program.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/StateE2E/AvStateE2E.h"
#include "Engine/Map/MapContext.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "TestSupport/KvTest.h"

namespace avE2E {

constexpr uint32_t kOwnPlayer = 4;
constexpr uint32_t kOwnAgent = 10;
constexpr uint32_t kNpc = 20;
constexpr uint32_t kAllegiance = 1;

inline std::string U(uint32_t v)
{
    return std::to_string(v);
}

inline uint32_t Bits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Message 21's values: agent, type word, agent type, flags, position,
// plane, facing, move mode, speed, speed factor, radius and inner radius
// (float bits), allegiance, then no move or turn.
inline std::string Create(uint32_t agent, uint32_t typeWord, uint32_t type, float x, float y, uint32_t allegiance)
{
    return std::to_string(agent) + ", " + std::to_string(typeWord) + ", " + std::to_string(type) + ", 0, [" +
           std::to_string(x) + ", " + std::to_string(y) + "], 0, [1.0, 0.0], 0, [0.0], [1.0], 1101004800, " +
           std::to_string(allegiance) + ", 1092616192, 0, 0, 0, 0, [0.0, 0.0], [0.0, 0.0], 0, 0, [0.0, 0.0], 0";
}

// A new scratch folder (pattern ends in XXXXXX) holding an empty archive made
// the default one, and the game servers driven by a hand-stepped, pinned main
// context (as the program's main context). Fails the test with ASSERT.
inline void OpenScratchArchiveAndServers(const char* pattern, std::string* folder, HArchive* archive,
                                         std::unique_ptr<gcnet::ManualContext>* context,
                                         std::unique_ptr<StateE2EServers>* servers)
{
    *folder = pattern;
    ASSERT_NE(mkdtemp(folder->data()), nullptr);
    const std::string path = *folder + "/Kv.dat";
    uint32_t error = 0;
    *archive = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                           &error, nullptr);
    ASSERT_NE(*archive, nullptr) << error;
    ArchiveSetDefault(*archive);
    *context = std::make_unique<gcnet::ManualContext>(EVT_CONTEXT_PINNED);
    gcnet::ManualContext* const manual = context->get();
    *servers = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
        manual->Get(), [manual](const std::function<void()>& f) { manual->Inside(f); },
        [manual] { manual->Step(); }});
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EdSetCrashDialogHook(KvReportOnStderr);  // an assertion's report on the test's output
        g_avE2EBroadcasts.clear();
        g_avE2EEntries.clear();
        g_avE2ERecording = false;
        // The avatars' effects ask the archive for their models: an empty one
        // (the model library shows the missing files' stand-in).
        OpenScratchArchiveAndServers("/tmp/kv-av-e2e-XXXXXX", &folder_, &archive_, &context_, &servers_);
    }

    void TearDown() override
    {
        g_avE2ERecording = false;
        servers_->Inside([this] {
            if (AvManagerIsStarted()) AvShutdown();
            PropSetSlot(MAP_SLOT, nullptr);
            if (listener_ != 0) AvE2EStopListening(listener_);
        });
        servers_->Stop();
        context_.reset();
        servers_.reset();
        ArchiveSetDefault(nullptr);
        HandleClose(archive_);
        std::filesystem::remove_all(folder_);
    }

    // Enters the game, shows the map and makes the own player and the NPC
    // with their avatars; false (a failure added) when any step fails.
    bool EnterWithCharacters()
    {
        if (!servers_->Enter()) {
            ADD_FAILURE() << "enter";
            return false;
        }
        servers_->Send(20, "0");
        servers_->Send(230, std::to_string(kAllegiance));
        servers_->Send(395, std::to_string(kOwnPlayer) + ", 1, 1, 2, 3, 0");
        if (!servers_->Barrier()) return false;
        servers_->Inside([this] {
            for (int i = 0; i < 4; ++i) map_.params.rect[i] = kRect[i];
            PropSetSlot(MAP_SLOT, &map_);
            AgSetMapBounds(kRect);
            AvStartup();
            listener_ = AvE2EListen();
        });
        servers_->Send(77, std::to_string(kOwnPlayer) + ", " + std::to_string(kOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
        servers_->Send(74, R"(1, 0, 0, 0, 0, 0, 0, 0, "Tobin")");
        servers_->Send(21, Create(kOwnAgent, 0x30000000 | kOwnPlayer, 1, 100, 100, kAllegiance));
        servers_->Send(23, std::to_string(kOwnAgent) + ", 3");
        servers_->Send(21, Create(kNpc, 0x20000001, 1, 200, 100, kAllegiance));
        if (!servers_->Barrier()) return false;
        bool made = false;
        servers_->Inside([&] { made = AvCharOf(kOwnAgent) != nullptr && AvCharOf(kNpc) != nullptr; });
        EXPECT_TRUE(made) << "both characters have avatars";
        return made;
    }

    // Sends a message and waits until the client handled it.
    bool SendAndWait(uint32_t code, const std::string& values)
    {
        servers_->Send(code, values);
        return static_cast<bool>(servers_->Barrier());
    }

    // The server's transcript holds no error (the whole transcript is shown
    // with one).
    void ExpectCleanFinish()
    {
        const std::vector<std::string> lines = servers_->Finish();
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        for (const std::string& line : lines) EXPECT_EQ(line.find("error"), std::string::npos) << all;
    }

    static constexpr float kRect[4] = {-2000.0f, -2000.0f, 2000.0f, 2000.0f};

    std::unique_ptr<gcnet::ManualContext> context_;
    std::unique_ptr<StateE2EServers> servers_;
    MapContext map_;
    HFrame listener_ = 0;
    std::string folder_;
    HArchive archive_ = nullptr;
};

} // namespace avE2E
