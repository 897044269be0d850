// A recording fake of the fetch client's entry points that the file-server
// connection calls (FcApiOnServerInfo, FcApiOnFileReceived,
// FcApiOnFlushReply), installed in their place with FcSrvSetClient. Tests
// read what arrived and may hook each call.
#pragma once

#include "Products/Kv/Content/FcSrv.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace content {

struct FakeInfo {
    uint32_t root, depList, third;
};

struct FakeFile {
    uint32_t fileId, checksum, uncompressedSize, transferSize;
    std::vector<uint8_t> data;
};

struct FcApiFakeState {
    std::mutex lock;
    std::vector<FakeInfo> infos;
    std::vector<FakeFile> files;
    std::vector<uint32_t> flushes;
    uint32_t accept = 1;   // FcApiOnFileReceived's answer
    // Run after a call was recorded, outside the fake's lock.
    std::function<void(const FakeInfo&)> onInfo;
    std::function<void(const FakeFile&)> onFile;
};

FcApiFakeState& FcApiFake();
// Forgets every record and hook.
void FcApiFakeReset();

// Counts under the fake's lock.
size_t FcApiFakeInfoCount();
size_t FcApiFakeFileCount();
size_t FcApiFakeFlushCount();
FakeInfo FcApiFakeLastInfo();
std::vector<FakeInfo> FcApiFakeInfos();
// The connection's receiver that records into the fake.
const FcSrvClient* FcApiFakeClient();

} // namespace content
