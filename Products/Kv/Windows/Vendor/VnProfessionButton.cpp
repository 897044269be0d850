// VnProfessionButton: the profession filter button.
#include "Products/Kv/Windows/Vendor/VnProfessionButton.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

namespace {

// Draws a profession button in up to three layers and keeps the chosen profession. The set message
// reaches Set, which stores the value, renews the tooltip and asks for a redraw; OnDrawElement
// then picks the icon cell. Pressed, checked and hover states are not stored but queried at each
// draw. The image lists are shared by all buttons, made in ClassStartup and released in
// ClassShutdown.
constexpr float kSide = VN_ICON_BUTTON_SIDE;
// The highest value Set accepts. The value for none, 11, is only the starting state.
constexpr uint32_t kLastProfession = 10;
constexpr uint32_t kTipPlacement[2] = {8, 1};
constexpr float kTipOffset[2] = {0, 0};

// The shared image lists: icons, checked overlay, hover overlay.
struct ListDesc {
    uint32_t art;
    uint32_t format, op, flags;
    uint32_t sheet[2];
    uint32_t cells;
};
// The position is the index used in OnDrawElement: icons, checked, hover. The icon sheet has room
// for 8 x 4 = 32 cells, of which 22 are used.
constexpr ListDesc kLists[3] = {
    {VN_PROFESSION_ART_ICONS, IMG_FORMAT_ARGB_8888, 7, 18, {256, 128}, VN_PROFESSION_ICON_CELLS},
    {VN_PROFESSION_ART_CHECKED, IMG_FORMAT_DXT3, 7, 18, {32, 32}, 1},
    {VN_PROFESSION_ART_HOVER, IMG_FORMAT_DXTL, 14, 0x100000, {32, 32}, 1},
};
// A 0 entry means not created: drawing skips that layer, and the class start and shutdown assert
// on it.
HFrameImageList g_lists[3] = {};

// The first cell of a profession's pair: 1 -> 0, 2 -> 2, 5 -> 4, 6 -> 6,
// 4 -> 8, 3 -> 10, 7 -> 12, 8 -> 14, 10 -> 16, 9 -> 18, none -> 20.
constexpr uint32_t kBaseCell[12] = {20, 0, 2, 10, 8, 4, 6, 12, 14, 18, 16, 20};

class CVnProfessionButton : public CtlInstanceOps {
public:
    uint32_t profession = VN_PROFESSION_NONE;

    uint32_t Value() const { return profession; }

    // Sets only the placement; the tooltip's text comes with the first Set.
    void OnAttach(const uintptr_t*) override { FrSetTipParams(frame, kTipPlacement[0], kTipPlacement[1], kTipOffset); }

    void OnDrawElement(const FrElementRecord* element) override
    {
        if (element == nullptr || element->kind != 0) return;
        const bool held = UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0;
        // The icon is added first and the overlays after it, on the same layer.
        if (g_lists[0] != 0)
            FrAddImageListItem(frame, element->rect, g_lists[0], VnProfessionCell(profession, held), element->layer,
                               nullptr);
        if (g_lists[1] != 0 && UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0)
            FrAddImageListItem(frame, element->rect, g_lists[1], 0, element->layer, nullptr);
        if (g_lists[2] != 0 && FrIsMouseOver(frame) != 0)
            FrAddImageListItem(frame, element->rect, g_lists[2], 0, element->layer, nullptr);
    }

    // Sends no notification to the owner.
    void Set(uint32_t value)
    {
        ED_ASSERT_MSG(value <= kLastProfession, "VnProfessionButton: profession out of range");
        profession = value;
        const EncodedText tip = TextEncodeId(ConstGetProfessionValueA(value));
        // The size is in bytes and includes the terminator: a text of 5 units gives (5 + 1) * 2 =
        // 12.
        FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
        FrInvalidate(frame);
    }

    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }

    static void ClassStartup()
    {
        for (uint32_t i = 0; i < 3; ++i) {
            ED_ASSERT_MSG(g_lists[i] == 0, "VnProfessionButton: the image lists exist");
            const ListDesc& d = kLists[i];
            const uint32_t cell[2] = {uint32_t(kSide), uint32_t(kSide)};
            g_lists[i] = FrImageListCreate(ImgFormat(d.format), d.op, d.flags, cell, d.sheet, UiCtlArtName(d.art).text,
                                           d.cells);
        }
    }

    static void ClassShutdown()
    {
        for (HFrameImageList& list : g_lists) {
            ED_ASSERT_MSG(list != 0, "VnProfessionButton: the image lists do not exist");
            HandleClose(list);
            // Cleared so that a later class start passes its assertion.
            list = 0;
        }
    }
};

} // namespace

uint32_t VnProfessionCell(uint32_t profession, bool held)
{
    // Accepts 11 as well, unlike Set, because a new button is drawn before it has a profession;
    // anything higher would read past the table.
    ED_ASSERT_MSG(profession <= VN_PROFESSION_NONE, "VnProfessionButton: profession out of range");
    // Each pair is the normal cell, then the held one: profession 5 gives 4 or 5, none gives 20 or
    // 21.
    return kBaseCell[profession] + (held ? 1 : 0);
}

uint32_t VnProfessionButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnIconButtonProc<CVnProfessionButton>(record, arg, out, VN_PROFESSION_MSG_GET, VN_PROFESSION_MSG_SET,
                                                 "VnProfessionButton: no insets out");
}
