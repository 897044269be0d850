// The pre-game frame: the scene, its camera, the characters standing on the
// stage and the hosting of the login frame, the character selection, the
// character-kind choice panel and the download status.
#include "Products/Kv/Ui/UiPregame.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Ui/ActFrLogin.h"
#include "Products/Kv/Ui/UiChModel.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiChSummaryStore.h"
#include "Products/Kv/Ui/UiPregameCamera.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

// The scene's models (archive file ids) and their build flags.
constexpr uint32_t kSceneFiles[9] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
constexpr uint32_t kSceneFlags = 0x22;
constexpr uint32_t kSkyFlags = 0xA2;     // model 6, drawn centred on the camera
// These values index both kSceneFiles and the scene array, so an entry and its file id must keep
// the same position. Create compares the index with kSky to select the flags, and OnViewport picks
// the models to draw by these values.
enum : uint32_t {
    kStage = 0,
    kMarker = 1,      // drawn at the chosen character
    kPartPlain = 2,
    kPartRich = 3,    // drawn in place of 2 on devices that can take it
    kRefract = 4,     // shows post-processing target 3
    kSpotModel = 5,   // drawn at the spot while a character is chosen
    kSky = 6,
    kFixedA = 7,
    kFixedB = 8,
};
// Key of the stage's link points; the first point found becomes the spot where the characters
// stand. If the stage has none, the spot stays at the origin.
constexpr uint32_t kStageLink = 36543;
constexpr uint32_t kCharacterLink = 39456;

// This sound plays as soon as the frame is created, while kMusicFile is requested in the
// background and played from the music timer once it has settled.
constexpr uint32_t kMusicLoop = 96693;
constexpr uint32_t kMusicFile = 134812;
constexpr uint32_t kFogColour = 35u | (21u << 8) | (17u << 16) | (255u << 24);   // bytes 35, 21, 17, 255
constexpr float kFarPlane = 48000.0f;

constexpr int32_t kTimerPending = 1;
constexpr int32_t kTimerMusic = 2;
// The login at once with a character name plays that character once the
// selection has chosen it (a step after the selection shows: playing
// replaces the pre-game frame, which must not go inside its own message).
constexpr int32_t kTimerAutoPlay = 3;

constexpr uint32_t kItemFileFlags = 0x10;
constexpr uint32_t kMusicFileFlags = 0x11;
constexpr uint32_t kDressColour = 14;

constexpr uint32_t kStyleScreen = 128;

// Packs three bytes with the first in the lowest position and leaves the top byte 0: Colour(70,
// 73, 80) gives 0x504946. The fog colour sets its top byte to 255 and so is written out by hand.
constexpr uint32_t Colour(uint32_t a, uint32_t b, uint32_t c) { return a | (b << 8) | (c << 16); }

// A unit vector built from an elevation of 0.278309 and an azimuth of 1 radian, about (0.520,
// 0.809, 0.275). It is worked out at the first call and shared by the main light and the zone's
// second light.
const Vec3& MainLightDirection()
{
    static const Vec3 d{std::cos(0.278309f) * std::cos(1.0f), std::cos(0.278309f) * std::sin(1.0f), std::sin(0.278309f)};
    return d;
}

// Turns an archive file id into the name the model layer loads by. The result can be null, so each
// use of a scene model tests it first and a missing model is simply not drawn.
HModel CreateSceneModel(uint32_t fileId, uint32_t flags)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    const float origin[3] = {0, 0, 0};
    return ModelCreate(name, origin, flags, nullptr);
}

// Clears the variable as well, so closing the same one twice does nothing the second time.
void CloseHandle(HHandle& handle)
{
    if (handle != nullptr) HandleClose(handle);
    handle = nullptr;
}

// One place in the characters vector. The place holds a reference to its model; a null model means
// a vacant place, which stays in the vector so that the indices of the others do not move.
struct Character {
    UiChModel* model = nullptr;
    char16_t name[20] = {};
};

// Equipment waiting for its files. The index refers to the characters vector and must be corrected
// whenever an entry is erased there. The summary is held by value because the notification that
// delivered it is over by the time the timer uses it.
struct PendingEquipment {
    int32_t index;
    GcCharSummary summary;
};

class Pregame;
// The download callbacks take no context, so they reach the frame through this pointer. That is
// why only one pre-game frame may exist at a time.
Pregame* g_instance = nullptr;

class Pregame : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlDefProc;
        if (info->style != nullptr) *info->style |= FR_STYLE_CLIP;
    }

    // The parameter points to the account pointer, not to the text. Only the pointer is kept, so
    // the text must live until Create has read it; a null account makes Create open the selection
    // instead of the login.
    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(g_instance == nullptr, "UiPregame: a second pre-game frame");
        g_instance = this;
        account = param != nullptr ? reinterpret_cast<const char16_t*>(*param) : nullptr;
    }

    // The callbacks are removed first so that no download can report to a frame that is going
    // away. The characters' references are given back before the scene is closed, and the two zone
    // lights are closed before their zone.
    void OnDetach() override
    {
        DnRemoveCallback(OnFilesSettled);
        DnRemoveCallback(OnMusicSettled);
        ReleaseCharacters();
        pending.clear();
        for (HModel& m : scene) CloseHandle(m);
        CloseHandle(lightA);
        CloseHandle(lightB);
        CloseHandle(zone);
        CloseHandle(mainLight);
        if (g_instance == this) g_instance = nullptr;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // Passes the state on to the child frames. The loop relies on the child ids from the login to
    // the download status being consecutive; ids with no frame at the moment are skipped.
    void OnEnable(uintptr_t enabled) override
    {
        for (int32_t id = UI_PREGAME_CHILD_LOGIN; id <= UI_PREGAME_CHILD_DNSTAT; ++id)
            if (const HFrame child = FrGetChildById(frame, id)) FrEnable(child, enabled != 0 ? 1 : 0);
    }
    void OnMouseDown(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* n) override;
    // Advances everything that depends on time: the light, the camera, the post-processing and the
    // models of all characters, including those not drawn. OnViewport then draws from the state
    // left here.
    void OnFrameTime(uintptr_t arg) override;
    void OnViewport(uintptr_t arg) override;
    // The offset is measured through the frame's perspective, so it has to be worked out again
    // when the client size changes.
    void OnClientSize(uintptr_t) override { RecomputeOffset(); }
    void OnTimer(const FrTimerMsg* timer) override;

    // Only raises a flag; the equipment is put on later from OnTimer, or directly in Equip if the
    // flag is already up when it looks.
    static void OnFilesSettled()
    {
        if (g_instance != nullptr) g_instance->filesSettled = true;
    }
    static void OnMusicSettled()
    {
        if (g_instance != nullptr) g_instance->musicReady = true;
    }

private:
    void Create();
    // Changes the camera's mode and then the offset target. The order matters because
    // RecomputeOffset reads the new mode.
    void SetMode(uint32_t mode);
    void RecomputeOffset();
    UiChModel* ShownModel() const;
    HFrame Child(int32_t id) const { return UiLiveChild(frame, id); }
    void DestroyChild(int32_t id)
    {
        if (const HFrame c = Child(id)) FrDestroy(c);
    }

    // Characters.
    void AddCharacter(const UiChSelectAdd* add);
    void Equip(int32_t index, const GcCharSummary& summary);
    void ApplyEquipment(int32_t index, uint32_t handle);
    void Choose(int32_t index, bool tellSelection);
    // Puts the marker at the model's first link point of kCharacterLink. It must be called again
    // whenever another model is shown or the shown one changes height, since the marker does not
    // follow by itself.
    void PlaceMarker(UiChModel* model);
    void ReleaseCharacters();
    void RemoveCharacter(int32_t index);
    int32_t FindByName(const char16_t* name) const;
    void NewSlot();
    void CreationDone();
    void ShowKindPanel(int32_t index);
    void BackToSelection();
    void ShowSelection();
    void BackToLogin();
    void LoginNow(const UiPregameLoginNow* login);
    void LoggedIn();
    void ShowScreen(uint32_t show);
    uint32_t ScreenCode() const;
    // BackToLogin drops all key registrations, so both ways of showing the selection,
    // ShowSelection and BackToSelection, register these four keys again.
    void RegisterKeys()
    {
        for (uint32_t key = 28; key <= 31; ++key) FrRegisterKey(frame, key, 4);
    }

    // Camera input.
    void Drag(const FrMouseRecord* mouse);
    void Zoom(float amount);

    const char16_t* account = nullptr;
    HModel scene[9] = {};
    HGrLight mainLight = nullptr;
    HGrLightZone zone = nullptr;
    HGrLight lightA = nullptr;
    HGrLight lightB = nullptr;
    PregameCamera camera;
    Vec3 spot{0, 0, 0};
    // The characters face along the y axis unless the stage's link point
    // gives a direction with a horizontal part: a zero forward is no
    // direction (the models refuse it).
    Vec3 spotForward{0, 1, 0};
    // The model height for which the marker and the camera offset were last set. OnFrameTime
    // compares the current height with it.
    float shownHeight = 70.0f;
    std::vector<Character> characters;
    // Index into characters, or -1 for none. Only a chosen character is drawn, so -1 leaves the
    // stage empty. Change it through Choose where the marker and the camera offset have to follow.
    int32_t chosen = -1;
    // Holds the choice while ShowScreen has the selection hidden, and is put back when it is shown
    // again.
    int32_t savedChosen = -1;
    // Index of the character being created, or -1. It is separate from chosen because that
    // character exists, and can be changed, before it is shown.
    int32_t newSlot = -1;
    // The place the selection asked for when it opened the kind panel. NewSlot does nothing while
    // this is negative.
    int32_t requestedSlot = -1;
    // The character the login at once names (empty: none, or already tried).
    char16_t autoPlay[20] = {};
    void AutoPlay();
    std::vector<PendingEquipment> pending;
    // Equip lowers this before it waits for a new set of files and OnFilesSettled raises it; the
    // pending timer applies nothing until it is up.
    bool filesSettled = false;
    bool musicReady = false;
    float clock = 0;
    // The target last given to the refracting model, kept only to notice when post-processing
    // hands out a different one.
    HGrTexture refractTarget = nullptr;
};

// Creation ---------------------------------------------------------------------------------

void Pregame::Create()
{
    SndStopAll(500);
    FrRegisterMsg(frame, FR_MSG_FRAME_TIME);
    FrRegisterMsg(frame, FR_MSG_CUSTOM_DRAW);
    FrSetMouseFlags(frame, 0x26, 0);

    ModelSetView(Vec3{0, 0, 0}, Vec3{0, 1, 0});
    for (uint32_t i = 0; i < 9; ++i) scene[i] = CreateSceneModel(kSceneFiles[i], i == kSky ? kSkyFlags : kSceneFlags);

    const Vec3& d = MainLightDirection();
    mainLight = GrLightCreate(0, Colour(70, 73, 80), 0.8f);
    if (mainLight != nullptr) {
        GrLightSetDirection(mainLight, d, 0);
        GrLightSetColor(mainLight, Colour(99, 77, 52), 0.35f);
    }
    zone = GrLightZoneCreate(0);
    if (zone != nullptr) {
        lightA = GrLightCreateInZone(zone, 0, Colour(87, 146, 183), 0.553554f);
        if (lightA != nullptr) {
            GrLightSetColor(lightA, Colour(139, 85, 43), 0.503504f);
            GrLightSetDirection(lightA, Vec3{-0.263263f, -0.801802f, -0.177177f}, 0);
        }
        lightB = GrLightCreateInZone(zone, 0, Colour(70, 73, 80), 0.618218f);
        if (lightB != nullptr) GrLightSetDirection(lightB, d, 0);
    }

    PostProcReset();
    PostProcSetParams(1, 0.5f);
    if (scene[kStage] != nullptr) ModelUpdateAnimation(scene[kStage], nullptr, 0.0f, 0);

    // The character spot: the stage's first link point of its key, facing
    // along its direction flattened onto the ground.
    TArray<Vec3> points, directions;
    if (scene[kStage] != nullptr) ModelGetLinkPoints(scene[kStage], kStageLink, &points, &directions);
    if (points.Count() > 0) {
        spot = points[0];
        if (directions.Count() > 0) {
            const Vec3 f = directions[0];
            const float len = std::sqrt(f.x * f.x + f.y * f.y);
            // Dropping z and dividing by the horizontal length keeps the characters upright: a
            // direction of (3, 4, 5) has length 5 on the ground and becomes (0.6, 0.8, 0). A
            // vertical direction has length 0 and leaves the default forward.
            if (len > 0) spotForward = Vec3{f.x / len, f.y / len, 0};
        }
    }
    if (scene[kSpotModel] != nullptr) ModelSetPositionForward(scene[kSpotModel], spot, spotForward);
    // The camera keeps its own copy of the spot, which must be set before any mode other than 0
    // computes a view.
    camera.spot = spot;

    // Creating a child runs that child's code, which may destroy this frame. The handle is copied
    // so that the validity check below needs no member of an object that may be gone.
    const HFrame self = frame;
    if (account != nullptr) {
        FrCreate(self, kStyleScreen, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, reinterpret_cast<uintptr_t>(account),
                 u"ActFrLogin");
    } else {
        ShowSelection();
    }
    if (FrIsValid(self) == 0) return;

    if (const HFrame status = FrCreate(self, 0, UI_PREGAME_CHILD_DNSTAT, LdStatusIndicatorProc, 0, u"DnStat"))
        FrSetOrder(status, 1);
    FrApplyForm(self, u"UiPregame");
    // The timer set below looks at musicReady and, while it is still false, looks again a second
    // later, so a slow download holds up nothing else.
    DnRequestFiles(1, &kMusicFile, kMusicFileFlags);
    DnAddCallback(OnMusicSettled, 0);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kMusicLoop, name);
    SndPlay(name, 0x41);
    FrSetTimer(self, kTimerMusic, 0);

    const HGrDevice device = FrGetDevice();
    GrDeviceSetFog(device, &kFogColour, 1190.0f, 13503.0f);
    GrDeviceSetFadeRange(device, 4999.0f, 5000.0f);
    FrRegisterMsg(self, UI_MSG_TRAVEL_GIVEN_UP);
    FrRegisterMsg(self, UI_MSG_LEAVE_GAME);

    camera.Reset();
    SetMode(0);
}

// Camera -----------------------------------------------------------------------------------

void Pregame::SetMode(uint32_t mode)
{
    camera.SetMode(mode);
    RecomputeOffset();
}

// A chosen character goes before the one being created. The result is null when neither index is
// valid or the place is vacant, so callers that need a model must test it.
UiChModel* Pregame::ShownModel() const
{
    const int32_t index = chosen >= 0 ? chosen : newSlot;
    return index >= 0 && index < int32_t(characters.size()) ? characters[size_t(index)].model : nullptr;
}

// Mode 0 uses a fixed offset. The other modes derive it from the height range of the shown model
// and from how far the camera's near point lies from the spot, so it must run again after a change
// of mode, model, model height or window size.
void Pregame::RecomputeOffset()
{
    if (camera.mode == 0) {
        camera.SetOffsetTarget(-50.0f, 75.0f);
        return;
    }
    float range[2] = {0, 0};
    float height = 0;
    UiChModelGetHeightRange(ShownModel(), range, &height);
    // The horizontal distance from the spot to the near point at the
    // screen's centre, seen through the target camera.
    Vec3 eye, target;
    // Measures with the camera's target state and target field of view, not the moving ones. The
    // result therefore does not shift while the camera is still on its way.
    camera.Compute(true, &eye, &target);
    // The view and projection are replaced only for the measurement. Each push needs its pop
    // below, or later drawing would inherit this camera.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    FrSetPerspective(frame, camera.fov.target, kFarPlane);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, eye, target, Vec3{0, 0, -1});
    Vec3 nearPoint{0, 0, 0};
    GrTransUnproject(&nearPoint, 0, 0.0f, 0.0f);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    // Height is left out on purpose: a near point 30 along x and 40 along y from the spot counts
    // as 50 away, whatever its z.
    const float dx = nearPoint.x - spot.x, dy = nearPoint.y - spot.y;
    camera.SetOffsetTarget(0.0f, PregameCamera::OffsetHeight(camera.mode, std::sqrt(dx * dx + dy * dy), range[0], range[1]));
}

void Pregame::Zoom(float amount)
{
    camera.Zoom(amount);
}

// Locks the pointer at the start of a drag unless that button already holds it. Button 1 goes with
// captured bit 4 and button 2 with bit 2; Drag tests the same two bits.
void Pregame::OnMouseDown(uintptr_t arg)
{
    const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
    if (mouse == nullptr) return;
    if ((mouse->button == 1 && (mouse->captured & 4) == 0) || (mouse->button == 2 && (mouse->captured & 2) == 0))
        FrLockPointer(mouse->button);
}

// Bit 4 turns the camera and bit 2 zooms by vertical movement, and both apply when both are set. A
// y of 0.02 zooms by -15.
void Pregame::Drag(const FrMouseRecord* mouse)
{
    if ((mouse->captured & 4) != 0) camera.Drag(mouse->x, mouse->y);
    if ((mouse->captured & 2) != 0 && mouse->y != 0) Zoom(mouse->y * -750.0f);
}

// Frame time and drawing -------------------------------------------------------------------

void Pregame::OnFrameTime(uintptr_t arg)
{
    const float t = arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f;
    clock += t;
    // The shown model's height can change while it stays chosen, which Choose would not notice.
    // Differences up to 1 are ignored so that the view does not twitch: from 70, a height of 70.8
    // changes nothing, while 71.5 moves the marker and the offset.
    if (UiChModel* model = ShownModel()) {
        float range[2] = {0, 0};
        float height = 0;
        UiChModelGetHeightRange(model, range, &height);
        if (std::fabs(height - shownHeight) > 1.0f) {
            shownHeight = height;
            PlaceMarker(model);
            RecomputeOffset();
        }
    }
    if (mainLight != nullptr) {
        GrLightSetDirection(mainLight, MainLightDirection(), 0);
        GrLightSetColor(mainLight, Colour(99, 77, 52), 0.35f);
        GrLightSetAltColor(mainLight, Colour(70, 73, 80), 0.8f);
    }
    camera.Step(t);
    CompositeUpdate();
    ModelUpdateTime(t);
    PostProcSetParams(1, 0.5f);
    PostProcUpdate(t);
    TArray<HGrModel> models;
    for (const Character& c : characters) {
        if (c.model == nullptr) continue;
        // The array is reused, so it must be emptied for each character; otherwise the models of
        // the earlier ones would be handed over again.
        models.count = 0;
        UiChModelUpdate(c.model, t, &models);
        // Puts the character's models under lightA and lightB. The scene's own models are not
        // added to this zone.
        if (models.Count() > 0 && zone != nullptr) GrModelsSetLightZone(models.Count(), models.Data(), zone);
    }
}

// Draws one view: it sets wind, sound listener and transforms, gathers the models in separate
// lists, attaches each list to its view and hands them to post-processing. Scene models are
// animated here by the viewport's elapsed time; character models were already advanced in
// OnFrameTime.
void Pregame::OnViewport(uintptr_t arg)
{
    const auto* viewport = reinterpret_cast<const FrViewportRecord*>(arg);
    const float dt = viewport != nullptr ? viewport->elapsed : 0.0f;
    const HGrDevice device = FrGetDevice();

    // The wind (the model layer's view origin of the scene's cloth).
    Vec3 wind{std::sin(2.223f * clock), std::sin(3.223f * clock + 0.1243123f), 0};
    const float wl = std::sqrt(wind.x * wind.x + wind.y * wind.y);
    // Two sines of different speed turn the wind about, and scaling keeps its strength at 5.6. At
    // clock 0 the raw vector is (0, 0.124, 0), which becomes (0, 5.6, 0).
    if (wl > 0) wind = Vec3{wind.x / wl * 5.6f, wind.y / wl * 5.6f, 0};
    ModelSetWind(wind);

    Vec3 eye, target;
    camera.Compute(false, &eye, &target);
    // The listener sits at the drawn camera and faces its target, so sound follows the moving view
    // and not the one it is heading for. If eye and target coincide, the facing stays zero instead
    // of dividing by zero.
    Vec3 facing{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float fl = std::sqrt(facing.x * facing.x + facing.y * facing.y + facing.z * facing.z);
    if (fl > 0) facing = Vec3{facing.x / fl, facing.y / fl, facing.z / fl};
    SndSetListener(&eye, &facing);
    GrDeviceFlush(device);

    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    FrSetPerspective(frame, camera.fov.current, kFarPlane);
    const HGrTexture refract = PostProcGetTarget(3);
    // The texture is bound only when the target differs from the last one, which also covers the
    // first frame, since refractTarget starts as null.
    if (refract != refractTarget) {
        refractTarget = refract;
        if (scene[kRefract] != nullptr) ModelSetTexture(scene[kRefract], 5, refract);
    }
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, eye, target, Vec3{0, 0, -1});
    Vec3 ray{0, 1, 0};
    GrTransScreenRay(&ray, 0.0f, 0.0f);
    ModelSetView(eye, ray);

    TArray<HGrModel> list, refracting, sky;
    // Animates a scene model and adds what it has to draw to the list in one step. A model that is
    // not collected in a frame is therefore not advanced either.
    auto collect = [&](uint32_t i, TArray<HGrModel>* into) {
        if (scene[i] != nullptr) ModelUpdateAnimation(scene[i], into, dt, 0);
    };
    collect(kStage, &list);
    if (refract != nullptr) collect(kRefract, &refracting);
    collect(kFixedA, &list);
    collect(kFixedB, &list);
    // Both device conditions must hold for the rich part. Exactly one of the two parts is
    // collected, so they are never drawn on top of each other.
    const bool rich = (GrDeviceGetState(device, 18) & 0x2000) != 0 && GrDeviceGetState(device, 9) >= 2;
    collect(rich ? kPartRich : kPartPlain, &list);
    // Tests chosen and not ShownModel, which would fall back to the character being created. That
    // one stays invisible until UI_PREGAME_MSG_NEW_SHOW chooses it.
    if (chosen >= 0) {
        collect(kSpotModel, &list);
        collect(kMarker, &list);
        // No time passes here because OnFrameTime has already advanced this model; passing dt
        // would run its animation twice.
        if (UiChModel* model = ShownModel()) UiChModelUpdate(model, 0.0f, &list);
    }
    // The lists are attached while the view stack still holds the scene camera. The sky below
    // replaces that view, so this cannot move after it.
    if (list.Count() > 0) GrModelsAttachView(list.Count(), list.Data());
    if (refracting.Count() > 0) GrModelsAttachView(refracting.Count(), refracting.Data());

    // The sky: seen from a camera moved horizontally to the origin.
    collect(kSky, &sky);
    if (sky.Count() > 0) {
        GrTransIdentity(GR_STACK_VIEW);
        // Eye and target are shifted by the same x and y, so the direction stays and only the
        // position is lost. An eye at (100, 200, 50) looking at (100, 300, 40) becomes (0, 0, 50)
        // looking at (0, 100, 40). The sky thus never comes nearer as the camera moves sideways.
        GrTransLookAt(GR_STACK_VIEW, Vec3{0, 0, eye.z}, Vec3{target.x - eye.x, target.y - eye.y, target.z}, Vec3{0, 0, -1});
        GrModelsAttachView(sky.Count(), sky.Data());
        // The sky joins the common list only after it has been attached to its own view, so one
        // render call can draw both.
        list.Append(sky.Data(), sky.Count());
    }
    PostProcRender(list.Count(), list.Data(), refracting.Count(), refracting.Data(), 1, &kFogColour);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// Characters -------------------------------------------------------------------------------

void Pregame::PlaceMarker(UiChModel* model)
{
    TArray<Vec3> points, directions;
    UiChModelGetLinkPoints(model, kCharacterLink, &points, &directions);
    Vec3 p{0, 0, -60}, f{0, 1, 0};
    // Without a link point the marker stays at (0, 0, -60). The views here use (0, 0, -1) as up,
    // so that lies above zero. Unlike the spot's forward, the marker's direction keeps its z part.
    if (points.Count() > 0) p = points[0];
    if (directions.Count() > 0) {
        const Vec3 d = directions[0];
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len > 0) f = Vec3{d.x / len, d.y / len, d.z / len};
    }
    if (scene[kMarker] != nullptr) ModelSetPositionForward(scene[kMarker], p, f);
}

// Adds a character the selection reports: it takes a reference to the model, places it on the
// spot, then sets appearance and equipment from the stored summary. If the summary cannot be
// found, the character stays in the list with its model as it came, so that it can still be
// chosen.
void Pregame::AddCharacter(const UiChSelectAdd* add)
{
    if (add == nullptr || add->summary == nullptr) return;
    Character c;
    c.model = add->model;
    std::memcpy(c.name, add->summary->name, sizeof c.name);
    // All 20 units are copied whatever they hold, so the last one is forced to 0 and a name has at
    // most 19 characters.
    c.name[19] = 0;
    // This reference is given back by RemoveCharacter or ReleaseCharacters.
    UiChModelAddRef(c.model);
    UiChModelSetPlacement(c.model, spot, spotForward);
    characters.push_back(c);
    const int32_t index = int32_t(characters.size()) - 1;

    const uint32_t handle = UiChSummaryFind(add->summary);
    if (handle == 0) {
        char name[64];
        uint32_t n = 0;
        // The log takes plain bytes, so each character outside ASCII is written as a question
        // mark.
        for (uint32_t i = 0; i < 20 && c.name[i] != 0 && n + 1 < sizeof name; ++i)
            name[n++] = c.name[i] < 0x80 ? char(c.name[i]) : '?';
        name[n] = 0;
        LogMsg(LOG_LEVEL_ERROR, "Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
               name);
        return;
    }
    const uint32_t appearance = UiChSummaryGetField(handle, UI_CHSUM_APPEARANCE, 0);
    // Field 4 of the packed value is checked first; above 2 the appearance is not applied and the
    // model keeps the one it has.
    if (CharCliUnpackCharField(appearance, 4) <= 2) UiChModelSetAppearance(c.model, appearance);
    Equip(index, *add->summary);
}

// Finds the files the character's items need and asks for them. If nothing is needed or everything
// is present, the equipment goes on at once; otherwise the character is queued and dressed in a
// stock set, so that it is not shown bare while the files arrive.
void Pregame::Equip(int32_t index, const GcCharSummary& summary)
{
    const uint32_t handle = UiChSummaryFind(&summary);
    if (handle == 0) return;
    std::vector<uint32_t> items;
    const uint32_t count = UiChSummaryGetField(handle, UI_CHSUM_ITEM_COUNT, 0);
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        const uint32_t item = UiChSummaryGetField(handle, UI_CHSUM_ITEM, i);
        if (CompositeIsItem(item) != 0) items.push_back(item);
    }
    std::vector<uint32_t> files;
    if (!items.empty()) CompositeCollectItemFiles(uint32_t(items.size()), items.data(), &files);
    if (!files.empty()) {
        // Present files settle at once; the others are fetched in the
        // background and the equipment is put on at the timer after.
        DnRequestFiles(uint32_t(files.size()), files.data(), kItemFileFlags);
        // The flag must be lowered before the callback is added. Files already present make the
        // callback run straight away, and lowering it afterwards would wipe out that result.
        filesSettled = false;
        DnAddCallback(OnFilesSettled, 0);
    }
    // With others still waiting, a character that needs files joins the queue even if its own are
    // present, because the flag is shared by all of them.
    if (files.empty() || (filesSettled && pending.empty())) {
        ApplyEquipment(index, handle);
        return;
    }
    // Only the first entry starts the timer; OnTimer sets it again for as long as files are
    // missing.
    if (pending.empty()) FrSetTimer(frame, kTimerPending, 1.0f);
    pending.push_back(PendingEquipment{index, summary});
    // The set comes from the summary, failing that from the profession, and failing that it is 1,
    // so the call below never gets set 0.
    uint32_t set = UiChSummaryGetField(handle, UI_CHSUM_VALUE, 0);
    if (set == 0) set = ConstGetProfessionValue(UiChSummaryGetField(handle, UI_CHSUM_PROFESSION, 0));
    if (set == 0) set = 1;
    UiChModelDressInSet(characters[size_t(index)].model, set, kDressColour);
}

// Puts each item of the summary on the model, 32 at most. The handle must come from a successful
// lookup; the index is checked here because queued entries are applied some time after they were
// made.
void Pregame::ApplyEquipment(int32_t index, uint32_t handle)
{
    if (index < 0 || index >= int32_t(characters.size())) return;
    UiChModel* model = characters[size_t(index)].model;
    const uint32_t costume = UiChSummaryGetField(handle, UI_CHSUM_COSTUME, 0);
    const uint32_t count = UiChSummaryGetField(handle, UI_CHSUM_ITEM_COUNT, 0);
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        const uint32_t item = UiChSummaryGetField(handle, UI_CHSUM_ITEM, i);
        const uint32_t kind = CompositeGetKind(item);
        // Items of these two kinds are worn only when the summary's costume field is not 0.
        if ((kind == 17 || kind == 19) && costume == 0) continue;
        if (CompositeIsItem(item) == 0) {
            // The list comes from the server: a composite the model cannot take is left off.
            LogMsg(LOG_LEVEL_ERROR, "UiPregame: character item composite %u is not an item; skipped", item);
            continue;
        }
        UiChModelSetItem(model, item, UiChSummaryGetField(handle, UI_CHSUM_ITEM_SECOND, i),
                         UiChSummaryGetField(handle, UI_CHSUM_ITEM_THIRD, i));
    }
}

// Sets the shown character; an index past the end counts as none. Choosing the same index again
// returns early, so a caller that has changed the model behind an unchanged index must place the
// marker itself.
void Pregame::Choose(int32_t index, bool tellSelection)
{
    if (index >= int32_t(characters.size())) index = -1;
    if (index == chosen) return;
    chosen = index;
    // ShownModel reads chosen, so the marker and the offset can only follow after the assignment
    // above.
    if (UiChModel* model = ShownModel()) PlaceMarker(model);
    RecomputeOffset();
    if (tellSelection && chosen >= 0)
        if (const HFrame selection = Child(UI_PREGAME_CHILD_SELECT))
            FrSendMsg(selection, UI_CHSELECT_MSG_CHOOSE_NAME, reinterpret_cast<uintptr_t>(characters[size_t(chosen)].name),
                      nullptr);
}

// Gives back every model and forgets the indices into the vector. The pending list is left to the
// callers, each of which empties it, because its entries would point at characters that no longer
// exist.
void Pregame::ReleaseCharacters()
{
    chosen = -1;
    newSlot = -1;
    for (Character& c : characters) {
        UiChModelRelease(c.model);
        c.model = nullptr;
    }
    characters.clear();
}

// Erasing moves all later characters down by one, so every stored index above it must follow.
// Removing 1 while 3 is chosen and 2 and 4 are pending leaves 2 chosen and 1 and 3 pending. An
// index of -1, as FindByName returns for an unknown name, is ignored.
void Pregame::RemoveCharacter(int32_t index)
{
    if (index < 0 || index >= int32_t(characters.size())) return;
    if (chosen == index) Choose(-1, false);
    UiChModelRelease(characters[size_t(index)].model);
    characters.erase(characters.begin() + index);
    std::erase_if(pending, [index](const PendingEquipment& p) { return p.index == index; });
    for (PendingEquipment& p : pending)
        if (p.index > index) --p.index;
    if (chosen > index) --chosen;
    if (newSlot == index) newSlot = -1;
    else if (newSlot > index) --newSlot;
}

// Returns the index of the first exact match, upper and lower case distinguished, or -1. The
// comparison ends at the terminator or after 20 units: "Ann" and "Anna" agree for three
// characters, then 0 meets 'a' and they differ.
int32_t Pregame::FindByName(const char16_t* name) const
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < characters.size(); ++i) {
        uint32_t k = 0;
        while (k < 20 && characters[i].name[k] == name[k] && name[k] != 0) ++k;
        if (k == 20 || (characters[i].name[k] == 0 && name[k] == 0)) return int32_t(i);
    }
    return -1;
}

// Prepares the place for a character being created and hides the panels that would cover it. A
// place already in use for creation is kept, so a repeated message makes no second model.
void Pregame::NewSlot()
{
    if (requestedSlot < 0) return;
    for (int32_t id : {UI_PREGAME_CHILD_KIND, UI_PREGAME_CHILD_SELECT})
        if (const HFrame c = Child(id)) {
            FrShow(c, 0);
            FrEnable(c, 0);
        }
    if (newSlot < 0) {
        // The requested place is taken if it is vacant or past the end. If it is occupied, the
        // first vacant place is used, and if there is none, a new one at the end. With places 0
        // and 2 filled and 1 vacant, a request for 0 gets 1.
        int32_t index = requestedSlot;
        if (index < int32_t(characters.size()) && characters[size_t(index)].model != nullptr) {
            index = -1;
            for (size_t i = 0; i < characters.size(); ++i)
                if (characters[i].model == nullptr) {
                    index = int32_t(i);
                    break;
                }
            if (index < 0) index = int32_t(characters.size());
        }
        // A request well past the end also creates the places between: index 4 with two characters
        // grows the vector to 5 and leaves 2 and 3 without a model.
        if (index >= int32_t(characters.size())) characters.resize(size_t(index) + 1);
        UiChModel* model = UiChModelCreate();
        UiChModelAddRef(model);
        UiChModelSetPlacement(model, spot, spotForward);
        characters[size_t(index)].model = model;
        newSlot = index;
    }
    Choose(-1, false);
}

// Ends a creation. If the kind panel is still there it comes back and the new model is released;
// otherwise the selection is shown.
void Pregame::CreationDone()
{
    if (const HFrame kind = Child(UI_PREGAME_CHILD_KIND)) {
        FrShow(kind, 1);
        FrEnable(kind, 1);
        if (newSlot >= 0 && newSlot < int32_t(characters.size())) {
            if (chosen == newSlot) Choose(-1, false);
            UiChModelRelease(characters[size_t(newSlot)].model);
            characters[size_t(newSlot)].model = nullptr;
            const int32_t slot = newSlot;
            // Equipment still waiting for this place would otherwise be put on whatever model
            // takes it next. The place itself is not erased, so the other indices remain valid.
            std::erase_if(pending, [slot](const PendingEquipment& p) { return p.index == slot; });
        }
        newSlot = -1;
        return;
    }
    ShowSelection();
}

void Pregame::ShowKindPanel(int32_t index)
{
    if (const HFrame selection = Child(UI_PREGAME_CHILD_SELECT)) {
        FrEnable(selection, 0);
        FrShow(selection, 0);
    }
    // Stored before the panel is created, because NewSlot reads it as soon as a creation slot is
    // asked for.
    requestedSlot = index;
    FrCreate(frame, kStyleScreen, UI_PREGAME_CHILD_KIND, UiCharKindChoiceProc, 0, u"CharKindChoice");
    if (FrIsValid(frame) != 0) SetMode(0);
}

// Leaves the kind panel for the selection hidden beneath it. The selection is asked which
// character it has chosen, since NewSlot may have dropped the choice here; without an answer the
// index stays -1.
void Pregame::BackToSelection()
{
    DestroyChild(UI_PREGAME_CHILD_KIND);
    RegisterKeys();
    if (const HFrame selection = Child(UI_PREGAME_CHILD_SELECT)) {
        int32_t index = -1;
        FrSendMsg(selection, UI_CHSELECT_MSG_CHOSEN, 0, &index);
        Choose(index, false);
        // Choose returns early when the index is unchanged, so the marker is placed here in any
        // case.
        if (UiChModel* model = ShownModel()) PlaceMarker(model);
        FrShow(selection, 1);
        FrEnable(selection, 1);
    }
    SetMode(3);
}

// Announces the selection, then creates it unless one already exists. The mode is set only if this
// frame survived the creation.
void Pregame::ShowSelection()
{
    FrUiBroadcast<UI_MSG_PREGAME_SELECT_SHOWN>();
    RegisterKeys();
    if (Child(UI_PREGAME_CHILD_SELECT) == 0)
        FrCreate(frame, kStyleScreen, UI_PREGAME_CHILD_SELECT, UiChSelectProc, 0, u"CharSelect");
    if (FrIsValid(frame) != 0) SetMode(3);
}

// Undoes all that followed the login. The timer and the queue go first because they refer to
// characters, and the choice is dropped before the models are released. The old login frame is
// destroyed before a new one takes the same child id.
void Pregame::BackToLogin()
{
    FrKillTimer(frame, kTimerPending);
    pending.clear();
    FrUnregisterAllKeys(frame);
    DestroyChild(UI_PREGAME_CHILD_SELECT);
    DestroyChild(UI_PREGAME_CHILD_KIND);
    Choose(-1, false);
    ReleaseCharacters();
    requestedSlot = -1;
    GcLogout();
    DestroyChild(UI_PREGAME_CHILD_LOGIN);
    FrCreate(frame, kStyleScreen, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, 0, u"ActFrLogin");
    if (FrIsValid(frame) == 0) return;
    SetMode(0);
    FrUiBroadcast<UI_MSG_PREGAME_LOGIN_SHOWN>();
}

// Notes the character to play and passes the password to the login frame. The name must be stored
// before the login begins, since LoggedIn reads it to decide on the timer. At most 19 characters
// are copied, so the cleared buffer keeps its terminator; without a character name nothing is
// played.
void Pregame::LoginNow(const UiPregameLoginNow* login)
{
    ED_ASSERT_MSG(Child(UI_PREGAME_CHILD_SELECT) == 0, "UiPregame: log in at once while the selection is shown");
    if (login == nullptr) return;
    std::memset(autoPlay, 0, sizeof autoPlay);
    if (login->character != nullptr)
        for (size_t i = 0; i + 1 < sizeof autoPlay / sizeof autoPlay[0] && login->character[i] != 0; ++i) autoPlay[i] = login->character[i];
    if (const HFrame frameLogin = Child(UI_PREGAME_CHILD_LOGIN))
        ActFrLoginWithPassword(frameLogin, login->password);
}

void Pregame::LoggedIn()
{
    DestroyChild(UI_PREGAME_CHILD_SELECT);
    if (const HFrame login = Child(UI_PREGAME_CHILD_LOGIN)) {
        // The login remains on screen for the quarter second of its fade, so it is disabled first
        // and takes no more input.
        FrEnable(login, 0);
        FrFadeAlpha(login, FR_FADE_DESTROY, 1.0f, 0.0f, 0.25f);
    }
    ShowSelection();
    if (autoPlay[0] != 0) FrSetTimer(frame, kTimerAutoPlay, 0.0f);
}

// Presses "Play" when the selection has chosen the character the login at
// once named; once only: a later return to the selection stays there.
void Pregame::AutoPlay()
{
    FrKillTimer(frame, kTimerAutoPlay);
    char16_t name[20];
    std::memcpy(name, autoPlay, sizeof name);
    std::memset(autoPlay, 0, sizeof autoPlay);
    if (name[0] == 0) return;
    // The name must belong to the very character that is chosen. With nothing chosen the first
    // test already fails, so a result of -1 for an unknown name cannot pass as a match.
    if (chosen < 0 || FindByName(name) != chosen) {
        LogMsg(LOG_LEVEL_ERROR, "UiPregame: the character the login named is not chosen; the selection stays");
        return;
    }
    const HFrame selection = Child(UI_PREGAME_CHILD_SELECT);
    if (const HFrame play = selection != 0 ? FrGetChildById(selection, UI_CHSEL_PLAY) : 0)
        FrSendMsg(play, CTL_BTN_MSG_CLICK, 0, nullptr);
}

// Several of these frames can exist together: the selection stays hidden under the kind panel, and
// the login may still be fading when the selection appears. Testing from the innermost screen
// outwards gives the one in use.
uint32_t Pregame::ScreenCode() const
{
    if (Child(UI_PREGAME_CHILD_KIND) != 0) return UI_PREGAME_SCREEN_KIND;
    if (Child(UI_PREGAME_CHILD_SELECT) != 0) return UI_PREGAME_SCREEN_SELECT;
    if (Child(UI_PREGAME_CHILD_LOGIN) != 0) return UI_PREGAME_SCREEN_LOGIN;
    return UI_PREGAME_SCREEN_NONE;
}

// Shows or hides the screen currently in use. Hiding the selection also drops the choice, so that
// the character and its marker leave the stage; showing it puts the saved choice back.
void Pregame::ShowScreen(uint32_t show)
{
    const uint32_t code = ScreenCode();
    const int32_t id = code == UI_PREGAME_SCREEN_KIND     ? UI_PREGAME_CHILD_KIND
                       : code == UI_PREGAME_SCREEN_SELECT ? UI_PREGAME_CHILD_SELECT
                       : code == UI_PREGAME_SCREEN_LOGIN  ? UI_PREGAME_CHILD_LOGIN
                                                          : -1;
    if (id < 0) return;
    if (id == UI_PREGAME_CHILD_SELECT) {
        if (show == 0) {
            savedChosen = chosen;
            Choose(-1, false);
        } else {
            Choose(savedChosen, false);
        }
    }
    FrShow(Child(id), show != 0 ? 1 : 0);
}

// Messages ---------------------------------------------------------------------------------

bool Pregame::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CREATED:
        return CtlAfterBase(record, arg, out, result, [this] { Create(); });
    case FR_MSG_MOUSE_RAW:
        if (arg != 0) Drag(reinterpret_cast<const FrMouseRecord*>(arg));
        return false;
    case FR_MSG_WHEEL:
        // The wheel record carries its signed step in the button field, hence the cast before
        // scaling: 120 zooms by -13.75. In mode 0 the wheel does nothing.
        if (arg != 0 && camera.mode != 0)
            Zoom(float(int32_t(reinterpret_cast<const FrMouseRecord*>(arg)->button)) * -0.114583336f);
        return false;
    case UI_PREGAME_MSG_CREATION_DONE: CreationDone(); return true;
    case UI_PREGAME_MSG_CREATION_SLOT: NewSlot(); return true;
    case UI_PREGAME_MSG_NEW_HEIGHT:
    case UI_PREGAME_MSG_NEW_EXTENT: {
        float range[2] = {0, 0};
        float height = 0;
        UiChModel* model = newSlot >= 0 && newSlot < int32_t(characters.size()) ? characters[size_t(newSlot)].model : nullptr;
        UiChModelGetHeightRange(model, range, &height);
        if (out != nullptr) {
            // The receiver's buffer depends on the message: one float for the height, two for the
            // extent.
            if (record->message == UI_PREGAME_MSG_NEW_HEIGHT) *static_cast<float*>(out) = height;
            else std::memcpy(out, range, sizeof range);
        }
        return true;
    }
    case UI_PREGAME_MSG_NEW_APPEARANCE:
        if (newSlot >= 0 && newSlot < int32_t(characters.size()))
            UiChModelSetAppearance(characters[size_t(newSlot)].model, uint32_t(arg));
        return true;
    case UI_PREGAME_MSG_NEW_ITEM:
        if (arg != 0 && newSlot >= 0 && newSlot < int32_t(characters.size())) {
            const auto* item = reinterpret_cast<const uint32_t*>(arg);
            // Item 0 is the doll's "nothing on this slot kind" (it clears
            // every kind before it dresses a changed model): nothing to put
            // on, and the composites take no item 0.
            if (item[0] != 0) UiChModelSetItem(characters[size_t(newSlot)].model, item[0], item[1], 0);
        }
        return true;
    case UI_PREGAME_MSG_NEW_SHOW: Choose(arg != 0 ? newSlot : -1, false); return true;
    case UI_PREGAME_MSG_NEW_SLOT:
        if (out != nullptr) *static_cast<int32_t*>(out) = newSlot;
        return true;
    case UI_PREGAME_MSG_SCREEN:
        if (out != nullptr) *static_cast<uint32_t*>(out) = ScreenCode();
        return true;
    case UI_PREGAME_MSG_LOGIN_NOW: LoginNow(reinterpret_cast<const UiPregameLoginNow*>(arg)); return true;
    case UI_PREGAME_MSG_LOGGED_IN: LoggedIn(); return true;
    case UI_PREGAME_MSG_CAMERA:
        // Modes run from 0 to 3; a larger value is ignored.
        if (arg <= 3) SetMode(uint32_t(arg));
        return true;
    case UI_PREGAME_MSG_SELECT_67:
        if (const HFrame selection = Child(UI_PREGAME_CHILD_SELECT)) FrSendMsg(selection, UI_CHSELECT_MSG_67, arg, out);
        return true;
    case UI_PREGAME_MSG_SHOW_SCREEN: ShowScreen(uint32_t(arg)); return true;
    case UI_MSG_LEAVE_GAME: {
        const auto* leave = FrUiArg<UI_MSG_LEAVE_GAME>(arg);
        // Only a nonzero first word leads back to the login. The broadcast made below when travel
        // is given up carries 0, so this frame takes no action on it.
        if (leave != nullptr && leave->w[0] != 0) {
            if (Child(UI_PREGAME_CHILD_KIND) != 0) {
                DestroyChild(UI_PREGAME_CHILD_SELECT);
                ShowSelection();
            }
            BackToLogin();
        }
        return true;
    }
    case UI_MSG_TRAVEL_GIVEN_UP: {
        const uint32_t leave[2] = {0, 0};
        FrUiBroadcast<UI_MSG_LEAVE_GAME>(leave);
        return true;
    }
    default: return false;
    }
}

// Turns the children's notes into actions here or into this frame's own notes to its parent. A
// finished login is only reported upwards; the selection appears when UI_PREGAME_MSG_LOGGED_IN
// arrives.
void Pregame::OnChildNotify(const FrNotifyRecord* n)
{
    switch (n->childId) {
    case UI_PREGAME_CHILD_LOGIN:
        if (n->code == ACT_FR_LOGIN_DONE) FrNotifyParent(frame, UI_PREGAME_NOTE_LOGGED_IN, n->arg, 0);
        else if (n->code == ACT_FR_LOGIN_CREATE_ACCOUNT) FrNotifyParent(frame, UI_PREGAME_NOTE_CREATE_ACCOUNT, n->arg, 0);
        else if (n->code == ACT_FR_LOGIN_FORGOT_PASSWORD) FrNotifyParent(frame, UI_PREGAME_NOTE_FORGOT_PASSWORD, 0, 0);
        break;
    case UI_PREGAME_CHILD_SELECT:
        switch (n->code) {
        case 6: FrNotifyParent(frame, UI_PREGAME_NOTE_EDIT_ACCOUNT, 0, 0); break;
        case 7: AddCharacter(reinterpret_cast<const UiChSelectAdd*>(n->arg)); break;
        case 8: ShowKindPanel(int32_t(n->arg)); break;
        case 9:
            // The queue must be emptied together with the characters, because its entries are
            // indices into them.
            pending.clear();
            ReleaseCharacters();
            break;
        case 10: RemoveCharacter(FindByName(reinterpret_cast<const char16_t*>(n->arg))); break;
        case 11: BackToLogin(); break;
        case 13:
            if (n->arg != 0) {
                // A rename: the argument holds two names of 20 units each, the present one first
                // and the new one directly after it. An unknown present name changes nothing.
                const auto* names = reinterpret_cast<const char16_t*>(n->arg);
                const int32_t index = FindByName(names);
                if (index >= 0) {
                    std::memcpy(characters[size_t(index)].name, names + 20, sizeof characters[0].name);
                    characters[size_t(index)].name[19] = 0;
                }
            }
            break;
        case 14: FrNotifyParent(frame, UI_PREGAME_NOTE_PLAY, n->arg, 0); break;
        // The selection made this choice itself, so it is not told about it again. An unknown name
        // leaves nothing chosen.
        case 15: Choose(FindByName(reinterpret_cast<const char16_t*>(n->arg)), false); break;
        case 16: FrNotifyParent(frame, UI_PREGAME_NOTE_ACCOUNT_NAME, n->arg, 0); break;
        default: break;
        }
        break;
    case UI_PREGAME_CHILD_KIND:
        if (n->code == 6) BackToSelection();
        else if (n->code == 7) FrNotifyParent(frame, UI_PREGAME_NOTE_CHAR_SCREEN, n->arg, 0);
        break;
    default: break;
    }
}

void Pregame::OnTimer(const FrTimerMsg* timer)
{
    if (timer == nullptr) return;
    if (timer->id == kTimerAutoPlay) {
        AutoPlay();
    } else if (timer->id == kTimerPending) {
        // Files are still on their way: look again in a second, but only while someone is waiting.
        // A queue emptied in the meantime lets the timer lapse.
        if (!filesSettled) {
            if (!pending.empty()) FrSetTimer(frame, kTimerPending, 1.0f);
            return;
        }
        std::vector<PendingEquipment> ready;
        // The queue is taken over whole before it is worked through, so pending is already empty
        // when the equipment goes on. Each summary is looked up again, and an entry whose summary
        // is gone is skipped.
        ready.swap(pending);
        for (const PendingEquipment& p : ready)
            if (const uint32_t handle = UiChSummaryFind(&p.summary)) ApplyEquipment(p.index, handle);
    } else if (timer->id == kTimerMusic) {
        if (!musicReady) {
            FrSetTimer(frame, kTimerMusic, 1.0f);
            return;
        }
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(kMusicFile, name);
        SndPlay(name, 0x43);
    }
}

} // namespace

uint32_t UiPregameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Pregame>::Proc(record, arg, out);
}
