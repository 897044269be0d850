// The tips' and the effect monitor's recording fakes (see TipFakes.h).
#include "Products/Kv/GameView/Tests/Tip/TipFakes.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/TextApi.h"

// The one object that the tests write their settings to and the fakes below write their records
// to. It is built on first use and returned by reference, so both sides see each other's changes
// at once.
TipFakes& TipFake()
{
    static TipFakes fakes;
    return fakes;
}

// Assigns a fresh value to the same object, which brings back the default settings and drops the
// recorded calls.
void TipFakeReset() { TipFake() = TipFakes{}; }

// Stands in for the stat control: it notes what it was created with, answers measures from
// statSize and leaves the rest to the base. An attach also goes on to the base after being noted,
// while a measure ends here.
uint32_t GmCtlSkStatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        // On attach, arg points to a word that holds the create parameter, which is itself the
        // address of the struct, hence the two steps.
        const auto* const p = reinterpret_cast<const GmCtlSkStatParam*>(*reinterpret_cast<const uintptr_t*>(arg));
        TipFake().stats.push_back({p->skill, p->stat});
    }
    if (record->message == FR_MSG_MEASURE) {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        m->size[0] = TipFake().statSize[0];
        m->size[1] = TipFake().statSize[1];
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void GmHelpGuideNoteSkill(uint32_t skill) { TipFake().requests.push_back("HelpGuide(" + std::to_string(skill) + ")"); }

uint32_t GmCtlSkImageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Answers only when a test has set an icon model and the caller gave room for the answer. The
    // handle is duplicated so that the caller gets one of its own and the fake keeps its own for
    // the next request.
    if (record->message == GMCTL_SK_MSG_GET_MODEL && TipFake().iconModel != 0 && out != nullptr) {
        auto* const answer = static_cast<GmCtlSkModelAnswer*>(out);
        *answer = {HandleDuplicate(TipFake().iconModel), {0, 0}, 1, 1};
        return 0;
    }
    // Only messages from FR_MSG_CONTROL up to, but not including, FR_MSG_UI are kept. Each is
    // tagged 0 if the frame is its parent's child 0, else 1, which tells two icons in one parent
    // apart. The message still reaches the base.
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI)
        TipFake().iconMsgs.push_back({uintptr_t(FrGetChildById(FrGetParent(record->frame), 0) == record->frame ? 0 : 1),
                                      record->message, arg});
    return FrCallBaseProc(record, arg, out);
}

// The item client ----------------------------------------------------------------------

namespace {
// Indexing adds a default entry for an item no test has set up, so asking about an unknown item is
// not an error.
TipFakeItem& ItemOf(uint32_t item) { return TipFake().items[item]; }
} // namespace

uint32_t ItCliGetItemQuantity(uint32_t item) { return ItemOf(item).quantity; }
uint32_t ItCliGetItemBagNumber(uint32_t item) { return ItemOf(item).bag; }
uint32_t ItCliGetItemInventory(uint32_t item) { return ItemOf(item).inventory; }

// The arguments come back inside the text, so a dump shows what the tip asked for: item 9 with
// quantity 4 and extra 0 reads id(5000, num1=9, num2=4, num3=0). The options appear only in
// nameCalls.
void ItCliGetItemName(uint32_t item, uint32_t options, uint32_t quantity, uint32_t extra, EncodedText* name,
                      EncodedText* description)
{
    TipFake().nameCalls.push_back({item, options, quantity, extra});
    *name = TextEncodeIdArgs(5000, 1, item, 2, quantity, 3, extra, 0);
    const TipFakeItem& it = ItemOf(item);
    // The long text wins over descId, and with neither the description is null.
    if (!it.longDesc.empty())
        *description = TextEncodeIdArgs(8, 7, it.longDesc.c_str(), 0);
    else
        *description = it.descId != 0 ? TextEncodeIdArgs(it.descId, 1, item, 0) : nullptr;
}

// Its own number, 6000, shows that the stack line asked for the simple name and not the full one.
EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t, uint32_t) { return TextEncodeIdArgs(6000, 1, item, 0); }

void ItCliGetPvpItemName(uint32_t pvpItem, uint32_t, EncodedText* name, EncodedText* description)
{
    *name = TextEncodeIdArgs(7000, 1, pvpItem, 0);
    *description = TextEncodeIdArgs(7001, 1, pvpItem, 0);
}

// The numbers differ from those of the PvP item above, so a test can tell which of the two sources
// a tip used.
void AcctCliGetPvpUpgradeName(uint32_t upgrade, uint32_t, EncodedText* name, EncodedText* description)
{
    *name = TextEncodeIdArgs(8000, 1, upgrade, 0);
    *description = TextEncodeIdArgs(8001, 1, upgrade, 0);
}

uint32_t GmItemGetInventoryAgent(uint32_t inventory)
{
    // Uses find so that a lookup adds no entry. An unknown inventory has agent 0 as its owner.
    const auto it = TipFake().owners.find(inventory);
    return it != TipFake().owners.end() ? it->second : 0;
}

// The avatars ---------------------------------------------------------------------------

uint32_t AvIsCharacter(uint32_t agent) { return TipFake().levels.count(agent) != 0 ? 1 : 0; }
// The levels map serves twice: an agent counts as a character just by being in it, even at level
// 0.
uint32_t AvGetCharLevel(uint32_t agent)
{
    const auto it = TipFake().levels.find(agent);
    return it != TipFake().levels.end() ? it->second : 0;
}

// Selection, the call-out key and the character client's requests ------------------------

uint32_t AvSelectSet(uint32_t first, uint32_t second)
{
    TipFake().avCalls.push_back("AvSelectSet(" + std::to_string(first) + "," + std::to_string(second) + ")");
    return 0;
}

bool GmChatIsAction148Held() { return TipFake().callKey; }

namespace {
// A negative b means no second argument. The 64-bit type keeps that apart from real values, so an
// effect of 0 is still written, as in Request25(40,0).
void TipRequest(const char* name, uint32_t a, int64_t b = -1)
{
    std::string s = std::string(name) + "(" + std::to_string(a);
    if (b >= 0) s += "," + std::to_string(b);
    TipFake().requests.push_back(s + ")");
}
} // namespace

void CharCliSendRequest25(uint32_t agent, uint32_t effect) { TipRequest("Request25", agent, effect); }
void CharCliSendRequest26(uint32_t agent, uint32_t effect) { TipRequest("Request26", agent, effect); }
void CharCliSendRequest27(uint32_t kind, uint32_t agent) { TipRequest("Request27", kind, agent); }
void CharCliSendRequest34(uint32_t value) { TipRequest("Request34", value); }

uint32_t CharCliFindPairValue(uint32_t agent)
{
    const auto it = TipFake().counters.find(agent);
    return it != TipFake().counters.end() ? it->second : 0;
}

uint32_t CharCliGetMorale(uint32_t agent)
{
    const auto it = TipFake().morale.find(agent);
    // An agent without an entry has morale 100, whereas the other lookups by agent fall back to 0.
    return it != TipFake().morale.end() ? it->second : 100;
}

uint32_t CharCliGetEffectValue1() { return TipFake().mapOpen; }
uint32_t CharCliGetEffectValue2() { return TipFake().mapDone; }
