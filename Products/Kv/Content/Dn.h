// Dn: the download service. It opens the data archive beside the executable,
// checks the client's build against the file servers, updates the client and
// its data, and shows the splash, progress and alert windows used before the
// game interface exists. The client's main enables the download manager
// (DnEnable) and steps it once at the end of its init callback (DnProcess).
#pragma once

#include "Products/Kv/Content/DnApi.h"

#include <cstdint>

// Answers of the install-location dialog.
enum : uint32_t {
    DN_INSTALL_START_INSTALLED = 0,   // start the installed copy
    DN_INSTALL_RUN_HERE = 1,          // run from here, not installed
    DN_INSTALL_UNINSTALL = 2,         // uninstall
    DN_INSTALL_QUIT = 3,              // quit
};

// Start-up check on a thread without a current property context: non-zero
// when start-up may go on, 0 when the client must end (already told to the
// user).
uint32_t DnStartupCheck();
// Starts the build check and the splash window, on the main context: non-zero
// to go on, 0 when the client must end.
uint32_t DnStart(uint32_t notInstalled, uint32_t image, uint32_t update, const void* reserved, uint32_t fqdn);
// Stops the downloader and closes the archive (main thread, no property
// context); only after DnStartupCheck.
void DnShutdown();
// Shows the modal install-location dialog and returns a DN_INSTALL_* answer.
uint32_t DnInstallLocationDialog(const char16_t* registeredPath, uint32_t uninstall, const char16_t* commandLine);
