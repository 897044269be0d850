// MdlBloat: the model unpacker. A model file travels packed (stream 0 of its
// file id: chunks 3000-3009, and for kind 5 the stored image chunks 4003 and
// 4010); MdlBloat (declared in Model.h) expands it into the unpacked model
// (stream 2: chunks 4000, 4005, 4006, 4013, 4014, 4009, 4001, 4008) and the
// collision stream (stream 11: 4012, 4004, 4007, 4011), and for kind 5
// copies the image chunks out into streams 1 and 12.
//
// The packed skeleton (3001) is expanded into chunk 4001 and combined with
// the skeletons of the animation files its chunk 3005 lists: their
// sequences and event keys are merged by sequence id and the sound records
// are bound to the merged sequences.
//
// Every packed chunk is parsed in place and checked against its end before
// any copy; a chunk that does not fit is logged with its checksum and left
// out, and the rest of the file is still written.
//
// MdlBloat and IMdlDecompUnpackUiImpostor hold one process-wide lock for
// their whole run (the mesh reduction keeps global state, and the download
// may unpack on its own threads while the model loader re-unpacks); the
// helpers below take no lock and are meant for the unpacker and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/Model.h"

// A sound record bound to no sequence: it plays for as long as the model
// exists.
constexpr uint32_t MODEL_SEQUENCE_ANY = 0xd3bdf2c9;

// The state of one unpack kept between the two calls of a kind-5 file.
struct MdlBloatState {
    uint32_t kind = 0;
    uint32_t fileId = 0;
    HRiff packed = nullptr;           // over the caller's image
    HFile bloatFile = nullptr;        // stream 2
    HRiff bloatRiff = nullptr;
    TArray<uint8_t> bloatImage{256};
    HFile collisionFile = nullptr;    // stream 11
    HRiff collisionRiff = nullptr;
    TArray<uint8_t> collisionImage{256};
    bool failed = false;
};

// One skeleton taking part in a combination (entry 0 is the model itself).
struct MdlSkeletonEntry {
    std::u16string name;
    uint32_t fileId = 0;              // 0 for a file named by path
    std::u16string path;              // the joined path of a file named by path
    uint32_t listIndex = 0;
    std::vector<uint8_t> image;       // the unpacked chunk 4001
    uint32_t bones = 0;               // offsets into image found by MdlSkeletonCheck
    uint32_t events = 0;
    uint32_t sequences = 0;
};

// Runs every expansion step; 1 when none failed.
int MdlBloatExpandAll(uint32_t fileId, HRiff packed, HRiff bloat, HRiff collision);
// Chunk 3000 into chunk 4000 (out). *modelFlags receives the packed
// header's uint32 at 36 (0 when the chunk is absent or short). 1/0.
int MdlBloatGeometry(const uint8_t* data, uint32_t size, TArray<uint8_t>* out, uint32_t* modelFlags);
// One packed geoset at *cursor (advanced) appended to out. thresholds are
// the header's two error thresholds, modelFlag its flags bit 0. 1/0.
int MdlBloatGeoset(const uint8_t** cursor, const uint8_t* end, const float thresholds[2], bool modelFlag,
                   TArray<uint8_t>* out);
// The reduced index lists of one geoset (see MdlBloatGeoset): fills k1, k2
// and the kept lists. 1, or 0 when the index list cannot be reduced.
int MdlBloatGeosetLods(uint32_t geosetFlags, const float thresholds[2], uint32_t format, uint32_t vertexSize,
                       uint32_t nv, const void* vertices, uint32_t ni, const uint16_t* indices, uint32_t nr,
                       const uint16_t* protectedList, uint32_t* k1, uint32_t* k2, TArray<uint16_t>* list1,
                       TArray<uint16_t>* list2);
// Logs a failed chunk with its checksum and empties its output.
void MdlBloatReportFailure(uint32_t fileId, uint32_t chunkId, TArray<uint8_t>* out, uint32_t size,
                           const void* bytes, uint32_t flags);
// The checksum of the failure message.
uint32_t MdlBloatChecksum(const void* bytes, uint32_t size);
// Chunk 3001 (with the animation files of chunk 3005 of packed) into chunk
// 4001 (out). Receives the option flags (header offset 28), the bounding
// cylinders (16-byte records) and the accepted animation-file names. 1/0.
int MdlBloatSkeleton(const uint8_t* data, uint32_t size, TArray<uint8_t>* out, uint32_t fileId, HRiff packed,
                     uint32_t* optionFlags, uint32_t* cylinderCount, TArray<uint8_t>* cylinders,
                     std::vector<std::u16string>* names);
// Adds the animation files of chunk 3005 of packed (recursively) to list;
// modelPath is the current model's path (empty for a file named by id),
// basePath the top model's. Always 1.
int MdlBloatAnimFiles(const std::u16string& modelPath, const std::u16string& basePath, HRiff packed,
                      uint32_t modelSignature, uint32_t visSignature, uint32_t boneCount,
                      std::vector<MdlSkeletonEntry>* list, std::vector<std::u16string>* names, uint32_t topId);
// Opens the unpacked skeleton of an animation file into entry. 1/0 (logged).
int MdlBloatOpenAnimSkeleton(const std::u16string& name, uint32_t topId, MdlSkeletonEntry* entry);
// Opens the packed stream of an animation file: *file and *image (release
// with FileUnload and HandleClose) and *riff. 1/0 (logged).
int MdlBloatOpenPacked(const MdlSkeletonEntry& entry, uint32_t topId, HFile* file, HRiff* riff,
                       const void** image);
// Walks an unpacked chunk 4001 image; 1 when every part lies inside it and
// the walk ends at its end (entry, may be null, receives the offsets).
int MdlSkeletonCheck(const uint8_t* image, const uint8_t* end, MdlSkeletonEntry* entry);
// Binds the sound records (count c, 21-byte records when wide, else 20)
// to the sequences of seqIds; writes b indexes, b 18-byte records and the
// m event-sound records to out; returns b.
uint32_t MdlSkeletonResolveSounds(uint32_t fileId, const uint8_t* records, uint32_t c, bool wide,
                                  const uint8_t* eventSounds, uint32_t m, const std::vector<uint32_t>& seqIds,
                                  TArray<uint8_t>* out);
// Writes chunks 4003 and 4010 of packed into streams 1 and 12; 0 when 4003
// is absent or a stream cannot be written.
int MdlBloatUiImpostor(uint32_t fileId, HRiff packed);
// Opens stream 0 of fileId and writes its image streams (MdlBloatUiImpostor).
int IMdlDecompUnpackUiImpostor(uint32_t fileId);
