// Placeholders of the avatar operations of agent values, avatar commands
// and totals until avatars are built: there are no avatars, so nothing is
// shown; the first call logs once.
#include "Engine/Agent/AgAvatarValue.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

// Satisfies calls to the avatar operations with bodies that change nothing and return at once.
// Each function passes its own name to Once and ignores its arguments, so no agent id, point or
// array handed in is checked or read. The one piece of shared state is g_logged, which starts
// false and is never set back, so the whole group writes at most one log line per program run. No
// order of calls is needed, and the functions may be called from several threads as far as that
// flag is concerned.
std::atomic<bool> g_logged{false};

// The name in the log line is that of whichever function came first. If AvCharShowGain is called
// and then AvCharValue1, the line names AvCharShowGain and the second call stays silent.
void Once(const char* name)
{
    // exchange reads the old value and stores true in one atomic step, so of two threads arriving
    // together exactly one sees false and logs. A separate load and store would let both through.
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: avatars are not available yet; %s and the other avatar value operations do nothing", name);
}

} // namespace

void AvCharValue1(uint32_t)
{
    Once("AvCharValue1");
}

void AvCharValue2(uint32_t)
{
    Once("AvCharValue2");
}

void AvCharValue3(uint32_t)
{
    Once("AvCharValue3");
}

void AvCharValue9(uint32_t)
{
    Once("AvCharValue9");
}

void AvCharValue12(uint32_t)
{
    Once("AvCharValue12");
}

void AvCharValue13(uint32_t)
{
    Once("AvCharValue13");
}

void AvCharValue19(uint32_t)
{
    Once("AvCharValue19");
}

void AvCharValue45(uint32_t)
{
    Once("AvCharValue45");
}

void AvCharValue46(uint32_t)
{
    Once("AvCharValue46");
}

void AvCharValue47(uint32_t)
{
    Once("AvCharValue47");
}

void AvCharValue49(uint32_t)
{
    Once("AvCharValue49");
}

void AvCharValue58(uint32_t)
{
    Once("AvCharValue58");
}

void AvCharValue59(uint32_t)
{
    Once("AvCharValue59");
}

void AvCharValue11(uint32_t, uint32_t)
{
    Once("AvCharValue11");
}

void AvCharValue29(uint32_t, uint32_t)
{
    Once("AvCharValue29");
}

void AvCharValue30(uint32_t, uint32_t)
{
    Once("AvCharValue30");
}

void AvCharValue31(uint32_t, uint32_t)
{
    Once("AvCharValue31");
}

void AvCharValue36(uint32_t, uint32_t)
{
    Once("AvCharValue36");
}

void AvCharValue37(uint32_t, uint32_t)
{
    Once("AvCharValue37");
}

void AvCharValue39(uint32_t, uint32_t)
{
    Once("AvCharValue39");
}

void AvCharValue61(uint32_t, uint32_t)
{
    Once("AvCharValue61");
}

void AvCharValue63(uint32_t, uint32_t)
{
    Once("AvCharValue63");
}

void AvCharValue65(uint32_t, uint32_t)
{
    Once("AvCharValue65");
}

void AvCharValue66(uint32_t, uint32_t)
{
    Once("AvCharValue66");
}

void AvCharValue4(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue4");
}

void AvCharValue38(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue38");
}

void AvCharValue50(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue50");
}

void AvCharValue60(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue60");
}

void AvCharValue20(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue20");
}

void AvCharValue22A(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue22A");
}

void AvCharValue22B(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue22B");
}

void AvCharValue22C(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue22C");
}

void AvCharValue22D(uint32_t, uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue22D");
}

void AvCharValue54(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue54");
}

void AvCharValue62(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue62");
}

void AvCharValue16(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue16");
}

void AvCharValue52(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue52");
}

// The point is not dereferenced, so a null pointer has no effect here.
void AvCharValue152(uint32_t, const AgPoint*, uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue152");
}

void AvCharValue155(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharValue155");
}

void AvGadgetCommand152(uint32_t, const AgPoint*, uint32_t, uint32_t, uint32_t)
{
    Once("AvGadgetCommand152");
}

void AvGadgetCommand155(uint32_t, uint32_t, uint32_t)
{
    Once("AvGadgetCommand155");
}

// None of the three arrays is read, so their lengths and contents do not matter to this body.
void AvCharCommand123(uint32_t, uint32_t, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*)
{
    Once("AvCharCommand123");
}

void AvCharCommand124(uint32_t)
{
    Once("AvCharCommand124");
}

// Both float pointers are left untouched; nothing is written back through them either, as they
// point to const.
void AvCharCommand125(uint32_t, const float*, const float*)
{
    Once("AvCharCommand125");
}

void AvCharShowGain(uint32_t, uint32_t)
{
    Once("AvCharShowGain");
}

void AvCharShowGainKind(uint32_t, uint32_t, uint32_t)
{
    Once("AvCharShowGainKind");
}
