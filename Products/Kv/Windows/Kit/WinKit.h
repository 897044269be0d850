// WinKit: the windows' test kit (tracks C and Y), test doubles only, layered
// on the UI test kit (Products/Kv/UiCtl/Tests/Kit: the graphics engine's
// recording fake, the step driver and the frame-tree dump), whose objects it
// is linked with. It gives recording fakes of the calls the windows make
// into areas not built yet: the item icon textures (UiIcon*), the game
// view's tooltip procedures (GmTip*), the composite items' geometry files;
// the archive's stored files (ArchiveStreamExists answers the scripted set);
// and, for now, scripted answers of the item client's item queries
// (ItCliGetItemModel, ItCliGetItemQuantity).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

struct WinKitItem {
    uint32_t quantity = 1;
    uint32_t modelFile = 0;
    uint32_t modelFlags = 0;
};

struct WinKitState {
    std::map<uint32_t, WinKitItem> items;      // what the item client holds
    std::set<uint32_t> storedFiles;               // what the archive holds
    std::map<uint32_t, uint32_t> compositeGeometry;  // model file -> geometry file
    std::vector<std::string> calls;               // icon texture and geometry calls, as text
};
WinKitState& WinKit();
void WinKitReset();
