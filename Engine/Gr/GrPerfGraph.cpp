// GrPerfGraph: performance graphs (see GrPerfGraph.h).

#include "Engine/Gr/GrPerfGraph.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/grint.h"

namespace {

// The graph owns every block it points to, which lets GrPerfGraphGetInfo hand out the stored
// addresses without copying: they hold for as long as the graph lives. seriesCount is the length
// of seriesNames, seriesColours and values alike, and labelCount that of labels, so a count must
// not change without its arrays.
class CGrPerfGraph final : public CGrIdObject {
public:
    ~CGrPerfGraph() override;

    char16_t* title = nullptr;
    uint32_t seriesCount = 0;
    char16_t** seriesNames = nullptr;
    uint32_t* seriesColours = nullptr;
    GrPerfRange range = {};
    uint32_t labelCount = 0;
    char16_t** labels = nullptr;
    uint32_t toggleMask = 0xFFFFFFFF;
    float* values = nullptr;
};

// An owned array of owned copies of count texts.
char16_t** CopyTexts(uint32_t count, const char16_t* const* texts)
{
    // A graph without labels comes through here with texts possibly null; the null result is one
    // that FreeTexts accepts.
    if (count == 0)
        return nullptr;
    auto* const copies =
        static_cast<char16_t**>(MemAlloc(sizeof(char16_t*) * count, MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(texts[i] != nullptr);
        copies[i] = StrDupW(texts[i]);
    }
    return copies;
}

void FreeTexts(uint32_t count, char16_t** texts)
{
    if (texts == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        MemFree(texts[i]);
    MemFree(texts);
}

// FreeTexts walks the arrays by the stored counts, so those must still be the ones used at
// creation. GrIdFree undoes the GrIdRegister of GrPerfGraphCreate.
CGrPerfGraph::~CGrPerfGraph()
{
    MemFree(title);
    FreeTexts(seriesCount, seriesNames);
    FreeTexts(labelCount, labels);
    MemFree(seriesColours);
    MemFree(values);
    GrIdFree(this);
}

}  // namespace

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesNames,
                               const uint32_t* seriesColours, GrPerfRange range, uint32_t labelCount,
                               const char16_t* const* labels)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(title != nullptr && seriesCount != 0 && seriesNames != nullptr && seriesColours != nullptr);
    ED_ASSERT(labelCount <= GR_PERF_GRAPH_MAX_LABELS);
    ED_ASSERT(labelCount == 0 || labels != nullptr);
    auto* const graph = new CGrPerfGraph();
    GrIdRegister(graph, GR_KIND_PERF_GRAPH);
    graph->title = StrDupW(title);
    graph->seriesCount = seriesCount;
    graph->seriesNames = CopyTexts(seriesCount, seriesNames);
    // The sizes here and for values are in bytes, 4 for each series: 3 series take 12 bytes.
    graph->seriesColours = static_cast<uint32_t*>(MemDup(seriesColours, 4 * seriesCount, 0, __FILE_NAME__, __LINE__));
    graph->range = range;
    graph->labelCount = labelCount;
    graph->labels = CopyTexts(labelCount, labels);
    // Zeroed, so the graph has a defined value of 0 for each series before the first update.
    graph->values = static_cast<float*>(MemAlloc(4 * seriesCount, MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    return HandleCreate(graph, u"HGrPerfGraph", GR_KEY_PERF_GRAPH, nullptr, nullptr);
}

void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values)
{
    auto* const object = GrIdResolveAs<CGrPerfGraph>(GR_KIND_PERF_GRAPH, graph);
    ED_ASSERT(values != nullptr);
    // The caller's array must hold at least seriesCount floats and is free again once the call
    // returns, because the record below points at the graph's own copy. That buffer is allocated
    // once and keeps its address, so two updates before a submission queue two records that both
    // lead to the second set of values.
    std::memcpy(object->values, values, 4 * size_t(object->seriesCount));
    auto* const record =
        static_cast<DdiPerfGraph*>(GrDeviceSlotAppendRecord(GrDeviceGetDefaultSlot(), 2, sizeof(DdiPerfGraph)));
    record->head.opcode = DDI_OP_PERF_GRAPH;
    record->graphId = object->Id();
    record->values = object->values;
}

void GrPerfGraphGetInfo(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                        const char16_t* const** seriesNames, const uint32_t** seriesColours, GrPerfRange* range,
                        uint32_t* labelCount, const char16_t* const** labels, uint32_t* toggleMask)
{
    // The cast relies on the kind: only CGrPerfGraph objects are registered here under
    // GR_KIND_PERF_GRAPH. An unknown id is an ordinary answer, and the outputs are then cleared
    // rather than left as they were.
    const auto* const graph = static_cast<const CGrPerfGraph*>(GrIdFind(GR_KIND_PERF_GRAPH, graphId));
    const bool found = graph != nullptr;
    if (title != nullptr)
        *title = found ? graph->title : nullptr;
    if (seriesCount != nullptr)
        *seriesCount = found ? graph->seriesCount : 0;
    if (seriesNames != nullptr)
        *seriesNames = found ? graph->seriesNames : nullptr;
    if (seriesColours != nullptr)
        *seriesColours = found ? graph->seriesColours : nullptr;
    if (range != nullptr)
        *range = found ? graph->range : GrPerfRange{};
    if (labelCount != nullptr)
        *labelCount = found ? graph->labelCount : 0;
    if (labels != nullptr)
        *labels = found ? graph->labels : nullptr;
    if (toggleMask != nullptr)
        *toggleMask = found ? graph->toggleMask : 0;
}

void GrPerfGraphSetHudItem(uint32_t graphId, uint32_t toggleMask)
{
    // Unlike GrPerfGraphGetInfo, this call requires an id that names a live graph.
    auto* const graph = GrIdGetAs<CGrPerfGraph>(GR_KIND_PERF_GRAPH, graphId);
    ED_ASSERT(graph != nullptr);
    graph->toggleMask = toggleMask;
}
