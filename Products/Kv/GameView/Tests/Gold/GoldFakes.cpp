// The gold and item tests' recording fakes (see GoldFakes.h).
#include "Products/Kv/GameView/Tests/Gold/GoldFakes.h"

#include <initializer_list>

#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"

// Takes the place of the client calls the gold and item controls make: questions are answered from
// one shared record, and requests are written to its lists instead of being carried out. A test
// fills in gold and items through GoldFake, runs a control, then reads the recorded calls, cursors
// or captions. A requested move or split leaves the items as they were, so a test that needs its
// effect must set it. The record outlives each test, so fixtures call GoldFakeReset first.
GoldFakes& GoldFake()
{
    static GoldFakes fakes;
    return fakes;
}

// Assigns over the one object, so a reference from GoldFake stays valid, but pointers to its items
// do not.
void GoldFakeReset() { GoldFake() = GoldFakes{}; }

uint32_t ItCliGetGold() { return GoldFake().carried; }
uint32_t ItCliGetGoldStorage() { return GoldFake().stored; }

void FrSetCursorImage(HFrame frame, const char16_t* name, uint32_t x, uint32_t y)
{
    // The name is stored as its decoded file id, which a test can compare as a number.
    GoldFake().cursor.emplace_back(frame, "image " + std::to_string(FileIdDecode(name, nullptr)) + " " +
                                              std::to_string(x) + " " + std::to_string(y));
}
void FrSetCursorByName(HFrame frame, const char16_t* name)
{
    GoldFake().cursor.emplace_back(frame, "name " + std::to_string(FileIdDecode(name, nullptr)));
}
void FrClearCursor(HFrame frame) { GoldFake().cursor.emplace_back(frame, "clear"); }

namespace {

// Joins the name and values with spaces, as in "ItCliGetItemName 52 255 4". The 64-bit values hold
// both unsigned ids and negative bag numbers unchanged.
void Rec(const char* name, std::initializer_list<int64_t> values)
{
    std::string s = name;
    for (int64_t v : values)
        s += " " + std::to_string(v);
    GoldFake().calls.push_back(s);
}

const GoldFakes::Item* ItemOf(uint32_t item)
{
    // Uses find because indexing the map would add the unknown item and make it known from then
    // on.
    const auto it = GoldFake().items.find(item);
    return it != GoldFake().items.end() ? &it->second : nullptr;
}

} // namespace

uint32_t ItCliGetItemQuantity(uint32_t item) { return ItemOf(item) != nullptr ? ItemOf(item)->quantity : 0; }
uint32_t ItCliGetItemEquipSlot(uint32_t item) { return ItemOf(item) != nullptr ? ItemOf(item)->worn : 9; }
uint32_t ItCliGetItemInventory(uint32_t item) { return ItemOf(item) != nullptr ? ItemOf(item)->inventory : 0; }
void ItCliGetBagItemInfo(uint32_t item, uint32_t* number, uint32_t* count)
{
    // This number is the bag the item itself provides; the bag it lies in comes from
    // ItCliGetItemBagNumber.
    const GoldFakes::Item* i = ItemOf(item);
    *number = i != nullptr ? i->bagNumber : 16;
    *count = i != nullptr ? i->bagHeld : 0;
}
// An unknown item answers 16, a number ItCliIsBagValid refuses.
uint32_t ItCliGetItemBagNumber(uint32_t item) { return ItemOf(item) != nullptr ? ItemOf(item)->heldIn : 16; }
bool ItCliIsBagValid(int32_t number) { return number >= 0 && number <= 4; }
bool ItCliIsItemPlaced(uint32_t item) { return ItemOf(item) != nullptr && ItemOf(item)->placed; }
bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    const GoldFakes::Item* i = ItemOf(item);
    if (i == nullptr)
        return false;
    *out = ItCliItemModel{};
    // The flags are the only field filled in; the others keep their defaults.
    out->itemFlags = i->itemFlags;
    return true;
}
void ItCliGetItemName(uint32_t item, uint32_t options, uint32_t quantity, uint32_t, EncodedText* name,
                      EncodedText* description)
{
    // The quantity shows only in this record, not in the name: item 52 is named by text id 7052
    // for any count.
    Rec("ItCliGetItemName", {item, options, quantity});
    *name = ItemOf(item) != nullptr ? TextEncodeId(7000 + item) : nullptr;
    if (description != nullptr)
        *description = nullptr;
}
bool ItCliHasOwnInventory() { return GoldFake().ownInventory != 0; }
uint32_t ItCliGetOwnInventoryId() { return GoldFake().ownInventory; }
// Bag n has id 1000 + n.
uint32_t ItCliGetBagId(int32_t number) { return number < 0 ? 0 : 1000u + uint32_t(number); }
void ItCliRequestEquipBag(uint32_t item, uint32_t bag) { Rec("ItCliRequestEquipBag", {item, bag}); }
uint32_t ItCliMoveItemToSlot(uint32_t item, int32_t bag, uint32_t slot)
{
    // Answers 1 even for an unknown item.
    Rec("ItCliMoveItemToSlot", {item, bag, slot});
    return 1;
}
uint32_t ItCliSplitItem(uint32_t item, uint32_t quantity, int32_t bag, uint32_t slot)
{
    Rec("ItCliSplitItem", {item, quantity, bag, slot});
    return 1;
}
void CharCliSendRequest41(uint32_t item) { Rec("CharCliSendRequest41", {item}); }
void CharCliSendRequest42(uint32_t agent, uint32_t item) { Rec("CharCliSendRequest42", {agent, item}); }
void CharCliSendRequest72(uint32_t a, uint32_t b, uint32_t c) { Rec("CharCliSendRequest72", {a, b, c}); }
void CharCliSendRequest73(uint32_t agent, uint32_t a, uint32_t b, uint32_t c)
{
    Rec("CharCliSendRequest73", {agent, a, b, c});
}
void UiPlaySound(const char16_t* name, uint32_t flag) { Rec("UiPlaySound", {FileIdDecode(name, nullptr), flag}); }

// The caption is recorded and passed on as the wrapper does.
void CtlButtonSetText(HFrame frame, const uint16_t* text)
{
    // The added 1 keeps the closing zero. A later caption for the same frame replaces this one.
    GoldFake().captions[frame] = std::vector<uint16_t>(text, text + TextLength(text) + 1);
    FrSendMsg(frame, CTL_BTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}
