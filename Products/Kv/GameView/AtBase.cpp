// AtBase: what every floater shares (projection, layout, background, hit
// test, click and hover), the registry of the floaters that avoid each
// other and the overlap pass, and the module's start and stop.
#include <algorithm>
#include <cstddef>
#include <set>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/AtInt.h"
#include "Products/Kv/GameView/GmView.h"

namespace {

constexpr uint32_t kMaterialFlags = 992;
// The texture flags of the frame framework's texture materials (0x12): the
// model's colour, and so the frame's opacity, modulates the texture.
constexpr uint32_t kModelColourTexture = 0x12;
constexpr uint32_t kLightColour = 0x40000000;   // black, alpha 64
constexpr uint32_t kDarkColour = 0x80000000;    // black, alpha 128
constexpr float kHitMargin = 10.0f;
constexpr uint32_t kRegistryBuckets = 8;

struct Module {
    HGrMaterial light = nullptr;
    HGrMaterial dark = nullptr;
    // The avoid registry (enumerated in creation order, never searched),
    // the count of its objects, and the two sorted lists the overlap pass
    // alternates between; set up once a process.
    Hash registry;
    uint32_t avoidCount = 0;
    List sorted[2];
    List* current = nullptr;
    bool avoidReady = false;
    // Every live floater object (the tests' look-up by frame).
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

// The stacking walk over a sequence sorted by centre, lowest first: the
// first stays; every later one is tested against those before it, nearest
// first, and each time it overlaps one it is raised by the overlap and the
// test starts again from its nearest predecessor; once clear it is placed.
template <typename Seq>
void StackSorted(const Seq& seq)
{
    auto s = seq.First();
    if (!seq.Valid(s)) return;
    seq.Place(s);
    for (s = seq.Next(s); seq.Valid(s); s = seq.Next(s)) {
        AtBox& box = seq.Box(s);
        for (auto p = seq.Prev(s); seq.Valid(p);) {
            const AtBox& prior = seq.Box(p);
            if (Overlap(prior, box)) {
                const float d = prior.y1 - box.y0;
                box.y0 += d;
                box.y1 += d;
                seq.Raise(s, d);
                p = seq.Prev(s);
            } else {
                p = seq.Prev(p);
            }
        }
        seq.Place(s);
    }
}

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

namespace {

// The registry's and the sorted lists' set-up, once a process.
void AvoidStartup()
{
    Module& m = M();
    ED_ASSERT_MSG(m.avoidCount == 0, "AtStartup: avoiding floaters still registered");
    if (m.avoidReady) return;
    HashInit(&m.registry, int32_t(offsetof(AtAvoidLinks, entry)), kRegistryBuckets);
    for (List& list : m.sorted) ListInitAt(&list, int32_t(offsetof(AtAvoidLinks, sorted)));
    m.current = &m.sorted[0];
    m.avoidReady = true;
}

// Takes an object out of the registry and of whichever sorted list holds it.
void Unregister(AtAvoid* a)
{
    Module& m = M();
    if (!a->registered) return;
    ED_ASSERT_MSG(m.avoidCount > 0, "AtAvoid: more floaters leave than came");
    --m.avoidCount;
    a->registered = false;
    HashRemove(&m.registry, &a->links);
    ListUnlink(m.current, &a->links);
}

// The module's stop: the objects whose frames still live stay theirs (the
// frame's destroy deletes its object once) and only leave the registry;
// one whose frame is already gone is deleted here.
void AvoidShutdown()
{
    Module& m = M();
    if (!m.avoidReady) return;
    while (auto* links = static_cast<AtAvoidLinks*>(HashFirst(&m.registry))) {
        AtAvoid* const a = links->owner;
        if (a->frame != 0 && FrIsValid(a->frame) != 0)
            Unregister(a);
        else
            delete a;
    }
}

} // namespace

AtAvoid::AtAvoid(HFrame owner)
{
    Module& m = M();
    frame = owner;
    links.key = uint32_t(owner);
    links.owner = this;
    if (!m.avoidReady) AvoidStartup();
    HashEntryInit(&m.registry, &links);
    ListLinkInitAt(&links, int32_t(offsetof(AtAvoidLinks, sorted)));
    HashAdd(&m.registry, &links, HashKey32(links.key));
    registered = true;
    ++m.avoidCount;
}

AtAvoid::~AtAvoid() { Unregister(this); }

uint32_t AtAvoidCount() { return M().avoidCount; }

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
    struct Seq {
        AtBox* boxes;
        uint32_t count;
        bool Valid(int32_t i) const { return i >= 0 && uint32_t(i) < count; }
        int32_t First() const { return 0; }
        int32_t Next(int32_t i) const { return i + 1; }
        int32_t Prev(int32_t i) const { return i - 1; }
        AtBox& Box(int32_t i) const { return boxes[i]; }
        void Raise(int32_t, float) const {}
        void Place(int32_t) const {}
    } seq{boxes, count};
    StackSorted(seq);
}

void AtFramePass() { AtAvoidPass(); }

void AtAvoidPass()
{
    Module& m = M();
    if (!m.avoidReady) return;
    // The other list: every visible object moves over into it, every hidden
    // one leaves, so the list of the last pass ends empty.
    m.current = m.current == &m.sorted[0] ? &m.sorted[1] : &m.sorted[0];
    ED_ASSERT_MSG(ListIsEmpty(m.current), "AtFramePass: the sorted list was not emptied");
    List* const list = m.current;
    for (auto* links = static_cast<AtAvoidLinks*>(HashFirst(&m.registry)); links != nullptr;
         links = static_cast<AtAvoidLinks*>(HashNext(&m.registry, links))) {
        AtAvoid* const a = links->owner;
        a->Update();
        if ((a->flags & AT_F_HIDDEN) != 0) {
            ListUnlink(list, links);
            continue;
        }
        // Before the first whose centre is higher; equal centres keep the
        // registry's order.
        const float centre = CentreY(a->box);
        AtAvoidLinks* before = ListHeadT<AtAvoidLinks>(list);
        while (before != nullptr && !(CentreY(before->owner->box) > centre)) before = ListNextT(list, before);
        ListLink(list, links, LIST_LINK_BEFORE, before);
    }
    struct Seq {
        List* list;
        bool Valid(const AtAvoidLinks* l) const { return l != nullptr; }
        AtAvoidLinks* First() const { return ListHeadT<AtAvoidLinks>(list); }
        AtAvoidLinks* Next(AtAvoidLinks* l) const { return ListNextT(list, l); }
        AtAvoidLinks* Prev(AtAvoidLinks* l) const { return ListPrevT(list, l); }
        AtBox& Box(AtAvoidLinks* l) const { return l->owner->box; }
        void Raise(AtAvoidLinks* l, float d) const { l->owner->position[1] += d; }
        void Place(AtAvoidLinks* l) const { l->owner->Move(); }
    } seq{list};
    StackSorted(seq);
}

// The module ------------------------------------------------------------------------------------

namespace {

// A translucent background of one colour that takes the model's colour, so
// the frame's opacity (FrSetAlpha) fades it as it fades the frame's text.
HGrMaterial BackgroundMaterial(uint32_t colour)
{
    HGrTexture texture = GrBuildSolidTextureEx(&colour, 0);
    if (texture == nullptr) return nullptr;
    const uint32_t op = 7;
    const uint32_t textureFlags = kModelColourTexture;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, nullptr, kMaterialFlags, 0);
    HandleClose(texture);
    return material;
}

} // namespace

void AtStartup()
{
    Module& m = M();
    ED_ASSERT_MSG(m.light == nullptr && m.dark == nullptr, "AtStartup: started twice");
    if (m.light == nullptr) m.light = BackgroundMaterial(kLightColour);
    if (m.dark == nullptr) m.dark = BackgroundMaterial(kDarkColour);
    AvoidStartup();
    AtFloatListStartup();
    AtModelNumberStartup();
    AtPartyStartup();
}

void AtShutdown()
{
    Module& m = M();
    ED_ASSERT_MSG(m.light != nullptr && m.dark != nullptr, "AtShutdown: not started");
    HandleCloseSafe(m.light);
    HandleCloseSafe(m.dark);
    m.light = m.dark = nullptr;
    AvoidShutdown();
    AtModelNumberShutdown();
    AtPartyShutdown();
}
