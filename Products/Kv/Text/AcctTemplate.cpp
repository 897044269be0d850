// AcctTemplate: template codes.
//
// Field widths adapt to the values: the professions take 2w + 4 bits, the
// attribute ids a + 4 and the skill ids s + 8, with w, a and s written ahead
// of the fields; the equipment ids take i and m bits (9 and 9 when encoding).
#include "Products/Kv/Text/AcctTemplate.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/BitIo.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The type is the lowest four bits of the first character, and the low two bits of version 0 fill
// the rest. Type 14 therefore gives group 14, so current skill codes start with 'O', and type 15
// makes equipment codes start with 'P'.
constexpr uint32_t kTypeSkill = 14;
constexpr uint32_t kTypeEquip = 15;
constexpr uint32_t kTypeOldEquip = 1;
constexpr uint32_t kVersion = 0;
constexpr uint32_t kMaxProfession = 10;
constexpr uint32_t kMaxAttributes = 11;
// One less than TEMPLATE_ATTRIBUTES, so a count that passes this limit also stays inside the
// arrays of twelve.
constexpr uint32_t kMaxRank = 12;
constexpr uint32_t kMaxSlot = 8;
constexpr uint32_t kItemCount = 340;      // PvP items (ConstGetPvpItem)
constexpr uint32_t kModifierCount = 390;  // PvP item entries (ConstGetPvpItemEntry)
constexpr uint32_t kMaxColor = 13;
constexpr uint32_t kNoColor = 1;          // colour 1 is no dye a template may carry
// Ample for what the encoders write: the largest skill code takes 236 bits (30 bytes) and the
// largest equipment code 334 bits (42 bytes). Pasted text has no such bound.
constexpr uint32_t kByteHint = 256;

// The number of bits of value (the index of its highest set bit plus one),
// counting at least 1.
uint32_t BitWidth(uint32_t value)
{
    // Zero is replaced by 1 because it has no highest set bit. Thus 0 and 1 both give 1, 10 gives
    // 4 and 45 gives 6.
    return MathHighBit(value == 0 ? 1 : value) + 1;
}

// The alphabet position of a character, or -1 outside the alphabet. The
// alphabet is ASCII, which every ANSI code page keeps: converting a text to
// ANSI first could only turn a character outside it into '?' or into bytes
// from 0x80 up, which stop the code all the same.
int32_t AlphabetIndex(char16_t c)
{
    // The inverse of kAlphabet, written as ranges; the two must keep the same order or codes no
    // longer survive a round trip. For example 'b' is 1 + 26 = 27, and kAlphabet[27] is 'b'.
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

// Reads the fields in exactly the order TemplateEncodeSkill writes them and judges none of them.
// Values can be out of range until SkillBodyValid has run.
void ReadSkillBody(BitIoReader* reader, SkillTemplate* t)
{
    const uint32_t w = BitIoRead(reader, 2);
    t->primary = BitIoRead(reader, 2 * w + 4);
    t->secondary = BitIoRead(reader, 2 * w + 4);
    t->attributeCount = BitIoRead(reader, 4);
    const uint32_t a = BitIoRead(reader, 4);
    // The 4-bit count can reach 15 while the arrays hold 12, so the loop is clamped to stay inside
    // them. The raw count stays in the template, and SkillBodyValid then rejects anything above
    // 11, so the misaligned fields after a clamped list never matter.
    const uint32_t n = t->attributeCount < TEMPLATE_ATTRIBUTES ? t->attributeCount : TEMPLATE_ATTRIBUTES;
    for (uint32_t i = 0; i < n; ++i) {
        t->attributes[i] = BitIoRead(reader, a + 4);
        t->ranks[i] = BitIoRead(reader, 4);
    }
    const uint32_t s = BitIoRead(reader, 4);
    for (uint32_t& skill : t->skills)
        skill = BitIoRead(reader, s + 8);
}

bool SkillBodyValid(const SkillTemplate* t)
{
    // A primary profession is required, while a secondary of 0 means none and passes.
    if (t->primary < 1 || t->primary > kMaxProfession || t->secondary > kMaxProfession)
        return false;
    // Must come before the loop, which indexes the arrays by the count as it was read.
    if (t->attributeCount > kMaxAttributes)
        return false;
    for (uint32_t i = 0; i < t->attributeCount; ++i) {
        // The id is checked before it goes to the attribute lookups below, since a wide field can
        // carry ids far beyond the table.
        if (t->attributes[i] >= CONST_ATTRIBUTE_COUNT || t->ranks[i] > kMaxRank)
            return false;
        const uint32_t profession = ConstGetAttributeProfession(t->attributes[i]);
        // An attribute must belong to one of the two professions of the build; one marked
        // CONST_PROFESSION_ANY is refused whatever they are.
        if (profession == CONST_PROFESSION_ANY || (profession != t->primary && profession != t->secondary))
            return false;
        // A primary attribute is open only to characters whose primary profession owns it, so
        // having that profession as secondary is not enough.
        if (ConstAttributeIsPrimary(t->attributes[i]) == 1 && profession != t->primary)
            return false;
    }
    for (uint32_t skill : t->skills) {
        // An empty slot has no skill to check, and it may stand anywhere in the bar.
        if (skill == 0)
            continue;
        if (skill >= CONST_SKILL_COUNT)
            return false;
        const ConstSkillRecord* record = ConstGetSkill(skill);
        if (record->templateFlag != 1)
            return false;
        // Profession 0 marks a skill that any build may use; other skills must match the primary
        // or the secondary.
        if (record->profession != 0 && record->profession != t->primary && record->profession != t->secondary)
            return false;
    }
    return true;
}

void ReadEquipBody(BitIoReader* reader, EquipTemplate* t)
{
    // The code itself states both widths, up to 15 bits each, so an id can be read as high as
    // 32767. EquipBodyValid compares the ids with the real table sizes.
    const uint32_t i = BitIoRead(reader, 4);
    const uint32_t m = BitIoRead(reader, 4);
    t->itemCount = BitIoRead(reader, 3);
    // No clamp is needed here: a 3-bit count is at most 7, the size of items, and the 2-bit
    // modifier count is at most 3, the size of modifiers. Shrinking either array or widening
    // either field would break this.
    for (uint32_t k = 0; k < t->itemCount; ++k) {
        EquipTemplateItem& item = t->items[k];
        item.slot = BitIoRead(reader, 3);
        item.item = BitIoRead(reader, i);
        item.modifierCount = BitIoRead(reader, 2);
        item.color = BitIoRead(reader, 4);
        for (uint32_t j = 0; j < item.modifierCount; ++j)
            item.modifiers[j] = BitIoRead(reader, m);
    }
}

bool EquipBodyValid(const EquipTemplate* t)
{
    for (uint32_t k = 0; k < t->itemCount; ++k) {
        const EquipTemplateItem& item = t->items[k];
        if (item.slot > kMaxSlot || item.item >= kItemCount || item.modifierCount > TEMPLATE_MODIFIERS)
            return false;
        // The 4-bit field can hold 0 to 15, of which 1, 14 and 15 are refused; 0 passes as an
        // undyed item.
        if (item.color > kMaxColor || item.color == kNoColor)
            return false;
        for (uint32_t j = 0; j < item.modifierCount; ++j) {
            if (item.modifiers[j] >= kModifierCount)
                return false;
        }
    }
    return true;
}

// Reads a body into a zeroed template and keeps it only when valid and read
// within the bits.
bool DecodeSkillBody(BitIoReader* reader, SkillTemplate* t)
{
    *t = SkillTemplate{};
    ReadSkillBody(reader, t);
    // Overrun is tested once, after the whole body, so a truncated code is rejected even if the
    // values it produced look valid. Bits left after the body are ignored, because padding to
    // whole bytes and characters can leave some.
    if (!reader->overrun && SkillBodyValid(t))
        return true;
    *t = SkillTemplate{};
    return false;
}

bool DecodeEquipBody(BitIoReader* reader, EquipTemplate* t)
{
    *t = EquipTemplate{};
    ReadEquipBody(reader, t);
    if (!reader->overrun && EquipBodyValid(t))
        return true;
    *t = EquipTemplate{};
    return false;
}

// The header: the type, and for the current types the version (0 for an
// older code, which has none).
uint32_t ReadHeader(BitIoReader* reader, uint32_t* version)
{
    const uint32_t type = BitIoRead(reader, 4);
    *version = type == kTypeSkill || type == kTypeEquip ? BitIoRead(reader, 4) : kVersion;
    return type;
}

// Shared by both kinds of template; encode is the matching bit encoder, which writes the header as
// well as the body.
template <typename Template, typename Encode>
void ToCode(const Template* t, Array* text, Encode encode)
{
    ED_ASSERT(t != nullptr && text != nullptr);
    TArray<uint8_t> bytes(kByteHint);
    BitIoWriter writer;
    BitIoInit(&writer, &bytes);
    encode(&writer, t);
    // Writes out the last partial byte. Without it the final bits of the template would be missing
    // from the text.
    BitIoFlush(&writer);
    TemplateCodeToText(&bytes, text);
}

template <typename Template, typename Decode>
uint32_t FromCode(const char16_t* text, Template* t, uint32_t* result, Decode decode)
{
    ED_ASSERT(text != nullptr && t != nullptr && result != nullptr);
    *result = TEMPLATE_RESULT_VALID;
    TArray<uint8_t> bytes(kByteHint);
    // Conversion has no failure of its own: it stops at the first foreign character. Empty or cut
    // text just yields too few bits, which the decoder reports as an overrun.
    TemplateCodeFromText(text, &bytes);
    BitIoReader reader;
    BitIoReaderInitArray(&reader, &bytes);
    if (decode(&reader, t))
        return 1;
    *result = TEMPLATE_RESULT_INVALID;
    return 0;
}

} // namespace

void TemplateEncodeSkill(BitIoWriter* writer, const SkillTemplate* t)
{
    ED_ASSERT(writer != nullptr && t != nullptr);
    BitIoWrite(writer, 4, kTypeSkill);
    BitIoWrite(writer, 4, kVersion);

    // Both professions share one width, so the larger one decides it.
    const uint32_t larger = t->primary > t->secondary ? t->primary : t->secondary;
    const uint32_t h = BitWidth(larger) - 1;
    // Four bits hold values up to 15, and each step of w adds two more. The highest valid
    // profession, 10, has h = 3 and gives w = 0; a value of 16 would have h = 4, giving w = 1 and
    // 6-bit fields.
    const uint32_t w = h + 1 < 5 ? 0 : (h - 2) / 2;
    ED_ASSERT(w < 4);
    ED_ASSERT(t->primary <= kMaxProfession && t->secondary <= kMaxProfession);
    BitIoWrite(writer, 2, w);
    BitIoWrite(writer, 2 * w + 4, t->primary);
    BitIoWrite(writer, 2 * w + 4, t->secondary);

    ED_ASSERT(t->attributeCount <= kMaxAttributes);
    BitIoWrite(writer, 4, t->attributeCount);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < t->attributeCount; ++i)
        largest = t->attributes[i] > largest ? t->attributes[i] : largest;
    const uint32_t ha = BitWidth(largest) - 1;
    // Ids up to 15 fit the minimum of 4 bits, and beyond that each further bit adds one to a. For
    // id 45, ha is 5, so a is 2 and the ids take 6 bits. With no attributes largest stays 0 and a
    // is still written as 0, because the reader expects the field.
    const uint32_t a = ha + 1 < 5 ? 0 : ha - 3;
    ED_ASSERT(a <= 15);
    BitIoWrite(writer, 4, a);
    for (uint32_t i = 0; i < t->attributeCount; ++i) {
        ED_ASSERT(t->attributes[i] < CONST_ATTRIBUTE_COUNT && t->ranks[i] <= kMaxRank);
        BitIoWrite(writer, a + 4, t->attributes[i]);
        BitIoWrite(writer, 4, t->ranks[i]);
    }

    largest = 0;
    for (uint32_t skill : t->skills)
        largest = skill > largest ? skill : largest;
    const uint32_t hs = BitWidth(largest) - 1;
    // The same scheme with a minimum of 8 bits: skill 255 gives s = 0, while skill 3404 has hs =
    // 11, so s = 4 and all eight slots take 12 bits, empty ones included.
    const uint32_t s = hs + 1 < 9 ? 0 : hs - 7;
    ED_ASSERT(s <= 15);
    BitIoWrite(writer, 4, s);
    for (uint32_t skill : t->skills) {
        ED_ASSERT(skill < CONST_SKILL_COUNT);
        BitIoWrite(writer, s + 8, skill);
    }
}

void TemplateEncodeEquip(BitIoWriter* writer, const EquipTemplate* t)
{
    ED_ASSERT(writer != nullptr && t != nullptr);
    // The widths are fixed by the table sizes, not by the items present: 341 and 391 both need 9
    // bits. Decoders read the widths from the code, so growing the tables changes new codes
    // without making old ones unreadable.
    const uint32_t i = BitWidth(kItemCount + 1);
    const uint32_t m = BitWidth(kModifierCount + 1);
    ED_ASSERT(i <= 15 && m <= 15);
    BitIoWrite(writer, 4, kTypeEquip);
    BitIoWrite(writer, 4, kVersion);
    BitIoWrite(writer, 4, i);
    BitIoWrite(writer, 4, m);
    ED_ASSERT(t->itemCount <= TEMPLATE_ITEMS);
    BitIoWrite(writer, 3, t->itemCount);
    for (uint32_t k = 0; k < t->itemCount; ++k) {
        const EquipTemplateItem& item = t->items[k];
        BitIoWrite(writer, 3, item.slot);
        BitIoWrite(writer, i, item.item);
        BitIoWrite(writer, 2, item.modifierCount);
        BitIoWrite(writer, 4, item.color);
        for (uint32_t j = 0; j < item.modifierCount; ++j)
            BitIoWrite(writer, m, item.modifiers[j]);
    }
}

bool TemplateDecodeSkill(BitIoReader* reader, SkillTemplate* t)
{
    ED_ASSERT(reader != nullptr && t != nullptr);
    uint32_t version;
    const uint32_t type = ReadHeader(reader, &version);
    // Type 15 is the only one refused by type. Any older type, 1 included, goes on to be read as a
    // skill body, and the validity check decides.
    if (type == kTypeEquip || version != kVersion) {
        *t = SkillTemplate{};
        return false;
    }
    return DecodeSkillBody(reader, t);
}

bool TemplateDecodeEquip(BitIoReader* reader, EquipTemplate* t)
{
    ED_ASSERT(reader != nullptr && t != nullptr);
    uint32_t version;
    const uint32_t type = ReadHeader(reader, &version);
    // The mirror of TemplateDecodeSkill: only type 14 is refused by type, and an unversioned code
    // of any type is tried as an equipment body.
    if (type == kTypeSkill || version != kVersion) {
        *t = EquipTemplate{};
        return false;
    }
    return DecodeEquipBody(reader, t);
}

uint32_t TemplateDecodeAny(BitIoReader* reader, SkillTemplate* skills, EquipTemplate* equip)
{
    ED_ASSERT(reader != nullptr && skills != nullptr && equip != nullptr);
    *skills = SkillTemplate{};
    *equip = EquipTemplate{};
    uint32_t version;
    const uint32_t type = ReadHeader(reader, &version);
    if (version != kVersion)
        return TEMPLATE_KIND_NONE;
    // With no kind given by the caller the type alone chooses the body, and a failed body is not
    // retried as the other kind.
    if (type == kTypeEquip || type == kTypeOldEquip)
        return DecodeEquipBody(reader, equip) ? TEMPLATE_KIND_EQUIP : TEMPLATE_KIND_NONE;
    return DecodeSkillBody(reader, skills) ? TEMPLATE_KIND_SKILL : TEMPLATE_KIND_NONE;
}

void TemplateCodeFromText(const char16_t* text, Array* bytes)
{
    ED_ASSERT(text != nullptr && bytes != nullptr);
    BitIoWriter writer;
    BitIoInit(&writer, bytes);
    // The loop needs no length test, because the terminator is itself outside the alphabet and
    // ends it.
    for (const char16_t* c = text;; ++c) {
        const int32_t value = AlphabetIndex(*c);
        if (value < 0)
            break;
        BitIoWrite(&writer, 6, static_cast<uint32_t>(value));
    }
    BitIoFlush(&writer);
}

void TemplateCodeToText(const Array* bytes, Array* text)
{
    ED_ASSERT(bytes != nullptr && text != nullptr);
    ArrayShrinkCount(text, 0);
    BitIoReader reader;
    BitIoReaderInitArray(&reader, bytes);
    // Bytes hold 8 bits and characters 6, so the last group may be only partly filled: 3 bytes
    // give exactly 4 characters, while 1 byte gives 2, the second carrying just 2 bits of it.
    while (!BitIoAtEnd(&reader)) {
        const char16_t c = static_cast<char16_t>(kAlphabet[BitIoRead(&reader, 6)]);
        ArrayAdd(text, sizeof(char16_t), &c);
    }
    const char16_t end = 0;
    ArrayAdd(text, sizeof(char16_t), &end);
}

void SkillTemplateToCode(const SkillTemplate* skills, Array* text)
{
    ToCode(skills, text, TemplateEncodeSkill);
}

void EquipTemplateToCode(const EquipTemplate* equip, Array* text)
{
    ToCode(equip, text, TemplateEncodeEquip);
}

uint32_t SkillTemplateFromCode(const char16_t* text, SkillTemplate* skills, uint32_t* result)
{
    return FromCode(text, skills, result, TemplateDecodeSkill);
}

uint32_t EquipTemplateFromCode(const char16_t* text, EquipTemplate* equip, uint32_t* result)
{
    return FromCode(text, equip, result, TemplateDecodeEquip);
}

bool SkillTemplateUsesSecondary(const SkillTemplate* t)
{
    ED_ASSERT(t != nullptr);
    // This test has to come first: skills open to every profession have profession 0 and would
    // otherwise match an absent secondary.
    if (t->secondary == 0)
        return false;
    // The count is clamped and the ids below are range-checked because this function does not
    // require a template that has passed validation.
    const uint32_t n = t->attributeCount < TEMPLATE_ATTRIBUTES ? t->attributeCount : TEMPLATE_ATTRIBUTES;
    // The test compares i before lowering it, so the body sees n - 1 down to 0 and the unsigned
    // index never wraps inside it; n = 0 skips the loop.
    for (uint32_t i = n; i-- > 0;) {
        if (t->attributes[i] < CONST_ATTRIBUTE_COUNT && ConstGetAttributeProfession(t->attributes[i]) == t->secondary)
            return true;
    }
    for (uint32_t i = TEMPLATE_SKILLS; i-- > 0;) {
        if (t->skills[i] < CONST_SKILL_COUNT && ConstGetSkill(t->skills[i])->profession == t->secondary)
            return true;
    }
    return false;
}

bool SkillTemplateDropSecondary(SkillTemplate* t)
{
    ED_ASSERT(t != nullptr);
    // Usage is determined before the field is cleared, since afterwards the answer would be false
    // in every case.
    const bool used = SkillTemplateUsesSecondary(t);
    if (!used)
        t->secondary = 0;
    return used;
}
