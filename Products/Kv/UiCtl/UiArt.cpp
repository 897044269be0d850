// UiArt: see the header.
#include "Products/Kv/UiCtl/UiArt.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

// Index order of rectangles and insets: left, bottom, right, top. In these rectangles top is the
// larger y, so a band along the top starts at rect[T] minus its height.
enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

// Texture operations and values of the art.
constexpr uint32_t kOpBlend = 7;
constexpr uint32_t kOpMarker = 4;
// Shared by the logo, the panel band and the loading bar's material.
constexpr uint32_t kLogoValue = 18;
constexpr uint32_t kBarTextureFlags = 32;
constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kBarLayer = 1;
constexpr uint32_t kBandLayer = 7;
constexpr float kBarHeight = 128;
// Width of one end cap. A bar narrower than two of them is split into halves instead.
constexpr float kBarCap = 384;
constexpr float kBandHeight = 64;

// The shared image lists of the two buttons, made on their class start and
// closed on their class end.
HFrameImageList g_chrome = 0;
HFrameImageList g_state = 0;

// Draws the button face as a cell of list; false when it is not the face.
bool DrawCell(uintptr_t arg, HFrame frame, HFrameImageList list, uint32_t cell)
{
    const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
    // Only element kind 0 is drawn here; for others, or without a list, false leaves the message
    // unhandled.
    if (element == nullptr || element->kind != 0 || list == 0) return false;
    FrAddImageListItem(frame, element->rect, list, cell, element->layer, element->model);
    return true;
}

uint32_t ChromeCell(const FrMsgRecord* record)
{
    // Each kind has two neighbouring cells, the pressed one second: 0 and 1 for exit, 2 and 3 for
    // restore, 4 and 5 for minimise. The minimise bit is tested first and wins if both are set.
    const uint32_t pressedCell = (record->style & UI_ART_CHROME_MINIMISE) != 0 ? 5
                                 : (record->style & UI_ART_CHROME_RESTORE) != 0 ? 3
                                                                                : 1;
    return UiCtlArtQuery(record->frame, CTL_BTN_MSG_GET_PRESSED) != 0 ? pressedCell : pressedCell - 1;
}

uint32_t StateCell(HFrame frame)
{
    // The order is the priority: a disabled button shows cell 2 even when it is checked or under
    // the mouse. Hovered, pressed and checked all share cell 1.
    if (FrIsEnabled(frame) == 0) return 2;
    if (FrIsMouseOver(frame) != 0 || UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0) return 1;
    return UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0 ? 1 : 0;
}

float Snap(float v) { return FrSnapToPixel(v); }

} // namespace

void UiArtAddBorder(HFrame frame, const float* rect, uint32_t layer, uint32_t selected, uint32_t status,
                    HGrModel* model)
{
    ED_ASSERT(rect != nullptr);
    // Cleared before any return, so the caller reads null rather than an old value when no border
    // is drawn.
    if (model != nullptr) *model = nullptr;
    if (rect == nullptr || (selected == 0 && status == 0)) return;
    const uint32_t id = selected != 0 && status != 0 ? UI_ART_BORDER_2 : selected != 0 ? UI_ART_BORDER_1 : UI_ART_BORDER_0;
    // Two units outward on each side: {10, 10, 42, 42} becomes {8, 8, 44, 44}.
    const float grown[4] = {rect[L] - 2, rect[B] - 2, rect[R] + 2, rect[T] + 2};
    const uint32_t size[2] = {16, 16};
    FrAddTextureBorder(frame, grown, UiCtlArtName(id).text, size, kOpBlend, 0, layer, model);
}

namespace {

// The title bar's chrome buttons: the engine button drawn as a cell of the
// shared chrome sheet (the pair of the style's kind, pressed or not).
class CChromeButton : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }
    static void ClassStartup()
    {
        // One list serves every chrome button, so it is made once per class, not per frame. Six
        // cells of 21 take 126 of the sheet's 128 units.
        UiCtlArtMakeList(&g_chrome, UI_ART_CHROME_BUTTONS, 21, 21, 128, 32, 6, "UiArt: image list made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_chrome); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        // The && keeps other messages away from DrawCell and from ChromeCell, which itself queries
        // the button for its pressed state.
        return record->message == FR_MSG_ELEMENT && DrawCell(arg, frame, g_chrome, ChromeCell(record));
    }
};

// The state button: a 32 x 16 cell of the state sheet (disabled, active,
// idle).
class CStateButton : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }
    static void ClassStartup()
    {
        // The sheet has room for four cells of this size in two rows; three are used.
        UiCtlArtMakeList(&g_state, UI_ART_STATE_BUTTON, 32, 16, 64, 32, 3, "UiArt: image list made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_state); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT: return DrawCell(arg, frame, g_state, StateCell(frame));
        case FR_MSG_MEASURE: {
            // The record only points at the size, so the answer is written through it. It is fixed
            // at one cell, whatever space is offered.
            const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
            measure->size[0] = 32;
            measure->size[1] = 16;
            return true;
        }
        default: return false;
        }
    }
};

// The framed panel: the panel art's border in layer 0, its insets, and no
// hit code of its own.
class CPanel : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            // Bit 0 stands for layer 0, where the border goes. When that layer is not being built,
            // nothing is added.
            if ((build->layers & 1) != 0) {
                const uint32_t size[2] = {128, 128};
                FrAddTextureBorder(frame, build->frame, UiCtlArtName(UI_ART_PANEL).text, size, kOpBlend, 0, 0, nullptr);
            }
            // Reported as unhandled even after the border is added, so the build is not claimed by
            // the panel.
            return false;
        }
        case FR_MSG_INSETS: {
            // Insets are returned through out, not arg. They are stored left, bottom, right, top,
            // so the 10 is the bottom and the 14 the top.
            auto* const insets = static_cast<float*>(out);
            ED_ASSERT_MSG(insets != nullptr, "UiArtPanelProc: no insets out");
            if (insets == nullptr) return true;
            insets[L] = 8;
            insets[B] = 10;
            insets[R] = 16;
            insets[T] = 14;
            return true;
        }
        // Handled with result 0, which is how the panel gives no hit code.
        case FR_MSG_HIT_OUTER: return true;
        default: return false;
        }
    }
};

// The corner marker: its texture over the frame's top left corner.
class CCornerMarker : public CtlInstanceOps {
public:
    void OnBuildContent(uintptr_t arg)
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & 1) == 0) return;
        const float* const f = build->frame;
        // The square lies wholly left of the frame and rises 4 units above its top. A frame with
        // left 100 and top 200 gives {84, 188, 100, 204}.
        const float rect[4] = {f[L] - 16, f[T] - 12, f[L], f[T] + 4};
        const uint32_t size[2] = {16, 16};
        const float origin[2] = {0, 0}, whole[2] = {16, 16};
        FrAddTexture(frame, rect, UiCtlArtName(UI_ART_CORNER_MARKER).text, size, origin, whole, kOpMarker, 0, 0,
                     nullptr);
    }
};

} // namespace

uint32_t UiArtChromeButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CChromeButton>::Proc(record, arg, out);
}

uint32_t UiArtStateButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CStateButton>::Proc(record, arg, out);
}

uint32_t UiArtPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPanel>::Proc(record, arg, out);
}

uint32_t UiArtCornerMarkerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCornerMarker>::Proc(record, arg, out);
}

void UiArtLoadingBarGeometry(const float* size, UiArtBarGeometry* out)
{
    ED_ASSERT(size != nullptr && out != nullptr);
    const float W = size[0], H = size[1];
    float c = kBarCap;
    float inner = 0.75f;
    // True for widths below 768, where two full caps do not fit. Each cap then takes half the
    // width, so the two inner edges meet and the middle piece has no width.
    if (W - kBarCap < kBarCap) {
        c = W / 2;
        inner = c * 0.0026041667f;
    }
    // Left edge, end of the left cap, start of the right cap, right edge: a width of 1000 gives 0,
    // 384, 616 and 1000.
    const float xs[4] = {Snap(0), Snap(c), Snap(W - c), Snap(W)};
    // The coordinate climbs to inner over the left cap, stays there across the middle and falls
    // back over the right cap. One piece of art thus serves both ends, mirrored, and the middle
    // stretches a single column.
    const float us[4] = {1.0f / 256, inner, inner, 0};
    const float bottom = Snap(H), top = Snap(H - kBarHeight);
    for (uint32_t i = 0; i < 4; ++i) {
        // Vertices come in pairs for each x: 2i at height H and 2i + 1 at H - 128, five floats
        // apiece. The index table relies on this order.
        float* const b = out->vertices + (2 * i) * 5;
        float* const t = b + 5;
        b[0] = xs[i], b[1] = bottom, b[2] = 0, b[3] = us[i], b[4] = 1.0f / 128;
        t[0] = xs[i], t[1] = top, t[2] = 0, t[3] = us[i], t[4] = 255.0f / 256;
    }
    // Six indices, or two triangles, for each of the three pieces. Piece i uses vertices 2i to 2i
    // + 3.
    static constexpr uint16_t kIndices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
    std::copy(kIndices, kIndices + 18, out->indices);
}

void UiArtBuildLoadingBar(HFrame frame, const float* size, uint32_t value)
{
    UiArtBarGeometry geometry;
    UiArtLoadingBarGeometry(size, &geometry);
    HGrTexture texture = GrTextureLoad(UiCtlArtName(UI_ART_LOADING_BAR).text, kBarTextureFlags);
    // Without its texture the bar is left out and the frame stays usable.
    if (texture == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "UiArt: the loading bar's texture could not be loaded");
        return;
    }
    const uint32_t op = kOpBlend, layerFlags = kLogoValue;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, 0);
    // Closed before the material is checked, so the texture handle is released on both paths.
    HandleClose(texture);
    if (material == nullptr) return;
    // Position and one texture set make the five floats per vertex that the geometry was laid out
    // with.
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEX0, geometry.vertices, 18, geometry.indices, 0);
    HGrModel model = geoset != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    // The geoset and material handles are given up whether or not a model was made; from here on
    // only the model is needed.
    if (geoset != nullptr) HandleClose(geoset);
    HandleClose(material);
    if (model == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "UiArt: the engine made no loading bar model");
        return;
    }
    // value orders the model itself, while the frame's content layer stays fixed at kBarLayer.
    GrModelSetLayer(model, value);
    GrTransIdentity(GR_STACK_MODEL);
    GrModelSetTransform(model, 0);
    FrAddModels(frame, 1, &model, kBarLayer);
    // Releases this function's own handle once the model has been added to the frame.
    HandleClose(model);
}

void UiArtAddLogo(HFrame frame, float width, uint32_t layer)
{
    // The height is fixed at 64, so a width other than 256 stretches the art sideways only.
    const float rect[4] = {0, 0, width, kBandHeight};
    const uint32_t size[2] = {256, 64};
    const float origin[2] = {0, 0}, whole[2] = {256, 64};
    FrAddTexture(frame, rect, UiCtlArtName(UI_ART_LOGO).text, size, origin, whole, kOpBlend, kLogoValue, layer,
                 nullptr);
}

void UiArtAddPanelBand(HFrame frame, const float* rect, uint32_t)
{
    ED_ASSERT(rect != nullptr);
    if (rect == nullptr) return;
    // Measured down from the top edge: {0, 0, 300, 200} gives {0, 136, 300, 200}. A rectangle
    // lower than 64 units gets a band that reaches below its bottom.
    const float band[4] = {rect[L], rect[T] - kBandHeight, rect[R], rect[T]};
    const uint32_t size[2] = {256, 64};
    const float origin[2] = {0, 0}, whole[2] = {256, 64};
    FrAddTexture(frame, band, UiCtlArtName(UI_ART_LOGO).text, size, origin, whole, kOpBlend, kLogoValue, kBandLayer,
                 nullptr);
}

// Bit 0 plus one bit per texture set from bit 8 up: one set gives 0x101, two give 0x301.
uint32_t UiArtQuadFormat(uint32_t count) { return 1 + ((1u << count) - 1) * 256; }

void UiArtQuadVertices(const float* size, uint32_t count, const float (*origins)[2], const float (*extents)[2],
                       float* out)
{
    ED_ASSERT(size != nullptr && count >= 1 && count <= GR_FVF_MAX_TEX_SETS && out != nullptr);
    const float w = size[0], h = size[1];
    // Same row order as ends below, and the index table of UiArtBuildQuad depends on it.
    const float corners[4][2] = {{0, h}, {w, h}, {0, 0}, {w, 0}};
    // Which end of the extent each corner takes, per axis.
    const float ends[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (uint32_t k = 0; k < 4; ++k) {
        *out++ = corners[k][0];
        *out++ = corners[k][1];
        *out++ = 0;
        // The sets follow the position within each vertex. With origin (0, 0.5) and extent (0.25,
        // 0.5), the first corner gets (0, 0.5) and the last (0.25, 1).
        for (uint32_t i = 0; i < count; ++i) {
            *out++ = origins[i][0] + ends[k][0] * extents[i][0];
            *out++ = origins[i][1] + ends[k][1] * extents[i][1];
        }
    }
}

HGrGeoset UiArtBuildQuad(const float* size, uint32_t count, const float (*origins)[2], const float (*extents)[2])
{
    ED_ASSERT(count >= 1 && count <= GR_FVF_MAX_TEX_SETS && origins != nullptr && extents != nullptr);
    if (count < 1 || count > GR_FVF_MAX_TEX_SETS || origins == nullptr || extents == nullptr) return nullptr;
    // Four corners of three position floats and two per set: 28 floats for two sets.
    // UiArtQuadVertices writes exactly this many without knowing the buffer's size.
    std::vector<float> vertices(4 * (3 + 2 * count));
    UiArtQuadVertices(size, count, origins, extents, vertices.data());
    // The two triangles share the edge between corners 1 and 2 and wind the same way, so both face
    // the same side.
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, GrFvf(UiArtQuadFormat(count)), vertices.data(), 6, kIndices, 0);
}
