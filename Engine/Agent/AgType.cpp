// AgType: the registration of agent type factories in the current context's
// agent manager.
#include "Engine/Agent/AgInt.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

void AgRegisterType(uint32_t type, AgFactory factory)
{
    ED_ASSERT(type >= 1 && type <= 8);
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr) {
        LogMsg(LOG_LEVEL_ERROR, "Ag: no agent manager in this context; the factory of agent type %u is not registered", type);
        return;
    }
    mgr->types[type] = AgTypeRecord{factory, 0, 56.0f};
}
