// GameMsgSlot: registers the property slots of the game-state modules whose
// messages this library registers (account 10, character 11, guild 15,
// item 16, map and mission 17, party 19, trade 22). Each slot's constructor and destructor only
// forward to the module's own context functions, so every property context
// that runs its constructors gets the modules' contexts and releases them
// when it is destroyed. Runs before main from this unit's registrar (the
// library is linked whole).
#include "Base/rtl/Prop.h"
#include "Products/Kv/State/CliContext.h"

namespace {

struct SlotEntry {
    uint32_t slot;
    PropSlotCtor create;
    PropSlotDtor destroy;
};

const SlotEntry kSlots[] = {
    {CLI_SLOT_ACCOUNT, [] { return AcctCliContextCreate(); }, [](void* c) { AcctCliContextDestroy(c); }},
    {CLI_SLOT_CHARACTER, [] { return ChCliContextCreate(); }, [](void* c) { ChCliContextDestroy(c); }},
    {CLI_SLOT_GUILD, [] { return GuCliContextCreate(); }, [](void* c) { GuCliContextDestroy(c); }},
    {CLI_SLOT_ITEM, [] { return ItCliContextCreate(); }, [](void* c) { ItCliContextDestroy(c); }},
    {CLI_SLOT_MISSION, [] { return MsCliContextCreate(); }, [](void* c) { MsCliContextDestroy(c); }},
    {CLI_SLOT_PARTY, [] { return PyCliContextCreate(); }, [](void* c) { PyCliContextDestroy(c); }},
    {CLI_SLOT_TRADE, [] { return TrdCliContextCreate(); }, [](void* c) { TrdCliContextDestroy(c); }},
};

// Registers every slot when constructed (a static object of this unit).
struct CGameMsgSlotRegistrar {
    CGameMsgSlotRegistrar()
    {
        for (const SlotEntry& entry : kSlots) {
            PropRegisterCtor(entry.slot, entry.create);
            PropRegisterDtor(entry.slot, entry.destroy);
        }
    }
};

const CGameMsgSlotRegistrar kSlotRegistrar;

} // namespace
