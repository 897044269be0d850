// The ghosts' end callback: called with the ghost when it ends by itself
// (its time or sequence is over), not when its owner destroys it.
#pragma once

typedef void (*GhostEndProc)(void* ghost);
void GhostSetEndCallback(void* ghost, GhostEndProc proc);
