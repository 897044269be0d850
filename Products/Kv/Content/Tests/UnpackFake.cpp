/*
 * Answers four unpacker entry points from one mutex-guarded state that tests set up beforehand and
 * read back afterwards. Each call first goes through Record, which logs it and takes out the mode
 * and slice count in the same locked step, so a concurrent UnpackFakeSet cannot split the two.
 * Fail then returns 0 before any output, the texture and model calls count down their slices, and
 * the finished work is written to the output array or the archive.
 */
#include "Products/Kv/Content/Tests/UnpackFake.h"

#include "Base/platform/ExeFile.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Products/Kv/Content/DnBloat.h"

#include <cstring>
#include <functional>
#include <thread>

namespace content {

UnpackFakeState& UnpackFake()
{
    static UnpackFakeState state;
    return state;
}

void UnpackFakeReset()
{
    // The archive pointer is not reset here and carries over to the next test until it is set
    // again.
    std::lock_guard<std::mutex> guard(UnpackFake().lock);
    UnpackFake().calls.clear();
    UnpackFake().mode = UnpackMode::Succeed;
    UnpackFake().slices = 1;
}

void UnpackFakeSet(UnpackMode mode, uint32_t slices)
{
    std::lock_guard<std::mutex> guard(UnpackFake().lock);
    UnpackFake().mode = mode;
    UnpackFake().slices = slices;
}

std::vector<UnpackCall> UnpackFakeCalls()
{
    // The copy is made while the guard is still held, so the caller can walk it while other
    // threads go on recording.
    std::lock_guard<std::mutex> guard(UnpackFake().lock);
    return UnpackFake().calls;
}

size_t UnpackFakeCount(const std::string& unpacker)
{
    size_t n = 0;
    // Counts over a snapshot. The mutex is not recursive, so this function must not hold it while
    // calling UnpackFakeCalls.
    for (const UnpackCall& call : UnpackFakeCalls())
        n += call.unpacker == unpacker ? 1 : 0;
    return n;
}

uint64_t UnpackFakeThisThread()
{
    return std::hash<std::thread::id>()(std::this_thread::get_id());
}

namespace {

UnpackMode Record(const char* unpacker, uint32_t fileId, uint32_t size, bool slot, uint32_t* slices)
{
    std::lock_guard<std::mutex> guard(UnpackFake().lock);
    UnpackFake().calls.push_back({unpacker, fileId, size, slot, UnpackFakeThisThread()});
    *slices = UnpackFake().slices;
    return UnpackFake().mode;
}

// A slot's continuation: the slices left.
struct Slices {
    uint32_t left;
};

// Takes one slice; true when the work is complete after it.
bool TakeSlice(void** slot, uint32_t slices)
{
    if (slot == nullptr)
        return true;
    auto* state = static_cast<Slices*>(*slot);
    if (state == nullptr) {
        // A count of 0 is treated like 1, which also keeps slices - 1 from wrapping around.
        if (slices <= 1)
            return true;
        // With slices = 3 the first call stores 2, the second lowers it to 1, and the third
        // reaches 0 and completes.
        state = new Slices {slices - 1};
        *slot = state;
        return false;
    }
    if (--state->left != 0)
        return false;
    // Clearing the slot makes the next call start a new job instead of using the freed state.
    delete state;
    *slot = nullptr;
    return true;
}

void Output(Array* output, uint32_t size, const void* data, UnpackMode mode)
{
    static const char kSuffix[] = "+bloated";
    output->count = 0;
    if (mode == UnpackMode::Mismatch) {
        ArrayAppend(output, 1, "different", 9);
        return;
    }
    ArrayAppend(output, 1, data, size);
    // The terminator is left out, so 10 input bytes give 18 output bytes.
    ArrayAppend(output, 1, kSuffix, sizeof kSuffix - 1);
}

} // namespace

} // namespace content

using namespace content;

uint32_t GrImageExpandAtex(uint32_t dataSize, const uint8_t* data, Array* output, ImgAtexBloatState** state)
{
    uint32_t slices = 1;
    const UnpackMode mode = Record("texture", 0, dataSize, state != nullptr, &slices);
    if (mode == UnpackMode::Fail)
        return 0;
    // Returns success with the slot still set and the output untouched; the caller has to call
    // again.
    if (!TakeSlice(reinterpret_cast<void**>(state), slices))
        return 1;
    Output(output, dataSize, data, mode);
    return 1;
}

uint32_t MdlBloat(uint32_t fileId, uint32_t size, const void* data, void** state)
{
    uint32_t slices = 1;
    const UnpackMode mode = Record("model", fileId, size, state != nullptr, &slices);
    if (mode == UnpackMode::Fail)
        return 0;
    if (!TakeSlice(state, slices))
        return 1;
    // The real unpacker writes its streams into the archive itself.
    if (ExeFileArchive* archive = UnpackFake().archive) {
        uint32_t token = 0;
        ExeFileWriteStream(archive, fileId, 2, data, size, 0, &token);
        ExeFileCloseStream(archive, fileId, 2, &token);
    }
    return 1;
}

uint32_t MapBloat(uint32_t fileId, uint32_t size, const void*, Array*, MsProgressCallback, uint32_t)
{
    uint32_t slices = 1;
    // Mismatch and the slice count have no effect on maps; only Fail changes the answer.
    return Record("map", fileId, size, false, &slices) == UnpackMode::Fail ? 0 : 1;
}

uint32_t MapBloatTerrainTexture(uint32_t size, const void* data, Array* output)
{
    uint32_t slices = 1;
    const UnpackMode mode = Record("terrain", 0, size, false, &slices);
    if (mode != UnpackMode::Fail)
        Output(output, size, data, mode);
    return mode == UnpackMode::Fail ? 0 : 1;
}
