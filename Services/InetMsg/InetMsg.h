// Text messages in the "STS/1.0" form (and the HTTP/1.1 form): the
// incremental parser CInetMsg with its headers, header values and parts,
// the body as text or XML document, and the related text helpers.
//
// Wire format: a start line (request "METHOD /path VERSION" or reply
// "VERSION STATUS REASON"), header lines "name: value" (one-letter codes in
// the compact form), a blank line, and as many body bytes as the length
// header gives. Every line of the head ends with CR LF.
//
// A message is fed the received bytes with Parse until it is complete,
// handled, then Reset for the next one. A head and body that arrive in one
// buffer are kept where they lie (the caller's buffer must stay valid and
// writable until the message is handled); pieces that span several
// arrivals are copied. Every string of a message lives in its chunked pool,
// so Reset frees everything at once. Received bytes are outside data: any
// malformed message fails Parse with an error text, never an assertion. A
// message is used by one thread at a time.
#pragma once

#include "Core/Collections/Array.h"
#include "Core/Collections/List.h"
#include "Services/InetMsg/InetHeader.h"
#include "Services/RapidXml/RapidXml.h"

#include <cstddef>
#include <cstdint>

class CInetMsgOut;

// Limits of the parser: a head still incomplete at this many bytes is
// rejected, and so is a content length above the body limit.
constexpr uint32_t INET_MAX_HEAD_BYTES = 32768;
constexpr uint32_t INET_MAX_BODY_BYTES = 65536;
// The longest request path (with query and fragment) and reply line.
constexpr uint32_t INET_MAX_PATH_CHARS = 2048;
constexpr uint32_t INET_MAX_STATUS_LINE_CHARS = 200;

// Character classes of InetUrlCharClass.
enum : uint8_t {
    INET_URL_UNRESERVED = 0x01,
    INET_URL_GEN_DELIM = 0x02,
    INET_URL_SUB_DELIM = 0x04,
    INET_URL_PATH = 0x08,        // path characters (RFC 3986 pchar)
    INET_URL_FORM_SAFE = 0x10,   // kept as they are by form encoding
};
// The class bits of every byte.
extern const uint8_t InetUrlCharClass[256];

// One part of a header value: the main value (no name) or a parameter.
class IInetPart {
public:
    virtual const char* Name() const = 0;       // null for the main value
    virtual uint32_t NameLength() const = 0;
    virtual const char* Value() const = 0;      // null for a parameter without "="
    virtual uint32_t ValueLength() const = 0;
    virtual IInetPart* Next() const = 0;        // the next part, or null
    virtual ~IInetPart() = default;
};

// One value of a header.
class IInetValue {
public:
    virtual const char* Text() const = 0;       // terminated
    virtual uint32_t Length() const = 0;
    virtual IInetValue* Next() const = 0;       // or null
    virtual IInetValue* Prev() const = 0;       // or null
    virtual ~IInetValue() = default;
};

// One header with its values.
class IInetHeader {
public:
    virtual const char* Name() const = 0;       // the code letter of a known header, else as received
    virtual uint32_t NameLength() const = 0;
    virtual IInetValue* FirstValue() const = 0;
    virtual IInetValue* LastValue() const = 0;
    virtual IInetHeader* Next() const = 0;      // the next header of the message, or null
    virtual ~IInetHeader() = default;
};

// A parsed (or built-in-place) message. Name lengths of -1 mean
// NUL-terminated. Texts returned stay valid until Reset.
class IInetMsg {
public:
    virtual ~IInetMsg() = default;
    // Path segments 0 and 1 ("" when missing).
    virtual const char* GetProtocol() const = 0;
    virtual const char* GetCommand() const = 0;
    // Makes the path "/protocol/command" (texts copied).
    virtual void SetProtocolCommand(const char* protocol, const char* command) = 0;
    // Transaction fields of the Subject header.
    virtual uint32_t GetSequence() const = 0;
    virtual uint32_t GetReplyIndex() const = 0;
    virtual bool IsFinalReply() const = 0;
    virtual bool IsReply() const = 0;
    virtual uint32_t GetTimeout() const = 0;
    virtual void SetSequence(uint32_t sequence) = 0;
    // The body parsed as XML (at most once): its root, or null (no error
    // when the body is empty or lacks the final line feed; else GetError
    // gives "Error (char N): message").
    virtual RapidXml::CXElem* GetXmlDoc() = 0;
    // The received body (null once GetXmlDoc parsed it, or after an error);
    // marks the body as consumed.
    virtual const char* GetBody() = 0;
    virtual uint32_t GetBodyLength() const = 0;
    // Replaces the body (kept by the caller) and the content length.
    virtual void SetBody(char* body, uint32_t length) = 0;
    // Replaces the document by one empty root element of that name.
    virtual RapidXml::CXElem* NewXmlDoc(const char* rootName) = 0;
    // Headers in order; by name (case-insensitive; a known full name finds
    // the header stored under its code); by code.
    virtual IInetHeader* FirstHeader() const = 0;
    virtual IInetHeader* FindHeader(const char* name, int32_t length = -1) const = 0;
    virtual IInetHeader* FindHeaderCode(char code) const = 0;
    // The first value of the header, or null.
    virtual IInetValue* FirstValue(const char* name) const = 0;
    virtual IInetValue* FirstValueCode(char code) const = 0;
    // All values joined by ",", a value quoted when it holds a comma outside
    // quotes or an unbalanced quote (cached).
    virtual const char* GetHeaderText(IInetHeader* header) = 0;
    // The part of a value with the name (exact), or for null the main value.
    virtual IInetPart* GetPart(IInetValue* value, const char* name) = 0;
    // Its text, or null.
    virtual const char* GetPartText(IInetValue* value, const char* name) = 0;
    // Its number (decimal, "0x" hexadecimal, leading-0 octal), or def.
    virtual int32_t GetPartInt(IInetValue* value, const char* name, int32_t def) = 0;
    // Appends a copied value to the header with the name, or creates it.
    virtual void AddHeader(const char* name, const char* value, int32_t nameLength = -1,
                           int32_t valueLength = -1) = 0;
    virtual void AddHeaderCode(char code, const char* value, int32_t valueLength = -1) = 0;
    virtual void ClearHeaders() = 0;
    // Removes a header; false when there is none.
    virtual bool RemoveHeader(const char* name, int32_t length = -1) = 0;
    virtual bool RemoveHeaderCode(char code) = 0;
    // Removes one value of the header (it must belong to it); the header
    // goes with its last value.
    virtual void RemoveHeaderValue(const char* name, IInetValue* value, int32_t length = -1) = 0;
    virtual void RemoveHeaderValueCode(char code, IInetValue* value) = 0;
    // Empties the message for the next one.
    virtual void Reset() = 0;
    // Reset, then Parse of exactly one whole message (anything else asserts).
    virtual void ParseWhole(char* data, uint32_t length) = 0;
    // Reset, then Parse of the chunks of a finished builder (asserts on failure).
    virtual void ParseOut(CInetMsgOut* builder) = 0;
    // Feeds received bytes: false on a parse error (GetError; Reset before
    // reuse); *used bytes belong to this message, *complete when it is whole.
    virtual bool Parse(bool* complete, uint32_t* used, char* data, uint32_t length) = 0;
    // The head-only part of Parse (*complete: the head is whole).
    virtual bool ParseHead(bool* complete, uint32_t* used, char* data, uint32_t length) = 0;
    // The error text, or null.
    virtual const char* GetError() const = 0;
    // Start line fields (null or 0 when absent).
    virtual const char* GetMethod() const = 0;
    // "/" and the escaped segments, query and fragment (cached).
    virtual const char* GetPath() = 0;
    virtual const char* GetPathSegment(uint32_t index) const = 0;   // null past the end
    virtual uint32_t GetPathSegmentCount() const = 0;
    // The last segment from its first "." (dot included), or def.
    virtual const char* GetPathExtension(const char* def) const = 0;
    virtual const char* GetQuery() const = 0;      // with "?", "" when absent
    virtual const char* GetFragment() const = 0;   // with "#", "" when absent
    virtual uint32_t GetStatus() const = 0;
    virtual const char* GetReason() const = 0;
    virtual const char* GetVersion() const = 0;
    virtual uint32_t GetMajorVersion() const = 0;
    virtual uint32_t GetMinorVersion() const = 0;
    virtual bool IsHttp() const = 0;
    // The message's pool, for the owner's temporary texts.
    virtual ITempHeap* GetHeap() = 0;
    // The content length, -1 while unknown.
    virtual int32_t GetContentLength() const = 0;
    virtual bool IsComplete() const = 0;
};

// The parser and message object (see IInetMsg for the operations).
class CInetMsg final : public IInetMsg {
public:
    // A message whose pool's first chunk of initialSize bytes lies in the
    // same allocation; later chunks hold chunkSize bytes. Free with delete.
    static CInetMsg* Create(uint32_t initialSize = 4096, uint32_t chunkSize = 16384);
    static void operator delete(void* block);

    class Header;
    class HeaderValue;
    class Part;

    ~CInetMsg() override;
    const char* GetProtocol() const override;
    const char* GetCommand() const override;
    void SetProtocolCommand(const char* protocol, const char* command) override;
    uint32_t GetSequence() const override { return m_sequence; }
    uint32_t GetReplyIndex() const override { return m_replyIndex; }
    bool IsFinalReply() const override { return (m_replyFlags & REPLY_FINAL) != 0; }
    bool IsReply() const override { return (m_replyFlags & REPLY_YES) != 0; }
    uint32_t GetTimeout() const override { return m_timeout; }
    void SetSequence(uint32_t sequence) override;
    RapidXml::CXElem* GetXmlDoc() override;
    const char* GetBody() override;
    uint32_t GetBodyLength() const override;
    void SetBody(char* body, uint32_t length) override;
    RapidXml::CXElem* NewXmlDoc(const char* rootName) override;
    IInetHeader* FirstHeader() const override;
    IInetHeader* FindHeader(const char* name, int32_t length = -1) const override;
    IInetHeader* FindHeaderCode(char code) const override;
    IInetValue* FirstValue(const char* name) const override;
    IInetValue* FirstValueCode(char code) const override;
    const char* GetHeaderText(IInetHeader* header) override;
    IInetPart* GetPart(IInetValue* value, const char* name) override;
    const char* GetPartText(IInetValue* value, const char* name) override;
    int32_t GetPartInt(IInetValue* value, const char* name, int32_t def) override;
    void AddHeader(const char* name, const char* value, int32_t nameLength = -1, int32_t valueLength = -1) override;
    void AddHeaderCode(char code, const char* value, int32_t valueLength = -1) override;
    void ClearHeaders() override;
    bool RemoveHeader(const char* name, int32_t length = -1) override;
    bool RemoveHeaderCode(char code) override;
    void RemoveHeaderValue(const char* name, IInetValue* value, int32_t length = -1) override;
    void RemoveHeaderValueCode(char code, IInetValue* value) override;
    void Reset() override;
    void ParseWhole(char* data, uint32_t length) override;
    void ParseOut(CInetMsgOut* builder) override;
    bool Parse(bool* complete, uint32_t* used, char* data, uint32_t length) override;
    bool ParseHead(bool* complete, uint32_t* used, char* data, uint32_t length) override;
    const char* GetError() const override { return m_error; }
    const char* GetMethod() const override { return m_method; }
    const char* GetPath() override;
    const char* GetPathSegment(uint32_t index) const override;
    uint32_t GetPathSegmentCount() const override { return m_segmentCount; }
    const char* GetPathExtension(const char* def) const override;
    const char* GetQuery() const override { return m_query != nullptr ? m_query : ""; }
    const char* GetFragment() const override { return m_fragment != nullptr ? m_fragment : ""; }
    uint32_t GetStatus() const override { return m_status; }
    const char* GetReason() const override { return m_reason; }
    const char* GetVersion() const override { return m_version; }
    uint32_t GetMajorVersion() const override { return m_majorVersion; }
    uint32_t GetMinorVersion() const override { return m_minorVersion; }
    bool IsHttp() const override;
    ITempHeap* GetHeap() override { return &m_pool; }
    int32_t GetContentLength() const override { return m_contentLength; }
    bool IsComplete() const override { return m_state == STATE_COMPLETE; }

    // For the builder and the log formatter: whether the start line was
    // read, whether it was a request, the received body whatever was read
    // of it, whether it was consumed (read or parsed), whether it was parsed
    // as XML and the document's root.
    bool HasStartLine() const { return m_version != nullptr; }
    bool IsRequest() const { return m_method != nullptr; }
    const char* BodyBytes() const { return m_body; }
    uint32_t BodyByteCount() const { return m_bodyLength; }
    bool IsBodyConsumed() const { return m_bodyConsumed; }
    bool IsXmlParsed() const { return m_xmlParsed; }
    RapidXml::CXElem* XmlRoot() const { return m_xmlRoot; }
    // The received text while it is unchanged: the head (and the body,
    // adjacent or not); false once anything was changed or consumed.
    bool GetRawText(const char** head, uint32_t* headBytes, const char** body, uint32_t* bodyBytes) const;
    // The total size of the received message (head plus body).
    uint32_t GetTotalSize() const { return m_totalSize; }

private:
    friend class CInetMsgParser;

    enum : uint32_t {
        REPLY_YES = 1,
        REPLY_FINAL = 2,
    };
    // Head and body states.
    enum : uint32_t {
        STATE_LINE = 0,
        STATE_CR = 1,
        STATE_LINE_START = 2,
        STATE_BLANK_CR = 3,
        STATE_HEAD_DONE = 4,
        STATE_BODY = 5,
        STATE_COMPLETE = 6,
        STATE_FAILED = 7,
    };

    CInetMsg(void* poolBlock, size_t poolBytes, uint32_t chunkSize);
    CInetMsg(const CInetMsg&) = delete;
    CInetMsg& operator=(const CInetMsg&) = delete;

    char* CopyText(const char* text, size_t length);
    void DropRaw() { m_headStart = nullptr; }
    Header* NewHeader(const char* name, uint32_t nameLength);
    void AddValue(Header* header, const char* text, uint32_t length);
    Header* FindStored(const char* name, uint32_t length) const;
    // Sets the parse error text of check number `line` at message offset
    // `offset`, shown with up to 50 of the bytes before it; returns false.
    bool Fail(uint32_t line, uint32_t offset, const char* before, uint32_t beforeBytes);
    bool AppendHead(const char* data, uint32_t length);
    bool HeadComplete(bool* complete, uint32_t* used, char* data, uint32_t count);
    bool ScanFail(uint32_t line, uint32_t index, const char* data);
    bool InterpretHead(char* head, uint32_t length);
    bool ParseBody(bool* complete, uint32_t* used, char* data, uint32_t length);
    void SplitParts(HeaderValue* value);

public:
    TLink m_link;   // the message may sit in one intrusive list

private:
    const char* m_version = nullptr;
    uint32_t m_minorVersion = 0;
    uint32_t m_majorVersion = 0;
    const char* m_method = nullptr;
    char* m_pathText = nullptr;          // GetPath's cache
    uint32_t m_segmentCount = 0;
    char** m_segments = nullptr;
    const char* m_query = nullptr;
    const char* m_fragment = nullptr;
    uint32_t m_status = 0;
    const char* m_reason = nullptr;
    uint32_t m_sequence = 0;
    uint32_t m_timeout = 0;
    uint32_t m_replyFlags = 0;
    uint32_t m_replyIndex = 0;
    RapidXml::CXParser m_pool;
    const char* m_error = nullptr;
    uint32_t m_state = STATE_LINE;
    uint32_t m_bodyReceived = 0;
    char* m_accum = nullptr;             // the head accumulated over several reads
    uint32_t m_accumSize = 0;
    bool m_accumInArray = false;
    TFArray<char> m_array{256};
    uint32_t m_totalSize = 0;
    const char* m_headStart = nullptr;   // the received head while unchanged
    uint32_t m_headBytes = 0;
    bool m_headInCaller = false;         // the head lies in the caller's buffer
    TList<Header> m_headers;
    RapidXml::CXElem* m_xmlRoot = nullptr;
    bool m_xmlParsed = false;
    bool m_bodyConsumed = false;
    bool m_lengthSeen = false;
    bool m_subjectSeen = false;
    char* m_body = nullptr;
    uint32_t m_bodyLength = 0;
    char* m_pendingBody = nullptr;
    int32_t m_contentLength = -1;
};

// Appends text with form-safe bytes kept, space as "+" and every other byte
// as "%" and two upper-case hexadecimal digits (length -1: NUL-terminated).
void InetFormEncode(TFArray<char>* buffer, const char* text, int32_t length = -1);
// Reads exactly "bytes FIRST-LAST/TOTAL" (decimal); false otherwise.
bool InetParseContentRange(const char* text, uint32_t* first, uint32_t* last, uint32_t* total);
// Writes "/protocol/command" with path escaping and, for a sequence other
// than 0, "#" and the sequence, then for a reply "R" (final) or "r" and the
// index when not 0; cut to size - 1 characters and terminated. Returns the
// length written.
size_t InetRouteText(char* buffer, size_t size, const char* command, const char* protocol, uint32_t sequence,
                     bool reply, bool final, uint32_t index);
// Appends path-escaped text: bytes outside the path characters become "%"
// and two upper-case hexadecimal digits.
void InetPathEscape(TFArray<char>* buffer, const char* text, size_t length);
// Whether the body counts as XML: by the Content-Type's main value
// ("application/xml", "text/xml", "...+xml"), else by a path extension of
// ".xml" (either case); def when neither decides.
bool InetIsXmlBody(CInetMsg* msg, bool def);
// Appends the text of a message for logs: the prefix line (when given),
// the error line (when any), a blank line, then the head rewritten from the
// message's fields and the body (XML re-formatted). A NUL is stored behind
// the end and not counted.
void InetMsgFormat(TFArray<char>* array, CInetMsg* msg, const char* prefix);
