// MsCliChapter: the account's chapter bit sets (bit n = chapter n), computed
// from the account's access words: the chapter access set of normal
// characters and the further set of PvP characters. Main context.
#pragma once

#include <cstdint>

uint32_t MsCliGetChapterAccess();
uint32_t MsCliGetChapterSet();
// Marks both sets for recomputation (after a login or an account change).
void MsCliResetChapters();
