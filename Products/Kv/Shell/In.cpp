// The installer's calls made by the client's start-up. They live alone in
// this file so that the start-up's tests can link recording fakes of them
// while the installer's tests, in the same test program, use the module
// itself (InCore.cpp) under its internal names.
#include "Products/Kv/Shell/In.h"

#include "Products/Kv/Shell/InStep.h"

void InInit(const char* const* texts, const uint8_t* guid)
{
    InCoreInit(texts, guid);
}

void InReadInstallPath(uint32_t n, char16_t* out, uint32_t* scope)
{
    InCoreReadInstallPath(n, out, scope);
}

uint32_t InVerifyGameAccess()
{
    return InCoreVerifyGameAccess();
}

void InUninstall()
{
    InCoreUninstall();
}

void InGetUserDir(char16_t* out, uint32_t n)
{
    InCoreGetUserDir(out, n);
}

int32_t InGetTerritory()
{
    return InCoreGetTerritory();
}

void InSetTerritory(int32_t value)
{
    InCoreSetTerritory(value);
}
