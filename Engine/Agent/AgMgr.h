// AgMgr: the agent manager, one per property context in slot 2.
#pragma once

struct CAgentMgr;

// The property slot of the agent manager.
constexpr unsigned AG_MGR_SLOT = 2;

// Allocates and constructs the agent manager of a new property context (the
// constructor registered for slot 2); null when none could be made.
CAgentMgr* AgCreateManager();
// Destroys and frees a manager (null: nothing); the destructor of slot 2.
void AgDestroyManager(CAgentMgr* manager);
