// Readers and writers of TLS message fields (see TlsReader.h).
#include "Services/Tls/TlsReader.h"

#include "Core/Basics/Assert.h"

#include <new>

// Parses and builds big-endian TLS fields. On the reading side, numbers and vectors all go through
// Read, which alone checks the remaining length and advances; ReadVector wraps the bytes it finds
// in a sub-reader on the shared heap. On the writing side, BeginVector reserves a prefix and
// pushes its place on a stack, and EndVector pops it and patches in the length. Both sides take
// the prefix width from this function, so they agree when given the same maxLength.
uint32_t TlsVectorPrefixBytes(uint32_t maxLength)
{
    if (maxLength < 256)
        return 1;
    if (maxLength <= 65535)
        return 2;
    if (maxLength <= 16777215)
        return 3;
    return 4;
}

CTlsVectorReader::CTlsVectorReader(TempHeap* heap, const uint8_t* data, uint32_t length)
    : m_heap(heap), m_data(data), m_length(length)
{
    Rewind();
}

void CTlsVectorReader::Reset(const uint8_t* data, uint32_t length)
{
    m_data = data;
    m_length = length;
    Rewind();
}

uint32_t CTlsVectorReader::Rewind()
{
    m_position = 0;
    // Empty input starts in the error state, so even a Read of zero bytes answers null.
    m_error = m_data == nullptr || m_length == 0;
    return m_length;
}

const uint8_t* CTlsVectorReader::Read(uint32_t count)
{
    if (m_error)
        return nullptr;
    // m_position never exceeds m_length, so this subtraction cannot wrap, while m_position + count
    // could for a huge count.
    if (count > m_length - m_position) {
        m_error = true;
        return nullptr;
    }
    const uint8_t* p = m_data + m_position;
    m_position += count;
    return p;
}

uint32_t CTlsVectorReader::ReadNumber(uint32_t bytes)
{
    const uint8_t* p = Read(bytes);
    if (p == nullptr)
        return 0;
    uint32_t value = 0;
    // The bytes 01 02 03 build up as 0x01, 0x0102, 0x010203.
    for (uint32_t i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

uint8_t CTlsVectorReader::ReadU8()
{
    return static_cast<uint8_t>(ReadNumber(1));
}

uint16_t CTlsVectorReader::ReadU16()
{
    return static_cast<uint16_t>(ReadNumber(2));
}

uint32_t CTlsVectorReader::ReadU24()
{
    return ReadNumber(3);
}

uint32_t CTlsVectorReader::ReadU32()
{
    return ReadNumber(4);
}

ITlsReader* CTlsVectorReader::ReadVector(uint32_t maxLength)
{
    // If the prefix itself is cut short, length is 0 and the error flag is already set, so the
    // Read below answers null too. A prefix that is present and zero leaves this reader without an
    // error; only the sub-reader has its flag set.
    const uint32_t length = ReadNumber(TlsVectorPrefixBytes(maxLength));
    const uint8_t* bytes = Read(length);
    void* memory = TempHeapAlloc(m_heap, sizeof(CTlsVectorReader));
    // A missing vector gives a reader with no data, whose error flag is set.
    return new (memory) CTlsVectorReader(m_heap, bytes, bytes != nullptr ? length : 0);
}

CTlsReader::CTlsReader(const void* data, uint32_t length)
    : CTlsVectorReader(&m_ownHeap, static_cast<const uint8_t*>(data), length)
{
}

void CTlsReader::Attach(const void* data, uint32_t length)
{
    TempHeapFreeAll(&m_ownHeap);
    Reset(static_cast<const uint8_t*>(data), length);
}

CTlsReader* TlsReaderCreate(const void* bytes, uint32_t length)
{
    return new CTlsReader(bytes, length);
}

CTlsWriter::CTlsWriter()
{
    ChunkedBufferInit(&m_buffer, m_inline, sizeof m_inline, 0);
}

CTlsWriter::~CTlsWriter()
{
    ChunkedBufferDestroy(&m_buffer);
}

void CTlsWriter::WriteU8(uint8_t value)
{
    ChunkedBufferAppendByte(&m_buffer, value);
}

void CTlsWriter::WriteU16(uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    ChunkedBufferAppend(&m_buffer, bytes, 2);
}

void CTlsWriter::WriteU24(uint32_t value)
{
    const uint8_t bytes[3] = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value)};
    ChunkedBufferAppend(&m_buffer, bytes, 3);
}

void CTlsWriter::WriteU32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    ChunkedBufferAppend(&m_buffer, bytes, 4);
}

void CTlsWriter::Write(const void* bytes, uint32_t count)
{
    if (count != 0)
        ChunkedBufferAppend(&m_buffer, bytes, count);
}

void CTlsWriter::BeginVector(uint32_t maxLength)
{
    // The place is kept as an offset, not a pointer, so it stays right while the buffer grows.
    const Vector vector{ChunkedBufferGetCount(&m_buffer), TlsVectorPrefixBytes(maxLength), maxLength};
    const uint8_t zeros[4] = {};
    ChunkedBufferAppend(&m_buffer, zeros, vector.prefix);
    m_vectorStack.Add(vector);
}

void CTlsWriter::EndVector()
{
    CORE_ASSERT(m_vectorStack.Count());
    const Vector vector = m_vectorStack[m_vectorStack.Count() - 1];
    m_vectorStack.SetCount(m_vectorStack.Count() - 1);
    // A 2-byte prefix at offset 10 and a final count of 17 give 17 - 10 - 2 = 5, stored as 00 05.
    // Inner vectors must end first, and their prefixes count towards the outer length.
    const uint32_t length = ChunkedBufferGetCount(&m_buffer) - vector.offset - vector.prefix;
    CORE_ASSERT(length <= vector.max);
    uint8_t prefix[4];
    for (uint32_t i = 0; i < vector.prefix; ++i)
        prefix[i] = static_cast<uint8_t>(length >> (8 * (vector.prefix - 1 - i)));
    ChunkedBufferReplace(&m_buffer, vector.offset, vector.prefix, prefix, vector.prefix);
}

uint32_t CTlsWriter::Count() const
{
    return ChunkedBufferGetCount(&m_buffer);
}

const uint8_t* CTlsWriter::Data()
{
    const uint32_t count = ChunkedBufferGetCount(&m_buffer);
    // An empty writer still answers a non-null pointer.
    return count == 0 ? m_inline : ChunkedBufferGetContiguous(&m_buffer, 0, count);
}

void CTlsWriter::Clear()
{
    ChunkedBufferClear(&m_buffer);
    m_vectorStack.SetCount(0);
}
