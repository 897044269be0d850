// The decoder: nested texts resolved from the innermost segments outwards,
// formatting and parameter substitution, records unpacked in every form
// (against the string-block packer, Tools/StrPack.py, with its own RC4 and
// key mixing), secret strings kept out of the log, control characters,
// cancellation and callbacks that call back into the text API.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/Tests/TextCacheTestSupport.h"

using namespace texttest;

namespace {

constexpr uint64_t kKey = 0x1122334455667788ull;

const TextDecoder& Decoder() {
    return TextContextGet()->decoder;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LogLines(LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::u16string& l : log.Lines())
        lines.push_back(Utf8(l));
    return lines;
}

std::u16string Wide(const uint16_t* words) {
    std::u16string out;
    for (; *words; ++words)
        out += char16_t(*words);
    return out;
}

// Nesting and substitution -------------------------------------------------------------------

// The inner string is wanted first; the outer id only once the inner one is
// in (its block is not even tried before); then the callback.
TEST(TextDecodeTest, NestedSegmentsResolveFromTheInside) {
    CacheScope scope(4);
    const char16_t* const inner = scope.files.Add(1, false);
    const char16_t* const outer = scope.files.Add(2, false);
    SetFiles({inner, outer});
    TextDecodeRequest(TextEncodeIdArgs(4, 10, TextEncodeId(1), 0), Decoded::Callback, 1);
    EXPECT_EQ(scope.files.openOrder, std::vector<std::u16string>{inner});

    scope.files.Of(inner).present = true;
    scope.files.Of(inner).data = Block({u"x", u"sword"});
    TextCacheUpdate(1);
    EXPECT_EQ(scope.files.opens.count(outer), 0u);
    ASSERT_NE(FindEntry(4), nullptr);
    EXPECT_EQ(FindEntry(4)->waiting.Count(), 1u);

    scope.files.Of(outer).present = true;
    scope.files.Of(outer).data = Block({u"You find %str1%."});
    TextCacheUpdate(1);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"You find sword."});
}

// The same id twice is registered twice; one answer replaces both, and the
// outer segment is registered once.
TEST(TextDecodeTest, TheSameIdTwiceIsRequestedTwice) {
    CacheScope scope(4);
    const char16_t* const inner = scope.files.Add(1, false);
    const char16_t* const outer = scope.files.Add(2, false);
    SetFiles({inner, outer});
    const EncodedText gem = TextEncodeId(1);
    TextDecodeRequest(TextEncodeIdArgs(4, 10, gem, 11, gem, 0), Decoded::Callback, 1);
    ASSERT_NE(FindEntry(1), nullptr);
    EXPECT_EQ(FindEntry(1)->waiting.Count(), 2u);
    scope.files.Of(inner).present = true;
    scope.files.Of(inner).data = Block({u"x", u"gem"});
    TextCacheUpdate(1);
    EXPECT_EQ(FindEntry(4)->waiting.Count(), 1u);
    const TextRequest* const request = ListHeadT<TextRequest>(&Decoder().active);
    ASSERT_NE(request, nullptr);
    const uint16_t expected[] = {0x104, 0x10A, 3, 'g', 'e', 'm', 1, 1, 0x10B, 3, 'g', 'e', 'm', 1, 1, 0};
    EXPECT_EQ(Of(request->buffers[request->current].Data()), Words(std::begin(expected), std::end(expected)));
    scope.files.Of(outer).present = true;
    scope.files.Of(outer).data = Block({u"%str1% and %str2%"});
    TextCacheUpdate(1);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"gem and gem"});
}

// Joined segments, literal runs and deeper nesting, in one text.
TEST(TextDecodeTest, JoinedAndDeeplyNestedTexts) {
    CacheScope scope(8);
    SetFiles({scope.files.Add(1, true, Block({u"A", u"<%str1%|%str2%>", u"B", u"%num1% of %str1%", u"sword"}))});
    const EncodedText deep =
        TextEncodeIdArgs(1, 10, TextEncodeIdArgs(3, 1, 2u, 10, TextEncodeId(4), 0), 11, TextEncodeId(0), 0);
    TextDecodeRequest(TextConcat(TextAppendId(TextEncodeId(0), 2), deep), Decoded::Callback, 1);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"AB<2 of sword|A>"});
    // A server text may carry literal runs of its own.
    const uint16_t server[] = {0x100, 3, ' ', '&', ' ', 1, 0x102, 0};
    ASSERT_TRUE(TextIsValidEncoded(server));
    TextDecodeRequest(server, Decoded::Callback, 2);
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{"A & B"});
}

// Formatting: placeholders, "%%", numbers with their tags, missing groups
// and closing signs, kinds that no placeholder takes, characters below 10.
TEST(TextDecodeTest, FormatStringsTakeTheSegmentsGroups) {
    ScopedTextContext scope;
    // id 7 with: num1 = 1000, num13 = 5, str8 = "a\[b", then a nested text of
    // two literal runs as kind 10.
    const uint16_t segment[] = {0x107, 0x101, 0x100 + 1000, 0x10D, 0x105, 0x108, 'a', '\\', '[', 'b', 1,
                                0x10A, 3, 'n', 'e', 1, 3, 's', 't', 1, 1, 0};
    ASSERT_TRUE(TextIsValidEncoded(segment));
    struct Row {
        std::u16string format;
        std::u16string expected;
    };
    const Row rows[] = {
        {u"%num1% %%", u"1[sep]000[plur] %"},
        {u"%NUM1%!", u"1[sep]000[plur]!"},
        {u"<%str1%><%str2%><%str3%>", u"<nest><a\\[b><>"},
        {u"a %num2% b", u"a  b"},
        {u"a %num1", u"a "},
        {u"%bad% %num7% %str4%.", u"  ."},
        {u"%%num1%%", u"%num1%"},
        {u"x\u0003y", u"x\u001Ay"},
        {u"", u""},
    };
    for (const Row& row : rows) {
        Words format(row.format.begin(), row.format.end());
        format.push_back(0);
        TArray<uint16_t> out;
        TextFormat(format.data(), segment + 1, segment + std::size(segment), &out);
        EXPECT_EQ(Utf8(std::u16string(out.begin(), out.end())), Utf8(row.expected)) << Utf8(row.format);
    }
    // Kinds 13-15 match no placeholder: a segment with only num13.
    const uint16_t player[] = {0x107, 0x10D, 0x105, 0};
    TArray<uint16_t> out;
    const Words format = {'%', 'n', 'u', 'm', '1', '%', 0};
    TextFormat(format.data(), player + 1, player + std::size(player), &out);
    EXPECT_EQ(out.Count(), 0u);

    struct Number {
        uint32_t value;
        const char16_t* text;
    };
    for (const Number& n : {Number{0, u"0[plur]"}, Number{1, u"1[sing]"}, Number{999, u"999[plur]"},
                            Number{1234567, u"1[sep]234[sep]567[plur]"},
                            Number{4294967295u, u"4[sep]294[sep]967[sep]295[plur]"}}) {
        TArray<uint16_t> number;
        TextFormatNumber(n.value, &number);
        EXPECT_EQ(Utf8(std::u16string(number.begin(), number.end())), Utf8(n.text)) << n.value;
    }
}

// The same format through the whole decoder, fix-ups included.
TEST(TextDecodeTest, NumbersAfterTheFixups) {
    CacheScope scope(4);
    SetFiles({scope.files.Add(1, true, Block({u"%num1% %%", u"%num1% gold coin[s]"}))});
    TextDecodeRequest(TextEncodeIdArgs(0, 1, 1000u, 0), Decoded::Callback, 1);
    TextDecodeRequest(TextEncodeIdArgs(1, 1, 1u, 0), Decoded::Callback, 2);
    TextDecodeRequest(TextEncodeIdArgs(1, 1, 25000u, 0), Decoded::Callback, 3);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"1,000 %"});
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{"1 gold coin"});
    EXPECT_EQ(Decoded::Of(3), std::vector<std::string>{"25,000 gold coins"});
}

// A display string holding a control character (other than line feed)
// becomes "" after the "Invalid string:" log with its words.
TEST(TextDecodeTest, ControlCharactersMakeTheStringEmpty) {
    CacheScope scope(4);
    SetFiles({scope.files.Add(1, true, Block({u"a\u001Bbcdefghij", u"line\nfeed", u"a\u0007b", u"."}))});
    LogCapture log;
    TextDecodeRequest(TextEncodeId(0), Decoded::Callback, 1);
    TextDecodeRequest(TextEncodeId(1), Decoded::Callback, 2);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{""});
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{"line\nfeed"});
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{"Invalid string:", "0061 001b 0062 0063 0064 0065 0066 0067 ",
                                                       "0068 0069 006a "}));
    // A character below 10 in a record is written as U+001A.
    TextDecodeRequest(TextEncodeId(2), Decoded::Callback, 3);
    EXPECT_EQ(Decoded::Of(3), std::vector<std::string>{""});
    EXPECT_EQ(LogLines(log).back(), "0061 001a 0062 ");
}

// Unpacking --------------------------------------------------------------------------------

// Records of every form made by the packer decode to what it packed: plain
// UTF-16, 16-bit symbols (base 0, bits 16, odd payload), 4- to 8-bit
// symbols with a base, the packer's own choice, and enciphered records.
TEST(TextDecodeTest, RecordsDecodeToWhatThePackerPacked) {
    struct Case {
        const char* python;   // pack_record's arguments
        std::u16string text;
        uint32_t bits;
        uint32_t base;
    };
    const Case cases[] = {
        {"'h\\u00e9llo w\\u00f6rld', bits=16, base=0", u"h\u00E9llo w\u00F6rld", 16, 0},
        {"'Zz \\uac00', bits=16, base=0, pad=1", u"Zz \uAC00", 16, 0},
        {"'a sword of fire', bits=5, base=0x41", u"a sword of fire", 5, 0x41},
        {"'Sword of Fire, 12 Gold!', bits=7, base=0x20", u"Sword of Fire, 12 Gold!", 7, 0x20},
        {"'tea', bits=4, base=0", u"tea", 4, 0},
        {"'Sword of Fire'", u"Sword of Fire", 6, 'F'},
        {"'Gr\\u00fc\\u00dfe'", u"Gr\u00FC\u00DFe", 8, 'G'},
        {"'\\ud55c\\uad6d\\uc5b4'", u"\uD55C\uAD6D\uC5B4", 16, 0},
        {"''", u"", 16, 0},
    };
    std::string script = PackerScript();
    for (const Case& c : cases)
        script += "print(StrPack.pack_record(" + std::string(c.python) + ").hex())\n";
    const std::vector<std::string> records = Lines(KvRunPython(script));
    ASSERT_EQ(records.size(), std::size(cases));
    ScopedTextContext scope;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Bytes record = FromHexBytes(records[i]);
        TextRecordHeader header;
        std::memcpy(&header, record.data(), sizeof header);
        EXPECT_EQ(header.bits, c.bits) << c.python;
        EXPECT_EQ(header.base, c.base) << c.python;
        EXPECT_EQ(header.size, record.size()) << c.python;
        TArray<uint16_t> words;
        TextUnpackRecord(record.data(), 0, &words);
        EXPECT_EQ(Utf8(Wide(words.Data())), Utf8(c.text)) << c.python;
    }
}

// Bits missing at the stream's end read as 0: one byte 0xFF at 5 bits is
// symbol 31, then 3 bits 111 padded to symbol 7.
TEST(TextDecodeTest, MissingTrailingBitsReadAsZero) {
    ScopedTextContext scope;
    const char16_t* const symbols = ConstGetTextPackSymbols();
    TArray<uint16_t> words;
    const Bytes record = Record(0, 5, {0xFF});
    TextUnpackRecord(record.data(), 0, &words);
    EXPECT_EQ(Utf8(Wide(words.Data())), Utf8(std::u16string{symbols[30], symbols[6]}));
    // Direct symbols count from the base.
    const Bytes direct = Record(0x4E00, 8, {32, 40, 255});
    TextUnpackRecord(direct.data(), 0, &words);
    EXPECT_EQ(Utf8(Wide(words.Data())), Utf8(u"\u4E00\u4E08\u4EDF"));
}

// A secret record decodes under its segment's key chain; without a key it
// reads as plain, without harm.
TEST(TextDecodeTest, SecretRecordsDecipherUnderTheSegmentsKey) {
    const std::vector<std::string> records = Lines(KvRunPython(PackerScript() + R"(
print(StrPack.pack_record('The vault opens at %num1%.', key=0x1122334455667788).hex())
print(StrPack.pack_record('\ud55c\uad6d', key=0x1122334455667788).hex())
print(StrPack.pack_record('x\u0007 [zzq] hidden', key=0x1122334455667788).hex())
)"));
    ASSERT_EQ(records.size(), 3u);
    CacheScope scope(4);
    std::vector<Bytes> block;
    for (const std::string& r : records)
        block.push_back(FromHexBytes(r));
    block.push_back(Plain(u"<%str1%>"));
    SetFiles({scope.files.Add(1, true, Join(block))});

    const Words keyed = KeyedId(0, kKey);
    TextDecodeRequest(TextEncodeWordsArgs(keyed.data(), 1, 1234567u, 0), Decoded::Callback, 1);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"The vault opens at 1,234,567."});
    TextDecodeRequest(TextEncodeWordsArgs(KeyedId(1, kKey).data(), 0), Decoded::Callback, 2);
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{"\xED\x95\x9C\xEA\xB5\xAD"});
    // Nested inside a plain string: the key is the nested segment's.
    TextDecodeRequest(TextEncodeIdArgs(3, 10, TextEncodeWordsArgs(keyed.data(), 1, 5u, 0), 0), Decoded::Callback, 3);
    EXPECT_EQ(Decoded::Of(3), std::vector<std::string>{"<The vault opens at 5.>"});
    // Without the key, or under another one: some string, no harm.
    TextDecodeRequest(TextEncodeIdArgs(0, 1, 5u, 0), Decoded::Callback, 4);
    TextDecodeRequest(TextEncodeWordsArgs(KeyedId(0, kKey + 1).data(), 1, 5u, 0), Decoded::Callback, 4);
    ASSERT_EQ(Decoded::Of(4).size(), 2u);
    EXPECT_NE(Decoded::Of(4)[0], "The vault opens at 5.");
    EXPECT_NE(Decoded::Of(4)[1], "The vault opens at 5.");

    // The text of a deciphered string never reaches the log: not in the
    // fix-ups' line for a tag without a rule, not in "Invalid string:".
    LogCapture log;
    TextDecodeRequest(TextEncodeWordsArgs(KeyedId(2, kKey).data(), 0), Decoded::Callback, 5);
    EXPECT_EQ(Decoded::Of(5), std::vector<std::string>{""});
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
    EXPECT_EQ(lines[lines.size() - 2], "Invalid string:");
    EXPECT_EQ(lines.back(), "15 characters, holding the deciphered string 2");
}

// Cancelling --------------------------------------------------------------------------------

// Cancelled before its string arrives: never called, and the object goes
// back to the free list with the last answer.
TEST(TextDecodeTest, ACancelledRequestIsNeverCalled) {
    CacheScope scope(4);
    const char16_t* const b0 = scope.files.Add(1, false);
    SetFiles({b0});
    TextDecodeRequest(TextEncodeIdArgs(1, 10, TextEncodeId(0), 0), Decoded::Callback, 1);
    TextDecodeRequest(TextEncodeId(0), Decoded::Callback, 1);
    TextDecodeRequest(TextEncodeId(2), Decoded::Callback, 2);
    TextDecodeCancel(Decoded::Callback, 1);
    EXPECT_EQ(ListCount(&Decoder().active), 3u);
    EXPECT_EQ(HashCount(&Decoder().requests), 1u);
    scope.files.Of(b0).present = true;
    scope.files.Of(b0).data = Block({u"a", u"b %str1%", u"c"});
    TextCacheUpdate(1);
    EXPECT_EQ(Decoded::calls.size(), 1u);
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{"c"});
    EXPECT_EQ(ListCount(&Decoder().active), 0u);
    EXPECT_EQ(ListCount(&Decoder().free), 3u);
    // The objects are reused.
    TextDecodeRequest(TextEncodeId(0), Decoded::Callback, 3);
    EXPECT_EQ(ListCount(&Decoder().free), 3u);
}

// Callbacks that use the text API: A's callback cancels B (answered after
// it in the same pass) and files C, whose string is cached, so C is called
// inside A's callback; D cancels its own pair and files it again.
struct Reentrant {
    static inline std::vector<std::string> order;
    static void A(uintptr_t, const char16_t* text) {
        order.push_back("A:" + Utf8(text));
        TextDecodeCancel(Decoded::Callback, 2);
        TextDecodeRequest(TextEncodeId(0), Decoded::Callback, 3);
        order.push_back("A done");
    }
    static void D(uintptr_t context, const char16_t* text) {
        order.push_back("D:" + Utf8(text));
        TextDecodeCancel(D, context);
        if (context < 3)
            TextDecodeRequest(TextEncodeId(2), D, context + 1);
    }
};

TEST(TextDecodeTest, CallbacksMayCallTheTextApi) {
    CacheScope scope(4);
    const char16_t* const b0 = scope.files.Add(1, false);
    SetFiles({b0});
    Reentrant::order.clear();
    TextDecodeRequest(TextEncodeId(0), Reentrant::A, 1);
    TextDecodeRequest(TextEncodeId(1), Decoded::Callback, 2);
    TextDecodeRequest(TextEncodeId(2), Reentrant::D, 1);
    scope.files.Of(b0).present = true;
    scope.files.Of(b0).data = Block({u"a", u"b", u"c"});
    TextCacheUpdate(1);
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{});
    EXPECT_EQ(Decoded::Of(3), std::vector<std::string>{"a"});
    // C's request runs a pass inside A's callback, which answers B (silently)
    // and D, whose callbacks file D again two levels deeper.
    EXPECT_EQ(Reentrant::order, (std::vector<std::string>{"A:a", "D:c", "D:c", "D:c", "A done"}));
    EXPECT_EQ(ListCount(&Decoder().active), 0u);
    EXPECT_EQ(HashCount(&Decoder().requests), 0u);
}

// One cancel drops every request of its pair, and only those.
TEST(TextDecodeTest, ACancelDropsEveryRequestOfItsPair) {
    CacheScope scope(4);
    const char16_t* const b0 = scope.files.Add(1, false);
    SetFiles({b0});
    for (uintptr_t context : {5, 5, 6})
        TextDecodeRequest(TextEncodeId(0), Decoded::Callback, context);
    TextDecodeCancel(Decoded::Callback, 5);
    TextDecodeCancel(Reentrant::A, 6);   // another callback: nothing
    scope.files.Of(b0).present = true;
    scope.files.Of(b0).data = Block({u"a"});
    TextCacheUpdate(1);
    EXPECT_EQ(Decoded::calls.size(), 1u);
    EXPECT_EQ(Decoded::Of(6), std::vector<std::string>{"a"});
}

// Destroying a context frees its requests (active or free), entries and
// blocks (the leak checker sees the rest); one with a request still filed
// is a programming error.
TEST(TextDecodeTest, DestroyingAContextFreesEverything) {
    CacheScope scope(4);
    const char16_t* const b0 = scope.files.Add(1, true, Block({u"a", u"b"}));
    const char16_t* const b1 = scope.files.Add(2, false);
    {
        ScopedTextContext inner;
        TextCacheSetFileCalls(FakeFiles::Calls());
        TextCacheSetLoadCallback(Loads::Callback, 4);
        SetFiles({b0, b1});
        TextDecodeRequest(TextEncodeIdArgs(0, 10, TextEncodeId(5), 0), Decoded::Callback, 1);
        TextDecodeRequest(TextEncodeId(1), Decoded::Callback, 2);
        TextDecodeCancel(Decoded::Callback, 1);
        EXPECT_EQ(ListCount(&Decoder().active), 1u);
        EXPECT_EQ(ListCount(&Decoder().free), 1u);
    }
    KV_EXPECT_ASSERTS("TextDecode\\.cpp", "a decode request is still filed: cancel it first", {
        ScopedTextContext inner;
        TextCacheSetFileCalls(FakeFiles::Calls());
        TextCacheSetLoadCallback(Loads::Callback, 4);
        SetFiles({b0, b1});
        TextDecodeRequest(TextEncodeId(5), Decoded::Callback, 1);
    });
}

// Requests that start wrong are programming errors.
TEST(TextDecodeTest, RequestArgumentsAreChecked) {
    ScopedTextContext scope;
    const uint16_t literalFirst[] = {3, 'a', 1, 0};
    KV_EXPECT_ASSERTS("TextDecode\\.cpp", "callback != nullptr", TextDecodeRequest(TextEncodeId(1), nullptr, 0));
    KV_EXPECT_ASSERTS("TextDecode\\.cpp", "IsValueWord\\(text\\[0\\]\\)",
                      TextDecodeRequest(literalFirst, Decoded::Callback, 0));
}

// Decoding cached strings reuses every object: a steady stream allocates
// nothing.
uint32_t g_answers = 0;
void Count(uintptr_t, const char16_t*) {
    ++g_answers;
}

TEST(TextDecodeTest, ASteadyStreamAllocatesNothing) {
    CacheScope scope(8);
    SetFiles({scope.files.Add(1, true, Block({u"You find %num1% [an] %str1%[s].", u"sword", u"<%str1%>"}))});
    auto frame = [] {
        // 15 texts: no more than the pool keeps from frame to frame.
        for (uint32_t i = 0; i < 5; ++i) {
            const EncodedText item = TextEncodeIdArgs(0, 1, i, 10, TextEncodeId(1), 0);
            TextDecodeRequest(TextEncodeIdArgs(2, 10, item, 0), Count, i);
        }
        TextCacheUpdate(16);
        TextBufferRecycleAll();
    };
    frame();
    frame();
    g_answers = 0;
    AllocationCount count;
    frame();
    EXPECT_EQ(g_answers, 5u);
#ifdef TEXT_TEST_COUNTS_ALLOCATIONS
    EXPECT_EQ(count.Count(), 0u);
#endif
}

}  // namespace
