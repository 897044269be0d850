// GmContext: the in-game UI context's life cycle.
#include "Products/Kv/GameView/GmContext.h"

#include <memory>

#include "Base/rtl/Ed.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GvNeighbour.h"

namespace {

// Holds the single in-game UI context and creates, resets and destroys it, handling the
// neighbouring window contexts before its own record on reset and destruction.
std::unique_ptr<GmContext> g_context;

} // namespace

GmContext* GmContextPeek() { return g_context.get(); }

GmContext* GmContextGet()
{
    ED_ASSERT(g_context != nullptr);
    return g_context.get();
}

void GmContextCreate()
{
    ED_ASSERT(g_context == nullptr);
    g_context = std::make_unique<GmContext>();
}

void GmContextReset()
{
    AtnContextReset();
    GuildContextReset();
    GmHelpClearLists();
    ObContextReset();
    GmPersonClear();
    GmCtlSkListContextClear();
    // Assigning a default record keeps the object in place, so pointers from GmContextGet stay
    // valid across a reset.
    ED_ASSERT(g_context != nullptr);
    *g_context = GmContext{};
}

void GmContextDestroy()
{
    AtnContextDestroy();
    GuildContextDestroy();
    GmHelpDestroyLists();
    ObContextDestroy();
    GmPersonDestroyCollector();
    g_context.reset();
}
