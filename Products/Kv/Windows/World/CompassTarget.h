// CompassTarget: the compass's agent layer. Every agent within the disc's
// reach is a coloured dot, collected in seven passes of the avatar module
// (later passes draw over earlier ones; an agent two passes collect is drawn
// twice), the selected agent (the controlled one while observing) wears a
// ring, and the active quest's target is an arrow: on the disc (fading in
// near the centre and spinning) when the target lies within reach, on the rim
// pointing at it (pulsing) when it does not. A new quest target plays a
// short burst over the arrow (CompassQuestEffectProc, a child frame the score
// panels reuse). Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Windows/World/Compass.h"
#include "Products/Kv/Windows/World/CompassWindow.h"

// Art and sound (file ids): the dot symbols (two side by side), the ring,
// the quest arrow (on-disc marker left, rim arrow right), the burst and its sound.
constexpr uint32_t COMPASS_DOT_FILE = 50465;
constexpr uint32_t COMPASS_RING_FILE = 50466;
constexpr uint32_t COMPASS_QUEST_FILE = 111829;
constexpr uint32_t COMPASS_BURST_FILE = 111831;
constexpr uint32_t COMPASS_BURST_SOUND_FILE = 122702;
// The burst frame: the compass's child 0, 65 x 65 units, drawn over the compass's other children.
constexpr int32_t COMPASS_BURST_CHILD = 0;
constexpr float COMPASS_BURST_SIZE = 65.0f;
constexpr int32_t COMPASS_BURST_ORDER = 1;
// A dot's half size and the arrow's size as shares of the disc size.
constexpr float COMPASS_DOT_HALF = 0.0234375f;
constexpr float COMPASS_ARROW_SIZE = 0.0625f;
// Inside this distance from the centre (disc shares) the on-disc arrow fades out.
constexpr float COMPASS_ARROW_FADE = 0.1015625f;
// The arrow's phase turns back this many radians a second.
constexpr float COMPASS_PHASE_RATE = 0.3926991f;

// The dots' style bits: the collection passes are the mission map's
// (kMapAgentPasses, GmMapLayers.h): bit 0 halves the colour, bit 1 takes
// the second symbol.
enum : uint32_t {
    COMPASS_DOT_DIMMED = 0x1,
    COMPASS_DOT_SECOND = 0x2,
};

// A dot's colour: dimmed dots have red, green and blue halved.
uint32_t CompassDotColour(uint32_t colour, uint32_t style);

// The arrow's phase after dt seconds (wrapped into 0 .. 2 pi).
float CompassArrowPhase(float phase, float dt);
// Where and how the arrow shows a quest target: the point on the frame,
// the rotation about (0, 0, -1), the pulse of its size, its alpha and
// whether it is the rim arrow (the texture's right half).
struct CompassArrow {
    Vec2 point;
    float angle;
    float pulse;
    uint32_t alpha;
    bool rim;
};
CompassArrow CompassArrowPlace(const Vec2& quest, const Vec2& centre, const Vec2& direction, const CompassRect& disc,
                               float phase);

// The burst's state a tick moves on: its age, the scale and its velocity.
struct CompassBurst {
    float age = 0;
    float scale = 0.0001f;
    float velocity = 0;
};
// One tick of dt seconds: the scale's target is 1 for the first half
// second, then 0.0001, followed with the compass's damped spring.
void CompassBurstStep(CompassBurst* burst, float dt);
// The burst's alpha at an age: 0.85 of full, faded in over the first tenth
// of its second and out over the last.
uint32_t CompassBurstAlpha(float age);
// The burst's colour at an age (orange with that alpha).
uint32_t CompassBurstColour(float age);

// The burst frame's procedure. Its creation parameter points at the base
// size (a float; null takes COMPASS_BURST_SIZE). It destroys itself once
// older than a second.
uint32_t CompassQuestEffectProc(const FrMsgRecord* record, uintptr_t arg, void* out);

class CompassTarget final : public ICompassLayer {
public:
    CompassTarget(HFrame frame, const CompassRect& disc);
    ~CompassTarget() override;
    void SetDisc(const CompassRect& disc) override;
    void Build(HFrame frame) override;
    void Tick(const Vec2& centre, const Vec2& direction, float dt) override;
    void OnBroadcast(uint32_t id, uintptr_t arg) override;

    // Shows the arrow of a quest at a world position, with the burst or not.
    void ShowQuest(int32_t quest, const Vec2& position, bool burst);
    // Hides the arrow and destroys the burst frame.
    void HideQuest();
    int32_t ShownQuest() const { return quest; }

    HFrame frame;
    CompassRect disc;
    TArray<uint32_t> agents{64};
    TArray<uint32_t> collected{64};
    TArray<Vec2> positions{32};
    HGrDynaset dots = nullptr;
    HGrModel dotModel = nullptr;
    HGrModel arrow = nullptr;
    HGrModel ring = nullptr;
    Vec2 centre = {0, 0};
    int32_t quest = -1;
    Vec2 questPosition;
    float phase = 0;
    uint32_t ringed = 0;
};
