// AvAgent: the avatar base class IAgentView::CAvatar, the shown, animated
// copy of one agent: a model that follows the agent's shown position and
// facing, fades with distance, can carry a label and a selection ring and
// can be hit by a picking ray. Every avatar kind (character 219, gadget 512,
// item 1024) derives from it and overrides its virtual operations; the
// avatar manager (AvManager) owns every avatar.
//
// Invariants: ground z is the ground altitude under the avatar minus 1 (z
// grows downwards); the dims are the model's vector-table pairs times the
// scale; the label shown to the interface is a function of the flags word
// alone (AvAgentLabelShown), so every flag change that alters it is
// broadcast. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvUiMsg.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition.h"

// Avatar kinds; the kind is also the bit set the default filter tests.
enum : uint32_t {
    AV_KIND_CHAR = 219,
    AV_KIND_GADGET = 512,
    AV_KIND_ITEM = 1024,
};

// Flag bits of an avatar.
enum : uint32_t {
    AV_FLAG_GROUND_FAILED = 0x1,
    AV_FLAG_DRAWN = 0x2,
    AV_FLAG_TRANSLUCENT = 0x4,
    AV_FLAG_POINTER_NEAR = 0x8,
    AV_FLAG_HOVER = 0x10,
    AV_FLAG_NEAR_VIEW = 0x20,
    AV_FLAG_GROUND_ALIGN = 0x40,
    AV_FLAG_SELECTED = 0x80,
    AV_FLAG_TARGETED = 0x100,
    AV_FLAG_SUSPENDED = 0x200,
    AV_FLAG_LABEL_ALWAYS = 0x400,
    AV_FLAG_LABEL_SUPPRESSED = 0x800,
    AV_FLAG_LABEL_NEAR = 0x1000,
    AV_FLAG_TURN_UP = 0x2000,
    AV_FLAG_TURN_DOWN = 0x4000,
};

namespace IAgentView {
struct CTrigger;
}

// {colour, ring kind} of GetRingStyle.
struct AvRingStyle {
    uint32_t colour;
    uint32_t kind;
};

// The label of an avatar (GetLabelInfo): name text (null: no label),
// always-show, emphasised colour, plain colour, extra word.
struct AvLabelInfo {
    const uint16_t* name;
    uint32_t always;
    uint32_t emphasised;
    uint32_t plain;
    uint32_t extra;
};

// The label's extra record; words 0 (a text), 2 and 4 reach the interface.
struct AvLabelExtra {
    const uint16_t* text;
    uint32_t word1;
    uint32_t word2;
    uint32_t word3;
    uint32_t word4;
};

// The standard-layout part of every avatar that lists and the partition
// link through (so their offsets are fixed): the partition entry, the link
// in the manager's character or other list, the link in the target-cycling
// list.
struct AvLinks {
    PartitionEntry entry;
    ListNode kindLink;
    ListNode cycleLink;
};

namespace IAgentView {

class CAvatar : public AvLinks {
public:
    CAvatar(uint32_t agent, uint32_t kind);

    // The virtual operations, in the order of the table.
    virtual void GetRingStyle(uint32_t emphasised, AvRingStyle* out);
    virtual void GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra);
    virtual ~CAvatar();
    virtual void Update(float seconds);
    virtual void Halt();
    virtual uint32_t HitTest(const Vec3& direction, const Vec3& origin, float maxDistance, float* distance);
    // Appends this frame's graphics models to the manager's draw list, each
    // a reference of the list's own (the list closes them the next frame:
    // AvManagerDrawModel appends a model's so); 0 when nothing is drawn.
    virtual uint32_t CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList) = 0;
    virtual uint32_t Filter(uint32_t mask, uint32_t* penalty);
    virtual void OnTrigger(CTrigger* trigger);

    CAvatar(const CAvatar&) = delete;
    CAvatar& operator=(const CAvatar&) = delete;

    uint32_t agent;
    float groundZ = 0;
    float dims[6] = {0, 0, 0, 0, 0, 0};  // (value, span) x 3; pair 1 = (radius, height)
    float facingAngle = 0;
    Vec2 facing{1, 0};
    uint32_t flags = 0;
    uint32_t plane = 0;
    HModel model = nullptr;
    Vec3 groundNormal{0, 0, -1};
    uint8_t opacity = 255;
    uint8_t opacityLimit = 255;
    float cachedX;
    float cachedY;
    int32_t cachedPlane = -1;
    uint32_t cachedExtra = 0;
    Vec3 position{0, 0, 0};
    uint16_t modelCount = 0;
    uint16_t modelFirst = 0;
    float scale = 1.0f;
    HMapOverlay overlay = nullptr;
    uint32_t kind;
    Vec3 velocity{0, 0, 0};
    Vec3 forward{1, 0, 0};
    Vec3 up{0, 0, -1};

    float Radius() const { return dims[2]; }
    float Height() const { return dims[3]; }
};

} // namespace IAgentView

using CAvatar = IAgentView::CAvatar;

// The avatar of a partition object, list element or entry.
inline CAvatar* AvFromLinks(void* links)
{
    return static_cast<CAvatar*>(static_cast<AvLinks*>(links));
}

// The base operations (the constructor runs AvAgentInit, the destructor
// AvAgentDestroy).
void AvAgentInit(CAvatar* avatar, uint32_t agent, uint32_t kind);
void AvAgentDestroy(CAvatar* avatar);
void AvAgentUpdate(CAvatar* avatar, float seconds);
// Turns the shown facing towards the agent's; 1 when it changed.
uint32_t AvAgentUpdateFacing(CAvatar* avatar, float seconds);
// Follows the agent's position; 1 when it changed, the ground normal out.
uint32_t AvAgentUpdatePosition(CAvatar* avatar, Vec3* normal);
// Forward and up from the shown facing and the ground normal.
void AvAgentUpdateBasis(CAvatar* avatar, const Vec3& normal);
// Places the model at the shown position with the forward and up vectors.
void AvAgentPlaceModel(CAvatar* avatar);
// Ground z under the point (cached), the ground normal out when given.
float AvAgentGroundAltitude(CAvatar* avatar, const AgPoint& point, Vec3* normal);
void AvAgentSetFlag(CAvatar* avatar, uint32_t bits, uint32_t on);
// Whether a flags word shows a label, and whether it is a near-view one.
uint32_t AvAgentLabelShown(uint32_t flags, uint32_t* nearOnly);
void AvAgentFlagsChanged(CAvatar* avatar, uint32_t oldFlags, uint32_t newFlags, uint32_t forced);
void AvAgentSetHover(CAvatar* avatar, uint32_t on);
void AvAgentSetSelected(CAvatar* avatar, uint32_t on);
void AvAgentSetTargeted(CAvatar* avatar, uint32_t on);
void AvAgentOpenOverlay(CAvatar* avatar, uint32_t emphasised);
void AvAgentCloseOverlay(CAvatar* avatar);
void AvAgentAttachModel(CAvatar* avatar, HModel model);
void AvAgentReleaseModel(CAvatar* avatar);
void AvAgentSetScale(CAvatar* avatar, float scale, uint32_t apply);
void AvAgentSetOpacityLimit(CAvatar* avatar, uint8_t limit);
void AvAgentSetTranslucent(CAvatar* avatar, uint32_t on);
void AvAgentSetGroundAlign(CAvatar* avatar, uint32_t on);
void AvAgentFade(CAvatar* avatar);
void AvAgentGetPoint(CAvatar* avatar, uint32_t key, Vec3* out);
void AvAgentGetVelocity(CAvatar* avatar, Vec3* out);
// Floating texts (only while the display is active, within 5000 of the
// camera and with an opacity limit of at least 2).
void AvAgentShowText(CAvatar* avatar, uint32_t a, const uint16_t* text, const uint32_t* pointer, uint32_t b,
                     uint32_t c);
void AvAgentShowValue(CAvatar* avatar, uint32_t a, uint32_t b, uint32_t c);
void AvAgentShowSkill(CAvatar* avatar, uint32_t skill, uint32_t a, uint32_t b, uint32_t c);
// AvAgentShowEvent: a the string id of the text, b its colour, c its font,
// d the colour mode.
void AvAgentShowEvent(CAvatar* avatar, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The upright cylinder hit test of the base.
uint32_t AvAgentHitTest(CAvatar* avatar, const Vec3& direction, const Vec3& origin, float maxDistance,
                        float* distance);
// Whether the ray passes near the avatar within max t, widening by slack
// per unit of t.
uint32_t AvAgentRayNear(const CAvatar* avatar, const Vec3& origin, const Vec3& direction, float maxT, float slack);
// The ray against one graphics model of the avatar's draw-list run.
uint32_t AvAgentModelRayTest(const CAvatar* avatar, HHandle model, const Vec3& origin, const Vec3& direction,
                             float* distance);
