// The command-line parser (see Cmd.h).
//
// Entries are found by the caller's index through a direct map of
// min(largest index + 1, 2 x count) slots, and by linear search beyond it.
// Positional arguments fill the required entries first, then the optional
// ones, each group in table order.
//
// A response file ("@name") is read whole through the executive's files
// and parsed by the same rules with the same state (a switch left waiting
// for its value at the end of a file takes the argument after the file). Its content becomes wide
// text: UTF-16 with a byte-order mark is taken as it is (byte-swapped when
// the mark is), anything else is converted from the ANSI code page.
// Response files may name others, up to kMaxNesting deep, so a file that
// names itself fails instead of recursing without end.
#include "Base/rtl/Cmd.h"

#include <bit>
#include <initializer_list>

#include "Base/platform/ExeIoFile.h"
#include "Base/platform/OsCmdLine.h"
#include "Base/platform/OsPath.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostTypes.h"

namespace {

constexpr uint32_t kCmdKey = HandleKey("cmd");
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr char16_t kByteOrderMark = 0xFEFF;
// Separators between arguments, and inside a switch argument.
constexpr char16_t kArgumentSeparators[] = u" \"\t\r\n\x1A";
constexpr char16_t kSwitchSeparators[] = u" \"\t\r\n\x1A-/=:+";
// How deep response files may name response files.
constexpr uint32_t kMaxNesting = 8;
// The largest response file read (a command line is far smaller).
constexpr uint64_t kMaxResponseBytes = 1u << 20;
// Room for a message beyond its texts.
constexpr uint32_t kMessageRoom = 256;

const char16_t* const kMessages[] = {
    u"Invalid argument: %s",
    u"Invalid file: %s",
    u"Argument %s invalid value: %s",
    u"Too few arguments",
    u"Too many arguments: %s",
};

const char16_t kEmptyText[] = u"";

uint32_t TypeOf(const CmdEntry& entry)
{
    return entry.flags & CMD_TYPE_MASK;
}

uint32_t KindOf(const CmdEntry& entry)
{
    return entry.flags & CMD_KIND_MASK;
}

bool IsSwitchSeparator(char16_t c)
{
    return c != 0 && StrChrNW(kSwitchSeparators, c) != nullptr;
}

// Response files ---------------------------------------------------------------------

void NoCompletion(ExeIoFile*, uint32_t, const ExeIoRequest*, uintptr_t*) {}

// Wide text (beginning with the byte-order mark, terminated) of a file's
// bytes, in a new MemAlloc block.
char16_t* ToText(const uint8_t* bytes, uint32_t size)
{
    if (size >= 2 && (bytes[0] == 0xFF || bytes[0] == 0xFE) && bytes[1] == (bytes[0] ^ 1)) {
        const bool swapped = bytes[0] == 0xFE;
        const uint32_t units = size / 2;
        auto* const text = static_cast<char16_t*>(MEM_ALLOC((units + 1) * sizeof(char16_t), 0));
        for (uint32_t i = 0; i < units; ++i) {
            const uint8_t low = bytes[2 * i + (swapped ? 1 : 0)];
            const uint8_t high = bytes[2 * i + (swapped ? 0 : 1)];
            text[i] = char16_t(low | (high << 8));
        }
        text[units] = 0;
        return text;
    }
    auto* const narrow = static_cast<char*>(MEM_ALLOC(size + 1, 0));
    MemCopy(narrow, bytes, size);
    narrow[size] = 0;
    char16_t none = 0;
    const int32_t length = OsStrFromAnsi(&none, narrow, 0);
    auto* const text = static_cast<char16_t*>(MEM_ALLOC((uint32_t(length) + 2) * sizeof(char16_t), 0));
    text[0] = kByteOrderMark;
    OsStrFromAnsi(text + 1, narrow, length + 1);
    MemFree(narrow);
    return text;
}

// The content of a response file as wide text, or null when it cannot be
// found, opened or read.
char16_t* LoadResponseFile(const char16_t* name)
{
    // The executive takes only full paths that are already in their full
    // form; a name whose full form changes again is refused here.
    char16_t path[PATH_MAX_CHARS];
    char16_t again[PATH_MAX_CHARS];
    if (name[0] == 0 || !PathGetFull(path, name, PATH_MAX_CHARS) || !PathGetFull(again, path, PATH_MAX_CHARS) ||
        StrCmpNIW(again, path) != 0)
        return nullptr;
    uint32_t error = 0;
    uint64_t size = 0;
    ExeIoFile* const file =
        ExeIoFileOpen(path, NoCompletion, &error, EXE_IO_OPEN_EXISTING | EXE_IO_OPEN_READ_ONLY, 0, &size, nullptr);
    if (file == nullptr)
        return nullptr;
    char16_t* text = nullptr;
    if (size <= kMaxResponseBytes) {
        auto* const bytes = static_cast<uint8_t*>(MEM_ALLOC(size_t(size) + 1, 0));
        bool read = true;
        if (size != 0) {
            ExeIoFileRead(file, bytes, 0, uint32_t(size), EXE_IO_NOW, 0);
            read = HostGetLastError() == 0;
        }
        if (read)
            text = ToText(bytes, uint32_t(size));
        MemFree(bytes);
    }
    ExeIoFileClose(file, EXE_IO_NO_TRUNCATE);
    return text;
}

// The parser ------------------------------------------------------------------------------

class CCmdParser : public CRefCounted {
public:
    CCmdParser(const CmdEntryDesc* table, uint32_t count);
    ~CCmdParser() override;

    const CmdEntry* Entry(uint32_t index) const;
    bool Parse(CmdUnknownProc unknown, CmdErrorProc error, const char16_t* commandLine, void* user);

private:
    enum class Step { Next, Fail };

    bool ParseText(const char16_t* text);
    Step ParseArgument(const char16_t* argument);
    bool ParseSwitch(const char16_t* text, const char16_t** badPiece, uint32_t* badLength);
    Step ParseResponseFile(const char16_t* name);
    bool TakePositional(const char16_t* argument);
    CmdEntry* LongestMatch(const char16_t* text);
    void SetValue(CmdEntry& entry, const char16_t* text);
    void SetFlag(CmdEntry& entry, uint32_t value);
    void Report(uint32_t type, const char16_t* text1, const char16_t* text2);

    CmdEntry* m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t* m_map = nullptr;          // index -> entry number, kNoEntry for none
    uint32_t m_mapCount = 0;
    uint32_t* m_positional = nullptr;   // entry numbers in positional order
    uint32_t m_positionalCount = 0;
    uint32_t m_requiredCount = 0;

    // Parse state.
    CmdUnknownProc m_unknown = nullptr;
    CmdErrorProc m_error = nullptr;
    void* m_user = nullptr;
    CmdEntry* m_waiting = nullptr;      // the switch whose value is the next argument
    uint32_t m_consumed = 0;            // positional arguments taken
    uint32_t m_nesting = 0;             // response files being parsed
};

CCmdParser::CCmdParser(const CmdEntryDesc* table, uint32_t count) : m_count(count)
{
    m_entries = static_cast<CmdEntry*>(MEM_ALLOC(sizeof(CmdEntry) * (count != 0 ? count : 1), MEM_FLAG_ZERO));
    m_positional = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * (count != 0 ? count : 1), 0));
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CmdEntryDesc& desc = table[i];
        CmdEntry& entry = m_entries[i];
        entry.flags = desc.flags;
        entry.name = desc.name;
        entry.index = desc.index;
        if (KindOf(entry) == CMD_KIND_SWITCH) {
            ED_ASSERT(desc.name != nullptr && desc.name[0] != 0);
            entry.nameLength = StrLenW(desc.name);
        } else {
            ED_ASSERT(desc.name == nullptr);
        }
        switch (TypeOf(entry)) {
        case CMD_TYPE_FLAG:
            entry.value = (entry.flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
            break;
        case CMD_TYPE_FLOAT:
        case CMD_TYPE_INT:
        case CMD_TYPE_UINT:
            entry.value = 0;
            break;
        case CMD_TYPE_TEXT:
            entry.value = reinterpret_cast<uintptr_t>(kEmptyText);
            break;
        default:
            ED_FAIL("Cmd: unknown value type");
        }
        largest = desc.index > largest ? desc.index : largest;
    }
    // Required positional entries first, then the optional ones.
    for (const bool required : {true, false}) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t kind = KindOf(m_entries[i]);
            if (kind != CMD_KIND_SWITCH && (kind == CMD_KIND_REQUIRED) == required)
                m_positional[m_positionalCount++] = i;
        }
        if (required)
            m_requiredCount = m_positionalCount;
    }
    m_mapCount = count == 0 ? 0 : (largest + 1 < 2 * count ? largest + 1 : 2 * count);
    m_map = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * (m_mapCount != 0 ? m_mapCount : 1), 0));
    for (uint32_t i = 0; i < m_mapCount; ++i)
        m_map[i] = kNoEntry;
    for (uint32_t i = count; i-- > 0;) {
        if (m_entries[i].index < m_mapCount)
            m_map[m_entries[i].index] = i;   // the first entry with an index wins
    }
}

CCmdParser::~CCmdParser()
{
    for (uint32_t i = 0; i < m_count; ++i)
        MemFree(m_entries[i].ownedText);
    MemFree(m_entries);
    MemFree(m_positional);
    MemFree(m_map);
}

const CmdEntry* CCmdParser::Entry(uint32_t index) const
{
    if (index < m_mapCount) {
        const uint32_t number = m_map[index];
        ED_ASSERT(number != kNoEntry);
        return &m_entries[number];
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].index == index)
            return &m_entries[i];
    }
    ED_FAIL("Cmd: unknown entry index");
}

bool CCmdParser::Parse(CmdUnknownProc unknown, CmdErrorProc error, const char16_t* commandLine, void* user)
{
    m_unknown = unknown;
    m_error = error;
    m_user = user;
    m_waiting = nullptr;
    m_consumed = 0;
    m_nesting = 0;
    const char16_t* text = commandLine;
    if (text == nullptr) {
        // The process's command line without the program name.
        text = OsGetCommandLine();
        TArray<char16_t> program;
        StrTokenToArrayW(&text, &program, kArgumentSeparators);
    }
    if (!ParseText(text))
        return false;
    if (m_consumed < m_requiredCount) {
        Report(CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return false;
    }
    return true;
}

bool CCmdParser::ParseText(const char16_t* text)
{
    const char16_t* cursor = text;
    for (;;) {
        TArray<char16_t> argument;
        if (!StrTokenToArrayW(&cursor, &argument, kArgumentSeparators))
            return true;
        if (ParseArgument(argument.Data()) == Step::Fail)
            return false;
    }
}

CCmdParser::Step CCmdParser::ParseArgument(const char16_t* argument)
{
    if (m_waiting != nullptr) {
        CmdEntry& entry = *m_waiting;
        m_waiting = nullptr;
        SetValue(entry, argument);
        return Step::Next;
    }
    if (argument[0] == u'-' || argument[0] == u'/') {
        const char16_t* badPiece = nullptr;
        uint32_t badLength = 0;
        if (ParseSwitch(argument + 1, &badPiece, &badLength))
            return Step::Next;
        // Not a switch of the table: perhaps a positional argument ("-5").
        if (TakePositional(argument))
            return Step::Next;
        TArray<char16_t> piece;
        piece.Append(badPiece, badLength);
        piece.Add(0);
        Report(CMD_ERROR_INVALID_ARGUMENT, piece.Data(), nullptr);
        return Step::Fail;
    }
    if (argument[0] == u'@')
        return ParseResponseFile(argument + 1);
    if (TakePositional(argument))
        return Step::Next;
    Report(CMD_ERROR_TOO_MANY, argument, nullptr);
    return Step::Fail;
}

// The text after the leading '-' or '/': pieces separated by switch
// separators, each one or more names run together. False with the piece
// that matched no name.
bool CCmdParser::ParseSwitch(const char16_t* text, const char16_t** badPiece, uint32_t* badLength)
{
    const char16_t* p = text;
    for (;;) {
        while (IsSwitchSeparator(*p))
            ++p;
        if (*p == 0)
            return true;
        CmdEntry* entry = nullptr;
        const char16_t* rest = p;
        for (;;) {
            entry = LongestMatch(rest);
            if (entry == nullptr) {
                const char16_t* end = rest;
                while (*end != 0 && !IsSwitchSeparator(*end))
                    ++end;
                *badPiece = rest;
                *badLength = uint32_t(end - rest);
                return false;
            }
            rest += entry->nameLength;
            // An on/off switch followed by more letters: the next switch runs on.
            if (TypeOf(*entry) != CMD_TYPE_FLAG || *rest == 0 || IsSwitchSeparator(*rest))
                break;
            SetFlag(*entry, (entry->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1);
        }
        if (*rest == u'=' || *rest == u':') {
            SetValue(*entry, rest + 1);
            return true;
        }
        if (TypeOf(*entry) != CMD_TYPE_FLAG) {
            if (*rest != 0)
                SetValue(*entry, rest);
            else
                m_waiting = entry;
            return true;
        }
        if (*rest == u'+' || *rest == u'-') {
            SetFlag(*entry, *rest == u'+' ? 1 : 0);
            ++rest;
        } else {
            SetFlag(*entry, (entry->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1);
        }
        p = rest;
    }
}

CCmdParser::Step CCmdParser::ParseResponseFile(const char16_t* name)
{
    char16_t* const text = m_nesting < kMaxNesting ? LoadResponseFile(name) : nullptr;
    if (text == nullptr) {
        Report(CMD_ERROR_INVALID_FILE, name, nullptr);
        return Step::Fail;
    }
    ED_ASSERT(text[0] == kByteOrderMark);
    ++m_nesting;
    const bool ok = ParseText(text + 1);
    --m_nesting;
    MemFree(text);
    return ok ? Step::Next : Step::Fail;
}

bool CCmdParser::TakePositional(const char16_t* argument)
{
    if (m_consumed < m_positionalCount) {
        SetValue(m_entries[m_positional[m_consumed++]], argument);
        return true;
    }
    return m_unknown != nullptr && m_unknown(argument, m_user);
}

CmdEntry* CCmdParser::LongestMatch(const char16_t* text)
{
    CmdEntry* best = nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        CmdEntry& entry = m_entries[i];
        if (KindOf(entry) != CMD_KIND_SWITCH || (best != nullptr && entry.nameLength <= best->nameLength))
            continue;
        const bool exact = (entry.flags & CMD_FLAG_CASE_SENSITIVE) != 0;
        const int order = exact ? StrCmpNW(entry.name, text, entry.nameLength)
                                : StrCmpNIW(entry.name, text, entry.nameLength);
        if (order == 0)
            best = &entry;
    }
    return best;
}

void CCmdParser::SetFlag(CmdEntry& entry, uint32_t value)
{
    entry.given = 1;
    entry.value = value;
}

void CCmdParser::SetValue(CmdEntry& entry, const char16_t* text)
{
    entry.given = 1;
    const char16_t* end = text;
    switch (TypeOf(entry)) {
    case CMD_TYPE_FLAG:
        if ((text[0] == u'+' || text[0] == u'-') && text[1] == 0)
            entry.value = text[0] == u'+' ? 1 : 0;
        else
            end = u"?";   // any other text is a bad value
        break;
    case CMD_TYPE_FLOAT:
        entry.value = std::bit_cast<uint32_t>(static_cast<float>(StrToFloatW(text, &end)));
        break;
    case CMD_TYPE_INT:
        entry.value = static_cast<uint32_t>(StrToIntW(text, &end));
        break;
    case CMD_TYPE_UINT:
        entry.value = StrToUIntW(text, &end, 0);
        break;
    default: {   // text
        char16_t* const copy = StrDupW(text);
        MemFree(entry.ownedText);
        entry.ownedText = copy;
        entry.value = reinterpret_cast<uintptr_t>(copy);
        return;
    }
    }
    if (*end != 0) {
        // A bad value is reported with the switch's name; a positional entry has none.
        Report(CMD_ERROR_INVALID_VALUE, entry.name != nullptr ? entry.name : kEmptyText, text);
    }
}

void CCmdParser::Report(uint32_t type, const char16_t* text1, const char16_t* text2)
{
    ED_ASSERT(type <= CMD_ERROR_TOO_MANY);
    if (m_error == nullptr)
        return;
    const char16_t* const first = text1 != nullptr ? text1 : kEmptyText;
    const char16_t* const second = text2 != nullptr ? text2 : kEmptyText;
    const uint32_t size = StrLenW(first) + StrLenW(second) + kMessageRoom;
    TArray<char16_t> message;
    message.Grow(size, size);
    StrPrintfW(message.Data(), size, kMessages[type], first, second);
    m_error(message.Data(), type, text1, text2, m_user);
}

CCmdParser* ParserOf(HCmdParser parser)
{
    ED_ASSERT(parser != nullptr);
    return HandleGetAs<CCmdParser>(parser, kCmdKey);
}

} // namespace

HCmdParser CmdParserCreate(const CmdEntryDesc* table, uint32_t count)
{
    ED_ASSERT(table != nullptr || count == 0);
    return HandleCreate(new CCmdParser(table, count), u"HCmdParser", kCmdKey, nullptr, nullptr);
}

const CmdEntry* CmdGetEntry(HCmdParser parser, uint32_t index)
{
    return ParserOf(parser)->Entry(index);
}

uint32_t CmdGetFlag(const CmdEntry* entry)
{
    ED_ASSERT(entry != nullptr);
    return static_cast<uint32_t>(entry->value);
}

uint32_t CmdGetNumber(const CmdEntry* entry)
{
    ED_ASSERT(entry != nullptr);
    return static_cast<uint32_t>(entry->value);
}

const char16_t* CmdGetText(const CmdEntry* entry)
{
    ED_ASSERT(entry != nullptr);
    return reinterpret_cast<const char16_t*>(entry->value);
}

bool CmdParse(HCmdParser parser, CmdUnknownProc unknown, CmdErrorProc error, const char16_t* commandLine, void* user)
{
    return ParserOf(parser)->Parse(unknown, error, commandLine, user);
}
