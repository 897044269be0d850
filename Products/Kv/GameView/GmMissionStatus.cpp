// GmMissionStatus: see the header.
//
// The three rows come from three independent server messages (the party's
// notices, the mission messages and the mission clock), so all three can
// exist at once: the layout and the measure place them rather than stop the
// program (across: the mission row 10 units right of the clock row; stacked:
// in the order party, clock, mission). A waiting row without a first party
// player is skipped with a log line.
#include "Products/Kv/GameView/GmMissionStatus.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

constexpr uint32_t kRowStyle = 0x300;
constexpr uint32_t kScoreStyle = 0x300;
constexpr uint32_t kButtonStyle = 0x8300;
constexpr uint32_t kClockStyle = 0x20300;
constexpr uint32_t kLabelStyle = 0x1300;
// Indexed by the button's child id in RowButtons, so the three button ids have to stay 0 to 2 and
// in this order.
constexpr uint32_t kButtonText[3] = {1210, 24, 63139};
constexpr uint32_t kWaitingText = 59834;
constexpr uint32_t kUnknownName = 3;
// The clock is stepped four times per shown second, so the text changes at most about a quarter of
// a second late.
constexpr float kStep = 0.25f;
constexpr float kFadeIn = 0.25f;
constexpr float kPulse = 0.5f;
constexpr double kPulseFrom = 30;
constexpr float kLabelMax = 300;
constexpr float kButtonMin = 100;
constexpr float kPartGap = 4;
constexpr float kRowGap = 10;
// Half of kRowGap: two rows on either side of the middle each keep 5 away and so stand 10 apart.
// Change both together.
constexpr float kHalfGap = 5;

// Null and empty text count alike; for the mission and notice messages either one means that the
// row goes away.
bool Has(const uint16_t* text) { return text != nullptr && text[0] != 0; }
const uint16_t* Words(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// The row ------------------------------------------------------------------------------------

struct CRow : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // The row does not interpret this word; it sends it along when button 0 or 2 is pressed, so
    // that the receiver can tell which message the row belonged to.
    uint32_t extra = 0;
    uint32_t flags = 0;
    // Remembers that the tooltip procedure is already on the frame, so that new content does not
    // add it a second time.
    bool look = false;
    int32_t kind = GMSTATUS_CLOCK_MISSION;
    double seconds = 0;
    // The whole second last written to the clock text. No clock value rounds to -1, so it stands
    // for nothing shown yet.
    long shownWhole = -1;
};

HFrame Child(const CRow* r, int32_t id) { return FrGetChildById(r->frame, id); }

void DestroyChild(const CRow* r, int32_t id)
{
    if (const HFrame c = Child(r, id); c != 0) FrDestroy(c);
}

// Builds the buttons from the flags alone, after removing the old ones. State set on an old button
// is lost with it, which is why the blinking and the disabled state of button 2 are worked out
// again here.
void RowButtons(CRow* r)
{
    for (int32_t id = GMSTATUS_ROW_BUTTON_0; id <= GMSTATUS_ROW_BUTTON_2; ++id) DestroyChild(r, id);
    const auto make = [r](int32_t id) { return UiCtlBtnCreate(r->frame, kButtonStyle, id, kButtonText[id]); };
    if ((r->flags & GMSTATUS_FLAG_BUTTON_2) != 0) {
        const HFrame b = make(GMSTATUS_ROW_BUTTON_2);
        uint32_t answer = 0;
        // Asks the listeners whether button 2 has to be disabled; the answer stays 0 when nobody
        // replies, which leaves it enabled. Later changes arrive as GMSTATUS_MSG_BUTTON_2_STATE.
        FrUiBroadcast<GMSTATUS_MSG_BUTTON_2_QUERY>(&answer);
        if (b != 0 && answer != 0) FrEnable(b, 0);
    }
    if ((r->flags & GMSTATUS_FLAG_BUTTON_0) != 0) {
        const HFrame b = make(GMSTATUS_ROW_BUTTON_0);
        if (b != 0 && (r->flags & GMSTATUS_FLAG_PULSE) != 0) {
            const float pulse = kPulse;
            FrSendMsg(b, CTL_BTN_MSG_BLINK, reinterpret_cast<uintptr_t>(&pulse), nullptr);
        }
    }
    if ((r->flags & GMSTATUS_FLAG_BUTTON_1) != 0) make(GMSTATUS_ROW_BUTTON_1);
    FrInvalidateSize(r->frame);
    FrRequestLayout(r->frame);
}

void RowClockText(CRow* r)
{
    const long whole = std::lround(r->seconds);
    if (r->kind == GMSTATUS_CLOCK_DOWN && (r->flags & GMSTATUS_FLAG_BUTTON_0) != 0) {
        // The shown whole seconds decide, so the pulse starts as "30" shows.
        const uint32_t pulse = double(whole) <= kPulseFrom ? uint32_t(GMSTATUS_FLAG_PULSE) : 0u;
        // The buttons are rebuilt only when the pulse turns on or off, not on each second. At 30.6
        // s the text shows 31 and there is no pulse; at 30.4 s it shows 30 and the pulse starts.
        if ((r->flags & GMSTATUS_FLAG_PULSE) != pulse) {
            r->flags = (r->flags & ~GMSTATUS_FLAG_PULSE) | pulse;
            RowButtons(r);
        }
    }
    if (const HFrame clock = Child(r, GMSTATUS_ROW_CLOCK_TEXT); clock != 0)
        FrSendMsg(clock, CTL_TEXT_MSG_SET_TEXT,
                  reinterpret_cast<uintptr_t>(ConstFormatDuration(uint32_t(std::max(0L, whole)))), nullptr);
}

// Moves the clock on by the elapsed time, rewrites the text if its whole second changed and arms
// the timer for the next step. With force the text is written in any case, which new content
// needs.
void RowClockStep(CRow* r, double elapsed, bool force)
{
    switch (r->kind) {
    case GMSTATUS_CLOCK_DOWN:
        // The countdown stops at 0 and its timer goes on; the row stays until a message replaces
        // or removes it.
        r->seconds = std::max(r->seconds - elapsed, 0.0);
        break;
    case GMSTATUS_CLOCK_UP:
        r->seconds += elapsed;
        break;
    case GMSTATUS_CLOCK_MISSION: {
        uint32_t ms = 0;
        MsCliGetClockValue(&ms);
        // The mission clock is read anew each time and ignores elapsed, so it cannot drift from
        // the map client. 61500 ms gives 61.5 s, which rounds to 62.
        r->seconds = ms * 0.001;
        break;
    }
    default:
        // Leaves before the timer is armed, so a row without a clock does not tick.
        return;
    }
    const long whole = std::lround(r->seconds);
    if (whole != r->shownWhole || force) {
        r->shownWhole = whole;
        RowClockText(r);
    }
    // The timer is renewed at every step; ending the old one first leaves one timer with id 0.
    FrKillTimer(r->frame, 0);
    FrSetTimer(r->frame, 0, kStep);
}

// Takes over a whole content record and can be sent to a row again: children that are still needed
// are reused, the others destroyed. The record's text is passed on during the call and the row
// keeps no pointer to it.
void RowContent(CRow* r, const GmMissionStatusContent* c)
{
    if (c == nullptr) return;
    r->flags = c->flags;
    r->extra = c->extra;
    // The look: the tooltip panel, tinted for a warning.
    if ((c->flags & GMSTATUS_FLAG_TIP_LOOK) != 0 && !r->look) {
        FrAddProc(r->frame, UiCtlTipProc, 0);
        r->look = true;
    }
    // The tint is meant for the tooltip panel's procedure, so it is sent only once that has been
    // added above.
    if (r->look && (c->flags & GMSTATUS_FLAG_WARNING) != 0)
        FrSendMsg(r->frame, UI_CTL_DLG_MSG_COLOUR, GMSTATUS_WARNING_TINT, nullptr);
    FrInvalidateSize(r->frame);
    // The clock.
    FrKillTimer(r->frame, 0);
    r->kind = c->kind;
    if (r->kind == GMSTATUS_CLOCK_DOWN && c->seconds == 0)
        LogMsg(LOG_LEVEL_ERROR, "GmMissionStatus: a countdown of 0 seconds\n");
    if (r->kind == GMSTATUS_CLOCK_NONE && c->seconds != 0)
        LogMsg(LOG_LEVEL_ERROR, "GmMissionStatus: start seconds without a clock\n");
    // Only a countdown has a start value. Counting up begins at 0, and the mission clock gets its
    // value in the first step below.
    r->seconds = r->kind == GMSTATUS_CLOCK_DOWN ? double(c->seconds) : 0.0;
    r->shownWhole = -1;
    if (r->kind != GMSTATUS_CLOCK_NONE) {
        if (Child(r, GMSTATUS_ROW_CLOCK_TEXT) == 0)
            FrCreate(r->frame, kClockStyle, GMSTATUS_ROW_CLOCK_TEXT, CtlTextProc, 0, nullptr);
    } else {
        DestroyChild(r, GMSTATUS_ROW_CLOCK_TEXT);
    }
    // The label.
    if (Has(c->text)) {
        HFrame label = Child(r, GMSTATUS_ROW_LABEL);
        if (label == 0) label = FrCreate(r->frame, kLabelStyle, GMSTATUS_ROW_LABEL, CtlTextProc, 0, nullptr);
        if (label != 0) FrSendMsg(label, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(c->text), nullptr);
    } else {
        DestroyChild(r, GMSTATUS_ROW_LABEL);
    }
    // The buttons come before the clock step, because that step may rebuild them: a countdown that
    // starts at 20 s gets plain buttons here and pulsing ones at once through RowClockText.
    RowButtons(r);
    // A forced step of no time shows the clock immediately and starts its timer, instead of
    // leaving the text empty for the first quarter second.
    if (r->kind != GMSTATUS_CLOCK_NONE) RowClockStep(r, 0, true);
    FrRequestLayout(r->frame);
}

// The row's parts from the upper edge down: label (at most 300 wide), the
// clock text, then buttons 2, 0 and 1 (at least 100 wide each), each
// centred. With place the parts are placed in a w x h row; the size
// covers them (the 4-unit gap after the clock text left out).
void RowParts(CRow* r, float w, float h, bool place, float* size)
{
    // Top is the upper edge of the space still free and moves down as parts are added. Measuring
    // and placing share this one walk, so a new part has to be added only here.
    float top = h, width = 0, height = 0;
    const auto part = [&](HFrame f, float pw, float ph, float gap) {
        if (place) {
            // Centres the part: 100 wide in a row of 300 starts at x 100.
            const float at[2] = {(w - pw) / 2, top - ph}, extent[2] = {pw, ph};
            FrSetPos(f, at, extent);
        }
        top -= ph + gap;
        width = std::max(width, pw);
        height += ph + gap;
    };
    float m[2];
    if (const HFrame label = Child(r, GMSTATUS_ROW_LABEL); label != 0) {
        // The label is offered at most 300 and its answer is limited once more, so a label that
        // reports a greater width still does not widen the row.
        CtlMeasureOffer(label, std::min(w, kLabelMax), h, m);
        part(label, std::min(m[0], kLabelMax), m[1], kPartGap);
    }
    if (const HFrame clock = Child(r, GMSTATUS_ROW_CLOCK_TEXT); clock != 0) {
        CtlMeasureOffer(clock, w, h, m);
        part(clock, m[0], m[1], place ? kPartGap : 0);
    }
    for (const int32_t id : {GMSTATUS_ROW_BUTTON_2, GMSTATUS_ROW_BUTTON_0, GMSTATUS_ROW_BUTTON_1}) {
        const HFrame b = Child(r, id);
        if (b == 0) continue;
        CtlMeasureOffer(b, w, h, m);
        // Only the width has a lower limit; the height is what the button asks for.
        part(b, std::max(m[0], kButtonMin), m[1], 0);
    }
    if (size != nullptr) {
        size[0] = width;
        size[1] = height;
    }
}

// The panel ----------------------------------------------------------------------------------

struct CMissionStatus : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// The panel stores no row handles; whether a row exists is read from the frame's children each
// time, and 0 means that it does not.
HFrame Row(const CMissionStatus* p, int32_t id) { return FrGetChildById(p->frame, id); }

// The score area gives way to a party or mission row, but not to the clock row. It goes by which
// rows exist, so it has to run after each creation or removal.
void ScoreVisibility(CMissionStatus* p)
{
    const HFrame score = Row(p, GMSTATUS_ROW_SCORE);
    if (score == 0) return;
    const bool show = Row(p, GMSTATUS_ROW_PARTY) == 0 && Row(p, GMSTATUS_ROW_MISSION) == 0;
    FrShow(score, show ? 1 : 0);
}

void RemoveRow(CMissionStatus* p, int32_t id)
{
    if (const HFrame row = Row(p, id); row != 0) FrDestroy(row);
    ScoreVisibility(p);
    FrRequestLayout(p->frame);
}

void SetRow(CMissionStatus* p, int32_t id, const uint16_t* text, uint32_t seconds, int32_t kind, uint32_t flags,
            uint32_t extra)
{
    // A row is replaced, not updated, so no tint, timer or button of the former message carries
    // over. Two messages for the same row therefore never add up; the later one wins.
    RemoveRow(p, id);
    const HFrame row = FrCreate(p->frame, kRowStyle, id, GmMissionStatusRowProc, 0, nullptr);
    if (row == 0) return;
    // The record lives on this stack frame and is used up during the send. The tooltip look is
    // added for every row, whatever flags the caller passes.
    const GmMissionStatusContent content{seconds, 0, flags | GMSTATUS_FLAG_TIP_LOOK, text, kind, extra};
    FrSendMsg(row, GMSTATUS_MSG_CONTENT, reinterpret_cast<uintptr_t>(&content), nullptr);
    ScoreVisibility(p);
    FrInvalidateSize(p->frame);
    FrRequestLayout(p->frame);
}

void PartyWaiting(CMissionStatus* p, uint32_t waiting)
{
    // With this flag set the party row is left exactly as it is, even for a count of 0.
    if (PyCliIsFlag7()) return;
    if (waiting == 0) {
        RemoveRow(p, GMSTATUS_ROW_PARTY);
        return;
    }
    const PyCliPlayer* const first = PyCliGetPartyPlayer(0, 0);
    if (first == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmMissionStatus: no first party player for the waiting row\n");
        return;
    }
    const EncodedText name = CharCliGetPlayerName(first->player);
    const TextParam param = TextParam::Text(10, name != nullptr ? name : TextEncodeId(kUnknownName));
    // No clock and 0 seconds belong together here; RowContent logs a start value that comes
    // without a clock.
    SetRow(p, GMSTATUS_ROW_PARTY, TextEncodeIdPairs(kWaitingText, &param, 1), 0, GMSTATUS_CLOCK_NONE,
           GMSTATUS_FLAG_WAITING, 0);
}

void ClockRow(CMissionStatus* p, const StateMsgClock* c)
{
    if (c == nullptr) return;
    uint32_t flags = c->flag0 != 0 ? uint32_t(GMSTATUS_FLAG_TIP_LOOK) : 0u;
    if (MsCliGetInstanceType() == 0 && MsCliGetMapKind() != 4 && PyCliHasPendingRequest() && PyCliIsFlag7())
        flags |= GMSTATUS_FLAG_BUTTON_1;
    // The start value is 0 because a mission clock fetches its own time. A nonzero flag1 leaves
    // the text standing without a clock.
    SetRow(p, GMSTATUS_ROW_CLOCK, Words(c->text), 0, c->flag1 != 0 ? GMSTATUS_CLOCK_NONE : GMSTATUS_CLOCK_MISSION,
           flags, 0);
}

void MissionRow(CMissionStatus* p, const MsCliTournReminder* m)
{
    if (m == nullptr) return;
    if (!Has(m->text)) {
        RemoveRow(p, GMSTATUS_ROW_MISSION);
        return;
    }
    uint32_t flags = 0;
    // Each style bit adds its own flags. A style of 5, for example, gives the warning tint with
    // buttons 0 and 2.
    if ((m->style & 0x01) != 0) flags |= GMSTATUS_FLAG_WARNING | GMSTATUS_FLAG_BUTTON_0;
    if ((m->style & 0x02) != 0) flags |= GMSTATUS_FLAG_BUTTON_1;
    if ((m->style & 0x04) != 0) flags |= GMSTATUS_FLAG_BUTTON_2;
    // A time of 0 means no limit to show, so the row gets no clock rather than a countdown of 0.
    // The id becomes the row's extra word and comes back in the broadcasts of buttons 0 and 2.
    SetRow(p, GMSTATUS_ROW_MISSION, m->text, m->timeLeft, m->timeLeft != 0 ? GMSTATUS_CLOCK_DOWN : GMSTATUS_CLOCK_NONE,
           flags, m->id);
}

void PartyNotice(CMissionStatus* p, const PyCliUiNotice* n)
{
    if (n == nullptr) return;
    if (!Has(Words(n->text))) {
        RemoveRow(p, GMSTATUS_ROW_PARTY);
        return;
    }
    // The notice uses the same row as PartyWaiting, so each replaces what the other has shown. The
    // number is the countdown's start in seconds, with 0 for none.
    SetRow(p, GMSTATUS_ROW_PARTY, Words(n->text), n->number, n->number != 0 ? GMSTATUS_CLOCK_DOWN : GMSTATUS_CLOCK_NONE,
           n->flag != 0 ? uint32_t(GMSTATUS_FLAG_BUTTON_1) : 0u, 0);
}

// The arrays are indexed directly by row id. The ids of the three rows are 1 to 3, so entry 0
// stays unused; a further row id would need larger arrays.
struct RowSizes {
    HFrame frame[4] = {};
    float size[4][2] = {};
    uint32_t count = 0;
};

// The rows in the stacking order (party, clock, mission) with their sizes.
RowSizes MeasureRows(CMissionStatus* p, float w, float h)
{
    RowSizes rows;
    for (const int32_t id : {GMSTATUS_ROW_PARTY, GMSTATUS_ROW_CLOCK, GMSTATUS_ROW_MISSION}) {
        const HFrame row = Row(p, id);
        rows.frame[id] = row;
        if (row == 0) continue;
        // A missing row keeps its zero size and a zero frame, which the callers test before they
        // use the entry.
        CtlMeasureOffer(row, w, h, rows.size[id]);
        ++rows.count;
    }
    return rows;
}

// Across when the score area measures wider than high at the offered size.
bool Across(CMissionStatus* p, float w, float h, float* scoreSize)
{
    // Without a score area both sizes stay 0, and as 0 is not greater than 0 the rows are stacked.
    // A hidden score area is still measured, so hiding it does not by itself skip this choice.
    scoreSize[0] = scoreSize[1] = 0;
    if (const HFrame score = Row(p, GMSTATUS_ROW_SCORE); score != 0) CtlMeasureOffer(score, w, h, scoreSize);
    return scoreSize[0] > scoreSize[1];
}

void PanelLayout(CMissionStatus* p, float w, float h)
{
    float score[2];
    const bool across = Across(p, w, h, score);
    const RowSizes rows = MeasureRows(p, w, h);
    // The height that the rows take from the upper edge, gap included; the score area is placed
    // right below it.
    float band = 0;
    const auto place = [&](int32_t id, float x, float y) {
        const float at[2] = {x, y};
        FrSetPos(rows.frame[id], at, rows.size[id]);
    };
    if (across) {
        const HFrame party = rows.frame[GMSTATUS_ROW_PARTY], clock = rows.frame[GMSTATUS_ROW_CLOCK],
                     mission = rows.frame[GMSTATUS_ROW_MISSION];
        const auto width = [&](int32_t id) { return rows.size[id][0]; };
        const auto top = [&](int32_t id) { return h - rows.size[id][1]; };
        if (rows.count == 1) {
            for (int32_t id = 1; id <= 3; ++id)
                if (rows.frame[id] != 0) place(id, w / 2 - width(id) / 2, top(id));
        } else if (rows.count >= 2) {
            // Two or more rows spread from the middle. In a width of 800 the left side ends at 395
            // and the right side begins at 405, so a party row 200 wide starts at x 195.
            float left = w / 2 - kHalfGap, right = w / 2 + kHalfGap;
            if (party != 0) {
                place(GMSTATUS_ROW_PARTY, left - width(GMSTATUS_ROW_PARTY), top(GMSTATUS_ROW_PARTY));
                left -= width(GMSTATUS_ROW_PARTY) + kRowGap;
            }
            if (clock != 0) {
                place(GMSTATUS_ROW_CLOCK, right, top(GMSTATUS_ROW_CLOCK));
                right += width(GMSTATUS_ROW_CLOCK) + kRowGap;
            }
            if (mission != 0) {
                // The mission row takes the side that is free. Beside a party row it goes right,
                // after the clock if there is one: with a clock 120 wide, at 405 + 120 + 10 = 535.
                // Without a party row it goes left of the middle.
                if (party != 0) place(GMSTATUS_ROW_MISSION, right, top(GMSTATUS_ROW_MISSION));
                else place(GMSTATUS_ROW_MISSION, left - width(GMSTATUS_ROW_MISSION), top(GMSTATUS_ROW_MISSION));
            }
        }
        // Rows side by side share one band, so the tallest of them decides, not the sum.
        for (int32_t id = 1; id <= 3; ++id)
            if (rows.frame[id] != 0) band = std::max(band, rows.size[id][1] + kRowGap);
    } else {
        // Stacked rows run down from the upper edge. With h 600 and rows 40 and 30 high, y is 560
        // and then 520, and the band ends up as 90.
        float top = h;
        for (const int32_t id : {GMSTATUS_ROW_PARTY, GMSTATUS_ROW_CLOCK, GMSTATUS_ROW_MISSION}) {
            if (rows.frame[id] == 0) continue;
            place(id, w / 2 - rows.size[id][0] / 2, top - rows.size[id][1]);
            top -= rows.size[id][1] + kRowGap;
            band += rows.size[id][1] + kRowGap;
        }
    }
    if (const HFrame s = Row(p, GMSTATUS_ROW_SCORE); s != 0) {
        const float at[2] = {w / 2 - score[0] / 2, h - band - score[1]};
        FrSetPos(s, at, score);
    }
}

void PanelMeasure(CMissionStatus* p, const FrMeasureMsg* m)
{
    float score[2] = {0, 0};
    const bool across = Across(p, m->width, m->height, score);
    const RowSizes rows = MeasureRows(p, m->width, m->height);
    float w = 0, h = 0;
    uint32_t seen = 0;
    for (int32_t id = 1; id <= 3; ++id) {
        if (rows.frame[id] == 0) continue;
        // The gap is counted between rows only, so the first row found adds none: widths of 200
        // and 120 side by side need 330.
        const float gap = seen++ > 0 ? kRowGap : 0;
        if (across) {
            w += rows.size[id][0] + gap;
            h = std::max(h, rows.size[id][1]);
        } else {
            w = std::max(w, rows.size[id][0]);
            h += rows.size[id][1] + gap;
        }
    }
    const HFrame s = Row(p, GMSTATUS_ROW_SCORE);
    // The score area adds to the size only while ScoreVisibility lets it show. It is measured here
    // with an offer of 0 x 0, not with the panel's offer as in Across.
    if (s != 0 && FrIsShown(s) != 0) {
        float zero[2];
        CtlMeasureOffer(s, 0, 0, zero);
        h += zero[1] + kRowGap;
        w = std::max(w, zero[0]);
    }
    // The result is at least the size offered, so the rows can enlarge the panel but not shrink
    // it.
    m->size[0] = std::max(w, m->width);
    m->size[1] = std::max(h, m->height);
}

} // namespace

double GmMissionStatusRowSeconds(HFrame row)
{
    // The value -1 remains when the frame does not answer the message; the clocks of a row do not
    // go below 0, so the caller can tell the two apart.
    double seconds = -1;
    FrSendMsg(row, GMSTATUS_MSG_SECONDS, 0, &seconds);
    return seconds;
}

uint32_t GmMissionStatusRowFlags(HFrame row)
{
    uint32_t flags = 0;
    FrSendMsg(row, GMSTATUS_MSG_FLAGS, 0, &flags);
    return flags;
}

void CRow::OnAttach(const uintptr_t*)
{
    FrRegisterMsg(frame, GMSTATUS_MSG_BUTTON_2_STATE);
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
}

bool CRow::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CRow* const r = this;
    *result = 0;
    switch (record->message) {
    case GMSTATUS_MSG_CONTENT:
        RowContent(r, reinterpret_cast<const GmMissionStatusContent*>(arg));
        return true;
    case GMSTATUS_MSG_SECONDS:
        if (out != nullptr) *static_cast<double*>(out) = r->seconds;
        return true;
    case GMSTATUS_MSG_FLAGS:
        if (out != nullptr) *static_cast<uint32_t*>(out) = r->flags;
        return true;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Button presses arrive as control notifications from the children; other codes are left
        // to the default handling.
        if (n == nullptr || n->code != FR_NOTIFY_CONTROL) break;
        if (n->childId == GMSTATUS_ROW_BUTTON_0) {
            FrUiBroadcast<GMSTATUS_MSG_BUTTON_0>({r->extra});
        } else if (n->childId == GMSTATUS_ROW_BUTTON_1) {
            // The button is disabled before the request is cancelled, so a second press cannot
            // cancel again while the row is still there.
            FrEnable(n->frame, 0);
            PyCliCancelRequest();
        } else if (n->childId == GMSTATUS_ROW_BUTTON_2) {
            FrUiBroadcast<GMSTATUS_MSG_BUTTON_2>({r->extra});
        }
        break;
    }
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [r](float w, float h) { RowParts(r, w, h, true, nullptr); });
        break;
    case FR_MSG_MEASURE:
        if (CtlOnMeasure(arg, [r](const FrMeasureMsg* m) { RowParts(r, m->width, m->height, false, m->size); }))
            return true;
        break;
    case FR_MSG_TIMER:
        // The step uses the elapsed time that the message reports, not the nominal 0.25 s, so late
        // timers do not slow the clock down.
        if (const auto* const t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr && t->id == 0)
            RowClockStep(r, t->elapsed, false);
        return true;
    case GMSTATUS_MSG_BUTTON_2_STATE: {
        const auto* const value = FrUiArg<GMSTATUS_MSG_BUTTON_2_STATE>(arg);
        // A nonzero word disables the button, in the same sense as the answer to the query in
        // RowButtons. A message without a record enables it.
        if (const HFrame b = Child(r, GMSTATUS_ROW_BUTTON_2); b != 0)
            FrEnable(b, value == nullptr || value->w[0] == 0 ? 1 : 0);
        break;
    }
    default:
        break;
    }
    return false;
}

uint32_t GmMissionStatusRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CRow>::Proc(record, arg, out);
}

void CMissionStatus::OnAttach(const uintptr_t*)
{
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    // The score area is made once and then shown or hidden, whereas the three rows are created and
    // destroyed as messages come and go.
    FrCreate(frame, kScoreStyle, GMSTATUS_ROW_SCORE, ScoreBoxAreaProc, 0, nullptr);
    FrRegisterMsg(frame, UI_MSG_PARTY_ACTIVITY);
    FrRegisterMsg(frame, UI_MSG_PARTY_NOTICE);
    FrRegisterMsg(frame, UI_MSG_PARTY_PENDING);
    FrRegisterMsg(frame, UI_MSG_TOURNAMENT_REMINDER);
    FrRegisterMsg(frame, UI_MSG_CLOCK_GONE);
    FrRegisterMsg(frame, UI_MSG_CLOCK);
}

bool CMissionStatus::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CMissionStatus* const p = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [p](float w, float h) { PanelLayout(p, w, h); });
        break;
    case FR_MSG_MEASURE:
        if (CtlOnMeasure(arg, [p](const FrMeasureMsg* m) { PanelMeasure(p, m); })) return true;
        break;
    case FR_MSG_TIMER:
        if (const auto* const t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr && t->id == 0) {
            // Ending the timer first makes this a single fade-in. It covers the score area and the
            // clock row, each if present; party and mission rows are left alone.
            FrKillTimer(p->frame, 0);
            for (const int32_t id : {GMSTATUS_ROW_SCORE, GMSTATUS_ROW_CLOCK})
                if (const HFrame f = Row(p, id); f != 0) FrFadeAlpha(f, FR_FADE_FROM_START, 0, 1, kFadeIn);
        }
        return true;
    case GMSTATUS_MSG_PARTY_WAITING:
        // The count is the argument itself here, while the broadcast handled next carries it in
        // the first word of its record.
        PartyWaiting(p, uint32_t(arg));
        return true;
    case UI_MSG_PARTY_ACTIVITY:
        if (const auto* const w = FrUiArg<UI_MSG_PARTY_ACTIVITY>(arg); w != nullptr) PartyWaiting(p, w->w[0]);
        break;
    case UI_MSG_PARTY_PENDING:
        if (const auto* const pend = FrUiArg<UI_MSG_PARTY_PENDING>(arg); pend != nullptr && pend->pending == 0) {
            // The end of a pending request clears whatever the party row showed. With flag 6 set
            // the waiting text takes its place, unless PartyWaiting turns back because of flag 7.
            RemoveRow(p, GMSTATUS_ROW_PARTY);
            if (PyCliIsFlag6()) PartyWaiting(p, 1);
        }
        break;
    case UI_MSG_PARTY_NOTICE:
        PartyNotice(p, FrUiArg<UI_MSG_PARTY_NOTICE>(arg));
        break;
    case UI_MSG_TOURNAMENT_REMINDER:
        MissionRow(p, FrUiArg<UI_MSG_TOURNAMENT_REMINDER>(arg));
        break;
    case UI_MSG_CLOCK:
        ClockRow(p, FrUiArg<UI_MSG_CLOCK>(arg));
        break;
    case UI_MSG_CLOCK_GONE:
        RemoveRow(p, GMSTATUS_ROW_CLOCK);
        break;
    default:
        break;
    }
    return false;
}

uint32_t GmMissionStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CMissionStatus>::Proc(record, arg, out);
}
