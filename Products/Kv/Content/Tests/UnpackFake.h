// Recording fakes of the unpackers the download service calls in other
// areas (GrImageExpandAtex, MdlBloat, MapBloat, MapBloatTerrainTexture).
// Each records its calls; per kind a test chooses what the unpacker does:
// succeed with output (the input followed by a suffix, or other bytes),
// work in a number of slices, or fail.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct ExeFileArchive;

namespace content {

enum class UnpackMode {
    Succeed,      // success; textures append "+bloated" to the input, models write stream 2 of the file
    Mismatch,     // success; the output does not start with the input
    Fail,         // failure
};

struct UnpackCall {
    std::string unpacker;   // "texture", "model", "map", "terrain"
    uint32_t fileId;        // 0 for the ones without a FileId
    uint32_t size;
    bool slot;              // a continuation slot was given
    uint64_t thread;        // the calling thread (a hash of its id)
};

struct UnpackFakeState {
    std::mutex lock;
    std::vector<UnpackCall> calls;
    UnpackMode mode = UnpackMode::Succeed;
    uint32_t slices = 1;    // calls per file when given a slot
    ExeFileArchive* archive = nullptr;   // where the model unpacker writes stream 2
};

UnpackFakeState& UnpackFake();
// Forgets the calls; Succeed in one slice.
void UnpackFakeReset();
void UnpackFakeSet(UnpackMode mode, uint32_t slices = 1);
std::vector<UnpackCall> UnpackFakeCalls();
size_t UnpackFakeCount(const std::string& unpacker);
uint64_t UnpackFakeThisThread();

} // namespace content
