// The DxDiag stand-in: COM initialisation (counted) and the DxDiag
// provider, which is absent: creating it answers REGDB_E_CLASSNOTREG, so
// callers take their DirectDraw path. A test switch makes a provider whose
// "DxDiag_DisplayDevices" → "0" → "szDisplayMemoryEnglish" answers a text,
// or whose GetProp throws HostGfxFault, so the callers' other branches stay
// testable.
#pragma once

#include "Host/HostCom.h"

#include <cstdint>
#include <string>

// CoInitialize / CoUninitialize: counted (every call, any thread); the
// first answers S_OK, later ones S_FALSE until the count returns to zero.
HostHResult HostCoInitialize(void* reserved);
void HostCoUninitialize();

// DXDIAG_INIT_PARAMS.
struct HostDxDiagInitParams {
    uint32_t size;            // 16 on 32-bit Windows; not checked here
    uint32_t headerVersion;   // DXDIAG_DX9_SDK_VERSION 111
    int32_t allowWhqlChecks;
    void* reserved;
};

// IDxDiagContainer (the two methods callers use; properties as text).
class IHostDxDiagContainer : public IHostUnknown {
public:
    virtual HostHResult GetChildContainer(const char16_t* name, IHostDxDiagContainer** child) = 0;
    virtual HostHResult GetProp(const char16_t* name, std::u16string* value) = 0;
};

// IDxDiagProvider.
class IHostDxDiagProvider : public IHostUnknown {
public:
    virtual HostHResult Initialize(const HostDxDiagInitParams* params) = 0;
    virtual HostHResult GetRootContainer(IHostDxDiagContainer** root) = 0;
};

// CoCreateInstance(CLSID_DxDiagProvider, null, CLSCTX_INPROC_SERVER,
// IID_IDxDiagProvider): REGDB_E_CLASSNOTREG and null unless a test made the
// provider present (HOST_REGDB_E_CLASSNOTREG is in HostCom.h).
HostHResult HostDxDiagCreateProvider(IHostDxDiagProvider** provider);

// ---- Tests --------------------------------------------------------------------------------

enum class HostDxDiagScript : uint32_t {
    ABSENT = 0,   // the default
    ANSWER = 1,   // szDisplayMemoryEnglish answers the text given
    THROW = 2,    // GetProp throws HostGfxFault
};
// Sets the provider's behaviour until the next call or HostGfxTestReset.
void HostDxDiagTestScript(HostDxDiagScript script, const char16_t* displayMemory = nullptr);
// CoInitialize and CoUninitialize calls since the last HostGfxTestReset.
uint32_t HostDxDiagTestCoInitializeCalls();
uint32_t HostDxDiagTestCoUninitializeCalls();
// Back to the defaults (called by HostGfxTestReset).
void HostDxDiagTestReset();
