// WinKit: see the header.
#include "Products/Kv/Windows/Kit/WinKit.h"

#include "Base/rtl/File.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiIcon.h"

WinKitState& WinKit()
{
    static WinKitState state;
    return state;
}

void WinKitReset() { WinKit() = WinKitState(); }

namespace {
HGrTexture IconTexture(const std::string& call)
{
    WinKit().calls.push_back(call);
    const uint32_t colour = 0xFF00FF00;
    return GrBuildSolidTextureEx(&colour, 0);
}
uint32_t TipProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }
} // namespace

bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    const auto it = WinKit().items.find(item);
    if (it == WinKit().items.end()) return false;
    *out = ItCliItemModel{it->second.modelFile, 0, it->second.modelFlags};
    return true;
}

uint32_t ItCliGetItemQuantity(uint32_t item)
{
    const auto it = WinKit().items.find(item);
    return it == WinKit().items.end() ? 0 : it->second.quantity;
}

HGrTexture UiIconGetTexture(uint32_t item) { return IconTexture("UiIconGetTexture " + std::to_string(item)); }
HGrTexture UiIconGetPvpItemTexture(uint32_t id, uint32_t param)
{
    return IconTexture("UiIconGetPvpItemTexture " + std::to_string(id) + " " + std::to_string(param));
}
HGrTexture UiIconGetPvpEntryTexture(uint32_t id)
{
    return IconTexture("UiIconGetPvpEntryTexture " + std::to_string(id));
}

uint32_t GmTipItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc(r, a, o); }
uint32_t GmTipItemQuantityProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc(r, a, o); }
uint32_t GmTipPvpItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc(r, a, o); }
uint32_t GmTipPvpEntryProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc(r, a, o); }

uint32_t CompositeGetGeometryFile(uint32_t modelFileId)
{
    WinKit().calls.push_back("CompositeGetGeometryFile " + std::to_string(modelFileId));
    const auto it = WinKit().compositeGeometry.find(modelFileId);
    return it == WinKit().compositeGeometry.end() ? 0 : it->second;
}

bool ArchiveStreamExists(HArchive, uint32_t id, uint32_t stream)
{
    return stream == 0 && WinKit().storedFiles.count(id) != 0;
}
