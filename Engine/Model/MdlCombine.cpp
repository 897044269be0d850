// MdlCombine: model combination (see MdlCombine.h).
#include "Engine/Model/MdlCombine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

// Group::bones has this many places, so FindGroup limits its count to it, the piece checks refuse
// longer lists and MergeSeams stops adding bones to a seam at this number.
constexpr uint32_t kMaxGroupBones = 4;
constexpr uint32_t kMaxGroups = 256;
constexpr uint32_t kMaxKeptBones = 255;
constexpr uint32_t kMaxLevels = 256;
// Prune packs the levels and the link count of a bone into one flags word: the levels fill the low
// byte, the link count the five bits from bit 8 on. Counts that reach these limits stop the
// combination.
constexpr uint32_t kMaxBoneLinks = 31;
constexpr uint32_t kMaxStages = 15;
// File vertex format bits a combined geoset needs (position, bone index,
// normal) and may have besides them (texture sets).
constexpr uint32_t kNeededFormat = 0x07;
constexpr uint32_t kTexFormat = 0xF0;
// Ancestor-only bones keep no transform.
constexpr uint32_t kBoneNoSlot = 0x10000000;
// The top two bits of a bone's old flags word pass unchanged into its new one; Prune computes all
// the other bits afresh.
constexpr uint32_t kBoneKeptBits = 0xC0000000;
// Texture coordinates closer than this weld.
constexpr float kUvTolerance = 1.0f / 256.0f;

// ---- Writing a geometry chunk ---------------------------------------------------------------------

void Put8(std::vector<uint8_t>* out, uint32_t v) { out->push_back(uint8_t(v)); }
// Only the low 16 bits go out, low byte first, so 0x1234 is written as 34 12. Put8 likewise drops
// what lies above its byte, so callers must check the range of a count before they write it.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    Put8(out, v);
    Put8(out, v >> 8);
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
}
void PutBytes(std::vector<uint8_t>* out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out->insert(out->end(), b, b + n);
}

// ---- Record pools ----------------------------------------------------------------------------------

// The working records of one type come from that type's memory pool (global,
// main thread only); EmptyPools ends every record at once when a
// combination ends.
template <class T>
class RecordPool {
public:
    RecordPool() = default;
    // A copied pool would hold the same record pointers and run their destructors a second time.
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool() { Empty(); }
    // Builds the record in raw pool memory and notes it in records_, because the pool itself knows
    // nothing of destructors. A record does not move until Empty, so a reference to it stays valid
    // while further records are made; several steps of the combiner rely on that.
    T* New(T value) {
        static_assert(alignof(T) <= alignof(void*), "pool blocks are pointer-aligned");
        T* const record = new (MemPoolAlloc(&pool_, kSize, __FILE__)) T(std::move(value));
        records_.push_back(record);
        return record;
    }
    // The destructors run first, since the records own vectors and strings whose memory lies
    // outside the pool. Only then is the pool memory given back in one go, and a fresh MemPool
    // makes the object ready for the next combination.
    void Empty() {
        for (T* record : records_)
            record->~T();
        records_.clear();
        MemPoolDestroy(&pool_);
        pool_ = MemPool();
    }

private:
    static constexpr size_t kSize = sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T);
    MemPool pool_;
    std::vector<T*> records_;
};

template <class T>
RecordPool<T>& PoolOf() {
    // One pool per record type, made on first use and kept for the life of the program;
    // ModelCombine empties it after each attempt.
    static RecordPool<T> pool;
    return pool;
}

// An ordered list of records of T taken from T's pool; the list only
// points at them (copies share them), the pool owns them.
template <class T>
class PoolList {
public:
    template <class R>
    struct Iterator {
        // Walks the array of pointers, not the records. Adding to the same list during a loop can
        // therefore invalidate the iterator, although references to the records themselves stay
        // good.
        T* const* at;
        R& operator*() const { return **at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return at != o.at; }
    };
    T& operator[](size_t i) { return *items_[i]; }
    const T& operator[](size_t i) const { return *items_[i]; }
    size_t size() const { return items_.size(); }
    void push_back(T value) { items_.push_back(PoolOf<T>().New(std::move(value))); }
    // Drops the records after the first n from the list (the pool keeps
    // them until it is emptied).
    void resize(size_t n) { items_.resize(std::min(n, items_.size())); }
    Iterator<T> begin() { return {items_.data()}; }
    Iterator<T> end() { return {items_.data() + items_.size()}; }
    Iterator<const T> begin() const { return {items_.data()}; }
    Iterator<const T> end() const { return {items_.data() + items_.size()}; }

private:
    std::vector<T*> items_;
};

// ---- Working records --------------------------------------------------------------------------------

// A run of source vertices of one member geoset.
struct Run {
    uint32_t member = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

struct Group {
    // Sorted in ascending order by FindGroup, so that the same bones in another order find the
    // same group.
    uint32_t bones[kMaxGroupBones] = {};
    uint32_t count = 0;
    // True while a vertex run or a seam copy refers to the group. Groups that are not used get no
    // number, keep no bones in Prune and are not written.
    bool used = false;
    // The group's number in the written geoset. It is set by NumberGroups and has a meaning for
    // used groups only; everything before that step refers to a group by its place in the list.
    uint32_t index = 0;
    std::vector<Run> runs;
    uint32_t seamVertices = 0;   // copy commands currently on it
    bool cloth = false;          // made for a cloth piece's bone list or collider
};

// Vertices of one material welded into one seam vertex.
struct SeamCopy {
    uint32_t material = 0;
    uint32_t group = 0;
    // The first entry stands for all: new vertices are compared with its texture coordinates, and
    // those are the ones written. The others only have their indices mapped to the one written
    // vertex.
    std::vector<std::pair<uint32_t, uint32_t>> vertices;   // (member, vertex)
};

// A place where geosets meet, known by the pair a, b. Position and normal come from the first
// vertex found there and are written for every copy in every material, so that the materials meet
// without a gap.
struct SeamPoint {
    uint32_t a = 0, b = 0;
    float position[3] = {};
    float normal[3] = {};
    std::vector<uint32_t> copies;                              // into the seam copies
    std::vector<std::pair<uint32_t, uint32_t>> seamGroups;    // (material, group) of every vertex on it
};

// A raw table-1 stage as the file has it (the texture byte remapped).
struct Stage {
    uint16_t flags = 0;
    uint8_t slot = 0;
    // Compared in Prune with the word at 16 of the base's texture animations, to find out which of
    // them are still needed; 0 asks for none.
    uint32_t key = 0;
    uint8_t op = 0;
    uint8_t texture = 0;
    uint8_t blit = 0;
    bool operator==(const Stage&) const = default;
};

// A table-2 stage as the file has it (its texture byte remapped): the
// file gives table-2 materials one stage list for all of them.
struct Stage2 {
    uint16_t flags = 0;
    uint8_t texture = 0;
    uint8_t blit = 0;
    bool operator==(const Stage2&) const = default;
};

// A named constant of a table-2 material.
struct Constant {
    uint32_t value0 = 0, value1 = 0;
    std::string name;
    bool operator==(const Constant&) const = default;
};

// What the table-2 materials of the combination share: the program names,
// the stage list and the value pairs (two parallel word arrays).
struct Table2Lists {
    std::vector<std::u16string> programs;
    bool taken = false;              // a piece's stage list and value pairs were taken
    std::vector<Stage2> stages;
    // The second word of a pair, when not 0, is a texture animation key that Prune has to keep.
    std::vector<uint32_t> pairs0, pairs1;
};

struct Member {
    uint32_t piece = 0;
    uint32_t geoset = 0;
};

// An emitter of a piece going to a combined material: its shapes (indices
// into the piece's shapes, in the reader's order) and its run of keys.
struct EmitterMember {
    uint32_t piece = 0;
    uint32_t emitter = 0;
    // Counts through the key records of the whole piece: with key counts 3, 0 and 5 the emitters
    // start at 0, 3 and 3.
    uint32_t firstKey = 0;
    uint32_t keyCount = 0;
    std::vector<uint32_t> shapes;
};

// A cloth piece of a piece going to a combined material.
struct ClothMember {
    uint32_t piece = 0;
    uint32_t cloth = 0;
};

// The layout of a cloth record (its 46-byte fixed part and the arrays
// after it): its size, and where its bone lists and colliders lie.
struct ClothLayout {
    uint32_t lists = 0;        // table A: the bone count of each list
    uint32_t bones = 0;        // table B: the bones of all lists
    uint32_t colliders = 0;    // 36 bytes each, the bone first
    uint64_t bonesAt = 0, collidersAt = 0, size = 0;
};
// Works out all offsets from the counts in the fixed part, relative to r. Two lists with three
// bones in all put the bones at 46 + 8 = 54 and end them at 66, where the arrays between them and
// the colliders begin.
ClothLayout ClothLayoutOf(const uint8_t* r) {
    ClothLayout c;
    c.lists = ModelGet32(r);
    c.bones = ModelGet32(r + 4);
    const uint32_t flags = r[12], sets = r[19];
    const uint64_t nv = ModelGet16(r + 20), ni = ModelGet32(r + 22), nl = ModelGet32(r + 26);
    c.colliders = ModelGet32(r + 30);
    const uint64_t nw = ModelGet16(r + 34), nf = ModelGet16(r + 36), nr = ModelGet16(r + 38);
    const uint64_t nrv = ModelGet16(r + 40), nri = ModelGet32(r + 42);
    // With flag 0x40 this array has one word per vertex, otherwise its own count of them.
    const uint64_t words = (flags & 0x40) ? nv : nl;
    // The last array covers the vertices beyond nrv and exists only without flag 0x02. The
    // comparison keeps the unsigned difference from wrapping when nrv is larger than nv.
    const uint64_t hidden = (flags & 0x02) || nrv > nv ? 0 : nv - nrv;
    c.bonesAt = 46 + 4ull * c.lists;
    c.collidersAt = c.bonesAt + 4ull * c.bones + 4 * words + (12 + 8ull * sets) * nv + 2 * ni;
    c.size = c.collidersAt + 36ull * c.colliders + 4 * nw + 8 * (nf + nr) + 2 * nri + 18 * hidden;
    return c;
}

// A material of the combination with everything that will be drawn with it. The fields up to the
// constants decide whether two sources share it; the lists of members, emitters and cloth are what
// has been gathered under it so far.
struct Material {
    uint32_t table = 1;
    uint8_t flagsByte = 0, sortByte = 0, kind = 0;
    uint32_t colorKey = 0;
    uint32_t track = 0;
    std::vector<Stage> stages;
    // Table 2: the program name (combined list), the byte at 8 (kind holds
    // the one at 6) and the constants.
    uint32_t program = 0;
    uint8_t value8 = 0;
    std::vector<Constant> constants;
    std::vector<Member> members;
    std::vector<EmitterMember> emitters;
    std::vector<ClothMember> cloth;
    uint32_t levelCounts[3] = {};
    // The sum over the members before seam vertices are welded. Later steps only ask whether it is
    // 0; the count that is written comes from Write.
    uint32_t vertexCount = 0;
    // A written geoset has a single vertex format, so the format and vertex size stored here hold
    // for all members.
    uint32_t fileFormat = 0;
    uint32_t vertexSize = 0;
    PoolList<Group> groups;
    // From the hash of a sorted bone list to the places in groups that have it; different lists
    // may share an entry, so FindGroup compares the bones as well.
    std::unordered_map<uint32_t, std::vector<uint32_t>> groupHash;
    bool dropped = false;
    // The visibility track is part of the comparison: a track shows or hides a whole geoset, so
    // geosets on different tracks must not be merged even when they look the same. Members,
    // emitters and cloth are left out of it, since they are what gets collected.
    bool Same(const Material& o) const {
        return table == o.table && flagsByte == o.flagsByte && sortByte == o.sortByte && kind == o.kind &&
               colorKey == o.colorKey && track == o.track && stages == o.stages && program == o.program &&
               value8 == o.value8 && constants == o.constants;
    }
};

// One attempt at a combination. The steps must run in the order Prepare, BuildGroups,
// CollectSeams, MergeSeams, NumberGroups, Prune, Write, because each one reads what the earlier
// ones built. The base skeleton is not changed before the end of Prune, so a failure in
// BuildGroups or CollectSeams can be answered with a new attempt on the same base.
struct Combiner {
    ModelCachedGeometry* target = nullptr;
    ModelCachedSkeleton* base = nullptr;
    const ModelGeometry* baseGeometry = nullptr;   // the base file's own, or none
    // One entry per blit slot, or null for no textures at all; StageTexture looks at it only when
    // flag10 is set.
    const HGrTexture* textures = nullptr;
    bool flag10 = false;
    std::vector<ModelCachedGeometry*> pieces;
    std::vector<bool> left;                         // pieces left out
    std::vector<std::vector<uint32_t>> tracks;      // per piece, per geoset: visibility track (0 none)
    std::vector<std::vector<uint32_t>> emitterTracks;   // per piece, per emitter
    std::vector<std::vector<uint32_t>> clothTracks;     // per piece, per cloth piece
    PoolList<Material> materials;
    std::vector<std::u16string> names;              // combined texture names
    Table2Lists table2;
    // The combined texture index of each blit slot, -1 until a stage first uses the slot.
    int32_t blitName[MDL_BLIT_SLOTS] = {-1, -1, -1, -1, -1, -1};
    std::vector<bool> bonesUsed;
    PoolList<SeamPoint> seams;
    std::unordered_map<uint64_t, std::vector<uint32_t>> seamHash;
    PoolList<SeamCopy> copies;
    uint32_t modelFlags = 0;
    uint32_t geometryFlags = 0;
    bool anyBlits = false;

    char16_t shown[MDL_PATH_CHARS] = {};

    const ModelGeometry& Geo(uint32_t piece) const { return pieces[piece]->geometry; }
    const ModelGeoset& SetOf(const Material& m, uint32_t member) const {
        return Geo(m.members[member].piece).geosets[m.members[member].geoset];
    }

    // Only logs and marks the piece. The caller has to undo what the piece already added: Prepare
    // goes back to its saved lists, while BuildGroups and CollectSeams return false so that
    // ModelCombine starts afresh.
    void LeaveOut(uint32_t piece, const char* why) {
        char16_t name[MDL_PATH_CHARS];
        ModelDisplayName(pieces[piece]->name.c_str(), name);
        LogMsg(LOG_LEVEL_ERROR, "Model: '%S' is left out of the combination of '%S': %s", name, shown, why);
        left[piece] = true;
    }

    // A name relative to the piece's folder made whole, then found in list
    // ignoring case, or added.
    static int32_t AddName(std::vector<std::u16string>* list, const char16_t* name, const std::u16string& folder) {
        std::u16string full = name;
        // A name is whole when it stands for a file id, starts with a slash or has a drive letter.
        // Otherwise the folder goes in front: "a/b/" and "c" give "a/b/c". The test of name[0]
        // before name[1] keeps an empty name from being read past its end.
        const bool relative = FileNameToId(name) == 0 && name[0] != u'/' && name[0] != u'\\' &&
                              !(name[0] && name[1] == u':');
        if (relative && !folder.empty())
            full = folder + full;
        for (uint32_t i = 0; i < list->size(); ++i)
            if (StrCmpNIW((*list)[i].c_str(), full.c_str()) == 0)
                return int32_t(i);
        list->push_back(full);
        return int32_t(list->size() - 1);
    }

    // Texture names: a blit slot keeps its first entry; a relative name is
    // joined to the piece's folder; names compare ignoring case.
    int32_t AddTextureName(const char16_t* name, const std::u16string& folder, int32_t slot) {
        // Once a slot has a name, later names for it are ignored, so all stages that use the slot
        // share one texture index whatever their own files call it.
        if (slot >= 0 && slot < int32_t(MDL_BLIT_SLOTS) && blitName[slot] >= 0)
            return blitName[slot];
        const int32_t index = AddName(&names, name, folder);
        if (slot >= 0 && slot < int32_t(MDL_BLIT_SLOTS))
            blitName[slot] = index;
        return index;
    }

    // Keeps the final separator, so that the result can be put straight in front of a name:
    // "a/b/c" gives "a/b/". A name that stands for a file id, or one without a separator, has no
    // folder.
    static std::u16string FolderOf(const std::u16string& name) {
        if (FileNameToId(name.c_str()) != 0)
            return u"";
        const size_t cut = name.find_last_of(u"/\\");
        return cut == std::u16string::npos ? u"" : name.substr(0, cut + 1);
    }

    // The texture byte of a stage with texture byte raw and engine blit id
    // blit in the combined names; false when the piece is left out; sets
    // *dropped for a blit slot the model has no texture for (flag 0x10).
    bool StageTexture(uint32_t piece, uint32_t raw, uint32_t blit, const std::u16string& folder, uint8_t* out,
                      bool* dropped) {
        const ModelGeometry& g = Geo(piece);
        // The low seven bits are the index and the top bit is a flag that is passed through. Raw
        // byte 0x83 with its name at combined place 5 becomes 0x85. This is also why the
        // combination cannot hold more than 128 names.
        const uint32_t index = raw & 0x7F;
        if (index >= g.textureNames.count) {
            LeaveOut(piece, "a texture index beyond its texture names");
            return false;
        }
        // Returns true because the piece itself stays in: the caller sees *dropped, returns -1 and
        // skips only the geoset, emitter or cloth piece that asked for this material. *out is not
        // set in this case.
        if (flag10 && blit < MDL_BLIT_SLOTS && !(textures && textures[blit])) {
            *dropped = true;
            return true;
        }
        const int32_t at = AddTextureName(g.textureNames.strings[index], folder,
                                          blit < MDL_BLIT_SLOTS ? int32_t(blit) : -1);
        if (at > 0x7F) {
            LeaveOut(piece, "more than 128 texture names in the combination");
            return false;
        }
        *out = uint8_t(at | (raw & 0x80));
        return true;
    }

    // The raw table-2 records of piece g: they follow table 1's records and
    // stage arrays (a piece has no lights).
    static const uint8_t* Table2Records(const ModelGeometry& g) {
        const uint64_t n1 = g.stages1.size();
        // A table-1 record has 8 bytes. A stage takes 9 bytes over the parallel arrays (flags 2,
        // slot 1, key 4, op 1, texture 1), and one more when the file has blit ids.
        return g.data.data() + MDL_GEOMETRY_HEADER_SIZE + 8ull * g.materialCount1 + n1 * (g.blitIds ? 10 : 9);
    }

    // The table-2 material w of piece as a combined material. Every table-2
    // material of a file draws with the file's one stage list and value
    // pairs, so the combination can hold the table-2 materials of pieces
    // whose lists (their textures by name) and value pairs are the same: a
    // piece with other ones is left out.
    int32_t FindMaterial2(uint32_t piece, uint32_t w, uint32_t track) {
        const ModelGeometry& g = Geo(piece);
        if (w >= g.materialCount2) {
            LeaveOut(piece, "a material index beyond its materials");
            return -1;
        }
        const uint8_t* const records = Table2Records(g);
        const uint32_t n = uint32_t(g.stages2.size());
        // The stage data is stored as parallel arrays after the 9-byte records: all flags, then
        // all texture bytes, then the blit bytes if there are any.
        const uint8_t* const flags = records + 9ull * g.materialCount2;
        const uint8_t* const texs = flags + 2ull * n;
        const uint8_t* const blits = g.blitIds ? texs + n : nullptr;
        const uint8_t* const r = records + 9ull * w;
        if (r[1] >= g.programNames.count) {
            LeaveOut(piece, "a program index beyond its program names");
            return -1;
        }
        const std::u16string folder = FolderOf(pieces[piece]->name);
        Material mat;
        mat.table = 2;
        mat.flagsByte = r[0];
        mat.colorKey = ModelGet32(r + 2);
        mat.kind = r[6];
        mat.value8 = r[8];
        mat.track = track;
        const ModelMaterial& info = g.materials[g.materialCount1 + w];
        for (uint32_t i = info.firstConstant; i < info.endConstant && i < g.constants.size(); ++i)
            mat.constants.push_back({g.constants[i].value0, g.constants[i].value1, g.constants[i].name});
        std::vector<Stage2> stages;
        bool dropped = false;
        for (uint32_t s = 0; s < n; ++s) {
            Stage2 st;
            st.flags = uint16_t(ModelGet16(flags + 2 * s));
            // The file's own blit byte is kept for writing, with 0 where the file has none.
            // StageTexture gets the reader's value from stages2 instead, since that is the id
            // which selects a slot.
            st.blit = blits ? blits[s] : 0;
            if (!StageTexture(piece, texs[s], g.stages2[s].blit, folder, &st.texture, &dropped))
                return -1;
            if (dropped)
                return -1;   // a blit slot the model has no texture for: the source is dropped
            // One piece with blit ids is enough for Write to give every stage of the combination a
            // blit byte.
            anyBlits |= blits != nullptr;
            stages.push_back(st);
        }
        std::vector<uint32_t> pairs0, pairs1;
        for (uint32_t i = 0; i < g.valuePairCount; ++i) {
            pairs0.push_back(ModelGet32(g.valuePairs + 4 * i));
            pairs1.push_back(ModelGet32(g.valuePairs + 4ull * g.valuePairCount + 4 * i));
        }
        // The first table-2 material to get this far sets the shared lists and every later one
        // must match them exactly. The texture bytes compared here are already combined indices,
        // so files that number the same textures differently can still match.
        if (!table2.taken) {
            table2.taken = true;
            table2.stages = std::move(stages);
            table2.pairs0 = std::move(pairs0);
            table2.pairs1 = std::move(pairs1);
        } else if (stages != table2.stages || pairs0 != table2.pairs0 || pairs1 != table2.pairs1) {
            LeaveOut(piece, "table-2 stages or value pairs other than another piece's");
            return -1;
        }
        mat.program = uint32_t(AddName(&table2.programs, g.programNames.strings[r[1]], folder));
        return Add(std::move(mat));
    }

    // The material m of piece (an index over both tables) as a combined
    // material (index), or -1.
    int32_t FindMaterial(uint32_t piece, uint32_t m, uint32_t track) {
        const ModelGeometry& g = Geo(piece);
        if (m >= g.materialCount1)
            return FindMaterial2(piece, m - g.materialCount1, track);
        // The raw records: table 1 right after the header (a piece has no
        // lights), then the stage arrays.
        const uint8_t* const records = g.data.data() + MDL_GEOMETRY_HEADER_SIZE;
        const uint32_t n = uint32_t(g.stages1.size());
        // The arrays lie one after another. With 10 stages they take 20 bytes of flags, 10 of
        // slots, 40 of keys, 10 of ops and 10 of textures, the same 9 bytes a stage that
        // Table2Records skips. Write has to put them out in this order.
        const uint8_t* const flags = records + 8ull * g.materialCount1;
        const uint8_t* const slots = flags + 2ull * n;
        const uint8_t* const keys = slots + n;
        const uint8_t* const ops = keys + 4ull * n;
        const uint8_t* const texs = ops + n;
        const uint8_t* const blits = g.blitIds ? texs + n : nullptr;
        const uint8_t* const r = records + 8ull * m;
        Material mat;
        mat.flagsByte = r[0];
        mat.sortByte = r[1];
        mat.colorKey = ModelGet32(r + 2);
        mat.kind = r[6];
        mat.track = track;
        const ModelMaterial& info = g.materials[m];
        if (info.stageCount > kMaxStages) {
            LeaveOut(piece, "a material of more than 15 stages");
            return -1;
        }
        const std::u16string folder = FolderOf(pieces[piece]->name);
        bool dropped = false;
        // firstStage counts through the stages of the whole file, so it indexes the parallel
        // arrays directly.
        for (uint32_t s = info.firstStage; s < info.firstStage + info.stageCount; ++s) {
            Stage st;
            st.flags = uint16_t(ModelGet16(flags + 2 * s));
            st.slot = slots[s];
            st.key = ModelGet32(keys + 4 * s);
            st.op = ops[s];
            st.blit = blits ? blits[s] : 0;
            if (!StageTexture(piece, texs[s], g.stages1[s].blit, folder, &st.texture, &dropped))
                return -1;
            if (dropped)
                return -1;   // a blit slot the model has no texture for: the source is dropped
            anyBlits |= blits != nullptr;
            mat.stages.push_back(st);
        }
        return Add(std::move(mat));
    }

    // An identical material already made, or mat appended.
    int32_t Add(Material mat) {
        // A plain search is possible because the texture bytes were already turned into combined
        // indices: two materials from different files are equal here when they name the same
        // textures and agree in all else that Same compares.
        for (uint32_t i = 0; i < materials.size(); ++i)
            if (materials[i].Same(mat))
                return int32_t(i);
        materials.push_back(std::move(mat));
        return int32_t(materials.size() - 1);
    }

    // The emitters of piece p with their shapes and keys; false (the piece
    // left out) when one names a bone beyond the base skeleton's, has a
    // negative value at 16 or keys beyond the piece's.
    bool CheckEmitters(uint32_t p, std::vector<EmitterMember>* out) {
        const ModelGeometry& g = Geo(p);
        const uint32_t bones = base->skeleton.boneCount;
        // Emitters do not store where their keys begin, so the start is the running sum of the
        // counts before them.
        uint32_t key = 0;
        for (uint32_t e = 0; e < g.emitterCount; ++e) {
            const uint8_t* const r = g.emitters + 88 * e;
            const int32_t bone = int32_t(ModelGet32(r + 4));
            // -1 is allowed and means that the emitter has no bone; Write passes it on as
            // 0xFFFFFFFF.
            if (bone < -1 || (bone >= 0 && uint32_t(bone) >= bones)) {
                LeaveOut(p, "an emitter on a bone beyond the base skeleton's");
                return false;
            }
            if (ModelGetFloat(r + 16) < 0) {
                LeaveOut(p, "an emitter whose value at 16 is negative");
                return false;
            }
            EmitterMember member;
            member.piece = p;
            member.emitter = e;
            member.firstKey = key;
            member.keyCount = ModelGet32(r + 84);
            key += member.keyCount;
            // The second test catches a sum that wrapped: 10 plus a count of 0xFFFFFFFF gives 9,
            // which is within the key records but smaller than the count just added.
            if (key > g.keyCount || key < member.keyCount) {
                LeaveOut(p, "emitter keys beyond its key records");
                return false;
            }
            for (uint32_t s = 0; s < g.shapes.size(); ++s) {
                if (g.shapes[s].emitter != e)
                    continue;
                if (ModelGet32(g.shapes[s].record) >= bones) {
                    LeaveOut(p, "an emitter shape on a bone beyond the base skeleton's");
                    return false;
                }
                member.shapes.push_back(s);
            }
            // In the file's order within the emitter (the reader's order is
            // by link location).
            std::sort(member.shapes.begin(), member.shapes.end(),
                      [&g](uint32_t a, uint32_t b) { return g.shapes[a].ordinal < g.shapes[b].ordinal; });
            out->push_back(std::move(member));
        }
        return true;
    }

    // The cloth pieces of piece p; false (the piece left out) when one's
    // bone lists do not add up to its bones or name a bone, or a collider
    // one, beyond the base skeleton's.
    bool CheckCloth(uint32_t p) {
        const uint32_t bones = base->skeleton.boneCount;
        for (const uint8_t* r : Geo(p).cloth) {
            const ClothLayout c = ClothLayoutOf(r);
            // Summed in 64 bits, so that large counts cannot wrap round to the expected total.
            uint64_t sum = 0;
            for (uint32_t i = 0; i < c.lists; ++i)
                sum += ModelGet32(r + 46 + 4ull * i);
            // Each loop goes on only while fits holds, so the first bad value ends the checks.
            // BuildGroups, Prune and Write later use these bones as array indices without testing
            // them again, and depend on this function for it.
            bool fits = sum == c.bones;
            for (uint32_t i = 0; i < c.lists && fits; ++i)
                fits = ModelGet32(r + 46 + 4ull * i) <= kMaxGroupBones;
            for (uint32_t i = 0; i < c.bones && fits; ++i)
                fits = ModelGet32(r + c.bonesAt + 4ull * i) < bones;
            for (uint32_t i = 0; i < c.colliders && fits; ++i)
                fits = ModelGet32(r + c.collidersAt + 36ull * i) < bones;
            if (!fits) {
                LeaveOut(p, "cloth bone lists that do not add up, of more than 4 bones or with bones beyond the base "
                           "skeleton's");
                return false;
            }
        }
        return true;
    }

    // The pieces: signatures, visibility tracks, flags, their geosets by
    // material and track.
    void Prepare() {
        const ModelSkeleton& k = base->skeleton;
        // Each piece is accepted or refused as a whole: first its signature and contents are
        // checked, then its materials are looked up, and only at the end are its geosets, emitters
        // and cloth added to them.
        for (uint32_t p = 0; p < pieces.size(); ++p) {
            const ModelGeometry& g = Geo(p);
            // The tables are sized even for a piece already left out, so that each has an entry
            // for every piece. 0 stands for no track.
            tracks[p].assign(g.geosets.size(), 0);
            emitterTracks[p].assign(g.emitterCount, 0);
            clothTracks[p].assign(g.cloth.size(), 0);
            if (left[p])
                continue;
            if (g.valueA != k.valueC || g.valueB != k.valueD) {
                left[p] = true;   // another skeleton or visibility signature: silently left out
                continue;
            }
            // Write puts zero counts for these into the header, so a piece that has them could not
            // be represented. The offsets to the raw material records also depend on there being
            // no lights.
            if (g.lightCount || g.lightningCount || g.streakCount || !g.lightTracks.empty()) {
                LeaveOut(p, "lights, lightning or streaks");
                continue;
            }
            bool bad = false;
            for (uint32_t t = 0; t < g.partGroups.size() && !bad; ++t) {
                const ModelPartGroup& grp = g.partGroups[t];
                for (uint32_t e = 0; e < grp.count && !bad; ++e) {
                    // An entry is two words, the kind of object and its index. Tracks are stored
                    // as t + 1 to leave 0 free; an object listed on several tracks keeps the last
                    // one. Kind 3 is accepted from a piece but not used.
                    const uint32_t type = ModelGet32(grp.entries + 8 * e);
                    const uint32_t index = ModelGet32(grp.entries + 8 * e + 4);
                    if (type == 0 && index < g.geosets.size()) {
                        tracks[p][index] = t + 1;
                    } else if (type == 2 && index < g.emitterCount) {
                        emitterTracks[p][index] = t + 1;
                    } else if (type == 4 && index < g.cloth.size()) {
                        clothTracks[p][index] = t + 1;
                    } else if (type != 3) {
                        LeaveOut(p, type == 1 ? "unsupported visobject" : "a visibility object it lacks or of an unknown type");
                        bad = true;
                    }
                }
            }
            if (bad)
                continue;
            for (const ModelGeoset& set : g.geosets) {
                const uint32_t fmt = set.fileFormat;
                // All three needed bits must be there and nothing besides them and the texture
                // bits: 0x17 passes, 0x03 lacks the normal and 0x0F has a foreign bit. The fixed
                // offsets 12, 16 and 28 used for vertices later depend on this.
                if ((fmt & kNeededFormat) != kNeededFormat || (fmt & ~(kNeededFormat | kTexFormat)) != 0) {
                    LeaveOut(p, "a vertex format other than position, bone index, normal and texture sets");
                    bad = true;
                    break;
                }
            }
            if (bad)
                continue;
            std::vector<EmitterMember> emitters;
            if (!CheckEmitters(p, &emitters) || !CheckCloth(p))
                continue;
            // Materials first, so that a piece left out adds nothing.
            const size_t before = materials.size();
            const std::vector<std::u16string> namesBefore = names;
            const Table2Lists table2Before = table2;
            int32_t blitsBefore[MDL_BLIT_SLOTS];
            std::memcpy(blitsBefore, blitName, sizeof(blitName));
            // -1 marks a source without a combined material. When the piece itself is still in,
            // that source alone is skipped.
            std::vector<int32_t> found(g.geosets.size(), -1);
            for (uint32_t i = 0; i < g.geosets.size() && !left[p]; ++i)
                found[i] = FindMaterial(p, g.geosets[i].material, tracks[p][i]);
            std::vector<int32_t> foundEmitter(emitters.size(), -1);
            for (uint32_t e = 0; e < emitters.size() && !left[p]; ++e)
                foundEmitter[e] = FindMaterial(p, ModelGet32(g.emitters + 88 * e + 8), emitterTracks[p][e]);
            std::vector<int32_t> foundCloth(g.cloth.size(), -1);
            for (uint32_t c = 0; c < g.cloth.size() && !left[p]; ++c)
                foundCloth[c] = FindMaterial(p, ModelGet32(g.cloth[c] + 8), clothTracks[p][c]);
            if (!left[p]) {
                for (uint32_t i = 0; i < g.geosets.size() && !left[p]; ++i) {
                    if (found[i] < 0)
                        continue;
                    Material& m = materials[uint32_t(found[i])];
                    const ModelGeoset& set = g.geosets[i];
                    if (m.members.empty()) {
                        m.fileFormat = set.fileFormat;
                        m.vertexSize = set.vertexSize;
                    } else if (m.fileFormat != set.fileFormat) {
                        LeaveOut(p, "a vertex format that differs within a material");
                    }
                }
            }
            if (left[p]) {
                // Undo what this piece added.
                for (Material& m : materials)
                    while (!m.members.empty() && m.members.back().piece == p)
                        m.members.pop_back();
                // Materials are only appended while a piece is looked up, so cutting the list back
                // to its old length removes just the ones this piece brought in.
                materials.resize(before);
                names = namesBefore;
                table2 = table2Before;
                std::memcpy(blitName, blitsBefore, sizeof(blitName));
                continue;
            }
            // From here on nothing can refuse the piece within this function, so its contents may
            // be added to the shared materials.
            for (uint32_t i = 0; i < g.geosets.size(); ++i) {
                if (found[i] < 0)
                    continue;
                Material& m = materials[uint32_t(found[i])];
                const ModelGeoset& set = g.geosets[i];
                m.members.push_back({p, i});
                for (uint32_t l = 0; l < 3; ++l)
                    m.levelCounts[l] += set.levelCounts[l];
                m.vertexCount += set.vertexCount;
            }
            for (uint32_t e = 0; e < emitters.size(); ++e)
                if (foundEmitter[e] >= 0)
                    materials[uint32_t(foundEmitter[e])].emitters.push_back(std::move(emitters[e]));
            for (uint32_t c = 0; c < g.cloth.size(); ++c)
                if (foundCloth[c] >= 0)
                    materials[uint32_t(foundCloth[c])].cloth.push_back({p, c});
            // Joined only from pieces that were accepted; a piece left out has no influence on the
            // flags of the combination.
            modelFlags |= g.modelFlags;
            geometryFlags |= g.flags;
        }
    }

    // Finds the group of m with exactly these bones or appends it, and returns its place in the
    // list. The bones are sorted first, so 5, 2 and 2, 5 are one group. A new group starts out
    // unused; the caller marks it when vertices refer to it.
    uint32_t FindGroup(Material* m, uint32_t count, const uint32_t* bones) {
        count = std::min(count, kMaxGroupBones);
        uint32_t sorted[kMaxGroupBones] = {};
        std::copy_n(bones, count, sorted);
        // An insertion sort: a group has at most four bones.
        for (uint32_t i = 1; i < count; ++i)
            for (uint32_t j = i; j > 0 && sorted[j - 1] > sorted[j]; --j)
                std::swap(sorted[j - 1], sorted[j]);
        // Mixes in one bone at a time and rotates left by 3, so the place of a bone counts. The
        // bones 2 and 5 give 2, then 16, then 16 ^ 5 = 21 and finally 168.
        uint32_t hash = 0;
        for (uint32_t i = 0; i < count; ++i) {
            hash ^= sorted[i];
            hash = hash << 3 | hash >> 29;
        }
        // The look-up creates an empty entry when the hash is new, and the new group is then added
        // to that entry below. Groups are never removed from the list, so stored indices stay
        // valid.
        for (uint32_t g : m->groupHash[hash]) {
            const Group& group = m->groups[g];
            if (group.count == count && std::equal(sorted, sorted + count, group.bones))
                return g;
        }
        Group group;
        group.count = count;
        std::copy_n(sorted, count, group.bones);
        m->groups.push_back(group);
        m->groupHash[hash].push_back(uint32_t(m->groups.size() - 1));
        return uint32_t(m->groups.size() - 1);
    }

    // Per material and member, the combined group of each of its geoset's
    // groups; false when a geoset's bone lists do not add up (its piece is
    // then left out and the combination starts again without it).
    std::vector<std::vector<std::vector<uint32_t>>> groupsOf;   // [material][member][group]
    bool BuildGroups() {
        // Sized for all materials at once, then filled with one list per member in member order,
        // so that CollectSeams can use the same material and member numbers.
        groupsOf.assign(materials.size(), {});
        for (uint32_t mi = 0; mi < materials.size(); ++mi) {
            Material& m = materials[mi];
            // A cloth piece's bone lists and colliders (one bone each) are
            // groups of the material marked as cloth; they are numbered only
            // when geoset vertices use them as well.
            for (const ClothMember& c : m.cloth) {
                const uint8_t* const r = Geo(c.piece).cloth[c.cloth];
                const ClothLayout l = ClothLayoutOf(r);
                uint32_t at = 0;
                for (uint32_t i = 0; i < l.lists; ++i) {
                    // At most 4 bones a list (the piece was checked).
                    const uint32_t count = ModelGet32(r + 46 + 4ull * i);
                    const uint32_t n = std::min(count, kMaxGroupBones);
                    uint32_t bones[kMaxGroupBones] = {};
                    for (uint32_t b = 0; b < n; ++b)
                        bones[b] = ModelGet32(r + l.bonesAt + 4ull * (at + b));
                    at += count;
                    // An empty bone list makes no group. The cloth mark alone does not make a
                    // group used.
                    if (n)
                        m.groups[FindGroup(&m, n, bones)].cloth = true;
                }
                for (uint32_t i = 0; i < l.colliders; ++i) {
                    const uint32_t bone = ModelGet32(r + l.collidersAt + 36ull * i);
                    m.groups[FindGroup(&m, 1, &bone)].cloth = true;
                }
            }
            for (uint32_t e = 0; e < m.members.size(); ++e) {
                const ModelGeoset& set = SetOf(m, e);
                std::vector<uint32_t> out;
                uint32_t at = 0;
                for (uint32_t gi = 0; gi < set.groupCount; ++gi) {
                    const uint32_t n = ModelGet32(set.groupSizes + 4 * gi);
                    // Every group needs at least one bone, and the groups take their bones from
                    // the list one after another, so at + n is where this one ends.
                    if (n < 1 || n > kMaxGroupBones || at + n > set.boneCount) {
                        LeaveOut(m.members[e].piece, "bone groups that do not fit its bone list");
                        return false;
                    }
                    uint32_t bones[kMaxGroupBones];
                    for (uint32_t b = 0; b < n; ++b) {
                        bones[b] = ModelGet32(set.bones + 4 * (at + b));
                        if (bones[b] >= base->skeleton.boneCount) {
                            LeaveOut(m.members[e].piece, "a bone beyond the base skeleton's");
                            return false;
                        }
                    }
                    at += n;
                    // The place in out equals the group number within the source geoset, which is
                    // what the bone field of its vertices holds; CollectSeams translates a vertex
                    // through it.
                    out.push_back(FindGroup(&m, n, bones));
                }
                // The sizes must add up exactly: 2 and 1 fit a list of three bones, but with a
                // list of four one bone would belong to no group.
                if (at != set.boneCount) {
                    LeaveOut(m.members[e].piece, "a bone list that its groups do not use up");
                    return false;
                }
                groupsOf[mi].push_back(std::move(out));
            }
        }
        return true;
    }

    static const uint8_t* Vertex(const ModelGeoset& set, uint32_t v) { return set.vertices + uint64_t(v) * set.vertexSize; }
    // A vertex has its position in bytes 0 to 11, its bone group in the word at 12, its normal
    // from 16 to 27 and its texture coordinates from 28 on.
    static uint32_t BoneField(const ModelGeoset& set, uint32_t v) { return ModelGet32(Vertex(set, v) + 12); }

    bool SameUv(const ModelGeoset& a, uint32_t va, const ModelGeoset& b, uint32_t vb) const {
        // The number of texture floats, two for each set. Both vertices belong to one material and
        // so have the same format, which lets the size of a serve for b as well.
        const uint32_t n = (a.vertexSize - 28) / 4;
        for (uint32_t i = 0; i < n; ++i)
            if (std::fabs(ModelGetFloat(Vertex(a, va) + 28 + 4 * i) - ModelGetFloat(Vertex(b, vb) + 28 + 4 * i)) >
                kUvTolerance)
                return false;
        return true;
    }

    bool CollectSeams() {
        // Divides the vertices of each member into runs that can be copied as they are and seam
        // vertices that have to be matched with those of other geosets. It also counts what refers
        // to each group, which MergeSeams needs when it moves seam vertices elsewhere.
        for (uint32_t mi = 0; mi < materials.size(); ++mi) {
            Material& m = materials[mi];
            for (uint32_t e = 0; e < m.members.size(); ++e) {
                const ModelGeoset& set = SetOf(m, e);
                const std::vector<uint32_t>& groups = groupsOf[mi][e];
                uint32_t seam = 0;
                uint32_t v = 0;
                // Each pass takes either one seam vertex or one run, so v grows every time and
                // every vertex ends up in exactly one of the two.
                while (v < set.vertexCount) {
                    const uint32_t field = BoneField(set, v);
                    if (field >= groups.size()) {
                        LeaveOut(m.members[e].piece, "a vertex of a bone group its geoset lacks");
                        return false;
                    }
                    // A seam record is three words: the vertex and the pair a, b. The records are
                    // in ascending vertex order, so only the next one has to be compared with v.
                    const uint8_t* const rec = seam < set.seamCount ? set.seams + 12 * seam : nullptr;
                    if (rec && ModelGet32(rec) == v) {
                        const uint32_t a = ModelGet32(rec + 4), b = ModelGet32(rec + 8);
                        // The sum only picks the list to search. The pairs 1, 2 and 2, 1 share
                        // that list but remain different seam points, as a and b are compared one
                        // by one.
                        const uint64_t hash = uint64_t(a) + b;
                        int32_t found = -1;
                        for (uint32_t s : seamHash[hash])
                            if (seams[s].a == a && seams[s].b == b)
                                found = int32_t(s);
                        if (found < 0) {
                            SeamPoint point;
                            point.a = a;
                            point.b = b;
                            std::memcpy(point.position, Vertex(set, v), 12);
                            std::memcpy(point.normal, Vertex(set, v) + 16, 12);
                            seams.push_back(point);
                            found = int32_t(seams.size() - 1);
                            seamHash[hash].push_back(uint32_t(found));
                        }
                        SeamPoint& point = seams[uint32_t(found)];
                        // Noted for every vertex, even one that is welded into an existing copy
                        // below, because MergeSeams needs the bones of all vertices that meet
                        // here.
                        point.seamGroups.push_back({mi, groups[field]});
                        int32_t joined = -1;
                        for (uint32_t c : point.copies) {
                            const SeamCopy& copy = copies[c];
                            if (copy.material != mi)
                                continue;
                            // A vertex joins a copy only within its own material and only with
                            // matching texture coordinates; otherwise a texture edge along the
                            // seam would be lost. The comparison is with the first vertex of the
                            // copy, not with those that joined later.
                            const auto [fm, fv] = copy.vertices[0];
                            if (SameUv(SetOf(m, fm), fv, set, v))
                                joined = int32_t(c);
                        }
                        if (joined >= 0) {
                            copies[uint32_t(joined)].vertices.push_back({e, v});
                        } else {
                            SeamCopy copy;
                            copy.material = mi;
                            // The group is that of the first vertex for now; MergeSeams replaces
                            // it by the joined bones of the seam point.
                            copy.group = groups[field];
                            copy.vertices.push_back({e, v});
                            m.groups[copy.group].used = true;
                            ++m.groups[copy.group].seamVertices;
                            copies.push_back(copy);
                            point.copies.push_back(uint32_t(copies.size() - 1));
                        }
                        ++seam;
                        ++v;
                        continue;
                    }
                    // A run may not pass the next seam vertex, because that one is handled on its
                    // own.
                    const uint32_t stop = rec ? std::min(ModelGet32(rec), set.vertexCount) : set.vertexCount;
                    // A record for a vertex already passed would put stop below v. The run would
                    // then be empty and the loop would never get any further, so the piece is
                    // refused instead.
                    if (rec && ModelGet32(rec) < v) {
                        LeaveOut(m.members[e].piece, "seam records out of vertex order");
                        return false;
                    }
                    Run run{e, v, 0};
                    // Vertices of one bone group can be copied as a block. The first vertex always
                    // belongs to the run, since stop lies beyond v and the field was read from it.
                    while (v < stop && BoneField(set, v) == field) {
                        ++run.count;
                        ++v;
                    }
                    Group& group = m.groups[groups[field]];
                    group.runs.push_back(run);
                    group.used = true;
                }
                // What is left over names a vertex at or beyond the end of the geoset.
                if (seam != set.seamCount) {
                    LeaveOut(m.members[e].piece, "seam records it does not use up");
                    return false;
                }
            }
        }
        return true;
    }

    void MergeSeams() {
        // Gives every copy of a seam point the same set of bones, in whichever material it lies,
        // so that the two sides of the seam move together. Groups with the bones 1, 2 and 2, 3 on
        // one point lead to a group of 1, 2, 3 in each material that has a copy there.
        for (SeamPoint& point : seams) {
            std::vector<uint32_t> bones;
            for (const auto& [material, group] : point.seamGroups) {
                const Group& g = materials[material].groups[group];
                for (uint32_t i = 0; i < g.count; ++i) {
                    const uint32_t bone = g.bones[i];
                    if (std::find(bones.begin(), bones.end(), bone) != bones.end())
                        continue;
                    // Bones beyond the fourth are logged and left out, and the loop goes on, so
                    // the seam is still joined with the bones found first.
                    if (bones.size() == kMaxGroupBones) {
                        LogMsg(LOG_LEVEL_ERROR, "too many seam groups for combine");
                        continue;
                    }
                    bones.push_back(bone);
                }
            }
            if (bones.empty())
                continue;
            for (uint32_t c : point.copies) {
                SeamCopy& copy = copies[c];
                Material& m = materials[copy.material];
                // This may append a group to the material. References to other groups stay valid
                // all the same, because the records do not move.
                const uint32_t to = FindGroup(&m, uint32_t(bones.size()), bones.data());
                if (to == copy.group)
                    continue;
                Group& old = m.groups[copy.group];
                --old.seamVertices;
                // The old group loses its last reference when it has no runs either. Clearing the
                // mark keeps an empty group, and bones needed only by it, out of the result.
                if (old.runs.empty() && old.seamVertices == 0)
                    old.used = false;
                copy.group = to;
                m.groups[to].used = true;
                ++m.groups[to].seamVertices;
            }
        }
    }

    // Numbers the used groups; a material needing more than 256 is logged
    // and dropped.
    void NumberGroups() {
        for (Material& m : materials) {
            // Numbers the used groups without gaps in list order. Write goes through the list in
            // the same order, so the number of a group equals its place among the group sizes
            // written there.
            uint32_t next = 0;
            for (Group& g : m.groups)
                if (g.used)
                    g.index = next++;
            if (next > kMaxGroups) {
                LogMsg(LOG_LEVEL_ERROR, "Too many groups for '%S'", shown);
                m.dropped = true;
            }
        }
    }

    // Kept bones and their new records; false (logged) when the base
    // cannot be pruned.
    std::vector<int32_t> kept, anim;
    // The number of bones with a transform of their own. anim numbers just these bones, while kept
    // numbers all that remain, ancestors included; both hold -1 for a bone that has no number.
    uint32_t animated = 0;
    std::unordered_map<const uint8_t*, uint32_t> shapeLinks;   // shape record -> its link location
    std::vector<int32_t> baseLinkAt;                            // base link location -> combined one
    // Reduces the base skeleton to the bones the combination needs, in steps: mark the bones in
    // use, gather link locations, mark ancestors, number what is kept, then rewrite the skeletons.
    // Every check comes before the first ApplyPrune, so a false result leaves the base unchanged.
    bool Prune() {
        ModelSkeleton& k = base->skeleton;
        const uint32_t n = k.boneCount;
        // A bone counts as used when a used group, a cloth piece or an emitter names it. A bone
        // that only carries an emitter shape is kept as well, but through its link location and
        // without a transform.
        bonesUsed.assign(n, false);
        // The emitter shapes of the combined materials, in the order they
        // are written, by the bone that carries their link location.
        std::vector<std::vector<const uint8_t*>> shapesOn(n);
        for (const Material& m : materials) {
            if (m.dropped)
                continue;
            for (const Group& g : m.groups)
                if (g.used)
                    for (uint32_t i = 0; i < g.count; ++i)
                        bonesUsed[g.bones[i]] = true;
            for (const ClothMember& c : m.cloth) {
                const uint8_t* const r = Geo(c.piece).cloth[c.cloth];
                const ClothLayout l = ClothLayoutOf(r);
                for (uint32_t i = 0; i < l.bones; ++i)
                    bonesUsed[ModelGet32(r + l.bonesAt + 4ull * i)] = true;
                for (uint32_t i = 0; i < l.colliders; ++i)
                    bonesUsed[ModelGet32(r + l.collidersAt + 36ull * i)] = true;
            }
            for (const EmitterMember& e : m.emitters) {
                const int32_t bone = int32_t(ModelGet32(Geo(e.piece).emitters + 88 * e.emitter + 4));
                if (bone >= 0)
                    bonesUsed[uint32_t(bone)] = true;
                for (uint32_t sh : e.shapes) {
                    const uint8_t* const record = Geo(e.piece).shapes[sh].record;
                    shapesOn[ModelGet32(record)].push_back(record);
                }
            }
        }
        // The link locations each bone carries (in bone order): the base's
        // own (none with flag 0x10), then one per emitter shape (key 0, the
        // shape's point), each shape remembering its place in the list.
        std::vector<uint32_t> links(n, 0);
        const uint32_t baseLinks = flag10 ? 0 : k.linkCount;
        std::vector<uint8_t> linkRecords;
        shapeLinks.clear();
        baseLinkAt.assign(k.linkCount, -1);
        {
            uint32_t link = 0;
            for (uint32_t j = 0; j < n; ++j) {
                // Bits 8 to 12 of the flags word give the number of link locations of the bone.
                // The records of all bones lie in one array in bone order, so link simply runs on
                // from bone to bone.
                const uint32_t count = (ModelGet32(k.bones + 16 * j + 12) >> 8) & 0x1F;
                for (uint32_t l = 0; l < count && link < k.linkCount; ++l, ++link)
                    if (link < baseLinks) {
                        // The block grows by 24 bytes a record, so its size divided by 24 is the
                        // place of the record about to be added.
                        baseLinkAt[link] = int32_t(linkRecords.size() / 24);
                        PutBytes(&linkRecords, k.links + 24ull * link, 24);
                        ++links[j];
                    }
                for (const uint8_t* record : shapesOn[j]) {
                    shapeLinks[record] = uint32_t(linkRecords.size() / 24);
                    // A link record made for a shape: a key of 0, the 12 bytes of the shape's
                    // point and two zero words, 24 bytes in all like the base's own.
                    Put32(&linkRecords, 0);
                    PutBytes(&linkRecords, record + 4, 12);
                    Put32(&linkRecords, 0);
                    Put32(&linkRecords, 0);
                    ++links[j];
                }
            }
        }
        // A shape names its link location in one byte.
        if (linkRecords.size() / 24 > 256) {
            LogMsg(LOG_LEVEL_ERROR, "Model: '%S': more than 256 link locations with the emitter shapes; not combined", shown);
            return false;
        }
        std::vector<bool> ancestor(n, false);
        // Going from the last bone to the first marks a whole chain in one pass, since a parent
        // comes before its children. With bones 0, 1, 2 in a chain and only 2 in use, bone 2 marks
        // 1 and bone 1 marks 0. A link location keeps its bone in the same way.
        for (uint32_t j = n; j-- > 0;) {
            if (links[j])
                ancestor[j] = true;
            if (!bonesUsed[j] && !ancestor[j])
                continue;
            // The parent is stored as its number plus 1, with 0 for a bone that has none.
            const uint32_t parent = ModelGet32(k.bones + 16 * j + 12) & 0xFF;
            if (parent >= 1 && parent <= n && !ancestor[parent - 1])
                ancestor[parent - 1] = true;
        }
        kept.assign(n, -1);
        anim.assign(n, -1);
        // The open path from a root down to the bone handled last, as old bone numbers plus 1. It
        // is used to turn parent numbers into counts of levels.
        std::vector<uint32_t> stack;
        std::vector<uint8_t> records;
        uint32_t nextKept = 0;
        animated = 0;
        for (uint32_t j = 0; j < n; ++j) {
            if (!bonesUsed[j] && !ancestor[j])
                continue;
            const uint8_t* const old = k.bones + 16 * j;
            const uint32_t oldFlags = ModelGet32(old + 12);
            uint32_t flags = 0;
            // Bones in use are numbered for animation. One that is kept only for its descendants
            // or a link location gets the flag for no transform instead.
            if (bonesUsed[j])
                anim[j] = int32_t(animated++);
            else
                flags = kBoneNoSlot;
            kept[j] = int32_t(nextKept++);
            const uint32_t parent = oldFlags & 0xFF;
            uint32_t levels;
            // The new record does not name its parent but says how many levels to step back before
            // the bone is added. With 1 a root and 2 and 3 its children, bone 2 steps back 0
            // levels and bone 3 steps back 1. A root closes the whole path.
            if (parent == 0) {
                levels = uint32_t(stack.size());
                stack.clear();
            } else {
                // The parent has to be on the open path, which holds when the bones are stored
                // depth first. In any other order no count of levels could express it.
                const auto at = std::find(stack.rbegin(), stack.rend(), parent);
                if (at == stack.rend()) {
                    LogMsg(LOG_LEVEL_ERROR, "Model: '%S': bone %u names a parent that is not its ancestor; not combined", shown, j);
                    return false;
                }
                levels = uint32_t(at - stack.rbegin());
                stack.resize(stack.size() - levels);
            }
            if (levels >= kMaxLevels || links[j] >= kMaxBoneLinks || nextKept > kMaxKeptBones) {
                LogMsg(LOG_LEVEL_ERROR, "Model: '%S': a skeleton too deep, too large or with too many link points; not combined",
                       shown);
                return false;
            }
            stack.push_back(j + 1);
            // The levels take the place of the parent number in the low byte, and the link count
            // now includes the locations added for emitter shapes.
            flags |= levels | links[j] << 8 | (oldFlags & kBoneKeptBits);
            std::vector<uint8_t> rec(old, old + 12);
            records.insert(records.end(), rec.begin(), rec.end());
            Put32(&records, flags);
        }
        // The pruned records replace the base's and those of every further
        // skeleton loaded with it (each with its own rest positions and
        // tracks), and bone lists take the kept numbering.
        std::vector<uint32_t> newFlags;
        for (uint32_t i = 0; i < records.size() / 16; ++i)
            newFlags.push_back(ModelGet32(records.data() + 16 * i + 12));
        // The texture animations the combined materials' stages use, and
        // those the table-2 value pairs name (their second word).
        std::vector<uint32_t> keys;
        bool anyTable2 = false;
        // The same test decides in Write which materials go out, so both must stay alike;
        // otherwise a written stage could name a texture animation that has been removed here.
        for (const Material& m : materials)
            if (!m.dropped && (m.vertexCount || !m.emitters.empty() || !m.cloth.empty())) {
                for (const Stage& st : m.stages)
                    if (st.key != 0 && std::find(keys.begin(), keys.end(), st.key) == keys.end())
                        keys.push_back(st.key);
                anyTable2 |= m.table == 2;
            }
        if (anyTable2)
            for (uint32_t key : table2.pairs1)
                if (key != 0 && std::find(keys.begin(), keys.end(), key) == keys.end())
                    keys.push_back(key);
        ApplyPrune(base, newFlags, linkRecords, &keys);
        // The further skeletons are indexed with the base's bone numbers, so only those with the
        // same number of bones can be pruned with it. They get no link locations, and their
        // texture animations stay as they are.
        for (ModelCachedSkeleton* sub : base->subModels)
            if (sub && sub->skeleton.boneCount == n)
                ApplyPrune(sub, newFlags, {}, nullptr);
        return true;
    }

    // Keeps the kept bones of s (their first 12 bytes with the new flags),
    // their tracks, the link locations links (24 bytes each), and renumbers
    // its bone lists (1-based). With keys, only the texture animations
    // whose key is among them stay.
    void ApplyPrune(ModelCachedSkeleton* s, const std::vector<uint32_t>& newFlags, const std::vector<uint8_t>& linkBlock,
                    const std::vector<uint32_t>* keys) {
        ModelSkeleton& k = s->skeleton;
        const uint32_t n = k.boneCount;
        std::vector<uint8_t> block;
        std::vector<const uint8_t*> tracks;
        uint32_t next = 0;
        for (uint32_t j = 0; j < n; ++j) {
            if (kept[j] < 0)
                continue;
            PutBytes(&block, k.bones + 16 * j, 12);
            // newFlags has one entry per kept bone in the same order, hence a counter of its own
            // beside j.
            Put32(&block, newFlags[next++]);
            if (j < k.boneTracks.size())
                tracks.push_back(k.boneTracks[j]);
        }
        // Offsets are noted instead of pointers, since the block can move while it grows; the
        // pointers are set once it is complete.
        const size_t bones = block.size();
        const uint32_t links = uint32_t(linkBlock.size() / 24);
        block.insert(block.end(), linkBlock.begin(), linkBlock.end());
        const size_t anims = block.size();
        std::vector<const uint8_t*> animTracks;
        if (keys) {
            for (uint32_t i = 0; i < k.textureAnimCount && i < k.textureAnimTracks.size(); ++i) {
                const uint8_t* const r = k.textureAnims + 20ull * i;
                if (std::find(keys->begin(), keys->end(), ModelGet32(r + 16)) == keys->end())
                    continue;
                PutBytes(&block, r, 20);
                animTracks.push_back(k.textureAnimTracks[i]);
            }
        }
        // The new block is put in place only after everything needed from the old bones, links and
        // animations has been copied out. From then on the skeleton points into it, so it has to
        // live as long as the skeleton does.
        s->combined = std::move(block);
        k.bones = s->combined.data();
        k.boneCount = next;
        k.boneTracks = tracks;
        k.links = links ? s->combined.data() + bones : nullptr;
        k.linkCount = links;
        if (keys) {
            k.textureAnimCount = uint32_t(animTracks.size());
            k.textureAnims = animTracks.empty() ? nullptr : s->combined.data() + anims;
            k.textureAnimTracks = animTracks;
        }
        for (ModelTrackRecord& f : k.trackSetF)
            for (uint32_t i = 0; i < f.count; ++i) {
                // Changes the list in the skeleton's own data, so s must not share that data with
                // another model; a copy from MdlCopySkeleton has its own.
                auto* word = const_cast<uint8_t*>(f.times + 4 * i);
                const uint32_t b = ModelGet32(word);
                // Numbers are 1-based on both sides: a bone listed as 5 with kept[4] equal to 2
                // becomes 3. A bone that was removed, or a number out of range, becomes 0.
                const uint32_t to = b >= 1 && b <= n && kept[b - 1] >= 0 ? uint32_t(kept[b - 1]) + 1 : 0;
                std::memcpy(word, &to, 4);
            }
    }

    // The geometry chunk of the combination.
    std::vector<uint8_t> Write() {
        // Builds the body first and the header last, because several header values are known only
        // when the body is done. The result has the layout of a model file's geometry chunk, so
        // ModelCombine can read it like a loaded one.
        const ModelSkeleton& k = base->skeleton;
        // Final indices: the table-1 materials, then the table-2 ones, each
        // in the order they were made.
        std::vector<const Material*> out, out1, out2;
        for (const Material& m : materials)
            if (!m.dropped && (m.vertexCount || !m.emitters.empty() || !m.cloth.empty()))
                (m.table == 1 ? out1 : out2).push_back(&m);
        out = out1;
        out.insert(out.end(), out2.begin(), out2.end());
        uint32_t stageCount = 0;
        for (const Material* m : out1)
            stageCount += uint32_t(m->stages.size());
        uint32_t constantTotal = 0;
        for (const Material* m : out2)
            constantTotal += uint32_t(m->constants.size());
        // These counts are stored in narrow fields of the header and the records, mostly single
        // bytes, so a larger one would be cut off without notice. The empty result says that
        // nothing was built.
        if (out1.size() >= 255 || out2.size() > 255 || stageCount > 127 || table2.stages.size() > 255 ||
            constantTotal > 0xFFFF || table2.programs.size() > 256) {
            LogMsg(LOG_LEVEL_ERROR, "Model: '%S': more materials or stages than one model holds", shown);
            return {};
        }
        std::vector<uint8_t> body;
        // Table-1 materials and their stage arrays.
        for (const Material* m : out1) {
            Put8(&body, m->flagsByte);
            Put8(&body, m->sortByte);
            Put32(&body, m->colorKey);
            Put8(&body, m->kind);
            Put8(&body, uint32_t(m->stages.size()));
        }
        // Each array goes out for all materials before the next one begins: flags, slots, keys,
        // ops, textures and then blits. This is the order in which FindMaterial finds them, and a
        // change here would shift all that follows.
        for (const Material* m : out1)
            for (const Stage& s : m->stages)
                Put16(&body, s.flags);
        for (const Material* m : out1)
            for (const Stage& s : m->stages)
                Put8(&body, s.slot);
        for (const Material* m : out1)
            for (const Stage& s : m->stages)
                Put32(&body, s.key);
        for (const Material* m : out1)
            for (const Stage& s : m->stages)
                Put8(&body, s.op);
        for (const Material* m : out1)
            for (const Stage& s : m->stages)
                Put8(&body, s.texture);
        // The array is either there for every stage or not at all, and a word in the header says
        // which. Stages from pieces without blit ids have 0 here.
        if (anyBlits)
            for (const Material* m : out1)
                for (const Stage& s : m->stages)
                    Put8(&body, s.blit);
        // Table-2 materials, the one stage list they share, their constants
        // (values, then names) and the value pairs.
        uint32_t constantCount = 0;
        const std::vector<Stage2> none2;
        // The shared lists may have been filled by a material that is not written in the end.
        // Without any table-2 material both the stages and the pairs are then left out, to agree
        // with the counts in the header.
        const std::vector<Stage2>& stages2 = out2.empty() ? none2 : table2.stages;
        const uint32_t pairCount = out2.empty() ? 0 : uint32_t(table2.pairs0.size());
        for (const Material* m : out2) {
            Put8(&body, m->flagsByte);
            Put8(&body, m->program);
            Put32(&body, m->colorKey);
            Put8(&body, m->kind);
            Put8(&body, uint32_t(m->constants.size()));
            Put8(&body, m->value8);
            constantCount += uint32_t(m->constants.size());
        }
        for (const Stage2& st : stages2)
            Put16(&body, st.flags);
        for (const Stage2& st : stages2)
            Put8(&body, st.texture);
        if (anyBlits)
            for (const Stage2& st : stages2)
                Put8(&body, st.blit);
        for (const Material* m : out2)
            for (const Constant& c : m->constants)
                Put32(&body, c.value0);
        for (const Material* m : out2)
            for (const Constant& c : m->constants)
                Put32(&body, c.value1);
        // The extra byte is the terminating zero of each name.
        for (const Material* m : out2)
            for (const Constant& c : m->constants)
                PutBytes(&body, c.name.c_str(), c.name.size() + 1);
        for (uint32_t i = 0; i < pairCount; ++i)
            Put32(&body, table2.pairs0[i]);
        for (uint32_t i = 0; i < pairCount; ++i)
            Put32(&body, table2.pairs1[i]);
        // The cloth pieces in material order: bones as animation indices,
        // the material as the combined one.
        uint32_t clothCount = 0;
        std::vector<uint32_t> firstCloth;
        for (uint32_t oi = 0; oi < out.size(); ++oi) {
            // Where the cloth pieces of this material start in the numbering of the whole model;
            // clothObjects needs it to list them on a visibility track.
            firstCloth.push_back(clothCount);
            clothCount += uint32_t(out[oi]->cloth.size());
        }
        if (clothCount) {
            Put32(&body, 0);
            Put32(&body, clothCount);
            for (uint32_t oi = 0; oi < out.size(); ++oi)
                for (const ClothMember& c : out[oi]->cloth) {
                    const uint8_t* const r = Geo(c.piece).cloth[c.cloth];
                    const ClothLayout l = ClothLayoutOf(r);
                    const size_t at = body.size();
                    PutBytes(&body, r, l.size);
                    // Taken only after the bytes were added, since adding them can move the body.
                    // The record is then changed in this copy, and the piece keeps its own bone
                    // numbers.
                    uint8_t* const w = body.data() + at;
                    const uint32_t material = oi;
                    std::memcpy(w + 8, &material, 4);
                    for (uint32_t i = 0; i < l.bones; ++i) {
                        // Prune marked every bone of a written cloth piece and of its colliders as
                        // used, so anim has a number for each of them.
                        const uint32_t b = uint32_t(anim[ModelGet32(r + l.bonesAt + 4ull * i)]);
                        std::memcpy(w + l.bonesAt + 4ull * i, &b, 4);
                    }
                    for (uint32_t i = 0; i < l.colliders; ++i) {
                        const uint32_t b = uint32_t(anim[ModelGet32(r + l.collidersAt + 36ull * i)]);
                        std::memcpy(w + l.collidersAt + 36ull * i, &b, 4);
                    }
                }
        }
        // One geoset per material with vertices: its used groups' runs and
        // seam vertices, the members' indices mapped. Per visibility track
        // its objects: each material's geoset (kind 0), its cloth pieces
        // (kind 4), then its emitters (kind 2), each kind numbered across
        // the model.
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> trackObjects(k.visibility.size());
        // First on each track the base's link locations its own file puts
        // there (none with flag 0x10), by their places in the combined list.
        if (baseGeometry && !flag10)
            for (uint32_t t = 0; t < trackObjects.size() && t < baseGeometry->partGroups.size(); ++t) {
                // The order of the groups is the order of the tracks. A link location that was not
                // kept has -1 in baseLinkAt and is passed over.
                const ModelPartGroup& grp = baseGeometry->partGroups[t];
                for (uint32_t e = 0; e < grp.count; ++e) {
                    const uint32_t type = ModelGet32(grp.entries + 8 * e);
                    const uint32_t index = ModelGet32(grp.entries + 8 * e + 4);
                    if (type == 3 && index < baseLinkAt.size() && baseLinkAt[index] >= 0)
                        trackObjects[t].push_back({3, uint32_t(baseLinkAt[index])});
                }
            }
        uint32_t geosetCount = 0, emitterCount = 0;
        auto clothObjects = [&](uint32_t oi) {
            const Material& m = *out[oi];
            // Track numbers start at 1, so 0 and numbers beyond the skeleton's tracks put the
            // pieces on no list.
            if (m.track >= 1 && m.track <= trackObjects.size())
                for (uint32_t c = 0; c < m.cloth.size(); ++c)
                    trackObjects[m.track - 1].push_back({4, firstCloth[oi] + c});
        };
        for (uint32_t oi = 0; oi < out.size(); ++oi) {
            const Material& m = *out[oi];
            const bool onTrack = m.track >= 1 && m.track <= trackObjects.size();
            // A material with only emitters or cloth gets no geoset and so does not take a geoset
            // number either.
            if (m.vertexCount == 0) {
                clothObjects(oi);
                // The number goes up even when the emitter is on no track, because it must match
                // the order in which all emitters are written further down.
                for (uint32_t e = 0; e < m.emitters.size(); ++e, ++emitterCount)
                    if (onTrack)
                        trackObjects[m.track - 1].push_back({2, emitterCount});
                continue;
            }
            // Seam copies refer to a material by its place in the full list, which differs from oi
            // as soon as a material was dropped or the tables were sorted apart. The place is
            // found by address.
            uint32_t mi = 0;
            while (&materials[mi] != &m)
                ++mi;
            // For each member, the new number of each of its vertices. CollectSeams put every
            // vertex into a run or a seam copy, so each entry is filled before the indices are
            // mapped.
            std::vector<std::vector<uint32_t>> map(m.members.size());
            for (uint32_t e = 0; e < m.members.size(); ++e)
                map[e].assign(SetOf(m, e).vertexCount, 0);
            std::vector<uint8_t> vertices;
            uint32_t next = 0;
            std::vector<uint32_t> groupSizes, groupBones;
            for (uint32_t gi = 0; gi < m.groups.size(); ++gi) {
                const Group& g = m.groups[gi];
                if (!g.used)
                    continue;
                groupSizes.push_back(g.count);
                // The bones go out as animation numbers. Prune marked the bones of all used
                // groups, so none of them is -1 here.
                for (uint32_t i = 0; i < g.count; ++i)
                    groupBones.push_back(uint32_t(anim[g.bones[i]]));
                for (const Run& run : g.runs) {
                    const ModelGeoset& set = SetOf(m, run.member);
                    for (uint32_t v = run.first; v < run.first + run.count; ++v) {
                        const uint8_t* const src = Vertex(set, v);
                        // The vertex is copied around its bone field: 12 bytes before it, the new
                        // group number in its place, then everything from the normal on.
                        PutBytes(&vertices, src, 12);
                        Put32(&vertices, g.index);
                        PutBytes(&vertices, src + 16, set.vertexSize - 16);
                        map[run.member][v] = next++;
                    }
                }
                for (uint32_t ci = 0; ci < copies.size(); ++ci) {
                    const SeamCopy& copy = copies[ci];
                    // copy.group is the place in the list and not the written number, so it is
                    // compared with gi.
                    if (copy.material != mi || copy.group != gi)
                        continue;
                    const SeamPoint* point = nullptr;
                    // Each copy belongs to exactly one seam point, the one CollectSeams added it
                    // to, so the search always finds it.
                    for (const SeamPoint& p : seams)
                        if (std::find(p.copies.begin(), p.copies.end(), ci) != p.copies.end())
                            point = &p;
                    const auto [fm, fv] = copy.vertices[0];
                    const ModelGeoset& set = SetOf(m, fm);
                    PutBytes(&vertices, point->position, 12);
                    Put32(&vertices, g.index);
                    PutBytes(&vertices, point->normal, 12);
                    PutBytes(&vertices, Vertex(set, fv) + 28, set.vertexSize - 28);
                    // All welded vertices get the same new number: if vertex 7 of member 0 and
                    // vertex 3 of member 1 share this copy and next is 42, both map to 42, and the
                    // triangles on the two sides use one vertex.
                    for (const auto& [em, ev] : copy.vertices)
                        map[em][ev] = next;
                    ++next;
                }
            }
            std::vector<uint16_t> levels[3];
            for (uint32_t l = 0; l < 3; ++l)
                for (uint32_t e = 0; e < m.members.size(); ++e) {
                    const ModelGeoset& set = SetOf(m, e);
                    // Within a detail level the members follow one another in member order, and
                    // each index is translated through the map of its own member.
                    for (uint32_t i = 0; i < set.levelCounts[l]; ++i)
                        levels[l].push_back(uint16_t(map[e][ModelGet16(set.levelIndices[l] + 2 * i)]));
                }
            Put16(&body, oi);
            Put16(&body, 0);
            for (uint32_t l = 0; l < 3; ++l)
                Put32(&body, uint32_t(levels[l].size()));
            Put32(&body, next);
            Put32(&body, m.fileFormat);
            Put32(&body, uint32_t(groupSizes.size()));
            Put32(&body, uint32_t(groupBones.size()));
            Put32(&body, 0);
            // A level with as many indices as the one before it is not written again. The counts
            // 300, 300 and 120 are all stored above, but only the first and the third list follow.
            for (uint32_t l = 0; l < 3; ++l)
                if (l == 0 || levels[l].size() != levels[l - 1].size())
                    for (uint16_t i : levels[l])
                        Put16(&body, i);
            PutBytes(&body, vertices.data(), vertices.size());
            for (uint32_t s : groupSizes)
                Put32(&body, s);
            for (uint32_t b : groupBones)
                Put32(&body, b);
            // The number is taken before geosetCount goes up, so it is the place of the geoset
            // just written.
            if (onTrack)
                trackObjects[m.track - 1].push_back({0, geosetCount});
            ++geosetCount;
            clothObjects(oi);
            for (uint32_t e = 0; e < m.emitters.size(); ++e, ++emitterCount)
                if (onTrack)
                    trackObjects[m.track - 1].push_back({2, emitterCount});
        }
        // Empty tracks at the end are cut off, but one between others is written with a count of
        // 0, because the place of a group is its track number. Objects on tracks 1 and 3 only give
        // three groups.
        uint32_t groups = 0;
        for (uint32_t t = 0; t < trackObjects.size(); ++t)
            if (!trackObjects[t].empty())
                groups = t + 1;
        for (uint32_t t = 0; t < groups; ++t) {
            Put32(&body, uint32_t(trackObjects[t].size()));
            for (const auto& [type, index] : trackObjects[t]) {
                Put32(&body, type);
                Put32(&body, index);
            }
        }
        // The emitters in material order: the bone as its animation index,
        // the material as the combined one; their shapes (in the file's
        // kinds, each naming its link location), their keys.
        std::vector<uint8_t> shapes, keys, keyValues, keyKinds;
        uint32_t shapeCount = 0, keyCount = 0;
        const size_t emittersAt = body.size();
        for (uint32_t oi = 0; oi < out.size(); ++oi)
            for (const EmitterMember& e : out[oi]->emitters) {
                const ModelGeometry& pg = Geo(e.piece);
                const uint8_t* const r = pg.emitters + 88 * e.emitter;
                const int32_t bone = int32_t(ModelGet32(r + 4));
                PutBytes(&body, r, 4);
                // The bone of a written emitter was marked as used in Prune, so its animation
                // number exists.
                Put32(&body, bone < 0 ? 0xFFFFFFFFu : uint32_t(anim[uint32_t(bone)]));
                Put32(&body, oi);
                // With the three words before it and the two counts after it this makes up the 88
                // bytes of an emitter record: 12 + 68 + 8.
                PutBytes(&body, r + 12, 68);
                Put32(&body, uint32_t(e.shapes.size()));
                Put32(&body, e.keyCount);
                for (uint32_t sh : e.shapes) {
                    const uint8_t* const record = pg.shapes[sh].record;
                    const size_t at = shapes.size();
                    PutBytes(&shapes, record, 80);
                    // Prune made a link location for every shape of the materials that are
                    // written, so the look-up cannot fail; its limit of 256 locations makes the
                    // number fit into this byte.
                    shapes[at + 16] = uint8_t(shapeLinks.at(record));
                    const uint32_t kind = ModelGet32(record + 20);
                    // In memory the kinds 3 and 4 are the other way round from the file. They are
                    // changed back here, because the chunk is going to be read as a file again;
                    // other kinds stay the same.
                    const uint32_t file = kind == 3 ? 4 : kind == 4 ? 3 : kind;
                    std::memcpy(shapes.data() + at + 20, &file, 4);
                    ++shapeCount;
                }
                // The keys are spread over three parallel arrays of 16, 4 and 4 bytes a key, so
                // the same start and count apply to each.
                PutBytes(&keys, pg.keys + 16ull * e.firstKey, 16ull * e.keyCount);
                PutBytes(&keyValues, pg.keyValues + 4ull * e.firstKey, 4ull * e.keyCount);
                PutBytes(&keyKinds, pg.keyKinds + 4ull * e.firstKey, 4ull * e.keyCount);
                keyCount += e.keyCount;
            }
        for (const std::vector<uint8_t>* part : {&shapes, &keys, &keyValues, &keyKinds})
            body.insert(body.end(), part->begin(), part->end());
        const uint32_t emitterBlock = uint32_t(body.size() - emittersAt);
        // The header is made of fields with fixed widths in a fixed order, and the check at the
        // end only proves their total size. A field added or removed here must match what
        // ModelReadGeometry expects.
        std::vector<uint8_t> chunk;
        Put32(&chunk, MDL_FILE_VERSION);
        Put32(&chunk, 0);
        Put32(&chunk, clothCount ? 0x20 : 0);   // the cloth section
        // The same pair that Prepare compares with the pieces, so the combination carries the
        // signatures of its base skeleton.
        Put32(&chunk, k.valueC);
        Put32(&chunk, k.valueD);
        Put32(&chunk, 0);
        Put8(&chunk, uint32_t(out1.size()));
        Put8(&chunk, uint32_t(out2.size()));
        Put16(&chunk, constantCount);
        Put8(&chunk, stageCount);
        Put8(&chunk, uint32_t(stages2.size()));
        Put16(&chunk, pairCount);
        Put32(&chunk, anyBlits ? 1 : 0);
        Put32(&chunk, modelFlags);
        Put32(&chunk, 0);
        Put32(&chunk, 0);
        Put32(&chunk, 0);   // lights, streaks, segments
        Put32(&chunk, emitterCount ? emitterBlock : 0);
        Put32(&chunk, emitterCount);
        Put32(&chunk, shapeCount);
        Put32(&chunk, keyCount);
        Put32(&chunk, geosetCount);
        Put32(&chunk, groups);
        Put16(&chunk, 0);
        Put16(&chunk, 0);
        Put16(&chunk, 0);
        Put16(&chunk, 0);
        ED_ASSERT(chunk.size() == MDL_GEOMETRY_HEADER_SIZE);
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }
};

// Builds the table in its file form, a count followed by the 16-bit characters of each name with a
// terminating zero, and lets the normal reader take it apart. One name "ab" makes 4 + 6 = 10
// bytes.
void FillStringTable(const std::vector<std::u16string>& names, ModelStringTable* table) {
    std::vector<uint8_t> bytes;
    Put32(&bytes, uint32_t(names.size()));
    for (const std::u16string& n : names) {
        for (char16_t c : n)
            Put16(&bytes, c);
        Put16(&bytes, 0);
    }
    ModelReadStringTableBytes(bytes.data(), uint32_t(bytes.size()), table);
}

// Copies src's data into dst, with every pointer moved to the copy.
void CopySkeletonData(const ModelSkeleton& src, ModelSkeleton* dst) {
    dst->data = src.data;
    const uint8_t* const from = src.data.data();
    const uint8_t* const end = from + src.data.size();
    uint8_t* const to = dst->data.data();
    // Keeps the distance from the start of the data, so a pointer 100 bytes into the source
    // becomes one 100 bytes into the copy. Null and pointers to memory outside the source's data
    // pass through unchanged.
    auto move = [&](const uint8_t* p) -> const uint8_t* {
        return p && p >= from && p < end ? to + (p - from) : p;
    };
    auto moveRecord = [&](ModelTrackRecord r) {
        r.record = move(r.record);
        r.times = move(r.times);
        r.values = move(r.values);
        return r;
    };
    dst->flags = src.flags;
    dst->fileFlags = src.fileFlags;
    dst->optionFlags = src.optionFlags;
    dst->valueC = src.valueC;
    dst->valueD = src.valueD;
    dst->impostorDistance = src.impostorDistance;
    dst->attachKey = src.attachKey;
    dst->scale = src.scale;
    dst->rootBone = src.rootBone;
    std::copy_n(src.cylinders, 3, dst->cylinders);
    // The strings point into the block of their own table and not into the skeleton's data, so
    // they are moved against that block instead.
    for (auto [s, d] : {std::pair{&src.soundNames, &dst->soundNames}, std::pair{&src.modelNames, &dst->modelNames},
                        std::pair{&src.spawnNames, &dst->spawnNames}}) {
        d->count = s->count;
        d->block = s->block;
        d->strings.clear();
        for (const char16_t* str : s->strings)
            d->strings.push_back(d->block.data() + (str - s->block.data()));
    }
    dst->linkCount = src.linkCount;
    dst->links = move(src.links);
    dst->boneCount = src.boneCount;
    dst->bones = move(src.bones);
    // The lists are emptied before they are filled, because on a reset the target still has the
    // entries of the last combination.
    dst->boneTracks.clear();
    for (const uint8_t* t : src.boneTracks)
        dst->boneTracks.push_back(move(t));
    dst->visibility.clear();
    for (const ModelTrackRecord& r : src.visibility)
        dst->visibility.push_back(moveRecord(r));
    dst->eventKeyCount = src.eventKeyCount;
    dst->eventTimes = move(src.eventTimes);
    dst->eventValues = move(src.eventValues);
    dst->sequenceCount = src.sequenceCount;
    dst->sequences = move(src.sequences);
    dst->trackSetF.clear();
    for (const ModelTrackRecord& r : src.trackSetF)
        dst->trackSetF.push_back(moveRecord(r));
    dst->soundCount = src.soundCount;
    dst->soundSequences = move(src.soundSequences);
    dst->sounds = move(src.sounds);
    dst->eventSoundCount = src.eventSoundCount;
    dst->eventSounds = move(src.eventSounds);
    dst->textureAnimCount = src.textureAnimCount;
    dst->textureAnims = move(src.textureAnims);
    dst->textureAnimTracks.clear();
    for (const uint8_t* t : src.textureAnimTracks)
        dst->textureAnimTracks.push_back(move(t));
    for (uint32_t i = 0; i < 5; ++i) {
        dst->trackSets[i].clear();
        for (const ModelTrackRecord& r : src.trackSets[i])
            dst->trackSets[i].push_back(moveRecord(r));
    }
    dst->spawnCount = src.spawnCount;
    dst->spawnTimes = move(src.spawnTimes);
    dst->spawnEntries = move(src.spawnEntries);
}

}  // namespace

// The copy keeps a reference to its source, as MdlResetSkeletonCopy reads from it again later. No
// reference to the copy itself is taken here; for the copies of sub-models the reset function adds
// one.
ModelCachedSkeleton* MdlCopySkeleton(ModelCachedSkeleton* source) {
    auto* copy = new ModelCachedSkeleton();
    copy->kind = 0;
    copy->name = source->name;
    copy->hash = source->hash;
    copy->shared = source;
    ModelCacheAddRef(source);
    MdlResetSkeletonCopy(copy);
    return copy;
}

// Brings a copy back to the state of its source, which undoes the pruning of an earlier
// combination. It calls MdlCopySkeleton for the sub-models and is called by it, so the two
// together copy the whole tree.
void MdlResetSkeletonCopy(ModelCachedSkeleton* copy) {
    ModelCachedSkeleton* const source = copy->shared;
    ED_ASSERT(source != nullptr);
    // The references of the old sub-copies have to be given back before the list is cleared, as it
    // is what holds them.
    for (ModelCachedSkeleton* sub : copy->subModels)
        if (sub)
            ModelCacheRelease(sub, 0);
    copy->subModels.clear();
    copy->combined.clear();
    copy->markers.clear();
    CopySkeletonData(source->skeleton, &copy->skeleton);
    for (ModelCachedSkeleton* sub : source->subModels) {
        // An empty place stays empty instead of being skipped, so the sub-models keep their
        // numbers.
        ModelCachedSkeleton* const subCopy = sub ? MdlCopySkeleton(sub) : nullptr;
        if (subCopy)
            ModelCacheAddRef(subCopy);
        copy->subModels.push_back(subCopy);
    }
}

// Builds target's geometry from the pieces and prunes base to match. Each result is the piece's
// own model flags, or 0 for a piece left out; when pruning or reading back fails, all of them are
// 0.
void ModelCombine(ModelCachedGeometry* target, uint32_t count, ModelCachedGeometry* const* pieces,
                  ModelCachedSkeleton* base, const ModelGeometry* baseGeometry,
                  const HGrTexture textures[MDL_BLIT_SLOTS], uint32_t* results, bool flag10) {
    ED_ASSERT(target != nullptr && base != nullptr && results != nullptr && (count == 0 || pieces != nullptr));
    // A piece that turns out unusable midway is left out and the
    // combination starts again from the pieces that remain.
    std::vector<bool> left(count, false);
    // A failed attempt leaves out at least one more piece, since a piece already left out
    // contributes nothing that could fail again. After at most count failures no piece remains, so
    // count + 1 attempts are enough.
    for (uint32_t attempt = 0; attempt <= count; ++attempt) {
        // Declared before the combiner, so that the records end after it.
        struct PoolsEmptied {
            ~PoolsEmptied() {
                // The lists inside the records only point to other records and do not own them, so
                // the four pools can be emptied in any order.
                PoolOf<Material>().Empty();
                PoolOf<Group>().Empty();
                PoolOf<SeamPoint>().Empty();
                PoolOf<SeamCopy>().Empty();
            }
        } emptied;
        Combiner c;
        c.target = target;
        c.base = base;
        c.baseGeometry = baseGeometry;
        c.textures = textures;
        c.flag10 = flag10;
        c.pieces.assign(pieces, pieces + count);
        // The pieces refused before are passed over in Prepare without being checked again, so
        // their messages do not repeat.
        c.left = left;
        c.tracks.resize(count);
        c.emitterTracks.resize(count);
        c.clothTracks.resize(count);
        ModelDisplayName(base->name.c_str(), c.shown);
        c.Prepare();
        if (!c.BuildGroups() || !c.CollectSeams()) {
            left = c.left;
            continue;
        }
        c.MergeSeams();
        c.NumberGroups();
        if (!c.Prune()) {
            for (uint32_t i = 0; i < count; ++i)
                results[i] = 0;
            ModelGeometryClear(&target->geometry);
            return;
        }
        FillStringTable(c.names, &target->geometry.textureNames);
        FillStringTable(c.table2.programs, &target->geometry.programNames);
        // Write uses the animation numbers, the places of the link locations and the visibility
        // tracks of the base, so it can only follow a successful Prune.
        const std::vector<uint8_t> chunk = c.Write();
        const uint32_t code = ModelReadGeometry(&target->geometry, chunk.data(), uint32_t(chunk.size()));
        if (code != MDL_OK) {
            LogMsg(LOG_LEVEL_ERROR, "Model: the combination of '%S' could not be read back (%u)", c.shown, code);
            for (uint32_t i = 0; i < count; ++i)
                results[i] = 0;
            return;
        }
        // The pieces' flags are joined into those the reader has just set, apart from the one for
        // a loose file, which does not carry over to a combination.
        target->geometry.flags |= c.geometryFlags & ~MDL_GEO_LOOSE_FILE;
        if (flag10)
            target->geometry.flags |= 0x10;
        // The root transform follows the animated bones, and every animated
        // bone has its slot (cloth bones count, which the reader does not).
        if (target->geometry.flags & MDL_GEO_ROOT_TRANSFORM)
            target->geometry.transformSlots = c.animated;
        else
            target->geometry.transformSlots = std::max(target->geometry.transformSlots, c.animated);
        for (uint32_t i = 0; i < count; ++i)
            results[i] = c.left[i] ? 0 : pieces[i]->geometry.modelFlags;
        return;
    }
}
