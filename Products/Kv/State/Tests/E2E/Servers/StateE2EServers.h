// StateE2EServers: the Python game and authentication servers of the
// end-to-end tests and the real sessions wired to them on a main event
// context that the caller owns and steps. The game-state fixture (StateE2E)
// runs on it with a hand-stepped context; other end-to-end harnesses (the
// front end's) run it on their own context the same way.
//
// The sessions' notifications go to the main context as event 30 (key 0),
// as in the program. Construct it once the context exists; call Stop()
// while the context still runs, destroy it after the context ended (the
// server's errors are reported then, unless the test read the transcript).
// The calls are those StateE2E.h describes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class HostPyServer;
struct CEvtContext;
struct MsgFlushList;
struct NetAddr;

namespace gcnet {
class AuthScenario;
}

class StateE2EServers {
public:
    // How the servers reach the caller's main context: the context, a call
    // that runs f with the context's properties current, and one step of it.
    struct Driver {
        CEvtContext* context = nullptr;
        std::function<void(const std::function<void()>&)> inside;
        std::function<void()> step;
    };

    explicit StateE2EServers(Driver driver);
    ~StateE2EServers();
    StateE2EServers(const StateE2EServers&) = delete;
    StateE2EServers& operator=(const StateE2EServers&) = delete;

    // Ends the sessions' connections and requests (the context still runs).
    void Stop();

    ::testing::AssertionResult Enter(const std::string& firstSteps = "");
    bool StartServer(const std::string& firstSteps, const std::string& laterConnections = "");
    bool StartAuth(const std::string& scenario);
    void StartAuthAt(const NetAddr& address);
    void UseServerPort(uint16_t port);
    uint32_t LoginResult() const;
    ::testing::AssertionResult LoginAndPlay(uint32_t mapId, const uint8_t key[16],
                                            const std::string& laterConnections = "");
    static constexpr const char* kLoginAccountId = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    static constexpr const char* kLoginCharacterId = "c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2";
    std::vector<std::string> FinishAuth();
    void Post(uint32_t code, const void* data, uint32_t size);
    void Feed(const std::string& step);
    void Send(uint32_t code, const std::string& values = "");
    void Expect(uint32_t code, const std::string& checks);
    ::testing::AssertionResult Barrier();
    bool PumpUntil(const std::function<bool()>& condition);
    void Pump();
    void Inside(const std::function<void()>& f) { driver_.inside(f); }
    std::vector<std::string> Finish();
    std::string Transcript();

private:
    bool StepUntil(const std::function<bool()>& condition);

    Driver driver_;
    std::filesystem::path dir_;
    std::filesystem::path feed_;
    std::unique_ptr<HostPyServer> server_;
    std::unique_ptr<gcnet::AuthScenario> auth_;
    std::vector<std::string> authTranscript_;
    bool authFinished_ = false;
    bool authStarted_ = false;
    MsgFlushList* flush_ = nullptr;
    uint32_t barriersFed_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
    std::vector<std::string> transcript_;
};
