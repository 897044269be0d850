// EvtOs: window input as events, and the process's input state.
//
// The main context pumps its thread's window messages at the start of each
// step and turns the input records of the window-input layer into events of
// its live queue, keeping a conversion state (keys and buttons held,
// modifiers, mouse capture, last position, client size). Every event that
// any context dispatches, live or replayed, then updates the input state
// that the interface queries, so a replayed session ends with the same
// state as the live one.
//
// Positions are fractions of the client area with y upward (x / width,
// 1 - y / height); a zero width or height gives 0. Modifier bits: bit 0 Alt,
// bit 1 Ctrl, bit 2 Shift (key codes 0, 1 and 2), set while the key is held.
//
// Everything here runs on the main context's thread.
#pragma once

#include <cstdint>

struct CEvtQueue;
struct OsInputRecord;

// Modifier bits of key, character and mouse events.
enum : uint32_t {
    EVT_MOD_ALT = 1,
    EVT_MOD_CTRL = 2,
    EVT_MOD_SHIFT = 4,
};
// Key codes are 0-116; mouse buttons 0-4.
constexpr uint32_t EVT_LAST_KEY = 116;
constexpr uint32_t EVT_LAST_BUTTON = 4;

// Turns one input record into zero or more events posted to live (not null).
// Input-method data blocks carried by the record are freed.
void EvtConvertInputRecord(const OsInputRecord* record, CEvtQueue* live);
// Pumps the calling thread's window messages until none waits or a quit
// message was seen, converts every collected input record into events of
// live, and posts the quit event after a quit message.
void EvtPumpWindowMessages(CEvtQueue* live);
// Updates the input state from one dispatched event (any context, live or
// replayed): key down and up, the mouse events and the client size.
void EvtInputUpdate(uint32_t type, uint32_t size, const void* data);

// Whether the key (0-116) is down as the dispatched events left it.
bool EvtIsKeyDown(uint32_t key);
// Whether the key (0-116) is down now, as the system reports it.
bool EvtIsKeyDownNow(uint32_t key);
// Whether the mouse button (0-4) is held as the last mouse event reported it.
bool EvtIsButtonDown(uint32_t button);
// The client size the last dispatched client-size event reported. Neither may be null.
void EvtGetClientSize(uint32_t* width, uint32_t* height);
// The last mouse position the dispatched events reported. Neither may be null.
void EvtGetMousePosition(float* x, float* y);
// The input method's mode (0-5) and status word (high 16 bits: a sub-mode)
// as the last input-method state event (EVT_IME_STATE) reported them.
uint32_t EvtGetImeMode();
uint32_t EvtGetImeStatus();
// The two text-edit words the interface keeps here.
void EvtSetEditState(uint32_t a, uint32_t b);
uint32_t EvtGetEditStateA();
uint32_t EvtGetEditStateB();

// On the current context (nothing in playback): when button is held,
// captures the mouse (relative mode: hidden cursor, position kept), adds
// the button to the captured ones and posts the capture event with 0. Some
// button must be held (asserted).
void EvtCaptureMouse(uint32_t button);
// Releases the capture (the cursor comes back where it was), clears the
// captured buttons and posts the capture event with 1 to the current
// context (nothing in playback).
void EvtReleaseMouse();

// The conversion state's modifiers, held buttons and captured buttons (tests
// and diagnostics).
uint32_t EvtGetModifiers();
uint32_t EvtGetHeldButtons();
uint32_t EvtGetCapturedButtons();
// Forgets the conversion and input state (tests; the shell's shutdown).
void EvtInputReset();
