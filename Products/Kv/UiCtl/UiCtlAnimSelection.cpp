// UiCtlAnimSelection: the marching border (see the header).
#include "Products/Kv/UiCtl/UiCtlAnimSelection.h"

#include <cmath>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

// Seconds until the next tick, about a sixtieth. It sets how often the border is redrawn and not
// how fast it moves, as the advance uses the time that really passed.
constexpr float kPeriod = 0.016666f;
constexpr uint32_t kLayer = 9;
constexpr uint32_t kStageOp = 4;
constexpr uint32_t kStageFlags = 794;
constexpr uint32_t kSecondStageFlag = 0x800;
constexpr uint32_t kMaterialFlags = 480;
constexpr uint32_t kSortValue = 15;

// Copies the band into five floats a vertex, a position with z 0 and one texture coordinate pair,
// which has to match the two format flags given to the geoset. The caller owns the result and
// closes it.
HGrGeoset Band(float thickness, float v0, float v1)
{
    UiCtlAnimSelectionVertex vertices[10];
    uint16_t indices[24];
    UiCtlAnimSelectionBand(thickness, v0, v1, vertices, indices);
    float packed[10][5];
    for (int i = 0; i < 10; ++i) {
        const UiCtlAnimSelectionVertex& v = vertices[i];
        packed[i][0] = v.x;
        packed[i][1] = v.y;
        packed[i][2] = 0;
        packed[i][3] = v.u;
        packed[i][4] = v.v;
    }
    return GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEX0, packed, 24, indices, 0);
}

class AnimSelection : public CtlInstanceOps {
public:
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); break;
        case FR_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrTimerMsg*>(arg);
            if (timer == nullptr || timer->id != 0) break;
            // Asks for the next tick; Create asks for the first.
            FrSetTimer(frame, 0, kPeriod);
            // A late tick carries a larger elapsed time, so the border catches up instead of
            // slowing down.
            offset = UiCtlAnimSelectionAdvance(offset, timer->elapsed, speed);
            ApplyOffset();
            FrInvalidate(frame);
            break;
        }
        case FR_MSG_BUILD: Build(); break;
        default: break;
        }
        return false;
    }

    void OnDetach() override
    {
        // The model is null here when Create could not build it.
        if (model != nullptr) HandleClose(model);
        model = nullptr;
    }

    float Offset() const { return offset; }

private:
    void Create()
    {
        const uint32_t style = FrTestStyle(frame, UI_CTL_ANIM_SELECTION_THIN);
        speed = UiCtlAnimSelectionSpeed(style);
        const float thickness = UiCtlAnimSelectionThickness(style);
        const HGrTexture texture = GrTextureLoad(UiCtlArtName(UI_CTL_ANIM_SELECTION_ART).text, 32);
        HGrMaterial materials[2] = {};
        // Without a texture both materials stay null, so the model below is not built and the
        // control draws nothing.
        if (texture != nullptr) {
            const uint32_t op = kStageOp;
            // The first material goes with the band of the texture's v range 0.5 to 1, the second,
            // with the extra flag, with the range 0 to 0.5.
            const uint32_t flags[2] = {kStageFlags, kStageFlags | kSecondStageFlag};
            for (int i = 0; i < 2; ++i)
                materials[i] =
                    GrMaterialCreate(1, &texture, &op, &flags[i], nullptr, nullptr, kMaterialFlags, kSortValue);
            HandleClose(texture);
        }
        HGrGeoset bands[2] = {Band(thickness, 0.5f, 1.0f), Band(thickness, 0.0f, 0.5f)};
        // The model needs all four parts; ApplyOffset and Build return early while it is null.
        if (materials[0] != nullptr && materials[1] != nullptr && bands[0] != nullptr && bands[1] != nullptr)
            model = GrModelCreate(2, bands, materials, nullptr, nullptr);
        else
            LogMsg(LOG_LEVEL_WARNING, "UiCtlAnimSelection: no border model");
        // Closes whatever parts were made, whether or not the model was built from them.
        for (int i = 0; i < 2; ++i) {
            if (bands[i] != nullptr) HandleClose(bands[i]);
            if (materials[i] != nullptr) HandleClose(materials[i]);
        }
        offset = 0;
        ApplyOffset();
        FrSetTimer(frame, 0, kPeriod);
    }

    void ApplyOffset()
    {
        if (model == nullptr) return;
        GrTransIdentity(GR_STACK_TEXTURE);
        // u runs from 0 to 1 once round the border, so an offset of 0.25 moves the picture by one
        // side.
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{-offset, 0, 0});
        GrModelSetTexTransform(model, 0);
    }

    void Build()
    {
        if (model == nullptr) return;
        float size[2] = {};
        FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
        GrTransIdentity(GR_STACK_MODEL);
        // Scales each axis by itself: a thickness of 0.13 on a 200 x 100 frame is 26 wide at the
        // sides and 13 high at top and bottom.
        GrTransScale(GR_STACK_MODEL, size[0], size[1], 1);
        GrModelSetTransform(model, 0);
        FrAddModels(frame, 1, &model, kLayer);
    }

    HGrModel model = nullptr;
    float offset = 0;
    float speed = 0.5f;
};

} // namespace

float UiCtlAnimSelectionSpeed(uint32_t style) { return (style & UI_CTL_ANIM_SELECTION_THIN) != 0 ? 0.2f : 0.5f; }

float UiCtlAnimSelectionThickness(uint32_t style)
{
    return (style & UI_CTL_ANIM_SELECTION_THIN) != 0 ? 0.051948052f : 0.12987013f;
}

float UiCtlAnimSelectionAdvance(float offset, float seconds, float speed)
{
    const double next = double(offset) + double(seconds) * double(speed);
    // Taking off the floor keeps the offset a fraction however long the control runs: 0.9 after
    // half a second at 0.5 is 1.15, which becomes 0.15.
    return float(next - std::floor(next));
}

void UiCtlAnimSelectionBand(float t, float v0, float v1, UiCtlAnimSelectionVertex* vertices, uint16_t* indices)
{
    // Corners going round from the lower left: outer then inner.
    const float outer[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float inner[4][2] = {{t, t}, {1 - t, t}, {1 - t, 1 - t}, {t, 1 - t}};
    // Five passes for four corners: the last returns to corner 0 with u 1, so the fourth quad runs
    // from 0.75 to 1 and not back to 0.
    for (int i = 0; i <= 4; ++i) {
        const int c = i % 4;
        const float u = float(i) * 0.25f;
        vertices[2 * i] = {outer[c][0], outer[c][1], u, v0};
        vertices[2 * i + 1] = {inner[c][0], inner[c][1], u, v1};
    }
    for (int q = 0; q < 4; ++q) {
        // Quad 3 uses vertices 6 to 9, the repeated pair included, so no index has to wrap.
        const uint16_t a = uint16_t(2 * q), b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
        // Wound as the framework's quads.
        const uint16_t quad[6] = {a, b, c, b, d, c};
        for (int k = 0; k < 6; ++k) indices[6 * q + k] = quad[k];
    }
}

uint32_t UiCtlAnimSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<AnimSelection>::Proc(record, arg, out);
}
