// Ui: the front end (root window, login, character screens).
#pragma once

#include <cstdint>

// Creates the user interface on the main context from the login record;
// 0 on failure.
uint32_t UiCreate(uint32_t reserved, const void* loginRecord);
// Creates the root frame "Root" and its "SCREEN" child.
void UiCreateRoot();
// Unregisters the interface's quit-time handler and tears the interface down.
void UiShutdown();
