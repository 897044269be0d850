// InvSalvageRow: the salvage window's choice row (see InvSalvage.h): the
// icon and name of an item, or a placeholder picture and text for plain
// materials, a highlight while selected and the item's tooltip.
//
// The highlight art is the inventory slots' picture sheet (52 x 64 cells
// nine across a 512 x 256 texture, InvSlot.cpp), so cell 13 shows the same
// picture as the slots' highlighted background.
#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Inventory/InvSalvage.h"

namespace {

// These are shared by the name and its second line, so both texts look alike.
constexpr uint32_t kTextStyle = 768;
constexpr uint32_t kTextFont = 7;
constexpr uint32_t kSexField = 6;
constexpr uint32_t kTipStyle = 1024;
constexpr uint32_t kTipNameFlags = 255;
constexpr uint32_t kNameFlags = 1;
// One side length serves twice: it cuts the placeholder sheet into cells and is the picture size
// handed to the image control.
constexpr uint32_t kPlaceholderSize = 64;
constexpr uint32_t kLayer = 0;
// Placements: the icon at the top left taking its width; a text line at the
// top left taking its height; the lone text at the left, centred.
constexpr uint32_t kPlaceIcon = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH;
constexpr uint32_t kPlaceLine = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT;
constexpr uint32_t kPlaceLone = MARGINS_LEFT | MARGINS_CENTRE;

// Null outside class start-up and shutdown, so the drawing code tests both lists before using
// them.
HFrameImageList s_highlight = nullptr;
HFrameImageList s_placeholder = nullptr;

HFrameImageList MakeList(uint32_t format, uint32_t flags, const uint32_t* cell, const uint32_t* sheet, uint32_t file,
                         uint32_t cells)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    return FrImageListCreate(ImgFormat(format), 7, flags, cell, sheet, name, cells);
}

// The row shows no name for no item, or for an item whose model says so.
bool ShowsName(uint32_t item)
{
    if (item == 0) return false;
    ItCliItemModel model{};
    // An item whose model cannot be read counts as named; the name is hidden when the model was
    // read and carries the bit.
    return !ItCliGetItemModel(item, &model) || (model.itemFlags & INV_ITEM_MODEL_NO_NAME) == 0;
}

// One instance per row. OnAttach builds the children once from the item, and which children exist
// then decides the layout in Steps. Selection comes from outside: a press notifies the parent, and
// the highlight changes when the parent sends message 64 or 65 back.
class CSalvageRow : public CtlInstanceOps {
public:
    // Item id, 0 for plain materials. It drives the tooltip and may change after creation.
    uint32_t item = 0;
    uint32_t unused = 0;
    // Kept strictly 0 or 1, because it is also passed on as the icon's style and to the border
    // drawing.
    uint32_t selected = 0;

    // The sex field is read once here, so the highlight picture stays the same until the class
    // starts again. Without equipment data it counts as 0, which picks highlight B.
    static void ClassStartup()
    {
        CompositeEquipment equipment{};
        const uint32_t sex =
            CompositeGetEquipment(nullptr, &equipment) != 0 ? CharCliUnpackCharField(equipment.appearance, kSexField) : 0;
        // 512 / 52 gives nine whole cells across, so the twenty cells need three rows, 192 of the
        // sheet's 256 height.
        const uint32_t highlightCell[2] = {52, 64}, highlightSheet[2] = {512, 256};
        s_highlight = MakeList(19, 0, highlightCell, highlightSheet,
                               sex != 0 ? INV_SALVAGE_ROW_ART_HIGHLIGHT_A : INV_SALVAGE_ROW_ART_HIGHLIGHT_B, 20);
        // 256 / 64 gives four cells across, so eleven cells fill two rows and part of a third.
        const uint32_t placeholderCell[2] = {kPlaceholderSize, kPlaceholderSize}, placeholderSheet[2] = {256, 256};
        s_placeholder = MakeList(17, 18, placeholderCell, placeholderSheet, INV_SALVAGE_ROW_ART_PLACEHOLDER, 11);
    }

    static void ClassShutdown()
    {
        HandleCloseSafe(s_highlight);
        HandleCloseSafe(s_placeholder);
        s_highlight = nullptr;
        s_placeholder = nullptr;
    }

    void OnAttach(const uintptr_t* param) override
    {
        // param points at the word that holds the creation record's address. Just the first word
        // of the record is read, and a missing record gives a row without an item.
        const auto* words = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        item = words != nullptr ? words[0] : 0;
        const HFrame name = FrCreate(frame, kTextStyle, INV_SALVAGE_ROW_NAME, CtlTextMlProc, 0, nullptr);
        Plain(name);
        if (item != 0) {
            const GmCtlItemImageCreate icon = {0, 0, item, GMCTL_ITEM_KIND_ITEM};
            // The row carries the tooltip and takes the press for the list.
            const HFrame image =
                FrCreate(frame, 0, INV_SALVAGE_ROW_ICON, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&icon), nullptr);
            if (image != 0) FrSetMouseFlags(image, 0, 0xFFFFFFFFu);
        } else {
            MakePlaceholder();
        }
        // An item with its name hidden still gets its icon above but shows the fixed text here,
        // and has no second line.
        if (!ShowsName(item)) {
            SetText(name, TextEncodeId(INV_SALVAGE_ROW_TEXT_NONE));
        } else {
            // Steps takes the presence of this child as the sign of a two-line row, so it must not
            // be created for the single text.
            const HFrame second = FrCreate(frame, kTextStyle, INV_SALVAGE_ROW_SECOND, CtlTextMlProc, 0, nullptr);
            Plain(second);
            EncodedText first = nullptr, line = nullptr;
            ItCliGetItemNameEx(item, kNameFlags, 0, &first, &line);
            SetText(name, first);
            SetText(second, line);
        }
        UpdateTip();
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case INV_SALVAGE_ROW_MSG_UNSELECTED:
        case INV_SALVAGE_ROW_MSG_SELECTED:
            selected = record->message == INV_SALVAGE_ROW_MSG_SELECTED ? 1 : 0;
            // The icon drops its own background while the highlight shows.
            if (item != 0)
                if (const HFrame icon = FrGetChildById(frame, INV_SALVAGE_ROW_ICON); icon != 0)
                    FrSendMsg(icon, GMCTL_ITEM_MSG_SET_STYLE, selected, nullptr);
            FrInvalidate(frame);
            *result = 0;
            return true;
        case INV_SALVAGE_ROW_MSG_SET_ITEM:
            item = static_cast<uint32_t>(arg);
            // The tooltip alone follows the new item; the icon and texts made in OnAttach stay as
            // they are.
            UpdateTip();
            FrInvalidate(frame);
            *result = 0;
            return true;
        default:
            return false;
        }
    }

    // The border is drawn differently under the mouse, so a hover change needs a repaint.
    void OnMouseOver(uintptr_t) override { FrInvalidate(frame); }

    // A press asks the selecting list for the row (its code 7).
    void OnMouseDown(uintptr_t arg) override
    {
        const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse != nullptr && mouse->button == 0) FrNotifyParent(frame, INV_SALVAGE_ROW_NOTIFY_SELECT, 0, 0);
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        // Everything the row draws lies in layer 0, so a rebuild of other layers adds nothing.
        if (build == nullptr || (build->layers & (1u << kLayer)) == 0) return;
        if (selected != 0 && s_highlight != nullptr) {
            // Heights count upwards from the bottom. With a font height of 16 and a row 64 high,
            // top is 56 and the quad spans 8 to 56, exactly where Steps puts the icon. Change the
            // two together.
            const float top = build->height - FrGetFontHeight(frame) / 2;
            const float rect[4] = {0, top - INV_SALVAGE_ROW_ICON_HEIGHT, INV_SALVAGE_ROW_ICON_WIDTH, top};
            FrAddImageListItem(frame, rect, s_highlight, INV_SALVAGE_ROW_CELL_HIGHLIGHT, kLayer, nullptr);
        }
        UiArtAddBorder(frame, build->client, kLayer, selected, FrIsMouseOver(frame), nullptr);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr || msg->width == 0 || msg->height == 0) return;
        float rect[4] = {0, 0, msg->width, msg->height};
        Steps(rect, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        float rect[4] = {0, 0, msg->width, msg->height};
        float total[2] = {0, 0};
        Steps(rect, total);
        // The icon takes width but no height from the layout, so its height is secured here along
        // with half a font height above and below. With font height 16 the least is 64, while two
        // 16-high lines with three insets of 8 come to 56.
        const float least = FrGetFontHeight(frame) + INV_SALVAGE_ROW_ICON_HEIGHT;
        msg->size[0] = total[0];
        msg->size[1] = std::max(total[1], least);
    }

private:
    static void Plain(HFrame text)
    {
        // Fonts and mouse flags are set in one place; clearing the mouse flags lets a press on the
        // text reach the row.
        if (text == 0) return;
        FrSetFont(text, kTextFont);
        FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }

    static void SetText(HFrame text, EncodedText value)
    {
        // A null text leaves the control as created, which covers a name that has no second line.
        if (text != 0 && value != nullptr) CtlTextMlSetText(text, value);
    }

    void MakePlaceholder()
    {
        float uvSize[2] = {}, uvOrigin[2] = {};
        // Without the list the image child is still created, with a null material, so the layout
        // always finds an icon child.
        const HGrMaterial material = s_placeholder != nullptr
                                         ? FrImageListGetCell(s_placeholder, INV_SALVAGE_ROW_CELL_PLACEHOLDER, uvSize, uvOrigin)
                                         : nullptr;
        const CtlImgImage image = {material, {uvOrigin[0], uvOrigin[1]}, {uvSize[0], uvSize[1]},
                                   {float(kPlaceholderSize), float(kPlaceholderSize)}};
        FrCreate(frame, 0, INV_SALVAGE_ROW_ICON, CtlImgProc, reinterpret_cast<uintptr_t>(&image), nullptr);
        // This function owns the cell's material handle and gives it up once the child has been
        // created.
        HandleCloseSafe(material);
    }

    void UpdateTip()
    {
        // A row that loses its item must also lose the old item's tooltip.
        if (item == 0) {
            FrClearTip(frame);
            return;
        }
        const uint32_t data[2] = {item, kTipNameFlags};
        FrSetTip(frame, kTipStyle, GmTipItemProc, data, sizeof data);
        const float offset[2] = {0, 0};
        FrSetTipParams(frame, 12, 3, offset);
    }

    // The layout's steps: placed (total null) or measured into total.
    void Steps(float* rect, float* total)
    {
        // Half a font height is the one spacing unit of the row. Measuring and placing run the
        // same steps, so the measured size matches what is later laid out.
        const float h = FrGetFontHeight(frame) / 2;
        auto inset = [&](uint32_t edge) {
            MarginsLayInset(edge, rect, h, total);
        };
        auto place = [&](int32_t id, uint32_t flags, MarginsSpec* margins) {
            MarginsLay(FrGetChildById(frame, id), flags, rect, total, margins);
        };
        inset(MARGINS_TOP);
        // The item icon and the placeholder get the same fixed box, whatever size their picture
        // has.
        MarginsSpec icon{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, INV_SALVAGE_ROW_ICON_WIDTH,
                         INV_SALVAGE_ROW_ICON_HEIGHT, 0, 0, 0, 0};
        place(INV_SALVAGE_ROW_ICON, kPlaceIcon, &icon);
        inset(MARGINS_LEFT);
        if (FrGetChildById(frame, INV_SALVAGE_ROW_SECOND) != 0) {
            place(INV_SALVAGE_ROW_NAME, kPlaceLine, nullptr);
            inset(MARGINS_TOP);
            place(INV_SALVAGE_ROW_SECOND, kPlaceLine, nullptr);
            inset(MARGINS_TOP);
        } else {
            // Taking the same inset from the bottom as from the top keeps the lone text centred on
            // the row's height.
            inset(MARGINS_BOTTOM);
            place(INV_SALVAGE_ROW_NAME, kPlaceLone, nullptr);
            // Nothing is placed after this inset, so it counts only when measuring.
            inset(MARGINS_TOP);
        }
    }
};

} // namespace

uint32_t SalvageChoiceRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSalvageRow>::Proc(record, arg, out);
}
