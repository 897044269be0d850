// GrMatInt: what the material modules (GrMat, GrMatDef, GrMatFile,
// GrMatConst) share: the intern tables, the collage, programs, material data
// and files, and the material definition with its four forms.
//
// Every object here but CGrMaterial, CGrMaterialData and the name lists is an
// id object. All are interned: a new object is built, hashed and looked up
// in its type's table; an equal one found is returned instead and the new
// one destroyed. Objects leave their table in their destructors.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/grint.h"

class CIGrTextureRef;

// An intern table: a Hash of nodes, each pointing to its object.
struct GrInternNode {
    HashEntry entry;
    void* object = nullptr;
    bool linked = false;
};

class GrInternTable {
public:
    GrInternTable() = default;
    ~GrInternTable();
    GrInternTable(const GrInternTable&) = delete;
    GrInternTable& operator=(const GrInternTable&) = delete;

    // The first object of hashValue for which equal(object) holds, or null.
    template <typename T, typename Eq>
    T* Find(uint32_t hashValue, Eq equal)
    {
        Ensure();
        for (void* e = HashFindFirst(&m_hash, hashValue); e != nullptr; e = HashFindNext(&m_hash, e)) {
            T* const object = static_cast<T*>(static_cast<GrInternNode*>(e)->object);
            if (equal(object))
                return object;
        }
        return nullptr;
    }
    void Add(GrInternNode* node, void* object, uint32_t hashValue);
    void Remove(GrInternNode* node);
    uint32_t Count();

private:
    void Ensure();
    Hash m_hash;
};

// Hash of bytes (the intern tables' hash).
uint32_t GrMatHash(const void* bytes, size_t n);

// The textures of a material, in order (kind 0).
class CGrCollage : public CGrIdObject {
public:
    ~CGrCollage() override;
    std::vector<CIGrTextureRef*> textures;   // one reference each
    std::vector<uint32_t> ids;
    uint32_t allReady = 0;
    uint32_t cubeMask = 0;
    uint32_t idStamp = 0;
    GrInternNode node;
};
// The interned collage of count texture references (each not null), with one
// reference for the caller.
CGrCollage* GrCollageIntern(uint32_t count, CIGrTextureRef* const* textures);
// Reads the ids again when textures were copied since they were last read.
void GrCollageRefreshIds(CGrCollage* collage);

// A constant-name list (interned by content).
class CGrConstNameList : public CRefCounted {
public:
    ~CGrConstNameList() override;
    std::vector<char*> names;
    GrInternNode node;
};

// A program (kind 9 pixel, 10 vertex).
class CGrMaterialProgram : public CGrIdObject {
public:
    ~CGrMaterialProgram() override;
    std::vector<uint8_t> bytes;
    uint32_t vertex = 0;
    CGrConstNameList* names = nullptr;
    GrInternNode node;
};

// Material files -------------------------------------------------------------

struct GrMaterialFile;

// The bytes of one AMAT image, from memory (interned by its bytes) or from a
// file (one per file record).
class CGrMaterialData : public CRefCounted {
public:
    ~CGrMaterialData() override;
    std::vector<uint8_t> bytes;
    GrMaterialFile* file = nullptr;
    uint32_t levelMasks[4] = {};
    GrInternNode node;
};

// The interned data of an image in memory, with one reference for the caller.
CGrMaterialData* GrMaterialDataFromBytes(uint32_t count, const void* bytes);
// The data of a path: the path table's record's, else a new record (pending)
// with new data; one reference for the caller. *isNew tells which.
CGrMaterialData* GrMaterialDataFromPath(const char16_t* path, bool* isNew);
// One read step of the data's file record: false when the file is missing
// (and the record was destroyed), else true.
bool GrMaterialDataReadStep(CGrMaterialData* data, bool force);
// A forced read step when the data still has a pending file.
void GrMaterialDataForceRead(CGrMaterialData* data);
// Whether the data's file is still to be read (pending).
bool GrMaterialDataPending(const CGrMaterialData* data);
// The label of the data's file for messages: its path, or its archive id as
// "%#08x"; "(embedded)" for data from memory.
void GrMaterialDataLabel(const CGrMaterialData* data, char16_t* out, uint32_t capacity);

// A little-endian u32 of an image.
inline uint32_t GrMatRead32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The chunk of tag in an image: the address of its tag, or null; the chunk's
// data (size bytes after its 8-byte head) lies wholly inside the image.
const uint8_t* GrMaterialFindChunk(const uint8_t* image, uint32_t count, uint32_t tag);

// Chunk tags (first character in the lowest byte).
constexpr uint32_t GrFourCc(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}
constexpr uint32_t GR_AMAT_SIGNATURE = GrFourCc("AMAT");
constexpr uint32_t GR_AMAT_VERSION = 4;
constexpr uint32_t GR_CHUNK_GRMT = GrFourCc("GRMT");
constexpr uint32_t GR_CHUNK_GRSN = GrFourCc("GRSN");
constexpr uint32_t GR_CHUNK_DX9S = GrFourCc("DX9S");

// The header of a 'GRMT' chunk, read.
struct GrMaterialHeader {
    uint32_t texArrayRange;
    uint32_t textureCount;
    uint32_t texTransformRange;
    uint32_t sortIndex;
    uint32_t flags;
    uint32_t cubeMask;
    uint32_t levelMasks[4];
};
// The 'GRMT' chunk of an image; false when there is none or it holds fewer
// than 24 data bytes (logged).
bool GrMaterialReadHeader(const CGrMaterialData* data, GrMaterialHeader* header);
// File sort index to sort order; file material flags to definition flags;
// file op to blend mode; file texArray to coordinate source; file layer
// flags to layer flags (made consistent).
uint32_t GrMaterialFileSortOrder(uint32_t index);
uint32_t GrMaterialFileDefFlags(uint32_t fileFlags);
uint32_t GrMaterialFileOp(uint32_t op);
int32_t GrMaterialFileCoordSource(int32_t texArray);
uint32_t GrMaterialFileLayerFlags(uint32_t fileFlags);

// Material definitions (kind 8) ------------------------------------------------

enum GrMatDefForm : uint32_t {
    GR_DEF_LAYERS = 0,
    GR_DEF_PASSES = 1,
    GR_DEF_PROGRAMS = 2,
    GR_DEF_FILE = 3,
};

// Definition flags within the input mask come from the caller and take part
// in identity; the others are derived.
constexpr uint32_t GR_DEF_INPUT_MASK = 0x3381B9FE;
enum : uint32_t {
    GR_DEF_ALPHA_TEST = 0x2,
    GR_DEF_CULL_CCW = 0x4,
    GR_DEF_CULL_CW = 0x8,
    GR_DEF_TWO_SIDED = 0x10,
    GR_DEF_SORT_ORDER_1 = 0x2000,
    GR_DEF_BUMP = 0x4000,
    GR_DEF_CONSTANT_COLOUR = 0x20000,
    GR_DEF_TEXTURE_ALPHA = 0x40000,
    GR_DEF_VERTEX_COLOUR = 0x80000,
    GR_DEF_NORMALS = 0x100000,
    GR_DEF_ORDER_DEPENDENT = 0x400000,
    GR_DEF_TRANSLUCENT = 0x4000000,
    GR_DEF_BLENDS_FIRST = 0x8000000,
    GR_DEF_PROGRAMS_FLAG = 0x10000000,
    GR_DEF_VERTEX_PROGRAMS = 0x20000000,
    GR_DEF_WIREFRAME = 0x40000000,
};

class CGrMaterialDef : public CGrIdObject {
public:
    ~CGrMaterialDef() override;
    // Pass p into records (limits[p] in: the most records, out: written);
    // false when the definition cannot give it.
    virtual bool GetPass(uint32_t p, uint32_t* limits, GrLayerRecord* records, uint32_t* lastPass) = 0;
    // The texture mask of a material quality level (0..3).
    virtual uint32_t LevelMask(uint32_t level);

    uint32_t form = GR_DEF_LAYERS;
    uint32_t flags = 0;
    uint32_t coordSets = 0;
    uint32_t transformCount = 0;
    uint32_t warned = 0;   // file form: bad texture (1) and transform (2) indices logged
    GrInternNode node;

    // Layer form: per layer.
    std::vector<uint32_t> ops;
    std::vector<uint32_t> layerFlags;
    std::vector<int32_t> sources;
    std::vector<int32_t> transforms;
    // Pass and program forms: records per pass (terminator included) and the
    // records of all passes.
    std::vector<uint32_t> passCounts;
    std::vector<GrLayerRecord> records;
    // Program form: per pass (vertex entries may be null).
    std::vector<CGrMaterialProgram*> pixel;
    std::vector<CGrMaterialProgram*> vertexPrograms;
    // File form.
    CGrMaterialData* data = nullptr;
    std::vector<uint32_t> transformList;
};

// The interned definitions, each with one reference for the caller. The
// arrays are taken over (moved).
CGrMaterialDef* GrMatDefInternLayers(uint32_t flags, std::vector<uint32_t> ops, std::vector<uint32_t> layerFlags,
                                     std::vector<int32_t> sources, std::vector<int32_t> transforms);
CGrMaterialDef* GrMatDefInternPasses(uint32_t flags, std::vector<uint32_t> passCounts,
                                     std::vector<GrLayerRecord> records);
CGrMaterialDef* GrMatDefInternPrograms(uint32_t flags, std::vector<uint32_t> passCounts,
                                       std::vector<GrLayerRecord> records, std::vector<CGrMaterialProgram*> pixel,
                                       std::vector<CGrMaterialProgram*> vertex);
CGrMaterialDef* GrMatDefInternFile(uint32_t flags, CGrMaterialData* data, std::vector<uint32_t> transformList);

// The default pass: vertex colour selected, blend mode 0.
void GrMatDefDefaultPass(GrLayerRecord* records);
