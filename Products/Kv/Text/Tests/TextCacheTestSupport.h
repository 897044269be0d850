// Helpers of the cache and decoder tests: a fake file layer (files absent,
// arriving later, incomplete or corrupt; every call recorded), string
// records and block files, a recorder of decode callbacks, and the
// string-block packer (Tools/StrPack.py) run as an oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextTestSupport.h"

namespace texttest {

using Bytes = std::vector<uint8_t>;

// A record of the given form (payload as it stands).
inline Bytes Record(uint16_t base, uint8_t bits, const Bytes& payload) {
    const uint32_t size = TEXT_RECORD_HEADER_BYTES + uint32_t(payload.size());
    Bytes r = {uint8_t(size), uint8_t(size >> 8), uint8_t(base), uint8_t(base >> 8), bits, 0};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// A plain UTF-16 record.
inline Bytes Plain(std::u16string_view text) {
    Bytes payload;
    for (char16_t c : text) {
        payload.push_back(uint8_t(c));
        payload.push_back(uint8_t(c >> 8));
    }
    return Record(0, 16, payload);
}

inline Bytes Join(const std::vector<Bytes>& records) {
    Bytes out;
    for (const Bytes& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// A block file of plain records, one per text.
inline Bytes Block(const std::vector<std::u16string>& texts) {
    std::vector<Bytes> records;
    for (const std::u16string& t : texts)
        records.push_back(Plain(t));
    return Join(records);
}

// The fake file layer: files by name, each with an archive id (0: an
// ordinary path), absent until given data, incomplete or corrupt on demand.
// One at a time; a text context uses it through TextCacheSetFileCalls.
class FakeFiles {
public:
    struct File {
        uint32_t id = 0;
        bool present = false;
        bool complete = true;
        bool corrupt = false;   // FileLoad answers null
        Bytes data;
    };

    FakeFiles() { s_current = this; }
    ~FakeFiles() { s_current = nullptr; }
    static const TextFileCalls* Calls() { return &kCalls; }
    FakeFiles(const FakeFiles&) = delete;
    FakeFiles& operator=(const FakeFiles&) = delete;

    // Adds a file; its name stays valid for the fake's life.
    const char16_t* Add(uint32_t id, bool present, const Bytes& data = {}) {
        m_names.push_back(std::make_unique<std::u16string>(u"block" + std::u16string(1, char16_t(u'A' + m_names.size()))));
        File& f = m_files[*m_names.back()];
        f.id = id;
        f.present = present;
        f.data = data;
        return m_names.back()->c_str();
    }
    File& Of(const char16_t* name) { return m_files.at(name); }

    // Opens attempted, per name, at the cache clock of the attempt.
    std::map<std::u16string, std::vector<uint32_t>> opens;
    std::vector<std::u16string> openOrder;
    uint32_t loads = 0;
    uint32_t unloads = 0;
    uint32_t closes = 0;
    uint32_t openHandles = 0;

private:
    static HFile Handle(uint32_t index) { return reinterpret_cast<HFile>(uintptr_t(index + 1) * 16); }
    static uint32_t IndexOf(HFile file) { return uint32_t(reinterpret_cast<uintptr_t>(file) / 16 - 1); }
    File& ByHandle(HFile file) { return m_files.at(*m_names.at(IndexOf(file))); }

    static uint32_t NameToId(const char16_t* name) { return s_current->m_files.at(name).id; }
    static HFile Open(const char16_t* name, uint32_t flags, uint32_t* error) {
        EXPECT_EQ(flags, uint32_t(FILE_OPEN_READ));
        FakeFiles& self = *s_current;
        self.opens[name].push_back(TextContextGet()->cache.clock);
        self.openOrder.push_back(name);
        if (!self.m_files.at(name).present) {
            *error = FILE_ERROR_NOT_FOUND;
            return nullptr;
        }
        for (uint32_t i = 0; i < self.m_names.size(); ++i) {
            if (*self.m_names[i] == name) {
                ++self.openHandles;
                return Handle(i);
            }
        }
        return nullptr;
    }
    static bool IsAvailable(HFile file) { return s_current->ByHandle(file).complete; }
    static const void* Load(HFile file, uint32_t* size) {
        FakeFiles& self = *s_current;
        ++self.loads;
        File& f = self.ByHandle(file);
        if (f.corrupt) {
            *size = 0;
            return nullptr;
        }
        *size = uint32_t(f.data.size());
        // A copy of its own, so the sanitizer sees any read past its end.
        uint8_t* copy = new uint8_t[f.data.size()];
        if (!f.data.empty())
            std::memcpy(copy, f.data.data(), f.data.size());
        return copy;
    }
    static void Unload(HFile, const void* content) {
        ++s_current->unloads;
        delete[] static_cast<const uint8_t*>(content);
    }
    static void Close(HHandle) {
        ++s_current->closes;
        --s_current->openHandles;
    }

    static constexpr TextFileCalls kCalls = {NameToId, Open, IsAvailable, Load, Unload, Close};
    static inline FakeFiles* s_current = nullptr;
    std::vector<std::unique_ptr<std::u16string>> m_names;
    std::map<std::u16string, File> m_files;
};

// Records the display strings it is called with, by context.
struct Decoded {
    static inline std::vector<std::pair<uintptr_t, std::u16string>> calls;
    static void Callback(uintptr_t context, const char16_t* text) { calls.emplace_back(context, text); }
    // The texts given to a context, in order.
    static std::vector<std::string> Of(uintptr_t context) {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.first == context)
                out.push_back(Utf8(c.second));
        }
        return out;
    }
    static void Clear() { calls.clear(); }
};

// Load callback requests, by file id.
struct Loads {
    static inline std::vector<uint32_t> ids;
    static void Callback(uint32_t fileId) { ids.push_back(fileId); }
};

// A text context of its own with the fake files, the recorders cleared and
// the load callback set (strings per block as given).
// The context is destroyed before the fake, so that it closes its files
// through it.
class CacheScope {
public:
    explicit CacheScope(uint32_t perBlock) {
        Decoded::Clear();
        Loads::ids.clear();
        m_context.emplace();
        TextCacheSetFileCalls(FakeFiles::Calls());
        TextCacheSetLoadCallback(Loads::Callback, perBlock);
    }
    // Requests still filed are cancelled first (a test that failed midway
    // would otherwise end the process in the context's destruction).
    ~CacheScope() {
        const Hash* const requests = &TextContextGet()->decoder.requests;
        while (const TextRequest* r = static_cast<const TextRequest*>(HashFirst(requests)))
            TextDecodeCancel(r->callback, r->context);
        m_context.reset();
    }
    CacheScope(const CacheScope&) = delete;
    CacheScope& operator=(const CacheScope&) = delete;

    FakeFiles files;

private:
    std::optional<ScopedTextContext> m_context;
};

// Gives a language its block files.
inline void SetFiles(const std::vector<const char16_t*>& names, uint32_t language = 0) {
    TextCacheSetLanguageFiles(language, uint32_t(names.size()), names.data());
}

// The cached entry of a string, or null.
inline const TextEntry* FindEntry(uint32_t id, uint32_t language = 0) {
    const Hash* const entries = &TextContextGet()->cache.entries;
    for (void* e = HashFirst(entries); e; e = HashNext(entries, e)) {
        const TextEntry* const entry = static_cast<const TextEntry*>(e);
        if (entry->id == id && entry->language == language)
            return entry;
    }
    return nullptr;
}

// The first lines of a script that imports the packer as `StrPack`.
inline std::string PackerScript() {
    return std::string("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '") + KV_SOURCE_DIR +
           "/Tools')\nimport StrPack\n";
}

// Bytes from lowercase hex.
inline Bytes FromHexBytes(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace texttest
