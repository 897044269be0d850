// CompassCanvas: the compass layer of what the party marks on the map.
// - Flags: the party flag (slot 0) and the first three activated heroes'
//   flags (slots 1-3) as small icons on the disc (beyond the disc's reach
//   on the rim) and, through the avatar module, as flags in the world. The
//   client only asks for them (sent in a combat instance); a flag shows
//   once the character module reports its new place.
// - Pings: a ring and a ripple marking a point, or following an agent, for
//   three seconds, with a sound while the compass is visible; at most 8.
// - Strokes drawn on the disc and exchanged with the party: the stroke half
//   (CompassCanvasStrokes), which the canvas's tick and the compass's
//   stroke calls reach.
// Its tick takes the seconds of the compass's frame-time tick.
// Main context.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Windows/World/Compass.h"
#include "Products/Kv/Windows/World/CompassWindow.h"

// Art and sounds (file ids): the ping's ring and ripple, its sound, and the
// flag-placement sound (the same file as the dots' ring texture).
constexpr uint32_t COMPASS_PING_RING_FILE = 50468;
constexpr uint32_t COMPASS_PING_RIPPLE_FILE = 49225;
constexpr uint32_t COMPASS_PING_SOUND_FILE = 63533;
constexpr uint32_t COMPASS_FLAG_SOUND_FILE = 50466;
// Pings: how many at once, how long each lives (seconds), the default colour.
constexpr uint32_t COMPASS_PING_MAX = 8;
constexpr float COMPASS_PING_LIFE = 3.0f;
constexpr uint32_t COMPASS_PING_COLOUR = 0xFFFF0000u;
// A received ping's coordinates are in map cells of this many world units.
constexpr float COMPASS_PING_CELL = 96.0f;
// The ping's ring stays within this share of the disc from its middle.
constexpr float COMPASS_PING_RING_REACH = 0.375f;
constexpr float COMPASS_PING_RING_SIZE = 9.6f;
// The flag slots the canvas keeps: the party's and three heroes'.
constexpr uint32_t COMPASS_FLAG_SLOTS = 4;

// A ping's look at an age: the ripple's alpha and its size (a share of the
// ripple's full size), the ring's alpha.
struct CompassPingLook {
    uint32_t rippleAlpha;
    float rippleSize;
    uint32_t ringAlpha;
};
CompassPingLook CompassPingLookAt(float age, uint32_t colour);
// Where the ping's ring sits on the frame: the projection, kept within the
// ring's reach of the disc's middle.
Vec2 CompassPingRingPoint(const Vec2& world, const Vec2& centre, const Vec2& direction, const CompassRect& disc);
// Where a flag icon sits on the frame: the projection, kept on the rim.
Vec2 CompassFlagPoint(const Vec2& world, const Vec2& centre, const Vec2& direction, const CompassRect& disc);
// The flag slot of a hero agent: its place among the first three activated
// heroes (1-3), COMPASS_SLOT_NONE when it is not among them.
uint32_t CompassSlotOfHero(uint32_t agent);

class CompassCanvas final : public ICompassLayer {
public:
    CompassCanvas(HFrame frame, const CompassRect& disc, HFrameImageList flagImages);
    ~CompassCanvas() override;
    void SetDisc(const CompassRect& disc) override;
    void Build(HFrame frame) override;
    void Tick(const Vec2& centre, const Vec2& direction, float dt) override;
    void OnBroadcast(uint32_t id, uintptr_t arg) override;
    void RequestAt(uint32_t slot, const Vec2& world) override;
    void RequestAtClick(uint32_t slot, uintptr_t click) override;
    void RequestRemove(uint32_t slot) override;
    void FlagMoved(uint32_t agent, const Vec2& world, uint32_t plane, bool placed, bool onMarker) override;
    void StrokeBegin(const Vec2& point) override;
    void StrokeAdd(const Vec2& point) override;
    void StrokeEnd() override;
    void ShowStroke(uintptr_t stroke) override;

    // Shows a slot's flag at a world position (its model made when the slot
    // has none, in the marker look when on a marker), with its sound and the
    // world's flag; removes one.
    void PlaceFlag(uint32_t slot, const Vec2& world, uint32_t plane, bool onMarker);
    void RemoveFlag(uint32_t slot);
    // Adds a ping following an agent, or at a world position.
    void PingAgent(uint32_t agent, uint32_t colour);
    void PingPosition(const Vec2& world, uint32_t colour);

    struct Flag {
        HGrModel model = nullptr;
        Vec2 position = {0, 0};
        uint32_t cell = 0;
    };
    struct Ping {
        float age = 0;
        uint32_t agent = 0;
        uint32_t colour = 0;
        HGrModel ring = nullptr;
        HGrModel ripple = nullptr;
        Vec2 position = {0, 0};
        HSound sound = nullptr;
    };

    HFrame frame;
    CompassRect disc;
    HFrameImageList images = nullptr;
    Flag flags[COMPASS_FLAG_SLOTS];
    std::vector<Ping> pings;
    // Models taken away while the frame's content may still draw them:
    // closed at the next build.
    std::vector<HGrModel> retired;
    Vec2 centre = {0, 0}, direction = {1, 0};

private:
    void Retire(HGrModel* model);
    void AddPing(uint32_t agent, const Vec2& world, uint32_t colour);
    void Send(uint32_t slot, float x, float y, uint32_t plane);
    HGrModel FlagModel(uint32_t cell) const;
};

// The stroke half of the canvas, ticked after the pings and flags with the
// seconds since the last tick, and given the compass's stroke calls.
void CompassCanvasStrokes(CompassCanvas* canvas, float dt);
