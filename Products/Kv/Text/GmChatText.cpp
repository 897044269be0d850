// GmChatText: the chat line check. Each character's range (TextCharBlock)
// must be one the territory allows; an ideograph's class byte
// (TokenCjkClass) must share a bit with the territory's ideograph mask.
#include "Products/Kv/Text/GmChatText.h"

#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Token.h"
#include "Products/Kv/Text/GmName.h"

namespace {

// Builds the mask with one bit for each listed range: 1, 2, 3 and 4 give 0x1E. A range number must
// be 0-31 to fit the shift.
constexpr uint32_t Ranges(std::initializer_list<int32_t> blocks) {
    uint32_t mask = 0;
    for (int32_t block : blocks)
        mask |= 1u << block;
    return mask;
}

// The two fields are alternatives: an ideograph is judged by its class bits alone, any other
// character by its range bit alone. Setting the ideograph range in ranges therefore admits no
// ideographs.
struct Territory {
    uint32_t ranges;      // bit n: range n of TextCharBlock
    uint8_t ideographs;   // TokenCjkClass bits
};

constexpr uint32_t kAllRanges = 0xFFFFFFFFu;
constexpr uint8_t kAllIdeographs = 0xFF;

// The row number is the territory. A zero ideograph mask, as in rows 0 and 2, refuses every
// ideograph.
constexpr Territory kTerritories[GM_CHAT_TERRITORY_COUNT] = {
    {Ranges({1, 2, 3, 4}), 0},
    {Ranges({1, 2, 4, 5, 6, 10, 12, 13, 14, 16}), 0x03},
    {Ranges({1, 2, 3, 4}), 0},
    {Ranges({1, 2, 4, 5, 6, 9, 13, 14, 16}), 0x10},
    {Ranges({1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16}), 0x0C},
    {Ranges({1, 2, 4, 6, 13, 14, 16}), 0xC0},
    {Ranges({1, 2, 4, 6, 13, 14, 16}), 0xC0},
    {kAllRanges, kAllIdeographs},
};

}  // namespace

uint32_t GmChatTextCheck(char16_t* output, const char16_t* input, uint32_t bufferSize, uint32_t territory,
                         bool unrestricted, uint32_t* faults) {
    ED_ASSERT(output && input && faults && bufferSize != 0);
    const Territory allowed = unrestricted ? Territory{kAllRanges, kAllIdeographs}
                                           : kTerritories[territory < GM_CHAT_TERRITORY_COUNT ? territory : 0];
    uint32_t bits = 0;
    uint32_t i = 0;
    for (; i < bufferSize && input[i] != 0; ++i) {
        const char16_t c = input[i];
        const int32_t block = TextCharBlock(c);
        uint32_t fault = 0;
        // Tested first, so that blocks at or below the control block count as invalid in every
        // territory and never reach the shift below.
        if (block <= TEXT_BLOCK_CONTROL)
            fault = GM_CHAT_INVALID;
        else if (block == TEXT_BLOCK_IDEOGRAPHS ? !(TokenCjkClass(c) & allowed.ideographs)
                                                 : !(allowed.ranges & (1u << block)))
            fault = GM_CHAT_NOT_ALLOWED;
        bits |= fault;
        // Position i is written after it was read, which lets output be the input itself.
        output[i] = fault ? u'#' : c;
    }
    // No terminator was met within the buffer. With bufferSize 4, "abc" fits, while "abcd" is cut
    // to "abc" and marked too long. The character cut off was still checked, so its fault stays in
    // the bits.
    if (i == bufferSize) {
        output[bufferSize - 1] = 0;
        bits |= GM_CHAT_TOO_LONG;
    } else {
        output[i] = 0;
    }
    *faults = bits;
    return bits ? GM_RESULT_CHAT_REFUSED : GM_RESULT_OK;
}
