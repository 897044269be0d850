// Fuzz-style runs of the XML parser over random and mutated texts: every
// run ends without a crash or sanitizer report, a parse either fails with a
// known message inside the text or gives a tree that can be walked, read
// and written back, and the log formatter handles the same texts.
#include "Services/RapidXml/RapidXml.h"
#include "Services/RapidXml/RapidXmlBuilder.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace RapidXml;

namespace {

const std::set<std::string> kMessages = {
    "unexpected end of data", "expected ]]>", "expected ;",   "invalid numeric character entity",
    "expected ' or \"",       "expected =",   "expected >",   "expected element name",
    "invalid closing tag name", "expected <", "no data",
};

const char* const kSeeds[] = {
    "<?xml version=\"1.0\"?><Reply><Result>0</Result><Error code='5' server=\"1\" text='a&amp;b'/></Reply>",
    "\xEF\xBB\xBF<a x='1' y=\"2\"><b>t&#x41;&#66;&lt;</b><!-- c --><![CDATA[<>]]><c/></a>",
    "<!DOCTYPE a [<!ELEMENT a ANY>]><a><?pi?><b>1</b>text<b>2</b></a>",
    "<r><s><t><u><v>deep</v></u></t></s></r>",
    "<a>&#x10FFFF;&#1a;&foo;&amp</a><b/>",
};

// Reads every part of a parsed tree (creating every wrapper).
void Walk(CXElem* root)
{
    std::vector<CXElem*> stack{root};
    size_t total = 0;
    while (!stack.empty()) {
        CXElem* e = stack.back();
        stack.pop_back();
        total += e->NameSize() + e->ValueSize() + static_cast<size_t>(e->ValueInt() & 1) +
                 static_cast<size_t>(e->ValueInt64() & 1);
        total += std::strlen(e->Name()) + std::strlen(e->Value());
        for (CXAttr* a = e->FirstAttribute(); a != nullptr; a = a->NextAttribute())
            total += a->NameSize() + a->ValueSize() + static_cast<size_t>(a->ValueInt() & 1);
        TFArray<uint8_t> bytes;
        e->GetChildBytes(&bytes, nullptr);
        for (CXElem* c = e->FirstChild(); c != nullptr; c = c->NextSibling())
            stack.push_back(c);
    }
    EXPECT_GE(total, 0u);
}

void Check(const std::string& text)
{
    // An exact-size copy: any read past the terminator is a sanitizer report.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    CXParser doc(128, 512);
    CXElem* root = doc.XmlParseDoc(copy.data());
    if (root == nullptr) {
        ASSERT_NE(doc.GetErrorText(), nullptr);
        EXPECT_EQ(kMessages.count(doc.GetErrorText()), 1u) << doc.GetErrorText();
        ASSERT_NE(doc.GetErrorPos(), nullptr);
        EXPECT_GE(doc.GetErrorPos(), copy.data());
        EXPECT_LT(doc.GetErrorPos(), copy.data() + copy.size());
    } else {
        Walk(root);
        TFArray<char> written;
        XmlElementText(&written, root);
    }
    TFArray<char> formatted;
    XmlFormatText(&formatted, text.data(), static_cast<int32_t>(text.size()));
}

std::string Mutate(std::string text, std::mt19937& rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    static const char kOddBytes[] = "<>/?!&#;=\"'[]- \r\n\t\x01\x00x";
    for (size_t edits = 1 + pick(4); edits > 0; --edits) {
        const size_t at = text.empty() ? 0 : pick(text.size() + 1);
        switch (pick(5)) {
        case 0:
            if (!text.empty() && at < text.size())
                text[at] = static_cast<char>(pick(256));
            break;
        case 1: text.insert(at, 1, kOddBytes[pick(sizeof(kOddBytes) - 1)]); break;
        case 2:
            if (at < text.size())
                text.erase(at, 1 + pick(8));
            break;
        case 3: text.resize(at); break;
        default:
            if (!text.empty()) {
                const size_t from = pick(text.size());
                text.insert(at, text.substr(from, 1 + pick(16)));
            }
            break;
        }
    }
    return text;
}

TEST(XmlFuzz, RandomAndMutatedTexts)
{
    coretest::LogCapture log;   // keeps log lines out of the output
    std::mt19937 rng(12345);
    for (const char* seed : kSeeds)
        Check(seed);
    for (int i = 0; i < 4000; ++i)
        Check(Mutate(kSeeds[i % (sizeof(kSeeds) / sizeof(kSeeds[0]))], rng));
    for (int i = 0; i < 1500; ++i) {
        std::string text(std::uniform_int_distribution<size_t>(0, 64)(rng), '\0');
        for (char& c : text)
            c = "<>/?!&#;=\"'ab []-\n"[std::uniform_int_distribution<int>(0, 18)(rng)];
        Check(text);
    }
}

} // namespace
