// GmView: the game view, the in-game interface root. One frame covers the
// screen while the player is in the world: the front end's "Game" frame
// creates it as its child 6 when the player's agent reports in, with a
// pointer to the mission-connect flag word as the creation parameter, and
// destroys it when the player leaves. There is one game view at a time; its
// state is module-wide and reset at every create.
//
// It is the parent of every heads-up panel and game window. Game windows are
// opened, toggled and closed only through the window registry (57 rows, child
// id = registry index + 17, so at most one window per row). A hide mask of
// one byte per child id 0-132 keeps why a child is hidden: bit 0 the game
// view's own reasons, 1 a cut-scene, 2 the full world-map overlay, 3 the
// player's choice in the interface customisation; a child is shown only when
// its byte is 0.
//
// The map title label (GmLabel) is a child of the game view too: a two-line
// title that fades in and out; every label alive stands in one list so that
// a new title fades the older ones out first.
//
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Where the game view stands under the front end's "Game" frame.
constexpr int32_t GMVIEW_CHILD_ID = 6;

// Registry -------------------------------------------------------------------

constexpr uint32_t GMVIEW_WINDOW_COUNT = 57;
// Child id of registry index i: i + 17.
constexpr int32_t GMVIEW_WINDOW_FIRST_CHILD = 17;
// "None" values of the registry's words.
constexpr uint32_t GMVIEW_NO_TITLE = 99835;
constexpr uint32_t GMVIEW_NO_ACTION = 262;
constexpr uint32_t GMVIEW_NO_ENTRY = 17;
constexpr uint32_t GMVIEW_NO_SLOT = 101;

// One registry row, as the table holds it.
struct GmViewWindowRow {
    FrProc proc;
    const char16_t* name;     // form name given to FrCreate
    uint32_t dialogFlags;     // UiCtlDlgProc's parameter; bits 3, 4 resizable width, height
    uint32_t style;           // frame style
    uint32_t remember;        // bit 0: the open state is kept in the preference slot
    uint32_t title;           // string id, GMVIEW_NO_TITLE: none
    uint32_t action;          // key action shown as the title hint, GMVIEW_NO_ACTION: none
    uint32_t entry;           // start-menu entry 0-16, GMVIEW_NO_ENTRY: none
    uint32_t slot;            // window preference slot 0-100, GMVIEW_NO_SLOT: none
};
// Row index (0-56; above asserts).
const GmViewWindowRow& GmViewGetWindowRow(uint32_t index);

// open 0 closes the window (returns 0); open 1 with parameter 0 opens it or
// activates the open one; open 1 with a parameter (re)creates it with that
// parameter. Remembering rows store open in their preference slot on every
// call. Returns the window or 0. Asserts index <= 56.
HFrame GmViewOpenWindow(HFrame view, uint32_t index, uint32_t open, uintptr_t param);
// Bit 0 of the row's remember word; asserts index <= 56.
uint32_t GmViewWindowRemembersState(uint32_t index);
// Restores a window's rectangle from the preference slot; a direction that
// is not kept gets its saved position but not its saved size.
void GmViewRestorePlacement(HFrame frame, uint32_t keepWidth, uint32_t keepHeight, uint32_t slot);
// Titles and title hints of every open registry window again (message 57).
void GmViewRefreshWindowTitles(HFrame view);
// At creation: reopens the remembered windows that were open.
void GmViewReopenWindows(HFrame view);
// Broadcast 0x10000083 {frame}: a moved or resized child's rectangle into
// its preference slot.
void GmViewSaveWindowPlacement(HFrame view, HFrame frame);
// A registry window's notification (child ids 17-73).
void GmViewOnWindowNotify(HFrame view, uint32_t index, const FrNotifyRecord* notify);
// Closes the two NPC interaction windows (rows 25 and 55).
void GmViewCloseNpcWindows(HFrame view);

// Hide mask and HUD panels ------------------------------------------------------

constexpr int32_t GMVIEW_MASK_LAST = 132;
// Reasons of the hide mask.
enum : uint32_t {
    GMVIEW_HIDE_VIEW = 0,
    GMVIEW_HIDE_CINEMATIC = 1,
    GMVIEW_HIDE_WORLD_MAP = 2,
    GMVIEW_HIDE_PLAYER = 3,
};
// Kinds of GmViewHideHud.
enum : uint32_t {
    GMVIEW_HUD_CINEMATIC = 1,
    GMVIEW_HUD_WORLD_MAP = 2,
};

// Clears (shown) or sets reason's bit of child id's byte, then shows the
// child when it exists and its byte is 0, else hides it. Asserts id <= 132
// and reason <= 3.
void GmViewSetShown(HFrame view, int32_t childId, uint32_t shown, uint32_t reason);
// Whether child id's byte is 0 (asserts id <= 132).
uint32_t GmViewIsShown(int32_t childId);
// Whether reason's bit of child id's byte is clear.
uint32_t GmViewIsReasonClear(int32_t childId, uint32_t reason);
// Kind 1: reason 1 on child ids 10-132; kind 2: reason 2 on 11-130; other
// kinds assert. Afterwards, in observer mode, the extra party panels (child
// id 133) follow child 88.
void GmViewHideHud(HFrame view, uint32_t kind, uint32_t hide);
// The HUD panel placement table applied to every panel, or to one.
void GmViewRestorePanels(HFrame view);
void GmViewRestorePanel(HFrame view, uint32_t panel);

// The answer record of broadcast 0x10000167 (the customisation dialog asks
// which panels it may place).
constexpr uint32_t GMVIEW_PANEL_MAX = 25;
constexpr int32_t GMVIEW_CUSTOM_FIRST_CHILD = 134;
struct GmViewPanelTable {
    HFrame view;
    uint32_t count;
    const int32_t* childIds;
    const uint32_t* alwaysShown;
    const uint32_t* slots;
    int32_t firstFreeChild;
};

// Dynamic children: base + agent id (floaters, speech bubbles, name
// markers, party name tags).
constexpr uint32_t GMVIEW_CHILD_FLOATER = 0x1000000;
constexpr uint32_t GMVIEW_CHILD_BUBBLE = 0x2000000;
constexpr uint32_t GMVIEW_CHILD_MARKER = 0x3000000;
constexpr uint32_t GMVIEW_CHILD_NAME_TAG = 0x4000000;
constexpr uint32_t GMVIEW_DYNAMIC_SPAN = 0x1000000;
// The child id base + agent; false (logged) when the agent id would wrap
// or reach the next base: the id comes from the server.
bool GmViewDynamicChildId(uint32_t base, uint32_t agent, int32_t* out);

// A speech bubble's record (the creation parameter of the bubble over an
// agent, child 0x2000000 + agent): the agent, the encoded line, how long it
// shows (0: the bubble's own time) and 1 for a player's line. The character
// client's agent text (0x10000017) comes in this form.
struct GmViewSpeech {
    uint32_t agent;
    const uint16_t* text;
    uint32_t ms;
    uint32_t player;
};

// World-map overlay (child 132) ------------------------------------------------

void GmViewShowWorldMap(HFrame view, uint32_t show);
void GmViewToggleWorldMap(HFrame view);

// Acting on an agent -------------------------------------------------------------

// What a click on an agent does (from the selection broadcasts 0x100000b0/b1
// and the act-on-target keys): its default core action, the approach when
// force attack is set and the default attacks, or the target call of a
// double click with the call-out key. Click flags: bit 0 double click, bit 1
// clicked (bit 0 alone and bit 2 are caller errors). Nothing without the
// agent's avatar or while observing.
void GmViewActOnAgent(uint32_t agent, uint32_t forced, uint32_t flags);

// Frame procedure and state ------------------------------------------------------

uint32_t GmViewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The game view, 0 when none exists.
HFrame GmViewGet();
// The game view's size as it last laid itself out ({0, 0} before).
void GmViewGetSize(float* out);
// The world view's eye and target as the camera gave them at the last
// frame update.
void GmViewGetEye(float* eye, float* target);

// Map title label ------------------------------------------------------------------

// A requested title: {title, subtitle or null, subtitle flag, hold seconds
// (4 when not above 0), colour}.
struct GmTitleRequest {
    EncodedText title;
    EncodedText subtitle;
    uint32_t subtitleFlag;
    float hold;
    uint32_t colour;
};
// The map's title at creation and when a deferred title becomes due.
void GmViewShowMapTitle(HFrame view);
// A requested title as child id of parent (the game view's broadcast
// 0x10000029 with child 0; the cut-scene effects with their own ids).
void GmTitleLabelShow(HFrame parent, int32_t childId, const GmTitleRequest* request);
// Fades every listed label out within 1 s and empties the list.
void GmLabelDropAll();
uint32_t GmLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The labels alive (for tests and the cut-scene start).
uint32_t GmLabelCount();
