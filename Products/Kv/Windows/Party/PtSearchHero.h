// PtSearchHero: the party search window's hero and henchman pages (a list of
// the character's heroes, profession by profession, and of the henchmen that
// can join here, each row marked while that hero or henchman is in the own
// party), and the hero chooser: the drop list of the heroes not in the party
// that the own player row shows, adding the chosen one in one step.
//
// The pages raise to their window 6 on a double click, 7 with 0 when the
// selection was cleared and 7 with the id when it changed; message 64
// answers the selected id. Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

struct ChCliHeroPoolEntry;

// Children.
enum : int32_t {
    PT_SEARCH_PAGE_VIEW = 0,     // a page's scrolling view over its selecting list
    PT_SEARCH_ROW_NAME = 0,      // a row's name line
    PT_SEARCH_ROW_MARKER = 1,    // a row's in-party marker
    PT_SEARCH_ROW_SELECTION = 2, // a row's highlight
    PT_CHOOSER_LIST = 0,         // the chooser's drop list
};

// Messages.
enum : uint32_t {
    PT_SEARCH_PAGE_MSG_SELECTED = 64,  // out: uint32_t, the selected id (0 none)
    PT_SEARCH_ROW_MSG_DESELECT = 64,
    PT_SEARCH_ROW_MSG_SELECT = 65,
    PT_SEARCH_ROW_MSG_IN_PARTY = 67,   // arg: non-zero while in the own party
    PT_SEARCH_NOTIFY_DOUBLE = 6,
    PT_SEARCH_NOTIFY_SELECTION = 7,    // arg: the id, 0 cleared
};

// Texts.
enum : uint32_t {
    PT_SEARCH_NAME_LINE = 1222,   // {10 = professions, 11 = name} (8 = an own name)
    PT_SEARCH_IN_PARTY = 57760,
    PT_CHOOSER_NONE = 50539,
};

// The professions a hero row can have.
constexpr uint32_t PT_FIRST_PROFESSION = 1;
constexpr uint32_t PT_LAST_PROFESSION = 10;

// The name line of a hero pool entry and of a henchman agent.
EncodedText PtHeroNameLine(const ChCliHeroPoolEntry& hero);
EncodedText PtHenchmanNameLine(uint32_t agent);
// The row colours (ARGB) of the name line and the marker.
uint32_t PtSearchNameColour(bool inParty, bool selected);
uint32_t PtSearchMarkerColour(bool selected);
// Whether the chooser shows: the own party with henchmen below the map's
// limit, the activated heroes below the smaller of the hero limit and 7.
bool PtHeroChooserShown();

uint32_t PtSearchHeroListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtSearchHenchmanListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Creation parameter: the hero (henchman) id, not 0.
uint32_t PtSearchHeroProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtSearchHenchmanProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtHeroChooserProc(const FrMsgRecord* record, uintptr_t arg, void* out);
