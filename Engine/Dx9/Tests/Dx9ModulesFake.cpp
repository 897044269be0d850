/*
 * Replaces the drawing, texture and material shader entry points with versions that log their
 * calls to one shared list and then do little or hand over to real code. Tests steer them through
 * process-wide switches, a texture map and two shader makers, all reached by reference and kept
 * until a test changes them. Draw batches can go on to the real draw code, and texture sizes and
 * surfaces come either from the device's own table or from the map. State left by one test is seen
 * by the next in the same process, so it has to be cleared or restored.
 */
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"

#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"

std::vector<Dx9FakeCall>& Dx9FakeCalls()
{
    // A local static is built on first use, so the list is ready even if another file's static
    // initialiser calls in early.
    static std::vector<Dx9FakeCall> calls;
    return calls;
}

std::vector<std::string> Dx9FakeNames()
{
    std::vector<std::string> names;
    for (const Dx9FakeCall& call : Dx9FakeCalls())
        names.push_back(call.name);
    return names;
}

std::map<uint32_t, IHostTexture9*>& Dx9FakeTextures()
{
    static std::map<uint32_t, IHostTexture9*> textures;
    return textures;
}

bool& Dx9FakeRealDraw()
{
    static bool real = false;
    return real;
}

bool& Dx9FakeRealTextures()
{
    static bool real = false;
    return real;
}

Dx9FakeShaderMaker& Dx9FakeBinaryMaker()
{
    static Dx9FakeShaderMaker maker;
    return maker;
}
Dx9FakeShaderMaker& Dx9FakeStageMaker()
{
    static Dx9FakeShaderMaker maker;
    return maker;
}

namespace {
uint32_t Note(const char* name, uint32_t a = 0, uint32_t b = 0)
{
    Dx9FakeCalls().push_back({name, a, b});
    return DDI_OK;
}
}   // namespace

uint32_t Dx9DrawBatch(Dx9Device* dev, const DdiDrawBatch* r)
{
    // Noted before the batch runs, so it precedes in the log whatever the real draw code triggers.
    Note("DrawBatch", r->batchSize);
    return Dx9FakeRealDraw() ? Dx9DrawRun(dev, r) : DDI_OK;
}
void Dx9DevResetStateCache(Dx9Device* dev)
{
    Note("ResetStateCache");
    Dx9DrawResetCache(dev);
}
void Dx9TexReleaseAll(Dx9Device*, uint32_t all) { Note("TexReleaseAll", all); }
void Dx9TexRecreateAll(Dx9Device*) { Note("TexRecreateAll"); }
void Dx9TexSetBaseLod(Dx9Device*, uint32_t skip) { Note("TexSetBaseLod", skip); }
void Dx9TexRelease(Dx9Device*, uint32_t id) { Note("TexRelease", id); }
void Dx9TexMarkUsedList(Dx9Device*, const DdiTouchTextures* r) { Note("TexMarkUsedList", r->wordCount); }
uint32_t Dx9TexUpdate(Dx9Device*, const DdiUpdateTexture* r) { return Note("TexUpdate", r->textureId); }
void Dx9TexEndFrame(Dx9Device*, uint32_t bytes) { Note("TexEndFrame", bytes); }
// Returns 1 with the size, or 0 with both sizes zero for an unknown id. Unlike its neighbours it
// leaves no log entry.
uint32_t Dx9TexGetSize(Dx9Device* dev, uint32_t id, uint32_t* width, uint32_t* height)
{
    *width = *height = 0;
    if (Dx9FakeRealTextures()) {
        // Covers a table not made yet, an id past its end and an empty slot, in that order, since
        // each test relies on the one before.
        if (!dev->textures || id >= dev->textures->table.size() || !dev->textures->table[id])
            return 0;
        *width = dev->textures->table[id]->width;
        *height = dev->textures->table[id]->height;
        return 1;
    }
    // Looked up with find because indexing the map would insert a null texture for an unknown id.
    auto found = Dx9FakeTextures().find(id);
    if (found == Dx9FakeTextures().end())
        return 0;
    HostD3dSurfaceDesc9 desc{};
    found->second->GetLevelDesc(0, &desc);
    *width = desc.width;
    *height = desc.height;
    return 1;
}
uint32_t Dx9TexGetSurface(Dx9Device* dev, uint32_t id, uint32_t level, uint32_t copy, uint32_t renderTarget,
                          IHostSurface9** surface, uint32_t* width, uint32_t* height)
{
    *surface = nullptr;
    Note("TexGetSurface", id, renderTarget);
    if (Dx9FakeRealTextures())
        return Dx9TexGetRtSurface(dev, id, level, copy, renderTarget, surface, width, height);
    // Besides filling the size, this proves that the id is in the map, which the indexing below
    // depends on.
    if (!Dx9TexGetSize(dev, id, width, height))
        return DDI_FAILED;
    HostD3dSurfaceDesc9 desc{};
    IHostTexture9* texture = Dx9FakeTextures()[id];
    texture->GetLevelDesc(0, &desc);
    // Refused before a surface is taken, so the output stays null and there is nothing to release.
    if (renderTarget && !(desc.usage & HOST_D3DUSAGE_RENDERTARGET))
        return DDI_FAILED;
    texture->GetSurfaceLevel(level, surface);
    if (copy && (desc.usage & HOST_D3DUSAGE_RENDERTARGET)) {
        // As the module does: the target read through a system-memory copy.
        IHostSurface9* target = *surface;
        *surface = nullptr;
        // GetRenderTargetData copies only into a system-memory surface of the same size and
        // format, hence the values taken from the target's description.
        HostHResult hr = dev->device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                                 HOST_D3DPOOL_SYSTEMMEM, surface, nullptr);
        if (hr == HOST_D3D_OK)
            hr = dev->device->GetRenderTargetData(target, *surface);
        // The target's reference is dropped whether or not the copy worked; on success the caller
        // receives only the copy, on failure null.
        target->Release();
        if (hr != HOST_D3D_OK)
            Dx9SafeRelease(surface);
        return hr == HOST_D3D_OK ? DDI_OK : DDI_FAILED;
    }
    return DDI_OK;
}
Dx9ShaderObject* Dx9ShaderBinaryCreate(Dx9Device* dev, uint32_t id)
{
    Note("ShaderBinaryCreate", id);
    // An unset maker is an empty std::function, and calling that would throw, so it is tested
    // first.
    return Dx9FakeBinaryMaker() ? Dx9FakeBinaryMaker()(dev, id) : nullptr;
}
Dx9ShaderObject* Dx9ShaderStageCreate(Dx9Device* dev, uint32_t id)
{
    Note("ShaderStageCreate", id);
    return Dx9FakeStageMaker() ? Dx9FakeStageMaker()(dev, id) : nullptr;
}
