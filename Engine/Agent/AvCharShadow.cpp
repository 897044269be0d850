// AvCharShadow: the character avatar's shadow step, run every frame it is
// drawn: with the shadow wanted it is made on first use and updated,
// otherwise it is closed (a new one is made when wanted again). In a unit of
// its own so tests of the avatar interface can link a recording fake.
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Agent/AvView.h"

uint32_t AvCharShadowStep(CCharAvatar* c, uint32_t wanted, float seconds)
{
    const float distance = wanted ? AvCameraDistance(c->position) : 0.0f;
    return ShadowStep(&c->shadow, c->model, c->position, distance, c->plane, c->animSpeed,
                      c->agent == AvGetControlledAgent() ? 1 : 0, wanted, seconds);
}
