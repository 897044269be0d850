// TrnQueryLine: the terrain's geometry for the map: the profile of the drawn
// surface along a 2-D line (ground-hugging lines, projectile arcs), the
// terrain triangles under a circle or a convex quadrilateral as a geoset
// (ground decals of map overlays), and surface normals at a point or
// averaged over a disc.
//
// The queries read the terrain without changing its data; the line and the
// overlays may complete a chunk's pending level-of-detail change first. One
// profile scratch Array and one overlay vertex Array serve every call, so
// they run on the map's thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

struct ITerrain;

// Appends to points the profile {x, y, z} of the drawn surface from (x0, y0)
// to (x1, y1), in order from the start (points closer than 0.1 on every axis
// to the next one are dropped; the last is kept); chunks without level-of-
// detail state give the full grid's profile. 1 when the line met the
// terrain. When points then holds fewer than 2 points, it becomes the two
// ends at z 0.
uint32_t TrnQueryLine(ITerrain* terrain, float x0, float y0, float x1, float y1, TArray<Vec3>* points);

// The triangles touching the circle (x, y, radius) as a geoset of positions
// with an identity index list. When their content (hash of the vertex bytes
// XOR the vertex count) equals *hash, *changed is 0 and *geoset stays;
// otherwise the old geoset is closed and a new one made (none for no
// triangles, with hash 0), and *changed is 1.
void TrnBuildOverlayCircle(ITerrain* terrain, float x, float y, float radius, HGrGeoset* geoset, uint32_t* hash,
                           uint32_t* changed);
// The same for the convex quadrilateral of four corners {x, y}, in order.
void TrnBuildOverlayQuad(ITerrain* terrain, const Vec2 corners[4], HGrGeoset* geoset, uint32_t* hash,
                         uint32_t* changed);
// The identity index list of n vertices (1 <= n <= 16383): (n + 1) / 2 words,
// word k holding the u16 indices 2k (low half) and 2k + 1.
void TrnOverlayIndices(uint32_t n, TArray<uint32_t>* words);

// The unit normal of the terrain triangle under (x, y).
void TrnQuerySurfaceNormal(ITerrain* terrain, float x, float y, Vec3* normal);
// The weighted average of the vertex normals in the disc (weight
// 1 - d^2 / radius^2), made unit; the point normal for a radius below 96.
void TrnQueryAverageNormal(ITerrain* terrain, float x, float y, float radius, Vec3* normal);

// Frees the overlay vertex Array (when a terrain is destroyed).
void TrnQueryLineRelease();
