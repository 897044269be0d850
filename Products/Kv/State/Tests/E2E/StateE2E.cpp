// The game-state end-to-end fixture: the game session on a main context
// stepped by the test, against game_server.py fed by the test (the servers
// and the sessions' wiring are the shared StateE2EServers).
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/Session/Tests/GcNetTestSupport.h"

// Defined here because the header only forward-declares classes that its unique_ptr members hold,
// and destroying those members needs the complete types.
StateE2E::StateE2E() = default;
StateE2E::~StateE2E() = default;

void StateE2E::SetUp()
{
    // The kit's record is global, so an earlier test's calls are dropped before the new context
    // exists; resetting later would also drop whatever building the context records.
    g_stateKit.Reset();
    context_ = std::make_unique<gcnet::ManualContext>();
    // The driver's callbacks copy this plain pointer, so they work only until TearDown resets
    // context_, although servers_ still holds them after that.
    gcnet::ManualContext* const context = context_.get();
    servers_ = std::make_unique<StateE2EServers>(StateE2EServers::Driver {
        context->Get(), [context](const std::function<void()>& f) { context->Inside(f); },
        [context] { context->Step(); }});
}

// The order matters: connections end while the context can still run, then the context goes, then
// the servers, whose destruction reports server errors that no test has read.
void StateE2E::TearDown()
{
    servers_->Stop();
    // Ending the context destroys its property context and so every
    // game-state context, with the kit's fakes still recording.
    context_.reset();
    servers_.reset();
}

::testing::AssertionResult StateE2E::Enter(const std::string& firstSteps) { return servers_->Enter(firstSteps); }
bool StateE2E::StartServer(const std::string& firstSteps, const std::string& laterConnections)
{
    return servers_->StartServer(firstSteps, laterConnections);
}
bool StateE2E::StartAuth(const std::string& scenario) { return servers_->StartAuth(scenario); }
void StateE2E::StartAuthAt(const NetAddr& address) { servers_->StartAuthAt(address); }
void StateE2E::UseServerPort(uint16_t port) { servers_->UseServerPort(port); }
uint32_t StateE2E::LoginResult() const { return servers_->LoginResult(); }
::testing::AssertionResult StateE2E::LoginAndPlay(uint32_t mapId, const uint8_t key[16],
                                                  const std::string& laterConnections)
{
    return servers_->LoginAndPlay(mapId, key, laterConnections);
}
std::vector<std::string> StateE2E::FinishAuth() { return servers_->FinishAuth(); }
void StateE2E::Post(uint32_t code, const void* data, uint32_t size) { servers_->Post(code, data, size); }
void StateE2E::Feed(const std::string& step) { servers_->Feed(step); }
void StateE2E::Send(uint32_t code, const std::string& values) { servers_->Send(code, values); }
void StateE2E::Expect(uint32_t code, const std::string& checks) { servers_->Expect(code, checks); }
::testing::AssertionResult StateE2E::Barrier() { return servers_->Barrier(); }
bool StateE2E::PumpUntil(const std::function<bool()>& condition) { return servers_->PumpUntil(condition); }
void StateE2E::Pump() { servers_->Pump(); }
// Comes back through the driver's callback to context_->Inside, so f runs with this fixture's
// property context current.
void StateE2E::Inside(const std::function<void()>& f) { servers_->Inside(f); }
std::vector<std::string> StateE2E::Finish() { return servers_->Finish(); }
std::string StateE2E::Transcript() { return servers_->Transcript(); }

// The lookup depends on the current property context, hence the detour through Inside; f has run
// by the time Inside returns, so the local is set. The pointer is valid only until TearDown ends
// the context.
ChCliContext* StateE2E::Character() const
{
    ChCliContext* context = nullptr;
    context_->Inside([&] { context = ChCliGetContext(); });
    return context;
}
