// GmScreen: where a frame lies on the screen, for the panels that turn
// towards the middle of the screen (the hint, the damage and effect
// monitors, the mission progress items, the chat's colour panel, the skill
// progress bar). Main context only.
#pragma once

#include "Engine/Controls/Fr.h"

// Where a point of the frame (in its own units) lies on the screen: the
// point in the root frame's units (screen) and the root's size (rootSize).
void GmScreenPoint(HFrame frame, const float* point, float* screen, float* rootSize);
// The same for the centre of the frame's outer rectangle.
void GmScreenCentre(HFrame frame, float* screen, float* rootSize);
