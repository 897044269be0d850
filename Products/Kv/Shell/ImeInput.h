// ImeInput: Chinese, Japanese and Korean text input for the client's own
// edit controls.
//
// The layer binds to the system's input method, keeps a mirror of the
// focused edit control's text into which compositions and results are
// merged, and reports compositions, candidate lists, reading strings and the
// input-method state as input records (types 4-12 of OsInput) through the OS
// input layer's hooks. Two paths: the text-services path (Ctf) for layouts
// that are not old-style IME layouts, and the Input Method Manager path
// (imm32, bound by name) for the others; the path follows the input
// language. Everything runs on the game window's thread.
#pragma once

#include "Base/platform/OsInput.h"
#include "Base/rtl/Array.h"
#include "Host/HostWindow.h"

#include <cstdint>

// Layout kinds.
enum : uint32_t {
    IME_KIND_OTHER = 0,
    IME_KIND_KOREAN = 1,
    IME_KIND_TRADITIONAL_CHINESE = 2,
    IME_KIND_SIMPLIFIED_CHINESE = 3,
    IME_KIND_JAPANESE = 4,
};

// Input record types made here (the OS input layer's types 4-12).
enum : uint32_t {
    IME_REC_CANDIDATES_CHANGED = 4,
    IME_REC_CANDIDATES_OPENED = 5,
    IME_REC_CANDIDATES_CLOSED = 6,
    IME_REC_CHAR = 7,
    IME_REC_STATE = 8,
    IME_REC_READING = 9,
    IME_REC_READING_CLOSED = 10,
    IME_REC_SELECTION = 11,
    IME_REC_COMPOSITION = 12,
};

// Private messages of the layer in the OS input queue.
enum : uint32_t {
    IME_MSG_READING = 0x8002,
    IME_MSG_CHAR = 0x8003,
    IME_MSG_RECORD = 0x8004,
    IME_MSG_COMPOSITION = 0x8005,
    IME_MSG_CANDIDATES_FIRST = 0x8006,
    IME_MSG_CANDIDATES = 0x8007,
    IME_MSG_CANDIDATES_CLOSED = 0x8008,
    IME_MSG_READING_SHOWN = 0x8009,
    IME_MSG_READING_CLOSED = 0x800A,
};

// Sizes of the records handed to the interface. The composition snapshot
// carries a ninth header word, the bytes of text and clauses that follow,
// so the event carrier can copy it whole.
constexpr uint32_t IME_SNAPSHOT_HEADER = 36;
constexpr uint32_t IME_CANDIDATE_HEADER = 32;
constexpr uint32_t IME_CANDIDATE_RECORD = 5152;
constexpr uint32_t IME_CANDIDATE_MAX = 10;
constexpr uint32_t IME_READING_HEADER = 16;
constexpr uint32_t IME_TEXT_MAX = 255;

// One clause of a composition: absolute unit indexes and attribute 0-6.
struct ImeClause {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;
};
static_assert(sizeof(ImeClause) == 12);

// Mirrored texts: an Array of UTF-16 units (chunk 256) that always ends with
// one zero unit. Init makes it empty, Free releases it.
void ImeTextInit(Array* text);
void ImeTextFree(Array* text);
// The units before the terminator, and the terminated units.
uint32_t ImeTextLength(const Array* text);
const char16_t* ImeTextUnits(const Array* text);
// Replaces units start..end (start <= end <= length, asserted) by count units.
void ImeTextReplace(Array* text, uint32_t start, uint32_t end, const char16_t* units, uint32_t count);

// The layout kind of a language id (primary language in the low 10 bits).
uint32_t ImeKindOfLanguage(uint16_t language);

// At start-up of the game window class: chooses the path and creates the
// composition mirror.
void ImeInitialize();
// After the window is created: remembers it, installs the OS input hooks and
// binds the window to the chosen path.
void ImeAttachWindow(HHostWnd wnd);
// On the window's destruction: undoes ImeInitialize and ImeAttachWindow.
void ImeShutdown(HHostWnd wnd);

// The window procedure's filter (Input Method Manager path only): non-zero
// when the message was handled here and must not go to the default procedure.
intptr_t ImeFilterMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);
// Turns an input-method or private message into an input record: 1 when *out was filled.
int ImeTranslate(const OsRawMsg* raw, OsInputRecord* out);
// The pump's peek (without removing): 1 when a message waits.
int ImePeekMessage(HostMsg* msg);
// The pump's get (removing, never waiting): 1 when a message was taken;
// *consumed = 1 when the input method took it (not to be dispatched).
int ImeGetMessage(HostMsg* msg, int* consumed);

// Commands 0-6 recorded by the graphics engine; another number asserts.
void ImeCommand(HHostWnd wnd, uint32_t command, uint32_t a, uint32_t b);
void ImeDisable(HHostWnd wnd);
void ImeEnable(HHostWnd wnd);
void ImeCloseCandidates(uint32_t a);
void ImeSelectCandidate(uint32_t a, uint32_t b);
void ImeSelectCandidatePage(uint32_t a, uint32_t b);
void ImeCancelComposition();
void ImeCompleteComposition();

// The edit control's text (count units, no terminator needed; units may be null when count is 0).
void ImeCompSetText(const char16_t* units, uint32_t count);
// The edit control's selection: caret and the two ends (in any order).
void ImeCompSetSelection(uint32_t caret, uint32_t anchor, uint32_t active);
// The edit control's caret rectangle in client coordinates (text-services path only).
void ImeSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Focus of the game window changed (1 gained, 0 lost).
void ImeFocusChanged(HHostWnd wnd, int gained);
// The device's presentation mode changed (1 fullscreen, 0 windowed).
void ImeSetFullscreen(int fullscreen);
// The candidate control's paging: a key-down of Page Down or Page Up.
void ImePageDown(HHostWnd wnd);
void ImePageUp(HHostWnd wnd);

// State queries (the interface and tests).
int ImeIsTsfMode();
int ImeIsTsfAvailable();
int ImeIsEnabled();
uint32_t ImeGetKind();
// The mirror: text (no terminator), its length, and the composition region.
const char16_t* ImeCompGetText(uint32_t* length);
void ImeCompGetRegion(uint32_t* start, uint32_t* end, uint32_t* cursor, uint32_t* composing);
