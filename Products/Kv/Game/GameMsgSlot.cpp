// GameMsgSlot: registers the property slots of the modules whose messages
// this library registers: the agent manager (2), account 10, character 11,
// the cinematic player 12, the gadget table 14, guild 15, item 16, map and
// mission 17, party 19, trade 22. (Slot 3, the event context's record, is
// registered by the event system.) Each slot's constructor and destructor only
// forward to the module's own context functions, so every property context
// that runs its constructors gets the modules' contexts and releases them
// when it is destroyed. Runs before main from this unit's registrar (the
// library is linked whole).
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgMgr.h"
#include "Products/Kv/State/CliContext.h"

namespace {

struct SlotEntry {
    uint32_t slot;
    PropSlotCtor create;
    PropSlotDtor destroy;
};

const SlotEntry kSlots[] = {
    {AG_MGR_SLOT, [] { return static_cast<void*>(AgCreateManager()); },
     [](void* m) { AgDestroyManager(static_cast<CAgentMgr*>(m)); }},
    {CLI_SLOT_ACCOUNT, [] { return AcctCliContextCreate(); }, [](void* c) { AcctCliContextDestroy(c); }},
    {CLI_SLOT_CHARACTER, [] { return ChCliContextCreate(); }, [](void* c) { ChCliContextDestroy(c); }},
    {CLI_SLOT_CINEMATIC, [] { return CiCliContextCreate(); }, [](void* c) { CiCliContextDestroy(c); }},
    {CLI_SLOT_GADGET, [] { return GdCliContextCreate(); }, [](void* c) { GdCliContextDestroy(c); }},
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
