// Buffers, textures and surfaces (see HostGfxResource.h).
//
// GL uploads use the neutral binding points GL_COPY_WRITE_BUFFER and texture
// unit HOST_GFX_UPLOAD_UNIT, with tightly packed rows (unpack alignment 1),
// so they never disturb what a front end has bound for drawing.
#include "Host/Gfx/HostGfxResource.h"

#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/HostThread.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Rectangles here are half-open: right and bottom lie one past the last texel, so a 4x2 level is
// {0, 0, 4, 2} and width is right minus left.
HostD3dRect Whole(uint32_t width, uint32_t height)
{
    return {0, 0, int32_t(width), int32_t(height)};
}

// The result is the bounding box, not the exact area: {0, 0, 4, 4} and {8, 8, 12, 12} give {0, 0,
// 12, 12}. Texels between the two are uploaded as well, which costs time but sends nothing but
// current shadow data.
HostD3dRect Union(const HostD3dRect& a, const HostD3dRect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Dynamic buffers up to this size stream through a ring of their own
// segments, which hold about kRingTarget bytes together (4 to 16 segments).
// Every segment a buffer cycles through stays resident: a buffer of 64 KiB
// and more, which the engine fills once a frame, gets 4 (three frames in
// flight), and small buffers locked with DISCARD many times a frame get 16.
constexpr size_t kRingBufferMax = 4u << 20;
constexpr uint32_t kRingTarget = 1u << 20;
constexpr uint32_t kSegmentAlign = 256;

// Takes the bytes handed to GL, so a partial buffer upload counts its range and a converted
// texture upload counts the converted size.
void CountUpload(uint64_t bytes)
{
    HostGfxGlCounters& c = HostGfxCounters();
    c.uploads++;
    c.uploadBytes += bytes;
}

} // namespace

// ---- CHostGfxResource ------------------------------------------------------------------------

CHostGfxResource::CHostGfxResource(HostGfxCore* core, uint32_t type, uint32_t pool, uint32_t usage, bool listed)
    : core_(core), listed_(listed), type_(type), pool_(pool), usage_(usage)
{
    if (listed_)
        HostGfxCoreAddResource(core_, this);
}

// By the time this runs the derived part is already destroyed, so the front end's callback gets
// its own pointer and nothing of the resource. Buffers and textures have dropped their GL objects
// and their memory count in their own destructors, which leaves counted_ at zero for the Uncount
// here.
CHostGfxResource::~CHostGfxResource()
{
    if (frontEndDestroy_ != nullptr)
        frontEndDestroy_(frontEnd_);
    Uncount();
    if (listed_)
        HostGfxCoreRemoveResource(core_, this);
}

HostHResult CHostGfxResource::QueryInterface(const HostGuid& iid, void** out)
{
    return HostComQueryUnknown(this, iid, out);
}

uint32_t CHostGfxResource::AddRef()
{
    return ++references_;
}

// The last reference does not always delete at once. On the core's thread, or once the core is
// gone, the object is destroyed here; on another thread it is queued. Either way the caller must
// not touch the object after a return of 0.
uint32_t CHostGfxResource::Release()
{
    HostGfxCoreFlush(Core());
    const uint32_t left = --references_;
    if (left == 0) {
        // GL objects go on the owner thread: from elsewhere the object waits
        // for the owner's next call.
        if (HostGfxCoreAlive(core_) && HostThreadGetCurrentId() != core_->thread) {
            std::lock_guard<std::mutex> guard(core_->pendingLock);
            core_->pendingDestroy.push_back(this);
            // The count is stored while the lock is still held, so it matches the list as it
            // stands after this push.
            core_->pendingCount.store(uint32_t(core_->pendingDestroy.size()), std::memory_order_release);
        } else {
            DestroyNow();
        }
    }
    return left;
}

// Deletes the object directly, whatever its reference count, so the Create functions can also use
// it for a half-built object. The core is entered first because the destructors that follow delete
// GL names. Nothing may use the object after this call.
void CHostGfxResource::DestroyNow()
{
    if (HostGfxCoreAlive(core_))
        HostGfxCoreEnter(core_);
    delete this;
}

// The destructor calls destroy with object, so the front end's object lives as long as the
// resource. A later call replaces the pair without calling the earlier destroy.
void CHostGfxResource::SetFrontEnd(void* object, void (*destroy)(void*))
{
    frontEnd_ = object;
    frontEndDestroy_ = destroy;
}

uint32_t CHostGfxResource::SetPriority(uint32_t priority)
{
    HostGfxCoreFlush(Core());
    const uint32_t old = priority_;
    priority_ = priority;
    return old;
}

// counted_ grows only after a successful reservation, so Uncount returns what was really reserved.
// A failure is passed back unchanged and lets a DEFAULT resource refuse creation.
HostHResult CHostGfxResource::Count(uint64_t bytes)
{
    const HostHResult hr = HostGfxCoreReserve(core_, bytes);
    if (hr == HOST_S_OK)
        counted_ += bytes;
    return hr;
}

// Unlike Count this cannot fail. It tries a plain reservation, then drops the GL side of the other
// managed resources that hold memory and tries again, and at last books the bytes beyond the
// limit. The dropped resources keep their shadows and are rebuilt when next used. The loop does
// not stop at the first resource that would free enough.
void CHostGfxResource::CountManaged(uint64_t bytes)
{
    if (HostGfxCoreReserve(core_, bytes) != HOST_S_OK) {
        // The resource manager makes room from the other managed resources.
        for (CHostGfxResource* r : core_->resources)
            if (r != this && r->Pool() == HOST_D3DPOOL_MANAGED && r->CountedBytes() > 0)
                r->DropGl();
        if (HostGfxCoreReserve(core_, bytes) != HOST_S_OK) {
            HostGfxLog("managed resources exceed video memory (%llu bytes more)", (unsigned long long)bytes);
            HostGfxCoreOvercommit(core_, bytes);
        }
    }
    counted_ += bytes;
}

// Zeroing counted_ makes a second call harmless, which matters because DropGl calls this and the
// base destructor calls it again.
void CHostGfxResource::Uncount()
{
    HostGfxCoreUnreserve(core_, counted_);
    counted_ = 0;
}

// ---- CHostGfxBuffer --------------------------------------------------------------------------

CHostGfxBuffer::CHostGfxBuffer(HostGfxCore* core, bool index, uint32_t usage, uint32_t format, uint32_t pool)
    : CHostGfxResource(core, index ? HOST_D3DRTYPE_INDEXBUFFER : HOST_D3DRTYPE_VERTEXBUFFER, pool, usage, true),
      index_(index), format_(format)
{
}

// DropGl has to run here: once the base destructor is reached, this class's override and its ring
// and GL name are no longer available.
CHostGfxBuffer::~CHostGfxBuffer()
{
    DropGl();
}

// The shadow is allocated in each pool and holds the contents that Lock hands out. A DEFAULT
// buffer also reserves its memory and gets its GL buffer now, so running out shows up at creation;
// a MANAGED one waits for its first use. Index buffers must be INDEX16, and SCRATCH is refused for
// both kinds.
HostHResult CHostGfxBuffer::Create(HostGfxCore* core, bool index, uint32_t length, uint32_t usage, uint32_t format,
                                   uint32_t pool, CHostGfxBuffer** out)
{
    if (out == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || (index && format != HOST_D3DFMT_INDEX16) || pool > HOST_D3DPOOL_SYSTEMMEM)
        return HOST_D3DERR_INVALIDCALL;
    if (!HostGfxCoreEnter(core))
        return HOST_D3DERR_INVALIDCALL;
    CHostGfxBuffer* b = new CHostGfxBuffer(core, index, usage, format, pool);
    try {
        b->shadow_.assign(length, 0);
    } catch (const std::bad_alloc&) {
        // No reference has been given out yet, so the object is destroyed directly; *out is still
        // null for the caller.
        b->DestroyNow();
        return HostHResult(HOST_E_OUTOFMEMORY);
    }
    if (pool == HOST_D3DPOOL_DEFAULT) {
        const HostHResult hr = b->Count(length);
        if (hr != HOST_S_OK) {
            b->DestroyNow();
            return hr;
        }
        b->MakeGl();
    }
    *out = b;
    return HOST_S_OK;
}

// A ring needs all of this: DYNAMIC usage, the DEFAULT pool, buffer storage support and at most 4
// MiB. The other buffers take the glBufferData path in MakeGl, where DISCARD is served by new
// storage instead of a new segment.
bool CHostGfxBuffer::UsesRing() const
{
    return (Usage() & HOST_D3DUSAGE_DYNAMIC) != 0 && Pool() == HOST_D3DPOOL_DEFAULT && Core()->features.bufferStorage &&
           shadow_.size() <= kRingBufferMax;
}

// Brings GL in line with the shadow in one of two ways. Without a GL buffer it creates one and
// sends the whole shadow; with one it sends just the range written since the last upload. It
// returns false for SYSTEMMEM or when the core cannot be entered, and GlBuffer then answers 0.
bool CHostGfxBuffer::MakeGl()
{
    if (Pool() == HOST_D3DPOOL_SYSTEMMEM || !HostGfxCoreEnter(Core()))
        return false;
    if (gl_ == 0) {
        // DEFAULT buffers were counted in Create, before this call; managed ones are counted here
        // because their GL side comes and goes.
        if (Pool() == HOST_D3DPOOL_MANAGED)
            CountManaged(shadow_.size());
        if (UsesRing()) {
            // The segment is the buffer size rounded up to 256 bytes. For 100000 bytes that is 391
            // * 256 = 100096, and 1048576 / 100096 gives 10 segments. For 300000 bytes the segment
            // is 300032 and the division gives 3, which the clamp raises to 4.
            const uint32_t segment = uint32_t((shadow_.size() + kSegmentAlign - 1) / kSegmentAlign * kSegmentAlign);
            const uint32_t parts = std::clamp<uint32_t>(kRingTarget / segment, 4, HOST_GFX_RING_MAX_PARTS);
            // If the ring cannot be created, gl_ stays 0 and the plain buffer below is made
            // instead, so callers see no difference.
            if (HostGfxRingCreate(&ring_, &Core()->fences, segment * parts, kSegmentAlign, parts)) {
                gl_ = ring_.buffer;
                segment_ = 0;
                std::memcpy(ring_.map, shadow_.data(), shadow_.size());
            }
        }
        if (gl_ == 0) {
            HostGfxGlGenBuffers(1, &gl_);
            glBindBuffer(GL_COPY_WRITE_BUFFER, gl_);
            HostGfxGlBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(shadow_.size()), shadow_.data(),
                         (Usage() & HOST_D3DUSAGE_DYNAMIC) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        }
        CountUpload(shadow_.size());
        // The whole shadow has just gone to GL, so a range or a segment change noted by earlier
        // locks has nothing left to do.
        written_ = discard_ = rename_ = false;
        return true;
    }
    // Nothing is sent while a lock is held, since the caller may still be writing into the shadow.
    // The written range stays noted until the last Unlock.
    if (written_ && locks_ == 0) {
        if (ring_.buffer != 0) {
            // Both DISCARD and a plain lock move to another segment, so draws already made keep
            // reading the old one. NOOVERWRITE alone sets neither flag and writes into the current
            // segment. read_ tells the ring whether the segment being left was handed out through
            // GlBuffer since the last turn.
            if (discard_ || rename_) {
                segment_ = HostGfxRingTurn(&ring_, read_);
                read_ = false;
                HostGfxCounters().renames++;
            }
            if (rename_) {
                // The draws made before keep the old segment; this one must
                // hold everything.
                low_ = 0;
                high_ = uint32_t(shadow_.size());
            }
            // With bytes 100 to 200 of a 1000-byte buffer locked, a plain lock copies all 1000
            // bytes into the new segment, DISCARD copies the 100 into the new one, and NOOVERWRITE
            // copies the 100 into the one in use.
            std::memcpy(ring_.map + segment_ + low_, shadow_.data() + low_, high_ - low_);
        } else {
            glBindBuffer(GL_COPY_WRITE_BUFFER, gl_);
            glBufferSubData(GL_COPY_WRITE_BUFFER, low_, high_ - low_, shadow_.data() + low_);
        }
        CountUpload(high_ - low_);
        written_ = discard_ = rename_ = false;
    }
    return true;
}

// Hands out a pointer into the shadow, never into GL memory, so reading back is cheap and the data
// reaches GL later through MakeGl. Locks may nest; their written ranges are merged and uploaded
// together at the last Unlock. A READONLY lock adds nothing to the range.
HostHResult CHostGfxBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    HostGfxCoreFlush(Core());
    if (data == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    *data = nullptr;
    const uint32_t length = Length();
    // Comparing against length - offset avoids an overflow: offset 16 with size 0xFFFFFFF8 would
    // add up to 8 and look valid. The first test guarantees that the subtraction does not wrap.
    if (offset > length || size > length - offset)
        return HOST_D3DERR_INVALIDCALL;
    // Size 0 means everything from offset to the end. With offset equal to the length this stays
    // an empty range.
    if (size == 0)
        size = length - offset;
    const uint32_t hints = HOST_D3DLOCK_DISCARD | HOST_D3DLOCK_NOOVERWRITE;
    // Without DYNAMIC usage the hints are reported and removed, and the lock goes on as a plain
    // one instead of failing.
    if ((flags & hints) != 0 && (Usage() & HOST_D3DUSAGE_DYNAMIC) == 0) {
        HostGfxStrict("buffer Lock with DISCARD or NOOVERWRITE (0x%x) without DYNAMIC usage", flags);
        flags &= ~hints;
    }
    if (locks_ > 0)
        HostGfxStrict("nested buffer Lock (%u locks held)", locks_);
    // For a ring the kind of lock is just recorded here. The segment must not change yet, because
    // the shadow does not hold the new data until Unlock.
    if ((flags & HOST_D3DLOCK_READONLY) == 0 && ring_.buffer != 0) {
        // Taken at the last Unlock: a DISCARD anywhere in the nest moves on.
        if ((flags & HOST_D3DLOCK_DISCARD) != 0)
            discard_ = true;
        else if ((flags & HOST_D3DLOCK_NOOVERWRITE) == 0)
            rename_ = true;
    } else if ((flags & HOST_D3DLOCK_DISCARD) != 0 && (flags & HOST_D3DLOCK_READONLY) == 0 && gl_ != 0 &&
               HostGfxCoreEnter(Core())) {
        // New storage: the upload at Unlock never waits for draws that still
        // read the old contents.
        if (written_ && locks_ == 0)
            MakeGl();
        glBindBuffer(GL_COPY_WRITE_BUFFER, gl_);
        // After this the GL contents outside the locked range are undefined, which DISCARD
        // permits. The shadow still has the old bytes, and Unlock sends the range noted below.
        HostGfxGlBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), nullptr, GL_DYNAMIC_DRAW);
        HostGfxCounters().orphanings++;
    }
    if ((flags & HOST_D3DLOCK_READONLY) == 0) {
        // The first write since the last upload starts a new range and later ones widen it: locks
        // of bytes 0 to 64 and 256 to 320 leave 0 to 320. One range keeps the upload to a single
        // copy, at the price of the bytes between.
        if (!written_) {
            low_ = offset;
            high_ = offset + size;
        } else {
            low_ = std::min(low_, offset);
            high_ = std::max(high_, offset + size);
        }
        written_ = true;
    }
    locks_++;
    *data = shadow_.data() + offset;
    return HOST_S_OK;
}

HostHResult CHostGfxBuffer::Unlock()
{
    HostGfxCoreFlush(Core());
    if (locks_ == 0) {
        HostGfxStrict("buffer Unlock without a Lock");
        return HOST_D3DERR_INVALIDCALL;
    }
    // A buffer that has no GL side yet is left alone. Its first use goes through the creation path
    // of MakeGl, which sends the whole shadow anyway.
    if (--locks_ == 0 && written_ && gl_ != 0)
        MakeGl();
    return HOST_S_OK;
}

// Returns the name with pending writes already sent, or 0 if there can be no GL buffer. Setting
// read_ records that the current segment may now be read by draws. A ring keeps the same name when
// it turns; the current data then begins segment_ bytes into it.
uint32_t CHostGfxBuffer::GlBuffer()
{
    if (!MakeGl())
        return 0;
    read_ = true;
    return gl_;
}

// Drops the GL side and the memory count but keeps the shadow, so the buffer can be rebuilt by
// MakeGl. If the core is no longer alive the name is just forgotten, since there is no context to
// delete it in.
void CHostGfxBuffer::DropGl()
{
    if (gl_ != 0 && HostGfxCoreAlive(Core()) && HostGfxCoreEnter(Core())) {
        if (ring_.buffer != 0)
            HostGfxRingDestroy(&ring_);
        else
            HostGfxGlDeleteBuffers(1, &gl_);
        // A device may keep the name in its vertex bindings; a later buffer
        // can be given the same name.
        Core()->glStateEpoch++;
    }
    if (gl_ != 0) {
        gl_ = 0;
        ring_ = HostGfxRing {};
        segment_ = 0;
        read_ = false;
        // The whole shadow goes to GL again at the next use.
        written_ = discard_ = rename_ = false;
    }
    Uncount();
}

// ---- CHostGfxTexture -------------------------------------------------------------------------

CHostGfxTexture::CHostGfxTexture(HostGfxCore* core, uint32_t faces, uint32_t width, uint32_t height, uint32_t levels,
                                 uint32_t usage, const HostGfxFormatInfo* info, uint32_t pool, bool listed)
    : CHostGfxResource(core, faces == 6 ? HOST_D3DRTYPE_CUBETEXTURE : HOST_D3DRTYPE_TEXTURE, pool, usage, listed),
      faces_(faces), width_(width), height_(height), levels_(levels), info_(info)
{
}

// The level surfaces belong to the texture and share its reference count, so they are deleted here
// and not released. Their destructor leaves storage_ alone, which keeps this from calling back
// into the texture.
CHostGfxTexture::~CHostGfxTexture()
{
    DropGl();
    for (CHostGfxSurface* s : surfaces_)
        delete s;
}

// Checks the request before anything is allocated and turns levels 0 into the full chain, so
// *levels is the real count on success. With storage set, the check against the texture formats is
// skipped; the surface creators that need a format check make it for the surface type.
HostHResult CHostGfxTexture::Validate(HostGfxCore* core, bool cube, uint32_t width, uint32_t height, uint32_t* levels,
                                      uint32_t usage, uint32_t format, uint32_t pool, bool storage,
                                      const HostGfxFormatInfo** info)
{
    *info = HostGfxFormatFind(format);
    if (*info == nullptr || width == 0 || height == 0 || pool > HOST_D3DPOOL_SCRATCH || (cube && width != height))
        return HOST_D3DERR_INVALIDCALL;
    if (!storage && HostGfxProfileCheckFormat(&core->profile, &core->features,
                                              usage & HOST_D3DUSAGE_RENDERTARGET,
                                              cube ? HOST_D3DRTYPE_CUBETEXTURE : HOST_D3DRTYPE_TEXTURE,
                                              format) != HOST_S_OK)
        return HOST_D3DERR_INVALIDCALL;
    if ((*info)->blockBytes != 0 && !core->features.s3tc)
        return HOST_D3DERR_INVALIDCALL;
    // The limit is held between 1 and 4096: a driver that reports 16384 still gives 4096, and one
    // that reports 0 gives 1.
    const uint32_t maxSize = uint32_t(std::min(4096, std::max(core->features.maxTextureSize, 1)));
    if (width > maxSize || height > maxSize)
        return HOST_D3DERR_INVALIDCALL;
    const uint32_t full = HostGfxFullLevelCount(width, height);
    if (*levels == 0)
        *levels = full;
    if (*levels > full)
        return HOST_D3DERR_INVALIDCALL;
    if ((usage & (HOST_D3DUSAGE_RENDERTARGET | HOST_D3DUSAGE_DEPTHSTENCIL)) != 0 && pool != HOST_D3DPOOL_DEFAULT)
        return HOST_D3DERR_INVALIDCALL;
    if ((usage & HOST_D3DUSAGE_RENDERTARGET) != 0 && !(*info)->renderTarget)
        return HOST_D3DERR_INVALIDCALL;
    if ((usage & HOST_D3DUSAGE_DYNAMIC) != 0 && pool == HOST_D3DPOOL_MANAGED)
        return HOST_D3DERR_INVALIDCALL;
    return HOST_S_OK;
}

// The object is published through out only after Init has succeeded, so a caller sees a usable
// texture or null. Levels may be passed as 0, since Validate replaces it before the constructor
// runs.
HostHResult CHostGfxTexture::Create(HostGfxCore* core, bool cube, uint32_t width, uint32_t height, uint32_t levels,
                                    uint32_t usage, uint32_t format, uint32_t pool, CHostGfxTexture** out)
{
    if (out == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    *out = nullptr;
    const HostGfxFormatInfo* info = nullptr;
    HostHResult hr = Validate(core, cube, width, height, &levels, usage, format, pool, false, &info);
    if (hr != HOST_S_OK || !HostGfxCoreEnter(core))
        return hr != HOST_S_OK ? hr : HOST_D3DERR_INVALIDCALL;
    CHostGfxTexture* t = new CHostGfxTexture(core, cube ? 6 : 1, width, height, levels, usage, info, pool, true);
    hr = t->Init(false);
    if (hr != HOST_S_OK) {
        t->DestroyNow();
        return hr;
    }
    *out = t;
    return HOST_S_OK;
}

// Makes the one-level, one-face texture that backs a standalone surface. It stays off the core's
// resource list because the surface that owns it is on the list itself.
HostHResult CHostGfxTexture::CreateStorage(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t usage,
                                           uint32_t format, uint32_t pool, CHostGfxTexture** out)
{
    *out = nullptr;
    uint32_t levels = 1;
    const HostGfxFormatInfo* info = nullptr;
    HostHResult hr = Validate(core, false, width, height, &levels, usage, format, pool, true, &info);
    if (hr != HOST_S_OK || !HostGfxCoreEnter(core))
        return hr != HOST_S_OK ? hr : HOST_D3DERR_INVALIDCALL;
    CHostGfxTexture* t = new CHostGfxTexture(core, 1, width, height, 1, usage, info, pool, false);
    hr = t->Init(true);
    if (hr != HOST_S_OK) {
        t->DestroyNow();
        return hr;
    }
    *out = t;
    return HOST_S_OK;
}

// Lays out all levels in one block, face after face and largest level first: levels of 64, 16 and
// 4 bytes start at 0, 64 and 80, and a second face would start at 84. Then it creates the shadow
// where one is kept, and the GL texture for the DEFAULT pool.
HostHResult CHostGfxTexture::Init(bool storage)
{
    storage_ = storage;
    level_.resize(size_t(faces_) * levels_);
    surfaces_.assign(level_.size(), nullptr);
    uint32_t offset = 0;
    for (uint32_t f = 0; f < faces_; ++f) {
        for (uint32_t l = 0; l < levels_; ++l) {
            Level& v = level_[Slot(f, l)];
            v.offset = offset;
            offset += HostGfxFormatLevelBytes(info_, Width(l), Height(l));
        }
    }
    // A DEFAULT texture without DYNAMIC usage gets no shadow and lives in GL alone. The rest of
    // the class tests shadow_.empty() to tell the two kinds apart.
    const bool shadowed = Pool() != HOST_D3DPOOL_DEFAULT || (Usage() & HOST_D3DUSAGE_DYNAMIC) != 0;
    if (shadowed) {
        try {
            shadow_.assign(offset, 0);
        } catch (const std::bad_alloc&) {
            return HostHResult(HOST_E_OUTOFMEMORY);
        }
        // Everything starts dirty so that the first upload defines each level in GL with the
        // shadow's zeros; the GL images are created without data.
        for (uint32_t f = 0; f < faces_; ++f)
            for (uint32_t l = 0; l < levels_; ++l)
                MarkDirty(f, l, Whole(Width(l), Height(l)));
    }
    if (Pool() == HOST_D3DPOOL_DEFAULT) {
        // Memory is reserved before the GL texture exists, so a DEFAULT texture that does not fit
        // fails here with nothing to undo in GL.
        const HostHResult hr = Count(GlBytes());
        if (hr != HOST_S_OK)
            return hr;
        EnsureGl();
    }
    return HOST_S_OK;
}

// Counts texels without the row padding of the shadow, in 64 bits. A 4x4 texture with 4-byte
// texels and three levels is 64 + 16 + 4 = 84 bytes, and a cube of that size is 504.
uint64_t CHostGfxTexture::GlBytes() const
{
    uint64_t bytes = 0;
    for (uint32_t l = 0; l < levels_; ++l)
        bytes += info_->blockBytes != 0 ? HostGfxFormatLevelBytes(info_, Width(l), Height(l))
                                        : uint64_t(Width(l)) * Height(l) * info_->texelBytes;
    return bytes * faces_;
}

uint32_t CHostGfxTexture::GlTarget() const
{
    return faces_ == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// Each level keeps one dirty rectangle, which grows to cover all changes since the last upload.
// While dirty is false the stored rectangle is stale and must be replaced, not merged.
void CHostGfxTexture::MarkDirty(uint32_t face, uint32_t level, HostD3dRect rect)
{
    Level& v = level_[Slot(face, level)];
    v.dirtyRect = v.dirty ? Union(v.dirtyRect, rect) : rect;
    v.dirty = true;
}

// Makes sure that a GL texture exists and holds the shadow's latest contents. It is called before
// each bind, so after the first time it usually costs a look at the dirty flags. SYSTEMMEM and
// SCRATCH textures have no GL side and return false.
bool CHostGfxTexture::EnsureGl()
{
    if (Pool() == HOST_D3DPOOL_SYSTEMMEM || Pool() == HOST_D3DPOOL_SCRATCH || !HostGfxCoreEnter(Core()))
        return false;
    if (gl_ == 0) {
        if (Pool() == HOST_D3DPOOL_MANAGED)
            CountManaged(GlBytes());
        const uint32_t target = GlTarget();
        HostGfxGlGenTextures(1, &gl_);
        glActiveTexture(GL_TEXTURE0 + HOST_GFX_UPLOAD_UNIT);
        glBindTexture(target, gl_);
        // A software renderer decodes a DXT block on each texel fetch; a
        // texture whose blocks the shadow keeps is given to it decoded
        // once (the same texel values, sampled alike).
        decoded_ = info_->blockBytes != 0 && !shadow_.empty() && Core()->features.softwareSampling;
        // The choice made here lasts as long as the GL name. UploadRect must send RGBA texels to a
        // decoded texture, and ReadLevel cannot get blocks back from it.
        const GLenum internal = decoded_ ? GL_RGBA8 : HostGfxFormatGlInternal(info_, Core()->features.rgb565);
        for (uint32_t f = 0; f < faces_; ++f) {
            const GLenum faceTarget = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
            for (uint32_t l = 0; l < levels_; ++l) {
                if (decoded_)
                    glTexImage2D(faceTarget, GLint(l), GLint(internal), GLsizei(Width(l)), GLsizei(Height(l)), 0,
                                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                else if (info_->blockBytes != 0)
                    glCompressedTexImage2D(faceTarget, GLint(l), internal, GLsizei(Width(l)), GLsizei(Height(l)), 0,
                                           GLsizei(HostGfxFormatLevelBytes(info_, Width(l), Height(l))), nullptr);
                else
                    glTexImage2D(faceTarget, GLint(l), GLint(internal), GLsizei(Width(l)), GLsizei(Height(l)), 0,
                                 info_->glFormat, info_->glType, nullptr);
            }
        }
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // GL treats a mipmapped texture as incomplete if levels up to the maximum are absent, and
        // its default maximum is far above what a short chain has. The filters are set because the
        // default minification filter uses mipmaps.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels_ - 1));
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (!info_->depth)
            glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, info_->swizzle);
        // baseLevel_ and topLevel_ mirror the two GL parameters set above, so Bind and BindLevel
        // can skip calls that change nothing. Code that changes these parameters must update both
        // sides.
        baseLevel_ = 0;
        topLevel_ = levels_ - 1;
    }
    // This must come after gl_ is set: UploadRect calls EnsureGl when gl_ is 0, and would
    // otherwise come back here.
    UploadDirty();
    return true;
}

// Copies a rectangle from any source with the texture's format into GL, leaving the shadow and the
// dirty flags alone. The source position is separate from the target position. For block formats
// the rectangle must lie on the 4-texel grid, which UploadRegion takes care of.
bool CHostGfxTexture::UploadRect(uint32_t face, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const uint8_t* src, uint32_t srcPitch, uint32_t srcX, uint32_t srcY)
{
    if (gl_ == 0 && !EnsureGl())
        return false;
    if (!HostGfxCoreEnter(Core()))
        return false;
    std::vector<uint8_t> bytes;
    if (decoded_)
        HostGfxFormatDecodeBlocks(info_, src, srcPitch, srcX, srcY, w, h, &bytes);
    else
        HostGfxFormatUploadBytes(info_, src, srcPitch, srcX, srcY, w, h, &bytes);
    glActiveTexture(GL_TEXTURE0 + HOST_GFX_UPLOAD_UNIT);
    glBindTexture(GlTarget(), gl_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row length 0 makes GL take w as the row width, which matches the packed rows built above
    // whatever the source pitch was.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const GLenum faceTarget = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    if (decoded_)
        glTexSubImage2D(faceTarget, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_RGBA,
                        GL_UNSIGNED_BYTE, bytes.data());
    else if (info_->blockBytes != 0)
        glCompressedTexSubImage2D(faceTarget, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h),
                                  HostGfxFormatGlInternal(info_, true), GLsizei(bytes.size()), bytes.data());
    else
        glTexSubImage2D(faceTarget, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), info_->glFormat,
                        info_->glType, bytes.data());
    CountUpload(bytes.size());
    return true;
}

HostD3dRect CHostGfxTexture::UploadRegion(HostD3dRect r, uint32_t level) const
{
    if (info_->blockBytes != 0) {
        // Whole blocks: the rectangle widened to the 4-texel grid.
        r.left &= ~3;
        r.top &= ~3;
        // On a level 10 texels wide, left 5 and right 9 become 4 and 10: right rounds up to 12 and
        // is cut to the level. GL accepts a partial block just where it ends at the level's edge.
        r.right = std::min(int32_t(Width(level)), (r.right + 3) & ~3);
        r.bottom = std::min(int32_t(Height(level)), (r.bottom + 3) & ~3);
    }
    return r;
}

// Sends the dirty rectangle of each level and clears its flag. Textures without a shadow have
// nothing to send, as their data went to GL directly.
void CHostGfxTexture::UploadDirty()
{
    if (shadow_.empty())
        return;
    for (uint32_t f = 0; f < faces_; ++f) {
        for (uint32_t l = 0; l < levels_; ++l) {
            Level& v = level_[Slot(f, l)];
            if (!v.dirty)
                continue;
            const HostD3dRect r = UploadRegion(v.dirtyRect, l);
            // The shadow has the same layout as the level, so the source position equals the
            // target position.
            UploadRect(f, l, uint32_t(r.left), uint32_t(r.top), uint32_t(r.right - r.left), uint32_t(r.bottom - r.top),
                       shadow_.data() + v.offset, Pitch(l), uint32_t(r.left), uint32_t(r.top));
            v.dirty = false;
        }
    }
}

// Returns null if there is no shadow or the face or level is out of range, which WriteShadowRect
// uses to do nothing in those cases.
uint8_t* CHostGfxTexture::LevelData(uint32_t face, uint32_t level)
{
    if (shadow_.empty() || face >= faces_ || level >= levels_)
        return nullptr;
    return shadow_.data() + level_[Slot(face, level)].offset;
}

// False means that the level's contents must come from GL, either because there is no shadow or
// because the GPU has written since. Face and level are not checked here, so the caller must have
// done so.
bool CHostGfxTexture::ShadowCurrent(uint32_t face, uint32_t level) const
{
    return !shadow_.empty() && !level_[Slot(face, level)].gpuNewer;
}

// The flag makes ReadLevel and the next lock ask GL instead of the shadow. A readback or a DISCARD
// lock clears it.
void CHostGfxTexture::MarkGpuWritten(uint32_t face, uint32_t level)
{
    level_[Slot(face, level)].gpuNewer = true;
}

void CHostGfxTexture::WriteShadowRect(uint32_t face, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                      const uint8_t* src, uint32_t srcPitch, uint32_t srcX, uint32_t srcY)
{
    uint8_t* dst = LevelData(face, level);
    if (dst == nullptr)
        return;
    const uint32_t pitch = Pitch(level);
    // Block formats are copied in rows of blocks: 10x6 texels with 8-byte blocks are (6 + 3) / 4 =
    // 2 rows of (10 + 3) / 4 * 8 = 24 bytes. The step of 4 moves y to the next row of blocks.
    const uint32_t rows = info_->blockBytes != 0 ? (h + 3) / 4 : h;
    const uint32_t rowBytes = info_->blockBytes != 0 ? (w + 3) / 4 * info_->blockBytes : w * info_->texelBytes;
    const uint32_t step = info_->blockBytes != 0 ? 4 : 1;
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(dst + HostGfxFormatOffset(info_, pitch, x, y + r * step),
                    src + HostGfxFormatOffset(info_, srcPitch, srcX, srcY + r * step), rowBytes);
    MarkDirty(face, level, {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)});
}

// Gives the level in the shadow's layout, row pitch included, from the shadow if it is current and
// from GL otherwise. It returns false if neither source can supply it, and leaves out untouched
// then.
bool CHostGfxTexture::ReadLevel(uint32_t face, uint32_t level, std::vector<uint8_t>* out)
{
    if (face >= faces_ || level >= levels_)
        return false;
    const uint32_t bytes = HostGfxFormatLevelBytes(info_, Width(level), Height(level));
    if (ShadowCurrent(face, level)) {
        const uint8_t* data = LevelData(face, level);
        out->assign(data, data + bytes);
        return true;
    }
    // GL holds a decoded texture's texels, not its blocks.
    if (gl_ == 0 || decoded_ || !HostGfxCoreEnter(Core()))
        return false;
    // GL hands the level back packed; rows are spread to the pitch here.
    const uint32_t w = Width(level), h = Height(level);
    std::vector<uint8_t> packed;
    glActiveTexture(GL_TEXTURE0 + HOST_GFX_UPLOAD_UNIT);
    glBindTexture(GlTarget(), gl_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    const GLenum faceTarget = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    HostGfxCounters().readbacks++;
    // The zero fill also covers the padding at the end of each row, which the copy loop below does
    // not write.
    out->assign(bytes, 0);
    if (info_->blockBytes != 0) {
        // Compressed levels come back as block rows, which is the layout.
        glGetCompressedTexImage(faceTarget, GLint(level), out->data());
        return true;
    }
    const bool a4l4 = info_->format == HOST_D3DFMT_A4L4;
    const uint32_t texel = a4l4 ? 2 : info_->texelBytes;
    packed.resize(size_t(w) * h * texel);
    glGetTexImage(faceTarget, GLint(level), info_->glFormat, info_->glType, packed.data());
    const uint32_t pitch = Pitch(level);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = packed.data() + size_t(y) * w * texel;
        uint8_t* dst = out->data() + size_t(y) * pitch;
        if (a4l4) {
            // Each texel arrives as two bytes and goes back to two 4-bit values, the first in the
            // low half. A 4-bit value n is 17 * n as a byte, and adding 8 rounds to the nearest:
            // 255 gives 15 and 136 gives 8, so the pair packs to 0x8F.
            for (uint32_t x = 0; x < w; ++x)
                dst[x] = uint8_t((src[2 * x] + 8) / 17 | ((src[2 * x + 1] + 8) / 17) << 4);
        } else {
            std::memcpy(dst, src, size_t(w) * texel);
        }
    }
    return true;
}

void CHostGfxTexture::ReadBack(uint32_t face, uint32_t level)
{
    // Read while the level still counts as GPU-newer, so GL is asked.
    std::vector<uint8_t> contents;
    Level& v = level_[Slot(face, level)];
    // ReadLevel returns the bytes in the shadow's own layout, so one copy at the level's offset is
    // enough.
    if (gl_ != 0 && ReadLevel(face, level, &contents) && !shadow_.empty())
        std::memcpy(shadow_.data() + v.offset, contents.data(), contents.size());
    v.gpuNewer = false;
}

// The common part of LockRect and LockStorage. It clears the result first, so a failed lock leaves
// a null pointer, allows one lock per level at a time, and brings the shadow up to date before
// handing out a pointer into it. The storage flag permits creating a shadow that does not exist
// yet.
HostHResult CHostGfxTexture::LockAt(uint32_t face, uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect,
                                    uint32_t flags, bool storage)
{
    HostGfxCoreFlush(Core());
    if (locked == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    locked->pitch = 0;
    locked->bits = nullptr;
    if (face >= faces_ || level >= levels_)
        return HOST_D3DERR_INVALIDCALL;
    Level& v = level_[Slot(face, level)];
    if (v.locked) {
        HostGfxStrict("LockRect of a level already locked (face %u, level %u)", face, level);
        return HOST_D3DERR_INVALIDCALL;
    }
    const HostD3dRect r = rect != nullptr ? *rect : Whole(Width(level), Height(level));
    if (!HostGfxFormatRectValid(info_, Width(level), Height(level), r.left, r.top, r.right, r.bottom))
        return HOST_D3DERR_INVALIDCALL;
    if (shadow_.empty()) {
        // A DEFAULT texture without DYNAMIC usage lives only in GL; a
        // surface's GL-only storage gets a shadow read back on demand.
        if (!storage)
            return HOST_D3DERR_INVALIDCALL;
        try {
            // Sizing the shadow for level 0 is enough because CreateStorage makes a single face
            // and level. The shadow stays from here on, so later locks skip this step.
            shadow_.assign(HostGfxFormatLevelBytes(info_, Width(0), Height(0)), 0);
        } catch (const std::bad_alloc&) {
            return HostHResult(HOST_E_OUTOFMEMORY);
        }
        // The new shadow is just zeros while the real contents are in GL, so the step below reads
        // them back unless the caller discards them.
        v.gpuNewer = true;
    }
    if (v.gpuNewer) {
        if ((flags & HOST_D3DLOCK_DISCARD) != 0)
            v.gpuNewer = false;
        else
            ReadBack(face, level);
    }
    v.locked = true;
    // The flags and rectangle are kept because UnlockRect is not given them and needs both to
    // decide what to mark dirty.
    v.lockFlags = flags;
    v.lockRect = r;
    locked->pitch = int32_t(Pitch(level));
    locked->bits = shadow_.data() + v.offset + HostGfxFormatOffset(info_, Pitch(level), uint32_t(r.left), uint32_t(r.top));
    return HOST_S_OK;
}

HostHResult CHostGfxTexture::LockRect(uint32_t face, uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect,
                                      uint32_t flags)
{
    return LockAt(face, level, locked, rect, flags, false);
}

HostHResult CHostGfxTexture::LockStorage(HostD3dLockedRect* locked, const HostD3dRect* rect, uint32_t flags)
{
    return LockAt(0, 0, locked, rect, flags, true);
}

// Ends the lock and turns its rectangle into a dirty one, unless it was READONLY. For ordinary
// textures the upload waits until EnsureGl runs for the next use, so several locks in a row cost
// one upload per level.
HostHResult CHostGfxTexture::UnlockRect(uint32_t face, uint32_t level)
{
    HostGfxCoreFlush(Core());
    if (face >= faces_ || level >= levels_ || !level_[Slot(face, level)].locked) {
        HostGfxStrict("UnlockRect of a level that is not locked (face %u, level %u)", face, level);
        return HOST_D3DERR_INVALIDCALL;
    }
    Level& v = level_[Slot(face, level)];
    v.locked = false;
    const bool readOnly = (v.lockFlags & HOST_D3DLOCK_READONLY) != 0;
    // NO_DIRTY_UPDATE is honoured outside the DEFAULT pool, where the caller can name the changes
    // with AddDirtyRect. In DEFAULT it is ignored, so the written data still reaches GL.
    const bool noDirty = (v.lockFlags & HOST_D3DLOCK_NO_DIRTY_UPDATE) != 0 && Pool() != HOST_D3DPOOL_DEFAULT;
    if (!readOnly && !noDirty)
        MarkDirty(face, level, v.lockRect);
    // GL-only storage (a render target, a DEFAULT plain surface) is brought
    // up to date at once: it is drawn or copied without a bind.
    if (!readOnly && storage_ && Pool() == HOST_D3DPOOL_DEFAULT)
        EnsureGl();
    return HOST_S_OK;
}

HostHResult CHostGfxTexture::UnlockStorage()
{
    HostGfxCoreFlush(Core());
    return UnlockRect(0, 0);
}

// Takes one rectangle in level-0 texels and marks the matching area in every level of the face;
// null means all of it. An empty or out-of-range rectangle is refused before anything is marked.
HostHResult CHostGfxTexture::AddDirtyRect(uint32_t face, const HostD3dRect* rect)
{
    HostGfxCoreFlush(Core());
    if (face >= faces_)
        return HOST_D3DERR_INVALIDCALL;
    HostD3dRect r = rect != nullptr ? *rect : Whole(width_, height_);
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || uint32_t(r.right) > width_ ||
        uint32_t(r.bottom) > height_)
        return HOST_D3DERR_INVALIDCALL;
    // Without a shadow there is nothing that could be sent later, so a valid call succeeds and
    // does nothing.
    if (shadow_.empty())
        return HOST_S_OK;
    for (uint32_t l = 0; l < levels_; ++l) {
        // The level-0 rectangle scaled to the level, rounded outwards.
        const int32_t scale = 1 << std::min(l, 30u);
        // For a 16x16 texture {5, 0, 7, 3} becomes {1, 0, 2, 1} at level 2, where the scale is 4:
        // left and top round down, right and bottom round up. The result is at least one texel
        // wide and high before it is cut to the level.
        const HostD3dRect s {r.left / scale, r.top / scale,
                             std::min(int32_t(Width(l)), std::max(r.left / scale + 1, (r.right + scale - 1) / scale)),
                             std::min(int32_t(Height(l)), std::max(r.top / scale + 1, (r.bottom + scale - 1) / scale))};
        MarkDirty(face, l, s);
    }
    return HOST_S_OK;
}

// The new value is cut to the last level and takes effect at the next Bind, which uses it as the
// lowest level to sample. Outside the MANAGED pool it is ignored and 0 is returned.
uint32_t CHostGfxTexture::SetLod(uint32_t lod)
{
    HostGfxCoreFlush(Core());
    if (Pool() != HOST_D3DPOOL_MANAGED)
        return 0;
    const uint32_t old = lod_;
    lod_ = std::min(lod, levels_ - 1);
    return old;
}

// Creates and fills the GL texture ahead of the first Bind. DEFAULT textures have theirs from
// creation on, and the other pools have none.
void CHostGfxTexture::PreLoad()
{
    HostGfxCoreFlush(Core());
    if (Pool() == HOST_D3DPOOL_MANAGED)
        EnsureGl();
}

// Copies the source's dirty rectangles into this texture and clears them, so a second call without
// new changes copies nothing. The source must be SYSTEMMEM, this texture DEFAULT, and the formats
// and face counts equal.
HostHResult CHostGfxTexture::UpdateFrom(CHostGfxTexture* source)
{
    HostGfxCoreFlush(Core());
    if (source == nullptr || source == this || Pool() != HOST_D3DPOOL_DEFAULT ||
        source->Pool() != HOST_D3DPOOL_SYSTEMMEM || source->faces_ != faces_ || source->Format() != Format() ||
        source->levels_ < levels_)
        return HOST_D3DERR_INVALIDCALL;
    // A source with more levels is matched from its small end: for a 256x256 source with 9 levels
    // and a 64x64 target with 7, skip is 2 and source level 2 is 64x64. The skipped levels keep
    // their dirty state.
    const uint32_t skip = source->levels_ - levels_;
    if (source->Width(skip) != Width(0) || source->Height(skip) != Height(0))
        return HOST_D3DERR_INVALIDCALL;
    if (!HostGfxCoreEnter(Core()))
        return HOST_D3DERR_INVALIDCALL;
    for (uint32_t f = 0; f < faces_; ++f) {
        for (uint32_t l = 0; l < levels_; ++l) {
            Level& s = source->level_[source->Slot(f, l + skip)];
            if (!s.dirty)
                continue;
            const HostD3dRect r = UploadRegion(s.dirtyRect, l);
            const uint32_t x = uint32_t(r.left), y = uint32_t(r.top);
            const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
            const uint8_t* data = source->LevelData(f, l + skip);
            // With a shadow, the data goes there first and the EnsureGl after the loop sends it,
            // so shadow and GL stay equal. Without one it goes straight to GL.
            if (!shadow_.empty())
                WriteShadowRect(f, l, x, y, w, h, data, source->Pitch(l + skip), x, y);
            else
                UploadRect(f, l, x, y, w, h, data, source->Pitch(l + skip), x, y);
            s.dirty = false;
        }
    }
    if (!shadow_.empty())
        EnsureGl();
    return HOST_S_OK;
}

// The surface for a level is made on first request and then kept, so repeated calls return the
// same pointer.
HostHResult CHostGfxTexture::GetSurface(uint32_t face, uint32_t level, CHostGfxSurface** out)
{
    if (out == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    *out = nullptr;
    if (face >= faces_ || level >= levels_)
        return HOST_D3DERR_INVALIDCALL;
    CHostGfxSurface*& s = surfaces_[Slot(face, level)];
    if (s == nullptr)
        s = new CHostGfxSurface(Core(), Usage(), Pool(), this, true, face, level, true);
    // A level surface has no count of its own; the caller's reference is held on the texture, and
    // the surface's Release gives it back there.
    AddRef();
    *out = s;
    return HOST_S_OK;
}

// Binds the whole usable chain for sampling and returns the GL name, or 0 if there is none. The
// caller passes in bound the name it believes is on the unit, so that an unchanged binding costs
// no GL calls. EnsureGl comes first because new shadow data must be sent even then.
uint32_t CHostGfxTexture::Bind(uint32_t unit, uint32_t maxMipLevel, uint32_t bound)
{
    if (!EnsureGl())
        return 0;
    // The larger of the two limits wins: lod_ 2 and maxMipLevel 1 give base level 2. The cut to
    // the last level keeps the base inside the chain.
    const uint32_t base = std::min(std::max(lod_, maxMipLevel), levels_ - 1);
    if (bound == gl_ && base == baseLevel_ && topLevel_ == levels_ - 1)
        return gl_;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GlTarget(), gl_);
    if (base != baseLevel_) {
        glTexParameteri(GlTarget(), GL_TEXTURE_BASE_LEVEL, GLint(base));
        baseLevel_ = base;
    }
    // The maximum level belongs to the texture, not the unit, so a limit left by BindLevel would
    // still hold here and has to be undone.
    if (topLevel_ != levels_ - 1) {
        glTexParameteri(GlTarget(), GL_TEXTURE_MAX_LEVEL, GLint(levels_ - 1));
        topLevel_ = levels_ - 1;
    }
    return gl_;
}

// Narrows sampling to a single level by setting base and maximum to the same value. The limits
// stay on the texture until Bind sets them back.
uint32_t CHostGfxTexture::BindLevel(uint32_t unit, uint32_t level)
{
    if (level >= levels_ || !EnsureGl())
        return 0;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GlTarget(), gl_);
    if (baseLevel_ != level) {
        glTexParameteri(GlTarget(), GL_TEXTURE_BASE_LEVEL, GLint(level));
        baseLevel_ = level;
    }
    if (topLevel_ != level) {
        glTexParameteri(GlTarget(), GL_TEXTURE_MAX_LEVEL, GLint(level));
        topLevel_ = level;
    }
    return gl_;
}

// Deletes the GL texture and gives back its memory count; the object stays usable and EnsureGl can
// build a new one. Levels that the GPU wrote last are not marked dirty, since their shadow is out
// of date.
void CHostGfxTexture::DropGl()
{
    if (gl_ != 0 && HostGfxCoreAlive(Core()) && HostGfxCoreEnter(Core())) {
        HostGfxGlDeleteTextures(1, &gl_);
        // A device may keep the name as bound on a unit; a later texture
        // can be given the same name.
        Core()->glStateEpoch++;
    }
    if (gl_ != 0) {
        gl_ = 0;
        // The shadow is the truth again: all of it goes to GL at the next use.
        if (!shadow_.empty())
            for (uint32_t f = 0; f < faces_; ++f)
                for (uint32_t l = 0; l < levels_; ++l)
                    if (!level_[Slot(f, l)].gpuNewer)
                        MarkDirty(f, l, Whole(Width(l), Height(l)));
    }
    Uncount();
}

// ---- CHostGfxSurface -------------------------------------------------------------------------

CHostGfxSurface::CHostGfxSurface(HostGfxCore* core, uint32_t usage, uint32_t pool, CHostGfxTexture* storage,
                                 bool container, uint32_t face, uint32_t level, bool lockable)
    : CHostGfxResource(core, HOST_D3DRTYPE_SURFACE, pool, usage, !container), storage_(storage),
      container_(container), face_(face), level_(level), lockable_(lockable)
{
}

// A standalone surface owns a reference to its storage and gives it back here. A level surface is
// deleted by its texture and must not release it.
CHostGfxSurface::~CHostGfxSurface()
{
    if (!container_)
        storage_->Release();
}

// The reference that comes with the new storage passes to the surface, so no AddRef is needed; the
// surface's destructor releases it.
HostHResult CHostGfxSurface::CreateStandalone(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t usage,
                                              uint32_t format, uint32_t pool, bool lockable, CHostGfxSurface** out)
{
    if (out == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    *out = nullptr;
    CHostGfxTexture* storage = nullptr;
    const HostHResult hr = CHostGfxTexture::CreateStorage(core, width, height, usage, format, pool, &storage);
    if (hr != HOST_S_OK)
        return hr;
    *out = new CHostGfxSurface(core, usage, pool, storage, false, 0, 0, lockable);
    return HOST_S_OK;
}

// The format is checked here for the surface type because CreateStorage tells Validate to skip its
// own check. On refusal out is set to null, as CreateStandalone would do.
HostHResult CHostGfxSurface::CreateRenderTarget(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t format,
                                                bool lockable, CHostGfxSurface** out)
{
    if (HostGfxProfileCheckFormat(&core->profile, &core->features, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DRTYPE_SURFACE,
                                  format) != HOST_S_OK) {
        if (out != nullptr)
            *out = nullptr;
        return HOST_D3DERR_INVALIDCALL;
    }
    return CreateStandalone(core, width, height, HOST_D3DUSAGE_RENDERTARGET, format, HOST_D3DPOOL_DEFAULT, lockable,
                            out);
}

// Always created as not lockable, so LockRect refuses it.
HostHResult CHostGfxSurface::CreateDepthStencil(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t format,
                                                CHostGfxSurface** out)
{
    if (HostGfxProfileCheckFormat(&core->profile, &core->features, HOST_D3DUSAGE_DEPTHSTENCIL, HOST_D3DRTYPE_SURFACE,
                                  format) != HOST_S_OK) {
        if (out != nullptr)
            *out = nullptr;
        return HOST_D3DERR_INVALIDCALL;
    }
    return CreateStandalone(core, width, height, HOST_D3DUSAGE_DEPTHSTENCIL, format, HOST_D3DPOOL_DEFAULT, false, out);
}

// MANAGED is refused here, while the remaining pool rules are left to Validate. Without usage
// flags, a DEFAULT surface has no shadow until its first lock.
HostHResult CHostGfxSurface::CreatePlain(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t pool, CHostGfxSurface** out)
{
    if (pool == HOST_D3DPOOL_MANAGED ||
        HostGfxProfileCheckFormat(&core->profile, &core->features, 0, HOST_D3DRTYPE_SURFACE, format) != HOST_S_OK) {
        if (out != nullptr)
            *out = nullptr;
        return HOST_D3DERR_INVALIDCALL;
    }
    return CreateStandalone(core, width, height, 0, format, pool, true, out);
}

// Skips the profile's format check, so this target does not depend on what the profile offers.
// Validate still requires a known format that can be a render target.
HostHResult CHostGfxSurface::CreateFloatTarget(HostGfxCore* core, uint32_t width, uint32_t height,
                                               CHostGfxSurface** out)
{
    return CreateStandalone(core, width, height, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DFMT_A32B32G32R32F,
                            HOST_D3DPOOL_DEFAULT, true, out);
}

// Level surfaces pass their count on to the texture, so holding any one of them keeps the texture
// and its other surfaces alive.
uint32_t CHostGfxSurface::AddRef()
{
    return container_ ? storage_->AddRef() : CHostGfxResource::AddRef();
}

uint32_t CHostGfxSurface::Release()
{
    return container_ ? storage_->Release() : CHostGfxResource::Release();
}

// Takes the size of this surface's own level, which for a lower mip level is smaller than the
// texture.
uint32_t CHostGfxSurface::Width() const
{
    return storage_->Width(level_);
}

uint32_t CHostGfxSurface::Height() const
{
    return storage_->Height(level_);
}

void CHostGfxSurface::GetDesc(HostD3dSurfaceDesc9* desc) const
{
    *desc = {Format(), HOST_D3DRTYPE_SURFACE, Usage(), Pool(), HOST_D3DMULTISAMPLE_NONE, 0, Width(), Height()};
}

void CHostGfxSurface::GetDesc8(HostD3dSurfaceDesc8* desc) const
{
    *desc = {Format(), HOST_D3DRTYPE_SURFACE, Usage(), Pool(), HostGfxFormatLevelBytes(Info(), Width(), Height()),
             HOST_D3DMULTISAMPLE_NONE, Width(), Height()};
}

HostHResult CHostGfxSurface::LockRect(HostD3dLockedRect* locked, const HostD3dRect* rect, uint32_t flags)
{
    HostGfxCoreFlush(Core());
    if (container_)
        return storage_->LockRect(face_, level_, locked, rect, flags);
    // These limits hold for standalone surfaces. Level surfaces have gone to the texture above,
    // which applies its own rules, such as refusing a texture without a shadow.
    if (!lockable_ || IsDepth()) {
        if (locked != nullptr)
            *locked = {0, nullptr};
        return HOST_D3DERR_INVALIDCALL;
    }
    return storage_->LockStorage(locked, rect, flags);
}

HostHResult CHostGfxSurface::UnlockRect()
{
    HostGfxCoreFlush(Core());
    return container_ ? storage_->UnlockRect(face_, level_) : storage_->UnlockStorage();
}

// A level surface does nothing, because the GL object is the texture's and serves its other levels
// too.
void CHostGfxSurface::DropGl()
{
    if (!container_)
        storage_->DropGl();
}
