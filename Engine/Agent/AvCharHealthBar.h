// AvCharHealthBar: the small health bar drawn over a character and the
// marker that bobs over the selected one.
//
// Each character avatar holds its own bar display: a dynamic vertex set of
// four quads (vertex format 0x301: position, two texture coordinate pairs;
// 16 vertices, 24 indices), a bar model of that vertex set with the shared
// bar material, a clone of the shared marker model, the fill (0-1) the
// vertices show and whether the bar is enlarged. The shared resources (the
// bar material, both layers on texture file 95099, and the marker model, a
// quad on texture file 104587) live from AvCharStartup to AvCharShutdown.
//
// The graphics engine is bound weakly: a program without it, or a thread
// that may not create graphics objects, gets no bar models, while the fill,
// the enlarged flag and the vertices are still kept. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

namespace IAgentView {
class CCharAvatar;
} // namespace IAgentView

// One vertex of the bar: position (x, y, z), layer 1 (u, v), layer 2 (u, v).
struct AvCharBarVertex {
    float x, y, z;
    float u1, v1;
    float u2, v2;
};
static_assert(sizeof(AvCharBarVertex) == 28, "vertex format 0x301");

constexpr uint32_t AV_CHAR_BAR_VERTICES = 16;
constexpr uint32_t AV_CHAR_BAR_INDICES = 24;
constexpr uint32_t AV_CHAR_BAR_FORMAT = 0x301;

// The vertices of a bar filled to fill (0-1), enlarged or not. Each quad's
// vertices are (start, z +1.5), (start, z -1.5), (end, z +1.5), (end,
// z -1.5).
void AvCharBarBuildVertices(float fill, uint32_t enlarged, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]);
// The 24 indices: 0, 2, 1, 1, 2, 3 for each quad.
const uint16_t* AvCharBarIndices();

// The shared resources (creating them twice, or destroying them when none
// exist, is an assertion).
void AvCharBarCreate();
void AvCharBarDestroy();
// The marker's angle grows by 8 per second, modulo 2 pi.
void AvCharBarAdvanceMarker(float seconds);
float AvCharBarMarkerAngle();

// The avatar's display: made at fill 1.0, not enlarged; released at
// destruction.
void AvCharBarInitDisplay(IAgentView::CCharAvatar* c);
void AvCharBarReleaseDisplay(IAgentView::CCharAvatar* c);
// The fill (clamped to 0-1): the vertices are rebuilt when it moves by
// 0.005 or more, or becomes exactly 0.
void AvCharBarSetFill(IAgentView::CCharAvatar* c, float fill);
void AvCharBarSetEnlarged(IAgentView::CCharAvatar* c, uint32_t enlarged);
// Part 0 of the bar and of the marker model takes the ARGB colour.
void AvCharBarPaint(IAgentView::CCharAvatar* c, uint32_t colour);
// Whether the bar is drawn this frame: a character that is neither the own
// one nor dead, on an instance type other than 0, between 100 and 3000
// units from the camera, with the display active, hovered, selected or
// targeted or below full health.
uint32_t AvCharBarWanted(const IAgentView::CCharAvatar* c);
// Places the bar (and, for a selected character, the marker) over the
// character and appends them to the draw list; nothing unless wanted.
void AvCharBarDraw(IAgentView::CCharAvatar* c, TArray<HHandle>* drawList);
// The bar's placement rows for the point p over the character and the
// view's ground direction (dx, dy): rows of (x, y, z | translation).
void AvCharBarRows(const Vec3& p, float dx, float dy, Vec4 rows[3]);
