// kvtext: encoded texts in a readable form, for test fixtures and for
// reading the texts of logs and captured server messages.
//
//   kvtext encode READABLE
//       Builds the text with the client's text API and prints its words in
//       hex ("0105 0002 0106 0000").
//   kvtext dump HEX...
//       Prints the readable form of the words (one text, its terminator
//       last), or refuses them when the lenient parser does not reach their
//       end.
//   kvtext dump -
//       The same for many texts: one text's hex words per line of the
//       standard input; prints one line per text, its exit code, a blank
//       and the readable form or the reason it was refused ("0 id(5)",
//       "1 not a valid encoded text"). Exit code 0 when every line was read.
//   kvtext decode --archive ARCHIVE --language L (READABLE | HEX...)
//       Decodes the text (the readable form, or its words in hex, the
//       terminator optional) with the client's decoder, reading the string
//       blocks of language L (0-10 or 17) from the data archive ARCHIVE, and
//       prints the display string in UTF-8. A text that is not valid, or
//       one whose string blocks the archive does not hold, is refused.
//   kvtext summary HEX
//       Reads the bytes (hex, two digits a byte) as a character summary
//       record with the client's reader and prints its fields as one JSON
//       line, or refuses the record (exit 1) with the reader's reason.
//
// The readable form (the same as the Python oracle's,
// Products/Kv/Text/Tests/enctext.py):
//   id(40000, key=0x1122334455667788, num1=5, str7="a[b]", text10=id(77))
// pieces joined by " + ", literal runs as "...", the empty text as "()";
// numbers in decimal or 0x hex, or <hex words> for a chain as it stands;
// str7=raw"..." for literal words that are not an escaped string; a literal
// run followed by a segment without a join word is written with a blank
// between them, a leading join word as a leading "+". Strings take the
// escapes \" and \\ and \uXXXX; dump writes every unit outside 0x20-0x7E
// as \uXXXX.
// encode writes what the client's encoder writes: literal runs, raw literal
// words, raw numeric parameters and the other forms only servers and the
// decoder make are refused.
//
// Exit code 0 on success, 1 for words that are not a valid text or a text
// the client's encoder does not make, 2 for a bad command line.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Base/platform/OsStr.h"
#include "Base/rtl/File.h"
#include "Products/Kv/Text/CharSummary.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
// Nesting of the readable form's nested texts.
constexpr uint32_t kMaxDepth = 256;

using Words = std::vector<uint16_t>;

int Usage() {
    fputs("usage: kvtext encode READABLE\n"
          "       kvtext dump HEX...\n"
          "       kvtext dump -\n"
          "       kvtext decode --archive ARCHIVE --language L (READABLE | HEX...)\n"
          "       kvtext summary HEX\n",
          stderr);
    return kExitUsage;
}

// A syntax error of the readable form (exit 2) or a text the client's
// encoder does not make (exit 1).
struct SyntaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct NotEncodable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The readable form's tree --------------------------------------------------------------

struct Piece;

struct Text {
    std::vector<Piece> pieces;
};

struct Number {
    uint64_t value = 0;
    Words chain;   // a chain given as it stands (empty: the value)
};

struct Param {
    uint32_t kind = 0;
    Number number;
    std::u16string string;
    bool raw = false;   // string holds the literal's words as they stand
    Text text;
};

struct Segment {
    Number id;
    bool hasKey = false;
    Number key;
    std::vector<Param> params;
};

struct Piece {
    bool literal = false;
    bool join = false;   // word 2 before it
    std::u16string units;
    Segment segment;
};

// Reading the readable form ---------------------------------------------------------------

class Reader {
public:
    explicit Reader(const std::u16string& s) : m_s(s) {}

    Text ReadAll() {
        Text text = ReadText(u"", 0);
        Blank();
        if (m_i != m_s.size())
            Fail("unexpected text");
        return text;
    }

private:
    [[noreturn]] void Fail(const char* what) {
        throw SyntaxError(std::string(what) + " at character " + std::to_string(m_i));
    }

    void Blank() {
        while (m_i < m_s.size() && (m_s[m_i] == u' ' || m_s[m_i] == u'\t' || m_s[m_i] == u'\n'))
            ++m_i;
    }

    bool Peek(const char* token) {
        Blank();
        size_t k = 0;
        for (; token[k]; ++k) {
            if (m_i + k >= m_s.size() || m_s[m_i + k] != char16_t(token[k]))
                return false;
        }
        return true;
    }

    void Take(const char* token) {
        if (!Peek(token))
            Fail((std::string("expected \"") + token + "\"").c_str());
        m_i += std::char_traits<char>::length(token);
    }

    std::string Word() {
        Blank();
        std::string w;
        while (m_i < m_s.size() && m_s[m_i] < 0x80 && (isalnum(int(m_s[m_i])) || m_s[m_i] == u'_'))
            w += char(m_s[m_i++]);
        if (w.empty())
            Fail("expected a word");
        return w;
    }

    static bool IsChain(const Words& w) {
        if (w.empty())
            return false;
        for (size_t i = 0; i < w.size(); ++i) {
            if (!IsValueWord(w[i]) || bool(w[i] & WORD_BIT_MORE) != (i + 1 < w.size()))
                return false;
        }
        return true;
    }

    Number ReadNumber(uint32_t bits) {
        Number n;
        if (Peek("<")) {
            Take("<");
            for (;;) {
                Blank();
                if (Peek(">"))
                    break;
                const std::string w = Word();
                size_t used = 0;
                unsigned long v = 0;
                try {
                    v = std::stoul(w, &used, 16);
                } catch (const std::exception&) {
                    used = 0;
                }
                if (used != w.size() || v > 0xFFFF)
                    Fail("expected a 16-bit hex word");
                n.chain.push_back(uint16_t(v));
            }
            Take(">");
            if (!IsChain(n.chain))
                Fail("not a value chain");
            return n;
        }
        const std::string w = Word();
        const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        const std::string digits = hex ? w.substr(2) : w;
        uint64_t v = 0;
        for (char c : digits) {
            const int d = c >= '0' && c <= '9' ? c - '0' : hex && isxdigit(c) ? (tolower(c) - 'a' + 10) : -1;
            if (d < 0)
                Fail("expected a number");
            const uint64_t base = hex ? 16 : 10;
            if (v > (UINT64_MAX - uint64_t(d)) / base)
                Fail("number too large");
            v = v * base + uint64_t(d);
        }
        if (bits < 64 && v >> bits)
            Fail("number too large for its field");
        n.value = v;
        return n;
    }

    std::u16string ReadString() {
        Take("\"");
        std::u16string units;
        for (;;) {
            if (m_i >= m_s.size())
                Fail("unterminated string");
            const char16_t c = m_s[m_i++];
            if (c == u'"')
                return units;
            if (c != u'\\') {
                units += c;
                continue;
            }
            if (m_i >= m_s.size())
                Fail("unterminated string");
            const char16_t e = m_s[m_i++];
            if (e == u'"' || e == u'\\') {
                units += e;
            } else if (e == u'u' && m_i + 4 <= m_s.size()) {
                uint32_t v = 0;
                for (int k = 0; k < 4; ++k) {
                    const char16_t h = m_s[m_i++];
                    if (h >= 0x80 || !isxdigit(int(h)))
                        Fail("expected four hex digits");
                    v = v * 16 + uint32_t(isdigit(int(h)) ? h - u'0' : tolower(int(h)) - 'a' + 10);
                }
                units += char16_t(v);
            } else {
                Fail("unknown escape");
            }
        }
    }

    Text ReadText(const char16_t* stops, uint32_t depth) {
        if (depth > kMaxDepth)
            Fail("texts nested too deep");
        Text text;
        if (Peek("()")) {
            Take("()");
            return text;
        }
        enum { kStart, kLead, kPlus, kBlank } sep = kStart;
        if (Peek("+")) {
            Take("+");
            sep = kLead;
        }
        for (;;) {
            Piece piece;
            piece.literal = Peek("\"");
            if (sep == kLead && piece.literal)
                Fail("a leading \"+\" stands before a segment");
            if (sep == kBlank && (piece.literal || !text.pieces.back().literal))
                Fail("pieces are joined by \"+\"");
            piece.join = !piece.literal && (sep == kLead || sep == kPlus);
            if (piece.literal)
                piece.units = ReadString();
            else
                piece.segment = ReadSegment(depth);
            text.pieces.push_back(std::move(piece));
            Blank();
            if (m_i >= m_s.size() || std::u16string_view(stops).find(m_s[m_i]) != std::u16string_view::npos)
                return text;
            if (Peek("+")) {
                Take("+");
                sep = kPlus;
            } else {
                sep = kBlank;
            }
        }
    }

    Segment ReadSegment(uint32_t depth) {
        if (Word() != "id")
            Fail("expected id(");
        Take("(");
        Segment seg;
        seg.id = ReadNumber(32);
        while (Peek(",")) {
            Take(",");
            const std::string name = Word();
            Take("=");
            if (name == "key") {
                if (seg.hasKey || !seg.params.empty())
                    Fail("key= comes right after the id");
                seg.hasKey = true;
                seg.key = ReadNumber(64);
                if (!seg.key.chain.empty() && !(seg.key.chain[0] & WORD_BIT_MORE))
                    Fail("a key chain has at least two words");
                continue;
            }
            Param p;
            std::string prefix;
            for (const char* candidate : {"num", "str", "text"}) {
                const std::string c = candidate;
                if (name.size() > c.size() && name.compare(0, c.size(), c) == 0 &&
                    name.find_first_not_of("0123456789", c.size()) == std::string::npos &&
                    name.size() - c.size() <= 2) {
                    prefix = c;
                    p.kind = uint32_t(std::stoul(name.substr(c.size())));
                }
            }
            if (prefix == "num" && TextKindIsNumeric(p.kind)) {
                p.number = ReadNumber(32);
            } else if (prefix == "str" && TextKindIsLiteral(p.kind)) {
                if (Peek("raw")) {
                    Take("raw");
                    p.raw = true;
                }
                p.string = ReadString();
            } else if (prefix == "text" && TextKindIsText(p.kind)) {
                p.text = ReadText(u",)", depth + 1);
            } else {
                Fail("unknown parameter or wrong kind for its form");
            }
            seg.params.push_back(std::move(p));
        }
        Take(")");
        return seg;
    }

    const std::u16string& m_s;
    size_t m_i = 0;
};

// Encoding through the text API ---------------------------------------------------------

// The id words of a segment that has a key or a chain given as it stands.
Words IdWords(const Segment& seg) {
    TArray<uint16_t> words;
    TextEncoder encoder(&words);
    if (seg.id.chain.empty())
        encoder.PutValue(seg.id.value);
    else
        words.Append(seg.id.chain.data(), uint32_t(seg.id.chain.size()));
    if (seg.hasKey) {
        if (seg.key.chain.empty())
            encoder.PutKey(seg.key.value);
        else
            words.Append(seg.key.chain.data(), uint32_t(seg.key.chain.size()));
    }
    words.Add(TERM_FINAL);
    return Words(words.begin(), words.end());
}

// Encodes text into out (empty: the empty text, a lone terminator).
void Encode(const Text& text, TArray<uint16_t>* out) {
    out->Shrink(0);
    if (text.pieces.empty()) {
        out->Add(TERM_FINAL);
        return;
    }
    for (size_t i = 0; i < text.pieces.size(); ++i) {
        const Piece& piece = text.pieces[i];
        if (piece.literal)
            throw NotEncodable("the client's encoder writes no literal runs");
        if (i == 0 && piece.join)
            throw NotEncodable("the client's encoder writes no leading join word");
        const Segment& seg = piece.segment;
        std::vector<TextParam> params;
        std::vector<std::unique_ptr<TArray<uint16_t>>> nested;
        for (const Param& p : seg.params) {
            if (TextKindIsNumeric(p.kind)) {
                if (!p.number.chain.empty())
                    throw NotEncodable("the client's encoder writes numbers in their shortest chain");
                params.push_back(TextParam::Number(p.kind, uint32_t(p.number.value)));
            } else if (TextKindIsLiteral(p.kind)) {
                if (p.raw)
                    throw NotEncodable("the client's encoder escapes every literal");
                params.push_back(TextParam::String(p.kind, p.string.c_str()));
            } else {
                nested.push_back(std::make_unique<TArray<uint16_t>>());
                Encode(p.text, nested.back().get());
                params.push_back(TextParam::Text(p.kind, nested.back()->Data()));
            }
        }
        const uint32_t n = uint32_t(params.size());
        if (seg.hasKey || !seg.id.chain.empty()) {
            const Words idWords = IdWords(seg);
            const EncodedText built = TextEncodeWordsPairs(idWords.data(), params.data(), n);
            if (i == 0)
                out->Append(built, TextLength(built) + 1);
            else
                TextBufferConcat(out, built);
        } else if (i == 0) {
            TextBufferEncodeIdPairs(out, uint32_t(seg.id.value), params.data(), n);
        } else {
            TextBufferAppendIdPairs(out, uint32_t(seg.id.value), params.data(), n);
        }
        TextBufferRecycleAll();
    }
}

// Dumping words ------------------------------------------------------------------------

std::string Quote(const uint16_t* begin, const uint16_t* end) {
    std::string out = "\"";
    for (const uint16_t* c = begin; c < end; ++c) {
        if (*c == '"') {
            out += "\\\"";
        } else if (*c == '\\') {
            out += "\\\\";
        } else if (*c >= 0x20 && *c <= 0x7E) {
            out += char(*c);
        } else {
            char unit[8];
            snprintf(unit, sizeof unit, "\\u%04x", unsigned(*c));
            out += unit;
        }
    }
    return out + "\"";
}

// A chain: its value when it is the shortest chain of that value (for a
// key: the key chain) and fits the field, else its words in <...>.
std::string ShowChain(const uint16_t* begin, const uint16_t* end, bool key) {
    const size_t n = size_t(end - begin);
    if (n <= 5) {
        uint64_t value = 0;
        TextReadValue64(begin, end, TEXT_LENIENT, &value);
        TArray<uint16_t> canonical;
        if (key)
            TextEncoder(&canonical).PutKey(value);
        else
            TextEncoder(&canonical).PutValue(value);
        const bool fits = key || value <= 0xFFFFFFFF;
        if (fits && canonical.Count() == n && Words(canonical.begin(), canonical.end()) == Words(begin, end)) {
            char text[32];
            if (key)
                snprintf(text, sizeof text, "0x%" PRIx64, value);
            else
                snprintf(text, sizeof text, "%" PRIu64, value);
            return text;
        }
    }
    std::string out = "<";
    for (const uint16_t* w = begin; w < end; ++w) {
        char word[8];
        snprintf(word, sizeof word, "%s%04x", w == begin ? "" : " ", unsigned(*w));
        out += word;
    }
    return out + ">";
}

// A literal parameter: the string whose escaped form its words are, or
// raw"..." with the words as they stand.
std::string ShowLiteral(const uint16_t* begin, const uint16_t* end) {
    Words units;
    for (const uint16_t* c = begin; c < end; ++c) {
        if (*c == '\\') {
            if (c + 1 >= end || (c[1] != '[' && c[1] != '\\' && c[1] != ']'))
                return "raw" + Quote(begin, end);
            units.push_back(*++c);
        } else if (*c == '[' || *c == ']') {
            return "raw" + Quote(begin, end);
        } else {
            units.push_back(*c);
        }
    }
    return Quote(units.data(), units.data() + units.size());
}

// The readable form of valid words, written as the words are walked (nested
// texts by a stack of levels, not recursion).
std::string Dump(const uint16_t* begin, const uint16_t* term) {
    struct Level {
        bool anyPiece = false;
    };
    std::vector<Level> levels(1);
    std::string out;
    const uint16_t* p = begin;
    bool join = false;
    for (;;) {
        // A piece, or the end word of the current text.
        Level& level = levels.back();
        if (*p == TERM_FINAL || *p == TERM_INTERMEDIATE) {
            if (!level.anyPiece)
                out += "()";
            ++p;
            levels.pop_back();
            if (levels.empty())
                return out;
        } else if (*p == CONCAT_SEGMENT) {
            join = true;
            ++p;
            continue;
        } else if (*p == CONCAT_LITERAL) {
            const uint16_t* const end = TextSkipLiteral(p + 1, term, TEXT_LENIENT);
            out += level.anyPiece ? " + " : "";
            out += Quote(p + 1, end - 1);
            level.anyPiece = true;
            p = end;
            continue;
        } else {
            out += level.anyPiece ? (join ? " + " : " ") : (join ? "+ " : "");
            level.anyPiece = true;
            join = false;
            const uint16_t* const idEnd = TextSkipValue(p, term, TEXT_LENIENT);
            out += "id(" + ShowChain(p, idEnd, false);
            p = idEnd;
            if (*p & WORD_BIT_MORE) {
                const uint16_t* const keyEnd = TextSkipValue(p, term, TEXT_LENIENT);
                out += ", key=" + ShowChain(p, keyEnd, true);
                p = keyEnd;
            }
        }
        // The groups of the open segment; a nested text opens a level.
        bool opened = false;
        while (!IsControl(*p)) {
            const uint32_t kind = *p - PARAM_MARKER_BASE;
            if (TextKindIsText(kind)) {
                out += ", text" + std::to_string(kind) + "=";
                levels.emplace_back();
                ++p;
                opened = true;
                break;
            }
            const uint16_t* const end = TextSkipParam(p, term, TEXT_LENIENT);
            if (TextKindIsLiteral(kind))
                out += ", str" + std::to_string(kind) + "=" + ShowLiteral(p + 1, end - 1);
            else
                out += ", num" + std::to_string(kind) + "=" + ShowChain(p + 1, end, false);
            p = end;
        }
        if (!opened)
            out += ")";
    }
}

// Words in hex (blanks or commas between them, an optional 0x); false,
// with a message unless quiet, for anything else.
bool ParseHex(int argc, char** argv, Words* words, bool quiet = false) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        size_t k = 0;
        while (k < arg.size()) {
            if (arg[k] == ' ' || arg[k] == ',' || arg[k] == '\t' || arg[k] == '\n') {
                ++k;
                continue;
            }
            size_t e = k;
            while (e < arg.size() && arg[e] != ' ' && arg[e] != ',' && arg[e] != '\t' && arg[e] != '\n')
                ++e;
            std::string token = arg.substr(k, e - k);
            if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
                token = token.substr(2);
            if (token.empty() || token.size() > 4 || token.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                if (!quiet)
                    fprintf(stderr, "kvtext: not a 16-bit hex word: %s\n", arg.substr(k, e - k).c_str());
                return false;
            }
            words->push_back(uint16_t(std::stoul(token, nullptr, 16)));
            k = e;
        }
    }
    return true;
}

std::u16string FromUtf8(const char* text) {
    char16_t none = 0;
    std::u16string wide(size_t(OsStrToWide(&none, text, 0, OS_CP_UTF8)) + 1, u'\0');
    OsStrToWide(wide.data(), text, int32_t(wide.size()), OS_CP_UTF8);
    wide.pop_back();
    return wide;
}

std::string HexWords(const TArray<uint16_t>& words) {
    std::string out;
    for (uint16_t w : words) {
        char word[8];
        snprintf(word, sizeof word, "%s%04x", out.empty() ? "" : " ", unsigned(w));
        out += word;
    }
    return out;
}

int CmdEncode(const char* readable) {
    const std::u16string wide = FromUtf8(readable);
    try {
        TArray<uint16_t> words;
        Encode(Reader(wide).ReadAll(), &words);
        if (words.Count() == 1)
            throw NotEncodable("the client's encoder writes no empty text");
        printf("%s\n", HexWords(words).c_str());
        return 0;
    } catch (const SyntaxError& e) {
        fprintf(stderr, "kvtext: %s\n", e.what());
        return kExitUsage;
    } catch (const NotEncodable& e) {
        fprintf(stderr, "kvtext: %s\n", e.what());
        return kExitRefused;
    }
}

// One line of "dump -": the exit code "dump HEX" would end with, a blank,
// and what it would print.
std::string DumpLine(const std::string& line) {
    Words words;
    char* args[] = {const_cast<char*>(line.c_str())};
    if (!ParseHex(1, args, &words, true))
        return std::to_string(kExitUsage) + " not 16-bit hex words";
    const uint16_t* const term = words.data() + words.size();
    if (words.empty() || TextValidate(words.data(), term, TEXT_LENIENT) != term)
        return std::to_string(kExitRefused) + " not a valid encoded text";
    return "0 " + Dump(words.data(), term);
}

int CmdDumpLines() {
    std::string line;
    for (int c = getchar(); c != EOF; c = getchar()) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        printf("%s\n", DumpLine(line).c_str());
        line.clear();
    }
    if (!line.empty())
        printf("%s\n", DumpLine(line).c_str());
    return 0;
}

int CmdDump(int argc, char** argv) {
    if (argc == 1 && strcmp(argv[0], "-") == 0)
        return CmdDumpLines();
    Words words;
    if (!ParseHex(argc, argv, &words))
        return kExitUsage;
    const uint16_t* const term = words.data() + words.size();
    if (words.empty() || TextValidate(words.data(), term, TEXT_LENIENT) != term) {
        fprintf(stderr, "kvtext: not a valid encoded text\n");
        return kExitRefused;
    }
    printf("%s\n", Dump(words.data(), term).c_str());
    return 0;
}

// Decoding --------------------------------------------------------------------------------

struct DecodeResult {
    bool done = false;
    std::u16string text;
};

void OnDecoded(uintptr_t context, const char16_t* text) {
    DecodeResult* const result = reinterpret_cast<DecodeResult*>(context);
    result->done = true;
    result->text = text;
}

// The tool cannot fetch files: a block the archive lacks stays missing, and
// the text can never be done.
bool g_blockMissing = false;

void OnLoadRequest(uint32_t fileId) {
    if (!ArchiveStreamExists(nullptr, fileId, 0))
        g_blockMissing = true;
}

std::string ToUtf8(const std::u16string& text) {
    char none = 0;
    const int32_t n = OsStrToNarrow(&none, text.c_str(), 0, OS_CP_UTF8);
    std::string out(size_t(n > 0 ? n : 0) + 1, '\0');
    OsStrToNarrow(out.data(), text.c_str(), int32_t(out.size()), OS_CP_UTF8);
    out.resize(strlen(out.c_str()));
    return out;
}

int CmdDecode(int argc, char** argv) {
    const char* archivePath = nullptr;
    const char* languageText = nullptr;
    int first = 0;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (strcmp(argv[first], "--archive") == 0)
            archivePath = argv[first + 1];
        else if (strcmp(argv[first], "--language") == 0)
            languageText = argv[first + 1];
        else
            return Usage();
    }
    if (!archivePath || !languageText || first >= argc)
        return Usage();
    char* end = nullptr;
    const unsigned long language = strtoul(languageText, &end, 10);
    if (*end || !*languageText || language >= CONST_LANGUAGE_COUNT || !ConstGetLanguageFiles(uint32_t(language))[0]) {
        fprintf(stderr, "kvtext: language %s has no string blocks\n", languageText);
        return kExitUsage;
    }

    // The text: hex words, else the readable form (one argument).
    TArray<uint16_t> words;
    Words hex;
    if (ParseHex(argc - first, argv + first, &hex, true) && !hex.empty()) {
        if (hex.back() != TERM_FINAL)
            hex.push_back(TERM_FINAL);
        words.Append(hex.data(), uint32_t(hex.size()));
    } else if (argc - first == 1) {
        try {
            Encode(Reader(FromUtf8(argv[first])).ReadAll(), &words);
        } catch (const SyntaxError& e) {
            fprintf(stderr, "kvtext: %s\n", e.what());
            return kExitUsage;
        } catch (const NotEncodable& e) {
            fprintf(stderr, "kvtext: %s (give its words in hex)\n", e.what());
            return kExitRefused;
        }
    } else {
        return Usage();
    }
    if (std::find(words.begin(), words.end(), TERM_FINAL) != words.end() - 1 || !TextIsValidEncoded(words.Data())) {
        fprintf(stderr, "kvtext: not a valid encoded text\n");
        return kExitRefused;
    }

    uint32_t error = 0;
    const HArchive archive = ArchiveOpen(FromUtf8(archivePath).c_str(), FILE_OPEN_READ, &error, nullptr);
    if (!archive) {
        fprintf(stderr, "kvtext: cannot open the archive %s (error %u)\n", archivePath, error);
        return kExitRefused;
    }
    ArchiveSetDefault(archive);
    TextCacheSetLoadCallback(OnLoadRequest, 1024);
    for (uint32_t l = 0; l < CONST_LANGUAGE_COUNT; ++l) {
        if (ConstGetLanguageFiles(l)[0])
            TextCacheSetLanguageFiles(l, CONST_LANGUAGE_FILE_COUNT, ConstGetLanguageFiles(l));
    }
    TextSetLanguage(uint32_t(language));

    // The archive reads a file's data in the background, so the passes run
    // as a frame would, a few milliseconds apart, until the text is done, a
    // block it needs proves missing, or kDecodeWaitMs have passed.
    constexpr uint32_t kPassMs = 4;
    constexpr uint32_t kDecodeWaitMs = 20000;
    DecodeResult result;
    TextDecodeRequest(words.Data(), OnDecoded, reinterpret_cast<uintptr_t>(&result));
    for (uint32_t waited = 0; waited < kDecodeWaitMs && !result.done && !g_blockMissing; waited += kPassMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
        TextCacheUpdate(kPassMs);
    }
    if (!result.done) {
        TextDecodeCancel(OnDecoded, reinterpret_cast<uintptr_t>(&result));
        fprintf(stderr, "kvtext: the text needs string blocks that the archive does not hold\n");
        return kExitRefused;
    }
    printf("%s\n", ToUtf8(result.text).c_str());
    return 0;
}

// The character summary record of hex bytes through the client's reader.
int CmdSummary(const char* hex) {
    std::vector<uint8_t> bytes;
    const size_t length = strlen(hex);
    if (length % 2 != 0) {
        fprintf(stderr, "kvtext: odd number of hex digits\n");
        return kExitUsage;
    }
    for (size_t i = 0; i < length; i += 2) {
        unsigned value = 0;
        if (sscanf(hex + i, "%2x", &value) != 1 || !isxdigit(static_cast<unsigned char>(hex[i])) ||
            !isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
            fprintf(stderr, "kvtext: not hex: %s\n", hex);
            return kExitUsage;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    CharSummaryFields f{};
    uint32_t status = 0;
    if (CharSummaryRead(static_cast<uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data(), &f, &status) == 0) {
        printf("refused %u\n", status);
        return kExitRefused;
    }
    printf("{\"mapId\": %u, \"district\": %u, \"appearance\": %u, \"location\": [%u, %u, %u, %u], "
           "\"chapter\": %u, \"level\": %u, \"chapterFree\": %u, \"secondary\": %u, \"flag14\": %u, "
           "\"items\": [",
           f.valueA, f.valueB, f.valueC, f.valueD[0], f.valueD[1], f.valueD[2], f.valueD[3], f.fieldE, f.fieldF,
           f.flagG, f.fieldH, f.flagI);
    for (uint32_t i = 0; i < f.count; ++i)
        printf("%s[%u, %u, %u]", i == 0 ? "" : ", ", f.entryA[i], f.entryB[i], f.entryC[i]);
    printf("]}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "encode" && argc == 3)
        return CmdEncode(argv[2]);
    if (command == "dump" && argc >= 3)
        return CmdDump(argc - 2, argv + 2);
    if (command == "decode")
        return CmdDecode(argc - 2, argv + 2);
    if (command == "summary" && argc == 3)
        return CmdSummary(argv[2]);
    return Usage();
}
