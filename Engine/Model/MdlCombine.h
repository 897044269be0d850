// MdlCombine: merges the geometry of several model files (pieces: body
// parts, armour, heads) into one geometry skinned to the skeleton of a base
// model. Sources of one material and visibility track become one geoset;
// identical materials and texture names of different pieces are shared;
// vertices on seams between pieces (their seam records: vertex, key a,
// key b) are welded into one vertex with the first piece's position and
// normal, skinned to the bones of all of them (at most 4); bones no piece
// uses are dropped from the skeleton (their ancestors stay, without a
// transform).
//
// The combined geometry is written as a geometry chunk (the file layout)
// and read back with the file reader, so that it holds exactly what a model
// file of the same content would.
//
// Pieces are outside data: what the combination cannot take (a texture
// index beyond the names, a vertex format without position, bone index or
// normal or differing within a material, bone or seam lists not used up,
// lights, lightning or streaks, over 255 kept bones, a parent 256 levels
// up, 31 link points on a bone, unknown visibility object types) leaves that
// piece out with a log line (result word 0). A material that would need
// more than 256 bone groups is logged ("Too many groups for '%S'") and its
// sources are left out.
//
// Emitters join the combined material of their material and track (their
// shapes become link locations on their bones, merged with the base's in
// bone order), as do cloth pieces (bone lists and colliders on the
// animation numbering). Table-2 materials are combined too; a file gives
// all its table-2 materials one stage list and one value-pair list, so the
// pieces whose table-2 materials the combination takes must have the same
// lists (their textures compared by name): a piece with other ones is left
// out. Only the texture animations a combined stage or value pair names
// stay with the base.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTex.h"

// Fills target (an empty, private geometry) with the combination of count
// pieces on the base skeleton (a private copy, whose bones and bone lists
// are pruned and renumbered in place); baseGeometry (the base file's own
// geometry, or none) tells by its link-location visibility objects which
// of the base's link locations each visibility track switches; textures
// are the model's six blit textures. results[i] receives piece i's model
// flags, 0 when it was left out. flag10 gives the combined geometry flag
// 0x10 (no blit slot without a model texture; no base link locations).
void ModelCombine(ModelCachedGeometry* target, uint32_t count, ModelCachedGeometry* const* pieces,
                  ModelCachedSkeleton* base, const ModelGeometry* baseGeometry,
                  const HGrTexture textures[MDL_BLIT_SLOTS], uint32_t* results, bool flag10);

// A private copy of a cached skeleton (not in the cache; it ends when the
// references the caller takes are released) with its own copy of the
// skeleton's data, holding a reference on its source; its sub-model
// skeletons are copied the same way.
ModelCachedSkeleton* MdlCopySkeleton(ModelCachedSkeleton* source);
// Makes a private copy the same as its source again.
void MdlResetSkeletonCopy(ModelCachedSkeleton* copy);
