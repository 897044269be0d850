// GmPopup: the short-lived popups the game view lines up in its frame
// queues (UiFrameQueue.h), one shown at a time:
// - the notice (GmNotifyTextProc): one line of light text in the queue
//   "NotifyText", stays max(reading time + 1, 4) seconds;
// - the hint (GmHintProc): a framed panel with a skill icon on the side of
//   the screen's edge and a marked-up text, in the queue "Hint"; stays the
//   given time + 1 second, or the reading time + 1 without one, and tells
//   the skill bar its kind when it appears.
// Each entry is created hidden, learns its show time (from its text once
// decoded, unless given), waits for its turn, fades in over a second,
// stays, fades out over a second and is removed; the queue may retire it
// early (message 65) without being told back.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"

// The hint's creation record: the timed notice (UI_MSG_TIMED_NOTICE) as the
// game view receives it: the key (the child id the queue knows it by), the
// encoded marked-up text or null, a picture's archive file id (0: none), the
// display time in ms (0: from the text) and the kind (6-13: the own skill
// bar's slot kind - 6 gives the icon).
using GmHintRecord = StateMsgTimedNotice;

// Broadcast when a hint is shown: pointer to its kind (a uint32_t).
// Test hook of both: out float, the show time in seconds (0: not yet known).
constexpr uint32_t GMPOPUP_MSG_SHOW_TIME = 0x7FFF0002;

// Hint children.
enum : int32_t {
    GMHINT_CHILD_TEXT = 0,
    GMHINT_CHILD_PICTURE = 1,
    GMHINT_CHILD_SKILL = 2,
};

// The notice; creation parameter: its encoded text (required, non-empty).
uint32_t GmNotifyTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The hint; creation parameter: const GmHintRecord*.
uint32_t GmHintProc(const FrMsgRecord* record, uintptr_t arg, void* out);
