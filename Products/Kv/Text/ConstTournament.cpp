// ConstTournament: tournament texts.
#include "Products/Kv/Text/ConstTournament.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Reads the string id straight from kConstTournamentTexts; index 31 is the last one accepted.
uint32_t ConstGetTournamentText(uint32_t index) {
    ED_ASSERT(index < CONST_TOURNAMENT_TEXT_COUNT);
    return kConstTournamentTexts[index];
}
