// The message parser: completion and byte counts, every failed check with
// its number and text, the transaction header, limits, paths, folded
// lines, list headers, parts, header lookup and editing, bodies across
// arrivals, the body's document, and the URL helpers (form encoding checked
// against Python's urllib).
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/Tests/InetMsgTestSupport.h"

#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using inettest::Feed;
using inettest::Request;

namespace {

TEST(InetMsgParse, RequestCompletesInOneCallOrOneBytePerCall)
{
    const std::string text = "P /Auth/LoginSrpStart STS/1.0\r\nl:0\r\n\r\n";
    Feed whole;
    ASSERT_TRUE(whole.Put(text));
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.used, text.size());
    // The first path segment is the protocol and the second the command, the reverse of the order
    // in which the builder takes them.
    EXPECT_STREQ(whole->GetProtocol(), "Auth");
    EXPECT_STREQ(whole->GetCommand(), "LoginSrpStart");
    EXPECT_STREQ(whole->GetMethod(), "P");
    EXPECT_STREQ(whole->GetVersion(), "STS/1.0");
    EXPECT_FALSE(whole->IsHttp());
    EXPECT_EQ(whole->GetContentLength(), 0);
    EXPECT_EQ(whole->GetBodyLength(), 0u);
    EXPECT_TRUE(whole->IsComplete());

    Feed bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        ASSERT_TRUE(bytes.Put(text.substr(i, 1))) << i;
        // Each call must take its byte even when nothing can be decided yet, or a caller reading
        // from a stream would feed it again.
        EXPECT_EQ(bytes.used, 1u) << i;
        // With a length of 0 there is no body to wait for, so the last line feed of the blank line
        // completes the message and no earlier byte may.
        EXPECT_EQ(bytes.complete, i + 1 == text.size()) << i;
    }
    EXPECT_STREQ(bytes->GetCommand(), "LoginSrpStart");
}

TEST(InetMsgParse, FailedChecksGiveTheirNumber)
{
    // The number is the one printed after "line" in the error text; it tells apart checks that
    // would otherwise look alike from outside.
    struct Case {
        std::string text;
        int line;
    };
    // Several cases sit just past a limit: a length of 65537, a status line of 12 + 188 = 200
    // characters, a method of 11 letters, and a path with query of 1 + 2046 + 2 = 2049. A repeated
    // length is an error, whereas a repeated Content-Type is only logged.
    const Case cases[] = {
        {Request("l:65537\r\n"), 949},
        {Request(std::string("x:a\x01y\r\n")), 987},
        {"P /a STS/1.0\rx", 995},
        {Request(std::string("\x01x:y\r\n")), 1018},
        {"P /a STS/1.0\r\n\rx", 1029},
        {Request("foo\r\n"), 1257},
        {Request("foo bar: x\r\n"), 1261},
        {Request("l:1\r\nl:1\r\n"), 1270},
        {Request("l:1x\r\n"), 1274},
        {Request("s:12 R\r\n"), 1287},
        {Request("s:12x\r\n"), 1287},
        {Request("a:\"x\r\n"), 1346},
        {Request("a:\"x\\\r\n"), 1352},
        {Request("a:x\"y\r\n"), 1367},
        {"STS/1.0x 200 OK\r\n\r\n", 1397},
        {"HTTP/1.1 99 x\r\n\r\n", 1403},
        {"HTTP/1.1 1000 x\r\n\r\n", 1403},
        {"STS/1.0 200x OK\r\n\r\n", 1405},
        {"STS/1.0 200 " + std::string(188, 'x') + "\r\n\r\n", 1412},
        {"p /a STS/1.0\r\n\r\n", 1426},
        {"ABCDEFGHIJK /a STS/1.0\r\n\r\n", 1429},
        {"P a STS/1.0\r\n\r\n", 1432},
        {"P /%zz STS/1.0\r\n\r\n", 1453},
        {"P /a%4 STS/1.0\r\n\r\n", 1453},
        {"P /a\"b STS/1.0\r\n\r\n", 1458},
        {"P /a\r\n\r\n", 1458},
        {"P /Auth%00X/Cmd STS/1.0\r\n\r\n", 1458},
        {"P /a?x\r\n\r\n", 1501},
        {"P /" + std::string(2046, 'a') + "?q STS/1.0\r\n\r\n", 1505},
        {"P /a#x\r\n\r\n", 1513},
        {"P /" + std::string(2000, 'a') + "?q#" + std::string(60, 'f') + " STS/1.0\r\n\r\n", 1517},
        {"P /a HTTP/2.0\r\n\r\n", 1524},
        {"P /a STS/1.0 x\r\n\r\n", 1526},
        {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 1530},
        {"POST /a HTTP/1.1\r\nx: chunked\r\nContent-Length: 0\r\n\r\n", 1530},
    };
    for (const Case& c : cases) {
        Feed feed;
        EXPECT_FALSE(feed.Put(c.text)) << c.text.substr(0, 80);
        EXPECT_EQ(feed.ErrorLine(), c.line) << feed.Error();
        // Searching backwards from position 0 can match only at the start, so this checks the
        // beginning of the text without fixing the offset.
        EXPECT_EQ(feed.Error().rfind("InetMsg {char ", 0), 0u) << feed.Error();
        // A failed message stays failed until Reset.
        EXPECT_FALSE(feed.Put("P /a STS/1.0\r\n\r\n"));
        feed->Reset();
        EXPECT_TRUE(feed.Put("P /a STS/1.0\r\n\r\n"));
        EXPECT_TRUE(feed.complete);
    }
}

TEST(InetMsgParse, ErrorTextNamesOffsetAndPrecedingBytes)
{
    Feed feed;
    EXPECT_FALSE(feed.Put(Request("s:12 R\r\n")));
    // The start line takes 14 bytes and "s:12" four more, so the blank at offset 18 is the one
    // refused. The text shows the bytes before it, with blanks as "+" and line ends in percent
    // form.
    EXPECT_EQ(feed.Error(), "InetMsg {char 18}: parsing error, line 1287, last char of {P+/a+STS/1.0%0D%0As:12}");
    // Only the 50 bytes before the failing one are shown, also when they lie
    // in an earlier arrival.
    Feed split;
    // The first arrival has 63 bytes and the second adds nine before the "x", which gives offset
    // 72. The 50 bytes shown are then 41 letters "b" from the first arrival and " STS/1.0" with
    // its CR from the second.
    ASSERT_TRUE(split.Put("P /" + std::string(60, 'b')));
    EXPECT_FALSE(split.Put(" STS/1.0\rx"));
    EXPECT_EQ(split.Error(), "InetMsg {char 72}: parsing error, line 995, last char of {" + std::string(41, 'b') +
                                 "+STS/1.0%0D}");
}

TEST(InetMsgParse, TransactionHeader)
{
    struct Case {
        std::string lines;
        uint32_t sequence;
        bool reply, final;
        uint32_t index, timeout;
    };
    // "R" marks a final reply and "r" one that is not, with an optional index after it. The mark
    // counts only right behind the number, so the "R" after "timeout=5" is ignored. Unknown
    // parameters are skipped, the name "timeout" is case-sensitive, a timeout without digits reads
    // as 0, and a sequence too large for 32 bits becomes 4294967295.
    const Case cases[] = {
        {"s:12R3;foo=1;timeout=30000\r\n", 12, true, true, 3, 30000},
        {"s:12;timeout=5R\r\n", 12, false, false, 0, 5},
        {"s:7r\r\n", 7, true, false, 0, 0},
        {"s:7r2\r\n", 7, true, false, 2, 0},
        {"s:  9;timeout=x;timeout=\r\n", 9, false, false, 0, 0},
        {"s:12;TIMEOUT=4\r\n", 12, false, false, 0, 0},
        {"s:\r\n", 0, false, false, 0, 0},
        {"Subject: 4294967296R\r\n", 4294967295u, true, true, 0, 0},
        // A second Subject replaces what it carries; reply marks add up.
        {"s:5r1;timeout=10\r\ns:6R\r\n", 6, true, true, 1, 10},
    };
    for (const Case& c : cases) {
        Feed feed;
        ASSERT_TRUE(feed.Put(Request(c.lines))) << c.lines << feed.Error();
        EXPECT_EQ(feed->GetSequence(), c.sequence) << c.lines;
        EXPECT_EQ(feed->IsReply(), c.reply) << c.lines;
        EXPECT_EQ(feed->IsFinalReply(), c.final) << c.lines;
        EXPECT_EQ(feed->GetReplyIndex(), c.index) << c.lines;
        EXPECT_EQ(feed->GetTimeout(), c.timeout) << c.lines;
        EXPECT_EQ(feed->FindHeaderCode('s'), nullptr);   // fields, not a header
    }
}

TEST(InetMsgParse, LengthsAndStatusLines)
{
    Feed max;
    // Request is given no body, or it would add a length line of its own and the repeated length
    // would fail the message.
    ASSERT_TRUE(max.Put(Request("l:65536\r\n", "") + std::string(65536, 'z')));
    EXPECT_TRUE(max.complete);
    EXPECT_EQ(max->GetBodyLength(), 65536u);
    Feed blanks;
    // Blanks on both sides of the digits are allowed, although other text after them is not. The
    // full header name works in the compact form too.
    ASSERT_TRUE(blanks.Put(Request("Content-Length:  3  \r\n") + "abc"));
    EXPECT_EQ(blanks.Body(), "abc");

    Feed reply;
    ASSERT_TRUE(reply.Put("STS/1.0 400 Error\r\n\r\n"));
    EXPECT_EQ(reply->GetStatus(), 400u);
    EXPECT_STREQ(reply->GetReason(), "Error");
    // A null method is what tells a reply from a request, whose method may be empty but is still a
    // text.
    EXPECT_EQ(reply->GetMethod(), nullptr);
    Feed low;
    ASSERT_TRUE(low.Put("STS/1.0 99 x\r\n\r\n"));
    // The lower bound of 100 holds for the HTTP form alone; "HTTP/1.1 99 x" is among the failing
    // cases above.
    EXPECT_EQ(low->GetStatus(), 99u);
    Feed http;
    ASSERT_TRUE(http.Put("HTTP/1.0 200 All fine here\r\nContent-Length: 2\r\n\r\nok"));
    EXPECT_TRUE(http->IsHttp());
    EXPECT_STREQ(http->GetVersion(), "HTTP/1.0");
    EXPECT_EQ(http->GetMajorVersion(), 1u);
    EXPECT_EQ(http->GetMinorVersion(), 0u);
    // The reason runs to the end of the line, blanks included.
    EXPECT_STREQ(http->GetReason(), "All fine here");
    EXPECT_EQ(http.Body(), "ok");
    // The status line is under 200 characters.
    Feed longest;
    // The text before the reason has 12 characters, so 187 more make 199; one more letter fails,
    // as the table of failed checks shows.
    EXPECT_TRUE(longest.Put("STS/1.0 200 " + std::string(187, 'x') + "\r\n\r\n"));
}

TEST(InetMsgParse, HeadLimitAcrossArrivals)
{
    const std::string head = "P /a STS/1.0\r\nx-long: " + std::string(40000, 'v');
    Feed feed;
    EXPECT_FALSE(feed.PutInPieces(head, 1000));
    EXPECT_EQ(feed.ErrorLine(), 1057);
    // The head may not reach past 32767 bytes. The check counts over all arrivals, so the offset
    // is the same however the head is cut up.
    EXPECT_EQ(feed.Error().rfind("InetMsg {char 32767}", 0), 0u) << feed.Error();
    Feed once;
    EXPECT_FALSE(once.Put(head));
    // The limit also holds when the whole head lies in one buffer and nothing has to be gathered.
    EXPECT_EQ(once.ErrorLine(), 1057);

    // A head just under the limit, in pieces that outgrow the pool's chunk,
    // with a folded line across a boundary.
    std::string text = "P /a STS/1.0\r\nx-long: " + std::string(32000, 'v') + "\r\n\tw\r\nl:3\r\n\r\nabc";
    Feed big;
    ASSERT_TRUE(big.PutInPieces(text, 777)) << big.Error();
    // In a folded line the CR and LF each become a blank and the tab stays, which gives two blanks
    // and a tab before "w".
    EXPECT_EQ(big.Values("x-long")[0], std::string(32000, 'v') + "  \tw");
    EXPECT_EQ(big.Body(), "abc");
}

TEST(InetMsgParse, PathSegmentsQueryAndFragment)
{
    struct Case {
        std::string path;
        std::vector<std::string> segments;
        std::string query, fragment, rebuilt;
    };
    // Dot segments are worked out after decoding, so "%2E%2e" climbs like "..": "/a/%2E%2e/b/%2E"
    // leaves "b" and an empty last segment. Climbing above the root is ignored. A decoded "%2f"
    // stays inside its segment and does not split it; the rebuilt path writes it as "%2F" again to
    // keep that difference.
    const Case cases[] = {
        {"/Auth/LoginSrpStart", {"Auth", "LoginSrpStart"}, "", "", "/Auth/LoginSrpStart"},
        {"/", {""}, "", "", "/"},
        {"/a/./b/../c", {"a", "c"}, "", "", "/a/c"},
        {"/..", {""}, "", "", "/"},
        {"/a/b/..", {"a", ""}, "", "", "/a/"},
        {"/a/.", {"a", ""}, "", "", "/a/"},
        {"/a/%2E%2e/b/%2E", {"b", ""}, "", "", "/b/"},
        {"//", {"", ""}, "", "", "//"},
        {"/%41%2fb", {"A/b"}, "", "", "/A%2Fb"},
        {"/caf%C3%a9", {"caf\xC3\xA9"}, "", "", "/caf%C3%A9"},
        {"/p:@!$&'()*+,;=-._~", {"p:@!$&'()*+,;=-._~"}, "", "", "/p:@!$&'()*+,;=-._~"},
        {"/x?q=1&r/s?#frag?#", {"x"}, "?q=1&r/s?", "#frag?#", "/x?q=1&r/s?#frag?#"},
        {"/x#", {"x"}, "", "#", "/x#"},
    };
    for (const Case& c : cases) {
        Feed feed;
        ASSERT_TRUE(feed.Put("P " + c.path + " STS/1.0\r\n\r\n")) << c.path << feed.Error();
        ASSERT_EQ(feed->GetPathSegmentCount(), c.segments.size()) << c.path;
        for (uint32_t i = 0; i < c.segments.size(); ++i)
            EXPECT_EQ(feed->GetPathSegment(i), c.segments[i]) << c.path;
        // One past the last segment gives null, so callers can walk the segments without asking
        // for the count.
        EXPECT_EQ(feed->GetPathSegment(static_cast<uint32_t>(c.segments.size())), nullptr);
        // The query and fragment keep their leading "?" and "#", and are empty texts rather than
        // null when absent.
        EXPECT_STREQ(feed->GetQuery(), c.query.c_str()) << c.path;
        EXPECT_STREQ(feed->GetFragment(), c.fragment.c_str()) << c.path;
        EXPECT_STREQ(feed->GetPath(), c.rebuilt.c_str()) << c.path;
    }
    // The byte after the path is the separator and is not examined.
    Feed odd;
    ASSERT_TRUE(odd.Put("P /a[STS/1.0\r\n\r\n"));
    EXPECT_STREQ(odd->GetProtocol(), "a");
    // The longest path with query and fragment.
    Feed longest;
    // Path, query and fragment share one limit: 1 + 2000 + 3 + 44 = 2048 characters, the most that
    // is taken.
    EXPECT_TRUE(longest.Put("P /" + std::string(2000, 'a') + "?q#" + std::string(44, 'f') + " STS/1.0\r\n\r\n"))
        << longest.Error();
    Feed empty;
    ASSERT_TRUE(empty.Put(" / STS/1.0\r\n\r\n"));   // a method of no letters
    EXPECT_STREQ(empty->GetMethod(), "");

    Feed ext;
    ASSERT_TRUE(ext.Put("P /dir/file.tar.xml STS/1.0\r\n\r\n"));
    // The extension starts at the first dot of the last segment, not at the last dot; the argument
    // is returned when there is none.
    EXPECT_STREQ(ext->GetPathExtension("none"), ".tar.xml");
    ext->SetProtocolCommand("Auth", "Go Now");
    // Setting the protocol and command replaces the whole path, so the old extension is gone too.
    // The blank in the command is percent-encoded.
    EXPECT_STREQ(ext->GetPath(), "/Auth/Go%20Now");
    EXPECT_STREQ(ext->GetPathExtension("none"), "none");
}

TEST(InetMsgParse, FoldedLinesListsAndDuplicates)
{
    Feed folded;
    ASSERT_TRUE(folded.Put(Request("i:a\r\n b\r\n")));
    // CR, LF and the blank that begins the next line make three blanks between the letters.
    EXPECT_EQ(folded.Value('i'), "a   b");
    // The same with the fold split across arrivals, between CR and LF.
    Feed split;
    // The arrival ends on a CR, so the parser has to remember it and wait: neither the line end
    // nor the fold can be judged yet.
    ASSERT_TRUE(split.Put("P /a STS/1.0\r\ni:a\r"));
    ASSERT_TRUE(split.Put("\n b\r\n\r\n"));
    EXPECT_TRUE(split.complete);
    EXPECT_EQ(split.Value('i'), "a   b");

    Feed list;
    ASSERT_TRUE(list.Put(Request("a:x,\"y,z\"\r\n")));
    // The header is found by its full name although it arrived as "a", and the quoted comma does
    // not split the value.
    EXPECT_EQ(list.Values("Accept"), (std::vector<std::string>{"x", "y,z"}));
    Feed items;
    // Blanks before an item are skipped and those after an unquoted one stay, as in "x ". Quotes
    // come off only when they enclose the whole item, so "raw" and the item followed by "b" keep
    // theirs. Nothing between two commas, or after the last, counts as an empty value, and the
    // second Accept line adds one more to the same list.
    ASSERT_TRUE(items.Put(Request("Accept:  x , \"q\\\"uote\" ,, raw \"in,side\" tail,\"a\" b,\r\nAccept:\r\n")));
    EXPECT_EQ(items.Values("a"),
              (std::vector<std::string>{"x ", "q\"uote", "", "raw \"in,side\" tail", "\"a\" b", "", ""}));

    coretest::LogCapture log;
    Feed dup;
    ASSERT_TRUE(dup.Put(Request("c:text/xml\r\nContent-Type: text/plain\r\nX-Custom:  v1 \r\nx-custom: v2\r\n")));
    // For headers that are not lists the first value wins and later ones are only logged, even
    // when one line uses the code and the other the full name.
    EXPECT_EQ(dup.Value('c'), "text/xml");
    EXPECT_EQ(dup.Values("X-CUSTOM"), (std::vector<std::string>{"v1 "}));
    EXPECT_TRUE(log.Has(2, "InetMsg: duplicate header 'Content-Type'"));
    EXPECT_TRUE(log.Has(2, "InetMsg: duplicate header 'x-custom'"));
}

TEST(InetMsgParse, HeadersAreFoundByCodeOrName)
{
    for (const char* line : {"c:text/xml\r\n", "Content-Type: text/xml\r\n", "CONTENT-TYPE:text/xml\r\n"}) {
        Feed feed;
        ASSERT_TRUE(feed.Put(Request(line)));
        const IInetHeader* header = feed->FindHeader("content-type");
        ASSERT_NE(header, nullptr) << line;
        // A header that has a code is kept under that code whichever way it arrived, so its name
        // always reads "c" here.
        EXPECT_STREQ(header->Name(), "c");
        EXPECT_EQ(feed->FindHeader("Content-Type"), header);
        // A one-letter name is taken as a code, in either case, and leads to the same header
        // object.
        EXPECT_EQ(feed->FindHeader("C"), header);
        EXPECT_EQ(feed->FindHeaderCode('c'), header);
        EXPECT_EQ(feed->FindHeaderCode('C'), header);
        EXPECT_EQ(feed->FindHeader("Content-Typ"), nullptr);
    }
    // Hand-built HTTP vectors: full names, blanks and parameters.
    Feed http;
    ASSERT_TRUE(http.Put("POST /Auth/X HTTP/1.1\r\nHost: example.test\r\nContent-Type:  text/xml ;charset=utf-8  \r\n"
                         "Accept: a, b\r\nX-Forwarded-For: 1.2.3.4, 5.6.7.8\r\nContent-Length: 5\r\n"
                         "Expect:\r\n\r\nhello"));
    EXPECT_STREQ(http->GetMethod(), "POST");
    EXPECT_EQ(http.Values("host"), (std::vector<std::string>{"example.test"}));
    // The blanks before the value are skipped, but those after it belong to the text; splitting
    // off the charset is left to GetPart.
    EXPECT_EQ(http.Value('c'), "text/xml ;charset=utf-8  ");
    EXPECT_EQ(http.Values("Accept"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(http.Values("x-forwarded-for"), (std::vector<std::string>{"1.2.3.4", "5.6.7.8"}));
    // A header with nothing after its colon is present with one empty value, which differs from a
    // header that is missing.
    EXPECT_EQ(http.Values("Expect"), (std::vector<std::string>{""}));
    EXPECT_EQ(http.Body(), "hello");
    // Transfer-Encoding is only refused in the HTTP form.
    Feed compact;
    // The code "x" names Transfer-Encoding. The same header is refused in the HTTP form, since a
    // chunked body could not be measured by its length.
    ASSERT_TRUE(compact.Put(Request("x:chunked\r\n")));
    EXPECT_EQ(compact.Value('x'), "chunked");
}

TEST(InetMsgParse, PartsAndJoinedText)
{
    Feed feed;
    ASSERT_TRUE(feed.Put(Request("c: text/xml ; charset=\"utf-8\" ; q = 0x10 ; flag ; e=\r\n"
                                 "Content-Disposition: \"a;b\" ; x=\"1;2\"\r\n")));
    IInetValue* type = feed->FirstValueCode('c');
    ASSERT_NE(type, nullptr);
    // A null name asks for the leading part, the text before the first ";". Blanks around ";" and
    // "=" are dropped.
    EXPECT_STREQ(feed->GetPartText(type, nullptr), "text/xml");
    EXPECT_STREQ(feed->GetPartText(type, "charset"), "utf-8");
    // Numbers in parts may be hex, so "0x10" reads as 16; the last argument is what a missing part
    // gives.
    EXPECT_EQ(feed->GetPartInt(type, "q", -1), 16);
    EXPECT_EQ(feed->GetPartInt(type, "missing", -1), -1);
    const IInetPart* flag = feed->GetPart(type, "flag");
    ASSERT_NE(flag, nullptr);
    // A part without "=" has a null value, while "e=" below has an empty one, so the two can be
    // told apart.
    EXPECT_EQ(flag->Value(), nullptr);
    EXPECT_STREQ(feed->GetPartText(type, "e"), "");
    EXPECT_EQ(feed->GetPart(type, "Charset"), nullptr);   // exact names
    IInetValue* disposition = feed->FirstValue("content-disposition");
    // A ";" inside quotes does not end the part, and the quotes are taken off.
    EXPECT_STREQ(feed->GetPartText(disposition, nullptr), "a;b");
    EXPECT_STREQ(feed->GetPartText(disposition, "x"), "1;2");

    Feed list;
    ASSERT_TRUE(list.Put(Request("a:x,\"y,z\",say \"hi\",\"un\\\"balanced\"\r\n")));
    // Joining puts quotes back where they are needed for reading the text again: around the comma
    // and around the unpaired quote, but not around the paired ones.
    EXPECT_STREQ(list->GetHeaderText(list->FindHeaderCode('a')), "x,\"y,z\",say \"hi\",\"un\\\"balanced\"");
}

TEST(InetMsgParse, HeaderEditing)
{
    Feed feed;
    ASSERT_TRUE(feed.Put(Request("a:x\r\n")));
    // The full name leads to the "a" header already there, so this adds a second value instead of
    // a second header.
    feed->AddHeader("Accept", "y");
    feed->AddHeader("Content-Type", "text/xml");
    // The last argument limits the value, so three characters of "/route" are kept.
    feed->AddHeaderCode('t', "/route", 3);
    // Here 5 is the length of the name, and -1 takes the value up to its end.
    feed->AddHeader("X-New", "v", 5, -1);
    EXPECT_EQ(feed.Values("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(feed.Value('c'), "text/xml");
    EXPECT_EQ(feed.Value('t'), "/ro");
    EXPECT_EQ(feed.Values("x-new"), (std::vector<std::string>{"v"}));
    // The joined text has to follow the edits, so it cannot be the line as received.
    EXPECT_STREQ(feed->GetHeaderText(feed->FindHeaderCode('a')), "x,y");

    IInetValue* first = feed->FirstValueCode('a');
    feed->RemoveHeaderValueCode('a', first);
    EXPECT_EQ(feed.Values("a"), (std::vector<std::string>{"y"}));
    EXPECT_STREQ(feed->GetHeaderText(feed->FindHeaderCode('a')), "y");
    // The first value is fetched again because the one removed above must not be used any more.
    feed->RemoveHeaderValue("Accept", feed->FirstValueCode('a'));
    EXPECT_EQ(feed->FindHeaderCode('a'), nullptr);   // its last value went
    EXPECT_TRUE(feed->RemoveHeader("content-type"));
    // The header went with the call before, by name; asking by code for the same one reports that
    // nothing was removed.
    EXPECT_FALSE(feed->RemoveHeaderCode('c'));
    std::vector<std::string> names;
    for (const IInetHeader* h = feed->FirstHeader(); h != nullptr; h = h->Next())
        names.emplace_back(h->Name(), h->NameLength());
    // Removing headers leaves the others in the order in which they were added.
    EXPECT_EQ(names, (std::vector<std::string>{"t", "X-New"}));
    feed->ClearHeaders();
    EXPECT_EQ(feed->FirstHeader(), nullptr);
}

TEST(InetMsgParse, BodiesAcrossArrivalsAndFollowingMessages)
{
    const std::string first = Request("", "abc");
    const std::string second = "STS/1.0 200 OK\r\n\r\n";
    Feed feed;
    ASSERT_TRUE(feed.Put(first + second));
    EXPECT_TRUE(feed.complete);
    // Parsing stops at the end of the first message. The caller has to feed the rest again, from
    // the used count on, after a Reset.
    EXPECT_EQ(feed.used, first.size());
    EXPECT_EQ(feed.Body(), "abc");
    feed->Reset();
    ASSERT_TRUE(feed.Put(second));
    EXPECT_TRUE(feed.complete);
    EXPECT_EQ(feed->GetStatus(), 200u);

    // Head and body split anywhere.
    const std::string text = Request("c:text/plain\r\n", "0123456789");
    // Every piece size is tried, from one byte up to the whole text, so each header line, the
    // blank line and the body are cut at many places.
    for (size_t piece = 1; piece <= text.size(); ++piece) {
        Feed pieces;
        ASSERT_TRUE(pieces.PutInPieces(text, piece)) << piece;
        EXPECT_EQ(pieces.Body(), "0123456789") << piece;
        EXPECT_EQ(pieces.Value('c'), "text/plain");
    }
    Feed tail;
    ASSERT_TRUE(tail.Put(Request("l:10\r\n") + "01234"));
    EXPECT_FALSE(tail.complete);
    ASSERT_TRUE(tail.Put("56789xyz"));
    EXPECT_TRUE(tail.complete);
    // Five bytes were still missing, so "xyz" is left unused although it came in the same arrival.
    EXPECT_EQ(tail.used, 5u);
    EXPECT_EQ(tail.Body(), "0123456789");

    // Bytes fed to a complete message, or a head scan after it.
    EXPECT_FALSE(tail.Put("x"));
    // A complete message takes no further bytes until Reset; they are an error and not the start
    // of the next message.
    EXPECT_EQ(tail.ErrorLine(), 1147);
    Feed head;
    ASSERT_TRUE(head.Put(Request("")));
    bool complete;
    uint32_t used;
    char byte = 'x';
    // The head can also be parsed on its own, and that entry refuses a complete message with a
    // check of its own number.
    EXPECT_FALSE(head->ParseHead(&complete, &used, &byte, 1));
    EXPECT_EQ(head.ErrorLine(), 1052);
}

TEST(InetMsgParse, BodyAsXmlDocument)
{
    Feed feed;
    // The body starts with the UTF-8 byte order mark, which must not keep it from being read as a
    // document.
    ASSERT_TRUE(feed.Put(Request("", "\xEF\xBB\xBF<Reply><Result>0x10</Result></Reply>\n")));
    RapidXml::CXElem* root = feed->GetXmlDoc();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetChildInt("Result", -1), 16);
    EXPECT_EQ(feed->GetXmlDoc(), root);   // parsed once
    // The document has taken over the body, so its text can no longer be had from the message.
    EXPECT_EQ(feed->GetBody(), nullptr);
    EXPECT_EQ(feed->GetError(), nullptr);

    Feed noLineFeed;
    ASSERT_TRUE(noLineFeed.Put(Request("", "<Reply/>")));
    // Without a closing line feed the body is not tried as a document. That is no error, and the
    // body stays readable.
    EXPECT_EQ(noLineFeed->GetXmlDoc(), nullptr);
    EXPECT_EQ(noLineFeed->GetError(), nullptr);
    EXPECT_EQ(noLineFeed.Body(), "<Reply/>");

    Feed empty;
    ASSERT_TRUE(empty.Put(Request("")));
    EXPECT_EQ(empty->GetXmlDoc(), nullptr);

    Feed malformed;
    ASSERT_TRUE(malformed.Put(Request("", "<r>\x01</r>\n")));
    EXPECT_EQ(malformed->GetXmlDoc(), nullptr);
    EXPECT_STREQ(malformed->GetError(), "Error (char 4): expected <");
    // A parse that fails still uses up the body, unlike one that was never tried; the error text
    // is what remains.
    EXPECT_EQ(malformed->GetBody(), nullptr);

    // A body built in place.
    RapidXml::CXElem* made = feed->NewXmlDoc("Request");
    made->AddChild("Name", "n");
    // The new document takes the place of the parsed one, so the earlier root must not be used
    // from here on.
    EXPECT_EQ(feed->GetXmlDoc(), made);
}

TEST(InetMsgParse, RawTextWhileUnchanged)
{
    const std::string text = Request("c:text/plain\r\n", "body");
    Feed whole;
    ASSERT_TRUE(whole.Put(text));
    const char* head;
    const char* body;
    uint32_t headBytes, bodyBytes;
    ASSERT_TRUE(whole->GetRawText(&head, &headBytes, &body, &bodyBytes));
    EXPECT_EQ(std::string(head, headBytes) + std::string(body, bodyBytes), text);
    // One arrival leaves head and body in one stretch of the caller's buffer, which is why a
    // builder can send them as one segment.
    EXPECT_EQ(body, head + headBytes);
    EXPECT_EQ(whole->GetTotalSize(), text.size());
    whole->AddHeader("x", "y");
    // After an edit the received bytes no longer match the headers, so they are not offered any
    // more.
    EXPECT_FALSE(whole->GetRawText(&head, &headBytes, &body, &bodyBytes));

    // A head accumulated over arrivals is kept in the message.
    Feed pieces;
    ASSERT_TRUE(pieces.PutInPieces(text, 5));
    ASSERT_TRUE(pieces->GetRawText(&head, &headBytes, &body, &bodyBytes));
    EXPECT_EQ(std::string(head, headBytes) + std::string(body, bodyBytes), text);
    // A head left in an earlier caller's buffer is not.
    Feed later;
    // This head was complete within one arrival, so it was not copied into the message. When the
    // body comes in a second buffer, the first may be gone, and the raw text is refused.
    ASSERT_TRUE(later.Put(Request("l:4\r\n")));
    ASSERT_TRUE(later.Put("body"));
    EXPECT_FALSE(later->GetRawText(&head, &headBytes, &body, &bodyBytes));
}

TEST(InetMsgParse, XmlBodyRule)
{
    struct Case {
        std::string text;
        bool xml;
    };
    // The content type decides when there is one, by its exact lower-case spelling, so "Text/XML"
    // is not XML and a ".xml" path cannot overrule "text/plain". Without a content type the path's
    // extension decides, in either case.
    const Case cases[] = {
        {"P /a STS/1.0\r\nc:application/xml\r\n\r\n", true},
        {"P /a STS/1.0\r\nc:text/xml; charset=utf-8\r\n\r\n", true},
        {"P /a STS/1.0\r\nc:application/soap+xml\r\n\r\n", true},
        {"P /a STS/1.0\r\nc:Text/XML\r\n\r\n", false},
        {"P /a.xml STS/1.0\r\nc:text/plain\r\n\r\n", false},
        {"P /b/file.XML STS/1.0\r\n\r\n", true},
        {"P /b/file.txt STS/1.0\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        Feed feed;
        ASSERT_TRUE(feed.Put(c.text));
        EXPECT_EQ(InetIsXmlBody(feed.Get(), false), c.xml) << c.text;
    }
    Feed undecided;
    ASSERT_TRUE(undecided.Put("STS/1.0 200 OK\r\n\r\n"));
    // A reply with no content type has no path to go by either, so the second argument becomes the
    // answer.
    EXPECT_TRUE(InetIsXmlBody(undecided.Get(), true));
    EXPECT_FALSE(InetIsXmlBody(undecided.Get(), false));
}

TEST(InetText, FormEncodingMatchesPython)
{
    std::string all;
    // Zero is left out; every other byte value occurs at least once, control characters and those
    // above 127 included.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    // The ending puts a blank and a plus side by side: the first becomes "+", so the second has to
    // be percent-encoded to stay distinct.
    all += "a b+c";
    TFArray<char> ours;
    InetFormEncode(&ours, all.data(), static_cast<int32_t>(all.size()));
    const std::string python = coretest::RunPython(
        "import sys, urllib.parse\n"
        "sys.stdout.write(urllib.parse.quote_plus(sys.stdin.buffer.read(), safe=\"!$&'()*,;=:@/?\"))\n",
        all);
    EXPECT_EQ(std::string(ours.Ptr(), ours.Count()), python);
}

TEST(InetText, UrlClassesRouteTextAndContentRange)
{
    // RFC 3986: unreserved and sub-delims are path characters, as are ":"
    // and "@"; gen-delims other than those are not.
    for (const char* c = "AZaz09-._~!$&'()*+,;=:@"; *c != '\0'; ++c)
        EXPECT_NE(InetUrlCharClass[static_cast<unsigned char>(*c)] & INET_URL_PATH, 0) << *c;
    // The cast matters for the last character, 0x80: as a signed char it would index before the
    // start of the table.
    for (const char* c = "/?#[] \"%<>\\^`{|}\x7f\x80"; *c != '\0'; ++c)
        EXPECT_EQ(InetUrlCharClass[static_cast<unsigned char>(*c)] & INET_URL_PATH, 0) << *c;
    // A plus is allowed in a path but not in form text, where it stands for a blank.
    EXPECT_EQ(InetUrlCharClass[static_cast<unsigned char>('+')] & INET_URL_FORM_SAFE, 0);
    EXPECT_NE(InetUrlCharClass[static_cast<unsigned char>('#')] & INET_URL_GEN_DELIM, 0);

    char route[200];
    // The count leaves out the closing zero: 1 + 4 + 1 + 13 = 19. A sequence of 0 adds no "#"
    // part.
    EXPECT_EQ(InetRouteText(route, sizeof(route), "LoginSrpStart", "Auth", 0, false, false, 0), 19u);
    EXPECT_STREQ(route, "/Auth/LoginSrpStart");
    InetRouteText(route, sizeof(route), "Go", "A b", 12, true, true, 3);
    EXPECT_STREQ(route, "/A%20b/Go#12R3");
    InetRouteText(route, sizeof(route), "Go", "A", 12, true, false, 0);
    EXPECT_STREQ(route, "/A/Go#12r");
    // The index of 5 is ignored, because it has a meaning only for a reply.
    InetRouteText(route, sizeof(route), "Go", "A", 12, false, false, 5);
    EXPECT_STREQ(route, "/A/Go#12");
    // A buffer of 8 takes seven characters and the closing zero; the count returned is what was
    // written, not what would have been needed.
    EXPECT_EQ(InetRouteText(route, 8, "LoginSrpStart", "Auth", 0, false, false, 0), 7u);
    EXPECT_STREQ(route, "/Auth/L");

    uint32_t first = 0, last = 0, total = 0;
    EXPECT_TRUE(InetParseContentRange("bytes 0-99/1000", &first, &last, &total));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 99u);
    EXPECT_EQ(total, 1000u);
    // The form is strict: no blanks beyond the single one after "bytes", the unit in lower case,
    // no number missing, and none too large for 32 bits.
    for (const char* bad : {"bytes 0-99/1000 ", "Bytes 0-1/2", "bytes -1/2", "bytes 1-2/", "bytes 1 -2/3",
                            "bytes 99999999999-1/2", "bytes  1-2/3"})
        EXPECT_FALSE(InetParseContentRange(bad, &first, &last, &total)) << bad;
}

TEST(InetMsgParseDeathTest, ParseWholeNeedsOneWholeMessage)
{
    coretest::ScopedReportFolder reports;
    // The text parses without error but lacks the blank line, so "complete" is the part of the
    // condition that fails. The empty pattern accepts whatever the child process prints.
    EXPECT_EXIT(
        {
            Feed feed;
            char text[] = "P /a STS/1.0\r\n";
            feed->ParseWhole(text, sizeof(text) - 1);
        },
        ::testing::ExitedWithCode(1), "");
    // The check ran in a child process, so its message is read from the report left in the folder
    // set up above.
    EXPECT_NE(reports.Report().find("Fatal error (0): parsed && complete && used == length\r\n"), std::string::npos);
}

} // namespace
