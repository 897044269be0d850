// The progress panels' recording fakes (see the header); they come before the
// libraries on the link line and win over their definitions.
#include "Products/Kv/GameView/Tests/Progress/ProgressFakes.h"

#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"

ProgressFakes& ProgressFake()
{
    // One instance, built on the first call, backs all the fakes here, so what a test writes
    // through the reference is what the next faked call reads.
    static ProgressFakes fakes;
    return fakes;
}

// Assigns in place: references to the struct stay good, but pointers into its containers, such as
// a name's words, do not.
void ProgressFakeReset() { ProgressFake() = ProgressFakes{}; }

uint32_t CharCliGetCharTotal(uint32_t k)
{
    const auto it = ProgressFake().totals.find(k);
    return it != ProgressFake().totals.end() ? it->second : 0;
}

void CharCliGetLevelXpRange(uint32_t xp, uint32_t* start, uint32_t* next)
{
    uint32_t s = 0;
    // The starts must ascend, as the first one above xp ends the search. With {1000, 3000}, xp
    // 1000 gives 1000 and 3000, and xp 3000 gives 3000 and 0xFFFFFFFF.
    for (const uint32_t level : ProgressFake().levelStarts) {
        if (xp < level) {
            *start = s;
            *next = level;
            return;
        }
        s = level;
    }
    *start = s;
    *next = 0xFFFFFFFFu;
}

void CharCliSendRequest27(uint32_t kind, uint32_t agent) { ProgressFake().callOuts.push_back({kind, agent}); }

bool GmChatIsAction148Held() { return ProgressFake().callKey; }

bool PyCliIsFlag6() { return ProgressFake().flag6; }
bool PyCliIsFlag7() { return ProgressFake().flag7; }
bool PyCliHasPendingRequest() { return ProgressFake().pending; }
void PyCliCancelRequest() { ++ProgressFake().cancels; }

const PyCliPlayer* PyCliGetPartyPlayer(uint32_t party, uint32_t k)
{
    // Shared by all calls: a later successful call overwrites what an earlier returned pointer
    // shows.
    static PyCliPlayer player;
    if (party != 0 || k != 0 || ProgressFake().firstPlayer == 0) return nullptr;
    player = PyCliPlayer{ProgressFake().firstPlayer, 0, 0};
    return &player;
}

EncodedText CharCliGetPlayerName(uint32_t n)
{
    const auto it = ProgressFake().names.find(n);
    // Only the pointer goes out, so the stored words must include their terminator.
    return it != ProgressFake().names.end() ? it->second.data() : nullptr;
}

uint32_t MsCliGetClockValue(uint32_t* out)
{
    *out = ProgressFake().hasClock ? ProgressFake().clockMs : 0;
    // hasClock alone decides: a clock standing at 0 ms still returns 1.
    return ProgressFake().hasClock ? 1 : 0;
}

uint32_t MsCliGetMapKind() { return ProgressFake().mapKind; }

uint32_t ScoreBoxAreaProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_MEASURE) {
        if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = ProgressFake().scoreSize[0];
            m->size[1] = ProgressFake().scoreSize[1];
            // Returning here keeps the base proc from handling a measure already answered.
            return 0;
        }
    }
    return FrCallBaseProc(record, arg, out);
}
