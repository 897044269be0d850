// ChCli: the character client's message functions. Every server message of
// the character group reaches exactly one of them through its stub, which
// unpacks the message and hands over the arguments listed with each function.
//
// Conventions of the arguments: numbers are 32-bit (narrower fields
// zero-extended); "id" is an agent id; texts are terminated UTF-16 (null only
// where a comment says so); arrays and records are passed by address. Every
// address is valid only during the call: it points into the received message
// or into a record of the stub, so a function that keeps a value copies it.
// Functions run on the thread of the main event context and return nothing.
//
// The functions and their parameters are those the character group's calls
// in Net/Msg/MsgTables.txt give; the stubs, the placeholders and the tests'
// fake are generated from those calls, and the build stops when this header
// declares another function or other parameters.
#pragma once

#include <cstdint>

// A position on the map: a point and its plane.
struct ChCliPos {
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;  // always 0
};
static_assert(sizeof(ChCliPos) == 16);

// An entry of the hero pool (code 108 fills only some of its words; the
// others are 0).
struct ChCliHeroPoolEntry {
    uint32_t heroId;
    uint32_t agentId;
    uint32_t level;
    uint32_t value3;
    uint32_t value4;
    uint32_t value5;
    uint32_t value6;
    uint32_t value7;
    uint32_t flags;          // code 108 stores 2 when its entry carries the flag
    uint32_t customLook;
    uint32_t lookItems[5];
    uint32_t lookValues[5];
    char16_t name[20];
};
static_assert(sizeof(ChCliHeroPoolEntry) == 120);

// The notice of code 114 (and of gadget code 256, which shares its function).
struct ChCliTextNotice {
    uint32_t value;
    const char16_t* text;
    uint32_t value2;
    uint32_t value3;
};

// Message 37: text<32, u32, u32, u32, u32, u32, u32.
void ChCliMsg37(const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 38: text<32.
void ChCliMsg38(const char16_t*);
// Message 39: u32, u32, u32, u32, u32, u32.
void ChCliMsg39(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 40: text<64.
void ChCliMsg40(const char16_t*);
// Message 41: u16, id.
void ChCliMsg41(uint32_t, uint32_t);
// Message 42: id, u32, u32.
void ChCliMsg42(uint32_t, uint32_t, uint32_t);
// Message 43: id, u32.
void ChCliAttribAnswer(uint32_t, uint32_t);
// Message 44: id, u8, u8.
void ChCliAttribCreate(uint32_t, uint32_t, uint32_t);
// Message 45: id, u8.
void ChCliAttribSetPoints(uint32_t, uint32_t);
// Message 46: id, u8.
void ChCliAttribSetValue2(uint32_t, uint32_t);
// Message 47: agent, n, attribute numbers, levels, shown levels (n values each).
void ChCliAttribSetAllFromServer(uint32_t, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*);
// Message 48: id, u8, u8, u8.
void ChCliAttribSetOne(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 49: text<8, text<128, u8, u32.
void ChCliMsg49(const char16_t*, const char16_t*, uint32_t, uint32_t);
// Message 50: id.
void ChCliMsg50(uint32_t);
// Message 51: id, id, u16, u32, u32.
void BuffSourceAdd(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 52: id, u32.
void BuffSourceRemove(uint32_t, uint32_t);
// Message 53: id, id, u16, u32, u32.
void BuffTargetAdd(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 54: id, u16, u32, u32, u32.
void ChCliBuffAddTimed(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 55: id, u32, u32, u32.
void BuffTargetExtendTimed(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 56: id, u32.
void BuffTargetRemove(uint32_t, uint32_t);
// Message 57: u32, u32.
void ChCliMsg57(uint32_t, uint32_t);
// Message 58: id, u32, u32.
void ChCliMsg58(uint32_t, uint32_t, uint32_t);
// Message 59: position, u32, u32.
void ChCliMsg59(const ChCliPos*, uint32_t, uint32_t);
// Message 60: id, u8.
void ChCliMsg60(uint32_t, uint32_t);
// Message 61: u32, position, u16, u32, text<8, text<8, text<8, u16.
void ChCliMsg61(uint32_t, const ChCliPos*, uint32_t, uint32_t, const char16_t*, const char16_t*, const char16_t*,
                uint32_t);
// Message 62: u32.
void ChCliMsg62(uint32_t);
// Message 63: bytes, u32 values.
void ChCliMsg63(uint32_t, const uint32_t*);
// Message 64: u32, text<128, text<128.
void ChCliMsg64(uint32_t, const char16_t*, const char16_t*);
// Message 65: u32, position, u16.
void ChCliMsg65(uint32_t, const ChCliPos*, uint32_t);
// Message 66: u32, u32, u32.
void ChCliMsg66(uint32_t, uint32_t, uint32_t);
// Message 68: u32, u32, text<8, text<8, text<8, u16.
void ChCliMsg68(uint32_t, uint32_t, const char16_t*, const char16_t*, const char16_t*, uint32_t);
// Message 69: u32, position, u16.
void ChCliMsg69(uint32_t, const ChCliPos*, uint32_t);
// Message 70: u32.
void ChCliMsg70(uint32_t);
// Message 71: u32, position, u16.
void ChCliMsg71(uint32_t, const ChCliPos*, uint32_t);
// Message 72: u32, text<128.
void ChCliMsg72(uint32_t, const char16_t*);
// Message 74: u32, record of 8 u32, text<8.
void ChCliMsg74(uint32_t, const uint32_t*, const char16_t*);
// Message 75: NPC number, eight composite ids (zero beyond the received ones).
void ChCliMsg75(uint32_t, const uint32_t*);
// Message 76: u32, text<32.
void ChCliMsg76(uint32_t, const char16_t*);
// Message 77: player number, agent, record {0, 0, 0, appearance, flags, appearance field 3, byte value, 0}, name.
void ChCliMsg77(uint32_t, uint32_t, const uint32_t*, const char16_t*);
// Message 78: u32.
void ChCliMsg78(uint32_t);
// Message 79: u32.
void ChCliMsg79(uint32_t);
// Message 80: id, id, u32.
void ChCliMsg80(uint32_t, uint32_t, uint32_t);
// Message 81: text<122.
void ChCliMsg81(const char16_t*);
// Message 82: u16, u8.
void ChCliMsg82(uint32_t, uint32_t);
// Message 83: id, text<8, u8.
void ChCliMsg83(uint32_t, const char16_t*, uint32_t);
// Message 84: text<32, text<6, u8.
void ChCliMsg84(const char16_t*, const char16_t*, uint32_t);
// Message 85: u16, u8.
void ChCliMsg85(uint32_t, uint32_t);
// Message 86: id, u32.
void ChCliMsg86(uint32_t, uint32_t);
// Message 87: id, id.
void ChCliMsg87(uint32_t, uint32_t);
// Message 88: id, u8, u8.
void ChCliSkillSetDisabled(uint32_t, uint32_t, uint32_t);
// Message 89: id, u8.
void ChCliSkillSetDisabledMask(uint32_t, uint32_t);
// Message 90: id, position.
void CommandMoveToPoint(uint32_t, const ChCliPos*);
// Message 91: position.
void ChCliMsg91(const ChCliPos*);
// Message 92: id, u16, u32.
void ChCliSkillActivateBegin(uint32_t, uint32_t, uint32_t);
// Message 93: id.
void ChCliSkillActivateEnd(uint32_t);
// Message 94: u32.
void ChCliMsg94(uint32_t);
// Message 95: u8, u32.
void ChCliMsg95(uint32_t, uint32_t);
// Message 96: u32, u32, u32.
void ChCliMsg96(uint32_t, uint32_t, uint32_t);
// Message 97: id, 2 u32.
void ChCliMsg97(uint32_t, const uint32_t*);
// Message 98: id, 9 u32.
void ChCliMsg98(uint32_t, const uint32_t*);
// Message 99: id, u32, u32.
void ChCliMsg99(uint32_t, uint32_t, uint32_t);
// Message 100: u8.
void ChCliMsg100(uint32_t);
// Message 101: id.
void ChCliMsg101(uint32_t);
// Message 102: u16, id, u32, u32.
void HeroActivate(uint32_t, uint32_t, uint32_t, uint32_t);
// Messages 103 and 104: hero u16, level u8, u8, u8, u32, u32, u8, u8, custom look, five look items, five look
// values, name text<32 (103: custom look 0, zero lists, null name).
void HeroDataAdd(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 const uint32_t*, const uint32_t*, const char16_t*);
// Message 105: id.
void HeroDeactivate(uint32_t);
// Message 106: u16.
void HeroDisable(uint32_t);
// Message 107: u16.
void HeroEnable(uint32_t);
// Message 108: value, entry count, hero-pool entries (only valid during the call).
void ChCliMsg108(uint32_t, uint32_t, const ChCliHeroPoolEntry*);
// Message 109: u16, u32.
void HeroSetValue6(uint32_t, uint32_t);
// Message 110: u32, text<8, u32, u32, u32.
void ChCliMsg110(uint32_t, const char16_t*, uint32_t, uint32_t, uint32_t);
// Message 111: u32.
void ChCliMsg111(uint32_t);
// Message 112: u32.
void ChCliMsg112(uint32_t);
// Message 113: u32.
void ChCliMsg113(uint32_t);
// Message 114: notice record {value, text, value, value}.
void ChCliMsg114(const ChCliTextNotice*);
// Message 116: text<122.
void ChCliMsg116(const char16_t*);
// Message 117: id.
void ChCliMsg117(uint32_t);
// Message 118: id, u16.
void ChCliMsg118(uint32_t, uint32_t);
// Message 119: record of 3 u32.
void ChCliMsg119(const uint32_t*);
// Messages 120 and 203: count, u32 values.
void ChCliMsg120(uint32_t, const uint32_t*);
// Message 121: u8.
void ChCliMsg121(uint32_t);
// Message 122: u8.
void ChCliMsg122(uint32_t);
// Message 123: u8, u32, u32, 5 u32, 5 u32, 5 u32.
void ChCliMsg123(uint32_t, uint32_t, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*);
// Message 124: u8.
void ChCliMsg124(uint32_t);
// Message 125: u8, 3 floats, 2 floats.
void ChCliMsg125(uint32_t, const float*, const float*);
// Message 126: count, u32 values.
void ChCliMsg126(uint32_t, const uint32_t*);
// Message 127: record of 2 u32, u32.
void ChCliMsg127(const uint32_t*, uint32_t);
// Message 128: record of 2 u32.
void ChCliMsg128(const uint32_t*);
// Message 129: u32, position, u8, u32, u32, text<8.
void ChCliMsg129(uint32_t, const ChCliPos*, uint32_t, uint32_t, uint32_t, const char16_t*);
// Message 130: u32.
void ChCliMsg130(uint32_t);
// Message 131: u32, u8.
void ChCliMsg131(uint32_t, uint32_t);
// Message 132: u32, u32.
void ChCliMsg132(uint32_t, uint32_t);
// Message 133: u16, u32, pair count, pairs {low, high} sign-extended 16-bit halves.
void ChCliMsg133(uint32_t, uint32_t, uint32_t, const int32_t*);
// Message 134: pair {low, high} sign-extended 16-bit halves, u32.
void ChCliMsg134(const int32_t*, uint32_t);
// Message 135: id, u32.
void ChCliMsg135(uint32_t, uint32_t);
// Message 136: bytes, u32 values, bytes, u32 values, bytes, u32 values, bytes, u32 values, bytes, u32 values.
void ChCliMsg136(uint32_t, const uint32_t*, uint32_t, const uint32_t*, uint32_t, const uint32_t*, uint32_t,
                 const uint32_t*, uint32_t, const uint32_t*);
// Message 137: u16, u32.
void ChCliMsg137(uint32_t, uint32_t);
// Message 138: u32, u32, u32, u32, u32.
void ChCliMsg138(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 139: u8, text<128.
void ChCliMsg139(uint32_t, const char16_t*);
// Message 140: u8, u32, u32, u32.
void ChCliMsg140(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 141: u16, u8.
void ChCliMsg141(uint32_t, uint32_t);
// Message 142: id, u32.
void ChCliMsg142(uint32_t, uint32_t);
// Message 143: id, text<32.
void ChCliMsg143(uint32_t, const char16_t*);
// Message 144: id, u32.
void ChCliMoraleSet(uint32_t, uint32_t);
// Message 145: id, u32, u32.
void ChCliMsg145(uint32_t, uint32_t, uint32_t);
// Message 146: id, text<32, text<122, u8.
void ChCliMsg146(uint32_t, const char16_t*, const char16_t*, uint32_t);
// Messages 147 and 148: kind, agent id, extra (0 for 147), value.
void ChCliMsg148(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 149: position, id, u16, u8, u8.
void ChCliMsg149(const ChCliPos*, uint32_t, uint32_t, uint32_t, uint32_t);
// Messages 150 and 151: kind, agent id, target id (0 for 150), value.
void ChCliMsg151(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 152: id, position, u32, u32, u32, u8.
void ChCliMsg152(uint32_t, const ChCliPos*, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 153: id, text<122.
void ChCliMsg153(uint32_t, const char16_t*);
// Message 154: id, u8, u8.
void ChCliMsg154(uint32_t, uint32_t, uint32_t);
// Message 155: id, u32, u32.
void ChCliMsg155(uint32_t, uint32_t, uint32_t);
// Message 156: position, u32.
void ChCliMsg156(const ChCliPos*, uint32_t);
// Message 157: id, u32.
void ChCliMsg157(uint32_t, uint32_t);
// Message 158: id, u32, u32.
void ChCliMsg158(uint32_t, uint32_t, uint32_t);
// Message 159: no arguments.
void ChCliMsg159();
// Message 160: id, u8.
void ChCliMsg160(uint32_t, uint32_t);
// Message 161: u32, u8.
void ChCliMsg161(uint32_t, uint32_t);
// Message 162: id, u32.
void ChCliMsg162(uint32_t, uint32_t);
// Message 163: text<32.
void ChCliMsg163(const char16_t*);
// Message 164: u16, u8.
void ChCliMsg164(uint32_t, uint32_t);
// Message 165: u16, u16.
void ChCliMsg165(uint32_t, uint32_t);
// Message 166: id, id, text<32, u32, u32, u32.
void PetAdd(uint32_t, uint32_t, const char16_t*, uint32_t, uint32_t, uint32_t);
// Message 167: id.
void PetRemove(uint32_t);
// Message 168: id, text<32.
void PetRename(uint32_t, const char16_t*);
// Message 169: count, bytes.
void ChCliMsg169(uint32_t, const uint8_t*);
// Message 170: id, u32.
void OnProfessionSecondaryBits(uint32_t, uint32_t);
// Message 171: id, u8, u8, u8.
void ChCliMsg171(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 172: no arguments.
void ChCliMsg172();
// Message 173: text<128, u32.
void ChCliMsg173(const char16_t*, uint32_t);
// Message 174: no arguments.
void ChCliMsg174();
// Message 175: u32, u32, text<128.
void ChCliMsg175(uint32_t, uint32_t, const char16_t*);
// Message 176: u32.
void ChCliMsg176(uint32_t);
// Message 177: u32, text<128.
void ChCliMsg177(uint32_t, const char16_t*);
// Message 178: id.
void ChCliMsg178(uint32_t);
// Message 179: count, u32 values.
void ChCliMsg179(uint32_t, const uint32_t*);
// Message 180: u32, text<128, u32, text<128, u32.
void ChCliMsg180(uint32_t, const char16_t*, uint32_t, const char16_t*, uint32_t);
// Message 181: u32, u32.
void ChCliMsg181(uint32_t, uint32_t);
// Message 182: u32, u32.
void ChCliMsg182(uint32_t, uint32_t);
// Message 183: u8, u32.
void ChCliMsg183(uint32_t, uint32_t);
// Message 184: id.
void ChCliMsg184(uint32_t);
// Message 185: u8, text<122.
void ChCliMsg185(uint32_t, const char16_t*);
// Message 186: u8, u32.
void ChCliMsg186(uint32_t, uint32_t);
// Message 187: u8, u32, count, sixteen u32 values (zero beyond the count).
void ChCliMsg187(uint32_t, uint32_t, uint32_t, const uint32_t*);
// Message 188: u8, u32, u32.
void ChCliMsg188(uint32_t, uint32_t, uint32_t);
// Message 189: u8, u8.
void ChCliMsg189(uint32_t, uint32_t);
// Message 190: u8, u32.
void ChCliMsg190(uint32_t, uint32_t);
// Message 191: u8.
void ChCliMsg191(uint32_t);
// Message 192: u8.
void ChCliMsg192(uint32_t);
// Message 193: u8, u32, u8, u8.
void ChCliMsg193(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 194: u32, u32.
void ChCliMsg194(uint32_t, uint32_t);
// Message 195: id, u32.
void ChCliSkillChargeAdd(uint32_t, uint32_t);
// Message 196: id.
void ChCliSkillChargeClear(uint32_t);
// Message 197: id, u16, u32, u32.
void ChCliSkillChargeSet(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 198: id, u16, u32.
void ChCliSkillChargeSpend(uint32_t, uint32_t, uint32_t);
// Message 199: bytes, u32 values.
void ChCliMsg199(uint32_t, const uint32_t*);
// Message 200: no arguments.
void ChCliMsg200();
// Message 201: no arguments.
void ChCliMsg201();
// Message 202: u16, u16, u32.
void ChCliMsg202(uint32_t, uint32_t, uint32_t);
// Messages 204 and 237: count, u32 values.
void ChCliMsg204(uint32_t, const uint32_t*);
// Message 205: id, u8, u16, u32.
void ChCliSkillSlotSet(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 206: id, count, u32 values, u32 values, u8.
void ChCliSkillBarSet(uint32_t, uint32_t, const uint32_t*, const uint32_t*, uint32_t);
// Message 207: count, u32 values.
void ChCliKnownSkillsSetBits(uint32_t, const uint32_t*);
// Message 208: u16, u32.
void ChCliKnownSkillsAddCopy(uint32_t, uint32_t);
// Message 209: u16, u32.
void ChCliKnownSkillsSetCount(uint32_t, uint32_t);
// Message 210: u16.
void ChCliKnownSkillsRemove(uint32_t);
// Message 211: id, u32.
void ChCliMsg211(uint32_t, uint32_t);
// Message 212: 1 when the values go to list B else 0, count, values.
void ChCliMsg212(uint32_t, uint32_t, const uint32_t*);
// Message 213: u8.
void ChCliMsg213(uint32_t);
// Messages 214 and 215: id, u16, u32.
void ChCliSkillWaitRemove(uint32_t, uint32_t, uint32_t);
// Message 216: id, u16, u32.
void ChCliMsg216(uint32_t, uint32_t, uint32_t);
// Message 217: id, u16, u32, u32.
void ChCliSkillRechargeSeconds(uint32_t, uint32_t, uint32_t, uint32_t);
// Message 218: id, u16, u32.
void ChCliSkillRechargeClear(uint32_t, uint32_t, uint32_t);
// Message 219: id, u16, u32.
void ChCliSkillRechargeHold(uint32_t, uint32_t, uint32_t);
// Message 220: id, u16, u32, u32, u32.
void ChCliSkillRechargeTimed(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Message 221: 15 u32.
void ChCliMsg221(const uint32_t*);
// Message 222: u32.
void ChCliMsg222(uint32_t);
// Message 223: u32.
void ChCliMsg223(uint32_t);
// Message 224: u32.
void ChCliMsg224(uint32_t);
// Message 225: u32.
void ChCliMsg225(uint32_t);
// Message 226: u32, u32.
void ChCliMsg226(uint32_t, uint32_t);
// Message 227: u32, u32.
void ChCliMsg227(uint32_t, uint32_t);
// Message 228: id, u32.
void ChCliMsg228(uint32_t, uint32_t);
// Message 229: id, u32.
void ChCliMsg229(uint32_t, uint32_t);
// Message 230: u32.
void ChCliMsg230(uint32_t);
// Message 231: u32, record of 2 u32, text<8.
void ChCliMsg231(uint32_t, const uint32_t*, const char16_t*);
// Message 232: u16, u32.
void ChCliMsg232(uint32_t, uint32_t);
// Message 233: u32, u32.
void ChCliMsg233(uint32_t, uint32_t);
// Message 234: u32, record of 8 u32, text<8, text<8.
void ChCliMsg234(uint32_t, const uint32_t*, const char16_t*, const char16_t*);
// Message 235: u32, u32.
void ChCliMsg235(uint32_t, uint32_t);
// Message 236: id.
void ChCliMsg236(uint32_t);
// Message 238: bytes, u32 values.
void ChCliMsg238(uint32_t, const uint32_t*);
// Message 239: u16, u32, u32.
void ChCliMsg239(uint32_t, uint32_t, uint32_t);
// Message 240: u32, u32.
void ChCliMsg240(uint32_t, uint32_t);
// Message 241: text<32, u8.
void ChCliMsg241(const char16_t*, uint32_t);
