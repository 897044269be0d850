// The message builder: a start line, header lines and an XML body written
// straight into chunked buffers, handed to the socket as a list of segments.
//
// The head goes into its own buffer (first block of 500 bytes inside the
// object, later blocks of 4000); the body is written with the XML writer
// the builder derives from (first block of 5000 bytes inside the object,
// later blocks of 50,000). Header positions are output offsets, so the
// Subject value can be stamped in place after the message was built.
//
// The builder can also turn a parsed CInetMsg back into an outgoing
// message, passing its received bytes through while they are unchanged or
// rewriting it from its fields. Misuse of the head's state machine is an
// assertion (requests are built by the library's own code); bad text in
// header names or values is logged and left out. A builder is used by one
// thread at a time and not written while its segments are in use.
#pragma once

#include "Services/InetMsg/InetMsg.h"
#include "Services/RapidXml/RapidXmlBuilder.h"

#include <cstdint>

class CInetMsgOut : public RapidXml::CXBuilderBase {
public:
    // Construction flags.
    enum : uint32_t {
        INET_OUT_BODY_ONLY = 1,    // only the body and its length come from the source
        INET_OUT_HTTP = 2,         // the HTTP form
        INET_OUT_HTTP_CHUNK = 4,   // the HTTP form, chunked
        INET_OUT_CHUNK = 8,        // the chunked form
    };
    // Head states.
    enum : uint32_t {
        HEAD_STARTLINE = 0,
        HEAD_HEADER = 1,
        HEAD_FIRST_VALUE = 2,
        HEAD_VALUE = 3,
    };
    // Flags.
    enum : uint32_t {
        FLAG_STARTLINE = 0x01,         // start line written
        FLAG_REQUEST = 0x02,           // a request (not a reply)
        HEADER_END_MARK = 0x04,        // head ended
        FLAG_RAW = 0x08,               // raw pass-through of the source pending
        FLAG_LENGTH_FROM_SOURCE = 0x10,
        FLAG_HTTP = 0x20,
        FLAG_CHUNK = 0x40,
        FLAG_BODY_FROM_SOURCE = 0x80,  // the body is the source's received body
    };

    // An empty builder of the form the flags give.
    explicit CInetMsgOut(uint32_t flags = 0);
    // A builder of the source message (see CopyFrom).
    CInetMsgOut(CInetMsg* source, uint32_t flags);
    ~CInetMsgOut() override;
    CInetMsgOut(const CInetMsgOut&) = delete;
    CInetMsgOut& operator=(const CInetMsgOut&) = delete;

    // Clears everything and sets the form; with a source, takes its body
    // (received bytes, or its document when the body was consumed) and,
    // unless INET_OUT_BODY_ONLY, its head (passed through while unchanged
    // and of the same form, else rewritten from its fields). The source
    // must outlive the builder's use of it.
    void CopyFrom(uint32_t flags, CInetMsg* source);
    // Empties head, body and writer; clears every flag and position.
    void Reset() override;
    // Copies another builder's state and output; its Content-Length line
    // (and the end of its head) is removed again so EndHead writes a fresh
    // one. A builder in raw pass-through is rebuilt from its source.
    void Clone(CInetMsgOut* other);

    // "P /protocol/command STS/1.0" (or "POST ... HTTP/1.1").
    void BeginRequest(const char* command, const char* protocol);
    // "method path version": a request; once, before any header.
    void WriteStartLine(const char* method, const char* path, const char* version = nullptr);
    // "version status reason": a reply (default reasons by status class).
    void WriteStatusLine(uint32_t status, const char* reason = nullptr, const char* version = nullptr);

    // Opens a header (known headers by full name in the HTTP form).
    void BeginHeader(const char* name, int32_t length = -1);
    void BeginHeaderCode(char code);
    // Adds a value (a second one only to a list header).
    void AddValue(const char* text, int32_t length = -1);
    void AddValueInt(int64_t number);
    // Adds a value, quoted when it holds "," or ";" outside quotes.
    void AddQuotedValue(const char* text, int32_t length = -1);
    // Adds ";name" and "=value" (quoted as needed) to the current value.
    void AddParam(const char* name, const char* value, int32_t nameLength = -1, int32_t valueLength = -1);
    // Closes the header (one without a value is removed again).
    void EndHeader();
    // One header with a decimal value.
    void WriteHeaderInt(char code, int64_t number);
    // The Subject value "SEQ[;timeout=T]" / "SEQ(R|r)[INDEX]", replaced in
    // place when written before.
    void WriteTransaction(uint32_t sequence, uint32_t timeout);
    void WriteReplyTransaction(uint32_t sequence, bool final, uint32_t index);
    // The Content-Range header "bytes FIRST-LAST/TOTAL"; once.
    void WriteContentRange(uint32_t first, uint32_t last, uint32_t total);
    // Ends the head: writes the Content-Length header (unless given) and
    // the blank line. The body must be complete.
    void EndHead();

    // Bytes of the head.
    uint32_t HeaderBytes() const;
    // Bytes of the whole message.
    uint32_t Bytes() const override;
    // Whether the message fits the parser's limits (head below 32,768 bytes,
    // body below 65,536); *nearLimit when either reaches 90 percent.
    bool CheckSize(bool* nearLimit) const;
    // The message as segments (head, then body); valid until the next
    // write. Requires the ended head.
    const Segment* GetMessageChunks(uint32_t* count);
    const Segment* GetChunks(uint32_t* count) override { return GetMessageChunks(count); }
    using RapidXml::CXBuilderBase::GetChunks;

    bool IsRequest() const { return (m_flags & FLAG_REQUEST) != 0; }
    bool IsHttp() const { return (m_flags & FLAG_HTTP) != 0; }
    bool IsChunk() const { return (m_flags & FLAG_CHUNK) != 0; }
    bool IsHeadEnded() const { return (m_flags & HEADER_END_MARK) != 0; }
    bool IsRawPassThrough() const { return (m_flags & FLAG_RAW) != 0; }
    // Whether a header with the code was written.
    bool HasHeader(char code) const;
    uint32_t GetHeadState() const { return m_headState; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetContentLength() const { return m_contentLength; }

    // Writes the head from the source's fields (start line, headers,
    // Subject) and ends it; false (nothing written) when the source has no
    // start line.
    bool WriteHeadFrom(CInetMsg* source);

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    void ClearState();
    void SetForm(uint32_t flags);
    void PrepareHead();
    void RewriteFromSource();
    void PutHead(const char* text, int32_t length = -1);
    void PutHeadQuoted(const char* text, uint32_t length, const char* separators);
    void ReplaceHeaderValue(const char* value, uint32_t length);
    void InsertSubject(const char* value, uint32_t length);
    void EraseHead(uint32_t offset, uint32_t count);
    uint32_t BodyBytes() const;
    uint32_t WrittenLength() const;

    CInetMsg* m_source = nullptr;
    uint32_t m_headState = HEAD_STARTLINE;
    const InetHeaderDef* m_openDef = nullptr;
    bool m_headerDropped = false;
    uint32_t m_flags = 0;
    uint32_t m_headerMask = 0;
    uint32_t m_contentLength = 0;
    uint32_t m_headerPos = kNone;
    uint32_t m_txnValuePos = kNone;
    uint32_t m_txnValueLength = 0;
    uint32_t m_lenPos = kNone;
    uint32_t m_lenLineLength = 0;
    ChunkedBuffer m_head;
    TFArray<Segment> m_segments{8};
    alignas(16) unsigned char m_headInline[500];
    alignas(16) unsigned char m_bodyInline[5000];
};
