// MdlFx: the effects of model instances (see MdlFx.h).
//
// How the file's effect records map onto the engine's objects:
// - emitter (88 bytes): the cloud gets the flags at 0, the size at 16, the
//   drag at 24, the force at 28, the gravity at 40 and the lifetime range at
//   52; the option count at 60 and the words at 64, 68, 72 with the float at
//   76 are its texture atlas (columns, rows, first cell, frames, rate); its
//   key entries are collision planes (16-byte plane, kind, friction);
// - emitter shape (80 bytes): the link location it is bound to at 16, the
//   kind at 20, the interval at 24, the extent range at 28, the velocity at
//   36, the follow, outward, scatter and mass ranges at 48, 56, 64, 72;
// - lightning (48 bytes): options at 0 (bit 2 handed to the bolt, bit 1 the
//   sources and bit 0 the targets' height from the model's lightning
//   points), the lifetime range at 8, the reshape rate at 16, the segment
//   count at 20, the scroll rate, texture length, width and jitter at 24-36;
//   its end points (24 bytes: link location, kind, interval, extent range,
//   target mask) are the bolt's sources, its shapes (16 bytes: link
//   location, kind, extent range) its targets;
// - cloth (46 bytes and its arrays): the weight at 13 (float) and the
//   iteration count at 17; table A holds the palette sizes, table B the
//   transform indices, the word table the bone of each locked (or every)
//   vertex; a collider is {transform, shape, point, axis, radius};
// - streak segment (84 bytes): options at 0 (the low three bits are the
//   trail's flags; bit 3 plays the colour track at the sequence time), the
//   streak at 4, its slot at 8, the two link locations at 12 and 16, the two
//   endpoint vectors at 20 (six floats), the lifetime, interval and texture
//   scale at 68, 72, 76 and the colour key at 80.
#include "Engine/Model/MdlFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlPose.h"

namespace {

// Model time units to seconds.
constexpr float kSeconds = 0.00001f;
// The fixed offsets the bolts' sources and targets start at before their
// first update.
constexpr float kSourceStart = -100.0f;
constexpr float kTargetStart = 100.0f;
// Device capability: the cloth may keep its normals as they are.
constexpr uint32_t kCapsClothNormals = 0x40;
// Cloth flags of the file.
constexpr uint32_t kClothTwoSided = 0x01;
// Without the reduced mesh ViewOf sets h to 0, CheckCloth skips the tests on that mesh and
// CreateCloth adds no second level of detail.
constexpr uint32_t kClothNoReduced = 0x02;
// Besides sizing the word table, this bit turns on GR_CLOTH_SKINNED, and only with it does
// CreateCloth hand over the skin weights.
constexpr uint32_t kClothAllWords = 0x40;
// Lightning options: sources and targets at the model's lightning points;
// targets take the height of the target point.
constexpr uint32_t kBoltPoints = 0x02;
// Independent of kBoltPoints: a target can stay at its link location in x and y and still take z
// from the target point.
constexpr uint32_t kBoltTargetHeight = 0x01;
// Read only in CreateBolts; the other two bits are read again on each lightning update.
constexpr uint32_t kBoltRandomOffset = 0x04;
// Streak segment option: the colour track plays at the sequence time.
constexpr uint32_t kStreakSequenceColour = 0x08;
// Material second flag word: a cloud's or bolt's colours come from its own
// colour track.
constexpr uint32_t kMaterialOwnColours = 0x01;
// Vector slots of the lightning points.
constexpr uint32_t kSlotSource = 1;
constexpr uint32_t kSlotTarget = 2;

// Global cloth overrides (0: each piece's own); nothing sets them.
float g_clothWeight = 0;
// Because 0 means no override, neither global can force a value of 0 on a piece.
int32_t g_clothIterations = 0;

Vec3 V3(const uint8_t* p) { return {ModelGetFloat(p), ModelGetFloat(p + 4), ModelGetFloat(p + 8)}; }

// Copies the pair without checking its order; MdlFxCheck has to have passed the record for out[0]
// <= out[1] to hold.
void Range(const uint8_t* p, float out[2]) {
    out[0] = ModelGetFloat(p);
    out[1] = ModelGetFloat(p + 4);
}

// A {min, max} range the engine takes: min <= max (NaN fails).
bool RangeOk(const uint8_t* p) { return ModelGetFloat(p) <= ModelGetFloat(p + 4); }

// count floats from p, none infinite or not a number.
bool Finite(const uint8_t* p, uint32_t count) {
    // A count of 0 gives true. The 4-byte steps must cover float fields only, so callers split a
    // record into runs around its integer fields.
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(ModelGetFloat(p + 4 * i)))
            return false;
    return true;
}

// Limits on what a model file may ask of the engine: the particles an
// emitter shape keeps alive (its longest lifetime over its interval), the
// points of a streak trail, a bolt's inner points and lifetime.
constexpr float kMaxShapeParticles = 100000;
// Compared with a segment's lifetime over its interval: 2 s at 0.5 s is 4 points, while 5 s at
// 0.001 s is about 5000 and is refused.
constexpr float kMaxTrailPoints = 4096;
constexpr uint32_t kMaxBoltSegments = 1024;
constexpr float kMaxBoltLifetime = 1000;
// Bounds the longest lifetime over the interval, times the segment count plus one. A lifetime of
// 100 s, an interval of 0.5 s and 20 segments give 200 * 21 = 4200 points.
constexpr float kMaxBoltPoints = 1000000;
// The engine's shortest firing interval of a source.
constexpr float kMinBoltInterval = 0.01f;

// The cloth record's counts and arrays (the variable part's layout).
struct ClothView {
    // The scalars are widened copies, but the pointers below lead into the file's own bytes: a
    // view is valid only while the record's memory is, and its arrays may be unaligned.
    uint32_t a, b, flags, s, nv, ni, nl, nc, nw, nf, nr, nrv, nri, h, w;
    const uint8_t *tableA, *tableB, *words, *vertices, *indices, *colliders, *weights, *full, *fullRest, *reduced,
        *reducedRest, *reducedIndices, *bindWeights, *bindTris;
};

// Decodes the fixed 46-byte head, then walks the arrays behind it in file order. It checks nothing
// and knows no end of the data, so the record's length must have been established beforehand.
// CheckCloth and CreateCloth both go through it and therefore agree on the layout.
ClothView ViewOf(const uint8_t* r) {
    ClothView c;
    c.a = ModelGet32(r);
    c.b = ModelGet32(r + 4);
    c.flags = r[12];
    c.s = r[19];
    c.nv = ModelGet16(r + 20);
    c.ni = ModelGet32(r + 22);
    c.nl = ModelGet32(r + 26);
    c.nc = ModelGet32(r + 30);
    c.nw = ModelGet16(r + 34);
    c.nf = ModelGet16(r + 36);
    c.nr = ModelGet16(r + 38);
    c.nrv = ModelGet16(r + 40);
    c.nri = ModelGet32(r + 42);
    // The vertices the reduced mesh leaves out, each bound to it by three weights and three 16-bit
    // indices. With 100 vertices and 40 reduced ones, h is 60, so bindWeights takes 720 bytes and
    // bindTris 360.
    c.h = (c.flags & kClothNoReduced) ? 0 : c.nv - c.nrv;
    // One word per vertex or one per locked vertex: with 100 vertices of which 10 are locked, the
    // table takes 400 or 40 bytes, and each later array shifts accordingly.
    c.w = (c.flags & kClothAllWords) ? c.nv : c.nl;
    const uint8_t* p = r + 46;
    // Returns the current position and steps past the array. The sizes are computed in 64 bits so
    // that a large 32-bit count cannot wrap in the multiplication.
    auto take = [&p](uint64_t bytes) {
        const uint8_t* const at = p;
        p += bytes;
        return at;
    };
    // The order of these calls is the file layout. Moving, dropping or resizing one makes every
    // array after it start at the wrong byte.
    c.tableA = take(4ull * c.a);
    c.tableB = take(4ull * c.b);
    c.words = take(4ull * c.w);
    // Three position floats and two floats per texture-coordinate set: 20 bytes a vertex with one
    // set, 44 with four.
    c.vertices = take((12ull + 8ull * c.s) * c.nv);
    c.indices = take(2ull * c.ni);
    c.colliders = take(36ull * c.nc);
    c.weights = take(4ull * c.nw);
    c.full = take(4ull * c.nf);
    c.fullRest = take(4ull * c.nf);
    c.reduced = take(4ull * c.nr);
    c.reducedRest = take(4ull * c.nr);
    c.reducedIndices = take(2ull * c.nri);
    c.bindWeights = take(12ull * c.h);
    c.bindTris = take(6ull * c.h);
    return c;
}

// Reads unaligned 16-bit values and stops at the first one that reaches limit. No values at all
// pass, which lets empty index and constraint arrays through.
bool HalvesBelow(const uint8_t* p, uint64_t count, uint32_t limit) {
    for (uint64_t i = 0; i < count; ++i)
        if (ModelGet16(p + 2 * i) >= limit)
            return false;
    return true;
}

// Returns null for an acceptable piece, otherwise the text of the first fault. slots is the number
// of transforms the model has, including the root slot if it is in use. CreateCloth repeats none
// of these tests.
const char* CheckCloth(const uint8_t* r, uint32_t slots) {
    const ClothView c = ViewOf(r);
    if (c.s < 1 || c.s > 4)
        return "a cloth piece with other than 1 to 4 texture-coordinate sets";
    if (c.nl > c.nv || c.nv == 0)
        return "a cloth piece with more locked vertices than vertices";
    // Three indices make a triangle, so a remainder means a cut-off one; each index must name one
    // of the nv vertices.
    if (c.ni % 3 || !HalvesBelow(c.indices, c.ni, c.nv))
        return "a cloth piece whose indices leave its vertices";
    // A constraint is a pair of vertex indices, hence twice nf values to test.
    if (!HalvesBelow(c.full, 2ull * c.nf, c.nv))
        return "a cloth constraint beyond the vertices";
    const uint32_t iterations = r[17];
    if (iterations < 1 || iterations > 31)
        return "a cloth iteration count outside 1 to 31";
    // Written as a negated comparison so that NaN is refused too. MdlClothForce divides by this
    // weight, so 0 must not get through.
    if (!(ModelGetFloat(r + 13) > 0))
        return "a cloth weight not above 0";
    // One palette: the word table's bones index its transforms.
    uint64_t palette = 0;
    // Adds up the palette sizes in 64 bits; together they must use up table B exactly. Sizes 3 and
    // 2, for instance, need five transform indices there.
    for (uint32_t i = 0; i < c.a; ++i) {
        const uint32_t size = ModelGet32(c.tableA + 4 * i);
        if (size < 1 || size > 4)
            return "a cloth palette of other than 1 to 4 transforms";
        palette += size;
    }
    // Refusing a piece without palettes also guarantees that table A has the first entry the word
    // test below reads.
    if (c.a == 0 || palette != c.b)
        return "a cloth piece whose palettes do not match its transforms";
    for (uint32_t i = 0; i < c.b; ++i)
        if (ModelGet32(c.tableB + 4 * i) >= slots)
            return "a cloth transform beyond the model's transforms";
    // The limit is the size of the first palette alone: with palette sizes 3 and 2 a word may be 0
    // to 2, although table B holds five transforms.
    for (uint32_t i = 0; i < c.w; ++i)
        if (ModelGet32(c.words + 4 * i) >= ModelGet32(c.tableA))
            return "a cloth bone beyond its palette";
    if (!(c.flags & kClothNoReduced)) {
        // The reduced mesh must have at least as many vertices as are locked. Its triangles, its
        // constraint pairs and the three binding indices of each left-out vertex all have to stay
        // within its nrv vertices.
        if (c.nrv < c.nl || c.nri % 3 || !HalvesBelow(c.reducedIndices, c.nri, c.nrv) ||
            !HalvesBelow(c.reduced, 2ull * c.nr, c.nrv) || !HalvesBelow(c.bindTris, 3ull * c.h, c.nrv))
            return "a cloth reduced mesh beyond its vertices";
    }
    // A collider takes 36 bytes: transform at 0, shape at 4, point at 8, axis at 20 and radius at
    // 32. Shape numbers up to GR_CLOTH_SPHERE are accepted.
    for (uint32_t i = 0; i < c.nc; ++i) {
        const uint8_t* const k = c.colliders + 36 * i;
        if (ModelGet32(k + 4) > GR_CLOTH_SPHERE || ModelGet32(k) >= slots)
            return "a cloth collider of an unknown shape or transform";
    }
    return nullptr;
}

// The track set A row (1-based) of a colour key, 0 for none.
uint32_t ColourRow(const ModelSkeleton& k, uint32_t key) {
    // Key 0 means no colour track. When several rows share a key the first wins; a key found
    // nowhere gives 0 as well, so callers cannot tell it from no key.
    if (key)
        for (uint32_t i = 0; i < k.trackSets[0].size(); ++i)
            if (k.trackSets[0][i].key == key)
                return i + 1;
    return 0;
}

// A track's times in seconds and its 4-byte values as words.
void Keys(const ModelTrackRecord& r, std::vector<float>* times, std::vector<uint32_t>* values) {
    // Appends to both vectors, so callers pass empty ones. Times are signed file units: 100000
    // becomes about 1 second. The values stay raw 32-bit words, used as colours by some callers
    // and as float bits by another.
    for (uint32_t i = 0; i < r.count; ++i) {
        times->push_back(float(int32_t(ModelGet32(r.times + 4 * i))) * kSeconds);
        values->push_back(ModelGet32(r.values + 4 * i));
    }
}

// The colour track row of a material whose colours come from its track.
const ModelTrackRecord* OwnColours(const CModelInstance* m, uint32_t material) {
    // material must be a valid index into geo.materials. The result points into the skeleton's
    // track set and lives only as long as that vector is unchanged.
    const ModelGeometry& geo = m->geometry->geometry;
    const std::vector<uint32_t>& rows = m->geometry->build.colourRows;
    const std::vector<ModelTrackRecord>& setA = m->skeleton->skeleton.trackSets[0];
    if (!(geo.materials[material].flags2 & kMaterialOwnColours) || material >= rows.size())
        return nullptr;
    const uint32_t row = rows[material];
    // Rows are 1-based: row 1 is setA[0], and row 0 means the material has no track. A row past
    // the set or a track without keys also gives null, so callers can rely on at least one key.
    return row && row <= setA.size() && setA[row - 1].count ? &setA[row - 1] : nullptr;
}

// Makes one cloud per emitter record, then adds the shapes to those clouds. For each cloud one
// handle and one material index are appended, so sources and materials stay parallel.
void CreateClouds(CModelInstance* m, const char16_t* shown, std::vector<HHandle>* sources,
                  std::vector<uint32_t>* materials) {
    const ModelGeometry& geo = m->geometry->geometry;
    const ModelSkeleton& k = m->skeleton->skeleton;
    // Runs on across all emitters, since their planes lie back to back. If emitter 0 has two,
    // emitter 1 starts at key 2: byte 32 of the planes, byte 8 of the frictions and of the kinds.
    uint32_t key = 0;
    for (uint32_t e = 0; e < geo.emitterCount; ++e) {
        const uint8_t* const r = geo.emitters + 88 * e;
        const int32_t bone = int32_t(ModelGet32(r + 4));
        // A negative bone stands for the model's root, whose transform slot comes right after
        // those of the bones.
        const uint32_t slot = bone < 0 ? geo.transformSlots : uint32_t(bone);
        float lifetime[2];
        Range(r + 52, lifetime);
        ModelEmitterCloud cloud;
        cloud.cloud = GrCloudCreate(slot, V3(r + 28), ModelGetFloat(r + 16), V3(r + 40), ModelGetFloat(r + 24),
                                    lifetime, 0, nullptr, ModelGet32(r));
        const uint32_t scaleKey = ModelGet32(r + 12);
        if (scaleKey) {
            const ModelTrackRecord* track = nullptr;
            // Searches track set B for the scale key; the test on track keeps the first of several
            // matches.
            for (const ModelTrackRecord& t : k.trackSets[1])
                if (t.key == scaleKey && !track)
                    track = &t;
            // A missing or empty track is logged but does not stop the build: the cloud keeps the
            // size it was created with.
            if (track && track->count) {
                std::vector<float> times;
                std::vector<uint32_t> words;
                Keys(*track, &times, &words);
                // Keys delivers the sizes as raw words; copying the bytes turns them back into
                // floats without converting their numeric value.
                std::vector<float> sizes(words.size());
                std::memcpy(sizes.data(), words.data(), 4 * words.size());
                GrCloudSetSizes(cloud.cloud, track->count, times.data(), sizes.data());
            } else {
                LogMsg(LOG_LEVEL_ERROR, "%S: missing cloud scale anim", shown);
            }
        }
        const uint32_t keys = ModelGet32(r + 84);
        if (keys) {
            std::vector<float> planes(4ull * keys), frictions(keys);
            std::vector<uint32_t> kinds(keys);
            std::memcpy(planes.data(), geo.keys + 16ull * key, 16ull * keys);
            std::memcpy(frictions.data(), geo.keyValues + 4ull * key, 4ull * keys);
            std::memcpy(kinds.data(), geo.keyKinds + 4ull * key, 4ull * keys);
            GrCloudSetPlanes(cloud.cloud, keys, planes.data(), kinds.data(), frictions.data());
            key += keys;
        }
        // A first word of 0 means no texture atlas. MdlFxCheck refuses an atlas whose second word
        // is 0.
        if (ModelGet32(r + 60))
            GrCloudSetFrames(cloud.cloud, ModelGet32(r + 60), ModelGet32(r + 64), ModelGet32(r + 68),
                             ModelGet32(r + 72), ModelGetFloat(r + 76));
        const uint32_t material = ModelGet32(r + 8);
        if (const ModelTrackRecord* colours = OwnColours(m, material)) {
            std::vector<float> times;
            std::vector<uint32_t> values;
            Keys(*colours, &times, &values);
            GrCloudSetColors(cloud.cloud, colours->count, times.data(), values.data());
        }
        m->clouds.push_back(cloud);
        sources->push_back(cloud.cloud);
        materials->push_back(material);
    }
    // The shapes in the reader's order (by link location), each an emitter
    // of its emitter's cloud; shapes no emitter owns are left out.
    for (const ModelEmitterShape& s : geo.shapes) {
        if (s.emitter >= geo.emitterCount) {
            // The placeholder keeps shapeEmitters parallel to geo.shapes. Skipping the entry would
            // shift each later shape onto another shape's emitter number; users of the list test
            // for a negative number instead.
            m->shapeEmitters.push_back(-1);
            continue;
        }
        const uint8_t* const r = s.record;
        float extent[2], follow[2], outward[2], scatter[2], mass[2];
        Range(r + 28, extent);
        Range(r + 48, follow);
        Range(r + 56, outward);
        Range(r + 64, scatter);
        Range(r + 72, mass);
        // The stored result is the shape's number within its own cloud, not within the model, so
        // it is only meaningful together with s.emitter.
        m->shapeEmitters.push_back(GrCloudAddEmitter(m->clouds[s.emitter].cloud, ModelGet32(r + 20),
                                                     ModelGetFloat(r + 24), extent, V3(r + 36), follow, outward,
                                                     scatter, mass));
    }
}

// Builds one cloth per record in file order, so m->cloth[i] belongs to geo.cloth[i], a pairing
// MdlFxUpdateCloth depends on. The records must have passed CheckCloth.
void CreateCloth(CModelInstance* m, std::vector<HHandle>* sources, std::vector<uint32_t>* materials) {
    const ModelGeometry& geo = m->geometry->geometry;
    const uint32_t caps = GrDeviceGetState(nullptr, 18);
    for (const uint8_t* r : geo.cloth) {
        const ClothView c = ViewOf(r);
        // The file's arrays are unaligned: the engine gets aligned copies.
        auto words = [](const uint8_t* p, uint64_t n) {
            // With no elements the copy is skipped, so memcpy never gets the null pointer an empty
            // vector may return.
            std::vector<uint32_t> out(n);
            if (n)
                std::memcpy(out.data(), p, 4 * n);
            return out;
        };
        auto floats = [](const uint8_t* p, uint64_t n) {
            std::vector<float> out(n);
            if (n)
                std::memcpy(out.data(), p, 4 * n);
            return out;
        };
        auto halves = [](const uint8_t* p, uint64_t n) {
            std::vector<uint16_t> out(n);
            if (n)
                std::memcpy(out.data(), p, 2 * n);
            return out;
        };
        const std::vector<uint32_t> tableA = words(c.tableA, c.a), tableB = words(c.tableB, c.b),
                                    bones = words(c.words, c.w);
        // The same size as in ViewOf, counted in floats: five per vertex with one
        // texture-coordinate set.
        const std::vector<float> vertices = floats(c.vertices, (3ull + 2ull * c.s) * c.nv);
        const std::vector<uint16_t> indices = halves(c.indices, c.ni);
        uint32_t options = 0;
        if (c.flags & kClothTwoSided)
            options |= GR_CLOTH_TWO_SIDED;
        // Normalizing is asked for only when the device lacks the capability to take the normals
        // as they are.
        if (!(caps & kCapsClothNormals))
            options |= GR_CLOTH_NORMALIZE;
        if (c.flags & kClothAllWords)
            options |= GR_CLOTH_SKINNED;
        const HGrCloth cloth = GrClothCreate(c.s, c.nv, vertices.data(), c.ni, indices.data(), c.nl,
                                             bones.empty() ? nullptr : bones.data(), c.a, tableA.data(), c.b,
                                             tableB.data(), options);
        // Level 0 is the full mesh. The temporary arrays here and below last until the end of the
        // call's full expression, so the pointers are good during the call only.
        GrClothSetConstraints(cloth, 0, c.nf, halves(c.full, 2ull * c.nf).data(), floats(c.fullRest, c.nf).data());
        // The reduced mesh is added as a further level before its constraints are set on level 1.
        if (!(c.flags & kClothNoReduced)) {
            GrClothAddLod(cloth, c.nrv, c.nri, halves(c.reducedIndices, c.nri).data(),
                          floats(c.bindWeights, 3ull * c.h).data(), halves(c.bindTris, 3ull * c.h).data());
            GrClothSetConstraints(cloth, 1, c.nr, halves(c.reduced, 2ull * c.nr).data(),
                                  floats(c.reducedRest, c.nr).data());
        }
        for (uint32_t i = 0; i < c.nc; ++i) {
            const uint8_t* const k = c.colliders + 36 * i;
            GrClothAddCollider(cloth, ModelGet32(k + 4), ModelGet32(k), V3(k + 8), V3(k + 20), ModelGetFloat(k + 32));
        }
        if ((c.flags & kClothAllWords) && c.nw) {
            // Weights exist for the free vertices only: 100 vertices with 10 locked need exactly
            // 90. Any other count is logged and the cloth is kept without weights.
            if (c.nw == c.nv - c.nl)
                GrClothSetSkinWeights(cloth, c.nw, floats(c.weights, c.nw).data());
            else
                LogMsg(LOG_LEVEL_ERROR, "Model: a cloth piece of %u free vertices with %u weights; the weights are left out",
                       c.nv - c.nl, c.nw);
        }
        m->cloth.push_back(cloth);
        sources->push_back(cloth);
        materials->push_back(ModelGet32(r + 8));
    }
}

void CreateBolts(CModelInstance* m, std::vector<HHandle>* sources, std::vector<uint32_t>* materials) {
    const ModelGeometry& geo = m->geometry->geometry;
    // Both cursors run through all bolts, because the file stores end points and shapes back to
    // back. If bolt 0 has two sources, bolt 1's first source is at byte 48.
    const uint8_t* end = geo.endPoints;
    const uint8_t* shape = geo.boltShapes;
    for (uint32_t i = 0; i < geo.lightningCount; ++i) {
        const uint8_t* const r = geo.lightning + 48 * i;
        float lifetime[2];
        Range(r + 8, lifetime);
        const HGrLightning bolt = GrLightningCreate(
            geo.transformSlots, lifetime, ModelGetFloat(r + 16), ModelGet32(r + 20), ModelGetFloat(r + 24),
            ModelGetFloat(r + 28), ModelGetFloat(r + 32), ModelGetFloat(r + 36),
            (ModelGet32(r) & kBoltRandomOffset) ? GR_LIGHTNING_RANDOM_OFFSET : 0);
        for (uint32_t j = 0; j < ModelGet32(r + 40); ++j, end += 24) {
            float extent[2];
            Range(end + 12, extent);
            // The link location is not looked up here; MdlFxUpdateLightning puts in the real
            // position. Sources are added in file order, so the update can address them by the
            // same index j.
            GrLightningAddSource(bolt, ModelGet32(end + 4), ModelGetFloat(end + 8), extent, {kSourceStart, 0, 0},
                                 ModelGet32(end + 20));
        }
        for (uint32_t j = 0; j < ModelGet32(r + 44); ++j, shape += 16) {
            float extent[2];
            Range(shape + 8, extent);
            GrLightningAddTarget(bolt, ModelGet32(shape + 4), extent, {kTargetStart, 0, 0});
        }
        const uint32_t material = ModelGet32(r + 4);
        if (const ModelTrackRecord* colours = OwnColours(m, material)) {
            std::vector<float> times;
            std::vector<uint32_t> values;
            Keys(*colours, &times, &values);
            GrLightningSetColors(bolt, colours->count, times.data(), values.data());
        }
        m->bolts.push_back(bolt);
        sources->push_back(bolt);
        materials->push_back(material);
    }
}

// Three passes. The streaks come first because a segment names its streak by index and a trail is
// added to an existing streak; the last pass appends handles and materials, one per streak rather
// than per segment.
void CreateStreaks(CModelInstance* m, std::vector<HHandle>* sources, std::vector<uint32_t>* materials) {
    const ModelGeometry& geo = m->geometry->geometry;
    for (uint32_t i = 0; i < geo.streakCount; ++i) {
        // A streak record has 16 bytes, with the material at 4 and the bone at 8; a negative bone
        // selects the root slot.
        const int32_t bone = int32_t(ModelGet32(geo.streaks + 16 * i + 8));
        m->streaks.push_back(GrStreakCreate(bone < 0 ? geo.transformSlots : uint32_t(bone)));
    }
    for (uint32_t i = 0; i < geo.segmentCount; ++i) {
        const uint8_t* const r = geo.segments + 84 * i;
        ModelStreakPoint point;
        // The mask keeps bit 3 from the engine, since that option is evaluated in
        // MdlFxUpdateStreaks. MdlFxCheck has made sure that the streak index is in range.
        point.trail = GrStreakAddTrail(m->streaks[ModelGet32(r + 4)], ModelGet32(r) & 0x07, ModelGetFloat(r + 68),
                                       ModelGetFloat(r + 72), ModelGetFloat(r + 76));
        point.colourRow = ColourRow(m->skeleton->skeleton, ModelGet32(r + 80));
        // Copies the six endpoint floats as bytes, as the record need not be aligned.
        std::memcpy(point.ends, r + 20, sizeof(point.ends));
        m->streakPoints.push_back(point);
    }
    for (uint32_t i = 0; i < geo.streakCount; ++i) {
        sources->push_back(m->streaks[i]);
        materials->push_back(ModelGet32(geo.streaks + 16 * i + 4));
    }
}

// Moves one list's sounds through the top of stack 2; true when any is left.
bool MoveList(std::vector<ModelAttachedSound>* list) {
    // The index advances only past a sound that stays. A finished one is replaced by the last
    // entry, which must then be examined at the same index; the order of the list is not kept.
    for (size_t i = 0; i < list->size();) {
        ModelAttachedSound& s = (*list)[i];
        Vec3 at = {s.local[0], s.local[1], s.local[2]};
        // Relies on the caller having loaded the model's transform on top of the stack, as
        // MdlFxMoveSounds does. The local position is copied first, so the stored one stays
        // unchanged for the next move.
        GrTransTransformPoints(GR_STACK_MODEL, 0, 1, &at);
        if (SndSetPosition(s.sound, &at)) {
            ++i;
            continue;
        }
        HandleCloseSafe(s.sound);
        (*list)[i] = list->back();
        list->pop_back();
    }
    return !list->empty();
}

// The model's transform rows (scale 1) as a matrix and its general inverse.
void ModelRowsInverse(const CModelInstance* m, GrMatrix* inverse) {
    // Undoes the model's position and orientation. As the rows are made with scale 1, a scale of
    // the model is not undone here.
    float rows[3][4];
    ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
    GrMatrixFromRows(inverse, {rows[0][0], rows[0][1], rows[0][2], rows[0][3]},
                     {rows[1][0], rows[1][1], rows[1][2], rows[1][3]}, {rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
    GrMatrixInvert(inverse);
}

// link is not checked: it must be below the number of link points, which MdlFxCheck tests against
// the skeleton for lightning and streak records.
Vec3 LinkPosition(const CModelInstance* m, uint32_t link) {
    const float* const p = m->links[link].position;
    return {p[0], p[1], p[2]};
}

}  // namespace

// Has to run before MdlFxCreate, whose steps and the later updates index and divide by file values
// without testing them again. It returns null if all is well, otherwise the first fault found.
const char* MdlFxCheck(const ModelGeometry& geo, const ModelSkeleton& k) {
    // The model's transform slots: the bones' and, when a source uses it,
    // the root slot after them.
    const uint32_t slots = geo.transformSlots + ((geo.flags & MDL_GEO_ROOT_TRANSFORM) ? 1 : 0);
    for (uint32_t e = 0; e < geo.emitterCount; ++e) {
        const uint8_t* const r = geo.emitters + 88 * e;
        // The nine floats from 24 are drag, force, gravity and the lifetime range; the size at 16
        // and the rate at 76 are tested apart because integers lie in between.
        if (!Finite(r + 16, 1) || !Finite(r + 24, 9) || !Finite(r + 76, 1))
            return "an emitter value that is not a finite number";
        // A minimum above 0 that does not pass the maximum makes the maximum positive as well.
        if (!(ModelGetFloat(r + 52) > 0) || !RangeOk(r + 52))
            return "an emitter lifetime not above 0";
        if (ModelGet32(r + 60) && ModelGet32(r + 64) == 0)
            return "an emitter texture atlas without rows";
    }
    for (uint32_t i = 0; i < geo.keyCount; ++i)
        if (ModelGet32(geo.keyKinds + 4 * i) > GR_CLOUD_KILL)
            return "an emitter plane of an unknown kind";
    for (const ModelEmitterShape& s : geo.shapes) {
        const uint8_t* const r = s.record;
        // Fourteen floats reach from the interval at 24 to the end of the 80-byte record.
        if (!Finite(r + 24, 14))
            return "an emitter shape value that is not a finite number";
        // Comes before the division by the interval below, which needs it to be above 0.
        if (!(ModelGetFloat(r + 24) > 0) || !(ModelGetFloat(r + 72) > 0))
            return "an emitter shape whose interval or mass is not above 0";
        // Offset 56 is the longest lifetime of the owning emitter. With 1000 s and an interval of
        // 1/128 s the quotient is 128000 and the model is refused. Shapes without an owner are
        // exempt, since no cloud gets them.
        if (s.emitter < geo.emitterCount &&
            ModelGetFloat(geo.emitters + 88 * s.emitter + 56) / ModelGetFloat(r + 24) > kMaxShapeParticles)
            return "an emitter shape that keeps too many particles alive";
        for (uint32_t at : {28u, 48u, 56u, 64u, 72u})
            if (!RangeOk(r + at))
                return "an emitter shape range whose minimum passes its maximum";
        // A skeleton without any link location is let through; MdlFxUpdateClouds then treats the
        // shape's missing link as live.
        if (r[16] >= k.linkCount && k.linkCount)
            return "an emitter shape bound to a link location the skeleton lacks";
    }
    for (const uint8_t* r : geo.cloth)
        if (const char* fault = CheckCloth(r, slots))
            return fault;
    // These cursors must advance exactly as in CreateBolts and MdlFxUpdateLightning, or the checks
    // would look at other end points than the ones used.
    const uint8_t* end = geo.endPoints;
    const uint8_t* shape = geo.boltShapes;
    for (uint32_t i = 0; i < geo.lightningCount; ++i) {
        const uint8_t* const r = geo.lightning + 48 * i;
        if (!Finite(r + 8, 3) || !Finite(r + 24, 4))
            return "a lightning value that is not a finite number";
        if (!RangeOk(r + 8) || ModelGet32(r + 20) == 0 || ModelGetFloat(r + 28) == 0)
            return "a lightning record without segments or texture length";
        if (ModelGet32(r + 20) > kMaxBoltSegments || ModelGetFloat(r + 12) > kMaxBoltLifetime)
            return "a lightning record of too many segments or too long a lifetime";
        // Each target has one bit in the 32-bit mask of MdlFxUpdateLightning, and this limit keeps
        // the shift there below 32.
        if (ModelGet32(r + 44) > GR_LIGHTNING_MAX_TARGETS)
            return "a lightning record with more than 32 targets";
        for (uint32_t j = 0; j < ModelGet32(r + 40); ++j, end += 24) {
            // Unlike an emitter shape, a bolt end gets no exemption when the skeleton has no link
            // locations: the update reads its link without a bounds test.
            if (!Finite(end + 8, 3) || !RangeOk(end + 12) || ModelGet32(end) >= k.linkCount)
                return "a lightning source beyond the link locations";
            // A source fires every interval (one of 0 or less never): the
            // bolts it keeps alive, each of its segments' points.
            const float interval = ModelGetFloat(end + 8);
            // An interval of 0 or less skips the division. The test against the shortest interval
            // comes first, so a tiny positive value is refused before it is divided by.
            if (interval > 0 && (interval < kMinBoltInterval ||
                                 ModelGetFloat(r + 12) / interval * float(ModelGet32(r + 20) + 1) > kMaxBoltPoints))
                return "a lightning source that keeps too many bolts alive";
        }
        for (uint32_t j = 0; j < ModelGet32(r + 44); ++j, shape += 16)
            if (!Finite(shape + 8, 2) || !RangeOk(shape + 8) || ModelGet32(shape) >= k.linkCount)
                return "a lightning target beyond the link locations";
    }
    for (uint32_t i = 0; i < geo.segmentCount; ++i) {
        const uint8_t* const r = geo.segments + 84 * i;
        if (ModelGet32(r + 4) >= geo.streakCount)
            return "a streak segment of a streak the model lacks";
        // Six endpoint floats from 20, then lifetime, interval and texture scale from 68.
        if (!Finite(r + 20, 6) || !Finite(r + 68, 3))
            return "a streak segment value that is not a finite number";
        if (!(ModelGetFloat(r + 68) > 0) || !(ModelGetFloat(r + 72) > 0))
            return "a streak segment whose lifetime or interval is not above 0";
        if (ModelGetFloat(r + 68) / ModelGetFloat(r + 72) > kMaxTrailPoints)
            return "a streak segment of too many trail points";
        if (ModelGet32(r + 12) >= k.linkCount || ModelGet32(r + 16) >= k.linkCount)
            return "a streak segment beyond the link locations";
    }
    return nullptr;
}

// The order matters: each step appends to sources and materials, and MdlFxUpdateCloth numbers the
// cloth pieces right after the emitters.
void MdlFxCreate(CModelInstance* m, const char16_t* shown, std::vector<HHandle>* sources,
                 std::vector<uint32_t>* materials) {
    CreateClouds(m, shown, sources, materials);
    CreateCloth(m, sources, materials);
    CreateBolts(m, sources, materials);
    CreateStreaks(m, sources, materials);
}

// Closes the handles first and then empties the lists, including the two that hold only numbers
// into the closed objects, so that no stale trail or emitter number remains.
void MdlFxRelease(CModelInstance* m) {
    for (ModelEmitterCloud& c : m->clouds)
        HandleCloseSafe(c.cloud);
    for (std::vector<HHandle>* list : {&m->cloth, &m->bolts, &m->streaks})
        for (HHandle& h : *list)
            HandleCloseSafe(h);
    m->clouds.clear();
    m->shapeEmitters.clear();
    m->cloth.clear();
    m->bolts.clear();
    m->streaks.clear();
    m->streakPoints.clear();
}

// Gives the child's surface emitters the parent's model to emit from. Nothing happens if the
// parent has no engine model, is not renderable or has no geosets.
void MdlFxBindSurfaceShapes(CModelInstance* child, const CModelInstance* parent) {
    if (!parent->grModel || !(parent->flags & MDL_INST_RENDERABLE))
        return;
    const ModelGeometry& geo = child->geometry->geometry;
    std::vector<uint32_t> parts(parent->geometry->geometry.geosets.size());
    // Lists every geoset of the parent: three geosets give 0, 1, 2.
    for (uint32_t i = 0; i < parts.size(); ++i)
        parts[i] = i;
    if (parts.empty())
        return;
    for (uint32_t s = 0; s < geo.shapes.size() && s < child->shapeEmitters.size(); ++s) {
        const ModelEmitterShape& shape = geo.shapes[s];
        // Skips shapes without an emitter, whose -1 must not be used as a number, and shapes of
        // any kind but surface.
        if (child->shapeEmitters[s] < 0 || ModelGet32(shape.record + 20) != GR_CLOUD_SURFACE)
            continue;
        GrCloudSetEmitterModel(child->clouds[shape.emitter].cloud, child->shapeEmitters[s], parent->grModel,
                               uint32_t(parts.size()), parts.data());
    }
}

// Visits exactly the shapes MdlFxBindSurfaceShapes would bind and replaces their model with null,
// so that they no longer refer to the parent's.
void MdlFxUnbindSurfaceShapes(CModelInstance* child) {
    const ModelGeometry& geo = child->geometry->geometry;
    const uint32_t none = 0;
    for (uint32_t s = 0; s < geo.shapes.size() && s < child->shapeEmitters.size(); ++s) {
        const ModelEmitterShape& shape = geo.shapes[s];
        if (child->shapeEmitters[s] < 0 || ModelGet32(shape.record + 20) != GR_CLOUD_SURFACE)
            continue;
        GrCloudSetEmitterModel(child->clouds[shape.emitter].cloud, child->shapeEmitters[s], nullptr, 1, &none);
    }
}

// Does its work only while MDL_INST_SOUNDS is set. The flag is cleared up front and set again only
// if a sound is left, so a model whose sounds have all ended costs nothing on later calls.
void MdlFxMoveSounds(CModelInstance* m) {
    if (!(m->flags & MDL_INST_SOUNDS))
        return;
    m->flags &= ~MDL_INST_SOUNDS;
    if (m->eventSounds.empty() && m->ambientSounds.empty())
        return;
    // MoveList reads the top of this stack, so the transform is loaded before both calls. The push
    // and the pop at the end must stay paired to leave the caller's top as it was.
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    float rows[3][4];
    ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
    GrTransLoadAxes(GR_STACK_MODEL, {rows[0][0], rows[0][1], rows[0][2], rows[0][3]},
                    {rows[1][0], rows[1][1], rows[1][2], rows[1][3]}, {rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
    if (MoveList(&m->eventSounds))
        m->flags |= MDL_INST_SOUNDS;
    // Ambient sounds keep the flag while any is listed.
    if (MoveList(&m->ambientSounds) || !m->ambientSounds.empty())
        m->flags |= MDL_INST_SOUNDS;
    GrTransPop(GR_STACK_MODEL, 1);
}

// Gathers time until a full step is due and then advances all clouds by the whole sum. Until then
// it returns 1, so a waiting model counts as active; afterwards the result tells whether any cloud
// or emitter still is.
uint32_t MdlFxUpdateClouds(CModelInstance* m, int32_t units, const float wind[3]) {
    m->cloudUnits += units;
    if (m->cloudUnits < MDL_CLOUD_STEP_UNITS)
        return 1;
    const ModelGeometry& geo = m->geometry->geometry;
    const float seconds = float(m->cloudUnits) * kSeconds;
    // Reset only after the sum was turned into seconds. Nothing is lost on a long frame, as the
    // step takes all the gathered time: 5000 units become 0.05 s.
    m->cloudUnits = 0;
    uint32_t active = 0;
    std::vector<uint32_t> marks;
    for (uint32_t e = 0; e < m->clouds.size(); ++e) {
        // The emitter's shapes by their number in its cloud.
        marks.clear();
        for (uint32_t s = 0; s < geo.shapes.size() && s < m->shapeEmitters.size(); ++s) {
            if (geo.shapes[s].emitter != e || m->shapeEmitters[s] < 0)
                continue;
            const uint32_t number = uint32_t(m->shapeEmitters[s]);
            // Grows the list to the highest number seen and fills gaps with 0, so that a number no
            // shape claims is off: numbers 0 and 2 give three marks with the middle one 0.
            if (marks.size() <= number)
                marks.resize(number + 1, 0);
            const uint32_t link = geo.shapes[s].record[16];
            // A link beyond the instance's list counts as live, which also keeps the index in
            // range.
            const bool live = link >= m->links.size() || m->links[link].live;
            // An emitter fires only if its cloud is enabled and its link is live.
            marks[number] = m->clouds[e].enabled && live ? 1 : 0;
            active |= marks[number];
        }
        // The cloud is updated even with all marks 0 or with no shapes, so particles already out
        // keep moving, and its result can keep the model active.
        active |= GrCloudUpdate(m->clouds[e].cloud, {wind[0], wind[1], wind[2]}, seconds, uint32_t(marks.size()),
                                marks.empty() ? nullptr : marks.data());
    }
    return active ? 1 : 0;
}

// Wind acts in inverse proportion to the weight, while the added z part grows with it. Wind (10,
// 0, 0) at weight 2 gives (5, 0, 1960). weight must not be 0.
void MdlClothForce(const float wind[3], float weight, float force[3]) {
    force[0] = wind[0] / weight;
    force[1] = wind[1] / weight;
    force[2] = wind[2] / weight + 980.0f * weight;
}

void MdlFxUpdateCloth(CModelInstance* m, int32_t units, uint32_t allowChanges, const float wind[3]) {
    if (m->cloth.empty())
        return;
    if (allowChanges) {
        // Either of bits 1 and 2 asks for level 1. Bit 3 remembers the level last set, so the
        // engine is called only on a change: 0x2 switches to level 1 and becomes 0xA, and the next
        // call does nothing.
        const uint32_t state = (m->buildFlags & 0x6) ? 1 : 0;
        if (state != ((m->buildFlags >> 3) & 1)) {
            for (HGrCloth cloth : m->cloth)
                GrClothSetLod(cloth, state);
            m->buildFlags = (m->buildFlags & ~0x8u) | (state << 3);
        }
    }
    const ModelGeometry& geo = m->geometry->geometry;
    // Cloth pieces are numbered after the geosets and the emitters: with 3 geosets and 2 emitters,
    // piece 0 is number 5. This must match the order in which MdlFxCreate appends the effects.
    const uint32_t first = uint32_t(geo.geosets.size()) + geo.emitterCount;
    for (uint32_t i = 0; i < m->cloth.size(); ++i) {
        const uint8_t* const r = geo.cloth[i];
        const uint32_t own = r[17];
        const uint32_t iterations = g_clothIterations ? uint32_t(g_clothIterations) : own;
        // The chosen weight goes both into the force and into the engine call, so an override
        // affects the two alike.
        const float weight = g_clothWeight != 0 ? g_clothWeight : ModelGetFloat(r + 13);
        float force[3];
        MdlClothForce(wind, weight, force);
        GrClothUpdate(m->cloth[i], iterations, float(units) * kSeconds, m->grModel, first + i,
                      {force[0], force[1], force[2]}, weight);
    }
}

// Moves the ends of each bolt to their current places, then advances it, and returns the combined
// results of the engine updates. A model without bolts returns 0 before any matrix work.
uint32_t MdlFxUpdateLightning(CModelInstance* m, int32_t units) {
    const ModelGeometry& geo = m->geometry->geometry;
    uint32_t alive = 0;
    if (m->bolts.empty())
        return alive;
    GrMatrix inverse;
    ModelRowsInverse(m, &inverse);
    const float* const s = m->vectors[kSlotSource];
    const float* const t = m->vectors[kSlotTarget];
    // The lightning points are brought through the inverse placement once for all bolts; they then
    // stand in directly for link positions.
    const Vec3 sourcePoint = GrMatrixTransformPoint(&inverse, {s[0], s[1], s[2]});
    const Vec3 targetPoint = GrMatrixTransformPoint(&inverse, {t[0], t[1], t[2]});
    const uint8_t* end = geo.endPoints;
    const uint8_t* shape = geo.boltShapes;
    for (uint32_t i = 0; i < m->bolts.size(); ++i) {
        const uint8_t* const r = geo.lightning + 48 * i;
        const uint32_t options = ModelGet32(r);
        ED_ASSERT(m->bolts[i] != nullptr);
        uint32_t sources = 0, targets = 0;
        for (uint32_t j = 0; j < ModelGet32(r + 40); ++j, end += 24) {
            const uint32_t link = ModelGet32(end);
            const Vec3 at = (options & kBoltPoints) ? sourcePoint : LinkPosition(m, link);
            // The mask has room for 32 sources. A later one still gets its position but no bit,
            // and the test avoids a shift by 32 or more.
            if (m->links[link].live && j < 32)
                sources |= 1u << j;
            float extent[2];
            Range(end + 12, extent);
            GrLightningSetSource(m->bolts[i], j, ModelGet32(end + 4), ModelGetFloat(end + 8), extent, at,
                                 ModelGet32(end + 20));
        }
        for (uint32_t j = 0; j < ModelGet32(r + 44); ++j, shape += 16) {
            const uint32_t link = ModelGet32(shape);
            Vec3 at = (options & kBoltPoints) ? targetPoint : LinkPosition(m, link);
            // Replaces only the height and comes after the choice of position; with kBoltPoints
            // set it changes nothing, as the point already has that height.
            if (options & kBoltTargetHeight)
                at.z = targetPoint.z;
            if (m->links[link].live)
                targets |= 1u << j;
            float extent[2];
            Range(shape + 8, extent);
            GrLightningSetTarget(m->bolts[i], j, ModelGet32(shape + 4), extent, at);
        }
        alive |= GrLightningUpdate(m->bolts[i], sources, float(units) * kSeconds, targets);
    }
    return alive;
}

// Needs a posed model, because the link positions and the stored transforms read below come from
// the pose.
void MdlFxUpdateStreaks(CModelInstance* m, int32_t units, int32_t clock) {
    if (m->streaks.empty() || !(m->flags & MDL_INST_POSED))
        return;
    const ModelGeometry& geo = m->geometry->geometry;
    const ModelSkeleton& k = m->skeleton->skeleton;
    const float seconds = float(units) * kSeconds;
    // Alpha 255 gives 1 and 51 gives 0.2; the factor goes into the sampling of the colour track.
    const float alphaScale = float(m->alpha) / 255.0f;
    for (uint32_t i = 0; i < m->streakPoints.size(); ++i) {
        const uint8_t* const r = geo.segments + 84 * i;
        const ModelStreakPoint& p = m->streakPoints[i];
        const uint32_t streak = ModelGet32(r + 4);
        // A negative number means that the streak took no trail for this segment.
        if (p.trail < 0)
            continue;
        // The part's space: the general inverse of its stored transform.
        const int32_t bone = int32_t(ModelGet32(geo.streaks + 16 * streak + 8));
        GrTransPush(GR_STACK_MODEL);
        GrModelLoadTransform(m->grModel, bone < 0 ? geo.transformSlots : uint32_t(bone));
        // The matrix is copied before the pop, since the top of the stack is the caller's again
        // afterwards.
        GrMatrix inverse = *GrTransGetTop(GR_STACK_MODEL);
        GrTransPop(GR_STACK_MODEL, 1);
        // The flag is set so that GrMatrixInvert takes the general path, whatever the stored flags
        // say; a part's transform may carry scale.
        inverse.flags |= GR_MATRIX_NONUNIFORM;
        GrMatrixInvert(&inverse);
        const Vec3 a = GrMatrixTransformPoint(&inverse, LinkPosition(m, ModelGet32(r + 12)));
        const Vec3 b = GrMatrixTransformPoint(&inverse, LinkPosition(m, ModelGet32(r + 16)));
        const Vec3 va = GrMatrixTransformDirection(&inverse, {p.ends[0], p.ends[1], p.ends[2]});
        const Vec3 vb = GrMatrixTransformDirection(&inverse, {p.ends[3], p.ends[4], p.ends[5]});
        // Both ends are given in the part's space: the positions go through the full inverse, the
        // endpoint vectors through the direction transform, which leaves out the translation.
        GrStreakUpdateTrail(m->streaks[streak], uint32_t(p.trail), seconds, a, va, b, vb);
        if (p.colourRow && p.colourRow <= k.trackSets[0].size()) {
            const ModelTrackRecord& row = k.trackSets[0][p.colourRow - 1];
            const MdlTrack track = {row.count, row.times, row.values};
            // Tracks of fewer than two keys are not sampled, so the trail's colour is not set
            // here.
            if (track.count >= 2) {
                // Either follows the time of sequence slot 0, and so restarts with the sequence,
                // or runs freely from the clock passed in.
                const int32_t time = (ModelGet32(r) & kStreakSequenceColour) ? m->slots[0].time
                                                                             : MdlTrackFreeTime(track, clock);
                uint8_t colour[4];
                MdlSampleColour(track, time, alphaScale, colour);
                GrStreakSetColor(m->streaks[streak], uint32_t(p.trail), colour);
            }
        }
    }
    // Bounds are renewed once per streak after all segments have moved, since several trails can
    // belong to one streak.
    for (HGrStreak streak : m->streaks)
        GrStreakUpdateBounds(streak);
}

// Stops the clouds of the model and, through the recursion, of everything attached to its link
// points. It returns the largest value GrCloudStop gave, or 0 without clouds; bolts, cloth and
// streaks do not count. The clouds stop even when flag is 0, which only leaves MDL_INST_FINISHING
// unset.
float ModelFinishEffects(HModel model, uint32_t flag) {
    CModelInstance* const m = ModelInstanceOf(model);
    if (flag)
        m->flags |= MDL_INST_FINISHING;
    float life = 0;
    for (const ModelEmitterCloud& c : m->clouds)
        life = std::max(life, GrCloudStop(c.cloud));
    for (const ModelLinkPoint& link : m->links)
        for (HModel child : link.children)
            life = std::max(life, ModelFinishEffects(child, flag));
    return life;
}
