// UiChSelector: the character selector (child 21 "Selector" of the
// selection screen): one card of the card selection control per slot, each
// showing a live portrait of its character (the model drawn into one of
// eight 128 x 128 targets every frame, over a background of the place where
// the character last was); an empty slot shows the plain card (164398).
// Without render-to-texture no target is kept and the cards stay plain.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiChModel.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiChSummary.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"

namespace {

// Keeps a list of slots in step with the cards of a child control and repaints the visible cards
// from live models. Messages from the parent add, remove, rename and select slots, and a card
// choice travels back up as notification 7 with the slot's name and index. On each frame-time
// message every filled slot in view is drawn into the next target of a ring, and that target's
// material is handed to its card. The portrait functions at the end share the transform stacks:
// UiPortraitCamera pushes, UiPortraitBackdrop works in between, and UiPortraitRender pops, so they
// must run in that order.
constexpr uint32_t kEmptyCard = 164398;
constexpr uint32_t kStrip = 200570;
constexpr uint32_t kTargets = 8;
constexpr uint32_t kTargetSize = 128;
constexpr uint32_t kHeadLink = 39456;
constexpr float kPortraitFov = 0.21055f;
constexpr uint32_t kRenderToTexture = 0x10000;

// Indexed by region 0 to 26. UiChSelectorBackground clamps to this range before reading, so a
// longer or shorter table needs that check changed too. The fallback region 7 gives 164404.
constexpr uint32_t kRegionTextures[27] = {164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
                                          164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
                                          283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400};

Vec3 Normalised(const Vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector yields the z axis instead of dividing by zero.
    return length > 0 ? Vec3{v.x / length, v.y / length, v.z / length} : Vec3{0, 0, 1};
}

struct Vertex {
    float position[3];
    float uv[2];
};

// Returns null when the texture cannot be loaded. Otherwise the caller owns the material and must
// close it; the local texture handle is closed here as soon as the material has been made.
HGrMaterial TextureMaterial(uint32_t fileId, uint32_t textureFlags)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    HGrTexture texture = GrTextureLoad(name, textureFlags);
    if (texture == nullptr) return nullptr;
    const uint32_t op = 7, layer = 18;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    return material;
}

// A textured quad over rect at depth z.
HGrModel QuadModel(const float* rect, float z, HGrMaterial material)
{
    // A failed TextureMaterial can be passed straight in: null in gives null out, and callers
    // treat a null model as nothing to draw.
    if (material == nullptr) return nullptr;
    // The v coordinate runs against y: the rect[1] edge gets v = 1 and the rect[3] edge v = 0. The
    // two triangles share the diagonal from corner 0 to corner 2.
    const Vertex vertices[4] = {{{rect[0], rect[1], z}, {0, 1}},
                                {{rect[2], rect[1], z}, {1, 1}},
                                {{rect[2], rect[3], z}, {1, 0}},
                                {{rect[0], rect[3], z}, {0, 0}}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, vertices, 6, indices, 0);
    if (geoset == nullptr) return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    // Cached while its slot lives: the device may still hold it for drawing.
    if (model != nullptr) GrModelsCache(1, &model);
    return model;
}

// One filled slot. It holds a copy of the summary, a counted reference to the model and its own
// background; Destroy gives back the last two. Model and background may each be null.
struct Slot {
    GcCharSummary summary{};
    UiChModel* model = nullptr;
    HGrModel background = nullptr;
};

// The index in slots is also the card's index in the card control, so both must grow and clear
// together. An empty slot is a null entry, not a missing one.
class Selector : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        // Loaded before any slot can be added, because AddSlot gives this material to every new
        // card.
        emptyCard = TextureMaterial(kEmptyCard, 32);
        CreateTargets();
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CREATED: {
            return CtlAfterBase(record, arg, out, result, [&] {
                // The first six values are the card control's parameters; the
                // last two are not read.
                static const struct {
                    UiCardSelectParams params;
                    float extra[2];
                } create = {{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8}, {0.0f, 1.0f}};
                // The card control is child 0, the id that Cards() looks up and OnChildNotify
                // checks.
                FrCreate(frame, 128, 0, UiCardSelect, reinterpret_cast<uintptr_t>(&create), u"Cards");
                // Without this registration OnFrameTime would not drive RenderPortraits and the
                // portraits would not be drawn.
                FrRegisterMsg(frame, FR_MSG_FRAME_TIME);
            });
        }
        case UI_CHSELECTOR_MSG_ADD: AddSlot(reinterpret_cast<const UiChSelectAdd*>(arg)); return true;
        case UI_CHSELECTOR_MSG_CLEAR:
            // The cards go first, while the slots they index still exist; OnChildNotify asserts
            // that a reported index lies within slots.
            if (const HFrame c = Cards()) FrSendMsg(c, UI_CARD_MSG_CLEAR, 0, nullptr);
            for (Slot* slot : slots) Destroy(slot);
            slots.clear();
            return true;
        case UI_CHSELECTOR_MSG_SELECT: SelectName(reinterpret_cast<const char16_t*>(arg)); return true;
        case UI_CHSELECTOR_MSG_SELECTED: {
            // Stays -1 if there is no card control to answer.
            int32_t index = -1;
            if (const HFrame c = Cards()) FrSendMsg(c, UI_CARD_MSG_SELECTED, 0, &index);
            if (out != nullptr) *static_cast<int32_t*>(out) = index;
            return true;
        }
        case UI_CHSELECTOR_MSG_REMOVE: Remove(reinterpret_cast<const char16_t*>(arg)); return true;
        case UI_CHSELECTOR_MSG_RENAME: {
            const auto* r = reinterpret_cast<const UiChSelectRenamed*>(arg);
            if (r == nullptr) return true;
            const int32_t i = Find(r->oldName);
            // Only the stored name changes. The card keeps its index and its portrait, since
            // neither depends on the name.
            if (i >= 0) std::memcpy(slots[size_t(i)]->summary.name, r->newName, sizeof r->newName);
            return true;
        }
        default: return false;
        }
    }

    void OnDetach() override
    {
        // Slots go before the shared materials and targets. No message is sent to the cards here,
        // unlike in the clear message.
        for (Slot* slot : slots) Destroy(slot);
        slots.clear();
        HandleCloseSafe(emptyCard);
        HandleCloseSafe(strip);
        ReleaseTargets();
    }

    void OnShow(uintptr_t shown) override
    {
        if (shown != 0)
            if (const HFrame c = Cards()) FrSendMsg(c, UI_CARD_MSG_REVEAL, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->childId != 0 || n->code != UI_CARD_NOTE_CHOSEN || n->arg == 0) return;
        const auto* note = reinterpret_cast<const UiCardNote*>(n->arg);
        ED_ASSERT_MSG(note->index >= 0 && size_t(note->index) < slots.size(), "UiChSelector: selection beyond the slots");
        const Slot* slot = slots[size_t(note->index)];
        // Both the note and the name inside it are borrowed: the note is on the stack and the name
        // points into the slot's summary. A receiver that needs them after the call must copy
        // them.
        UiChSelectorNote up{slot != nullptr ? slot->summary.name : nullptr, note->value, note->index};
        FrNotifyParent(frame, 7, reinterpret_cast<uintptr_t>(&up), 0);
    }

    void OnBuildContent(uintptr_t) override { BuildStrip(); }
    void OnFrameTime(uintptr_t) override { RenderPortraits(); }

private:
    std::vector<Slot*> slots;
    HGrMaterial emptyCard = nullptr;
    HGrModel strip = nullptr;
    // Parallel arrays: targetMaterials[i] shows the picture in targets[i].
    HGrTexture targets[kTargets] = {};
    HGrMaterial targetMaterials[kTargets] = {};
    // The target used last, not the next free one: RenderPortraits advances it before drawing, so
    // the very first portrait goes to target 1.
    uint32_t nextTarget = 0;
    // True only once all eight targets and their materials exist; there is no partial mode.
    bool portraitsEnabled = false;

    HFrame Cards() const { return FrGetChildById(frame, 0); }

    void CreateTargets()
    {
        const HGrDevice device = FrGetDevice();
        if (device == nullptr || (GrDeviceGetState(device, 18) & kRenderToTexture) == 0) return;
        bool ok = GrDeviceFlush(device) != 0;
        const ImgSize size = {kTargetSize, kTargetSize};
        for (uint32_t i = 0; ok && i < kTargets; ++i) {
            targets[i] = GrTextureCreateTarget(&size, 1);
            if (targets[i] == nullptr) {
                ok = false;
                break;
            }
            // Each new target is bound and flushed at once, so that a device that cannot use it
            // fails here and not while portraits are being drawn.
            GrDeviceSetRenderTarget(device, targets[i], 0);
            if (GrDeviceFlush(device) == 0) {
                ok = false;
                break;
            }
            const uint32_t op = 7, layer = 18;
            targetMaterials[i] = GrMaterialCreate(1, &targets[i], &op, &layer, nullptr, nullptr, 0x3E0, 0);
            if (targetMaterials[i] == nullptr) ok = false;
        }
        // Reached after a failure as well, since the loop only breaks. The device must be off the
        // portrait target before ReleaseTargets closes it.
        GrDeviceSetRenderTarget(device, nullptr, 1);
        if (GrDeviceFlush(device) == 0) ok = false;
        if (!ok) {
            LogMsg(LOG_LEVEL_ERROR, "UiChSelector: no portrait targets; the cards stay plain");
            ReleaseTargets();
            return;
        }
        portraitsEnabled = true;
    }

    void ReleaseTargets()
    {
        // Also called for a half-built set, so it passes null handles to HandleCloseSafe. Clearing
        // the pointers makes a second call harmless, as happens when creation fails and OnDetach
        // runs later.
        for (uint32_t i = 0; i < kTargets; ++i) {
            HandleCloseSafe(targetMaterials[i]);
            HandleCloseSafe(targets[i]);
            targetMaterials[i] = nullptr;
            targets[i] = nullptr;
        }
        portraitsEnabled = false;
    }

    void Destroy(Slot* slot)
    {
        if (slot == nullptr) return;
        if (slot->model != nullptr) UiChModelRelease(slot->model);
        if (slot->background != nullptr) {
            // QuadModel put the background in the model cache, so it is taken out before its
            // handle is closed.
            GrModelsUncache(1, &slot->background);
            HandleClose(slot->background);
        }
        delete slot;
    }

    // A null argument or null summary adds an empty slot. The model gets its own reference, so the
    // sender may release its own afterwards.
    void AddSlot(const UiChSelectAdd* add)
    {
        Slot* slot = nullptr;
        if (add != nullptr && add->summary != nullptr) {
            slot = new Slot;
            slot->summary = *add->summary;
            slot->model = add->model;
            if (slot->model != nullptr) UiChModelAddRef(slot->model);
            // Matches the -1 to 1 extent of the orthographic view in UiPortraitBackdrop, so the
            // quad covers the whole target.
            const float rect[4] = {-1, -1, 1, 1};
            HGrMaterial material = TextureMaterial(UiChSelectorBackground(&slot->summary), 0);
            // Halfway into the orthographic view's depth, clear of its planes.
            slot->background = QuadModel(rect, 0.5f, material);
            HandleCloseSafe(material);
        }
        // Stored before the card is added, so the new card's index is already valid if the card
        // control reports on it.
        slots.push_back(slot);
        const struct {
            UiCardAdd card;
            float repeated[4];
        } record = {{1, emptyCard, {0, 0}, {1, 1}}, {0, 0, 1, 1}};
        if (const HFrame c = Cards()) FrSendMsg(c, UI_CARD_MSG_ADD, reinterpret_cast<uintptr_t>(&record), nullptr);
    }

    // Exact comparison, first match wins. Gives -1 for a null or unknown name; empty slots are
    // skipped.
    int32_t Find(const char16_t* name) const
    {
        if (name == nullptr) return -1;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i] == nullptr) continue;
            if (std::u16string_view(slots[i]->summary.name, std::char_traits<char16_t>::length(slots[i]->summary.name) < 20
                                                                  ? std::char_traits<char16_t>::length(slots[i]->summary.name)
                                                                  : 20) == std::u16string_view(name))
                return int32_t(i);
        }
        return -1;
    }

    void SelectName(const char16_t* name)
    {
        const HFrame c = Cards();
        if (c == 0) return;
        if (name == nullptr) {
            // Index -1 stands for no selection. A name that is not found sends nothing, so the
            // current selection stays.
            FrSendMsg(c, UI_CARD_MSG_SELECT, uintptr_t(intptr_t(-1)), nullptr);
            return;
        }
        const int32_t i = Find(name);
        if (i >= 0) FrSendMsg(c, UI_CARD_MSG_SELECT, uintptr_t(i), nullptr);
    }

    void Remove(const char16_t* name)
    {
        const int32_t i = Find(name);
        if (i < 0) return;
        Destroy(slots[size_t(i)]);
        // The entry is emptied, not erased, so later indices still match their cards: after
        // removing slot 2 of 5, card 3 still belongs to slots[3].
        slots[size_t(i)] = nullptr;
        const UiCardMaterial m{i, emptyCard};
        // Needed because RenderPortraits skips empty slots, and the target this card was showing
        // will soon hold another character's picture.
        if (const HFrame c = Cards()) FrSendMsg(c, UI_CARD_MSG_MATERIAL, reinterpret_cast<uintptr_t>(&m), nullptr);
    }

    void RenderPortraits()
    {
        const HFrame c = Cards();
        if (!portraitsEnabled || c == 0 || FrIsVisible(frame) == 0) return;
        const HGrDevice device = FrGetDevice();
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot* slot = slots[i];
            if (slot == nullptr) continue;
            uint32_t inView = 0;
            FrSendMsg(c, UI_CARD_MSG_IN_VIEW, uintptr_t(i), &inView);
            // Cards out of view use up no target, so the ring serves visible ones only.
            if (inView == 0) continue;
            // Steps 0 to 7 and back to 0. Cards drawn in the same frame have separate pictures as
            // long as no more than eight are in view.
            nextTarget = nextTarget == kTargets - 1 ? 0 : nextTarget + 1;
            // Aim point used when there is no model or it reports no link point.
            Vec3 target{0, 0, -60};
            TArray<HGrModel> models(64);
            if (slot->model != nullptr) {
                TArray<Vec3> points, directions;
                UiChModelGetLinkPoints(slot->model, kHeadLink, &points, &directions);
                if (points.Count() > 0) target = points[0];
                UiChModelAppendDrawList(slot->model, &models);
            }
            // A fixed offset from the aim point, about 81.9 units long. For the default target (0,
            // 0, -60) the eye is at about (0, 77.08, -32.27).
            const Vec3 eye{target.x, target.y + 77.07708f, target.z + 27.727728f};
            const float size[2] = {float(kTargetSize), float(kTargetSize)};
            UiPortraitCamera(eye, target, size, kPortraitFov);
            // The model's level of detail and animation follow this camera:
            // its position and the ray through the target's centre (the
            // look direction, the view being centred on the target).
            ModelSetView(eye, Normalised(Vec3{target.x - eye.x, target.y - eye.y, target.z - eye.z}));
            GrTransIdentity(GR_STACK_MODEL);
            // The background fills the target under its own orthographic view.
            if (slot->background != nullptr) UiPortraitBackdrop(slot->background);
            // Must come before the background is appended: the background already has its
            // orthographic view, and attaching here would replace that with the perspective
            // camera.
            if (models.Count() > 0) GrModelsAttachView(models.Count(), models.Data());
            if (slot->background != nullptr) models.Append(&slot->background, 1);
            // Called even with no models, since it also clears the target and pops the camera
            // pushed above.
            UiPortraitRender(device, targets[nextTarget], models.Count(), models.Data());
            // Sent every frame because the ring gives the same card a different target each time.
            const UiCardMaterial m{int32_t(i), targetMaterials[nextTarget]};
            FrSendMsg(c, UI_CARD_MSG_MATERIAL, reinterpret_cast<uintptr_t>(&m), nullptr);
            // Sending to the card control can run other code; if the frame is gone, the loop ends
            // before slots is read again.
            if (FrIsValid(frame) == 0) return;
        }
    }

    // The three-part strip along the selector's top edge.
    void BuildStrip()
    {
        float pos[2], size[2], parent[2];
        uint32_t flags = 0;
        FrGetGeometry(frame, pos, size, parent, &flags);
        const float width = size[0], height = size[1];
        if (width <= 0 || height <= 0) return;
        // The geometry is built once, from the first positive size, and then reused by later
        // calls.
        if (strip == nullptr) {
            HGrMaterial material = TextureMaterial(kStrip, 0);
            if (material == nullptr) return;
            float cap = 502, capU = 0.98046875f;
            // Below 1004 the two caps meet in the middle and show less of the texture instead of
            // being squeezed. At width 800 each cap is 400 wide and capU is 0.98046875 * 400 / 502
            // = 0.78125.
            if (width < 1004) {
                cap = width / 2;
                capU = 0.98046875f * (width / 2) / 502;
            }
            const float u0 = 1.0f / 1024, v0 = 1.0f / 512, v1 = 1.0f - 1.0f / 512;
            const float y0 = height - 256, y1 = height;
            const float xs[4] = {0, cap, width - cap, width};
            // The right cap runs back from capU to 0, so it mirrors the left one. The middle part
            // has the same u at both ends and stretches a single texture column.
            const float us[4] = {u0, capU - u0, capU - u0, u0};
            Vertex vertices[8];
            for (uint32_t k = 0; k < 4; ++k) {
                vertices[k * 2] = {{xs[k], y1, 0}, {us[k], v0}};
                vertices[k * 2 + 1] = {{xs[k], y0, 0}, {us[k], v1}};
            }
            // Even vertices lie on the top edge and odd ones 256 below. Each group of six indices
            // joins two neighbouring columns into a quad.
            const uint16_t indices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
            HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEX0, vertices, 18, indices, 0);
            if (geoset != nullptr) {
                strip = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
                HandleClose(geoset);
            }
            HandleClose(material);
        }
        if (strip != nullptr) FrAddModels(frame, 1, &strip, 1);
    }
};

} // namespace

uint32_t UiChSelectorBackground(const GcCharSummary* summary)
{
    UiChSummary decoded;
    UiChSummaryInit(&decoded, 0);
    uint32_t error = 0;
    uint32_t region = 7;
    // The size is checked before decoding so the decoder is not told of more bytes than data
    // holds. The map id is checked only after a decode that reports no error.
    if (summary != nullptr && summary->size <= sizeof summary->data &&
        UiChSummaryDecode(&decoded, summary->size, summary->data, &error) != 0 && error == 0 &&
        decoded.mapId < CONST_MISSION_COUNT) {
        if (const ConstMissionRecord* mission = ConstGetMission(decoded.mapId)) region = mission->value2;
    }
    // The mission record's value is not trusted as an index; this keeps the table read within its
    // 27 entries.
    if (region > 26) region = 7;
    return kRegionTextures[region];
}

void UiSetPerspective(const float* size, float fov, float far)
{
    GrTransIdentity(GR_STACK_PROJECTION);
    // Written as a negated test so that NaN sizes are caught too, not just zero or negative ones.
    // The projection then stays identity.
    if (!(size[0] > 0 && size[1] > 0)) return;
    const float aspect = size[0] / size[1];
    // Half the window height at the far plane; dividing by the root turns the half diagonal into a
    // half height. For a square portrait with fov 0.21055 and far 1000, tan(0.105275) * 1000 /
    // 1.414 gives about 74.7.
    const float half = std::tan(fov * 0.5f) * far / std::sqrt(aspect * aspect + 1.0f);
    const GrRectF window = {-aspect * half, -half, aspect * half, half};
    GrTransFrustum(GR_STACK_PROJECTION, &window, far);
}

void UiPortraitCamera(const Vec3& eye, const Vec3& target, const float* size, float fov)
{
    // These two pushes stay open on return. Each call needs exactly one UiPortraitRender after it,
    // or the stacks keep growing.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, eye, target, Vec3{0, 0, -1});
    UiSetPerspective(size, fov, 1000.0f);
}

void UiPortraitBackdrop(HGrModel backdrop)
{
    GrModelSetTransform(backdrop, 0);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_PROJECTION);
    const GrRectF extent = {-1, -1, 1, 1};
    GrTransOrtho(GR_STACK_PROJECTION, &extent, 1.0f);
    // The view is attached while the orthographic transforms are on top. The pops that follow
    // bring the portrait camera back for the character's models.
    GrModelsAttachView(1, &backdrop);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

void UiPortraitRender(HGrDevice device, HGrTexture target, uint32_t count, const HGrModel* models)
{
    // Finishes work queued for the previous target before the switch.
    GrDeviceFlush(device);
    GrDeviceSetRenderTarget(device, target, 0);
    // The targets have no depth buffer: their colour is cleared.
    const uint32_t black = 0;
    GrDeviceClear(device, 1, &black);
    if (count > 0) GrDeviceRender(nullptr, count, models, 0);
    GrDeviceSetRenderTarget(device, nullptr, 1);
    // Flushed again once the default target is back, so the picture is submitted before a card
    // uses it.
    GrDeviceFlush(device);
    // Pops the pair pushed by UiPortraitCamera, not anything pushed in this function.
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

uint32_t UiChSelectorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Selector>::Proc(record, arg, out);
}
