// CompassFlagMode: the compass's flag mode, the state machine with which
// the player arms a flag slot (0 the party flag, 1-3 heroes 1-3; 4 none) by
// its key or its button, drags it and drops it: a key press arms its slot
// after the key timer (0.2 s), a second press within that time removes the
// slot's placed flag instead, the armed slot's key or the cancel key
// disarms, a release on a button arms or clears, and a drop places the flag
// (on a marker at once at the marker's position) or removes flags. The
// compass frame feeds it its messages and carries out what it asks through
// the sink (timers, drags, content, the canvas and the flag requests).
// Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// The key timer's time (seconds) and id.
constexpr float COMPASS_KEY_DELAY = 0.2f;
constexpr int32_t COMPASS_KEY_TIMER = 0;

// What the flag mode asks of the compass.
class ICompassFlagSink {
public:
    virtual ~ICompassFlagSink() = default;
    virtual bool HasButtons() = 0;                   // the flag buttons exist
    virtual bool Available(uint32_t slot) = 0;       // CompassFlagAvailable
    virtual bool Placed(uint32_t slot) = 0;          // the slot's flag is placed
    virtual void StartKeyTimer(float seconds) = 0;
    virtual void StopKeyTimer() = 0;
    virtual void BeginDrag() = 0;                    // a drag of kind 0, content rebuilt
    virtual void EndDrag() = 0;
    virtual void Rebuild() = 0;                      // the content is rebuilt
    virtual void RemoveFlag(uint32_t slot) = 0;      // the canvas asks to remove it; 4: every flag
    virtual void PlaceFlag(uint32_t slot, const Vec2& point) = 0;   // the canvas places it at a disc point
    // The flag request with a marker's position: slot 0 the party flag,
    // 1-3 that hero's.
    virtual void SendFlag(uint32_t slot, float x, float y, uint32_t plane) = 0;
};

// What lies under a release or a drop: the flag buttons' element (0-3, 4
// none), the clear button, and whether the element is not usable.
struct CompassFlagHit {
    uint32_t element = 4;
    bool clear = false;
    bool unusable = false;
};

// A marker under a drop point: its id (0: none) and position.
struct CompassFlagMarker {
    uint32_t id = 0;
    float x = 0, y = 0;
    uint32_t plane = 0;
};

class CompassFlagMode {
public:
    // A flag key: slot 0-3, or 4 to cancel (a slot above 4 is a programming error).
    void Key(uint32_t slot, ICompassFlagSink& sink);
    // The key timer fired.
    void KeyTimer(ICompassFlagSink& sink);
    // The per-frame tick: begins the drag a release or the key timer asked for.
    void Tick(ICompassFlagSink& sink);
    // A button release (the buttons' answer, when they exist).
    void Release(const CompassFlagHit& hit, ICompassFlagSink& sink);
    // A drop at a disc point: the buttons' answer, the drag's modifier bit 0,
    // the marker under the point.
    void Drop(const CompassFlagHit& hit, bool modifier, const CompassFlagMarker& marker, const Vec2& point,
              ICompassFlagSink& sink);
    // The cancel message: every placed flag removed, disarmed.
    void Cancel(ICompassFlagSink& sink);
    // A world click or map position placed the armed flag; a drag that was not accepted.
    void Disarm() { armed = 4; }

    uint32_t armed = 4;      // the slot being placed, 4 none
    uint32_t pending = 4;    // the slot whose key waits for the timer, 4 none
    bool startDrag = false;  // the next tick begins the drag
};
