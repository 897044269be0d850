// Placeholder of the text module's font calls until fonts and text styles
// are built: logs once and answers as the text module does with no font
// defined and the default text size: a text scale factor of 1 and the
// built-in font's line height of 14 pixels.
#include "Engine/Controls/Fr.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Fr: fonts and text styles not available yet");
}

} // namespace

float FrGetTextScale()
{
    LogOnce();
    return 1.0f;
}

float FrGetFontHeightOf(int32_t)
{
    LogOnce();
    return 14.0f * FrGetPixelUnit();
}
