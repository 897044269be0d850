// Prop: property contexts, the slot registry and the per-thread current context.

#include "Base/rtl/Prop.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// Constant-initialised, so modules may register and the random module may
// fill the default context from their own static initialisers in any order.
constinit PropSlotCtor s_ctors[PROP_SLOTS] = {};
constinit PropSlotDtor s_dtors[PROP_SLOTS] = {};
constinit PropContext s_default = {};

// The calling thread's current context (null: the default applies).
constinit thread_local PropContext* t_current = nullptr;

PropContext* Effective() {
    return t_current ? t_current : &s_default;
}

// Runs the registered destructors of the non-empty slots, 23 down to 0. A
// destructor still finds its state in the slot while it runs; the slot is
// emptied afterwards. With unregister, each destructor that ran is dropped.
void RunDestructors(PropContext* context, bool unregister) {
    for (uint32_t i = PROP_SLOTS; i-- > 0;) {
        const PropSlotDtor dtor = s_dtors[i];
        if (!context->slots[i] || !dtor)
            continue;
        dtor(context->slots[i]);
        context->slots[i] = nullptr;
        if (unregister)
            s_dtors[i] = nullptr;
    }
}

// At exit the default context's slots are released like any other context's.
struct PropExit {
    ~PropExit() {
        ED_ASSERT(t_current == nullptr || t_current == &s_default);
        RunDestructors(&s_default, true);
    }
};
PropExit s_exit;

} // namespace

PropContext* PropGetContext() {
    return t_current;
}

void PropSetContext(PropContext* context) {
    t_current = context;
}

void PropRegisterCtor(uint32_t slot, PropSlotCtor ctor) {
    ED_ASSERT(slot < PROP_SLOTS);
    s_ctors[slot] = ctor;
}

void PropRegisterDtor(uint32_t slot, PropSlotDtor dtor) {
    ED_ASSERT(slot < PROP_SLOTS);
    s_dtors[slot] = dtor;
}

PropContext* PropCreate(uint32_t flags) {
    auto* const context = static_cast<PropContext*>(MEM_ALLOC(sizeof(PropContext), MEM_FLAG_ZERO));
    context->nonInteractive = (flags & PROP_FLAG_INTERACTIVE) ? 0 : 1;
    if (flags & PROP_FLAG_BARE)
        return context;
    PropContext* const previous = t_current;
    t_current = context;
    for (uint32_t i = 0; i < PROP_SLOTS; ++i) {
        if (s_ctors[i])
            context->slots[i] = s_ctors[i]();
    }
    t_current = previous;
    return context;
}

void PropDestroy(PropContext* context) {
    ED_ASSERT(context != nullptr);
    ED_ASSERT(context != Effective());
    PropContext* const previous = t_current;
    t_current = context;
    RunDestructors(context, false);
    t_current = previous;
    MemFree(context);
}

bool PropIsInteractive() {
    return Effective()->nonInteractive == 0;
}

void* PropGetSlot(uint32_t slot) {
    ED_ASSERT(slot < PROP_SLOTS);
    return Effective()->slots[slot];
}

void PropSetSlot(uint32_t slot, void* value) {
    ED_ASSERT(slot < PROP_SLOTS);
    Effective()->slots[slot] = value;
}
