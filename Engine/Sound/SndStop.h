// SndStop: stopping one playing sound, for areas that need nothing else of
// the sound system (SndStop itself is declared with the rest in Snd.h).
#pragma once

#include "Engine/Sound/Snd.h"
