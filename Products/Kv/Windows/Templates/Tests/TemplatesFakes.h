// Recording fakes of what the template rules call: the character, map and
// item clients' answers are scripted here, their requests recorded, and the
// constant records (skills, attributes' professions, professions' campaigns
// and names, PvP items and upgrades) are the scripted ones. Encoded texts are
// recorded by the fake encoder and looked up by their pointer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"

// An encoded text the fake encoder made: its string id and its parameters
// (kind, nested text; plain texts have kind 7 and a null text).
struct TplFakeText {
    uint32_t id = 0;
    std::vector<std::pair<uint32_t, EncodedText>> params;
    std::u16string plain;
};

struct TplFakeCharacter {
    uint32_t primary = 0;
    uint32_t secondary = 0;
    uint32_t professionBits = 0;
    std::vector<ChCliAttribRecord> attributes;  // in the client's order
    uint32_t bar[8] = {};
    std::u16string name;
};

struct TplFakeItem {
    bool known = true;       // ItCliGetItemModel answers
    uint32_t itemFlags = 0;  // the model block's flag word
    uint32_t pvpId = 0;      // ItCliGetItemPvpId
};

struct TplFakeState {
    uint32_t playerAgent = 0;
    bool observing = false;
    uint32_t instanceType = 0;
    uint32_t chapterAccess = 0;
    uint32_t chapterSet = 0;
    uint32_t flag11 = 0;
    std::map<uint32_t, TplFakeCharacter> characters;
    std::map<uint32_t, ConstSkillRecord> skills;
    std::map<uint32_t, uint32_t> attributeProfession;  // others: 0
    std::map<uint32_t, uint32_t> professionCampaign;   // ConstGetProfessionValue
    std::map<uint32_t, ConstPvpItem> pvpItems;
    std::map<uint32_t, ConstPvpItemEntry> pvpEntries;
    std::map<uint32_t, uint32_t> inventories;                     // agent -> inventory
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> equipped;   // (inventory, slot) -> item
    std::map<uint32_t, TplFakeItem> items;
    std::map<uint32_t, EquipTemplate> equipRecords;               // inventory -> record
    // Requests, as text lines ("58 agent value", "attributes agent n id:rank...",
    // "bar agent n s...", "pvp inv id count u0 u1 u2 dye slot c", "record inv").
    std::vector<std::string> requests;
    // Template windows that answer open (TEMPLATES_MSG_IS_OPEN), and the
    // broadcasts as text lines ("b3 window", "b4 kind agent", "b5 kind",
    // "b6 kind agent", "b7 agent kind codeCount name"), and the template
    // kinds whose folders were read.
    std::vector<uint32_t> openWindows;
    std::vector<std::string> broadcasts;
    std::vector<uint32_t> loadedKinds;
    // Image list calls as text ("list name cells cw ch sw sh format op flags",
    // "item list cell layer", "close list"); lists are handles 0x100 + n.
    std::vector<std::string> art;
};

TplFakeState& TplFake();
void TplFakeReset();
// The fake encoder's record of a text (null for a text it did not make).
const TplFakeText* TplFakeTextOf(EncodedText text);
// The name string id the fakes give profession p, and the campaign name id of
// chapter c.
constexpr uint32_t TplFakeProfessionNameId(uint32_t p) { return 9000 + p; }
constexpr uint32_t TplFakeChapterNameId(uint32_t c) { return 9500 + c; }
