// Shared set-up of the model cache, texture and effect tests: the models of
// cache_fixtures.py in an archive made default for the whole run, the loose
// models in a folder, a log recorder and a holder of cache entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Model/MdlCache.h"

namespace mdltest {

// The encoded archive name of a file id.
std::u16string Encoded(uint32_t id);
// The folder the fixtures were written to (loose models, effect blocks).
const std::string& Folder();
// A loose file's path below the folder, as a wide string.
std::u16string Loose(const std::string& relative);
// Stores (again) every stream the fixtures have for id in the archive.
void Store(uint32_t id);
// Removes id from the archive.
void Remove(uint32_t id);
// The fixture bytes of id's stream (empty when none).
std::vector<uint8_t> StreamBytes(uint32_t id, uint32_t stream);
// Writes bytes as id's stream.
void WriteStream(uint32_t id, uint32_t stream, const std::vector<uint8_t>& bytes);

// Log lines recorded while it lives (level 2 lines are prefixed "E ",
// level 1 "W ").
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    const std::vector<std::string>& Lines() const;
    bool Has(const std::string& text) const;
    void Clear();
};

// Loads and holds the halves of a model; destroys them at its end (its own
// references, released with now != 0 when it held the last one).
class Held {
public:
    explicit Held(const std::u16string& name, bool geometry = true, bool skeleton = true);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ModelCachedGeometry* g = nullptr;
    ModelCachedSkeleton* s = nullptr;
};

}  // namespace mdltest
