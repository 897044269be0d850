/*
 * Records what the server connection reports into one process-wide state, so a test can check it
 * afterwards. The three callbacks append to that state's vectors under its mutex, and the
 * accessors copy counts or records out under the same mutex. Records outlive a test, so a reset
 * has to come before the next one counts.
 */
#include "Products/Kv/Content/Tests/FcApiFake.h"

#include "Base/rtl/Mem.h"
#include "Products/Kv/Content/FcSrv.h"

namespace content {

FcApiFakeState& FcApiFake()
{
    static FcApiFakeState state;
    return state;
}

void FcApiFakeReset()
{
    FcApiFakeState& f = FcApiFake();
    // The lock doesn't cover a hook that a callback has already copied; that one can still run
    // after the reset.
    std::lock_guard<std::mutex> guard(f.lock);
    f.infos.clear();
    f.files.clear();
    f.flushes.clear();
    f.accept = 1;
    f.onInfo = nullptr;
    f.onFile = nullptr;
}

size_t FcApiFakeInfoCount()
{
    std::lock_guard<std::mutex> guard(FcApiFake().lock);
    return FcApiFake().infos.size();
}

size_t FcApiFakeFileCount()
{
    std::lock_guard<std::mutex> guard(FcApiFake().lock);
    return FcApiFake().files.size();
}

size_t FcApiFakeFlushCount()
{
    std::lock_guard<std::mutex> guard(FcApiFake().lock);
    return FcApiFake().flushes.size();
}

FakeInfo FcApiFakeLastInfo()
{
    std::lock_guard<std::mutex> guard(FcApiFake().lock);
    // With nothing recorded the result is all zeros, the same as a recorded call with three zeros.
    return FcApiFake().infos.empty() ? FakeInfo {} : FcApiFake().infos.back();
}

std::vector<FakeInfo> FcApiFakeInfos()
{
    std::lock_guard<std::mutex> guard(FcApiFake().lock);
    return FcApiFake().infos;
}

namespace {

void FakeOnServerInfo(uint32_t rootFileId, uint32_t depListFileId, uint32_t third)
{
    const FakeInfo info {rootFileId, depListFileId, third};
    std::function<void(const FakeInfo&)> hook;
    {
        std::lock_guard<std::mutex> guard(FcApiFake().lock);
        FcApiFake().infos.push_back(info);
        // Copied so the call can follow the unlock: std::mutex isn't recursive, and a hook may use
        // the accessors.
        hook = FcApiFake().onInfo;
    }
    if (hook)
        hook(info);
}

uint32_t FakeOnFileReceived(uint32_t fileId, uint32_t checksum, uint32_t uncompressedSize, uint32_t transferSize,
                            void* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    FakeFile file {fileId, checksum, uncompressedSize, transferSize, std::vector<uint8_t>(bytes, bytes + transferSize)};
    // The buffer is freed whatever the answer, so the bytes are copied first.
    MemFree(data);
    std::function<void(const FakeFile&)> hook;
    uint32_t accept = 0;
    {
        std::lock_guard<std::mutex> guard(FcApiFake().lock);
        FcApiFake().files.push_back(file);
        hook = FcApiFake().onFile;
        // Read before the hook runs, so a hook that changes it affects only later files.
        accept = FcApiFake().accept;
    }
    if (hook)
        hook(file);
    return accept;
}

uint32_t FakeOnFlushReply(uint32_t fileId)
{
    std::lock_guard<std::mutex> guard(FcApiFake().lock);
    FcApiFake().flushes.push_back(fileId);
    return 1;
}

} // namespace

const FcSrvClient* FcApiFakeClient()
{
    static constexpr FcSrvClient client = {FakeOnServerInfo, FakeOnFileReceived, FakeOnFlushReply};
    return &client;
}

} // namespace content
