// AcctTemplate: skill and equipment template codes. Players share builds as
// short text codes: a skill template (professions, attribute ranks and the
// eight skills of a bar) or an equipment template (PvP items with their
// modifiers and colours). A code is an external format (players paste codes
// made by other clients): a little-endian bit stream (BitIo) cut into 6-bit
// groups, least significant bit first, each written as a character of the
// Base64 alphabet, with no padding. Decoding never asserts on a code's
// content: a malformed, truncated or out-of-range code is simply invalid.
//
// Header: 4 bits type, then for types 14 (skills) and 15 (equipment) 4 bits
// version 0. Older codes have no version: type 1 is an equipment body, any
// other type a skill body.
#pragma once

#include <cstdint>

struct Array;
struct BitIoReader;
struct BitIoWriter;

constexpr uint32_t TEMPLATE_ATTRIBUTES = 12;
constexpr uint32_t TEMPLATE_SKILLS = 8;
constexpr uint32_t TEMPLATE_ITEMS = 7;
constexpr uint32_t TEMPLATE_MODIFIERS = 3;

// A skill template (35 words).
struct SkillTemplate {
    uint32_t primary;                          // profession 1-10
    uint32_t secondary;                        // 0 none, or 1-10
    uint32_t attributeCount;                   // 0-11
    uint32_t attributes[TEMPLATE_ATTRIBUTES];  // attribute ids 0-45
    uint32_t ranks[TEMPLATE_ATTRIBUTES];       // ranks 0-12, matching the ids
    uint32_t skills[TEMPLATE_SKILLS];          // skill ids 0-3404 in bar order; 0 an empty slot
};
static_assert(sizeof(SkillTemplate) == 140, "the skill template's layout");

// An item of an equipment template (7 words).
struct EquipTemplateItem {
    uint32_t slot;                            // equipment slot 0-7
    uint32_t item;                            // PvP item id 0-339
    uint32_t modifierCount;                   // 0-3
    uint32_t modifiers[TEMPLATE_MODIFIERS];   // PvP item entry ids 0-389
    uint32_t color;                           // 0, or dye colour 2-13
};

// An equipment template (50 words).
struct EquipTemplate {
    uint32_t itemCount;                       // 0-7
    EquipTemplateItem items[TEMPLATE_ITEMS];
};
static_assert(sizeof(EquipTemplate) == 200, "the equipment template's layout");

// Kinds a code decodes to (TemplateDecodeAny).
enum : uint32_t {
    TEMPLATE_KIND_SKILL = 0,
    TEMPLATE_KIND_EQUIP = 1,
    TEMPLATE_KIND_NONE = 2,
};

// The result word of the text decoders.
enum : uint32_t {
    TEMPLATE_RESULT_INVALID = 0,
    TEMPLATE_RESULT_VALID = 3,
};

// Bit forms. The encoders write header and body; a value that does not fit
// its field (a template the client did not validate) is an assertion. The
// decoders read header and body, and answer whether the template is a valid
// build; a template that is not is left zeroed.
void TemplateEncodeSkill(BitIoWriter* writer, const SkillTemplate* skills);
void TemplateEncodeEquip(BitIoWriter* writer, const EquipTemplate* equip);
bool TemplateDecodeSkill(BitIoReader* reader, SkillTemplate* skills);
bool TemplateDecodeEquip(BitIoReader* reader, EquipTemplate* equip);
// Decodes a code of either kind: TEMPLATE_KIND_SKILL with a valid skills,
// TEMPLATE_KIND_EQUIP with a valid equip, else TEMPLATE_KIND_NONE; the
// template not decoded is left zeroed.
uint32_t TemplateDecodeAny(BitIoReader* reader, SkillTemplate* skills, EquipTemplate* equip);

// Text forms. TemplateCodeFromText appends to bytes (a byte Array) 6 bits
// for each character of text up to the first one outside the alphabet
// ("=", a blank, the terminator...), then the last partial byte.
// TemplateCodeToText replaces the content of text (an Array of char16_t)
// with the characters of bytes, terminated.
void TemplateCodeFromText(const char16_t* text, Array* bytes);
void TemplateCodeToText(const Array* bytes, Array* text);

// Encode a template into text (an Array of char16_t; its content replaced,
// terminated).
void SkillTemplateToCode(const SkillTemplate* skills, Array* text);
void EquipTemplateToCode(const EquipTemplate* equip, Array* text);
// Decode text: 1 with the template when it is a valid code of that kind;
// otherwise 0 with the template zeroed. *result is set to
// TEMPLATE_RESULT_VALID on entry and to TEMPLATE_RESULT_INVALID when the
// code is rejected.
uint32_t SkillTemplateFromCode(const char16_t* text, SkillTemplate* skills, uint32_t* result);
uint32_t EquipTemplateFromCode(const char16_t* text, EquipTemplate* equip, uint32_t* result);

// Whether the secondary profession is used: not 0, and an attribute or a
// skill of the template belongs to it.
bool SkillTemplateUsesSecondary(const SkillTemplate* skills);
// Clears the secondary profession unless it is used; returns whether it is.
bool SkillTemplateDropSecondary(SkillTemplate* skills);
