// StateE2E: the game-state modules end to end. The main context (an event
// context stepped by the test, with every game-state slot) runs the real
// game session against the Python game server (Session/Tests/game_server.py)
// on 127.0.0.1: GcEnterGame enters, the server's messages go through the
// real message layer and game library into the game-state handlers, and
// what they send goes back over the same connection. The neighbours the
// modules call (agents, avatars, map paths, sounds, frames) are the test
// kit's recording fakes (StateTestKit.h): the test plays the agent layer and
// the interface through them.
//
// How a test is written (later game-state modules add theirs the same way):
//   - Enter() starts the server and enters the game.
//   - Send(code, "values") feeds a server message by its layout in the
//     message tables (the values as game_server.py takes them: numbers,
//     texts, bytes as hex, lists for vectors).
//   - Barrier() feeds the session's frame-time query and pumps until the
//     client answered it: every message fed before it has been handled.
//     Check the context (Inside), the recorder and g_stateKit after it.
//   - To act as the agent layer or the interface, call the modules in
//     Inside(...) (the main context's property context is current there),
//     then Pump() so that what they sent is flushed.
//   - Expect(code, "checks") feeds a check of the next client message of
//     code (null: any value, a plain value, {"f32": x, "tol": t}); the
//     Barrier() after it passes only when the check did. A failed check
//     ends the connection: the barrier fails with the server's transcript.
//   - For the road through the authentication server, StartAuth(scenario)
//     starts auth_server.py and the account session as the program's
//     start-up does with a fixed server address; requests such as GcLogin
//     and the map client's travel then go over it, and FinishAuth() gives
//     its transcript.
//   - Finish() ends the server and returns its transcript (msg, checked,
//     barrier, error lines) for checks of everything the client sent. A
//     test that does not call it gets its server's errors reported at the
//     end (a check fed after the last barrier included).
#pragma once

#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The preference store's numeric values (StateE2EPref.cpp).
extern uint32_t g_stateE2EPrefs[36];

class HostPyServer;
struct MsgFlushList;
struct NetAddr;

namespace gcnet {
class AuthScenario;
class ManualContext;
}

class StateE2E : public ::testing::Test {
protected:
    StateE2E();
    ~StateE2E() override;
    void SetUp() override;
    void TearDown() override;

    // Starts the game server, which runs firstSteps (JSON steps separated by
    // commas) before the fed ones, and enters the game on 127.0.0.1 with
    // GcEnterGame; succeeds once the enter-game request completed with 0.
    ::testing::AssertionResult Enter(const std::string& firstSteps = "");
    // Starts the game server with the fed connection first and the further
    // connections' scenarios after it (JSON objects separated by commas),
    // without entering; false when it did not start.
    bool StartServer(const std::string& firstSteps, const std::string& laterConnections = "");
    // Starts auth_server.py with scenario (one connection's JSON) and the
    // account session on the main context, with the server as the fixed
    // authentication address; false when the server did not start.
    bool StartAuth(const std::string& scenario);
    // The map and mission client's login road: starts the game server
    // (laterConnections as StartServer takes them) and auth_server.py, logs
    // in over the account session (territory 2, account and character ids
    // kLoginAccountId and kLoginCharacterId), hooks the map client's events
    // with the character key set and plays (MsCliRequestPlay(1)); the server
    // answers the travel request with connection key 77, mapId, the game
    // server's address and connection value 55, and the map client connects.
    // Succeeds once the map client is in game.
    ::testing::AssertionResult LoginAndPlay(uint32_t mapId, const uint8_t key[16],
                                            const std::string& laterConnections = "");
    // The account session as StartAuth starts it, with address as the fixed
    // authentication address (a server the test started itself).
    void StartAuthAt(const NetAddr& address);
    // The game servers' port, which the connection layer puts in every
    // game address (StartServer uses the game server's).
    void UseServerPort(uint16_t port);
    // The result of the last login request that completed (0xFFFFFFFF
    // before one did).
    uint32_t LoginResult() const;
    static constexpr const char* kLoginAccountId = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    static constexpr const char* kLoginCharacterId = "c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2";
    // Ends the authentication server; its transcript lines (the same lines
    // on later calls; none without StartAuth).
    std::vector<std::string> FinishAuth();
    // Posts a notification to the main context as the sessions do (event 30).
    void Post(uint32_t code, const void* data, uint32_t size);
    // Appends one step (a JSON object) to the server's feed.
    void Feed(const std::string& step);
    // Feeds server message code with values (the JSON list's items).
    void Send(uint32_t code, const std::string& values = "");
    // Feeds a check of the next client message of code.
    void Expect(uint32_t code, const std::string& checks);
    // Feeds a barrier and pumps until the client answered it.
    ::testing::AssertionResult Barrier();
    // Steps the main context, flushing the game connection as each frame
    // does, until condition holds (at most 10 s); then true.
    bool PumpUntil(const std::function<bool()>& condition);
    // A few steps of the main context (what was posted is handled, what was
    // sent is flushed).
    void Pump();
    // Runs f inside the main context, as its handlers run.
    void Inside(const std::function<void()>& f);
    // The main context's character context (null before SetUp).
    ChCliContext* Character() const;
    // Ends the feed and the server; its transcript lines (the same lines on
    // later calls).
    std::vector<std::string> Finish();
    // Finish's lines as one text, for failure messages.
    std::string Transcript();

    // The game-state UI messages of the whole test.
    CStateMsgRecorder recorder;

private:
    std::filesystem::path dir_;
    std::filesystem::path feed_;
    std::unique_ptr<HostPyServer> server_;
    std::unique_ptr<gcnet::AuthScenario> auth_;
    std::vector<std::string> authTranscript_;
    bool authFinished_ = false;
    bool authStarted_ = false;
    std::unique_ptr<gcnet::ManualContext> context_;
    MsgFlushList* flush_ = nullptr;
    uint32_t barriersFed_ = 0;
    bool finished_ = false;
    std::vector<std::string> transcript_;
};
