// The executive interface table and its wrappers.
//
// The table is written once, under the executive lock, by the executive's
// start-up (ExeApi.cpp) before any wrapper reads it; a wrapper reaches the
// table only after ExeEnsureStarted or ExeApiInit has returned.
#include "Base/platform/ExeIo.h"

#include "Base/platform/ExeApi.h"
#include "Base/rtl/Ed.h"

#include <atomic>

namespace {

ExeInterface gTable {};
std::atomic<bool> gFilled {false};

const ExeInterface& Table()
{
    ED_ASSERT(gFilled.load(std::memory_order_acquire));
    return gTable;
}

} // namespace

void ExeIoSetInterface(const ExeInterface* table)
{
    ED_ASSERT(table != nullptr);
    ED_ASSERT(!gFilled.load(std::memory_order_acquire));
    gTable = *table;
    gFilled.store(true, std::memory_order_release);
}

const ExeInterface* ExeIoGetInterface()
{
    return gFilled.load(std::memory_order_acquire) ? &gTable : nullptr;
}

void ExeIoRun()
{
    ExeEnsureStarted();
    Table().run();
}

void ExeIoQuit()
{
    ExeEnsureStarted();
    Table().quit();
}

void ExeSleep(uint32_t ms)
{
    ExeApiInit();
    Table().sleep(ms);
}

uint32_t ExeWaitRequest(uint32_t key, uint32_t ms)
{
    ExeApiInit();
    return Table().waitRequest(key, ms);
}
