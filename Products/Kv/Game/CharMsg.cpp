// CharMsg: the character builders whose layouts hold positions, texts or
// lists. Each fills its send record slot by slot in layout order (so the
// record's size is the layout's exact send size) and hands it to GameMsgSend.
#include "Products/Kv/Game/CharMsg.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Game/SendRecord.h"

#include <cstring>

namespace {

// The largest send record of the group (code 62: code, count, 256 bytes).
constexpr uint32_t kRecordMax = 264;

// The group's send record.
using CRecord = CSendRecord<kRecordMax>;

// Shortens a list instead of rejecting it: a count of 20 against a bound of 16 sends the first 16
// elements.
uint32_t Clamp(uint32_t count, uint32_t bound) { return count < bound ? count : bound; }

}  // namespace

void CharMsgSend8(uint32_t value1, uint32_t count, const uint32_t* list1, const uint32_t* list2)
{
    // Both lists share the one count, clamped to what the layout carries.
    count = Clamp(count, CHAR_MSG_LIST_MAX);
    CRecord record(8);
    record.Word(value1);
    record.List(count, CHAR_MSG_LIST_MAX, 4, list1);
    record.List(count, CHAR_MSG_LIST_MAX, 4, list2);
    record.Send();
}

void CharMsgSend18(uint32_t value1, const GameMsgPosition* position)
{
    CRecord record(18);
    record.Word(value1);
    record.Position(position);
    record.Send();
}

namespace {

// Shared by codes 19, 55, 64 and 65, whose records differ only in the code.
void SendPosition(uint32_t code, const GameMsgPosition* position)
{
    CRecord record(code);
    record.Position(position);
    record.Send();
}

}  // namespace

void CharMsgSend19(const GameMsgPosition* position) { SendPosition(19, position); }

void CharMsgSend36(uint32_t value1, uint32_t count, const CharMsgPair* pairs)
{
    // Both checks have to come before the loop, because packed has room for exactly
    // CHAR_MSG_LIST_MAX words and pairs is read from the first step on.
    ED_ASSERT(count <= CHAR_MSG_LIST_MAX);
    ED_ASSERT(count == 0 || pairs != nullptr);
    uint32_t packed[CHAR_MSG_LIST_MAX];
    // The upper half of either member is lost: a = 0x12345 and b = 3 give 0x00032345. The packing
    // needs its own array because a pair takes 8 bytes in memory and 4 in the record.
    for (uint32_t k = 0; k < count; ++k)
        packed[k] = (pairs[k].b << 16) | (pairs[k].a & 0xFFFFu);
    CRecord record(36);
    record.Word(value1);
    record.List(count, CHAR_MSG_LIST_MAX, 4, packed);
    record.Send();
}

void CharMsgSend45(uint32_t value1, uint32_t value2, uint32_t count, const uint32_t* list)
{
    // Too many values are a caller error here, unlike in codes 8 and 85, which shorten the list.
    ED_ASSERT(count <= CHAR_MSG_SLOTS_MAX);
    CRecord record(45);
    record.Word(value1);
    record.Word(value2);
    record.List(count, CHAR_MSG_SLOTS_MAX, 4, list);
    record.Send();
}

void CharMsgSend47(uint32_t value1, const char16_t* text1, const char16_t* text2)
{
    CRecord record(47);
    record.Word(value1);
    record.Text(text1, 32);
    record.Text(text2, 6);
    record.Send();
}

void CharMsgSend49(uint32_t value1, const uint32_t* values)
{
    ED_ASSERT(values != nullptr);
    CRecord record(49);
    record.Word(value1);
    // The layout has seven separate word slots and no count, so values must point to at least
    // seven readable words.
    for (uint32_t k = 0; k < 7; ++k)
        record.Word(values[k]);
    record.Send();
}

void CharMsgSend54(const GameMsgPosition* position, const float* vector, uint32_t value4)
{
    ED_ASSERT(vector != nullptr);
    CRecord record(54);
    record.Position(position);
    // Reads two floats, so vector must have two elements; they follow the position directly.
    record.Vec2(vector[0], vector[1]);
    record.Word(value4);
    record.Send();
}

void CharMsgSend55(const GameMsgPosition* position) { SendPosition(55, position); }

void CharMsgSend62(uint32_t size, const void* bytes)
{
    ED_ASSERT(size <= CHAR_MSG_BYTES_MAX);
    CRecord record(62);
    // The element size is 1, so the count is a number of bytes. A full list takes 4 + 4 + 256 =
    // 264 bytes and exactly fills kRecordMax.
    record.List(size, CHAR_MSG_BYTES_MAX, 1, bytes);
    record.Send();
}

void CharMsgSend64(const GameMsgPosition* position) { SendPosition(64, position); }

void CharMsgSend65(const GameMsgPosition* position) { SendPosition(65, position); }

void CharMsgSend67(uint32_t value1, uint32_t value2, uint32_t count1, const uint32_t* list1, uint32_t value5,
                   uint32_t count2, const uint32_t* list2)
{
    // With both flag lists null, CharMsgSend70 picks code 67 and leaves the flag slots out, so the
    // two messages share one slot order.
    CharMsgSend70(value1, value2, count1, list1, nullptr, value5, count2, list2, nullptr);
}

void CharMsgSend69(uint32_t value1, uint32_t flag, uint32_t value3, uint32_t count1, const uint32_t* list1,
                   uint32_t value6, uint32_t count2, const uint32_t* list2)
{
    ED_ASSERT(count1 <= CHAR_MSG_LIST_MAX);
    ED_ASSERT(count2 <= CHAR_MSG_LIST_MAX);
    CRecord record(69);
    record.Word(value1);
    // Any non-zero flag becomes 1, so 256 and 1 send the same record.
    record.Word(flag != 0 ? 1 : 0);
    record.Word(value3);
    record.List(count1, CHAR_MSG_LIST_MAX, 4, list1);
    record.Word(value6);
    record.List(count2, CHAR_MSG_LIST_MAX, 4, list2);
    record.Send();
}

void CharMsgSend70(uint32_t value1, uint32_t value2, uint32_t count1, const uint32_t* list1, const uint8_t* flags1,
                   uint32_t value7, uint32_t count2, const uint32_t* list2, const uint8_t* flags2)
{
    ED_ASSERT(count1 <= CHAR_MSG_LIST_MAX);
    ED_ASSERT(count2 <= CHAR_MSG_LIST_MAX);
    // One flag list is enough to select code 70; the other side is then filled from allSet.
    const bool withFlags = flags1 != nullptr || flags2 != nullptr;
    // A missing flag list stands for every element flagged.
    uint8_t allSet[CHAR_MSG_LIST_MAX];
    // Filled to the full bound, so it can serve either list whatever its count is.
    std::memset(allSet, 1, sizeof allSet);
    // The code must agree with the slots written below: the same condition that picks 70 also adds
    // the two flag lists.
    CRecord record(withFlags ? 70 : 67);
    record.Word(value1);
    record.Word(value2);
    record.List(count1, CHAR_MSG_LIST_MAX, 4, list1);
    // The flags reuse count1, one byte per value, and must come before value7 to keep the layout
    // order.
    if (withFlags)
        record.List(count1, CHAR_MSG_LIST_MAX, 1, flags1 != nullptr ? flags1 : allSet);
    record.Word(value7);
    record.List(count2, CHAR_MSG_LIST_MAX, 4, list2);
    if (withFlags)
        record.List(count2, CHAR_MSG_LIST_MAX, 1, flags2 != nullptr ? flags2 : allSet);
    record.Send();
}

void CharMsgSend71(uint32_t value1, const char16_t* text)
{
    CRecord record(71);
    record.Word(value1);
    record.Text(text, 122);
    record.Send();
}

void CharMsgSend85(uint32_t value1, uint32_t count, const uint32_t* list)
{
    // A longer selection is cut, not refused: of 12 values the first 8 are sent. The clamp comes
    // first so that List sees a count within its bound.
    count = Clamp(count, CHAR_MSG_SELECTION_MAX);
    CRecord record(85);
    record.Word(value1);
    record.List(count, CHAR_MSG_SELECTION_MAX, 4, list);
    record.Send();
}

void CharMsgSend90(const char16_t* text, uint32_t value2)
{
    CRecord record(90);
    record.Text(text, 32);
    record.Word(value2);
    record.Send();
}
