// A material shader object for the back end's tests, standing in for the
// binary and texture-stage kinds: its pass count, vertex description and
// prepare result are fields; destroy, pass set-up and prepare are noted in
// the recording stand-ins' call list ("ObjectDestroy" id free,
// "ObjectSetupPass" id pass, "ObjectPrepare" id).
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"

class Dx9TestShaderObject : public Dx9ShaderObject {
public:
    explicit Dx9TestShaderObject(uint32_t id) : id_(id) {}

    uint32_t passes = 1;
    uint32_t recordId = DX9_SHADER_GENERATED;
    uint32_t flags = 0;
    std::vector<uint32_t> stages;
    uint32_t prepareResult = 1;

    void Destroy(bool free) override
    {
        Dx9FakeCalls().push_back({"ObjectDestroy", id_, free ? 1u : 0u});
        if (free)
            delete this;
    }
    const void* SetupPass(uint32_t pass, void*) override
    {
        Dx9FakeCalls().push_back({"ObjectSetupPass", id_, pass});
        return this;
    }
    uint32_t PassCount() override { return passes; }
    void VertexDescription(uint32_t* record, uint32_t* objectFlags, uint32_t* stageCount,
                           const uint32_t** stageWords) override
    {
        *record = recordId;
        *objectFlags = flags;
        *stageCount = static_cast<uint32_t>(stages.size());
        *stageWords = stages.data();
    }
    uint32_t Prepare() override
    {
        Dx9FakeCalls().push_back({"ObjectPrepare", id_});
        return prepareResult;
    }

private:
    uint32_t id_;
};

// Texture-stage objects made as test objects, and every definition of the
// stage form (the engine's own answer needs a live definition); undone by
// Dx9TestShaderMakersOff.
inline uint32_t (*&Dx9TestSavedIsFile())(uint32_t)
{
    static uint32_t (*saved)(uint32_t) = nullptr;
    return saved;
}
inline void Dx9TestShaderMakersOn()
{
    Dx9FakeStageMaker() = [](Dx9Device*, uint32_t id) { return new Dx9TestShaderObject(id); };
    Dx9TestSavedIsFile() = g_dx9Services.materialDefIsFile;
    g_dx9Services.materialDefIsFile = [](uint32_t) { return 0u; };
}
inline void Dx9TestShaderMakersOff()
{
    Dx9FakeStageMaker() = nullptr;
    Dx9FakeBinaryMaker() = nullptr;
    g_dx9Services.materialDefIsFile = Dx9TestSavedIsFile();
}
