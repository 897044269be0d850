// UiCharModel: the equipment parts of a character composite with the weapon
// stance they give (shared by the front end's character models and the
// in-game character doll), and the light zone that every front-end
// character model shares. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/ModelCharacter.h"

// Flags of UiCharModelApplyPart.
enum : uint32_t {
    UI_CHARMODEL_HIDE_HEAD = 0x1,       // slot 4 shows nothing
    UI_CHARMODEL_BLEND = 0x2,           // the stance blends in
    UI_CHARMODEL_HIDE_COSTUME = 0x4,    // slot 7 shows nothing
    UI_CHARMODEL_HIDE_HEAD_COSTUME = 0x8,  // slot 8 shows nothing
};

// Applies part slot 0-8 of values (item ids; colours or null) to the
// composite; slots 0 and 1 (main and off hand) also play the weapon stance
// on the model. Items the item client does not know count as none.
void UiCharModelApplyPart(HCompositePlayer composite, HModel model, const uint32_t* values, const uint32_t* colours,
                          uint32_t slot, uint32_t flags);
// Plays the stance of an item's type (0: no item) on the model: the first
// stance letter of its class whose sequence the model has (sequence 0 when
// none); flags 18 with blend, else 16.
void UiCharModelPlayStance(HModel model, uint32_t item, uint32_t blend);
// The stance class 0-11 of an item type (46: no item).
uint32_t UiCharModelStanceClass(uint32_t itemType);
// The stance letters of a class, tried in order (a terminated string).
const char* UiCharModelStanceLetters(uint32_t stanceClass);
// The sequence id of a stance letter (a non-letter gives 0x30000000 + 65302307).
uint32_t UiCharModelStanceSequence(char letter);

// The shared light zone: the first acquisition makes it with its two
// lights, the last release closes them (a release at 0 is an assertion).
void UiCharModelAcquireLights();
void UiCharModelReleaseLights();
// Puts count models into the zone (the zone must exist).
void UiCharModelApplyLights(uint32_t count, const HGrModel* models);
// The zone, null while nobody holds it.
HGrLightZone UiCharModelLightZone();
