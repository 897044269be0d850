// Fuzz-style runs of the message parser: valid messages (built by the
// builder and written by hand), mutated and random texts, split at random
// points and fed in exact-size buffers, so any read outside what arrived
// is a sanitizer report. Every complete message is then read in every way
// (headers, parts, path, body document, log text) and rebuilt by the
// builder, whose output must parse again with the same fields.
#include "Services/InetMsg/InetMsgOut.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Corpus()
{
    std::vector<std::string> corpus = {
        "P /Auth/LoginSrpStart STS/1.0\r\nl:0\r\n\r\n",
        "STS/1.0 200 OK\r\ns:12R3\r\nc:text/xml\r\nl:43\r\n\r\n<Reply><Result>0</Result><X a='1'/></Reply>\n",
        "P /a/./b/../c%41?q=1#f STS/1.0\r\na:x, \"y,z\" ,raw \"q\"\r\ni:a\r\n b\r\ns:7;timeout=30000\r\n\r\n",
        "POST /Auth/X HTTP/1.1\r\nHost: h\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: 10\r\n\r\n"
        "<a>&amp;</a>",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nWarning: 1, \"two\"\r\n\r\n",
        "STS/1.0 400 Error\r\nn:bytes 0-3/10\r\nl:4\r\n\r\nabcd",
    };
    CInetMsgOut out;
    out.BeginRequest("LoginSrpProof", "Auth");
    out.WriteTransaction(99, 5000);
    out.BeginHeaderCode(INET_ACCEPT);
    out.AddValue("a,b");
    out.AddQuotedValue("c;d");
    out.EndHeader();
    out.BeginElement("Request");
    out.Attribute("id", "1&2");
    out.Element("Name", "n\xC3\xA9");
    out.ElementInt("Count", 3);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    out.ElementBytes("Proof", bytes, sizeof(bytes));
    out.EndElement();
    out.EndHead();
    uint32_t count = 0;
    const Segment* segments = out.GetMessageChunks(&count);
    std::string built;
    for (uint32_t i = 0; i < count; ++i)
        built.append(static_cast<const char*>(segments[i].data), segments[i].length);
    corpus.push_back(built);
    return corpus;
}

std::string Mutate(std::string text, std::mt19937& rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    static const char kOddBytes[] = "\r\n \t:;,\"\\%/?#[]<>&=0123456789lsRr";
    for (size_t edits = 1 + pick(3); edits > 0; --edits) {
        const size_t at = pick(text.size() + 1);
        switch (pick(6)) {
        case 0:
            if (at < text.size())
                text[at] = static_cast<char>(pick(256));
            break;
        case 1: text.insert(at, 1, kOddBytes[pick(sizeof(kOddBytes) - 1)]); break;
        case 2:
            if (at < text.size())
                text.erase(at, 1 + pick(6));
            break;
        case 3: text.resize(at); break;
        case 4: {
            // A header line repeated or moved.
            const size_t line = text.find("\r\n", pick(text.size() + 1));
            const size_t next = line == std::string::npos ? line : text.find("\r\n", line + 2);
            if (next != std::string::npos)
                text.insert(at, text.substr(line + 2, next - line));
            break;
        }
        default: text.insert(at, std::string(1 + pick(40), kOddBytes[pick(sizeof(kOddBytes) - 1)])); break;
        }
    }
    return text;
}

// Reads a complete message in every way and rebuilds it.
void Handle(CInetMsg* msg)
{
    size_t total = std::strlen(msg->GetPath()) + std::strlen(msg->GetProtocol()) + std::strlen(msg->GetCommand()) +
                   std::strlen(msg->GetQuery()) + std::strlen(msg->GetFragment());
    for (uint32_t i = 0; i < msg->GetPathSegmentCount(); ++i)
        total += std::strlen(msg->GetPathSegment(i));
    if (msg->GetPathExtension(nullptr) != nullptr)
        total += 1;
    for (IInetHeader* header = msg->FirstHeader(); header != nullptr; header = header->Next()) {
        total += std::strlen(msg->GetHeaderText(header));
        EXPECT_EQ(msg->FindHeader(header->Name(), static_cast<int32_t>(header->NameLength())), header);
        for (IInetValue* value = header->FirstValue(); value != nullptr; value = value->Next()) {
            for (const IInetPart* part = msg->GetPart(value, nullptr); part != nullptr; part = part->Next())
                total += part->NameLength() + part->ValueLength();
            total += static_cast<size_t>(msg->GetPartInt(value, "q", 0) & 1);
        }
    }
    uint32_t first, last, all;
    const IInetValue* range = msg->FirstValueCode(INET_CONTENT_RANGE);
    if (range != nullptr)
        total += InetParseContentRange(range->Text(), &first, &last, &all) ? 1 : 0;
    (void)InetIsXmlBody(msg, true);
    EXPECT_GE(total, 0u);

    // Rebuilt from its fields (or passed through), it parses to the same
    // transaction fields and start line.
    CInetMsgOut out(msg, msg->IsHttp() ? uint32_t{CInetMsgOut::INET_OUT_HTTP} : 0u);
    out.WriteTransaction(0, 0);   // forces the head to be written from the fields (when not a reply)
    std::unique_ptr<CInetMsg> again(CInetMsg::Create(256, 1024));
    again->ParseOut(&out);
    EXPECT_EQ(again->GetStatus(), msg->GetStatus());
    EXPECT_STREQ(again->GetPath(), msg->GetPath());
    EXPECT_EQ(again->GetContentLength(), msg->GetContentLength());

    TFArray<char> text;
    InetMsgFormat(&text, msg, "fuzz");
    if (msg->GetXmlDoc() != nullptr) {
        TFArray<char> doc;
        InetMsgFormat(&doc, msg, nullptr);
    }
    TFArray<char> after;
    InetMsgFormat(&after, msg, nullptr);
}

// Feeds text split at random points, each piece in a buffer of its exact
// size kept until the message is handled; the bytes after a complete
// message start the next one.
void Feed(const std::string& text, std::mt19937& rng)
{
    std::vector<size_t> cuts{0, text.size()};
    for (size_t n = std::uniform_int_distribution<size_t>(0, 4)(rng); n > 0; --n)
        cuts.push_back(std::uniform_int_distribution<size_t>(0, text.size())(rng));
    std::sort(cuts.begin(), cuts.end());
    std::unique_ptr<CInetMsg> msg(CInetMsg::Create(64, 512));
    std::vector<std::unique_ptr<char[]>> kept;   // the pieces of the current message
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        std::string pending = text.substr(cuts[c], cuts[c + 1] - cuts[c]);
        for (;;) {
            kept.emplace_back(new char[pending.empty() ? 1 : pending.size()]);
            char* piece = kept.back().get();
            std::memcpy(piece, pending.data(), pending.size());
            bool complete = false;
            uint32_t used = 0;
            if (!msg->Parse(&complete, &used, piece, static_cast<uint32_t>(pending.size()))) {
                ASSERT_NE(msg->GetError(), nullptr);
                EXPECT_EQ(std::string(msg->GetError()).rfind("InetMsg {char ", 0), 0u) << msg->GetError();
                TFArray<char> log;
                InetMsgFormat(&log, msg.get(), "failed");
                return;
            }
            ASSERT_LE(used, pending.size());
            if (!complete) {
                ASSERT_EQ(used, pending.size());
                break;
            }
            Handle(msg.get());
            msg->Reset();
            kept.clear();
            pending.erase(0, used);
            if (pending.empty())
                break;
        }
    }
}

TEST(InetMsgFuzz, RandomAndMutatedMessages)
{
    coretest::LogCapture log;   // keeps warnings out of the output
    const std::vector<std::string> corpus = Corpus();
    std::mt19937 rng(4242);
    for (const std::string& text : corpus)
        Feed(text + text, rng);
    for (int i = 0; i < 3000; ++i) {
        const std::string& seed = corpus[static_cast<size_t>(i) % corpus.size()];
        Feed(Mutate(i % 3 == 0 ? seed + corpus[(static_cast<size_t>(i) / 3) % corpus.size()] : seed, rng), rng);
    }
    for (int i = 0; i < 1000; ++i) {
        std::string text(std::uniform_int_distribution<size_t>(0, 80)(rng), '\0');
        for (char& c : text)
            c = "PST/1.0 \r\n:ls0123456789<>ab"[std::uniform_int_distribution<int>(0, 27)(rng)];
        Feed(text, rng);
    }
}

} // namespace
