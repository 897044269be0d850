// GrTexInt: what the texture modules (GrTex, GrTex2d, GrTex2dStep,
// GrTexCube) share and nobody else sees: the texture object base, the
// reference object, and the loading of textures by name.
//
// Loading by name. Every texture loaded by name has a file record (name,
// single-level key, the texture, the open file while it is read) in its
// kind's file table: a name table for sharing, and a load list of records
// still waiting for their file. Records are keyed by the name's hash taken
// without regard to case, so names that compare equal ignoring case meet in
// one record. A load attempt opens the file (a missing archive file stays
// pending: the downloader may still bring it), waits for its content unless
// forced, decodes it and initialises the texture; a problem is logged and
// the texture shows the white default for good (processing disabled). The
// per-frame pump retries a waiting record at most once every 10 frames and
// stops once a call has read 64 KiB.
#pragma once

#include <cstdint>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/grint.h"
#include "Engine/Img/ImgFmt.h"

struct CIGrTextureFile;

// A decoded texture file: image memory (2-D: a level table; cube: six face
// tables), its format, size and the levels the file held.
struct GrTexDecoded {
    void* image;
    ImgFormat format;
    ImgSize size;
    uint32_t levelCount;
};

// The base of every texture object: an id object of kind 11.
//
// Virtual operations in their slot order (the destructor is Destroy). The
// fields after them are shared by both kinds.
class CIGrTexture : public CGrIdObject {
public:
    // Registers the id and normalises the flags (clear GR_TEX_TAKE_OVER;
    // cursor or render target -> single level; single level -> full
    // detail; dynamic -> keep image).
    explicit CIGrTexture(uint32_t flags);
    ~CIGrTexture() override;

    virtual void Attach(CIGrTextureRef* reference, bool ownerMark);
    virtual void Detach(CIGrTextureRef* reference);
    virtual void DiscardImage() = 0;
    virtual CIGrTexture* Clone(uint32_t flags) = 0;
    virtual void Finish() = 0;
    virtual void GetDescription(ImgSize* size, uint32_t* levelCount, uint32_t* flags) = 0;
    virtual uint32_t GetFlags() const { return flags; }
    virtual ImgFormat GetFormat() = 0;
    virtual uint32_t GetKind() const = 0;
    virtual bool IsReady() const = 0;
    virtual bool MakeExclusive() = 0;
    virtual bool SaveToFile(const char16_t* path) = 0;

    // Loading by name: decodes a file's content (nothing when it is not of
    // this kind), takes a decoded image (size checked by the caller; the
    // memory is the texture's from then on), and shows the white default.
    virtual void Decode(const uint8_t* data, uint32_t bytes, GrTexDecoded* out) = 0;
    virtual void InitDecoded(GrTexDecoded* decoded) = 0;
    virtual void InitDefault() = 0;
    virtual bool HasImage() const = 0;
    // A load of the same name shares this texture with these flags.
    virtual void MergeFlags(uint32_t newFlags) = 0;
    // Marks the whole content changed (once until the next GetDescription):
    // every device drops its copy of the id.
    virtual void MarkReplaced();

    // The pending load done now: a forced attempt when the file is open
    // and the texture is not ready.
    void CompletePendingLoad();
    // The level count an initialisation gives: fixedLevels when not 0, the
    // requested count with GR_TEX_LEVEL_COUNT, 1 with GR_TEX_SINGLE_LEVEL,
    // else the chain of the size (never more than the chain).
    uint32_t LevelCountFor(const ImgSize* newSize, uint32_t requested, uint32_t fixedLevels) const;
    // What GetDescription reports once the texture is up to date: 4 x 4 and
    // one level without an image (render targets excepted); clears replaced.
    void Describe(ImgSize* outSize, uint32_t* outLevelCount, uint32_t* outFlags);
    bool IsRenderTarget() const { return (flags & GR_TEX_RENDER_TARGET) != 0; }

    ImgSize size = {0, 0};
    CIGrTextureFile* file = nullptr;
    uint32_t flags;
    ImgFormat format = IMG_FORMAT_NONE;
    uint32_t levelCount = 0;
    uint32_t attachCount = 0;
    CIGrTextureRef* owner = nullptr;
    bool ready = false;
    bool replaced = false;
    bool processing = true;   // false after a failed load: every change is ignored

protected:
    // The last reference has detached (before the texture's own reference goes).
    virtual void OnLastDetach() {}
};

// The object behind a texture handle.
class CIGrTextureRef final : public CRefCounted {
public:
    ~CIGrTextureRef() override;

    CIGrTexture* texture = nullptr;
    GrTextureReleaseFn release = nullptr;
    void* user = nullptr;
};

// One file table per texture kind.
struct GrTexFileTable {
    explicit GrTexFileTable(const char16_t* notFound, const char16_t* unrecognized, const char16_t* tooSmall,
                            const char16_t* notPowerOfTwo)
        : messages{notFound, unrecognized, tooSmall, notPowerOfTwo}
    {
    }

    Hash names;                      // CIGrTextureFile by StrHashIW (name) ^ key
    List loading;                    // records waiting for their file
    uint32_t stamp = 0;              // load frame stamp
    const char16_t* messages[4];     // formats of the four problems (one %s each)
};

// The problems of a load (index into GrTexFileTable::messages).
enum : uint32_t {
    GR_TEX_NOT_FOUND = 0,
    GR_TEX_UNRECOGNIZED = 1,
    GR_TEX_TOO_SMALL = 2,
    GR_TEX_NOT_POWER_OF_TWO = 3,
};

// A name record of a texture loaded by name.
struct CIGrTextureFile {
    ListNode loadLink;        // in the table's load list (first: offset 0)
    HashEntry entry;          // in the table's name table while findable
    char16_t* name;           // own copy
    uint32_t key;             // 1 when the load did not ask for GR_TEX_SINGLE_LEVEL, else 0
    uint32_t stamp;           // load frame stamp of the last attempt
    CIGrTexture* texture;     // not counted: the texture owns its record
    HFile file;               // while the file is open
    GrTexFileTable* table;
};

// The white default: one opaque white "DXT1" block.
extern const uint8_t g_grTexWhiteBlock[8];

// The texture object of id (kind 11), asserting that one exists.
CIGrTexture* GrTexFromId(uint32_t id);

// The size of level n of a size (each side halved, at least 1).
inline ImgSize GrTexLevelSize(const ImgSize& size, uint32_t level)
{
    const uint32_t w = level < 32 ? size.width >> level : 0;
    const uint32_t h = level < 32 ? size.height >> level : 0;
    return {w != 0 ? w : 1, h != 0 ? h : 1};
}

// Converts one texture level into a back end's memory (format and pitch);
// without pixels the white block stands in, at most 4 x 4 of level n's
// 4 x 4 >> n. A missing converter leaves the memory as it was.
void GrTexBltLevel(uint8_t* dst, ImgFormat dstFormat, uint32_t dstPitch, const uint8_t* pixels, ImgFormat format,
                   ImgSize size, uint32_t level);

// Loads by name with sharing: finds or makes the (name, single-level key)
// record of table (make builds a new texture with flags), merges flags into
// a shared texture, reuses the owner reference or attaches a new one, makes
// a handle of typeName, and gives a new record one unforced attempt (a
// failed record is destroyed, so a later load starts afresh).
HHandle GrTexLoad(GrTexFileTable* table, const char16_t* name, uint32_t flags, const char16_t* typeName,
                  CIGrTexture* (*make)(uint32_t flags));
// One load attempt of a record; 1 for done or pending, 0 for failed (the
// problem was reported). bytesRead (may be null) grows by the bytes read.
uint32_t GrTexFileAttempt(CIGrTextureFile* record, bool forced, uint32_t* bytesRead);
// Puts a record back into its load list (a reload).
void GrTexFileRequeue(CIGrTextureFile* record);
// Whether a record waits in its load list.
bool GrTexFileIsLoading(const CIGrTextureFile* record);
// Takes a record out of its name table, so that later loads of the name
// make a new texture; a record not in the load list is destroyed (the
// texture's file then is null).
void GrTexFileForget(CIGrTextureFile* record);
// Destroys a record: closes its file, leaves both lists, frees its name.
void GrTexFileDestroy(CIGrTextureFile* record);
// The load pump of a table (once a frame).
void GrTexFilePump(GrTexFileTable* table);
// Whether a size is a valid texture size: both sides at least 4 and powers
// of two. Else the problem (too small when a side is at most 3).
bool GrTexSizeIsValid(const ImgSize* size);
uint32_t GrTexSizeProblem(const ImgSize* size);

// 2-D textures and their modification steps ----------------------------------------------

class CIGrTexture2d;
struct CIGrTextureProcess;

// A texture's membership in one of the module's lists (link first).
struct GrTexListEntry {
    ListNode link;
    CIGrTexture2d* texture;
};

// A step's place in one texture's queue.
struct GrTexStepLink {
    CIGrTexture2d* texture;          // null for a step without a source
    CIGrTextureProcess* prev;
    CIGrTextureProcess* next;
};

// Step kinds.
enum : uint32_t {
    GR_TEX_STEP_ADD_LEVEL = 0,        // format, width, height; data: the new level's pixels
    GR_TEX_STEP_ADJUST = 1,           // brightness, contrast, hue, saturation, value (f32)
    GR_TEX_STEP_ADJUST_CHANNELS = 2,  // red, green, blue brightness, contrast (f32)
    GR_TEX_STEP_BLT = 3,              // x, y, left, top, right, bottom, source level, blit flags
    GR_TEX_STEP_COPY = 4,             // none: the whole source
    GR_TEX_STEP_FLIP = 5,             // mirror flags (bits 0 and 1)
    GR_TEX_STEP_SCALE_CHANNELS = 6,   // red, green, blue scale (f32)
    GR_TEX_STEP_REMOVE_LEVEL = 7,     // mark-changed flag
    GR_TEX_STEP_UNPACK = 8,           // unpack mode (0/1)
};

// One queued modification step: in its destination's queue and, with a
// source, in the source's queue (holding one reference on the source).
struct CIGrTextureProcess {
    CIGrTexture2d* source;
    GrTexStepLink src;
    GrTexStepLink dst;
    uint32_t kind;
    uint32_t params[8];
    const void* data;
};

class CIGrTexture2d final : public CIGrTexture {
public:
    explicit CIGrTexture2d(uint32_t flags);
    ~CIGrTexture2d() override;

    void DiscardImage() override;
    CIGrTexture* Clone(uint32_t flags) override;
    void Finish() override;
    void GetDescription(ImgSize* size, uint32_t* levelCount, uint32_t* flags) override;
    ImgFormat GetFormat() override;
    uint32_t GetKind() const override { return GR_TEX_KIND_2D; }
    bool IsReady() const override { return ready && firstStep == nullptr; }
    bool MakeExclusive() override;
    bool SaveToFile(const char16_t* path) override;
    void Decode(const uint8_t* data, uint32_t bytes, GrTexDecoded* out) override;
    void InitDecoded(GrTexDecoded* decoded) override;
    void InitDefault() override;
    bool HasImage() const override { return image != nullptr; }
    void MergeFlags(uint32_t newFlags) override;
    void MarkReplaced() override;

    // Initialises the content from image (or none) with `available` levels
    // of it; the level count is fixedLevels when not 0, else by the flags
    // and requested. With takeOver the memory is adopted when its layout is
    // exactly the texture's, else copied and freed (refused, when given,
    // tells which). Then ready, replaced, and queued steps run.
    void Init(uint8_t** source, ImgFormat format, const ImgSize* size, uint32_t available, uint32_t requested,
              bool takeOver, bool* refused, uint32_t fixedLevels = 0);
    // Adds a rectangle to the changed rectangle (nothing while replaced).
    void MarkChanged(const GrTexelRect& rect);
    void MarkAllChanged() { MarkChanged({0, 0, size.width, size.height}); }
    // A reloadable texture whose image was discarded reads its file again.
    bool NeedsReload() const;
    void StartReload(bool attempt);
    bool IsIdle() const { return ready && firstStep == nullptr; }
    // The pixels, format and size of level n (none: null, 23, 4 >> n), and
    // the whole image; both start a reload first when one is needed.
    void GetLevel(uint32_t n, const uint8_t** pixels, ImgFormat* levelFormat, ImgSize* levelSize);
    uint8_t** GetImage();

    uint8_t** image = nullptr;
    GrTexelRect changedRect = {0, 0, 0, 0};
    CIGrTextureProcess* firstStep = nullptr;
    CIGrTextureProcess* lastStep = nullptr;
    GrTexListEntry queued;    // in the list of textures with queued steps
    GrTexListEntry changed;   // in the list of textures with a changed rectangle

protected:
    void OnLastDetach() override;
};

// The 2-D texture behind a handle (asserts a 2-D texture).
CIGrTexture2d* GrTex2dResolve(HGrTexture texture);

// Queues a step of kind for dst (reading src when not null): appended to
// both queues in order, dst marked replaced.
void GrTexStepQueue(uint32_t kind, CIGrTexture2d* dst, CIGrTexture2d* src, const uint32_t* params, uint32_t count,
                    const void* data = nullptr);
// Runs a texture's queue from its head while its steps can run (forced: a
// source still loading is completed first, and the budget does not count).
void GrTexStepRunQueue(CIGrTexture2d* texture, bool forced);
// Executes one step's work on dst (and src) now.
void GrTexStepExecute(uint32_t kind, CIGrTexture2d* dst, CIGrTexture2d* src, const uint32_t* params,
                      const void* data = nullptr);
// Drops the trailing steps into a texture whose last reference left.
void GrTexStepDiscardTrailing(CIGrTexture2d* texture);
// Drops every step of a dying texture's queue.
void GrTexStepDiscardAll(CIGrTexture2d* texture);
// The step pump of a frame.
void GrTexStepPump();
// Whether the frame's work budget still allows immediate work.
bool GrTexStepBudgetLeft();
