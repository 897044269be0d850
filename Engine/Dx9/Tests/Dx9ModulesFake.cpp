#include "Engine/Dx9/Tests/Dx9ModulesFake.h"

#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"

std::vector<Dx9FakeCall>& Dx9FakeCalls()
{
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

uint32_t Dx9DevClear(Dx9Device*, const DdiClear* r) { return Note("Clear", r->flags); }
uint32_t Dx9DevSetClipPlaneList(Dx9Device*, const DdiSetClipPlanes* r) { return Note("SetClipPlaneList", r->count); }
uint32_t Dx9DevSetClipPlanes(Dx9Device*, const float* m) { return Note("SetClipPlanes", m != nullptr); }
uint32_t Dx9DevCopyBackBuffer(Dx9Device*, uint32_t id) { return Note("CopyBackBuffer", id); }
uint32_t Dx9DevSetFog(Dx9Device*, const DdiSetFog* r) { return Note("SetFog", r->colour); }
uint32_t Dx9DevSetFadeRange(Dx9Device*, const DdiSetFadeRange*) { return Note("SetFadeRange"); }
uint32_t Dx9DevSetPerfHud(Dx9Device*, uint32_t on) { return Note("SetPerfHud", on); }
uint32_t Dx9DevPresent(Dx9Device*, const DdiEndFrame* r) { return Note("Present", r->resetThisFrame); }
uint32_t Dx9DevReadBack(Dx9Device*, const DdiReadBackBuffer*) { return Note("ReadBack"); }
uint32_t Dx9DevSetRenderTarget(Dx9Device*, const DdiSetRenderTarget* r) { return Note("SetRenderTarget", r->textureId); }
uint32_t Dx9DevSetViewportRect(Dx9Device*, const DdiSetViewport* r) { return Note("SetViewportRect", r->apply); }
uint32_t Dx9DevSetViewport(Dx9Device*) { return Note("SetViewport"); }
uint32_t Dx9DrawBatch(Dx9Device*, const DdiDrawBatch* r) { return Note("DrawBatch", r->batchSize); }
void Dx9DevResetStateCache(Dx9Device*) { Note("ResetStateCache"); }
void Dx9TexReleaseAll(Dx9Device*, uint32_t all) { Note("TexReleaseAll", all); }
void Dx9TexRecreateAll(Dx9Device*) { Note("TexRecreateAll"); }
void Dx9TexSetBaseLod(Dx9Device*, uint32_t skip) { Note("TexSetBaseLod", skip); }
void Dx9TexRelease(Dx9Device*, uint32_t id) { Note("TexRelease", id); }
void Dx9TexMarkUsedList(Dx9Device*, const DdiTouchTextures* r) { Note("TexMarkUsedList", r->wordCount); }
uint32_t Dx9TexUpdate(Dx9Device*, const DdiUpdateTexture* r) { return Note("TexUpdate", r->textureId); }
Dx9ShaderObject* Dx9ShaderBinaryCreate(Dx9Device* dev, uint32_t id)
{
    Note("ShaderBinaryCreate", id);
    return Dx9FakeBinaryMaker() ? Dx9FakeBinaryMaker()(dev, id) : nullptr;
}
Dx9ShaderObject* Dx9ShaderStageCreate(Dx9Device* dev, uint32_t id)
{
    Note("ShaderStageCreate", id);
    return Dx9FakeStageMaker() ? Dx9FakeStageMaker()(dev, id) : nullptr;
}
void Dx9PerfHudDestroy(Dx9Device*) { Note("PerfHudDestroy"); }
void Dx9PerfHudRelease(Dx9Device*, uint32_t id) { Note("PerfHudRelease", id); }
uint32_t Dx9PerfHudAddValues(Dx9Device*, const DdiPerfGraph* r) { return Note("PerfHudAddValues", r->graphId); }
void DxPerfHudOnKey(void*, uint32_t backwards) { Note("PerfHudOnKey", backwards); }
void DxPerfHudOnChar(void*, uint32_t character) { Note("PerfHudOnChar", character); }
