// TemplatesHelpers: see the header. The checks never fail: they answer 0 and
// say why through the flags. Argument faults (no agent, a kind or origin out
// of range, a template put on a character it was not checked for) are
// programming errors and asserted; values that come from the server (the
// character's attributes and skill bar, the equipment record) are filtered
// with a log line instead, since a captured template goes on to the code
// encoder, which asserts on anything outside its fields.
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/ConstSkill.h"

namespace {

// The code format's limits (Products/Kv/Text/AcctTemplate.h).
constexpr uint32_t kCodeAttributes = 11;
// Highest rank a template can hold. TemplatesCaptureSkills leaves out an attribute above it and
// does not cut it down to 12.
constexpr uint32_t kCodeRank = 12;
constexpr uint32_t kCodeProfession = 10;
constexpr uint32_t kCodeSlot = 7;
// Upper end of the colours. TemplatesEquipEntryFits also refuses 1, which leaves 0 and 2 to 13.
constexpr uint32_t kCodeColour = 13;

// The model flag of an item made from a template (a PvP item).
constexpr uint32_t kItemFlagTemplateMade = 0x10000000;
// Equipment slots whose items are tested for their profession (2-8).
constexpr uint32_t kArmorSlotMask = 0x1FC;

// Tests the slot's bit in the mask: slot 3 gives 8, which is in 0x1FC, while slot 1 gives 2, which
// is not. The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool TemplatesIsArmorSlot(uint32_t slot)
{
    return slot < 32 && ((1u << slot) & kArmorSlotMask) != 0;
}

bool TemplatesIsOwn(uint32_t agent)
{
    return agent == CharCliGetPlayerAgentId();
}

bool TemplatesIsObserving()
{
    return MsCliIsObserving();
}

// The id a template stores for a skill: the linked skill when the skill's
// flags say so and it has one.
uint32_t TemplatesBaseSkill(uint32_t skill)
{
    // The id must be below CONST_SKILL_COUNT, which both callers check before they come here. One
    // link is followed, not a chain of them.
    const ConstSkillRecord* const record = ConstGetSkill(skill);
    if ((record->flags & CONST_SKILL_FLAG_USE_LINKED) != 0 && record->linked != CONST_SKILL_NONE &&
        record->linked < CONST_SKILL_COUNT)
        return record->linked;
    return skill;
}

// Tests one item's profession against the character's primary profession.
void TemplatesMeetProfession(uint32_t itemProfession, uint32_t primary, uint32_t* flags, uint32_t* profession)
{
    // An item for any profession leaves both outputs as they were, so it cannot hide an earlier
    // finding.
    if (itemProfession == TEMPLATES_PROFESSION_ANY)
        return;
    *profession = itemProfession;
    // The flag adds up over the items while the profession is overwritten. For a primary of 1,
    // items of 3 and then 1 leave the flag set but report profession 1.
    if (itemProfession != primary)
        *flags |= TEMPLATES_PROBLEM_PROFESSION;
}

EncodedText TemplatesProfessionName(uint32_t profession)
{
    return TextEncodeId(ConstGetProfessionValueA(profession));
}

// The agent's name as a text parameter (encoded, or plain).
EncodedText TemplatesAgentName(uint32_t agent)
{
    const CharCliName name = CharCliGetAgentName(agent);
    // An encoded name can be used as it is; a plain one has to be wrapped as the argument of a
    // text, with an empty string in place of a missing name.
    if (name.encoded != nullptr)
        return name.encoded;
    return TextEncodeIdArgs(8, 7, name.plain != nullptr ? name.plain : u"", 0);
}

// Whether an entry of the server's equipment record fits an equipment
// template (and so the code encoder).
bool TemplatesEquipEntryFits(const EquipTemplateItem& entry)
{
    // The modifier count is tested before the loop because it is the loop's bound into the
    // modifiers array.
    if (entry.slot > kCodeSlot || entry.item >= CONST_PVP_ITEM_COUNT || entry.modifierCount > TEMPLATE_MODIFIERS ||
        entry.color == 1 || entry.color > kCodeColour)
        return false;
    for (uint32_t i = 0; i < entry.modifierCount; ++i) {
        if (entry.modifiers[i] >= CONST_PVP_ITEM_ENTRY_COUNT)
            return false;
    }
    return true;
}

}  // namespace

// Overwrites the whole of out. Values outside the template's ranges are dropped one by one, so a
// single odd value from the server costs that value and not the capture.
void TemplatesCaptureSkills(uint32_t agent, SkillTemplate* out)
{
    ED_ASSERT(agent != 0 && out != nullptr);
    std::memset(out, 0, sizeof(*out));
    out->primary = CharCliGetPrimaryProfession(agent);
    out->secondary = CharCliGetSecondaryProfession(agent);
    // Logged before the reset, so the message shows the values as received. Each profession is
    // judged separately: 11 as secondary becomes 0 and a primary of 3 stays.
    if (out->primary > kCodeProfession || out->secondary > kCodeProfession) {
        LogMsg(LOG_LEVEL_WARNING, "Templates: agent %u has professions %u/%u beyond the template's range", agent, out->primary,
               out->secondary);
        if (out->primary > kCodeProfession)
            out->primary = 0;
        if (out->secondary > kCodeProfession)
            out->secondary = 0;
    }

    uint32_t cursor = 0;
    // The cursor moves on in the loop condition, so the continue statements below cannot stall the
    // loop.
    while (const ChCliAttribRecord* const record = CharCliNextAttribute(agent, &cursor)) {
        // The level is signed and has to be tested here, before the casts below turn a negative
        // one into a huge rank. Attributes without a rank are skipped without a log line.
        if (record->level <= 0)
            continue;
        if (record->attribute >= CONST_ATTRIBUTE_COUNT || static_cast<uint32_t>(record->level) > kCodeRank) {
            LogMsg(LOG_LEVEL_WARNING, "Templates: attribute %u at rank %d left out of the template", record->attribute,
                   record->level);
            continue;
        }
        // Goes on instead of leaving the loop, so each attribute that finds no room is logged.
        if (out->attributeCount == kCodeAttributes) {
            LogMsg(LOG_LEVEL_WARNING, "Templates: more than %u attributes; attribute %u left out of the template", kCodeAttributes,
                   record->attribute);
            continue;
        }
        out->attributes[out->attributeCount] = record->attribute;
        out->ranks[out->attributeCount] = static_cast<uint32_t>(record->level);
        ++out->attributeCount;
    }

    // Counts down with the decrement inside the test, which ends properly at 0 although the
    // counter is unsigned.
    for (uint32_t slot = TEMPLATE_SKILLS; slot-- > 0;) {
        uint32_t skill = 0;
        uint32_t copy = 0;
        CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
        if (skill >= CONST_SKILL_COUNT) {
            LogMsg(LOG_LEVEL_WARNING, "Templates: skill %u in bar slot %u left out of the template", skill, slot);
            skill = 0;
        }
        // 0 stands for an empty slot, and an id that was out of range has become 0 above, so the
        // skill table is asked for valid ids alone.
        out->skills[slot] = skill != 0 ? TemplatesBaseSkill(skill) : 0;
    }

    // Must come last: it works on the template with its professions, attributes and skills filled
    // in.
    AcctCliSkillCheckSecondary(out);
}

// Returns 1 if no problem was found. The flags are optional and are written in either case, so a
// caller can hand them to TemplatesGetProblemText. While observing, the place is the single
// problem reported.
uint32_t TemplatesCheckSkills(uint32_t agent, const SkillTemplate* skills, uint32_t* flags)
{
    ED_ASSERT(agent != 0 && skills != nullptr);
    uint32_t problems = 0;
    if (TemplatesIsObserving()) {
        problems = TEMPLATES_PROBLEM_PLACE;
    } else {
        if (MsCliGetInstanceType() != 0)
            problems |= TEMPLATES_PROBLEM_PLACE;
        if (skills->primary != CharCliGetPrimaryProfession(agent))
            problems |= TEMPLATES_PROBLEM_PROFESSION;
        // The campaign and unlock tests apply to the own character, and just when the template
        // really uses its secondary profession.
        if (AcctCliSkillUsesSecondary(skills) != 0 && TemplatesIsOwn(agent)) {
            const uint32_t campaign = ConstGetProfessionValue(skills->secondary);
            // The campaign is a bit number: 2 gives the mask 4, which an access value of 5
            // contains and one of 3 does not. A number of 32 or more gives the mask 0, which
            // counts as missing from both values.
            const uint32_t mask = campaign < 32 ? 1u << campaign : 0;
            const uint32_t set = MsCliGetChapterSet();
            const uint32_t access = MsCliGetChapterAccess();
            // One of the two values decides whether there is a problem at all. If that one has the
            // campaign, its absence from the other is not reported; if not, the flags name each
            // value that lacks it.
            const uint32_t decisive = CharCliIsOwnPlayerFlag11() != 0 ? set : access;
            if ((decisive & mask) == 0) {
                if ((set & mask) == 0)
                    problems |= TEMPLATES_PROBLEM_SET;
                if ((access & mask) == 0)
                    problems |= TEMPLATES_PROBLEM_ACCESS;
            }
            const uint32_t bit = skills->secondary < 32 ? 1u << skills->secondary : 0;
            if ((CharCliGetProfessionBits(agent) & bit) == 0)
                problems |= TEMPLATES_PROBLEM_UNLOCK;
        }
    }
    if (flags != nullptr)
        *flags = problems;
    return problems == 0 ? 1 : 0;
}

// The caller must have had a yes from TemplatesCheckSkills for this character; the asserts repeat
// that test. Nothing is returned, so a refused template has to be caught beforehand.
void TemplatesApplySkills(uint32_t agent, const SkillTemplate* skills)
{
    ED_ASSERT(agent != 0 && skills != nullptr);
    ED_ASSERT(skills->primary == CharCliGetPrimaryProfession(agent));
    ED_ASSERT(TemplatesCheckSkills(agent, skills, nullptr) != 0);
    ED_ASSERT(skills->attributeCount <= TEMPLATE_ATTRIBUTES);
    // The secondary profession is requested ahead of the attributes and skills that may belong to
    // it. A template that does not use one sends no request for it.
    if (AcctCliSkillUsesSecondary(skills) != 0)
        CharCliSendRequest58(agent, skills->secondary);
    CharCliSetAttributes(agent, skills->attributeCount, skills->attributes, skills->ranks);
    CharCliLoadSkillBar(agent, TEMPLATE_SKILLS, skills->skills);
}

// Returns 1 if the template may be applied. The two outputs are optional; the profession is the
// last specific one met among the armor entries, or TEMPLATES_PROFESSION_ANY.
uint32_t TemplatesCheckEquipment(uint32_t agent, const EquipTemplate* equip, uint32_t* flags, uint32_t* profession)
{
    ED_ASSERT(agent != 0 && equip != nullptr);
    ED_ASSERT(equip->itemCount <= TEMPLATE_ITEMS);
    uint32_t problems = 0;
    uint32_t found = TEMPLATES_PROFESSION_ANY;
    // Kept apart from the problems because the refusal for the own character sets no flag. Callers
    // must go by the return value: flags of 0 do not mean yes.
    uint32_t answer = 0;
    if (TemplatesIsObserving()) {
        problems = TEMPLATES_PROBLEM_PLACE;
    } else if (TemplatesIsOwn(agent) && CharCliIsOwnPlayerFlag11() == 0) {
        // Equipment templates are not for the own character here: a plain
        // refusal, with nothing to explain.
    } else {
        if (MsCliGetInstanceType() != 0)
            problems |= TEMPLATES_PROBLEM_PLACE;
        const uint32_t primary = CharCliGetPrimaryProfession(agent);
        for (uint32_t i = 0; i < equip->itemCount; ++i) {
            const EquipTemplateItem& entry = equip->items[i];
            if (!TemplatesIsArmorSlot(entry.slot))
                continue;
            // An entry with an item is judged by that item. One without an item carries modifiers
            // alone, so these are judged instead.
            if (entry.item != 0) {
                ED_ASSERT(entry.item < CONST_PVP_ITEM_COUNT);
                TemplatesMeetProfession(ConstGetPvpItem(entry.item)->w[4], primary, &problems, &found);
                continue;
            }
            ED_ASSERT(entry.modifierCount <= TEMPLATE_MODIFIERS);
            // Runs from the last modifier to the first, so the profession reported is that of the
            // lowest index that has a specific one.
            for (uint32_t k = entry.modifierCount; k-- > 0;) {
                ED_ASSERT(entry.modifiers[k] < CONST_PVP_ITEM_ENTRY_COUNT);
                TemplatesMeetProfession(ConstGetPvpItemEntry(entry.modifiers[k])->w[6], primary, &problems, &found);
            }
        }
        answer = problems == 0 ? 1 : 0;
    }
    if (flags != nullptr)
        *flags = problems;
    if (profession != nullptr)
        *profession = found;
    return answer;
}

// Sends one request per entry and skips those that cannot be carried out, so a template may be
// applied in part. The caller must have had a yes from TemplatesCheckEquipment.
void TemplatesApplyEquipment(uint32_t agent, const EquipTemplate* equip)
{
    ED_ASSERT(agent != 0 && equip != nullptr);
    ED_ASSERT(TemplatesCheckEquipment(agent, equip, nullptr, nullptr) != 0);
    const bool own = TemplatesIsOwn(agent);
    const uint32_t inventory = GmItemGetAgentInventory(agent);
    for (uint32_t i = 0; i < equip->itemCount; ++i) {
        const EquipTemplateItem& entry = equip->items[i];
        uint32_t usable = 0;
        const uint32_t current = ItCliGetEquippedItem(inventory, entry.slot, &usable);
        if (current != 0) {
            // An item whose model is unknown is treated as an ordinary one:
            // nothing the player owns is ever replaced by a request.
            ItCliItemModel model;
            if (!ItCliGetItemModel(current, &model) || (model.itemFlags & kItemFlagTemplateMade) == 0)
                continue;
        }
        uint32_t id = entry.item;
        // An entry without an item changes the item already worn: on the own character a worn item
        // with the PvP id 40 is requested again as 40 with the entry's modifiers. If the slot is
        // empty the id stays 0 and the entry is skipped below.
        if (id == 0 && current != 0 && own)
            id = ItCliGetItemPvpId(current);
        if (own && id == 0)
            continue;
        uint16_t upgrades[TEMPLATE_MODIFIERS] = {};
        for (uint32_t k = 0; k < entry.modifierCount && k < TEMPLATE_MODIFIERS; ++k)
            upgrades[k] = static_cast<uint16_t>(entry.modifiers[k]);
        ItCliRequestPvpItem(inventory, id, entry.modifierCount, upgrades, entry.color, entry.slot, 255);
    }
}

// Gives one text even if several flags are set: the primary profession comes first, then the
// campaign, then the unlock. For flags of 0 or a problem of place alone it returns nullptr, which
// callers must expect.
EncodedText TemplatesGetProblemText(uint32_t agent, uint32_t flags, uint32_t primary, uint32_t secondary)
{
    if ((flags & TEMPLATES_PROBLEM_PROFESSION) != 0) {
        ED_ASSERT(agent != 0);
        return TextEncodeIdArgs(47356, 10, TemplatesProfessionName(primary), 11,
                                TemplatesProfessionName(CharCliGetPrimaryProfession(agent)), 12,
                                TemplatesAgentName(agent), 0);
    }
    const uint32_t campaignFlags = flags & (TEMPLATES_PROBLEM_ACCESS | TEMPLATES_PROBLEM_SET);
    if (campaignFlags != 0 || (flags & TEMPLATES_PROBLEM_UNLOCK) != 0) {
        // TemplatesCheckSkills raises these flags for the own character and a used secondary
        // profession, so other arguments mean the flags do not belong to this template.
        ED_ASSERT(TemplatesIsOwn(agent) && secondary != 0 && secondary <= kCodeProfession);
        const EncodedText name = TemplatesProfessionName(secondary);
        if (campaignFlags != 0) {
            // Both flags together give 47353, access alone 47354 and the set alone 47355.
            const uint32_t id = campaignFlags == (TEMPLATES_PROBLEM_ACCESS | TEMPLATES_PROBLEM_SET) ? 47353
                                : campaignFlags == TEMPLATES_PROBLEM_ACCESS                     ? 47354
                                                                                                 : 47355;
            const EncodedText campaign = TextEncodeId(ConstGetChapterValueB(ConstGetProfessionValue(secondary)));
            return TextEncodeIdArgs(id, 10, name, 11, campaign, 0);
        }
        return TextEncodeIdArgs(47352, 10, name, 0);
    }
    return nullptr;
}

// Accepts origin 0 and no other. A kind other than skills gets the equipment text.
EncodedText TemplatesGetKindText(uint32_t origin, uint32_t kind)
{
    ED_ASSERT(origin == 0 && kind <= TEMPLATE_KIND_EQUIP);
    return TextEncodeId(kind == TEMPLATE_KIND_SKILL ? 54246 : 54245);
}

// First half of a capture: forgets an earlier result, notes the inventory and asks for its record.
// The caller then passes incoming messages to TemplatesEquipCaptureReceive until that returns
// true.
void TemplatesEquipCaptureBegin(uint32_t agent, TemplatesEquipCapture* capture)
{
    ED_ASSERT(agent != 0 && capture != nullptr);
    *capture = TemplatesEquipCapture{};
    // Without an inventory no request goes out, and the receive function turns down messages for
    // such a capture, so it does not become ready.
    capture->inventory = GmItemGetAgentInventory(agent);
    if (capture->inventory != 0)
        ItCliRequestEquipRecord(capture->inventory);
}

// Returns whether the capture is complete, not whether this message completed it: once ready it
// answers true to whatever message comes and leaves the template alone.
bool TemplatesEquipCaptureReceive(TemplatesEquipCapture* capture, uint32_t msg, uint32_t inventory)
{
    ED_ASSERT(capture != nullptr);
    if (capture->ready || msg != TEMPLATES_MSG_EQUIP_RECORD || capture->inventory == 0 ||
        inventory != capture->inventory)
        return capture->ready;
    EquipTemplate record = {};
    // A missing record leaves the capture open, so a later message for the same inventory can
    // still complete it.
    if (ItCliGetEquipRecord(inventory, &record) == 0) {
        LogMsg(LOG_LEVEL_WARNING, "Templates: no equipment record for inventory %u", inventory);
        return false;
    }
    EquipTemplate& out = capture->equip;
    out = EquipTemplate{};
    // Limits the count before it is used as an index, which also keeps the entries copied below
    // within the items of out.
    const uint32_t count = record.itemCount <= TEMPLATE_ITEMS ? record.itemCount : TEMPLATE_ITEMS;
    for (uint32_t i = 0; i < count; ++i) {
        const EquipTemplateItem& entry = record.items[i];
        // Slots 7 and 8 are left out on purpose and without a log line. Slot 7 needs this test,
        // since TemplatesEquipEntryFits would let it through.
        if (entry.slot == 7 || entry.slot == 8)
            continue;
        if (!TemplatesEquipEntryFits(entry)) {
            LogMsg(LOG_LEVEL_WARNING, "Templates: equipment record entry (slot %u, item %u) left out of the template", entry.slot,
                   entry.item);
            continue;
        }
        // The kept entries move up without gaps: a record with slots 0, 7 and 2 becomes two items
        // with slots 0 and 2. An entry is known by its slot, not by its position.
        out.items[out.itemCount++] = entry;
    }
    capture->ready = true;
    return true;
}

// Takes an arbitrary id, such as one from a decoded template: 0 and ids beyond the skill table
// come back unchanged instead of reaching the table lookup.
uint32_t TemplatesSkillBaseId(uint32_t skill)
{
    return skill != 0 && skill < CONST_SKILL_COUNT ? TemplatesBaseSkill(skill) : skill;
}
