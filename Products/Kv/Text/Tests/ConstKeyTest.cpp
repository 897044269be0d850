// Key and action names (compared as the Python oracle reads the encoded
// texts) and the default key map.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Host/HostKeyboard.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

namespace {

// The Host's keyboard layout for the scope.
class ScopedLayout {
public:
    // The value that the activating call returns is kept in m_previous and handed back by the
    // destructor, so scopes can nest: the inner one puts its predecessor back before the outer one
    // ends.
    explicit ScopedLayout(HHostKbLayout layout) : m_previous(HostActivateKeyboardLayout(layout)) {}
    ~ScopedLayout() { HostActivateKeyboardLayout(m_previous); }
    // Copying is deleted because a copy's destructor would activate m_previous a second time, in
    // the midst of whatever layout is then in use.
    ScopedLayout(const ScopedLayout&) = delete;
    ScopedLayout& operator=(const ScopedLayout&) = delete;

private:
    HHostKbLayout m_previous;
};

// The function to call is stored beside the code, so one list can mix key names and special names.
// Nothing is named until ExpectNames makes the call.
struct Named {
    uint32_t code;
    EncodedText (*name)(uint32_t);
    std::string readable;
};

// Encodes the names first and hands Readable the whole batch, then matches results to cases by
// index.
void ExpectNames(const std::vector<Named>& cases) {
    std::vector<Words> texts;
    for (const Named& c : cases)
        texts.push_back(texttest::Of(c.name(c.code)));
    const std::vector<std::string> readable = Readable(texts);
    // The sizes must agree before the loop indexes readable. ASSERT_EQ returns from this helper
    // only, so the calling test goes on with its next statement.
    ASSERT_EQ(readable.size(), cases.size()) << "python3 did not run";
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(readable[i], cases[i].readable) << "code " << cases[i].code;
}

}  // namespace

TEST(ConstKey, ActionNamesAndTheirNumbers) {
    texttest::ScopedTextContext context;
    const auto key = ConstGetKeyText;
    const auto special = ConstGetKeySpecialText;
    // From 229 on the codes run in rows of eight: 240 is 11 past 229, one full row and three more,
    // hence num2=2 and num1=4; 252 is 23 past it, hence num2=3 and num1=8. The special name's id
    // is often the key name's plus one, but code 202 (31096 and 31424) shows that this is no rule.
    ExpectNames({
        {150, special, "id(1496, num1=1)"},
        {150, key, "id(1495, num1=1)"},
        {240, special, "id(80956, num1=4, num2=2)"},
        {240, key, "id(80955, num1=4, num2=2)"},
        {202, key, "id(31096)"},
        {202, special, "id(31424)"},
        {128, key, "id(1417)"},
        {128, special, "id(1418)"},
        {129, special, "id(1422, num1=1)"},
        {132, special, "id(1422, num1=4)"},
        {164, special, "id(1514, num1=1)"},
        {181, special, "id(1430, num1=2)"},
        {198, special, "id(1496, num1=9)"},
        {201, key, "id(1495, num1=12)"},
        {229, special, "id(80956, num1=1, num2=1)"},
        {252, special, "id(80956, num1=8, num2=3)"},
        {253, special, "id(88056)"},
        {261, key, "id(93719)"},
    });
}

TEST(ConstKey, KeyNamesByTableAndByLayout) {
    texttest::ScopedTextContext context;
    const auto key = ConstGetKeyText;
    {
        // The block ends this scope before the French layout is activated below.
        ScopedLayout us(HOST_KL_US);
        std::vector<Named> cases = {
            {0, key, "id(1521)"},                // Alt types nothing
            {9, key, "id(1530)"},                // Escape types a control character
            {21, key, "id(1542)"},               // the space
            {'A', key, "id(8, str7=\"A\")"},     // a letter: its character
            {'0', key, "id(8, str7=\"0\")"},
            {105, key, "id(1585)"},
            {106, key, "id(1586)"},
            {112, key, "id(1588)"},
            {115, key, "id(1591)"},
            {116, key, "id(1)"},
        };
        // F1-F12, the numeric pad's digits and the keys 107-111 carry numbers.
        for (uint32_t c = 32; c <= 43; ++c)
            cases.push_back({c, key, "id(1553, num1=" + std::to_string(c - 31) + ")"});
        // The digits count from zero, unlike the function keys: 95 gives 0 and 104 gives 9.
        for (uint32_t c = 95; c <= 104; ++c)
            cases.push_back({c, key, "id(1584, num1=" + std::to_string(c - 95) + ")"});
        // Code 107 gives 1 and code 111 gives 5.
        for (uint32_t c = 107; c <= 111; ++c)
            cases.push_back({c, key, "id(1587, num1=" + std::to_string(c - 106) + ")"});
        // The numeric pad's operators are named whatever they type.
        for (uint32_t c = 91; c <= 94; ++c)
            cases.push_back({c, key, "id(" + std::to_string(1554 + c - 65) + ")"});
        // This call has to stay inside the block, since the layout matters when the names are made
        // and not when the list is filled.
        ExpectNames(cases);
    }
    // The user's layout decides the character: A's key types Q on AZERTY.
    ScopedLayout french(HOST_KL_FRENCH);
    // Both directions are checked, so a lookup that ignored the layout would fail twice.
    ExpectNames({{'A', key, "id(8, str7=\"Q\")"}, {'Q', key, "id(8, str7=\"A\")"}});
}

TEST(ConstKey, CodesOutsideTheTablesAssert) {
    // Code 116 is the last key that has a name and 261 the last action tested above; 117 and 127
    // are the two ends of the gap between keys and actions.
    for (uint32_t code : {117u, 127u, 262u})
        KV_EXPECT_ASSERTS("ConstKey\\.cpp", "IsAction\\(code\\)", ConstGetKeyText(code));
    // Here the refused codes begin at 116, which ConstGetKeyText still accepts.
    for (uint32_t code : {116u, 127u, 262u})
        KV_EXPECT_ASSERTS("ConstKey\\.cpp", "IsAction\\(code\\)", ConstGetKeySpecialText(code));
}

TEST(ConstKey, DefaultKeyMap) {
    // One hexadecimal word per table index, in index order. Some entries equal their own index,
    // such as 13 (19) at index 19, and a value may occur more than once, as 95 does at 13 and 22.
    const char* const part =
        "89 94 d0 a0 93 5 6 7 8 af 9e b c 95 c3 c0 ae a1 be 13 88 80 95 17 18 19 1a 1b ac a2 a3 ad 81 82 83 84 "
        "b2 b3 b4 b5 b8 e4 8d 87 74 74 74 74 30 a4 a5 a6 a7 a8 a9 aa ab 39 74 74 74 74 74 74 74 a2 c2 93 a3 92 a0 "
        "ba 8a 8b da 8f 8e 8c b9 bd bf 91 b7 ac 9f b6 bc ad b1 fd 90 5b 5c 5d 5e 5f 60 61 62 63 64 65 66 67 68 88 "
        "6a 74 74 74 6e 6f 74 bb 74 bb 74";
    std::istringstream in(part);
    std::vector<uint32_t> expected;
    for (std::string word; in >> word;)
        expected.push_back(uint32_t(std::stoul(word, nullptr, 16)));
    // Catches a word lost from or added to the text before the contents are compared.
    ASSERT_EQ(expected.size(), CONST_KEY_TABLE_COUNT);
    const uint32_t* const table = ConstGetKeyTable();
    EXPECT_EQ(std::vector<uint32_t>(table, table + CONST_KEY_TABLE_COUNT), expected);
    // Index 49 holds a4, which is 164. It pins one position by itself, so a shift in the text
    // above would show.
    EXPECT_EQ(table[49], 164u);
    for (uint32_t k = 44; k <= 47; ++k)
        EXPECT_EQ(table[k], 116u);
}
