// The character client's info record, totals, faction values and flags,
// titles, single context values, the blurb list, and the notices it only
// forwards to the interface.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"

#include <bit>

namespace {

constexpr const char* kModule = "ChCli";
constexpr uint32_t kTotals = 15;
// Total 9's chat line: this string with the new value and its step.
constexpr uint32_t kTotal9 = 9;
constexpr uint32_t kTotal9String = 84410;
constexpr uint32_t kTotal9Channel = 10;
// Message 211's preference values and flags.
constexpr uint32_t kPrefValue211 = 34;
constexpr uint32_t kPrefValue211b = 35;
constexpr uint32_t kPrefFlags211[] = {73, 74, 75, 76, 77};

template <uint32_t Id>
void RaiseInfo(const ChCliContext* context)
{
    StateMsgCharInfo record{context->info.name.c_str(), {}, 0};
    for (int i = 0; i < 6; ++i)
        record.values[i] = context->info.values[i];
    StateMsgSend<Id>(record);
}

void SetInfoValues(ChCliContext* context, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f)
{
    const uint32_t values[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        context->info.values[i] = values[i];
}

// The publish step: the shown totals catch up with the pending ones.
void Publish()
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr || context->publishCount != 1)
        return;
    context->publishCount = 0;
    uint32_t changed[kTotals];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kTotals; ++i) {
        ChCliTotal& total = context->totals[i];
        if (total.pending != total.shown) {
            total.shown = total.pending;
            changed[count++] = i;
        }
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = changed[k];
        StateMsgSend<UI_MSG_TOTAL>(i);
        if (i == kTotal9) {
            const uint32_t value = context->totals[i].shown;
            const uint32_t step = value <= 10 ? 5 : value <= 15 ? 10 : 15;
            CommCliShowText(kTotal9Channel, TextEncodeIdArgs(kTotal9String, 1, value, 2, step, 0));
        }
    }
}

template <uint32_t Id>
void SetFaction(uint32_t code, int n, uint32_t v)
{
    if (ChCliContext* const context = ChCliContextOf(code)) {
        context->faction[n] = v;
        StateMsgSend<Id>();
    }
}

// The high 16 bits of a signed pair half as the unsigned value they were.
uint32_t High(int32_t half)
{
    return static_cast<uint32_t>(half) & 0xFFFFu;
}

// The context of a message that changes the character info record; no
// context or no record is a protocol error (null).
ChCliContext* InfoContextOf(uint32_t code)
{
    ChCliContext* const context = ChCliContextOf(code);
    if (context != nullptr && !context->hasInfo) {
        StateProtocolError(kModule, code, "no character info record");
        return nullptr;
    }
    return context;
}

} // namespace

// ---- Character info ------------------------------------------------------------------------------

// Message 37 (character): String(32), Int(4) x6.
void ChCliMsg37(const char16_t* name, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f)
{
    ChCliContext* const context = ChCliContextOf(37);
    if (context == nullptr)
        return;
    if (context->hasInfo) {
        StateProtocolError(kModule, 37, "character info record exists");
        return;
    }
    context->hasInfo = true;
    context->info.name = ChCliOrEmpty(name);
    SetInfoValues(context, a, b, c, d, e, f);
    RaiseInfo<UI_MSG_CHAR_INFO_NEW>(context);
}

// Message 38 (character): String(32).
void ChCliMsg38(const char16_t* name)
{
    ChCliContext* const context = InfoContextOf(38);
    if (context == nullptr)
        return;
    context->info.name = ChCliOrEmpty(name);
    RaiseInfo<UI_MSG_CHAR_INFO_NAME>(context);
}

// Message 39 (character): Int(4) x6.
void ChCliMsg39(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f)
{
    ChCliContext* const context = InfoContextOf(39);
    if (context == nullptr)
        return;
    SetInfoValues(context, a, b, c, d, e, f);
    RaiseInfo<UI_MSG_CHAR_INFO_VALUES>(context);
}

// ---- Totals --------------------------------------------------------------------------------------

// Message 221 (character): Int(4) x15.
void ChCliMsg221(const uint32_t* values)
{
    ChCliContext* const context = ChCliContextOf(221);
    if (context == nullptr)
        return;
    for (uint32_t i = 0; i < kTotals; ++i) {
        ChCliTotal& total = context->totals[i];
        const uint32_t old = total.shown;
        total.pending = total.shown = values[i];
        if (old != 0 && old != values[i])
            StateMsgSend<UI_MSG_TOTAL>(i);
    }
}

// Message 226 (character): Int(4) x2.
void ChCliMsg226(uint32_t index, uint32_t delta)
{
    ChCliContext* const context = ChCliContextOf(226);
    if (context == nullptr)
        return;
    if (index >= kTotals) {
        StateProtocolError(kModule, 226, "total index above 14");
        return;
    }
    context->totals[index].pending += delta;
    const uint32_t agent = ChCliOwnAgent(context);
    if (static_cast<int32_t>(delta) >= 0 && context->ownChar != nullptr && agent != 0) {
        if (index == 0)
            AvCharShowGain(agent, delta);
        else if (index == 1 || index == 3 || index == 5 || index == 11)
            AvCharShowGainKind(agent, index == 1 ? 0 : index == 3 ? 1 : index == 5 ? 3 : 2, delta);
    }
    if (context->publishCount != 1) {
        context->publishCount = 1;
        AvQueueCall(Publish);
    }
}

// ---- Single values and flags ---------------------------------------------------------------------

// Message 222 (character): Int(4).
void ChCliMsg222(uint32_t v) { SetFaction<UI_MSG_FACTION_1>(222, 0, v); }
// Message 223 (character): Int(4).
void ChCliMsg223(uint32_t v) { SetFaction<UI_MSG_FACTION_2>(223, 1, v); }
// Message 224 (character): Int(4).
void ChCliMsg224(uint32_t v) { SetFaction<UI_MSG_FACTION_3>(224, 2, v); }
// Message 225 (character): Int(4).
void ChCliMsg225(uint32_t v) { SetFaction<UI_MSG_FACTION_4>(225, 3, v); }

// Message 227 (character): Int(4) x2.
void ChCliMsg227(uint32_t bits, uint32_t mask)
{
    ChCliContext* const context = ChCliContextOf(227);
    if (context == nullptr)
        return;
    context->visibility = bits | (context->visibility & ~mask);
    const StateMsgPair record{mask, context->visibility};
    StateMsgSend<UI_MSG_VISIBILITY>(record);
}

// Message 79 (character): Int(4).
void ChCliMsg79(uint32_t v)
{
    if (ChCliContext* const context = ChCliContextOf(79))
        context->effectFlags = v;
}

// Message 100 (character): Int(1).
void ChCliMsg100(uint32_t v)
{
    ChCliContext* const context = ChCliContextOf(100);
    if (context == nullptr)
        return;
    context->formation = v;
    StateMsgSend<UI_MSG_FORMATION>({v});
}

// Message 112 (character): Int(4).
void ChCliMsg112(uint32_t v)
{
    if (ChCliContext* const context = ChCliContextOf(112))
        context->gameValue = v;
}

// Message 113 (character): Int(4).
void ChCliMsg113(uint32_t v)
{
    if (ChCliContext* const context = ChCliContextOf(113))
        context->value113 = v;
}

// Message 230 (character): Int(4).
void ChCliMsg230(uint32_t v)
{
    if (ChCliContext* const context = ChCliContextOf(230))
        context->value230 = v;
}

// Message 240 (character): Int(4) x2.
void ChCliMsg240(uint32_t a, uint32_t b)
{
    ChCliContext* const context = ChCliContextOf(240);
    if (context == nullptr)
        return;
    context->effectValues[0] = a;
    context->effectValues[1] = b;
    const StateMsgPair record{a, b};
    StateMsgSend<UI_MSG_EFFECT_VALUES>(record);
}

// Message 135 (character): Word, Int(4).
void ChCliMsg135(uint32_t agent, uint32_t v)
{
    ChCliContext* const context = ChCliContextOf(135);
    if (context == nullptr)
        return;
    for (ChCliMinion& entry : context->keyValues)
        if (entry.agent == agent)
            entry.value = v;
    context->keyValues.push_back(ChCliMinion{agent, 0, v});
    StateMsgSend<UI_MSG_KEY_VALUE>(StateMsgAgentValue{agent, v});
}

// ---- Titles --------------------------------------------------------------------------------------

// Message 234 (character): Int(4) x9, String(8) x2.
void ChCliMsg234(uint32_t n, const uint32_t* values, const char16_t* a, const char16_t* b)
{
    ChCliContext* const context = ChCliContextOf(234);
    if (context == nullptr)
        return;
    if (n >= STATE_CAP_TABLE) {
        StateProtocolError(kModule, 234, "title number beyond the table");
        return;
    }
    if (n >= context->titles.size())
        context->titles.resize(static_cast<size_t>(n) + 1);
    ChCliTitle& title = context->titles[n];
    title.present = true;
    for (int i = 0; i < 8; ++i)
        title.values[i] = values[i];
    title.first = ChCliOrEmpty(a);
    title.second = ChCliOrEmpty(b);
    StateMsgSend<UI_MSG_TITLE>(n);
}

// Message 233 (character): Int(4) x2.
void ChCliMsg233(uint32_t n, uint32_t v)
{
    ChCliContext* const context = ChCliContextOf(233);
    if (context == nullptr || n >= context->titles.size() || context->titles[n].first.empty())
        return;
    context->titles[n].values[1] = v;
    StateMsgSend<UI_MSG_TITLE>(n);
}

// Message 231 (character): Int(4) x3, String(8).
void ChCliMsg231(uint32_t n, const uint32_t* ab, const char16_t* text)
{
    ChCliContext* const context = ChCliContextOf(231);
    if (context == nullptr)
        return;
    if (n >= STATE_CAP_TABLE) {
        StateProtocolError(kModule, 231, "title track beyond the table");
        return;
    }
    if (n >= context->titleTracks.size())
        context->titleTracks.resize(static_cast<size_t>(n) + 1, ChCliTitleTrack{0, 0, {}});
    context->titleTracks[n] = ChCliTitleTrack{ab[0], ab[1], ChCliOrEmpty(text)};
}

// ---- The blurb list -------------------------------------------------------------------------

// Message 172 (character): no field.
void ChCliMsg172()
{
    const uint32_t record[3] = {0, 0, 1};
    StateMsgSend<UI_MSG_BLURB_START>(record);
}

// Message 173 (character): String(128), Int(4).
void ChCliMsg173(const char16_t* text, uint32_t v)
{
    ChCliContext* const context = ChCliContextOf(173);
    if (context == nullptr)
        return;
    context->damageMonitor.push_back(ChCliTextEntry{v, ChCliOrEmpty(text)});
    const StateMsgBlurb record{context->damageMonitor.back().text.c_str(), v};
    StateMsgSend<UI_MSG_BLURB_NEW>(record);
}

// Message 174 (character): no field.
void ChCliMsg174()
{
    if (ChCliContext* const context = ChCliContextOf(174))
        context->damageMonitor.clear();
    StateMsgSend<UI_MSG_BLURB_CLEAR>();
}

// ---- Notices -------------------------------------------------------------------------------------

// Messages 57-59: camera shakes. Their words a and b are the shake's
// strength and time as the game view reads them, floats in 32-bit words.
void ChCliMsg57(uint32_t a, uint32_t b)
{
    StateMsgSend<CICLI_UI_SHAKE>(CiCliShakeMsg{std::bit_cast<float>(a), std::bit_cast<float>(b)});
}

// Message 58 (character): Int(4) x2, Word.
void ChCliMsg58(uint32_t c, uint32_t a, uint32_t b)
{
    StateMsgSend<UI_MSG_SHAKE_NEAR>(CiCliShakeNearMsg{std::bit_cast<float>(a), std::bit_cast<float>(b), c});
}

// Message 59 (character): Int(4) x2, Vec2, Int(2).
void ChCliMsg59(const ChCliPos* pos, uint32_t a, uint32_t b)
{
    StateMsgSend<UI_MSG_SHAKE_AT>(
        CiCliShakeAtMsg{std::bit_cast<float>(a), std::bit_cast<float>(b), pos->x, pos->y, pos->plane, 0});
}

// Message 95 (character): Int(1), Int(4).
void ChCliMsg95(uint32_t a, uint32_t v)
{
    const StateMsgPostPreset record{v, static_cast<float>(a) * 0.2f};
    StateMsgSend<UI_MSG_POST_PRESET>(record);
}

// Message 111 (character): Int(4).
void ChCliMsg111(uint32_t v)
{
    StateMsgSend<UI_MSG_NOTICE_111>({v});
}

// Message 118 (character): Word, Int(2).
void ChCliMsg118(uint32_t agent, uint32_t bit)
{
    ChCliContext* const context = ChCliContextOf(118);
    if (context == nullptr)
        return;
    const std::vector<uint32_t>& bits = context->requestBits;
    const uint32_t set = bit / 32 < bits.size() ? (bits[bit / 32] >> (bit % 32)) & 1 : 0;
    const uint32_t record[3] = {agent, bit, set};
    StateMsgSend<UI_MSG_REQUEST_BIT>(record);
}

// Message 119 (character): Word, Int(1), Int(4).
void ChCliMsg119(const uint32_t* record)
{
    const uint32_t agent = record[0];
    const uint32_t kind = record[1];
    const StateMsgPair pair{agent, record[2]};
    const StateMsgAgent one{agent};
    switch (kind) {
    case 0: StateMsgSend<UI_MSG_NOTICE_119_0>(pair); break;
    case 1: StateMsgSend<UI_MSG_NOTICE_119_1>(one); break;
    case 2: StateMsgSend<UI_MSG_NOTICE_119_2>(pair); break;
    case 3: StateMsgSend<UI_MSG_NOTICE_119_3>(); break;
    case 4: StateMsgSend<UI_MSG_NOTICE_119_4>(); break;
    case 5: StateMsgSend<UI_MSG_NOTICE_119_5>(); break;
    default: break;
    }
}

// Message 133 (character): Int(2), Int(4), Count(16,shift2), Array.
void ChCliMsg133(uint32_t a, uint32_t b, uint32_t count, const int32_t* pairs)
{
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(static_cast<uint32_t>(pairs[2 * i]));
        out.push_back(High(pairs[2 * i + 1]));
    }
    const StateMsgPairList record{a, b, count, out.empty() ? nullptr : out.data()};
    StateMsgSend<UI_MSG_NOTICE_133>(record);
}

// Message 134 (character): Int(4) x2.
void ChCliMsg134(const int32_t* pair, uint32_t b)
{
    const uint32_t record[3] = {static_cast<uint32_t>(pair[0]), High(pair[1]), b};
    StateMsgSend<UI_MSG_NOTICE_134>(record);
}

// Message 108 (character): Int(1), Repeat(32), Int(2), Int(1), Int(4) x2, Int(1).
void ChCliMsg108(uint32_t a, uint32_t count, const ChCliHeroPoolEntry* entries)
{
    const StateMsgHeroList record{a, count, count > 0 ? entries : nullptr};
    StateMsgSend<UI_MSG_HERO_LIST>(record);
}

// Message 201 (character): no field.
void ChCliMsg201()
{
    StateMsgSend<UI_MSG_NOTICE_201>();
}

// Message 235 (character): Int(4) x2.
void ChCliMsg235(uint32_t a, uint32_t v)
{
    const StateMsgPair record{a, v};
    StateMsgSend<UI_MSG_NOTICE_235>(record);
}

// Message 211 (character): Word, Int(4).
void ChCliMsg211(uint32_t agent, uint32_t b)
{
    PrefSetValue(kPrefValue211, b);
    PrefSetValue(kPrefValue211b, 20);
    for (uint32_t flag : kPrefFlags211)
        PrefSetFlag(flag, 1);
    StateMsgSend<UI_MSG_SEALED_SEED>({b});
    const StateMsgAgent record{agent};
    StateMsgSend<UI_MSG_SKILL_BAR>(record);
}
