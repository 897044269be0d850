// ConstManifest: download manifests.
#include "Products/Kv/Text/ConstManifest.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// Hands out the fixed download lists by pointer and length, without copying, and a root file id
// that is independent of the lists.
constexpr uint32_t kRootFileId = 378473;

}  // namespace

const uint32_t* ConstGetManifest(uint32_t list, uint32_t* count) {
    ED_ASSERT(list < CONST_MANIFEST_COUNT && count != nullptr);
    *count = kConstManifests[list].count;
    return kConstManifests[list].ids;
}

uint32_t ConstGetManifestFileId() {
    return kRootFileId;
}
