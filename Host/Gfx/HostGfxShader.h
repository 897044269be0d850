// Shader token streams: vs_1_1 and vs_2_0, ps_1_1 to ps_2_0, in the
// Direct3D 9 dialect (dcl instructions, SM 2.0 instruction lengths and
// relative-address tokens) and the Direct3D 8 one (vs_1_1 without dcl,
// its inputs named by the declaration the front end gives). Stands for the
// runtime's shader validation at CreateVertexShader / CreatePixelShader.
//
// Invariants:
// - Token streams come from data files: nothing in them reaches an
//   assertion. The decoder reads at most `maxTokens` tokens, stops at the
//   end token, and refuses anything it cannot read; the validator refuses
//   what the runtime refuses (versions above the device's, unknown
//   opcodes and registers, the engine's macro opcodes 0xF000-0xF003,
//   register and slot limits, texture-instruction order, phase and
//   flow-control rules). A refusal is D3DERR_INVALIDCALL with its reason.
// - A created shader is immutable; it is shared by reference count
//   between its front-end object and the state blocks that bind it, and
//   carries a process-unique id that program keys use. When the last
//   reference goes, the id is queued for the device's program cache.
// - Every instruction the validator accepts can be translated
//   (HostGfxGlsl.h); the lenient switch (HostGfxTestSetLenient) keeps only
//   the decoder, for diagnosis, and a shader it lets through unvalidated
//   is never drawn.
#pragma once

#include "Host/HostCom.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum : uint8_t {
    HOST_GFX_SHADER_D3D9 = 9,   // dialects
    HOST_GFX_SHADER_D3D8 = 8,
};

// One destination or source parameter (with its address token).
struct HostGfxShaderParam {
    uint8_t type;           // HOST_D3DSPR_*
    uint16_t number;
    uint8_t mask;           // destination write mask, bit 0 = x
    uint8_t result;         // destination result modifier bits (1 saturate, 2 partial precision, 4 centroid)
    uint8_t shift;          // destination shift field (1-3 multiply, 13-15 divide)
    uint8_t swizzle;        // source: two bits a component, 0xE4 = identity
    uint8_t modifier;       // source: HOST_D3DSPSM_*
    uint8_t relative;       // source relatively addressed
    uint8_t relType;        // the address register: ADDR (a0) or LOOP (aL)
    uint8_t relNumber;
    uint8_t relComponent;   // 0-3; vs_1_1 always a0.x
};

struct HostGfxShaderInstr {
    uint16_t opcode;        // HOST_D3DSIO_*
    uint8_t controls;
    uint8_t coissue;
    uint8_t length;         // the length field as read
    uint8_t hasDst;
    uint8_t srcCount;
    uint8_t phase;          // ps_1_4: 1 after the phase marker
    HostGfxShaderParam dst;
    HostGfxShaderParam src[4];
    uint32_t usageToken;    // dcl
    uint8_t usage, usageIndex, samplerType;
    uint8_t valueCount;     // def 4, defi 4, defb 1
    uint32_t values[4];
    uint32_t offset;        // index of the instruction token in the stream
    uint32_t commentCount;  // comments: the tokens after the comment token
};

// A decoded stream.
struct HostGfxShaderCode {
    uint32_t version = 0;   // the version token
    uint8_t dialect = HOST_GFX_SHADER_D3D9;
    std::vector<uint32_t> tokens;              // the stream through its end token
    std::vector<HostGfxShaderInstr> instrs;    // in stream order, comments included
};

// What kind of texture an instruction samples on a unit.
enum : uint8_t {
    HOST_GFX_SAMPLE_NONE = 0,
    HOST_GFX_SAMPLE_ANY = 1,    // tex, texreg2rgb, ps_1_4 texld: the bound kind
    HOST_GFX_SAMPLE_2D = 2,
    HOST_GFX_SAMPLE_CUBE = 3,
};

// What a validated program reads and writes.
struct HostGfxShaderInfo {
    uint8_t major = 0, minor = 0;
    bool pixel = false;
    uint32_t constants = 0;         // float constant registers the device offers this kind
    // Float constant registers the program can read: one past the highest
    // it names, or all `constants` when it addresses them relatively (0:
    // none). Only these need uploading before a draw.
    uint32_t constantsRead = 0;
    // vertex shaders
    uint16_t inputs = 0;            // v registers declared (Direct3D 9) or mapped (Direct3D 8)
    uint8_t inputUsage[16] = {};
    uint8_t inputIndex[16] = {};
    uint8_t texOutputs = 0;         // oT registers written
    uint8_t colorOutputs = 0;       // oD0 / oD1 written
    bool fogOutput = false;
    // pixel shaders
    uint8_t texcoords = 0;          // coordinate sets read (t registers, texture instructions)
    uint8_t colors = 0;             // v0 / v1 read
    uint8_t sample[16] = {};        // HOST_GFX_SAMPLE_* per texture unit
    uint8_t projectable = 0;        // ps_1_1-1_3 units sampled by tex (honour PROJECTED)
    bool writesDepth = false;
};

// How the device asks for a shader to be checked.
struct HostGfxShaderOptions {
    uint8_t dialect = HOST_GFX_SHADER_D3D9;
    bool pixel = false;
    uint32_t maxVersion = 0;        // the device's highest version token of this kind (0: none offered)
    uint32_t vsConstants = 256;
    bool lenient = false;           // decode only
    // Direct3D 8 vertex shaders: the registers the declaration feeds and
    // the (usage, index) each stands for.
    uint16_t inputs = 0;
    uint8_t inputUsage[16] = {};
    uint8_t inputIndex[16] = {};
};

// Where the ids of released shaders wait for their device's program cache.
struct HostGfxShaderDrops {
    std::mutex lock;
    std::vector<uint32_t> ids;
};

struct HostGfxShader {
    std::atomic<uint32_t> references {1};
    uint32_t id = 0;
    HostGfxShaderCode code;
    HostGfxShaderInfo info;
    bool validated = false;                 // false: kept by the lenient switch, never drawn
    std::shared_ptr<HostGfxShaderDrops> drops;
    void* frontEnd = nullptr;               // the front end's object, destroyed with the shader
    void (*frontEndDelete)(void*) = nullptr;
};

// The tokens of a stream given without its length (the Direct3D entry
// points take only a pointer), through the first end-token word, reading
// no word past it; `max` when none is found within `max`. Decoding within
// this length never reads past the caller's buffer, whatever the stream
// holds; a comment or def whose payload holds the end-token word is then
// refused (its payload runs past the stream).
size_t HostGfxShaderTerminatedLength(const uint32_t* tokens, size_t max);
// Decodes a stream of at most `maxTokens` tokens up to its end token.
// False with the reason when it cannot be read.
bool HostGfxShaderDecode(const uint32_t* tokens, size_t maxTokens, uint8_t dialect, HostGfxShaderCode* out,
                         std::string* error);
// Checks a decoded stream against the runtime's rules and fills `info`.
// False with the reason when the runtime would refuse it.
bool HostGfxShaderValidate(const HostGfxShaderCode& code, const HostGfxShaderOptions& options,
                           HostGfxShaderInfo* info, std::string* error);
// Decodes, validates and makes a shader (one reference, a new id).
// D3DERR_INVALIDCALL with the reason for a refused stream.
HostHResult HostGfxShaderCreate(const uint32_t* tokens, size_t maxTokens, const HostGfxShaderOptions& options,
                                const std::shared_ptr<HostGfxShaderDrops>& drops, HostGfxShader** out,
                                std::string* error);
// Test switch (HostGfxTestSetLenient): creation decodes without validating.
void HostGfxShaderSetLenient(bool on);
bool HostGfxShaderLenient();
void HostGfxShaderAddRef(HostGfxShader* shader);
// The last release destroys the front end's object and queues the id.
void HostGfxShaderRelease(HostGfxShader* shader);

// The vertex shader input register that (usage, index) feeds, or -1.
int32_t HostGfxShaderInputRegister(const HostGfxShader* shader, uint32_t usage, uint32_t index);

// The program as text, one instruction a line (Tools/d3dtok.py assembles it).
std::string HostGfxShaderDisassemble(const HostGfxShaderCode& code);
// Every decoded field, one line per instruction (the grammar check).
std::string HostGfxShaderFields(const HostGfxShaderCode& code);
// "vs_1_1", "ps_2_0", ... of a version token (empty for another token).
std::string HostGfxShaderVersionName(uint32_t version);
