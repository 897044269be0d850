// CliContext: the per-context state of the game-state modules that keep it in
// a property slot (account 10, character 11, cinematic player 12, gadget
// table 14, guild 15, item 16, map and mission 17, party 19, trade 22). The game message library registers each pair as the slot's
// constructor and destructor before main, so every event context's property
// context gets its own module contexts.
#pragma once

// Slots of the module contexts in the property context.
enum : unsigned {
    CLI_SLOT_ACCOUNT = 10,
    CLI_SLOT_CHARACTER = 11,
    CLI_SLOT_CINEMATIC = 12,
    CLI_SLOT_GADGET = 14,
    CLI_SLOT_GUILD = 15,
    CLI_SLOT_ITEM = 16,
    CLI_SLOT_MISSION = 17,
    CLI_SLOT_PARTY = 19,
    CLI_SLOT_TRADE = 22,
};

// Each Create builds the module's context for the property context being
// created (it is current) and returns it (null: none); each Destroy releases
// a context that Create returned (null allowed: nothing happens).
void* AcctCliContextCreate();
void AcctCliContextDestroy(void* context);
void* ChCliContextCreate();
void ChCliContextDestroy(void* context);
// The cinematic player's record (CiCliContext) and the gadget table's
// (GdCliContext).
void* CiCliContextCreate();
void CiCliContextDestroy(void* context);
void* GdCliContextCreate();
void GdCliContextDestroy(void* context);
void* GuCliContextCreate();
void GuCliContextDestroy(void* context);
void* ItCliContextCreate();
void ItCliContextDestroy(void* context);
// The map and mission client's context (MsCliContext).
void* MsCliContextCreate();
void MsCliContextDestroy(void* context);
void* PyCliContextCreate();
void PyCliContextDestroy(void* context);
void* TrdCliContextCreate();
void TrdCliContextDestroy(void* context);
