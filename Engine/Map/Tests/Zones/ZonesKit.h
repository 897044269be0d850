// Shared parts of the zones tests: the fixtures written once per program
// by Tools/ZonesChunk.py (zones_fixtures.py beside this file), the map's
// ground-cover model names they use, a log catcher that keeps the levels,
// a recording fake of the model layer's collision stream and small readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Log.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Map/Zones.h"

namespace zntest {

using Bytes = std::vector<uint8_t>;

// gc0.mdl .. gc15.mdl, double-zero terminated (the fixtures' name list).
const char16_t* Names();

// The fixture files by name; an empty result fails the calling test.
const Bytes& Fixture(const std::string& name);

constexpr float kRect[4] = {0.0f, 0.0f, 30720.0f, 30720.0f};

// The log lines (with their levels) written while it lives.
class LogCatch {
public:
    LogCatch();
    ~LogCatch();
    size_t Count(const std::string& part, int32_t level = -1) const;
    std::vector<std::pair<int32_t, std::string>> lines;
};

// The model layer's fake: files by name, the names opened in order.
struct FakeShape {
    uint32_t type;
    float a, b;
};
struct FakeModelFile {
    uint32_t flags = 0;
    std::vector<FakeShape> shapes;
};
extern std::map<std::u16string, FakeModelFile> g_modelFiles;
extern std::vector<std::u16string> g_opened;

template <typename T> T Get(const Bytes& b, size_t at)
{
    T v{};
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// The sized sub-chunk bodies of an imported-form chunk, by id.
std::map<uint8_t, Bytes> SubChunks(const Bytes& chunk);

// ZnImport over a byte vector with the fixtures' names.
inline Zones* Import(const Bytes& b, const char16_t* names = nullptr)
{
    return ZnImport(kRect, 0, b.data(), uint32_t(b.size()), names ? names : Names());
}

} // namespace zntest
