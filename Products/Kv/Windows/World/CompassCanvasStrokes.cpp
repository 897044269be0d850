// The stroke half of the compass canvas (strokes drawn on the disc and
// exchanged with the party) is built with its own issue; until then the
// canvas's stroke calls and its tick's stroke step log once and draw,
// send and keep nothing.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/World/CompassCanvas.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "CompassCanvas: strokes on the compass are not built yet; nothing is drawn or sent");
}

} // namespace

void CompassCanvas::StrokeBegin(const Vec2&) { LogOnce(); }
void CompassCanvas::StrokeAdd(const Vec2&) {}
void CompassCanvas::StrokeEnd() {}
void CompassCanvas::ShowStroke(uintptr_t) { LogOnce(); }
void CompassCanvasStrokes(CompassCanvas*, float) {}
