// Shared helpers of the Direct3D 8 back end's tests: a fixture that resets
// the Host's graphics stand-ins and unloads the run time, fabricated adapter
// profiles, record builders and a log catcher.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/DxEnum.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostDxDiag.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostLibrary.h"

namespace dxtest {

inline std::u16string& LogText()
{
    static std::u16string text;
    return text;
}
inline void Sink(int32_t, const char16_t* text)
{
    LogText() += text;
    LogText() += u"\n";
}
inline bool Logged(const char* needle)
{
    std::u16string wide(needle, needle + std::strlen(needle));
    return LogText().find(wide) != std::u16string::npos;
}

// Unloads the run time when no device holds it, so the next use loads it
// with the profile in force.
inline void Unload()
{
    if (DxBindRefCount() == 0) {
        DxBindAddRef();
        DxBindRelease();
    }
}

// The default profile with another chip identity.
inline HostGfxProfile Chip(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion)
{
    HostGfxProfile profile = *HostGfxProfileFind("default");
    profile.vendorId = vendorId;
    profile.deviceId = deviceId;
    profile.driverVersion = driverVersion;
    return profile;
}

// Bytes of one call: records appended in order.
struct Call {
    std::vector<uint8_t> bytes;
    template <class T>
    T& Add(uint32_t opcode, uint32_t size = sizeof(T))
    {
        size_t at = bytes.size();
        bytes.resize(at + size);
        auto* record = reinterpret_cast<T*>(bytes.data() + at);
        record->head.size = size;
        record->head.opcode = opcode;
        return *record;
    }
    uint32_t Run(uint32_t slot) const
    {
        return DxDdiProcess(slot, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
};

class DxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostGfxTestReset();
        HostLibrarySetBuiltinState("d3d8.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        Unload();
        DxEnumTestForgetVideoMemory();
        LogText().clear();
        LogAddSink(Sink);
    }
    void TearDown() override
    {
        LogRemoveSink(Sink);
        HostLibrarySetBuiltinState("d3d8.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        EXPECT_EQ(DxBindRefCount(), 0u);
        Unload();
        HostGfxTestReset();
    }
};

}   // namespace dxtest
