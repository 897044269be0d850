// The chat line check: Latin text in every territory, the ranges and
// ideograph classes each territory allows, control characters, the
// unrestricted flag, an unknown territory and a filled buffer. (Random
// lines are checked with the names, in GmNameTest.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Products/Kv/Text/GmChatText.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/Tests/TextTestSupport.h"

namespace {

using texttest::Utf8;

// 中: Japanese level 1 and simplified Chinese among its class bits.
const std::u16string kHan = u"\u4E2D";

TEST(GmChatTextTest, Territories) {
    struct Row {
        uint32_t territory;
        bool unrestricted;
        std::u16string input;
        uint32_t faults;
        std::u16string marked;
    };
    const std::u16string hangul = u"\uC548\uB155";
    const std::u16string kana = u"\u3042\u30A2";
    std::vector<Row> rows;
    for (uint32_t territory = 0; territory < 8; ++territory)
        rows.push_back({territory, false, u"Hello, world! (1-2) ~_~", 0, u"Hello, world! (1-2) ~_~"});
    const Row more[] = {
        {0, false, hangul, 0x08, u"##"},
        {9, false, hangul, 0x08, u"##"},
        {1, false, hangul, 0, hangul},
        {0, true, hangul, 0, hangul},
        {0, false, u"a\tb\x01", 0x02, u"a#b#"},
        {7, false, u"a\tb", 0x02, u"a#b"},
        {0, true, u"a\u00A0b", 0x02, u"a#b"},
        {0, false, u"\u00E9\u0416\u2014", 0, u"\u00E9\u0416\u2014"},
        {0, false, u"a\u2122", 0x08, u"a#"},
        {4, false, kana + kHan, 0, kana + kHan},
        {3, false, kana, 0x08, u"##"},
        {5, false, kHan + hangul, 0x08, kHan + u"##"},
        {0, false, kHan, 0x08, u"#"},
        {7, false, kHan + hangul + kana, 0, kHan + hangul + kana},
        {6, false, u"\uFF21\uFFE5", 0, u"\uFF21\uFFE5"},
    };
    rows.insert(rows.end(), std::begin(more), std::end(more));
    for (const Row& row : rows) {
        char16_t out[64];
        uint32_t faults = 99;
        const uint32_t result = GmChatTextCheck(out, row.input.c_str(), 64, row.territory, row.unrestricted, &faults);
        EXPECT_EQ(faults, row.faults) << row.territory << ": " << Utf8(row.input);
        EXPECT_EQ(result, row.faults ? 138u : 0u);
        EXPECT_EQ(Utf8(out), Utf8(row.marked)) << row.territory << ": " << Utf8(row.input);
    }
    // A filled buffer: the last character becomes the terminator; in place.
    std::u16string line = u"abcdef";
    uint32_t faults = 0;
    EXPECT_EQ(GmChatTextCheck(line.data(), line.data(), 4, 0, false, &faults), 138u);
    EXPECT_EQ(faults, 0x01u);
    EXPECT_EQ(Utf8(line.c_str()), "abc");
}

}  // namespace
