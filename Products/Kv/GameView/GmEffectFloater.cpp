// GmEffectFloater: the keyframe player. Key times arrive as times since the
// previous key and are summed into times from the start on creation (the
// first key at 0 with a step type); the animation ends at the latest last
// key of the three tracks.
#include "Products/Kv/GameView/GmEffectFloater.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Plays one animated quad: attaching copies the tracks and takes a model reference into a Floater
// whose address sits in the frame's parameter, each time message moves its clock and evaluates the
// tracks, and a build message draws the values stored by the last evaluation. Drawing does not
// read the tracks, so code that moves the clock must also evaluate and invalidate the frame. The
// list of live floaters follows the instances from attach to detach and lets a state query find
// one by its frame.
constexpr uint32_t kScaleChunk = 21;
constexpr uint32_t kLayer = 5;

struct Floater {
    HFrame frame = 0;
    float time = 0;
    float end = 0;
    HGrModel model = nullptr;
    float uv[4] = {};
    float size[2] = {};
    TArray<GmFloaterScalarKey> opacity;
    float opacityNow = 0;
    TArray<GmFloaterPointKey> position;
    float x = 0, y = 0;
    TArray<GmFloaterScalarKey> scale{kScaleChunk};
    float scaleNow = 0;
};

// The live floaters, for GmEffectFloaterGetState.
std::vector<Floater*> g_live;

Floater* Instance(const FrMsgRecord* record)
{
    return reinterpret_cast<Floater*>(*record->param);
}

// The eased fraction of a stretch; negative for a step (hold the earlier value).
float Ease(uint32_t type, float d)
{
    // With d = 0.5 the linear stretch gives 0.5, ease-in 0.125 and ease-out about 0.794. The -1
    // cannot collide with a real fraction, since d stays within 0..1.
    switch (type) {
    case GMFLOATER_LINEAR: return d;
    case GMFLOATER_EASE_IN: return d * d * d;
    case GMFLOATER_EASE_OUT: return std::cbrt(d);
    default: return -1;
    }
}

// Copies a track, summing its times; returns its last key's time.
template <typename Key>
float CopyTrack(TArray<Key>* track, const Key* keys, uint32_t count)
{
    // An empty track would leave no key to hold or return, and the lookups below index the track
    // without checking for that.
    ED_ASSERT_MSG(keys != nullptr && count != 0, "GmEffectFloater");
    track->Append(keys, count);
    (*track)[0].time = 0;
    (*track)[0].type = GMFLOATER_STEP;
    // Runs forwards because each sum builds on the one before: times 0, 0.2, 0.3 become 0, 0.2,
    // 0.5, and 0.5 is returned.
    for (uint32_t i = 1; i < count; ++i)
        (*track)[i].time += (*track)[i - 1].time;
    return (*track)[count - 1].time;
}

// The first key after t (count when none) and the fraction towards it.
template <typename Key>
uint32_t Locate(const TArray<Key>& track, float t, float* d)
{
    uint32_t i = 0;
    while (i < track.Count() && !(track[i].time > t))
        ++i;
    // Outside the keys there is no stretch to interpolate, so d keeps the caller's value and the
    // callers test i first.
    if (i == 0 || i == track.Count())
        return i;
    // Cannot be 0: the loop stopped at a key later than t, while the key before it is not later
    // than t.
    const float span = track[i].time - track[i - 1].time;
    *d = Ease(track[i].type, (t - track[i - 1].time) / span);
    return i;
}

float ScalarAt(const TArray<GmFloaterScalarKey>& track, float t)
{
    float d = 0;
    const uint32_t i = Locate(track, t, &d);
    if (i == track.Count())
        return track[i - 1].value;
    if (i == 0)
        return track[0].value;
    const float a = track[i - 1].value;
    // Between 0 at time 0 and 1 at time 0.2 with ease-in, t = 0.1 gives d = 0.125 and so the value
    // 0.125.
    return d < 0 ? a : a + (track[i].value - a) * d;
}

void PointAt(const TArray<GmFloaterPointKey>& track, float t, float* x, float* y)
{
    float d = 0;
    const uint32_t i = Locate(track, t, &d);
    // Past the last key, i equals the count and this picks the last key, whose position is then
    // held.
    const uint32_t from = i == 0 ? 0 : i - 1;
    *x = track[from].x;
    *y = track[from].y;
    if (i != 0 && i != track.Count() && d >= 0) {
        *x += (track[i].x - *x) * d;
        *y += (track[i].y - *y) * d;
    }
}

void Evaluate(Floater* f)
{
    f->opacityNow = ScalarAt(f->opacity, f->time);
    PointAt(f->position, f->time, &f->x, &f->y);
    f->scaleNow = ScalarAt(f->scale, f->time);
}

void Create(const FrMsgRecord* record, const GmEffectFloaterArg* arg)
{
    ED_ASSERT(arg != nullptr && arg->model != nullptr);
    Floater* f = new Floater;
    *record->param = reinterpret_cast<uintptr_t>(f);
    f->frame = record->frame;
    g_live.push_back(f);
    FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
    FrRegisterMsg(record->frame, FR_MSG_TIME);
    // This reference is the floater's own and is closed in Destroy, so the creator may release its
    // handle at once.
    f->model = HandleDuplicate(arg->model);
    for (int i = 0; i < 4; ++i)
        f->uv[i] = arg->uv[i];
    f->size[0] = arg->size[0];
    f->size[1] = arg->size[1];
    const float a = CopyTrack(&f->opacity, arg->opacity, arg->opacityCount);
    const float b = CopyTrack(&f->position, arg->position, arg->positionCount);
    const float c = CopyTrack(&f->scale, arg->scale, arg->scaleCount);
    // A track that ends earlier holds its last value while the longer ones run on.
    f->end = std::fmax(a, std::fmax(b, c));
    Evaluate(f);
}

void Advance(Floater* f, float dt)
{
    f->time += dt;
    // Clamping to the end makes the last evaluation land on the final keys, even when a long frame
    // step overshoots them.
    const bool done = !(f->time < f->end);
    if (done)
        f->time = f->end;
    Evaluate(f);
    FrInvalidate(f->frame);
    if (done) {
        FrUnregisterMsg(f->frame, FR_MSG_TIME);
        // Must stay the last use of f, because the parent may destroy the floater while handling
        // this notice.
        FrNotifyParent(f->frame, GMFLOATER_NOTIFY_DONE, 0, 0);
    }
}

void Draw(const Floater* f)
{
    ED_ASSERT(f->model != nullptr);
    float w = f->scaleNow * f->size[0];
    float h = f->scaleNow * f->size[1];
    float x = f->x;
    float y = f->y;
    // Sizes and positions are then fractions of the parent: a size of 1 at scale 1.5 in a parent
    // 40 wide gives a width of 60.
    if (FrTestStyle(f->frame, GMFLOATER_STYLE_RELATIVE) != 0) {
        float pos[2] = {};
        float own[2] = {};
        float parent[2] = {};
        FrGetGeometry(f->frame, pos, own, parent, nullptr);
        w *= parent[0];
        x *= parent[0];
        h *= parent[1];
        y *= parent[1];
    }
    const float du = f->uv[2] - f->uv[0];
    const float dv = f->uv[3] - f->uv[1];
    // Centre the texture rectangle on the position at the scaled size.
    GrTransIdentity(GR_STACK_MODEL);
    // The model spans its own uv rectangle, so it is moved to its centre, scaled and then placed:
    // u from 0.25 to 0.75 at width 2 is scaled by 4 and reaches 1 to either side of x.
    GrTransTranslate(GR_STACK_MODEL, Vec3{x, y, 0});
    GrTransScale(GR_STACK_MODEL, w / du, h / dv, 1);
    GrTransTranslate(GR_STACK_MODEL, Vec3{-f->uv[0] - du / 2, -f->uv[1] - dv / 2, 0});
    GrModelSetTransform(f->model, 0);
    // The opacity goes into the top byte over white: 0.2 gives 51, so the colour is 0x33FFFFFF.
    const uint32_t alpha = uint32_t(MathRoundToInt(f->opacityNow * 255));
    GrModelSetColor(f->model, (alpha << 24) | 0x00FFFFFFu);
    FrAddModels(f->frame, 1, &f->model, kLayer);
}

void Destroy(const FrMsgRecord* record)
{
    Floater* f = Instance(record);
    ED_ASSERT(f != nullptr);
    HandleCloseSafe(f->model);
    // Taken off the list before the delete, so a state query cannot reach a freed floater.
    std::erase(g_live, f);
    delete f;
    *record->param = 0;
}

} // namespace

uint32_t GmEffectFloaterProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        // The argument points at the creation parameter, the record's address.
        Create(record, reinterpret_cast<const GmEffectFloaterArg*>(*reinterpret_cast<const uintptr_t*>(arg)));
        return 0;
    case FR_MSG_DETACH:
        Destroy(record);
        return 0;
    case FR_MSG_TIME:
        Advance(Instance(record), *reinterpret_cast<const float*>(arg));
        return 0;
    case FR_MSG_BUILD:
        if ((reinterpret_cast<const FrBuildRecord*>(arg)->layers & (1u << kLayer)) != 0)
            Draw(Instance(record));
        return 0;
    default:
        return 0;
    }
}

bool GmEffectFloaterGetState(HFrame frame, GmEffectFloaterState* out)
{
    const auto it = std::find_if(g_live.begin(), g_live.end(), [frame](const Floater* f) { return f->frame == frame; });
    if (it == g_live.end())
        return false;
    const Floater* f = *it;
    *out = GmEffectFloaterState{f->time, f->end, f->opacityNow, f->x, f->y, f->scaleNow};
    return true;
}
