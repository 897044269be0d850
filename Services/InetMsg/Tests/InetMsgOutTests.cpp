// The message builder: exact bytes of requests and replies, the Subject
// stamped in place, quoting, bad text, size checks, the HTTP form, round
// trips through the parser (bodies checked by xmllint), building from a
// received message (pass-through and rewriting), cloning, the log text of
// a message, and the assertions on misuse.
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/InetMsg/Tests/InetMsgTestSupport.h"

#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Basics/Uuid.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Services/RapidXml/Tests/XmlOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using inettest::Feed;

namespace {

// The whole message as one text.
std::string Text(CInetMsgOut* out)
{
    // The builder hands the message out as a run of segments, so the pieces are joined in order to
    // compare it as one text. Asking for them while a written head is still open asserts, so tests
    // that write a head call EndHead first.
    uint32_t count = 0;
    const Segment* segments = out->GetMessageChunks(&count);
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text.append(static_cast<const char*>(segments[i].data), segments[i].length);
    return text;
}

std::string BodyOf(const std::string& message)
{
    // The first blank line is the end of the head, so a blank line inside the body does no harm.
    // The message must hold one: the 4 skips its two line ends.
    return message.substr(message.find("\r\n\r\n") + 4);
}

std::unique_ptr<CInetMsg> Reparse(CInetMsgOut* out)
{
    // ParseOut asserts when the parser refuses the built bytes, so callers go straight to the
    // fields of the returned message.
    std::unique_ptr<CInetMsg> msg(CInetMsg::Create());
    msg->ParseOut(out);
    return msg;
}

TEST(InetMsgOut, RequestBytes)
{
    CInetMsgOut empty;
    // The command is the first argument but comes last in the path, after the protocol.
    empty.BeginRequest("LoginSrpStart", "Auth");
    empty.BeginHeaderCode(INET_CONTENT_TYPE);   // opened and closed without a value
    empty.EndHeader();
    empty.EndHead();
    // EndHead supplies the length line itself, "l:0" for an empty body. The Content-Type opened
    // without a value leaves no trace, neither in the text nor in HasHeader.
    EXPECT_EQ(Text(&empty), "P /Auth/LoginSrpStart STS/1.0\r\nl:0\r\n\r\n");
    EXPECT_TRUE(empty.IsRequest());
    EXPECT_FALSE(empty.HasHeader(INET_CONTENT_TYPE));
    EXPECT_TRUE(empty.HasHeader(INET_CONTENT_LENGTH));

    CInetMsgOut typical;
    typical.BeginRequest("LoginSrpStart", "Auth");
    typical.WriteTransaction(5, 0);
    // The body may be written while the head is still open. Its size is known only at EndHead,
    // which is why the length line comes last, after the Subject.
    typical.BeginElement("Request");
    typical.Element("Name", "x");
    typical.EndElement();
    typical.EndHead();
    // Each tag that holds children ends its own line, and so does each child: 10 + 15 + 11 = 36
    // bytes, so the length line reads "l:36".
    const std::string body = "<Request>\n<Name>x</Name>\n</Request>\n";
    EXPECT_EQ(Text(&typical), "P /Auth/LoginSrpStart STS/1.0\r\ns:5\r\nl:" + std::to_string(body.size()) +
                                  "\r\n\r\n" + body);
    EXPECT_EQ(typical.Bytes(), typical.HeaderBytes() + body.size());
}

TEST(InetMsgOut, SubjectIsStampedInPlace)
{
    CInetMsgOut out;
    out.BeginRequest("Cmd", "Proto");
    // The body is written first so that the length header below can already state its final 21
    // bytes. EndHead then keeps that header instead of adding another.
    out.Element("Body", "payload");
    const std::string body = "<Body>payload</Body>\n";
    out.WriteHeaderInt(INET_CONTENT_LENGTH, static_cast<int64_t>(body.size()));
    out.WriteTransaction(7, 0);
    const uint32_t before = out.HeaderBytes();
    out.WriteTransaction(12345, 0);
    // Replacing "7" by "12345" adds four digits and nothing else. A second Subject line in place
    // of a stamped one would add more.
    EXPECT_EQ(out.HeaderBytes(), before + 4);
    out.EndHead();
    EXPECT_EQ(Text(&out), "P /Proto/Cmd STS/1.0\r\nl:" + std::to_string(body.size()) + "\r\ns:12345\r\n\r\n" + body);

    // A length header after the Subject moves with the stamped value.
    CInetMsgOut after;
    after.BeginRequest("Cmd", "Proto");
    after.WriteTransaction(7, 0);
    after.Element("Body", "payload");
    after.WriteHeaderInt(INET_CONTENT_LENGTH, static_cast<int64_t>(body.size()));
    // The value grows from "7" to "123456789;timeout=30000", 22 bytes more, so the length line
    // behind it has to shift by 22 as well.
    after.WriteTransaction(123456789, 30000);
    after.EndHead();   // checks the length line where it now lies
    EXPECT_EQ(Text(&after), "P /Proto/Cmd STS/1.0\r\ns:123456789;timeout=30000\r\nl:" + std::to_string(body.size()) +
                                "\r\n\r\n" + body);

    // Stamped after the head ended: the line goes before the blank line.
    CInetMsgOut ended;
    ended.BeginRequest("Cmd", "Proto");
    ended.Element("Body", "payload");
    ended.EndHead();
    ended.WriteReplyTransaction(9, true, 2);
    // The second stamp must replace the whole first one. Had the earlier line stayed, the parser,
    // which adds up the reply marks of repeated Subjects, would still see the final mark of
    // sequence 9.
    ended.WriteReplyTransaction(10, false, 0);
    const auto msg = Reparse(&ended);
    EXPECT_EQ(msg->GetSequence(), 10u);
    EXPECT_TRUE(msg->IsReply());
    EXPECT_FALSE(msg->IsFinalReply());
    // Seven bytes is the length of "payload": the body still begins right after the blank line,
    // although the head grew when it had already ended.
    EXPECT_EQ(msg->GetXmlDoc()->ValueSize(), 7u);
    // A sequence of 0 writes no Subject line.
    CInetMsgOut zero;
    zero.WriteStatusLine(200);
    // The timeout of 50 is dropped together with the sequence, since it has no line of its own to
    // stand in.
    zero.WriteTransaction(0, 50);
    zero.EndHead();
    EXPECT_EQ(Text(&zero), "STS/1.0 200 OK\r\nl:0\r\n\r\n");
}

TEST(InetMsgOut, QuotingAndBadText)
{
    struct Case {
        void (*write)(CInetMsgOut*);
        std::string line;   // the header line written ("" for none)
        const char* logged;
    };
    // A value is quoted when it holds a separator or an unpaired quote; paired quotes go out as
    // they stand. Inside quotes, a quote or backslash gets a backslash before it. A tab cannot be
    // quoted: AddQuotedValue then leaves an empty pair of quotes, while AddValue writes nothing,
    // so the whole header goes.
    const Case cases[] = {
        {[](CInetMsgOut* o) { o->AddQuotedValue("a;b"); }, "c:\"a;b\"", nullptr},
        {[](CInetMsgOut* o) { o->AddQuotedValue("ab"); }, "c:ab", nullptr},
        {[](CInetMsgOut* o) { o->AddQuotedValue("say \"hi\""); }, "c:say \"hi\"", nullptr},
        {[](CInetMsgOut* o) { o->AddQuotedValue("un\"bal"); }, "c:\"un\\\"bal\"", nullptr},
        {[](CInetMsgOut* o) { o->AddQuotedValue("a\\b,"); }, "c:\"a\\\\b,\"", nullptr},
        {[](CInetMsgOut* o) { o->AddQuotedValue("a\tb"); }, "c:\"\"", "InetMsgOut: unquotable content, a\tb"},
        {[](CInetMsgOut* o) { o->AddValue("a\tb"); }, "", "InetMsgOut: invalid header text, a\tb"},
        {[](CInetMsgOut* o) {
             // Parameters follow the value after ";". One with a null value is written as its bare
             // name, and one whose name holds a blank is logged and dropped without harming those
             // already written.
             o->AddValue("text/xml");
             o->AddParam("charset", "utf-8");
             o->AddParam("x", "a;b");
             o->AddParam("flag", nullptr);
             o->AddParam("bad name", "v");
         },
         "c:text/xml;charset=utf-8;x=\"a;b\";flag", "InetMsgOut: invalid header text, bad name"},
    };
    for (const Case& c : cases) {
        // The capture is made anew for each case and before the builder, so a message logged by
        // one case cannot satisfy or spoil the next.
        coretest::LogCapture log;
        CInetMsgOut out;
        out.WriteStatusLine(200);
        out.BeginHeaderCode(INET_CONTENT_TYPE);
        c.write(&out);
        out.EndHeader();
        out.EndHead();
        // An empty expected line means that the header was left out altogether, line end included.
        const std::string expected = "STS/1.0 200 OK\r\n" + (c.line.empty() ? "" : c.line + "\r\n") + "l:0\r\n\r\n";
        EXPECT_EQ(Text(&out), expected);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Has(2, c.logged)) << c.logged;
        } else {
            // Cases without an expected message must log nothing at all, not merely something
            // else.
            EXPECT_TRUE(log.Take().empty());
        }
    }

    // List headers quote values holding a comma; bad names leave the header out.
    coretest::LogCapture log;
    CInetMsgOut out;
    out.WriteStatusLine(200);
    out.BeginHeaderCode(INET_ACCEPT);
    // In a list header the comma separates values, so "x,y" has to be quoted or the parser would
    // read it as two.
    out.AddValue("x,y");
    out.AddValue("z");
    out.EndHeader();
    // A colon would end the name early, so the name is refused. AddValue and EndHeader may still
    // be called afterwards and write nothing, which lets callers go on without a check.
    out.BeginHeader("bad:name");
    out.AddValue("v");
    out.EndHeader();
    out.EndHead();
    EXPECT_EQ(Text(&out), "STS/1.0 200 OK\r\na:\"x,y\",z\r\nl:0\r\n\r\n");
    EXPECT_TRUE(log.Has(2, "InetMsgOut: invalid header text, bad:name"));
    const auto msg = Reparse(&out);
    const IInetValue* value = msg->FirstValueCode(INET_ACCEPT);
    ASSERT_NE(value, nullptr);
    // The parser takes the quotes off again, so the value reads as it was given to AddValue.
    EXPECT_STREQ(value->Text(), "x,y");
    EXPECT_STREQ(value->Next()->Text(), "z");
}

TEST(InetMsgOut, StatusLinesAndTheHttpForm)
{
    // With no reason given, the text follows the hundreds of the status: 450 gets "Bad Request"
    // and 550 "Server Error".
    const std::pair<uint32_t, const char*> reasons[] = {
        {150, "Informational"}, {250, "OK"}, {350, "Redirection"}, {450, "Bad Request"}, {550, "Server Error"}};
    for (const auto& [status, reason] : reasons) {
        CInetMsgOut out(CInetMsgOut::INET_OUT_HTTP);
        out.WriteStatusLine(status);
        out.EndHead();
        EXPECT_EQ(Text(&out), "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_FALSE(out.IsRequest());
    }
    CInetMsgOut low;
    // The HTTP form would assert on 99, as the misuse test below shows; the parser takes it back
    // in the compact form too.
    low.WriteStatusLine(99, "Low");   // any status in the compact form
    low.EndHead();
    EXPECT_EQ(Reparse(&low)->GetStatus(), 99u);

    CInetMsgOut http(CInetMsgOut::INET_OUT_HTTP);
    http.BeginRequest("Cmd", "Proto");
    http.BeginHeaderCode(INET_CONTENT_TYPE);
    http.AddValue("text/xml");
    http.EndHeader();
    // This name has no short code, so it is written as given, while headers begun by code get
    // their full names in the HTTP form.
    http.BeginHeader("x-custom");
    http.AddValue("v");
    http.EndHeader();
    http.WriteTransaction(3, 100);
    // An element with empty text is written as "<Body/>" and a line feed, which makes the
    // Content-Length 8.
    http.Element("Body", "");
    http.EndHead();
    EXPECT_EQ(Text(&http), "POST /Proto/Cmd HTTP/1.1\r\nContent-Type: text/xml\r\nx-custom: v\r\n"
                           "Subject: 3;timeout=100\r\nContent-Length: 8\r\n\r\n<Body/>\n");
    const auto msg = Reparse(&http);
    EXPECT_TRUE(msg->IsHttp());
    EXPECT_EQ(msg->GetTimeout(), 100u);
    // Header names are looked up without regard to case, so the spelling used for writing need not
    // be matched.
    EXPECT_STREQ(msg->FirstValue("X-CUSTOM")->Text(), "v");
}

TEST(InetMsgOut, CheckSizeAgainstTheParserLimits)
{
    // Head: "P /a STS/1.0\r\n" (14) + "x-pad:" (6) + value + "\r\n" + "l:0\r\n" + "\r\n".
    auto head = [](size_t bytes) {
        auto out = std::make_unique<CInetMsgOut>();
        out->WriteStartLine("P", "/a");
        out->BeginHeader("x-pad");
        // The fixed parts come to 14 + 6 + 2 + 5 + 2 = 29 bytes and the value fills the rest, so
        // head(32767) holds 32738 letters. The size asked for must be at least 29, or the unsigned
        // subtraction wraps.
        out->AddValue(std::string(bytes - 29, 'p').c_str());
        out->EndHeader();
        out->EndHead();
        return out;
    };
    bool near = false;
    // The warning starts past nine tenths of the limit: 32767 * 0.9 is 29490.3, so 29490 is still
    // quiet and 29491 is near.
    auto under = head(29490);
    EXPECT_EQ(under->HeaderBytes(), 29490u);
    EXPECT_TRUE(under->CheckSize(&near));
    EXPECT_FALSE(near);
    EXPECT_TRUE(head(29491)->CheckSize(&near));
    EXPECT_TRUE(near);
    auto largest = head(32767);
    EXPECT_TRUE(largest->CheckSize(&near));
    EXPECT_TRUE(near);
    // The largest head that CheckSize allows is also fed to the parser, so the two limits cannot
    // drift apart unnoticed at this end.
    EXPECT_STREQ(Reparse(largest.get())->GetMethod(), "P");   // the parser takes it
    EXPECT_FALSE(head(32768)->CheckSize(&near));
    // The flag was true from the call before, so this shows that a refusal also writes it, to
    // false.
    EXPECT_FALSE(near);

    auto body = [](size_t bytes) {
        auto out = std::make_unique<CInetMsgOut>();
        out->WriteStatusLine(200);
        // PutText adds the letters without any markup, so the body size equals the count asked
        // for.
        out->PutText(std::string(bytes, 'b').c_str());
        out->EndHead();
        return out;
    };
    // Here too the warning starts at about nine tenths: 58981 is quiet and 58982 is near.
    EXPECT_TRUE(body(58981)->CheckSize(&near));
    EXPECT_FALSE(near);
    EXPECT_TRUE(body(58982)->CheckSize(&near));
    EXPECT_TRUE(near);
    // A body of 65536 bytes is refused here although the parser itself takes that length, so the
    // builder is the stricter side.
    EXPECT_FALSE(body(65536)->CheckSize(&near));
}

// Round trips: what was written comes back from the parser.
TEST(InetMsgOut, RoundTripThroughTheParser)
{
    // Status and reason matter only to replies. A timeout can be given only through
    // WriteTransaction, so the reply cases leave it at 0.
    struct Case {
        const char* label;
        uint32_t flags;
        bool request;
        uint32_t status;
        const char* reason;
        std::vector<std::pair<std::string, std::vector<std::string>>> headers;
        uint32_t sequence, timeout;
        bool reply, final;
        uint32_t index;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<std::pair<std::string, std::string>> elements;
    };
    // The values are chosen to need treatment on the way out: a comma and paired quotes in a list
    // header, markup characters in attributes and text, bytes beyond ASCII, and an empty element.
    const Case cases[] = {
        {"compact request", 0, true, 0, nullptr,
         {{"c", {"text/xml; charset=utf-8"}}, {"a", {"x", "y,z", "say \"hi\""}}, {"X-Custom", {"v 1"}}},
         42, 30000, false, false, 0, {{"id", "7"}, {"q", "a&b<c>\"d'"}},
         {{"Name", "player \xC3\xA9\xE2\x82\xAC"}, {"Data", "AAEC/w=="}, {"Empty", ""}, {"Text", "1 < 2 & 3 > 2"}}},
        {"final reply", 0, false, 200, "OK", {{"t", {"/route"}}}, 12, 0, true, true, 3, {}, {{"Result", "0"}}},
        {"intermediate reply", 0, false, 400, "Error text", {}, 5, 0, true, false, 0, {}, {}},
        {"http request", CInetMsgOut::INET_OUT_HTTP, true, 0, nullptr,
         {{"Content-Type", {"application/xml"}}, {"User-Agent", {"kv", "test"}}}, 9, 0, false, false, 0, {},
         {{"A", "b"}}},
        {"http reply", CInetMsgOut::INET_OUT_HTTP, false, 503, "Server Error", {{"i", {"trace-1"}}}, 1, 0, true, true,
         1, {{"k", "v"}}, {}},
    };
    for (const Case& c : cases) {
        CInetMsgOut out(c.flags);
        if (c.request)
            out.BeginRequest("Command", "Proto");
        else
            out.WriteStatusLine(c.status, c.reason);
        for (const auto& [name, values] : c.headers) {
            // The name may be a one-letter code or a full name; the table uses both, and the
            // parser finds the header again under either.
            out.BeginHeader(name.c_str());
            for (const std::string& value : values)
                out.AddValue(value.c_str());
            out.EndHeader();
        }
        if (c.reply)
            out.WriteReplyTransaction(c.sequence, c.final, c.index);
        else
            out.WriteTransaction(c.sequence, c.timeout);
        out.BeginElement("Body");
        // Attributes have to come before the children, as they belong in the start tag, which the
        // first child closes.
        for (const auto& [name, value] : c.attributes)
            out.Attribute(name.c_str(), value.c_str());
        for (const auto& [name, value] : c.elements)
            out.Element(name.c_str(), value.c_str());
        out.EndElement();
        out.EndHead();

        const std::string text = Text(&out);
        // Xmllint judges the body independently. Without it, a mistake shared by the writer and
        // the parser would pass as a good round trip.
        EXPECT_TRUE(xmltest::XmllintAccepts(BodyOf(text))) << c.label << "\n" << text;
        const auto msg = Reparse(&out);
        // Comparing with zero is enough because INET_OUT_HTTP is the one flag the table uses.
        EXPECT_EQ(msg->IsHttp(), c.flags != 0) << c.label;
        if (c.request) {
            EXPECT_STREQ(msg->GetMethod(), c.flags != 0 ? "POST" : "P") << c.label;
            EXPECT_STREQ(msg->GetProtocol(), "Proto");
            EXPECT_STREQ(msg->GetCommand(), "Command");
        } else {
            EXPECT_EQ(msg->GetStatus(), c.status) << c.label;
            EXPECT_STREQ(msg->GetReason(), c.reason) << c.label;
        }
        for (const auto& [name, values] : c.headers) {
            const IInetHeader* header = msg->FindHeader(name.c_str());
            ASSERT_NE(header, nullptr) << c.label << " " << name;
            std::vector<std::string> parsed;
            // Values are read with their lengths and compared as a whole list, so a value split,
            // joined or put out of order fails.
            for (const IInetValue* v = header->FirstValue(); v != nullptr; v = v->Next())
                parsed.emplace_back(v->Text(), v->Length());
            EXPECT_EQ(parsed, values) << c.label << " " << name;
        }
        EXPECT_EQ(msg->GetSequence(), c.sequence) << c.label;
        EXPECT_EQ(msg->GetTimeout(), c.timeout) << c.label;
        EXPECT_EQ(msg->IsReply(), c.reply) << c.label;
        EXPECT_EQ(msg->IsFinalReply(), c.final) << c.label;
        EXPECT_EQ(msg->GetReplyIndex(), c.index) << c.label;
        RapidXml::CXElem* root = msg->GetXmlDoc();
        ASSERT_NE(root, nullptr) << c.label;
        EXPECT_STREQ(root->Name(), "Body");
        for (const auto& [name, value] : c.attributes)
            EXPECT_STREQ(root->GetAttrValue(name.c_str(), nullptr), value.c_str()) << c.label;
        for (const auto& [name, value] : c.elements) {
            uint32_t size = 0;
            const char* parsed = root->GetChildText(name.c_str(), &size);
            // The empty element must come back as present text of size 0, not as null, which
            // stands for a missing child.
            ASSERT_NE(parsed, nullptr) << c.label << " " << name;
            EXPECT_EQ(std::string(parsed, size), value) << c.label << " " << name;
        }
    }
}

TEST(InetMsgOut, TypedBodyElementsRoundTrip)
{
    CInetMsgOut out;
    out.BeginRequest("Cmd", "P");
    out.BeginElement("Request");
    // The last byte is zero on purpose: the data has to be compared by count, since reading it as
    // text would lose that byte.
    const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00};
    out.ElementBytes("Bytes", bytes, sizeof(bytes));
    // Wide text goes into the body as UTF-8, so the one unit 00E9 comes back as the two bytes C3
    // A9.
    out.ElementWide("Wide", u"caf\u00e9");
    out.ElementInt("Int", -77);
    const Uuid uuid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    out.ElementUuid("Uuid", uuid);
    out.EndElement();
    out.EndHead();
    const auto msg = Reparse(&out);
    RapidXml::CXElem* root = msg->GetXmlDoc();
    ASSERT_NE(root, nullptr);
    TFArray<uint8_t> decoded;
    root->GetChildBytes(&decoded, "Bytes");
    ASSERT_EQ(decoded.Count(), sizeof(bytes));
    EXPECT_EQ(std::vector<uint8_t>(decoded.Ptr(), decoded.Ptr() + decoded.Count()),
              std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
    EXPECT_STREQ(root->GetChildText("Wide", nullptr), "caf\xC3\xA9");
    EXPECT_EQ(root->GetChildInt("Int", 0), -77);
    Uuid back{};
    ASSERT_TRUE(UuidFromText(root->GetChildText("Uuid", nullptr), &back));
    // The whole structure is compared, so a field written in the wrong byte order shows up; the
    // fields all differ for that reason.
    EXPECT_EQ(std::memcmp(&back, &uuid, sizeof(uuid)), 0);
}

TEST(InetMsgOut, BuiltFromAReceivedMessage)
{
    const std::string body = "<r><x>12345</x></r>\n";   // 20 bytes
    const std::string message = "STS/1.0 200 OK\r\nc:text/xml\r\ns:12R\r\nl:20\r\n\r\n" + body;
    Feed feed;
    ASSERT_TRUE(feed.Put(message));
    ASSERT_TRUE(feed.complete);

    // Unchanged and of the same form: the received bytes pass through.
    CInetMsgOut raw(feed.Get(), 0);
    EXPECT_TRUE(raw.IsRawPassThrough());
    uint32_t count = 0;
    const Segment* segments = raw.GetMessageChunks(&count);
    // The message came in one arrival, so head and body lie next to each other and one segment
    // covers both.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::string(static_cast<const char*>(segments[0].data), segments[0].length), message);
    EXPECT_EQ(raw.Bytes(), message.size());
    EXPECT_EQ(raw.HeaderBytes(), message.size() - 20);

    // Stamping a pass-through builder rewrites its head from the fields.
    CInetMsgOut stamped(feed.Get(), 0);
    // The received bytes hold "s:12R", so a new sequence cannot be stamped into them. The head is
    // built again from the parsed fields and the body stays as it was.
    stamped.WriteReplyTransaction(13, true, 0);
    EXPECT_FALSE(stamped.IsRawPassThrough());
    EXPECT_EQ(Text(&stamped), "STS/1.0 200 OK\r\nc:text/xml\r\ns:13R\r\nl:20\r\n\r\n" + body);

    // Another form rewrites the head under full names.
    CInetMsgOut http(feed.Get(), CInetMsgOut::INET_OUT_HTTP);
    EXPECT_FALSE(http.IsRawPassThrough());
    // Only the header names change form. The status line keeps the version of the source,
    // "STS/1.0", even under the HTTP flag.
    EXPECT_EQ(Text(&http), "STS/1.0 200 OK\r\nContent-Type: text/xml\r\nSubject: 12R\r\nContent-Length: 20\r\n\r\n" +
                               body);

    // A changed source is rewritten; its body still comes from the source.
    feed->AddHeader("X-Added", "yes");
    CInetMsgOut changed(feed.Get(), 0);
    EXPECT_FALSE(changed.IsRawPassThrough());
    // In a rewritten head the plain headers come first, then the Subject, then the length, so the
    // added header lands before "s:12R".
    EXPECT_EQ(Text(&changed), "STS/1.0 200 OK\r\nc:text/xml\r\nX-Added:yes\r\ns:12R\r\nl:20\r\n\r\n" + body);

    // Only the body and its length: the caller writes the head.
    CInetMsgOut bodyOnly(feed.Get(), CInetMsgOut::INET_OUT_BODY_ONLY);
    bodyOnly.WriteStatusLine(201, "Created");
    bodyOnly.EndHead();
    // Neither the Content-Type nor the Subject of the source is carried over; the length still
    // comes from its 20-byte body.
    EXPECT_EQ(Text(&bodyOnly), "STS/1.0 201 Created\r\nl:20\r\n\r\n" + body);

    // A consumed body is written from the document.
    ASSERT_NE(feed->GetXmlDoc(), nullptr);
    CInetMsgOut fromDoc(feed.Get(), 0);
    // The document is written with a line feed after "<r>" and after "</x>", two more than
    // received, so the length goes from 20 to 22.
    EXPECT_EQ(Text(&fromDoc),
              "STS/1.0 200 OK\r\nc:text/xml\r\nX-Added:yes\r\ns:12R\r\nl:22\r\n\r\n<r>\n<x>12345</x>\n</r>\n");

    // A head kept over several arrivals passes through in two pieces.
    Feed pieces;
    // The message has 63 bytes, so it takes nine arrivals. The seventh holds the last byte of the
    // 43-byte head and the first six of the body.
    ASSERT_TRUE(pieces.PutInPieces(message, 7));
    CInetMsgOut two(pieces.Get(), 0);
    EXPECT_TRUE(two.IsRawPassThrough());
    EXPECT_EQ(Text(&two), message);
}

TEST(InetMsgOut, CloneWritesAFreshLength)
{
    CInetMsgOut first;
    first.BeginRequest("Cmd", "Proto");
    first.WriteTransaction(4, 0);
    first.Element("Body", "x");
    first.EndHead();
    CInetMsgOut copy;
    copy.Clone(&first);
    // The clone leaves out the length line and keeps the head open, so headers or body can still
    // be added before EndHead counts the bytes.
    EXPECT_FALSE(copy.IsHeadEnded());
    copy.EndHead();
    EXPECT_EQ(Text(&copy), Text(&first));
    copy.WriteTransaction(5, 0);
    EXPECT_EQ(Reparse(&copy)->GetSequence(), 5u);
    // The clone has its own head: stamping 5 into it must leave the 4 of the source alone.
    EXPECT_EQ(Reparse(&first)->GetSequence(), 4u);

    Feed feed;
    ASSERT_TRUE(feed.Put("P /a/b STS/1.0\r\ns:3\r\nl:2\r\n\r\nhi"));
    CInetMsgOut raw(feed.Get(), 0);
    CInetMsgOut rebuilt;
    rebuilt.Clone(&raw);
    EXPECT_FALSE(rebuilt.IsRawPassThrough());
    // A clone of a pass-through builder is written out from the message's fields, and its head is
    // already ended, so it can be read without EndHead.
    EXPECT_EQ(Text(&rebuilt), "P /a/b STS/1.0\r\ns:3\r\nl:2\r\n\r\nhi");
}

TEST(InetMsgFormat, TextOfMessagesForLogs)
{
    auto format = [](CInetMsg* msg, const char* prefix) {
        TFArray<char> array;
        InetMsgFormat(&array, msg, prefix);
        // The count leaves out the closing zero, yet the zero must be there so that the array can
        // be used as a C string.
        EXPECT_EQ(array.Ptr()[array.Count()], '\0');
        return std::string(array.Ptr(), array.Count());
    };
    // An XML body not yet parsed is re-formatted.
    Feed xml;
    ASSERT_TRUE(xml.Put(inettest::Request("s:5;timeout=10\r\nc:text/xml\r\n", "<r a='1'><x>1</x></r>\n")));
    // The attribute's quotes turn double and the child is indented by two blanks. The length line
    // states these 26 bytes, not the size received.
    const std::string body = "<r a=\"1\">\n  <x>1</x>\n</r>\n";
    EXPECT_EQ(format(xml.Get(), "Received"), "Received\r\n\r\nP /a STS/1.0\r\nc:text/xml\r\ns:5;timeout=10\r\nl:" +
                                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    // A parsed body is written from its document; no prefix, no blank line.
    ASSERT_NE(xml->GetXmlDoc(), nullptr);
    EXPECT_EQ(format(xml.Get(), nullptr), "P /a STS/1.0\r\nc:text/xml\r\ns:5;timeout=10\r\nl:" +
                                              std::to_string(body.size()) + "\r\n\r\n" + body);

    // A body that does not re-format goes as received, after the error.
    const std::string bad = std::string("<r>\x01</r>\n");
    Feed broken;
    ASSERT_TRUE(broken.Put(inettest::Request("", bad)));
    EXPECT_EQ(format(broken.Get(), "p"), "p\r\nError (char 4): expected <\r\n\r\nP /a STS/1.0\r\nl:" +
                                             std::to_string(bad.size()) + "\r\n\r\n" + bad);
    // A failed parse through the message itself must not change the log text: the next call still
    // shows the error and the nine bytes received.
    ASSERT_EQ(broken->GetXmlDoc(), nullptr);
    EXPECT_EQ(format(broken.Get(), nullptr), "Error (char 4): expected <\r\n\r\nP /a STS/1.0\r\nl:" +
                                                 std::to_string(bad.size()) + "\r\n\r\n" + bad);

    // Bodies that are not XML, or pieces of a range, are written as received.
    Feed plain;
    // This body would fail to parse as XML. Its coming out unchanged and with no error before the
    // head shows that no parse was tried.
    ASSERT_TRUE(plain.Put(inettest::Request("c:text/plain\r\n", "<x>\n")));
    EXPECT_EQ(BodyOf(format(plain.Get(), nullptr)), "<x>\n");
    Feed range;
    // The range says that these four bytes are part of nine, so they need not be a whole document
    // even if the content is XML.
    ASSERT_TRUE(range.Put(inettest::Request("n:bytes 0-3/9\r\n", "<x>\n")));
    EXPECT_EQ(BodyOf(format(range.Get(), nullptr)), "<x>\n");

    // A message that failed: its error, and what was read of its head.
    Feed failed;
    EXPECT_FALSE(failed.Put(inettest::Request("c:t\r\ns:1 x\r\n")));
    // The check fails inside the Subject, so the header before it is kept and shown, while no "s:"
    // line appears.
    EXPECT_EQ(format(failed.Get(), nullptr), failed.Error() + "\r\n\r\nP /a STS/1.0\r\nc:t\r\nl:0\r\n\r\n");
    Feed noStart;
    EXPECT_FALSE(noStart.Put("p /a STS/1.0\r\n\r\n"));
    // The method is refused at once, so there is no start line to show and the text ends after the
    // error.
    EXPECT_EQ(format(noStart.Get(), "x"), "x\r\n" + noStart.Error() + "\r\n\r\n");
}

// The chunked HTTP form writes the body as one chunk; with the closing
// chunk a standard HTTP client reads it back.
TEST(InetMsgOut, ChunkedHttpFormReadsBackInPython)
{
    CInetMsgOut out(CInetMsgOut::INET_OUT_HTTP_CHUNK);
    EXPECT_TRUE(out.IsHttp());
    EXPECT_TRUE(out.IsChunk());
    out.WriteStatusLine(200);
    out.BeginHeaderCode(INET_CONTENT_TYPE);
    out.AddValue("text/plain");
    out.EndHeader();
    out.PutText("hello chunks");
    out.EndHead();
    const std::string text = Text(&out);
    // The chunk size is in hex: "hello chunks" has 12 bytes, hence "c". Transfer-Encoding takes
    // the place of the length header, as the total is not stated.
    EXPECT_EQ(text, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "c\r\nhello chunks\r\n");
    // The builder does not write the closing chunk, so "0" and two line ends are added here;
    // without them the client would wait for more chunks.
    const std::string python = coretest::RunPython(R"(
import http.client, io, sys
class Sock:
    def __init__(self, data): self.data = data
    def makefile(self, mode): return io.BytesIO(self.data)
response = http.client.HTTPResponse(Sock(sys.stdin.buffer.read()))
response.begin()
sys.stdout.write('%d %s %s' % (response.status, response.getheader('Content-Type'), response.read().decode()))
)",
                                                    text + "0\r\n\r\n");
    EXPECT_EQ(python, "200 text/plain hello chunks");

    // The compact chunked form only marks the head ended.
    CInetMsgOut compact(CInetMsgOut::INET_OUT_CHUNK);
    compact.WriteStatusLine(200);
    compact.EndHead();
    EXPECT_TRUE(compact.IsHeadEnded());
    // Neither a length nor a blank line is written in this form, so BodyOf would not work on its
    // text.
    EXPECT_EQ(Text(&compact), "STS/1.0 200 OK\r\n");
}

// ------------------------------------------------------------ assertions

TEST(InetMsgOutDeathTest, MisuseOfTheHeadAsserts)
{
    CORE_EXPECT_ASSERTS("m_headState == HEAD_STARTLINE && (m_flags & FLAG_STARTLINE) == 0", {
        CInetMsgOut out;
        out.WriteStatusLine(200);
        out.WriteStatusLine(200);
    });
    // Content-Type holds one value, while a list header such as Accept takes several in the same
    // way.
    CORE_EXPECT_ASSERTS("second value of a single-valued header", {
        CInetMsgOut out;
        out.WriteStatusLine(200);
        out.BeginHeaderCode(INET_CONTENT_TYPE);
        out.AddValue("a");
        out.AddValue("b");
    });
    // A status line opens no header, so a value has nowhere to go.
    CORE_EXPECT_ASSERTS("m_headState == HEAD_FIRST_VALUE || m_headState == HEAD_VALUE", {
        CInetMsgOut out;
        out.WriteStatusLine(200);
        out.AddValue("a");
    });
    // A length written by hand is compared with the body at EndHead; here it says 3 for an empty
    // body.
    CORE_EXPECT_ASSERTS("Content-Length equals the body", {
        CInetMsgOut out;
        out.WriteStatusLine(200);
        out.WriteHeaderInt(INET_CONTENT_LENGTH, 3);
        out.EndHead();
    });
    // WriteTransaction has already written the Subject. Changing it means calling WriteTransaction
    // again, not opening the header by code.
    CORE_EXPECT_ASSERTS("one Subject header", {
        CInetMsgOut out;
        out.WriteStatusLine(200);
        out.WriteTransaction(1, 0);
        out.BeginHeaderCode(INET_SUBJECT);
    });
    // The head was never ended, so the blank line that separates it from the body is missing.
    CORE_EXPECT_ASSERTS("HEADER_END_MARK", {
        CInetMsgOut out;
        out.WriteStatusLine(200);
        uint32_t count;
        out.GetMessageChunks(&count);
    });
    CORE_EXPECT_ASSERTS("!IsHttp() || (status >= 100 && status <= 999)", {
        CInetMsgOut out(CInetMsgOut::INET_OUT_HTTP);
        out.WriteStatusLine(99);
    });
    // The blank inside the path goes through the builder unchecked. The parser takes the path to
    // end at "/a" and finds "b" where the version should be, so the mistake shows up in ParseOut.
    CORE_EXPECT_ASSERTS("false && \"unable to parse CInetMsgOut\"", {
        CInetMsgOut out;
        out.WriteStartLine("P", "/a b");
        out.EndHead();
        std::unique_ptr<CInetMsg> msg(CInetMsg::Create());
        msg->ParseOut(&out);
    });
}

} // namespace
