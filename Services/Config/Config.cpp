// Profile files (see Config.h). The parse walks the text once with five
// states and cuts it in place: the character that ends a name or a value
// becomes a NUL, so every name and value points into the text buffer.
#include "Services/Config/Config.h"

#include "Core/Basics/Assert.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/Hash.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <new>
#include <utility>

using ConfigName = THashKeyStrCmpI<char16_t>;

// Turns a file's text into a tree of sections, keys and occurrences, and answers lookups on it.
// ConfigParse copies the text into a buffer owned by the Config and runs Parser over it, which
// finds or creates the section and key of a line and appends one occurrence with its values. The
// ConfigFind and ConfigGet functions then walk the tree without changing it. Texts and occurrences
// they return from the tree are valid until ConfigFree, which takes it down from the occurrences
// upward.
struct ConfigSection;

// One appearance of a key in the file, with the values of that line. It points back to its key and
// knows its place there, so ConfigNext can step to the following appearance without a search.
struct ConfigOccurrence {
    TFArray<const char16_t*> m_values{64};
    uint32_t m_line = 0;
    ConfigKey* m_key = nullptr;
    uint32_t m_index = 0;   // its place among its key's occurrences
};

struct ConfigKey : ConfigName {
    CHashLink m_hashLink;
    // Held by pointer, so the occurrences stay in place while the array grows and callers may keep
    // a ConfigOccurrence pointer.
    TFArray<ConfigOccurrence*> m_occurrences;
    // Lets ConfigNextKey reach the table that holds this key from the key alone.
    ConfigSection* m_section = nullptr;
};

struct ConfigSection : ConfigName {
    CHashLink m_hashLink;
    THash<ConfigKey, ConfigName> m_keys{CalcLinkOffset(&ConfigKey::m_hashLink)};
};

struct Config {
    THash<ConfigSection, ConfigName> m_sections{CalcLinkOffset(&ConfigSection::m_hashLink)};
    // Must not be resized once parsing has begun, because names and values point into it.
    TFArray<char16_t> m_text{128};
    char16_t m_fileName[CONFIG_FILE_NAME_CHARS] = {};
};

namespace {

// Objects made here must be released with Delete below, as their memory does not come from the
// ordinary operator new.
template <class T, class... Args>
T* New(Args&&... args)
{
    return new (MEM_BASIC_ALLOC(sizeof(T), false)) T(std::forward<Args>(args)...);
}

template <class T>
void Delete(T* object)
{
    object->~T();
    MemBasicFree(object);
}

bool IsTrimmed(char16_t c)
{
    return c == u' ' || (c >= 9 && c <= 13);
}

// Trims [*start, *end) of the buffer and terminates it at the new end.
void Trim(char16_t* buffer, size_t* start, size_t* end)
{
    while (*start < *end && IsTrimmed(buffer[*start]))
        ++*start;
    while (*end > *start && IsTrimmed(buffer[*end - 1]))
        --*end;
    // The write at *end needs no extra room: callers pass the index of a separator, a line feed or
    // the final terminator, which may be overwritten.
    buffer[*end] = 0;
}

// Removes the outer quotes of a value that starts with one, turning each
// doubled quote into one; a value without its closing quote stays as is.
void Unquote(char16_t* value)
{
    if (value[0] != u'"')
        return;
    // Finds the closing quote, stepping over doubled ones. For "a""b" the pair at 2 and 3 is
    // skipped and the loop stops at 5.
    size_t closing = 1;
    for (; value[closing] != 0; ++closing) {
        if (value[closing] == u'"') {
            if (value[closing + 1] != u'"')
                break;
            ++closing;
        }
    }
    if (value[closing] == 0)
        return;
    // Copying in place works because out stays behind in, so no character is overwritten before it
    // is read.
    size_t out = 0;
    for (size_t in = 1; in < closing; ++in) {
        value[out++] = value[in];
        if (value[in] == u'"')
            ++in;   // the second quote of a pair
    }
    // Text after the closing quote is kept: "abc" tail becomes abc tail.
    for (size_t in = closing + 1; value[in] != 0; ++in)
        value[out++] = value[in];
    value[out] = 0;
}

// A state machine for a single run over one Config. The state tells what the text since m_start
// means, and every line begins again in LineStart, so an error does not carry over into the next
// line.
class Parser {
public:
    explicit Parser(Config* config) : m_config(config) {}

    void Run()
    {
        char16_t* text = m_config->m_text.Ptr();
        CORE_ASSERT_MSG(text[0] == UNICODE_BOM, "buffer[0] == UNICODE_BOM");
        const size_t length = m_config->m_text.Count() - 1;   // without the terminator
        // Starts behind the byte-order mark, which would otherwise be taken for the first
        // character of a key.
        for (size_t i = 1;; ++i) {
            const char16_t c = i < length ? text[i] : 0;
            // The end of the text closes a line too, so a last line without a line feed is still
            // processed.
            if (c == u'\n' || i >= length) {
                // EndLine comes before the counter moves, so its messages carry the number of the
                // line that just ended.
                EndLine(i);
                if (i >= length)
                    break;
                ++m_line;
                m_state = State::LineStart;
                continue;
            }
            Step(i, c);
        }
    }

private:
    enum class State { LineStart, SectionName, Ignore, KeyName, Values };

    char16_t* Text() { return m_config->m_text.Ptr(); }

    void Step(size_t i, char16_t c)
    {
        switch (m_state) {
        case State::LineStart:
            if (c == u' ' || c == u'\t' || c == u'\r')
                break;
            if (c == u';') {
                m_state = State::Ignore;
            } else if (c == u'[') {
                m_state = State::SectionName;
                m_start = i + 1;
            } else if (m_section == nullptr) {
                Error("Config: no section for key at %S:%d");
                // Ignoring the rest keeps EndLine from logging the same line again as a bad key.
                m_state = State::Ignore;
            } else {
                m_state = State::KeyName;
                m_start = i;
            }
            break;
        case State::SectionName:
            if (c == u']') {
                Text()[i] = 0;
                OpenSection(Text() + m_start);
                m_state = State::Ignore;
            }
            break;
        case State::KeyName:
            if (c == u'=') {
                size_t end = i;
                Trim(Text(), &m_start, &end);
                StartOccurrence(Text() + m_start);
                m_state = State::Values;
                m_start = i + 1;
                m_inQuotes = false;
            }
            break;
        case State::Values:
            // A doubled quote flips the flag twice and leaves it as it was, so the quoted part
            // goes on and its commas and semicolons stay in the value.
            if (c == u'"') {
                m_inQuotes = !m_inQuotes;
            } else if (!m_inQuotes && c == u',') {
                EndValue(i);
                m_start = i + 1;
            } else if (!m_inQuotes && c == u';') {
                EndValue(i);
                m_state = State::Ignore;
            }
            break;
        case State::Ignore:
            break;
        }
    }

    // The end of a line (or of the text) at i.
    void EndLine(size_t i)
    {
        // A section header or key still open here never met its ] or =. In Values the pending text
        // is the last value, so "k = 1," has two values, the second empty.
        switch (m_state) {
        // m_section is left as it was, so keys after a bad header go to the section opened before
        // it.
        case State::SectionName: Error("Config: bad section at %S:%d"); break;
        case State::KeyName: Error("Config: bad key at %S:%d"); break;
        case State::Values:
            if (m_inQuotes)
                Error("Config: unterminated quote at %S:%d");   // the last value is dropped
            else
                EndValue(i);
            break;
        default: break;
        }
    }

    void EndValue(size_t end)
    {
        size_t start = m_start;
        // Trimming comes before unquoting, so spaces just inside the quotes survive.
        Trim(Text(), &start, &end);
        Unquote(Text() + start);
        m_occurrence->m_values.Add(Text() + start);
    }

    void OpenSection(const char16_t* name)
    {
        // The lookup ignores the case of A-Z, so [PORTS] after [Ports] reopens the same section,
        // which keeps its first spelling.
        m_section = m_config->m_sections.Find(ConfigName(name));
        if (m_section == nullptr) {
            m_section = New<ConfigSection>();
            m_section->SetString(name);
            m_config->m_sections.Add(m_section);
        }
    }

    void StartOccurrence(const char16_t* name)
    {
        ConfigKey* key = m_section->m_keys.Find(ConfigName(name));
        if (key == nullptr) {
            key = New<ConfigKey>();
            key->SetString(name);
            key->m_section = m_section;
            m_section->m_keys.Add(key);
        }
        // A repeated key gets another occurrence, never extra values in the old one. It is added
        // before its values are read, so an unterminated quote in the first value leaves it with
        // none.
        m_occurrence = New<ConfigOccurrence>();
        m_occurrence->m_line = m_line;
        m_occurrence->m_key = key;
        m_occurrence->m_index = key->m_occurrences.Count();
        key->m_occurrences.Add(m_occurrence);
    }

    void Error(const char* format)
    {
        CoreLogPrint(2, format, m_config->m_fileName, static_cast<int>(m_line));
    }

    Config* m_config;
    State m_state = State::LineStart;
    uint32_t m_line = 1;
    size_t m_start = 0;   // where the current name or value starts
    bool m_inQuotes = false;
    ConfigSection* m_section = nullptr;
    ConfigOccurrence* m_occurrence = nullptr;
};

const ConfigKey* FindKey(const Config* config, const char16_t* section, const char16_t* key)
{
    CORE_ASSERT(section != nullptr && key != nullptr);
    if (config == nullptr)
        return nullptr;
    const ConfigSection* found = config->m_sections.Find(ConfigName(section));
    return found != nullptr ? found->m_keys.Find(ConfigName(key)) : nullptr;
}

// Lets ConfigFind and ConfigNext share the rule for the line output: 0 stands for not found, which
// no real line uses because counting starts at 1.
const ConfigOccurrence* Report(const ConfigOccurrence* occurrence, uint32_t* line)
{
    if (line != nullptr)
        *line = occurrence != nullptr ? occurrence->m_line : 0;
    return occurrence;
}

// Writes the buffer on a miss as well, so the previous name is not left over in it.
const ConfigKey* CopyName(const ConfigKey* key, size_t bufferChars, char16_t* buffer)
{
    CORE_ASSERT(buffer != nullptr || bufferChars == 0);
    StrCopyW(buffer, key != nullptr ? key->GetString() : u"", bufferChars);
    return key;
}

} // namespace

Config* ConfigParse(const char16_t* fileName, const char16_t* text, size_t count)
{
    CORE_ASSERT(fileName != nullptr);
    CORE_ASSERT(text != nullptr || count == 0);
    size_t length = 0;
    // The count is tested first, so a text without a terminator is not read past its end.
    while (length < count && text[length] != 0)
        ++length;
    CORE_ASSERT(length < MAX_ALLOC / sizeof(char16_t) - 2);

    Config* config = New<Config>();
    StrCopyW(config->m_fileName, fileName, CONFIG_FILE_NAME_CHARS);
    // The text behind a byte-order mark (its own, or one put in front), and
    // a terminator.
    const bool hasMark = length > 0 && text[0] == UNICODE_BOM;
    // [S] without a mark takes 5 characters: the mark, 3 of text and the terminator. With its own
    // mark the length is 4 and the total again 5.
    const size_t total = (hasMark ? 0 : 1) + length + 1;
    config->m_text.SetCount(static_cast<uint32_t>(total));
    char16_t* buffer = config->m_text.Ptr();
    buffer[0] = UNICODE_BOM;
    CoreMemCopy(buffer + (hasMark ? 0 : 1), text, length * sizeof(char16_t));
    buffer[total - 1] = 0;

    Parser(config).Run();
    return config;
}

void ConfigFree(Config* config)
{
    if (config == nullptr)
        return;
    while (ConfigSection* section = config->m_sections.Head()) {
        while (ConfigKey* key = section->m_keys.Head()) {
            // The occurrences go first, as the key's array is the only list of them.
            for (uint32_t i = 0; i < key->m_occurrences.Count(); ++i)
                Delete(key->m_occurrences[i]);
            section->m_keys.Remove(key);
            Delete(key);
        }
        config->m_sections.Remove(section);
        Delete(section);
    }
    Delete(config);
}

const char16_t* ConfigGetFileName(const Config* config)
{
    return config != nullptr ? config->m_fileName : u"";
}

const ConfigOccurrence* ConfigFind(const Config* config, const char16_t* section, const char16_t* key, uint32_t* line)
{
    const ConfigKey* found = FindKey(config, section, key);
    return Report(found != nullptr && found->m_occurrences.Count() > 0 ? found->m_occurrences[0] : nullptr, line);
}

const ConfigOccurrence* ConfigNext(const ConfigOccurrence* occurrence, uint32_t* line)
{
    CORE_ASSERT(occurrence != nullptr);
    const ConfigKey* key = occurrence->m_key;
    const uint32_t next = occurrence->m_index + 1;
    return Report(next < key->m_occurrences.Count() ? key->m_occurrences[next] : nullptr, line);
}

uint32_t ConfigGetValueCount(const ConfigOccurrence* occurrence)
{
    return occurrence != nullptr ? occurrence->m_values.Count() : 0;
}

const char16_t* ConfigGetText(const ConfigOccurrence* occurrence, uint32_t index, const char16_t* defaultText)
{
    if (occurrence == nullptr || index >= occurrence->m_values.Count())
        return defaultText;
    return occurrence->m_values[index];
}

uint32_t ConfigGetNumber(const ConfigOccurrence* occurrence, uint32_t index, uint32_t defaultValue)
{
    const char16_t* text = ConfigGetText(occurrence, index, nullptr);
    // An empty value counts as missing here, but other text goes to StrToUIntW even when it is not
    // a number, so the default does not cover it.
    if (text == nullptr || text[0] == 0)
        return defaultValue;
    return StrToUIntW(text, nullptr, 0);
}

const char16_t* ConfigFindText(const Config* config, const char16_t* section, const char16_t* key, uint32_t index,
                               const char16_t* defaultText)
{
    // A missing key needs no check: ConfigFind gives null and ConfigGetText turns that into the
    // default.
    return ConfigGetText(ConfigFind(config, section, key, nullptr), index, defaultText);
}

uint32_t ConfigFindNumber(const Config* config, const char16_t* section, const char16_t* key, uint32_t index,
                          uint32_t defaultValue)
{
    return ConfigGetNumber(ConfigFind(config, section, key, nullptr), index, defaultValue);
}

const ConfigKey* ConfigFirstKey(const Config* config, const char16_t* section, size_t bufferChars, char16_t* buffer)
{
    CORE_ASSERT(section != nullptr);
    const ConfigSection* found = config != nullptr ? config->m_sections.Find(ConfigName(section)) : nullptr;
    return CopyName(found != nullptr ? found->m_keys.Head() : nullptr, bufferChars, buffer);
}

const ConfigKey* ConfigNextKey(const ConfigKey* key, size_t bufferChars, char16_t* buffer)
{
    CORE_ASSERT(key != nullptr);
    return CopyName(key->m_section->m_keys.Next(key), bufferChars, buffer);
}
