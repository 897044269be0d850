// Helpers shared by the environment's end-to-end programs (EnvPixelTest,
// EnvShowMsgTest).
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/grint.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace envkit {

// Waits until the textures of these names (read from the archive in the
// background) are ready, pumping the texture loads as frames do; a fatal
// failure when one is missing or not ready within the tests' wait.
inline void WaitForTextures(const std::vector<std::u16string>& names)
{
    std::vector<HGrTexture> textures;
    for (const std::u16string& name : names) {
        textures.push_back(GrTextureLoad(name.c_str(), 0));
        ASSERT_NE(textures.back(), nullptr);
    }
    const auto ready = [&] {
        GrTextureFrameUpdate();
        for (HGrTexture t : textures)
            if (!GrTextureIsReady(GrTextureGetRef(t)))
                return false;
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    bool done = ready();
    while (!done && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        done = ready();
    }
    for (HGrTexture t : textures)
        HandleClose(t);
    ASSERT_TRUE(done);
}

// The same for names that may be null (a null name is a fatal failure).
inline void WaitForTextures(std::initializer_list<const char16_t*> names)
{
    std::vector<std::u16string> copies;
    for (const char16_t* name : names) {
        ASSERT_NE(name, nullptr);
        copies.emplace_back(name);
    }
    WaitForTextures(copies);
}

} // namespace envkit
