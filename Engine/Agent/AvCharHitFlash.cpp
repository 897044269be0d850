// AvCharHitFlash: a character hit flashes for 0.15 s (material key 8 on its
// model, state bit 0x2000); a hit while it flashes, or while the display is
// suspended, adds no flash. A unit of its own, so the animation tests can
// record the flash beside the real looks.
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

constexpr uint32_t kHitFlash = 0x2000;
constexpr uint32_t kFlashKey = 8;
constexpr float kFlashTime = 0.15f;

} // namespace

void AvCharSetHitFlash(CCharAvatar* c, uint32_t on)
{
    if (on) {
        if (!AvManagerDisplayActive() || (c->state & kHitFlash)) return;
        c->state |= kHitFlash;
        if (c->model) ModelAddMaterialKey(c->model, kFlashKey);
        AvCharAddTrigger(c, kFlashTime, AV_TRIG_HIT_FLASH, 0, 0);
        return;
    }
    c->state &= ~kHitFlash;
    if (c->model) ModelRemoveMaterialKey(c->model, kFlashKey);
}
