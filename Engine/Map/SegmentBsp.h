// SegmentBsp: cuts each new pathing segment of a path map where it meets
// the segments inserted before it. The tree's nodes are the earlier
// segments (as clipped when they went in); a new segment is pushed down the
// tree, tested against every node it reaches for a crossing or a collinear
// overlap, and stored at every empty place it reached. The caller gets the
// parameters at which to cut the new segment (t from 0 at the upper end to 1
// at the lower end), each marked with whether the point there is a new
// vertex, and the part of the segment not covered by earlier collinear ones.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

// A pathing segment: the upper end has the larger y (equal y: the larger x).
struct PathingSegment {
    double upperX, upperY;
    double lowerX, lowerY;
    double dx, dy;          // lower - upper
    int16_t mapIndex;
    int16_t portal;         // the segment's portal among its map index's, or -1
};

struct SplitPoint {
    double t;
    uint32_t newVertex;
};

struct BspNode {
    double upperX, upperY, lowerX, lowerY, dx, dy;
    int32_t portal;          // 1 when the segment has a portal
    BspNode* right;          // segments wholly on the right (positive) side
    BspNode* left;
};

struct BspRange {
    double low, high;
};

struct SegmentBsp {
    std::vector<BspNode**> slots;     // empty child places the insert reached
    std::vector<BspRange> covered;    // sorted by low, disjoint
    int32_t mapIndex = 0;
    BspNode* root = nullptr;
    std::deque<BspNode> nodes;
    std::vector<BspNode*> stack;
    std::vector<SplitPoint> work;
};

SegmentBsp* SegmentBspCreate(int32_t mapIndex);
void SegmentBspDestroy(SegmentBsp* tree);
// Inserts s; splits must be empty. On return splits is empty (s lies wholly
// on earlier collinear segments: nothing stored, clipped is s) or holds at
// least two entries ascending by t, and clipped is s with its ends moved to
// the first and last.
void SegmentBspInsert(SegmentBsp* tree, const PathingSegment& s, PathingSegment* clipped,
                      std::vector<SplitPoint>* splits);
