// The XML writer and its output builders (see RapidXmlBuilder.h).
#include "Services/RapidXml/RapidXmlBuilder.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Basics/Uuid.h"
#include "Core/Platform/Common/Log.h"
#include "Services/Base64/Base64.h"
#include "Services/RapidXml/RapidXml.h"

// ------------------------------------------------------- chunked builder

template <class I>
CChunkedBuilderBase<I>::CChunkedBuilderBase(void* firstBlock, uint32_t firstSize, uint32_t chunkSize)
    : m_owned(true), m_buffer(&m_own)
{
    // m_buffer already holds the address of the member m_own, so it is tied to this object; a
    // memberwise copy would keep pointing into its source, which is why copying is deleted.
    ChunkedBufferInit(&m_own, firstBlock, firstSize, chunkSize);
}

template <class I>
CChunkedBuilderBase<I>::CChunkedBuilderBase(ChunkedBuffer* given) : m_owned(false), m_buffer(given)
{
    CORE_ASSERT(given != nullptr);
}

// m_buffer points at m_own, but ChunkedBufferInit has not run on it, so no base operation may
// touch the buffer. CXArrayBuilder relies on this constructor and overrides the sink and read-back
// operations, as well as WriterPos, whose default reads this buffer.
template <class I>
CChunkedBuilderBase<I>::CChunkedBuilderBase() : m_owned(false), m_buffer(&m_own)
{
}

template <class I>
void CChunkedBuilderBase<I>::PutChar(char c)
{
    ChunkedBufferAppendByte(m_buffer, static_cast<uint8_t>(c));
}

template <class I>
void CChunkedBuilderBase<I>::PutText(const char* text, int32_t length)
{
    // Any negative length, not just -1, selects the NUL-terminated form.
    ChunkedBufferAppend(m_buffer, text, length < 0 ? STR_NO_LIMIT : static_cast<size_t>(length));
}

template <class I>
void CChunkedBuilderBase<I>::PutCopy(uint32_t offset, uint32_t count)
{
    // Source and destination are the same buffer; offset counts from the start of the output
    // written so far.
    ChunkedBufferAppendRange(m_buffer, m_buffer, offset, count);
}

template <class I>
uint32_t CChunkedBuilderBase<I>::Bytes() const
{
    return ChunkedBufferGetCount(m_buffer);
}

template <class I>
uint32_t CChunkedBuilderBase<I>::Capacity() const
{
    return ChunkedBufferGetCount(m_buffer) + ChunkedBufferGetRoom(m_buffer);
}

template <class I>
void CChunkedBuilderBase<I>::Reset()
{
    ChunkedBufferClear(m_buffer);
}

template <class I>
void CChunkedBuilderBase<I>::CopyOut(void* dest, uint32_t offset, uint32_t count)
{
    ChunkedBufferCopyOut(m_buffer, offset, count, dest);
}

template <class I>
void CChunkedBuilderBase<I>::CopyOut(void* dest, uint32_t count)
{
    ChunkedBufferCopyOut(m_buffer, 0, count, dest);
}

template <class I>
uint8_t* CChunkedBuilderBase<I>::Flatten()
{
    return ChunkedBufferFlatten(m_buffer);
}

template <class I>
const Segment* CChunkedBuilderBase<I>::GetChunks(uint32_t* segmentCount, uint32_t offset, uint32_t count)
{
    return ChunkedBufferSegments(m_buffer, segmentCount, offset, count);
}

template <class I>
const Segment* CChunkedBuilderBase<I>::GetChunks(uint32_t* segmentCount)
{
    return ChunkedBufferSegments(m_buffer, segmentCount, 0, ChunkedBufferGetCount(m_buffer));
}

// The member bodies exist only in this source file, so other files can link only against the
// instantiations made here. A builder over another sink type needs its own line.
template class CChunkedBuilderBase<RapidXml::IXBuilder>;

namespace RapidXml {

namespace {

// Null text counts as 0 whatever length says. Otherwise a non-negative length is taken as given,
// without looking for a NUL: "abc" gives 3 with -1 and 2 with 2.
uint32_t Length(const char* text, int32_t length)
{
    if (text == nullptr)
        return 0;
    return length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(StrLen(text));
}

} // namespace

// ------------------------------------------------------------ XML writer

CXBuilderBase::CXBuilderBase(void* firstBlock, uint32_t firstSize, uint32_t chunkSize)
    : CChunkedBuilderBase<IXBuilder>(firstBlock, firstSize, chunkSize)
{
}

CXBuilderBase::CXBuilderBase() = default;

void CXBuilderBase::Reset()
{
    // The output and the stack must be cleared together, because the stack holds offsets into that
    // output. The indentation setting survives a reset.
    CChunkedBuilderBase<IXBuilder>::Reset();
    ResetWriter();
}

void CXBuilderBase::ResetWriter()
{
    m_state = XB_EMPTY;
    m_stack.SetCount(0);
}

// Output written before the failure stays in place, and so do the open names, so Depth() keeps its
// value until Reset.
void CXBuilderBase::Fail(const char* text)
{
    CoreLogPrint(2, "RapidXml: %s", text);
    m_state = XB_FAILED;
}

// Does nothing unless a value is open, so callers may use it in either start tag state. Afterwards
// the tag can take another attribute or be closed.
void CXBuilderBase::CloseAttribute()
{
    if (m_state == XB_ATTR_VALUE) {
        PutChar('"');
        m_state = XB_START_TAG;
    }
}

void CXBuilderBase::Indent(uint32_t depth)
{
    for (uint32_t i = 0; i < depth * m_indent; ++i)
        PutChar(' ');
}

void CXBuilderBase::BeginElement(const char* name, int32_t length)
{
    // Each state decides what must precede the new '<'. An open start tag gets its '>' and a line
    // feed, and text gets a line feed. After an end tag the line feed is already there, so only
    // the check for a second top-level element remains.
    switch (m_state) {
    case XB_FAILED:
        return;
    case XB_ATTR_VALUE:
    case XB_START_TAG:
        CloseAttribute();
        PutText(">\n", 2);
        break;
    case XB_CONTENT:
        PutChar('\n');
        break;
    case XB_AFTER_END:
        if (m_stack.Count() == 0) {
            Fail("Multiple top level elements");
            return;
        }
        break;
    default:
        break;
    }
    Indent(m_stack.Count());
    PutChar('<');
    // Taken after the '<' and before the name, so the range covers the name alone. For a first
    // element "a" the entry is offset 1, length 1. Storing an offset means the caller's name need
    // not outlive this call.
    const uint32_t offset = WriterPos();
    const uint32_t size = Length(name, length);
    if (size != 0)
        PutText(name, static_cast<int32_t>(size));
    m_stack.Add(OpenName{offset, size});
    m_state = XB_START_TAG;
}

void CXBuilderBase::EndElement()
{
    if (m_state == XB_FAILED)
        return;
    if (m_stack.Count() == 0) {
        Fail("Unmatched element end tag");
        return;
    }
    // The entry is copied before the stack shrinks. After that, Count() equals the depth
    // BeginElement indented with, so start and end tags line up.
    const OpenName name = m_stack[m_stack.Count() - 1];
    m_stack.SetCount(m_stack.Count() - 1);
    // Still being in the start tag means that no text or child was written, so the short form is
    // enough.
    if (m_state == XB_START_TAG || m_state == XB_ATTR_VALUE) {
        CloseAttribute();
        PutText("/>\n", 3);
    } else {
        // Only an end tag that follows a child's line is indented. After text it must follow at
        // once, or the spaces would become part of the text. With an indent of 2, a holding an
        // empty b gives "<a>\n  <b/>\n</a>\n".
        if (m_state == XB_AFTER_END)
            Indent(m_stack.Count());
        PutText("</", 2);
        if (name.length != 0)
            PutCopy(name.offset, name.length);
        PutText(">\n", 2);
    }
    m_state = XB_AFTER_END;
}

void CXBuilderBase::BeginAttribute(const char* name, int32_t length)
{
    if (m_state == XB_FAILED)
        return;
    // Text or a child element ends the start tag, so attributes must come before both. A value
    // that is still open is accepted here and closed below, which makes EndAttribute optional
    // between two attributes.
    if (m_state != XB_START_TAG && m_state != XB_ATTR_VALUE) {
        Fail("Attribute outside of element");
        return;
    }
    CloseAttribute();
    PutChar(' ');
    const uint32_t size = Length(name, length);
    if (size != 0)
        PutText(name, static_cast<int32_t>(size));
    PutText("=\"", 2);
    m_state = XB_ATTR_VALUE;
}

void CXBuilderBase::EndAttribute()
{
    if (m_state == XB_FAILED)
        return;
    if (m_state != XB_ATTR_VALUE) {
        Fail("Unmatched attribute end");
        return;
    }
    CloseAttribute();
}

// Copies unescaped stretches in one piece and replaces single characters between them. For "a<b",
// i = 1 writes "a" and "&lt;" and sets run to 2, and the code after the loop writes "b". The
// double quote is replaced only inside a value, where it would end the value early.
void CXBuilderBase::PutEscaped(const char* text, uint32_t length)
{
    const bool inValue = m_state == XB_ATTR_VALUE;
    uint32_t run = 0;   // start of the bytes not yet written
    uint32_t i = 0;
    for (; i < length && text[i] != '\0'; ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '"': entity = inValue ? "&quot;" : nullptr; break;
        default: break;
        }
        if (entity == nullptr)
            continue;
        if (i > run)
            PutText(text + run, static_cast<int32_t>(i - run));
        PutText(entity);
        run = i + 1;
    }
    if (i > run)
        PutText(text + run, static_cast<int32_t>(i - run));
}

void CXBuilderBase::WriteText(const char* text, int32_t length)
{
    if (m_state == XB_FAILED)
        return;
    // Text needs an open element, so it is refused both before the first element and after the
    // top-level one has closed.
    if (m_state == XB_EMPTY || (m_state == XB_AFTER_END && m_stack.Count() == 0)) {
        Fail("Unattached text");
        return;
    }
    // Even empty text ends the start tag here, so the element would later close as "<a></a>"
    // instead of "<a/>". In an attribute value the state is left alone, so several calls can build
    // up one value.
    if (m_state == XB_START_TAG)
        PutChar('>');
    if (m_state != XB_ATTR_VALUE)
        m_state = XB_CONTENT;
    PutEscaped(text, Length(text, length));
}

void CXBuilderBase::WriteTextInt(int64_t number)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters plus the NUL.
    char text[32];
    const size_t length = StrPrintf(text, sizeof(text), "%lld", static_cast<long long>(number));
    WriteText(text, static_cast<int32_t>(length));
}

void CXBuilderBase::WriteTextWide(const char16_t* text, int32_t length)
{
    // The converted size is measured first so that the array can be sized to it. Escaping runs on
    // the UTF-8 result, which works byte by byte because '&', '<' and '"' never occur inside a
    // multi-byte sequence.
    const size_t count = length < 0 ? STR_NO_LIMIT : static_cast<size_t>(length);
    TFArray<char> utf8(64);
    utf8.SetCount(static_cast<uint32_t>(StrUtf8Length(text, count)));
    const size_t written = StrToUtf8(utf8.Ptr(), utf8.Count(), text, count);
    WriteText(utf8.Ptr(), static_cast<int32_t>(written));
}

void CXBuilderBase::WriteTextBytes(const void* data, uint32_t count)
{
    TFArray<char> text(64);
    text.SetCount(static_cast<uint32_t>(Base64EncodeSize(count)));
    const size_t written = Base64Encode(data, count, text.Ptr(), text.Count());
    // The last byte counted in written is left out of the text.
    WriteText(text.Ptr(), static_cast<int32_t>(written - 1));
}

void CXBuilderBase::Attribute(const char* name, const char* value, int32_t valueLength)
{
    // No check is needed between the three calls: if BeginAttribute fails, the failed state turns
    // the other two into no-ops.
    BeginAttribute(name);
    WriteText(value != nullptr ? value : "", valueLength);
    EndAttribute();
}

void CXBuilderBase::AttributeInt(const char* name, int64_t number)
{
    BeginAttribute(name);
    WriteTextInt(number);
    EndAttribute();
}

void CXBuilderBase::Element(const char* name, const char* text, int32_t textLength)
{
    BeginElement(name);
    // Empty text is skipped because WriteText would end the start tag and lose the "/>" form. The
    // length test comes first, so null text is not dereferenced.
    if (Length(text, textLength) != 0 && text[0] != '\0')
        WriteText(text, textLength);
    EndElement();
}

void CXBuilderBase::ElementWide(const char* name, const char16_t* text, int32_t textLength)
{
    BeginElement(name);
    if (text != nullptr && textLength != 0 && text[0] != u'\0')
        WriteTextWide(text, textLength);
    EndElement();
}

void CXBuilderBase::ElementInt(const char* name, int64_t number)
{
    // No emptiness test is needed, as a number has at least one digit.
    BeginElement(name);
    WriteTextInt(number);
    EndElement();
}

void CXBuilderBase::ElementBytes(const char* name, const void* data, uint32_t count)
{
    BeginElement(name);
    if (count != 0)
        WriteTextBytes(data, count);
    EndElement();
}

void CXBuilderBase::ElementUuid(const char* name, const Uuid& uuid)
{
    char text[40];
    const size_t length = UuidToText(text, sizeof(text), uuid);
    Element(name, text, static_cast<int32_t>(length));
}

// Walks the tree through the child, next and parent links. For a holding b and c, with d inside b,
// it opens a, b and d, closes d and b, opens and closes c, then closes a. An element's joined text
// is written ahead of its child elements, even where the two were mixed in the source.
void CXBuilderBase::WriteElement(CXElem* elem)
{
    CORE_ASSERT(elem != nullptr);
    XmlNode* const top = elem->Node();
    XmlNode* node = top;
    for (;;) {
        XmlWrap(node);   // joins the element's text first
        BeginElement(node->name, static_cast<int32_t>(node->nameSize));
        for (const XmlAttrNode* attr = node->firstAttr; attr != nullptr; attr = attr->next) {
            BeginAttribute(attr->name, static_cast<int32_t>(attr->nameSize));
            WriteText(attr->value != nullptr ? attr->value : "", static_cast<int32_t>(attr->valueSize));
            EndAttribute();
        }
        if (node->valueSize != 0)
            WriteText(node->value, static_cast<int32_t>(node->valueSize));
        // Stops the walk early, since no later call could write anything.
        if (IsFailed())
            return;
        XmlNode* child = node->firstChild;
        while (child != nullptr && child->kind != XML_NODE_ELEMENT)
            child = child->next;
        if (child != nullptr) {
            node = child;
            continue;
        }
        // Close elements until one has a following sibling element.
        for (;;) {
            EndElement();
            // Tested before looking at siblings, so elements that follow top in its own document
            // are not written.
            if (node == top)
                return;
            XmlNode* sibling = node->next;
            while (sibling != nullptr && sibling->kind != XML_NODE_ELEMENT)
                sibling = sibling->next;
            if (sibling != nullptr) {
                node = sibling;
                break;
            }
            // The parent was opened on the way down and has no elements left to visit, so the next
            // pass closes it.
            node = node->parent;
        }
    }
}

// --------------------------------------------------------- array builder

CXArrayBuilder::CXArrayBuilder(TFArray<char>* array) : m_array(array), m_base(0)
{
    CORE_ASSERT(array != nullptr);
    // Content already in the array stays in front of this index and is never counted, copied from
    // or cleared by the builder.
    m_base = array->Count();
}

void CXArrayBuilder::PutChar(char c)
{
    m_array->Add(c);
}

void CXArrayBuilder::PutText(const char* text, int32_t length)
{
    const uint32_t size = Length(text, length);
    if (size != 0)
        m_array->Add(text, size);
}

void CXArrayBuilder::PutCopy(uint32_t offset, uint32_t count)
{
    // Written as a subtraction so that a large offset plus count cannot wrap around and pass.
    CORE_ASSERT(offset <= Bytes() && count <= Bytes() - offset);
    const uint32_t old = m_array->Count();
    // Growing may move the storage, so Ptr() is read only afterwards. The source range ends at or
    // before old, so the two ranges do not overlap.
    m_array->SetCount(old + count);
    CoreMemCopy(m_array->Ptr() + old, m_array->Ptr() + m_base + offset, count);
}

uint32_t CXArrayBuilder::Bytes() const
{
    // The subtraction is unsigned, so the array must not be shortened below m_base while the
    // builder is in use.
    return m_array->Count() - m_base;
}

uint32_t CXArrayBuilder::Capacity() const
{
    return m_array->Capacity() - m_base;
}

void CXArrayBuilder::Reset()
{
    // Cuts back to where the builder started, keeping the caller's earlier content.
    m_array->SetCount(m_base);
    ResetWriter();
}

void CXArrayBuilder::CopyOut(void* dest, uint32_t offset, uint32_t count)
{
    CORE_ASSERT(offset <= Bytes() && count <= Bytes() - offset);
    if (count != 0)
        CoreMemCopy(dest, m_array->Ptr() + m_base + offset, count);
}

void CXArrayBuilder::CopyOut(void* dest, uint32_t count)
{
    CopyOut(dest, 0, count);
}

uint8_t* CXArrayBuilder::Flatten()
{
    // The array is already contiguous, so nothing is joined. The pointer holds only until the
    // array's storage moves.
    return reinterpret_cast<uint8_t*>(m_array->Ptr() + m_base);
}

const Segment* CXArrayBuilder::GetChunks(uint32_t* segmentCount, uint32_t offset, uint32_t count)
{
    CORE_ASSERT(segmentCount != nullptr);
    CORE_ASSERT(offset <= Bytes() && count <= Bytes() - offset);
    // The single member segment is reused, so each call overwrites the result of the one before. A
    // count of 0 reports no segments but still returns a non-null pointer.
    m_segment.length = count;
    m_segment.data = m_array->Ptr() + m_base + offset;
    *segmentCount = count != 0 ? 1 : 0;
    return &m_segment;
}

const Segment* CXArrayBuilder::GetChunks(uint32_t* segmentCount)
{
    return GetChunks(segmentCount, 0, Bytes());
}

// ------------------------------------------------------------ formatting

namespace {

// The NUL stays in storage just past the counted bytes, so Ptr() reads as a C string while the
// next append overwrites it.
void TerminateArray(TFArray<char>* array)
{
    array->Add('\0');
    array->SetCount(array->Count() - 1);
}

} // namespace

bool XmlFormatText(TFArray<char>* array, const char* text, int32_t length)
{
    CORE_ASSERT(array != nullptr);
    const uint32_t size = Length(text, length);
    CXParser doc(50000, 50000);
    char* copy = doc.CopyText(text != nullptr ? text : "", size);
    if (doc.XmlParseDoc(copy) == nullptr) {
        const char* pos = doc.GetErrorPos();
        // The error position points into copy, so the difference is a character index: copy + 4 is
        // reported as char 5. Without a position, char 1 is reported.
        const auto at = static_cast<uint32_t>(pos != nullptr ? pos - copy + 1 : 1);
        char line[160];
        const size_t written = StrPrintf(line, sizeof(line), "Error (char %u): %s", at, doc.GetErrorText());
        array->Add(line, static_cast<uint32_t>(written));
        TerminateArray(array);
        return false;
    }
    // Each top-level element gets its own builder, because one writer accepts only a single
    // top-level element. Every builder starts at the array's current end, so the results follow
    // one another. Nodes of other kinds at this level are not written.
    for (XmlNode* node = doc.Document()->firstChild; node != nullptr; node = node->next) {
        if (node->kind != XML_NODE_ELEMENT)
            continue;
        CXArrayBuilder builder(array);
        builder.SetIndent(2);
        builder.WriteElement(XmlWrap(node));
    }
    TerminateArray(array);
    return true;
}

void XmlElementText(TFArray<char>* array, CXElem* elem)
{
    CORE_ASSERT(array != nullptr);
    // A new writer starts at depth 0, so the element is written without outer indentation however
    // deep it sits in its document.
    CXArrayBuilder builder(array);
    builder.SetIndent(2);
    builder.WriteElement(elem);
    TerminateArray(array);
}

} // namespace RapidXml
