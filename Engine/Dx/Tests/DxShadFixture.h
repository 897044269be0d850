// A Direct3D 8 device made by the engine with a scripted material source in
// place of the engine's material definitions and programs: passes of layer
// records by definition id (cut to the back end's record limit the way the
// engine's stage compiler cuts them), vertex and pixel programs by id, the
// device's constant table and the residency reports.
#pragma once

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/DxTex.h"
#include "Engine/Dx/Tests/DxDeviceFixture.h"
#include "Engine/Dx9/Tests/TexServicesFake.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStage.h"

namespace dxtest {

struct MaterialSource {
    struct Definition {
        std::vector<std::vector<GrLayerRecord>> passes;   // each ends with its blend record
        uint32_t flags = 0;
    };
    std::map<uint32_t, Definition> definitions;
    std::map<uint32_t, std::vector<uint32_t>> programs;   // tokens by program id
    std::vector<const char*> names;                        // every program's constant names
    std::vector<float> constants;                          // the device table, 4 floats each
    std::vector<std::pair<uint32_t, uint32_t>> resident;
    uint32_t lastRecords = 0;                              // records of the last pass handed out

    static MaterialSource*& Current()
    {
        static MaterialSource* current = nullptr;
        return current;
    }
    GrDdiServiceTable saved{};

    void Install()
    {
        Current() = this;
        saved = g_dxServices;
        g_dxServices.materialDefGetPass = [](uint32_t id, uint32_t pass, uint32_t* limits, GrLayerRecord* records,
                                             uint32_t* flags, uint32_t* last) -> uint32_t {
            auto it = Current()->definitions.find(id);
            if (it == Current()->definitions.end() || pass >= it->second.passes.size()) {
                limits[pass] = 2;
                *last = 1;
                return 0;
            }
            const std::vector<GrLayerRecord>& layers = it->second.passes[pass];
            const uint32_t n = std::min<uint32_t>(uint32_t(layers.size()), limits[pass]);
            for (uint32_t i = 0; i + 1 < n; ++i)
                records[i] = layers[i];
            records[n - 1] = layers.back();
            limits[pass] = n;
            *flags = it->second.flags;
            *last = pass + 1 == it->second.passes.size() ? 1 : 0;
            Current()->lastRecords = n;
            return 1;
        };
        auto program = [](uint32_t id, uint32_t* bytes, const uint8_t** data, uint32_t* count,
                          const char* const** names) {
            const std::vector<uint32_t>& tokens = Current()->programs.at(id);
            *bytes = uint32_t(tokens.size() * 4);
            *data = reinterpret_cast<const uint8_t*>(tokens.data());
            *count = uint32_t(Current()->names.size());
            *names = Current()->names.data();
        };
        g_dxServices.materialProgramGetPixel = program;
        g_dxServices.materialProgramGetVertex = program;
        g_dxServices.deviceSlotGetConstants = [](uint32_t, uint32_t* count, const float** data) {
            *count = uint32_t(Current()->constants.size() / 4);
            *data = Current()->constants.data();
        };
        g_dxServices.idSetResident = [](uint32_t, uint32_t kind, uint32_t id) {
            Current()->resident.push_back({kind, id});
        };
    }
    void Remove()
    {
        if (Current() == this)
            g_dxServices = saved;
        Current() = nullptr;
    }
};

// A texture stage: colour and alpha modes, argument flags, a collage
// texture index (-1 none) and a coordinate source.
inline GrLayerRecord Stage(uint32_t colour, uint32_t alpha, uint32_t args, int32_t texture = 0, int32_t source = 0,
                           uint32_t flags = 0)
{
    return GrLayerRecord{args, colour, alpha, flags, texture, texture == -1 ? GR_COORD_NONE : source, -1, -1, -1};
}
// The blend record that ends a pass.
inline GrLayerRecord Blend(uint32_t mode, uint32_t flags = 0, int32_t pixel = -1, int32_t vertex = -1)
{
    return GrLayerRecord{0, mode, GR_BLEND_END, flags, -1, GR_COORD_NONE, -1, pixel, vertex};
}

class DxMaterialDeviceTest : public DxDeviceTest {
protected:
    void SetUp() override
    {
        DxDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        // Engine textures from the texture tests' table (textest::g_textures).
        saved_ = g_dxServices;
        textest::Install(g_dxServices);
        DxTexProbeFormats(dev_);
        source_.Install();
    }
    void TearDown() override
    {
        source_.Remove();
        if (dev_)
            g_dxServices = saved_;
        DxDeviceTest::TearDown();
    }
    MaterialSource source_;
    GrDdiServiceTable saved_{};
};

}   // namespace dxtest
