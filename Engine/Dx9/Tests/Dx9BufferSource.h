// A test geometry source standing in for the engine's services of geosets,
// dynasets and model transforms, the way the draw code's records reach the
// buffer manager: geosets and index lists by id, one transform array, the
// residency reports and counters, and faults raised while the engine
// writes (HostGfxFault, the Host's scripted fault).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Host/Gfx/HostGfxTest.h"

namespace dx9test {

// bytes holds count vertices laid out by format, one after another. The geosetGetInfo service
// hands out a pointer straight into this vector, so a test may patch bytes in place, but resizing
// it invalidates a pointer already given out.
struct SourceGeoset {
    uint32_t format = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};
struct SourceList {
    std::vector<uint16_t> indices;
    // Kept apart from the indices because a list may use fewer vertices than its geoset holds, for
    // example the first 20 of 24.
    uint32_t vertexCount = 0;
};
struct SourceDynaset {
    uint32_t format = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;      // what the output writes
    std::vector<uint16_t> indices;
    // Makes dynasetOutput throw after it has copied half of bytes.
    bool fault = false;
};

// The service lambdas capture nothing and find their data through Current(), so one source can be
// installed at a time. It must outlive its installation: Remove has to run before it is destroyed.
struct GeometrySource {
    std::map<uint32_t, SourceGeoset> geosets;
    std::map<uint32_t, SourceList> lists;
    std::map<uint32_t, SourceDynaset> dynasets;
    std::vector<GrMatrix> transforms;
    // Must keep the length of transforms: modelGetDepthRows copies all these rows, whatever size
    // the caller asked for, so the caller's array needs room for them.
    std::vector<Vec4> depthRows;                       // one per transform
    // Reports are only appended here. A release does not take an entry away, so a test that wants
    // to see a second report clears the list first.
    std::vector<std::pair<uint32_t, uint32_t>> resident;   // (kind, id)
    std::map<uint32_t, uint64_t> counters;
    bool convertFault = false;

    // Returns a reference so that Install and Remove can assign the pointer.
    static GeometrySource*& Current()
    {
        static GeometrySource* current = nullptr;
        return current;
    }
    GrDdiServiceTable saved{};
    GrDdiServiceTable* table = nullptr;

    // Installs the source into a back end's copy of the service table.
    void Install(GrDdiServiceTable& services = g_dx9Services)
    {
        Current() = this;
        table = &services;
        // The copy must be taken before the first service is replaced. A second Install without a
        // Remove would save these lambdas as the originals, and Remove would then leave them in
        // the table with a null Current().
        saved = services;
        GrDdiServiceTable& s = services;
        s.geosetGetInfo = [](uint32_t id, uint32_t* count, const uint8_t** vertices, uint32_t* format) {
            // An unknown id throws std::out_of_range from at() instead of yielding an empty
            // geoset.
            const SourceGeoset& g = Current()->geosets.at(id);
            *count = g.count;
            *vertices = g.bytes.data();
            *format = g.format;
        };
        s.geosetGetIndexInfo = [](uint32_t id, uint32_t* count, const uint16_t** indices, uint32_t* vertexCount) {
            const SourceList& l = Current()->lists.at(id);
            *count = uint32_t(l.indices.size());
            *indices = l.indices.data();
            *vertexCount = l.vertexCount;
        };
        s.idSetResident = [](uint32_t, uint32_t kind, uint32_t id) { Current()->resident.push_back({kind, id}); };
        s.perfAddCounter = [](uint32_t counter, uint32_t amount) { Current()->counters[counter] += amount; };
        s.modelGetTransforms = [](uint32_t, uint32_t, const GrMatrix** m) { *m = Current()->transforms.data(); };
        // Gives the number of matrices but a null array, so a caller can compare the count with
        // its bone capacity but must not read the matrices.
        s.modelGetDeviceTransforms = [](uint32_t, uint32_t, uint32_t* count, const GrMatrix4** m) {
            *count = uint32_t(Current()->transforms.size());
            *m = nullptr;
        };
        s.modelGetDepthRows = [](uint32_t, uint32_t, uint32_t, Vec4* rows) {
            std::memcpy(rows, Current()->depthRows.data(), Current()->depthRows.size() * sizeof(Vec4));
        };
        s.dynasetGetFvf = [](uint32_t id) { return Current()->dynasets.at(id).format; };
        s.dynasetGetVertexCount = [](uint32_t id) { return Current()->dynasets.at(id).count; };
        s.dynasetGetIndexCount = [](uint32_t id) { return uint32_t(Current()->dynasets.at(id).indices.size()); };
        s.dynasetOutput = [](uint32_t count, void* vertices, uint32_t, uint32_t indexCount, uint16_t* indices,
                             uint32_t id, uint32_t, const GrMatrix*, uint32_t* worldSpace, uint32_t) {
            const SourceDynaset& d = Current()->dynasets.at(id);
            // Half the vertices are written before a fault.
            std::memcpy(vertices, d.bytes.data(), d.fault ? d.bytes.size() / 2 : d.bytes.size());
            if (d.fault)
                throw HostGfxFault("GrDynasetOutput");
            (void)count;
            // With no indices the pointer is left untouched.
            if (indexCount)
                std::memcpy(indices, d.indices.data(), size_t(indexCount) * 2);
            *worldSpace = 0;
        };
        s.fvfConvertVertices = [](void* dst, uint32_t dstFormat, const void* src, uint32_t srcFormat, uint32_t count,
                                  const GrMatrix* matrices) {
            // Thrown before the conversion starts, so the destination stays unwritten, unlike the
            // half-written dynaset.
            if (Current()->convertFault)
                throw HostGfxFault("GrFvfConvertVertices");
            GrFvfConvertVertices(dst, dstFormat, src, srcFormat, count, matrices);
        };
    }
    void Remove()
    {
        // table is null until Install has run and again after Remove, so an unmatched or repeated
        // Remove writes nothing to the service table.
        if (table)
            *table = saved;
        table = nullptr;
        Current() = nullptr;
    }
    bool IsResident(uint32_t kind, uint32_t id) const
    {
        for (const auto& r : resident)
            if (r.first == kind && r.second == id)
                return true;
        return false;
    }
};

}   // namespace dx9test
