// MdlFile: the readers of unpacked model files.
//
// A model file id carries several streams; stream 2 holds the unpacked model
// (a chunk file of kind 2 or 5 with the geometry chunk 4000, the skeleton
// chunk 4001 and their string tables), stream 11 the collision chunks, and
// streams 1 and 12 the user-interface images. All values are little-endian
// and unaligned.
//
// The readers take the bytes of one chunk and copy them into the record they
// fill, so the record owns everything it points at; the values the loader
// translates (light kinds, emitter shape and key kinds, lightning end-point
// kinds, track times) are rewritten in that copy, the others stay as the
// file has them and are read through the record's pointers with
// ModelGet32/ModelGetFloat. Records move (their pointers stay valid) but are
// never copied.
//
// Model files come from the archive, so the readers trust nothing: before
// every step they test that the next record fits before the chunk's end, and
// every broken invariant (a record that does not fit, a count that must not
// be 0, a value outside its range, a material index beyond both material
// tables, a key track with one key or with times that do not increase) ends
// the reading with the section's result code and a log line. The record is
// then left cleared (ModelGeometryClear/ModelSkeletonClear).
//
// Plain functions on caller-owned records; no global state except the shader
// constant registry the geometry's table-2 constants are registered with.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"

// Streams of a model file id.
enum : uint32_t {
    MDL_STREAM_PACKED = 0,          // the downloaded, packed model
    MDL_STREAM_IMAGE = 1,           // the content of chunk 4003, copied whole
    MDL_STREAM_BLOATED_MODEL = 2,   // the unpacked model
    MDL_STREAM_COLLISION = 11,      // the collision chunks
    MDL_STREAM_IMAGE2 = 12,         // the content of chunk 4010, copied whole
};

// Chunk ids of model files.
enum : uint32_t {
    MDL_CHUNK_GEOMETRY = 4000,
    MDL_CHUNK_SKELETON = 4001,
    MDL_CHUNK_IMAGE = 4003,
    MDL_CHUNK_COLLISION_RECORDS = 4004,   // version 2
    MDL_CHUNK_TEXTURE_NAMES = 4005,
    MDL_CHUNK_SOUND_NAMES = 4006,
    MDL_CHUNK_COLLISION_RECORDS_V1 = 4007,
    MDL_CHUNK_MODEL_NAMES = 4008,
    MDL_CHUNK_UNPACKER_DATA = 4009,
    MDL_CHUNK_IMAGE2 = 4010,
    MDL_CHUNK_COLLISION_SHAPES = 4011,
    MDL_CHUNK_COLLISION_VALUES = 4012,
    MDL_CHUNK_PROGRAM_NAMES = 4013,
    MDL_CHUNK_SPAWN_NAMES = 4014,
};

// The version of chunks 4000 and 4001.
constexpr uint32_t MDL_FILE_VERSION = 38;
// Header sizes of chunks 4000 and 4001.
constexpr uint32_t MDL_GEOMETRY_HEADER_SIZE = 84;
constexpr uint32_t MDL_SKELETON_HEADER_SIZE = 88;

// Result codes of the geometry and skeleton readers.
enum : uint32_t {
    MDL_OK = 0,
    MDL_ERR_SHORT_HEADER = 3,
    MDL_ERR_LEFT_OVER = 4,
    MDL_ERR_VERSION = 6,
    MDL_ERR_SEQUENCES = 8,
    MDL_ERR_LINK_LOCATIONS = 9,
    MDL_ERR_MATERIALS = 11,
    MDL_ERR_BONES = 12,
    MDL_ERR_TEXTURE_ANIMS = 13,
    MDL_ERR_GEOSETS = 14,          // geosets and surface meshes
    MDL_ERR_EMITTERS = 15,         // the emitter block; in a skeleton: track set B
    MDL_ERR_CLOTH = 16,
    MDL_ERR_VISIBILITY = 17,
    MDL_ERR_TRACK_SET_A = 18,
    MDL_ERR_CYLINDERS = 19,
    MDL_ERR_LIGHTS = 20,           // lights and light tracks
    MDL_ERR_EVENT_KEYS = 23,
    MDL_ERR_SOUNDS = 25,
    MDL_ERR_LIGHTNING = 27,
    MDL_ERR_PART_GROUPS = 28,
    MDL_ERR_STREAKS = 29,
    MDL_ERR_TRACK_SET_C = 30,
    MDL_ERR_TRACK_SET_D = 31,
    MDL_ERR_TRACK_SET_E = 32,
    MDL_ERR_TRACK_SET_F = 33,
    MDL_ERR_SPAWN_EVENTS = 34,
};

// Geometry flags the reader sets.
enum : uint32_t {
    MDL_GEO_ROOT_TRANSFORM = 0x01,   // a geoset, emitter or streak uses bone -1
    MDL_GEO_EFFECTS = 0x02,          // emitters, cloth or lightning need per-frame work
    MDL_GEO_VALUE_PAIR_ZERO = 0x04,  // model flag 0x8000, or a table-2 value pair with second value 0
    MDL_GEO_SPECIAL_SLOT = 0x08,     // model flag 0x10000, or a special-slot stage without stage flag 0x800
    MDL_GEO_FLAG_0x1000 = 0x20,      // model flag 0x1000
};

// Skeleton flags the reader sets.
enum : uint32_t {
    MDL_SKEL_IMPOSTOR = 0x01,   // header bit 0x02 or 0x04: an impostor may stand in
    MDL_SKEL_ANIMATED = 0x02,   // needs per-frame animation work
    MDL_SKEL_FLAG_0x01 = 0x04,  // header bit 0x01
};

// Little-endian unaligned access to the records.
inline uint32_t ModelGet32(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint16_t ModelGet16(const void* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline float ModelGetFloat(const void* p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

// Value translations (file value -> engine value); the "other" rows of each
// table map to the last value.
uint32_t ModelTranslateSortOrder(uint32_t file);      // low 7 bits of the file byte
uint32_t ModelTranslateTextureOp(uint32_t file);
// The blit id of a stage byte (low 5 bits, bit 0x20 carried); a file id of 5
// on a stage whose texture index byte has bit 7 clear becomes 6.
uint32_t ModelTranslateBlitId(uint32_t fileByte, uint32_t textureIndexByte);
uint32_t ModelTranslateLightKind(uint32_t file);
uint32_t ModelTranslateShapeKind(uint32_t file);      // emitter shapes
uint32_t ModelTranslateEndPointKind(uint32_t file);   // lightning end points and shapes
uint32_t ModelTranslateKeyKind(uint32_t file);        // emitter key kinds
// File stage flags (16 bits in material tables, 32 in the effect block) to
// engine stage flags, with the clean-up rules applied.
uint32_t ModelTranslateStageFlags(uint32_t file);
// The two material flag words of a material record's flag byte.
void ModelTranslateMaterialFlags(uint32_t file, uint32_t* first, uint32_t* second);

// A string table chunk (4005, 4006, 4008, 4013, 4014): the strings copied
// into one block, with a pointer to each.
struct ModelStringTable {
    ModelStringTable() = default;
    ModelStringTable(const ModelStringTable&) = delete;   // its pointers point into itself
    ModelStringTable& operator=(const ModelStringTable&) = delete;
    ModelStringTable(ModelStringTable&&) = default;
    ModelStringTable& operator=(ModelStringTable&&) = default;

    uint32_t count = 0;
    std::vector<const char16_t*> strings;
    std::vector<char16_t> block;
};

// Reads a string table chunk of riff. A missing chunk, a chunk shorter than
// its count, or a string without a terminator before the chunk's end gives
// the empty table. Returns the count.
uint32_t ModelReadStringTable(HRiff riff, uint32_t chunkId, ModelStringTable* table);
// The same over the bytes of the chunk.
uint32_t ModelReadStringTableBytes(const void* chunk, uint32_t size, ModelStringTable* table);

// A material of either table, translated.
struct ModelMaterial {
    uint32_t table = 1;          // 1 or 2
    uint32_t flags = 0;          // first flag word
    uint32_t flags2 = 0;         // second flag word
    uint32_t sortOrder = 0;      // table 1: translated sort order
    uint32_t colorKey = 0;       // colour-track key (0: none)
    uint32_t kind = 0;           // table 1: the kind byte; table 2: the value at offset 6
    uint32_t firstStage = 0;     // table 1: its stages in stages1
    uint32_t stageCount = 0;
    uint32_t program = 0;        // table 2: index of its program name in chunk 4013
    uint32_t value8 = 0;         // table 2: the value at offset 8
    uint32_t firstConstant = 0;  // table 2: its constants [first, end)
    uint32_t endConstant = 0;
    uint32_t shaderKind = 0;     // table 1: 1 or 2 asks for the programmable builder; the file carries
                                 // none, so materials read from files have 0
};

// A texture stage, translated.
struct ModelStage {
    uint32_t flags = 0;          // engine stage flags
    int32_t slot = 0;            // 0..127, or -1..-3 for the special slots (table 1)
    uint32_t key = 0;            // texture key (table 1)
    uint32_t op = 0;             // engine texture op (table 1)
    uint32_t textureIndex = 0;   // the texture index byte as the file has it
    uint32_t blit = 6;           // engine blit id (6: none)
};

// A table-2 constant: its two values and the id of its registered name.
struct ModelConstant {
    uint32_t value0 = 0;
    uint32_t value1 = 0;
    uint32_t id = 0;
    const char* name = nullptr;   // into the geometry's data
};

// A geoset of chunk 4000, with pointers into its record.
struct ModelGeoset {
    const uint8_t* record = nullptr;      // the 36-byte fixed part
    uint32_t material = 0;
    uint32_t levelCounts[3] = {};
    const uint8_t* levelIndices[3] = {};  // uint16 indices of each level (shared when equal)
    uint32_t vertexCount = 0;
    uint32_t fileFormat = 0;
    uint32_t format = 0;                  // engine format
    uint32_t vertexSize = 0;
    const uint8_t* vertices = nullptr;
    uint32_t groupCount = 0;
    const uint8_t* groupSizes = nullptr;  // uint32 each
    uint32_t boneCount = 0;
    const uint8_t* bones = nullptr;       // uint32 each
    uint32_t seamCount = 0;
    const uint8_t* seams = nullptr;       // 12 bytes each
};

// A surface mesh: a position-only triangle list.
struct ModelSurfaceMesh {
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    const uint8_t* indices = nullptr;     // uint16 each
    const uint8_t* positions = nullptr;   // 3 float32 each
};

// A part group: its entries {uint32 kind, uint32 index}.
struct ModelPartGroup {
    uint32_t count = 0;
    const uint8_t* entries = nullptr;
};

// An emitter shape in the reader's order (by its byte at 16).
struct ModelEmitterShape {
    const uint8_t* record = nullptr;   // 80 bytes; kind at 20 translated
    uint32_t emitter = 0;
    uint32_t ordinal = 0;              // within its emitter
};

// Chunk 4000 as read.
struct ModelGeometry {
    ModelGeometry() = default;
    ModelGeometry(const ModelGeometry&) = delete;   // its pointers point into itself
    ModelGeometry& operator=(const ModelGeometry&) = delete;
    ModelGeometry(ModelGeometry&&) = default;
    ModelGeometry& operator=(ModelGeometry&&) = default;

    std::vector<uint8_t> data;   // the chunk's bytes, owned; the pointers point here
    uint32_t flags = 0;          // MDL_GEO_*
    uint32_t transformSlots = 0;
    uint32_t sectionFlags = 0;
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    uint32_t modelFlags = 0;
    uint32_t blitIds = 0;        // the header's blit-id flag

    ModelStringTable textureNames;   // chunk 4005
    ModelStringTable programNames;   // chunk 4013

    uint32_t lightCount = 0;
    uint8_t* lights = nullptr;                  // 28 bytes each; kind byte translated
    std::vector<uint8_t*> lightTracks;          // times converted to model time (int32)

    uint32_t materialCount1 = 0;
    uint32_t materialCount2 = 0;
    std::vector<ModelMaterial> materials;       // table 1, then table 2
    std::vector<ModelStage> stages1;
    std::vector<ModelStage> stages2;
    std::vector<ModelConstant> constants;
    uint32_t valuePairCount = 0;
    const uint8_t* valuePairs = nullptr;        // n uint32, then n uint32

    std::vector<const uint8_t*> cloth;          // fixed part followed by its variable part

    uint32_t lightningCount = 0;
    const uint8_t* lightning = nullptr;         // 48 bytes each
    uint32_t endPointCount = 0;
    const uint8_t* endPoints = nullptr;         // 24 bytes each; kind at 4 translated
    uint32_t boltShapeCount = 0;
    const uint8_t* boltShapes = nullptr;        // 16 bytes each; kind at 4 translated

    std::vector<ModelGeoset> geosets;
    std::vector<ModelSurfaceMesh> surfaces;

    uint32_t streakCount = 0;
    const uint8_t* streaks = nullptr;           // 16 bytes each
    uint32_t segmentCount = 0;
    const uint8_t* segments = nullptr;          // 84 bytes each

    std::vector<ModelPartGroup> partGroups;

    uint32_t emitterCount = 0;
    const uint8_t* emitters = nullptr;          // 88 bytes each
    std::vector<ModelEmitterShape> shapes;
    uint32_t keyCount = 0;
    const uint8_t* keys = nullptr;              // 16 bytes each
    const uint8_t* keyValues = nullptr;         // uint32 each
    const uint8_t* keyKinds = nullptr;          // uint32 each, translated
};

// Empties a geometry (keeps its string tables).
void ModelGeometryClear(ModelGeometry* geometry);

// Reads chunk 4000 (chunk null or size 0: the chunk is missing, the geometry
// stays empty and the result is 0). The texture-name table must be read
// first: table-1 texture indices are checked against it. Table-2 constant
// names are registered with the graphics engine. Returns the result code;
// on a failure the geometry is cleared and a line is logged.
uint32_t ModelReadGeometry(ModelGeometry* geometry, const void* chunk, uint32_t size);
// Reads chunks 4005, 4013 and 4000 of an unpacked model file.
uint32_t ModelLoadGeometry(ModelGeometry* geometry, HRiff riff);

// A bounding cylinder.
struct ModelCylinder {
    float radius = 36.0f;
    float top = 72.0f;
    float bottom = 0.0f;
};

// A record of a track set (A-F, texture animations, visibility tracks): the
// fixed part with its keys following.
struct ModelTrackRecord {
    const uint8_t* record = nullptr;
    uint32_t key = 0;     // the first uint32 (set F: 0)
    uint32_t count = 0;   // key count n
    const uint8_t* times = nullptr;
    const uint8_t* values = nullptr;
};

// Chunk 4001 as read.
struct ModelSkeleton {
    ModelSkeleton() = default;
    ModelSkeleton(const ModelSkeleton&) = delete;   // its pointers point into itself
    ModelSkeleton& operator=(const ModelSkeleton&) = delete;
    ModelSkeleton(ModelSkeleton&&) = default;
    ModelSkeleton& operator=(ModelSkeleton&&) = default;

    std::vector<uint8_t> data;
    uint32_t flags = 0;           // MDL_SKEL_*
    uint32_t fileFlags = 0;       // the header's skeleton flags
    uint32_t optionFlags = 0;
    uint32_t valueC = 0;
    uint32_t valueD = 0;
    float impostorDistance = 0;
    uint32_t attachKey = 0;
    float scale = 0;
    int32_t rootBone = 0;
    ModelCylinder cylinders[3];

    ModelStringTable soundNames;   // chunk 4006
    ModelStringTable modelNames;   // chunk 4008
    ModelStringTable spawnNames;   // chunk 4014

    uint32_t linkCount = 0;
    const uint8_t* links = nullptr;                 // 24 bytes each
    uint32_t boneCount = 0;
    const uint8_t* bones = nullptr;                 // 16 bytes each
    std::vector<const uint8_t*> boneTracks;         // {ka, kb, kc, tracks}
    std::vector<ModelTrackRecord> visibility;       // key = group bit number, values null
    uint32_t eventKeyCount = 0;
    const uint8_t* eventTimes = nullptr;            // float32 seconds (converted)
    const uint8_t* eventValues = nullptr;           // uint8 each
    uint32_t sequenceCount = 0;
    const uint8_t* sequences = nullptr;             // 23 bytes each
    std::vector<ModelTrackRecord> trackSetF;        // count = bone count n, times = the bone numbers
    uint32_t soundCount = 0;
    const uint8_t* soundSequences = nullptr;        // uint32 each
    const uint8_t* sounds = nullptr;                // 18 bytes each
    uint32_t eventSoundCount = 0;
    const uint8_t* eventSounds = nullptr;           // 12 bytes each
    uint32_t textureAnimCount = 0;
    const uint8_t* textureAnims = nullptr;          // 20 bytes each
    std::vector<const uint8_t*> textureAnimTracks;  // {a, b, tracks}
    std::vector<ModelTrackRecord> trackSets[5];     // A, B, C, D, E
    uint32_t spawnCount = 0;
    const uint8_t* spawnTimes = nullptr;            // int32 each
    const uint8_t* spawnEntries = nullptr;          // 8 bytes each
};

// Empties a skeleton (keeps its string tables).
void ModelSkeletonClear(ModelSkeleton* skeleton);

// Reads chunk 4001 (null or size 0: missing, empty skeleton, result 0).
uint32_t ModelReadSkeleton(ModelSkeleton* skeleton, const void* chunk, uint32_t size);
// Reads chunks 4006, 4008, 4014 and 4001 of an unpacked model file.
uint32_t ModelLoadSkeleton(ModelSkeleton* skeleton, HRiff riff);

// A collision record of chunks 4004 and 4007 (16 bytes as stored).
struct ModelCollisionRecord {
    uint8_t bytes[16];
};
static_assert(sizeof(ModelCollisionRecord) == 16);

// A plane of a collision shape of chunk 4011.
struct ModelPlane {
    float nx, ny, nz, d;
};
static_assert(sizeof(ModelPlane) == 16);

// Reads the collision chunks of a collision stream (a chunk file of kind 2):
// *first and *second (when not null) become 0, or the uint32 at offset 8 and
// the one at offset 4 of chunk 4012 (version 1, at least 12 bytes); the
// records of chunk 4004 (version 2) are appended to records (when not null),
// those of chunk 4007 (version 1, at least one) to recordsV1. A chunk that is
// absent, of another version or shorter than its counts adds nothing.
void ModelReadCollision(HFile stream, uint32_t* first, uint32_t* second, TArray<ModelCollisionRecord>* records,
                        TArray<ModelCollisionRecord>* recordsV1);
void ModelReadCollisionBytes(const void* bytes, uint32_t size, uint32_t* first, uint32_t* second,
                             TArray<ModelCollisionRecord>* records, TArray<ModelCollisionRecord>* recordsV1);
// Reads chunk 4011 (version 1) of a collision stream: per shape its
// translated kind (0->12, 1->13, 2->14, 3->4, 4->8) and plane count, and its
// planes, appended in order; a shape that does not fit ends the reading. A
// kind above 4 refuses the chunk (nothing is appended; logged).
void ModelReadCollisionShapes(HFile stream, TArray<uint32_t>* kinds, TArray<uint32_t>* counts,
                              TArray<ModelPlane>* planes);
void ModelReadCollisionShapesBytes(const void* bytes, uint32_t size, TArray<uint32_t>* kinds,
                                   TArray<uint32_t>* counts, TArray<ModelPlane>* planes);

// Chunk 4003 (and 4010) as stream 0 stores them: the header {version 1,
// unused, format 1, data offset}. True when the header is sound (offset at
// least 16 and at most the chunk size); *offset receives the data offset.
constexpr uint32_t MDL_IMAGE_HEADER_SIZE = 16;
bool ModelCheckImageChunk(const void* chunk, uint32_t size, uint32_t* offset);

// The header of the model effect block.
constexpr uint32_t MDL_EFFECT_MAGIC = 0x54454D41;   // "AMET" in file byte order
constexpr uint32_t MDL_EFFECT_VERSION = 1;
struct ModelEffectHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t tableOffset;
};
static_assert(sizeof(ModelEffectHeader) == 12);
// True when the block is longer than 12 bytes, begins with the magic, has
// version 1 and a table offset below its size; header (may be null)
// receives the header.
bool ModelEffectsCheckBlock(const void* block, uint32_t size, ModelEffectHeader* header);
