// The table of known message headers: sixty definitions, seventeen of them
// with a one-letter code used by the compact ("STS/1.0") form.
//
// A name of one character is looked up by code (A-Z folded to a-z); a
// longer name in a case-insensitive hash table of full names. Any other
// name gets InetDefaultHeaderDef (no name, no code, TYP_SINGLE). The table
// is filled by a start-up initialiser and only read afterwards, from any
// thread.
#pragma once

#include "Core/Collections/Hash.h"

#include <cstdint>

// Kinds of headers (an InetHeaderDef's type).
enum : uint32_t {
    TYP_LENGTH = 0,        // the content length, a message field
    TYP_TRANSACTION = 1,   // the transaction fields, message fields
    TYP_SINGLE = 2,        // one value
    TYP_MULTI = 3,         // a comma-separated list of values
};

// The one-letter codes of the compact form.
constexpr char INET_ACCEPT = 'a';
constexpr char INET_CONTENT_TYPE = 'c';
constexpr char INET_CONTENT_ENCODING = 'e';
constexpr char INET_FROM = 'f';
constexpr char INET_X_FROM_GAME = 'g';
constexpr char INET_X_TRACE_ID = 'i';
constexpr char INET_CONTENT_LENGTH = 'l';
constexpr char INET_STREAM = 'm';
constexpr char INET_CONTENT_RANGE = 'n';
constexpr char INET_REPLY_TO = 'p';
constexpr char INET_X_SEQUENCE = 'q';
constexpr char INET_REFER_TO = 'r';
constexpr char INET_SUBJECT = 's';
constexpr char INET_TO = 't';
constexpr char INET_VIA = 'v';
constexpr char INET_TRANSFER_ENCODING = 'x';
constexpr char INET_TIMESTAMP = 'z';

// One known header: full name, code ('\0' for none) and kind.
class InetHeaderDef : public THashKeyStrCmpI<char> {
public:
    InetHeaderDef(const char* fullName, char code, uint32_t type);
    virtual ~InetHeaderDef();
    InetHeaderDef(const InetHeaderDef&) = delete;
    InetHeaderDef& operator=(const InetHeaderDef&) = delete;

    const char* Name() const { return m_str; }   // the full name ("" for the default)
    char Code() const { return m_code; }
    uint32_t Type() const { return m_type; }

    CHashLink m_hashLink;

private:
    char m_code;
    uint32_t m_type;
};

// The number of known headers.
constexpr uint32_t INET_HEADER_COUNT = 60;

// The definition of unknown headers.
extern InetHeaderDef InetDefaultHeaderDef;

// The known definitions, the seventeen with codes first.
extern InetHeaderDef InetHeaderTable[INET_HEADER_COUNT];

// Inserts the definitions into the name table (once; start-up initialiser).
void InetHeaderTableFill();
// The definition of a header name (length -1: NUL-terminated): by code for
// one character, by full name otherwise; InetDefaultHeaderDef when unknown.
const InetHeaderDef* InetHeaderDefFind(const char* name, int32_t length = -1);
// The definition with the code (either case), or null.
const InetHeaderDef* InetHeaderDefFromCode(char code);
