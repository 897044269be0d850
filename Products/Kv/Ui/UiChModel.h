// UiChModel: the reference-counted character model of the front end's
// scenes (pre-game scene, selector portraits, character creation): a
// composite player character built from a packed appearance word, its
// animated model, an optional linked model, equipment parts, idle animation
// rows, fading and placement; once a frame it hands its models to draw to
// its owner.
//
// A model starts with a reference count of 0: whoever keeps it takes a
// reference (UiChModelAddRef) and releases it; the last release destroys it
// (a release at 0 is an assertion). Every call accepts a null model and then
// does nothing (a query answers its empty value). One model at a time may be
// the local player's (UiChModelMakeLocalPlayer). Main event context's thread
// only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

struct UiChModel;

// Animation rows 0-6 (UiChModelSetRow); row 1 is the idle row.
constexpr uint32_t UI_CHMODEL_ROWS = 7;
// The equipment part slots of the composite.
constexpr uint32_t UI_CHMODEL_PARTS = 9;

// A new model with no appearance (reference count 0).
UiChModel* UiChModelCreate();
void UiChModelAddRef(UiChModel* model);
void UiChModelRelease(UiChModel* model);
// Builds the composite from a packed appearance word, or updates it in
// place when only fields 0, 1, 2, 5 or 7 changed; a rebuild keeps the
// placement and the animation time.
void UiChModelSetAppearance(UiChModel* model, uint32_t appearance);
// Places the model (and keeps the placement for a model built later).
void UiChModelSetPlacement(UiChModel* model, const Vec3& position, const Vec3& forward);
// Animates by seconds; with an array appends the graphics models to draw
// (the model's own: valid until its next update or release, not closed by
// the caller). An invisible model hands out nothing.
void UiChModelUpdate(UiChModel* model, float seconds, TArray<HGrModel>* models);
// Replaces animation row 0-6 by count sequence ids (a row above 6 is an assertion).
void UiChModelSetRow(UiChModel* model, uint32_t row, uint32_t count, const uint32_t* ids);
// Starts a random sequence of a row (an empty row: the first id of row 1).
void UiChModelPlayRow(UiChModel* model, uint32_t row, uint32_t flags);
// The next update starts the sequence at a random phase (0-49 % of it).
void UiChModelRequestRandomPhase(UiChModel* model);
// Fades towards a target opacity 0-1 (4 per second); with jump, at once.
void UiChModelSetOpacity(UiChModel* model, float target, uint32_t jump);
// Puts an item composite on the composite with its colour and third value.
void UiChModelSetItem(UiChModel* model, uint32_t item, uint32_t colour, uint32_t third);
// Dresses the model in equipment set 1-5 with a colour entry (one of the
// guild colour table; another or 0 takes one of the table at random).
void UiChModelDressInSet(UiChModel* model, uint32_t set, uint32_t colour);
// Stores an item for part slot 0-8 and applies that slot (UiCharModelApplyPart).
void UiChModelSetPartValue(UiChModel* model, uint32_t value, uint32_t slot);
// Removes the composite's item parts.
void UiChModelClearParts(UiChModel* model);
// Links the model of a file onto the main model at the link location the
// linked model names; one linked model at most (a second is an assertion).
void UiChModelLinkModel(UiChModel* model, uint32_t fileId);
// Material key 4 on (non-zero) or off, kept for a model built later.
void UiChModelSetMaterialKey(UiChModel* model, uint32_t on);
// The positions (and forward directions) of link points with an id.
void UiChModelGetLinkPoints(UiChModel* model, uint32_t linkId, TArray<Vec3>* positions, TArray<Vec3>* directions);
// The model's scale, 1 without a model.
float UiChModelGetScale(UiChModel* model);
// The vertical extent the body sizes -8 and 7 would give {low, high}, and
// the height drawn; {0, 0} and 0 without a drawn model.
void UiChModelGetHeightRange(UiChModel* model, float* range, float* height);
// Appends the models handed out at the last update (valid as above).
void UiChModelAppendDrawList(UiChModel* model, TArray<HGrModel>* models);
// Makes this model's composite the local player's.
void UiChModelMakeLocalPlayer(UiChModel* model);

// What a model holds (for its owners' checks and the tests).
struct UiChModelState {
    uint32_t refs;
    uint32_t appearance;
    void* composite;
    void* model;
    void* linkedModel;
    float opacity;
    float targetOpacity;
    float time;
    float duration;
    uint32_t sequence;
    uint32_t drawCount;
    uint32_t partValues[UI_CHMODEL_PARTS];
    Vec3 position;
    Vec3 forward;
};
// Zeroes when model is null.
void UiChModelGetState(UiChModel* model, UiChModelState* out);
