// The skill bar's and the weapon bar's recording fakes (see BarFakes.h).
#include "Products/Kv/GameView/Tests/Bar/BarFakes.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"

// The faked functions are free functions with fixed signatures, so they share their state with the
// tests through this one object.
BarFakes& BarFake()
{
    static BarFakes fakes;
    return fakes;
}

// Restores the defaults but leaves the recorded tooltips alone; those live in BarTips() and a
// fixture has to clear them itself.
void BarFakeReset() { BarFake() = BarFakes{}; }

// Returns copies in order of arrival, so back() is the icon's latest state and size() counts the
// sends. Check for an empty result before back() where a message may not have come.
std::vector<BarIconMsg> BarIconMsgs(int32_t slot, uint32_t message)
{
    std::vector<BarIconMsg> out;
    for (const BarIconMsg& m : BarFake().icon)
        if (m.slot == slot && m.message == message)
            out.push_back(m);
    return out;
}

namespace {

// Writes numbers separated by commas without blanks, such as "Swap(5,1,4)"; an empty list gives
// "DropBundle()". Tests compare these strings exactly.
std::string Call(const char* name, std::initializer_list<uint32_t> values)
{
    std::string s = std::string(name) + "(";
    bool first = true;
    for (uint32_t v : values) {
        s += (first ? "" : ",") + std::to_string(v);
        first = false;
    }
    return s + ")";
}

void Request(const char* name, std::initializer_list<uint32_t> values) { BarFake().requests.push_back(Call(name, values)); }

BarSlotState& SlotState(uint32_t agent, uint32_t slot)
{
    // Agent 0 means the own bar to the character client (and asserts unless
    // the client edits it): the bars never ask for it.
    EXPECT_NE(agent, 0u) << "a skill-bar query for agent 0";
    // Zeroed again on each query, so nothing written through an earlier reference shows up as the
    // state of an unknown bar or slot.
    static BarSlotState none;
    none = BarSlotState{};
    auto it = BarFake().bars.find(agent);
    // Looks the agent up with find, since indexing the map would create a bar for each agent
    // merely asked about. A slot of 8 or more reads as empty.
    return it != BarFake().bars.end() && slot < 8 ? it->second[slot] : none;
}

} // namespace

// The skill icon control -----------------------------------------------------------------------

uint32_t GmCtlSkImageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Only the control's own message range is recorded; creation, painting and broadcasts pass
    // straight to the base procedure.
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) {
        const HFrame parent = FrGetParent(record->frame);
        // An icon is a child of its slot frame, whose child id is the slot number. An icon with
        // another parent, such as a drag image, is recorded under -1.
        const int32_t slot = parent != 0 && FrHasProc(parent, GmSkBarSlotProc) != 0 ? FrGetChildId(parent) : -1;
        BarIconMsg m{slot, record->message, arg, {}};
        // The argument may point to a record that lives only during the send, so the numbers are
        // copied now. A null argument leaves the values empty, which is how a slot without a
        // charge shows.
        if (record->message == GMCTL_SK_MSG_FILL && arg != 0) {
            const auto* v = reinterpret_cast<const uint32_t*>(arg);
            m.values = {float(v[0]), float(v[1])};
        } else if (record->message == GMCTL_SK_MSG_RECHARGE && arg != 0) {
            const auto* v = reinterpret_cast<const float*>(arg);
            m.values = {v[0], v[1]};
        } else if (record->message == GMCTL_SK_MSG_FILL_TIMER && arg != 0) {
            m.values = {*reinterpret_cast<const float*>(arg)};
        }
        BarFake().icon.push_back(m);
    }
    return FrCallBaseProc(record, arg, out);
}

// The character client's skill bars ----------------------------------------------------------------

void CharCliGetSkillBarSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy)
{
    const BarSlotState& s = SlotState(agent, slot);
    *skill = s.skill;
    *copy = s.data;
}
uint32_t CharCliGetSkillShownCharge(uint32_t agent, uint32_t slot) { return SlotState(agent, slot).charge; }
uint32_t CharCliIsSkillDisabled(uint32_t agent, uint32_t slot) { return SlotState(agent, slot).disabled; }
uint32_t CharCliIsSkillWaiting(uint32_t agent, uint32_t slot) { return SlotState(agent, slot).waiting; }
uint32_t CharCliIsSkillActive(uint32_t agent, uint32_t slot) { return SlotState(agent, slot).active; }
uint32_t CharCliGetSkillRechargeLeft(uint32_t agent, uint32_t slot) { return SlotState(agent, slot).recharge; }
uint32_t CharCliIsSkillKnown(uint32_t skill) { return BarFake().known.count(skill) != 0 ? 1 : 0; }

// Requests are only written down and never change the faked bars. A test that makes two drops in a
// row therefore sees the same bar both times unless it edits the slots itself.
void CharCliSetSkillSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy)
{
    Request("SetSlot", {agent, slot, skill, copy});
}
void CharCliSwapSkillSlots(uint32_t agent, uint32_t a, uint32_t b) { Request("Swap", {agent, a, b}); }
uint32_t CharCliUseSkillSlot(uint32_t agent, uint32_t slot, uint32_t target)
{
    Request("Use", {agent, slot, target});
    return 1;
}
uint32_t CharCliCancelSkillSlot(uint32_t agent, uint32_t slot)
{
    Request("Cancel", {agent, slot});
    return 1;
}
void CharCliSendAllySkill(uint32_t agent, uint32_t slot) { Request("Toggle", {agent, slot}); }
void CharCliSendRequest27(uint32_t kind, uint32_t agent) { Request("CallOut27", {kind, agent}); }
void CharCliSendRequest43(uint32_t value) { Request("Switch", {value}); }
void CharCliSendWeaponSet(uint32_t agent, uint32_t a, uint32_t b) { Request("WeaponCallOut", {agent, a, b}); }
void CharCliSendDropBundle() { Request("DropBundle", {}); }
uint32_t CharCliGetAgentBundleItem(uint32_t agent)
{
    auto it = BarFake().bundles.find(agent);
    return it != BarFake().bundles.end() ? it->second : 0;
}

void CommCliShowText(uint32_t channel, EncodedText text)
{
    // One unit more than the length is copied, so the stored text keeps its closing zero.
    BarFake().texts.push_back({channel, std::vector<uint16_t>(text, text + TextLength(text) + 1)});
}

bool GmChatIsAction148Held() { return BarFake().callKey; }

// Allowed unless listed, the opposite of CharCliIsSkillKnown, where a skill counts as unknown
// until a test lists it.
uint32_t GmSkIsSkillAllowed(uint32_t skill) { return BarFake().notAllowed.count(skill) != 0 ? 0 : 1; }
void GmSkUseBarSlot(uint32_t agent, uint32_t slot) { Request("UseBarSlot", {agent, slot}); }

const uint32_t* AcctCliGetSkillBits(uint32_t* words)
{
    *words = uint32_t(BarFake().unlockedBits.size());
    // Points into the fake's vector, so the pointer lasts only until that is resized or reset. The
    // default 107 words cover 107 * 32 = 3424 skill bits.
    return BarFake().unlockedBits.data();
}

// The item client ------------------------------------------------------------------------------------

uint32_t ItCliGetActiveWeaponSet() { return BarFake().activeSet; }
void ItCliGetWeaponSet(uint32_t set, uint32_t* first, uint32_t* second)
{
    *first = set < 4 ? BarFake().sets[set][0] : 0;
    *second = set < 4 ? BarFake().sets[set][1] : 0;
}
bool ItCliIsItemEquippable(uint32_t item) { return BarFake().weapons.count(item) != 0; }
uint32_t ItCliGetItemSlotMask(uint32_t item) { return BarFake().weapons.count(item) != 0 ? 1u : 0u; }

HGrTexture UiIconGetTexture(uint32_t item)
{
    // The name ends in the item's last digit: items 12 and 22 both load "icon2".
    const std::u16string name = u"icon" + std::u16string(1, char16_t(u'0' + item % 10));
    return GrTextureLoad(name.c_str(), 0);
}

// Tooltips -----------------------------------------------------------------------------------------

std::map<HFrame, BarTip>& BarTips()
{
    static std::map<HFrame, BarTip> tips;
    return tips;
}

// Records the tip by frame. The size is in bytes and only whole words are kept, so a 20-byte
// record becomes five words; a placement set earlier stays.
void FrSetTip(HFrame frame, uint32_t, FrProc proc, const void* data, uint32_t size)
{
    BarTip& tip = BarTips()[frame];
    tip.proc = proc;
    const auto* words = static_cast<const uint32_t*>(data);
    tip.words.assign(words, words + size / 4);
}

void FrClearTip(HFrame frame)
{
    auto it = BarTips().find(frame);
    if (it != BarTips().end()) {
        // The entry itself stays, so the placement can still be read; FrHasTip goes by the
        // procedure alone.
        it->second.proc = nullptr;
        it->second.words.clear();
    }
}

uint32_t FrHasTip(HFrame frame)
{
    auto it = BarTips().find(frame);
    return it != BarTips().end() && it->second.proc != nullptr ? 1 : 0;
}

// May run before a tip is set: the entry is then created as placed but without a procedure, and
// FrHasTip still answers 0.
void FrSetTipParams(HFrame frame, uint32_t reference, uint32_t alignment, const float* offset)
{
    BarTip& tip = BarTips()[frame];
    tip.reference = reference;
    tip.alignment = alignment;
    tip.offset[0] = offset[0];
    tip.offset[1] = offset[1];
    tip.placed = true;
}
