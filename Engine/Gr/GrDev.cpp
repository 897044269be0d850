// GrDev: the graphics device and its command lists (see GrDev.h for the
// invariants).
//
// Frame and scene: the first drawing call of a frame opens the scene, which
// sets "in frame" and sends the pending changes; closing the scene (a flush,
// a render-target change, the end of the frame, a capture) submits the lists.
// Fog, fade, clip-plane and viewport records carry an apply flag: 1 inside a
// frame (the back end applies the value at once), 0 outside one, where the
// device marks the matching changes bit instead so that the back end applies
// the value with the next DDI_OP_APPLY_CHANGES.

#include "Engine/Gr/GrDev.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Base/platform/OsStr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Space.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Gr/GrView.h"
#include "Engine/Gr/grint.h"
#include "Engine/Img/FntColor.h"
#include "Engine/Img/ImgBlt.h"

namespace {

// Submission runs the lists in the order 0, 1, 2. The typed append helpers write to list 2, so
// records put in list 0 or 1 are executed before them.
constexpr uint32_t kLists = 3;
constexpr uint32_t kIdle = 3;   // busy list while no submission runs
constexpr uint32_t kListHint = 65536;

// One fog-stack entry.
struct FogEntry {
    uint32_t colour;
    float start;
    float end;
    float fadeFar;
    float fadeNear;
};

struct Constant {
    float v[4];
};

// Changes bit per render-state id.
constexpr uint32_t kStateBits[GR_STATE_COUNT] = {
    0x1,    0x4,    0x8,    0x10,   0x20,    0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000,
    0x4000, 0x8000, 0x20000, 0x800, 0,       0,     0,     0,     0,     0,      0,      0,
};

}  // namespace

// The device's data falls into two halves: records queued in the lists, and values kept here that
// a back end reads through the GrDeviceSlot calls. The changes mask links them, telling the back
// end with DDI_OP_APPLY_CHANGES which kept values are new.
class CGrDevice final : public CGrIdObject {
public:
    CGrDevice();
    ~CGrDevice() override;

    GrDebugDisplay* debugObject = nullptr;   // the debug display of the debug mode, reference held
    int32_t debugMode = 0;
    uint32_t resetThisFrame = 0;
    TArray<FogEntry> fog{12};             // one entry from creation, never popped
    // Stays 1 from the first OpenScene until GrDeviceEndFrame, even while the scene is closed
    // after a flush.
    uint32_t inFrame = 0;
    uint32_t sceneOpen = 0;
    // Stays -1 until GrDeviceCreate fills it; the destructor sends a destroy record only for the
    // two real back ends.
    int32_t backEnd = -1;
    TArray<Constant> constants{16};
    uint32_t states[GR_STATE_SETS][GR_STATE_COUNT] = {};
    // Bit n is set once state n of that set was stored. It lets GrDeviceSlotGetState tell a stored
    // 0 from a state that was never set.
    uint32_t present[GR_STATE_SETS] = {};
    // Readers recognise "no set" by a value of GR_STATE_SETS or more, so GR_STATE_SET_NONE must
    // lie in that range.
    uint32_t currentSet = GR_STATE_SET_NONE;
    HHostWnd parentWindow = nullptr;
    TArray<uint8_t> lists[kLists];
    uint32_t busyList = kIdle;
    HGrTexture cursor = nullptr;          // duplicated handle, or null
    HGrTexture renderTarget = nullptr;    // duplicated handle, or null for the back buffer
    uint32_t resetCount = 0;
    char* title = nullptr;                // ANSI copy
    // Starts with all bits, so the first DDI_OP_APPLY_CHANGES covers everything.
    uint32_t changes = GR_CHANGE_ALL;
    uint64_t lastFrameTime = 0;           // file time of the previous end of frame
    HGrPerfGraph frameGraph = nullptr;    // "Frame Time (ms)"
    float layerTriangles[9] = {};         // per model layer, summed by the model code
};

namespace {

CGrDevice* g_default = nullptr;
uint32_t g_liveDevices = 0;
uint32_t g_chosenBackEnd = 0;   // 0 until chosen, then 2 or 3 for the process
float g_smoothAverage = 0.03f;
float g_smoothError = 0.0f;

uint32_t Process(uint32_t backEnd, uint32_t slot, uint32_t bytes, const void* records)
{
    if (backEnd == GR_BACK_END_DX8)
        return DxDdiProcess(slot, bytes, records);
    ED_ASSERT(backEnd == GR_BACK_END_DX9);
    return Dx9DdiProcess(slot, bytes, records);
}

// Growing the list that is being executed could move the bytes the back end is reading, so such a
// record goes to the next list instead. With list 0 busy it lands in list 1 and still runs in this
// submission; with list 2 busy it lands in list 0 and waits for the next one.
void* AppendRaw(CGrDevice* device, uint32_t list, uint32_t size)
{
    ED_ASSERT(list < kLists);
    ED_ASSERT(size >= sizeof(DdiRecord) && size % 4 == 0);
    if (list == device->busyList)
        list = (list + 1) % kLists;
    TArray<uint8_t>& bytes = device->lists[list];
    const uint32_t at = bytes.Count();
    bytes.Grow(at + size, at + size);
    // The pointer is good until the next append to the same list, which may move the array, so the
    // caller must fill the record before that.
    uint8_t* const record = bytes.Data() + at;
    std::memcpy(record, &size, sizeof size);
    return record;
}

// Appends a record of size bytes with its opcode to list 2.
DdiRecord* AppendRecord(CGrDevice* device, uint32_t opcode, uint32_t size)
{
    auto* const record = static_cast<DdiRecord*>(AppendRaw(device, 2, size));
    record->opcode = opcode;
    return record;
}

// The same typed: a record T of sizeof(T) bytes, or more when it has a tail.
template <typename T>
T* Append(CGrDevice* device, uint32_t opcode, uint32_t size = sizeof(T))
{
    return reinterpret_cast<T*>(AppendRecord(device, opcode, size));
}

// Runs the three lists through the back end in order and empties each one after its run. Touched
// ids and texture changes go out before any record is executed. Empty lists are skipped, and with
// nothing queued the result is 1. A call from within a running submission breaks the assertion.
uint32_t Submit(CGrDevice* device)
{
    ED_ASSERT(device->busyList == kIdle);
    const uint32_t slot = device->Id();
    GrIdSendTouched(slot);
    GrTextureFlushChanges();
    uint32_t result = 1;
    for (uint32_t list = 0; list < kLists; ++list) {
        device->busyList = list;
        TArray<uint8_t>& bytes = device->lists[list];
        if (bytes.Count() == 0)
            continue;
        const uint32_t answer = Process(uint32_t(device->backEnd), slot, bytes.Count(), bytes.Data());
        // Nothing can have been appended to the list being executed.
        bytes.Shrink(0);
        result = answer == DDI_OK ? 1 : 0;
    }
    device->busyList = kIdle;
    GrIdClearTouched(slot);
    return result;
}

// Queues the changes mask at the end of list 2 and submits everything, so records queued earlier
// run before it. A mask of 0 returns 1 without submitting, so callers that need the lists emptied
// must still call Submit.
uint32_t SendChanges(CGrDevice* device)
{
    if (device->changes == 0)
        return 1;
    Append<DdiApplyChanges>(device, DDI_OP_APPLY_CHANGES)->changes = device->changes;
    const uint32_t result = Submit(device);
    // Changes the back end could not apply are sent again next time.
    if (result == 1)
        device->changes = 0;
    return result;
}

void OpenScene(CGrDevice* device)
{
    device->inFrame = 1;
    if (device->sceneOpen)
        return;
    // The pending changes go out before the caller appends its drawing record, so drawing meets
    // the new state. If sending fails the mask stays set, and the scene opens all the same.
    SendChanges(device);
    device->sceneOpen = 1;
}

// The lists run first; then the model queue is flushed and the light slots are forgotten. inFrame
// is left alone, so a later draw in the same frame reopens the scene.
uint32_t CloseScene(CGrDevice* device)
{
    ED_ASSERT(device->sceneOpen);
    const uint32_t result = Submit(device);
    GrModelQueueFlush(device->Id());
    GrLightSlotsForget(device->Id());
    device->sceneOpen = 0;
    return result;
}

// The apply flag of a fog, fade, clip or viewport record: 1 inside a frame;
// outside one 0, and the change is marked for the next DDI_OP_APPLY_CHANGES.
uint32_t ApplyFlag(CGrDevice* device, uint32_t changeBit)
{
    if (device->inFrame)
        return 1;
    device->changes |= changeBit;
    return 0;
}

void SendFog(CGrDevice* device)
{
    const FogEntry top = device->fog.Back();
    auto* const record = Append<DdiSetFog>(device, DDI_OP_SET_FOG);
    record->colour = top.colour;
    record->start = top.start;
    record->end = top.end;
    record->apply = ApplyFlag(device, GR_CHANGE_FOG);
}

void SendFadeRange(CGrDevice* device)
{
    const FogEntry top = device->fog.Back();
    auto* const record = Append<DdiSetFadeRange>(device, DDI_OP_SET_FADE_RANGE);
    record->fadeNear = top.fadeNear;
    record->fadeFar = top.fadeFar;
    record->apply = ApplyFlag(device, GR_CHANGE_FOG);
}

// The value and its present bit are stored for whichever set is named, but only a store to the
// current set marks a change bit. Other sets need none, since GrDeviceSelectStateSet marks
// everything when it switches to one.
void StoreState(CGrDevice* device, uint32_t set, uint32_t id, uint32_t value, bool mark)
{
    ED_ASSERT(set < GR_STATE_SETS);
    ED_ASSERT(id < GR_STATE_COUNT);
    device->states[set][id] = value;
    device->present[set] |= 1u << id;
    // States 16 and above have a zero in kStateBits and so mark nothing; some bits serve two
    // states, as 0x400 does for states 6 and 7.
    if (mark && set == device->currentSet)
        device->changes |= kStateBits[id];
}

// Swaps a held texture reference for a duplicate of texture (or none).
void HoldTexture(HGrTexture* held, HGrTexture texture)
{
    // The duplicate is made before the old reference closes, so passing the texture already held
    // never leaves it without a reference.
    const HGrTexture next = texture != nullptr ? HandleDuplicate(texture) : nullptr;
    HandleCloseSafe(*held);
    *held = next;
}

uint32_t ChooseBackEnd()
{
    if (g_chosenBackEnd != 0)
        return g_chosenBackEnd;
    // DX8 is the answer when neither candidate passes the tests below, so the cached value is
    // never 0 after this line.
    g_chosenBackEnd = GR_BACK_END_DX8;
    for (const uint32_t candidate : {GR_BACK_END_DX9, GR_BACK_END_DX8}) {
        uint32_t caps = 0;
        DdiQueryCaps query = {{sizeof(DdiQueryCaps), DDI_OP_QUERY_CAPS}, 0, 0, nullptr, &caps, nullptr};
        if (Process(candidate, 0, sizeof query, &query) != DDI_OK || (caps & DDI_CAPS_UNUSABLE) != 0)
            continue;
        if (candidate == GR_BACK_END_DX9 && (caps & DDI_CAPS_DX9_READY) == 0)
            continue;
        g_chosenBackEnd = candidate;
        break;
    }
    return g_chosenBackEnd;
}

uint32_t BackEndFor(uint32_t backEnd)
{
    ED_ASSERT(backEnd == GR_BACK_END_CHOOSE || backEnd == GR_BACK_END_DX8 || backEnd == GR_BACK_END_DX9);
    return backEnd == GR_BACK_END_CHOOSE ? ChooseBackEnd() : backEnd;
}

}  // namespace

// The device object ------------------------------------------------------------------

CGrDevice::CGrDevice()
{
    GrIdRegister(this, GR_KIND_DEVICE);
    // The fog calls read and edit the top entry without testing for an empty stack, so this first
    // entry has to exist.
    fog.Add(FogEntry{});
    for (uint32_t set = 0; set < GR_STATE_SETS; ++set) {
        states[set][GR_STATE_MATERIAL_LEVEL] = 3;
        // The material level counts as stored in every set from the start, with value 3, while all
        // other states begin absent.
        present[set] = 1u << GR_STATE_MATERIAL_LEVEL;
    }
    for (TArray<uint8_t>& list : lists)
        list.hint = kListHint;
    ++g_liveDevices;
    static const char16_t* const kSeries[2] = {u"Time", u"Smooth time"};
    static const uint32_t kColours[2] = {0xFF4040FF, 0xFFFFFF00};
    frameGraph = GrPerfGraphCreate(u"Frame Time (ms)", 2, kSeries, kColours, GrPerfRange{0.0f, 100.0f}, 0, nullptr);
}

CGrDevice::~CGrDevice()
{
    const uint32_t slot = Id();
    GrModelQueueFlush(slot);
    GrFontFrameUpdate();
    // A device without a chosen back end has nothing to destroy there. The record must be
    // submitted while the slot is still registered, because Submit uses the slot and the back
    // end's calls find the device by it.
    if (backEnd == int32_t(GR_BACK_END_DX8) || backEnd == int32_t(GR_BACK_END_DX9)) {
        AppendRecord(this, DDI_OP_DESTROY_DEVICE, sizeof(DdiRecord));
        Submit(this);
    }
    GrIdFreeSlot(slot);
    if (debugObject != nullptr)
        debugObject->RefRelease();
    HandleCloseSafe(cursor);
    HandleCloseSafe(renderTarget);
    HandleCloseSafe(frameGraph);
    MemFree(title);
    // g_default is a plain pointer without a reference, so it is cleared here or it would dangle.
    if (g_default == this)
        g_default = nullptr;
    if (--g_liveDevices == 0) {
        GrViewReleaseAll();
        FntColorPurge(1);
    }
    for (TArray<uint8_t>& list : lists)
        list.Free();
    constants.Free();
    fog.Free();
    GrIdFree(this);
}

// Engine-internal ------------------------------------------------------------------------

CGrDevice* GrDevResolve(HGrDevice device)
{
    // A null handle means the default device, for every public call that resolves its handle here.
    CGrDevice* const object = device != nullptr ? GrIdResolveAs<CGrDevice>(GR_KIND_DEVICE, device) : g_default;
    ED_ASSERT(object != nullptr);
    return object;
}

void GrDevOpenScene(CGrDevice* device)
{
    OpenScene(device);
}

float* GrDevLayerTriangles(CGrDevice* device)
{
    return device->layerTriangles;
}

bool GrDevHasDebugDisplay(const CGrDevice* device)
{
    return device->debugObject != nullptr;
}

uint32_t GrDeviceLiveCount()
{
    return g_liveDevices;
}

CGrDevice* GrDevFromSlot(uint32_t slot)
{
    CGrDevice* const device = GrIdGetAs<CGrDevice>(GR_KIND_DEVICE, slot);
    ED_ASSERT(device != nullptr);
    return device;
}

uint32_t GrDevSlot(const CGrDevice* device)
{
    return device->Id();
}

// Smooths a frame time in seconds without losing any of it: what an output falls short of its
// input is carried in the error, and an eighth of that is paid back on the next call. From average
// 0.03 and error 0, an input of 0.11 moves the average to 0.04, returns 0.04 and carries 0.07. A
// next input of 0.04 returns 0.04 + 0.07 / 8 = 0.04875 and leaves 0.06125.
float GrDeviceSmoothFrameTime(float t)
{
    if (t < 0.25f) {
        g_smoothAverage = g_smoothAverage + (t - g_smoothAverage) * 0.125f;
        const float out = g_smoothError * 0.125f + g_smoothAverage;
        g_smoothError = g_smoothError + (t - out);
        return out;
    }
    // A hitch: report it with the whole carried error; the average stays.
    const float out = g_smoothError + t;
    // Nothing is left to carry: with 0.07 carried, an input of 0.5 has returned 0.57.
    g_smoothError = 0.0f;
    return out;
}

uint32_t GrDevCopyToTextureId(CGrDevice* device, uint32_t textureId)
{
    // Submitting here with an open scene would run its drawing without the follow-up work of
    // CloseScene, so callers close it first.
    ED_ASSERT(!device->sceneOpen);
    Append<DdiCopyToTexture>(device, DDI_OP_COPY_TO_TEXTURE)->textureId = textureId;
    return Submit(device);
}

uint32_t GrDevPrepareMaterialId(CGrDevice* device, uint32_t definitionId)
{
    ED_ASSERT(!device->sceneOpen);
    Append<DdiPrepareMaterial>(device, DDI_OP_PREPARE_MATERIAL)->definitionId = definitionId;
    return Submit(device);
}

// Writes a captured image tightly packed in the caller's size and format. Only the common area is
// copied: for a 640 x 480 target and an 800 x 300 source that is 640 x 300, and the other 180 rows
// are not written. A null source fills the target with zeros instead.
void GrDeviceCaptureCallback(uint8_t* dst, ImgFormat dstFormat, const ImgSize* dstSize, const uint8_t* src,
                             ImgFormat srcFormat, const ImgSize* srcSize, uint32_t srcPitch)
{
    ED_ASSERT(dst != nullptr && dstSize != nullptr);
    // The row pitch comes from the full target width, not from the overlap; 100 pixels of 24 bits
    // give 300 bytes. Block formats do not fit this formula, and GrDeviceCaptureBackBuffer asserts
    // against them.
    const uint32_t pitch = dstSize->width * ImgFmtGetBitsPerPixel(dstFormat) / 8;
    if (src == nullptr) {
        MemZero(dst, size_t(dstSize->height) * pitch);
        return;
    }
    ED_ASSERT(srcSize != nullptr);
    const ImgSize overlap = {std::min(dstSize->width, srcSize->width), std::min(dstSize->height, srcSize->height)};
    if (overlap.width == 0 || overlap.height == 0)
        return;
    uint8_t* const dstLevels[1] = {dst};
    const uint8_t* const srcLevels[1] = {src};
    const uint32_t dstPitches[1] = {pitch};
    const uint32_t srcPitches[1] = {srcPitch};
    ImgBlt(dstLevels, nullptr, dstFormat, dstPitches, srcLevels, nullptr, srcFormat, srcPitches, &overlap, 1, 0,
           nullptr);
}

uint32_t GrDeviceStateChangeBit(uint32_t id)
{
    ED_ASSERT(id < GR_STATE_COUNT);
    return kStateBits[id];
}

// Public calls -------------------------------------------------------------------------

HGrDevice GrDeviceCreate(uint32_t backEnd, uint32_t adapter, HGrDevice copyFrom)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ED_ASSERT(backEnd == GR_BACK_END_CHOOSE || backEnd == GR_BACK_END_DX8 || backEnd == GR_BACK_END_DX9);
    const CGrDevice* const source = copyFrom != nullptr ? GrDevResolve(copyFrom) : nullptr;
    auto* const device = new CGrDevice();
    device->backEnd = int32_t(BackEndFor(backEnd));
    if (source != nullptr) {
        // Copied before the create record is submitted, so the back end can already read the
        // states and the title while it handles that record.
        std::memcpy(device->states, source->states, sizeof device->states);
        std::memcpy(device->present, source->present, sizeof device->present);
        device->currentSet = source->currentSet;
        if (source->title != nullptr) {
            ED_ASSERT(device->title == nullptr);
            device->title = StrDup(source->title);
        }
    }
    auto* const record = Append<DdiCreateDevice>(device, DDI_OP_CREATE_DEVICE);
    record->adapter = adapter;
    record->services = &GrDdiServices;
    // On failure the destructor still sends a destroy record for this device and frees its slot.
    if (Submit(device) != 1) {
        delete device;
        return nullptr;
    }
    if (g_default == nullptr)
        g_default = device;
    return HandleCreate(device, u"HGrDevice", GR_KEY_DEVICE, nullptr, nullptr);
}

bool GrDeviceExists()
{
    return g_default != nullptr;
}

void GrDeviceSetDefault(HGrDevice device)
{
    ED_ASSERT(device != nullptr);
    g_default = GrDevResolve(device);
}

uint32_t GrDeviceGetBackEnd(HGrDevice device)
{
    return uint32_t(GrDevResolve(device)->backEnd);
}

bool GrDeviceQueryCaps(uint32_t backEnd, uint32_t adapter, uint32_t nameChars, char16_t* name, uint32_t* caps,
                       uint32_t* videoMemory)
{
    // The outputs are cleared before the query, so a failed one leaves an empty name and zeros.
    if (nameChars != 0 && name != nullptr)
        name[0] = 0;
    if (caps != nullptr)
        *caps = 0;
    if (videoMemory != nullptr)
        *videoMemory = 0;
    const uint32_t target = BackEndFor(backEnd);
    DdiQueryCaps query = {{sizeof(DdiQueryCaps), DDI_OP_QUERY_CAPS}, adapter, nameChars, name, caps, videoMemory};
    return Process(target, 0, sizeof query, &query) == DDI_OK;
}

bool GrDeviceGetAdapterInfo(uint32_t backEnd, uint32_t adapter, uint32_t mode, uint32_t* width, uint32_t* height,
                            uint32_t* bitsPerPixel, uint32_t* refreshRate)
{
    ED_ASSERT(width != nullptr && height != nullptr && bitsPerPixel != nullptr && refreshRate != nullptr);
    *width = 0;
    *height = 0;
    *bitsPerPixel = 0;
    *refreshRate = 0;
    const uint32_t target = BackEndFor(backEnd);
    DdiGetDisplayMode query = {
        {sizeof(DdiGetDisplayMode), DDI_OP_GET_DISPLAY_MODE}, adapter, mode, width, height, bitsPerPixel, refreshRate};
    return Process(target, 0, sizeof query, &query) == DDI_OK;
}

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* colour)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(colour != nullptr);
    uint32_t clearFlags = flags;
    uint32_t clearColour = *colour;
    GrDebugDisplayOverrideClear(object->debugObject, &clearFlags, &clearColour);
    // Opening the scene first puts the pending changes ahead of the clear.
    OpenScene(object);
    auto* const record = Append<DdiClear>(object, DDI_OP_CLEAR);
    record->flags = clearFlags;
    record->colour = clearColour;
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(mode <= 5);
    if (mode > 5)
        return;
    if (object->debugObject != nullptr)
        object->debugObject->RefRelease();
    // For modes 0 and 1 this is null, which also switches off the clear override and makes
    // GrDevHasDebugDisplay false.
    object->debugObject = GrDebugDisplayCreate(mode);
    object->debugMode = int32_t(mode);
    auto* const record = static_cast<DdiShowPerfHud*>(
        GrDeviceSlotAppendRecord(GrDeviceGetDefaultSlot(), 1, sizeof(DdiShowPerfHud)));
    record->head.opcode = DDI_OP_SHOW_PERF_HUD;
    record->show = mode == 1 ? 1 : 0;
}

uint32_t GrDeviceGetDebugMode(HGrDevice device)
{
    return uint32_t(GrDevResolve(device)->debugMode);
}

uint32_t GrDeviceFlush(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    // CloseScene needs an open scene, so a flush with nothing drawn opens one; that also sends the
    // pending changes.
    OpenScene(object);
    return CloseScene(object);
}

void GrDeviceEndFrame(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    OpenScene(object);
    ED_ASSERT(object->inFrame);
    if (object->frameGraph != nullptr) {
        const uint64_t now = TimeGetFileTime();
        // File time counts units of 100 nanoseconds, so 0.0001 turns 166667 units into about 16.67
        // milliseconds. The smoother works in seconds, hence the factors 0.001 and 1000 around its
        // call.
        const float raw = float(now - object->lastFrameTime) * 0.0001f;
        const float smoothed = 1000.0f * GrDeviceSmoothFrameTime(raw * 0.001f);
        object->lastFrameTime = now;
        const float values[2] = {raw, smoothed};
        GrPerfGraphUpdate(object->frameGraph, values);
    }
    // Queued before the scene closes, so the end-of-frame record travels in the same submission,
    // behind the frame's drawing records in list 2.
    Append<DdiEndFrame>(object, DDI_OP_END_FRAME)->resetThisFrame = object->resetThisFrame;
    object->resetThisFrame = 0;
    if (object->sceneOpen)
        CloseScene(object);
    // Cleared only after the submission; from here until the next OpenScene, fog, fade, clip-plane
    // and viewport records carry apply 0.
    object->inFrame = 0;
    GrFontFrameUpdate();
    GrLightFrameStats();
    GrPerfFrame();
    GrTextureFrameBegin();
    GrMaterialPollFiles();
    GrTextureFrameUpdate();
    GrTextureCubeFrameUpdate();
    FntColorPurge(0);
}

bool GrDeviceValidate(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(!object->sceneOpen);
    return SendChanges(object) == 1;
}

void GrDeviceApplySettings(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    // Queued records run before the reset, which itself bypasses the lists and goes to the back
    // end directly.
    Submit(object);
    DdiRecord reset = {sizeof(DdiRecord), DDI_OP_RESET_DEVICE};
    Process(uint32_t(object->backEnd), object->Id(), sizeof reset, &reset);
    ++object->resetCount;
}

uint32_t GrDeviceGetState(HGrDevice device, uint32_t id)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(id < GR_STATE_COUNT);
    // Outside a frame the pending changes go out first, so a state the back end stores through
    // GrDeviceSlotSetState while applying them is already in the value read.
    if (!object->inFrame)
        SendChanges(object);
    // Before any set is selected no value is current: the defaults are read.
    if (object->currentSet >= GR_STATE_SETS)
        return id == GR_STATE_MATERIAL_LEVEL ? 3 : 0;
    // A state never stored in this set reads as 0 here, where GrDeviceSlotGetState would report it
    // absent.
    return object->states[object->currentSet][id];
}

uint32_t GrDeviceGetStateOf(HGrDevice device, uint32_t set, uint32_t id)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(set < GR_STATE_SETS);
    ED_ASSERT(id < GR_STATE_COUNT);
    if (!object->inFrame)
        SendChanges(object);
    return object->states[set][id];
}

uint32_t GrDeviceGetStateSet(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    if (!object->inFrame)
        SendChanges(object);
    return object->currentSet;
}

void GrDeviceSetState(HGrDevice device, uint32_t set, uint32_t id, uint32_t value)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(id != GR_STATE_RESERVED_21 && id != GR_STATE_RESERVED_22);
    StoreState(object, set, id, value, true);
}

void GrDeviceSelectStateSet(HGrDevice device, uint32_t set)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(set < GR_STATE_SETS);
    if (set == object->currentSet)
        return;
    object->currentSet = set;
    object->changes = GR_CHANGE_ALL;
}

uint32_t GrDeviceGetResetCount(HGrDevice device)
{
    return GrDevResolve(device)->resetCount;
}

HHostWnd GrDeviceGetWindow(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(!object->sceneOpen);
    SendChanges(object);
    HHostWnd window = nullptr;
    // The record holds the address of a local variable, so it must be executed before this
    // function returns, which is why Submit follows at once. If the back end writes nothing, null
    // is returned.
    Append<DdiGetWindow>(object, DDI_OP_GET_WINDOW)->window = &window;
    Submit(object);
    return window;
}

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(count == 0 || planes != nullptr);
    // The planes follow the record as a tail of four floats each, so two planes copy 32 bytes
    // behind it.
    auto* const record = Append<DdiSetClipPlanes>(object, DDI_OP_SET_CLIP_PLANES, DdiClipPlanesSize(count));
    record->apply = ApplyFlag(object, GR_CHANGE_CLIP_PLANES);
    record->count = count;
    if (count != 0)
        std::memcpy(DdiClipPlanes(record), planes, size_t(count) * 16);
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, int32_t hotSpotX, int32_t hotSpotY)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(texture == nullptr || !object->sceneOpen);
    SendChanges(object);
    // SendChanges submits nothing when no change is pending, so this call is needed to run earlier
    // records before the old cursor's reference is dropped.
    Submit(object);
    uint32_t textureId = GR_ID_NONE;
    if (texture != nullptr) {
        GrTextureFinish(texture);
        textureId = GrTextureGetId(texture);
    }
    HoldTexture(&object->cursor, texture);
    auto* const record = Append<DdiSetCursor>(object, DDI_OP_SET_CURSOR);
    record->textureId = textureId;
    record->hotSpotX = hotSpotX;
    record->hotSpotY = hotSpotY;
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, uint32_t flags)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(texture != nullptr || flags != 0);
    ED_ASSERT(texture == nullptr || !object->sceneOpen);
    SendChanges(object);
    Submit(object);
    const uint32_t textureId = texture != nullptr ? GrTextureGetId(texture) : GR_ID_NONE;
    HoldTexture(&object->renderTarget, texture);
    auto* const record = Append<DdiSetRenderTarget>(object, DDI_OP_SET_RENDER_TARGET);
    record->textureId = textureId;
    record->flags = flags;
    // A texture target leaves the scene open for the drawing that follows; going back to the back
    // buffer closes it at once, which submits the switch.
    OpenScene(object);
    if (texture == nullptr)
        CloseScene(object);
}

void GrDeviceSetViewport(HGrDevice device, const GrRectF* rect)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(rect != nullptr);
    ED_ASSERT(0.0f <= rect->x0 && rect->x0 <= rect->x1 && rect->x1 <= 1.0f);
    ED_ASSERT(0.0f <= rect->y0 && rect->y0 <= rect->y1 && rect->y1 <= 1.0f);
    auto* const record = Append<DdiSetViewport>(object, DDI_OP_SET_VIEWPORT);
    record->rect = *rect;
    record->apply = ApplyFlag(object, GR_CHANGE_VIEWPORT);
}

void GrDeviceSetFog(HGrDevice device, const uint32_t* colour, float start, float end)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(colour != nullptr);
    FogEntry& top = object->fog.Back();
    top.colour = *colour;
    top.start = start;
    top.end = end;
    SendFog(object);
}

void GrDeviceSetFadeRange(HGrDevice device, float fadeNear, float fadeFar)
{
    CGrDevice* const object = GrDevResolve(device);
    FogEntry& top = object->fog.Back();
    top.fadeNear = fadeNear;
    top.fadeFar = fadeFar;
    SendFadeRange(object);
}

void GrDevicePushFog(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    // The entry is copied to a local first, because Add may move the array it lives in. Nothing is
    // sent, since the new top equals the old one.
    const FogEntry top = object->fog.Back();
    object->fog.Add(top);
}

void GrDevicePopFog(HGrDevice device)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(object->fog.Count() > 1);
    object->fog.PopBack();
    SendFog(object);
    SendFadeRange(object);
}

void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float* value)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(value != nullptr);
    // Growing fills the gap with zeros: with two constants stored, setting index 5 makes the count
    // 6 and leaves 2 to 4 at zero.
    if (index >= object->constants.Count())
        object->constants.GrowZero(index + 1);
    std::memcpy(object->constants[index].v, value, sizeof(Constant));
}

void GrDeviceSetWindowTitle(HGrDevice device, const char16_t* title)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(title != nullptr);
    // Four bytes for each UTF-16 unit plus the terminator; a title of 5 units gets 21 bytes.
    const uint32_t bytes = StrLenW(title) * 4 + 1;
    auto* const ansi = static_cast<char*>(MemAlloc(bytes, 0, __FILE_NAME__, __LINE__));
    OsStrToAnsi(ansi, title, int32_t(bytes));
    MemFree(object->title);
    object->title = ansi;
    object->changes |= GR_CHANGE_TITLE;
}

void GrDeviceImeCommand(HGrDevice device, uint32_t command, uint32_t value1, uint32_t value2)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(!object->sceneOpen);
    ED_ASSERT(command <= 6);
    auto* const record = Append<DdiImeCommand>(object, DDI_OP_IME_COMMAND);
    record->command = command;
    record->value1 = value1;
    record->value2 = value2;
    Submit(object);
}

void GrDeviceDisableCaps(HGrDevice device, uint32_t mask)
{
    CGrDevice* const object = GrDevResolve(device);
    Append<DdiDisableCaps>(object, DDI_OP_DISABLE_CAPS)->mask = mask;
    Submit(object);
}

uint32_t GrDevicePrepareMaterial(HGrDevice device, HGrMaterial material)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(material != nullptr);
    ED_ASSERT(!object->sceneOpen);
    uint32_t definitionId = 0;
    if (!GrMaterialGetDefinition(material, &definitionId))
        return 0;
    return GrDevPrepareMaterialId(object, definitionId);
}

uint32_t GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(texture != nullptr);
    return GrDevCopyToTextureId(object, GrTextureGetId(texture));
}

uint32_t GrDeviceCaptureBackBuffer(HGrDevice device, ImgFormat format, const ImgSize* size, uint8_t* dst)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(format < IMG_FORMAT_COUNT && (ImgFmtGetFlags(format) & IMG_FMT_BLOCK) == 0);
    ED_ASSERT(size != nullptr && dst != nullptr);
    // An open scene's drawing has to be executed before the read, or the capture would miss it.
    // inFrame stays set, so the frame goes on afterwards.
    if (object->sceneOpen)
        CloseScene(object);
    auto* const record = Append<DdiReadBackBuffer>(object, DDI_OP_READ_BACK_BUFFER);
    record->capture = GrDeviceCaptureCallback;
    record->format = format;
    record->width = size->width;
    record->height = size->height;
    record->dst = dst;
    return Submit(object);
}

void GrDeviceTouchTextures(HGrDevice device, uint32_t count, const HGrTexture* textures)
{
    CGrDevice* const object = GrDevResolve(device);
    ED_ASSERT(count == 0 || textures != nullptr);
    // Submit sends the touched ids ahead of the lists and clears them afterwards; a count of 0
    // still submits what is queued.
    if (count != 0) {
        auto* const ids = static_cast<uint32_t*>(SpaceAlloc(count * 4, false));
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = GrTextureGetId(textures[i]);
        GrIdTouch(object->Id(), count, ids, 0xFFFFFFFF, 0.0f);
        SpaceFree(ids);
    }
    Submit(object);
}

// The back ends' side ----------------------------------------------------------------

void GrDeviceSlotGetConstants(uint32_t slot, uint32_t* count, const float** data)
{
    const CGrDevice* const device = GrDevFromSlot(slot);
    // The count is in constants of four floats each, not in floats. The data pointer leads into
    // the live array, so a GrDeviceSetConstant that grows it can invalidate the pointer.
    ED_ASSERT(count != nullptr && data != nullptr);
    *count = device->constants.Count();
    *data = device->constants.Count() != 0 ? device->constants.Data()->v : nullptr;
}

uint32_t GrDeviceSlotGetState(uint32_t slot, uint32_t id, uint32_t* value)
{
    const CGrDevice* const device = GrDevFromSlot(slot);
    ED_ASSERT(id < GR_STATE_COUNT && value != nullptr);
    const uint32_t set = device->currentSet;
    // Returning 0 leaves the caller's value untouched, which GrDeviceSlotGetMaterialLevel relies
    // on for its default.
    if (set >= GR_STATE_SETS || (device->present[set] & (1u << id)) == 0)
        return 0;
    *value = device->states[set][id];
    return 1;
}

uint32_t GrDeviceSlotGetStateSet(uint32_t slot, uint32_t* set)
{
    const CGrDevice* const device = GrDevFromSlot(slot);
    ED_ASSERT(set != nullptr);
    if (device->currentSet >= GR_STATE_SETS)
        return 0;
    *set = device->currentSet;
    return 1;
}

HHostWnd GrDeviceSlotGetParentWindow(uint32_t slot)
{
    return GrDevFromSlot(slot)->parentWindow;
}

const char* GrDeviceSlotGetTitle(uint32_t slot)
{
    const CGrDevice* const device = GrDevFromSlot(slot);
    return device->title != nullptr ? device->title : "Untitled";
}

void GrDeviceSlotSetState(uint32_t slot, uint32_t set, uint32_t id, uint32_t value, uint32_t mark)
{
    StoreState(GrDevFromSlot(slot), set, id, value, mark != 0);
}

void GrDeviceSlotSelectStateSet(uint32_t slot, uint32_t set, uint32_t markAll)
{
    CGrDevice* const device = GrDevFromSlot(slot);
    ED_ASSERT(set < GR_STATE_SETS);
    // Unlike GrDeviceSelectStateSet this has no early return for the current set, and it marks
    // changes only when asked.
    device->currentSet = set;
    if (markAll != 0)
        device->changes = GR_CHANGE_ALL;
}

void GrDeviceSlotNotifyReset(uint32_t slot)
{
    CGrDevice* const device = GrDevFromSlot(slot);
    device->resetThisFrame = 1;
    ++device->resetCount;
}

// The engine's side ------------------------------------------------------------------

void* GrDeviceSlotAppendRecord(uint32_t slot, uint32_t list, uint32_t size)
{
    return AppendRaw(GrDevFromSlot(slot), list, size);
}

uint32_t GrDeviceSlotGetMaterialLevel(uint32_t slot)
{
    // The 3 stands when no set is selected; within a set, the value from the constructor or a
    // later store replaces it.
    uint32_t level = 3;
    GrDeviceSlotGetState(slot, GR_STATE_MATERIAL_LEVEL, &level);
    return level;
}

uint32_t GrDeviceGetDefaultSlot()
{
    ED_ASSERT(g_default != nullptr);
    return g_default->Id();
}
