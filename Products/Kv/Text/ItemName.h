// ItemName: the item-name builder. Every item the interface shows is named
// and described from the data the server sends for it: a base name text, its
// type, quantity and value, two flag words and a list of 32-bit modifier
// words. The builder turns them into three encoded texts: the display name,
// the singular name and the multi-line description.
//
// Modifier word: bits 30-31 a class (class 3 is never read: the item client
// ends a list with 0xC0000000); bit 19 ends a group of words that form one
// description line; bit 18 marks a skipped word; bits 20-29 the identifier;
// bits 8-17 the first argument M (signed by bit 17 where a modifier reads it
// signed); bits 0-7 the second argument L.
//
// The words come from the server: an index beyond its table (an attribute of
// 46 or more, a profession, skill, character-text, dye-colour, item-text or
// list index out of range) gives no line and a log line.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Array.h"
#include "Products/Kv/Text/TextApi.h"

// The state of one build; the item client keeps one per context, and one
// build at a time runs on it.
struct ItemNameState {
    uint32_t attributeNumber = 0;   // the attribute requirement's number (0x279)
    uint32_t attribute = 46;        // the requirement's attribute, 46 none
    EncodedText baseName = nullptr;
    uint32_t category = 1;          // 0-8: the colour of the current line
    uint32_t profession = 14;       // 14 none
    uint32_t flags = 0;             // ITEM_NAME_FLAG_*
    uint32_t upgradeNameId = 99835; // 99835 none
    uint32_t extFlags = 0;
    uint32_t itemType = 0;
    uint32_t value = 0;
    uint32_t contextNumber = 0;     // a skill id or number carried between modifiers
    uint32_t contextAttribute = 46;
    uint32_t section = 2;           // 0-2
    TArray<uint16_t> requirements{128};
    TArray<uint16_t> prefix{128};
    TArray<uint16_t> line{128};
    TArray<uint16_t> sections[3] = {TArray<uint16_t>(128), TArray<uint16_t>(128), TArray<uint16_t>(128)};
    TArray<uint16_t> suffix{128};
    TArray<uint16_t> names[2] = {TArray<uint16_t>(128), TArray<uint16_t>(128)};  // ItemNameAssemble's texts
};

// Build flags.
enum : uint32_t {
    ITEM_NAME_FLAG_QUALITY = 1u << 0,      // the quality's colour category was used
    ITEM_NAME_FLAG_PROF_PREFIX = 1u << 1,  // a profession prefix was taken
    ITEM_NAME_FLAG_COLOURED = 1u << 2,     // item flag 0: lines are coloured
    ITEM_NAME_FLAG_QUANTITY = 1u << 3,     // item flag 10: the quantity is always shown
    ITEM_NAME_FLAG_UPGRADE = 1u << 4,      // the upgrade name is set
    ITEM_NAME_FLAG_PREFIX = 1u << 5,       // a prefix part was seen
    ITEM_NAME_FLAG_SUFFIX = 1u << 6,       // a suffix part was seen
    ITEM_NAME_FLAG_NO_WORDS = 1u << 7,     // item type 17: the words are not read
    ITEM_NAME_FLAG_USAGE = 1u << 8,        // item flag 3 with a seventh value: usage note
    ITEM_NAME_FLAG_ITEM9 = 1u << 9,        // item flag 9
    ITEM_NAME_FLAG_HAS_REQ = 1u << 10,     // the current line has requirement lines
    ITEM_NAME_FLAG_TYPE_NOTE = 1u << 11,   // item flag 5: the type note is added
    ITEM_NAME_FLAG_ITEM8 = 1u << 12,       // item flag 8
    ITEM_NAME_FLAG_ORDER = 1u << 13,       // the name order variant
    ITEM_NAME_FLAG_PRICE = 1u << 14,       // the description's price line (quantity times price)
};

// Resets state and builds the texts of one item; each output may be null.
// The results are texts of the thread's pool (valid until its next
// recycling); a description without lines is null.
void ItemNameBuild(ItemNameState* state, EncodedText baseName, uint32_t quantity, uint32_t itemType, uint32_t value,
                   uint32_t itemFlags, uint32_t extFlags, uint32_t price, uint32_t seventh, uint32_t wordCount,
                   const uint32_t* words, EncodedText* outName, EncodedText* outSingular, EncodedText* outDescription);

// What a build's display name is made of besides the quantity: kept by the
// item client after a full build, so that a quantity change renames the item
// without reading its words again.
struct ItemNameParts {
    bool valid = false;
    bool quantityInDescription = false;  // the description's price line counts the quantity
    uint32_t itemType = 0;
    uint32_t flags = 0;                  // ITEM_NAME_FLAG_*
    uint32_t upgradeNameId = 99835;
    uint32_t extFlags = 0;
    uint32_t price = 0;
    std::vector<uint16_t> prefix;        // encoded, with the 0 word; empty: none
    std::vector<uint16_t> suffix;
};

// Keeps the parts of the build that just ran on state (with the price it
// was given).
void ItemNameKeepParts(const ItemNameState* state, uint32_t price, ItemNameParts* parts);
// The display name that ItemNameBuild gives for quantity on the inputs the
// parts were kept from; parts must be valid. The text lies in state's own
// arrays (no pool text), valid until state's next assembly.
EncodedText ItemNameAssemble(ItemNameState* state, const ItemNameParts* parts, EncodedText baseName,
                             uint32_t quantity);

// A money value as thousands t and units u: 2498 (u), 2499 (t), 2500 (long
// form) or 2501 (t, u).
EncodedText ItemNameFormatMoney(uint32_t value, bool longForm);
// The string id of an upgrade kind's name (99835 for an unknown kind).
uint32_t ItemNameUpgradeKindText(uint32_t kind);
// The name of attribute 0-45, with the rank name for rank 1-3 (string 2443).
EncodedText ItemNameAttributeText(uint32_t attribute, uint32_t rank);

// Internals, exposed for the item client's own use of the state.
void ItemNameStateInit(ItemNameState* state);
void ItemNameStateReset(ItemNameState* state, EncodedText baseName, uint32_t extFlags, uint32_t itemType,
                        uint32_t value);
