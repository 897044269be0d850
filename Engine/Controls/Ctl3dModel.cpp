// The 3-D model control and the drag model (see Ctl3dModel.h).
//
// The 3-D model control's instance lives in its procedure slot
// (CtlInstance); it owns its light, its light zone and its model. The Gr
// models of the model's current state belong to the model: the control only
// lists them for drawing.
// Main event context's thread only.
#include "Engine/Controls/Ctl3dModel.h"

#include <atomic>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/Model.h"

namespace {

// Messages store a camera, a light and a model in the control, and the custom draw message then
// renders them through Draw with the frame's elapsed time. The setters and Draw share the list of
// Gr models, which is refilled at each animation update and is valid only while the model it came
// from is open. Model and light may arrive in either order, since Draw checks for both. The drag
// model is simpler: a plain procedure that keeps one model handle and adds it to the frame's
// content when that is built. The wrapper functions at the end pack their arguments and send the
// matching message.
constexpr float kFieldOfView = 0.5235988f;   // 30 degrees
constexpr float kDistance = 1000.0f;
constexpr uint32_t kModelFlags = 0x32;
constexpr uint32_t kClearDepth = 2;
constexpr uint32_t kModelLayerMask = 0x20;   // layer 5 (built together with 4)
constexpr uint32_t kModelLayer = 4;

// Shared by all controls of this kind, so the error is logged once per process and not once per
// frame.
std::atomic<bool> g_loggedNoDraw{false};

// Packs three bytes into 0x00RRGGBB: {0x12, 0x34, 0x56} gives 0x00123456. It undoes the split made
// in Ctl3dModelSetLight.
uint32_t ColourWord(const uint8_t* rgb)
{
    return (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

class CCtl3dModel : public CtlInstanceOps {
public:
    CCtl3dModel() { ArrayInitHint(&m_models, 64); }
    ~CCtl3dModel() override { ArrayFree(&m_models); }

    void OnAttach(const uintptr_t*) override { FrRegisterMsg(frame, FR_MSG_CUSTOM_DRAW); }
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HGrModel* Models() const { return static_cast<HGrModel*>(m_models.data); }
    void SetLight(const Ctl3dModelLight* light);
    void SetModel(const char16_t* name);
    void Draw(const FrViewportRecord* viewport);

    // Eye and target both start at the origin, so there is no viewing direction until at least one
    // of them has been set to another point.
    Vec3 m_eye{0.0f, 0.0f, 0.0f};
    Vec3 m_target{0.0f, 0.0f, 0.0f};
    HGrLight m_light = nullptr;
    HGrLightZone m_zone = nullptr;
    HModel m_model = nullptr;
    // Handles borrowed from m_model. The count must go back to 0 whenever that model is closed, or
    // the list would name models that went with it.
    Array m_models;
};

// Releases the owned handles, some of which may still be null if no light or model was ever set.
// The list's storage stays until the destructor frees it.
void CCtl3dModel::OnDetach()
{
    HandleCloseSafe(m_light);
    HandleCloseSafe(m_zone);
    HandleCloseSafe(m_model);
    m_light = nullptr;
    m_zone = nullptr;
    m_model = nullptr;
    m_models.count = 0;
}

// Replaces the light. With both intensities 0 the control is left without one, and Draw shows
// nothing until another light is sent; the previous zone is then kept until the next light or the
// detach.
void CCtl3dModel::SetLight(const Ctl3dModelLight* light)
{
    HandleCloseSafe(m_light);
    m_light = nullptr;
    if (light->intensityA == 0.0f && light->intensityB == 0.0f) return;
    const HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    HandleCloseSafe(m_zone);
    m_zone = zone;
    // The light is made inside the new zone, the same zone that Draw gives to the models, so the
    // two must be replaced together.
    m_light = GrLightCreateInZone(m_zone, GR_LIGHT_DIRECTIONAL, ColourWord(light->colourA), light->intensityA);
    const Vec3 direction{light->direction[0], light->direction[1], light->direction[2]};
    GrLightSetDirection(m_light, direction, 0);
    GrLightSetColor(m_light, ColourWord(light->colourB), light->intensityB);
    GrLightDisable(m_light);
}

void CCtl3dModel::SetModel(const char16_t* name)
{
    ED_ASSERT_MSG(name != nullptr, "3-D model control: no model name");
    // The old model goes before the new one is made, so a failed load leaves the control empty and
    // does not keep showing the old model.
    HandleCloseSafe(m_model);
    m_model = nullptr;
    m_models.count = 0;
    const float position[3] = {0.0f, 0.0f, 0.0f};
    const HModel model = ModelCreate(name, position, kModelFlags, nullptr);
    if (model == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "3-D model control: model \"%S\" could not be made", name);
        return;
    }
    GrTransIdentity(GR_STACK_MODEL);
    // A step of 0 seconds fills the list without moving the animation on.
    ModelUpdateAnimation(model, &m_models, 0.0f, 0);
    if (m_models.count == 0) {
        // Model files are data: one that yields nothing to draw leaves the control without a model.
        LogMsg(LOG_LEVEL_ERROR, "3-D model control: model \"%S\" has nothing to draw", name);
        HandleClose(model);
        return;
    }
    // Stored only once the list is known to hold something, which is also what makes Models()[0]
    // valid on the next line.
    m_model = model;
    GrModelSetTransform(Models()[0], 0);
}

void CCtl3dModel::Draw(const FrViewportRecord* viewport)
{
    if (FrTestStyle(frame, FR_STYLE_CLIP) == 0) return;
    if (m_model == nullptr || m_light == nullptr) {
        // A light with both intensities 0 or a model that could not be made
        // leaves nothing to draw with until the caller gives a new one.
        if (!g_loggedNoDraw.exchange(true)) LogMsg(LOG_LEVEL_ERROR, "3-D model control: drawn without a model or a light");
        return;
    }
    const HGrDevice device = FrGetDevice();
    // The list is emptied before each update, so handles from the last frame are not drawn again.
    m_models.count = 0;
    ModelUpdateAnimation(m_model, &m_models, viewport->elapsed, 0);
    // Both stacks are pushed here and popped at the end, so the control's camera does not leak
    // into the rest of the interface. A return added between the two would leave them unbalanced.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_VIEW);
    // The up vector is (0, 0, -1): in this space up is towards negative z.
    GrTransLookAt(GR_STACK_VIEW, m_eye, m_target, Vec3{0.0f, 0.0f, -1.0f});
    FrSetPerspective(frame, kFieldOfView, kDistance);
    GrModelsAttachView(m_models.count, Models());
    GrModelsSetLightZone(m_models.count, Models(), m_zone);
    const uint32_t black = 0;
    // Only depth is cleared, so the model is not hidden by depth written earlier, while the
    // picture already drawn stays behind it.
    GrDeviceClear(device, kClearDepth, &black);
    GrLightEnable(m_light);
    // The fog settings are saved around the render because the lines below replace them.
    GrDevicePushFog(device);
    GrDeviceSetFog(device, &black, 0.0f, 0.0f);
    GrDeviceSetFadeRange(device, 0.0f, 0.0f);
    GrDeviceRender(nullptr, m_models.count, Models(), 0);
    GrLightDisable(m_light);
    GrDevicePopFog(device);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_VIEW, 1);
}

// Eye and target are copied out of the caller's floats, so those need to last only for the call.
// The return value is false for every message, handled or not.
bool CCtl3dModel::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CUSTOM_DRAW: Draw(reinterpret_cast<const FrViewportRecord*>(arg)); break;
    case CTL_3D_MODEL_MSG_EYE: {
        const auto* const p = reinterpret_cast<const float*>(arg);
        m_eye = Vec3{p[0], p[1], p[2]};
        break;
    }
    case CTL_3D_MODEL_MSG_TARGET: {
        const auto* const p = reinterpret_cast<const float*>(arg);
        m_target = Vec3{p[0], p[1], p[2]};
        break;
    }
    case CTL_3D_MODEL_MSG_LIGHT: SetLight(reinterpret_cast<const Ctl3dModelLight*>(arg)); break;
    case CTL_3D_MODEL_MSG_MODEL: SetModel(reinterpret_cast<const char16_t*>(arg)); break;
    case CTL_3D_MODEL_MSG_SEQUENCE: {
        const auto* const s = reinterpret_cast<const Ctl3dModelSequenceArg*>(arg);
        // A sequence sent while there is no model is dropped and not remembered, so the model must
        // be set first.
        if (m_model != nullptr) ModelSetSequenceById(m_model, s->sequenceId, s->flags);
        break;
    }
    default: break;
    }
    return false;
}

// The drag model's instance: the model shown.
struct DragModel {
    // A handle of its own, duplicated from the caller's, who can close theirs at any time.
    HGrModel model = nullptr;
};

// A null model clears the one shown. The frame is invalidated in both cases so that its content is
// built again.
void DragModelSet(HFrame frame, DragModel* instance, HGrModel model)
{
    HandleCloseSafe(instance->model);
    instance->model = model != nullptr ? HandleDuplicate(model) : nullptr;
    FrInvalidate(frame);
}

} // namespace

uint32_t Ctl3dModelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCtl3dModel>::Proc(record, arg, out);
}

uint32_t CtlDragModelProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    // Null until the attach message has stored an instance and again after detach, hence the
    // checks below.
    auto* const instance =
        CtlInstanceOf<DragModel>(record);
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (instance != nullptr && instance->model != nullptr && (build->layers & kModelLayerMask) != 0)
            FrAddModels(record->frame, 1, &instance->model, kModelLayer);
        break;
    }
    case FR_MSG_ATTACH: {
        auto* const created = new DragModel();
        *record->param = reinterpret_cast<uintptr_t>(created);
        FrSetMouseFlags(record->frame, 0, ~0u);
        const auto* const param = reinterpret_cast<const uintptr_t*>(arg);
        // Two steps of indirection: arg points to the creation parameter, and that parameter is
        // itself the address of a model handle.
        if (param != nullptr && *param != 0) DragModelSet(record->frame, created, *reinterpret_cast<const HGrModel*>(*param));
        break;
    }
    case FR_MSG_DETACH:
        if (instance != nullptr) {
            HandleCloseSafe(instance->model);
            delete instance;
            *record->param = 0;
        }
        break;
    case CTL_DRAG_MODEL_MSG_SET:
        ED_ASSERT_MSG(instance != nullptr, "drag model: no instance");
        // To clear the model the caller passes the address of a null handle; arg itself must not
        // be 0.
        DragModelSet(record->frame, instance, *reinterpret_cast<const HGrModel*>(arg));
        break;
    default: break;
    }
    return 0;
}

void Ctl3dModelSetEye(HFrame control, const float* position)
{
    FrSendMsg(control, CTL_3D_MODEL_MSG_EYE, reinterpret_cast<uintptr_t>(position), nullptr);
}

// Splits each colour word into bytes and drops its top byte: 0xFF123456 becomes {0x12, 0x34,
// 0x56}.
void Ctl3dModelSetLight(HFrame control, const float* direction, uint32_t colourA, float intensityA, uint32_t colourB,
                        float intensityB)
{
    auto bytes = [](uint32_t colour, uint8_t* rgb) {
        rgb[0] = static_cast<uint8_t>(colour >> 16);
        rgb[1] = static_cast<uint8_t>(colour >> 8);
        rgb[2] = static_cast<uint8_t>(colour);
    };
    // Lives on the stack, which is enough because SetLight reads the values during the call and
    // keeps no pointer to the record.
    Ctl3dModelLight light = {};
    bytes(colourB, light.colourB);
    light.intensityB = intensityB;
    light.direction[0] = direction[0];
    light.direction[1] = direction[1];
    light.direction[2] = direction[2];
    bytes(colourA, light.colourA);
    light.intensityA = intensityA;
    FrSendMsg(control, CTL_3D_MODEL_MSG_LIGHT, reinterpret_cast<uintptr_t>(&light), nullptr);
}

void Ctl3dModelSetModel(HFrame control, const char16_t* name)
{
    FrSendMsg(control, CTL_3D_MODEL_MSG_MODEL, reinterpret_cast<uintptr_t>(name), nullptr);
}

void Ctl3dModelSequence(HFrame control, uint32_t sequenceId, uint32_t flags)
{
    // The struct holds flags first and the id second, the reverse of this function's parameters.
    const Ctl3dModelSequenceArg sequence{flags, sequenceId};
    FrSendMsg(control, CTL_3D_MODEL_MSG_SEQUENCE, reinterpret_cast<uintptr_t>(&sequence), nullptr);
}
