// Shared pieces of the graphics tests: a fixture with a headless core and a
// clean test state, the numpy model runner, and small helpers.
#pragma once

#include "Host/Gfx/HostGfxBlit.h"
#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// A headless core for each test, released at its end; strict mode on, so
// any rule report or GL error fails the test unless it expects it.
class GfxTest : public testing::Test {
protected:
    void SetUp() override
    {
        HostGfxTestReset();
        HostGfxTestSetStrict(true);
        core_ = HostGfxCoreCreate(nullptr);
        ASSERT_NE(core_, nullptr) << HostGfxTestLogText();
    }
    void TearDown() override
    {
        HostGfxCoreRelease(core_);
        if (!expectStrictErrors_) {
            EXPECT_TRUE(HostGfxTestStrictErrors().empty()) << Joined(HostGfxTestStrictErrors());
        }
        HostGfxTestReset();
    }
    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string out;
        for (const std::string& l : lines)
            out += l + "\n";
        return out;
    }
    // A test that provokes strict reports checks them itself.
    void ExpectStrictErrors() { expectStrictErrors_ = true; }

    HostGfxCore* core_ = nullptr;
    bool expectStrictErrors_ = false;
};

// Releases a resource at the end of a scope.
template <typename T>
struct GfxRef {
    T* p = nullptr;
    ~GfxRef()
    {
        if (p != nullptr)
            p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
};

// Runs the numpy model (gfx_model.py beside the tests) on a JSON document;
// returns its report ("ok\n" when every point agrees).
inline std::string GfxModel(const std::string& json)
{
    const std::string script = "import sys\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Host/Gfx/Tests')\n"
                               "import gfx_model\n"
                               "gfx_model.main()\n";
    return KvRunPython(script, json);
}

// JSON helpers: a list of numbers, a hex string.
template <typename T>
std::string JsonList(const std::vector<T>& values)
{
    std::ostringstream out;
    out.precision(9);
    out << "[";
    for (size_t i = 0; i < values.size(); ++i)
        out << (i == 0 ? "" : ",") << +values[i];
    out << "]";
    return out.str();
}

inline std::string JsonHex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out + "\"";
}
