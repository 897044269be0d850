// AtBase: what every floater shares (projection, layout, background, hit
// test, click and hover), the registry of the floaters that avoid each
// other and the overlap pass, and the module's start and stop.
#include <algorithm>
#include <set>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/AtInt.h"
#include "Products/Kv/GameView/GmView.h"

namespace {

constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kLightColour = 0x40000000;   // black, alpha 64
constexpr uint32_t kDarkColour = 0x80000000;    // black, alpha 128
constexpr float kHitMargin = 10.0f;

struct Module {
    HGrMaterial light = nullptr;
    HGrMaterial dark = nullptr;
    // The avoiding floaters in creation order.
    std::vector<AtAvoid*> avoid;
    // Every live floater object: the module's stop deletes the avoiding
    // ones while their frames may still be destroyed afterwards.
    std::set<const AtBase*> live;
};

Module& M()
{
    static Module m;
    return m;
}

bool Overlap(const AtBox& a, const AtBox& b)
{
    return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

float CentreY(const AtBox& b) { return (b.y1 - b.y0) / 2 + b.y0; }

void Measure(HFrame frame, float* size)
{
    const float offered[2] = {0, 0};
    size[0] = size[1] = 0;
    FrMeasure(frame, offered, size);
}

void Background(const AtBase* at, const FrBuildRecord* build)
{
    if ((at->flags & AT_F_BACKGROUND) == 0 || (build->layers & 1) == 0) return;
    const HGrMaterial material = (at->flags & AT_F_DARK) != 0 ? M().dark : M().light;
    if (material == nullptr) return;
    const float rect[4] = {0, 0, build->width, build->height};
    const float extent[2] = {1, 1};
    const float origin[2] = {0, 0};
    FrAddImage(at->frame, rect, material, extent, origin, 0, nullptr);
}

// Only the first line (child 0, plus a margin) answers when a second line
// (child 1) shows.
void HitTest(const AtBase* at, const FrHitTestMsg* hit)
{
    if (hit == nullptr || hit->code == nullptr) return;
    if ((at->flags & AT_F_INTERACTIVE) == 0) {
        *hit->code = 0;
        return;
    }
    const HFrame second = FrGetChildById(at->frame, 1);
    const HFrame first = FrGetChildById(at->frame, 0);
    if (second == 0 || FrIsShown(second) == 0 || first == 0) {
        *hit->code = 1;
        return;
    }
    float size[2];
    Measure(first, size);
    *hit->code = hit->y > hit->height - (size[1] + kHitMargin) && hit->x < size[0] + kHitMargin ? 1 : 0;
}

} // namespace

// The floater base ------------------------------------------------------------------------------

AtBase::AtBase() { M().live.insert(this); }

AtBase::~AtBase() { M().live.erase(this); }

bool AtBase::Project()
{
    if (agent == 0 || !AvExists(agent)) {
        Hide();
        return false;
    }
    Vec3 p{};
    AvGetPosition(agent, &p);
    const float height = AvGetHeight(agent);
    // The world's vertical axis is z, smaller values higher up.
    if ((flags & AT_F_ABOVE_HEAD) != 0)
        p.z -= height + 12;
    else if ((flags & AT_F_CHEST) != 0)
        p.z -= 0.75f * height + 12;
    else
        p.z += 2;
    GrTransTransformPoints(GR_STACK_VIEW, 0, 1, &p);
    GrTransTransformPoints(GR_STACK_PROJECTION, 0, 1, &p);
    const float depth = p.z;
    const float point[2] = {depth > 0 ? p.x / depth : 2.0f, depth > 0 ? p.y / depth : 2.0f};
    // A point exactly on the eye's plane, or behind it, is out of view; so
    // is one outside the view's square (NaN compares false).
    if (!(depth > 0) || !(point[0] >= -1 && point[0] <= 1 && point[1] >= -1 && point[1] <= 1)) {
        Hide();
        return false;
    }
    Show();
    FrNormToFrame(FrGetParent(frame), point, anchor);
    return true;
}

void AtBase::Layout(float w, float h)
{
    float size[2] = {};
    GmViewGetSize(size);
    box = AtLayoutBox(anchor, offset, w, h, size[0]);
    position[0] = box.x0;
    position[1] = box.y0;
}

bool AtBase::Update()
{
    if (!Project()) return false;
    const HFrame first = FrGetChildById(frame, 0);
    float line[2];
    Measure(first != 0 ? first : frame, line);
    Layout(line[0] + 3, line[1] + 3);
    size[0] = line[0];
    size[1] = line[1];
    if (first != 0) {
        // The first line is centred on the anchor; the rest hangs below it.
        Measure(frame, size);
        position[1] -= size[1] - line[1];
    }
    return true;
}

void AtBase::Move() { FrSetPos(frame, position, size); }

void AtBase::Hide()
{
    if ((flags & AT_F_HIDDEN) != 0) return;
    flags |= AT_F_HIDDEN;
    FrShow(frame, 0);
}

void AtBase::Show()
{
    if ((flags & AT_F_HIDDEN) == 0) return;
    flags &= ~AT_F_HIDDEN;
    FrShow(frame, 1);
}

AtBase* AtOf(const FrMsgRecord* record)
{
    AtBase* const at = record->param != nullptr ? reinterpret_cast<AtBase*>(*record->param) : nullptr;
    return at != nullptr && M().live.count(at) != 0 ? at : nullptr;
}

AtBase* AtFind(HFrame frame)
{
    for (const AtBase* at : M().live)
        if (at->frame == frame) return const_cast<AtBase*>(at);
    return nullptr;
}

void AtDetach(const FrMsgRecord* record)
{
    delete AtOf(record);
    if (record->param != nullptr) *record->param = 0;
}

uint32_t AtBaseProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    (void)out;
    AtBase* const at = AtOf(record);
    if (at == nullptr) return 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        Background(at, reinterpret_cast<const FrBuildRecord*>(arg));
        return 0;
    case FR_MSG_HIT_CLIENT:
        HitTest(at, reinterpret_cast<const FrHitTestMsg*>(arg));
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* press = reinterpret_cast<const FrMouseRecord*>(arg);
        if ((at->flags & AT_F_INTERACTIVE) == 0 || press == nullptr || !AvExists(at->agent) || press->button != 0 ||
            press->captured == 0)
            return 0;
        const uint32_t select[2] = {(press->doubleClick & 1) != 0 ? 3u : 2u, at->agent};
        FrUiBroadcast<UI_MSG_SELECT_AGENT>(select);
        return 0;
    }
    case FR_MSG_MOUSE_OVER:
        if ((at->flags & AT_F_INTERACTIVE) != 0 && AvExists(at->agent))
            FrUiBroadcast<UI_MSG_HOVER_AGENT>(arg != 0 ? at->agent : 0);
        return 0;
    default:
        return 0;
    }
}

// Avoiding floaters -----------------------------------------------------------------------------

AtAvoid::AtAvoid(HFrame owner)
{
    frame = owner;
    M().avoid.push_back(this);
}

AtAvoid::~AtAvoid()
{
    auto& list = M().avoid;
    const auto it = std::find(list.begin(), list.end(), this);
    ED_ASSERT(it != list.end());
    if (it != list.end()) list.erase(it);
}

uint32_t AtAvoidCount() { return uint32_t(M().avoid.size()); }

AtBox AtLayoutBox(const float* anchor, const float* offset, float w, float h, float viewWidth)
{
    const float halfH = h / 2;
    AtBox b{anchor[0] - w / 2 + offset[0], anchor[1] - halfH + offset[1], anchor[0] + w / 2 + offset[0],
            anchor[1] + halfH + offset[1]};
    if (b.x1 > viewWidth - 1) {
        const float d = b.x1 - (viewWidth - 1);
        b.x0 -= d;
        b.x1 -= d;
    } else if (b.x0 < 1) {
        const float d = 1 - b.x0;
        b.x0 += d;
        b.x1 += d;
    }
    return b;
}

void AtStackBoxes(AtBox* boxes, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        AtBox& s = boxes[i];
        for (uint32_t j = i; j > 0;) {
            const AtBox& p = boxes[j - 1];
            if (Overlap(p, s)) {
                const float d = p.y1 - s.y0;
                s.y0 += d;
                s.y1 += d;
                j = i;   // again from the nearest predecessor
            } else {
                --j;
            }
        }
    }
}

void AtAvoidPass()
{
    // Every avoiding floater updated in creation order; the visible ones
    // sorted by their centres, equal centres keeping that order.
    std::vector<AtAvoid*> shown;
    // A copy: an update may not create or destroy floaters, but the list
    // must not move under the loop if it did.
    const std::vector<AtAvoid*> all = M().avoid;
    for (AtAvoid* a : all) {
        a->Update();
        if ((a->flags & AT_F_HIDDEN) == 0) shown.push_back(a);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const AtAvoid* a, const AtAvoid* b) { return CentreY(a->box) < CentreY(b->box); });
    std::vector<AtBox> boxes(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) boxes[i] = shown[i]->box;
    AtStackBoxes(boxes.data(), uint32_t(boxes.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        AtAvoid* a = shown[i];
        a->position[1] += boxes[i].y0 - a->box.y0;
        a->box = boxes[i];
        a->Move();
    }
}

// The module ------------------------------------------------------------------------------------

void AtStartup()
{
    // A second start without a stop keeps what the first made.
    Module& m = M();
    if (m.light == nullptr) m.light = GrBuildSolidMaterialEx(&kLightColour, kMaterialFlags, 0);
    if (m.dark == nullptr) m.dark = GrBuildSolidMaterialEx(&kDarkColour, kMaterialFlags, 0);
    AtFloatListStartup();
    AtModelNumberStartup();
    AtPartyStartup();
}

void AtShutdown()
{
    Module& m = M();
    AtModelNumberShutdown();
    AtPartyShutdown();
    HandleCloseSafe(m.light);
    HandleCloseSafe(m.dark);
    m.light = m.dark = nullptr;
    // The frames are the framework's; their objects go now. An object
    // leaves the registry in its destructor.
    while (!m.avoid.empty()) delete m.avoid.front();
}

void AtFramePass(float) { AtAvoidPass(); }
