// Text conversions: argument checks over the Host's text service, which
// does the converting (HostText.h).
#include "Base/platform/OsStr.h"

#include "Base/rtl/Ed.h"
#include "Host/HostText.h"

// Checks the destination and its size, then passes each conversion to the Host's text service and
// returns its result unchanged. The ANSI variants only fix the code page, so the same assertions
// cover them.
uint32_t OsGetAnsiCodePage()
{
    return HostGetAcp();
}

int32_t OsStrToNarrow(char* dst, const char16_t* src, int32_t n, uint32_t codePage)
{
    // Required even when n is 0 and only the length is wanted.
    ED_ASSERT(dst != nullptr);
    ED_ASSERT(n >= 0);
    return HostTextToNarrow(dst, n, src, codePage);
}

int32_t OsStrToAnsi(char* dst, const char16_t* src, int32_t n)
{
    return OsStrToNarrow(dst, src, n, OS_CP_ACP);
}

int32_t OsStrToWide(char16_t* dst, const char* src, int32_t n, uint32_t codePage)
{
    ED_ASSERT(dst != nullptr);
    ED_ASSERT(n >= 0);
    return HostTextToWide(dst, n, src, codePage);
}

int32_t OsStrFromAnsi(char16_t* dst, const char* src, int32_t n)
{
    return OsStrToWide(dst, src, n, OS_CP_ACP);
}
