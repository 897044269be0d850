// Avatars drawn end to end: the agents of scripted agent messages (through
// the agent layer's real handlers) on a world of Tools/MapWorld.py loaded
// through the real map, their avatars over a box model written by
// Tools/MdlWrite.py (av_frame_fixtures.py), drawn by the real model and
// graphics engines on the Direct3D 9 back end of the headless Host in the
// game view's frame order: the avatars' camera and frame, the map's view,
// the avatars' models, the map's view models and draw list, the render and
// the capture. The gadget and item modules' parts (their tables and the
// agent types that make the avatars) are the test's own small stand-ins.
// The captures are compared with av_frame_model.py, the boxes' projection
// at the positions the ground gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgItemAvatar.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvItem.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Agent/AvShadowCore.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlayKit.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapView.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelView.h"
#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/GdCli.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

namespace {

constexpr uint32_t kBox = 7620;   // av_frame_fixtures.py's BOX
constexpr uint32_t kLong = 7622;  // and its LONG
constexpr uint32_t kWidth = 256, kHeight = 192;
constexpr float kFov = 0.9f;
constexpr uint32_t kGadgetType = 2, kItemType = 4, kCharacterType = 1;
// NPCs 0 and 1 of the character module's definitions (message 74): their
// model files are the box and the long box.
constexpr uint32_t kNpcName = 0x20000000, kLongNpcName = 0x20000001;
constexpr uint32_t kClear = 0xFF406080;
// The avatars message 22 removes (av_frame_fixtures.py's agents).
constexpr uint32_t kRemovedGadget = 103, kRemovedItem = 204;

uint32_t Bits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The item module's agent type: an avatar when the agent is created, none
// when it is removed (its item is the agent plus 1000).
void ItemNotify(const AgNotification* n)
{
    if (n->kind == 0) AvCreateItemAvatar(n->agent, n->agent + 1000);
    if (n->kind == 1) AvRemoveItemAvatar(n->agent);
}
AgFactoryResult ItemFactory(uint32_t, uint32_t, uint32_t) { return {ItemNotify, nullptr}; }

struct Placed {
    std::string kind;
    uint32_t agent;
    float x, y;
};

struct Scene {
    Vec3 eye, target;
    std::vector<Placed> avatars;
};

Scene ReadScene(const std::string& path)
{
    Scene s{};
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "camera") {
            w >> s.eye.x >> s.eye.y >> s.eye.z >> s.target.x >> s.target.y >> s.target.z;
        } else {
            Placed p{kind, 0, 0, 0};
            w >> p.agent >> p.x >> p.y;
            s.avatars.push_back(p);
        }
    }
    return s;
}

// Message 21's 32-bit slots: agent, type word, type, flags, position, plane,
// facing, move mode, speed, speed factor, radius, allegiance, inner radius,
// then no move, turn, velocity or leg.
std::vector<uint32_t> CreateRecord(uint32_t agent, uint32_t type, float x, float y, uint32_t typeWord,
                                   uint32_t moveMode = 0)
{
    const float inf = std::numeric_limits<float>::infinity();
    return {21, agent, typeWord, type, 0, Bits(x), Bits(y), 0, Bits(1), Bits(0), moveMode, Bits(100), Bits(1), Bits(20),
            0x0101, Bits(10), 0, 0, 0, 0, Bits(0), Bits(0), Bits(inf), Bits(inf), 0, 0, Bits(inf), Bits(inf), 0};
}

class AvFrameE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        EdSetCrashDialogHook(KvReportOnStderr);  // an assertion's report on the test's output
        // The preference store, as the program's start-up makes it (the
        // characters' display reads it), over a scratch profile.
        config_ = std::make_unique<CScopedConfigHome>();
        PrefInitialize();
        mdldev::UseHeadlessDevice();
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureArchive("kv-av-frame", here_ + "av_frame_fixtures.py",
                                                           std::string(KV_KVIMG) + " " + KV_KVARC, &folder_,
                                                           &archive_));
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeDevice(kWidth, kHeight, &device_));
        scene_ = ReadScene(folder_ + "/scene.txt");
        previous_ = PropGetContext();
        // A context as the program's main one: its slots' constructors make
        // the agent manager, the random generator and the modules' contexts.
        context_ = PropCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context_);
        ASSERT_NE(PropGetSlot(AG_MGR_SLOT), nullptr);
        // The gadget table's real context (its agent type makes the
        // gadgets' avatars) with one entry: the box at full size.
        const GdCliEntryWords words{kBox, 0, 100, {0, 0, 0}};
        GdCliSetEntry(0, &words, u"Box");
        // The items' agent type is the test's own.
        AgRegisterType(kItemType, ItemFactory);
        // The character module's real context (its agent type makes the
        // characters' avatars) and NPCs 0 and 1, whose model files are the
        // box and the long box.
        const uint32_t npc[8] = {kBox}, longNpc[8] = {kLong};
        ChCliMsg74(0, npc, u"Box");
        ChCliMsg74(1, longNpc, u"Long box");
    }

    void TearDown() override
    {
        if (AvManagerIsStarted()) AvShutdown();
        if (MapGetCurrent() != nullptr) MapSetCurrent(nullptr);
        PropSetContext(previous_);
        PropDestroy(context_);
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        ModelShutdown();
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        for (const std::string& e : HostGfxTestStrictErrors()) ADD_FAILURE() << "host: " << e;
        LogRemoveSink(mdldev::LogOnStderr);
        if (std::getenv("AV_FRAME_KEEP") == nullptr) std::filesystem::remove_all(folder_);
    }

    // The map entry: the world loaded and made current, the agents' bounds
    // its rectangle, the avatars started on it.
    void ShowWorld(const std::string& name)
    {
        std::ifstream in(folder_ + "/" + name + ".unpacked", std::ios::binary);
        const std::vector<uint8_t> world{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        MapContext* const map =
            MapDataImport(0, u"avframe", static_cast<uint32_t>(world.size()), world.data(), nullptr);
        ASSERT_NE(map, nullptr);
        MapSetCurrent(map);
        float rect[4] = {};
        ASSERT_TRUE(MapGetRect(rect));
        AgSetMapBounds(rect);
        AvStartup();
    }

    // Every avatar of the scene made an NPC character by its agent record.
    void CreateCharacters()
    {
        for (const Placed& p : scene_.avatars)
            ASSERT_EQ(AgMsgCreateAgent(CreateRecord(p.agent, kCharacterType, p.x, p.y, kNpcName).data(), nullptr),
                      1u);
    }

    // The shadow model's command for a capture: the check's name and world,
    // the capture, the camera, the light record the shadows read (colour A,
    // a, colour B, b), the sun's angle when asked for, and the scene's
    // avatars' places.
    std::string ShadowModelCommand(const std::string& check, const std::string& capture, bool sunAngle)
    {
        ShadowLightRecord light{}, sun{};
        ShadowGetLightInfo(0, &light);
        ShadowGetLightInfo(1, &sun);
        char args[256];
        std::snprintf(args, sizeof args, " %g %g %g %g %g %g %08X %g %08X %g", scene_.eye.x, scene_.eye.y,
                      scene_.eye.z, scene_.target.x, scene_.target.y, scene_.target.z, light.colourA, light.a,
                      light.colourB, light.b);
        std::string command = check + " flat " + capture + args;
        if (sunAngle) {
            std::snprintf(args, sizeof args, " %g", sun.angle);
            command += args;
        }
        for (const Placed& p : scene_.avatars) {
            std::snprintf(args, sizeof args, " %g %g", p.x, p.y);
            command += args;
        }
        return command;
    }

    // count frames of 50 ms, each but the last ended, so the last one's
    // back buffer can be captured; avatars as for Frame.
    void FramesForCapture(int count, std::vector<const void*>* avatars)
    {
        for (int i = 0; i < count; ++i) {
            Frame(0.05f, avatars);
            if (i + 1 < count) GrDeviceEndFrame(device_);
        }
    }

    // One frame of the game view, seconds long; avatars (when given)
    // receives the avatars' share of the draw list (what AvCollectModels
    // reported by its first and count).
    void Frame(float seconds, std::vector<const void*>* avatars = nullptr)
    {
        const Vec3 up{0.0f, 0.0f, -1.0f};
        AvSetCamera(scene_.eye, scene_.target);
        AvUpdateFrame(seconds);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPerspective(GR_STACK_PROJECTION, fov_, 20000.0f);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransLookAt(GR_STACK_VIEW, scene_.eye, scene_.target, up);
        ModelUpdateTime(seconds);
        Vec3 direction{};
        MapPrepareView(scene_.eye, scene_.target, seconds, up, &direction);
        TArray<HGrModel> list(64);
        uint32_t avFirst = 0, avCount = 0;
        AvCollectModels(&list, &avFirst, seconds, &avCount);
        MapUpdateViewModels(avCount, list.Data() + avFirst, seconds);
        uint32_t fogWanted = 0;
        uint8_t fog[4] = {};
        MapBuildDrawList(&list, nullptr, seconds, &fogWanted, fog);
        PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
        // The avatars' share holds references of its own, closed once the
        // frame is drawn (as the game view does).
        if (avatars != nullptr) avatars->clear();
        for (uint32_t i = avFirst; i < avFirst + avCount; ++i) {
            if (avatars != nullptr) avatars->push_back(HandleGet(list[i], GR_KEY_MODEL));
            HandleClose(list[i]);
        }
    }

    // Every avatar's model has its materials (the textures load in the
    // background and on the device's frames); frames run until then.
    bool WaitForModels()
    {
        // The bound only keeps a fault from hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
        for (;;) {
            bool ready = true;
            for (const Placed& p : scene_.avatars) {
                const IAgentView::CAvatar* a = AvManagerGetAvatar(p.agent);
                ready &= a != nullptr && a->model != nullptr && ModelMaterialsReady(a->model);
                if (p.kind == "item" && a != nullptr) {
                    const HModel glow = static_cast<const CItemAvatar*>(a)->glowModel;
                    ready &= glow != nullptr && ModelMaterialsReady(glow);
                }
            }
            if (ready) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            Frame(0.016f);
            GrDeviceEndFrame(device_);
        }
    }

    static std::vector<const void*> Sorted(std::vector<const void*> models)
    {
        std::sort(models.begin(), models.end());
        return models;
    }

    // The graphics models of the model instances every placed avatar
    // draws, sorted.
    std::vector<const void*> AvatarModels() const
    {
        std::vector<const void*> models;
        auto add = [&](HModel m) { models.push_back(HandleGet(ModelInstanceOf(m)->grModel, GR_KEY_MODEL)); };
        for (const Placed& p : scene_.avatars) {
            const IAgentView::CAvatar* a = AvManagerGetAvatar(p.agent);
            if (a == nullptr) continue;
            add(a->model);
            if (p.kind == "item") add(static_cast<const CItemAvatar*>(a)->glowModel);
        }
        return Sorted(models);
    }

    std::string Capture(const std::string& name)
    {
        return mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/" + name);
    }

    int Model(const std::string& args)
    {
        return mdldev::Shell("/usr/bin/python3 " + here_ + "av_frame_model.py " + folder_ + " " + args);
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Agent/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
    std::unique_ptr<CScopedConfigHome> config_;
    float fov_ = kFov;
    Scene scene_;
};

// Six gadgets and six items placed by message 21 on flat ground, then on a
// slope: after ten frames each box stands on the ground under its agent,
// as the model projects it (on the slope the ground's altitude moves each
// box up or down the screen). The models AvCollectModels reports (its
// first and count) are exactly the avatars'. Then message 22 removes a
// gadget and an item: their boxes leave the capture and the draw list.
TEST_F(AvFrameE2E, GadgetsAndItemsStandOnTheGround)
{
    for (const std::string world : {"flat", "slope"}) {
        SCOPED_TRACE(world);
        const uint32_t handles = HandleLiveCount();
        const uint64_t videoMemory = HostGfxVideoMemoryUsedAll();
        ASSERT_NO_FATAL_FAILURE(ShowWorld(world));
        // A gadget's type word is its gadget table index, an item's the agent.
        for (const Placed& p : scene_.avatars) {
            const bool gadget = p.kind == "gadget";
            const std::vector<uint32_t> create =
                CreateRecord(p.agent, gadget ? kGadgetType : kItemType, p.x, p.y, gadget ? 0 : p.agent);
            ASSERT_EQ(AgMsgCreateAgent(create.data(), nullptr), 1u);
        }
        ASSERT_TRUE(WaitForModels());
        // Ten frames of 50 ms: the models fade in over 0.4 s from the frame
        // that finds their materials ready.
        std::vector<const void*> drawn;
        for (int i = 0; i < 10; ++i) {
            Frame(0.05f, &drawn);
            if (i < 9) GrDeviceEndFrame(device_);
        }
        const std::string frame = Capture(world + ".argb");
        EXPECT_EQ(Model("placement " + world + " " + frame), 0);
        // The avatars' share of the draw list is exactly their models: each
        // gadget's box, each item's box and glow.
        EXPECT_EQ(Sorted(drawn), AvatarModels());
        // Message 22 removes a gadget and an item: ten frames later their
        // boxes are gone, the ground shows in their place and the others
        // stand as before.
        for (const uint32_t agent : {kRemovedGadget, kRemovedItem}) {
            const std::vector<uint32_t> remove{22, agent};
            ASSERT_EQ(AgMsgRemoveAgent(remove.data(), nullptr), 1u);
            EXPECT_EQ(AvManagerGetAvatar(agent), nullptr) << agent;
        }
        for (int i = 0; i < 10; ++i) {
            Frame(0.05f, &drawn);
            if (i < 9) GrDeviceEndFrame(device_);
        }
        const std::string after = Capture(world + "-removed.argb");
        EXPECT_EQ(Model("removal " + world + " " + after + " " + std::to_string(kRemovedGadget) + " " +
                        std::to_string(kRemovedItem)),
                  0);
        EXPECT_EQ(Sorted(drawn), AvatarModels());
        EXPECT_EQ(drawn.size(), 15u);  // 5 gadgets' boxes, 5 items' boxes and glows
        // Once the avatars are shut down, the world is left and the idle
        // models and textures are let go, no handle of the run is left
        // (the terrain's chunks, the avatars' models, the map's view).
        AvShutdown();
        MapSetCurrent(nullptr);
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        EXPECT_EQ(HandleLiveCount(), handles);
        // Nor any Host resource: from the second world on (the first one's
        // frames make what the device keeps for its life, the
        // post-processing targets), the video memory the Host counts is what
        // it was before the world was shown.
        GrDeviceEndFrame(device_);
        if (world != "flat") EXPECT_EQ(HostGfxVideoMemoryUsedAll(), videoMemory);
    }
}

// Four NPC characters of the character module's real agent type, their
// model the box, placed by message 21 on the flat ground at shadow quality
// 1: after ten frames each box stands on the ground under its agent as the
// model projects it, and the avatars' share of the draw list is exactly
// their models. The second is hovered (its label and ring show); message
// 22 removes it: ten frames later its box, blob shadow and ring are gone,
// the plain ground shows in its place, and the capture is the model of the
// three left with their shadows.
TEST_F(AvFrameE2E, NpcCharactersStandAndOneLeaves)
{
    const uint32_t handles = HandleLiveCount();
    ASSERT_NO_FATAL_FAILURE(ShowWorld("flat"));
    const uint32_t shadows = AvGetShadowSetting();
    AvSetShadowSetting(1);
    scene_.avatars.clear();
    for (int i = 0; i < 4; ++i)
        scene_.avatars.push_back(Placed{"npc", 401u + uint32_t(i), -300.0f + 200.0f * float(i), float(i % 2) * 150.0f});
    ASSERT_NO_FATAL_FAILURE(CreateCharacters());
    ASSERT_TRUE(WaitForModels());
    auto boxes = [&](const std::string& frame) {
        std::string args = "boxes flat " + frame;
        for (const Placed& p : scene_.avatars) {
            char at[64];
            std::snprintf(at, sizeof at, " %g %g", p.x, p.y);
            args += at;
        }
        return Model(args);
    };
    std::vector<const void*> drawn;
    FramesForCapture(10, &drawn);
    EXPECT_EQ(boxes(Capture("npcs.argb")), 0);
    EXPECT_EQ(Sorted(drawn), AvatarModels());
    EXPECT_EQ(drawn.size(), 4u);
    GrDeviceEndFrame(device_);
    // The one to leave is hovered: it shows its label and its ring.
    AvSelectSetHover(scene_.avatars[1].agent);
    uint32_t nearOnly = 0;
    const CAvatar* leaving = AvManagerGetAvatar(scene_.avatars[1].agent);
    ASSERT_NE(leaving, nullptr);
    EXPECT_EQ(AvAgentLabelShown(leaving->flags, &nearOnly), 1u);
    EXPECT_NE(leaving->overlay, nullptr);
    const std::vector<uint32_t> remove{22, scene_.avatars[1].agent};
    ASSERT_EQ(AgMsgRemoveAgent(remove.data(), nullptr), 1u);
    EXPECT_EQ(AvManagerGetAvatar(scene_.avatars[1].agent), nullptr);
    const Placed leavingAt = scene_.avatars[1];
    scene_.avatars.erase(scene_.avatars.begin() + 1);
    FramesForCapture(10, &drawn);
    const std::string removed = Capture("npcs-removed.argb");
    EXPECT_EQ(boxes(removed), 0);
    EXPECT_EQ(Sorted(drawn), AvatarModels());
    EXPECT_EQ(drawn.size(), 3u);
    // Its blob shadow and its ring are gone with it: the map holds the
    // three blobs of the others, and the ground where it stood is plain.
    uint32_t overlays = 0;
    for (const CMapOverlay* o = MapGetCurrent()->overlays->first; o != nullptr; o = o->next) ++overlays;
    EXPECT_EQ(overlays, 3u);
    char gone[64];
    std::snprintf(gone, sizeof gone, " gone %g %g", leavingAt.x, leavingAt.y);
    EXPECT_EQ(Model(ShadowModelCommand("blob", removed, false) + gone), 0);
    AvSetShadowSetting(shadows);
    AvShutdown();
    MapSetCurrent(nullptr);
    MdlTexFreeIdleSets();
    ModelCacheFlush();
    EXPECT_EQ(HandleLiveCount(), handles);
}

// Three NPC characters at shadow quality 1, near enough to the eye for
// their shadows' full intensity: each casts a blob overlay, the white disc
// of av_frame_fixtures.py's blob texture, which darkens the ground under it
// by the colour the map's light record gives (the ground times one less
// the colour); beyond the disc the ground is as far from any character.
TEST_F(AvFrameE2E, BlobShadowsDarkenTheGroundUnderCharacters)
{
    ASSERT_NO_FATAL_FAILURE(ShowWorld("flat"));
    const uint32_t shadows = AvGetShadowSetting();
    AvSetShadowSetting(1);
    scene_.eye = Vec3{0.0f, -600.0f, -600.0f};
    scene_.target = Vec3{0.0f, 0.0f, -128.0f};
    scene_.avatars = {Placed{"npc", 421, -300.0f, -50.0f}, Placed{"npc", 422, 0.0f, 100.0f},
                      Placed{"npc", 423, 300.0f, -50.0f}};
    ASSERT_NO_FATAL_FAILURE(CreateCharacters());
    ASSERT_TRUE(WaitForModels());
    FramesForCapture(10, nullptr);
    EXPECT_EQ(Model(ShadowModelCommand("blob", Capture("blob.argb"), false)), 0);
    AvSetShadowSetting(shadows);
}

// The player's own character (the controlled agent), an NPC box, at shadow
// quality 3 beside another character: its shadow holds a slot of the first
// row of projected slots, and its silhouette as the sun casts it (from the
// -x side at the map's sun elevation) darkens the ground by the light
// record's colour, the ground elsewhere around it plain.
TEST_F(AvFrameE2E, OwnCharacterCastsItsProjectedSilhouette)
{
    ASSERT_NO_FATAL_FAILURE(ShowWorld("flat"));
    const uint32_t shadows = AvGetShadowSetting();
    AvSetShadowSetting(3);
    scene_.eye = Vec3{0.0f, -600.0f, -600.0f};
    scene_.target = Vec3{0.0f, 0.0f, -128.0f};
    scene_.avatars = {Placed{"npc", 431, 0.0f, 0.0f}, Placed{"npc", 432, -350.0f, 150.0f}};
    AvSetControlledAgent(431);
    ASSERT_NO_FATAL_FAILURE(CreateCharacters());
    ASSERT_TRUE(WaitForModels());
    FramesForCapture(10, nullptr);
    const auto* own = static_cast<const CCharAvatar*>(AvManagerGetChar(431));
    ASSERT_NE(own, nullptr);
    ShadowState state{};
    ASSERT_TRUE(ShadowInspect(own->shadow, &state));
    EXPECT_EQ(state.row, 0);
    EXPECT_GE(state.slot, 0);
    EXPECT_EQ(Model(ShadowModelCommand("projected", Capture("projected.argb"), true)), 0);
    AvSetControlledAgent(0);
    AvSetShadowSetting(shadows);
}

// A hostile NPC character (allegiance category 3) at full health seen
// from near by: no bar over it until it is hovered, then its health bar,
// enlarged 2.25 times, stands 16 units above its head across the view,
// filled (the bar texture's filled row, with the enlarged overlay's row
// added), as the model places it, beside its label and ring. A cut-scene
// takes the label, the ring and the bar away; its end brings them back.
TEST_F(AvFrameE2E, HoveredHostileShowsItsEnlargedHealthBar)
{
    ASSERT_NO_FATAL_FAILURE(ShowWorld("flat"));
    scene_.eye = Vec3{0.0f, -250.0f, -300.0f};
    scene_.target = Vec3{0.0f, 0.0f, -250.0f};
    scene_.avatars = {Placed{"npc", 441, 0.0f, 0.0f}};
    ASSERT_EQ(AgMsgCreateAgent(CreateRecord(441, kCharacterType, 0.0f, 0.0f, kNpcName).data(), nullptr), 1u);
    ASSERT_TRUE(WaitForModels());
    EXPECT_EQ(AvGetCharAllegiance(441), 3u);
    std::vector<const void*> drawn;
    FramesForCapture(10, &drawn);
    EXPECT_EQ(drawn.size(), 1u);   // the box alone
    char args[160];
    std::snprintf(args, sizeof args, " %g %g %g %g %g %g 0 0", scene_.eye.x, scene_.eye.y, scene_.eye.z,
                  scene_.target.x, scene_.target.y, scene_.target.z);
    EXPECT_EQ(Model(std::string("bar flat ") + Capture("unhovered.argb") + args + " 0"), 0);
    GrDeviceEndFrame(device_);
    AvSelectSetHover(441);
    FramesForCapture(3, &drawn);
    EXPECT_EQ(drawn.size(), 2u);   // the box and the bar
    const auto* c = static_cast<const CCharAvatar*>(AvManagerGetChar(441));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Model(std::string("bar flat ") + Capture("hovered.argb") + args + " 2.25"), 0);
    // Hovered, it also shows its label and its ring (a map overlay).
    uint32_t nearOnly = 0;
    EXPECT_EQ(AvAgentLabelShown(c->flags, &nearOnly), 1u);
    EXPECT_NE(c->overlay, nullptr);
    // During a cut-scene the display is suspended: no label, no ring, no
    // hover and so no bar, in the draw list or the capture.
    GrDeviceEndFrame(device_);
    AvCinematicBegin();
    FramesForCapture(3, &drawn);
    EXPECT_EQ(AvAgentLabelShown(c->flags, &nearOnly), 0u);
    EXPECT_EQ(c->overlay, nullptr);
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_EQ(Model(std::string("bar flat ") + Capture("cut-scene.argb") + args + " 0"), 0);
    // After it the hover comes back with its label, ring and bar.
    GrDeviceEndFrame(device_);
    AvCinematicEnd();
    FramesForCapture(3, &drawn);
    EXPECT_EQ(AvAgentLabelShown(c->flags, &nearOnly), 1u);
    EXPECT_NE(c->overlay, nullptr);
    EXPECT_EQ(drawn.size(), 2u);
    AvSelectSetHover(0);
}

// The world shown and left twice with characters at shadow quality 3 (the
// own one's projected shadow, a hovered one's ring, label and bar): the
// second time leaves exactly what the first left: no handle, no video
// memory the Host counts, no GL object (the first time makes what the
// device keeps for its life: its post-processing targets and programs).
// Fences are left out of the GL count: one lives per frame until the GPU
// passes it, so how many are alive depends on how far the driver has got.
TEST_F(AvFrameE2E, ShowingTheWorldAgainLeavesNoHostResource)
{
    const uint32_t shadows = AvGetShadowSetting();
    uint32_t handles = 0;
    uint64_t videoMemory = 0;
    int64_t glObjects = 0;
    const auto liveWithoutFences = [] {
        const HostGfxGlLive live = HostGfxTestGlLive();
        return live.Total() - live.objects[HOST_GFX_GL_SYNC];
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(ShowWorld("flat"));
        AvSetShadowSetting(3);
        scene_.avatars = {Placed{"npc", 451, 0.0f, 0.0f}, Placed{"npc", 452, -300.0f, 100.0f},
                          Placed{"npc", 453, 300.0f, 100.0f}};
        AvSetControlledAgent(451);
        ASSERT_NO_FATAL_FAILURE(CreateCharacters());
        ASSERT_TRUE(WaitForModels());
        AvSelectSetHover(452);
        for (int i = 0; i < 10; ++i) {
            Frame(0.05f);
            GrDeviceEndFrame(device_);
        }
        AvSelectSetHover(0);
        AvSetControlledAgent(0);
        AvShutdown();
        MapSetCurrent(nullptr);
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        GrDeviceEndFrame(device_);
        if (round == 0) {
            handles = HandleLiveCount();
            videoMemory = HostGfxVideoMemoryUsedAll();
            glObjects = liveWithoutFences();
        } else {
            EXPECT_EQ(HandleLiveCount(), handles);
            EXPECT_EQ(HostGfxVideoMemoryUsedAll(), videoMemory);
            EXPECT_EQ(liveWithoutFences(), glObjects);
        }
    }
    AvSetShadowSetting(shadows);
}

// Four NPC characters, their model the long box, walk the legs message 30
// gives them at 100 units a second (message 21's speed, factor 1), facing
// along the leg (move mode 1), the server's clock ticking 16 ms (message
// 19) before each frame of 16 ms from a reset (message 20) to 0: captured
// at frames 1, 30 and 60, each box stands where the model's paced view
// clock puts it along its leg, turned as far as the avatars' turn rate
// has brought it from facing +x towards the leg.
TEST_F(AvFrameE2E, NpcCharactersWalkTheirLegs)
{
    ASSERT_NO_FATAL_FAILURE(ShowWorld("flat"));
    struct Leg {
        uint32_t agent;
        float x, y, toX, toY;
    };
    // Along x, back and up a little, along y and diagonally: each leg is
    // longer than the 96 units the frames walk.
    const Leg legs[] = {{411, -350.0f, -100.0f, 50.0f, -100.0f},
                        {412, 350.0f, -250.0f, -50.0f, -200.0f},
                        {413, -100.0f, -250.0f, -100.0f, 250.0f},
                        {414, 150.0f, 50.0f, 450.0f, 350.0f}};
    scene_.avatars.clear();
    for (const Leg& l : legs) {
        scene_.avatars.push_back(Placed{"npc", l.agent, l.x, l.y});
        ASSERT_EQ(AgMsgCreateAgent(CreateRecord(l.agent, kCharacterType, l.x, l.y, kLongNpcName, 1).data(), nullptr),
                  1u);
    }
    // The walkers' projected shadows (quality 3) are drawn each frame
    // before the view: the view is drawn into the whole back buffer still.
    const uint32_t shadows = AvGetShadowSetting();
    AvSetShadowSetting(3);
    ASSERT_TRUE(WaitForModels());
    // The boxes fade in standing, then both clocks start at 0 and the
    // legs with them.
    for (int i = 0; i < 10; ++i) {
        Frame(0.05f);
        GrDeviceEndFrame(device_);
    }
    const uint32_t reset[] = {20, 0};
    ASSERT_EQ(AgMsgTimeReset(reset, nullptr), 1u);
    for (const Leg& l : legs) {
        const uint32_t move[] = {30, l.agent, Bits(l.toX), Bits(l.toY), 0, 0};
        ASSERT_EQ(AgMsgMoveTo(move, nullptr), 1u);
    }
    std::vector<const void*> drawn;
    for (int frame = 1; frame <= 60; ++frame) {
        const uint32_t tick[] = {19, 16};
        ASSERT_EQ(AgMsgTimeTick(tick, nullptr), 1u);
        Frame(0.016f, &drawn);
        if (frame == 1 || frame == 30 || frame == 60) {
            SCOPED_TRACE(frame);
            std::string args = "walk flat " + Capture("walk-" + std::to_string(frame) + ".argb") + " " +
                               std::to_string(frame) + " 16 100";
            for (const Leg& l : legs) {
                char leg[96];
                std::snprintf(leg, sizeof leg, " %g %g %g %g", l.x, l.y, l.toX, l.toY);
                args += leg;
            }
            EXPECT_EQ(Model(args), 0);
            EXPECT_EQ(Sorted(drawn), AvatarModels());
        }
        GrDeviceEndFrame(device_);
    }
    AvSetShadowSetting(shadows);
}

// Two gadgets far away, seen from the ground's height through a narrow
// view: the one 4850 units from the eye is drawn at
// opacity 153 over the clear colour, the one beyond 5000 units is not
// drawn; a near gadget and an NPC character held at opacity limit 100 are
// drawn at that opacity, and fully opaque during a cut-scene.
TEST_F(AvFrameE2E, FarAvatarsFadeOut)
{
    ASSERT_NO_FATAL_FAILURE(ShowWorld("flat"));
    scene_.eye = Vec3{0.0f, -2900.0f, -128.0f};
    scene_.target = Vec3{0.0f, 1000.0f, -128.0f};
    fov_ = 0.1f;
    struct Far {
        uint32_t agent;
        float x, y;
        uint32_t alpha;
        bool character;
    };
    // 4850 units: 255 - round(100 x 255 x 0.004) = 153; 5103.9 units: 0;
    // the near gadget and an NPC character are held at opacity limit 100.
    const Far far[] = {{301, 0.0f, 1950.0f, 153, false},
                       {302, 200.0f, 2200.0f, 0, false},
                       {303, -100.0f, 0.0f, 100, false},
                       {304, 80.0f, 1000.0f, 100, true}};
    scene_.avatars.clear();
    for (const Far& f : far) {
        scene_.avatars.push_back(Placed{f.character ? "npc" : "gadget", f.agent, f.x, f.y});
        const std::vector<uint32_t> create = f.character
                                                 ? CreateRecord(f.agent, kCharacterType, f.x, f.y, kNpcName)
                                                 : CreateRecord(f.agent, kGadgetType, f.x, f.y, 0);
        ASSERT_EQ(AgMsgCreateAgent(create.data(), nullptr), 1u);
    }
    AvSetOpacityLimit(303, 100);
    AvSetOpacityLimit(304, 100);
    ASSERT_TRUE(WaitForModels());
    // The model's arguments: the frame, the camera, then x, y and opacity
    // of each box (the cut-scene's when cut is set).
    auto fade = [&](const std::string& frame, bool cut) {
        std::string args = "fade flat " + frame + " 0.1 0 -2900 -128 0 1000 -128";
        for (const Far& f : far) {
            char box[64];
            std::snprintf(box, sizeof box, " %g %g %u", f.x, f.y, cut && f.alpha == 100 ? 255u : f.alpha);
            args += box;
        }
        return Model(args);
    };
    std::vector<const void*> drawn;
    FramesForCapture(10, &drawn);
    EXPECT_EQ(fade(Capture("far.argb"), false), 0);
    // The hidden one's box is not in the avatars' share of the draw list.
    ASSERT_NE(AvManagerGetAvatar(301), nullptr);
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(AvManagerGetAvatar(301)->opacity, 153u);
    // During a cut-scene the opacity limit gives way to full opacity: the
    // near gadget and the character are drawn opaque; the distance fade
    // still holds the far ones at 153 and hidden.
    GrDeviceEndFrame(device_);
    AvCinematicBegin();
    FramesForCapture(10, &drawn);
    EXPECT_EQ(fade(Capture("cine.argb"), true), 0);
    EXPECT_EQ(AvManagerGetAvatar(303)->opacity, 255u);
    EXPECT_EQ(AvManagerGetAvatar(304)->opacity, 255u);
    EXPECT_EQ(drawn.size(), 3u);
    AvCinematicEnd();
}

} // namespace

// The item module's model block of every item: the box.
bool ItCliGetItemModel(uint32_t, ItCliItemModel* out)
{
    out->model = kBox;
    out->type = 0;
    return true;
}

