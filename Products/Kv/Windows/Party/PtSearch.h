// PtSearch: the party search window "PartySearch" (registry row 29): the
// parties other players list (page 0), the player's heroes (page 1) and the
// henchmen (page 2) in a page control; the command buttons of the current
// page and selection; a title telling the own party's search state; the
// list-my-party box with the description panel through which the leader
// posts the own search entry; and the show-all-languages box.
//
// Every command goes through the party or character client, which sends
// the game server's message; the window changes nothing itself and follows
// the clients' broadcasts. Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children.
enum : int32_t {
    PT_SEARCH_ACCEPT = 0,
    PT_SEARCH_ADD_HERO = 1,
    PT_SEARCH_ADD_HENCHMAN = 2,
    PT_SEARCH_DECLINE = 3,
    PT_SEARCH_CLOSE = 4,
    PT_SEARCH_REQUEST = 5,
    PT_SEARCH_REMOVE = 6,
    PT_SEARCH_WITHDRAW = 7,
    PT_SEARCH_CONTACT = 8,
    PT_SEARCH_ALL_LANGUAGES = 9,
    PT_SEARCH_LIST_MINE = 10,
    PT_SEARCH_DESCRIPTION = 11,
    PT_SEARCH_PAGES = 12,
    PT_SEARCH_TITLE = 13,
};

// Pages.
enum : uint32_t {
    PT_SEARCH_PAGE_PARTIES = 0,
    PT_SEARCH_PAGE_HEROES = 1,
    PT_SEARCH_PAGE_HENCHMEN = 2,
};

// Messages to the pages.
enum : uint32_t {
    PT_SEARCH_PAGE_MSG_PARTY_SIZE = 65,   // arg: the own party's size without henchmen
};

// Texts.
enum : uint32_t {
    PT_SEARCH_TITLE_LEADER = 52135,
    PT_SEARCH_TITLE_NO_ENTRY = 57318,     // {10 = the first player}
    PT_SEARCH_TITLE_LISTED = 57317,       // {7 = leader, 8 = description}
    PT_SEARCH_TITLE_LISTED_BARE = 57764,  // {7 = leader}
    PT_SEARCH_TITLE_HEROES = 57769,
    PT_SEARCH_TITLE_HENCHMEN = 57766,
    PT_SEARCH_TITLE_HENCHMEN_NOT_LEADER = 57767,  // {10 = the first player}
};

// The map flag that keeps heroes out (bit 26 of the map's flags).
constexpr uint32_t PT_MAP_FLAG_NO_HEROES = 0x4000000;

// A page's buttons: which are shown and which of those enabled, each a mask
// of bits 0-7 for buttons 1, 2, 0, 3, 5, 6, 7, 8.
struct PtSearchMask {
    uint32_t shown;
    uint32_t enabled;
    bool operator==(const PtSearchMask&) const = default;
};
// The child id of mask bit n (0-7).
int32_t PtSearchMaskButton(uint32_t bit);
PtSearchMask PtSearchPartyButtons(uint32_t entry);
PtSearchMask PtSearchHeroButtons(uint32_t hero);
PtSearchMask PtSearchHenchmanButtons(uint32_t henchman);
// Whether the current map lets a party list itself.
bool PtSearchListingAllowed();

uint32_t PartySearchWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
