// BkBook: the two-page book and its page turner.
#include "Products/Kv/Windows/Book/BkBook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkMain.h"
#include "Products/Kv/Windows/Book/BkToc.h"

namespace {

constexpr float kWidth = 512, kHeight = 450, kHalf = 256, kCorner = 64;
constexpr uint32_t kQuickMs = 1000;
// These are 35% and 65% of the width. A back turn starts at x = 0 and a forward turn at 512, so
// either way the mouse must be 179.2 units from the starting edge for the turn to go through.
constexpr float kBackLimit = 179.2f, kForwardLimit = 332.8f;
constexpr uint32_t kCursorFile = 134684, kCursorHotX = 7, kCursorHotY = 14;
constexpr uint32_t kContentsLook = 0x400000;
// Any value other than 0 and 1 would do; it marks a page that no slot shows yet.
constexpr uint32_t kNoSlot = 4;

struct Zone {
    float left, bottom, right, top;
    uint32_t side;
};
// The order matters: the corners 0 to 3 lie inside the halves 4 and 5, and BkTurnerHitZone takes
// the first match. BkTurnerMouseUp also relies on these numbers.
constexpr Zone kZones[6] = {
    {0, 0, kCorner, kCorner, 0},
    {kWidth - kCorner, 0, kWidth, kCorner, 1},
    {0, kHeight - kCorner, kCorner, kHeight, 0},
    {kWidth - kCorner, kHeight - kCorner, kWidth, kHeight, 1},
    {0, 0, kHalf, kHeight, 0},
    {kHalf, 0, kWidth, kHeight, 1},
};

float EdgeOf(float x) { return std::clamp(x, 0.0f, kWidth); }

// What one of the two page frames shows. A front of 1 marks the current page and 0 the turning
// one; a page of -1 means no page.
struct Slot {
    uint32_t front;
    int32_t page;
};

// The spread joins the turner to two page frames. Mouse messages set where the page edge should
// go, the time message moves it there through Update, and Update then hands the current and the
// turning page to the frames. Notifications from the children either start a turn or are passed on
// to the parent.
class CBkSpread : public CtlInstanceOps {
public:
    CBkPageTurner turner;
    Slot slots[2] = {{1, -1}, {0, -1}};

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*)
    {
        // The process has one art set, so attaching a spread replaces whatever layout was loaded
        // before.
        BkArtLoad(0);
        const HFrame back = FrCreate(frame, 0, BK_SPREAD_PAGE_0, BkPageProc, 0, nullptr);
        if (back != 0) FrSetOrder(back, 0);
        const HFrame front = FrCreate(frame, 0, BK_SPREAD_PAGE_1, BkPageProc, 0, nullptr);
        if (front != 0) FrSetOrder(front, -1);
        const HFrame close = FrCreate(frame, BK_BUTTON_FIRST_LOOK, BK_SPREAD_CLOSE, BkButtonProc, 0, nullptr);
        if (close != 0) FrSetOrder(close, 1);
        const HFrame contents = FrCreate(frame, kContentsLook, BK_SPREAD_CONTENTS, BkButtonProc, 0, nullptr);
        if (contents != 0) FrSetOrder(contents, 1);
        // Turns advance in Update, which runs on this message; without it a started turn would
        // stand still.
        FrRegisterMsg(frame, FR_MSG_TIME);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(kCursorFile, name);
        FrSetCursorImage(frame, name, kCursorHotX, kCursorHotY);
    }

    void SendPages() const
    {
        // Sends both pages even when their numbers are unchanged, which Update does not do. Open
        // needs this when the content behind a number may have changed.
        for (int32_t i = 0; i < 2; ++i)
            if (const HFrame page = Child(i)) FrSendMsg(page, BK_PAGE_MSG_SHOW, uint32_t(slots[i].page), nullptr);
    }

    // Moves the edge, then shows the turning page behind the current one.
    void Update(float seconds)
    {
        // Without a book the turner is not stepped either, so its state stays as it was.
        if (!BkContextExists() || BkContextGet()->kind == CONST_BOOK_KIND_NONE) return;
        BkTurnerStep(&turner, seconds);
        const int32_t b = turner.current, t = turner.turning;
        // Finds the slots that already show the turning page (f) and the current page (g), so that
        // a page stays in its frame when its role changes. With slots holding 3 and -1, a turn
        // from 3 to 4 gives g = 0 and f = 1, and just slot 1 loads a page. Once 4 is current, slot
        // 1 keeps it and merely becomes the front.
        uint32_t f = kNoSlot, g = kNoSlot;
        for (uint32_t i = 0; i < 2 && f == kNoSlot; ++i)
            if (slots[i].page == t) f = i;
        for (uint32_t i = 0; i < 2 && g == kNoSlot; ++i)
            if (slots[i].page == b && i != f) g = i;
        if (f != kNoSlot && g == kNoSlot) {
            // The turning page has a frame and the current one does not, so the current page takes
            // the other.
            g = 1 - f;
        } else if (f == kNoSlot) {
            // The turning page has no frame: it takes the one the current page is not in, or slot
            // 0 when neither page was found.
            if (g == 1 || g == kNoSlot) {
                f = 0;
                if (g == kNoSlot) g = 1;
            } else {
                f = 1;
            }
        }
        ED_ASSERT_MSG(f != g, "BkSpread: one slot for both pages");
        const Slot next[2] = {f == 0 ? Slot{0, t} : Slot{1, b}, f == 1 ? Slot{0, t} : Slot{1, b}};
        for (uint32_t i = 0; i < 2; ++i) {
            // A page is told to show itself just when its number changes; the edge below goes out
            // at every step.
            const bool changed = next[i].page != slots[i].page;
            slots[i] = next[i];
            const HFrame page = Child(int32_t(i));
            if (changed && page != 0) FrSendMsg(page, BK_PAGE_MSG_SHOW, uint32_t(slots[i].page), nullptr);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            const HFrame page = Child(int32_t(i));
            if (page == 0) continue;
            FrSetOrder(page, slots[i].front != 0 ? -1 : 0);
            // The record lives on the stack and is sent by address, so it is valid during the call
            // and no longer.
            const BkEdge edge = {turner.x, slots[i].front, turner.side};
            FrSendMsg(page, BK_PAGE_MSG_EDGE, reinterpret_cast<uintptr_t>(&edge), nullptr);
        }
    }

    void Open(bool reset)
    {
        // The count comes first because BkTurnerGoTo asserts against it. A reset therefore needs a
        // book of at least one page.
        BkTurnerSetPageCount(&turner, BkContextGet()->pageCount);
        if (reset) {
            BkTurnerGoTo(&turner, 0, true);
            // A step of zero seconds moves nothing but assigns the pages to the slots, which
            // SendPages reads next.
            Update(0);
        }
        SendPages();
    }

    void Relay(const FrNotifyRecord* note)
    {
        switch (note->childId) {
        case BK_SPREAD_CLOSE:
            if (note->code == 6) FrNotifyParent(frame, BK_NOTIFY_CLOSE, 0, 0);
            break;
        case BK_SPREAD_CONTENTS:
            if (note->code == 6) BkTurnerTurnTo(&turner, 0);
            break;
        case BK_SPREAD_PAGE_0:
        case BK_SPREAD_PAGE_1:
            switch (note->code) {
            case BK_PAGE_NOTIFY_ACTION: FrNotifyParent(frame, BK_NOTIFY_ACTION, 0, 0); break;
            case BK_PAGE_NOTIFY_INSERT:
            case BK_PAGE_NOTIFY_CONTENTS_INSERT: FrNotifyParent(frame, BK_NOTIFY_INSERT, note->arg, 0); break;
            case BK_PAGE_NOTIFY_TAKE_OUT:
                // The child id doubles as the slot index. The parent gets the page number, since
                // the slots trade roles as pages turn.
                FrNotifyParent(frame, BK_NOTIFY_TAKE_OUT, uint32_t(slots[note->childId].page), 0);
                break;
            case BK_PAGE_NOTIFY_GO_TO:
                // A page beyond the book is ignored here, because BkTurnerGoTo would assert on it.
                if (note->arg < turner.count) BkTurnerTurnTo(&turner, int32_t(note->arg));
                break;
            default: break;
            }
            break;
        default:
            break;
        }
    }

    static const FrMouseRecord* Mouse(uintptr_t arg) { return reinterpret_cast<const FrMouseRecord*>(arg); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_MSG_OPEN: Open(true); return true;
        case BK_MSG_REFRESH: Open(false); return true;
        case BK_MSG_CONTENTS: SendPages(); return true;
        case BK_SPREAD_MSG_TURNER:
            // Hands out the address of a member, so the pointer is good for as long as this spread
            // exists.
            if (out != nullptr) *static_cast<const CBkPageTurner**>(out) = &turner;
            return true;
        case FR_MSG_TIME:
            if (arg != 0) Update(*reinterpret_cast<const float*>(arg));
            return false;
        case FR_MSG_MOUSE_DOWN:
            if (const FrMouseRecord* m = Mouse(arg); m != nullptr && m->button == 0) BkTurnerMouseDown(&turner, m->x, m->y);
            return false;
        case FR_MSG_MOUSE_MOVE:
            if (const FrMouseRecord* m = Mouse(arg); m != nullptr && (m->captured & 1) != 0)
                BkTurnerMouseMove(&turner, m->x, m->y);
            return false;
        case FR_MSG_MOUSE_UP:
            if (const FrMouseRecord* m = Mouse(arg); m != nullptr && m->button == 0) BkTurnerMouseUp(&turner, m->x, m->y);
            return false;
        case FR_MSG_CHILD_NOTIFY:
            if (arg != 0) Relay(reinterpret_cast<const FrNotifyRecord*>(arg));
            return false;
        case FR_MSG_CLIENT_SIZE: {
            for (const int32_t id : {BK_SPREAD_PAGE_0, BK_SPREAD_PAGE_1}) {
                // Both pages get the same full rectangle and lie on top of each other; their order
                // and the edge message tell them apart.
                const float pos[2] = {0, 0}, size[2] = {kWidth, kHeight};
                if (const HFrame page = Child(id)) FrSetPos(page, pos, size);
            }
            const float closeAt[2] = {506, 380}, contentsAt[2] = {-58, 380};
            if (const HFrame close = Child(BK_SPREAD_CLOSE)) FrMove(close, closeAt);
            if (const HFrame contents = Child(BK_SPREAD_CONTENTS)) FrMove(contents, contentsAt);
            return false;
        }
        case FR_MSG_MEASURE:
            CtlOnMeasure(arg, [](const FrMeasureMsg* m) { m->size[0] = kWidth; m->size[1] = kHeight; });
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t BkTurnerHitZone(float x, float y)
{
    for (uint32_t zone = 0; zone < 6; ++zone) {
        const Zone& z = kZones[zone];
        // Left and bottom belong to a zone, right and top do not: x = 256 falls in the right half
        // and x = 512 in no zone. The point (30, 30) gives corner 0, although half 4 contains it
        // too.
        if (x >= z.left && y >= z.bottom && x < z.right && y < z.top) return zone;
    }
    return BK_ZONE_NONE;
}

uint32_t BkTurnerZoneSide(uint32_t zone) { return zone < 6 ? kZones[zone].side : BK_SIDE_NO_TURN; }

void BkTurnerSetPageCount(CBkPageTurner* t, uint32_t count) { t->count = count; }

void BkTurnerPlaySound(uint32_t which)
{
    static const uint32_t kFiles[3] = {BK_SOUND_BACK, BK_SOUND_TURN, BK_SOUND_MANY};
    ED_ASSERT_MSG(which < 3, "BkTurner: no such sound");
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kFiles[which], name);
    UiPlaySound(name, 0);
}

void BkTurnerGoTo(CBkPageTurner* t, int32_t page, bool instant)
{
    ED_ASSERT_MSG(page >= 0 && uint32_t(page) < t->count, "BkTurner: a page beyond the book");
    // When an edge is still under way, its position is kept below, so a new goal bends the
    // movement and does not make the page jump.
    const bool moving = t->x != t->target;
    const int32_t from = t->current;
    t->targetPage = page;
    t->zone = BK_ZONE_NONE;
    if (instant) {
        t->x = t->target = 0;
        t->current = page;
        t->turning = -1;
        t->side = BK_SIDE_NO_TURN;
    } else if (page > t->current) {
        t->target = 0;
        if (!moving) t->x = kWidth;
        t->side = 1;
        // Just the next leaf is set up here; BkTurnerStep goes on leaf by leaf until targetPage is
        // reached.
        t->turning = t->current + 1;
    } else if (page < t->current) {
        t->target = kWidth;
        if (!moving) t->x = 0;
        t->side = 0;
        t->turning = t->current - 1;
    }
    t->flags &= ~1u;
    if (!instant) {
        // Bit 0 asks BkTurnerStep for a sound at each further leaf. Going from 2 to 4 plays the
        // turn sound twice, while going from 2 to 5 plays the sound for many pages once.
        if (std::abs(page - from) < 3) {
            t->flags |= 1;
            BkTurnerPlaySound(1);
        } else {
            BkTurnerPlaySound(2);
        }
    }
    t->smooth = 0.1f;
}

void BkTurnerTurnTo(CBkPageTurner* t, int32_t page)
{
    // At most three leaves are animated. From page 2 to 10 the book jumps to 7 without a sound and
    // then turns 8, 9 and 10.
    if (page > t->current + 3) BkTurnerGoTo(t, page - 3, true);
    else if (page < t->current - 3) BkTurnerGoTo(t, page + 3, true);
    BkTurnerGoTo(t, page, false);
}

void BkTurnerMouseDown(CBkPageTurner* t, float x, float y)
{
    // A press is ignored while an earlier turn is still on its way to its page.
    if (t->targetPage != t->current) return;
    const uint32_t zone = BkTurnerHitZone(x, y);
    if (zone == BK_ZONE_NONE) return;
    const uint32_t side = BkTurnerZoneSide(zone);
    if (side == 1) {
        // The last page has nothing to turn forward to, as page 0 has nothing to turn back to
        // below. BkTurnerMouseUp counts on both checks to stay within the book.
        if (t->count == uint32_t(t->current + 1)) return;
        t->x = kWidth;
        t->turning = t->current + 1;
    } else {
        if (t->current == 0) return;
        t->x = 0;
        t->turning = t->current - 1;
    }
    t->smooth = 0.15f;
    t->side = side;
    // A zone other than BK_ZONE_NONE marks a running drag: mouse moves then steer the edge, and
    // BkTurnerStep does not count the page.
    t->zone = zone;
    t->startX = x;
    t->startY = y;
    t->target = EdgeOf(x);
    t->startMs = TimeGetMs();
}

void BkTurnerMouseMove(CBkPageTurner* t, float x, float)
{
    // Just the goal follows the mouse; the edge itself catches up in BkTurnerStep.
    if (t->zone != BK_ZONE_NONE) t->target = EdgeOf(x);
}

void BkTurnerMouseUp(CBkPageTurner* t, float x, float y)
{
    if (t->zone == BK_ZONE_NONE) return;
    uint32_t zone = BkTurnerHitZone(x, y);
    // A release outside the book still has to count, so it is taken as the half on that side.
    if (zone == BK_ZONE_NONE) zone = x >= kHalf ? 5 : 4;
    // The turn goes through when the button is released in the corner where it was pressed, or
    // past the limit for its side. A forward drag from x = 400 completes at 300 but falls back at
    // 350.
    const bool done = (zone == t->zone && zone <= 3) || (t->side == 0 && x > kBackLimit) ||
                      (t->side == 1 && x < kForwardLimit);
    if (done) {
        t->targetPage = t->side == 1 ? t->current + 1 : t->current - 1;
        t->target = t->side == 1 ? 0 : kWidth;
    } else {
        t->targetPage = t->current;
        // The edge returns to where the drag began, and with targetPage equal to current no page
        // is counted.
        t->target = t->side == 1 ? kWidth : 0;
    }
    ED_ASSERT_MSG(t->targetPage >= 0 && uint32_t(t->targetPage) < t->count, "BkTurner: a page beyond the book");
    const uint32_t elapsed = TimeGetMs() - t->startMs;
    BkTurnerPlaySound(done && elapsed < kQuickMs ? 1 : 0);
    t->zone = BK_ZONE_NONE;
}

void BkTurnerStep(CBkPageTurner* t, float seconds)
{
    if (t->x != t->target) {
        // A critically damped spring: the edge nears its target without a fixed duration, and a
        // smaller smooth makes it faster. The fraction d approximates exp(-k). With smooth 0.1, a
        // step of 0.05 s, x = 512, target 0 and no velocity, omega is 20, k is 1, d is 0.375 and
        // temp is 512, so x becomes 1024 * 0.375 = 384.
        const float omega = 2.0f / t->smooth;
        const float k = omega * seconds;
        const float d = 1.0f / (1.0f + k + k * k / 2.0f + k * k * k / 6.0f);
        const float change = t->x - t->target;
        const float temp = (t->velocity + omega * change) * seconds;
        t->x = t->target + (change + temp) * d;
        t->velocity = (t->velocity - omega * temp) * d;
        // The spring closes in by ever smaller steps, so the last unit is cut short; the end of a
        // turn is tested by exact equality.
        if (std::fabs(t->x - t->target) < 1.0f) t->x = t->target;
    }
    if (t->targetPage == t->current || t->zone != BK_ZONE_NONE || t->x != t->target) return;
    if (t->current < t->targetPage) {
        t->current += 1;
        if (t->current == t->targetPage) {
            t->turning = -1;
        } else {
            // The leaf just turned is done but the goal is further on, so the edge goes back to
            // the start for the next one. From 7 to 10, current becomes 8 and turning 9.
            t->x = kWidth;
            t->turning = t->current + 1;
            t->target = 0;
            if ((t->flags & 1) != 0) BkTurnerPlaySound(1);
        }
    } else {
        t->current -= 1;
        if (t->current == t->targetPage) {
            t->turning = -1;
        } else {
            t->x = 0;
            t->turning = t->current - 1;
            t->target = kWidth;
            if ((t->flags & 1) != 0) BkTurnerPlaySound(1);
        }
    }
    // The cast turns a negative page into a huge number, so one comparison covers both ends of the
    // book.
    ED_ASSERT_MSG(uint32_t(t->current) < t->count, "BkTurner: the current page left the book");
}

uint32_t BkSpreadProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkSpread>::Proc(r, a, o); }

const CBkPageTurner* BkSpreadTurner(HFrame spread)
{
    // Stays null when the frame does not answer the message.
    const CBkPageTurner* turner = nullptr;
    FrSendMsg(spread, BK_SPREAD_MSG_TURNER, 0, &turner);
    return turner;
}
