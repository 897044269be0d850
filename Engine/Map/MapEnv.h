// MapEnv: the current map's environment as the game state drives it (timed
// fades, fireworks) and its path data's agreement with the server's.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

// A timed fade between environments a and b over seconds.
void MapEnvFade(uint32_t a, uint32_t b, float seconds);
// Starts the fireworks on the current map's environment: names 0-3 the
// particle textures, name 4 the sound, the sky texture and the palette
// value (mode 0 or 1); nothing while a show runs.
void MapEnvFireworksStart(const char16_t* const names[5], const char16_t* sky, uint32_t mode);
// Stops the fireworks and restores the environment.
void MapEnvFireworksStop();
// Whether the loaded map's path data match the server's.
bool MapPathingInSync();
// The current map's cube-map texture for a position {x, y, z} (a new
// reference the caller closes), or null when there is none.
HGrTexture MapEnvCubeTexture(const float position[3]);
