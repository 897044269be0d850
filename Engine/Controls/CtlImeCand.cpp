// The input-method reading and candidate windows (see CtlImeCand.h).
// Main event context's thread only.
#include "Engine/Controls/CtlImeCand.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Host/HostInput.h"
#include "Products/Kv/Shell/ImeInput.h"

namespace {

// Build requests carry a mask of layers, one bit per layer number; Reading::Build tests this bit
// before it emits any text.
constexpr uint32_t kTextLayerBit = 1u << FR_LAYER_TEXT;

// Reads up to max terminated strings from a run of size bytes; a string cut
// by the end of the data ends there.
template <class Fn>
uint32_t ReadStrings(const void* data, uint32_t size, uint32_t max, Fn&& take)
{
    // The size is in bytes and the units are two bytes wide, so an odd last byte is dropped. Null
    // data counts as no units, and the function then returns 0 whatever size says.
    const auto* units = static_cast<const char16_t*>(data);
    const uint32_t n = data != nullptr ? size / 2 : 0;
    uint32_t taken = 0, i = 0;
    while (taken < max && i < n) {
        uint32_t end = i;
        while (end < n && units[end] != 0) ++end;
        // The callback gets a pointer into the caller's data and a length without the terminator.
        // A string cut by the end has no terminator at all, so the callback must go by the length.
        // Two zeros in a row yield an empty string, which still counts towards max.
        take(taken++, units + i, end - i);
        // Steps over the terminator. With the five units a, b, 0, c, d the first string is units 0
        // to 1 and the next starts at 3; that one ends at 5, i becomes 6 and the loop stops with 2
        // taken.
        i = end + 1;
    }
    return taken;
}

// Reading window ------------------------------------------------------------------------------------

class Reading : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void Update(const FrImeWordsRecord* record);
    float StringWidth(uint32_t i, float* height) const;
    void Build(const FrBuildRecord* build);
    void Measure(const FrMeasureMsg* msg);

    // Set from the record by Update and read by both Build and Measure, which must agree on the
    // direction or the text will not fit the measured size.
    uint32_t m_horizontal = 0;
    // How many entries of m_strings are current. Entries past it may still hold text from an
    // earlier, longer reading, so loops must stop here.
    uint32_t m_count = 0;
    // Index into m_strings of the row drawn with a highlight. It is stored as received, so it may
    // be -1 or past m_count; Build only compares it, and such a value matches no row.
    int32_t m_selected = -1;
    TArray<char16_t> m_strings[CTL_IME_READING_MAX];
};

void Reading::Update(const FrImeWordsRecord* record)
{
    ED_ASSERT_MSG(record != nullptr, "CtlImeReadingProc: no reading record");
    m_horizontal = record->words[0];
    // Bounds the index handed to the callback below, which writes straight into the fixed
    // m_strings array.
    const uint32_t wanted = std::min(record->words[1], CTL_IME_READING_MAX);
    m_selected = static_cast<int32_t>(record->words[2]);
    m_count = ReadStrings(record->data, record->dataSize, wanted, [&](uint32_t i, const char16_t* s, uint32_t n) {
        m_strings[i].Shrink(0);
        m_strings[i].Append(s, n);
        // The terminator is required: StringWidth and Build pass a length of -1 for these strings.
        // The text is copied, so nothing here points into the record after Update returns.
        m_strings[i].Add(0);
    });
    // New strings change both the picture and the measured size, so a repaint and a layout are
    // requested together.
    FrInvalidate(frame);
    FrRequestLayout(frame);
}

float Reading::StringWidth(uint32_t i, float* height) const
{
    // A rectangle far larger than a reading needs, so that the measured size comes from the text
    // and not from the window's present size.
    const float rect[4] = {0.0f, 0.0f, 100000.0f, 100000.0f};
    float size[2] = {};
    FrMeasureText(frame, m_strings[i].Data(), -1, rect, FR_TEXT_ONE_LINE, -1, 0, nullptr, size);
    if (height != nullptr) *height = size[1];
    return size[0];
}

// Emits one text run per string, using the same widths, heights and gaps as Measure. Positions are
// worked out afresh on each call, since no string size is cached.
void Reading::Build(const FrBuildRecord* build)
{
    if ((build->layers & kTextLayerBit) == 0) return;
    if (m_horizontal != 0) {
        float x = 0.0f;
        for (uint32_t i = 0; i < m_count; ++i) {
            const float w = StringWidth(i, nullptr);
            const float rect[4] = {x, 0.0f, x + w, build->height};
            // The run is sent to this window's own frame and comes back through OnMessage as
            // CTL_IME_MSG_PARAMS, which adds it to the frame. A proc layered over this one can
            // therefore change the run on the way.
            FrSendTextMsg(frame, CTL_IME_MSG_PARAMS, m_strings[i].Data(), -1, rect, 20, 0, 0, nullptr, nullptr);
            // With widths 30 and 20 the strings span 0 to 30 and 33 to 53. No highlight is drawn
            // in this direction, so m_selected has no effect here.
            x += w + 3.0f;
        }
        return;
    }
    // The upper y bound of the next row. Rows are placed from the window's full height towards 0,
    // so string 0 gets the highest y.
    float limit = build->height;
    for (uint32_t i = 0; i < m_count; ++i) {
        float h = 0.0f;
        StringWidth(i, &h);
        // A row is at least one font height, so a string that measures lower, such as an empty
        // one, still takes a full row.
        h = std::max(h, FrGetFontHeight(frame));
        const float rect[4] = {0.0f, 0.0f, build->width, limit};
        if (static_cast<int32_t>(i) == m_selected) {
            const float row[4] = {0.0f, limit - h, build->width, limit};
            FrDrawElement(frame, 1, 0, row, FR_LAYER_IMAGE, nullptr);
        }
        FrSendTextMsg(frame, CTL_IME_MSG_PARAMS, m_strings[i].Data(), -1, rect, 16, 0, 0, nullptr, nullptr);
        // At height 60 with rows of 16, the first row spans 44 to 60 and the second row's upper
        // bound is 42.
        limit = limit - h - 2.0f;
    }
}

// Answers with the extent of all strings in the current direction. Even without strings the result
// is not zero high, because the font height acts as a floor or filler.
void Reading::Measure(const FrMeasureMsg* msg)
{
    const float fontHeight = FrGetFontHeight(frame);
    float sumW = 0.0f, sumH = 0.0f, maxW = 0.0f, maxH = 0.0f;
    for (uint32_t i = 0; i < m_count; ++i) {
        float h = 0.0f;
        const float w = StringWidth(i, &h);
        sumW += w, sumH += h;
        maxW = std::max(maxW, w), maxH = std::max(maxH, h);
    }
    // The count is unsigned, so subtracting 1 from 0 would wrap to a huge number of gaps; the test
    // prevents that.
    const float gaps = m_count > 0 ? static_cast<float>(m_count - 1) : 0.0f;
    if (m_horizontal != 0) {
        // There are gaps between strings only. Widths 30 and 20 give 50 + 3 = 53, exactly where
        // Build ends the last run.
        msg->size[0] = sumW + 3.0f * gaps;
        msg->size[1] = std::max(fontHeight, maxH);
        return;
    }
    msg->size[0] = std::max(fontHeight, maxW);
    // Below four strings, each absent row is filled with a font height and the three gaps of 2 are
    // counted in full. With rows and font height of 14, two strings give 28 + 28 + 6 = 62, the
    // same as four strings with 56 + 6, so the height does not jump as a short reading grows.
    msg->size[1] = m_count >= 4 ? sumH + 2.0f * gaps : sumH + static_cast<float>(4 - m_count) * fontHeight + 6.0f;
}

bool Reading::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_ELEMENT: {
        const auto* element = reinterpret_cast<const FrElementRecord*>(arg);
        // Only kinds 0 and 1 have a colour here; any other kind is left unhandled.
        if (element->kind > 1) return false;
        CtlAddSolid(frame, element->rect, element->kind == 0 ? 0x80000000u : 0xC8C83232u, element->layer,
                    element->model);
        return true;
    }
    case FR_MSG_BUILD: Build(reinterpret_cast<const FrBuildRecord*>(arg)); return false;
    case FR_MSG_INSETS: {
        auto* insets = static_cast<float*>(out);
        if (insets != nullptr) insets[0] = 3.0f, insets[1] = 2.0f, insets[2] = 3.0f, insets[3] = 2.0f;
        return false;
    }
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); return false;
    case FR_MSG_FONT:
        // String sizes are measured on demand, so a new font needs no stored sizes refreshed, only
        // a new paint and layout.
        FrInvalidate(frame);
        FrRequestLayout(frame);
        return false;
    case CTL_IME_MSG_UPDATE: Update(reinterpret_cast<const FrImeWordsRecord*>(arg)); return true;
    case CTL_IME_MSG_PARAMS: FrAddTextRecord(frame, reinterpret_cast<const FrTextRecord*>(arg)); return true;
    default: return false;
    }
}

// Candidate window ----------------------------------------------------------------------------------

// The default page buttons: buttons labelled ">" and "<".
template <char16_t Label>
uint32_t PageButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Answered before the base call below, because this reply is what names the base proc.
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlBtnProc;
        return 0;
    }
    // The base handles creation first, so the label is set on a button that has already been
    // created. The validity test covers a frame that did not survive that step.
    const uint32_t result = FrCallBaseProc(record, arg, out);
    if (record->message == FR_MSG_CREATED && FrIsValid(record->frame) != 0) {
        const char16_t label[2] = {Label, 0};
        CtlButtonSetLabel(record->frame, label);
    }
    return result;
}

// The default item: a selectable text whose number is centred in its column.
uint32_t CandItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlTextSelectableProc;
        return 0;
    }
    if (record->message == CTL_SELTEXT_MSG_NUMBER_RUN && arg != 0) {
        // The incoming run is read-only, so the flag is added to a local copy. That copy lives
        // only until the base call returns.
        FrTextRecord run = *reinterpret_cast<const FrTextRecord*>(arg);
        run.layoutFlags |= FR_TEXT_CENTRE;
        return FrCallBaseProc(record, reinterpret_cast<uintptr_t>(&run), out);
    }
    return FrCallBaseProc(record, arg, out);
}

// The controls from the right edge leftwards. Controls and Layout both walk this list, so a
// control added to the window must be listed here to be both measured and placed.
constexpr int32_t kControlOrder[] = {CTL_IMECAND_PAGE_TEXT, CTL_IMECAND_NEXT, CTL_IMECAND_PREV, CTL_IMECAND_BAR};

class Cand : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    void Create();
    void Update(const FrImeWordsRecord* record);
    void ChildNotify(const FrNotifyRecord* notify);
    float GapAfter(int32_t id) const;
    float Controls(float height);
    void Layout(const FrClientSizeMsg* size);
    void Measure(const FrMeasureMsg* msg);

    CtlImeCandParams m_params = {};
    // Index in the whole candidate list of the page's first candidate. Only Update writes it;
    // ChildNotify adds it to a row number to name a chosen candidate.
    uint32_t m_pageStart = 0;
    // The page size after clamping, kept for the scroll bar's page steps.
    uint32_t m_pageSize = 1;
    // The child id of the highlighted item, not a candidate index; -1 means none.
    int32_t m_highlighted = -1;
    uint32_t m_vertical = 0;
    // False until the first Update, which must request a layout even when its orientation equals
    // the initial m_vertical.
    bool m_updated = false;
};

void Cand::Create()
{
    m_params = {PageButtonProc<u'>'>, PageButtonProc<u'<'>, CandItemProc, CtlScrollProc, CtlTextProc,
                2.0f, 0.0f, 6.0f, 16.0f, 60.0f, 24.0f};
    // The presets are filled in first and then offered to the window's own frame, so a proc
    // layered over this one can replace some and keep the others. This must come before the
    // children are created, because their procs are taken from the answer.
    FrSendMsg(frame, CTL_IME_MSG_PARAMS, 0, &m_params);
    // Every child starts hidden. Update shows the ones a page needs, and Measure and Layout skip
    // those still hidden.
    const uint32_t hidden = FR_STYLE_HIDDEN;
    FrCreate(frame, 0x8000 | hidden, CTL_IMECAND_NEXT, m_params.next, 0, nullptr);
    FrCreate(frame, 0x8000 | hidden, CTL_IMECAND_PREV, m_params.prev, 0, nullptr);
    for (int32_t id = CTL_IMECAND_FIRST_ITEM; id < CTL_IMECAND_FIRST_ITEM + int32_t(CTL_IME_PAGE_MAX); ++id)
        FrCreate(frame, 0x1300 | hidden, id, m_params.item, 0, nullptr);
    FrCreate(frame, hidden, CTL_IMECAND_BAR, m_params.scrollBar, 0, nullptr);
    FrCreate(frame, 0x24000 | hidden, CTL_IMECAND_PAGE_TEXT, m_params.pageText, 0, nullptr);
}

void Cand::Update(const FrImeWordsRecord* record)
{
    ED_ASSERT_MSG(record != nullptr, "CtlImeCandProc: no candidate record");
    const uint32_t* const w = record->words;
    const uint32_t vertical = w[0];
    const uint32_t total = w[1];
    const uint32_t first = w[2];
    // An index into the whole list, not into the page; -1 means that nothing is being selected.
    const auto selection = static_cast<int32_t>(w[3]);
    const uint32_t pageStart = w[4];
    uint32_t pageSize = w[5];
    uint32_t onPage = w[6];
    // Input-method data comes from outside: a page holds at most 10 candidates.
    if (pageSize > CTL_IME_PAGE_MAX || onPage > CTL_IME_PAGE_MAX) {
        LogMsg(LOG_LEVEL_WARNING, "CtlImeCand: candidate page of %u (%u shown) clamped to %u", pageSize, onPage, CTL_IME_PAGE_MAX);
        pageSize = std::min(pageSize, CTL_IME_PAGE_MAX);
        onPage = std::min(onPage, CTL_IME_PAGE_MAX);
    }
    const bool selecting = selection != -1;
    const float numberWidth = vertical != 0 ? m_params.numberWidthStacked : m_params.numberWidthSide;

    // 1: the items.
    const char16_t* strings[CTL_IME_PAGE_MAX] = {};
    uint32_t lengths[CTL_IME_PAGE_MAX] = {};
    // The clamped onPage keeps the index within the two local arrays. The stored pointers lead
    // into the record, so they are used only within this call.
    const uint32_t read = ReadStrings(record->data, record->dataSize, onPage, [&](uint32_t i, const char16_t* s,
                                                                                  uint32_t n) {
        strings[i] = s;
        lengths[i] = n;
    });
    for (uint32_t k = 0; k < CTL_IME_PAGE_MAX; ++k) {
        const HFrame item = Child(CTL_IMECAND_FIRST_ITEM + int32_t(k));
        if (item == 0) continue;
        const bool shown = k < pageSize;
        FrShow(item, shown ? 1 : 0);
        if (!shown) continue;
        // A row within the page size but without a string stays visible, disabled and empty. With
        // a page size of 9 and 4 strings read, rows 0 to 3 are enabled, 4 to 8 are blank and row 9
        // is hidden.
        const bool holds = k < read;
        FrEnable(item, holds ? 1 : 0);
        CtlSendMsg71(item, selecting ? 1 : 0);
        // Numbers are single digits: with first at 1, the tenth row (k = 9) shows 10 % 10 = 0.
        CtlTextSelectableSetNumber(item, static_cast<int32_t>((first + k) % 10), numberWidth);
        TArray<char16_t> text(128);
        if (holds) text.Append(strings[k], lengths[k]);
        // The strings from the record may lack a terminator, and the message below passes only a
        // pointer, so the copy is terminated here.
        text.Add(0);
        CtlSendMsg73(item, reinterpret_cast<uintptr_t>(text.Data()));
    }

    // 2: the page controls.
    const HFrame bar = Child(CTL_IMECAND_BAR);
    const HFrame next = Child(CTL_IMECAND_NEXT), prev = Child(CTL_IMECAND_PREV);
    const HFrame pageText = Child(CTL_IMECAND_PAGE_TEXT);
    if (vertical != 0) {
        if (bar != 0) {
            FrShow(bar, selecting ? 1 : 0);
            // The bar works in candidate indexes with an inclusive end: 30 candidates give 0 to
            // 29. An empty list gives 0 to 0, where the unsigned subtraction would otherwise wrap.
            const int32_t range[2] = {0, static_cast<int32_t>(total > 0 ? total - 1 : 0)};
            CtlSendMsg73(bar, reinterpret_cast<uintptr_t>(range));
            CtlSendMsg71(bar, pageSize);
            CtlSendMsg72(bar, pageStart);
        }
        for (HFrame f : {next, prev, pageText})
            if (f != 0) FrShow(f, 0);
    } else {
        if (bar != 0) FrShow(bar, 0);
        if (next != 0) {
            FrShow(next, selecting ? 1 : 0);
            // Enabled while candidates remain after this page. Of 20 candidates, start 9 with 9 on
            // the page gives 18, so there is more; start 18 with 2 gives 20, so this is the last
            // page.
            FrEnable(next, pageStart + onPage < total ? 1 : 0);
        }
        if (prev != 0) {
            FrShow(prev, selecting ? 1 : 0);
            FrEnable(prev, pageStart > 0 ? 1 : 0);
        }
        if (pageText != 0) {
            FrShow(pageText, 1);
            // A page size of 0 counts as 1 (no division by zero).
            const uint32_t size = std::max(pageSize, 1u);
            // Enough for the longest result: two ten-digit numbers, the slash and the terminator
            // take 22 units. While selecting, the text is the candidate's position, so index 4 of
            // 20 reads 5/20. Otherwise it is the page, rounded up: start 9, size 9 and total 20
            // read 2/3.
            char16_t label[32] = {};
            if (selecting)
                StrPrintfW(label, 32, u"%u/%u", static_cast<uint32_t>(selection) + 1, total);
            else
                StrPrintfW(label, 32, u"%u/%u", pageStart / size + 1, (total + size - 1) / size);
            CtlTextSetDisplayText(pageText, label);
        }
    }

    // 3: the highlight.
    int32_t highlight = -1;
    // The selection counts only when it lies on this page, which also keeps the resulting id among
    // the item children. With selection 11 and page start 9 the id is 2 + 11 - 9 = 4.
    if (selecting && static_cast<uint32_t>(selection) >= pageStart && static_cast<uint32_t>(selection) < pageStart + onPage)
        highlight = CTL_IMECAND_FIRST_ITEM + selection - static_cast<int32_t>(pageStart);
    if (m_highlighted != highlight) {
        // The previous item is let go before the new one is selected, so two rows are not left
        // highlighted.
        const HFrame old = m_highlighted >= 0 ? Child(m_highlighted) : 0;
        if (old != 0 && CtlTextSelectableIsSelected(old) != 0) CtlSendMsg64NoArg(old);
        m_highlighted = highlight;
    }
    // Runs even when the highlight has not moved, so an item that is not selected at this moment
    // is selected again.
    const HFrame lit = highlight >= 0 ? Child(highlight) : 0;
    if (lit != 0 && CtlTextSelectableIsSelected(lit) == 0 && CtlTextSelectableIsSelectable(lit) != 0)
        CtlSendMsg65(lit, 0);

    // 4: a new orientation measures again.
    if (!m_updated || vertical != m_vertical) FrRequestLayout(frame);
    FrInvalidateSize(frame);
    m_updated = true;
    m_pageStart = pageStart;
    m_pageSize = pageSize;
    m_vertical = vertical;
}

// Turns clicks on the children into requests to the input method. Page position and highlight are
// not changed here; they change only when a later Update brings a new record.
void Cand::ChildNotify(const FrNotifyRecord* notify)
{
    const int32_t id = notify->childId;
    if ((id == CTL_IMECAND_NEXT || id == CTL_IMECAND_PREV) && notify->code == 6) {
        // The game window holds the keyboard focus while the player types.
        HHostWnd const window = HostGetFocus();
        if (window == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "CtlImeCand: no focus window for a page key");
            return;
        }
        if (id == CTL_IMECAND_NEXT)
            ImePageDown(window);
        else
            ImePageUp(window);
        return;
    }
    if (id >= CTL_IMECAND_FIRST_ITEM && id < CTL_IMECAND_FIRST_ITEM + int32_t(CTL_IME_PAGE_MAX) &&
        notify->code == CTL_SELTEXT_CHOSEN) {
        // Sends the index in the whole list: the item with id 4 on a page starting at 9 is
        // candidate 9 + 2 = 11.
        CtlImeCommand(3, 0, m_pageStart + static_cast<uint32_t>(id - CTL_IMECAND_FIRST_ITEM));
        CtlImeCommand(2, 0, 0);
        return;
    }
    if (id != CTL_IMECAND_BAR || notify->code < CTL_SCROLL_LINE_MAX || notify->code > CTL_SCROLL_VALUE) return;
    const HFrame bar = Child(CTL_IMECAND_BAR);
    int32_t value = 0;
    FrSendMsg(bar, CTL_SCROLL_MSG_GET_VALUE, 0, &value);
    // A page step is one less than the page size. With 10 per page, a step from 0 leads to 9, so
    // the old page's last candidate opens the new one.
    const int32_t page = static_cast<int32_t>(m_pageSize) - 1;
    switch (notify->code) {
    case CTL_SCROLL_LINE_MAX: value += 1; break;
    case CTL_SCROLL_LINE_ZERO: value -= 1; break;
    case CTL_SCROLL_PAGE_MAX: value += page; break;
    case CTL_SCROLL_PAGE_ZERO: value -= page; break;
    // This notification brings the new position itself, so the value read above is replaced and
    // not adjusted.
    default: value = static_cast<int32_t>(notify->arg); break;
    }
    CtlSendMsg72(bar, static_cast<uintptr_t>(value));
    int32_t applied = 0;
    // Steps can leave the range, for example 0 - 1 = -1. The position is read back so that the
    // input method gets what the bar holds and not the raw sum.
    FrSendMsg(bar, CTL_SCROLL_MSG_GET_VALUE, 0, &applied);
    CtlImeCommand(4, 0, static_cast<uint32_t>(applied));
}

// The gap lies to the left of the control, since Layout works from the right edge. The next button
// has none and stands directly beside the previous button.
float Cand::GapAfter(int32_t id) const
{
    switch (id) {
    case CTL_IMECAND_PREV: return m_params.gapAfterPrev;
    case CTL_IMECAND_BAR: return m_params.gapAfterBar;
    case CTL_IMECAND_PAGE_TEXT: return m_params.gapAfterPageText;
    default: return 0.0f;
    }
}

// The width the shown control children take with their gaps.
float Cand::Controls(float height)
{
    float total = 0.0f;
    for (int32_t id : kControlOrder) {
        const HFrame child = Child(id);
        if (child == 0 || FrIsShown(child) == 0) continue;
        // The same available size as in Layout, with no width offered, so that the space reserved
        // here matches what the controls take there. A page text of 40 and two buttons of 20 need
        // 40 + 6 + 20 + 20 + 2 = 88.
        const float available[2] = {0.0f, height};
        float size[2] = {};
        FrMeasure(child, available, size);
        total += size[0] + GapAfter(id);
    }
    return total;
}

// Places the controls from the right edge first, because what is left of them limits the width of
// the items.
void Cand::Layout(const FrClientSizeMsg* size)
{
    float right = size->width;
    for (int32_t id : kControlOrder) {
        const HFrame child = Child(id);
        if (child == 0 || FrIsShown(child) == 0) continue;
        const float available[2] = {0.0f, size->height};
        float measured[2] = {};
        FrMeasure(child, available, measured);
        right -= measured[0];
        const float pos[2] = {right, 0.0f};
        const float extent[2] = {measured[0], size->height};
        FrSetPos(child, pos, extent);
        // At width 300, a page text of 40 starts at 260 and leaves 254; buttons of 20 then start
        // at 234 and 214, and the items end at 212.
        right -= GapAfter(id);
    }
    float x = 0.0f, top = size->height;
    for (uint32_t k = 0; k < CTL_IME_PAGE_MAX; ++k) {
        const HFrame item = Child(CTL_IMECAND_FIRST_ITEM + int32_t(k));
        if (item == 0 || FrIsShown(item) == 0) continue;
        // The controls can be wider than the window, which makes the remainder negative; it is
        // held at 0.
        const float available[2] = {std::max(right - x, 0.0f), size->height};
        float measured[2] = {};
        FrMeasure(item, available, measured);
        if (m_vertical != 0) {
            // Stacked rows run from the full height towards 0. At height 60 with rows of 20 they
            // start at 40, 20 and 0. Here x stays 0, so each row gets the whole width left of the
            // controls.
            top -= measured[1];
            const float pos[2] = {0.0f, top};
            const float extent[2] = {std::max(right, 0.0f), measured[1]};
            FrSetPos(item, pos, extent);
        } else {
            const float pos[2] = {x, 0.0f};
            const float extent[2] = {measured[0], size->height};
            FrSetPos(item, pos, extent);
            x += measured[0];
        }
    }
}

void Cand::Measure(const FrMeasureMsg* msg)
{
    float sumW = 0.0f, sumH = 0.0f, maxW = 0.0f, maxH = 0.0f;
    for (uint32_t k = 0; k < CTL_IME_PAGE_MAX; ++k) {
        const HFrame item = Child(CTL_IMECAND_FIRST_ITEM + int32_t(k));
        // Update hides the rows past the page size, so the window's size follows the page size and
        // not the ten item children.
        if (item == 0 || FrIsShown(item) == 0) continue;
        const float available[2] = {msg->width, msg->height};
        float measured[2] = {};
        FrMeasure(item, available, measured);
        sumW += measured[0], sumH += measured[1];
        maxW = std::max(maxW, measured[0]), maxH = std::max(maxH, measured[1]);
    }
    if (m_vertical != 0) {
        // The minimum applies to the item column alone, with the controls added on top: a widest
        // item of 45 and a bar of 12 give 60 + 12 = 72. The controls are measured at the height
        // the items need together.
        msg->size[0] = std::max(m_params.minWidthStacked, maxW) + Controls(sumH);
        msg->size[1] = sumH;
    } else {
        msg->size[0] = sumW + Controls(maxH);
        msg->size[1] = maxH;
    }
}

bool Cand::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        // The backdrop is added only when the build request includes the lowest layer bit.
        if ((build->layers & 1u) != 0) CtlAddSolid(frame, build->frame, 0x80000000u, FR_LAYER_BACKGROUND, nullptr);
        return false;
    }
    case FR_MSG_CREATED: Create(); return false;
    case FR_MSG_CHILD_NOTIFY: ChildNotify(reinterpret_cast<const FrNotifyRecord*>(arg)); return false;
    case FR_MSG_CLIENT_SIZE: Layout(reinterpret_cast<const FrClientSizeMsg*>(arg)); return false;
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); return false;
    // The only route by which candidate data enters the window; until it arrives the children stay
    // hidden.
    case CTL_IME_MSG_UPDATE: Update(reinterpret_cast<const FrImeWordsRecord*>(arg)); return true;
    case CTL_IME_MSG_PARAMS: return true;   // the presets stand
    default: return false;
    }
}

} // namespace

uint32_t CtlImeReadingProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Reading>::Proc(record, arg, out);
}

uint32_t CtlImeCandProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Cand>::Proc(record, arg, out);
}
