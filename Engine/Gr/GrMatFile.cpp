// GrMatFile: AMAT material images and the material files they are read from.
//
// An AMAT image is "AMAT", version 4, then chunks {u32 tag, u32 size, data}
// to the end of the image. The engine reads 'GRMT' (the material header) and
// 'GRSN' (the layers); 'DX9S' is found and handed whole to the Direct3D 9
// back end. Every read is bounded by the image: the chunk walk stops at a
// chunk whose size runs past the end, a 'GRMT' chunk needs its 24 data bytes
// and the five 'GRSN' arrays must lie wholly inside their chunk, or the chunk
// counts as absent.
//
// Material files: one record per path (the path table, StrHashW with exact
// comparison), pending until a read step has read the file or found it
// missing. GrMaterialPollFiles runs one step without forcing per pending
// record each frame; a query that needs the bytes forces the step (waits for
// the content). An archive file that is not there yet stays pending and is
// tried again at most once every 10 frames, so a material whose file arrives
// later (downloaded data) is read then.

#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrMatInt.h"

// One material file.
struct GrMaterialFile {
    HashEntry entry;          // in the path table
    ListNode pendingLink;     // in the pending list while pending
    char16_t* path;
    HFile file;
    CGrMaterialData* data;    // the data it fills (which owns the record)
    bool pending;
    uint32_t retryFrame;      // poll count before which a missing archive file is not tried again
};

namespace {

constexpr uint32_t kRetryFrames = 10;

struct FileTables {
    Hash paths;
    List pending;
    uint32_t frame = 0;
    FileTables()
    {
        HashInit(&paths, int32_t(offsetof(GrMaterialFile, entry)), 8);
        ListInitAt(&pending, int32_t(offsetof(GrMaterialFile, pendingLink)));
    }
    ~FileTables()
    {
        ListDestroy(&pending);
        HashDestroy(&paths);
    }
    FileTables(const FileTables&) = delete;
    FileTables& operator=(const FileTables&) = delete;
};

FileTables& Files()
{
    static FileTables tables;
    return tables;
}

GrInternTable g_images;

void LeavePending(GrMaterialFile* record)
{
    if (record->pending) {
        ListUnlink(&Files().pending, record);
        record->pending = false;
    }
}

void DestroyRecord(GrMaterialFile* record)
{
    LeavePending(record);
    if (record->file != nullptr)
        HandleClose(record->file);
    HashRemove(&Files().paths, record);
    if (record->data != nullptr)
        record->data->file = nullptr;
    MemFree(record->path);
    MemFree(record);
}

void Label(const GrMaterialFile* record, char16_t* out, uint32_t capacity)
{
    const uint32_t id = FileNameToId(record->path);
    if (id != 0)
        StrPrintfW(out, capacity, u"%#08x", id);
    else
        StrCopyW(out, record->path, capacity);
}

// Takes a loaded content into the record's data when it is a valid image.
void TakeContent(GrMaterialFile* record, const uint8_t* content, uint32_t size)
{
    const char* problem = nullptr;
    if (content == nullptr || size < 8)
        problem = "No or insufficient data";
    else if (GrMatRead32(content) != GR_AMAT_SIGNATURE)
        problem = "Incorrect signature";
    else if (GrMatRead32(content + 4) != GR_AMAT_VERSION)
        problem = "Incorrect version";
    if (problem != nullptr) {
        char16_t label[300];
        Label(record, label, 300);
        LogMsg(LOG_LEVEL_ERROR, "Failed to load material from '%S': %s", label, problem);
        return;
    }
    record->data->bytes.assign(content, content + size);
}

// One read step: false when the file is missing (the caller destroys the
// record), else true.
bool ReadStep(GrMaterialFile* record, bool force)
{
    if (!record->pending)
        return true;
    FileTables& tables = Files();
    if (record->file == nullptr) {
        if (record->retryFrame > tables.frame)
            return true;
        record->file = FileOpen(record->path, FILE_OPEN_READ, nullptr);
        if (record->file == nullptr) {
            if (FileNameToId(record->path) != 0) {
                // Not in the archive yet: try again later.
                record->retryFrame = tables.frame + kRetryFrames;
                return true;
            }
            LeavePending(record);
            LogMsgW(LOG_LEVEL_ERROR, u"Material '%s' file not found", record->path);
            return false;
        }
        ListLink(&tables.pending, record, LIST_LINK_BEFORE, nullptr);
    }
    if (!force && !FileIsAvailable(record->file))
        return true;
    uint32_t size = 0;
    const void* const content = FileLoad(record->file, &size);
    TakeContent(record, static_cast<const uint8_t*>(content), size);
    if (content != nullptr)
        FileUnload(record->file, content);
    HandleClose(record->file);
    record->file = nullptr;
    LeavePending(record);
    return true;
}

}  // namespace

CGrMaterialData::~CGrMaterialData()
{
    g_images.Remove(&node);
    if (file != nullptr) {
        file->data = nullptr;
        DestroyRecord(file);
    }
}

CGrMaterialData* GrMaterialDataFromBytes(uint32_t count, const void* bytes)
{
    const auto* const data = static_cast<const uint8_t*>(bytes);
    const uint32_t hash = GrMatHash(data, count);
    CGrMaterialData* found = g_images.Find<CGrMaterialData>(hash, [&](const CGrMaterialData* d) {
        return d->bytes.size() == count && (count == 0 || std::memcmp(d->bytes.data(), data, count) == 0);
    });
    if (found == nullptr) {
        found = new CGrMaterialData;
        found->bytes.assign(data, data + count);
        g_images.Add(&found->node, found, hash);
    }
    found->RefAdd();
    return found;
}

CGrMaterialData* GrMaterialDataFromPath(const char16_t* path, bool* isNew)
{
    FileTables& tables = Files();
    const uint32_t hash = StrHashW(path);
    for (void* e = HashFindFirst(&tables.paths, hash); e != nullptr; e = HashFindNext(&tables.paths, e)) {
        auto* const record = static_cast<GrMaterialFile*>(e);
        if (StrCmpNW(record->path, path) == 0 && record->data != nullptr) {
            record->data->RefAdd();
            *isNew = false;
            return record->data;
        }
    }
    auto* const record = static_cast<GrMaterialFile*>(MEM_ALLOC(sizeof(GrMaterialFile), MEM_FLAG_ZERO));
    record->path = StrDupW(path);
    HashEntryInit(&tables.paths, record);
    HashAdd(&tables.paths, record, hash);
    ListLinkInitAt(record, int32_t(offsetof(GrMaterialFile, pendingLink)));
    ListLink(&tables.pending, record, LIST_LINK_BEFORE, nullptr);
    record->pending = true;
    auto* const data = new CGrMaterialData;
    data->file = record;
    record->data = data;
    data->RefAdd();
    *isNew = true;
    return data;
}

bool GrMaterialDataReadStep(CGrMaterialData* data, bool force)
{
    GrMaterialFile* const record = data->file;
    if (record == nullptr)
        return true;
    if (ReadStep(record, force))
        return true;
    DestroyRecord(record);
    return false;
}

void GrMaterialDataForceRead(CGrMaterialData* data)
{
    if (data->file != nullptr && data->file->pending)
        GrMaterialDataReadStep(data, true);
}

bool GrMaterialDataPending(const CGrMaterialData* data)
{
    return data->file != nullptr && data->file->pending;
}

void GrMaterialDataLabel(const CGrMaterialData* data, char16_t* out, uint32_t capacity)
{
    if (data->file != nullptr)
        Label(data->file, out, capacity);
    else
        StrCopyW(out, u"(embedded)", capacity);
}

void GrMaterialPollFiles()
{
    FileTables& tables = Files();
    ++tables.frame;
    // A step may move its record to the end of the list or destroy it: walk
    // a snapshot of the records pending now.
    std::vector<GrMaterialFile*> pending;
    for (void* e = ListHead(&tables.pending); e != nullptr; e = ListNext(&tables.pending, e))
        pending.push_back(static_cast<GrMaterialFile*>(e));
    for (GrMaterialFile* record : pending) {
        if (!ReadStep(record, false))
            DestroyRecord(record);
    }
}

// Chunks -----------------------------------------------------------------------

const uint8_t* GrMaterialFindChunk(const uint8_t* image, uint32_t count, uint32_t tag)
{
    if (image == nullptr || count < 16)
        return nullptr;
    uint32_t pos = 8;
    while (pos < count) {
        if (count - pos < 8)
            return nullptr;
        const uint32_t size = GrMatRead32(image + pos + 4);
        if (size > count - pos - 8)
            return nullptr;   // runs past the end: the walk ends
        if (GrMatRead32(image + pos) == tag)
            return image + pos;
        pos += 8 + size;
    }
    return nullptr;
}

bool GrMaterialReadHeader(const CGrMaterialData* data, GrMaterialHeader* header)
{
    const uint8_t* const chunk =
        GrMaterialFindChunk(data->bytes.data(), uint32_t(data->bytes.size()), GR_CHUNK_GRMT);
    if (chunk == nullptr)
        return false;
    if (GrMatRead32(chunk + 4) < 24) {
        LogMsg(LOG_LEVEL_ERROR, "Material 'GRMT' chunk of %u bytes is too short.", GrMatRead32(chunk + 4));
        return false;
    }
    header->texArrayRange = chunk[8];
    header->textureCount = chunk[9];
    header->texTransformRange = chunk[10];
    header->sortIndex = chunk[11];
    header->flags = uint32_t(chunk[12]) | uint32_t(chunk[13]) << 8;
    header->cubeMask = uint32_t(chunk[14]) | uint32_t(chunk[15]) << 8;
    for (uint32_t i = 0; i < 4; ++i)
        header->levelMasks[i] = GrMatRead32(chunk + 16 + 4 * i);
    return true;
}

uint32_t GrMaterialFileSortOrder(uint32_t index)
{
    static const uint32_t kOrders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    if (index < 12)
        return kOrders[index];
    NopVoid();   // "GrMat: Unknown sort order %u"
    return 2;
}

uint32_t GrMaterialFileDefFlags(uint32_t f)
{
    uint32_t d = 0;
    if (f & 0x1)
        d |= 0x4000;
    if (f & 0x6)
        d |= 0x80000;
    if (f & 0x8)
        d |= 0x300000;
    if (f & 0x10)
        d |= 0x40000000;
    if (f & 0x20)
        d |= 0x20000;
    if (f & 0x40)
        d |= 0x100000;
    if (f & 0x80)
        d |= 0x4000000;
    if (f & 0x100)
        d |= 0x400000;
    return d;
}

uint32_t GrMaterialFileOp(uint32_t op)
{
    static const uint32_t kModes[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    if (op < 16)
        return kModes[op];
    NopVoid();   // "GrMat: Unknown texture op %u"
    return 0;
}

int32_t GrMaterialFileCoordSource(int32_t texArray)
{
    if (texArray >= -3)
        return texArray;
    NopVoid();   // "GrMat: Invalid texArray %d"
    return -2;
}

uint32_t GrMaterialFileLayerFlags(uint32_t file)
{
    uint32_t f = file & 0x3;
    if (file & 0x200000)
        f |= 0x4;
    f |= (file & 0x7FFC) << 1;   // file bits 2..14 move up by one
    if (file & 0x10000)
        f |= 0x20000;
    if (file & 0x20000)
        f |= 0x40000;
    if (file & 0x100000)
        f |= 0x200000;
    const uint32_t combine = f & GR_LAYER_COMBINE_MASK;
    if (combine != 0 && (combine & (combine - 1)) != 0)
        f &= ~GR_LAYER_COMBINE_MASK;
    if ((f & 0x28) == 0x28)
        f &= ~0x28u;
    if ((f & 0x50) == 0x50)
        f &= ~0x50u;
    if ((f & GR_LAYER_COMBINE_MASK) == 0)
        f &= ~GR_LAYER_SOURCE_MASK;
    if ((f & GR_LAYER_SOURCE_MASK) == 0)
        f &= ~GR_LAYER_COMBINE_MASK;
    // A texture-less layer without a combine has nothing to draw; the
    // compiler requires one, and file data must not reach that check.
    if ((f & GR_LAYER_NO_TEXTURE) && GrStageCombineMode(f) == GR_BLEND_NONE)
        f &= ~GR_LAYER_NO_TEXTURE;
    return f;
}
