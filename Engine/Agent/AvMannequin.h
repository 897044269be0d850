// AvMannequin: the equipment preview's player-shaped composite models that
// are not agents. Up to 64, by index, each with a place and facing, dressed
// with a list of item composites; the avatar manager draws those near the
// camera. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

struct AvMannequinRecord {
    Vec2 facing;             // forward in the ground plane; (1, 0) at creation
    Vec3 position;
    HHandle composite;       // HCompositePlayer, null until dressed
    HModel model;            // the composite's model, null until dressed
};

// The record of index (at most 63, an assertion), made on first use.
AvMannequinRecord* AvMannequinGet(uint32_t index);
// Dresses index with a new player composite of the appearance word and the
// count item composites (with their values A and B); their files are
// requested; the model is placed at the record's place.
void AvMannequinDress(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* items,
                      const uint32_t* valuesA, const uint32_t* valuesB);
// Closes the composite and model of index, when it has a record.
void AvMannequinUndress(uint32_t index);
// Stores the place; the model moves at the next dressing.
void AvMannequinPlace(uint32_t index, const Vec3& position, const Vec2& facing);
// Hands the models closer than 5000 units to viewPoint to the draw list.
void AvMannequinCollect(const Vec3& viewPoint, TArray<HHandle>* drawList);
// Undresses and frees every record and the table.
void AvMannequinShutdown();
