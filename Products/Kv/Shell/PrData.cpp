// PrData: the local profile and the binary preference records.
//
// A record is a 2-byte version followed by chunks {tag, 16-bit length,
// content}. Id sets are runs of bytes with record id i at bit (i mod 8) of
// byte (i div 8); their length is 4 x (highest id div 32 + 1), or 0 for an
// empty set. Everything read from a profile or a record is outside data: it
// is checked before it is stored, and a bad record is ignored with a log line.
#include "Products/Kv/Shell/PrData.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/BitIo.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/RecordUpgrade.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/Text/ConstKey.h"

namespace {

constexpr uint32_t kProfileFileId = 3;
constexpr char16_t kSection[] = u"prefs";
constexpr uint32_t kMaxIdSetBytes = 32;  // record ids stay below 256
// Longest text an account record carries: its count byte holds the
// characters plus the terminator, so 255 characters would not fit.
constexpr uint32_t kMaxRecordTextChars = 254;

// Byte output ----------------------------------------------------------------------------------------

void PutByte(Array* out, uint8_t b) { ArrayAdd(out, 1, &b); }

// Low byte first: 0x0178 goes out as 78 01. Bits above the low 16 are dropped, so callers keep v
// in range or mask it themselves. Reader::U16 is the inverse.
void PutU16(Array* out, uint32_t v)
{
    PutByte(out, uint8_t(v));
    PutByte(out, uint8_t(v >> 8));
}

void PutBytes(Array* out, const uint8_t* bytes, uint32_t n)
{
    if (n != 0) ArrayAppend(out, 1, bytes, n);
}

uint8_t* Bytes(Array* a) { return static_cast<uint8_t*>(a->data); }

// Opens a chunk: tag and a length filled in by EndChunk. Returns its offset.
uint32_t BeginChunk(Array* out, char tag)
{
    // The chunk is remembered as an offset, not a pointer, because the array keeps growing while
    // the content is appended. The two length bytes are zero until EndChunk patches them.
    const uint32_t at = ArrayCount(out);
    PutByte(out, uint8_t(tag));
    PutU16(out, 0);
    return at;
}

void EndChunk(Array* out, uint32_t at)
{
    // The 3 stands for the tag and the two length bytes, which the length does not count. A chunk
    // begun at offset 2 with the array now at 10 bytes has length 10 - 2 - 3 = 5.
    const uint32_t length = ArrayCount(out) - at - 3;
    ED_ASSERT(length <= 0xFFFF);
    Bytes(out)[at + 1] = uint8_t(length);
    Bytes(out)[at + 2] = uint8_t(length >> 8);
}

// An id set being built.
struct IdSet {
    // Starts all zero at full size, so a caller may write more bytes than this set itself needs
    // and get zero padding. PutFlags relies on that.
    uint8_t bits[kMaxIdSetBytes] = {};
    uint32_t highest = 0;
    bool any = false;

    // Id 37 sets bit 5 of byte 4. Ids may be added in any order and more than once, since highest
    // only ever grows.
    void Add(uint32_t id)
    {
        ED_ASSERT(id < kMaxIdSetBytes * 8);
        bits[id / 8] |= uint8_t(1u << (id % 8));
        if (!any || id > highest) highest = id;
        any = true;
    }
    // Does not check id against the array. Callers stay below 8 * Bytes(), which is at most 256.
    bool Has(uint32_t id) const { return (bits[id / 8] >> (id % 8)) & 1; }
    // The any flag separates an empty set (0 bytes) from one holding just id 0 (4 bytes), as
    // highest is 0 in both. With a highest id of 37 the length is 4 * (1 + 1) = 8.
    uint32_t Bytes() const { return any ? 4 * (highest / 32 + 1) : 0; }
};

// Byte input -----------------------------------------------------------------------------------------

// A cursor over received bytes; every read checks what remains.
struct Reader {
    // Points into the caller's buffer and owns nothing, so that buffer has to outlive the reader
    // and each pointer Skip hands out. A read that fails leaves the cursor where it was.
    const uint8_t* p;
    const uint8_t* end;

    uint32_t Left() const { return uint32_t(end - p); }
    bool Byte(uint32_t* v)
    {
        if (Left() < 1) return false;
        *v = *p++;
        return true;
    }
    bool U16(uint32_t* v)
    {
        if (Left() < 2) return false;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return true;
    }
    bool Skip(uint32_t n, const uint8_t** at)
    {
        // Compares the count with what remains instead of advancing p first, so a huge n can't
        // form a pointer past the end.
        if (Left() < n) return false;
        *at = p;
        p += n;
        return true;
    }
};

// The set comes from a record and may have any length, so an id beyond its n bytes counts as
// absent and the range test has to come before the byte access.
bool IdSetHas(const uint8_t* set, uint32_t n, uint32_t id) { return id < 8 * n && ((set[id / 8] >> (id % 8)) & 1); }

// Window entries -------------------------------------------------------------------------------------

// F byte bits besides the record's own.
constexpr uint32_t kEntryShortH = 0x20;
constexpr uint32_t kEntryShortV = 0x40;

// One axis in the form the record stores. Anchored axes hold the kept offset and the distance to
// the other one; an axis with neither anchor holds the first offset and the sum of both.
// DecodeAxis has to use the same three forms.
struct Pair {
    int32_t first;
    int32_t second;
};

// The pair of one axis: lowBit is the anchor bit that keeps the first
// offset (left, bottom), highBit the one that keeps the second (right, top).
Pair EncodeAxis(uint32_t flags, uint32_t lowBit, uint32_t highBit, float o0, float o1)
{
    // Offsets are stored as whole numbers, so fractions are lost in a round trip. Offsets 10 and
    // 110 give {10, 100} with the low anchor, 110 and 10 give {10, 100} with the high anchor, and
    // 20 and 30 with neither give {20, 50}.
    const int32_t a = MathRoundToInt(o0);
    const int32_t b = MathRoundToInt(o1);
    Pair pair;
    if (flags & lowBit)
        pair = {a, b - a};
    else if (flags & highBit)
        pair = {b, a - b};
    else
        pair = {a, a + b};
    // The second number is unsigned in the record.
    if (int16_t(pair.second) < 0) pair.second = 0;
    // A second number whose low 16 bits read as negative has become 0 by now: offsets 10 and 5
    // with the low anchor give {10, -5}, stored as {10, 0} and read back as 10 and 10.
    return pair;
}

bool IsShort(const Pair& pair)
{
    // Judges the first number as the record would hold it, in 16 signed bits. {10, 100} is short;
    // {200, 100} is not, because 200 does not fit a signed byte. The unsigned comparison of the
    // second number also turns away negative ones.
    const int32_t first = int16_t(pair.first);
    return uint32_t(pair.second) < 255 && first >= -126 && first <= 126;
}

void PutPair(Array* out, const Pair& pair, bool shortForm)
{
    if (shortForm) {
        // The byte keeps the two's complement form: -10 goes out as 0xF6, and ReadPair restores
        // the sign through int8_t. The second number is read back unsigned.
        PutByte(out, uint8_t(pair.first));
        PutByte(out, uint8_t(pair.second));
    } else {
        PutU16(out, uint32_t(pair.first) & 0xFFFF);
        PutU16(out, uint32_t(pair.second) & 0xFFFF);
    }
}

// The entry of a window record, appended to out.
void PutWindowEntry(Array* out, const PrefWindowRecord& record)
{
    const Pair h = EncodeAxis(record.flags, PREF_WINDOW_LEFT, PREF_WINDOW_RIGHT, record.x0, record.x1);
    const Pair v = EncodeAxis(record.flags, PREF_WINDOW_BOTTOM, PREF_WINDOW_TOP, record.y0, record.y1);
    // Bits 2 to 5 of the record's flags move down to bits 1 to 4 of the entry byte, which frees
    // bits 5 and 6 for the two size marks. Flags 0x05 become 0x03. ReadWindowEntry undoes this
    // move, so both must change together.
    uint32_t f = (record.flags & PREF_WINDOW_SHOWN) | ((record.flags >> 1) & 0x1E);
    if (IsShort(h)) f |= kEntryShortH;
    if (IsShort(v)) f |= kEntryShortV;
    PutByte(out, uint8_t(f));
    PutPair(out, h, f & kEntryShortH);
    PutPair(out, v, f & kEntryShortV);
}

uint32_t WindowEntrySize(const PrefWindowRecord& record)
{
    // Encodes the entry into a scratch array instead of calculating, so the size can't drift from
    // what PutWindowEntry writes. The result is 5, 7 or 9 bytes: the flag byte plus 2 or 4 bytes
    // for each axis.
    TArray<uint8_t> entry;
    PutWindowEntry(&entry, record);
    return entry.Count();
}

bool ReadPair(Reader* in, bool shortForm, Pair* pair)
{
    uint32_t a, b;
    if (shortForm) {
        if (!in->Byte(&a) || !in->Byte(&b)) return false;
        *pair = {int8_t(a), int32_t(b)};
    } else {
        if (!in->U16(&a) || !in->U16(&b)) return false;
        *pair = {int16_t(a), int32_t(b)};
    }
    return true;
}

void DecodeAxis(uint32_t flags, uint32_t lowBit, uint32_t highBit, const Pair& pair, float* o0, float* o1)
{
    int32_t a, b;
    // Tests the low anchor before the high one, as EncodeAxis does. With both bits set the two
    // functions would otherwise disagree about which offset the pair holds.
    if (flags & lowBit) {
        a = pair.first;
        b = pair.first + pair.second;
    } else if (flags & highBit) {
        b = pair.first;
        a = pair.first + pair.second;
    } else {
        a = pair.first;
        b = pair.second - pair.first;
    }
    *o0 = float(a);
    *o1 = float(b);
}

// Reads one entry; false when it is incomplete.
bool ReadWindowEntry(Reader* in, PrefWindowRecord* record)
{
    uint32_t f;
    Pair h, v;
    // The order matters: the flag byte tells how wide each pair is, and the horizontal pair comes
    // first. Nothing is written to record until the whole entry has been read.
    if (!in->Byte(&f) || !ReadPair(in, f & kEntryShortH, &h) || !ReadPair(in, f & kEntryShortV, &v)) return false;
    // Inverse of the packing in PutWindowEntry: 0x03 becomes 0x05. Bit 1 of the record's flags has
    // no place in the entry and comes back clear.
    record->flags = (f & 1) | ((f & 0x1E) << 1);
    DecodeAxis(record->flags, PREF_WINDOW_LEFT, PREF_WINDOW_RIGHT, h, &record->x0, &record->x1);
    DecodeAxis(record->flags, PREF_WINDOW_BOTTOM, PREF_WINDOW_TOP, v, &record->y0, &record->y1);
    return true;
}

// Skips one entry (the upgrade steps copy entries they do not apply).
bool SkipWindowEntry(Reader* in, uint32_t* f)
{
    const uint8_t* at;
    if (!in->Byte(f)) return false;
    // Size of the two pairs after the flag byte, between 4 and 8. With only the horizontal mark
    // set, f = 0x20, it is 2 + 4 = 6.
    const uint32_t size = ((*f & kEntryShortH) ? 2 : 4) + ((*f & kEntryShortV) ? 2 : 4);
    return in->Skip(size, &at);
}

// Width codes of the value stream ---------------------------------------------------------------------

uint32_t WidthCode(uint32_t value)
{
    // Counts the significant bits, at least 1 even for zero. The limit of 32 in the loop keeps the
    // shift below the width of the type, where it would be undefined.
    uint32_t bits = 1;
    while (bits < 32 && (value >> bits) != 0) ++bits;
    // Codes 0 to 3 stand for fields of 4, 8, 16 and 32 bits. Below the widest field one bit is
    // left spare: 7 needs 3 bits and gets code 0, while 8 needs 4 bits and gets code 1.
    return bits < 4 ? 0 : bits < 8 ? 1 : bits < 16 ? 2 : 3;
}

// Building a record ----------------------------------------------------------------------------------

uint32_t StoreVersion(uint32_t store)
{
    return store == PREF_STORE_ACCOUNT ? PREF_RECORD_VERSION_ACCOUNT : PREF_RECORD_VERSION_CHARACTER;
}

void PutIdSet(Array* out, const IdSet& set)
{
    const uint32_t n = set.Bytes();
    PutByte(out, uint8_t(n));
    PutBytes(out, set.bits, n);
}

void PutFlags(Array* out, uint32_t store)
{
    // Two sets are needed so that a flag that is off (in mask, not in on) differs from a flag the
    // record says nothing about. ParseFlags leaves the latter as it is.
    IdSet mask, on;
    for (uint32_t i = PrConstNextFlag(store, 0); i < PREF_FLAGS; i = PrConstNextFlag(store, i + 1)) {
        const uint32_t id = PrConstFlag(i)->recordId;
        mask.Add(id);
        if (g_pref.flags[i] != 0) on.Add(id);
    }
    const uint32_t at = BeginChunk(out, 'f');
    // The length of the mask serves both sets. Each id in on is also in mask, so on never needs
    // more bytes.
    const uint32_t n = mask.Bytes();
    PutByte(out, uint8_t(n));
    PutBytes(out, mask.bits, n);
    PutBytes(out, on.bits, n);  // padded with zero bytes to n
    EndChunk(out, at);
}

void PutKeyMap(Array* out)
{
    const uint32_t* defaults = ConstGetKeyTable();
    const uint32_t at = BeginChunk(out, 'k');
    // The count is known only after the loop, so its byte is reserved here and patched by offset
    // at the end.
    const uint32_t countAt = ArrayCount(out);
    PutByte(out, 0);
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < PREF_KEYS; ++slot) {
        // Only slots that differ from the default table are written. ParseKeyMap keeps the held
        // key for a slot that is missing, so the defaults have to be in place before such a record
        // is applied.
        if (g_pref.keyMap[slot] == defaults[slot]) continue;
        PutByte(out, uint8_t(slot));
        PutByte(out, uint8_t(g_pref.keyMap[slot]));
        ++count;
    }
    Bytes(out)[countAt] = uint8_t(count);  // at most 117 slots
    EndChunk(out, at);
}

void PutTexts(Array* out, uint32_t store)
{
    const uint32_t at = BeginChunk(out, 's');
    // Texts carry no id: they follow each other in table order, and ParseTexts walks the same
    // rows. Reordering, adding or removing a text row of a server store changes what an existing
    // record means.
    for (uint32_t i = PrConstNextText(store, 0); i < PREF_STRINGS; i = PrConstNextText(store, i + 1)) {
        const char16_t* text = g_pref.texts[i];
        uint32_t length = 0;
        while (length < PREF_STRING_CHARS - 1 && text[length] != 0) ++length;
        if (length > kMaxRecordTextChars) {
            LogMsg(LOG_LEVEL_ERROR, "Pref: text %u cut to %u characters for the record", i, kMaxRecordTextChars);
            length = kMaxRecordTextChars;
        }
        // The count includes the terminator, so "abc" is written as 4 and then 8 bytes, and an
        // empty text as 1 and a zero character. A count of 0 is never written here; ParseTexts
        // takes it as "keep the current text".
        PutByte(out, uint8_t(length + 1));
        for (uint32_t c = 0; c < length; ++c) PutU16(out, text[c]);
        PutU16(out, 0);
    }
    EndChunk(out, at);
}

void PutValues(Array* out, uint32_t store)
{
    IdSet mask;
    for (uint32_t i = PrConstNextValue(store, 0); i < PREF_VALUES; i = PrConstNextValue(store, i + 1))
        mask.Add(PrConstValue(i)->recordId);
    const uint32_t at = BeginChunk(out, 'v');
    PutIdSet(out, mask);
    BitIoWriter writer;
    BitIoInit(&writer, out);
    // Goes by record id, not by index, because the reader recovers the ids from the mask in
    // ascending order and the stream itself names none.
    for (uint32_t id = 0; id < 8 * mask.Bytes(); ++id) {
        if (!mask.Has(id)) continue;
        const uint32_t value = PrefGetValueCode(PrConstValueByRecordId(id));
        const uint32_t w = WidthCode(value);
        // The field width follows from the code: 0 gives 4 bits and 3 gives 32. A value code of 5
        // takes 2 + 4 = 6 bits in all, and fields are not aligned to bytes.
        const uint32_t bits = 4u << w;
        BitIoWrite(&writer, 2, w);
        // The full-width case is handled apart because shifting a 32-bit one by 32 is undefined.
        BitIoWrite(&writer, bits, bits == 32 ? value : value & ((1u << bits) - 1));
    }
    // Must come before EndChunk, which takes the chunk length from the array: bits still held by
    // the writer would be missing from it.
    BitIoFlush(&writer);
    EndChunk(out, at);
}

// Whether a window is left out of the record: shown at its default place.
bool WindowOmitted(const PrefWindowRecord& record)
{
    // Both bits must be set. A window hidden at its default place is still written, since leaving
    // it out would lose the hidden state.
    return (record.flags & (PREF_WINDOW_SHOWN | PREF_WINDOW_DEFAULT)) == (PREF_WINDOW_SHOWN | PREF_WINDOW_DEFAULT);
}

// Size of the 'w' chunk holding the windows of set (with the ids of each index in windowOf).
uint32_t WindowChunkSize(const IdSet& set, const uint32_t* windowOf)
{
    // 3 bytes of chunk header, 1 count byte and the id set, then the entries. One window with id 5
    // and a 5-byte entry makes 3 + 1 + 4 + 5 = 13. This must match what PutWindows writes, as it
    // decides which windows are dropped.
    uint32_t size = 3 + 1 + set.Bytes();
    for (uint32_t id = 0; id < 8 * set.Bytes(); ++id)
        if (set.Has(id)) size += WindowEntrySize(g_pref.windows[windowOf[id]]);
    return size;
}

// The 'w' chunk. room: the bytes it may take (the account record's limit).
void PutWindows(Array* out, uint32_t store, uint32_t room)
{
    IdSet set;
    uint32_t windowOf[kMaxIdSetBytes * 8] = {};
    uint32_t last = PREF_WINDOWS;  // the highest index written
    for (uint32_t i = PrConstNextWindow(store, 0); i < PREF_WINDOWS; i = PrConstNextWindow(store, i + 1)) {
        if (WindowOmitted(g_pref.windows[i])) continue;
        const uint32_t id = PrConstWindow(i)->recordId;
        set.Add(id);
        windowOf[id] = i;
        // The rows come in ascending index order, so the last one assigned is the highest.
        last = i;
    }
    // Too large for the server: the windows of the highest indexes go first.
    uint32_t dropped = 0;
    // Each round removes the one window whose index is last and measures again, so the loop ends
    // at an empty set at the latest. The whole size is recalculated because losing the highest id
    // can shorten the id set by 4 bytes or more as well.
    while (set.any && WindowChunkSize(set, windowOf) > room) {
        IdSet kept;
        uint32_t keptLast = PREF_WINDOWS;
        for (uint32_t id = 0; id < 8 * set.Bytes(); ++id) {
            if (!set.Has(id) || windowOf[id] == last) continue;
            kept.Add(id);
            // The walk is by id, and ids need not rise with the indexes, so the highest index left
            // has to be searched for.
            if (keptLast == PREF_WINDOWS || windowOf[id] > keptLast) keptLast = windowOf[id];
        }
        set = kept;
        last = keptLast;
        ++dropped;
    }
    if (dropped != 0) LogMsg(LOG_LEVEL_ERROR, "Pref: %u window placements left out of the record to keep it within %u bytes", dropped,
                             PREF_RECORD_MAX_SIZE);
    // The chunk is written even when no window is left; it then holds just a zero count, which
    // ParseWindows accepts.
    const uint32_t at = BeginChunk(out, 'w');
    PutIdSet(out, set);
    for (uint32_t id = 0; id < 8 * set.Bytes(); ++id)
        if (set.Has(id)) PutWindowEntry(out, g_pref.windows[windowOf[id]]);
    EndChunk(out, at);
}

// Parsing a record -----------------------------------------------------------------------------------

bool ParseFlags(Reader* in, uint32_t store)
{
    uint32_t n;
    const uint8_t *mask, *on;
    if (!in->Byte(&n)) return false;
    if (n == 0) return true;
    // Both sets are taken before any flag is stored, so a cut-off chunk changes no flag.
    if (!in->Skip(n, &mask) || !in->Skip(n, &on)) return false;
    for (uint32_t id = 0; id < 8 * n; ++id) {
        if (!IdSetHas(mask, n, id)) continue;
        const uint32_t i = PrConstFlagByRecordId(id);
        // An id without a table row, or one whose row belongs to another store, is passed over
        // without failing the record.
        if (i < PREF_FLAGS && PrConstFlag(i)->store == store) PrefLoadFlag(i, IdSetHas(on, n, id) ? 1 : 0);
    }
    return true;
}

bool ParseKeyMap(Reader* in, uint32_t store)
{
    uint32_t map[PREF_KEYS];
    // Starts from the keys in use, because the record names only some slots. The pairs are
    // collected in this copy and handed over in one call.
    std::memcpy(map, g_pref.keyMap, sizeof(map));
    uint32_t count;
    bool ok = in->Byte(&count);
    for (uint32_t k = 0; ok && k < count; ++k) {
        uint32_t slot, key;
        // The slot is checked before it is used as an index into map; a bad slot ends the reading.
        ok = in->Byte(&slot) && slot < PREF_KEYS && in->Byte(&key);
        if (ok) map[slot] = key;
    }
    // A character record's pairs are read to move the cursor past them but are not applied. For an
    // account record, the pairs read before a failure do take effect.
    if (store == PREF_STORE_ACCOUNT) PrefLoadKeyMap(map);
    return ok;
}

bool ParseTexts(Reader* in, uint32_t store)
{
    for (uint32_t i = PrConstNextText(store, 0); i < PREF_STRINGS; i = PrConstNextText(store, i + 1)) {
        uint32_t count;
        const uint8_t* chars;
        if (!in->Byte(&count)) return false;
        if (count == 0) continue;
        // Takes the whole announced length at once, so the cursor reaches the next text even if
        // this one is longer than the buffer or ends early at a zero.
        if (!in->Skip(2 * count, &chars)) return false;
        // The zero fill together with the loop limit of PREF_STRING_CHARS - 1 keeps the text
        // terminated even when the record's characters hold no zero.
        char16_t text[PREF_STRING_CHARS] = {};
        for (uint32_t c = 0; c < count && c < PREF_STRING_CHARS - 1; ++c) {
            text[c] = char16_t(chars[2 * c] | chars[2 * c + 1] << 8);
            if (text[c] == 0) break;
        }
        PrefLoadString(i, text);
    }
    return true;
}

bool ParseValues(Reader* in, uint32_t store)
{
    uint32_t n;
    const uint8_t* mask;
    if (!in->Byte(&n)) return false;
    if (n == 0) return true;
    if (!in->Skip(n, &mask)) return false;
    BitIoReader bits;
    // The bit reader works on its own position over the rest of the record, so in->p stays put
    // until the loop is done.
    BitIoReaderInit(&bits, in->p, in->Left());
    for (uint32_t id = 0; id < 8 * n; ++id) {
        if (!IdSetHas(mask, n, id)) continue;
        const uint32_t w = BitIoRead(&bits, 2);
        const uint32_t code = BitIoRead(&bits, 4u << w);
        // Checked before the value is stored, so bits read past the end never become a preference.
        // Values stored earlier in the loop stay.
        if (bits.overrun) return false;
        // The lookup comes after the read on purpose: a value with an unknown id still occupies
        // its bits, and skipping them would shift all values after it.
        const uint32_t i = PrConstValueByRecordId(id);
        if (i < PREF_VALUES && PrConstValue(i)->store == store) PrefSetValueFromCode(i, code);
    }
    // Moves the cursor past the bytes the stream used, so that the next chunk header is read from
    // the right place.
    in->p += BitIoBytesRead(&bits);
    return true;
}

bool ParseWindows(Reader* in, uint32_t store)
{
    uint32_t n;
    const uint8_t* mask;
    if (!in->Byte(&n)) return false;
    if (n == 0) return true;
    if (!in->Skip(n, &mask)) return false;
    for (uint32_t id = 0; id < 8 * n; ++id) {
        if (!IdSetHas(mask, n, id)) continue;
        PrefWindowRecord record;
        // Entries have no length in front, so one for an unknown window must be decoded too in
        // order to find the next. Windows loaded before an incomplete entry keep their new
        // placement.
        if (!ReadWindowEntry(in, &record)) return false;
        const uint32_t i = PrConstWindowByRecordId(id);
        if (i < PREF_WINDOWS && PrConstWindow(i)->store == store) PrefLoadWindow(i, &record);
    }
    return true;
}

// Walks the chunks after the version; false on a malformed chunk.
bool WalkChunks(const uint8_t* data, uint32_t size, uint32_t store)
{
    // Starts behind the 2-byte version; PrefParseRecord has made sure that size is at least 2.
    Reader in{data + 2, data + size};
    while (in.Left() > 0) {
        uint32_t tag, length;
        if (!in.Byte(&tag) || !in.U16(&length)) return false;
        bool ok;
        const uint8_t* skipped;
        // The parsers of known tags find their end from the counts in their content. The length is
        // what allows an unknown tag to be stepped over. Chunks may come in any order, and those
        // applied before a malformed one stay applied.
        switch (tag) {
        case 'f': ok = ParseFlags(&in, store); break;
        case 'k': ok = ParseKeyMap(&in, store); break;
        case 's': ok = ParseTexts(&in, store); break;
        case 'v': ok = ParseValues(&in, store); break;
        case 'w': ok = ParseWindows(&in, store); break;
        default: ok = in.Skip(length, &skipped); break;
        }
        if (!ok) return false;
    }
    return true;
}

// Windows whose saved placement older clients got wrong: reset after an
// account record of that version is applied.
void ResetWindowsOfVersion(uint32_t version)
{
    static const uint32_t v4[] = {17, 55};
    static const uint32_t v5[] = {6};
    static const uint32_t v6[] = {72};
    static const uint32_t v7[] = {54};
    struct List {
        const uint32_t* windows;
        uint32_t count;
    };
    static const List lists[] = {{v4, 2}, {v5, 1}, {v6, 1}, {v7, 1}};
    // Keeps version - 4 inside lists: version 5 picks lists[1], which is window 6. A further
    // version needs both a new row and a wider range here. The listed numbers are window indexes,
    // not record ids.
    if (version < 4 || version > 7) return;
    const List& list = lists[version - 4];
    for (uint32_t k = 0; k < list.count; ++k) {
        PrefWindowRecord record;
        PrefDefaultWindow(list.windows[k], &record);
        PrefLoadWindow(list.windows[k], &record);
    }
}

// Upgrade steps --------------------------------------------------------------------------------------

// Checks the version field of a step's input and writes the next one.
bool StepBegin(Reader* in, uint32_t v, Array* out)
{
    uint32_t version;
    if (!in->U16(&version) || version != v) return false;
    PutU16(out, v + 1);
    return true;
}

// Copies an item of byte n and 2n bytes (key pairs, or a flag set of n bytes twice).
bool CopyCountedPairs(Reader* in, Array* out)
{
    uint32_t n;
    const uint8_t* body;
    // Serves both layouts because each is 2n bytes: n pairs of slot and key, or an n-byte mask
    // followed by n bytes of values. The body is copied without being interpreted.
    if (!in->Byte(&n) || !in->Skip(2 * n, &body)) return false;
    PutByte(out, uint8_t(n));
    PutBytes(out, body, 2 * n);
    return true;
}

// Frame shared by the steps whose input is a run of tagged items without lengths. The item
// function gets the tag already read, must consume exactly its body and writes all of the output,
// tag included. Returns 1 when the input is used up and 0 at the first item that fails.
uint32_t StepFor(uint32_t v, uint32_t size, const void* data, Array* out, bool (*item)(uint32_t, Reader*, Array*))
{
    Reader in{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size};
    if (!StepBegin(&in, v, out)) return 0;
    while (in.Left() > 0) {
        uint32_t tag;
        in.Byte(&tag);
        if (!item(tag, &in, out)) return 0;
    }
    return 1;
}

// Account 1 to 2: one 16-bit flag word becomes a mask and values.
bool Account1Item(uint32_t tag, Reader* in, Array* out)
{
    PutByte(out, uint8_t(tag));
    if (tag == 'k') return CopyCountedPairs(in, out);
    uint32_t f;
    if (tag != 'f' || !in->U16(&f)) return false;
    // The mask covers bits 3 to 6. Bit 6 changes its sense and bits 3 to 5 are kept: 0x48 becomes
    // 0x08, and 0x08 becomes 0x48.
    PutU16(out, 0x0078);
    PutU16(out, (~f & 0x40) | (f & 0x38));
    return true;
}

// Account 2 to 3: the flag words gain their byte count.
bool Account2Item(uint32_t tag, Reader* in, Array* out)
{
    PutByte(out, uint8_t(tag));
    if (tag == 'k') return CopyCountedPairs(in, out);
    uint32_t mask, on;
    if (tag != 'f' || !in->U16(&mask) || !in->U16(&on)) return false;
    // A 16-bit word written low byte first is already a 2-byte id set, so putting the count in
    // front is all the conversion needed.
    PutByte(out, 2);
    PutU16(out, mask);
    PutU16(out, on);
    return true;
}

// Account 3 to 4: items become chunks; windows 44-72 come back hidden.
bool Account3Item(uint32_t tag, Reader* in, Array* out)
{
    const uint32_t at = BeginChunk(out, char(tag));
    uint32_t n;
    const uint8_t* body;
    switch (tag) {
    case 'f':
    case 'k':
        if (!CopyCountedPairs(in, out)) return false;
        break;
    case 's':
        if (!in->Byte(&n) || !in->Skip(2 * n, &body)) return false;
        PutByte(out, uint8_t(n));
        PutBytes(out, body, 2 * n);
        break;
    case 'w': {
        if (!in->Byte(&n) || !in->Skip(n, &body)) return false;
        PutByte(out, uint8_t(n));
        PutBytes(out, body, n);
        for (uint32_t id = 0; id < 8 * n; ++id) {
            if (!IdSetHas(body, n, id)) continue;
            // Remembers the start of the entry, since SkipWindowEntry moves the cursor past it.
            // The flag byte is then written anew and the bytes from entry + 1 are copied as they
            // are.
            const uint8_t* entry = in->p;
            uint32_t f;
            if (!SkipWindowEntry(in, &f)) return false;
            const uint32_t i = PrConstWindowByRecordId(id);
            // Bit 0 of the entry byte is the shown flag. The range applies to window indexes, so
            // the record id is translated first.
            if (i >= 44 && i <= 72) f &= ~1u;
            PutByte(out, uint8_t(f));
            PutBytes(out, entry + 1, uint32_t(in->p - entry - 1));
        }
        break;
    }
    default:
        return false;
    }
    EndChunk(out, at);
    return true;
}

// Later steps: the chunks are copied unchanged once their framing is whole.
uint32_t CopyChunksStep(uint32_t v, uint32_t size, const void* data, Array* out)
{
    Reader in{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size};
    if (!StepBegin(&in, v, out)) return 0;
    const uint8_t* body = in.p;
    while (in.Left() > 0) {
        uint32_t tag, length;
        const uint8_t* content;
        if (!in.Byte(&tag) || !in.U16(&length) || !in.Skip(length, &content)) return 0;
    }
    // Copies everything after the version in one piece, and only after the walk has found each
    // chunk complete. What the chunks contain is not looked at.
    PutBytes(out, body, uint32_t(in.p - body));
    return 1;
}

uint32_t AccountStep1(uint32_t size, const void* data, void*, Array* out) { return StepFor(1, size, data, out, Account1Item); }
uint32_t AccountStep2(uint32_t size, const void* data, void*, Array* out) { return StepFor(2, size, data, out, Account2Item); }
uint32_t AccountStep3(uint32_t size, const void* data, void*, Array* out) { return StepFor(3, size, data, out, Account3Item); }
uint32_t AccountStep4(uint32_t size, const void* data, void*, Array* out) { return CopyChunksStep(4, size, data, out); }
uint32_t AccountStep5(uint32_t size, const void* data, void*, Array* out) { return CopyChunksStep(5, size, data, out); }
uint32_t AccountStep6(uint32_t size, const void* data, void*, Array* out) { return CopyChunksStep(6, size, data, out); }
uint32_t AccountStep7(uint32_t size, const void* data, void*, Array* out) { return CopyChunksStep(7, size, data, out); }

// Character 2 to 3: a byte of three choices and raw key pairs become items.
uint32_t CharacterStep2(uint32_t size, const void* data, void*, Array* out)
{
    Reader in{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size};
    uint32_t f;
    if (!StepBegin(&in, 2, out) || !in.Byte(&f)) return 0;
    // The pairs have no count in this version; they run to the end of the record. A record of 7
    // bytes has 2 for the version and 1 for the choices, which leaves 2 pairs. The new count is
    // one byte, hence the limit of 255.
    const uint32_t pairs = in.Left() / 2;
    if (in.Left() % 2 != 0 || pairs > 255) return 0;
    PutByte(out, 'f');
    // At most one flag results, and the lowest set bit wins: 3 gives 0x08, 4 gives 0x20, and none
    // of the three gives 0.
    PutU16(out, (f & 1) ? 0x08 : (f & 2) ? 0x10 : (f & 4) ? 0x20 : 0);
    if (pairs != 0) {
        PutByte(out, 'k');
        PutByte(out, uint8_t(pairs));
        PutBytes(out, in.p, 2 * pairs);
    }
    return 1;
}

// Character 3 to 4: the flag values become their own mask too.
bool Character3Item(uint32_t tag, Reader* in, Array* out)
{
    PutByte(out, uint8_t(tag));
    if (tag == 'k') return CopyCountedPairs(in, out);
    uint32_t on;
    if (tag != 'f' || !in->U16(&on)) return false;
    // The old word lists only flags that are on, so it serves as the mask as well. A flag that was
    // off is then absent from the record, not recorded as off, and keeps its held value when
    // parsed.
    PutU16(out, on);
    PutU16(out, on);
    return true;
}

uint32_t CharacterStep3(uint32_t size, const void* data, void*, Array* out)
{
    return StepFor(3, size, data, out, Character3Item);
}

// Character 4 to 5: only the flags survive, as a chunk.
bool Character4Item(uint32_t tag, Reader* in, Array* out)
{
    uint32_t n, mask, on, count;
    const uint8_t* body;
    switch (tag) {
    case 'f': {
        if (!in->U16(&mask) || !in->U16(&on)) return false;
        const uint32_t at = BeginChunk(out, 'f');
        PutByte(out, 2);
        PutU16(out, mask);
        PutU16(out, on);
        EndChunk(out, at);
        return true;
    }
    case 'k':
        // Key pairs are read past and dropped; a cut-off list still fails the step.
        return in->Byte(&n) && in->Skip(2 * n, &body);
    case 'w':
        if (!in->Byte(&count)) return false;
        // In this version each window entry has its id in front instead of a shared id set. Entry
        // sizes vary, so they must be walked one by one to find the next item.
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t id, f;
            if (!in->Byte(&id) || !SkipWindowEntry(in, &f)) return false;
        }
        return true;
    default:
        return false;
    }
}

uint32_t CharacterStep4(uint32_t size, const void* data, void*, Array* out)
{
    return StepFor(4, size, data, out, Character4Item);
}

// Indexed by the version a step starts from: entry v turns version v into v + 1. There is no step
// from version 0 here, and none from 0 or 1 for the character record. Raising a record version
// requires a new entry at the end.
const RecordUpgradeStep kAccountSteps[PREF_RECORD_VERSION_ACCOUNT] = {
    nullptr, AccountStep1, AccountStep2, AccountStep3, AccountStep4, AccountStep5, AccountStep6, AccountStep7,
};
const RecordUpgradeStep kCharacterSteps[PREF_RECORD_VERSION_CHARACTER] = {
    nullptr, nullptr, CharacterStep2, CharacterStep3, CharacterStep4,
};

const char* StoreName(uint32_t store) { return store == PREF_STORE_ACCOUNT ? "account" : "character"; }

} // namespace

// The local profile ----------------------------------------------------------------------------------

void PrefReadLocal()
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kProfileFileId, name);
    const HProfile profile = ProfileCreate();
    // Without an archive there is no profile to read.
    if (ArchiveGetDefaultNative() != nullptr && ProfileLoad(profile, name) != 0) {
        for (uint32_t i = PrConstNextFlag(PREF_STORE_LOCAL, 0); i < PREF_FLAGS;
             i = PrConstNextFlag(PREF_STORE_LOCAL, i + 1)) {
            const char16_t* key = PrConstFlag(i)->name;
            // The held value is passed as the fallback for the key. Rows without a name have no
            // place in the profile and are left alone.
            if (key != nullptr) PrefLoadFlag(i, ProfileGetUInt(profile, kSection, key, g_pref.flags[i], 0));
        }
        for (uint32_t i = PrConstNextOption(PREF_STORE_LOCAL, 0); i < PREF_OPTIONS;
             i = PrConstNextOption(PREF_STORE_LOCAL, i + 1)) {
            const PrefOptionDef* def = PrConstOption(i);
            if (def->name == nullptr) continue;
            const uint32_t choice = ProfileGetUInt(profile, kSection, def->name, PrefGetChoice(i), 0);
            // A choice beyond the option's list keeps the choice held so far.
            if (choice < def->count)
                PrefLoadOption(i, choice);
            else
                LogMsg(LOG_LEVEL_ERROR, "Pref: profile choice %u of option %u is out of range", choice, i);
        }
        for (uint32_t i = PrConstNextValue(PREF_STORE_LOCAL, 0); i < PREF_VALUES;
             i = PrConstNextValue(PREF_STORE_LOCAL, i + 1)) {
            const char16_t* key = PrConstValue(i)->name;
            if (key != nullptr) PrefSetValueFromCode(i, ProfileGetUInt(profile, kSection, key, PrefGetValueCode(i), 0));
        }
        for (uint32_t i = PrConstNextText(PREF_STORE_LOCAL, 0); i < PREF_STRINGS;
             i = PrConstNextText(PREF_STORE_LOCAL, i + 1)) {
            const char16_t* key = PrConstText(i)->name;
            // The null fallback marks a missing text, in which case the held one is not touched.
            const char16_t* text = key != nullptr ? ProfileGetString(profile, kSection, key, nullptr, 0) : nullptr;
            if (text != nullptr) PrefLoadString(i, text);
        }
    }
    HandleClose(profile);
}

bool PrefWriteLocal()
{
    // The profile is built from the preferences in memory and does not load the existing file
    // first.
    const HProfile profile = ProfileCreate();
    for (uint32_t i = PrConstNextFlag(PREF_STORE_LOCAL, 0); i < PREF_FLAGS; i = PrConstNextFlag(PREF_STORE_LOCAL, i + 1)) {
        const char16_t* key = PrConstFlag(i)->name;
        if (key != nullptr) ProfileSetInt(profile, kSection, key, g_pref.flags[i] != 0 ? 1 : 0, 0);
    }
    for (uint32_t i = PrConstNextOption(PREF_STORE_LOCAL, 0); i < PREF_OPTIONS;
         i = PrConstNextOption(PREF_STORE_LOCAL, i + 1)) {
        const char16_t* key = PrConstOption(i)->name;
        if (key != nullptr) ProfileSetInt(profile, kSection, key, int32_t(PrefGetChoice(i)), 0);
    }
    for (uint32_t i = PrConstNextValue(PREF_STORE_LOCAL, 0); i < PREF_VALUES;
         i = PrConstNextValue(PREF_STORE_LOCAL, i + 1)) {
        const char16_t* key = PrConstValue(i)->name;
        if (key != nullptr) ProfileSetInt(profile, kSection, key, int32_t(g_pref.values[i]), 0);
    }
    for (uint32_t i = PrConstNextText(PREF_STORE_LOCAL, 0); i < PREF_STRINGS;
         i = PrConstNextText(PREF_STORE_LOCAL, i + 1)) {
        const char16_t* key = PrConstText(i)->name;
        if (key != nullptr) ProfileSetString(profile, kSection, key, g_pref.texts[i], 0);
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kProfileFileId, name);
    // Without an archive nothing is saved and the result is false, the same as for a failed save.
    // The profile is closed in both cases.
    const bool saved = ArchiveGetDefaultNative() != nullptr && ProfileSave(profile, name) != 0;
    HandleClose(profile);
    if (!saved) LogMsg(LOG_LEVEL_ERROR, "Failed to write preferences file to archive.");
    return saved;
}

// The server records ---------------------------------------------------------------------------------

void PrefBuildRecord(uint32_t store, Array* out)
{
    ED_ASSERT(store == PREF_STORE_ACCOUNT || store == PREF_STORE_CHARACTER);
    ED_ASSERT(out != nullptr);
    // Drops what the caller's array held, as the version must be at offset 0.
    ArrayShrinkCount(out, 0);
    PutU16(out, StoreVersion(store));
    PutFlags(out, store);
    if (store == PREF_STORE_ACCOUNT) PutKeyMap(out);
    PutTexts(out, store);
    PutValues(out, store);
    // Only the account record goes through the session's size limit.
    const uint32_t used = ArrayCount(out);
    uint32_t room = 0xFFFFFFFF;
    // The comparison keeps the unsigned subtraction from wrapping to a huge room when the other
    // chunks already fill the limit.
    if (store == PREF_STORE_ACCOUNT) room = used < PREF_RECORD_MAX_SIZE ? PREF_RECORD_MAX_SIZE - used : 0;
    // Windows go last because they are the part that gives way: their room is what the other
    // chunks have left.
    PutWindows(out, store, room);
}

void PrefParseRecord(uint32_t store, uint32_t size, const void* data)
{
    ED_ASSERT(store == PREF_STORE_ACCOUNT || store == PREF_STORE_CHARACTER);
    const uint32_t current = StoreVersion(store);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Two bytes are the least a record can have, since the version is read from them next.
    if (bytes == nullptr || size < 2) {
        LogMsg(LOG_LEVEL_ERROR, "Pref: %s record of %u bytes ignored", StoreName(store), bytes == nullptr ? 0 : size);
        return;
    }
    const uint32_t version = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    if (version > current) {
        LogMsg(LOG_LEVEL_ERROR, "Pref: %s record of version %u ignored (newer than %u)", StoreName(store), version, current);
        return;
    }
    // Declared outside the branch because bytes points into it after an upgrade and is still read
    // by WalkChunks.
    TArray<uint8_t> upgraded;
    if (version < current) {
        const RecordUpgradeStep* steps = store == PREF_STORE_ACCOUNT ? kAccountSteps : kCharacterSteps;
        // Nothing has been stored yet at this point, so a record whose upgrade stops halfway
        // leaves the preferences as they were.
        const uint32_t reached = RecordUpgrade(size, data, version, current, steps, nullptr, &upgraded);
        if (reached != current) {
            LogMsg(LOG_LEVEL_ERROR, "Pref: %s record of version %u ignored (upgrade stopped at version %u)", StoreName(store),
                   version, reached);
            return;
        }
        ED_ASSERT(upgraded.Count() >= 2 && uint32_t(upgraded[0] | upgraded[1] << 8) == current);
        bytes = upgraded.Data();
        size = upgraded.Count();
    }
    if (!WalkChunks(bytes, size, store)) {
        LogMsg(LOG_LEVEL_ERROR, "Pref: malformed chunk in the %s record ends its reading", StoreName(store));
        return;
    }
    // Uses the version the record arrived with, not the upgraded one, and must follow WalkChunks,
    // which would otherwise load the saved placements over the defaults. A malformed record
    // returns before this.
    if (store == PREF_STORE_ACCOUNT) ResetWindowsOfVersion(version);
}
