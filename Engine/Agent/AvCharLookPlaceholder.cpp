// Placeholders of the character avatars' appearance, display and sounds and
// of the mannequins not built yet: no composite part, stance, morph, glow,
// fade, portrait or voice exists; the name colour is plain white, there is
// no display name, the filter is the avatar base's, nobody is tracked and
// no mannequin is dressed; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvModules.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: appearance, display, sounds and mannequins are not available yet; %s and the others do "
                  "nothing",
               name);
}

} // namespace

const uint16_t* AvCharDisplayName(CCharAvatar*)
{
    Once("AvCharDisplayName");
    return nullptr;
}

void AvCharSetColorsShown(CCharAvatar*, uint32_t) { Once("AvCharSetColorsShown"); }
void AvCharMorph(CCharAvatar*, uint32_t) { Once("AvCharMorph"); }
void AvCharUnmorph(CCharAvatar*) { Once("AvCharUnmorph"); }

void AvCharMakePortrait(CCharAvatar*, HHandle*, HHandle*) { Once("AvCharMakePortrait"); }


