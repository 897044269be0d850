// The PvP item window's neighbours for its tests: scripted PvP item and
// upgrade tables (every record absent until a test sets it), the chapter
// set, the account's unlocked upgrades, professions, attributes and item
// requirements, player flag 11, equipment records by inventory, a posse
// roster stand-in answering the scripted agent, and recordings of the
// requests 126 and 127. The item client's items, the player's agent and
// the agents' inventories come from the windows' kit (WinKit).
#include "Products/Kv/Windows/Compete/Tests/PvpKit.h"

#include <cstring>

#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

// Gives the tested window one scripted state in place of its real neighbours. A test fills that
// state through the kit's setters or directly, and the lookup functions answer from it. The two
// request functions only append to lists for the test to check. PvpKitReset must run before a
// record is set or looked up, because until then both tables are empty and at() throws.
PvpKitState& PvpKit()
{
    static PvpKitState state;
    return state;
}

void PvpKitReset()
{
    // Also brings back the defaults, such as chapters 1 and flag11 true. The old tables are
    // released, so record pointers handed out earlier are dangling afterwards.
    PvpKit() = PvpKitState();
    PvpKit().items.assign(CONST_PVP_ITEM_COUNT, ConstPvpItem{});
    PvpKit().upgrades.assign(CONST_PVP_ITEM_ENTRY_COUNT, ConstPvpItemEntry{});
}

void PvpKitItem(uint32_t id, uint32_t type, uint32_t profession, uint32_t chapter)
{
    ConstPvpItem& r = PvpKit().items.at(id);
    r = {};
    r.w[0] = 1000 + id;
    r.w[1] = 26000 + id;
    r.w[2] = type;
    // Bit 28 is set, the chapter starts at bit 24 and the profession at bit 16: chapter 2 with
    // profession 3 gives 0x12030000. Nothing is masked, so keep the profession below 256 and the
    // chapter below 16, or they run into the bits above.
    r.w[3] = (1u << 28) | (chapter << 24) | (profession << 16);
}

void PvpKitUpgrade(uint32_t id, uint32_t type, uint32_t mask, uint32_t profession, uint32_t sort, uint32_t flags,
                   uint32_t chapter)
{
    ConstPvpItemEntry& r = PvpKit().upgrades.at(id);
    r = {};
    r.w[0] = 2000 + id;
    // The same number that AcctCliGetPvpUpgradeName encodes, so record and name agree.
    r.w[1] = 27000 + id;
    r.w[2] = flags;
    r.w[3] = type;
    // The words don't follow the parameter order, and chapter and profession get a word each
    // instead of sharing one as in items.
    r.w[4] = chapter;
    r.w[5] = mask;
    r.w[6] = profession;
    r.w[7] = sort;
}

const ConstPvpItem* ConstGetPvpItem(uint32_t index) { return &PvpKit().items.at(index); }
const ConstPvpItemEntry* ConstGetPvpItemEntry(uint32_t index) { return &PvpKit().upgrades.at(index); }
uint32_t MsCliGetChapterSet() { return PvpKit().chapters; }

const uint32_t* AcctCliGetPvpUpgradeBits(uint32_t* words)
{
    *words = uint32_t(sizeof PvpKit().unlocked / sizeof PvpKit().unlocked[0]);
    // Points into the live state, so bits a test changes later show through it.
    return PvpKit().unlocked;
}
uint32_t AcctCliIsPvpUpgradeTableLoaded() { return PvpKit().tableLoaded ? 1 : 0; }
void AcctCliGetPvpUpgradeName(uint32_t upgrade, uint32_t, EncodedText* name, EncodedText* description)
{
    *name = TextEncodeId(27000 + upgrade);
    if (description != nullptr) *description = nullptr;
}
void ItCliGetPvpItemName(uint32_t pvpItem, uint32_t, EncodedText* name, EncodedText* description)
{
    *name = TextEncodeId(26000 + pvpItem);
    if (description != nullptr) *description = nullptr;
}

uint32_t CharCliIsOwnPlayerFlag11() { return PvpKit().flag11 ? 1 : 0; }
uint32_t CharCliGetPrimaryProfession(uint32_t agent)
{
    const auto it = PvpKit().professions.find(agent);
    return it != PvpKit().professions.end() ? it->second : 0;
}

const ChCliAttribRecord* CharCliGetAttribute(uint32_t agent, uint32_t attribute)
{
    // One record serves every call: the next hit overwrites what an earlier pointer shows.
    static ChCliAttribRecord record;
    const auto it = PvpKit().attributes.find({agent, attribute});
    if (it == PvpKit().attributes.end()) return nullptr;
    record = {attribute, it->second, it->second, 0, 0};
    return &record;
}

uint32_t ItCliGetItemRequirement(uint32_t pvpItem, uint32_t* attribute, uint32_t* value)
{
    const auto it = PvpKit().requirements.find(pvpItem);
    // On a miss the outputs stay unwritten, so callers must check the result first.
    if (it == PvpKit().requirements.end()) return 0;
    *attribute = it->second.first;
    *value = it->second.second;
    return 1;
}

bool ItCliHasEquipRecord(uint32_t key) { return PvpKit().records.count(key) != 0; }

uint32_t ItCliGetEquipRecord(uint32_t key, void* out200)
{
    // Cleared before the lookup, so an unknown key returns 0 with a zeroed buffer; 200 bytes are
    // the 50 words of a record.
    std::memset(out200, 0, 200);
    const auto it = PvpKit().records.find(key);
    if (it == PvpKit().records.end()) return 0;
    std::memcpy(out200, it->second.data(), 200);
    return 1;
}

void ItCliRequestEquipRecord(uint32_t key) { PvpKit().recordRequests.push_back(key); }

void ItCliRequestPvpItem(uint32_t key, uint32_t pvpItem, uint32_t count, const uint16_t* upgrades, uint32_t a, uint32_t b,
                         uint32_t c)
{
    // Count 2 with upgrades 5 and 9 is recorded as key, pvpItem, 2, 5, 9, a, b, c; with count 0,
    // upgrades isn't read.
    std::vector<uint32_t> sent = {key, pvpItem, count};
    for (uint32_t i = 0; i < count; ++i) sent.push_back(upgrades[i]);
    sent.insert(sent.end(), {a, b, c});
    PvpKit().created.push_back(sent);
}

// The posse roster: an empty frame answering message 64 with the scripted agent.
uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_POSSE_MSG_AGENT && out != nullptr) {
        *static_cast<uint32_t*>(out) = PvpKit().agent;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
