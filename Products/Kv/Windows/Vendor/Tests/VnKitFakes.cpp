// VnKit: see the header.
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"

#include <string>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

// Answers the item, character, preference and interface calls of the vendor panels from one shared
// state, and keeps the requests they send as lines of text. A test fills the state, drives a panel
// with synthetic messages and reads the lines back through VnKitCalls. The fixture clears the
// state before creating the parent frame, whose procedure notes what the panels report to it. The
// state is a function-local static, so it is built on first use and every caller gets the same
// object.
VnKitState& VnKit()
{
    static VnKitState state;
    return state;
}
// Assigns a new value into the same object: references to the state stay good, but pointers into
// its containers, such as those of a craft record, do not survive.
void VnKitReset() { VnKit() = VnKitState(); }

// Returns copies in the order of recording, so a result outlives a later clear of the calls. An
// empty prefix returns them all.
std::vector<std::string> VnKitCalls(const std::string& prefix)
{
    std::vector<std::string> out;
    // The match counts only at position 0. A prefix without its closing blank also takes longer
    // numbers: "name 5" finds "name 51 0 1" too.
    for (const std::string& call : VnKit().calls)
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
}

namespace {

// The fallback serves only a missing key; a stored 0 comes back as 0. Using find keeps a mere
// question from adding an entry to the map.
uint32_t Lookup(const std::map<uint32_t, uint32_t>& map, uint32_t key, uint32_t none)
{
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
}

// Writes ids and counts as two braced lists: ids 51 and 52 with counts 3 and 1 give
// "{51,52}{3,1}". With a count of 0 neither array is read.
std::string IdsText(uint32_t count, const uint32_t* ids, const uint8_t* counts)
{
    std::string text = "{";
    for (uint32_t i = 0; i < count; ++i) text += (i != 0 ? "," : "") + std::to_string(ids[i]);
    text += "}{";
    // Null counts leave the second braces empty, as in "{51}{}". The byte counts are widened by
    // to_string, so they print as numbers and not as characters.
    for (uint32_t i = 0; counts != nullptr && i < count; ++i) text += (i != 0 ? "," : "") + std::to_string(counts[i]);
    return text + "}";
}

// Lives outside VnKitState, so VnKitReset does not touch it; SetUp clears it separately.
std::vector<VnNote> g_notes;

// Notes the children's notifications and still hands every message to the base procedure, so the
// parent otherwise behaves like a plain frame.
uint32_t VnTestParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes below FR_NOTIFY_CONTROL are not noted, so a test's expected list holds only
        // control and panel codes.
        if (n->code >= FR_NOTIFY_CONTROL) {
            uintptr_t value = n->arg;
            // The list's selection: the selected item id it points to (valid now only).
            if (n->code == VN_INVENTORY_NOTIFY_SELECTED && FrHasProc(n->frame, VnPlayerInventoryProc) != 0)
                value = n->arg != 0 ? *reinterpret_cast<const uint32_t*>(n->arg) : 0;
            g_notes.push_back({n->childId, n->code, value});
        }
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

// Handed out by reference so that a test can clear the notes halfway and check only what follows.
std::vector<VnNote>& VnNotes() { return g_notes; }

// The item client ------------------------------------------------------------------------

bool ItCliIsItemPlaced(uint32_t item) { return VnKit().placed.count(item) != 0; }
bool ItCliHasItemExtra(uint32_t item) { return VnKit().extra.count(item) != 0; }
// An item without an entry answers 9. The merchant test gives item 62 slot 2 and expects a
// confirmation, while items left at 9 are expected to sell at once.
uint32_t ItCliGetItemEquipSlot(uint32_t item) { return Lookup(VnKit().worn, item, 9); }
uint32_t ItCliGetItemMarkFlag(uint32_t item) { return Lookup(VnKit().marks, item, 0); }
uint32_t ItCliGetItemStatusFlags(uint32_t item) { return Lookup(VnKit().status, item, 0); }
uint32_t ItCliGetItemBagNumber(uint32_t item) { return Lookup(VnKit().itemBag, item, 16); }
// Derived from the id, so setting ownInventory to 0 is how a test takes the inventory away.
bool ItCliHasOwnInventory() { return VnKit().ownInventory != 0; }
uint32_t ItCliGetOwnInventoryId() { return VnKit().ownInventory; }
uint32_t ItCliGetGold() { return VnKit().gold; }
uint32_t ItCliGetBagItemId(uint32_t number) { return Lookup(VnKit().bagItems, number, 0); }
// Writes at most max ids but returns the full size of the bag: five items with a max of 3 write
// three ids and return 5. With a max of 0 the array is not touched, and an unknown bag returns 0.
uint32_t ItCliGetBagItems(uint32_t number, uint32_t* out, uint32_t max)
{
    const auto it = VnKit().bags.find(number);
    if (it == VnKit().bags.end()) return 0;
    for (uint32_t i = 0; i < it->second.size() && i < max; ++i) out[i] = it->second[i];
    return uint32_t(it->second.size());
}
uint32_t ItCliGetItemClass(uint32_t item) { return Lookup(VnKit().classes, item, 11); }
// The out pointer is optional here, unlike in the two value getters below, which write through it
// unconditionally.
uint32_t ItCliGetItemDyes(uint32_t item, uint32_t* out)
{
    if (out != nullptr) *out = 0;
    return Lookup(VnKit().dyes, item, 14);
}
uint32_t ItCliGetItemModifier603(uint32_t item) { return Lookup(VnKit().mod603, item, 46); }
uint32_t ItCliGetItemModifier592(uint32_t item) { return Lookup(VnKit().materialKind, item, 41); }
uint32_t ItCliGetItemValue(uint32_t item) { return Lookup(VnKit().craftIndex, item, 1512); }
uint32_t ItCliGetItemCraftValue(uint32_t item) { return Lookup(VnKit().craftMultiplier, item, 0); }
// The return value tells a stored 0 from a missing entry; the output is written in both cases and
// must not be null.
uint32_t ItCliGetItemValueA(uint32_t item, uint32_t* out)
{
    const auto it = VnKit().keyA.find(item);
    *out = it != VnKit().keyA.end() ? it->second : 0;
    return it != VnKit().keyA.end() ? 1 : 0;
}
uint32_t ItCliGetItemValueB(uint32_t item, uint32_t* out)
{
    const auto it = VnKit().keyB.find(item);
    *out = it != VnKit().keyB.end() ? it->second : 0;
    return it != VnKit().keyB.end() ? 1 : 0;
}
// An item without an entry belongs to the own inventory, so a test lists only the items kept
// elsewhere.
uint32_t ItCliGetItemInventory(uint32_t item) { return Lookup(VnKit().itemInventory, item, VnKit().ownInventory); }
// Material names: string 53000 + kind.
EncodedText ItCliGetItemTypeName(uint32_t type) { return TextEncodeId(53000 + type); }
// Rebuilds the record at each call from the test's entry, so later edits of gold or points show at
// the next call. The result points into the shared state and its materials into the entry's own
// vector; resizing that vector or resetting the state leaves the pointers stale.
const ConstItemCraft* ConstGetItemCraft(uint32_t index)
{
    const auto it = VnKit().crafts.find(index);
    if (it == VnKit().crafts.end()) return nullptr;
    ConstItemCraft& record = VnKit().craftRecords[index];
    // Four elements make one material, so eight elements give a count of 2 and a remainder is
    // dropped.
    record = {100.0f, it->second.gold, it->second.points, uint32_t(it->second.materials.size() / 4),
              it->second.materials.data()};
    return &record;
}

// Names: string 50000 + item with the flags and quantity as parameters 1
// and 2; descriptions 51000 + item; simple names 52000 + item.
void ItCliGetItemNameEx(uint32_t item, uint32_t options, uint32_t quantity, EncodedText* name, EncodedText* description)
{
    VnKit().calls.push_back("name " + std::to_string(item) + " " + std::to_string(options) + " " +
                            std::to_string(quantity));
    *name = TextEncodeIdArgs(50000 + item, 1, options, 2, quantity, 0);
    // Only an item registered in WinKit gets a description; for another the output is set to null.
    // The caller may pass no description pointer, but the name pointer is required.
    if (description != nullptr) *description = WinKit().items.count(item) != 0 ? TextEncodeId(51000 + item) : nullptr;
}
// Items in the nameless set yield null, which lets a test try a panel with a name that is not
// available.
EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t options, uint32_t)
{
    if (VnKit().nameless.count(item) != 0) return nullptr;
    return TextEncodeIdArgs(52000 + item, 1, options, 0);
}
EncodedText ItCliFormatGold(uint32_t amount, bool) { return TextEncodeIdArgs(2498, 1, amount, 0); }

// The character client ----------------------------------------------------------------------

uint32_t CharCliGetCharTotal(uint32_t k) { return Lookup(VnKit().totals, k, 0); }
// Records both sides in the order of the arguments: buying five of item 32 for 15 gold reads
// "transaction 1 15 {}{} 0 {32}{5}".
bool CharCliSendTransaction(uint32_t kind, uint32_t value1, uint32_t count1, const uint32_t* items1,
                            const uint8_t* quantities1, uint32_t value2, uint32_t count2, const uint32_t* items2,
                            const uint8_t* quantities2)
{
    // Refuses before recording, so a refused request leaves no line in the calls and the caller
    // sees false.
    if (VnKit().refuseRequests) return false;
    VnKit().calls.push_back("transaction " + std::to_string(kind) + " " + std::to_string(value1) + " " +
                            IdsText(count1, items1, quantities1) + " " + std::to_string(value2) + " " +
                            IdsText(count2, items2, quantities2));
    return true;
}

uint32_t CharCliGetPrimaryProfession(uint32_t) { return VnKit().profession; }
void CharCliSendRequest68(uint32_t kind) { VnKit().calls.push_back("cancel " + std::to_string(kind)); }
// The request has no quantities, so the second braces stay empty. The refusal switch is not
// consulted here; a quote is recorded even while transactions are refused.
void CharCliSendRequest69(uint32_t kind, uint32_t flag, uint32_t value1, uint32_t count1, const uint32_t* items1,
                          uint32_t value2, uint32_t count2, const uint32_t* items2)
{
    VnKit().calls.push_back("quote " + std::to_string(kind) + " " + std::to_string(flag) + " " + std::to_string(value1) +
                            " " + IdsText(count1, items1, nullptr) + " " + std::to_string(value2) + " " +
                            IdsText(count2, items2, nullptr));
}

// Preferences: the flags the test set; writes recorded.
uint32_t PrefGetFlag(uint32_t index) { return Lookup(VnKit().prefs, index, 0); }
// Updates the map as well as the calls, so a later PrefGetFlag sees the write. A test that fills
// the map directly leaves no line behind.
void PrefSetFlag(uint32_t index, uint32_t value)
{
    VnKit().prefs[index] = value;
    VnKit().calls.push_back("pref " + std::to_string(index) + " " + std::to_string(value));
}

// The interface ---------------------------------------------------------------------------

void UiPlaySound(const char16_t* name, uint32_t flag)
{
    // The short name of a file id: its two characters give the id back.
    const uint32_t id = name != nullptr && name[0] != 0 ? (uint32_t(name[1]) - 256) * 65280 + uint32_t(name[0]) - 255 : 0;
    // Characters 14456 and 258 give 2 * 65280 + 14456 - 255 = 144761, the sound the merchant test
    // expects after a sale. A null or empty name is recorded as 0.
    VnKit().calls.push_back("sound " + std::to_string(id) + " " + std::to_string(flag));
}

// Creates a real child frame under the given id, so a panel can find and destroy its dialog as
// usual. The text is recorded word by word in decimal, and a null text adds no words.
HFrame UiCreateMessageDlg(HFrame parent, int32_t childId, EncodedText text, uint32_t, uint32_t)
{
    std::string words;
    for (const uint16_t* w = text; w != nullptr && *w != 0; ++w) words += " " + std::to_string(*w);
    VnKit().calls.push_back("dialog " + std::to_string(childId) + words);
    return FrCreate(parent, 0, childId, [](const FrMsgRecord* r, uintptr_t a, void* o) { return FrCallBaseProc(r, a, o); },
                    0, nullptr);
}

// The unit tooltip (its record stays with the frame's tip).
uint32_t GmTipItemStackProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }

// Keeps the last amount by frame handle, so a test can read the number shown without taking apart
// a formatted text. The message ends here and does not reach the base procedure.
uint32_t GmGoldProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_GOLD_MSG_AMOUNT) {
        VnKit().goldShown[record->frame] = uint32_t(arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The fixture ---------------------------------------------------------------------------------

void VnTest::SetUp()
{
    // The base fixture goes first because the parent frame below is created under root.
    UiKitTest::SetUp();
    WinKitReset();
    VnKitReset();
    g_notes.clear();
    parent = FrCreate(root, 0, 1, VnTestParentProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(parent, pos, size);
}

void VnTest::TearDown()
{
    // A test may have destroyed the parent itself, hence the validity check. The states are reset
    // last, so procedures that run while frames are destroyed still find their data.
    if (parent != 0 && FrIsValid(parent) != 0) FrDestroy(parent);
    parent = 0;
    UiKitTest::TearDown();
    WinKitReset();
    VnKitReset();
}

// Registers the item in WinKit only, replacing an earlier one of the same id. To appear in a bag
// it must also be listed in VnKit().bags.
void VnTest::Item(uint32_t id, uint32_t value, uint32_t quantity, uint32_t type, uint32_t flagWord)
{
    WinKitItem item;
    item.quantity = quantity;
    // A distinct file for each item: item 31 gets 5031.
    item.modelFile = 5000 + id;
    item.type = type;
    item.flagWord = flagWord;
    item.value = value;
    WinKit().items[id] = item;
}

HFrame VnTest::Make(FrProc proc, uint32_t style, uintptr_t param, int32_t id)
{
    const HFrame frame = FrCreate(parent, style, id, proc, param, nullptr);
    const float pos[2] = {0, 0}, size[2] = {300, 200};
    // A procedure may refuse its creation or destroy its frame at once, so the handle is checked
    // before the frame is sized.
    if (frame != 0 && FrIsValid(frame) != 0) FrSetPos(frame, pos, size);
    return frame;
}

// Sends the notification in the name of the control, so its parent reacts as if the player had
// used it.
void VnTest::Raise(HFrame from, uint32_t code, uintptr_t arg, uintptr_t data) { FrNotifyParent(from, code, arg, data); }

// Sends one character message for each 16-bit unit up to the terminator; the text must not be
// null.
void VnTest::Type(HFrame edit, const char16_t* text)
{
    for (; *text != 0; ++text) {
        FrCharRecord c = {};
        c.character = *text;
        SendFrame(edit, FR_MSG_CHAR, &c);
    }
}

uint32_t VnTest::SendFrame(HFrame frame, uint32_t message, const void* arg, void* out)
{
    return FrSendFrameMsg(FrLookup(frame), message, reinterpret_cast<uintptr_t>(arg), out);
}

// Sends only the button's press, without a release. A double click is a single press with its flag
// set, not two presses.
void VnTest::Press(HFrame frame, bool doubleClick)
{
    FrMouseRecord press = {};
    press.button = 0;
    press.doubleClick = doubleClick ? 1 : 0;
    press.over = 1;
    SendFrame(frame, FR_MSG_MOUSE_DOWN, &press);
}

namespace {

void PointerAt(float x, float y)
{
    float screen[2];
    FrGetScreenSize(screen);
    // The event carries the position as a fraction of the screen, so a pixel x of 400 on a screen
    // 800 wide becomes 0.5.
    const FrMouseEvent e = {5, 0, x / screen[0], y / screen[1], 0, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

} // namespace

// Hovers over the frame's centre until a tip appears and returns the tip's rectangle, or an empty
// vector if none came.
std::vector<float> VnTest::ShownTipRect(HFrame frame)
{
    const float* const r = FrResolve(frame)->rect.client;
    const float x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
    // Two moves, one pixel apart, make the second a real change of position even if the pointer
    // already rested at the centre.
    PointerAt(x + 1, y);
    PointerAt(x, y);
    HFrame tip = 0;
    // Waits for at most 40 steps of 100 and stops at the first one that finds the tip.
    for (int i = 0; i < 40 && tip == 0; ++i) {
        Step(100);
        tip = FrGetChildById(0, FR_TIP_CHILD_ID);
    }
    std::vector<float> rect;
    // The rectangle is copied out before the pointer leaves, since the tip's frame may not last
    // beyond that.
    if (tip != 0) {
        const float* const t = FrResolve(tip)->rect.client;
        rect.assign(t, t + 4);
    }
    // Moves the pointer to the corner and lets a step pass, so the tip can go before the next call
    // looks for one.
    PointerAt(2, 2);
    Step(100);
    return rect;
}
