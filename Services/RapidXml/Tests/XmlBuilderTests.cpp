// The XML writer: exact bytes with and without indentation, escaping, the
// misuse messages and the failed state, typed elements, writing parsed
// documents back, the log formatter, the array builder, and random trees
// whose output xmllint accepts and our parser reads back unchanged.
#include "Services/RapidXml/RapidXmlBuilder.h"

#include "Core/Basics/Uuid.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Services/RapidXml/RapidXml.h"
#include "Services/RapidXml/Tests/XmlOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace RapidXml;

namespace {

// A writer over a chunked buffer with small blocks, so output spans several.
class Writer : public CXBuilderBase {
public:
    // Any output longer than 64 bytes overflows m_first into further blocks, which the tests of
    // longer output rely on.
    Writer() : CXBuilderBase(m_first, sizeof(m_first), 64) {}
    std::string Text()
    {
        // The string is sized from Bytes() first, so the copy fills it exactly. Nothing is reset,
        // and output left by a failed writer can be read the same way.
        std::string text(CXBuilderBase::Bytes(), '\0');
        CopyOut(text.data(), static_cast<uint32_t>(text.size()));
        return text;
    }

private:
    alignas(16) unsigned char m_first[64];
};

std::string ArrayText(const TFArray<char>& array)
{
    return std::string(array.Ptr(), array.Count());
}

TEST(XmlWriter, RequestBodyBytes)
{
    Writer w;
    w.BeginElement("Request");
    w.Element("Name", "x");
    w.EndElement();
    EXPECT_EQ(w.Text(), "<Request>\n<Name>x</Name>\n</Request>\n");
}

TEST(XmlWriter, IndentedTreeWithAttributesAndEscapes)
{
    Writer w;
    w.SetIndent(2);
    w.BeginElement("a");
    // Escaping depends on the place: a double quote becomes &quot; in an attribute but stays as it
    // is in text, while < and & are escaped in both.
    w.Attribute("k", "v\"<&>");
    w.BeginElement("b");
    w.WriteText("1 < 2 & \"q\"");
    w.EndElement();
    w.Element("c", "");
    // d holds a child, so its end tag gets a line of its own; c and e have no content and close
    // themselves.
    w.BeginElement("d");
    w.BeginElement("e");
    w.EndElement();
    w.EndElement();
    w.EndElement();
    const std::string text = w.Text();
    EXPECT_EQ(text, "<a k=\"v&quot;&lt;&amp;>\">\n  <b>1 &lt; 2 &amp; \"q\"</b>\n  <c/>\n  <d>\n    <e/>\n  </d>\n</a>\n");
    EXPECT_TRUE(xmltest::XmllintAccepts(text));
    EXPECT_EQ(w.GetXmlState(), CXBuilderBase::XB_AFTER_END);
}

TEST(XmlWriter, TypedElementsAndNulStopsText)
{
    Writer w;
    w.BeginElement("r");
    // The value does not fit in 32 bits, so a narrowing anywhere on the way would change the
    // digits.
    w.ElementInt("i", -1234567890123);
    w.ElementWide("w", u"\u00e9\u20ac");
    // In base64 the first three bytes give AAEC and the lone 0xFF gives /w==, so both a full group
    // and padding are covered.
    const uint8_t bytes[] = {0, 1, 2, 0xFF};
    w.ElementBytes("b", bytes, 4);
    const Uuid uuid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    w.ElementUuid("u", uuid);
    w.BeginElement("n");
    // The length of 5 takes in the NUL and "cd", yet the output ends at "ab": a NUL stops the text
    // even when a length is given.
    w.WriteText("ab\0cd", 5);
    w.EndElement();
    w.BeginElement("a");
    w.AttributeInt("v", 42);
    w.EndElement();
    w.EndElement();
    EXPECT_EQ(w.Text(), "<r>\n<i>-1234567890123</i>\n<w>\xC3\xA9\xE2\x82\xAC</w>\n<b>AAEC/w==</b>\n"
                        "<u>01234567-89AB-CDEF-0123-456789ABCDEF</u>\n<n>ab</n>\n<a v=\"42\"/>\n</r>\n");
}

TEST(XmlWriter, MisuseIsLoggedAndDisablesTheWriter)
{
    struct Case {
        const char* message;
        void (*misuse)(Writer*);
        // What the writer still holds after the failure: the bytes written before the refused call
        // and nothing of that call.
        const char* output;
    };
    const Case cases[] = {
        {"RapidXml: Multiple top level elements",
         [](Writer* w) {
             w->Element("a", "");
             w->BeginElement("b");
         },
         "<a/>\n"},
        {"RapidXml: Unmatched element end tag", [](Writer* w) { w->EndElement(); }, ""},
        {"RapidXml: Unattached text", [](Writer* w) { w->WriteText("t"); }, ""},
        {"RapidXml: Unattached text",
         [](Writer* w) {
             w->Element("a", "");
             w->WriteText("t");
         },
         "<a/>\n"},
        {"RapidXml: Attribute outside of element",
         [](Writer* w) {
             w->BeginElement("a");
             w->WriteText("t");
             // The text before this has already closed the start tag with >, so an attribute can
             // no longer be added.
             w->BeginAttribute("k");
         },
         "<a>t"},
        {"RapidXml: Unmatched attribute end",
         [](Writer* w) {
             w->BeginElement("a");
             // The start tag stays open until content or the end arrives, which is why the output
             // kept here is "<a" without its >.
             w->EndAttribute();
         },
         "<a"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a message logged by one case from satisfying another
        // that expects the same words.
        coretest::LogCapture log;
        Writer w;
        c.misuse(&w);
        EXPECT_TRUE(log.Has(2, c.message)) << c.message;
        EXPECT_TRUE(w.IsFailed());
        // Every further call does nothing until Reset.
        w.Element("z", "ignored");
        w.EndElement();
        EXPECT_EQ(w.Text(), c.output) << c.message;
        // Reset clears both the failed state and the old output, so the next text holds the new
        // element alone.
        w.Reset();
        w.Element("ok", "1");
        EXPECT_EQ(w.Text(), "<ok>1</ok>\n");
    }
}

TEST(XmlWriter, EndTagNamesAreCopiedAcrossBlocks)
{
    Writer w;
    // The name is longer than a 64-byte block, so the end tag cannot be right unless the name is
    // put together again from several blocks.
    const std::string name(150, 'n');
    w.BeginElement(name.c_str());
    w.BeginElement("c");
    w.WriteText(std::string(100, 't').c_str());
    w.EndElement();
    w.EndElement();
    const std::string expected = "<" + name + ">\n<c>" + std::string(100, 't') + "</c>\n</" + name + ">\n";
    EXPECT_EQ(w.Text(), expected);
    uint32_t count = 0;
    const Segment* segments = w.GetChunks(&count);
    // The output is 415 bytes (153 for the outer start tag, 108 for the child, 154 for the outer
    // end tag), far more than the first block holds.
    EXPECT_GT(count, 1u);
    std::string joined;
    for (uint32_t i = 0; i < count; ++i)
        joined.append(static_cast<const char*>(segments[i].data), segments[i].length);
    EXPECT_EQ(joined, expected);
}

TEST(XmlWriter, WritesParsedDocumentsBack)
{
    char text[] = "<r a='1&amp;2' b=\"x'y\"><x>t<!-- c -->u</x><y/><z><![CDATA[<>]]><w>1</w>tail</z></r>";
    CXParser doc(1024, 1024);
    CXElem* root = doc.XmlParseDoc(text);
    ASSERT_NE(root, nullptr);
    Writer w;
    w.WriteElement(root);
    const std::string out = w.Text();
    // The tree is kept, not the exact bytes: the comment is gone and "t" and "u" are joined, CDATA
    // comes back as escaped text, and "tail" moves in front of <w> because an element's text is
    // written as one value before its children.
    EXPECT_EQ(out, "<r a=\"1&amp;2\" b=\"x'y\">\n<x>tu</x>\n<y/>\n<z>&lt;>tail\n<w>1</w>\n</z>\n</r>\n");
    EXPECT_TRUE(xmltest::XmllintAccepts(out));
}

TEST(XmlWriter, FormatTextIndentsOrReportsTheError)
{
    TFArray<char> array;
    // Bytes already in the array must survive, which shows that the formatter appends.
    array.Add("pre:", 4);
    EXPECT_TRUE(XmlFormatText(&array, "<r a='1'><x>t</x><y/></r>"));
    EXPECT_EQ(ArrayText(array), "pre:<r a=\"1\">\n  <x>t</x>\n  <y/>\n</r>\n");
    EXPECT_EQ(array.Ptr()[array.Count()], '\0');   // stored, not counted

    TFArray<char> failed;
    EXPECT_FALSE(XmlFormatText(&failed, "<a>\x01</a>"));
    // On failure the array receives the error message in place of formatted XML, so a caller can
    // log it either way.
    EXPECT_EQ(ArrayText(failed), "Error (char 4): expected <");
    EXPECT_EQ(failed.Ptr()[failed.Count()], '\0');

    // Only the given length is read; the text is copied, not changed.
    const char source[] = "<q>1</q>garbage";
    // Length 8 covers exactly "<q>1</q>"; reading on into "garbage" would make the parse fail.
    TFArray<char> part;
    EXPECT_TRUE(XmlFormatText(&part, source, 8));
    EXPECT_EQ(ArrayText(part), "<q>1</q>\n");

    CXParser doc(1024, 1024);
    char body[] = "<e k='v'><f/></e>";
    TFArray<char> element;
    XmlElementText(&element, doc.XmlParseDoc(body));
    EXPECT_EQ(ArrayText(element), "<e k=\"v\">\n  <f/>\n</e>\n");
}

TEST(XmlWriter, ArrayBuilderCountsFromItsStart)
{
    TFArray<char> array;
    array.Add("0123", 4);
    CXArrayBuilder b(&array);
    b.Element("abc", "x");
    // The 13 bytes are "<abc>" (5), "x" (1), "</abc>" (6) and the newline; the four bytes that
    // were there before are not counted.
    EXPECT_EQ(b.Bytes(), 13u);
    EXPECT_EQ(ArrayText(array), "0123<abc>x</abc>\n");
    char out[4] = {};
    // With three arguments the offset comes before the length, unlike the two-argument call in
    // Text(), where the second argument is the length. Offset 1 skips the "<".
    b.CopyOut(out, 1, 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    uint32_t count = 0;
    const Segment* segment = b.GetChunks(&count, 5, 1);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*static_cast<const char*>(segment->data), 'x');
    // Flatten points at the builder's own start inside the array, four bytes in, and not at the
    // array's first byte.
    EXPECT_EQ(reinterpret_cast<char*>(b.Flatten()), array.Ptr() + 4);
    b.Reset();
    EXPECT_EQ(ArrayText(array), "0123");
}

// Random trees written by the writer: xmllint accepts the output and our
// parser reads every name, attribute and text back.
TEST(XmlWriter, RandomTreesAreWellFormedAndReadBack)
{
    std::mt19937 rng(77);
    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0.
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    auto randomText = [&]() {
        // The piece "&amp;" must come back as those five characters, so its ampersand has to be
        // escaped again. Multi-byte characters are whole pieces, which keeps every text valid
        // UTF-8.
        static const char* kPieces[] = {"a", "&", "<", ">", "\"", "'", "\xC3\xA9", "\xE2\x82\xAC", "x y", "&amp;", "1"};
        std::string text;
        for (uint32_t i = pick(6); i > 0; --i)
            text += kPieces[pick(sizeof(kPieces) / sizeof(kPieces[0]))];
        return text;
    };
    for (int round = 0; round < 40; ++round) {
        Writer w;
        w.SetIndent(pick(3));
        struct Expected {
            std::string name, attr, value;
            int depth;
        };
        std::vector<Expected> expected;
        int depth = 0;
        const int steps = 1 + static_cast<int>(pick(20));
        w.BeginElement("root");
        for (int i = 0; i < steps; ++i) {
            // Only elements below the root are closed here, so the root stays open and the
            // document keeps a single top level element. A closing step records nothing, so
            // expected can be shorter than steps.
            if (depth > 0 && pick(3) == 0) {
                w.EndElement();
                --depth;
                continue;
            }
            Expected e{"e" + std::to_string(i), randomText(), randomText(), depth + 1};
            w.BeginElement(e.name.c_str());
            w.Attribute("v", e.attr.c_str());
            if (pick(2) == 0) {
                if (!e.value.empty())
                    w.WriteText(e.value.c_str());
                w.EndElement();
            } else {
                // This element stays open for children and its text is never written, so the drawn
                // value is dropped from the expectation.
                e.value.clear();
                ++depth;
            }
            // Elements are recorded as they are opened, which is document order, the order of the
            // walk below.
            expected.push_back(e);
        }
        // Runs depth + 1 times: at depth 2 it closes two nested elements and then the root.
        for (; depth >= 0; --depth)
            w.EndElement();
        ASSERT_FALSE(w.IsFailed());
        std::string text = w.Text();
        EXPECT_TRUE(xmltest::XmllintAccepts(text)) << text;
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        CXParser doc(4096, 4096);
        CXElem* root = doc.XmlParseDoc(copy.data());
        ASSERT_NE(root, nullptr) << doc.GetErrorText();
        // Walk in document order and compare with what was written.
        size_t index = 0;
        std::vector<CXElem*> stack{root};
        // The root is not in expected, so the walk starts below it. There is always a child,
        // because the first step runs at depth 0 and must open one.
        CXElem* node = root->FirstChild();
        while (node != nullptr) {
            ASSERT_LT(index, expected.size());
            EXPECT_STREQ(node->Name(), expected[index].name.c_str());
            EXPECT_STREQ(node->GetAttrValue("v", nullptr), expected[index].attr.c_str());
            if (node->FirstChild() == nullptr) {
                EXPECT_EQ(std::string(node->Value(), node->ValueSize()), expected[index].value);
            }
            ++index;
            if (node->FirstChild() != nullptr) {
                node = node->FirstChild();
                continue;
            }
            // With no children left, climb until an ancestor has a next sibling; reaching the root
            // means that the whole tree was visited and ends the walk.
            while (node != nullptr && node->NextSibling() == nullptr) {
                node = node->Parent();
                if (node == root)
                    node = nullptr;
            }
            if (node != nullptr)
                node = node->NextSibling();
        }
        // Catches elements lost in reading back; surplus ones already stop at the bounds check
        // inside the loop.
        EXPECT_EQ(index, expected.size());
    }
}

} // namespace
