// The character client's quests, objective log, map markers, marked
// position, requested files, map mask and location-tag bit sets.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"

#include "Products/Kv/Content/DnApi.h"
#include "Base/rtl/FileIdCheck.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr const char* kModule = "ChCli";
// The map id of a quest without a map.
constexpr uint32_t kNoMap = 877;
// Requested files are fetched first and without what they depend on.
constexpr uint32_t kFileRequestFlags = DN_REQUEST_HIGH | DN_REQUEST_NO_EXPANSION;

std::vector<ChCliQuest>::iterator QuestPlace(ChCliContext* context, uint32_t id)
{
    return std::lower_bound(context->quests.begin(), context->quests.end(), id,
                            [](const ChCliQuest& q, uint32_t key) { return q.id < key; });
}

ChCliQuest* FindQuest(ChCliContext* context, uint32_t id)
{
    const auto it = QuestPlace(context, id);
    return it != context->quests.end() && it->id == id ? &*it : nullptr;
}

// The quest id, inserted in order when absent (a new entry takes flags).
ChCliQuest* QuestGrow(ChCliContext* context, uint32_t id, uint32_t flags)
{
    auto it = QuestPlace(context, id);
    if (it == context->quests.end() || it->id != id) {
        ChCliQuest quest;
        quest.id = id;
        quest.flags = flags;
        it = context->quests.insert(it, std::move(quest));
    }
    return &*it;
}

// The quest a message names, in the current context (given in *contextOut
// when asked for); no context or no such quest is a protocol error (null).
ChCliQuest* QuestOf(uint32_t code, uint32_t id, ChCliContext** contextOut = nullptr)
{
    ChCliContext* const context = ChCliContextOf(code);
    if (contextOut != nullptr)
        *contextOut = context;
    ChCliQuest* const quest = context != nullptr ? FindQuest(context, id) : nullptr;
    if (context != nullptr && quest == nullptr)
        StateProtocolError(kModule, code, "no such quest");
    return quest;
}

void SetMarker(ChCliQuest* quest, const ChCliPos* pos, uint32_t map)
{
    quest->marker = ChCliPlace{pos->x, pos->y, pos->plane, 0};
    quest->map = map;
}

template <uint32_t Id>
void RaiseQuest(const ChCliQuest& quest)
{
    const StateMsgQuest record{quest.id, quest.marker.x, quest.marker.y, quest.marker.plane, 0, quest.map,
                               quest.flags};
    StateMsgSend<Id>(record);
}

// The quest texts are encoded texts the quest log hands to the text calls:
// one that is not valid is kept empty (reported once, StateServerText).
void SetTexts(uint32_t code, ChCliQuest* quest, const char16_t* a, const char16_t* b, const char16_t* c,
              uint32_t value)
{
    quest->name = StateServerText(kModule, code, a);
    quest->description = StateServerText(kModule, code, b);
    quest->third = StateServerText(kModule, code, c);
    quest->value = value;
}

void RemoveQuest(ChCliContext* context, uint32_t id)
{
    const auto it = QuestPlace(context, id);
    if (it != context->quests.end() && it->id == id)
        context->quests.erase(it);
    if (context->activeQuest == id)
        context->activeQuest = 0;
    StateMsgSend<UI_MSG_QUEST_REMOVED>(id);
}

// The list record of three message values: one item unless none counts.
template <uint32_t Id>
void RaiseList(bool any, uint32_t a, uint32_t b, uint32_t c, uint32_t flags2 = 0, uint32_t flags = 0)
{
    const StateMsgQuestItem item{4, a, c, b};
    const StateMsgQuestList record{nullptr, any ? 1u : 0u, any ? &item : nullptr, flags2, flags};
    StateMsgSend<Id>(record);
}

// Bit sets: the word list grows with zero words to hold bit.
void SetBit(std::vector<uint32_t>& set, uint32_t bit)
{
    const size_t word = bit / 32;
    if (word >= set.size())
        set.resize(word + 1, 0);
    set[word] |= 1u << (bit % 32);
}

// Clears bit; when that word was the last, trailing zero words go.
void ClearBit(std::vector<uint32_t>& set, uint32_t bit)
{
    const size_t word = bit / 32;
    if (word >= set.size())
        return;
    set[word] &= ~(1u << (bit % 32));
    if (word + 1 == set.size())
        while (!set.empty() && set.back() == 0)
            set.pop_back();
}

bool CheckBit(uint32_t code, uint32_t bit)
{
    if (bit < STATE_CAP_BIT)
        return true;
    StateProtocolError(kModule, code, "bit number beyond the set's cap");
    return false;
}

ChCliMarker* MarkerOf(ChCliContext* context, uint32_t n)
{
    if (n >= context->markers.size() || context->markers[n].number != n || n == 0)
        return nullptr;
    return &context->markers[n];
}

// Writes a band's bits from the least significant bit of each word
// upwards; a full word is stored, the rest dropped.
class CBandWriter {
public:
    CBandWriter(uint32_t* words, size_t count) : m_words(words), m_count(count) {}
    void Write(bool value, uint64_t length)
    {
        while (length > 0 && m_index < m_count) {
            const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(length, 32 - m_bits));
            if (value)
                m_word |= (take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1)) << m_bits;
            m_bits += take;
            length -= take;
            if (m_bits == 32) {
                m_words[m_index++] = m_word;
                m_word = 0;
                m_bits = 0;
            }
        }
    }

private:
    uint32_t* m_words;
    size_t m_count;
    size_t m_index = 0;
    uint32_t m_word = 0;
    uint32_t m_bits = 0;
};

void DecodeBand(const uint8_t* runs, size_t length, uint32_t* words, size_t count)
{
    CBandWriter writer(words, count);
    bool value = false;
    bool first = true;
    size_t at = 0;
    while (at < length) {
        uint64_t run = first ? 0 : 1;
        while (at < length) {
            const uint8_t byte = runs[at++];
            run += byte;
            if (byte != 255)
                break;
        }
        writer.Write(value, run);
        value = !value;
        first = false;
    }
}

void Decode(ChCliContext* context, uint32_t width, uint32_t height, const uint8_t* blob, size_t size)
{
    context->mapMask = ChCliMapMaskDecode(width, height, blob, size);
    context->mapMaskWidth = width;
    context->mapMaskHeight = height;
}

} // namespace

std::vector<uint32_t> ChCliMapMaskDecode(uint32_t width, uint32_t height, const uint8_t* blob, size_t size)
{
    std::vector<uint32_t> mask(static_cast<size_t>(width) * height / 32, 0);
    if (size <= 1)
        return mask;
    const size_t bandWords = width / 2;  // width x 16 bits
    size_t at = 0;
    for (uint32_t band = 0; band < height / 16; ++band) {
        if (size - at < 2)
            break;
        uint16_t length;
        std::memcpy(&length, blob + at, 2);
        at += 2;
        const size_t take = std::min<size_t>(length, size - at);
        DecodeBand(blob + at, take, mask.data() + bandWords * band, bandWords);
        at += take;
    }
    return mask;
}

// ---- Quests --------------------------------------------------------------------------------------

// Message 61 (character): Int(4), Vec2, Int(2) x2, Int(4), String(8) x3, Int(2).
void ChCliMsg61(uint32_t id, const ChCliPos* pos, uint32_t map, uint32_t flags, const char16_t* a,
                const char16_t* b, const char16_t* c, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(61);
    if (context == nullptr)
        return;
    ChCliQuest* const quest = QuestGrow(context, id, flags);
    SetTexts(61, quest, a, b, c, value);
    SetMarker(quest, pos, map);
    context->activeQuest = id;
    RaiseQuest<UI_MSG_QUEST_SET>(*quest);
}

// Message 68 (character): Int(4) x2, String(8) x3, Int(2).
void ChCliMsg68(uint32_t id, uint32_t flags, const char16_t* a, const char16_t* b, const char16_t* c, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(68);
    if (context == nullptr)
        return;
    if (flags & 1) {
        StateProtocolError(kModule, 68, "details flag set");
        return;
    }
    ChCliQuest* const quest = QuestGrow(context, id, flags);
    quest->flags = flags;
    SetTexts(68, quest, a, b, c, value);
    quest->marker = ChCliPlace{};
    quest->map = kNoMap;
    RaiseQuest<UI_MSG_QUEST_SET>(*quest);
}

// Message 64 (character): Int(4), String(128) x2.
void ChCliMsg64(uint32_t id, const char16_t* t1, const char16_t* t2)
{
    ChCliQuest* const quest = QuestOf(64, id);
    if (quest == nullptr)
        return;
    quest->flags |= 1;
    quest->detail1 = StateServerText(kModule, 64, t1);
    quest->detail2 = StateServerText(kModule, 64, t2);
    RaiseQuest<UI_MSG_QUEST_DETAILS>(*quest);
}

// Message 72 (character): Int(4), String(128).
void ChCliMsg72(uint32_t id, const char16_t* text)
{
    ChCliQuest* const quest = QuestOf(72, id);
    if (quest == nullptr || (quest->flags & 1) == 0)
        return;
    quest->detail2 = StateServerText(kModule, 72, text);
    RaiseQuest<UI_MSG_QUEST_DETAILS>(*quest);
}

// Message 65 (character): Int(4), Vec2, Int(2) x2.
void ChCliMsg65(uint32_t id, const ChCliPos* pos, uint32_t map)
{
    ChCliQuest* const quest = QuestOf(65, id);
    if (quest == nullptr)
        return;
    quest->flags |= 2;
    SetMarker(quest, pos, map);
    RaiseQuest<UI_MSG_QUEST_MARKER_KNOWN>(*quest);
}

// Message 69 (character): Int(4), Vec2, Int(2) x2.
void ChCliMsg69(uint32_t id, const ChCliPos* pos, uint32_t map)
{
    ChCliContext* context = nullptr;
    ChCliQuest* const quest = QuestOf(69, id, &context);
    if (quest == nullptr)
        return;
    SetMarker(quest, pos, map);
    if (context->activeQuest == id)
        RaiseQuest<UI_MSG_QUEST_MARKER>(*quest);
}

// Message 71 (character): Int(4), Vec2, Int(2) x2.
void ChCliMsg71(uint32_t id, const ChCliPos* pos, uint32_t map)
{
    ChCliContext* context = nullptr;
    ChCliQuest* const quest = QuestOf(71, id, &context);
    if (quest == nullptr)
        return;
    context->activeQuest = id;
    SetMarker(quest, pos, map);
    RaiseQuest<UI_MSG_QUEST_ACTIVE>(*quest);
}

// Message 70 (character): Int(4).
void ChCliMsg70(uint32_t id)
{
    if (ChCliContext* const context = ChCliContextOf(70))
        RemoveQuest(context, id);
}

// Message 62 (character): Int(4).
void ChCliMsg62(uint32_t id)
{
    ChCliContext* const context = ChCliContextOf(62);
    if (context == nullptr || !CheckBit(62, id))
        return;
    SetBit(context->completedQuests, id);
    RemoveQuest(context, id);
}

// Message 63 (character): Count(64,shift2), Array.
void ChCliMsg63(uint32_t bytes, const uint32_t* words)
{
    if (ChCliContext* const context = ChCliContextOf(63))
        context->completedQuests.assign(words, words + bytes / 4);
}

// Message 66 (character): Int(4) x3.
void ChCliMsg66(uint32_t a, uint32_t b, uint32_t c)
{
    RaiseList<UI_MSG_QUEST_LIST_66>((a | b | c) != 0, a, b, c);
}

// Message 96 (character): Int(4) x3.
void ChCliMsg96(uint32_t a, uint32_t b, uint32_t c)
{
    RaiseList<UI_MSG_QUEST_LIST_96>((a | b | c) != 0, a, b, c);
}

// Message 138 (character): Int(4) x5.
void ChCliMsg138(uint32_t flags, uint32_t flags2, uint32_t a, uint32_t b, uint32_t c)
{
    RaiseList<UI_MSG_QUEST_LIST_138>((a | c) != 0, a, b, c, flags2 & 3, flags & 3);
}

// ---- Objective log -------------------------------------------------------------------------------

namespace {

ChCliQuestLogEntry* FindObjective(ChCliContext* context, uint32_t id)
{
    auto& log = context->objectiveLog;
    const auto it = std::lower_bound(log.begin(), log.end(), id,
                                     [](const ChCliQuestLogEntry& e, uint32_t key) { return e.id < key; });
    return it != log.end() && it->id == id ? &*it : nullptr;
}

} // namespace

// Message 175 (character): Int(4) x2, String(128).
void ChCliMsg175(uint32_t id, uint32_t value, const char16_t* text)
{
    ChCliContext* const context = ChCliContextOf(175);
    if (context == nullptr || FindObjective(context, id) != nullptr)
        return;
    auto& log = context->objectiveLog;
    const auto it = std::lower_bound(log.begin(), log.end(), id,
                                     [](const ChCliQuestLogEntry& e, uint32_t key) { return e.id < key; });
    const auto entry = log.insert(it, ChCliQuestLogEntry{id, ChCliOrEmpty(text), value});
    const StateMsgObjective record{id, entry->text.c_str(), value};
    StateMsgSend<UI_MSG_OBJECTIVE_LOG_ADDED>(record);
}

namespace {

// Messages 176 and 177: only an entry that is there changes; then the
// interface is told its id.
template <uint32_t Id>
void ChangeObjective(uint32_t id, const std::function<void(ChCliQuestLogEntry*)>& change)
{
    ChCliContext* const context = ChCliGetContext();
    ChCliQuestLogEntry* const entry = context != nullptr ? FindObjective(context, id) : nullptr;
    if (entry == nullptr)
        return;
    change(entry);
    StateMsgSend<Id>({id});
}

} // namespace

// Message 176 (character): Int(4).
void ChCliMsg176(uint32_t id)
{
    ChangeObjective<UI_MSG_OBJECTIVE_LOG_DONE>(id, [](ChCliQuestLogEntry* entry) { entry->flags |= 2; });
}

// Message 177 (character): Int(4), String(128).
void ChCliMsg177(uint32_t id, const char16_t* text)
{
    ChangeObjective<UI_MSG_OBJECTIVE_LOG_TEXT>(id, [text](ChCliQuestLogEntry* entry) { entry->text = ChCliOrEmpty(text); });
}

// ---- Markers, marked position, files --------------------------------------------------------------

namespace {

// A marker's icon is named by its file id: an id no file can have is
// dropped (the marker then has no icon).
uint32_t MarkerIcon(uint32_t code, uint32_t b)
{
    if (b == 0 || FileIdIsNameable(b))
        return b;
    StateProtocolError(kModule, code, "marker icon file id no file can have; dropped");
    return 0;
}

} // namespace

// Message 129 (character): Int(4), Vec2, Int(2), Int(1), Int(4) x2, String(8).
void ChCliMsg129(uint32_t n, const ChCliPos* pos, uint32_t byteValue, uint32_t a, uint32_t b, const char16_t* name)
{
    ChCliContext* const context = ChCliContextOf(129);
    if (context == nullptr)
        return;
    if (n >= STATE_CAP_TABLE) {
        StateProtocolError(kModule, 129, "marker number beyond the table");
        return;
    }
    if (n >= context->markers.size())
        context->markers.resize(static_cast<size_t>(n) + 1);
    context->markers[n] =
        ChCliMarker{n, ChCliPlace{pos->x, pos->y, pos->plane, 0}, byteValue, a, MarkerIcon(129, b), ChCliOrEmpty(name)};
    StateMsgSend<UI_MSG_MARKER>(n);
}

namespace {

// Messages 130-132: only a slot that holds its number changes; then the
// interface is told. Unknown numbers are ignored.
void ChangeMarker(uint32_t n, uint32_t value, void (*change)(ChCliMarker* marker, uint32_t value))
{
    ChCliContext* const context = ChCliGetContext();
    ChCliMarker* const marker = context != nullptr ? MarkerOf(context, n) : nullptr;
    if (marker == nullptr)
        return;
    change(marker, value);
    StateMsgSend<UI_MSG_MARKER>(n);
}

} // namespace

// Message 130 (character): Int(4).
void ChCliMsg130(uint32_t n)
{
    ChangeMarker(n, 0, [](ChCliMarker* marker, uint32_t) { *marker = ChCliMarker{}; });
}

// Message 131 (character): Int(4), Int(1).
void ChCliMsg131(uint32_t n, uint32_t value)
{
    ChangeMarker(n, value, [](ChCliMarker* marker, uint32_t v) { marker->byteValue = v; });
}

// Message 132 (character): Int(4) x2.
void ChCliMsg132(uint32_t n, uint32_t b)
{
    ChangeMarker(n, MarkerIcon(132, b), [](ChCliMarker* marker, uint32_t v) { marker->b = v; });
}

// Message 91 (character): Vec2, Int(2).
void ChCliMsg91(const ChCliPos* pos)
{
    ChCliContext* const context = ChCliContextOf(91);
    if (context == nullptr)
        return;
    context->markedPosition = ChCliPlace{pos->x, pos->y, pos->plane, 0};
    const StateMsgPoint record{pos->x, pos->y, pos->plane, 0};
    StateMsgSend<UI_MSG_MARKED_POSITION>(record);
}

// Message 94 (character): Int(4).
void ChCliMsg94(uint32_t file)
{
    ChCliContext* const context = ChCliContextOf(94);
    if (context == nullptr)
        return;
    auto& files = context->requestedFiles;
    const auto it = std::lower_bound(files.begin(), files.end(), file);
    if (it != files.end() && *it == file)
        return;
    files.insert(it, file);
    DnRequestFiles(1, &file, kFileRequestFlags);
}

// ---- Map mask ------------------------------------------------------------------------------------

// Message 127 (character): Int(4) x3.
void ChCliMsg127(const uint32_t* dims, uint32_t size)
{
    ChCliContext* const context = ChCliContextOf(127);
    if (context == nullptr)
        return;
    const uint32_t width = dims[0];
    const uint32_t height = dims[1];
    if (width % 32 != 0 || width > CHCLI_MASK_MAX_SIDE || height > CHCLI_MASK_MAX_SIDE) {
        StateProtocolError(kModule, 127, "map mask of a width or height the client does not take");
        return;
    }
    if (size > CHCLI_MASK_MAX_BLOB) {
        StateProtocolError(kModule, 127, "map mask blob beyond its cap");
        return;
    }
    ChCliMaskTransfer& transfer = context->maskTransfer;
    transfer = ChCliMaskTransfer{};
    if (size == 0) {
        Decode(context, width, height, nullptr, 0);
        return;
    }
    transfer.open = true;
    transfer.width = width;
    transfer.height = height;
    transfer.blob.resize(size);
}

// Message 126 (character): Count(64,shift2), Array.
void ChCliMsg126(uint32_t count, const uint32_t* words)
{
    ChCliContext* const context = ChCliContextOf(126);
    if (context == nullptr)
        return;
    ChCliMaskTransfer& transfer = context->maskTransfer;
    if (!transfer.open || transfer.position >= transfer.blob.size()) {
        StateProtocolError(kModule, 126, "map mask piece without a transfer");
        return;
    }
    const size_t take = std::min<size_t>(static_cast<size_t>(count) * 4, transfer.blob.size() - transfer.position);
    if (take > 0)
        std::memcpy(transfer.blob.data() + transfer.position, words, take);
    transfer.position += static_cast<uint32_t>(take);
    if (transfer.position == transfer.blob.size()) {
        Decode(context, transfer.width, transfer.height, transfer.blob.data(), transfer.blob.size());
        transfer = ChCliMaskTransfer{};
    }
}

// Message 128 (character): Int(4) x2.
void ChCliMsg128(const uint32_t* point)
{
    ChCliContext* const context = ChCliContextOf(128);
    if (context == nullptr || context->mapMask.empty())
        return;
    const uint32_t x = point[0];
    const uint32_t y = point[1];
    const uint32_t width = context->mapMaskWidth;
    const uint32_t height = context->mapMaskHeight;
    if (y >= height) {
        StateProtocolError(kModule, 128, "map mask row beyond the height");
        return;
    }
    const uint32_t x0 = x > 0 ? x - 1 : 0;
    const uint32_t x1 = std::min<uint64_t>(static_cast<uint64_t>(x) + 1, width - 1);
    const uint32_t rows[3] = {y > 0 ? y - 1 : 0, y, std::min(y + 1, height - 1)};
    for (uint32_t row : rows)
        for (uint32_t column = x0; column <= x1; ++column) {
            const size_t bit = static_cast<size_t>(row) * width + column;
            context->mapMask[bit / 32] |= 1u << (bit % 32);
        }
    StateMsgSend<UI_MSG_MAP_MASK>();
}

// ---- Location tags -------------------------------------------------------------------------------

// Message 136 (character): Count(32,shift2), Array, Count(32,shift2), Array, Count(32,shift2), Array, Count(32,shift2), Array, Count(32,shift2), Array.
void ChCliMsg136(uint32_t a, const uint32_t* wa, uint32_t b, const uint32_t* wb, uint32_t c, const uint32_t* wc,
                 uint32_t d, const uint32_t* wd, uint32_t e, const uint32_t* we)
{
    ChCliContext* const context = ChCliContextOf(136);
    if (context == nullptr)
        return;
    const uint32_t bytes[5] = {a, b, c, d, e};
    const uint32_t* const words[5] = {wa, wb, wc, wd, we};
    for (int i = 0; i < 5; ++i)
        context->locationTags[i].assign(words[i], words[i] + bytes[i] / 4);
    StateMsgSend<UI_MSG_LOCATION_TAGS>();
}

// Message 137 (character): Int(2), Int(4).
void ChCliMsg137(uint32_t bit, uint32_t flags)
{
    ChCliContext* const context = ChCliContextOf(137);
    if (context == nullptr || !CheckBit(137, bit))
        return;
    const int pair = (flags & 4) != 0 ? 2 : 0;
    for (int i = 0; i < 2; ++i) {
        std::vector<uint32_t>& set = context->locationTags[pair + i];
        if ((flags >> i) & 1)
            SetBit(set, bit);
        else
            ClearBit(set, bit);
    }
    StateMsgSend<UI_MSG_LOCATION_TAGS>();
}

// Message 141 (character): Int(2), Int(1).
void ChCliMsg141(uint32_t bit, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(141);
    if (context == nullptr || !CheckBit(141, bit))
        return;
    SetBit(context->locationTags[4], bit);
    const StateMsgPair record{bit, value};
    StateMsgSend<UI_MSG_LOCATION_TAG_E>(record);
}

// Message 238 (character): Count(32,shift2), Array.
void ChCliMsg238(uint32_t bytes, const uint32_t* words)
{
    if (ChCliContext* const context = ChCliContextOf(238))
        context->locationTags[5].assign(words, words + bytes / 4);
}

// Message 239 (character): Int(2), Int(4) x2.
void ChCliMsg239(uint32_t bit, uint32_t a, uint32_t b)
{
    ChCliContext* const context = ChCliContextOf(239);
    if (context == nullptr || !CheckBit(239, bit))
        return;
    SetBit(context->locationTags[5], bit);
    const StateMsgQuestItem item{4, a, 0, b};
    const StateMsgQuestList record{nullptr, 1, &item, 0, 0};
    StateMsgSend<UI_MSG_TAG_F_SET>(record);
}
