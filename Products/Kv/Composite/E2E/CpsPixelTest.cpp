// Composites drawn end to end on the Direct3D 9 back end over the headless
// Host: an archive holding the composite data file (file 13290, written by
// Tools/CpsWrite.py) and the pieces of a combined character (Tools/MdlWrite.py),
// made by cps_pixel_fixtures.py; an NPC composite whose agent names two
// composite ids and a hue shift, and a model-file composite with a second
// file, a player composite of body pieces, and a painted player composite
// (face, hair, dyed armour, weapon and emblem), each drawn through
// ModelUpdateAnimation at 160 x 120 and compared at sample points with the
// numpy model of cps_pixel_model.py; a cape drawn from an emblem record,
// read back and compared texel by texel with cps_emblem_model.py; and the
// map client's download manifest of a town with the composites' files,
// checked by cps_manifest_check.py against the data file. The character and map client
// queries the composites make, and the download manager's requests, are
// answered by the small fakes below, from the fixture's numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Gr/grint.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Products/Kv/Composite/CpsData.h"
#include "Products/Kv/Composite/CpsPlayer.h"
#include "Products/Kv/Composite/CpsTex.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCli.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/State/MsCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstEmblem.h"
#include "Products/Kv/Text/ConstWorld.h"

namespace {

// The scene's numbers, as cps_pixel_fixtures.py and pixel_fixtures.py have them.
constexpr uint32_t kBase = 7520, kBody = 7521, kSkin = 7025, kNpcBase = 7530, kBlade = 7531;
// The part: an item of type 5 (link position 0) in slot 0.
constexpr uint32_t kItem = 501, kItemType = 5, kPartSlot = 0;
// The painted player's armour: item kDyedItem, whose model block names the
// armour record as a composite item (model byte 0x4, item flags bit 2)
// with a packed dye (item flags bit 29) in its model value, which a later
// item info message changes.
constexpr uint32_t kDyedItem = 502, kArmourRecord = 13, kArmourSlot = 3;
constexpr uint32_t kCompositeItemFlags = 0x4u | 0x20000000u;
constexpr uint32_t kFirstDye = 0x35, kSecondDye = 0x61;
constexpr uint32_t kUndyed = 57400;
// The emblem record's pattern and emblem picture (their files are written
// by the fixtures) and its dyes.
constexpr uint32_t kPattern = 3, kEmblem = 5;
constexpr uint32_t kBackgroundDye = 0x35, kPatternDye = 0x61, kEmblemDye = 0x83;
constexpr uint32_t kAgent = 41, kNameId = 77;
constexpr uint32_t kAppearance = 100u << 24 | 15u << 16 | uint32_t(uint8_t(-20)) << 8 | 10u;
constexpr uint32_t kCompositeIds[] = {1, 2};
constexpr uint32_t kDataFile = 13290;
constexpr float kCharacterAt[3] = {-10, 0, 0};
constexpr Vec3 kEye = {0, -400, -40};
constexpr Vec3 kTarget = {0, 0, -40};
constexpr Vec3 kUp = {0, 0, -1};
constexpr float kFieldOfView = 0.6f;
constexpr float kFar = 2000;
constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kClear = 0xFF203048;
constexpr uint32_t kSunColour = 0x00C0B0A0;
constexpr uint32_t kSunAmbient = 0x00303030;
constexpr Vec3 kSunDirection = {0.3f, 0.8f, 0.2f};

// The name record of the NPC's class (model file, skin texture) and its
// agent's (flags word 4: 0x4, its composite ids are combined in).
const uint32_t kNameRecord[8] = {kNpcBase, kSkin};
const uint32_t kAgentRecord[8] = {0, 0, 0, 0, 0x4};

}  // namespace

uint32_t CharCliGetAgentAppearance(uint32_t agent) { return agent == kAgent ? kAppearance : 0; }
const uint32_t* CharCliGetNameRecord(uint32_t nameId) { return nameId == kNameId ? kNameRecord : nullptr; }
const uint32_t* CharCliGetAgentNameRecord(uint32_t agent) { return agent == kAgent ? kAgentRecord : nullptr; }
uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* cursor, uint32_t* composite) {
    if (agent != kAgent || *cursor >= std::size(kCompositeIds))
        return 0;
    *composite = kCompositeIds[(*cursor)++];
    return 1;
}
uint32_t MsCliGetInstanceType() { return 0; }
// The appearance word's fields (shift, width) as the character client packs them.
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field) {
    static constexpr uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static constexpr uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (word >> kShift[field]) & ((1u << kWidth[field]) - 1) : 0;
}

// The download manager as the map client's manifest reaches it: the ids of
// the last request are kept; callbacks and cancelling have nothing to do.
namespace {
std::vector<uint32_t> g_dnRequested;
}  // namespace
void DnRequestFiles(uint32_t count, const uint32_t* ids, uint32_t) { g_dnRequested.assign(ids, ids + count); }
void DnCancelAll() {}
void DnAddCallback(DnCallback, uint32_t) {}
void DnRemoveCallback(DnCallback) {}
uint32_t DnIsTrackingRestricted() { return 0; }

namespace {

using mdldev::LogOnStderr;
using mdldev::Shell;

class CpsPixel : public testing::Test {
protected:
    void SetUp() override {
        mdldev::UseHeadlessDevice();
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureArchive("kv-cps-pixel", here_ + "cps_pixel_fixtures.py",
                                                           std::string(KV_KVIMG) + " " + KV_KVARC + " " +
                                                               std::to_string(ConstGetEmblemStyle(0)->base) + " " +
                                                               std::to_string(ConstGetEmblemStyle(0)->border) +
                                                               " " + std::to_string(ConstGetEmblemPattern(kPattern)) +
                                                               " " + std::to_string(ConstGetEmblemEntry(kEmblem)),
                                                           &folder_,
                                                           &archive_));
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeDevice(kWidth, kHeight, &device_));
        zone_ = GrLightZoneCreate(0);
        sun_ = GrLightCreateInZone(zone_, GR_LIGHT_DIRECTIONAL, kSunColour, 1.0f);
        GrLightSetAltColor(sun_, kSunAmbient, 1.0f);
        GrLightSetDirection(sun_, kSunDirection, 0);
        GrLightEnable(sun_);
        CompositeDataLoad(kDataFile);
        previous_ = PropGetContext();
        context_ = PropCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context_);
        ASSERT_NE(ItCliCtx(), nullptr);
        SendItemInfo(kItem, kBlade, kItemType, 0, kUndyed, 0);
        SendItemInfo(kDyedItem, kArmourRecord, 0, 0x4, kFirstDye, kCompositeItemFlags);
        ModelSetView(kEye, {kTarget.x - kEye.x, kTarget.y - kEye.y, kTarget.z - kEye.z});
    }
    void TearDown() override {
        PropSetContext(previous_);
        PropDestroy(context_);
        CompositeReleaseCaches();
        HandleCloseSafe(sun_);
        HandleCloseSafe(zone_);
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        for (const std::string& e : HostGfxTestStrictErrors())
            ADD_FAILURE() << "host: " << e;
        LogRemoveSink(LogOnStderr);
        std::filesystem::remove_all(folder_);
    }

    // The item client's item info message (code 340) for item: its model
    // file or composite id, type, model byte, model value and item flags.
    static void SendItemInfo(uint32_t item, uint32_t model, uint32_t type, uint32_t modelByte, uint32_t value,
                             uint32_t flags) {
        const uint32_t record[10] = {340, item, model, type, modelByte, value, 0, 0, flags, 0};
        ItCliMsg340(record, nullptr);
    }

    // Draws the list with the scene's camera and light over the clear
    // colour, ends the frame and writes the capture to a file (its path).
    std::string Capture(const TArray<HGrModel>& list) {
        std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
        GrTransLookAt(GR_STACK_VIEW, kEye, kTarget, kUp);
        GrModelsAttachView(uint32_t(models.size()), models.data());
        GrModelsSetLightZone(uint32_t(models.size()), models.data(), zone_);
        PostProcRender(uint32_t(models.size()), models.data(), 0, nullptr, 1, &kClear);
        return mdldev::CaptureToFile(device_, kWidth, kHeight, folder_ + "/frame.argb");
    }

    // Runs frames until the model's textures are loaded and it has faded in
    // (the bound only keeps a fault from hanging the test), then draws one
    // more and compares it with the numpy model of scene.
    // (and its linked part, if any)
    void DrawAndCompare(HModel model, const std::string& scene, HModel part = nullptr) {
        auto shown = [](HModel x) {
            const CModelInstance* const m = ModelInstanceOf(x);
            return (m->buildFlags & MDL_BUILD_READY) && !(m->buildFlags & MDL_BUILD_FADING) && ModelMaterialsReady(x);
        };
        for (int i = 0; i < 400 && !(shown(model) && (part == nullptr || shown(part))); ++i) {
            ModelUpdateTime(0.05f);
            TArray<HGrModel> list;
            ModelUpdateAnimation(model, &list, 0.05f, 0);
            Capture(list);
        }
        TArray<HGrModel> list;
        ModelUpdateAnimation(model, &list, 0.01f, 0);
        ASSERT_EQ(list.Count(), part != nullptr ? 2u : 1u);
        EXPECT_EQ(Shell("python3 " + here_ + "cps_pixel_model.py " + Capture(list) + " " + scene), 0) << scene;
    }

    // Writes the texels of a texture's first level (ARGB 8888 in memory
    // order) to a file once its queued changes are done; its path.
    std::string WriteTexels(HGrTexture texture, const char* name = "skin") {
        GrTextureFinish(texture);
        ImgSize size{};
        uint32_t levels = 0;
        uint32_t flags = 0;
        const uint32_t id = GrTextureGetId(texture);
        DdiTextureGetInfo(id, &size, &levels, &flags);
        std::vector<uint8_t> out(size_t(size.width) * size.height * 4);
        const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, size.width * 4, 0};
        DdiTextureBlt(id, out.data(), &args);
        const std::string path = folder_ + "/" + name + ".argb";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(std::fwrite(out.data(), 1, out.size(), f), out.size());
            std::fclose(f);
        }
        return path;
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Products/Kv/Composite/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
    HGrLightZone zone_ = nullptr;
    HGrLight sun_ = nullptr;
    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
};

// The NPC's model file with its two composite ids' geometry combined in,
// the armour's blit-0 skin shifted in hue by the appearance bytes and kept
// in the skin cache under the name id; scale byte 100 keeps the file's size;
// a sword part at its link point, scaled 1.2 for the base's height of 120.
TEST_F(CpsPixel, AnNpcCompositeWithTwoIdsAndAHueShiftMatchesTheNumpyModel) {
    HModel model = nullptr;
    float scale = 0;
    const HComposite composite = CompositeCreateNpc(kAgent, kNameId, kCharacterAt, &model, &scale);
    ASSERT_NE(composite, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(CompositeSkinCacheCount(), 1u);
    HGrTexture cached = CompositeSkinCacheGet(kNameId);
    EXPECT_NE(cached, nullptr);
    HandleCloseSafe(cached);
    // The skin as the model holds it, read back for the numpy model.
    HGrTexture skin = nullptr;
    HGrTexture alternate = nullptr;
    ModelGetTexture(model, 0, &skin, &alternate);
    ASSERT_NE(skin, nullptr);
    HandleCloseSafe(alternate);
    const std::string texels = WriteTexels(skin);
    HandleClose(skin);
    // The part in slot 0, linked at position 0 once the pending pass has
    // run, scaled for the base's height.
    CompositeSetPart(composite, kPartSlot, kItem, 0);
    CompositeUpdate();
    const HModel part = CompositeGetSlotModel(composite, kPartSlot);
    ASSERT_NE(part, nullptr);
    EXPECT_FLOAT_EQ(ModelGetScale(part), 1.2f);
    DrawAndCompare(model, "npc " + texels, part);
    HandleClose(part);
    HandleClose(model);
    HandleClose(composite);
}

// A model-file composite: the base file with the body file combined in.
TEST_F(CpsPixel, AModelFileCompositeWithASecondFileMatchesTheNumpyModel) {
    HModel model = nullptr;
    const HComposite composite = CompositeCreate(kBase, kBody, kCharacterAt, &model, nullptr);
    ASSERT_NE(composite, nullptr);
    ASSERT_NE(model, nullptr);
    DrawAndCompare(model, "file");
    HandleClose(model);
    HandleClose(composite);
}

// A player composite whose skeleton is the base file and whose body pieces
// are the body file (the face and hair have no geometry) draws as the
// model-file composite at the same scale; an armour item then takes the
// fourth body piece's place in the combination.
TEST_F(CpsPixel, APlayerCompositeOfTheBodyPiecesDrawsAsTheModelFileComposite) {
    constexpr uint32_t kProfession = 2;
    constexpr uint32_t kArmourItem = 7;
    const uint32_t appearance = kProfession << 20;   // race 0, sex 0, height 0, first face and hair
    HModel model = nullptr;
    float scale = 0;
    const HCompositePlayer player = CompositePlayerCreate(0, 0, appearance, kCharacterAt, &model, &scale);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(model, nullptr);
    CICompositePlayer* c = CompositePlayerOrLocal(player);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->race, 0u) << "the assets were found without substitution";
    EXPECT_EQ(c->profession, kProfession);
    EXPECT_NEAR(scale, 1.0053f, 1e-4f);
    CompositeUpdate();
    EXPECT_EQ(CompositePendingCount(), 0u);
    ModelSetScale(model, 1.0f);
    DrawAndCompare(model, "file");

    CompositeSetItem(player, kArmourItem, 57400, 0);
    CompositeUpdate();
    ASSERT_NE(c->itemFileIndex[6], COMPOSITE_NO_FILE);
    EXPECT_EQ(c->itemFileIndex[6], 3u) << "three body pieces, then the armour in place of the fourth";
    EXPECT_EQ(ModelIsRenderable(model), 1u);
    HandleClose(model);
    HandleClose(player);
}

// The painted player: face, hair, body pieces, emblem piece and a dyed
// armour item combined on a skeleton with a part link, a sword in slot 0,
// the emblem drawn in a team colour, as the local player; the face in its
// texture tinted by the skin colour, the hair by the hair colour, the
// armour by its dye and the cape by the emblem colour match the numpy
// model's painting and adjustment. When the item client reports that the
// armour's dye changed, the next frames show the new dye.
TEST_F(CpsPixel, APaintedPlayerShowsItsFaceHairDyedArmourWeaponAndEmblem) {
    constexpr uint32_t kProfession = 3;
    constexpr uint32_t kHairColour = 3, kSkinColour = 2;
    constexpr uint32_t kEmblemColour = 4;
    const uint32_t appearance = kProfession << 20 | kHairColour << 10 | kSkinColour << 5;
    HModel model = nullptr;
    float scale = 0;
    const HCompositePlayer player = CompositePlayerCreate(0, 0, appearance, kCharacterAt, &model, &scale);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(model, nullptr);
    CompositeSetLocalPlayer(player);
    CICompositePlayer* c = CompositePlayerOrLocal(nullptr);
    ASSERT_EQ(c, CompositePlayerOrLocal(player)) << "the local player stands in for a missing handle";
    ASSERT_EQ(c->profession, kProfession) << "the assets were found without substitution";
    ASSERT_EQ(c->race, 0u);
    CompositeSetPart(player, kPartSlot, kItem, 0);
    CompositeSetPart(player, kArmourSlot, kDyedItem, 0);
    CompositeSetEmblem(player, kEmblemColour);
    CompositeUpdate();
    EXPECT_EQ(CompositePendingCount(), 0u);
    ASSERT_EQ(c->item[6].id, kArmourRecord);
    ASSERT_NE(c->base[0].colourB, nullptr);
    ASSERT_NE(c->base[2].colourA, nullptr);
    ASSERT_NE(c->item[6].colourB, nullptr);
    ModelSetScale(model, 1.0f);
    const HModel part = CompositeGetSlotModel(player, kPartSlot);
    ASSERT_NE(part, nullptr);

    // The adjustment floats of each tint, for the numpy model.
    auto scene = [&](const char* name) {
        const std::string path = folder_ + "/" + name + ".json";
        auto floats = [](const float* p) {
            std::string out = "[";
            for (int i = 0; i < 5; ++i) {
                char number[32];
                std::snprintf(number, sizeof number, "%s%.9g", i ? ", " : "", double(p[i]));
                out += number;
            }
            return out + "]";
        };
        const std::string text = "{\"face\": " + floats(c->base[0].colourB->p) + ", \"hair\": " +
                                 floats(c->base[2].colourA->p) + ", \"armour\": " +
                                 floats(c->item[6].colourB->p) + ", \"emblem\": " +
                                 floats(ConstGetColorRecord(kEmblemColour)->dye) + "}";
        FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        return "player " + path;
    };
    DrawAndCompare(model, scene("first"), part);

    // A new info message of the armour with another dye: the item client
    // tells the composites, the slot takes the item's block again and the
    // armour is painted in the new dye.
    std::vector<float> before(c->item[6].colourB->p, c->item[6].colourB->p + 5);
    SendItemInfo(kDyedItem, kArmourRecord, 0, 0x4, kSecondDye, kCompositeItemFlags);
    EXPECT_EQ(c->slots[kArmourSlot].colour, kSecondDye) << "the slot took the item's new block";
    EXPECT_EQ(c->slots[kArmourSlot].dye, 0x4u) << "the block's dye byte is the item's model byte";
    CompositeUpdate();
    EXPECT_EQ(CompositePendingCount(), 0u);
    ASSERT_NE(c->item[6].colourB, nullptr);
    EXPECT_NE(std::vector<float>(c->item[6].colourB->p, c->item[6].colourB->p + 5), before)
        << "the new dye must change the tint for the case to tell";
    DrawAndCompare(model, scene("dyed"), part);

    CompositeSetLocalPlayer(nullptr);
    HandleClose(part);
    HandleClose(model);
    HandleClose(player);
}

// The painted player's cape drawn from an emblem record: the style's base
// in the background dye, the pattern's coverage in the pattern dye (copy
// modes 4 and 3), the border stamped into the cape's alpha, tinted in its
// fixed colour, unpacked and blended (modes 5 and 3), and the emblem
// picture the same way at its place; drawn again with a colour index, the
// base takes the colour and the pattern the colour less 0.25 brightness.
// Each time the texture read back texel by texel equals
// cps_emblem_model.py's working of the same rules on the pieces.
TEST_F(CpsPixel, AnEmblemRecordPaintsTheCapeLayerByLayer) {
    constexpr uint32_t kProfession = 3;
    HModel model = nullptr;
    float scale = 0;
    const HCompositePlayer player = CompositePlayerCreate(0, 0, kProfession << 20, kCharacterAt, &model, &scale);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(model, nullptr);
    auto floats = [](const float* p) {
        std::string out = "[";
        for (int i = 0; i < 5; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "%s%.9g", i ? ", " : "", double(p[i]));
            out += number;
        }
        return out + "]";
    };
    auto dye = [&](uint32_t byte) {
        ConstDyeParams p;
        ConstColorToRgb(uint8_t(byte), &p);
        return floats(p.p);
    };
    const struct {
        uint32_t colourIndex, border;
    } cases[] = {{0, 2}, {4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colourIndex);
        const uint32_t record[7] = {kBackgroundDye, kPatternDye, kEmblemDye, 0, kPattern, kEmblem, c.border};
        CompositeSetEmblemRecord(player, record, c.colourIndex);
        CompositeUpdate();
        EXPECT_EQ(CompositePendingCount(), 0u);
        HGrTexture cape = nullptr;
        HGrTexture second = nullptr;
        ModelGetTexture(model, COMPOSITE_BLIT_EMBLEM, &cape, &second);
        HandleCloseSafe(second);
        ASSERT_NE(cape, nullptr);
        // The drawing's copies wait for the pieces' loads and for each
        // other: frames run them (the bound only keeps a fault from hanging
        // the test).
        for (int i = 0; i < 400 && !GrTex2dResolve(cape)->IsIdle(); ++i) {
            ModelUpdateTime(0.05f);
            TArray<HGrModel> list;
            ModelUpdateAnimation(model, &list, 0.05f, 0);
            Capture(list);
        }
        ASSERT_TRUE(GrTex2dResolve(cape)->IsIdle());
        const std::string texels = WriteTexels(cape, "cape");
        HandleClose(cape);
        const std::string colours =
            c.colourIndex != 0 ? "\"colour\": " + floats(ConstGetColorRecord(c.colourIndex)->dye)
                               : "\"background\": " + dye(kBackgroundDye) + ", \"pattern\": " + dye(kPatternDye);
        const std::string text = "{" + colours + ", \"emblem\": " + dye(kEmblemDye) +
                                 ", \"border\": " + std::to_string(c.border) + "}";
        const std::string path = folder_ + "/emblem.json";
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        EXPECT_EQ(Shell("python3 " + here_ + "cps_emblem_model.py " + texels + " " + path), 0);
    }
    HandleClose(model);
    HandleClose(player);
}

// The map client's download manifest of a town (mode 0): the map's own
// files, then every composite's files (texture fields as their
// low-resolution files) and the item composites' files of the manifest's
// composite phase (a non-item id among them is logged and collected all
// the same), as cps_manifest_check.py computes them from the data file.
namespace {

// A phase's ids as the manifest codes them: the count (16 bits), the first
// id (32 bits), then each further id as its step from the one before less
// one (one byte; steps of 1-255).
std::vector<uint8_t> CpsManifestIds(const std::vector<uint32_t>& ids) {
    std::vector<uint8_t> out = {uint8_t(ids.size()), uint8_t(ids.size() >> 8)};
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i == 0) {
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(ids[0] >> (8 * b)));
        } else {
            out.push_back(uint8_t(ids[i] - ids[i - 1] - 1));
        }
    }
    return out;
}

// Sends phase (begin 394, then 392 records of up to 1024 bytes).
void CpsManifestPhase(uint32_t phase, const std::vector<uint8_t>& bytes) {
    const uint32_t begin[2] = {394, phase};
    MsCliMsg394(begin, nullptr);
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        std::vector<uint32_t> record(2 + 256, 0);
        record[0] = 392;
        record[1] = uint32_t(std::min<size_t>(1024, bytes.size() - at));
        std::memcpy(record.data() + 2, bytes.data() + at, record[1]);
        MsCliMsg392(record.data(), nullptr);
    }
}

std::string CpsJoin(const std::vector<uint32_t>& ids) {
    std::string out;
    for (uint32_t id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

}  // namespace

TEST_F(CpsPixel, TheMapClientsManifestTakesTheCompositesFiles) {
    PropContext* const previous = PropGetContext();
    PropContext* const context = PropCreate(0);
    PropSetContext(context);
    ASSERT_NE(MsCliCtx(), nullptr);
    MsCliCtx()->instanceType = 0;   // a town
    const std::vector<uint32_t> files = {60, 61, 300};
    // Two armour items and a face record (not an item).
    const std::vector<uint32_t> composites = {7, 9, 13};
    g_dnRequested.clear();
    CpsManifestPhase(0, CpsManifestIds(composites));
    CpsManifestPhase(1, CpsManifestIds(files));
    const uint32_t manifest[4] = {393, 0, 10, 1};   // mode 0 for map 10, manifest 1
    MsCliMsg393(manifest, nullptr);
    EXPECT_FALSE(g_dnRequested.empty());
    const std::string got = folder_ + "/manifest.txt";
    FILE* f = std::fopen(got.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (uint32_t id : g_dnRequested)
        std::fprintf(f, "%u\n", id);
    std::fclose(f);
    EXPECT_EQ(Shell("python3 " + here_ + "cps_manifest_check.py " + folder_ + "/13290.cps " + CpsJoin(files) + " " +
                    CpsJoin(composites) + " " + got),
              0);
    PropSetContext(previous);
    PropDestroy(context);
}

}  // namespace
