// The character client's collected texts and lists, coded chat lines,
// dialogs and single texts. Pieces and values gather in the context until
// the message that closes their sequence hands them to the interface.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/TextApi.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

constexpr const char* kModule = "ChCli";
// The player-number parameter kind of chat lines.
constexpr uint32_t kPlayerParam = 13;
// Appended to a player's chat line by the appearance's field 6.
constexpr uint32_t kLineSuffixSet = 10;
constexpr uint32_t kLineSuffixClear = 11;
constexpr uint32_t kAppearanceField = 6;

// The dialog that is open, kept for the whole program.
struct DialogState {
    uint32_t owner = 0;
    uint32_t newDialog = 0;
};
DialogState g_dialog;

template <typename T>
void Append(uint32_t code, std::vector<T>& list, const T* values, size_t count, size_t cap)
{
    const size_t room = list.size() < cap ? cap - list.size() : 0;
    if (count > room)
        LogMsg(LOG_LEVEL_ERROR, "ChCli: message %u brings more than the %zu entries kept; the rest is dropped", code, cap);
    list.insert(list.end(), values, values + std::min(count, room));
}

void AppendText(uint32_t code, std::vector<uint16_t>& buffer, const char16_t* piece)
{
    if (piece == nullptr)
        return;
    size_t n = 0;
    while (piece[n] != 0)
        ++n;
    Append(code, buffer, reinterpret_cast<const uint16_t*>(piece), n, CHCLI_TEXT_MAX);
}

// Text buffer A as the chat line, in the context's line buffer (text A is
// emptied whatever comes of it; both keep their room for the next line):
// null when it is not a valid encoded text (logged), an empty text when it
// is empty.
const std::vector<uint16_t>* TakeLine(ChCliContext* context)
{
    std::vector<uint16_t>& line = context->line;
    line.swap(context->textA);
    context->textA.clear();
    line.push_back(0);
    if (line.size() > 1 && !TextIsValidEncoded(line.data())) {
        LogMsg(LOG_LEVEL_ERROR, "Invalid coded string received from server");
        return nullptr;
    }
    return &line;
}

// The line with its player parameters turned into names.
EncodedText Rewrite(const std::vector<uint16_t>& line)
{
    if (line.size() <= 1)
        return line.data();
    return TextRewriteParams(line.data(), kPlayerParam, kPlayerParam, CharCliGetPlayerName);
}

// Whether the player's name is on the ignore list (player 0 or an entry no
// report has named: nobody).
bool PlayerIgnored(ChCliContext* context, uint32_t player)
{
    const ChCliPlayer* const entry = ChCliKnownPlayer(context, player);
    return entry != nullptr && FriendIsIgnored(entry->name.c_str());
}

const uint32_t* Data(const std::vector<uint32_t>& list)
{
    return list.empty() ? nullptr : list.data();
}

uint32_t Count(const std::vector<uint32_t>& list)
{
    return static_cast<uint32_t>(list.size());
}

// Broadcasts a dialog record and clears the new-dialog flag. The message
// carries the record's head, its first member: the interface reads the rest
// by the head's kind. Every record reaches the windows in one zero-filled
// frame of CHCLI_DIALOG_RECORD_BYTES: the kind comes from the server, so a
// window may read a record of another message's layout (a kind sent with the
// wrong message), and reads zeros there instead of bytes past the record.
template <typename Record>
void Dialog(const Record& record)
{
    static_assert(sizeof(Record) <= CHCLI_DIALOG_RECORD_BYTES && std::is_trivially_copyable_v<Record>);
    StateMsgDialogFrame frame{};
    if constexpr (std::is_same_v<Record, StateMsgDialogHead>) {
        frame.head = record;
    } else {
        static_assert(std::is_standard_layout_v<Record> && offsetof(Record, head) == 0, "the head leads the record");
        std::memcpy(&frame, &record, sizeof record);
    }
    StateMsgSend<UI_MSG_DIALOG>(frame.head);
    g_dialog.newDialog = 0;
}

StateMsgDialogHead Head(uint32_t kind, uint32_t word2 = 0)
{
    return StateMsgDialogHead{kind, g_dialog.owner, word2, g_dialog.newDialog};
}

const char16_t* OrNull(const char16_t* text)
{
    return text != nullptr && text[0] != 0 ? text : nullptr;
}

} // namespace

// ---- Collecting ----------------------------------------------------------------------------------

// Message 81 (character): String(122).
void ChCliMsg81(const char16_t* piece)
{
    if (ChCliContext* const context = ChCliContextOf(81))
        AppendText(81, context->textA, piece);
}

// Message 116 (character): String(122).
void ChCliMsg116(const char16_t* piece)
{
    if (ChCliContext* const context = ChCliContextOf(116))
        AppendText(116, context->textB, piece);
}

// Message 120 (character): Count(16,shift2), Array.
void ChCliMsg120(uint32_t count, const uint32_t* values)
{
    if (ChCliContext* const context = ChCliContextOf(120))
        Append(120, context->valueListA, values, count, CHCLI_LIST_MAX);
}

// Message 204 (character): Count(4,shift2), Array.
void ChCliMsg204(uint32_t count, const uint32_t* values)
{
    if (ChCliContext* const context = ChCliContextOf(204))
        Append(204, context->valueListB, values, count, CHCLI_LIST_MAX);
}

// The stub hands which as 1 for list B (the message's 2) and 0 for list A.
void ChCliMsg212(uint32_t which, uint32_t count, const uint32_t* values)
{
    if (ChCliContext* const context = ChCliContextOf(212))
        Append(212, which != 0 ? context->valueListB : context->valueListA, values, count, CHCLI_LIST_MAX);
}

// Message 140 (character): Int(1), Int(4) x3.
void ChCliMsg140(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const std::array<uint32_t, 4> record{a, b, c, d};
    if (ChCliContext* const context = ChCliContextOf(140))
        Append(140, context->fourValues, &record, 1, CHCLI_LIST_MAX);
}

// ---- Chat lines ----------------------------------------------------------------------------------

// Message 82 (character): Int(2), Int(1).
void ChCliMsg82(uint32_t player, uint32_t channel)
{
    ChCliContext* const context = ChCliContextOf(82);
    const std::vector<uint16_t>* const line = context != nullptr ? TakeLine(context) : nullptr;
    if (line == nullptr || PlayerIgnored(context, player))
        return;
    EncodedText text = Rewrite(*line);
    // Player 0 is the own player; an unknown own number or an entry no
    // report has named gives no appearance and so no suffix.
    if (const ChCliPlayer* const speaker = ChCliKnownPlayer(context, player != 0 ? player : context->ownPlayer)) {
        const uint32_t field = CharDataGetField(kAppearanceField, speaker->appearance);
        text = TextAppendId(text, field == 0 ? kLineSuffixClear : kLineSuffixSet);
    }
    const StateMsgChatLine record{channel, text};
    StateMsgSend<UI_MSG_CHAT_LINE>(record);
}

// Message 83 (character): Word, Int(1), String(8).
void ChCliMsg83(uint32_t agent, const char16_t* tag, uint32_t channel)
{
    ChCliContext* const context = ChCliContextOf(83);
    const std::vector<uint16_t>* const line = context != nullptr ? TakeLine(context) : nullptr;
    if (line == nullptr)
        return;
    const StateMsgChatTagged record{channel, Rewrite(*line), ChCliOrEmpty(tag), agent, 0};
    StateMsgSend<UI_MSG_CHAT_TAGGED>(record);
}

// Message 84 (character): Int(1), String(32), String(6).
void ChCliMsg84(const char16_t* name, const char16_t* tag, uint32_t channel)
{
    ChCliContext* const context = ChCliContextOf(84);
    const std::vector<uint16_t>* const line = context != nullptr ? TakeLine(context) : nullptr;
    if (line == nullptr || FriendIsIgnored(ChCliOrEmpty(name)))
        return;
    const StateMsgChatNamed record{channel, Rewrite(*line), ChCliOrEmpty(name), ChCliOrEmpty(tag)};
    StateMsgSend<UI_MSG_CHAT_NAMED>(record);
}

// Message 85 (character): Int(2), Int(1).
void ChCliMsg85(uint32_t player, uint32_t channel)
{
    ChCliContext* const context = ChCliContextOf(85);
    const std::vector<uint16_t>* const line = context != nullptr ? TakeLine(context) : nullptr;
    if (line == nullptr || PlayerIgnored(context, player))
        return;
    const StateMsgChatPlayer record{channel, Rewrite(*line), player};
    StateMsgSend<UI_MSG_CHAT_PLAYER>(record);
}

// ---- Dialogs -------------------------------------------------------------------------------------

// Message 184 (character): Word.
void ChCliMsg184(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context != nullptr && context->ownChar != nullptr)
        ChCliCharFace(static_cast<CChCliChar*>(context->ownChar), agent);
    g_dialog.owner = agent;
    g_dialog.newDialog = 1;
}

// The skill trainer's record (kind 10) is the pairs record message 191
// makes: its window reads count pairs behind the pointer. A list message of
// another layout naming kind 10 would hand it a count that is not its list's
// (185's float, 187's word count, 190's free word), so such a message is
// refused and raises nothing.
constexpr uint32_t kTrainerKind = 10;
bool RefusedTrainerKind(uint32_t message, uint32_t kind)
{
    if (kind != kTrainerKind) return false;
    StateProtocolError(kModule, message, "the skill trainer's kind comes with message 191 only");
    return true;
}

// Message 183 (character): Int(1), Int(4).
void ChCliMsg183(uint32_t kind, uint32_t value)
{
    Dialog(Head(kind, value));
}

// Message 185 (character): Int(1), String(122).
void ChCliMsg185(uint32_t kind, const char16_t* text)
{
    ChCliContext* const context = ChCliContextOf(185);
    if (context == nullptr)
        return;
    std::vector<uint32_t>& list = context->valueListA;
    if (RefusedTrainerKind(185, kind)) {
        list.clear();
        return;
    }
    if (list.empty()) {
        StateProtocolError(kModule, 185, "dialog text without its values");
        return;
    }
    struct {
        StateMsgDialogHead head;
        float one;
        uint32_t count;
        const uint32_t* rest;
        const char16_t* text;
        uint32_t first;
    } const record{Head(kind), 1.0f, Count(list) - 1, list.size() > 1 ? list.data() + 1 : nullptr, ChCliOrEmpty(text),
                   list[0]};
    Dialog(record);
    list.clear();
}

// Message 187 (character): Int(1), Int(4), Count(16,shift2), Array.
void ChCliMsg187(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* values)
{
    if (RefusedTrainerKind(187, kind)) return;
    struct {
        StateMsgDialogHead head;
        uint32_t count;
        uint32_t zero;   // the pointer's alignment, written
        const uint32_t* values;
    } const record{Head(kind, value), count, 0, values};
    Dialog(record);
}

// Message 188 (character): Int(1), Int(4) x2.
void ChCliMsg188(uint32_t kind, uint32_t a, uint32_t b)
{
    struct {
        StateMsgDialogHead head;
        uint32_t a;
        uint32_t b;
    } const record{Head(kind), a, b};
    Dialog(record);
}

// Message 189 (character): Int(1) x2.
void ChCliMsg189(uint32_t kind, uint32_t a)
{
    struct {
        StateMsgDialogHead head;
        uint32_t a;
    } const record{Head(kind), a};
    Dialog(record);
}

// Message 190 (character): Int(1), Int(4).
void ChCliMsg190(uint32_t kind, uint32_t a)
{
    ChCliContext* const context = ChCliContextOf(190);
    if (context == nullptr)
        return;
    if (RefusedTrainerKind(190, kind)) {
        context->valueListA.clear();
        return;
    }
    struct {
        StateMsgDialogHead head;
        uint32_t a;
        uint32_t count;
        const uint32_t* values;
    } const record{Head(kind), a, Count(context->valueListA), Data(context->valueListA)};
    Dialog(record);
    context->valueListA.clear();
}

// Message 191 (character): Int(1).
void ChCliMsg191(uint32_t kind)
{
    ChCliContext* const context = ChCliContextOf(191);
    if (context == nullptr)
        return;
    if (kind == 10) {
        std::vector<uint32_t> pairs;
        pairs.reserve(context->valueListA.size() * 2);
        for (uint32_t v : context->valueListA) {
            pairs.push_back(v & 0x7FFFFFFFu);
            pairs.push_back(v >> 31);
        }
        struct {
            StateMsgDialogHead head;
            uint32_t count;
            uint32_t zero;   // the pointer's alignment, written
            const uint32_t* pairs;
        } const record{Head(10), Count(context->valueListA), 0, Data(pairs)};
        Dialog(record);
    }
    context->valueListA.clear();
}

// Message 193 (character): Int(1), Int(4), Int(1) x2.
void ChCliMsg193(uint32_t kind, uint32_t a, uint32_t b, uint32_t c)
{
    struct {
        StateMsgDialogHead head;
        uint32_t a;
        uint32_t b;
        uint32_t c;
    } const record{Head(kind), a, b, c};
    if (kind == 12 || kind == 13)  // kind 13's record ends after b
        Dialog(record);
}

// ---- Lists and notices ---------------------------------------------------------------------------

// Message 117 (character): Word.
void ChCliMsg117(uint32_t agent)
{
    ChCliContext* const context = ChCliContextOf(117);
    if (context == nullptr)
        return;
    if (context->ownChar != nullptr)
        ChCliCharFace(static_cast<CChCliChar*>(context->ownChar), agent);
    std::vector<uint16_t> text = std::move(context->textB);
    context->textB.clear();
    if (!text.empty())
        text.push_back(0);
    const StateMsgDialogText record{1, agent, text.empty() ? nullptr : text.data()};
    StateMsgSend<UI_MSG_DIALOG_TEXT>(record);
}

// Message 121 (character): Int(1).
void ChCliMsg121(uint32_t a)
{
    ChCliContext* const context = ChCliContextOf(121);
    if (context == nullptr)
        return;
    const StateMsgListA record{a, Count(context->valueListA), Data(context->valueListA)};
    StateMsgSend<UI_MSG_LIST_A>(record);
    context->valueListA.clear();
}

// Message 122 (character): Int(1).
void ChCliMsg122(uint32_t a)
{
    ChCliContext* const context = ChCliContextOf(122);
    if (context == nullptr)
        return;
    if (context->valueListA.size() != context->valueListB.size()) {
        StateProtocolError(kModule, 122, "value lists of different lengths");
        return;
    }
    const StateMsgListAB record{a, Count(context->valueListA), Data(context->valueListA), Data(context->valueListB)};
    StateMsgSend<UI_MSG_LIST_AB>(record);
    context->valueListA.clear();
    context->valueListB.clear();
}

// Message 200 (character): no field.
void ChCliMsg200()
{
    ChCliContext* const context = ChCliContextOf(200);
    if (context == nullptr)
        return;
    const StateMsgSkillOffer record{Count(context->valueListB), Data(context->valueListB), Count(context->valueListA),
                   Data(context->valueListA)};
    StateMsgSend<UI_MSG_SKILL_OFFER>(record);
    context->valueListA.clear();
    context->valueListB.clear();
}

// Message 213 (character): Int(1).
void ChCliMsg213(uint32_t a)
{
    ChCliContext* const context = ChCliContextOf(213);
    if (context == nullptr)
        return;
    const StateMsgListsAB record{a, Count(context->valueListA), Data(context->valueListA), Count(context->valueListB),
                   Data(context->valueListB)};
    StateMsgSend<UI_MSG_LIST_A_B>(record);
    context->valueListA.clear();
    context->valueListB.clear();
}

// Message 186 (character): Int(1), Int(4).
void ChCliMsg186(uint32_t a, uint32_t v)
{
    const StateMsgPair record{a, v};
    StateMsgSend<UI_MSG_DIALOG_VALUE>(record);
}

// Message 192 (character): Int(1).
void ChCliMsg192(uint32_t v)
{
    StateMsgSend<UI_MSG_DIALOG_BYTE>({v});
}

// Message 194 (character): Int(4) x2.
void ChCliMsg194(uint32_t a, uint32_t b)
{
    const uint32_t record[3] = {15, a, b};
    StateMsgSend<UI_MSG_DIALOG_PAIR>(record);
}

// Message 139 (character): Int(1), String(128).
void ChCliMsg139(uint32_t a, const char16_t* text)
{
    ChCliContext* const context = ChCliContextOf(139);
    if (context == nullptr)
        return;
    const StateMsgFourValues record{a, static_cast<uint32_t>(context->fourValues.size()),
                   context->fourValues.empty() ? nullptr : context->fourValues.data(), ChCliOrEmpty(text)};
    StateMsgSend<UI_MSG_FOUR_VALUES>(record);
    context->fourValues = {};
}

// ---- Single texts --------------------------------------------------------------------------------

// Message 40 (character): String(64).
void ChCliMsg40(const char16_t* text)
{
    StateMsgSend<UI_MSG_TEXT_40>(ChCliOrEmpty(text));
}

// Message 49 (character): String(8), String(128), Int(1), Int(4).
void ChCliMsg49(const char16_t* a, const char16_t* b, uint32_t v, uint32_t w)
{
    const StateMsgText49 record{OrNull(a), OrNull(b), v, w, -1.0f};
    StateMsgSend<UI_MSG_TEXT_49>(record);
}

// Message 146 (character): Word, String(32), Int(1), String(122).
void ChCliMsg146(uint32_t agent, const char16_t* name, const char16_t* text, uint32_t v)
{
    // The NPC dialogue shows both as encoded texts: one that is not valid
    // is shown empty (StateServerText).
    const StateMsgAgentSays record{agent, StateServerText(kModule, 146, name), StateServerText(kModule, 146, text), 0, v};
    StateMsgSend<UI_MSG_AGENT_SAYS>(record);
}

// Message 153 (character): Word, String(122).
void ChCliMsg153(uint32_t agent, const char16_t* text)
{
    const StateMsgAgentText record{agent, ChCliOrEmpty(text), 0, 0};
    StateMsgSend<UI_MSG_AGENT_TEXT>(record);
}

// Message 110 (character): Int(4), String(8), Int(4) x3.
void ChCliMsg110(uint32_t flags, const char16_t* tag, uint32_t seconds, uint32_t v, uint32_t w)
{
    if (flags & (1u << 28)) {
        StateProtocolError(kModule, 110, "notice flag bit 28 set");
        return;
    }
    const StateMsgTimedNotice record{flags, ChCliOrEmpty(tag), v, seconds * 1000u + 500u, w};
    StateMsgSend<UI_MSG_TIMED_NOTICE>(record);
}

// Message 114 (character): Int(1), String(128), Int(4) x2.
void ChCliMsg114(const ChCliTextNotice* notice)
{
    const ChCliTextNotice record{notice->value, ChCliOrEmpty(notice->text), notice->value2, notice->value3};
    StateMsgSend<UI_MSG_NOTICE_114>(record);
}

// Message 180 (character): Int(4) x3, String(128) x2.
void ChCliMsg180(uint32_t a, const char16_t* t1, uint32_t b, const char16_t* t2, uint32_t c)
{
    const StateMsgText180 record{a, ChCliOrEmpty(t1), b, ChCliOrEmpty(t2), c};
    StateMsgSend<UI_MSG_TEXT_180>(record);
}

// Message 241 (character): String(32), Int(1).
void ChCliMsg241(const char16_t* text, uint32_t v)
{
    const StateMsgValueText record{v, ChCliOrEmpty(text)};
    StateMsgSend<UI_MSG_TEXT_241>(record);
}

// The dialog state, for tests: the owner and the new-dialog flag.
void ChCliDialogState(uint32_t* owner, uint32_t* newDialog)
{
    *owner = g_dialog.owner;
    *newDialog = g_dialog.newDialog;
}
