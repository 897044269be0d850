// The third-party path-finding library "PathEngine.dll" (ground meshes,
// agent shapes, shortest and curved paths, collision along a line), as the
// map's binding calls it: through the module loader, its one export being
// ordinal 1 (looked up as "#1"), which takes an error handler and returns
// the library's interface. The interface below is ours.
//
// Stand-in: HostPathEngineRegister makes the module a built-in one; the
// program registers none, so a map's PathEngine data stay unused. Its mesh
// format "tok" is our own text: "mesh x0 y0 x1 y1 height" (an
// axis-aligned walkable rectangle with its height, heights growing
// upwards) followed by any number of "wall ax ay bx by" (segments the
// agent cannot cross). Differences from a full library: the agent's shape
// is kept but the stand-in moves the shape's centre (walls are not
// widened by it); one cell (0) covers the rectangle; paths are found on
// the visibility graph of the walls' ends pushed out by 2 units; a curved
// path cuts each corner of the path with two points a section length (at
// most half a leg) before and after it.
#pragma once

#include <cstdint>

struct PePosition {
    int32_t x, y;
    int32_t cell;   // -1: not on the mesh
};

// The library's error reports: type ("Fatal", "NonFatal", "Warning") and
// text; the answer 0 tells the library to go on.
class IPeErrorHandler {
public:
    virtual int32_t Handle(const char16_t* type, const char16_t* text) = 0;

protected:
    ~IPeErrorHandler() = default;
};

class IPeShape {
public:
    virtual void Destroy() = 0;

protected:
    ~IPeShape() = default;
};

class IPePath {
public:
    virtual uint32_t Size() const = 0;
    virtual PePosition Position(uint32_t index) const = 0;
    virtual void Destroy() = 0;

protected:
    ~IPePath() = default;
};

class IPeMesh {
public:
    virtual void GenerateCollisionPreprocess(IPeShape* shape) = 0;
    virtual void GeneratePathfindPreprocess(IPeShape* shape) = 0;
    // The position of the ground under (x, y) within z of it (cell -1 when
    // none; the stand-in's one flat ground ignores z).
    virtual PePosition PositionFor3D(int32_t x, int32_t y, int32_t z) = 0;
    // The ground's height at a position on the mesh (growing upwards).
    virtual float HeightAt(const PePosition& position) = 0;
    // The shortest path for the shape (null when there is none); needs the
    // path-finding preprocessing for it.
    virtual IPePath* FindShortestPath(IPeShape* shape, const PePosition& start, const PePosition& goal) = 0;
    // A curved copy of the path (null when it has no corner to curve).
    virtual IPePath* FindCurvedPath(IPeShape* shape, IPePath* path, int32_t sectionLength, float turnRatio1,
                                    float turnRatio2) = 0;
    // The first collision of the shape moving from start to (x, y): true
    // with the line it meets (ax, ay, bx, by); needs the collision
    // preprocessing for the shape.
    virtual bool FirstCollision(IPeShape* shape, const PePosition& start, int32_t x, int32_t y, int32_t line[4]) = 0;
    virtual void Destroy() = 0;

protected:
    ~IPeMesh() = default;
};

class IPathEngine {
public:
    // A convex agent shape of count vertices (x, y pairs).
    virtual IPeShape* NewShape(uint32_t count, const int32_t* coordinates) = 0;
    // A mesh from bytes in the named format; null (reported) on failure.
    virtual IPeMesh* LoadMesh(const char* format, const char* data, uint32_t size) = 0;

protected:
    ~IPathEngine() = default;
};

// Ordinal 1: the library's interface, reporting to handler.
using PeInterfaceEntry = IPathEngine* (*)(IPeErrorHandler* handler);

// Registers the stand-in as the built-in module "PathEngine.dll". Tests.
void HostPathEngineRegister();
// The stand-in's entry (what ordinal 1 answers).
IPathEngine* HostPathEngineEntry(IPeErrorHandler* handler);
