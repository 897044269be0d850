// GuildContext: the guild window's remembered page and collapsed categories.
#include "Products/Kv/Windows/Guild/GuildContext.h"

#include "Base/rtl/Ed.h"

namespace {

GuildContext* g_context = nullptr;

} // namespace

void GuildContextCreate()
{
    // A second creation (a new in-game UI context before the game view freed
    // the old one) starts from zero as well.
    if (g_context == nullptr) g_context = new GuildContext();
    else *g_context = GuildContext();
}

void GuildContextReset()
{
    if (g_context != nullptr) *g_context = GuildContext();
}

void GuildContextDestroy()
{
    delete g_context;
    g_context = nullptr;
}

GuildContext* GuildContextGet()
{
    ED_ASSERT_MSG(g_context != nullptr, "GuildContext: asked for before it was created");
    return g_context;
}

bool GuildContextExists() { return g_context != nullptr; }
