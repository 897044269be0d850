// The XML writer and the chunked output builders it writes into.
//
// RapidXml::CXBuilderBase writes elements, attributes and text straight into
// a chunked buffer (or, as RapidXml::CXArrayBuilder, onto the end of a
// caller's growable array), escaping text as it goes; names of end tags are
// copied from the output itself. Every element line ends with a line feed.
// Misuse of the writer (a second top-level element, an end tag or attribute
// with nothing open, text before the first element) logs "RapidXml: <text>"
// at level 2 and puts the writer into a failed state in which every further
// call does nothing until Reset. A builder is used by one thread at a time.
#pragma once

#include "Core/Collections/Array.h"
#include "Services/ChunkedBuffer/ChunkedBuffer.h"

#include <cstddef>
#include <cstdint>

struct Uuid;

namespace RapidXml {

class CXElem;

// A byte sink that can copy from its own earlier output.
class IXBuilder {
public:
    virtual void PutChar(char c) = 0;                                  // appends one byte
    virtual void PutText(const char* text, int32_t length = -1) = 0;   // -1: NUL-terminated
    virtual void PutCopy(uint32_t offset, uint32_t count) = 0;         // appends an earlier range
    virtual uint32_t Bytes() const = 0;                                // bytes written
    virtual uint32_t Capacity() const = 0;                             // written plus free room
    virtual ~IXBuilder() = default;
    virtual void Reset() = 0;                                          // empties the output
};

} // namespace RapidXml

// The common base of chunked outputs.
class IChunkedBuilderBase {
protected:
    ~IChunkedBuilderBase() = default;
};

// Output read back as flat bytes or as segments for a gathering send.
class IChunkedBuilder : public IChunkedBuilderBase {
public:
    virtual void Reset() = 0;                                               // empties the output
    virtual uint32_t Bytes() const = 0;                                     // bytes written
    virtual void CopyOut(void* dest, uint32_t offset, uint32_t count) = 0;  // a range, flat
    virtual void CopyOut(void* dest, uint32_t count) = 0;                   // from the start
    virtual uint8_t* Flatten() = 0;                                         // the whole output in one piece
    // Segments of count bytes at offset, valid until the next write.
    virtual const Segment* GetChunks(uint32_t* segmentCount, uint32_t offset, uint32_t count) = 0;
    // Segments of the whole output, valid until the next write.
    virtual const Segment* GetChunks(uint32_t* segmentCount) = 0;
    virtual ~IChunkedBuilder() = default;
};

// Implements the byte sink I and IChunkedBuilder over one chunked buffer,
// owned (given first block and chunk size) or given by the owner.
template <class I>
class CChunkedBuilderBase : public I, public IChunkedBuilder {
public:
    // An owned buffer whose first block is firstBlock (firstSize bytes, may be
    // null) and whose later blocks hold chunkSize bytes.
    CChunkedBuilderBase(void* firstBlock, uint32_t firstSize, uint32_t chunkSize);
    // Writes into the owner's prepared buffer (kept by the owner).
    explicit CChunkedBuilderBase(ChunkedBuffer* given);
    CChunkedBuilderBase(const CChunkedBuilderBase&) = delete;
    CChunkedBuilderBase& operator=(const CChunkedBuilderBase&) = delete;
    ~CChunkedBuilderBase() override = default;

    void PutChar(char c) override;
    void PutText(const char* text, int32_t length = -1) override;
    void PutCopy(uint32_t offset, uint32_t count) override;
    uint32_t Bytes() const override;
    uint32_t Capacity() const override;
    void Reset() override;
    void CopyOut(void* dest, uint32_t offset, uint32_t count) override;
    void CopyOut(void* dest, uint32_t count) override;
    uint8_t* Flatten() override;
    const Segment* GetChunks(uint32_t* segmentCount, uint32_t offset, uint32_t count) override;
    const Segment* GetChunks(uint32_t* segmentCount) override;

    // The buffer written to.
    ChunkedBuffer* Buffer() const { return m_buffer; }
protected:
    // No buffer: a derived class that writes elsewhere overrides every
    // operation.
    CChunkedBuilderBase();

public:
    // Bytes in the buffer (whatever Bytes of a derived class reports).
    uint32_t BufferBytes() const { return ChunkedBufferGetCount(m_buffer); }

private:
    bool m_owned;
    ChunkedBuffer m_own;
    ChunkedBuffer* m_buffer;
};

namespace RapidXml {

// The XML writer over a chunked buffer.
class CXBuilderBase : public CChunkedBuilderBase<IXBuilder> {
public:
    // States of the writer.
    enum : uint32_t {
        XB_EMPTY = 0,        // nothing written
        XB_AFTER_END = 1,    // after an end tag
        XB_CONTENT = 2,      // in element content, after text
        XB_START_TAG = 3,    // in a start tag
        XB_ATTR_VALUE = 4,   // in an attribute value
        XB_FAILED = 5,
    };

    // Writes into an owned chunked buffer (first block, its size, chunk size).
    CXBuilderBase(void* firstBlock, uint32_t firstSize, uint32_t chunkSize);
    ~CXBuilderBase() override = default;

    // Empties the output and the writer's state.
    void Reset() override;

    // Opens an element: closes the parent's start tag, indents, writes "<name".
    void BeginElement(const char* name, int32_t length = -1);
    // Closes the open element ("/>" or its end tag) and the line.
    void EndElement();
    // Opens an attribute of the open start tag: ` name="`.
    void BeginAttribute(const char* name, int32_t length = -1);
    // Closes the open attribute value with its quote.
    void EndAttribute();
    // Writes escaped text (stops at a NUL byte) into content or a value.
    void WriteText(const char* text, int32_t length = -1);
    // Writes the number in signed decimal.
    void WriteTextInt(int64_t number);
    // Writes UTF-16 text converted to UTF-8.
    void WriteTextWide(const char16_t* text, int32_t length = -1);
    // Writes the bytes as Base64.
    void WriteTextBytes(const void* data, uint32_t count);
    // An attribute with a text value / a decimal value.
    void Attribute(const char* name, const char* value, int32_t valueLength = -1);
    void AttributeInt(const char* name, int64_t number);
    // An element holding the text (empty: the "/>" form).
    void Element(const char* name, const char* text, int32_t textLength = -1);
    void ElementWide(const char* name, const char16_t* text, int32_t textLength = -1);
    void ElementInt(const char* name, int64_t number);
    void ElementBytes(const char* name, const void* data, uint32_t count);
    // An element holding the UUID as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
    void ElementUuid(const char* name, const Uuid& uuid);
    // Writes a document element with its attributes, text and child
    // elements (without recursion, however deep).
    void WriteElement(CXElem* elem);
    // Spaces of indentation per nesting level (0: none).
    void SetIndent(uint32_t spaces) { m_indent = spaces; }

    // The writer's state (XB_...).
    uint32_t GetXmlState() const { return m_state; }
    // Whether the writer failed (and ignores calls until Reset).
    bool IsFailed() const { return m_state == XB_FAILED; }
    // The number of open elements.
    uint32_t Depth() const { return m_stack.Count(); }

protected:
    // Writes into the sink given by the derived class (no own buffer).
    CXBuilderBase();
    // The writer's position in its own output, for the names of end tags.
    virtual uint32_t WriterPos() const { return BufferBytes(); }
    // Clears the writer's state (not the output).
    void ResetWriter();

private:
    struct OpenName {
        uint32_t offset;
        uint32_t length;
    };

    void Fail(const char* text);
    void CloseAttribute();
    void Indent(uint32_t depth);
    void PutEscaped(const char* text, uint32_t length);

    uint32_t m_state = XB_EMPTY;
    uint32_t m_indent = 0;
    TFArray<OpenName> m_stack{32};
};

// The XML writer over the end of a caller's growable array; its offsets and
// byte counts start where the array ended at construction.
class CXArrayBuilder : public CXBuilderBase {
public:
    explicit CXArrayBuilder(TFArray<char>* array);
    ~CXArrayBuilder() override = default;

    void PutChar(char c) override;
    void PutText(const char* text, int32_t length = -1) override;
    void PutCopy(uint32_t offset, uint32_t count) override;
    uint32_t Bytes() const override;
    uint32_t Capacity() const override;
    void Reset() override;
    void CopyOut(void* dest, uint32_t offset, uint32_t count) override;
    void CopyOut(void* dest, uint32_t count) override;
    uint8_t* Flatten() override;
    const Segment* GetChunks(uint32_t* segmentCount, uint32_t offset, uint32_t count) override;
    const Segment* GetChunks(uint32_t* segmentCount) override;

protected:
    uint32_t WriterPos() const override { return Bytes(); }

private:
    TFArray<char>* m_array;
    uint32_t m_base;
    Segment m_segment{};
};

// Parses a copy of text (length bytes; -1: NUL-terminated) and appends the
// document written back with two spaces of indentation per level; when it
// does not parse, appends "Error (char N): message" (N counted from 1) and
// returns false. A NUL is stored behind the appended text, not counted.
bool XmlFormatText(TFArray<char>* array, const char* text, int32_t length = -1);
// Appends the element written the same way, and a NUL that is not counted.
void XmlElementText(TFArray<char>* array, CXElem* elem);

} // namespace RapidXml
