// UiNameCreator: the name entry control and its rule lines.
#include "Products/Kv/Ui/UiNameCreator.h"

#include <cstring>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Ui/UiChLayout.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// The name entry is a frame of child controls that turns the chosen alphabet into a mask of rules
// and the typed text into a mask of failures. Build makes the children, then RebuildLines,
// UpdateHint and Check run in that order, as they do again when the alphabet changes; an edit runs
// Check alone. RebuildLines records the visible rule lines in lineOrder, which Arrange later
// follows. Check stores the verdict in nameValid, which the owner reads by message, and sends each
// existing line its own passed state. A rule line keeps that state and picks its icon and text
// from it.
constexpr uint32_t kLines = 6;
// One past the highest alphabet, 4. It is the state of a line not yet told its alphabet, and the
// bound that keeps the five-entry text tables in range.
constexpr uint32_t kNotSet = 5;
// The most characters a check reads; the buffers in Check hold one more for the terminator.
constexpr uint32_t kCheckChars = 33;
constexpr uint32_t kPlaceTop = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT;

// The rule table in the order a mask is resolved: {bits, line}.
struct RuleRow {
    uint32_t bits;
    uint32_t line;
};
constexpr RuleRow kRules[6] = {{0x1, 0}, {0x2, 1}, {0x4, 3}, {0x8, 4}, {0x40, 5}, {0x30, 2}};

// Rule lines ------------------------------------------------------------------------------

HFrameImageList g_ruleArt = 0;

// One checklist entry. It decides nothing itself: its owner sends the alphabet and the passed
// state, and Refresh redraws from those fields.
class RuleLine : public UiChArranged {
public:
    uint32_t kind = 0;
    uint32_t line = 0;
    uint32_t passed = 0;
    // Starts as not set, so the first real alphabet always differs and triggers a Refresh.
    uint32_t alphabet = kNotSet;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    static void ClassStartup()
    {
        // One image list serves all rule lines; Refresh hands its handle to each icon, so it has
        // to exist for as long as the class is in use.
        UiCtlArtMakeList(&g_ruleArt, UI_NAME_RULE_ART, 32, 32, 64, 64, 4, "UiNameRuleLine: rule art made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_ruleArt); }

    // The creation parameter is required here. Both fields are copied, so the caller's record may
    // be a local variable, as it is in RebuildLines.
    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT(param != nullptr && *param != 0);
        const auto* create = reinterpret_cast<const UiNameRuleLineCreate*>(*param);
        ED_ASSERT_MSG(create->line < kLines, "UiNameRuleLine: line above 5");
        line = create->line;
        kind = create->kind;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [&] {
                FrCreate(frame, 0x300, 0, CtlImageListProc, 0, nullptr);
                FrCreate(frame, 0x8300, 1, CtlTextProc, 0, nullptr);
                // Shown as failed with text id 3 until the owner sends the alphabet. The test
                // skips the redraw if the frame went away while its children were being created.
                if (FrIsValid(frame) != 0) Refresh();
            });
        case UI_NAME_RULE_MSG_ALPHABET:
            ED_ASSERT(arg <= kNotSet);
            if (arg != alphabet) {
                alphabet = uint32_t(arg);
                Refresh();
            }
            break;
        case UI_NAME_RULE_MSG_PASSED:
            // The argument is reduced to 0 or 1 before comparing. Check sends this to every
            // existing line after each edit, so only a real change rebuilds the icon and text.
            if ((arg != 0 ? 1u : 0u) != passed) {
                passed = arg != 0 ? 1 : 0;
                Refresh();
            }
            break;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    void Refresh()
    {
        if (const HFrame icon = FrGetChildById(frame, 0)) {
            const CtlImageListCell cell{g_ruleArt,
                                        int32_t(passed != 0 ? UI_NAME_ICON_PASSED : UI_NAME_ICON_FAILED)};
            FrSendMsg(icon, CTL_IMAGELIST_MSG_SET, reinterpret_cast<uintptr_t>(&cell), nullptr);
        }
        int32_t param = -1;
        const uint32_t id = UiNameRuleText(line, kind, alphabet, passed, &param);
        if (const HFrame text = FrGetChildById(frame, 1)) CtlTextSetText(text, TextEncodeIdArgs(id, 1, param, 0));
    }

    void Arrange(float* rect, float* total) override
    {
        static constexpr uint32_t kFlags = MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH;
        // The icon is laid first at 32 by 32, then the text, with both calls working on the same
        // rect and total.
        MarginsSpec icon{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, 32, 32, 0, 0, 0, 0};
        MarginsLay(FrGetChildById(frame, 0), kFlags, rect, total, &icon);
        MarginsLay(FrGetChildById(frame, 1), kFlags, rect, total);
    }
};

// The name entry ---------------------------------------------------------------------------

class NameCreator : public UiChArranged {
public:
    uint32_t kind = 0;
    uint32_t nameValid = 0;
    // Kept in the same order as the drop list's items, because Alphabet uses the chosen item's
    // index to look up the entry here.
    uint32_t alphabets[GM_NAME_SCRIPT_COUNT] = {};
    uint32_t alphabetCount = 0;
    // Line numbers in display order; only the first lineCount entries are valid. With rules 0x15
    // it holds 0, 3, 2.
    uint32_t lineOrder[kLines] = {};
    uint32_t lineCount = 0;
    // Set while Build fills the controls, so that their notifications do not start a check on a
    // half-built control or reach the owner.
    bool building = false;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        // A missing parameter is accepted and leaves kind 0.
        if (param != nullptr && *param != 0) kind = reinterpret_cast<const UiNameCreatorCreate*>(*param)->kind;
        ED_ASSERT_MSG(kind < GM_NAME_KIND_COUNT, "UiNameCreator: name kind above 2");
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case UI_NAME_MSG_GET_TEXT:
            // The capacity must be at least 1, since without an edit box an empty string is still
            // written.
            ED_ASSERT(out != nullptr && arg != 0);
            if (const HFrame edit = FrGetChildById(frame, UI_NAME_EDIT))
                CtlEditGetText(edit, uint32_t(arg), static_cast<char16_t*>(out));
            else static_cast<char16_t*>(out)[0] = 0;
            break;
        case UI_NAME_MSG_GET_LENGTH:
            ED_ASSERT(out != nullptr);
            *static_cast<uint32_t*>(out) = EditLength();
            break;
        case UI_NAME_MSG_IS_VALID:
            // Answers from the stored verdict without checking again.
            ED_ASSERT(out != nullptr);
            *static_cast<uint32_t*>(out) = nameValid;
            break;
        case FR_MSG_FOCUS:
            // Focus given to the control is passed to the edit box. The message is still returned
            // as not handled.
            if (arg != 0)
                if (const HFrame edit = FrGetChildById(frame, UI_NAME_EDIT)) FrSetFocus(edit);
            return false;
        default: return false;
        }
        *result = 0;
        return true;
    }

    void OnEnable(uintptr_t enabled) override
    {
        // Covers ids 0 to 10. Rule lines are created on demand, so absent ones are skipped.
        for (int32_t id = 0; id < UI_NAME_FIRST_LINE + int32_t(kLines); ++id)
            if (const HFrame child = FrGetChildById(frame, id)) FrEnable(child, enabled != 0 ? 1 : 0);
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        // Only code 6 from the alphabet list or the edit box counts as a change.
        if (building || n->code != 6) return;
        if (n->childId == UI_NAME_ALPHABETS) {
            RebuildLines();
            UpdateHint();
        } else if (n->childId != UI_NAME_EDIT) {
            return;
        }
        // The check comes after RebuildLines, because a new line starts as failed until Check
        // sends its state, and before the notification, so an owner that asks for validity at once
        // gets the new verdict.
        Check();
        FrNotifyParent(frame, 6, 0, 0);
    }

private:
    void Build()
    {
        const HFrame self = frame;
        building = true;
        FrCreate(self, 0x300, UI_NAME_ALPHABETS, UiCtlDropListProc, 0, nullptr);
        FrCreate(self, kind == 2 ? 0x248B00 : 0x24BB00, UI_NAME_EDIT, UiCtlEditProc, 0, nullptr);
        FrCreate(self, 0x300, UI_NAME_HINT, CtlTextProc, 0, nullptr);
        FrCreate(self, 0x300, UI_NAME_CAPTION, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(1165)),
                 nullptr);
        FrCreate(self, 0x300, UI_NAME_MESSAGE, CtlTextMlProc, 0, nullptr);
        // Creating children can end with this frame destroyed; nothing more may be done with it
        // then.
        if (FrIsValid(self) == 0) return;
        uint32_t count = 0;
        const uint32_t* list = GmNameGetScripts(kind, uint32_t(GcGetAccountTerritory()), &count);
        ED_ASSERT_MSG(list != nullptr && count > 0, "UiNameCreator: the territory offers no alphabet");
        // The count is capped at the size of the alphabets array.
        alphabetCount = count < GM_NAME_SCRIPT_COUNT ? count : GM_NAME_SCRIPT_COUNT;
        const HFrame drop = FrGetChildById(self, UI_NAME_ALPHABETS);
        for (uint32_t i = 0; i < alphabetCount; ++i) {
            alphabets[i] = list[i];
            ED_ASSERT_MSG(list[i] < GM_NAME_SCRIPT_COUNT, "UiNameCreator: an alphabet above 4");
            // Alphabets 0 to 4 take the names 1166 to 1170.
            if (drop != 0)
                CtlDropListAddItem(drop, reinterpret_cast<const char16_t*>(TextEncodeId(1166 + list[i])), list[i]);
        }
        if (drop != 0) FrSendMsg(drop, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
        if (FrIsValid(self) == 0) return;
        if (alphabetCount == 1) {
            if (drop != 0) FrShow(drop, 0);
            if (const HFrame caption = FrGetChildById(self, UI_NAME_CAPTION)) FrShow(caption, 0);
        }
        // Cleared before the first pass. This Check does not notify the owner, which has to ask
        // for the initial validity.
        building = false;
        RebuildLines();
        UpdateHint();
        Check();
    }

    uint32_t Alphabet() const
    {
        const HFrame drop = FrGetChildById(frame, UI_NAME_ALPHABETS);
        int32_t index = drop != 0 ? int32_t(FrSendMsg(drop, CTL_DROP_LIST_MSG_CHOSEN, 0, nullptr)) : 0;
        // No selection, or an index outside the list, falls back to the first alphabet offered.
        if (index < 0 || uint32_t(index) >= alphabetCount) index = 0;
        return alphabets[index];
    }

    uint32_t EditLength() const
    {
        uint32_t length = 0;
        if (const HFrame edit = FrGetChildById(frame, UI_NAME_EDIT))
            FrSendMsg(edit, CTL_EDIT_MSG_GET_LENGTH, 0, &length);
        return length;
    }

    void RebuildLines()
    {
        // Every line is hidden first, and those the new alphabet needs are shown again below.
        // Lines are kept for reuse rather than destroyed.
        for (uint32_t line = 0; line < kLines; ++line)
            if (const HFrame child = FrGetChildById(frame, UI_NAME_FIRST_LINE + int32_t(line))) FrShow(child, 0);
        const uint32_t alphabet = Alphabet();
        uint32_t mask = GmNameGetRules(kind, alphabet);
        lineCount = 0;
        while (mask != 0) {
            const RuleRow* row = nullptr;
            for (const RuleRow& r : kRules)
                if ((r.bits & mask) != 0) {
                    row = &r;
                    break;
                }
            if (row == nullptr) break;   // bits no line shows
            mask &= ~row->bits;
            const int32_t id = UI_NAME_FIRST_LINE + int32_t(row->line);
            HFrame child = FrGetChildById(frame, id);
            if (child == 0) {
                const UiNameRuleLineCreate create{row->line, kind};
                child = FrCreate(frame, 0x300, id, UiNameRuleLineProc, reinterpret_cast<uintptr_t>(&create), nullptr);
                if (FrIsValid(frame) == 0) return;
            } else {
                FrReorderChild(child, FR_REORDER_BEFORE, 0);
                FrShow(child, 1);
            }
            lineOrder[lineCount++] = row->line;
            if (child != 0) FrSendMsg(child, UI_NAME_RULE_MSG_ALPHABET, alphabet, nullptr);
        }
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    void UpdateHint()
    {
        const HFrame hint = FrGetChildById(frame, UI_NAME_HINT);
        if (hint == 0) return;
        const uint32_t alphabet = Alphabet();
        // Guild tags and alphabet 0 have no hint; alphabets 1 to 4 use texts 1175 to 1178.
        const bool shown = kind != 2 && alphabet != 0;
        if (shown) CtlTextSetText(hint, TextEncodeId(1174 + alphabet));
        // A new layout is requested only when the hint appears or disappears.
        if ((FrIsShown(hint) != 0) != shown) {
            FrShow(hint, shown ? 1 : 0);
            FrInvalidateSize(frame);
            FrRequestLayout(frame);
        }
    }

    // Runs the rules over the text and spreads the result to the marks, the message, the rule
    // lines and nameValid. It does not notify the owner; OnChildNotify does.
    void Check()
    {
        char16_t text[kCheckChars + 1] = {};
        const HFrame edit = FrGetChildById(frame, UI_NAME_EDIT);
        if (edit != 0) CtlEditGetText(edit, kCheckChars + 1, text);
        char16_t marked[kCheckChars + 1] = {};
        uint32_t failed = 0, remaining = 0;
        GmNameCheck(kind, marked, text, kCheckChars, Alphabet(), &failed, &remaining);
        marked[kCheckChars] = 0;
        uint32_t markedLength = 0;
        while (marked[markedLength] != 0) ++markedLength;
        // One mark per character of the box: offending ones, and every one
        // beyond what the check could copy.
        const uint32_t length = EditLength();
        TArray<uint32_t> marks;
        // If the box holds 36 characters and the checked copy stops at 33, entries 33 to 35 are
        // marked whatever they contain.
        for (uint32_t i = 0; i < length; ++i) marks.Add(i >= markedLength || marked[i] == u'#' ? 1 : 0);
        if (edit != 0) {
            const CtlEditMarks m{marks.Count(), marks.Data()};
            FrSendMsg(edit, CTL_EDIT_MSG_SET_MARKS, reinterpret_cast<uintptr_t>(&m), nullptr);
        }
        if (const HFrame message = FrGetChildById(frame, UI_NAME_MESSAGE)) {
            EncodedText t = nullptr;
            // Too long takes precedence over the count of characters still remaining, and 1172 is
            // used when neither applies.
            if ((failed & GM_NAME_TOO_LONG) != 0) t = TextEncodeId(1173);
            else if (remaining > 0) t = TextEncodeIdArgs(1171, 1, remaining, 0);
            else t = TextEncodeId(1172);
            CtlTextMlSetText(message, t);
        }
        for (uint32_t line = 0; line < kLines; ++line)
            if (const HFrame child = FrGetChildById(frame, UI_NAME_FIRST_LINE + int32_t(line)))
                FrSendMsg(child, UI_NAME_RULE_MSG_PASSED, (failed & UiNameRuleBits(line)) == 0 ? 1 : 0, nullptr);
        // Any failed bit makes the name invalid, even one that no line shows.
        nameValid = failed == 0 ? 1 : 0;
    }

    // Stacks the children from the top: caption, alphabet list, edit box, message, hint, rule
    // lines. Hidden ones take neither space nor gap.
    void Arrange(float* rect, float* total) override
    {
        const float font = FrGetFontHeight(frame);
        auto gap = [&](float amount) { MarginsLayInset(MARGINS_TOP, rect, amount, total); };
        auto place = [&](HFrame child, MarginsSpec* margins) { MarginsLay(child, kPlaceTop, rect, total, margins); };
        const HFrame caption = FrGetChildById(frame, UI_NAME_CAPTION);
        // The caption's visibility decides for the drop list as well, since Build hides the two
        // together.
        if (caption != 0 && FrIsShown(caption) != 0) {
            place(caption, nullptr);
            if (const HFrame drop = FrGetChildById(frame, UI_NAME_ALPHABETS)) place(drop, nullptr);
            gap(font / 4);
        }
        if (const HFrame edit = FrGetChildById(frame, UI_NAME_EDIT)) {
            MarginsSpec width{MARGINS_SPEC_WIDTH, 250, 0, 0, 0, 0, 0};
            place(edit, &width);
        }
        gap(font / 2);
        if (const HFrame message = FrGetChildById(frame, UI_NAME_MESSAGE)) place(message, nullptr);
        const HFrame hint = FrGetChildById(frame, UI_NAME_HINT);
        if (hint != 0 && FrIsShown(hint) != 0) {
            gap(font);
            place(hint, nullptr);
        }
        for (uint32_t i = 0; i < lineCount; ++i) {
            const HFrame child = FrGetChildById(frame, UI_NAME_FIRST_LINE + int32_t(lineOrder[i]));
            if (child == 0 || FrIsShown(child) == 0) continue;
            gap(font / 2);
            place(child, nullptr);
        }
    }
};

} // namespace

uint32_t UiNameRuleBits(uint32_t line)
{
    for (const RuleRow& r : kRules)
        if (r.line == line) return r.bits;
    // An unknown line has no bits, so it would count as passed.
    return 0;
}

uint32_t UiNameRuleText(uint32_t line, uint32_t kind, uint32_t alphabet, uint32_t passed, int32_t* param)
{
    ED_ASSERT(param != nullptr);
    const uint32_t p = passed != 0 ? 1 : 0;
    *param = -1;
    // Must precede the table lookups below, which have entries only for alphabets 0 to 4.
    if (alphabet >= kNotSet) return 3;
    uint32_t minimum = 0, maximum = 0;
    switch (line) {
    case 0:
        GmNameGetLengths(kind, alphabet, &minimum, &maximum);
        *param = int32_t(maximum);
        return 1179 + p;
    case 1:
        GmNameGetLengths(kind, alphabet, &minimum, &maximum);
        *param = int32_t(minimum);
        return 1181 + p;
    case 2: {
        static constexpr uint32_t kBase[5] = {1193, 1195, 1197, 1199, 1201};
        // Guild tags in alphabet 4 have their own pair, 1203 and 1204; other kinds use 1201 and
        // 1202.
        if (alphabet == 4 && kind == 2) return 1203 + p;
        return kBase[alphabet] + p;
    }
    case 3: {
        ED_ASSERT_MSG(alphabet != 2, "UiNameRuleLine: alphabet 2 has no script line");
        // The 0 only fills the slot of alphabet 2, which is asserted against above. Alphabet 3
        // gives 1187 or 1188.
        static constexpr uint32_t kBase[5] = {18430, 1185, 0, 1187, 1189};
        return kBase[alphabet] + p;
    }
    case 4: return 1191 + p;
    case 5: return 1205 + p;
    default: ED_ASSERT_MSG(false, "UiNameRuleLine: line above 5"); return 3;
    }
}

uint32_t UiNameCreatorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<NameCreator>::Proc(record, arg, out);
}

uint32_t UiNameRuleLineProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<RuleLine>::Proc(record, arg, out);
}
