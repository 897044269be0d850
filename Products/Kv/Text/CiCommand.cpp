// CiCommand: the cinematic script command table.
#include "Products/Kv/Text/CiCommand.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {
// Static storage starts out zeroed, so a command reads as null until CiCommandSetParams stores a
// list for it. Only the pointer is kept, so the list must outlive its use here.
const CiCommandParamList* g_params[CI_COMMAND_COUNT];
} // namespace

const CiCommandParamList* CiCommandGetParams(uint32_t command)
{
    if (command >= CI_COMMAND_COUNT) {
        LogMsg(LOG_LEVEL_WARNING, "CiCommand: script command %u is not a command", command);
        return nullptr;
    }
    return g_params[command];
}

void CiCommandSetParams(uint32_t command, const CiCommandParamList* params)
{
    ED_ASSERT(command < CI_COMMAND_COUNT);
    g_params[command] = params;
}
