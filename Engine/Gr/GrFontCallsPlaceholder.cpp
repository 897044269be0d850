// Placeholder of the font calls until fonts are built: no font object can
// exist yet. Creation gives no font, a measurement takes every character at
// no width (so a layout always advances through its text) and no text model
// is built; each call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrFont.h"

namespace {

void LogFontsOnce(std::atomic<bool>* logged, const char* name)
{
    if (!logged->exchange(true)) LogMsg(1, "%s: placeholder, fonts are not built", name);
}

std::atomic<bool> g_create{false}, g_builtin{false}, g_range{false}, g_size{false}, g_measure{false}, g_build{false};

}  // namespace

HGrFont GrFontCreate(uint32_t, const uint32_t*)
{
    LogFontsOnce(&g_create, "GrFontCreate");
    return nullptr;
}

HGrFont GrFontCreateBuiltin()
{
    LogFontsOnce(&g_builtin, "GrFontCreateBuiltin");
    return nullptr;
}

void GrFontAddRange(HGrFont, uint32_t, uint32_t, const char16_t*) { LogFontsOnce(&g_range, "GrFontAddRange"); }

void GrFontGetSize(HGrFont, uint32_t* out)
{
    LogFontsOnce(&g_size, "GrFontGetSize");
    out[0] = 0;
    out[1] = 0;
}

void GrFontMeasure(HGrFont, const char16_t* text, int32_t length, float, float, uint32_t, uint32_t* count,
                   float* width)
{
    LogFontsOnce(&g_measure, "GrFontMeasure");
    uint32_t n = 0;
    while ((length < 0 || n < static_cast<uint32_t>(length)) && text != nullptr && text[n] != 0) ++n;
    if (count != nullptr) *count = n;
    if (width != nullptr) *width = 0.0f;
}

HGrModel GrFontBuildModel(HGrFont, const char16_t*, int32_t, float, const float*, const float*, const uint32_t*,
                          uint32_t)
{
    LogFontsOnce(&g_build, "GrFontBuildModel");
    return nullptr;
}
