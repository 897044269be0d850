// AgTrack: the tracker's hooks into the agent tables. The tracker keeps no
// records yet, so the hooks do nothing.
#include "Engine/Agent/AgInt.h"

void AgTrackOnCreate(CAgent*) {}
void AgTrackOnChange(CAgent*) {}
void AgTrackOnDestroy(CAgent*) {}
void AgTrackSteer(uint32_t) {}
void AgTrackAdvance(uint32_t) {}
