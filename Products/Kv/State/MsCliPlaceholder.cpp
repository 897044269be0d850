// Placeholders of the map and mission client's message handlers until that
// client is built: each logs the module's first call once and accepts the message, so
// the messages of a game are taken and dropped. Every function is in this
// one unit: a program links either all of them or a complete replacement
// (the message tests' recording fake).
#include "Products/Kv/State/MsCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

// Stands in for the whole set of message handlers: each one passes its own name to Once, ignores
// both of its arguments and returns 1. The flag is the only state, and the handlers share it, so
// one log line covers the unit for the life of the program and names just the handler that
// happened to be called first.
std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them); the
// message is accepted.
uint32_t Once(const char* name)
{
    // The exchange sets the flag and reads its old value in one atomic step, so a single caller
    // sees false even if two threads arrive together. A separate test and store could log twice.
    if (!g_logged.exchange(true))
        LogMsg(1, "MsCli: map and mission client not available yet; %s and its other messages are dropped",
               name);
    // The result is 1 on the first call and on later ones alike, so a caller cannot tell from it
    // that the message was dropped.
    return 1;
}

} // namespace

// The two pointers are left unnamed because nothing reads them; a null in either makes no
// difference here.
uint32_t MsCliMsg356(const void*, void*) { return Once("MsCliMsg356"); }
// From here to 367 the tournament messages are dropped, so no list, entry or stage is stored and
// no reminder is worked out.
uint32_t MsCliMsg357(const void*, void*) { return Once("MsCliMsg357"); }
uint32_t MsCliMsg358(const void*, void*) { return Once("MsCliMsg358"); }
uint32_t MsCliMsg359(const void*, void*) { return Once("MsCliMsg359"); }
uint32_t MsCliMsg360(const void*, void*) { return Once("MsCliMsg360"); }
uint32_t MsCliMsg361(const void*, void*) { return Once("MsCliMsg361"); }
uint32_t MsCliMsg362(const void*, void*) { return Once("MsCliMsg362"); }
uint32_t MsCliMsg363(const void*, void*) { return Once("MsCliMsg363"); }
uint32_t MsCliMsg364(const void*, void*) { return Once("MsCliMsg364"); }
uint32_t MsCliMsg365(const void*, void*) { return Once("MsCliMsg365"); }
uint32_t MsCliMsg366(const void*, void*) { return Once("MsCliMsg366"); }
uint32_t MsCliMsg367(const void*, void*) { return Once("MsCliMsg367"); }
uint32_t MsCliMsg368(const void*, void*) { return Once("MsCliMsg368"); }
uint32_t MsCliMsg369(const void*, void*) { return Once("MsCliMsg369"); }
uint32_t MsCliMsg370(const void*, void*) { return Once("MsCliMsg370"); }
uint32_t MsCliMsg371(const void*, void*) { return Once("MsCliMsg371"); }
uint32_t MsCliMsg372(const void*, void*) { return Once("MsCliMsg372"); }
uint32_t MsCliMsg373(const void*, void*) { return Once("MsCliMsg373"); }
uint32_t MsCliMsg374(const void*, void*) { return Once("MsCliMsg374"); }
uint32_t MsCliMsg375(const void*, void*) { return Once("MsCliMsg375"); }
uint32_t MsCliMsg376(const void*, void*) { return Once("MsCliMsg376"); }
uint32_t MsCliMsg377(const void*, void*) { return Once("MsCliMsg377"); }
uint32_t MsCliMsg378(const void*, void*) { return Once("MsCliMsg378"); }
uint32_t MsCliMsg379(const void*, void*) { return Once("MsCliMsg379"); }
uint32_t MsCliMsg380(const void*, void*) { return Once("MsCliMsg380"); }
uint32_t MsCliMsg381(const void*, void*) { return Once("MsCliMsg381"); }
uint32_t MsCliMsg382(const void*, void*) { return Once("MsCliMsg382"); }
// The numbers skip 383, and further down 397. Dropping 384 also means that MsCliManStartOfMap is
// not called from here.
uint32_t MsCliMsg384(const void*, void*) { return Once("MsCliMsg384"); }
uint32_t MsCliMsg385(const void*, void*) { return Once("MsCliMsg385"); }
uint32_t MsCliMsg386(const void*, void*) { return Once("MsCliMsg386"); }
uint32_t MsCliMsg387(const void*, void*) { return Once("MsCliMsg387"); }
uint32_t MsCliMsg388(const void*, void*) { return Once("MsCliMsg388"); }
uint32_t MsCliMsg389(const void*, void*) { return Once("MsCliMsg389"); }
uint32_t MsCliMsg390(const void*, void*) { return Once("MsCliMsg390"); }
uint32_t MsCliMsg391(const void*, void*) { return Once("MsCliMsg391"); }
uint32_t MsCliMsg392(const void*, void*) { return Once("MsCliMsg392"); }
uint32_t MsCliMsg393(const void*, void*) { return Once("MsCliMsg393"); }
uint32_t MsCliMsg394(const void*, void*) { return Once("MsCliMsg394"); }
uint32_t MsCliMsg395(const void*, void*) { return Once("MsCliMsg395"); }
uint32_t MsCliMsg396(const void*, void*) { return Once("MsCliMsg396"); }
// Neither 398 nor 399 is passed on to MsCliObserveMsg, so this unit collects and publishes no
// observed matches.
uint32_t MsCliMsg398(const void*, void*) { return Once("MsCliMsg398"); }
uint32_t MsCliMsg399(const void*, void*) { return Once("MsCliMsg399"); }
uint32_t MsCliMsg400(const void*, void*) { return Once("MsCliMsg400"); }
// 401 to 404 add, remove, update and retitle objectives in the real client; here they change no
// slot.
uint32_t MsCliMsg401(const void*, void*) { return Once("MsCliMsg401"); }
uint32_t MsCliMsg402(const void*, void*) { return Once("MsCliMsg402"); }
uint32_t MsCliMsg403(const void*, void*) { return Once("MsCliMsg403"); }
uint32_t MsCliMsg404(const void*, void*) { return Once("MsCliMsg404"); }
uint32_t MsCliMsg405(const void*, void*) { return Once("MsCliMsg405"); }
uint32_t MsCliMsg406(const void*, void*) { return Once("MsCliMsg406"); }
uint32_t MsCliMsg407(const void*, void*) { return Once("MsCliMsg407"); }
uint32_t MsCliMsg408(const void*, void*) { return Once("MsCliMsg408"); }
uint32_t MsCliMsg409(const void*, void*) { return Once("MsCliMsg409"); }
uint32_t MsCliMsg410(const void*, void*) { return Once("MsCliMsg410"); }
uint32_t MsCliMsg411(const void*, void*) { return Once("MsCliMsg411"); }
// ItCliEnableFileNotify is not called from here, so this message does not start the item client's
// notifications.
uint32_t MsCliMsg412(const void*, void*) { return Once("MsCliMsg412"); }
uint32_t MsCliMsg413(const void*, void*) { return Once("MsCliMsg413"); }
uint32_t MsCliMsg414(const void*, void*) { return Once("MsCliMsg414"); }
uint32_t MsCliMsg415(const void*, void*) { return Once("MsCliMsg415"); }
uint32_t MsCliMsg416(const void*, void*) { return Once("MsCliMsg416"); }
uint32_t MsCliMsg417(const void*, void*) { return Once("MsCliMsg417"); }
uint32_t MsCliMsg418(const void*, void*) { return Once("MsCliMsg418"); }
