// GmOverlay: one solid-colour material per overlay, made on creation and
// closed on destruction; the content is one image of it over the frame.
#include "Products/Kv/GameView/GmOverlay.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

namespace {

// The material of the interface's images: stage operation 7 (modulate with
// the texture's alpha), stage flags 18, material flags 992.
constexpr uint32_t kStageOp = 7;
constexpr uint32_t kStageFlags = 18;
constexpr uint32_t kMaterialFlags = 992;
// The number is a bit index in the build record's layer mask as well as the image's layer: layer 8
// is tested as 1u << 8, or 256.
constexpr uint32_t kLayer = 8;
constexpr int32_t kOrder = 1;

// One record per overlay frame, owned through the frame's parameter word from attach to detach. A
// null material is a valid state: it means that no texture was made, and nothing is drawn.
struct Overlay {
    HGrMaterial material = nullptr;
};

Overlay* Instance(const FrMsgRecord* record)
{
    return reinterpret_cast<Overlay*>(*record->param);
}

void Create(const FrMsgRecord* record, const GmOverlayArg* arg)
{
    FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
    ED_ASSERT(arg != nullptr && arg->colour != 0);
    // The record goes into the parameter word before the texture is made, so the early return
    // below still leaves Destroy something to free.
    Overlay* overlay = new Overlay;
    *record->param = reinterpret_cast<uintptr_t>(overlay);
    HGrTexture texture = GrBuildSolidTexture(&arg->colour);
    if (texture == nullptr)
        return;
    const uint32_t op = kStageOp;
    const uint32_t flags = kStageFlags;
    overlay->material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kMaterialFlags, 0);
    // Only the material is kept. The local texture handle is needed just for making it and would
    // leak if it were not closed here.
    HandleClose(texture);
}

void Build(const FrMsgRecord* record, const FrBuildRecord* build)
{
    const Overlay* overlay = Instance(record);
    if (overlay == nullptr || overlay->material == nullptr || (build->layers & (1u << kLayer)) == 0)
        return;
    static constexpr float kExtent[2] = {1, 1};
    static constexpr float kOrigin[2] = {0, 0};
    FrAddImage(record->frame, build->client, overlay->material, kExtent, kOrigin, kLayer, nullptr);
}

void Destroy(const FrMsgRecord* record)
{
    // Zeroing the word after the delete makes a repeated call return early instead of freeing the
    // record twice.
    Overlay* overlay = Instance(record);
    if (overlay == nullptr)
        return;
    HandleCloseSafe(overlay->material);
    delete overlay;
    *record->param = 0;
}

} // namespace

uint32_t GmOverlayProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        // The argument points at the creation parameter, the record's address.
        Create(record, reinterpret_cast<const GmOverlayArg*>(*reinterpret_cast<const uintptr_t*>(arg)));
        return 0;
    case FR_MSG_BUILD:
        Build(record, reinterpret_cast<const FrBuildRecord*>(arg));
        return 0;
    case FR_MSG_DETACH:
        Destroy(record);
        return 0;
    default:
        return 0;
    }
}

HFrame GmOverlayFlash(HFrame view, const GmOverlayArg* arg)
{
    const HFrame overlay = FrCreate(view, GMOVERLAY_STYLE, GMOVERLAY_CHILD_ID, GmOverlayProc,
                                    reinterpret_cast<uintptr_t>(arg), nullptr);
    ED_ASSERT(overlay != 0);
    FrSetOrder(overlay, kOrder);
    // The fade flags include destruction at the end, so the returned handle is good for only about
    // a quarter of a second; callers must not keep it longer.
    FrFadeAlpha(overlay, GMOVERLAY_FADE_FLAGS, GMOVERLAY_FADE_START, GMOVERLAY_FADE_END, GMOVERLAY_FADE_SECONDS);
    return overlay;
}
