// UiChModel: the reference-counted character model of the front end's
// scenes (pre-game scene, character creation): a composite player character
// built from a packed appearance word, placed at a position and forward
// direction, dressed with equipment and handing out its models to draw.
//
// A model starts with a reference count of 0: whoever keeps it takes a
// reference (UiChModelAddRef) and releases it; the last release destroys it.
// Every call accepts a null model and then does nothing (a query answers
// its empty value).
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

struct UiChModel;

// A new model with no appearance (reference count 0); null when none can be made.
UiChModel* UiChModelCreate();
void UiChModelAddRef(UiChModel* model);
void UiChModelRelease(UiChModel* model);
// Builds or rebuilds the composite from a packed appearance word.
void UiChModelSetAppearance(UiChModel* model, uint32_t appearance);
// Places the model (and keeps the placement for a model built later).
void UiChModelSetPlacement(UiChModel* model, const Vec3& position, const Vec3& forward);
// Animates by seconds; with an array appends the graphics models to draw.
void UiChModelUpdate(UiChModel* model, float seconds, TArray<HGrModel>* models);
// Puts an item composite on the composite with its two values.
void UiChModelSetItem(UiChModel* model, uint32_t item, uint32_t colour, uint32_t third);
// Dresses the model in a default equipment set with a colour entry.
void UiChModelDressInSet(UiChModel* model, uint32_t set, uint32_t colour);
// Links the model of a file onto the main model.
void UiChModelLinkModel(UiChModel* model, uint32_t fileId);
// The positions (and forward directions) of link points with an id.
void UiChModelGetLinkPoints(UiChModel* model, uint32_t linkId, TArray<Vec3>* positions, TArray<Vec3>* directions);
// The vertical screen extent {low, high} and the height; {0, 0} and 0 without a model.
void UiChModelGetHeightRange(UiChModel* model, float* range, float* height);
