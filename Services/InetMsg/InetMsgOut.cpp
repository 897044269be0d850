// The message builder (see InetMsgOut.h), the parsing of a finished builder
// and the message text for logs.
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/InetMsg/InetMsgInt.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"

namespace {

// Builds a message in two chunked buffers, one for the head and one in the base class for the
// body, and hands both out as segments without joining them. The head advances by states: a start
// line, then headers that are opened, given values and closed, then EndHead, which settles the
// length and the blank line. A builder made from a received message can pass its bytes through
// untouched; a call that writes to the head turns this into a rewrite from the message's fields.
// ParseOut feeds a finished builder to the parser, and InetMsgFormat uses one to render a message
// for logs.
constexpr uint32_t kNearHead = INET_MAX_HEAD_BYTES * 9 / 10;   // 29,491
// CheckSize reports nearLimit from these sizes on; the integer division rounds down (589,824 / 10
// gives 58,982).
constexpr uint32_t kNearBody = INET_MAX_BODY_BYTES * 9 / 10;   // 58,982

// RFC 2616 token characters: visible ASCII except the separators.
bool IsTokenChar(unsigned char c)
{
    // This already drops control bytes, the space, DEL and everything above it, so the separator
    // list needs neither TAB nor space.
    if (c <= 32 || c >= 127)
        return false;
    for (const char* s = "()<>@,;:\\\"/[]?={}"; *s != '\0'; ++s) {
        if (c == static_cast<unsigned char>(*s))
            return false;
    }
    return true;
}

// Header-value characters: token characters, the separators and the space,
// and bytes 128-255; no control bytes, no TAB.
bool IsValueChar(unsigned char c)
{
    // CR, LF and NUL are among the refused control bytes, so a value that passes cannot end its
    // line early.
    return c >= 32 && c != 127;
}

// True for an empty text; callers that need at least one character test the size themselves, as
// BeginHeader and AddParam do.
bool AllOf(const char* text, uint32_t length, bool (*test)(unsigned char))
{
    for (uint32_t i = 0; i < length; ++i) {
        if (!test(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// A negative length means NUL-terminated text; null counts as empty whatever the length says.
uint32_t SizeOf(const char* text, int32_t length)
{
    if (text == nullptr)
        return 0;
    return length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(StrLen(text));
}

// Gives one text per hundred by testing in rising order: 404 fails the first three tests and gets
// "Bad Request", 503 gets "Server Error". Everything below 200, 0 included, is "Informational".
const char* DefaultReason(uint32_t status)
{
    if (status < 200)
        return "Informational";
    if (status < 300)
        return "OK";
    if (status < 400)
        return "Redirection";
    if (status < 500)
        return "Bad Request";
    return "Server Error";
}

// Translates the caller's option bits into the builder's own state bits. INET_OUT_BODY_ONLY has no
// state bit; CopyFrom reads it directly.
uint32_t FormFlags(uint32_t flags)
{
    uint32_t form = 0;
    if ((flags & CInetMsgOut::INET_OUT_HTTP) != 0)
        form |= CInetMsgOut::FLAG_HTTP;
    if ((flags & CInetMsgOut::INET_OUT_CHUNK) != 0)
        form |= CInetMsgOut::FLAG_CHUNK;
    if ((flags & CInetMsgOut::INET_OUT_HTTP_CHUNK) != 0)
        form |= CInetMsgOut::FLAG_HTTP | CInetMsgOut::FLAG_CHUNK;
    return form;
}

} // namespace

// ------------------------------------------------------------ life cycle

CInetMsgOut::CInetMsgOut(uint32_t flags) : CInetMsgOut(nullptr, flags) {}

// The head buffer must be set up before CopyFrom, whose ClearState clears it. The source is kept
// by pointer, so it must live as long as its body or raw text is passed through.
CInetMsgOut::CInetMsgOut(CInetMsg* source, uint32_t flags)
    : RapidXml::CXBuilderBase(m_bodyInline, sizeof(m_bodyInline), 50000)
{
    ChunkedBufferInit(&m_head, m_headInline, sizeof(m_headInline), 4000);
    CopyFrom(flags, source);
}

CInetMsgOut::~CInetMsgOut() = default;

// Returns both buffers and the head's bookkeeping to an empty builder. Positions become kNone
// because 0 is a valid offset in the head.
void CInetMsgOut::ClearState()
{
    RapidXml::CXBuilderBase::Reset();
    ChunkedBufferClear(&m_head);
    m_segments.SetCount(0);
    m_source = nullptr;
    m_headState = HEAD_STARTLINE;
    m_openDef = nullptr;
    m_headerDropped = false;
    m_flags = 0;
    m_headerMask = 0;
    m_contentLength = 0;
    m_headerPos = kNone;
    m_txnValuePos = kNone;
    m_txnValueLength = 0;
    m_lenPos = kNone;
    m_lenLineLength = 0;
}

// The form bits are cleared too, which leaves a plain STS builder; SetForm has to choose any other
// form again.
void CInetMsgOut::Reset()
{
    ClearState();
}

// Only adds form bits; it cannot take an HTTP builder back to the STS form.
void CInetMsgOut::SetForm(uint32_t flags)
{
    m_flags |= FormFlags(flags);
}

// Starts over from a source message. A body not yet consumed stays in the source and is passed
// through, with the head either raw or rewritten; a consumed one is written anew into the body
// buffer. A null source leaves an empty builder in the chosen form, and INET_OUT_BODY_ONLY leaves
// the head to the caller.
void CInetMsgOut::CopyFrom(uint32_t flags, CInetMsg* source)
{
    ClearState();
    SetForm(flags);
    m_source = source;
    if (source == nullptr)
        return;
    const bool bodyOnly = (flags & INET_OUT_BODY_ONLY) != 0;
    if (!source->IsBodyConsumed()) {
        // The received body is sent as it is, straight from the source.
        const int32_t length = source->GetContentLength();
        // An unknown length is -1 and must not turn into a huge unsigned count.
        m_contentLength = length > 0 ? static_cast<uint32_t>(length) : 0;
        m_flags |= FLAG_LENGTH_FROM_SOURCE | FLAG_BODY_FROM_SOURCE;
        if (bodyOnly)
            return;
        // The head counts as written and ended although m_head is empty: while FLAG_RAW is set,
        // Bytes and GetMessageChunks take it from the source.
        m_flags |= FLAG_STARTLINE | HEADER_END_MARK | FLAG_RAW;
        if (source->IsRequest())
            m_flags |= FLAG_REQUEST;
        const char* head;
        const char* body;
        uint32_t headBytes, bodyBytes;
        // The raw head is no use once the source was changed, or when source and builder differ in
        // form, as with an STS message sent by an HTTP builder. The body is passed through all the
        // same.
        if (!source->GetRawText(&head, &headBytes, &body, &bodyBytes) || source->IsHttp() != IsHttp())
            RewriteFromSource();
        return;
    }
    // The body goes in before the head, because WriteHeadFrom ends with EndHead, which takes the
    // content length from the body buffer.
    if (source->IsXmlParsed() && source->XmlRoot() != nullptr)
        WriteElement(source->XmlRoot());
    else if (source->BodyByteCount() != 0)
        PutText(source->BodyBytes(), static_cast<int32_t>(source->BodyByteCount()));
    if (!bodyOnly) {
        const bool written = WriteHeadFrom(source);
        CORE_ASSERT_MSG(written, "source has a start line");
    }
}

// Drops a pending raw pass-through: the head is written from the source's
// fields (the body stays the source's).
void CInetMsgOut::RewriteFromSource()
{
    CORE_ASSERT(m_source != nullptr);
    // FLAG_RAW must be off before WriteHeadFrom runs: the start line methods call PrepareHead,
    // which would otherwise come back here without end. The start line bit is cleared to satisfy
    // their assertions.
    m_flags &= ~(FLAG_RAW | FLAG_STARTLINE | HEADER_END_MARK | FLAG_REQUEST);
    ChunkedBufferClear(&m_head);
    m_headState = HEAD_STARTLINE;
    m_headerMask = 0;
    m_txnValuePos = kNone;
    m_lenPos = kNone;
    const bool written = WriteHeadFrom(m_source);
    CORE_ASSERT_MSG(written, "source has a start line");
}

// The head-writing methods call this before they look at states or positions, since the rewrite
// replaces the whole head and ends it. After that only changes that an ended head allows still
// work, such as WriteTransaction.
void CInetMsgOut::PrepareHead()
{
    if ((m_flags & FLAG_RAW) != 0)
        RewriteFromSource();
}

// Writes a complete head, EndHead included, from the fields of a message. Without a start line it
// returns false and writes nothing. A body kept in the buffer must already be there, since EndHead
// measures it.
bool CInetMsgOut::WriteHeadFrom(CInetMsg* source)
{
    CORE_ASSERT(source != nullptr);
    if (!source->HasStartLine())
        return false;
    if (source->IsRequest())
        WriteStartLine(source->GetMethod(), source->GetPath(), source->GetVersion());
    else
        WriteStatusLine(source->GetStatus(), source->GetReason(), source->GetVersion());
    for (IInetHeader* header = source->FirstHeader(); header != nullptr; header = header->Next()) {
        // An unknown name yields the default definition, so def can be used without a null test.
        const InetHeaderDef* def = InetHeaderDefFind(header->Name(), static_cast<int32_t>(header->NameLength()));
        // Length and transaction values are message fields, written below.
        if (def->Type() == TYP_LENGTH || def->Type() == TYP_TRANSACTION)
            continue;
        const bool list = def->Type() == TYP_MULTI;
        // A header without values writes nothing. In the STS form, values a and b give "name:a,b"
        // for a list header and the two lines "name:a" and "name:b" for any other.
        for (IInetValue* value = header->FirstValue(); value != nullptr;) {
            BeginHeader(header->Name(), static_cast<int32_t>(header->NameLength()));
            // A list header takes every value on one line; any other takes
            // one line per value.
            do {
                AddValue(value->Text(), static_cast<int32_t>(value->Length()));
                value = value->Next();
            } while (list && value != nullptr);
            EndHeader();
        }
    }
    // With sequence 0 either call leaves no Subject line, because the header is closed without a
    // value.
    if (source->IsReply())
        WriteReplyTransaction(source->GetSequence(), source->IsFinalReply(), source->GetReplyIndex());
    else
        WriteTransaction(source->GetSequence(), source->GetTimeout());
    EndHead();
    return true;
}

// Copies the other builder's bytes together with the positions and states that describe them. A
// finished head outside the chunk forms is reopened, so EndHead must be called again before the
// copy can be sent. The source message is shared by pointer, not copied.
void CInetMsgOut::Clone(CInetMsgOut* other)
{
    CORE_ASSERT(other != nullptr && other != this);
    const uint32_t ownLengthFlag = m_flags & FLAG_LENGTH_FROM_SOURCE;
    if ((other->m_flags & FLAG_RAW) != 0) {
        ClearState();
        // A raw builder has no head bytes to copy. Only its form and source bits are taken, and
        // the head is then written from the source, which also ends it.
        m_flags = (other->m_flags & (FLAG_HTTP | FLAG_CHUNK | FLAG_BODY_FROM_SOURCE | FLAG_LENGTH_FROM_SOURCE));
        m_source = other->m_source;
        m_contentLength = other->m_contentLength;
        RewriteFromSource();
        return;
    }
    ClearState();
    m_flags = (other->m_flags & ~FLAG_LENGTH_FROM_SOURCE) | ownLengthFlag;
    m_source = other->m_source;
    m_headState = other->m_headState;
    m_openDef = other->m_openDef;
    m_headerDropped = other->m_headerDropped;
    m_headerMask = other->m_headerMask;
    m_contentLength = other->m_contentLength;
    m_headerPos = other->m_headerPos;
    m_txnValuePos = other->m_txnValuePos;
    m_txnValueLength = other->m_txnValueLength;
    m_lenPos = other->m_lenPos;
    m_lenLineLength = other->m_lenLineLength;
    ChunkedBufferAppendRange(&m_head, &other->m_head, 0, ChunkedBufferGetCount(&other->m_head));
    ChunkedBufferAppendRange(Buffer(), other->Buffer(), 0, other->BufferBytes());
    if (m_lenPos != kNone) {
        // Besides dropping the line, this moves m_txnValuePos back when the Subject line came
        // after it.
        EraseHead(m_lenPos, m_lenLineLength);
        m_lenPos = kNone;
        // With the bit still set, BeginHeader would assert when EndHead writes the new
        // Content-Length line.
        m_headerMask &= ~(1u << (INET_CONTENT_LENGTH - 'a'));
    }
    if ((m_flags & HEADER_END_MARK) != 0 && !IsChunk()) {
        // Reopen the head so that EndHead writes the length and blank line.
        const uint32_t bytes = ChunkedBufferGetCount(&m_head);
        CORE_ASSERT(bytes >= 2);
        // The last two bytes are the CR LF of the blank line.
        ChunkedBufferTruncate(&m_head, bytes - 2);
        m_flags &= ~HEADER_END_MARK;
    }
}

// ------------------------------------------------------------ head output

void CInetMsgOut::PutHead(const char* text, int32_t length)
{
    const uint32_t size = SizeOf(text, length);
    if (size != 0)
        ChunkedBufferAppend(&m_head, text, size);
}

// Keeps the two remembered offsets valid by moving back those that lie behind the erased stretch.
// An offset equal to its start is left alone, which is why Clone resets m_lenPos itself.
void CInetMsgOut::EraseHead(uint32_t offset, uint32_t count)
{
    ChunkedBufferErase(&m_head, offset, count);
    if (m_txnValuePos != kNone && m_txnValuePos > offset)
        m_txnValuePos -= count;
    if (m_lenPos != kNone && m_lenPos > offset)
        m_lenPos -= count;
}

// The quoting rule: unquotable bytes give an empty quoted string; a value
// with a separator outside quoted stretches, or ending inside one,
// is written as a quoted string; anything else as it is.
void CInetMsgOut::PutHeadQuoted(const char* text, uint32_t length, const char* separators)
{
    // Tested first, because quotes cannot make a control byte acceptable. The value keeps its
    // place in the line as an empty string and its text goes only to the log.
    if (!AllOf(text, length, IsValueChar)) {
        CoreLogPrint(2, "InetMsgOut: unquotable content, %.*s", static_cast<int>(length), text);
        PutHead("\"\"", 2);
        return;
    }
    bool quoted = false;
    bool needQuotes = false;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (quoted) {
            // A backslash inside quotes shields the next byte, so an escaped quote does not end
            // the stretch.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (StrChrN(separators, c, STR_NO_LIMIT) != nullptr) {
            needQuotes = true;
        }
    }
    // With "," as the separator, a,b is written as "a,b" in quotes, while a text that arrives as
    // "a,b" with its quotes stays as it is. The text a"b leaves a stretch open and becomes "a\"b".
    if (!needQuotes && !quoted) {
        PutHead(text, static_cast<int32_t>(length));
        return;
    }
    ChunkedBufferAppendByte(&m_head, '"');
    for (uint32_t i = 0; i < length && text[i] != '\0'; ++i) {
        // Escaping keeps the final quote the first bare one after the opening quote.
        if (text[i] == '"' || text[i] == '\\')
            ChunkedBufferAppendByte(&m_head, '\\');
        ChunkedBufferAppendByte(&m_head, static_cast<uint8_t>(text[i]));
    }
    ChunkedBufferAppendByte(&m_head, '"');
}

// ------------------------------------------------------------ start line

void CInetMsgOut::BeginRequest(const char* command, const char* protocol)
{
    // InetRouteText cuts the path to 199 characters here. Sequence 0 leaves out the "#" part, as
    // the transaction travels in the Subject header.
    char path[200];
    InetRouteText(path, sizeof(path), command, protocol, 0, false, false, 0);
    WriteStartLine(IsHttp() ? "POST" : "P", path);
}

// Must come before any other head output; a second start line asserts. A null method is written as
// empty and a null version as that of the builder's form, but the path must not be null.
void CInetMsgOut::WriteStartLine(const char* method, const char* path, const char* version)
{
    PrepareHead();
    CORE_ASSERT(m_headState == HEAD_STARTLINE && (m_flags & FLAG_STARTLINE) == 0);
    CORE_ASSERT(path != nullptr);
    PutHead(method != nullptr ? method : "");
    PutHead(" ", 1);
    PutHead(path);
    PutHead(" ", 1);
    PutHead(version != nullptr ? version : IsHttp() ? "HTTP/1.1" : "STS/1.0");
    PutHead("\r\n", 2);
    m_flags |= FLAG_STARTLINE | FLAG_REQUEST;
    m_headState = HEAD_HEADER;
}

// The reply counterpart of WriteStartLine, under the same rule of one start line per message. An
// HTTP status must have three digits; the STS form takes any number.
void CInetMsgOut::WriteStatusLine(uint32_t status, const char* reason, const char* version)
{
    PrepareHead();
    CORE_ASSERT(m_headState == HEAD_STARTLINE && (m_flags & FLAG_STARTLINE) == 0);
    CORE_ASSERT(!IsHttp() || (status >= 100 && status <= 999));
    char number[16];
    const size_t length = StrPrintf(number, sizeof(number), "%u", status);
    PutHead(version != nullptr ? version : IsHttp() ? "HTTP/1.1" : "STS/1.0");
    PutHead(" ", 1);
    PutHead(number, static_cast<int32_t>(length));
    PutHead(" ", 1);
    PutHead(reason != nullptr ? reason : DefaultReason(status));
    PutHead("\r\n", 2);
    m_flags |= FLAG_STARTLINE;
    m_flags &= ~FLAG_REQUEST;
    m_headState = HEAD_HEADER;
}

// --------------------------------------------------------------- headers

bool CInetMsgOut::HasHeader(char code) const
{
    // Setting 0x20 turns a capital into its small letter. A character below 'a' wraps to a huge
    // unsigned number, so the one test against 26 refuses both sides of the alphabet.
    const unsigned bit = static_cast<unsigned>((code | 0x20) - 'a');
    return bit < 26 && (m_headerMask & (1u << bit)) != 0;
}

// Opens a header by writing its name and colon, and notes where it starts so that EndHeader can
// cut it off again. Chunk builders may write headers without a start line and also after the head
// has ended; any other builder only between the start line and EndHead.
void CInetMsgOut::BeginHeader(const char* name, int32_t length)
{
    PrepareHead();
    CORE_ASSERT(m_headState == HEAD_HEADER || (IsChunk() && m_headState == HEAD_STARTLINE));
    CORE_ASSERT_MSG((m_flags & HEADER_END_MARK) == 0 || IsChunk(), "header after the end of the head");
    CORE_ASSERT(name != nullptr);
    const uint32_t size = SizeOf(name, length);
    m_openDef = InetHeaderDefFind(name, static_cast<int32_t>(size));
    m_headerPos = ChunkedBufferGetCount(&m_head);
    m_headerDropped = false;
    if (IsHttp() && m_openDef != &InetDefaultHeaderDef) {
        // HTTP spells known headers out, so the code s goes out as "Subject: ". The STS form keeps
        // the name as the caller gave it.
        PutHead(m_openDef->Name());
    } else if (size != 0 && AllOf(name, size, IsTokenChar)) {
        PutHead(name, static_cast<int32_t>(size));
    } else {
        // The name is left out, and with it the whole header.
        CoreLogPrint(2, "InetMsgOut: invalid header text, %.*s", static_cast<int>(size), name);
        m_headerDropped = true;
    }
    if (!m_headerDropped)
        PutHead(IsHttp() ? ": " : ":");
    const char code = m_openDef->Code();
    if (code == INET_CONTENT_LENGTH && !m_headerDropped) {
        CORE_ASSERT_MSG(m_lenPos == kNone && !HasHeader(code), "one Content-Length header");
        // This marks the start of the line, while m_txnValuePos below marks the value behind the
        // name: Clone erases the length line whole, but a Subject value is replaced in place.
        m_lenPos = m_headerPos;
    }
    if (code == INET_SUBJECT && !m_headerDropped) {
        CORE_ASSERT_MSG(m_txnValuePos == kNone && !HasHeader(code), "one Subject header");
        m_txnValuePos = ChunkedBufferGetCount(&m_head);
    }
    m_headState = HEAD_FIRST_VALUE;
}

void CInetMsgOut::BeginHeaderCode(char code)
{
    // The address of a single char is not a terminated string, so the length of 1 is required.
    BeginHeader(&code, 1);
}

// Adds one value; only a list header may take several, joined by commas. An empty or null text
// still counts as a value and keeps the header, whereas a header closed without any value
// disappears.
void CInetMsgOut::AddValue(const char* text, int32_t length)
{
    CORE_ASSERT(m_headState == HEAD_FIRST_VALUE || m_headState == HEAD_VALUE);
    const bool list = m_openDef->Type() == TYP_MULTI;
    CORE_ASSERT_MSG(m_headState == HEAD_FIRST_VALUE || list, "second value of a single-valued header");
    const uint32_t size = SizeOf(text, length);
    if (text == nullptr)
        text = "";
    if (m_headerDropped) {
        // A dropped header still goes through its states, so that the caller's further AddValue
        // and AddParam calls pass their assertions.
        m_headState = HEAD_VALUE;
        return;
    }
    if (list) {
        if (m_headState == HEAD_VALUE)
            PutHead(",", 1);
        // Only a comma calls for quotes here, so a ready-made value such as a;q=1 keeps its
        // parameter.
        PutHeadQuoted(text, size, ",");
    } else {
        if (!AllOf(text, size, IsValueChar)) {
            CoreLogPrint(2, "InetMsgOut: invalid header text, %.*s", static_cast<int>(size), text);
            // The state stays HEAD_FIRST_VALUE, which makes EndHeader remove the whole header.
            return;
        }
        PutHead(text, static_cast<int32_t>(size));
    }
    m_headState = HEAD_VALUE;
}

void CInetMsgOut::AddValueInt(int64_t number)
{
    // The longest 64-bit number takes 20 characters with its sign.
    char text[32];
    const size_t length = StrPrintf(text, sizeof(text), "%lld", static_cast<long long>(number));
    AddValue(text, static_cast<int32_t>(length));
}

// Meant for plain text that may hold separators: x;y goes out in quotes, so its tail is not read
// as a parameter. Unlike AddValue it also quotes in single-valued headers, and there it turns
// unacceptable bytes into an empty quoted string instead of leaving the header out.
void CInetMsgOut::AddQuotedValue(const char* text, int32_t length)
{
    CORE_ASSERT(m_headState == HEAD_FIRST_VALUE || m_headState == HEAD_VALUE);
    CORE_ASSERT_MSG(m_headState == HEAD_FIRST_VALUE || m_openDef->Type() == TYP_MULTI,
                    "second value of a single-valued header");
    const uint32_t size = SizeOf(text, length);
    if (!m_headerDropped) {
        if (m_headState == HEAD_VALUE)
            PutHead(",", 1);
        PutHeadQuoted(text != nullptr ? text : "", size, ",;");
    }
    m_headState = HEAD_VALUE;
}

// Appends ";name=value" to the value just written, ";name" for a null value and ";name=" for an
// empty one. A value must come first. A name that is not a token costs only this parameter, not
// the header.
void CInetMsgOut::AddParam(const char* name, const char* value, int32_t nameLength, int32_t valueLength)
{
    CORE_ASSERT(m_headState == HEAD_VALUE);
    CORE_ASSERT(m_openDef->Type() == TYP_SINGLE || m_openDef->Type() == TYP_MULTI);
    CORE_ASSERT(name != nullptr);
    if (m_headerDropped)
        return;
    const uint32_t size = SizeOf(name, nameLength);
    if (size == 0 || !AllOf(name, size, IsTokenChar)) {
        CoreLogPrint(2, "InetMsgOut: invalid header text, %.*s", static_cast<int>(size), name);
        return;
    }
    PutHead(";", 1);
    PutHead(name, static_cast<int32_t>(size));
    if (value != nullptr) {
        PutHead("=", 1);
        PutHeadQuoted(value, SizeOf(value, valueLength), ",;");
    }
}

// Closes the open header: it either cuts the head back to m_headerPos or ends the line and records
// the header, then allows the next one to be opened.
void CInetMsgOut::EndHeader()
{
    CORE_ASSERT(m_headState == HEAD_FIRST_VALUE || m_headState == HEAD_VALUE);
    const char code = m_openDef->Code();
    if (m_headerDropped || m_headState == HEAD_FIRST_VALUE) {
        // No value: the header leaves no bytes.
        ChunkedBufferTruncate(&m_head, m_headerPos);
        // BeginHeader noted these positions for bytes that are now gone; for a dropped header it
        // did not set them.
        if (!m_headerDropped && code == INET_CONTENT_LENGTH)
            m_lenPos = kNone;
        if (!m_headerDropped && code == INET_SUBJECT)
            m_txnValuePos = kNone;
    } else {
        // Measured before the CR LF goes in, since only the value is replaced later;
        // m_lenLineLength below includes the line end.
        if (code == INET_SUBJECT)
            m_txnValueLength = ChunkedBufferGetCount(&m_head) - m_txnValuePos;
        PutHead("\r\n", 2);
        // Only headers with a code letter have a bit: 's' sets bit 18.
        if (code != '\0')
            m_headerMask |= 1u << (code - 'a');
        if (code == INET_CONTENT_LENGTH)
            m_lenLineLength = ChunkedBufferGetCount(&m_head) - m_lenPos;
        if ((m_flags & HEADER_END_MARK) != 0)
            PutHead("\r\n", 2);   // a trailer: a new blank line follows it
    }
    m_headerPos = kNone;
    m_openDef = nullptr;
    m_headerDropped = false;
    m_headState = HEAD_HEADER;
}

void CInetMsgOut::WriteHeaderInt(char code, int64_t number)
{
    BeginHeaderCode(code);
    AddValueInt(number);
    EndHeader();
}

// Swaps the Subject value in place and shifts the remembered length line when that comes later: a
// value growing from 1 to 3 bytes moves m_lenPos from 40 to 42.
void CInetMsgOut::ReplaceHeaderValue(const char* value, uint32_t length)
{
    ChunkedBufferReplace(&m_head, m_txnValuePos, m_txnValueLength, value, length);
    if (m_lenPos != kNone && m_lenPos > m_txnValuePos)
        m_lenPos = m_lenPos + length - m_txnValueLength;
    m_txnValueLength = length;
}

// A Subject line added to an ended head goes just before its blank line.
void CInetMsgOut::InsertSubject(const char* value, uint32_t length)
{
    const uint32_t end = ChunkedBufferGetCount(&m_head);
    CORE_ASSERT(end >= 2);
    const uint32_t at = end - 2;
    const char* name = IsHttp() ? "Subject: " : "s:";
    const auto nameLength = static_cast<uint32_t>(StrLen(name));
    // The three pieces go in at the same offset in reverse order, each pushing the earlier ones
    // back. The length line lies before this point, so m_lenPos stays right.
    ChunkedBufferInsert(&m_head, at, "\r\n", 2);
    ChunkedBufferInsert(&m_head, at, value, length);
    ChunkedBufferInsert(&m_head, at, name, nameLength);
    m_txnValuePos = at + nameLength;
    m_txnValueLength = length;
    m_headerMask |= 1u << (INET_SUBJECT - 'a');
}

// Sets a request's transaction, "7;timeout=500" or just "7" when the timeout is 0; sequence 0
// means no transaction. Depending on the head it replaces the Subject value already there, inserts
// a line into an ended head, or writes an ordinary header, so a finished message can be renumbered
// without being rebuilt.
void CInetMsgOut::WriteTransaction(uint32_t sequence, uint32_t timeout)
{
    char value[40] = "";
    size_t length = 0;
    if (sequence != 0) {
        length = timeout != 0 ? StrPrintf(value, sizeof(value), "%u;timeout=%u", sequence, timeout)
                              : StrPrintf(value, sizeof(value), "%u", sequence);
    }
    // For a raw builder this brings the source's Subject line into m_head, where the test below
    // can find it.
    PrepareHead();
    CORE_ASSERT(m_headState == HEAD_HEADER && !IsChunk());
    if (m_txnValuePos != kNone) {
        // With sequence 0 the line stays and only its value becomes empty.
        ReplaceHeaderValue(value, static_cast<uint32_t>(length));
    } else if (IsHeadEnded()) {
        if (length != 0)
            InsertSubject(value, static_cast<uint32_t>(length));
    } else {
        BeginHeaderCode(INET_SUBJECT);
        if (length != 0)
            AddValue(value, static_cast<int32_t>(length));
        EndHeader();
    }
}

// Works like WriteTransaction, but the value carries the reply mark: sequence 7 gives "7R" for a
// final reply and "7r2" for one that is not final and has index 2.
void CInetMsgOut::WriteReplyTransaction(uint32_t sequence, bool final, uint32_t index)
{
    char value[40] = "";
    size_t length = 0;
    if (sequence != 0) {
        length = index != 0 ? StrPrintf(value, sizeof(value), "%u%c%u", sequence, final ? 'R' : 'r', index)
                            : StrPrintf(value, sizeof(value), "%u%c", sequence, final ? 'R' : 'r');
    }
    PrepareHead();
    CORE_ASSERT(m_headState == HEAD_HEADER && !IsChunk());
    if (m_txnValuePos != kNone) {
        ReplaceHeaderValue(value, static_cast<uint32_t>(length));
    } else if (IsHeadEnded()) {
        if (length != 0)
            InsertSubject(value, static_cast<uint32_t>(length));
    } else {
        BeginHeaderCode(INET_SUBJECT);
        if (length != 0)
            AddValue(value, static_cast<int32_t>(length));
        EndHeader();
    }
}

void CInetMsgOut::WriteContentRange(uint32_t first, uint32_t last, uint32_t total)
{
    CORE_ASSERT_MSG(!HasHeader(INET_CONTENT_RANGE), "one Content-Range header");
    char value[48];
    const size_t length = StrPrintf(value, sizeof(value), "bytes %u-%u/%u", first, last, total);
    BeginHeaderCode(INET_CONTENT_RANGE);
    AddValue(value, static_cast<int32_t>(length));
    EndHeader();
}

// The number an explicit Content-Length line carries.
uint32_t CInetMsgOut::WrittenLength() const
{
    char line[64];
    // Cut to 63 bytes so that the terminator fits.
    const uint32_t count = m_lenLineLength < sizeof(line) - 1 ? m_lenLineLength : sizeof(line) - 1;
    ChunkedBufferCopyOut(&m_head, m_lenPos, count, line);
    line[count] = '\0';
    const char* colon = StrChrN(line, ':', STR_NO_LIMIT);
    CORE_ASSERT(colon != nullptr);
    return StrToUInt(colon + 1, nullptr, 10);
}

// Closes the head once the body is complete: it fixes the content length, writes it unless the
// caller did, and adds the blank line. A second call on an unchanged message outside the chunk
// forms adds nothing.
void CInetMsgOut::EndHead()
{
    PrepareHead();
    CORE_ASSERT(m_headState == HEAD_HEADER || (IsChunk() && m_headState == HEAD_STARTLINE));
    // A passed-through body is not in the buffer, so the length that CopyFrom took from the source
    // stands.
    if ((m_flags & FLAG_LENGTH_FROM_SOURCE) == 0)
        m_contentLength = BufferBytes();
    if (m_lenPos != kNone) {
        // A length line written by the caller is checked against the body, not corrected.
        CORE_ASSERT_MSG(WrittenLength() == m_contentLength, "Content-Length equals the body");
    } else if (!IsChunk()) {
        char number[16];
        const size_t length = StrPrintf(number, sizeof(number), "%u", m_contentLength);
        BeginHeaderCode(INET_CONTENT_LENGTH);
        AddValue(number, static_cast<int32_t>(length));
        EndHeader();
    } else if (!IsHttp()) {
        // The STS chunk form gets neither a length line nor a blank line; setting the mark here
        // keeps the test further down from writing one.
        m_flags |= HEADER_END_MARK;
    } else if ((m_flags & HEADER_END_MARK) == 0) {
        // The chunked HTTP form: one chunk holding the body, its size line
        // after the blank line and its CR LF after the body.
        if ((m_flags & FLAG_STARTLINE) != 0)
            PutHead("Transfer-Encoding: chunked\r\n");
        PutHead("\r\n", 2);
        m_flags |= HEADER_END_MARK;
        if (m_contentLength != 0 && (m_flags & FLAG_BODY_FROM_SOURCE) == 0) {
            char line[16];
            const size_t length = StrPrintf(line, sizeof(line), "%x\r\n", m_contentLength);
            PutHead(line, static_cast<int32_t>(length));
            PutText("\r\n", 2);
            m_contentLength += 2;
        }
    }
    if ((m_flags & HEADER_END_MARK) == 0)
        PutHead("\r\n", 2);
    m_flags |= HEADER_END_MARK;
}

// ----------------------------------------------------------------- sizes

uint32_t CInetMsgOut::BodyBytes() const
{
    if ((m_flags & FLAG_BODY_FROM_SOURCE) != 0)
        return m_source != nullptr ? m_source->BodyByteCount() : 0;
    return BufferBytes();
}

uint32_t CInetMsgOut::HeaderBytes() const
{
    // m_head is empty during a raw pass-through, so the head's size is the received total less the
    // body.
    if ((m_flags & FLAG_RAW) != 0)
        return m_source->GetTotalSize() - m_contentLength;
    return ChunkedBufferGetCount(&m_head);
}

uint32_t CInetMsgOut::Bytes() const
{
    if ((m_flags & FLAG_RAW) != 0)
        return m_source->GetTotalSize();
    if (IsHeadEnded())
        return HeaderBytes() + m_contentLength;
    // Before EndHead the sum does not include the length line and blank line it may still add.
    return HeaderBytes() + BodyBytes();
}

// Both sizes must stay strictly below the parser's limits: a body of 65,536 bytes does not fit,
// one of 65,535 fits and sets nearLimit. For a message that is too large nearLimit is false; the
// pointer may be null.
bool CInetMsgOut::CheckSize(bool* nearLimit) const
{
    const uint32_t head = HeaderBytes();
    const uint32_t body = IsHeadEnded() ? m_contentLength : BodyBytes();
    const bool fits = head < INET_MAX_HEAD_BYTES && body < INET_MAX_BODY_BYTES;
    if (nearLimit != nullptr)
        *nearLimit = fits && (head >= kNearHead || body >= kNearBody);
    return fits;
}

// Returns the whole message as pieces in sending order. The array belongs to the builder and is
// refilled by the next call. The pieces point into the builder's buffers or into the source, so
// neither may change while they are in use.
const Segment* CInetMsgOut::GetMessageChunks(uint32_t* count)
{
    CORE_ASSERT(count != nullptr);
    m_segments.SetCount(0);
    if ((m_flags & FLAG_RAW) != 0) {
        const char* head;
        const char* body;
        uint32_t headBytes, bodyBytes;
        if (m_source->GetRawText(&head, &headBytes, &body, &bodyBytes)) {
            // A head and body received in one buffer lie back to back and go out as a single
            // piece.
            if (bodyBytes != 0 && body == head + headBytes) {
                m_segments.Add(Segment{headBytes + bodyBytes, head});
            } else {
                m_segments.Add(Segment{headBytes, head});
                if (bodyBytes != 0)
                    m_segments.Add(Segment{bodyBytes, body});
            }
            *count = m_segments.Count();
            return m_segments.Ptr();
        }
        // The source changed since: write its head from its fields.
        RewriteFromSource();
    }
    CORE_ASSERT_MSG(IsHeadEnded(), "HEADER_END_MARK");
    // Catches body text that was added after EndHead had fixed the length.
    CORE_ASSERT_MSG(BodyBytes() == m_contentLength, "body size equals the content length");
    uint32_t n = 0;
    const Segment* segments = ChunkedBufferSegments(&m_head, &n, 0, ChunkedBufferGetCount(&m_head));
    m_segments.Add(segments, n);
    if ((m_flags & FLAG_BODY_FROM_SOURCE) != 0) {
        if (BodyBytes() != 0)
            m_segments.Add(Segment{BodyBytes(), m_source->BodyBytes()});
    } else {
        segments = ChunkedBufferSegments(Buffer(), &n, 0, BufferBytes());
        m_segments.Add(segments, n);
    }
    *count = m_segments.Count();
    return m_segments.Ptr();
}

// ------------------------------------------------- parsing a builder

void CInetMsg::ParseOut(CInetMsgOut* builder)
{
    CORE_ASSERT(builder != nullptr);
    // Reset empties the pool that the copies below go into, so the builder must not be one that
    // takes its bytes from this same message.
    Reset();
    uint32_t count = 0;
    const Segment* segments = builder->GetMessageChunks(&count);
    bool ok = count != 0;
    for (uint32_t i = 0; ok && i < count; ++i) {
        // The builder's bytes are copied: parsing rewrites what it parses.
        const uint32_t length = segments[i].length;
        char* copy = static_cast<char*>(m_pool.Alloc(length, false, 1));
        if (length != 0)
            CoreMemCopy(copy, segments[i].data, length);
        bool complete = false;
        uint32_t used = 0;
        // Each piece must be used up, and the message must become whole with the last piece, not
        // before it.
        ok = Parse(&complete, &used, copy, length) && used == length && complete == (i + 1 == count);
    }
    if (!ok)
        CORE_ASSERT_FAIL("false && \"unable to parse CInetMsgOut\"");
}

// ------------------------------------------------------ text for logs

void InetMsgFormat(TFArray<char>* array, CInetMsg* msg, const char* prefix)
{
    CORE_ASSERT(array != nullptr && msg != nullptr);
    // A builder in the message's own form writes the head again. The body goes in first, so the
    // length shown in the log is that of the body as logged, which can differ from the received
    // one after re-formatting.
    CInetMsgOut out(msg->IsHttp() ? uint32_t{CInetMsgOut::INET_OUT_HTTP} : 0u);
    TFArray<char> formatError(64);
    const bool hasHead = msg->HasStartLine();
    if (hasHead) {
        const char* body = msg->BodyBytes();
        const uint32_t bodyBytes = msg->BodyByteCount();
        if (msg->IsXmlParsed() && msg->XmlRoot() != nullptr) {
            TFArray<char> text(256);
            RapidXml::XmlElementText(&text, msg->XmlRoot());
            out.PutText(text.Ptr(), static_cast<int32_t>(text.Count()));
        } else if (bodyBytes != 0) {
            // With a Content-Range the body may be only a slice of a document, which would not
            // parse by itself. When neither type nor path decides, the body is tried as XML.
            const bool xml = msg->FindHeaderCode(INET_CONTENT_RANGE) == nullptr && InetIsXmlBody(msg, true);
            if (xml && !msg->IsXmlParsed()) {
                TFArray<char> text(256);
                if (RapidXml::XmlFormatText(&text, body, static_cast<int32_t>(bodyBytes))) {
                    out.PutText(text.Ptr(), static_cast<int32_t>(text.Count()));
                } else {
                    // On failure the array holds the error text instead of formatted XML; it is
                    // kept for the top of the output and the body is logged as received.
                    formatError.Add(text.Ptr(), text.Count());
                    out.PutText(body, static_cast<int32_t>(bodyBytes));
                }
            } else {
                out.PutText(body, static_cast<int32_t>(bodyBytes));
            }
        }
        // The result needs no test, as hasHead already stands for the start line it depends on.
        out.WriteHeadFrom(msg);
    }
    // The array may already hold earlier text; the count tells below whether a prefix or error
    // line was added, and so whether a blank line is due.
    const uint32_t start = array->Count();
    if (prefix != nullptr) {
        array->Add(prefix, static_cast<uint32_t>(StrLen(prefix)));
        array->Add("\r\n", 2);
    }
    // A formatting error takes the place of the message's own error, so at most one of them is
    // shown.
    if (formatError.Count() != 0) {
        array->Add(formatError.Ptr(), formatError.Count());
        array->Add("\r\n", 2);
    } else if (msg->GetError() != nullptr) {
        array->Add(msg->GetError(), static_cast<uint32_t>(StrLen(msg->GetError())));
        array->Add("\r\n", 2);
    }
    if (array->Count() != start)
        array->Add("\r\n", 2);
    // Without a start line only the prefix and the error text are written, no headers and no body.
    if (hasHead) {
        uint32_t count = 0;
        const Segment* segments = out.GetMessageChunks(&count);
        for (uint32_t i = 0; i < count; ++i)
            array->Add(static_cast<const char*>(segments[i].data), segments[i].length);
    }
    array->Add('\0');
    // Taking the NUL off the count lets a caller use the array as a C string and still append more
    // text over it.
    array->SetCount(array->Count() - 1);
}
