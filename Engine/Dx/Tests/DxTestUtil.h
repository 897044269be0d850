// Shared helpers of the Direct3D 8 back end's tests: a fixture that resets
// the Host's graphics stand-ins and unloads the run time; the log catcher,
// chip identities and record calls are the Direct3D 9 tests' own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/DxEnum.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostDxDiag.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostLibrary.h"

namespace dxtest {

using dx9test::AppMessages;
using dx9test::Chip;
using dx9test::Logged;
using dx9test::LogText;
using dx9test::Sink;
using Call = dx9test::CallOf<DxDdiProcess>;

// Unloads the run time when no device holds it, so the next use loads it
// with the profile in force.
inline void Unload()
{
    if (DxBindRefCount() == 0) {
        DxBindAddRef();
        DxBindRelease();
    }
}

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
