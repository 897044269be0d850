// The party client's slot-19 constructor and destructor (a unit of their own:
// the game message tests replace them with a recording fake).
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/PyCliInt.h"

void* PyCliContextCreate() { return new PyCliContext(); }

void PyCliContextDestroy(void* context)
{
    auto* ctx = static_cast<PyCliContext*>(context);
    PyCliResetOf(ctx);
    delete ctx;
}
