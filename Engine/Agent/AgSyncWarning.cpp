// AgSyncWarning: the switch of the position check's warning (message 24),
// which the map state turns off. A unit of its own so that the game state's
// tests can link a recording fake of it.
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMusic.h"

void AgDisableSyncWarning()
{
    if (CAgentMgr* mgr = AgMgrGet()) mgr->syncWarningOff = 1;
}
