// The entries by which the device code reaches the draw and material-shader
// modules. They sit apart from the modules so that the back end's device
// tests can link recording stand-ins of them while other tests drive the
// modules themselves.
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderStage.h"

uint32_t Dx9DrawBatch(Dx9Device* dev, const DdiDrawBatch* record)
{
    return Dx9DrawRun(dev, record);
}

void Dx9DevResetStateCache(Dx9Device* dev)
{
    Dx9DrawResetCache(dev);
}

Dx9ShaderObject* Dx9ShaderBinaryCreate(Dx9Device* dev, uint32_t definitionId)
{
    return Dx9ChunkProgramCreate(dev, definitionId);
}

Dx9ShaderObject* Dx9ShaderStageCreate(Dx9Device* dev, uint32_t definitionId)
{
    return Dx9ShaderStageMake(dev, definitionId);
}
