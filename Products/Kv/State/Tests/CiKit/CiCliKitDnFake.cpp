// Fake of the cut-scene player's download hold for the programs that run the
// game library's message groups over the item client's fakes of the
// download manager (the wire and end-to-end tests, the stream benchmark).
// It records the call in CiKitCalls(), which the cut-scene end-to-end test
// reads.
#include "Products/Kv/Content/DnApi.h"

#include <string>
#include <vector>

std::vector<std::string>& CiKitCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

void DnSuspend(uint32_t flag) { CiKitCalls().push_back("DnSuspend(" + std::to_string(flag) + ")"); }
