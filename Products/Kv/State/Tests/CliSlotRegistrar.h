// The character and mission contexts in their property slots, registered as
// the game library's slot table registers them: a test program that does not
// link that table makes one of these at namespace scope.
#pragma once

#include "Base/rtl/Prop.h"
#include "Products/Kv/State/CliContext.h"

struct CliSlotRegistrar {
    CliSlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_CHARACTER, [] { return ChCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_CHARACTER, [](void* c) { ChCliContextDestroy(c); });
        PropRegisterCtor(CLI_SLOT_MISSION, [] { return MsCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_MISSION, [](void* c) { MsCliContextDestroy(c); });
    }
};
