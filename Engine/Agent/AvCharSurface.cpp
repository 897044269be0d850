// AvCharSurface: the surface flags of a character's body part, which pick
// the sounds of hits on it and of its footsteps. The model's flag bits are
// remapped one by one to the sound classes; a part with none of them sounds
// as plain flesh (0x8).
#include "Engine/Agent/AvCharSurface.h"

#include "Engine/Agent/AvChar.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

struct Remap {
    uint32_t from, to;
};
constexpr Remap kRemap[] = {
    {0x1, 0x1},    {0x800, 0x2}, {0x400, 0x4},  {0x2000, 0x10}, {0x10, 0x20},
    {0x8, 0x40},   {0x80, 0x80}, {0x100, 0x100}, {0x4000, 0x200},
};
constexpr uint32_t kFlesh = 0x8;

} // namespace

uint32_t AvCharRemapSurface(uint32_t modelFlags)
{
    uint32_t out = 0;
    for (const Remap& r : kRemap)
        if (modelFlags & r.from) out |= r.to;
    return out != 0 ? out : kFlesh;
}

uint32_t AvCharSurfaceFlags(IAgentView::CCharAvatar* c, uint32_t part)
{
    uint32_t flags = 0;
    if (c->player != 0)
        flags = CompositeGetSlotClassFlags(c->composite, part);
    else if (c->model != nullptr)
        flags = ModelGetFlags(c->model);
    return AvCharRemapSurface(flags);
}
