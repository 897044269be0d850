// System settings of SystemParametersInfo that the game window reads and
// changes: the desktop work area (SPI_GETWORKAREA, SPI_SETWORKAREA) and the
// sticky-keys settings (SPI_GETSTICKYKEYS, SPI_SETSTICKYKEYS).
//
// Differences from Windows: both are process-wide records. The work area is
// the screen (HostSetScreenSize) until it is set. Sticky keys change nothing
// on the desktop: the settings are only recorded, and a count of the
// changes is kept for tests.
#pragma once

#include <cstdint>

#include "Host/HostWindow.h"

// STICKYKEYS: cbSize (8) and the flags.
struct HostStickyKeys {
    uint32_t size;
    uint32_t flags;
};
static_assert(sizeof(HostStickyKeys) == 8, "STICKYKEYS layout");

enum : uint32_t {
    HOST_SKF_STICKYKEYSON = 0x1,
    HOST_SKF_AVAILABLE = 0x2,
    HOST_SKF_HOTKEYACTIVE = 0x4,
    HOST_SKF_CONFIRMHOTKEY = 0x8,
    HOST_SKF_HOTKEYSOUND = 0x10,
    HOST_SKF_INDICATOR = 0x20,
};

// The work area in screen coordinates; false for a null rectangle.
bool HostGetWorkArea(HostRect* rect);
// Sets the work area; null makes it the screen again. False with
// HOST_ERROR_INVALID_PARAMETER for an empty rectangle.
bool HostSetWorkArea(const HostRect* rect);

// Reads and records the sticky-keys settings; false with
// HOST_ERROR_INVALID_PARAMETER unless size is 8. The settings start as
// available with the hotkey on (AVAILABLE | HOTKEYACTIVE | CONFIRMHOTKEY |
// HOTKEYSOUND).
bool HostGetStickyKeys(HostStickyKeys* keys);
bool HostSetStickyKeys(const HostStickyKeys* keys);
// Tests: how many times the settings were set.
uint32_t HostStickyKeysSetCount();
// Tests: the work area and sticky keys as at start.
void HostSysParamReset();
