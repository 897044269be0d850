// WinE2EFakes: see the header. Linked before the libraries, so these stand
// in for the placeholders of the models and the game view.
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"

#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvFlag.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/MsnRules.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Base/rtl/File.h"

// Stands in for engine and game calls by routing them through one shared state object. A case
// first fills the input fields (tables, sets, avatars, map), then drives the windows, whose calls
// read those fields and append to the logs of calls, tips, sounds and notifications, which the
// case reads last. The state is a function-local static, so it outlives a case and keeps its
// contents until WinE2EFakesReset.
WinE2EFakeState& WinE2EFakes()
{
    static WinE2EFakeState state;
    return state;
}

// Assigns a default state over the same object: references from WinE2EFakes() stay valid, but
// iterators into its containers do not.
void WinE2EFakesReset() { WinE2EFakes() = WinE2EFakeState(); }

namespace {

// The account's two chapter sets from the session's adjusted masks.
void WinE2EChapters(uint32_t* sets)
{
    // The flag decides, not the values, so a case can also give two sets of 0.
    if (WinE2EFakes().chaptersGiven) {
        sets[0] = WinE2EFakes().chapterAccess;
        sets[1] = WinE2EFakes().chapterSet;
        return;
    }
    MsnChapterSets(GcGetAccountAccess(1), GcGetAccountFeatures(1), sets);
}

} // namespace

uint32_t MsCliGetChapterAccess()
{
    uint32_t sets[MSN_CHAPTER_SETS] = {};
    WinE2EChapters(sets);
    return sets[0];
}

uint32_t MsCliGetChapterSet()
{
    uint32_t sets[MSN_CHAPTER_SETS] = {};
    WinE2EChapters(sets);
    return sets[1];
}

uint32_t AvGetControlledAgent() { return WinE2EFakes().controlledAgent; }

bool AvExists(uint32_t agent)
{
    // Without the test for 0, the default controlledAgent of 0 would make agent 0 exist.
    return agent != 0 && (agent == WinE2EFakes().controlledAgent || WinE2EFakes().avatars.count(agent) != 0);
}

void AvCollect(uint32_t mask, TArray<uint32_t>* out)
{
    // One shared bit is enough: collect 6 is listed for mask 2 but not for mask 1, and collect 0
    // for no mask. Agents are added in ascending id order, and the controlled agent only if it
    // also has an avatars entry.
    for (const auto& [agent, avatar] : WinE2EFakes().avatars)
        if ((avatar.collect & mask) != 0) out->Add(agent);
}

void AvGetCharColor(uint32_t* colour, uint32_t agent, uint32_t)
{
    const auto it = WinE2EFakes().avatars.find(agent);
    *colour = it != WinE2EFakes().avatars.end() ? it->second.colour : 0xFFFFFFFFu;
}

uint32_t AvSelectGetCurrent() { return 0; }

void* AvFlagPlace(uint32_t n, const AgPoint& point)
{
    // Placing a slot again replaces its earlier entry.
    WinE2EFakes().worldFlags[n] = {point.x, point.y, float(point.plane)};
    return nullptr;
}

void AvFlagRemove(uint32_t n) { WinE2EFakes().worldFlags.erase(n); }

void AvGetPosition(uint32_t agent, Vec3* out)
{
    const auto it = WinE2EFakes().avatars.find(agent);
    // An avatars entry takes precedence over agentPosition, even for the controlled agent; an
    // agent that is neither gets the origin.
    const float* const p = it != WinE2EFakes().avatars.end() ? it->second.position : WinE2EFakes().agentPosition;
    *out = agent != 0 && (agent == WinE2EFakes().controlledAgent || it != WinE2EFakes().avatars.end())
               ? Vec3{p[0], p[1], p[2]}
               : Vec3{0, 0, 0};
}

bool MapGetRect(float* out)
{
    const WinE2EFakeState& f = WinE2EFakes();
    // The output is written even when no map is loaded, so a caller that ignores the result reads
    // zeros.
    for (int i = 0; i < 4; ++i) out[i] = f.mapLoaded ? f.mapRect[i] : 0.0f;
    return f.mapLoaded;
}

void UiPlaySound(const char16_t* name, uint32_t)
{
    // A null name is logged as 0, so the log still has one entry per call.
    WinE2EFakes().sounds.push_back(name != nullptr ? FileIdDecode(name, nullptr) : 0);
}

namespace {
// The texture flags the models' portrait loader reads interface pictures with.
constexpr uint32_t kModelPictureFlags = 0x70;
} // namespace

HGrTexture LoadUiTexture(uint32_t geometry, uint32_t, uint32_t, uint32_t)
{
    // Logged before any lookup, so the entry appears whichever picture is returned.
    WinE2EFakes().calls.push_back("LoadUiTexture " + std::to_string(geometry));
    if (WinE2EFakes().modelPictures.count(geometry) != 0) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(geometry, name);
        HGrTexture texture = nullptr;
        MdlImpostorLoadImage(name, &texture, kModelPictureFlags, nullptr, 0);
        // If the model file yields no texture, the solid colour below is used instead.
        if (texture != nullptr) return texture;
    }
    const auto it = WinE2EFakes().portraitColours.find(geometry);
    const uint32_t colour = it != WinE2EFakes().portraitColours.end() ? it->second : 0xFFFFFFFFu;
    // Dynamic, as the models' portraits are: a caller may adjust it.
    return GrBuildSolidTextureEx(&colour, kModelPictureFlags);
}

uint32_t CompositeGetItemGeometry(uint32_t modelFileId)
{
    WinE2EFakes().calls.push_back("CompositeGetItemGeometry " + std::to_string(modelFileId));
    const auto it = WinE2EFakes().compositeGeometry.find(modelFileId);
    return it != WinE2EFakes().compositeGeometry.end() ? it->second : 0;
}

namespace {

// The tooltip window: records its data when made, draws nothing.
uint32_t RecordTip(const char* name, uint32_t words, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && arg != 0) {
        // At attach, arg points to the create parameter, which is itself the address of the tip
        // data, hence the two dereferences. Null data still records a tip, with no words.
        const auto* const data = reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(arg));
        WinE2ETip tip{name, {}};
        // The words are copied so that the record does not depend on the data's lifetime; the data
        // must hold at least as many words as the wrapper states.
        for (uint32_t i = 0; data != nullptr && i < words; ++i) tip.words.push_back(data[i]);
        WinE2EFakes().tips.push_back(tip);
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t GmTipItemTypeProc(const FrMsgRecord* r, uintptr_t a, void* o) { return RecordTip("GmTipItemTypeProc", 1, r, a, o); }
uint32_t GmTipItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return RecordTip("GmTipItemProc", 2, r, a, o); }
uint32_t GmTipItemQuantityProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return RecordTip("GmTipItemQuantityProc", 3, r, a, o);
}
uint32_t GmTipPvpItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return RecordTip("GmTipPvpItemProc", 2, r, a, o); }
uint32_t GmTipAcctPvpItemProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return RecordTip("GmTipAcctPvpItemProc", 2, r, a, o);
}
uint32_t WinE2EGameViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        // Only recorded here: the notification still goes on to the base procedure. The argument
        // is kept as its low 32 bits.
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        WinE2EFakes().notifications.push_back({uint32_t(n->childId), n->code, uint32_t(n->arg)});
    }
    return FrCallBaseProc(record, arg, out);
}
