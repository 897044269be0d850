// The avatar end to end's listener: a bare frame registered for the avatar
// messages the check reads, recording each with its first word.
#include "Engine/Agent/StateE2E/AvStateE2E.h"

#include <cstring>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"

std::vector<AvE2EBroadcast> g_avE2EBroadcasts;

namespace {

// The messages and the words of their records.
const struct {
    uint32_t id;
    uint32_t words;
} kListened[] = {{0x10000007, 1}, {0x10000008, 1}, {0x10000022, 1}, {0x10000009, 3}, {0x1000001d, 3}};

uint32_t Listen(const FrMsgRecord* record, uintptr_t arg, void*)
{
    for (const auto& listened : kListened) {
        if (record->message != listened.id) continue;
        AvE2EBroadcast b{listened.id, 0, {0, 0, 0}};
        if (arg != 0) std::memcpy(b.words, reinterpret_cast<const void*>(arg), listened.words * sizeof(uint32_t));
        b.first = b.words[0];
        g_avE2EBroadcasts.push_back(b);
    }
    return 0;
}

} // namespace

HFrame AvE2EListen()
{
    FrCreateRoot();
    const HFrame frame = FrCreate(0, 0, 0, Listen, 0, nullptr);
    for (const auto& listened : kListened) FrRegisterMsg(frame, listened.id);
    return frame;
}

void AvE2EStopListening(HFrame frame)
{
    FrDestroy(frame);
    FrDestroyRoot();
    FrReleaseHandles();
}
