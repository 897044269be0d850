// BkTocCipher: the cover's page list and its slot.
#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkCover.h"
#include "Products/Kv/Windows/Book/BkDrag.h"
#include "Products/Kv/Windows/Book/BkToc.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

namespace {

// Fills the cover's page list with the pages that the held item fits, and shows the picture of one
// of them in a slot from which that item can be dragged out again. Neither control stores the held
// item: the slot asks the list frame, which asks its own parent, so both use the owner's answer at
// the moment of asking. BK_CIPHER_MSG_RANGE rebuilds the entries, the slot and the texts together,
// and has to be sent again once the held item changes. Chosen entries and accepted drags travel
// back up as notifications.
constexpr uint32_t kCoverLayout = 1;
constexpr uint32_t kDividerStyle = 0x500, kViewStyle = 0x8100, kShownStyle = 256;
constexpr uint32_t kTextDescription = 77603;
// The first two codes go from the list frame to its parent, the last two from the slot to the list
// frame. The slot's 6 and 7 are also the codes list entries use, so a receiver must test the child
// id as well as the code.
constexpr uint32_t kNotifyHeld = 9, kNotifyForget = 10, kSlotAskHeld = 7, kSlotTaken = 6;
constexpr uint32_t kDragItem = 5;
constexpr uint32_t kItemImageStyle = 10;
constexpr uint32_t kLayerBit0 = 1, kLayerBit1 = 2;

HFrame Child(HFrame frame, int32_t id) { return FrGetChildById(frame, id); }

HFrame ListOf(HFrame cipher)
{
    const HFrame view = Child(cipher, BK_CIPHER_VIEW);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

// Asks the parent for the held item (0 when nobody answers).
int32_t AskHeld(HFrame frame, uint32_t code)
{
    // The parent writes its answer through the pointer while the notification runs. An untouched 0
    // therefore differs from -1, which is the answer when no item is held.
    int32_t held = 0;
    FrNotifyParent(frame, code, 0, reinterpret_cast<uintptr_t>(&held));
    return held;
}

// Whether the held item is among the player's items with the page's key.
bool HeldFits(int32_t held, uint32_t page)
{
    // With no answer from the parent there is nothing to filter by, so each page counts as
    // fitting; -1 makes each page fail and leaves the list empty.
    if (held == 0) return true;
    if (held < 0) return false;
    const ConstBookPage* const entry = BkUtilGetPageEntry(page);
    if (entry == nullptr || entry->collectKey == CONST_BOOK_NO_ITEM) return false;
    // Several of the player's items can share one key, so the search resumes after each hit until
    // it returns 0. With key 477 and only item 800 owned, held 800 matches at once, while held 702
    // runs out and fails.
    for (uint32_t item = ItCliFindItemByValue(entry->collectKey, 0); item != 0;
         item = ItCliFindItemByValue(entry->collectKey, item))
        if (item == uint32_t(held)) return true;
    return false;
}

void SetText(HFrame control, EncodedText text)
{
    // A null text leaves the control showing what it had before.
    if (control != 0 && text != nullptr) CtlTextMlSetText(control, text);
}

// All the children are laid out in the one rectangle r, which is narrowed between the calls, so
// the order of the steps decides where each child lands. The side and bottom insets come after the
// name, divider and slot, which therefore keep the full width.
void LayCipher(HFrame frame, float* r)
{
    const float half = FrGetFontHeight(frame) / 2;
    MarginsLay(Child(frame, BK_CIPHER_NAME), 0x130, r, nullptr);
    MarginsLay(Child(frame, BK_CIPHER_DIVIDER), 0x130, r, nullptr);
    MarginsInset(MARGINS_TOP, r, half);
    MarginsLay(Child(frame, BK_CIPHER_SLOT), 0x112, r, nullptr);
    MarginsInset(MARGINS_TOP, r, half);
    MarginsInset(MARGINS_BOTTOM, r, 32);
    MarginsInset(MARGINS_LEFT, r, 20);
    MarginsInset(MARGINS_RIGHT, r, 10);
    MarginsLay(Child(frame, BK_CIPHER_TEXT), 0x130, r, nullptr);
    MarginsInset(MARGINS_TOP, r, half);
    const HFrame description = Child(frame, BK_CIPHER_DESCRIPTION);
    // A hidden description is passed over, so it claims no room from the view below it.
    if (description != 0 && FrIsShown(description) != 0) MarginsLay(description, 0x114, r, nullptr);
    MarginsInset(MARGINS_TOP, r, half);
    MarginsLay(Child(frame, BK_CIPHER_VIEW), 0x30, r, nullptr);
}

class CBkCipher : public CtlInstanceOps {
public:
    // Stays at none until the first valid range arrives, so no page corner is drawn before then.
    uint32_t side = BK_SIDE_NONE;

    static void ClassInfo(FrClassInfo* info) { info->base = BkPageBackProc; }

    void OnAttach(const uintptr_t*)
    {
        SetText(FrCreate(frame, 0, BK_CIPHER_TEXT, BkMarkupProc, 0, nullptr), TextEncodeId(BK_COVER_TEXT_EMPTY));
        FrCreate(frame, kDividerStyle, BK_CIPHER_DIVIDER, UiCtlSeparatorProc, 0, nullptr);
        FrCreate(frame, kShownStyle, BK_CIPHER_SLOT, BkCipherSlotProc, 0, nullptr);
        // This descriptor lives on the stack and is handed over by address, so it is only good for
        // the duration of the FrCreate call.
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        const HFrame view =
            FrCreate(frame, kViewStyle, BK_CIPHER_VIEW, BkArtViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        if (view != 0) {
            FrSetMouseFlags(view, 0, 0xFFFFFFFFu);
            if (const HFrame list = CtlViewGetContent(view)) FrSetMouseFlags(list, 0, 0xFFFFFFFFu);
        }
        // The contents title is a placeholder that ShowRange replaces once the book has a name.
        const HFrame name = FrCreate(frame, kShownStyle, BK_CIPHER_NAME, BkText14Proc, 0, nullptr);
        if (name != 0) CtlTextSetText(name, TextEncodeId(BOOK_TEXT_CONTENTS));
        SetText(FrCreate(frame, kShownStyle, BK_CIPHER_DESCRIPTION, BkMarkupProc, 0, nullptr),
                TextEncodeId(kTextDescription));
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }

    void ShowRange(const BkContentsRange* range)
    {
        // An empty or reversed range changes nothing: the earlier entries, side and texts stay.
        if (range == nullptr || range->first >= range->end) return;
        side = range->side;
        const uint32_t count = BkContextGet()->pageCount;
        const HFrame list = ListOf(frame);
        if (list != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        const int32_t held = AskHeld(frame, kNotifyHeld);
        // The parent runs its own code while answering and may destroy this frame, so validity is
        // checked before the children are touched.
        if (FrIsValid(frame) == 0) return;
        const uint32_t first = std::min(range->first, count), end = std::min(range->end + 1, count);
        // If no page fits, last keeps the first page, so the slot and the text still have a page
        // to show. Otherwise it ends as the highest fitting page: if pages 2 and 5 fit, the slot
        // shows 5.
        uint32_t last = first;
        for (uint32_t page = first; page < end; ++page) {
            if (!HeldFits(held, page)) continue;
            if (list != 0) {
                // The page number doubles as the entry's child id. That prevents a second entry
                // for the same page and lets a click on an entry be reported as a page.
                HFrame entry = FrGetChildById(list, int32_t(page));
                if (entry == 0) entry = CtlFrameListAddFrame(list, 0, int32_t(page), BkContentsEntryProc, 0);
                if (entry != 0) FrSendMsg(entry, BK_ENTRY_MSG_PAGE, page, nullptr);
            }
            last = page;
        }
        // The slot asks for the held item again while handling this message, which comes back
        // through this frame's FR_MSG_CHILD_NOTIFY case.
        if (const HFrame slot = Child(frame, BK_CIPHER_SLOT)) FrSendMsg(slot, BK_CIPHER_SLOT_MSG_PAGE, last, nullptr);
        const HFrame description = Child(frame, BK_CIPHER_DESCRIPTION);
        // With nothing held, the invitation text replaces the page's own text and the description
        // is hidden.
        if (held == -1) {
            SetText(Child(frame, BK_CIPHER_TEXT), TextEncodeId(BK_COVER_TEXT_EMPTY));
            if (description != 0) FrShow(description, 0);
        } else {
            BookPageTexts texts;
            BkUtilGetPageTexts(last, &texts);
            SetText(Child(frame, BK_CIPHER_TEXT), texts.description);
            if (description != 0) FrShow(description, 1);
        }
        FrSendMsg(frame, BK_PAGE_BACK_MSG_SIDE, side, nullptr);
        if (const HFrame name = Child(frame, BK_CIPHER_NAME)) {
            const EncodedText book = BkUtilGetBookName();
            if (book != nullptr) CtlTextSetText(name, book);
        }
        // Showing or hiding the description changes what LayCipher has to place, so the layout
        // must run again.
        FrInvalidateSize(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_CIPHER_MSG_RANGE:
            ShowRange(reinterpret_cast<const BkContentsRange*>(arg));
            return true;
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            // The corner belongs to the right-hand side of a spread only, and the cover layout has
            // no spread.
            if (build != nullptr && (build->layers & kLayerBit1) != 0 && BkContextGet()->layout != kCoverLayout &&
                side == BK_SIDE_RIGHT)
                BkArtAddCorner(frame, false, build->frame);
            return false;
        }
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (note == nullptr) return false;
            // The slot's question is relayed upwards under this frame's own code, and the answer
            // is written straight into the slot's variable.
            if (note->childId == BK_CIPHER_SLOT && note->code == kSlotAskHeld && note->data != 0) {
                *reinterpret_cast<int32_t*>(note->data) = AskHeld(frame, kNotifyHeld);
            } else if (note->childId == BK_CIPHER_SLOT && note->code == kSlotTaken) {
                FrNotifyParent(frame, kNotifyForget, 0, 0);
            } else if (note->childId == BK_CIPHER_VIEW && note->code == 6) {
                // The view wraps the entry's notification in its own, so the inner code and child
                // id are unpacked here. Passing on childId gives the parent the page number.
                const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
                if (entry != nullptr && (entry->code == 6 || entry->code == 7))
                    FrNotifyParent(frame, entry->code, uint32_t(entry->childId), 0);
            }
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (MarginsClientRect(arg, r)) LayCipher(frame, r);
            return false;
        }
        default:
            return false;
        }
    }
};

class CBkCipherSlot : public CtlInstanceOps {
public:
    BkDragPress press;

    void OnAttach(const uintptr_t*)
    {
        const HFrame picture = FrCreate(frame, kShownStyle, 0, BkPictureProc, 0, nullptr);
        if (picture != 0) FrSetMouseFlags(picture, 0, 0xFFFFFFFFu);
    }

    void ShowPage(uint32_t page) const
    {
        const ConstBookPage* const entry = BkUtilGetPageEntry(page);
        const HFrame picture = Child(frame, 0);
        // A page without a picture hides the child, so the picture of an earlier page cannot
        // linger.
        if (entry == nullptr || entry->picture == 0 || picture == 0) {
            if (picture != 0) FrShow(picture, 0);
            return;
        }
        const int32_t held = AskHeld(frame, kSlotAskHeld);
        // Only a missing page with nothing held is greyed. Once a fitting item is held, the same
        // picture is shown at full strength to stand for that item.
        const uint32_t greyed = BkUtilIsPagePresent(page) == 0 && held == -1 ? 1 : 0;
        const BkPictureRequest request = {(entry->bits & CONST_BOOK_PAGE_MODEL) == 0 ? 1u : 0u, entry->picture, 0, greyed};
        FrSendMsg(picture, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&request), nullptr);
        FrSetAlpha(picture, greyed != 0 ? 0.5f : 1.0f);
        FrShow(picture, 1);
    }

    void Drag()
    {
        const int32_t held = AskHeld(frame, kSlotAskHeld);
        // The item is asked for again here because it may have changed since the button went down.
        if (held == -1 || held == 0) return;
        // Clearing the press keeps further mouse moves from starting a second drag.
        press.pressed = false;
        const GmCtlItemImageCreate create = {kItemImageStyle, 0, uint32_t(held), 0};
        // The hot spot is half the size, 39 / 2 = 19.5 and 48 / 2 = 24, so the image is centred on
        // the pointer.
        const float size[2] = {39, 48}, hot[2] = {19.5f, 24};
        FrCreateDragImage(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create), size, hot);
        const uint32_t item = uint32_t(held);
        FrBeginDrag(frame, 0, 0, kDragItem, &item, sizeof item);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_CIPHER_SLOT_MSG_PAGE:
            ShowPage(uint32_t(arg));
            return true;
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            if (build != nullptr && (build->layers & kLayerBit0) != 0) {
                const HGrMaterial art = BkArtGet(BK_ART_CIPHER_SLOT);
                const float extent[2] = {1, 1}, origin[2] = {0, 0};
                FrAddImage(frame, build->frame, art, extent, origin, 0, nullptr);
                // Each build gets its own material handle and closes it after adding the image.
                HandleClose(art);
            }
            return false;
        }
        case FR_MSG_MOUSE_DOWN:
            press.Down(arg, [this] { return AskHeld(frame, kSlotAskHeld) != -1; });
            return false;
        case FR_MSG_MOUSE_UP:
            press.Up(arg);
            return false;
        case FR_MSG_MOUSE_MOVE:
            if (press.Moved(arg, [] { return true; })) Drag();
            return false;
        case FR_MSG_DRAG_END: {
            const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            // Only an accepted drop tells the parent to forget the item; after a refused one it
            // stays held.
            if (drag != nullptr && drag->acceptance != 0) FrNotifyParent(frame, kSlotTaken, 0, 0);
            FrDestroyDragImage();
            // The notification above can lead to this frame being destroyed, so the cursor is
            // cleared only if the frame still exists.
            if (FrIsValid(frame) != 0) FrClearCursor(frame);
            return false;
        }
        case FR_MSG_DRAG_MOVE: {
            const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            if (drag == nullptr || drag->value != kDragItem) return false;
            BkDragCursor(frame, drag->acceptance != 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (!MarginsClientRect(arg, r)) return false;
            // Centred in the measured 64 by 64 slot, a picture 52 wide and 64 high leaves 6 units
            // free on the left and right and none above or below.
            MarginsSpec desc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, 52, 64, 0, 0, 0, 0};
            if (const HFrame picture = Child(frame, 0)) MarginsPlace(picture, MARGINS_CENTRE, r, &desc);
            return false;
        }
        case FR_MSG_MEASURE:
            CtlOnMeasure(arg, [](const FrMeasureMsg* m) { m->size[0] = 64; m->size[1] = 64; });
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t BkCipherProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkCipher>::Proc(r, a, o); }
uint32_t BkCipherSlotProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkCipherSlot>::Proc(r, a, o); }
