// GrPerfGraph: graphs of values on the back end's performance display.
//
// A graph (HGrPerfGraph, id kind 7) has a title, one value per series with a
// name and an ARGB colour, a value range, up to 32 toggle labels and a toggle
// mask that the display changes from the keyboard. Each update copies the
// values into the graph and queues DDI_OP_PERF_GRAPH with the graph's id and
// the address of its values on the default device, so the back end shows the
// latest values written before the submission. On first sight of a graph the
// back end reads its description (service entry 21) and it stores toggle
// changes back (entry 22). The device's frame-time graph is one of them.
//
// Main thread only. Missing arguments are assertions.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTypes.h"

constexpr uint32_t GR_PERF_GRAPH_MAX_LABELS = 32;

// A graph with a copy of title, seriesCount (> 0) names and colours, range
// and labelCount (<= 32) labels; the toggle mask starts as all ones. The
// caller's context must be interactive.
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesNames,
                               const uint32_t* seriesColours, GrPerfRange range, uint32_t labelCount,
                               const char16_t* const* labels);
// Copies series-count values into the graph and queues them for the display
// of the default device (which must exist).
void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values);
// Service entry 21: the description of graph id; for an id that names no
// graph the series and label counts are 0 (and the other outputs null or 0).
// Any output may be null.
void GrPerfGraphGetInfo(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                        const char16_t* const** seriesNames, const uint32_t** seriesColours, GrPerfRange* range,
                        uint32_t* labelCount, const char16_t* const** labels, uint32_t* toggleMask);
// Service entry 22: stores the display's toggle mask in the graph.
void GrPerfGraphSetHudItem(uint32_t graphId, uint32_t toggleMask);
