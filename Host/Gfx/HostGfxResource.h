// Resources of the Direct3D stand-ins: reference-counted vertex and index
// buffers, 2-D and cube textures, and surfaces, with Direct3D's pools,
// lock rules and dirty regions, kept in GL where Direct3D keeps them in
// video memory. Stands for the resource side of the Direct3D runtime and
// driver; the front ends wrap these objects in their own interfaces.
//
// Invariants:
// - A system-memory shadow holds what Direct3D keeps in memory: the whole
//   of every buffer, every level (and face) of MANAGED, SYSTEMMEM and
//   DYNAMIC textures, and system-memory surfaces. Locks return shadow
//   memory; GL is brought up to date from the shadow (buffers at Unlock,
//   textures at bind or PreLoad), so locks never wait for the GPU.
// - Shadows keep Direct3D's layout: row 0 at the top, the pitch of
//   HostGfxFormatPitch. GL textures hold the rows in the same order.
// - A texture level's dirty region (one bounding rectangle per face and
//   level) is what GL lacks; a new texture is dirty everywhere; eviction
//   makes it dirty everywhere again.
// - Methods touch GL only on the core's thread (HostGfxCoreEnter); results
//   are the public HRESULT values.
// - Every method that may change what a draw reads (locks, unlocks, dirty
//   regions, levels, uploads, releases) first makes a device's deferred
//   draw (HostGfxCoreFlush).
#pragma once

#include "Host/Gfx/HostD3dTypes.h"
#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxFormat.h"
#include "Host/Gfx/HostGfxRing.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CHostGfxSurface;

// What every resource shares: the reference count, the pool and usage, the
// video memory it counts and the core it belongs to.
class CHostGfxResource : public IHostUnknown {
public:
    // IUnknown only; the front ends answer their own interfaces.
    HostHResult QueryInterface(const HostGuid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HostGfxCore* Core() const { return core_; }
    uint32_t Type() const { return type_; }          // D3DRTYPE
    uint32_t Pool() const { return pool_; }
    uint32_t Usage() const { return usage_; }
    uint32_t Priority() const { return priority_; }
    uint32_t References() const { return references_.load(); }
    // SetPriority: stores the value, returns the previous one.
    uint32_t SetPriority(uint32_t priority);
    // Bytes of video memory this resource counts now.
    uint64_t CountedBytes() const { return counted_; }
    // Uploads what GL lacks (managed resources); nothing for other pools.
    virtual void PreLoad() {}
    // Deletes the GL objects and uncounts them; the shadow stays and the
    // next use uploads again (eviction, and the core's release).
    virtual void DropGl() = 0;
    // The front end's object for this resource (the interface the caller
    // holds), destroyed with the resource by `destroy`. One per resource.
    void SetFrontEnd(void* object, void (*destroy)(void*));
    void* FrontEnd() const { return frontEnd_; }

protected:
    // A listed resource is one the caller made: it joins the core's list
    // (and holds a core reference). Surfaces of texture levels and the
    // storage of standalone surfaces are parts of another resource.
    CHostGfxResource(HostGfxCore* core, uint32_t type, uint32_t pool, uint32_t usage, bool listed);
    virtual ~CHostGfxResource();
    // Counts `bytes` (in addition); OUTOFVIDEOMEMORY when over the total.
    HostHResult Count(uint64_t bytes);
    // Counts a managed upload: evicts other managed resources when over the
    // total, then counts anyway (a managed resource is always usable).
    void CountManaged(uint64_t bytes);
    void Uncount();

public:
    // Destroys the object now (the core's owner thread, or a dead core).
    void DestroyNow();

private:
    HostGfxCore* core_;
    bool listed_;
    uint32_t type_;
    uint32_t pool_;
    uint32_t usage_;
    uint32_t priority_ = 0;
    uint64_t counted_ = 0;
    std::atomic<uint32_t> references_ {1};
    void* frontEnd_ = nullptr;
    void (*frontEndDestroy_)(void*) = nullptr;
};

// A vertex or index buffer.
class CHostGfxBuffer final : public CHostGfxResource {
public:
    // CreateVertexBuffer / CreateIndexBuffer: `length` bytes, usage, FVF (vertex)
    // or index format (INDEX16; INDEX32 is not available), pool. The shadow
    // starts zeroed. INVALIDCALL for a zero length or a bad format or pool,
    // OUTOFVIDEOMEMORY past the total (DEFAULT), E_OUTOFMEMORY without memory.
    static HostHResult Create(HostGfxCore* core, bool index, uint32_t length, uint32_t usage, uint32_t format,
                              uint32_t pool, CHostGfxBuffer** out);
    // Lock(offset, size, &data, flags): size 0 locks to the end. DISCARD
    // (dynamic) gives the buffer fresh GL storage; NOOVERWRITE writes in
    // place; READONLY uploads nothing. Locks nest (strict mode reports
    // it); DISCARD or NOOVERWRITE on a buffer without DYNAMIC usage is
    // reported and taken as 0. INVALIDCALL for a range past the end.
    //
    // A DYNAMIC buffer of the DEFAULT pool on a context with buffer storage
    // is a ring of copies of itself (segments, each the whole buffer) in one
    // persistently mapped GL buffer: draws read the current segment
    // (GlOffset). DISCARD moves to the next segment at Unlock and copies
    // what was written; NOOVERWRITE copies into the current one; a plain
    // write lock moves on and copies the whole shadow, so draws already
    // made keep what they read. Moving onto a segment waits only when draws
    // of the previous lap still read it. Other buffers (and GL 3.3) orphan
    // the storage on DISCARD and update at Unlock.
    HostHResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    // Unlock: the last one uploads the union of the written ranges.
    // INVALIDCALL (and a strict report) without a Lock.
    HostHResult Unlock();
    bool IsIndex() const { return index_; }
    uint32_t Length() const { return uint32_t(shadow_.size()); }
    uint32_t Format() const { return format_; }   // FVF or index format
    bool Locked() const { return locks_ > 0; }
    // The shadow: what the buffer holds.
    const uint8_t* Data() const { return shadow_.data(); }
    // The GL buffer for drawing, created and filled from the shadow when a
    // managed buffer was evicted; 0 for system memory. Core thread.
    uint32_t GlBuffer();
    // Where the buffer's contents start in GlBuffer(): the current segment
    // of a ring, else 0.
    uint32_t GlOffset() const { return segment_; }
    void DropGl() override;

private:
    CHostGfxBuffer(HostGfxCore* core, bool index, uint32_t usage, uint32_t format, uint32_t pool);
    ~CHostGfxBuffer() override;
    bool MakeGl();
    bool UsesRing() const;
    HostGfxRing ring_ {};
    uint32_t segment_ = 0;
    bool read_ = false;   // a draw bound the current segment (GlBuffer) since it was entered
    bool discard_ = false;   // a DISCARD lock since the last upload
    bool rename_ = false;    // a write lock without a hint since the last upload
    bool index_;
    uint32_t format_;
    std::vector<uint8_t> shadow_;
    uint32_t gl_ = 0;
    uint32_t locks_ = 0;
    bool written_ = false;   // a lock since the last upload may write
    uint32_t low_ = 0, high_ = 0;   // union of the written ranges
};

// A 2-D or cube texture (also the storage of render-target, depth and
// plain surfaces).
class CHostGfxTexture final : public CHostGfxResource {
public:
    // CreateTexture / CreateCubeTexture: levels 0 means the full chain.
    // INVALIDCALL for a zero or too large size, too many levels, a format
    // the Host does not offer (or without S3TC), RENDERTARGET outside the
    // DEFAULT pool or with a format that cannot be rendered to;
    // OUTOFVIDEOMEMORY past the total (DEFAULT).
    static HostHResult Create(HostGfxCore* core, bool cube, uint32_t width, uint32_t height, uint32_t levels,
                              uint32_t usage, uint32_t format, uint32_t pool, CHostGfxTexture** out);
    // The same for a surface's storage: also depth formats and the float
    // test target; not listed as a resource of its own.
    static HostHResult CreateStorage(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t usage,
                                     uint32_t format, uint32_t pool, CHostGfxTexture** out);

    bool IsCube() const { return faces_ == 6; }
    uint32_t Faces() const { return faces_; }
    uint32_t LevelCount() const { return levels_; }
    uint32_t Width(uint32_t level = 0) const { return HostGfxLevelSize(width_, level); }
    uint32_t Height(uint32_t level = 0) const { return HostGfxLevelSize(height_, level); }
    uint32_t Format() const { return info_->format; }
    const HostGfxFormatInfo* Info() const { return info_; }
    bool HasShadow() const { return !shadow_.empty(); }

    // LockRect(face, level, &locked, rect or null, flags): shadow memory at
    // the rectangle with the level's pitch. INVALIDCALL for a bad face or
    // level, a level already locked, a rectangle outside the level or (DXT)
    // off the 4-texel grid, or a DEFAULT texture without DYNAMIC usage.
    HostHResult LockRect(uint32_t face, uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect,
                         uint32_t flags);
    // UnlockRect: the locked rectangle becomes dirty unless the lock had
    // READONLY or (MANAGED, SYSTEMMEM) NO_DIRTY_UPDATE. INVALIDCALL when
    // the level is not locked.
    HostHResult UnlockRect(uint32_t face, uint32_t level);
    // AddDirtyRect(face, rect or null): the rectangle of level 0 and the
    // matching rectangles of every smaller level become dirty.
    HostHResult AddDirtyRect(uint32_t face, const HostD3dRect* rect);
    // SetLOD (MANAGED only, else no effect and 0): the first level used,
    // at most LevelCount() − 1; returns the previous value.
    uint32_t SetLod(uint32_t lod);
    uint32_t GetLod() const { return lod_; }
    // Uploads the dirty regions (MANAGED: creating the GL texture if needed).
    void PreLoad() override;
    // UpdateTexture from a SYSTEMMEM texture of the same kind and format:
    // the source's dirty regions (all of it when new) go to the matching
    // levels (the source may have more top levels); the source's regions are
    // then clean. INVALIDCALL for pools, kinds, formats or sizes that do not match.
    HostHResult UpdateFrom(CHostGfxTexture* source);
    // GetSurfaceLevel / GetCubeMapSurface: the level's surface, sharing the
    // texture's reference count (a reference is added).
    HostHResult GetSurface(uint32_t face, uint32_t level, CHostGfxSurface** out);

    // Binds the texture on texture unit `unit` for drawing: uploads the
    // dirty regions, sets the base level to max(SetLOD value, maxMipLevel)
    // and the top level to the last. Returns the GL name, 0 when the
    // texture has no GL side (SYSTEMMEM). Nothing is bound when `bound`
    // (what the unit holds; ~0 when unknown) is its name and no level
    // changes. Core thread.
    uint32_t Bind(uint32_t unit, uint32_t maxMipLevel, uint32_t bound = ~0u);
    // Binds it with only `level` visible (blits and read-back). Core thread.
    uint32_t BindLevel(uint32_t unit, uint32_t level);
    // The GL texture and target (GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP); 0
    // when there is none yet.
    uint32_t GlTexture() const { return gl_; }
    uint32_t GlTarget() const;
    // Makes the GL side exist and hold every level (surfaces that are
    // rendered to call it); false for system memory. Core thread.
    bool EnsureGl();
    // Rendering or a blit changed the GL side of a level: a shadow is read
    // back from GL before its next lock.
    void MarkGpuWritten(uint32_t face, uint32_t level);
    // Whether the shadow of a level holds its contents (no GPU writes since).
    bool ShadowCurrent(uint32_t face, uint32_t level) const;
    // The shadow of a level and its pitch (null without a shadow).
    uint8_t* LevelData(uint32_t face, uint32_t level);
    uint32_t Pitch(uint32_t level) const { return HostGfxFormatPitch(info_, Width(level)); }
    // Writes the rectangle (x, y, w, h) of a level in GL from Direct3D-layout
    // rows at (srcX, srcY) of `src` (pitch `srcPitch`); the shadow is not
    // touched. Core thread.
    bool UploadRect(uint32_t face, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* src,
                    uint32_t srcPitch, uint32_t srcX, uint32_t srcY);
    // Copies Direct3D-layout rows into the shadow at (x, y) and makes them dirty.
    void WriteShadowRect(uint32_t face, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                         const uint8_t* src, uint32_t srcPitch, uint32_t srcX, uint32_t srcY);
    // A level's contents in Direct3D layout (pitch Pitch(level)): the shadow
    // when current, else read from GL. False when neither holds it.
    bool ReadLevel(uint32_t face, uint32_t level, std::vector<uint8_t>* out);
    // Lock of a surface's storage: like LockRect, but GL-only storage (render
    // targets, DEFAULT plain surfaces) is read back into a shadow first.
    HostHResult LockStorage(HostD3dLockedRect* locked, const HostD3dRect* rect, uint32_t flags);
    HostHResult UnlockStorage();
    void DropGl() override;

private:
    CHostGfxTexture(HostGfxCore* core, uint32_t faces, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                    const HostGfxFormatInfo* info, uint32_t pool, bool listed);
    ~CHostGfxTexture() override;
    static HostHResult Validate(HostGfxCore* core, bool cube, uint32_t width, uint32_t height, uint32_t* levels,
                                uint32_t usage, uint32_t format, uint32_t pool, bool storage,
                                const HostGfxFormatInfo** info);
    HostHResult Init(bool storage);
    uint64_t GlBytes() const;
    size_t Slot(uint32_t face, uint32_t level) const { return size_t(face) * levels_ + level; }
    void MarkDirty(uint32_t face, uint32_t level, HostD3dRect rect);
    // A dirty rectangle as GL takes it (DXT: widened to whole blocks).
    HostD3dRect UploadRegion(HostD3dRect rect, uint32_t level) const;
    void UploadDirty();
    void ReadBack(uint32_t face, uint32_t level);
    HostHResult LockAt(uint32_t face, uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect,
                       uint32_t flags, bool storage);

    struct Level {
        uint32_t offset = 0;        // into shadow_
        bool dirty = false;
        HostD3dRect dirtyRect {};
        bool locked = false;
        uint32_t lockFlags = 0;
        HostD3dRect lockRect {};
        bool gpuNewer = false;
    };
    uint32_t faces_;
    uint32_t width_, height_, levels_;
    const HostGfxFormatInfo* info_;
    std::vector<uint8_t> shadow_;
    std::vector<Level> level_;
    std::vector<CHostGfxSurface*> surfaces_;   // level surfaces, made on demand, owned
    uint32_t gl_ = 0;
    uint32_t lod_ = 0;
    uint32_t baseLevel_ = 0, topLevel_ = 0;   // applied to GL
    bool storage_ = false;
    bool decoded_ = false;   // DXT blocks held by GL as RGBA bytes (software sampling); the shadow keeps the blocks
};

// A surface: a level (and face) of a texture, or a standalone render
// target, depth-stencil surface or plain (offscreen, image) surface.
class CHostGfxSurface final : public CHostGfxResource {
public:
    // CreateRenderTarget: DEFAULT pool, a colour format that can be rendered
    // to (the float test target only through HostGfxTestCreateFloatTarget).
    static HostHResult CreateRenderTarget(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t format,
                                          bool lockable, CHostGfxSurface** out);
    // CreateDepthStencilSurface: D16 or D24S8.
    static HostHResult CreateDepthStencil(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t format,
                                          CHostGfxSurface** out);
    // CreateOffscreenPlainSurface / CreateImageSurface: any colour format the
    // Host offers, in the given pool (SYSTEMMEM for image surfaces).
    static HostHResult CreatePlain(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                   CHostGfxSurface** out);
    // Internal: the float test target.
    static HostHResult CreateFloatTarget(HostGfxCore* core, uint32_t width, uint32_t height, CHostGfxSurface** out);

    // Level surfaces share their texture's count.
    uint32_t AddRef() override;
    uint32_t Release() override;

    uint32_t Width() const;
    uint32_t Height() const;
    uint32_t Format() const { return storage_->Format(); }
    const HostGfxFormatInfo* Info() const { return storage_->Info(); }
    // GetDesc (Direct3D 9 and 8 forms).
    void GetDesc(HostD3dSurfaceDesc9* desc) const;
    void GetDesc8(HostD3dSurfaceDesc8* desc) const;
    // LockRect / UnlockRect with the texture's rules; standalone render
    // targets and DEFAULT plain surfaces are read back from GL first.
    HostHResult LockRect(HostD3dLockedRect* locked, const HostD3dRect* rect, uint32_t flags);
    HostHResult UnlockRect();
    // The texture holding the pixels, with the face and level.
    CHostGfxTexture* Storage() const { return storage_; }
    uint32_t Face() const { return face_; }
    uint32_t Level() const { return level_; }
    // The texture this surface is a level of, or null for a standalone surface.
    CHostGfxTexture* Container() const { return container_ ? storage_ : nullptr; }
    bool IsRenderTarget() const { return (Usage() & HOST_D3DUSAGE_RENDERTARGET) != 0; }
    bool IsDepth() const { return Info()->depth; }
    bool Lockable() const { return lockable_; }
    void DropGl() override;

private:
    friend class CHostGfxTexture;
    CHostGfxSurface(HostGfxCore* core, uint32_t usage, uint32_t pool, CHostGfxTexture* storage, bool container,
                    uint32_t face, uint32_t level, bool lockable);
    ~CHostGfxSurface() override;
    static HostHResult CreateStandalone(HostGfxCore* core, uint32_t width, uint32_t height, uint32_t usage,
                                        uint32_t format, uint32_t pool, bool lockable, CHostGfxSurface** out);
    CHostGfxTexture* storage_;
    bool container_;   // a level of a texture the caller made
    uint32_t face_, level_;
    bool lockable_;
};
