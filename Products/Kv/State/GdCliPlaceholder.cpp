// Placeholders of the gadget client functions that the message stubs call, until
// the module is built: each logs the first call into the module and does
// nothing, so the messages of a game are dropped. Every function is in this
// one unit: a program links either all of them or a complete replacement
// (the message tests' recording fake).
#include "Products/Kv/State/GdCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them).
void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "GdCli: gadget client not available yet; %s and the other messages are dropped", name);
}

} // namespace

void GdCliSetEntry(uint32_t, const GdCliEntryWords*, const char16_t*) { Once("GdCliSetEntry"); }
void GdCliSetNoAvatar(uint32_t) { Once("GdCliSetNoAvatar"); }
void GdCliMsg255(uint32_t, const char16_t*) { Once("GdCliMsg255"); }
void GdCliMsg258(uint32_t, const char16_t*) { Once("GdCliMsg258"); }
void GdCliMsg259(uint32_t) { Once("GdCliMsg259"); }
void GdCliMsg260(uint32_t, uint32_t, uint32_t) { Once("GdCliMsg260"); }
void GdCliMsg261(uint32_t, uint32_t) { Once("GdCliMsg261"); }
void GdCliMsg262(uint32_t, uint32_t) { Once("GdCliMsg262"); }
void GdCliMsg263(uint32_t, uint32_t, uint32_t) { Once("GdCliMsg263"); }
void GdCliMsg264(uint32_t, uint32_t) { Once("GdCliMsg264"); }
void GdCliMsg265(uint32_t, const char16_t*) { Once("GdCliMsg265"); }
void GdCliMsg266(uint32_t, uint32_t) { Once("GdCliMsg266"); }
void GdCliMsg267(uint32_t, uint32_t) { Once("GdCliMsg267"); }
