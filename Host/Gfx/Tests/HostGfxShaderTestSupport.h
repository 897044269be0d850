// Shared pieces of the shader tests: Tools/d3dtok.py (assembler, decoder,
// interpreter and random programs, written independently of the Host's
// translator) driven through python3, and small token helpers.
#pragma once

#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostGfxDevice.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"
#include "TestSupport/KvTest.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Runs d3dtok.py's main with `args` on `input`; its standard output.
inline std::string D3dTok(const std::string& args, const std::string& input = "")
{
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "d3dtok.main(" +
                               args + ")\n";
    return KvRunPython(script, input);
}

// Hex words of a line ("fffe0101 00000001 ...").
inline std::vector<uint32_t> HexWords(const std::string& line)
{
    std::vector<uint32_t> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(uint32_t(std::strtoul(w.c_str(), nullptr, 16)));
    return out;
}

inline std::string HexLine(const std::vector<uint32_t>& words)
{
    std::string out;
    char text[16];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(text, sizeof text, "%s%08x", i == 0 ? "" : " ", words[i]);
        out += text;
    }
    return out;
}

// Assembles programs with d3dtok.py; an empty list when one fails (the
// test then fails on the count).
inline std::vector<std::vector<uint32_t>> Assemble(const std::vector<std::string>& texts)
{
    std::string input;
    for (const std::string& t : texts)
        input += t + "\n=====\n";
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "for text in sys.stdin.read().split('\\n=====\\n')[:-1]:\n"
                               "    print(' '.join('%08x' % t for t in d3dtok.assemble(text)))\n";
    std::vector<std::vector<uint32_t>> out;
    std::istringstream lines(KvRunPython(script, input));
    std::string line;
    while (std::getline(lines, line))
        out.push_back(HexWords(line));
    if (out.size() != texts.size())
        out.clear();
    return out;
}

// Float bits as a float and back.
inline float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline uint32_t BitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A program of d3dtok.py's generator with its inputs ("gen" output).
struct GenProgram {
    uint32_t index = 0;
    std::string version;
    uint32_t lanes = 0;
    std::vector<uint32_t> tokens;
    // vertex programs: declared inputs (register, usage, index) and their lanes × 4 floats
    std::vector<std::array<uint32_t, 3>> decl;
    std::vector<std::vector<float>> inputs;
    std::vector<float> consts;      // 4 floats a register
    std::vector<int32_t> ints;      // 4 a register
    std::vector<int32_t> bools;
    // pixel programs
    std::vector<std::array<uint32_t, 4>> colors;   // r, g, b, a bytes of v0 and v1
    std::vector<std::array<float, 4>> texcoords;   // sets 0-7
    struct Texture {
        uint32_t stage;
        std::string kind;            // "2d", "cube", "v8u8"
        std::vector<uint32_t> bytes; // r, g, b, a (v8u8: du, dv)
    };
    std::vector<Texture> textures;
    std::vector<std::array<float, 6>> bump;        // per stage M00, M01, M10, M11, LSCALE, LOFFSET
};

inline std::vector<GenProgram> ParsePrograms(const std::string& text)
{
    std::vector<GenProgram> out;
    std::istringstream lines(text);
    std::string line;
    auto floats = [](std::istringstream& in) {
        std::vector<float> v;
        std::string w;
        while (in >> w)
            v.push_back(FloatOf(uint32_t(std::strtoul(w.c_str(), nullptr, 16))));
        return v;
    };
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "program") {
            out.emplace_back();
            in >> out.back().index >> out.back().version >> out.back().lanes;
            continue;
        }
        if (out.empty())
            continue;
        GenProgram& p = out.back();
        if (word == "tokens") {
            std::string rest;
            std::getline(in, rest);
            p.tokens = HexWords(rest);
        } else if (word == "decl") {
            std::array<uint32_t, 3> d {};
            in >> d[0] >> d[1] >> d[2];
            p.decl.push_back(d);
        } else if (word == "input") {
            uint32_t reg = 0;
            in >> reg;
            p.inputs.push_back(floats(in));
        } else if (word == "const") {
            uint32_t reg = 0;
            in >> reg;
            for (float f : floats(in))
                p.consts.push_back(f);
        } else if (word == "int") {
            int32_t reg = 0, v = 0;
            in >> reg;
            for (int k = 0; k < 4; ++k) {
                in >> v;
                p.ints.push_back(v);
            }
        } else if (word == "bool") {
            int32_t reg = 0, v = 0;
            in >> reg >> v;
            p.bools.push_back(v);
        } else if (word == "color") {
            std::array<uint32_t, 4> c {};
            uint32_t reg = 0;
            in >> reg >> c[0] >> c[1] >> c[2] >> c[3];
            p.colors.push_back(c);
        } else if (word == "texcoord") {
            uint32_t reg = 0;
            in >> reg;
            const std::vector<float> v = floats(in);
            p.texcoords.push_back({v.at(0), v.at(1), v.at(2), v.at(3)});
        } else if (word == "texture") {
            GenProgram::Texture t;
            in >> t.stage >> t.kind;
            uint32_t b = 0;
            while (in >> b)
                t.bytes.push_back(b);
            p.textures.push_back(t);
        } else if (word == "bump") {
            uint32_t reg = 0;
            in >> reg;
            const std::vector<float> v = floats(in);
            p.bump.push_back({v.at(0), v.at(1), v.at(2), v.at(3), v.at(4), v.at(5)});
        }
    }
    return out;
}

// "got INDEX NAME HEX..." for d3dtok.py's run command.
inline std::string GotLine(uint32_t index, const std::string& name, const float* values, size_t count)
{
    std::string out = "got " + std::to_string(index) + " " + name;
    char text[16];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, " %08x", BitsOf(values[i]));
        out += text;
    }
    return out + "\n";
}

// How many random programs of a version a differential test runs:
// HOST_GFX_SHADER_PROGRAMS when set, else `fallback`.
inline uint32_t ProgramCount(uint32_t fallback)
{
    const char* v = std::getenv("HOST_GFX_SHADER_PROGRAMS");
    return v != nullptr && std::atoi(v) > 0 ? uint32_t(std::atoi(v)) : fallback;
}

// A Direct3D 9 device with float targets, shaders assembled by d3dtok.py
// and 1×1 textures of given texels.
class ShaderTest : public D3d9Test {
protected:
    void TearDown() override
    {
        for (auto& t : textures_)
            t.second->Release();
        textures_.clear();
        if (target_ != nullptr)
            target_->Release();
        target_ = nullptr;
        D3d9Test::TearDown();
    }
    // A float render target of `width` × `height` in place of the back
    // buffer, without a depth surface.
    void UseFloatTarget(uint32_t width, uint32_t height)
    {
        ASSERT_EQ(HostGfxTestCreateFloatTarget(HostD3d9DeviceCore(device_), width, height, &target_), HOST_S_OK);
        ASSERT_EQ(HostGfxDeviceSetRenderTarget(HostD3d9DeviceGfx(device_), 0, target_), HOST_S_OK);
        ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), HOST_S_OK);
    }
    std::vector<float> ReadTarget()
    {
        std::vector<float> rgba;
        EXPECT_TRUE(HostGfxReadPixels(target_, nullptr, &rgba));
        return rgba;
    }
    IHostPixelShader9* PixelShader(const std::string& text)
    {
        const std::vector<std::vector<uint32_t>> t = Assemble({text});
        IHostPixelShader9* s = nullptr;
        EXPECT_EQ(t.size(), 1u);
        if (t.size() == 1) {
            EXPECT_EQ(device_->CreatePixelShader(t[0].data(), &s), HOST_S_OK) << HostGfxTestLogText();
        }
        return s;
    }
    IHostVertexShader9* VertexShader(const std::string& text)
    {
        const std::vector<std::vector<uint32_t>> t = Assemble({text});
        IHostVertexShader9* s = nullptr;
        EXPECT_EQ(t.size(), 1u);
        if (t.size() == 1) {
            EXPECT_EQ(device_->CreateVertexShader(t[0].data(), &s), HOST_S_OK) << HostGfxTestLogText();
        }
        return s;
    }
    // Uses a 128 × 4 float target and a pixel shader that writes the
    // interpolated oT<row> in row `row` (chosen by its constants).
    void UsePointReadout()
    {
        UseFloatTarget(128, 4);
        IHostPixelShader9* ps = PixelShader("ps_2_0\ndcl t0\ndcl t1\ndcl t2\ndcl t3\ncmp r0, c0, t0, t1\n"
                                            "cmp r1, c1, t2, t3\ncmp r2, c2, r0, r1\nmov oC0, r2\n");
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(device_->SetPixelShader(ps), HOST_S_OK);
        ps->Release();
    }
    // Draws `count` points (≤ 128) from user memory four times, oT0-oT3 into
    // rows 0-3, and reads them: out[k][4 i + c] is component c of oTk of
    // vertex i. The vertex at pixel i has clip position (PointX(i, count), 1).
    std::array<std::vector<float>, 4> Points(const void* vertices, uint32_t stride, uint32_t count)
    {
        static const float select[4][12] = {{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1},
                                            {-1, -1, -1, -1, 0, 0, 0, 0, 1, 1, 1, 1},
                                            {0, 0, 0, 0, 1, 1, 1, 1, -1, -1, -1, -1},
                                            {0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1}};
        for (uint32_t out = 0; out < 4; ++out) {
            const HostD3dViewport row {0, out, count, 1, 0.0f, 1.0f};
            EXPECT_EQ(device_->SetViewport(&row), HOST_S_OK);
            EXPECT_EQ(device_->SetPixelShaderConstantF(0, select[out], 3), HOST_S_OK);
            EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_POINTLIST, count, vertices, stride), HOST_S_OK);
        }
        const std::vector<float> rgba = ReadTarget();
        std::array<std::vector<float>, 4> result;
        for (uint32_t out = 0; out < 4; ++out)
            result[out].assign(rgba.begin() + out * 128 * 4, rgba.begin() + (out * 128 + count) * 4);
        return result;
    }
    static float PointX(uint32_t i, uint32_t count) { return 2.0f * float(i) / float(count) - 1.0f; }

    // A 1×1 texture holding one texel (shared by every program asking for it).
    IHostBaseTexture9* Texture(const GenProgram::Texture& t)
    {
        std::string key = t.kind;
        for (uint32_t b : t.bytes)
            key += "," + std::to_string(b);
        const auto found = textures_.find(key);
        if (found != textures_.end())
            return found->second;
        IHostBaseTexture9* out = nullptr;
        if (t.kind == "cube") {
            IHostCubeTexture9* c = nullptr;
            EXPECT_EQ(device_->CreateCubeTexture(1, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &c, nullptr),
                      HOST_S_OK);
            for (uint32_t face = 0; face < 6; ++face) {
                HostD3dLockedRect lr {};
                EXPECT_EQ(c->LockRect(face, 0, &lr, nullptr, 0), HOST_S_OK);
                const uint32_t argb = t.bytes[3] << 24 | t.bytes[0] << 16 | t.bytes[1] << 8 | t.bytes[2];
                std::memcpy(lr.bits, &argb, 4);
                c->UnlockRect(face, 0);
            }
            out = c;
        } else {
            const bool bump = t.kind == "v8u8";
            IHostTexture9* x = nullptr;
            EXPECT_EQ(device_->CreateTexture(1, 1, 1, 0, bump ? HOST_D3DFMT_V8U8 : HOST_D3DFMT_A8R8G8B8,
                                             HOST_D3DPOOL_MANAGED, &x, nullptr),
                      HOST_S_OK);
            HostD3dLockedRect lr {};
            EXPECT_EQ(x->LockRect(0, &lr, nullptr, 0), HOST_S_OK);
            uint8_t* bits = static_cast<uint8_t*>(lr.bits);
            if (bump) {
                bits[0] = uint8_t(t.bytes[0]);
                bits[1] = uint8_t(t.bytes[1]);
            } else {
                const uint32_t argb = t.bytes[3] << 24 | t.bytes[0] << 16 | t.bytes[1] << 8 | t.bytes[2];
                std::memcpy(bits, &argb, 4);
            }
            x->UnlockRect(0);
            out = x;
        }
        textures_[key] = out;
        return out;
    }

    CHostGfxSurface* target_ = nullptr;
    std::map<std::string, IHostBaseTexture9*> textures_;
};

