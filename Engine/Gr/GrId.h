// GrId: resource ids and residency.
//
// Every engine object a back end may hold a copy of, and every device,
// carries a small id unique within its kind (GrKind). The back ends know such
// objects only by (kind, id): they ask the service table about an id, keep
// their own resources under it and report with GrIdSetResident that a device
// slot now holds it. When the object dies its id is freed and every slot
// that holds it receives DDI_OP_RELEASE before the id can be handed out
// again. Independently, each slot records which textures were used since the
// last submission and sends that set as DDI_OP_TOUCH_TEXTURES.
//
// Invariants:
// - One id table per kind; entry 0 is null from start-up, so ids start at 1
//   and id 0 never names an object (slot 0 never names a device). Freed ids
//   are reused most recently freed first.
// - Residency is a bitmap per (slot, kind): bit id is set exactly while that
//   slot's back end holds the id. A kind's process-wide flag is set once any
//   slot has held an id of it; until then releases cost nothing.
// - The touched bitmap of a slot keeps its length once grown, so once a
//   texture was touched on a slot every submission carries the record,
//   possibly with all words 0.
//
// Main thread only; the back ends call GrIdSetResident from within a
// submission, on that thread. Violations are assertions.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

class CGrIdObject;

// A new id of kind for object (not null): the most recently freed id of the
// kind, else the next index of the table.
uint32_t GrIdAlloc(uint32_t kind, CGrIdObject* object);
// Gives the object (which must have an id) its id and kind: GrIdAlloc, then
// the object's header is filled in.
void GrIdRegister(CGrIdObject* object, uint32_t kind);
// Releases the object's id: GrIdRelease (kind, id), clears the table entry,
// pushes the id on the free list and marks the object id-less.
void GrIdFree(CGrIdObject* object);
// The object behind a handle of kind (< 12), resolved with the kind's handle
// key; a missing object, or one of another kind (logged "Unexpected type on
// id object.  Expected %u, got %u.\n"), asserts.
CGrIdObject* GrIdResolve(uint32_t kind, HHandle handle);
// The object of id in kind's table (the service side): id below the table
// size; a null entry for an id other than 0 logs "Dereferenced id object of
// type %u is null.\n" and asserts; an object of another kind asserts. Id 0
// gives null.
CGrIdObject* GrIdGet(uint32_t kind, uint32_t id);
// GrIdGet for the services that need an object: an empty entry of id 0 is
// logged and asserted as well.
CGrIdObject* GrIdGetLive(uint32_t kind, uint32_t id);
// The object of id, or null when the id names none (never asserts on the id).
CGrIdObject* GrIdFind(uint32_t kind, uint32_t id);

// Service table entry 18: marks id of kind (< 12) held by the device slot.
void GrIdSetResident(uint32_t slot, uint32_t kind, uint32_t id);
// Whether the slot's back end holds id of kind.
bool GrIdIsResident(uint32_t slot, uint32_t kind, uint32_t id);
// Tells every slot holding id of kind to drop it: DDI_OP_RELEASE to list 0
// of each such slot, from the last slot down to slot 1, clearing its bit.
void GrIdRelease(uint32_t kind, uint32_t id);
// Marks textures as used on the slot since the last submission: with count
// 32 or more every id, otherwise the ids whose bit i of mask is set; ids of
// GR_ID_NONE are skipped. priority (>= 0) is not used further.
void GrIdTouch(uint32_t slot, uint32_t count, const uint32_t* ids, uint32_t mask, float priority);
// Queues the slot's touched set as DDI_OP_TOUCH_TEXTURES to list 1 once the
// slot's touched bitmap has any word (every submission does this first).
void GrIdSendTouched(uint32_t slot);
// Clears the slot's touched words, keeping their count (after a submission).
void GrIdClearTouched(uint32_t slot);
// Queues DDI_OP_UPDATE_TEXTURE {id, rect} to list 1 of every slot, last down
// to 1, that holds the texture; nothing while no slot ever held a texture.
void GrIdSendTextureData(uint32_t textureId, const GrTexelRect* rect);
// Frees the storage of the slot's bitmaps (its device is destroyed); the
// record is reused empty when the slot is.
void GrIdFreeSlot(uint32_t slot);
