// GrFake: the recording fake of the graphics engine's calls (see GrFake.h).

#include "Engine/Controls/Tests/GrFake.h"

#include <functional>

#include <gtest/gtest.h>

#include <sstream>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/EvtGr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/Shell/ImeInput.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace {

// The records of one kind of fake object, by index (id - 1): ids are handed
// out in creation order and stay valid; a record stays found after its
// object died until ForgetDead drops it. References stay valid until then.
template <typename R>
class Records {
public:
    // This counts the records ever issued, not those still held, so after ForgetDead it may exceed
    // the number stored. The makers below rely on it: right after a push_back it equals the id of
    // the new record.
    size_t size() const { return m_issued; }
    void push_back(R&& record)
    {
        // The running count is the key, so the first record gets index 0 and id 1, and an index
        // freed by ForgetDead is not handed out again before clear.
        m_records.emplace(m_issued, std::move(record));
        ++m_issued;
    }
    // Throws std::out_of_range for an index never issued or dropped.
    R& at(size_t index) { return m_records.at(index); }
    // Unlike the map's own operator[], this throws on a missing index and does not insert an empty
    // record.
    R& operator[](size_t index) { return m_records.at(index); }
    // The lookup for callers that may meet a dropped record: it gives null where at would throw.
    R* Find(size_t index)
    {
        const auto found = m_records.find(index);
        return found == m_records.end() ? nullptr : &found->second;
    }
    uint32_t Live() const
    {
        return uint32_t(std::count_if(m_records.begin(), m_records.end(), [](const auto& r) { return r.second.alive; }));
    }
    // m_issued stays as it is, so later records continue the numbering and ids that tests already
    // hold keep their meaning. References to the surviving records remain good, as erasing from an
    // unordered_map touches just the erased elements.
    void ForgetDead() { std::erase_if(m_records, [](const auto& r) { return !r.second.alive; }); }
    // Numbering starts again at id 1 here, so an object from before the clear can carry the same
    // id as a new one. FakeObject's generation is what tells them apart.
    void clear()
    {
        m_records.clear();
        m_issued = 0;
    }

private:
    // A map and not a vector, because its elements stay in place when it grows: a record reference
    // taken earlier survives the creation of further objects.
    std::unordered_map<size_t, R> m_records;
    size_t m_issued = 0;
};

// The state that GrFakeReset puts back between tests. No lock guards it, so the faked calls must
// not run on several threads at once.
struct GrFakeState {
    std::vector<GrFakeCall> calls;
    std::vector<GrMatrix> stacks[GR_STACKS];   // back(): the current matrix; below it the saved levels
    Records<GrFakeGeoset> geosets;
    Records<GrFakeModel> models;
    Records<GrFakeMaterial> materials;
    Records<GrFakeTexture> textures;
    Records<GrFakeFont> fonts;
    uint32_t generation = 1;                   // records of older generations are gone
    std::unordered_map<HHandle, uint32_t> modelHandles;   // live model handles -> id
    std::vector<std::u16string> failingTextures;
    // One-shot: the next GrModelCreate consumes it. Text models from GrFontBuildModel do not look
    // at it.
    bool failNextModel = false;
    HGrDevice device = nullptr;
    uint32_t caps = 0;
    std::function<bool()> validate;   // GrDeviceValidate's answer (none: true)
    uint32_t backBuffer = 0;
    // Indexed by state set, then state id. The accessors do not check ranges, so the set must be
    // below 3 and the id below 24.
    uint32_t state[3][24] = {};
    // 3 lies past the last set and stands for no selection; GrDeviceGetState then reads set 0.
    uint32_t stateSet = 3;
};

// The state is allocated once and deliberately has no destructor run at exit: a fake object
// released during static destruction still reaches it through FakeObject's destructor.
GrFakeState& g()
{
    static GrFakeState* state = new GrFakeState();
    return *state;
}

// Three rows of four: the diagonal is 1 and the fourth column, which holds the translation, stays
// 0 from the initialiser.
GrMatrix Identity()
{
    GrMatrix m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

// Returns a stack that has at least one matrix, so callers may use back() without a check. An
// index out of range fails the test but then falls back to stack 0, because EXPECT does not stop
// the function and the array access would run past its end.
std::vector<GrMatrix>& Stack(uint32_t s)
{
    EXPECT_LT(s, GR_STACKS) << "transform stack out of range";
    std::vector<GrMatrix>& stack = g().stacks[s < GR_STACKS ? s : 0];
    if (stack.empty()) stack.push_back(Identity());
    return stack;
}

// top = top x R, R the rows (a 3 x 4 matrix with an implied 0 0 0 1 row).
void MultiplyRows(uint32_t s, const float rows[3][4])
{
    GrMatrix& top = Stack(s).back();
    // The product is built in a copy, since each output element still needs the old values of its
    // whole row. Example: a top with x scale 2 and x translation 10, multiplied by a translation
    // of 3, gets 10 + 2 * 3 = 16 in the fourth column, so the new transform acts on a point before
    // the old one.
    GrMatrix out = top;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The implied fourth row adds the old translation to column 3 and nothing to the other
            // columns.
            float v = j == 3 ? top.m[i][3] : 0.0f;
            for (int k = 0; k < 3; ++k) v += top.m[i][k] * rows[k][j];
            out.m[i][j] = v;
        }
    }
    top = out;
}

} // namespace

// The log is handed out for writing, so a test can clear it between steps without resetting the
// objects.
std::vector<GrFakeCall>& GrFakeCalls() { return g().calls; }

// Returns copies in call order, so the result is unaffected by later calls or by clearing the log.
std::vector<GrFakeCall> GrFakeCallsOf(const std::string& fn)
{
    std::vector<GrFakeCall> out;
    for (const GrFakeCall& call : g().calls) {
        if (call.fn == fn) out.push_back(call);
    }
    return out;
}

// Drops dead records of all five kinds. GrFakeCount keeps its totals, while asking for a dropped
// record by id through the GrFake...Rec functions throws std::out_of_range.
void GrFakeForgetDeadRecords()
{
    g().geosets.ForgetDead();
    g().models.ForgetDead();
    g().materials.ForgetDead();
    g().textures.ForgetDead();
    g().fonts.ForgetDead();
}

void GrFakeReset()
{
    g().validate = nullptr;
    g().calls.clear();
    g().geosets.clear();
    g().models.clear();
    g().materials.clear();
    g().textures.clear();
    g().fonts.clear();
    g().failingTextures.clear();
    g().failNextModel = false;
    // Handles that outlive the reset are no longer tracked, so closing one later skips the check
    // on cached models.
    g().modelHandles.clear();
    g().caps = 0;
    g().backBuffer = 0;
    std::memset(g().state, 0, sizeof(g().state));
    g().stateSet = 3;
    // Ids restart at 1 after a reset. Without the new generation, a geoset 1 kept from an earlier
    // test would, when released, mark the new geoset 1 as dead.
    ++g().generation;
    // Each stack shrinks to a single identity level, so pushes left unbalanced by one test do not
    // reach the next.
    for (std::vector<GrMatrix>& stack : g().stacks) stack.assign(1, Identity());
}

// Integer and float arguments go into separate lists, so an entry does not show how the two were
// interleaved in the real call.
void GrFakeRecord(const char* fn, std::initializer_list<uint64_t> ids, std::initializer_list<float> values)
{
    g().calls.push_back({fn, ids, values});
}

// One line a call: a translation of stack 1 by 1, 2, 3 prints as "GrTransTranslate 1 (1 2 3)".
// Calls without floats get no brackets, and floats print with the stream's default six significant
// digits, so close values may look equal.
std::string GrFakeDump()
{
    std::ostringstream out;
    for (const GrFakeCall& call : g().calls) {
        out << call.fn;
        for (uint64_t id : call.ids) out << ' ' << id;
        if (!call.values.empty()) {
            out << " (";
            for (size_t i = 0; i < call.values.size(); ++i) out << (i != 0 ? " " : "") << call.values[i];
            out << ')';
        }
        out << '\n';
    }
    return out.str();
}

const GrMatrix& GrFakeTop(uint32_t s) { return Stack(s).back(); }

// The result is gathered in a local array first, so p and out may be the same array.
void GrFakeTransform(uint32_t s, const float* p, float* out)
{
    const GrMatrix& m = GrFakeTop(s);
    float r[3];
    for (int i = 0; i < 3; ++i) r[i] = m.m[i][0] * p[0] + m.m[i][1] * p[1] + m.m[i][2] * p[2] + m.m[i][3];
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}

// The transform stacks --------------------------------------------------------------------------

void GrTransIdentity(uint32_t s)
{
    GrFakeRecord("GrTransIdentity", {s}, {});
    // Just the current matrix is replaced; the levels saved by GrTransPush stay untouched.
    Stack(s).back() = Identity();
}

void GrTransLoad(uint32_t s, const GrMatrix* matrix)
{
    // The matrix is read as twelve consecutive floats, row by row, which is the order tests see in
    // the log.
    const float* const v = &matrix->m[0][0];
    GrFakeRecord("GrTransLoad", {s}, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]});
    Stack(s).back() = *matrix;
}

// The pointer leads into the stack's vector. It follows changes to the top in place, but a later
// push may reallocate the vector and a pop may remove the matrix, so callers must not keep it
// across either. The call leaves no log entry.
const GrMatrix* GrTransGetTop(uint32_t s) { return &Stack(s).back(); }

void GrTransLoadAxes(uint32_t s, const Vec4& r0, const Vec4& r1, const Vec4& r2)
{
    GrFakeRecord("GrTransLoadAxes", {s}, {r0.x, r0.y, r0.z, r0.w, r1.x, r1.y, r1.z, r1.w, r2.x, r2.y, r2.z, r2.w});
    // A multiplying operation, as the engine's: top = top x rows.
    const float rows[3][4] = {{r0.x, r0.y, r0.z, r0.w}, {r1.x, r1.y, r1.z, r1.w}, {r2.x, r2.y, r2.z, r2.w}};
    MultiplyRows(s, rows);
}

void GrTransPush(uint32_t s)
{
    GrFakeRecord("GrTransPush", {s}, {});
    std::vector<GrMatrix>& stack = Stack(s);
    // The size counts the current matrix too, so this checks before the push that there is still
    // room for one more level.
    EXPECT_LT(stack.size(), GR_STACK_LEVELS) << "transform stack overflow";
    // Pushing a reference to the vector's own last element is allowed by the standard library,
    // even when the push reallocates.
    stack.push_back(stack.back());
}

void GrTransPop(uint32_t s, uint32_t n)
{
    GrFakeRecord("GrTransPop", {s, n}, {});
    std::vector<GrMatrix>& stack = Stack(s);
    // The bottom matrix cannot be popped. With three matrices there are two saved levels: n = 2
    // leaves one matrix, while n = 3 fails the test and leaves the stack as it was, so that back()
    // stays valid for the calls after it.
    EXPECT_TRUE(n >= 1 && n < stack.size()) << "popping " << n << " of " << stack.size() - 1 << " levels";
    if (n >= 1 && n < stack.size()) stack.resize(stack.size() - n);
}

void GrTransTranslate(uint32_t s, const Vec3& v)
{
    GrFakeRecord("GrTransTranslate", {s}, {v.x, v.y, v.z});
    const float rows[3][4] = {{1, 0, 0, v.x}, {0, 1, 0, v.y}, {0, 0, 1, v.z}};
    MultiplyRows(s, rows);
}

void GrTransScale(uint32_t s, float x, float y, float z)
{
    GrFakeRecord("GrTransScale", {s}, {x, y, z});
    const float rows[3][4] = {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}};
    MultiplyRows(s, rows);
}

void GrTransScaleTranslate(uint32_t s, const Vec3& scale, const Vec3& offset)
{
    GrFakeRecord("GrTransScaleTranslate", {s}, {scale.x, scale.y, scale.z, offset.x, offset.y, offset.z});
    EXPECT_NE(s, GR_STACK_VIEW) << "no scale on the view stack";
    // The texture stack alone may take zero or negative factors, for example to mirror an image;
    // on the others they fail the test.
    if (s != GR_STACK_TEXTURE) {
        EXPECT_TRUE(scale.x > 0 && scale.y > 0 && scale.z > 0) << "scale factors must be positive";
    }
    // The offset sits in the fourth column and is not scaled: with scale 2 and offset 5, x = 3
    // becomes 2 * 3 + 5 = 11 before the old top is applied.
    const float rows[3][4] = {{scale.x, 0, 0, offset.x}, {0, scale.y, 0, offset.y}, {0, 0, scale.z, offset.z}};
    MultiplyRows(s, rows);
}

// The call is logged and the stack's matrix stays unchanged, so a projection stored by
// GrModelsAttachView does not show the frustum.
void GrTransFrustum(uint32_t s, const GrRectF* rect, float d)
{
    GrFakeRecord("GrTransFrustum", {s}, {rect->x0, rect->y0, rect->x1, rect->y1, d});
}

// Engine objects ----------------------------------------------------------------------------------

namespace {

// Each key must be the same where a handle is created and where ObjectOf looks it up; GrFakeIdOf
// picks among them by the handle's type name.
constexpr uint32_t kModelKey = HandleKey("grmd");
constexpr uint32_t kGeometryKey = HandleKey("grgm");
constexpr uint32_t kMaterialKey = HandleKey("grmt");
constexpr uint32_t kTextureKey = HandleKey("grtx");
constexpr uint32_t kFontKey = HandleKey("grfo");

// The reference-counted object behind the fake's handles. The kind letter selects the record
// table: g geoset, m model, a material, t texture, f font; d is the device, which has no record.
// The object carries the id and not a pointer, so it can outlive its record.
class FakeObject : public CRefCounted {
public:
    FakeObject(char kind, uint32_t id) : m_kind(kind), m_id(id), m_generation(g().generation) {}
    ~FakeObject() override;

    char m_kind;
    uint32_t m_id;
    uint32_t m_generation;
    std::vector<HHandle> m_held;   // handles the object holds (a model's geosets and materials)
};

// Null when the object was made before the last reset, has id 0 or had its record dropped. The id
// test also keeps the subtraction from wrapping to a huge index.
template <typename R>
R* RecordOf(Records<R>& records, const FakeObject* object)
{
    if (object->m_generation != g().generation || object->m_id == 0) return nullptr;
    return records.Find(object->m_id - 1);
}

FakeObject::~FakeObject()
{
    // Held handles go first, so releasing a model can in turn release its materials and, through
    // them, their textures. The object's own record is marked dead and not erased, which lets
    // tests still inspect it.
    for (HHandle held : m_held) HandleClose(held);
    switch (m_kind) {
    case 'g': if (auto* r = RecordOf(g().geosets, this)) r->alive = false; break;
    case 'm': if (auto* r = RecordOf(g().models, this)) r->alive = false; break;
    case 'a': if (auto* r = RecordOf(g().materials, this)) r->alive = false; break;
    case 't': if (auto* r = RecordOf(g().textures, this)) r->alive = false; break;
    case 'f': if (auto* r = RecordOf(g().fonts, this)) r->alive = false; break;
    default: break;
    }
}

FakeObject* ObjectOf(HHandle handle, uint32_t key)
{
    return HandleGetAs<FakeObject>(handle, key);
}

// Passed to HandleCreate for model handles. The check is made for each tracked handle, so closing
// a duplicate of a cached model fails the test even if other handles keep the model alive.
void ModelClosed(HHandle handle)
{
    auto& handles = g().modelHandles;
    const auto found = handles.find(handle);
    if (found == handles.end()) return;
    const uint32_t id = found->second;
    handles.erase(found);
    if (const GrFakeModel* record = id != 0 ? g().models.Find(id - 1) : nullptr) {
        EXPECT_EQ(record->cached, 0u) << "closed a handle of cached model " << id;
    }
}

void ModelDuplicated(HHandle from, HHandle to)
{
    auto& handles = g().modelHandles;
    const auto found = handles.find(from);
    // Since C++17 the right side of an assignment is evaluated first, so the id is copied before
    // handles[to] can insert and rehash the map, which would invalidate found.
    if (found != handles.end()) handles[to] = found->second;
}

// The record of a model; a model made before the last reset (whose record is
// gone) gets a scratch record that reads as cached, so that objects a test
// keeps across a reset (the framework's cursor model) can still be used.
GrFakeModel* ModelRec(HGrModel model)
{
    if (GrFakeModel* const record = RecordOf(g().models, ObjectOf(model, kModelKey))) return record;
    static GrFakeModel scratch;
    // The scratch record is refreshed at each use, so settings written to one old model do not
    // show up in another. Its cached count of 1 satisfies the checks in GrModelsUncache and
    // GrDeviceRender. The pointer is shared: the next call that needs the scratch record
    // overwrites it.
    scratch = GrFakeModel{};
    scratch.cached = 1;
    return &scratch;
}

// Ids start at 1, so 0 is free to mean no object in the records and in the log.
uint32_t IdOrZero(HHandle handle, uint32_t key)
{
    return handle == nullptr ? 0 : ObjectOf(handle, key)->m_id;
}

HGrTexture NewTexture(GrFakeTexture record)
{
    // The push must come before the id is read: for the third texture the index is 2, the size
    // becomes 3, and 3 is the id the object gets.
    g().textures.push_back(std::move(record));
    return HandleCreate(new FakeObject('t', uint32_t(g().textures.size())), u"HGrTexture", kTextureKey, nullptr,
                        nullptr);
}

HGrMaterial NewMaterial(GrFakeMaterial record)
{
    g().materials.push_back(std::move(record));
    return HandleCreate(new FakeObject('a', uint32_t(g().materials.size())), u"HGrMaterial", kMaterialKey, nullptr,
                        nullptr);
}

bool SameIgnoringCase(const std::u16string& a, const char16_t* b)
{
    return StrCmpNIW(a.c_str(), b) == 0;
}

} // namespace

const GrFakeGeoset& GrFakeGeosetRec(uint32_t id) { return g().geosets.at(id - 1); }
const GrFakeModel& GrFakeModelRec(uint32_t id) { return g().models.at(id - 1); }
const GrFakeMaterial& GrFakeMaterialRec(uint32_t id) { return g().materials.at(id - 1); }
const GrFakeTexture& GrFakeTextureRec(uint32_t id) { return g().textures.at(id - 1); }
// Ids are counted separately for each kind, so a geoset and a texture may both have id 1. A type
// name not listed here is looked up with the texture key, and callers with an optional handle test
// it for null first.
uint32_t GrFakeIdOf(HHandle handle)
{
    const std::u16string type = HandleGetTypeName(handle);
    const uint32_t key = type == u"HGrModel"      ? kModelKey
                         : type == u"HGrGeoset"   ? kGeometryKey
                         : type == u"HGrMaterial" ? kMaterialKey
                         : type == u"HGrFont"     ? kFontKey
                                                  : kTextureKey;
    return ObjectOf(handle, key)->m_id;
}

// Counts objects made since the last reset, dead and forgotten ones included; GrFakeLiveCount
// gives those still alive. An unknown kind letter counts as 0.
uint32_t GrFakeCount(char kind)
{
    switch (kind) {
    case 'g': return uint32_t(g().geosets.size());
    case 'm': return uint32_t(g().models.size());
    case 'a': return uint32_t(g().materials.size());
    case 't': return uint32_t(g().textures.size());
    case 'f': return uint32_t(g().fonts.size());
    default: return 0;
    }
}

uint32_t GrFakeLiveCount(char kind)
{
    auto live = [](const auto& records) { return records.Live(); };
    switch (kind) {
    case 'g': return live(g().geosets);
    case 'm': return live(g().models);
    case 'a': return live(g().materials);
    case 't': return live(g().textures);
    case 'f': return live(g().fonts);
    default: return 0;
    }
}

// The name stays on the list until the reset, so each later load of it fails, whatever its letter
// case.
void GrFakeFailTexture(const std::u16string& name) { g().failingTextures.push_back(name); }
void GrFakeFailNextModel() { g().failNextModel = true; }

HGrGeoset GrGeosetCreate(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags)
{
    // The frame models use position and one texture set; the builders'
    // shapes add a normal, the world map's fog grid a second texture set,
    // its frontier ribbon a colour (kept as its bits among the floats).
    // Blocks handed over (ownership flags) are freed here, as the engine does.
    EXPECT_TRUE(format == 0x101u || format == 0x105u || format == 0x301u || format == 0x109u)
        << "format 0x" << std::hex << format;
    EXPECT_EQ(flags & ~uint32_t(GR_GEO_OWN_INDICES | GR_GEO_OWN_VERTICES), 0u);
    GrFakeGeoset record;
    record.format = format;
    record.flags = flags;
    const auto* const v = static_cast<const float*>(vertices);
    // The number of floats a vertex follows from the format: 8 with a normal, 7 with a second
    // texture set, 6 with a colour, 5 otherwise. Four vertices of format 0x105 are thus copied as
    // 32 floats.
    record.vertices.assign(v, v + vertexCount * (format == 0x105u ? 8 : format == 0x301u ? 7 : format == 0x109u ? 6 : 5));
    record.indices.assign(indices, indices + indexCount);
    // The blocks may be freed only now that the record has its copies. For the same reason the
    // index check below reads the record and not the caller's pointer.
    if (flags & GR_GEO_OWN_VERTICES) MemFree(const_cast<void*>(vertices));
    if (flags & GR_GEO_OWN_INDICES) MemFree(const_cast<uint16_t*>(indices));
    for (uint16_t i : record.indices) EXPECT_LT(i, vertexCount) << "index past the vertices";
    g().geosets.push_back(std::move(record));
    const uint32_t id = uint32_t(g().geosets.size());
    GrFakeRecord("GrGeosetCreate", {id, vertexCount, indexCount}, {});
    return HandleCreate(new FakeObject('g', id), u"HGrGeoset", kGeometryKey, nullptr, nullptr);
}

HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* materials, const uint32_t* shown,
                       const uint32_t*)
{
    // The failure is used up by this call and logged with id 0. No record is made, so the next
    // successful model gets the id this one would have had.
    if (g().failNextModel) {
        g().failNextModel = false;
        GrFakeRecord("GrModelCreate", {0}, {});
        return nullptr;
    }
    GrFakeModel record;
    // The id is worked out ahead of the push, as the held handles are gathered on the object
    // first. No other model may be created between this line and the push_back below.
    auto* const object = new FakeObject('m', uint32_t(g().models.size() + 1));
    for (uint32_t i = 0; i < count; ++i) {
        record.geosets.push_back(IdOrZero(geometry[i], kGeometryKey));
        record.materials.push_back(IdOrZero(materials[i], kMaterialKey));
        // The model takes its own duplicates, so the caller can close its geosets and materials
        // right after the call.
        object->m_held.push_back(HandleDuplicate(geometry[i]));
        object->m_held.push_back(HandleDuplicate(materials[i]));
    }
    // Just the first part's value is kept; GrModelShowAllParts later overwrites the same field.
    if (shown != nullptr) record.shown = shown[0];
    g().models.push_back(std::move(record));
    GrFakeRecord("GrModelCreate", {object->m_id}, {});
    const HGrModel handle = HandleCreate(object, u"HGrModel", kModelKey, ModelClosed, ModelDuplicated);
    // The first handle is entered here by hand; ModelDuplicated adds copies of it by looking up
    // the handle they came from.
    g().modelHandles[handle] = object->m_id;
    return handle;
}

// The tag and the layer go to the model's record alone and leave no entry in the call log.
void GrModelSetTag(HGrModel model, uint32_t tag) { ModelRec(model)->tag = tag; }
void GrModelSetLayer(HGrModel model, uint32_t layer) { ModelRec(model)->layer = layer; }

void GrModelSetGeoset(HGrModel model, uint32_t part, HGrGeoset geometry)
{
    // The model holds the new geoset (and keeps the old one until it dies).
    GrFakeModel* const record = ModelRec(model);
    EXPECT_LT(part, record->geosets.size());
    const uint32_t id = IdOrZero(geometry, kGeometryKey);
    // The test repeats the expectation above, because a failed EXPECT goes on and the write would
    // land outside the vector. Text models have no geosets, so any part number fails for them.
    if (part < record->geosets.size()) record->geosets[part] = id;
    if (FakeObject* const object = ObjectOf(model, kModelKey)) object->m_held.push_back(HandleDuplicate(geometry));
    GrFakeRecord("GrModelSetGeoset", {GrFakeIdOf(model), part, id}, {});
}

void GrModelSetAllMaterials(HGrModel model, HGrMaterial material)
{
    // The model holds the new material (and keeps the old ones until it dies).
    GrFakeModel* const record = ModelRec(model);
    const uint32_t id = IdOrZero(material, kMaterialKey);
    for (uint32_t& m : record->materials) m = id;
    if (FakeObject* const object = ObjectOf(model, kModelKey)) object->m_held.push_back(HandleDuplicate(material));
    GrFakeRecord("GrModelSetAllMaterials", {GrFakeIdOf(model), id}, {});
}

void GrModelSetMaterial(HGrModel model, uint32_t part, HGrMaterial material)
{
    GrFakeModel* const record = ModelRec(model);
    const uint32_t id = IdOrZero(material, kMaterialKey);
    // A part beyond the list changes nothing in the record and, unlike in GrModelSetGeoset, does
    // not fail the test; the call is still logged.
    if (part < record->materials.size()) record->materials[part] = id;
    if (FakeObject* const object = ObjectOf(model, kModelKey)) object->m_held.push_back(HandleDuplicate(material));
    GrFakeRecord("GrModelSetMaterial", {GrFakeIdOf(model), part, id}, {});
}

void GrModelSetTransform(HGrModel model, uint32_t index)
{
    GrFakeModel* const record = ModelRec(model);
    record->transform = index;
    // The matrix is copied at this moment, so later changes to the model stack do not move the
    // model. Set the stack up before this call.
    record->transformMatrix = GrFakeTop(GR_STACK_MODEL);
}

const GrMatrix* GrModelSetTexTransform(HGrModel model, uint32_t n)
{
    const float* const v = &GrFakeTop(GR_STACK_TEXTURE).m[0][0];
    // The matrix goes into the log by value, while the pointer returned below leads to the live
    // top of the texture stack and changes with it.
    GrFakeRecord("GrModelSetTexTransform", {GrFakeIdOf(model), n},
                 {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]});
    return &GrFakeTop(GR_STACK_TEXTURE);
}

void GrModelSetAlpha(HGrModel model, uint32_t alpha)
{
    // For a model kept across a reset the log shows its old id, which a newer model may share,
    // while the alpha goes to the scratch record.
    GrFakeRecord("GrModelSetAlpha", {GrFakeIdOf(model), alpha}, {});
    ModelRec(model)->alpha = alpha;
}

void GrModelSetColor(HGrModel model, uint32_t colour)
{
    GrFakeRecord("GrModelSetColor", {GrFakeIdOf(model), colour}, {});
    ModelRec(model)->colour = colour;
}

void GrModelShowAllParts(HGrModel model, uint32_t shown)
{
    GrFakeRecord("GrModelShowAllParts", {GrFakeIdOf(model), shown}, {});
    ModelRec(model)->shown = shown;
}

CGrView* GrModelsAttachView(uint32_t count, const HGrModel* models)
{
    for (uint32_t i = 0; i < count; ++i) {
        GrFakeModel* const record = ModelRec(models[i]);
        ++record->views;
        // The record keeps the matrices of the latest attachment by value; views counts how many
        // there were. Both stacks must be set up before the call.
        record->projection = GrFakeTop(GR_STACK_PROJECTION);
        record->view = GrFakeTop(GR_STACK_VIEW);
    }
    return nullptr;
}

void GrModelsCache(uint32_t count, const HGrModel* models)
{
    // cached is a count: a model cached twice must be uncached twice before its handles can be
    // closed without failing the test.
    for (uint32_t i = 0; i < count; ++i) ++ModelRec(models[i])->cached;
}

void GrModelsUncache(uint32_t count, const HGrModel* models)
{
    for (uint32_t i = 0; i < count; ++i) {
        GrFakeModel* const record = ModelRec(models[i]);
        EXPECT_GT(record->cached, 0u) << "uncaching a model that is not cached";
        // Going below zero would wrap the unsigned count to 4294967295, and the model would then
        // pass as cached.
        if (record->cached > 0) --record->cached;
    }
}

void GrDeviceRender(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags)
{
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(flags, 0u);
    // The entry is built by hand, because the number of ids varies and GrFakeRecord takes fixed
    // lists. One render gives one entry, with the model ids in drawing order.
    GrFakeCall call{"GrDeviceRender", {}, {}};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_GT(ModelRec(models[i])->cached, 0u) << "rendering a model the draw list does not cache";
        call.ids.push_back(GrFakeIdOf(models[i]));
    }
    g().calls.push_back(std::move(call));
}

void GrDeviceSetViewport(HGrDevice device, const GrRectF* rect)
{
    EXPECT_EQ(device, nullptr);
    GrFakeRecord("GrDeviceSetViewport", {}, {rect->x0, rect->y0, rect->x1, rect->y1});
}

HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* layerFlags, const uint32_t* coordSources,
                             const uint32_t* transformIndices, uint32_t flags, uint32_t sortOrder)
{
    EXPECT_GT(count, 0u);
    EXPECT_EQ(coordSources, nullptr);
    GrFakeMaterial record;
    for (uint32_t i = 0; i < count; ++i) {
        // Without transform indices this list stays empty while the other lists get one item a
        // layer, so check its size before indexing it by layer. Missing layer flags, by contrast,
        // are stored as 0.
        if (transformIndices != nullptr) record.transforms.push_back(transformIndices[i]);
        record.textures.push_back(IdOrZero(textures[i], kTextureKey));
        record.ops.push_back(ops[i]);
        record.layerFlags.push_back(layerFlags != nullptr ? layerFlags[i] : 0);
    }
    record.flags = flags;
    record.sortOrder = sortOrder;
    const HGrMaterial material = NewMaterial(std::move(record));
    // The material holds its own texture references, as the engine's do.
    auto* const object = ObjectOf(material, kMaterialKey);
    for (uint32_t i = 0; i < count; ++i) object->m_held.push_back(HandleDuplicate(textures[i]));
    GrFakeRecord("GrMaterialCreate", {object->m_id}, {});
    return material;
}

HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags)
{
    // A failing name is logged with id 0 and gets no record, so the ids of textures loaded
    // afterwards do not shift.
    for (const std::u16string& failing : g().failingTextures) {
        if (SameIgnoringCase(failing, name)) {
            GrFakeRecord("GrTextureLoad", {0, flags}, {});
            return nullptr;
        }
    }
    GrFakeTexture record;
    record.name = name;
    record.flags = flags;
    const HGrTexture texture = NewTexture(std::move(record));
    GrFakeRecord("GrTextureLoad", {GrFakeIdOf(texture), flags}, {});
    return texture;
}

HGrTexture GrTextureCreate(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t flags)
{
    GrFakeTexture record;
    record.format = format;
    record.width = size->width;
    record.height = size->height;
    record.flags = flags;
    EXPECT_EQ(levelCount, 0u);
    const HGrTexture texture = NewTexture(std::move(record));
    GrFakeRecord("GrTextureCreate", {GrFakeIdOf(texture), format, size->width, size->height, flags}, {});
    return texture;
}

HGrTexture GrTextureCreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                    uint32_t flags)
{
    EXPECT_EQ(levelCount, 1u);
    GrFakeTexture record;
    record.format = format;
    record.width = size->width;
    record.height = size->height;
    record.flags = flags;
    // The contents are copied before the image may be freed below. Whole ARGB pixels go to pixels,
    // the other known formats go to blocks as bytes, and for any other format both stay empty.
    if (format == IMG_FORMAT_ARGB_8888) {
        const auto* const pixels = reinterpret_cast<const uint32_t*>(image[0]);
        record.pixels.assign(pixels, pixels + size->width * size->height);
    } else if (format == IMG_FORMAT_DXT1) {
        // Eight bytes a 4 x 4 block make half a byte a texel: an 8 x 8 image has four blocks, and
        // 8 * 8 / 2 = 32 bytes are copied.
        record.blocks.assign(image[0], image[0] + size->width * size->height / 2);
    } else if (format == IMG_FORMAT_DXT3 || format == IMG_FORMAT_L_8) {
        record.blocks.assign(image[0], image[0] + size->width * size->height);
    }
    // A texture that takes the image over frees it, as the engine's does.
    if (flags & GR_TEX_TAKE_OVER) GrImageFree(image);
    const HGrTexture texture = NewTexture(std::move(record));
    GrFakeRecord("GrTextureCreateFromImage", {GrFakeIdOf(texture), format, size->width, size->height, flags}, {});
    return texture;
}

// The copy is logged but not carried out, so the destination's record keeps its old contents.
// Tests check the rectangles and not the pixels.
void GrTextureBlt(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, const GrTexelRect* srcRect,
                  uint32_t sourceLevel, uint32_t bltFlags)
{
    GrFakeRecord("GrTextureBlt",
                 {GrFakeIdOf(dst), pos->x, pos->y, GrFakeIdOf(src), srcRect->left, srcRect->top, srcRect->right,
                  srcRect->bottom, sourceLevel, bltFlags},
                 {});
}

void GrTextureCopy(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, uint32_t bltFlags)
{
    GrFakeRecord("GrTextureCopy", {GrFakeIdOf(dst), pos->x, pos->y, GrFakeIdOf(src), bltFlags}, {});
}

HGrTexture GrBuildSolidTextureEx(const uint32_t* colour, uint32_t textureFlags)
{
    GrFakeTexture record;
    record.colour = *colour;
    record.width = record.height = 4;
    record.flags = textureFlags;
    const HGrTexture texture = NewTexture(std::move(record));
    GrFakeRecord("GrBuildSolidTextureEx", {GrFakeIdOf(texture), *colour, textureFlags}, {});
    return texture;
}

HGrMaterial GrBuildSolidMaterialEx(const uint32_t* colour, uint32_t materialFlags, uint32_t textureFlags)
{
    const HGrTexture texture = GrBuildSolidTextureEx(colour, textureFlags);
    // The operation depends on the alpha in the top byte: 0xFF102030 is opaque and gives 0, while
    // 0x80102030 gives 7.
    const uint32_t op = (*colour >> 24) == 0xFF ? 0u : 7u;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    // The material already holds its own duplicate, so closing this handle leaves the texture
    // alive until the material dies.
    HandleClose(texture);
    return material;
}

// The new handle refers to the same object, so it has the same id and GrFakeCount does not rise.
// The texture's record turns dead once the last reference is gone.
HGrTexture GrTextureDuplicate(HGrTexture texture)
{
    GrFakeRecord("GrTextureDuplicate", {GrFakeIdOf(texture)}, {});
    return HandleDuplicate(texture);
}

// The device ----------------------------------------------------------------------------------------

HGrDevice GrFakeDevice()
{
    // Made at the first call and kept for the whole run, across resets, so code under test may
    // hold on to the handle. It has no record, and the id 1 is not counted with any other kind.
    static const HGrDevice device =
        HandleCreate(new FakeObject('d', 1), u"HGrDevice", HandleKey("grdv"), nullptr, nullptr);
    return device;
}

void GrFakeSetCaps(uint32_t caps) { g().caps = caps; }
void GrFakeSetBackBuffer(uint32_t argb) { g().backBuffer = argb; }
uint32_t GrFakeState(uint32_t set, uint32_t id) { return g().state[set][id]; }
// Writes without a log entry, so a test can prepare states and still see only the code's own
// GrDeviceSetState calls in the log.
void GrFakeSetStateValue(uint32_t set, uint32_t id, uint32_t value) { g().state[set][id] = value; }

namespace {

void CheckDevice(HGrDevice device) { EXPECT_EQ(device, GrFakeDevice()) << "a call on another device"; }

}  // namespace

void EvtGrSetDevice(HGrDevice device)
{
    CheckDevice(device);
    GrFakeRecord("EvtGrSetDevice", {}, {});
}

bool GrDeviceValidate(HGrDevice device)
{
    CheckDevice(device);
    // The entry is made before the scripted answer runs, so the script can already find the
    // present call in the log.
    GrFakeRecord("GrDeviceValidate", {}, {});
    return g().validate ? g().validate() : true;
}

// The function is asked anew at each validation, so it can change its answer from call to call.
// Whatever it captures by reference must live until it is replaced or the fake is reset.
void GrFakeScriptValidate(std::function<bool()> answer) { g().validate = std::move(answer); }

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* colour)
{
    CheckDevice(device);
    GrFakeRecord("GrDeviceClear", {flags, *colour}, {});
}

void GrDeviceEndFrame(HGrDevice device)
{
    CheckDevice(device);
    GrFakeRecord("GrDeviceEndFrame", {}, {});
}

// Both output pointers may be null. The text buffer is left unwritten, so callers must not read an
// adapter name from it.
bool GrDeviceQueryCaps(uint32_t backEnd, uint32_t adapter, uint32_t, char16_t*, uint32_t* caps, uint32_t* videoMemory)
{
    GrFakeRecord("GrDeviceQueryCaps", {backEnd, adapter}, {});
    if (caps != nullptr) *caps = g().caps;
    if (videoMemory != nullptr) *videoMemory = 0;
    return true;
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, int32_t hotSpotX, int32_t hotSpotY)
{
    CheckDevice(device);
    // The hot spot passes through uint32_t first, so -1 is logged as 4294967295 and not as a
    // sign-extended 64-bit number. A null texture is logged as 0.
    GrFakeRecord("GrDeviceSetCursor",
                 {texture != nullptr ? GrFakeIdOf(texture) : 0u, uint64_t(uint32_t(hotSpotX)),
                  uint64_t(uint32_t(hotSpotY))},
                 {});
}

uint32_t GrDeviceGetStateOf(HGrDevice device, uint32_t set, uint32_t id)
{
    CheckDevice(device);
    return g().state[set][id];
}

void GrDeviceSetState(HGrDevice device, uint32_t set, uint32_t id, uint32_t value)
{
    CheckDevice(device);
    GrFakeRecord("GrDeviceSetState", {set, id, value}, {});
    g().state[set][id] = value;
}

void GrDeviceSelectStateSet(HGrDevice device, uint32_t set)
{
    CheckDevice(device);
    GrFakeRecord("GrDeviceSelectStateSet", {set}, {});
    // This affects GrDeviceGetState alone; GrDeviceSetState and GrDeviceGetStateOf name their set
    // themselves.
    g().stateSet = set;
}

uint32_t GrDeviceCaptureBackBuffer(HGrDevice device, ImgFormat format, const ImgSize* size, uint8_t* dst)
{
    CheckDevice(device);
    GrFakeRecord("GrDeviceCaptureBackBuffer", {format, size->width, size->height}, {});
    EXPECT_EQ(format, IMG_FORMAT_ARGB_8888);
    auto* const pixels = reinterpret_cast<uint32_t*>(dst);
    // The capture is one flat colour, the one given to GrFakeSetBackBuffer or 0 after a reset. The
    // destination must have room for width times height pixels of four bytes.
    std::fill(pixels, pixels + size->width * size->height, g().backBuffer);
    return 1;
}

// Images ---------------------------------------------------------------------------------------------

namespace {

uint32_t BytesPerPixel(ImgFormat format)
{
    switch (format) {
    case IMG_FORMAT_ARGB_8888: return 4;
    case IMG_FORMAT_RGB_888: return 3;
    // An unsupported format fails the test but still yields a size, so the caller can finish.
    default: ADD_FAILURE() << "image format " << format << " not faked"; return 4;
    }
}

// Bytes of one level: the block formats' 8 or 16 bytes a 4 x 4 block, 8-bit grey.
size_t LevelBytes(ImgFormat format, const ImgSize* size)
{
    // Widening before the multiplication keeps the product from overflowing 32 bits for large
    // sizes.
    const size_t texels = size_t(size->width) * size->height;
    switch (format) {
    case IMG_FORMAT_DXT1: return texels / 2;
    case IMG_FORMAT_DXT3:
    case IMG_FORMAT_L_8: return texels;
    default: return texels * BytesPerPixel(format);
    }
}

}  // namespace

uint8_t** GrImageAlloc(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t** outPalette)
{
    EXPECT_EQ(levelCount, 1u);
    EXPECT_EQ(outPalette, nullptr);
    // The level table and the pixels in one block, as the engine lays them out.
    const size_t bytes = LevelBytes(format, size);
    // Pointer and pixels share one allocation, so the single delete in GrImageFree releases both.
    // The table has one entry, which is why more than one level is refused above.
    auto** const image = static_cast<uint8_t**>(::operator new(sizeof(uint8_t*) + bytes));
    image[0] = reinterpret_cast<uint8_t*>(image + 1);
    std::memset(image[0], 0, bytes);
    return image;
}

void GrImageFree(uint8_t** image) { ::operator delete(image); }

void GrImageBlt(uint8_t* const* dst, const uint32_t*, ImgFormat dstFormat, const uint8_t* const* src, const uint32_t*,
                ImgFormat srcFormat, const ImgSize* size, uint32_t levelCount, uint32_t)
{
    EXPECT_EQ(srcFormat, IMG_FORMAT_ARGB_8888);
    EXPECT_EQ(dstFormat, IMG_FORMAT_RGB_888);
    EXPECT_EQ(levelCount, 1u);
    // ARGB 8888 is B, G, R, A in memory; RGB 888 is B, G, R.
    for (size_t i = 0; i < size_t(size->width) * size->height; ++i) std::memcpy(dst[0] + 3 * i, src[0] + 4 * i, 3);
}

uint32_t GrImageSaveFile(const char16_t* path, const uint8_t* const* image, const uint32_t*, ImgFormat format,
                         const ImgSize* size, uint32_t levelCount)
{
    char narrow[1024];
    StrToUtf8(narrow, path, sizeof(narrow));
    GrFakeRecord("GrImageSaveFile", {format, size->width, size->height}, {});
    EXPECT_TRUE(std::string(narrow).ends_with(".bmp")) << narrow;
    EXPECT_EQ(format, IMG_FORMAT_RGB_888);
    EXPECT_EQ(levelCount, 1u);
    // A 24-bit BMP: file header, info header, rows bottom-up padded to 4 bytes.
    const uint32_t row = (size->width * 3 + 3) & ~3u;
    const uint32_t pixelBytes = row * size->height;
    std::vector<uint8_t> file(54 + pixelBytes, 0);
    // Writes a number with its lowest byte first, as BMP headers need it, whatever the byte order
    // of the machine.
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = uint8_t(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, uint32_t(file.size()), 4);
    // The pixels start after the 14-byte file header and the 40-byte info header, hence 54.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, size->width, 4);
    // A positive height tells readers that the rows run from the bottom up, which the copy loop
    // below must match.
    put(22, size->height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixelBytes, 4);
    // Source rows are packed without padding and file rows are padded, so the two offsets use
    // different strides. With a height of 3, source row 0 goes to file row 2. The padding bytes
    // keep the zeros the buffer started with.
    for (uint32_t y = 0; y < size->height; ++y)
        std::memcpy(&file[54 + size_t(size->height - 1 - y) * row], image[0] + size_t(y) * size->width * 3,
                    size->width * 3);
    std::ofstream out(narrow, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // The stream is in a failed state if the file could not be opened or the write was refused,
    // and the result is then 0.
    return out ? 1 : 0;
}

uint32_t GrDeviceGetState(HGrDevice device, uint32_t id)
{
    (void)device;
    // Reads the set chosen by GrDeviceSelectStateSet; with none chosen, or a number of 3 and
    // above, it reads set 0.
    return g().state[g().stateSet < 3 ? g().stateSet : 0][id];
}

// Fonts ---------------------------------------------------------------------------------------------

namespace {

HGrFont NewFont(GrFakeFont record)
{
    g().fonts.push_back(std::move(record));
    const uint32_t id = uint32_t(g().fonts.size());
    return HandleCreate(new FakeObject('f', id), u"HGrFont", kFontKey, nullptr, nullptr);
}

GrFakeFont& FontRec(HGrFont font)
{
    FakeObject* const object = ObjectOf(font, kFontKey);
    GrFakeFont* const record = RecordOf(g().fonts, object);
    EXPECT_NE(record, nullptr) << "a font made before the last reset";
    // Stands in after the failed expectation so that the caller can go on. A font kept across a
    // reset fails the test, whereas ModelRec accepts such a model.
    static GrFakeFont scratch;
    return record != nullptr ? *record : scratch;
}

// Advances of the fake's fonts: half the line height a character; an
// underscore marks the next character under effect 0x2 and takes no room.
uint32_t FakeMeasure(const char16_t* text, int32_t length, float maxWidth, float scale, uint32_t flags, float* width)
{
    const float advance = scale / 2.0f;
    uint32_t n = 0;
    float x = 0.0f;
    // A negative length means up to the terminating zero, which also ends the text early when the
    // given length is larger.
    while ((length < 0 || n < uint32_t(length)) && text[n] != 0) {
        // An underscore counts as a mark only if no underscore stands before it: under 0x2, "_ab"
        // is two advances wide, and "__" is one, as its second underscore is an ordinary
        // character.
        const bool mark = (flags & 0x2) != 0 && text[n] == u'_' && !(n > 0 && text[n - 1] == u'_');
        const float next = mark ? x : x + advance;
        // The small tolerance lets a text fit into exactly its own measured width despite
        // rounding. Example: scale 20 gives an advance of 10, so "abcd" within 35 stops before the
        // fourth character with a count of 3 and a width of 30.
        if (next > maxWidth + 1e-4f) break;
        x = next;
        ++n;
    }
    *width = x;
    return n;
}

} // namespace

const GrFakeFont& GrFakeFontRec(uint32_t id) { return g().fonts.at(id - 1); }

std::vector<uint32_t> GrFakeTextModels()
{
    std::vector<uint32_t> ids;
    // Walks every index issued since the reset, so the ids come out in creation order. Dead text
    // models are listed too until their records are dropped.
    for (uint32_t i = 0; i < g().models.size(); ++i) {
        const GrFakeModel* record = g().models.Find(i);
        if (record != nullptr && record->isText) ids.push_back(i + 1);
    }
    return ids;
}

HGrFont GrFontCreate(uint32_t outlined, const uint32_t* cellSize)
{
    GrFakeFont record;
    record.size[0] = cellSize[0];
    record.size[1] = cellSize[1];
    const HGrFont font = NewFont(std::move(record));
    // Whether the font is outlined appears in the log alone; the record keeps just the cell size.
    GrFakeRecord("GrFontCreate", {GrFakeIdOf(font), outlined, cellSize[0], cellSize[1]}, {});
    return font;
}

HGrFont GrFontCreateBuiltin()
{
    GrFakeFont record;
    record.builtin = true;
    record.size[0] = 7;
    record.size[1] = 14;
    const HGrFont font = NewFont(std::move(record));
    GrFakeRecord("GrFontCreateBuiltin", {GrFakeIdOf(font)}, {});
    return font;
}

void GrFontAddRange(HGrFont font, uint32_t first, uint32_t end, const char16_t* path)
{
    GrFakeRecord("GrFontAddRange", {GrFakeIdOf(font), first, end}, {});
    // The path goes to the record and not to the log, so tests on font files must read the font's
    // ranges.
    FontRec(font).ranges.push_back({first, end, path});
}

void GrFontGetSize(HGrFont font, uint32_t* out)
{
    const GrFakeFont& record = FontRec(font);
    out[0] = record.size[0];
    out[1] = record.size[1];
}

void GrFontMeasure(HGrFont font, const char16_t* text, int32_t length, float maxWidth, float scale, uint32_t flags,
                   uint32_t* count, float* width)
{
    EXPECT_NE(font, nullptr);
    EXPECT_NE(text, nullptr);
    EXPECT_GT(scale, 0.0f);
    // Called just for its check that the font belongs to the present test; the widths depend on
    // the scale and not on the font.
    FontRec(font);
    float measured = 0.0f;
    const uint32_t n = FakeMeasure(text, length, maxWidth, scale, flags, &measured);
    if (count != nullptr) *count = n;
    if (width != nullptr) *width = measured;
}

HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, int32_t length, float scale, const float* origin,
                          const float* clip, const uint32_t* colour, uint32_t flags)
{
    EXPECT_NE(text, nullptr);
    EXPECT_GT(scale, 0.0f);
    GrFakeModel record;
    record.isText = true;
    record.font = ObjectOf(font, kFontKey)->m_id;
    // A negative length takes the text up to its terminator; otherwise exactly that many
    // characters are copied, so the caller's buffer must hold them.
    const uint32_t n = length < 0 ? StrLenW(text) : uint32_t(length);
    record.text.assign(text, text + n);
    record.lineHeight = scale;
    record.origin[0] = origin[0];
    record.origin[1] = origin[1];
    std::copy(clip, clip + 4, record.clip);
    record.colour = *colour;
    record.effects = flags;
    // Text models start on layer 6, until GrModelSetLayer gives them another.
    record.layer = 6;
    // As in GrModelCreate, the id is the size before the push plus one, so text and geometry
    // models share one numbering.
    auto* const object = new FakeObject('m', uint32_t(g().models.size() + 1));
    g().models.push_back(std::move(record));
    GrFakeRecord("GrFontBuildModel", {object->m_id}, {});
    const HGrModel handle = HandleCreate(object, u"HGrModel", kModelKey, ModelClosed, ModelDuplicated);
    g().modelHandles[handle] = object->m_id;
    return handle;
}

// Input-method commands: recorded, and handed to the shell's input-method
// layer for the window given to GrFakeSetImeWindow, as the back end does.
namespace {
// Kept outside the fake's state, so GrFakeReset does not clear it: a test that sets a window must
// set null again before the window goes away.
HHostWnd& FakeImeWindow()
{
    static HHostWnd wnd = nullptr;
    return wnd;
}
}  // namespace

void GrFakeSetImeWindow(HHostWnd wnd) { FakeImeWindow() = wnd; }

void GrDeviceImeCommand(HGrDevice device, uint32_t command, uint32_t value1, uint32_t value2)
{
    CheckDevice(device);
    GrFakeRecord("GrDeviceImeCommand", {command, value1, value2}, {});
    // The command is logged before it is passed on, so calls the input-method layer makes in
    // response follow it in the log. With no window set, the command is just recorded.
    if (FakeImeWindow() != nullptr) ImeCommand(FakeImeWindow(), command, value1, value2);
}
