// A stand-in of the model update for the avatar tests: the avatars' own
// logic is tested, not the model's animation (the model tests cover it), so
// an update draws nothing and reports no flag.
#include "Engine/Model/Model.h"

uint32_t ModelUpdateAnimation(HModel, Array*, float, uint32_t) { return 0; }
