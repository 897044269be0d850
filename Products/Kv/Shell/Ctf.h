// Ctf: the text-services path of the input-method layer.
//
// Creates the text-services framework's managers, implements the text store
// (CoTextStoreACP, in CtfStore.h) that mirrors the focused edit control for
// the input processors, keeps the input processors' own candidate and
// reading windows hidden in fullscreen mode, and turns what the framework
// reports into the input-method layer's private messages (0x8004-0x800a).
// Everything runs on the game window's thread.
#pragma once

#include "Host/HostWindow.h"

#include <cstdint>

class CoTextStoreACP;

// Creates the framework's managers: 1 on success, 0 when a step failed.
int CtfInitialize();
// Binds the text store to the window: activation, store, context, compartments.
void CtfActivate(HHostWnd wnd);
// Releases everything CtfInitialize and CtfActivate made.
void CtfShutdown();
// Focus to the edit document (sends the input-method state) or the empty one.
void CtfFocusEdit();
void CtfFocusEmpty();
// Whether the edit document has focus.
int CtfIsEditFocused();
// The framework pump's peek (no removal) and get (removing, never waiting).
int CtfPeekMessage(HostMsg* msg);
int CtfGetMessage(HostMsg* msg);
// Keystroke manager: 1 when the key was eaten by the input processor.
int CtfKeyDown(HostWParam wParam, HostLParam lParam);
int CtfKeyUp(HostWParam wParam, HostLParam lParam);
// The edit control's text, selection and caret rectangle.
void CtfSetText(const char16_t* units, uint32_t count);
void CtfSetSelection(uint32_t caret, uint32_t anchor, uint32_t active);
void CtfSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The candidate element last begun: Abort, or SetSelection(index).
void CtfCloseCandidates();
void CtfSelectCandidate(uint32_t index);
// Terminates every composition of the context.
void CtfTerminateComposition();
// Fullscreen on or off: windowed UI is allowed only when off.
void CtfSetFullscreen(int fullscreen);
// The store (tests and the framework stand-in), null before activation.
CoTextStoreACP* CtfGetStore();
