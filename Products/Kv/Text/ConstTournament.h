// ConstTournament: the tournament windows' texts (the round texts are the
// match texts of ConstHeroFormatText).
#pragma once

#include <cstdint>

constexpr uint32_t CONST_TOURNAMENT_TEXT_COUNT = 32;

// String id 0-31.
uint32_t ConstGetTournamentText(uint32_t index);
