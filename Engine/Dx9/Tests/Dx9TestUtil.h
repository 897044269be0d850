// Shared helpers of the Direct3D back ends' tests (the log catcher, chip
// identities and record calls serve both): a fixture that resets
// the Host's graphics stand-ins and unloads the run time, fabricated chip
// identities, a log catcher and a builder of record calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Bind.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Enum.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostLibrary.h"

namespace dx9test {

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
    if (Dx9BindRefCount() == 0) {
        Dx9BindAcquire();
        Dx9BindRelease();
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

// Bytes of one call to a back end's entry: records appended in order.
template <uint32_t (*Process)(uint32_t, uint32_t, const void*)>
struct CallOf {
    std::vector<uint8_t> bytes;
    template <class T>
    T& Add(uint32_t opcode, uint32_t size = sizeof(T))
    {
        size_t at = bytes.size();
        bytes.resize(at + size);
        auto* record = reinterpret_cast<T*>(bytes.data() + at);
        std::memcpy(record, &size, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(record) + 4, &opcode, 4);
        return *record;
    }
    uint32_t Run(uint32_t slot) const { return Process(slot, static_cast<uint32_t>(bytes.size()), bytes.data()); }
};
using Call = CallOf<Dx9DdiProcess>;

// Application records of a type in the input queue, which is emptied.
inline uint32_t AppMessages(uint32_t type)
{
    uint32_t count = 0;
    OsInputRecord record{};
    while (OsGetInputRecord(&record))
        count += record.type == type;
    return count;
}

class Dx9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostGfxTestReset();
        HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        Unload();
        Dx9EnumTestForgetVideoMemory();
        LogText().clear();
        LogAddSink(Sink);
    }
    void TearDown() override
    {
        LogRemoveSink(Sink);
        HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        EXPECT_EQ(Dx9BindRefCount(), 0u);
        Unload();
        HostGfxTestReset();
    }
};

}   // namespace dx9test
