// PtSearchParty: a party search row and its tooltip form (see the header).
//
// The description is typed by another player: it reaches the marked-up text
// as a literal run ("<quote=N>" + text), so a tag in it shows as typed, and
// the chat filter then runs over the display text. An entry the store no
// longer holds (a broadcast racing its removal) is logged and the row keeps
// what it shows.
#include "Products/Kv/Windows/Party/PtSearchParty.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

constexpr uint32_t kNameStyle = 0x20300, kStatusStyle = 0x300;
constexpr uint32_t kMarkupStyle = 0xB00, kTipDescriptionStyle = 0x300;
constexpr uint32_t kTipFont = 8;
constexpr uint32_t kTopFilterLevel = 3;
constexpr float kRowHeight = 24, kTipWidth = 400, kNameWidth = 200;
constexpr float kSizeColumn = 50, kDistrictColumn = 60, kGap = 2;
// Language values 0 to 10 index the two tables below, so both must keep this many entries in the
// same order. Value 17 stands outside that range and has its own pair of texts.
constexpr uint32_t kLanguageCount = 11, kLanguageOwnName = 17;
constexpr uint32_t kTipLanguages[kLanguageCount] = {2563, 2564, 2565, 2566, 2567, 2568, 2569, 2570, 57795, 44179, 58781};
constexpr uint32_t kListLanguages[kLanguageCount] = {57796, 57797, 57798, 57799, 57800, 57801,
                                                    57802, 57803, 57804, 57805, 58782};
constexpr uint32_t kTipLanguage17 = 2572, kListLanguage17 = 57806;
// Rows are the result of PtPartyFit (0, 1 or 2). Columns are 0 when the entry's f5 is zero, 1 for
// the tooltip and 2 for the list row. Fit 1 with a nonzero f5 in the list thus picks 57790.
constexpr uint32_t kSizeTexts[3][3] = {{52271, 57787, 57788}, {52272, 57789, 57790}, {52273, 57791, 57792}};
constexpr uint32_t kDistrictSame = 52270, kDistrictSame2 = 57762, kDistrictOther = 52269, kDistrictOther2 = 57761;
constexpr float kNoOffset[2] = {0, 0};

// The request icons: cells of 32 by 16 on a sheet of 128 by 16.
constexpr ImgFormat kIconFormat = ImgFormat(2);
constexpr uint32_t kIconOp = 7, kIconFlags = 0, kIconCells = 3;
// Shared by the rows of the class and owned by ClassStartup and ClassShutdown; a row only passes
// the handle to its icon child.
HFrameImageList g_icons = 0;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A message may fill its array without a terminator, so the array size bounds the scan and is then
// the result.
uint32_t DescriptionLength(const PyCliSearchEntry& e)
{
    uint32_t n = 0;
    while (n < std::size(e.message) && e.message[n] != 0) ++n;
    return n;
}

// Index 0 means there is no own entry. Without the first test, an entry whose index is 0 would
// count as own whenever the player has none listed.
bool IsOwn(const PyCliSearchEntry& e) { return PyCliGetOwnSearchIndex() != 0 && PyCliGetOwnSearchIndex() == e.index; }

// The leader's name, cut to its 20 characters.
std::u16string Leader(const PyCliSearchEntry& e)
{
    std::u16string name;
    // The bound is tested before the character, so a name that fills the array is not read past
    // its end. The copy also gives callers a terminated string.
    for (size_t i = 0; i < std::size(e.name) && e.name[i] != 0; ++i) name.push_back(e.name[i]);
    return name;
}

// Text children answer their margins with {0, 2, 0, 2}.
uint32_t TextMarginProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Answered here without going on to the base proc, so the control's own margins cannot replace
    // these.
    if (record->message == FR_MSG_INSETS && out != nullptr) {
        CtlSetInsets(static_cast<float*>(out), 0, 2, 0, 2);
        return 0;
    }
    if (UiCtlArtClassMsg(record, arg, nullptr))
        return 0;
    return FrCallBaseProc(record, arg, out);
}

// One class serves both forms, chosen by the frame style at attach: the list row has an icon and a
// highlight, the tooltip a status line, and the other texts are common to both. The object keeps
// only the entry id, the request bits and the selection; everything else is read from the store at
// each update and pushed into the children. Methods that touch a child of one form return early in
// the other.
class CPtSearchParty : public CtlInstanceOps {
public:
    uint32_t viewFlags = 0;      // bit 0 selected
    // Read from the party client at attach and afterwards changed only by PT_PARTY_MSG_REQUESTS;
    // Refresh does not read it again.
    uint32_t requestState = 0;   // PT_REQUEST_*
    // Written once in OnAttach. SetTip passes its address as the tooltip's creation parameter.
    uint32_t entryId = 0;
    bool tip = false;

    static void ClassStartup()
    {
        // A second startup would overwrite the handle and lose the first image list.
        ED_ASSERT_MSG(g_icons == 0, "PtSearchParty: the request icons exist already");
        // The sheet is one line of 128 / 32 = 4 cells, of which PtPartyIconCell uses 0 to 2.
        const uint32_t cell[2] = {32, 16}, sheet[2] = {128, 16};
        g_icons = FrImageListCreate(kIconFormat, kIconOp, kIconFlags, cell, sheet, UiCtlArtName(PT_PARTY_ICON_ART).text,
                                    kIconCells);
    }
    static void ClassShutdown()
    {
        if (g_icons != 0) HandleClose(g_icons);
        // Cleared so that the assertion in ClassStartup holds if the class is started again.
        g_icons = 0;
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    HFrame Text(int32_t id, uint32_t style, FrProc proc)
    {
        const HFrame child = FrCreate(frame, style, id, proc, 0, nullptr);
        // Laid over the text control's own proc, which it still reaches through FrCallBaseProc for
        // whatever it does not answer.
        FrAddProc(child, TextMarginProc, 0);
        return child;
    }

    // The parameter holds a pointer to the entry id, not the id itself. The id is copied at once,
    // so the row does not depend on the caller's variable afterwards.
    void OnAttach(const uintptr_t* param)
    {
        const auto* const id = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        ED_ASSERT_MSG(id != nullptr, "PtSearchParty: created without its entry");
        entryId = id != nullptr ? *id : 0;
        // Must be set before Refresh, because Icon and Status read it.
        requestState = PtSearchEntryRequests(entryId);
        // Must be known before the children are made, as it decides which of them exist and their
        // styles and fonts.
        tip = FrTestStyle(frame, PT_PARTY_TIP_STYLE) != 0;
        if (!tip) {
            const CtlImageListCell icons = {g_icons, 0};
            const HFrame icon = FrCreate(frame, 0, PT_PARTY_ICON, CtlImageListProc, Ptr(&icons), nullptr);
            // Starts hidden; Icon shows it once there is a request to mark.
            FrShow(icon, 0);
            FrSetOrder(FrCreate(frame, 0, PT_PARTY_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr), -1);
        }
        const HFrame name = Text(PT_PARTY_NAME, kNameStyle, CtlTextProc);
        if (tip) {
            FrSetFont(name, kTipFont);
            FrSetFont(Text(PT_PARTY_STATUS, kStatusStyle, CtlTextProc), kTipFont);
        }
        for (const int32_t id3 : {PT_PARTY_SIZE, PT_PARTY_DISTRICT, PT_PARTY_DESCRIPTION}) {
            const uint32_t style = tip && id3 == PT_PARTY_DESCRIPTION ? kTipDescriptionStyle : kMarkupStyle;
            FrSetMouseFlags(Text(id3, style, CtlTextMlProc), 0, ~0u);
        }
        // Switched on before Refresh sets the first text, so that this text too passes through the
        // filter notification handled in OnMessage.
        FrSendMsg(Child(PT_PARTY_DESCRIPTION), CTL_TEXTML_MSG_FILTER, 1, nullptr);
        Refresh();
        SetTip();
        if (tip) FrAddProc(frame, UiCtlTipProc, 0);
        // Lets a change of the chat filter reach descriptions that are already on screen.
        FrRegisterMsg(frame, UI_MSG_CHAT_FILTER);
    }

    // Looked up for each use and never kept, since the store can drop the entry between two
    // messages. Callers must stop on null.
    const PyCliSearchEntry* Entry() const
    {
        const PyCliSearchEntry* const e = PyCliFindSearchEntry(entryId);
        if (e == nullptr) LogMsg(LOG_LEVEL_WARNING, "PtSearchParty: entry %u is not in the store; the row keeps its texts", entryId);
        return e;
    }

    void Refresh()
    {
        const PyCliSearchEntry* const e = Entry();
        // Leaves before any child is touched, so a missing entry cannot leave the row half
        // updated.
        if (e == nullptr) return;
        Colours(*e);
        SizeText(*e);
        Description(*e);
        CtlTextMlSetText(Child(PT_PARTY_DISTRICT), PtPartyDistrictText(*e, tip));
        Icon();
        // May be null; the name line then gets PT_NO_TEXT in its place, so the leader's name still
        // shows.
        const EncodedText professions = GmProfessionText(e->f10, e->f11, int32_t(e->f12));
        CtlTextSetText(Child(PT_PARTY_NAME),
                       TextEncodeIdArgs(PT_PARTY_NAME_LINE, 10, professions != nullptr ? professions : TextEncodeId(PT_NO_TEXT),
                                        8, Leader(*e).c_str(), 0));
        Status(*e);
    }

    void Colours(const PyCliSearchEntry& e) const
    {
        if (tip) return;
        const bool selected = (viewFlags & 1) != 0;
        FrSendMsg(Child(PT_PARTY_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECTED, selected ? 1 : 0, nullptr);
        // Own entry and selection are weighed together, so this has to run again whenever the
        // selection changes.
        const uint32_t colour = PtPartyColour(IsOwn(e), selected);
        FrSendMsg(Child(PT_PARTY_NAME), CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        for (const int32_t id : {PT_PARTY_SIZE, PT_PARTY_DISTRICT, PT_PARTY_DESCRIPTION})
            FrSendMsg(Child(id), CTL_TEXTML_MSG_TEXT_COLOUR, Ptr(&colour), nullptr);
    }

    void SizeText(const PyCliSearchEntry& e) const { CtlTextMlSetText(Child(PT_PARTY_SIZE), PtPartySizeText(e, tip)); }

    void Relayout() const
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    void ShowChild(int32_t id, bool shown) const
    {
        const HFrame child = Child(id);
        // Without this test each refresh would request a new layout even when nothing appeared or
        // vanished.
        if ((FrIsShown(child) != 0) == shown) return;
        FrShow(child, shown ? 1 : 0);
        Relayout();
    }

    void Description(const PyCliSearchEntry& e) const
    {
        const EncodedText line = PtPartyDescriptionText(e, tip);
        // A null line hides the child and leaves its old text in place; that text is replaced
        // whenever the child is shown again.
        ShowChild(PT_PARTY_DESCRIPTION, line != nullptr);
        if (line != nullptr) CtlTextMlSetText(Child(PT_PARTY_DESCRIPTION), line);
    }

    void Icon() const
    {
        if (tip) return;
        const HFrame icon = Child(PT_PARTY_ICON);
        const int32_t cell = PtPartyIconCell(requestState);
        // The cell is set before the icon is shown, so a newly shown icon does not start with the
        // previous one. A negative cell hides it.
        if (cell >= 0) FrSendMsg(icon, CTL_IMAGELIST_MSG_SET_CELL, uintptr_t(cell), nullptr);
        FrShow(icon, cell >= 0 ? 1 : 0);
    }

    void Status(const PyCliSearchEntry& e) const
    {
        if (!tip) return;
        // Id 0 means no request either way: the text is left alone and the line is hidden, which
        // also takes its height out of the layout.
        const uint32_t id = PtPartyStatusTextId(requestState);
        if (id != 0) CtlTextSetText(Child(PT_PARTY_STATUS), TextEncodeIdArgs(id, 7, Leader(e).c_str(), 0));
        ShowChild(PT_PARTY_STATUS, id != 0);
    }

    void SetTip() const
    {
        if (tip) return;
        // The tooltip is built by the same proc under PT_PARTY_TIP_STYLE, and its OnAttach reads
        // the id through this pointer. The early return above keeps a tooltip from getting a
        // tooltip of its own.
        FrSetTip(frame, PT_PARTY_TIP_STYLE, PtSearchPartyProc, &entryId, sizeof entryId);
    }

    void Changed(uint32_t bits)
    {
        const PyCliSearchEntry* const e = Entry();
        if (e == nullptr) return;
        // Zero bits mean that anything may have changed, so everything is rebuilt. Otherwise only
        // the named parts are: PT_CHANGE_SIZES alone rewrites the size text and leaves the
        // description as it is.
        if (bits == 0) {
            Refresh();
        } else {
            if ((bits & PT_CHANGE_SIZES) != 0) SizeText(*e);
            if ((bits & PT_CHANGE_FLAGS) != 0) Description(*e);
        }
        SetTip();
    }

    void Place() const
    {
        if (tip) return;
        // Chosen again at each placement, because the row may have moved to the other side.
        if (PtCentreOnLeft(frame))
            FrSetTipParams(frame, 5, 10, kNoOffset);
        else
            FrSetTipParams(frame, 3, 12, kNoOffset);
    }

    // The list form's columns; total null places, else measures.
    void LayList(float* r) const
    {
        // Each step shrinks r for the next, so the order is the layout. In a row 24 high, this
        // inset leaves 20 for the highlight, and the second leaves 16 for the contents, the height
        // of an icon cell.
        MarginsInset(MARGINS_TOP | MARGINS_BOTTOM, r, 2);
        MarginsPlace(Child(PT_PARTY_HIGHLIGHT), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP | MARGINS_BOTTOM, r, 2);
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, r, 4);
        MarginsPlace(Child(PT_PARTY_ICON), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, nullptr);
        MarginsInset(MARGINS_LEFT, r, kGap);
        MarginsSpec name = {MARGINS_SPEC_WIDTH, kNameWidth, 0, 0, 0, 0, 0};
        MarginsPlace(Child(PT_PARTY_NAME), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, &name);
        MarginsInset(MARGINS_LEFT, r, kGap);
        for (const auto& [id, width] : {std::pair{PT_PARTY_SIZE, kSizeColumn}, std::pair{PT_PARTY_DISTRICT, kDistrictColumn}}) {
            // The column has a fixed width whatever its text, cut at the right edge of r. Moving
            // on by 50 + 2 and then 60 + 2 starts the description 114 further right in each row,
            // which keeps the columns aligned.
            float part[4] = {r[0], r[1], std::min(r[0] + width, r[2]), r[3]};
            MarginsPlace(Child(id), MARGINS_CENTRE, part, nullptr);
            MarginsInset(MARGINS_LEFT, r, width + kGap);
        }
        MarginsPlace(Child(PT_PARTY_DESCRIPTION), MARGINS_CENTRE | MARGINS_FILL_WIDTH, r, nullptr);
    }

    void LayTip(float* r, float* total) const
    {
        auto lay = [&](int32_t id) {
            const HFrame child = Child(id);
            // A child that was not made or is hidden takes no space, so the lines below it move
            // up.
            if (child == 0 || FrIsShown(child) == 0) return;
            MarginsLay(child, total != nullptr ? MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT
                                               : MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT,
                       r, total);
        };
        lay(PT_PARTY_NAME);
        lay(PT_PARTY_STATUS);
        // A gap one line high between the name and status and the details. It is counted when
        // measuring and when placing, so the two heights agree.
        MarginsLayInset(MARGINS_TOP, r, FrGetFontHeight(frame), total);
        for (const int32_t id : {PT_PARTY_SIZE, PT_PARTY_DISTRICT, PT_PARTY_DESCRIPTION}) lay(id);
    }

    // True reports the message as handled. Hover and placement act and still return false, leaving
    // the message for others.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        (void)out;
        *result = 0;
        switch (record->message) {
        case FR_MSG_MOUSE_DOWN:
            // A click only notifies the parent. The row does not select itself; its highlight
            // changes when PT_PARTY_MSG_SELECT comes back.
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr) UiNotifyButtonClick(this, m);
            return true;
        case FR_MSG_MOUSE_OVER:
            if (!tip) FrSendMsg(Child(PT_PARTY_HIGHLIGHT), GM_CTL_SELECTION_MSG_HOVER, arg != 0 ? 1 : 0, nullptr);
            return false;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n != nullptr && n->childId == PT_PARTY_DESCRIPTION && n->code == FR_NOTIFY_CONTROL + 2 && n->arg != 0) {
                auto* const text = reinterpret_cast<TArray<char16_t>*>(n->arg);
                // The filter works in place on the array the control passes, so an empty or
                // unallocated one is skipped. A preference above 3 is lowered to kTopFilterLevel.
                if (text->Count() != 0 && text->Data() != nullptr)
                    CtFilterText(std::min(PrefGetChatFilterLevel(), kTopFilterLevel), 1, text->Data());
            }
            return true;
        }
        case FR_MSG_PLACED:
            Place();
            return false;
        case FR_MSG_CLIENT_SIZE: {
            float r[4] = {};
            if (!MarginsClientRect(arg, r)) return true;
            if (tip) LayTip(r, nullptr);
            else LayList(r);
            return true;
        }
        case FR_MSG_MEASURE: {
            if (!tip) {
                if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                    // A list row takes the width offered and a fixed height, so none of its
                    // children need measuring.
                    m->size[0] = m->width;
                    m->size[1] = kRowHeight;
                }
                return true;
            }
            float r[4] = {};
            const FrMeasureMsg* const m = MarginsMeasureRect(arg, r);
            if (m == nullptr) return true;
            // An offer of 600 is cut to 400; one of 300 stays, and the texts are measured within
            // it.
            r[2] = std::min(r[2], kTipWidth);
            LayTip(r, m->size);
            // Widens the result to the capped offer, so a tooltip with short texts does not shrink
            // around them.
            m->size[0] = std::max(m->size[0], r[2]);
            return true;
        }
        case PT_PARTY_MSG_DESELECT:
        case PT_PARTY_MSG_SELECT:
            // Replaces the whole field, and only the colours depend on it, so no text is rebuilt.
            viewFlags = record->message == PT_PARTY_MSG_SELECT ? 1 : 0;
            if (const PyCliSearchEntry* e = Entry(); e != nullptr) Colours(*e);
            return true;
        case PT_PARTY_MSG_SIZE:
            // The own party's size enters into the fit, so this text can change while the entry
            // itself does not.
            if (const PyCliSearchEntry* e = Entry(); e != nullptr) SizeText(*e);
            return true;
        case PT_PARTY_MSG_NOTHING:
            return true;
        case PT_PARTY_MSG_REFRESH:
            Refresh();
            SetTip();
            return true;
        case PT_PARTY_MSG_REQUESTS:
            if (const auto* q = reinterpret_cast<const PtPartyRequests*>(arg); q != nullptr) {
                const uint32_t was = requestState;
                // Clear bits apply to the old state only, so a bit given in both set and clear
                // ends up set. From PT_REQUEST_OUT, setting IN and clearing OUT leaves IN alone.
                requestState = q->set | (requestState & ~q->clear);
                if (requestState != was) {
                    Icon();
                    SetTip();
                }
            }
            return true;
        case PT_PARTY_MSG_CHANGED:
            Changed(uint32_t(arg));
            return true;
        case UI_MSG_CHAT_FILTER:
            FrSendMsg(Child(PT_PARTY_DESCRIPTION), CTL_TEXTML_MSG_REFILTER, 0, nullptr);
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// The own entry stays grey and only gets lighter when selected; other entries are brighter in both
// states.
uint32_t PtPartyColour(bool own, bool selected)
{
    if (selected) return own ? 0xFFB4B4B4u : 0xFFFFEAB8u;
    return own ? 0xFFA0A0A0u : 0xFFF0F0F0u;
}

uint32_t PtPartyFit(bool own, uint32_t ownSize, uint32_t partySize, uint32_t limit)
{
    const uint32_t total = ownSize + partySize;
    // With a limit of 8 and an own party of 3, a party of 4 gives 0 (room left), 5 gives 1
    // (exactly full) and 6 gives 2 (too many). The own entry is always 0, since adding the party
    // to itself would count it twice.
    if (own || total < limit) return 0;
    return total == limit ? 1 : 2;
}

uint32_t PtPartySizeTextId(uint32_t fit, uint32_t column)
{
    // Both values index the table directly, so they must stay within its three rows and three
    // columns.
    ED_ASSERT(fit < 3 && column < 3);
    return kSizeTexts[fit][column];
}

uint32_t PtPartyDistrictTextId(bool same, bool secondTerritory)
{
    if (same) return secondTerritory ? kDistrictSame2 : kDistrictSame;
    return secondTerritory ? kDistrictOther2 : kDistrictOther;
}

uint32_t PtPartyLanguageTextId(uint32_t language, bool tip)
{
    // Language 8, for example, gives 57795 in the tooltip and 57804 in the list, while 11 is past
    // the tables and gives PT_NO_TEXT.
    if (language < kLanguageCount) return tip ? kTipLanguages[language] : kListLanguages[language];
    if (language == kLanguageOwnName) return tip ? kTipLanguage17 : kListLanguage17;
    return PT_NO_TEXT;
}

uint32_t PtPartyDescriptionLineId(uint32_t flags, bool own, bool flag4)
{
    // Bit 0 of the flags decides first; without it, neither ownership nor flag4 matters. With it,
    // the own entry's line takes precedence over the flag4 one.
    if ((flags & 1) == 0) return PT_PARTY_LINE;
    if (own) return PT_PARTY_LINE_OWN_FLAGGED;
    return flag4 ? PT_PARTY_LINE_FLAG4 : PT_PARTY_LINE_FLAGGED;
}

int32_t PtPartyIconCell(uint32_t requests)
{
    // Other bits are masked off, so they cannot turn a known state into the default. As cell 0 is
    // a real icon, "none" has to be -1.
    switch (requests & (PT_REQUEST_IN | PT_REQUEST_OUT)) {
    case PT_REQUEST_IN | PT_REQUEST_OUT: return 2;
    case PT_REQUEST_OUT: return 1;
    case PT_REQUEST_IN: return 0;
    default: return -1;
    }
}

uint32_t PtPartyStatusTextId(uint32_t requests)
{
    switch (requests & (PT_REQUEST_IN | PT_REQUEST_OUT)) {
    case PT_REQUEST_IN | PT_REQUEST_OUT: return PT_PARTY_STATUS_BOTH;
    case PT_REQUEST_IN: return PT_PARTY_STATUS_IN;
    case PT_REQUEST_OUT: return PT_PARTY_STATUS_OUT;
    default: return 0;
    }
}

std::u16string PtPartyLiteral(const char16_t* text, uint32_t capacity)
{
    std::u16string s;
    // Stops at the capacity, at a terminator or at once on null, so the text need not be
    // terminated.
    for (uint32_t i = 0; text != nullptr && i < capacity && text[i] != 0; ++i) s.push_back(text[i]);
    // An empty text stays empty and gets no tag of length 0.
    if (s.empty()) return s;
    // The count is in char16_t units and must match the text exactly, as it marks where the
    // literal run ends: "a<b>" becomes "<quote=4>a<b>".
    const std::string count = std::to_string(s.size());
    return u"<quote=" + std::u16string(count.begin(), count.end()) + u">" + s;
}

EncodedText PtPartySizeText(const PyCliSearchEntry& e, bool tip)
{
    const uint32_t limit = PtMissionPartyLimit();
    const uint32_t fit = PtPartyFit(IsOwn(e), PtPartySizeNoHenchmen(0), e.f4, limit);
    // With f5 zero both forms share column 0; otherwise the tooltip and the list have different
    // wordings.
    const uint32_t column = e.f5 == 0 ? 0 : tip ? 1 : 2;
    const EncodedText text = TextEncodeIdArgs(PtPartySizeTextId(fit, column), 1, e.f4, 2, limit, 3, e.f5, 0);
    return tip ? TextEncodeIdArgs(PT_PARTY_SIZE_TIP, 10, text, 0) : text;
}

EncodedText PtPartyDistrictText(const PyCliSearchEntry& e, bool tip)
{
    // The own entry is never marked as the same district, even when region and language both
    // match.
    const bool same = !IsOwn(e) && int32_t(e.f2) == MsCliGetDistrictRegion() && e.f3 == MsCliGetDistrictLanguage();
    const EncodedText language = TextEncodeId(PtPartyLanguageTextId(e.f3, tip));
    const EncodedText text =
        TextEncodeIdArgs(PtPartyDistrictTextId(same, PtIsSecondTerritory()), 10, language, 1, e.f2, 0);
    return tip ? TextEncodeIdArgs(PT_PARTY_DISTRICT_TIP, 10, text, 0) : text;
}

EncodedText PtPartyDescriptionText(const PyCliSearchEntry& e, bool tip)
{
    const uint32_t length = DescriptionLength(e);
    // Null tells Description to hide the child: there is neither a message nor the flag of bit 0
    // to show.
    if (length == 0 && (e.f7 & 1) == 0) return nullptr;
    const uint32_t line = PtPartyDescriptionLineId(e.f7, IsOwn(e), PyCliIsFlag4());
    // Flagged but without a message: the line stands alone, with no inner text.
    if (length == 0) return TextEncodeId(line);
    const std::u16string literal = PtPartyLiteral(e.message, length);
    // The message is made literal first, then wrapped for its form, and that result is placed in
    // the line chosen by the flags.
    const EncodedText inner =
        TextEncodeIdArgs(tip ? PT_PARTY_DESCRIPTION_TIP : PT_PARTY_DESCRIPTION_LIST, 7, literal.c_str(), 0);
    return TextEncodeIdArgs(line, 10, inner, 0);
}

uint32_t PtSearchPartyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchParty>::Proc(record, arg, out);
}

uint32_t PtSearchEntryRequests(uint32_t id)
{
    // The two tests are independent, so an entry can carry both bits, and 0 means no request in
    // either direction.
    return (PyCliIsSearchEntryA(id) ? PT_REQUEST_IN : 0u) | (PyCliIsSearchEntryB(id) ? PT_REQUEST_OUT : 0u);
}
