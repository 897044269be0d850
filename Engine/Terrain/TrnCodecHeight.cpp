// TrnCodecHeight: the height stream of the Terrain chunk (see TrnCodec.h).
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Terrain/TrnBitStore.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnHuffman.h"

namespace {

// Decodes a bit stream into heights stored as one 32 x 32 tile of floats per chunk.
// TrnDecodeHeights opens a single bit reader and passes it, with one reused Huffman object, to
// DecodeChunk for each chunk in turn, so a chunk begins where the previous one stopped and the
// first failure ends the loop. DecodeChunk reads 16 coefficients per block and has
// TrnHeightInverseBlock turn them into heights before storing them.
constexpr uint32_t kEscape = 1023;

int32_t Signed16(uint32_t v)
{
    // The cast through int16_t extends the sign: 0xffff becomes -1 and 0x8000 becomes -32768.
    return int32_t(int16_t(uint16_t(v)));
}

// One coded chunk into its 32 x 32 tile.
bool DecodeChunk(TrnBitStore* bs, TrnHuffman* huffman, float* tile)
{
    const int32_t dcBase = Signed16(TrnBitStoreRead(bs, 16));
    // Stored as width - 1, so the 4 bits cover widths 1 to 16 and a width of 0 cannot occur.
    const uint32_t dcWidth = TrnBitStoreRead(bs, 4) + 1;
    const int32_t escBase = Signed16(TrnBitStoreRead(bs, 16));
    const uint32_t escWidth = TrnBitStoreRead(bs, 4) + 1;
    TrnBitStoreAlign(bs);
    TrnHuffmanCreate(huffman, TRN_HUFFMAN_MAX_SYMBOLS, TRN_HUFFMAN_MAX_LENGTH);
    if (!TrnHuffmanReadTable(huffman, bs, 8))
        return false;
    for (uint32_t block = 0; block < 64; ++block) {
        if (TrnBitStoreBitsLeft(bs) == 0) {
            LogMsg(LOG_LEVEL_ERROR, "Terrain: height stream ends before block %u", block);
            return false;
        }
        int32_t m[16];
        m[0] = int32_t(TrnBitStoreRead(bs, dcWidth)) + dcBase;
        for (uint32_t k = 1; k < 16; ++k) {
            if (TrnBitStoreBitsLeft(bs) == 0) {
                LogMsg(LOG_LEVEL_ERROR, "Terrain: height stream ends inside block %u", block);
                return false;
            }
            const int32_t symbol = TrnHuffmanDecode(huffman, bs);
            if (symbol < 0) {
                LogMsg(LOG_LEVEL_ERROR, "Terrain: height stream holds a code of no symbol");
                return false;
            }
            // Symbol 500 gives -12 and 1022 gives 510; values outside -512 to 510 need the escape.
            m[k] = uint32_t(symbol) == kEscape ? int32_t(TrnBitStoreRead(bs, escWidth)) + escBase : symbol - 512;
        }
        TrnHeightInverseBlock(m);
        // Block 9 is block row 1, block column 1, so it starts at 1 * 4 * 32 + 1 * 4 = sample 132
        // of the tile.
        float* out = tile + (block / 8) * 4 * 32 + (block % 8) * 4;
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                out[r * 32 + c] = float(m[r * 4 + c]);
    }
    TrnBitStoreAlign(bs);
    return true;
}

}  // namespace

void TrnHeightInverseBlock(int32_t m[16])
{
    // Wrapping arithmetic: coded values are at most 17 bits wide, so real
    // data never wraps; hostile data must not be undefined behaviour.
    auto step = [](int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
        const uint32_t s = uint32_t(a), dd = uint32_t(b), e = uint32_t(c), f = uint32_t(d);
        // For (10, 2, 1, 3) the results are 7, 9, 9 and 15. With only the first input set, all
        // four results equal it, so a block with just a DC value comes out flat.
        a = int32_t(s - dd - e);
        b = int32_t(s - dd + e);
        c = int32_t(s + dd - f);
        d = int32_t(s + dd + f);
    };
    for (uint32_t i = 0; i < 4; ++i)
        step(m[i], m[4 + i], m[8 + i], m[12 + i]);
    for (uint32_t r = 0; r < 4; ++r)
        step(m[r * 4], m[r * 4 + 1], m[r * 4 + 2], m[r * 4 + 3]);
}

bool TrnDecodeHeights(uint32_t width, uint32_t height, const uint8_t* stream, const uint8_t* end, float* out,
                      uint32_t* used)
{
    ED_ASSERT(width % 32 == 0 && height % 32 == 0 && stream <= end && out && used);
    TrnBitStore bs;
    TrnBitStoreOpen(&bs, stream, end);
    TrnHuffman* huffman = new TrnHuffman;
    bool ok = true;
    const uint32_t chunks = (width / 32) * (height / 32);
    for (uint32_t chunk = 0; chunk < chunks && ok; ++chunk)
        ok = DecodeChunk(&bs, huffman, out + size_t(chunk) * 1024);
    delete huffman;
    // The checks in DecodeChunk ask only whether any bit is left, not whether a whole value fits,
    // so the last read can pass the end; the byte count shows it here.
    if (ok && TrnBitStoreBytesUsed(&bs) > uint32_t(end - stream)) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: height stream runs past its sub-chunk");
        ok = false;
    }
    *used = ok ? TrnBitStoreBytesUsed(&bs) : 0;
    return ok;
}
