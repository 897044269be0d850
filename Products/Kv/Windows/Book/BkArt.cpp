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

// The rows stand in the order of the BK_ART_ constants, because BkArtGet and BkArtGetSize use
// those as plain indices. The third value is the set mask: BK_ART_RIGHT holds bits 0 and 1, so
// layouts 0 and 1 both load it. No row holds bit 2, so layout 2 gives a set whose entries are all
// null.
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

// One image list shared by the scroll bars: CScrollBar::ClassStartup makes it, ClassShutdown
// closes it, and DrawElement leaves the arrows out while it is 0.
HFrameImageList g_arrows = 0;

// A texture that fails to load is logged and gives null, which the caller stores as it is. The
// failure therefore surfaces later, as the assertion in BkArtGet, and not while the set is built.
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
    // This function owns the texture handle, so it closes it here, but not before the material has
    // been made from it.
    HandleClose(texture);
    return material;
}

// A text style: the base text control in the font, taking no mouse input
// when it is the marked-up text.
template <FrProc Base, uint32_t Font, bool Markup>
class CTextStyle : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = Base; }
    void OnAttach(const uintptr_t*)
    {
        FrSetFont(frame, Font);
        if (Markup) FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }
};

// The book's text view: the engine view with the book's scroll bar.
class CView : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlViewProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t, void* out, uint32_t* result)
    {
        // The skin query is the one message answered here; out then points to the procedure
        // variable that receives the book's bar.
        if (record->message != CTL_VIEW_MSG_BAR_SKIN) return false;
        auto* const proc = static_cast<FrProc*>(out);
        ED_ASSERT_MSG(proc != nullptr, "BkArtView: no skin out");
        *proc = BkScrollBarProc;
        *result = 0;
        return true;
    }
};

// The book's scroll bar: the engine bar drawn with the arrows (cells 1 and
// 3 pressed for the first, 0 and 2 for the second), the bordered track and
// the thumb texture, 16 units each way.
class CScrollBar : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlScrollProc; }
    static void ClassStartup()
    {
        // Cuts the 64 x 16 texture into 16 x 16 cells, which gives the four cells 0 to 3 that
        // DrawElement picks from.
        UiCtlArtMakeList(&g_arrows, BK_ART_SCROLL_ARROWS, 16, 16, 64, 16, 4, "BkScrollBar: arrows made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_arrows); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT: {
            const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
            // Kinds 1 to 4 are the ones DrawElement paints. Its default case draws the thumb, so a
            // kind let through beyond this range would be painted as a thumb.
            if (element == nullptr || element->kind < 1 || element->kind > 4) return false;
            DrawElement(element);
            return true;
        }
        case CTL_SCROLL_MSG_METRICS: {
            auto* const metrics = static_cast<float*>(out);
            ED_ASSERT_MSG(metrics != nullptr, "BkScrollBar: no metrics out");
            metrics[0] = 16;
            metrics[1] = 16;
            return true;
        }
        default:
            return false;
        }
    }

private:
    void DrawElement(const FrElementRecord* element) const
    {
        // The pressed arrow is asked from the frame at each draw and not kept here: 1 stands for
        // the first arrow and 2 for the second, so at most one of them shows its pressed cell.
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
            // Origin and extent span the full 16 x 16 texture, whatever rectangle the element has.
            const float origin[2] = {0, 0}, extent[2] = {16, 16};
            FrAddTexture(frame, element->rect, UiCtlArtName(BK_ART_SCROLL_THUMB).text, size, origin, extent, BK_ART_OP,
                         0, element->layer, element->model);
            break;
        }
        }
    }
};

} // namespace

const BkArtEntry* BkArtTable() { return kArt; }

HGrMaterial BkArtMakeMaterial(HGrTexture texture)
{
    // The creation call takes addresses, so the enum constants need variables. The layer count is
    // 1, which makes each pointer an array of one element. The texture handle stays the caller's
    // to close.
    const uint32_t op = BK_ART_OP, layerFlags = BK_ART_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, BK_ART_MATERIAL_FLAGS, 0);
}

void BkArtLoad(uint32_t layout)
{
    ED_ASSERT_MSG(layout < 4, "BkArt: no such layout");
    // The old set has to go first: g_set is overwritten below, and its array and material handles
    // would leak.
    BkArtRelease();
    // The trailing parentheses set the entries to null. BkArtRelease and BkArtGet rely on that for
    // entries the layout does not load.
    g_set = new HGrMaterial[BK_ART_COUNT]();
    // Shifting the mask brings the layout's bit to the bottom. For layout 1, the mask 3 of
    // BK_ART_RIGHT becomes 1 and is loaded, while a mask of 1 becomes 0 and is skipped.
    for (uint32_t i = 0; i < BK_ART_COUNT; ++i)
        if ((kArt[i].sets >> layout & 1) != 0) g_set[i] = LoadEntry(kArt[i]);
}

void BkArtRelease()
{
    // Without a set there is nothing to do, so BkArtLoad can call this on its first use, and a
    // second release has no effect.
    if (g_set == nullptr) return;
    for (uint32_t i = 0; i < BK_ART_COUNT; ++i) HandleCloseSafe(g_set[i]);
    delete[] g_set;
    g_set = nullptr;
}

HGrMaterial BkArtGet(uint32_t index)
{
    ED_ASSERT_MSG(index < BK_ART_COUNT, "BkArt: no such art");
    // An entry is null either because the layout does not name it or because its texture failed to
    // load; both end here.
    ED_ASSERT_MSG(g_set != nullptr && g_set[index] != nullptr, "BkArt: the art is not in the loaded set");
    return HandleDuplicate(g_set[index]);
}

void BkArtGetSize(uint32_t index, float* out)
{
    ED_ASSERT_MSG(index < BK_ART_COUNT, "BkArt: no such art");
    // The size comes from the table and not from the set, so it can be asked before a layout is
    // loaded.
    out[0] = float(kArt[index].width);
    out[1] = float(kArt[index].height);
}

void BkArtAddCorner(HFrame frame, bool left, const float* rect)
{
    // The table gives the corner to layout 0 alone, so that set must be loaded when this is
    // called.
    const HGrMaterial corner = BkArtGet(BK_ART_CORNER);
    // The corner starts 2 units above the rectangle's bottom. With rect {0, 0, 256, 450} it spans
    // y 2 to 66, and x -4 to 60 on the left or 192 to 256 on the right.
    const float y0 = rect[1] + 2, y1 = y0 + kCornerSide;
    if (left) {
        // Mirrored: the quad runs from left + 60 back to left - 4.
        const float quad[4] = {rect[0] - 4, y0, rect[0] + kCornerSide - 4, y1};
        // An extent of -1 from origin 1 runs the texture from its right edge back to its left,
        // which mirrors the picture; the vertical direction is unchanged.
        const float extent[2] = {-1, 1}, origin[2] = {1, 0};
        FrAddImage(frame, quad, corner, extent, origin, kCornerLayer, nullptr);
    } else {
        const float quad[4] = {rect[2] - kCornerSide, y0, rect[2], y1};
        const float extent[2] = {1, 1}, origin[2] = {0, 0};
        FrAddImage(frame, quad, corner, extent, origin, kCornerLayer, nullptr);
    }
    // BkArtGet returned a duplicate, so closing it leaves the set's own handle open.
    HandleClose(corner);
}

uint32_t BkText12Proc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return CtlInstance<CTextStyle<CtlTextProc, 12, false>>::Proc(r, a, o);
}
uint32_t BkText13Proc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return CtlInstance<CTextStyle<CtlTextProc, 13, false>>::Proc(r, a, o);
}
uint32_t BkText14Proc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return CtlInstance<CTextStyle<CtlTextProc, 14, false>>::Proc(r, a, o);
}
uint32_t BkMarkupProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return CtlInstance<CTextStyle<CtlTextMlProc, 12, true>>::Proc(r, a, o);
}

uint32_t BkArtViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CView>::Proc(record, arg, out);
}

uint32_t BkScrollBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CScrollBar>::Proc(record, arg, out);
}
