// The error texts of the session's events: the generic text of a code, the
// rules per event type, the suspension texts of a login, the sub-code table
// of the mission events and the server-address appendix.
#include <cstdio>
#include <cstring>

#include "Base/platform/ExeAddr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

// The length of an address inside an event record. It is copied whole into a NetAddr and compared
// bytewise, so it has to agree with that type's size.
constexpr uint32_t kAddrBytes = 24;
// Means "not found" both for a text id and for an address offset.
constexpr uint32_t kNone = 0xFFFFFFFF;

// One entry of the lookup tables: a code, or a suspension reason, and the text id that belongs to
// it.
struct CodeText {
    uint32_t code;
    uint32_t text;
};

// Codes that share text 1262. They are tested before the table below, so a code listed in both
// would get 1262.
constexpr uint32_t kGeneric1262[] = {3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241};
constexpr CodeText kGeneric[] = {
    {5, 1258},    {6, 1255},    {7, 1257},    {9, 1283},    {11, 1265},   {12, 1256},   {17, 1279},
    {26, 1264},   {34, 1302},   {35, 1282},   {41, 1266},   {43, 1267},   {44, 1268},   {45, 1271},
    {47, 1281},   {49, 1263},   {58, 1253},   {93, 1284},   {94, 1299},   {95, 1300},   {107, 1254},
    {116, 1288},  {125, 1297},  {126, 1298},  {140, 1306},  {141, 1305},  {164, 1259},  {165, 1260},
    {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475},
};

// Permanent suspensions by reason, then timed ones (hours as parameter).
constexpr CodeText kPermanent[] = {
    {4, 1315},  {5, 1309},  {6, 1308},  {7, 1307},  {16, 1311}, {17, 1312}, {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
// A reason can have different texts in the two tables: 4 gives 1315 when permanent and 1322 when
// timed. Reason 25 is in neither, as LoginText gives its timed form a text of its own.
constexpr CodeText kTimed[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},  {6, 1317},  {7, 1316},  {10, 1320}, {12, 1324},
    {13, 1325}, {14, 1326}, {15, 1327}, {16, 1328}, {17, 1329}, {18, 1330}, {19, 1331}, {21, 1333},
    {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};

// Sub-codes of codes 175 and 179: ranges {first, last, text of first}.
struct SubRange {
    // Both ends belong to the range, and text ids rise in step with the sub-codes. Sub-code 1010
    // lies in the range from 1009 with text 39388, so its text is 39389.
    uint32_t first, last, text;
};
// The ranges rise and do not overlap, so the first match is the only one. Gaps such as 1033 to
// 1035 have no text of their own and fall back to the generic one.
constexpr SubRange kSubCodes[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// A miss returns kNone, which is not a text id, so each caller must put its own fallback in place
// before encoding.
template <size_t N>
uint32_t Find(const CodeText (&table)[N], uint32_t code)
{
    for (const CodeText& e : table)
        if (e.code == code) return e.text;
    return kNone;
}

// A record and its size, read without passing its end.
struct Record {
    // The bytes are borrowed, so the event's record must outlive this object.
    const uint8_t* bytes;
    uint32_t size;

    // A field beyond the record's end reads as 0, as does any field of a missing record. The bytes
    // are copied because a record has no guaranteed alignment.
    uint32_t Word(uint32_t offset) const
    {
        uint32_t v = 0;
        if (bytes != nullptr && offset + 4 <= size) std::memcpy(&v, bytes + offset, 4);
        return v;
    }
    // The wide text of capacity characters at offset, cut at its terminator,
    // the capacity or the record's end; always terminated in out.
    const char16_t* Text(uint32_t offset, uint32_t capacity, char16_t* out) const
    {
        uint32_t n = 0;
        // One place is kept for the terminator, so a capacity of 20 gives at most 19 characters.
        // The size test covers the whole next character, so half a character at the record's end
        // is not read. The buffer in out must hold capacity characters.
        while (bytes != nullptr && n + 1 < capacity && offset + 2 * (n + 1) <= size) {
            char16_t c;
            std::memcpy(&c, bytes + offset + 2 * n, 2);
            if (c == 0) break;
            out[n++] = c;
        }
        out[n] = 0;
        return out;
    }
    // The address at offset, or false when it is absent or all zero.
    bool Address(uint32_t offset, NetAddr* out) const
    {
        // The kNone test has to come first: 0xFFFFFFFF plus 24 wraps round to 23 and would pass
        // the size test.
        if (offset == kNone || bytes == nullptr || offset + kAddrBytes > size) return false;
        // The bytes are copied before the zero test, so out is overwritten even when the result is
        // false. Callers go by the result, not by the content.
        std::memcpy(out, bytes + offset, kAddrBytes);
        const uint8_t* p = bytes + offset;
        for (uint32_t i = 0; i < kAddrBytes; ++i)
            if (p[i] != 0) return true;
        return false;
    }
};

// The smallest record each event type's rules read (bytes).
uint32_t LayoutSize(uint32_t type)
{
    // Each size must cover the offsets that UiErrorGetText and LoginText read for that type. Type
    // 37, for instance, has a name of 20 characters at offset 4, which ends at 4 + 40 = 44. A rule
    // that reads further needs a larger size here.
    switch (type) {
    case 13: return 184;
    case 14: return 336;
    case 16: return 260;
    case 18: return 132;
    case 22: return 4 + kAddrBytes;
    case 29: return 56 + kAddrBytes;
    case 30: return 12 + kAddrBytes;
    case 35: return 60 + kAddrBytes;
    case 37: return 44;
    case 55:
    case 59:
    case 60: return 8;
    case 203: return 44;
    default: return 4;
    }
}

// Where each event type carries the answering server's address.
uint32_t AddressOffset(uint32_t type)
{
    // The offsets belong with LayoutSize: type 29 has its address at 56 and needs 56 + 24 bytes. A
    // type without an entry gets no address in its text.
    switch (type) {
    case 13: return 152;
    case 14: return 212;
    case 22: return 4;
    case 29: return 56;
    case 30: return 12;
    case 35: return 60;
    default: return kNone;
    }
}

EncodedText AddressText(const NetAddr* address)
{
    char16_t text[32];
    AddrToString(address, text, 32, ADDR_FORM_WITH_PORT);
    return TextEncodeIdArgs(8, 7, static_cast<const char16_t*>(text), 0);
}

// The region text of territory t; with an address the address is part of it.
EncodedText RegionText(int32_t territory, const NetAddr* address)
{
    const EncodedText name = TextEncodeId(UiGetRegionTextId(territory));
    // Without an address the shorter text 1295 is used, which has no slot for it; text 1296 takes
    // the address in slot 11 and moves the closing text to slot 12.
    if (address == nullptr) return TextEncodeIdArgs(1295, 10, name, 11, TextEncodeId(17), 0);
    return TextEncodeIdArgs(1296, 10, name, 11, AddressText(address), 12, TextEncodeId(17), 0);
}

// Picks the text of a failed login. Setting holdsAddress tells UiErrorGetText that the address is
// already in the text, so the appendix must not repeat it.
EncodedText LoginText(const Record& r, uint32_t code, bool haveAddress, const NetAddr* address, bool* holdsAddress)
{
    char16_t name[64];
    switch (code) {
    case 8:
        *holdsAddress = haveAddress;
        return RegionText(int32_t(r.Word(236)), haveAddress ? address : nullptr);
    case 18: return TextEncodeId(1280);
    case 21: return TextEncodeIdArgs(1277, 7, r.Text(4, 64, name), 0);
    case 32: return TextEncodeId(1261);
    case 224: return TextEncodeId(81871);
    case 225: return TextEncodeIdArgs(81873, 10, TextEncodeId(81864), 0);
    case 226: return TextEncodeId(82873);
    case 227: return TextEncodeId(89055);
    case 45: {
        // Held in 64 bits so that adding 59 below can't wrap for a very large count.
        const uint64_t minutes = r.Word(312);
        const uint32_t reason = r.Word(316);
        // No duration means no computed text: the result is 1271, the same as the generic table
        // gives for code 45.
        if (minutes == 0) return TextEncodeId(1271);
        // Rounded up to full hours, so 1 minute gives 1 hour and 61 minutes give 2.
        uint64_t hours = (minutes + 59) / 60;
        if (hours < 1) hours = 1;
        // From 8760 hours, which is 365 days, a suspension counts as permanent and the text names
        // no duration. With the rounding this starts at 525541 minutes. An unlisted reason gets
        // 1310 here and 1323 in the timed case.
        if (hours > 8759) {
            const uint32_t text = Find(kPermanent, reason);
            return TextEncodeId(text != kNone ? text : 1310);
        }
        if (reason == 25)
            return TextEncodeIdArgs(79423, 10, TextEncodeId(81877), 1, uint32_t(hours), 0);
        const uint32_t text = Find(kTimed, reason);
        return TextEncodeIdArgs(text != kNone ? text : 1323, 1, uint32_t(hours), 0);
    }
    default: return UiErrorGenericText(code);
    }
}

// The text of the sub-code rules; *outCode may change.
EncodedText SubCodeText(uint32_t code, uint32_t subCode, uint32_t* outCode)
{
    if (code == 173) return TextEncodeId(40825);
    if (code == 174) return TextEncodeId(41252);
    // Only codes 175 and 179 use the sub-code. Their printed number joins both parts, so 175 with
    // 1010 becomes 1751010; it is set before the search, so an unlisted sub-code is still visible
    // beside the generic text.
    if (code != 175 && code != 179) return UiErrorGenericText(code);
    *outCode = 10000 * code + subCode;
    for (const SubRange& s : kSubCodes)
        if (subCode >= s.first && subCode <= s.last) return TextEncodeId(s.text + (subCode - s.first));
    return UiErrorGenericText(code);
}

} // namespace

EncodedText UiErrorGenericText(uint32_t code)
{
    // The lookups go from the shared list through two codes with a nested text to the table, and
    // end at 1272. Code 5 gives 1258, and a code found nowhere gives 1272, so there is always a
    // text.
    for (uint32_t c : kGeneric1262)
        if (c == code) return TextEncodeId(1262);
    if (code == 128) return TextEncodeIdArgs(81872, 10, TextEncodeId(81862), 0);
    if (code == 167) return TextEncodeIdArgs(31413, 10, TextEncodeId(31412), 0);
    const uint32_t text = Find(kGeneric, code);
    return TextEncodeId(text != kNone ? text : 1272);
}

EncodedText UiErrorNamedText(uint32_t code, const char16_t* name)
{
    // A null name is replaced by an empty one, so the three texts with a name slot can be encoded
    // without a test in each case.
    const char16_t* const shown = name != nullptr ? name : u"";
    switch (code) {
    case 25: return TextEncodeIdArgs(1273, 7, shown, 0);
    case 29: return TextEncodeIdArgs(1274, 7, shown, 0);
    case 31: return TextEncodeIdArgs(1275, 7, shown, 0);
    default: return UiErrorGenericText(code);
    }
}

EncodedText UiErrorWrap(EncodedText text, uint32_t code)
{
    char16_t digits[16];
    char narrow[16];
    // At least three digits, so 7 is shown as "007", while longer codes keep all their digits. The
    // largest value has ten, which fit the buffers.
    std::snprintf(narrow, sizeof narrow, "%03u", code);
    uint32_t i = 0;
    for (; narrow[i] != 0; ++i) digits[i] = char16_t(narrow[i]);
    digits[i] = 0;
    return TextEncodeIdArgs(1240, 10, text, 8, static_cast<const char16_t*>(digits), 0);
}

// Reads the code, checks the record's length, applies the rules of the event type and then adds
// the server's address unless the text holds it already. The code handed out is the record's own
// except for sub-code events, where SubCodeText may replace it.
EncodedText UiErrorGetText(uint32_t type, const void* record, uint32_t size, uint32_t* outCode)
{
    ED_ASSERT_MSG(outCode != nullptr, "UiErrorGetText: no code out");
    // A missing record gets size 0 whatever the caller passed, so every later read yields zeros or
    // empty text.
    const Record r{static_cast<const uint8_t*>(record), record != nullptr ? size : 0};
    const uint32_t code = r.Word(0);
    *outCode = code;
    // A record too short for its type is logged and gets the generic text, without names or an
    // address. outCode is already set by then.
    if (r.size < LayoutSize(type)) {
        LogMsg(LOG_LEVEL_ERROR, "UiErrorGetText: event %u record of %u bytes is shorter than its %u-byte layout", type, r.size,
               LayoutSize(type));
        return UiErrorGenericText(code);
    }

    NetAddr address{};
    // Found once for all types, as both the region texts and the appendix use it. The flag alone
    // says whether address is meaningful.
    const bool haveAddress = r.Address(AddressOffset(type), &address);
    bool holdsAddress = false;
    char16_t name[64];
    EncodedText text = nullptr;
    switch (type) {
    case 13: text = code == 22 ? TextEncodeIdArgs(1270, 7, r.Text(24, 64, name), 0) : UiErrorGenericText(code); break;
    case 14: text = LoginText(r, code, haveAddress, &address, &holdsAddress); break;
    case 16:
        text = code == 22   ? TextEncodeIdArgs(1270, 7, r.Text(132, 64, name), 0)
               : code == 70 ? TextEncodeId(1252)
                            : UiErrorGenericText(code);
        break;
    case 18:
        text = code == 21   ? TextEncodeIdArgs(1277, 7, r.Text(4, 64, name), 0)
               : code == 67 ? TextEncodeIdArgs(1278, 7, r.Text(4, 64, name), 0)
               : code == 68 ? TextEncodeId(1269)
                            : UiErrorGenericText(code);
        break;
    case 29:
        // For code 19 the word at offset 12 picks between two texts: nonzero gives 1290 and zero
        // gives 1289.
        text = code == 19   ? TextEncodeId(r.Word(12) != 0 ? 1290 : 1289)
               : code == 33 ? TextEncodeId(1291)
                            : UiErrorGenericText(code);
        break;
    case 35:
        if (code == 8) {
            holdsAddress = haveAddress;
            // This type takes the territory from the account, whereas the login event carries it
            // in its record.
            text = RegionText(GcGetAccountTerritory(), haveAddress ? &address : nullptr);
        } else {
            text = UiErrorGenericText(code);
        }
        break;
    case 37: text = UiErrorNamedText(code, r.Text(4, 20, name)); break;
    case 55:
    case 59:
    case 60: text = SubCodeText(code, r.Word(4), outCode); break;
    case 203:
        if (code == 232) text = TextEncodeIdArgs(88054, 7, r.Text(4, 20, name), 0);
        else if (code == 235) text = TextEncodeIdArgs(87738, 7, r.Text(4, 20, name), 0);
        else text = UiErrorNamedText(code, r.Text(4, 20, name));
        break;
    default: text = UiErrorGenericText(code); break;
    }
    // The region texts show the address themselves, so adding it again would print it twice.
    if (holdsAddress) return text;

    // The address appendix; code 7 names the current game server too.
    NetAddr current{};
    bool haveCurrent = false;
    if (code == 7) {
        uint8_t bytes[kAddrBytes];
        MsCliGetGameServerAddress(bytes);
        // Wrapping the bytes in a Record reuses its rule that an all-zero address counts as
        // absent. If the current server is also the one that answered, it is dropped, so the same
        // address is not listed twice.
        const Record c{bytes, kAddrBytes};
        haveCurrent = c.Address(0, &current);
        if (haveCurrent && haveAddress && std::memcmp(&current, &address, kAddrBytes) == 0) haveCurrent = false;
    }
    // Text 38864 has room for both addresses and puts the answering server first. With only one of
    // them, text 1241 serves for either, and with none the text stays as it is.
    if (haveAddress && haveCurrent)
        return TextEncodeIdArgs(38864, 10, text, 11, AddressText(&address), 12, AddressText(&current), 0);
    if (haveAddress) return TextEncodeIdArgs(1241, 10, text, 11, AddressText(&address), 0);
    if (haveCurrent) return TextEncodeIdArgs(1241, 10, text, 11, AddressText(&current), 0);
    return text;
}
