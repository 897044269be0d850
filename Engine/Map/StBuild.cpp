// StBuild: the sight geometry's build when a stored map is unpacked. Each
// prop and ground-cover instance becomes a build instance over its model's
// hulls (read once a model); a model's corner points (the meets of three
// of a hull's planes that lie on the hull) give each placement its world
// rectangle, and the instances go into a 2-D k-d tree over the map
// rectangle: a leaf holds up to five, a node keeps an instance larger than
// a quarter of its area, and a split sends each instance to the halves it
// covers. The tree, instances and meshes are then written as the chunk's
// sub-chunks 0, 1 and 2 (Sight.h), each mesh once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Sight.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Services/MsChunk.h"

// The model layer through weak references, as the props and zones reach
// it: without it (the map's own tests, tools) no model has hulls.
extern decltype(ModelOpenCollisionStream) ModelOpenCollisionStream __attribute__((weak));
extern decltype(ModelReadCollisionShapes) ModelReadCollisionShapes __attribute__((weak));

namespace {

// Below this many levels a node keeps what arrives (instances of no area
// would otherwise split it for ever).
constexpr uint32_t kMaxDepth = 40;

// One entry a distinct model name, shared by its instances through a raw pointer; the map in
// StBuildWrite owns it for the whole build. A model whose read failed stays here with no hulls, so
// a later placement of it is skipped without a second read.
struct Model {
    std::vector<StHull> hulls;
    std::vector<float> points;   // x, y, z a corner point
    // Byte offset in sub-chunk 2. -1 means not yet written, which is how the first pass writes a
    // mesh once however many instances share it.
    int64_t meshOffset = -1;
};

// One placement of a model. Node lists hold plain pointers to it, and several nodes may list the
// same one.
struct Instance {
    Model* model;
    float rows[3][4];   // local to world
    // The layout lets axis 0 or 1 index the minimum and axis + 2 the maximum, for instances and
    // nodes alike.
    float rect[4];      // min x, min y, max x, max y
    int32_t key;
    // Record number in sub-chunk 1; -1 until the second pass reaches the instance for the first
    // time.
    int64_t index = -1;
};

// A node has either no children or both. The axis isn't stored: it alternates from x at the root,
// so whoever walks the tree must alternate it in the same way.
struct Node {
    std::unique_ptr<Node> child[2];   // lower, upper
    float split = 0.0f;
    // The region the node stands for, used for the area test and the children's splits. Instances
    // aren't clipped to it, so one beyond the map rectangle still lands in an outer node.
    float rect[4];
    std::vector<Instance*> list;
    int64_t offset = -1;
};

float Area(const float r[4]) { return (r[2] - r[0]) * (r[3] - r[1]); }

void Insert(Node* node, Instance* inst, uint32_t axis, uint32_t depth);

// Sends an instance to the child or children its rectangle covers along this axis. With a split at
// 100, 100..120 goes to the upper half only, 90..100 to the lower only, and 90..110 to both, so an
// instance can be listed more than once in the tree.
void GoDown(Node* node, Instance* inst, uint32_t axis, uint32_t depth)
{
    const float lo = inst->rect[axis], hi = inst->rect[axis + 2];
    if (lo >= node->split) {
        Insert(node->child[1].get(), inst, axis ^ 1, depth + 1);
    } else if (hi > node->split) {
        Insert(node->child[0].get(), inst, axis ^ 1, depth + 1);
        Insert(node->child[1].get(), inst, axis ^ 1, depth + 1);
    } else {
        Insert(node->child[0].get(), inst, axis ^ 1, depth + 1);
    }
}

// Places an instance at or below this node; it and GoDown call each other, flipping the axis and
// adding a level each time. The axis passed in must be the one node->split was computed for.
void Insert(Node* node, Instance* inst, uint32_t axis, uint32_t depth)
{
    // A leaf takes its first five whatever their size. The child test matters: a split empties the
    // list, and a short list alone would make an inner node pass for a leaf.
    if (!node->child[0] && node->list.size() < 5) {
        node->list.push_back(inst);
        return;
    }
    // In a full leaf or an inner node, a large instance stays rather than being copied into many
    // descendants. For a node of 1024 x 1024 the limit is 262144, so 600 x 500 stays and 500 x 500
    // goes down.
    if (Area(inst->rect) > Area(node->rect) / 4.0f || depth >= kMaxDepth) {
        node->list.push_back(inst);
        return;
    }
    if (!node->child[0]) {
        for (int c = 0; c < 2; ++c) {
            node->child[c] = std::make_unique<Node>();
            std::memcpy(node->child[c]->rect, node->rect, sizeof node->rect);
        }
        // The halves meet at the split. A node of (0, 0, 1024, 512) split on x at 512 gives a
        // lower child of (0, 0, 512, 512), whose own split is on y, at 256.
        node->child[0]->rect[axis + 2] = node->split;
        node->child[1]->rect[axis] = node->split;
        for (int c = 0; c < 2; ++c) {
            const float* r = node->child[c]->rect;
            node->child[c]->split = (axis ^ 1) == 0 ? (r[0] + r[2]) / 2.0f : (r[1] + r[3]) / 2.0f;
        }
        std::vector<Instance*> listed;
        // The list is emptied before the five move on, so none of them remains in this node. They
        // aren't measured against this node's area; a child applies its own tests when they reach
        // it.
        listed.swap(node->list);
        for (Instance* i : listed) GoDown(node, i, axis, depth);
    }
    GoDown(node, inst, axis, depth);
}

// Visits a node before its children, the lower child first. The order fixes the layout of all
// three sub-chunks and puts the root at offset 0 of the tree.
template <typename F> void Traverse(Node* node, F&& f)
{
    f(node);
    for (auto& c : node->child)
        if (c)
            Traverse(c.get(), f);
}

void Put32(std::vector<uint8_t>* b, uint32_t v)
{
    const size_t at = b->size();
    b->resize(at + 4);
    std::memcpy(b->data() + at, &v, 4);
}

void PutF(std::vector<uint8_t>* b, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Put32(b, u);
}

// Overwrites four bytes already in the buffer; it never grows it.
void Patch32(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }

void WriteSub(uint32_t id, const std::vector<uint8_t>& body, Array* out)
{
    MsChunkWrite(MS_CHUNK_MODE_SIZED, id, uint32_t(body.size()), nullptr, out);
    ArrayAppend(out, 1, body.data(), uint32_t(body.size()));
}

// Folds only A to Z; other characters keep their case. The result serves as the key of the model
// map, while the reader gets the name as the source spells it.
std::u16string Lower(const std::u16string& s)
{
    std::u16string l = s;
    for (char16_t& c : l)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return l;
}

} // namespace

// Tries every three planes of a hull and keeps the meets that lie on it. A cube's 6 planes make 20
// triples: 12 hold a parallel pair and drop out, the other 8 give the corners. Where more than
// three planes meet, the same point appears several times, which doesn't change a minimum or
// maximum taken over them.
void StMeshCornerPoints(const std::vector<StHull>& hulls, std::vector<float>* points)
{
    points->clear();
    for (const StHull& h : hulls) {
        const size_t n = h.planes.size() / 4;
        const float* p = h.planes.data();
        size_t found = 0;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                for (size_t k = j + 1; k < n; ++k) {
                    const float* a = p + 4 * i;
                    const float* b = p + 4 * j;
                    const float* c = p + 4 * k;
                    const float det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                                      a[2] * (b[0] * c[1] - b[1] * c[0]);
                    // Planes that are parallel or nearly so have no usable meet, and dividing by
                    // so small a determinant would throw the point far off. The negated form also
                    // skips a determinant that is not a number.
                    if (!(std::fabs(det) >= 0.01f))
                        continue;
                    // n . x = -d for the three planes, by Cramer's rule.
                    const float ra = -a[3], rb = -b[3], rc = -c[3];
                    const float x = (ra * (b[1] * c[2] - b[2] * c[1]) - a[1] * (rb * c[2] - b[2] * rc) +
                                     a[2] * (rb * c[1] - b[1] * rc)) / det;
                    const float y = (a[0] * (rb * c[2] - b[2] * rc) - ra * (b[0] * c[2] - b[2] * c[0]) +
                                     a[2] * (b[0] * rc - rb * c[0])) / det;
                    const float z = (a[0] * (b[1] * rc - rb * c[1]) - a[1] * (b[0] * rc - rb * c[0]) +
                                     ra * (b[0] * c[1] - b[1] * c[0])) / det;
                    bool inside = true;
                    for (size_t q = 0; q < n && inside; ++q) {
                        const float* e = p + 4 * q;
                        // A positive distance is outside the hull. The 0.01 allows for rounding,
                        // since the point lies on three of these very planes and may come out
                        // slightly above zero.
                        inside = !(e[0] * x + e[1] * y + e[2] * z + e[3] > 0.01f);
                    }
                    if (!inside)
                        continue;
                    points->insert(points->end(), {x, y, z});
                    ++found;
                }
        if (found == 0) {   // a hull without a point: the model is not placed
            points->clear();
            return;
        }
    }
}

// Inverts a 3 x 4 affine transform: the 3 x 3 part by cofactors over the determinant, then the
// translation as minus that inverse times the old one. For a scale of 2 and a translation of 10
// along x, the row becomes 0.5 and -5. A determinant of 1e-8 or less, or one that is not a number,
// copies m unchanged.
void StInvertRows(const float m[3][4], float out[3][4])
{
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!(det > 1e-8f)) {
        std::memcpy(out, m, sizeof(float) * 12);
        return;
    }
    const float inv[3][3] = {
        {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
    };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = inv[i][j];
        out[i][3] = -(inv[i][0] * m[0][3] + inv[i][1] * m[1][3] + inv[i][2] * m[2][3]);
    }
}

// Builds the tree in memory, then writes it in passes whose order matters: instance records need
// the mesh offsets, tree nodes need the record indices, and child links need the offsets of nodes
// already written. The model map and the instance vector own what the nodes point to, so both must
// outlive the last pass.
void StBuildWrite(const float rect[4], const std::vector<StSource>& sources, StHullReader reader, void* user,
                  Array* out, StBuildInfo* info)
{
    StBuildInfo local;
    StBuildInfo* stats = info ? info : &local;
    *stats = StBuildInfo{};
    std::unordered_map<std::u16string, std::unique_ptr<Model>> models;
    std::vector<std::unique_ptr<Instance>> instances;
    Node root;
    std::memcpy(root.rect, rect, sizeof root.rect);
    // Insert computes splits only for the children it makes, so the root's is set here, on x to
    // match the axis 0 passed with each insertion.
    root.split = (rect[0] + rect[2]) / 2.0f;
    for (const StSource& src : sources) {
        auto& slot = models[Lower(src.model)];
        if (!slot) {
            slot = std::make_unique<Model>();
            // Counts attempts, one a distinct name, including those that fail or have no reader.
            ++stats->hullReads;
            if (reader == nullptr || !reader(src.model.c_str(), &slot->hulls, user))
                slot->hulls.clear();
            StMeshCornerPoints(slot->hulls, &slot->points);
        }
        Model* model = slot.get();
        if (model->hulls.empty() || model->points.empty())
            continue;
        auto inst = std::make_unique<Instance>();
        inst->model = model;
        inst->key = src.key;
        ModelMakeTransformRows(src.position, src.forward, src.up, src.scale, inst->rows);
        // Starting from reversed infinities, the first point sets both ends. Only the x and y rows
        // are used, as the tree is flat. A coordinate that is not a number fails both comparisons
        // and leaves the ends as they were, so a wholly bad placement keeps its infinities and the
        // check below catches it.
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (size_t i = 0; i + 2 < model->points.size(); i += 3) {
            const float* p = &model->points[i];
            for (int a = 0; a < 2; ++a) {
                const float* r = inst->rows[a];
                const float w = r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3];
                lo[a] = std::min(lo[a], w);
                hi[a] = std::max(hi[a], w);
            }
        }
        if (!(std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(hi[0]) && std::isfinite(hi[1]))) {
            LogMsg(LOG_LEVEL_ERROR, "Sight: a placement that is not a number is left out");
            continue;
        }
        inst->rect[0] = lo[0];
        inst->rect[1] = lo[1];
        inst->rect[2] = hi[0];
        inst->rect[3] = hi[1];
        // The node keeps the raw pointer. Moving the unique_ptr into the vector afterwards, or the
        // vector growing, doesn't move the instance itself.
        Insert(&root, inst.get(), 0, 0);
        instances.push_back(std::move(inst));
    }

    std::vector<uint8_t> meshes, records, tree;
    // Meshes come first, found through the listed instances, so a model that was read but never
    // placed is not written.
    Traverse(&root, [&](Node* n) {
        for (Instance* i : n->list) {
            Model* m = i->model;
            if (m->meshOffset >= 0)
                continue;
            m->meshOffset = int64_t(meshes.size());
            ++stats->meshes;
            Put32(&meshes, uint32_t(m->hulls.size()));
            // Offsets count from the start of the sub-chunk, and the first hull follows the offset
            // table. For a first mesh with one hull of 6 planes, the count is at 0, the table at 4
            // and the hull at 8; the hull takes 8 + 96 bytes, so the next mesh starts at 112.
            size_t hullAt = meshes.size() + 4 * m->hulls.size();
            for (const StHull& h : m->hulls) {
                Put32(&meshes, uint32_t(hullAt));
                hullAt += 8 + 4 * h.planes.size();
            }
            for (const StHull& h : m->hulls) {
                Put32(&meshes, h.flags);
                Put32(&meshes, uint32_t(h.planes.size() / 4));
                for (float f : h.planes) PutF(&meshes, f);
            }
        }
    });
    Traverse(&root, [&](Node* n) {
        for (Instance* i : n->list) {
            // An instance on both sides of a split is met again here; it keeps its first record,
            // and the lists share that index.
            if (i->index >= 0)
                continue;
            ED_ASSERT(i->model->meshOffset >= 0);
            i->index = int64_t(records.size() / SIGHT_INSTANCE_SIZE);
            ++stats->instances;
            Put32(&records, uint32_t(i->model->meshOffset));
            float inv[3][4];
            // The record holds world to local, so the query can move a segment into the model's
            // space and test the hull planes as stored.
            StInvertRows(i->rows, inv);
            for (const auto& row : inv)
                for (float f : row) PutF(&records, f);
            Put32(&records, uint32_t(i->key));
        }
    });
    Traverse(&root, [&](Node* n) {
        ED_ASSERT(n->offset < 0);
        n->offset = int64_t(tree.size());
        ++stats->nodes;
        // Two placeholders for the child offsets, which aren't known until the children are
        // written. A node takes 16 bytes plus 4 an instance: a root listing two has its lower
        // child at 24.
        Put32(&tree, 0);
        Put32(&tree, 0);
        PutF(&tree, n->split);
        Put32(&tree, uint32_t(n->list.size()));
        for (Instance* i : n->list) Put32(&tree, uint32_t(i->index));
    });
    // Fills in the links. A missing child keeps 0, which is unambiguous because only the root lies
    // at offset 0 and it is no node's child.
    Traverse(&root, [&](Node* n) {
        for (int c = 0; c < 2; ++c)
            if (n->child[c])
                Patch32(&tree, size_t(n->offset) + 4 * size_t(c), uint32_t(n->child[c]->offset));
    });
    WriteSub(0, tree, out);
    WriteSub(1, records, out);
    WriteSub(2, meshes, out);
}

// Reads a model's hulls through the model layer, cutting the one flat plane list into runs by each
// hull's count. Counts of 6 and 5 take planes 0 to 5 and 6 to 10. False means no hulls, and the
// list is then empty.
bool StReadModelHulls(const char16_t* model, std::vector<StHull>* hulls, void*)
{
    hulls->clear();
    if (!ModelOpenCollisionStream || !ModelReadCollisionShapes)
        return false;
    HFile stream = ModelOpenCollisionStream(model, nullptr);
    if (stream == nullptr)
        return false;
    TArray<uint32_t> kinds, counts;
    TArray<ModelPlane> planes;
    ModelReadCollisionShapes(stream, &kinds, &counts, &planes);
    // Closed before the results are checked, so the returns below have no handle to release.
    HandleClose(stream);
    if (kinds.Count() != counts.Count()) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: a model's hull flags and plane counts differ in number; it has no hulls");
        return false;
    }
    uint32_t at = 0;
    for (uint32_t h = 0; h < kinds.Count(); ++h) {
        // Compares with what is left rather than adding to at, so a huge count can't overflow; at
        // never passes the plane total, so the subtraction can't wrap.
        if (counts[h] > planes.Count() - at) {
            LogMsg(LOG_LEVEL_ERROR, "Sight: a model's hulls have fewer planes than they count; it has no hulls");
            hulls->clear();
            return false;
        }
        StHull hull;
        hull.flags = kinds[h] & 0x0F;
        for (uint32_t p = 0; p < counts[h]; ++p, ++at) {
            const ModelPlane& pl = planes[at];
            hull.planes.insert(hull.planes.end(), {pl.nx, pl.ny, pl.nz, pl.d});
        }
        hulls->push_back(std::move(hull));
    }
    return !hulls->empty();
}

// Turns the stored form, a header followed directly by an end marker, into the full chunk. The
// geometry comes from the sources, not from the stored bytes. Both checks precede the first
// append, so a refused chunk leaves out untouched.
bool StBloat(uint32_t size, const uint8_t* data, const float rect[4], const std::vector<StSource>& sources,
             StHullReader reader, void* user, Array* out)
{
    uint32_t head[2] = {0, 0};
    // The order counts: null and size are tested before the eight bytes are copied, and the copy
    // comes before head is compared.
    if (data == nullptr || size < 8 || (std::memcpy(head, data, 8), head[0] != SIGHT_MAGIC) ||
        head[1] != SIGHT_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: the stored chunk is not a sight chunk of version 2");
        return false;
    }
    const uint8_t* cur = data + 8;
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &cur, data + size, 255, nullptr)) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: the stored chunk's end marker is missing");
        return false;
    }
    ArrayAppend(out, 1, head, 8);
    StBuildWrite(rect, sources, reader, user, out, nullptr);
    // The marker is read in compact form but written in sized form, like the three sub-chunks
    // before it.
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 255, 0, nullptr, out);
    return true;
}
