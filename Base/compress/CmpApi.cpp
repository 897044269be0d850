// Entry points of the compressed data format.

#include "Base/compress/CmpApi.h"

#include <cstring>

#include "Base/compress/CmpDict.h"
#include "Base/compress/CmpIo.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

// Frames the block coders: the first 4 bits of a coded stream hold one of these modes, so the
// values are part of the format and both directions must agree on them. CmpCompress writes the
// mode, runs the matching coder into a writer limited to n bytes, and copies the input instead
// when coding saves too little. CmpDecompress recognises such a copy by its length before it reads
// a mode, and otherwise hands the reader to the decoder the mode names.
enum : uint32_t {
    kModePlain = 0,
    kModeDict = 1,
};

// Whether two byte ranges share a byte.
bool Overlap(const void* a, uint32_t aLength, const void* b, uint32_t bLength) {
    if (aLength == 0 || bLength == 0)
        return false;
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    // Ranges that only touch do not overlap: 10 bytes at 100 end before a range at 110.
    return x < y + bLength && y < x + aLength;
}

} // namespace

bool CmpDecompress(void* output, uint32_t n, const void* input, uint32_t m, const void* dict, uint32_t dictLength) {
    ED_ASSERT(m <= n);
    ED_ASSERT(output || n == 0);
    ED_ASSERT(input || m == 0);
    ED_ASSERT(dict || dictLength == 0);
    ED_ASSERT(!Overlap(output, n, input, m));
    ED_ASSERT(!Overlap(output, n, dict, dictLength));
    if (m == n) {
        if (n > 0)
            memcpy(output, input, n);
        return true;
    }
    CmpBitReader reader;
    CmpBitReaderInit(&reader, input, m);
    const uint32_t mode = CmpBitReaderGet(&reader, 4);
    auto* out = static_cast<uint8_t*>(output);
    // Stays false for modes 2 to 15, which are thus reported as corrupt.
    bool ok = false;
    if (mode == kModePlain)
        ok = CmpDecodePlain(out, n, &reader);
    else if (mode == kModeDict)
        ok = CmpDecodeDict(out, n, &reader, static_cast<const uint8_t*>(dict), dictLength);
    if (!ok)
        LogMsg(LOG_LEVEL_ERROR, "CmpDecompress(): corrupt data");
    return ok;
}

void CmpCompress(void* output, uint32_t* outLength, const void* input, uint32_t n, const void* dict,
                 uint32_t dictLength, uint32_t flags) {
    ED_ASSERT(outLength && flags == 0);
    ED_ASSERT(n <= CMP_MAX_INPUT && dictLength <= CMP_MAX_INPUT);
    ED_ASSERT(output || n == 0);
    ED_ASSERT(input || n == 0);
    ED_ASSERT(dict || dictLength == 0);
    ED_ASSERT(!Overlap(output, n, input, n));
    ED_ASSERT(!Overlap(output, n, dict, dictLength));
    const bool useDict =
        dict && 2ull * dictLength >= n && 2ull * n >= dictLength;
    CmpBitWriter writer;
    CmpBitWriterInit(&writer, output, n);
    CmpBitWriterPut(&writer, useDict ? kModeDict : kModePlain, 4);
    const auto* in = static_cast<const uint8_t*>(input);
    if (useDict)
        CmpEncodeDict(&writer, in, n, static_cast<const uint8_t*>(dict), dictLength);
    else
        CmpEncodePlain(&writer, in, n);
    const uint32_t written = CmpBitWriterFinish(&writer, output);
    // For n = 100 a stream of 96 bytes is kept, while one of 100 is replaced by the input. A coded
    // length therefore never equals n, the mark of stored data.
    if (written + 4ull > n) {
        if (n > 0)
            memcpy(output, input, n);
        *outLength = n;
        return;
    }
    *outLength = written;
}
