// BkCover: the cover layout and its page.
#include "Products/Kv/Windows/Book/BkCover.h"

#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkMain.h"
#include "Products/Kv/Windows/Book/BkToc.h"

namespace {

// Shows a book as a model with a cover that unfolds a strip and then either the contents list or
// one page. Open picks list or page from the context's page mask. Taking out or inserting a page
// closes the cover, notifies the parent and fills the other holder. The time message then swaps
// the holders and reopens once the cover is nearly shut and the mask agrees with the page to show.
// The mask is changed elsewhere, so the cover stays shut until that happens.
constexpr uint32_t kModelStyle = 0x140;
constexpr uint32_t kDropTargetFlag = 8;
constexpr uint32_t kDragItem = 5, kAccept = 3;
constexpr uint32_t kSequenceFlags = 4;
constexpr float kWidth = 512, kHeight = 490;
constexpr float kFadeSeconds = 0.5f;
constexpr uint32_t kButtonStyle = 0x8100, kDividerStyle = 0x500, kViewStyle = 0x8100, kShownStyle = 256;
constexpr uint32_t kTextTakeOut = 69950;
constexpr int32_t kPageTakeOut = 0, kPageDivider = 1, kPageText = 2, kPageTitle = 4;
constexpr uint32_t kNotifyHeld = 9, kNotifyForget = 10;

HFrame Child(HFrame frame, int32_t id) { return FrGetChildById(frame, id); }

// The holder is created hidden and learns its content by message; Open later shows one of the two.
void MakeHolder(HFrame parent, int32_t id, FrProc content, int32_t order)
{
    const HFrame holder = FrCreate(parent, 0, id, BkPageHolderProc, 0, nullptr);
    if (holder == 0) return;
    const CtlViewFrameDesc desc = {0, content, 0};
    FrSendMsg(holder, BK_HOLDER_MSG_CONTENT, reinterpret_cast<uintptr_t>(&desc), nullptr);
    FrShow(holder, 0);
    FrSetOrder(holder, order);
}

// Carries the spring of the cover and the choice between list and page through a close and reopen.
class CBkCover : public CtlInstanceOps {
public:
    // 1 open or opening, 0 closing or waiting for the page mask to change.
    uint32_t state = 1;
    // Item id dropped on the list and not yet gone from its slot, -1 for none.
    int32_t held = -1;
    // The page filled in last, 0 for the contents list. During a close it runs ahead of the mask.
    uint32_t shown = 0;
    float smooth = 1.0f;
    float openness = 1.0f;
    float target = 1.0f;
    float velocity = 0;

    void OnAttach(const uintptr_t*)
    {
        // Comes before the strip below asks for its art.
        BkArtLoad(1);
        const HFrame close = FrCreate(frame, BK_BUTTON_FIRST_LOOK, BK_COVER_CLOSE, BkButtonProc, 0, nullptr);
        if (close != 0) FrSetOrder(close, 2);
        const HFrame model = FrCreate(frame, kModelStyle, BK_COVER_MODEL, Ctl3dModelProc, 0, nullptr);
        if (model != 0) {
            FrSetOrder(model, 3);
            const float eye[3] = {0, 39.5f, 0}, direction[3] = {1, -1, -1};
            Ctl3dModelSetEye(model, eye);
            Ctl3dModelSetLight(model, direction, 0xFFFFFFu, 0.75f, 0xFFFFFFu, 0.1f);
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(BK_COVER_MODEL_FILE, name);
            Ctl3dModelSetModel(model, name);
        }
        MakeHolder(frame, BK_COVER_LIST, BkCipherProc, 0);
        MakeHolder(frame, BK_COVER_PAGE, BkCoverPageProc, 0);
        CtlImgImage strip = {};
        strip.image = BkArtGet(BK_ART_COVER_STRIP);
        strip.uvSize[0] = 1;
        strip.uvSize[1] = 450.0f / 512;
        strip.size[0] = 128;
        strip.size[1] = 512;
        const HFrame image = FrCreate(frame, 0, BK_COVER_STRIP, CtlImgProc, reinterpret_cast<uintptr_t>(&strip), nullptr);
        HandleClose(strip.image);
        if (image != 0) FrSetOrder(image, 1);
        // Time drives Animate, and the item broadcast releases a held item.
        FrRegisterMsg(frame, FR_MSG_TIME);
        FrRegisterMsg(frame, UI_MSG_ITEM_LEFT_SLOT);
        FrSetMouseFlags(frame, kDropTargetFlag, 0);
        FrFadeAlpha(frame, FR_FADE_FROM_START, 0, 1, kFadeSeconds);
    }

    static uint32_t Mask() { return BkContextGet()->pageMask; }

    // The range is the same each time. Sending it again makes the list take up a changed held item
    // or mask.
    void ShowList() const
    {
        BkContentsRange range = {1, 9, 1};
        if (const HFrame list = Child(frame, BK_COVER_LIST))
            FrSendMsg(list, BK_CIPHER_MSG_RANGE, reinterpret_cast<uintptr_t>(&range), nullptr);
    }

    // Only fills the holder and records the page. Which holder is visible is left to Open and
    // Animate, so a change made during a close stays hidden until the swap.
    void ShowPage(uint32_t page)
    {
        shown = page;
        if (page != 0) {
            if (const HFrame cover = Child(frame, BK_COVER_PAGE)) FrSendMsg(cover, BK_COVER_PAGE_MSG_PAGE, page, nullptr);
        } else {
            ShowList();
        }
    }

    void Open()
    {
        const uint32_t mask = Mask();
        // Opens at the highest page present: mask 4 has high bit 2, which is page 3.
        if (mask != 0) shown = MathHighBit(mask) + 1;
        ShowPage(mask != 0 ? shown : 0);
        FrShow(Child(frame, BK_COVER_PAGE), mask != 0 ? 1 : 0);
        FrShow(Child(frame, BK_COVER_LIST), mask == 0 ? 1 : 0);
    }

    // Starts the close and disables both contents, so the player cannot ask for a second change
    // while one is under way. Animate enables them again at the swap.
    void CloseCover()
    {
        if (const HFrame model = Child(frame, BK_COVER_MODEL)) Ctl3dModelSequence(model, BK_COVER_SEQUENCE, kSequenceFlags);
        target = 0;
        state = 0;
        if (const HFrame cover = Child(frame, BK_COVER_PAGE)) FrSendMsg(cover, BK_COVER_PAGE_MSG_ENABLE, 0, nullptr);
        if (const HFrame list = Child(frame, BK_COVER_LIST)) FrEnable(list, 0);
    }

    // The page a dragged item fits that is not present yet, 0 for none.
    static uint32_t FreePageFor(uint32_t item)
    {
        // -1, for an item that fits no page, ends up as 0 here as well.
        const int32_t page = BkUtilFindPageForItem(item);
        return page > 0 && BkUtilIsPagePresent(uint32_t(page)) == 0 ? uint32_t(page) : 0;
    }

    static uint32_t DraggedItem(const FrDragRecord* drag)
    {
        // Anything but an item drag with data counts as item 0, which callers treat as no item.
        if (drag == nullptr || drag->value != kDragItem || drag->data == nullptr) return 0;
        return *static_cast<const uint32_t*>(drag->data);
    }

    void Animate(float seconds)
    {
        // The openness springs towards its target, without snapping.
        const float omega = 2.0f / smooth;
        // One step of a critically damped spring; d approximates exp(-k). With smooth 1, omega is
        // 2, and a step of 0.1 s gives k = 0.2 and d = 0.819. A close from 1 at rest has change 1
        // and temp 0.2, so openness becomes 1.2 x 0.819 = 0.983 and velocity -0.4 x 0.819 =
        // -0.328.
        const float k = omega * seconds;
        const float d = 1.0f / (1.0f + k + k * k / 2.0f + k * k * k / 6.0f);
        const float change = openness - target;
        const float temp = (velocity + omega * change) * seconds;
        openness = target + (change + temp) * d;
        velocity = (velocity - omega * temp) * d;
        const uint32_t mask = Mask();
        // The last test waits for the mask: after a take-out shown is 0, so the cover stays shut
        // while the mask still has the page. After an insert it waits for the mask to become
        // nonzero.
        if (state == 0 && openness < 0.1f && (shown == 0) == (mask == 0)) {
            target = 1;
            openness = 0.1f;
            state = 1;
            FrShow(Child(frame, BK_COVER_LIST), mask == 0 ? 1 : 0);
            FrShow(Child(frame, BK_COVER_PAGE), mask != 0 ? 1 : 0);
            if (const HFrame cover = Child(frame, BK_COVER_PAGE)) FrSendMsg(cover, BK_COVER_PAGE_MSG_ENABLE, 1, nullptr);
            if (const HFrame list = Child(frame, BK_COVER_LIST)) FrEnable(list, 1);
        }
        float size[2];
        const float any[2] = {0, 0};
        FrMeasure(frame, any, size);
        const float w = size[0], h = size[1];
        // The strip uses the last quarter of the movement: 0 up to openness 0.75 and 1 at full.
        // Openness 0.8 gives 0.2, which on a 512 wide frame is a strip of 0.2 x 128 = 25.6. Below
        // 0.1 it is hidden.
        const float strip = std::max(0.0f, (openness - 0.75f) * 4);
        float stripWidth = 0;
        if (const HFrame image = Child(frame, BK_COVER_STRIP)) {
            if (strip >= 0.1f) {
                stripWidth = strip * w / 4;
                const float extent[2] = {stripWidth, h - 40};
                FrSetSize(image, extent);
                const float scroll[2] = {-(1 - openness) * w / 4, 0};
                FrSetScrollOffset(image, scroll);
            }
            FrShow(image, strip >= 0.1f ? 1 : 0);
        }
        const HFrame list = Child(frame, BK_COVER_LIST);
        // Only the visible holder is moved; the page stands in when the list is missing or hidden.
        const HFrame holder = list != 0 && FrIsShown(list) != 0 ? list : Child(frame, BK_COVER_PAGE);
        if (holder == 0) return;
        // The holder unfolds over the first three quarters. At openness 0.375 f is 0.5, so on a
        // 512 x 490 frame it sits at x 127.5, 192 wide and 450 high, with its content scrolled by
        // -192.
        const float f = openness > 0.75f ? 1.0f : openness * 1.3333334f;
        const float pos[2] = {w / 4 + stripWidth - 0.5f, 20}, extent[2] = {f * 0.75f * w, h - 40};
        FrSetPos(holder, pos, extent);
        const float scroll[2] = {-(1 - f) * 0.75f * w, 0};
        FrSetScrollOffset(holder, scroll);
        // The close button rides on the holder's right edge; in the case above its x is 127.5 +
        // 192 - 139 = 180.5.
        const float closeAt[2] = {pos[0] + extent[0] - 139, 400};
        if (const HFrame close = Child(frame, BK_COVER_CLOSE)) FrMove(close, closeAt);
    }

    void Relay(const FrNotifyRecord* note)
    {
        if (note->childId == BK_COVER_CLOSE && note->code == 6) {
            FrNotifyParent(frame, BK_NOTIFY_CLOSE, 0, 0);
        } else if (note->childId == BK_COVER_PAGE && note->code == BK_NOTIFY_INSERT) {
            // The page's button reports with the insert code; coming from this child it means take
            // out, and the parent is told so.
            CloseCover();
            // shown must go out before ShowPage(0) clears it.
            FrNotifyParent(frame, BK_NOTIFY_TAKE_OUT, shown, 0);
            // The parent may destroy this frame while handling the notification. The members must
            // not be touched after that.
            if (FrIsValid(frame) == 0) return;
            held = -1;
            ShowPage(0);
        } else if (note->childId == BK_COVER_LIST) {
            if (note->code == 6 || note->code == 7) {
                CloseCover();
                const uint32_t page = uint32_t(note->arg);
                // The page number travels to the parent, and the mask it changes later lets
                // Animate reopen.
                FrNotifyParent(frame, BK_NOTIFY_INSERT, page, 0);
                if (FrIsValid(frame) == 0) return;
                ShowPage(page);
            } else if (note->code == kNotifyHeld && note->data != 0) {
                *reinterpret_cast<int32_t*>(note->data) = held;
            } else if (note->code == kNotifyForget) {
                held = -1;
            }
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_MSG_OPEN: Open(); return true;
        // With an empty mask this falls back to the list. Visibility is not changed here.
        case BK_MSG_REFRESH: ShowPage(Mask() != 0 ? shown : 0); return true;
        case BK_MSG_CONTENTS: ShowList(); return true;
        case BK_COVER_MSG_STATE:
            if (out != nullptr) *static_cast<BkCoverState*>(out) = {state, held, shown, openness, target, velocity};
            return true;
        case UI_MSG_ITEM_LEFT_SLOT:
            // held is tested for a negative value first, since -1 cast to unsigned would equal an
            // id of 0xFFFFFFFF.
            if (const auto* const left = FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg);
                left != nullptr && held >= 0 && left->w[1] == uint32_t(held)) {
                held = -1;
                ShowList();
            }
            return true;
        case FR_MSG_TIME:
            if (arg != 0) Animate(*reinterpret_cast<const float*>(arg));
            return false;
        case FR_MSG_DRAG_OVER: {
            const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            const uint32_t item = DraggedItem(drag);
            // Accepts an item only while the book has no page at all, and only if it fits a page
            // and is not the one already held.
            const bool fits = item != 0 && Mask() == 0 && int32_t(item) != held && FreePageFor(item) != 0;
            if (drag != nullptr && drag->acceptance != 0) *reinterpret_cast<uint32_t*>(drag->acceptance) = fits ? kAccept : 0;
            return true;
        }
        case FR_MSG_DROP: {
            const uint32_t item = DraggedItem(reinterpret_cast<const FrDragRecord*>(arg));
            if (item != 0 && int32_t(item) != held && BkUtilFindPageForItem(item) > 0) {
                // A drop only holds the item and refreshes the list; the parent hears of an insert
                // when the list reports one.
                held = int32_t(item);
                ShowList();
            }
            return true;
        }
        case FR_MSG_CHILD_NOTIFY:
            if (arg != 0) Relay(reinterpret_cast<const FrNotifyRecord*>(arg));
            return false;
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (!MarginsClientRect(arg, r)) return false;
            // The model takes the left half and the strip starts at a quarter: 256 and 128 on a
            // 512 wide frame. The quarter and the 20 must match the holder position in Animate.
            MarginsSpec half = {MARGINS_SPEC_WIDTH, (r[2] - r[0]) / 2, 0, 0, 0, 0, 0};
            if (const HFrame model = Child(frame, BK_COVER_MODEL))
                MarginsPlace(model, MARGINS_TAKE_WIDTH | MARGINS_FILL_HEIGHT | MARGINS_LEFT, r, &half);
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            const float at[2] = {size->width / 4, 20};
            if (const HFrame image = Child(frame, BK_COVER_STRIP)) FrMove(image, at);
            return false;
        }
        case FR_MSG_MEASURE:
            // Fixed, whatever is offered. Animate measures the frame and derives its widths from
            // this.
            CtlOnMeasure(arg, [](const FrMeasureMsg* m) { m->size[0] = kWidth; m->size[1] = kHeight; });
            return true;
        default:
            return false;
        }
    }
};

// The order matters: title and divider use the full rectangle, then its top moves down by one font
// height before the button and the text are laid.
void LayCoverPage(HFrame frame, float* r)
{
    MarginsLay(Child(frame, kPageTitle), 0x130, r, nullptr);
    MarginsLay(Child(frame, kPageDivider), 0x130, r, nullptr);
    MarginsInset(MARGINS_TOP, r, FrGetFontHeight(frame));
    MarginsLay(Child(frame, kPageTakeOut), 0x103, r, nullptr);
    MarginsLay(Child(frame, kPageText), 0x30, r, nullptr);
}

// A page on the common background, which supplies art and insets; this class adds title, divider,
// text and the take-out button.
class CBkCoverPage : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = BkPageBackProc; }

    void OnAttach(const uintptr_t*)
    {
        UiCtlBtnCreate(frame, kButtonStyle, kPageTakeOut, kTextTakeOut);
        FrCreate(frame, kDividerStyle, kPageDivider, UiCtlSeparatorProc, 0, nullptr);
        const CtlViewFrameDesc content = {0, BkMarkupProc, 0};
        FrCreate(frame, kViewStyle, kPageText, BkArtViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        FrCreate(frame, kShownStyle, kPageTitle, BkText13Proc, 0, nullptr);
    }

    void ShowPage(uint32_t page) const
    {
        BookPageInfo info;
        BkUtilGetPageInfo(page, &info);
        const HFrame view = Child(frame, kPageText);
        if (view != 0) {
            const HFrame text = CtlViewGetContent(view);
            if (text != 0 && info.texts.text != nullptr) CtlTextMlSetText(text, info.texts.text);
            // A page without text hides the view, so the text of the page before does not remain
            // visible. The title below follows the same rule.
            FrShow(view, info.texts.text != nullptr ? 1 : 0);
        }
        const HFrame title = Child(frame, kPageTitle);
        const EncodedText text = BkPageInfoGetTitle(&info);
        if (title != 0 && text != nullptr) CtlTextSetText(title, text);
        if (title != 0) FrShow(title, text != nullptr ? 1 : 0);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CREATED:
            // The background draws nothing while it has no side.
            FrSendMsg(frame, BK_PAGE_BACK_MSG_SIDE, BK_SIDE_RIGHT, nullptr);
            return false;
        case BK_COVER_PAGE_MSG_PAGE:
            ShowPage(uint32_t(arg));
            return true;
        case BK_COVER_PAGE_MSG_ENABLE:
            // Off during a close, so a page cannot be taken out twice.
            if (const HFrame button = Child(frame, kPageTakeOut)) FrEnable(button, arg != 0 ? 1 : 0);
            return true;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (note != nullptr && note->childId == kPageTakeOut && note->code == 6)
                FrNotifyParent(frame, BK_NOTIFY_INSERT, 0, 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (MarginsClientRect(arg, r)) LayCoverPage(frame, r);
            return false;
        }
        default:
            return false;
        }
    }
};

} // namespace

// The broadcast is dropped when the record has no param or a zero one; all other messages go
// straight to the instance.
uint32_t BkCoverProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    // The item removal broadcast reaches the instance as any control message.
    if (r->message == UI_MSG_ITEM_LEFT_SLOT && (r->param == nullptr || *r->param == 0)) return 0;
    return CtlInstance<CBkCover>::Proc(r, a, o);
}
uint32_t BkCoverPageProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkCoverPage>::Proc(r, a, o); }
