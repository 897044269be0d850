// Readers and writers of TLS message fields.
//
// A reader walks bytes it does not own: big-endian numbers of one to four
// bytes, raw runs, and length-prefixed vectors, each of which yields a
// sub-reader. A failed read sets the reader's error flag, after which every
// read answers null or 0, so a parser may read a whole message and check the
// flag once. Sub-readers live in the scratch heap of the top reader and are
// freed with it (never delete one).
//
// CTlsWriter builds message fields in a chunked buffer: numbers, bytes and
// nested vectors whose length prefix is filled in when the vector ends.
#pragma once

#include "Core/Collections/Array.h"
#include "Services/ChunkedBuffer/ChunkedBuffer.h"
#include "Services/TempHeap/TempHeap.h"

#include <cstdint>

// The byte width of the length prefix of a vector whose length is at most maxLength.
uint32_t TlsVectorPrefixBytes(uint32_t maxLength);

class ITlsReader {
public:
    // Bytes not yet read.
    virtual uint32_t Remaining() const = 0;
    // Bytes already read.
    virtual uint32_t GetPosition() const = 0;
    // Back to the start; the error flag is set for no data or length 0, else
    // cleared. Returns the length.
    virtual uint32_t Rewind() = 0;
    // Whether a read failed.
    virtual bool HasError() const = 0;
    // The next count bytes, advancing; null (and the error flag set) when fewer remain.
    virtual const uint8_t* Read(uint32_t count) = 0;
    // The current position's bytes (not advancing, no check).
    virtual const uint8_t* Peek() const = 0;
    // One byte; 0 when the read fails.
    virtual uint8_t ReadU8() = 0;
    // 16-bit big-endian; 0 when the read fails.
    virtual uint16_t ReadU16() = 0;
    // 24-bit big-endian; 0 when the read fails.
    virtual uint32_t ReadU24() = 0;
    // 32-bit big-endian; 0 when the read fails.
    virtual uint32_t ReadU32() = 0;
    // A sub-reader over the vector that follows (prefix width by maxLength).
    // Its error flag is set when its bytes are missing or its length is 0;
    // the bytes it covers are skipped here. Never null.
    virtual ITlsReader* ReadVector(uint32_t maxLength) = 0;
    virtual ~ITlsReader() = default;
};

// A reader over bytes, with the scratch heap its sub-readers come from.
class CTlsVectorReader : public ITlsReader {
public:
    CTlsVectorReader(TempHeap* heap, const uint8_t* data, uint32_t length);
    ~CTlsVectorReader() override = default;

    uint32_t Remaining() const override { return m_length - m_position; }
    uint32_t GetPosition() const override { return m_position; }
    uint32_t Rewind() override;
    bool HasError() const override { return m_error; }
    const uint8_t* Read(uint32_t count) override;
    const uint8_t* Peek() const override { return m_data + m_position; }
    uint8_t ReadU8() override;
    uint16_t ReadU16() override;
    uint32_t ReadU24() override;
    uint32_t ReadU32() override;
    ITlsReader* ReadVector(uint32_t maxLength) override;

protected:
    // Points the reader at other bytes and rewinds it.
    void Reset(const uint8_t* data, uint32_t length);

private:
    uint32_t ReadNumber(uint32_t bytes);

    TempHeap* m_heap;
    const uint8_t* m_data;
    uint32_t m_length;
    uint32_t m_position = 0;
    bool m_error = false;
};

// A top reader: owns the scratch heap (4096-byte chunks) of its sub-readers.
class CTlsReader : public CTlsVectorReader {
public:
    CTlsReader(const void* data, uint32_t length);
    ~CTlsReader() override = default;
    CTlsReader(const CTlsReader&) = delete;
    CTlsReader& operator=(const CTlsReader&) = delete;

    // Points the reader at other bytes; earlier sub-readers are freed.
    void Attach(const void* data, uint32_t length);

private:
    TempHeap m_ownHeap{4096};
};

// A new reader over length bytes (not copied); the caller deletes it.
CTlsReader* TlsReaderCreate(const void* bytes, uint32_t length);

// Message fields written into a chunked buffer (16384 bytes held inline).
class CTlsWriter {
public:
    CTlsWriter();
    ~CTlsWriter();
    CTlsWriter(const CTlsWriter&) = delete;
    CTlsWriter& operator=(const CTlsWriter&) = delete;

    // Appends one byte.
    void WriteU8(uint8_t value);
    // Appends a 16-bit big-endian value.
    void WriteU16(uint16_t value);
    // Appends a 24-bit big-endian value.
    void WriteU24(uint32_t value);
    // Appends a 32-bit big-endian value.
    void WriteU32(uint32_t value);
    // Appends count bytes.
    void Write(const void* bytes, uint32_t count);
    // Starts a vector: a zero length prefix of the width ReadVector uses for maxLength.
    void BeginVector(uint32_t maxLength);
    // Ends the innermost vector, filling in its length; asserts one is open
    // and that its length is at most its largest length.
    void EndVector();
    // Bytes written so far.
    uint32_t Count() const;
    // The bytes written, in one piece (valid until the next write).
    const uint8_t* Data();
    // Empties the writer (open vectors are dropped).
    void Clear();

private:
    struct Vector {
        uint32_t offset;   // where the prefix starts
        uint32_t prefix;   // its width
        uint32_t max;
    };

    uint8_t m_inline[16384];
    ChunkedBuffer m_buffer;
    TFArray<Vector> m_vectorStack;
};
