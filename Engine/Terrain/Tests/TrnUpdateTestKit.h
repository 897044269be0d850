// Recording seams of the terrain's task steps for the update tests: every
// step run is logged with its chunk and cost, the geometry, light and
// texturing entries count their calls, the texture states charge the costs
// of the texturing's table, and the map's view mask is a vector the test
// fills.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Terrain/TrnCreate.h"
#include "TestSupport/KvTest.h"

namespace trntest {

struct Step {
    uint32_t list, step, cx, cy, cost;
};

class Recorder {
public:
    Recorder()
    {
        Current() = this;
        EdSetCrashDialogHook(KvReportOnStderr);   // a failed assertion shows its report
    }
    ~Recorder() { Current() = nullptr; }
    static Recorder*& Current()
    {
        static Recorder* current = nullptr;
        return current;
    }

    std::vector<Step> steps;
    // Steps ("list.step@cx,cy=cost"), swaps ("w cx,cy"), releases of
    // rectangles ("r x0,y0,x1,y1") and stopped texturing ("s cx,cy"), in order.
    std::vector<std::string> events;
    uint32_t analysed = 0, swapped = 0, borders = 0, edgesApplied = 0, indexLists = 0, lit = 0, forgotten = 0;
    std::vector<uint32_t> stopped;     // cx x 100 + cy
    std::vector<uint32_t> mask;        // 17 words: row dy + 8, bit dx + 8
    std::vector<uint32_t> maskCalls;   // set x 10 + level
    bool noMask = false;

    std::string Steps() const
    {
        std::ostringstream s;
        for (const Step& p : steps)
            s << (&p == steps.data() ? "" : " ") << p.list << '.' << p.step << '@' << p.cx << ',' << p.cy << '='
              << p.cost;
        return s.str();
    }
    uint32_t Count(uint32_t list, uint32_t step) const
    {
        uint32_t n = 0;
        for (const Step& p : steps)
            n += p.list == list && p.step == step;
        return n;
    }
};

namespace seams {

inline Recorder& R()
{
    return *Recorder::Current();
}
inline void Prepare(ITerrain*, TrnChunkRec*, bool) {}
inline void Analyse(ITerrain*, TrnChunkRec*)
{
    ++R().analysed;
}
inline void Geoset(ITerrain*, TrnChunkRec*) {}
inline std::string At(uint32_t cx, uint32_t cy)
{
    return std::to_string(cx) + ',' + std::to_string(cy);
}
inline void Swap(ITerrain*, TrnChunkRec* c)
{
    ++R().swapped;
    R().events.push_back("w " + At(c->cx, c->cy));
}
inline void Border(ITerrain*, TrnChunkRec*)
{
    ++R().borders;
}
// A chunk counts as changed while it is new or rebuilt.
inline void Predecimate(ITerrain* t, TrnChunkRec* c, const float*)
{
    if ((c->flags & (TRN_CHUNK_CHANGED | TRN_CHUNK_ALL_SIDES)) && !(c->flags & TRN_CHUNK_LOD_LISTED)) {
        c->flags = (c->flags | TRN_CHUNK_LOD_LISTED) & ~TRN_CHUNK_CHANGED;
        t->update.changed.Add(TrnChunkPos{c->cx, c->cy});
    }
}
// The first decimation is done; the east side is matched by its neighbour.
inline void Decimate(ITerrain* t, TrnChunkRec* c)
{
    c->flags &= ~TRN_CHUNK_ALL_SIDES;
    if (c->neighbours[1])
        t->update.edges.Add(TrnEdgeRec{c->cx, c->cy, 1});
}
inline void ApplyEdge(ITerrain*, TrnChunkRec*, uint32_t, TrnChunkRec*)
{
    ++R().edgesApplied;
}
inline void IndexList(ITerrain*, TrnChunkRec*)
{
    ++R().indexLists;
}
inline void Light(ITerrain*, TrnChunkRec*)
{
    ++R().lit;
}
inline void TexStart(ITerrain*, TrnChunkRec*) {}
// States 1-4 with the texturing's costs: shadow 300, light texture 200,
// baked colour 1000 and 265; a cells chunk skips the baked colour.
inline bool TexStep(ITerrain*, TrnChunkRec* c, TrnTaskRec* task, int64_t* budget)
{
    static const int64_t kCost[5] = {0, 300, 200, 1000, 265};
    const int64_t cost = kCost[task->step];
    if (*budget < cost)
        return false;
    *budget -= cost;
    task->step = task->step == 2 && (c->flags & TRN_CHUNK_CELLS) ? 5 : task->step + 1;
    return true;
}
inline bool TexFinish(ITerrain*, TrnChunkRec*, int64_t* budget)
{
    if (*budget < 500)
        return false;
    *budget -= 500;
    return true;
}
inline void TexStop(ITerrain*, TrnChunkRec* c)
{
    R().stopped.push_back(c->cx * 100 + c->cy);
    R().events.push_back("s " + At(c->cx, c->cy));
}
inline void TexForget(ITerrain*, const uint32_t* r)
{
    ++R().forgotten;
    R().events.push_back("r " + At(r[0], r[1]) + ',' + At(r[2], r[3]));
}
inline const uint32_t* Mask(uint32_t set, uint32_t level)
{
    R().maskCalls.push_back(set * 10 + level);
    return R().noMask || R().mask.empty() ? nullptr : R().mask.data();
}
inline void Paid(ITerrain*, uint32_t list, uint32_t step, uint32_t cx, uint32_t cy, uint32_t cost)
{
    R().steps.push_back(Step{list, step, cx, cy, cost});
    R().events.push_back(std::to_string(list) + '.' + std::to_string(step) + '@' + At(cx, cy) + '=' +
                         std::to_string(cost));
}

}  // namespace seams

// Installs the recording seams for its lifetime (a Recorder must live).
class SeamScope {
public:
    SeamScope()
    {
        static const TrnSeams kSeams = {
            seams::Prepare,     seams::Analyse,  seams::Geoset,    seams::Swap,     seams::Border,
            seams::Predecimate, seams::Decimate, seams::ApplyEdge, seams::IndexList, seams::Light,
            seams::TexStart,    seams::TexStep,  seams::TexFinish, seams::TexStop,  seams::TexForget,
            seams::Mask,        seams::Paid,     nullptr,     nullptr,     nullptr,
        };
        TrnSeamsSet(&kSeams);
    }
    ~SeamScope() { TrnSeamsSet(nullptr); }
};

// Runs a Python model of the tests' folder with input on its standard input.
inline std::string RunModel(const std::string& file, const std::string& input)
{
    const std::string path = std::string(KV_SOURCE_DIR) + "/Engine/Terrain/Tests/" + file;
    return KvRunPython("import runpy, sys\nsys.dont_write_bytecode = True\nrunpy.run_path('" + path +
                           "', run_name='__main__')\n",
                       input);
}

}  // namespace trntest
