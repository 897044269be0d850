// ChCliContext: the character client's context operations the other
// game-state modules call.
#pragma once

// Frees the content of the current character context and leaves it as the
// constructor left it, keeping the completed-quest bits, the map mask, the
// location-tag sets, the title tracks, the scores and faction value 4 (run
// when the game connection closes while the player is in a game).
void ChCliContextReset();