// ConstTournament: the tournament windows' texts, and the round texts,
// which are the match texts of ConstHero.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/ConstHero.h"

constexpr uint32_t CONST_TOURNAMENT_TEXT_COUNT = 32;

// String id 0-31.
uint32_t ConstGetTournamentText(uint32_t index);
// A round's text: ConstHeroFormatText.
EncodedText ConstFormatTournamentRound(const ConstMatchText* match);
