// CharCreate: the character creation frame (CharCreateProc, child 3 of the
// Game frame), its step indicator and step markers, its state buttons and
// camera help panel, and the creation doll with its download indicator.
//
// The frame owns the creation context (CrContext.h) and walks the player
// through six steps (0 chapter, 1 profession, 2 sex, 3 appearance, 4 body
// and item colours, 5 name), showing each step's child frames and applying
// its form; Create sends game message 132 and, once the server created the
// character, plays it through the account session; the result goes to the
// parent (notifications 6, 7, 8; UiNeighbours.h).
//
// The step frames (chapter, profession, sex, appearance, body height, item
// colours, name) are declared here; they and their parts are CrSteps.h's.
// Main event context's thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Engine/Controls/Fr.h"

struct CrContext;

// Children of the creation frame (child id = row).
enum : int32_t {
    CHAR_CREATE_APPEARANCE = 0,
    CHAR_CREATE_BODY_SCALE = 1,
    CHAR_CREATE_CAMERA_HELP = 2,
    CHAR_CREATE_CHAPTER = 3,
    CHAR_CREATE_DOLL = 4,
    CHAR_CREATE_ITEM_COLOR = 5,
    CHAR_CREATE_NAME = 6,
    CHAR_CREATE_PROFESSION = 7,
    CHAR_CREATE_SEX = 8,
    CHAR_CREATE_STATE = 9,
    CHAR_CREATE_CANCEL = 10,
    CHAR_CREATE_CREATE = 11,
    CHAR_CREATE_NEXT = 12,
    CHAR_CREATE_PREV = 13,
    CHAR_CREATE_TITLE = 14,
    CHAR_CREATE_ROWS = 15,
    CHAR_CREATE_WAIT = 16,           // the network wait dialog
    CHAR_CREATE_SERVER_ERROR = 17,   // the game server's error dialog
    CHAR_CREATE_REQUEST_ERROR = 18,  // the account request's error dialog
};

// Flag word of the creation frame.
enum : uint32_t {
    CHAR_CREATE_FLAG_CANCELLED = 1,
    CHAR_CREATE_FLAG_WAITING = 2,
};

// The largest packed summary a created record carries.
constexpr uint32_t CHAR_CREATE_SUMMARY_BYTES = 64;

// The creation frame.
uint32_t CharCreateProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The frame's tick: sends the context's due requests (CrContextSendDue).
void CharCreateOnTick(CrContext* context);
// Builds the custom order text (the bytes of text preference 1, each 1 + a
// display slot, in name order of the account's characters) with the new
// character's byte (slot + 1) inserted before the first listed name that
// sorts after name; listed names are exact 16-bit compared. Bytes of the
// old order beyond the listed count are dropped.
void CharCreateInsertOrder(std::u16string_view name, int32_t slot, const std::u16string_view* listed,
                           uint32_t listedCount, std::vector<uint8_t>* order);

// The step indicator ("State"), its markers, the state buttons
// ("StateCancel", "StatePrev", "StateNext", "StateCreate"), the step title
// ("StateTitle"; message 70 sets its encoded text) and the camera help
// panel ("CameraHelp").
uint32_t CrStateProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrStepMarkerProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrStateButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiStateTitleProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrCameraHelpProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Step marker messages.
enum : uint32_t {
    CR_MARKER_MSG_STEP = 64,   // arg: the current step
};
// Creation parameter of a step marker.
struct CrStepMarkerCreate {
    uint32_t index;
    uint32_t step;
    uint32_t flag;
};
// A marker's measured size for a label width: 32 x 32, the current one
// wider by its label.
void CrStepMarkerSize(bool current, float labelWidth, float* size);
// The current marker's bar: three slices of rect {x0, y0, x1, y1} (16-unit
// end caps, the middle stretched) with their texture rectangles, the
// texture's outer 1/64 left out.
struct CrMarkerSlice {
    float rect[4];
    float uvOrigin[2];
    float uvExtent[2];
};
void CrStepMarkerBarSlices(const float* rect, CrMarkerSlice* slices);
// The camera preset of a step (0-5), given whether steps 3-5 were reached.
uint32_t CrStateCameraPreset(uint32_t step, bool reachedLater);

// The doll ("Doll", child 4) and its download indicator ("Download").
uint32_t CrAppearanceDollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrDownloadProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Download indicator messages.
enum : uint32_t {
    CR_DOWNLOAD_MSG_WAITING = 64,   // arg: slot kind
    CR_DOWNLOAD_MSG_DONE = 65,      // arg: slot kind
};
// The icon spacing of the download indicator.
constexpr float CR_DOWNLOAD_ICON_SPACING = 28.0f;
// True when every file of the item's model is in the local archive; files
// missing are asked of the download service once. False without side
// effects while the creation frame waits for the play request.
bool CrFilesReady(uint32_t item);
// The readiness table's record count (tests) and its release (the doll
// class's tear-down: closes the open files and frees the records).
uint32_t CrFileRecordCount();
void CrFileRecordsRelease();

// The step frames (CrSteps.h).
uint32_t CrAppearanceGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrBodyScaleProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrChapterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrItemColorGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrNameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrProfessionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrSexProc(const FrMsgRecord* record, uintptr_t arg, void* out);
