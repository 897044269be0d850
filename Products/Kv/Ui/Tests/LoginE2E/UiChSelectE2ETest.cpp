// The character selection screen end to end: the real engine on the
// headless device (the UI kit's harness) and the real account session
// against auth_server.py on 127.0.0.1. The login's reply lists three
// characters whose summaries the Python model of the summary format packs
// (Tests/Char/char_oracle.py) and one extra slot: the screen shows three
// character cards and one empty slot (card art checked at sample points by
// ui_model.py), sorting by name reorders the slots, a double click on a card
// reaches the server as message 10 with the name and the server's answer
// makes the screen hand the 128-byte play record on; a typed name in the
// delete prompt and a click on delete reach the server as message 7.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostInput.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/Tests/LoginE2E/SessionE2E.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiChPrompt.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kEmptyCardArt = 164398;

// What the screen's parent (standing for the pre-game frame) heard.
struct Heard {
    std::vector<std::u16string> slots;     // since the last rebuild
    std::vector<uint8_t> play;             // the last play record
    std::vector<std::u16string> deleted;
};
Heard g_heard;
HFrame g_parent = 0, g_screen = 0;

std::u16string Name20(const char16_t* name)
{
    size_t n = 0;
    while (n < 20 && name[n] != 0) ++n;
    return {name, n};
}

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == 1) {
            if (n->code == UI_CHSEL_NOTE_CLEAR) g_heard.slots.clear();
            if (n->code == UI_CHSEL_NOTE_ADD && n->arg != 0) {
                const auto* add = reinterpret_cast<const UiChSelectAdd*>(n->arg);
                g_heard.slots.push_back(add->summary != nullptr ? Name20(add->summary->name) : u"");
            }
            if (n->code == UI_CHSEL_NOTE_PLAY && n->arg != 0) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(n->arg);
                g_heard.play.assign(bytes, bytes + sizeof(UiChPlayRecord));
            }
            if (n->code == UI_CHSEL_NOTE_DELETED && n->arg != 0)
                g_heard.deleted.push_back(Name20(reinterpret_cast<const char16_t*>(n->arg)));
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void Build()
{
    UiE2EInitInstallOnce();
    PrefInitialize();
    g_heard = Heard{};
    g_parent = FrCreate(0, FR_STYLE_FILL, 50, ParentProc, 0, u"SelectE2EParent");
}

// The packed summaries of the three characters, by the Python model.
std::vector<std::string> PackedSummaries()
{
    std::ifstream in(KV_SOURCE_DIR "/Products/Kv/Ui/Tests/Char/char_oracle.py");
    std::stringstream script;
    script << in.rdbuf();
    // Every field of the record, as the model's encoder takes it.
    auto record = [](uint32_t appearance, uint32_t campaign, uint32_t level, uint32_t map, uint32_t free) {
        return "encode {\"appearance\": " + std::to_string(appearance) + ", \"campaign\": " + std::to_string(campaign) +
               ", \"location\": [0, 0, 0, 0], \"items\": [], \"level\": " + std::to_string(level) +
               ", \"mapId\": " + std::to_string(map) + ", \"district\": 1852143458, \"campaignFree\": " +
               std::to_string(free) + ", \"secondary\": 0, \"flag14\": 0}\n";
    };
    const std::string requests = record(3, 1, 12, 900, 0) + record(5, 2, 20, 910, 1) + record(7, 1, 3, 920, 0);
    std::istringstream out(KvRunPython(script.str(), requests));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

class UiChSelectE2E : public SessionE2E {
protected:
    // The login with three characters (the session's current one is "Ann
    // One") and one extra slot, then the steps of the test.
    void StartAll(const std::string& steps)
    {
        const std::vector<std::string> packed = PackedSummaries();
        ASSERT_EQ(packed.size(), 3u);
        StartUi(Build);
        const std::string loginData = R"("$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
                                      std::string(StateE2EServers::kLoginAccountId) + R"(", ")";
        const std::string login = R"({"send": 17, "values": [)" + loginData + StateE2EServers::kLoginCharacterId +
                                  R"(", 0, null, "01000200", 1, 9]})";
        StartSession(
            R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
            R"( {"expect": 4},)"
            R"( {"send": 7, "values": ["$txn", "11111111111111111111111111111111", 0, "Cy Three", null, ")" + packed[2] + R"("]},)"
            R"( {"send": 7, "values": ["$txn", "22222222222222222222222222222222", 0, "Ann One", null, ")" + packed[0] + R"("]},)"
            R"( {"send": 7, "values": ["$txn", "33333333333333333333333333333333", 0, "Bo Two", null, ")" + packed[1] + R"("]},)" +
            login + R"(, {"send": 3, "values": ["$txn", 0]}, )" + steps + R"(, {"wait_stop": true}]})");
        InContext([] {
            GcLogin(u"ann@example.org", u"secret words", u"Ann One", u"", 0);
            return 0;
        });
        ASSERT_TRUE(PumpUntil([this] {
            return InContext([] { return GcRequestHead() == nullptr && GcGetTerritory() == 2; });
        })) << servers->Transcript();
        InContext([] {
            g_screen = FrCreate(g_parent, 128, 1, UiChSelectProc, 0, u"CharSelect");
            return 0;
        });
        // The cards flip in one after another within about a second.
        Frames(90);
    }
    HFrame Selector() const { return InContext([] { return FrGetChildById(g_screen, UI_CHSEL_SELECTOR); }); }
    // The root point of card i's centre (of n cards on the selector's track).
    std::array<float, 2> CardCentre(uint32_t i, uint32_t n) const
    {
        const std::array<float, 4> r = Outer(Selector());
        const UiCardSelectParams params = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
        const float w = r[2] - r[0], h = r[3] - r[1];
        UiCardTrack track;
        UiCardTrackLayout(params, w, h, &track);
        float p[3], d[3];
        UiCardTrackEval(track, UiCardPlace(8, n, i, 0), p, d);
        const float tx = std::tan(track.fov / 2), ty = tx / (w / h);
        const float depth = p[2] + 1.3032253f;
        return {r[0] + (p[0] / depth / tx + 1) / 2 * w, r[1] + (p[1] / depth / ty + 1) / 2 * h};
    }
    // ui_model.py samples: card i shows art id ids[i] near its centre.
    std::string CardSamples(const std::vector<uint32_t>& ids) const
    {
        std::string samples;
        for (uint32_t i = 0; i < ids.size(); ++i) {
            const std::array<float, 2> c = CardCentre(i, uint32_t(ids.size()));
            const auto [x, y] = Pixel(c[0], c[1]);
            // The picture as if drawn flat over a square around the centre:
            // the sample reads its middle texel, away from the label.
            char text[300];
            std::snprintf(text, sizeof text,
                          "{\"name\": \"card %u\", \"x\": %d, \"y\": %d, \"kind\": \"solid\", \"id\": %u, "
                          "\"rect\": [%g, %g, %g, %g]}",
                          i, x, y, ids[i], c[0] - 20, c[1] - 20, c[0] + 20, c[1] + 20);
            samples += (samples.empty() ? "" : ", ") + std::string(text);
        }
        return samples;
    }
    // The art card i of the slots shows: its portrait's background (the
    // place where the character was) when the device renders to textures,
    // else the plain card.
    std::vector<uint32_t> ExpectedArt(const std::vector<std::u16string>& slots) const
    {
        const bool portraits = InContext([this] { return (GrDeviceGetState(device, 18) & 0x10000) != 0; });
        std::vector<uint32_t> ids;
        for (const std::u16string& name : slots) {
            if (name.empty() || !portraits) {
                ids.push_back(kEmptyCardArt);
                continue;
            }
            GcCharSummary s{};
            InContext([&] {
                GcGetCharacterByName(name.c_str(), &s);
                return 0;
            });
            ids.push_back(UiChSelectorBackground(&s));
        }
        return ids;
    }
    std::string Check(const std::string& capture, const std::string& samples)
    {
        return RunModel(Capture(capture), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples);
    }
    void DoubleClick(float x, float y)
    {
        const std::array<int, 2> p = Pixel(x, y);
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames();
        for (const bool second : {false, true}) {
            ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, p[0], p[1], second));
            Frames();
            ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, p[0], p[1], false));
            Frames();
        }
    }
    std::vector<std::string> SentMessages(const std::string& code)
    {
        StopSession();
        return gcnet::LinesWith(servers->FinishAuth(), "msg " + code + " ");
    }
};

TEST_F(UiChSelectE2E, CardsSortingAndADoubleClickThatPlaysACharacter)
{
    const std::string gameAddress = "0200" "1234" "7f000001" + std::string(32, '0');
    StartAll(R"({"expect": 10, "seconds": 60}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", )"
             R"("0200000000000000", ")" + std::string(StateE2EServers::kLoginAccountId) + R"(", )"
             R"("33333333333333333333333333333333", 0, null, "01000200", 1, 9]},)"
             R"( {"send": 8, "values": ["$txn", 7, ")" + gameAddress + R"(", 0]})");
    // The default custom order of an empty preference: by name, then the
    // empty slot of the extra unlock.
    const std::vector<std::u16string> byName = {u"Ann One", u"Bo Two", u"Cy Three", u""};
    ASSERT_EQ(g_heard.slots, byName);
    EXPECT_EQ(Check("select-cards", CardSamples(ExpectedArt(byName))), "");

    // A stored custom order (Cy, Ann, Bo), then name order from the sort control.
    InContext([] {
        UiChOrderWrite({2, 3, 1, 0});
        FrDestroy(g_screen);
        g_screen = FrCreate(g_parent, 128, 1, UiChSelectProc, 0, u"CharSelect");
        return 0;
    });
    Frames(90);
    const std::vector<std::u16string> custom = {u"Cy Three", u"Ann One", u"Bo Two", u""};
    ASSERT_EQ(g_heard.slots, custom);
    EXPECT_EQ(Check("select-custom", CardSamples(ExpectedArt(custom))), "");
    InContext([] {
        const HFrame list = FrGetChildById(FrGetChildById(g_screen, UI_CHSEL_SORT), 0);
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, 1, nullptr);
        FrNotifyParent(list, CTL_DROP_LIST_CHANGED, 1, 0);
        return 0;
    });
    Frames(90);
    ASSERT_EQ(g_heard.slots, byName);
    EXPECT_EQ(InContext([] { return PrefGetOption(0); }), 1);

    // A double click on "Bo Two": the play request and its answer.
    const std::array<float, 2> bo = CardCentre(1, 4);
    DoubleClick(bo[0], bo[1]);
    ASSERT_TRUE(PumpUntil([] { return !g_heard.play.empty(); })) << servers->Transcript();
    UiChPlayRecord record{};
    std::memcpy(&record, g_heard.play.data(), sizeof record);
    EXPECT_EQ(Name20(record.name), u"Bo Two");
    EXPECT_EQ(record.id[0], 0x33);
    EXPECT_EQ(record.statusOverride, 1u) << "the first status item";
    EXPECT_EQ(record.size, 37u);
    const std::vector<std::string> sent = SentMessages("10");
    ASSERT_EQ(sent.size(), 1u) << servers->Transcript();
    EXPECT_NE(sent[0].find("\"Bo Two\""), std::string::npos) << sent[0];
}

TEST_F(UiChSelectE2E, ATypedNameAndAClickOnDeleteReachTheServer)
{
    StartAll(R"({"expect": 7, "seconds": 60}, {"send": 3, "values": ["$txn", 0]})");
    const std::array<float, 2> cy = CardCentre(2, 4);
    Click(cy[0], cy[1]);
    const HFrame del = InContext([] { return FrGetChildById(g_screen, UI_CHSEL_DELETE); });
    ASSERT_TRUE(InContext([&] { return FrIsEnabled(del) != 0; }));
    ClickRect(Outer(del).data());
    const HFrame prompt = InContext([] { return FrGetChildById(g_screen, UI_CHSEL_DELETE_PROMPT); });
    ASSERT_NE(prompt, 0u);
    Frames(3);
    const HFrame edit = InContext([&] { return FrGetChildById(prompt, UI_CHDELETE_EDIT); });
    ClickRect(Outer(edit).data());
    Type("Cy Three");
    Frames(2);
    const HFrame confirm = InContext([&] { return FrGetChildById(prompt, UI_CHDELETE_DELETE); });
    ASSERT_TRUE(InContext([&] { return FrIsEnabled(confirm) != 0; }));
    ClickRect(Outer(confirm).data());
    ASSERT_TRUE(PumpUntil([] { return !g_heard.deleted.empty(); })) << servers->Transcript();
    EXPECT_EQ(g_heard.deleted, (std::vector<std::u16string>{u"Cy Three"}));
    Frames(3);
    EXPECT_EQ(g_heard.slots, (std::vector<std::u16string>{u"Ann One", u"Bo Two", u"", u""}));
    const std::vector<std::string> sent = SentMessages("7");
    ASSERT_EQ(sent.size(), 1u) << servers->Transcript();
    EXPECT_NE(sent[0].find("\"Cy Three\""), std::string::npos) << sent[0];
}

} // namespace
