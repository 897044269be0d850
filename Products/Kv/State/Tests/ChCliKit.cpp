// The test kit's fakes of the character client's preference writes, hero
// level, ignore list, player names and avatar value operations: the calls
// are recorded in g_stateKit.calls, the queries answer from g_chcliKit.
#include "Products/Kv/State/Tests/ChCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Engine/Agent/AgAvatarValue.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliInt.h"

#include "Products/Kv/Shell/Pref.h"

#include <bit>

// Gives functions that the character client calls on its neighbours a body for tests. An action
// hands its name and arguments to Record, which formats them and appends them to g_stateKit.calls,
// so one list holds the order across all actions and a test compares it as strings. The two
// queries log nothing and look up g_chcliKit, which a test fills beforehand. The two globals are
// reset separately, each by its own Reset.
ChCliKit g_chcliKit;

namespace {

// The braced list widens 32-bit arguments to 64 bits but rejects a float as narrowing, so floats
// must pass through Bits first.
void Record(const char* name, std::initializer_list<uint64_t> args)
{
    g_stateKit.calls.push_back(StateKitCall(name, args));
}

// Takes the bit pattern, not a rounded number: 1.0f is logged as 1065353216. Expected strings have
// to use the same form.
uint64_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

} // namespace

void PrefSetValue(uint32_t index, uint32_t value) { Record("PrefSetValue", {index, value}); }
void PrefSetFlag(uint32_t index, uint32_t value) { Record("PrefSetFlag", {index, value}); }

void HeroSetLevelByAgent(uint32_t agent, uint32_t level) { Record("HeroSetLevelByAgent", {agent, level}); }

bool FriendIsIgnored(const char16_t* name)
{
    // The null test must come first, as building the lookup key from a null pointer is undefined.
    // The match is exact, including case.
    return name != nullptr && g_chcliKit.ignored.count(name) > 0;
}

EncodedText CharCliGetPlayerName(uint32_t n)
{
    const auto it = g_chcliKit.playerNames.find(n);
    // The pointer leads into the map's own vector, so it is good until that entry changes or the
    // kit is reset. It carries no length; the stored words need their terminator.
    return it != g_chcliKit.playerNames.end() ? it->second.data() : nullptr;
}

// The avatar value operations.
void AvCharRefreshLook(uint32_t agent) { Record("AvCharRefreshLook", {agent}); }
// These fakes have no effect on the agent; the number in the logged name is what tells one
// operation from another.
void AvCharValue1(uint32_t agent) { Record("AvCharValue1", {agent}); }
void AvCharValue2(uint32_t agent) { Record("AvCharValue2", {agent}); }
void AvCharValue3(uint32_t agent) { Record("AvCharValue3", {agent}); }
void AvCharValue9(uint32_t agent) { Record("AvCharValue9", {agent}); }
void AvCharValue12(uint32_t agent) { Record("AvCharValue12", {agent}); }
void AvCharValue13(uint32_t agent) { Record("AvCharValue13", {agent}); }
void AvCharValue19(uint32_t agent) { Record("AvCharValue19", {agent}); }
void AvCharValue45(uint32_t agent) { Record("AvCharValue45", {agent}); }
void AvCharValue46(uint32_t agent) { Record("AvCharValue46", {agent}); }
void AvCharValue47(uint32_t agent) { Record("AvCharValue47", {agent}); }
void AvCharValue49(uint32_t agent) { Record("AvCharValue49", {agent}); }
void AvCharValue58(uint32_t agent) { Record("AvCharValue58", {agent}); }
void AvCharValue59(uint32_t agent) { Record("AvCharValue59", {agent}); }
void AvCharValue11(uint32_t agent, uint32_t value) { Record("AvCharValue11", {agent, value}); }
void AvCharValue29(uint32_t agent, uint32_t value) { Record("AvCharValue29", {agent, value}); }
void AvCharValue30(uint32_t agent, uint32_t value) { Record("AvCharValue30", {agent, value}); }
void AvCharValue31(uint32_t agent, uint32_t value) { Record("AvCharValue31", {agent, value}); }
void AvCharValue36(uint32_t agent, uint32_t value) { Record("AvCharValue36", {agent, value}); }
void AvCharValue37(uint32_t agent, uint32_t value) { Record("AvCharValue37", {agent, value}); }
void AvCharValue39(uint32_t agent, uint32_t value) { Record("AvCharValue39", {agent, value}); }
void AvCharValue61(uint32_t agent, uint32_t value) { Record("AvCharValue61", {agent, value}); }
void AvCharValue63(uint32_t agent, uint32_t value) { Record("AvCharValue63", {agent, value}); }
void AvCharValue65(uint32_t agent, uint32_t value) { Record("AvCharValue65", {agent, value}); }
void AvCharValue66(uint32_t agent, uint32_t value) { Record("AvCharValue66", {agent, value}); }
void AvCharValue4(uint32_t agent, uint32_t extra, uint32_t value) { Record("AvCharValue4", {agent, extra, value}); }
void AvCharValue38(uint32_t agent, uint32_t extra, uint32_t value) { Record("AvCharValue38", {agent, extra, value}); }
void AvCharValue50(uint32_t agent, uint32_t extra, uint32_t value) { Record("AvCharValue50", {agent, extra, value}); }
void AvCharValue60(uint32_t agent, uint32_t extra, uint32_t value) { Record("AvCharValue60", {agent, extra, value}); }
void AvCharValue20(uint32_t agent, uint32_t other, uint32_t value) { Record("AvCharValue20", {agent, other, value}); }
void AvCharValue22A(uint32_t agent, uint32_t value, uint32_t word) { Record("AvCharValue22A", {agent, value, word}); }
void AvCharValue22B(uint32_t agent, uint32_t value, uint32_t word) { Record("AvCharValue22B", {agent, value, word}); }
void AvCharValue22C(uint32_t agent, uint32_t value, uint32_t word) { Record("AvCharValue22C", {agent, value, word}); }
// The second word comes before the first here, and the log keeps that order: word2, then word1.
void AvCharValue22D(uint32_t agent, uint32_t value, uint32_t word2, uint32_t word1) { Record("AvCharValue22D", {agent, value, word2, word1}); }
void AvCharValue33(uint32_t agent, uint32_t which, uint32_t value) { Record("AvCharValue33", {agent, which, value}); }
void AvCharValue41(uint32_t agent, uint32_t which, uint32_t value) { Record("AvCharValue41", {agent, which, value}); }
void AvCharValue43(uint32_t agent, uint32_t which, uint32_t value) { Record("AvCharValue43", {agent, which, value}); }
// The zero argument is logged rather than assumed, so a caller passing another value shows up in
// the comparison.
void AvCharValue54(uint32_t agent, uint32_t zero, uint32_t value) { Record("AvCharValue54", {agent, zero, value}); }
void AvCharValue62(uint32_t agent, uint32_t zero, uint32_t value) { Record("AvCharValue62", {agent, zero, value}); }
void AvCharValue16(uint32_t agent, uint32_t target, uint32_t value, uint32_t stored, uint32_t which) { Record("AvCharValue16", {agent, target, value, stored, which}); }
void AvCharValue52(uint32_t agent, uint32_t target, uint32_t flag, uint32_t value, uint32_t stored, uint32_t which) { Record("AvCharValue52", {agent, target, flag, value, stored, which}); }
// The point is spread into three entries, x and y as bit patterns and then the plane, so seven
// values are logged. It is read unchecked and must not be null.
void AvCharValue152(uint32_t agent, const AgPoint* position, uint32_t a, uint32_t b, uint32_t c) { Record("AvCharValue152", {agent, Bits(position->x), Bits(position->y), position->plane, a, b, c}); }
void AvCharValue155(uint32_t agent, uint32_t a, uint32_t b) { Record("AvCharValue155", {agent, a, b}); }
void AvGadgetCommand152(uint32_t agent, const AgPoint* position, uint32_t a, uint32_t b, uint32_t c) { Record("AvGadgetCommand152", {agent, Bits(position->x), Bits(position->y), position->plane, a, b, c}); }
void AvGadgetCommand155(uint32_t agent, uint32_t a, uint32_t b) { Record("AvGadgetCommand155", {agent, a, b}); }
// Just the first word of each group is logged. Each group needs at least one word, and differences
// further in go unnoticed.
void AvCharCommand123(uint32_t a, uint32_t b, uint32_t c, const uint32_t* group1, const uint32_t* group2, const uint32_t* group3) { Record("AvCharCommand123", {a, b, c, group1[0], group2[0], group3[0]}); }
void AvCharCommand124(uint32_t a) { Record("AvCharCommand124", {a}); }
void AvCharCommand125(uint32_t a, const float* three, const float* position) { Record("AvCharCommand125", {a, Bits(three[0]), Bits(position[0])}); }
// The position comes first here, so the agent is the fourth logged value.
void AvPlayEffectAt(const AgPoint* position, uint32_t agent, uint32_t b, uint32_t c, uint32_t d) { Record("AvPlayEffectAt", {Bits(position->x), Bits(position->y), position->plane, agent, b, c, d}); }
// Logs the first character of the name as its code, so u"ab" shows 97, and the name must not be
// null. The handle returned is null, so callers get no sound to work with.
HSound AvPlayCharSound(uint32_t agent, const char16_t* name, uint32_t flags) { Record("AvPlayCharSound", {agent, name[0], flags}); return nullptr; }
void AvCharShowGain(uint32_t agent, uint32_t amount) { Record("AvCharShowGain", {agent, amount}); }
// The amount is unsigned, so a negative one would appear as a large number: -7 as 4294967289.
void AvCharShowGainKind(uint32_t agent, uint32_t kind, uint32_t amount) { Record("AvCharShowGainKind", {agent, kind, amount}); }
