// Prop: property contexts. A context is a record of module slots that belongs
// to one unit of work (an event context, a worker of the file cache). The
// thread running that work makes it current, and modules then find their
// state for this unit of work in their slot instead of in globals. Modules
// register a slot constructor and destructor at start-up; creating a context
// fills every slot, destroying it empties them in reverse order. A
// process-wide default context (interactive) stands in while no context is
// current on a thread.
//
// Slots: 0 random generator, 1 recorded playback time, 2 agent manager,
// 3 event system, 5 map, 6 text system, 8 file cache, 9 message properties,
// 10 account, 11 character, 12 cinematic player, 14 gadget table, 15 guild,
// 16 item, 17 map and mission, 19 party, 22 trade.
#pragma once

#include <cstdint>

constexpr uint32_t PROP_SLOTS = 24;

enum : uint32_t {
    PROP_FLAG_INTERACTIVE = 1,  // PropCreate: the context may create graphics objects
    PROP_FLAG_BARE = 2,         // PropCreate: run no slot constructors
};

struct PropContext {
    void* slots[PROP_SLOTS];       // module state per slot, null = empty
    uint32_t nonInteractive;       // 1 when created without PROP_FLAG_INTERACTIVE
};

// Builds the state of one slot for a new context (which is current meanwhile).
typedef void* (*PropSlotCtor)();
// Releases the state of one slot (the owning context is current meanwhile).
typedef void (*PropSlotDtor)(void* state);

// The calling thread's current context, or null.
PropContext* PropGetContext();
// Makes context (or none) current for the calling thread.
void PropSetContext(PropContext* context);

// Registers the constructor of a slot (0-23). Start-up only, before contexts exist.
void PropRegisterCtor(uint32_t slot, PropSlotCtor ctor);
// Registers the destructor of a slot (0-23). Start-up only, before contexts exist.
void PropRegisterDtor(uint32_t slot, PropSlotDtor dtor);

// New zero-filled context. Unless PROP_FLAG_BARE is given, it is made current
// while the registered constructors of slots 0-23 run in order, each result
// stored in its slot; then the previous context is current again.
PropContext* PropCreate(uint32_t flags);
// Runs the registered destructors of slots 23 down to 0 for every non-empty
// slot with the context current, restores the previous context and frees it.
// The context must not be the current one (nor the default while none is).
void PropDestroy(PropContext* context);

// True when the current context (or the default one) was created interactive.
bool PropIsInteractive();

// Slot of the current context (or of the default one); slot < 24.
void* PropGetSlot(uint32_t slot);
// Sets a slot of the current context (or of the default one); slot < 24.
void PropSetSlot(uint32_t slot, void* value);
