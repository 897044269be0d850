// Fakes of the avatar queries the cut-scene player's look-at tokens and
// sounds ask (no avatar exists), for the programs that link the state test
// kit without an avatar world of their own (the game-state end-to-end tests
// and the stream benchmark): the avatars' view unit stays out of them.
#include "Engine/Agent/AvView.h"

bool AvExists(uint32_t) { return false; }
void AvGetPosition(uint32_t, Vec3* out) { *out = Vec3{0, 0, 0}; }
float AvGetHeight(uint32_t) { return 0; }
