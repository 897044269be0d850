// PathMove: moving a position in a direction for a distance across the
// trapezoids of the path maps, through shared edges and portals.
//
// Straight mode stops at the first wall. Sliding mode, on meeting a wall,
// follows the boundary of the walkable area (turning at its corners) for as
// long as the movement keeps pressing against it, then goes straight again,
// until the distance is used up or the mover is stuck. Sliding spends the
// remaining distance along the wall undiminished by the angle.
//
// The direction is never exactly axis-parallel: a component below 0.001 in
// size becomes 0.001 (the other 0.999999), so the mover never runs along a
// top or bottom edge. Every loop is bounded (500 crossings per straight
// phase, 500 slide cycles, 500 wall steps or degenerate retries, 20 moves
// while looking for the next wall piece); an overrun gives 0 points and
// logs its line once per run (not while replaying recorded events).
#pragma once

#include <cstdint>

#include "Engine/Map/PathSearch.h"

// Moves from start along the unit direction for distance: writes up to
// maxPoints waypoints (each a point where the movement turned, crossed a
// portal or ended) and their count. straightOnly 1 stops at the first wall,
// 0 slides along walls. An unlocatable start gives 0 points; so does a loop
// overrun. Missing outputs are programming errors.
void PathMove(PathFinder* finder, const MapPos& start, const float direction[2], float distance,
              uint32_t straightOnly, uint32_t maxPoints, uint32_t* count, MapPos* points);

// Lets the once-per-run message of a loop overrun be logged again (tests).
void PathMoveRearmLimitMessage();
