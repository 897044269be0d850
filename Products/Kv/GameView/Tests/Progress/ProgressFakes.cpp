// The progress panels' recording fakes (see the header); they come before the
// libraries on the link line and win over their definitions.
#include "Products/Kv/GameView/Tests/Progress/ProgressFakes.h"

#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"

ProgressFakes& ProgressFake()
{
    static ProgressFakes fakes;
    return fakes;
}

void ProgressFakeReset() { ProgressFake() = ProgressFakes{}; }

uint32_t CharCliGetCharTotal(uint32_t k)
{
    const auto it = ProgressFake().totals.find(k);
    return it != ProgressFake().totals.end() ? it->second : 0;
}

void CharCliGetLevelXpRange(uint32_t xp, uint32_t* start, uint32_t* next)
{
    uint32_t s = 0;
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
