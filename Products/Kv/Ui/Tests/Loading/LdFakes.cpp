// The loading tests' recording fakes (LdFakes.h). Objects of the test
// program come before the libraries, so these stand in for the real calls.
#include "Products/Kv/Ui/Tests/Loading/LdFakes.h"

#include <map>

#include "Engine/Agent/AvApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapView.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Both objects are allocated once and never deleted, so a fake called late, while static objects
// are being destroyed, still finds them.
LdFakeState* g_state = new LdFakeState();
std::map<HFrame, std::vector<uint16_t>>* g_tips = new std::map<HFrame, std::vector<uint16_t>>();

// The list keeps the order of the calls, which lets a test compare the whole sequence as well as
// count entries.
void Call(std::string text) { g_state->calls.push_back(std::move(text)); }

} // namespace

LdFakeState& LdFake() { return *g_state; }

// The state is overwritten in place, so a reference taken from LdFake() earlier stays good.
// Scripted answers return to their defaults too: set them after the reset, not before.
void LdFakeReset()
{
    *g_state = LdFakeState {};
    g_tips->clear();
}

uint32_t LdFakeCount(const std::string& prefix)
{
    uint32_t n = 0;
    // rfind from position 0 can match only at the start of the text. "DnStartTracking" therefore
    // counts calls with any arguments, "DnStartTracking 0 0" just those with both zero.
    for (const std::string& call : g_state->calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::vector<uint16_t> LdFakeTip(HFrame frame)
{
    // A lookup with find, since operator[] would add an empty entry for a frame that never had a
    // tip.
    const auto found = g_tips->find(frame);
    return found != g_tips->end() ? found->second : std::vector<uint16_t> {};
}

// The download tracker.
void DnCancelAll() { Call("DnCancelAll"); }
void DnCancelBackground() { Call("DnCancelBackground"); }
void DnStartTracking(uint32_t hold, uint32_t restrict)
{
    Call("DnStartTracking " + std::to_string(hold) + " " + std::to_string(restrict));
}
void DnStopTracking() { Call("DnStopTracking"); }
uint32_t DnTrackGetPending() { return g_state->tracker.pending; }
uint32_t DnGetProgressEx(uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                         int32_t* remaining)
{
    // The script is handed out unchanged and every output is written, so each pointer must be
    // valid. The pending amount is not among them; DnTrackGetPending answers that.
    const LdFakeTracker& t = g_state->tracker;
    *key = t.key, *percent = t.percent, *phase = t.phase, *bytes = t.bytes, *rate = t.rate, *remaining = t.remaining;
    return 0;
}

// The character client's preference store, which the shell's preferences call.
void CharCliSendPrefsBlock(uint32_t, const void*) {}

// The session's ping and the engine's frame counter.
void GcGetPing(uint32_t* latest, uint32_t* average)
{
    *latest = g_state->latestPing;
    *average = g_state->averagePing;
}
uint32_t GrPerfGetCounter(uint32_t counter, uint32_t form)
{
    // Which counter and form were asked for shows only in this record; the answer is the same for
    // all of them.
    Call("GrPerfGetCounter " + std::to_string(counter) + " " + std::to_string(form));
    return g_state->frames;
}

// The tooltip: its text is kept, no window opens.
void FrSetTip(HFrame frame, uint32_t, FrProc, const void* data, uint32_t size)
{
    // The size is in bytes and the text in 16-bit words, so half of it is the word count. The
    // words are copied and a later tip replaces them, which is why a test reads the tip again
    // after each change.
    const auto* words = static_cast<const uint16_t*>(data);
    (*g_tips)[frame] = std::vector<uint16_t>(words, words + size / 2);
}
void FrSetTipParams(HFrame, uint32_t reference, uint32_t alignment, const float* offset)
{
    // Offsets are cut to whole numbers, so 0.0f is recorded as "0" and 1.9f would be "1".
    Call("FrSetTipParams " + std::to_string(reference) + " " + std::to_string(alignment) + " " +
         std::to_string(int(offset[0])) + " " + std::to_string(int(offset[1])));
}

// The map and the avatars of the snapshot (the map's record is built here:
// the map library is not linked).
MapContext::MapContext() = default;
bool MapIsLoaded() { return g_state->mapLoaded; }
MapContext* MapGetCurrent()
{
    // The map is built at the first call and then shared by later ones; LdFakeReset does not
    // rebuild it. Camera and look-at point differ by (50, 50, 0), which gives the view a direction
    // of non-zero length.
    static MapContext* map = [] {
        auto* m = new MapContext();
        m->camera[0] = 100, m->camera[1] = 200, m->camera[2] = -300;
        m->lookAt[0] = 150, m->lookAt[1] = 250, m->lookAt[2] = -300;
        return m;
    }();
    return g_state->mapLoaded ? map : nullptr;
}
void MapPrepareView(const Vec3&, const Vec3&, float, const Vec3&, Vec3* direction)
{
    // The direction is a fixed unit vector along x, whatever camera and look-at point come in.
    Call("MapPrepareView");
    *direction = Vec3 {1, 0, 0};
}
void MapUpdateViewModels(uint32_t, const HGrModel*, float) {}
void MapBuildDrawList(TArray<HGrModel>*, TArray<HGrModel>*, float, uint32_t*, uint8_t*) { Call("MapBuildDrawList"); }
int32_t AvSuspend()
{
    Call("AvSuspend");
    return 0;
}
int32_t AvResume()
{
    Call("AvResume");
    return 0;
}

// The device calls the engine's fake leaves out.
uint32_t GrDevicePrepareMaterial(HGrDevice, HGrMaterial material)
{
    // Failure needs either a null material or prepareFails. These calls are not recorded.
    return material != nullptr && !g_state->prepareFails ? 1 : 0;
}
uint32_t GrDeviceFlush(HGrDevice)
{
    Call("GrDeviceFlush");
    return 1;
}
void GrTransLookAt(uint32_t s, const Vec3&, const Vec3&, const Vec3&) { Call("GrTransLookAt " + std::to_string(s)); }
void GrImageResize(uint8_t* dst, uint32_t*, ImgFormat, const ImgSize* dstSize, const uint8_t* src, const uint32_t*,
                   ImgFormat, const ImgSize* srcSize, float)
{
    // The source size comes first: a 1280x1024 capture scaled to a square texture reads
    // "GrImageResize 1280x1024 1024x1024".
    Call("GrImageResize " + std::to_string(srcSize->width) + "x" + std::to_string(srcSize->height) + " " +
         std::to_string(dstSize->width) + "x" + std::to_string(dstSize->height));
    // Nearest sample, enough for the fake's one-colour captures.
    auto* const out = reinterpret_cast<uint32_t*>(dst);
    // Both images are taken as tightly packed 32-bit pixels; the format and palette arguments are
    // ignored.
    const auto* const in = reinterpret_cast<const uint32_t*>(src);
    // Multiplying before dividing keeps the integer result precise and below the source size. From
    // 1280 to 1024 columns, the last one, 1023, reads source column 1278.
    for (uint32_t y = 0; y < dstSize->height; ++y)
        for (uint32_t x = 0; x < dstSize->width; ++x)
            out[y * dstSize->width + x] =
                in[(y * srcSize->height / dstSize->height) * srcSize->width + x * srcSize->width / dstSize->width];
}
