// GmStartMenuIcon: the picture of one start-menu entry, inside a start-menu
// row and as a shortcut on the game view (see GmStartMenu.h).
//
// The icons share one image list (four cells per icon group: normal, hover,
// pressed, pressed-hover), made by the first live icon and closed with the
// last. A shortcut is dragged by 8 units or more (a row by 4): the drag
// image is the icon's first cell at seven eighths of its texture window in
// half-transparent grey.
#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/GmCursor.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// Cell group per entry, in the order of kEntries. Entries 13 and 14 share group 13, just as they
// share a key action and a preference slot. The largest group, 17, reaches cell 4 * 17 + 3 = 71,
// so a new group needs its cells inside the list that Acquire makes.
constexpr uint32_t kGroups[GM_START_MENU_ENTRIES] = {2, 0, 3, 9, 8, 7, 17, 1, 6, 12, 14, 15, 11, 13, 13, 5, 10};
constexpr uint32_t kNone = GM_START_MENU_ENTRIES;
constexpr uint32_t kListTexture = 143781;
constexpr uint32_t kStyleNoTip = 0x200000;
constexpr uint32_t kStylePointer = 0x400000;
// Squared so that StartDrag needs no square root: a move of (6, 5) gives 61 and is still a click,
// (6, 6) gives 72 and drags.
constexpr float kDragDistanceSq = 64;
constexpr float kImageSize = 24;
constexpr uint32_t kCellLayer = 5;
constexpr uint32_t kDragColour = 0x80808080u;

// Shared by all icons, rows and shortcuts alike. g_live counts the attached ones, and g_list is
// meant to be non-null only while that count is above zero.
HFrameImageList g_list = nullptr;
uint32_t g_live = 0;

// One icon's state. press and dragging belong to the current mouse press, while firstCell and
// entry are set once in OnAttach and pick the picture and the drag payload.
struct CIcon : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info)
    {
        CtlClassInfo(reinterpret_cast<uintptr_t>(info), UiCtlBtnProc, 0, 0x8000);
    }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    float press[2] = {0, 0};
    bool dragging = false;
    bool highlighted = false;
    uint32_t firstCell = 0;
    uint32_t entry = kNone;
};

void Acquire()
{
    // Only the step from 0 to 1 makes the list. If creation fails, later icons do not retry until
    // the count has gone back to 0; until then BuildCell draws nothing.
    if (g_live++ != 0) return;
    ED_ASSERT_MSG(g_list == nullptr, "GmStartMenuIcon: the image list made twice");
    const uint32_t cell[2] = {24, 24};
    const uint32_t sheet[2] = {256, 256};
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kListTexture, name);
    g_list = FrImageListCreate(ImgFormat(3), 1, 0, cell, sheet, name, 72);
}

void Release()
{
    ED_ASSERT_MSG(g_live != 0, "GmStartMenuIcon: the image list released when missing");
    if (--g_live != 0) return;
    HandleCloseSafe(g_list);
    // Cleared because the next Acquire from zero asserts that no list is held.
    g_list = nullptr;
}

void BuildCell(const CIcon* icon, const FrBuildRecord* build)
{
    // Adds the picture only when its own layer (bit 5, mask 32) is being rebuilt.
    if (build == nullptr || (build->layers & (1u << kCellLayer)) == 0 || g_list == nullptr) return;
    const HFrame frame = icon->frame;
    // Keyboard focus and a highlight sent by message look the same as the pointer being over the
    // icon.
    const bool hover = FrIsMouseOver(frame) != 0 || FrHasFocus(frame) != 0 || icon->highlighted;
    uint32_t pressed = 0;
    FrSendMsg(frame, CTL_BTN_MSG_GET_PRESSED, 0, &pressed);
    // Hover adds 1 and pressed adds 2. Entry 3 has group 9, so its first cell is 36, and pressed
    // under the pointer it shows cell 39.
    const uint32_t cell = icon->firstCell + (hover ? 1 : 0) + (pressed != 0 ? 2 : 0);
    // The cell is stretched to 8/7 of the frame's width, about 27.4 for 24. DragImage goes the
    // other way and cuts its texture window to 7/8.
    const float rect[4] = {0, -3, build->width * 8 / 7, build->height};
    FrAddImageListItem(frame, rect, g_list, cell, kCellLayer, nullptr);
}

// Builds a textured quad from the resting cell, whatever the icon's current look. Returns null
// when any part cannot be made; otherwise the caller owns the model and must close it.
HGrModel DragImage(const CIcon* icon, const GmStartMenuDragImage* request)
{
    ED_ASSERT_MSG(g_list != nullptr, "GmStartMenuIcon: a drag image without the image list");
    if (g_list == nullptr || request == nullptr) return nullptr;
    float uvSize[2] = {0, 0};
    float uvOrigin[2] = {0, 0};
    const HGrTexture texture = FrImageListExtractCell(g_list, icon->firstCell, uvSize, uvOrigin);
    if (texture == nullptr) return nullptr;
    uvSize[0] *= 0.875f;
    uvSize[1] *= 0.875f;
    const uint32_t op = 7;
    const uint32_t layerFlags = 18;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 992, 9);
    const float size[2] = {request->width, request->height};
    const float origins[1][2] = {{uvOrigin[0], uvOrigin[1]}};
    const float extents[1][2] = {{uvSize[0], uvSize[1]}};
    const HGrGeoset geoset = UiArtBuildQuad(size, 1, origins, extents);
    HGrModel model = nullptr;
    if (material != nullptr && geoset != nullptr) {
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (model != nullptr) {
            GrModelSetColor(model, kDragColour);
            // Resets the transform before shifting the quad by minus the hot spot, so that the hot
            // spot lands on the origin. For a hot spot of (12, 12) the shift is (-12, -12).
            GrTransIdentity(2);
            GrTransTranslate(2, Vec3{-request->hotX, -request->hotY, 0});
            GrModelSetTransform(model, 0);
        }
    }
    // Reached on success and on failure alike, so the local handles are closed on both paths and
    // only the model leaves.
    HandleCloseSafe(texture);
    HandleCloseSafe(material);
    HandleCloseSafe(geoset);
    return model;
}

void StartDrag(CIcon* icon, const FrMouseRecord* mouse)
{
    // dragging stays set after a drag ends and is cleared by the next press of button 0, so one
    // press starts at most one drag.
    if (mouse == nullptr || icon->dragging || (mouse->captured & 1) == 0) return;
    const float dx = mouse->x - icon->press[0];
    const float dy = mouse->y - icon->press[1];
    if (dx * dx + dy * dy < kDragDistanceSq) return;
    const GmStartMenuDragImage request{kImageSize, kImageSize, kImageSize / 2, kImageSize / 2};
    HGrModel model = DragImage(icon, &request);
    const float size[2] = {kImageSize, kImageSize};
    const float offset[2] = {0, 0};
    FrDestroyDragImage();
    // The model is passed by the address of a local and closed on the next line, so the drag image
    // has to take what it needs during this call. Without a model the drag still starts, with a
    // parameter of 0.
    FrCreateDragImage(0, CtlDragModelProc, model != nullptr ? reinterpret_cast<uintptr_t>(&model) : 0, size, offset);
    HandleCloseSafe(model);
    // Set before FrBeginDrag, so that a mouse move handled during that call cannot start a second
    // drag.
    icon->dragging = true;
    FrBeginDrag(icon->frame, 0, 0, GM_START_MENU_DRAG_ICON, reinterpret_cast<void*>(uintptr_t(icon->entry)), 0);
}

// acceptance holds the answer of the target under the drop: 10 asks for a move, 9 for removal, and
// other values leave the icon where it is. Each notification comes last because the game view
// answers both by destroying this icon (a move creates a new one), so the icon must not be touched
// afterwards.
void DragEnded(const CIcon* icon, const FrDragRecord* drag)
{
    const HFrame frame = icon->frame;
    FrDestroyDragImage();
    FrClearCursor(frame);
    if (drag == nullptr) return;
    if (drag->acceptance == GM_START_MENU_DRAG_ICON) {
        // Takes off half the 24-unit size, matching the drag image's hot spot, so the icon lands
        // where its image was. A drop at (100, 60) gives (88, 48), which is then mapped from the
        // icon's to the parent's coordinates.
        const float point[2] = {drag->x - 12, drag->y - 12};
        float mapped[2] = {0, 0};
        FrMapPoint(frame, point, FrGetParent(frame), mapped);
        FrNotifyParent(frame, GM_START_ICON_NOTIFY_MOVE, reinterpret_cast<uintptr_t>(mapped), 0);
    } else if (drag->acceptance == GM_START_MENU_DRAG_ROW) {
        FrNotifyParent(frame, GM_START_ICON_NOTIFY_REMOVE, 0, 0);
    }
}

// Runs on each placement, because the tooltip's side depends on where in the parent the icon now
// lies.
void Placed(HFrame frame, const FrPlacedMsg* placed)
{
    if (placed == nullptr) return;
    uint32_t params[2] = {0, 0};
    GmStartMenuIconTipParams(placed->x, placed->y, placed->parentWidth, placed->parentHeight, params);
    const float none[2] = {0, 0};
    FrSetTipParams(frame, params[0], params[1], none);
}

void CIcon::OnAttach(const uintptr_t* param)
{
    CIcon* const icon = this;
    const uint32_t given = param != nullptr ? uint32_t(*param) : kNone;
    ED_ASSERT_MSG(given < GM_START_MENU_ENTRIES, "GmStartMenuIcon: entry out of range");
    FrSetMouseFlags(frame, FR_MOUSE_DROP, 0);
    // Paired with the Release in OnDetach, which keeps the shared list alive as long as this icon.
    Acquire();
    icon->entry = given;
    icon->firstCell = 4 * kGroups[given];
    FrInvalidate(frame);
    if (FrTestStyle(frame, kStyleNoTip) == 0) {
        const EncodedText name = GmStartMenuEntryName(given);
        // The size is in bytes and includes the terminator.
        FrSetTip(frame, 0, UiTipProc, name, uint32_t((TextLength(name) + 1) * sizeof(uint16_t)));
    }
}

void CIcon::OnDetach() { Release(); }

} // namespace

void GmStartMenuIconTipParams(float x, float y, float parentWidth, float parentHeight, uint32_t* out)
{
    // A position exactly on a centre line counts as left or lower. In an 800 x 600 parent, (700,
    // 50) gives a = 4 and out = {12, 5}, while (100, 500) gives a = 2 and out = {3, 10}.
    const uint32_t a = parentWidth / 2 >= x ? 2 : 4;
    const bool lower = parentHeight / 2 >= y;
    out[0] = lower ? (a | 8) : (a | 1);
    out[1] = lower ? (a | 1) : (a | 8);
}

uint32_t GmStartMenuIconGroup(uint32_t entry)
{
    ED_ASSERT(entry < GM_START_MENU_ENTRIES);
    return kGroups[entry];
}

namespace {

// Its look, drags, measure and own messages end here, without the base;
// the pointer's press, hover, moves and its placement go on to it.
bool CIcon::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CIcon* const icon = this;
    const HFrame frame = record->frame;
    *result = 0;
    switch (record->message) {
    case FR_MSG_ELEMENT:
        return true;
    case FR_MSG_INSETS:
        if (out != nullptr) {
            auto* const insets = static_cast<float*>(out);
            insets[0] = insets[1] = insets[2] = insets[3] = 0;
        }
        return true;
    case FR_MSG_BUILD:
        BuildCell(icon, reinterpret_cast<const FrBuildRecord*>(arg));
        return true;
    case FR_MSG_MOUSE_DOWN:
        // Stores the origin that StartDrag measures from. The press still goes on to the base
        // button, which keeps the pressed state that BuildCell asks for.
        if (const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg); mouse != nullptr && mouse->button == 0) {
            icon->press[0] = mouse->x;
            icon->press[1] = mouse->y;
            icon->dragging = false;
        }
        return false;
    case FR_MSG_MOUSE_OVER:
        if (FrTestStyle(frame, kStylePointer) != 0) {
            if (arg != 0)
                GmCursorImage(frame, GM_CURSOR_GRAB, 7, 14);
            else
                GmCursorImage(frame, GM_CURSOR_REFUSE);
        }
        FrNotifyParent(frame, GM_START_ICON_NOTIFY_HOVER, arg, 0);
        return FrIsValid(frame) == 0;   // a frame its parent destroyed meanwhile ends here
    case FR_MSG_DRAG_END:
        DragEnded(icon, reinterpret_cast<const FrDragRecord*>(arg));
        return true;
    case FR_MSG_DRAG_MOVE: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        // While dragging, acceptance is the target's answer as a value, with 0 meaning that
        // nothing here takes the icon.
        if (drag != nullptr && drag->acceptance == 0)
            GmCursorRefuse(frame);
        else if (drag != nullptr && (drag->acceptance == GM_START_MENU_DRAG_ROW || drag->acceptance == GM_START_MENU_DRAG_ICON))
            GmCursorImage(frame, GM_CURSOR_DROP);
        return true;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        // In this message acceptance is instead the address the answer is written to. Only
        // shortcut icons are accepted; for a dragged list row the answer is left as it was.
        if (drag != nullptr && drag->value == GM_START_MENU_DRAG_ICON && drag->acceptance != 0)
            *reinterpret_cast<uint32_t*>(drag->acceptance) = GM_START_MENU_DRAG_ICON;
        return true;
    }
    case FR_MSG_MOUSE_MOVE:
        StartDrag(icon, reinterpret_cast<const FrMouseRecord*>(arg));
        return false;
    case FR_MSG_PLACED:
        Placed(frame, reinterpret_cast<const FrPlacedMsg*>(arg));
        return false;
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure != nullptr && measure->size != nullptr) {
            // Fixed, whatever size is offered. GmViewPlaceIcon relies on it through FrMeasure when
            // it picks the nearest anchor lines.
            measure->size[0] = kImageSize;
            measure->size[1] = kImageSize;
        }
        return true;
    }
    case GM_START_ICON_MSG_DRAG_IMAGE:
        // A null model is written as well, so the sender has to test what it gets.
        if (out != nullptr)
            *static_cast<HGrModel*>(out) = DragImage(icon, reinterpret_cast<const GmStartMenuDragImage*>(arg));
        return true;
    case GM_START_ICON_MSG_HIGHLIGHT:
        // Lets another frame show the hover cell without the pointer being here; the redraw is
        // needed because BuildCell reads the flag.
        icon->highlighted = arg != 0;
        FrInvalidate(frame);
        return true;
    default:
        return false;
    }
}

} // namespace

// GmViewCreateIcon hands this to FrCreate together with the entry, which OnAttach then receives
// through its parameter.
uint32_t GmStartMenuIconProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CIcon>::Proc(record, arg, out);
}
