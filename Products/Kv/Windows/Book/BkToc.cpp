// BkToc: page frames, half-page holders, page faces, the contents list and
// its entries.
#include "Products/Kv/Windows/Book/BkToc.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkContext.h"

namespace {

// The spread is two 256-unit halves side by side, 512 in all. Faces, holders and the fold
// arithmetic in BkPageHalves rely on that relation, so the first two values have to change
// together.
constexpr float kSpreadWidth = 512, kHalfWidth = 256, kPageHeight = 450;
// Upper limit for a fold shadow's width, and the width a half must exceed to be shown at all.
constexpr float kShadowMax = 128, kHalfMin = 8;
constexpr uint32_t kAllMouse = 0xFFFFFFFFu;
constexpr uint32_t kButtonStyle = 0x8100, kDividerStyle = 0x500, kShownStyle = 256;
constexpr uint32_t kViewStyle = 0x8100, kTitleStyle = 0x9000;
constexpr uint32_t kEntryCornerStyle = 0x8300, kEntryTitleStyle = 0x300, kLeaderStyle = 0x20000;
constexpr uint32_t kEntryNumberStyle = 0x300;
constexpr uint32_t kTextTakeOut = 69950, kTextAction = 31437, kTextInsert = 69948, kTextMissing = 69949;
constexpr uint32_t kTextNumber = 4, kTextPlain = 8;
// Rows of the corner button: a page that can be inserted, a page already present, and an
// insertable page in a book with the cover layout. The contents entry picks among them.
constexpr uint32_t kCornerRowInsert = 4, kCornerRowPresent = 3, kCornerRowCover = 2;
constexpr uint32_t kCoverLayout = 1;
constexpr uint32_t kEntryMouseFlags = 17;
// Notification code of a pressed button. The faces and entries also send 6 upwards with the
// meaning "insert", so what a 6 means depends on which child sent it.
constexpr uint32_t kClicked = 6;
constexpr uint32_t kLayerBit1 = 1u << 1;
constexpr uint8_t kEntryColour[4] = {80, 75, 5, 255}, kEntryHover[4] = {139, 130, 9, 255};
// Negative, so it matches no real page: the first page shown counts as a change, and the right
// face offers neither a corner nor an insert until it has a page.
constexpr int32_t kNoPage = -1;

HFrame Child(HFrame frame, int32_t id) { return FrGetChildById(frame, id); }

// A null text leaves the control's previous text in place. Callers whose text may be null
// therefore also hide the control.
void SetText(HFrame control, EncodedText text)
{
    if (control != 0 && text != nullptr) CtlTextSetText(control, text);
}

// Shows or hides; true when the visibility changed.
bool Show(HFrame control, bool shown)
{
    if (control == 0 || (FrIsShown(control) != 0) == shown) return false;
    FrShow(control, shown ? 1 : 0);
    return true;
}

// The layouts ask this to leave out hidden children; a child that was never created counts as
// hidden.
bool Shown(HFrame control) { return control != 0 && FrIsShown(control) != 0; }

// Answers a measure message with a fixed size; a message without a size array is left alone.
void AnswerSize(uintptr_t arg, float width, float height)
{
    const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (m != nullptr && m->size != nullptr) {
        m->size[0] = width;
        m->size[1] = height;
    }
}

void SetPos(HFrame frame, float x, float y, float width, float height)
{
    const float pos[2] = {x, y}, size[2] = {width, height};
    FrSetPos(frame, pos, size);
}

EncodedText PageNumber(uint32_t page) { return TextEncodeIdArgs(kTextNumber, 1, page, 0); }

// A layout run twice (measure: total given; place: total null).
using LayFn = void (*)(HFrame frame, float* rect, float* total);

// Runs one layout function for both measuring and placing, so the two cannot drift apart. Returns
// true only for the measure message; after placing it returns false, which lets the base procedure
// see the size message too.
bool RunLayout(const FrMsgRecord* record, uintptr_t arg, LayFn lay)
{
    MarginsLayMessage(record->message, arg, [&](float* rect, float* total) { lay(record->frame, rect, total); });
    return record->message == FR_MSG_MEASURE;
}

// The page frame ------------------------------------------------------------------------------

void MakeHolder(HFrame page, int32_t id, FrProc content)
{
    // An existing holder stays with the content it has. That works because each child id is paired
    // with one content procedure; to change the content, the holder has to be dropped first.
    if (Child(page, id) != 0) return;
    const HFrame holder = FrCreate(page, 0, id, BkPageHolderProc, 0, nullptr);
    if (holder == 0) return;
    const CtlViewFrameDesc desc = {0, content, 0};
    // The descriptor lives on this stack frame. The holder reads it while handling the message and
    // keeps no pointer to it.
    FrSendMsg(holder, BK_HOLDER_MSG_CONTENT, reinterpret_cast<uintptr_t>(&desc), nullptr);
}

// Destroys the child if it exists; an absent child is fine, so callers need not track which pair
// of holders is present.
void Drop(HFrame page, int32_t id)
{
    if (const HFrame child = Child(page, id)) FrDestroy(child);
}

// One page frame, 512 by 450, holding a left and a right holder plus two fold shadows.
// BK_PAGE_MSG_SHOW chooses what the holders contain, BK_PAGE_MSG_EDGE moves them for a page turn,
// and notifications from the holders are renamed for the parent.
class CBkPage : public CtlInstanceOps {
public:
    int32_t page = kNoPage;

    void OnAttach(const uintptr_t*)
    {
        for (const auto& [id, proc] : {std::pair<int32_t, FrProc>{BK_PAGE_SHADOW_A, BkFoldShadowAProc},
                                       std::pair<int32_t, FrProc>{BK_PAGE_SHADOW_B, BkFoldShadowBProc}}) {
            const HFrame shadow = FrCreate(frame, 0, id, proc, 0, nullptr);
            if (shadow == 0) continue;
            // The shadows start hidden and appear only once PlaceHalves gets an edge that is part
            // of a turn.
            FrShow(shadow, 0);
            FrSetOrder(shadow, 1);
        }
        FrSetMouseFlags(frame, 0, kAllMouse);
    }

    // Switches between three states: negative shows nothing, 0 shows the contents list on both
    // halves, and a positive number shows the left and right face of that page. The pair not
    // wanted is dropped before the wanted pair is made, so faces and contents never exist
    // together. Calling it again with the same page refreshes it, since existing holders are kept
    // and sent the page anew.
    void ShowPage(int32_t shown)
    {
        page = shown;
        if (shown < 0) {
            for (const int32_t id : {BK_PAGE_LEFT, BK_PAGE_RIGHT, BK_PAGE_CONTENTS_LEFT, BK_PAGE_CONTENTS_RIGHT})
                Drop(frame, id);
        } else if (shown == 0) {
            Drop(frame, BK_PAGE_LEFT);
            Drop(frame, BK_PAGE_RIGHT);
            const uint32_t count = BkContextGet()->pageCount;
            for (const uint32_t side : {0u, 1u}) {
                const int32_t id = side == 0 ? BK_PAGE_CONTENTS_LEFT : BK_PAGE_CONTENTS_RIGHT;
                MakeHolder(frame, id, BkContentsProc);
                // Each side gets its own part of the page list. A side whose part is empty still
                // gets the message, and shows the cover and title instead.
                BkContentsRange range = {0, 0, side};
                BkContentsSplit(count, side, &range.first, &range.end);
                if (const HFrame holder = Child(frame, id))
                    FrSendMsg(holder, BK_CONTENTS_MSG_RANGE, reinterpret_cast<uintptr_t>(&range), nullptr);
            }
        } else {
            Drop(frame, BK_PAGE_CONTENTS_LEFT);
            Drop(frame, BK_PAGE_CONTENTS_RIGHT);
            MakeHolder(frame, BK_PAGE_LEFT, BkLeftFaceProc);
            MakeHolder(frame, BK_PAGE_RIGHT, BkRightFaceProc);
            // The message goes to the holder, which passes it on to the face inside.
            for (const int32_t id : {BK_PAGE_LEFT, BK_PAGE_RIGHT})
                if (const HFrame holder = Child(frame, id)) FrSendMsg(holder, BK_FACE_MSG_PAGE, uint32_t(shown), nullptr);
        }
        if (FrIsValid(frame) != 0) FrInvalidateSize(frame);
    }

    // Places both halves and the shadows for one position of the turning edge. The geometry comes
    // from BkPageHalves; this method only applies it to the frames.
    void PlaceHalves(const BkEdge* edge) const
    {
        if (edge == nullptr) return;
        HFrame left = Child(frame, BK_PAGE_LEFT), right = Child(frame, BK_PAGE_RIGHT);
        // Only one of the two pairs exists at a time, so this falls back to the contents holders
        // when there are no faces.
        if (left == 0) left = Child(frame, BK_PAGE_CONTENTS_LEFT);
        if (right == 0) right = Child(frame, BK_PAGE_CONTENTS_RIGHT);
        if (left == 0 || right == 0) return;
        BkHalfPlacement at;
        BkPageHalves(*edge, &at);
        const HFrame shadows[2] = {Child(frame, BK_PAGE_SHADOW_A), Child(frame, BK_PAGE_SHADOW_B)};
        // The edge describes no visible part of this page, so everything is hidden and old
        // positions are left as they were.
        if (!at.any) {
            for (const HFrame f : {left, right, shadows[0], shadows[1]}) Show(f, false);
            return;
        }
        Show(left, at.leftShown);
        Show(right, at.rightShown);
        SetPos(left, at.leftX, 0, at.leftWidth, kPageHeight);
        SetPos(right, at.rightX, 0, at.rightWidth, kPageHeight);
        // The content of a half keeps its full 256 width while the holder narrows. The scroll
        // makes up the difference on the right half: a holder 156 wide is scrolled by -100.
        const float scroll[2] = {at.rightScroll, 0};
        FrSetScrollOffset(right, scroll);
        for (uint32_t i = 0; i < 2; ++i) {
            if (shadows[i] == 0) continue;
            Show(shadows[i], at.shadowsShown[i]);
            // A hidden shadow is not updated. That is harmless, because mirror, alpha and position
            // are all sent again whenever it is shown.
            if (!at.shadowsShown[i]) continue;
            FrSendMsg(shadows[i], BK_SHADOW_MSG_MIRROR, at.mirror, nullptr);
            FrSetAlpha(shadows[i], at.shadowAlpha);
            SetPos(shadows[i], at.shadowX[i], 0, at.shadowWidth[i], kPageHeight);
            FrInvalidate(shadows[i]);
        }
    }

    // Translates codes by the child they come from: 6 and 7 mean insert and action from a face,
    // but insert and go-to from a contents list. Action and take-out go up with argument 0, so the
    // receiver does not learn the page number from them.
    void Relay(const FrNotifyRecord* note) const
    {
        if (note == nullptr) return;
        if (note->childId == BK_PAGE_LEFT || note->childId == BK_PAGE_RIGHT) {
            if (note->code == 6) FrNotifyParent(frame, BK_PAGE_NOTIFY_INSERT, note->arg, 0);
            else if (note->code == 7) FrNotifyParent(frame, BK_PAGE_NOTIFY_ACTION, 0, 0);
            else if (note->code == 8) FrNotifyParent(frame, BK_PAGE_NOTIFY_TAKE_OUT, 0, 0);
        } else if (note->childId == BK_PAGE_CONTENTS_LEFT || note->childId == BK_PAGE_CONTENTS_RIGHT) {
            if (note->code == 6) FrNotifyParent(frame, BK_PAGE_NOTIFY_CONTENTS_INSERT, note->arg, 0);
            else if (note->code == 7) FrNotifyParent(frame, BK_PAGE_NOTIFY_GO_TO, note->arg, 0);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_PAGE_MSG_SHOW:
            ShowPage(int32_t(arg));
            return true;
        case BK_PAGE_MSG_EDGE:
            PlaceHalves(reinterpret_cast<const BkEdge*>(arg));
            return true;
        case FR_MSG_CHILD_NOTIFY:
            Relay(reinterpret_cast<const FrNotifyRecord*>(arg));
            return false;
        case FR_MSG_MEASURE:
            AnswerSize(arg, kSpreadWidth, kPageHeight);
            return true;
        default:
            return false;
        }
    }
};

// The holder ----------------------------------------------------------------------------------

class CBkHolder : public CtlInstanceOps {
public:
    // Starts unscrolled. Only the right half is scrolled later, by the page frame.
    void OnAttach(const uintptr_t*)
    {
        const float origin[2] = {0, 0};
        FrSetScrollOffset(frame, origin);
        FrSetMouseFlags(frame, 0, kAllMouse);
    }

    // The holder is a window onto a full-size half page. It passes control messages down to its
    // content and the content's notifications up, so the page frame can talk to a face or contents
    // list without knowing about the extra level.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        const uint32_t id = record->message;
        // Tested before the control range below, so this message is handled here and never
        // forwarded to the content. The old child 0 is destroyed before the new one takes its id;
        // a null descriptor leaves the holder empty.
        if (id == BK_HOLDER_MSG_CONTENT) {
            const auto* const desc = reinterpret_cast<const CtlViewFrameDesc*>(arg);
            Drop(frame, 0);
            if (desc != nullptr) FrCreate(frame, desc->style, 0, desc->proc, desc->param, nullptr);
            return true;
        }
        // This is the way BK_FACE_MSG_PAGE and BK_CONTENTS_MSG_RANGE reach their target. With no
        // content the message still counts as handled and the result stays 0.
        if (id >= FR_MSG_CONTROL && id < FR_MSG_UI) {
            if (const HFrame content = Child(frame, 0)) *result = FrSendMsg(content, id, arg, out);
            return true;
        }
        switch (id) {
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Codes up to 5 stay here. The faces and contents lists use 6 and above for their own
            // notifications.
            if (note != nullptr && note->code > 5) FrNotifyParent(frame, note->code, note->arg, note->data);
            return false;
        }
        case FR_MSG_CLIENT_SIZE:
            // Always the full half size, whatever the holder's current width. During a turn the
            // holder shrinks but the content is not laid out again, so text does not rewrap while
            // the page moves.
            if (const HFrame content = Child(frame, 0)) SetPos(content, 0, 0, kHalfWidth, kPageHeight);
            return false;
        case FR_MSG_MEASURE:
            AnswerSize(arg, kHalfWidth, kPageHeight);
            return true;
        default:
            return false;
        }
    }
};

// The left face -------------------------------------------------------------------------------

void LayLeft(HFrame frame, float* r, float* total)
{
    // Each call works on the rectangle the previous ones left over, so the order matters: name and
    // divider first, then the buttons, and the picture is centred in the rest.
    MarginsLay(Child(frame, BK_LEFT_NAME), 0x130, r, total);
    MarginsLay(Child(frame, BK_LEFT_DIVIDER), 0x130, r, total);
    MarginsSpec wide = {MARGINS_SPEC_WIDTH_AT_LEAST, 100, 0, 0, 0, 0, 0};
    // The action button is laid only when shown, so a book without an action gives its space to
    // the picture.
    if (Shown(Child(frame, BK_LEFT_ACTION))) MarginsLay(Child(frame, BK_LEFT_ACTION), 0x103, r, total, &wide);
    MarginsSpec wide2 = {MARGINS_SPEC_WIDTH_AT_LEAST, 100, 0, 0, 0, 0, 0};
    MarginsLay(Child(frame, BK_LEFT_TAKE_OUT), 0x103, r, total, &wide2);
    MarginsLay(Child(frame, BK_LEFT_PICTURE), MARGINS_CENTRE, r, total);
}

// The left face: book name, picture, and the action and take-out buttons. ShowPage fills it from
// the page info and the book context; button presses go up as 7 (action) and 8 (take out).
class CBkLeftFace : public CtlInstanceOps {
public:
    int32_t page = kNoPage;

    // The page background is the base, so messages that OnMessage answers with false go on to it.
    // The BK_PAGE_BACK messages the face sends to its own frame are meant for that base.
    static void ClassInfo(FrClassInfo* info) { info->base = BkPageBackProc; }

    void OnAttach(const uintptr_t*)
    {
        UiCtlBtnCreate(frame, kButtonStyle, BK_LEFT_TAKE_OUT, kTextTakeOut);
        UiCtlBtnCreate(frame, kButtonStyle, BK_LEFT_ACTION, kTextAction);
        FrCreate(frame, kDividerStyle, BK_LEFT_DIVIDER, UiCtlSeparatorProc, 0, nullptr);
        FrCreate(frame, kShownStyle, BK_LEFT_PICTURE, BkPictureProc, 0, nullptr);
        FrCreate(frame, kShownStyle, BK_LEFT_NAME, BkText13Proc, 0, nullptr);
    }

    // Refreshes everything that depends on the page. It is also right for the same page number
    // again, for example after an item has been put in or taken out, because the info is fetched
    // anew.
    void ShowPage(uint32_t shown)
    {
        page = int32_t(shown);
        BookPageInfo info;
        BkUtilGetPageInfo(shown, &info);
        SetText(Child(frame, BK_LEFT_NAME), BkUtilGetBookName());
        const HFrame picture = Child(frame, BK_LEFT_PICTURE);
        // A picture needs a present page with an entry that names one. Otherwise the picture is
        // hidden and the background gets PLAIN 1 instead of 0.
        if (info.present != 0 && info.entry != nullptr && info.entry->picture != 0) {
            // The first and third fields are inverted flags: 1 unless the page has the MODEL bit,
            // and 1 unless it has the SQUARE bit. A page with neither bit sends {1, picture, 1,
            // 0}.
            const BkPictureRequest request = {(info.entry->bits & CONST_BOOK_PAGE_MODEL) == 0 ? 1u : 0u,
                                              info.entry->picture,
                                              (info.entry->bits & CONST_BOOK_PAGE_SQUARE) == 0 ? 1u : 0u, 0};
            if (picture != 0) FrSendMsg(picture, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&request), nullptr);
            FrSendMsg(frame, BK_PAGE_BACK_MSG_PLAIN, 0, nullptr);
            Show(picture, true);
        } else {
            FrSendMsg(frame, BK_PAGE_BACK_MSG_PLAIN, 1, nullptr);
            Show(picture, false);
        }
        const HFrame action = Child(frame, BK_LEFT_ACTION);
        Show(action, (BkContextGet()->flags & CONST_BOOK_FLAG_ACTION) != 0);
        // The button stays visible but is disabled in any instance type other than 0.
        if (action != 0) FrEnable(action, MsCliGetInstanceType() == 0 ? 1 : 0);
        // Only a page that is present and marked as holding an item can be taken out. A change in
        // the button's visibility changes the room left for the picture, hence the new layout.
        const bool takeOut =
            info.present != 0 && info.entry != nullptr && (info.entry->bits & CONST_BOOK_PAGE_ITEM) != 0;
        if (Show(Child(frame, BK_LEFT_TAKE_OUT), takeOut)) FrInvalidateSize(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CREATED:
            FrSendMsg(frame, BK_PAGE_BACK_MSG_SIDE, BK_SIDE_LEFT, nullptr);
            return false;
        case BK_FACE_MSG_PAGE:
            ShowPage(uint32_t(arg));
            return true;
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            if (build != nullptr && (build->layers & kLayerBit1) != 0) BkArtAddCorner(frame, true, build->frame);
            return false;
        }
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (note == nullptr || note->code != kClicked) return false;
            if (note->childId == BK_LEFT_TAKE_OUT) FrNotifyParent(frame, 8, 0, 0);
            else if (note->childId == BK_LEFT_ACTION) FrNotifyParent(frame, 7, 0, 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE:
            return RunLayout(record, arg, LayLeft);
        default:
            return false;
        }
    }
};

// The right face ------------------------------------------------------------------------------

void LayRight(HFrame frame, float* r, float* total)
{
    // There are two arrangements, chosen by whether the ornament is visible. ShowMissing sets that
    // visibility and then asks for a new layout, so both have to agree that the ornament stands
    // for a missing page.
    const float font = FrGetFontHeight(frame);
    if (!Shown(Child(frame, BK_RIGHT_ORNAMENT))) {
        MarginsLay(Child(frame, BK_RIGHT_TITLE), 0x130, r, total);
        MarginsLay(Child(frame, BK_RIGHT_DIVIDER), 0x130, r, total);
        MarginsLayInset(MARGINS_TOP, r, font / 2, total);
        MarginsLay(Child(frame, BK_RIGHT_NUMBER), 0x03, r, total);
        MarginsLayInset(MARGINS_BOTTOM, r, 32, total);
        MarginsLay(Child(frame, BK_RIGHT_TEXT), 0x30, r, total);
        return;
    }
    MarginsLay(Child(frame, BK_RIGHT_NUMBER), 0x03, r, total);
    MarginsLayInset(MARGINS_TOP, r, 100, total);
    MarginsLay(Child(frame, BK_RIGHT_ORNAMENT), 0x112, r, total);
    MarginsLayInset(MARGINS_TOP, r, 20, total);
    MarginsLay(Child(frame, BK_RIGHT_MISSING_TEXT), 0x112, r, total);
    MarginsLayInset(MARGINS_TOP, r, 20, total);
    const HFrame insert = Child(frame, BK_RIGHT_INSERT), text = Child(frame, BK_RIGHT_INSERT_TEXT);
    // Room for the insert button and its text, less the gap of 10 between them. The floor of 1
    // keeps the measured size positive when the face is very small.
    const float available[2] = {std::max(r[2] - r[0] - 10, 1.0f), std::max(r[3] - r[1] - 10, 1.0f)};
    float a[2] = {0, 0}, b[2] = {0, 0};
    if (insert != 0) FrMeasure(insert, available, a);
    if (text != 0) FrMeasure(text, available, b);
    // Centres button, gap and text as one group. With 236 units of width, a button 40 wide and a
    // text 120 wide, 66 are spare and the group starts 33 further in. Without spare room it starts
    // at the left edge.
    const float spare = (r[2] - r[0]) - (b[0] + a[0] + 10);
    if (spare > 0) MarginsLayInset(MARGINS_LEFT, r, spare / 2, total);
    MarginsLay(insert, 0x94, r, total);
    MarginsLayInset(MARGINS_LEFT, r, 10, total);
    // Lowers the text to the middle of a taller button: heights 40 and 16 give 12. A text taller
    // than the button is not moved.
    const float drop = (a[1] - b[1]) / 2;
    if (drop > 0) MarginsLayInset(MARGINS_TOP, r, drop, total);
    MarginsLay(text, 0x14, r, total);
}

// The right face has two looks: title, divider and scrollable text for a present page, or
// ornament, notice and possibly an insert button for a missing one. ShowPage loads the texts, then
// ShowMissing decides which children are visible.
class CBkRightFace : public CtlInstanceOps {
public:
    int32_t page = kNoPage;

    static void ClassInfo(FrClassInfo* info) { info->base = BkPageBackProc; }

    void OnAttach(const uintptr_t*)
    {
        const HFrame corner = FrCreate(frame, kShownStyle, BK_RIGHT_INSERT, BkCornerButtonProc, 0, nullptr);
        if (corner != 0) FrSendMsg(corner, BK_CORNER_MSG_ROW, kCornerRowInsert, nullptr);
        FrCreate(frame, kDividerStyle, BK_RIGHT_DIVIDER, UiCtlSeparatorProc, 0, nullptr);
        CtlImgImage ornament = {};
        ornament.image = BkArtGet(BK_ART_ORNAMENT);
        // The ornament fills 101 by 103 units of an image 128 on each side, so only that fraction
        // is mapped and the empty margin is not drawn.
        ornament.uvSize[0] = 101.0f / 128;
        ornament.uvSize[1] = 103.0f / 128;
        ornament.size[0] = 101;
        ornament.size[1] = 103;
        FrCreate(frame, kShownStyle, BK_RIGHT_ORNAMENT, CtlImgProc, reinterpret_cast<uintptr_t>(&ornament), nullptr);
        // The handle from BkArtGet is released here, after the image control has been created from
        // it.
        HandleClose(ornament.image);
        // The view scrolls a markup control, which is the text frame that ShowPage later gets
        // through CtlViewGetContent.
        const CtlViewFrameDesc content = {0, BkMarkupProc, 0};
        const HFrame view =
            FrCreate(frame, kViewStyle, BK_RIGHT_TEXT, BkArtViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        if (view != 0) FrSetMouseFlags(view, 0, kAllMouse);
        SetText(FrCreate(frame, kShownStyle, BK_RIGHT_INSERT_TEXT, BkText13Proc, 0, nullptr), TextEncodeId(kTextInsert));
        FrCreate(frame, kShownStyle, BK_RIGHT_TITLE, BkText13Proc, 0, nullptr);
        SetText(FrCreate(frame, kShownStyle, BK_RIGHT_MISSING_TEXT, BkText13Proc, 0, nullptr), TextEncodeId(kTextMissing));
        FrCreate(frame, kShownStyle, BK_RIGHT_NUMBER, BkText14Proc, 0, nullptr);
    }

    void ShowPage(uint32_t shown)
    {
        // Compared before page is overwritten. Only a different page scrolls back to the top; a
        // refresh of the same page keeps the reader's place.
        const bool changed = page != int32_t(shown);
        page = int32_t(shown);
        BookPageInfo info;
        BkUtilGetPageInfo(shown, &info);
        const HFrame view = Child(frame, BK_RIGHT_TEXT);
        const HFrame text = view != 0 ? CtlViewGetContent(view) : 0;
        // A page without text leaves the old text in the control. ShowMissing then hides the view,
        // so the stale text is not seen.
        if (text != 0 && info.texts.text != nullptr) CtlTextMlSetText(text, info.texts.text);
        if (view != 0 && changed) CtlViewSetVScroll(view, 0);
        SetText(Child(frame, BK_RIGHT_NUMBER), PageNumber(shown));
        SetText(Child(frame, BK_RIGHT_TITLE), BkPageInfoGetTitle(&info));
        // Sent as a message to the face itself, not called directly, because the background base
        // has to receive it as well. It must come after page is set, since ShowMissing reads it.
        FrSendMsg(frame, BK_RIGHT_MSG_MISSING, info.present == 0 ? 1 : 0, nullptr);
    }

    // Sets the visibility of every child except the number, which is always shown. A missing page
    // offers the insert button and its text only if the player owns the item for it; otherwise
    // just the ornament and the notice appear.
    void ShowMissing(bool missing)
    {
        BookPageInfo info;
        // Before the first page is set, page is -1 and is read as page 0, so no huge unsigned
        // number reaches the lookup.
        BkUtilGetPageInfo(uint32_t(std::max(page, 0)), &info);
        const bool owned = missing && info.owned != 0;
        Show(Child(frame, BK_RIGHT_INSERT), owned);
        Show(Child(frame, BK_RIGHT_DIVIDER), !missing);
        Show(Child(frame, BK_RIGHT_ORNAMENT), missing);
        Show(Child(frame, BK_RIGHT_TEXT), !missing && info.texts.text != nullptr);
        Show(Child(frame, BK_RIGHT_INSERT_TEXT), owned);
        Show(Child(frame, BK_RIGHT_TITLE), !missing && BkPageInfoGetTitle(&info) != nullptr);
        Show(Child(frame, BK_RIGHT_MISSING_TEXT), missing);
        Show(Child(frame, BK_RIGHT_NUMBER), true);
        FrInvalidateSize(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CREATED:
            FrSendMsg(frame, BK_PAGE_BACK_MSG_SIDE, BK_SIDE_RIGHT, nullptr);
            return false;
        case BK_FACE_MSG_PAGE:
            ShowPage(uint32_t(arg));
            return true;
        case BK_RIGHT_MSG_MISSING:
            // The page background below takes the same message.
            ShowMissing(arg != 0);
            return false;
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            // The last page gets no corner on the right: with 10 pages, page 9 has none because 9
            // + 1 equals the count. The left face always gets its corner, as the contents come
            // before every page with faces.
            if (build != nullptr && (build->layers & kLayerBit1) != 0 && page >= 0 &&
                uint32_t(page) + 1 != BkContextGet()->pageCount)
                BkArtAddCorner(frame, false, build->frame);
            return false;
        }
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Page 0 is the contents and -1 means no page yet, so neither can be the target of an
            // insert.
            if (note != nullptr && note->childId == BK_RIGHT_INSERT && note->code == kClicked && page > 0)
                FrNotifyParent(frame, 6, uint32_t(page), 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE:
            return RunLayout(record, arg, LayRight);
        default:
            return false;
        }
    }
};

// The contents list ---------------------------------------------------------------------------

HFrame ContentsList(HFrame frame)
{
    // Returns 0 when the view was not created; ShowRange then skips filling the list.
    const HFrame view = Child(frame, BK_CONTENTS_VIEW);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

// List, cover and title are each laid only when shown, so a list gets the whole area under the
// divider, and a side without entries uses it for cover and title.
void LayContents(HFrame frame, float* r, float* total)
{
    const float font = FrGetFontHeight(frame);
    MarginsLay(Child(frame, BK_CONTENTS_NAME), 0x130, r, total);
    MarginsLay(Child(frame, BK_CONTENTS_DIVIDER), 0x130, r, total);
    MarginsLayInset(MARGINS_TOP, r, font / 2, total);
    if (Shown(Child(frame, BK_CONTENTS_VIEW))) {
        MarginsLayInset(MARGINS_BOTTOM, r, 32, total);
        MarginsLay(Child(frame, BK_CONTENTS_VIEW), 0x30, r, total);
    }
    if (Shown(Child(frame, BK_CONTENTS_COVER))) {
        MarginsLay(Child(frame, BK_CONTENTS_COVER), 0x112, r, total);
        MarginsLayInset(MARGINS_TOP, r, font / 2, total);
    }
    if (Shown(Child(frame, BK_CONTENTS_TITLE))) MarginsLay(Child(frame, BK_CONTENTS_TITLE), 0x30, r, total);
}

// One half of the contents. It lists a range of pages, or shows the book's cover picture and title
// when its range is empty. Clicks on entries travel up through the frame list and the view, and
// leave here as the entry's own code with its page number.
class CBkContents : public CtlInstanceOps {
public:
    // 1 when this side has no pages to list.
    uint32_t emptyRange = 0;
    // Kept from the last range; the build step needs it to decide on the corner.
    uint32_t side = BK_SIDE_NONE;

    static void ClassInfo(FrClassInfo* info) { info->base = BkPageBackProc; }

    void OnAttach(const uintptr_t*)
    {
        FrCreate(frame, kDividerStyle, BK_CONTENTS_DIVIDER, UiCtlSeparatorProc, 0, nullptr);
        FrCreate(frame, kShownStyle, BK_CONTENTS_COVER, BkPictureProc, 0, nullptr);
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        const HFrame view =
            FrCreate(frame, kViewStyle, BK_CONTENTS_VIEW, BkArtViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        if (view != 0) {
            FrSetMouseFlags(view, 0, kAllMouse);
            if (const HFrame list = CtlViewGetContent(view)) FrSetMouseFlags(list, 0, kAllMouse);
        }
        FrCreate(frame, kTitleStyle, BK_CONTENTS_TITLE, BkText13Proc, 0, nullptr);
        SetText(FrCreate(frame, kShownStyle, BK_CONTENTS_NAME, BkText14Proc, 0, nullptr), TextEncodeId(BOOK_TEXT_CONTENTS));
    }

    // Fills one side from a half-open range. Visibility changes are collected in changed, and the
    // layout is redone once at the end if there were any.
    void ShowRange(const BkContentsRange* range)
    {
        // An equal first and end is valid and means an empty side; only a reversed or absent range
        // is refused.
        ED_ASSERT_MSG(range != nullptr && range->first <= range->end, "BkContents: no range");
        const BookContext* const book = BkContextGet();
        emptyRange = range->first == range->end ? 1 : 0;
        side = range->side;
        FrSendMsg(frame, BK_PAGE_BACK_MSG_SIDE, side, nullptr);
        bool changed = false;
        const HFrame cover = Child(frame, BK_CONTENTS_COVER);
        // An empty side shows the cover only if the book has one. A side with entries hides it, so
        // the list has the room.
        if (emptyRange != 0 && book->cover != 0) {
            const BkPictureRequest request = {1, book->cover, 1, 0};
            if (cover != 0) FrSendMsg(cover, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&request), nullptr);
            changed |= Show(cover, true);
        } else {
            changed |= Show(cover, false);
        }
        if (const HFrame list = ContentsList(frame)) {
            FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
            for (uint32_t page = range->first; page < range->end; ++page) {
                // An entry that is still in the list under this id is used again, so no id is
                // added twice.
                HFrame entry = FrGetChildById(list, int32_t(page));
                // The page number doubles as the child id. The notification handler below depends
                // on this when it passes the id on as the page.
                if (entry == 0) entry = CtlFrameListAddFrame(list, 0, int32_t(page), BkContentsEntryProc, 0);
                if (entry != 0) FrSendMsg(entry, BK_ENTRY_MSG_PAGE, page, nullptr);
            }
        }
        changed |= Show(Child(frame, BK_CONTENTS_VIEW), emptyRange == 0);
        const HFrame title = Child(frame, BK_CONTENTS_TITLE);
        if (emptyRange != 0 && book->title != BOOK_TEXT_NONE) {
            SetText(title, TextEncodeId(book->title));
            changed |= Show(title, true);
        } else {
            changed |= Show(title, false);
        }
        SetText(Child(frame, BK_CONTENTS_NAME), BkUtilGetBookName());
        if (changed) FrInvalidateSize(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_CONTENTS_MSG_RANGE:
            ShowRange(reinterpret_cast<const BkContentsRange*>(arg));
            return true;
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            // Only the right side carries a corner, since there is nothing before the contents to
            // turn back to.
            if (build != nullptr && (build->layers & kLayerBit1) != 0 && side == BK_SIDE_RIGHT)
                BkArtAddCorner(frame, false, build->frame);
            return false;
        }
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            // The view wraps the list's notification: its own code is 6, and the argument points
            // to a record with the entry's code and child id. Entry codes 6 (insert) and 7 (go to
            // page) are passed on, others are dropped.
            if (note == nullptr || note->childId != BK_CONTENTS_VIEW || note->code != 6) return false;
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry != nullptr && (entry->code == 6 || entry->code == 7))
                FrNotifyParent(frame, entry->code, uint32_t(entry->childId), 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE:
            return RunLayout(record, arg, LayContents);
        default:
            return false;
        }
    }
};

// A contents entry ----------------------------------------------------------------------------

void LayEntry(HFrame frame, float* r, float* total)
{
    // The insert corner and the number take their space first, the title comes next, and the
    // dotted leader fills what is left between title and number.
    const float font = FrGetFontHeight(frame);
    MarginsLay(Child(frame, BK_ENTRY_INSERT), 0x86, r, total);
    MarginsLayInset(MARGINS_LEFT, r, 2, total);
    const HFrame number = Child(frame, BK_ENTRY_NUMBER);
    const bool numbered = Shown(number);
    if (numbered) {
        // Measures with a copy of the rectangle, so finding the number's size uses up none of the
        // real one. The number is then laid 4 wider than measured: 14 becomes 18.
        float probe[4] = {r[0], r[1], r[2], r[3]}, size[2] = {0, 0};
        MarginsMeasure(number, 0x0A, probe, size, nullptr);
        MarginsSpec desc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, size[0] + 4, size[1], 0, 0, 0, 0};
        MarginsLay(number, 0x8A, r, total, &desc);
        MarginsLayInset(MARGINS_RIGHT, r, font / 2, total);
    }
    // Limits a long title to two font heights.
    MarginsSpec line = {MARGINS_SPEC_HEIGHT_AT_MOST, 0, 2 * font, 0, 0, 0, 0};
    MarginsLay(Child(frame, BK_ENTRY_TITLE), 0x86, r, total, &line);
    const HFrame leader = Child(frame, BK_ENTRY_LEADER);
    // The leader needs a number to lead to and more than two font heights of width. At font height
    // 16, a gap of 32 or less gets no dots.
    const bool led = numbered && r[2] - r[0] > 2 * font;
    // Visibility changes only in the placing pass. Measuring must have no side effects, and its
    // rectangle need not be the final one.
    if (total == nullptr) Show(leader, led);
    if (led) {
        MarginsLayInset(MARGINS_LEFT, r, font / 2, total);
        MarginsLay(leader, 0x22, r, total);
    }
}

// One line of the contents: insert corner, title, dotted leader and page number. A click on the
// corner sends 6 and a click on the title sends 7, both with the page number.
class CBkContentsEntry : public CtlInstanceOps {
public:
    int32_t page = kNoPage;

    void OnAttach(const uintptr_t*)
    {
        FrCreate(frame, kEntryCornerStyle, BK_ENTRY_INSERT, BkCornerButtonProc, 0, nullptr);
        const HFrame title = FrCreate(frame, kEntryTitleStyle, BK_ENTRY_TITLE, CtlTextBtnProc, 0, nullptr);
        if (title != 0) {
            FrSendMsg(title, CTL_TEXTBTN_MSG_COLOUR, reinterpret_cast<uintptr_t>(kEntryColour), nullptr);
            FrSendMsg(title, CTL_TEXTBTN_MSG_HOVER, reinterpret_cast<uintptr_t>(kEntryHover), nullptr);
        }
        // 32 pairs of space and dot, a fixed run of 64 characters that serves for leaders of any
        // length.
        std::u16string leader;
        for (int i = 0; i < 32; ++i) leader += u" .";
        SetText(FrCreate(frame, kLeaderStyle, BK_ENTRY_LEADER, BkText12Proc, 0, nullptr),
                TextEncodeIdArgs(kTextPlain, 7, leader.c_str(), 0));
        FrCreate(frame, kEntryNumberStyle, BK_ENTRY_NUMBER, BkText12Proc, 0, nullptr);
    }

    // Sets the entry up for a page. The corner has three cases: a present page shows its own row
    // and is disabled, a missing page whose item is owned can be clicked, and any other page has
    // no corner row and is disabled.
    void ShowPage(uint32_t shown)
    {
        page = int32_t(shown);
        BookPageInfo info;
        BkUtilGetPageInfo(shown, &info);
        const bool cover = BkContextGet()->layout == kCoverLayout;
        if (const HFrame corner = Child(frame, BK_ENTRY_INSERT)) {
            uint32_t row = BK_CORNER_ROW_NONE, look = BK_CORNER_LOOK_AUTO;
            bool enabled = false;
            if (info.present != 0) {
                row = kCornerRowPresent;
                look = 0;
            } else if (info.owned != 0) {
                row = cover ? kCornerRowCover : kCornerRowInsert;
                enabled = true;
            }
            FrSendMsg(corner, BK_CORNER_MSG_ROW, row, nullptr);
            FrSendMsg(corner, BK_CORNER_MSG_LOOK, look, nullptr);
            FrEnable(corner, enabled ? 1 : 0);
            // A disabled corner also gives up its mouse flags, which an enabled one gets back,
            // because the same entry may be refreshed from one state to the other.
            if (enabled) FrSetMouseFlags(corner, kEntryMouseFlags, 0);
            else FrSetMouseFlags(corner, 0, kAllMouse);
        }
        // The cover layout lists titles only. In other layouts just the number is shown here; the
        // leader's visibility is left to LayEntry, which knows the space.
        if (cover) {
            Show(Child(frame, BK_ENTRY_NUMBER), false);
            Show(Child(frame, BK_ENTRY_LEADER), false);
        } else {
            SetText(Child(frame, BK_ENTRY_NUMBER), PageNumber(shown));
            Show(Child(frame, BK_ENTRY_NUMBER), true);
        }
        const HFrame title = Child(frame, BK_ENTRY_TITLE);
        const EncodedText text = BkPageInfoGetTitle(&info);
        if (text != nullptr && title != 0) CtlTextBtnSetText(title, text);
        Show(title, text != nullptr);
        FrInvalidateSize(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_ENTRY_MSG_PAGE:
            ShowPage(uint32_t(arg));
            return true;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (note == nullptr || note->code != kClicked) return false;
            if (note->childId == BK_ENTRY_INSERT) FrNotifyParent(frame, 6, uint32_t(page), 0);
            else if (note->childId == BK_ENTRY_TITLE) FrNotifyParent(frame, 7, uint32_t(page), 0);
            return false;
        }
        case FR_MSG_INSETS: {
            auto* const insets = static_cast<float*>(out);
            if (insets != nullptr) {
                insets[0] = 0;
                insets[1] = 4;
                insets[2] = 0;
                insets[3] = 4;
            }
            return true;
        }
        // Entries also measure themselves by their layout, unlike the page and its holders with
        // their fixed sizes, so an entry's height can follow a title of one or two lines.
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            return RunLayout(record, arg, LayEntry);
        default:
            return false;
        }
    }
};

} // namespace

// Gives the half-open range of pages listed on one side. Page 0 is the contents itself and is left
// out. A count of 12 gives 1 to 9 on the left and 10 to 11 on the right; a count of 5 gives 1 to 4
// and an empty range 5, 5. Clamping both ends keeps first no greater than end, which ShowRange
// requires, even for a count of 0.
void BkContentsSplit(uint32_t count, uint32_t side, uint32_t* first, uint32_t* end)
{
    if (side == 0) {
        *first = std::min(count, 1u);
        *end = std::min(count, 10u);
    } else {
        *first = std::min(count, 10u);
        *end = std::min(count, 19u);
    }
}

// Works out where the two halves and shadows of a page lie when the turning edge is at edge.x. It
// touches no frames. An edge that is neither front nor side 0 or 1 leaves any false, which hides
// the page.
void BkPageHalves(const BkEdge& edge, BkHalfPlacement* out)
{
    *out = BkHalfPlacement{};
    // l is the width of each half, and rightX is the fold between them.
    float l, leftX, rightX;
    // A front page lies flat: halves at 0 and 256, each 256 wide, with no scroll and no shadows.
    if (edge.front != 0) {
        l = kHalfWidth;
        leftX = 0;
        rightX = kHalfWidth;
    } else if (edge.side == 1) {
        // Side 1 fills the space from the edge to the right end of the spread. At x = 200 each
        // half is 156 wide, the left at 200 and the right at 356.
        l = (kSpreadWidth - edge.x) / 2;
        leftX = edge.x;
        rightX = edge.x + l;
    } else if (edge.side == 0) {
        // Side 0 fills the space from the left end to the edge. At x = 200 each half is 100 wide,
        // at 0 and at 100.
        l = edge.x / 2;
        leftX = 0;
        rightX = l;
    } else {
        return;
    }
    out->any = true;
    // Both halves vanish together once they are 8 wide or less, for example on side 1 from x = 496
    // on. Their shadows follow the same test.
    out->leftShown = out->rightShown = l > kHalfMin;
    out->leftX = MathRound(leftX + 0.5f);
    out->leftWidth = MathRound(l);
    out->rightX = MathRound(rightX);
    out->rightWidth = MathRound(l);
    // Zero at full width and more negative as the half narrows; 156 wide gives -100.
    out->rightScroll = edge.front != 0 ? 0 : -(kHalfWidth - l);
    if (edge.front != 0) return;
    out->mirror = edge.side == 1 ? 1 : 0;
    // Child 2 lies left of the fold on a forward turn, child 3 on a backward one.
    const uint32_t leftOfFold = edge.side == 1 ? 0 : 1, rightOfFold = 1 - leftOfFold;
    // A shadow is never wider than the half it falls on, nor wider than 128.
    const float e = std::min(l, kShadowMax);
    // Ends at the fold, while the other shadow begins there; the half-unit offsets make the two
    // overlap by one unit. For a fold at 356 and a width of 128 this one starts at 228.5 and the
    // other at 355.5.
    out->shadowX[leftOfFold] = rightX - e + 0.5f;
    out->shadowWidth[leftOfFold] = e;
    out->shadowsShown[leftOfFold] = out->leftShown;
    out->shadowX[rightOfFold] = rightX - 0.5f;
    out->shadowWidth[rightOfFold] = std::min(l, kShadowMax);
    out->shadowsShown[rightOfFold] = out->rightShown;
    // The shadows fade out as the edge nears either end of the spread. At x = 200 they are at full
    // alpha; at x = 52, a is 32 and alpha is 0.5; at x = 460, b is 480 and alpha is again 0.5.
    const float a = edge.x - 20, b = edge.x + 20;
    float alpha;
    if (b > kSpreadWidth - 64) alpha = (kSpreadWidth - b) / 64;
    else if (a >= 64) alpha = 1;
    else alpha = a / 64;
    // Within 20 units of either end the formula goes below 0, so it is clamped.
    out->shadowAlpha = std::clamp(alpha, 0.0f, 1.0f);
}

// The classes above are local to this file; these procedures are the only way in for other code.
uint32_t BkPageProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkPage>::Proc(r, a, o); }
uint32_t BkPageHolderProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkHolder>::Proc(r, a, o); }
uint32_t BkLeftFaceProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkLeftFace>::Proc(r, a, o); }
uint32_t BkRightFaceProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkRightFace>::Proc(r, a, o); }
uint32_t BkContentsProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkContents>::Proc(r, a, o); }
uint32_t BkContentsEntryProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return CtlInstance<CBkContentsEntry>::Proc(r, a, o);
}
