// GrTex: the texture base, references, fallback formats, the back-end
// services of any texture, and the loading of textures by name (see GrTex.h
// and GrTexInt.h).

#include "Engine/Gr/GrTex.h"

#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/IdMgr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"

// Colour 0 white (0xFFFF), colour 1 black, every index 0: four-colour mode,
// so all 16 texels decode as opaque white.
const uint8_t g_grTexWhiteBlock[8] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

// Counts the clones made by GrTextureMakeUnique; a call that finds the texture already exclusive
// does not count.
uint32_t g_copyCount = 0;

// Bytes the load pump reads at most per call (it stops after the call that
// reaches it) and frames between two attempts of one waiting record.
constexpr uint32_t kPumpBytes = 65536;
constexpr uint32_t kRetryFrames = 10;

bool IsPowerOfTwo(uint32_t value)
{
    // Clearing the lowest set bit leaves 0 for a power of two: 16 & 15 is 0, but 12 & 11 is 8.
    // Zero would pass that test and is excluded first.
    return value != 0 && (value & (value - 1)) == 0;
}

void EnsureTable(GrTexFileTable* table)
{
    // A mask of 0 marks a table not set up yet, so GrTexLoad and GrTexFilePump can be given a
    // zeroed table. The list's link offset must be set before any record is linked.
    if (table->names.mask != 0)
        return;
    HashInit(&table->names, int32_t(offsetof(CIGrTextureFile, entry)), 8);
    ListSetLinkOffset(&table->loading, int32_t(offsetof(CIGrTextureFile, loadLink)));
}

uint32_t NameKey(const char16_t* name, uint32_t key)
{
    // Mixing in the key gives the single-level and the full variant of one name different hashes.
    // Adding and finding must both go through here.
    return StrHashIW(name) ^ key;
}

CIGrTextureFile* FindRecord(GrTexFileTable* table, const char16_t* name, uint32_t key)
{
    const uint32_t hash = NameKey(name, key);
    for (void* e = HashFindFirst(&table->names, hash); e != nullptr; e = HashFindNext(&table->names, e)) {
        auto* const record = static_cast<CIGrTextureFile*>(e);
        // Equal hashes do not prove a match: a name hashing to 6 with key 1 and one hashing to 7
        // with key 0 both give 7. So key and name are compared too.
        if (record->key == key && StrCmpNIW(record->name, name) == 0)
            return record;
    }
    return nullptr;
}

CIGrTextureFile* NewRecord(GrTexFileTable* table, const char16_t* name, uint32_t key, CIGrTexture* texture)
{
    // The record is raw zeroed memory without a constructor, so its list link and hash entry are
    // set up by hand before use. It owns its copy of the name, freed in GrTexFileDestroy, but
    // takes no reference on the texture.
    auto* const record = static_cast<CIGrTextureFile*>(MEM_ALLOC(sizeof(CIGrTextureFile), MEM_FLAG_ZERO));
    ListLinkInit(&record->loadLink);
    HashEntryInit(&table->names, record);
    record->name = StrDupW(name);
    record->key = key;
    record->stamp = table->stamp;
    record->texture = texture;
    record->file = nullptr;
    record->table = table;
    HashAdd(&table->names, record, NameKey(name, key));
    ListLink(&table->loading, record, LIST_LINK_BEFORE, nullptr);
    return record;
}

void CloseFile(CIGrTextureFile* record)
{
    // The field is cleared because GrTexFileAttempt takes null to mean not opened yet, and because
    // GrTexFileDestroy may close the record again.
    if (record->file != nullptr) {
        HandleClose(record->file);
        record->file = nullptr;
    }
}

// Logs a problem under the name shown for it (an archive file id as
// "%#08x") and leaves the texture showing the white default for good.
void Report(CIGrTextureFile* record, uint32_t problem)
{
    // The longest id, 0xffffffff, takes 10 characters and a terminator.
    char16_t shown[16];
    const char16_t* name = record->name;
    if (const uint32_t id = FileNameToId(record->name)) {
        StrPrintfW(shown, 16, u"%#08x", id);
        name = shown;
    }
    LogMsgW(LOG_LEVEL_ERROR, record->table->messages[problem], name);
    // A texture that already has an image keeps it; only one without falls back to the white
    // default.
    CIGrTexture* const texture = record->texture;
    texture->processing = false;
    if (!texture->HasImage())
        texture->InitDefault();
}

}  // namespace

// The texture object --------------------------------------------------------------------

CIGrTexture* GrTexFromId(uint32_t id)
{
    // The id must belong to a live texture. DdiTextureIsValid is the query for ids that may be
    // gone, as it looks up without asserting.
    CIGrTexture* const texture = static_cast<CIGrTexture*>(GrIdGet(GR_KIND_TEXTURE, id));
    ED_ASSERT(texture != nullptr);
    return texture;
}

// The flag tests run in this order because each may set what the next one reads: a cursor texture
// becomes single-level and through that full-detail. GR_TEX_TAKE_OVER is dropped and never shows
// in the stored flags.
CIGrTexture::CIGrTexture(uint32_t newFlags)
{
    newFlags &= ~GR_TEX_TAKE_OVER;
    if (newFlags & (GR_TEX_CURSOR | GR_TEX_RENDER_TARGET))
        newFlags |= GR_TEX_SINGLE_LEVEL;
    if (newFlags & GR_TEX_SINGLE_LEVEL)
        newFlags |= GR_TEX_FULL_DETAIL;
    if (newFlags & GR_TEX_DYNAMIC)
        newFlags |= GR_TEX_KEEP_IMAGE;
    flags = newFlags;
    GrIdRegister(this, GR_KIND_TEXTURE);
}

CIGrTexture::~CIGrTexture()
{
    GrIdFree(this);
}

// A texture that is not dynamic accepts a single reference, which further loads of the same name
// share through owner; a dynamic one accepts many. Every Attach adds one count to the texture,
// which the matching Detach gives back.
void CIGrTexture::Attach(CIGrTextureRef* reference, bool ownerMark)
{
    ED_ASSERT(reference != nullptr);
    ED_ASSERT((flags & GR_TEX_DYNAMIC) != 0 || attachCount == 0);
    ++attachCount;
    RefAdd();
    if (ownerMark) {
        ED_ASSERT(owner == nullptr);
        owner = reference;
    }
}

// owner is cleared first so that GrTexLoad cannot hand out a reference that is going away.
// RefRelease comes last because it may destroy the texture, and OnLastDetach still needs it.
void CIGrTexture::Detach(CIGrTextureRef* reference)
{
    if (owner == reference)
        owner = nullptr;
    ED_ASSERT(attachCount != 0);
    if (--attachCount == 0)
        OnLastDetach();
    RefRelease();
}

void CIGrTexture::MarkReplaced()
{
    // Several changes in a row release the id's data once; the next release can happen only after
    // Describe has cleared replaced.
    if (replaced)
        return;
    replaced = true;
    GrIdRelease(GR_KIND_TEXTURE, Id());
}

// fixedLevels wins even over the single-level flag, and requested counts only with
// GR_TEX_LEVEL_COUNT. The result never exceeds the size's full chain: with a chain of 5, a request
// for 8 gives 5 and a fixed count of 3 gives 3.
uint32_t CIGrTexture::LevelCountFor(const ImgSize* newSize, uint32_t requested, uint32_t fixedLevels) const
{
    const uint32_t chain = ImgCalcLevelCount(newSize);
    uint32_t levels = chain;
    if (fixedLevels != 0)
        levels = fixedLevels;
    else if (requested != 0 && (flags & GR_TEX_LEVEL_COUNT))
        levels = requested;
    else if (flags & GR_TEX_SINGLE_LEVEL)
        levels = 1;
    return levels < chain ? levels : chain;
}

void CIGrTexture::Describe(ImgSize* outSize, uint32_t* outLevelCount, uint32_t* outFlags)
{
    // Reading the description rearms MarkReplaced. A texture without an image is described as 4 by
    // 4 with one level, the size of the white block that GrTexBltLevel puts in its place.
    replaced = false;
    if (!HasImage() && !IsRenderTarget()) {
        *outSize = {4, 4};
        *outLevelCount = 1;
    } else {
        *outSize = size;
        *outLevelCount = levelCount;
    }
    *outFlags = flags;
}

void GrTexBltLevel(uint8_t* dst, ImgFormat dstFormat, uint32_t dstPitch, const uint8_t* pixels, ImgFormat format,
                   ImgSize size, uint32_t level)
{
    // Without pixels the caller's format and size are replaced by those of the white block; level
    // is used only here.
    if (pixels == nullptr) {
        pixels = g_grTexWhiteBlock;
        format = IMG_FORMAT_DXT1;
        const ImgSize white = GrTexLevelSize({4, 4}, level);
        size = white;
    }
    // When the formats cannot be converted, dst is left as it was and the caller is not told.
    if (!GrImageCanConvert(dstFormat, format, 0, true))
        return;
    uint8_t* const dstLevels[1] = {dst};
    const uint8_t* const srcLevels[1] = {pixels};
    ImgBlt(dstLevels, nullptr, dstFormat, &dstPitch, srcLevels, nullptr, format, nullptr, &size, 1, 0, nullptr);
}

void CIGrTexture::CompletePendingLoad()
{
    // Forcing skips the availability test and loads at once. It applies only to a record whose
    // file is already open; a name that could not be opened yet is left to the pump.
    if (file != nullptr && file->file != nullptr && !ready)
        GrTexFileAttempt(file, true, nullptr);
}

// References ------------------------------------------------------------------------------

CIGrTextureRef::~CIGrTextureRef()
{
    // The callback runs while the reference is still attached, so the texture is alive during it.
    if (release != nullptr)
        release(this, user);
    texture->Detach(this);
}

CIGrTextureRef* GrTextureRefCreate(CIGrTexture* texture, bool ownerMark)
{
    ED_ASSERT(texture != nullptr);
    auto* const reference = new CIGrTextureRef();
    reference->texture = texture;
    texture->Attach(reference, ownerMark);
    return reference;
}

void GrTextureRefAdd(CIGrTextureRef* reference)
{
    ED_ASSERT(reference != nullptr);
    reference->RefAdd();
}

void GrTextureRefRelease(CIGrTextureRef* reference)
{
    ED_ASSERT(reference != nullptr);
    reference->RefRelease();
}

CIGrTextureRef* GrTextureGetRef(HGrTexture texture)
{
    CIGrTextureRef* const reference = HandleGetAs<CIGrTextureRef>(texture, GR_KEY_TEXTURE);
    ED_ASSERT(reference != nullptr);
    return reference;
}

void GrTextureSetReleaseCallback(CIGrTextureRef* reference, GrTextureReleaseFn callback, void* user)
{
    ED_ASSERT(reference != nullptr);
    // There is one slot, so a second call replaces the first callback. It runs when the reference
    // is destroyed.
    reference->release = callback;
    reference->user = user;
}

uint32_t GrTextureRefGetId(const CIGrTextureRef* reference)
{
    ED_ASSERT(reference != nullptr);
    return reference->texture->Id();
}

uint32_t GrTextureGetKind(const CIGrTextureRef* reference)
{
    ED_ASSERT(reference != nullptr);
    return reference->texture->GetKind();
}

uint32_t GrTextureIsReady(const CIGrTextureRef* reference)
{
    ED_ASSERT(reference != nullptr);
    return reference->texture->IsReady() ? 1 : 0;
}

void GrTextureRefFinish(CIGrTextureRef* reference)
{
    ED_ASSERT(reference != nullptr);
    reference->texture->Finish();
}

uint32_t GrTextureGetId(HGrTexture texture)
{
    return GrTextureRefGetId(GrTextureGetRef(texture));
}

void GrTextureFinish(HGrTexture texture)
{
    GrTextureRefFinish(GrTextureGetRef(texture));
}

void GrTextureMakeUnique(CIGrTextureRef* reference)
{
    ED_ASSERT(reference != nullptr);
    CIGrTexture* const texture = reference->texture;
    // Nothing to do if the texture can be made exclusive. Otherwise the reference moves to a
    // clone, so an id read earlier must be read again. The clone is attached without the owner
    // mark, which keeps later loads of the name from sharing it.
    if (texture->MakeExclusive())
        return;
    // Others still hold the texture, so detaching leaves it alive; the extra
    // reference keeps it so while the clone is made in any case.
    texture->RefAdd();
    texture->Detach(reference);
    CIGrTexture* const clone = texture->Clone(texture->GetFlags());
    reference->texture = clone;
    clone->Attach(reference, false);
    texture->RefRelease();
    ++g_copyCount;
}

uint32_t GrTextureGetCopyCount()
{
    return g_copyCount;
}

HGrTexture GrTextureDuplicate(HGrTexture texture)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrTextureRef* reference = GrTextureGetRef(texture);
    // A dynamic texture gets a reference of its own, so that GrTextureMakeUnique through one
    // handle leaves the other on the old texture. Otherwise both handles share one reference.
    if (reference->texture->GetFlags() & GR_TEX_DYNAMIC)
        reference = GrTextureRefCreate(reference->texture, false);
    return HandleCreate(reference, u"HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

// Formats ---------------------------------------------------------------------------------

ImgFormat GrTextureFormatCandidate(ImgFormat format, uint32_t attempt)
{
    ED_ASSERT(format < IMG_FORMAT_COUNT);
    // The longest path below adds 10 entries, so 16 are enough.
    ImgFormat list[16];
    uint32_t count = 0;
    // Attempt 0 is the format itself. The inequality tests below keep it from being offered again,
    // and a bump format has no other candidate.
    list[count++] = format;
    const uint32_t f = ImgFmtGetFlags(format);
    const auto add = [&](ImgFormat candidate) { list[count++] = candidate; };
    if (!(f & IMG_FMT_BUMP)) {
        if (f & IMG_FMT_LUM_FIELDS)
            add(IMG_FORMAT_AL_88);
        switch (format) {
        case IMG_FORMAT_RGB_888: add(IMG_FORMAT_ARGB_8888); break;
        case IMG_FORMAT_RGB_555: add(IMG_FORMAT_ARGB_1555); break;
        case IMG_FORMAT_DXTA: add(IMG_FORMAT_DXT5); break;
        case IMG_FORMAT_DXT1: add(IMG_FORMAT_DXT3); break;
        default: break;
        }
        const bool alpha = (f & IMG_FMT_ALPHA) != 0;
        if (!alpha) {
            if (format != IMG_FORMAT_RGB_565)
                add(IMG_FORMAT_RGB_565);
            if (format != IMG_FORMAT_RGB_555)
                add(IMG_FORMAT_RGB_555);
        }
        // One bit of alpha will do only for formats without smooth alpha. With none of the tested
        // flags set, RGB_888 yields itself, ARGB_8888, RGB_565, RGB_555, ARGB_1555 and ARGB_4444,
        // and attempt 6 gives IMG_FORMAT_NONE.
        if (!(f & IMG_FMT_ALPHA_SMOOTH) && format != IMG_FORMAT_RGB_555 && format != IMG_FORMAT_ARGB_1555)
            add(IMG_FORMAT_ARGB_1555);
        if (format != IMG_FORMAT_ARGB_4444)
            add(IMG_FORMAT_ARGB_4444);
        // Without alpha, "RGB 888" follows; its own list ends before it.
        if (!alpha && format == IMG_FORMAT_RGB_888)
            return attempt < count ? list[attempt] : IMG_FORMAT_NONE;
        if (!alpha) {
            add(IMG_FORMAT_RGB_888);
            if (format != IMG_FORMAT_XRGB_8888)
                add(IMG_FORMAT_XRGB_8888);
        }
        if (format != IMG_FORMAT_ARGB_8888)
            add(IMG_FORMAT_ARGB_8888);
    }
    return attempt < count ? list[attempt] : IMG_FORMAT_NONE;
}

// Back-end services -----------------------------------------------------------------------

void DdiTextureDiscardImage(uint32_t id)
{
    GrTexFromId(id)->DiscardImage();
}

void DdiTextureGetInfo(uint32_t id, ImgSize* size, uint32_t* levelCount, uint32_t* flags)
{
    ED_ASSERT(size != nullptr && levelCount != nullptr && flags != nullptr);
    GrTexFromId(id)->GetDescription(size, levelCount, flags);
}

// A back end can raise attempt from 0 until it gets 0 back, which means the candidates are used
// up.
uint32_t DdiTextureGetFormat(uint32_t id, uint32_t attempt, ImgFormat* format, uint32_t* bitsPerPixel)
{
    ED_ASSERT(format != nullptr && bitsPerPixel != nullptr);
    *format = GrTextureFormatCandidate(GrTexFromId(id)->GetFormat(), attempt);
    if (*format == IMG_FORMAT_NONE) {
        *bitsPerPixel = 0;
        return 0;
    }
    *bitsPerPixel = ImgFmtGetBitsPerPixel(*format);
    return 1;
}

uint32_t DdiTextureGetKind(uint32_t id)
{
    return GrTexFromId(id)->GetKind();
}

uint32_t DdiTextureIsValid(uint32_t id)
{
    return GrIdFind(GR_KIND_TEXTURE, id) != nullptr ? 1 : 0;
}

// Loading by name -------------------------------------------------------------------------

bool GrTexSizeIsValid(const ImgSize* size)
{
    return size->width >= 4 && size->height >= 4 && IsPowerOfTwo(size->width) && IsPowerOfTwo(size->height);
}

uint32_t GrTexSizeProblem(const ImgSize* size)
{
    // Meant for a size that GrTexSizeIsValid refused; it does not test for a valid one. Too small
    // is checked first: 2 by 48 is too small, 64 by 48 is not a power of two.
    return size->width <= 3 || size->height <= 3 ? GR_TEX_TOO_SMALL : GR_TEX_NOT_POWER_OF_TWO;
}

bool GrTexFileIsLoading(const CIGrTextureFile* record)
{
    // A link whose prev points to itself is in no list, so membership of the loading queue serves
    // as the loading state.
    return record->loadLink.prev != &record->loadLink;
}

void GrTexFileRequeue(CIGrTextureFile* record)
{
    // A finished record must be queued again before another attempt, since GrTexFileAttempt
    // returns at once for one outside the queue. The stamp stays as it was.
    if (!GrTexFileIsLoading(record))
        ListLink(&record->table->loading, record, LIST_LINK_BEFORE, nullptr);
}

// The texture's file pointer is not cleared here; a caller whose texture already points to the
// record must do that first, as GrTexFileForget does.
void GrTexFileDestroy(CIGrTextureFile* record)
{
    ED_ASSERT(record != nullptr);
    CloseFile(record);
    ListUnlink(&record->table->loading, record);
    HashRemove(&record->table->names, record);
    MemFree(record->name);
    MemFree(record);
}

void GrTexFileForget(CIGrTextureFile* record)
{
    // Once the name is out of the table, the next load of it creates a new texture. A record still
    // in the queue is kept, so its load can finish.
    HashRemove(&record->table->names, record);
    if (!GrTexFileIsLoading(record)) {
        record->texture->file = nullptr;
        GrTexFileDestroy(record);
    }
}

// Returns 0 only when a file that is not an archive id cannot be opened. A result of 1 also covers
// waiting, finished and undecodable files, so it does not mean the texture has its image.
uint32_t GrTexFileAttempt(CIGrTextureFile* record, bool forced, uint32_t* bytesRead)
{
    ED_ASSERT(record != nullptr);
    if (!GrTexFileIsLoading(record))
        return 1;
    if (record->file == nullptr) {
        record->file = FileOpen(record->name, FILE_OPEN_READ, nullptr);
        if (record->file == nullptr) {
            // An archive file may still arrive from the downloader.
            if (FileNameToId(record->name) != 0)
                return 1;
            ListUnlink(&record->table->loading, record);
            Report(record, GR_TEX_NOT_FOUND);
            return 0;
        }
    }
    // The open file is kept in the record, so the next attempt goes straight to this test.
    if (!forced && !FileIsAvailable(record->file))
        return 1;

    uint32_t bytes = 0;
    const void* const data = FileLoad(record->file, &bytes);
    if (bytesRead != nullptr)
        *bytesRead += bytes;
    GrTexDecoded decoded = {nullptr, IMG_FORMAT_NONE, {0, 0}, 0};
    CIGrTexture* const texture = record->texture;
    // Decode runs even when loading failed, then with a length of 0. A null image afterwards is
    // what leads to GR_TEX_UNRECOGNIZED. The data may be unloaded only after this call.
    texture->Decode(static_cast<const uint8_t*>(data), data != nullptr ? bytes : 0, &decoded);
    if (data != nullptr)
        FileUnload(record->file, data);
    CloseFile(record);
    // The record leaves the queue on success and failure alike, so a bad file is not tried again
    // by the pump.
    ListUnlink(&record->table->loading, record);

    if (decoded.image != nullptr && GrTexSizeIsValid(&decoded.size)) {
        // The texture takes over the decoded image here; on the refusal path below it is freed
        // instead.
        texture->InitDecoded(&decoded);
        return 1;
    }
    const uint32_t problem = decoded.image == nullptr ? GR_TEX_UNRECOGNIZED : GrTexSizeProblem(&decoded.size);
    MemFree(decoded.image);
    Report(record, problem);
    return 1;
}

void GrTexFilePump(GrTexFileTable* table)
{
    EnsureTable(table);
    ++table->stamp;
    uint32_t bytes = 0;
    for (;;) {
        auto* const record = static_cast<CIGrTextureFile*>(ListHead(&table->loading));
        // Stops at the first record tried less than 10 frames ago, without looking behind it. The
        // unsigned difference also holds when the stamp wraps: 3 - 0xFFFFFFFB is 8.
        if (record == nullptr || table->stamp - record->stamp < kRetryFrames)
            break;
        // Stamped and requeued before the attempt, because the attempt may unlink the record. The
        // fresh stamp also ends the loop once each waiting record has had its turn.
        record->stamp = table->stamp;
        ListLink(&table->loading, record, LIST_LINK_BEFORE, nullptr);
        GrTexFileAttempt(record, false, &bytes);
        if (bytes >= kPumpBytes)
            break;
    }
}

HHandle GrTexLoad(GrTexFileTable* table, const char16_t* name, uint32_t flags, const char16_t* typeName,
                  CIGrTexture* (*make)(uint32_t flags))
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(name != nullptr);
    EnsureTable(table);
    // Single-level and full versions of one name are separate records with separate textures.
    const uint32_t key = (flags & GR_TEX_SINGLE_LEVEL) ? 0 : 1;
    CIGrTextureFile* record = FindRecord(table, name, key);
    const bool isNew = record == nullptr;
    CIGrTexture* texture;
    if (!isNew) {
        texture = record->texture;
        texture->MergeFlags(flags);
    } else {
        texture = make(flags);
        record = NewRecord(table, name, key, texture);
    }
    CIGrTextureRef* reference;
    // Plain loads share the owner's reference, as a texture that is not dynamic may be attached
    // only once. A dynamic load gets its own unmarked reference.
    if (!(flags & GR_TEX_DYNAMIC) && texture->owner != nullptr)
        reference = texture->owner;
    else
        reference = GrTextureRefCreate(texture, !(flags & GR_TEX_DYNAMIC));
    const HHandle handle = HandleCreate(reference, typeName, GR_KEY_TEXTURE, nullptr, nullptr);
    // The first attempt is made right here, so a file that is available is decoded before the
    // handle is returned. The reference exists by then and holds the texture.
    if (isNew) {
        if (GrTexFileAttempt(record, false, nullptr)) {
            ED_ASSERT(texture->file == nullptr);
            texture->file = record;
        } else {
            // With the record gone, a later load of the same name starts afresh, while this
            // texture keeps the white default and no record.
            GrTexFileDestroy(record);
        }
    }
    return handle;
}
