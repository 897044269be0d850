// The message object: creation, headers, values and parts, start-line
// fields, the body and its document, and the text helpers (see InetMsg.h).
// The parser itself lives in InetMsgParse.cpp.
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgInt.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <new>

// ------------------------------------------------------- character classes

namespace {

// Stores a message as a list of headers, each with a list of values that are split into parts on
// demand, beside its path segments, sequence and body. Nodes and copied texts come from the
// message's pool, so removing an item only unlinks it, and pointers to them last until Reset or
// destruction. StoredName reduces names first, so the short and the full spelling meet in one
// entry. Joined header text, path text and XML tree are built at first use and kept; a change has
// to clear the kept copy it outdates. The URL helpers share one table of character classes.
constexpr bool IsAlnum(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr bool IsIn(unsigned c, const char* set)
{
    // The loop ends at the terminator without comparing it, so byte 0 is in no set and the
    // encoders write it as %00.
    for (; *set != '\0'; ++set) {
        if (static_cast<unsigned char>(*set) == c)
            return true;
    }
    return false;
}

// The classes from the RFC 3986 sets: unreserved characters are path and
// form-safe characters, sub-delims too, colon and at sign are path
// characters, slash and question mark form-safe; the plus sign is not
// form-safe (it stands for a space in form encoding).
constexpr uint8_t UrlClassOf(unsigned c)
{
    uint8_t bits = 0;
    if (IsAlnum(c) || IsIn(c, "-._~"))
        bits |= INET_URL_UNRESERVED | INET_URL_PATH | INET_URL_FORM_SAFE;
    if (IsIn(c, ":/?#[]@"))
        bits |= INET_URL_GEN_DELIM;
    if (IsIn(c, "!$&'()*+,;="))
        bits |= INET_URL_SUB_DELIM | INET_URL_PATH | INET_URL_FORM_SAFE;
    if (c == ':' || c == '@')
        bits |= INET_URL_PATH | INET_URL_FORM_SAFE;
    if (c == '/' || c == '?')
        bits |= INET_URL_FORM_SAFE;
    // Has to come after the sub-delims, which gave '+' the form-safe bit. The path bit stays, so
    // InetPathEscape writes a plus sign as it is while InetFormEncode escapes it.
    if (c == '+')
        bits &= static_cast<uint8_t>(~INET_URL_FORM_SAFE);
    return bits;
}

struct UrlClassTable {
    uint8_t bits[256];
};

constexpr UrlClassTable MakeUrlClassTable()
{
    UrlClassTable table{};
    for (unsigned c = 0; c < 256; ++c)
        table.bits[c] = UrlClassOf(c);
    return table;
}

constexpr UrlClassTable kUrlClasses = MakeUrlClassTable();

void AppendEscaped(TFArray<char>* buffer, unsigned char c)
{
    // The high four bits come first: a space, 0x20, becomes %20.
    const char escaped[3] = {'%', StrHexDigit(c >> 4), StrHexDigit(c & 15)};
    buffer->Add(escaped, 3);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// The entries are compile-time constants, so the static initialisers of other files can use the
// table whatever order they run in.
const uint8_t InetUrlCharClass[256] = {
#define ROW(r)                                                                                                    \
    kUrlClasses.bits[r + 0], kUrlClasses.bits[r + 1], kUrlClasses.bits[r + 2], kUrlClasses.bits[r + 3],           \
        kUrlClasses.bits[r + 4], kUrlClasses.bits[r + 5], kUrlClasses.bits[r + 6], kUrlClasses.bits[r + 7],       \
        kUrlClasses.bits[r + 8], kUrlClasses.bits[r + 9], kUrlClasses.bits[r + 10], kUrlClasses.bits[r + 11],     \
        kUrlClasses.bits[r + 12], kUrlClasses.bits[r + 13], kUrlClasses.bits[r + 14], kUrlClasses.bits[r + 15]
    ROW(0),   ROW(16),  ROW(32),  ROW(48),  ROW(64),  ROW(80),  ROW(96),  ROW(112),
    ROW(128), ROW(144), ROW(160), ROW(176), ROW(192), ROW(208), ROW(224), ROW(240),
#undef ROW
};

void InetPathEscape(TFArray<char>* buffer, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A slash has no path bit, so one inside a segment is escaped and cannot be taken for a
        // separator. A percent sign has no bit either, so text that is already escaped is escaped
        // again: "%20" becomes "%2520".
        if ((InetUrlCharClass[c] & INET_URL_PATH) != 0)
            buffer->Add(static_cast<char>(c));
        else
            AppendEscaped(buffer, c);
    }
}

void InetFormEncode(TFArray<char>* buffer, const char* text, int32_t length)
{
    CORE_ASSERT(buffer != nullptr);
    if (text == nullptr)
        return;
    const size_t size = length >= 0 ? static_cast<size_t>(length) : StrLen(text);
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The table is asked before the space rule. "1 5%" becomes "1+5%25"; because a real plus
        // sign is escaped, each '+' in the output stands for a space.
        if ((InetUrlCharClass[c] & INET_URL_FORM_SAFE) != 0)
            buffer->Add(static_cast<char>(c));
        else if (c == ' ')
            buffer->Add('+');
        else
            AppendEscaped(buffer, c);
    }
}

namespace {

// Reads decimal digits (at least one) into a 32-bit value; false on none or
// overflow.
bool ReadDecimal(const char** cursor, uint32_t* value)
{
    // Works on local copies, so the caller's cursor and value change only on success.
    const char* p = *cursor;
    uint64_t number = 0;
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The check after each digit keeps number within 32 bits before the next multiplication,
        // so the 64-bit sum cannot overflow. 4294967295 is accepted and 4294967296 is refused.
        number = number * 10 + static_cast<uint32_t>(*p - '0');
        if (number > UINT32_MAX)
            return false;
    }
    *value = static_cast<uint32_t>(number);
    *cursor = p;
    return true;
}

} // namespace

bool InetParseContentRange(const char* text, uint32_t* first, uint32_t* last, uint32_t* total)
{
    if (text == nullptr || StrCmpN(text, "bytes ", 6) != 0)
        return false;
    const char* p = text + 6;
    uint32_t a, b, c;
    // The conditions run left to right, each starting where the one before stopped, and the
    // outputs are written only after the whole text has matched. "bytes 0-499/1234" gives 0, 499
    // and 1234; a '*' as the total is refused because it is no digit.
    if (!ReadDecimal(&p, &a) || *p++ != '-' || !ReadDecimal(&p, &b) || *p++ != '/' || !ReadDecimal(&p, &c) ||
        *p != '\0')
        return false;
    *first = a;
    *last = b;
    *total = c;
    return true;
}

size_t InetRouteText(char* buffer, size_t size, const char* command, const char* protocol, uint32_t sequence,
                     bool reply, bool final, uint32_t index)
{
    // Protocol "Auth", command "Login", sequence 7 and a final reply with index 2 give
    // "/Auth/Login#7R2". A null name leaves its place empty, so two nulls give "//". The size must
    // not be 0, or size - 1 below would wrap around.
    CORE_ASSERT(buffer != nullptr && size != 0);
    TFArray<char> text(64);
    text.Add('/');
    if (protocol != nullptr)
        InetPathEscape(&text, protocol, StrLen(protocol));
    text.Add('/');
    if (command != nullptr)
        InetPathEscape(&text, command, StrLen(command));
    // Sequence 0 means none: the number is left out, and with it the reply letter and the index,
    // whatever those arguments hold.
    if (sequence != 0) {
        char number[40];
        size_t length = StrPrintf(number, sizeof(number), "#%u", sequence);
        text.Add(number, static_cast<uint32_t>(length));
        if (reply) {
            text.Add(final ? 'R' : 'r');
            if (index != 0) {
                length = StrPrintf(number, sizeof(number), "%u", index);
                text.Add(number, static_cast<uint32_t>(length));
            }
        }
    }
    // A text that is too long is cut to size - 1 characters and still terminated; the return value
    // is the length written, not the length needed.
    const size_t length = text.Count() < size - 1 ? text.Count() : size - 1;
    if (length != 0)
        CoreMemCopy(buffer, text.Ptr(), length);
    buffer[length] = '\0';
    return length;
}

// ------------------------------------------------------ headers and parts

CInetMsg::Part::Part(TList<Part>* list) : m_list(list) {}

IInetPart* CInetMsg::Part::Next() const
{
    // Each node keeps a pointer to the list it is in, so a caller can step on from the node alone.
    return m_list->Next(this);
}

CInetMsg::HeaderValue::HeaderValue(TList<HeaderValue>* list)
    : m_list(list), m_parts(CalcLinkOffset(&Part::m_link))
{
}

IInetValue* CInetMsg::HeaderValue::Next() const
{
    return m_list->Next(this);
}

IInetValue* CInetMsg::HeaderValue::Prev() const
{
    return m_list->Prev(this);
}

CInetMsg::Header::Header(TList<Header>* list)
    : m_list(list), m_values(CalcLinkOffset(&HeaderValue::m_link))
{
}

IInetValue* CInetMsg::Header::FirstValue() const
{
    return m_values.Head();
}

IInetValue* CInetMsg::Header::LastValue() const
{
    return m_values.Tail();
}

IInetHeader* CInetMsg::Header::Next() const
{
    return m_list->Next(this);
}

// ------------------------------------------------------- message object

CInetMsg* CInetMsg::Create(uint32_t initialSize, uint32_t chunkSize)
{
    // Object and first pool memory share one allocation. Rounding the object size up to a multiple
    // of 16 keeps the pool's start as well aligned as the block, up to 16 bytes: a size of 200
    // would become (200 + 15) & ~15 = 208.
    constexpr size_t objectBytes = (sizeof(CInetMsg) + 15) & ~size_t{15};
    const size_t poolBytes = RapidXml::XML_DOC_HEADER_BYTES + initialSize;
    void* block = MEM_BASIC_ALLOC(objectBytes + poolBytes, false);
    return new (block) CInetMsg(static_cast<char*>(block) + objectBytes, poolBytes, chunkSize);
}

void CInetMsg::operator delete(void* block)
{
    // Frees the whole block from Create, the pool's first memory included; it runs after the
    // destructor, when the pool is no longer in use.
    MemBasicFree(block);
}

CInetMsg::CInetMsg(void* poolBlock, size_t poolBytes, uint32_t chunkSize) : m_pool(poolBlock, poolBytes, chunkSize)
{
    m_headers.SetLinkOffset(CalcLinkOffset(&Header::m_link));
}

CInetMsg::~CInetMsg()
{
    // The nodes lie in the pool, so the list is emptied here, before the pool member is destroyed.
    CoreListClear(&m_headers);
}

char* CInetMsg::CopyText(const char* text, size_t length)
{
    return m_pool.CopyText(text, length);
}

void CInetMsg::Reset()
{
    // The list has to be emptied before Release, because its nodes lie in the pool's memory. The
    // fields below that point into the pool are then cleared so that none outlives it.
    CoreListClear(&m_headers);
    m_pool.Release();
    m_version = nullptr;
    m_minorVersion = 0;
    m_majorVersion = 0;
    m_method = nullptr;
    m_pathText = nullptr;
    m_segmentCount = 0;
    m_segments = nullptr;
    m_query = nullptr;
    m_fragment = nullptr;
    m_status = 0;
    m_reason = nullptr;
    m_sequence = 0;
    m_timeout = 0;
    m_replyFlags = 0;
    m_replyIndex = 0;
    m_error = nullptr;
    m_state = STATE_LINE;
    m_bodyReceived = 0;
    m_accum = nullptr;
    m_accumSize = 0;
    m_accumInArray = false;
    m_array.Clear();
    m_totalSize = 0;
    m_headStart = nullptr;
    m_headBytes = 0;
    m_headInCaller = false;
    m_xmlRoot = nullptr;
    m_xmlParsed = false;
    m_bodyConsumed = false;
    m_lengthSeen = false;
    m_subjectSeen = false;
    m_body = nullptr;
    m_bodyLength = 0;
    m_pendingBody = nullptr;
    m_contentLength = -1;
}

const char* CInetMsg::GetProtocol() const
{
    // A missing protocol reads as empty text, never null, unlike GetPathSegment, which returns
    // null past the end.
    return m_segmentCount > 0 ? m_segments[0] : "";
}

const char* CInetMsg::GetCommand() const
{
    return m_segmentCount > 1 ? m_segments[1] : "";
}

void CInetMsg::SetProtocolCommand(const char* protocol, const char* command)
{
    // A new array of two replaces the old segments, so a longer path loses those after the second.
    // Null becomes empty text, as GetPath takes the length of each segment. Query and fragment
    // stay as they were.
    auto** segments = static_cast<char**>(m_pool.Alloc(2 * sizeof(char*), false, alignof(char*)));
    segments[0] = CopyText(protocol != nullptr ? protocol : "", protocol != nullptr ? StrLen(protocol) : 0);
    segments[1] = CopyText(command != nullptr ? command : "", command != nullptr ? StrLen(command) : 0);
    m_segments = segments;
    m_segmentCount = 2;
    // The kept path text no longer fits the segments; GetPath builds it anew at its next call.
    m_pathText = nullptr;
    DropRaw();
}

void CInetMsg::SetSequence(uint32_t sequence)
{
    m_sequence = sequence;
    DropRaw();
}

const char* CInetMsg::GetPathSegment(uint32_t index) const
{
    return index < m_segmentCount ? m_segments[index] : nullptr;
}

const char* CInetMsg::GetPath()
{
    if (m_pathText != nullptr)
        return m_pathText;
    TFArray<char> text(64);
    // An empty path is written as "/"; otherwise each segment brings its own leading slash.
    if (m_segmentCount == 0)
        text.Add('/');
    for (uint32_t i = 0; i < m_segmentCount; ++i) {
        text.Add('/');
        InetPathEscape(&text, m_segments[i], StrLen(m_segments[i]));
    }
    // Query and fragment are added unescaped and without a separator, so the stored texts must
    // already hold their '?' and '#'.
    if (m_query != nullptr)
        text.Add(m_query, static_cast<uint32_t>(StrLen(m_query)));
    if (m_fragment != nullptr)
        text.Add(m_fragment, static_cast<uint32_t>(StrLen(m_fragment)));
    m_pathText = CopyText(text.Ptr(), text.Count());
    return m_pathText;
}

const char* CInetMsg::GetPathExtension(const char* def) const
{
    if (m_segmentCount == 0)
        return def;
    // Only the last segment is searched, and the result begins with the dot itself, as
    // InetIsXmlBody expects when it compares with ".xml".
    const char* dot = StrChrN(m_segments[m_segmentCount - 1], '.', STR_NO_LIMIT);
    return dot != nullptr ? dot : def;
}

bool CInetMsg::IsHttp() const
{
    return m_version != nullptr && StrCmpN(m_version, "HTTP/", 5) == 0;
}

bool CInetMsg::GetRawText(const char** head, uint32_t* headBytes, const char** body, uint32_t* bodyBytes) const
{
    // The received text is given out only for a complete message whose body has not been taken, as
    // GetXmlDoc writes into the body. On false the outputs are left untouched.
    if (m_state != STATE_COMPLETE || m_headStart == nullptr || m_bodyConsumed)
        return false;
    *head = m_headStart;
    *headBytes = m_headBytes;
    *body = m_body;
    *bodyBytes = m_bodyLength;
    return true;
}

// ------------------------------------------------------------------ body

const char* CInetMsg::GetBody()
{
    // Set even when null is returned below; from here on GetRawText refuses. GetBodyLength does
    // not set it.
    m_bodyConsumed = true;
    if (m_xmlParsed || m_error != nullptr)
        return nullptr;
    return m_body;
}

uint32_t CInetMsg::GetBodyLength() const
{
    if (m_xmlParsed || m_error != nullptr)
        return 0;
    return m_bodyLength;
}

void CInetMsg::SetBody(char* body, uint32_t length)
{
    CORE_ASSERT(body != nullptr || length == 0);
    // The length is also kept in the signed m_contentLength, where -1 is the reset value, so it
    // must fit in 31 bits.
    CORE_ASSERT(length <= INT32_MAX);
    // The pointer is stored and no copy is made, so the buffer must last as long as the message
    // uses it.
    m_body = body;
    m_bodyLength = length;
    m_contentLength = static_cast<int32_t>(length);
    m_xmlParsed = false;
    m_xmlRoot = nullptr;
    m_bodyConsumed = false;
    DropRaw();
}

RapidXml::CXElem* CInetMsg::NewXmlDoc(const char* rootName)
{
    CORE_ASSERT(rootName != nullptr);
    const char* name = CopyText(rootName, StrLen(rootName));
    m_xmlRoot = m_pool.XmlNewDoc(name);
    // Marks the tree as the content, so GetXmlDoc returns it without parsing, while GetBody gives
    // null and GetBodyLength 0.
    m_xmlParsed = true;
    m_bodyConsumed = true;
    m_body = nullptr;
    m_bodyLength = 0;
    DropRaw();
    return m_xmlRoot;
}

RapidXml::CXElem* CInetMsg::GetXmlDoc()
{
    if (m_xmlParsed)
        return m_xmlRoot;
    // The body must end in a line feed, because that byte is given up for the terminator: "<a/>\n"
    // is parsed in place as "<a/>". Without it the body is left alone and can still be read
    // through GetBody.
    if (m_error != nullptr || m_state != STATE_COMPLETE || m_body == nullptr || m_bodyLength == 0 ||
        m_body[m_bodyLength - 1] != '\n')
        return nullptr;
    // Set before the outcome is known, so a failed parse is not tried again: later calls return
    // the null root.
    m_xmlParsed = true;
    m_bodyConsumed = true;
    m_body[m_bodyLength - 1] = '\0';
    m_xmlRoot = m_pool.XmlParseDoc(m_body);
    if (m_xmlRoot == nullptr) {
        // The text stays as it now is (for the log), its line feed restored.
        m_body[m_bodyLength - 1] = '\n';
        const char* pos = m_pool.GetErrorPos();
        // Positions are counted from 1: an error at the fourth byte, offset 3, is reported as char
        // 4. Without a position the report says char 1.
        const auto at = static_cast<uint32_t>(pos != nullptr ? pos - m_body + 1 : 1);
        char text[160];
        const size_t length = StrPrintf(text, sizeof(text), "Error (char %u): %s", at, m_pool.GetErrorText());
        m_error = CopyText(text, length);
    }
    return m_xmlRoot;
}

// --------------------------------------------------------------- headers

CInetMsg::Header* CInetMsg::NewHeader(const char* name, uint32_t nameLength)
{
    void* memory = m_pool.Alloc(sizeof(Header), false, alignof(Header));
    auto* header = new (memory) Header(&m_headers);
    // The name is copied because it may point at the caller's text or at a local code variable in
    // AddHeader.
    header->m_name = CopyText(name, nameLength);
    header->m_nameLength = nameLength;
    m_headers.InsertTail(header);
    return header;
}

void CInetMsg::AddValue(Header* header, const char* text, uint32_t length)
{
    void* memory = m_pool.Alloc(sizeof(HeaderValue), false, alignof(HeaderValue));
    auto* value = new (memory) HeaderValue(&header->m_values);
    // A null text is stored as an empty value, so m_text is never null for the code that joins or
    // splits it.
    value->m_text = CopyText(text != nullptr ? text : "", text != nullptr ? length : 0);
    value->m_length = text != nullptr ? length : 0;
    header->m_values.InsertTail(value);
    // The new value makes the joined text out of date; GetHeaderText builds it again when asked.
    header->m_joined = nullptr;
}

CInetMsg::Header* CInetMsg::FindStored(const char* name, uint32_t length) const
{
    for (Header* header = m_headers.Head(); header != nullptr; header = m_headers.Next(header)) {
        // Comparing lengths first rules out most names cheaply and keeps the loop below within
        // both texts. Only A-Z is folded, independent of the locale.
        if (header->m_nameLength != length)
            continue;
        uint32_t i = 0;
        for (; i < length; ++i) {
            char a = header->m_name[i];
            char b = name[i];
            if (a >= 'A' && a <= 'Z')
                a = static_cast<char>(a + 32);
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char>(b + 32);
            if (a != b)
                break;
        }
        if (i == length)
            return header;
    }
    return nullptr;
}

namespace {

// The name a header is stored under: the code of a known header with one,
// else the name as given.
void StoredName(const char* name, uint32_t length, const char** stored, uint32_t* storedLength, char* code)
{
    // "Content-Type", "content-type" and "C" are all stored as "c", so they share one entry. The
    // result may point at *code, which the caller must keep alive while it uses *stored.
    const InetHeaderDef* def = InetHeaderDefFind(name, static_cast<int32_t>(length));
    if (def->Code() != '\0') {
        *code = def->Code();
        *stored = code;
        *storedLength = 1;
    } else {
        *stored = name;
        *storedLength = length;
    }
}

uint32_t SizeOf(const char* text, int32_t length)
{
    if (text == nullptr)
        return 0;
    return length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(StrLen(text));
}

} // namespace

IInetHeader* CInetMsg::FirstHeader() const
{
    return m_headers.Head();
}

IInetHeader* CInetMsg::FindHeader(const char* name, int32_t length) const
{
    if (name == nullptr)
        return nullptr;
    const char* stored;
    uint32_t storedLength;
    char code;
    StoredName(name, SizeOf(name, length), &stored, &storedLength, &code);
    return FindStored(stored, storedLength);
}

IInetHeader* CInetMsg::FindHeaderCode(char code) const
{
    // The length 1 is essential, since a lone char has no terminator after it.
    return FindHeader(&code, 1);
}

IInetValue* CInetMsg::FirstValue(const char* name) const
{
    const IInetHeader* header = FindHeader(name);
    return header != nullptr ? header->FirstValue() : nullptr;
}

IInetValue* CInetMsg::FirstValueCode(char code) const
{
    const IInetHeader* header = FindHeaderCode(code);
    return header != nullptr ? header->FirstValue() : nullptr;
}

void CInetMsg::AddHeader(const char* name, const char* value, int32_t nameLength, int32_t valueLength)
{
    CORE_ASSERT(name != nullptr);
    const char* stored;
    uint32_t storedLength;
    char code;
    StoredName(name, SizeOf(name, nameLength), &stored, &storedLength, &code);
    // A repeated name does not make a second header: its value is added after those already there,
    // so the order of adding is kept.
    Header* header = FindStored(stored, storedLength);
    if (header == nullptr)
        header = NewHeader(stored, storedLength);
    AddValue(header, value, SizeOf(value, valueLength));
    DropRaw();
}

void CInetMsg::AddHeaderCode(char code, const char* value, int32_t valueLength)
{
    AddHeader(&code, value, 1, valueLength);
}

void CInetMsg::ClearHeaders()
{
    CoreListClear(&m_headers);
    DropRaw();
}

bool CInetMsg::RemoveHeader(const char* name, int32_t length)
{
    auto* header = static_cast<Header*>(FindHeader(name, length));
    if (header == nullptr)
        return false;
    // Only the link is undone; the header's memory stays in the pool until Reset or destruction.
    m_headers.Unlink(header);
    DropRaw();
    return true;
}

bool CInetMsg::RemoveHeaderCode(char code)
{
    return RemoveHeader(&code, 1);
}

void CInetMsg::RemoveHeaderValue(const char* name, IInetValue* value, int32_t length)
{
    auto* header = static_cast<Header*>(FindHeader(name, length));
    CORE_ASSERT(header != nullptr && value != nullptr);
    // Walks the header's own list, so a value of another header is caught by the assertion before
    // it could be unlinked from the wrong list.
    HeaderValue* found = header->m_values.Head();
    while (found != nullptr && found != value)
        found = header->m_values.Next(found);
    CORE_ASSERT_MSG(found != nullptr, "value belongs to header");
    header->m_values.Unlink(found);
    header->m_joined = nullptr;
    // A header that loses its last value goes too, so FindHeader does not return one without
    // values.
    if (header->m_values.IsEmpty())
        m_headers.Unlink(header);
    DropRaw();
}

void CInetMsg::RemoveHeaderValueCode(char code, IInetValue* value)
{
    RemoveHeaderValue(&code, value, 1);
}

namespace {

// Whether a value must be quoted when joined: a comma outside quotes or an
// unbalanced quote.
bool NeedsQuotes(const char* text, uint32_t length)
{
    bool quoted = false;
    for (uint32_t i = 0; i < length; ++i) {
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the string.
        if (quoted && text[i] == '\\' && i + 1 < length) {
            ++i;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ',' && !quoted) {
            return true;
        }
    }
    // Still being inside quotes at the end means an unbalanced quote, as in 5", which would
    // swallow the commas of the values that follow.
    return quoted;
}

void AppendQuoted(TFArray<char>* out, const char* text, uint32_t length)
{
    out->Add('"');
    for (uint32_t i = 0; i < length; ++i) {
        // Both characters get a backslash so that PartText, which drops it again, restores the
        // same text: a"b is written as "a\"b".
        if (text[i] == '"' || text[i] == '\\')
            out->Add('\\');
        out->Add(text[i]);
    }
    out->Add('"');
}

} // namespace

const char* CInetMsg::GetHeaderText(IInetHeader* header)
{
    CORE_ASSERT(header != nullptr);
    auto* own = static_cast<Header*>(header);
    if (own->m_joined != nullptr)
        return own->m_joined;
    TFArray<char> text(64);
    for (HeaderValue* value = own->m_values.Head(); value != nullptr; value = own->m_values.Next(value)) {
        if (value != own->m_values.Head())
            text.Add(',');
        // The values a,b and c are joined as "a,b",c so that the inner comma is not read as a
        // separator. A value whose own quotes are balanced goes in unchanged, and an empty one
        // leaves nothing between its commas.
        if (NeedsQuotes(value->m_text, value->m_length))
            AppendQuoted(&text, value->m_text, value->m_length);
        else if (value->m_length != 0)
            text.Add(value->m_text, value->m_length);
    }
    own->m_joined = CopyText(text.Ptr(), text.Count());
    return own->m_joined;
}

namespace {

void Trim(const char** start, const char** end)
{
    // Both loops test that the range is not empty first, so a text of blanks only ends as an empty
    // range and no byte outside it is read.
    while (*start < *end && IsBlank(**start))
        ++*start;
    while (*end > *start && IsBlank((*end)[-1]))
        --*end;
}

// The end of the run at p up to a stop byte outside quoted strings.
const char* RunTo(const char* p, const char* end, char stop)
{
    bool quoted = false;
    for (; p < end; ++p) {
        // In a="x;y";b with stop ';' the first semicolon is inside quotes and is passed over; the
        // run ends at the second. If no stop is found the result is end, which callers use as the
        // sign of the last piece.
        if (quoted && *p == '\\' && p + 1 < end)
            ++p;
        else if (*p == '"')
            quoted = !quoted;
        else if (*p == stop && !quoted)
            break;
    }
    return p;
}

} // namespace

// A trimmed text, unquoted when it begins with a quote (the quoted string
// up to its closing quote, escapes resolved), copied into the pool.
static const char* PartText(ITempHeap* heap, const char* start, const char* end, uint32_t* length)
{
    Trim(&start, &end);
    // Unquoting can only shorten the text, so the trimmed length plus the terminator is enough.
    auto* copy = static_cast<char*>(heap->Alloc(static_cast<size_t>(end - start) + 1, false, 1));
    uint32_t n = 0;
    if (start < end && *start == '"') {
        // Stops at the closing quote and drops what follows it; if there is none, the rest of the
        // text is taken. The range "a\"b" x gives a"b.
        for (const char* p = start + 1; p < end && *p != '"'; ++p) {
            if (*p == '\\' && p + 1 < end)
                ++p;
            copy[n++] = *p;
        }
    } else {
        for (const char* p = start; p < end; ++p)
            copy[n++] = *p;
    }
    copy[n] = '\0';
    *length = n;
    return copy;
}

void CInetMsg::SplitParts(HeaderValue* value)
{
    // Splitting happens once per value; later calls use the parts already in the list, so pointers
    // to them stay the same.
    if (value->m_split)
        return;
    value->m_split = true;
    const char* const end = value->m_text + value->m_length;
    const char* p = value->m_text;
    bool main = true;
    for (;;) {
        // In text/xml; charset=utf-8 the first run is the main part, kept without a name, and the
        // second gives the name charset with the value utf-8.
        const char* const stop = RunTo(p, end, ';');
        void* memory = m_pool.Alloc(sizeof(Part), true, alignof(Part));
        auto* part = new (memory) Part(&value->m_parts);
        if (main) {
            part->m_value = PartText(&m_pool, p, stop, &part->m_valueLength);
        } else {
            const char* const equals = RunTo(p, stop, '=');
            part->m_name = PartText(&m_pool, p, equals, &part->m_nameLength);
            // A piece without an equals sign, as b in "a;b", gets a name and no value, while "b="
            // gets an empty one.
            if (equals < stop)
                part->m_value = PartText(&m_pool, equals + 1, stop, &part->m_valueLength);
        }
        value->m_parts.InsertTail(part);
        main = false;
        // Tested after the part is added, so even an empty value has a main part, and a trailing
        // semicolon adds one last part with an empty name.
        if (stop >= end)
            break;
        p = stop + 1;
    }
}

IInetPart* CInetMsg::GetPart(IInetValue* value, const char* name)
{
    CORE_ASSERT(value != nullptr);
    auto* own = static_cast<HeaderValue*>(value);
    SplitParts(own);
    for (Part* part = own->m_parts.Head(); part != nullptr; part = own->m_parts.Next(part)) {
        // A null name asks for the main part, the one without a name. When a name occurs twice the
        // first is returned.
        if (name == nullptr ? part->m_name == nullptr
                            : part->m_name != nullptr && StrCmpN(part->m_name, name, -1) == 0)
            return part;
    }
    return nullptr;
}

const char* CInetMsg::GetPartText(IInetValue* value, const char* name)
{
    const IInetPart* part = GetPart(value, name);
    return part != nullptr ? part->Value() : nullptr;
}

int32_t CInetMsg::GetPartInt(IInetValue* value, const char* name, int32_t def)
{
    const IInetPart* part = GetPart(value, name);
    if (part == nullptr)
        return def;
    // The default is for a missing part only; a part that is there without a value gives 0.
    return part->Value() != nullptr ? StrToInt(part->Value(), nullptr, 0) : 0;
}

// ------------------------------------------------------------- XML rule

bool InetIsXmlBody(CInetMsg* msg, bool def)
{
    CORE_ASSERT(msg != nullptr);
    IInetValue* type = msg->FirstValueCode(INET_CONTENT_TYPE);
    // A content type decides alone: once there is one, neither the extension nor the default is
    // looked at. Only its main part counts, so a charset after the semicolon does not matter.
    if (type != nullptr) {
        const char* main = msg->GetPartText(type, nullptr);
        if (main == nullptr)
            return false;
        const size_t length = StrLen(main);
        // The length test keeps the pointer to the last four characters inside the text.
        // "image/svg+xml" passes by its ending.
        return StrCmpN(main, "application/xml", -1) == 0 || StrCmpN(main, "text/xml", -1) == 0 ||
               (length >= 4 && StrCmpN(main + length - 4, "+xml", -1) == 0);
    }
    const char* extension = msg->GetPathExtension(nullptr);
    // Any extension settles the matter, so a path ending in ".txt" gives false even when def is
    // true; def is used only when there is neither type nor extension.
    if (extension != nullptr)
        return StrCmpNI(extension, ".xml", -1) == 0;
    return def;
}
