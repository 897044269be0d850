// AvManager: owns every avatar of the current map in a table indexed by
// agent id, keeps them in the masked avatar partition (cells of 768 units,
// reach 5000), updates them once a frame, collects their graphics models
// for drawing, answers picking and area queries and holds the view-wide
// state: the controlled agent, the observed marker, the display suspend
// counter, the engaged counter, the two label filters and the view position.
//
// Invariants between AvManagerStartup and AvManagerShutdown: every avatar is
// in exactly one of the two kind lists, in the table at its agent id and in
// the partition; the table ends at its last avatar; the controlled agent and
// the observed marker exclude each other. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvAgent.h"

// Manager flags.
enum : uint32_t {
    AV_MGR_FULL_OPACITY = 0x1,
    AV_MGR_NO_POINTER_MARKS = 0x2,
    AV_MGR_OBSERVING = 0x4,
};

// The avatar partition's factor, base factor and reach.
constexpr uint32_t AV_PARTITION_FACTOR = 8;
constexpr uint32_t AV_PARTITION_BASE = 2;
constexpr float AV_PARTITION_REACH = 5000.0f;

void AvManagerStartup();
void AvManagerShutdown();
// Whether the manager is started.
uint32_t AvManagerIsStarted();
void AvManagerAdd(CAvatar* avatar);
void AvManagerRemove(CAvatar* avatar);
CAvatar* AvManagerGetAvatar(uint32_t agent);
CAvatar* AvManagerGetChar(uint32_t agent);
CAvatar* AvManagerGetGadget(uint32_t agent);
CAvatar* AvManagerGetItem(uint32_t agent);
// The number of table entries (the largest agent id + 1, or 0).
uint32_t AvManagerTableSize();
uint32_t AvManagerGetControlled();
void AvSetControlledAgent(uint32_t agent);
void AvManagerObserveMarker(uint32_t marker);
uint32_t AvManagerGetMarker();
void AvManagerGetViewPos(Vec3* out);
void AvManagerSetViewPos(const Vec3& position);
void AvManagerSetFlags(uint32_t mask);
void AvManagerClearFlags(uint32_t mask);
uint32_t AvManagerTestFlags(uint32_t mask);
uint32_t AvManagerIsObserving();
uint32_t AvManagerDisplayActive();
int32_t AvManagerSuspend();
int32_t AvManagerResume();
void AvManagerEngagedInc();
void AvManagerEngagedDec();
uint32_t AvManagerAnyEngaged();
uint32_t AvManagerGetTextStyle();
void AvManagerSetTextStyle(uint32_t style);
void AvSetLabelFilterAlways(uint32_t mask);
void AvSetLabelFilterNear(uint32_t mask);
void AvManagerRefreshLabelFilters(CAvatar* avatar);
// Appends the agent id of every avatar whose Filter accepts mask, in table
// order.
void AvManagerCollect(uint32_t mask, TArray<uint32_t>* out);
// The same for the avatars in the cells of the rectangle (x0, y0, x1, y1).
void AvManagerCollectInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* out);
// The avatar under the screen point (x, y in the projection's -1..1), or null.
CAvatar* AvManagerPick(uint32_t mask, float x, float y);
// The same along the ray from origin through far (the view's own ray, for a
// caller whose transform stacks do not hold the world's view); null for a
// ray that is not finite.
CAvatar* AvManagerPickRay(uint32_t mask, const Vec3& origin, const Vec3& far);
void AvManagerUpdate(float seconds);
// Appends duplicates of this frame's graphics model handles to out (the
// caller closes them).
void AvManagerDrawList(float seconds, TArray<HHandle>* out);
// Advances model by seconds (ModelUpdateAnimation with flags) and appends
// its graphics models to the draw list, each with a reference of the list's
// own: the handles the model library appends stay the model's, while the
// draw list closes every handle it holds at the next frame. Returns the
// model's flag word.
uint32_t AvManagerDrawModel(HModel model, TArray<HHandle>* drawList, float seconds, uint32_t flags);
void AvManagerQueueClose(HHandle handle);
void AvManagerFlushClose();
// The avatars carrying the pointer-near flag (0x8).
uint32_t AvManagerPointerNearCount();
// The handles of the current frame's draw list.
const TArray<HHandle>* AvManagerGetDrawList();
// The avatar partition.
Partition* AvManagerGetPartition();
