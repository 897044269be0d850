// Recording fakes of the appearance and dye windows' tests (see the
// header); the test program's objects come first and win over the
// libraries' definitions.
#include "Products/Kv/GameView/Tests/Style/StyleFakes.h"

#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"

#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Gr/GrMat.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"

// Replaces item, map, credit and request functions of the client with lookups in one shared state
// that the tests fill in beforehand. Getters search that state by item or entry key and fall back
// to fixed defaults for unknown keys. Requests send nothing; they append a list of words, led by
// the request's number, which the tests compare as a whole. The two mercenary requests also change
// the hero records in the doll fakes, so an open window sees the result of its own request.
StyleFakeState& StyleFake()
{
    static StyleFakeState state;
    return state;
}

namespace {
const StyleItem* Find(uint32_t item)
{
    const auto it = StyleFake().items.find(item);
    return it != StyleFake().items.end() ? &it->second : nullptr;
}
const StyleEntry* Entry(uint32_t key)
{
    const auto it = StyleFake().entries.find(key);
    return it != StyleFake().entries.end() ? &it->second : nullptr;
}
} // namespace

// The model is item + 1000, so item 100 has model 1100. For an unknown item out is left untouched,
// and the caller must look at the result first.
bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    const StyleItem* i = Find(item);
    if (i == nullptr) return false;
    *out = ItCliItemModel{item + 1000, i->type, 0, i->colour, i->itemFlags};
    return true;
}
uint32_t ItCliGetItemDyes(uint32_t item, uint32_t* out)
{
    const StyleItem* i = Find(item);
    *out = i != nullptr ? i->dyes : 0;
    // The return value is 14 even for an unknown item; just the dye word drops to 0.
    return 14;
}
uint32_t ItCliGetItemQuantity(uint32_t item)
{
    const StyleItem* i = Find(item);
    return i != nullptr ? i->quantity : 0;
}
uint32_t ItCliGetItemBagNumber(uint32_t item)
{
    const StyleItem* i = Find(item);
    // An unknown item reports 16 and not 0, because 0 is a real bag number.
    return i != nullptr ? i->bag : 16;
}
uint32_t ItCliGetItemInventory(uint32_t item)
{
    const StyleItem* i = Find(item);
    return i != nullptr ? i->inventory : 0;
}
uint32_t ItCliGetOwnInventoryId() { return StyleFake().ownInventory; }
uint32_t GmItemGetInventoryAgent(uint32_t inventory)
{
    const auto it = StyleFake().inventoryAgents.find(inventory);
    return it != StyleFake().inventoryAgents.end() ? it->second : 0;
}
// Records the item, the count and then the members: item 5 with 7 and 8 becomes 99, 5, 2, 7, 8.
void ItCliSetItemGroup(uint32_t item, uint32_t count, const uint32_t* items)
{
    std::vector<uint32_t> words{99, item, count};
    for (uint32_t i = 0; i < count; ++i) words.push_back(items[i]);
    StyleFake().sent.push_back(words);
}
// Stores the decoded file id instead of the name, so tests can compare plain numbers.
void UiPlaySound(const char16_t* name, uint32_t) { StyleFake().sounds.push_back(FileIdDecode(name, nullptr)); }

uint32_t MsCliGetMapKind() { return StyleFake().mapKind; }
void MsCliListInstanceEntries(std::vector<uint32_t>* keys)
{
    for (const auto& [key, entry] : StyleFake().entries) keys->push_back(key);
    // Keys in gone are listed, but MsCliFindInstanceEntry finds nothing for them unless they are
    // in entries too, which mimics an entry that vanished after listing. The keys are appended;
    // the vector is not cleared.
    for (const uint32_t key : StyleFake().gone) keys->push_back(key);
}
// The returned index is the key itself, so the getters below look it up directly. Key 0 cannot be
// told from a miss.
uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n) { return n == 0 && Entry(key) != nullptr ? key : 0; }
const uint16_t* MsCliGetInstanceEntryName(uint32_t index)
{
    static std::vector<uint16_t> text;
    const StyleEntry* e = Entry(index);
    if (e == nullptr) return nullptr;
    const EncodedText encoded = TextEncodeIdArgs(8, 7, e->name.c_str(), 0);
    // The extra unit copies the terminator along. The buffer is shared, so the next successful
    // call overwrites a name returned earlier.
    text.assign(encoded, encoded + TextLength(encoded) + 1);
    return text.data();
}
uint32_t MsCliGetInstanceEntryValue(uint32_t index) { return Entry(index) != nullptr ? Entry(index)->value : 0; }
uint32_t MsCliGetInstanceEntryFlags(uint32_t index) { return Entry(index) != nullptr ? Entry(index)->rank : 0; }
uint32_t MsCliGetInstanceEntryValue2(uint32_t index) { return Entry(index) != nullptr ? Entry(index)->rating : 0; }
uint32_t MsCliGetInstanceEntryKind(uint32_t index) { return Entry(index) != nullptr ? Entry(index)->region : 7; }
const uint32_t* MsCliGetInstanceEntryExtra(uint32_t) { return nullptr; }

// The graphics kit fakes the one-pass materials only: a multi-texture
// material (the dolls' floor drawn with its own depth) is one the device
// cannot make, which the doll takes as a floor without its material.
HGrMaterial GrMaterialCreateEx(uint32_t, const uint32_t*, const uint32_t*, uint32_t, const uint32_t*, const HGrTexture*,
                               const uint32_t*, const uint32_t*, const uint32_t*, const int32_t*, const int32_t*,
                               uint32_t, uint32_t)
{
    return nullptr;
}

uint32_t GcGetFeatureCount(uint32_t featureId)
{
    const auto it = StyleFake().remaining.find(featureId);
    return it != StyleFake().remaining.end() ? it->second : 0;
}
void CharCliSendRequest77(uint32_t value) { StyleFake().sent.push_back({77, value}); }

// The two mercenary requests with the words they send (78 {hero, chatter +
// 1}, 78 {hero, 0}), changing the hero pool (the doll fakes' records) as
// the character client does.
void CharCliAssignMercenary(uint32_t hero, uint32_t chatter)
{
    ChCliHeroPoolEntry& e = Doll().heroRecords[hero];
    e.heroId = hero;
    e.customLook = 0x00300021;
    const std::u16string& name = StyleFake().ownName;
    // Writes all 20 units: at most 19 characters and zeros after them. A long name is cut but
    // still terminated, and nothing of an older name remains.
    for (size_t i = 0; i < 20; ++i) e.name[i] = i < name.size() && i < 19 ? name[i] : 0;
    StyleFake().sent.push_back({78, hero, chatter + 1});
}
void CharCliReleaseMercenary(uint32_t hero)
{
    // Zeroing the look empties the slot for the window; the hero number and name stay in the
    // record.
    Doll().heroRecords[hero].customLook = 0;
    StyleFake().sent.push_back({78, hero, 0});
}
// Ignores the player number, so every player has the own character's name.
const char16_t* CharCliGetPlayerName2(uint32_t) { return StyleFake().ownName.c_str(); }
