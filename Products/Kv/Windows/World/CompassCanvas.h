// CompassCanvas: the compass layer of what the party marks on the map.
// - Flags: the party flag (slot 0) and the first three activated heroes'
//   flags (slots 1-3) as small icons on the disc (beyond the disc's reach
//   on the rim) and, through the avatar module, as flags in the world. The
//   client only asks for them (sent in a combat instance); a flag shows
//   once the character module reports its new place.
// - Pings: a ring and a ripple marking a point, or following an agent, for
//   three seconds, with a sound while the compass is visible; at most 8.
// - Strokes drawn on the disc and exchanged with the party: the stroke half
//   (CompassCanvasStrokes.cpp). The own stroke shows at once and goes to
//   the server a quarter second at a time; received strokes replay at the
//   pace they were drawn; every point fades 5 s after it was drawn or
//   received; a click without movement is a ping. Drawn as smooth ribbons.
// Its tick takes the seconds of the compass's frame-time tick.
// Main context.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Fifo.h"
#include "Base/rtl/Hash.h"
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

// Strokes: the ribbon's texture file; points taken every 25 ms, sent every
// 250 ms in messages of at most 16; replayed 25 ms apart; each point lives
// 5 s; wire points in cells of 96 units; drawn within 0.375 of the disc
// from its middle, as a ribbon of half-width 1.92 frame units.
constexpr uint32_t COMPASS_STROKE_FILE = 50465;
constexpr uint32_t COMPASS_STROKE_SAMPLE_MS = 25;
constexpr uint32_t COMPASS_STROKE_SEND_MS = 250;
constexpr uint32_t COMPASS_STROKE_BATCH = 16;
constexpr float COMPASS_STROKE_LIFE = 5.0f;
constexpr float COMPASS_STROKE_CELL = 96.0f;
constexpr float COMPASS_STROKE_REACH = 0.375f;
constexpr float COMPASS_STROKE_HALF_WIDTH = 1.92f;
// Stroke owners: the own strokes, the path another window shows; any other
// owner is the word the server sent with a received stroke.
constexpr int32_t COMPASS_STROKE_OWN = 0;
constexpr int32_t COMPASS_STROKE_PATH = -1;
// Stroke colours: drawn and received strokes, shown paths.
constexpr uint32_t COMPASS_STROKE_COLOUR = 0xFFFFFFFFu;
constexpr uint32_t COMPASS_PATH_COLOUR = 0xFFFFFF20u;
// The first own stroke ids handed out (0-7) before new ones are counted.
constexpr uint32_t COMPASS_STROKE_FIRST_IDS = 8;

// A stroke point: its replay time (ms, 0 for own points), its age (s) and
// its world position.
struct CompassStrokePoint {
    uint32_t time;
    float age;
    float x, y;
};
// A stroke on the compass, keyed by its first 8 bytes (owner, id).
struct CompassStrokeNode {
    int32_t owner;
    uint32_t id;
    HashEntry entry;
    uint32_t colour;
    TArray<CompassStrokePoint> points;
};
// A world point's wire form: cells of 96 units, each the nearest integer
// (ties to even), kept within 16 signed bits.
void CompassStrokeWire(const Vec2& world, int16_t out[2]);
// The ribbon's scratch, rebuilt every tick: the kept points' frame places
// (without the disc's y0) and alphas, and each drawn stroke's colour and
// point count.
struct CompassStrokeScratch {
    std::vector<Vec2> positions;
    std::vector<float> alphas;
    std::vector<uint32_t> colours;
    std::vector<uint32_t> counts;
};
// The ribbon of the scratch's strokes into vertices (x, y, 0, colour, u, v)
// and 16-bit indices: 8P - 6S vertices and 24(P - S) indices for P points
// in S strokes; the curve's points are kept within 0.375 of the disc's
// width from its middle.
struct CompassStrokeVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
void CompassStrokeRibbon(const CompassStrokeScratch& scratch, const CompassRect& disc,
                         std::vector<CompassStrokeVertex>* vertices, std::vector<uint16_t>* indices);
// The strokes' millisecond clock: TimeGetMs, or the given one (tests); null
// restores TimeGetMs.
void CompassCanvasSetClock(uint32_t (*clock)());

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
    void StrokeEnd(const Vec2& point) override;
    void ShowStroke(uintptr_t stroke) override;

    // Shows a slot's flag at a world position (its model made when the slot
    // has none, in the marker look when on a marker), with its sound and the
    // world's flag; removes one.
    void PlaceFlag(uint32_t slot, const Vec2& world, uint32_t plane, bool onMarker);
    void RemoveFlag(uint32_t slot);
    // Adds a ping following an agent, or at a world position.
    void PingAgent(uint32_t agent, uint32_t colour);
    void PingPosition(const Vec2& world, uint32_t colour);
    // A stroke received from the party (owner word, stroke id, count
    // points as 16-bit cells); one shown for another window (world points).
    void ReceiveStroke(int32_t owner, uint32_t id, uint32_t count, const uint32_t* cells);
    void ShowPath(uint32_t count, const Vec2* points);
    // The stroke of a key, or null; deleting one hands an own id back.
    CompassStrokeNode* FindStroke(int32_t owner, uint32_t id) const;
    void DeleteStroke(CompassStrokeNode* node);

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

    // The stroke half (CompassCanvasStrokes.cpp): the ribbon's vertex set
    // and model, the own stroke's ids and state, the strokes by key, the
    // points waiting to be sent (wire cells) and the send countdown.
    HGrDynaset strokeSet = nullptr;
    HGrModel strokeModel = nullptr;
    Fifo freeIds;
    uint32_t nextId = COMPASS_STROKE_FIRST_IDS;
    uint32_t lastPointMs = 0;
    uint32_t lastStrokeTickMs = 0;
    bool drawing = false;
    uint32_t strokeId = 0;
    Hash strokes;
    std::vector<std::array<int16_t, 2>> outgoing;
    uint32_t countdown = COMPASS_STROKE_SEND_MS;
    CompassStrokeScratch scratch;

private:
    void Retire(HGrModel* model);
    void AddPing(uint32_t agent, const Vec2& world, uint32_t colour);
    void Send(uint32_t slot, float x, float y, uint32_t plane);
    HGrModel FlagModel(uint32_t cell) const;
};

// The stroke half of the canvas: made and freed with it, its ribbon added to
// its content, ticked after the pings and flags (its own clock's elapsed
// milliseconds time the sending, the replay and the fading).
void CompassCanvasStrokesInit(CompassCanvas* canvas);
void CompassCanvasStrokesFree(CompassCanvas* canvas);
void CompassCanvasStrokesBuild(CompassCanvas* canvas, HFrame frame);
void CompassCanvasStrokes(CompassCanvas* canvas);
