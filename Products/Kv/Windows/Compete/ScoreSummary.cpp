// ScoreSummary: see the header.
//
// The record's texts are encoded game texts; an empty text counts as
// missing, so the name it would replace stays. The panel keeps the last
// texts of both sides to tell a changed name from a repeated one.
#include "Products/Kv/Windows/Compete/ScoreSummary.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Windows/World/CompassTarget.h"

namespace {

// TextChild applies these font and effect values to names and line alike; the styles count only
// when a child is created.
constexpr uint32_t kNameAStyle = 0x28B00, kNameBStyle = 0x2A300, kLineStyle = 0x29300;
constexpr uint32_t kBurstStyle = 32;
constexpr uint32_t kNameFont = 10, kLineFont = 8, kTextStyleWord = 8;
constexpr uint32_t kWhite = 0xFFFFFFFF;

const char16_t* Present(const char16_t* t) { return t != nullptr && t[0] != 0 ? t : nullptr; }
const uint16_t* Encoded(const char16_t* t) { return reinterpret_cast<const uint16_t*>(t); }

// Finds or makes the text child. An existing child keeps its style, but font and effects are set
// again on every call. Returns 0 when creation fails, so callers test the result before using it.
HFrame TextChild(HFrame frame, int32_t id, uint32_t style, uint32_t font)
{
    HFrame child = FrGetChildById(frame, id);
    if (child == 0) child = FrCreate(frame, style, id, CtlTextProc, 0, nullptr);
    if (child == 0) return 0;
    FrSetFont(child, font);
    FrSendMsg(child, CTL_TEXT_MSG_EFFECTS, kTextStyleWord, nullptr);
    return child;
}

void SetColour(HFrame text, uint32_t colour)
{
    // The colour travels by the address of this parameter, which is valid only until the function
    // returns.
    FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
}

void DestroyChild(HFrame frame, int32_t id)
{
    if (const HFrame child = FrGetChildById(frame, id); child != 0) FrDestroy(child);
}

// The height a child wants within the offer w by h. A missing child counts as 0, which lets the
// layout add up line and names without asking which of them exist.
float MeasuredHeight(HFrame child, float w, float h)
{
    if (child == 0) return 0;
    const float offer[2] = {w, h};
    float size[2] = {0, 0};
    FrMeasure(child, offer, size);
    return size[1];
}

// The state of one panel frame. UiCtlInstance drives the two overrides, while ScoreSummaryProc
// calls Update and Measure itself.
class CScoreSummary final : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        // The parameter points at a word that in turn holds the record's address, hence the extra
        // dereference. Without a record the panel starts with no children and waits for the first
        // message.
        const auto* const record = param != nullptr ? reinterpret_cast<const StateMsgText180*>(*param) : nullptr;
        if (record != nullptr) {
            ShowRecord(record);
            // Only stored, not passed through Update: the first record has no earlier names to
            // compare with, so it raises no burst.
            Store(record);
        }
        FrSetMouseFlags(frame, 0, ~0u);
    }
    void OnClientSize(uintptr_t arg) override;

    void ShowRecord(const StateMsgText180* r);
    void Update(const StateMsgText180* r);
    void Store(const StateMsgText180* r);
    void Burst(int32_t side);
    void Measure(const FrMeasureMsg* m) const;

    // Owned copies, so comparing never depends on an earlier record still being alive. Empty means
    // that there is nothing to compare with.
    std::u16string lastA, lastB;
};

// Switches between the two layouts and destroys the children of the one not in use. One nonzero
// colour index is enough for the names layout: with a = 3 and b = 0 both names are made, but only
// A's colour is set here.
void CScoreSummary::ShowRecord(const StateMsgText180* r)
{
    if (r->a != 0 || r->b != 0) {
        const struct {
            int32_t id;
            uint32_t style, colour;
            const char16_t* text;
        } sides[2] = {{SCORE_SUMMARY_NAME_A, kNameAStyle, r->a, r->t1}, {SCORE_SUMMARY_NAME_B, kNameBStyle, r->b, r->t2}};
        for (const auto& s : sides) {
            const HFrame child = TextChild(frame, s.id, s.style, kNameFont);
            if (child == 0) continue;
            if (const char16_t* const text = Present(s.text); text != nullptr) CtlTextSetText(child, Encoded(text));
            // Index 0 leaves the child's present colour alone, so a name coloured by an earlier
            // record keeps that colour.
            if (s.colour != 0) {
                uint32_t colour = 0;
                ConstGetColorB(s.colour, &colour);
                SetColour(child, colour);
            }
        }
        // Removed rather than emptied, so that its measured height drops to 0 and the names move
        // up to the top.
        DestroyChild(frame, SCORE_SUMMARY_LINE);
        return;
    }
    DestroyChild(frame, SCORE_SUMMARY_NAME_A);
    DestroyChild(frame, SCORE_SUMMARY_NAME_B);
    if (const HFrame line = TextChild(frame, SCORE_SUMMARY_LINE, kLineStyle, kLineFont); line != 0) {
        if (const char16_t* const text = Present(r->t1); text != nullptr) CtlTextSetText(line, Encoded(text));
        SetColour(line, kWhite);
    }
}

void CScoreSummary::Store(const StateMsgText180* r)
{
    // A missing text is stored as empty, after which Update accepts the next name without a burst.
    lastA = r->t1 != nullptr ? r->t1 : u"";
    lastB = r->t2 != nullptr ? r->t2 : u"";
}

// The order matters: ShowRecord first, because Burst needs the name child to exist, and Store
// last, because the comparison needs the previous record's texts.
void CScoreSummary::Update(const StateMsgText180* r)
{
    ShowRecord(r);
    if (r->a != 0 || r->b != 0) {
        const char16_t* const a = Present(r->t1);
        // Three things must hold for a burst: a name has arrived, an earlier one is known, and the
        // two differ. A repeated name therefore stays quiet.
        if (a != nullptr && !lastA.empty() && StrCmpNW(a, lastA.c_str()) != 0) Burst(0);
        const char16_t* const b = Present(r->t2);
        if (b != nullptr && !lastB.empty() && StrCmpNW(b, lastB.c_str()) != 0) Burst(1);
    }
    Store(r);
}

// Places the effect from the name's current geometry, so it does nothing when that name child
// doesn't exist.
void CScoreSummary::Burst(int32_t side)
{
    const HFrame name = FrGetChildById(frame, side == 0 ? SCORE_SUMMARY_NAME_A : SCORE_SUMMARY_NAME_B);
    if (name == 0) return;
    float pos[2] = {0, 0}, size[2] = {0, 0}, parentSize[2];
    uint32_t flags = 0;
    FrGetGeometry(name, pos, size, parentSize, &flags);
    // Clears a burst left from an earlier change so that the id is free for the new one. The ids
    // of the two bursts are adjacent, so adding side 1 to SCORE_SUMMARY_BURST_A gives
    // SCORE_SUMMARY_BURST_B.
    DestroyChild(frame, SCORE_SUMMARY_BURST_A + side);
    const float c = std::max(size[1], SCORE_SUMMARY_BURST_MIN);
    // The effect's size follows the name's height with a lower limit: a name 20 high gives c = 24
    // and base = 48, one 30 high gives 60.
    const float base = 2 * c;
    // The effect receives the address of a local, which is valid only until Burst returns.
    const HFrame burst = FrCreate(frame, kBurstStyle, SCORE_SUMMARY_BURST_A + side, CompassQuestEffectProc,
                                  reinterpret_cast<uintptr_t>(&base), nullptr);
    if (burst == 0 || FrIsValid(burst) == 0) return;
    const float one[2] = {1, 1};
    // Centred on the name's height and inset from its outer end. For a name at x = 100 and 100
    // wide, side B's burst lands at 100 + 100 - 12 = 188; side A's would be at 112.
    const float at[2] = {side == 0 ? pos[0] + SCORE_SUMMARY_BURST_INSET : pos[0] + size[0] - SCORE_SUMMARY_BURST_INSET,
                         pos[1] + size[1] / 2};
    FrSetPos(burst, at, one);
}

// Stacks the line at 0 and the names below it, side by side at half the width each. With a width
// of 200, no line and names 16 high, A goes to (0, 0) and B to (100, 0), both 100 by 16.
void CScoreSummary::OnClientSize(uintptr_t arg)
{
    const auto* const s = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (s == nullptr) return;
    const HFrame line = FrGetChildById(frame, SCORE_SUMMARY_LINE);
    const HFrame a = FrGetChildById(frame, SCORE_SUMMARY_NAME_A);
    const HFrame b = FrGetChildById(frame, SCORE_SUMMARY_NAME_B);
    const float lineHeight = MeasuredHeight(line, s->width, s->height);
    // Both names get the taller one's height, so their boxes match even when one text needs more
    // room.
    const float nameHeight = std::max(MeasuredHeight(a, s->width, s->height), MeasuredHeight(b, s->width, s->height));
    if (line != 0) {
        const float pos[2] = {0, 0}, size[2] = {s->width, lineHeight};
        FrSetPos(line, pos, size);
    }
    const float half = s->width / 2;
    const float nameSize[2] = {half, nameHeight};
    if (a != 0) {
        const float pos[2] = {0, lineHeight};
        FrSetPos(a, pos, nameSize);
    }
    if (b != 0) {
        const float pos[2] = {half, lineHeight};
        FrSetPos(b, pos, nameSize);
    }
}

// Must add up the same heights as OnClientSize, or the panel would ask for a different height than
// its children fill. It takes the full offered width.
void CScoreSummary::Measure(const FrMeasureMsg* m) const
{
    const float line = MeasuredHeight(FrGetChildById(frame, SCORE_SUMMARY_LINE), m->width, m->height);
    const float a = MeasuredHeight(FrGetChildById(frame, SCORE_SUMMARY_NAME_A), m->width, m->height);
    const float b = MeasuredHeight(FrGetChildById(frame, SCORE_SUMMARY_NAME_B), m->width, m->height);
    m->size[0] = m->width;
    m->size[1] = line + std::max(a, b);
}

} // namespace

uint32_t ScoreSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The parameter word holds the instance, so Get is reached only once that word is set. Until
    // then both messages go to UiCtlInstance's own handling.
    if (record->param != nullptr && *record->param != 0) {
        if (record->message == FR_MSG_MEASURE) {
            if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                UiCtlInstance<CScoreSummary>::Get(record)->Measure(m);
                return 0;
            }
        }
        if (record->message == SCORE_SUMMARY_MSG_RECORD) {
            if (const auto* const r = reinterpret_cast<const StateMsgText180*>(arg); r != nullptr)
                UiCtlInstance<CScoreSummary>::Get(record)->Update(r);
            // A null record is swallowed here, while a measure request without a size buffer still
            // falls through to Proc.
            return 0;
        }
    }
    return UiCtlInstance<CScoreSummary>::Proc(record, arg, out);
}
