// DollFakes: see the header.
#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"

#include <cstdio>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AvComposite.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiCharModel.h"

namespace {

// Defines the engine and game-state functions the doll code calls, so that the tests run on
// scripted answers. A call reads its answer from this one shared object, and many also append a
// line of text to its calls through Rec, which tests search by prefix with DollCount. Composites,
// models and lights are real handles around counted objects, so a handle left open shows up in
// liveObjects. Tests call DollReset first and then set their answers, since the reset wipes the
// script.
DollFakes g_doll;

// Construction and destruction move liveObjects, so the count returns to zero only when the last
// reference to each fake object is dropped.
class CFakeObject : public CRefCounted {
public:
    CFakeObject() { ++g_doll.liveObjects; }
    ~CFakeObject() override { --g_doll.liveObjects; }
};

// Makes a fresh object per call, so the receiver owns a handle of its own and has to close it.
HHandle NewHandle(const char16_t* type) { return HandleCreate(new CFakeObject, type, 0, nullptr, nullptr); }

// Declared apart from the definition because GCC takes this attribute on a declaration only; it
// lets the compiler check the arguments against the format.
void Rec(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Rec(const char* format, ...)
{
    // vsnprintf cuts a longer line at 255 characters and still terminates it.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_doll.calls.emplace_back(line);
}

// A missing key answers 0, just like a stored 0, and find adds no entry to the map.
template <typename M, typename K>
uint32_t Get(const M& map, const K& key)
{
    const auto it = map.find(key);
    return it != map.end() ? it->second : 0;
}

// Static storage lets the lookup hand out a pointer. The next lookup overwrites it, so a pointer
// kept from an earlier call then shows the later agent.
ChCliActiveHero g_heroEntry{};
ChCliHeroPoolEntry g_heroData{};

} // namespace

DollFakes& Doll() { return g_doll; }
void DollReset()
{
    // Objects from before the reset still count down when they die. Starting them from 0 would
    // wrap the unsigned counter to 4294967295.
    const uint32_t live = g_doll.liveObjects;
    g_doll = DollFakes{};
    g_doll.liveObjects = live;
}
size_t DollCount(const std::string& prefix)
{
    size_t n = 0;
    // rfind from position 0 matches at the start only. A prefix also counts longer names:
    // "CompositeSetEmblem" takes in "CompositeSetEmblemRecord" unless a space follows it.
    for (const std::string& c : g_doll.calls)
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Composites and models ----------------------------------------------------------------------

HCompositePlayer CompositePlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance, const float*,
                                       HModel* model, float* scale)
{
    // The appearance must stay the last word and in hex, as a doll test parses what follows the
    // last space in base 16.
    Rec("CompositePlayerCreate %u %u 0x%X", flags, resolution, appearance);
    if (model != nullptr) *model = NewHandle(u"HModel");
    if (scale != nullptr) *scale = g_doll.scale;
    return NewHandle(u"HCompositePlayer");
}
uint32_t CompositeSetAppearance(HCompositePlayer, uint32_t appearance, float*)
{
    Rec("CompositeSetAppearance 0x%X", appearance);
    return g_doll.takeAppearance;
}
void CompositeSetItem(HCompositePlayer, uint32_t id, uint32_t colour, uint32_t dye)
{
    Rec("CompositeSetItem %u %u %u", id, colour, dye);
}
void CompositeSetVisibility(HHandle, uint32_t showBase, uint32_t hideBase, uint32_t showItem, uint32_t hideItem)
{
    Rec("CompositeSetVisibility 0x%X 0x%X 0x%X 0x%X", showBase, hideBase, showItem, hideItem);
}
void CompositeSetEmblem(HHandle, uint32_t dye) { Rec("CompositeSetEmblem %u", dye); }
void CompositeSetEmblemRecord(HHandle, const uint32_t* r, uint32_t dye)
{
    // The dye is written before the record's first word, the reverse of the parameters' order, and
    // r must not be null.
    Rec("CompositeSetEmblemRecord %u %u", dye, r[0]);
}
void CompositeRemoveEmblem(HHandle) { Rec("CompositeRemoveEmblem"); }
HComposite CompositeCreate(uint32_t fileId, uint32_t secondId, const float*, HModel* model, float* scale)
{
    Rec("CompositeCreate %u %u", fileId, secondId);
    // The model is left null here, unlike in CompositePlayerCreate, so a caller has to fetch it
    // with CompositeGetModel.
    if (model != nullptr) *model = nullptr;
    if (scale != nullptr) *scale = 1.0f;
    // The call is already recorded when a file listed as bad gives null, so a test can see the
    // attempt too.
    return g_doll.badCompositeFiles.count(fileId) != 0 ? nullptr : NewHandle(u"HComposite");
}
HModel CompositeGetModel(HHandle composite) { return composite != nullptr ? NewHandle(u"HModel") : nullptr; }
uint32_t CompositeGetEquipment(HHandle, CompositeEquipment* out)
{
    *out = {};
    out->appearance = g_doll.ownWord;
    return 1;
}
// A null model is never ready, whatever the script says.
uint32_t ModelIsRenderable(HModel model) { return model != nullptr ? g_doll.renderable : 0; }
uint32_t ModelIsPosed(HModel model) { return model != nullptr ? g_doll.posed : 0; }
// A nonzero flag goes one level deeper and zero comes back one, so balanced pairs end at depth 0.
void ModelDeferUpdates(uint32_t flag) { g_doll.deferred += flag != 0 ? 1 : -1; }
uint32_t ModelUpdateAnimation(HModel, Array*, float seconds, uint32_t flags)
{
    // An update at depth 0 or below is counted, not refused; the test reads the count at the end.
    if (g_doll.deferred <= 0) ++g_doll.undeferredUpdates;
    Rec("ModelUpdateAnimation %g %u", double(seconds), flags);
    return 0;
}
void ModelGetLinkPoints(HModel, uint32_t key, TArray<Vec3>* points, TArray<Vec3>* directions)
{
    Rec("ModelGetLinkPoints %u", key);
    // Points are appended, so an array that already holds some keeps them. The key is only
    // recorded: the links are the same for each key.
    for (const Vec3& p : g_doll.links) points->Add(p);
    if (directions != nullptr)
        for (const Vec3& f : g_doll.facings) directions->Add(f);
}
uint32_t ModelGetSlotPoint(HModel, uint32_t slot, Vec3* point, float* value)
{
    // Only slot 2 has a feature point. On a 0 answer both outputs stay untouched.
    if (!g_doll.hasFeature || slot != 2) return 0;
    *point = g_doll.feature;
    *value = g_doll.featureValue;
    return 1;
}
float ModelGetScale(HModel) { return g_doll.scale; }
void ModelGetVector(HModel, uint32_t, float* a, float* b, float* c)
{
    *a = g_doll.vector[0];
    *b = g_doll.vector[1];
    *c = g_doll.vector[2];
}
void ModelSetOpacity(HModel, uint32_t opacity) { Rec("ModelSetOpacity %u", opacity); }
int32_t ModelGetTextureSetting() { return g_doll.textureSetting; }
void ModelPushView() {}
void ModelPopView() {}
void ModelSetView(const Vec3&, const Vec3&) {}
void UiCharModelApplyPart(HCompositePlayer, HModel, const uint32_t* values, const uint32_t*, uint32_t slot,
                          uint32_t flags)
{
    DollFakes::Apply a{slot, flags, {}};
    // Copies nine words, so values must hold at least that many. The copy keeps the record as it
    // was at the call.
    std::memcpy(a.items, values, sizeof a.items);
    g_doll.applies.push_back(a);
}
bool ItCliIsItemKnown(uint32_t id) { return g_doll.unknownItems.count(id) == 0; }
uint32_t AvGetComposite(uint32_t, HHandle* composite, HModel* model)
{
    *composite = nullptr;
    *model = nullptr;
    return 0;
}

// Lights -----------------------------------------------------------------------------------

HGrLightZone GrLightZoneCreate(uint32_t) { return NewHandle(u"HGrLightZone"); }
HGrLight GrLightCreateInZone(HGrLightZone, uint32_t kind, uint32_t colour, float intensity)
{
    Rec("GrLightCreateInZone %u 0x%X %g", kind, colour, double(intensity));
    return NewHandle(u"HGrLight");
}
void GrLightSetColor(HGrLight, uint32_t colour, float intensity)
{
    Rec("GrLightSetColor 0x%X %g", colour, double(intensity));
}
void GrLightSetAltColor(HGrLight, uint32_t colour, float intensity)
{
    Rec("GrLightSetAltColor 0x%X %g", colour, double(intensity));
}
void GrLightSetDirection(HGrLight, const Vec3&, uint32_t) {}
void GrModelsSetLightZone(uint32_t, const HGrModel*, HGrLightZone) {}

// Game state -------------------------------------------------------------------------------

uint32_t CharCliGetPlayerAgentId() { return g_doll.player; }
uint32_t CharCliGetPlayerAgent(uint32_t n) { return n == g_doll.ownPlayer ? g_doll.player : 0; }
uint32_t MsCliGetOwnPlayerNumber() { return g_doll.ownPlayer; }
uint32_t PyCliGetPartyHeroCount(uint32_t party)
{
    // With missingHeroEntry the count is one more than the entries: two heroes give a count of 3,
    // and index 2 then returns null.
    return party == 0 ? uint32_t(g_doll.heroes.size()) + (g_doll.missingHeroEntry ? 1 : 0) : 0;
}
const PyCliHero* PyCliGetPartyHero(uint32_t party, uint32_t k)
{
    return party == 0 && k < g_doll.heroes.size() ? &g_doll.heroes[k] : nullptr;
}
uint32_t CharCliGetAgentValue(uint32_t agent) { return Get(g_doll.appearance, agent); }
uint32_t CharCliGetAgentValueA(uint32_t agent, uint32_t k) { return Get(g_doll.valueA, std::make_pair(agent, k)); }
uint32_t CharCliGetAgentValueB(uint32_t agent, uint32_t k) { return Get(g_doll.valueB, std::make_pair(agent, k)); }
const ChCliActiveHero* CharCliFindHero(uint32_t agent)
{
    g_heroEntry.hero = g_doll.heroId;
    g_heroEntry.agent = agent;
    return g_doll.heroAgents.count(agent) != 0 ? &g_heroEntry : nullptr;
}
const ChCliHeroPoolEntry* CharCliFindHeroData(uint32_t hero)
{
    // Whole records win over heroData. Their pointer leads into the map, while the short form
    // below is built in the shared g_heroData.
    if (const auto record = g_doll.heroRecords.find(hero); record != g_doll.heroRecords.end()) return &record->second;
    const auto it = g_doll.heroData.find(hero);
    if (it == g_doll.heroData.end()) return nullptr;
    // Cleared first, so that fields of the hero asked for before do not show through.
    g_heroData = ChCliHeroPoolEntry{};
    g_heroData.heroId = hero;
    g_heroData.value5 = it->second.first;
    g_heroData.value6 = it->second.second;
    return &g_heroData;
}
uint32_t CharCliGetPet(uint32_t agent, ChCliPetEntry* out)
{
    const auto it = g_doll.pets.find(agent);
    if (it == g_doll.pets.end()) return 0;
    *out = ChCliPetEntry{agent, 0, u"", it->second.first, it->second.second, 0, 0};
    return 1;
}
uint32_t GmItemGetAgentInventory(uint32_t agent) { return Get(g_doll.inventory, agent); }
uint32_t ItCliGetEquippedItem(uint32_t key, uint32_t slot, uint32_t* usable)
{
    // Set to 1 even when the slot is empty and the answer is 0.
    if (usable != nullptr) *usable = 1;
    return Get(g_doll.equipped, std::make_pair(key, slot));
}
bool ItCliIsItemEquippable(uint32_t item) { return g_doll.equippable.count(item) != 0; }
uint32_t ItCliGetItemSlotMask(uint32_t item) { return Get(g_doll.slotMask, item); }
uint32_t ItCliGetGold() { return g_doll.gold; }
uint32_t ItCliGetGoldStorage() { return g_doll.storage; }
uint32_t CharCliGetVisibilityFlags() { return g_doll.visibility; }
uint32_t MsCliGetInstanceType() { return g_doll.instanceType; }
uint32_t MsCliGetMapFlags() { return g_doll.mapFlags; }
uint32_t GuCliGetOwnGuildId() { return 0; }
const uint32_t* GuCliGetGuildCape(uint32_t) { return g_doll.guildCape; }
CharCliName CharCliGetAgentName(uint32_t)
{
    CharCliName name;
    name.encoded = TextEncodeId(1);
    return name;
}

// Device fog and debug display --------------------------------------------------------------

void GrDevicePushFog(HGrDevice) { Rec("GrDevicePushFog"); }
void GrDevicePopFog(HGrDevice) { Rec("GrDevicePopFog"); }
void GrDeviceSetFog(HGrDevice, const uint32_t* colour, float start, float end)
{
    Rec("GrDeviceSetFog 0x%X %g %g", *colour, double(start), double(end));
}
void GrDeviceSetFadeRange(HGrDevice, float, float) {}
uint32_t GrDeviceGetDebugMode(HGrDevice) { return 0; }


// The camera's transforms the graphics fake does not keep: recorded.
void GrTransLookAt(uint32_t s, const Vec3& eye, const Vec3& target, const Vec3&)
{
    // The up vector is left out. Four decimals hide tiny float differences when a test compares
    // the whole line as text.
    Rec("GrTransLookAt %u %.4f %.4f %.4f %.4f %.4f %.4f", s, double(eye.x), double(eye.y), double(eye.z),
        double(target.x), double(target.y), double(target.z));
}
void GrTransPerspective(uint32_t s, float fov, float d) { Rec("GrTransPerspective %u %g %g", s, double(fov), double(d)); }
