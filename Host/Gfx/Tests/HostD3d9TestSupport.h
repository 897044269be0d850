// Shared pieces of the Direct3D 9 tests: a fixture with a headless device,
// pre-transformed vertices and quads, and read-back helpers.
#pragma once

#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/Gfx/Tests/HostGfxTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

// FVF 0x44 (XYZRHW | DIFFUSE) and 0x144 (with one texture set), as the
// performance display draws them; 0x1C4 adds a specular colour.
struct GfxColorVertex {
    float x, y, z, rhw;
    uint32_t color;
};
struct GfxTexVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
struct GfxSpecVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr uint32_t kFvfColor = HOST_D3DFVF_XYZRHW | HOST_D3DFVF_DIFFUSE;
constexpr uint32_t kFvfTex = kFvfColor | (1u << HOST_D3DFVF_TEXCOUNT_SHIFT);
constexpr uint32_t kFvfSpec = kFvfTex | HOST_D3DFVF_SPECULAR;

// Releases an interface at the end of a scope.
template <typename T>
struct D3dRef {
    T* p = nullptr;
    D3dRef() = default;
    D3dRef(const D3dRef&) = delete;
    D3dRef& operator=(const D3dRef&) = delete;
    ~D3dRef() { reset(); }
    void reset()
    {
        if (p != nullptr)
            p->Release();
        p = nullptr;
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A headless Direct3D 9 device per test (windowed, X8R8G8B8, D24S8 unless
// the test asks otherwise), strict mode on.
class D3d9Test : public testing::Test {
protected:
    void SetUp() override
    {
        HostGfxTestReset();
        HostGfxTestSetStrict(true);
        d3d_ = HostDirect3DCreate9(HOST_D3D_SDK_VERSION9);
        ASSERT_NE(d3d_, nullptr) << HostGfxTestLogText();
    }
    void TearDown() override
    {
        if (device_ != nullptr)
            device_->Release();
        device_ = nullptr;
        if (d3d_ != nullptr)
            d3d_->Release();
        if (!expectStrictErrors_) {
            std::string all;
            for (const std::string& e : HostGfxTestStrictErrors())
                all += e + "\n";
            EXPECT_EQ(all, "");
        }
        HostGfxTestReset();
    }
    static HostD3dPresentParameters9 Params(uint32_t width, uint32_t height, uint32_t depthFormat = HOST_D3DFMT_D24S8)
    {
        HostD3dPresentParameters9 pp {};
        pp.backBufferWidth = width;
        pp.backBufferHeight = height;
        pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
        pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
        pp.windowed = 1;
        pp.enableAutoDepthStencil = depthFormat != 0;
        pp.autoDepthStencilFormat = depthFormat;
        pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }
    // Creates the test's device; false (with the test failed) otherwise.
    bool MakeDevice(uint32_t width, uint32_t height, uint32_t depthFormat = HOST_D3DFMT_D24S8,
                    uint32_t behaviour = HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING)
    {
        HostD3dPresentParameters9 pp = Params(width, height, depthFormat);
        const HostHResult hr = d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, behaviour, &pp, &device_);
        EXPECT_EQ(hr, HOST_S_OK) << HostGfxTestLogText();
        return hr == HOST_S_OK;
    }
    void ExpectStrictErrors() { expectStrictErrors_ = true; }

    // The back buffer as 8-bit RGBA, row by row.
    std::vector<uint8_t> ReadBack()
    {
        D3dRef<IHostSurface9> bb;
        EXPECT_EQ(device_->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
        return ReadSurface(bb.get());
    }
    static std::vector<uint8_t> ReadSurface(IHostSurface9* surface)
    {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(surface), nullptr, &rgba));
        return rgba;
    }
    // Draws a quad (two triangles as a list) from (x0, y0) to (x1, y1)
    // with texture coordinates (u0, v0)-(u1, v1) and one colour.
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0, float v0 = 0, float u1 = 1,
                  float v1 = 1, float z = 0.0f)
    {
        const GfxTexVertex q[6] = {{x0, y0, z, 1, color, u0, v0}, {x1, y0, z, 1, color, u1, v0},
                                   {x0, y1, z, 1, color, u0, v1}, {x1, y0, z, 1, color, u1, v0},
                                   {x1, y1, z, 1, color, u1, v1}, {x0, y1, z, 1, color, u0, v1}};
        ASSERT_EQ(device_->SetFVF(kFvfTex), HOST_S_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, q, sizeof q[0]), HOST_S_OK);
    }
    // A managed A8R8G8B8 texture filled with `texels` (ARGB words, row by row).
    IHostTexture9* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels,
                               uint32_t format = HOST_D3DFMT_A8R8G8B8, uint32_t levels = 1)
    {
        IHostTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, levels, 0, format, HOST_D3DPOOL_MANAGED, &t, nullptr),
                  HOST_S_OK);
        if (t == nullptr)
            return nullptr;
        HostD3dLockedRect lr {};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), HOST_S_OK);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * uint32_t(lr.pitch), &texels[size_t(y) * width],
                        size_t(width) * 4);
        EXPECT_EQ(t->UnlockRect(0), HOST_S_OK);
        return t;
    }
    static uint32_t Pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y)
    {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    IHostDirect3D9* d3d_ = nullptr;
    IHostDevice9* device_ = nullptr;
    bool expectStrictErrors_ = false;
};

// ---- The pipeline model (gfx_pipeline.py) ------------------------------------------------------

// A JSON object from (name, number) pairs.
inline std::string JsonObject(std::initializer_list<std::pair<const char*, double>> fields)
{
    std::ostringstream out;
    out.precision(9);
    out << "{";
    bool first = true;
    for (const auto& f : fields) {
        out << (first ? "" : ",") << "\"" << f.first << "\":";
        // Whole numbers (state values, colours) exactly.
        if (f.second == double(int64_t(f.second)))
            out << int64_t(f.second);
        else
            out << f.second;
        first = false;
    }
    out << "}";
    return out.str();
}

// One scene for the model: triangles, textures, states, the colour under
// the draw, and what the device gave at some pixels.
struct ModelCheck {
    std::string name;
    std::vector<std::array<GfxSpecVertex, 3>> triangles;
    uint32_t cull = HOST_D3DCULL_NONE;
    std::vector<std::pair<uint32_t, std::string>> textures;   // stage, TextureJson
    std::vector<std::string> stages;                          // JsonObject of stage states
    std::string render = "{}";                                // JsonObject of render states
    uint32_t dest = 0;
    bool destAlpha = true;
    bool hasSpecular = true;
    std::vector<std::array<int32_t, 2>> points;
    std::vector<std::array<int32_t, 4>> got;
    int32_t tol = 0;
    std::string png;                                          // read the values from this capture
    std::vector<std::array<int64_t, 5>> lines;                // x0, y0, x1, y1, ARGB: a line check
    std::vector<std::array<int64_t, 4>> drawnOver;            // rectangles drawn over the lines later

    // A quad of two triangles from (x0, y0) to (x1, y1), as DrawQuad draws it.
    void Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, uint32_t specular = 0, float u0 = 0,
              float v0 = 0, float u1 = 1, float v1 = 1)
    {
        triangles.push_back({GfxSpecVertex {x0, y0, 0, 1, diffuse, specular, u0, v0},
                             GfxSpecVertex {x1, y0, 0, 1, diffuse, specular, u1, v0},
                             GfxSpecVertex {x0, y1, 0, 1, diffuse, specular, u0, v1}});
        triangles.push_back({GfxSpecVertex {x1, y0, 0, 1, diffuse, specular, u1, v0},
                             GfxSpecVertex {x1, y1, 0, 1, diffuse, specular, u1, v1},
                             GfxSpecVertex {x0, y1, 0, 1, diffuse, specular, u0, v1}});
    }
    // Records the device's pixel (x, y) of an RGBA8 read-back `width` wide.
    void Sample(const std::vector<uint8_t>& rgba, uint32_t width, int32_t x, int32_t y)
    {
        const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
        points.push_back({x, y});
        got.push_back({p[0], p[1], p[2], p[3]});
    }
    // Records every `step`th pixel from (x0, y0) up to (x1, y1), exclusive.
    void SampleGrid(const std::vector<uint8_t>& rgba, uint32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t step)
    {
        for (int32_t y = y0; y < y1; y += step)
            for (int32_t x = x0; x < x1; x += step)
                Sample(rgba, width, x, y);
    }
    std::string Json() const
    {
        std::ostringstream out;
        out.precision(9);
        out << "{\"name\":\"" << name << "\",\"cull\":" << cull << ",\"dest\":" << dest
            << ",\"destAlpha\":" << (destAlpha ? "true" : "false") << ",\"hasSpecular\":"
            << (hasSpecular ? "true" : "false") << ",\"tol\":" << tol << ",\"render\":" << render;
        out << ",\"triangles\":[";
        for (size_t t = 0; t < triangles.size(); ++t) {
            out << (t == 0 ? "[" : ",[");
            for (int i = 0; i < 3; ++i) {
                const GfxSpecVertex& v = triangles[t][size_t(i)];
                out << (i == 0 ? "" : ",") << "[" << v.x << "," << v.y << "," << v.z << "," << v.rhw << ","
                    << v.diffuse << "," << v.specular << "," << v.u << "," << v.v << "]";
            }
            out << "]";
        }
        out << "],\"textures\":{";
        for (size_t i = 0; i < textures.size(); ++i)
            out << (i == 0 ? "" : ",") << "\"" << textures[i].first << "\":" << textures[i].second;
        out << "},\"stages\":[";
        for (size_t i = 0; i < stages.size(); ++i)
            out << (i == 0 ? "" : ",") << stages[i];
        out << "],\"points\":[";
        for (size_t i = 0; i < points.size(); ++i)
            out << (i == 0 ? "" : ",") << "[" << points[i][0] << "," << points[i][1] << "]";
        out << "]";
        if (!png.empty())
            out << ",\"png\":\"" << png << "\"";
        if (!lines.empty()) {
            out << ",\"lines\":[";
            for (size_t i = 0; i < lines.size(); ++i)
                out << (i == 0 ? "" : ",") << "[" << lines[i][0] << "," << lines[i][1] << "," << lines[i][2] << ","
                    << lines[i][3] << "," << lines[i][4] << "]";
            out << "],\"drawnOver\":[";
            for (size_t i = 0; i < drawnOver.size(); ++i)
                out << (i == 0 ? "" : ",") << "[" << drawnOver[i][0] << "," << drawnOver[i][1] << ","
                    << drawnOver[i][2] << "," << drawnOver[i][3] << "]";
            out << "]";
        }
        out << ",\"got\":[";
        for (size_t i = 0; i < got.size(); ++i)
            out << (i == 0 ? "" : ",") << "[" << got[i][0] << "," << got[i][1] << "," << got[i][2] << ","
                << got[i][3] << "]";
        out << "]}";
        return out.str();
    }
};

// Runs gfx_pipeline.py over the checks; "ok\n" when every point agrees.
inline std::string PipelineModel(const std::vector<ModelCheck>& checks)
{
    std::string json = "{\"checks\":[";
    for (size_t i = 0; i < checks.size(); ++i)
        json += (i == 0 ? "" : ",") + checks[i].Json();
    json += "]}";
    const std::string script = "import sys\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Host/Gfx/Tests')\n"
                               "import gfx_pipeline\n"
                               "gfx_pipeline.main()\n";
    return KvRunPython(script, json);
}

// A texture for the model: its levels as the shadow holds them (read with
// READONLY locks) and the sampler states given as a JsonObject's fields
// (without the braces), e.g. "\"mag\":2,\"min\":2".
inline std::string TextureJson(IHostTexture9* texture, const char* format, const std::string& sampler)
{
    std::string out = std::string("{\"format\":\"") + format + "\",\"levels\":[";
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        HostD3dSurfaceDesc9 desc {};
        texture->GetLevelDesc(level, &desc);
        HostD3dLockedRect lr {};
        EXPECT_EQ(texture->LockRect(level, &lr, nullptr, HOST_D3DLOCK_READONLY), HOST_S_OK);
        const std::string hex =
            JsonHex(static_cast<const uint8_t*>(lr.bits), size_t(uint32_t(lr.pitch)) * desc.height);
        texture->UnlockRect(level);
        out += (level == 0 ? "" : ",") + std::string("{\"w\":") + std::to_string(desc.width) +
               ",\"h\":" + std::to_string(desc.height) + ",\"pitch\":" + std::to_string(lr.pitch) +
               ",\"hex\":" + hex + "}";
    }
    out += "]";
    if (!sampler.empty())
        out += "," + sampler;
    return out + "}";
}
