// The recording fakes of ModelFake.h.
#include "Engine/Controls/Tests/ModelFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string_view>

#include "Base/rtl/Array.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Replaces the engine's model, light and fog calls with fakes that note the calls through the
// graphics fake and keep a record per created object in one shared State. A handle leads to a
// small counted object that knows its id; the record, at index id - 1, outlives the object and
// tells whether it is alive. Tests choose the next results first, run the code, then read the
// records by id. ModelFakeReset belongs between tests: it reports objects left open and starts the
// ids afresh, but leaves the noted calls, which are GrFake's.
constexpr uint32_t kModelKey = HandleKey("mdli");
constexpr uint32_t kLightKey = HandleKey("grlt");
constexpr uint32_t kZoneKey = HandleKey("grlz");

struct State {
    // A deque, so that references handed out to a test stay valid while further objects are added;
    // a reset ends them.
    std::deque<ModelFakeRecord> models;
    std::deque<GrLightFakeRecord> lights;
    std::deque<GrLightFakeRecord> zones;
    uint32_t grModels = 1;
    bool failNext = false;
    uint32_t generation = 0;
    HGrLightZone defaultZone = nullptr;   // GrLightCreate's zone
};

State& s()
{
    static State state;
    return state;
}

class FakeModel : public CRefCounted {
public:
    FakeModel(uint32_t id) : m_id(id), m_generation(s().generation) {}
    ~FakeModel() override
    {
        // Uncached first, since closing a handle of a cached model fails the test.
        GrModelsUncache(static_cast<uint32_t>(m_gr.size()), m_gr.data());
        for (HGrModel model : m_gr) HandleClose(model);
        // After a reset the ids start at 1 again, so a model left over from before would index
        // past the end or mark a new model dead.
        if (m_generation == s().generation) s().models[m_id - 1].alive = false;
    }
    uint32_t m_id;
    uint32_t m_generation;
    std::vector<HGrModel> m_gr;
};

class FakeLight : public CRefCounted {
public:
    FakeLight(char kind, uint32_t id) : m_kind(kind), m_id(id), m_generation(s().generation) {}
    ~FakeLight() override
    {
        if (m_generation != s().generation) return;
        (m_kind == 'l' ? s().lights : s().zones)[m_id - 1].alive = false;
    }
    char m_kind;
    uint32_t m_id;
    uint32_t m_generation;
};

FakeModel* ModelOf(HModel model) { return static_cast<FakeModel*>(HandleGet(model, kModelKey)); }
FakeLight* LightOf(HGrLight light) { return static_cast<FakeLight*>(HandleGet(light, kLightKey)); }
GrLightFakeRecord& LightRec(HGrLight light) { return s().lights.at(LightOf(light)->m_id - 1); }

uint32_t Live(const std::deque<GrLightFakeRecord>& records)
{
    return static_cast<uint32_t>(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.alive; }));
}

} // namespace

void ModelFakeReset()
{
    // Comes before the checks, or the zone the fake itself holds would count as left open. Its
    // destructor still sees the old generation and marks its record dead, which is why the
    // generation rises last.
    if (s().defaultZone != nullptr) HandleClose(s().defaultZone);
    s().defaultZone = nullptr;
    EXPECT_EQ(ModelFakeLiveCount(), 0u) << "a fake model was left open";
    EXPECT_EQ(GrLightFakeLiveCount('l'), 0u) << "a fake light was left open";
    EXPECT_EQ(GrLightFakeLiveCount('z'), 0u) << "a fake light zone was left open";
    State& state = s();
    state.models.clear();
    state.lights.clear();
    state.zones.clear();
    state.grModels = 1;
    state.failNext = false;
    ++state.generation;
}

void ModelFakeSetGrModels(uint32_t count) { s().grModels = count; }
void ModelFakeFailNext() { s().failNext = true; }
// Ids start at 1; 0 or an unknown id makes at() throw.
const ModelFakeRecord& ModelFakeRec(uint32_t id) { return s().models.at(id - 1); }
uint32_t ModelFakeCount() { return static_cast<uint32_t>(s().models.size()); }
uint32_t ModelFakeLiveCount()
{
    return static_cast<uint32_t>(
        std::count_if(s().models.begin(), s().models.end(), [](const auto& r) { return r.alive; }));
}
const GrLightFakeRecord& GrLightFakeRec(uint32_t id) { return s().lights.at(id - 1); }
const GrLightFakeRecord& GrLightZoneFakeRec(uint32_t id) { return s().zones.at(id - 1); }
uint32_t GrLightFakeCount(char kind) { return static_cast<uint32_t>((kind == 'l' ? s().lights : s().zones).size()); }
uint32_t GrLightFakeLiveCount(char kind) { return Live(kind == 'l' ? s().lights : s().zones); }
uint32_t GrLightFakeIdOf(HHandle handle)
{
    if (handle == nullptr) return 0;
    // Light 1 and zone 1 can both exist, so an id says nothing without the kind; here the handle's
    // type name chooses the key.
    const bool zone = std::u16string_view(HandleGetTypeName(handle)) == u"HGrLightZone";
    return static_cast<FakeLight*>(HandleGet(handle, zone ? kZoneKey : kLightKey))->m_id;
}

uint32_t ModelFakeIdOf(HModel model)
{
    if (model == nullptr) return 0;
    return static_cast<FakeModel*>(HandleGet(model, kModelKey))->m_id;
}

HGrModel ModelFakeQuad(float side)
{
    const uint32_t white = 0xFFFFFFFFu;
    const HGrMaterial material = GrBuildSolidMaterialEx(&white, 0x3E0, 0);
    const float rect[4] = {0.0f, 0.0f, side, side};
    const float uvA[2] = {0.0f, 0.0f}, uvB[2] = {1.0f, 1.0f};
    const HGrModel model = FrModelQuad(rect, uvA, uvB, material);
    // The model holds its own handle to the material, so this one must be closed here; the caller
    // closes the model.
    HandleClose(material);
    return model;
}

// Models ------------------------------------------------------------------------------------------

HModel ModelCreate(const char16_t* name, const float* position, uint32_t value, const HGrTexture* textures)
{
    EXPECT_NE(name, nullptr);
    // Fails one call only, as the flag falls before the return. The failure is noted with id 0 and
    // adds no record, so the next model's id leaves no gap.
    if (s().failNext) {
        s().failNext = false;
        GrFakeRecord("ModelCreate", {0}, {});
        return nullptr;
    }
    ModelFakeRecord record;
    record.name = name;
    std::copy_n(position, 3, record.position);
    record.value = value;
    record.textures = textures;
    s().models.push_back(record);
    auto* const object = new FakeModel(static_cast<uint32_t>(s().models.size()));
    for (uint32_t i = 0; i < s().grModels; ++i) {
        const HGrModel model = ModelFakeQuad(1.0f);
        object->m_gr.push_back(model);
        // back() is still this model's record, as building a quad adds no fake model.
        s().models.back().grModels.push_back(GrFakeIdOf(model));
    }
    GrModelsCache(static_cast<uint32_t>(object->m_gr.size()), object->m_gr.data());
    GrFakeRecord("ModelCreate", {object->m_id, value}, {position[0], position[1], position[2]});
    return HandleCreate(object, u"HModel", kModelKey, nullptr, nullptr);
}

uint32_t ModelUpdateAnimation(HModel model, Array* models, float seconds, uint32_t flags)
{
    EXPECT_EQ(flags, 0u);
    FakeModel* const object = ModelOf(model);
    s().models.at(object->m_id - 1).updates.push_back(seconds);
    GrFakeRecord("ModelUpdateAnimation", {object->m_id}, {seconds});
    // The handles are appended without duplicating them: the fake model still owns and closes
    // them. With no array the update is noted all the same.
    if (models != nullptr)
        ArrayAppend(models, sizeof(HGrModel), object->m_gr.data(), static_cast<uint32_t>(object->m_gr.size()));
    return 0;
}

uint32_t ModelSetSequenceById(HModel model, uint32_t sequenceId, uint32_t flags)
{
    FakeModel* const object = ModelOf(model);
    s().models.at(object->m_id - 1).sequences.emplace_back(sequenceId, flags);
    GrFakeRecord("ModelSetSequenceById", {object->m_id, sequenceId, flags}, {});
    return 0;
}

// Lights and zones --------------------------------------------------------------------------------

HGrLightZone GrLightZoneCreate(uint32_t flags)
{
    GrLightFakeRecord record;
    // For a zone this field holds the flags; for a light, the id of its zone.
    record.zone = flags;
    s().zones.push_back(record);
    const auto id = static_cast<uint32_t>(s().zones.size());
    GrFakeRecord("GrLightZoneCreate", {id, flags}, {});
    return HandleCreate(new FakeLight('z', id), u"HGrLightZone", kZoneKey, nullptr, nullptr);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t kind, uint32_t colour, float intensity)
{
    EXPECT_EQ(kind, 0u) << "a directional light";
    GrLightFakeRecord record;
    // Only the id is kept, no handle, so a zone can be closed while its lights live on.
    record.zone = static_cast<FakeLight*>(HandleGet(zone, kZoneKey))->m_id;
    record.colour = colour;
    record.intensity = intensity;
    s().lights.push_back(record);
    const auto id = static_cast<uint32_t>(s().lights.size());
    GrFakeRecord("GrLightCreateInZone", {id, record.zone, kind, colour}, {intensity});
    return HandleCreate(new FakeLight('l', id), u"HGrLight", kLightKey, nullptr, nullptr);
}

// A light of the default zone: a zone of its own, made on first use (flags 0).
HGrLight GrLightCreate(uint32_t kind, uint32_t colour, float intensity)
{
    if (s().defaultZone == nullptr) s().defaultZone = GrLightZoneCreate(0);
    return GrLightCreateInZone(s().defaultZone, kind, colour, intensity);
}

void GrLightSetAltColor(HGrLight light, uint32_t colour, float intensity)
{
    // Goes to altColour2 and altIntensity2, while GrLightSetColor fills altColour and
    // altIntensity; neither changes the colour and intensity given at creation.
    LightRec(light).altColour2 = colour;
    LightRec(light).altIntensity2 = intensity;
    GrFakeRecord("GrLightSetAltColor", {LightOf(light)->m_id, colour}, {intensity});
}

void GrLightEnable(HGrLight light)
{
    LightRec(light).enabled = true;
    GrFakeRecord("GrLightEnable", {LightOf(light)->m_id}, {});
}

void GrLightDisable(HGrLight light)
{
    LightRec(light).enabled = false;
    GrFakeRecord("GrLightDisable", {LightOf(light)->m_id}, {});
}

void GrLightSetColor(HGrLight light, uint32_t colour, float intensity)
{
    LightRec(light).altColour = colour;
    LightRec(light).altIntensity = intensity;
    GrFakeRecord("GrLightSetColor", {LightOf(light)->m_id, colour}, {intensity});
}

void GrLightSetDirection(HGrLight light, const Vec3& direction, uint32_t throughTransform)
{
    GrLightFakeRecord& record = LightRec(light);
    // Stored as given, with no transform or normalising, whatever throughTransform says; that flag
    // appears only in the noted call.
    record.direction[0] = direction.x;
    record.direction[1] = direction.y;
    record.direction[2] = direction.z;
    GrFakeRecord("GrLightSetDirection", {LightOf(light)->m_id, throughTransform}, {direction.x, direction.y, direction.z});
}

void GrModelsSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone)
{
    // Built by hand, as the number of ids varies. The zone comes first: zone 2 with models 5 and 6
    // gives {2, 5, 6}, and a null zone gives 0 in front.
    GrFakeCall call{"GrModelsSetLightZone", {GrLightFakeIdOf(zone)}, {}};
    for (uint32_t i = 0; i < count; ++i) call.ids.push_back(GrFakeIdOf(models[i]));
    GrFakeCalls().push_back(std::move(call));
}

// The view and the fog ---------------------------------------------------------------------------

void GrTransLookAt(uint32_t s, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    // Only noted: the call changes no matrix of stack s. The parameter hides the state function of
    // the same name here.
    GrFakeRecord("GrTransLookAt", {s}, {eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z});
}

void GrDeviceSetFog(HGrDevice device, const uint32_t* colour, float start, float end)
{
    EXPECT_EQ(device, GrFakeDevice());
    // The colour is read through the pointer at once, so the list holds its value and the pointer
    // must not be null.
    GrFakeRecord("GrDeviceSetFog", {*colour}, {start, end});
}

void GrDeviceSetFadeRange(HGrDevice device, float fadeNear, float fadeFar)
{
    EXPECT_EQ(device, GrFakeDevice());
    GrFakeRecord("GrDeviceSetFadeRange", {}, {fadeNear, fadeFar});
}

void GrDevicePushFog(HGrDevice device)
{
    EXPECT_EQ(device, GrFakeDevice());
    // No depth is kept, so whether pushes and pops match must be read from the noted calls.
    GrFakeRecord("GrDevicePushFog", {}, {});
}

void GrDevicePopFog(HGrDevice device)
{
    EXPECT_EQ(device, GrFakeDevice());
    GrFakeRecord("GrDevicePopFog", {}, {});
}
