// CompassFlagMode: see the header.
#include "Products/Kv/Windows/World/CompassFlagMode.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Windows/World/Compass.h"

// A first press only notes the slot in pending and starts the timer; KeyTimer does the arming, and
// a second press is known by finding its slot still pending.
void CompassFlagMode::Key(uint32_t slot, ICompassFlagSink& sink)
{
    ED_ASSERT_MSG(slot <= COMPASS_SLOT_NONE, "Compass: flag key slot out of range");
    if (!sink.HasButtons()) return;
    if (slot == COMPASS_SLOT_NONE) {
        sink.StopKeyTimer();
        if (armed != COMPASS_SLOT_NONE) {
            armed = COMPASS_SLOT_NONE;
            sink.EndDrag();
            sink.Rebuild();
        }
        pending = COMPASS_SLOT_NONE;
        return;
    }
    // Returns before the timer is stopped, so a key for an unavailable slot leaves another slot's
    // wait running.
    if (!sink.Available(slot)) return;
    sink.StopKeyTimer();
    // Another slot's key restarts the wait: 1 then 2 within the delay leaves only 2 pending.
    if (pending != slot) {
        sink.StartKeyTimer(COMPASS_KEY_DELAY);
        pending = slot;
        return;
    }
    // A second press within the key time: the slot's placed flag goes.
    if (sink.Placed(slot)) {
        sink.RemoveFlag(slot);
        armed = COMPASS_SLOT_NONE;
        sink.EndDrag();
    }
    // With no placed flag, the second press just withdraws the first.
    pending = COMPASS_SLOT_NONE;
}

void CompassFlagMode::KeyTimer(ICompassFlagSink& sink)
{
    if (armed == pending) {
        armed = COMPASS_SLOT_NONE;
        sink.EndDrag();
    } else {
        // Only arming from none asks for a drag; changing from one slot to another does not.
        if (armed == COMPASS_SLOT_NONE) startDrag = true;
        armed = pending;
    }
    pending = COMPASS_SLOT_NONE;
}

void CompassFlagMode::Tick(ICompassFlagSink& sink)
{
    if (!startDrag) return;
    startDrag = false;
    sink.BeginDrag();
}

void CompassFlagMode::Release(const CompassFlagHit& hit, ICompassFlagSink& sink)
{
    pending = COMPASS_SLOT_NONE;
    sink.StopKeyTimer();
    if (!sink.HasButtons()) return;
    uint32_t element = hit.element;
    if (hit.unusable) {
        element = COMPASS_SLOT_NONE;
    } else if (hit.clear) {
        sink.RemoveFlag(COMPASS_SLOT_NONE);
    } else if (element == COMPASS_SLOT_NONE) {
        sink.EndDrag();
    } else if (armed == COMPASS_SLOT_NONE) {
        startDrag = true;
    }
    // Unusable elements and releases off the buttons both arrive here as none, and so disarm.
    armed = element;
    sink.Rebuild();
}

void CompassFlagMode::Drop(const CompassFlagHit& given, bool modifier, const CompassFlagMarker& marker,
                           const Vec2& point, ICompassFlagSink& sink)
{
    // Without buttons the drop counts as one on the open disc.
    const CompassFlagHit hit = sink.HasButtons() ? given : CompassFlagHit{};
    if (hit.unusable) return;
    if (modifier) {
        // Off the buttons the element is 4, which asks for every flag to be removed.
        sink.RemoveFlag(hit.element);
    } else if (hit.clear) {
        sink.RemoveFlag(COMPASS_SLOT_NONE);
    } else if (hit.element == COMPASS_SLOT_NONE) {
        if (marker.id != 0) {
            if (armed != COMPASS_SLOT_NONE) sink.SendFlag(armed, marker.x, marker.y, marker.plane);
        } else if (armed != COMPASS_SLOT_NONE) {
            sink.PlaceFlag(armed, point);
        }
    } else if (hit.element != armed) {
        // A drop on another slot's button switches to that slot, and the return skips the
        // disarming below.
        startDrag = true;
        armed = hit.element;
        return;
    }
    armed = COMPASS_SLOT_NONE;
}

void CompassFlagMode::Cancel(ICompassFlagSink& sink)
{
    sink.RemoveFlag(COMPASS_SLOT_NONE);
    armed = COMPASS_SLOT_NONE;
    sink.EndDrag();
}
