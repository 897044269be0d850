// Dn: the download service. It opens the data archive beside the executable,
// checks the client's build against the file servers, updates the client and
// its data, and shows the splash, progress and alert windows used before the
// game interface exists. The client's main enables the download manager
// (DnEnable), opens it (DnOpen), starts it in its init callback (DnStart),
// steps it (DnProcess), offers its install check the choice window
// (DnRunDialog) and stops it at exit (DnShutdown).
#pragma once

#include "Products/Kv/Content/DnApi.h"

#include <cstdint>

// Answers of the install check's choice window (DnRunDialog).
enum : uint32_t {
    DN_INSTALL_START_INSTALLED = 0,   // run (start the installed copy)
    DN_INSTALL_RUN_HERE = 1,          // reinstall: run from here
    DN_INSTALL_UNINSTALL = 2,         // uninstall
    DN_INSTALL_QUIT = 3,              // the window was closed: quit
};
