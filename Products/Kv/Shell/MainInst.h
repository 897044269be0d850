// MainInst: the start-up's install-location check. The client runs from its
// installed location, or the user is asked what to do: start the installed
// copy, run from here, uninstall or quit.
#pragma once

#include <cstdint>

// Checks the running executable's location: 1 to go on, 0 to end start-up.
// Sets the installed flag.
uint32_t MainCheckInstall();
// MainCheckInstall for the executable at exePath (for tests and tools).
uint32_t MainCheckInstallAt(const char16_t* exePath);
// The installed flag: 1 when the client runs from its installed location.
uint32_t MainIsInstalled();
// Tests: clears the installed flag.
void MainInstReset();
