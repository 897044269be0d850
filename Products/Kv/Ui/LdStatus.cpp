// LdFrame: the connection status indicator (LdFrame.h).
//
// Each instance shows a download icon (child 0) while the downloader is busy,
// for 3 s after the amount still to come changed, and whenever it changes;
// it draws a quality icon for the latest ping and keeps a tooltip of the
// frame rate, the ping, the game server's address and the pending amount.
//
// The instances share two words: whether they may track the downloads at
// all (the screen driver turns this off while a loading frame owns the
// tracker) and whether one of them started the tracking. Only the instance
// that sees the icon hidden ends a tracking it started; turning the
// indicators off ends it at once.
#include <cmath>
#include <limits>

#include "Base/platform/ExeAddr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

constexpr uint32_t kIconTexture = 8976;       // 16 x 16 download icon
constexpr uint32_t kQualityTexture = 277147;  // 3 cells of 16 x 16 in 64 x 16
constexpr uint32_t kQualityLayer = 7;
constexpr uint32_t kTextureFlags = 16;
constexpr uint32_t kImageOp = 7, kImageStageFlags = 18, kImageMaterialFlags = 0x3E0;
constexpr float kIconSize = 16.0f;
constexpr float kShowSeconds = 3.0f;
constexpr int32_t kPingTimer = 0;
constexpr float kPingSeconds = 1.0f;
// Mouse flags: hover on (for the tooltip); wheel and drop off.
constexpr uint32_t kMouseSet = 16, kMouseClear = 40;

enum : uint32_t {
    kStrFrameRate = 47357,
    kStrPing = 47339,
    kStrServer = 47338,
    kStrPendingKb = 47336,
    kStrPendingMb = 47337,
    kStrLineBreak = 2,
};

// One past the results of LdPingState (0 to 2), which double as cell numbers in the quality image
// list. This value therefore means that no cell is drawn.
enum : uint32_t { kPingNone = 3 };

struct Indicator {
    HFrame frame;
    uint32_t averagePing;
    uint32_t latestPing;
    uint32_t pendingBytes;
    uint32_t shown;
    uint32_t pingState;
    // Seconds since this instance last saw the pending amount change or started the tracking
    // itself; Step compares it with kShowSeconds.
    float elapsed;
};

// Shared by the instances: made at class start-up and closed at class shutdown, not with a single
// indicator.
HFrameImageList g_quality = 0;
uint32_t g_enabled = 1;
// Set while an indicator's own DnStartTracking is in force. It is cleared before each
// DnStopTracking here, so one start is matched by one stop whichever instance ends it.
uint32_t g_tracking = 0;
uint32_t g_instances = 0;

Indicator* Self(const FrMsgRecord* record)
{
    return CtlInstanceOf<Indicator>(record);
}

void AppendLine(TArray<uint16_t>* text, uint32_t id, const TextParam* params, uint32_t count)
{
    // Two breaks leave a blank line between entries; the first entry gets none, so the tip does
    // not open with empty lines.
    if (text->Count() > 0) {
        TextBufferAppendId(text, kStrLineBreak);
        TextBufferAppendId(text, kStrLineBreak);
    }
    TextBufferAppendIdPairs(text, id, params, count);
}

// The tooltip, line by line; a change of the ping's quality redraws the icon.
void BuildTip(Indicator* self)
{
    TArray<uint16_t> text;
    const TextParam rate[] = {TextParam::Number(1, GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_HISTORY))};
    AppendLine(&text, kStrFrameRate, rate, 1);

    const uint32_t before = self->pingState;
    // Both values at zero count as no ping yet: the line is left out and the icon disappears until
    // Ping brings a sample. The quality follows the latest value, not the average.
    if (self->latestPing != 0 || self->averagePing != 0) {
        const TextParam ping[] = {TextParam::Number(1, self->latestPing), TextParam::Number(2, self->averagePing)};
        AppendLine(&text, kStrPing, ping, 2);
        self->pingState = LdPingState(self->latestPing);
    } else {
        self->pingState = kPingNone;
    }
    if (self->pingState != before) FrInvalidate(self->frame);

    NetAddr address;
    MsCliGetGameServerAddress(reinterpret_cast<uint8_t*>(&address));
    // A zero first byte is taken as no server address, and the line is left out.
    if (reinterpret_cast<const uint8_t*>(&address)[0] != 0) {
        char16_t shown[32];
        AddrToString(&address, shown, 32, ADDR_FORM_ADDRESS);
        const TextParam server[] = {TextParam::String(7, shown)};
        AppendLine(&text, kStrServer, server, 1);
    }

    if (self->pendingBytes != 0) {
        uint32_t numbers[2] = {}, count = 0;
        const uint32_t id = LdPendingText(self->pendingBytes, numbers, &count);
        const TextParam pending[] = {TextParam::Number(1, numbers[0]), TextParam::Number(2, numbers[1])};
        AppendLine(&text, id, pending, count);
    }

    const float offset[2] = {0, 0};
    // The size is in bytes: 16-bit units times two, with one more unit for the terminator. A text
    // of 10 units passes 22.
    FrSetTip(self->frame, 0, CtlTextProc, text.Data(), (TextLength(text.Data()) + 1) * 2);
    FrSetTipParams(self->frame, 12, 3, offset);
}

void CreateIcon(HFrame frame)
{
    const HFrame icon = FrCreate(frame, FR_STYLE_HIDDEN | FR_STYLE_MEASURE_PARENT, 0, CtlImgProc, 0, nullptr);
    if (FrIsValid(icon) == 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(kIconTexture, 0, name);
    const HGrTexture texture = GrTextureLoad(name, kTextureFlags);
    if (texture == nullptr) return;
    const uint32_t op = kImageOp, stageFlags = kImageStageFlags;
    const HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, kImageMaterialFlags, 0);
    // The references taken here are closed once handed on: the texture after the material is made,
    // the material after the control has it. The early returns leave the icon frame in place
    // without a picture.
    HandleClose(texture);
    if (material == nullptr) return;
    const float origin[2] = {0, 0}, extent[2] = {1, 1}, size[2] = {kIconSize, kIconSize};
    CtlImgSetImage(icon, material, origin, extent, size);
    HandleClose(material);
}

void Create(HFrame frame, Indicator* self)
{
    FrSetMouseFlags(frame, kMouseSet, kMouseClear);
    self->frame = frame;
    self->shown = 0;
    self->pingState = kPingNone;
    // Infinity keeps the 3 s window shut until something happens, since adding frame times to it
    // changes nothing. Starting at 0 would show the icon on a new indicator whenever another
    // instance is already tracking.
    self->elapsed = std::numeric_limits<float>::infinity();
    // Taken as the baseline so that an amount already pending does not count as a change in the
    // first Step.
    self->pendingBytes = DnTrackGetPending();
    FrRegisterMsg(frame, FR_MSG_TIME);
    CreateIcon(frame);
    FrSetTimer(frame, kPingTimer, kPingSeconds);
    // Comes last because the tip reads pingState and pendingBytes.
    BuildTip(self);
}

void Step(Indicator* self, float seconds)
{
    self->elapsed += seconds;
    uint32_t show = 0, changed = 0, pending = 0;
    if (g_enabled != 0) {
        const uint32_t busy = DnIsBusy();
        bool track = true;
        // With no tracking running, an idle downloader leaves show at 0, while a busy one makes
        // this instance start the shared tracking. Other instances then find g_tracking set and
        // just read the amount.
        if (g_tracking == 0) {
            if (busy == 0) {
                track = false;
            } else {
                g_tracking = 1;
                self->elapsed = 0;
                DnStartTracking(0, 0);
            }
        }
        if (track) {
            pending = DnTrackGetPending();
            changed = pending != self->pendingBytes ? 1 : 0;
            // A change shows the icon in this same step; elapsed is reset further down. If the
            // downloader then goes idle, the icon stays until the later steps add up to more than
            // 3 s.
            show = (changed != 0 || self->elapsed <= kShowSeconds || busy != 0) ? 1 : 0;
        }
    }
    // Acts on transitions alone. Hiding ends the shared tracking even if another instance started
    // it; that one finds g_tracking at 0 in its next Step and hides too, or starts again if the
    // downloader is busy.
    if (show != self->shown) {
        self->shown = show;
        FrShow(FrGetChildById(self->frame, 0), show);
        if (show == 0 && g_tracking != 0) {
            g_tracking = 0;
            DnStopTracking();
        }
    }
    if (changed != 0) {
        // Stored before BuildTip, which prints this field.
        self->pendingBytes = pending;
        self->elapsed = 0;
        BuildTip(self);
    }
}

void Ping(Indicator* self)
{
    // Set again at each firing, so the next sample is due a second from now.
    FrSetTimer(self->frame, kPingTimer, kPingSeconds);
    GcGetPing(&self->latestPing, &self->averagePing);
    BuildTip(self);
}

} // namespace

uint32_t LdPingState(uint32_t latestMs)
{
    // Limits belong to the worse class: 249 gives 0, 250 and 749 give 1, 750 gives 2.
    if (latestMs < 250) return 0;
    return latestMs < 750 ? 1 : 2;
}

uint32_t LdPendingText(uint32_t bytes, uint32_t params[2], uint32_t* count)
{
    // 1024000 is 1000 units of 1024 bytes, so the first form ends at 999: 1023999 >> 10 is 999.
    // The second parameter is still written because BuildTip reads both whatever the count.
    if (bytes < 1024000) {
        params[0] = bytes >> 10;
        params[1] = 0;
        *count = 1;
        return kStrPendingKb;
    }
    // Whole part and one decimal digit, both cut off, not rounded: 2662399 bytes give 2 and 25 %
    // 10 = 5, shown as 2 and 5.
    params[0] = bytes / 1024000;
    params[1] = (bytes / 102400) % 10;
    *count = 2;
    return kStrPendingMb;
}

void LdSetIndicatorEnabled(uint32_t enabled)
{
    g_enabled = enabled;
    // The tracker is stopped just when an indicator started it. Clearing the flag here also keeps
    // the later hide in Step from stopping it a second time, which would end a tracking the
    // loading frame has begun meanwhile. The icons themselves disappear at each instance's next
    // Step.
    if (enabled == 0 && g_tracking != 0) {
        g_tracking = 0;
        DnStopTracking();
    }
}

uint32_t LdStatusIndicatorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP:
        UiCtlArtMakeList(&g_quality, kQualityTexture, 16, 16, 64, 16, 3, "LdFrame: quality icons made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlArtCloseList(&g_quality);
        return 0;
    case FR_MSG_ATTACH: {
        // Zeroed memory matters: Create does not set the two ping fields, and its BuildTip call
        // relies on them being 0 to leave out the ping line.
        auto* const self = static_cast<Indicator*>(MemAlloc(sizeof(Indicator), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
        if (record->param != nullptr) *record->param = reinterpret_cast<uintptr_t>(self);
        ++g_instances;
        Create(frame, self);
        return 0;
    }
    case FR_MSG_DETACH:
        // The frame's parameter slot owns the block. It is reset after the free so that the stale
        // pointer cannot be picked up again.
        if (Indicator* const self = Self(record)) {
            FrUnregisterMsg(frame, FR_MSG_TIME);
            MemFree(self);
            *record->param = 0;
            // The last indicator ends a tracking still running: nobody
            // else would.
            if (--g_instances == 0 && g_tracking != 0) {
                g_tracking = 0;
                DnStopTracking();
            }
        }
        return 0;
    case FR_MSG_BUILD: {
        const Indicator* const self = Self(record);
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        // pingState is used as the cell index, so kPingNone has to be kept out: the list has cells
        // 0 to 2. The base procedure still runs afterwards.
        if (self != nullptr && build != nullptr && self->pingState < kPingNone && g_quality != 0 &&
            (build->layers & (1u << kQualityLayer)) != 0)
            FrAddImageListItem(frame, build->client, g_quality, self->pingState, kQualityLayer, nullptr);
        break;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const HFrame icon = FrGetChildById(frame, 0);
        if (size != nullptr && icon != 0) {
            // Rounded down to whole units: a width of 21 gives 2.5 and the icon sits at 2. In a
            // frame smaller than 16 the position turns negative and the icon overhangs evenly.
            const float pos[2] = {std::floor((size->width - kIconSize) / 2), std::floor((size->height - kIconSize) / 2)};
            const float extent[2] = {kIconSize, kIconSize};
            FrSetPos(icon, pos, extent);
        }
        return 0;
    }
    case FR_MSG_MEASURE:
        if (const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg); measure != nullptr && measure->size != nullptr) {
            measure->size[0] = kIconSize;
            measure->size[1] = kIconSize;
            return 0;
        }
        break;
    case FR_MSG_TIMER: {
        const auto* const timer = reinterpret_cast<const FrTimerMsg*>(arg);
        if (Indicator* const self = Self(record); self != nullptr && timer != nullptr && timer->id == kPingTimer) {
            Ping(self);
            return 0;
        }
        break;
    }
    case FR_MSG_TIME:
        // A message without a step value counts as 0 seconds; the download state is still polled.
        if (Indicator* const self = Self(record)) Step(self, arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
