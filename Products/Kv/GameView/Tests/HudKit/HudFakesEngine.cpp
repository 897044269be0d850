// HudKit: the engine calls the graphics fake lacks (the solid texture of one
// colour, the performance counters and graphs), the sound system's
// statistics and the network byte rates, answered from HudFake().
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include "Base/rtl/Handle.h"
#include <gtest/gtest.h>

#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Sound/Snd.h"
#include "Net/Msg/Msg.h"
#include "Products/Kv/Content/DnApi.h"

namespace {

// A graph object: its index in HudFake().graphs, marked dead with the
// last handle.
class CGraph : public CRefCounted {
public:
    explicit CGraph(size_t index) : index(index) {}
    ~CGraph() override
    {
        if (index < HudFake().graphs.size())
            HudFake().graphs[index].alive = false;
    }
    size_t index;
};

} // namespace

HGrTexture GrBuildSolidTexture(const uint32_t* colour)
{
    HudFake().solidTextures.push_back(*colour);
    return GrBuildSolidTextureEx(colour, 0);
}

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t form)
{
    const auto it = HudFake().counters.find({counter, form});
    return it != HudFake().counters.end() ? it->second : 0;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesNames,
                               const uint32_t* seriesColours, GrPerfRange range, uint32_t, const char16_t* const*)
{
    HudFakes::Graph graph{title, {}, {}, {range.min, range.max}, {}, true};
    for (uint32_t i = 0; i < seriesCount; ++i) {
        graph.names.push_back(seriesNames[i]);
        graph.colours.push_back(seriesColours[i]);
    }
    HudFake().graphs.push_back(graph);
    return HandleCreate(new CGraph(HudFake().graphs.size() - 1), u"HGrPerfGraph", 0, nullptr, nullptr);
}

void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values)
{
    const auto* object = static_cast<CGraph*>(HandleGet(graph, 0));
    HudFakes::Graph& record = HudFake().graphs.at(object->index);
    record.updates.emplace_back(values, values + record.names.size());
}

uint32_t SndGetStat(uint32_t kind)
{
    return kind < 5 ? HudFake().soundStats[kind] : 0;
}

uint32_t MsgPerfGetRate(uint32_t direction)
{
    return direction < 2 ? HudFake().rates[direction] : 0;
}

HudFakes& HudFake()
{
    static HudFakes fakes;
    return fakes;
}

// The engine's device is the graphics fake's; the back ends are never reached.
uint32_t DxDdiProcess(uint32_t, uint32_t, const void*)
{
    ADD_FAILURE() << "the Direct3D 8 back end was reached";
    return 0;
}

uint32_t Dx9DdiProcess(uint32_t, uint32_t, const void*)
{
    ADD_FAILURE() << "the Direct3D 9 back end was reached";
    return 0;
}

// The download manager's frame step: the kit's main context is not the
// interactive one the real step asserts on; the call is recorded.
uint32_t DnProcess()
{
    HudFake().calls.push_back("DnProcess()");
    return 0;
}

// The device's state set, which the graphics fake does not keep: the
// windowed set (1), so the game view applies its windowed form.
uint32_t GrDeviceGetStateSet(HGrDevice)
{
    return 1;
}

// The texture adjustment the front end's stat bar makes of its tinted
// pictures at class start-up (the fake's textures are not the engine's).
void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value)
{
    GrFakeRecord("GrTextureAdjust", {GrFakeIdOf(texture)}, {brightness, contrast, hue, saturation, value});
}
