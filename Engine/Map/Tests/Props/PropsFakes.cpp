// The recording fakes' definitions (PropsFakes.h).
#include "Engine/Map/Tests/Props/PropsFakes.h"

#include <cstdio>

#include "Base/rtl/File.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapCubeMap.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"

namespace propfake {

namespace {

// Carries only the model name. ModelReadCollision looks the File up again by that name, so the
// records come from g_files as it stands at the read, not at the open.
struct Stream : CRefCounted {
    std::u16string name;
};

// Integer arguments arrive as doubles, so formats must use %g. It keeps six significant digits:
// 1234567 is recorded as 1.23457e+06. Arguments the format doesn't name are ignored.
std::string Fmt(const char* format, double a = 0, double b = 0, double c = 0)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// An unregistered name reads as a default File (radius 50, a collision stream, one graphics
// model). Using find rather than operator[] keeps such names out of g_files, which ShapesLiteral
// walks.
File& FileOf(const std::u16string& name)
{
    auto it = g_files.find(name);
    static File none;
    return it == g_files.end() ? none : it->second;
}

} // namespace

void Reset()
{
    // These are the extra references taken in ModelCreate; a model the props still hold lives on
    // until they close theirs.
    for (HModel m : g_models) HandleClose(m);
    g_models.clear();
    for (HGrTexture t : g_loaded) HandleClose(t);
    g_loaded.clear();
    g_files.clear();
    g_streamOpens.clear();
    g_log.clear();
    g_blit2 = true;
    // Only forgotten, not closed: the fixture owns both handles.
    g_target3 = g_cube = nullptr;
    SetAllGrids(~0u, ~0u);
}

void SetAllGrids(uint32_t first, uint32_t second)
{
    const size_t words = 34 * 2;
    g_grids[0].assign(words, first);
    g_grids[1].assign(words, second);
}

} // namespace propfake

using namespace propfake;

// Position must point to three floats, and textures is either null or six handles. The File's
// grModels and rayHit are copied here, so g_files has to be filled before the model is made;
// bounds, flags and surfaceHit are looked up at each call instead.
HModel ModelCreate(const char16_t* name, const float* position, uint32_t flags, const HGrTexture* textures)
{
    auto* m = new Model;
    m->name = name;
    std::memcpy(m->created, position, sizeof m->created);
    m->createFlags = flags;
    for (int i = 0; i < 6 && textures; ++i) m->textures[i] = textures[i];
    const File& f = FileOf(name);
    for (uint32_t i = 0; i < f.grModels; ++i) {
        auto* g = new GrModel;
        g->hit = f.rayHit;
        m->gr.push_back(HandleCreate(g, u"HGrModel", 0, nullptr, nullptr));
    }
    auto* texture = new Texture;
    texture->name = u"instance";
    // One slot of the six is filled, 2 or 1 by g_blit2 at this moment. The others stay null, and
    // ModelGetTexture reports them as null.
    m->blit[g_blit2 ? 2 : 1] = HandleCreate(texture, u"HGrTexture", 0, nullptr, nullptr);
    HModel handle = HandleCreate(m, u"HModel", 0, nullptr, nullptr);
    // The second reference keeps the recorded calls readable through Made after the props have
    // closed their handle.
    g_models.push_back(HandleDuplicate(handle));
    return handle;
}

HModel ModelCreate(const char16_t* name, const float* position)
{
    return ModelCreate(name, position, 0, nullptr);
}

uint32_t ModelSetSequenceById(HModel model, uint32_t id, uint32_t flags)
{
    Of(model)->calls.push_back(Fmt("seq %g %g", id, flags));
    return 1;
}

void ModelSetImpostorDistance(HModel model, float distance)
{
    Of(model)->calls.push_back(Fmt("draw %g", distance));
}

// The slot is recorded but doesn't select anything: each slot gets the same File bounds.
void ModelGetVector(HModel model, uint32_t slot, float* radius, float* top, float* bottom)
{
    Model* m = Of(model);
    m->calls.push_back(Fmt("vector %g", slot));
    const File& f = FileOf(m->name);
    *radius = f.radius;
    *top = f.top;
    *bottom = f.bottom;
}

uint32_t ModelGetFlags(HModel model)
{
    return FileOf(Of(model)->name).modelFlags;
}

// Fmt takes three values, so three pieces are joined into a single entry, such as "pos 1 2 3 fwd 0
// 1 0 up 0 0 1".
void ModelSetPosition(HModel model, const Vec3& p, const Vec3& f, const Vec3& u)
{
    Of(model)->calls.push_back(Fmt("pos %g %g %g", p.x, p.y, p.z) + Fmt(" fwd %g %g %g", f.x, f.y, f.z) +
                               Fmt(" up %g %g %g", u.x, u.y, u.z));
}

void ModelSetScale(HModel model, float scale)
{
    Of(model)->calls.push_back(Fmt("scale %g", scale));
}

void ModelSetSortLayer(HModel model, uint32_t layer)
{
    Of(model)->calls.push_back(Fmt("layer %g", layer));
}

// The caller receives its own reference and must close it; the model closes its own in its
// destructor. Blit has to be below 6.
void ModelGetTexture(HModel model, uint32_t blit, HGrTexture* instance, HGrTexture* alternate)
{
    Model* m = Of(model);
    *instance = m->blit[blit] ? HandleDuplicate(m->blit[blit]) : nullptr;
    if (alternate)
        *alternate = nullptr;
}

void ModelRestoreTexture(HModel model, uint32_t blit)
{
    Of(model)->calls.push_back(Fmt("restore %g", blit));
}

void ModelSetTexture(HModel model, uint32_t blit, HGrTexture texture)
{
    Of(model)->calls.push_back(Fmt("texture %g", blit) + (texture == g_target3 ? " target3" : " other"));
}

uint32_t ModelSetMaterialDebugMode(HModel model, uint32_t mode)
{
    Of(model)->calls.push_back(Fmt("texmode %g", mode));
    return 1;
}

void ModelSetDebugDisplay(HModel model, uint32_t mode)
{
    Of(model)->calls.push_back(Fmt("display %g", mode));
}

// Kept apart from calls, so opacity changes don't show up in the string Calls builds.
void ModelSetOpacity(HModel model, uint32_t opacity)
{
    Of(model)->opacities.push_back(opacity);
}

// Appends the model's own handles without duplicating them, so the receiver must not close them. A
// File with grModels 2 adds two handles per step.
uint32_t ModelUpdateAnimation(HModel model, Array* models, float seconds, uint32_t flags)
{
    Model* m = Of(model);
    m->animations.emplace_back(seconds, flags);
    for (HGrModel g : m->gr) ArrayAdd(models, sizeof(HGrModel), &g);
    return 1;
}

// Reports a hit for any surface, 10 below the point: z 25 gives height 15.
uint32_t ModelQuerySurfaceHeight(HModel model, const Vec3& point, uint32_t surface, float radius, float* height)
{
    Of(model)->calls.push_back(Fmt("height %g %g", surface, radius));
    *height = point.z - 10.0f;
    return 1;
}

void ModelQuerySurfacePatch(HModel model, const Vec3&, uint32_t surface, float, HGrGeoset* geoset, uint32_t*,
                            uint32_t* changed)
{
    Of(model)->calls.push_back(Fmt("patch %g", surface));
    *geoset = nullptr;
    *changed = 1;
}

// The fraction is both the limit on entry and the result. With a 100-unit segment, fraction 1 and
// surfaceHit 40, the test is 40 <= 100 and the fraction becomes 0.4. Had it entered as 0.3, 40 <=
// 30 fails and it stays 0.3, though surface is still set to 0.
uint32_t ModelIntersectSurfaces(HModel model, const Vec3& start, const Vec3& end, float, float* fraction,
                                uint32_t* surface)
{
    const File& f = FileOf(Of(model)->name);
    *surface = 0;
    const float length = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y) +
                                   (end.z - start.z) * (end.z - start.z));
    if (!(f.surfaceHit <= *fraction * length))
        return 0;
    *fraction = f.surfaceHit / length;
    *surface = 1;
    return 1;
}

HFile ModelOpenCollisionStream(const char16_t* name, uint32_t*)
{
    // Counted before the stream check, so opens that return null are counted as well.
    ++g_streamOpens[name];
    if (!FileOf(name).stream)
        return nullptr;
    auto* s = new Stream;
    s->name = name;
    return HandleCreate(s, u"HFile", 0, nullptr, nullptr);
}

// Each output may be null. The arrays are appended to, not cleared, so earlier contents remain in
// front.
void ModelReadCollision(HFile stream, uint32_t* first, uint32_t* second, TArray<ModelCollisionRecord>* records,
                        TArray<ModelCollisionRecord>* recordsV1)
{
    const File& f = FileOf(static_cast<Stream*>(HandleGet(stream, 0))->name);
    if (first) *first = 0;
    if (second) *second = 0;
    if (records) records->Append(f.entries.data(), uint32_t(f.entries.size()));
    if (recordsV1) recordsV1->Append(f.kinds.data(), uint32_t(f.kinds.size()));
}

uint32_t GrModelIntersectRay(HGrModel model, const Vec3&, const Vec3&, float, float* distance, uint32_t)
{
    auto* g = static_cast<GrModel*>(HandleGet(model, 0));
    ++g->rayTests;
    // A hit must be strictly nearer than the distance so far. Starting from 100, a model at 60
    // lowers it to 60, and one at 80 tested next misses. The ray itself plays no part.
    if (!(g->hit < *distance))
        return 0;
    *distance = g->hit;
    return 1;
}

HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags)
{
    auto* t = new Texture;
    t->name = name;
    g_log.push_back(Fmt("load flags %g", flags));
    HGrTexture h = HandleCreate(t, u"HGrTexture", 0, nullptr, nullptr);
    g_loaded.push_back(HandleDuplicate(h));
    return h;
}

void GrTextureAdjust(HGrTexture texture, float a, float b, float c, float d, float e)
{
    static_cast<Texture*>(HandleGet(texture, 0))->adjusts.push_back({a, b, c, d, e});
    // The log line leaves out c and d; the texture's adjusts hold all five values.
    g_log.push_back(Fmt("adjust %g %g %g", a, b, e));
}

// Handed out without a new reference, so ownership stays with the fixture.
HGrTexture PostProcGetTarget(uint32_t index)
{
    return index == 3 ? g_target3 : nullptr;
}

HGrTextureCube MapGetCubeMap(const float*)
{
    return g_cube;
}

const uint32_t* MapVisGetGrid(uint32_t set, uint32_t level)
{
    // Points into the vector's own storage, so tests can change words in g_grids and the props
    // read them through the same pointer.
    return level == 3 && set < 2 ? g_grids[set].data() : nullptr;
}
