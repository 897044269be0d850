// The avatar end to end's listener: a bare frame registered for the avatar
// messages the check reads, recording each with its first word.
#include "Engine/Agent/StateE2E/AvStateE2E.h"

#include <cstring>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"

std::vector<AvE2EBroadcast> g_avE2EBroadcasts;

namespace {

const uint32_t kListened[] = {0x10000007, 0x10000008, 0x10000022};

uint32_t Listen(const FrMsgRecord* record, uintptr_t arg, void*)
{
    for (uint32_t id : kListened) {
        if (record->message != id) continue;
        AvE2EBroadcast b{id, 0};
        if (arg != 0) std::memcpy(&b.first, reinterpret_cast<const void*>(arg), sizeof(b.first));
        g_avE2EBroadcasts.push_back(b);
    }
    return 0;
}

} // namespace

HFrame AvE2EListen()
{
    FrCreateRoot();
    const HFrame frame = FrCreate(0, 0, 0, Listen, 0, nullptr);
    for (uint32_t id : kListened) FrRegisterMsg(frame, id);
    return frame;
}

void AvE2EStopListening(HFrame frame)
{
    FrDestroy(frame);
    FrDestroyRoot();
    FrReleaseHandles();
}
