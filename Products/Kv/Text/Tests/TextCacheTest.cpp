// The text cache: which block holds a string, the load callback and the try
// schedule of missing blocks, files that arrive later or incomplete,
// eviction of idle strings, empty records, invalid block data (with every
// request still answered) and ids beyond a language's blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextCacheTestSupport.h"

using namespace texttest;

namespace {

uint32_t EntryCount() {
    return HashCount(&TextContextGet()->cache.entries);
}

void Request(uint32_t id, uintptr_t context) {
    TextDecodeRequest(TextEncodeId(id), Decoded::Callback, context);
}

std::vector<std::u16string> Texts(uint32_t n, const char16_t* prefix = u"s") {
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < n; ++i) {
        std::u16string t = prefix;
        for (char c : std::to_string(i))
            t += char16_t(c);
        texts.push_back(t);
    }
    return texts;
}

bool Logged(LogCapture& log, const std::string& line) {
    for (const std::u16string& l : log.Lines()) {
        if (Utf8(l) == line)
            return true;
    }
    return false;
}

// Ids 1023 and 1024 lie in blocks 0 and 1: the request opens that block's
// file, after asking (once per block) for its archive file.
TEST(TextCacheTest, AnIdWantsTheBlockThatHoldsIt) {
    CacheScope scope(1024);
    const char16_t* const b0 = scope.files.Add(0x210000, false);
    const char16_t* const b1 = scope.files.Add(0x210001, false);
    SetFiles({b0, b1});
    Request(1023, 1);
    EXPECT_EQ(scope.files.opens.count(b0), 1u);
    EXPECT_EQ(scope.files.opens.count(b1), 0u);
    Request(1024, 2);
    EXPECT_EQ(scope.files.opens.count(b1), 1u);
    Request(1000, 3);
    EXPECT_EQ(Loads::ids, (std::vector<uint32_t>{0x210000, 0x210001}));
    EXPECT_TRUE(Decoded::calls.empty());
}

// With the block present, the request's own pass loads it and the callback
// runs before TextDecodeRequest returns; the file is closed again.
TEST(TextCacheTest, APresentBlockAnswersInsideTheRequest) {
    CacheScope scope(1024);
    const char16_t* const b0 = scope.files.Add(0x210000, true, Block({u"zero", u"one", u"two"}));
    SetFiles({b0});
    Request(1, 7);
    EXPECT_EQ(Decoded::Of(7), std::vector<std::string>{"one"});
    EXPECT_EQ(scope.files.loads, 1u);
    EXPECT_EQ(scope.files.unloads, 1u);
    EXPECT_EQ(scope.files.closes, 1u);
    EXPECT_EQ(scope.files.openHandles, 0u);
    // Its strings are cached now: no second load.
    Request(2, 8);
    EXPECT_EQ(Decoded::Of(8), std::vector<std::string>{"two"});
    EXPECT_EQ(scope.files.loads, 1u);
}

// A missing block: the load callback gets its file id once; opens are tried
// at once, then every 32 ms of accumulated time up to 256 ms, then every
// 128 ms (an accumulator still at 0 also tries at the next pass). When the
// file arrives, the next try loads it and answers inside TextCacheUpdate.
TEST(TextCacheTest, AMissingBlockIsTriedOnItsScheduleUntilItArrives) {
    CacheScope scope(1024);
    const char16_t* const b0 = scope.files.Add(0x210000, false);
    SetFiles({b0});
    Request(3, 1);
    for (uint32_t t = 1; t <= 1000; ++t)
        TextCacheUpdate(1);
    EXPECT_EQ(Loads::ids, std::vector<uint32_t>{0x210000});
    EXPECT_EQ(scope.files.opens[b0],
              (std::vector<uint32_t>{0, 1, 32, 64, 96, 128, 160, 192, 224, 256, 384, 512, 640, 768, 896}));

    scope.files.Of(b0).present = true;
    scope.files.Of(b0).data = Block(Texts(4));
    for (uint32_t t = 1001; t < 1024; ++t)
        TextCacheUpdate(1);
    EXPECT_TRUE(Decoded::calls.empty());
    TextCacheUpdate(1);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"s3"});
    EXPECT_EQ(scope.files.opens[b0].back(), 1024u);
    EXPECT_EQ(Loads::ids.size(), 1u);
}

// An ordinary path (no archive id) is never asked for; an incomplete file is
// opened once and kept open until its data are complete.
TEST(TextCacheTest, AnIncompleteFileStaysOpenUntilComplete) {
    CacheScope scope(4);
    const char16_t* const b0 = scope.files.Add(0, true, Block(Texts(4)));
    scope.files.Of(b0).complete = false;
    SetFiles({b0});
    Request(2, 1);
    for (uint32_t t = 0; t < 10; ++t)
        TextCacheUpdate(32);
    EXPECT_TRUE(Loads::ids.empty());
    EXPECT_EQ(scope.files.opens[b0].size(), 1u);
    EXPECT_EQ(scope.files.openHandles, 1u);
    EXPECT_EQ(scope.files.loads, 0u);
    scope.files.Of(b0).complete = true;
    TextCacheUpdate(128);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"s2"});
    EXPECT_EQ(scope.files.openHandles, 0u);
    EXPECT_EQ(scope.files.opens[b0].size(), 1u);
}

// A context destroyed with a block file open closes it.
TEST(TextCacheTest, DestroyingTheContextClosesAnOpenFile) {
    CacheScope scope(4);
    const char16_t* const b0 = scope.files.Add(5, true, Block(Texts(4)));
    scope.files.Of(b0).complete = false;
    {
        ScopedTextContext inner;
        TextCacheSetFileCalls(FakeFiles::Calls());
        TextCacheSetLoadCallback(Loads::Callback, 4);
        SetFiles({b0});
        Request(1, 1);
        TextDecodeCancel(Decoded::Callback, 1);
        EXPECT_EQ(scope.files.openHandles, 1u);
    }
    EXPECT_EQ(scope.files.openHandles, 0u);
    EXPECT_EQ(scope.files.closes, 1u);
}

// Idle strings are freed after more than 60000 ms without use, from the
// least recently used, but never past an entry still waiting for its
// record, and at most 128 a pass.
TEST(TextCacheTest, IdleStringsAreFreedAfterAMinute) {
    {
        CacheScope scope(4);
        SetFiles({scope.files.Add(1, true, Block(Texts(4)))});
        Request(0, 1);
        EXPECT_EQ(EntryCount(), 4u);
        TextCacheUpdate(60000);
        EXPECT_EQ(EntryCount(), 4u);
        TextCacheUpdate(1);
        EXPECT_EQ(EntryCount(), 0u);
    }
    {
        CacheScope scope(4);
        const char16_t* const b1 = scope.files.Add(2, false);
        SetFiles({scope.files.Add(1, true, Block(Texts(4))), b1});
        Request(5, 9);   // waits: an entry without a record, the oldest
        Request(0, 1);
        EXPECT_EQ(EntryCount(), 5u);
        TextCacheUpdate(60001);
        EXPECT_EQ(EntryCount(), 5u);
        // Block 1 arrives: its strings are used now; the old ones go.
        scope.files.Of(b1).present = true;
        scope.files.Of(b1).data = Block(Texts(4, u"t"));
        TextCacheUpdate(128);
        EXPECT_EQ(Decoded::Of(9), std::vector<std::string>{"t1"});
        TextCacheUpdate(0);
        EXPECT_EQ(EntryCount(), 4u);
        EXPECT_NE(FindEntry(5), nullptr);
        EXPECT_EQ(FindEntry(0), nullptr);
    }
    {
        CacheScope scope(300);
        SetFiles({scope.files.Add(1, true, Block(Texts(300)))});
        Request(0, 1);
        EXPECT_EQ(EntryCount(), 300u);
        TextCacheUpdate(60001);
        EXPECT_EQ(EntryCount(), 172u);
        TextCacheUpdate(0);
        EXPECT_EQ(EntryCount(), 44u);
        TextCacheUpdate(0);
        EXPECT_EQ(EntryCount(), 0u);
    }
}

// An empty string (a 6-byte record) makes no entry when its block loads;
// asking for it loads the block again and gives "".
TEST(TextCacheTest, AnEmptyRecordMakesNoEntry) {
    CacheScope scope(4);
    SetFiles({scope.files.Add(1, true, Block({u"a", u"", u"c", u"d"}))});
    Request(0, 1);
    EXPECT_EQ(EntryCount(), 3u);
    EXPECT_EQ(FindEntry(1), nullptr);
    EXPECT_EQ(scope.files.loads, 1u);
    Request(1, 2);
    EXPECT_EQ(scope.files.loads, 2u);
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{""});
}

// A string its block holds empty is a wording the content lacks: the
// request completes with "" and the id is logged once per language, however
// often it is asked for (alone or nested); a written string logs nothing,
// and neither does string id 1, which is no text by design.
TEST(TextCacheTest, AnEmptyStringIsLoggedOncePerIdAndLanguage) {
    CacheScope scope(8);
    SetFiles({scope.files.Add(1, true, Block({u"a", u"", u"", u"(%str1%)", u""}))}, 0);
    SetFiles({scope.files.Add(2, true, Block({u"", u"b"}))}, 3);
    LogCapture log;
    Request(TEXT_ID_NONE, 1);
    Request(2, 2);
    Request(2, 3);
    TextDecodeRequest(TextEncodeIdArgs(3, 10, TextEncodeId(4), 0), Decoded::Callback, 4);
    TextCacheUpdate(1);
    Request(0, 5);
    TextSetLanguage(3);
    Request(0, 6);
    Request(1, 7);
    TextSetLanguage(0);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{""});
    EXPECT_EQ(Decoded::Of(3), std::vector<std::string>{""});
    EXPECT_EQ(Decoded::Of(4), std::vector<std::string>{"()"});
    EXPECT_EQ(Decoded::Of(5), std::vector<std::string>{"a"});
    EXPECT_EQ(Decoded::Of(7), std::vector<std::string>{"b"});
    std::vector<std::string> missing;
    for (const std::u16string& l : log.Lines()) {
        if (Utf8(l).find("has no text") != std::string::npos)
            missing.push_back(Utf8(l));
    }
    EXPECT_EQ(missing, (std::vector<std::string>{"Text: string 2 of language 0 has no text",
                                                 "Text: string 4 of language 0 has no text",
                                                 "Text: string 0 of language 3 has no text"}));
}

// A block cut inside its 17th record: the log names string 16, records 0-15
// are stored and answer their requests, and the requests for 16 and later
// complete with their piece empty (they would otherwise wait for ever).
TEST(TextCacheTest, AnInvalidBlockStoresTheRecordsBeforeItAndAnswersEveryRequest) {
    CacheScope scope(20);
    const char16_t* const b0 = scope.files.Add(1, false);
    SetFiles({b0});
    const std::vector<std::u16string> texts = Texts(20);
    Bytes data = Block(std::vector<std::u16string>(texts.begin(), texts.begin() + 16));
    const Bytes seventeenth = Plain(texts[16]);
    data.insert(data.end(), seventeenth.begin(), seventeenth.begin() + 5);
    for (uint32_t id : {3u, 15u, 16u, 19u})
        Request(id, id);
    LogCapture log;
    scope.files.Of(b0).present = true;
    scope.files.Of(b0).data = data;
    TextCacheUpdate(1);
    EXPECT_TRUE(Logged(log, "Invalid text string file data at language 0 string 16"));
    EXPECT_EQ(Decoded::Of(3), std::vector<std::string>{"s3"});
    EXPECT_EQ(Decoded::Of(15), std::vector<std::string>{"s15"});
    EXPECT_EQ(Decoded::Of(16), std::vector<std::string>{""});
    EXPECT_EQ(Decoded::Of(19), std::vector<std::string>{""});
    EXPECT_EQ(EntryCount(), 18u);   // 0-15, and the empty answers of 16 and 19
    Request(7, 20);
    EXPECT_EQ(Decoded::Of(20), std::vector<std::string>{"s7"});
    EXPECT_EQ(scope.files.loads, 1u);
    EXPECT_EQ(ListCount(&TextContextGet()->decoder.active), 0u);
}

// Every form of bad data ends the walk at its record (FileLoad's null at
// the block's first id), with the same answers.
TEST(TextCacheTest, EveryInvalidRecordEndsTheWalkAtIt) {
    const Bytes a = Plain(u"a"), b = Plain(u"b");
    Bytes cut = Plain(u"cc");
    cut.pop_back();
    struct Case {
        const char* what;
        Bytes data;
        bool corrupt;
        uint32_t invalidAt;
    };
    const Case cases[] = {
        {"record past the end", Join({a, b, cut}), false, 2},
        {"header cut", Join({a, b, Bytes{9, 0, 0}}), false, 2},
        {"nothing left", Join({a, b}), false, 2},
        {"size below 6", Join({a, b, Bytes{5, 0, 0, 0, 16, 0}, Plain(u"d")}), false, 2},
        {"bits 0", Join({a, b, Record(0, 0, {1, 2}), Plain(u"d")}), false, 2},
        {"bits 17", Join({a, b, Record(0, 17, {1, 2}), Plain(u"d")}), false, 2},
        {"FileLoad null", Join({a, b, Plain(u"c"), Plain(u"d")}), true, 0},
        {"empty file", {}, false, 0},
    };
    for (const Case& c : cases) {
        CacheScope scope(4);
        const char16_t* const b0 = scope.files.Add(1, true, c.data);
        scope.files.Of(b0).corrupt = c.corrupt;
        SetFiles({b0});
        LogCapture log;
        Request(1, 1);
        Request(3, 3);
        EXPECT_TRUE(Logged(log, "Invalid text string file data at language 0 string " + std::to_string(c.invalidAt)))
            << c.what;
        EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{c.invalidAt == 2 ? "b" : ""}) << c.what;
        EXPECT_EQ(Decoded::Of(3), std::vector<std::string>{""}) << c.what;
        EXPECT_EQ(scope.files.closes, scope.files.opens[b0].size()) << c.what;
        EXPECT_EQ(scope.files.unloads, c.corrupt ? 0u : scope.files.loads) << c.what;
    }
}

// A string id beyond the language's blocks (a server text may name any)
// reads as the empty string, with a log line; alone or nested.
TEST(TextCacheTest, AnIdBeyondTheBlocksReadsAsEmpty) {
    CacheScope scope(4);
    SetFiles({scope.files.Add(1, true, Block({u"a", u"(%str1%)", u"c", u"d"}))});
    LogCapture log;
    Request(4, 1);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{""});
    EXPECT_TRUE(Logged(log, "Text: string 4 is beyond the string blocks of language 0"));
    // The outer string's block is wanted once the inner piece is done, and
    // loads in the next pass.
    TextDecodeRequest(TextEncodeIdArgs(1, 10, TextEncodeId(0xFFFFFFFF), 0), Decoded::Callback, 2);
    TextCacheUpdate(1);
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{"()"});
    EXPECT_TRUE(Logged(log, "Text: string 4294967295 is beyond the string blocks of language 0"));
}

// Each language reads its own blocks; a language without files is a
// programming error.
TEST(TextCacheTest, EachLanguageReadsItsOwnBlocks) {
    CacheScope scope(4);
    SetFiles({scope.files.Add(1, true, Block({u"sword"}))}, 0);
    SetFiles({scope.files.Add(2, true, Block({u"Schwert"}))}, 3);
    Request(0, 1);
    TextSetLanguage(3);
    Request(0, 2);
    EXPECT_EQ(Decoded::Of(1), std::vector<std::string>{"sword"});
    EXPECT_EQ(Decoded::Of(2), std::vector<std::string>{"Schwert"});
    EXPECT_NE(FindEntry(0, 0), nullptr);
    EXPECT_NE(FindEntry(0, 3), nullptr);
    TextSetLanguage(11);
    KV_EXPECT_ASSERTS("TextCache\\.cpp", "no string-block files for the language", Request(0, 3));
}

}  // namespace
