// AtFloat: the rising text over an agent's head. It rises at its motion's
// speed, fades in and out over fractions of its distance and destroys its
// frame when the distance is covered. A new float that would cover one
// already rising moves sideways, alternately left and right.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/AtInt.h"

namespace {

constexpr int32_t kTextChild = 2;
constexpr uint32_t kTextStyle = 0x61280;
constexpr uint32_t kTextEffects = 16;
// Tick subtracts this start again to get the distance covered, so a float with a distance of 50
// travels from offset -15 to 35.
constexpr float kRiseStart = -15;
constexpr float kCreateGap = 4;

struct Motion {
    float distance;
    float speed;
    float fadeInEnd;
    float fadeOutStart;
};
// Motion 0 lasts 50 / 40 = 1.25 s, motion 1 lasts 50 / 25 = 2 s. FadeAlpha divides by fadeInEnd
// and by 1 - fadeOutStart, so neither may be 0.
constexpr Motion kMotions[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

class AtFloat : public AtBase {
public:
    ~AtFloat() override;
    uint32_t colour = 0;   // ARGB; its alpha is the fade's
    uint32_t motion = 0;
};

// The pointers are not owned: a float's destructor has to take it out of the list, or Stack would
// read a deleted object.
struct Floats {
    std::vector<AtBase*> live;    // rising texts and model floaters, creation order
    bool left = false;            // the next stacking's direction is the flipped one
};

Floats& F()
{
    static Floats f;
    return f;
}

AtFloat::~AtFloat() { std::erase(F().live, this); }

bool Overlap(const AtBox& a, const AtBox& b)
{
    // The comparisons are strict, so boxes that only touch do not overlap and Stack can stop as
    // soon as the edges meet.
    return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

void Shift(AtBase* at, float d)
{
    at->box.x0 += d;
    at->box.x1 += d;
    at->offset[0] += d;
    at->position[0] += d;
}

// Flips the direction on every call, even one that moves nothing. Two equal boxes at 100 .. 140
// give a shift of 40: to the left the new one ends at 60 .. 100, to the right at 140 .. 180.
void Stack(AtBase* at, float gap)
{
    Floats& f = F();
    f.left = !f.left;
    const float sign = f.left ? -1.0f : 1.0f;
    bool moved = false;
    for (size_t i = 0; i < f.live.size();) {
        const AtBase* c = f.live[i];
        if (c != at && Overlap(at->box, c->box)) {
            Shift(at, sign * (at->box.x1 - c->box.x0));
            moved = true;
            // A shift can push the box onto a float already passed, so the walk starts again.
            i = 0;
        } else {
            ++i;
        }
    }
    // Only the offset takes the gap; box and position catch up at the next layout.
    if (moved) at->offset[0] += sign * gap;
}

uint8_t FadeAlpha(const Motion& m, float progress)
{
    // Halfway through motion 1's fade-in, at progress 0.125, this is 127.5 and rounds to 128.
    if (progress < m.fadeInEnd) return uint8_t(std::lround(progress * 255 / m.fadeInEnd));
    if (progress <= m.fadeOutStart) return 255;
    return uint8_t(std::lround(std::clamp((1 - progress) * 255 / (1 - m.fadeOutStart), 0.0f, 255.0f)));
}

void Create(AtFloat* at, const AvTextMsg* r)
{
    at->agent = r->agent;
    at->colour = r->word;
    at->offset[1] = kRiseStart;
    at->motion = r->c == 0 ? 1 : 0;
    const HFrame text = FrCreate(at->frame, kTextStyle, kTextChild, CtlTextProc, 0, nullptr);
    if (text != 0 && FrIsValid(text) != 0) {
        FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&at->colour), nullptr);
        if (r->text != nullptr) CtlTextSetText(text, r->text);
        FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
        FrSetFont(text, r->b);
    }
    at->flags |= AT_F_ABOVE_HEAD;
    // The layout has to come before Stack, which compares boxes.
    if (at->Update()) at->Move();
    Stack(at, kCreateGap);
    at->Hide();
    FrRegisterMsg(at->frame, FR_MSG_STEP);
    F().live.push_back(at);
    FrEnable(at->frame, 0);
}

void Tick(AtFloat* at, float dt)
{
    const Motion& m = kMotions[at->motion];
    at->offset[1] += m.speed * dt;
    const float covered = at->offset[1] - kRiseStart;
    if (covered > m.distance) {
        // The frame's detach message deletes this object, so nothing may use it after the destroy.
        FrDestroy(at->frame);
        return;
    }
    const uint32_t alpha = FadeAlpha(m, covered / m.distance);
    // Swaps the top byte only: 0xFFFF8000 at alpha 128 becomes 0x80FF8000.
    at->colour = (at->colour & 0x00FFFFFFu) | (alpha << 24);
    if (const HFrame text = FrGetChildById(at->frame, kTextChild); text != 0)
        FrSendMsg(text, CTL_TEXT_MSG_TINT, reinterpret_cast<uintptr_t>(&at->colour), nullptr);
    if (at->Update()) at->Move();
}

} // namespace

void AtFloatListStartup()
{
    // Floats of an earlier view that were never destroyed keep their
    // objects; the list starts over, pointing left first.
    F().live.clear();
    F().left = false;
}

void AtFloatStack(AtBase* at, float gap) { Stack(at, gap); }

// The clamp keeps an index above 1 inside the table; it gets motion 1.
uint32_t AtFloatFadeAlpha(uint32_t motion, float progress) { return FadeAlpha(kMotions[std::min(motion, 1u)], progress); }

void AtFloatListAdd(AtBase* at) { F().live.push_back(at); }

void AtFloatListRemove(AtBase* at) { std::erase(F().live, at); }

const std::vector<AtBase*>& AtFloatList() { return F().live; }

uint32_t AtFloatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    AtFloat* const at =
        AtLifeCycle<AtFloat, AvTextMsg, Create>(record, arg, "AtFloat: a rising text without its record");
    if (at == nullptr) return 0;
    switch (record->message) {
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            const HFrame text = FrGetChildById(at->frame, kTextChild);
            const float offered[2] = {m->width, m->height};
            if (text != 0) FrMeasure(text, offered, m->size);
        }
        return 0;
    case FR_MSG_STEP:
        if (arg != 0) Tick(at, reinterpret_cast<const FrStepMsg*>(arg)->smoothed);
        return 0;
    default:
        return AtBaseProc(record, arg, out);
    }
}
