// The grammar fix-up table and its lookup: an independent Python port of the
// tag-name hash (StrHashIW) keys every tag of the fix-up rules to the
// entries that carry the tag's language, rule kind and position; the lookup's
// wildcards, its table order and its misses.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/Tests/TextTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

using texttest::Utf8;

constexpr uint32_t kAny = CONST_FIXUP_ANY_LANGUAGE;
constexpr uint32_t kEither = CONST_FIXUP_ANY_POSITION;

// A rule of the fix-ups as the rules name it: tag name, language (18 for
// every language), rule kind and position (0 attached, 1 free-standing,
// 2 either).
struct Rule {
    const char16_t* tag;
    uint32_t language;
    uint32_t kind;
    uint32_t position;
};

const Rule kRules[] = {
    {u"b", kAny, 0, kEither},      {u"sep", kAny, 1, kEither},     {u"lbracket", kAny, 1, kEither},
    {u"rbracket", kAny, 1, kEither}, {u"null", kAny, 1, kEither},  {u"f:\"", kAny, 2, 0},
    {u"pl:\"", kAny, 3, 0},         {u"\"", kAny, 3, 0},            {u"m", kAny, 4, 1},
    {u"f", kAny, 4, 1},             {u"n", kAny, 4, 1},             {u"pm", kAny, 4, 1},
    {u"pf", kAny, 4, 1},            {u"pn", kAny, 4, 1},            {u"p", kAny, 4, 1},
    {u"plur", kAny, 4, kEither},    {u"sing", kAny, 4, kEither},    {u"u", kAny, 4, 1},
    {u"proper", kAny, 4, 1},        {u"nosep", kAny, 4, 1},         {u"an", 0, 5, kEither},
    {u"the", 0, 5, kEither},        {u"s", 0, 3, 0},                {u"s", 2, 3, 0},
    {u"s", 3, 3, 0},                {u"s", 5, 3, 0},                {u"un", 2, 5, kEither},
    {u"le", 2, 5, kEither},         {u"x", 2, 3, 0},                {u"al", 2, 3, 0},
    {u"der", 3, 5, kEither},        {u"den", 3, 5, kEither},        {u"dem", 3, 5, kEither},
    {u"des", 3, 5, kEither},        {u"ein", 3, 5, kEither},        {u"einen", 3, 5, kEither},
    {u"einem", 3, 5, kEither},      {u"eines", 3, 5, kEither},      {u"e", 3, 3, 0},
    {u"en", 3, 3, 0},               {u"er", 3, 3, 0},               {u"n", 3, 3, 0},
    {u"un", 4, 5, kEither},         {u"il", 4, 5, kEither},         {u"e", 4, 3, 0},
    {u"a", 4, 3, 0},                {u"i", 4, 3, 0},                {u"hi", 4, 3, 0},
    {u"_", 4, 3, 0},                {u"un", 5, 5, kEither},         {u"el", 5, 5, kEither},
    {u"es", 5, 3, 0},               {u"\uc774\uac00", 1, 6, kEither}, {u"\uc740\ub294", 1, 6, kEither},
    {u"\uc744\ub97c", 1, 6, kEither}, {u"\uacfc\uc640", 1, 6, kEither}, {u"\uc73c\ub85c\ub85c", 1, 6, kEither},
};

// The speaker-sex markers, known by their keys only.
constexpr uint32_t kSpeakerMale = 74965018;
constexpr uint32_t kSpeakerFemale = 2116279466;

// StrHashIW as the base layer states it, written again in Python.
const char kHashPort[] = R"(import sys
T = [2461639976, 634715272, 3989565368, 1359362688, 2436111457, 39920285, 1919895789, 3457943692,
     1982152373, 837001438, 2729103893, 3397217575, 2784594288, 88195941, 1008008964, 1347858255]
M = 0xFFFFFFFF
def hash_iw(text):
    h, a, r = 3804322973, 561029770, 844963502
    data = text.encode('utf-16-le')
    for i in range(0, len(data), 2):
        c = data[i] | data[i + 1] << 8
        if 97 <= c <= 122:
            c -= 32
        h = ((h << 3) ^ c) & M
        a = (a + T[h & 15]) & M
        r = (r ^ ((a + h) & M)) & M
    return r
print(hash_iw('sep'))
for line in sys.stdin.buffer.read().decode('utf-8').split('\n')[:-1]:
    print(hash_iw(line))
)";

}  // namespace

TEST(ConstFixup, EveryTagKeysItsRuleAndTheTableHoldsNothingElse) {
    std::string names;
    for (const Rule& rule : kRules)
        names += Utf8(rule.tag) + "\n";
    std::istringstream hashes(KvRunPython(kHashPort, names));
    uint32_t sep = 0;
    ASSERT_TRUE(hashes >> sep) << "python3 did not run";
    EXPECT_EQ(sep, 2016226546u);
    EXPECT_EQ(StrHashIW(u"sep"), 2016226546u);
    std::set<const ConstTextFixup*> found;
    for (const Rule& rule : kRules) {
        uint32_t key = 0;
        ASSERT_TRUE(hashes >> key);
        EXPECT_EQ(StrHashIW(rule.tag), key) << Utf8(rule.tag);
        // Looked up with its own language and position, a tag finds its own
        // entry (not one of another language that a wildcard lets through).
        const ConstTextFixup* const entry = ConstFindTextFixup(key, rule.language, rule.position);
        ASSERT_NE(entry, nullptr) << Utf8(rule.tag);
        EXPECT_EQ(entry->key, key);
        EXPECT_EQ(entry->language, rule.language) << Utf8(rule.tag);
        EXPECT_EQ(entry->value, rule.kind) << Utf8(rule.tag);
        EXPECT_EQ(entry->position, rule.position) << Utf8(rule.tag);
        found.insert(entry);
    }
    for (uint32_t key : {kSpeakerMale, kSpeakerFemale}) {
        const ConstTextFixup* const entry = ConstFindTextFixup(key, kAny, 1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->language, kAny);
        EXPECT_EQ(entry->value, 4u);
        EXPECT_EQ(entry->position, 1u);
        found.insert(entry);
    }
    // Each rule above found an entry of its own: together they are the table.
    EXPECT_EQ(found.size(), CONST_TEXT_FIXUP_COUNT);
}

TEST(ConstFixup, LookupWildcardsOrderAndMisses) {
    const uint32_t s = StrHashIW(u"s");
    const uint32_t un = StrHashIW(u"un");
    const uint32_t n = StrHashIW(u"n");
    const uint32_t e = StrHashIW(u"e");
    struct Case {
        const char* what;
        uint32_t key, language, position;
        bool found;
        uint32_t entryLanguage, entryPosition;
    };
    const Case cases[] = {
        // Language 18 or position 2 in the query matches any entry of the
        // key: the first in table order.
        {"s, any language", s, kAny, 0, true, 5, 0},
        {"s, any language and position", s, kAny, kEither, true, 5, 0},
        {"un, any language", un, kAny, 1, true, 5, 2},
        {"e, German, either position", e, 3, kEither, true, 3, 0},
        {"e, Italian, attached", e, 4, 0, true, 4, 0},
        // An entry for every language matches any query language.
        {"n, Spanish, free-standing", n, 5, 1, true, kAny, 1},
        {"n, German, attached", n, 3, 0, true, 3, 0},
        {"n, German, free-standing", n, 3, 1, true, kAny, 1},
        // Misses: language, position, key.
        {"an, German", StrHashIW(u"an"), 3, kEither, false, 0, 0},
        {"m, attached", StrHashIW(u"m"), 0, 0, false, 0, 0},
        {"n, English, attached", n, 0, 0, false, 0, 0},
        {"absent key", StrHashIW(u"nonsense"), kAny, kEither, false, 0, 0},
        {"below every key", 0, kAny, kEither, false, 0, 0},
        {"above every key", 0xFFFFFFFFu, kAny, kEither, false, 0, 0},
        // The first and last keys of the table.
        {"first key", kSpeakerMale, 0, 1, true, kAny, 1},
        {"last key", StrHashIW(u"x"), 2, 0, true, 2, 0},
    };
    for (const Case& c : cases) {
        const ConstTextFixup* const entry = ConstFindTextFixup(c.key, c.language, c.position);
        ASSERT_EQ(entry != nullptr, c.found) << c.what;
        if (entry) {
            EXPECT_EQ(entry->key, c.key) << c.what;
            EXPECT_EQ(entry->language, c.entryLanguage) << c.what;
            EXPECT_EQ(entry->position, c.entryPosition) << c.what;
        }
    }
}
