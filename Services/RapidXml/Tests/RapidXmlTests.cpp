// XML documents: the parser's accepted forms and its errors (message and
// position), entity replacement, text joining, element and attribute
// access, tree building, the pool, and a comparison with Python's XML
// parser over random well-formed documents.
#include "Services/RapidXml/RapidXml.h"

#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace RapidXml;

namespace {

// A parse of a copy of text into its own document.
class Parsed {
public:
    // Initialisers run in member order: the text is copied first, then the document gets its pool.
    // The copy is needed because the parser rewrites the buffer in place.
    explicit Parsed(const std::string& text) : m_text(text.begin(), text.end()), m_doc(4096, 16384)
    {
        // The terminator goes in before data() is taken, because push_back can move the buffer.
        // Afterwards m_text must not change: names, values and the error position all point into
        // it.
        m_text.push_back('\0');
        m_root = m_doc.XmlParseDoc(m_text.data());
    }
    CXElem* Root() const { return m_root; }
    CXParser& Doc() { return m_doc; }
    // 1-based position of the error, 0 when there is none.
    size_t ErrorChar() const
    {
        // The error position points into m_text, so subtracting the start gives a 0-based offset,
        // and the added 1 keeps offset 0 apart from "no error". For "x<a/>" the error is at the
        // first byte and the result is 1.
        return m_doc.GetErrorPos() != nullptr ? static_cast<size_t>(m_doc.GetErrorPos() - m_text.data()) + 1 : 0;
    }
    std::string Error() const { return m_doc.GetErrorText() != nullptr ? m_doc.GetErrorText() : ""; }

private:
    std::vector<char> m_text;
    CXParser m_doc;
    CXElem* m_root;
};

std::string Value(const IXBase* node)
{
    // Passing the size keeps bytes after an embedded zero, which a plain C string conversion would
    // cut off.
    return std::string(node->Value(), node->ValueSize());
}

TEST(RapidXmlParse, ErrorsGiveMessageAndPosition)
{
    struct Case {
        std::string text;
        const char* message;
        size_t position;   // 1-based
    };
    // A position one past the text means the parser stopped at the terminator: "<a>text" has 7
    // bytes and fails at 8. For numeric references the error is at the byte after the digits, so
    // "&#x110000;" starting at 4 fails at its ";" at 13. In the 20-digit case the code stops
    // growing at 9999999, already above 0x10FFFF, so it cannot wrap back into range. In "<a
    // b='1'x" the x starts a new attribute, since no blank is required between attributes, and the
    // missing "=" is noticed at 10.
    const Case cases[] = {
        {"", "no data", 1},
        {" \r\n\t ", "no data", 6},
        {"<!-- only a comment -->", "no data", 24},
        {"x<a/>", "expected <", 1},
        {std::string("<a>\x01</a>"), "expected <", 4},
        {"<a>text", "expected <", 8},
        {"<a></A>", "invalid closing tag name", 6},
        {"<a><b></a>", "invalid closing tag name", 9},
        {"<a>x</a x>", "expected >", 9},
        {"<a>&#x110000;</a>", "invalid numeric character entity", 13},
        {"<a>&#99999999999999999999;</a>", "invalid numeric character entity", 26},
        {"<a>&#x41</a>", "expected ;", 9},
        {"<a b></a>", "expected =", 5},
        {"<a b=c/>", "expected ' or \"", 6},
        {"<a b='c", "expected ' or \"", 8},
        {std::string("<a b='c\x02'/>"), "expected ' or \"", 8},
        {"<a", "expected >", 3},
        {"<a b='1'x", "expected =", 10},
        {"< a/>", "expected element name", 2},
        {"<a><![CDATA[x</a>", "expected ]]>", 18},
        {std::string("<a><![CDATA[x\x02]]></a>"), "expected ]]>", 14},
        {"<!-- x", "unexpected end of data", 7},
        {"<?xml version='1.0'", "unexpected end of data", 20},
        {"<!DOCTYPE a [<!ELEMENT a ANY>", "unexpected end of data", 30},
        {"<!x", "unexpected end of data", 4},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text);
        // XmlParseDoc clears the document before it stores the message and position, so both can
        // still be read after a failed parse.
        EXPECT_EQ(parsed.Root(), nullptr) << c.text;
        EXPECT_EQ(parsed.Error(), c.message) << c.text;
        EXPECT_EQ(parsed.ErrorChar(), c.position) << c.text;
        // No partial tree is left behind.
        EXPECT_EQ(parsed.Doc().Document()->firstChild, nullptr) << c.text;
    }
}

TEST(RapidXmlParse, AcceptedFormsAndEntities)
{
    // The byte-order mark, declaration, DOCTYPE with an internal subset,
    // processing instructions and comments are skipped.
    Parsed bom("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r ANY>]>\n<?pi x?><!-- c --><r>v</r>");
    ASSERT_NE(bom.Root(), nullptr) << bom.Error();
    // Skipped markup creates no nodes, so the first child of the document node is the element r.
    EXPECT_STREQ(bom.Root()->Name(), "r");
    EXPECT_EQ(Value(bom.Root()), "v");

    // Named and numeric references, the largest code point, decimal digits
    // read with the hexadecimal table, and unknown references kept.
    Parsed refs("<a>&amp;&lt;&gt;&quot;&apos;|&#65;&#x42;&#xe9;&#x20AC;&#x10FFFF;|&#6a;|&foo; & &amp</a>");
    ASSERT_NE(refs.Root(), nullptr) << refs.Error();
    // "&#6a;" reads as 6 * 10 + 10 = 70, which is "F". "&#xe9;" needs two bytes: 0xC0 | 3 = 0xC3
    // and 0x80 | 0x29 = 0xA9. "&amp" without its semicolon matches no entry, because the table's
    // names include the ";", so its bytes are copied as they are.
    EXPECT_EQ(Value(refs.Root()), "&<>\"'|AB\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF|F|&foo; & &amp");

    // Text keeps leading and trailing blanks; whitespace alone between tags
    // makes no text; an element name may hold bytes a stricter parser refuses.
    Parsed text("<a>\n  <b>  x  </b>\n  <c:d-e.f/>\n</a>");
    ASSERT_NE(text.Root(), nullptr);
    // Run skips the blanks, finds "<" and goes on to the markup, so the indentation creates no
    // text nodes.
    EXPECT_EQ(text.Root()->ValueSize(), 0u);
    // ParseText goes back to where the blanks began, so the two leading ones belong to the value.
    // The trailing ones are kept because the run ends only at "<".
    EXPECT_EQ(Value(text.Root()->FirstChild("b")), "  x  ");
    EXPECT_NE(text.Root()->FirstChild("c:d-e.f"), nullptr);

    // Quotes of either kind hold the other kind.
    Parsed quotes("<a x='say \"hi\"' y=\"it's\" z = 'a&amp;b' />");
    ASSERT_NE(quotes.Root(), nullptr);
    uint32_t size = 0;
    EXPECT_STREQ(quotes.Root()->GetAttrValue("x", &size), "say \"hi\"");
    // The size counts the bytes without the terminator: say, a blank and the quoted hi make 3 + 1
    // + 4 = 8.
    EXPECT_EQ(size, 8u);
    EXPECT_STREQ(quotes.Root()->GetAttrValue("y", &size), "it's");
    // The reference shrinks from five bytes to one, so the value's terminator lands inside the
    // original text, before the closing quote.
    EXPECT_STREQ(quotes.Root()->GetAttrValue("z", &size), "a&b");

    // Several top-level elements are accepted; the first is the root.
    Parsed several("<a/> <b/>");
    ASSERT_NE(several.Root(), nullptr);
    EXPECT_STREQ(several.Root()->Name(), "a");
    // At document level Run continues until the terminator, so both elements become children of
    // the document node and are siblings.
    EXPECT_STREQ(several.Root()->NextSibling()->Name(), "b");
}

TEST(RapidXmlParse, TextIsJoinedOnceAcrossCommentsAndCdata)
{
    // The comment leaves two separate text nodes, "a" and "b". In the last element the CDATA
    // content is "]]": the search advances one byte at a time and first matches "]]>" at the third
    // bracket.
    Parsed doc("<r><c>a<!-- note -->b</c><d>x<![CDATA[<y>]]>z</d><e><![CDATA[]]]]></e></r>");
    ASSERT_NE(doc.Root(), nullptr);
    uint32_t size = 0;
    EXPECT_STREQ(doc.Root()->GetChildText("c", &size), "ab");
    EXPECT_EQ(size, 2u);
    // The repeated call must give the same text: a second join that appended again would give
    // "abab".
    EXPECT_STREQ(doc.Root()->GetChildText("c", &size), "ab");
    const XmlNode* c = doc.Root()->FirstChild("c")->Node();
    EXPECT_EQ(c->firstChild, nullptr);   // the text children were unlinked
    EXPECT_STREQ(doc.Root()->GetChildText("d", &size), "x<y>z");
    EXPECT_STREQ(doc.Root()->GetChildText("e", &size), "]]");
    EXPECT_EQ(doc.Root()->GetChildText("missing", &size), nullptr);
    // The size was 2 from the call before, so this shows that a missing child resets it.
    EXPECT_EQ(size, 0u);
}

TEST(RapidXmlParse, SecondParseClearsTheDocument)
{
    CXParser doc(256, 1024);
    // A writable array is needed because parsing stores terminators in it. It must also live as
    // long as the tree that points into it.
    char first[] = "<a><b/></a>";
    ASSERT_NE(doc.XmlParseDoc(first), nullptr);
    char bad[] = "<a>";
    // The text ends while the element is open. By then its node is already linked, so the null
    // firstChild below depends on the clearing after the failure.
    EXPECT_EQ(doc.XmlParseDoc(bad), nullptr);
    EXPECT_EQ(doc.Document()->firstChild, nullptr);
    char second[] = "<z/>";
    CXElem* root = doc.XmlParseDoc(second);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "z");
    // The successful parse must also drop the message left by the failed one.
    EXPECT_EQ(doc.GetErrorText(), nullptr);
}

TEST(RapidXmlParse, DeepNestingDoesNotUseTheStack)
{
    std::string text;
    // Run keeps its place through parent pointers and Terminate walks the same way, so depth costs
    // pool memory and no stack frames.
    constexpr int kDepth = 50000;
    for (int i = 0; i < kDepth; ++i)
        text += "<a>";
    text += "x";
    for (int i = 0; i < kDepth; ++i)
        text += "</a>";
    Parsed doc(text);
    ASSERT_NE(doc.Root(), nullptr);
    const CXElem* e = doc.Root();
    int depth = 1;
    // Counting starts at 1 for the root. The innermost element holds just a text node, which
    // FirstChild() does not return, so the loop ends there.
    while (e->FirstChild() != nullptr) {
        e = e->FirstChild();
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(Value(e), "x");
}

TEST(RapidXmlElem, NumbersAttributesAndSiblings)
{
    Parsed doc("<r n='0x1F' m='-7'><v>0x10</v><o>010</o><s>  -12abc</s><big>99999999999</big>"
               "<neg>-99999999999</neg><w>123456789012</w><t>zz</t><v>2</v><b>AAEC/w==</b><e></e>"
               "<a k='1' k='2' K='3'/></r>");
    CXElem* r = doc.Root();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetChildInt("v", -1), 16);
    // A leading 0 selects octal, as 0x selects hexadecimal: 010 is 8.
    EXPECT_EQ(r->GetChildInt("o", -1), 8);
    // Leading blanks are skipped and reading stops at the first byte that is not a digit.
    EXPECT_EQ(r->GetChildInt("s", -1), -12);
    // Values outside the 32-bit range are clamped to the nearest limit and do not wrap.
    EXPECT_EQ(r->GetChildInt("big", -1), INT32_MAX);
    EXPECT_EQ(r->GetChildInt("neg", -1), INT32_MIN);
    EXPECT_EQ(r->GetChildInt64("w", -1), 123456789012);
    // A child that exists but holds no number gives 0. The caller's default is for a missing
    // child, as the next two checks show.
    EXPECT_EQ(r->GetChildInt("t", -1), 0);
    EXPECT_EQ(r->GetChildInt("missing", -5), -5);
    EXPECT_EQ(r->GetChildInt64("missing", -6), -6);
    EXPECT_EQ(r->GetAttrInt("n", 0), 31);
    EXPECT_EQ(r->GetAttrInt("m", 0), -7);
    EXPECT_EQ(r->GetAttrInt("none", 4), 4);
    // The starting value 9 makes it visible that a failed lookup writes 0.
    uint32_t size = 9;
    EXPECT_EQ(r->GetAttrValue("none", &size), nullptr);
    EXPECT_EQ(size, 0u);

    // Names compare exactly; repeated attribute names are all kept.
    EXPECT_EQ(r->FirstChild("V"), nullptr);
    const CXElem* a = r->FirstChild("a");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetAttrValue("k", &size), "1");
    const CXAttr* k2 = a->FirstAttribute()->NextAttribute("k");
    ASSERT_NE(k2, nullptr);
    EXPECT_STREQ(k2->Value(), "2");
    EXPECT_STREQ(a->LastAttribute()->Name(), "K");
    // Searching back from "K" stops at the nearer "k", the second one, and not at the first.
    EXPECT_EQ(a->LastAttribute()->PrevAttribute("k"), k2);
    EXPECT_EQ(k2->Parent(), a);

    // Siblings by name, both ways.
    const CXElem* v1 = r->FirstChild("v");
    const CXElem* v2 = v1->NextSibling("v");
    ASSERT_NE(v2, nullptr);
    EXPECT_STREQ(v2->Value(), "2");
    EXPECT_EQ(v2->PrevSibling("v"), v1);
    EXPECT_EQ(r->LastChild("v"), v2);
    EXPECT_STREQ(r->LastChild()->Name(), "a");
    EXPECT_EQ(v1->Parent(), r);
    // The root's node does have a parent, the document node, but it is not an element and is
    // reported as null.
    EXPECT_EQ(r->Parent(), nullptr);

    // Base64 children; an empty or missing child leaves the array empty.
    TFArray<uint8_t> bytes;
    r->GetChildBytes(&bytes, "b");
    // The four bytes are 00 01 02 FF: "AAEC" gives the first three, and "/w==" gives one byte,
    // with "==" as padding.
    ASSERT_EQ(bytes.Count(), 4u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[3], 0xFF);
    r->GetChildBytes(&bytes, "e");
    EXPECT_EQ(bytes.Count(), 0u);
    // The array is filled again so that the missing child has something to clear.
    r->GetChildBytes(&bytes, "b");
    r->GetChildBytes(&bytes, "missing");
    EXPECT_EQ(bytes.Count(), 0u);

    // The null-safe helpers.
    EXPECT_EQ(XFindChild(nullptr, "v"), nullptr);
    EXPECT_STREQ(XChildValue(nullptr, "v", "dflt"), "dflt");
    EXPECT_EQ(XChildValue(nullptr, "v", 3), 3);
    EXPECT_STREQ(XChildValue(r, "t", "dflt"), "zz");
    EXPECT_EQ(XChildValue(r, "v", 3), 16);
}

TEST(RapidXmlElem, BuildingAndCopying)
{
    CXParser doc(64, 256);   // small chunks: building spans several
    CXElem* root = doc.XmlNewDoc("Request", -1);
    ASSERT_NE(root, nullptr);
    CXElem* name = root->AddChild("Name", "player one");
    root->AddChildInt("Count", -42);
    CXAttr* id = root->SetAttribute("id", "7");
    root->AddAttributeInt("n", 123456789012);
    // The same record comes back, so a pointer kept from the first call stays valid and the
    // attribute keeps its place before "n".
    EXPECT_EQ(root->SetAttribute("id", "8"), id);   // changes the existing one
    EXPECT_STREQ(root->GetAttrValue("id", nullptr), "8");
    name->SetAttribute("lang", "en");
    name->AddChild("Inner", "deep")->SetAttribute("x", "y");
    EXPECT_EQ(root->GetChildInt("Count", 0), -42);
    // "n" comes second because changing "id" added no new attribute. Its value exceeds 32 bits,
    // hence the 64-bit read.
    EXPECT_EQ(root->FirstAttribute()->NextAttribute()->ValueInt64(), 123456789012);
    name->SetValueInt(5);
    EXPECT_STREQ(name->Value(), "5");
    EXPECT_GT(doc.ChunkCount(), 1u);

    // A copy into another document shares the texts and keeps the order.
    CXParser other(4096, 4096);
    CXElem* top = other.XmlNewDoc("Top", 3);
    CXElem* copy = top->AddCopy(root);
    EXPECT_STREQ(copy->Name(), "Request");
    EXPECT_STREQ(copy->GetAttrValue("id", nullptr), "8");
    EXPECT_EQ(copy->GetChildInt("Count", 0), -42);
    const CXElem* inner = copy->FirstChild("Name")->FirstChild("Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->Value(), "deep");
    EXPECT_STREQ(inner->GetAttrValue("x", nullptr), "y");
    EXPECT_STREQ(copy->FirstChild("Name")->GetAttrValue("lang", nullptr), "en");
    EXPECT_EQ(copy->NextSibling(), nullptr);

    // Removal unlinks elements and attributes.
    copy->FirstChild("Name")->Remove();
    EXPECT_EQ(copy->FirstChild("Name"), nullptr);
    EXPECT_STREQ(copy->FirstChild()->Name(), "Count");
    copy->FirstAttribute()->Remove();
    EXPECT_STREQ(copy->FirstAttribute()->Name(), "n");
}

TEST(RapidXmlPool, AlignmentChunksAndRelease)
{
    CXParser doc(100, 1000);
    EXPECT_EQ(doc.ChunkCount(), 1u);
    // Three bytes at alignment 1 put the next free byte at an odd offset, so the aligned request
    // after it has to be padded.
    char* a = static_cast<char*>(doc.Alloc(3, false, 1));
    auto* b = static_cast<uint64_t*>(doc.Alloc(16, true, 8));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    EXPECT_EQ(b[0], 0u);
    EXPECT_EQ(b[1], 0u);
    // The distance is exactly 8 only if the first allocation itself starts on an 8-byte boundary.
    EXPECT_EQ(reinterpret_cast<char*>(b) - a, 8);   // padded from 3 to 8
    // A request that does not fit takes a chunk of the chunk size; one larger
    // than the chunk size a chunk of its own size.
    doc.Alloc(90, false, 1);
    EXPECT_EQ(doc.ChunkCount(), 2u);
    char* big = static_cast<char*>(doc.Alloc(5000, true, 1));
    EXPECT_EQ(doc.ChunkCount(), 3u);
    EXPECT_EQ(big[4999], 0);
    // The last allocation grows in place while there is room.
    char* grow = static_cast<char*>(doc.Alloc(10, false, 1));
    // The block allocated after big is now the last one, so big can no longer grow in place.
    EXPECT_FALSE(doc.GrowLast(big, 5000, 5010));
    EXPECT_TRUE(doc.GrowLast(grow, 10, 900));
    // 2000 bytes exceed the chunk size of 1000, so there is no room to grow in place.
    EXPECT_FALSE(doc.GrowLast(grow, 900, 2000));
    doc.Release();
    EXPECT_EQ(doc.ChunkCount(), 1u);
    // Getting the same address shows that the first chunk is reused and not replaced. Pointers
    // from before Release must therefore not be used afterwards.
    EXPECT_EQ(doc.Alloc(3, false, 1), a);   // the first chunk is rewound
}

TEST(RapidXmlPoolDeathTest, BlockMustHoldTheHeader)
{
    coretest::ScopedReportFolder reports;
    // The block is exactly as large as the header, which is still too small: the check demands
    // strictly more.
    alignas(16) static unsigned char block[XML_DOC_HEADER_BYTES];
    // The statement runs in a child process, which must end with exit code 1. The message is then
    // read from the report, not from the child's output.
    EXPECT_EXIT(CXParser doc(block, sizeof(block), 1024), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): initChunk > sizeof(*doc)\r\n"), std::string::npos);
}

// ------------------------------------------------- oracle: Python's parser

std::string Hex(const std::string& bytes)
{
    // Hex keeps blanks and line breaks in names and values from breaking the line format that both
    // sides write.
    return coretest::Hex(bytes.data(), bytes.size());
}

// Our tree as lines: "E name", "A name value", "T text", "/".
void Dump(const CXElem* e, std::string* out)
{
    *out += "E " + Hex(std::string(e->Name(), e->NameSize())) + "\n";
    for (const CXAttr* a = e->FirstAttribute(); a != nullptr; a = a->NextAttribute())
        *out += "A " + Hex(std::string(a->Name(), a->NameSize())) + " " + Hex(Value(a)) + "\n";
    *out += "T " + Hex(Value(e)) + "\n";
    // Only child elements are visited; text between them is already in the parent's T line.
    // "<a>x<b/>y</a>" gives "xy" for a, which the Python side matches by joining e.text with the
    // children's tails.
    for (const CXElem* c = e->FirstChild(); c != nullptr; c = c->NextSibling())
        Dump(c, out);
    *out += "/\n";
}

// Makes random documents that both parsers accept and should read alike. Make writes an optional
// prolog, one root through the recursive Element and an optional trailing comment; Name and Text
// supply the parts. All choices come from m_rng through Pick, so adding, removing or reordering a
// Pick changes every later document.
class DocGenerator {
public:
    explicit DocGenerator(uint32_t seed) : m_rng(seed) {}

    std::string Make()
    {
        std::string out;
        if (Pick(3) == 0)
            out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (Pick(4) == 0)
            out += "<!-- lead -->";
        // Exactly one root is written, because Python's parser rejects a second top-level element,
        // which this one accepts.
        Element(&out, 0);
        if (Pick(3) == 0)
            out += "\n<!-- tail -->\n";
        return out;
    }

private:
    // The distribution includes both ends, so results run from 0 to n - 1. n must be at least 1,
    // as 0 would wrap to the largest value.
    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_rng); }

    std::string Name()
    {
        static const char kFirst[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        static const char kRest[] = "abcdefghijklmnopqrstuvwxyz0123456789-._";
        // sizeof counts the literal's terminator, so 1 is subtracted to keep a zero byte out of
        // names. With up to five more characters a name has 1 to 6 bytes.
        std::string name(1, kFirst[Pick(sizeof(kFirst) - 1)]);
        for (uint32_t i = Pick(6); i > 0; --i)
            name += kRest[Pick(sizeof(kRest) - 1)];
        return name;
    }

    // Character data with references; never whitespace alone (this
    // parser drops such runs between tags, a conforming one keeps them).
    std::string Text(bool attribute, char quote)
    {
        std::string text;
        for (uint32_t i = 1 + Pick(8); i > 0; --i) {
            switch (Pick(8)) {
            case 0: text += "&amp;"; break;
            case 1: text += "&lt;"; break;
            case 2: text += attribute ? "&quot;" : "&gt;"; break;
            case 3: {
                // Several codes sit where the UTF-8 length changes: 0x7FF is the last with two
                // bytes, 0x800 the first with three and 0x10000 the first with four.
                static const uint32_t kCodes[] = {0x41, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF};
                const uint32_t code = kCodes[Pick(sizeof(kCodes) / sizeof(kCodes[0]))];
                char ref[24];
                std::snprintf(ref, sizeof(ref), Pick(2) ? "&#x%X;" : "&#%u;", code);
                text += ref;
                break;
            }
            case 4: text += "\xC3\xA9\xE2\x82\xAC"; break;
            // An attribute gets the quote that does not delimit it. Line breaks go only into
            // element text, because a conforming parser turns them into blanks in attribute
            // values.
            case 5: text += attribute ? (quote == '"' ? "'" : "\"") : " \n "; break;
            default: text += static_cast<char>('a' + Pick(26)); break;
            }
        }
        // The closing letter guarantees a byte that is not whitespace, even if all earlier pieces
        // were blanks.
        text += static_cast<char>('a' + Pick(26));
        return text;
    }

    void Element(std::string* out, int depth)
    {
        const std::string name = Name();
        *out += "<" + name;
        const uint32_t attributes = Pick(4);
        // The index appended to each name keeps the names of one element distinct, since they
        // differ in their last digit. Python's parser refuses repeated attributes.
        for (uint32_t i = 0; i < attributes; ++i) {
            const char quote = Pick(2) ? '"' : '\'';
            *out += (Pick(2) ? " " : "\n  ") + Name() + std::to_string(i) + (Pick(2) ? "=" : " = ") + quote +
                    Text(true, quote) + quote;
        }
        // Elements at depth 5 are always empty, which bounds the recursion here and in both dump
        // functions.
        if (depth > 4 || Pick(4) == 0) {
            *out += Pick(2) ? "/>" : " />";
            return;
        }
        *out += ">";
        for (uint32_t i = Pick(5); i > 0; --i) {
            switch (Pick(5)) {
            case 0: *out += Text(false, 0); break;
            // The filled section ends in "]" right before "]]>", so the parser sees "]]]>" and
            // must keep the first bracket as content.
            case 1: *out += "<![CDATA[" + std::string(Pick(2) ? "x<y>&z]" : "") + "]]>"; break;
            case 2: *out += "<!-- c -->"; break;
            default: Element(out, depth + 1); break;
            }
        }
        *out += "</" + name + (Pick(3) == 0 ? " >" : ">");
    }

    std::mt19937 m_rng;
};

TEST(RapidXmlOracle, RandomDocumentsMatchPython)
{
    constexpr int kDocs = 150;
    // The fixed seed makes a failing run repeatable with the same standard library; the
    // distribution's results may differ in another one.
    DocGenerator generator(20240611);
    std::string input;
    std::string ours;
    for (int i = 0; i < kDocs; ++i) {
        const std::string text = generator.Make();
        // As hex, each document is one word without blanks, so the script can split its input on
        // whitespace.
        input += Hex(text) + "\n";
        Parsed doc(text);
        // This must stop the test, because Dump would dereference a null root.
        ASSERT_NE(doc.Root(), nullptr) << doc.Error() << " at " << doc.ErrorChar() << " in\n" << text;
        Dump(doc.Root(), &ours);
        ours += "=\n";
    }
    // One interpreter run handles all documents, and the "=" lines keep their dumps apart.
    const std::string python = coretest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
def h(s): return s.encode('utf-8').hex()
out = []
def dump(e):
    out.append('E ' + h(e.tag))
    for k, v in e.attrib.items():
        out.append('A ' + h(k) + ' ' + h(v))
    out.append('T ' + h((e.text or '') + ''.join(c.tail or '' for c in e)))
    for c in e:
        dump(c)
    out.append('/')
for line in sys.stdin.read().split():
    dump(ET.fromstring(bytes.fromhex(line)))
    out.append('=')
sys.stdout.write('\n'.join(out) + '\n')
)",
                                                    input);
    EXPECT_EQ(ours, python);
}

} // namespace
