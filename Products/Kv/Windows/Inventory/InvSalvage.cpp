// InvSalvage: the salvage window (see InvSalvage.h).
//
// Invariants:
// - The current choice is a row that exists: a present component (0-2) or
//   the materials (3, also before anything was chosen).
// - The window is disabled from the salvage button until it goes, except
//   that a declined materials confirmation enables it again.
// - The cancel request goes out once, as the window goes by Cancel or by
//   its close box; a final salvage request destroys the window without it.
#include "Products/Kv/Windows/Inventory/InvSalvage.h"

#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"

namespace {

constexpr uint32_t kCancelStyle = 0x8000;
constexpr uint32_t kSalvageStyle = 0x8300;
constexpr uint32_t kTextStyle = 0x300;
constexpr uint32_t kListStyle = 0x6300;
constexpr uint32_t kRowStyle = 512;
constexpr uint32_t kBoxStyle = 0x95030;
constexpr uint32_t kCancelCaption = 24;
constexpr uint32_t kNoneText = 3;
constexpr uint32_t kSalvagedNameFlags = 255;
constexpr uint32_t kTargetNameFlags = 1;
constexpr uint32_t kNoValue = 1512;
constexpr uint32_t kNoMaterialsFlags = 0x100 | 0x1000;
constexpr uint32_t kTitleTrackWord = 2;
constexpr float kPictureSize = 32;
constexpr float kLeastButtonWidth = 100;
constexpr uint32_t kDescriptionLines = 7;   // half font heights

// One image list for all salvage windows, made and closed by the class hooks; MakePicture copes
// with it being null.
HFrameImageList s_pictures = nullptr;

// The model's flag word, or 0 when there is no item or no model, so every flag test on it then
// reads as not set.
uint32_t FlagWord(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) ? model.itemFlags : 0;
}

EncodedText OrNone(EncodedText text) { return text != nullptr ? text : TextEncodeId(kNoneText); }

// The current tier of a title the character holds; 0 otherwise. The title
// and its track come from the server.
uint32_t TitleTier(uint32_t title)
{
    if (!CharCliHasTitle(title)) return 0;
    const uint32_t track = CharCliGetTitle(title)->values[kTitleTrackWord];
    // The track number arrives with the title and is used as an index, so it must be checked
    // against the table first.
    if (track >= CharCliGetTitleTrackCount()) {
        LogMsg(LOG_LEVEL_ERROR, "InvSalvage: title %u names track %u beyond the table; tier 0", title, track);
        return 0;
    }
    return CharCliGetTitleTrack(track)->b;
}

class CInvSalvage : public CtlInstanceOps {
public:
    // Item the requests and the description are about. The record's salvaged item is separate and
    // is used only while attaching, for the name and for whether materials are offered.
    uint32_t target = 0;
    // The item behind each component row, 0 where there is none. The index is also the row id and
    // the number sent in request 116.
    uint32_t components[INV_SALVAGE_COMPONENTS] = {};
    uint32_t choice = INV_SALVAGE_MATERIALS;
    // 1 if the target held more than one item when the window opened. It is not updated
    // afterwards, so a stack of 2 that shrinks to 1 still counts as a stack in OnDetach.
    uint32_t stack = 0;
    uint32_t kit = 0;

    static void ClassStartup()
    {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(INV_SALVAGE_ART, name);
        const uint32_t cell[2] = {64, 64}, sheet[2] = {256, 64};
        s_pictures = FrImageListCreate(IMG_FORMAT_DXT5, 7, 18, cell, sheet, name, 3);
    }

    static void ClassShutdown()
    {
        HandleCloseSafe(s_pictures);
        s_pictures = nullptr;
    }

    // Reads the creation record, makes the children and picks the first choice. The record is only
    // read here and everything needed later is copied. Without a record the window stays empty;
    // the layout methods cope, as they skip children that do not exist.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* create = param != nullptr ? reinterpret_cast<const InvSalvageCreate*>(*param) : nullptr;
        if (create == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "InvSalvage: opened without its record; nothing to salvage");
            return;
        }
        target = create->target;
        kit = create->kit;
        stack = ItCliGetItemQuantity(target) > 1 ? 1 : 0;
        std::copy_n(create->components, INV_SALVAGE_COMPONENTS, components);
        if (kit == 0) LogMsg(LOG_LEVEL_ERROR, "InvSalvage: a salvage of item %u without its kit", create->salvaged);
        const EncodedText name = OrNone(ItCliGetItemNameSimple(create->salvaged, kSalvagedNameFlags, 0));

        const uint32_t worn = ItCliGetItemEquipSlot(target);
        // A target worn in positions 2 to 8 of another inventory gets no description child.
        // Choose, OnClientSize and OnMeasure therefore all check for it.
        const bool wornElsewhere = worn >= 2 && worn <= 8 && ItCliGetItemInventory(target) != ItCliGetOwnInventoryId();
        if (!wornElsewhere) FrCreate(frame, kTextStyle, INV_SALVAGE_DESCRIPTION, CtlTextMlProc, 0, nullptr);
        Button(kCancelStyle, INV_SALVAGE_CANCEL, kCancelCaption);
        Button(kSalvageStyle, INV_SALVAGE_SALVAGE, INV_SALVAGE_TEXT_TITLE);
        MakePicture();
        const HFrame list = FrCreate(frame, kListStyle, INV_SALVAGE_LIST, CtlFrameListSelProc, 0, nullptr);

        bool any = false;
        for (uint32_t i = 0; i < INV_SALVAGE_COMPONENTS; ++i) {
            if (components[i] == 0) continue;
            // The first component present becomes the choice: with components {0, 5, 7} it is 1.
            // It is set directly, so the salvage button has a valid choice even before the list
            // reports a selection.
            if (!any) choice = i;
            any = true;
            AddRow(list, int32_t(i), components[i]);
        }
        // The materials row needs all three: neither flag bit on the salvaged item, a value other
        // than kNoValue, and a kit that is not the safe kind.
        if ((FlagWord(create->salvaged) & kNoMaterialsFlags) == 0 && ItCliGetItemValue(create->salvaged) != kNoValue &&
            ItCliGetItemModifier606(kit) != INV_SALVAGE_KIT_SAFE)
            AddRow(list, int32_t(INV_SALVAGE_MATERIALS), (FlagWord(target) & INV_ITEM_MODEL_NO_NAME) != 0 ? target : 0);

        // A stack takes precedence over the components in choosing the introduction.
        const uint32_t intro = stack != 0 ? INV_SALVAGE_TEXT_INTRO_STACK
                               : any      ? INV_SALVAGE_TEXT_INTRO
                                          : INV_SALVAGE_TEXT_INTRO_PLAIN;
        const TextParam param10 = TextParam::Text(10, name);
        const HFrame text = FrCreate(frame, kTextStyle, INV_SALVAGE_INTRO, CtlTextMlProc, 0, nullptr);
        if (text != 0) CtlTextMlSetText(text, TextEncodeIdPairs(intro, &param10, 1));
        FrRegisterMsg(frame, INV_UI_ITEM_REMOVED);
    }

    // Clears the salvage target by broadcasting zeroes, however the window went, unless it was
    // opened on a stack.
    void OnDetach() override
    {
        // A stack keeps its salvage target for the next round.
        if (stack == 0) {
            const uint32_t forget[2] = {0, 0};
            FrUiBroadcast<INV_UI_SALVAGE_TARGET>(forget);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        if (record->message != INV_UI_ITEM_REMOVED) return false;
        // {inventory, item, bag, position}: the kit left its bag (its last charge).
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        *result = 0;
        // Compared by item id, so the loss of any other item is ignored, and a window without a
        // kit never closes this way. No cancel request is sent on this path.
        if (words != nullptr && kit != 0 && words[1] == kit) FrDestroy(frame);
        return true;
    }

    // Refuses the close itself because Cancel destroys the frame; that way the cancel request also
    // goes out for the close box.
    void OnCloseQuery(uint32_t* refuse) override
    {
        // Closing is Cancel.
        if (refuse != nullptr) *refuse = 1;
        Cancel();
    }

    // Routes the children's notes. The row ids equal the choice numbers, so the list's argument
    // can go to Choose unchanged.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n == nullptr) return;
        switch (n->childId) {
        case INV_SALVAGE_LIST:
            if (n->code == FR_NOTIFY_CONTROL + 2) Choose(static_cast<uint32_t>(n->arg));
            break;
        case INV_SALVAGE_CANCEL:
            if (n->code == CTL_BTN_CLICKED) Cancel();
            break;
        case INV_SALVAGE_SALVAGE:
            if (n->code == CTL_BTN_CLICKED) Salvage();
            break;
        case INV_SALVAGE_BOX:
            // The answer to the materials confirmation: this one sends the request and ends the
            // window, the other undoes the disabling done in Salvage. The choice stays as it was.
            if (n->code == DLG_MSG_CHOSE_6) {
                ItCliSendRequest115();
                FrDestroy(frame);
            } else if (n->code == DLG_MSG_CHOSE_4) {
                FrEnable(frame, 1);
            }
            break;
        default:
            break;
        }
    }

    // Lays out from the outside in: introduction at the top, buttons at the bottom, then the list,
    // and the description in what is left. Each step takes its share from rect, so the order
    // decides the layout. The gap, h, is half a font height.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr || msg->width == 0 || msg->height == 0) return;
        const float h = FrGetFontHeight(frame) / 2;
        float rect[4] = {0, 0, msg->width, msg->height};
        Place(INV_SALVAGE_INTRO, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, h);
        // The buttons are placed in a copy, because placing them narrows it from the right, and
        // the list needs the full width. Cancel goes first and so ends up rightmost.
        float row[4] = {rect[0], rect[1], rect[2], rect[3]};
        MarginsSpec cancel{MARGINS_SPEC_WIDTH_AT_LEAST, kLeastButtonWidth, 0, 0, 0, 0, 0};
        Place(INV_SALVAGE_CANCEL, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, row, &cancel);
        MarginsSpec salvage{};
        Place(INV_SALVAGE_SALVAGE, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, row, &salvage);
        // The taller button decides how much is cut from the bottom. A button that was not made
        // leaves its result at 0.
        MarginsInset(MARGINS_BOTTOM, rect, std::max(cancel.resultHeight, salvage.resultHeight) + h);
        Place(INV_SALVAGE_LIST, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, h);
        const HFrame picture = FrGetChildById(frame, INV_SALVAGE_PICTURE);
        if (picture != 0 && FrIsShown(picture) != 0) {
            // A shown picture takes a gap, its 32 units and another gap from the left, the same
            // sum as aside in OnMeasure. A hidden one takes nothing.
            MarginsInset(MARGINS_LEFT, rect, h);
            MarginsSpec size{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kPictureSize, kPictureSize, 0, 0, 0, 0};
            MarginsPlace(picture, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, &size);
            MarginsInset(MARGINS_LEFT, rect, h);
        }
        // The description keeps at least 7 half font heights, so the window does not jump when a
        // short text replaces a longer one.
        MarginsSpec description{MARGINS_SPEC_HEIGHT_AT_LEAST, 0, float(kDescriptionLines) * h, 0, 0, 0, 0};
        Place(INV_SALVAGE_DESCRIPTION, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, &description);
    }

    // Reports the size OnClientSize needs, so the gaps and minimum sizes in the two must be
    // changed together. The sizes start at zero, so a missing child adds nothing.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        const float h = FrGetFontHeight(frame) / 2;
        const float open[2] = {msg->width, msg->height};
        float intro[2] = {}, cancel[2] = {}, salvage[2] = {}, list[2] = {}, description[2] = {};
        Measure(INV_SALVAGE_INTRO, open, intro);
        Measure(INV_SALVAGE_CANCEL, open, cancel);
        Measure(INV_SALVAGE_SALVAGE, open, salvage);
        Measure(INV_SALVAGE_LIST, open, list);
        cancel[0] = std::max(cancel[0], kLeastButtonWidth);
        // The buttons stand side by side and their widths add up; the other children count by the
        // widest.
        float width = std::max({intro[0], cancel[0] + salvage[0], list[0]});
        float height = intro[1] + h + std::max(cancel[1], salvage[1]) + h;
        if (FrGetChildById(frame, INV_SALVAGE_DESCRIPTION) != 0) {
            const HFrame picture = FrGetChildById(frame, INV_SALVAGE_PICTURE);
            // With h at 8 a shown picture takes 32 + 16 = 48, which is taken from the width
            // offered to the description and added back below.
            const float aside = picture != 0 && FrIsShown(picture) != 0 ? kPictureSize + 2 * h : 0;
            const float rest[2] = {std::max(0.0f, msg->width - aside), msg->height};
            Measure(INV_SALVAGE_DESCRIPTION, rest, description);
            width = std::max(width, aside + description[0]);
            // Adds the description, at least 7h high, and its own gap; without the child both are
            // left out.
            height += std::max(description[1], float(kDescriptionLines) * h) + h;
        }
        msg->size[0] = width;
        msg->size[1] = height + list[1];
    }

private:
    void Button(uint32_t style, int32_t id, uint32_t caption)
    {
        const HFrame button = FrCreate(frame, style, id, UiCtlBtnProc, UI_CTL_BTN_MIN_100, nullptr);
        if (button != 0) CtlButtonSetText(button, TextEncodeId(caption));
    }

    void MakePicture()
    {
        float uvSize[2] = {}, uvOrigin[2] = {};
        const HGrMaterial material = s_pictures != nullptr ? FrImageListGetCell(s_pictures, 0, uvSize, uvOrigin) : nullptr;
        const CtlImgImage image = {material, {uvOrigin[0], uvOrigin[1]}, {uvSize[0], uvSize[1]},
                                   {kPictureSize, kPictureSize}};
        // Created hidden; Choose shows it for the materials and hides it for a component.
        FrCreate(frame, FR_STYLE_HIDDEN, INV_SALVAGE_PICTURE, CtlImgProc, reinterpret_cast<uintptr_t>(&image), nullptr);
        HandleCloseSafe(material);
    }

    // Adds a choice to the list. The id is the choice number and comes back in the list's note.
    // Both records are locals, so the row must take what it needs from them during the send.
    void AddRow(HFrame list, int32_t id, uint32_t item)
    {
        if (list == 0) return;
        const uint32_t row[2] = {item, 1};
        const CtlFrameListAdd add{kRowStyle, id, SalvageChoiceRowProc, reinterpret_cast<uintptr_t>(row)};
        FrSendMsg(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
    }

    void Place(int32_t id, uint32_t flags, float* rect, MarginsSpec* margins)
    {
        if (const HFrame child = FrGetChildById(frame, id); child != 0) MarginsPlace(child, flags, rect, margins);
    }

    void Measure(int32_t id, const float* available, float* size)
    {
        if (const HFrame child = FrGetChildById(frame, id); child != 0) FrMeasure(child, available, size);
    }

    // Decides whether salvaging the materials has to be confirmed first.
    bool AnyComponent() const
    {
        return std::any_of(components, components + INV_SALVAGE_COMPONENTS, [](uint32_t c) { return c != 0; });
    }

    // Makes a row the choice and rewrites the description to match. A number above 3 or a
    // component that is not there is ignored, so the choice always names something that can be
    // requested.
    void Choose(uint32_t k)
    {
        if (k > INV_SALVAGE_MATERIALS || (k < INV_SALVAGE_COMPONENTS && components[k] == 0)) return;
        choice = k;
        const HFrame description = FrGetChildById(frame, INV_SALVAGE_DESCRIPTION);
        const HFrame picture = FrGetChildById(frame, INV_SALVAGE_PICTURE);
        if (k == INV_SALVAGE_MATERIALS) {
            if (description != 0) CtlTextMlSetText(description, TextEncodeId(INV_SALVAGE_TEXT_MATERIALS));
            if (picture != 0) FrShow(picture, 1);
        } else {
            // Worked out at each selection, so the chance shown follows the current title tiers
            // and the kit.
            const TextParam params[2] = {
                TextParam::Number(1, InvSalvageBreakChanceFor(kit)),
                TextParam::Text(10, OrNone(ItCliGetItemNameSimple(target, kTargetNameFlags, 0))),
            };
            if (description != 0)
                CtlTextMlSetText(description, TextEncodeIdPairs(INV_SALVAGE_TEXT_COMPONENT, params, 2));
            if (picture != 0) FrShow(picture, 0);
        }
        // The new text and the picture coming or going both change the space needed.
        FrInvalidateSize(frame);
    }

    // The single place that sends the cancel request, shared by the button and the close box; the
    // frame goes right after, so it cannot be sent twice.
    void Cancel()
    {
        ItCliSendRequest113();
        FrDestroy(frame);
    }

    // Acts on the choice. A component is requested by its number and ends the window; materials
    // are requested directly if the item has no components, and otherwise only after the
    // confirmation.
    void Salvage()
    {
        // Disabled before anything is sent, so a second click cannot send a second request.
        FrEnable(frame, 0);
        if (choice < INV_SALVAGE_COMPONENTS) {
            ItCliSendRequest116(choice);
            FrDestroy(frame);
            return;
        }
        if (AnyComponent()) {
            Confirm();
            return;
        }
        // With a quantity of 5 the window remains, still disabled; with 1, or 0 for a target
        // already gone, it is destroyed.
        ItCliSendRequest115();
        // A stack stays (disabled) while items remain to salvage.
        if (ItCliGetItemQuantity(target) <= 1) FrDestroy(frame);
    }

    // The materials confirmation: 11 salvages, 9 gives the window back.
    void Confirm()
    {
        // If the box cannot be made no answer will ever come, so the window has to be enabled here
        // or it would stay dead.
        if (UiCtlDlgAskYesNo(frame, INV_SALVAGE_BOX, kBoxStyle, TextEncodeId(INV_SALVAGE_TEXT_CONFIRM)) == 0)
            FrEnable(frame, 1);
    }
};

} // namespace

// Chance of breaking the item: the base less one step for each tier of both titles, never below 0.
// Tiers 2 and 3 take off five steps. The safe kit gives 0 whatever the tiers.
uint32_t InvSalvageBreakChance(uint32_t kitKind, uint32_t tierA, uint32_t tierB)
{
    if (kitKind == INV_SALVAGE_KIT_SAFE) return 0;
    // Added and multiplied in 64 bits, since the tiers come from outside and could overflow 32.
    // The comparison comes before the subtraction, which would otherwise wrap around to a huge
    // chance.
    const uint64_t off = uint64_t(INV_SALVAGE_BREAK_PER_TIER) * (uint64_t(tierA) + uint64_t(tierB));
    return off >= INV_SALVAGE_BREAK_BASE ? 0 : INV_SALVAGE_BREAK_BASE - uint32_t(off);
}

// Looks up the kit's kind and the two tiers for the calculation above. A title that is missing or
// names a bad track counts as tier 0, which leaves the chance higher.
uint32_t InvSalvageBreakChanceFor(uint32_t kit)
{
    return InvSalvageBreakChance(ItCliGetItemModifier606(kit), TitleTier(INV_SALVAGE_TITLE_A),
                                 TitleTier(INV_SALVAGE_TITLE_B));
}

// The frame procedure to open the window with; its creation parameter is the address of an
// InvSalvageCreate, which need only last until the frame is created.
uint32_t SalvageWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvSalvage>::Proc(record, arg, out);
}
