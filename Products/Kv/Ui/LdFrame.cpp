// LdFrame: the loading frame (LdFrame.h).
//
// Invariants: at most one loading frame lives (instanceCount is 0 or 1, a
// second creation is an assertion); while it lives it owns the download
// tracker (started on creation, ended on destruction) and render-state value
// 3 of state sets 0 and 2 (25 while loading, the saved value restored on
// destruction). The progress texts change only when the tracker's key
// changed and at most every 200 ms of interface time (the sum of the
// per-frame steps, so a recorded or test clock drives it). Once loading is done (message 64) the
// frame shows nothing new and fades out over 3 s, which destroys it.
//
// Values from outside (the mission id of the server's record, the tracker's
// numbers) are checked before use: an unknown mission shows no name and the
// first region's picture, a snapshot without a loaded map shows the region
// picture.
#include <algorithm>
#include <cmath>

#include "Base/platform/ExeAddr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapView.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"

namespace {

// The frame limit while loading: 25 frames a second leave the loading work
// its time.
constexpr uint32_t kRenderValue = GR_STATE_FRAME_LIMIT;
constexpr uint32_t kLoadingRenderValue = 25;
constexpr uint32_t kNoSnapshotMission = 855;
constexpr uint32_t kCapsRenderToTexture = 0x10000;
constexpr uint32_t kProgressInterval = 200;   // ms between shown changes
constexpr float kFadeSeconds = 3.0f;
constexpr uint32_t kBottomStripTexture = 205453;
constexpr uint32_t kPictureFlags = 16;
constexpr uint32_t kSnapshotFlags = 48;
constexpr uint32_t kImageOp = 7, kImageStageFlags = 18, kImageMaterialFlags = 0x3E0;
constexpr uint32_t kMaxSnapshotSide = 1024;
// The snapshot's perspective: diagonal field of view and distance.
constexpr float kHalfFov = 0.6544985f;
constexpr float kViewDistance = 48000.0f;

enum : uint32_t {
    kStrNone = 1,
    kStrLiteral = 8,
    kStrWaiting = 680,
    kStrKb = 681,
    kStrMb = 682,
    kStrPhase3 = 683,
    kStrPhase4 = 684,
    kStrPhase5 = 685,
    kStrRemaining = 686,
};

enum : uint32_t {
    kFlagBuilt = 0x1,
    kFlagDone = 0x2,
};

// Children's styles.
constexpr uint32_t kStyleImage = 256;
constexpr uint32_t kStyleProgress = 0x900;
constexpr uint32_t kStyleMission = 0x9000;
constexpr uint32_t kStyleStatus = 0x20100;
constexpr uint32_t kStyleRemaining = 0x2100;
constexpr uint32_t kStyleBackground = 0x880;
constexpr uint32_t kStyleBarArt = FR_STYLE_FILL;
constexpr uint32_t kServerColour = 0xFF7F7F7F;
constexpr float kBarArtHeight = 128.0f;
constexpr uint32_t kMissionColour = 0xFFFFFFFF;

// The loading pictures of regions 0-26.
constexpr uint32_t kRegionPictures[27] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

struct LoadingState {
    uint32_t instanceCount = 0;
    HFrame frame = 0;
    uint32_t flags = 0;
    uint32_t mission = 0;
    uint32_t savedRenderValue = 0;
    uint32_t lastProgress = 0;
    uint32_t lastProgressTime = 0;
    double clockMs = 0;   // interface time since creation, from the per-frame steps
};
LoadingState g_ld;

HFrame Child(int32_t id) { return g_ld.frame != 0 ? FrGetChildById(g_ld.frame, id) : 0; }

const ConstMissionRecord* Mission(uint32_t mission)
{
    return mission < CONST_MISSION_COUNT ? ConstGetMission(mission) : nullptr;
}

// An image control's material over a texture (null when it cannot be made).
HGrMaterial ImageMaterial(HGrTexture texture)
{
    if (texture == nullptr) return nullptr;
    const uint32_t op = kImageOp, stageFlags = kImageStageFlags;
    return GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, kImageMaterialFlags, 0);
}

HGrMaterial PictureMaterial(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(fileId, 0, name);
    const HGrTexture texture = GrTextureLoad(name, kPictureFlags);
    const HGrMaterial material = ImageMaterial(texture);
    HandleCloseSafe(texture);
    return material;
}

// Sends the image record to an image control; the control keeps its own
// reference, this one is closed.
void SetImage(HFrame image, HGrMaterial material, const float* uvSize, const float* uvOrigin, const float* size)
{
    if (material == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "LdFrame: a loading picture could not be made");
        return;
    }
    // The picture comes from the archive: one the device cannot use is
    // logged and left out, the frame shows without it.
    if (GrDevicePrepareMaterial(FrGetDevice(), material) == 0)
        LogMsg(LOG_LEVEL_ERROR, "LdFrame: the device cannot use a loading picture; it is not shown");
    else
        CtlImgSetImage(image, material, uvOrigin, uvSize, size);
    HandleClose(material);
}

// Draws the current map from its camera into the back buffer and makes a
// texture of it, the screen's sides rounded up to powers of two (at most
// 1024). Null when the map gave nothing to show.
HGrTexture TakeSnapshot(uint32_t width, uint32_t height)
{
    const MapContext* const map = MapGetCurrent();
    if (map == nullptr) return nullptr;
    const Vec3 eye = {map->camera[0], map->camera[1], map->camera[2]};
    const Vec3 target = {map->lookAt[0], map->lookAt[1], map->lookAt[2]};
    const float aspect = float(width) / float(height);
    const float e = std::tan(kHalfFov) * kViewDistance / std::sqrt(aspect * aspect + 1.0f);
    const GrRectF window = {-aspect * e, -e, aspect * e, e};

    // The snapshot's own projection and view: the frustum and the look-at
    // multiply onto the stacks' tops, which hold whatever was drawn last (the
    // game view's camera): they start from the identity.
    AvSuspend();
    GrTransPush(0);
    GrTransPush(1);
    GrTransIdentity(0);
    GrTransIdentity(1);
    GrTransFrustum(0, &window, kViewDistance);
    GrTransLookAt(1, eye, target, Vec3{0, 0, -1});
    Vec3 direction;
    MapPrepareView(eye, target, 0, Vec3{0, 0, -1}, &direction);
    MapUpdateViewModels(0, nullptr, 0);
    TArray<HGrModel> list;
    MapBuildDrawList(&list, nullptr, 0, nullptr, nullptr);
    if (list.Count() > 0) GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
    GrDeviceFlush(FrGetDevice());
    GrTransPop(1, 1);
    GrTransPop(0, 1);

    HGrTexture texture = nullptr;
    const ImgSize screen = {width, height};
    const ImgSize side = {LdSnapshotSide(width), LdSnapshotSide(height)};
    uint8_t** const capture = GrImageAlloc(IMG_FORMAT_ARGB_8888, &screen, 1, nullptr);
    uint8_t** const resized = GrImageAlloc(IMG_FORMAT_ARGB_8888, &side, 1, nullptr);
    if (capture != nullptr && resized != nullptr &&
        GrDeviceCaptureBackBuffer(FrGetDevice(), IMG_FORMAT_ARGB_8888, &screen, capture[0]) != 0) {
        GrImageResize(resized[0], nullptr, IMG_FORMAT_ARGB_8888, &side, capture[0], nullptr, IMG_FORMAT_ARGB_8888,
                      &screen, 1.0f);
        texture = GrTextureCreateFromImage(resized, IMG_FORMAT_ARGB_8888, &side, 1, kSnapshotFlags);
    }
    if (resized != nullptr) GrImageFree(resized);
    if (capture != nullptr) GrImageFree(capture);
    AvResume();
    return texture;
}

// Child 6: a picture of the map being left, or the region's loading picture.
void Background(uint32_t snapshot)
{
    if (const HFrame old = Child(LD_CHILD_BACKGROUND)) FrDestroy(old);
    const HFrame image = FrCreate(g_ld.frame, kStyleBackground, LD_CHILD_BACKGROUND, CtlImgProc, 0, nullptr);
    if (FrIsValid(image) == 0) return;
    FrSetOrder(image, -1);
    FrSetInterfaceFrame(image, 0);

    const HGrDevice device = FrGetDevice();
    const uint32_t width = GrDeviceGetState(device, GR_STATE_WIDTH);
    const uint32_t height = GrDeviceGetState(device, GR_STATE_HEIGHT);
    const bool wanted = g_ld.mission != kNoSnapshotMission && snapshot != 0 &&
                        (GrDeviceGetState(device, GR_STATE_CAPS) & kCapsRenderToTexture) != 0 && width != 0 &&
                        height != 0;
    if (wanted && !MapIsLoaded()) LogMsg(LOG_LEVEL_ERROR, "LdFrame: a snapshot was asked for without a loaded map; the region picture is shown");
    if (wanted && MapIsLoaded()) {
        if (const HGrTexture texture = TakeSnapshot(width, height)) {
            const HGrMaterial material = ImageMaterial(texture);
            HandleClose(texture);
            const float uvSize[2] = {1, 1}, uvOrigin[2] = {0, 0}, size[2] = {float(width), float(height)};
            SetImage(image, material, uvSize, uvOrigin, size);
            return;
        }
    }
    const ConstMissionRecord* const record = Mission(g_ld.mission);
    const HGrMaterial material = PictureMaterial(LdRegionPicture(record != nullptr ? record->value2 : 0));
    const float uvSize[2] = {1.0f - 1.0f / 1024, 1.0f - 1.0f / 512}, uvOrigin[2] = {1.0f / 2048, 1.0f / 1024};
    const float size[2] = {1024, 768};
    SetImage(image, material, uvSize, uvOrigin, size);
}

HFrame Text(int32_t id, uint32_t style, const char16_t* name, int32_t order, uint32_t font)
{
    const HFrame text = FrCreate(g_ld.frame, style, id, CtlTextProc, 0, name);
    if (FrIsValid(text) == 0) return 0;
    FrSetOrder(text, order);
    FrSetFont(text, font);
    return text;
}

void SetColour(HFrame text, uint32_t colour)
{
    if (text != 0) FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
}

// Child 8: the bottom bar art, drawn over the whole frame.
uint32_t BarArtProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrSetMouseFlags(record->frame, 0, ~0u);
        return 0;
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build != nullptr && (build->layers & 0x2) != 0) {
            // The art lays its 128-unit band at the top of the size it is
            // given: a size of the band's own height puts it at the bottom.
            const float size[2] = {build->width, std::min(build->height, kBarArtHeight)};
            UiArtBuildLoadingBar(record->frame, size, 6);
        }
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

void BuildDisplay()
{
    const ConstMissionRecord* const record = Mission(g_ld.mission);
    if (const HFrame mission = Text(LD_CHILD_MISSION, kStyleMission, u"Mission", 1, 8)) {
        SetColour(mission, kMissionColour);
        CtlTextSetText(mission, TextEncodeId(record != nullptr ? record->name : kStrNone));
    }
    const HFrame bar = FrCreate(g_ld.frame, kStyleProgress, LD_CHILD_PROGRESS, UiCtlProgressStyledProc, 0, nullptr);
    if (FrIsValid(bar) != 0) {
        FrSetOrder(bar, 1);
        FrSendMsg(bar, UI_PROGRESS_MSG_76, 1, nullptr);
    }
    for (const int32_t id : {LD_CHILD_STATUS, LD_CHILD_REMAINING}) {
        if (const HFrame text = Text(id, id == LD_CHILD_STATUS ? kStyleStatus : kStyleRemaining, nullptr, 1, 8))
            CtlTextSetText(text, TextEncodeId(kStrWaiting));
    }
    FrCreate(g_ld.frame, kStyleBarArt, LD_CHILD_BAR_ART, BarArtProc, 0, nullptr);
    const HFrame strip = FrCreate(g_ld.frame, kStyleImage, LD_CHILD_BOTTOM_BAR, CtlImgProc, 0, nullptr);
    if (FrIsValid(strip) != 0) {
        const float uvSize[2] = {1, 1}, uvOrigin[2] = {0, 0}, size[2] = {8, 32};
        SetImage(strip, PictureMaterial(kBottomStripTexture), uvSize, uvOrigin, size);
    }
    FrApplyForm(g_ld.frame, u"Loading");
}

void Create(const LdFrameCreate* create)
{
    ED_ASSERT_MSG(g_ld.instanceCount == 0, "LdFrame: a second loading frame");
    ++g_ld.instanceCount;
    const HGrDevice device = FrGetDevice();
    g_ld.savedRenderValue = GrDeviceGetStateOf(device, 2, kRenderValue);
    GrDeviceSetState(device, 0, kRenderValue, kLoadingRenderValue);
    GrDeviceSetState(device, 2, kRenderValue, kLoadingRenderValue);

    if (const HFrame server = Text(LD_CHILD_SERVER_IP, FR_STYLE_HIDDEN, u"ServerIp", 2, 2)) SetColour(server, kServerColour);
    g_ld.flags = kFlagBuilt;
    g_ld.mission = create != nullptr ? create->mission : CONST_MISSION_NONE;
    if (create != nullptr && create->mission >= CONST_MISSION_COUNT)
        LogMsg(LOG_LEVEL_ERROR, "LdFrame: unknown mission %u; no name and the first region's picture", create->mission);

    Background(create != nullptr ? create->snapshot : 0);

    FrRegisterMsg(g_ld.frame, FR_MSG_TIME);
    DnCancelAll();
    DnCancelBackground();
    g_ld.lastProgress = 0;
    // The first report is shown at once; later ones at most every 200 ms.
    g_ld.clockMs = kProgressInterval;
    g_ld.lastProgressTime = 0;
    DnStartTracking(create != nullptr ? create->tracking : 0, 1);

    BuildDisplay();
}

void Destroy()
{
    ED_ASSERT_MSG(g_ld.instanceCount == 1, "LdFrame: destroyed without one loading frame");
    --g_ld.instanceCount;
    const HGrDevice device = FrGetDevice();
    GrDeviceSetState(device, 0, kRenderValue, g_ld.savedRenderValue);
    GrDeviceSetState(device, 2, kRenderValue, g_ld.savedRenderValue);
    DnStopTracking();
    FrUnregisterMsg(g_ld.frame, FR_MSG_TIME);
    g_ld.frame = 0;
}

void ShowServer()
{
    const HFrame server = Child(LD_CHILD_SERVER_IP);
    if (server == 0 || FrIsShown(server) != 0) return;
    NetAddr address;
    MsCliGetGameServerAddress(reinterpret_cast<uint8_t*>(&address));
    if (reinterpret_cast<const uint8_t*>(&address)[0] == 0) return;
    char16_t text[32];
    AddrToString(&address, text, 32, ADDR_FORM_ADDRESS);
    const TextParam param[] = {TextParam::String(7, text)};
    CtlTextSetText(server, TextEncodeIdPairs(kStrLiteral, param, 1));
    FrShow(server, 1);
}

void Progress(float seconds)
{
    g_ld.clockMs += double(seconds) * 1000.0;
    ShowServer();
    uint32_t key = 0, percent = 0, phase = 0, bytes = 0, rate = 0;
    int32_t remaining = -1;
    DnGetProgressEx(&key, &percent, &phase, &bytes, &rate, &remaining);
    const uint32_t now = uint32_t(g_ld.clockMs);
    if (now - g_ld.lastProgressTime < kProgressInterval || key == g_ld.lastProgress) return;
    g_ld.lastProgress = key;
    g_ld.lastProgressTime = now;

    if (const HFrame bar = Child(LD_CHILD_PROGRESS)) FrSendMsg(bar, CTL_PROGRESS_MSG_SET_PERCENT, std::min(percent, 100u), nullptr);
    uint32_t params[3] = {}, count = 0;
    const uint32_t id = LdStatusText(phase, bytes, rate, params, &count);
    if (const HFrame status = Child(LD_CHILD_STATUS); status != 0 && id != 0) {
        const TextParam p[3] = {TextParam::Number(1, params[0]), TextParam::Number(2, params[1]),
                                TextParam::Number(3, params[2])};
        CtlTextSetText(status, TextEncodeIdPairs(id, p, count));
    }
    if (const HFrame left = Child(LD_CHILD_REMAINING)) {
        const TextParam p[1] = {TextParam::Number(1, uint32_t(remaining))};
        CtlTextSetText(left, remaining == -1 ? TextEncodeId(kStrNone) : TextEncodeIdPairs(kStrRemaining, p, 1));
    }
}

void Layout(float w, float h)
{
    float barPos[2] = {0, h / 48}, barSize[2] = {0, 0};
    if (const HFrame bar = Child(LD_CHILD_PROGRESS)) {
        const float available[2] = {0.8f * w, h};
        FrMeasure(bar, available, barSize);
        barSize[0] = std::min(barSize[0], 0.8f * w);
        barPos[0] = (w - barSize[0]) / 2;
        FrSetPos(bar, barPos, barSize);
    }
    const float textY = h / 48 + barSize[1] + 4;
    float statusSize[2] = {0, 0};
    if (const HFrame status = Child(LD_CHILD_STATUS)) {
        const float available[2] = {barSize[0], 0};
        FrMeasure(status, available, statusSize);
        const float pos[2] = {barPos[0], textY};
        FrSetPos(status, pos, statusSize);
    }
    if (const HFrame left = Child(LD_CHILD_REMAINING)) {
        float size[2] = {0, 0};
        const float available[2] = {barSize[0], 0};
        FrMeasure(left, available, size);
        const float pos[2] = {barPos[0] + barSize[0] - size[0], textY};
        FrSetPos(left, pos, size);
        FrShow(left, barPos[0] + statusSize[0] <= pos[0] ? 1 : 0);
    }
    if (const HFrame strip = Child(LD_CHILD_BOTTOM_BAR)) {
        const float pos[2] = {0, 0}, size[2] = {w, 0.13020833f * h};
        FrSetPos(strip, pos, size);
    }
}

} // namespace

uint32_t LdRegionPicture(uint32_t region)
{
    return region < std::size(kRegionPictures) ? kRegionPictures[region] : kRegionPictures[0];
}

uint32_t LdSnapshotSide(uint32_t screenSide)
{
    uint32_t side = 1;
    while (side < screenSide && side < kMaxSnapshotSide) side <<= 1;
    return side;
}

uint32_t LdStatusText(uint32_t phase, uint32_t bytes, uint32_t rate, uint32_t params[3], uint32_t* count)
{
    params[0] = params[1] = params[2] = 0;
    *count = 0;
    switch (phase) {
    case 0: return kStrWaiting;
    case 2: {
        const uint32_t k = bytes >> 10;
        const uint32_t r = uint32_t((uint64_t(rate) + 512) >> 10);
        if (k < 1000) {
            params[0] = k, params[1] = r, *count = 2;
            return kStrKb;
        }
        params[0] = k / 1000, params[1] = (k / 100) % 10, params[2] = r, *count = 3;
        return kStrMb;
    }
    case 3: return kStrPhase3;
    case 4: return kStrPhase4;
    case 5: return kStrPhase5;
    default:
        // The tracker reports no other phase; the text stays.
        return 0;
    }
}

uint32_t LdFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrSetMouseFlags(record->frame, 0, ~0u);
        g_ld.frame = record->frame;
        Create(arg != 0 ? reinterpret_cast<const LdFrameCreate*>(*reinterpret_cast<const uintptr_t*>(arg)) : nullptr);
        return 0;
    case FR_MSG_DETACH:
        Destroy();
        return 0;
    case FR_MSG_TIME:
        if ((g_ld.flags & kFlagDone) == 0) Progress(arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f);
        return 0;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg)) Layout(size->width, size->height);
        return 0;
    case LD_MSG_LOADING_DONE:
        g_ld.flags |= kFlagDone;
        if ((g_ld.flags & kFlagBuilt) != 0) FrFadeAlpha(record->frame, FR_FADE_DESTROY, 1.0f, 0.0f, kFadeSeconds);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
