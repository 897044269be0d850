// AttribTitles: the titles page of the attributes window: one row per title
// the character has points in, with its progress, kept sorted (top ranks
// first, then by kind, rank and progress), and a box that chooses the title
// shown with the character's name.
#include <algorithm>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstTitle.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Character/AttribInt.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Lists the titles the character holds and lets the player choose the one to display. The page
// makes one row per title with the title number as child id, and TitleOrder uses that id to find
// the entries it compares. On UI_MSG_TITLE the page adds a row for a newly held title, while an
// existing row redraws itself and notifies upwards so that the page can have it placed again.
// After such a change the page sends the row positions, which decide each row's gaps and divider.
// The bar and the sorting share BarOf, so they rest on the same progress.
constexpr uint32_t kViewStyle = 0x8080;
constexpr uint32_t kCheckStyle = 0x6300, kBarStyle = 0x300, kNameStyle = 0x20300;
constexpr uint32_t kBarLook = 6;
constexpr float kGap = 6;
// Entry words.
constexpr uint32_t kFlags = 0, kPoints = 1, kTrack = 2, kRankStart = 3, kNextTrack = 4, kNextPoints = 5,
                   kLowestShown = 7;
// With the tenths bit set, points count tenths and the bar runs to kTenthsMaximum. The threshold
// bit matters only to the caption in Show, and only while the tenths bit is clear.
constexpr uint32_t kFlagTenths = 0x1, kFlagThreshold = 0x2;
// Used in two ways: as the next-points word of a title that has no higher rank, and as the value
// that ends the walk with CharCliNextTitle.
constexpr uint32_t kTopRank = 0xFFFFFFFFu;
constexpr uint32_t kTenthsMaximum = 1000;
// Strings.
constexpr uint32_t kNumber = 4, kTenths = 33145, kAgainst = 32924, kUnranked = 30909, kTopTip = 27531,
                   kLineBreak = 7, kLowestTip = 32619, kUnknown = 3, kPlainText = 8;
constexpr uint32_t kSexField = 6;

uint32_t OwnSex()
{
    // Without a record for the own player the result is 0, so a title name can still be asked for.
    const uint32_t* const record = CharCliGetPlayerRecord(MsCliGetOwnPlayerNumber());
    // The record's fourth word is the player's appearance.
    return record != nullptr ? CharCliUnpackCharField(record[3], kSexField) : 0;
}

// The track's rank number; 0 for a track the client does not hold.
uint32_t RankOf(uint32_t track)
{
    // Callers take 0 to mean unranked: TitleOrder puts such titles behind the ranked ones that are
    // not at the top, and Show words their name differently.
    return track < CharCliGetTitleTrackCount() ? CharCliGetTitleTrack(track)->b : 0;
}

// The title's own name string (string 3 for a title beyond the table).
uint32_t TitleNameId(uint32_t title)
{
    if (title < CONST_TITLE_COUNT) return ConstGetTitle(title)->name;
    LogMsg(LOG_LEVEL_WARNING, "AttribTitles: title %u is beyond the title table", title);
    return kUnknown;
}

// An encoded text the server sent (the title's progress or tip words),
// string 3 when it is not a valid text.
EncodedText ServerWords(const std::u16string& words, uint32_t title)
{
    // The result may point into the string itself, so it holds only while that string is neither
    // changed nor destroyed. The callers encode it into a new text at once.
    const auto* const text = reinterpret_cast<EncodedText>(words.c_str());
    if (!words.empty() && TextIsValidEncoded(text)) return text;
    LogMsg(LOG_LEVEL_WARNING, "AttribTitles: title %u has no valid text", title);
    return TextEncodeId(kUnknown);
}

// Progress as drawn. Both numbers count from the start of the current rank, except for titles in
// tenths and those at the top rank.
struct TitleBar {
    uint32_t maximum;
    uint32_t value;
};

TitleBar BarOf(const ChCliTitle& e)
{
    // Tenths are tested first, so such a title shows its own points even at the top rank. They are
    // capped: 1200 gives 1000 of 1000.
    if ((e.values[kFlags] & kFlagTenths) != 0) return {kTenthsMaximum, std::min(e.values[kPoints], kTenthsMaximum)};
    // The mark for the top rank is no real point count and must not reach the subtraction below,
    // so the bar is simply full.
    if (e.values[kNextPoints] == kTopRank) return {1, 1};
    const uint32_t start = e.values[kRankStart];
    // With a rank starting at 100, the next at 250 and 160 points, this gives 60 of 150. The
    // subtraction is unsigned and needs a start no greater than either number.
    return {e.values[kNextPoints] - start, e.values[kPoints] - start};
}

double FractionOf(const ChCliTitle& e)
{
    const TitleBar bar = BarOf(e);
    // A rank whose start equals its next threshold has a maximum of 0; it counts as no progress
    // instead of dividing by zero.
    return bar.maximum != 0 ? double(bar.value) / double(bar.maximum) : 0.0;
}

// Non-zero when title row a belongs after row b.
uint32_t TitleOrder(HFrame a, HFrame b)
{
    // The entries are used without a null test, so a row may exist only for a title number the
    // client has an entry for.
    const ChCliTitle& ea = *CharCliGetTitle(uint32_t(FrGetChildId(a)));
    const ChCliTitle& eb = *CharCliGetTitle(uint32_t(FrGetChildId(b)));
    const bool topA = ea.values[kNextPoints] == kTopRank, topB = eb.values[kNextPoints] == kTopRank;
    // Exactly one of the two is at the top rank here, and that one goes first whatever its kind or
    // rank number.
    if (topA != topB) return topB ? 1 : 0;
    const uint32_t rankA = RankOf(ea.values[kTrack]), rankB = RankOf(eb.values[kTrack]);
    // The kinds sort as 0 for ranked titles in plain points, 1 for ranked titles in tenths and 2
    // for unranked ones. A rank number of 0 outweighs the tenths bit.
    const uint32_t keyA = rankA == 0 ? 2 : ea.values[kFlags] & 1, keyB = rankB == 0 ? 2 : eb.values[kFlags] & 1;
    if (keyA != keyB) return keyA > keyB ? 1 : 0;
    // The higher rank number goes first: rank 3 against rank 5 gives 1, so a goes behind b.
    if (rankA != rankB) return rankA < rankB ? 1 : 0;
    // Within one rank the fuller bar goes first. Fractions are compared because ranks can span
    // different numbers of points: 60 of 150 (0.4) goes behind 30 of 50 (0.6).
    return FractionOf(ea) <= FractionOf(eb) ? 1 : 0;
}

// The page -------------------------------------------------------------------------------------

class CAttribTitlesPage : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        const HFrame list = AttribMakeListView(frame, kViewStyle);
        // The order function is set before the first row is added, so the list already has it when
        // the rows come in.
        FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&TitleOrder), nullptr);
        uint32_t cursor = 0;
        for (uint32_t title = CharCliNextTitle(&cursor); title != kTopRank; title = CharCliNextTitle(&cursor))
            CtlFrameListAddFrame(list, 0, int32_t(title), AttribTitleRowProc, title);
        // Which rows are first and last is settled only once all are in the list, so the positions
        // are sent once, after the loop.
        AttribSendRowPositions(list);
        FrRegisterMsg(frame, UI_MSG_TITLE);
    }

    void OnTitle(uint32_t title) const
    {
        // Rows register for the same message and update themselves, so the page has work only when
        // the title has no row yet. A title that is not held gets none.
        const HFrame list = AttribPageList(frame);
        // Starts at 0 so that a list with no frame for this title leaves it recognizable as
        // missing.
        HFrame row = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, title, &row);
        if (row != 0 || CharCliIsTitleHeld(title) == 0) return;
        CtlFrameListAddFrame(list, 0, int32_t(title), AttribTitleRowProc, title);
        AttribSendRowPositions(list);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != 0 || note->code != FR_NOTIFY_CONTROL) return;
        // The row's notification arrives wrapped in one from the list: the outer record names
        // child 0, and the inner entry carries the row's id, which is the title number. Both codes
        // must match.
        const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        if (entry == nullptr || entry->code != FR_NOTIFY_CONTROL) return;
        const HFrame list = AttribPageList(frame);
        // The row's progress or rank may have changed, and with it its place in the order. Moving
        // one row can also change which is first or last, hence the new positions.
        FrSendMsg(list, CTL_FRAMELIST_MSG_REPLACE, uint32_t(entry->childId), nullptr);
        AttribSendRowPositions(list);
    }

    void OnClientSize(uintptr_t arg) override { AttribFillWithView(frame, reinterpret_cast<const FrClientSizeMsg*>(arg)); }
    void OnMeasure(uintptr_t arg) override { AttribMeasureView(frame, reinterpret_cast<const FrMeasureMsg*>(arg)); }
};

// The tip --------------------------------------------------------------------------------------

// The tip of a title: the next rank's name and points (or the top rank),
// and the lowest rank shown.
void TitleTipText(uint32_t title, TArray<uint16_t>* buffer)
{
    const ChCliTitle& e = *CharCliGetTitle(title);
    const uint32_t sex = OwnSex();
    // The buffer must be empty at this point, because the last step appends to it word by word.
    buffer->Shrink(0);
    // At the top rank there is no next name or threshold to give, so the tip uses the current rank
    // and the title's own name and leaves out the words the server sent.
    if (e.values[kNextPoints] == kTopRank) {
        const TextParam params[2] = {TextParam::Text(10, CharCliGetTitleName(e.values[kTrack], 0, sex)),
                                     TextParam::Text(11, TextEncodeId(TitleNameId(title)))};
        TextBufferEncodeIdPairs(buffer, kTopTip, params, 2);
        return;
    }
    // The next rank's name; a rank the server left unnamed is left out.
    const EncodedText next = CharCliGetTitleName(e.values[kNextTrack], 0, sex);
    // A name can be missing in two ways, as a null pointer or as a text that ends at once; both
    // count as unnamed.
    const bool named = next != nullptr && next[0] != 0;
    if (!named) LogMsg(LOG_LEVEL_WARNING, "AttribTitles: title %u's next rank has no name", title);
    const TextParam params[2] = {
        TextParam::Text(10, named ? next : TextEncodeIdArgs(kPlainText, 7, u"", 0)),
        TextParam::Text(11, AttribFormatTitleValue(e.values[kFlags], e.values[kNextPoints]))};
    EncodedText text = TextEncodeWordsPairs(ServerWords(e.second, title), params, 2);
    // Added only when the current rank starts above 0 and lies below the lowest one shown. With a
    // lowest track of 42, a title on track 40 gets the line and one on track 42 does not; Show
    // hides the box by the same comparison.
    if (e.values[kRankStart] != 0 && e.values[kTrack] < e.values[kLowestShown]) {
        text = TextAppendId(text, kLineBreak);
        const TextParam lowest = TextParam::Text(10, CharCliGetTitleName(e.values[kLowestShown], 0, sex));
        text = TextAppendIdPairs(text, kLowestTip, &lowest, 1);
    }
    // Copies up to the end mark and then writes that mark itself. A null text therefore still
    // leaves a properly ended, empty one.
    for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) buffer->Add(*p);
    buffer->Add(0);
}

// A row ----------------------------------------------------------------------------------------

class CAttribTitleRow : public CtlInstanceOps, public IUiTipSource {
public:
    // Holds the ATTRIB_ROW_FIRST and ATTRIB_ROW_LAST bits. It stays 0, an inner row, until the
    // page has positions sent.
    uint32_t position = 0;
    uint32_t title = 0;

    CUiTipProvider* CreateProvider() override
    {
        // The title number is copied into the function, so the tip text does not depend on the row
        // object.
        return new CAttribTip(UI_MSG_TITLE, title, [t = title](TArray<uint16_t>* text) { TitleTipText(t, text); });
    }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // Set before anything else, since Show and the tip provider both look the title up by it.
        title = param != nullptr ? uint32_t(*param) : 0;
        FrCreate(frame, kCheckStyle, ATTRIB_TITLE_CHECK, UiCtlBtnProc, 0, nullptr);
        const HFrame bar = FrCreate(frame, kBarStyle, ATTRIB_TITLE_BAR, UiCtlProgressStatProc, 0, nullptr);
        FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, kBarLook, nullptr);
        FrCreate(frame, kNameStyle, ATTRIB_TITLE_NAME, CtlTextProc, 0, nullptr);
        const float offset[2] = {32.0f, 0};
        FrSetTipParams(frame, 10, 3, offset);
        FrSetTip(frame, 0, UiTipDynamicProc, static_cast<IUiTipSource*>(this), 0);
        AttribUpdateDivider(frame, ATTRIB_TITLE_DIVIDER, position);
        Show();
        FrRegisterMsg(frame, UI_MSG_PLAYER_TITLE);
        FrRegisterMsg(frame, UI_MSG_TITLE);
    }

    void Show() const
    {
        const ChCliTitle& e = *CharCliGetTitle(title);
        const uint32_t track = e.values[kTrack];
        const HFrame check = Child(ATTRIB_TITLE_CHECK);
        // The check follows the title the client holds for the player, not the last click, so each
        // call of Show brings the box back in line with it.
        FrSendMsg(check, CTL_BTN_MSG_SET_CHECK, CharCliGetPlayerTitle(MsCliGetOwnPlayerNumber()) == track ? 1 : 0,
                  nullptr);
        // A rank below the lowest shown cannot be chosen. The box is disabled as well as hidden
        // because OnMouseDown sends it a click wherever the row is hit.
        const uint32_t allowed = track >= e.values[kLowestShown] ? 1 : 0;
        FrEnable(check, allowed);
        FrShow(check, allowed);
        const TitleBar values = BarOf(e);
        const HFrame bar = Child(ATTRIB_TITLE_BAR);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, values.maximum, nullptr);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, values.value, nullptr);
        EncodedText number = nullptr;
        const uint32_t flags = e.values[kFlags];
        if ((flags & kFlagThreshold) != 0 && (flags & kFlagTenths) == 0) {
            // At the top rank the next-points word is only a mark, so the points are set against
            // the start of that rank: 1200 against 1000. Below it they are set against the next
            // threshold, such as 160 against 250.
            const uint32_t against = e.values[kNextPoints] == kTopRank ? e.values[kRankStart] : e.values[kNextPoints];
            number = TextEncodeIdArgs(kAgainst, 1, e.values[kPoints], 2, against, 0);
        } else {
            number = AttribFormatTitleValue(flags, e.values[kPoints]);
        }
        // The finished number becomes parameter 10 of the words the server sent for this title.
        const TextParam shown = TextParam::Text(10, number);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                  reinterpret_cast<uintptr_t>(TextEncodeWordsPairs(ServerWords(e.first, title), &shown, 1)), nullptr);
        // A ranked title shows the name of its rank; an unranked one has none, so its own name is
        // put into a separate wording.
        const EncodedText name = RankOf(track) != 0
                                     ? CharCliGetTitleName(track, 1, OwnSex())
                                     : TextEncodeIdArgs(kUnranked, 10, TextEncodeId(TitleNameId(title)), 0);
        CtlTextSetText(Child(ATTRIB_TITLE_NAME), name);
    }

    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // Makes the whole row a target for the box. The press is passed on as a click, so the
        // selection still runs through OnChildNotify.
        if (mouse != nullptr && mouse->button == 0) FrSendMsg(Child(ATTRIB_TITLE_CHECK), CTL_BTN_MSG_CLICK, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != ATTRIB_TITLE_CHECK || note->code != CTL_BTN_CLICKED) return;
        // The box is asked for its state after the click: checked selects this title, unchecked
        // clears the selection.
        uint32_t checked = 0;
        FrSendMsg(Child(ATTRIB_TITLE_CHECK), CTL_BTN_MSG_GET_CHECK, 0, &checked);
        if (checked != 0) CharCliSendTitleSelect(title);
        else CharCliSendTitleClear();
    }

    void OnMessageUi(uint32_t id, uintptr_t arg)
    {
        if (id == ATTRIB_ROW_MSG_POSITION) {
            const uint32_t old = position;
            position = uint32_t(arg);
            // The exclusive or leaves only the bits that changed. Going from 3 (first and last) to
            // 1 (first) leaves 2, so the divider is updated; the layout follows either bit, since
            // being first also removes the top gap.
            if (((old ^ position) & ATTRIB_ROW_LAST) != 0) AttribUpdateDivider(frame, ATTRIB_TITLE_DIVIDER, position);
            if (((old ^ position) & (ATTRIB_ROW_FIRST | ATTRIB_ROW_LAST)) != 0) FrRequestLayout(frame);
        } else if (id == UI_MSG_PLAYER_TITLE) {
            const auto* const change = FrUiArg<UI_MSG_PLAYER_TITLE>(arg);
            // The message can name any player, but the box depends on the own player's title
            // alone.
            if (change != nullptr && change->player == MsCliGetOwnPlayerNumber()) Show();
        } else if (id == UI_MSG_TITLE && FrUiArg<UI_MSG_TITLE>(arg) == title) {
            Show();
            // Sent after the row shows its new state; this code is the one the page waits for
            // before it places the row again.
            FrNotifyParent(frame, FR_NOTIFY_CONTROL, 0, 0);
        }
    }

    // The box, then the name over the bar; the divider under all but the last row.
    void Lay(float* r, float* total) const
    {
        // The gap belongs to the row below it, so the first row starts flush with the top of the
        // list.
        if ((position & ATTRIB_ROW_FIRST) == 0) MarginsLayInset(MARGINS_TOP, r, kGap, total);
        // Measuring, the box's width was taken off already: only a layout places it.
        if (total == nullptr)
            MarginsPlace(Child(ATTRIB_TITLE_CHECK), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH, r, nullptr);
        MarginsLay(Child(ATTRIB_TITLE_NAME), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
        MarginsSpec bar = {MARGINS_SPEC_HEIGHT, 0, ATTRIB_BAR_HEIGHT, 0, 0, 0, 0};
        MarginsLay(Child(ATTRIB_TITLE_BAR), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total, &bar);
        // The gap and divider below the bar count in measuring too, so the last row is shorter by
        // both.
        if ((position & ATTRIB_ROW_LAST) == 0) {
            MarginsLayInset(MARGINS_TOP, r, kGap, total);
            MarginsLay(Child(ATTRIB_TITLE_DIVIDER), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        float r[4] = {0, 0, m->width, m->height};
        m->size[0] = m->size[1] = 0;
        // The box's width comes off before the texts measure.
        float box[2] = {0, 0};
        const float offered[2] = {m->width, m->height};
        FrMeasure(Child(ATTRIB_TITLE_CHECK), offered, box);
        // The inset is limited to the width on offer: a box 30 wide in a row of 20 takes 20, so
        // the left edge never passes the right.
        MarginsInset(MARGINS_LEFT, r, std::min(box[0], r[2] - r[0]));
        Lay(r, m->size);
        // Lay leaves the box out of the total while measuring, so its width is added back here.
        // The height comes from the name, bar, gaps and divider alone.
        m->size[0] += box[0];
    }
};

} // namespace

EncodedText AttribFormatTitleValue(uint32_t flags, uint32_t value)
{
    // A value of 125 in tenths is split into 12 and 5, the two numbers the string receives.
    if ((flags & kFlagTenths) != 0) return TextEncodeIdArgs(kTenths, 1, value / 10, 2, value % 10, 0);
    return TextEncodeIdArgs(kNumber, 1, value, 0);
}

uint32_t AttribTitlesPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TITLE) {
        // OnTitle works on the page's list, so it is called only once the instance word is set.
        if (record->param != nullptr && *record->param != 0)
            UiCtlInstance<CAttribTitlesPage>::Get(record)->OnTitle(FrUiArg<UI_MSG_TITLE>(arg));
        return 0;
    }
    return UiCtlInstance<CAttribTitlesPage>::Proc(record, arg, out);
}

uint32_t AttribTitleRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const uint32_t id = record->message;
    // These three go to OnMessageUi and end here; without an instance they are dropped.
    if (id == ATTRIB_ROW_MSG_POSITION || id == UI_MSG_PLAYER_TITLE || id == UI_MSG_TITLE) {
        if (record->param != nullptr && *record->param != 0)
            UiCtlInstance<CAttribTitleRow>::Get(record)->OnMessageUi(id, arg);
        return 0;
    }
    return UiCtlInstance<CAttribTitleRow>::Proc(record, arg, out);
}
