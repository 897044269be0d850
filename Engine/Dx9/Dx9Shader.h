// Dx9Shader: the Direct3D 9 back end's render, sampler and texture-stage
// state caches (records of a mask and one value per set bit, applied lowest
// bit first, states left out of a record going back to their defaults), the
// reset of every state after a device reset, the shader objects of material
// definitions, the vertex shader of a draw with the upload of its engine
// constants, and the names of the 54 built-in shader constants.
//
// Everything runs on the back end's one thread.
#pragma once

#include <cstdint>
#include <vector>

struct Dx9Device;
struct Dx9ShaderCache;
class IHostPixelShader9;
class IHostVertexShader9;

// Built-in constants: ids 0-53 by name; any other name is 54. Ids from 54
// up stand for engine constant id - 54.
constexpr uint32_t DX9_SHADER_BUILTIN_COUNT = 54;
// Vertex constant registers kept in the device's copy (0-52).
constexpr uint32_t DX9_SHADER_VS_CACHED = 53;
constexpr uint32_t DX9_SHADER_PS_CACHED = 8;
// Samplers and stages with a state cache.
constexpr uint32_t DX9_SHADER_STAGES = 8;

// Draw flags read by the vertex-shader selection.
enum : uint32_t {
    DX9_DRAW_NO_FOG = 0x100,
    DX9_DRAW_FLAG_8 = 0x800,   // adds object flag 0x8
};

// A shader object of one material definition. Two kinds exist: one built
// from the definition's precompiled shaders (Dx9ShaderBinaryCreate) and
// one from its texture stages through the generator (Dx9ShaderStageCreate).
class Dx9ShaderObject {
public:
    // Releases the object's device objects; with `free` also deletes it.
    virtual void Destroy(bool free) = 0;
    // Sets up pass `pass` for a draw; the result is the draw's pass data.
    virtual const void* SetupPass(uint32_t pass, void* outputs) = 0;
    virtual uint32_t PassCount() = 0;
    // The vertex shader it asks of the cache: a record id (0xFFFFFFFF for
    // a generated shader), its flags (options bits 8 and up) and its
    // stage words.
    virtual void VertexDescription(uint32_t* recordId, uint32_t* flags, uint32_t* stageCount,
                                   const uint32_t** stages) = 0;
    // 0 on failure.
    virtual uint32_t Prepare() = 0;

protected:
    virtual ~Dx9ShaderObject() = default;
};

// The shader state of a device record.
struct Dx9ShaderState {
    uint32_t renderMask[2];
    uint32_t render[64];
    uint32_t samplerMask[DX9_SHADER_STAGES];
    uint32_t sampler[DX9_SHADER_STAGES][32];
    uint32_t stageMask[DX9_SHADER_STAGES];
    uint32_t stage[DX9_SHADER_STAGES][32];
    IHostVertexShader9* vertexShader;   // current (not owned)
    IHostPixelShader9* pixelShader;     // current (not owned)
    uint32_t vertexFormat;              // current; 0xFFFFFFFF none yet
    float vsConstants[DX9_SHADER_VS_CACHED][4];
    float psConstants[DX9_SHADER_PS_CACHED][4];
    std::vector<Dx9ShaderObject*> objects;   // by material definition id
    std::vector<Dx9ShaderObject*> all;       // every object, in order of creation
    Dx9ShaderCache* cache;
};

// What a program's pass set-up hands the draw code (pointers into the
// program, valid until it is destroyed).
struct Dx9PassOutputs {
    const void* pixelMap;          // the pixel shader's constant map (a Dx9ConstantMap), or null
    uint32_t textureCount;         // textures of the pass
    const uint32_t* textures;      // per stage: an index into the material's textures, -1 none
    uint32_t stageCount;           // texture-coordinate stages
    const uint32_t* stageWords;
    const uint32_t* transformWords;   // per stage: texture-transform word, -1 none
    uint32_t passFlags;
};

// Defaults; a state without one asserts (a render state also logs "index %u").
uint32_t Dx9ShaderRenderStateDefault(uint32_t state);
uint32_t Dx9ShaderSamplerStateDefault(uint32_t state);
uint32_t Dx9ShaderStageStateDefault(uint32_t stage, uint32_t state);
// Whether a state has a default (checks of outside data before they apply).
bool Dx9ShaderRenderStateHasDefault(uint32_t state);
bool Dx9ShaderSamplerStateHasDefault(uint32_t state);

// One render state (0-63) through the cache.
void Dx9ShaderSetRenderState(Dx9Device* dev, uint32_t state, uint32_t value);
// Records of `count` words: RS0, RS1, values; mask, values.
void Dx9ShaderApplyRenderStates(Dx9Device* dev, uint32_t count, const uint32_t* record);
const uint32_t* Dx9ShaderApplySamplerStates(Dx9Device* dev, uint32_t sampler, uint32_t count,
                                            const uint32_t* record);
const uint32_t* Dx9ShaderApplyStageStates(Dx9Device* dev, uint32_t stage, uint32_t count, const uint32_t* record);

// Built-in id 0-53 of a "gr" name in the table, else 54.
uint32_t Dx9ShaderConstId(const char* name);
// The table's name of a built-in id (tests and diagnostics).
const char* Dx9ShaderConstName(uint32_t id);

// Every state back to its default, the shader cache created when missing,
// the cached constants sent again. Runs after the device is created or reset.
void Dx9ShaderReset(Dx9Device* dev);
// No pixel shader; the built-in blend, sampler-0 and stage-0 records.
void Dx9ShaderResetFixed(Dx9Device* dev);
// The definition's shader object, made on first use; null when neither
// kind can be made.
Dx9ShaderObject* Dx9ShaderGetObject(Dx9Device* dev, uint32_t definitionId);
// Null when the object has no passes, else its pass set-up result.
const void* Dx9ShaderSetPass(Dx9Device* dev, uint32_t definitionId, uint32_t pass, void* outputs, bool* lastPass);
// The options word of a draw's generated vertex shader: light counts a and
// b, the fog mode (2 with the device fog off or draw flag 0x100, else 1
// with the fade range on, else 0) and the object's flags (0x8 added by
// draw flag 0x800): a | b << 3 | fog << 6 | flags << 8, counts above 7
// taken as 7.
uint32_t Dx9ShaderVertexKey(const Dx9Device* dev, uint32_t objectFlags, uint32_t drawFlags, uint32_t dirLights,
                            uint32_t pointLights);
// Selects and sets the draw's vertex shader and uploads its engine
// constants; fills table[54] with the register words (first register |
// count << 16) of the built-in constants
// the shader reads (-1 for the others). False when no vertex shader could
// be had: the draw item is to be skipped.
struct Dx9ShaderOverride {
    uint32_t id;   // engine constant id
    float value[4];
};
bool Dx9ShaderSetVertexShader(Dx9Device* dev, uint32_t definitionId, uint32_t drawFlags, uint32_t vertexFormat,
                              uint32_t dirLights, uint32_t pointLights, const Dx9ShaderOverride* overrides,
                              uint32_t overrideCount, int32_t table[DX9_SHADER_BUILTIN_COUNT]);
// Opcode 32: 0, or 7 when the object's prepare fails.
uint32_t Dx9ShaderPrepareMaterial(Dx9Device* dev, uint32_t definitionId);
// Opcode 28 kind 8: destroys the definition's shader object.
void Dx9ShaderRelease(Dx9Device* dev, uint32_t definitionId);
// Destroys every shader object and the shader cache.
void Dx9ShaderDestroyAll(Dx9Device* dev);

// The two kinds of shader object (built with the material binaries and
// texture-stage programs: Dx9ShaderBinary.h, Dx9ShaderStage.h).
Dx9ShaderObject* Dx9ShaderBinaryCreate(Dx9Device* dev, uint32_t definitionId);
Dx9ShaderObject* Dx9ShaderStageCreate(Dx9Device* dev, uint32_t definitionId);
