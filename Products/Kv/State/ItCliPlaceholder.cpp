// Placeholders of the item client's message handlers until the item client is
// built: each logs the module's first call once and accepts the message, so
// the messages of a game are taken and dropped. Every function is in this
// one unit: a program links either all of them or a complete replacement
// (the message tests' recording fake).
#include "Products/Kv/State/ItCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

// Shared by every handler in this unit. It starts false, the first call sets it, and nothing here
// clears it again, so a process logs at most one line however many games it plays.
std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them); the
// message is accepted.
uint32_t Once(const char* name)
{
    // exchange stores true and returns the old value in one atomic step. If two threads make the
    // first call together, only one of them gets false back and logs; a separate read and write
    // could let both through. Example: if message 305 comes first, the line names ItCliMsg305, and
    // a later 299 or a second 305 stays silent.
    if (!g_logged.exchange(true))
        LogMsg(1, "ItCli: item client not available yet; %s and its other messages are dropped",
               name);
    // The result does not depend on whether this call logged, so the caller sees the same
    // acceptance for the first message and for all later ones.
    return 1;
}

} // namespace

// The handlers share one signature and leave both parameters unnamed because neither is read. Any
// pointers will do, null included, and nothing is written through the second one. Each passes its
// own name as a literal, which Once uses only if this call turns out to be the first; the names
// must therefore stay in step with the functions when handlers are added or renamed.
uint32_t ItCliMsg299(const void*, void*) { return Once("ItCliMsg299"); }
uint32_t ItCliMsg300(const void*, void*) { return Once("ItCliMsg300"); }
uint32_t ItCliMsg301(const void*, void*) { return Once("ItCliMsg301"); }
uint32_t ItCliMsg302(const void*, void*) { return Once("ItCliMsg302"); }
uint32_t ItCliMsg303(const void*, void*) { return Once("ItCliMsg303"); }
uint32_t ItCliMsg304(const void*, void*) { return Once("ItCliMsg304"); }
uint32_t ItCliMsg305(const void*, void*) { return Once("ItCliMsg305"); }
uint32_t ItCliMsg306(const void*, void*) { return Once("ItCliMsg306"); }
// The numbers are not contiguous: 307 has no handler here, and neither has 320 further down. Code
// that maps message numbers to these functions cannot compute an index as number minus 299 without
// allowing for the two gaps.
uint32_t ItCliMsg308(const void*, void*) { return Once("ItCliMsg308"); }
uint32_t ItCliMsg309(const void*, void*) { return Once("ItCliMsg309"); }
uint32_t ItCliMsg310(const void*, void*) { return Once("ItCliMsg310"); }
uint32_t ItCliMsg311(const void*, void*) { return Once("ItCliMsg311"); }
uint32_t ItCliMsg312(const void*, void*) { return Once("ItCliMsg312"); }
uint32_t ItCliMsg313(const void*, void*) { return Once("ItCliMsg313"); }
uint32_t ItCliMsg314(const void*, void*) { return Once("ItCliMsg314"); }
uint32_t ItCliMsg315(const void*, void*) { return Once("ItCliMsg315"); }
uint32_t ItCliMsg316(const void*, void*) { return Once("ItCliMsg316"); }
uint32_t ItCliMsg317(const void*, void*) { return Once("ItCliMsg317"); }
uint32_t ItCliMsg318(const void*, void*) { return Once("ItCliMsg318"); }
uint32_t ItCliMsg319(const void*, void*) { return Once("ItCliMsg319"); }
uint32_t ItCliMsg321(const void*, void*) { return Once("ItCliMsg321"); }
uint32_t ItCliMsg322(const void*, void*) { return Once("ItCliMsg322"); }
uint32_t ItCliMsg323(const void*, void*) { return Once("ItCliMsg323"); }
uint32_t ItCliMsg324(const void*, void*) { return Once("ItCliMsg324"); }
uint32_t ItCliMsg325(const void*, void*) { return Once("ItCliMsg325"); }
uint32_t ItCliMsg326(const void*, void*) { return Once("ItCliMsg326"); }
uint32_t ItCliMsg327(const void*, void*) { return Once("ItCliMsg327"); }
uint32_t ItCliMsg328(const void*, void*) { return Once("ItCliMsg328"); }
uint32_t ItCliMsg329(const void*, void*) { return Once("ItCliMsg329"); }
uint32_t ItCliMsg330(const void*, void*) { return Once("ItCliMsg330"); }
uint32_t ItCliMsg331(const void*, void*) { return Once("ItCliMsg331"); }
uint32_t ItCliMsg332(const void*, void*) { return Once("ItCliMsg332"); }
uint32_t ItCliMsg333(const void*, void*) { return Once("ItCliMsg333"); }
uint32_t ItCliMsg334(const void*, void*) { return Once("ItCliMsg334"); }
uint32_t ItCliMsg335(const void*, void*) { return Once("ItCliMsg335"); }
uint32_t ItCliMsg336(const void*, void*) { return Once("ItCliMsg336"); }
uint32_t ItCliMsg337(const void*, void*) { return Once("ItCliMsg337"); }
uint32_t ItCliMsg338(const void*, void*) { return Once("ItCliMsg338"); }
uint32_t ItCliMsg339(const void*, void*) { return Once("ItCliMsg339"); }
uint32_t ItCliMsg340(const void*, void*) { return Once("ItCliMsg340"); }
uint32_t ItCliMsg341(const void*, void*) { return Once("ItCliMsg341"); }
uint32_t ItCliMsg342(const void*, void*) { return Once("ItCliMsg342"); }
uint32_t ItCliMsg343(const void*, void*) { return Once("ItCliMsg343"); }
uint32_t ItCliMsg344(const void*, void*) { return Once("ItCliMsg344"); }
uint32_t ItCliMsg345(const void*, void*) { return Once("ItCliMsg345"); }
uint32_t ItCliMsg346(const void*, void*) { return Once("ItCliMsg346"); }
uint32_t ItCliMsg347(const void*, void*) { return Once("ItCliMsg347"); }
uint32_t ItCliMsg348(const void*, void*) { return Once("ItCliMsg348"); }
uint32_t ItCliMsg349(const void*, void*) { return Once("ItCliMsg349"); }
uint32_t ItCliMsg350(const void*, void*) { return Once("ItCliMsg350"); }
uint32_t ItCliMsg351(const void*, void*) { return Once("ItCliMsg351"); }
uint32_t ItCliMsg352(const void*, void*) { return Once("ItCliMsg352"); }
uint32_t ItCliMsg353(const void*, void*) { return Once("ItCliMsg353"); }
uint32_t ItCliMsg354(const void*, void*) { return Once("ItCliMsg354"); }
uint32_t ItCliMsg355(const void*, void*) { return Once("ItCliMsg355"); }
