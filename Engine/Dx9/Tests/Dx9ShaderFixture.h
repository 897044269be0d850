// Shared pieces of the shader-state and shader-cache tests: a back-end
// device record around a headless Host device (shader state reset, test
// shader objects for every definition, material constants named by a
// table), and a builder of shader records in their file layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestObject.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

namespace dx9shadertest {

// Material constant ids: "matTint" 2, "matGlow" 5, others 9.
inline uint32_t MatConstId(const char* name, uint32_t)
{
    if (std::strcmp(name, "matTint") == 0)
        return 2;
    if (std::strcmp(name, "matGlow") == 0)
        return 5;
    return 9;
}

// A shader record: header, tokens, constant words, name offsets, names.
inline std::vector<uint8_t> MakeRecord(const std::vector<uint32_t>& tokens,
                                       const std::vector<std::pair<std::string, uint32_t>>& constants)
{
    const size_t tokensAt = 28, wordsAt = tokensAt + 4 * tokens.size(), namesAt = wordsAt + 4 * constants.size();
    size_t textAt = namesAt + 4 * constants.size();
    std::vector<uint8_t> bytes(textAt);
    std::vector<uint8_t> text;
    auto put = [&bytes](size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
    if (!tokens.empty())
        std::memcpy(bytes.data() + tokensAt, tokens.data(), 4 * tokens.size());
    for (size_t i = 0; i < constants.size(); ++i) {
        put(wordsAt + 4 * i, constants[i].second);
        put(namesAt + 4 * i, uint32_t(textAt + text.size() - (namesAt + 4 * i)));
        text.insert(text.end(), constants[i].first.begin(), constants[i].first.end());
        text.push_back(0);
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize((bytes.size() + 3) & ~size_t(3));
    put(4, uint32_t(bytes.size() - 8));
    put(8, uint32_t(tokens.size()));
    put(12, uint32_t(tokensAt - 12));
    put(16, uint32_t(constants.size()));
    put(20, uint32_t(wordsAt - 20));
    put(24, uint32_t(namesAt - 24));
    return bytes;
}
inline const Dx9ShaderRecord* AsRecord(const std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<const Dx9ShaderRecord*>(bytes.data());
}

// Position-only program of the generator (m4x4 oPos, v0, c0; version 1.1).
inline std::vector<uint32_t> PositionTokens(uint32_t options = 2 << 6)
{
    std::vector<uint32_t> tokens;
    std::vector<Dx9ShaderGenConstant> map;
    Dx9ShaderGenBuild(&tokens, &map, options, 0x2, 0, nullptr, 0);
    return tokens;
}

// Log lines go to stderr too, so that death tests can match them.
inline void StderrSink(int32_t, const char16_t* text)
{
    for (const char16_t* c = text; *c != 0; ++c)
        std::fputc(char(*c), stderr);
    std::fputc('\n', stderr);
}

class Dx9ShaderFixture : public D3d9Test {
protected:
    void SetUp() override
    {
        D3d9Test::SetUp();
        BeforeDevice();
        ASSERT_TRUE(MakeDevice(64, 64));
        saved_ = g_dx9Services;
        g_dx9Services.matConstRegister = MatConstId;
        g_dx9Services.deviceSlotGetConstants = nullptr;
        Dx9TestShaderMakersOn();
        dev_.device = device_;
        dev_.boneCapacity = 10;
        Dx9ShaderReset(&dev_);
        Dx9FakeCalls().clear();
    }
    void TearDown() override
    {
        Dx9ShaderDestroyAll(&dev_);
        Dx9TestShaderMakersOff();
        g_dx9Services = saved_;
        D3d9Test::TearDown();
    }
    // Runs before the device is made (an adapter profile).
    virtual void BeforeDevice() {}
    // The definition's test object (made on first use).
    Dx9TestShaderObject* Object(uint32_t definitionId)
    {
        return static_cast<Dx9TestShaderObject*>(Dx9ShaderGetObject(&dev_, definitionId));
    }
    uint32_t Render(uint32_t state)
    {
        uint32_t value = 0xDEAD;
        EXPECT_EQ(device_->GetRenderState(state, &value), HOST_S_OK);
        return value;
    }

    Dx9Device dev_{};
    GrDdiServiceTable saved_{};
};

}   // namespace dx9shadertest
