// GvNeighbour: the window contexts of other areas that the in-game UI
// context resets and destroys with itself: the tournament, guild, help
// guide and observer windows and the skill list. Main context.
#pragma once

void AtnContextReset();
void AtnContextDestroy();
void GuildContextReset();
void GuildContextDestroy();
void GmHelpClearLists();
void GmHelpDestroyLists();
void ObContextReset();
void ObContextDestroy();
void GmCtlSkListContextClear();
