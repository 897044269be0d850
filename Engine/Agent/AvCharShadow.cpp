// AvCharShadow: the character avatar's shadow step, run every frame it is
// drawn: with the shadow wanted it is made on first use and updated,
// otherwise it is closed (a new one is made when wanted again). In a unit of
// its own so tests of the avatar interface can link a recording fake.
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Agent/AvView.h"

uint32_t AvCharShadowStep(CCharAvatar* c, uint32_t wanted, float seconds)
{
    if (!wanted) {
        HandleCloseSafe(c->shadow);
        c->shadow = nullptr;
        return 0;
    }
    const float distance = AvCameraDistance(c->position);
    ED_ASSERT(distance < 1500.0f);
    if (!c->shadow) c->shadow = ShadowCreate(c->model, &c->position, c->agent == AvGetControlledAgent() ? 1 : 0);
    uint32_t drawn = 0;
    ShadowUpdate(c->shadow, c->model, &c->position, c->plane, seconds, c->animSpeed, distance, &drawn);
    return drawn;
}
