// The file-backed registry (see HostRegistry.h).
//
// A scope's file is UTF-8 text: the line "KvRegistry 1", then one line per
// key and one per value of the key above it:
//
//   key "Software\\Kv"
//   value "InstallPath" 1 "/home/ann/Kv"
//   value "Territory" 4 dword:00000002
//   value "Blob" 3 hex:0a0b0c
//
// Names and texts are quoted with \\, \", \n, \r, \t and \uXXXX escapes (the
// last for other control characters and lone surrogates). A string value is
// written as text when it is well formed (whole UTF-16 units, one
// terminator, at the end); any other data as hex. "" is the key's default
// value. Everything in the process goes through one lock; a change holds the
// scope's lock file (flock) from reading the file to renaming the new one
// over it.
#include "Host/HostRegistry.h"

#include "Host/HostFs.h"
#include "Host/HostText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x4B474552;   // "REGK"
constexpr uint32_t kMachine = 0;
constexpr uint32_t kUser = 1;
// Rights that change a key or its values.
constexpr uint32_t kWriteRights = 0x2 | 0x4 | 0x20 | 0x10000 | 0x40000 | 0x80000;

// Atomic because HostRegSetMachineWritable changes it without taking the registry lock.
std::atomic<bool> s_machineWritable{true};

} // namespace

struct HostRegKey {
    uint32_t magic;
    // Picks the file that Load and ScopeLock work on; a key opened under another takes over its
    // scope.
    uint32_t scope;
    // The rights asked for when the handle was made. ChangeValue tests them for HOST_KEY_SET_VALUE
    // on each change.
    uint32_t access;
    char16_t* path;   // '\\'-separated, without empty components; null for a root
};

namespace {

// Static and never in Registry::open, so IsValid knows them by address. Full access lets values be
// set directly on a root, though the machine root still obeys s_machineWritable.
HostRegKey s_roots[2] = {
    {kMagic, kMachine, HOST_KEY_ALL_ACCESS, nullptr},
    {kMagic, kUser, HOST_KEY_ALL_ACCESS, nullptr},
};

} // namespace

HHostRegKey const HOST_HKEY_LOCAL_MACHINE = &s_roots[0];
HHostRegKey const HOST_HKEY_CURRENT_USER = &s_roots[1];

namespace {

struct Value {
    // Spelled as last written; comparisons go through Fold.
    std::u16string name;
    uint32_t type;
    // The raw bytes as a W call passes them: strings as little-endian UTF-16 with any terminator
    // the caller included, numbers with the low byte first.
    std::string data;
};

// The path keeps its upper and lower case for the file, while the map that holds the key is
// indexed by the folded path.
struct Key {
    std::u16string path;
    std::vector<Value> values;
};

// Keys by folded path; the root is the empty path and always exists.
typedef std::map<std::u16string, Key> Store;

struct Registry {
    // Guards the set below and is held through each whole operation, file access included. It is
    // taken before the scope's lock file; keep that order, or two threads could wait for each
    // other.
    std::mutex lock;
    std::set<HostRegKey*> open;   // handles handed out and not closed
};

// The static is initialised once even when threads race for it, and as it is never destroyed,
// calls made while the process exits still find a working lock.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;   // kept for the process's life
    return *registry;
}

// ---- Names ------------------------------------------------------------------------------------------

std::u16string Fold(const std::u16string& text)
{
    std::u16string folded = text;
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    }
    return folded;
}

// Appends the components of subkey to path, skipping empty ones.
std::u16string JoinPath(const char16_t* base, const char16_t* subkey)
{
    std::u16string path = base != nullptr ? base : u"";
    if (subkey == nullptr)
        return path;
    for (const char16_t* p = subkey; *p != 0;) {
        const char16_t* end = p;
        while (*end != 0 && *end != u'\\')
            ++end;
        if (end != p) {
            if (!path.empty())
                path += u'\\';
            path.append(p, size_t(end - p));
        }
        // Steps over the separator, but stays on the terminator so that the loop ends there.
        p = *end != 0 ? end + 1 : end;
    }
    return path;
}

// Null becomes an empty string, which then means the key itself as a subkey or the default value
// as a name. A caller that must tell null from empty has to check first.
std::u16string AnsiToWide(const char* text)
{
    if (text == nullptr)
        return std::u16string();
    const int32_t length = HostTextToWide(nullptr, 0, text, HOST_CP_ACP);
    std::u16string wide(size_t(length), u'\0');
    // The first call measured the text without its terminator. The capacity here is one more, as
    // the terminator goes into the slot the string keeps behind its last unit.
    HostTextToWide(wide.data(), length + 1, text, HOST_CP_ACP);
    return wide;
}

// ---- Files -------------------------------------------------------------------------------------------

std::string ScopeFile(uint32_t scope)
{
    char config[4096];
    if (!HostFsGetConfigFolder(config, sizeof config))
        return std::string();
    return std::string(config) + (scope == kMachine ? "/Kv/machine.reg" : "/Kv/user.reg");
}

// Writes one code point as one to four bytes, six payload bits in each byte after the first.
// U+20AC takes the three-byte branch and becomes E2 82 AC. Surrogates must not come here; Quote
// joins or escapes them.
void PutUtf8(std::string* out, char32_t cp)
{
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | (cp >> 6));
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | (cp >> 12));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | (cp >> 18));
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

// The result never contains a raw line break, which matters because Parse splits the file at each
// '\n' before it looks at quotes.
std::string Quote(const std::u16string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            PutUtf8(&out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c == u'\\' || c == u'"') {
            out += '\\';
            out += char(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else {
            PutUtf8(&out, c);
        }
    }
    return out + "\"";
}

// Converts the collected bytes as one run, since a character's UTF-8 bytes arrive one by one and
// mean nothing singly. Clearing the run keeps it from being added twice.
void FlushUtf8(std::string* pending, std::u16string* out)
{
    if (pending->empty())
        return;
    const int32_t length = HostTextToWide(nullptr, 0, pending->c_str(), HOST_CP_UTF8);
    std::u16string wide(size_t(length), u'\0');
    HostTextToWide(wide.data(), length + 1, pending->c_str(), HOST_CP_UTF8);
    *out += wide;
    pending->clear();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void SkipBlanks(const std::string& line, size_t* pos)
{
    while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == '\t'))
        ++*pos;
}

// Reads a quoted text at *pos; false when there is none or it is broken.
bool ReadQuoted(const std::string& line, size_t* pos, std::u16string* out)
{
    SkipBlanks(line, pos);
    if (*pos >= line.size() || line[*pos] != '"')
        return false;
    ++*pos;
    out->clear();
    std::string pending;
    while (*pos < line.size()) {
        const char c = line[(*pos)++];
        if (c == '"') {
            FlushUtf8(&pending, out);
            return true;
        }
        if (c != '\\') {
            pending += c;
            continue;
        }
        if (*pos >= line.size())
            return false;
        const char e = line[(*pos)++];
        if (e == 'u') {
            if (*pos + 4 > line.size())
                return false;
            unsigned unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int d = HexDigit(line[(*pos)++]);
                if (d < 0)
                    return false;
                unit = unit * 16 + unsigned(d);
            }
            // The bytes before the escape go out first, or the unit would land ahead of them.
            FlushUtf8(&pending, out);
            *out += char16_t(unit);
        } else {
            pending += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
    }
    return false;
}

// Empty at the end of the line; ParseValue and Parse treat that as an unreadable field.
std::string ReadWord(const std::string& line, size_t* pos)
{
    SkipBlanks(line, pos);
    const size_t start = *pos;
    while (*pos < line.size() && line[*pos] != ' ' && line[*pos] != '\t')
        ++*pos;
    return line.substr(start, *pos - start);
}

// Two digits make a byte, so an odd count is refused. Empty text is valid and gives empty data,
// which is how a value without data ("hex:") is read back.
bool ParseHex(const std::string& text, std::string* out)
{
    if (text.size() % 2 != 0)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        *out += char(hi * 16 + lo);
    }
    return true;
}

// Turns text into the bytes of a string value, low byte first and with the terminator: "Kv"
// becomes 4B 00 76 00 00 00. DataAsText is the reverse.
std::string StringData(const std::u16string& text)
{
    std::string data;
    for (const char16_t c : text) {
        data += char(c & 0xFF);
        data += char(c >> 8);
    }
    data += std::string(2, '\0');
    return data;
}

// The text of a well-formed string value; false for anything else.
bool DataAsText(const std::string& data, std::u16string* text)
{
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    text->clear();
    // Stops before the last two bytes, which must be the terminator and are checked at the end. A
    // zero unit met earlier means several strings or stray data, and Format then falls back to
    // hex, which keeps each byte.
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        const char16_t c = char16_t(uint8_t(data[i]) | uint8_t(data[i + 1]) << 8);
        if (c == 0)
            return false;
        *text += c;
    }
    return data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
}

// One value line after "value"; false when it cannot be read.
bool ParseValue(const std::string& line, size_t pos, Value* value)
{
    if (!ReadQuoted(line, &pos, &value->name))
        return false;
    const std::string type = ReadWord(line, &pos);
    // At most nine digits, so the number is no larger than 999999999: it fits uint32_t and stoul
    // cannot throw.
    if (type.empty() || type.find_first_not_of("0123456789") != std::string::npos || type.size() > 9)
        return false;
    value->type = uint32_t(std::stoul(type));
    SkipBlanks(line, &pos);
    std::u16string text;
    // The form of the data, not the type number, decides how it is read, so a string type may also
    // come as hex.
    if (pos < line.size() && line[pos] == '"') {
        if (!ReadQuoted(line, &pos, &text))
            return false;
        value->data = StringData(text);
        return true;
    }
    const std::string form = ReadWord(line, &pos);
    if (form.compare(0, 4, "hex:") == 0)
        return ParseHex(form.substr(4), &value->data);
    // The prefix has 6 characters and the number must have exactly 8 digits, hence 14.
    if (form.compare(0, 6, "dword:") == 0 && form.size() == 14) {
        std::string bigEndian;
        if (!ParseHex(form.substr(6), &bigEndian))
            return false;
        // The file shows the number with its high byte first and the value holds the low byte
        // first: 00000002 is parsed to 00 00 00 02 and stored as 02 00 00 00.
        value->data.assign(bigEndian.rbegin(), bigEndian.rend());
        return true;
    }
    return false;
}

// Keeps names unique within a key under Fold. A replaced value stays at its position but takes the
// new spelling, type and data; a new one goes to the end.
void PutValue(Key* key, Value value)
{
    const std::u16string folded = Fold(value.name);
    for (Value& old : key->values) {
        if (Fold(old.name) == folded) {
            old = std::move(value);
            return;
        }
    }
    key->values.push_back(std::move(value));
}

// Lines that start with neither "key" nor "value" are passed over, the header among them, so its
// version number is not checked. Empty text gives a store with just the root key.
Store Parse(const std::string& text)
{
    Store store;
    // Ensures the root exists even when the file lacks it; opening a root and setting values on it
    // rely on this entry.
    store[u""].path = u"";
    Key* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t pos = 0;
        const std::string word = ReadWord(line, &pos);
        if (word == "key") {
            std::u16string path;
            // Reset before the path is read: if the key line is broken, the values below it are
            // skipped rather than given to the key before.
            current = nullptr;
            if (ReadQuoted(line, &pos, &path)) {
                // Brings a hand-edited path into the form that handles use, or lookups would miss
                // it.
                path = JoinPath(nullptr, path.c_str());
                // Map entries stay where they are when others are added, so the pointer holds
                // until the next key line. A key listed twice is merged into one entry.
                current = &store[Fold(path)];
                current->path = path;
            }
        } else if (word == "value" && current != nullptr) {
            Value value;
            if (ParseValue(line, pos, &value))
                PutValue(current, std::move(value));
        }
    }
    return store;
}

// The map's order fixes the order of keys, root first, so the same store gives the same text
// whatever order its keys were created in.
std::string Format(const Store& store)
{
    std::string text = "KvRegistry 1\n";
    for (const auto& entry : store) {
        const Key& key = entry.second;
        text += "key " + Quote(key.path) + "\n";
        for (const Value& value : key.values) {
            text += "value " + Quote(value.name) + " " + std::to_string(value.type) + " ";
            std::u16string asText;
            // Data that does not fit its type, such as a string without terminator or a 3-byte
            // DWORD, goes to the hex branch and keeps its exact bytes.
            if ((value.type == HOST_REG_SZ || value.type == HOST_REG_EXPAND_SZ) && DataAsText(value.data, &asText)) {
                text += Quote(asText);
            } else if (value.type == HOST_REG_DWORD && value.data.size() == 4) {
                char dword[16];
                std::snprintf(dword, sizeof dword, "dword:%02x%02x%02x%02x", uint8_t(value.data[3]),
                              uint8_t(value.data[2]), uint8_t(value.data[1]), uint8_t(value.data[0]));
                text += dword;
            } else {
                text += "hex:";
                for (const char c : value.data) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02x", uint8_t(c));
                    text += hex;
                }
            }
            text += "\n";
        }
    }
    return text;
}

// Reads without the lock file. That works for lookups because Save replaces the file by a rename,
// so an open file is wholly the old or wholly the new text. A change must call this while it holds
// ScopeLock. A file that cannot be opened counts as empty.
Store Load(uint32_t scope)
{
    std::string text;
    const std::string path = ScopeFile(scope);
    if (FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, got);
        std::fclose(file);
    }
    return Parse(text);
}

// Creates missing parents first, by calling itself on the part before the last slash, until a
// folder exists. Something other than a folder at that path makes it fail.
bool MakeFolder(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolder(folder.substr(0, slash)))
        return false;
    // EEXIST means that another process made the folder after the stat above, which is as good.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds a scope's lock file while a change is read, made and written.
class ScopeLock {
public:
    explicit ScopeLock(uint32_t scope) : path_(ScopeFile(scope))
    {
        if (path_.empty() || !MakeFolder(path_.substr(0, path_.rfind('/'))))
            return;
        // A separate file is locked because Save replaces the registry file: a lock on that one
        // would stay with the old file while others lock the new one. O_CLOEXEC keeps a started
        // program from inheriting the descriptor and with it the lock.
        fd_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Waits until any other holder lets go.
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~ScopeLock()
    {
        if (fd_ >= 0)
            close(fd_);   // releases the lock
    }
    ScopeLock(const ScopeLock&) = delete;
    ScopeLock& operator=(const ScopeLock&) = delete;

    bool Held() const { return fd_ >= 0; }

    // Writes the store to a new file and renames it over the old one.
    uint32_t Save(const Store& store) const
    {
        const std::string text = Format(store);
        // In the same folder as the target, so that rename can swap it in as one step. The fixed
        // name is enough because the lock admits one writer at a time.
        const std::string temp = path_ + ".new";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return HOST_ERROR_ACCESS_DENIED;
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Leaves done short of the text's size, which the check below takes as failure.
            if (n <= 0)
                break;
            done += size_t(n);
        }
        // The content is flushed to disk before the rename, so that a crash does not leave the
        // real name on a half-written file.
        const bool written = done == text.size() && fsync(fd) == 0;
        close(fd);
        // An incomplete file is never renamed; the old registry file then stays as it was, and the
        // leftover is removed.
        if (!written || rename(temp.c_str(), path_.c_str()) != 0) {
            unlink(temp.c_str());
            return HOST_ERROR_DISK_FULL;
        }
        return HOST_ERROR_SUCCESS;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// ---- Handles -------------------------------------------------------------------------------------------

bool IsRoot(const HostRegKey* key)
{
    return key == &s_roots[0] || key == &s_roots[1];
}

// Whether the handle is a root or open (caller holds the registry lock).
bool IsValid(Registry& registry, HHostRegKey key)
{
    return key != nullptr && (IsRoot(key) || registry.open.count(key) != 0);
}

std::u16string PathOf(const HostRegKey* key)
{
    return key->path != nullptr ? key->path : u"";
}

// The caller holds the registry lock. The handle owns its copy of the path, and both are freed by
// HostRegCloseKey. Opening a root with an empty subkey also gives a separate handle, with an empty
// path, that needs closing.
HHostRegKey NewHandle(Registry& registry, uint32_t scope, const std::u16string& path, uint32_t access)
{
    auto* key = new HostRegKey {kMagic, scope, access, new char16_t[path.size() + 1]};
    std::memcpy(key->path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    registry.open.insert(key);
    return key;
}

bool RefusesWrite(uint32_t scope)
{
    return scope == kMachine && !s_machineWritable.load();
}

bool HasSubkeys(const Store& store, const std::u16string& folded)
{
    // The separator belongs to the prefix, so "software\\kv" counts as a subkey of "software" but
    // "softwarekv" does not. In the sorted map, the first entry not below the prefix is a subkey
    // if there are any.
    const std::u16string prefix = folded + u'\\';
    const auto it = store.lower_bound(prefix);
    return it != store.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// The pointer leads into the key's vector and is good only until its values are added to or
// erased.
Value* FindValue(Key& key, const std::u16string& name)
{
    const std::u16string folded = Fold(name);
    for (Value& value : key.values) {
        if (Fold(value.name) == folded)
            return &value;
    }
    return nullptr;
}

// ---- Operations over wide names ---------------------------------------------------------------------------

uint32_t CreateKey(HHostRegKey root, const char16_t* subkey, uint32_t access, HHostRegKey* key, uint32_t* disposition)
{
    if (key == nullptr)
        return HOST_ERROR_INVALID_PARAMETER;
    *key = nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (!IsValid(registry, root))
        return HOST_ERROR_INVALID_HANDLE;
    const std::u16string path = JoinPath(root->path, subkey);
    const bool refused = RefusesWrite(root->scope);
    // Asking for write rights is refused before the lookup, so the answer is the same whether or
    // not the key exists.
    if (refused && (access & kWriteRights) != 0)
        return HOST_ERROR_ACCESS_DENIED;
    Store store = Load(root->scope);
    const bool exists = store.count(Fold(path)) != 0;
    if (!exists) {
        // With read rights alone an existing key still opens, but a missing one cannot be made.
        if (refused)
            return HOST_ERROR_ACCESS_DENIED;
        const ScopeLock lock(root->scope);
        if (!lock.Held())
            return HOST_ERROR_ACCESS_DENIED;
        // Read again under the lock file, since another process may have changed the file after
        // the first Load.
        store = Load(root->scope);
        // Visits each parent, then the key itself: for "Software\\Kv" the first pass ends at 8 and
        // adds "Software", the second finds no separator and adds the whole path. The path is not
        // empty here, because the root always exists.
        for (size_t end = 0; end != std::u16string::npos;) {
            end = path.find(u'\\', end + 1);
            const std::u16string part = path.substr(0, end);
            Key& entry = store[Fold(part)];
            // A key that was already there keeps its spelling.
            if (entry.path.empty())
                entry.path = part;
        }
        if (const uint32_t error = lock.Save(store))
            return error;
    }
    if (disposition != nullptr)
        *disposition = exists ? HOST_REG_OPENED_EXISTING_KEY : HOST_REG_CREATED_NEW_KEY;
    *key = NewHandle(registry, root->scope, path, access);
    return HOST_ERROR_SUCCESS;
}

uint32_t OpenKey(HHostRegKey root, const char16_t* subkey, uint32_t access, HHostRegKey* key)
{
    if (key == nullptr)
        return HOST_ERROR_INVALID_PARAMETER;
    *key = nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (!IsValid(registry, root))
        return HOST_ERROR_INVALID_HANDLE;
    const std::u16string path = JoinPath(root->path, subkey);
    // Here the lookup comes first: a missing machine key reports file not found even when write
    // rights were asked for.
    if (Load(root->scope).count(Fold(path)) == 0)
        return HOST_ERROR_FILE_NOT_FOUND;
    if (RefusesWrite(root->scope) && (access & kWriteRights) != 0)
        return HOST_ERROR_ACCESS_DENIED;
    *key = NewHandle(registry, root->scope, path, access);
    return HOST_ERROR_SUCCESS;
}

uint32_t DeleteKey(HHostRegKey root, const char16_t* subkey)
{
    if (subkey == nullptr)
        return HOST_ERROR_INVALID_PARAMETER;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (!IsValid(registry, root))
        return HOST_ERROR_INVALID_HANDLE;
    const std::u16string folded = Fold(JoinPath(root->path, subkey));
    // An empty path is the scope's root, which cannot be deleted.
    if (folded.empty() || RefusesWrite(root->scope))
        return HOST_ERROR_ACCESS_DENIED;
    const ScopeLock lock(root->scope);
    if (!lock.Held())
        return HOST_ERROR_ACCESS_DENIED;
    // Looked up under the lock file, so no other process can add a subkey between the check and
    // the save.
    Store store = Load(root->scope);
    if (store.count(folded) == 0)
        return HOST_ERROR_FILE_NOT_FOUND;
    if (HasSubkeys(store, folded))
        return HOST_ERROR_ACCESS_DENIED;
    // Handles still open on the key stay valid as handles; using their values then gives
    // HOST_ERROR_KEY_DELETED, unless the key is created again.
    store.erase(folded);
    return lock.Save(store);
}

// Reads a value's type and data (caller holds the registry lock).
uint32_t ReadValue(HHostRegKey key, const std::u16string& name, Value* out)
{
    Store store = Load(key->scope);
    const auto it = store.find(Fold(PathOf(key)));
    if (it == store.end())
        return HOST_ERROR_KEY_DELETED;
    const Value* value = FindValue(it->second, name);
    if (value == nullptr)
        return HOST_ERROR_FILE_NOT_FOUND;
    *out = *value;
    return HOST_ERROR_SUCCESS;
}

// The type is given even when the buffer is too small. With both data and size null only the type
// is asked for, and that succeeds.
uint32_t GiveData(const Value& value, uint32_t* type, void* data, uint32_t* size)
{
    if (type != nullptr)
        *type = value.type;
    const uint32_t needed = uint32_t(value.data.size());
    if (size == nullptr)
        return HOST_ERROR_SUCCESS;
    if (data != nullptr && *size < needed) {
        *size = needed;
        return HOST_ERROR_MORE_DATA;
    }
    if (data != nullptr)
        std::memcpy(data, value.data.data(), needed);
    *size = needed;
    return HOST_ERROR_SUCCESS;
}

uint32_t QueryValue(HHostRegKey key, const std::u16string& name, bool ansi, uint32_t* type, void* data,
                    uint32_t* size)
{
    if (data != nullptr && size == nullptr)
        return HOST_ERROR_INVALID_PARAMETER;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (!IsValid(registry, key))
        return HOST_ERROR_INVALID_HANDLE;
    Value value;
    if (const uint32_t error = ReadValue(key, name, &value))
        return error;
    // Converted before GiveData, so that the size reported is that of the narrow text: "Kv" is
    // stored in 6 bytes and gives 3. Other types pass through unchanged.
    if (ansi && (value.type == HOST_REG_SZ || value.type == HOST_REG_EXPAND_SZ)) {
        // The units up to the first terminator, in the ANSI code page.
        std::u16string text;
        for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
            const char16_t c = char16_t(uint8_t(value.data[i]) | uint8_t(value.data[i + 1]) << 8);
            if (c == 0)
                break;
            text += c;
        }
        const int32_t length = HostTextToNarrow(nullptr, 0, text.c_str(), HOST_CP_ACP);
        // One byte more than the text, as the terminator is part of the data; it is added even
        // when the stored string has none.
        value.data.assign(size_t(length) + 1, '\0');
        HostTextToNarrow(value.data.data(), length + 1, text.c_str(), HOST_CP_ACP);
    }
    return GiveData(value, type, data, size);
}

// Changes a value under the scope's lock: set when value is given, else deleted.
uint32_t ChangeValue(HHostRegKey key, const std::u16string& name, const Value* value)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (!IsValid(registry, key))
        return HOST_ERROR_INVALID_HANDLE;
    // Checked on each call, so switching the machine scope off also stops handles that were opened
    // for writing before.
    if ((key->access & HOST_KEY_SET_VALUE) == 0 || RefusesWrite(key->scope))
        return HOST_ERROR_ACCESS_DENIED;
    const ScopeLock lock(key->scope);
    if (!lock.Held())
        return HOST_ERROR_ACCESS_DENIED;
    Store store = Load(key->scope);
    const auto it = store.find(Fold(PathOf(key)));
    if (it == store.end())
        return HOST_ERROR_KEY_DELETED;
    Key& entry = it->second;
    if (value != nullptr) {
        PutValue(&entry, *value);
    } else {
        Value* old = FindValue(entry, name);
        if (old == nullptr)
            return HOST_ERROR_FILE_NOT_FOUND;
        // FindValue gave an address inside the vector; its distance from the start is the index to
        // erase.
        entry.values.erase(entry.values.begin() + (old - entry.values.data()));
    }
    return lock.Save(store);
}

uint32_t SetValue(HHostRegKey key, const std::u16string& name, uint32_t type, const void* data, uint32_t size,
                  bool ansi)
{
    if (data == nullptr && size != 0)
        return HOST_ERROR_INVALID_PARAMETER;
    // Copies the bytes, so the caller's buffer is not needed afterwards. In the W form they are
    // kept as given; no terminator is added.
    Value value {name, type, std::string(static_cast<const char*>(data), data != nullptr ? size : 0)};
    if (ansi && (type == HOST_REG_SZ || type == HOST_REG_EXPAND_SZ)) {
        // The narrow text up to its terminator (or the size), stored wide.
        const std::string narrow(value.data.c_str());
        value.data = StringData(AnsiToWide(narrow.c_str()));
    }
    return ChangeValue(key, name, &value);
}

uint32_t NotOn9x()
{
    return HOST_ERROR_CALL_NOT_IMPLEMENTED;
}

} // namespace

// ---- Entries -------------------------------------------------------------------------------------------------

uint32_t HostRegCreateKeyExW(HHostRegKey root, const char16_t* subkey, uint32_t access, HHostRegKey* key,
                             uint32_t* disposition)
{
    // The handle is cleared here as well, since CreateKey, which clears it otherwise, is not
    // reached.
    if (HostIsWin9x()) {
        if (key != nullptr)
            *key = nullptr;
        return NotOn9x();
    }
    return CreateKey(root, subkey, access, key, disposition);
}

uint32_t HostRegCreateKeyExA(HHostRegKey root, const char* subkey, uint32_t access, HHostRegKey* key,
                             uint32_t* disposition)
{
    // The temporary wide string lives until the call returns, and CreateKey copies what it keeps.
    return CreateKey(root, AnsiToWide(subkey).c_str(), access, key, disposition);
}

uint32_t HostRegOpenKeyExW(HHostRegKey root, const char16_t* subkey, uint32_t access, HHostRegKey* key)
{
    if (HostIsWin9x()) {
        if (key != nullptr)
            *key = nullptr;
        return NotOn9x();
    }
    return OpenKey(root, subkey, access, key);
}

uint32_t HostRegOpenKeyExA(HHostRegKey root, const char* subkey, uint32_t access, HHostRegKey* key)
{
    return OpenKey(root, AnsiToWide(subkey).c_str(), access, key);
}

uint32_t HostRegCloseKey(HHostRegKey key)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (!IsValid(registry, key))
        return HOST_ERROR_INVALID_HANDLE;
    // The roots are static and not in the open set, so they must not reach the deletes below.
    if (IsRoot(key))
        return HOST_ERROR_SUCCESS;
    // Taken out of the set while the lock is held, so a second close gets the invalid-handle error
    // instead of a double delete.
    registry.open.erase(key);
    delete[] key->path;
    delete key;
    return HOST_ERROR_SUCCESS;
}

uint32_t HostRegDeleteKeyW(HHostRegKey root, const char16_t* subkey)
{
    return HostIsWin9x() ? NotOn9x() : DeleteKey(root, subkey);
}

uint32_t HostRegDeleteKeyA(HHostRegKey root, const char* subkey)
{
    // Null is caught before AnsiToWide turns it into an empty subkey, which would name the key of
    // root itself and could delete it.
    return subkey == nullptr ? HOST_ERROR_INVALID_PARAMETER : DeleteKey(root, AnsiToWide(subkey).c_str());
}

uint32_t HostRegQueryValueExW(HHostRegKey key, const char16_t* name, uint32_t* type, void* data, uint32_t* size)
{
    if (HostIsWin9x())
        return NotOn9x();
    return QueryValue(key, name != nullptr ? name : u"", false, type, data, size);
}

uint32_t HostRegQueryValueExA(HHostRegKey key, const char* name, uint32_t* type, void* data, uint32_t* size)
{
    // A null name needs no check of its own: AnsiToWide makes it the empty name of the default
    // value, as the W form does by hand.
    return QueryValue(key, AnsiToWide(name), true, type, data, size);
}

uint32_t HostRegSetValueExW(HHostRegKey key, const char16_t* name, uint32_t type, const void* data, uint32_t size)
{
    if (HostIsWin9x())
        return NotOn9x();
    return SetValue(key, name != nullptr ? name : u"", type, data, size, false);
}

uint32_t HostRegSetValueExA(HHostRegKey key, const char* name, uint32_t type, const void* data, uint32_t size)
{
    return SetValue(key, AnsiToWide(name), type, data, size, true);
}

uint32_t HostRegDeleteValueW(HHostRegKey key, const char16_t* name)
{
    if (HostIsWin9x())
        return NotOn9x();
    // The null value pointer is what makes ChangeValue delete.
    return ChangeValue(key, name != nullptr ? name : u"", nullptr);
}

uint32_t HostRegDeleteValueA(HHostRegKey key, const char* name)
{
    return ChangeValue(key, AnsiToWide(name), nullptr);
}

bool HostRegIsMachineWritable()
{
    return s_machineWritable.load();
}

void HostRegSetMachineWritable(bool writable)
{
    s_machineWritable.store(writable);
}
