// GmStylist: the stylist window, its option pickers, cells and preview
// (see the header).
//
// The current appearance is the own character's appearance word. A word
// from the server whose profession has no appearance table (outside 1-10)
// gives counts of 0: the pickers show one cell and nothing is drawn at
// random.
#include "Products/Kv/GameView/GmStylist.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTabard.h"

namespace {

// Ids passed to GcGetFeatureCount. The two kinds are not interchangeable: a change of sex takes
// 102, and any other change takes 101 while one remains.
constexpr uint32_t kCredit101 = 101;
constexpr uint32_t kCredit102 = 102;
constexpr uint32_t kApplySound = 144759;
// The item type whose equipment slot PreviewShow looks up when the preview has to leave the helmet
// off.
constexpr uint32_t kHelmType = 16;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The 1-second opacity animation of the pickers and the preview.
struct Anim {
    // A default Anim has duration 0, so Value() answers `to` and the division is not reached.
    float elapsed = 0, duration = 0, from = 0, to = 0;
    // Linear, with elapsed capped at duration: from 0 to 1 over 1 second, 0.25 seconds gives 0.25,
    // and a late tick at 1.3 gives exactly 1 rather than overshooting.
    float Value() const { return duration > 0 ? from + (to - from) * std::min(elapsed, duration) / duration : to; }
};

// UiPlaySound takes a file name, so the numeric file id is turned into one in a local buffer
// first.
void PlaySound(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    UiPlaySound(name, 0);
}

} // namespace

// Rules ------------------------------------------------------------------------------------

uint32_t GmStylistSetField(uint32_t word, uint32_t field, uint32_t value)
{
    // Packing all ones into a field yields exactly that field's bits, so the mask follows
    // CharCliPackCharField's layout and no shift or width is repeated here. The old bits must be
    // cleared before the OR, or the old and new values would merge.
    const uint32_t mask = CharCliPackCharField(0xFFFFFFFFu, field);
    return (word & ~mask) | CharCliPackCharField(value, field);
}

// Starts from the current word, so whatever is not chosen, such as the profession, passes through
// unchanged. An argument beyond its field's range leaves that field as it was, which lets a caller
// skip a field by passing a large value.
uint32_t GmStylistPackAppearance(uint32_t current, uint32_t hairStyle, uint32_t hairColour, uint32_t skinColour,
                                 uint32_t face, uint32_t height, uint32_t sexChange)
{
    uint32_t word = current;
    if (hairStyle < 64) word = GmStylistSetField(word, GM_FIELD_HAIR_STYLE, hairStyle);
    if (hairColour < 32) word = GmStylistSetField(word, GM_FIELD_HAIR_COLOUR, hairColour);
    if (skinColour < 32) word = GmStylistSetField(word, GM_FIELD_SKIN, skinColour);
    if (face < 32) word = GmStylistSetField(word, GM_FIELD_FACE, face);
    // Choices run from 0 to 15 with 8 in the middle, while the word stores the signed offset.
    // Choice 3 becomes -5, whose low four bits are 11; CurrentHeight reads that back as (11 + 8) &
    // 15 = 3.
    if (height < 16) word = GmStylistSetField(word, GM_FIELD_HEIGHT, (height % 16) - 8);
    // Any nonzero sexChange flips the sex held in the word; it is a toggle and not the sex wanted.
    // Applying this function to its own result with sexChange set would flip it back.
    if (sexChange != 0)
        word = GmStylistSetField(word, GM_FIELD_SEX, CharCliUnpackCharField(word, GM_FIELD_SEX) == 0 ? 1 : 0);
    return word;
}

// Swaps a hair style listed for the word's profession and sex for another one, and returns other
// words untouched. Rebuild calls it for the hair colour cells alone, so it alters what those cells
// show and not the style the player has chosen.
uint32_t GmStylistFixHairPreview(uint32_t word)
{
    struct Row {
        uint32_t profession, sex;
        std::vector<uint32_t> styles;
        uint32_t replacement;
    };
    // Each row reads profession, sex, styles to replace, replacement. For profession 3 and sex 0,
    // style 7 becomes 3, while style 9 is not listed and stays. The table is static so that its
    // vectors are built once.
    static const Row kRows[] = {
        {4, 0, {19}, 15},
        {3, 0, {0, 4, 5, 6, 7, 8, 17, 18, 19}, 3},
        {3, 1, {4}, 3},
        {1, 0, {0, 1, 21}, 3},
        {1, 1, {20}, 10},
        {2, 0, {17, 20}, 4},
        {2, 1, {22}, 2},
        {10, 0, {1}, 0},
        {10, 1, {6}, 3},
        {8, 0, {2}, 3},
        {9, 0, {3}, 2},
    };
    const uint32_t profession = CharCliUnpackCharField(word, GM_FIELD_PROFESSION);
    const uint32_t sex = CharCliUnpackCharField(word, GM_FIELD_SEX);
    const uint32_t style = CharCliUnpackCharField(word, GM_FIELD_HAIR_STYLE);
    // The first matching row ends the search and its replacement is not looked up again, so a
    // replacement must not itself be a listed style for the same profession and sex.
    for (const Row& r : kRows)
        if (r.profession == profession && r.sex == sex && std::count(r.styles.begin(), r.styles.end(), style) != 0)
            return GmStylistSetField(word, GM_FIELD_HAIR_STYLE, r.replacement);
    return word;
}

// One step past the end goes round to 0, and anything further is clamped: with maximum 15, 16
// gives 0 and 20 gives 15. Stepping down from 0 wraps the unsigned value to 0xFFFFFFFF, which
// clamps to the maximum.
uint32_t GmStylistWrap(uint32_t index, uint32_t maximum)
{
    if (index == maximum + 1) return 0;
    return index > maximum ? maximum : index;
}

// Picks the kind of credit and does not promise that one is left: with no 101 remaining it answers
// 102 even if that count is 0 too. AskApply and Confirmed therefore check the count of the kind
// they get back.
uint32_t GmStylistCreditKind(uint32_t sexChange, uint32_t remaining101)
{
    return sexChange != 0 || remaining101 == 0 ? kCredit102 : kCredit101;
}

// 87540 is used while either kind of credit remains, and 87739 when both counts are 0.
uint32_t GmStylistInfoText(uint32_t remaining101, uint32_t remaining102)
{
    return remaining101 != 0 || remaining102 != 0 ? 87540 : 87739;
}

// 87542 goes with paying by 102: a sex change, or no 101 left while a 102 is. With both counts at
// 0 and no sex change the text stays 87541, although GmStylistCreditKind answers 102 for the same
// input.
uint32_t GmStylistCostText(uint32_t sexChange, uint32_t remaining101, uint32_t remaining102)
{
    return sexChange != 0 || (remaining101 == 0 && remaining102 != 0) ? 87542 : 87541;
}

namespace {
// Guards the per-profession lookups below, since the profession comes from an appearance word and
// can lie outside the tables.
bool ProfessionKnown(uint32_t profession) { return profession >= 1 && profession <= 10; }
// Adds up the table's entries for values 0, 1 and 2 of a field. Counts of 4, 3 and 2, for
// instance, would give 9 choices.
uint32_t Sets(uint32_t field, uint32_t profession, uint32_t sex)
{
    uint32_t n = 0;
    for (uint32_t v = 0; v < 3; ++v) n += ConstCharGetAppearanceValue(field, v, profession, sex);
    return n;
}
} // namespace

// The upper bounds for choosing by hand: ComputeMaxima sizes the pickers from them and the Set
// functions wrap against them. The initialiser is positional, so its order must follow the members
// of GmStylistCounts.
GmStylistCounts GmStylistMaxCounts(uint32_t profession, uint32_t sex)
{
    if (!ProfessionKnown(profession) || sex > 1) return {};
    return {Sets(0, profession, sex), ConstCharIndexCount2(profession, sex), ConstGetStyleCountA(profession),
            ConstGetStyleCountB(profession)};
}

// The ranges for random draws, summed from the appearance table for all four fields, unlike the
// maxima above, which take three of theirs from other lookups. The two sets may differ, so a drawn
// value still passes through the wrap of the Set functions.
GmStylistCounts GmStylistRandomCounts(uint32_t profession, uint32_t sex)
{
    if (!ProfessionKnown(profession) || sex > 1) return {};
    return {Sets(0, profession, sex), Sets(2, profession, sex), Sets(1, profession, sex), Sets(7, profession, sex)};
}

// Writes the rectangle to draw the border in and returns the border's texture file. A selected
// cell's border reaches 4 units outside it on each side: {0, 0, 84, 84} becomes {-4, -4, 88, 88}.
// An unselected cell keeps its own rectangle.
uint32_t GmStylistCellBorder(uint32_t selected, const float* rect, float* out)
{
    const float grow = selected != 0 ? 4.0f : 0.0f;
    out[0] = rect[0] - grow;
    out[1] = rect[1] - grow;
    out[2] = rect[2] + grow;
    out[3] = rect[3] + grow;
    return selected != 0 ? GM_CELL_BORDER_SELECTED : GM_CELL_BORDER;
}

// Cell ---------------------------------------------------------------------------------------

namespace {

// What a cell remembers about itself. The colour, word and opacity are kept as well as being sent
// to the doll, so the GET messages can answer even when the doll could not be created.
struct CCell : public CtlInstanceOps {
    HFrame doll = 0;
    uint32_t index = 0;
    uint32_t selected = 0;
    uint32_t colour = GM_CELL_COLOUR;
    uint32_t word = 0;
    float opacity = 0;
};

// Derives the colour from `selected`, so that must be set first. The colour is stored before the
// doll is checked, which keeps GM_CELL_MSG_GET_COLOUR right for a cell without one.
void CellColour(CCell* c)
{
    c->colour = c->selected != 0 ? GM_CELL_COLOUR_SELECTED : GM_CELL_COLOUR;
    if (c->doll == 0) return;
    GmDollFloorColour floor{};
    // The colour is split lowest byte first: 0x44332211 would fill the bytes as 0x11, 0x22, 0x33,
    // 0x44.
    for (uint32_t i = 0; i < 4; ++i) floor.bytes[i] = uint8_t(c->colour >> (8 * i));
    floor.jump = 1;
    FrSendMsg(c->doll, GM_DOLL_MSG_FLOOR_COLOUR, Ptr(&floor), nullptr);
}

} // namespace

namespace {

// A stylist cell: one look of the picker's strip.
class CCellCtl : public CCell {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param)
    {
        CCell* const c = this;
        // The creation record: {index, framing preset}.
        const auto* p = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        // The record is a local array in GmPickerMakeCells, so its values are copied out here and
        // the pointer is not kept. Without a record the cell falls back to its child id as index
        // and, below, to framing preset 14.
        c->index = p != nullptr ? p[0] : uint32_t(FrGetChildId(c->frame));
        c->doll = FrCreate(c->frame, uint32_t(FR_STYLE_FILL) | uint32_t(GM_DOLL_STYLE_FLOOR), 0, GmDollProc, 0, nullptr);
        if (c->doll != 0) {
            FrSetMouseFlags(c->doll, 0, FR_MOUSE_DEFAULT);
            const GmDollFraming framing{0, 0, p != nullptr ? p[1] : 14};
            FrSendMsg(c->doll, GM_DOLL_MSG_FRAMING, Ptr(&framing), nullptr);
        }
        // Comes after the doll is created, because the floor colour is sent to it.
        CellColour(c);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        CCell* const c = this;
        switch (record->message) {
        case FR_MSG_BUILD: {
            const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
            // The border belongs to layer bit 0x01 alone; a build for other layers counts as
            // handled and adds nothing.
            if (build == nullptr || (build->layers & 0x01) == 0) return true;
            float rect[4];
            const uint32_t file = GmStylistCellBorder(c->selected, build->client, rect);
            char16_t name[FILE_ID_NAME_CHARS] = {};
            FileIdName(file, name);
            const uint32_t size[2] = {32, 32};
            FrAddTextureBorder(c->frame, rect, name, size, 7, 26, 0, nullptr);
            return true;
        }
        case FR_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                m->size[0] = GM_CELL_SIZE;
                m->size[1] = GM_CELL_SIZE;
            }
            return true;
        case FR_MSG_MOUSE_DOWN:
            // The cell reports the press with its index but does not mark itself. The mark comes
            // back as GM_CELL_MSG_SELECTED once the owner has accepted the choice.
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == 0)
                FrNotifyParent(c->frame, GM_PICKER_NOTIFY_CHOSEN, c->index, 0);
            return true;
        case FR_MSG_CHILD_NOTIFY: {
            // The doll covers the cell and takes the left button itself: its
            // press is the cell's.
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n != nullptr && n->frame == c->doll && n->code == GM_DOLL_NOTIFY_BUTTON) {
                const auto* m = reinterpret_cast<const FrMouseRecord*>(n->arg);
                if (m != nullptr && m->button == 0) FrNotifyParent(c->frame, GM_PICKER_NOTIFY_CHOSEN, c->index, 0);
                return true;
            }
            return false;
        }
        case GM_DOLL_MSG_APPEARANCE:
            // The word is kept for GM_CELL_MSG_GET_WORD and then handed to the doll, which does
            // the drawing.
            c->word = uint32_t(arg);
            if (c->doll != 0) FrSendMsg(c->doll, GM_DOLL_MSG_APPEARANCE, arg, nullptr);
            return true;
        case GM_DOLL_MSG_OPACITY:
            // The argument is the address of a float in the sender's frame, so the value is copied
            // here. The doll receives the same address and has to read it within the call.
            if (arg != 0) c->opacity = *reinterpret_cast<const float*>(arg);
            if (c->doll != 0) FrSendMsg(c->doll, GM_DOLL_MSG_OPACITY, arg, nullptr);
            return true;
        case GM_DOLL_MSG_VIEW:
        case GM_DOLL_MSG_ITEM:
        case GM_DOLL_MSG_SLOT:
            if (c->doll != 0) FrSendMsg(c->doll, record->message, arg, nullptr);
            return true;
        case GM_CELL_MSG_SELECTED:
            // Any nonzero argument is stored as 1. The floor colour and the doll's flag are
            // updated at once, but the border is made in FR_MSG_BUILD, so the frame is invalidated
            // to have it built again with the new size and texture.
            c->selected = arg != 0 ? 1 : 0;
            CellColour(c);
            if (c->doll != 0) FrSendMsg(c->doll, GM_DOLL_MSG_FLAG, c->selected, nullptr);
            FrInvalidate(c->frame);
            return true;
        case GM_CELL_MSG_GET_COLOUR:
            if (out != nullptr) *static_cast<uint32_t*>(out) = c->colour;
            *result = c->colour;
            return true;
        case GM_CELL_MSG_GET_OPACITY:
            if (out != nullptr) *static_cast<float*>(out) = c->opacity;
            return true;
        case GM_CELL_MSG_GET_WORD:
            if (out != nullptr) *static_cast<uint32_t*>(out) = c->word;
            *result = c->word;
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmStylistCellProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCellCtl>::Proc(record, arg, out);
}

// Picker -----------------------------------------------------------------------------------

namespace {

// The strip's frame list lays its cells out left to right, each 84 x 84,
// centred in the strip's height, and measures them as one row.
void LayoutStrip(const HFrame* entries, uint32_t count, const FrClientSizeMsg* size)
{
    // Centres the row, but not above the top edge: a strip 100 high puts the 84 high cells at 8,
    // while one 60 high would give -12 and gets 0.
    const float y = std::max(0.0f, (size->height - GM_CELL_SIZE) / 2);
    for (uint32_t i = 0; i < count; ++i) {
        const float pos[2] = {float(i) * GM_CELL_SIZE, y};
        const float extent[2] = {GM_CELL_SIZE, GM_CELL_SIZE};
        FrSetPos(entries[i], pos, extent);
    }
}

// The strip reports its full width, which may exceed the view's; the view then scrolls it. Five
// cells measure 420 by 84.
void MeasureStrip(const HFrame*, uint32_t count, const FrMeasureMsg* measure)
{
    measure->size[0] = float(count) * GM_CELL_SIZE;
    measure->size[1] = GM_CELL_SIZE;
}

// The cells are not direct children of the picker: they sit in the frame list that is the content
// of its view. Returns 0 while the view does not exist, and callers check for that.
HFrame StripList(HFrame picker)
{
    const HFrame view = FrGetChildById(picker, GM_PICKER_ICONS);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

struct CPicker : public CtlInstanceOps {
    // -1 means nothing is selected. The value is kept when the cells are made anew, so for a while
    // it can name a cell that no longer exists.
    int32_t selected = -1;
    // The highest index and not a count: the strip has highest + 1 cells, so it holds at least
    // one.
    uint32_t highest = 0;
    // The field of the appearance word that this picker varies from cell to cell; all the other
    // fields come from `base`.
    uint32_t field = 0;
    uint32_t base = 0;
    uint32_t framing = 14;
    int32_t pendingScroll = -1;  // a cell to show once the strip has its scroll bar
    Anim anim;
};

HFrame Cell(const CPicker* p, uint32_t i) { return GmStylistPickerCell(p->frame, i); }

// Replaces the cells, which start unselected and without a look. The selection is marked again if
// it still fits. The looks come from Rebuild, so whoever changes the highest index has to send a
// base or a rebuild afterwards.
void Recreate(CPicker* p, uint32_t highest)
{
    p->highest = highest;
    GmPickerMakeCells(p->frame, highest + 1, p->framing);
    if (p->selected >= 0 && uint32_t(p->selected) <= highest)
        FrSendMsg(Cell(p, uint32_t(p->selected)), GM_CELL_MSG_SELECTED, 1, nullptr);
}

// Dresses each cell in the base word with its own index put into the picker's field, then starts
// the fade from invisible. Cell 5 of the hair style picker shows the base appearance with hair
// style 5.
void Rebuild(CPicker* p)
{
    for (uint32_t i = 0; i <= p->highest; ++i) {
        const HFrame cell = Cell(p, i);
        if (cell == 0) continue;
        // The same ranges as in GmStylistPackAppearance: 64 values for hair style, 32 for the
        // others. An index beyond its field cannot be packed, so such a cell shows value 0.
        const uint32_t limit = p->field == GM_FIELD_HAIR_STYLE ? 64 : 32;
        uint32_t word = GmStylistSetField(p->base, p->field, i < limit ? i : 0);
        // Done after the colour is set, since the fix looks at the profession, sex and style
        // already in the word and leaves the colour alone.
        if (p->field == GM_FIELD_HAIR_COLOUR) word = GmStylistFixHairPreview(word);
        FrSendMsg(cell, GM_DOLL_MSG_APPEARANCE, word, nullptr);
        const GmDollView view{3, 1};
        FrSendMsg(cell, GM_DOLL_MSG_VIEW, Ptr(&view), nullptr);
        float zero = 0;
        FrSendMsg(cell, GM_DOLL_MSG_OPACITY, Ptr(&zero), nullptr);
    }
    p->anim = {0, 1.0f, 0, 1.0f};
    // A fade from an earlier rebuild may still be running. Its timer is dropped so that the new
    // fade starts with a single one.
    FrKillTimer(p->frame, 0);
    FrSetTimer(p->frame, 0, GM_PICKER_TICK);
}

// One step of the fade. The timer is set again after each step until the full duration has passed;
// because Value() is capped, the last step leaves the cells at exactly 1.
void Tick(CPicker* p, float elapsed)
{
    p->anim.elapsed += elapsed;
    float value = p->anim.Value();
    for (uint32_t i = 0; i <= p->highest; ++i)
        if (const HFrame cell = Cell(p, i); cell != 0) FrSendMsg(cell, GM_DOLL_MSG_OPACITY, Ptr(&value), nullptr);
    if (p->anim.elapsed < p->anim.duration) FrSetTimer(p->frame, 0, GM_PICKER_TICK);
}

void ScrollTo(CPicker* p, uint32_t index)
{
    // The strip's scroll bar exists only once a layout found the cells
    // wider than the strip; until then the cell waits for that layout.
    const HFrame view = FrGetChildById(p->frame, GM_PICKER_ICONS);
    if (view == 0) return;
    // The cell's rectangle within the content, in the coordinates LayoutStrip uses: index 2 spans
    // 168 to 252.
    const float rect[4] = {float(index) * GM_CELL_SIZE, 0, float(index + 1) * GM_CELL_SIZE, GM_CELL_SIZE};
    CtlViewScrollIntoView(view, rect);
    // Without a scroll bar the request is remembered and tried again on CTL_VIEW_SIZE_CHANGED.
    // There is one pending place, so a later request replaces an earlier one.
    p->pendingScroll = FrGetChildById(view, CTL_VIEW_HBAR) != 0 ? -1 : int32_t(index);
}

} // namespace

HFrame GmPickerCreateStrip(HFrame picker)
{
    const CtlViewFrameDesc content{0, CtlFrameListProc, 0};
    const HFrame view = FrCreate(picker, GM_PICKER_ICONS_STYLE, GM_PICKER_ICONS, UiCtlViewProc, Ptr(&content), u"Icons");
    if (const HFrame list = StripList(picker); list != 0) {
        // The list gets its layout and measure functions before any cell is added, so the cells
        // are arranged by them from the start.
        FrSendMsg(list, CTL_FRAMELIST_MSG_LAYOUT_FN, reinterpret_cast<uintptr_t>(&LayoutStrip), nullptr);
        FrSendMsg(list, CTL_FRAMELIST_MSG_MEASURE_FN, reinterpret_cast<uintptr_t>(&MeasureStrip), nullptr);
    }
    FrApplyForm(picker, u"GmView-StylistOptions");
    return view;
}

// Replaces all cells. The index is passed both as the entry's id, by which GmStylistPickerCell
// finds the cell later, and in the creation record, from which the cell takes the number it
// reports.
void GmPickerMakeCells(HFrame picker, uint32_t count, uint32_t framing)
{
    const HFrame list = StripList(picker);
    if (list == 0) return;
    FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t create[2] = {i, framing};
        CtlFrameListAddFrame(list, 0, int32_t(i), GmStylistCellProc, Ptr(create));
    }
}

HFrame GmStylistPickerCell(HFrame picker, uint32_t index)
{
    const HFrame list = StripList(picker);
    return list != 0 ? FrGetChildById(list, int32_t(index)) : 0;
}

// Unmarks the old cell before marking the new one. The order matters when both are the same: the
// cell ends up selected, where the reverse would leave it unmarked. An index without a cell is
// skipped.
void GmPickerMoveSelection(HFrame picker, int32_t from, uint32_t to)
{
    if (from >= 0)
        if (const HFrame old = GmStylistPickerCell(picker, uint32_t(from)); old != 0)
            FrSendMsg(old, GM_CELL_MSG_SELECTED, 0, nullptr);
    if (const HFrame cell = GmStylistPickerCell(picker, to); cell != 0) FrSendMsg(cell, GM_CELL_MSG_SELECTED, 1, nullptr);
}

// A cell's notice reaches the picker wrapped: the view sends FR_NOTIFY_CONTROL, whose argument
// points to the list's entry notice, and that holds the cell's code and index. Returns 1 for a
// chosen cell; otherwise returns 0 and leaves *index untouched.
uint32_t GmPickerCellChosen(const FrNotifyRecord* n, uint32_t* index)
{
    if (n == nullptr || n->childId != GM_PICKER_ICONS || n->code != FR_NOTIFY_CONTROL || n->arg == 0) return 0;
    const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
    if (entry->code != GM_PICKER_NOTIFY_CHOSEN) return 0;
    *index = uint32_t(entry->arg);
    return 1;
}

namespace {

// The stylist's picker: the strip of looks, one of them selected.
class CPickerCtl : public CPicker {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param)
    {
        CPicker* const p = this;
        // The creation record, when given: the cells' framing preset.
        if (param != nullptr && *param != 0) p->framing = *reinterpret_cast<const uint32_t*>(*param);
        // The strip has to exist before Recreate can put cells in it, and the framing is read
        // before both because the cells receive it when they are created.
        GmPickerCreateStrip(p->frame);
        Recreate(p, 0);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        CPicker* const p = this;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            uint32_t index = 0;
            if (GmPickerCellChosen(n, &index)) {
                ED_ASSERT_MSG(index <= p->highest, "GmStylist: a cell beyond the picker's highest index");
                // The picker passes the choice up without selecting it. Its owner wraps the value
                // and answers with GM_PICKER_MSG_SELECT, so picker, preview and window agree on
                // one value.
                FrNotifyParent(p->frame, GM_PICKER_NOTIFY_CHOSEN, index, 0);
            } else if (n != nullptr && n->childId == GM_PICKER_ICONS && n->code == CTL_VIEW_SIZE_CHANGED &&
                       p->pendingScroll >= 0) {
                ScrollTo(p, uint32_t(p->pendingScroll));
            }
            return true;
        }
        case FR_MSG_TIMER:
            if (const auto* t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr && t->id == 0)
                Tick(p, t->elapsed);
            return true;
        case GM_PICKER_MSG_BASE:
            p->base = uint32_t(arg);
            Rebuild(p);
            return true;
        case GM_PICKER_MSG_SELECT:
            // Moves the marks while `selected` still names the old cell. Nothing is sent to the
            // parent, so an owner that selects in reply to a chosen notice does not start a loop.
            GmPickerMoveSelection(p->frame, p->selected, uint32_t(arg));
            p->selected = int32_t(arg);
            return true;
        case GM_PICKER_MSG_HIGHEST:
            Recreate(p, uint32_t(arg));
            return true;
        case GM_PICKER_MSG_FIELD:
            // Stored for the next Rebuild; cells already dressed do not change. The field
            // therefore has to arrive before the base.
            p->field = uint32_t(arg);
            return true;
        case GM_PICKER_MSG_REBUILD:
            Rebuild(p);
            // Goes by message through GmViewScrollToCell and ends in ScrollTo, which waits for the
            // scroll bar if there is none yet.
            if (p->selected >= 0) GmViewScrollToCell(p->frame, uint32_t(p->selected));
            return true;
        case GM_PICKER_MSG_GET_SELECTED:
            // With nothing selected this answers 0xFFFFFFFF, the unsigned form of -1.
            if (out != nullptr) *static_cast<uint32_t*>(out) = uint32_t(p->selected);
            *result = uint32_t(p->selected);
            return true;
        case GM_PICKER_MSG_SCROLL:
            ScrollTo(p, uint32_t(arg));
            return true;
        case GM_PICKER_MSG_GET_SCROLL:
            if (out != nullptr) {
                const HFrame view = FrGetChildById(p->frame, GM_PICKER_ICONS);
                *static_cast<float*>(out) = view != 0 ? float(CtlViewGetHScroll(view).value) : 0.0f;
            }
            return true;
        case GM_PICKER_MSG_GET_HIGHEST:
            if (out != nullptr) *static_cast<uint32_t*>(out) = p->highest;
            *result = p->highest;
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmStylistPickerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPickerCtl>::Proc(record, arg, out);
}

void GmViewScrollToCell(HFrame picker, uint32_t index)
{
    // The message number has its meaning for a picker alone, so the frame must be valid and run
    // the picker's procedure before it is sent.
    if (FrIsValid(picker) == 0 || FrHasProc(picker, GmStylistPickerProc) == 0) return;
    FrSendMsg(picker, GM_PICKER_MSG_SCROLL, index, nullptr);
}

// Preview ----------------------------------------------------------------------------------

namespace {

// Keeps its own copy of the choices, set one at a time by messages. Height starts at 8, which
// packs to offset 0, and the helmet starts off, so it is left out until its box is checked.
struct CPreview : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    HFrame doll = 0;
    uint32_t current = 0;  // the appearance the choices are packed into
    uint32_t hairStyle = 0, hairColour = 0, height = 8, skin = 0, face = 0;
    uint32_t helm = 0, sexChange = 0;
    Anim anim;
};

// Rebuilds the doll from the whole state: equipment first, then the packed appearance, then the
// fade if asked for. It relies on no earlier call, so any single change can go through it.
void PreviewShow(CPreview* v, bool animate)
{
    if (v->doll == 0) return;
    const uint32_t visibility = CharCliGetVisibilityFlags();
    const uint32_t own = ItCliGetOwnInventoryId();
    for (uint32_t bag = 0; bag < 9; ++bag) {
        uint32_t usable = 0;
        // All nine slots are sent, empty ones as item 0, so that something taken off also leaves
        // the doll. Without an own inventory every slot is emptied.
        uint32_t item = own != 0 ? ItCliGetEquippedItem(own, bag, &usable) : 0;
        // Slots 7 and 8 are shown only if their visibility bits, 0x20 and 0x80, are set.
        if ((bag == 7 && (visibility & 0x20) == 0) || (bag == 8 && (visibility & 0x80) == 0)) item = 0;
        const GmDollSlot slot{item, bag, 0};
        FrSendMsg(v->doll, GM_DOLL_MSG_SLOT, Ptr(&slot), nullptr);
    }
    // Has to follow the loop, which has just put the equipped helmet on. The slot is looked up by
    // item type and used only if it is one of the nine.
    if (v->helm == 0) {
        const uint32_t helmSlot = ItCliGetTypeSlot(kHelmType);
        if (helmSlot < 9) {
            const GmDollSlot slot{0, helmSlot, 0};
            FrSendMsg(v->doll, GM_DOLL_MSG_SLOT, Ptr(&slot), nullptr);
        }
    }
    FrSendMsg(v->doll, GM_DOLL_MSG_APPEARANCE,
              GmStylistPackAppearance(v->current, v->hairStyle, v->hairColour, v->skin, v->face, v->height, v->sexChange),
              nullptr);
    // The fade is optional because it restarts from invisible. Height changes and equipment
    // broadcasts go without it; a slider drag would otherwise blank the doll at each step.
    if (!animate) return;
    v->anim = {0, 1.0f, 0, 1.0f};
    float zero = 0;
    FrSendMsg(v->doll, GM_DOLL_MSG_OPACITY, Ptr(&zero), nullptr);
    FrKillTimer(v->frame, 0);
    FrSetTimer(v->frame, 0, GM_PICKER_TICK);
}

void CPreview::OnAttach(const uintptr_t* param)
{
    CPreview* const v = this;
    // The parameter holds the address of the window's `current`. The word is copied, so the window
    // must have filled it in before it creates the preview, and later changes there are not seen
    // here.
    const auto* current = param != nullptr ? *reinterpret_cast<const uint32_t* const*>(param) : nullptr;
    v->current = current != nullptr ? *current : 0;
    v->doll = FrCreate(v->frame, uint32_t(FR_STYLE_FILL) | uint32_t(GM_DOLL_STYLE_FLOOR), 0, GmDollProc, 0, nullptr);
    if (v->doll != 0) {
        FrAddProc(v->doll, UiCtlPanelProc, UI_CTL_PANEL_ALT);
        GmDollFloorColour grey{{0x80, 0x80, 0x80, 0xFF}, 1};
        FrSendMsg(v->doll, GM_DOLL_MSG_FLOOR_COLOUR, Ptr(&grey), nullptr);
        const GmDollFraming framing{1, 1, 3};
        FrSendMsg(v->doll, GM_DOLL_MSG_FRAMING, Ptr(&framing), nullptr);
        const GmDollView view{3, 1};
        FrSendMsg(v->doll, GM_DOLL_MSG_VIEW, Ptr(&view), nullptr);
    }
    // The preview listens for equipment changes itself, so the doll follows them without the
    // window passing them on.
    FrRegisterMsg(v->frame, UI_MSG_ITEM_EQUIPPED);
    FrRegisterMsg(v->frame, UI_MSG_ITEM_UNEQUIPPED);
}

// Its choices, the equipment broadcasts and its fade end here, without the base.
bool CPreview::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CPreview* const v = this;
    *result = 0;
    const uint32_t value = uint32_t(arg);
    switch (record->message) {
    case GM_PREVIEW_MSG_FACE: v->face = value; PreviewShow(v, true); return true;
    case GM_PREVIEW_MSG_SEX_CHANGE: v->sexChange = value; PreviewShow(v, true); return true;
    case GM_PREVIEW_MSG_HAIR_COLOUR: v->hairColour = value; PreviewShow(v, true); return true;
    case GM_PREVIEW_MSG_HAIR_STYLE: v->hairStyle = value; PreviewShow(v, true); return true;
    case GM_PREVIEW_MSG_HEIGHT: v->height = value; PreviewShow(v, false); return true;
    case GM_PREVIEW_MSG_SKIN: v->skin = value; PreviewShow(v, true); return true;
    case GM_PREVIEW_MSG_HELM: v->helm = value; PreviewShow(v, true); return true;
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_ITEM_UNEQUIPPED:
        PreviewShow(v, false);
        return true;
    case FR_MSG_TIMER:
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr && t->id == 0 && v->doll != 0) {
            v->anim.elapsed += t->elapsed;
            float opacity = v->anim.Value();
            FrSendMsg(v->doll, GM_DOLL_MSG_OPACITY, Ptr(&opacity), nullptr);
            if (v->anim.elapsed < v->anim.duration) FrSetTimer(v->frame, 0, GM_PICKER_TICK);
        }
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t GmStylistPreviewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPreview>::Proc(record, arg, out);
}

// Window -------------------------------------------------------------------------------------

namespace {

// Holds the choices that count; pickers, slider and preview keep copies sent to them by the Set
// functions. `current` is the appearance they are compared with and packed into, and is read once
// in Create.
struct CStylist : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t current = 0;
    uint32_t hairColour = 0, hairStyle = 0, skin = 0, face = 0, height = 8;
    uint32_t sexChange = 0;
    GmStylistCounts maxima{};
};

HFrame Child(const CStylist* s, int32_t id) { return FrGetChildById(s->frame, id); }

uint32_t Field(const CStylist* s, uint32_t field) { return CharCliUnpackCharField(s->current, field); }
// Turns the stored signed offset into the slider's 0 to 15: stored 0 gives 8, and stored 15, which
// is -1, gives 7.
uint32_t CurrentHeight(const CStylist* s) { return (Field(s, GM_FIELD_HEIGHT) + 8) & 15; }
// The sex being shown, not the one stored: the XOR flips it while a sex change is chosen. The
// counts have to follow this one, since they depend on the sex.
uint32_t Sex(const CStylist* s) { return Field(s, GM_FIELD_SEX) ^ (s->sexChange != 0 ? 1u : 0u); }
// Turns a count into the highest index. A count of 0 gives 0, not a wrapped 0xFFFFFFFF, and that
// is why a picker without choices still has one cell.
uint32_t Max(uint32_t count) { return count > 0 ? count - 1 : 0; }

void Send(const CStylist* s, int32_t child, uint32_t msg, uintptr_t arg)
{
    if (const HFrame f = Child(s, child); f != 0) FrSendMsg(f, msg, arg, nullptr);
}

// True if there is anything to apply. The helmet box is not compared, because it affects the
// preview and is not part of the appearance word.
bool Differs(const CStylist* s)
{
    return s->sexChange != 0 || s->face != Field(s, GM_FIELD_FACE) || s->hairColour != Field(s, GM_FIELD_HAIR_COLOUR) ||
           s->hairStyle != Field(s, GM_FIELD_HAIR_STYLE) || s->skin != Field(s, GM_FIELD_SKIN) ||
           s->height != CurrentHeight(s);
}

// Brings the Apply button and the cost line into step with the choices. The Set functions do not
// call it, so their callers do so once after the last change.
void Evaluate(const CStylist* s)
{
    const bool differs = Differs(s);
    if (const HFrame apply = Child(s, GM_STYLIST_APPLY); apply != 0) FrEnable(apply, differs ? 1 : 0);
    if (const HFrame cost = Child(s, GM_STYLIST_COST); cost != 0) {
        FrSendMsg(cost, CTL_TEXTML_MSG_SET_TEXT,
                  Ptr(TextEncodeId(GmStylistCostText(s->sexChange, GcGetFeatureCount(kCredit101),
                                                     GcGetFeatureCount(kCredit102)))),
                  nullptr);
        FrShow(cost, differs ? 1 : 0);
    }
}

void SetHairStyle(CStylist* s, uint32_t v)
{
    // The value is wrapped against the maxima, stored, and then sent to the picker and the
    // preview, so both get the wrapped value. The maxima must be computed first; this holds for
    // the three setters below as well.
    s->hairStyle = GmStylistWrap(v, Max(s->maxima.hairStyles));
    Send(s, GM_STYLIST_HAIR_STYLE, GM_PICKER_MSG_SELECT, s->hairStyle);
    Send(s, GM_STYLIST_PREVIEW, GM_PREVIEW_MSG_HAIR_STYLE, s->hairStyle);
}
void SetHairColour(CStylist* s, uint32_t v)
{
    s->hairColour = GmStylistWrap(v, Max(s->maxima.hairColours));
    Send(s, GM_STYLIST_HAIR_COLOUR, GM_PICKER_MSG_SELECT, s->hairColour);
    Send(s, GM_STYLIST_PREVIEW, GM_PREVIEW_MSG_HAIR_COLOUR, s->hairColour);
}
void SetFace(CStylist* s, uint32_t v)
{
    s->face = GmStylistWrap(v, Max(s->maxima.faces));
    Send(s, GM_STYLIST_FACE, GM_PICKER_MSG_SELECT, s->face);
    Send(s, GM_STYLIST_PREVIEW, GM_PREVIEW_MSG_FACE, s->face);
}
void SetSkin(CStylist* s, uint32_t v)
{
    s->skin = GmStylistWrap(v, Max(s->maxima.skinColours));
    Send(s, GM_STYLIST_SKIN, GM_PICKER_MSG_SELECT, s->skin);
    Send(s, GM_STYLIST_PREVIEW, GM_PREVIEW_MSG_SKIN, s->skin);
}
void SetHeight(CStylist* s, uint32_t v)
{
    // Height has a fixed top of 15, whatever the profession. It is stored before the slider is
    // told, so if the slider reports the value back, Notify finds it equal and stops.
    s->height = GmStylistWrap(v, 15);
    Send(s, GM_STYLIST_SIZE, CTL_SLIDER_MSG_SET_VALUE, s->height);
    Send(s, GM_STYLIST_PREVIEW, GM_PREVIEW_MSG_HEIGHT, s->height);
}

void ComputeMaxima(CStylist* s)
{
    const uint32_t profession = Field(s, GM_FIELD_PROFESSION);
    // Counts for the sex being shown, so this has to run again after each change of sexChange and
    // before the choices are wrapped.
    s->maxima = GmStylistMaxCounts(profession, Sex(s));
    if (s->maxima.faces == 0) LogMsg(LOG_LEVEL_WARNING, "GmStylist: profession %u has no appearance choices", profession);
    const uint32_t base = s->sexChange != 0 ? GmStylistSetField(s->current, GM_FIELD_SEX, Sex(s)) : s->current;
    const struct {
        int32_t child;
        uint32_t count;
    } pickers[] = {{GM_STYLIST_HAIR_STYLE, s->maxima.hairStyles},
                   {GM_STYLIST_HAIR_COLOUR, s->maxima.hairColours},
                   {GM_STYLIST_FACE, s->maxima.faces},
                   {GM_STYLIST_SKIN, s->maxima.skinColours}};
    for (const auto& p : pickers) {
        // The highest index goes first because it replaces the cells with blank ones; the base
        // then dresses the new cells.
        Send(s, p.child, GM_PICKER_MSG_HIGHEST, Max(p.count));
        Send(s, p.child, GM_PICKER_MSG_BASE, base);
    }
}

// The pickers' base: the packed current appearance at height value 8, the
// sex flipped while the box is checked.
void GivePickersBase(const CStylist* s)
{
    // Field value 0 is height 8: (0 + 8) & 15 = 8. The cells thus show one neutral height whatever
    // the character's own is.
    uint32_t base = GmStylistSetField(s->current, GM_FIELD_HEIGHT, 0);
    if (s->sexChange != 0) base = GmStylistSetField(base, GM_FIELD_SEX, Sex(s));
    for (const int32_t child : {GM_STYLIST_HAIR_STYLE, GM_STYLIST_HAIR_COLOUR, GM_STYLIST_FACE, GM_STYLIST_SKIN})
        Send(s, child, GM_PICKER_MSG_BASE, base);
}

void ShowInfo(const CStylist* s)
{
    const uint32_t r101 = GcGetFeatureCount(kCredit101), r102 = GcGetFeatureCount(kCredit102);
    const uint32_t id = GmStylistInfoText(r101, r102);
    // 87739 is chosen only when both counts are 0, so the zeros passed with it are the counts as
    // well.
    const EncodedText text = id == 87540 ? TextEncodeIdArgs(id, 1, r101, 2, r102, 0) : TextEncodeIdArgs(id, 1, 0u, 2, 0u, 0);
    Send(s, GM_STYLIST_INFO, CTL_TEXTML_MSG_SET_TEXT, Ptr(text));
}

void MakeText(HFrame parent, int32_t id, uint32_t text, const char16_t* name)
{
    FrCreate(parent, 0, id, CtlTextProc, Ptr(TextEncodeId(text)), name);
}

// Builds the window in a fixed order: appearance word, children, form, maxima, choices. Each stage
// uses what the one before it has set up.
void Create(CStylist* s)
{
    const HFrame f = s->frame;
    // Read before the preview is created, since that copies the word from this address while it
    // attaches.
    s->current = CharCliGetAgentValue(CharCliGetPlayerAgentId());
    UiCtlBtnCreate(f, UI_CTL_BTN_FRAMED, GM_STYLIST_APPLY, 87740, u"Apply");
    UiCtlBtnCreate(f, 0, GM_STYLIST_CANCEL, 24, u"Cancel");
    UiCtlBtnCreate(f, 0, GM_STYLIST_RANDOM, 34, u"Random");
    FrCreate(f, 0, GM_STYLIST_PREVIEW, GmStylistPreviewProc, Ptr(&s->current), u"Preview");
    MakeText(f, 5, 84435, u"ColorLabel");
    MakeText(f, 6, 84434, u"StyleLabel");
    MakeText(f, 8, 84438, u"ScaleLabel");
    MakeText(f, 8, 84437, u"SkinColorLabel");
    MakeText(f, 9, 84436, u"FaceLabel");
    FrCreate(f, 0, GM_STYLIST_INFO, CtlTextMlProc, Ptr(TextEncodeId(1)), u"InfoText");
    // Starts hidden; Evaluate gives it its text and shows it once a choice differs from the
    // current appearance.
    FrCreate(f, FR_STYLE_HIDDEN, GM_STYLIST_COST, CtlTextMlProc, Ptr(TextEncodeId(1)), u"CostText");
    UiCtlBtnCreate(f, 8448, GM_STYLIST_GENDER, 84439, u"CheckboxGender");
    UiCtlBtnCreate(f, 8448, GM_STYLIST_HELM, 84440, u"CheckboxHelm");
    const struct {
        int32_t child;
        uint32_t field;
        const char16_t* name;
    } pickers[] = {{GM_STYLIST_HAIR_STYLE, GM_FIELD_HAIR_STYLE, u"HairStylePicker"},
                   {GM_STYLIST_HAIR_COLOUR, GM_FIELD_HAIR_COLOUR, u"HairColorPicker"},
                   {GM_STYLIST_FACE, GM_FIELD_FACE, u"FacePicker"},
                   {GM_STYLIST_SKIN, GM_FIELD_SKIN, u"SkinColorPicker"}};
    for (const auto& p : pickers) {
        const HFrame picker = FrCreate(f, 0, p.child, GmStylistPickerProc, 0, p.name);
        // Sent before ComputeMaxima gives the pickers their base, because dressing the cells
        // depends on the field.
        if (picker != 0) FrSendMsg(picker, GM_PICKER_MSG_FIELD, p.field, nullptr);
    }
    if (const HFrame slider = FrCreate(f, 0, GM_STYLIST_SIZE, UiSliderProc, 0, u"SizeSlider"); slider != 0) {
        const int32_t range[2] = {0, 15};
        FrSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, Ptr(range), nullptr);
    }
    FrApplyForm(f, u"GmView-Hair");
    ShowInfo(s);
    // Must come before the setters. With the maxima still at 0 they would wrap every choice to 0.
    ComputeMaxima(s);
    SetHairStyle(s, Field(s, GM_FIELD_HAIR_STYLE));
    SetHairColour(s, Field(s, GM_FIELD_HAIR_COLOUR));
    SetFace(s, Field(s, GM_FIELD_FACE));
    SetSkin(s, Field(s, GM_FIELD_SKIN));
    SetHeight(s, CurrentHeight(s));
    Evaluate(s);
    // Comes last so that each picker knows its selected cell: the rebuild restarts the fade and
    // scrolls that cell into view.
    for (const auto& p : pickers) Send(s, p.child, GM_PICKER_MSG_REBUILD, 0);
}

// Draws face, hair colour, hair style and skin for the sex being shown; height and sex stay as
// chosen. The caller runs Evaluate afterwards.
void Randomize(CStylist* s)
{
    const GmStylistCounts c = GmStylistRandomCounts(Field(s, GM_FIELD_PROFESSION), Sex(s));
    // A count of 0 would make the modulo below a division by zero, so all four are checked before
    // any draw and the present choices stay whole.
    if (c.faces == 0 || c.hairColours == 0 || c.hairStyles == 0 || c.skinColours == 0) {
        LogMsg(LOG_LEVEL_WARNING, "GmStylist: no appearance table to draw from; nothing is drawn");
        return;
    }
    const uint32_t face = RandomGet() % c.faces;
    const uint32_t hairColour = RandomGet() % c.hairColours;
    const uint32_t hairStyle = RandomGet() % c.hairStyles;
    const uint32_t skin = RandomGet() % c.skinColours;
    SetFace(s, face);
    SetHairColour(s, hairColour);
    SetHairStyle(s, hairStyle);
    SetSkin(s, skin);
}

void ToggleSex(CStylist* s, uint32_t checked)
{
    // Set before ComputeMaxima, which reads the shown sex through it.
    s->sexChange = checked != 0 ? 1 : 0;
    Send(s, GM_STYLIST_PREVIEW, GM_PREVIEW_MSG_SEX_CHANGE, s->sexChange);
    ComputeMaxima(s);
    // Each choice is set again to its own value to fit the new maxima: with a highest style of 20,
    // a chosen 23 becomes 20 and a 21 goes round to 0. This also marks the selection in the new
    // cells.
    SetHairStyle(s, s->hairStyle);
    SetHairColour(s, s->hairColour);
    SetFace(s, s->face);
    SetSkin(s, s->skin);
    Evaluate(s);
    // Comes after ComputeMaxima, which gave the pickers a base with the character's own height;
    // this one, at the neutral height, is the one that stays.
    GivePickersBase(s);
}

// Opens the box that asks before a credit is spent, or the one saying that none is left. Nothing
// is sent to the server here; that waits for the answer in Confirmed.
void AskApply(CStylist* s)
{
    const uint32_t r101 = GcGetFeatureCount(kCredit101);
    const uint32_t kind = GmStylistCreditKind(s->sexChange, r101);
    // All boxes share one child id, so an open one is removed before the next is made. A second
    // press of Apply replaces the box.
    if (const HFrame old = Child(s, GM_STYLIST_CONFIRM); old != 0) FrDestroy(old);
    const bool have = GcGetFeatureCount(kind) != 0;
    const DlgMsgCreate create{TextEncodeId(have ? (kind == kCredit101 ? 87543 : 87544) : 87741)};
    const HFrame dialog =
        FrCreate(s->frame, have ? 0x95000 : 0x22000, GM_STYLIST_CONFIRM, UiCtlDlgMsgProc, Ptr(&create), nullptr);
    if (dialog == 0 || FrIsValid(dialog) == 0) return;
    FrAddProc(dialog, UiCtlDlgProc, 0);
    // With a credit the box has two captions, for answers 6 and 4. Without one it has a single
    // caption, and that is on answer 6 too.
    if (have) {
        FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_6, Ptr(TextEncodeId(25)), nullptr);
        FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_4, Ptr(TextEncodeId(26)), nullptr);
    } else {
        FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_6, Ptr(TextEncodeId(23)), nullptr);
    }
}

// The kind is worked out again and not taken from AskApply, because the counts may have changed
// while the box was open.
void Confirmed(CStylist* s)
{
    // Spent only while a credit of the kind remains (the box without one
    // offers no confirmation).
    const uint32_t kind = GmStylistCreditKind(s->sexChange, GcGetFeatureCount(kCredit101));
    if (GcGetFeatureCount(kind) == 0) return;
    CharCliSendRequest77(
        GmStylistPackAppearance(s->current, s->hairStyle, s->hairColour, s->skin, s->face, s->height, s->sexChange));
    PlaySound(kApplySound);
    // Comes last because the window's state goes with its frame. Neither Notify nor OnMessage
    // touches `s` after this returns.
    FrDestroy(s->frame);
}

void Notify(CStylist* s, const FrNotifyRecord* n)
{
    switch (n->childId) {
    case GM_STYLIST_HAIR_STYLE:
    case GM_STYLIST_HAIR_COLOUR:
    case GM_STYLIST_FACE:
    case GM_STYLIST_SKIN:
        if (n->code != GM_PICKER_NOTIFY_CHOSEN) return;
        if (n->childId == GM_STYLIST_HAIR_STYLE) SetHairStyle(s, uint32_t(n->arg));
        else if (n->childId == GM_STYLIST_HAIR_COLOUR) SetHairColour(s, uint32_t(n->arg));
        else if (n->childId == GM_STYLIST_FACE) SetFace(s, uint32_t(n->arg));
        else SetSkin(s, uint32_t(n->arg));
        Evaluate(s);
        return;
    case GM_STYLIST_SIZE:
        // Both slider notices are taken, so the preview follows a drag. A value equal to the
        // stored height is dropped, which saves work and ends the echo of SetHeight.
        if ((n->code == CTL_SLIDER_CHANGED || n->code == CTL_SLIDER_RELEASED) && uint32_t(n->arg) != s->height) {
            SetHeight(s, uint32_t(n->arg));
            Evaluate(s);
        }
        return;
    case GM_STYLIST_GENDER:
    case GM_STYLIST_HELM: {
        if (n->code != CTL_BTN_CLICKED) return;
        uint32_t checked = 0;
        // The click notice is not used for the state of the box; the button is asked for it.
        FrSendMsg(n->frame, CTL_BTN_MSG_GET_CHECK, 0, &checked);
        // ToggleSex runs Evaluate itself. The helmet goes to the preview alone, so Apply and the
        // cost line need no update.
        if (n->childId == GM_STYLIST_GENDER) ToggleSex(s, checked);
        else Send(s, GM_STYLIST_PREVIEW, GM_PREVIEW_MSG_HELM, checked);
        return;
    }
    case GM_STYLIST_RANDOM:
        if (n->code == CTL_BTN_CLICKED) {
            Randomize(s);
            Evaluate(s);
        }
        return;
    case GM_STYLIST_CANCEL:
        if (n->code == CTL_BTN_CLICKED) FrDestroy(s->frame);
        return;
    case GM_STYLIST_APPLY:
        if (n->code == CTL_BTN_CLICKED) AskApply(s);
        return;
    case GM_STYLIST_CONFIRM:
        // Other answers fall through without effect, so declining leaves the window and its
        // choices as they were.
        if (n->code == DLG_MSG_CHOSE_6 && n->frame != 0) {
            // The one-button box (no credit) answers with its only button too.
            Confirmed(s);
        }
        return;
    default:
        return;
    }
}

void CStylist::OnAttach(const uintptr_t*) { Create(this); }

// Its buttons' and boxes' notices end here, without the base.
bool CStylist::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    // Other messages go on to the base. The result is set before Notify runs, because Notify may
    // destroy this window.
    if (record->message != FR_MSG_CHILD_NOTIFY || arg == 0) return false;
    *result = 0;
    Notify(this, reinterpret_cast<const FrNotifyRecord*>(arg));
    return true;
}

} // namespace

// The values the stylist holds (for its owner's checks): face, hair colour,
// hair style, skin colour, height, sex change.
uint32_t HairStyleWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CStylist>::Proc(record, arg, out);
}
