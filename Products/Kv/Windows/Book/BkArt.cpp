// BkArt: the art table and set, the page corner, the text styles and the
// book's scroll bar.
#include "Products/Kv/Windows/Book/BkArt.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

constexpr BkArtEntry kArt[BK_ART_COUNT] = {
    {256, 512, 1u << 1, 332762},
    {128, 512, 1u << 1, 329763},
    {64, 64, 1u << 1, 335309},
    {256, 512, 1u << 0, 329742},
    {256, 512, 1u << 0, 329744},
    {128, 128, 1u << 0, 329765},
    {256, 512, (1u << 0) | (1u << 1), 329746},
    {512, 512, 1u << 3, 329768},
    {128, 512, 1u << 0, 332766},
    {128, 512, 1u << 0, 332768},
    {64, 64, 1u << 0, 332770},
};

constexpr uint32_t kCornerLayer = 1;
constexpr float kCornerSide = 64;

// The art set: null until a layout loads one; null entries are not in it.
HGrMaterial* g_set = nullptr;

HFrameImageList g_arrows = 0;

HGrMaterial LoadEntry(const BkArtEntry& entry)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(entry.file, name);
    const HGrTexture texture = GrTextureLoad(name, BK_ART_TEXTURE_FLAGS);
    if (texture == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "BkArt: the texture %u cannot be loaded", entry.file);
        return nullptr;
    }
    const HGrMaterial material = BkArtMakeMaterial(texture);
    HandleClose(texture);
    return material;
}

uint32_t TextStyle(const FrMsgRecord* record, uintptr_t arg, void* out, FrProc base, uint32_t font, bool markup)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, base);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH: {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        FrSetFont(record->frame, font);
        if (markup) FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        return result;
    }
    default:
        return FrCallBaseProc(record, arg, out);
    }
}

} // namespace

const BkArtEntry* BkArtTable() { return kArt; }

HGrMaterial BkArtMakeMaterial(HGrTexture texture)
{
    const uint32_t op = BK_ART_OP, layerFlags = BK_ART_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, BK_ART_MATERIAL_FLAGS, 0);
}

void BkArtLoad(uint32_t layout)
{
    ED_ASSERT_MSG(layout < 4, "BkArt: no such layout");
    BkArtRelease();
    g_set = new HGrMaterial[BK_ART_COUNT]();
    for (uint32_t i = 0; i < BK_ART_COUNT; ++i)
        if ((kArt[i].sets >> layout & 1) != 0) g_set[i] = LoadEntry(kArt[i]);
}

void BkArtRelease()
{
    if (g_set == nullptr) return;
    for (uint32_t i = 0; i < BK_ART_COUNT; ++i) HandleCloseSafe(g_set[i]);
    delete[] g_set;
    g_set = nullptr;
}

HGrMaterial BkArtGet(uint32_t index)
{
    ED_ASSERT_MSG(index < BK_ART_COUNT, "BkArt: no such art");
    ED_ASSERT_MSG(g_set != nullptr && g_set[index] != nullptr, "BkArt: the art is not in the loaded set");
    return HandleDuplicate(g_set[index]);
}

void BkArtGetSize(uint32_t index, float* out)
{
    ED_ASSERT_MSG(index < BK_ART_COUNT, "BkArt: no such art");
    out[0] = float(kArt[index].width);
    out[1] = float(kArt[index].height);
}

void BkArtAddCorner(HFrame frame, bool left, const float* rect)
{
    const HGrMaterial corner = BkArtGet(BK_ART_CORNER);
    const float y0 = rect[1] + 2, y1 = y0 + kCornerSide;
    if (left) {
        // Mirrored: the quad runs from left + 60 back to left - 4.
        const float quad[4] = {rect[0] - 4, y0, rect[0] + kCornerSide - 4, y1};
        const float extent[2] = {-1, 1}, origin[2] = {1, 0};
        FrAddImage(frame, quad, corner, extent, origin, kCornerLayer, nullptr);
    } else {
        const float quad[4] = {rect[2] - kCornerSide, y0, rect[2], y1};
        const float extent[2] = {1, 1}, origin[2] = {0, 0};
        FrAddImage(frame, quad, corner, extent, origin, kCornerLayer, nullptr);
    }
    HandleClose(corner);
}

uint32_t BkText12Proc(const FrMsgRecord* r, uintptr_t a, void* o) { return TextStyle(r, a, o, CtlTextProc, 12, false); }
uint32_t BkText13Proc(const FrMsgRecord* r, uintptr_t a, void* o) { return TextStyle(r, a, o, CtlTextProc, 13, false); }
uint32_t BkText14Proc(const FrMsgRecord* r, uintptr_t a, void* o) { return TextStyle(r, a, o, CtlTextProc, 14, false); }
uint32_t BkMarkupProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TextStyle(r, a, o, CtlTextMlProc, 12, true); }

uint32_t BkArtViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, CtlViewProc);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case CTL_VIEW_MSG_BAR_SKIN: {
        auto* const proc = static_cast<FrProc*>(out);
        ED_ASSERT_MSG(proc != nullptr, "BkArtView: no skin out");
        *proc = BkScrollBarProc;
        return 0;
    }
    default:
        return FrCallBaseProc(record, arg, out);
    }
}

uint32_t BkScrollBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, CtlScrollProc);
    case FR_MSG_CLASS_STARTUP:
        UiCtlArtMakeList(&g_arrows, BK_ART_SCROLL_ARROWS, 16, 16, 64, 16, 4, "BkScrollBar: arrows made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlArtCloseList(&g_arrows);
        return 0;
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        if (element == nullptr || element->kind < 1 || element->kind > 4) break;
        const uint32_t pressed = UiCtlArtQuery(frame, CTL_SCROLL_MSG_GET_PRESSED);
        switch (element->kind) {
        case 1:
            if (g_arrows != 0)
                FrAddImageListItem(frame, element->rect, g_arrows, pressed == 1 ? 3 : 1, element->layer, element->model);
            break;
        case 2:
            if (g_arrows != 0)
                FrAddImageListItem(frame, element->rect, g_arrows, pressed == 2 ? 2 : 0, element->layer, element->model);
            break;
        case 3:
            // The track, with borders.
            UiCtlArtBorder(frame, element->rect, BK_ART_SCROLL_TRACK, 16, 16, element->layer, element->model);
            break;
        default: {
            // The thumb.
            const uint32_t size[2] = {16, 16};
            const float origin[2] = {0, 0}, extent[2] = {16, 16};
            FrAddTexture(frame, element->rect, UiCtlArtName(BK_ART_SCROLL_THUMB).text, size, origin, extent, BK_ART_OP,
                         0, element->layer, element->model);
            break;
        }
        }
        return 0;
    }
    case CTL_SCROLL_MSG_METRICS: {
        auto* const metrics = static_cast<float*>(out);
        ED_ASSERT_MSG(metrics != nullptr, "BkScrollBar: no metrics out");
        metrics[0] = 16;
        metrics[1] = 16;
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
