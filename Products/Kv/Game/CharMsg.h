// CharMsg: the builders of the character group's client messages. Each
// builder fills the send record of its layout on the stack (the code, then
// one slot per field: texts truncated to the field's maximum less one
// character, arrays copied after their count is checked or clamped) and
// sends it with its exact size on the game connection (GameMsgSend: dropped
// with a log line when there is none). Builders do not check the character
// module's state; the callers have. A count over an asserted bound is a
// programming error (assertion, nothing sent). Main event context's thread.
//
// The builders of the layouts made only of 32-bit values are generated
// (GameMsgGen.py) and take the values in layout order; an Int field sends the
// low bytes of its value. The others are written in CharMsg.cpp. Codes 16,
// 35, 48, 51, 61 and 89 have a layout and no builder: the client
// never sends them.
#pragma once

#include "Products/Kv/Game/GameMsg.h"

#include <cstdint>

// Bounds of the builders' lists.
constexpr uint32_t CHAR_MSG_LIST_MAX = 16;       // codes 8, 36, 67, 69, 70
constexpr uint32_t CHAR_MSG_SLOTS_MAX = 4;       // code 45
constexpr uint32_t CHAR_MSG_BYTES_MAX = 256;     // code 62
constexpr uint32_t CHAR_MSG_SELECTION_MAX = 8;   // code 85

// One element of code 36's list, packed as (b << 16) | (a & 0xFFFF).
struct CharMsgPair {
    uint32_t a;
    uint32_t b;
};

// Generated builders ----------------------------------------------------------

// Code 6: Word, Int(4), Int(4).
void CharMsgSend6(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 7: Word, Int(4), Int(4).
void CharMsgSend7(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 9: Int(4).
void CharMsgSend9(uint32_t value1);
// Code 10: Int(4).
void CharMsgSend10(uint32_t value1);
// Code 11: the code alone.
void CharMsgSend11();
// Code 12: Int(4), Int(1).
void CharMsgSend12(uint32_t value1, uint32_t value2);
// Code 13: Word, Int(4).
void CharMsgSend13(uint32_t value1, uint32_t value2);
// Code 14: Word, Word.
void CharMsgSend14(uint32_t value1, uint32_t value2);
// Code 15: Word.
void CharMsgSend15(uint32_t value1);
// Code 17: Word, Int(4).
void CharMsgSend17(uint32_t value1, uint32_t value2);
// Code 20: Word, Int(4), Int(4), Word.
void CharMsgSend20(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 21: Word, Int(4), Int(4).
void CharMsgSend21(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 22: Int(2).
void CharMsgSend22(uint32_t value1);
// Code 23: Int(2).
void CharMsgSend23(uint32_t value1);
// Code 24: Int(1).
void CharMsgSend24(uint32_t value1);
// Code 25: Word, Int(4).
void CharMsgSend25(uint32_t value1, uint32_t value2);
// Code 26: Word, Int(4).
void CharMsgSend26(uint32_t value1, uint32_t value2);
// Code 27: Int(1), Word.
void CharMsgSend27(uint32_t value1, uint32_t value2);
// Code 29: Word, Int(4).
void CharMsgSend29(uint32_t value1, uint32_t value2);
// Code 30: Word, Int(4), Int(4).
void CharMsgSend30(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 31: Word, Int(1).
void CharMsgSend31(uint32_t value1, uint32_t value2);
// Code 32: Word, Int(4), Int(4), Int(1).
void CharMsgSend32(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 33: the code alone.
void CharMsgSend33();
// Code 34: Int(4).
void CharMsgSend34(uint32_t value1);
// Code 37: Int(4), Int(1).
void CharMsgSend37(uint32_t value1, uint32_t value2);
// Code 39: the code alone.
void CharMsgSend39();
// Code 40: Int(4).
void CharMsgSend40(uint32_t value1);
// Code 41: Int(4).
void CharMsgSend41(uint32_t value1);
// Code 42: Word, Int(4).
void CharMsgSend42(uint32_t value1, uint32_t value2);
// Code 43: Int(1).
void CharMsgSend43(uint32_t value1);
// Code 44: Word.
void CharMsgSend44(uint32_t value1);
// Code 46: Int(4), Int(1), Int(4).
void CharMsgSend46(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 50: Word, Int(1).
void CharMsgSend50(uint32_t value1, uint32_t value2);
// Code 52: Int(4).
void CharMsgSend52(uint32_t value1);
// Code 53: Int(4).
void CharMsgSend53(uint32_t value1);
// Code 56: Word, Int(1).
void CharMsgSend56(uint32_t value1, uint32_t value2);
// Code 57: Int(4), Int(4).
void CharMsgSend57(uint32_t value1, uint32_t value2);
// Code 58: Word, Int(1).
void CharMsgSend58(uint32_t value1, uint32_t value2);
// Code 59: Word.
void CharMsgSend59(uint32_t value1);
// Code 60: Int(1).
void CharMsgSend60(uint32_t value1);
// Code 61: Int(4).
void CharMsgSend61(uint32_t value1);
// Code 63: Int(4), Int(4), Word, Int(1).
void CharMsgSend63(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 66: Word.
void CharMsgSend66(uint32_t value1);
// Code 68: Int(1).
void CharMsgSend68(uint32_t value1);
// Code 72: Int(1), Int(2), Int(1).
void CharMsgSend72(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 73: Word, Int(1), Int(2), Int(1).
void CharMsgSend73(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 74: Word, Int(1).
void CharMsgSend74(uint32_t value1, uint32_t value2);
// Code 75: Word, Int(4).
void CharMsgSend75(uint32_t value1, uint32_t value2);
// Code 76: Int(4).
void CharMsgSend76(uint32_t value1);
// Code 77: Int(4).
void CharMsgSend77(uint32_t value1);
// Code 78: Int(2), Int(4).
void CharMsgSend78(uint32_t value1, uint32_t value2);
// Code 79: Int(4), Int(4).
void CharMsgSend79(uint32_t value1, uint32_t value2);
// Code 80: Int(4).
void CharMsgSend80(uint32_t value1);
// Code 81: the code alone.
void CharMsgSend81();
// Code 82: the code alone.
void CharMsgSend82();
// Code 83: Int(4).
void CharMsgSend83(uint32_t value1);
// Code 84: Word, Int(4), Int(4), Int(4).
void CharMsgSend84(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 86: Word, Int(4), Int(4), Int(4), Int(4).
void CharMsgSend86(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint32_t value5);
// Code 87: Word, Int(4), Int(4), Int(4).
void CharMsgSend87(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 88: Int(1), Int(1).
void CharMsgSend88(uint32_t value1, uint32_t value2);

// Hand-written builders -------------------------------------------------------

// Code 8: value1, then two lists sharing count (clamped to 16) of 32-bit values.
void CharMsgSend8(uint32_t value1, uint32_t count, const uint32_t* list1, const uint32_t* list2);
// Code 18: value1, then x, y and plane of position.
void CharMsgSend18(uint32_t value1, const GameMsgPosition* position);
// Code 19: x, y and plane of position.
void CharMsgSend19(const GameMsgPosition* position);
// Code 36: value1 and count (asserted <= 16) pairs, each sent as (b << 16) | (a & 0xFFFF).
void CharMsgSend36(uint32_t value1, uint32_t count, const CharMsgPair* pairs);
// Code 45: value1, value2 and count (asserted <= 4) 32-bit values.
void CharMsgSend45(uint32_t value1, uint32_t value2, uint32_t count, const uint32_t* list);
// Code 47: value1 and two texts truncated to 31 and 5 characters (null: empty).
void CharMsgSend47(uint32_t value1, const char16_t* text1, const char16_t* text2);
// Code 49: value1, then fields 2-8 from values[0..6].
void CharMsgSend49(uint32_t value1, const uint32_t* values);
// Code 54: x, y and plane of position, the two floats of vector, then value4.
void CharMsgSend54(const GameMsgPosition* position, const float* vector, uint32_t value4);
// Code 55: x, y and plane of position.
void CharMsgSend55(const GameMsgPosition* position);
// Code 62: size bytes (asserted <= 256).
void CharMsgSend62(uint32_t size, const void* bytes);
// Code 64: x, y and plane of position.
void CharMsgSend64(const GameMsgPosition* position);
// Code 65: the move-to-point request: x, y and plane of position.
void CharMsgSend65(const GameMsgPosition* position);
// Code 67: CharMsgSend70 without flag lists.
void CharMsgSend67(uint32_t value1, uint32_t value2, uint32_t count1, const uint32_t* list1, uint32_t value5,
                   uint32_t count2, const uint32_t* list2);
// Code 69: value1, flag (sent as 0 or 1), value3, count1 values (asserted <= 16), value6,
// count2 values (asserted <= 16).
void CharMsgSend69(uint32_t value1, uint32_t flag, uint32_t value3, uint32_t count1, const uint32_t* list1,
                   uint32_t value6, uint32_t count2, const uint32_t* list2);
// Codes 70 and 67: value1, value2, count1 values (asserted <= 16), then value7 and count2
// values (asserted <= 16); with a flag list (one byte per value) given, sends code 70 with
// both flag lists (a missing one as all 1), else code 67 without them.
void CharMsgSend70(uint32_t value1, uint32_t value2, uint32_t count1, const uint32_t* list1, const uint8_t* flags1,
                   uint32_t value7, uint32_t count2, const uint32_t* list2, const uint8_t* flags2);
// Code 71: value1 and a text truncated to 121 characters (null: empty).
void CharMsgSend71(uint32_t value1, const char16_t* text);
// Code 85: value1 and count (clamped to 8) 32-bit values.
void CharMsgSend85(uint32_t value1, uint32_t count, const uint32_t* list);
// Code 90: a text truncated to 31 characters (null: empty), then value2.
void CharMsgSend90(const char16_t* text, uint32_t value2);
