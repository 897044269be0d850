// The test kit's fakes of the download manager, the friend list and the
// avatar calls of the character client's quest, text, agent-value and
// totals messages: each records its call in g_stateKit.calls.
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Products/Kv/Content/DnApi.h"

void DnRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags)
{
    g_stateKit.calls.push_back(StateKitCall("DnRequestFiles", {count, count > 0 ? baseIds[0] : 0, flags}));
}
