// AvCharSurface: the sound surface flags of a character's body part (0x1,
// 0x2, 0x4, 0x8 flesh, 0x10 ... 0x200), from its player composite's slot or
// its model. Main game thread.
#pragma once

#include <cstdint>

namespace IAgentView {
class CCharAvatar;
}

// The surface flags of body part 0-8 of the character.
uint32_t AvCharSurfaceFlags(IAgentView::CCharAvatar* c, uint32_t part);
// The remap of a model's flag word to surface flags (0 bits: 0x8).
uint32_t AvCharRemapSurface(uint32_t modelFlags);
