// GmPerf: the panels' list, the shared statistics timer and the sound graph.
//
// Invariant: the timer runs and the graph exists exactly while the list of
// panels is not empty.
#include "Products/Kv/GameView/GmPerf.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Sound/Snd.h"
#include "Net/Msg/Msg.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

constexpr uint32_t kStatsText = 1115;
constexpr float kTickSeconds = 1.0f;
constexpr uint32_t kTextFlags = FR_TEXT_ONE_LINE;
constexpr uint32_t kTextColour = 0xFFFFFFFFu;
// The text's layer and the mask that rebuilds it when a new text arrives.
constexpr uint32_t kTextLayer = FR_LAYER_TEXT;
constexpr uint32_t kTextLayerMask = 1u << kTextLayer;
constexpr float kBytesPerMegabyte = 1048576.0f;

constexpr uint32_t kSeries = 5;
// The order is shared by the names, the colours and the values in FeedGraph; a series added or
// moved in one place must change in all three.
constexpr const char16_t* kSeriesNames[kSeries] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
constexpr uint32_t kSeriesColours[kSeries] = {0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000, 0xFFFF00FF};

// Text passes through in two stages: Tick fills the encoded form, and TextReady stores the decoded
// form that Build draws. The encoded form is kept so that the text can be requested again without
// waiting for a tick.
struct Panel {
    std::vector<uint16_t> encoded;   // the statistics text, terminated (empty before the first tick)
    std::u16string plain;            // its decoded form
    HFrame frame = 0;
};

// The list holds the same pointers as the frames' parameter words; Create adds them and Destroy
// removes and frees them.
std::vector<Panel*> g_panels;
HGrPerfGraph g_graph = nullptr;

// Valid only between attach and detach. Destroy reads the word itself because it accepts a null
// record, which would fail the assertion here.
Panel* Instance(const FrMsgRecord* record)
{
    Panel* panel = reinterpret_cast<Panel*>(*record->param);
    ED_ASSERT(panel != nullptr && panel->frame == record->frame);
    return panel;
}

void RequestText(Panel* panel)
{
    if (!panel->encoded.empty())
        FrRequestText(panel->frame, panel->encoded.data(), 0);
}

// Reads the counters once and gives every panel the same encoded text, then sets the timer for the
// next tick. Each tick arms the following one, so the chain runs until Destroy kills the timer
// with the last panel.
void Tick(const EvtEvent*, const void*)
{
    const uint32_t frames = GrPerfGetCounter(12, 2);
    const uint32_t calls = GrPerfGetCounter(4, 3);
    const uint32_t rate = std::max(MsgPerfGetRate(1), MsgPerfGetRate(0));
    const EncodedText text = TextEncodeIdArgs(kStatsText, 1, frames, 2, calls, 3, rate, 0);
    // The extra unit copies the terminator too: a text of 10 units stores 11, which lets
    // RequestText pass the bare data pointer without a length.
    const uint32_t length = TextLength(text) + 1;
    for (Panel* panel : g_panels) {
        panel->encoded.assign(text, text + length);
        RequestText(panel);
    }
    EvtSetTimer(Tick, 0, kTickSeconds);
}

void FeedGraph()
{
    if (g_graph == nullptr)
        return;
    // The fourth statistic is scaled from bytes so that it fits the graph's range of 0 to 100:
    // 3145728 is plotted as 3.0.
    const float values[kSeries] = {float(SndGetStat(0)), float(SndGetStat(1)), float(SndGetStat(2)),
                                   float(SndGetStat(3)) / kBytesPerMegabyte, float(SndGetStat(4))};
    GrPerfGraphUpdate(g_graph, values);
}

void Create(const FrMsgRecord* record)
{
    FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
    FrRegisterMsg(record->frame, FR_MSG_FRAME_TIME);
    Panel* panel = new Panel;
    panel->frame = record->frame;
    *record->param = reinterpret_cast<uintptr_t>(panel);
    g_panels.push_back(panel);
    // A size of 1 just after the push means that this is the first panel, so the shared graph and
    // timer start here. The delay of 0 spares the first text the usual one-second wait.
    if (g_panels.size() == 1) {
        g_graph = GrPerfGraphCreate(u"Sounds", kSeries, kSeriesNames, kSeriesColours, GrPerfRange{0, 100}, 0, nullptr);
        EvtSetTimer(Tick, 0, 0);
    }
}

void Destroy(const FrMsgRecord* record)
{
    Panel* panel = reinterpret_cast<Panel*>(*record->param);
    if (panel == nullptr)
        return;
    // The panel must leave the list before it is freed, or the next Tick would write through a
    // dangling pointer.
    std::erase(g_panels, panel);
    delete panel;
    *record->param = 0;
    if (g_panels.empty()) {
        EvtKillTimer(Tick, 0);
        HandleCloseSafe(g_graph);
        // FeedGraph and GmPerfHasGraph test this pointer, so it must not keep the closed handle.
        g_graph = nullptr;
    }
}

void Build(const FrMsgRecord* record, const FrBuildRecord* build)
{
    const Panel* panel = Instance(record);
    if (panel->plain.empty() || (build->layers & kTextLayerMask) == 0)
        return;
    const float rect[4] = {0, 0, build->width, build->height};
    FrAddText(record->frame, panel->plain.c_str(), -1, rect, kTextFlags, -1, 0, kTextColour, nullptr, nullptr,
              kTextLayer);
}

void TextReady(const FrMsgRecord* record, const FrTextReadyMsg* ready)
{
    Panel* panel = Instance(record);
    // The text is copied into the panel, so later builds don't depend on the message. A null text
    // becomes an empty string, for which Build draws nothing.
    panel->plain = ready->text != nullptr ? ready->text : u"";
    FrInvalidateLayers(record->frame, kTextLayerMask);
    FrRequestLayout(record->frame);
}

} // namespace

uint32_t GmPerfProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(record);
        return 0;
    case FR_MSG_DETACH:
        Destroy(record);
        return 0;
    case FR_MSG_BUILD:
        Build(record, reinterpret_cast<const FrBuildRecord*>(arg));
        return 0;
    case FR_MSG_FONT:
        FrRequestLayout(record->frame);
        FrInvalidate(record->frame);
        return 0;
    case FR_MSG_TEXT_READY:
        TextReady(record, reinterpret_cast<const FrTextReadyMsg*>(arg));
        return 0;
    case FR_MSG_TEXT_SET:
        // Decodes the stored text again; before the first tick there is none, and RequestText does
        // nothing.
        RequestText(Instance(record));
        return 0;
    case FR_MSG_FRAME_TIME:
        FeedGraph();
        return 0;
    default:
        return 0;
    }
}

uint32_t GmPerfPanelCount()
{
    return uint32_t(g_panels.size());
}

bool GmPerfHasGraph()
{
    return g_graph != nullptr;
}
