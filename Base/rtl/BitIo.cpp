// BitIo: least-significant-bit-first bit packing over byte Arrays.
#include "Base/rtl/BitIo.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"

void BitIoInit(BitIoWriter* writer, Array* out)
{
    ED_ASSERT(writer != nullptr && out != nullptr);
    writer->bits = 0;
    writer->buffer = 0;
    writer->out = out;
}

void BitIoClear(BitIoWriter* writer)
{
    ED_ASSERT(writer != nullptr);
    *writer = BitIoWriter{};
}

// Fields are packed from the low bits up: 3 bits of 5, then 6 bits of 33, make 269 (0x10D), so
// byte 0x0D goes out and one bit, 1, stays pending.
void BitIoWrite(BitIoWriter* writer, uint32_t n, uint32_t value)
{
    ED_ASSERT(writer != nullptr && writer->out != nullptr);
    ED_ASSERT(n <= 32);
    // A stray higher bit would be ORed into the place of the next field.
    ED_ASSERT(n == 32 || (uint64_t(value) >> n) == 0);
    ED_ASSERT(writer->bits + n <= 64);
    writer->buffer |= uint64_t(value) << writer->bits;
    writer->bits += n;
    while (writer->bits >= 8) {
        const uint8_t byte = uint8_t(writer->buffer);
        ArrayAdd(writer->out, 1, &byte);
        writer->buffer >>= 8;
        writer->bits -= 8;
    }
}

void BitIoFlush(BitIoWriter* writer)
{
    ED_ASSERT(writer != nullptr && writer->out != nullptr);
    // Bits above the pending ones are already zero and pad the last byte; on a byte boundary
    // nothing is added.
    if (writer->bits != 0) {
        const uint8_t byte = uint8_t(writer->buffer);
        ArrayAdd(writer->out, 1, &byte);
    }
    writer->bits = 0;
    writer->buffer = 0;
}

void BitIoReaderInit(BitIoReader* reader, const void* data, uint32_t length)
{
    ED_ASSERT(reader != nullptr && (data != nullptr || length == 0));
    const auto* bytes = static_cast<const uint8_t*>(data);
    *reader = BitIoReader{};
    reader->start = bytes;
    reader->next = bytes;
    reader->end = bytes == nullptr ? nullptr : bytes + length;
}

void BitIoReaderInitArray(BitIoReader* reader, const Array* bytes)
{
    ED_ASSERT(bytes != nullptr);
    BitIoReaderInit(reader, bytes->data, bytes->count);
}

void BitIoReaderClear(BitIoReader* reader)
{
    ED_ASSERT(reader != nullptr);
    *reader = BitIoReader{};
}

uint32_t BitIoRead(BitIoReader* reader, uint32_t n)
{
    ED_ASSERT(reader != nullptr);
    ED_ASSERT(n <= 32);
    // Once all input is consumed, a read of 1 or more bits sets overrun and returns 0; a zero-bit
    // read does not.
    if (BitIoAtEnd(reader)) {
        if (n > 0) reader->overrun = true;
        return 0;
    }
    while (reader->bits < n) {
        if (reader->next == reader->end) {
            // The missing bits read as zeros.
            reader->overrun = true;
            // Claiming n bits lets the code below return the leftover bits zero-extended and ends
            // with bits at 0, so later reads take the early return.
            reader->bits = n;
            break;
        }
        reader->buffer |= uint64_t(*reader->next++) << reader->bits;
        reader->bits += 8;
    }
    // The 64-bit one keeps the mask valid for n = 32.
    const uint32_t value = uint32_t(reader->buffer & ((uint64_t(1) << n) - 1));
    reader->buffer >>= n;
    reader->bits -= n;
    return value;
}

bool BitIoAtEnd(const BitIoReader* reader)
{
    ED_ASSERT(reader != nullptr);
    // Unread padding bits count as input, so this can be false after the last field.
    return reader->bits == 0 && reader->next == reader->end;
}

// Counts bytes loaded into the buffer, including one only partly consumed.
uint32_t BitIoBytesRead(const BitIoReader* reader)
{
    ED_ASSERT(reader != nullptr);
    return uint32_t(reader->next - reader->start);
}
