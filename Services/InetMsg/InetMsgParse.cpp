// The incremental message parser (see InetMsg.h).
//
// Head scanning runs a small state machine over every received byte (line
// ends, folded lines, control bytes, the head limit); once the blank line
// has arrived the whole head lies in one buffer (the caller's, or the
// accumulated copy) whose lines all end in CR LF, and the start line and
// headers are read from it. Every read stops at the CR of its line, so no
// read passes the head. Errors give the text "InetMsg {char N}: parsing
// error, line L, last char of {...}" where L names the failed check.
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgInt.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"

#include <new>

namespace {

// How many bytes before the failing one the error text shows.
constexpr uint32_t kErrorContext = 50;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// Reads decimal digits at *p (none: 0), saturating at UINT32_MAX.
uint32_t ReadNumber(const char** p)
{
    uint64_t value = 0;
    for (; IsDigit(**p); ++*p) {
        value = value * 10 + static_cast<uint32_t>(**p - '0');
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

bool StartsWith(const char* text, const char* literal)
{
    for (; *literal != '\0'; ++text, ++literal) {
        if (*text != *literal)
            return false;
    }
    return true;
}

// Bytes that end a path segment.
bool EndsSegment(char c)
{
    return c == '/' || c == '?' || c == '#' || c == '[' || c == ']' || c == ' ';
}

} // namespace

// Reads a complete head (lines ending in CR LF, then the blank line) into
// the message's fields.
class CInetMsgParser {
public:
    // head: length bytes ending with the blank line's CR LF.
    CInetMsgParser(CInetMsg* msg, const char* head, uint32_t length) : m_msg(msg), m_head(head)
    {
        CORE_ASSERT(length >= 4 && head[length - 2] == '\r' && head[length - 1] == '\n');
    }

    bool Run();

private:
    bool Fail(uint32_t line, const char* at)
    {
        const auto offset = static_cast<uint32_t>(at - m_head);
        return m_msg->Fail(line, offset, m_head, offset);
    }
    const char* LineEnd(const char* p) const
    {
        while (*p != '\r')
            ++p;
        return p;
    }
    bool ReadVersion(const char** cursor, const char** text, uint32_t* major, uint32_t* minor);
    bool ReplyLine(const char* p, const char* lineEnd, const char* version);
    bool RequestLine(const char* p, const char* lineEnd);
    bool ReadPath(const char** cursor);
    bool ReadSegment(const char** cursor, TFArray<char*>* segments, bool* dropped);
    bool HeaderLine(const char* line, const char* lineEnd);
    bool LengthValue(const char* p, const char* lineEnd);
    bool TransactionValue(const char* p, const char* lineEnd);
    bool ListValue(CInetMsg::Header* header, const char* p, const char* lineEnd);

    CInetMsg* m_msg;
    const char* m_head;
};

bool CInetMsgParser::Run()
{
    const char* lineEnd = LineEnd(m_head);
    const char* text;
    uint32_t major, minor;
    const char* p = m_head;
    if (ReadVersion(&p, &text, &major, &minor)) {
        if (!ReplyLine(p, lineEnd, text))
            return false;
        m_msg->m_version = text;
        m_msg->m_majorVersion = major;
        m_msg->m_minorVersion = minor;
    } else if (!RequestLine(m_head, lineEnd)) {
        return false;
    }
    // Header lines up to the blank line.
    for (const char* line = lineEnd + 2; *line != '\r'; line = lineEnd + 2) {
        lineEnd = LineEnd(line);
        if (!HeaderLine(line, lineEnd))
            return false;
    }
    return true;
}

// "STS/1.0" exactly, or "HTTP/1." and a decimal minor version.
bool CInetMsgParser::ReadVersion(const char** cursor, const char** text, uint32_t* major, uint32_t* minor)
{
    const char* p = *cursor;
    if (StartsWith(p, "STS/1.0")) {
        *text = "STS/1.0";
        *major = 1;
        *minor = 0;
        *cursor = p + 7;
        return true;
    }
    if (StartsWith(p, "HTTP/1.") && IsDigit(p[7])) {
        const char* q = p + 7;
        *minor = ReadNumber(&q);
        *major = 1;
        *text = m_msg->CopyText(p, static_cast<size_t>(q - p));
        *cursor = q;
        return true;
    }
    return false;
}

bool CInetMsgParser::ReplyLine(const char* p, const char* lineEnd, const char* version)
{
    if (*p != ' ')
        return Fail(1397, p);
    ++p;
    const uint32_t status = ReadNumber(&p);
    if (version[0] == 'H' && (status < 100 || status > 999))
        return Fail(1403, p);
    if (*p != ' ')
        return Fail(1405, p);
    ++p;
    if (lineEnd - m_head >= static_cast<ptrdiff_t>(INET_MAX_STATUS_LINE_CHARS))
        return Fail(1412, m_head + INET_MAX_STATUS_LINE_CHARS);
    m_msg->m_status = status;
    m_msg->m_reason = m_msg->CopyText(p, static_cast<size_t>(lineEnd - p));
    return true;
}

bool CInetMsgParser::RequestLine(const char* p, const char* lineEnd)
{
    const char* const method = p;
    while (*p >= 'A' && *p <= 'Z') {
        if (p - method == 10)
            return Fail(1429, p);
        ++p;
    }
    if (*p != ' ')
        return Fail(1426, p);
    const char* const methodText = m_msg->CopyText(method, static_cast<size_t>(p - method));
    ++p;
    if (!ReadPath(&p))
        return false;
    // The byte after the path is the separator and is not examined.
    ++p;
    const char* text;
    uint32_t major, minor;
    if (!ReadVersion(&p, &text, &major, &minor))
        return Fail(1524, p);
    if (p != lineEnd)
        return Fail(1526, p);
    m_msg->m_method = methodText;
    m_msg->m_version = text;
    m_msg->m_majorVersion = major;
    m_msg->m_minorVersion = minor;
    return true;
}

bool CInetMsgParser::ReadPath(const char** cursor)
{
    const char* p = *cursor;
    const char* const start = p;
    if (*p != '/')
        return Fail(1432, p);
    TFArray<char*> segments(16);
    bool dropped = false;
    while (*p == '/') {
        ++p;
        if (!ReadSegment(&p, &segments, &dropped))
            return false;
    }
    // A path that ends with a dropped segment, or has none, ends with an
    // empty one.
    if (dropped || segments.Count() == 0)
        segments.Add(m_msg->CopyText("", 0));
    const char* query = nullptr;
    const char* fragment = nullptr;
    if (*p == '?') {
        const char* const q = p;
        for (; *p != ' ' && *p != '#'; ++p) {
            if (*p == '\r')
                return Fail(1501, p);
        }
        query = m_msg->CopyText(q, static_cast<size_t>(p - q));
    }
    if (p - start > static_cast<ptrdiff_t>(INET_MAX_PATH_CHARS))
        return Fail(1505, p);
    if (*p == '#') {
        const char* const f = p;
        for (; *p != ' '; ++p) {
            if (*p == '\r')
                return Fail(1513, p);
        }
        fragment = m_msg->CopyText(f, static_cast<size_t>(p - f));
        if (p - start > static_cast<ptrdiff_t>(INET_MAX_PATH_CHARS))
            return Fail(1517, p);
    }
    auto** array = static_cast<char**>(m_msg->m_pool.Alloc(segments.Count() * sizeof(char*), false, alignof(char*)));
    for (uint32_t i = 0; i < segments.Count(); ++i)
        array[i] = segments[i];
    m_msg->m_segments = array;
    m_msg->m_segmentCount = segments.Count();
    m_msg->m_query = query;
    m_msg->m_fragment = fragment;
    *cursor = p;
    return true;
}

// One segment after its "/": checked, then decoded into the pool; "." is
// dropped, ".." is dropped with the segment before it (also when written
// with escapes, which stand for the same bytes). An escape of the byte 0 is
// refused like any other byte that has no place in a path: the segment
// could only be read cut short at it.
bool CInetMsgParser::ReadSegment(const char** cursor, TFArray<char*>* segments, bool* dropped)
{
    const char* p = *cursor;
    const char* const start = p;
    uint32_t decodedBytes = 0;
    while (!EndsSegment(*p)) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '%') {
            if (!IsHexDigit(p[1]) || !IsHexDigit(p[2]))
                return Fail(1453, p);
            if (p[1] == '0' && p[2] == '0')
                return Fail(1458, p);
            p += 3;
        } else if ((InetUrlCharClass[c] & INET_URL_PATH) != 0) {
            ++p;
        } else {
            return Fail(1458, p);
        }
        ++decodedBytes;
    }
    *cursor = p;
    auto* text = static_cast<char*>(m_msg->m_pool.Alloc(decodedBytes + 1, false, 1));
    uint32_t n = 0;
    for (const char* q = start; q < p;) {
        if (*q == '%') {
            text[n++] = static_cast<char>(StrHexValue(static_cast<unsigned char>(q[1])) * 16 +
                                          StrHexValue(static_cast<unsigned char>(q[2])));
            q += 3;
        } else {
            text[n++] = *q++;
        }
    }
    text[n] = '\0';
    if (n == 1 && text[0] == '.') {
        *dropped = true;
        return true;
    }
    if (n == 2 && text[0] == '.' && text[1] == '.') {
        if (segments->Count() != 0)
            segments->SetCount(segments->Count() - 1);
        *dropped = true;
        return true;
    }
    *dropped = false;
    segments->Add(text);
    return true;
}

bool CInetMsgParser::HeaderLine(const char* line, const char* lineEnd)
{
    const char* p = line;
    while (*p != ' ' && *p != '\t' && *p != ':' && *p != '\r')
        ++p;
    const char* const nameEnd = p;
    const auto nameLength = static_cast<uint32_t>(nameEnd - line);
    while (IsBlank(*p))
        ++p;
    if (*p != ':') {
        const char* colon = p;
        while (colon < lineEnd && *colon != ':')
            ++colon;
        return Fail(colon == lineEnd ? 1257 : 1261, p);
    }
    ++p;
    while (IsBlank(*p))
        ++p;
    const InetHeaderDef* def = InetHeaderDefFind(line, static_cast<int32_t>(nameLength));
    // This parser does not decode chunked or other transfer encodings, so
    // an HTTP message whose body length is not given by Content-Length
    // cannot be framed: it is rejected rather than read with no body.
    if (def->Code() == INET_TRANSFER_ENCODING && m_msg->IsHttp())
        return Fail(1530, line);
    switch (def->Type()) {
    case TYP_LENGTH:
        return LengthValue(p, lineEnd);
    case TYP_TRANSACTION:
        return TransactionValue(p, lineEnd);
    default:
        break;
    }
    const char code = def->Code();
    const char* const stored = code != '\0' ? &code : line;
    const uint32_t storedLength = code != '\0' ? 1 : nameLength;
    CInetMsg::Header* header = m_msg->FindStored(stored, storedLength);
    if (def->Type() == TYP_SINGLE) {
        if (header != nullptr) {
            CoreLogPrint(2, "InetMsg: duplicate header '%.*s'", static_cast<int>(nameLength), line);
            return true;
        }
        header = m_msg->NewHeader(stored, storedLength);
        m_msg->AddValue(header, p, static_cast<uint32_t>(lineEnd - p));
        return true;
    }
    if (header == nullptr)
        header = m_msg->NewHeader(stored, storedLength);
    return ListValue(header, p, lineEnd);
}

bool CInetMsgParser::LengthValue(const char* p, const char* lineEnd)
{
    if (m_msg->m_lengthSeen)
        return Fail(1270, p);
    const uint32_t length = ReadNumber(&p);
    while (IsBlank(*p))
        ++p;
    if (p != lineEnd)
        return Fail(1274, p);
    m_msg->m_lengthSeen = true;
    m_msg->m_contentLength = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    return true;
}

// "SEQUENCE[R|r[INDEX]]...[;param]...": a second Subject replaces the fields
// it carries, and its reply marks add to the earlier ones.
bool CInetMsgParser::TransactionValue(const char* p, const char* lineEnd)
{
    const uint32_t sequence = ReadNumber(&p);
    uint32_t flags = 0;
    bool hasIndex = false;
    uint32_t index = 0;
    while (*p == 'R' || *p == 'r') {
        flags |= CInetMsg::REPLY_YES;
        if (*p == 'R')
            flags |= CInetMsg::REPLY_FINAL;
        ++p;
        if (IsDigit(*p)) {
            index = ReadNumber(&p);
            hasIndex = true;
        }
    }
    bool hasTimeout = false;
    uint32_t timeout = 0;
    while (*p == ';') {
        ++p;
        if (StartsWith(p, "timeout=")) {
            p += 8;
            timeout = ReadNumber(&p);
            hasTimeout = true;
        }
        while (*p != ';' && *p != '\r')
            ++p;
    }
    if (*p != '\r')
        return Fail(1287, p);
    if (p != lineEnd || p[1] != '\n')
        return Fail(1307, p);
    m_msg->m_sequence = sequence;
    m_msg->m_replyFlags |= flags;
    if (hasIndex)
        m_msg->m_replyIndex = index;
    if (hasTimeout)
        m_msg->m_timeout = timeout;
    m_msg->m_subjectSeen = true;
    return true;
}

// A comma-separated list: quoted items are unquoted, raw items run to the
// next comma outside quoted strings; every item is one value.
bool CInetMsgParser::ListValue(CInetMsg::Header* header, const char* p, const char* lineEnd)
{
    TFArray<char> item(64);
    for (;;) {
        while (IsBlank(*p))
            ++p;
        const char* const itemStart = p;
        bool done = false;
        if (*p == '"') {
            item.SetCount(0);
            const char* q = p + 1;
            for (; *q != '"'; ++q) {
                if (q == lineEnd)
                    return Fail(1346, q);
                if (*q == '\\') {
                    ++q;
                    if (q == lineEnd)
                        return Fail(1352, q);
                }
                item.Add(*q);
            }
            ++q;
            while (IsBlank(*q))
                ++q;
            if (*q == ',' || q == lineEnd) {
                m_msg->AddValue(header, item.Ptr() != nullptr ? item.Ptr() : "", item.Count());
                p = q;
                done = true;
            }
        }
        if (!done) {
            // Raw text (a quoted string followed by other text is raw too).
            p = itemStart;
            while (p != lineEnd && *p != ',') {
                if (*p == '"') {
                    for (++p; *p != '"'; ++p) {
                        if (p == lineEnd)
                            return Fail(1367, p);
                        if (*p == '\\' && p + 1 != lineEnd)
                            ++p;
                    }
                }
                ++p;
            }
            m_msg->AddValue(header, itemStart, static_cast<uint32_t>(p - itemStart));
        }
        if (p == lineEnd)
            return true;
        ++p;   // the comma
    }
}

// ------------------------------------------------------------- messages

bool CInetMsg::Fail(uint32_t line, uint32_t offset, const char* before, uint32_t beforeBytes)
{
    char head[96];
    const size_t length =
        StrPrintf(head, sizeof(head), "InetMsg {char %u}: parsing error, line %u, last char of {", offset, line);
    TFArray<char> text(256);
    text.Add(head, static_cast<uint32_t>(length));
    const uint32_t shown = beforeBytes < kErrorContext ? beforeBytes : kErrorContext;
    if (shown != 0)
        InetFormEncode(&text, before + beforeBytes - shown, static_cast<int32_t>(shown));
    text.Add('}');
    m_error = CopyText(text.Ptr(), text.Count());
    m_state = STATE_FAILED;
    return false;
}

// A failure while scanning byte index of data: the bytes before it lie at
// the end of the accumulated head and in data.
bool CInetMsg::ScanFail(uint32_t line, uint32_t index, const char* data)
{
    char before[kErrorContext];
    const uint32_t fromData = index < kErrorContext ? index : kErrorContext;
    const uint32_t room = kErrorContext - fromData;
    const uint32_t fromAccum = m_accumSize < room ? m_accumSize : room;
    if (fromAccum != 0)
        CoreMemCopy(before, m_accum + m_accumSize - fromAccum, fromAccum);
    if (fromData != 0)
        CoreMemCopy(before + fromAccum, data + index - fromData, fromData);
    return Fail(line, m_accumSize + index, before, fromAccum + fromData);
}

// Appends received head bytes: the first piece goes into the pool, later
// pieces grow it there, or in the growable array once it cannot grow.
bool CInetMsg::AppendHead(const char* data, uint32_t length)
{
    if (length == 0)
        return true;
    if (m_accum == nullptr) {
        m_accum = static_cast<char*>(m_pool.Alloc(length, false, 1));
        CoreMemCopy(m_accum, data, length);
    } else if (!m_accumInArray && m_pool.GrowLast(m_accum, m_accumSize, size_t{m_accumSize} + length)) {
        CoreMemCopy(m_accum + m_accumSize, data, length);
    } else {
        if (!m_accumInArray) {
            m_array.SetCount(0);
            m_array.Add(m_accum, m_accumSize);
            m_accumInArray = true;
        }
        m_array.Add(data, length);
        m_accum = m_array.Ptr();
    }
    m_accumSize += length;
    return true;
}

bool CInetMsg::ParseHead(bool* complete, uint32_t* used, char* data, uint32_t length)
{
    CORE_ASSERT(complete != nullptr && used != nullptr);
    CORE_ASSERT(data != nullptr || length == 0);
    *complete = false;
    *used = 0;
    if (m_state == STATE_FAILED)
        return false;
    if (m_state >= STATE_HEAD_DONE)
        return Fail(1052, m_headBytes, nullptr, 0);
    for (uint32_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case STATE_LINE:
            if (c == '\r')
                m_state = STATE_CR;
            else if (c < 32 && c != '\t')
                return ScanFail(987, i, data);
            break;
        case STATE_CR:
            if (c != '\n')
                return ScanFail(995, i, data);
            m_state = STATE_LINE_START;
            break;
        case STATE_LINE_START:
            if (c == '\r') {
                m_state = STATE_BLANK_CR;
            } else if (c == ' ' || c == '\t') {
                // A folded line: the CR LF before it become two spaces.
                for (uint32_t back = 1; back <= 2; ++back) {
                    if (i >= back)
                        data[i - back] = ' ';
                    else
                        m_accum[m_accumSize - (back - i)] = ' ';
                }
                m_state = STATE_LINE;
            } else if (c < 32) {
                return ScanFail(1018, i, data);
            } else {
                m_state = STATE_LINE;
            }
            break;
        default:   // STATE_BLANK_CR
            if (c != '\n')
                return ScanFail(1029, i, data);
            return HeadComplete(complete, used, data, i + 1);
        }
        if (m_accumSize + i + 1 >= INET_MAX_HEAD_BYTES)
            return ScanFail(1057, i, data);
    }
    AppendHead(data, length);
    *used = length;
    return true;
}

bool CInetMsg::HeadComplete(bool* complete, uint32_t* used, char* data, uint32_t count)
{
    char* head;
    if (m_accumSize == 0) {
        head = data;
        m_headInCaller = true;
    } else {
        AppendHead(data, count);
        head = m_accum;
        m_headInCaller = false;
    }
    m_headStart = head;
    m_headBytes = m_accumSize != 0 ? m_accumSize : count;
    if (!CInetMsgParser(this, head, m_headBytes).Run())
        return false;
    if (!m_lengthSeen)
        m_contentLength = 0;
    if (m_contentLength > static_cast<int32_t>(INET_MAX_BODY_BYTES))
        return Fail(949, m_headBytes, head, m_headBytes);
    m_state = STATE_HEAD_DONE;
    *complete = true;
    *used = count;
    return true;
}

bool CInetMsg::ParseBody(bool* complete, uint32_t* used, char* data, uint32_t length)
{
    *complete = false;
    *used = 0;
    const auto contentLength = static_cast<uint32_t>(m_contentLength);
    if (m_state == STATE_HEAD_DONE) {
        m_totalSize = m_headBytes + contentLength;
        m_state = STATE_BODY;
        m_bodyReceived = 0;
        if (length >= contentLength) {
            // The whole body is here: it is used where it lies.
            m_body = contentLength != 0 ? data : nullptr;
            m_bodyLength = contentLength;
            m_state = STATE_COMPLETE;
            *used = contentLength;
            *complete = true;
            return true;
        }
        if (m_accumInArray) {
            // The body follows the head in the array, so both stay together.
            m_array.SetCount(m_headBytes + contentLength + 1);
            m_accum = m_array.Ptr();
            m_headStart = m_accum;
            m_pendingBody = m_accum + m_headBytes;
        } else {
            m_pendingBody = static_cast<char*>(m_pool.Alloc(size_t{contentLength} + 1, false, 1));
        }
    } else if (m_state != STATE_BODY) {
        return Fail(1147, m_totalSize, nullptr, 0);
    }
    const uint32_t wanted = contentLength - m_bodyReceived;
    const uint32_t take = length < wanted ? length : wanted;
    if (take != 0)
        CoreMemCopy(m_pendingBody + m_bodyReceived, data, take);
    m_bodyReceived += take;
    *used = take;
    if (m_bodyReceived == contentLength) {
        m_pendingBody[contentLength] = '\0';
        m_body = m_pendingBody;
        m_bodyLength = contentLength;
        m_state = STATE_COMPLETE;
        *complete = true;
    }
    return true;
}

bool CInetMsg::Parse(bool* complete, uint32_t* used, char* data, uint32_t length)
{
    CORE_ASSERT(complete != nullptr && used != nullptr);
    CORE_ASSERT(data != nullptr || length == 0);
    *complete = false;
    *used = 0;
    if (m_state == STATE_FAILED)
        return false;
    uint32_t taken = 0;
    if (m_state < STATE_HEAD_DONE) {
        bool headDone;
        if (!ParseHead(&headDone, &taken, data, length))
            return false;
        if (!headDone) {
            *used = taken;
            return true;
        }
    }
    bool done;
    uint32_t bodyUsed;
    if (!ParseBody(&done, &bodyUsed, length != 0 ? data + taken : data, length - taken))
        return false;
    *used = taken + bodyUsed;
    *complete = done;
    // A head left in the caller's buffer does not outlive this call unless
    // the message completed in it.
    if (!done && m_headInCaller) {
        m_headStart = nullptr;
        m_headInCaller = false;
    }
    return true;
}

void CInetMsg::ParseWhole(char* data, uint32_t length)
{
    Reset();
    bool complete = false;
    uint32_t used = 0;
    const bool parsed = Parse(&complete, &used, data, length);
    CORE_ASSERT(parsed && complete && used == length);
}
