// The account's preference record against the test authentication server:
// built from the store and sent after a first login (the server's transcript
// keeps the bytes it received), then handed back by the server at a second
// login and applied to a store reset to its defaults.
#include "Base/rtl/Array.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/PrData.h"
#include "Products/Kv/Shell/PrInt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint32_t> g_codes;

void RecordPost(uint32_t code, const void*, uint32_t) { g_codes.push_back(code); }

std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The store at its server-store defaults, as after a switch of accounts.
void ResetStore()
{
    std::memset(&g_pref, 0, sizeof(g_pref));
    g_pref.initialised = true;
    PrefResetWindowDefaults();
    PrefResetAccountDefaults();
    PrefResetCharacterDefaults();
}

class PrefAccountRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gcnet::ResetLogged();
        ParamReset();
        GcTestReset();
        GcAuthReset();
        GcGameReset();
        GcConnTestReset();
        g_codes.clear();
        GcRequestSetPostHook(RecordPost);
    }
    void TearDown() override
    {
        Stop();
        GcRequestSetPostHook(nullptr);
        ParamReset();
    }

    // One login against a server that hands out storedHex as the account's
    // record; with store set, the record of the store is then sent; then
    // afterLogin runs on the main context while still logged in. Returns
    // the server's transcript lines.
    std::vector<std::string> Login(const std::string& storedHex, const Bytes* store,
                                   const std::function<void()>& afterLogin = nullptr)
    {
        std::string steps = R"({"expect": 2}, {"hello": 99, "group": 0}, {"expect": 4},)"
                            R"( {"send": 20, "values": ["$txn", 3]},)"
                            R"( {"send": 7, "values": ["$txn", "11111111111111111111111111111111", 5, "Alpha", null, ""]},)"
                            R"( {"send": 22, "values": ["$txn", null, ")" +
                            storedHex +
                            R"("]},)"
                            R"( {"send": 17, "values": ["$txn", 4, 77, "0000000000000000", "0000000000000000",)"
                            R"( "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf", 12, null, "07000300", 9, 1234]},)"
                            R"( {"send": 27, "values": ["$txn", 1, 2, 0]})";
        if (store != nullptr) steps += R"(, {"expect": 33}, {"expect": 32}, {"send": 3, "values": ["$txn", 0]})";
        steps += R"(, {"wait_stop": true})";
        server = std::make_unique<gcnet::AuthScenario>(R"({"account": "ann@example.org", "password": "pw words", "steps": [)" +
                                                       steps + "]}");
        EXPECT_NE(server->Port(), 0);
        if (server->Port() == 0) return {};
        context = std::make_unique<gcnet::ManualContext>();
        const NetAddr address = gcnet::Loopback(server->Port());
        GcConnSetFixed(&address);
        context->Inside([] { GcInitialize(GC_DEFAULT_PORT); });
        context->Inside([] { GcLogin(u"ann@example.org", u"pw words", u"Alpha", nullptr, 0); });
        EXPECT_TRUE(WaitFor(GC_NOTIFY_LOGIN_RESULT));
        if (store != nullptr) {
            context->Inside([&] { EXPECT_EQ(GcStorePreferences(uint32_t(store->size()), store->data()), 1u); });
            EXPECT_TRUE(WaitFor(GC_NOTIFY_STORE_PREFERENCES));
            EXPECT_EQ(GcGetStoredPreferencesState(), 0);
        }
        if (afterLogin) context->Inside(afterLogin);
        return Stop();
    }

    bool WaitFor(uint32_t code)
    {
        return context->StepUntil([&] {
            GcFlushConnections();
            for (uint32_t c : g_codes)
                if (c == code) return true;
            return false;
        });
    }

    std::vector<std::string> Stop()
    {
        if (context != nullptr) {
            context->Inside([] { GcShutdown(); });
            context.reset();
        }
        std::vector<std::string> lines;
        if (server != nullptr) lines = server->Finish();
        server.reset();
        GcConnTestReset();
        GcAuthReset();
        GcGameReset();
        GcTestReset();
        g_codes.clear();
        return lines;
    }

    std::unique_ptr<gcnet::AuthScenario> server;
    std::unique_ptr<gcnet::ManualContext> context;
};

TEST_F(PrefAccountRecordTest, StoredAndRestoredAcrossTwoLogins)
{
    // The account's settings as a player left them.
    ResetStore();
    PrefLoadFlag(22, 1);
    PrefLoadFlag(21, 0);
    PrefLoadValue(3, 12);
    PrefLoadValue(29, 70000);
    PrefLoadString(1, u"Beta,Alpha");
    uint32_t keys[PREF_KEYS];
    std::memcpy(keys, g_pref.keyMap, sizeof(keys));
    keys[9] = (keys[9] + 1) & 0xFF;
    PrefLoadKeyMap(keys);
    for (uint32_t i = 0; i < 30; ++i) {
        const PrefWindowRecord moved = {1u | ((i & 3) << 2), float(10 * i), float(300 - 7 * int(i)), 640, 480};
        PrefLoadWindow(i, &moved);
    }
    const PrefState before = g_pref;
    TArray<uint8_t> built;
    PrefBuildRecord(PREF_STORE_ACCOUNT, &built);
    const Bytes record(built.begin(), built.end());
    ASSERT_GT(record.size(), 512u);  // sent in more than one piece

    // First login: the server holds an empty record; the client sends its own.
    const std::vector<std::string> first = Login("0800", &record);
    EXPECT_EQ(gcnet::LinesWith(first, "error"), std::vector<std::string> {});
    std::string sent;
    for (const std::string& line : gcnet::LinesWith(first, "msg 32 ")) {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        ASSERT_NE(open, close) << line;
        sent += line.substr(open + 1, close - open - 1);
    }
    ASSERT_EQ(sent, Hex(record));

    // Second login, on a client whose store knows nothing of the account.
    ResetStore();
    ASSERT_NE(std::memcmp(&before.windows, &g_pref.windows, sizeof(g_pref.windows)), 0);
    Bytes stored;
    const std::vector<std::string> second = Login(sent, nullptr, [&] {
        // What the front end does after a login: the record the login brought.
        stored.resize(PREF_RECORD_MAX_SIZE);
        stored.resize(GcGetStoredPreferences(stored.data(), uint32_t(stored.size())));
        PrefLoadAccountRecord(uint32_t(stored.size()), stored.data());
    });
    EXPECT_EQ(gcnet::LinesWith(second, "error"), std::vector<std::string> {});
    EXPECT_EQ(stored, record);
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        if (PrConstFlag(i)->store == PREF_STORE_ACCOUNT) {
            EXPECT_EQ(g_pref.flags[i] != 0, before.flags[i] != 0) << "flag " << i;
        }
    }
    EXPECT_EQ(g_pref.values[3], 12u);
    EXPECT_EQ(g_pref.values[29], 70000u);
    EXPECT_EQ(std::u16string(g_pref.texts[1]), u"Beta,Alpha");
    EXPECT_EQ(std::memcmp(g_pref.keyMap, before.keyMap, sizeof(keys)), 0);
    // The moved windows come back in place (hidden ones at the default place
    // come back hidden, without the default-placement bit).
    EXPECT_EQ(std::memcmp(g_pref.windows, before.windows, 30 * sizeof(PrefWindowRecord)), 0);
    EXPECT_EQ(g_pref.windows[60].flags, 0u);
}

} // namespace
