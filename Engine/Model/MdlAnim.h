// MdlAnim: the per-frame driver of model instances and one pose of an
// instance written into its graphics model.
// - The driver: placement (position, forward, up, scale), the model clock,
//   the wind, the view stack that describes the camera for billboards and
//   level of detail, the level of detail, the fade-in once the materials
//   are ready, and ModelUpdateAnimation: the sequences' advance (MdlSeq),
//   the pose, the effects (MdlFx) and the linked children, appending the
//   graphics models to draw to the caller's list.
// - The pose: the bones (single or blended between sequence slots A and B,
//   with billboards), the link points (with the children, emitter shapes and
//   streak endpoints bound to them), the bone-carried lights, the texture
//   transforms, the part colours, the visibility switches and the animated
//   lights.
//
// Invariants: the view stack holds 1 to 9 records; an instance's level of
// detail is 1, 2 or 4 in its build flags, and the first geoset-count parts
// of its graphics model draw that level's geometry; no model is appended to
// a draw list before its materials were ready once.
//
// Bone levels come from the file: a skeleton whose levels would leave or
// overflow transform stack 2 is not posed (logged once per skeleton).
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "Engine/Model/MdlInstance.h"

// The rows billboards take from the current view: the camera rows turn a
// bone fully towards the camera, the upright rows about the vertical only.
struct MdlViewRows {
    float camera[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float upright[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};
// The rows of a camera looking along direction (3 floats): with d = -v, s
// the 2-D unit vector of (d.y, -d.x) and f the unit vector of d, camera
// rows (s.x, f.x, f.z s.y), (s.y, f.y, -f.z s.x), (0, f.z, s.x f.y - s.y f.x)
// and upright rows (s.x, -s.y, 0), (s.y, s.x, 0), (0, 0, 1).
void MdlViewRowsFromDirection(const float direction[3], MdlViewRows* rows);

// Model time units per second, and the fade-in of a model whose materials
// were late (0.4 s).
constexpr float MDL_UNITS_PER_SECOND = 100000.0f;
constexpr int32_t MDL_FADE_IN_UNITS = 40000;
// The level-of-detail thresholds on the scaled squared distance (500² and
// 1250²) and the size the scaling refers to.
constexpr float MDL_DETAIL_LEVEL2 = 250000.0f;
constexpr float MDL_DETAIL_LEVEL4 = 1562500.0f;
constexpr float MDL_DETAIL_SIZE = 72.0f;

// The model clock (units of 0.00001 s).
int32_t ModelGetClock();
// The wind vector.
const float* ModelGetWind();
// The current view record: the camera position and its billboard rows.
void ModelGetView(float position[3], MdlViewRows* rows);
// Records on the view stack.
uint32_t ModelViewDepth();
// Chooses the model's level of detail from the current view and shows or
// hides its particle-cloud and static parts by the caller flags (4, 0x10).
void MdlChooseDetail(CModelInstance* model, uint32_t callerFlags);
// Places the model with an orientation (the vectors checked and, off unit
// length, logged and replaced by the defaults) and marks it changed.
void MdlPlaceOriented(CModelInstance* model, const float position[3], const float forward[3], const float up[3]);

// Loads the model's placement onto the top of stack 2: its rows (or only
// its position when it has no orientation), scaled by its scale.
void MdlLoadPlacement(const CModelInstance* model);

// Poses the bones on the top of stack 2 (the model's placement) with blend
// weight w of slot B, and stores one transform per bone with a slot.
void MdlPoseBones(CModelInstance* model, float w, const MdlViewRows& view);
// The texture transforms of the skeleton's texture animations at the model
// clock (free-running ones) or the slots' times.
void MdlPoseTextures(CModelInstance* model, float w, int32_t clock);
// Part colours (when animated or pending) at slot A's time.
void MdlPoseColours(CModelInstance* model, int32_t clock);
// The animated material constants of the parts' table-2 materials (flag
// 0x80000000) at slot A's time or their tracks' free-running time.
void MdlPoseConstants(CModelInstance* model, int32_t clock);
// The visibility switches at slot A's time.
void MdlPoseSwitches(CModelInstance* model);

// A light's colour bytes (red, green, blue), intensity and range.
struct MdlLightValues {
    uint8_t rgb[3] = {};
    float intensity = 0;
    float rangeNear = 0;
    float rangeFar = 0;
};
// The values of a light track record of the geometry at time t: the
// light record's own (28 bytes: kind, red, green, blue, intensity, near,
// far), each replaced by its track's sample when the track has keys.
MdlLightValues MdlSampleLightTrack(const uint8_t* track, const uint8_t* light, int32_t t);
// The animated lights at slot A's time: colour with intensity, and the
// range when far is not 0. A track of a light the model lacks is logged
// and skipped.
void MdlPoseLights(CModelInstance* model);
