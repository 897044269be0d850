// The table of known message headers (see InetHeader.h).
#include "Services/InetMsg/InetHeader.h"

#include "Core/Basics/Str.h"

// Holds the header definitions as static objects and resolves a header name to one of them. A
// single letter goes through a switch on codes that indexes the array directly; a longer name is
// copied into a terminated key and found in a hash table that links the definitions through their
// own m_hashLink. Static objects here are built in the order written: the array, then s_names,
// then s_filler, which hashes the array. At unload the reverse order empties the table before the
// definitions it links are destroyed. Lookups return pointers to these statics, so callers own
// nothing.
InetHeaderDef::InetHeaderDef(const char* fullName, char code, uint32_t type)
    : THashKeyStrCmpI<char>(fullName), m_code(code), m_type(type)
{
}

InetHeaderDef::~InetHeaderDef() = default;

// Each failed lookup by name returns this one object, so a caller can read Code() and Type()
// without a null check.
InetHeaderDef InetDefaultHeaderDef("", '\0', TYP_SINGLE);

// The first seventeen entries are tied by position to the switch in InetHeaderDefFromCode: Via
// must stay at index 14, for instance. The entries with '\0' may stand in any order after them,
// because lookups find them by name.
InetHeaderDef InetHeaderTable[INET_HEADER_COUNT] = {
    {"Accept", INET_ACCEPT, TYP_MULTI},
    {"Content-Type", INET_CONTENT_TYPE, TYP_SINGLE},
    {"Content-Encoding", INET_CONTENT_ENCODING, TYP_SINGLE},
    {"From", INET_FROM, TYP_MULTI},
    {"X-From-Game", INET_X_FROM_GAME, TYP_MULTI},
    {"X-Trace-ID", INET_X_TRACE_ID, TYP_SINGLE},
    {"Content-Length", INET_CONTENT_LENGTH, TYP_LENGTH},
    {"Stream", INET_STREAM, TYP_SINGLE},
    {"Content-Range", INET_CONTENT_RANGE, TYP_SINGLE},
    {"Reply-To", INET_REPLY_TO, TYP_SINGLE},
    {"X-Sequence", INET_X_SEQUENCE, TYP_SINGLE},
    {"Refer-To", INET_REFER_TO, TYP_MULTI},
    {"Subject", INET_SUBJECT, TYP_TRANSACTION},
    {"To", INET_TO, TYP_MULTI},
    {"Via", INET_VIA, TYP_SINGLE},
    {"Transfer-Encoding", INET_TRANSFER_ENCODING, TYP_MULTI},
    {"Timestamp", INET_TIMESTAMP, TYP_SINGLE},

    {"Accept-Charset", '\0', TYP_MULTI},
    {"Accept-Encoding", '\0', TYP_MULTI},
    {"Accept-Language", '\0', TYP_MULTI},
    {"Accept-Ranges", '\0', TYP_MULTI},
    {"Allow", '\0', TYP_MULTI},
    {"Cache-Control", '\0', TYP_MULTI},
    {"Connection", '\0', TYP_MULTI},
    {"Content-Language", '\0', TYP_MULTI},
    {"Expect", '\0', TYP_MULTI},
    {"If-Match", '\0', TYP_MULTI},
    {"If-None-Match", '\0', TYP_MULTI},
    {"Pragma", '\0', TYP_MULTI},
    {"Proxy-Authenticate", '\0', TYP_MULTI},
    {"Set-Cookie", '\0', TYP_MULTI},
    {"TE", '\0', TYP_MULTI},
    {"Trailer", '\0', TYP_MULTI},
    {"Upgrade", '\0', TYP_MULTI},
    {"User-Agent", '\0', TYP_MULTI},
    {"Vary", '\0', TYP_MULTI},
    {"Warning", '\0', TYP_MULTI},
    {"WWW-Authenticate", '\0', TYP_MULTI},
    {"X-Forwarded-For", '\0', TYP_MULTI},

    {"Age", '\0', TYP_SINGLE},
    {"Authorization", '\0', TYP_SINGLE},
    {"Content-Disposition", '\0', TYP_SINGLE},
    {"Content-Location", '\0', TYP_SINGLE},
    {"Content-MD5", '\0', TYP_SINGLE},
    {"Cookie", '\0', TYP_SINGLE},
    {"Date", '\0', TYP_SINGLE},
    {"ETag", '\0', TYP_SINGLE},
    {"Expires", '\0', TYP_SINGLE},
    {"Host", '\0', TYP_SINGLE},
    {"If-Modified-Since", '\0', TYP_SINGLE},
    {"If-Range", '\0', TYP_SINGLE},
    {"If-Unmodified-Since", '\0', TYP_SINGLE},
    {"Last-Modified", '\0', TYP_SINGLE},
    {"Location", '\0', TYP_SINGLE},
    {"Max-Forwards", '\0', TYP_SINGLE},
    {"Proxy-Authorization", '\0', TYP_SINGLE},
    {"Range", '\0', TYP_SINGLE},
    {"Referer", '\0', TYP_SINGLE},
    {"Retry-After", '\0', TYP_SINGLE},
    {"Server", '\0', TYP_SINGLE},
};

namespace {

// The longest full name in the table is shorter than this.
constexpr uint32_t kMaxNameChars = 32;

// The name table: 128 buckets of static memory, emptied again at unload.
class HeaderNames {
public:
    // The 128 here must match the count given to HashBucketBytes below, since the table works in
    // that memory.
    HeaderNames() { m_table.Setup(CalcLinkOffset(&InetHeaderDef::m_hashLink), m_buckets, 128); }
    ~HeaderNames() { m_table.Clear(); }

    THash<InetHeaderDef, THashKeyStrCmpI<char>>& Table() { return m_table; }

private:
    alignas(8) unsigned char m_buckets[HashBucketBytes(128)];
    THash<InetHeaderDef, THashKeyStrCmpI<char>> m_table;
};

HeaderNames s_names;

// Fills the table while the library loads, before any message exists.
struct TableFiller {
    TableFiller() { InetHeaderTableFill(); }
} s_filler;

} // namespace

void InetHeaderTableFill()
{
    // A filled table has a first entry, so a second call returns at once and no definition is
    // linked twice.
    if (s_names.Table().Head() != nullptr)
        return;
    for (InetHeaderDef& def : InetHeaderTable)
        s_names.Table().Add(&def);
}

const InetHeaderDef* InetHeaderDefFromCode(char code)
{
    // Setting bit 0x20 folds an ASCII capital to its small letter: 'C' is 0x43 and becomes 0x63,
    // 'c'. A letter without a code, such as 'b', gives null; turning that into the default
    // definition is left to InetHeaderDefFind.
    switch (code | 0x20) {
    case INET_ACCEPT: return &InetHeaderTable[0];
    case INET_CONTENT_TYPE: return &InetHeaderTable[1];
    case INET_CONTENT_ENCODING: return &InetHeaderTable[2];
    case INET_FROM: return &InetHeaderTable[3];
    case INET_X_FROM_GAME: return &InetHeaderTable[4];
    case INET_X_TRACE_ID: return &InetHeaderTable[5];
    case INET_CONTENT_LENGTH: return &InetHeaderTable[6];
    case INET_STREAM: return &InetHeaderTable[7];
    case INET_CONTENT_RANGE: return &InetHeaderTable[8];
    case INET_REPLY_TO: return &InetHeaderTable[9];
    case INET_X_SEQUENCE: return &InetHeaderTable[10];
    case INET_REFER_TO: return &InetHeaderTable[11];
    case INET_SUBJECT: return &InetHeaderTable[12];
    case INET_TO: return &InetHeaderTable[13];
    case INET_VIA: return &InetHeaderTable[14];
    case INET_TRANSFER_ENCODING: return &InetHeaderTable[15];
    case INET_TIMESTAMP: return &InetHeaderTable[16];
    default: return nullptr;
    }
}

const InetHeaderDef* InetHeaderDefFind(const char* name, int32_t length)
{
    if (name == nullptr)
        return &InetDefaultHeaderDef;
    const size_t size = length >= 0 ? static_cast<size_t>(length) : StrLen(name);
    // A single character is tried as a code only, never as a full name. Digits and signs are
    // turned away before the switch.
    if (size == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        const InetHeaderDef* def = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? InetHeaderDefFromCode(name[0]) : nullptr;
        return def != nullptr ? def : &InetDefaultHeaderDef;
    }
    // The upper bound leaves room for the terminator: 31 characters fill key[0] to key[30] and the
    // NUL goes into key[31].
    if (size == 0 || size >= kMaxNameChars)
        return &InetDefaultHeaderDef;
    // The copy is needed because name may be a slice of a longer text with no NUL after it, while
    // the key is built from a terminated string.
    char key[kMaxNameChars];
    CoreMemCopy(key, name, size);
    key[size] = '\0';
    // A name with a NUL inside is no known name.
    if (StrLen(key) != size)
        return &InetDefaultHeaderDef;
    // The comparison ignores case, so "content-type" and "CONTENT-TYPE" both find entry 1.
    const InetHeaderDef* def = s_names.Table().Find(THashKeyStrCmpI<char>(key));
    return def != nullptr ? def : &InetDefaultHeaderDef;
}
