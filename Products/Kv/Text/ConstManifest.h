// ConstManifest: the download manifests, three fixed lists of archive file
// ids that the downloader fetches ahead of need, and the file id of this
// client's own build.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_MANIFEST_COUNT = 3;

struct ConstManifestList {
    const uint32_t* ids;
    uint32_t count;
};

// List 0-2 (others are assertions): its ids, ascending, with the count in
// *count (list 0 4710 ids, 1 3664, 2 109).
const uint32_t* ConstGetManifest(uint32_t list, uint32_t* count);
// 378473, compared with the root file id before list 0 is requested.
uint32_t ConstGetManifestFileId();
