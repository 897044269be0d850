// MsCliChapter: the account's chapter bit sets (bit n = chapter n), computed
// from the account's access words: the chapter access set of normal
// characters and the further set of PvP characters. Computed on first use
// and kept until MsCliResetChapters. Main context.
#pragma once

#include <cstdint>

uint32_t MsCliGetChapterAccess();
uint32_t MsCliGetChapterSet();
// Computes both sets again (after a login or an account change); broadcasts
// UI_MSG_CHAPTERS_CHANGED (StateUiMsg.h) when either differs from before, or
// when they were not computed yet.
void MsCliResetChapters();
