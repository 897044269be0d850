// AvGadgetPending: the items that gadgets hold until an activation of the
// holder ends: pairs of {item agent, holder agent}.
#include <utility>
#include <vector>

#include "Engine/Agent/AvGadget.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"

namespace {

std::vector<std::pair<uint32_t, uint32_t>>& Pending()
{
    static std::vector<std::pair<uint32_t, uint32_t>> pending;
    return pending;
}

} // namespace

void AvGadgetAddPending(IAgentView::CAvatar*, uint32_t item, uint32_t holder)
{
    Pending().emplace_back(item, holder);
}

void AvGadgetTakePending(CGadgetAvatar* g)
{
    auto& pending = Pending();
    for (size_t i = 0; i < pending.size();) {
        if (pending[i].second != g->agent) {
            ++i;
            continue;
        }
        if (CAvatar* item = AvManagerGetItem(pending[i].first)) ItemAvatarRelease(item, 1);
        pending[i] = pending.back();
        pending.pop_back();
    }
}

void AvGadgetFreePending()
{
    std::vector<std::pair<uint32_t, uint32_t>>().swap(Pending());
}
