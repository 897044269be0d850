// VnKit: recording fakes of the item client, character client, preferences,
// gold display, message dialog and interface sound calls the vendor window
// and panels make, for their tests (linked before the libraries, beside the
// UI and windows' test kits), and a fixture with a recording parent.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

struct VnKitState {
    std::vector<std::string> calls;                    // requests, sounds, dialogs, names asked, as text
    std::set<uint32_t> nameless;                       // items ItCliGetItemNameSimple gives no name
    std::set<uint32_t> placed, extra;                  // ItCliIsItemPlaced, ItCliHasItemExtra
    std::map<uint32_t, uint32_t> worn, marks, status;  // equipment position, mark byte, flag word
    std::map<uint32_t, uint32_t> itemBag;              // ItCliGetItemBagNumber
    std::map<uint32_t, std::vector<uint32_t>> bags;    // bag number -> slots
    std::map<uint32_t, uint32_t> bagItems;             // bag number -> the bag item forming it
    std::map<uint32_t, uint32_t> totals;               // CharCliGetCharTotal
    std::map<uint32_t, uint32_t> prefs;                // PrefGetFlag
    uint32_t gold = 0;                                 // ItCliGetGold
    uint32_t ownInventory = 700;                       // ItCliGetOwnInventoryId (0: none)
    std::map<HFrame, uint32_t> goldShown;              // the last amount each gold display was given
    // The trader's, crafter's and collector's neighbours.
    uint32_t profession = 11;                          // CharCliGetPrimaryProfession (any agent)
    std::map<uint32_t, uint32_t> classes;              // ItCliGetItemClass (11 when not set)
    std::map<uint32_t, uint32_t> dyes;                 // ItCliGetItemDyes (14 when not set)
    std::map<uint32_t, uint32_t> mod603;               // ItCliGetItemModifier603 (46 when not set)
    std::map<uint32_t, uint32_t> materialKind;         // ItCliGetItemModifier592 (41 when not set)
    std::map<uint32_t, uint32_t> craftIndex;           // ItCliGetItemValue (1512 when not set)
    std::map<uint32_t, uint32_t> craftMultiplier;      // ItCliGetItemCraftValue
    std::map<uint32_t, uint32_t> keyA, keyB;           // ItCliGetItemValueA / B answer these items
    std::map<uint32_t, uint32_t> itemInventory;        // ItCliGetItemInventory (the own one when not set)
    // Craft records that ConstGetItemCraft answers: {gold, points, materials {kind, count per unit, 0, 0}}.
    struct Craft {
        uint32_t gold = 0, points = 0;
        std::vector<uint32_t> materials;   // four words a material
    };
    std::map<uint32_t, Craft> crafts;
    std::map<uint32_t, ConstItemCraft> craftRecords;   // made from crafts when asked
    // The account and guild services' neighbours (VnKitAccount.cpp).
    uint32_t ownPlayer = 4;                            // MsCliGetOwnPlayerNumber
    bool standing = true;                              // CharCliOwnIsStanding
    bool refuseRequests = false;                       // request 52 and transactions send nothing, answer false
    // The skill trainer's and unlock vendors' neighbours (VnKitSkills.cpp).
    uint32_t secondProfession = 0;                     // CharCliGetSecondaryProfession (any agent)
    std::set<uint32_t> known;                          // CharCliIsSkillKnown
    std::map<uint32_t, uint32_t> credits;              // UiAccountFeatureGetAmount (0 when not set)
    std::map<uint32_t, uint32_t> values;               // PrefGetValue
    std::vector<uint32_t> ownRecord;                   // CharCliGetPlayerRecord of the own player (null when empty)
    std::set<uint32_t> notPlain;                       // flag byte bit 7: ItCliIsItemPlain answers false
    std::map<uint32_t, uint32_t> unlockPrice;          // ItCliGetItemModifier614 (0 when not set)
    std::u16string playerName = u"Ada Lovelace";      // CharCliGetPlayerName2 (and, encoded, CharCliGetPlayerName)
    bool hasCharInfo = false;                          // CharCliGetCharInfo: the account name in use
    std::u16string accountName;
    uint32_t ownGuild = 0;                             // GuCliGetOwnGuildId
    uint32_t ownRank = 0;                              // GuCliGetOwnRank
    std::map<uint32_t, std::u16string> guildNames;     // GuCliGetGuildName (null when not set)
    uint32_t allianceFaction = 4, alliancePoints = 0;  // GuCliGetAllianceFaction
    uint32_t allianceLeader = 0;                       // GuCliGetAllianceLeader
};
VnKitState& VnKit();
void VnKitReset();
// The recorded calls that start with prefix.
std::vector<std::string> VnKitCalls(const std::string& prefix);

// A notification the recording parent heard: the raising child, its code and
// argument (a record's first word when the code carries one: 8 of the player
// inventory list).
struct VnNote {
    int32_t childId;
    uint32_t code;
    uintptr_t arg;
    bool operator==(const VnNote&) const = default;
};
std::vector<VnNote>& VnNotes();

class VnTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds an item the item client holds (in the windows' kit).
    static void Item(uint32_t id, uint32_t value = 0, uint32_t quantity = 1, uint32_t type = 0, uint32_t flagWord = 0);
    // A frame created under the recording parent, laid out at 300 x 200.
    HFrame Make(FrProc proc, uint32_t style, uintptr_t param, int32_t id = 1);
    // Raises a notification from a frame (as its control would).
    static void Raise(HFrame from, uint32_t code, uintptr_t arg = 0, uintptr_t data = 0);
    static HFrame ChildOf(HFrame frame, int32_t id) { return FrGetChildById(frame, id); }
    // Types text into an edit control as key presses would.
    static void Type(HFrame edit, const char16_t* text);
    // A frame message (below 64) sent to a frame as the framework sends it.
    static uint32_t SendFrame(HFrame frame, uint32_t message, const void* arg, void* out = nullptr);
    // A left press on a frame (a double click with doubleClick).
    static void Press(HFrame frame, bool doubleClick = false);
    // The pointer rests on a frame's centre until its tooltip window shows;
    // that window's client rectangle {x0, y0, x1, y1} (empty when none showed).
    std::vector<float> ShownTipRect(HFrame frame);

    HFrame parent = 0;
};
