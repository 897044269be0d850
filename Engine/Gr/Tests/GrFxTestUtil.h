// Helpers of the dynamic-effect tests: the output of a source as its
// renderer reads it, and the numpy oracle of the effects (grfx.py).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFx.h"
#include "Engine/Gr/Tests/GrOracle.h"

struct GrFxOutput {
    std::vector<grfx::Vertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t worldSpace = 99;
};

// What the source writes for its current counts.
inline GrFxOutput GrFxRead(HHandle handle, uint32_t drawFlags = 0, const GrMatrix* transforms = nullptr,
                           const GrMatrix* view = nullptr)
{
    CGrDynGeometry* const source = GrDynResolve(handle);
    GrFxOutput out;
    out.vertices.resize(source->GetVertexCount());
    out.indices.resize(source->GetIndexCount());
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    source->OutputVertices(uint32_t(out.vertices.size()), out.vertices.data(), source->GetFvf(),
                           uint32_t(out.indices.size()), out.indices.data(), transforms ? transforms : &identity,
                           view ? view : &identity, &out.worldSpace, drawFlags);
    return out;
}
