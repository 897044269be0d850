// AvFlag: up to four numbered flag markers standing in the world (placed and
// removed by the compass window through the avatar interface). Each is a
// ghost of its number's model; a flag whose ghost ends by itself no longer
// stands, and the others keep their numbers. Main game thread only.
#pragma once

#include <cstdint>

#include "Engine/Agent/AgAvatar.h"

// Flag n (0-3; larger n is a programming error) at the ground point below
// point, replacing flag n; nothing while the display is suspended. The
// flag's ghost, or null when none stands.
void* AvFlagPlace(uint32_t n, const AgPoint& point);
// Flag n goes away; nothing when it does not stand.
void AvFlagRemove(uint32_t n);
// The ghost of flag n, or null.
void* AvFlagGet(uint32_t n);
// A flag ghost ended by itself: its entry is cleared.
void AvFlagOnEnd(void* ghost);
