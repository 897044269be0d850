// GmBlurb: see the header.
//
// Panel child 0 is a frame list of the lines (child id 0 each), newest
// first. A line's children: 0 the text, 1 the bullet (plain blurbs only).
// Timer 0 ends the 21-second stay (fade out, notification 7); timer 1 ends
// the fade (notification 8).
#include "Products/Kv/GameView/GmBlurb.h"

#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {
namespace blurb_impl {

constexpr uint32_t kListStyle = 0x1280;
constexpr uint32_t kTextStyle = 0x200;
constexpr uint32_t kBulletStyle = 0x300;
constexpr int32_t kPlainFont = 7;
constexpr int32_t kHighlightFont = 8;
constexpr uint32_t kBulletImage = 68;
constexpr int32_t kStayTimer = 0;
constexpr int32_t kFadeTimer = 1;
constexpr uint32_t kBulletPlace = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH;   // 0x94
constexpr uint32_t kTextPlace = MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT;          // 0x60
constexpr uint32_t kPressDoubleClick = 0x1;

// The state bits carry decisions from one message to a later one: a clear request waits here for
// the next blurb, and the sound waits for the next showing.
struct CBlurb : public CtlInstanceOps {
    uint32_t state = 0;

    static void ClassInfo(FrClassInfo* info);
    void OnAttach(const uintptr_t*);
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

HFrame ListOf(HFrame frame) { return FrGetChildById(frame, 0); }

// The answer starts as 1, so a missing list, or one that leaves the message unanswered, counts as
// empty.
bool ListEmpty(HFrame list)
{
    uint32_t empty = 1;
    if (list != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
    return empty != 0;
}

// Puts one blurb at the head of the list without showing the panel. Create uses it for the entries
// already waiting, NewBlurb for those that arrive later.
void AddLine(CBlurb* b, const GmBlurbRecord* blurb)
{
    const HFrame list = ListOf(b->frame);
    if (list == 0 || blurb == nullptr) return;
    // A clear request takes effect here and not when it arrives, so the old lines stay readable
    // while the panel fades out.
    if ((b->state & GMBLURB_STATE_CLEAR_NEXT) != 0 || (blurb->flags & GMBLURB_REPLACE) != 0) {
        b->state &= ~GMBLURB_STATE_CLEAR_NEXT;
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
    }
    // Asked after the clear and before the add: it must tell whether this line opens the list,
    // which decides both the sound and the bullet.
    const bool empty = ListEmpty(list);
    if (empty) b->state |= GMBLURB_STATE_SOUND;
    // The line gets the address of the caller's record, which in Create is a local variable.
    // CreateLine therefore reads the text and flags during attach and keeps no pointer to the
    // record.
    const CtlFrameListAdd add{0, 0, GmBlurbLineProc, reinterpret_cast<uintptr_t>(blurb)};
    HFrame line = 0;
    FrSendMsg(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), &line);
    if (line == 0 || FrIsValid(line) == 0) return;
    // Newest first: the new line moves to the head of the list.
    FrReorderChild(line, FR_REORDER_AFTER, 0);
    // The line that opened the list goes without a bullet and later ones get theirs. With newest
    // first, the bare line is the one at the bottom. A highlighted line has no bullet child, so
    // the message changes only its size state.
    FrSendMsg(line, GMBLURB_LINE_MSG_BULLET, empty ? 0 : 1, nullptr);
    FrInvalidateSize(list);
}

// Ends the showing without a fade and tells the queue the panel is done. Both timers go first, or
// one still running would later report a release or hide for a showing already over.
void HideAtOnce(HFrame frame)
{
    FrKillTimer(frame, kStayTimer);
    FrKillTimer(frame, kFadeTimer);
    FrSetAlpha(frame, 0);
    FrNotifyParent(frame, UI_QUEUED_DONE, 0, 0);
}

// Starts the fade and leaves the hide report to the fade timer. The notify argument says whether
// the queue must be told of the release: yes when the stay ran out or a clear arrived, no when the
// queue itself asked the panel to hide.
void FadeOut(HFrame frame, bool notify)
{
    FrKillTimer(frame, kStayTimer);
    FrKillTimer(frame, kFadeTimer);
    FrFadeAlpha(frame, 0, 1, 0, GMBLURB_FADE_SECONDS);
    FrSetTimer(frame, kFadeTimer, GMBLURB_FADE_SECONDS);
    if (notify) FrNotifyParent(frame, UI_QUEUED_RELEASE, 0, 0);
}

// Starts a showing or renews the current one. Killing the fade timer keeps an earlier fade-out
// from hiding the panel again, and the stay timer starts over, so each blurb added to a visible
// panel gives it another 21 seconds. The stay includes the one-second fade in.
void Show(CBlurb* b)
{
    const HFrame frame = b->frame;
    FrKillTimer(frame, kStayTimer);
    FrKillTimer(frame, kFadeTimer);
    FrFadeAlpha(frame, FR_FADE_FROM_START, 0, 1, GMBLURB_FADE_SECONDS);
    FrSetTimer(frame, kStayTimer, GMBLURB_SHOW_SECONDS);
    if ((b->state & GMBLURB_STATE_SOUND) != 0) {
        // Cleared as the sound plays, so further lines joining a visible list are silent until
        // something sets the bit again.
        b->state &= ~GMBLURB_STATE_SOUND;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdEncode(GMBLURB_SOUND, 0, name);
        UiPlaySound(name, 0);
    }
    FrActivate(frame);
}

void NewBlurb(CBlurb* b, const GmBlurbRecord* blurb)
{
    if (blurb == nullptr || blurb->text == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmBlurb: a blurb without its text");
        return;
    }
    AddLine(b, blurb);
    // The queue answers through this variable's address; if nothing answers, it stays 0 and the
    // panel asks for a turn instead.
    uint32_t current = 0;
    FrNotifyParent(b->frame, UI_QUEUED_IS_CURRENT, reinterpret_cast<uintptr_t>(&current), 0);
    if (current != 0) {
        Show(b);
    } else {
        // The panel has to wait, so the sound is kept for the moment UI_QUEUED_SHOWN arrives and
        // calls Show, even if the list already had lines.
        b->state |= GMBLURB_STATE_SOUND;
        FrNotifyParent(b->frame, UI_QUEUED_ENQUEUE, 0, 0);
    }
}

void Create(CBlurb* b)
{
    const HFrame list = FrCreate(b->frame, kListStyle, 0, CtlFrameListProc, 0, nullptr);
    if (list != 0 && FrIsValid(list) != 0) FrSetMouseFlags(list, 0, 0xFFFFFFFFu);
    FrRegisterMsg(b->frame, GMBLURB_MSG_NEW);
    FrRegisterMsg(b->frame, GMBLURB_MSG_CLEAR);
    uint32_t cursor = 0;
    const char16_t* text = nullptr;
    uint32_t flags = 0;
    bool any = false;
    // Each entry goes to the head, so the last one delivered ends on top; an entry with
    // GMBLURB_REPLACE drops those read before it.
    while (CharCliNextDamageMonitorEntry(&cursor, &text, &flags) != 0) {
        const GmBlurbRecord pending{text, flags};
        AddLine(b, &pending);
        any = true;
    }
    // With nothing pending the panel gives up its turn at once. Otherwise it stays transparent
    // until Show fades it in.
    if (!any) FrNotifyParent(b->frame, UI_QUEUED_DONE, 0, 0);
    FrSetAlpha(b->frame, 0);
}

// The tooltip look, with its close box.
void CBlurb::ClassInfo(FrClassInfo* info)
{
    CtlClassInfo(reinterpret_cast<uintptr_t>(info), UiCtlTipProc, UI_CTL_PANEL_CLOSE_BOX, FR_STYLE_TOP_LEVEL);
}

void CBlurb::OnAttach(const uintptr_t*) { Create(this); }

bool CBlurb::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CLOSE_QUERY:
        if (out != nullptr) *static_cast<uint32_t*>(out) = 1;
        HideAtOnce(frame);
        *result = 1;
        return true;
    case FR_MSG_MOUSE_DOWN: {
        const auto* const press = reinterpret_cast<const FrMouseRecord*>(arg);
        // Anything but a double click of button 0 is left unhandled.
        if (press == nullptr || press->button != 0 || (press->doubleClick & kPressDoubleClick) == 0) return false;
        HideAtOnce(frame);
        return true;
    }
    case FR_MSG_MEASURE: {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return false;
        // The width is capped before measuring so that long texts wrap: offered 800, the list is
        // measured at 500. The second cap below covers a list that reports more than it was
        // offered.
        const float available[2] = {std::min(m->width, GMBLURB_MAX_WIDTH), m->height};
        if (const HFrame list = ListOf(frame); list != 0) FrMeasure(list, available, m->size);
        m->size[0] = std::min(m->size[0], GMBLURB_MAX_WIDTH);
        return true;
    }
    case FR_MSG_TIMER: {
        const auto* const timer = reinterpret_cast<const FrTimerMsg*>(arg);
        if (timer == nullptr) return false;
        // The two timers run in sequence: the stay timer starts the fade and reports the release,
        // and a second later the fade timer reports the hide.
        if (timer->id == kStayTimer) FadeOut(frame, true);
        else if (timer->id == kFadeTimer) FrNotifyParent(frame, UI_QUEUED_HIDE, 0, 0);
        return true;
    }
    case UI_QUEUED_SHOWN:
        Show(this);
        return true;
    case UI_QUEUED_HIDE_QUERY:
        // The answer 0 goes back at once while the fade has just begun; UI_QUEUED_HIDE follows
        // when the fade timer fires.
        if (out != nullptr) *static_cast<uint32_t*>(out) = 0;
        FadeOut(frame, false);
        return true;
    case GMBLURB_MSG_NEW:
        NewBlurb(this, FrUiArg<GMBLURB_MSG_NEW>(arg));
        return true;
    case GMBLURB_MSG_CLEAR:
        state |= GMBLURB_STATE_CLEAR_NEXT;
        FadeOut(frame, true);
        return true;
    case GMBLURB_MSG_STATE:
        if (out != nullptr) *static_cast<uint32_t*>(out) = state;
        return true;
    default:
        return false;
    }
}

} // namespace blurb_impl
} // namespace

uint32_t GmBlurbProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<blurb_impl::CBlurb>::Proc(record, arg, out);
}

// Lines -------------------------------------------------------------------------------------

namespace {
namespace blurb_impl {

// The attach argument points to the slot holding the creation parameter, so it is dereferenced
// once to reach the record. Without a record or text the line stays childless, which is why the
// handlers below test each child before using it.
void CreateLine(const FrMsgRecord* record, uintptr_t arg)
{
    const HFrame frame = record->frame;
    const auto* const blurb =
        arg != 0 ? reinterpret_cast<const GmBlurbRecord*>(*reinterpret_cast<const uintptr_t*>(arg)) : nullptr;
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    if (blurb == nullptr || blurb->text == nullptr) return;
    const bool highlight = (blurb->flags & GMBLURB_HIGHLIGHT) != 0;
    const HFrame text = FrCreate(frame, kTextStyle, 0, CtlTextMlProc, 0, nullptr);
    if (text != 0 && FrIsValid(text) != 0) {
        FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
        CtlTextMlSetText(text, reinterpret_cast<const uint16_t*>(blurb->text));
        FrSetFont(text, highlight ? kHighlightFont : kPlainFont);
        if (highlight) {
            const uint32_t colour = GMBLURB_HIGHLIGHT_COLOUR;
            FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        }
    }
    if (!highlight) {
        const HFrame bullet = FrCreate(frame, kBulletStyle, 1, UiCtlBulletProc, 0, nullptr);
        // The constant is sent as the message number itself, with no argument.
        if (bullet != 0 && FrIsValid(bullet) != 0) FrSendMsg(bullet, kBulletImage, 0, nullptr);
    }
}

// A hidden bullet counts as absent in both layout and measure, so the text of the opening line
// starts at the left edge instead of behind a gap.
bool BulletShown(HFrame bullet) { return bullet != 0 && FrIsShown(bullet) != 0; }

} // namespace blurb_impl
} // namespace

uint32_t GmBlurbLineProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    using namespace blurb_impl;
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH:
        CreateLine(record, arg);
        return 0;
    case FR_MSG_INSETS: {
        auto* const insets = static_cast<float*>(out);
        if (insets != nullptr) {
            insets[0] = 0;
            insets[1] = 2;
            insets[2] = 0;
            insets[3] = 2;
        }
        return 0;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) break;
        float rect[4] = {0, 0, size->width, size->height};
        // The bullet goes first because placing it takes its width out of rect; the text then
        // fills what remains. Measuring below must keep the same order, or the height would be
        // worked out for a different text width.
        if (const HFrame bullet = FrGetChildById(frame, 1); BulletShown(bullet))
            MarginsPlace(bullet, kBulletPlace, rect, nullptr);
        if (const HFrame text = FrGetChildById(frame, 0); text != 0) MarginsPlace(text, kTextPlace, rect, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) break;
        float rect[4] = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        if (const HFrame bullet = FrGetChildById(frame, 1); BulletShown(bullet))
            MarginsMeasure(bullet, kBulletPlace, rect, total, nullptr);
        if (const HFrame text = FrGetChildById(frame, 0); text != 0) {
            // The text is measured at the width left; its own width counts.
            const float left[2] = {rect[2] - rect[0], rect[3] - rect[1]};
            float size[2] = {0, 0};
            FrMeasure(text, left, size);
            total[0] += size[0];
            total[1] = std::max(total[1], size[1]);
        }
        m->size[0] = total[0];
        m->size[1] = total[1];
        return 0;
    }
    case GMBLURB_LINE_MSG_BULLET:
        if (const HFrame bullet = FrGetChildById(frame, 1); bullet != 0) FrShow(bullet, arg != 0 ? 1 : 0);
        // Showing or hiding the bullet changes the width left for the text and so perhaps its
        // wrapped height.
        FrInvalidateSize(frame);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
