// AtnPartyList: the party list, its column header, categories and rows.
#include "Products/Kv/Windows/Compete/AtnPartyList.h"

#include <cstdio>
#include <set>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrBuild.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Compete/AtnList.h"

namespace {

// Shows the parties of one tournament round as rows inside category frames, under a shared column
// header. Target and grouping messages store the key, round and grouping; the rebuild message then
// re-reads the status, clears the categories and walks the client's party records by index, so it
// has to come last. Each party travels in a stack record from the list to its category and on to a
// new row, which turns it into texts at once and keeps just the display value. That value, 0 to 3
// for the two rows of a pair, decides the row's background, bracket and insets.
constexpr uint32_t kViewStyle = 0x8000;
constexpr uint32_t kHeaderStyle = 0x300;
constexpr uint32_t kRowsStyle = 0x1200;
constexpr uint32_t kNameStyle = 0x28000, kColumnStyle = 0x29000;
constexpr uint32_t kHeaderFont = 3;
constexpr uint32_t kHeaderTextStyle = 0x21000, kHeaderNameStyle = 0x20800;
constexpr uint32_t kTipMouseFlag = 16, kTipReference = 10, kTipAlignment = 3;
constexpr float kHeaderExtra = 6;
// Row drawing: the pair's background (solid, white at alpha 64 or 32) on
// layer 0 and the bracket on layer 2.
constexpr uint32_t kBackgroundMaterialFlags = 992;
constexpr uint32_t kBracketOp = 7, kBracketFlags = 0;
constexpr uint32_t kBackgroundLayer = 0, kBracketLayer = 2;
constexpr float kBackgroundInset = 4, kBracketWidth = 48, kBracketDrop = 3;
// Insets of a paired row: room on the left for the bracket, and a gap on the pair's outer edge.
constexpr float kPairLeft = 11, kPairEdge = 4;
// Row layout.
constexpr float kRowMargin = 4, kColumnGap = 2, kRankWidth = 40, kResultWidth = 100, kRecordWidth = 80, kScoreWidth = 80;
// Indexed directly by the result code, so the order matters. Codes 0 and 11 share the no-result
// text.
constexpr uint32_t kResultTexts[14] = {ATN_PARTY_TEXT_NO_RESULT, 61760, 61761, 61762, 61763, 63121, 63126,
                                       61764, 61765, 63123, 63122, ATN_PARTY_TEXT_NO_RESULT, 63125, 63247};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }


// The colour is sent by the address of this parameter, so the pointer is valid just for the
// duration of the send.
void SetColour(HFrame text, uint32_t colour) { FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr); }

// The column header ----------------------------------------------------------------------------

class CAtnPartyHeader : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        FrSetFont(frame, kHeaderFont);
        Column(ATN_PARTY_HEADER_RANK, kHeaderTextStyle, 59851, 61752);
        Column(ATN_PARTY_HEADER_NAME, kHeaderNameStyle, 59850, 61750);
        Column(ATN_PARTY_HEADER_SCORE, kHeaderTextStyle, 59853, 61751);
        Column(ATN_PARTY_HEADER_RECORD, kHeaderTextStyle, 59852, 61753);
        Column(ATN_PARTY_HEADER_RESULT, kHeaderTextStyle, 61754, 61755);
        FrCreate(frame, 0, ATN_PARTY_HEADER_BAR, UiCtlHeaderBarProc, 0, nullptr);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The tip's size is passed in bytes and includes the terminator: a text of 10 units gives (10
    // + 1) * 2 = 22. Calling this again for the same column sets the new words, which is how Type
    // changes the name column's tip.
    static void Tip(HFrame text, uint32_t tip)
    {
        FrSetMouseFlags(text, kTipMouseFlag, 0);
        const EncodedText words = TextEncodeId(tip);
        FrSetTip(text, UI_TIP_NARROW, UiTipProc, words, uint32_t((TextLength(words) + 1) * sizeof(uint16_t)));
        const float offset[2] = {0, 0};
        FrSetTipParams(text, kTipReference, kTipAlignment, offset);
    }

    void Column(int32_t id, uint32_t style, uint32_t text, uint32_t tip) const
    {
        const HFrame made = FrCreate(frame, style, id, CtlTextProc, 0, nullptr);
        CtlTextSetText(made, TextEncodeId(text));
        Tip(made, tip);
    }

    // Tournament type 1 has its own caption and tip for the name column; every other value uses
    // the pair set at attach. Both branches set both texts, so the header can be switched back and
    // forth as the target changes.
    void Type(uint32_t type) const
    {
        const HFrame name = Child(ATN_PARTY_HEADER_NAME);
        CtlTextSetText(name, TextEncodeId(type == 1 ? 59849 : 59850));
        Tip(name, type == 1 ? 61749 : 61750);
    }

    // Uses the same margin, gap and widths as CAtnPartyRow::OnClientSize, and the same
    // right-to-left order, so captions stand over their columns; change both together. A client
    // 600 wide leaves 592 after the margins, 550 after the rank column, and 550 - 102 - 82 - 82 =
    // 284 for the name.
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // The bar is placed before the margins are cut, so it spans the full width while the
        // captions are inset by 4.
        MarginsPlace(Child(ATN_PARTY_HEADER_BAR), MARGINS_BOTTOM | MARGINS_FILL_WIDTH, r, nullptr);
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, r, kRowMargin);
        MarginsSpec rank = {MARGINS_SPEC_WIDTH, kRankWidth, 0, 0, 0, 0, 0};
        MarginsPlace(Child(ATN_PARTY_HEADER_RANK), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &rank);
        MarginsInset(MARGINS_LEFT, r, kColumnGap);
        const std::pair<int32_t, float> right[] = {
            {ATN_PARTY_HEADER_RESULT, kResultWidth}, {ATN_PARTY_HEADER_RECORD, kRecordWidth}, {ATN_PARTY_HEADER_SCORE, kScoreWidth}};
        for (const auto& [id, width] : right) {
            MarginsSpec desc = {MARGINS_SPEC_WIDTH, width, 0, 0, 0, 0, 0};
            MarginsPlace(Child(id), MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, &desc);
            MarginsInset(MARGINS_RIGHT, r, kColumnGap);
        }
        MarginsPlace(Child(ATN_PARTY_HEADER_NAME), MARGINS_TOP | MARGINS_FILL_WIDTH, r, nullptr);
    }

    // Takes the offered width as it is and asks for one line of the header font plus 6.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->width;
        m->size[1] = FrGetFontHeight(frame) + kHeaderExtra;
    }
};

// A party row ------------------------------------------------------------------------------------

class CAtnPartyRow : public CtlInstanceOps {
public:
    // The pair position: 0 and 1 are the first and second row of one pair, 2 and 3 those of the
    // next. The initial 5 is outside that range, so a row that has had no Set call draws nothing
    // and has no insets.
    uint32_t display = 5;

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kNameStyle, ATN_PARTY_ROW_NAME, CtlTextProc, 0, nullptr);
        for (int32_t id = ATN_PARTY_ROW_RANK; id <= ATN_PARTY_ROW_RESULT; ++id) FrCreate(frame, kColumnStyle, id, CtlTextProc, 0, nullptr);
        FrSetMouseFlags(frame, 0, ~0u);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // A hidden column keeps its old text and colour, which does no harm because OnClientSize skips
    // it and leaves its width to the name.
    void Column(int32_t id, bool shown, EncodedText text, uint32_t colour) const
    {
        const HFrame child = Child(id);
        FrShow(child, shown ? 1 : 0);
        if (!shown) return;
        CtlTextSetText(child, text);
        SetColour(child, colour);
    }

    // Turns the record into texts and colours at once. Neither the record nor the party pointer is
    // kept, so both need to live just for the duration of the call; a later change to the party
    // shows up after the next rebuild.
    void Set(const AtnPartyRowRecord* r)
    {
        if (r == nullptr || r->party == nullptr) return;
        const MsCliTournGame& p = *r->party;
        display = r->display;
        // Under status 2 the list fills category 1 and then category 2, and the rows of category 2
        // are greyed to set them apart.
        const uint32_t colour = r->category == 2 && r->status == 2 ? ATN_PARTY_COLOUR_GREY : ATN_PARTY_COLOUR;
        // The server's words, cut to their rooms.
        char16_t name[32] = {}, tag[5] = {};
        // Copies at most 31 units of the name and 4 of the tag. The zero-filled buffers supply the
        // terminator, so a longer word is cut and still ends properly.
        for (size_t i = 0; i + 1 < std::size(name) && p.name[i] != 0; ++i) name[i] = p.name[i];
        for (size_t i = 0; i < std::size(p.tag) && p.tag[i] != 0 && i + 1 < std::size(tag); ++i) tag[i] = p.tag[i];
        EncodedText shown = tag[0] != 0 ? TextEncodeIdArgs(ATN_PARTY_TEXT_TAGGED, 7, static_cast<const char16_t*>(name), 8,
                                                           static_cast<const char16_t*>(tag), 0)
                                        : TextEncodeIdArgs(ATN_PARTY_TEXT_PLAIN, 7, static_cast<const char16_t*>(name), 0);
        // Wraps the text built above as argument 10 of a second text. A nonzero g17 adds its
        // number whatever the status; without one, the unnumbered form is used unless the status
        // is 0, where the bare name stays.
        if (p.g17 != 0) shown = TextEncodeIdArgs(ATN_PARTY_TEXT_NUMBERED, 10, shown, 1, p.g17, 0);
        else if (r->status != 0) shown = TextEncodeIdArgs(ATN_PARTY_TEXT_UNNUMBERED, 10, shown, 0);
        Column(ATN_PARTY_ROW_NAME, true, shown, colour);
        // Status 0 hides every column but the name.
        const bool open = r->status != 0;
        // Category 1 reads its figures from g11 to g16, the other categories from g5 to g10. The
        // last two entries are swapped against field order: s[4] is g16 or g10, s[5] is g15 or g9.
        const uint32_t s[6] = {
            r->category == 1 ? p.g11 : p.g5,  r->category == 1 ? p.g12 : p.g6, r->category == 1 ? p.g13 : p.g7,
            r->category == 1 ? p.g14 : p.g8,  r->category == 1 ? p.g16 : p.g10, r->category == 1 ? p.g15 : p.g9,
        };
        Column(ATN_PARTY_ROW_RANK, open, p.g19 != 0 ? TextEncodeIdArgs(ATN_PARTY_TEXT_RANK, 1, p.g19, 0) : TextEncodeId(ATN_PARTY_TEXT_UNRANKED),
               colour);
        // The first figure is a sum. In category 2, with g5 = 3, g8 = 1, g6 = 2 and g7 = 0, the
        // arguments are 4, 2 and 0.
        Column(ATN_PARTY_ROW_RECORD, open, TextEncodeIdArgs(ATN_PARTY_TEXT_RECORD, 1, s[0] + s[3], 2, s[1], 3, s[2], 0), colour);
        char digits[16];
        // Pads s[4] to at least three digits, so s[5] = 12 and s[4] = 7 give the arguments 12 and
        // "007". The largest 32-bit value has ten digits, so both 16-unit buffers hold it with the
        // terminator.
        std::snprintf(digits, sizeof digits, "%03u", s[4]);
        char16_t score[16] = {};
        for (size_t i = 0; digits[i] != 0; ++i) score[i] = char16_t(digits[i]);
        Column(ATN_PARTY_ROW_SCORE, open, TextEncodeIdArgs(ATN_PARTY_TEXT_SCORE, 1, s[5], 7, static_cast<const char16_t*>(score), 0), colour);
        Column(ATN_PARTY_ROW_RESULT, open, TextEncodeId(AtnPartyResultText(p.g20)), colour);
        // The display value affects the insets as well as the drawing, so both the size and the
        // content have to be invalidated.
        FrInvalidateSize(frame);
        FrInvalidate(frame);
    }

    // The first row of a pair draws for both rows; the second (1 or 3) and a row standing alone
    // add no content here.
    bool Draws() const { return display == 0 || display == 2; }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr || !Draws()) return;
        // Each layer is built just when its bit is set in the request.
        if ((build->layers & (1u << kBackgroundLayer)) != 0) {
            const float* const c = build->client;
            const uint32_t colour = (display == 0 ? 0x40FFFFFFu : 0x20FFFFFFu);
            const HGrMaterial material = GrBuildSolidMaterialEx(&colour, kBackgroundMaterialFlags, 0);
            // Reaches one client height beyond this row's c[1] edge to cover the partner, which
            // the list adds directly after it. With c[1] = 32 and c[3] = 60 the rectangle runs
            // from 4 to 60. This relies on both rows having the same height and on nothing being
            // inserted between them.
            const float rect[4] = {c[0] + kBackgroundInset, c[1] - (c[3] - c[1]), c[2] - kBackgroundInset, c[3]};
            const float uvSize[2] = {1, 1}, uvOrigin[2] = {0, 0};
            FrAddImage(frame, rect, material, uvSize, uvOrigin, kBackgroundLayer, nullptr);
            // A new material is made on every build, so the handle is closed here, after the image
            // has been added; without this each build would leak one.
            HandleCloseSafe(material);
        }
        if ((build->layers & (1u << kBracketLayer)) != 0) {
            const float* const f = build->frame;
            const float top = f[3] - kBracketDrop;
            // Spans both rows, measured from the frame rather than the client, and stops 3 short
            // at either end: a frame from 32 to 64 gives top = 61 and a lower end of 32 - 29 = 3.
            // It starts at the frame's left edge, in the room the left inset reserves.
            const float rect[4] = {f[0], f[1] - (top - f[1]), f[0] + kBracketWidth, top};
            const uint32_t texSize[2] = {64, 64};
            const float srcPos[2] = {16, 0}, srcSize[2] = {48, 64};
            FrAddTexture(frame, rect, UiCtlArtName(ATN_PARTY_BRACKET_ART).text, texSize, srcPos, srcSize, kBracketOp, kBracketFlags,
                         kBracketLayer, nullptr);
        }
    }

    // The two rows of a pair leave their gap on opposite sides: the second on index 1, the first
    // on index 3. Their shared edge gets none, so the pair's background and bracket run through
    // without a break.
    void OnQueryInsets(float* insets) override
    {
        if (insets == nullptr) return;
        if (display == 1 || display == 3) {
            insets[0] = kPairLeft;
            insets[1] = kPairEdge;
        } else if (display == 0 || display == 2) {
            insets[0] = kPairLeft;
            insets[3] = kPairEdge;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // All four sides are cut first; the rank then takes from the left, the other figures from
        // the right, and the name fills what remains, so it has to be placed last.
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP | MARGINS_BOTTOM, r, kRowMargin);
        auto shown = [&](int32_t id) { return FrIsShown(Child(id)) != 0; };
        if (shown(ATN_PARTY_ROW_RANK)) {
            MarginsSpec rank = {MARGINS_SPEC_WIDTH, kRankWidth, 0, 0, 0, 0, 0};
            MarginsPlace(Child(ATN_PARTY_ROW_RANK), MARGINS_LEFT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, r, &rank);
            MarginsInset(MARGINS_LEFT, r, kColumnGap);
        }
        const std::pair<int32_t, float> right[] = {
            {ATN_PARTY_ROW_RESULT, kResultWidth}, {ATN_PARTY_ROW_RECORD, kRecordWidth}, {ATN_PARTY_ROW_SCORE, kScoreWidth}};
        for (const auto& [id, width] : right) {
            if (!shown(id)) continue;
            MarginsSpec desc = {MARGINS_SPEC_WIDTH, width, 0, 0, 0, 0, 0};
            MarginsPlace(Child(id), MARGINS_RIGHT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH, r, &desc);
            MarginsInset(MARGINS_RIGHT, r, kColumnGap);
        }
        MarginsPlace(Child(ATN_PARTY_ROW_NAME), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override { UiMeasureFixedHeight32(this, reinterpret_cast<const FrMeasureMsg*>(arg)); }
};

// A category -------------------------------------------------------------------------------------

bool PrefOfKind(uint32_t kind, uint32_t* pref)
{
    if (kind == 1) *pref = ATN_PARTY_PREF_CATEGORY_1;
    else if (kind == 2) *pref = ATN_PARTY_PREF_CATEGORY_2;
    else return false;
    return true;
}

class CAtnPartyCategory : public CtlInstanceOps {
public:
    // The initial 3 has no preference, so a toggle that arrives before Setup is not stored.
    uint32_t kind = 3;

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kHeaderStyle, ATN_CATEGORY_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
        const HFrame rows = FrCreate(frame, kRowsStyle, ATN_CATEGORY_ROWS, CtlFrameListProc, 0, nullptr);
        FrSetMouseFlags(rows, 0, ~0u);
        FrSetMouseFlags(frame, 0, ~0u);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void Relayout() const
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Kinds 1 and 2 get a header with a caption and their remembered state. Any other kind, such
    // as the 0 used for status 0, hides the header and keeps its rows shown, since the user would
    // have no way to unfold them.
    void Setup(const AtnCategorySetup* setup)
    {
        if (setup == nullptr) return;
        kind = setup->kind;
        const HFrame header = Child(ATN_CATEGORY_HEADER);
        bool expanded = true;
        uint32_t pref = 0;
        if (kind != 0 && PrefOfKind(kind, &pref)) {
            FrShow(header, 1);
            const uint32_t label = kind == 1 ? ATN_PARTY_TEXT_CATEGORY_1
                                   : setup->status == 2 ? ATN_PARTY_TEXT_CATEGORY_2_RUNNING
                                                        : ATN_PARTY_TEXT_CATEGORY_2;
            FrSendMsg(header, UI_CTL_GROUP_MSG_SET_CAPTION, Ptr(TextEncodeId(label)), nullptr);
            // The flag stores "folded", the inverse of expanded, so a flag of 0 means the rows are
            // shown.
            expanded = PrefGetFlag(pref) == 0;
            FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, expanded ? 1 : 0, nullptr);
        } else {
            FrShow(header, 0);
        }
        FrShow(Child(ATN_CATEGORY_ROWS), expanded ? 1 : 0);
        Relayout();
    }

    // The row ignores its creation argument in OnAttach, so the SET message is what fills it. The
    // layout is requested after every row because the category's height grows with it.
    void Add(const AtnPartyRowRecord* r) const
    {
        const HFrame row = CtlFrameListAddFrame(Child(ATN_CATEGORY_ROWS), 0, 0, AtnPartyRowProc, Ptr(r));
        if (row != 0) FrSendMsg(row, ATN_PARTY_ROW_MSG_SET, Ptr(r), nullptr);
        Relayout();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != ATN_CATEGORY_HEADER || note->code != UI_CTL_GROUP_TOGGLED) return;
        const bool expanded = note->arg != 0;
        uint32_t pref = 0;
        // Rebuild destroys and recreates the categories, so the preference is what carries the
        // user's choice over. It is kept per kind, not per tournament or round.
        if (PrefOfKind(kind, &pref)) PrefSetFlag(pref, expanded ? 0 : 1);
        FrShow(Child(ATN_CATEGORY_ROWS), expanded ? 1 : 0);
        Relayout();
    }

    // Used for measuring: stacks the shown children and adds up their heights, so a folded
    // category measures as its header alone. OnClientSize differs in giving the rows all the
    // height left under the header.
    void Lay(float* r, float* total) const
    {
        for (const int32_t id : {ATN_CATEGORY_HEADER, ATN_CATEGORY_ROWS}) {
            const HFrame child = Child(id);
            if (child != 0 && FrIsShown(child) != 0) MarginsLay(child, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        const HFrame header = Child(ATN_CATEGORY_HEADER);
        if (header != 0 && FrIsShown(header) != 0) MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        const HFrame rows = Child(ATN_CATEGORY_ROWS);
        if (rows != 0 && FrIsShown(rows) != 0) MarginsPlace(rows, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); }, MARGINS_UNBOUNDED);
    }
};

// The list -----------------------------------------------------------------------------------------

class CAtnPartyList : public CtlInstanceOps {
public:
    // Status and grouping start at values that are safe to fill with: any nonzero grouping, such
    // as this 2, means server order.
    uint32_t round = 0;
    uint32_t status = 4;
    uint32_t grouping = 2;
    uint32_t key = 0;

    void OnAttach(const uintptr_t*) override
    {
        // Two views share the same area: one holds the category list with the column header, the
        // other the text shown when there are no parties. Rebuild shows one and hides the other.
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, ATN_PARTY_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
        if (const HFrame list = CtlViewGetContent(view)) FrAddProc(list, UiCtlPanelProc, 0);
        CtlViewSetHeader(view, 0, AtnPartyHeaderProc, 0);
        const CtlViewFrameDesc text = {0, CtlTextProc, 0};
        const HFrame empty = FrCreate(frame, kViewStyle, ATN_PARTY_EMPTY, UiCtlViewProc, Ptr(&text), nullptr);
        if (const HFrame content2 = CtlViewGetContent(empty)) FrAddProc(content2, UiCtlPanelProc, 0);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Categories() const { return CtlViewGetContent(Child(ATN_PARTY_VIEW)); }

    // Stores the new target and empties the list, but adds no rows; those come with the next
    // rebuild. The key and round are stored even if the tournament is unknown, in which case that
    // rebuild shows the empty text.
    void Target(const AtnPartyTarget* target)
    {
        if (target == nullptr) return;
        key = target->key;
        round = target->round;
        FrSendMsg(Categories(), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        const MsCliTournament* const t = MsCliGetTournament(key);
        if (t == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "AtnPartyList: no tournament %u", key);
            return;
        }
        FrSendMsg(CtlViewGetHeader(Child(ATN_PARTY_VIEW)), ATN_PARTY_HEADER_MSG_TYPE, t->type, nullptr);
    }

    // Makes the category frame when the lookup finds none and sends its setup before the first
    // row. Setup is not repeated for an existing frame, so a changed status reaches the caption
    // just by way of Rebuild's clear.
    void Add(uint32_t category, uint32_t display, const MsCliTournGame* party) const
    {
        const HFrame list = Categories();
        HFrame frameOf = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, category, &frameOf);
        if (frameOf == 0) {
            frameOf = CtlFrameListAddFrame(list, 0, int32_t(category), AtnPartyCategoryProc, 0);
            const AtnCategorySetup setup = {category, status};
            if (frameOf != 0) FrSendMsg(frameOf, ATN_CATEGORY_MSG_SETUP, Ptr(&setup), nullptr);
        }
        const AtnPartyRowRecord record = {category, status, display, party};
        if (frameOf != 0) FrSendMsg(frameOf, ATN_CATEGORY_MSG_ADD, Ptr(&record), nullptr);
    }

    // The first index without a party ends the walk. Category 1 leaves out parties whose g18 is 0;
    // the other categories take them all.
    void ServerOrder(uint32_t category) const
    {
        for (uint32_t i = 0;; ++i) {
            const MsCliTournGame* const p = MsCliGetTournamentGame(key, round, i);
            if (p == nullptr) break;
            if (category == 1 && p->g18 == 0) continue;
            Add(category, ATN_PARTY_ALONE, p);
        }
    }

    // Mutual opponents together, lower index first, pairs alternating
    // between display values 0/1 and 2/3; then every party without one.
    void Paired(uint32_t category) const
    {
        // With 0 and 3 naming each other, 2 and 4 likewise and 1 without an opponent, the rows
        // come out as 0, 3, 2, 4, 1 with display values 0, 1, 2, 3 and alone. The set done keeps 3
        // and 4 from being added again when the walk reaches them.
        std::set<uint32_t> done, alone;
        uint32_t v = 0;
        for (uint32_t i = 0;; ++i) {
            const MsCliTournGame* const p = MsCliGetTournamentGame(key, round, i);
            if (p == nullptr) break;
            if ((category == 1 && p->g18 == 0) || done.count(i) != 0) continue;
            if (p->g4 != -1) {
                const uint32_t o = uint32_t(p->g4);
                // The -1 for "no opponent" is already ruled out. Another negative value, the
                // party's own index or an index without a party yields null, which is logged, and
                // the party is listed alone.
                const MsCliTournGame* const po = p->g4 >= 0 && o != i ? MsCliGetTournamentGame(key, round, o) : nullptr;
                if (po == nullptr) {
                    LogMsg(LOG_LEVEL_WARNING, "AtnPartyList: party %u names opponent %d, which is no party", i, p->g4);
                } else if (po->g4 == int32_t(i) && !(p->g20 == 5 && po->g20 == 5) && !(category == 1 && po->g18 == 0)) {
                    // (An inactive opponent stays out of category 1 as well.)
                    Add(category, v, p);
                    Add(category, v + 1, po);
                    done.insert(i);
                    done.insert(o);
                    // Flips once per pair, not per row, so neighbouring pairs get different
                    // background strengths.
                    v = v == 0 ? 2 : 0;
                    continue;
                }
            }
            alone.insert(i);
        }
        // Held back until all pairs are placed, since a single row between two partners would
        // break the drawing of the first. The set yields them in ascending index order.
        for (const uint32_t i : alone)
            if (const MsCliTournGame* const p = MsCliGetTournamentGame(key, round, i)) Add(category, ATN_PARTY_ALONE, p);
    }

    void Fill(uint32_t category) const
    {
        if (grouping != 0) ServerOrder(category);
        else Paired(category);
    }

    void Rebuild()
    {
        const HFrame view = Child(ATN_PARTY_VIEW);
        // Clearing comes first so that Add creates fresh categories, which then receive the new
        // status.
        FrSendMsg(Categories(), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        uint32_t n = MsCliGetTournamentGameCount(key, round);
        const MsCliTournament* const t = MsCliGetTournament(key);
        if (t == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "AtnPartyList: no tournament %u to rebuild", key);
            n = 0;
            status = 4;
        } else {
            // Has to be settled before any Add, which copies the status into the category setup
            // and into every row record.
            status = AtnTournamentStatus(*t);
        }
        // In status 0 the rows show just their names, so the column captions are hidden too.
        CtlViewShowHeader(view, n != 0 && status != 0 ? 1 : 0);
        if (n != 0) {
            // Under status 2 a party with nonzero g18 appears twice, in category 1 and again in
            // category 2, which lists every party in server order whatever the grouping. The
            // default branch, status 3 for example, puts all parties into category 2 and follows
            // the grouping.
            switch (status) {
            case 0: ServerOrder(0); break;
            case 1: Fill(1); break;
            case 2:
                Fill(1);
                ServerOrder(2);
                break;
            default: Fill(2); break;
            }
        }
        FrShow(view, n != 0 ? 1 : 0);
        const HFrame empty = Child(ATN_PARTY_EMPTY);
        FrShow(empty, n == 0 ? 1 : 0);
        if (n == 0) CtlTextSetText(CtlViewGetContent(empty), TextEncodeId(status == 0 ? ATN_PARTY_TEXT_EMPTY_OPEN : ATN_PARTY_TEXT_EMPTY));
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        for (const int32_t id : {ATN_PARTY_VIEW, ATN_PARTY_EMPTY}) {
            // Each view gets its own copy of the rectangle, as both are to fill the whole client.
            float each[4] = {r[0], r[1], r[2], r[3]};
            MarginsPlace(Child(id), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, each, nullptr);
        }
    }
};

} // namespace

// Codes past the table's end, 14 and up, give the no-result text instead of reading beyond it;
// code 9 gives 63123.
uint32_t AtnPartyResultText(uint32_t code) { return code < std::size(kResultTexts) ? kResultTexts[code] : ATN_PARTY_TEXT_NO_RESULT; }

uint32_t AtnPartyListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CAtnPartyList>::Get(record);
        switch (record->message) {
        case ATN_PARTY_MSG_REBUILD: list->Rebuild(); return 0;
        case ATN_PARTY_MSG_TARGET: list->Target(reinterpret_cast<const AtnPartyTarget*>(arg)); return 0;
        // Just stores the value; the rows keep their order until a rebuild message follows.
        case ATN_PARTY_MSG_GROUPING: list->grouping = uint32_t(arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnPartyList>::Proc(record, arg, out);
}

uint32_t AtnPartyHeaderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && record->message == ATN_PARTY_HEADER_MSG_TYPE) {
        UiCtlInstance<CAtnPartyHeader>::Get(record)->Type(uint32_t(arg));
        return 0;
    }
    return UiCtlInstance<CAtnPartyHeader>::Proc(record, arg, out);
}

uint32_t AtnPartyCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const category = UiCtlInstance<CAtnPartyCategory>::Get(record);
        switch (record->message) {
        // Shares the ADD handler, so its argument must point to an AtnPartyRowRecord as well.
        case FR_MSG_CONTROL:
        case ATN_CATEGORY_MSG_ADD: category->Add(reinterpret_cast<const AtnPartyRowRecord*>(arg)); return 0;
        case ATN_CATEGORY_MSG_CLEAR: FrSendMsg(category->Child(ATN_CATEGORY_ROWS), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr); return 0;
        case ATN_CATEGORY_MSG_SETUP: category->Setup(reinterpret_cast<const AtnCategorySetup*>(arg)); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnPartyCategory>::Proc(record, arg, out);
}

uint32_t AtnPartyRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && record->message == ATN_PARTY_ROW_MSG_SET) {
        UiCtlInstance<CAtnPartyRow>::Get(record)->Set(reinterpret_cast<const AtnPartyRowRecord*>(arg));
        return 0;
    }
    return UiCtlInstance<CAtnPartyRow>::Proc(record, arg, out);
}
