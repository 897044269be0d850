// AvShadowFade: a character's shadow fading out (its death) or shown fully
// again. In a unit of its own so tests of the animation control can link a
// recording fake in its place.
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvShadowCore.h"

void ShadowFadeOut(HHandle shadow, float seconds)
{
    if (shadow) ShadowStartFade(shadow, seconds);
}
