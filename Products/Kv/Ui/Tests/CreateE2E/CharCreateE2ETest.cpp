// Character creation end to end, on the UI kit's harness (the frame
// framework on the Direct3D 9 back end and the Host's headless device, the
// archive packed from Tools/UiContent with the creation forms): the real
// game session enters game_server.py (the game-state end to end's servers),
// the server's "creation started" (380) makes a test "Game" frame create
// the creation frame, a click on "StateNext" (HostInject) moves to the next
// step, and a chapter change made through the creation context reaches the
// server as the profession request (88) followed by one colour request
// (125) per colour slot with a slot kind, in that order; a later colour
// change waits for the server's item message and then follows.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/CliSlotRegistrar.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

// The download manager and the preference store's sends have no place in
// this harness.
uint32_t DnProcess() { return 0; }
void CharCliSendPrefsBlock(uint32_t, const void*) {}
uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }
int32_t GcGetAccountTerritory() { return 0; }

namespace {
CrContext* g_context = nullptr;
} // namespace

// The chapter step's stand-in: keeps the creation context it is given.
uint32_t CrChapterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && arg != 0)
        g_context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(arg));
    return FrCallBaseProc(record, arg, out);
}

namespace {

const CliSlotRegistrar kRegistrar;

HFrame g_game = 0;

// The test's "Game" frame: character creation as child 3 when the server
// starts it (a normal character; no pre-game scene).
uint32_t GameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_CHARACTER_CREATION && FrGetChildById(record->frame, 3) == 0) {
        const uintptr_t param[2] = {0, 0};
        FrCreate(record->frame, FR_STYLE_FILL, 3, CharCreateProc, reinterpret_cast<uintptr_t>(param), nullptr);
    }
    return FrCallBaseProc(record, arg, out);
}

void BuildGame()
{
    PrefInitialize();
    g_game = FrCreate(0, FR_STYLE_FILL, 1, GameProc, 0, u"Game");
    FrRegisterMsg(g_game, UI_MSG_CHARACTER_CREATION);
}

class CharCreateE2E : public UiE2E {
protected:
    std::unique_ptr<StateE2EServers> servers;

    void TearDown() override
    {
        if (servers != nullptr && context != nullptr) servers->Stop();
        if (context != nullptr && g_game != 0)
            InContext([] {
                FrDestroy(g_game);
                return 0;
            });
        g_game = 0;
        g_context = nullptr;
        UiE2E::TearDown();
        servers.reset();
    }
    HFrame Creation() const
    {
        return InContext([] { return g_game != 0 ? FrGetChildById(g_game, 3) : HFrame(0); });
    }
    // A sample at the centre of step marker i: cell of the step pictures
    // (archive 144533) drawn over the marker.
    std::string MarkerSample(int32_t i, uint32_t cell) const
    {
        const std::array<float, 4> r = InContext([this, i] {
            return Outer(FrGetChildById(FrGetChildById(Creation(), CHAR_CREATE_STATE), i));
        });
        const auto [x, y] = Pixel((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        char text[300];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"marker %d\", \"x\": %d, \"y\": %d, \"kind\": \"cell\", \"id\": 144533, "
                      "\"cell\": %u, \"rect\": [%g, %g, %g, %g]}",
                      i, x, y, cell, r[0], r[1], r[2], r[3]);
        return text;
    }
    bool Shown(int32_t id) const
    {
        return InContext([this, id] {
            const HFrame child = FrGetChildById(Creation(), id);
            return child != 0 && FrIsShown(child) != 0;
        });
    }
};

TEST_F(CharCreateE2E, ServerStartsCreationClicksStepAndAChapterChangeIsRequestedInOrder)
{
    Start(PackArchive("charcreate", "", "", ""), BuildGame);
    ASSERT_FALSE(HasFatalFailure());
    servers = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
        context, [this](const std::function<void()>& f) { InContext([&] { f(); return 0; }); }, [] { Turn(); }});
    ASSERT_TRUE(servers->Enter());
    servers->Send(380);
    servers->Feed(R"({"expect": 131})");
    ASSERT_TRUE(servers->Barrier());
    Frames(3);
    ASSERT_NE(Creation(), 0u) << servers->Transcript();
    EXPECT_TRUE(Shown(CHAR_CREATE_STATE));
    EXPECT_TRUE(Shown(CHAR_CREATE_CHAPTER));
    EXPECT_TRUE(Shown(CHAR_CREATE_NEXT));
    EXPECT_FALSE(Shown(CHAR_CREATE_PREV));

    // A click on "StateNext" moves to the profession step.
    const std::array<float, 4> next = InContext([this] { return Outer(FrGetChildById(Creation(), CHAR_CREATE_NEXT)); });
    ClickRect(next.data());
    Frames(3);
    EXPECT_TRUE(Shown(CHAR_CREATE_PROFESSION));
    EXPECT_TRUE(Shown(CHAR_CREATE_PREV));
    EXPECT_FALSE(Shown(CHAR_CREATE_CHAPTER));
    // The step indicator on the device: a later step's marker shows cell 2
    // of the step pictures, an earlier one cell 1 over it.
    EXPECT_EQ(RunModel(Capture("create-step1"), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"},
                       MarkerSample(5, 2) + ", " + MarkerSample(0, 1)),
              "");

    // A chapter change: 88 {chapter 2, profession 1}, then 125 for colour
    // slots 0-6 with their slot kinds, in order.
    ASSERT_NE(g_context, nullptr);
    const uint32_t colour = InContext([] { return CrContextGetItemColor(g_context, 0); });
    InContext([] {
        CrContextSetChapter(g_context, 2);
        return 0;
    });
    servers->Expect(88, "2, 1");
    for (const uint32_t kind : {4u, 2u, 3u, 6u, 5u, 0u, 1u})
        servers->Expect(125, std::to_string(kind) + ", " + std::to_string(colour));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // A colour change while the last request is in flight waits; the
    // server's item message (339: item 11 given) clears the in-flight state
    // and the pending request follows: 125 for slot 1 (kind 2).
    const uint32_t other = InContext([colour] {
        for (uint32_t i = 0; i < CrColorListCount(); ++i)
            if (CrColorListEntry(i) != colour) return CrColorListEntry(i);
        return colour + 1;
    });
    InContext([other] {
        CrContextSetItemColor(g_context, 1, other);
        return 0;
    });
    Frames(3);
    EXPECT_TRUE(InContext([] { return g_context->inFlight && (g_context->pendingMask & 2u) != 0; }));
    servers->Send(339, "11, 0");
    servers->Expect(125, "2, " + std::to_string(other));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_TRUE(InContext([] { return g_context->pendingMask == 0; }));

    // Clicks on the later steps' markers open the appearance pickers, the
    // height slider with the item colours, and the name entry on the device.
    const std::pair<uint32_t, std::vector<int32_t>> later[] = {
        {3, {CHAR_CREATE_APPEARANCE, CHAR_CREATE_DOLL}},
        {4, {CHAR_CREATE_BODY_SCALE, CHAR_CREATE_ITEM_COLOR}},
        {5, {CHAR_CREATE_NAME, CHAR_CREATE_CREATE, CHAR_CREATE_CAMERA_HELP}},
    };
    for (const auto& row : later) {
        const uint32_t marker = row.first;
        const std::array<float, 4> r = InContext([this, marker] {
            return Outer(FrGetChildById(FrGetChildById(Creation(), CHAR_CREATE_STATE), int32_t(marker)));
        });
        ClickRect(r.data());
        Frames(3);
        EXPECT_EQ(InContext([] { return CrContextGetStep(g_context); }), marker);
        for (const int32_t id : row.second) EXPECT_TRUE(Shown(id)) << marker << " " << id;
    }
}

} // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
