// UiFrameQueue: two containers the game view and several game windows share.
//
// - UiPlacementContainerProc: a frame that lays its children against the
//   edges of its own rectangle nearest to where it sits in its parent (the
//   left or right edge, the low or high edge, else centred), so that a panel
//   moved to a screen edge grows away from that edge.
// - UiFrameQueueProc (base: the placement container): its children
//   (notices, blurbs, pop-ups) are shown one at a time across every queue of
//   the program, by queue priority and then in order of arrival. Each
//   queued child carries its ticket in its frame user value (-1: not
//   queued); tickets are compared as unsigned numbers.
//
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Argument of the create messages: the child's style (the container adds
// 0x300), child id, procedure and creation parameter.
struct UiChildCreateRecord {
    uint32_t style;
    int32_t childId;
    FrProc proc;
    uintptr_t param;
};

// Control messages of the placement container.
enum : uint32_t {
    UI_PLACEMENT_CREATE = 64,    // UiChildCreateRecord*; out: HFrame (may be null)
    UI_PLACEMENT_DESTROY = 65,   // child id (must exist)
    UI_PLACEMENT_CHILD = 66,     // child id; out: HFrame (required)
};
// Control messages of the frame queue (its base takes 64-66).
enum : uint32_t {
    UI_QUEUE_DESTROY_ALL = 67,   // destroys every child
    UI_QUEUE_RETIRE = 68,        // child id: a hidden child is destroyed, a shown queued one asked with 65
    UI_QUEUE_CREATE = 69,        // UiChildCreateRecord*; out: HFrame (may be null)
    UI_QUEUE_CHILD = 71,         // child id; out: HFrame (required)
};
// Control messages a queued child receives.
enum : uint32_t {
    UI_QUEUED_SHOWN = 64,        // it became the shown frame
    UI_QUEUED_HIDE_QUERY = 65,   // out: uint32_t, 1 to hide (the default) when the queue retires it
    UI_QUEUED_NEWER_WAITING = 66,  // a newer child waits in the same queue
};
// Notification codes a queued child raises to its queue.
enum : uint32_t {
    UI_QUEUED_DONE = 6,          // dequeue and hide
    UI_QUEUED_RELEASE = 7,       // dequeue, stay shown
    UI_QUEUED_HIDE = 8,          // hide, stay the current frame
    UI_QUEUED_ENQUEUE = 9,       // queue again
    UI_QUEUED_IS_CURRENT = 10,   // arg: uint32_t* answer
    UI_QUEUED_HAS_NEXT = 11,     // arg: uint32_t* answer (a queued sibling follows it)
};
// Broadcast with 1 when a queued frame is shown and 0 when one is hidden
// (the plain value as the argument).
// The user value of a child that is not queued.
constexpr uint32_t UI_QUEUE_NOT_QUEUED = 0xFFFFFFFFu;

// Container style: the queue destroys itself when its last child goes.
constexpr uint32_t UI_QUEUE_STYLE_TRANSIENT = 0x400;

uint32_t UiPlacementContainerProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiFrameQueueProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The placement flags of a rectangle (position, size) in a parent of a
// size: per axis the nearer edge (2 left or 8 right, 4 low or 0x10 high), 0
// when the centre is nearer than both edges.
uint32_t UiPlacementFlagsFromRect(const float* pos, const float* size, const float* parentSize);

// The queued frame shown now (0: none), and the ticket counter.
HFrame UiFrameQueueCurrent();
uint32_t UiFrameQueueTicketCounter();
