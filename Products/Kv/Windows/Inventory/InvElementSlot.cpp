// InvElementSlot: the material storage's element slot (see InvSlot.h): the
// count held and the material's cell from one of three shared image lists
// (highlighted, holding, empty), a drag source of the material stack.
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"

namespace {

// The slot's state; CInvElementSlotCtl binds it to its frame (CtlInstanceOps::frame).
struct CInvElementSlot : CtlInstanceOps {
    uint32_t cell = INV_SLOT_CELL_NONE;
    float press[2] = {};
    HGrTexture texture = nullptr;
    // Number of the material this slot stands for, set once in OnAttach. It doubles as the cell
    // index in the shared lists and as the argument of the type tip when the slot holds nothing.
    uint32_t element = 0;
    // Item held here, 0 for none. Count, colour, image list, tip, cursor and dragging all depend
    // on it, so a change has to go through INV_ELEMENT_MSG_ITEM, which refreshes them together.
    uint32_t item = 0;
    uint32_t state = 0;       // 0x1000 dragging; bit 0 the smaller tooltip offsets
    // Kept as 0 or 1; it takes priority over item when Paint picks the text colour and the image
    // list.
    uint32_t highlight = 0;
    // 1 from a left press until its release or the end of a drag; a move or a release without it
    // does nothing.
    uint32_t pressed = 0;
};

// Cells cut from the art and also the upper bound for element: Paint draws no picture for element
// 38 or above.
constexpr uint32_t kCells = 38;
constexpr uint32_t kListCount = 3;
constexpr uint32_t kTextChild = 1;
constexpr uint32_t kTextStyle = 0xA000;
constexpr uint32_t kTipStyle = 1024;

// Number of attached slots. The lists live exactly while it is above zero, so each attach must be
// matched by one detach.
uint32_t s_elements = 0;
// Shared by all slots and indexed by look: 0 highlighted, 1 holding an item, 2 empty.
HFrameImageList s_lists[kListCount] = {};

// Turns a file id into its name and loads that as a texture. The result may be null, which the
// caller tests; a texture that did load is the caller's to close.
HGrTexture LoadArt(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    return GrTextureLoad(name, 0);
}

// Builds the three lists from the same two textures, which differ only in the adjustment applied
// before the cells are copied. A texture that fails to load is left out, yet the cells are still
// allocated, so the numbering stays the same.
void CreateLists()
{
    // {brightness, contrast, hue, saturation, value} per list; list 0 as loaded.
    static constexpr float kAdjust[kListCount][5] = {{0, 1, 0, 1, 1}, {0, 1.0f, 0, 0.3f, 0.8f}, {0, 1.0f, 0, 1.0f, 1.25f}};
    const uint32_t cell[2] = {16, 16};
    for (uint32_t k = 0; k < kListCount; ++k) {
        s_lists[k] = FrImageListCreateEx(ImgFormat(19), 7, 410, cell);
        FrImageListAddLayer(s_lists[k], ImgFormat(19), 7, 410);
        // The pair is loaded anew for each list because the adjustment is applied to the texture
        // itself; with one shared pair, list 2 would be built on top of list 1's change.
        HGrTexture art = LoadArt(199313), mask = LoadArt(143027);
        if (k != 0) {
            if (art != nullptr) GrTextureAdjust(art, kAdjust[k][0], kAdjust[k][1], kAdjust[k][2], kAdjust[k][3], kAdjust[k][4]);
            if (mask != nullptr) GrTextureAdjust(mask, kAdjust[k][0], kAdjust[k][1], kAdjust[k][2], kAdjust[k][3], kAdjust[k][4]);
        }
        // Paint passes the element number straight in as the cell index, so the cells have to be
        // handed out in element order.
        for (uint32_t i = 0; i < kCells; ++i) {
            const uint32_t n = FrImageListAllocCell(s_lists[k]);
            // The art is a grid of 16 by 16 cells, eight to a row. Element 10 is taken from (32,
            // 16), and the last one, 37, from (80, 64).
            const uint32_t origin[2] = {(i % 8) * 16, (i / 8) * 16};
            if (art != nullptr) FrImageListBlit(s_lists[k], n, art, origin, 0, 0);
            // The second texture goes into the same cell after the first, with its own blit flag,
            // so the order of the two blits matters.
            if (mask != nullptr) FrImageListBlit(s_lists[k], n, mask, origin, 0, 0x2);
        }
        HandleCloseSafe(art);
        HandleCloseSafe(mask);
    }
}

// Closes the lists and zeroes the handles. The zeroes matter because Paint and the cell message
// test the handles to see whether the lists exist.
void CloseLists()
{
    for (HFrameImageList& list : s_lists) {
        HandleCloseSafe(list);
        list = 0;
    }
}

// Chooses the tip by content: a held item gets the item tip, an empty slot the tip of its
// material. Must run again whenever item changes, since the data is handed over here and not
// looked up later from the slot.
void UpdateTip(CInvElementSlot* slot)
{
    if (slot->item != 0) {
        const uint32_t data[2] = {slot->item, 255};
        FrSetTip(slot->frame, kTipStyle, GmTipItemProc, data, sizeof data);
    } else {
        // An empty slot names its material kind (the item type tip).
        const uint32_t data = slot->element;
        FrSetTip(slot->frame, kTipStyle, GmTipItemTypeProc, &data, sizeof data);
    }
    const float offset[2] = {0, 0};
    if ((slot->state & 0x1) != 0)
        FrSetTipParams(slot->frame, 10, 5, offset);
    else
        FrSetTipParams(slot->frame, 12, 3, offset);
}

// Sets the slot's own cursor, the image while it holds an item and none when empty. Besides an
// item change, the end of a drag needs it too, because the drag feedback replaces the cursor.
void RefreshCursor(CInvElementSlot* slot)
{
    if (slot->item == 0) {
        FrClearCursor(slot->frame);
        return;
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(134684, name);
    FrSetCursorImage(slot->frame, name, 7, 14);
}

// Fills one build of the slot: the count as text on the left and the material's picture on the
// right. The text child is made on the first build and found again by its id later.
void Paint(CInvElementSlot* slot, const FrBuildRecord* build)
{
    HFrame text = FrGetChildById(slot->frame, kTextChild);
    if (text == 0) {
        text = FrCreate(slot->frame, kTextStyle, kTextChild, CtlTextProc, 0, nullptr);
        // The new text has no place yet; asking for a new size pass lets the FR_MSG_CLIENT_SIZE
        // case position it.
        FrInvalidateSize(slot->frame);
    }
    // The count is read from the item client at each build, so the slot stores no quantity that
    // could go stale; an empty slot shows 0.
    const uint32_t quantity = slot->item != 0 ? ItCliGetItemQuantity(slot->item) : 0;
    const TextParam param = TextParam::Number(1, quantity);
    CtlTextSetText(text, TextEncodeIdPairs(4, &param, 1));
    uint32_t colour = 0xFFA0A0A0;
    if (slot->highlight != 0)
        colour = 0xFFFFFFFF;
    else if (slot->item != 0)
        colour = 0xFFFFEAB8;
    FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    // Same priority as the colour: a highlighted slot uses list 0 even when it is empty, then 1
    // with an item, else 2.
    const uint32_t list = slot->highlight != 0 ? 0 : (slot->item != 0 ? 1 : 2);
    if (s_lists[list] == 0 || slot->element >= kCells) return;
    // A square as high as the slot, set against its right edge: with a width of 90 and a height of
    // 20 it spans x 70 to 90.
    const float rect[4] = {build->width - build->height, 0, build->width, build->height};
    FrAddImageListItem(slot->frame, rect, s_lists[list], slot->element, 8, nullptr);
}

// Tells a click from a drag. A press stores its point, a move far enough from that point starts
// the drag, and a release without a drag is reported to the parent as a click.
void Mouse(CInvElementSlot* slot, uint32_t message, const FrMouseRecord* mouse)
{
    if (message == FR_MSG_MOUSE_DOWN) {
        // Only a single press of button 0 arms the slot; the second press of a double click does
        // not.
        if (mouse->button != 0 || mouse->doubleClick != 0) return;
        slot->press[0] = mouse->x;
        slot->press[1] = mouse->y;
        slot->pressed = 1;
        return;
    }
    if (message == FR_MSG_MOUSE_MOVE) {
        if (slot->pressed == 0 || (slot->state & INV_SLOT_DRAGGING) != 0 || slot->item == 0) return;
        if ((mouse->captured & 0x1) == 0) return;   // the left button is held on this slot
        const float dx = mouse->x - slot->press[0], dy = mouse->y - slot->press[1];
        // Squared distance, so no root is needed: a drag starts at 3 units. A move of (2, 2) gives
        // 8 and is ignored, one of (3, 0) gives 9 and starts it.
        if (dx * dx + dy * dy < 9.0f) return;
        const GmCtlItemImageCreate icon = {0, 0, slot->item, GMCTL_ITEM_KIND_ITEM};
        const float size[2] = {INV_SLOT_WIDTH, INV_SLOT_HEIGHT};
        const float offset[2] = {INV_SLOT_WIDTH / 2, INV_SLOT_HEIGHT / 2};
        FrDestroyDragImage();
        FrCreateDragImage(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&icon), size, offset);
        // Set before FrBeginDrag so that a further move is turned away by the test above and
        // cannot start a second drag.
        slot->state |= INV_SLOT_DRAGGING;
        const uint32_t item = slot->item;
        // Items of type 3 travel under their own drag kind, so drop targets can tell them apart by
        // the kind alone.
        const uint32_t kind = InvItemType(item) == 3 ? INV_DRAG_BAG_ITEM : INV_DRAG_ITEM;
        FrBeginDrag(slot->frame, 0, 0, kind, &item, sizeof item);
        return;
    }
    if (message == FR_MSG_MOUSE_UP && mouse->button == 0) {
        // The release must come over the slot, after a press here and with no drag under way. The
        // flag is read before the next line clears it.
        const bool click = slot->pressed != 0 && (slot->state & INV_SLOT_DRAGGING) == 0 && mouse->over != 0;
        slot->pressed = 0;
        if (!click) return;
        float pos[2] = {0, 0};
        FrGetGeometry(slot->frame, pos, nullptr, nullptr, nullptr);
        // The mouse position is relative to the slot; adding the slot's own position gives the
        // parent a point in the space FrGetGeometry reports. A slot at (100, 40) clicked at (5, 6)
        // sends (105, 46).
        const float point[2] = {pos[0] + mouse->x, pos[1] + mouse->y};
        FrNotifyParent(slot->frame, INV_ELEMENT_NOTIFY_CLICK, reinterpret_cast<uintptr_t>(point), 0);
    }
}

} // namespace

namespace {

// The slot bound to its frame: its image lists made with the first slot and
// closed with the last; every message goes on to the base after it.
class CInvElementSlotCtl final : public CInvElementSlot {
public:
    // The creation parameter points to a word with the element number; without one the slot stands
    // for element 0. The lists must exist before the first build, so the first slot makes them
    // here.
    void OnAttach(const uintptr_t* param) override
    {
        element = param != nullptr ? uint32_t(*param) : 0;
        if (s_elements++ == 0) CreateLists();
        FrRegisterMsg(frame, INV_UI_ICON_READY);
        UpdateTip(this);
    }
    void OnDetach() override
    {
        HandleCloseSafe(texture);
        if (--s_elements == 0) CloseLists();
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        CInvElementSlot* const slot = this;
        switch (record->message) {
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            if ((build->layers & (1u << 8)) != 0) Paint(slot, build);
            break;
        }
        case FR_MSG_CLIENT_SIZE: {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            const HFrame text = FrGetChildById(record->frame, kTextChild);
            if (text != 0) {
                const float pos[2] = {0, -3};
                const float extent[2] = {size->width - 23, size->height};
                FrSetPos(text, pos, extent);
            }
            break;
        }
        case FR_MSG_MOUSE_DOWN:
        case FR_MSG_MOUSE_MOVE:
        case FR_MSG_MOUSE_UP:
            Mouse(slot, record->message, reinterpret_cast<const FrMouseRecord*>(arg));
            break;
        case FR_MSG_DRAG_MOVE: {
            const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            // Mouse starts drags with these two kinds only, so another value here means feedback
            // reached the wrong slot.
            ED_ASSERT_MSG(drag->value == INV_DRAG_ITEM || drag->value == INV_DRAG_BAG_ITEM,
                          "element slot feedback for a drag kind it never starts");
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(drag->acceptance != 0 ? 9075 : 8957, name);
            FrSetCursorImage(record->frame, name, 0, 0);
            if (drag->acceptance == 0) {
                FileIdName(89820, name);
                FrSetCursorByName(record->frame, name);
            }
            break;
        }
        case FR_MSG_DRAG_END:
            slot->state &= ~INV_SLOT_DRAGGING;
            // Clearing the press as well keeps a release that follows the drag from counting as a
            // click.
            slot->pressed = 0;
            FrDestroyDragImage();
            RefreshCursor(slot);
            FrNotifyParent(record->frame, INV_ELEMENT_NOTIFY_DRAG_END, 0, 0);
            break;
        case INV_ELEMENT_MSG_CELL:
            ED_ASSERT_MSG(s_lists[0] != 0, "element cell set before the element image lists exist");
            slot->cell = uint32_t(arg);
            FrInvalidate(record->frame);
            break;
        case INV_ELEMENT_MSG_HIGHLIGHT:
            slot->highlight = arg != 0 ? 1 : 0;
            FrInvalidate(record->frame);
            break;
        case INV_ELEMENT_MSG_ITEM:
            // Stored first, because UpdateTip and RefreshCursor both read it.
            slot->item = uint32_t(arg);
            FrInvalidate(record->frame);
            UpdateTip(slot);
            RefreshCursor(slot);
            break;
        case INV_UI_ICON_READY:
            // Repaints only if the announced item is the one held here; the message reaches each
            // registered slot, whatever it holds.
            if (const auto* forgotten = FrUiArg<INV_UI_ICON_READY>(arg);
                forgotten != nullptr && slot->item != 0 && forgotten->w[0] == slot->item)
                FrInvalidate(record->frame);
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

// The frame procedure to create a slot with; its creation parameter is the element number.
uint32_t InvElementSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvElementSlotCtl>::Proc(record, arg, out);
}
