// Bit input and output of the compressed format.

#include "Base/compress/CmpIo.h"

#include "Base/rtl/Ed.h"

void CmpBitReaderInit(CmpBitReader* reader, const void* data, uint32_t size) {
    ED_ASSERT(reader);
    ED_ASSERT(data || size == 0);
    const auto* start = static_cast<const uint8_t*>(data);
    reader->next = start;
    reader->end = start + (size & ~3u);
    reader->pastEnd = 0;
    reader->window = CmpBitReaderLoad(reader);
    reader->spare = CmpBitReaderLoad(reader);
    reader->spareBits = 32;
}

bool CmpBitReaderOverrun(const CmpBitReader* reader) {
    // Loaded past the end: 32 bits per zero word. Still unread: the window and
    // the spare bits. Consumed zero bits are the difference, when positive.
    return 32ull * reader->pastEnd > 32ull + reader->spareBits;
}

void CmpBitWriterInit(CmpBitWriter* writer, void* data, uint32_t capacity) {
    ED_ASSERT(writer);
    ED_ASSERT(data || capacity == 0);
    auto* start = static_cast<uint8_t*>(data);
    writer->next = start;
    writer->end = start + (capacity & ~3u);
    writer->freeBits = 32;
    writer->word = 0;
}

uint32_t CmpBitWriterFinish(CmpBitWriter* writer, const void* start) {
    ED_ASSERT(writer);
    if (writer->freeBits < 32 && !CmpBitWriterFull(writer))
        CmpBitWriterStore(writer);
    return static_cast<uint32_t>(writer->next - static_cast<const uint8_t*>(start));
}
