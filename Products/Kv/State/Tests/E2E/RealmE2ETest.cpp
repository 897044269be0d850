// The local test realm (Tools/Realm/realm.py) end to end, in place of the
// scripted servers: the account session logs in to its login service, the
// map client's play request travels to its game server and enters the
// world's map; the game state then holds what the world describes (the own
// character, the NPCs walking their routes, the inventory), a walk request
// is played by the realm, a point outside the walkable area is answered by
// a placement back, and a typed chat line comes back as a chat line. The
// test waits on the realm's transcript, its state and the client's state,
// never on time.
#include "Products/Kv/State/Tests/E2E/BusyTownFacts.h"
#include "Products/Kv/State/Tests/E2E/RealmAgentFake.h"
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Base/platform/ExeAddr.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// What the world (Tools/Realm/world.py) describes and the test checks.
constexpr uint32_t kMapId = 5;
constexpr float kSpawnX = -500.0f;
constexpr float kSpawnY = -500.0f;
constexpr float kRect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
constexpr uint32_t kOwnAgent = 10;
constexpr uint32_t kNpcAgents[] = {20, 21};
constexpr uint32_t kRefused = 6;

// The realm as a process: started with "serve DIR", its three lines read;
// stopped by its stop file.
class CRealm {
public:
    explicit CRealm(const std::string& options)
    {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-realm-" + std::to_string(random()));
        fs::create_directories(dir_);
        const std::string command = "python3 '" + std::string(KV_SOURCE_DIR) + "/Tools/Realm/realm.py' serve '" +
                                    dir_.string() + "' --idle 300 " + options;
        pipe_ = popen(command.c_str(), "r");
        if (pipe_ == nullptr)
            return;
        const std::string port = ReadLine();
        std::istringstream addresses(ReadLine());
        hosts_ = ReadLine();
        control_ = static_cast<uint16_t>(std::atoi(port.c_str()));
        for (std::string name, address; addresses >> name >> address;)
            addresses_[name] = address.substr(0, address.find(':'));
    }
    ~CRealm() { Stop(); }

    bool Started() const { return control_ != 0 && addresses_.size() == 3; }
    // The address a server listens on: "file", "login" or "game".
    NetAddr Address(const std::string& server) const
    {
        NetAddr a{};
        a.family = ADDR_FAMILY_INET;
        a.port = htons(6112);
        in_addr in{};
        inet_pton(AF_INET, addresses_.at(server).c_str(), &in);
        a.address = in.s_addr;
        return a;
    }
    const std::string& Hosts() const { return hosts_; }
    const fs::path& Dir() const { return dir_; }

    // The transcript lines so far.
    std::vector<std::string> Transcript() const
    {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "transcript.txt");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Has(const std::string& prefix) const
    {
        for (const std::string& line : Transcript())
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    std::string TranscriptText() const
    {
        std::string text = "realm transcript:\n";
        for (const std::string& line : Transcript())
            text += "  " + line + "\n";
        return text;
    }

    // One control request (a JSON object), sent with the realm's token (its
    // 0600 file); its reply lines.
    std::vector<std::string> Control(const std::string& request) const
    {
        std::vector<std::string> lines;
        std::string token;
        std::getline(std::ifstream(dir_ / "control.token"), token);
        if (request.size() < 2 || request[0] != '{' || token.empty())
            return lines;
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(control_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (s >= 0)
                close(s);
            return lines;
        }
        const std::string line = R"({"token": ")" + token + "\", " + request.substr(1) + "\n";
        if (write(s, line.data(), line.size()) == ssize_t(line.size())) {
            std::string reply;
            char buffer[4096];
            while (reply.find("\n.\n") == std::string::npos && reply.rfind(".\n", 0) != 0) {
                const ssize_t n = read(s, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                reply.append(buffer, size_t(n));
            }
            std::istringstream in(reply);
            for (std::string l; std::getline(in, l) && l != ".";)
                lines.push_back(l);
        }
        close(s);
        return lines;
    }

    void Stop()
    {
        if (pipe_ == nullptr)
            return;
        std::ofstream(dir_ / "stop") << "stop";
        char buffer[4096];
        while (std::fread(buffer, 1, sizeof buffer, pipe_) > 0) {
        }
        pclose(pipe_);
        pipe_ = nullptr;
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

private:
    std::string ReadLine()
    {
        std::string line;
        for (int c; (c = std::fgetc(pipe_)) != EOF && c != '\n';)
            line += char(c);
        return line;
    }

    fs::path dir_;
    FILE* pipe_ = nullptr;
    uint16_t control_ = 0;
    std::map<std::string, std::string> addresses_;
    std::string hosts_;
};

// The chat lines and map positions the game state shows.
class CShown : public IStateObserver {
public:
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        if (id == UI_MSG_CHAT_LINE && arg != nullptr) {
            const auto* record = static_cast<const StateMsgChatLine*>(arg);
            std::u16string text;
            for (const uint16_t* w = record->line; w != nullptr && *w != 0; ++w)
                text += char16_t(*w);
            lines.push_back(text);
        } else if (id == UI_MSG_MAP_POSITION && arg != nullptr) {
            positions.push_back(*static_cast<const StateMsgMapPosition*>(arg));
        }
    }
    bool HasLine(const std::u16string& words) const
    {
        for (const std::u16string& line : lines)
            if (line.find(words) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<std::u16string> lines;
    std::vector<StateMsgMapPosition> positions;
};

// The own character's entry of the realm's state: x, y, moving, and
// whether it was there.
struct OwnState {
    bool found = false;
    double x = 0;
    double y = 0;
    bool moving = false;
};

double Number(const std::string& json, const std::string& key, size_t from)
{
    const size_t at = json.find("\"" + key + "\": ", from);
    return at == std::string::npos ? NAN : std::atof(json.c_str() + at + key.size() + 4);
}

OwnState ParseOwn(const std::vector<std::string>& reply)
{
    OwnState own;
    if (reply.empty())
        return own;
    const std::string& json = reply[0];
    const size_t at = json.find("\"own\": [{");
    if (at == std::string::npos)
        return own;
    own.found = true;
    own.x = Number(json, "x", at);
    own.y = Number(json, "y", at);
    own.moving = json.compare(json.find("\"moving\": ", at) + 10, 4, "true") == 0;
    return own;
}

bool InRect(float x, float y)
{
    return kRect[0] <= x && x <= kRect[2] && kRect[1] <= y && y <= kRect[3];
}

class RealmE2E : public StateE2E {
protected:
    void SetUp() override
    {
        RealmAgentReset();
        StateE2E::SetUp();
        config_ = std::make_unique<CScopedConfigHome>();
        realm_ = std::make_unique<CRealm>(RealmOptions());
        Inside([&] { StateMsgAddObserver(UI_MSG_CHAT_LINE, UI_MSG_CHAT_LINE, &shown_); });
        Inside([&] { StateMsgAddObserver(UI_MSG_MAP_POSITION, UI_MSG_MAP_POSITION, &shown_); });
    }
    void TearDown() override
    {
        Inside([&] { StateMsgRemoveObserver(&shown_); });
        StateE2E::TearDown();
        const bool failed = HasFailure();
        const std::string transcript = realm_->TranscriptText();
        realm_->Stop();
        EXPECT_FALSE(failed) << transcript;
        config_.reset();
        RealmAgentReset();
    }

    // The account session on the realm's login service; GcLogin with
    // account and password for the world's demo character; true once the
    // request completed.
    bool Login(const char16_t* account, const char16_t* password)
    {
        StartAuthAt(realm_->Address("login"));
        UseServerPort(6112);
        Inside([&] { GcLogin(account, password, u"Aria Demo", u"", 0); });
        return PumpUntil([&] { return LoginResult() != 0xFFFFFFFFu; });
    }

    virtual std::string RealmOptions() const { return ""; }

    // The map client plays the logged-in character; true once in game.
    bool Play()
    {
        const uint8_t key[16] = {1, 2, 3};
        Inside([&] {
            MsCliHookEvents();
            MsCliSetCharacterRecord(key);
            MsCliRequestPlay(1);
        });
        return PumpUntil([&] {
            bool inGame = false;
            Inside([&] { inGame = MsCliIsInGame(); });
            return inGame && realm_->Has("game 0 entered");
        });
    }

    bool Waiting(const std::string& prefix)
    {
        return PumpUntil([&] { return realm_->Has(prefix); });
    }

    std::unique_ptr<CScopedConfigHome> config_;
    std::unique_ptr<CRealm> realm_;
    CShown shown_;
};

TEST_F(RealmE2E, TheDemoAccountLogsInAndAWrongPasswordIsRefused)
{
    ASSERT_TRUE(realm_->Started());
    // The host table names both login servers and the twelve file servers.
    EXPECT_NE(realm_->Hosts().find("Auth1.veyranth.net.="), std::string::npos);
    EXPECT_NE(realm_->Hosts().find("File12.veyranth.net="), std::string::npos);

    ASSERT_TRUE(Login(u"demo@realm.test", u"wrong words"));
    EXPECT_EQ(LoginResult(), kRefused);
    Inside([] { EXPECT_EQ(GcIsLoggedIn(), 0u); });
    EXPECT_TRUE(realm_->Has("login 0 refused demo@realm.test"));
}

TEST_F(RealmE2E, LoginPlayWalkChatAndItems)
{
    ASSERT_TRUE(realm_->Started());
    ASSERT_TRUE(Login(u"demo@realm.test", u"demo words"));
    ASSERT_EQ(LoginResult(), 0u) << realm_->TranscriptText();
    Inside([] {
        EXPECT_EQ(GcIsLoggedIn(), 1u);
        GcCharSummary summary{};
        ASSERT_EQ(GcGetCharacter(0, &summary), 1u);
        EXPECT_EQ(std::u16string(summary.name), u"Aria Demo");
        // The realm's version-6 summary record (Tools/Realm/summary.py):
        // 37 bytes without items, the version first.
        EXPECT_EQ(summary.size, 37u);
        EXPECT_EQ(summary.data[0], 6u);
        EXPECT_EQ(summary.data[1], 0u);
        EXPECT_EQ(GcGetCharacter(1, &summary), 0u);
    });

    // Play: the travel answer names the game server; the map is entered.
    ASSERT_TRUE(Play()) << realm_->TranscriptText();
    ASSERT_TRUE(PumpUntil([&] { return g_realmAgents.moves.size() >= 2 && !shown_.positions.empty(); }));
    Inside([] { EXPECT_EQ(MsCliGetMapId(), kMapId); });
    EXPECT_EQ(shown_.positions[0].mapId, kMapId);
    EXPECT_EQ(shown_.positions[0].x, kSpawnX);
    EXPECT_EQ(shown_.positions[0].y, kSpawnY);

    // The own character is made by the character client; each NPC is
    // created and moves inside the map rectangle.
    ASSERT_NE(Character(), nullptr);
    EXPECT_NE(Character()->ownChar, nullptr);
    const RealmAgentLog::Created* own = nullptr;
    for (const RealmAgentLog::Created& c : g_realmAgents.created)
        if (c.agent == kOwnAgent)
            own = &c;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->x, kSpawnX);
    EXPECT_EQ(own->y, kSpawnY);
    for (uint32_t npc : kNpcAgents) {
        bool created = false;
        for (const RealmAgentLog::Created& c : g_realmAgents.created)
            created = created || (c.agent == npc && (c.typeWord >> 28) == 2 && InRect(c.x, c.y));
        EXPECT_TRUE(created) << npc;
    }
    for (const RealmAgentLog::Point& m : g_realmAgents.moves)
        EXPECT_TRUE(InRect(m.x, m.y)) << m.agent << " " << m.x << " " << m.y;

    // The bags hold the world's items once the item messages that follow
    // the map entry have arrived.
    ASSERT_TRUE(PumpUntil([&] {
        bool filled = false;
        Inside([&] {
            ItCliContext* const items = ItCliCtx();
            ItemClient::CBag* const first = ItCliFindBag(items, 10);
            ItemClient::CBag* const second = ItCliFindBag(items, 11);
            filled = first != nullptr && second != nullptr && first->slots.size() >= 2 &&
                     first->slots[0] != nullptr && first->slots[1] != nullptr && !second->slots.empty() &&
                     second->slots[0] != nullptr;
        });
        return filled;
    })) << realm_->TranscriptText();
    Inside([] {
        ItCliContext* const items = ItCliCtx();
        ItemClient::CBag* const bag = ItCliFindBag(items, 10);
        ASSERT_NE(bag, nullptr);
        ASSERT_GE(bag->slots.size(), 2u);
        ASSERT_NE(bag->slots[0], nullptr);
        EXPECT_EQ(bag->slots[0]->id, 100u);
        ASSERT_NE(bag->slots[1], nullptr);
        EXPECT_EQ(bag->slots[1]->id, 101u);
        ItemClient::CItem* const potion = ItCliFindItem(items, 101);
        ASSERT_NE(potion, nullptr);
        EXPECT_EQ(potion->quantity, 5u);
        ItemClient::CBag* const second = ItCliFindBag(items, 11);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(second->slots[0], nullptr);
        EXPECT_EQ(second->slots[0]->id, 102u);
    });

    // A walk inside the walkable area: the realm walks the character there
    // and then reports it standing on the point.
    Inside([] { CharCliSendWalkToPoint(-200.0f, -500.0f, 0); });
    ASSERT_TRUE(Waiting("game 0 walk -200.0 -500.0")) << realm_->TranscriptText();
    const std::string walking = realm_->Control(R"({"cmd": "state"})").at(0);
    EXPECT_NE(walking.find(R"("target": [-200.0, -500.0])"), std::string::npos) << walking;
    const OwnState on = ParseOwn({walking});
    EXPECT_TRUE(on.x >= -500.0 && on.x <= -200.0 && on.y == -500.0) << walking;
    ASSERT_TRUE(PumpUntil([&] { return realm_->Has("game 0 arrived -200.0 -500.0"); }));
    const OwnState there = ParseOwn(realm_->Control(R"({"cmd": "state"})"));
    ASSERT_TRUE(there.found);
    EXPECT_FALSE(there.moving);
    EXPECT_NEAR(there.x, -200.0, 0.01);
    EXPECT_NEAR(there.y, -500.0, 0.01);

    // A point in the pond: placed back where it stands (33).
    const size_t placedBefore = g_realmAgents.placed.size();
    Inside([] { CharCliSendWalkToPoint(1000.0f, 1000.0f, 0); });
    ASSERT_TRUE(PumpUntil([&] {
        for (size_t i = placedBefore; i < g_realmAgents.placed.size(); ++i)
            if (g_realmAgents.placed[i].agent == kOwnAgent)
                return true;
        return false;
    })) << realm_->TranscriptText();
    for (size_t i = placedBefore; i < g_realmAgents.placed.size(); ++i) {
        if (g_realmAgents.placed[i].agent == kOwnAgent) {
            EXPECT_EQ(g_realmAgents.placed[i].x, -200.0f);
            EXPECT_EQ(g_realmAgents.placed[i].y, -500.0f);
        }
    }

    // A typed line (the local channel's prefix first, as the chat window
    // sends it) comes back as a chat line with the sender's name; an NPC's
    // scheduled line arrives too.
    Inside([] { CommCliSendText(u"!hello realm", 0); });
    ASSERT_TRUE(PumpUntil([&] { return shown_.HasLine(u"Aria Demo: hello realm"); })) << realm_->TranscriptText();
    ASSERT_TRUE(PumpUntil([&] { return realm_->Has("npc "); }));
    ASSERT_TRUE(PumpUntil([&] {
        return shown_.HasLine(u"Mira: ") || shown_.HasLine(u"Tobin: ");
    })) << realm_->TranscriptText();

    Inside([] {
        MsCliUnhookEvents();
        GcGameLeave();
    });
    Pump();
    EXPECT_FALSE(realm_->Has("error")) << realm_->TranscriptText();
}

} // namespace

namespace {

class RealmBusyE2E : public RealmE2E {
protected:
    std::string RealmOptions() const override { return "--busy 300 --busy-time 60 --seed 3"; }
};

TEST_F(RealmBusyE2E, TheClientEndsInTheBusyModelsState)
{
    ASSERT_TRUE(realm_->Started());
    const std::vector<uint32_t> refused = BusyTownErrorCounts();
    CChatLogFeeder feeder;
    Inside([&] {
        CtChatLogCreate();
        CtChatEditInit();
        StateMsgAddObserver(UI_MSG_CHAT_LINE, UI_MSG_CHAT_LINE, &feeder);
    });
    ASSERT_TRUE(Login(u"demo@realm.test", u"demo words"));
    ASSERT_EQ(LoginResult(), 0u);
    ASSERT_TRUE(Play()) << realm_->TranscriptText();
    // The stream runs for its time; each wait is bounded only against a fault.
    for (int i = 0; i < 30 && !realm_->Has("game 0 busy done"); ++i)
        PumpUntil([&] { return realm_->Has("game 0 busy done"); });
    ASSERT_TRUE(realm_->Has("game 0 busy done")) << realm_->TranscriptText();
    ASSERT_EQ(realm_->Control(R"({"cmd": "barrier", "n": 1})"), std::vector<std::string>{"1"});
    ASSERT_TRUE(Waiting("game 0 barrier 1"));

    std::vector<std::string> client;
    Inside([&] { client = BusyTownClientFacts(); });
    const std::vector<std::string> model = BusyTownReadLines(realm_->Dir() / "busy-model.txt");
    ASSERT_GT(model.size(), 100u);
    EXPECT_TRUE(BusyTownSameFacts(client, model));
    EXPECT_EQ(BusyTownErrorCounts(), refused);
    // The walkers moved inside the map rectangle.
    size_t walkerMoves = 0;
    for (const RealmAgentLog::Point& p : g_realmAgents.moves) {
        EXPECT_TRUE(InRect(p.x, p.y));
        walkerMoves += p.agent >= 2000 ? 1 : 0;
    }
    EXPECT_GT(walkerMoves, 300u);

    Inside([&] {
        StateMsgRemoveObserver(&feeder);
        CtChatEditShutdown();
        CtChatLogDestroy();
        MsCliUnhookEvents();
        GcGameLeave();
    });
    Pump();
    EXPECT_FALSE(realm_->Has("error")) << realm_->TranscriptText();
}

} // namespace
