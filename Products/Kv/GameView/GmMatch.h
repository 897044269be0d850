// GmMatch: the match line-up. When the player enters a match (a combat
// instance of map kind 3, 12 or 16 with two or more parties or players),
// the game view shows once a ring of cards, one for each party or player:
// a small figure, the name, the home region and the rank line. The cards
// fade in one after another from 2 s, stay 10 s and fade out; the ring
// removes itself with its last card. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"

// Shows the ring as child 0 of the game view when the map is a match.
void GmMatchShow(HFrame view);
// The ring's procedure (its creation record: GmMatchKeys) and a card's
// (its creation record: the delay in seconds, a float).
uint32_t GmMatchPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmMatchCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);

struct GmMatchKeys {
    const std::vector<uint32_t>* keys;
};

// The card size and its children.
constexpr float GM_MATCH_CARD_W = 300.0f;
constexpr float GM_MATCH_CARD_H = 96.0f;
enum : int32_t {
    GM_MATCH_CARD_NAME = 0,
    GM_MATCH_CARD_REGION = 1,
    GM_MATCH_CARD_RANK = 2,
    GM_MATCH_CARD_DOLL = 3,
};

// Whether a map shows the line-up: instance type 1, map kind 3, 12 or 16,
// more than one entry.
bool GmMatchShows(uint32_t instanceType, uint32_t mapKind, uint32_t entries);
// The order the cards are made in: ascending rank as unsigned numbers, rank
// 0 (unranked) after every rank; ties keep no fixed order.
void GmMatchSort(std::vector<uint32_t>* keys, const std::vector<uint32_t>& ranks);
// The ring radius of n cards: 240 above 4, 200 for 3 and 4, else 100.
float GmMatchRadius(uint32_t n);
// A card's start delay: 2.0 s plus 0.2 s per earlier card when there are
// more than two cards, else 2.0 s.
float GmMatchDelay(uint32_t index, uint32_t n);
// The rating shown: 1000 for 0.
uint32_t GmMatchRating(uint32_t rating);
