// A scripted minute of play on the recording fakes: selection by clicks and
// by target cycling with its rings, a flag placed, moved and removed, a beam
// ghost between two characters, and two projectiles with streaks over a
// ridge, on the real selection, flags, ghosts, projectiles and streaks.
// Every frame's selection records, rings made and closed, models drawn and
// impact sounds equal those of a Python model of the same script.
#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvFlag.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvProj.h"
#include "Engine/Agent/AvProjInt.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvStreak.h"
#include "Engine/Agent/AvStreakInt.h"
#include "Engine/Agent/FxTests/AvFxKit.h"
#include "Engine/Agent/PlayTests/AvPlayFakes.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr float kDt = 0.05f;
constexpr int kFrames = 1200;          // one minute at 20 frames a second
constexpr uint32_t kHostiles = 0x8;    // the cycling and picking mask: category 3
constexpr uint32_t kStreakKind = 3;
constexpr uint32_t kProjectileFile = 5150;
constexpr uint32_t kImpactKey = 0x300F0AA8;   // a model's sound key number 0
constexpr uint32_t kFlagFiles[4] = {254690, 254695, 254696, 254697};

struct PlayChar {
    uint32_t id;
    float x, y;
    uint32_t category;
};
const PlayChar kChars[] = {{1, 1000, 1000, 1}, {7, 1000, 700, 1}, {10, 1100, 1000, 3}, {11, 1000, 1300, 3},
                           {12, 700, 1000, 3}};

enum class Act { Pick, Nearest, Next, Previous, Clear, Flag, Unflag, Beam, Projectile };
struct PlayEvent {
    int frame;
    Act act;
    float x = 0, y = 0;     // pick and flag points; projectile ends
    uint32_t n = 0;         // flag number
    float time = 0;         // beam duration, projectile flight time
};
const PlayEvent kScript[] = {
    {20, Act::Pick, 1100, 1000},      {80, Act::Pick, 1500, 1500},   // a hostile, then bare ground
    {120, Act::Nearest},              {180, Act::Next},
    {240, Act::Next},                 {300, Act::Next},              // past the last: wraps
    {360, Act::Previous},             {400, Act::Flag, 1200, 1200, 2},
    {450, Act::Flag, 1250, 1260, 2},  {500, Act::Beam, 0, 0, 0, 3.025f},
    {600, Act::Unflag, 0, 0, 2},      {610, Act::Unflag, 0, 0, 2},   // the second finds none
    {700, Act::Projectile, 2000, 1000, 0, 1.01f},
    {720, Act::Projectile, 1000, 2000, 0, 0.61f},
    {900, Act::Pick, 1000, 1300},     {1100, Act::Clear},
};

const char* ActName(Act a)
{
    static const char* const names[] = {"pick",  "nearest", "next", "previous",  "clear",
                                        "flag", "unflag",  "beam", "projectile"};
    return names[static_cast<int>(a)];
}

// A ridge 300 units high halfway along each projectile's path.
float PlayRidge(float s) { return -300.0f * std::exp(-((s - 500.0f) / 100.0f) * ((s - 500.0f) / 100.0f)); }

class PlayTest : public FxTest {
protected:
    void SetUp() override
    {
        FxTest::SetUp();
        g_playRings = PlayRings{};
        g_anim.nameFlags = 0;
        AvSelectStartup();
        for (const PlayChar& c : kChars) LookChar(c.id, c.x, c.y, c.category, c.id == 1 ? 3 : 0);
        AvCharOf(1)->facingAngle = 0;   // facing +x
        AvSetControlledAgent(1);
        AvManagerSetViewPos(Vec3{1000, 1000, 0});
        AvSetCamera(Vec3{900, 1000, -300}, Vec3{1000, 1000, 0});
        for (uint32_t file : kFlagFiles) ModelFile(file);
        projectileName_ = ModelFile(kProjectileFile);
        g_fx.terrain = PlayRidge;
        g_look.modelSounds[kImpactKey] = {u"impact"};
    }
    void TearDown() override
    {
        for (uint32_t n = 0; n < 4; ++n) AvFlagRemove(n);
        AvFlagShutdown();
        AvSelectShutdown();
        FxTest::TearDown();
    }

    void Run(const PlayEvent& e)
    {
        switch (e.act) {
        case Act::Pick:
            // A view ray from above and behind (along +x) through the
            // middle of a character standing at the point.
            g_av.nearPoint = Vec3{e.x - 600, e.y, -1000};
            g_av.farPoint = Vec3{e.x + 1200, e.y, 2180};
            // The click's pick, as the interface's AvPick answers it.
            if (const IAgentView::CAvatar* a = AvManagerPick(kHostiles, 0, 0))
                AvSelectSetFirst(a->agent);
            else
                AvSelectSetFirst(0);
            break;
        case Act::Nearest: AvSelectTargetNearest(kHostiles); break;
        case Act::Next: AvSelectTargetNext(kHostiles); break;
        case Act::Previous: AvSelectTargetPrev(kHostiles); break;
        case Act::Clear: AvSelectSetFirst(0); break;
        case Act::Flag: ASSERT_NE(AvFlagPlace(e.n, AgPoint{e.x, e.y, 0, 0}), nullptr); break;
        case Act::Unflag: AvFlagRemove(e.n); break;
        case Act::Beam: {
            const HModel model = MakeModel(u"beam", {{0x100, 1.0f}});
            void* ghost = GhostCreateFromModel(model, 0x100, e.time, Vec3{}, 0);
            ASSERT_NE(ghost, nullptr);
            GhostAttach(ghost, 1);
            GhostSetBeamTarget(ghost, 7);
            break;
        }
        case Act::Projectile: {
            AvProjectile* p = AvProjLaunch(projectileName_.c_str(), Vec3{1000, 1000, -20}, Vec3{e.x, e.y, 0}, e.time, 0);
            ASSERT_NE(p, nullptr);
            AvFakeModelOf(p->model)->links[AVSTREAK_LINK_KEY] = {Vec3{0, 0, 0}, Vec3{0, 0, -8}};
            AvProjSetStreak(p, kStreakKind);
            break;
        }
        }
    }

    // One frame in the order of the program's frame and model collection;
    // what it showed, as the model prints it.
    std::string Step(int frame)
    {
        g_av.broadcasts.clear();
        g_look.calls.clear();
        const PlayRings before = g_playRings;
        for (const PlayEvent& e : kScript)
            if (e.frame == frame) Run(e);
        AvTriggerAdvance(kDt);
        AvManagerUpdate(kDt);
        AvSelectUpdate(kDt);
        // The fake models record their animation into the draw list in
        // g_look.updated; the streaks append their graphics models.
        g_look.updated.clear();
        g_look.updateFlags.clear();
        TArray<HHandle> list, streaks;
        GhostUpdateAll(kDt, &list);
        const size_t ghosts = g_look.updated.size();
        AvManagerDrawList(kDt, &list);
        for (HHandle h : list) HandleClose(h);
        list.Free();
        const size_t beforeProjectiles = g_look.updated.size();
        AvProjDraw(&list, kDt);
        const size_t projectiles = g_look.updated.size() - beforeProjectiles;
        list.Free();
        StreakUpdateAll(&streaks, kDt);
        std::ostringstream out;
        out << "{\"records\":[";
        bool firstRecord = true;
        for (const AvBroadcast& b : g_av.broadcasts) {
            if (b.id != AV_MSG_SELECTION) continue;
            out << (firstRecord ? "" : ",") << "[";
            for (size_t i = 0; i < b.words.size(); ++i) out << (i ? "," : "") << b.words[i];
            out << "]";
            firstRecord = false;
        }
        out << "],\"created\":" << g_playRings.created - before.created
            << ",\"closed\":" << g_playRings.closed - before.closed << ",\"ghosts\":" << ghosts
            << ",\"projectiles\":" << projectiles << ",\"streaks\":" << streaks.Count()
            << ",\"sounds\":" << AvLookCallsOf("SndPlay3d").size() << "}";
        streaks.Free();
        return out.str();
    }

    // The script as the model reads it.
    static std::string ScriptJson()
    {
        std::ostringstream s;
        s.precision(9);
        s << "{\"dt\":" << kDt << ",\"frames\":" << kFrames << ",\"own\":1,\"chars\":{";
        for (size_t i = 0; i < std::size(kChars); ++i)
            s << (i ? "," : "") << "\"" << kChars[i].id << "\":{\"pos\":[" << kChars[i].x << "," << kChars[i].y
              << "],\"category\":" << kChars[i].category << ",\"facing\":0}";
        const ConstStreakRecord* row = ConstGetStreak(kStreakKind);
        s << "},\"streakRows\":{\"" << kStreakKind << "\":{\"segments\":" << row->segments
          << ",\"fade\":" << row->width << ",\"alpha\":" << unsigned(row->alpha) << "}},\"events\":[";
        for (size_t i = 0; i < std::size(kScript); ++i) {
            const PlayEvent& e = kScript[i];
            s << (i ? "," : "") << "{\"frame\":" << e.frame << ",\"what\":\"" << ActName(e.act) << "\",\"x\":" << e.x
              << ",\"y\":" << e.y << ",\"n\":" << e.n << ",\"mask\":" << kHostiles << ",\"duration\":" << e.time
              << ",\"time\":" << e.time << ",\"streak\":" << kStreakKind << "}";
        }
        s << "]}";
        return s.str();
    }

    std::u16string projectileName_;
};

TEST_F(PlayTest, AMinuteOfPlayMatchesTheModel)
{
    const std::string script = "import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                               "/Engine/Agent/PlayTests')\nimport av_play_model\nav_play_model.main()\n";
    std::istringstream model(KvRunPython(script, ScriptJson()));
    std::string expected;
    uint32_t selections = 0, shownStreaks = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        ASSERT_TRUE(std::getline(model, expected)) << "the model stopped before frame " << frame;
        const std::string got = Step(frame);
        ASSERT_EQ(got, expected) << "frame " << frame;
        selections += got.find("\"records\":[]") == std::string::npos;
        shownStreaks += got.find("\"streaks\":0") == std::string::npos;
    }
    // The script exercises what it is meant to.
    EXPECT_EQ(selections, 9u);
    EXPECT_GT(shownStreaks, 0u);
    EXPECT_EQ(g_playRings.created, g_playRings.closed);
}

} // namespace
