// Profile: sections and keys live in hashes keyed by the case-insensitive
// hash of their names, whose all-elements lists keep creation order. Queued
// files are parsed in load order by a state machine over their text before
// anything looks at the content.
#include "Base/rtl/Profile.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr uint32_t kSectionBuckets = 8;
constexpr uint32_t kKeyBuckets = 8;

// White space of the text: space, tab, CR and LF.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsLineEnd(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// White space after a number: codes 9-13 and 32.
bool IsTrailingSpace(char16_t c)
{
    return (c >= 9 && c <= 13) || c == 32;
}

char16_t* DupText(std::u16string_view text)
{
    auto* copy = static_cast<char16_t*>(MEM_ALLOC((text.size() + 1) * sizeof(char16_t), 0));
    MemCopy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    return copy;
}

struct ProfKey {
    HashEntry entry;   // first: the hash's entry offset is 0
    char16_t* name = nullptr;
    TArray<char16_t*> values;   // owned texts; null is an empty slot

    ~ProfKey()
    {
        for (char16_t* value : values)
            MemFree(value);
        MemFree(name);
    }
};

struct ProfSection {
    HashEntry entry;   // first: the hash's entry offset is 0
    char16_t* name = nullptr;
    Hash keys;

    ~ProfSection()
    {
        for (void* k = HashFirst(&keys); k != nullptr;) {
            void* next = HashNext(&keys, k);
            HashRemove(&keys, k);
            delete static_cast<ProfKey*>(k);
            k = next;
        }
        HashDestroy(&keys);
        MemFree(name);
    }
};

// The record of hash whose name equals name without regard to ASCII case.
template <typename T>
T* FindNamed(const Hash* hash, const char16_t* name)
{
    for (void* e = HashFindFirst(hash, StrHashIW(name)); e != nullptr; e = HashFindNext(hash, e)) {
        T* record = static_cast<T*>(e);
        if (StrCmpNIW(record->name, name) == 0)
            return record;
    }
    return nullptr;
}

template <typename T>
T* AddNamed(Hash* hash, std::u16string_view name)
{
    T* record = new T;
    record->name = DupText(name);
    HashEntryInit(hash, record);
    HashAdd(hash, record, StrHashIW(record->name));
    return record;
}

class CProfile : public CRefCounted {
public:
    CProfile() { HashInit(&m_sections, 0, kSectionBuckets); }
    ~CProfile() override
    {
        for (HFile file : m_pending)
            HandleClose(file);
        for (void* s = HashFirst(&m_sections); s != nullptr;) {
            void* next = HashNext(&m_sections, s);
            HashRemove(&m_sections, s);
            delete static_cast<ProfSection*>(s);
            s = next;
        }
        HashDestroy(&m_sections);
    }

    void Queue(HFile file) { m_pending.Add(file); }
    // Parses every queued file in load order and closes it.
    void ParsePending();
    void Parse(const char16_t* text, uint32_t count);

    ProfSection* FindSection(const char16_t* name) const { return FindNamed<ProfSection>(&m_sections, name); }
    ProfSection* Section(std::u16string_view name)
    {
        const std::u16string terminated(name);
        if (ProfSection* section = FindSection(terminated.c_str()))
            return section;
        ProfSection* section = AddNamed<ProfSection>(&m_sections, name);
        HashInit(&section->keys, 0, kKeyBuckets);
        return section;
    }
    static ProfKey* Key(ProfSection* section, std::u16string_view name)
    {
        const std::u16string terminated(name);
        if (ProfKey* key = FindNamed<ProfKey>(&section->keys, terminated.c_str()))
            return key;
        return AddNamed<ProfKey>(&section->keys, name);
    }
    // Stores value at index (an empty value empties the slot), growing the
    // values with empty slots as needed.
    static void SetValue(ProfKey* key, uint32_t index, std::u16string_view value)
    {
        if (index >= key->values.Count())
            key->values.GrowZero(index + 1);
        MemFree(key->values[index]);
        key->values[index] = value.empty() ? nullptr : DupText(value);
    }
    // The non-empty value text, or null.
    const char16_t* FindValue(const char16_t* section, const char16_t* key, uint32_t index) const
    {
        const ProfSection* s = FindSection(section);
        const ProfKey* k = s != nullptr ? FindNamed<ProfKey>(&s->keys, key) : nullptr;
        if (k == nullptr || index >= k->values.Count())
            return nullptr;
        const char16_t* value = k->values[index];
        return value != nullptr && value[0] != 0 ? value : nullptr;
    }
    const Hash* Sections() const { return &m_sections; }

private:
    Hash m_sections;
    TArray<HFile> m_pending;
};

// One pass of the text state machine over one file's text.
class CProfileParser {
public:
    CProfileParser(CProfile* profile, const char16_t* text, uint32_t count)
        : m_profile(profile), m_text(text), m_count(count)
    {
    }

    void Run()
    {
        if (m_count == 0 || m_text[0] != kByteOrderMark) {
            LogMsg(LOG_LEVEL_ERROR, "Profile: Invalid unicode file");
            return;
        }
        char16_t previous = kByteOrderMark;
        for (uint32_t i = 1; i < m_count; ++i) {
            Step(m_text[i], previous);
            previous = m_text[i];
        }
        if (m_state == State::Key)
            MakeKey();
        else if (m_state == State::Value)
            StoreLast();
    }

private:
    enum class State { LineStart, Comment, SectionName, Key, Value };

    void Step(char16_t c, char16_t previous)
    {
        switch (m_state) {
        case State::LineStart: LineStart(c); break;
        case State::Comment:
            if (IsLineEnd(c))
                m_state = State::LineStart;
            break;
        case State::SectionName: SectionName(c); break;
        case State::Key: Key(c, previous); break;
        case State::Value: Value(c, previous); break;
        }
    }

    // A ';' starts a comment after white space or the byte-order mark.
    static bool StartsComment(char16_t c, char16_t previous)
    {
        return c == u';' && (IsBlank(previous) || previous == kByteOrderMark);
    }

    void LineStart(char16_t c)
    {
        if (c == u';') {
            m_state = State::Comment;
        } else if (c == u'[') {
            m_buffer.clear();
            m_state = State::SectionName;
        } else if (!IsBlank(c)) {
            m_buffer.assign(1, c);
            m_keep = 1;
            m_state = State::Key;
        }
    }

    void SectionName(char16_t c)
    {
        if (c == u']' || IsLineEnd(c)) {
            m_section = m_profile->Section(m_buffer);
            m_state = State::LineStart;
        } else {
            m_buffer.push_back(c);
        }
    }

    void Key(char16_t c, char16_t previous)
    {
        if (c == u'=') {
            MakeKey();
            m_buffer.clear();
            m_keep = 0;
            m_index = 0;
            m_quoted = false;
            m_state = State::Value;
        } else if (IsLineEnd(c)) {
            MakeKey();
            m_state = State::LineStart;
        } else if (StartsComment(c, previous)) {
            MakeKey();
            m_state = State::Comment;
        } else {
            m_buffer.push_back(c);
            if (!IsBlank(c))
                m_keep = uint32_t(m_buffer.size());
        }
    }

    void Value(char16_t c, char16_t previous)
    {
        if (m_quoted) {
            if (c == u'\r') {
                StoreLast();
                m_state = State::LineStart;
            } else if (c == u'"') {
                m_quoted = false;
            } else {
                m_buffer.push_back(c);
                m_keep = uint32_t(m_buffer.size());
            }
            return;
        }
        if (c == u'"') {
            m_quoted = true;
        } else if (c == u',') {
            CProfile::SetValue(m_key, m_index, Gathered());
            ++m_index;
            m_buffer.clear();
            m_keep = 0;
        } else if (IsLineEnd(c)) {
            StoreLast();
            m_state = State::LineStart;
        } else if (StartsComment(c, previous)) {
            StoreLast();
            m_state = State::Comment;
        } else if (IsBlank(c)) {
            if (!m_buffer.empty())
                m_buffer.push_back(c);
        } else {
            m_buffer.push_back(c);
            m_keep = uint32_t(m_buffer.size());
        }
    }

    std::u16string_view Gathered() const { return std::u16string_view(m_buffer).substr(0, m_keep); }

    void MakeKey()
    {
        if (m_section == nullptr)
            m_section = m_profile->Section(u"");
        m_key = CProfile::Key(m_section, Gathered());
    }

    // At a comment or the end of a line the last value counts only when not empty.
    void StoreLast()
    {
        if (m_keep > 0)
            CProfile::SetValue(m_key, m_index, Gathered());
    }

    CProfile* m_profile;
    const char16_t* m_text;
    uint32_t m_count;
    State m_state = State::LineStart;
    ProfSection* m_section = nullptr;   // null: the empty-named section, made when a key needs it
    ProfKey* m_key = nullptr;
    std::u16string m_buffer;
    uint32_t m_keep = 0;   // length of the buffer without its trailing white space
    uint32_t m_index = 0;
    bool m_quoted = false;
};

void CProfile::Parse(const char16_t* text, uint32_t count)
{
    CProfileParser(this, text, count).Run();
}

void CProfile::ParsePending()
{
    if (m_pending.Empty())
        return;
    const std::vector<HFile> files(m_pending.begin(), m_pending.end());
    m_pending.Shrink(0);
    for (HFile file : files) {
        uint32_t length = 0;
        if (const char16_t* text = FileLoadText(file, &length)) {
            Parse(text, length);
            FileUnload(file, text);
        }
        HandleClose(file);
    }
}

// Enumerators hold one reference to their profile.
class CProfSectionEnum : public CRefCounted {
public:
    explicit CProfSectionEnum(CProfile* profile) : m_profile(profile) { m_profile->RefAdd(); }
    ~CProfSectionEnum() override { m_profile->RefRelease(); }
    const char16_t* Next()
    {
        m_profile->ParsePending();
        const Hash* sections = m_profile->Sections();
        void* next = m_last == nullptr ? HashFirst(sections) : HashNext(sections, m_last);
        if (next == nullptr)
            return nullptr;
        m_last = static_cast<ProfSection*>(next);
        return m_last->name;
    }

private:
    CProfile* m_profile;
    ProfSection* m_last = nullptr;
};

class CProfKeyEnum : public CRefCounted {
public:
    CProfKeyEnum(CProfile* profile, ProfSection* section) : m_profile(profile), m_section(section)
    {
        m_profile->RefAdd();
    }
    ~CProfKeyEnum() override { m_profile->RefRelease(); }
    const char16_t* Next()
    {
        if (m_section == nullptr)
            return nullptr;
        m_profile->ParsePending();
        void* next = m_last == nullptr ? HashFirst(&m_section->keys) : HashNext(&m_section->keys, m_last);
        if (next == nullptr)
            return nullptr;
        m_last = static_cast<ProfKey*>(next);
        return m_last->name;
    }

private:
    CProfile* m_profile;
    ProfSection* m_section;
    ProfKey* m_last = nullptr;
};

bool HasTypeName(HHandle handle, const char16_t* typeName)
{
    return StrCmpNW(HandleGetTypeName(handle), typeName) == 0;
}

// The profile of a live "HProfile" handle, its queued files parsed.
CProfile* GetProfile(HProfile profile)
{
    ED_ASSERT(profile != nullptr);
    ED_ASSERT(HasTypeName(profile, u"HProfile"));
    auto* object = HandleGetAs<CProfile>(profile, HANDLE_KEY_NONE);
    object->ParsePending();
    return object;
}

// The value to convert, or null (the default applies).
const char16_t* NumberText(HProfile profile, const char16_t* section, const char16_t* key, uint32_t index)
{
    ED_ASSERT(section != nullptr && key != nullptr);
    return GetProfile(profile)->FindValue(section, key, index);
}

// Logs the messages of a conversion that stopped at end; true when a number was read.
bool CheckNumber(const char16_t* section, const char16_t* key, const char16_t* text, const char16_t* end,
                 const char16_t* typeName)
{
    if (end == text) {
        LogMsgW(LOG_LEVEL_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %s.", section, key, text, typeName);
        return false;
    }
    for (const char16_t* p = end; *p != 0; ++p) {
        if (!IsTrailingSpace(*p)) {
            LogMsgW(LOG_LEVEL_WARNING, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.", section,
                    key, text);
            break;
        }
    }
    return true;
}

// The end of the decimal floating-point number at the start of text (blanks,
// sign, digits, fraction, exponent), or text itself when there is none.
const char16_t* DecimalEnd(const char16_t* text)
{
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const char16_t* p = text;
    while (IsTrailingSpace(*p))
        ++p;
    if (*p == u'+' || *p == u'-')
        ++p;
    uint32_t digits = 0;
    for (; isDigit(*p); ++p)
        ++digits;
    if (*p == u'.') {
        ++p;
        for (; isDigit(*p); ++p)
            ++digits;
    }
    if (digits == 0)
        return text;
    if (*p == u'e' || *p == u'E') {
        const char16_t* q = p + 1;
        if (*q == u'+' || *q == u'-')
            ++q;
        if (isDigit(*q)) {
            while (isDigit(*q))
                ++q;
            p = q;
        }
    }
    return p;
}

void AppendText(std::u16string* out, const char16_t* text)
{
    if (text != nullptr)
        out->append(text);
}

// The written form: the mark, then per section "[name]" CR LF, one line per
// key "name=v0,v1,..." and an empty line.
std::u16string Serialise(const CProfile* profile)
{
    std::u16string out(1, kByteOrderMark);
    for (void* s = HashFirst(profile->Sections()); s != nullptr; s = HashNext(profile->Sections(), s)) {
        const auto* section = static_cast<const ProfSection*>(s);
        out += u"[";
        out += section->name;
        out += u"]\r\n";
        for (void* k = HashFirst(&section->keys); k != nullptr; k = HashNext(&section->keys, k)) {
            const auto* key = static_cast<const ProfKey*>(k);
            out += key->name;
            out += u"=";
            for (uint32_t i = 0; i < key->values.Count(); ++i) {
                if (i > 0)
                    out += u",";
                AppendText(&out, key->values[i]);
            }
            out += u"\r\n";
        }
        out += u"\r\n";
    }
    return out;
}

} // namespace

HProfile ProfileCreate()
{
    return HandleCreate(new CProfile, u"HProfile", HANDLE_KEY_NONE, nullptr, nullptr);
}

uint32_t ProfileLoad(HProfile profile, const char16_t* path)
{
    ED_ASSERT(profile != nullptr && path != nullptr);
    ED_ASSERT(HasTypeName(profile, u"HProfile"));
    const HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (file == nullptr)
        return 0;
    HandleGetAs<CProfile>(profile, HANDLE_KEY_NONE)->Queue(file);
    return 1;
}

void ProfileParse(HProfile profile, const char16_t* text, uint32_t count)
{
    ED_ASSERT(text != nullptr || count == 0);
    GetProfile(profile)->Parse(text, count);
}

uint32_t ProfileSave(HProfile profile, const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    const std::u16string text = Serialise(GetProfile(profile));
    const HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_FIT, nullptr);
    if (file == nullptr)
        return 0;
    FileWrite(file, text.data(), uint32_t(text.size() * sizeof(char16_t)));
    HandleClose(file);
    return 1;
}

const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* def, uint32_t index)
{
    ED_ASSERT(section != nullptr && key != nullptr);
    const char16_t* value = GetProfile(profile)->FindValue(section, key, index);
    return value != nullptr ? value : def;
}

int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t def,
                      uint32_t index)
{
    const char16_t* text = NumberText(profile, section, key, index);
    if (text == nullptr)
        return def;
    const char16_t* end = text;
    const int32_t value = StrToIntW(text, &end);
    return CheckNumber(section, key, text, end, u"integer") ? value : def;
}

uint32_t ProfileGetUInt(HProfile profile, const char16_t* section, const char16_t* key, uint32_t def,
                        uint32_t index)
{
    const char16_t* text = NumberText(profile, section, key, index);
    if (text == nullptr)
        return def;
    const char16_t* end = text;
    const uint32_t value = StrToUIntW(text, &end, 0);
    return CheckNumber(section, key, text, end, u"unsigned integer") ? value : def;
}

float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def,
                      uint32_t index)
{
    const char16_t* text = NumberText(profile, section, key, index);
    if (text == nullptr)
        return def;
    const char16_t* end = DecimalEnd(text);
    if (!CheckNumber(section, key, text, end, u"float"))
        return def;
    const std::u16string number(text, end);
    return float(StrToFloatW(number.c_str(), nullptr));
}

void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* value,
                      uint32_t index)
{
    ED_ASSERT(section != nullptr && key != nullptr);
    ED_ASSERT(value != nullptr);
    CProfile* object = GetProfile(profile);
    CProfile::SetValue(CProfile::Key(object->Section(section), key), index, value);
}

void ProfileSetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t value, uint32_t index)
{
    char16_t text[16];
    StrPrintfW(text, 16, u"%u", uint32_t(value));
    ProfileSetString(profile, section, key, text, index);
}

HProfSectionEnum ProfileSectionEnumOpen(HProfile profile)
{
    return HandleCreate(new CProfSectionEnum(GetProfile(profile)), u"HProfSectionEnum", HANDLE_KEY_NONE, nullptr,
                        nullptr);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum sections)
{
    ED_ASSERT(sections != nullptr);
    ED_ASSERT(HasTypeName(sections, u"HProfSectionEnum"));
    return HandleGetAs<CProfSectionEnum>(sections, HANDLE_KEY_NONE)->Next();
}

HProfKeyEnum ProfileKeyEnumOpen(HProfile profile, const char16_t* section)
{
    ED_ASSERT(section != nullptr);
    CProfile* object = GetProfile(profile);
    return HandleCreate(new CProfKeyEnum(object, object->FindSection(section)), u"HProfKeyEnum", HANDLE_KEY_NONE,
                        nullptr, nullptr);
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum keys)
{
    ED_ASSERT(keys != nullptr);
    ED_ASSERT(HasTypeName(keys, u"HProfKeyEnum"));
    return HandleGetAs<CProfKeyEnum>(keys, HANDLE_KEY_NONE)->Next();
}
