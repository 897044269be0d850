// MdlLink: the links between model instances. A child linked at a link
// location of a parent is listed on the parent's link point record of that
// location; the record holds a handle of its own on the child, so the child
// lives while it is linked. The link options choose what the child takes
// from the parent: its opacity, its sequence, its placement by the link
// point, and whether it finishes and unlinks itself.
//
// Invariants:
// - A child has MDL_INST_LINKED while, and only while, it is on exactly one
//   parent's list; the parent's linkedChildren counts its listed children.
// - Opacity and alpha changes reach, recursively, the children that carry
//   MDL_INST_SHARES_OPACITY.
//
// Split from the handle-level calls (MdlApi) so that the build, which links
// spawned models, needs only this part.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "Engine/Model/MdlInstance.h"

// Link options (ModelLink).
enum : uint32_t {
    MDL_LINK_FINISH = 0x01,           // renderable child; finishes and unlinks itself; plays once
    MDL_LINK_OWN_OPACITY = 0x02,      // the child keeps its own opacity
    MDL_LINK_UPDATE_UNLINKED = 0x04,  // updated while the link point is not live
    MDL_LINK_PLACED = 0x08,           // placed by the link point
    MDL_LINK_OWN_SEQUENCE = 0x10,     // the child does not follow the parent's sequence
};

// The first link location of the model's skeleton with key; -1 when none.
int32_t MdlFindLinkLocation(const CModelInstance* model, uint32_t key);
// Removes child from the parent's first link location with key: its
// surface shapes are unbound, the link flags cleared (0x200000 stays), the
// model marked changed and the link's reference dropped. False (nothing
// changes) when the child is not linked there.
bool MdlUnlink(CModelInstance* parent, uint32_t key, const CModelInstance* child);
// Sets the instance opacity (0-255) of a renderable instance and of the
// children sharing it; the current value changes nothing at all.
void MdlSetOpacity(CModelInstance* model, int32_t opacity);
// Gives the parts of a renderable instance their materials of the current
// set (set 1 while the alpha is below 255, unless the instance keeps set 0,
// flag 0x1000); defined with the build (MdlInstance).
void MdlApplyMaterialSet(CModelInstance* model);
