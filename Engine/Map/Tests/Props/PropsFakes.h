// Recording fakes of the model layer, the graphics calls and the map's
// visibility grids and cube maps that the props make. Model files are
// described in code (bounds, flags, collision entries, shape records,
// whether the archive would hold them); every model made records what the
// props did to it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"

namespace propfake {

struct File {
    float radius = 50.0f, top = 100.0f, bottom = 0.0f;   // vector entry 0
    uint32_t modelFlags = 0;                             // 0x40: never fades
    bool stream = true;                                  // has a collision stream
    std::vector<ModelCollisionRecord> entries;           // 16-byte collision entries
    std::vector<ModelCollisionRecord> kinds;             // shape records {u32 kind, f32 value}
    uint32_t grModels = 1;                               // graphics models per animation step
    float rayHit = INFINITY;                             // distance at which the ray test hits
    float surfaceHit = INFINITY;                         // distance at which surface 1 is hit
};

inline ModelCollisionRecord Entry(uint8_t type, uint8_t flags, uint8_t link, uint8_t second, float x, float y,
                                  float z)
{
    ModelCollisionRecord r{};
    r.bytes[0] = type;
    r.bytes[1] = flags;
    r.bytes[2] = link;
    r.bytes[3] = second;
    std::memcpy(r.bytes + 4, &x, 4);
    std::memcpy(r.bytes + 8, &y, 4);
    std::memcpy(r.bytes + 12, &z, 4);
    return r;
}

inline ModelCollisionRecord Kind(uint32_t kind, float value)
{
    ModelCollisionRecord r{};
    std::memcpy(r.bytes, &kind, 4);
    std::memcpy(r.bytes + 4, &value, 4);
    return r;
}

struct GrModel : CRefCounted {
    float hit = INFINITY;
    uint32_t rayTests = 0;
};

struct Model : CRefCounted {
    std::u16string name;
    float created[3]{};
    uint32_t createFlags = 0;
    HGrTexture textures[6]{};      // as passed (not owned)
    std::vector<std::string> calls;
    std::vector<HGrModel> gr;      // owned
    std::vector<std::pair<float, uint32_t>> animations;   // (seconds, flags)
    std::vector<uint32_t> opacities;
    HGrTexture blit[6]{};          // instance textures (owned)
    ~Model() override
    {
        for (HGrModel g : gr) HandleClose(g);
        for (HGrTexture t : blit) HandleCloseSafe(t);
    }
};

struct Texture : CRefCounted {
    std::u16string name;
    std::vector<std::vector<float>> adjusts;
};

inline std::map<std::u16string, File> g_files;
inline std::vector<HModel> g_models;                 // a reference to every model made
inline std::map<std::u16string, uint32_t> g_streamOpens;
inline std::vector<HGrTexture> g_loaded;             // a reference to every texture loaded
inline HGrTexture g_target3 = nullptr;               // post-processing target 3 (the fixture's)
inline HGrTexture g_cube = nullptr;                  // the map's cube texture (the fixture's)
inline std::vector<uint32_t> g_grids[2];             // level-3 visibility grids
inline std::vector<std::string> g_log;               // callbacks and other events
inline bool g_blit2 = true;                          // models have an instance texture on blit 2 (else 1)

inline Model* Of(HModel model)
{
    return static_cast<Model*>(HandleGet(model, 0));
}

// The model of prop index i's name made n-th (in creation order).
inline Model* Made(size_t n)
{
    return Of(g_models.at(n));
}

inline std::string Calls(const Model* m)
{
    std::string s;
    for (const std::string& c : m->calls) s += c + ";";
    return s;
}

void Reset();
void SetAllGrids(uint32_t first, uint32_t second);

} // namespace propfake
