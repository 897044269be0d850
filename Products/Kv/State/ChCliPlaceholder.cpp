// Placeholders of the character client's message functions until the
// character client is built: each logs its first call and does nothing, so
// the character messages of a game are accepted and dropped. Every function
// is in this one unit: a program links either all of them or a complete
// replacement (the message tests' recording fake).
#include "Products/Kv/State/ChCli.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

// Accepts the character client's calls without acting on them. Each function leaves its arguments
// unread and hands its own name to Once, which lets a single log line through for the whole unit.
// This flag is the only state the functions share, so they can be called in any order and no call
// affects a later one beyond silencing the log. They return nothing, so a caller cannot tell from
// the call that its message was dropped.
std::atomic<bool> g_logged{false};

// Logs the first call into the character client (one line for all of them).
void Once(const char* name)
{
    // The exchange sets the flag and returns its old value in one atomic step, so two threads
    // arriving together still produce one line. If ChCliMsg37 comes first it reads false and is
    // named in the log; a ChCliMsg38 after it reads true and stays silent. The flag is not set
    // back here, so the line appears at most once per run of the program.
    if (!g_logged.exchange(true))
        LogMsg(1, "ChCli: character client not available yet; %s and the other character messages are dropped", name);
}

} // namespace

// The parameters are left unnamed because nothing uses them, which also avoids unused-parameter
// warnings. The name is a literal typed by hand, so renaming a function means changing its string
// too, or the log would name the wrong call.
void ChCliMsg37(const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg37"); }
void ChCliMsg38(const char16_t*) { Once("ChCliMsg38"); }
void ChCliMsg39(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg39"); }
void ChCliMsg40(const char16_t*) { Once("ChCliMsg40"); }
void ChCliMsg41(uint32_t, uint32_t) { Once("ChCliMsg41"); }
void ChCliMsg42(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg42"); }
// The six attribute functions keep no points or values, so a set is accepted even when no create
// came before it.
void ChCliAttribAnswer(uint32_t, uint32_t) { Once("ChCliAttribAnswer"); }
void ChCliAttribCreate(uint32_t, uint32_t, uint32_t) { Once("ChCliAttribCreate"); }
void ChCliAttribSetPoints(uint32_t, uint32_t) { Once("ChCliAttribSetPoints"); }
void ChCliAttribSetValue2(uint32_t, uint32_t) { Once("ChCliAttribSetValue2"); }
// The three arrays are not read, so neither their length nor a null pointer matters here. A real
// body would have to settle both.
void ChCliAttribSetAllFromServer(uint32_t, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*)
{
    Once("ChCliAttribSetAllFromServer");
}
void ChCliAttribSetOne(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliAttribSetOne"); }
void ChCliMsg49(const char16_t*, const char16_t*, uint32_t, uint32_t) { Once("ChCliMsg49"); }
void ChCliMsg50(uint32_t) { Once("ChCliMsg50"); }
// No list of effects is kept, so adds and removes need not pair up: removing something that was
// not added does the same as removing something that was.
void BuffSourceAdd(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Once("BuffSourceAdd"); }
void BuffSourceRemove(uint32_t, uint32_t) { Once("BuffSourceRemove"); }
void BuffTargetAdd(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Once("BuffTargetAdd"); }
// Nothing is timed in this unit: this function and BuffTargetExtendTimed start no clock, so no
// expiry follows later.
void ChCliBuffAddTimed(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliBuffAddTimed"); }
void BuffTargetExtendTimed(uint32_t, uint32_t, uint32_t, uint32_t) { Once("BuffTargetExtendTimed"); }
void BuffTargetRemove(uint32_t, uint32_t) { Once("BuffTargetRemove"); }
void ChCliMsg57(uint32_t, uint32_t) { Once("ChCliMsg57"); }
void ChCliMsg58(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg58"); }
// The position is taken by pointer and not dereferenced, so this unit does not depend on the
// layout of ChCliPos.
void ChCliMsg59(const ChCliPos*, uint32_t, uint32_t) { Once("ChCliMsg59"); }
void ChCliMsg60(uint32_t, uint32_t) { Once("ChCliMsg60"); }
// None of the three strings is copied or kept, so the caller's buffers are free for reuse as soon
// as the call returns.
void ChCliMsg61(uint32_t, const ChCliPos*, uint32_t, uint32_t, const char16_t*, const char16_t*, const char16_t*,
                uint32_t)
{
    Once("ChCliMsg61");
}
void ChCliMsg62(uint32_t) { Once("ChCliMsg62"); }
void ChCliMsg63(uint32_t, const uint32_t*) { Once("ChCliMsg63"); }
void ChCliMsg64(uint32_t, const char16_t*, const char16_t*) { Once("ChCliMsg64"); }
void ChCliMsg65(uint32_t, const ChCliPos*, uint32_t) { Once("ChCliMsg65"); }
void ChCliMsg66(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg66"); }
// The numbers in the names are not continuous: there is no ChCliMsg67 here, nor a ChCliMsg73,
// ChCliMsg115 or ChCliMsg147. Do not work out a function's number by counting definitions.
void ChCliMsg68(uint32_t, uint32_t, const char16_t*, const char16_t*, const char16_t*, uint32_t) { Once("ChCliMsg68"); }
void ChCliMsg69(uint32_t, const ChCliPos*, uint32_t) { Once("ChCliMsg69"); }
void ChCliMsg70(uint32_t) { Once("ChCliMsg70"); }
void ChCliMsg71(uint32_t, const ChCliPos*, uint32_t) { Once("ChCliMsg71"); }
void ChCliMsg72(uint32_t, const char16_t*) { Once("ChCliMsg72"); }
void ChCliMsg74(uint32_t, const uint32_t*, const char16_t*) { Once("ChCliMsg74"); }
void ChCliMsg75(uint32_t, const uint32_t*) { Once("ChCliMsg75"); }
void ChCliMsg76(uint32_t, const char16_t*) { Once("ChCliMsg76"); }
// Takes one more leading number than ChCliMsg74, with the same array and string after it. The two
// are easy to mix up when editing, but the compiler rejects a call that has the wrong number of
// arguments.
void ChCliMsg77(uint32_t, uint32_t, const uint32_t*, const char16_t*) { Once("ChCliMsg77"); }
void ChCliMsg78(uint32_t) { Once("ChCliMsg78"); }
void ChCliMsg79(uint32_t) { Once("ChCliMsg79"); }
void ChCliMsg80(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg80"); }
void ChCliMsg81(const char16_t*) { Once("ChCliMsg81"); }
void ChCliMsg82(uint32_t, uint32_t) { Once("ChCliMsg82"); }
void ChCliMsg83(uint32_t, const char16_t*, uint32_t) { Once("ChCliMsg83"); }
void ChCliMsg84(const char16_t*, const char16_t*, uint32_t) { Once("ChCliMsg84"); }
void ChCliMsg85(uint32_t, uint32_t) { Once("ChCliMsg85"); }
void ChCliMsg86(uint32_t, uint32_t) { Once("ChCliMsg86"); }
void ChCliMsg87(uint32_t, uint32_t) { Once("ChCliMsg87"); }
// Neither this nor the mask version stores anything, so no skill becomes disabled and a later mask
// has no earlier setting to replace.
void ChCliSkillSetDisabled(uint32_t, uint32_t, uint32_t) { Once("ChCliSkillSetDisabled"); }
void ChCliSkillSetDisabledMask(uint32_t, uint32_t) { Once("ChCliSkillSetDisabledMask"); }
// Gives no movement order; the agent and the point are both ignored.
void CommandMoveToPoint(uint32_t, const ChCliPos*) { Once("CommandMoveToPoint"); }
void ChCliMsg91(const ChCliPos*) { Once("ChCliMsg91"); }
// Begin and End are independent here: an End with no Begin before it is accepted, and a Begin with
// no End leaves nothing open.
void ChCliSkillActivateBegin(uint32_t, uint32_t, uint32_t) { Once("ChCliSkillActivateBegin"); }
void ChCliSkillActivateEnd(uint32_t) { Once("ChCliSkillActivateEnd"); }
void ChCliMsg94(uint32_t) { Once("ChCliMsg94"); }
void ChCliMsg95(uint32_t, uint32_t) { Once("ChCliMsg95"); }
void ChCliMsg96(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg96"); }
void ChCliMsg97(uint32_t, const uint32_t*) { Once("ChCliMsg97"); }
void ChCliMsg98(uint32_t, const uint32_t*) { Once("ChCliMsg98"); }
void ChCliMsg99(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg99"); }
void ChCliMsg100(uint32_t) { Once("ChCliMsg100"); }
void ChCliMsg101(uint32_t) { Once("ChCliMsg101"); }
// No hero table stands behind these functions, so activating, enabling or disabling a hero whose
// data was not added is no error here.
void HeroActivate(uint32_t, uint32_t, uint32_t, uint32_t) { Once("HeroActivate"); }
// Nine numbers of the same type come first. Swapping two of them in a call still compiles, so the
// order has to be checked by hand when a body is written.
void HeroDataAdd(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 const uint32_t*, const uint32_t*, const char16_t*)
{
    Once("HeroDataAdd");
}
void HeroDeactivate(uint32_t) { Once("HeroDeactivate"); }
void HeroDisable(uint32_t) { Once("HeroDisable"); }
void HeroEnable(uint32_t) { Once("HeroEnable"); }
// The entries are not walked, so a zero count or a null pointer has no effect.
void ChCliMsg108(uint32_t, uint32_t, const ChCliHeroPoolEntry*) { Once("ChCliMsg108"); }
void HeroSetValue6(uint32_t, uint32_t) { Once("HeroSetValue6"); }
void ChCliMsg110(uint32_t, const char16_t*, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg110"); }
void ChCliMsg111(uint32_t) { Once("ChCliMsg111"); }
void ChCliMsg112(uint32_t) { Once("ChCliMsg112"); }
void ChCliMsg113(uint32_t) { Once("ChCliMsg113"); }
void ChCliMsg114(const ChCliTextNotice*) { Once("ChCliMsg114"); }
void ChCliMsg116(const char16_t*) { Once("ChCliMsg116"); }
void ChCliMsg117(uint32_t) { Once("ChCliMsg117"); }
void ChCliMsg118(uint32_t, uint32_t) { Once("ChCliMsg118"); }
void ChCliMsg119(const uint32_t*) { Once("ChCliMsg119"); }
void ChCliMsg120(uint32_t, const uint32_t*) { Once("ChCliMsg120"); }
void ChCliMsg121(uint32_t) { Once("ChCliMsg121"); }
void ChCliMsg122(uint32_t) { Once("ChCliMsg122"); }
void ChCliMsg123(uint32_t, uint32_t, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*)
{
    Once("ChCliMsg123");
}
void ChCliMsg124(uint32_t) { Once("ChCliMsg124"); }
// The only function in this unit that takes pointers to float; neither array is read.
void ChCliMsg125(uint32_t, const float*, const float*) { Once("ChCliMsg125"); }
void ChCliMsg126(uint32_t, const uint32_t*) { Once("ChCliMsg126"); }
void ChCliMsg127(const uint32_t*, uint32_t) { Once("ChCliMsg127"); }
void ChCliMsg128(const uint32_t*) { Once("ChCliMsg128"); }
void ChCliMsg129(uint32_t, const ChCliPos*, uint32_t, uint32_t, uint32_t, const char16_t*) { Once("ChCliMsg129"); }
void ChCliMsg130(uint32_t) { Once("ChCliMsg130"); }
void ChCliMsg131(uint32_t, uint32_t) { Once("ChCliMsg131"); }
void ChCliMsg132(uint32_t, uint32_t) { Once("ChCliMsg132"); }
// This function and ChCliMsg134 take signed values, unlike the other number arrays. Changing the
// type to uint32_t would define a separate overload, and calls to the signed form would then fail
// to link.
void ChCliMsg133(uint32_t, uint32_t, uint32_t, const int32_t*) { Once("ChCliMsg133"); }
void ChCliMsg134(const int32_t*, uint32_t) { Once("ChCliMsg134"); }
void ChCliMsg135(uint32_t, uint32_t) { Once("ChCliMsg135"); }
// Five pairs of a number and an array, in alternation. As the numbers share one type and the
// arrays another, exchanging two whole pairs would still compile.
void ChCliMsg136(uint32_t, const uint32_t*, uint32_t, const uint32_t*, uint32_t, const uint32_t*, uint32_t,
                 const uint32_t*, uint32_t, const uint32_t*)
{
    Once("ChCliMsg136");
}
void ChCliMsg137(uint32_t, uint32_t) { Once("ChCliMsg137"); }
void ChCliMsg138(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg138"); }
void ChCliMsg139(uint32_t, const char16_t*) { Once("ChCliMsg139"); }
void ChCliMsg140(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg140"); }
void ChCliMsg141(uint32_t, uint32_t) { Once("ChCliMsg141"); }
void ChCliMsg142(uint32_t, uint32_t) { Once("ChCliMsg142"); }
void ChCliMsg143(uint32_t, const char16_t*) { Once("ChCliMsg143"); }
// Nothing is recorded, so the value passed cannot be read back later.
void ChCliMoraleSet(uint32_t, uint32_t) { Once("ChCliMoraleSet"); }
void ChCliMsg145(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg145"); }
void ChCliMsg146(uint32_t, const char16_t*, const char16_t*, uint32_t) { Once("ChCliMsg146"); }
void ChCliMsg148(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg148"); }
void ChCliMsg149(const ChCliPos*, uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg149"); }
void ChCliMsg151(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg151"); }
void ChCliMsg152(uint32_t, const ChCliPos*, uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg152"); }
void ChCliMsg153(uint32_t, const char16_t*) { Once("ChCliMsg153"); }
void ChCliMsg154(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg154"); }
void ChCliMsg155(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg155"); }
void ChCliMsg156(const ChCliPos*, uint32_t) { Once("ChCliMsg156"); }
void ChCliMsg157(uint32_t, uint32_t) { Once("ChCliMsg157"); }
void ChCliMsg158(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg158"); }
// With no arguments, the call itself is the whole message. ChCliMsg172, ChCliMsg174, ChCliMsg200
// and ChCliMsg201 have the same form.
void ChCliMsg159() { Once("ChCliMsg159"); }
void ChCliMsg160(uint32_t, uint32_t) { Once("ChCliMsg160"); }
void ChCliMsg161(uint32_t, uint32_t) { Once("ChCliMsg161"); }
void ChCliMsg162(uint32_t, uint32_t) { Once("ChCliMsg162"); }
void ChCliMsg163(const char16_t*) { Once("ChCliMsg163"); }
void ChCliMsg164(uint32_t, uint32_t) { Once("ChCliMsg164"); }
void ChCliMsg165(uint32_t, uint32_t) { Once("ChCliMsg165"); }
void PetAdd(uint32_t, uint32_t, const char16_t*, uint32_t, uint32_t, uint32_t) { Once("PetAdd"); }
// ChCliPetRemove.cpp defines a function with this same signature that does reach the pet table. A
// program can link only one of the two units, or the linker reports a duplicate definition.
void PetRemove(uint32_t) { Once("PetRemove"); }
void PetRename(uint32_t, const char16_t*) { Once("PetRename"); }
// The only byte pointer in this unit. No byte is read, so no length is assumed.
void ChCliMsg169(uint32_t, const uint8_t*) { Once("ChCliMsg169"); }
void OnProfessionSecondaryBits(uint32_t, uint32_t) { Once("OnProfessionSecondaryBits"); }
void ChCliMsg171(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg171"); }
void ChCliMsg172() { Once("ChCliMsg172"); }
void ChCliMsg173(const char16_t*, uint32_t) { Once("ChCliMsg173"); }
void ChCliMsg174() { Once("ChCliMsg174"); }
void ChCliMsg175(uint32_t, uint32_t, const char16_t*) { Once("ChCliMsg175"); }
void ChCliMsg176(uint32_t) { Once("ChCliMsg176"); }
void ChCliMsg177(uint32_t, const char16_t*) { Once("ChCliMsg177"); }
void ChCliMsg178(uint32_t) { Once("ChCliMsg178"); }
void ChCliMsg179(uint32_t, const uint32_t*) { Once("ChCliMsg179"); }
void ChCliMsg180(uint32_t, const char16_t*, uint32_t, const char16_t*, uint32_t) { Once("ChCliMsg180"); }
void ChCliMsg181(uint32_t, uint32_t) { Once("ChCliMsg181"); }
void ChCliMsg182(uint32_t, uint32_t) { Once("ChCliMsg182"); }
void ChCliMsg183(uint32_t, uint32_t) { Once("ChCliMsg183"); }
void ChCliMsg184(uint32_t) { Once("ChCliMsg184"); }
void ChCliMsg185(uint32_t, const char16_t*) { Once("ChCliMsg185"); }
void ChCliMsg186(uint32_t, uint32_t) { Once("ChCliMsg186"); }
void ChCliMsg187(uint32_t, uint32_t, uint32_t, const uint32_t*) { Once("ChCliMsg187"); }
void ChCliMsg188(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg188"); }
void ChCliMsg189(uint32_t, uint32_t) { Once("ChCliMsg189"); }
void ChCliMsg190(uint32_t, uint32_t) { Once("ChCliMsg190"); }
void ChCliMsg191(uint32_t) { Once("ChCliMsg191"); }
void ChCliMsg192(uint32_t) { Once("ChCliMsg192"); }
void ChCliMsg193(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliMsg193"); }
void ChCliMsg194(uint32_t, uint32_t) { Once("ChCliMsg194"); }
// The four charge functions hold no count, so spending with no charges left is accepted and
// nothing can drop below zero.
void ChCliSkillChargeAdd(uint32_t, uint32_t) { Once("ChCliSkillChargeAdd"); }
void ChCliSkillChargeClear(uint32_t) { Once("ChCliSkillChargeClear"); }
void ChCliSkillChargeSet(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliSkillChargeSet"); }
void ChCliSkillChargeSpend(uint32_t, uint32_t, uint32_t) { Once("ChCliSkillChargeSpend"); }
void ChCliMsg199(uint32_t, const uint32_t*) { Once("ChCliMsg199"); }
void ChCliMsg200() { Once("ChCliMsg200"); }
void ChCliMsg201() { Once("ChCliMsg201"); }
void ChCliMsg202(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg202"); }
void ChCliMsg204(uint32_t, const uint32_t*) { Once("ChCliMsg204"); }
// The slot functions do no range check, since no bar is indexed; any number passes.
void ChCliSkillSlotSet(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliSkillSlotSet"); }
void ChCliSkillBarSet(uint32_t, uint32_t, const uint32_t*, const uint32_t*, uint32_t) { Once("ChCliSkillBarSet"); }
// No set of known skills is held, so adding the same skill twice or removing an unknown one makes
// no difference.
void ChCliKnownSkillsSetBits(uint32_t, const uint32_t*) { Once("ChCliKnownSkillsSetBits"); }
void ChCliKnownSkillsAddCopy(uint32_t, uint32_t) { Once("ChCliKnownSkillsAddCopy"); }
void ChCliKnownSkillsSetCount(uint32_t, uint32_t) { Once("ChCliKnownSkillsSetCount"); }
void ChCliKnownSkillsRemove(uint32_t) { Once("ChCliKnownSkillsRemove"); }
void ChCliMsg211(uint32_t, uint32_t) { Once("ChCliMsg211"); }
void ChCliMsg212(uint32_t, uint32_t, const uint32_t*) { Once("ChCliMsg212"); }
void ChCliMsg213(uint32_t) { Once("ChCliMsg213"); }
void ChCliSkillWaitRemove(uint32_t, uint32_t, uint32_t) { Once("ChCliSkillWaitRemove"); }
void ChCliMsg216(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg216"); }
// The four recharge functions read no clock and queue no timer. Clear and Hold therefore have
// nothing to cancel, and no callback is left to take down at shutdown.
void ChCliSkillRechargeSeconds(uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliSkillRechargeSeconds"); }
void ChCliSkillRechargeClear(uint32_t, uint32_t, uint32_t) { Once("ChCliSkillRechargeClear"); }
void ChCliSkillRechargeHold(uint32_t, uint32_t, uint32_t) { Once("ChCliSkillRechargeHold"); }
void ChCliSkillRechargeTimed(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Once("ChCliSkillRechargeTimed"); }
void ChCliMsg221(const uint32_t*) { Once("ChCliMsg221"); }
void ChCliMsg222(uint32_t) { Once("ChCliMsg222"); }
void ChCliMsg223(uint32_t) { Once("ChCliMsg223"); }
void ChCliMsg224(uint32_t) { Once("ChCliMsg224"); }
void ChCliMsg225(uint32_t) { Once("ChCliMsg225"); }
void ChCliMsg226(uint32_t, uint32_t) { Once("ChCliMsg226"); }
void ChCliMsg227(uint32_t, uint32_t) { Once("ChCliMsg227"); }
void ChCliMsg228(uint32_t, uint32_t) { Once("ChCliMsg228"); }
void ChCliMsg229(uint32_t, uint32_t) { Once("ChCliMsg229"); }
void ChCliMsg230(uint32_t) { Once("ChCliMsg230"); }
void ChCliMsg231(uint32_t, const uint32_t*, const char16_t*) { Once("ChCliMsg231"); }
void ChCliMsg232(uint32_t, uint32_t) { Once("ChCliMsg232"); }
void ChCliMsg233(uint32_t, uint32_t) { Once("ChCliMsg233"); }
void ChCliMsg234(uint32_t, const uint32_t*, const char16_t*, const char16_t*) { Once("ChCliMsg234"); }
void ChCliMsg235(uint32_t, uint32_t) { Once("ChCliMsg235"); }
void ChCliMsg236(uint32_t) { Once("ChCliMsg236"); }
void ChCliMsg238(uint32_t, const uint32_t*) { Once("ChCliMsg238"); }
void ChCliMsg239(uint32_t, uint32_t, uint32_t) { Once("ChCliMsg239"); }
void ChCliMsg240(uint32_t, uint32_t) { Once("ChCliMsg240"); }
// A new message function needs its placeholder in this unit as well. Put elsewhere, it would stay
// linked beside a complete replacement and clash with that replacement's own definition.
void ChCliMsg241(const char16_t*, uint32_t) { Once("ChCliMsg241"); }
