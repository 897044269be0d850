// MdlDebug: the development views of a model instance (see MdlDebug.h).
//
// The material modes rebuild the instance's main material set with a
// special key word: -1 the mip-level display, -2 the flat display whose
// parts are coloured by the model's part-count grade (the colours stay
// fixed: instance flag 0x1000). The display modes build a second graphics
// model, drawn with the model and given its transforms by the update.
//
// Main thread only; nothing is locked.
#include "Engine/Model/MdlDebug.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLink.h"
#include "Engine/Model/MdlTex.h"

namespace {

constexpr uint32_t kDebugTransforms = MDL_INST_DEBUG_TRANSFORMS;
constexpr uint32_t kDebugTag = 0xD0000000;
constexpr uint32_t kCylinderSides = 30;

struct ColouredVertex {
    float p[3];
    uint32_t colour;
};

// A closed cylinder of sides sides around (0, 0) from z0 to z1 in one
// colour: the wall and the two caps.
HGrGeoset Cylinder(float radius, float z0, float z1, uint32_t colour) {
    std::vector<ColouredVertex> v;
    std::vector<uint16_t> idx;
    for (uint32_t i = 0; i < kCylinderSides; ++i) {
        const float a = float(2 * M_PI * i / kCylinderSides);
        const float x = radius * std::cos(a), y = radius * std::sin(a);
        v.push_back({{x, y, z0}, colour});
        v.push_back({{x, y, z1}, colour});
    }
    const uint16_t c0 = uint16_t(v.size());
    v.push_back({{0, 0, z0}, colour});
    v.push_back({{0, 0, z1}, colour});
    for (uint32_t i = 0; i < kCylinderSides; ++i) {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * ((i + 1) % kCylinderSides));
        idx.insert(idx.end(), {a, b, uint16_t(a + 1), b, uint16_t(b + 1), uint16_t(a + 1)});
        idx.insert(idx.end(), {c0, b, a, uint16_t(c0 + 1), uint16_t(a + 1), uint16_t(b + 1)});
    }
    return GrGeosetCreate(uint32_t(v.size()), GR_FVF_POSITION | GR_FVF_DIFFUSE, v.data(), uint32_t(idx.size()),
                          idx.data(), 0);
}

// The material of the coloured debug shapes: a white texture modulated by
// the vertex colour and alpha, laid over the frame by that alpha (op 7).
HGrMaterial VertexColourMaterial() {
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrBuildSolidTexture(&white);
    if (!texture)
        return nullptr;
    const uint32_t op = 7;
    const uint32_t flags = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR | GR_LAYER_VERTEX_ALPHA;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
    HandleClose(texture);
    return material;
}

// A one-part debug model of a geoset drawn in its vertex colours.
HGrModel OnePart(HGrGeoset geoset) {
    if (!geoset)
        return nullptr;
    HGrMaterial material = VertexColourMaterial();
    HGrModel model = material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(material);
    HandleClose(geoset);
    return model;
}

// ---- Collision hulls ----

constexpr double kHullHalfSize = 100000;
constexpr double kOnPlane = 1e-8;
constexpr double kCentreTolerance = 0.01;

struct HullPoint {
    double p[3];
};

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void NormaliseD(double* v) {
    const double l = std::sqrt(Dot(v, v));
    if (l > 0)
        v[0] /= l, v[1] /= l, v[2] /= l;
}

// The colour of a hull by its flags (the translated shape kind).
uint32_t HullColour(uint32_t flags) {
    if (flags == 0)
        return 0xFF000000;
    uint32_t rgb = 0;
    if (flags & 1)
        rgb = 0x00FF00;
    else if (flags & 2)
        rgb = 0x0000FF;
    else if (flags == 12)
        rgb = 0xCF6060;
    else if (flags & 4)
        rgb = 0xFFFF00;
    else if (flags & 8)
        rgb = 0x00FFFF;
    return 0x60000000 | rgb;
}

// Keeps the part of the polygon where n . p + d <= 0 (points within 1e-8
// of the plane count as on it).
std::vector<HullPoint> ClipByPlane(const std::vector<HullPoint>& in, const ModelPlane& plane) {
    const double n[3] = {plane.nx, plane.ny, plane.nz};
    std::vector<HullPoint> out;
    const size_t count = in.size();
    for (size_t i = 0; i < count; ++i) {
        const HullPoint& a = in[i];
        const HullPoint& b = in[(i + 1) % count];
        double da = Dot(n, a.p) + plane.d, db = Dot(n, b.p) + plane.d;
        if (std::fabs(da) <= kOnPlane)
            da = 0;
        if (std::fabs(db) <= kOnPlane)
            db = 0;
        if (da <= 0)
            out.push_back(a);
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
            const double t = da / (da - db);
            out.push_back({{a.p[0] + t * (b.p[0] - a.p[0]), a.p[1] + t * (b.p[1] - a.p[1]),
                            a.p[2] + t * (b.p[2] - a.p[2])}});
        }
    }
    return out;
}

// The faces of one convex hull (planes facing outwards: inside where
// n . p + d <= 0) as a triangle list in colour; false when a plane's square
// centre breaks its plane equation (outside data: the hull is left out).
bool HullTriangles(const ModelPlane* planes, uint32_t count, uint32_t colour, std::vector<ColouredVertex>* vertices,
                   std::vector<uint16_t>* indices) {
    for (uint32_t i = 0; i < count; ++i) {
        const ModelPlane& plane = planes[i];
        const double n[3] = {plane.nx, plane.ny, plane.nz};
        const double c[3] = {-plane.d * n[0], -plane.d * n[1], -plane.d * n[2]};
        if (!(std::fabs(Dot(n, c) + plane.d) <= kCentreTolerance))
            return false;
        // In-plane axes from the world x axis, or y when the normal is
        // nearly along x.
        const double axis[3] = {std::fabs(n[0]) < 0.95 ? 1.0 : 0.0, std::fabs(n[0]) < 0.95 ? 0.0 : 1.0, 0.0};
        double u[3], v[3];
        Cross(n, axis, u);
        NormaliseD(u);
        Cross(n, u, v);
        NormaliseD(v);
        std::vector<HullPoint> polygon;
        const double corners[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (const auto& k : corners) {
            HullPoint p;
            for (int a = 0; a < 3; ++a)
                p.p[a] = c[a] + kHullHalfSize * (k[0] * u[a] + k[1] * v[a]);
            polygon.push_back(p);
        }
        for (uint32_t j = 0; j < count && polygon.size() >= 3; ++j)
            if (j != i)
                polygon = ClipByPlane(polygon, planes[j]);
        if (polygon.size() < 3 || vertices->size() + polygon.size() > 0xFFFF)
            continue;
        const uint16_t first = uint16_t(vertices->size());
        for (const HullPoint& p : polygon)
            vertices->push_back({{float(p.p[0]), float(p.p[1]), float(p.p[2])}, colour});
        for (size_t k = 1; k + 1 < polygon.size(); ++k)
            indices->insert(indices->end(), {first, uint16_t(first + k), uint16_t(first + k + 1)});
    }
    return true;
}

// The parts of a debug model being built: geoset, material and colour each.
struct DebugParts {
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    std::vector<uint32_t> colours;

    ~DebugParts() {
        for (HGrGeoset g : geosets)
            HandleClose(g);
        for (HGrMaterial x : materials)
            HandleCloseSafe(x);
    }
    // Takes over geoset and material (a null geoset adds nothing).
    void Add(HGrGeoset geoset, HGrMaterial material, uint32_t colour) {
        if (!geoset) {
            HandleCloseSafe(material);
            return;
        }
        geosets.push_back(geoset);
        materials.push_back(material);
        colours.push_back(colour);
    }
    // The model of the parts (all of them opaque white when white), null
    // without parts.
    HGrModel Model(bool white) {
        if (geosets.empty())
            return nullptr;
        if (white)
            colours.assign(colours.size(), 0xFFFFFFFF);
        return GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, colours.data());
    }
};

// A one-texture material over a solid texture of colour argb with op.
HGrMaterial SolidMaterial(uint32_t argb, uint32_t op) {
    HGrTexture texture = GrBuildSolidTexture(&argb);
    if (!texture)
        return nullptr;
    const uint32_t flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
    HandleClose(texture);
    return material;
}

// The collision stream of the instance's model file (null without one).
HFile OpenCollision(CModelInstance* m) {
    uint32_t error = 0;
    return ModelOpenCollisionStream(m->skeleton->name.c_str(), &error);
}

// The hulls of the model file's collision stream, one geoset each in its
// colour, made once per geometry and kept with it.
void BuildHullGeosets(CModelInstance* m, MdlTexGeometry* t) {
    t->debugHullsBuilt = true;
    HFile stream = OpenCollision(m);
    if (!stream)
        return;
    TArray<uint32_t> kinds, counts;
    TArray<ModelPlane> planes;
    ModelReadCollisionShapes(stream, &kinds, &counts, &planes);
    HandleClose(stream);
    uint32_t first = 0;
    for (uint32_t h = 0; h < kinds.Count(); ++h) {
        const uint32_t n = counts[h];
        const uint32_t colour = HullColour(kinds[h]);
        std::vector<ColouredVertex> vertices;
        std::vector<uint16_t> indices;
        const bool sound = HullTriangles(planes.Data() + first, n, colour, &vertices, &indices);
        first += n;
        if (!sound) {
            char16_t shown[MDL_PATH_CHARS];
            ModelDisplayName(m->skeleton->name.c_str(), shown);
            LogMsg(LOG_LEVEL_ERROR, "Model: '%S' collision hull %u has a plane that is not unit length; it is not shown", shown, h);
            continue;
        }
        if (indices.empty())
            continue;
        HGrGeoset geoset = GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                          vertices.data(), uint32_t(indices.size()), indices.data(), 0);
        if (!geoset)
            continue;
        t->debugHulls.push_back(geoset);
        t->debugHullColours.push_back(colour);
    }
}

// One part per hull, each in its colour, drawn with the flat material.
void AddHulls(CModelInstance* m, DebugParts* parts) {
    MdlTexGeometry& t = m->geometry->tex;
    if (!t.debugHullsBuilt)
        BuildHullGeosets(m, &t);
    for (size_t i = 0; i < t.debugHulls.size(); ++i)
        parts->Add(HandleDuplicate(t.debugHulls[i]), MdlTexFlatMaterial(), t.debugHullColours[i]);
}

// A collision entry of chunk 4004: type, flags (0x01 not joined to the
// next entry, 0x02 the last point of a line), link and second id bytes,
// then its point.
struct CollisionEntry {
    uint8_t type, flags, link, second;
    float p[3];
};

std::vector<CollisionEntry> ReadEntries(CModelInstance* m) {
    std::vector<CollisionEntry> out;
    HFile stream = OpenCollision(m);
    if (!stream)
        return out;
    TArray<ModelCollisionRecord> records;
    ModelReadCollision(stream, nullptr, nullptr, &records, nullptr);
    HandleClose(stream);
    for (uint32_t i = 0; i < records.Count(); ++i) {
        CollisionEntry e;
        std::memcpy(&e.type, records[i].bytes, 4);
        std::memcpy(e.p, records[i].bytes + 4, sizeof(e.p));
        out.push_back(e);
    }
    return out;
}

// A position-only triangle geoset.
HGrGeoset Triangles(const std::vector<float>& positions, const std::vector<uint16_t>& indices) {
    if (indices.empty())
        return nullptr;
    return GrGeosetCreate(uint32_t(positions.size() / 3), GR_FVF_POSITION, positions.data(), uint32_t(indices.size()),
                          indices.data(), 0);
}

// Appends the quad a, b, c, d (two triangles).
void Quad(std::vector<float>* v, std::vector<uint16_t>* idx, const float (&corners)[4][3]) {
    if (v->size() / 3 + 4 > 0xFFFF)
        return;
    const uint16_t first = uint16_t(v->size() / 3);
    for (const auto& c : corners)
        v->insert(v->end(), {c[0], c[1], c[2]});
    idx->insert(idx->end(), {first, uint16_t(first + 1), uint16_t(first + 2), first, uint16_t(first + 2),
                             uint16_t(first + 3)});
}

// The surface meshes (one part each) and the collision lines as vertical
// quads: an entry joins the entry after it unless its flag 0x01 is set; a
// joined pair whose first entry has no further flags stands from z - 100 to
// z + 100 (first edge part), any other from z - 25 to z (second edge
// part). After a pair the next entry is passed over when it ends a line.
void AddSurfacesAndEdges(CModelInstance* m, DebugParts* parts) {
    const ModelGeometry& geo = m->geometry->geometry;
    for (const ModelSurfaceMesh& s : geo.surfaces) {
        std::vector<float> positions(size_t(s.vertexCount) * 3);
        std::vector<uint16_t> indices(s.indexCount);
        std::memcpy(positions.data(), s.positions, positions.size() * sizeof(float));
        std::memcpy(indices.data(), s.indices, indices.size() * sizeof(uint16_t));
        parts->Add(Triangles(positions, indices), SolidMaterial(0x00000000, 7), 0xFFFFFFFF);
    }
    const std::vector<CollisionEntry> entries = ReadEntries(m);
    std::vector<float> v[2];
    std::vector<uint16_t> idx[2];
    bool reported = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CollisionEntry& a = entries[i];
        if (a.flags & 0x01)
            continue;
        // Outside data: an entry that ends a line cannot start a wall, and
        // the last entry has nothing to join.
        if ((a.flags & 0x02) || i + 1 >= entries.size()) {
            if (!reported) {
                char16_t shown[MDL_PATH_CHARS];
                ModelDisplayName(m->skeleton->name.c_str(), shown);
                LogMsg(LOG_LEVEL_ERROR, "Model: '%S' collision entry %u cannot start a line; it is not shown", shown, uint32_t(i));
                reported = true;
            }
            continue;
        }
        const CollisionEntry& b = entries[i + 1];
        const bool tall = a.flags == 0;
        const float lo = tall ? -100.0f : -25.0f, hi = tall ? 100.0f : 0.0f;
        const float corners[4][3] = {{a.p[0], a.p[1], a.p[2] + lo},
                                     {b.p[0], b.p[1], b.p[2] + lo},
                                     {b.p[0], b.p[1], b.p[2] + hi},
                                     {a.p[0], a.p[1], a.p[2] + hi}};
        Quad(&v[tall ? 0 : 1], &idx[tall ? 0 : 1], corners);
        if (b.flags & 0x02)
            ++i;
    }
    parts->Add(Triangles(v[0], idx[0]), SolidMaterial(0xFFA0A0A0, 7), 0xFFFFFFFF);
    parts->Add(Triangles(v[1], idx[1]), SolidMaterial(0xFFC8C8C8, 7), 0xFFFFFFFF);
}

// Mode 4: a square of +-20 in x and y at every collision entry, in three
// parts by its flags: 0x01 red, else 0x02 green, else white.
void AddMarkers(CModelInstance* m, DebugParts* parts) {
    std::vector<float> v[3];
    std::vector<uint16_t> idx[3];
    for (const CollisionEntry& e : ReadEntries(m)) {
        const int k = (e.flags & 0x01) ? 0 : (e.flags & 0x02) ? 1 : 2;
        const float x = e.p[0], y = e.p[1], z = e.p[2];
        const float corners[4][3] = {{x - 20, y - 20, z}, {x + 20, y - 20, z}, {x + 20, y + 20, z}, {x - 20, y + 20, z}};
        Quad(&v[k], &idx[k], corners);
    }
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF};
    for (int k = 0; k < 3; ++k)
        parts->Add(Triangles(v[k], idx[k]), SolidMaterial(colours[k], 0), 0xFFFFFFFF);
}

// Mode 10: at each sound of the skeleton a box of 10 units around its
// position (blue, alpha 168) and, 50 units below it, a flat disc of the
// sound's radius (green, alpha 127). The sound records carry no radius (a
// time, a name, a parameter for the sound system and the position), so
// every disc takes the radius used for 0: 1080.
constexpr float kSoundRadius = 1080;

void AddSounds(CModelInstance* m, DebugParts* parts) {
    const ModelSkeleton& k = m->skeleton->skeleton;
    std::vector<ColouredVertex> boxes, discs;
    std::vector<uint16_t> boxIndices, discIndices;
    for (uint32_t i = 0; i < k.soundCount; ++i) {
        int16_t at[3];
        std::memcpy(at, k.sounds + 18 * size_t(i) + 12, sizeof(at));
        const float x = at[0], y = at[1], z = at[2];
        if (boxes.size() + 8 <= 0xFFFF) {
            const uint16_t b = uint16_t(boxes.size());
            for (int c = 0; c < 8; ++c)
                boxes.push_back({{x + ((c & 1) ? 5.0f : -5.0f), y + ((c & 2) ? 5.0f : -5.0f),
                                  z + ((c & 4) ? 5.0f : -5.0f)},
                                 0xA80000FF});
            static const uint16_t kFaces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
            for (uint16_t f : kFaces)
                boxIndices.push_back(uint16_t(b + f));
        }
        if (discs.size() + kCylinderSides + 1 <= 0xFFFF) {
            const uint16_t centre = uint16_t(discs.size());
            const float dz = z + 50.0f;
            discs.push_back({{x, y, dz}, 0x7F00FF00});
            for (uint32_t s = 0; s < kCylinderSides; ++s) {
                const float a = float(2 * M_PI * s / kCylinderSides);
                discs.push_back({{x + kSoundRadius * std::cos(a), y + kSoundRadius * std::sin(a), dz}, 0x7F00FF00});
            }
            for (uint32_t s = 0; s < kCylinderSides; ++s)
                discIndices.insert(discIndices.end(), {centre, uint16_t(centre + 1 + s),
                                                       uint16_t(centre + 1 + (s + 1) % kCylinderSides)});
        }
    }
    for (auto* pair : {&boxes, &discs}) {
        std::vector<uint16_t>& idx = pair == &boxes ? boxIndices : discIndices;
        if (idx.empty())
            continue;
        parts->Add(GrGeosetCreate(uint32_t(pair->size()), GR_FVF_POSITION | GR_FVF_DIFFUSE, pair->data(),
                                  uint32_t(idx.size()), idx.data(), 0),
                   VertexColourMaterial(), 0xFFFFFFFF);
    }
}

// Mode 6: a copy of the whole model whose static parts with bone indices
// show each vertex in the colour of its first bone (the first bone of the
// bone group its bone index selects): bone 1 white, 2 red, 3 green, 4 blue,
// repeating every four, drawn with the missing-effect material. The copy
// takes the model's bone transforms and part visibility (flag 0x400).
struct BoneColourVertex {
    float p[3];
    uint32_t group;
    uint32_t colour;
};

uint32_t BoneColour(uint32_t bone) {
    static const uint32_t kColours[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    return kColours[(bone + 3) % 4];
}

HGrModel BuildBoneColours(CModelInstance* m) {
    if (!m->grModel)
        return nullptr;
    const ModelGeometry& geo = m->geometry->geometry;
    HGrModel copy = GrModelClone(m->grModel);
    if (!copy)
        return nullptr;
    HGrMaterial missing = MdlTexMissingEffectMaterial();
    for (uint32_t i = 0; i < geo.geosets.size(); ++i) {
        const ModelGeoset& set = geo.geosets[i];
        if (!(set.format & GR_FVF_MATRIX_INDEX) || set.groupCount == 0)
            continue;
        std::vector<uint32_t> groups(set.groupCount), bones(set.boneCount), firstBone(set.groupCount, 0);
        std::memcpy(groups.data(), set.groupSizes, 4 * groups.size());
        std::memcpy(bones.data(), set.bones, 4 * bones.size());
        uint64_t at = 0;
        for (uint32_t g = 0; g < set.groupCount; ++g) {
            firstBone[g] = at < bones.size() ? bones[at] : 0;
            at += groups[g];
        }
        std::vector<BoneColourVertex> vertices(set.vertexCount);
        for (uint32_t v = 0; v < set.vertexCount; ++v) {
            const uint8_t* in = set.vertices + uint64_t(v) * set.vertexSize;
            BoneColourVertex& out = vertices[v];
            std::memcpy(out.p, in, sizeof(out.p));
            std::memcpy(&out.group, in + 12, 4);
            out.colour = BoneColour(out.group < set.groupCount ? firstBone[out.group] : 0);
        }
        for (uint32_t& bone : bones)
            if (bone == 0xFFFFFFFFu)
                bone = geo.transformSlots;
        std::vector<uint16_t> indices(set.levelCounts[0]);
        std::memcpy(indices.data(), set.levelIndices[0], 2 * indices.size());
        HGrGeoset geoset = GrGeosetCreateEx(set.vertexCount, GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_DIFFUSE,
                                            vertices.data(), uint32_t(indices.size()), indices.data(),
                                            set.groupCount, groups.data(), set.boneCount,
                                            set.boneCount ? bones.data() : nullptr, 0);
        if (!geoset)
            continue;
        GrModelSetGeoset(copy, i, geoset);
        HandleClose(geoset);
        if (missing)
            GrModelSetMaterial(copy, i, missing);
    }
    HandleCloseSafe(missing);
    m->flags |= kDebugTransforms;
    return copy;
}

// Mode 5: a copy of the whole model whose static parts with vertex normals
// show a line of 4 units from each vertex along its normal (and along the
// two further vectors when the format has them), each part keeping its
// material of the current set; flag 0x400 as mode 6. The graphics engine
// draws triangle lists only, so a line is two thin needles crossed along
// it, each drawn in both windings (the parts' materials may cull): from
// the vertex to the line's end widened by kNeedleWidth across it. The
// needle vertices are copies of the part's vertex (bone index, normal and
// texture coordinates kept) at the moved positions.
constexpr float kNormalLength = 4.0f;
constexpr float kNeedleWidth = 0.1f;

struct Vec {
    float x, y, z;
};

Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

Vec Scaled(Vec a, float length) {
    const float n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return n > 0 ? Vec{a.x * length / n, a.y * length / n, a.z * length / n} : Vec{0, 0, 0};
}

// Two directions across d (any length), kNeedleWidth long, square to d
// and to each other (zero for a zero d).
void Across(Vec d, Vec* a, Vec* b) {
    const Vec axis = std::fabs(d.x) <= std::fabs(d.y) && std::fabs(d.x) <= std::fabs(d.z) ? Vec{1, 0, 0}
                     : std::fabs(d.y) <= std::fabs(d.z)                                   ? Vec{0, 1, 0}
                                                                                          : Vec{0, 0, 1};
    *a = Scaled(Cross(d, axis), kNeedleWidth);
    *b = Scaled(Cross(d, *a), kNeedleWidth);
}

HGrModel BuildNormalLines(CModelInstance* m, const char16_t* shownName) {
    if (!m->grModel)
        return nullptr;
    const ModelGeometry& geo = m->geometry->geometry;
    HGrModel copy = GrModelClone(m->grModel);
    if (!copy)
        return nullptr;
    for (uint32_t i = 0; i < geo.geosets.size(); ++i) {
        const ModelGeoset& set = geo.geosets[i];
        if (!(set.format & GR_FVF_NORMAL))
            continue;
        uint32_t directions[3] = {GR_FVF_NORMAL, 0, 0};
        uint32_t count = 1;
        for (uint32_t bit : {uint32_t(GR_FVF_TANGENT), uint32_t(GR_FVF_BINORMAL)})
            if (set.format & bit)
                directions[count++] = bit;
        // Four vertices a line; the index list is 16-bit.
        const uint64_t vertexCount = 4ull * set.vertexCount * count;
        if (vertexCount > 0x10000) {
            LogMsg(LOG_LEVEL_ERROR, "Model: '%S': part %u has too many vertices for its normal lines", shownName, i);
            continue;
        }
        std::vector<uint8_t> vertices(vertexCount * set.vertexSize);
        std::vector<uint16_t> indices;
        indices.reserve(vertexCount * 3);
        uint32_t at = 0;
        for (uint32_t v = 0; v < set.vertexCount; ++v) {
            const uint8_t* in = set.vertices + uint64_t(v) * set.vertexSize;
            Vec p;
            std::memcpy(&p, in, sizeof p);
            for (uint32_t d = 0; d < count; ++d) {
                Vec dir;
                std::memcpy(&dir, in + MdlFvfComponentOffset(set.format, directions[d]), sizeof dir);
                const Vec end = {p.x + kNormalLength * dir.x, p.y + kNormalLength * dir.y,
                                 p.z + kNormalLength * dir.z};
                Vec a, b;
                Across(dir, &a, &b);
                const Vec corners[4] = {p, end, {end.x + a.x, end.y + a.y, end.z + a.z},
                                        {end.x + b.x, end.y + b.y, end.z + b.z}};
                for (const Vec& c : corners) {
                    uint8_t* out = vertices.data() + uint64_t(at++) * set.vertexSize;
                    std::memcpy(out, in, set.vertexSize);
                    std::memcpy(out, &c, sizeof c);
                }
                const uint16_t base = uint16_t(at - 4);
                for (uint16_t side : {uint16_t(2), uint16_t(3)}) {
                    for (uint16_t k : {uint16_t(0), uint16_t(1), side, uint16_t(0), side, uint16_t(1)})
                        indices.push_back(uint16_t(base + k));
                }
            }
        }
        std::vector<uint32_t> groups(set.groupCount), bones(set.boneCount);
        std::memcpy(groups.data(), set.groupSizes, 4 * groups.size());
        std::memcpy(bones.data(), set.bones, 4 * bones.size());
        for (uint32_t& bone : bones)
            if (bone == 0xFFFFFFFFu)
                bone = geo.transformSlots;
        HGrGeoset geoset = GrGeosetCreateEx(uint32_t(vertexCount), set.format, vertices.data(),
                                            uint32_t(indices.size()), indices.data(), set.groupCount,
                                            set.groupCount ? groups.data() : nullptr, set.boneCount,
                                            set.boneCount ? bones.data() : nullptr, 0);
        if (!geoset)
            continue;
        GrModelSetGeoset(copy, i, geoset);
        HandleClose(geoset);
    }
    m->flags |= kDebugTransforms;
    return copy;
}

HGrModel BuildCylinder(const ModelCylinder& c, uint32_t colour) {
    return OnePart(Cylinder(c.radius, -c.top, -c.bottom, colour));
}

HGrModel Build(CModelInstance* m, uint32_t mode) {
    const ModelSkeleton& k = m->skeleton->skeleton;
    switch (mode) {
        case 1:
        case 2:
        case 3:
        case 4: {
            DebugParts parts;
            if (mode == 1 || mode == 3)
                AddHulls(m, &parts);
            if (mode == 2 || mode == 3)
                AddSurfacesAndEdges(m, &parts);
            if (mode == 4)
                AddMarkers(m, &parts);
            return parts.Model(mode == 3);
        }
        case 7:
            return BuildCylinder(k.cylinders[0], 0x80808080);
        case 8:
            return BuildCylinder(k.cylinders[1], 0x80808080);
        case 5: {
            char16_t shown[MDL_PATH_CHARS];
            ModelDisplayName(m->skeleton->name.c_str(), shown);
            return BuildNormalLines(m, shown);
        }
        case 6:
            return BuildBoneColours(m);
        case 10: {
            DebugParts parts;
            AddSounds(m, &parts);
            return parts.Model(false);
        }
        case 9:
            if (m->geometry->geometry.lightCount == 0)
                return nullptr;
            return OnePart(Cylinder(100, -5000, 5000, 0xA8FFFF00));
        default:
            LogMsg(LOG_LEVEL_ERROR, "Model: debug display %u is not available", mode);
            return nullptr;
    }
}

}  // namespace

uint32_t MdlPartCountGrade(uint32_t n) {
    uint32_t r, g, b;
    if (n <= 5) {
        r = 255 - 51 * n, g = 255, b = 255 - 51 * n;
    } else if (n <= 10) {
        r = 51 * (n - 5), g = 255, b = 0;
    } else if (n <= 14) {
        r = 255, g = 255 - 51 * (n - 10), b = 0;
    } else {
        r = 255, g = 0, b = 0;
    }
    return 0xFF000000 | (r << 16) | (g << 8) | b;
}

uint32_t MdlDebugSetMaterialMode(CModelInstance* m, uint32_t mode) {
    ED_ASSERT(m != nullptr);
    if (mode > 2)
        return 0;
    if (mode == 2)
        m->flags &= ~MDL_INST_FIXED_COLOURS;
    const int32_t key = mode == 0 ? int32_t(m->keyWord) : mode == 1 ? MDL_KEY_MIP_DISPLAY : MDL_KEY_FLAT_DISPLAY;
    if (m->flags & MDL_INST_RENDERABLE) {
        MdlTexBuildSet(m->geometry, key, m->textures, m->skeleton->skeleton.textureAnimCount, &m->sets[0],
                       &m->flags);
        if (mode == 2) {
            const ModelGeometry& geo = m->geometry->geometry;
            const uint32_t n = uint32_t(geo.geosets.size()) + geo.emitterCount + uint32_t(geo.cloth.size()) +
                               geo.lightningCount + geo.segmentCount;
            if (m->grModel)
                GrModelSetColor(m->grModel, MdlPartCountGrade(n));
            m->flags |= MDL_INST_FIXED_COLOURS;
        }
    }
    m->materialDebug = int32_t(mode);
    MdlApplyMaterialSet(m);
    return 1;
}

uint32_t MdlDebugSetDisplay(CModelInstance* m, uint32_t mode) {
    ED_ASSERT(m != nullptr);
    if (m->debugModel) {
        HandleClose(m->debugModel);
        m->debugModel = nullptr;
        m->flags &= ~kDebugTransforms;
    }
    m->debugMode = int32_t(mode);
    if (mode == 0)
        return 1;
    if (mode > MDL_DEBUG_DISPLAY_MODES)
        return 0;
    m->debugModel = Build(m, mode);
    if (!m->debugModel)
        return 0;
    GrModelSetTag(m->debugModel, FileNameToId(m->skeleton->name.c_str()) | kDebugTag);
    m->flags |= MDL_INST_CHANGED;
    return 1;
}

void MdlDebugRebuild(CModelInstance* m) {
    if (m->debugMode != 0)
        MdlDebugSetDisplay(m, uint32_t(m->debugMode));
}
