// The agent doll as a plain frame for the heads-up tests: the commander
// windows the game view opens here make one, and this program's model
// fakes (GmQuestCompleteTest.cpp) stand in for the model layer the real
// doll would build on. No test here looks into the doll.
#include "Products/Kv/GameView/GmGold.h"

uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return FrCallBaseProc(record, arg, out);
}
