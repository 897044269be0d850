// Ui: the front end's creation and removal. UiCreate builds the interface
// once on the main event context from the shell's start record (graphics
// device with its fall-backs, the video-card check, languages, fonts, text
// styles, forms); UiCreateRoot then makes the root frame (UiRoot.h), and
// UiShutdown takes everything down again at quit, before the graphics
// engine stops. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Shell/MainCli.h"

// The event type of an unrecoverable graphics driver error (the device
// window's message 0x8000, posted by the shell's window input).
constexpr uint32_t UI_EVT_DRIVER_ERROR = 8;
// Archive files the creation reads.
constexpr uint32_t UI_FORM_FILE_ID = 96337;
constexpr uint32_t UI_MODEL_EFFECTS_FILE_ID = 206255;
constexpr uint32_t UI_MARKUP_IMAGES_FILE_ID = 192402;
// Web links of the alerts.
constexpr uint32_t UI_LINK_3D_INIT_FAILURE = 1;
constexpr uint32_t UI_LINK_UNSUPPORTED_HARDWARE = 2;
constexpr uint32_t UI_LINK_DRIVER_FAILURE = 6;

// Creates the user interface from the start record (a MainLoginRecord);
// 1 on success, 0 when it could not be made (the main context has then
// been ended).
uint32_t UiCreate(uint32_t reserved, const void* loginRecord);
// Creates the root frame "Root" (UiRootProc) and applies the form "SCREEN".
void UiCreateRoot();
// Removes the interface (the shell's quit handler).
void UiShutdown();
// The interface's copy of the start record (zeroes before UiCreate).
MainLoginRecord* UiGetStartRecord();
// Wipes the copy's password (a write the compiler keeps).
void UiWipeStartPassword();

// Creates the device with its state sets and validates one of them; 1 when
// a set validated. *device gets the device made (null when none), which the
// caller closes on failure.
uint32_t UiSetUpDevice(const MainLoginRecord* record, HGrDevice* device);
// Checks the device's video card against the refused tables; 0 when the
// player declined to go on.
uint32_t UiCheckVideoCard(HGrDevice device);
// Handler of UI_EVT_DRIVER_ERROR: the alert, the log line, the main context ends.
void UiOnDriverError(const struct EvtEvent* event, const void* data);

// Which table a video card is in (for the check and its tests).
enum : uint32_t {
    UI_CARD_ACCEPTED = 0,
    UI_CARD_ALWAYS_REFUSED = 1,   // warns on every start
    UI_CARD_REFUSED_CHIP = 2,     // a known vendor's listed chip: warns once per device id
    UI_CARD_OTHER_VENDOR = 3,     // warns once per device id
};
uint32_t UiClassifyVideoCard(uint32_t vendor, uint32_t device);

// The full-screen mode the device starts in, from the adapter's modes and
// the stored preferences (the display-mode table's rule).
struct UiDisplayMode {
    uint32_t width, height, depth, refresh;
};
UiDisplayMode UiChooseFullscreenMode(const UiDisplayMode* modes, uint32_t count, uint32_t width, uint32_t height,
                                     uint32_t refresh, uint32_t displayReset);
