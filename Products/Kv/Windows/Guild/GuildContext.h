// GuildContext: what the guild window keeps while the in-game interface
// exists: the navigation page last chosen and the collapsed categories of the
// alliance page and the roster (bit 1 << category, bit 1 << member kind).
// Made with the in-game UI context, zeroed when the game view resets its
// context, freed when that context is destroyed. Main context only.
#pragma once

#include <cstdint>

struct GuildContext {
    uint32_t page = 0;
    uint32_t allianceCollapsed = 0;
    uint32_t memberCollapsed = 0;
};

void GuildContextCreate();
void GuildContextReset();
void GuildContextDestroy();
// The context; asking while none exists is an assertion.
GuildContext* GuildContextGet();
// Whether one exists (the window's pages read it only then).
bool GuildContextExists();
