// LdFrame: the loading frame the Game frame shows while the client connects
// to a game server and loads a map (a picture, the mission's name, the
// download progress and the server's address; it fades out when loading is
// done), the connection status indicator "DnStat" of the pre-game frame and
// the game view (download icon, ping quality icon and a tooltip of frame
// rate, ping, server address and pending download), and the caption button
// that front-end screens share.
//
// One loading frame exists at a time (a second one is an assertion); all of
// its state is module-wide. The indicators share whether they may track the
// downloads (off while a loading frame is shown) and whether one of them
// started the tracking. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The loading frame's creation record.
struct LdFrameCreate {
    uint32_t mission;
    uint32_t snapshot;    // take a picture of the loaded map as the background
    uint32_t tracking;    // the download tracker's first flag
};

// Children of the loading frame.
enum : int32_t {
    LD_CHILD_BOTTOM_BAR = 0,     // the bottom picture strip
    LD_CHILD_SERVER_IP = 1,
    LD_CHILD_PROGRESS = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_STATUS = 4,
    LD_CHILD_REMAINING = 5,
    LD_CHILD_BACKGROUND = 6,
    LD_CHILD_BAR_ART = 8,
};

// Frame message of the loading frame: loading is done, fade out over 3 s.
constexpr uint32_t LD_MSG_LOADING_DONE = 64;

// The loading frame (creation parameter: a pointer to LdFrameCreate).
uint32_t LdFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The connection status indicator (16 x 16; created with the form "DnStat").
uint32_t LdStatusIndicatorProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Lets the indicators track downloads (1) or not (0); turning them off while
// one tracks ends the tracking.
void LdSetIndicatorEnabled(uint32_t enabled);

// A front-end push button with a fixed caption (creation parameter: the
// caption's string id); framed, on the front end's button skin.
uint32_t UiCtlBtnTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Pieces of the loading frame's rules, shared with its tests ---------------------------

// The loading picture of a region (word 2 of the mission record).
uint32_t LdRegionPicture(uint32_t region);
// The snapshot texture's side: the screen side rounded up to a power of two,
// at most 1024.
uint32_t LdSnapshotSide(uint32_t screenSide);
// The download status text of a tracker report: the string id and its
// numeric parameters (up to 3; *count of them).
uint32_t LdStatusText(uint32_t phase, uint32_t bytes, uint32_t rate, uint32_t params[3], uint32_t* count);
// The indicator's pending-download text: string id and parameters.
uint32_t LdPendingText(uint32_t bytes, uint32_t params[2], uint32_t* count);
// The ping quality of the latest sample: 0 good, 1 medium, 2 poor.
uint32_t LdPingState(uint32_t latestMs);
