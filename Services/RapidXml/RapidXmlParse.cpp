// The in-place XML parser (see RapidXml.h).
//
// The text is NUL-terminated; every look-ahead stops at the first byte that
// differs from what it expects, so the terminator is never passed. Entity
// references shrink the text, so they are replaced in place. Names, values
// and texts are terminated only once the whole document has parsed (their
// end bytes are still needed while parsing), and on any error the parse
// returns through every step and the document is cleared, so no partial
// tree is ever seen. Elements are parsed without recursion: a deeply nested
// body from the network cannot exhaust the stack.
#include "Services/RapidXml/RapidXml.h"
#include "Services/RapidXml/RapidXmlInt.h"

#include "Core/Basics/Str.h"

namespace RapidXml {

namespace {

bool IsWhitespace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Element names: every byte except 0 to 32, "/", ">" and "?".
bool IsElementNameChar(unsigned char c)
{
    return c > 32 && c != '/' && c != '>' && c != '?';
}

// Attribute names: every byte except 0 to 33, "/", "<", "=", ">" and "?".
bool IsAttrNameChar(unsigned char c)
{
    return c > 33 && c != '/' && c != '<' && c != '=' && c != '>' && c != '?';
}

// Text, attribute values and CDATA: every byte except the control bytes
// 0-8, 11, 12 and 14-31 (the terminator of a run is checked by the caller).
bool IsTextChar(unsigned char c)
{
    return c >= 32 || c == '\t' || c == '\n' || c == '\r';
}

// One table of hexadecimal digit values for both forms of numeric
// references (so a decimal reference also reads a-f as 10-15); 255 for
// any other byte.
unsigned DigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return 255;
}

// Whether text starts with the literal (stops at the first difference, so
// the terminator of text is never passed).
bool StartsWith(const char* text, const char* literal)
{
    for (; *literal != '\0'; ++text, ++literal) {
        if (*text != *literal)
            return false;
    }
    return true;
}

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

class Parser {
public:
    explicit Parser(XmlDocument* doc) : m_doc(doc) {}

    bool Run(char* text);
    const char* ErrorText() const { return m_errorText; }
    const char* ErrorPos() const { return m_errorPos; }

private:
    bool Fail(const char* message, const char* at)
    {
        m_errorText = message;
        m_errorPos = at;
        return false;
    }
    void SkipWhitespace()
    {
        while (IsWhitespace(static_cast<unsigned char>(*m_p)))
            ++m_p;
    }
    bool ParseMarkup(XmlNode* parent, XmlNode** opened);
    bool ParseElement(XmlNode* parent, XmlNode** opened);
    bool ParseAttributes(XmlNode* element);
    bool ParseClosingTag(XmlNode* element);
    bool ParseText(XmlNode* parent, char* start);
    bool SkipPast(const char* terminator);
    bool SkipDoctype();
    bool ParseCdata(XmlNode* parent);
    bool Unescape(char stop, char** end);
    bool ReplaceNumeric(char** write);
    void Terminate();

    XmlDocument* m_doc;
    char* m_p = nullptr;
    const char* m_errorText = nullptr;
    const char* m_errorPos = nullptr;
};

bool Parser::Run(char* text)
{
    m_p = text;
    if (StartsWith(m_p, "\xEF\xBB\xBF"))
        m_p += 3;
    XmlNode* const document = &m_doc->node;
    XmlNode* current = document;
    for (;;) {
        if (current == document) {
            SkipWhitespace();
            if (*m_p == '\0')
                break;
            if (*m_p != '<')
                return Fail("expected <", m_p);
            ++m_p;
            if (!ParseMarkup(document, &current))
                return false;
            continue;
        }
        // Contents of the open element.
        char* const start = m_p;
        SkipWhitespace();
        if (*m_p == '<') {
            if (m_p[1] == '/') {
                if (!ParseClosingTag(current))
                    return false;
                current = current->parent;
            } else {
                ++m_p;
                if (!ParseMarkup(current, &current))
                    return false;
            }
            continue;
        }
        if (!ParseText(current, start))
            return false;
    }
    if (document->firstChild == nullptr)
        return Fail("no data", m_p);
    Terminate();
    return true;
}

// After "<": a declaration, processing instruction, comment, DOCTYPE, CDATA
// section or element. An element with contents becomes *opened.
bool Parser::ParseMarkup(XmlNode* parent, XmlNode** opened)
{
    if (*m_p == '?') {
        ++m_p;
        // "<?xml" followed by whitespace is the declaration; any other "<?"
        // a processing instruction: both are skipped up to "?>".
        return SkipPast("?>");
    }
    if (*m_p == '!') {
        if (StartsWith(m_p + 1, "--")) {
            m_p += 3;
            return SkipPast("-->");
        }
        if (StartsWith(m_p + 1, "[CDATA[")) {
            m_p += 8;
            return ParseCdata(parent);
        }
        if (StartsWith(m_p + 1, "DOCTYPE") && IsWhitespace(static_cast<unsigned char>(m_p[8]))) {
            m_p += 9;
            return SkipDoctype();
        }
        ++m_p;
        return SkipPast(">");
    }
    return ParseElement(parent, opened);
}

bool Parser::SkipPast(const char* terminator)
{
    while (!StartsWith(m_p, terminator)) {
        if (*m_p == '\0')
            return Fail("unexpected end of data", m_p);
        ++m_p;
    }
    while (*terminator++ != '\0')
        ++m_p;
    return true;
}

// Skips a DOCTYPE up to ">" outside nested "[" "]" pairs.
bool Parser::SkipDoctype()
{
    uint32_t depth = 0;
    for (;; ++m_p) {
        const char c = *m_p;
        if (c == '\0')
            return Fail("unexpected end of data", m_p);
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0)
                --depth;
        } else if (c == '>' && depth == 0) {
            ++m_p;
            return true;
        }
    }
}

bool Parser::ParseCdata(XmlNode* parent)
{
    char* const value = m_p;
    while (!StartsWith(m_p, "]]>")) {
        if (!IsTextChar(static_cast<unsigned char>(*m_p)))
            return Fail("expected ]]>", m_p);
        ++m_p;
    }
    XmlNode* node = NewNode(m_doc, XML_NODE_CDATA);
    node->value = value;
    node->valueSize = static_cast<uint32_t>(m_p - value);
    LinkChild(parent, node);
    m_p += 3;
    return true;
}

bool Parser::ParseElement(XmlNode* parent, XmlNode** opened)
{
    char* const name = m_p;
    while (IsElementNameChar(static_cast<unsigned char>(*m_p)))
        ++m_p;
    if (m_p == name)
        return Fail("expected element name", m_p);
    XmlNode* element = NewNode(m_doc, XML_NODE_ELEMENT);
    element->name = name;
    element->nameSize = static_cast<uint32_t>(m_p - name);
    LinkChild(parent, element);
    SkipWhitespace();
    if (!ParseAttributes(element))
        return false;
    if (*m_p == '>') {
        ++m_p;
        *opened = element;
        return true;
    }
    if (m_p[0] == '/' && m_p[1] == '>') {
        m_p += 2;
        return true;
    }
    return Fail("expected >", m_p);
}

bool Parser::ParseAttributes(XmlNode* element)
{
    while (IsAttrNameChar(static_cast<unsigned char>(*m_p))) {
        char* const name = m_p;
        while (IsAttrNameChar(static_cast<unsigned char>(*m_p)))
            ++m_p;
        const auto nameSize = static_cast<uint32_t>(m_p - name);
        SkipWhitespace();
        if (*m_p != '=')
            return Fail("expected =", m_p);
        ++m_p;
        SkipWhitespace();
        const char quote = *m_p;
        if (quote != '"' && quote != '\'')
            return Fail("expected ' or \"", m_p);
        ++m_p;
        char* const value = m_p;
        char* end;
        if (!Unescape(quote, &end))
            return false;
        if (*m_p != quote)
            return Fail("expected ' or \"", m_p);
        ++m_p;
        XmlAttrNode* attr = NewAttr(m_doc);
        attr->name = name;
        attr->nameSize = nameSize;
        attr->value = value;
        attr->valueSize = static_cast<uint32_t>(end - value);
        LinkAttr(element, attr);
        SkipWhitespace();
    }
    return true;
}

// At "</": the name must equal the open element's, then optional
// whitespace and ">".
bool Parser::ParseClosingTag(XmlNode* element)
{
    m_p += 2;
    const char* const name = m_p;
    while (IsElementNameChar(static_cast<unsigned char>(*m_p)))
        ++m_p;
    const auto size = static_cast<uint32_t>(m_p - name);
    bool same = size == element->nameSize;
    for (uint32_t i = 0; same && i < size; ++i)
        same = name[i] == element->name[i];
    if (!same)
        return Fail("invalid closing tag name", name);
    SkipWhitespace();
    if (*m_p != '>')
        return Fail("expected >", m_p);
    ++m_p;
    return true;
}

// A text run starting at start (leading whitespace kept) up to "<".
bool Parser::ParseText(XmlNode* parent, char* start)
{
    m_p = start;
    char* end;
    if (!Unescape('<', &end))
        return false;
    if (*m_p != '<')
        return Fail("expected <", m_p);
    XmlNode* node = NewNode(m_doc, XML_NODE_TEXT);
    node->value = start;
    node->valueSize = static_cast<uint32_t>(end - start);
    LinkChild(parent, node);
    return true;
}

// Copies the run at m_p onto itself with entity references replaced, up to
// stop or a byte that is not text; m_p stays on that byte and *end receives
// the end of the rewritten run.
bool Parser::Unescape(char stop, char** end)
{
    char* write = m_p;
    for (;;) {
        const char c = *m_p;
        if (c == stop || !IsTextChar(static_cast<unsigned char>(c)))
            break;
        if (c == '&') {
            static const struct {
                const char* name;
                char value;
            } kNamed[] = {{"amp;", '&'}, {"apos;", '\''}, {"gt;", '>'}, {"lt;", '<'}, {"quot;", '"'}};
            bool replaced = false;
            for (const auto& entity : kNamed) {
                if (StartsWith(m_p + 1, entity.name)) {
                    *write++ = entity.value;
                    m_p += 1 + StrLen(entity.name);
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
            if (m_p[1] == '#') {
                if (!ReplaceNumeric(&write))
                    return false;
                continue;
            }
        }
        *write++ = c;
        ++m_p;
    }
    *end = write;
    return true;
}

// At "&#": decimal or ("&#x") hexadecimal digits, then ";", written as the
// code point's UTF-8 bytes.
bool Parser::ReplaceNumeric(char** write)
{
    const char* q = m_p + 2;
    uint32_t base = 10;
    if (*q == 'x') {
        base = 16;
        ++q;
    }
    uint32_t code = 0;
    for (unsigned digit; (digit = DigitValue(static_cast<unsigned char>(*q))) != 255; ++q) {
        // Past the largest code point the value only has to stay too large.
        if (code <= kMaxCodePoint)
            code = code * base + digit;
    }
    if (code > kMaxCodePoint)
        return Fail("invalid numeric character entity", q);
    if (*q != ';')
        return Fail("expected ;", q);
    char* w = *write;
    if (code < 0x80) {
        *w++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *w++ = static_cast<char>(0xC0 | (code >> 6));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (code >> 12));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (code >> 18));
        *w++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    *write = w;
    m_p = const_cast<char*>(q) + 1;
    return true;
}

void TerminateString(const char* text, uint32_t size)
{
    if (text != nullptr)
        const_cast<char*>(text)[size] = '\0';
}

// Writes the terminators of every name, value and text, walking the tree in
// document order without recursion.
void Parser::Terminate()
{
    XmlNode* node = m_doc->node.firstChild;
    while (node != nullptr) {
        TerminateString(node->name, node->nameSize);
        TerminateString(node->value, node->valueSize);
        for (XmlAttrNode* attr = node->firstAttr; attr != nullptr; attr = attr->next) {
            TerminateString(attr->name, attr->nameSize);
            TerminateString(attr->value, attr->valueSize);
        }
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        while (node != nullptr && node->next == nullptr)
            node = node->parent != &m_doc->node ? node->parent : nullptr;
        if (node != nullptr)
            node = node->next;
    }
}

} // namespace

CXElem* CXParser::XmlParseDoc(char* text)
{
    ClearDocument();
    if (text == nullptr) {
        m_doc->errorText = "no data";
        return nullptr;
    }
    Parser parser(m_doc);
    if (!parser.Run(text)) {
        ClearDocument();
        m_doc->errorText = parser.ErrorText();
        m_doc->errorPos = parser.ErrorPos();
        return nullptr;
    }
    return XmlWrap(m_doc->node.firstChild);
}

} // namespace RapidXml
