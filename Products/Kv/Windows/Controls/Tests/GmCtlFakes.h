// Recording fakes of what the icon controls call in areas not built yet or
// not linked into their unit tests: the item client's queries (scripted
// items), the icon textures, the tooltip procedures, the composite geometry
// files and the archive's stored files.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

struct GmCtlFakeItem {
    uint32_t quantity = 1;
    uint32_t modelFile = 0;
    uint32_t modelFlags = 0;
};

struct GmCtlFakeState {
    std::map<uint32_t, GmCtlFakeItem> items;      // what the item client holds
    std::set<uint32_t> storedFiles;               // what the archive holds
    std::map<uint32_t, uint32_t> compositeGeometry;  // model file -> geometry file
    std::vector<std::string> calls;               // icon texture and geometry calls, as text
};
GmCtlFakeState& GmCtlFakes();
void GmCtlFakesReset();
