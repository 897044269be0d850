// FrUi: the framework's set-up and shutdown, its event handlers on the main
// event context and the UI step run once per frame event, with the smoothing
// of step times and the capture of drawn frames while a recorded session
// plays back.
//
// Invariants:
// - The smoothed step times add up to the raw ones: FrSmoothTime carries
//   what it holds back (or hands out early) to later steps, and a long step
//   (0.25 s or more) passes on its raw time plus the whole carry.
// - While drawing is off (no usable client size) nothing is laid out or
//   drawn; the smoothed time that passes meanwhile is pending and handed to
//   the first drawn step, clamped to 60 seconds.
// - Event records come from the window pump or from a replayed event file,
//   which is a user file: a record of the wrong size, or a frame event whose
//   flags word is 0, is logged and ignored, never asserted.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Base/platform/OsPath.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/EvtGr.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"

namespace {

constexpr float kInitialAverage = 0.03f;
constexpr float kLongStep = 0.25f;
constexpr float kSmoothing = 0.125f;
constexpr float kMaxStep = 60.0f;

struct FrUiGlobals {
    bool initialised = false;
    HGrDevice device = nullptr;
    bool drawing = false;
    float pending = 0.0f;
    float raw = 0.0f;
    float smoothed = 0.0f;
    float average = kInitialAverage;
    float carry = 0.0f;
    bool clearRequested = false;
    uint32_t inputState = 0;
    // Capture.
    uint8_t** captureArgb = nullptr;
    uint8_t** captureRgb = nullptr;
    uint32_t captureCount = 0;
};

FrUiGlobals& G()
{
    static FrUiGlobals globals;
    return globals;
}

// The drawn steps since FrInitialize: apart from the globals, as another
// thread may read it (a driver labelling the frames it captures).
std::atomic<uint32_t> gDrawnSteps {0};

// The capture numbers a test selected (sorted), all when empty: apart from
// the globals, which each start clears.
std::vector<uint32_t>& CaptureSelection()
{
    static std::vector<uint32_t> numbers;
    return numbers;
}

// The handlers of the key and mouse modules' event types.
constexpr uint32_t kKeyEvents[] = {EVT_CHAR, 11, 10, 12, 13, 15, 16, 17, 18, EVT_KEY_DOWN, EVT_KEY_UP};
constexpr uint32_t kMouseEvents[] = {EVT_BUTTON_DOWN, EVT_MOUSE_LEFT, EVT_MOUSE_MOVE, EVT_MOUSE_CAPTURED,
                                     EVT_BUTTON_UP, EVT_WHEEL};

// Whether an event record carries exactly size bytes; logs it when not.
bool SizeIs(const EvtEvent* event, uint32_t size)
{
    if (event->size == size) return true;
    LogMsg(LOG_LEVEL_WARNING, "Fr: event %u of %u bytes ignored (expected %u)", event->type, event->size, size);
    return false;
}

uint32_t Word(const void* data, uint32_t index)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(data) + 4 * index, 4);
    return w;
}

bool CaptureFolderExists()
{
    Array entries;
    ArrayInit(&entries);
    PathFindFiles(&entries, u"Capture", PATH_FIND_DIRECTORIES);
    const bool found = entries.count != 0;
    ArrayFree(&entries);
    return found;
}

void Register()
{
    EvtRegisterHandler(EVT_TICK, FrOnTick, 0);
    EvtRegisterHandler(EVT_FRAME, FrOnFrame, 0);
    EvtRegisterHandler(EVT_CHAR, FrKeyOnEvent, 0);
    EvtRegisterHandler(EVT_CAPTURE, FrOnCursorEvent, 0);
    for (uint32_t type : {11u, 10u, 12u, 13u})
        EvtRegisterHandler(type, FrKeyOnEvent, 0);
    EvtRegisterHandler(14, FrOnWindowState, 0);
    for (uint32_t type : {15u, 16u, 17u, 18u, uint32_t(EVT_KEY_DOWN), uint32_t(EVT_KEY_UP)})
        EvtRegisterHandler(type, FrKeyOnEvent, 0);
    for (uint32_t type : kMouseEvents)
        EvtRegisterHandler(type, FrMouseOnEvent, 0);
    EvtRegisterHandler(EVT_NETWORK, FrOnOsEvent, 0);
    EvtRegisterHandler(EVT_CLIENT_SIZE, FrOnClientSize, 0);
}

void Unregister()
{
    EvtUnregisterHandler(EVT_TICK, FrOnTick);
    EvtUnregisterHandler(EVT_FRAME, FrOnFrame);
    EvtUnregisterHandler(EVT_CAPTURE, FrOnCursorEvent);
    for (uint32_t type : kKeyEvents)
        EvtUnregisterHandler(type, FrKeyOnEvent);
    EvtUnregisterHandler(14, FrOnWindowState);
    for (uint32_t type : kMouseEvents)
        EvtUnregisterHandler(type, FrMouseOnEvent);
    EvtUnregisterHandler(EVT_NETWORK, FrOnOsEvent);
    EvtUnregisterHandler(EVT_CLIENT_SIZE, FrOnClientSize);
}

}  // namespace

// Set-up and shutdown ----------------------------------------------------------------------------

void FrInitialize(HGrDevice device)
{
    FrUiGlobals& g = G();
    ED_ASSERT(!g.initialised);
    ED_ASSERT(device != nullptr);
    g = FrUiGlobals{};
    g.device = device;
    gDrawnSteps.store(0, std::memory_order_relaxed);
    if (EvtIsPlayback() != 0) {
        FrShowCursor(0);
        if (CaptureFolderExists()) FrCaptureStart();
    }
    EvtGrSetDevice(device);
    Register();
    uint32_t size[2] = {0, 0};
    EvtGetClientSize(&size[0], &size[1]);
    if (size[0] != 0 && size[1] != 0) {
        FrSetScreenSize(size);
        g.drawing = true;
    } else {
        const uint32_t fallback[2] = {1024, 768};
        FrSetScreenSize(fallback);
    }
    FrCreateRoot();
    g.initialised = true;
}

void FrShutdown()
{
    FrUiGlobals& g = G();
    if (!g.initialised) return;
    FrDestroyRoot();
    FrCaptureStop();
    FrKillAllTimers();
    FrKeyReset();
    FrMouseReset();
    FrNonClientReset();
    FrFontCacheEmpty();
    Unregister();
    g.initialised = false;
    g.device = nullptr;
}

uint32_t FrIsInitialized() { return G().initialised ? 1 : 0; }

HGrDevice FrGetDevice() { return G().device; }

// Time smoothing ------------------------------------------------------------------------------

float FrSmoothTime(float raw)
{
    FrUiGlobals& g = G();
    if (raw >= kLongStep) {
        const float result = raw + g.carry;
        g.carry = 0.0f;
        return result;
    }
    g.average += (raw - g.average) * kSmoothing;
    const float result = g.average + g.carry * kSmoothing;
    g.carry += raw - result;
    return result;
}

void FrUiGetTimes(float* smoothed, float* raw, float* pending)
{
    const FrUiGlobals& g = G();
    if (smoothed != nullptr) *smoothed = g.smoothed;
    if (raw != nullptr) *raw = g.raw;
    if (pending != nullptr) *pending = g.pending;
}

uint32_t FrIsDrawing() { return G().drawing ? 1 : 0; }

// Event handlers --------------------------------------------------------------------------------

void FrOnTick(const EvtEvent* event, const void* data)
{
    if (!SizeIs(event, 4)) return;
    FrUiGlobals& g = G();
    g.raw = static_cast<float>(Word(data, 0)) * 0.001f;
    g.smoothed = FrSmoothTime(g.raw);
    if (g.smoothed > 0.0f) {
        FrReleaseHandles();
        const float times[2] = {g.smoothed, g.raw};
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(times), nullptr);
    }
}

void FrOnFrame(const EvtEvent* event, const void* data)
{
    FrUiGlobals& g = G();
    if (!(g.smoothed > 0.0f)) return;
    // The frame event's word is the step's elapsed milliseconds (0-600000):
    // 0 is a step shorter than a millisecond, a step like any other. Only a
    // record too short for the word (a replayed file is user data) is dropped.
    if (event->size < 4) {
        LogMsg(LOG_LEVEL_WARNING, "Fr: frame event without its word ignored");
        return;
    }
    FrStepMsg step = {g.smoothed, g.raw, Word(data, 0)};
    FrBroadcast(FR_MSG_STEP, reinterpret_cast<uintptr_t>(&step), nullptr);
    FrTimersAdvance(g.raw);
    if (!g.drawing) {
        g.pending += g.smoothed;
        return;
    }
    float t = g.smoothed;
    if (g.pending != 0.0f) {
        t = g.pending;
        g.pending = 0.0f;
    }
    ED_ASSERT(t >= 0.0f);
    t = std::fmin(t, kMaxStep);
    FrDrainLayoutQueue();
    FrMouseUpdate();
    FrKeyOnVisibilityChanged();
    GrDeviceValidate(g.device);
    FrBroadcast(FR_MSG_FRAME_TIME, reinterpret_cast<uintptr_t>(&t), nullptr);
    FrContentUpdate(t);
    FrCursorUpdate();
    if (g.clearRequested) {
        const uint32_t zero = 0;
        GrDeviceClear(g.device, 2, &zero);
        g.clearRequested = false;
    }
    FrDraw(t);
    FrCursorDraw(t);
    if (g.captureArgb != nullptr) FrCaptureFrame();
    FrBroadcast(FR_MSG_DRAWN, 0, nullptr);
    gDrawnSteps.fetch_add(1, std::memory_order_relaxed);
    GrDeviceEndFrame(g.device);
}

void FrOnClientSize(const EvtEvent* event, const void* data)
{
    if (!SizeIs(event, 8)) return;
    FrUiGlobals& g = G();
    const uint32_t size[2] = {Word(data, 0), Word(data, 1)};
    // Both sides non-zero, compared as a ratio in floating point: a portrait
    // window (width below height) draws too.
    const bool drawing = size[0] != 0 && size[1] != 0 && double(size[0]) / double(size[1]) > 0.0;
    if (g.drawing && !drawing) g.pending = 0.0f;
    g.drawing = drawing;
    if (drawing) {
        FrSetScreenSize(size);
        FrRelayoutAll();
        FrCursorOnScreenSize();
        g.clearRequested = true;
    }
}

void FrOnWindowState(const EvtEvent* event, const void* data)
{
    if (!SizeIs(event, 12)) return;
    FrUiGlobals& g = G();
    const uint32_t first = Word(data, 0);
    const uint32_t second = Word(data, 1);
    const uint32_t state = Word(data, 2);
    if (state == 3 && first == 0 && GrDeviceGetStateOf(g.device, 0, 2) == 0) {
        GrDeviceSetState(g.device, 0, 2, 1);
        GrDeviceSetState(g.device, 0, 5, 0);
    }
    const uint32_t old = g.inputState;
    g.inputState = state;
    FrKeyOnWindowState(second, state);
    if (state != old) {
        const uint32_t change[2] = {old, state};
        FrBroadcast(FR_MSG_INPUT_STATE, reinterpret_cast<uintptr_t>(change), nullptr);
    }
}

void FrOnOsEvent(const EvtEvent* event, const void* data)
{
    if (event->size < 12) {
        LogMsg(LOG_LEVEL_WARNING, "Fr: system event of %u bytes ignored", event->size);
        return;
    }
    FrOsEventMsg msg = {{Word(data, 0), Word(data, 1), Word(data, 2)}, static_cast<const uint8_t*>(data) + 12};
    FrBroadcast(FR_MSG_OS_EVENT, reinterpret_cast<uintptr_t>(&msg), nullptr);
}

void FrOnCursorEvent(const EvtEvent* event, const void* data)
{
    if (!SizeIs(event, 4)) return;
    FrShowCursor(Word(data, 0) != 0 ? 1 : 0);
}

// Frame capture -----------------------------------------------------------------------------------

void FrCaptureStart()
{
    FrUiGlobals& g = G();
    ED_ASSERT(g.captureArgb == nullptr);
    const ImgSize size = {FR_CAPTURE_WIDTH, FR_CAPTURE_HEIGHT};
    GrDeviceSetState(g.device, 1, 10, size.width);
    GrDeviceSetState(g.device, 1, 11, size.height);
    GrDeviceSelectStateSet(g.device, 1);
    g.captureArgb = GrImageAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    g.captureRgb = GrImageAlloc(IMG_FORMAT_RGB_888, &size, 1, nullptr);
    g.captureCount = 0;
}

void FrCaptureFrame()
{
    FrUiGlobals& g = G();
    ED_ASSERT(g.captureArgb != nullptr);
    const uint32_t number = g.captureCount++;
    const std::vector<uint32_t>& selected = CaptureSelection();
    if (!selected.empty() && !std::binary_search(selected.begin(), selected.end(), number))
        return;
    char16_t name[32];
    StrPrintfW(name, 32, u"%08u.bmp", number);
    char16_t path[PATH_MAX_CHARS];
    PathMake(path, u"Capture", name, PATH_MAX_CHARS);
    const ImgSize size = {FR_CAPTURE_WIDTH, FR_CAPTURE_HEIGHT};
    GrDeviceCaptureBackBuffer(g.device, IMG_FORMAT_ARGB_8888, &size, g.captureArgb[0]);
    GrImageBlt(g.captureRgb, nullptr, IMG_FORMAT_RGB_888, g.captureArgb, nullptr, IMG_FORMAT_ARGB_8888, &size, 1, 0);
    if (GrImageSaveFile(path, g.captureRgb, nullptr, IMG_FORMAT_RGB_888, &size, 1) == 0)
        LogMsgW(LOG_LEVEL_WARNING, u"Fr: capture %s not written", path);
}

void FrCaptureStop()
{
    FrUiGlobals& g = G();
    GrImageFree(g.captureArgb);
    GrImageFree(g.captureRgb);
    g.captureArgb = nullptr;
    g.captureRgb = nullptr;
}

uint32_t FrIsCapturing() { return G().captureArgb != nullptr ? 1 : 0; }

void FrCaptureSelect(const uint32_t* numbers, uint32_t count)
{
    ED_ASSERT(numbers != nullptr || count == 0);
    std::vector<uint32_t>& selected = CaptureSelection();
    selected.assign(numbers, numbers + count);
    std::sort(selected.begin(), selected.end());
}

uint32_t FrDrawnSteps() { return gDrawnSteps.load(std::memory_order_relaxed); }
