// The Direct3D 9 front end (see HostD3d9.h).
//
// The interfaces are thin objects over the core: each resource interface
// wraps a core resource (HostGfxResource.h) whose reference count it
// shares, and the core destroys the wrapper with the resource (its front
// end hook); the device wraps a HostGfxDevice. Every device call is
// counted and logged, answers a scripted result or exception before any
// effect (HostGfxInjectCall), keeps the caller's floating-point control
// (HostGfxFpuGuard) and checks the calling thread.
#include "Host/Gfx/HostD3d9.h"

#include "Host/Gfx/HostGfxBlit.h"
#include "Host/Gfx/HostGfxDevice.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxPresent.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/HostGfxStages.h"
#include "Host/HostLibrary.h"
#include "Host/HostWindow.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Logs `text` the first time it is seen in the process.
void LogOnce(const char* text)
{
    // Guards the set below, because calls can come from more than one thread. The lock is held
    // through the log call as well, so two threads with the same text cannot both log it.
    static std::mutex lock;
    // Held by pointer and not deleted, so no destructor runs on the set at process exit and a late
    // call from another static object's teardown still finds it intact.
    static std::set<std::string>* seen = new std::set<std::string>();
    std::lock_guard<std::mutex> guard(lock);
    // insert reports through second whether the text was new. The set holds std::string, so texts
    // compare by content: two separate literals with the same words count as one message.
    if (seen->insert(text).second)
        HostGfxLog("%s", text);
}

// Turns a pointer into the 64-bit form the argument lists of HostGfxInjectCall take. Going through
// uintptr_t zero-extends a 32-bit address instead of leaving the widening to the compiler.
uint64_t Ptr(const void* p)
{
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

// Lets a float travel in the same 64-bit argument list as the integers. A plain conversion would
// drop the fraction, so a Clear depth of 0.5 would be listed as 0.
uint64_t Bits(float f)
{
    return HostGfxFloatBits(f);
}

// The GL features of this machine, from a probe context made once; false
// (with the context's log line) when there is no OpenGL. Later calls
// honour a scripted "GlContext" failure as the first did.
bool ProbeGl(HostGfxFeatures* features)
{
    // Held for the whole probe, so two threads creating their first Direct3D object together make
    // one probe context: the second waits here and then takes the cached branch.
    static std::mutex lock;
    // Set after a successful probe and at no other point. A failed attempt therefore isn't
    // remembered, and the next caller tries to make a context again.
    static bool probed = false;
    static HostGfxFeatures found {};
    std::lock_guard<std::mutex> guard(lock);
    if (probed) {
        // The first probe reaches the script by way of creating a context. This branch creates
        // none, so it asks by itself; a scripted failure leaves the cached features in place for a
        // later call.
        if (HostGfxInjectCall("GlContext") != HOST_S_OK) {
            HostGfxLog("no OpenGL (scripted)");
            return false;
        }
        *features = found;
        return true;
    }
    HostGfxContext* context = HostGfxContextCreate(nullptr);
    if (context == nullptr)
        return false;
    // Copied by value before the context is destroyed on the next line, because the pointer comes
    // from that context.
    found = *HostGfxContextFeatures(context);
    HostGfxContextDestroy(context);
    probed = true;
    *features = found;
    return true;
}

// ---- Resources -------------------------------------------------------------------------------

// What every wrapper of a core resource offers the front end.
class CHostD3d9Object {
public:
    // The virtual destructor also makes the class polymorphic, as does Resource(). TextureCore
    // depends on that: it uses dynamic_cast to get from an interface pointer to this unrelated
    // base.
    virtual ~CHostD3d9Object() = default;
    virtual CHostGfxResource* Resource() const = 0;
};

// Joins a client interface to a core object. It has no reference count or state of its own: the
// count, priority and type are all asked of the core, so the wrapper and the resource live and die
// together. Derived classes add the methods particular to their interface.
template <class Interface, class Core>
class CHostD3d9Wrapper : public Interface, public CHostD3d9Object {
public:
    // Takes no reference. The wrapper is owned by the core object, so a counted pointer back to it
    // would form a cycle and neither would be freed.
    explicit CHostD3d9Wrapper(Core* core) : core_(core) {}
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        // The class has two bases, so the cast names the one the client knows. The address handed
        // out has to be that of the interface, not of the CHostD3d9Object part.
        return HostComQueryUnknown(static_cast<Interface*>(this), iid, out);
    }
    uint32_t AddRef() override { return core_->AddRef(); }
    // If this drops the last reference, the core deletes this wrapper too. Nothing may touch a
    // member after the call; the count returned is the core's own result.
    uint32_t Release() override { return core_->Release(); }
    uint32_t SetPriority(uint32_t priority) override { return core_->SetPriority(priority); }
    uint32_t GetPriority() override { return core_->Priority(); }
    void PreLoad() override
    {
        HostGfxFpuGuard fpu;
        core_->PreLoad();
    }
    uint32_t GetType() override { return core_->Type(); }
    CHostGfxResource* Resource() const override { return core_; }
    // Public and uncounted. SurfaceCore, SetStreamSource and SetIndices read it directly to get
    // from a client interface back to the core object.
    Core* core_;
};

// The wrapper of a core resource, made on first use and destroyed with it.
template <class W, class C>
W* Wrap(C* core)
{
    // A null core gives a null interface. The create methods rely on this: after a failure their
    // local pointer is still null, so they can store the result of Wrap without testing the
    // HRESULT first.
    if (core == nullptr)
        return nullptr;
    // Gives the same interface pointer on each request, so a client that compares pointers sees
    // one object. FrontEnd is untyped, so a core object must be wrapped with the same W every
    // time; TextureFront picks W by IsCube for this reason.
    if (core->FrontEnd() != nullptr)
        return static_cast<W*>(core->FrontEnd());
    W* w = new W(core);
    // The pointer is stored as exactly W* and both casts back name W*. With two base classes,
    // storing a base pointer instead could give another address, and the cast in the deleter would
    // then be wrong.
    core->SetFrontEnd(w, [](void* p) { delete static_cast<W*>(p); });
    return w;
}

// The interface of one image: a texture level, a cube face, a back buffer, a render target, a
// depth buffer or a plain surface. SurfaceCore assumes that any IHostSurface9 given to the device
// is of this class.
class CHostD3d9Surface final : public CHostD3d9Wrapper<IHostSurface9, CHostGfxSurface> {
public:
    using CHostD3d9Wrapper::CHostD3d9Wrapper;
    HostHResult GetDesc(HostD3dSurfaceDesc9* desc) override
    {
        if (desc == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        core_->GetDesc(desc);
        return HOST_S_OK;
    }
    HostHResult LockRect(HostD3dLockedRect* locked, const HostD3dRect* rect, uint32_t flags) override
    {
        HostGfxFpuGuard fpu;
        // Surfaces, textures and cube textures all report as "LockRect", told apart by their
        // arguments: three here, four for a texture with its level, five for a cube texture with
        // face and level. A scripted failure returns before the core is asked, with locked left as
        // the caller had it.
        const HostHResult hr = HostGfxInjectCall("LockRect", {Ptr(this), Ptr(rect), flags});
        if (hr != HOST_S_OK)
            return hr;
        return core_->LockRect(locked, rect, flags);
    }
    HostHResult UnlockRect() override
    {
        HostGfxFpuGuard fpu;
        return core_->UnlockRect();
    }
};

// Describes a level straight from the texture, without creating a surface object for it. Format,
// usage and pool are the texture's; width and height are the level's. With three levels, 0 to 2
// are accepted and 3 is INVALIDCALL.
HostHResult LevelDesc(CHostGfxTexture* t, uint32_t level, HostD3dSurfaceDesc9* desc)
{
    if (desc == nullptr || level >= t->LevelCount())
        return HOST_D3DERR_INVALIDCALL;
    *desc = {t->Format(), HOST_D3DRTYPE_SURFACE, t->Usage(), t->Pool(), HOST_D3DMULTISAMPLE_NONE, 0, t->Width(level),
             t->Height(level)};
    return HOST_S_OK;
}

// Shared by both texture kinds; a plain texture passes face 0. The core's result is returned after
// the out pointer is written, so when no surface was made the caller gets the error and a null
// pointer together. Wrap adds no reference of its own.
HostHResult SurfaceOf(CHostGfxTexture* t, uint32_t face, uint32_t level, IHostSurface9** out)
{
    if (out == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    CHostGfxSurface* s = nullptr;
    const HostHResult hr = t->GetSurface(face, level, &s);
    *out = Wrap<CHostD3d9Surface>(s);
    return hr;
}

// A plain texture is the core's texture with a single face, so each call that needs a face passes
// 0. Level checks for locking are left to the core, while GetLevelDesc is checked in LevelDesc.
class CHostD3d9Texture final : public CHostD3d9Wrapper<IHostTexture9, CHostGfxTexture> {
public:
    using CHostD3d9Wrapper::CHostD3d9Wrapper;
    uint32_t SetLOD(uint32_t lod) override { return core_->SetLod(lod); }
    uint32_t GetLOD() override { return core_->GetLod(); }
    uint32_t GetLevelCount() override { return core_->LevelCount(); }
    HostHResult GetLevelDesc(uint32_t level, HostD3dSurfaceDesc9* desc) override { return LevelDesc(core_, level, desc); }
    HostHResult GetSurfaceLevel(uint32_t level, IHostSurface9** surface) override
    {
        return SurfaceOf(core_, 0, level, surface);
    }
    HostHResult LockRect(uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect, uint32_t flags) override
    {
        HostGfxFpuGuard fpu;
        const HostHResult hr = HostGfxInjectCall("LockRect", {Ptr(this), level, Ptr(rect), flags});
        if (hr != HOST_S_OK)
            return hr;
        return core_->LockRect(0, level, locked, rect, flags);
    }
    HostHResult UnlockRect(uint32_t level) override
    {
        HostGfxFpuGuard fpu;
        return core_->UnlockRect(0, level);
    }
    HostHResult AddDirtyRect(const HostD3dRect* rect) override { return core_->AddDirtyRect(0, rect); }
};

// The same core class as the plain texture, with the caller's face number passed through. It needs
// its own wrapper because the client interface differs: GetCubeMapSurface, LockRect, UnlockRect
// and AddDirtyRect take a face here.
class CHostD3d9CubeTexture final : public CHostD3d9Wrapper<IHostCubeTexture9, CHostGfxTexture> {
public:
    using CHostD3d9Wrapper::CHostD3d9Wrapper;
    uint32_t SetLOD(uint32_t lod) override { return core_->SetLod(lod); }
    uint32_t GetLOD() override { return core_->GetLod(); }
    uint32_t GetLevelCount() override { return core_->LevelCount(); }
    HostHResult GetLevelDesc(uint32_t level, HostD3dSurfaceDesc9* desc) override { return LevelDesc(core_, level, desc); }
    HostHResult GetCubeMapSurface(uint32_t face, uint32_t level, IHostSurface9** surface) override
    {
        return SurfaceOf(core_, face, level, surface);
    }
    HostHResult LockRect(uint32_t face, uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect,
                         uint32_t flags) override
    {
        HostGfxFpuGuard fpu;
        const HostHResult hr = HostGfxInjectCall("LockRect", {Ptr(this), face, level, Ptr(rect), flags});
        if (hr != HOST_S_OK)
            return hr;
        return core_->LockRect(face, level, locked, rect, flags);
    }
    HostHResult UnlockRect(uint32_t face, uint32_t level) override
    {
        HostGfxFpuGuard fpu;
        return core_->UnlockRect(face, level);
    }
    HostHResult AddDirtyRect(uint32_t face, const HostD3dRect* rect) override
    {
        return core_->AddDirtyRect(face, rect);
    }
};

// Vertex and index buffers share this body because the core has one buffer class for both. The
// Interface parameter alone tells them apart, giving two distinct types for Wrap and for the casts
// in SetStreamSource and SetIndices.
template <class Interface>
class CHostD3d9Buffer final : public CHostD3d9Wrapper<Interface, CHostGfxBuffer> {
public:
    using CHostD3d9Wrapper<Interface, CHostGfxBuffer>::CHostD3d9Wrapper;
    HostHResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
    {
        HostGfxFpuGuard fpu;
        const HostHResult hr = HostGfxInjectCall("Lock", {Ptr(this), offset, size, flags});
        if (hr != HOST_S_OK) {
            // On a scripted failure the core is not reached, so the out pointer is cleared here. A
            // client that ignores the result then sees null instead of an old address.
            if (data != nullptr)
                *data = nullptr;
            return hr;
        }
        // The base class depends on a template parameter, so core_ is not found by plain lookup;
        // this-> delays the lookup until the template is instantiated.
        return this->core_->Lock(offset, size, data, flags);
    }
    HostHResult Unlock() override
    {
        HostGfxFpuGuard fpu;
        return this->core_->Unlock();
    }
};
using CHostD3d9VertexBuffer = CHostD3d9Buffer<IHostVertexBuffer9>;
using CHostD3d9IndexBuffer = CHostD3d9Buffer<IHostIndexBuffer9>;

// An object with a reference count of its own (not a core resource); the
// last Release deletes it.
template <class Interface>
using CHostD3d9Counted = CHostComObject<Interface>;

// A vertex declaration: its elements and the layout they make.
class CHostD3d9Declaration final : public CHostD3d9Counted<IHostVertexDeclaration9> {
public:
    // Copies the elements, so the client may free its array after the call. count has to include
    // the end marker; CreateVertexDeclaration passes layout.count + 1 for that reason.
    CHostD3d9Declaration(const HostGfxVertexLayout& layout, const HostD3dVertexElement9* elements, uint32_t count)
        : layout_(layout), elements_(elements, elements + count)
    {
    }
    HostHResult GetDeclaration(HostD3dVertexElement9* elements, uint32_t* count) override
    {
        // count is an output and isn't read as a capacity. Callers ask with null elements first,
        // then supply room for that many. A declaration of two elements reports 3, as the end
        // marker is counted and copied too.
        if (count == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        if (elements != nullptr)
            std::memcpy(elements, elements_.data(), elements_.size() * sizeof elements_[0]);
        *count = uint32_t(elements_.size());
        return HOST_S_OK;
    }
    // A reference into this object, valid as long as the declaration is. The device holds a
    // reference to the declaration it has set, which keeps the layout alive while it is bound.
    const HostGfxVertexLayout& Layout() const { return layout_; }

private:
    HostGfxVertexLayout layout_;
    std::vector<HostD3dVertexElement9> elements_;   // with the end marker
};

// A vertex or pixel shader: the front end's object over a core shader,
// sharing its reference count (the core shader destroys it).
template <class Interface>
class CHostD3d9Shader final : public Interface {
public:
    // Like the resource wrappers, takes no reference on the core shader. CreateShader makes this
    // object at once and registers it with the shader, which deletes it at the end.
    explicit CHostD3d9Shader(HostGfxShader* shader) : shader_(shader) {}
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        return HostComQueryUnknown(this, iid, out);
    }
    uint32_t AddRef() override
    {
        HostGfxShaderAddRef(shader_);
        return shader_->references.load();
    }
    uint32_t Release() override
    {
        // Worked out before the release. Afterwards the core shader and this object may both be
        // gone, so neither shader_ nor its count could be read any more.
        const uint32_t left = shader_->references.load() - 1;
        HostGfxShaderRelease(shader_);   // may delete this
        return left;
    }
    HostHResult GetFunction(void* data, uint32_t* size) override
    {
        // Follows the usual two-call pattern, with sizes in bytes. Null data asks for the size: a
        // stream of 10 tokens reports 40. With data, a *size below that is INVALIDCALL and is left
        // unchanged; otherwise the tokens are copied and *size becomes the bytes written.
        if (size == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        const uint32_t bytes = uint32_t(shader_->code.tokens.size() * 4);
        if (data == nullptr) {
            *size = bytes;
            return HOST_S_OK;
        }
        if (*size < bytes)
            return HOST_D3DERR_INVALIDCALL;
        std::memcpy(data, shader_->code.tokens.data(), bytes);
        *size = bytes;
        return HOST_S_OK;
    }
    HostGfxShader* shader_;
};
using CHostD3d9VertexShader = CHostD3d9Shader<IHostVertexShader9>;
using CHostD3d9PixelShader = CHostD3d9Shader<IHostPixelShader9>;

// The longest token stream a shader is read from: the runtime reads to the
// (first) end token, and no valid program comes near this.
constexpr size_t kMaxShaderTokens = size_t(1) << 20;

// Null in, null out, so device methods can pass optional surfaces along without a test. The cast
// is unchecked: the surface has to be one this front end made.
CHostGfxSurface* SurfaceCore(IHostSurface9* s)
{
    return s != nullptr ? static_cast<CHostD3d9Surface*>(s)->core_ : nullptr;
}

// Works for both texture kinds without knowing which it has. IHostBaseTexture9 is not related to
// CHostD3d9Object, so this is a cross-cast, and it gives null for a null pointer or for an object
// that isn't one of these wrappers. The second cast holds because both classes behind this
// interface wrap a CHostGfxTexture.
CHostGfxTexture* TextureCore(IHostBaseTexture9* t)
{
    const CHostD3d9Object* o = dynamic_cast<const CHostD3d9Object*>(t);
    return o != nullptr ? static_cast<CHostGfxTexture*>(o->Resource()) : nullptr;
}

// The reverse of TextureCore. IsCube decides the wrapper class, which keeps it the same class the
// creating method used. It adds no reference, so GetTexture takes one first.
IHostBaseTexture9* TextureFront(CHostGfxTexture* t)
{
    if (t == nullptr)
        return nullptr;
    if (t->IsCube())
        return Wrap<CHostD3d9CubeTexture>(t);
    return Wrap<CHostD3d9Texture>(t);
}

// ---- IDirect3D9 ------------------------------------------------------------------------------

bool IsDeviceType(uint32_t type)
{
    // Other device types make the checks, GetDeviceCaps and CreateDeviceApi answer INVALIDCALL,
    // not NOTAVAILABLE: the argument itself counts as wrong.
    return type == HOST_D3DDEVTYPE_HAL || type == HOST_D3DDEVTYPE_REF;
}

bool DisplayFormat(uint32_t format)
{
    // The formats a display mode may have. CheckDeviceType uses it for the adapter side of the
    // question; back buffers have a wider choice.
    return format == HOST_D3DFMT_X8R8G8B8 || format == HOST_D3DFMT_R5G6B5 || format == HOST_D3DFMT_X1R5G5B5;
}

class CHostDevice9;

// Answers questions about the one adapter, number 0, and makes devices. Most methods go the same
// way: report the call to the script, return a scripted failure, check the arguments, then ask the
// current profile. It holds no device; each device holds a reference to it instead.
class CHostDirect3D9 final : public CHostD3d9Counted<IHostDirect3D9> {
public:
    // Keeps a copy of the features found by ProbeGl, so later format and capability checks need no
    // OpenGL context.
    explicit CHostDirect3D9(const HostGfxFeatures& features) : features_(features) {}
    uint32_t GetAdapterCount() override
    {
        // The method returns a count, not an HRESULT, so there is nowhere to put a scripted
        // failure. The call is still reported, and its result is dropped.
        HostGfxInjectCall("GetAdapterCount");
        return 1;
    }
    HostHResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, HostD3dAdapterIdentifier9* id) override
    {
        const HostHResult hr = HostGfxInjectCall("GetAdapterIdentifier", {adapter, flags, Ptr(id)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || id == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        HostGfxProfileIdentifier9(HostGfxProfileCurrent(), id);
        return HOST_S_OK;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override
    {
        HostGfxInjectCall("GetAdapterModeCount", {adapter, format});
        // Null and zero ask HostGfxDisplayModes for the count alone, with no array to fill.
        // Another adapter has no modes, so it answers 0 instead of an error.
        return adapter == 0 ? HostGfxDisplayModes(HostGfxProfileCurrent(), false, format, nullptr, 0) : 0;
    }
    HostHResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, HostD3dDisplayMode* out) override
    {
        const HostHResult hr = HostGfxInjectCall("EnumAdapterModes", {adapter, format, mode, Ptr(out)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || out == nullptr || format == 0)
            return HOST_D3DERR_INVALIDCALL;
        // The whole list is built for each call and one entry is taken from it. A client that
        // walks all modes repeats the work, but no list has to be kept in step with the profile.
        std::vector<HostD3dDisplayMode> modes(64);
        const uint32_t n = HostGfxDisplayModes(HostGfxProfileCurrent(), false, format, modes.data(), 64);
        // Both limits matter. The count comes from the profile while the array holds 64 entries,
        // so the second test keeps the index inside the array even if the count were larger: with
        // 70 modes, index 65 would pass the first test and fail the second.
        if (mode >= n || mode >= 64)
            return HOST_D3DERR_INVALIDCALL;
        *out = modes[mode];
        return HOST_S_OK;
    }
    HostHResult GetAdapterDisplayMode(uint32_t adapter, HostD3dDisplayMode* out) override
    {
        const HostHResult hr = HostGfxInjectCall("GetAdapterDisplayMode", {adapter, Ptr(out)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || out == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        HostGfxDesktopMode(HostGfxProfileCurrent(), out);
        return HOST_S_OK;
    }
    HostHResult CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                uint32_t backBufferFormat, int32_t windowed) override
    {
        // windowed is signed, so it goes through uint32_t before widening. A value of -1 is then
        // listed as 0xFFFFFFFF and not as sixty-four set bits, and the braced list accepts it
        // without a narrowing error.
        const HostHResult hr =
            HostGfxInjectCall("CheckDeviceType", {adapter, deviceType, displayFormat, backBufferFormat,
                                                  uint64_t(uint32_t(windowed))});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || !IsDeviceType(deviceType))
            return HOST_D3DERR_INVALIDCALL;
        // An unknown back buffer format means "the same as the display", but in windowed mode
        // alone. Full screen keeps the unknown value, which is then judged as a format of its own.
        const uint32_t bb = backBufferFormat == HOST_D3DFMT_UNKNOWN && windowed ? displayFormat : backBufferFormat;
        const HostGfxFormatInfo* info = HostGfxFormatFind(bb);
        // The back buffer has to be a known colour format that can be rendered to. The
        // four-channel 32-bit float format is ruled out by name, since being a render target alone
        // would let it through.
        return DisplayFormat(displayFormat) && info != nullptr && info->renderTarget && !info->depth &&
                       bb != HOST_D3DFMT_A32B32G32R32F
                   ? HOST_S_OK
                   : HOST_D3DERR_NOTAVAILABLE;
    }
    HostHResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                  uint32_t resourceType, uint32_t format) override
    {
        const HostHResult hr = HostGfxInjectCall("CheckDeviceFormat",
                                                 {adapter, deviceType, adapterFormat, usage, resourceType, format});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || !IsDeviceType(deviceType))
            return HOST_D3DERR_INVALIDCALL;
        // The answer combines two limits: what the emulated card's profile offers and what this
        // machine's OpenGL can do. adapterFormat is reported to the script but plays no part in
        // the decision.
        return HostGfxProfileCheckFormat(HostGfxProfileCurrent(), &features_, usage, resourceType, format);
    }
    HostHResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat,
                                           int32_t windowed, uint32_t type, uint32_t* qualityLevels) override
    {
        const HostHResult hr = HostGfxInjectCall(
            "CheckDeviceMultiSampleType",
            {adapter, deviceType, surfaceFormat, uint64_t(uint32_t(windowed)), type, Ptr(qualityLevels)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || !IsDeviceType(deviceType))
            return HOST_D3DERR_INVALIDCALL;
        // No multisampling is offered.
        const bool none = type == HOST_D3DMULTISAMPLE_NONE;
        // Written before the result is decided, so a refused type still gets an answer: 1 level
        // for no multisampling, 0 for any other type. The pointer is optional.
        if (qualityLevels != nullptr)
            *qualityLevels = none ? 1 : 0;
        return none ? HOST_S_OK : HOST_D3DERR_NOTAVAILABLE;
    }
    HostHResult CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                       uint32_t renderTargetFormat, uint32_t depthStencilFormat) override
    {
        const HostHResult hr = HostGfxInjectCall(
            "CheckDepthStencilMatch", {adapter, deviceType, adapterFormat, renderTargetFormat, depthStencilFormat});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || !IsDeviceType(deviceType))
            return HOST_D3DERR_INVALIDCALL;
        // No pairing rule is applied. The two formats match when each is usable on its own, the
        // first as a depth-stencil surface and the second as a render target, so one failing check
        // is enough for NOTAVAILABLE.
        const HostGfxProfile* p = HostGfxProfileCurrent();
        const bool depth = HostGfxProfileCheckFormat(p, &features_, HOST_D3DUSAGE_DEPTHSTENCIL, HOST_D3DRTYPE_SURFACE,
                                                     depthStencilFormat) == HOST_S_OK;
        const bool target = HostGfxProfileCheckFormat(p, &features_, HOST_D3DUSAGE_RENDERTARGET,
                                                      HOST_D3DRTYPE_SURFACE, renderTargetFormat) == HOST_S_OK;
        return depth && target ? HOST_S_OK : HOST_D3DERR_NOTAVAILABLE;
    }
    HostHResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, HostD3dCaps9* caps) override
    {
        const HostHResult hr = HostGfxInjectCall("GetDeviceCaps", {adapter, deviceType, Ptr(caps)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || caps == nullptr || !IsDeviceType(deviceType))
            return HOST_D3DERR_INVALIDCALL;
        // Uses the current profile and this object's probed features. A device answers the same
        // question from the copies in its own core.
        HostGfxProfileCaps9(HostGfxProfileCurrent(), &features_, caps);
        return HOST_S_OK;
    }
    // Defined further down, after CHostDevice9, because creating a device needs that class to be
    // complete.
    HostHResult CreateDevice(uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow, uint32_t behaviour,
                             HostD3dPresentParameters9* params, IHostDevice9** device) override;
    // CreateDevice without the scripted result, for a core following
    // `api`'s rules.
    HostHResult CreateDeviceApi(uint32_t api, uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow,
                                uint32_t behaviour, HostD3dPresentParameters9* params, IHostDevice9** device);

    const HostGfxFeatures& Features() const { return features_; }

private:
    HostGfxFeatures features_;
};

// The device's parameters from presentation parameters (completed as
// Direct3D completes them); false for parameters Direct3D refuses.
bool DeviceParams(HostD3dPresentParameters9* pp, HHostWnd focusWindow, HostGfxDeviceParams* out)
{
    // Completes the parameters in place and may have changed some of them before it returns false.
    // Both callers therefore pass a copy and write it back to the client after success.
    // Multisampling, an unknown swap effect and more than three back buffers are refused here.
    if (pp == nullptr || pp->multiSampleType != HOST_D3DMULTISAMPLE_NONE || pp->swapEffect < HOST_D3DSWAPEFFECT_DISCARD ||
        pp->swapEffect > HOST_D3DSWAPEFFECT_COPY || pp->backBufferCount > 3)
        return false;
    // The device window wins over the focus window. Reset has no focus window argument and passes
    // the earlier device window in its place.
    const HHostWnd window = pp->deviceWindow != nullptr ? pp->deviceWindow : focusWindow;
    if (pp->windowed) {
        // A zero size takes the window's client area.
        HostRect client {};
        // The window is measured only when a side is zero, and each side is filled in by itself.
        // Width 0 and height 480 over an 800 by 600 client area give 800 by 480.
        if ((pp->backBufferWidth == 0 || pp->backBufferHeight == 0) && window != nullptr &&
            HostGetClientRect(window, &client)) {
            // An empty client area, such as that of a minimised window, would give 0 and fail the
            // size test below, so 1 is the least.
            if (pp->backBufferWidth == 0)
                pp->backBufferWidth = uint32_t(std::max(1, client.right - client.left));
            if (pp->backBufferHeight == 0)
                pp->backBufferHeight = uint32_t(std::max(1, client.bottom - client.top));
        }
        if (pp->backBufferFormat == HOST_D3DFMT_UNKNOWN)
            pp->backBufferFormat = HOST_D3DFMT_X8R8G8B8;
    }
    // Reached with a zero side in full screen, where no window supplies the size, or in windowed
    // mode when there is no window or its client area can't be read.
    if (pp->backBufferWidth == 0 || pp->backBufferHeight == 0)
        return false;
    // Zero back buffers is a request for one. The corrected count goes back to the client with the
    // rest of the completed parameters.
    if (pp->backBufferCount == 0)
        pp->backBufferCount = 1;
    *out = {};
    out->width = pp->backBufferWidth;
    out->height = pp->backBufferHeight;
    out->format = pp->backBufferFormat;
    // In the device parameters a depth format of 0 means no automatic depth buffer. A client that
    // asks for one but names format 0 would look the same, so the next test refuses it.
    out->depthFormat = pp->enableAutoDepthStencil ? pp->autoDepthStencilFormat : 0;
    if (pp->enableAutoDepthStencil && out->depthFormat == 0)
        return false;
    out->lockable = (pp->flags & HOST_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    out->windowed = pp->windowed != 0;
    out->interval = pp->presentationInterval;
    // The refresh rate counts in full screen only; a window runs at the desktop's rate, so a value
    // given with it is dropped.
    out->refresh = pp->windowed ? 0 : pp->fullScreenRefreshRateInHz;
    out->window = window;
    return true;
}

// ---- IDirect3DDevice9 ------------------------------------------------------------------------

// Shader constants: `count` registers from `start` into (or out of) a file
// of `limit` registers; INVALIDCALL past its end or without data.
template <typename T>
HostHResult ConstantsIn(T (*file)[4], uint64_t limit, uint32_t start, const T* data, uint32_t count)
{
    // The sum is done in 64 bits so it can't wrap: start 0xFFFFFFFF with count 2 is 0x100000001,
    // past any limit, where 32 bits would give 1 and pass. A range that ends exactly at the limit
    // is accepted.
    if (data == nullptr || uint64_t(start) + count > limit)
        return HOST_D3DERR_INVALIDCALL;
    // A register is four components, so with 4-byte values three registers copy 48 bytes. count is
    // in registers, not in components or bytes.
    std::memcpy(file[start], data, size_t(count) * sizeof file[0]);
    return HOST_S_OK;
}

template <typename T>
HostHResult ConstantsOut(const T (*file)[4], uint64_t limit, uint32_t start, T* data, uint32_t count)
{
    // The same wrap-proof range test as in ConstantsIn; on refusal the caller's buffer is left
    // alone.
    if (data == nullptr || uint64_t(start) + count > limit)
        return HOST_D3DERR_INVALIDCALL;
    std::memcpy(data, file[start], size_t(count) * sizeof file[0]);
    return HOST_S_OK;
}

HostHResult BooleansIn(uint32_t* file, uint32_t start, const int32_t* data, uint32_t count)
{
    // The boolean files have 16 registers of one value each, not four. Start 15 with count 1 is
    // the last valid range; start 15 with count 2 is refused and changes nothing.
    if (data == nullptr || uint64_t(start) + count > 16)
        return HOST_D3DERR_INVALIDCALL;
    // Any non-zero value is stored as 1, so the stored file has a single form of true whatever the
    // client passed.
    for (uint32_t i = 0; i < count; ++i)
        file[start + i] = data[i] != 0 ? 1 : 0;
    return HOST_S_OK;
}

// Counts the call, answers a scripted result, keeps the floating-point
// control, and checks the thread. Entering the device makes a deferred
// (merged) draw first, so every method but the merging draws sees it made.
#define HOST_D3D9_ENTER_WITH(enter, method, ...)                                           \
    HostGfxFpuGuard fpu_;                                                                  \
    {                                                                                      \
        const HostHResult injected_ = HostGfxInjectCall(method, {__VA_ARGS__});            \
        if (injected_ != HOST_S_OK)                                                        \
            return injected_;                                                              \
    }                                                                                      \
    if (!enter(dev_))                                                                      \
    return HOST_D3DERR_INVALIDCALL
// The entry returns from the enclosing method, so it fits only methods that return an HRESULT; the
// others report their call by hand. The guard is declared outside the inner braces and so lasts
// until the method ends, covering the work after the checks.
#define HOST_D3D9_ENTER(method, ...) HOST_D3D9_ENTER_WITH(HostGfxDeviceEnter, method, __VA_ARGS__)
// The draws that may join the deferred draw.
#define HOST_D3D9_ENTER_DRAW(method, ...) HOST_D3D9_ENTER_WITH(HostGfxDeviceEnterDraw, method, __VA_ARGS__)

// A method the client never calls.
#define HOST_D3D9_REFUSE(method, ...)                                                      \
    {                                                                                      \
        HOST_D3D9_ENTER(method, __VA_ARGS__);                                              \
        LogOnce("IDirect3DDevice9::" method " is not offered: D3DERR_INVALIDCALL");        \
        return HOST_D3DERR_INVALIDCALL;                                                    \
    }

// The client's device: a thin layer that checks arguments, turns interfaces into core objects and
// hands the work to dev_. Setters change dev_->state, mostly through HostGfxState functions, and
// draws go to HostGfxDevice functions that use it. The vertex format is tracked here as well, as
// either a declaration or an FVF code, so the getters can return what was set.
class CHostDevice9 final : public CHostD3d9Counted<IHostDevice9> {
public:
    // Takes over the reference to the core device that creation gave, and adds one to the Direct3D
    // object. The client may thus release its Direct3D object first and still call GetDirect3D on
    // the device.
    CHostDevice9(HostGfxDevice* device, CHostDirect3D9* d3d, const HostD3dPresentParameters9& pp)
        : dev_(device), d3d_(d3d), pp_(pp)
    {
        d3d_->AddRef();
    }
    ~CHostDevice9() override
    {
        // The Direct3D object is released last, after the core device. The declaration holds a
        // reference taken in SetVertexDeclaration, which has to be given back here or it would
        // leak.
        HostGfxFpuGuard fpu;
        if (declaration_ != nullptr)
            declaration_->Release();
        HostGfxDeviceRelease(dev_);
        d3d_->Release();
    }
    HostGfxDevice* Gfx() const { return dev_; }

    HostHResult TestCooperativeLevel() override
    {
        HOST_D3D9_ENTER("TestCooperativeLevel");
        return HostGfxDeviceTestCooperativeLevel(dev_);
    }
    uint32_t GetAvailableTextureMem() override
    {
        // Returns a byte count, so the usual entry can't be used and a scripted result has no way
        // out. The call is still reported.
        HostGfxInjectCall("GetAvailableTextureMem");
        const uint64_t total = HostGfxCoreVideoMemoryTotal(dev_->core);
        const uint64_t used = HostGfxCoreVideoMemoryUsed(dev_->core);
        // Use can exceed the profile's total, and the unsigned subtraction would then wrap to a
        // huge amount; such a card reports 0 free. Half a megabyte is added before the low bits
        // are cut: 100.5 MB free becomes 101 MB, 100.4 MB becomes 100 MB.
        const uint64_t free = total > used ? total - used : 0;
        // Rounded to whole megabytes, as Direct3D reports it.
        const uint64_t mb = (free + (1u << 19)) >> 20 << 20;
        // The result has 32 bits. 0xFFF00000 is the largest whole number of megabytes that fits;
        // exactly 4 GB would otherwise be cut to 0 by the conversion.
        return uint32_t(std::min<uint64_t>(mb, 0xFFF00000u));
    }
    HostHResult EvictManagedResources() override
    {
        HOST_D3D9_ENTER("EvictManagedResources");
        HostGfxCoreEvictManaged(dev_->core);
        return HOST_S_OK;
    }
    HostHResult GetDirect3D(IHostDirect3D9** direct3d) override
    {
        if (direct3d == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // The caller gets a reference of its own to release. This method skips the usual entry, so
        // it is neither reported nor does it make a deferred draw.
        d3d_->AddRef();
        *direct3d = d3d_;
        return HOST_S_OK;
    }
    HostHResult GetDeviceCaps(HostD3dCaps9* caps) override
    {
        HOST_D3D9_ENTER("GetDeviceCaps", Ptr(caps));
        if (caps == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // Uses the profile and features of the device's own core, so the answer belongs to this
        // device even if another profile has since become current.
        HostGfxProfileCaps9(&dev_->core->profile, &dev_->core->features, caps);
        return HOST_S_OK;
    }
    HostHResult GetDisplayMode(uint32_t swapChain, HostD3dDisplayMode* mode) override
    {
        HOST_D3D9_ENTER("GetDisplayMode", swapChain, Ptr(mode));
        if (swapChain != 0 || mode == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // A window shows the desktop's mode, whatever the back buffer's size. In full screen the
        // back buffer is the display mode, and since the client may leave the rate at 0, that case
        // is reported as 60.
        if (pp_.windowed) {
            HostGfxDesktopMode(&dev_->core->profile, mode);
        } else {
            const uint32_t refresh = pp_.fullScreenRefreshRateInHz != 0 ? pp_.fullScreenRefreshRateInHz : 60;
            *mode = {pp_.backBufferWidth, pp_.backBufferHeight, refresh, pp_.backBufferFormat};
        }
        return HOST_S_OK;
    }
    HostHResult Reset(HostD3dPresentParameters9* params) override
    {
        HOST_D3D9_ENTER("Reset", Ptr(params));
        // Works on a copy, so a refused or failed reset leaves the client's structure as it was.
        // Null parameters get an empty copy here and are refused by the test below.
        HostD3dPresentParameters9 pp = params != nullptr ? *params : HostD3dPresentParameters9 {};
        HostGfxDeviceParams p;
        // Parameters that name no window fall back to the one in the device's current parameters.
        if (params == nullptr || !DeviceParams(&pp, pp_.deviceWindow, &p))
            return HOST_D3DERR_INVALIDCALL;
        // On failure the method returns before any of its own fields change: the stored
        // parameters, the declaration and the FVF code stay those of the previous setup.
        const HostHResult hr = HostGfxDeviceReset(dev_, &p);
        if (hr != HOST_S_OK)
            return hr;
        *params = pp;
        pp_ = pp;
        // After a reset no vertex format is set: the declaration's reference is given back,
        // GetVertexDeclaration gives null and GetFVF gives 0. The client has to set its format
        // again before it draws.
        if (declaration_ != nullptr)
            declaration_->Release();
        declaration_ = nullptr;
        fvf_ = 0;
        return HOST_S_OK;
    }
    HostHResult Present(const HostD3dRect* sourceRect, const HostD3dRect* destRect, HHostWnd destWindow,
                        const void* dirtyRegion) override
    {
        HostGfxFpuGuard fpu;
        // Written out by hand because this order differs from the usual entry. Deferred draws are
        // made even when a scripted result is about to end the call, so the frame's drawing isn't
        // held over.
        HostGfxCoreFlush(dev_->core);
        const HostHResult injected =
            HostGfxInjectCall("Present", {Ptr(sourceRect), Ptr(destRect), Ptr(destWindow), Ptr(dirtyRegion)});
        // A scripted loss has to do more than fail one call. The device itself is put in the lost
        // state, so a client can go through its whole recovery, not just see a single error.
        if (injected == HOST_D3DERR_DEVICELOST)
            HostGfxDeviceLose(dev_);
        if (injected != HOST_S_OK)
            return injected;
        if (!HostGfxDeviceEnter(dev_))
            return HOST_D3DERR_INVALIDCALL;
        // The rectangles, window and dirty region were reported to the script, but the core isn't
        // given them: the whole back buffer goes to the device's own window.
        return HostGfxDevicePresent(dev_);
    }
    HostHResult GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IHostSurface9** surface) override
    {
        HOST_D3D9_ENTER("GetBackBuffer", swapChain, index, type, Ptr(surface));
        if (surface == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *surface = nullptr;
        // Index 0 is the one back buffer that can be fetched, even when the parameters asked for
        // two or three. The out pointer is cleared first, so a refusal leaves null in it.
        if (swapChain != 0 || index != 0 || type != HOST_D3DBACKBUFFER_TYPE_MONO)
            return HOST_D3DERR_INVALIDCALL;
        // Wrap adds no reference, so the caller's is taken on the core surface here. Without it
        // the client's Release would drop a reference that belongs to the device.
        dev_->backBuffer->AddRef();
        *surface = Wrap<CHostD3d9Surface>(dev_->backBuffer);
        return HOST_S_OK;
    }
    HostHResult SetDialogBoxMode(int32_t enable) override
    {
        HOST_D3D9_ENTER("SetDialogBoxMode", uint64_t(uint32_t(enable)));
        dialogBoxMode_ = enable != 0;
        return HOST_S_OK;
    }
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const HostD3dGammaRamp* ramp) override
    {
        HostGfxInjectCall("SetGammaRamp", {swapChain, flags, Ptr(ramp)});
        // The ramp is copied whole into the device. Another swap chain or a null ramp is ignored,
        // as the method has no result to report it with.
        if (swapChain == 0 && ramp != nullptr)
            dev_->gamma = *ramp;
    }
    void GetGammaRamp(uint32_t swapChain, HostD3dGammaRamp* ramp) override
    {
        HostGfxInjectCall("GetGammaRamp", {swapChain, Ptr(ramp)});
        // For another swap chain the caller's ramp is left unwritten, so a client shouldn't read
        // it as an answer.
        if (swapChain == 0 && ramp != nullptr)
            *ramp = dev_->gamma;
    }
    HostHResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool, IHostTexture9** texture, void* sharedHandle) override
    {
        HOST_D3D9_ENTER("CreateTexture", width, height, levels, usage, format, pool, Ptr(texture));
        // Shared resources are not offered, so a handle pointer is refused here as in the other
        // create methods. The out pointer isn't touched on this path.
        if (texture == nullptr || sharedHandle != nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // Starts as null and stays so unless the core makes a texture. The client's pointer is
        // written on both paths and ends up null on failure, while the HRESULT carries the reason.
        CHostGfxTexture* t = nullptr;
        const HostHResult hr = CHostGfxTexture::Create(dev_->core, false, width, height, levels, usage, format, pool, &t);
        *texture = Wrap<CHostD3d9Texture>(t);
        return hr;
    }
    HostHResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                  IHostCubeTexture9** texture, void* sharedHandle) override
    {
        HOST_D3D9_ENTER("CreateCubeTexture", edge, levels, usage, format, pool, Ptr(texture));
        if (texture == nullptr || sharedHandle != nullptr)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxTexture* t = nullptr;
        // The true asks the core for a cube, and the edge serves as both width and height since
        // faces are square. Wrapping as a cube texture here agrees with the choice TextureFront
        // makes later.
        const HostHResult hr = CHostGfxTexture::Create(dev_->core, true, edge, edge, levels, usage, format, pool, &t);
        *texture = Wrap<CHostD3d9CubeTexture>(t);
        return hr;
    }
    HostHResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                   IHostVertexBuffer9** buffer, void* sharedHandle) override
    {
        HOST_D3D9_ENTER("CreateVertexBuffer", length, usage, fvf, pool, Ptr(buffer));
        if (buffer == nullptr || sharedHandle != nullptr)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxBuffer* b = nullptr;
        // One core function makes both buffer kinds: false for vertices, true for indices. The
        // argument after usage changes meaning with it, being the FVF code here and the index
        // format in CreateIndexBuffer.
        const HostHResult hr = CHostGfxBuffer::Create(dev_->core, false, length, usage, fvf, pool, &b);
        *buffer = Wrap<CHostD3d9VertexBuffer>(b);
        return hr;
    }
    HostHResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                  IHostIndexBuffer9** buffer, void* sharedHandle) override
    {
        HOST_D3D9_ENTER("CreateIndexBuffer", length, usage, format, pool, Ptr(buffer));
        if (buffer == nullptr || sharedHandle != nullptr)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxBuffer* b = nullptr;
        const HostHResult hr = CHostGfxBuffer::Create(dev_->core, true, length, usage, format, pool, &b);
        *buffer = Wrap<CHostD3d9IndexBuffer>(b);
        return hr;
    }
    HostHResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                   uint32_t multiSampleQuality, int32_t lockable, IHostSurface9** surface,
                                   void* sharedHandle) override
    {
        HOST_D3D9_ENTER("CreateRenderTarget", width, height, format, multiSample, multiSampleQuality,
                        uint64_t(uint32_t(lockable)), Ptr(surface));
        // Multisampling is refused outright, in line with CheckDeviceMultiSampleType, which offers
        // none. multiSampleQuality is reported but otherwise has no effect.
        if (surface == nullptr || sharedHandle != nullptr || multiSample != HOST_D3DMULTISAMPLE_NONE)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxSurface* s = nullptr;
        const HostHResult hr = CHostGfxSurface::CreateRenderTarget(dev_->core, width, height, format, lockable != 0, &s);
        *surface = Wrap<CHostD3d9Surface>(s);
        return hr;
    }
    HostHResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                          uint32_t multiSampleQuality, int32_t discard, IHostSurface9** surface,
                                          void* sharedHandle) override
    {
        HOST_D3D9_ENTER("CreateDepthStencilSurface", width, height, format, multiSample, multiSampleQuality,
                        uint64_t(uint32_t(discard)), Ptr(surface));
        if (surface == nullptr || sharedHandle != nullptr || multiSample != HOST_D3DMULTISAMPLE_NONE)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxSurface* s = nullptr;
        // discard is reported to the script and not passed on: the core makes the same surface
        // either way.
        const HostHResult hr = CHostGfxSurface::CreateDepthStencil(dev_->core, width, height, format, &s);
        *surface = Wrap<CHostD3d9Surface>(s);
        return hr;
    }
    // A system-memory surface's rectangle (null: all) uploaded byte for
    // byte into a default-pool surface of the same format at the point
    // (null: the rectangle's own corner). Direct3D 8's CopyRects into video
    // memory (render-target textures included) comes this way.
    HostHResult UpdateSurface(IHostSurface9* source, const HostD3dRect* sourceRect, IHostSurface9* dest,
                              const void* destPoint) override
    {
        HOST_D3D9_ENTER("UpdateSurface", Ptr(source), Ptr(sourceRect), Ptr(dest), Ptr(destPoint));
        CHostGfxSurface* from = SurfaceCore(source);
        CHostGfxSurface* to = SurfaceCore(dest);
        HostD3dSurfaceDesc9 a {}, b {};
        // The order of the tests matters: the interfaces are asked for their descriptions only
        // after both cores are known to exist. The direction is fixed, from system memory to the
        // default pool, and the other way round is INVALIDCALL.
        if (from == nullptr || to == nullptr || source->GetDesc(&a) != HOST_S_OK || dest->GetDesc(&b) != HOST_S_OK ||
            a.pool != HOST_D3DPOOL_SYSTEMMEM || b.pool != HOST_D3DPOOL_DEFAULT ||
            b.multiSampleType != HOST_D3DMULTISAMPLE_NONE)
            return HOST_D3DERR_INVALIDCALL;
        // Without a destination point the pixels keep their place: a source rectangle with its
        // corner at (10, 20) lands at (10, 20). Without a rectangle either, the copy starts at (0,
        // 0).
        int32_t point[2] = {sourceRect != nullptr ? sourceRect->left : 0, sourceRect != nullptr ? sourceRect->top : 0};
        // destPoint is untyped in the interface; it is read as two 32-bit integers, x then y.
        // memcpy makes no demand on the alignment of the caller's memory.
        if (destPoint != nullptr)
            std::memcpy(point, destPoint, sizeof point);
        return HostGfxBlitCopy(from, sourceRect, to, point[0], point[1]);
    }
    HostHResult UpdateTexture(IHostBaseTexture9* source, IHostBaseTexture9* dest) override
    {
        HOST_D3D9_ENTER("UpdateTexture", Ptr(source), Ptr(dest));
        // TextureCore takes plain and cube textures alike, so this method doesn't ask which it
        // has; whether the two fit together is left to UpdateFrom.
        CHostGfxTexture* from = TextureCore(source);
        CHostGfxTexture* to = TextureCore(dest);
        if (from == nullptr || to == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        return to->UpdateFrom(from);
    }
    HostHResult GetRenderTargetData(IHostSurface9* renderTarget, IHostSurface9* dest) override
    {
        HOST_D3D9_ENTER("GetRenderTargetData", Ptr(renderTarget), Ptr(dest));
        return HostGfxDeviceReadTarget(dev_, SurfaceCore(renderTarget), SurfaceCore(dest));
    }
    HostHResult StretchRect(IHostSurface9* source, const HostD3dRect* sourceRect, IHostSurface9* dest,
                            const HostD3dRect* destRect, uint32_t filter) override
    {
        HOST_D3D9_ENTER("StretchRect", Ptr(source), Ptr(sourceRect), Ptr(dest), Ptr(destRect), filter);
        return HostGfxDeviceStretch(dev_, SurfaceCore(source), sourceRect, SurfaceCore(dest), destRect, filter);
    }
    HostHResult ColorFill(IHostSurface9* surface, const HostD3dRect* rect, uint32_t color) override
        HOST_D3D9_REFUSE("ColorFill", Ptr(surface), Ptr(rect), color)
    HostHResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                            IHostSurface9** surface, void* sharedHandle) override
    {
        HOST_D3D9_ENTER("CreateOffscreenPlainSurface", width, height, format, pool, Ptr(surface));
        if (surface == nullptr || sharedHandle != nullptr)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxSurface* s = nullptr;
        const HostHResult hr = CHostGfxSurface::CreatePlain(dev_->core, width, height, format, pool, &s);
        *surface = Wrap<CHostD3d9Surface>(s);
        return hr;
    }
    HostHResult SetRenderTarget(uint32_t index, IHostSurface9* surface) override
    {
        HOST_D3D9_ENTER("SetRenderTarget", index, Ptr(surface));
        return HostGfxDeviceSetRenderTarget(dev_, index, SurfaceCore(surface));
    }
    HostHResult GetRenderTarget(uint32_t index, IHostSurface9** surface) override
    {
        HOST_D3D9_ENTER("GetRenderTarget", index, Ptr(surface));
        if (surface == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *surface = nullptr;
        // There is one render target. A higher index is valid to ask for but has nothing in it,
        // hence NOTFOUND instead of INVALIDCALL.
        if (index != 0)
            return HOST_D3DERR_NOTFOUND;
        // Used without a null test, unlike the depth surface below: the code counts on the device
        // having a render target at all times.
        dev_->renderTarget->AddRef();
        *surface = Wrap<CHostD3d9Surface>(dev_->renderTarget);
        return HOST_S_OK;
    }
    HostHResult SetDepthStencilSurface(IHostSurface9* surface) override
    {
        HOST_D3D9_ENTER("SetDepthStencilSurface", Ptr(surface));
        return HostGfxDeviceSetDepthStencil(dev_, SurfaceCore(surface));
    }
    HostHResult GetDepthStencilSurface(IHostSurface9** surface) override
    {
        HOST_D3D9_ENTER("GetDepthStencilSurface", Ptr(surface));
        if (surface == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *surface = nullptr;
        // A device may have no depth buffer, for instance when none was requested at creation. The
        // caller gets NOTFOUND and a null pointer.
        if (dev_->depthStencil == nullptr)
            return HOST_D3DERR_NOTFOUND;
        dev_->depthStencil->AddRef();
        *surface = Wrap<CHostD3d9Surface>(dev_->depthStencil);
        return HOST_S_OK;
    }
    HostHResult BeginScene() override
    {
        HOST_D3D9_ENTER("BeginScene");
        return HostGfxDeviceBeginScene(dev_);
    }
    HostHResult EndScene() override
    {
        HOST_D3D9_ENTER("EndScene");
        return HostGfxDeviceEndScene(dev_);
    }
    HostHResult Clear(uint32_t count, const HostD3dRect* rects, uint32_t flags, uint32_t color, float z,
                      uint32_t stencil) override
    {
        HOST_D3D9_ENTER("Clear", count, Ptr(rects), flags, color, Bits(z), stencil);
        return HostGfxDeviceClear(dev_, count, rects, flags, color, z, stencil);
    }
    HostHResult SetTransform(uint32_t state, const HostD3dMatrix* matrix) override
    {
        HOST_D3D9_ENTER("SetTransform", state, Ptr(matrix));
        if (matrix == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // The state module decides which transforms it keeps and returns false for the rest. The
        // refusal is logged once per process, so a client that sets such a transform for every
        // object doesn't flood the log.
        if (!HostGfxStateSetTransform(&dev_->state, state, *matrix)) {
            LogOnce("IDirect3DDevice9::SetTransform: only WORLDMATRIX(0..7), VIEW, PROJECTION and TEXTURE0..7 are kept");
            return HOST_D3DERR_INVALIDCALL;
        }
        return HOST_S_OK;
    }
    HostHResult SetViewport(const HostD3dViewport* viewport) override
    {
        HOST_D3D9_ENTER("SetViewport", Ptr(viewport));
        return HostGfxDeviceSetViewport(dev_, viewport);
    }
    HostHResult GetViewport(HostD3dViewport* viewport) override
    {
        HOST_D3D9_ENTER("GetViewport", Ptr(viewport));
        if (viewport == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *viewport = dev_->state.viewport;
        return HOST_S_OK;
    }
    HostHResult SetMaterial(const HostD3dMaterial* material) override
    {
        HOST_D3D9_ENTER("SetMaterial", Ptr(material));
        if (material == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        dev_->state.material = *material;
        // The material is written straight into the state, so the change has to be marked by hand.
        // Without the flag a later draw could go on using the old values in its shader uniforms.
        dev_->state.dirty |= HOST_GFX_DIRTY_UNIFORMS;
        return HOST_S_OK;
    }
    HostHResult GetMaterial(HostD3dMaterial* material) override
    {
        HOST_D3D9_ENTER("GetMaterial", Ptr(material));
        if (material == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *material = dev_->state.material;
        return HOST_S_OK;
    }
    HostHResult SetLight(uint32_t index, const HostD3dLight8* light) override
    {
        HOST_D3D9_ENTER("SetLight", index, Ptr(light));
        if (light == nullptr || !HostGfxStateSetLight(&dev_->state, index, *light))
            return HOST_D3DERR_INVALIDCALL;
        return HOST_S_OK;
    }
    HostHResult LightEnable(uint32_t index, int32_t enable) override
    {
        HOST_D3D9_ENTER("LightEnable", index, uint64_t(uint32_t(enable)));
        return HostGfxStateLightEnable(&dev_->state, index, enable != 0) ? HOST_S_OK : HOST_D3DERR_INVALIDCALL;
    }
    HostHResult SetClipPlane(uint32_t index, const float* plane) override
    {
        HOST_D3D9_ENTER("SetClipPlane", index, Ptr(plane));
        // The index goes straight into the array below, so it is checked first. The copy takes the
        // size of one stored plane, and the caller has to supply that much.
        if (index >= HOST_GFX_CLIP_PLANE_COUNT || plane == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        std::memcpy(dev_->state.clipPlane[index], plane, sizeof dev_->state.clipPlane[index]);
        // As with the material, the direct write needs its own mark so the new plane reaches the
        // shader uniforms.
        dev_->state.dirty |= HOST_GFX_DIRTY_UNIFORMS;
        return HOST_S_OK;
    }
    HostHResult GetClipPlane(uint32_t index, float* plane) override
    {
        HOST_D3D9_ENTER("GetClipPlane", index, Ptr(plane));
        if (index >= HOST_GFX_CLIP_PLANE_COUNT || plane == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        std::memcpy(plane, dev_->state.clipPlane[index], sizeof dev_->state.clipPlane[index]);
        return HOST_S_OK;
    }
    HostHResult SetRenderState(uint32_t state, uint32_t value) override
    {
        // Comes before the usual entry, so the script learns which render state is being set even
        // when the entry then returns early.
        HostGfxInjectState(HOST_GFX_STATE_RENDER, state);
        HOST_D3D9_ENTER("SetRenderState", state, value);
        // The state number is used as an array index by GetRenderState, so both methods apply the
        // same bound. Numbers inside it are stored without asking whether Direct3D defines them.
        if (state >= HOST_GFX_RENDER_STATE_COUNT)
            return HOST_D3DERR_INVALIDCALL;
        HostGfxStateSetRender(&dev_->state, state, value);
        return HOST_S_OK;
    }
    HostHResult GetRenderState(uint32_t state, uint32_t* value) override
    {
        HOST_D3D9_ENTER("GetRenderState", state, Ptr(value));
        if (state >= HOST_GFX_RENDER_STATE_COUNT || value == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *value = dev_->state.render[state];
        return HOST_S_OK;
    }
    HostHResult CreateStateBlock(uint32_t type, void** block) override
        HOST_D3D9_REFUSE("CreateStateBlock", type, Ptr(block))
    HostHResult GetTexture(uint32_t stage, IHostBaseTexture9** texture) override
    {
        HOST_D3D9_ENTER("GetTexture", stage, Ptr(texture));
        if (texture == nullptr || stage >= HOST_GFX_SAMPLER_COUNT)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxTexture* t = dev_->state.texture[stage];
        // The caller's reference is taken before the interface is handed out. An empty stage isn't
        // an error: the result is S_OK with a null texture.
        if (t != nullptr)
            t->AddRef();
        *texture = TextureFront(t);
        return HOST_S_OK;
    }
    HostHResult SetTexture(uint32_t stage, IHostBaseTexture9* texture) override
    {
        HostGfxInjectState(HOST_GFX_STATE_TEXTURE, stage);
        HOST_D3D9_ENTER("SetTexture", stage, Ptr(texture));
        CHostGfxTexture* t = TextureCore(texture);
        // A null texture is valid and unbinds the stage. A texture that isn't null is refused if
        // it has no core behind it or belongs to another device's core, because its OpenGL objects
        // are tied to the core that made it.
        if (stage >= HOST_GFX_SAMPLER_COUNT || (texture != nullptr && (t == nullptr || t->Core() != dev_->core)))
            return HOST_D3DERR_INVALIDCALL;
        HostGfxStateBindTexture(&dev_->state, stage, t);
        return HOST_S_OK;
    }
    HostHResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) override
    {
        HOST_D3D9_ENTER("GetTextureStageState", stage, type, Ptr(value));
        if (stage >= HOST_GFX_STAGE_COUNT || type >= HOST_GFX_STAGE_STATE_COUNT || value == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *value = dev_->state.stage[stage][type];
        return HOST_S_OK;
    }
    HostHResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override
    {
        // Stage and type are packed into one number for the script: stage 2 with type 11 is
        // 0x2000B. This is done before the range check, so the script sees values that are refused
        // later too.
        HostGfxInjectState(HOST_GFX_STATE_STAGE, stage << 16 | type);
        HOST_D3D9_ENTER("SetTextureStageState", stage, type, value);
        if (stage >= HOST_GFX_STAGE_COUNT || type >= HOST_GFX_STAGE_STATE_COUNT)
            return HOST_D3DERR_INVALIDCALL;
        HostGfxStateSetStage(&dev_->state, stage, type, value);
        return HOST_S_OK;
    }
    HostHResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) override
    {
        HOST_D3D9_ENTER("GetSamplerState", sampler, type, Ptr(value));
        if (sampler >= HOST_GFX_SAMPLER_COUNT || type >= HOST_GFX_SAMPLER_STATE_COUNT || value == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *value = dev_->state.sampler[sampler][type];
        return HOST_S_OK;
    }
    HostHResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override
    {
        // Packed in the same way as stage states, but under its own kind, so sampler 1 with type
        // 5, 0x10005, isn't confused with stage 1 and type 5.
        HostGfxInjectState(HOST_GFX_STATE_SAMPLER, sampler << 16 | type);
        HOST_D3D9_ENTER("SetSamplerState", sampler, type, value);
        if (sampler >= HOST_GFX_SAMPLER_COUNT || type >= HOST_GFX_SAMPLER_STATE_COUNT)
            return HOST_D3DERR_INVALIDCALL;
        HostGfxStateSetSampler(&dev_->state, sampler, type, value);
        return HOST_S_OK;
    }
    HostHResult ValidateDevice(uint32_t* passes) override
    {
        HOST_D3D9_ENTER("ValidateDevice", Ptr(passes));
        if (passes == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // A lost device can't judge its state, so this is answered before validation, with passes
        // left unwritten.
        if (dev_->loss != HOST_GFX_LOSS_NONE)
            return HOST_D3DERR_DEVICELOST;
        // Checks the current texture and stage setup against the profile. A valid setup needs one
        // pass; a refused one writes 0 and returns the core's reason.
        const HostHResult hr = HostGfxStagesValidate(&dev_->state, &dev_->core->profile);
        *passes = hr == HOST_S_OK ? 1 : 0;
        return hr;
    }
    HostHResult SetScissorRect(const HostD3dRect* rect) override HOST_D3D9_REFUSE("SetScissorRect", Ptr(rect))
    HostHResult SetSoftwareVertexProcessing(int32_t software) override
        HOST_D3D9_REFUSE("SetSoftwareVertexProcessing", uint64_t(uint32_t(software)))
    HostHResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) override
    {
        // Uses the drawing entry, which leaves a deferred draw pending so this one may be merged
        // into it. With the ordinary entry the earlier draw would be made at once and nothing
        // could ever join it.
        HOST_D3D9_ENTER_DRAW("DrawPrimitive", type, startVertex, count);
        return HostGfxDeviceDraw(dev_, type, startVertex, count);
    }
    HostHResult DrawIndexedPrimitive(uint32_t type, int32_t baseVertexIndex, uint32_t minIndex, uint32_t numVertices,
                                     uint32_t startIndex, uint32_t count) override
    {
        // The base vertex may be negative; for the report it keeps its 32-bit pattern, so -4 is
        // listed as 0xFFFFFFFC. The core gets the signed value.
        HOST_D3D9_ENTER_DRAW("DrawIndexedPrimitive", type, uint64_t(uint32_t(baseVertexIndex)), minIndex,
                             numVertices, startIndex, count);
        return HostGfxDeviceDrawIndexed(dev_, type, baseVertexIndex, minIndex, numVertices, startIndex, count);
    }
    HostHResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* data, uint32_t stride) override
    {
        HOST_D3D9_ENTER_DRAW("DrawPrimitiveUP", type, count, Ptr(data), stride);
        return HostGfxDeviceDrawUser(dev_, type, count, data, stride);
    }
    HostHResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                       const void* indices, uint32_t indexFormat, const void* data,
                                       uint32_t stride) override
        HOST_D3D9_REFUSE("DrawIndexedPrimitiveUP", type, minIndex, numVertices, count, Ptr(indices), indexFormat,
                         Ptr(data), stride)
    HostHResult ProcessVertices(uint32_t sourceStart, uint32_t destIndex, uint32_t count, IHostVertexBuffer9* dest,
                                IHostVertexDeclaration9* declaration, uint32_t flags) override
        HOST_D3D9_REFUSE("ProcessVertices", sourceStart, destIndex, count, Ptr(dest), Ptr(declaration), flags)
    HostHResult CreateVertexDeclaration(const HostD3dVertexElement9* elements,
                                        IHostVertexDeclaration9** declaration) override
    {
        HOST_D3D9_ENTER("CreateVertexDeclaration", Ptr(elements), Ptr(declaration));
        if (declaration == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *declaration = nullptr;
        HostGfxVertexLayout layout;
        // The limit has one more than the most elements allowed, leaving room for the end marker.
        // It bounds how far the client's array is read if the marker doesn't come.
        if (!HostGfxLayoutFromElements(elements, HOST_GFX_MAX_ELEMENTS + 1, &layout))
            return HOST_D3DERR_INVALIDCALL;
        *declaration = new CHostD3d9Declaration(layout, elements, layout.count + 1);
        return HOST_S_OK;
    }
    HostHResult SetVertexDeclaration(IHostVertexDeclaration9* declaration) override
    {
        HOST_D3D9_ENTER("SetVertexDeclaration", Ptr(declaration));
        // The new declaration gets its reference before the old one is released. When the client
        // sets the one already bound, releasing first could delete it while it is still needed.
        if (declaration != nullptr)
            declaration->AddRef();
        if (declaration_ != nullptr)
            declaration_->Release();
        declaration_ = static_cast<CHostD3d9Declaration*>(declaration);
        // A declaration and an FVF code replace each other. Clearing the code makes GetFVF answer
        // 0 while a declaration is set; SetFVF clears the declaration in turn.
        fvf_ = 0;
        HostGfxStateSetLayout(&dev_->state, declaration_ != nullptr ? &declaration_->Layout() : nullptr);
        return HOST_S_OK;
    }
    HostHResult GetVertexDeclaration(IHostVertexDeclaration9** declaration) override
    {
        HOST_D3D9_ENTER("GetVertexDeclaration", Ptr(declaration));
        if (declaration == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // Gives null with S_OK when no declaration is set, which includes the time after SetFVF:
        // no declaration is made up from the code.
        if (declaration_ != nullptr)
            declaration_->AddRef();
        *declaration = declaration_;
        return HOST_S_OK;
    }
    HostHResult SetFVF(uint32_t fvf) override
    {
        HOST_D3D9_ENTER("SetFVF", fvf);
        HostGfxVertexLayout layout;
        // The code is turned into a layout before anything is released, so a refused code leaves
        // the current declaration or FVF in force.
        if (!HostGfxLayoutFromFvf(fvf, &layout))
            return HOST_D3DERR_INVALIDCALL;
        if (declaration_ != nullptr)
            declaration_->Release();
        declaration_ = nullptr;
        fvf_ = fvf;
        // FVF 0 unsets the format. The layout is a local variable, so HostGfxStateSetLayout must
        // not keep the pointer beyond the call.
        HostGfxStateSetLayout(&dev_->state, fvf != 0 ? &layout : nullptr);
        return HOST_S_OK;
    }
    HostHResult GetFVF(uint32_t* fvf) override
    {
        HOST_D3D9_ENTER("GetFVF", Ptr(fvf));
        if (fvf == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *fvf = fvf_;
        return HOST_S_OK;
    }
    // Direct3D 8 dialect shaders (the Direct3D 8 front end).
    HostHResult CreateShader8(const HostGfxShaderOptions& options, const uint32_t* function,
                              IHostVertexShader9** vertex, IHostPixelShader9** pixel)
    {
        // Reports under the plain method names, so a script for "CreateVertexShader" works for
        // both Direct3D versions. options.pixel selects which out pointer is used; the other isn't
        // looked at and may be null.
        HOST_D3D9_ENTER(options.pixel ? "CreatePixelShader" : "CreateVertexShader", Ptr(function));
        if (options.pixel)
            return CreateShader<CHostD3d9PixelShader>(true, "CreatePixelShader", function, pixel, &options);
        return CreateShader<CHostD3d9VertexShader>(false, "CreateVertexShader", function, vertex, &options);
    }
    HostHResult CreateVertexShader(const uint32_t* function, IHostVertexShader9** shader) override
    {
        HOST_D3D9_ENTER("CreateVertexShader", Ptr(function), Ptr(shader));
        return CreateShader<CHostD3d9VertexShader>(false, "CreateVertexShader", function, shader);
    }
    HostHResult SetVertexShader(IHostVertexShader9* shader) override
    {
        HOST_D3D9_ENTER("SetVertexShader", Ptr(shader));
        return BindShader<CHostD3d9VertexShader>(false, shader);
    }
    HostHResult GetVertexShader(IHostVertexShader9** shader) override
    {
        HOST_D3D9_ENTER("GetVertexShader", Ptr(shader));
        return BoundShader<CHostD3d9VertexShader>(dev_->state.vertexShader, shader);
    }
    HostHResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override
    {
        HostGfxInjectState(HOST_GFX_STATE_VS_CONSTANT, start);
        HOST_D3D9_ENTER("SetVertexShaderConstantF", start, Ptr(data), count);
        // The smaller of the emulated card's register count and the size of the array. With a
        // profile of 96, register 95 is the last: start 95 with count 2 is refused even if the
        // array is longer. Reading back is bounded by the array alone.
        const uint32_t limit = std::min(dev_->core->profile.maxVertexShaderConst, HOST_GFX_VS_CONSTANT_COUNT);
        const HostHResult hr = ConstantsIn(dev_->state.vsConstant, limit, start, data, count);
        // Only a write that happened is announced, with its range, so the state knows which
        // registers have changed.
        if (hr == HOST_S_OK)
            HostGfxStateConstantsChanged(&dev_->state, false, start, count);
        return hr;
    }
    HostHResult GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) override
    {
        HOST_D3D9_ENTER("GetVertexShaderConstantF", start, Ptr(data), count);
        return ConstantsOut(dev_->state.vsConstant, HOST_GFX_VS_CONSTANT_COUNT, start, data, count);
    }
    HostHResult SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override
    {
        HOST_D3D9_ENTER("SetVertexShaderConstantI", start, Ptr(data), count);
        // The flag is set before the range is checked. For a refused call this costs at most a
        // needless upload, since the registers themselves stay as they were.
        dev_->state.dirty |= HOST_GFX_DIRTY_UNIFORMS;
        return ConstantsIn(dev_->state.vsInteger, 16, start, data, count);
    }
    HostHResult SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override
    {
        HOST_D3D9_ENTER("SetVertexShaderConstantB", start, Ptr(data), count);
        dev_->state.dirty |= HOST_GFX_DIRTY_UNIFORMS;
        return BooleansIn(dev_->state.vsBoolean, start, data, count);
    }
    HostHResult SetStreamSource(uint32_t stream, IHostVertexBuffer9* buffer, uint32_t offset, uint32_t stride) override
    {
        HOST_D3D9_ENTER("SetStreamSource", stream, Ptr(buffer), offset, stride);
        CHostGfxBuffer* b = buffer != nullptr ? static_cast<CHostD3d9VertexBuffer*>(buffer)->core_ : nullptr;
        // There is one stream, number 0. A buffer from another device's core is refused for the
        // same reason as a texture in SetTexture; a null buffer passes and unbinds.
        if (stream != 0 || (b != nullptr && b->Core() != dev_->core))
            return HOST_D3DERR_INVALIDCALL;
        // Without a buffer the offset and stride are forced to 0, so GetStreamSource doesn't
        // report leftovers of a buffer that is no longer bound.
        HostGfxStateBindStream(&dev_->state, b, b != nullptr ? offset : 0, b != nullptr ? stride : 0);
        return HOST_S_OK;
    }
    HostHResult GetStreamSource(uint32_t stream, IHostVertexBuffer9** buffer, uint32_t* offset,
                                uint32_t* stride) override
    {
        HOST_D3D9_ENTER("GetStreamSource", stream, Ptr(buffer), Ptr(offset), Ptr(stride));
        if (stream != 0 || buffer == nullptr || offset == nullptr || stride == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // All three outputs are required. An empty stream gives a null buffer with S_OK; a bound
        // one gets a reference for the caller.
        CHostGfxBuffer* b = dev_->state.stream;
        if (b != nullptr)
            b->AddRef();
        *buffer = Wrap<CHostD3d9VertexBuffer>(b);
        *offset = dev_->state.streamOffset;
        *stride = dev_->state.streamStride;
        return HOST_S_OK;
    }
    HostHResult SetStreamSourceFreq(uint32_t stream, uint32_t divider) override
        HOST_D3D9_REFUSE("SetStreamSourceFreq", stream, divider)
    HostHResult SetIndices(IHostIndexBuffer9* buffer) override
    {
        HOST_D3D9_ENTER("SetIndices", Ptr(buffer));
        CHostGfxBuffer* b = buffer != nullptr ? static_cast<CHostD3d9IndexBuffer*>(buffer)->core_ : nullptr;
        if (b != nullptr && b->Core() != dev_->core)
            return HOST_D3DERR_INVALIDCALL;
        // In Direct3D 9 the base vertex comes with each indexed draw, not with the index buffer,
        // so nothing but 0 is passed when binding.
        HostGfxStateBindIndices(&dev_->state, b, 0);
        return HOST_S_OK;
    }
    HostHResult GetIndices(IHostIndexBuffer9** buffer) override
    {
        HOST_D3D9_ENTER("GetIndices", Ptr(buffer));
        if (buffer == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        CHostGfxBuffer* b = dev_->state.indices;
        if (b != nullptr)
            b->AddRef();
        *buffer = Wrap<CHostD3d9IndexBuffer>(b);
        return HOST_S_OK;
    }
    HostHResult CreatePixelShader(const uint32_t* function, IHostPixelShader9** shader) override
    {
        HOST_D3D9_ENTER("CreatePixelShader", Ptr(function), Ptr(shader));
        return CreateShader<CHostD3d9PixelShader>(true, "CreatePixelShader", function, shader);
    }
    HostHResult SetPixelShader(IHostPixelShader9* shader) override
    {
        HOST_D3D9_ENTER("SetPixelShader", Ptr(shader));
        return BindShader<CHostD3d9PixelShader>(true, shader);
    }
    HostHResult GetPixelShader(IHostPixelShader9** shader) override
    {
        HOST_D3D9_ENTER("GetPixelShader", Ptr(shader));
        return BoundShader<CHostD3d9PixelShader>(dev_->state.pixelShader, shader);
    }
    HostHResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override
    {
        HostGfxInjectState(HOST_GFX_STATE_PS_CONSTANT, start);
        HOST_D3D9_ENTER("SetPixelShaderConstantF", start, Ptr(data), count);
        // Pixel constants are bounded by the array size alone; the profile has no say here, unlike
        // for vertex constants.
        const HostHResult hr = ConstantsIn(dev_->state.psConstant, HOST_GFX_PS_CONSTANT_COUNT, start, data, count);
        if (hr == HOST_S_OK)
            HostGfxStateConstantsChanged(&dev_->state, true, start, count);
        return hr;
    }
    HostHResult GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) override
    {
        HOST_D3D9_ENTER("GetPixelShaderConstantF", start, Ptr(data), count);
        return ConstantsOut(dev_->state.psConstant, HOST_GFX_PS_CONSTANT_COUNT, start, data, count);
    }
    HostHResult SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override
    {
        HOST_D3D9_ENTER("SetPixelShaderConstantI", start, Ptr(data), count);
        // Pixel constants have their own flag, so changing them doesn't mark the vertex side's
        // uniforms.
        dev_->state.dirty |= HOST_GFX_DIRTY_PS_CONSTANTS;
        return ConstantsIn(dev_->state.psInteger, 16, start, data, count);
    }
    HostHResult SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override
    {
        HOST_D3D9_ENTER("SetPixelShaderConstantB", start, Ptr(data), count);
        dev_->state.dirty |= HOST_GFX_DIRTY_PS_CONSTANTS;
        return BooleansIn(dev_->state.psBoolean, start, data, count);
    }
    HostHResult CreateQuery(uint32_t type, void** query) override HOST_D3D9_REFUSE("CreateQuery", type, Ptr(query))

private:
    // Binds a shader (null unbinds); a shader made by another device is
    // refused.
    template <class W, class I>
    HostHResult BindShader(bool pixel, I* shader)
    {
        HostGfxShader* s = shader != nullptr ? static_cast<W*>(shader)->shader_ : nullptr;
        // drops identifies the device: CreateShader passes this device's value to each shader it
        // makes, so a different one means the shader came from another device.
        if (s != nullptr && s->drops != HostGfxDeviceShaderDrops(dev_))
            return HOST_D3DERR_INVALIDCALL;
        HostGfxStateBindShader(&dev_->state, pixel, s);
        return HOST_S_OK;
    }
    // The bound shader's interface, with a reference for the caller.
    template <class W, class I>
    HostHResult BoundShader(HostGfxShader* s, I** shader)
    {
        if (shader == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        HostGfxShaderAddRef(s);
        *shader = s != nullptr ? static_cast<W*>(s->frontEnd) : nullptr;
        return HOST_S_OK;
    }
    // Validates and makes a shader for this device; a refused stream is
    // INVALIDCALL and one log line with the reason.
    template <class W, class I>
    HostHResult CreateShader(bool pixel, const char* method, const uint32_t* function, I** shader,
                             const HostGfxShaderOptions* d3d8 = nullptr)
    {
        // The function is needed as well as the out pointer; there is no default program. On this
        // path the caller's pointer isn't written, while any later refusal leaves it null.
        if (shader == nullptr || function == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *shader = nullptr;
        const HostGfxProfile& p = dev_->core->profile;
        // Starts from the Direct3D 8 options if given, then sets the dialect, kind, version limit,
        // constant count and leniency here for both versions. A caller's values for those fields
        // therefore have no effect, while the rest of its options are kept.
        HostGfxShaderOptions o = d3d8 != nullptr ? *d3d8 : HostGfxShaderOptions {};
        o.dialect = d3d8 != nullptr ? HOST_GFX_SHADER_D3D8 : HOST_GFX_SHADER_D3D9;
        o.pixel = pixel;
        if (d3d8 != nullptr)
            o.maxVersion = pixel ? p.pixelShaderVersion8 : p.vertexShaderVersion8;
        else
            o.maxVersion = pixel ? p.pixelShaderVersion9 : p.vertexShaderVersion9;
        // The same limit SetVertexShaderConstantF applies, so a program can't be accepted for
        // registers the client is unable to set.
        o.vsConstants = std::min(p.maxVertexShaderConst, HOST_GFX_VS_CONSTANT_COUNT);
        o.lenient = HostGfxShaderLenient();
        HostGfxShader* s = nullptr;
        std::string why;
        // The client passes no length, so it has to be found from the end token. The limit stops
        // the search after 1048576 tokens if none comes.
        const size_t length = HostGfxShaderTerminatedLength(function, kMaxShaderTokens);
        // The shader is tied to this device through its drops value, which BindShader compares
        // later. On failure why holds the reason for the log.
        const HostHResult hr = HostGfxShaderCreate(function, length, o, HostGfxDeviceShaderDrops(dev_), &s, &why);
        if (hr != HOST_S_OK) {
            HostGfxLog("%s refused: %s: D3DERR_INVALIDCALL", method, why.c_str());
            return hr;
        }
        // Unlike a resource wrapper, this one is made at once, since BoundShader takes frontEnd as
        // it finds it. No reference is added: the one from creation passes to the caller.
        W* w = new W(s);
        s->frontEnd = w;
        // Casts back to the same W that was stored, so the right destructor runs when the core
        // shader goes.
        s->frontEndDelete = [](void* object) { delete static_cast<W*>(object); };
        *shader = w;
        return HOST_S_OK;
    }

    // One reference, taken over in the constructor and released in the destructor.
    HostGfxDevice* dev_;
    CHostDirect3D9* d3d_;
    // The parameters as completed at creation or by the last successful Reset, not as the client
    // wrote them. GetDisplayMode and the window fallback in Reset read them.
    HostD3dPresentParameters9 pp_;
    // Holds a reference of its own. Null when an FVF code is in use or no format is set.
    CHostD3d9Declaration* declaration_ = nullptr;
    // Not zero only while an FVF code is the current format; declaration_ is then null.
    uint32_t fvf_ = 0;
    bool dialogBoxMode_ = false;
};

HostHResult CHostDirect3D9::CreateDevice(uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow,
                                         uint32_t behaviour, HostD3dPresentParameters9* params, IHostDevice9** device)
{
    HostGfxFpuGuard fpu;
    const HostHResult injected =
        HostGfxInjectCall("CreateDevice", {adapter, deviceType, Ptr(focusWindow), behaviour, Ptr(params), Ptr(device)});
    // Cleared before a scripted failure is returned, so the client doesn't keep an old pointer
    // after a failed call.
    if (device != nullptr)
        *device = nullptr;
    if (injected != HOST_S_OK)
        return injected;
    return CreateDeviceApi(HOST_GFX_API9, adapter, deviceType, focusWindow, behaviour, params, device);
}

HostHResult CHostDirect3D9::CreateDeviceApi(uint32_t api, uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow,
                                            uint32_t behaviour, HostD3dPresentParameters9* params,
                                            IHostDevice9** device)
{
    // Repeated here because HostD3d9CreateDeviceApi comes in directly, without going through
    // CreateDevice.
    if (device != nullptr)
        *device = nullptr;
    if (device == nullptr || adapter != 0 || !IsDeviceType(deviceType))
        return HOST_D3DERR_INVALIDCALL;
    // Exactly one kind of vertex processing; a pure device needs hardware
    // vertex processing (the public runtime refuses 0x30).
    const uint32_t processing = behaviour & (HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                             HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                             HOST_D3DCREATE_MIXED_VERTEXPROCESSING);
    // Comparing the masked value with each flag accepts exactly one of them. None set gives 0, and
    // software with hardware gives both bits; neither equals a single flag, so both are refused.
    if (processing != HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != HOST_D3DCREATE_MIXED_VERTEXPROCESSING)
        return HOST_D3DERR_INVALIDCALL;
    if ((behaviour & HOST_D3DCREATE_PUREDEVICE) != 0 && processing != HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return HOST_D3DERR_INVALIDCALL;
    // A copy, as in Reset: the client's structure is completed only once the device exists, and a
    // failure leaves it unchanged.
    HostD3dPresentParameters9 pp = params != nullptr ? *params : HostD3dPresentParameters9 {};
    HostGfxDeviceParams p;
    if (params == nullptr || !DeviceParams(&pp, focusWindow, &p))
        return HOST_D3DERR_INVALIDCALL;
    HostGfxDevice* gfx = nullptr;
    // api selects which Direct3D version's rules the core follows; the rest of this function is
    // the same for both. On failure no front-end device is made and *device stays null.
    const HostHResult hr = HostGfxDeviceCreate(api, &p, &gfx);
    if (hr != HOST_S_OK)
        return hr;
    *params = pp;
    *device = new CHostDevice9(gfx, this, pp);
    return HOST_S_OK;
}

// "d3d9.dll" with its one export, registered when the library is loaded.
const HostLibraryExport kD3d9Exports[] = {{"Direct3DCreate9", reinterpret_cast<void*>(&HostDirect3DCreate9)}};

// Its constructor does the registration, so having one static object of this type is enough to
// make the library known by name. The 1 is the number of entries in the table.
struct RegisterD3d9 {
    RegisterD3d9() { HostLibraryRegisterBuiltin("d3d9.dll", kD3d9Exports, 1); }
};
// Has to come after kD3d9Exports: objects in one source file are initialised in order of
// definition, and the constructor passes that table on.
const RegisterD3d9 kRegisterD3d9;

} // namespace

IHostDirect3D9* HostDirect3DCreate9(uint32_t sdkVersion)
{
    HostGfxFpuGuard fpu;
    // The scripted result comes before the version check, so a script can fail the call whatever
    // version is asked for. A null return is the sole sign of failure, for all three causes.
    if (HostGfxInjectCall("Direct3DCreate9", {sdkVersion}) != HOST_S_OK)
        return nullptr;
    if (sdkVersion != HOST_D3D_SDK_VERSION9)
        return nullptr;
    HostGfxFeatures features {};
    if (!ProbeGl(&features))
        return nullptr;
    return new CHostDirect3D9(features);
}

// Makes the same object without reporting a "Direct3DCreate9" call and without an SDK version to
// check. A caller with its own entry point does both itself.
IHostDirect3D9* HostD3d9CreateObject()
{
    HostGfxFeatures features {};
    if (!ProbeGl(&features))
        return nullptr;
    return new CHostDirect3D9(features);
}

// The result points into the object, so it is valid as long as the caller holds d3d, which has to
// be an object made here and not null.
const HostGfxFeatures* HostD3d9ObjectFeatures(IHostDirect3D9* d3d)
{
    return &static_cast<CHostDirect3D9*>(d3d)->Features();
}

// Leads past CreateDevice, so no scripted "CreateDevice" result is consulted and the caller
// reports its own call. That is also why the floating-point guard is taken here again.
HostHResult HostD3d9CreateDeviceApi(IHostDirect3D9* d3d, uint32_t api, uint32_t adapter, uint32_t deviceType,
                                    HHostWnd focusWindow, uint32_t behaviour, HostD3dPresentParameters9* params,
                                    IHostDevice9** device)
{
    HostGfxFpuGuard fpu;
    return static_cast<CHostDirect3D9*>(d3d)->CreateDeviceApi(api, adapter, deviceType, focusWindow, behaviour,
                                                              params, device);
}

// CreateShader8 is not part of the client interface, so it is reached through a cast to the
// concrete class; device must be one of this front end's. options.pixel decides which of the two
// out pointers is filled.
HostHResult HostD3d9CreateShader8(IHostDevice9* device, const HostGfxShaderOptions& options,
                                  const uint32_t* function, IHostVertexShader9** vertex, IHostPixelShader9** pixel)
{
    return static_cast<CHostDevice9*>(device)->CreateShader8(options, function, vertex, pixel);
}

// Makes the local helper available to other source files, which can't see the wrapper classes. The
// core pointer comes without a reference, so it is good for as long as the caller's interface.
CHostGfxSurface* HostD3d9SurfaceCore(IHostSurface9* surface)
{
    return SurfaceCore(surface);
}

// As for surfaces, no reference is added; null also comes back for a texture that isn't one of
// these wrappers.
CHostGfxTexture* HostD3d9TextureCore(IHostBaseTexture9* texture)
{
    return TextureCore(texture);
}

// Accepts a null device and gives null, which HostD3d9DeviceCore below relies on for its own null
// result.
HostGfxDevice* HostD3d9DeviceGfx(IHostDevice9* device)
{
    return device != nullptr ? static_cast<CHostDevice9*>(device)->Gfx() : nullptr;
}

HostGfxCore* HostD3d9DeviceCore(IHostDevice9* device)
{
    HostGfxDevice* d = HostD3d9DeviceGfx(device);
    return d != nullptr ? d->core : nullptr;
}
