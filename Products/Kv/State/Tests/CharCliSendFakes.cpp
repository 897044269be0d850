// The character requests' senders for the state tests, recorded in the
// kit's calls as "CharMsgSendN(a,b,...)"; positions as their x, y and
// plane, lists as their count and values, texts as their length.
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/Game/GameMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <cmath>
#include <string>

namespace {

// The fakes stand in for the message senders: nothing is transmitted, each call is turned into
// text and appended to g_stateKit.calls in the order it was made. Senders with plain numbers,
// positions or text lengths go through Rec, while those with lists start from StateKitCall and
// extend its text with List. The tests compare whole strings, so a change in argument order,
// rounding or separators here changes what they must expect.
void Rec(const char* name, std::initializer_list<uint64_t> args)
{
    g_stateKit.calls.push_back(StateKitCall(name, args));
}

// Rounds to the nearest whole number, halves away from zero, so 10.5 is recorded as 11 and 20.9 as
// 21. The step through int64_t gives negative values a defined result: -999999 becomes 2^64 -
// 999999, whereas converting a negative float straight to unsigned is undefined.
uint64_t Pos(float v)
{
    return static_cast<uint64_t>(static_cast<int64_t>(std::lround(v)));
}

// Appends values inside the closing bracket of a finished call text: "X(11,2)" with 60 and 61
// becomes "X(11,2,60,61)". The text must end in ")", since its last character is removed unseen.
// Values come from list if it isn't null, otherwise from bytes; with a count of 0 neither is
// touched, so both may be null.
std::string List(std::string call, uint32_t count, const uint32_t* list, const uint8_t* bytes)
{
    call.pop_back();
    // Both branches have the common type uint32_t, so bytes are written as numbers and not as
    // characters.
    for (uint32_t i = 0; i < count; ++i)
        call += "," + std::to_string(list != nullptr ? list[i] : bytes[i]);
    return call + ")";
}

// Counts char16_t units, so a surrogate pair counts as two. A null text gives 0 and can't be told
// from an empty one in the record.
uint64_t Len(const char16_t* text)
{
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

} // namespace

void CharMsgSend9(uint32_t v1) { Rec("CharMsgSend9", {v1}); }
void CharMsgSend10(uint32_t v1) { Rec("CharMsgSend10", {v1}); }
// With no arguments the brackets stay, and tests expect "CharMsgSend11()".
void CharMsgSend11() { Rec("CharMsgSend11", {}); }
void CharMsgSend12(uint32_t v1, uint32_t v2) { Rec("CharMsgSend12", {v1, v2}); }
void CharMsgSend13(uint32_t v1, uint32_t v2) { Rec("CharMsgSend13", {v1, v2}); }
void CharMsgSend14(uint32_t v1, uint32_t v2) { Rec("CharMsgSend14", {v1, v2}); }
void CharMsgSend15(uint32_t v1) { Rec("CharMsgSend15", {v1}); }
void CharMsgSend17(uint32_t v1, uint32_t v2) { Rec("CharMsgSend17", {v1, v2}); }
void CharMsgSend22(uint32_t v1) { Rec("CharMsgSend22", {v1}); }
void CharMsgSend23(uint32_t v1) { Rec("CharMsgSend23", {v1}); }
void CharMsgSend31(uint32_t v1, uint32_t v2) { Rec("CharMsgSend31", {v1, v2}); }
// Takes its values in the same order as CharMsgSend63, which lets the UseSkill test expect one
// argument text for both and vary only the name.
void CharMsgSend32(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) { Rec("CharMsgSend32", {v1, v2, v3, v4}); }
void CharMsgSend33() { Rec("CharMsgSend33", {}); }
void CharMsgSend34(uint32_t v1) { Rec("CharMsgSend34", {v1}); }
void CharMsgSend37(uint32_t v1, uint32_t v2) { Rec("CharMsgSend37", {v1, v2}); }
void CharMsgSend39() { Rec("CharMsgSend39", {}); }
void CharMsgSend44(uint32_t v1) { Rec("CharMsgSend44", {v1}); }
void CharMsgSend46(uint32_t v1, uint32_t v2, uint32_t v3) { Rec("CharMsgSend46", {v1, v2, v3}); }
void CharMsgSend50(uint32_t v1, uint32_t v2) { Rec("CharMsgSend50", {v1, v2}); }
// The value is recorded in decimal, so a test passing 0x0A000007 has to look for 167772167.
void CharMsgSend52(uint32_t v1) { Rec("CharMsgSend52", {v1}); }
void CharMsgSend53(uint32_t v1) { Rec("CharMsgSend53", {v1}); }
void CharMsgSend56(uint32_t v1, uint32_t v2) { Rec("CharMsgSend56", {v1, v2}); }
void CharMsgSend63(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) { Rec("CharMsgSend63", {v1, v2, v3, v4}); }
void CharMsgSend66(uint32_t v1) { Rec("CharMsgSend66", {v1}); }
void CharMsgSend68(uint32_t v1) { Rec("CharMsgSend68", {v1}); }
void CharMsgSend74(uint32_t v1, uint32_t v2) { Rec("CharMsgSend74", {v1, v2}); }
void CharMsgSend75(uint32_t v1, uint32_t v2) { Rec("CharMsgSend75", {v1, v2}); }
void CharMsgSend76(uint32_t v1) { Rec("CharMsgSend76", {v1}); }
void CharMsgSend78(uint32_t v1, uint32_t v2) { Rec("CharMsgSend78", {v1, v2}); }
void CharMsgSend79(uint32_t v1, uint32_t v2) { Rec("CharMsgSend79", {v1, v2}); }
void CharMsgSend80(uint32_t v1) { Rec("CharMsgSend80", {v1}); }
void CharMsgSend81() { Rec("CharMsgSend81", {}); }

void CharMsgSend24(uint32_t v1) { Rec("CharMsgSend24", {v1}); }
void CharMsgSend25(uint32_t v1, uint32_t v2) { Rec("CharMsgSend25", {v1, v2}); }
void CharMsgSend26(uint32_t v1, uint32_t v2) { Rec("CharMsgSend26", {v1, v2}); }
void CharMsgSend27(uint32_t v1, uint32_t v2) { Rec("CharMsgSend27", {v1, v2}); }
void CharMsgSend29(uint32_t v1, uint32_t v2) { Rec("CharMsgSend29", {v1, v2}); }
void CharMsgSend30(uint32_t v1, uint32_t v2, uint32_t v3) { Rec("CharMsgSend30", {v1, v2, v3}); }
void CharMsgSend40(uint32_t v1) { Rec("CharMsgSend40", {v1}); }
void CharMsgSend41(uint32_t v1) { Rec("CharMsgSend41", {v1}); }
void CharMsgSend42(uint32_t v1, uint32_t v2) { Rec("CharMsgSend42", {v1, v2}); }
void CharMsgSend43(uint32_t v1) { Rec("CharMsgSend43", {v1}); }
void CharMsgSend58(uint32_t v1, uint32_t v2) { Rec("CharMsgSend58", {v1, v2}); }
void CharMsgSend59(uint32_t v1) { Rec("CharMsgSend59", {v1}); }
void CharMsgSend61(uint32_t v1) { Rec("CharMsgSend61", {v1}); }
void CharMsgSend60(uint32_t v1) { Rec("CharMsgSend60", {v1}); }
void CharMsgSend72(uint32_t v1, uint32_t v2, uint32_t v3) { Rec("CharMsgSend72", {v1, v2, v3}); }
void CharMsgSend73(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) { Rec("CharMsgSend73", {v1, v2, v3, v4}); }
void CharMsgSend77(uint32_t v1) { Rec("CharMsgSend77", {v1}); }
void CharMsgSend82() { Rec("CharMsgSend82", {}); }
void CharMsgSend83(uint32_t v1) { Rec("CharMsgSend83", {v1}); }
void CharMsgSend88(uint32_t v1, uint32_t v2) { Rec("CharMsgSend88", {v1, v2}); }
// The count is recorded ahead of the values: 1, 0 and the list {5, 6} give "(1,0,2,5,6)".
void CharMsgSend45(uint32_t v1, uint32_t v2, uint32_t count, const uint32_t* list)
{
    g_stateKit.calls.push_back(List(StateKitCall("CharMsgSend45", {v1, v2, count}), count, list, nullptr));
}
void CharMsgSend49(uint32_t v1, const uint32_t* values)
{
    // Seven values are read without a count to check against, so the caller must supply at least
    // that many. The number itself isn't recorded.
    g_stateKit.calls.push_back(List(StateKitCall("CharMsgSend49", {v1}), 7, values, nullptr));
}
void CharMsgSend69(uint32_t v1, uint32_t flag, uint32_t v3, uint32_t count1, const uint32_t* list1, uint32_t v6,
                   uint32_t count2, const uint32_t* list2)
{
    // The first list is closed before v6 and count2 are added as a small list of two, and the
    // second list follows. For 12, 1, 2, the list {8}, 3 and an empty second list this gives
    // "(12,1,2,1,8,3,0)". list2 may be null only when count2 is 0.
    std::string call = List(StateKitCall("CharMsgSend69", {v1, flag, v3, count1}), count1, list1, nullptr);
    const uint32_t second[] = {v6, count2};
    g_stateKit.calls.push_back(List(List(call, 2, second, nullptr), count2, list2, nullptr));
}
// Only the length is kept, so two texts of equal length look alike to a test.
void CharMsgSend71(uint32_t v1, const char16_t* text) { Rec("CharMsgSend71", {v1, Len(text)}); }

void CharMsgSend18(uint32_t agent, const GameMsgPosition* p) { Rec("CharMsgSend18", {agent, Pos(p->x), Pos(p->y), p->plane}); }
void CharMsgSend19(const GameMsgPosition* p) { Rec("CharMsgSend19", {Pos(p->x), Pos(p->y), p->plane}); }
void CharMsgSend55(const GameMsgPosition* p) { Rec("CharMsgSend55", {Pos(p->x), Pos(p->y), p->plane}); }
void CharMsgSend64(const GameMsgPosition* p) { Rec("CharMsgSend64", {Pos(p->x), Pos(p->y), p->plane}); }
void CharMsgSend65(const GameMsgPosition* p) { Rec("CharMsgSend65", {Pos(p->x), Pos(p->y), p->plane}); }
void CharMsgSend54(const GameMsgPosition* p, const float* vector, uint32_t kind)
{
    // The vector goes through the same rounding as the position, so fractions of a direction are
    // lost in the record.
    Rec("CharMsgSend54", {Pos(p->x), Pos(p->y), p->plane, Pos(vector[0]), Pos(vector[1]), kind});
}
void CharMsgSend62(uint32_t size, const void* bytes)
{
    // Only the first byte is recorded, and it isn't read when size is 0, so bytes may then be
    // null.
    Rec("CharMsgSend62", {size, size != 0 ? static_cast<const uint8_t*>(bytes)[0] : 0u});
}
void CharMsgSend36(uint32_t value, uint32_t count, const CharMsgPair* pairs)
{
    std::string call = StateKitCall("CharMsgSend36", {value, count});
    call.pop_back();
    for (uint32_t i = 0; i < count; ++i)
        call += "," + std::to_string((pairs[i].b << 16) | (pairs[i].a & 0xFFFF));
    g_stateKit.calls.push_back(call + ")");
}
void CharMsgSend47(uint32_t value, const char16_t* a, const char16_t* b) { Rec("CharMsgSend47", {value, Len(a), Len(b)}); }
// The text's length comes before the value, following the parameters: "yes" with 5 is "(3,5)".
void CharMsgSend90(const char16_t* text, uint32_t value) { Rec("CharMsgSend90", {Len(text), value}); }
void CharMsgSend67(uint32_t v1, uint32_t v2, uint32_t count1, const uint32_t* list1, uint32_t v5, uint32_t count2,
                   const uint32_t* list2)
{
    // Built like CharMsgSend69, with v5 and count2 between the lists. Two items and nothing in
    // return end in "2,60,61,0,0".
    std::string call = List(StateKitCall("CharMsgSend67", {v1, v2, count1}), count1, list1, nullptr);
    const uint32_t second[] = {v5, count2};
    g_stateKit.calls.push_back(List(List(call, 2, second, nullptr), count2, list2, nullptr));
}
// Quantity lists follow their ids; a missing one is recorded as "-".
void CharMsgSend70(uint32_t v1, uint32_t v2, uint32_t count1, const uint32_t* list1, const uint8_t* q1, uint32_t v7,
                   uint32_t count2, const uint32_t* list2, const uint8_t* q2)
{
    std::string call = List(StateKitCall("CharMsgSend70", {v1, v2, count1}), count1, list1, nullptr);
    // A missing q1 is written as "-" by swapping the closing bracket for ",-)", which keeps it
    // distinct from a list of zeros. A present one contributes count1 quantities, so it must be as
    // long as list1.
    call = q1 != nullptr ? List(call, count1, nullptr, q1) : call.substr(0, call.size() - 1) + ",-)";
    const uint32_t second[] = {v7, count2};
    call = List(List(call, 2, second, nullptr), count2, list2, nullptr);
    // Same rule for the second side, with count2 entries. With q1 missing and q2 present the text
    // reads "(1,0,2,60,61,-,7,3,70,71,72,1,4,1)".
    call = q2 != nullptr ? List(call, count2, nullptr, q2) : call.substr(0, call.size() - 1) + ",-)";
    g_stateKit.calls.push_back(call);
}
