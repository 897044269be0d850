// The input-method service: stands for imm32.dll (the Input Method Manager)
// and for the input method behind it.
//
// Linux has no such service, so the input method here is driven by a script:
// tests (or a tool) set the keyboard layout, the open and conversion state of
// a window's input context, the composition, the result and the candidate
// list, and the stand-in sends the window the messages an input method sends
// (WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION,
// WM_IME_NOTIFY, WM_INPUTLANGCHANGE) to its procedure, on the calling thread.
// Nothing is scripted by default: no input method is active and typed
// characters arrive as plain characters.
//
// The library is bound by name as imm32.dll is: HostImeLoadLibrary, then
// HostImeGetProcAddress for each function; tests can mark a function missing.
// Everything runs on the window's thread; nothing is locked.
#pragma once

#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"

#include <cstdint>

typedef uintptr_t HHostImc;   // HIMC

// Composition-string parts (GCS_*), notify codes (IMN_*), NotifyIME actions
// (NI_*, CPS_*) and conversion bits, with the Windows values.
enum : uint32_t {
    HOST_GCS_COMPATTR = 0x0010,
    HOST_GCS_COMPCLAUSE = 0x0020,
    HOST_GCS_COMPSTR = 0x0008,
    HOST_GCS_CURSORPOS = 0x0080,
    HOST_GCS_RESULTSTR = 0x0800,
    HOST_IMN_CLOSESTATUSWINDOW = 1,
    HOST_IMN_OPENSTATUSWINDOW = 2,
    HOST_IMN_CHANGECANDIDATE = 3,
    HOST_IMN_CLOSECANDIDATE = 4,
    HOST_IMN_OPENCANDIDATE = 5,
    HOST_IMN_SETCONVERSIONMODE = 6,
    HOST_IMN_SETOPENSTATUS = 8,
    HOST_IMN_PRIVATE = 14,
    HOST_NI_CLOSECANDIDATE = 0x11,
    HOST_NI_SELECTCANDIDATESTR = 0x12,
    HOST_NI_COMPOSITIONSTR = 0x15,
    HOST_NI_SETCANDIDATE_PAGESTART = 0x16,
    HOST_CPS_COMPLETE = 1,
    HOST_CPS_CANCEL = 4,
    HOST_IME_CMODE_NATIVE = 1,
};

// The header of a candidate list (CANDIDATELIST): followed by count 32-bit
// offsets from the list's start to each zero-terminated UTF-16 string.
struct HostCandidateList {
    uint32_t size;
    uint32_t style;
    uint32_t count;
    uint32_t selection;
    uint32_t pageStart;
    uint32_t pageSize;
};
static_assert(sizeof(HostCandidateList) == 24);

// ---- Library binding ----------------------------------------------------------------

// LoadLibraryA("imm32.dll"): true; counts the load.
bool HostImeLoadLibrary();
// FreeLibrary: forgets one load.
void HostImeFreeLibrary();
// Whether the library is loaded now.
bool HostImeIsLoaded();
// GetProcAddress: the function of that name, null when the library is not
// loaded, the name unknown or the function marked missing.
void* HostImeGetProcAddress(const char* name);
// Tests: marks a function as missing from the library (or present again).
void HostImeSetFunctionMissing(const char* name, bool missing);
// Tests: forgets every context, association, script state and recorded call.
void HostImeReset();

// ---- The Input Method Manager functions (bound through HostImeGetProcAddress) -----------

// ImmGetContext: the context associated with the window (a window gets a
// default context on first use), 0 when none is associated.
HHostImc HostImmGetContext(HHostWnd wnd);
// ImmReleaseContext: true.
bool HostImmReleaseContext(HHostWnd wnd, HHostImc imc);
// ImmAssociateContext: associates imc (0 = none) with the window; returns the previous one.
HHostImc HostImmAssociateContext(HHostWnd wnd, HHostImc imc);
// ImmCreateContext: a new closed context.
HHostImc HostImmCreateContext();
// ImmDestroyContext: false for an unknown context.
bool HostImmDestroyContext(HHostImc imc);
// ImmGetCompositionStringW: bytes of the part (GCS_CURSORPOS: the cursor
// position itself); with bytes 0 only the size; -1 for an unknown context.
int32_t HostImmGetCompositionStringW(HHostImc imc, uint32_t index, void* buffer, uint32_t bytes);
// ImmGetCandidateListW: bytes of candidate list `index` (only list 0 exists);
// with bytes 0 only the size; 0 when no list is shown or the buffer is short.
uint32_t HostImmGetCandidateListW(HHostImc imc, uint32_t index, void* buffer, uint32_t bytes);
// ImmGetOpenStatus.
bool HostImmGetOpenStatus(HHostImc imc);
// ImmGetConversionStatus: false for an unknown context.
bool HostImmGetConversionStatus(HHostImc imc, uint32_t* conversion, uint32_t* sentence);
// ImmGetVirtualKey: the real key behind the last VK_PROCESSKEY posted to the window.
uint32_t HostImmGetVirtualKey(HHostWnd wnd);
// ImmGetIMEFileNameA: the IME file of the layout (characters copied, 0 for a non-IME layout).
uint32_t HostImmGetIMEFileNameA(HHostKbLayout layout, char* out, uint32_t size);
// ImmNotifyIME: recorded; close, select, page start, complete and cancel act
// on the script's state and send the matching messages.
bool HostImmNotifyIME(HHostImc imc, uint32_t action, uint32_t index, uint32_t value);
// ImmDisableTextFrameService: recorded; true.
bool HostImmDisableTextFrameService(uint32_t threadId);
// CtfImmHideToolbarWnd: hides the language bar; returns the state to restore (bit 0: was shown).
uint32_t HostCtfImmHideToolbarWnd();
// CtfImmRestoreToolbarWnd: restores the language bar with a state from the hide call.
void HostCtfImmRestoreToolbarWnd(uint32_t state);

// ---- The IME file's own functions (loaded by the IME file's name) ----------------------

// GetReadingString of the IME file: with size 0 the reading's length; else
// copies up to size units into buffer and gives the error (cursor) index,
// the vertical flag and the longest reading.
typedef uint32_t (*HostImeGetReadingStringFn)(HHostImc imc, uint32_t size, char16_t* buffer, int32_t* errorIndex,
                                              int32_t* vertical, uint32_t* maxLength);
// ShowReadingWindow of the IME file: whether the IME shows its own reading window.
typedef int32_t (*HostImeShowReadingWindowFn)(HHostImc imc, int32_t show);
// LoadLibraryA of an IME file: a handle for the current layout's file, 0 for another name.
uintptr_t HostImeLoadImeFile(const char* name);
// FreeLibrary of an IME file.
void HostImeFreeImeFile(uintptr_t file);
// GetProcAddress in an IME file: "GetReadingString" and "ShowReadingWindow"
// when the script gave the file its reading functions, else null.
void* HostImeGetImeProc(uintptr_t file, const char* name);
// Whether the IME was last told to show its own reading window.
bool HostImeReadingWindowShown();

// ---- The script: what the input method does ---------------------------------------

// The current keyboard layout as the input method sees it: the scripted
// one, else the keyboard's current layout.
HHostKbLayout HostImeGetLayout();
// Makes layout current with the IME file name (null or "" for none) and,
// when wnd is not null, sends it WM_INPUTLANGCHANGE (lParam = layout).
void HostImeSwitchLayout(HHostWnd wnd, HHostKbLayout layout, const char* imeFile);
// Gives the current IME file its reading functions (or takes them away).
void HostImeSetReadingFunctions(bool present);
// Shows a reading string in the window's context and sends the private
// notification (IMN_PRIVATE, lParam 1). False without a context.
bool HostImeShowReading(HHostWnd wnd, const char16_t* reading, int32_t errorIndex, bool vertical);
// Whether the language bar is shown.
bool HostImeLanguageBarShown();
// Sets open status and conversion mode of the window's context and sends
// IMN_SETOPENSTATUS and IMN_SETCONVERSIONMODE. False when the window has no context.
bool HostImeSetOpen(HHostWnd wnd, bool open, uint32_t conversion);
// Shows a composition: sends WM_IME_STARTCOMPOSITION when none was shown,
// then WM_IME_COMPOSITION with the string, cursor, per-character attributes
// (null: all 0) and clause boundaries (count + 1 offsets, null: one clause).
// False when the window has no context.
bool HostImeCompose(HHostWnd wnd, const char16_t* text, uint32_t cursor, const uint8_t* attributes,
                    const uint32_t* boundaries, uint32_t clauseCount);
// Sends the result string (WM_IME_COMPOSITION with GCS_RESULTSTR) and ends
// the composition (WM_IME_ENDCOMPOSITION). False when the window has no context.
bool HostImeResult(HHostWnd wnd, const char16_t* text);
// Shows or changes the candidate list (IMN_OPENCANDIDATE the first time,
// IMN_CHANGECANDIDATE afterwards, lParam 1). False without a context.
bool HostImeShowCandidates(HHostWnd wnd, const char16_t* const* strings, uint32_t count, uint32_t selection,
                           uint32_t pageSize);
// Closes the candidate list (IMN_CLOSECANDIDATE, lParam 1).
bool HostImeHideCandidates(HHostWnd wnd);
// A key taken by the input method: queues a key-down of VK_PROCESSKEY
// (WM_SYSKEYDOWN when system, i.e. Alt is held) and remembers the real key.
bool HostImeProcessKey(HHostWnd wnd, uint32_t realKey, bool system);
// The NotifyIME calls made so far (tests).
struct HostImeNotifyCall {
    HHostImc imc;
    uint32_t action;
    uint32_t index;
    uint32_t value;
};
uint32_t HostImeNotifyCount();
HostImeNotifyCall HostImeNotifyAt(uint32_t i);
