// EnvApi: the environment object, its names, its per-frame blend, the
// switching of tagged environments and the accessors of the view passes.
//
// The blend of a frame: the volumes of the partition cells under the view
// target are gathered once each; each inside volume (not disabled by its
// tag) adds its weight to the weight lists of the cloud layer and the sky
// and to six accumulators, which take the volume's group or, where its mask
// lacks the group, the default record's. Accumulators whose weights sum
// below 1 are filled up with the default record, so the effective settings
// are always a weighted mean of records: a colour channel never exceeds 255.
#include "Engine/Map/Env.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/EnvGr.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Services/Poly.h"

namespace {

// Names ---------------------------------------------------------------------------

// One interned name: the reference count, then the text (the name table
// finds elements by the text in their second word).
struct EnvName {
    // Number of holders of the text; EnvNameRelease frees the element when this reaches 0.
    uintptr_t refs;
    // A copy owned by the element. Its address is what EnvNameAddRef hands out, so it must not
    // change while a reference is held.
    char16_t* text;
    HashEntry entry;
};

// Built on the first call and kept from then on.
Hash* NameTable()
{
    static Hash* table = [] {
        Hash* h = new Hash;
        HashInit(h, int32_t(offsetof(EnvName, entry)), 8);
        return h;
    }();
    return table;
}

// Returns null for a text that is not interned.
EnvName* FindName(const char16_t* text)
{
    return static_cast<EnvName*>(HashFindStr(NameTable(), text));
}

// Passes f the address of each name pointer, so that f can replace the pointer. Counting and
// releasing both go through this list: a name field missing here would be shared between copied
// settings without a reference.
template <typename F> void ForEachName(EnvSettings* s, F f)
{
    const char16_t** names[8] = {&s->clouds.texture,    &s->name,           &s->sky.textures[0],
                                 &s->sky.textures[1],   &s->sky.textures[2], &s->sky.sunTexture,
                                 &s->water.textures[0], &s->water.textures[1]};
    for (const char16_t** n : names)
        f(n);
}

// Blending ------------------------------------------------------------------------

// A weighted sum of float values with its weight total.
template <uint32_t N> struct Acc {
    float v[N] = {};
    float weight = 0.0f;

    void Add(const float* values, float w)
    {
        for (uint32_t i = 0; i < N; ++i)
            v[i] += values[i] * w;
        weight += w;
    }
    // Fills up with the default's values below a total of 1, then divides.
    void Finish(const float* def)
    {
        // Weights of 0.5 and 0.2 leave 0.3 for the default record and a divisor of 1; weights of 1
        // and 0.5 take no default and are divided by 1.5. With no volume at all the default enters
        // with weight 1, so the divisor is not 0.
        if (weight < 1.0f) {
            Add(def, 1.0f - weight);
        }
        for (uint32_t i = 0; i < N; ++i)
            v[i] /= weight;
    }
};

// Rounds to the nearest value and clamps to a byte: 127.5 gives 128, 255.4 gives 255.
uint8_t ChannelByte(float v)
{
    ED_ASSERT(v < 255.5f);
    // The negated test also sends NaN to 0, since NaN fails the comparison.
    if (!(v >= 0.0f))
        return 0;
    return uint8_t(std::lround(v) > 255 ? 255 : std::lround(v));
}

// Groups as float vectors (colours as channel values).
constexpr uint32_t kPostN = 6, kFogN = 7, kSunN = 8, kSkyN = 6, kWaterN = 17, kWindN = 4;

// EnvUpdate reads the blended values back by the slot order set here, so the two have to change
// together. The same holds for the group functions below.
void PostVec(const EnvSettings& s, float* o)
{
    o[0] = s.post.values[0];
    o[1] = s.post.values[1];
    o[2] = s.post.values[2];
    for (int i = 0; i < 3; ++i)
        o[3 + i] = s.post.colour[i];
}

void FogVec(const EnvSettings& s, float* o)
{
    for (int i = 0; i < 3; ++i)
        o[i] = s.fog.colour[i];
    o[3] = s.fog.start;
    o[4] = s.fog.end;
    o[5] = s.fog.fadeNear;
    o[6] = s.fog.fadeFar;
}

void SunVec(const EnvSettings& s, float* o)
{
    for (int i = 0; i < 3; ++i) {
        o[i] = s.sun.colour[i];
        o[4 + i] = s.sun.colour2[i];
    }
    o[3] = s.sun.intensity;
    o[7] = s.sun.intensity2;
}

void SkyVec(const EnvSettings& s, float* o)
{
    o[0] = s.sky.domeScale;
    o[1] = s.sky.hazeOffset;
    o[2] = s.sky.hazeHeight;
    o[3] = s.sky.scroll[0];
    o[4] = s.sky.scroll[1];
    o[5] = s.sky.sunSize;
}

// Each packed colour is split into four channel values so that the channels are averaged
// separately; summing whole words would carry from one channel into the next. For colours[0] =
// 0xC080B0D0, slot 9 gets 0xD0 = 208 and slot 12 gets 0xC0 = 192.
void WaterVec(const EnvSettings& s, float* o)
{
    for (int i = 0; i < 9; ++i)
        o[i] = s.water.values[i];
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 4; ++b)
            o[9 + c * 4 + b] = float((s.water.colours[c] >> (8 * b)) & 0xFF);
}

void WindVec(const EnvSettings& s, float* o)
{
    o[0] = s.wind.yaw;
    o[1] = s.wind.pitch;
    o[2] = s.wind.gustiness;
    o[3] = s.wind.strength;
}

void SetFog(const EnvFog& fog)
{
    if (!EnvHasDevice())
        return;
    const uint32_t colour = EnvColourWord(fog.colour);
    GrDeviceSetFog(nullptr, &colour, fog.start, fog.end);
}

// The range is sent with its sign turned: the default record's -1000 reaches the device as 1000.
void SetFadeRange(const EnvFog& fog)
{
    if (EnvHasDevice())
        GrDeviceSetFadeRange(nullptr, -fog.fadeNear, -fog.fadeFar);
}

void FreeTags(EnvContext* env)
{
    if (!env->tags.mask)
        return;
    // The tags are collected first because HashNext steps on from the tag itself, which must still
    // exist then. The table goes before its elements are deleted.
    TArray<EnvTag*> all;
    for (void* t = HashFirst(&env->tags); t; t = HashNext(&env->tags, t))
        all.Add(static_cast<EnvTag*>(t));
    HashDestroy(&env->tags);
    for (EnvTag* t : all)
        delete t;
}

// Returns null for an unknown id and for a table whose mask is 0.
EnvTag* FindTag(const EnvContext* env, uint32_t id)
{
    return env->tags.mask ? static_cast<EnvTag*>(HashFind(&env->tags, id)) : nullptr;
}

// A rectangle an environment can cover: finite, not inverted and at most
// 4096 terrain samples of 96 units on each side (the map's own limit).
bool RectIsUsable(const float rect[4])
{
    // Infinite corners are refused before the subtraction, where two equal infinities would give
    // NaN.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(rect[i]))
            return false;
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    // A rectangle of width or height 0 passes. The upper limit is 4096 * 96 = 393216 units a side.
    return w >= 0.0f && h >= 0.0f && w <= 4096.0f * 96.0f && h <= 4096.0f * 96.0f;
}

// Partition factor for cells of about a sixteenth of a typical map; larger
// maps take larger cells so a side keeps fewer than 256 cells.
uint32_t PartitionFactor(const float rect[4])
{
    const float extent = std::fmax(rect[2] - rect[0], rect[3] - rect[1]);
    uint32_t factor = 16;
    // With factor 16 a cell is 96 * 16 = 1536 units wide, which serves sides below 255 * 1536 =
    // 391680. The largest accepted side, 393216, would make 256 such cells and so takes factor 32
    // and 128 cells.
    while (factor < 32 && extent / (96.0f * float(factor)) >= 255.0f)
        factor *= 2;
    return factor;
}

} // namespace

// Index -1 stands for the default record in the weight lists; EnvInit numbers the volumes, while
// the default record keeps -1.
EnvRecord::EnvRecord() : x(0), y(0), inner2(0), outer2(0), mask(0), s{}, index(-1), tag(nullptr), polygon(8)
{
    PartitionEntryInit(&entry);
}

// The cloud layer and the sky point back to this context, so it has to stay at its address.
EnvContext::EnvContext()
{
    PartitionInit(&partition);
    ListHashInit(&tags);
    clouds.env = this;
    sky.env = this;
}

// Names ---------------------------------------------------------------------------

const char16_t* EnvNameAddRef(const char16_t* name)
{
    if (!name)
        return nullptr;
    // A name already in the table yields the same pointer as before, which lets EnvUpdate compare
    // texture names by pointer. A new name is copied, so the caller's buffer need not outlive the
    // call.
    EnvName* n = FindName(name);
    if (!n) {
        n = new EnvName;
        // Starts at 0 because the common increment below counts the first holder too.
        n->refs = 0;
        n->text = StrDupW(name);
        HashEntryInit(NameTable(), n);
        HashAdd(NameTable(), n, StrHashIW(name));
    }
    ++n->refs;
    return n->text;
}

void EnvNameRelease(const char16_t* name)
{
    if (!name)
        return;
    EnvName* const n = FindName(name);
    ED_ASSERT(n != nullptr && n->refs > 0);
    if (!n || n->refs == 0)
        return;
    // The element leaves the table before its text is freed, since the table finds elements by
    // that text. If the caller passed the interned pointer, it is dead after the last release.
    if (--n->refs == 0) {
        HashRemove(NameTable(), n);
        MemFree(n->text);
        delete n;
    }
}

// Gives 0 for null and for an unknown name, and does not intern the name.
uint32_t EnvNameRefCount(const char16_t* name)
{
    const EnvName* const n = name ? FindName(name) : nullptr;
    return n ? uint32_t(n->refs) : 0;
}

// For a block copied by plain assignment: its name pointers are borrowed until this call counts
// them.
void EnvSettingsAddRefNames(EnvSettings* s)
{
    ForEachName(s, [](const char16_t** n) { *n = EnvNameAddRef(*n); });
}

// Each name becomes null, so a second call on the same block releases nothing.
void EnvSettingsReleaseNames(EnvSettings* s)
{
    ForEachName(s, [](const char16_t** n) {
        EnvNameRelease(*n);
        *n = nullptr;
    });
}

// Keeps one entry per index: volumes of weight 0.3 and 0.4 that both lack the cloud group become a
// single entry -1 of 0.7.
void EnvWeightListAdd(EnvWeightList* list, int32_t index, float weight)
{
    for (EnvWeight& w : *list) {
        if (w.index == index) {
            w.weight += weight;
            return;
        }
    }
    list->Add(EnvWeight{index, weight});
}

// The total must not be 0; EnvUpdate calls this with 1 or more.
void EnvWeightListDivide(EnvWeightList* list, float total)
{
    const float scale = 1.0f / total;
    for (EnvWeight& w : *list)
        w.weight *= scale;
}

// Overwrites the block without releasing anything, so it must hold no counted names when passed
// in.
void EnvDefaultSettings(EnvSettings* s)
{
    *s = EnvSettings{};
    s->clouds = {1.0f, 0.0f, 1600.0f, 4.0f, 0.5f, nullptr};
    s->post = {{0.0f, 1.0f, 0.0f}, {255, 255, 255}};
    s->fog = {{128, 128, 96}, 5000.0f, 15000.0f, -1000.0f, -1000.0f};
    s->sun = {{255, 200, 200}, 0.7f, {128, 255, 255}, 0.8f, 0.7853982f};
    s->sky.domeScale = 1.0f;
    s->water.kind = 1;
    s->water.flags = 7;
    s->water.level = 0.0f;
    const float values[9] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f};
    std::memcpy(s->water.values, values, sizeof values);
    s->water.colours[0] = 0xC080B0D0u;
    s->water.colours[1] = 0x60808080u;
}

// Lifecycle -------------------------------------------------------------------------

EnvContext* EnvCreateDefault(const float rect[4])
{
    EnvContext* const env = new EnvContext;
    // The default record carries all groups; EnvCloudsBuildAlphaFrom tests this mask before giving
    // it an alpha texture.
    env->def.mask = 0xFFFFFFFFu;
    EnvDefaultSettings(&env->def.s);
    if (!EnvInit(env, rect, nullptr, nullptr)) {
        EnvDestroy(env);
        return nullptr;
    }
    return env;
}

// Expects def and volumes to be filled in already. A null terrain skips the cloud alpha textures,
// a null water skips the water textures. An unusable rectangle returns false before the context is
// changed.
bool EnvInit(EnvContext* env, const float rect[4], ITerrain* terrain, EnvWater* water)
{
    if (!RectIsUsable(rect)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the map rectangle cannot hold an environment");
        return false;
    }
    // A plain copy: the names in effective are borrowed from the records and carry no reference of
    // their own.
    env->effective = env->def.s;
    env->windDirection = {1.0f, 0.0f, 0.0f};
    env->reflection = 0;
    EnvSunCreate(&env->sun, rect, env->def.s.sun);
    env->clouds.env = env;
    env->sky.env = env;
    env->sky.domeRadius = ENV_SKY_DOME_RADIUS;
    for (int i = 0; i < 4; ++i)
        env->rect[i] = rect[i];
    // The builder walks the volumes through clouds.env, so that pointer has to be set by now.
    if (terrain)
        EnvCloudsBuildAlpha(&env->clouds, terrain);
    PartitionSetBounds(&env->partition, PartitionRect{rect[0], rect[1], rect[2], rect[3]}, PartitionFactor(rect));
    for (uint32_t i = 0; i < env->volumes.Count(); ++i) {
        EnvRecord* const v = env->volumes[i];
        // Must equal the position in volumes: the weight lists store this index and the cloud
        // layer looks the record up by it.
        v->index = int32_t(i);
        // The outer radius places polygon volumes too, so outer2 has to reach round the whole
        // polygon. A negative outer2 gives NaN here, and the volume is then not placed.
        const float radius = std::sqrt(v->outer2);
        // A volume whose place is not a number reaches no view target.
        if (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(radius))
            PartitionPlacePoint(&env->partition, v, v->x, v->y, radius);
    }
    if (water) {
        if (env->def.s.water.textures[0])
            EnvWaterSetSurfaceTexture(water, env->def.s.water.textures[0]);
        if (env->def.s.water.textures[1])
            EnvWaterSetBumpTexture(water, env->def.s.water.textures[1]);
    }
    SetFog(env->def.s.fog);
    SetFadeRange(env->def.s.fog);
    return true;
}

void EnvDestroy(EnvContext* env)
{
    if (!env)
        return;
    // The show is stopped while the tags and records still exist.
    if (env->show)
        EnvStopFireworks(env);
    FreeTags(env);
    // The partition entries are members of the records, so the partition is emptied before the
    // records are deleted.
    if (env->partition.gridSet)
        PartitionClear(&env->partition);
    // The default record, the saved settings and the volumes give their names back; effective only
    // borrows its names and is left out.
    EnvSettingsReleaseNames(&env->def.s);
    if (env->saved) {
        EnvSettingsReleaseNames(env->saved);
        delete env->saved;
        env->saved = nullptr;
    }
    for (EnvRecord* v : env->volumes) {
        EnvSettingsReleaseNames(&v->s);
        delete v;
    }
    env->volumes.Free();
    PartitionDestroy(&env->partition);
    EnvSkyDestroy(&env->sky);
    EnvSunDestroy(&env->sun);
    EnvCloudsDestroy(&env->clouds);
    delete env;
    const EnvFog none = {{0, 0, 0}, 0.0f, 0.0f, 0.0f, 0.0f};
    // The device keeps its fog state beyond the life of the environment, so it is set back to
    // zeros here.
    SetFog(none);
    SetFadeRange(none);
    if (EnvHasPostProc())
        PostProcReset();
}

// Blending --------------------------------------------------------------------------

bool EnvVolumeWeight(const EnvRecord* v, float px, float py, float* weight)
{
    // Without a polygon the volume is a circle whose weight falls linearly in the squared
    // distance. With radii 10 and 20, inner2 is 100 and outer2 is 400; a point 15 away has d2 =
    // 225 and weighs 175 / 300 = 0.58. On the outer rim of a soft circle the weight is 0, yet the
    // point counts as inside.
    if (v->polygon.Empty()) {
        const float dx = px - v->x, dy = py - v->y;
        const float d2 = dx * dx + dy * dy;
        // Written as a negation so that a NaN distance counts as outside.
        if (!(d2 <= v->outer2))
            return false;
        if (d2 >= v->inner2) {
            const float band = v->outer2 - v->inner2;
            // Equal radii leave no soft rim: the rim itself weighs 1.
            *weight = band > 0.0f ? (v->outer2 - d2) / band : 1.0f;
        } else {
            *weight = 1.0f;
        }
        return true;
    }
    if (!PolyContainsPoint(Vec2{px, py}, &v->polygon))
        return false;
    // An inner2 of 0 means no soft border; it would also be the divisor below.
    if (v->inner2 == 0.0f) {
        *weight = 1.0f;
        return true;
    }
    const uint32_t n = v->polygon.Count();
    float m = INFINITY;
    for (uint32_t i = 0; i < n; ++i) {
        const Vec2 a = v->polygon[i], b = v->polygon[(i + 1) % n];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float len2 = ex * ex + ey * ey;
        // The position along the edge nearest to the point, clamped to the edge's ends. An edge of
        // length 0 counts as its first corner.
        float t = len2 > 0.0f ? ((px - a.x) * ex + (py - a.y) * ey) / len2 : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float dx = px - (a.x + t * ex), dy = py - (a.y + t * ey);
        // m ends as the smallest squared distance to an edge, which makes inner2 the squared depth
        // of the soft border. With inner2 = 100 a point 5 units inside weighs 25 / 100 = 0.25, and
        // one 10 or more inside weighs 1.
        m = std::fmin(m, dx * dx + dy * dy);
    }
    *weight = std::fmin(1.0f, m / v->inner2);
    return true;
}

// Blends into next, passes the result to the device, post processing, wind, clouds, sun, sky and
// water, and stores it in effective at the very end. Until then effective is still the previous
// frame, which the change tests rely on. The volumes are weighed at target; direction goes to the
// show and the sun. water may be null.
void EnvUpdate(EnvContext* env, EnvWater* water, float elapsed, const Vec3& target, const Vec3& direction)
{
    if (env->show)
        EnvShowUpdate(env->show, elapsed, target, direction);

    env->clouds.weights.Shrink(0);
    env->sky.weights.Shrink(0);
    const EnvRecord* cloudWinner = &env->def;
    const EnvRecord* skyWinner = &env->def;
    const EnvRecord* waterWinner = &env->def;
    // Starting below 0 lets even a volume of weight 0 take the place of the default record.
    float cloudBest = -1.0f, skyBest = -1.0f, waterBest = -1.0f;
    Acc<kPostN> post;
    Acc<kFogN> fog;
    Acc<kSunN> sun;
    Acc<kSkyN> sky;
    Acc<kWaterN> wat;
    Acc<kWindN> wind;
    float total = 0.0f;

    env->gathered.Shrink(0);
    if (env->partition.gridSet) {
        const PartitionRange range =
            PartitionClipRect(&env->partition, PartitionRect{target.x, target.y, target.x + 16.0f, target.y + 16.0f});
        // The cells are a coarse choice; EnvVolumeWeight decides below whether the target is
        // really inside a volume.
        PartitionGatherCells(&env->partition, range);
        PartitionCollectObjects(&env->partition, &env->gathered);
    }

    const EnvSettings& d = env->def.s;
    // Sized for water, the largest group; each group function fills as many slots from the front
    // as its accumulator reads.
    float dv[kWaterN];
    for (void* object : env->gathered) {
        EnvRecord* const v = static_cast<EnvRecord*>(object);
        float w = 0.0f;
        if (!EnvVolumeWeight(v, target.x, target.y, &w))
            continue;
        if (v->tag && (v->tag->disabled & 1))
            continue;
        // Settings that cannot be averaged, such as textures, come from the heaviest volume that
        // has the group. The comparison is strict, so among equal weights the volume gathered
        // first stays.
        if (w > cloudBest && (v->mask & ENV_GROUP_CLOUDS)) {
            cloudBest = w;
            cloudWinner = v;
        }
        if (w > skyBest && (v->mask & ENV_GROUP_SKY)) {
            skyBest = w;
            skyWinner = v;
        }
        if (w > waterBest && (v->mask & ENV_GROUP_WATER)) {
            waterBest = w;
            waterWinner = v;
        }
        // A volume without the group still adds its weight, under -1, so both lists sum to total
        // just as the accumulators do.
        EnvWeightListAdd(&env->clouds.weights, (v->mask & ENV_GROUP_CLOUDS) ? v->index : -1, w);
        EnvWeightListAdd(&env->sky.weights, (v->mask & ENV_GROUP_SKY) ? v->index : -1, w);
        total += w;
        const EnvSettings& s = v->s;
        PostVec((v->mask & ENV_GROUP_POST) ? s : d, dv);
        post.Add(dv, w);
        FogVec((v->mask & ENV_GROUP_FOG) ? s : d, dv);
        fog.Add(dv, w);
        SunVec((v->mask & ENV_GROUP_SUN) ? s : d, dv);
        sun.Add(dv, w);
        SkyVec((v->mask & ENV_GROUP_SKY) ? s : d, dv);
        sky.Add(dv, w);
        WindVec((v->mask & ENV_GROUP_WIND) ? s : d, dv);
        wind.Add(dv, w);
        WaterVec((v->mask & ENV_GROUP_WATER) ? s : d, dv);
        wat.Add(dv, w);
    }

    // Fields that no accumulator or winner writes keep the default record's values.
    EnvSettings next = d;
    // The lists get the same treatment as Acc::Finish: a total of 1.6 scales them by 0.625, a
    // total of 0.7 gives the default record 0.3.
    if (total >= 1.0f) {
        EnvWeightListDivide(&env->clouds.weights, total);
        EnvWeightListDivide(&env->sky.weights, total);
    } else {
        EnvWeightListAdd(&env->clouds.weights, -1, 1.0f - total);
        EnvWeightListAdd(&env->sky.weights, -1, 1.0f - total);
    }

    PostVec(d, dv);
    post.Finish(dv);
    for (int i = 0; i < 3; ++i) {
        next.post.values[i] = post.v[i];
        next.post.colour[i] = ChannelByte(post.v[3 + i]);
    }
    FogVec(d, dv);
    fog.Finish(dv);
    for (int i = 0; i < 3; ++i)
        next.fog.colour[i] = ChannelByte(fog.v[i]);
    next.fog.start = fog.v[3];
    next.fog.end = fog.v[4];
    next.fog.fadeNear = fog.v[5];
    next.fog.fadeFar = fog.v[6];
    SunVec(d, dv);
    sun.Finish(dv);
    for (int i = 0; i < 3; ++i) {
        next.sun.colour[i] = ChannelByte(sun.v[i]);
        next.sun.colour2[i] = ChannelByte(sun.v[4 + i]);
    }
    next.sun.intensity = sun.v[3];
    next.sun.intensity2 = sun.v[7];
    SkyVec(d, dv);
    sky.Finish(dv);
    next.sky.domeScale = sky.v[0];
    next.sky.hazeOffset = sky.v[1];
    next.sky.hazeHeight = sky.v[2];
    next.sky.scroll[0] = sky.v[3];
    next.sky.scroll[1] = sky.v[4];
    next.sky.sunSize = sky.v[5];
    WaterVec(d, dv);
    wat.Finish(dv);
    for (int i = 0; i < 9; ++i)
        next.water.values[i] = wat.v[i];
    for (int c = 0; c < 2; ++c) {
        // Packs the channels again in the order in which WaterVec split them.
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= uint32_t(ChannelByte(wat.v[9 + c * 4 + b])) << (8 * b);
        next.water.colours[c] = word;
    }
    WindVec(d, dv);
    wind.Finish(dv);
    next.wind = {wind.v[0], wind.v[1], wind.v[2], wind.v[3]};

    // A winner counts even where the default record has the larger share: a single volume of
    // weight 0.1 with the cloud group supplies these cloud settings whole.
    next.clouds = cloudWinner->s.clouds;
    next.sky.sunTexture = skyWinner->s.sky.sunTexture;
    next.water.kind = waterWinner->s.water.kind;
    next.water.flags = waterWinner->s.water.flags;
    next.water.level = waterWinner->s.water.level;
    // Each texture falls back to the default record's separately.
    for (int i = 0; i < 2; ++i)
        next.water.textures[i] = waterWinner->s.water.textures[i] ? waterWinner->s.water.textures[i]
                                                                   : d.water.textures[i];

    if (EnvHasPostProc()) {
        PostProcSetParams(0, next.post.values[0]);
        PostProcSetDefaultTint(EnvColourWord(next.post.colour), next.post.values[2], next.post.values[1]);
        PostProcUpdate(elapsed);
    }

    const EnvFog& last = env->effective.fog;
    // The device is called on a change and not each frame; the comparison is exact.
    if (std::memcmp(last.colour, next.fog.colour, 3) != 0 || last.start != next.fog.start ||
        last.end != next.fog.end)
        SetFog(next.fog);
    if (last.fadeNear != next.fog.fadeNear || last.fadeFar != next.fog.fadeFar)
        SetFadeRange(next.fog);

    // With no gusts and an unchanged wind the clock stands still, and the models and windDirection
    // keep their last values.
    if (next.wind.gustiness > 0.0f || std::memcmp(&env->effective.wind, &next.wind, sizeof next.wind) != 0) {
        env->windClock += elapsed;
        const float t = env->windClock;
        // Two sines of different speed make a wandering horizontal direction, scaled to length 1
        // below.
        float gx = std::sin(2.223f * t), gy = std::sin(3.223f * t + 0.1243123f);
        const float gl = std::sqrt(gx * gx + gy * gy);
        if (gl > 0.0f) {
            gx /= gl;
            gy /= gl;
        }
        const float cp = std::cos(next.wind.pitch);
        const Vec3 dir = {cp * std::cos(next.wind.yaw), cp * std::sin(next.wind.yaw), std::sin(next.wind.pitch)};
        env->windDirection = dir;
        const float g = next.wind.gustiness;
        // Gustiness 0 keeps the wind's direction, 1 follows the gust. The rescaling to strength
        // lets gusts turn the wind without changing its force: wind (1, 0, 0), gust (0, 1, 0) and
        // gustiness 0.5 mix to (0.5, 0.5, 0) of length 0.707, which is then brought to strength.
        // windDirection stays free of gusts.
        Vec3 v = {dir.x + g * (gx - dir.x), dir.y + g * (gy - dir.y), dir.z + g * (0.0f - dir.z)};
        const float vl = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float scale = vl > 0.0f ? next.wind.strength / vl : 0.0f;
        v = {v.x * scale, v.y * scale, v.z * scale};
        if (ModelSetWind)
            ModelSetWind(v);
    }

    // Clouds use the wind direction computed above, and the sun goes before the water, which reads
    // its updated direction.
    EnvCloudsUpdate(&env->clouds, elapsed, env->windDirection);
    EnvSunUpdate(&env->sun, direction, env->effective.sun, next.sun);
    EnvSkyUpdate(&env->sky, elapsed, env, &next);

    if (water) {
        Vec3 sunDir = env->sun.direction;
        uint8_t specular[3];
        // The second sun colour times its intensity: a channel of 128 at 0.8 gives 102.4, stored
        // as 102.
        for (int i = 0; i < 3; ++i)
            specular[i] = ChannelByte(float(next.sun.colour2[i]) * next.sun.intensity2);
        for (int i = 0; i < 2; ++i) {
            // Comparing pointers is enough because the names are interned.
            if (next.water.textures[i] != env->effective.water.textures[i]) {
                const char16_t* const name = next.water.textures[i] ? next.water.textures[i] : u"";
                if (i == 0)
                    EnvWaterSetSurfaceTexture(water, name);
                else
                    EnvWaterSetBumpTexture(water, name);
            }
        }
        // The water scrolls along the wind's horizontal direction.
        float wind[2] = {env->windDirection.x, env->windDirection.y};
        const float length = std::sqrt(wind[0] * wind[0] + wind[1] * wind[1]);
        if (length > 0.0f) {
            wind[0] /= length;
            wind[1] /= length;
        } else {
            // A wind straight up or down has no horizontal direction, so the x axis is taken.
            wind[0] = 1.0f;
            wind[1] = 0.0f;
        }
        env->reflection = EnvWaterUpdate(water, target, elapsed, sunDir, specular, &next.water, wind);
    }

    // Has to come last: the steps above compare next with the previous frame's settings.
    env->effective = next;
}

// Copies the source record's settings over the destination's in one step. An unknown destination
// means the default record; an unknown source is logged and changes nothing. The mask is not
// copied, so a group missing from a destination volume's mask still comes from the default record
// in EnvUpdate.
void EnvFade(EnvContext* env, uint32_t destination, uint32_t source, float)
{
    const EnvTag* const dt = FindTag(env, destination);
    EnvRecord* const dest =
        dt && dt->record < env->volumes.Count() ? env->volumes[dt->record] : &env->def;
    const EnvTag* const st = FindTag(env, source);
    if (!st) {
        LogMsg(LOG_LEVEL_ERROR, "EnvFade() could not find tagged environment %u", source);
        return;
    }
    if (st != dt) {
        // A source bound to the default record copies the default record.
        const EnvRecord* const src = st->record < env->volumes.Count() ? env->volumes[st->record] : &env->def;
        // Two different tags can lead to the same record, which then needs no copy.
        if (src != dest) {
            EnvSettings copy = src->s;
            // The source keeps its own references, so the copy needs a set for the destination,
            // whose old names are given back before they are overwritten.
            EnvSettingsAddRefNames(&copy);
            EnvSettingsReleaseNames(&dest->s);
            dest->s = copy;
        }
    }
    // The record's content changed but its index did not, so the keys are made stale to have the
    // next update rebuild.
    env->clouds.key = -2;
    env->sky.key = -2;
}

void EnvSelectLightZone(uint32_t kind)
{
    ED_ASSERT(kind <= 2);
    if (!EnvHasLights())
        return;
    // The current map (property slot 5), read directly so the environment
    // needs nothing else of the map object's module.
    const auto* const map = static_cast<const MapContext*>(PropGetSlot(MAP_SLOT));
    const EnvContext* const env = map ? static_cast<const EnvContext*>(map->environment) : nullptr;
    // Kind 0, no current map or a sun without that zone all lead to the reset.
    const HHandle zone = env && kind != 0 ? EnvSunZone(&env->sun, kind) : nullptr;
    if (zone)
        GrLightZoneSetCurrent(zone);
    else
        GrLightZoneResetCurrent();
}

// Accessors -------------------------------------------------------------------------

float EnvGetWaterLevel(const EnvContext* env)
{
    // The effective settings date from the last EnvUpdate, or are the default record's right after
    // EnvInit.
    return env->effective.water.level;
}

float EnvGetFogEnd(const EnvContext* env)
{
    return env->effective.fog.end;
}

void EnvGetFogColor(const EnvContext* env, uint8_t colour[3])
{
    std::memcpy(colour, env->effective.fog.colour, 3);
}

// Kind 1 gets the default record's sun, which the volumes do not influence; other kinds get the
// blended one.
void EnvGetSunLight(const EnvContext* env, uint32_t kind, EnvSunLight* out)
{
    *out = kind == 1 ? env->def.s.sun : env->effective.sun;
}

Vec3 EnvGetSunDirection(const EnvContext* env)
{
    return env->sun.direction;
}

uint32_t EnvGetWaterReflection(const EnvContext* env)
{
    return env->reflection;
}

float EnvGetWindStrength(const EnvContext* env)
{
    // A strength of 800 gives 1.0.
    return env->effective.wind.strength * 0.00125f;
}
