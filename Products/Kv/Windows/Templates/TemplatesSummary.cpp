// TemplatesSummary: one template shown as its name and a skill or an
// equipment panel, in the save, load and code windows and in the list's
// tooltips.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"

namespace {

constexpr uint32_t kLineStyle = 0x300, kNameFont = 7, kNameColour = 0xFFFFEAB8u;
// The tooltip panel style 0x700 is the plain 0x300 with the kCompact bit 0x400 added. ShowKind
// picks it for a tooltip summary, and the panels find out that they are compact by testing that
// bit.
constexpr uint32_t kButtonStyle = 0x8300, kPanelStyle = 0x300, kPanelTipStyle = 0x700, kCompact = 0x400;
constexpr uint32_t kTextLiteral = 8, kTextNothing = 3, kTextJoin = 9, kTextRank = 47348, kTextTwoProfessions = 767;
constexpr uint32_t kTextCode = 59953, kProblemInvalid = 47349, kProblemOther = 47350, kProblemFile = 47351;
// Private messages from CTplSummary::Refresh to whichever panel is up. The argument of kPanelData
// is a SkillTemplate or an EquipTemplate pointer, depending on the panel's kind.
constexpr uint32_t kPanelAgent = 64, kPanelData = 65;
constexpr uint32_t kButtonClicked = 6;
// Bounds the rank table in Skills. An attribute id of 46 or more is left out there, never used as
// an index.
constexpr uint32_t kAttributeLimit = 46;
constexpr uint32_t kVariantMapFlag = 0x40000, kVariantMapKind = 4, kSealedBase = 411, kSealedVariant = 3068;
constexpr float kCompactCell = 32, kEquipCellWidth = 29.25f, kEquipCellHeight = 36, kEquipTipMinWidth = 400;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The arguments after the text id are pairs of a tag and a value, ended by a 0. Here tag 7 carries
// the raw string.
EncodedText Literal(const char16_t* text) { return TextEncodeIdArgs(kTextLiteral, 7, text, 0); }

// The warning colour around a text.
EncodedText Warning(EncodedText text)
{
    return TextConcat(TextConcat(Literal(u"<c=@Warning>"), text), Literal(u"</c>"));
}

void SetMl(HFrame line, EncodedText text) { CtlTextMlSetText(line, text); }

// Copies the terminator too, so the vector's size is TextLength plus 1. SetOverride counts on this
// when it compares lengths. Null gives an empty vector.
std::vector<uint16_t> Copy(EncodedText text)
{
    if (text == nullptr) return {};
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

// The skill panel -----------------------------------------------------------------------------

class CTplSkillPanel : public CtlInstanceOps {
public:
    SkillTemplate skills = {};
    uint32_t agent = 0;
    // False until the first template arrives. Without it, a first template of all zero bytes would
    // equal the initial value and SetData would drop it.
    bool shown = false;

    bool Compact() const { return FrTestStyle(frame, kCompact) != 0; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*) override
    {
        // The icons' child ids are the slot numbers themselves, which is how Skills and Lay find
        // them again.
        for (int32_t slot = 0; slot < int32_t(TEMPLATE_SKILLS); ++slot)
            FrCreate(frame, kLineStyle, slot, GmCtlSkImageProc, 0, nullptr);
        // Starts hidden, because there are no ranks to list yet. Skills shows it once there is
        // text, and Lay gives it no room while it is hidden.
        FrShow(FrCreate(frame, kLineStyle, TEMPLATES_SKILL_ATTRIBUTES, CtlTextMlProc, 0, nullptr), 0);
        FrCreate(frame, kLineStyle, TEMPLATES_SKILL_PROFESSIONS, CtlTextMlProc, 0, nullptr);
        // A compact panel (a tooltip's) takes no mouse anywhere.
        if (Compact())
            for (HFrame c = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(frame, FR_REL_NEXT_CREATED, c))
                FrSetMouseFlags(c, 0, ~0u);
        // The message is answered in TemplatesSkillSummaryProc, which rebuilds the profession line
        // if it concerns this panel's character.
        FrRegisterMsg(frame, UI_MSG_PROFESSION_BITS);
        Professions();
    }

    // Writes the profession line from the stored template and colours the parts the character
    // fails on. With agent 0 no check runs, the flags stay 0 and nothing is coloured. It must run
    // again whenever the template, the agent or the character's professions change.
    void Professions() const
    {
        uint32_t flags = 0;
        // A nonzero answer means that the check passed, and then no problem flag may be set. A
        // failed check leaves its reasons in flags for the colouring below.
        if (agent != 0 && TemplatesCheckSkills(agent, &skills, &flags) != 0)
            ED_ASSERT_MSG(flags == 0, "TemplatesSummary: a passing check reported problems");
        TArray<uint16_t> line;
        EncodedText primary = nullptr;
        if (skills.primary != 0) {
            primary = TextEncodeId(ConstGetProfessionValueA(skills.primary));
            if ((flags & TEMPLATES_PROBLEM_PROFESSION) != 0) primary = Warning(primary);
        }
        EncodedText text = primary;
        if (AcctCliSkillUsesSecondary(&skills) != 0) {
            EncodedText secondary = TextEncodeId(ConstGetProfessionValueA(skills.secondary));
            // Any of these three problems is shown on the secondary profession, while the primary
            // is coloured by the profession problem alone.
            if ((flags & (TEMPLATES_PROBLEM_UNLOCK | TEMPLATES_PROBLEM_ACCESS | TEMPLATES_PROBLEM_SET)) != 0)
                secondary = Warning(secondary);
            // The combined text needs both parts, so a template with a secondary in use but
            // primary 0 gets the "nothing" text in the first place.
            text = TextEncodeIdArgs(kTextTwoProfessions, 10, primary != nullptr ? primary : TextEncodeId(kTextNothing), 11,
                                    secondary, 0);
        }
        SetMl(Child(TEMPLATES_SKILL_PROFESSIONS), text != nullptr ? text : TextEncodeId(kTextNothing));
    }

    // Fills the icons, their tips and the attribute line from the stored template. The map decides
    // which skill id is shown, but the stored ids stay untouched, so a repeat of the same template
    // still compares equal in SetData.
    void Skills()
    {
        // Maps that show skills by their variants, and the sealed deck's maps.
        const bool variants = (MsCliGetMapFlags() & kVariantMapFlag) != 0 || MsCliGetMapKind() == kVariantMapKind;
        const bool sealed = ConstIsSealedDeckMap(MsCliGetMapId());
        // Ranks by attribute id, for the skill tips. An attribute the template does not list keeps
        // rank 0.
        uint32_t ranks[kAttributeLimit] = {};
        // The count comes from the template and may exceed the arrays, so the array size bounds
        // the loop as well.
        for (uint32_t i = 0; i < skills.attributeCount && i < TEMPLATE_ATTRIBUTES; ++i)
            if (skills.attributes[i] < kAttributeLimit) ranks[skills.attributes[i]] = skills.ranks[i];
        for (int32_t slot = int32_t(TEMPLATE_SKILLS) - 1; slot >= 0; --slot) {
            uint32_t id = skills.skills[slot];
            if (id != 0 && id < CONST_SKILL_COUNT && variants) {
                const ConstSkillRecord* const record = ConstGetSkill(id);
                // The linked skill replaces the original if the link is a valid id and the record
                // does not carry the USE_LINKED flag. Otherwise the id stays as it was.
                if (record->linked != CONST_SKILL_NONE && record->linked < CONST_SKILL_COUNT &&
                    (record->flags & CONST_SKILL_FLAG_USE_LINKED) == 0)
                    id = record->linked;
            }
            // Comes after the variant step and tests its result, so a skill whose link is 411 also
            // ends as 3068 on a sealed deck map.
            if (sealed && id == kSealedBase) id = kSealedVariant;
            const HFrame icon = Child(slot);
            // Sent for an empty slot as well, with id 0, because the icons are kept from one
            // template to the next.
            FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, id, nullptr);
            if (Compact()) continue;
            if (id != 0 && id < CONST_SKILL_COUNT) {
                // Looks up the attribute of the id actually shown, after any replacement, so the
                // tip's rank belongs to the skill on display.
                const uint32_t attribute = ConstGetSkill(id)->attribute;
                const GmTipSkillParam tip = {id, 0, 2, 0, attribute < kAttributeLimit ? ranks[attribute] : 0};
                FrSetTip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
            } else {
                // The slot may have held a skill in the previous template, whose tip would
                // otherwise stay on the empty icon.
                FrClearTip(icon);
            }
        }
        // The attributes, highest rank first (a stable order among equal ranks).
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        // Applies the same bounds as the rank table. Rank 0 is not filtered out, so a listed
        // attribute of rank 0 still appears in the line.
        for (uint32_t i = 0; i < skills.attributeCount && i < TEMPLATE_ATTRIBUTES; ++i)
            if (skills.attributes[i] < kAttributeLimit) pairs.emplace_back(skills.attributes[i], skills.ranks[i]);
        // Ranks 9, 12, 9 for attributes A, B, C come out as B, A, C: equal ranks keep the
        // template's order.
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        EncodedText text = nullptr;
        for (const auto& [attribute, rank] : pairs) {
            const EncodedText part =
                TextEncodeIdArgs(kTextRank, 1, rank, 10, TextEncodeId(ConstGetAttributeName(attribute)), 0);
            // The join text goes in front of every part but the first, so the line neither starts
            // nor ends with a separator.
            text = text == nullptr ? part : TextConcat(TextAppendId(text, kTextJoin), part);
        }
        const HFrame line = Child(TEMPLATES_SKILL_ATTRIBUTES);
        if (text != nullptr) SetMl(line, text);
        // With no attributes the line keeps its old text but is hidden. Showing or hiding it
        // changes the panel's height, hence the layout request that follows.
        FrShow(line, text != nullptr ? 1 : 0);
        FrRequestLayout(frame);
    }

    // Takes a new template and rebuilds everything that depends on it. Null and a byte-for-byte
    // repeat are ignored. The copy must come before the two rebuilding calls, since both read the
    // member and not the argument.
    void SetData(const SkillTemplate* data)
    {
        if (data == nullptr || (shown && std::memcmp(data, &skills, sizeof(skills)) == 0)) return;
        shown = true;
        skills = *data;
        Professions();
        Skills();
    }
    // The agent affects nothing but the problem colouring, so the icons and the attribute line
    // need no rebuild.
    void SetAgent(uint32_t a)
    {
        if (a == agent) return;
        agent = a;
        Professions();
    }

    // Serves both measuring and placing. r is the rectangle still free and shrinks from the top as
    // parts are laid. With total set, the function adds up the wanted size and returns before the
    // icons are placed; with total null, it places them.
    void Lay(float* r, float* total)
    {
        const HFrame attributes = Child(TEMPLATES_SKILL_ATTRIBUTES);
        const float width = r[2] - r[0];
        // A compact panel asks for cells of 32, thus a row of 256. Otherwise a cell is an eighth
        // of the width: 400 wide gives 50. Placing always divides, so a compact panel that gets
        // its 256 has cells of 32 again. The 8 recurs in the total and in OnMeasure; change them
        // together.
        const float cell = total != nullptr && Compact() ? kCompactCell : width / 8;
        MarginsLay(Child(TEMPLATES_SKILL_PROFESSIONS), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        if (FrIsShown(attributes) != 0) {
            MarginsLayInset(MARGINS_TOP, r, 2, total);
            MarginsLay(attributes, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        }
        MarginsLayInset(MARGINS_TOP, r, 2, total);
        if (total != nullptr) {
            // Width is the largest part's, height the sum of the parts. Cells are square, so the
            // row adds one cell of height.
            total[0] = std::max(total[0], cell * 8);
            total[1] += cell;
            return;
        }
        for (int32_t slot = 0; slot < int32_t(TEMPLATE_SKILLS); ++slot) {
            // Each placed icon takes its width off the left of r, which puts the next slot to its
            // right.
            MarginsSpec desc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, cell, cell, 0, 0, 0, 0};
            MarginsPlace(Child(slot), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &desc);
        }
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        float r[4];
        const FrMeasureMsg* const m = MarginsMeasureRect(arg, r);
        if (m == nullptr) return;
        // Such a width means that the caller sets no limit. Taken literally, 100000 would give a
        // plain panel cells 12500 high, so the row falls back to 256.
        if (m->width >= 100000.0f) r[2] = kCompactCell * 8;
        Lay(r, m->size);
    }
};

// The equipment panel -------------------------------------------------------------------------

class CTplEquipPanel : public CtlInstanceOps {
public:
    EquipTemplate equip = {};
    uint32_t agent = 0;
    bool shown = false;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    // Whether an item gets a column: those in slots 7 and 8 and empty entries do not. Rows and Lay
    // must both use this test, or icons would be shown without being placed.
    static bool Column(const EquipTemplateItem& e) { return e.slot != 7 && e.slot != 8 && e.item != 0; }

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kLineStyle, TEMPLATES_EQUIP_PROFESSION, CtlTextMlProc, 0, nullptr);
        const bool compact = FrTestStyle(frame, kCompact) != 0;
        for (int32_t row = 0; row < int32_t(TEMPLATE_ITEMS); ++row)
            for (int32_t n = 0; n < 4; ++n) {
                const GmCtlItemImageCreate create = {0, 0, 0, GMCTL_ITEM_KIND_NONE};
                // The tens of the id tell the cell within the column: n = 0 is the item, 1 to 3
                // its upgrades. Item 2 owns 3, 13, 23 and 33. All icons are made once and hidden;
                // Rows later shows those in use.
                const HFrame icon = FrCreate(frame, 0, row + 1 + 10 * n, GmCtlItemImageProc, Ptr(&create), nullptr);
                if (compact) FrSetMouseFlags(icon, 0, ~0u);
                FrShow(icon, 0);
            }
        Profession();
    }

    // Shows the profession the check finds for the equipment, or hides the line if it finds none
    // in particular. With agent 0 the player's own character is the judge. If there is none
    // either, profession keeps its starting value and the line is hidden.
    void Profession() const
    {
        uint32_t flags = 0, profession = TEMPLATES_PROFESSION_ANY;
        const uint32_t who = agent != 0 ? agent : CharCliGetPlayerAgentId();
        // Without any character (none chosen, no own one yet) nothing judges the items.
        if (who != 0 && TemplatesCheckEquipment(who, &equip, &flags, &profession) != 0)
            ED_ASSERT_MSG(flags == 0, "TemplatesSummary: a passing check reported problems");
        const HFrame line = Child(TEMPLATES_EQUIP_PROFESSION);
        if (profession == TEMPLATES_PROFESSION_ANY) {
            FrShow(line, 0);
            return;
        }
        EncodedText text = TextEncodeId(ConstGetProfessionValueA(profession));
        if ((flags & TEMPLATES_PROBLEM_PROFESSION) != 0) text = Warning(text);
        SetMl(line, text);
        FrShow(line, 1);
    }

    // Brings the icons in line with the stored template. Icons not in use are merely hidden and
    // keep their old content, which is replaced before they are shown again.
    void Rows()
    {
        for (int32_t e = 0; e < int32_t(TEMPLATE_ITEMS); ++e) {
            const EquipTemplateItem& item = equip.items[e];
            // The item count is checked along with Column, since entries past the count may hold
            // anything.
            const bool used = uint32_t(e) < equip.itemCount && Column(item);
            const GmCtlItemImageItem main = {item.color, item.item, GMCTL_ITEM_KIND_PVP_ITEM};
            if (used) FrSendMsg(Child(e + 1), GMCTL_ITEM_MSG_SET_ITEM, Ptr(&main), nullptr);
            FrShow(Child(e + 1), used ? 1 : 0);
            for (uint32_t u = 0; u < TEMPLATE_MODIFIERS; ++u) {
                // The same numbering as in OnAttach, with the upgrades starting one ten higher:
                // item 2, upgrade 1 is 2 + 11 + 10 = 23.
                const HFrame icon = Child(e + 11 + 10 * int32_t(u));
                const bool on = used && u < item.modifierCount;
                if (on) {
                    const GmCtlItemImageItem upgrade = {0, item.modifiers[u], GMCTL_ITEM_KIND_PVP_ENTRY};
                    FrSendMsg(icon, GMCTL_ITEM_MSG_SET_ITEM, Ptr(&upgrade), nullptr);
                }
                FrShow(icon, on ? 1 : 0);
            }
        }
        FrRequestLayout(frame);
    }

    // Works like the skill panel's SetData: null and an identical template are ignored, and the
    // copy is made before Profession and Rows read it.
    void SetData(const EquipTemplate* data)
    {
        if (data == nullptr || (shown && std::memcmp(data, &equip, sizeof(equip)) == 0)) return;
        shown = true;
        equip = *data;
        Profession();
        Rows();
    }
    void SetAgent(uint32_t a)
    {
        if (a == agent) return;
        agent = a;
        Profession();
    }

    // Lays the profession line, if shown, and below it one column per item with its upgrades
    // beneath. When measuring, the loop just counts the columns and finds the longest one.
    void Lay(float* r, float* total)
    {
        const HFrame line = Child(TEMPLATES_EQUIP_PROFESSION);
        if (FrIsShown(line) != 0) {
            MarginsLay(line, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
            MarginsLayInset(MARGINS_TOP, r, 2, total);
        }
        uint32_t columns = 0, deepest = 0;
        for (uint32_t e = 0; e < equip.itemCount && e < TEMPLATE_ITEMS; ++e) {
            const EquipTemplateItem& item = equip.items[e];
            if (!Column(item)) continue;
            ++columns;
            deepest = std::max(deepest, std::min(item.modifierCount, TEMPLATE_MODIFIERS));
            if (total != nullptr) continue;
            // Each column uses up its own copy of the rectangle downwards, so the next column
            // starts again at the full height. r itself moves right by one cell width after each
            // item.
            float column[4] = {r[0], r[1], r[2], r[3]};
            // Runs one step more than there are upgrades, because n = 0 is the item itself. Both
            // bounds are needed, as modifierCount comes from the template.
            for (uint32_t n = 0; n <= item.modifierCount && n <= TEMPLATE_MODIFIERS; ++n) {
                MarginsSpec desc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kEquipCellWidth, kEquipCellHeight, 0, 0, 0, 0};
                MarginsPlace(Child(int32_t(e) + 1 + 10 * int32_t(n)), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, column,
                             &desc);
            }
            MarginsInset(MARGINS_LEFT, r, kEquipCellWidth);
        }
        if (total != nullptr) {
            total[0] = std::max(total[0], kEquipCellHeight * float(columns));
            // One row for the items plus the longest run of upgrades: with 2 upgrades at most, 36
            // * 3 = 108. Without any column a single row of 36 is still counted.
            total[1] += kEquipCellHeight * float(1 + deepest);
        }
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
};

// The container -------------------------------------------------------------------------------

class CTplSummary : public CtlInstanceOps {
public:
    uint32_t agent = 0;
    // The kind whose panel exists now. ShowKind alone changes it, and it also tells which of equip
    // and skills is the current one.
    uint32_t shownKind = TEMPLATE_KIND_NONE;
    EquipTemplate equip = {};
    SkillTemplate skills = {};
    // A saved template's index, read again at every Refresh, or 0 if the template was handed over
    // by message or there is none.
    uint32_t index = 0;
    // A plain name that takes precedence over the saved template's own. Empty means not set.
    std::u16string name;
    // An encoded title, kept with its terminator, that beats both names. Empty, or starting with
    // 0, means not set.
    std::vector<uint16_t> override;

    bool Tip() const { return FrTestStyle(frame, TEMPLATES_SUMMARY_TIP) != 0; }
    bool HasButton() const { return FrTestStyle(frame, TEMPLATES_SUMMARY_CODE_BUTTON) != 0; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*) override
    {
        // A tooltip takes no mouse input, so a button in it could never be clicked.
        ED_ASSERT_MSG(!(Tip() && HasButton()), "TemplatesSummary: a tooltip summary with a code button");
        if (Tip()) FrSetMouseFlags(frame, 0, ~0u);
        FrRegisterMsg(frame, UI_MSG_TEMPLATE_REPLACED);
    }

    HFrame Panel() const
    {
        return shownKind == TEMPLATE_KIND_SKILL  ? Child(TEMPLATES_SUMMARY_SKILLS)
               : shownKind == TEMPLATE_KIND_EQUIP ? Child(TEMPLATES_SUMMARY_EQUIP)
                                                  : 0;
    }

    // Swaps the panel for one of another kind and keeps the code button in step. A new panel is
    // empty until Refresh sends it the agent and the template, so a Refresh has to follow.
    void ShowKind(uint32_t t)
    {
        ED_ASSERT_MSG(t <= TEMPLATE_KIND_NONE, "TemplatesSummary: no such kind");
        if (t == shownKind) return;
        // The old panel has to be looked up before shownKind changes, because Panel goes by that
        // field.
        if (const HFrame old = Panel()) FrDestroy(old);
        shownKind = t;
        if (t != TEMPLATE_KIND_NONE) {
            const uint32_t style = Tip() ? kPanelTipStyle : kPanelStyle;
            // The child id is the kind plus 1, so skills get 1 and equipment 2. Panel must find it
            // under the matching summary id.
            const HFrame panel = FrCreate(frame, style, int32_t(t) + 1,
                                          t == TEMPLATE_KIND_SKILL ? TemplatesSkillSummaryProc : TemplatesEquipSummaryProc, 0,
                                          nullptr);
            if (Tip()) FrSetMouseFlags(panel, 0, ~0u);
        }
        if (!HasButton()) return;
        const HFrame button = Child(TEMPLATES_SUMMARY_BUTTON);
        // The button lives as long as some kind is shown and survives a switch between skills and
        // equipment. CodeRequest relies on this when it asserts that a kind is shown.
        if (t == TEMPLATE_KIND_NONE && button != 0) FrDestroy(button);
        else if (t != TEMPLATE_KIND_NONE && button == 0) UiCtlBtnCreate(frame, kButtonStyle, TEMPLATES_SUMMARY_BUTTON, kTextCode);
    }

    // Rebuilds the view from the stored fields: reads the saved template if there is an index,
    // passes the data to the panel, then makes, updates or removes the problem and name lines. The
    // title is the last one set of saved name, given name and override.
    void Refresh()
    {
        EncodedText title = nullptr;
        uint32_t problem = 0;
        if (index != 0) {
            title = Literal(AcctCliGetTemplateName(index));
            uint32_t code = ACCTCLI_CODE_DONE, ok = 0;
            const uint32_t kind = AcctCliGetTemplateKind(index);
            ED_ASSERT_MSG(kind <= TEMPLATE_KIND_EQUIP, "TemplatesSummary: a template of no known kind");
            if (kind == TEMPLATE_KIND_EQUIP) ok = AcctCliGetEquipmentTemplate(index, &equip, &code);
            else ok = AcctCliGetSkillTemplate(index, &skills, &code);
            if (ok == 0) {
                problem = code == ACCTCLI_CODE_INVALID ? kProblemInvalid : code == ACCTCLI_CODE_FILE ? kProblemFile : kProblemOther;
                // A template that cannot be read loses its panel, so nothing is sent below and the
                // problem line stands in its place.
                ShowKind(TEMPLATE_KIND_NONE);
            } else {
                ShowKind(kind);
            }
        }
        if (!name.empty()) title = Literal(name.c_str());
        if (const HFrame panel = Panel()) {
            // Both panels ignore values they already hold, so sending them at every refresh does
            // not rebuild anything needlessly.
            FrSendMsg(panel, kPanelAgent, agent, nullptr);
            FrSendMsg(panel, kPanelData, shownKind == TEMPLATE_KIND_SKILL ? Ptr(&skills) : Ptr(&equip), nullptr);
        }
        if (!override.empty() && override[0] != 0) title = override.data();
        HFrame line = Child(TEMPLATES_SUMMARY_PROBLEM);
        if (problem != 0) {
            if (line == 0) {
                line = FrCreate(frame, kLineStyle, TEMPLATES_SUMMARY_PROBLEM, CtlTextMlProc, 0, nullptr);
                if (Tip()) FrSetMouseFlags(line, 0, ~0u);
            }
            CtlTextMlSetText(line, TextEncodeId(problem));
        } else if (line != 0) {
            FrDestroy(line);
        }
        line = Child(TEMPLATES_SUMMARY_NAME_LINE);
        if (title != nullptr) {
            if (line == 0) {
                line = FrCreate(frame, kLineStyle, TEMPLATES_SUMMARY_NAME_LINE, CtlTextProc, 0, nullptr);
                FrSetFont(line, kNameFont);
                FrSendMsg(line, CTL_TEXT_MSG_COLOUR, Ptr(&kNameColour), nullptr);
                if (Tip()) FrSetMouseFlags(line, 0, ~0u);
            }
            CtlTextSetText(line, title);
        } else if (line != 0) {
            FrDestroy(line);
        }
        FrRequestLayout(frame);
    }

    // Null and a text starting with 0 both count as no override. Nothing is refreshed if both the
    // old and the new one are empty or they are equal. The lengths are compared first, so that
    // std::equal never reads past the end of the new text.
    void SetOverride(EncodedText text)
    {
        const bool emptyNew = text == nullptr || text[0] == 0;
        const bool emptyOld = override.empty() || override[0] == 0;
        if (emptyNew && emptyOld) return;
        if (!emptyNew && !emptyOld && TextLength(text) + 1 == override.size() &&
            std::equal(override.begin(), override.end(), text))
            return;
        override = emptyNew ? std::vector<uint16_t>{} : Copy(text);
        Refresh();
    }

    void SetIndex(uint32_t i)
    {
        // The same index again is ignored. Index 0 is different: it is also the state after a
        // template came by message, so a repeated 0 must still clear that one if it is shown.
        if (i == index && (i != 0 || shownKind == TEMPLATE_KIND_NONE)) return;
        index = i;
        // Refresh leaves the panel alone when the index is 0, so it has to be removed here.
        if (i == 0) ShowKind(TEMPLATE_KIND_NONE);
        Refresh();
    }

    // Broadcasts a request for the code of the shown template. The name is read back from the name
    // line as displayed, so it matches what the user sees, whichever source the title came from.
    // Without a name line it is an empty string.
    void CodeRequest()
    {
        ED_ASSERT_MSG(shownKind != TEMPLATE_KIND_NONE, "TemplatesSummary: a code of nothing shown");
        std::u16string shownName;
        if (const HFrame line = Child(TEMPLATES_SUMMARY_NAME_LINE)) {
            TArray<char16_t> display;
            FrSendMsg(line, CTL_TEXT_MSG_GET_DISPLAY, 0, &display);
            if (display.Count() != 0) shownName.assign(display.Data(), std::char_traits<char16_t>::length(display.Data()));
        }
        // Agent 0 marks a request that brings its own code and name. The name points into
        // shownName, which therefore has to live until the broadcast returns.
        TemplatesCodeRequest request{0, shownKind, TArray<char16_t>(), shownName.c_str()};
        if (shownKind == TEMPLATE_KIND_EQUIP) AcctCliEquipmentToCode(&equip, reinterpret_cast<Array*>(&request.code));
        else AcctCliSkillToCode(&skills, reinterpret_cast<Array*>(&request.code));
        FrUiBroadcast<TEMPLATES_MSG_CODE>(request);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note != nullptr && note->childId == TEMPLATES_SUMMARY_BUTTON && note->code == kButtonClicked) CodeRequest();
    }

    // Stacks name, panel, problem line and button from top to bottom, each taking its height off
    // r. The gap above the panel is left out if there is no name.
    void Lay(float* r, float* total)
    {
        const float half = FrGetFontHeight(frame) / 2;
        const HFrame nameLine = Child(TEMPLATES_SUMMARY_NAME_LINE);
        MarginsLay(nameLine, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
        if (const HFrame panel = Panel()) {
            if (nameLine != 0) MarginsLayInset(MARGINS_TOP, r, 2, total);
            MarginsSpec limit = {};
            MarginsSpec* desc = nullptr;
            // Measuring a tooltip limits the panel's width, so that it does not spread over all
            // the room offered. The panel is first asked for its size at zero width. If it wants
            // 256 and 300 are free, the limit is 256. Equipment is raised to at least 400 last,
            // even past the free width.
            if (total != nullptr && Tip()) {
                float own[2] = {};
                const float zero[2] = {0, 0};
                FrMeasure(panel, zero, own);
                float width = std::min(r[2] - r[0], own[0]);
                if (shownKind == TEMPLATE_KIND_EQUIP) width = std::max(width, kEquipTipMinWidth);
                limit = {MARGINS_SPEC_WIDTH_AT_MOST, width, 0, 0, 0, 0, 0};
                desc = &limit;
            }
            MarginsLay(panel, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total, desc);
        }
        if (const HFrame problem = Child(TEMPLATES_SUMMARY_PROBLEM)) {
            MarginsLayInset(MARGINS_TOP, r, half, total);
            MarginsLay(problem, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
        }
        if (const HFrame button = Child(TEMPLATES_SUMMARY_BUTTON)) {
            MarginsLayInset(MARGINS_TOP, r, half, total);
            MarginsLay(button, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
        }
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
};

} // namespace

uint32_t TemplatesSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Messages that need the instance are answered here while the control is attached. Everything
    // else goes on to the instance's general procedure at the end.
    if (CtlAttached(record)) {
        auto* const s = UiCtlInstance<CTplSummary>::Get(record);
        switch (record->message) {
        case TEMPLATES_SUMMARY_MSG_OVERRIDE: s->SetOverride(reinterpret_cast<EncodedText>(arg)); return 0;
        case TEMPLATES_SUMMARY_MSG_NAME: {
            const auto* const text = reinterpret_cast<const char16_t*>(arg);
            // Stores the name without refreshing, so it has to be sent before the message that
            // brings the template or index, or it will not show until the next refresh.
            s->name = text != nullptr ? text : u"";
            return 0;
        }
        case TEMPLATES_SUMMARY_MSG_AGENT:
            if (s->agent != uint32_t(arg)) {
                s->agent = uint32_t(arg);
                s->Refresh();
            }
            return 0;
        case TEMPLATES_SUMMARY_MSG_EQUIP:
        case TEMPLATES_SUMMARY_MSG_SKILLS:
            if (arg == 0) return 0;
            // Drops the saved template's index; otherwise Refresh would read that template again
            // and replace the one just handed over.
            s->index = 0;
            if (record->message == TEMPLATES_SUMMARY_MSG_EQUIP) s->equip = *reinterpret_cast<const EquipTemplate*>(arg);
            else s->skills = *reinterpret_cast<const SkillTemplate*>(arg);
            s->ShowKind(record->message == TEMPLATES_SUMMARY_MSG_EQUIP ? TEMPLATE_KIND_EQUIP : TEMPLATE_KIND_SKILL);
            s->Refresh();
            return 0;
        case TEMPLATES_SUMMARY_MSG_INDEX: s->SetIndex(uint32_t(arg)); return 0;
        case UI_MSG_TEMPLATE_REPLACED:
            // The index is unchanged but its content is new, a case SetIndex would ignore, so
            // Refresh is called directly.
            if (s->index != 0 && FrUiArg<UI_MSG_TEMPLATE_REPLACED>(arg) == s->index) s->Refresh();
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CTplSummary>::Proc(record, arg, out);
}

uint32_t TemplatesSkillSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const p = UiCtlInstance<CTplSkillPanel>::Get(record);
        switch (record->message) {
        case kPanelAgent: p->SetAgent(uint32_t(arg)); return 0;
        case kPanelData: p->SetData(reinterpret_cast<const SkillTemplate*>(arg)); return 0;
        case UI_MSG_PROFESSION_BITS: {
            const auto* const bits = FrUiArg<UI_MSG_PROFESSION_BITS>(arg);
            // Reacts to the shown character alone. With agent 0 nothing is checked, so there is no
            // colouring to update.
            if (bits != nullptr && bits->agent == p->agent && p->agent != 0) p->Professions();
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CTplSkillPanel>::Proc(record, arg, out);
}

uint32_t TemplatesEquipSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const p = UiCtlInstance<CTplEquipPanel>::Get(record);
        switch (record->message) {
        case kPanelAgent: p->SetAgent(uint32_t(arg)); return 0;
        case kPanelData: p->SetData(reinterpret_cast<const EquipTemplate*>(arg)); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CTplEquipPanel>::Proc(record, arg, out);
}
