// Recording fakes of the graphics engine's light, fog, post-processing,
// dynamic vertex set, texture, material and model calls, of the model
// layer's wind and of the sound system's start of a sound, as the
// environment makes them: one ordered list of calls, each with its handle
// and arguments.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

namespace envfake {

struct Call {
    std::string name;
    HHandle handle = nullptr;   // the light or zone the call acts on (or made)
    uint32_t word = 0;          // colour word, kind, flags or factor
    float a = 0, b = 0, c = 0;  // intensity, range, fog start and end, post values
    Vec3 v{};                   // direction, position or wind
    uint32_t extra = 0;         // light kind; through-transform flag
    HHandle zone = nullptr;     // the zone a light was made in
};

inline std::vector<Call> g_calls;
inline bool g_device = true;

// A dynamic vertex set's last vertices and indices (24-byte vertices) and
// the bounds it was closed with.
struct Dynaset {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    Vec3 low{}, high{};
    bool verticesOpen = false, indicesOpen = false;
};
inline std::vector<std::pair<HHandle, Dynaset>> g_dynasets;   // also the geosets
inline Vec3 g_stack[5];          // GrTrans* fakes: see EnvFakes.cpp
inline uint32_t g_caps = 0;      // the device's capability word
inline Vec3 g_scale[5];          // GrTransScaleTranslate's scale
inline std::vector<uint8_t> g_lastImage;
inline uint32_t g_blocks = 0;    // blocks encoded   // level 0 of the last texture made from an image
inline uint32_t g_readyTwo = 1, g_readyOne = 1;   // GrMaterialIsReady of two- and one-texture materials
inline bool g_dataRefused = false;                 // GrMaterialCreateFromData gives null
inline std::vector<std::string> g_constants;       // GrMatConstRegisterVector's names, the ids their indices
inline uint32_t g_state[24] = {};                  // GrDeviceGetState's other values (caps: g_caps)
inline uint32_t g_prepareRefused = 0;              // GrDevicePrepareMaterial refuses materials of this many layers
// A material of programs: its passes' pixel and vertex program byte counts,
// layer counts and blend modes, and per layer the texture, flags,
// coordinate source and transform.
struct ProgramMaterial {
    HHandle handle = nullptr;
    std::vector<uint32_t> pixelBytes, vertexBytes, layerCounts, blends;
    std::vector<HHandle> textures;
    std::vector<uint32_t> flags;
    std::vector<int32_t> sources, transforms;
};
inline std::vector<ProgramMaterial> g_programMaterials;

inline Dynaset* DynasetOf(HHandle h)
{
    for (auto& [handle, d] : g_dynasets)
        if (handle == h)
            return &d;
    return nullptr;
}

inline void Reset()
{
    g_calls.clear();
    g_device = true;
    g_dynasets.clear();
    g_caps = 0;
    g_readyTwo = g_readyOne = 1;
    g_dataRefused = false;
    for (uint32_t& v : g_state)
        v = 0;
    g_prepareRefused = 0;
    g_programMaterials.clear();
    g_lastImage.clear();
    g_blocks = 0;
}

inline std::vector<Call> CallsOf(const std::string& name)
{
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

inline std::vector<Call> CallsOn(HHandle h, const std::string& name = "")
{
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.handle == h && (name.empty() || c.name == name))
            out.push_back(c);
    return out;
}

// The rows of numbers of an oracle's text output (blank lines skipped).
inline std::vector<std::vector<double>> NumberRows(const std::string& text)
{
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<double> values;
        double v;
        while (row >> v)
            values.push_back(v);
        if (!values.empty())
            out.push_back(values);
    }
    return out;
}

} // namespace envfake
