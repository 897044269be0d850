// Recording fakes of the avatar layer's music state (AgMusic.h) and its
// positioned effect (AgAvatarValue.h), and stand-ins of the character
// avatars' look rebuild, own-party refresh, sound, shown bars and other
// agent-value operations, and the
// gadget table's gadget avatar calls (which show nothing here: no map is
// shown, so no gadget gets an avatar), for the programs that link the real
// game library with the test kit's fakes of the model and sound layers (the
// kit's StateTestKitChar.cpp fakes the other avatar calls): the real avatar
// interface would pull those layers in beside the fakes.
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AgMusic.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Map/MapEnv.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

void AvSetMusicState(uint32_t n)
{
    g_stateKit.calls.push_back(StateKitCall("AvSetMusicState", {n}));
}

void AvPlayEffectAt(const AgPoint* position, uint32_t value, uint32_t effect, uint32_t duration, uint32_t colour)
{
    g_stateKit.calls.push_back(StateKitCall("AvPlayEffectAt", {position->plane, value, effect, duration, colour}));
}

void AvCharRefreshLook(uint32_t) {}
void AvCharValue33(uint32_t, uint32_t, uint32_t) {}
void AvCharValue41(uint32_t, uint32_t, uint32_t) {}
void AvCharValue43(uint32_t, uint32_t, uint32_t) {}
// The other agent-value operations, avatar commands and gains (the real
// ones reach the avatar interface).
void AvCharValue1(uint32_t) {}
void AvCharValue2(uint32_t) {}
void AvCharValue3(uint32_t) {}
void AvCharValue9(uint32_t) {}
void AvCharValue12(uint32_t) {}
void AvCharValue13(uint32_t) {}
void AvCharValue19(uint32_t) {}
void AvCharValue45(uint32_t) {}
void AvCharValue46(uint32_t) {}
void AvCharValue47(uint32_t) {}
void AvCharValue49(uint32_t) {}
void AvCharValue58(uint32_t) {}
void AvCharValue59(uint32_t) {}
void AvCharValue11(uint32_t, uint32_t) {}
void AvCharValue29(uint32_t, uint32_t) {}
void AvCharValue30(uint32_t, uint32_t) {}
void AvCharValue31(uint32_t, uint32_t) {}
void AvCharValue36(uint32_t, uint32_t) {}
void AvCharValue37(uint32_t, uint32_t) {}
void AvCharValue39(uint32_t, uint32_t) {}
void AvCharValue61(uint32_t, uint32_t) {}
void AvCharValue63(uint32_t, uint32_t) {}
void AvCharValue65(uint32_t, uint32_t) {}
void AvCharValue66(uint32_t, uint32_t) {}
void AvCharValue4(uint32_t, uint32_t, uint32_t) {}
void AvCharValue38(uint32_t, uint32_t, uint32_t) {}
void AvCharValue50(uint32_t, uint32_t, uint32_t) {}
void AvCharValue60(uint32_t, uint32_t, uint32_t) {}
void AvCharValue20(uint32_t, uint32_t, uint32_t) {}
void AvCharValue22A(uint32_t, uint32_t, uint32_t) {}
void AvCharValue22B(uint32_t, uint32_t, uint32_t) {}
void AvCharValue22C(uint32_t, uint32_t, uint32_t) {}
void AvCharValue22D(uint32_t, uint32_t, uint32_t, uint32_t) {}
void AvCharValue54(uint32_t, uint32_t, uint32_t) {}
void AvCharValue62(uint32_t, uint32_t, uint32_t) {}
void AvCharValue16(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void AvCharValue52(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void AvCharValue152(uint32_t, const AgPoint*, uint32_t, uint32_t, uint32_t) {}
void AvCharValue155(uint32_t, uint32_t, uint32_t) {}
void AvGadgetCommand152(uint32_t, const AgPoint*, uint32_t, uint32_t, uint32_t) {}
void AvGadgetCommand155(uint32_t, uint32_t, uint32_t) {}
void AvCharCommand123(uint32_t, uint32_t, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*) {}
void AvCharCommand124(uint32_t) {}
void AvCharCommand125(uint32_t, const float*, const float*) {}
void AvCharShowGain(uint32_t, uint32_t) {}
void AvCharShowGainKind(uint32_t, uint32_t, uint32_t) {}
void AvRefreshCharacter(uint32_t) {}
void AvRefreshAllCharacters() {}

// No path data is loaded; the map client's check counts them as in sync (the
// real check would pull the map's path queries in beside the kit's fakes).
bool MapPathingInSync() { return true; }

HSound AvPlayCharSound(uint32_t, const char16_t*, uint32_t)
{
    return nullptr;
}

uint32_t AvGadgetExists(uint32_t) { return 0; }
uint32_t AvGadgetCanCreate(uint32_t) { return 0; }
void AvCreateGadget(uint32_t, uint32_t) {}
void AvRemoveGadget(uint32_t) {}
void AvGadgetPlayActivate(uint32_t, uint32_t) {}
void AvGadgetPlayIdle(uint32_t, uint32_t) {}
void AvGadgetLaunch(uint32_t) {}
void AvGadgetSetColor(uint32_t, uint32_t) {}
void AvGadgetSetInstanceDye(uint32_t, uint32_t) {}
void AvGadgetSetUnselectable(uint32_t, uint32_t) {}
